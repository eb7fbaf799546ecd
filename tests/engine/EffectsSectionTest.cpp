/*
 * Tests the whole effects chain through EffectsSection: switching units off and on, the order of
 * distortion and delay, reset, and long-term stability. Noise, an impulse or a sine is processed
 * in place in blocks of up to 512 samples, with the settings passed on every call. The section
 * keeps its state between calls, so one test can render a signal in stretches with different
 * settings and follow an echo across them.
 */
#include "engine/effects/EffectsSection.h"

#include <gtest/gtest.h>

#include <cmath>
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
    // Both channels start as silence, which the impulse test relies on.
    explicit Stereo (size_t length) : left (length), right (length) {}
};

Stereo noise (size_t length, float amplitude, unsigned seed)
{
    Stereo s (length);
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
    for (size_t i = 0; i < length; ++i)
    {
        s.left[i] = uniform (random);
        s.right[i] = uniform (random);
    }
    return s;
}

// Processes only samples from up to to, and a to of 0 means the end of the signal. Successive
// calls on adjoining ranges continue the same performance.
void render (EffectsSection& chain, Stereo& s, const EffectsSettings& settings, size_t from = 0, size_t to = 0)
{
    const size_t end = to == 0 ? s.left.size() : to;
    for (size_t t = from; t < end; t += blockLength)
        chain.process (s.left.data() + t, s.right.data() + t, static_cast<int> (std::min<size_t> (blockLength, end - t)), settings);
}

// Every unit on, at the settings that hold the most energy.
EffectsSettings everythingAtTheLimits()
{
    EffectsSettings s;
    s.distortion = { true, 3, 1.0f, 1.0f, 1.0f, 2 };
    s.chorus = { true, 10.0f, 1.0f, 0.95f, 1.0f };
    s.delay = { true, 0.011f, 0.95f, true, 1.0f, 1.0f };
    s.reverb = { true, 1.0f, 20.0f, 0.25f, 0.0f, 1.0f, 1.0f };
    return s;
}

class EffectsSectionTest : public ::testing::Test
{
protected:
    void SetUp() override { chain.prepare (sampleRate, blockLength); }
    EffectsSection chain;
};

TEST_F (EffectsSectionTest, UnitsSwitchedOffPassTheSignalUnchanged)
{
    auto settings = everythingAtTheLimits();
    // The other settings stay at their extremes, so a unit that still touched the signal would
    // break the exact comparison.
    settings.distortion.on = settings.chorus.on = settings.delay.on = settings.reverb.on = false;
    const auto input = noise (20000, 0.9f, 1);
    auto s = input;
    render (chain, s, settings);
    EXPECT_EQ (s.left, input.left);
    EXPECT_EQ (s.right, input.right);
}

// A unit switched off keeps its state: the delay's stored echo comes back once it is on again.
TEST_F (EffectsSectionTest, SwitchedOffUnitResumesFromItsState)
{
    EffectsSettings on;
    on.delay = { true, 0.1f, 0.0f, false, 1.0f, 1.0f };
    auto off = on;
    off.delay.on = false;

    Stereo s (30720);
    s.left[0] = 1.0f;
    // The delay runs for 2560 samples, then pauses for 12800. Both limits are multiples of 512, so
    // the switches fall on block boundaries.
    render (chain, s, on, 0, 2560);
    render (chain, s, off, 2560, 15360);
    // Had the delay kept running while off, its echo would be due at sample 4800, inside this
    // stretch.
    for (size_t i = 1; i < 15360; ++i)
        ASSERT_EQ (s.left[i], 0.0f) << i;
    render (chain, s, on, 15360, 30720);
    double echo = 0.0;
    // The echo still needs 4800 - 2560 = 2240 samples of running time, so it is due at 17600.
    // Summing 20 samples around that point finds the whole impulse even if interpolation spreads
    // it over neighbours.
    for (size_t i = 15360 + 2230; i < 15360 + 2250; ++i)
        echo += s.left[i];
    EXPECT_NEAR (echo, 1.0, 0.01);  // the impulse, 4800 samples of running delay later
}

TEST_F (EffectsSectionTest, ChainRunsDistortionBeforeTheDelay)
{
    EffectsSettings settings;
    settings.distortion = { true, 1, 1.0f, 0.0f, 1.0f, 0 };
    // One millisecond is 48 samples, exactly one cycle at 1 kHz.
    settings.delay = { true, 0.001f, 0.0f, false, 1.0f, 1.0f };  // one period: the echo adds in phase
    Stereo s (4800);
    for (size_t i = 0; i < s.left.size(); ++i)
        s.left[i] = s.right[i] = 0.5f * static_cast<float> (std::sin (2.0 * std::numbers::pi * 1000.0 * static_cast<double> (i) / sampleRate));
    render (chain, s, settings);
    const float clipped = std::pow (10.0f, -0.4f * 36.0f / 20.0f);
    float peak = 0.0f;
    for (size_t i = 2400; i < s.left.size(); ++i)
        peak = std::max (peak, std::abs (s.left[i]));
    // Clipping first gives about 0.19 and the echo doubles it to 0.38. In the reverse order the
    // clipper would hold the sum near 0.19.
    EXPECT_NEAR (peak, 2.0f * clipped, 0.1f * clipped);  // the clipped signal plus its echo
}

TEST_F (EffectsSectionTest, RendersAfterResetAreBitIdentical)
{
    // With all four units on, state that survives the reset in any of them can show up in the
    // comparison.
    auto settings = everythingAtTheLimits();
    settings.reverb.decay = 3.0f;
    auto warmUp = noise (30000, 0.5f, 1);
    render (chain, warmUp, settings);
    chain.reset();
    auto first = noise (30000, 0.5f, 2);
    render (chain, first, settings);
    chain.reset();
    auto second = noise (30000, 0.5f, 2);
    render (chain, second, settings);
    EXPECT_EQ (first.left, second.left);
    EXPECT_EQ (first.right, second.right);
}

// Thirty seconds of loud noise through every unit at its longest feedback and decay: the output
// stays finite, bounded, and settles at a level instead of growing.
TEST_F (EffectsSectionTest, LongFeedbackAndDecayStayFiniteAndBounded)
{
    const auto settings = everythingAtTheLimits();
    const size_t second = static_cast<size_t> (sampleRate);
    auto s = noise (30 * second, 1.0f, 3);
    render (chain, s, settings);
    float peak = 0.0f;
    for (size_t i = 0; i < s.left.size(); ++i)
    {
        // Finiteness is checked before the maximum is taken, because std::max can silently drop a
        // NaN.
        ASSERT_TRUE (std::isfinite (s.left[i]) && std::isfinite (s.right[i])) << "sample " << i;
        peak = std::max ({ peak, std::abs (s.left[i]), std::abs (s.right[i]) });
    }
    EXPECT_LT (peak, 40.0f);
    auto rms = [&] (size_t from, size_t to) {
        double sum = 0.0;
        for (size_t i = from; i < to; ++i)
            sum += double (s.left[i]) * s.left[i] + double (s.right[i]) * s.right[i];
        // The divisor counts both channels, since the sum holds two squares per sample position.
        return std::sqrt (sum / double (2 * (to - from)));
    };
    // Compares two five-second windows that start 15 seconds apart. The factor 1.25, about 1.9 dB,
    // leaves room for random variation, while a level that keeps building up would exceed it.
    EXPECT_LT (rms (25 * second, 30 * second), 1.25 * rms (10 * second, 15 * second));
}
} // namespace
} // namespace quillotone
