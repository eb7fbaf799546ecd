#include "guess/GaussianProcessModel.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
    #include <emmintrin.h>
    #define QUILLOTONE_SSE2 1
#else
    #define QUILLOTONE_SSE2 0
#endif

namespace quillotone::guess
{
namespace
{
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double sqrtTwo = 1.4142135623730951;
constexpr double sqrtFive = 2.23606797749979;
constexpr double inverseSqrtTwoPi = 0.3989422804014327;
constexpr double probitClamp = 35.0;
constexpr double smallestProbability = 1e-300;
constexpr double intervalSwitchProbability = 1e-250;
constexpr double kernelDiagonal = 1.000001;
constexpr int maxNewtonIterations = 40;
constexpr double newtonTolerance = 1e-7;
constexpr double acceptanceSlack = 1e-10;
constexpr double smallestStep = 0.001;
constexpr double initialSearchStep = 0.5;
constexpr double finalSearchStep = 0.06;
constexpr double improvementThreshold = 1e-9;
constexpr double smallestVariance = 1e-9;
constexpr int jitterAttempts = 10;

double normalDensity (double z) noexcept
{
    return inverseSqrtTwoPi * std::exp (-0.5 * z * z);
}

#if QUILLOTONE_SSE2
double horizontalSum (__m128d v) noexcept
{
    return _mm_cvtsd_f64 (_mm_add_sd (v, _mm_unpackhi_pd (v, v)));
}
#endif

// Four partial sums in two vector registers.
double dot (const double* a, const double* b, int n) noexcept
{
    int i = 0;
    double sum = 0.0;
#if QUILLOTONE_SSE2
    __m128d s0 = _mm_setzero_pd(), s1 = _mm_setzero_pd();
    for (; i + 4 <= n; i += 4)
    {
        s0 = _mm_add_pd (s0, _mm_mul_pd (_mm_loadu_pd (a + i), _mm_loadu_pd (b + i)));
        s1 = _mm_add_pd (s1, _mm_mul_pd (_mm_loadu_pd (a + i + 2), _mm_loadu_pd (b + i + 2)));
    }
    sum = horizontalSum (_mm_add_pd (s0, s1));
#endif
    for (; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}

void addScaled (double* target, const double* source, double scale, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        target[i] += scale * source[i];
}

bool allFinite (const double* values, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        if (! std::isfinite (values[i]))
            return false;
    return true;
}

double squaredNorm (const std::vector<double>& v) noexcept
{
    return dot (v.data(), v.data(), static_cast<int> (v.size()));
}

LikelihoodTerms upperTail (double z, double noise) noexcept
{
    auto terms = probitTail (z, noise);
    terms.derivative = -terms.derivative;
    return terms;
}
} // namespace

LikelihoodTerms probitTail (double z, double noise) noexcept
{
    const double zc = std::clamp (z, -probitClamp, probitClamp);
    const double p = std::max (smallestProbability, 0.5 * std::erfc (-zc / sqrtTwo));
    const double lambda = normalDensity (zc) / p;
    return { std::log (p), lambda / noise, std::max (0.0, (zc + lambda) * lambda) / (noise * noise) };
}

LikelihoodTerms intervalProbit (double x, double lower, double upper, double noise) noexcept
{
    const bool hasLower = std::isfinite (lower);
    const bool hasUpper = std::isfinite (upper);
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

//==============================================================================
DenseMatrix::DenseMatrix (int rowCount, int colCount, double fill)
    : rows (std::max (0, rowCount)),
      cols (std::max (0, colCount)),
      values (static_cast<std::size_t> (rows) * static_cast<std::size_t> (cols), fill)
{
}

//==============================================================================
namespace
{
// The four products of rows a0, a1 with rows b0, b1 over n entries: {a0.b0, a0.b1, a1.b0, a1.b1}.
// Four sums share the loads; each keeps an even and an odd partial sum in one vector register.
void dotTwoByTwo (const double* a0, const double* a1, const double* b0, const double* b1, int n, double* out) noexcept
{
    int i = 0;
#if QUILLOTONE_SSE2
    __m128d s00 = _mm_setzero_pd(), s01 = _mm_setzero_pd(), s10 = _mm_setzero_pd(), s11 = _mm_setzero_pd();
    for (; i + 2 <= n; i += 2)
    {
        const __m128d x = _mm_loadu_pd (a0 + i), y = _mm_loadu_pd (a1 + i);
        const __m128d p = _mm_loadu_pd (b0 + i), q = _mm_loadu_pd (b1 + i);
        s00 = _mm_add_pd (s00, _mm_mul_pd (x, p));
        s01 = _mm_add_pd (s01, _mm_mul_pd (x, q));
        s10 = _mm_add_pd (s10, _mm_mul_pd (y, p));
        s11 = _mm_add_pd (s11, _mm_mul_pd (y, q));
    }
    out[0] = horizontalSum (s00);
    out[1] = horizontalSum (s01);
    out[2] = horizontalSum (s10);
    out[3] = horizontalSum (s11);
#else
    out[0] = out[1] = out[2] = out[3] = 0.0;
#endif
    for (; i < n; ++i)
    {
        out[0] += a0[i] * b0[i];
        out[1] += a0[i] * b1[i];
        out[2] += a1[i] * b0[i];
        out[3] += a1[i] * b1[i];
    }
}

// The two products of row a with rows b0 and b1 over n entries.
void dotOneByTwo (const double* a, const double* b0, const double* b1, int n, double* out) noexcept
{
    int i = 0;
#if QUILLOTONE_SSE2
    __m128d s0 = _mm_setzero_pd(), s1 = _mm_setzero_pd();
    for (; i + 2 <= n; i += 2)
    {
        const __m128d x = _mm_loadu_pd (a + i);
        s0 = _mm_add_pd (s0, _mm_mul_pd (x, _mm_loadu_pd (b0 + i)));
        s1 = _mm_add_pd (s1, _mm_mul_pd (x, _mm_loadu_pd (b1 + i)));
    }
    out[0] = horizontalSum (s0);
    out[1] = horizontalSum (s1);
#else
    out[0] = out[1] = 0.0;
#endif
    for (; i < n; ++i)
    {
        out[0] += a[i] * b0[i];
        out[1] += a[i] * b1[i];
    }
}

bool setPivot (double* row, int r, double radicand) noexcept
{
    if (! (radicand > 0.0) || ! std::isfinite (radicand))
        return false;
    row[r] = std::sqrt (radicand);
    return true;
}

// Factorisation of a + jitter I into lower, row by row, two rows at a time against two earlier
// rows at a time; false when a pivot is not positive.
bool factoriseWithJitter (const DenseMatrix& a, double jitter, DenseMatrix& lower) noexcept
{
    const int n = a.rows;
    int r = 0;
    for (; r + 2 <= n; r += 2)
    {
        double* row0 = lower.row (r);
        double* row1 = lower.row (r + 1);
        const double* a0 = a.row (r);
        const double* a1 = a.row (r + 1);
        int k = 0;
        for (; k + 2 <= r; k += 2)
        {
            const double* rowK0 = lower.row (k);
            const double* rowK1 = lower.row (k + 1);
            double d[4];
            dotTwoByTwo (row0, row1, rowK0, rowK1, k, d);
            row0[k] = (a0[k] - d[0]) / rowK0[k];
            row1[k] = (a1[k] - d[2]) / rowK0[k];
            row0[k + 1] = (a0[k + 1] - d[1] - row0[k] * rowK1[k]) / rowK1[k + 1];
            row1[k + 1] = (a1[k + 1] - d[3] - row1[k] * rowK1[k]) / rowK1[k + 1];
        }
        for (; k < r; ++k)
        {
            const double* rowK = lower.row (k);
            row0[k] = (a0[k] - dot (row0, rowK, k)) / rowK[k];
            row1[k] = (a1[k] - dot (row1, rowK, k)) / rowK[k];
        }
        if (! setPivot (row0, r, a0[r] + jitter - dot (row0, row0, r)))
            return false;
        row1[r] = (a1[r] - dot (row1, row0, r)) / row0[r];
        if (! setPivot (row1, r + 1, a1[r + 1] + jitter - dot (row1, row1, r + 1)))
            return false;
    }
    for (; r < n; ++r)
    {
        double* rowR = lower.row (r);
        const double* rowA = a.row (r);
        for (int k = 0; k < r; ++k)
        {
            const double* rowK = lower.row (k);
            rowR[k] = (rowA[k] - dot (rowR, rowK, k)) / rowK[k];
        }
        if (! setPivot (rowR, r, rowA[r] + jitter - dot (rowR, rowR, r)))
            return false;
    }
    return true;
}
} // namespace

bool CholeskyFactor::factorise (const DenseMatrix& a)
{
    jitter = 0.0;
    if (a.rows != a.cols)
    {
        lower = {};
        return false;
    }
    const int n = a.rows;
    // Only the lower triangle is ever written, so a factor of the same size can be reused as it is.
    if (lower.rows != n || lower.cols != n)
        lower = DenseMatrix (n, n, 0.0);
    if (factoriseWithJitter (a, 0.0, lower))
        return true;

    double diagonalMean = 0.0;
    for (int i = 0; i < n; ++i)
        diagonalMean += a.at (i, i);
    diagonalMean = n > 0 ? diagonalMean / n : 0.0;
    if (! (diagonalMean > 0.0) || ! std::isfinite (diagonalMean))
        diagonalMean = 1.0;

    double trial = diagonalMean * 1e-10;
    for (int attempt = 0; attempt < jitterAttempts; ++attempt, trial *= 10.0)
    {
        if (factoriseWithJitter (a, trial, lower))
        {
            jitter = trial;
            return true;
        }
    }
    lower = {};
    return false;
}

void CholeskyFactor::solveLowerInPlace (double* x) const noexcept
{
    const int n = size();
    for (int i = 0; i < n; ++i)
    {
        const double* rowI = lower.row (i);
        x[i] = (x[i] - dot (rowI, x, i)) / rowI[i];
    }
}

void CholeskyFactor::solveUpperInPlace (double* x) const noexcept
{
    // Back substitution with L^T, reading L by rows: once x[i] is known, its share is
    // taken off every earlier equation.
    for (int i = size() - 1; i >= 0; --i)
    {
        const double* rowI = lower.row (i);
        x[i] /= rowI[i];
        addScaled (x, rowI, -x[i], i);
    }
}

void CholeskyFactor::solveInPlace (double* x) const noexcept
{
    solveLowerInPlace (x);
    solveUpperInPlace (x);
}

std::vector<double> CholeskyFactor::solve (std::span<const double> y) const
{
    std::vector<double> x (y.begin(), y.end());
    x.resize (static_cast<std::size_t> (size()), 0.0);
    solveInPlace (x.data());
    return x;
}

void CholeskyFactor::multiplyLower (const double* z, double* out) const noexcept
{
    for (int i = 0; i < size(); ++i)
        out[i] = dot (lower.row (i), z, i + 1);
}

DenseMatrix CholeskyFactor::inverse() const
{
    const int n = size();
    // Row i of u is column i of L^-1 (u = L^-T, upper triangular): u[i][i] = 1 / L[i][i] and
    // u[i][k] = -(L[k][i..k) . u[i][i..k)) / L[k][k]. Columns i and i + 1 are solved together;
    // u[i + 1][i] stays 0, so both products can start at i.
    DenseMatrix u (n, n, 0.0);
    for (int i = 0; i < n; i += 2)
    {
        const bool pair = i + 1 < n;
        double* u0 = u.row (i);
        double* u1 = pair ? u.row (i + 1) : u0;
        u0[i] = 1.0 / lower.at (i, i);
        if (pair)
        {
            u0[i + 1] = -lower.at (i + 1, i) * u0[i] / lower.at (i + 1, i + 1);
            u1[i + 1] = 1.0 / lower.at (i + 1, i + 1);
        }
        for (int k = i + (pair ? 2 : 1); k < n; ++k)
        {
            const double* rowL = lower.row (k);
            double d[2];
            dotOneByTwo (rowL + i, u0 + i, u1 + i, k - i, d);
            u0[k] = -d[0] / rowL[k];
            if (pair)
                u1[k] = -d[1] / rowL[k];
        }
    }

    // (L L^T)^-1 = u u^T: entry (i, j), j <= i, is u[i][i..n) . u[j][i..n). Two rows by two rows,
    // lower triangle, then mirrored so that the result is exactly symmetric.
    DenseMatrix result (n, n, 0.0);
    for (int i = 0; i < n; i += 2)
    {
        const bool pair = i + 1 < n;
        const double* ui0 = u.row (i) + i;
        const double* ui1 = pair ? u.row (i + 1) + i : ui0;
        const int length = n - i;
        for (int j = 0; j <= i; j += 2)
        {
            const double* uj0 = u.row (j) + i;
            const double* uj1 = j + 1 < n ? u.row (j + 1) + i : uj0;
            double d[4];
            dotTwoByTwo (ui0, ui1, uj0, uj1, length, d);
            result.at (i, j) = d[0];
            if (j + 1 <= i)
                result.at (i, j + 1) = d[1];
            if (pair)
            {
                result.at (i + 1, j) = d[2];
                result.at (i + 1, j + 1) = d[3];
            }
        }
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j)
            result.at (j, i) = result.at (i, j);
    return result;
}

double CholeskyFactor::logDeterminant() const noexcept
{
    double sum = 0.0;
    for (int i = 0; i < size(); ++i)
        sum += std::log (lower.at (i, i));
    return 2.0 * sum;
}

//==============================================================================
GaussianProcessModel::GaussianProcessModel (int dimensionCount_)
    : dimensionCount (std::max (0, dimensionCount_)),
      scales (static_cast<std::size_t> (dimensionCount), initialLengthScale)
{
    updateWeights();
}

void GaussianProcessModel::setTraining (int newCount, std::vector<double> trainingDistances, std::vector<PreferenceObservation> preferences)
{
    newCount = std::max (0, newCount);
    const auto previousCount = static_cast<std::size_t> (pointCount);
    const auto n = static_cast<std::size_t> (newCount);
    if (n >= previousCount)
        latentValues.resize (n, 0.0);
    else
        latentValues.assign (n, 0.0);

    pointCount = newCount;
    distances = std::move (trainingDistances);
    observations = std::move (preferences);
    fitted = false;
    selectUsedPoints();
}

void GaussianProcessModel::setLengthScales (std::span<const double> newScales)
{
    for (std::size_t k = 0; k < scales.size(); ++k)
    {
        const double scale = k < newScales.size() ? newScales[k] : initialLengthScale;
        scales[k] = (scale > 0.0 && std::isfinite (scale)) ? scale : initialLengthScale;
    }
    updateWeights();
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

const double* GaussianProcessModel::trainingDistance (int i, int j) const noexcept
{
    const auto n = static_cast<std::size_t> (pointCount);
    return distances.data() + (static_cast<std::size_t> (i) * n + static_cast<std::size_t> (j)) * static_cast<std::size_t> (dimensionCount);
}

void GaussianProcessModel::selectUsedPoints()
{
    const int n = pointCount;
    const auto expected = static_cast<std::size_t> (n) * static_cast<std::size_t> (n) * static_cast<std::size_t> (dimensionCount);
    compactIndex.assign (static_cast<std::size_t> (n), -1);
    usedPoints.clear();
    fitObservations.clear();
    if (distances.size() != expected)
        return; // distances that do not fit the point count: nothing can be fitted

    // Leave out, worst first, the points that share a non-finite distance vector, until none is left.
    std::vector<int> badPairs (static_cast<std::size_t> (n), 0);
    std::vector<std::pair<int, int>> bad;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j)
            if (! allFinite (trainingDistance (i, j), dimensionCount))
            {
                bad.emplace_back (i, j);
                ++badPairs[static_cast<std::size_t> (i)];
                ++badPairs[static_cast<std::size_t> (j)];
            }
    std::vector<char> excluded (static_cast<std::size_t> (n), 0);
    while (true)
    {
        const auto worst = std::max_element (badPairs.begin(), badPairs.end());
        if (worst == badPairs.end() || *worst == 0)
            break;
        const int point = static_cast<int> (worst - badPairs.begin());
        excluded[static_cast<std::size_t> (point)] = 1;
        for (const auto& [i, j] : bad)
            if ((i == point || j == point) && ! excluded[static_cast<std::size_t> (i == point ? j : i)])
                --badPairs[static_cast<std::size_t> (i == point ? j : i)];
        badPairs[static_cast<std::size_t> (point)] = 0;
    }

    for (int i = 0; i < n; ++i)
        if (! excluded[static_cast<std::size_t> (i)])
        {
            compactIndex[static_cast<std::size_t> (i)] = static_cast<int> (usedPoints.size());
            usedPoints.push_back (i);
        }

    for (const auto& observation : observations)
    {
        if (! isUsed (observation.first) || (observation.second != -1 && ! isUsed (observation.second)))
            continue;
        auto compact = observation;
        compact.first = compactIndex[static_cast<std::size_t> (observation.first)];
        if (observation.second >= 0)
            compact.second = compactIndex[static_cast<std::size_t> (observation.second)];
        fitObservations.push_back (compact);
    }
}

double GaussianProcessModel::kernel (const double* distance) const noexcept
{
    double r2 = dot (weights.data(), distance, dimensionCount);
    if (! (r2 < infinity))
        return 0.0;
    r2 = std::max (0.0, r2);
    const double r = std::sqrt (r2);
    return (1.0 + sqrtFive * r + 5.0 / 3.0 * r2) * std::exp (-sqrtFive * r);
}

bool GaussianProcessModel::buildKernelFactor()
{
    const int m = static_cast<int> (usedPoints.size());
    DenseMatrix k (m, m, 0.0);
    for (int i = 0; i < m; ++i)
    {
        k.at (i, i) = kernelDiagonal;
        for (int j = 0; j < i; ++j)
        {
            const double value = kernel (trainingDistance (usedPoints[static_cast<std::size_t> (i)], usedPoints[static_cast<std::size_t> (j)]));
            k.at (i, j) = value;
            k.at (j, i) = value;
        }
    }
    if (! kernelFactor.factorise (k))
        return false;
    kernelInverse = kernelFactor.inverse();
    return true;
}

// Sums the observations' log-likelihoods at f; optionally their gradient g, the product W f,
// and W added into precision (W holds one 2 x 2 block per observation, or one diagonal entry
// for an observation against utility 0).
double GaussianProcessModel::likelihoodAt (const std::vector<double>& f, LikelihoodSums* sums) const
{
    double total = 0.0;
    for (const auto& observation : fitObservations)
    {
        const auto a = static_cast<std::size_t> (observation.first);
        const bool paired = observation.second >= 0;
        const auto b = static_cast<std::size_t> (paired ? observation.second : 0);
        const double x = f[a] - (paired ? f[b] : 0.0);
        const auto terms = intervalProbit (x, observation.lower, observation.upper, observation.noise);
        total += terms.logLikelihood;
        if (sums == nullptr)
            continue;
        const double w = terms.curvature;
        sums->gradient[a] += terms.derivative;
        sums->precision.at (observation.first, observation.first) += w;
        if (paired)
        {
            sums->gradient[b] -= terms.derivative;
            sums->weightedLatent[a] += w * x;
            sums->weightedLatent[b] -= w * x;
            sums->precision.at (observation.second, observation.second) += w;
            sums->precision.at (observation.first, observation.second) -= w;
            sums->precision.at (observation.second, observation.first) -= w;
        }
        else
        {
            sums->weightedLatent[a] += w * f[a];
        }
    }
    return total;
}

void GaussianProcessModel::LikelihoodSums::reset (const DenseMatrix& kernelInverse)
{
    gradient.assign (static_cast<std::size_t> (kernelInverse.rows), 0.0);
    weightedLatent.assign (gradient.size(), 0.0);
    precision = kernelInverse;
}

double GaussianProcessModel::psi (const std::vector<double>& f, double logLikelihood) const
{
    std::vector<double> whitened = f;
    kernelFactor.solveLowerInPlace (whitened.data());
    return logLikelihood - 0.5 * squaredNorm (whitened);
}

bool GaussianProcessModel::fit()
{
    fitted = false;
    if (pointCount == 0 || observations.empty() || usedPoints.empty() || fitObservations.empty())
        return false;
    if (! buildKernelFactor())
        return false;

    const auto m = usedPoints.size();
    std::vector<double> f (m);
    for (std::size_t i = 0; i < m; ++i)
        f[i] = latentValues[static_cast<std::size_t> (usedPoints[i])];

    LikelihoodSums sums;
    std::vector<double> candidate (m);
    for (int iteration = 0; iteration < maxNewtonIterations; ++iteration)
    {
        sums.reset (kernelInverse);
        const double total = likelihoodAt (f, &sums);
        const double current = psi (f, total);
        if (! posteriorFactor.factorise (sums.precision))
            return false;

        // Newton target t = B^-1 (W f + g).
        std::vector<double> target = sums.weightedLatent;
        for (std::size_t i = 0; i < m; ++i)
            target[i] += sums.gradient[i];
        posteriorFactor.solveInPlace (target.data());

        // Halve the step until Psi does not fall; the smallest step (2^-10) is taken regardless.
        for (double step = 1.0;; step *= 0.5)
        {
            for (std::size_t i = 0; i < m; ++i)
                candidate[i] = f[i] + step * (target[i] - f[i]);
            if (psi (candidate, likelihoodAt (candidate, nullptr)) >= current - acceptanceSlack || step < smallestStep)
                break;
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

    sums.reset (kernelInverse);
    const double total = likelihoodAt (f, &sums);
    if (! posteriorFactor.factorise (sums.precision))
        return false;

    alpha = kernelFactor.solve (f);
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

//==============================================================================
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

    double best = logPosterior (theta, tuned, mu, priorLogSd);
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

    // Leave the scales and the fit at the best vector; when the last evaluation was there, they are.
    if (! holdsBest)
        logPosterior (theta, tuned, mu, priorLogSd);
}

//==============================================================================
bool GaussianProcessModel::kernelVector (const double* distancesToTraining, std::vector<double>& k) const
{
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
    const double explained = squaredNorm (a);
    kernelFactor.solveUpperInPlace (a.data());
    std::vector<double> b = a;
    posteriorFactor.solveLowerInPlace (b.data());

    Prediction prediction;
    prediction.mean = dot (k.data(), alpha.data(), m);
    const double variance = 1.0 - explained + squaredNorm (b);
    prediction.variance = variance > smallestVariance ? variance : smallestVariance;
    return prediction;
}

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
