/*
 * Feeds synthetic signals of the test note's length to the analyser and checks the parts of the
 * descriptor: timbre, onset, envelope, wobble, stereo image and flatness. Each signal is a
 * function from sample index to value, which stereo() or mono() renders into a buffer for
 * describe(). The expected values follow from the signal's formula, so a change to the analyser's
 * bands, frames, windows or scaling shows up here as a wrong number.
 */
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

juce::AudioBuffer<float> stereo (const std::function<float (int)>& leftOf, const std::function<float (int)>& rightOf)
{
    juce::AudioBuffer<float> buffer (2, length);
    for (int i = 0; i < length; ++i)
    {
        buffer.setSample (0, i, leftOf (i));
        buffer.setSample (1, i, rightOf (i));
    }
    return buffer;
}

juce::AudioBuffer<float> mono (const std::function<float (int)>& signal)
{
    // The signal is called twice per index, once for each side, so it must return the same value
    // both times or the channels would differ.
    return stereo (signal, signal);
}

std::function<float (int)> tone (double hz, double amplitude, int from = 0, int to = length)
{
    // The phase counts from sample 0 even when the tone starts later. The 220 Hz tone from sample
    // 3000 has run 27.5 cycles by then at 24 kHz, so it enters at a zero crossing without a click.
    return [=] (int i) {
        return i >= from && i < to ? static_cast<float> (amplitude * std::sin (2.0 * std::numbers::pi * hz * i / rate)) : 0.0f;
    };
}

std::function<float (int)> noise (unsigned seed, double amplitude)
{
    auto random = std::make_shared<std::mt19937> (seed);
    // All samples are drawn in advance and shared by the copies of the returned function. Drawing
    // on each call would give the two sides of mono() different noise.
    auto samples = std::make_shared<std::vector<float>> (length);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    for (auto& s : *samples)
        s = static_cast<float> (amplitude) * unit (*random);
    return [samples] (int i) { return (*samples)[static_cast<std::size_t> (i)]; };
}

class DescriptorAnalyserTest : public ::testing::Test
{
protected:
    DescriptorAnalyser analyser;
};
} // namespace

TEST_F (DescriptorAnalyserTest, MelBandsSpanTheBinsOfTheirEdges)
{
    const auto& bands = analyser.bands();
    ASSERT_EQ (bands.size(), 24u);

    // Band 0: edges 60, 147.83 and 245.81 Hz; bin 2 (46.9 Hz) lies below the lower edge.
    EXPECT_EQ (bands[0].firstBin, 2);
    EXPECT_EQ (bands[0].weights.size(), 10u);
    EXPECT_EQ (bands[0].weights.front(), 0.0f);
    // Weight 4 belongs to bin 6 at 140.6 Hz, on the rising side just below the centre: 80.6 /
    // 87.8, about 0.92.
    const float centreSide = static_cast<float> ((6 * 23.4375 - 60.0) / (147.8317 - 60.0));
    EXPECT_NEAR (bands[0].weights[4], centreSide, 1e-4);

    // Band 23: edges 8701.48, 9787.96 and 11000 Hz.
    EXPECT_EQ (bands[23].firstBin, 371);
    // The lower edge lies at bin 371.3 and the upper at 469.3, so bins 371 to 470 are held, 100 in
    // all.
    EXPECT_EQ (bands[23].weights.size(), 100u);

    for (const auto& band : bands)
        for (const float w : band.weights)
        {
            EXPECT_GE (w, 0.0f);
            EXPECT_LE (w, 1.0f);
        }
}

TEST_F (DescriptorAnalyserTest, FramesWindowsAndTimesFollowTheTestNote)
{
    EXPECT_EQ (DescriptorAnalyser::frameCount, 36);
    EXPECT_TRUE (DescriptorAnalyser::isSustainFrame (22));
    EXPECT_FALSE (DescriptorAnalyser::isSustainFrame (23));
    // A window is 120 samples long and centred on its time. For 0.01 s the centre is sample 240,
    // so the window starts at 180; for 0.78 s it is 18720 and 18660.
    const std::array<int, 10> starts { 180, 660, 1380, 2820, 5220, 8340, 11700, 13140, 15540, 18660 };
    EXPECT_EQ (DescriptorAnalyser::envelopeWindowStarts(), starts);
}

