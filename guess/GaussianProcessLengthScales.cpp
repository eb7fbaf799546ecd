// The length-scale search of the preference model: a coordinate search on the log scale
// that maximises the evidence less a log-normal prior.

#include "guess/GaussianProcessModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillotone::guess
{

namespace
{
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double initialSearchStep = 0.5;
constexpr double finalSearchStep = 0.06;
constexpr double improvementThreshold = 1e-9;
} // namespace

double GaussianProcessModel::logPosterior (std::span<const double> theta, std::span<const int> dims, double mu, double priorLogSd)
{
    for (std::size_t k = 0; k < scales.size() && k < theta.size(); ++k)
        scales[k] = std::exp (theta[k]);
    updateWeights();
    if (! fit())
        return -infinity;
    double prior = 0.0;
    for (const int k : dims)
    {
        const double z = (theta[static_cast<std::size_t> (k)] - mu) / priorLogSd;
        prior += 0.5 * z * z;
    }
    return evidence - prior;
}

void GaussianProcessModel::optimiseLengthScales (std::span<const int> dims, double priorLength, double priorLogSd, int budget)
{
    std::vector<int> tuned;
    for (const int k : dims)
        if (k >= 0 && k < dimensionCount && std::find (tuned.begin(), tuned.end(), k) == tuned.end())
            tuned.push_back (k);

    const bool priorUsable = priorLength > 0.0 && std::isfinite (priorLength) && priorLogSd > 0.0 && std::isfinite (priorLogSd);
    lastSearchEvaluations = 0;
    if (tuned.empty() || pointCount < 3 || ! priorUsable)
    {
        fit();
        return;
    }

    // Start where the previous search stopped, so that a small budget still reaches every dimension over several refits.
    const auto startAt = std::find_if (tuned.begin(), tuned.end(), [this] (int k) { return k >= nextSearchDimension; });
    std::rotate (tuned.begin(), startAt == tuned.end() ? tuned.begin() : startAt, tuned.end());

    const double mu = std::log (priorLength);
    std::vector<double> theta (scales.size());
    for (std::size_t k = 0; k < scales.size(); ++k)
        theta[k] = std::log (scales[k]);

    // The fit at the best vector so far is set aside, so that the search can end there without
    // fitting again (a fit there from another start reaches the same mode). The factors are
    // swapped out rather than copied: the next evaluation rebuilds them in the storage left behind.
    bool bestKept = false;
    auto keepBest = [this, &bestKept] {
        std::swap (kernelFactor, work.bestKernelFactor);
        std::swap (work.kernelInverse, work.bestKernelInverse);
        std::swap (posteriorFactor, work.bestPosteriorFactor);
        work.bestLatent = latentValues;
        work.bestAlpha = alpha;
        work.bestEvidence = evidence;
        bestKept = true;
    };

    double best = logPosterior (theta, tuned, mu, priorLogSd);
    if (fitted)
        keepBest();
    int evaluations = 1;
    bool holdsBest = true; // whether the last evaluation was at the best vector
    bool outOfBudget = false;
    for (double step = initialSearchStep; step > finalSearchStep && ! outOfBudget;)
    {
        bool improved = false;
        for (const int k : tuned)
        {
            auto& value = theta[static_cast<std::size_t> (k)];
            for (const double direction : { 1.0, -1.0 })
            {
                const double trial = std::clamp (value + direction * step, minLogLengthScaleBound, maxLogLengthScaleBound);
                if (trial == value)
                    continue;
                if (evaluations >= budget)
                {
                    outOfBudget = true;
                    nextSearchDimension = k;
                    break;
                }
                const double previous = value;
                value = trial;
                const double result = logPosterior (theta, tuned, mu, priorLogSd);
                ++evaluations;
                holdsBest = result > best + improvementThreshold;
                if (holdsBest)
                {
                    best = result;
                    improved = true;
                    keepBest();
                    break;
                }
                value = previous;
            }
            if (outOfBudget)
                break;
        }
        if (! improved)
            step *= 0.5;
    }
    if (! outOfBudget)
        nextSearchDimension = tuned.front();
    lastSearchEvaluations = evaluations;

    // Leave the scales and the fit at the best vector; when the last evaluation was there, only
    // its factors have to come back.
    if (! bestKept)
    {
        if (! holdsBest)
            logPosterior (theta, tuned, mu, priorLogSd);
        return;
    }
    std::swap (kernelFactor, work.bestKernelFactor);
    std::swap (work.kernelInverse, work.bestKernelInverse);
    std::swap (posteriorFactor, work.bestPosteriorFactor);
    if (holdsBest)
        return;
    for (std::size_t k = 0; k < scales.size(); ++k)
        scales[k] = std::exp (theta[k]);
    updateWeights();
    latentValues = work.bestLatent;
    alpha = work.bestAlpha;
    evidence = work.bestEvidence;
    fitted = true;
}

} // namespace quillotone::guess
