/*
 * Wraps SSE2 intrinsics as static functions on four lanes, so that kernel templates can name an
 * operation without naming an instruction set. Floats and 32-bit integers fill one register;
 * doubles need two, and the double operations treat both halves alike. Comparisons give lanes of
 * all ones or all zeros, which the select and and-functions consume as bit masks. In a render,
 * phases advance as doubles, become table indices and fractions, pass through pairs to fetch
 * samples, and end in hsum or hsums. Nothing here holds state.
 */
#pragma once

// Four float lanes in SSE2 for the unison kernels (see UnisonKernelsTemplate.h): the lanes of
// UnisonKernelsSse2.cpp, and the base of the four-lane kernels that UnisonKernelsAvx2.cpp builds with
// FMA for small unison counts.
// Internal to each file that includes it, so that the copy built for AVX2 stands in for no other.

#include "engine/dsp/ForceInline.h"

#include <emmintrin.h>

#include <cstdint>

namespace quillotone
{
namespace
{
struct Sse2Lanes
{
    static constexpr int width = 4;
    using F = __m128;
    using I = __m128i;
    struct Doubles
    {
        __m128d lo, hi; // lanes 0 and 1, lanes 2 and 3
    };

    static QUILLOTONE_FORCE_INLINE F broadcast (float x) noexcept { return _mm_set1_ps (x); }
    // Unaligned, since the kernels load and store at arbitrary sample offsets in the output
    // buffers.
    static QUILLOTONE_FORCE_INLINE F load (const float* p) noexcept { return _mm_loadu_ps (p); }
    static QUILLOTONE_FORCE_INLINE void store (float* p, F a) noexcept { _mm_storeu_ps (p, a); }
    static QUILLOTONE_FORCE_INLINE F add (F a, F b) noexcept { return _mm_add_ps (a, b); }
    static QUILLOTONE_FORCE_INLINE F sub (F a, F b) noexcept { return _mm_sub_ps (a, b); }
    static QUILLOTONE_FORCE_INLINE F mul (F a, F b) noexcept { return _mm_mul_ps (a, b); }
    static QUILLOTONE_FORCE_INLINE F fmadd (F a, F b, F c) noexcept { return _mm_add_ps (_mm_mul_ps (a, b), c); }
    // The operands are swapped because the instruction returns its second one when the comparison
    // fails: min (1, NaN) is 1 and min (NaN, 1) is NaN, as with std::min. max, dmin and dmax
    // follow the same rule.
    static QUILLOTONE_FORCE_INLINE F min (F a, F b) noexcept { return _mm_min_ps (b, a); }
    static QUILLOTONE_FORCE_INLINE F max (F a, F b) noexcept { return _mm_max_ps (b, a); }
    static QUILLOTONE_FORCE_INLINE F less (F a, F b) noexcept { return _mm_cmplt_ps (a, b); }
    static QUILLOTONE_FORCE_INLINE F select (F mask, F a, F b) noexcept
    {
        // A bitwise blend, so each mask lane must be all ones or all zeros; any other value would
        // mix the bits of a and b.
        return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b));
    }

    static QUILLOTONE_FORCE_INLINE I ibroadcast (int x) noexcept { return _mm_set1_epi32 (x); }
    static QUILLOTONE_FORCE_INLINE void istore (std::int32_t* p, I a) noexcept
    {
        // An aligned store: p must lie on a 16-byte boundary, or the instruction faults.
        _mm_store_si128 (reinterpret_cast<__m128i*> (p), a);
    }
    static QUILLOTONE_FORCE_INLINE I iadd (I a, I b) noexcept { return _mm_add_epi32 (a, b); }
    static QUILLOTONE_FORCE_INLINE I isub (I a, I b) noexcept { return _mm_sub_epi32 (a, b); }
    static QUILLOTONE_FORCE_INLINE I iand (I a, I b) noexcept { return _mm_and_si128 (a, b); }
    // Arithmetic, so a negative difference keeps its sign: in powerOf, x = 0.5 gives exponent -1
    // here, where a logical shift would give 511.
    static QUILLOTONE_FORCE_INLINE I shiftRight23 (I a) noexcept { return _mm_srai_epi32 (a, 23); }
    // Only the low nine bits survive. In powerOf that drops the rounding constant and leaves the
    // integer, negative ones included, in the sign and exponent position.
    static QUILLOTONE_FORCE_INLINE I shiftLeft23 (I a) noexcept { return _mm_slli_epi32 (a, 23); }
    static QUILLOTONE_FORCE_INLINE I bitsOf (F a) noexcept { return _mm_castps_si128 (a); }
    static QUILLOTONE_FORCE_INLINE F fromBits (I a) noexcept { return _mm_castsi128_ps (a); }
    // Rounds towards zero, which equals floor only for values >= 0; NaN or a value outside the int
    // range gives INT_MIN.
    static QUILLOTONE_FORCE_INLINE I truncate (F a) noexcept { return _mm_cvttps_epi32 (a); }
    static QUILLOTONE_FORCE_INLINE F toFloat (I a) noexcept { return _mm_cvtepi32_ps (a); }

