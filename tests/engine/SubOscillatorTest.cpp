/*
 * Compares SubOscillator's output with shapes computed directly from the phase, and checks pitch,
 * phase range, clamping and rendering in runs. renderSub collects the samples of a new oscillator;
 * sample i belongs to phase i times the increment, because render returns the value at the current
 * phase and then advances. The plain saw, square and triangle serve as references, either
 * corrected with polyBlepResidual for a close comparison or left hard to show how much the
 * correction lowers the aliases.
 */
#include "engine/oscillators/SubOscillator.h"
#include "OscillatorTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillotone
{
namespace
{
constexpr double twoPi = 2.0 * std::numbers::pi;

std::vector<float> renderSub (double increment, float shape, int samples)
{
    SubOscillator sub;
    std::vector<float> out (static_cast<size_t> (samples));
    for (auto& s : out)
        s = sub.render (increment, shape);
    return out;
}

// These expect a phase in [0, 1). The square steps up at 0 and down at 0.5, the saw drops from 1
// to -1 at the wrap, and the triangle starts at 0 and peaks at 0.25 like the sine.
double naiveSquare (double p) { return p < 0.5 ? 1.0 : -1.0; }
double naiveSaw (double p) { return 2.0 * p - 1.0; }
double triangle (double p) { return p < 0.25 ? 4 * p : (p < 0.75 ? 2 - 4 * p : 4 * p - 4); }
} // namespace

TEST (SubOscillator, PolyBlepResidualAroundTheStep)
{
    const double d = 0.1;
    struct Case
    {
        double t, expected;
    };
    // Within d after the step the expected value is -(1 - t / d)^2, within d before it the same
    // curve mirrored and positive, and 0 elsewhere. At t = 0.05 this gives -(1 - 0.5)^2 = -0.25.
    for (const auto& c : { Case { 0.0, -1.0 }, Case { 0.05, -0.25 }, Case { 0.1, 0.0 }, Case { 0.5, 0.0 },
                           Case { 0.95, 0.25 }, Case { 0.999999, 1.0 } })
        EXPECT_NEAR (polyBlepResidual (c.t, d), c.expected, 1e-4) << c.t;
}

TEST (SubOscillator, ShapesAtTheirCorners)
{
    const double increment = 0.01;
    struct Case
    {
        float shape;
        double (*expected) (double p, double d);
    };
    // The square needs two residuals of opposite sign, one for the rise at 0 and one for the fall
    // half a cycle later. Shape 0.5 lies midway between the triangle at 1/3 and the saw at 2/3,
    // hence equal parts of both.
    const Case cases[] = {
        { 0.0f, [] (double p, double) { return std::sin (twoPi * p); } },
        { 1.0f / 3.0f, [] (double p, double) { return triangle (p); } },
        { 2.0f / 3.0f, [] (double p, double d) { return naiveSaw (p) - polyBlepResidual (p, d); } },
        { 1.0f, [] (double p, double d)
          { return naiveSquare (p) + polyBlepResidual (p, d) - polyBlepResidual (std::fmod (p + 0.5, 1.0), d); } },
        { 0.5f, [] (double p, double d) { return 0.5 * triangle (p) + 0.5 * (naiveSaw (p) - polyBlepResidual (p, d)); } },
    };
    for (const auto& c : cases)
    {
        const auto out = renderSub (increment, c.shape, 300);
        for (size_t i = 0; i < out.size(); ++i)
        {
            const double p = std::fmod (static_cast<double> (i) * increment, 1.0);
            // The corrected shapes approach 0 from both sides of a step, so a phase that rounding
            // puts just before the wrap instead of just after it still matches.
            ASSERT_NEAR (out[i], 0.8 * c.expected (p, increment), 2e-5) << "shape " << c.shape << " sample " << i;
        }
    }
}

TEST (SubOscillator, BasicShapeSineIsExactOverTheCycle)
{
    // The phases run from -0.1 to 1.1, a little past the cycle at both ends.
    for (int i = -200; i <= 2200; ++i)
    {
        const double p = i / 2000.0;
        ASSERT_NEAR (basicShape (p, 0.01, 0), std::sin (twoPi * p), 1e-11) << p;
    }
}

TEST (SubOscillator, StepsAboveHalfACycleUseTheWidestBlep)
{
    SubOscillator sub;
    sub.phase = 0.2;
    const float s = sub.render (0.7, 1.0f);
    // The blep width stops at 0.5, but the phase still moves by the full 0.7, from 0.2 to 0.9.
    EXPECT_NEAR (s, 0.8 * basicShape (0.2, 0.5, 3), 1e-6);
    EXPECT_NEAR (sub.phase, 0.9, 1e-12);
}

TEST (SubOscillator, BlepLowersTheAliasesOfSawAndSquare)
{
    const double sampleRate = 48000.0, f = 1234.5;
    struct Case
    {
        float shape;
        double (*naive) (double p);
    };
    for (const auto& c : { Case { 2.0f / 3.0f, naiveSaw }, Case { 1.0f, naiveSquare } })
    {
        const auto smooth = renderSub (f / sampleRate, c.shape, 1 << 15);
        std::vector<float> hard (smooth.size());
        double p = 0.0;
        for (auto& s : hard)
        {
            s = static_cast<float> (0.8 * c.naive (p));
            p = std::fmod (p + f / sampleRate, 1.0);
        }
        const double smoothShare = test::inharmonicShareDb (smooth, sampleRate, { f });
        const double hardShare = test::inharmonicShareDb (hard, sampleRate, { f });
        EXPECT_LT (smoothShare, hardShare - 10.0) << c.shape;
    }
}

TEST (SubOscillator, OctavesPlayTheirFrequencies)
{
    const double sampleRate = 48000.0;
    for (int octave : { 1, 0, -1, -2, -3 })
    {
        const double f = 220.0 * std::pow (2.0, octave);
        for (float shape : { 0.0f, 1.0f })
        {
            const auto out = renderSub (f / sampleRate, shape, 96000);
            EXPECT_NEAR (test::centsBetween (test::zeroCrossingFrequency (out, sampleRate), f), 0.0, 0.05)
                << octave << " shape " << shape;
        }
    }
}

TEST (SubOscillator, PhaseStartsAtZeroAndStaysInTheCycle)
{
    SubOscillator sub;
    sub.phase = 0.6;
    sub.reset();
    EXPECT_EQ (sub.phase, 0.0);
    EXPECT_NEAR (sub.render (0.01, 0.0f), 0.0f, 1e-9f); // sin at phase 0
    // One oscillator runs through all four increments, so each starts from the phase the last one
    // left. A NaN that got into the phase would fail both range checks.
    for (double increment : { 0.3, 2.7, -0.5, std::nan ("") })
    {
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE (std::isfinite (sub.render (increment, 0.9f)));
        EXPECT_GE (sub.phase, 0.0);
        EXPECT_LT (sub.phase, 1.0);
    }
}

TEST (SubOscillator, ShapeOutsideItsRangeIsClamped)
{
    const auto low = renderSub (0.01, -2.0f, 100);
    const auto sine = renderSub (0.01, 0.0f, 100);
    const auto high = renderSub (0.01, 5.0f, 100);
    const auto square = renderSub (0.01, 1.0f, 100);
    EXPECT_EQ (low, sine);
    EXPECT_EQ (high, square);
}
// A run gives what the same number of single calls gives, bit for bit, at every shape and for
// steps that wrap the phase, hold it (negative, not a number, huge) or jump whole cycles.
TEST (SubOscillator, ARunRendersAsManySingleSamples)
{
    std::vector<double> increments;
    for (int i = 0; i < 150; ++i)
        increments.push_back (0.0007 * i);
    for (double odd : { 0.999, 1.0, 1.5, 2.25, 7.0, -0.25, std::nan (""), 2.0e6, 0.0, 0.49999 })
        increments.push_back (odd);
    for (float shape : { 0.0f, 0.2f, 1.0f / 3.0f, 0.5f, 2.0f / 3.0f, 0.9f, 1.0f })
    {
        SCOPED_TRACE (shape);
        SubOscillator single, run;
        std::vector<float> expected, rendered (increments.size());
        // Both oscillators carry their phase through the whole list, so a deviation at one step
        // would also shift the samples after it. A NaN in the output fails as well, since it does
        // not equal itself.
        for (double increment : increments)
            expected.push_back (single.render (increment, shape));
        run.renderRun (increments.data(), static_cast<int> (increments.size()), shape, rendered.data());
        EXPECT_EQ (rendered, expected);
        EXPECT_EQ (run.phase, single.phase);
    }
}
} // namespace quillotone
