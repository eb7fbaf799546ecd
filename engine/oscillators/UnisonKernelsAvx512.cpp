// The unison kernels for CPUs with AVX-512: sixteen lanes, one group for the widest unison. This file
// alone is built with AVX-512F (see CMakeLists.txt); nothing in it runs before the CPU check chose it.

// GCC 12's AVX-512 headers start some conversions from a deliberately undefined vector, which its
// own uninitialised-value warning then flags wherever they are inlined.
#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC diagnostic ignored "-Wuninitialized"
 #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include "engine/oscillators/UnisonKernelsTemplate.h"

namespace quillotone
{
namespace
{
// Supplies the unison kernel template with sixteen-lane arithmetic, and builds from it the kernel
// table that avx512() returns. Float and int lanes fill one register, while doubles are split over
// two registers of eight, with lanes 0 to 7 in lo. The template locates table positions from
// double phases, stores them, reads neighbouring samples through pairs, and reduces the
// gain-weighted lanes through hsum and hsums. Comparisons yield bit masks rather than vectors, so
// the select and and-style helpers consume masks. Nothing here holds mutable state.
struct Avx512Lanes
{
    // The template branches on this value: 16 selects the single-group dispatch and, for power
    // warps, the loop that locates samples eight ahead of the reads.
    static constexpr int width = 16;
    using F = __m512;
    using I = __m512i;
    struct Doubles
    {
        __m512d lo, hi; // lanes 0 to 7, lanes 8 to 15
    };
    struct DoubleMask
    {
        __mmask8 lo, hi;
    };

    static QUILLOTONE_FORCE_INLINE F broadcast (float x) noexcept { return _mm512_set1_ps (x); }
    // Unaligned loads and stores are required, because the template aligns its stored positions to
    // 32 bytes only and a 64-byte aligned access could fault.
    static QUILLOTONE_FORCE_INLINE F load (const float* p) noexcept { return _mm512_loadu_ps (p); }
    static QUILLOTONE_FORCE_INLINE void store (float* p, F a) noexcept { _mm512_storeu_ps (p, a); }
    static QUILLOTONE_FORCE_INLINE F add (F a, F b) noexcept { return _mm512_add_ps (a, b); }
    static QUILLOTONE_FORCE_INLINE F sub (F a, F b) noexcept { return _mm512_sub_ps (a, b); }
    static QUILLOTONE_FORCE_INLINE F mul (F a, F b) noexcept { return _mm512_mul_ps (a, b); }
    static QUILLOTONE_FORCE_INLINE F fmadd (F a, F b, F c) noexcept { return _mm512_fmadd_ps (a, b, c); }
    // The operands are swapped because the instruction returns its second operand on a tie or a
    // NaN, whereas std::min returns its first argument. So min (NaN, 1) gives NaN and min (1, NaN)
    // gives 1; max and the double versions follow the same rule.
    static QUILLOTONE_FORCE_INLINE F min (F a, F b) noexcept { return _mm512_min_ps (b, a); }
    static QUILLOTONE_FORCE_INLINE F max (F a, F b) noexcept { return _mm512_max_ps (b, a); }
    static QUILLOTONE_FORCE_INLINE __mmask16 less (F a, F b) noexcept { return _mm512_cmp_ps_mask (a, b, _CMP_LT_OQ); }
    // The blend takes its last operand where the mask bit is set, hence b before a: the result is
    // a where the mask holds, b elsewhere.
    static QUILLOTONE_FORCE_INLINE F select (__mmask16 mask, F a, F b) noexcept { return _mm512_mask_blend_ps (mask, b, a); }

    static QUILLOTONE_FORCE_INLINE I ibroadcast (int x) noexcept { return _mm512_set1_epi32 (x); }
    static QUILLOTONE_FORCE_INLINE void istore (std::int32_t* p, I a) noexcept { _mm512_storeu_si512 (p, a); }
    static QUILLOTONE_FORCE_INLINE I iadd (I a, I b) noexcept { return _mm512_add_epi32 (a, b); }
    static QUILLOTONE_FORCE_INLINE I isub (I a, I b) noexcept { return _mm512_sub_epi32 (a, b); }
    static QUILLOTONE_FORCE_INLINE I iand (I a, I b) noexcept { return _mm512_and_si512 (a, b); }
    // The shift must be arithmetic: powerOf subtracts the bits of sqrt (1/2) first, which leaves a
    // negative number for smaller x. For x = 0.5 the difference is -0x3504F3, and the shift gives
    // the exponent -1, not a large positive value.
    static QUILLOTONE_FORCE_INLINE I shiftRight23 (I a) noexcept { return _mm512_srai_epi32 (a, 23); }
    // Bits above the low nine fall off, which powerOf relies on to drop the rounding constant. For
    // y = -1 the sum has bits 0x4B3FFFFF, shifted to 0xFF800000; added to the bits of 1.0 this
    // gives 0x3F000000, which is 0.5.
    static QUILLOTONE_FORCE_INLINE I shiftLeft23 (I a) noexcept { return _mm512_slli_epi32 (a, 23); }
    static QUILLOTONE_FORCE_INLINE I bitsOf (F a) noexcept { return _mm512_castps_si512 (a); }
    static QUILLOTONE_FORCE_INLINE F fromBits (I a) noexcept { return _mm512_castsi512_ps (a); }
    static QUILLOTONE_FORCE_INLINE I truncate (F a) noexcept { return _mm512_cvttps_epi32 (a); }
    static QUILLOTONE_FORCE_INLINE F toFloat (I a) noexcept { return _mm512_cvtepi32_ps (a); }

