// The Matern 5/2 kernel of the preference model and the factored kernel matrix of a fit.

#include "guess/GaussianProcessModel.h"

#include "guess/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillotone::guess
{
using namespace vectormath;

namespace
{
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double sqrtFive = 2.23606797749979;
constexpr double kernelDiagonal = 1.000001;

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
} // namespace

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

} // namespace quillotone::guess
