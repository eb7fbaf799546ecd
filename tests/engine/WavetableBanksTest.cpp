/*
 * Checks the shared set of wavetable banks by analysing the tables they hold. A bank stores 32
 * frames, each at 11 levels that keep fewer and fewer harmonics. Most tests fetch a table with
 * frame (level, frame), turn it into harmonic amplitudes or a peak through the helpers at the top,
 * and compare that with a closed formula or with another level. The later tests fill a bank of
 * their own from a hand-written spectrum, or call the inverse transform and the table builder
 * directly, so a fault can be traced to one stage.
 */
#include "engine/oscillators/WavetableBanks.h"
#include "engine/oscillators/WavetableRecipes.h"
#include "OscillatorTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>

namespace quillotone
{
namespace
{
const WavetableBanks& banks() { return WavetableBanks::instance(); }

// Counts up to the first power of two that is not below n, so 2048 gives 11 and 256 gives 8. The
// result is exact only for powers of two, which the table sizes are.
int orderOf (int n)
{
    int order = 0;
    while ((1 << order) < n)
        ++order;
    return order;
}

// The result is indexed by harmonic number: element 1 is the fundamental.
std::vector<double> amplitudesOf (const WavetableBank& bank, int level, int frame)
{
    return test::harmonicAmplitudes (bank.frame (level, frame), orderOf (WavetableBank::tableSize (level)));
}

// Leaves out the guard sample after the table's end, which repeats sample 0 and cannot change the
// peak.
float peakOf (const WavetableBank& bank, int level, int frame)
{
    const float* t = bank.frame (level, frame);
    float peak = 0.0f;
    for (int k = 0; k < WavetableBank::tableSize (level); ++k)
        peak = std::max (peak, std::abs (t[k]));
    return peak;
}
} // namespace

TEST (WavetableBanks, LevelSizesAndHarmonicLimits)
{
    struct Case
    {
        int level, size, highest;
    };
    // Level 0 stops at 1023, one below half its 2048 samples. From level 1 on the limit halves
    // each time, while the size never goes below 256. The rows for -4 and 14 show that a level out
    // of range is clamped to 0 or 10.
    const Case cases[] = { { 0, 2048, 1023 }, { 1, 2048, 512 }, { 2, 2048, 256 }, { 3, 1024, 128 },
                           { 4, 512, 64 },    { 5, 256, 32 },   { 6, 256, 16 },   { 7, 256, 8 },
                           { 8, 256, 4 },     { 9, 256, 2 },    { 10, 256, 1 },   { -4, 2048, 1023 },
                           { 14, 256, 1 } };
    for (const auto& c : cases)
    {
        EXPECT_EQ (WavetableBank::tableSize (c.level), c.size) << "level " << c.level;
        EXPECT_EQ (WavetableBank::highestHarmonic (c.level), c.highest) << "level " << c.level;
    }
}

TEST (WavetableBanks, EightBanksInChoiceOrderAndClampedLookup)
{
    // The order is part of the contract, because other tests pick banks by number, such as 0 for
    // the basic shapes and 7 for the organ.
    const char* names[] = { "Basic Shapes", "Analog Saws", "Vocal Formants", "Digital Grit",
                            "Bells",        "Spectral Pads", "Perc Noises",  "Organ Drawbars" };
    ASSERT_EQ (banks().count(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (banks().bank (i).name(), names[i]);
    // An index outside 0 to 7 lands on the nearest end instead of failing.
    EXPECT_EQ (banks().bank (-3).name(), "Basic Shapes");
    EXPECT_EQ (banks().bank (99).name(), "Organ Drawbars");
}

TEST (WavetableBanks, BuiltOnceAndSharedAcrossThreads)
{
    std::vector<const WavetableBanks*> seen (6, nullptr);
    std::vector<std::thread> threads;
    // Each thread writes only its own element and the vector is never resized, so no lock is
    // needed. The index is captured by value because the loop goes on changing it.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back ([&seen, i] { seen[i] = &WavetableBanks::instance(); });
    for (auto& t : threads)
        t.join();
    for (const auto* p : seen)
        EXPECT_EQ (p, &WavetableBanks::instance());
}

TEST (WavetableBanks, FirstBasicShapeIsASineOfPeakNineTenths)
{
    // A quarter of 2048 is 512 and three quarters is 1536, where a sine starting at phase zero has
    // its two extremes.
    const float* t = banks().bank (0).frame (0, 0);
    EXPECT_NEAR (t[0], 0.0f, 1e-6f);
    EXPECT_NEAR (t[512], 0.9f, 1e-6f);
    EXPECT_NEAR (t[1536], -0.9f, 1e-6f);
    for (int k = 0; k < 2048; k += 97)
        EXPECT_NEAR (t[k], 0.9 * std::sin (2.0 * std::numbers::pi * k / 2048.0), 1e-6) << k;
}

TEST (WavetableBanks, LastBasicShapeIsABandLimitedSquare)
{
    // A square has odd harmonics falling as 1/h and no even ones, so harmonic 3 must be a third of
    // harmonic 1. Amplitudes are taken relative to a[1] because the frame has been scaled to its
    // peak. Level 7 keeps 8 harmonics, so its check ends there instead of at 15.
    const auto& bank = banks().bank (0);
    for (int level : { 0, 3, 7 })
    {
        const auto a = amplitudesOf (bank, level, 31);
        const int top = WavetableBank::highestHarmonic (level);
        for (int h = 1; h <= std::min (top, 15); ++h)
        {
            const double expected = (h % 2 == 1) ? a[1] / h : 0.0;
            EXPECT_NEAR (a[static_cast<size_t> (h)], expected, 1e-5) << "level " << level << " harmonic " << h;
        }
    }
}

TEST (WavetableBanks, OrganDrawbarsEndsWithSevenEqualHarmonics)
{
    const auto& bank = banks().bank (7);
    const auto first = amplitudesOf (bank, 0, 0);
    EXPECT_NEAR (first[1], 0.9, 1e-5);
    for (int h = 2; h < 40; ++h)
        EXPECT_LT (first[static_cast<size_t> (h)], 1e-6) << h;

    const auto last = amplitudesOf (bank, 0, 31);
    const double a1 = last[1];
    // Without this floor an empty frame would pass the equality checks below.
    EXPECT_GT (a1, 0.05);
    for (int h : { 2, 3, 4, 5, 6, 8 })
        EXPECT_NEAR (last[static_cast<size_t> (h)], a1, 1e-5) << h;
    for (int h : { 7, 9, 10, 12, 16 })
        EXPECT_LT (last[static_cast<size_t> (h)], 1e-6) << h;
}

TEST (WavetableBanks, BellsFirstFrameFollowsTheBesselSidebands)
{
    // Family (1, 3, index 1, weight 1) and family (2, 7, index 0.5, weight 0.2) at p = 0.
    const auto a = amplitudesOf (banks().bank (4), 0, 0);
    // A carrier at 1 with a modulator at 3 has first sidebands at 4 and -2, both of size J1(1).
    // The one at -2 folds onto harmonic 2, where the second family adds its carrier, 0.2 times
    // J0(0.5). Dividing by J0(1), the fundamental, removes the frame's scaling.
    const double j0 = std::cyl_bessel_j (0.0, 1.0);
    const double expected2 = std::cyl_bessel_j (1.0, 1.0) + 0.2 * std::cyl_bessel_j (0.0, 0.5);
    const double expected4 = std::cyl_bessel_j (1.0, 1.0);
    EXPECT_NEAR (a[2] / a[1], expected2 / j0, 1e-4);
    EXPECT_NEAR (a[4] / a[1], expected4 / j0, 1e-4);
}

TEST (WavetableBanks, BesselSeriesMatchesTheLibrary)
{
    for (int n : { 0, 1, 2, 5, 12, 30 })
        for (double x : { 0.0, 0.5, 1.0, 3.5, 7.0 })
            EXPECT_NEAR (recipes::besselJ (n, x), std::cyl_bessel_j (static_cast<double> (n), x), 1e-10)
                << "J_" << n << "(" << x << ")";
    // The sign of the order is ignored, unlike in the mathematical function, where odd orders
    // change sign with it.
    EXPECT_NEAR (recipes::besselJ (-3, 2.0), recipes::besselJ (3, 2.0), 1e-15);
}

TEST (WavetableBanks, AnalogSawFirstFrameFallsAsOneOverH)
{
    const auto a = amplitudesOf (banks().bank (1), 0, 0);
    for (int h : { 2, 3, 10, 50 })
        EXPECT_NEAR (a[static_cast<size_t> (h)] * h / a[1], 1.0, 0.01) << h;
}

TEST (WavetableBanks, EveryLevelKeepsOnlyItsHarmonics)
{
    for (int b = 0; b < banks().count(); ++b)
    {
        const auto& bank = banks().bank (b);
        for (int frame : { 0, 13, 31 })
        {
            for (int level = 0; level < WavetableBank::levelCount; ++level)
            {
                const auto a = amplitudesOf (bank, level, frame);
                const int top = WavetableBank::highestHarmonic (level);
                double above = 0.0;
                // Starts one past the last permitted harmonic. The small allowance covers
                // rounding, since the tables hold floats.
                for (size_t h = static_cast<size_t> (top) + 1; h < a.size(); ++h)
                    above = std::max (above, a[h]);
                EXPECT_LT (above, 2e-6) << bank.name() << " frame " << frame << " level " << level;
            }
        }
    }
}

TEST (WavetableBanks, LowerLevelsAgreeWithTheTopLevelBelowTheirLimit)
{
    const auto& bank = banks().bank (5);
    // All levels of a frame share one scale, so a harmonic that survives keeps its amplitude when
    // playback moves to another level.
    const auto top = amplitudesOf (bank, 0, 20);
    for (int level : { 2, 5, 9 })
    {
        const auto a = amplitudesOf (bank, level, 20);
        for (int h = 1; h <= WavetableBank::highestHarmonic (level); ++h)
            EXPECT_NEAR (a[static_cast<size_t> (h)], top[static_cast<size_t> (h)], 1e-5) << level << " " << h;
    }
}

TEST (WavetableBanks, EachFramePeaksAtNineTenthsOnItsLoudestLevel)
{
    for (int b = 0; b < banks().count(); ++b)
    {
        const auto& bank = banks().bank (b);
        for (int frame = 0; frame < WavetableBank::frameCount; frame += 5)
        {
            // The scale is set by the loudest of all levels, not by level 0, because removing
            // harmonics can raise a waveform's peak.
            float loudest = 0.0f;
            for (int level = 0; level < WavetableBank::levelCount; ++level)
                loudest = std::max (loudest, peakOf (bank, level, frame));
            EXPECT_NEAR (loudest, 0.9f, 1e-5f) << bank.name() << " frame " << frame;
        }
    }
}

TEST (WavetableBanks, GuardSampleRepeatsTheFirst)
{
    for (int b = 0; b < banks().count(); ++b)
        for (int level = 0; level < WavetableBank::levelCount; ++level)
            for (int frame = 0; frame < WavetableBank::frameCount; ++frame)
            {
                // Interpolation from the last sample reads one element further, so that element
                // must equal the first or the cycle would not join up.
                const float* t = banks().bank (b).frame (level, frame);
                ASSERT_EQ (t[WavetableBank::tableSize (level)], t[0]) << b << " " << level << " " << frame;
            }
}

TEST (WavetableBanks, TopLevelHoldsOnlyTheFundamental)
{
    for (int b = 0; b < banks().count(); ++b)
    {
        const auto& bank = banks().bank (b);
        for (int frame = 0; frame < WavetableBank::frameCount; frame += 3)
        {
            // Level 10 is the highest number and the narrowest table, whose limit is harmonic 1.
            const auto a = amplitudesOf (bank, 10, frame);
            for (size_t h = 2; h < a.size(); ++h)
                ASSERT_LT (a[h], 2e-6) << bank.name() << " frame " << frame;
        }
    }
}

TEST (WavetableBanks, SilentSpectrumIsStoredAsSilence)
{
    WavetableBank bank ("empty");
    // With no peak to scale up to 0.9, the frame has to stay at exactly zero.
    std::vector<double> spectrum (WavetableBank::spectrumSize, 0.0);
    bank.addFrame (3, spectrum.data());
    for (int level = 0; level < WavetableBank::levelCount; ++level)
        EXPECT_EQ (peakOf (bank, level, 3), 0.0f);
}

TEST (WavetableBanks, HighHarmonicAloneIsSilentOnLevelsThatDropIt)
{
    WavetableBank bank ("single");
    std::vector<double> spectrum (WavetableBank::spectrumSize, 0.0);
    // The first half of a spectrum holds amplitudes by harmonic, and the half from 1024 on holds
    // the phases in radians.
    spectrum[300] = 1.0;
    spectrum[1024 + 300] = 0.5 * std::numbers::pi; // a cosine: sample 0 is the peak
    bank.addFrame (0, spectrum.data());
    EXPECT_NEAR (bank.frame (0, 0)[0], 0.9f, 1e-6f);
    EXPECT_NEAR (bank.frame (1, 0)[0], 0.9f, 1e-6f);
    // Level 1 keeps 512 harmonics and level 2 only 256, so harmonic 300 is gone from level 2
    // onwards.
    for (int level = 2; level < WavetableBank::levelCount; ++level)
        EXPECT_EQ (peakOf (bank, level, 0), 0.0f) << level;
}

TEST (WavetableBanks, FramePairBlendsNeighbours)
{
    const auto& bank = banks().bank (2);
    struct Case
    {
        float position;
        int frameA, frameB;
        float fraction;
    };
    // The position is clamped to 0 to 1 and multiplied by 31: 0.1 gives 3.1, hence frames 3 and 4
    // with fraction 0.1. At 1.0 there is no frame 32, so both sides are frame 31.
    const Case cases[] = { { 0.0f, 0, 1, 0.0f }, { 0.5f, 15, 16, 0.5f }, { 1.0f, 31, 31, 0.0f },
                           { -2.0f, 0, 1, 0.0f }, { 7.0f, 31, 31, 0.0f }, { 0.1f, 3, 4, 0.1f } };
    for (const auto& c : cases)
    {
        const auto pair = bank.framePair (3, c.position);
        // These compare addresses: the pair points into the bank's own tables.
        EXPECT_EQ (pair.frameA, bank.frame (3, c.frameA)) << c.position;
        EXPECT_EQ (pair.frameB, bank.frame (3, c.frameB)) << c.position;
        EXPECT_NEAR (pair.fraction, c.fraction, 1e-5f) << c.position;
        EXPECT_EQ (pair.tableSize, 1024);
    }
}

TEST (WavetableBanks, DisplaySampleReadsLevelFour)
{
    const auto& bank = banks().bank (3);
    const float* f31 = bank.frame (4, 31);
    const float* f15 = bank.frame (4, 15);
    const float* f16 = bank.frame (4, 16);
    for (int i : { 0, 100, 511 })
    {
        EXPECT_EQ (bank.displaySample (1.0f, i / 512.0), f31[i]);
        EXPECT_NEAR (bank.displaySample (0.5f, i / 512.0), 0.5f * (f15[i] + f16[i]), 1e-6f);
    }
    const double between = (100.0 + 0.25) / 512.0;
    EXPECT_NEAR (bank.displaySample (1.0f, between), f31[100] + 0.25f * (f31[101] - f31[100]), 1e-6f);
    // Phase 1.0 is not wrapped to 0. It reads sample 511 plus a full step, which ends on the guard
    // sample.
    EXPECT_NEAR (bank.displaySample (1.0f, 1.0), f31[511] + (f31[512] - f31[511]), 1e-6f);
}

TEST (WavetableBanks, InverseTransformMatchesTheDefinition)
{
    const int n = 64;
    std::mt19937 random (7);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    std::vector<double> re (n), im (n);
    for (int i = 0; i < n; ++i)
    {
        re[static_cast<size_t> (i)] = uniform (random);
        im[static_cast<size_t> (i)] = uniform (random);
    }
    // The transform works in place, so it gets copies and the inputs stay available for the direct
    // sum.
    auto outRe = re, outIm = im;
    inverseFft (outRe.data(), outIm.data(), n);
    for (int k = 0; k < n; ++k)
    {
        double sr = 0.0, si = 0.0;
        for (int j = 0; j < n; ++j)
        {
            // The angle is positive and the sum is not divided by n, which is the scaling the
            // table builder relies on.
            const double angle = 2.0 * std::numbers::pi * j * k / n;
            sr += re[static_cast<size_t> (j)] * std::cos (angle) - im[static_cast<size_t> (j)] * std::sin (angle);
            si += re[static_cast<size_t> (j)] * std::sin (angle) + im[static_cast<size_t> (j)] * std::cos (angle);
        }
        EXPECT_NEAR (outRe[static_cast<size_t> (k)], sr, 1e-12);
        EXPECT_NEAR (outIm[static_cast<size_t> (k)], si, 1e-12);
    }
}

TEST (WavetableBanks, SpectrumToTableSumsPhasedSines)
{
    std::vector<double> spectrum (WavetableBank::spectrumSize, 0.0);
    spectrum[1] = 0.7;
    spectrum[1024 + 1] = 0.3;
    spectrum[5] = -0.2;
    spectrum[1024 + 5] = 1.1;
    spectrum[40] = 0.5; // above the kept limit below
    std::vector<double> table (256);
    // Keeps harmonics up to 32 and writes 256 samples without scaling them to a peak. Harmonic 40
    // must therefore leave no trace, and the negative amplitude must come through as a flipped
    // sine.
    spectrumToTable (spectrum.data(), 32, 256, table.data());
    for (int k = 0; k < 256; ++k)
    {
        const double theta = 2.0 * std::numbers::pi * k / 256.0;
        const double expected = 0.7 * std::sin (theta + 0.3) - 0.2 * std::sin (5 * theta + 1.1);
        EXPECT_NEAR (table[static_cast<size_t> (k)], expected, 1e-12) << k;
    }
}
} // namespace quillotone
