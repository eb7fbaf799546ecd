/*
 * Exercises the wavetable oscillator from single phase reads up to a note played through the whole
 * engine. A test usually fills a Settings, passes it to configure, sets or seeds the phases, and
 * then renders sample by sample or in blocks. Sound is judged against a double-precision reference
 * of the warp formulas, against measured pitch and inharmonic energy, or bit for bit against a
 * second oscillator. Gains, ratios, phases and the chosen mip level are read back through getters.
 * Phases carry over from one render to the next and survive a new configure, so tests that compare
 * two oscillators must start both from the same phases.
 */
#include "engine/SynthEngine.h"
#include "engine/oscillators/NoiseSource.h"
#include "engine/oscillators/WavetableOscillator.h"
#include "OscillatorTestSignals.h"
#include "params/ParamRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace quillotone
{
namespace
{
// Returns a reference because configure hands the bank's address to the oscillator, which goes on
// reading the tables afterwards.
const WavetableBank& bankAt (int index) { return WavetableBanks::instance().bank (index); }

constexpr int basicShapes = 0;
constexpr float sawLikePosition = 20.0f / 31.0f; // frame 20 of "Basic Shapes": 94 % saw, 6 % triangle

// The defaults give one centred voice at full level on the sine frame, unwarped, so a test names
// only what it varies. Designated initialisers must follow the order of these fields, so
// reordering them breaks the callers.
struct Settings
{
    int bank = basicShapes;
    float position = 0.0f;
    WarpMode mode = WarpMode::Off;
    float amount = 0.0f;
    int count = 1;
    float detune = 0.0f;
    float blend = 1.0f;
    float width = 1.0f;
    float pan = 0.0f;
    float level = 1.0f;
};

// May be called again on an oscillator that is already running; its phases stay where they are.
void configure (WavetableOscillator& osc, const Settings& s)
{
    osc.configureUnison (&bankAt (s.bank), s.position, static_cast<int> (s.mode), s.amount, s.count, s.detune,
                         s.blend, s.width, s.pan, s.level);
}

// One render's output: the two panned channels, and the mono value that renderUnison returns.
struct Stereo
{
    std::vector<float> left, right, mono;
};

// Runs at a constant increment, given in cycles per sample, and a constant modulation. The channel
// buffers start at zero, which matters because a silent oscillator leaves its outputs as it found
// them.
Stereo render (WavetableOscillator& osc, double increment, int samples, float modulation = 0.0f)
{
    Stereo out { std::vector<float> (static_cast<size_t> (samples)), std::vector<float> (static_cast<size_t> (samples)),
                 std::vector<float> (static_cast<size_t> (samples)) };
    for (size_t i = 0; i < out.left.size(); ++i)
        out.mono[i] = osc.renderUnison (increment, modulation, out.left[i], out.right[i]);
    return out;
}

// The read of the documented formula, on the frames the oscillator uses.
double referenceRead (const FramePair& pair, double q)
{
    // Keeping q below 1 limits i to the last sample, so i + 1 reaches at most the guard sample.
    q = std::clamp (q, 0.0, 0.999999999);
    const double x = pair.tableSize * q;
    const int i = static_cast<int> (x);
    const double u = x - i;
    const double a = pair.frameA[i] + (pair.frameA[i + 1] - pair.frameA[i]) * u;
    const double b = pair.frameB[i] + (pair.frameB[i + 1] - pair.frameB[i]) * u;
    // The two frames are first read separately at the same phase and then mixed by the pair's
    // fraction.
    return a + (b - a) * pair.fraction;
}

// Rounds towards minus infinity, so a negative phase wraps upwards: -0.2 becomes 0.8. Frequency
// and phase modulation need this when the modulation is negative.
double frac (double v) { return v - std::floor (v); }

// Gives the expected sample for amount a, phase p in the cycle and modulation m. All modes except
// Mirror, Pwm and Rm only move the read position; those three also mix, mute or scale what was
// read.
double referenceWarp (WarpMode mode, double a, const FramePair& pair, double p, double m)
{
    // The exponent of the bend and asymmetry modes, running from 1 (no change) to 4.
    const double k = 1.0 + 3.0 * a;
    const auto read = [&pair] (double q) { return referenceRead (pair, q); };
    // Shapes each half of the cycle on its own, mirrored about the middle, so 0, 0.5 and 1 stay in
    // place. With e = 4, phase 0.25 moves to 0.5 * 0.5^4 = 0.03125. Exponents below 1 push the
    // other way.
    const auto bend = [p] (double e) { return p < 0.5 ? 0.5 * std::pow (2 * p, e) : 1 - 0.5 * std::pow (2 - 2 * p, e); };
    switch (mode)
    {
        case WarpMode::Off: return read (p);
        // Runs through the table 1 + 7a times per cycle and restarts with it: at half amount that
        // is 4.5 passes, the last one cut short.
        case WarpMode::Sync: return read (frac ((1 + 7 * a) * p));
        case WarpMode::BendPlus: return read (bend (k));
        case WarpMode::Bend: return read (bend (1 / k));
        case WarpMode::Pwm:
        {
            // The whole frame is squeezed into the first w of the cycle and the rest is silent.
            // The width shrinks from 1 to 0.05, so it never reaches zero and the division holds.
            const double w = 1 - 0.95 * a;
            return p >= w ? 0.0 : read (p / w);
        }
        case WarpMode::AsymPlus: return read (std::pow (p, k));
        // The same curve as AsymPlus turned end for end, which crowds the other side of the cycle.
        case WarpMode::Asym: return read (1 - std::pow (1 - p, k));
        case WarpMode::Mirror:
        {
            // The second read runs through the frame forwards at double speed and then backwards.
            // The amount fades from the plain read to this one.
            const double r1 = read (p), r2 = read (p < 0.5 ? 2 * p : 2 - 2 * p);
            return r1 + (r2 - r1) * a;
        }
        case WarpMode::Quantize:
        {
            // The phase is held on steps of 1/q. The cubic takes q from 256 at amount 0 through
            // 33.75 at a half to 2 at full.
            const double q = 254 * std::pow (1 - a, 3) + 2;
            return read (std::floor (q * p) / q);
        }
        // Full modulation shifts the phase by up to four cycles here, against half a cycle in Pm.
        case WarpMode::Fm: return read (frac (p + 4 * a * m));
        case WarpMode::Pm: return read (frac (p + 0.5 * a * m));
        // Fades from the plain signal at amount 0 to its product with the modulation at amount 1.
        case WarpMode::Rm: return read (p) * (a * m + 1 - a);
    }
    // Reached only by a value that is none of the modes above.
    return 0.0;
}

// Equal temperament with note 69 at 440 Hz; each 12 notes double it, and note 100 comes out near
// 2637 Hz.
double noteFrequency (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); }
} // namespace

