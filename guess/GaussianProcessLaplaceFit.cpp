// The Laplace fit of the preference model: Newton steps to the mode of the latent utilities,
// the posterior factor at the mode and the log evidence there.

#include "guess/GaussianProcessModel.h"

#include "guess/VectorMath.h"

#include <algorithm>
#include <cmath>

namespace quillotone::guess
{
using namespace vectormath;

namespace
{
constexpr int maxNewtonIterations = 40;
constexpr double newtonTolerance = 1e-7;
constexpr double acceptanceSlack = 1e-10;
constexpr double smallestStep = 0.001;
} // namespace

// Each observation's log-likelihood, derivative and weight at f into terms; returns the total.
double GaussianProcessModel::likelihoodAt (const std::vector<double>& f, std::vector<LikelihoodTerms>& terms) const
{
    terms.resize (fitObservations.size());
    double total = 0.0;
    for (std::size_t o = 0; o < fitObservations.size(); ++o)
    {
        const auto& observation = fitObservations[o];
        const auto a = static_cast<std::size_t> (observation.first);
        const bool paired = observation.second >= 0;
        const double x = f[a] - (paired ? f[static_cast<std::size_t> (observation.second)] : 0.0);
        terms[o] = intervalProbit (x, observation.lower, observation.upper, observation.noise);
        total += terms[o].logLikelihood;
    }
    return total;
}

// From the terms at f: the gradient g, the product W f and each observation's weight w (W holds
// one 2 x 2 block per observation, or one diagonal entry for an observation against utility 0).
void GaussianProcessModel::sumsAt (const std::vector<double>& f, const std::vector<LikelihoodTerms>& terms)
{
    work.gradient.assign (f.size(), 0.0);
    work.weightedLatent.assign (f.size(), 0.0);
    work.curvature.resize (fitObservations.size());
    for (std::size_t o = 0; o < fitObservations.size(); ++o)
    {
        const auto& observation = fitObservations[o];
        const auto a = static_cast<std::size_t> (observation.first);
        const double w = terms[o].curvature;
        work.curvature[o] = w;
        work.gradient[a] += terms[o].derivative;
        if (observation.second >= 0)
        {
            const auto b = static_cast<std::size_t> (observation.second);
            const double x = f[a] - f[b];
            work.gradient[b] -= terms[o].derivative;
            work.weightedLatent[a] += w * x;
            work.weightedLatent[b] -= w * x;
        }
        else
        {
            work.weightedLatent[a] += w * f[a];
        }
    }
}

double GaussianProcessModel::psi (const std::vector<double>& f, double logLikelihood)
{
    work.whitened.assign (f.begin(), f.end());
    kernelFactor.solveLowerInPlace (work.whitened.data());
    return logLikelihood - 0.5 * squaredNorm (work.whitened);
}

// B = K^-1 + W from the weights of the last likelihoodAt with sums, factored.
bool GaussianProcessModel::factorPosterior()
{
    const int m = static_cast<int> (usedPoints.size());
    return posteriorFactor.factoriseFilled (m, [this] (DenseMatrix& b) {
        const auto& inverse = work.kernelInverse;
        for (int r = 0; r < inverse.rows; ++r)
            std::copy (inverse.row (r), inverse.row (r) + r + 1, b.row (r));
        // Only the lower triangle is stored: an off-diagonal entry takes its one share of -w there.
        for (std::size_t o = 0; o < fitObservations.size(); ++o)
        {
            const auto& observation = fitObservations[o];
            const double w = work.curvature[o];
            const int first = observation.first;
            const int second = observation.second;
            b.at (first, first) += w;
            if (second < 0)
                continue;
            b.at (second, second) += w;
            if (first == second)
            {
                b.at (first, first) -= w;
                b.at (first, first) -= w;
            }
            else
            {
                b.at (std::max (first, second), std::min (first, second)) -= w;
            }
        }
    });
}

bool GaussianProcessModel::fit()
{
    fitted = false;
    if (pointCount == 0 || observations.empty() || usedPoints.empty() || fitObservations.empty())
        return false;
    if (! buildKernelFactor())
        return false;
    return fitFromKernel();
}

// The Laplace-Newton fit once K is factored and inverted.
bool GaussianProcessModel::fitFromKernel()
{
    fitted = false;
    const auto m = usedPoints.size();
    auto& f = work.f;
    auto& candidate = work.candidate;
    auto& target = work.target;
    f.resize (m);
    candidate.resize (m);
    target.resize (m);
    for (std::size_t i = 0; i < m; ++i)
        f[i] = latentValues[static_cast<std::size_t> (usedPoints[i])];

    // The likelihood terms and Psi of the current f; after the first iteration they are those
    // of the step taken.
    double total = likelihoodAt (f, work.terms);
    double current = psi (f, total);
    for (int iteration = 0; iteration < maxNewtonIterations; ++iteration)
    {
        sumsAt (f, work.terms);
        if (! factorPosterior())
            return false;

        // Newton target t = B^-1 (W f + g).
        for (std::size_t i = 0; i < m; ++i)
            target[i] = work.weightedLatent[i] + work.gradient[i];
        posteriorFactor.solveInPlace (target.data());

        // Halve the step until Psi does not fall; the smallest step (2^-10) is taken regardless.
        for (double step = 1.0;; step *= 0.5)
        {
            for (std::size_t i = 0; i < m; ++i)
                candidate[i] = f[i] + step * (target[i] - f[i]);
            const double trialTotal = likelihoodAt (candidate, work.trialTerms);
            const double taken = psi (candidate, trialTotal);
            if (taken >= current - acceptanceSlack || step < smallestStep)
            {
                current = taken;
                total = trialTotal;
                work.terms.swap (work.trialTerms);
                break;
            }
        }

        double change = 0.0;
        for (std::size_t i = 0; i < m; ++i)
            change = std::max (change, std::abs (candidate[i] - f[i]));
        f.swap (candidate);
        if (! allFinite (f.data(), static_cast<int> (m)))
            return false;
        if (change < newtonTolerance)
            break;
    }

    sumsAt (f, work.terms);
    if (! factorPosterior())
        return false;

    alpha.assign (f.begin(), f.end());
    kernelFactor.solveInPlace (alpha.data());
    const double fittedEvidence = total - 0.5 * dot (f.data(), alpha.data(), static_cast<int> (m))
                               - 0.5 * kernelFactor.logDeterminant() - 0.5 * posteriorFactor.logDeterminant();
    if (! std::isfinite (fittedEvidence))
        return false;

    std::fill (latentValues.begin(), latentValues.end(), 0.0);
    for (std::size_t i = 0; i < m; ++i)
        latentValues[static_cast<std::size_t> (usedPoints[i])] = f[i];
    evidence = fittedEvidence;
    fitted = true;
    return true;
}

} // namespace quillotone::guess
