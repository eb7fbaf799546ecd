#pragma once

// Sixteen floats in one AVX-512 register, with the operations of Float4 (the same lane for lane, no
// fused multiply-adds: the files that use it are built without contraction), for the AVX-512
// kernels. Masks are vectors with every bit of a lane set, as Float4's are, so that code written for
// Float4 reads the same for Float16. Include it only in a file built with AVX-512F (see
// CMakeLists.txt). Everything here is internal to that file, so that no function compiled for
// AVX-512 can stand in, at link time, for one that other code calls.

#include "engine/dsp/ForceInline.h"

#include <immintrin.h>

namespace quillotone::simd
{
namespace
{
struct Float16
{
    __m512 v;

    static constexpr int width = 16;
    static QUILLOTONE_FORCE_INLINE Float16 broadcast (float x) noexcept { return { _mm512_set1_ps (x) }; }
    static QUILLOTONE_FORCE_INLINE Float16 load (const float* p) noexcept { return { _mm512_loadu_ps (p) }; }
};

struct Int16
{
    __m512i v;
};

QUILLOTONE_FORCE_INLINE __m512i bitsOf (Float16 a) noexcept { return _mm512_castps_si512 (a.v); }
QUILLOTONE_FORCE_INLINE Float16 fromBits (__m512i a) noexcept { return { _mm512_castsi512_ps (a) }; }
// The mask vector of the lanes set in k, and back.
QUILLOTONE_FORCE_INLINE Float16 maskOf (__mmask16 k) noexcept { return fromBits (_mm512_maskz_set1_epi32 (k, -1)); }
QUILLOTONE_FORCE_INLINE __mmask16 lanesOf (Float16 mask) noexcept { return _mm512_test_epi32_mask (bitsOf (mask), bitsOf (mask)); }

QUILLOTONE_FORCE_INLINE Float16 operator+ (Float16 a, Float16 b) noexcept { return { _mm512_add_ps (a.v, b.v) }; }
QUILLOTONE_FORCE_INLINE Float16 operator- (Float16 a, Float16 b) noexcept { return { _mm512_sub_ps (a.v, b.v) }; }
QUILLOTONE_FORCE_INLINE Float16 operator* (Float16 a, Float16 b) noexcept { return { _mm512_mul_ps (a.v, b.v) }; }
QUILLOTONE_FORCE_INLINE Float16 operator/ (Float16 a, Float16 b) noexcept { return { _mm512_div_ps (a.v, b.v) }; }
QUILLOTONE_FORCE_INLINE Float16 operator+ (float a, Float16 b) noexcept { return Float16::broadcast (a) + b; }
QUILLOTONE_FORCE_INLINE Float16 operator+ (Float16 a, float b) noexcept { return a + Float16::broadcast (b); }
QUILLOTONE_FORCE_INLINE Float16 operator- (float a, Float16 b) noexcept { return Float16::broadcast (a) - b; }
QUILLOTONE_FORCE_INLINE Float16 operator- (Float16 a, float b) noexcept { return a - Float16::broadcast (b); }
QUILLOTONE_FORCE_INLINE Float16 operator* (float a, Float16 b) noexcept { return Float16::broadcast (a) * b; }
QUILLOTONE_FORCE_INLINE Float16 operator* (Float16 a, float b) noexcept { return a * Float16::broadcast (b); }
QUILLOTONE_FORCE_INLINE Float16 operator/ (float a, Float16 b) noexcept { return Float16::broadcast (a) / b; }
QUILLOTONE_FORCE_INLINE Float16 operator/ (Float16 a, float b) noexcept { return a / Float16::broadcast (b); }

// The same lanes as Float4's min, max and comparisons give.
QUILLOTONE_FORCE_INLINE Float16 min (Float16 a, Float16 b) noexcept { return { _mm512_min_ps (b.v, a.v) }; }
QUILLOTONE_FORCE_INLINE Float16 max (Float16 a, Float16 b) noexcept { return { _mm512_max_ps (b.v, a.v) }; }
QUILLOTONE_FORCE_INLINE Float16 clamp (Float16 x, Float16 low, Float16 high) noexcept { return min (max (x, low), high); }
QUILLOTONE_FORCE_INLINE Float16 abs (Float16 a) noexcept
{
    return fromBits (_mm512_andnot_si512 (_mm512_set1_epi32 (static_cast<int> (0x80000000u)), bitsOf (a)));
}
QUILLOTONE_FORCE_INLINE Float16 operator< (Float16 a, Float16 b) noexcept { return maskOf (_mm512_cmp_ps_mask (a.v, b.v, _CMP_LT_OS)); }
QUILLOTONE_FORCE_INLINE Float16 operator> (Float16 a, Float16 b) noexcept { return maskOf (_mm512_cmp_ps_mask (a.v, b.v, _CMP_GT_OS)); }
QUILLOTONE_FORCE_INLINE Float16 notLess (Float16 a, Float16 b) noexcept { return maskOf (_mm512_cmp_ps_mask (a.v, b.v, _CMP_NLT_US)); }
QUILLOTONE_FORCE_INLINE Float16 either (Float16 a, Float16 b) noexcept { return fromBits (_mm512_or_si512 (bitsOf (a), bitsOf (b))); }
QUILLOTONE_FORCE_INLINE Float16 isNaN (Float16 a) noexcept { return maskOf (_mm512_cmp_ps_mask (a.v, a.v, _CMP_UNORD_Q)); }
QUILLOTONE_FORCE_INLINE Float16 select (Float16 mask, Float16 a, Float16 b) noexcept
{
    return { _mm512_mask_blend_ps (lanesOf (mask), b.v, a.v) };
}
QUILLOTONE_FORCE_INLINE bool any (Float16 mask) noexcept { return lanesOf (mask) != 0; }
QUILLOTONE_FORCE_INLINE Int16 truncate (Float16 a) noexcept { return { _mm512_cvttps_epi32 (a.v) }; }
QUILLOTONE_FORCE_INLINE Float16 toFloat (Int16 a) noexcept { return { _mm512_cvtepi32_ps (a.v) }; }
} // namespace
} // namespace quillotone::simd
