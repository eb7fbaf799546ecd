#include "guess/GaussianProcessModel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>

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

double normalDensity (double z) noexcept
{
    return inverseSqrtTwoPi * std::exp (-0.5 * z * z);
}

#if QUILLOTONE_SSE2
double horizontalSum (__m128d v) noexcept
{
    return _mm_cvtsd_f64 (_mm_add_sd (v, _mm_unpackhi_pd (v, v)));
}

// { sum of a's two halves, sum of b's }
__m128d pairSums (__m128d a, __m128d b) noexcept
{
    return _mm_add_pd (_mm_unpacklo_pd (a, b), _mm_unpackhi_pd (a, b));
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
// Products of rows over n entries, several at a time so that each load feeds several sums;
// every sum keeps an even and an odd partial sum in one vector register.

// out = { a0.b0, a0.b1, a1.b0, a1.b1 }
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

// out[2 x + y] = a[x].b[y] for four rows a and two rows b.
void dotFourByTwo (const double* const* a, const double* b0, const double* b1, int n, double* out) noexcept
{
    const double* a0 = a[0];
    const double* a1 = a[1];
    const double* a2 = a[2];
    const double* a3 = a[3];
    int i = 0;
#if QUILLOTONE_SSE2
    __m128d s00 = _mm_setzero_pd(), s01 = _mm_setzero_pd(), s10 = _mm_setzero_pd(), s11 = _mm_setzero_pd();
    __m128d s20 = _mm_setzero_pd(), s21 = _mm_setzero_pd(), s30 = _mm_setzero_pd(), s31 = _mm_setzero_pd();
    auto step = [&] (int at) {
        const __m128d p = _mm_loadu_pd (b0 + at), q = _mm_loadu_pd (b1 + at);
        s00 = _mm_add_pd (s00, _mm_mul_pd (_mm_loadu_pd (a0 + at), p));
        s01 = _mm_add_pd (s01, _mm_mul_pd (_mm_loadu_pd (a0 + at), q));
        s10 = _mm_add_pd (s10, _mm_mul_pd (_mm_loadu_pd (a1 + at), p));
        s11 = _mm_add_pd (s11, _mm_mul_pd (_mm_loadu_pd (a1 + at), q));
        s20 = _mm_add_pd (s20, _mm_mul_pd (_mm_loadu_pd (a2 + at), p));
        s21 = _mm_add_pd (s21, _mm_mul_pd (_mm_loadu_pd (a2 + at), q));
        s30 = _mm_add_pd (s30, _mm_mul_pd (_mm_loadu_pd (a3 + at), p));
        s31 = _mm_add_pd (s31, _mm_mul_pd (_mm_loadu_pd (a3 + at), q));
    };
    for (; i + 2 <= n; i += 2)
        step (i);
    _mm_storeu_pd (out, pairSums (s00, s01));
    _mm_storeu_pd (out + 2, pairSums (s10, s11));
    _mm_storeu_pd (out + 4, pairSums (s20, s21));
    _mm_storeu_pd (out + 6, pairSums (s30, s31));
#else
    for (int k = 0; k < 8; ++k)
        out[k] = 0.0;
#endif
    for (; i < n; ++i)
    {
        out[0] += a0[i] * b0[i];
        out[1] += a0[i] * b1[i];
        out[2] += a1[i] * b0[i];
        out[3] += a1[i] * b1[i];
        out[4] += a2[i] * b0[i];
        out[5] += a2[i] * b1[i];
        out[6] += a3[i] * b0[i];
        out[7] += a3[i] * b1[i];
    }
}

// out[x] = a[x].b for four rows a.
void dotFourByOne (const double* const* a, const double* b, int n, double* out) noexcept
{
    int i = 0;
#if QUILLOTONE_SSE2
    __m128d s0 = _mm_setzero_pd(), s1 = _mm_setzero_pd(), s2 = _mm_setzero_pd(), s3 = _mm_setzero_pd();
    for (; i + 2 <= n; i += 2)
    {
        const __m128d p = _mm_loadu_pd (b + i);
        s0 = _mm_add_pd (s0, _mm_mul_pd (_mm_loadu_pd (a[0] + i), p));
        s1 = _mm_add_pd (s1, _mm_mul_pd (_mm_loadu_pd (a[1] + i), p));
        s2 = _mm_add_pd (s2, _mm_mul_pd (_mm_loadu_pd (a[2] + i), p));
        s3 = _mm_add_pd (s3, _mm_mul_pd (_mm_loadu_pd (a[3] + i), p));
    }
    _mm_storeu_pd (out, pairSums (s0, s1));
    _mm_storeu_pd (out + 2, pairSums (s2, s3));
#else
    out[0] = out[1] = out[2] = out[3] = 0.0;
#endif
    for (; i < n; ++i)
        for (int x = 0; x < 4; ++x)
            out[x] += a[x][i] * b[i];
}

bool setPivot (double* row, int r, double radicand) noexcept
{
    if (! (radicand > 0.0) || ! std::isfinite (radicand))
        return false;
    row[r] = std::sqrt (radicand);
    return true;
}

// Rows r0 .. r0 + 3 of the factor, in place: first their entries left of the block, two
// columns at a time, then the 4 x 4 block on the diagonal.
bool factoriseFourRows (DenseMatrix& l, int r0, double jitter) noexcept
{
    double* const rows[4] = { l.row (r0), l.row (r0 + 1), l.row (r0 + 2), l.row (r0 + 3) };
    const double* const readRows[4] = { rows[0], rows[1], rows[2], rows[3] };
    double d[8];
    for (int k = 0; k < r0; k += 2)
    {
        const double* k0 = l.row (k);
        const double* k1 = l.row (k + 1);
        dotFourByTwo (readRows, k0, k1, k, d);
        const double inverse0 = 1.0 / k0[k];
        const double inverse1 = 1.0 / k1[k + 1];
        for (int x = 0; x < 4; ++x)
        {
            double* row = rows[x];
            row[k] = (row[k] - d[2 * x]) * inverse0;
            row[k + 1] = (row[k + 1] - d[2 * x + 1] - row[k] * k1[k]) * inverse1;
        }
    }

    // prefix[x][y]: rows x and y over the columns left of the block.
    double prefix[4][4];
    dotFourByTwo (readRows, rows[0], rows[1], r0, d);
    for (int x = 0; x < 4; ++x)
    {
        prefix[x][0] = d[2 * x];
        prefix[x][1] = d[2 * x + 1];
    }
    dotTwoByTwo (rows[2], rows[3], rows[2], rows[3], r0, d);
    prefix[2][2] = d[0];
    prefix[3][2] = d[2];
    prefix[3][3] = d[3];
    for (int x = 0; x < 4; ++x)
    {
        double* row = rows[x] + r0;
        for (int y = 0; y < x; ++y)
        {
            const double* rowY = rows[y] + r0;
            double value = row[y] - prefix[x][y];
            for (int t = 0; t < y; ++t)
                value -= row[t] * rowY[t];
            row[y] = value / rowY[y];
        }
        double radicand = row[x] + jitter - prefix[x][x];
        for (int t = 0; t < x; ++t)
            radicand -= row[t] * row[t];
        if (! setPivot (row, x, radicand))
            return false;
    }
    return true;
}

bool factoriseOneRow (DenseMatrix& l, int r, double jitter) noexcept
{
    double* row = l.row (r);
    for (int k = 0; k < r; ++k)
    {
        const double* rowK = l.row (k);
        row[k] = (row[k] - dot (row, rowK, k)) / rowK[k];
    }
    return setPivot (row, r, row[r] + jitter - dot (row, row, r));
}

// Rows i0 .. i0 + count - 1 of u = L^-T (row i of u is column i of L^-1, zero left of i):
// u[i][i] = 1 / L[i][i] and u[i][k] = -(L[k][i..k) . u[i][i..k)) / L[k][k] for k > i. The
// rows of one block are independent, so four of them are solved together, two columns at a
// time; each row is zero from i0 to its diagonal, so all of them can start at i0.
void invertRows (const DenseMatrix& l, DenseMatrix& u, int i0, int count) noexcept
{
    const int n = l.rows;
    for (int x = 0; x < count; ++x)
    {
        double* row = u.row (i0 + x);
        std::fill (row + i0, row + i0 + x, 0.0);
        row[i0 + x] = 1.0 / l.at (i0 + x, i0 + x);
    }
    int k = i0 + 1;
    if (count == 4)
    {
        for (; k < i0 + 4; ++k)
        {
            const double* rowL = l.row (k);
            for (int x = 0; x < k - i0; ++x)
            {
                double* row = u.row (i0 + x);
                row[k] = -dot (rowL + i0, row + i0, k - i0) / rowL[k];
            }
        }
        const double* const rows[4] = { u.row (i0) + i0, u.row (i0 + 1) + i0, u.row (i0 + 2) + i0, u.row (i0 + 3) + i0 };
        double d[8];
        for (; k + 2 <= n; k += 2)
        {
            const double* l0 = l.row (k);
            const double* l1 = l.row (k + 1);
            dotFourByTwo (rows, l0 + i0, l1 + i0, k - i0, d);
            const double inverse0 = -1.0 / l0[k];
            const double inverse1 = -1.0 / l1[k + 1];
            for (int x = 0; x < 4; ++x)
            {
                double* row = u.row (i0 + x);
                row[k] = d[2 * x] * inverse0;
                row[k + 1] = (d[2 * x + 1] + l1[k] * row[k]) * inverse1;
            }
        }
    }
    for (; k < n; ++k)
    {
        const double* rowL = l.row (k);
        for (int x = 0; x < count && i0 + x < k; ++x)
        {
            double* row = u.row (i0 + x);
            row[k] = -dot (rowL + i0, row + i0, k - i0) / rowL[k];
        }
    }
}

// Lower triangle of u u^T for rows i0 .. i0 + count - 1: entry (i, j), j <= i, is
// u[i][i..n) . u[j][i..n); the rows of the block are zero left of their diagonals, so all
// products start at i0.
void multiplyRows (const DenseMatrix& u, DenseMatrix& result, int i0, int count) noexcept
{
    const int n = u.rows;
    const int length = n - i0;
    if (count == 4)
    {
        const double* const rows[4] = { u.row (i0) + i0, u.row (i0 + 1) + i0, u.row (i0 + 2) + i0, u.row (i0 + 3) + i0 };
        double d[8];
        for (int j = 0; j < i0 + 4; j += 2)
        {
            dotFourByTwo (rows, u.row (j) + i0, u.row (j + 1) + i0, length, d);
            for (int x = 0; x < 4; ++x)
            {
                double* out = result.row (i0 + x);
                if (j <= i0 + x)
                    out[j] = d[2 * x];
                if (j + 1 <= i0 + x)
                    out[j + 1] = d[2 * x + 1];
            }
        }
        return;
    }
    for (int x = 0; x < count; ++x)
    {
        const int i = i0 + x;
        const double* rowI = u.row (i) + i0;
        double* out = result.row (i);
        for (int j = 0; j <= i; ++j)
            out[j] = dot (rowI, u.row (j) + i0, length);
    }
}
} // namespace

