#include "engine/oscillators/SubOscillator.h"

#include <algorithm>

namespace quillotone
{
namespace
{
constexpr double twoPi = 6.283185307179586;

// sin (2 pi p) for any phase, by folding onto a quarter wave and a degree-15 odd Taylor polynomial
// (error below 1e-11), so that the per-sample path makes no library call.
double sineOfCycle (double p) noexcept
{
    double r = p - static_cast<double> (static_cast<long long> (p));
    r = r >= 0.5 ? r - 1.0 : (r < -0.5 ? r + 1.0 : r); // [-0.5, 0.5)
    r = r > 0.25 ? 0.5 - r : (r < -0.25 ? -0.5 - r : r); // [-0.25, 0.25]
    const double x = twoPi * r;
    const double x2 = x * x;
    double series = -1.0 / 1307674368000.0;
    series = series * x2 + 1.0 / 6227020800.0;
    series = series * x2 - 1.0 / 39916800.0;
    series = series * x2 + 1.0 / 362880.0;
    series = series * x2 - 1.0 / 5040.0;
    series = series * x2 + 1.0 / 120.0;
    series = series * x2 - 1.0 / 6.0;
    series = series * x2 + 1.0;
    return x * series;
}

double fractionOf (double v) noexcept
{
    const double t = static_cast<double> (static_cast<long long> (v));
    return v - (v < t ? t - 1.0 : t);
}

// fractionOf for the next phase, p + step: below 2 (every step under a cycle) it is the sum or the
// sum less 1, exactly what the general form gives, with a shorter chain from one sample to the next.
double nextPhase (double p, double step) noexcept
{
    const double v = p + step;
    if (v >= 0.0 && v < 2.0)
        return v >= 1.0 ? v - 1.0 : v;
    return fractionOf (v);
}

double heldStep (double increment) noexcept
{
    // A step that is not a pitch (negative, NaN, absurdly large) holds the phase.
    return (increment >= 0.0 && increment < 1.0e6) ? increment : 0.0;
}

// The two waveforms a shape crossfades and the weight of the upper one.
struct ShapeBlend
{
    int lowerKind, upperKind;
    double f;
};

ShapeBlend shapeBlend (float shape) noexcept
{
    const double x = static_cast<double> (std::clamp (shape, 0.0f, 1.0f)) * 3.0;
    const int i = static_cast<int> (x);
    const int lowerKind = std::min (i, 2);
    return { lowerKind, i < 2 ? i + 1 : 3, x - lowerKind };
}

float blendedSample (double p, double step, const ShapeBlend& b) noexcept
{
    const double width = std::min (step, 0.5);
    double v = (1.0 - b.f) * basicShape (p, width, b.lowerKind);
    if (b.f != 0.0)
        v += b.f * basicShape (p, width, b.upperKind);
    return static_cast<float> (0.8 * v);
}
} // namespace

double polyBlepResidual (double t, double dt) noexcept
{
    if (! (dt > 0.0))
        return 0.0;
    if (t < dt)
    {
        const double u = t / dt;
        return 2.0 * u - u * u - 1.0;
    }
    if (t > 1.0 - dt)
    {
        const double u = (t - 1.0) / dt;
        return u * u + 2.0 * u + 1.0;
    }
    return 0.0;
}

double basicShape (double phase, double increment, int kind) noexcept
{
    const double p = phase;
    switch (kind)
    {
        case 0: return sineOfCycle (p);
        case 1: return p < 0.25 ? 4.0 * p : (p < 0.75 ? 2.0 - 4.0 * p : 4.0 * p - 4.0);
        case 2: return (2.0 * p - 1.0) - polyBlepResidual (p, increment);
        default:
            return (p < 0.5 ? 1.0 : -1.0) + polyBlepResidual (p, increment)
                   - polyBlepResidual (fractionOf (p + 0.5), increment);
    }
}

float subOscillatorSample (double& phase, double increment, float shape) noexcept
{
    const double step = heldStep (increment);
    const double p = phase;
    phase = nextPhase (p, step);
    return blendedSample (p, step, shapeBlend (shape));
}

// The phases first (the only chain from sample to sample), then the waveforms, which the processor
// can overlap.
void SubOscillator::renderRun (const double* increments, int n, float shape, float* out) noexcept
{
    constexpr int chunk = 64;
    const auto blend = shapeBlend (shape);
    for (int done = 0; done < n; done += chunk)
    {
        const int m = std::min (chunk, n - done);
        double phases[chunk], steps[chunk];
        for (int k = 0; k < m; ++k)
        {
            steps[k] = heldStep (increments[done + k]);
            phases[k] = phase;
            phase = nextPhase (phase, steps[k]);
        }
        for (int k = 0; k < m; ++k)
            out[done + k] = blendedSample (phases[k], steps[k], blend);
    }
}
} // namespace quillotone
