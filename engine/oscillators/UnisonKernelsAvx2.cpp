// The unison kernels for CPUs with AVX2 and FMA: eight lanes. This file alone is built with those
// instruction sets (see CMakeLists.txt); nothing in it runs before the CPU check chose it.

#include <immintrin.h>

#include "engine/oscillators/UnisonSse2Lanes.h"

#include "engine/oscillators/UnisonKernelsTemplate.h"

namespace quillotone
{
namespace
{
// Four lanes with FMA, for unison counts of four or fewer: in eight lanes at least half would idle.
struct Fma4Lanes : Sse2Lanes
{
    // Rounds once, as the eight-lane fmadd does, so a lane gets the same bits from this step at
    // either width.
    static QUILLOTONE_FORCE_INLINE F fmadd (F a, F b, F c) noexcept { return _mm_fmadd_ps (a, b, c); }
    // The blend takes its second operand where the mask's sign bit is set, hence b before a.
    static QUILLOTONE_FORCE_INLINE F select (F mask, F a, F b) noexcept { return _mm_blendv_ps (b, a, mask); }
    // a where the sign bit of sign is set, b elsewhere.
    static QUILLOTONE_FORCE_INLINE Doubles dselectNegative (Doubles sign, Doubles a, Doubles b) noexcept
    {
        // The value itself can serve as the mask, which saves a comparison. Negative zero counts
        // as negative here, unlike in a test for less than 0.
        return { _mm_blendv_pd (b.lo, a.lo, sign.lo), _mm_blendv_pd (b.hi, a.hi, sign.hi) };
    }
};

// The eight-lane operations handed to makeUnisonKernels as a type, with no state of their own.
// Most work lane by lane; hsum, hsums, pairs and dnone combine or rearrange lanes. Internal
// linkage keeps code instantiated from this type separate from that of other files, which may be
// built for other instruction sets.
struct Avx2Lanes
{
    using Narrow = Fma4Lanes;
    static constexpr int width = 8;
    using F = __m256;
    using I = __m256i;
    struct Doubles
    {
        __m256d lo, hi; // lanes 0 to 3, lanes 4 to 7
    };

    static QUILLOTONE_FORCE_INLINE F broadcast (float x) noexcept { return _mm256_set1_ps (x); }
    static QUILLOTONE_FORCE_INLINE F load (const float* p) noexcept { return _mm256_loadu_ps (p); }
    static QUILLOTONE_FORCE_INLINE void store (float* p, F a) noexcept { _mm256_storeu_ps (p, a); }
    static QUILLOTONE_FORCE_INLINE F add (F a, F b) noexcept { return _mm256_add_ps (a, b); }
    static QUILLOTONE_FORCE_INLINE F sub (F a, F b) noexcept { return _mm256_sub_ps (a, b); }
    static QUILLOTONE_FORCE_INLINE F mul (F a, F b) noexcept { return _mm256_mul_ps (a, b); }
    static QUILLOTONE_FORCE_INLINE F fmadd (F a, F b, F c) noexcept { return _mm256_fmadd_ps (a, b, c); }
    // The instruction returns its second operand when either input is NaN, so the swapped order
    // makes min and max return a then, as std::min (a, b) and std::max (a, b) do.
    static QUILLOTONE_FORCE_INLINE F min (F a, F b) noexcept { return _mm256_min_ps (b, a); }
    static QUILLOTONE_FORCE_INLINE F max (F a, F b) noexcept { return _mm256_max_ps (b, a); }
    // Gives all ones where true and all zeros where false; a NaN on either side gives false.
    static QUILLOTONE_FORCE_INLINE F less (F a, F b) noexcept { return _mm256_cmp_ps (a, b, _CMP_LT_OQ); }
    static QUILLOTONE_FORCE_INLINE F select (F mask, F a, F b) noexcept { return _mm256_blendv_ps (b, a, mask); }

    static QUILLOTONE_FORCE_INLINE I ibroadcast (int x) noexcept { return _mm256_set1_epi32 (x); }
    static QUILLOTONE_FORCE_INLINE void istore (std::int32_t* p, I a) noexcept
    {
        // An aligned store: p must lie on a 32-byte boundary or the program faults, unlike the
        // float store above.
        _mm256_store_si256 (reinterpret_cast<__m256i*> (p), a);
    }
    static QUILLOTONE_FORCE_INLINE I iadd (I a, I b) noexcept { return _mm256_add_epi32 (a, b); }
    static QUILLOTONE_FORCE_INLINE I isub (I a, I b) noexcept { return _mm256_sub_epi32 (a, b); }
    static QUILLOTONE_FORCE_INLINE I iand (I a, I b) noexcept { return _mm256_and_si256 (a, b); }
    // A float keeps its exponent above 23 mantissa bits, so this brings the biased exponent down,
    // with the sign filling in from the left: the bits of 1.0f give 127. shiftLeft23 goes the
    // other way, turning 128 into the bits of 2.0f.
    static QUILLOTONE_FORCE_INLINE I shiftRight23 (I a) noexcept { return _mm256_srai_epi32 (a, 23); }
    static QUILLOTONE_FORCE_INLINE I shiftLeft23 (I a) noexcept { return _mm256_slli_epi32 (a, 23); }
    // Reinterprets the bits without converting: 1.0f becomes 0x3F800000 here, but 1 in truncate.
    static QUILLOTONE_FORCE_INLINE I bitsOf (F a) noexcept { return _mm256_castps_si256 (a); }
    static QUILLOTONE_FORCE_INLINE F fromBits (I a) noexcept { return _mm256_castsi256_ps (a); }
    // Rounds toward zero, so -1.5 gives -1; NaN and values outside the int range give the smallest
    // int.
    static QUILLOTONE_FORCE_INLINE I truncate (F a) noexcept { return _mm256_cvttps_epi32 (a); }
    static QUILLOTONE_FORCE_INLINE F toFloat (I a) noexcept { return _mm256_cvtepi32_ps (a); }

