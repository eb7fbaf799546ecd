/*
 * Checks DelayUnit's echo times, ping-pong, decay, tone filter, time glide, reset and limits,
 * along with the tempo mapping in delayTimeSeconds. Most tests send an impulse through render and
 * measure what returns with echoIn, whose sum gives an echo's level and whose centre gives its
 * arrival. The tone filter adds a small delay of its own, which toneFilterDelay works out so that
 * it can be subtracted. The unit keeps its line and its current delay time between renders: a new
 * time is approached gradually, and after a reset it applies at once. Tests that need an exact
 * arrival therefore reset first or wait for the glide to settle.
 */
#include "engine/effects/Delay.h"
#include "engine/effects/EffectsSection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace quillotone
{
namespace
{
constexpr double sampleRate = 48000.0;

// Filled by position, and members left out keep these defaults. So { seconds } means a single echo
// with no feedback, the brightest tone and full mix.
struct DelaySettings
{
    float timeSeconds = 0.1f;
    float feedback = 0.0f;
    bool pingPong = false;
    float tone = 1.0f;
    float mix = 1.0f;
};

struct Stereo
{
    std::vector<float> left, right;
    explicit Stereo (int length) : left (static_cast<size_t> (length)), right (static_cast<size_t> (length)) {}
};

// Processes in place from one sample up to another, which lets a test change settings in the
// middle of a signal while the unit keeps its state. A negative end means the whole buffer.
void render (DelayUnit& unit, Stereo& s, const DelaySettings& d, int from = 0, int to = -1, int block = 256)
{
    const int end = to < 0 ? static_cast<int> (s.left.size()) : to;
    for (int t = from; t < end; t += block)
        unit.process (s.left.data() + t, s.right.data() + t, std::min (block, end - t), d.timeSeconds,
                      d.feedback, d.pingPong, d.tone, d.mix);
}

// Sum and centre of mass of x over [from, to).
struct Echo
{
    double sum = 0.0;
    // Stays -1 when the range is silent.
    double centre = -1.0;
};

Echo echoIn (const std::vector<float>& x, int from, int to)
{
    Echo e;
    double weighted = 0.0, total = 0.0;
    // The range is cut to the buffer, so callers may pass a window that starts before it or runs
    // past its end.
    for (int i = std::max (0, from); i < std::min (to, static_cast<int> (x.size())); ++i)
    {
        const double v = x[static_cast<size_t> (i)];
        // The sum keeps the sign while the weights below use magnitudes, so opposite samples
        // cancel in the level but not in the position.
        e.sum += v;
        weighted += i * std::abs (v);
        total += std::abs (v);
    }
    e.centre = total > 0.0 ? weighted / total : -1.0;
    return e;
}

// Mean delay of the loop's one-pole tone filter, in samples.
double toneFilterDelay (float tone)
{
    // A one-pole filter with coefficient h answers an impulse with h (1 - h)^n, whose mean
    // position is (1 - h) / h. Tone 0 puts the cutoff at 800 Hz, where h is about 0.099 and the
    // delay about 9 samples; tone 1 gives 17.8 kHz and about 0.1 samples.
    const double h = 1.0 - std::exp (-2.0 * std::numbers::pi * (800.0 + 17000.0 * tone * tone) / sampleRate);
    return (1.0 - h) / h;
}

class DelayTest : public ::testing::Test
{
protected:
    void SetUp() override { unit.prepare (sampleRate); }

    // Arrival (centre of mass) of the first echo of an impulse at sample 0, in samples.
    double firstEchoArrival (const DelaySettings& d, int length)
    {
        // Makes the new time apply at once; otherwise the unit would glide there from the previous
        // call's time and the echo would arrive elsewhere.
        unit.reset();
        Stereo s (length);
        s.left[0] = 1.0f;
        render (unit, s, d);
        // The search starts at sample 1 because the dry impulse stays in the output at sample 0,
        // even at full mix.
        return echoIn (s.left, 1, length).centre - toneFilterDelay (d.tone);
    }

    DelayUnit unit;
};

TEST_F (DelayTest, FreeTimesPlaceTheEcho)
{
    // Some of these fall between samples, such as 0.1234 s at 5923.2. The 200 extra samples leave
    // room for the filter's tail.
    for (float seconds : { 0.0005f, 0.1234f, 0.375f, 2.0f })
        EXPECT_NEAR (firstEchoArrival ({ seconds }, static_cast<int> (seconds * sampleRate) + 200),
                     seconds * sampleRate, 0.05)
            << seconds << " s";
    EXPECT_NEAR (firstEchoArrival ({ 0.0f }, 100), 1.0, 0.05);  // raised to one sample
}

TEST (DelayTimeTest, SyncedTimesFollowTheTempoWith120WhenThereIsNone)
{
    // Note lengths in beats, in the order of the choices. A beat lasts half a second at tempo 120,
    // so choice 7 gives 0.75 * 0.5 = 0.375 s.
    const std::array<double, 12> beats { 0.0625, 0.125, 1.0 / 6.0, 0.25, 0.375, 1.0 / 3.0, 0.5, 0.75, 1.0, 1.5, 2.0, 4.0 };
    for (size_t i = 0; i < beats.size(); ++i)
        EXPECT_NEAR (delayTimeSeconds (1.0f, 375.0f, static_cast<float> (i), 120.0), beats[i] * 0.5, 1e-6) << "choice " << i;
    EXPECT_NEAR (delayTimeSeconds (1.0f, 375.0f, 7.0f, 120.0), 0.375, 1e-6);   // "3/16"
    EXPECT_NEAR (delayTimeSeconds (1.0f, 375.0f, 6.6f, 120.0), 0.375, 1e-6);   // choices round
    // The same 0.75 beats at 90 last 0.75 * 60 / 90 = 0.5 s.
    EXPECT_NEAR (delayTimeSeconds (1.0f, 375.0f, 7.0f, 90.0), 0.5, 1e-6);
    // A tempo of 1 counts as none, like zero, negative and NaN values.
    for (double noTempo : { 0.0, 1.0, -40.0, std::numeric_limits<double>::quiet_NaN() })
        EXPECT_NEAR (delayTimeSeconds (1.0f, 375.0f, 7.0f, noTempo), 0.375, 1e-6) << "tempo " << noTempo;
    EXPECT_NEAR (delayTimeSeconds (1.0f, 375.0f, 99.0f, 120.0), 2.0, 1e-6);    // clamped to "1 bar"
    // Choice 11 would give 2 s if it were synced, so this also shows that the choice is ignored in
    // free mode.
    EXPECT_NEAR (delayTimeSeconds (0.0f, 375.0f, 11.0f, 120.0), 0.375, 1e-6);  // free: the time in ms
    EXPECT_NEAR (delayTimeSeconds (0.0f, 1.0f, 11.0f, 120.0), 0.001, 1e-6);
}

TEST_F (DelayTest, SyncedTimeAtTempo120PlacesTheEcho)
{
    // A tempo of 0 falls back to 120, so the echo belongs at 0.375 s or 18000 samples. The free
    // time of 1000 ms would put it beyond the rendered 18400.
    const float seconds = delayTimeSeconds (1.0f, 1000.0f, 7.0f, 0.0);
    EXPECT_NEAR (firstEchoArrival ({ seconds }, 18400), 18000.0, 0.05);
}

// A mono impulse comes back on the left, then the right, alternating, each echo scaled by the
// feedback (the tone filter keeps the sum of an echo).
TEST_F (DelayTest, PingPongAlternatesSides)
{
    const int d = 4800;
    Stereo s (6 * d);
    // Small enough that the loop's saturator hardly changes the level, so the ratios between
    // echoes can be compared with the feedback.
    s.left[0] = s.right[0] = 0.05f;
    const float feedback = 0.6f;
    render (unit, s, { 0.1f, feedback, true, 0.6f, 1.0f });
    double previous = 0.05;  // half the sum of both inputs enters on the left
    for (int k = 1; k <= 5; ++k)
    {
        const bool onLeft = (k % 2) == 1;
        const auto& loud = onLeft ? s.left : s.right;
        const auto& quiet = onLeft ? s.right : s.left;
        // The filter smears an echo to later samples, hence the long reach after k * d and the
        // short one before it.
        const double echo = echoIn (loud, k * d - 10, k * d + 400).sum;
        // The first echo has not been through the feedback yet, so its ratio is 1. The levels then
        // run 0.05, 0.03, 0.018 and so on.
        EXPECT_NEAR (echo / previous, k == 1 ? 1.0 : feedback, 0.01) << "echo " << k;
        EXPECT_NEAR (echoIn (quiet, k * d - 10, k * d + 400).sum, 0.0, 1e-9) << "echo " << k;
        previous = echo;
    }
}

TEST_F (DelayTest, FeedbackSetsTheDecayOfTheEchoes)
{
    for (float feedback : { 0.0f, 0.35f, 0.95f })
    {
        // Without this, echoes from the previous feedback value would still be in the line.
        unit.reset();
        const int d = 2400;
        Stereo s (8 * d);
        s.left[0] = s.right[0] = 0.05f;
        render (unit, s, { 0.05f, feedback, false, 0.5f, 1.0f });
        double previous = echoIn (s.left, d - 10, d + 1200).sum;
        EXPECT_NEAR (previous, 0.05, 1e-4);
        for (int k = 2; k <= 7; ++k)
        {
            const double echo = echoIn (s.left, k * d - 10, k * d + 1200).sum;
            // The allowance is one per cent of the previous echo. The floor is needed for feedback
            // 0, where the previous echo itself drops to nothing and one per cent of it would
            // allow no rounding at all.
            EXPECT_NEAR (echo, previous * feedback, std::max (0.01 * previous, 1e-9)) << "feedback " << feedback << " echo " << k;
            previous = echo;
        }
    }
}

// Gain in dB of the echo of a steady sine.
TEST_F (DelayTest, ToneFiltersTheLoop)
{
    auto echoGain = [this] (double hz, float tone) {
        unit.reset();
        Stereo s (9600);
        for (size_t i = 0; i < s.left.size(); ++i)
            s.left[i] = s.right[i] = 0.1f * static_cast<float> (std::sin (2.0 * std::numbers::pi * hz * static_cast<double> (i) / sampleRate));
        // The output contains the dry sine as well, so it is kept for subtracting and leaves the
        // echo alone.
        const auto dry = s.left;
        render (unit, s, { 0.01f, 0.0f, false, tone, 1.0f });
        std::complex<double> sum = 0.0;
        // Correlates the echo with the test frequency. Starting at 4800 skips the silence before
        // the echo at 480 and the filter's settling, and the remaining 4800 samples hold whole
        // cycles of each tested frequency, 80 of them at 800 Hz.
        for (size_t i = 4800; i < s.left.size(); ++i)
            sum += static_cast<double> (s.left[i] - dry[i]) * std::polar (1.0, -2.0 * std::numbers::pi * hz * static_cast<double> (i) / sampleRate);
        // Twice the magnitude over the sample count is the sine's amplitude; dividing by the
        // input's 0.1 turns it into a gain.
        return 20.0 * std::log10 (2.0 * std::abs (sum) / 4800.0 / 0.1);
    };
    EXPECT_NEAR (echoGain (800.0, 0.0f), -3.0, 0.3);   // tone 0: an 800 Hz low-pass
    EXPECT_LT (echoGain (6000.0, 0.0f), -15.0);
    EXPECT_NEAR (echoGain (4000.0, 1.0f), 0.0, 0.3);   // tone 1: about 17.8 kHz
    EXPECT_LT (echoGain (20000.0, 1.0f), -1.0);
}

TEST_F (DelayTest, TimeChangesGlideAndResetJumps)
{
    const int length = 48000;
    Stereo s (length);
    for (size_t i = 0; i < s.left.size(); ++i)
        s.left[i] = s.right[i] = 0.5f * static_cast<float> (std::sin (2.0 * std::numbers::pi * 200.0 * static_cast<double> (i) / sampleRate));
    const auto dry = s.left;
    render (unit, s, { 0.1f, 0.0f, false, 1.0f, 1.0f }, 0, 9600);
    // Carries on without a reset, so the delay has to move from 4800 to 7200 samples while the
    // sine is sounding.
    render (unit, s, { 0.15f, 0.0f, false, 1.0f, 1.0f }, 9600, length);
    float largestStep = 0.0f;
    // Starts just after the first echo comes in at 4800, so its onset is not counted as a step.
    for (size_t i = 4900; i < s.left.size(); ++i)
        largestStep = std::max (largestStep, std::abs ((s.left[i] - dry[i]) - (s.left[i - 1] - dry[i - 1])));
    // The 200 Hz sine at amplitude 0.5 moves by at most about 0.013 per sample, and the glide may
    // double that.
    EXPECT_LT (largestStep, 2.0f * 0.5f * 2.0f * static_cast<float> (std::numbers::pi) * 200.0f / 48000.0f);

    // An impulse sent at the change arrives between the old and the new time; once the glide has
    // settled it comes back at the new time.
    auto arrivalAfterChange = [this] (int settle) {
        unit.reset();
        // The 9000 samples after the impulse are enough for the longer delay of 7200.
        Stereo impulse (4800 + settle + 9000);
        render (unit, impulse, { 0.1f, 0.0f, false, 1.0f, 1.0f }, 0, 4800);
        impulse.left[static_cast<size_t> (4800 + settle)] = 1.0f;
        render (unit, impulse, { 0.15f, 0.0f, false, 1.0f, 1.0f }, 4800, -1);
        return echoIn (impulse.left, 4801 + settle, 4800 + settle + 9000).centre - toneFilterDelay (1.0f) - 4800 - settle;
    };
    const double duringGlide = arrivalAfterChange (0);
    // The margins of 100 samples rule out both a delay that has not moved and one that has jumped
    // straight to the new time.
    EXPECT_GT (duringGlide, 4800.0 + 100.0);
    EXPECT_LT (duringGlide, 7200.0 - 100.0);
    EXPECT_NEAR (arrivalAfterChange (48000), 7200.0, 0.1);

    // After a reset the next block takes its time at once.
    EXPECT_NEAR (firstEchoArrival ({ 0.05f }, 2600), 2400.0, 0.05);
}

TEST_F (DelayTest, MixZeroIsBitExact)
{
    Stereo s (3000);
    std::mt19937 random (3);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    for (size_t i = 0; i < s.left.size(); ++i)
        s.left[i] = s.right[i] = uniform (random);
    const auto input = s;
    // The other settings are far from neutral, so the equality depends on the mix alone.
    render (unit, s, { 0.01f, 0.9f, true, 0.3f, 0.0f });
    EXPECT_EQ (s.left, input.left);
    EXPECT_EQ (s.right, input.right);
}

TEST_F (DelayTest, RendersAfterResetAreBitIdentical)
{
    auto renderNoise = [this] {
        Stereo s (20000);
        // The generator is made anew in each call, so every render gets the same input. The lambda
        // does not reset the unit; the callers do.
        std::mt19937 random (9);
        std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
        for (size_t i = 0; i < s.left.size(); ++i)
        {
            s.left[i] = uniform (random);
            s.right[i] = uniform (random);
        }
        render (unit, s, { 0.07f, 0.8f, true, 0.4f, 0.6f });
        return s;
    };
    // The output is not needed. This run only fills the line and the feedback loop, so that the
    // first reset has something to clear.
    renderNoise();
    unit.reset();
    const auto first = renderNoise();
    unit.reset();
    const auto second = renderNoise();
    EXPECT_EQ (first.left, second.left);
    EXPECT_EQ (first.right, second.right);
}

// Whatever an earlier render wrote (a little, most of the line, or enough to wrap it several
// times), a reset leaves the unit as a fresh one: the longest echo brings back nothing old.
TEST_F (DelayTest, AResetUnitSoundsLikeAFreshOne)
{
    constexpr double lowRate = 2000.0; // a short line, so that the earlier renders can wrap it
    // Four seconds at the low rate are 8000 samples, so the 20000 rendered below contain the echo
    // and its first repeat. Old content far back in the line would be heard.
    const DelaySettings longest { 4.0f, 0.7f, false, 0.5f, 1.0f };
    auto noise = [] (int length, unsigned seed) {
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
    DelayUnit fresh;
    fresh.prepare (lowRate);
    auto expected = noise (20000, 3);
    render (fresh, expected, longest);

    for (int before : { 1, 300, 8000, 8192, 30001 })
    {
        SCOPED_TRACE (before);
        // Replaces the 48 kHz set by the fixture, because the unit must run at the same rate as
        // the fresh one.
        unit.prepare (lowRate);
        auto earlier = noise (before, 4);
        // Leaves the delay time at 3.5 s, so the reset also has to drop that time and not glide on
        // from it.
        render (unit, earlier, { 3.5f, 0.9f, true, 0.8f, 0.5f });
        unit.reset();
        auto s = noise (20000, 3);
        render (unit, s, longest);
        EXPECT_EQ (s.left, expected.left);
        EXPECT_EQ (s.right, expected.right);
    }
}

// The loop saturates: an echo never exceeds the input peak plus the feedback.
TEST_F (DelayTest, ExtremeSettingsStayFiniteAndBounded)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float seconds : { 0.0f, -1.0f, 0.003f, 1.0e9f, nan })
        for (float feedback : { 0.95f, 5.0f, nan })
            for (bool pingPong : { false, true })
                for (float tone : { 1.0f, nan })
                {
                    // Each combination starts from a cleared unit, so one that failed could not
                    // pass its values on to the next.
                    unit.reset();
                    Stereo s (12000);
                    std::mt19937 random (2);
                    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
                    for (size_t i = 0; i < s.left.size(); ++i)
                        s.left[i] = s.right[i] = uniform (random);
                    render (unit, s, { seconds, feedback, pingPong, tone, 2.0f }, 0, -1, 1000);
                    // The dry input adds up to 1 and the echo up to 1 plus 0.95 of feedback, 2.95
                    // together. A mix of 2 and a feedback of 5 or NaN get no higher limit.
                    for (float y : s.left)
                        ASSERT_TRUE (std::isfinite (y) && std::abs (y) <= 1.0f + 1.95f + 1e-4f)
                            << "time " << seconds << " feedback " << feedback << " ping-pong " << pingPong;
                }
}
} // namespace
} // namespace quillotone
