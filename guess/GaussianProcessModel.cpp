// The preference model's construction, training data and prediction. The kernel is in
// GaussianProcessKernel.cpp, the Laplace fit and its evidence in GaussianProcessLaplaceFit.cpp,
// the length-scale search in GaussianProcessLengthScales.cpp.

#include "guess/GaussianProcessModel.h"

#include "guess/VectorMath.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>

namespace quillotone::guess
{
using namespace vectormath;

namespace
{
// Floor for the variance that predict returns: rounding can push the difference it computes to
// zero or slightly below, and a caller could not take the root of that.
constexpr double smallestVariance = 1e-9;
} // namespace

// scales is sized from the dimensionCount member, not from the argument, so a negative count has
// become 0 before the cast to a size. This relies on dimensionCount being declared before scales
// in the class.
GaussianProcessModel::GaussianProcessModel (int dimensionCount_)
    : dimensionCount (std::max (0, dimensionCount_)),
      scales (static_cast<std::size_t> (dimensionCount), initialLengthScale)
{
    updateWeights();
}

void GaussianProcessModel::setTraining (int newCount, std::span<const double> trainingDistances, std::vector<PreferenceObservation> preferences)
{
    newCount = std::max (0, newCount);
    const auto previousCount = static_cast<std::size_t> (pointCount);
    const auto n = static_cast<std::size_t> (newCount);
    // A grown or unchanged list keeps its latent values as the next starting point and gives new
    // points 0 (5 to 7 points: five kept, two zeros). A smaller count does not tell which points
    // went, so all restart at 0.
    if (n >= previousCount)
        latentValues.resize (n, 0.0);
    else
        latentValues.assign (n, 0.0);

    pointCount = newCount;
    observations = std::move (preferences);
    fitted = false;
    // Reads pointCount and fills compactIndex, which selectObservations needs to translate the
    // observations, so the order of these steps matters.
    selectUsedPoints (trainingDistances);
    selectObservations();
    // An empty radiusWeights marks the squared radii as absent. They were summed from the previous
    // distances and must not be updated any further.
    work.radiusWeights.clear();
    static std::atomic<std::uint64_t> lastTraining { 0 };
    // Incrementing before storing makes the first number 1, so 0 remains the mark of a model that
    // was given no training data. The counter is atomic because models on different threads share
    // it.
    training = ++lastTraining;
}

// Keeps the used points, pair distances, latent values and training identity; the observations are
// translated again through the compactIndex of the last setTraining.
void GaussianProcessModel::setObservations (std::vector<PreferenceObservation> preferences)
{
    observations = std::move (preferences);
    fitted = false;
    selectObservations();
}

void GaussianProcessModel::setLengthScales (std::span<const double> newScales)
{
    for (std::size_t k = 0; k < scales.size(); ++k)
    {
        // A list that is too short puts the remaining dimensions back to the initial scale instead
        // of keeping their old one.
        const double scale = k < newScales.size() ? newScales[k] : initialLengthScale;
        // updateWeights divides by the square of the scale, so zero, negative and non-finite
        // values fall back to the initial one.
        scales[k] = (scale > 0.0 && std::isfinite (scale)) ? scale : initialLengthScale;
    }
    updateWeights();
    fitted = false;
}

// start is indexed by training point, left-out points included, and not by position in usedPoints.
void GaussianProcessModel::setWarmStart (std::span<const double> start)
{
    for (std::size_t i = 0; i < latentValues.size(); ++i)
        latentValues[i] = i < start.size() && std::isfinite (start[i]) ? start[i] : 0.0;
    fitted = false;
}

void GaussianProcessModel::updateWeights()
{
    weights.resize (scales.size());
    for (std::size_t k = 0; k < scales.size(); ++k)
        weights[k] = 1.0 / (scales[k] * scales[k]);
}

bool GaussianProcessModel::isUsed (int point) const noexcept
{
    return point >= 0 && point < static_cast<int> (compactIndex.size()) && compactIndex[static_cast<std::size_t> (point)] >= 0;
}

void GaussianProcessModel::selectUsedPoints (std::span<const double> trainingDistances)
{
    const int n = pointCount;
    const auto size = static_cast<std::size_t> (n);
    const auto dims = static_cast<std::size_t> (dimensionCount);
    // Filled before the size check, so an array of the wrong size leaves every point unused and
    // selectObservations then drops all observations.
    compactIndex.assign (size, -1);
    usedPoints.clear();
    pairDistances.clear();
    if (trainingDistances.size() != size * size * dims)
        return; // distances that do not fit the point count: nothing can be fitted

    // Usually every distance is finite and one pass both checks and gathers them.
    usedPoints.resize (size);
    std::iota (usedPoints.begin(), usedPoints.end(), 0);
    // After a failed pass pairDistances holds non-finite values. The second pass overwrites it for
    // the smaller set, whose pairs are all finite, so its result needs no check.
    if (! gatherPairDistances (trainingDistances))
    {
        leaveOutNonFinitePoints (trainingDistances);
        gatherPairDistances (trainingDistances);
    }

    // compactIndex is the inverse of usedPoints: with points 0, 2 and 3 used out of four it reads
    // 0, -1, 1, 2.
    for (std::size_t c = 0; c < usedPoints.size(); ++c)
        compactIndex[static_cast<std::size_t> (usedPoints[c])] = static_cast<int> (c);
}

// The observations between used points, with their indices into usedPoints.
void GaussianProcessModel::selectObservations()
{
    fitObservations.clear();
    for (const auto& observation : observations)
    {
        // A second index of -1 is valid, marks an observation without a second point and stays -1
        // in the copy.
        if (! isUsed (observation.first) || (observation.second != -1 && ! isUsed (observation.second)))
            continue;
        // Works on a copy, since observations must keep the training indices for the next
        // translation.
        auto compact = observation;
        compact.first = compactIndex[static_cast<std::size_t> (observation.first)];
        if (observation.second >= 0)
            compact.second = compactIndex[static_cast<std::size_t> (observation.second)];
        fitObservations.push_back (compact);
    }
}

// Leaves out, worst first, the points that share a non-finite distance vector, until none is left.
void GaussianProcessModel::leaveOutNonFinitePoints (std::span<const double> trainingDistances)
{
    const auto size = static_cast<std::size_t> (pointCount);
    const auto dims = static_cast<std::size_t> (dimensionCount);
    std::vector<int> badPairs (size, 0);
    std::vector<std::pair<int, int>> bad;
    for (std::size_t i = 0; i < size; ++i)
    {
        const double* row = trainingDistances.data() + i * size * dims;
        // Covers the i pairs below the diagonal, the same ones gatherPairDistances reads; values
        // on or above the diagonal do not count against a point.
        if (allFinite (row, static_cast<int> (i * dims)))
            continue;
        for (std::size_t j = 0; j < i; ++j)
            if (! allFinite (row + j * dims, dimensionCount))
            {
                bad.emplace_back (static_cast<int> (i), static_cast<int> (j));
                ++badPairs[i];
                ++badPairs[j];
            }
    }
    std::vector<char> excluded (size, 0);
    // Bad pairs (1,0), (2,1) and (3,1) give the counts 1, 3, 1, 1: point 1 goes first, the others
    // fall to 0 and stay. On a tie the lowest index goes.
    while (! bad.empty())
    {
        const auto worst = std::max_element (badPairs.begin(), badPairs.end());
        // bad is not shortened, so the loop ends here, once no remaining point belongs to a bad
        // pair.
        if (*worst == 0)
            break;
        const int point = static_cast<int> (worst - badPairs.begin());
        excluded[static_cast<std::size_t> (point)] = 1;
        for (const auto& [i, j] : bad)
            if ((i == point || j == point) && ! excluded[static_cast<std::size_t> (i == point ? j : i)])
                --badPairs[static_cast<std::size_t> (i == point ? j : i)];
        badPairs[static_cast<std::size_t> (point)] = 0;
    }

    // The ascending order matters: gatherPairDistances takes the later used point as the row, so
    // it stays in the half that was checked above.
    usedPoints.clear();
    for (std::size_t i = 0; i < size; ++i)
        if (! excluded[i])
            usedPoints.push_back (static_cast<int> (i));
}

// Gathers the pairs of the used points into pairDistances; false when one of them is not finite.
bool GaussianProcessModel::gatherPairDistances (std::span<const double> trainingDistances)
{
    const auto m = usedPoints.size();
    const auto n = static_cast<std::size_t> (pointCount);
    const auto dims = static_cast<std::size_t> (dimensionCount);
    pairDistances.resize (pairsBefore (m) * dims);
    // 0 * x is 0 for every finite x and not a number otherwise; four sums run side by side.
    double finiteCheck[4] = {};
    // Row i's pairs with the used points before it: i values per dimension, dimension by dimension.
    for (std::size_t i = 1; i < m; ++i)
    {
        const double* row = trainingDistances.data() + static_cast<std::size_t> (usedPoints[i]) * n * dims;
        double* out = pairDistances.data() + pairsBefore (i) * dims;
        for (std::size_t k = 0; k < dims; ++k)
        {
            // For i = 3 and two dimensions, three pairs come before the row, so out starts at 6
            // and dimension 1 at 9.
            double* dimension = out + k * i;
            for (std::size_t j = 0; j < i; ++j)
            {
                const double d = row[static_cast<std::size_t> (usedPoints[j]) * dims + k];
                dimension[j] = d;
                finiteCheck[j % 4] += 0.0 * d;
            }
        }
    }
    // One non-finite distance makes the total not a number, which compares unequal to 0. Compiler
    // options that let 0 * d be folded to 0 would disable this check.
    return finiteCheck[0] + finiteCheck[1] + finiteCheck[2] + finiteCheck[3] == 0.0;
}

//==============================================================================
bool GaussianProcessModel::kernelVector (const double* distancesToTraining, std::vector<double>& k) const
{
    // distancesToTraining covers all training points, while k follows usedPoints, the order of the
    // factors and alpha. On false, k is only partly filled.
    k.resize (usedPoints.size());
    const auto dims = static_cast<std::size_t> (dimensionCount);
    for (std::size_t i = 0; i < usedPoints.size(); ++i)
    {
        const double* d = distancesToTraining + static_cast<std::size_t> (usedPoints[i]) * dims;
        if (! allFinite (d, dimensionCount))
            return false;
        k[i] = kernel (d);
    }
    return true;
}
// Falls back to the prior, mean 0 and variance 1, when the model is unfitted, the distances are
// too few, or one to a used point is not finite.
Prediction GaussianProcessModel::predict (std::span<const double> distancesToTraining) const
{
    const auto needed = static_cast<std::size_t> (pointCount) * static_cast<std::size_t> (dimensionCount);
    std::vector<double> k;
    if (! fitted || distancesToTraining.size() < needed || ! kernelVector (distancesToTraining.data(), k))
        return {};

    // k.K^-1 k = |L^-1 k|^2 and a.B^-1 a = |L_B^-1 a|^2 with a = K^-1 k.
    const int m = static_cast<int> (k.size());
    std::vector<double> a = k;
    kernelFactor.solveLowerInPlace (a.data());
    // Must be read between the two solves: here a is L^-1 k, and after the upper solve it is K^-1
    // k.
    const double explained = squaredNorm (a);
    kernelFactor.solveUpperInPlace (a.data());
    std::vector<double> b = a;
    posteriorFactor.solveLowerInPlace (b.data());

    Prediction prediction;
    prediction.mean = dot (k.data(), alpha.data(), m);
    // Starts from the prior variance 1, takes off what the training points explain and adds back
    // the uncertainty of the fit: explained 0.75 and |b|^2 0.25 leave 0.5.
    const double variance = 1.0 - explained + squaredNorm (b);
    prediction.variance = variance > smallestVariance ? variance : smallestVariance;
    return prediction;
}

// Returns an m by m matrix of zeros when the model is unfitted or either array is too short.
// Unlike predict, it puts no floor under the diagonal.
DenseMatrix GaussianProcessModel::covariance (int m, std::span<const double> testToTraining, std::span<const double> testToTest) const
{
    m = std::max (0, m);
    DenseMatrix result (m, m, 0.0);
    const auto points = static_cast<std::size_t> (m);
    const auto dims = static_cast<std::size_t> (dimensionCount);
    const auto n = static_cast<std::size_t> (pointCount);
    if (! fitted || testToTraining.size() < points * n * dims || testToTest.size() < points * points * dims)
        return result;

    // Per point: v = L^-1 k (so k_p.K^-1 k_q = v_p.v_q) and u = L_B^-1 K^-1 k (so a_p.B^-1 a_q = u_p.u_q).
    // A point with a non-finite distance to the training set is treated as unrelated to it.
    const auto used = usedPoints.size();
    // The zero vectors serve points that are skipped below: both dot products vanish, leaving
    // variance 1 and covariance 0.
    std::vector<std::vector<double>> v (points, std::vector<double> (used, 0.0));
    std::vector<std::vector<double>> u (points, std::vector<double> (used, 0.0));
    std::vector<char> related (points, 0);
    std::vector<double> k;
    for (std::size_t p = 0; p < points; ++p)
    {
        if (! kernelVector (testToTraining.data() + p * n * dims, k))
            continue;
        related[p] = 1;
        v[p] = k;
        kernelFactor.solveLowerInPlace (v[p].data());
        u[p] = v[p];
        kernelFactor.solveUpperInPlace (u[p].data());
        posteriorFactor.solveLowerInPlace (u[p].data());
    }

    const int usedCount = static_cast<int> (used);
    for (std::size_t p = 0; p < points; ++p)
    {
        // Computes one half and mirrors it, so the result is exactly symmetric and testToTest is
        // read only where q < p.
        for (std::size_t q = 0; q <= p; ++q)
        {
            double prior = 1.0;
            if (q != p)
            {
                const double* d = testToTest.data() + (p * points + q) * dims;
                prior = allFinite (d, dimensionCount) && related[p] && related[q] ? kernel (d) : 0.0;
            }
            const double value = prior - dot (v[p].data(), v[q].data(), usedCount) + dot (u[p].data(), u[q].data(), usedCount);
            result.at (static_cast<int> (p), static_cast<int> (q)) = value;
            result.at (static_cast<int> (q), static_cast<int> (p)) = value;
        }
    }
    return result;
}

} // namespace quillotone::guess