    static QUILLOTONE_FORCE_INLINE Doubles dbroadcast (double x) noexcept { return { _mm512_set1_pd (x), _mm512_set1_pd (x) }; }
    static QUILLOTONE_FORCE_INLINE Doubles dload (const double* p) noexcept { return { _mm512_loadu_pd (p), _mm512_loadu_pd (p + 8) }; }
    static QUILLOTONE_FORCE_INLINE void dstore (double* p, Doubles a) noexcept
    {
        _mm512_storeu_pd (p, a.lo);
        _mm512_storeu_pd (p + 8, a.hi);
    }
    static QUILLOTONE_FORCE_INLINE Doubles dadd (Doubles a, Doubles b) noexcept { return { _mm512_add_pd (a.lo, b.lo), _mm512_add_pd (a.hi, b.hi) }; }
    static QUILLOTONE_FORCE_INLINE Doubles dsub (Doubles a, Doubles b) noexcept { return { _mm512_sub_pd (a.lo, b.lo), _mm512_sub_pd (a.hi, b.hi) }; }
    static QUILLOTONE_FORCE_INLINE Doubles dmul (Doubles a, Doubles b) noexcept { return { _mm512_mul_pd (a.lo, b.lo), _mm512_mul_pd (a.hi, b.hi) }; }
    static QUILLOTONE_FORCE_INLINE Doubles dmin (Doubles a, Doubles b) noexcept { return { _mm512_min_pd (b.lo, a.lo), _mm512_min_pd (b.hi, a.hi) }; }
    static QUILLOTONE_FORCE_INLINE Doubles dmax (Doubles a, Doubles b) noexcept { return { _mm512_max_pd (b.lo, a.lo), _mm512_max_pd (b.hi, a.hi) }; }
    static QUILLOTONE_FORCE_INLINE DoubleMask dless (Doubles a, Doubles b) noexcept
    {
        return { _mm512_cmp_pd_mask (a.lo, b.lo, _CMP_LT_OQ), _mm512_cmp_pd_mask (a.hi, b.hi, _CMP_LT_OQ) };
    }
    // The comparison is ordered, so a NaN lane is false here and in dless alike; the two are
    // complements only for numbers.
    static QUILLOTONE_FORCE_INLINE DoubleMask datLeast (Doubles a, Doubles b) noexcept
    {
        return { _mm512_cmp_pd_mask (a.lo, b.lo, _CMP_GE_OQ), _mm512_cmp_pd_mask (a.hi, b.hi, _CMP_GE_OQ) };
    }
    static QUILLOTONE_FORCE_INLINE bool dnone (DoubleMask mask) noexcept { return (mask.lo | mask.hi) == 0; }
    static QUILLOTONE_FORCE_INLINE Doubles dand (DoubleMask mask, Doubles a) noexcept
    {
        return { _mm512_maskz_mov_pd (mask.lo, a.lo), _mm512_maskz_mov_pd (mask.hi, a.hi) };
    }
    static QUILLOTONE_FORCE_INLINE Doubles dandNot (DoubleMask mask, Doubles a) noexcept
    {
        // The complement is computed as an int, so the cast brings it back to eight lane bits.
        // Cleared lanes become +0.0: foldedPhase at p = 0.75 keeps the offset 2.0 and gets 2 - 1.5
        // = 0.5.
        return { _mm512_maskz_mov_pd (static_cast<__mmask8> (~mask.lo), a.lo), _mm512_maskz_mov_pd (static_cast<__mmask8> (~mask.hi), a.hi) };
    }
    static QUILLOTONE_FORCE_INLINE Doubles dselect (DoubleMask mask, Doubles a, Doubles b) noexcept
    {
        return { _mm512_mask_blend_pd (mask.lo, b.lo, a.lo), _mm512_mask_blend_pd (mask.hi, b.hi, a.hi) };
    }
    static QUILLOTONE_FORCE_INLINE F dtoFloat (Doubles a) noexcept
    {
        const __m256d lo = _mm256_castps_pd (_mm512_cvtpd_ps (a.lo));
        const __m256d hi = _mm256_castps_pd (_mm512_cvtpd_ps (a.hi));
        // The halves travel as doubles because the 256-bit float insert needs AVX-512DQ, while the
        // double form is in AVX-512F. The widening cast leaves the upper half undefined until the
        // insert fills it.
        return _mm512_castpd_ps (_mm512_insertf64x4 (_mm512_castpd256_pd512 (lo), hi, 1));
    }
    // Rounds towards zero, and a value outside the int range becomes INT_MIN, so callers must
    // bound the input first, as truncated does.
    static QUILLOTONE_FORCE_INLINE I dtruncate (Doubles a) noexcept
    {
        return _mm512_inserti64x4 (_mm512_castsi256_si512 (_mm512_cvttpd_epi32 (a.lo)), _mm512_cvttpd_epi32 (a.hi), 1);
    }
    static QUILLOTONE_FORCE_INLINE Doubles dfromInt (I a) noexcept
    {
        return { _mm512_cvtepi32_pd (_mm512_castsi512_si256 (a)), _mm512_cvtepi32_pd (_mm512_extracti64x4_epi64 (a, 1)) };
    }

