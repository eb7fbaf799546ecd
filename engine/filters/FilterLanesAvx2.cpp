// The filter lane kernels for CPUs with AVX2: eight voices per vector, each channel in a vector of
// its own. This file alone is built with that instruction set (see CMakeLists.txt); nothing in it
// runs before the CPU check chose it. Every operation is the one the SSE2 kernels do on each lane
// (no fused multiply-adds), so both give the same bits.

#include <immintrin.h>

#include "engine/filters/FilterLaneKernels.h"

namespace quillotone::simd
{
namespace
{
// Carries either eight floats or a comparison result, whose lanes are all ones or all zeros. Being
// a type of this namespace, it lets the filter templates find the operators below through
// argument-dependent lookup.
struct Float8
{
    __m256 v;
};

struct Int8
{
    __m256i v;
};

QUILLOTONE_FILTER_INLINE Float8 broadcast8 (float x) noexcept { return { _mm256_set1_ps (x) }; }

QUILLOTONE_FILTER_INLINE Float8 operator+ (Float8 a, Float8 b) noexcept { return { _mm256_add_ps (a.v, b.v) }; }
QUILLOTONE_FILTER_INLINE Float8 operator- (Float8 a, Float8 b) noexcept { return { _mm256_sub_ps (a.v, b.v) }; }
QUILLOTONE_FILTER_INLINE Float8 operator* (Float8 a, Float8 b) noexcept { return { _mm256_mul_ps (a.v, b.v) }; }
QUILLOTONE_FILTER_INLINE Float8 operator/ (Float8 a, Float8 b) noexcept { return { _mm256_div_ps (a.v, b.v) }; }
QUILLOTONE_FILTER_INLINE Float8 operator+ (float a, Float8 b) noexcept { return broadcast8 (a) + b; }
// broadcastAs relies on this form, adding a float to a zeroed vector.
QUILLOTONE_FILTER_INLINE Float8 operator+ (Float8 a, float b) noexcept { return a + broadcast8 (b); }
QUILLOTONE_FILTER_INLINE Float8 operator- (float a, Float8 b) noexcept { return broadcast8 (a) - b; }
QUILLOTONE_FILTER_INLINE Float8 operator- (Float8 a, float b) noexcept { return a - broadcast8 (b); }
QUILLOTONE_FILTER_INLINE Float8 operator* (float a, Float8 b) noexcept { return broadcast8 (a) * b; }
QUILLOTONE_FILTER_INLINE Float8 operator* (Float8 a, float b) noexcept { return a * broadcast8 (b); }
QUILLOTONE_FILTER_INLINE Float8 operator/ (float a, Float8 b) noexcept { return broadcast8 (a) / b; }
QUILLOTONE_FILTER_INLINE Float8 operator/ (Float8 a, float b) noexcept { return a / broadcast8 (b); }

// The same lanes as Float4's min, max and comparisons give.
QUILLOTONE_FILTER_INLINE Float8 min (Float8 a, Float8 b) noexcept { return { _mm256_min_ps (b.v, a.v) }; }
// The instruction returns its second operand when either is NaN or both are zero, so the swap
// makes a the result in those cases, as in std::max (a, b).
QUILLOTONE_FILTER_INLINE Float8 max (Float8 a, Float8 b) noexcept { return { _mm256_max_ps (b.v, a.v) }; }
// A NaN in x passes through, since min and max then keep their first argument.
QUILLOTONE_FILTER_INLINE Float8 clamp (Float8 x, Float8 low, Float8 high) noexcept { return min (max (x, low), high); }
// -0.0f has only the sign bit set, and andnot clears that bit.
QUILLOTONE_FILTER_INLINE Float8 abs (Float8 a) noexcept { return { _mm256_andnot_ps (_mm256_set1_ps (-0.0f), a.v) }; }
QUILLOTONE_FILTER_INLINE Float8 operator< (Float8 a, Float8 b) noexcept { return { _mm256_cmp_ps (a.v, b.v, _CMP_LT_OS) }; }
QUILLOTONE_FILTER_INLINE Float8 operator> (Float8 a, Float8 b) noexcept { return { _mm256_cmp_ps (a.v, b.v, _CMP_GT_OS) }; }
// The comparison is unordered: a NaN lane yields true, which laneSample needs to catch it.
QUILLOTONE_FILTER_INLINE Float8 notLess (Float8 a, Float8 b) noexcept { return { _mm256_cmp_ps (a.v, b.v, _CMP_NLT_US) }; }
QUILLOTONE_FILTER_INLINE Float8 either (Float8 a, Float8 b) noexcept { return { _mm256_or_ps (a.v, b.v) }; }
QUILLOTONE_FILTER_INLINE Float8 isNaN (Float8 a) noexcept { return { _mm256_cmp_ps (a.v, a.v, _CMP_UNORD_Q) }; }
// The blend looks only at each mask lane's sign bit and takes its second operand where that is
// set, hence b before a.
QUILLOTONE_FILTER_INLINE Float8 select (Float8 mask, Float8 a, Float8 b) noexcept { return { _mm256_blendv_ps (b.v, a.v, mask.v) }; }
QUILLOTONE_FILTER_INLINE bool any (Float8 mask) noexcept { return _mm256_movemask_ps (mask.v) != 0; }
// Rounds toward zero: 2.7 gives 2 and -0.5 gives 0, which DiodeFilter::tap lowers to -1 to form a
// floor.
QUILLOTONE_FILTER_INLINE Int8 truncate (Float8 a) noexcept { return { _mm256_cvttps_epi32 (a.v) }; }
QUILLOTONE_FILTER_INLINE Float8 toFloat (Int8 a) noexcept { return { _mm256_cvtepi32_ps (a.v) }; }

} // namespace
} // namespace quillotone::simd

namespace quillotone
{
namespace
{
struct Avx2Lanes
{
    using V = simd::Float8;
    static constexpr int width = 8;

    static QUILLOTONE_FILTER_INLINE V set (float a, float b, float c, float d, float e, float f, float g, float h) noexcept
    {
        // setr puts the first argument in lane 0, the lane that store writes to p[0] and bits
        // reports as bit 0.
        return { _mm256_setr_ps (a, b, c, d, e, f, g, h) };
    }
    static QUILLOTONE_FILTER_INLINE V mask (bool a, bool b, bool c, bool d, bool e, bool f, bool g, bool h) noexcept
    {
        // -int (true) is -1, which sets all 32 bits of the lane, the form the comparisons produce.
        return { _mm256_castsi256_ps (_mm256_setr_epi32 (-int (a), -int (b), -int (c), -int (d), -int (e), -int (f), -int (g),
                                                         -int (h))) };
    }
    static QUILLOTONE_FILTER_INLINE void store (float* p, V a) noexcept { _mm256_storeu_ps (p, a.v); }
    static QUILLOTONE_FILTER_INLINE int bits (V mask) noexcept { return _mm256_movemask_ps (mask.v); }
};
} // namespace

const FilterLaneKernels& avx2FilterLaneKernels() noexcept
{
    // Built on the first call and kept until the program ends, so FilterLanes can hold a plain
    // pointer to it.
    static const FilterLaneKernels kernels = makeFilterLaneKernels<Avx2Lanes>();
    return kernels;
}
} // namespace quillotone
