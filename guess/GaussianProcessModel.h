#pragma once

#include "guess/Descriptor.h"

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
    double logDeterminant() const noexcept;
};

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

    void setTraining (int pointCount, std::vector<double> trainingDistances, std::vector<PreferenceObservation> preferences);
    void setLengthScales (std::span<const double> scales);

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

private:
    struct LikelihoodSums
    {
        std::vector<double> gradient;
        std::vector<double> weightedLatent;
        DenseMatrix precision; // K^-1 + W

        void reset (const DenseMatrix& kernelInverse);
    };

    int dimensionCount;
    int pointCount = 0;
    std::vector<double> distances;
    std::vector<PreferenceObservation> observations;
    std::vector<double> scales;
    std::vector<double> weights;
    bool fitted = false;
    CholeskyFactor kernelFactor;
    CholeskyFactor posteriorFactor;
    DenseMatrix kernelInverse;
    std::vector<double> latentValues;
    std::vector<double> alpha;
    double evidence = 0.0;

    // The training points that take part in the fit (finite distances), and the observations
    // between them with their indices into that list.
    std::vector<int> usedPoints;
    std::vector<int> compactIndex;
    std::vector<PreferenceObservation> fitObservations;
    int nextSearchDimension = 0;

    void updateWeights();
    void selectUsedPoints();
    const double* trainingDistance (int i, int j) const noexcept;
    bool buildKernelFactor();
    double likelihoodAt (const std::vector<double>& f, LikelihoodSums* sums) const;
    double psi (const std::vector<double>& f, double logLikelihood) const;
    // Kernel values to the used training points; false when a distance is not finite.
    bool kernelVector (const double* distancesToTraining, std::vector<double>& k) const;
};

} // namespace quillotone::guess