//==============================================================================
TEST (WavetableOscillator, BandwidthFactorsOfTheWarpModes)
{
    struct Case
    {
        WarpMode mode;
        float amount;
        double factor;
    };
    // The factor says how much wider the spectrum is taken to be once the phase is warped. Sync
    // gives 1 + 7a, the bend and asymmetry modes 1 + 3a, and pulse width 1 / (1 - 0.95a), which is
    // 20 at full amount. Off, Mirror, Quantize and Rm count as 1 whatever the amount in these
    // rows.
    const Case cases[] = {
        { WarpMode::Off, 1.0f, 1.0 },        { WarpMode::Mirror, 1.0f, 1.0 },     { WarpMode::Quantize, 0.5f, 1.0 },
        { WarpMode::Rm, 1.0f, 1.0 },         { WarpMode::Sync, 1.0f, 8.0 },       { WarpMode::Sync, 0.5f, 4.5 },
        { WarpMode::BendPlus, 1.0f, 4.0 },   { WarpMode::Bend, 0.5f, 2.5 },       { WarpMode::AsymPlus, 0.0f, 1.0 },
        { WarpMode::Asym, 1.0f, 4.0 },       { WarpMode::Pwm, 1.0f, 20.0 },       { WarpMode::Pwm, 0.0f, 1.0 },
        { WarpMode::Fm, 1.0f, 7.0 },         { WarpMode::Pm, 0.5f, 2.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (warpBandwidthFactor (static_cast<int> (c.mode), c.amount), c.factor, 1e-6)
            << static_cast<int> (c.mode) << " at " << c.amount;
}

TEST (WavetableOscillator, UnisonCountIsLimitedToOneToSixteen)
{
    WavetableOscillator osc;
    for (auto [asked, expected] : { std::pair { 0, 1 }, { -4, 1 }, { 1, 1 }, { 7, 7 }, { 16, 16 }, { 20, 16 } })
    {
        configure (osc, { .count = asked });
        EXPECT_EQ (osc.getUnisonCount(), expected) << asked;
    }
}

TEST (WavetableOscillator, SingleVoiceGainsFollowThePan)
{
    WavetableOscillator osc;
    struct Case
    {
        float pan, left, right;
    };
    // Panning only turns down the far side; the near side stays at full level. So centre gives 0.7
    // on both channels, and 0.5 to the right gives 0.7 * (1 - 0.5) = 0.35 on the left. A pan of -3
    // is held at -1, and the mono gain does not depend on pan.
    for (const auto& c : { Case { 0.0f, 0.7f, 0.7f }, Case { -1.0f, 0.7f, 0.0f }, Case { 1.0f, 0.0f, 0.7f },
                           Case { 0.5f, 0.35f, 0.7f }, Case { -3.0f, 0.7f, 0.0f } })
    {
        configure (osc, { .pan = c.pan, .level = 0.7f });
        EXPECT_NEAR (osc.getLeftGain (0), c.left, 1e-6f) << c.pan;
        EXPECT_NEAR (osc.getRightGain (0), c.right, 1e-6f) << c.pan;
        EXPECT_NEAR (osc.getMonoGain(), 0.7f, 1e-6f);
    }
}

TEST (WavetableOscillator, DetuneSpreadsTheVoicesUpToSixtyCents)
{
    WavetableOscillator osc;
    for (int count : { 2, 3, 8, 16 })
        for (float detune : { 0.0f, 0.25f, 1.0f })
        {
            configure (osc, { .count = count, .detune = detune });
            for (int i = 0; i < count; ++i)
            {
                // Voices sit at even steps from -1 to 1, so the first is the flattest and the last
                // the sharpest. Three voices at full detune give -60, 0 and 60 cents. Counts start
                // at 2 here because one voice would divide by zero.
                const double l = 2.0 * i / (count - 1) - 1.0;
                EXPECT_NEAR (1200.0 * std::log2 (osc.getRatio (i)), l * detune * 60.0, 1e-9) << count << " " << i;
            }
        }
}

TEST (WavetableOscillator, PowerStaysTheSameForEveryCountAndBlend)
{
    WavetableOscillator osc;
    for (int count = 1; count <= 16; ++count)
        for (float blend : { 0.0f, 0.3f, 1.0f })
        {
            // With width 0 every voice is centred, so its left gain is its whole gain. The squares
            // must then add up to the level squared, 0.6 * 0.6 = 0.36.
            configure (osc, { .count = count, .blend = blend, .width = 0.0f, .level = 0.6f });
            double power = 0.0;
            for (int i = 0; i < count; ++i)
                power += static_cast<double> (osc.getLeftGain (i)) * osc.getLeftGain (i);
            EXPECT_NEAR (power, 0.36, 1e-6) << count << " " << blend;
        }
}

TEST (WavetableOscillator, BlendWeighsTheOuterVoices)
{
    WavetableOscillator osc;
    // Blend is the weight of the voices off the centre, relative to the centre one. With five
    // voices the centre is voice 2.
    configure (osc, { .count = 5, .blend = 0.5f, .width = 0.0f });
    const float centre = osc.getLeftGain (2);
    for (int i : { 0, 1, 3, 4 })
        EXPECT_NEAR (osc.getLeftGain (i), 0.5f * centre, 1e-6f) << i;

    // An even count has no middle voice, so voices 1 and 2 both count as centre and share the
    // level, while the outer two fall silent.
    configure (osc, { .count = 4, .blend = 0.0f, .width = 0.0f });
    EXPECT_EQ (osc.getLeftGain (0), 0.0f);
    EXPECT_GT (osc.getLeftGain (1), 0.0f);
    EXPECT_EQ (osc.getLeftGain (1), osc.getLeftGain (2));
    EXPECT_EQ (osc.getLeftGain (3), 0.0f);

    configure (osc, { .count = 2, .blend = 0.0f, .width = 0.0f });
    EXPECT_EQ (osc.getLeftGain (0), osc.getLeftGain (1)) << "a pair are both centre voices";
}

TEST (WavetableOscillator, WidthSpreadsTheVoicesAcrossTheField)
{
    WavetableOscillator osc;
    configure (osc, { .count = 3, .width = 1.0f });
    // This reference gain is used again after the second configure, which works because it depends
    // on count, blend and level but not on width or pan.
    const float n = osc.getMonoGain();
    EXPECT_NEAR (osc.getLeftGain (0), n, 1e-6f);
    EXPECT_EQ (osc.getRightGain (0), 0.0f);
    EXPECT_NEAR (osc.getLeftGain (1), n, 1e-6f);
    EXPECT_NEAR (osc.getRightGain (1), n, 1e-6f);
    EXPECT_EQ (osc.getLeftGain (2), 0.0f);
    EXPECT_NEAR (osc.getRightGain (2), n, 1e-6f);

    // Each voice's pan is the common pan plus width times its place from -1 to 1. Voice 0 gets
    // 0.25 - 0.5 = -0.25 and voice 2 gets 0.25 + 0.5 = 0.75, and the far side is turned down by
    // that much.
    configure (osc, { .count = 3, .width = 0.5f, .pan = 0.25f });
    EXPECT_NEAR (osc.getLeftGain (0), n, 1e-6f);          // t = -0.25
    EXPECT_NEAR (osc.getRightGain (0), 0.75f * n, 1e-6f);
    EXPECT_NEAR (osc.getLeftGain (2), 0.25f * n, 1e-6f);  // t = 0.75
    EXPECT_NEAR (osc.getRightGain (2), n, 1e-6f);
}

TEST (WavetableOscillator, BlendZeroOnThreeVoicesSoundsLikeOneVoice)
{
    WavetableOscillator three, one;
    // At blend 0 only voice 1 sounds. It sits at place 0, so the detune leaves it at ratio 1, and
    // the power rule gives it the full level, which is why the outputs must match exactly.
    configure (three, { .position = sawLikePosition, .count = 3, .detune = 0.7f, .blend = 0.0f, .level = 0.8f });
    configure (one, { .position = sawLikePosition, .count = 1, .level = 0.8f });
    // The sounding voice has index 1 among three but index 0 when alone, so the same phase goes to
    // different slots.
    three.setPhase (1, 0.3);
    one.setPhase (0, 0.3);
    const auto a = render (three, 0.01, 500);
    const auto b = render (one, 0.01, 500);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

TEST (WavetableOscillator, DetunedPairIsHeardAtPlusMinusSixtyCentsHardPanned)
{
    const double sampleRate = 48000.0;
    WavetableOscillator osc;
    // At full width voice 0 is heard only on the left and voice 1 only on the right, so each
    // channel carries one pitch. The default position is the sine frame, which crosses zero
    // cleanly.
    configure (osc, { .count = 2, .detune = 1.0f, .width = 1.0f, .level = 1.0f });
    const auto out = render (osc, 1000.0 / sampleRate, 48000);
    EXPECT_NEAR (test::centsBetween (test::zeroCrossingFrequency (out.left, sampleRate), 1000.0), -60.0, 0.01);
    EXPECT_NEAR (test::centsBetween (test::zeroCrossingFrequency (out.right, sampleRate), 1000.0), 60.0, 0.01);
}

TEST (WavetableOscillator, PitchIsExactAtEveryRate)
{
    struct Case
    {
        double voiceRate;
        int oversampling;
    };
    // The voice rate already includes the oversampling: 88200 at factor 2 serves an output of
    // 44100.
    for (const auto& c : { Case { 44100.0, 1 }, Case { 48000.0, 1 }, Case { 96000.0, 1 }, Case { 88200.0, 2 },
                           Case { 96000.0, 2 }, Case { 192000.0, 2 } })
    {
        WavetableOscillator osc;
        osc.setOversamplingFactor (c.oversampling);
        configure (osc, { .position = sawLikePosition });
        auto sine = osc; // same start, plain sine frame for a clean zero-crossing count
        configure (sine, { .position = 0.0f });
        const auto out = render (sine, 440.0 / c.voiceRate, static_cast<int> (c.voiceRate));
        EXPECT_NEAR (test::centsBetween (test::zeroCrossingFrequency (out.left, c.voiceRate), 440.0), 0.0, 0.01)
            << c.voiceRate << " x" << c.oversampling;

        // The saw-like frame peaks in the spectrum at 440 Hz too.
        const auto saw = render (osc, 440.0 / c.voiceRate, 1 << 16);
        const auto power = test::powerSpectrum (saw.left, 16);
        size_t peak = 1;
        // Starts at bin 1 so that a constant offset is not taken for the peak.
        for (size_t b = 1; b < power.size(); ++b)
            if (power[b] > power[peak])
                peak = b;
        const double a = std::log (power[peak - 1]), b0 = std::log (power[peak]), d = std::log (power[peak + 1]);
        // Places the true peak between bins with a parabola through the logarithms of three
        // neighbouring powers. At 48000 Hz a bin is about 0.73 Hz wide, nearly 3 cents at 440 Hz,
        // so the bin number alone could not meet the 1 cent limit.
        const double offset = 0.5 * (a - d) / (a - 2 * b0 + d);
        const double frequency = (static_cast<double> (peak) + offset) * c.voiceRate / (1 << 16);
        EXPECT_NEAR (test::centsBetween (frequency, 440.0), 0.0, 1.0) << c.voiceRate;
    }
}

TEST (WavetableOscillator, MipLevelFollowsThePitchAndTheWarp)
{
    const double edge = 0.45 / (1.04 * 1023.0); // highest increment that still plays level 0
    struct Case
    {
        double increment;
        int oversampling;
        WarpMode mode;
        float amount;
        int level;
    };
    // The harmonics allowed are 0.45 / (1.04 * increment * oversampling * warp factor), and the
    // level chosen is the first whose limit fits. The limit follows the output rate, so the same
    // note picks the same level at 2x. When not even one harmonic is allowed, as with increment
    // 0.5 (0.87), the last level still plays.
    const Case cases[] = {
        { 1e-12, 1, WarpMode::Off, 0.0f, 0 },
        { edge, 1, WarpMode::Off, 0.0f, 0 },
        { edge * 1.001, 1, WarpMode::Off, 0.0f, 1 },
        { 440.0 / 48000.0, 1, WarpMode::Off, 0.0f, 5 },     // allowed 47.2 -> 32 harmonics
        { 440.0 / 96000.0, 2, WarpMode::Off, 0.0f, 5 },     // the same note at 2x
        { 440.0 / 48000.0, 1, WarpMode::Sync, 1.0f, 8 },    // x 8: allowed 5.9 -> 4 harmonics
        { 440.0 / 48000.0, 1, WarpMode::Mirror, 1.0f, 5 },
        { 440.0 / 48000.0, 1, WarpMode::Pwm, 1.0f, 9 },     // x 20: allowed 2.36 -> 2 harmonics
        { 0.45 / (1.04 * 128.0), 1, WarpMode::Off, 0.0f, 3 },
        { 0.5, 1, WarpMode::Off, 0.0f, 10 },
        { 0.3, 2, WarpMode::Off, 0.0f, 10 },
    };
    for (const auto& c : cases)
    {
        WavetableOscillator osc;
        osc.setOversamplingFactor (c.oversampling);
        configure (osc, { .mode = c.mode, .amount = c.amount });
        float l = 0.0f, r = 0.0f;
        // The level depends on the increment, which arrives only with a render call, so one sample
        // is rendered before it is read.
        osc.renderUnison (c.increment, 0.0f, l, r);
        EXPECT_EQ (osc.getMipLevel(), c.level) << c.increment << " x" << c.oversampling << " mode "
                                               << static_cast<int> (c.mode);
    }
}

TEST (WavetableOscillator, ChangingOnlyTheWarpAmountChoosesTheLevelAgain)
{
    WavetableOscillator osc;
    configure (osc, { .mode = WarpMode::Sync, .amount = 0.0f });
    float l = 0.0f, r = 0.0f;
    osc.renderUnison (440.0 / 48000.0, 0.0f, l, r);
    EXPECT_EQ (osc.getMipLevel(), 5);
    // The increment stays the same between the two renders. A level remembered by increment alone
    // would stay at 5, although full sync multiplies the bandwidth by 8.
    configure (osc, { .mode = WarpMode::Sync, .amount = 1.0f });
    osc.renderUnison (440.0 / 48000.0, 0.0f, l, r);
    EXPECT_EQ (osc.getMipLevel(), 8);
}

// The steepest rise between neighbouring samples of the two frames, per cycle.
double steepestSlope (const FramePair& pair)
{
    double steepest = 0.0;
    for (int i = 0; i < pair.tableSize; ++i)
        steepest = std::max ({ steepest, std::abs (static_cast<double> (pair.frameA[i + 1]) - pair.frameA[i]),
                               std::abs (static_cast<double> (pair.frameB[i + 1]) - pair.frameB[i]) });
    return steepest * pair.tableSize;
}

// Names the four modes whose phase goes through a power function, which get the wider tolerance
// below.
bool isPowerWarp (int mode)
{
    return mode == static_cast<int> (WarpMode::BendPlus) || mode == static_cast<int> (WarpMode::Bend)
        || mode == static_cast<int> (WarpMode::AsymPlus) || mode == static_cast<int> (WarpMode::Asym);
}

TEST (WavetableOscillator, EveryWarpModeFollowsItsFormula)
{
    for (int mode = 0; mode < warpModeCount; ++mode)
        for (float amount : { 0.0f, 0.5f, 1.0f })
            for (float modulation : { -0.7f, 0.0f, 0.45f })
            {
                WavetableOscillator osc;
                configure (osc, { .bank = 1, .position = 0.4f, .mode = static_cast<WarpMode> (mode), .amount = amount });
                // The reference must read the level the oscillator currently uses, because other
                // levels hold different samples.
                const auto pair = bankAt (1).framePair (osc.getMipLevel(), 0.4f);
                // The power warps shape the phase in float: the read may land a few float roundings
                // (4e-7 of a cycle) off the exact warped phase, which moves it by at most that much
                // of the frame's steepest slope.
                const double tolerance = 2e-5 + (isPowerWarp (mode) ? 4e-7 * steepestSlope (pair) : 0.0);
                // Negative zero equals zero in comparisons but carries a sign bit, so it must not
                // lead any warp to a different sample.
                ASSERT_EQ (osc.warpedSample (-0.0, modulation), osc.warpedSample (0.0, modulation)) << "mode " << mode;
                for (int i = 0; i <= 400; ++i)
                {
                    // A phase of 1 lies outside the cycle, so the last of the 401 points is pulled
                    // back to 0.9999.
                    const double p = std::min (i / 400.0, 0.9999);
                    const double expected = referenceWarp (static_cast<WarpMode> (mode), amount, pair, p, modulation);
                    ASSERT_NEAR (osc.warpedSample (p, modulation), expected, tolerance)
                        << "mode " << mode << " amount " << amount << " m " << modulation << " p " << p;
                }
            }
}

TEST (WavetableOscillator, PulseWidthAtFullAmountPlaysTheFirstTwentiethOnly)
{
    WavetableOscillator osc;
    configure (osc, { .position = sawLikePosition, .mode = WarpMode::Pwm, .amount = 1.0f });
    // Silence after the pulse alone would also pass with no output at all, so the loud samples
    // inside it are counted. The pulse covers 51 of the 1000 points, and more than 40 must be
    // audible.
    int loudInFirst = 0;
    for (int i = 0; i < 1000; ++i)
    {
        const double p = i / 1000.0;
        const float s = osc.warpedSample (p, 0.0f);
        if (p > 0.0500001) // the width is 1 - 0.95, a hair above 0.05
            ASSERT_EQ (s, 0.0f) << p;
        else if (std::abs (s) > 0.01f)
            ++loudInFirst;
    }
    EXPECT_GT (loudInFirst, 40);
}

TEST (WavetableOscillator, QuantizeStepsFromTwoToTwoHundredFiftySix)
{
    WavetableOscillator osc;
    configure (osc, { .position = sawLikePosition, .mode = WarpMode::Quantize, .amount = 1.0f });
    for (int i = 0; i < 1000; ++i)
    {
        const double p = i / 1000.0;
        // Two steps per cycle mean that every phase in a half reads that half's first point.
        ASSERT_EQ (osc.warpedSample (p, 0.0f), osc.warpedSample (p < 0.5 ? 0.0 : 0.5, 0.0f)) << p;
    }
    configure (osc, { .position = sawLikePosition, .mode = WarpMode::Quantize, .amount = 0.0f });
    // At amount 0 there are 256 steps, so a phase 0.7 into a step must read the same sample as its
    // start.
    for (int step = 0; step < 256; step += 15)
        EXPECT_EQ (osc.warpedSample ((step + 0.7) / 256.0, 0.0f), osc.warpedSample (step / 256.0, 0.0f)) << step;
}

TEST (WavetableOscillator, SilentLevelLeavesPhasesStanding)
{
    WavetableOscillator osc;
    configure (osc, { .count = 4, .level = 0.0f });
    osc.setPhase (2, 0.25);
    // Starting from 0.5 shows that a silent render leaves the outputs alone and does not clear
    // them.
    float l = 0.5f, r = 0.5f;
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (osc.renderUnison (0.01, 0.0f, l, r), 0.0f);
    EXPECT_EQ (l, 0.5f);
    EXPECT_EQ (r, 0.5f);
    EXPECT_EQ (osc.getPhase (2), 0.25);

    // Turning the level up again must resume from the standing phase. Without detune voice 2 then
    // moves by exactly one increment.
    configure (osc, { .count = 4, .level = 1.0f });
    osc.renderUnison (0.01, 0.0f, l, r);
    EXPECT_NEAR (osc.getPhase (2), 0.25 + 0.01, 1e-12);
}

TEST (WavetableOscillator, WithoutABankItIsSilent)
{
    // Deliberately not configured, so there is no table to read and both ways of reading must
    // return zero.
    WavetableOscillator osc;
    float l = 0.0f, r = 0.0f;
    EXPECT_EQ (osc.renderUnison (0.01, 0.0f, l, r), 0.0f);
    EXPECT_EQ (osc.warpedSample (0.3, 0.0f), 0.0f);
    EXPECT_EQ (l, 0.0f);
}

TEST (WavetableOscillator, VoicesBeyondTheCountStandStill)
{
    WavetableOscillator osc;
    configure (osc, { .count = 2 });
    // Phases can be set for all sixteen slots, even those beyond the count. After ten samples at
    // 0.02 the two active voices reach 0.1 + 0.2 = 0.3, while the others must keep the same bits.
    for (int i = 0; i < 16; ++i)
        osc.setPhase (i, 0.1);
    render (osc, 0.02, 10);
    EXPECT_NEAR (osc.getPhase (1), 0.3, 1e-12);
    for (int i = 2; i < 16; ++i)
        EXPECT_EQ (osc.getPhase (i), 0.1) << i;
}

TEST (WavetableOscillator, PhasesWrapAndStayInTheCycle)
{
    WavetableOscillator osc;
    configure (osc, { .count = 16, .detune = 1.0f });
    osc.seedPhases (99, 1, 1.0f, 0.0f);
    // The oscillator is reused, so each increment starts from the phases the previous one left. A
    // step of 1.7 passes more than a whole cycle, -0.2 runs backwards, and NaN must not get into
    // the stored phases.
    for (double increment : { 0.3, 0.49, 1.7, -0.2, std::nan ("") })
    {
        render (osc, increment, 64);
        for (int i = 0; i < 16; ++i)
        {
            // A NaN phase would fail both comparisons, so these also prove that it is a number.
            ASSERT_GE (osc.getPhase (i), 0.0);
            ASSERT_LT (osc.getPhase (i), 1.0);
        }
    }
}

TEST (WavetableOscillator, BrokenModulationInputIsTakenAsNone)
{
    for (WarpMode mode : { WarpMode::Fm, WarpMode::Pm, WarpMode::Rm })
    {
        WavetableOscillator broken, clean;
        const Settings s { .position = sawLikePosition, .mode = mode, .amount = 1.0f, .count = 4, .detune = 0.5f };
        configure (broken, s);
        configure (clean, s);
        // The value -1e30 is finite, but a float that large has no fractional part left to shift a
        // phase by. Both oscillators render once per value, so a phase disturbed by one bad input
        // would also show up in the next comparison.
        for (float m : { std::nanf (""), std::numeric_limits<float>::infinity(), -1.0e30f })
        {
            float bl = 0.0f, br = 0.0f, cl = 0.0f, cr = 0.0f;
            const float b = broken.renderUnison (0.01, m, bl, br);
            const float c = clean.renderUnison (0.01, 0.0f, cl, cr);
            EXPECT_EQ (b, c) << static_cast<int> (mode) << " " << m;
            EXPECT_EQ (bl, cl);
            EXPECT_TRUE (std::isfinite (broken.warpedSample (0.3, m)));
        }
    }
}

TEST (WavetableOscillator, SeededPhasesFollowTheNoteSeed)
{
    WavetableOscillator osc;
    const std::uint32_t seed = 12346;
    for (int oscillator = 0; oscillator < 3; ++oscillator)
    {
        osc.seedPhases (seed, oscillator, 0.6f, 90.0f);
        // The oscillator number is spread by a large factor, so the three oscillators get
        // different sequences from one note seed. Setting the lowest bit makes the start value
        // odd: 12346 becomes 12347 for oscillator 0.
        std::uint32_t s = (seed + static_cast<std::uint32_t> (oscillator) * 7919u) | 1u;
        for (int k = 0; k < 16; ++k)
        {
            // Relies on unsigned overflow, which wraps at 2^32 by definition.
            s = s * 1664525u + 1013904223u;
            // Takes the upper 24 bits, which a float holds exactly, as a number from 0 to 1. The
            // random amount scales it, and 90 degrees adds a quarter cycle.
            const double v = static_cast<float> (s >> 8) / 16777215.0f * static_cast<double> (0.6f) + 0.25;
            EXPECT_NEAR (osc.getPhase (k), v - std::floor (v), 1e-12) << oscillator << " " << k;
        }
    }
    // With no randomness all voices share the start phase, and 450 degrees is 1.25 cycles, which
    // wraps to 0.25.
    osc.seedPhases (seed, 0, 0.0f, 450.0f);
    EXPECT_NEAR (osc.getPhase (5), 0.25, 1e-12);
}

TEST (WavetableOscillator, BrokenSeedInputsStartTheVoicesAtPhaseZero)
{
    WavetableOscillator osc;
    configure (osc, { .position = sawLikePosition, .mode = WarpMode::BendPlus, .amount = 0.5f, .count = 16 });
    // One broken input at a time: a NaN random amount, then an infinite start angle. Either must
    // put every voice at exactly 0.
    for (const auto& [random, degrees] : { std::pair { std::nanf (""), 0.0f }, std::pair { 0.5f, std::numeric_limits<float>::infinity() } })
    {
        osc.seedPhases (5, 0, random, degrees);
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ (osc.getPhase (i), 0.0) << i;
        const auto out = render (osc, 0.01, 64);
        for (float s : out.mono)
            ASSERT_TRUE (std::isfinite (s));
    }
}

TEST (WavetableOscillator, BlockRenderMatchesSampleBySampleRender)
{
    // A pitch ramp, and a steady pitch (which the block render takes without the ramp arithmetic);
    // unison counts for four and for eight lanes. The block reads both frames, the sample-by-sample
    // calls after the first read the blended table.
    const std::pair<double, double> ramps[] = { { 0.004, 0.009 }, { 0.006, 0.006 } };
    for (WarpMode mode : { WarpMode::Off, WarpMode::Bend, WarpMode::AsymPlus, WarpMode::Fm, WarpMode::Quantize })
        for (const auto& [start, end] : ramps)
            for (int count : { 3, 7 })
            {
                WavetableOscillator a, b;
                const Settings s { .bank = 2, .position = 0.3f, .mode = mode, .amount = 0.6f, .count = count, .detune = 0.4f,
                                   .blend = 0.6f, .width = 0.8f };
                configure (a, s);
                configure (b, s);
                // Equal seeds are required, since the outputs are compared bit for bit.
                a.seedPhases (5, 0, 1.0f, 0.0f);
                b.seedPhases (5, 0, 1.0f, 0.0f);

                constexpr int n = 16;
                // The channels start at zero so that both renders begin from the same contents;
                // the mono arrays are written in full by the calls.
                float modulation[n], la[n] = {}, ra[n] = {}, ma[n], lb[n] = {}, rb[n] = {}, mb[n];
                for (int k = 0; k < n; ++k)
                    modulation[k] = std::sin (0.3f * k);
                a.renderBlock (start, end, n, modulation, la, ra, ma);
                for (int k = 0; k < n; ++k)
                {
                    // Sample k already uses the increment at its own end, so the first lies one
                    // step past start and the last lands on end. For 0.004 to 0.009 over 16
                    // samples the first is 0.0043125.
                    const double increment = start + (end - start) * (static_cast<double> (k + 1) / n);
                    mb[k] = b.renderUnison (increment, modulation[k], lb[k], rb[k]);
                }
                // Compares bytes, which is stricter than comparing floats: zeros of different sign
                // would count as a difference.
                EXPECT_EQ (0, std::memcmp (la, lb, sizeof (la))) << static_cast<int> (mode) << " " << start << " " << end << " " << count;
                EXPECT_EQ (0, std::memcmp (ra, rb, sizeof (ra)));
                EXPECT_EQ (0, std::memcmp (ma, mb, sizeof (ma)));
            }
}

TEST (WavetableOscillator, RendersRepeatBitForBitAfterReset)
{
    WavetableOscillator osc;
    configure (osc, { .bank = 3, .position = 0.7f, .mode = WarpMode::Pm, .amount = 0.8f, .count = 16, .detune = 0.5f });
    const auto take = [&osc]
    {
        // Reset comes before seeding, so each take starts from the same state whatever the
        // previous one left behind.
        osc.reset();
        osc.seedPhases (777, 2, 1.0f, 30.0f);
        std::vector<float> out;
        float last = 0.0f;
        for (int i = 0; i < 4000; ++i)
        {
            float l = 0.0f, r = 0.0f;
            // The previous output is fed back as modulation, so a difference in a single sample
            // would spread to the ones after it. The increment also creeps upwards, which makes
            // the level choice part of what has to repeat.
            last = osc.renderUnison (0.003 + 1e-7 * i, last, l, r);
            out.push_back (l);
            out.push_back (r);
        }
        return out;
    };
    const auto first = take();
    const auto second = take();
    ASSERT_EQ (first.size(), second.size());
    EXPECT_EQ (0, std::memcmp (first.data(), second.data(), first.size() * sizeof (float)));
}

// The mip levels keep every harmonic below 0.45 of the rate (with room for +60 cents of detune), so
// what is left is the images of the linear table read, which the 8-times oversampled upper levels
// keep near -55 dB.
TEST (WavetableOscillator, SweepToTheTopOfTheKeyboardKeepsAliasesOutOfTheBand)
{
    const double sampleRate = 48000.0;
    double worst = -300.0;
    for (int note = 24; note <= 127; ++note)
    {
        WavetableOscillator osc;
        // Full detune puts one voice at +60 cents, the worst case the level choice allows for.
        // Width 0 sends both voices to the left channel, which is the one measured.
        configure (osc, { .position = sawLikePosition, .count = 2, .detune = 1.0f, .width = 0.0f });
        const double f = noteFrequency (note);
        const auto out = render (osc, f / sampleRate, 1 << 15);
        // Both voices' frequencies are passed in, so that neither detuned voice counts as
        // inharmonic.
        const double share = test::inharmonicShareDb (out.left, sampleRate, { f * osc.getRatio (0), f * osc.getRatio (1) });
        worst = std::max (worst, share);
        EXPECT_LT (share, -50.0) << "note " << note;
    }
    RecordProperty ("worstInharmonicShareDb", std::to_string (worst));
}

TEST (WavetableOscillator, TheAliasMeasureSeesANaiveTableRead)
{
    // The same frame read at its widest level without mip selection aliases audibly.
    const double sampleRate = 48000.0;
    // Level 0 carries up to 1023 harmonics, but at about 2637 Hz only nine fit below 24 kHz, and
    // the rest fold back. The measure must report this clearly, or the low values in the sweep
    // would prove nothing.
    const auto pair = bankAt (basicShapes).framePair (0, sawLikePosition);
    const double f = noteFrequency (100);
    std::vector<float> out (1 << 15);
    double phase = 0.0;
    for (auto& s : out)
    {
        s = static_cast<float> (referenceRead (pair, phase));
        phase = frac (phase + f / sampleRate);
    }
    const double share = test::inharmonicShareDb (out, sampleRate, { f });
    EXPECT_GT (share, -40.0);
}

//==============================================================================
// The whole instrument: the default patch holding A4 sounds at 440 Hz at every rate and quality.
TEST (WavetableOscillator, DefaultPatchPlaysConcertPitchAtEveryRateAndQuality)
{
    struct Case
    {
        double sampleRate;
        int quality;
    };
    for (const auto& c : { Case { 44100.0, 1 }, Case { 48000.0, 1 }, Case { 96000.0, 1 }, Case { 48000.0, 0 },
                           Case { 44100.0, 2 }, Case { 48000.0, 2 }, Case { 96000.0, 2 } })
    {
        const auto& registry = params::registry();
        // The engine takes its values in registry order, so every parameter is filled with its
        // default and only the quality is replaced.
        std::vector<float> values;
        for (int i = 0; i < registry.size(); ++i)
            values.push_back (registry[i].defaultValue);
        values[static_cast<size_t> (params::paramIndexOf ("quality"))] = static_cast<float> (c.quality);

        SynthEngine engine;
        engine.prepare (c.sampleRate, 512);
        const int total = static_cast<int> (1.5 * c.sampleRate);
        juce::AudioBuffer<float> block (2, 512);
        std::vector<float> left;
        for (int start = 0; start < total; start += 512)
        {
            juce::MidiBuffer midi;
            // The note starts in the first block and is never released, so it is held for the
            // whole render.
            if (start == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 69, static_cast<juce::uint8> (100)), 0);
            engine.renderBlock (block, midi, values, 120.0);
            left.insert (left.end(), block.getReadPointer (0), block.getReadPointer (0) + 512);
        }
        // Keeps only the last second, leaving out the start of the note, where the envelope could
        // disturb the zero crossings.
        const std::vector<float> held (left.end() - static_cast<long> (c.sampleRate), left.end());
        EXPECT_NEAR (test::centsBetween (test::zeroCrossingFrequency (held, c.sampleRate), 440.0), 0.0, 1.0)
            << c.sampleRate << " Hz, quality " << c.quality;
    }
}
} // namespace quillotone

namespace quillotone
{
// The wider kernels round differently from the SSE2 ones (fused multiply-adds, another order of
// the lane sums) but advance the phases through the same double arithmetic, so the phases stay the
// same bits and the samples agree within a few float roundings (measured: 2.3e-6 at most; allowed:
// 2e-5 of full scale).
TEST (WavetableOscillator, InstructionSetsAgreeWithinRounding)
{
    if (! cpuRuns (InstructionSet::avx2))
        GTEST_SKIP() << "this CPU has no AVX2 and FMA";
    const std::pair<double, double> ramps[] = { { 0.004, 0.009 }, { 0.0061, 0.0061 }, { 0.3, 1.7 } };
    // The check in the loop condition passes over AVX-512 on a processor that has only AVX2. The
    // counts include groups that fill the vector lanes and others that leave some unused.
    for (InstructionSet wide : { InstructionSet::avx2, InstructionSet::avx512 })
        for (int mode = 0; mode < warpModeCount && cpuRuns (wide); ++mode)
            for (int count : { 1, 4, 6, 11, 16 })
                for (const auto& [start, end] : ramps)
                {
                    WavetableOscillator sse2, wider;
                    sse2.useInstructionSet (InstructionSet::sse2);
                    wider.useInstructionSet (wide);
                    // Makes sure the requested kernels are really in use; otherwise the comparison
                    // would say nothing about them.
                    ASSERT_EQ (wider.instructionSet(), wide);
                    const Settings s { .bank = 4, .position = 0.55f, .mode = static_cast<WarpMode> (mode), .amount = 0.7f,
                                       .count = count, .detune = 0.5f, .blend = 0.6f, .width = 0.9f, .pan = 0.1f, .level = 0.8f };
                    for (auto* osc : { &sse2, &wider })
                    {
                        configure (*osc, s);
                        osc->seedPhases (99, 1, 1.0f, 10.0f);
                        osc->movePhaseOffset (0.3, 40, false); // phase modulation moves every lane
                    }
                    // 61 is not a multiple of 4, 8 or 16, so the block does not divide evenly into
                    // vectors.
                    constexpr int n = 61;
                    float modulation[n], l1[n] = {}, r1[n] = {}, m1[n], l2[n] = {}, r2[n] = {}, m2[n];
                    for (int k = 0; k < n; ++k)
                        modulation[k] = 0.8f * std::sin (0.37f * k);
                    const float last1 = sse2.renderBlock (start, end, n, modulation, l1, r1, m1);
                    const float last2 = wider.renderBlock (start, end, n, modulation, l2, r2, m2);
                    // Builds the failure message, which needs every loop variable because one test
                    // covers all the combinations.
                    const auto where = [&] (int k)
                    {
                        return std::string (instructionSetName (wide)) + " mode " + std::to_string (mode) + " count "
                               + std::to_string (count) + " ramp " + std::to_string (start) + " at " + std::to_string (k);
                    };
                    for (int k = 0; k < n; ++k)
                    {
                        ASSERT_NEAR (l1[k], l2[k], 2e-5f) << where (k);
                        ASSERT_NEAR (r1[k], r2[k], 2e-5f) << where (k);
                        ASSERT_NEAR (m1[k], m2[k], 2e-5f) << where (k);
                    }
                    // The return value of a block is its last mono sample.
                    EXPECT_EQ (last1, m1[n - 1]);
                    EXPECT_EQ (last2, m2[n - 1]);
                    // Covers all slots, idle ones included. Phases must match exactly, because a
                    // small difference would grow from block to block, whereas a rounding in a
                    // sample ends with that sample.
                    for (int i = 0; i < WavetableOscillator::maxUnison; ++i)
                        ASSERT_EQ (sse2.getPhase (i), wider.getPhase (i)) << where (i);
                }
}
} // namespace quillotone
