/*
 * Synthesised sines and seeded noise are run in place through a DistortionUnit and judged by
 * level, harmonics, largest sample-to-sample jump or exact equality. The fixture prepares one unit
 * at 48 kHz for 512-sample blocks, and render feeds it a signal block by block with fixed
 * settings. The unit carries state from one block to the next, so runs that are to be compared
 * start from a reset or freshly prepared unit. Level measurements skip the start of the signal,
 * where the filters are still settling.
 */
#include "engine/effects/Distortion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace quillotone
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockLength = 512;

struct Stereo
{
    std::vector<float> left, right;
};

// The tests fill this with positional braces, so the field order is part of its use: swapping two
// float fields would still compile and quietly exchange their values.
struct DistortionSettings
{
    int type = 0;
    float drive = 0.0f;
    float tone = 0.0f;
    float mix = 1.0f;
    int quality = 0;
};

Stereo sine (double hz, float amplitude, int length)
{
    Stereo s { std::vector<float> (static_cast<size_t> (length)), {} };
    for (int i = 0; i < length; ++i)
        s.left[static_cast<size_t> (i)] = amplitude * static_cast<float> (std::sin (2.0 * std::numbers::pi * hz * i / sampleRate));
    s.right = s.left;
    return s;
}

// Left and right take turns drawing from one generator, so the channels differ. Equal seed,
// amplitude and length give equal signals within a run, which the reset test relies on.
Stereo noise (float amplitude, int length, unsigned seed = 7)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
    Stereo s { std::vector<float> (static_cast<size_t> (length)), std::vector<float> (static_cast<size_t> (length)) };
    for (size_t i = 0; i < s.left.size(); ++i)
    {
        s.left[i] = uniform (random);
        s.right[i] = uniform (random);
    }
    return s;
}

// Overwrites the signal with the output. The last block is whatever remains: 9600 samples in
// blocks of 512 make 18 full blocks and one of 384.
void render (DistortionUnit& unit, Stereo& signal, const DistortionSettings& s, int block = blockLength)
{
    const int length = static_cast<int> (signal.left.size());
    for (int t = 0; t < length; t += block)
        unit.process (signal.left.data() + t, signal.right.data() + t, std::min (block, length - t), s.type,
                      s.drive, s.tone, s.mix, s.quality);
}

// Amplitude of the component at hz over samples [from, end) (a single-bin DFT).
double amplitudeAt (const std::vector<float>& x, double hz, size_t from)
{
    // The window should hold whole cycles of hz, or other components leak into the result. The
    // usual window of 4800 samples is 0.1 s, so multiples of 10 Hz fit exactly.
    std::complex<double> sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += static_cast<double> (x[i]) * std::polar (1.0, -2.0 * std::numbers::pi * hz * static_cast<double> (i) / sampleRate);
    // A sine of amplitude A over N samples sums to a magnitude of A N / 2, hence the factor 2 / N.
    // Taking the magnitude drops the phase, so the delay of the unit does not matter.
    return 2.0 * std::abs (sum) / static_cast<double> (x.size() - from);
}

// Takes an amplitude ratio, not a power ratio: 0.5 is about -6 dB, and 0 gives minus infinity,
// which still passes an upper limit.
double decibels (double ratio) { return 20.0 * std::log10 (ratio); }

