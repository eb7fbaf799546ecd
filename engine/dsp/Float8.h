#pragma once

// Eight floats in one AVX2 register, with the operations of Float4 (the same lane for lane, no
// fused multiply-adds: the files that use it are built without contraction), for the AVX2 kernels.
// Include it only in a file built with AVX2 (see CMakeLists.txt). Everything here is internal to
// that file, so that no function compiled for AVX2 can stand in, at link time, for one that other
// code calls.

#include "engine/dsp/ForceInline.h"

#include <immintrin.h>

namespace quillotone::simd
{
namespace
{
struct Float8
{
    __m256 v;

    static constexpr int width = 8;
    static QUILLOTONE_FORCE_INLINE Float8 broadcast (float x) noexcept { return { _mm256_set1_ps (x) }; }
    static QUILLOTONE_FORCE_INLINE Float8 load (const float* p) noexcept { return { _mm256_loadu_ps (p) }; }
};

struct Int8
{
    __m256i v;
};

QUILLOTONE_FORCE_INLINE void store (float* p, Float8 a) noexcept { _mm256_storeu_ps (p, a.v); }
QUILLOTONE_FORCE_INLINE void store (int* p, Int8 a) noexcept { _mm256_storeu_si256 (reinterpret_cast<__m256i*> (p), a.v); }

QUILLOTONE_FORCE_INLINE Float8 operator+ (Float8 a, Float8 b) noexcept { return { _mm256_add_ps (a.v, b.v) }; }
QUILLOTONE_FORCE_INLINE Float8 operator- (Float8 a, Float8 b) noexcept { return { _mm256_sub_ps (a.v, b.v) }; }
QUILLOTONE_FORCE_INLINE Float8 operator* (Float8 a, Float8 b) noexcept { return { _mm256_mul_ps (a.v, b.v) }; }
QUILLOTONE_FORCE_INLINE Float8 operator/ (Float8 a, Float8 b) noexcept { return { _mm256_div_ps (a.v, b.v) }; }
QUILLOTONE_FORCE_INLINE Float8 operator+ (float a, Float8 b) noexcept { return Float8::broadcast (a) + b; }
QUILLOTONE_FORCE_INLINE Float8 operator+ (Float8 a, float b) noexcept { return a + Float8::broadcast (b); }
QUILLOTONE_FORCE_INLINE Float8 operator- (float a, Float8 b) noexcept { return Float8::broadcast (a) - b; }
QUILLOTONE_FORCE_INLINE Float8 operator- (Float8 a, float b) noexcept { return a - Float8::broadcast (b); }
QUILLOTONE_FORCE_INLINE Float8 operator* (float a, Float8 b) noexcept { return Float8::broadcast (a) * b; }
QUILLOTONE_FORCE_INLINE Float8 operator* (Float8 a, float b) noexcept { return a * Float8::broadcast (b); }
QUILLOTONE_FORCE_INLINE Float8 operator/ (float a, Float8 b) noexcept { return Float8::broadcast (a) / b; }
QUILLOTONE_FORCE_INLINE Float8 operator/ (Float8 a, float b) noexcept { return a / Float8::broadcast (b); }

// The same lanes as Float4's min, max and comparisons give.
QUILLOTONE_FORCE_INLINE Float8 min (Float8 a, Float8 b) noexcept { return { _mm256_min_ps (b.v, a.v) }; }
QUILLOTONE_FORCE_INLINE Float8 max (Float8 a, Float8 b) noexcept { return { _mm256_max_ps (b.v, a.v) }; }
QUILLOTONE_FORCE_INLINE Float8 clamp (Float8 x, Float8 low, Float8 high) noexcept { return min (max (x, low), high); }
QUILLOTONE_FORCE_INLINE Float8 abs (Float8 a) noexcept { return { _mm256_andnot_ps (_mm256_set1_ps (-0.0f), a.v) }; }
QUILLOTONE_FORCE_INLINE Float8 operator< (Float8 a, Float8 b) noexcept { return { _mm256_cmp_ps (a.v, b.v, _CMP_LT_OS) }; }
QUILLOTONE_FORCE_INLINE Float8 operator> (Float8 a, Float8 b) noexcept { return { _mm256_cmp_ps (a.v, b.v, _CMP_GT_OS) }; }
QUILLOTONE_FORCE_INLINE Float8 operator>= (Float8 a, Float8 b) noexcept { return { _mm256_cmp_ps (a.v, b.v, _CMP_GE_OS) }; }
QUILLOTONE_FORCE_INLINE Float8 notLess (Float8 a, Float8 b) noexcept { return { _mm256_cmp_ps (a.v, b.v, _CMP_NLT_US) }; }
QUILLOTONE_FORCE_INLINE Float8 either (Float8 a, Float8 b) noexcept { return { _mm256_or_ps (a.v, b.v) }; }
QUILLOTONE_FORCE_INLINE Float8 isNaN (Float8 a) noexcept { return { _mm256_cmp_ps (a.v, a.v, _CMP_UNORD_Q) }; }
QUILLOTONE_FORCE_INLINE Float8 select (Float8 mask, Float8 a, Float8 b) noexcept { return { _mm256_blendv_ps (b.v, a.v, mask.v) }; }
QUILLOTONE_FORCE_INLINE bool any (Float8 mask) noexcept { return _mm256_movemask_ps (mask.v) != 0; }
QUILLOTONE_FORCE_INLINE Int8 truncate (Float8 a) noexcept { return { _mm256_cvttps_epi32 (a.v) }; }
QUILLOTONE_FORCE_INLINE Float8 toFloat (Int8 a) noexcept { return { _mm256_cvtepi32_ps (a.v) }; }
} // namespace
} // namespace quillotone::simd