TEST_F (DescriptorAnalyserTest, SilenceHasTheSilentValues)
{
    juce::AudioBuffer<float> silence (2, length);
    silence.clear();
    const auto d = analyser.describe (silence);
    ASSERT_EQ (d.size(), descriptorSize);
    for (std::size_t i = 0; i < 32; ++i)
        EXPECT_EQ (d[i], 0.0f) << i; // timbre and onset
    for (std::size_t i = 32; i < 42; ++i)
        EXPECT_EQ (d[i], -1.0f) << i; // envelope
    for (std::size_t i = 42; i < 46; ++i)
        EXPECT_EQ (d[i], 0.0f) << i; // wobble
    // Silence counts as fully wide, unlike a sound with equal channels, which has width 0.
    EXPECT_EQ (d[descriptorIndex::stereoWidth], 1.0f);
    EXPECT_EQ (d[descriptorIndex::decorrelation], 0.0f);
    EXPECT_EQ (d[descriptorIndex::flatnessLow], 0.0f);
    EXPECT_EQ (d[descriptorIndex::flatnessHigh], 0.0f);

    // An empty buffer describes as silence too.
    EXPECT_EQ (analyser.describe (juce::AudioBuffer<float>()), d);
}

TEST_F (DescriptorAnalyserTest, ARenderBelowMinus60DbfsDescribesAsSilence)
{
    juce::AudioBuffer<float> silence (2, length);
    silence.clear();
    const auto silent = analyser.describe (silence);

    // Just below and just above 0.001 (-60 dBFS) of sample peak, in either channel.
    auto decaying = [] (double amplitude) {
        // The fall is slow against the 220 Hz period, so the first crest nearly reaches the
        // amplitude: 0.00112 still peaks at about 0.001116, above the limit.
        return [=] (int i) { return static_cast<float> (amplitude * std::exp (-3.0 * i / rate) * std::sin (2.0 * std::numbers::pi * 220.0 * i / rate)); };
    };
    auto click = [] (float height) { return [=] (int i) { return i == 5000 ? height : 0.0f; }; };
    const auto quiet = [] (int) { return 0.0f; };
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> sound;
        bool describesAsSilence;
    };
    Case cases[] = {
        { "tone at -61 dBFS", mono (decaying (0.00089)), true },
        { "tone at -59 dBFS", mono (decaying (0.00112)), false },
        { "tone at -61 dBFS on the right only", stereo (quiet, decaying (0.00089)), true },
        { "tone at -59 dBFS on the right only", stereo (quiet, decaying (0.00112)), false },
        { "click just below", mono (click (0.00099f)), true },
        { "click just above", mono (click (0.00101f)), false },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto d = analyser.describe (c.sound);
        if (c.describesAsSilence)
        {
            // The whole descriptor must match, so below the limit no trace of the sound's timbre
            // or stereo image may remain.
            EXPECT_EQ (d, silent);
            continue;
        }
        EXPECT_NE (d, silent);
        EXPECT_GT (d[descriptorIndex::envelope], -1.0f); // the start is heard
    }
}

TEST_F (DescriptorAnalyserTest, StereoImageOfIdenticalOppositeAndIndependentChannels)
{
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> sound;
        float width, decorrelation, tolerance;
    };
    // Different seeds give unrelated channels. Over a finite length their correlation is only
    // close to zero, hence the wider tolerance in that case.
    const auto a = noise (1, 0.3);
    const auto b = noise (2, 0.3);
    Case cases[] = {
        { "identical", mono (tone (440.0, 0.5)), 0.0f, 0.0f, 1e-6f },
        { "opposite", stereo (tone (440.0, 0.5), tone (440.0, -0.5)), 1.0f, 1.0f, 1e-6f },
        { "independent", stereo (a, b), 1.0f, 0.5f, 0.03f },
        { "left only", stereo (tone (440.0, 0.5), [] (int) { return 0.0f; }), 1.0f, 0.0f, 1e-6f },
    };
    for (auto& c : cases)
    {
        const auto d = analyser.describe (c.sound);
        EXPECT_NEAR (d[descriptorIndex::stereoWidth], c.width, c.tolerance) << c.name;
        EXPECT_NEAR (d[descriptorIndex::decorrelation], c.decorrelation, c.tolerance) << c.name;
    }

    // A one-channel buffer counts as both sides.
    juce::AudioBuffer<float> single (1, length);
    for (int i = 0; i < length; ++i)
        single.setSample (0, i, tone (440.0, 0.5) (i));
    EXPECT_EQ (analyser.describe (single), analyser.describe (mono (tone (440.0, 0.5))));
}