    static QUILLOTONE_FORCE_INLINE Doubles dbroadcast (double x) noexcept { return { _mm_set1_pd (x), _mm_set1_pd (x) }; }
    static QUILLOTONE_FORCE_INLINE Doubles dload (const double* p) noexcept { return { _mm_loadu_pd (p), _mm_loadu_pd (p + 2) }; }
    static QUILLOTONE_FORCE_INLINE void dstore (double* p, Doubles a) noexcept
    {
        _mm_storeu_pd (p, a.lo);
        _mm_storeu_pd (p + 2, a.hi);
    }
    static QUILLOTONE_FORCE_INLINE Doubles dadd (Doubles a, Doubles b) noexcept { return { _mm_add_pd (a.lo, b.lo), _mm_add_pd (a.hi, b.hi) }; }
    static QUILLOTONE_FORCE_INLINE Doubles dsub (Doubles a, Doubles b) noexcept { return { _mm_sub_pd (a.lo, b.lo), _mm_sub_pd (a.hi, b.hi) }; }
    static QUILLOTONE_FORCE_INLINE Doubles dmul (Doubles a, Doubles b) noexcept { return { _mm_mul_pd (a.lo, b.lo), _mm_mul_pd (a.hi, b.hi) }; }
    static QUILLOTONE_FORCE_INLINE Doubles dmin (Doubles a, Doubles b) noexcept { return { _mm_min_pd (b.lo, a.lo), _mm_min_pd (b.hi, a.hi) }; }
    static QUILLOTONE_FORCE_INLINE Doubles dmax (Doubles a, Doubles b) noexcept { return { _mm_max_pd (b.lo, a.lo), _mm_max_pd (b.hi, a.hi) }; }
    static QUILLOTONE_FORCE_INLINE Doubles dless (Doubles a, Doubles b) noexcept { return { _mm_cmplt_pd (a.lo, b.lo), _mm_cmplt_pd (a.hi, b.hi) }; }
    static QUILLOTONE_FORCE_INLINE Doubles datLeast (Doubles a, Doubles b) noexcept { return { _mm_cmpge_pd (a.lo, b.lo), _mm_cmpge_pd (a.hi, b.hi) }; }
    static QUILLOTONE_FORCE_INLINE bool dnone (Doubles mask) noexcept { return _mm_movemask_pd (_mm_or_pd (mask.lo, mask.hi)) == 0; }
    // Zero bits are 0.0, so masking 1.0 yields 1.0 or 0.0 without a branch.
    static QUILLOTONE_FORCE_INLINE Doubles dand (Doubles mask, Doubles a) noexcept { return { _mm_and_pd (mask.lo, a.lo), _mm_and_pd (mask.hi, a.hi) }; }
    static QUILLOTONE_FORCE_INLINE Doubles dandNot (Doubles mask, Doubles a) noexcept { return { _mm_andnot_pd (mask.lo, a.lo), _mm_andnot_pd (mask.hi, a.hi) }; }
    static QUILLOTONE_FORCE_INLINE Doubles dselect (Doubles mask, Doubles a, Doubles b) noexcept
    {
        return { _mm_or_pd (_mm_and_pd (mask.lo, a.lo), _mm_andnot_pd (mask.lo, b.lo)),
                 _mm_or_pd (_mm_and_pd (mask.hi, a.hi), _mm_andnot_pd (mask.hi, b.hi)) };
    }
    // Each conversion fills only the low two floats, which are joined here. Rounding to nearest
    // can turn a phase just below 1 into 1.0f, so a table position made from it still needs its
    // upper limit.
    static QUILLOTONE_FORCE_INLINE F dtoFloat (Doubles a) noexcept { return _mm_movelh_ps (_mm_cvtpd_ps (a.lo), _mm_cvtpd_ps (a.hi)); }
    static QUILLOTONE_FORCE_INLINE I dtruncate (Doubles a) noexcept
    {
        return _mm_unpacklo_epi64 (_mm_cvttpd_epi32 (a.lo), _mm_cvttpd_epi32 (a.hi));
    }
    static QUILLOTONE_FORCE_INLINE Doubles dfromInt (I a) noexcept
    {
        // The conversion reads only the low two integers, so lanes 2 and 3 are moved down by eight
        // bytes first. Every 32-bit integer is exact in double.
        return { _mm_cvtepi32_pd (a), _mm_cvtepi32_pd (_mm_srli_si128 (a, 8)) };
    }