void CholeskyFactor::prepare (int n)
{
    // Only the lower triangle is ever written, so a factor of the same size can be reused as it is.
    n = std::max (0, n);
    if (lower.rows != n || lower.cols != n)
        lower = DenseMatrix (n, n, 0.0);
}

double CholeskyFactor::jitterScale() const noexcept
{
    const int n = size();
    double diagonalMean = 0.0;
    for (int i = 0; i < n; ++i)
        diagonalMean += lower.at (i, i);
    diagonalMean = n > 0 ? diagonalMean / n : 0.0;
    return diagonalMean > 0.0 && std::isfinite (diagonalMean) ? diagonalMean : 1.0;
}

// Row by row, four rows at a time; lower holds A's lower triangle and is overwritten with L
// (each entry of A is read once, just before L's entry replaces it).
bool CholeskyFactor::factoriseInPlace (double jitterToAdd) noexcept
{
    const int n = size();
    int r = 0;
    for (; r + 4 <= n; r += 4)
        if (! factoriseFourRows (lower, r, jitterToAdd))
            return false;
    for (; r < n; ++r)
        if (! factoriseOneRow (lower, r, jitterToAdd))
            return false;
    return true;
}

bool CholeskyFactor::factorise (const DenseMatrix& a)
{
    if (a.rows != a.cols)
    {
        jitter = 0.0;
        lower = {};
        return false;
    }
    return factoriseFilled (a.rows, [&a] (DenseMatrix& target) {
        for (int r = 0; r < a.rows; ++r)
            std::copy (a.row (r), a.row (r) + r + 1, target.row (r));
    });
}

