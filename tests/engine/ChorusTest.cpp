/*
 * Renders noise and impulses through ChorusUnit and checks its delay sweep, feedback, mix, reset
 * and limits. Signals are processed in place and in blocks by render, so a test that needs the
 * input afterwards keeps a copy. The unit carries its delay line and sweep position from one
 * render to the next, which is why tests call reset where a render must start from silence. Delays
 * are measured from where an impulse comes out, with centroid giving positions finer than one
 * sample.
 */
#include "engine/effects/Chorus.h"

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
constexpr double sampleRate = 48000.0;

// The tests fill this by position, so the order rate, depth, feedback, mix matters. The default
// mix of 1 gives the delayed signal alone.
struct ChorusSettings
{
    float rate = 0.5f;
    float depth = 0.5f;
    float feedback = 0.0f;
    float mix = 1.0f;
};

struct Stereo
{
    std::vector<float> left, right;
    explicit Stereo (int length) : left (static_cast<size_t> (length)), right (static_cast<size_t> (length)) {}
};

// The same seed and length give the same samples, which lets two renders be compared bit for bit.
Stereo noise (float amplitude, int length, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
    Stereo s (length);
    for (size_t i = 0; i < s.left.size(); ++i)
    {
        s.left[i] = uniform (random);
        s.right[i] = uniform (random);
    }
    return s;
}

void render (ChorusUnit& unit, Stereo& s, const ChorusSettings& c, int block = 256)
{
    const int length = static_cast<int> (s.left.size());
    // The last block is cut to what is left: 1000 samples run as 256, 256, 256 and 232.
    for (int t = 0; t < length; t += block)
        unit.process (s.left.data() + t, s.right.data() + t, std::min (block, length - t), c.rate, c.depth,
                      c.feedback, c.mix);
}

// Centre of mass of |x| over [from, to) in samples.
double centroid (const std::vector<float>& x, size_t from, size_t to)
{
    // A delay between two samples spreads an impulse over its neighbours. Weights of 0.25 at 100
    // and 0.75 at 101 give 100.75.
    double weighted = 0.0, total = 0.0;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
    {
        weighted += static_cast<double> (i) * std::abs (x[i]);
        total += std::abs (x[i]);
    }
    // Silence gives -1, a position no impulse can have, so a missing echo fails the delay check.
    return total > 0.0 ? weighted / total : -1.0;
}

class ChorusTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so each one begins with a newly prepared
    // unit.
    void SetUp() override { unit.prepare (sampleRate); }
    ChorusUnit unit;
};

struct SweepCase
{
    float rate;
    float depth;
};

class ChorusSweepTest : public ChorusTest, public ::testing::WithParamInterface<SweepCase>
{
};

// Impulses every 20 ms come out delayed by 7 + 8 depth (0.5 + 0.5 sin (2 pi rate t)) ms on the
// left, with the right channel's sweep a quarter cycle ahead.
TEST_P (ChorusSweepTest, DelaySweepsWithRateAndDepth)
{
    const auto [rate, depth] = GetParam();
    // 960 samples are 20 ms, more than the longest delay of 15 ms, so each impulse arrives before
    // the next is sent and has a window to itself.
    const int spacing = 960;
    const int length = static_cast<int> (sampleRate);
    Stereo s (length);
    for (int t = 0; t + spacing < length; t += spacing)
        s.left[static_cast<size_t> (t)] = s.right[static_cast<size_t> (t)] = 1.0f;
    render (unit, s, { rate, depth, 0.0f, 1.0f });

    double smallest = 1e9, largest = 0.0;
    for (int t = 0; t + spacing < length; t += spacing)
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto& out = channel == 0 ? s.left : s.right;
            const double arrival = centroid (out, static_cast<size_t> (t), static_cast<size_t> (t + spacing));
            const double measuredMs = (arrival - t) * 1000.0 / sampleRate;
            // The sweep is taken at the moment the impulse is read out, not when it was sent. At
            // depth 1 the sine's extremes of -1 and 1 give 7 and 15 ms.
            const double cycles = rate * arrival / sampleRate + 0.25 * channel;
            const double expectedMs = 7.0 + 8.0 * depth * (0.5 + 0.5 * std::sin (2.0 * std::numbers::pi * cycles));
            ASSERT_NEAR (measuredMs, expectedMs, 0.03) << "impulse at " << t << " channel " << channel;
            smallest = std::min (smallest, measuredMs);
            largest = std::max (largest, measuredMs);
        }
    // At a rate of 0.3 one second holds less than a third of a cycle, so the extremes need not be
    // reached.
    if (rate >= 1.0f)  // the sweep covers whole cycles within the second
    {
        EXPECT_NEAR (smallest, 7.0, 0.05);
        EXPECT_NEAR (largest, 7.0 + 8.0 * depth, 0.05);
    }
}

