#include "engine/modulation/Lfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace quillotone
{
namespace
{
constexpr double controlStep = 16.0 / 48000.0;

int shapeIndex (LfoShape s)
{
    return static_cast<int> (s);
}

int modeIndex (LfoMode m)
{
    return static_cast<int> (m);
}

Lfo startedLfo (std::uint32_t seed = 12346, int index = 0, double phase = 0.0)
{
    Lfo lfo;
    lfo.start (seed, index, phase);
    return lfo;
}

// The value of a periodic shape at a position m within the cycle: sampled through the phase offset of
// an LFO that does not move.
float shapeAt (LfoShape shape, double m)
{
    auto lfo = startedLfo();
    return lfoStep (lfo, 0.0, 0.0, shapeIndex (shape), modeIndex (LfoMode::Retrigger), 0.0, m);
}

TEST (LfoShapes, PeriodicShapesThroughTheCycle)
{
    struct Case
    {
        LfoShape shape;
        double m;
        float expected;
    };
    const Case cases[] = {
        { LfoShape::Sine, 0.0, 0.0f },       { LfoShape::Sine, 0.25, 1.0f },       { LfoShape::Sine, 0.75, -1.0f },
        { LfoShape::Sine, 0.125, static_cast<float> (std::sqrt (0.5)) },
        { LfoShape::Triangle, 0.0, 0.0f },   { LfoShape::Triangle, 0.125, 0.5f },  { LfoShape::Triangle, 0.25, 1.0f },
        { LfoShape::Triangle, 0.5, 0.0f },   { LfoShape::Triangle, 0.75, -1.0f },  { LfoShape::Triangle, 0.875, -0.5f },
        { LfoShape::SawUp, 0.0, -1.0f },     { LfoShape::SawUp, 0.25, -0.5f },     { LfoShape::SawUp, 0.75, 0.5f },
        { LfoShape::SawDown, 0.0, 1.0f },    { LfoShape::SawDown, 0.25, 0.5f },    { LfoShape::SawDown, 0.75, -0.5f },
        { LfoShape::Square, 0.0, 1.0f },     { LfoShape::Square, 0.49, 1.0f },     { LfoShape::Square, 0.5, -1.0f },
        { LfoShape::Square, 0.99, -1.0f },
        // offsets wrap
        { LfoShape::SawUp, 1.25, -0.5f },    { LfoShape::SawUp, -0.25, 0.5f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (shapeAt (c.shape, c.m), c.expected, 1.0e-6f) << shapeIndex (c.shape) << " at " << c.m;

    EXPECT_EQ (shapeAt (static_cast<LfoShape> (7), 0.3), 0.0f);
    EXPECT_EQ (shapeAt (static_cast<LfoShape> (-1), 0.3), 0.0f);
}

// A 1 Hz LFO stepped by 16 samples at 48 kHz advances 1/3000 of a cycle per step; a rendered saw
// follows its phase.
TEST (LfoRate, FreeRateAdvancesThePhase)
{
    auto lfo = startedLfo();
    lfoStep (lfo, controlStep, 1.0, shapeIndex (LfoShape::SawUp), 0, 0.0, 0.0);
    EXPECT_NEAR (lfo.phase, 1.0 / 3000.0, 1.0e-15);

    for (double rate : { 0.01, 0.5, 3.7, 50.0 })
    {
        auto saw = startedLfo();
        for (int k = 1; k <= 3000; ++k)
        {
            const float v = lfoStep (saw, controlStep, rate, shapeIndex (LfoShape::SawUp), 0, 0.0, 0.0);
            const double t = k * controlStep * rate;
            const double error = std::abs (v - (2.0 * (t - std::floor (t)) - 1.0));
            ASSERT_TRUE (error < 1.0e-5 || std::abs (error - 2.0) < 1.0e-5) << rate << " step " << k; // at a wrap
        }
        EXPECT_NEAR (saw.phase, rate, 1.0e-9);
    }
}

TEST (LfoRate, TempoSyncedRatesAt120)
{
    struct Case
    {
        double index, hz;
    };
    const Case cases[] = {
        { 0, 32.0 },     { 1, 16.0 },   { 2, 12.0 },  { 3, 8.0 },   { 4, 2.0 / 0.375 }, { 5, 6.0 },
        { 6, 4.0 },      { 7, 2.0 / 0.75 }, { 8, 3.0 }, { 9, 2.0 },  { 10, 2.0 / 1.5 }, { 11, 1.0 },
        { 12, 0.5 },     { 13, 0.25 },  { 14, 0.125 }, { 15, 0.0625 },
        { -3, 32.0 },    { 20, 0.0625 }, { 8.6, 2.0 }, { 9.5, 2.0 / 1.5 }, { NAN, 32.0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (lfoSyncedRate (120.0, c.index), c.hz) << c.index;
    EXPECT_DOUBLE_EQ (lfoSyncedRate (90.0, 9), 1.5);

    // A quarter-note saw at 120 wraps twice per second: two random steps, and it sits where it began.
    // (Steps of 1/64 s keep the phase exact.)
    auto lfo = startedLfo();
    const std::uint32_t seedState = lfo.generator;
    int wraps = 0;
    float previous = -2.0f;
    for (int k = 0; k < 64; ++k)
    {
        const float v = lfoStep (lfo, 1.0 / 64.0, lfoSyncedRate (120.0, 9), shapeIndex (LfoShape::SawUp), 0, 0.0, 0.0);
        if (v < previous)
            ++wraps;
        previous = v;
    }
    EXPECT_EQ (wraps, 2);
    EXPECT_EQ (lfo.phase, 2.0);
    EXPECT_EQ (lfo.generator, (seedState * 1664525u + 1013904223u) * 1664525u + 1013904223u);
}

TEST (LfoRise, FadesInLinearlyOverTheRiseTime)
{
    auto lfo = startedLfo();
    // A stopped phase with an offset of a quarter cycle holds the sine at its peak; the output is the fade.
    for (int k = 1; k <= 4000; ++k)
    {
        const float v = lfoStep (lfo, 0.001, 0.0, shapeIndex (LfoShape::Sine), 0, 2.0, 0.25);
        ASSERT_NEAR (v, std::min (k * 0.001 / 2.0, 1.0), 1.0e-5) << k;
    }
    EXPECT_NEAR (lfo.elapsed, 4.0, 1.0e-9);

    auto noRise = startedLfo();
    EXPECT_FLOAT_EQ (lfoStep (noRise, 0.001, 0.0, shapeIndex (LfoShape::Sine), 0, 0.0, 0.25), 1.0f);
}

TEST (LfoPhase, OffsetShiftsTheShape)
{
    for (double offset : { 0.0, 0.1, 0.25, 0.5, 0.9 })
    {
        auto lfo = startedLfo();
        for (int k = 1; k < 100; ++k)
        {
            const float v = lfoStep (lfo, controlStep, 2.0, shapeIndex (LfoShape::Sine), 0, 0.0, offset);
            const double expected = std::sin (2.0 * std::numbers::pi * (offset + k * controlStep * 2.0));
            ASSERT_NEAR (v, expected, 1.0e-5) << offset << " " << k;
        }
    }
}

TEST (LfoModes, OneShotStopsAtTheEndOfItsCycle)
{
    auto lfo = startedLfo();
    float v = 0.0f;
    for (int k = 0; k < 10; ++k)
        v = lfoStep (lfo, 0.3, 1.0, shapeIndex (LfoShape::SawUp), modeIndex (LfoMode::OneShot), 0.0, 0.0);
    EXPECT_TRUE (lfo.stopped);
    EXPECT_EQ (lfo.phase, 0.999999999);
    EXPECT_FLOAT_EQ (v, static_cast<float> (2.0 * 0.999999999 - 1.0));
    const float random = lfo.currentRandom;
    EXPECT_EQ (lfoStep (lfo, 0.3, 1.0, shapeIndex (LfoShape::SawUp), modeIndex (LfoMode::OneShot), 0.0, 0.0), v);
    EXPECT_EQ (lfo.currentRandom, random); // finishing the cycle does not draw a new value

    // The next note-on starts it again.
    lfo.start (1, 0, 0.0);
    EXPECT_FALSE (lfo.stopped);
    EXPECT_NEAR (lfoStep (lfo, 0.25, 1.0, shapeIndex (LfoShape::SawUp), modeIndex (LfoMode::OneShot), 0.0, 0.0), -0.5f, 1.0e-6f);
}

TEST (LfoModes, RetriggerRunsOnAndFreeLfosStartInStep)
{
    auto retrigger = startedLfo();
    for (int k = 0; k < 10; ++k)
        lfoStep (retrigger, 0.3, 1.0, shapeIndex (LfoShape::SawUp), modeIndex (LfoMode::Retrigger), 0.0, 0.0);
    EXPECT_NEAR (retrigger.phase, 3.0, 1.0e-12);
    EXPECT_FALSE (retrigger.stopped);

    // Free: the voice starts the phase at rate x engine time, so a later voice joins in step.
    const double rate = 3.0;
    auto early = startedLfo (100, 0, rate * 1.0);
    for (int k = 0; k < 300; ++k)
        lfoStep (early, 0.01, rate, shapeIndex (LfoShape::Triangle), modeIndex (LfoMode::Free), 0.0, 0.0);
    auto late = startedLfo (200, 0, rate * 4.0);
    const float a = lfoStep (early, 0.01, rate, shapeIndex (LfoShape::Triangle), modeIndex (LfoMode::Free), 0.0, 0.0);
    const float b = lfoStep (late, 0.01, rate, shapeIndex (LfoShape::Triangle), modeIndex (LfoMode::Free), 0.0, 0.0);
    EXPECT_NEAR (a, b, 1.0e-9f);
}

float unitOf (std::uint32_t s)
{
    return static_cast<float> ((s >> 8) / 8388607.5 - 1.0);
}

TEST (LfoRandom, StartValuesComeFromTheSeed)
{
    const std::uint32_t seed = 12346;
    for (int i : { 0, 1 })
    {
        const auto lfo = startedLfo (seed, i);
        const std::uint32_t u = static_cast<std::uint32_t> (i);
        const std::uint32_t state = seed * 2186154621u + 2999564450u - u * 948683485u;
        EXPECT_EQ (lfo.generator, state);
        EXPECT_EQ (lfo.currentRandom, unitOf (state));
        EXPECT_EQ (lfo.previousRandom, unitOf (seed * 1338978865u + 1548276879u - u * 1441328145u));
        EXPECT_EQ (lfo.phase, 0.0);
        EXPECT_EQ (lfo.elapsed, 0.0);
    }
    EXPECT_EQ (lfoRandomUnit (0), -1.0f);
    EXPECT_EQ (lfoRandomUnit (0xFFFFFFFFu), 1.0f);
    EXPECT_NE (startedLfo (seed, 0).generator, startedLfo (seed, 1).generator);
}

// Sample and hold draws the next generator value whenever the phase crosses a whole cycle, and
// ignores the phase offset; smooth random moves from the previous value to the current one along a
// half cosine within each cycle.
TEST (LfoRandom, SampleAndHoldAndSmoothRandom)
{
    auto lfo = startedLfo (777, 1);
    std::uint32_t state = lfo.generator;
    float held = lfo.currentRandom;
    for (int k = 1; k <= 200; ++k)
    {
        const double before = lfo.phase;
        const float v = lfoStep (lfo, 0.013, 7.0, shapeIndex (LfoShape::SampleAndHold), 0, 0.0, 0.37);
        if (std::floor (lfo.phase) != std::floor (before))
        {
            state = state * 1664525u + 1013904223u;
            held = unitOf (state);
        }
        ASSERT_EQ (v, held) << k;
    }

    // Eight steps per cycle, exact in binary: within a cycle the value walks the half cosine from the
    // previous to the current random value; at the crossing the current one becomes the previous.
    auto smooth = startedLfo (4242, 0);
    float from = smooth.previousRandom, to = smooth.currentRandom;
    std::uint32_t generator = smooth.generator;
    for (int k = 1; k <= 40; ++k)
    {
        const float v = lfoStep (smooth, 1.0 / 64.0, 8.0, shapeIndex (LfoShape::SmoothRandom), 0, 0.0, 0.5);
        const int step = k % 8;
        if (step == 0)
        {
            generator = generator * 1664525u + 1013904223u;
            from = to;
            to = unitOf (generator);
            ASSERT_EQ (v, from) << k; // the start of a cycle continues from where the last one ended
        }
        else
        {
            const double expected = from + (to - from) * (0.5 - 0.5 * std::cos (std::numbers::pi * step / 8.0));
            ASSERT_NEAR (v, expected, 1.0e-6) << k;
        }
    }
}

// Two LFOs started from the same seed produce the same sequence whatever ran before.
TEST (LfoRandom, RestartIsBitIdentical)
{
    auto render = [] (Lfo& lfo) {
        std::vector<float> out;
        for (int k = 0; k < 2000; ++k)
            for (int shape = 0; shape < 7; ++shape)
                out.push_back (lfoStep (lfo, controlStep, 9.3, shape, 0, 0.5, 0.1));
        return out;
    };
    auto lfo = startedLfo (99, 1);
    const auto first = render (lfo);
    lfo.start (99, 1, 0.0);
    EXPECT_EQ (render (lfo), first);
    lfo.clear();
    EXPECT_EQ (lfo.generator, 0u);
    EXPECT_EQ (lfo.phase, 0.0);
}

TEST (LfoRobustness, NonFiniteStepsLeaveTheStateAlone)
{
    auto lfo = startedLfo();
    lfoStep (lfo, NAN, 1.0, 0, 0, 0.0, 0.0);
    lfoStep (lfo, 0.01, INFINITY, 0, 0, 0.0, 0.0);
    EXPECT_NEAR (lfo.elapsed, 0.01, 1.0e-12);
    EXPECT_EQ (lfo.phase, 0.0);
    EXPECT_TRUE (std::isfinite (lfoStep (lfo, 0.01, 1.0, 0, 0, 0.0, NAN)));
}
} // namespace
} // namespace quillotone
