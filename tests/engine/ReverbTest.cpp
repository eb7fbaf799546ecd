/*
 * Drives a stereo reverb unit with impulses, noise and tones and checks the decay, damping,
 * pre-delay, width, mix, reset, gliding and numeric limits of its output. A settings struct and a
 * pair of channel buffers go through one block-wise render helper, which overwrites the buffers in
 * place. For the acoustic measurements the dry part is then subtracted, and the remaining response
 * is measured directly or band-passed first. The unit keeps its tail from one render to the next,
 * so a test that reuses it resets it before each independent measurement, except where the
 * carried-over state is what is being tested.
 */
#include "engine/effects/Reverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace quillotone
{
namespace
{
// The tests fill this by position, so the member order matters: { 0.5f, 2.0f, 0.0f, damping } sets
// size, decay, pre-delay and damping, and leaves width and mix at 1. Reordering the members would
// silently change what the tests measure.
struct ReverbSettings
{
    float size = 0.5f;
    float decay = 2.0f;
    float preDelaySeconds = 0.0f;
    float damping = 0.0f;
    float width = 1.0f;
    float mix = 1.0f;
};

// Both channels start silent and have the same length, which render relies on when it takes the
// length from the left one.
struct Stereo
{
    std::vector<float> left, right;
    explicit Stereo (size_t length) : left (length), right (length) {}
};

// Processes samples from .. to - 1 in place; to = 0 means up to the end. Consecutive calls on
// adjoining ranges continue the same sound, which lets a test change settings midway.
void render (ReverbUnit& unit, Stereo& s, const ReverbSettings& r, size_t from = 0, size_t to = 0, int block = 512)
{
    const size_t end = to == 0 ? s.left.size() : to;
    // The last block is cut to what is left: 1200 samples in blocks of 512 give 512, 512 and 176.
    for (size_t t = from; t < end; t += static_cast<size_t> (block))
        unit.process (s.left.data() + t, s.right.data() + t, static_cast<int> (std::min<size_t> (static_cast<size_t> (block), end - t)),
                      r.size, r.decay, r.preDelaySeconds, r.damping, r.width, r.mix);
}

// At mix 1 the output is half the dry signal plus the wet signal.
Stereo wetImpulseResponse (ReverbUnit& unit, const ReverbSettings& r, size_t length)
{
    // Needs a length of at least 1 and r.mix at 1, since the dry halves taken off below (0.5 of
    // 1.0 and 0.25 of 0.5) are right only there. The unequal channels also give the input a side
    // component.
    Stereo s (length);
    s.left[0] = 1.0f;
    s.right[0] = 0.5f;
    render (unit, s, r);
    s.left[0] -= 0.5f;
    s.right[0] -= 0.25f;
    return s;
}

// Second-order band-pass (constant peak gain) around hz.
std::vector<float> bandPass (const std::vector<float>& x, double hz, double sampleRate)
{
    const double w = 2.0 * std::numbers::pi * hz / sampleRate;
    // The second 2.0 is the filter's Q, so the band around 6000 Hz is about 3000 Hz wide.
    const double alpha = std::sin (w) / (2.0 * 2.0);
    const double a0 = 1.0 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos (w) / a0, a2 = (1.0 - alpha) / a0;
    std::vector<float> y (x.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double out = b0 * x[i] + b2 * x2 - a1 * y1 - a2 * y2;
        // The older sample has to be moved before the newer one overwrites it, for the inputs as
        // for the outputs.
        x2 = x1;
        x1 = x[i];
        y2 = y1;
        y1 = out;
        y[i] = static_cast<float> (out);
    }
    return y;
}

// T60 from the slope of the backward-integrated energy between -10 and -35 dB (past the early
// reflections).
double decayTime (const std::vector<float>& left, const std::vector<float>& right, double sampleRate)
{
    // One extra zero at the end lets the backward sum start at the last sample without a special
    // case.
    std::vector<double> remaining (left.size() + 1, 0.0);
    for (size_t i = left.size(); i-- > 0;)
        remaining[i] = remaining[i + 1] + double (left[i]) * left[i] + double (right[i]) * right[i];
    size_t start = 0, end = 0;
    for (size_t i = 0; i < left.size(); ++i)
    {
        // Level relative to the whole energy, so it starts at 0 dB and never rises. A silent
        // response gives 0 / 0, both comparisons fail on the NaN, and the result is -1.
        const double level = 10.0 * std::log10 (remaining[i] / remaining[0]);
        if (start == 0 && level <= -10.0)
            start = i;
        if (level <= -35.0)
        {
            end = i;
            break;
        }
    }
    // The 25 dB between the two points are scaled to 60 dB: 40000 samples at 48 kHz are 0.833 s,
    // times 2.4 gives 2.0 s. -1 reports that the range was not reached.
    return end > start ? 60.0 / 25.0 * static_cast<double> (end - start) / sampleRate : -1.0;
}

class ReverbTest : public ::testing::Test
{
protected:
    // Each test gets its own fixture object, so the first render in a test starts from a newly
    // prepared unit.
    void SetUp() override { unit.prepare (48000.0); }
    ReverbUnit unit;
};

TEST_F (ReverbTest, ImpulseResponseDecaysInTheDecayTime)
{
    for (float decay : { 1.0f, 2.0f, 5.0f })
        for (float size : { 0.0f, 1.0f })
        {
            unit.reset();
            // The -35 dB point comes after about 0.58 of the decay time, so 0.9 of it plus 0.2 s
            // keeps the cut-off end from bending the measured slope.
            const auto ir = wetImpulseResponse (unit, { size, decay }, static_cast<size_t> (48000.0 * decay * 0.9) + 9600);
            EXPECT_NEAR (decayTime (ir.left, ir.right, 48000.0), decay, 0.12 * decay) << "decay " << decay << " size " << size;
        }

    // Below 0.1 s the decay is raised to 0.1 s.
    unit.reset();
    const auto shortest = wetImpulseResponse (unit, { 0.5f, 0.1f }, 9600);
    unit.reset();
    EXPECT_EQ (wetImpulseResponse (unit, { 0.5f, 0.01f }, 9600).left, shortest.left);
}

// Damping shortens the decay of the highs and leaves the lows. (The measured decay at 6 kHz also
// holds the input diffusers' own ring, so it stays above the network's 0.15 x the decay.)
TEST_F (ReverbTest, DampingShortensTheHighFrequencyDecay)
{
    // Resets first, so the measurements below don't depend on their order. Both channels get the
    // same filter, as their energies are summed.
    auto bandDecay = [this] (float damping, double hz) {
        unit.reset();
        const auto ir = wetImpulseResponse (unit, { 0.5f, 2.0f, 0.0f, damping }, 2 * 48000);
        return decayTime (bandPass (ir.left, hz, 48000.0), bandPass (ir.right, hz, 48000.0), 48000.0);
    };
    const double undamped = bandDecay (0.0f, 6000.0);
    EXPECT_NEAR (undamped, 2.0, 0.2);
    EXPECT_LT (bandDecay (1.0f, 6000.0), 0.35 * undamped);
    EXPECT_NEAR (bandDecay (0.5f, 6000.0), 0.65 * undamped, 0.1 * undamped);
    EXPECT_NEAR (bandDecay (1.0f, 300.0), bandDecay (0.0f, 300.0), 0.1 * undamped);
    EXPECT_LT (bandDecay (1.0f, 10000.0), bandDecay (1.0f, 3000.0));
}

// The pre-delay reaches its full 250 ms at every rate; the first reflection follows it by 7.1 ms
// times the size scale (0.35 at size 0).
TEST_F (ReverbTest, PreDelayReachesItsFullRangeAtEverySampleRate)
{
    for (double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (float preDelay : { 0.0f, 0.1f, 0.25f })
        {
            // A unit of its own for each case, because the sample rate is set by prepare and the
            // fixture's is fixed at 48 kHz.
            ReverbUnit r;
            r.prepare (rate);
            const auto ir = wetImpulseResponse (r, { 0.0f, 1.0f, preDelay }, static_cast<size_t> (0.3 * rate));
            size_t onset = 0;
            // The threshold skips rounding residue. If nothing arrives, onset ends at the buffer
            // length, well past the expected position.
            while (onset < ir.left.size() && std::abs (ir.left[onset]) < 1e-7f)
                ++onset;
            // The two delays are cut to whole samples separately: 0.1 s at 48 kHz gives 4800 + 119
            // = 4919.
            const double expected = static_cast<int> (preDelay * rate) + static_cast<int> (7.1e-3 * 0.35 * rate);
            EXPECT_NEAR (static_cast<double> (onset), expected, 1.0) << "rate " << rate << " pre-delay " << preDelay;
        }
}

TEST_F (ReverbTest, WidthScalesTheStereoDifference)
{
    const auto wide = wetImpulseResponse (unit, { 0.5f, 1.0f, 0.0f, 0.3f, 1.0f }, 24000);
    unit.reset();
    const auto half = wetImpulseResponse (unit, { 0.5f, 1.0f, 0.0f, 0.3f, 0.5f }, 24000);
    unit.reset();
    const auto mono = wetImpulseResponse (unit, { 0.5f, 1.0f, 0.0f, 0.3f, 0.0f }, 24000);

    double sideWide = 0.0, midWide = 0.0, correlation = 0.0;
    // Sample 0 is left out because it held the dry impulse.
    for (size_t i = 1; i < wide.left.size(); ++i)
    {
        EXPECT_FLOAT_EQ (mono.left[i], mono.right[i]);
        // Width scales the side and keeps the mid: left 0.3 and right 0.1 become 0.25 and 0.15 at
        // width 0.5.
        EXPECT_NEAR (half.left[i] - half.right[i], 0.5f * (wide.left[i] - wide.right[i]), 1e-6f);
        EXPECT_NEAR (half.left[i] + half.right[i], wide.left[i] + wide.right[i], 1e-6f);
        sideWide += std::pow (wide.left[i] - wide.right[i], 2.0);
        midWide += std::pow (wide.left[i] + wide.right[i], 2.0);
        correlation += double (wide.left[i]) * wide.right[i];
    }
    EXPECT_GT (sideWide, 0.5 * midWide);  // width 1 keeps a decorrelated tail
    double energyL = 0.0, energyR = 0.0;
    for (size_t i = 1; i < wide.left.size(); ++i)
    {
        energyL += double (wide.left[i]) * wide.left[i];
        energyR += double (wide.right[i]) * wide.right[i];
    }
    // Normalised by both energies, so the value runs from 0 to 1 whatever the level of the tail.
    EXPECT_LT (std::abs (correlation) / std::sqrt (energyL * energyR), 0.5);
}

TEST_F (ReverbTest, MixZeroIsBitExactAndDoesNotAdvanceTheState)
{
    Stereo s (20000);
    std::mt19937 random (5);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    for (size_t i = 0; i < s.left.size(); ++i)
        s.left[i] = s.right[i] = uniform (random);
    const auto input = s;
    render (unit, s, { 0.8f, 6.0f, 0.05f, 0.2f, 1.0f, 0.0f });
    EXPECT_EQ (s.left, input.left);

    // Deliberately no reset before this: had the noise entered the lines or moved the modulation,
    // the response would differ from the fresh unit's.
    const auto afterMixZero = wetImpulseResponse (unit, {}, 6000);
    ReverbUnit fresh;
    fresh.prepare (48000.0);
    const auto reference = wetImpulseResponse (fresh, {}, 6000);
    EXPECT_EQ (afterMixZero.left, reference.left);
}

TEST_F (ReverbTest, FullMixKeepsHalfTheDrySignal)
{
    // 200 samples end before the 10 ms pre-delay (480 samples) does, so only the dry signal can be
    // in the output.
    Stereo s (200);
    s.left[0] = 1.0f;
    s.right[3] = -0.8f;
    render (unit, s, { 0.5f, 2.0f, 0.01f });
    EXPECT_FLOAT_EQ (s.left[0], 0.5f);
    EXPECT_FLOAT_EQ (s.right[3], -0.4f);
}

// Renders after a reset are identical even though the line modulation ran on in between.
TEST_F (ReverbTest, RendersAfterResetAreBitIdentical)
{
    // The generator is seeded anew in each call, so equal lengths give equal input and a
    // difference can only come from the unit's state.
    auto renderNoise = [this] (size_t length) {
        Stereo s (length);
        std::mt19937 random (8);
        std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
        for (size_t i = 0; i < s.left.size(); ++i)
        {
            s.left[i] = uniform (random);
            s.right[i] = uniform (random);
        }
        render (unit, s, { 0.6f, 3.0f, 0.02f, 0.4f, 0.8f, 0.5f });
        return s;
    };
    renderNoise (30000);
    unit.reset();
    const auto first = renderNoise (20000);
    renderNoise (17000);
    unit.reset();
    const auto second = renderNoise (20000);
    EXPECT_EQ (first.left, second.left);
    EXPECT_EQ (first.right, second.right);
}

// Whatever an earlier render wrote (a little, part of the lines, or enough to wrap every buffer), a
// reset leaves the unit as a fresh one: lines, pre-delay and diffusers hold nothing old.
TEST_F (ReverbTest, AResetUnitSoundsLikeAFreshOne)
{
    auto noise = [] (size_t length, unsigned seed) {
        Stereo s (length);
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
        for (size_t i = 0; i < s.left.size(); ++i)
        {
            s.left[i] = uniform (random);
            s.right[i] = uniform (random);
        }
        return s;
    };
    // Long decay, no damping and full pre-delay: leftovers would stay loud, and 30000 samples run
    // well past the 12000 of the pre-delay.
    const ReverbSettings settings { 1.0f, 20.0f, 0.25f, 0.0f, 1.0f, 1.0f };
    ReverbUnit fresh;
    fresh.prepare (48000.0);
    auto expected = noise (30000, 5);
    render (fresh, expected, settings);
    for (size_t before : { 1u, 200u, 5000u, 12000u, 40000u })
    {
        SCOPED_TRACE (before);
        // Another seed than the measured noise, so that old content can't pass for the expected
        // one.
        auto earlier = noise (before, 6);
        render (unit, earlier, { 0.3f, 5.0f, 0.1f, 0.5f, 0.5f, 1.0f }, 0, 0, 100);
        unit.reset();
        auto s = noise (30000, 5);
        render (unit, s, settings);
        EXPECT_EQ (s.left, expected.left);
        EXPECT_EQ (s.right, expected.right);
    }
}

// A size or pre-delay change glides the line lengths and the taps: the wet signal of a steady tone
// moves no faster than it does in the steady state at either setting. (A jump would also ring on in
// the tail as a broadband click.)
TEST_F (ReverbTest, SizeAndPreDelayChangesMidNoteGlide)
{
    // Each step changes one value, first the size and then the pre-delay.
    const ReverbSettings before { 0.2f, 2.0f, 0.01f }, bigger { 0.9f, 2.0f, 0.01f }, later { 0.9f, 2.0f, 0.2f };
    auto tone = [] {
        Stereo s (48000);
        for (size_t i = 0; i < s.left.size(); ++i)
            s.left[i] = s.right[i] = 0.5f * static_cast<float> (std::sin (2.0 * std::numbers::pi * 300.0 * static_cast<double> (i) / 48000.0));
        return s;
    };
    const auto dry = tone().left;
    // Takes half the dry tone off before comparing neighbours; from must be at least 1, as sample
    // from - 1 is read.
    auto largestStep = [&] (const Stereo& s, size_t from, size_t to) {
        float step = 0.0f;
        for (size_t i = from; i < to; ++i)
            step = std::max (step, std::abs ((s.left[i] - 0.5f * dry[i]) - (s.left[i - 1] - 0.5f * dry[i - 1])));
        return step;
    };

    auto steady = tone();
    render (unit, steady, later);
    const float steadyStep = std::max (largestStep (steady, 24000, 48000), 0.0f);

    unit.reset();
    auto changing = tone();
    // The switches fall on multiples of 512 (47 and 71 blocks), so every block before them is a
    // full one.
    render (unit, changing, before, 0, 24064);
    render (unit, changing, bigger, 24064, 36352);
    render (unit, changing, later, 36352, 48000);
    // Starts after 0.25 s, which leaves out the onset of the reverb.
    const float beforeStep = largestStep (changing, 12000, 24064);
    EXPECT_LT (largestStep (changing, 24064, 48000), 1.5f * std::max (steadyStep, beforeStep));
}

TEST_F (ReverbTest, ExtremeSettingsStayFiniteAndBounded)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float size : { 0.0f, 1.0f, -3.0f, nan })
        for (float decay : { 0.0f, 20.0f, 1.0e9f, nan })
            for (float preDelay : { -1.0f, 0.25f, 10.0f, nan })
                for (float damping : { 0.0f, 1.0f, nan })
                {
                    unit.reset();
                    Stereo s (12000);
                    std::mt19937 random (4);
                    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
                    for (size_t i = 0; i < s.left.size(); ++i)
                    {
                        s.left[i] = uniform (random);
                        s.right[i] = uniform (random);
                    }
                    // Width is NaN and mix is above 1 in every combination, on top of the values
                    // being looped over.
                    render (unit, s, { size, decay, preDelay, damping, nan, 2.0f }, 0, 0, 1500);
                    // ASSERT ends the test at the first bad sample, so a broken setting doesn't
                    // report thousands of failures.
                    for (size_t i = 0; i < s.left.size(); ++i)
                        ASSERT_TRUE (std::isfinite (s.left[i]) && std::isfinite (s.right[i]) && std::abs (s.left[i]) < 30.0f)
                            << "size " << size << " decay " << decay << " pre-delay " << preDelay << " damping " << damping;
                }
}
} // namespace
} // namespace quillotone