TEST_F (DescriptorAnalyserTest, WhiteNoiseIsFlatSteadyAndRisesAcrossTheMelBands)
{
    const auto d = analyser.describe (mono (noise (7, 0.5)));
    EXPECT_GT (d[descriptorIndex::flatnessLow], 0.95f);
    EXPECT_GT (d[descriptorIndex::flatnessHigh], 0.95f);

    // Equal power per hertz: wider (higher) bands hold more.
    EXPECT_GT (d[23], d[12]);
    EXPECT_GT (d[12], d[0]);
    double timbreSum = 0.0;
    for (std::size_t c = 0; c < 24; ++c)
        timbreSum += d[c];
    // The timbre values are relative to their own mean, so they describe the shape of the spectrum
    // and add up to zero apart from rounding.
    EXPECT_NEAR (timbreSum, 0.0, 1e-4);

    for (std::size_t i = 32; i < 42; ++i)
        EXPECT_GT (d[i], -3.0f / 60.0f) << "envelope " << i;
    for (std::size_t v = 0; v < 4; ++v)
        EXPECT_LT (d[descriptorIndex::wobble + v], 0.15f) << "wobble " << v;
    for (std::size_t g = 0; g < 8; ++g)
        EXPECT_NEAR (d[descriptorIndex::onset + g], 0.0f, 0.1f) << "onset " << g;

    // A pure tone is anything but flat.
    const auto t = analyser.describe (mono (tone (1000.0, 0.5)));
    EXPECT_LT (t[descriptorIndex::flatnessLow], 0.2f);
}

TEST_F (DescriptorAnalyserTest, AmplitudeModulationShowsAsWobbleInItsBandGroup)
{
    // 1 kHz lies in bands 6 and 7, the second wobble group.
    const auto steady = analyser.describe (mono (tone (1000.0, 0.4)));
    const auto wobbling = analyser.describe (mono ([] (int i) {
        const double t = i / rate;
        // The factor swings between 0.1 and 1.9, about 25.6 dB, four times a second. The peak of
        // 0.4 * 1.9 = 0.76 stays below full scale.
        return static_cast<float> (0.4 * (1.0 + 0.9 * std::sin (2.0 * std::numbers::pi * 4.0 * t)) * std::sin (2.0 * std::numbers::pi * 1000.0 * t));
    }));
    EXPECT_LT (steady[descriptorIndex::wobble + 1], 0.02f);
    EXPECT_GT (wobbling[descriptorIndex::wobble + 1], 0.2f);

    // A level that falls in a straight line (in dB) is not a wobble.
    const auto fading = analyser.describe (mono ([] (int i) {
        const double t = i / rate;
        // The level falls by 30 dB per second. Its straight-line trend must be taken out before
        // the wobble is measured, or every decaying sound would seem to wobble.
        return static_cast<float> (0.4 * std::pow (10.0, -30.0 * t / 20.0) * std::sin (2.0 * std::numbers::pi * 1000.0 * t));
    }));
    EXPECT_LT (fading[descriptorIndex::wobble + 1], 0.02f);
}