void CholeskyFactor::solveLowerInPlace (double* x) const noexcept
{
    // Four rows at a time: their products with the x already known, then the 4 x 4 triangle.
    const int n = size();
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const double* const rows[4] = { lower.row (i), lower.row (i + 1), lower.row (i + 2), lower.row (i + 3) };
        double d[4];
        dotFourByOne (rows, x, i, d);
        for (int r = 0; r < 4; ++r)
        {
            double value = x[i + r] - d[r];
            for (int c = 0; c < r; ++c)
                value -= rows[r][i + c] * x[i + c];
            x[i + r] = value / rows[r][i + r];
        }
    }
    for (; i < n; ++i)
    {
        const double* rowI = lower.row (i);
        x[i] = (x[i] - dot (rowI, x, i)) / rowI[i];
    }
}

void CholeskyFactor::solveUpperInPlace (double* x) const noexcept
{
    // Back substitution with L^T, reading L by rows: once x[i] is known, its share is taken off
    // every earlier equation; four rows at a time, the last rows first.
    int i = size();
    for (; i % 4 != 0; --i)
    {
        const double* rowI = lower.row (i - 1);
        x[i - 1] /= rowI[i - 1];
        addScaled (x, rowI, -x[i - 1], i - 1);
    }
    for (; i > 0; i -= 4)
    {
        const int i0 = i - 4;
        const double* const rows[4] = { lower.row (i0), lower.row (i0 + 1), lower.row (i0 + 2), lower.row (i0 + 3) };
        for (int r = 3; r >= 0; --r)
        {
            x[i0 + r] /= rows[r][i0 + r];
            for (int c = 0; c < r; ++c)
                x[i0 + c] -= x[i0 + r] * rows[r][i0 + c];
        }
        const double x0 = x[i0], x1 = x[i0 + 1], x2 = x[i0 + 2], x3 = x[i0 + 3];
        for (int j = 0; j < i0; ++j)
            x[j] -= (x0 * rows[0][j] + x1 * rows[1][j]) + (x2 * rows[2][j] + x3 * rows[3][j]);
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

void CholeskyFactor::inverseLowerInto (DenseMatrix& result, DenseMatrix& scratch) const
{
    const int n = size();
    if (result.rows != n || result.cols != n)
        result = DenseMatrix (n, n, 0.0);
    if (scratch.rows != n || scratch.cols != n)
        scratch = DenseMatrix (n, n, 0.0);
    for (int i = 0; i < n; i += 4)
        invertRows (lower, scratch, i, std::min (4, n - i));
    for (int i = 0; i < n; i += 4)
        multiplyRows (scratch, result, i, std::min (4, n - i));
}

DenseMatrix CholeskyFactor::inverse() const
{
    DenseMatrix result, scratch;
    inverseLowerInto (result, scratch);
    for (int i = 0; i < result.rows; ++i)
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
namespace
{
double matern52 (double r2) noexcept
{
    if (! (r2 < infinity))
        return 0.0;
    r2 = std::max (0.0, r2);
    const double r = std::sqrt (r2);
    return (1.0 + sqrtFive * r + 5.0 / 3.0 * r2) * std::exp (-sqrtFive * r);
}

#if QUILLOTONE_SSE2
// e^x of both lanes for x in [-700, 0]: x = k ln 2 + y with |y| <= ln 2 / 2 (ln 2 in two parts,
// so that k ln 2 is exact), e^y by its Taylor series to the 13th power (the rest is below
// 1e-17 of it) and the factor 2^k made from its exponent bits.
__m128d expOfNonPositive (__m128d x) noexcept
{
    constexpr double ln2High = 6.93147180369123816490e-01;
    constexpr double ln2Low = 1.90821492927058770002e-10;
    constexpr double inverseLn2 = 1.44269504088896338700e+00;
    constexpr double inverseFactorials[] = { 1.0 / 6227020800.0, 1.0 / 479001600.0, 1.0 / 39916800.0, 1.0 / 3628800.0,
                                             1.0 / 362880.0,     1.0 / 40320.0,     1.0 / 5040.0,      1.0 / 720.0,
                                             1.0 / 120.0,        1.0 / 24.0,        1.0 / 6.0,         0.5,
                                             1.0,                1.0 };
    const __m128i k = _mm_cvtpd_epi32 (_mm_mul_pd (x, _mm_set1_pd (inverseLn2)));
    const __m128d kd = _mm_cvtepi32_pd (k);
    const __m128d y = _mm_sub_pd (_mm_sub_pd (x, _mm_mul_pd (kd, _mm_set1_pd (ln2High))), _mm_mul_pd (kd, _mm_set1_pd (ln2Low)));
    __m128d p = _mm_set1_pd (inverseFactorials[0]);
    for (std::size_t c = 1; c < std::size (inverseFactorials); ++c)
        p = _mm_add_pd (_mm_mul_pd (p, y), _mm_set1_pd (inverseFactorials[c]));
    const __m128i biased = _mm_unpacklo_epi32 (_mm_add_epi32 (k, _mm_set1_epi32 (1023)), _mm_setzero_si128());
    return _mm_mul_pd (p, _mm_castsi128_pd (_mm_slli_epi64 (biased, 52)));
}
#endif

// matern52 of count values of r^2, two at a time; a pair with a value that is not finite or so
// large that the kernel underflows takes the scalar path.
void maternRow (const double* r2, double* out, int count) noexcept
{
    int j = 0;
#if QUILLOTONE_SSE2
    const __m128d zero = _mm_setzero_pd();
    const __m128d one = _mm_set1_pd (1.0);
    const __m128d root5 = _mm_set1_pd (sqrtFive);
    const __m128d fiveThirds = _mm_set1_pd (5.0 / 3.0);
    const __m128d largest = _mm_set1_pd (700.0);
    const __m128d unbounded = _mm_set1_pd (infinity);
    for (; j + 2 <= count; j += 2)
    {
        const __m128d raw = _mm_loadu_pd (r2 + j);
        const __m128d q = _mm_max_pd (raw, zero);
        const __m128d s = _mm_mul_pd (root5, _mm_sqrt_pd (q));
        if (_mm_movemask_pd (_mm_or_pd (_mm_cmpnlt_pd (raw, unbounded), _mm_cmpnle_pd (s, largest))) != 0)
        {
            out[j] = matern52 (r2[j]);
            out[j + 1] = matern52 (r2[j + 1]);
            continue;
        }
        const __m128d polynomial = _mm_add_pd (_mm_add_pd (one, s), _mm_mul_pd (fiveThirds, q));
        _mm_storeu_pd (out + j, _mm_mul_pd (polynomial, expOfNonPositive (_mm_sub_pd (zero, s))));
    }
#endif
    for (; j < count; ++j)
        out[j] = matern52 (r2[j]);
}

std::size_t pairsBefore (std::size_t row) noexcept
{
    return row == 0 ? 0 : row * (row - 1) / 2;
}
} // namespace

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
    if (n >= previousCount)
        latentValues.resize (n, 0.0);
    else
        latentValues.assign (n, 0.0);

    pointCount = newCount;
    observations = std::move (preferences);
    fitted = false;
    selectUsedPoints (trainingDistances);
    selectObservations();
    work.radiusWeights.clear();
    static std::atomic<std::uint64_t> lastTraining { 0 };
    training = ++lastTraining;
}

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
        const double scale = k < newScales.size() ? newScales[k] : initialLengthScale;
        scales[k] = (scale > 0.0 && std::isfinite (scale)) ? scale : initialLengthScale;
    }
    updateWeights();
    fitted = false;
}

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
    compactIndex.assign (size, -1);
    usedPoints.clear();
    pairDistances.clear();
    if (trainingDistances.size() != size * size * dims)
        return; // distances that do not fit the point count: nothing can be fitted

    // Usually every distance is finite and one pass both checks and gathers them.
    usedPoints.resize (size);
    std::iota (usedPoints.begin(), usedPoints.end(), 0);
    if (! gatherPairDistances (trainingDistances))
    {
        leaveOutNonFinitePoints (trainingDistances);
        gatherPairDistances (trainingDistances);
    }

    for (std::size_t c = 0; c < usedPoints.size(); ++c)
        compactIndex[static_cast<std::size_t> (usedPoints[c])] = static_cast<int> (c);
}