    static QUILLOTONE_FORCE_INLINE Doubles dbroadcast (double x) noexcept { return { _mm256_set1_pd (x), _mm256_set1_pd (x) }; }
    static QUILLOTONE_FORCE_INLINE Doubles dload (const double* p) noexcept { return { _mm256_loadu_pd (p), _mm256_loadu_pd (p + 4) }; }
    static QUILLOTONE_FORCE_INLINE void dstore (double* p, Doubles a) noexcept
    {
        _mm256_storeu_pd (p, a.lo);
        _mm256_storeu_pd (p + 4, a.hi);
    }
    static QUILLOTONE_FORCE_INLINE Doubles dadd (Doubles a, Doubles b) noexcept { return { _mm256_add_pd (a.lo, b.lo), _mm256_add_pd (a.hi, b.hi) }; }
    static QUILLOTONE_FORCE_INLINE Doubles dsub (Doubles a, Doubles b) noexcept { return { _mm256_sub_pd (a.lo, b.lo), _mm256_sub_pd (a.hi, b.hi) }; }
    static QUILLOTONE_FORCE_INLINE Doubles dmul (Doubles a, Doubles b) noexcept { return { _mm256_mul_pd (a.lo, b.lo), _mm256_mul_pd (a.hi, b.hi) }; }
    // Operands are swapped for the same NaN result as in the float min and max.
    static QUILLOTONE_FORCE_INLINE Doubles dmin (Doubles a, Doubles b) noexcept { return { _mm256_min_pd (b.lo, a.lo), _mm256_min_pd (b.hi, a.hi) }; }
    static QUILLOTONE_FORCE_INLINE Doubles dmax (Doubles a, Doubles b) noexcept { return { _mm256_max_pd (b.lo, a.lo), _mm256_max_pd (b.hi, a.hi) }; }
    static QUILLOTONE_FORCE_INLINE Doubles dless (Doubles a, Doubles b) noexcept
    {
        return { _mm256_cmp_pd (a.lo, b.lo, _CMP_LT_OQ), _mm256_cmp_pd (a.hi, b.hi, _CMP_LT_OQ) };
    }
    static QUILLOTONE_FORCE_INLINE Doubles datLeast (Doubles a, Doubles b) noexcept
    {
        // Not the complement of dless: with a NaN both are false.
        return { _mm256_cmp_pd (a.lo, b.lo, _CMP_GE_OQ), _mm256_cmp_pd (a.hi, b.hi, _CMP_GE_OQ) };
    }
    static QUILLOTONE_FORCE_INLINE bool dnone (Doubles mask) noexcept
    {
        // Looks only at sign bits, so it expects a comparison mask. Joining the halves first lets
        // one test cover all eight lanes.
        return _mm256_movemask_pd (_mm256_or_pd (mask.lo, mask.hi)) == 0;
    }
    // Keeps a where the mask is set and gives 0 elsewhere, so a mask applied to 1.0 yields the 1
    // or 0 to add when wrapping a phase, without a branch.
    static QUILLOTONE_FORCE_INLINE Doubles dand (Doubles mask, Doubles a) noexcept { return { _mm256_and_pd (mask.lo, a.lo), _mm256_and_pd (mask.hi, a.hi) }; }
    // The instruction inverts its first operand, so a survives where the mask is clear.
    static QUILLOTONE_FORCE_INLINE Doubles dandNot (Doubles mask, Doubles a) noexcept { return { _mm256_andnot_pd (mask.lo, a.lo), _mm256_andnot_pd (mask.hi, a.hi) }; }
    static QUILLOTONE_FORCE_INLINE Doubles dselect (Doubles mask, Doubles a, Doubles b) noexcept
    {
        return { _mm256_blendv_pd (b.lo, a.lo, mask.lo), _mm256_blendv_pd (b.hi, a.hi, mask.hi) };
    }
    // a where the sign bit of sign is set, b elsewhere.
    static QUILLOTONE_FORCE_INLINE Doubles dselectNegative (Doubles sign, Doubles a, Doubles b) noexcept
    {
        return { _mm256_blendv_pd (b.lo, a.lo, sign.lo), _mm256_blendv_pd (b.hi, a.hi, sign.hi) };
    }
    // set_m128 takes the upper half first. Narrowing rounds to nearest, so a double just below 1
    // can become exactly 1.0f.
    static QUILLOTONE_FORCE_INLINE F dtoFloat (Doubles a) noexcept { return _mm256_set_m128 (_mm256_cvtpd_ps (a.hi), _mm256_cvtpd_ps (a.lo)); }
    static QUILLOTONE_FORCE_INLINE I dtruncate (Doubles a) noexcept
    {
        // Values must fit an int, as shiftedPhase ensures with its limit of 1e9; beyond the range
        // each lane becomes the smallest int.
        return _mm256_set_m128i (_mm256_cvttpd_epi32 (a.hi), _mm256_cvttpd_epi32 (a.lo));
    }
    static QUILLOTONE_FORCE_INLINE Doubles dfromInt (I a) noexcept
    {
        return { _mm256_cvtepi32_pd (_mm256_castsi256_si128 (a)), _mm256_cvtepi32_pd (_mm256_extracti128_si256 (a, 1)) };
    }