TEST_F (DescriptorAnalyserTest, EnvelopeReadsTheLevelAtItsTimes)
{
    // A click in the middle of the first window and nothing else: 0 dB at 0.01 s, silence after.
    const auto click = analyser.describe (mono ([] (int i) { return i == 240 ? 1.0f : 0.0f; }));
    // Exactly 0, because the loudest window holds the same single sample as the window at 0.01 s.
    EXPECT_EQ (click[descriptorIndex::envelope], 0.0f);
    for (std::size_t i = 1; i < 10; ++i)
        EXPECT_EQ (click[descriptorIndex::envelope + i], -1.0f) << i;

    // A tone that falls by 40 dB per second.
    const auto decay = analyser.describe (mono ([] (int i) {
        const double t = i / rate;
        // The exponent -2t means -40 dB per second, as 20 dB belong to each power of ten.
        return static_cast<float> (0.5 * std::pow (10.0, -2.0 * t) * std::sin (2.0 * std::numbers::pi * 750.0 * t));
    }));
    const std::array<double, 10> times { 0.01, 0.03, 0.06, 0.12, 0.22, 0.35, 0.49, 0.55, 0.65, 0.78 };
    const double peakTime = 60.0 / rate; // centre of the loudest window, the first
    // The level is relative to the loudest window, not to time zero. At 0.01 s that gives -40 *
    // 0.0075 = -0.3 dB, or -0.005, and at 0.78 s -31.1 dB, or about -0.52, still above the floor.
    // The tolerance is 0.3 dB.
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_NEAR (decay[descriptorIndex::envelope + i], -40.0 * (times[i] - peakTime) / 60.0, 0.3 / 60.0) << times[i];
}

TEST_F (DescriptorAnalyserTest, OnsetComparesTheFirstFramesWithTheSustain)
{
    const auto plain = analyser.describe (mono (tone (220.0, 0.3)));
    // The tone is built once in the capture and not again for each sample. The click at sample 600
    // falls into the first frames and is long over by the sustain.
    const auto clicked = analyser.describe (mono ([base = tone (220.0, 0.3)] (int i) { return base (i) + (i == 600 ? 1.0f : 0.0f); }));
    for (std::size_t g = 0; g < 8; ++g)
        EXPECT_NEAR (plain[descriptorIndex::onset + g], 0.0f, 0.05f) << g;
    // The click's broad spectrum lifts the high band groups of the first frames.
    EXPECT_GT (clicked[descriptorIndex::onset + 7], 0.3f);
    // The tone itself already fills the lowest group, so the click adds far less there than in the
    // top group, which is nearly empty without it.
    EXPECT_GT (clicked[descriptorIndex::onset + 7], clicked[descriptorIndex::onset + 0]);

    // A sound that starts after the first three frames has no onset.
    const auto late = analyser.describe (mono (tone (220.0, 0.3, 3000)));
    for (std::size_t g = 0; g < 8; ++g)
        EXPECT_EQ (late[descriptorIndex::onset + g], 0.0f) << g;
}

TEST_F (DescriptorAnalyserTest, TimbreFollowsTheToneAndIsRepeatable)
{
    const auto low = analyser.describe (mono (tone (200.0, 0.5)));
    const auto high = analyser.describe (mono (tone (5000.0, 0.5)));
    // Searches the 24 timbre values only, as the rest of the descriptor is on other scales.
    const auto loudest = [] (const Descriptor& d) { return std::max_element (d.begin(), d.begin() + 24) - d.begin(); };
    // Band centres are 123.3 mel apart from 92.6 mel: 200 Hz is near bands 0 and 1, 5 kHz near 17 and 18.
    EXPECT_LE (loudest (low), 1);
    // Accepts band 17 or 18. 5 kHz is about 2363 mel, and (2363 - 92.6) / 123.3 = 18.4 steps; band
    // 0 is centred one step up, so the tone lies at 17.4.
    EXPECT_NEAR (static_cast<double> (loudest (high)), 17.5, 0.5);
    for (std::size_t c = 0; c < 24; ++c)
    {
        // Pure tones are a hard case for these limits, since they leave many bands almost empty.
        EXPECT_LE (low[c], 3.0f);
        EXPECT_GE (low[c], -3.0f);
    }
    // The same analyser has described another tone in between, so exact equality shows that
    // nothing carries over from one call to the next.
    EXPECT_EQ (analyser.describe (mono (tone (200.0, 0.5))), low);
}