// The observations between used points, with their indices into usedPoints.
void GaussianProcessModel::selectObservations()
{
    fitObservations.clear();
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
    while (! bad.empty())
    {
        const auto worst = std::max_element (badPairs.begin(), badPairs.end());
        if (*worst == 0)
            break;
        const int point = static_cast<int> (worst - badPairs.begin());
        excluded[static_cast<std::size_t> (point)] = 1;
        for (const auto& [i, j] : bad)
            if ((i == point || j == point) && ! excluded[static_cast<std::size_t> (i == point ? j : i)])
                --badPairs[static_cast<std::size_t> (i == point ? j : i)];
        badPairs[static_cast<std::size_t> (point)] = 0;
    }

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
            double* dimension = out + k * i;
            for (std::size_t j = 0; j < i; ++j)
            {
                const double d = row[static_cast<std::size_t> (usedPoints[j]) * dims + k];
                dimension[j] = d;
                finiteCheck[j % 4] += 0.0 * d;
            }
        }
    }
    return finiteCheck[0] + finiteCheck[1] + finiteCheck[2] + finiteCheck[3] == 0.0;
}

double GaussianProcessModel::kernel (const double* distance) const noexcept
{
    return matern52 (dot (weights.data(), distance, dimensionCount));
}

// r^2 = sum of weight_k * d_k for every used pair. A length-scale search changes one or two
// weights between fits, so r^2 takes the change of those terms alone, which reads one or two
// of the 19 dimensions' distances; every term changes by a bounded factor (one step of the
// search), so the rounding stays that of a few additions, and after some updates r^2 is summed
// in full again.
void GaussianProcessModel::updateSquaredRadius()
{
    constexpr int incrementalDimensions = 2;
    constexpr int updatesBeforeFullSum = 16;
    const auto m = usedPoints.size();
    const auto length = weights.size();
    auto& r2 = work.squaredRadius;
    auto& previous = work.radiusWeights;
    r2.resize (pairsBefore (m));

    int changed = 0;
    for (std::size_t d = 0; d < previous.size() && d < length; ++d)
        changed += previous[d] != weights[d] ? 1 : 0;
    const bool incremental = previous.size() == length && changed <= incrementalDimensions
                          && work.radiusUpdates + changed <= updatesBeforeFullSum;
    if (incremental)
    {
        for (std::size_t d = 0; d < length; ++d)
        {
            if (previous[d] == weights[d])
                continue;
            const double change = weights[d] - previous[d];
            for (std::size_t i = 1; i < m; ++i)
                addScaled (r2.data() + pairsBefore (i), pairDistances.data() + pairsBefore (i) * length + d * i, change, static_cast<int> (i));
        }
        work.radiusUpdates += changed;
    }
    else
    {
        for (std::size_t i = 1; i < m; ++i)
        {
            double* out = r2.data() + pairsBefore (i);
            const double* pairs = pairDistances.data() + pairsBefore (i) * length;
            std::fill (out, out + i, 0.0);
            std::size_t d = 0;
            for (; d + 4 <= length; d += 4)
            {
                const double* p0 = pairs + d * i;
                const double* p1 = p0 + i;
                const double* p2 = p1 + i;
                const double* p3 = p2 + i;
                const double w0 = weights[d], w1 = weights[d + 1], w2 = weights[d + 2], w3 = weights[d + 3];
                for (std::size_t j = 0; j < i; ++j)
                    out[j] += (w0 * p0[j] + w1 * p1[j]) + (w2 * p2[j] + w3 * p3[j]);
            }
            for (; d < length; ++d)
                addScaled (out, pairs + d * i, weights[d], static_cast<int> (i));
        }
        work.radiusUpdates = 0;
    }
    previous = weights;
}

bool GaussianProcessModel::buildKernelFactor()
{
    const int m = static_cast<int> (usedPoints.size());
    auto& k = work.kernelMatrix;
    if (k.rows != m || k.cols != m)
        k = DenseMatrix (m, m, 0.0);
    updateSquaredRadius();
    for (int i = 0; i < m; ++i)
    {
        double* row = k.row (i);
        maternRow (work.squaredRadius.data() + pairsBefore (static_cast<std::size_t> (i)), row, i);
        row[i] = kernelDiagonal;
    }
    const bool factored = kernelFactor.factoriseFilled (m, [&k] (DenseMatrix& target) {
        for (int r = 0; r < k.rows; ++r)
            std::copy (k.row (r), k.row (r) + r + 1, target.row (r));
    });
    if (! factored)
        return false;
    kernelFactor.inverseLowerInto (work.kernelInverse, work.inverseScratch);
    return true;
}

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
