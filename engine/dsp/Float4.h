#pragma once

// Four floats in one SSE2 register, the vector every x86-64 CPU has: the engine's four-lane loops
// and its SSE2 kernels are written with it (Float8.h and Float16.h hold the wider vectors of the
// AVX2 and AVX-512 kernels). Every operation is the IEEE operation that scalar code does on each
// lane, rounded the same way, so a loop written with Float4 gives bit for bit what the same loop
// gives one float at a time. The comparisons and selections make the branches of scalar code
// (clamps, sign tests) into lane masks: the compilers keep such loops scalar otherwise, because a
// float comparison may trap.

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
    #include <emmintrin.h>
#else
    #error "Float4 needs SSE2"
#endif

namespace quillotone::simd
{
struct Float4
{
    __m128 v;

    // The forms every vector type has, for code written once for several of them.
    static constexpr int width = 4;
    static Float4 broadcast (float x) noexcept { return { _mm_set1_ps (x) }; }
    static Float4 load (const float* p) noexcept { return { _mm_loadu_ps (p) }; }
};

struct Int4
{
    __m128i v;
};

inline Float4 load (const float* p) noexcept { return { _mm_loadu_ps (p) }; }
inline void store (float* p, Float4 a) noexcept { _mm_storeu_ps (p, a.v); }
inline Float4 broadcast (float x) noexcept { return { _mm_set1_ps (x) }; }
// Lanes in memory order: a first.
inline Float4 lanes (float a, float b, float c, float d) noexcept { return { _mm_setr_ps (a, b, c, d) }; }
inline float firstLane (Float4 a) noexcept { return _mm_cvtss_f32 (a.v); }
inline float secondLane (Float4 a) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (a.v, a.v, _MM_SHUFFLE (1, 1, 1, 1))); }
// Bit i set when lane i of a mask is set.
inline int laneBits (Float4 mask) noexcept { return _mm_movemask_ps (mask.v); }