    // ((a0 + a1) + (a2 + a3)) + ((a4 + a5) + (a6 + a7)).
    static QUILLOTONE_FORCE_INLINE float hsum (F a) noexcept
    {
        // hadd adds neighbours within each 128-bit half. For 1 to 8 the pairs are 3 and 7 below,
        // 11 and 15 above; the quads are 10 and 26, and the sum is 36. Float addition depends on
        // order, so hsums must keep this one.
        const F pairs = _mm256_hadd_ps (a, a);
        const F quads = _mm256_hadd_ps (pairs, pairs);
        return _mm_cvtss_f32 (_mm_add_ss (_mm256_castps256_ps128 (quads), _mm256_extractf128_ps (quads, 1)));
    }
    // hsum of eight vectors at once, in the same order.
    static QUILLOTONE_FORCE_INLINE void hsums (const F* v, float* out) noexcept
    {
        // The lower half of low holds the sums of lanes 0 to 3 of v[0] to v[3], its upper half
        // those of lanes 4 to 7; high does the same for v[4] to v[7].
        const F low = _mm256_hadd_ps (_mm256_hadd_ps (v[0], v[1]), _mm256_hadd_ps (v[2], v[3]));
        const F high = _mm256_hadd_ps (_mm256_hadd_ps (v[4], v[5]), _mm256_hadd_ps (v[6], v[7]));
        // 0x20 joins the two lower halves and 0x31 the two upper ones, so out[j] is the total of
        // v[j]. out must be 32-byte aligned.
        _mm256_store_ps (out, _mm256_add_ps (_mm256_permute2f128_ps (low, high, 0x20), _mm256_permute2f128_ps (low, high, 0x31)));
    }

    // first = frame[index[j]], second = frame[index[j] + 1], lane by lane: four floats loaded per
    // lane (the banks pad their storage for it) and two unpacks, half the shuffles of two 8-byte
    // loads per pair of lanes. Gathers were slower on the CPUs measured.
    static QUILLOTONE_FORCE_INLINE void pairs (const float* frame, const std::int32_t* index, F& first, F& second) noexcept
    {
        // The unsigned cast requires an index of 0 or more. Each load touches frame[index] to
        // frame[index + 3], though only the first two floats are used.
        const auto at = [frame, index] (int j) { return _mm_loadu_ps (frame + static_cast<std::uint32_t> (index[j])); };
        // Lanes j and j + 4 share a register because the unpacks work within 128-bit halves; the
        // results then come out in lane order without a further permute.
        const F l04 = _mm256_set_m128 (at (4), at (0));
        const F l15 = _mm256_set_m128 (at (5), at (1));
        const F l26 = _mm256_set_m128 (at (6), at (2));
        const F l37 = _mm256_set_m128 (at (7), at (3));
        const __m256d t01 = _mm256_castps_pd (_mm256_unpacklo_ps (l04, l15)); // x0 x1 x0' x1' | x4 x5 x4' x5'
        const __m256d t23 = _mm256_castps_pd (_mm256_unpacklo_ps (l26, l37));
        // Moving two floats as one double collects x0 to x7 in first and their right-hand
        // neighbours in second. An index of 10 in lane 5 puts frame[10] and frame[11] in lane 5 of
        // the two.
        first = _mm256_castpd_ps (_mm256_unpacklo_pd (t01, t23));
        second = _mm256_castpd_ps (_mm256_unpackhi_pd (t01, t23));
    }
};
} // namespace

// The table is a compile-time constant, so fetching it needs no first-call setup or lock, and the
// reference stays valid for the life of the program.
const UnisonKernels& UnisonKernels::avx2() noexcept
{
    static constexpr UnisonKernels kernels = makeUnisonKernels<Avx2Lanes>();
    return kernels;
}
} // namespace quillotone