INSTANTIATE_TEST_SUITE_P (Settings, ChorusSweepTest,
                          ::testing::Values (SweepCase { 2.0f, 0.0f }, SweepCase { 2.0f, 0.5f },
                                             SweepCase { 2.0f, 1.0f }, SweepCase { 7.0f, 1.0f },
                                             SweepCase { 0.3f, 1.0f }));

TEST_F (ChorusTest, FeedbackRepeatsTheDelayedSignal)
{
    // Depth 0: a fixed 7 ms (336 samples) delay; a small impulse keeps the saturator linear.
    Stereo s (2000);
    s.left[0] = 0.1f;
    // The repeats fall at multiples of 336 samples and halve each time: about 0.1, 0.05 and 0.025.
    render (unit, s, { 1.0f, 0.0f, 0.5f, 1.0f });
    EXPECT_NEAR (s.left[336], 0.1f, 1e-6f);
    EXPECT_NEAR (s.left[672] / s.left[336], 0.5f, 0.01f);
    EXPECT_NEAR (s.left[1008] / s.left[672], 0.5f, 0.01f);
    // The channels have separate loops, so an impulse on the left must not appear on the right.
    EXPECT_EQ (s.right[336], 0.0f);
}

TEST_F (ChorusTest, MixZeroIsBitExactAndHalfMixBlends)
{
    auto input = noise (0.8f, 3000, 4);
    auto s = input;
    render (unit, s, { 3.0f, 1.0f, 0.9f, 0.0f });
    EXPECT_EQ (s.left, input.left);
    EXPECT_EQ (s.right, input.right);

    Stereo impulse (1000);
    impulse.left[10] = 1.0f;
    // There is no reset after the noise, so the exact values also require that none of it is heard
    // here. The dry half stays at sample 10 and the delayed half lands 336 samples later, at 346.
    render (unit, impulse, { 1.0f, 0.0f, 0.0f, 0.5f });
    EXPECT_FLOAT_EQ (impulse.left[10], 0.5f);
    EXPECT_FLOAT_EQ (impulse.left[346], 0.5f);
}

TEST_F (ChorusTest, RendersAfterResetAreBitIdentical)
{
    const ChorusSettings settings { 3.7f, 0.8f, 0.6f, 0.7f };
    // Uses another seed than the measured renders, so the two resets have different leftovers to
    // clear.
    auto warmUp = noise (0.5f, 5000, 1);
    render (unit, warmUp, settings);
    unit.reset();
    auto first = noise (0.5f, 5000, 2);
    render (unit, first, settings);
    unit.reset();
    auto second = noise (0.5f, 5000, 2);
    render (unit, second, settings);
    EXPECT_EQ (first.left, second.left);
    EXPECT_EQ (first.right, second.right);
}

// Whatever an earlier render wrote (a little, most of the line, or enough to wrap it), a reset
// leaves the unit as a fresh one.
TEST_F (ChorusTest, AResetUnitSoundsLikeAFreshOne)
{
    // Full depth, strong feedback and no dry signal make old content in the line or a wrong sweep
    // position show in the output.
    const ChorusSettings settings { 0.3f, 1.0f, 0.9f, 1.0f };
    ChorusUnit fresh;
    fresh.prepare (sampleRate);
    auto expected = noise (0.5f, 6000, 2);
    render (fresh, expected, settings);
    for (int before : { 1, 700, 2047, 4096, 9001 })
    {
        SCOPED_TRACE (before);
        auto earlier = noise (0.5f, before, 1);
        // Other settings than the measured render, so the sweep is left at a different point too.
        render (unit, earlier, { 7.0f, 0.3f, 0.95f, 0.5f });
        unit.reset();
        auto s = noise (0.5f, 6000, 2);
        render (unit, s, settings);
        EXPECT_EQ (s.left, expected.left);
        EXPECT_EQ (s.right, expected.right);
    }
}

// The saturated feedback keeps every delayed sample within the input's peak plus the feedback.
TEST_F (ChorusTest, ExtremeSettingsStayFiniteAndBounded)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float rate : { 0.0f, 10.0f, 1.0e6f, nan })
        for (float depth : { 0.0f, 1.0f, 7.0f, nan })
            for (float feedback : { 0.95f, 4.0f, nan })
                for (float mix : { 1.0f, 3.0f })
                {
                    // Clears the previous combination, so a failure belongs to the settings it
                    // reports.
                    unit.reset();
                    auto s = noise (1.0f, 9600, 5);
                    render (unit, s, { rate, depth, feedback, mix }, 500);
                    // The limit is an input peak of 1 plus 0.95 of feedback. It is the same for a
                    // requested feedback of 4 or NaN, and for a mix of 3.
                    for (float y : s.left)
                        ASSERT_TRUE (std::isfinite (y) && std::abs (y) <= 1.95f + 1e-4f)
                            << "rate " << rate << " depth " << depth << " feedback " << feedback << " mix " << mix;
                }
}
} // namespace
} // namespace quillotone
