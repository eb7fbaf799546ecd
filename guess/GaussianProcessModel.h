#pragma once

#include "guess/DenseLinearAlgebra.h"
#include "guess/Descriptor.h"
#include "guess/PreferenceLikelihood.h"

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace quillotone::guess
{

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

    // The pairs of used points before row i (i > j), in the layout of pairDistances.
    static std::size_t pairsBefore (std::size_t row) noexcept { return row == 0 ? 0 : row * (row - 1) / 2; }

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
