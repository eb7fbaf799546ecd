// Dense matrices and their Cholesky factors, blocked so that each load feeds several sums.

#include "guess/DenseLinearAlgebra.h"

#include "guess/VectorMath.h"

#include <algorithm>
#include <cmath>

namespace quillotone::guess
{
using namespace vectormath;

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

} // namespace quillotone::guess
