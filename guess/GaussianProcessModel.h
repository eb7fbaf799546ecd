#pragma once

#include "guess/Descriptor.h"

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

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

struct DenseMatrix
{
    int rows = 0;
    int cols = 0;
    std::vector<double> values; // row-major

    DenseMatrix() = default;
    DenseMatrix (int rowCount, int colCount, double fill = 0.0);

    double& at (int r, int c) noexcept { return values[index (r, c)]; }
    double at (int r, int c) const noexcept { return values[index (r, c)]; }
    double* row (int r) noexcept { return values.data() + index (r, 0); }
    const double* row (int r) const noexcept { return values.data() + index (r, 0); }

private:
    std::size_t index (int r, int c) const noexcept
    {
        return static_cast<std::size_t> (r) * static_cast<std::size_t> (cols) + static_cast<std::size_t> (c);
    }
};

// The lower-triangular factor L of A + jitter * I (only the lower triangle is meaningful).
struct CholeskyFactor
{
    DenseMatrix lower;
    double jitter = 0.0;

    // Factors a square matrix, adding the smallest jitter from 0, c 1e-10, c 1e-9 ... c 0.1
    // (c the mean of the diagonal) that succeeds. False, and an empty factor, when none does.
    bool factorise (const DenseMatrix& a);

    // As factorise, for the n x n matrix whose lower triangle (diagonal included) fill writes
    // into the factor's own storage; fill (DenseMatrix&) runs again before each jitter attempt.
    template <typename Fill>
    bool factoriseFilled (int n, Fill&& fill);

    int size() const noexcept { return lower.rows; }

    // x = L^-1 x
    void solveLowerInPlace (double* x) const noexcept;
    // x = L^-T x
    void solveUpperInPlace (double* x) const noexcept;
    // x = (L L^T)^-1 x
    void solveInPlace (double* x) const noexcept;
    std::vector<double> solve (std::span<const double> y) const;
    // out = L z
    void multiplyLower (const double* z, double* out) const noexcept;

    // (L L^T)^-1, exactly symmetric.
    DenseMatrix inverse() const;
    // The lower triangle (diagonal included) of (L L^T)^-1 into result, which is resized to
    // n x n when it has another size; scratch holds L^-T meanwhile. The strict upper triangle
    // of result is left as it was.
    void inverseLowerInto (DenseMatrix& result, DenseMatrix& scratch) const;
    double logDeterminant() const noexcept;

private:
    static constexpr int jitterAttempts = 10;
    static constexpr double firstJitter = 1e-10;

    void prepare (int n);
    // The mean of the diagonal held in lower, or 1 when it is not positive or there is none.
    double jitterScale() const noexcept;
    // Factors lower + jitter I in place; false when a pivot is not positive or not finite.
    bool factoriseInPlace (double jitter) noexcept;
};

template <typename Fill>
bool CholeskyFactor::factoriseFilled (int n, Fill&& fill)
{
    jitter = 0.0;
    prepare (n);
    fill (lower);
    const double scale = jitterScale();
    if (factoriseInPlace (0.0))
        return true;
    double trial = scale * firstJitter;
    for (int attempt = 0; attempt < jitterAttempts; ++attempt, trial *= 10.0)
    {
        fill (lower);
        if (factoriseInPlace (trial))
        {
            jitter = trial;
            return true;
        }
    }
    lower = {};
    return false;
}

struct Prediction
{
    double mean = 0.0;
    double variance = 1.0;
};

// The preference model: a latent utility with a Matern 5/2 Gaussian-process prior over
// per-dimension squared distances between sounds, fitted to the observations by the Laplace
// approximation, with one length scale per dimension.
//
// Distances are handed over as flat arrays of distance vectors (dimensions() doubles each):
// the training distances as count * count vectors, (i, j) at (i * count + j) * dimensions.
// A training point whose distances are not all finite is left out of the fit (see isUsed);
// its latent value reads 0 and observations that name it are ignored.
class GaussianProcessModel
{
public:
    static constexpr double initialLengthScale = 0.3;
    static constexpr double minLogLengthScaleBound = -3.506557897319982; // ln 0.03
    static constexpr double maxLogLengthScaleBound = 1.0986122886681098; // ln 3

    explicit GaussianProcessModel (int dimensionCount);

    // Reads the training distances during the call (the model keeps what the fit needs in its
    // own layout, not the array) and takes over the observations.
    void setTraining (int pointCount, std::span<const double> trainingDistances, std::vector<PreferenceObservation> preferences);
    // New observations of the points and distances of the last setTraining (which is cheaper
    // than handing the same distances over again); marks the model unfitted.
    void setObservations (std::vector<PreferenceObservation> preferences);
    // Names the last setTraining: different for every call in the process, the same in a copy.
    std::uint64_t trainingIdentity() const noexcept { return training; }
    void setLengthScales (std::span<const double> scales);
    // The latent values the next fit starts from (0 where start has no value); marks the model
    // unfitted. A start nearer the mode saves Newton steps; the mode reached is the same.
    void setWarmStart (std::span<const double> start);

    bool fit();

