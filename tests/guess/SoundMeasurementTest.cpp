/*
 * Measures synthetic signals whose loudness and features can be worked out by hand, and compares
 * them with what measureSound reports. A signal is a function of the sample index, which sound()
 * writes to both channels of a buffer as long as the test note. The tests cover silence, level,
 * envelope, spectrum and broken samples, and several place energy just before or after a time
 * boundary to show which part of the note a feature looks at.
 */
#include "guess/SoundMeasurement.h"

#include "guess/DescriptorAnalyser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>

using namespace quillotone::guess;

namespace
{
constexpr int length = testNote::length;
constexpr double rate = testNote::sampleRate;

// The signal is called twice for each index, once per channel, so it must depend on the index
// alone. That is why the noise is drawn into a vector beforehand: a generator called from here
// would give the channels different samples.
juce::AudioBuffer<float> sound (const std::function<float (int)>& signal)
{
    juce::AudioBuffer<float> buffer (2, length);
    for (int i = 0; i < length; ++i)
    {
        buffer.setSample (0, i, signal (i));
        buffer.setSample (1, i, signal (i));
    }
    return buffer;
}

double sine (double hz, int i)
{
    return std::sin (2.0 * std::numbers::pi * hz * i / rate);
}

// A 1 kHz tone shaped by an envelope of time in seconds.
std::function<float (int)> shaped (std::function<double (double)> envelope)
{
    // The envelope is captured by value, because the returned function outlives the parameter. At
    // 1 kHz a 2 ms block holds two whole periods, so block levels follow the envelope without
    // ripple.
    return [envelope] (int i) { return static_cast<float> (0.5 * envelope (i / rate) * sine (1000.0, i)); };
}

std::vector<float> whiteNoise (unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> unit (-0.5f, 0.5f);
    std::vector<float> samples (static_cast<std::size_t> (length));
    for (auto& s : samples)
        s = unit (random);
    return samples;
}
} // namespace

TEST (SoundMeasurement, SilenceMeasuresNothing)
{
    juce::AudioBuffer<float> silence (2, length);
    silence.clear();
    // Three kinds of silence: all zeros, a constant level under the 1e-5 limit, and a buffer with
    // no channels or samples at all.
    for (const auto& buffer : { silence, sound ([] (int) { return 5e-6f; }), juce::AudioBuffer<float>() })
    {
        const auto m = measureSound (buffer);
        EXPECT_LT (m.loudness, 1e-5f);
        for (const float f : m.features)
            EXPECT_EQ (f, 0.0f);
        EXPECT_TRUE (m.descriptor.empty());
    }
}

TEST (SoundMeasurement, LoudnessIsTheLevelOfTheHeldNote)
{
    // Loudness is an RMS value, so a sine with a peak of 0.4 gives 0.4 / sqrt(2), about 0.283.
    EXPECT_NEAR (measureSound (sound ([] (int i) { return static_cast<float> (0.4 * sine (440.0, i)); })).loudness, 0.4 / std::sqrt (2.0), 1e-4);

    // Only the held part counts: a sound that starts at the note-off has no loudness but has features.
    const auto late = measureSound (sound ([] (int i) { return i >= testNote::noteOffSample ? static_cast<float> (0.4 * sine (440.0, i)) : 0.0f; }));
    EXPECT_EQ (late.loudness, 0.0f);
    EXPECT_GT (late.features[feature::duration], 0.9f);
}

TEST (SoundMeasurement, AttackAndDurationFollowTheEnvelope)
{
    struct Case
    {
        const char* name;
        std::function<double (double)> envelope;
        float attack, duration;
    };
    // The attack feature falls with the logarithm of the block that reaches 90 %, from 1 at the
    // start to 0 at block 250. For the gate, block 25 gives 1 - ln(25) / ln(250), about 0.417.
    // Duration is the start of the last audible block divided by 0.8 s: block 399 gives 0.9975 and
    // block 149 gives 0.3725.
    const double lnRange = std::log (250.0);
    const Case cases[] = {
        // Full level from the start to the end of the render: 90 % in block 0, audible in block 399.
        { "held throughout", [] (double) { return 1.0; }, 1.0f, 399 * 0.002f / 0.8f },
        // A ramp that passes 90 % just after 0.5 s (in block 250).
        { "slow ramp", [] (double t) { return std::min (1.0, t / 0.5 * 0.9); }, 0.0f, 399 * 0.002f / 0.8f },
        // 90 % just after 50 ms (block 25), gone after 0.3 s (the last block above 1 % is 149).
        { "gate", [] (double t) { return t < 0.3 ? std::min (1.0, t / 0.05 * 0.9) : 0.0; }, static_cast<float> (1.0 - std::log (25.0) / lnRange), 149 * 0.002f / 0.8f },
    };
    for (const auto& c : cases)
    {
        const auto m = measureSound (sound (shaped (c.envelope)));
        EXPECT_NEAR (m.features[feature::attack], c.attack, 1e-5f) << c.name;
        EXPECT_NEAR (m.features[feature::duration], c.duration, 1e-5f) << c.name;
    }
}

