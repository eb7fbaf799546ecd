#pragma once

#include <limits>

namespace quillotone::guess
{

// One answer as the preference model sees it:
// P (lower < f[first] - f[second] + e < upper), e ~ N (0, noise^2), with f[-1] = 0.
struct PreferenceObservation
{
    int first = 0;
    int second = -1;
    double lower = -std::numeric_limits<double>::infinity();
    double upper = std::numeric_limits<double>::infinity();
    double noise = 1.0;
};

// Log-likelihood of one observation as a function of the utility difference, its first
// derivative and its negated second derivative clamped at 0 (the Newton weight).
struct LikelihoodTerms
{
    double logLikelihood = 0.0;
    double derivative = 0.0;
    double curvature = 0.0;
};

// The one-sided probit log Phi (z), differentiated with respect to x where z = (x - bound) / noise.
LikelihoodTerms probitTail (double z, double noise) noexcept;

// The interval probit likelihood of difference x lying between lower and upper (either may be
// infinite); clamped so that every result stays finite however far x lies outside the interval.
LikelihoodTerms intervalProbit (double x, double lower, double upper, double noise) noexcept;

} // namespace quillotone::guess
