// The filter lane kernels for CPUs with AVX-512F: sixteen voices per vector, each channel in a
// vector of its own. This file alone is built with that instruction set (see CMakeLists.txt);
// nothing in it runs before the CPU check chose it. Every operation is the one the SSE2 kernels do
// on each lane (no fused multiply-adds), so both give the same bits. Masks are vectors with every
// bit of a lane set, as in the SSE2 kernels, so the filter steps read the same for every width.

// GCC 12's AVX-512 headers start min and max from a deliberately undefined vector, which its own
// uninitialised-value warning then flags wherever they are inlined.
#if defined(__GNUC__) && ! defined(__clang__)
    #pragma GCC diagnostic ignored "-Wuninitialized"
    #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include "engine/filters/FilterLaneKernels.h"

namespace quillotone::simd
{
namespace
{
struct Float16
{
    __m512 v;
};

struct Int16
{
    __m512i v;
};

QUILLOTONE_FILTER_INLINE Float16 broadcast16 (float x) noexcept { return { _mm512_set1_ps (x) }; }
QUILLOTONE_FILTER_INLINE __m512i bitsOf (Float16 a) noexcept { return _mm512_castps_si512 (a.v); }
QUILLOTONE_FILTER_INLINE Float16 fromBits (__m512i a) noexcept { return { _mm512_castsi512_ps (a) }; }
QUILLOTONE_FILTER_INLINE Float16 maskOf (__mmask16 k) noexcept { return fromBits (_mm512_maskz_set1_epi32 (k, -1)); }
QUILLOTONE_FILTER_INLINE __mmask16 lanesOf (Float16 mask) noexcept { return _mm512_test_epi32_mask (bitsOf (mask), bitsOf (mask)); }

QUILLOTONE_FILTER_INLINE Float16 operator+ (Float16 a, Float16 b) noexcept { return { _mm512_add_ps (a.v, b.v) }; }
QUILLOTONE_FILTER_INLINE Float16 operator- (Float16 a, Float16 b) noexcept { return { _mm512_sub_ps (a.v, b.v) }; }
QUILLOTONE_FILTER_INLINE Float16 operator* (Float16 a, Float16 b) noexcept { return { _mm512_mul_ps (a.v, b.v) }; }
QUILLOTONE_FILTER_INLINE Float16 operator/ (Float16 a, Float16 b) noexcept { return { _mm512_div_ps (a.v, b.v) }; }
QUILLOTONE_FILTER_INLINE Float16 operator+ (float a, Float16 b) noexcept { return broadcast16 (a) + b; }
QUILLOTONE_FILTER_INLINE Float16 operator+ (Float16 a, float b) noexcept { return a + broadcast16 (b); }
QUILLOTONE_FILTER_INLINE Float16 operator- (float a, Float16 b) noexcept { return broadcast16 (a) - b; }
QUILLOTONE_FILTER_INLINE Float16 operator- (Float16 a, float b) noexcept { return a - broadcast16 (b); }
QUILLOTONE_FILTER_INLINE Float16 operator* (float a, Float16 b) noexcept { return broadcast16 (a) * b; }
QUILLOTONE_FILTER_INLINE Float16 operator* (Float16 a, float b) noexcept { return a * broadcast16 (b); }
QUILLOTONE_FILTER_INLINE Float16 operator/ (float a, Float16 b) noexcept { return broadcast16 (a) / b; }
QUILLOTONE_FILTER_INLINE Float16 operator/ (Float16 a, float b) noexcept { return a / broadcast16 (b); }

// The same lanes as Float4's min, max and comparisons give.
QUILLOTONE_FILTER_INLINE Float16 min (Float16 a, Float16 b) noexcept { return { _mm512_min_ps (b.v, a.v) }; }
QUILLOTONE_FILTER_INLINE Float16 max (Float16 a, Float16 b) noexcept { return { _mm512_max_ps (b.v, a.v) }; }
QUILLOTONE_FILTER_INLINE Float16 clamp (Float16 x, Float16 low, Float16 high) noexcept { return min (max (x, low), high); }
QUILLOTONE_FILTER_INLINE Float16 abs (Float16 a) noexcept
{
    return fromBits (_mm512_andnot_si512 (_mm512_set1_epi32 (static_cast<int> (0x80000000u)), bitsOf (a)));
}
QUILLOTONE_FILTER_INLINE Float16 operator< (Float16 a, Float16 b) noexcept { return maskOf (_mm512_cmp_ps_mask (a.v, b.v, _CMP_LT_OS)); }
QUILLOTONE_FILTER_INLINE Float16 operator> (Float16 a, Float16 b) noexcept { return maskOf (_mm512_cmp_ps_mask (a.v, b.v, _CMP_GT_OS)); }
QUILLOTONE_FILTER_INLINE Float16 notLess (Float16 a, Float16 b) noexcept { return maskOf (_mm512_cmp_ps_mask (a.v, b.v, _CMP_NLT_US)); }
QUILLOTONE_FILTER_INLINE Float16 either (Float16 a, Float16 b) noexcept { return fromBits (_mm512_or_si512 (bitsOf (a), bitsOf (b))); }
QUILLOTONE_FILTER_INLINE Float16 isNaN (Float16 a) noexcept { return maskOf (_mm512_cmp_ps_mask (a.v, a.v, _CMP_UNORD_Q)); }
QUILLOTONE_FILTER_INLINE Float16 select (Float16 mask, Float16 a, Float16 b) noexcept
{
    return { _mm512_mask_blend_ps (lanesOf (mask), b.v, a.v) };
}
QUILLOTONE_FILTER_INLINE bool any (Float16 mask) noexcept { return lanesOf (mask) != 0; }
QUILLOTONE_FILTER_INLINE Int16 truncate (Float16 a) noexcept { return { _mm512_cvttps_epi32 (a.v) }; }
QUILLOTONE_FILTER_INLINE Float16 toFloat (Int16 a) noexcept { return { _mm512_cvtepi32_ps (a.v) }; }

} // namespace
} // namespace quillotone::simd

namespace quillotone
{
namespace
{
struct Avx512Lanes
{
    using V = simd::Float16;
    static constexpr int width = 16;

    template <typename... Floats>
    static QUILLOTONE_FILTER_INLINE V set (Floats... x) noexcept
    {
        static_assert (sizeof...(x) == width);
        alignas (64) const float values[width] = { x... };
        return { _mm512_load_ps (values) };
    }
    template <typename... Bools>
    static QUILLOTONE_FILTER_INLINE V mask (Bools... b) noexcept
    {
        static_assert (sizeof...(b) == width);
        int bits = 0, lane = 0;
        ((bits |= (b ? 1 : 0) << lane++), ...);
        return simd::maskOf (static_cast<__mmask16> (bits));
    }
    static QUILLOTONE_FILTER_INLINE void store (float* p, V a) noexcept { _mm512_storeu_ps (p, a.v); }
    static QUILLOTONE_FILTER_INLINE int bits (V mask) noexcept { return static_cast<int> (simd::lanesOf (mask)); }
};
} // namespace

const FilterLaneKernels& avx512FilterLaneKernels() noexcept
{
    static const FilterLaneKernels kernels = makeFilterLaneKernels<Avx512Lanes>();
    return kernels;
}
} // namespace quillotone