    // The two halves added, then the eight lanes as the AVX2 kernels sum them.
    static QUILLOTONE_FORCE_INLINE __m256 halves (F a) noexcept
    {
        return _mm256_add_ps (_mm512_castps512_ps256 (a), _mm256_castpd_ps (_mm512_extractf64x4_pd (_mm512_castps_pd (a), 1)));
    }
    static QUILLOTONE_FORCE_INLINE float hsum (F a) noexcept
    {
        // For lanes holding 0 to 15, the halves give 8, 10, 12 up to 22, the pairs 18, 26, 34, 42,
        // the quads 44 and 76, and the result is 120.
        const __m256 h = halves (a);
        const __m256 pairs = _mm256_hadd_ps (h, h);
        const __m256 quads = _mm256_hadd_ps (pairs, pairs);
        return _mm_cvtss_f32 (_mm_add_ss (_mm256_castps256_ps128 (quads), _mm256_extractf128_ps (quads, 1)));
    }
    // Sums eight vectors at once, in the same order of additions as hsum, so a sample gets the
    // same bits whether it is reduced in a block or in the remainder loop. Changing one order
    // means changing the other.
    static QUILLOTONE_FORCE_INLINE void hsums8 (const __m256* v, float* out) noexcept
    {
        const __m256 low = _mm256_hadd_ps (_mm256_hadd_ps (v[0], v[1]), _mm256_hadd_ps (v[2], v[3]));
        const __m256 high = _mm256_hadd_ps (_mm256_hadd_ps (v[4], v[5]), _mm256_hadd_ps (v[6], v[7]));
        // The low and high halves of the registers hold partial sums of the same vectors; the
        // permutes line them up, so that out[i] belongs to v[i].
        _mm256_storeu_ps (out, _mm256_add_ps (_mm256_permute2f128_ps (low, high, 0x20), _mm256_permute2f128_ps (low, high, 0x31)));
    }
    static QUILLOTONE_FORCE_INLINE void hsums (const F* v, float* out) noexcept
    {
        __m256 h[width];
        for (int i = 0; i < width; ++i)
            h[i] = halves (v[i]);
        hsums8 (h, out);
        hsums8 (h + 8, out + 8);
    }

    // first = frame[index[j]], second = frame[index[j] + 1]: four floats loaded per lane (the banks
    // pad their storage for it) and two unpacks per sixteen lanes.
    static QUILLOTONE_FORCE_INLINE F quarters (const float* frame, const std::int32_t* index, int j) noexcept
    {
        // Indices must be non-negative, as they are zero-extended. An index of 5 loads samples 5
        // to 8, of which only 5 and 6 are used, yet all four must be readable.
        const auto at = [frame, index] (int lane) { return _mm_loadu_ps (frame + static_cast<std::uint32_t> (index[lane])); };
        const __m512 a = _mm512_insertf32x4 (_mm512_castps128_ps512 (at (j)), at (j + 4), 1);
        return _mm512_insertf32x4 (_mm512_insertf32x4 (a, at (j + 8), 2), at (j + 12), 3);
    }
    static QUILLOTONE_FORCE_INLINE void pairs (const float* frame, const std::int32_t* index, F& first, F& second) noexcept
    {
        const __m512d t01 = _mm512_castps_pd (_mm512_unpacklo_ps (quarters (frame, index, 0), quarters (frame, index, 1)));
        const __m512d t23 = _mm512_castps_pd (_mm512_unpacklo_ps (quarters (frame, index, 2), quarters (frame, index, 3)));
        // In the lowest quarter, t01 holds the first samples of lanes 0 and 1 and then their
        // second ones, and t23 the same for lanes 2 and 3. Joining the low doubles thus puts the
        // first samples in lane order, and the high doubles the second.
        first = _mm512_castpd_ps (_mm512_unpacklo_pd (t01, t23));
        second = _mm512_castpd_ps (_mm512_unpackhi_pd (t01, t23));
    }
};
} // namespace

const UnisonKernels& UnisonKernels::avx512() noexcept
{
    // The table is a compile-time constant, so the reference stays valid and needs no set-up at
    // run time. Plain reads and runs of up to eight voices are passed on to the avx2() table, so
    // the CPU must support those kernels too.
    static constexpr UnisonKernels kernels = makeUnisonKernels<Avx512Lanes>();
    return kernels;
}
} // namespace quillotone
