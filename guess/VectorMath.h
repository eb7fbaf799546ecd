#pragma once

// Dense vector routines shared by the linear algebra and the preference model. Each sum keeps
// its order of additions, so a result is the same wherever it is computed.

#include <cmath>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
    #include <emmintrin.h>
    #define QUILLOTONE_SSE2 1
#else
    #define QUILLOTONE_SSE2 0
#endif

namespace quillotone::guess::vectormath
{

#if QUILLOTONE_SSE2
inline double horizontalSum (__m128d v) noexcept
{
    return _mm_cvtsd_f64 (_mm_add_sd (v, _mm_unpackhi_pd (v, v)));
}

// { sum of a's two halves, sum of b's }
inline __m128d pairSums (__m128d a, __m128d b) noexcept
{
    return _mm_add_pd (_mm_unpacklo_pd (a, b), _mm_unpackhi_pd (a, b));
}
#endif

// Four partial sums in two vector registers.
inline double dot (const double* a, const double* b, int n) noexcept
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

inline void addScaled (double* target, const double* source, double scale, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        target[i] += scale * source[i];
}

inline bool allFinite (const double* values, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        if (! std::isfinite (values[i]))
            return false;
    return true;
}

inline double squaredNorm (const std::vector<double>& v) noexcept
{
    return dot (v.data(), v.data(), static_cast<int> (v.size()));
}

} // namespace quillotone::guess::vectormath
