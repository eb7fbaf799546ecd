// The probit likelihood of one preference observation and its first two derivatives.

#include "guess/PreferenceLikelihood.h"

#include <algorithm>
#include <cmath>

namespace quillotone::guess
{

namespace
{
constexpr double sqrtTwo = 1.4142135623730951;
constexpr double inverseSqrtTwoPi = 0.3989422804014327;
constexpr double probitClamp = 35.0;
constexpr double smallestProbability = 1e-300;
constexpr double intervalSwitchProbability = 1e-250;

double normalDensity (double z) noexcept
{
    return inverseSqrtTwoPi * std::exp (-0.5 * z * z);
}

// Mirror image of probitTail for an upper bound, with z = (upper - x) / noise. Here z falls as x
// grows, so the first derivative changes sign, while the curvature, being second order, keeps its
// value.
LikelihoodTerms upperTail (double z, double noise) noexcept
{
    auto terms = probitTail (z, noise);
    terms.derivative = -terms.derivative;
    return terms;
}
} // namespace

LikelihoodTerms probitTail (double z, double noise) noexcept
{
    // At the clamp limit of -35 the tail probability is still about 1e-268, so log (p) and the
    // ratio lambda stay finite.
    const double zc = std::clamp (z, -probitClamp, probitClamp);
    const double p = std::max (smallestProbability, 0.5 * std::erfc (-zc / sqrtTwo));
    const double lambda = normalDensity (zc) / p;
    return { std::log (p), lambda / noise, std::max (0.0, (zc + lambda) * lambda) / (noise * noise) };
}

LikelihoodTerms intervalProbit (double x, double lower, double upper, double noise) noexcept
{
    const bool hasLower = std::isfinite (lower);
    const bool hasUpper = std::isfinite (upper);
    // Without a bound, or with a noise that is zero, negative, infinite or not a number, the
    // observation contributes zero to all three terms.
    if ((! hasLower && ! hasUpper) || ! (noise > 0.0) || ! std::isfinite (noise))
        return {};
    if (! hasLower)
        return upperTail ((upper - x) / noise, noise);
    if (! hasUpper)
        return probitTail ((x - lower) / noise, noise);

    const double g = std::clamp ((upper - x) / noise, -probitClamp, probitClamp);
    const double h = std::clamp ((lower - x) / noise, -probitClamp, probitClamp);
    // Take the difference of the two tails on the side where neither is close to 1.
    const double m = h >= 0.0 ? 0.5 * std::erfc (h / sqrtTwo) - 0.5 * std::erfc (g / sqrtTwo)
                              : 0.5 * std::erfc (-g / sqrtTwo) - 0.5 * std::erfc (-h / sqrtTwo);
    // m is the probability of the interval. When both bounds clamp to the same limit it is 0, and
    // log (m) and the divisions by it would not be finite; such cases fall through to a one-sided
    // tail.
    if (m > intervalSwitchProbability)
    {
        const double phiG = normalDensity (g);
        const double phiH = normalDensity (h);
        const double v = (phiH - phiG) / noise / m;
        const double w = std::max (0.0, v * v - (phiH * h - phiG * g) / (noise * noise) / m);
        return { std::log (m), v, w };
    }
    // So far outside the interval that only the nearer bound matters.
    if (g < 0.0)
        return upperTail ((upper - x) / noise, noise);
    return probitTail ((x - lower) / noise, noise);
}

} // namespace quillotone::guess
