#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace quillotone::guess
{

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

} // namespace quillotone::guess