inline Float4 operator+ (Float4 a, Float4 b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
inline Float4 operator- (Float4 a, Float4 b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
inline Float4 operator* (Float4 a, Float4 b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
inline Float4 operator/ (Float4 a, Float4 b) noexcept { return { _mm_div_ps (a.v, b.v) }; }

// A float with four lanes: the float is broadcast.
inline Float4 operator+ (float a, Float4 b) noexcept { return broadcast (a) + b; }
inline Float4 operator+ (Float4 a, float b) noexcept { return a + broadcast (b); }
inline Float4 operator- (float a, Float4 b) noexcept { return broadcast (a) - b; }
inline Float4 operator- (Float4 a, float b) noexcept { return a - broadcast (b); }
inline Float4 operator* (float a, Float4 b) noexcept { return broadcast (a) * b; }
inline Float4 operator* (Float4 a, float b) noexcept { return a * broadcast (b); }
inline Float4 operator/ (float a, Float4 b) noexcept { return broadcast (a) / b; }
inline Float4 operator/ (Float4 a, float b) noexcept { return a / broadcast (b); }

// std::min (a, b) and std::max (a, b) lane by lane: (b < a ? b : a) and (a < b ? b : a), the same
// lane as the standard functions give when a lane is NaN or the two are zeros of either sign.
inline Float4 min (Float4 a, Float4 b) noexcept { return { _mm_min_ps (b.v, a.v) }; }
inline Float4 max (Float4 a, Float4 b) noexcept { return { _mm_max_ps (b.v, a.v) }; }
// std::clamp (x, low, high) for low <= high.
inline Float4 clamp (Float4 x, Float4 low, Float4 high) noexcept { return min (max (x, low), high); }

// std::abs: the sign bit cleared.
inline Float4 abs (Float4 a) noexcept { return { _mm_andnot_ps (_mm_set1_ps (-0.0f), a.v) }; }

// Comparisons give a mask per lane: all bits set where true.
inline Float4 operator< (Float4 a, Float4 b) noexcept { return { _mm_cmplt_ps (a.v, b.v) }; }
inline Float4 operator> (Float4 a, Float4 b) noexcept { return { _mm_cmpgt_ps (a.v, b.v) }; }
inline Float4 operator<= (Float4 a, Float4 b) noexcept { return { _mm_cmple_ps (a.v, b.v) }; }
inline Float4 operator>= (Float4 a, Float4 b) noexcept { return { _mm_cmpge_ps (a.v, b.v) }; }
// ! (a < b): set where a >= b or either lane is NaN.
inline Float4 notLess (Float4 a, Float4 b) noexcept { return { _mm_cmpnlt_ps (a.v, b.v) }; }
inline Float4 both (Float4 a, Float4 b) noexcept { return { _mm_and_ps (a.v, b.v) }; }
inline Float4 either (Float4 a, Float4 b) noexcept { return { _mm_or_ps (a.v, b.v) }; }
// std::isnan of each lane.
inline Float4 isNaN (Float4 a) noexcept { return { _mm_cmpunord_ps (a.v, a.v) }; }
// std::copysign (magnitude, sign) of each lane.
inline Float4 copySign (Float4 magnitude, Float4 sign) noexcept
{
    const __m128 signBit = _mm_set1_ps (-0.0f);
    return { _mm_or_ps (_mm_andnot_ps (signBit, magnitude.v), _mm_and_ps (signBit, sign.v)) };
}
// mask ? a : b, lane by lane.
inline Float4 select (Float4 mask, Float4 a, Float4 b) noexcept
{
    return { _mm_or_ps (_mm_and_ps (mask.v, a.v), _mm_andnot_ps (mask.v, b.v)) };
}
// A mask with the given lanes set.
inline Float4 laneMask (bool a, bool b, bool c, bool d) noexcept
{
    return { _mm_castsi128_ps (_mm_setr_epi32 (a ? -1 : 0, b ? -1 : 0, c ? -1 : 0, d ? -1 : 0)) };
}
// Lanes 0 and 1 of a to p[0] and p[1]; lanes 2 and 3 to q[0] and q[1]. And the converse load.
// (The 64-bit moves go through the SSE2 integer and double forms, which every x64 compiler has.)
inline void storePairs (float* p, float* q, Float4 a) noexcept
{
    _mm_storel_epi64 (reinterpret_cast<__m128i*> (p), _mm_castps_si128 (a.v));
    _mm_storeh_pd (reinterpret_cast<double*> (q), _mm_castps_pd (a.v));
}
inline Float4 loadPairs (const float* p, const float* q) noexcept
{
    const __m128d low = _mm_castsi128_pd (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p)));
    return { _mm_castpd_ps (_mm_loadh_pd (low, reinterpret_cast<const double*> (q))) };
}
// (a0, a1, b0, b1) and (a2, a3, a2, a3): two lane pairs in one vector, and the upper pair down.
inline Float4 lowPairs (Float4 a, Float4 b) noexcept { return { _mm_movelh_ps (a.v, b.v) }; }
inline Float4 upperPair (Float4 a) noexcept { return { _mm_movehl_ps (a.v, a.v) }; }
// (a, a, b, b).
inline Float4 pairs (float a, float b) noexcept { return { _mm_setr_ps (a, a, b, b) }; }
// (a1, a1, a3, a3): lanes 1 and 3 moved to 0 and 2.
inline Float4 oddLanes (Float4 a) noexcept { return { _mm_shuffle_ps (a.v, a.v, _MM_SHUFFLE (3, 3, 1, 1)) }; }
inline float thirdLane (Float4 a) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (a.v, a.v, _MM_SHUFFLE (2, 2, 2, 2))); }

// Whether any lane, or every lane, of a mask is set.
inline bool any (Float4 mask) noexcept { return _mm_movemask_ps (mask.v) != 0; }
inline bool all (Float4 mask) noexcept { return _mm_movemask_ps (mask.v) == 0xF; }

// static_cast<int> (truncation toward zero) and static_cast<float> of each lane.
inline Int4 truncate (Float4 a) noexcept { return { _mm_cvttps_epi32 (a.v) }; }
inline Float4 toFloat (Int4 a) noexcept { return { _mm_cvtepi32_ps (a.v) }; }
inline void store (int* p, Int4 a) noexcept { _mm_storeu_si128 (reinterpret_cast<__m128i*> (p), a.v); }

// The four lanes of four vectors turned into four vectors of one lane position each.
inline void transpose (Float4& a, Float4& b, Float4& c, Float4& d) noexcept { _MM_TRANSPOSE4_PS (a.v, b.v, c.v, d.v); }
} // namespace quillotone::simd