float peak (const std::vector<float>& x, size_t from)
{
    float p = 0.0f;
    for (size_t i = from; i < x.size(); ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}

class DistortionTest : public ::testing::Test
{
protected:
    void SetUp() override { unit.prepare (sampleRate, blockLength); }

    // Gain in dB of a low-level sine at hz through the unit (after the filters have settled).
    double gainAt (double hz, const DistortionSettings& s)
    {
        // Sweeps call this repeatedly with other settings; without the reset the tail of the
        // previous run would enter the measurement.
        unit.reset();
        // Quiet enough for the soft curve to act almost linearly, so the gain shows the filters
        // and not the saturation.
        const float amplitude = 0.01f;
        auto signal = sine (hz, amplitude, 9600);
        render (unit, signal, s);
        return decibels (amplitudeAt (signal.left, hz, 4800) / amplitude);
    }

    DistortionUnit unit;
};

TEST_F (DistortionTest, MixZeroLeavesSignalBitExactAndStateUntouched)
{
    auto input = noise (0.8f, 4096);
    auto signal = input;
    render (unit, signal, { 1, 1.0f, 0.5f, 0.0f, 2 });
    EXPECT_EQ (signal.left, input.left);
    EXPECT_EQ (signal.right, input.right);

    // A unit that has never processed anything is the reference: if the pass at mix 0 had moved
    // any state, the used unit would give other samples here.
    DistortionUnit fresh;
    fresh.prepare (sampleRate, blockLength);
    auto afterMixZero = noise (0.5f, 4096, 3);
    auto reference = afterMixZero;
    render (unit, afterMixZero, { 2, 0.6f, 0.3f, 0.7f, 1 });
    render (fresh, reference, { 2, 0.6f, 0.3f, 0.7f, 1 });
    EXPECT_EQ (afterMixZero.left, reference.left);
}

// With the dry path phase-matched to the resampled wet path, a half mix of a linear drive does not
// comb-filter: the response stays flat up to 16 kHz at every quality.
TEST_F (DistortionTest, NeutralDriveAtHalfMixIsFlatUpTo16kHz)
{
    // An undelayed dry path would lead by about 2.34 samples at quality 1, which is half a cycle
    // near 48000 / (2 * 2.34) = 10.3 kHz, and the half mix would cancel there, inside this sweep.
    for (int quality : { 0, 1, 2 })
        for (double hz : { 100.0, 1000.0, 5000.0, 10000.0, 13000.0, 16000.0 })
            EXPECT_NEAR (gainAt (hz, { 0, 0.0f, 0.0f, 0.5f, quality }), 0.0, 0.1)
                << "quality " << quality << " at " << hz << " Hz";
}

TEST_F (DistortionTest, OversamplerLatencyIsReportedPerQuality)
{
    EXPECT_EQ (unit.latencyInSamples (0), 0.0f);
    EXPECT_NEAR (unit.latencyInSamples (1), 2.34, 0.1);
    EXPECT_NEAR (unit.latencyInSamples (2), 3.42, 0.1);
}

TEST_F (DistortionTest, ToneDarkensOrBrightensAbove1200Hz)
{
    const DistortionSettings neutral { 0, 0.0f, 0.0f, 1.0f, 0 };
    auto withTone = [&] (float tone) { auto s = neutral; s.tone = tone; return s; };
    EXPECT_NEAR (gainAt (8000.0, neutral), 0.0, 0.1);
    EXPECT_LT (gainAt (8000.0, withTone (-1.0f)), -12.0);
    EXPECT_GT (gainAt (8000.0, withTone (1.0f)), 5.0);
    // Half tone is expected midway between flat and fully dark in linear amplitude, not in dB: if
    // full dark were -20 dB (0.1), the middle would be 0.55, about -5.2 dB.
    EXPECT_NEAR (gainAt (8000.0, withTone (-0.5f)), decibels (0.5 * (1.0 + std::pow (10.0, gainAt (8000.0, withTone (-1.0f)) / 20.0))), 1.5);
    for (float tone : { -1.0f, 1.0f })
        EXPECT_NEAR (gainAt (150.0, withTone (tone)), 0.0, 0.7) << "tone " << tone;
}

struct CurveCase
{
    const char* name;
    int type;
    float drive;
    float amplitude;
    float expectedPeak;      // of a 1 kHz sine after the unit at the base rate, within 5 % (0: any)
    bool evenHarmonics;      // second harmonic above -40 dB of the fundamental
    int crossingsPerCycle;   // zero crossings of one cycle, at least
};

// Joins the prepared unit of the fixture with GetParam, so one test body serves each row of the
// table.
class DistortionCurveTest : public DistortionTest, public ::testing::WithParamInterface<CurveCase>
{
};

TEST_P (DistortionCurveTest, ShapesA1kHzSine)
{
    const auto& c = GetParam();
    auto signal = sine (1000.0, c.amplitude, 9600);
    render (unit, signal, { c.type, c.drive, 0.0f, 1.0f, 0 });
    // A cycle has exactly 48 samples and one of them falls on the crest, so the sampled peak of
    // the input is its true amplitude.
    if (c.expectedPeak > 0.0f)
    {
        EXPECT_NEAR (peak (signal.left, 4800), c.expectedPeak, 0.05 * c.expectedPeak);
    }

    // Measured against the fundamental, so the output level cancels out. A curve symmetric about
    // zero makes odd harmonics only, which is why the other types must stay below -70 dB.
    const double second = amplitudeAt (signal.left, 2000.0, 4800) / amplitudeAt (signal.left, 1000.0, 4800);
    if (c.evenHarmonics)
        EXPECT_GT (decibels (second), -40.0);
    else
        EXPECT_LT (decibels (second), -70.0);

    // Compares 48 neighbouring pairs, one full cycle; starting at 4801 keeps i - 1 in the settled
    // part. An unfolded sine changes sign twice, and an exact zero counts as not negative.
    int crossings = 0;
    for (size_t i = 4801; i < 4801 + 48; ++i)
        crossings += (signal.left[i - 1] < 0.0f) != (signal.left[i] < 0.0f);
    EXPECT_GE (crossings, c.crossingsPerCycle);
}

// 36 dB is a gain of about 63, so an input of 0.5 reaches about 31.5, far past a limit of 1; the
// peak that remains is 63^-0.4.
const float compensationAtFullDrive = std::pow (10.0f, -0.4f * 36.0f / 20.0f); // about 0.19

// The lambda turns each name into the suffix of a test name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (Types, DistortionCurveTest,
                          ::testing::Values (
                              // Drive 0 saturates the unscaled signal: 0.5 becomes about 0.466.
                              CurveCase { "SoftAtDriveZero", 0, 0.0f, 0.5f, 0.4658f, false, 2 },
                              // Drive 1: 36 dB into the clipper, compensated by gain^-0.4.
                              CurveCase { "HardAtFullDrive", 1, 1.0f, 0.5f, compensationAtFullDrive, false, 2 },
                              CurveCase { "SoftAtFullDrive", 0, 1.0f, 0.5f, compensationAtFullDrive, false, 2 },
                              // Tube squashes the negative half harder: even harmonics.
                              CurveCase { "TubeIsAsymmetric", 2, 0.5f, 0.5f, 0.0f, true, 2 },
                              // Fold wraps the sine around many times per cycle.
                              CurveCase { "FoldFoldsOver", 3, 1.0f, 0.5f, compensationAtFullDrive, false, 12 }),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

// Crush at full drive keeps 8 levels per unit and holds each value for 16 samples. The output is
// only DC-blocked, so undoing the blocker (o[n] - R o[n-1] = s[n] - s[n-1]) shows the held steps.
TEST_F (DistortionTest, CrushQuantisesAndHoldsAtFullDrive)
{
    auto signal = sine (300.0, 0.9f, 4800);
    // Quality 2 is requested, yet the checks expect sharp steps at the base rate, which resampling
    // filters would smear.
    render (unit, signal, { 4, 1.0f, 0.0f, 1.0f, 2 });
    // Pole of a 10 Hz blocker, about 0.9987. It has to equal the one in the unit, or the undone
    // signal would drift between steps.
    const double r = std::exp (-2.0 * std::numbers::pi * 10.0 / sampleRate);
    double held = 0.0;
    for (size_t i = 0; i < signal.left.size(); ++i)
    {
        const double previous = i == 0 ? 0.0 : signal.left[i - 1];
        const double step = signal.left[i] - r * previous;
        if (i % 16 != 0)
        {
            ASSERT_NEAR (step, 0.0, 1e-5) << "sample " << i;
        }
        // The steps add up to the crushed value itself, since both it and the blocker start from
        // zero. Times 8 it must be whole: 0.875 gives 7.
        held += step;
        ASSERT_NEAR (held * 8.0, std::round (held * 8.0), 1e-3) << "sample " << i;
    }
}

TEST_F (DistortionTest, CrushAtDriveZeroKeepsTheSignal)
{
    auto signal = sine (1000.0, 0.5f, 9600);
    render (unit, signal, { 4, 0.0f, 0.0f, 1.0f, 0 });
    EXPECT_NEAR (amplitudeAt (signal.left, 1000.0, 4800), 0.5, 0.002);
}

// Switching between base rate, 2x and 4x mid-note crossfades: no sample-to-sample jump larger than
// the distorted sine itself makes.
TEST_F (DistortionTest, QualityChangeMidNoteIsClickFree)
{
    const DistortionSettings base { 0, 0.4f, 0.0f, 0.5f, 0 };
    auto steady = sine (440.0, 0.8f, 4800);
    render (unit, steady, base);
    float steadyJump = 0.0f;
    for (size_t i = 2400; i < steady.left.size(); ++i)
        steadyJump = std::max (steadyJump, std::abs (steady.left[i] - steady.left[i - 1]));

    unit.reset();
    auto signal = sine (440.0, 0.8f, 4 * 4096);
    // 64 blocks give qualities 0, 1, 2 and 0 again, so the test covers both steps up and the drop
    // from 4x straight to the base rate.
    for (int block = 0; block < static_cast<int> (signal.left.size()) / 256; ++block)
    {
        auto s = base;
        s.quality = (block / 16) % 3;  // a change every 4096 samples: 0, 1, 2, 0
        unit.process (signal.left.data() + block * 256, signal.right.data() + block * 256, 256, s.type,
                      s.drive, s.tone, s.mix, s.quality);
    }
    // Starting at 2400 skips the onset but keeps all three changes, at samples 4096, 8192 and
    // 12288.
    float jump = 0.0f;
    for (size_t i = 2400; i < signal.left.size(); ++i)
        jump = std::max (jump, std::abs (signal.left[i] - signal.left[i - 1]));
    EXPECT_LT (jump, 1.1f * steadyJump);
}

// Below full mix the dry path is filtered like the shaped one; it starts without a click when the
// mix leaves 1.
TEST_F (DistortionTest, MixLeavingFullIsClickFree)
{
    for (int quality : { 1, 2 })
    {
        // Takes the larger jump of the two end points, because the moving mix passes from one to
        // the other.
        float steadyJump = 0.0f;
        for (float mix : { 0.5f, 1.0f })
        {
            unit.reset();
            auto steady = sine (440.0, 0.8f, 9600);
            render (unit, steady, { 0, 0.4f, 0.0f, mix, quality });
            for (size_t i = 4800; i < steady.left.size(); ++i)
                steadyJump = std::max (steadyJump, std::abs (steady.left[i] - steady.left[i - 1]));
        }

        unit.reset();
        auto signal = sine (440.0, 0.8f, 9600);
        for (int block = 0; block < 9600 / 256; ++block)
        {
            // Blocks 0 to 11 stay at 1; block 12 gets 0.9, block 13 gets 0.8, and from block 16 on
            // the mix holds at 0.5.
            const float mix = block < 12 ? 1.0f : std::max (0.5f, 1.0f - 0.1f * static_cast<float> (block - 11));
            unit.process (signal.left.data() + block * 256, signal.right.data() + block * 256, 256, 0, 0.4f,
                          0.0f, mix, quality);
        }
        float jump = 0.0f;
        for (size_t i = 2400; i < signal.left.size(); ++i)
            jump = std::max (jump, std::abs (signal.left[i] - signal.left[i - 1]));
        EXPECT_LT (jump, 1.1f * steadyJump) << "quality " << quality;
    }
}

TEST_F (DistortionTest, RendersAfterResetAreBitIdentical)
{
    for (int type : { 0, 4 })
    {
        const DistortionSettings s { type, 0.7f, -0.3f, 0.6f, 2 };
        // Other noise than the compared runs, so that anything reset left behind would show as a
        // difference.
        auto warmUp = noise (0.7f, 3000, 1);
        render (unit, warmUp, s);
        unit.reset();
        auto first = noise (0.7f, 3000, 2);
        render (unit, first, s);
        unit.reset();
        auto second = noise (0.7f, 3000, 2);
        render (unit, second, s);
        EXPECT_EQ (first.left, second.left) << "type " << type;
        EXPECT_EQ (first.right, second.right) << "type " << type;
    }
}

TEST_F (DistortionTest, ExtremeSettingsStayFiniteAndBounded)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int type : { -3, 0, 1, 2, 3, 4, 9 })
        for (float drive : { 0.0f, 1.0f, 5.0f, nan })
            for (float tone : { -1.0f, 1.0f, nan })
                for (int quality : { 0, 2, 7 })
                {
                    // Keeps a NaN or a loud tail of one combination out of the next, so a failure
                    // names the settings that caused it.
                    unit.reset();
                    auto signal = noise (4.0f, 1200);
                    render (unit, signal, { type, drive, tone, 1.0f, quality }, 300);
                    for (size_t i = 0; i < signal.left.size(); ++i)
                        ASSERT_TRUE (std::isfinite (signal.left[i]) && std::abs (signal.left[i]) < 20.0f)
                            << "type " << type << " drive " << drive << " tone " << tone << " quality " << quality;
                }
}

TEST_F (DistortionTest, BlocksLongerThanPreparedAreSplit)
{
    auto whole = noise (0.5f, 2000);
    auto split = whole;
    // One call of 2000 samples must equal calls of 512, 512, 512 and 464, bit for bit, although
    // the unit was prepared for 512.
    render (unit, whole, { 0, 0.5f, 0.0f, 0.5f, 1 }, 2000);
    unit.reset();
    render (unit, split, { 0, 0.5f, 0.0f, 0.5f, 1 }, 512);
    EXPECT_EQ (whole.left, split.left);
}
} // namespace
} // namespace quillotone