TEST (SoundMeasurement, BrightnessPlacesTheCentroidBetween100HzAnd8kHz)
{
    struct Case
    {
        double hz;
        float brightness;
    };
    // Brightness is the centroid's place on a logarithmic scale: 1 kHz gives log2(10) / log2(80),
    // about 0.525. The 60 Hz and 10 kHz cases lie outside the range and check that the result is
    // held at 0 and 1.
    const double span = std::log2 (8000.0) - std::log2 (100.0);
    const Case cases[] = {
        { 60.0, 0.0f },
        { 1000.0, static_cast<float> ((std::log2 (1000.0) - std::log2 (100.0)) / span) },
        { 3000.0, static_cast<float> ((std::log2 (3000.0) - std::log2 (100.0)) / span) },
        { 10000.0, 1.0f },
    };
    for (const auto& c : cases)
    {
        const auto m = measureSound (sound ([hz = c.hz] (int i) { return static_cast<float> (0.5 * sine (hz, i)); }));
        EXPECT_NEAR (m.features[feature::brightness], c.brightness, 0.01f) << c.hz << " Hz";
    }
}

TEST (SoundMeasurement, ToneIsPeriodicAndNoiseIsNoisy)
{
    // 240 Hz: a period of exactly 100 samples.
    const auto tone = measureSound (sound ([] (int i) { return static_cast<float> (0.5 * sine (240.0, i)); }));
    // The whole-number period lets the signal repeat exactly from sample to sample, which is why
    // the bound can be this close to 1.
    EXPECT_GT (tone.features[feature::periodicity], 0.99f);
    EXPECT_LT (tone.features[feature::noisiness], 0.2f);

    const auto samples = whiteNoise (3);
    const auto noise = measureSound (sound ([&samples] (int i) { return samples[static_cast<std::size_t> (i)]; }));
    EXPECT_LT (noise.features[feature::periodicity], 0.15f);
    EXPECT_GT (noise.features[feature::noisiness], 0.95f);
}

TEST (SoundMeasurement, SpectralFeaturesStartThirtyMillisecondsIn)
{
    // A loud low hum before sample 720 and a quiet 4 kHz tone after it: the tone decides.
    const auto m = measureSound (sound ([] (int i) { return static_cast<float> (i < 720 ? 0.9 * sine (60.0, i) : 0.05 * sine (4000.0, i)); }));
    // About 0.842 for the tone alone. The hum has 18 times its amplitude, so including even a
    // little of it would pull the brightness down clearly.
    const double expected = (std::log2 (4000.0) - std::log2 (100.0)) / (std::log2 (8000.0) - std::log2 (100.0));
    EXPECT_NEAR (m.features[feature::brightness], expected, 0.01);
    EXPECT_GT (m.features[feature::periodicity], 0.9f);
}

TEST (SoundMeasurement, SilentSegmentHasNoBrightnessOrNoisiness)
{
    // A short burst that is over before the measured segment begins.
    const auto samples = whiteNoise (9);
    // The burst ends after 20 ms, while the spectral features start at 30 ms. They therefore see
    // only zeros and must give exactly 0, not the result of a division by zero energy; attack and
    // loudness still see the burst.
    const auto m = measureSound (sound ([&samples] (int i) { return i < 480 ? samples[static_cast<std::size_t> (i)] : 0.0f; }));
    EXPECT_EQ (m.features[feature::brightness], 0.0f);
    EXPECT_EQ (m.features[feature::noisiness], 0.0f);
    EXPECT_EQ (m.features[feature::periodicity], 0.0f);
    EXPECT_EQ (m.features[feature::attack], 1.0f);
    EXPECT_GT (m.loudness, 0.0f);
}

TEST (SoundMeasurement, BrokenSamplesMeasureAsSilence)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One NaN is enough to spoil any sum it enters, so the whole sound has to count as silent. The
    // features need only be finite here.
    const auto m = measureSound (sound ([nan] (int i) { return i == 3000 ? nan : static_cast<float> (0.5 * sine (440.0, i)); }));
    EXPECT_EQ (m.loudness, 0.0f);
    for (const float f : m.features)
        EXPECT_TRUE (std::isfinite (f));
}
