/*
 * Checks the envelope generator stage by stage: how long each stage lasts, what level it passes
 * through, and how it starts, ends or is cut short. The tests drive a plain Envelope value by
 * hand. prepare sets the rate, noteOn and noteOff change the stage, and envelopeStep moves it on
 * by a number of samples under settings passed in at each call. Stage, level and progress are read
 * straight from the object, so the order of those calls is the whole input of a test.
 */
#include "engine/modulation/Envelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quillotone
{
namespace
{
Envelope preparedEnvelope (double rate)
{
    Envelope env;
    env.prepare (rate);
    return env;
}

// The three curve fields keep their defaults. Tests that expect straight ramps rely on those
// defaults being linear, and a test that needs a bend sets the fields itself.
EnvelopeSettings settings (float attack, float hold, float decay, float sustain, float release)
{
    EnvelopeSettings s;
    s.attack = attack;
    s.hold = hold;
    s.decay = decay;
    s.sustain = sustain;
    s.release = release;
    return s;
}

// Steps of n samples until the stage changes; returns the number of samples spent in the stage.
long samplesInStage (Envelope& env, const EnvelopeSettings& s, int n)
{
    const auto stage = env.stage;
    long samples = 0;
    // The cap ends the loop for a stage that does not finish by itself, such as Sustain, which
    // waits for a note-off.
    while (env.stage == stage && samples < 100'000'000)
    {
        envelopeStep (env, s, n);
        samples += n;
    }
    return samples;
}

TEST (EnvelopeCurve, ShapesProgress)
{
    struct Case
    {
        float x, curve, expected;
    };
    const Case cases[] = {
        { 0.5f, 0.0f, 0.5f },
        { 0.3f, 0.0001f, 0.3f }, // |8 curve| < 0.001 is linear
        { 0.5f, 1.0f, static_cast<float> ((std::exp (4.0) - 1.0) / (std::exp (8.0) - 1.0)) },
        { 0.5f, -1.0f, static_cast<float> ((std::exp (-4.0) - 1.0) / (std::exp (-8.0) - 1.0)) },
        { 0.25f, 0.5f, static_cast<float> ((std::exp (1.0) - 1.0) / (std::exp (4.0) - 1.0)) },
        { 0.0f, 1.0f, 0.0f },
        { 1.0f, -1.0f, 1.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (envelopeCurve (c.x, c.curve), c.expected, 1.0e-6f) << c.x << " " << c.curve;
    EXPECT_NEAR (envelopeCurve (0.5f, 1.0f), 0.018f, 0.0005f);
    EXPECT_NEAR (envelopeCurve (0.5f, -1.0f), 0.982f, 0.0005f);
}

TEST (EnvelopeStages, AttackOfATenthOfASecondAt48k)
{
    auto env = preparedEnvelope (48000.0);
    // 0.1 s at 48 kHz is 4800 samples, so 2400 single steps bring a linear attack to half level.
    const auto s = settings (0.1f, 0.0f, 1.0f, 0.5f, 0.2f);
    env.noteOn();
    for (int i = 0; i < 2400; ++i)
        envelopeStep (env, s, 1);
    EXPECT_NEAR (env.level, 0.5f, 1.0e-4f);
    EXPECT_EQ (env.stage, EnvelopeStage::Attack);
    long total = 2400 + samplesInStage (env, s, 1);
    EXPECT_NEAR (static_cast<double> (total), 4800.0, 1.0);
    // With a hold of 0 the Hold stage is never seen: the step that ends the attack leaves the
    // envelope in Decay, at exactly full level.
    EXPECT_EQ (env.stage, EnvelopeStage::Decay);
    EXPECT_EQ (env.level, 1.0f);
}

// Each stage lasts its setting to within one step, for per-sample and per-interval stepping, at the
// base and the doubled rates, up to the longest settings.
TEST (EnvelopeStages, StageLengthsWithinOneStepOfTheirSettings)
{
    struct Case
    {
        float attack, hold, decay, release;
    };
    const Case cases[] = {
        { 0.0005f, 0.0f, 0.001f, 0.001f },
        { 0.01f, 0.05f, 0.3f, 0.25f },
        { 1.0f, 0.5f, 2.0f, 3.0f },
        { 10.0f, 5.0f, 10.0f, 20.0f },
    };
    for (double rate : { 44100.0, 48000.0, 96000.0, 88200.0, 192000.0 })
        for (int step : { 1, 16, 64 })
            for (const auto& c : cases)
            {
                auto env = preparedEnvelope (rate);
                const auto s = settings (c.attack, c.hold, c.decay, 0.4f, c.release);
                // The count is a multiple of the step, so it can overshoot by nearly one step, and
                // rounding may cost one sample more. An attack of 0.0005 s at 44.1 kHz is 22.05
                // samples; in steps of 64 it counts as 64, which is 42 off and within 65.
                const double tolerance = step + 1;
                env.noteOn();
                EXPECT_NEAR (samplesInStage (env, s, step), c.attack * rate, tolerance) << rate << " attack " << c.attack;
                if (c.hold > 0.0f)
                {
                    // samplesInStage times whatever stage is current, so a wrong stage has to stop
                    // the test here instead of giving a misleading length.
                    ASSERT_EQ (env.stage, EnvelopeStage::Hold);
                    EXPECT_NEAR (samplesInStage (env, s, step), c.hold * rate, tolerance) << rate << " hold " << c.hold;
                }
                ASSERT_EQ (env.stage, EnvelopeStage::Decay);
                EXPECT_NEAR (samplesInStage (env, s, step), c.decay * rate, tolerance) << rate << " decay " << c.decay;
                ASSERT_EQ (env.stage, EnvelopeStage::Sustain);
                EXPECT_FLOAT_EQ (env.level, 0.4f);
                env.noteOff();
                EXPECT_NEAR (samplesInStage (env, s, step), c.release * rate, tolerance) << rate << " release " << c.release;
                EXPECT_EQ (env.stage, EnvelopeStage::Idle);
                EXPECT_EQ (env.level, 0.0f);
            }
}

// The levels through each stage follow the curve of its progress.
TEST (EnvelopeStages, LevelsFollowTheStageCurves)
{
    for (float curve : { -1.0f, -0.4f, 0.0f, 0.6f, 1.0f })
    {
        // At 48 kHz these times make 480, 960 and 1920 samples, the divisors used below.
        auto s = settings (0.01f, 0.0f, 0.02f, 0.25f, 0.04f);
        s.attackCurve = curve;
        // The opposite sign makes a stage that reads another stage's curve show up, except at
        // curve 0.
        s.decayCurve = -curve;
        s.releaseCurve = curve;
        auto env = preparedEnvelope (48000.0);
        env.noteOn();
        // The loop stops at 479 because step 480 completes the attack. That step is taken on its
        // own below, so that the decay loop counts from the first decay sample.
        for (int i = 1; i < 480; ++i)
        {
            envelopeStep (env, s, 1);
            ASSERT_NEAR (env.level, envelopeCurve (static_cast<float> (i) / 480.0f, curve), 2.0e-5f) << "attack " << i;
        }
        envelopeStep (env, s, 1);
        for (int i = 1; i < 960; ++i)
        {
            envelopeStep (env, s, 1);
            // A falling stage runs the curve on the progress still to go and scales it to the span
            // above the sustain level. With curve 0 at i = 480 this is 0.25 + 0.5 * 0.75 = 0.625.
            const float expected = 0.25f + envelopeCurve (1.0f - static_cast<float> (i) / 960.0f, -curve) * 0.75f;
            ASSERT_NEAR (env.level, expected, 2.0e-5f) << "decay " << i;
        }
        envelopeStep (env, s, 1);
        ASSERT_EQ (env.stage, EnvelopeStage::Sustain);
        env.noteOff();
        for (int i = 1; i < 1920; ++i)
        {
            envelopeStep (env, s, 1);
            const float expected = envelopeCurve (1.0f - static_cast<float> (i) / 1920.0f, curve) * 0.25f;
            ASSERT_NEAR (env.level, expected, 2.0e-5f) << "release " << i;
        }
    }
}

TEST (EnvelopeStages, HoldStaysAtFullLevel)
{
    auto env = preparedEnvelope (48000.0);
    // A hold of 0.01 s is 480 samples, so 479 steps stay inside it. The sustain of 0 would make a
    // decay that began early visible at once.
    const auto s = settings (0.001f, 0.01f, 0.5f, 0.0f, 0.1f);
    env.noteOn();
    samplesInStage (env, s, 1);
    ASSERT_EQ (env.stage, EnvelopeStage::Hold);
    for (int i = 0; i < 479; ++i)
    {
        envelopeStep (env, s, 1);
        ASSERT_EQ (env.level, 1.0f);
    }
}

TEST (EnvelopeStages, NoteOffReleasesFromTheCurrentLevel)
{
    auto env = preparedEnvelope (48000.0);
    const auto s = settings (0.1f, 0.0f, 1.0f, 1.0f, 0.1f);
    env.noteOn();
    // The attack is cut off near 0.3 while the sustain is 1, so a release that started from the
    // sustain level instead of the current one would fail.
    while (env.level < 0.3f)
        envelopeStep (env, s, 1);
    const float start = env.level;
    env.noteOff();
    EXPECT_EQ (env.stage, EnvelopeStage::Release);
    EXPECT_EQ (env.releaseStartLevel, start);
    for (int i = 0; i < 2400; ++i)
        envelopeStep (env, s, 1);
    // 2400 of the 4800 release samples have passed, which leaves half of the starting level on a
    // linear curve.
    EXPECT_NEAR (env.level, 0.5f * start, 1.0e-4f);

    // A second note-off does not restart the release; an idle envelope ignores it.
    env.noteOff();
    EXPECT_NEAR (env.releaseStartLevel, start, 0.0f);
    Envelope idle = preparedEnvelope (48000.0);
    idle.noteOff();
    EXPECT_EQ (idle.stage, EnvelopeStage::Idle);
}

TEST (EnvelopeStages, RetriggerAttacksFromTheCurrentLevel)
{
    auto env = preparedEnvelope (48000.0);
    const auto s = settings (0.01f, 0.0f, 0.1f, 0.6f, 0.5f);
    env.noteOn();
    for (int i = 0; i < 5000; ++i)
        envelopeStep (env, s, 1);
    // 480 attack samples and 4520 of the 4800 decay samples have passed, so the level is about
    // 0.623. A fifth of the release then brings it to about 0.499, where the new attack begins.
    env.noteOff();
    for (int i = 0; i < 4800; ++i)
        envelopeStep (env, s, 1);
    const float from = env.level;
    env.noteOn();
    EXPECT_EQ (env.attackStartLevel, from);
    envelopeStep (env, s, 1);
    // The first step covers 1/480 of the distance left to full level, so there is no jump down to
    // 0 on a retrigger.
    EXPECT_NEAR (env.level, from + (1.0f - from) / 480.0f, 1.0e-5f);
}

// A silent sustain is not the end of the note: the stage stays Sustain until note-off. The sustain
// setting is read at every step, so a change arrives in full on the next one.
TEST (EnvelopeStages, SustainZeroKeepsRunningSilentlyAndFollowsChanges)
{
    auto env = preparedEnvelope (48000.0);
    auto s = settings (0.001f, 0.0f, 0.01f, 0.0f, 0.1f);
    env.noteOn();
    for (int i = 0; i < 48000; ++i)
        envelopeStep (env, s, 1);
    EXPECT_EQ (env.stage, EnvelopeStage::Sustain);
    EXPECT_EQ (env.level, 0.0f);

    s.sustain = 0.7f;
    EXPECT_EQ (envelopeStep (env, s, 1), 0.7f);
    s.sustain = 2.0f; // out of range is held to full level
    EXPECT_EQ (envelopeStep (env, s, 1), 1.0f);
}

TEST (EnvelopeStages, StageShorterThanAStepCompletesInOne)
{
    // NaN fails every ordered comparison, yet it has to end up on the same path as a zero or
    // negative time.
    for (float t : { 0.0f, 0.000001f, -1.0f, NAN })
    {
        auto env = preparedEnvelope (48000.0);
        const auto s = settings (t, 0.0f, t, 0.5f, t);
        env.noteOn();
        // One step finishes at most one stage. Time left over is not carried on, so the first step
        // lands in Decay at full level and the second in Sustain.
        envelopeStep (env, s, 1);
        EXPECT_EQ (env.stage, EnvelopeStage::Decay) << t;
        EXPECT_EQ (env.level, 1.0f);
        envelopeStep (env, s, 1);
        EXPECT_EQ (env.stage, EnvelopeStage::Sustain) << t;
        env.noteOff();
        envelopeStep (env, s, 1);
        EXPECT_EQ (env.stage, EnvelopeStage::Idle) << t;
    }
}

TEST (EnvelopeStages, IntervalStepCoversItsSamplePeriods)
{
    auto perSample = preparedEnvelope (48000.0);
    auto perInterval = preparedEnvelope (48000.0);
    const auto s = settings (0.05f, 0.0f, 0.3f, 0.5f, 0.2f);
    perSample.noteOn();
    perInterval.noteOn();
    for (int k = 0; k < 100; ++k)
    {
        for (int i = 0; i < 16; ++i)
            envelopeStep (perSample, s, 1);
        envelopeStep (perInterval, s, 16);
        ASSERT_NEAR (perInterval.progress, perSample.progress, 1.0e-9) << k;
        ASSERT_NEAR (perInterval.level, perSample.level, 1.0e-5f) << k;
    }
    // 100 intervals of 16 samples are 1600 of the 2400 attack samples, so the whole comparison
    // lies within the attack.
    EXPECT_NEAR (perInterval.progress, 1600.0 / 2400.0, 1.0e-7);
}

TEST (EnvelopeRender, MatchesSingleStepsExactly)
{
    auto a = preparedEnvelope (96000.0);
    auto b = preparedEnvelope (96000.0);
    // Attack, hold and decay take 288, 192 and 960 samples, so the attack ends in the middle of a
    // block of 64. Note-off comes at sample 3200 and the release takes 1920, so the last 20 blocks
    // render an idle envelope.
    auto s = settings (0.003f, 0.002f, 0.01f, 0.3f, 0.02f);
    s.attackCurve = 0.7f;
    s.decayCurve = -0.3f;
    s.releaseCurve = 0.2f;
    a.noteOn();
    b.noteOn();
    std::vector<float> levels (64);
    for (int block = 0; block < 100; ++block)
    {
        if (block == 50)
        {
            a.noteOff();
            b.noteOff();
        }
        const float last = envelopeRender (a, s, levels.data(), 64);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (levels[static_cast<std::size_t> (i)], envelopeStep (b, s, 1)) << block << " " << i;
        ASSERT_EQ (last, b.level);
    }
    EXPECT_EQ (a.stage, EnvelopeStage::Idle);
}

TEST (EnvelopeLifecycle, KillAndPrepareStopAtZero)
{
    auto env = preparedEnvelope (48000.0);
    env.noteOn();
    envelopeStep (env, EnvelopeSettings {}, 100);
    env.kill();
    EXPECT_EQ (env.stage, EnvelopeStage::Idle);
    EXPECT_EQ (env.level, 0.0f);
    EXPECT_EQ (env.progress, 0.0);
    // A killed envelope gives 0 when stepped and does not resume its attack.
    EXPECT_EQ (envelopeStep (env, EnvelopeSettings {}, 1), 0.0f);

    env.noteOn();
    envelopeStep (env, EnvelopeSettings {}, 10);
    env.prepare (96000.0);
    EXPECT_EQ (env.stage, EnvelopeStage::Idle);
    EXPECT_FLOAT_EQ (env.samplePeriod, 1.0f / 96000.0f);
}

// The gain is 1 - sensitivity * (1 - velocity): velocity 0.2 at sensitivity 0.25 gives 1 - 0.25 *
// 0.8 = 0.8.
TEST (EnvelopeVelocity, SensitivityScalesTheGain)
{
    struct Case
    {
        float velocity, sensitivity, gain;
    };
    const Case cases[] = { { 0.5f, 0.0f, 1.0f }, { 0.5f, 1.0f, 0.5f }, { 0.5f, 0.5f, 0.75f },
                           { 1.0f, 1.0f, 1.0f }, { 0.0f, 1.0f, 0.0f }, { 0.2f, 0.25f, 0.8f } };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (velocityGain (c.velocity, c.sensitivity), c.gain) << c.velocity << " " << c.sensitivity;
}
} // namespace
} // namespace quillotone