    // (a0 + a1) + (a2 + a3).
    static QUILLOTONE_FORCE_INLINE float hsum (F a) noexcept
    {
        // Swaps neighbours before adding: 1, 2, 3, 4 gives 3, 3, 7, 7, and the next line adds
        // lanes 0 and 2 to get 10.
        const F pairs = _mm_add_ps (a, _mm_shuffle_ps (a, a, _MM_SHUFFLE (2, 3, 0, 1)));
        return _mm_cvtss_f32 (_mm_add_ss (pairs, _mm_movehl_ps (pairs, pairs)));
    }
    // hsum of four vectors at once.
    static QUILLOTONE_FORCE_INLINE void hsums (const F* v, float* out) noexcept
    {
        // Copies, because the transpose overwrites its arguments.
        F a = v[0], b = v[1], c = v[2], d = v[3];
        _MM_TRANSPOSE4_PS (a, b, c, d);
        // After the transpose, a holds lane 0 of all four vectors, b lane 1, and so on. The
        // grouping must stay that of hsum, or a sample's sum could differ in its last bits between
        // the block loop and the remainder loop. out must be 16-byte aligned.
        _mm_store_ps (out, _mm_add_ps (_mm_add_ps (a, b), _mm_add_ps (c, d)));
    }

    // Two 8-byte loads in one vector (through the integer and double forms every x64 compiler has).
    static QUILLOTONE_FORCE_INLINE F twoPairs (const float* p, const float* q) noexcept
    {
        // Reads exactly two floats at each address, with no alignment needed, giving p[0], p[1],
        // q[0], q[1].
        const __m128d low = _mm_castsi128_pd (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p)));
        return _mm_castpd_ps (_mm_loadh_pd (low, reinterpret_cast<const double*> (q)));
    }
    // first = frame[index[j]], second = frame[index[j] + 1], lane by lane.
    static QUILLOTONE_FORCE_INLINE void pairs (const float* frame, const std::int32_t* index, F& first, F& second) noexcept
    {
        // The index is widened without sign, so it must not be negative, and frame[index + 1] must
        // be readable too.
        const auto at = [frame, index] (int j) { return frame + static_cast<std::uint32_t> (index[j]); };
        const F p01 = twoPairs (at (0), at (1));
        const F p23 = twoPairs (at (2), at (3));
        // Even lanes hold the samples at the indices, odd lanes their successors: indices 5, 9, 2,
        // 7 put samples 5, 9, 2, 7 in first and 6, 10, 3, 8 in second.
        first = _mm_shuffle_ps (p01, p23, _MM_SHUFFLE (2, 0, 2, 0));
        second = _mm_shuffle_ps (p01, p23, _MM_SHUFFLE (3, 1, 3, 1));
    }
};
} // namespace
} // namespace quillotone