    // Tunes the length scales of the listed dimensions by a coordinate search on the log scale
    // (bounds ln 0.03 .. ln 3, a normal prior around ln priorLength) within budget evaluations,
    // continuing from the dimension where the previous search stopped. Leaves the model fitted
    // with the best scales found (or unfitted when no fit succeeds).
    void optimiseLengthScales (std::span<const int> dims, double priorLength, double priorLogSd, int budget);

    // Objective of the length-scale search at log scales theta (all dimensions): sets the
    // scales, fits, and returns the log evidence minus the prior over the listed dimensions.
    double logPosterior (std::span<const double> theta, std::span<const int> dims, double mu, double priorLogSd);

    // Posterior of one point given its distance vectors to every training point (count * dimensions).
    Prediction predict (std::span<const double> distancesToTraining) const;

    // Joint posterior covariance of m points: their distances to the training points
    // (m * count vectors, point p's to training point i at (p * count + i) * dimensions) and
    // to each other (m * m vectors).
    DenseMatrix covariance (int m, std::span<const double> testToTraining, std::span<const double> testToTest) const;

    // The Matern 5/2 kernel of one distance vector with the current weights.
    double kernel (const double* distance) const noexcept;

    int dimensions() const noexcept { return dimensionCount; }
    int count() const noexcept { return pointCount; }
    bool isFitted() const noexcept { return fitted; }
    bool isUsed (int point) const noexcept;
    const std::vector<double>& latent() const noexcept { return latentValues; }
    const std::vector<double>& lengthScales() const noexcept { return scales; }
    double logEvidence() const noexcept { return evidence; }
    // The dimension the next length-scale search starts from.
    int searchCursor() const noexcept { return nextSearchDimension; }
    // The fits the last length-scale search spent of its budget (0 when it only fitted).
    int searchEvaluations() const noexcept { return lastSearchEvaluations; }

private:
    // Buffers of the fit, reused from fit to fit and never copied with the model (a copy
    // starts with empty ones): every value in them is rewritten before it is read.
    struct Workspace
    {
        DenseMatrix kernelMatrix;  // K, lower triangle
        DenseMatrix kernelInverse; // K^-1, lower triangle
        DenseMatrix inverseScratch;
        // r^2 of every used pair (in the order of pairDistances) for the weights radiusWeights
        // (empty when there is none), and the incremental updates it has taken since it was
        // last summed in full.
        std::vector<double> squaredRadius;
        std::vector<double> radiusWeights;
        int radiusUpdates = 0;
        std::vector<LikelihoodTerms> terms, trialTerms; // per observation, at f and at the step tried
        std::vector<double> gradient, weightedLatent, curvature;
        std::vector<double> f, candidate, target, whitened;

        // The fit at the best vector of a length-scale search so far.
        CholeskyFactor bestKernelFactor;
        DenseMatrix bestKernelInverse;
        CholeskyFactor bestPosteriorFactor;
        std::vector<double> bestLatent, bestAlpha;
        double bestEvidence = 0.0;

        Workspace() = default;
        Workspace (const Workspace&) noexcept {}
        Workspace& operator= (const Workspace&) noexcept { return *this; }
        Workspace (Workspace&&) noexcept = default;
        Workspace& operator= (Workspace&&) noexcept = default;
        ~Workspace() = default;
    };

    int dimensionCount;
    int pointCount = 0;
    // The distance vectors of the used pairs (i > j in the order of usedPoints), row by row:
    // row i starts at i (i - 1) / 2 * dimensions and holds its i pairs dimension by dimension,
    // so dimension k of pair (i, j) is at that start + k * i + j.
    std::vector<double> pairDistances;
    std::vector<PreferenceObservation> observations;
    std::vector<double> scales;
    std::vector<double> weights;
    bool fitted = false;
    CholeskyFactor kernelFactor;
    CholeskyFactor posteriorFactor;
    std::vector<double> latentValues;
    std::vector<double> alpha;
    double evidence = 0.0;

    // The training points that take part in the fit (finite distances), and the observations
    // between them with their indices into that list.
    std::vector<int> usedPoints;
    std::vector<int> compactIndex;
    std::vector<PreferenceObservation> fitObservations;
    int nextSearchDimension = 0;
    int lastSearchEvaluations = 0;
    std::uint64_t training = 0;
    Workspace work;

    void updateWeights();
    void selectUsedPoints (std::span<const double> trainingDistances);
    void selectObservations();
    void leaveOutNonFinitePoints (std::span<const double> trainingDistances);
    bool gatherPairDistances (std::span<const double> trainingDistances);
    void updateSquaredRadius();
    bool buildKernelFactor();
    bool fitFromKernel();
    double likelihoodAt (const std::vector<double>& f, std::vector<LikelihoodTerms>& terms) const;
    void sumsAt (const std::vector<double>& f, const std::vector<LikelihoodTerms>& terms);
    double psi (const std::vector<double>& f, double logLikelihood);
    bool factorPosterior();
    // Kernel values to the used training points; false when a distance is not finite.
    bool kernelVector (const double* distancesToTraining, std::vector<double>& k) const;
};

} // namespace quillotone::guess
