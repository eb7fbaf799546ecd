// The effects' eight-lane loops for CPUs with AVX2. This file alone is built with that instruction
// set and without contracted multiply-adds (see CMakeLists.txt); nothing in it runs before the CPU
// check chose it. Each loop repeats, lane by lane, the arithmetic of the unit's four-lane loop.

#include <immintrin.h>

#include "engine/effects/EffectKernels.h"

#include <utility>

namespace quillotone
{
namespace
{
using F = __m256;

inline F set (float x) noexcept { return _mm256_set1_ps (x); }
inline F add (F a, F b) noexcept { return _mm256_add_ps (a, b); }
inline F sub (F a, F b) noexcept { return _mm256_sub_ps (a, b); }
inline F mul (F a, F b) noexcept { return _mm256_mul_ps (a, b); }
inline F abs (F a) noexcept { return _mm256_andnot_ps (set (-0.0f), a); }
inline F select (F mask, F a, F b) noexcept { return _mm256_blendv_ps (b, a, mask); }
inline F toFloat (__m256i a) noexcept { return _mm256_cvtepi32_ps (a); }
inline __m256i truncate (F a) noexcept { return _mm256_cvttps_epi32 (a); }

// sineOfCycles (engine/effects/FastSine.h) of each lane.
F sineOfCycles (F x) noexcept
{
    const F zero = set (0.0f), half = set (0.5f), minusHalf = set (-0.5f);
    const F safe = select (_mm256_cmp_ps (abs (x), set (8388608.0f), _CMP_LT_OS), x, zero);
    F r = sub (safe, toFloat (truncate (add (safe, select (_mm256_cmp_ps (safe, zero, _CMP_GE_OS), half, minusHalf)))));
    const F mirror = select (_mm256_cmp_ps (r, zero, _CMP_GE_OS), half, minusHalf);
    r = select (_mm256_cmp_ps (abs (r), set (0.25f), _CMP_GT_OS), sub (mirror, r), r);
    const F z = mul (r, set (6.283185307f));
    const F z2 = mul (z, z);
    constexpr float c3 = -1.0f / 6.0f, c5 = 1.0f / 120.0f, c7 = -1.0f / 5040.0f;
    constexpr float c9 = 1.0f / 362880.0f, c11 = -1.0f / 39916800.0f;
    F p = add (set (c9), mul (z2, set (c11)));
    p = add (set (c7), mul (z2, p));
    p = add (set (c5), mul (z2, p));
    p = add (set (c3), mul (z2, p));
    return mul (z, add (set (1.0f), mul (z2, p)));
}

int chorusDelays (const float* phases, int m, float phaseOffset, float sweepMs, float samplesPerMs, int* wholes,
                  float* fractions) noexcept
{
    const F half = set (0.5f), one = set (1.0f), shortest = set (7.0f);
    const F ms = set (sweepMs), perMs = set (samplesPerMs), offset = set (phaseOffset);
    int i = 0;
    for (; i + 8 <= m; i += 8)
    {
        const F lfo = sineOfCycles (add (_mm256_loadu_ps (phases + i), offset));
        const F delaySamples = mul (add (mul (add (half, mul (half, lfo)), ms), shortest), perMs);
        const __m256i whole = truncate (delaySamples);
        _mm256_storeu_si256 (reinterpret_cast<__m256i*> (wholes + i), whole);
        _mm256_storeu_ps (fractions + i, sub (one, sub (delaySamples, toFloat (whole))));
    }
    return i;
}

// Catmull-Rom between b and c at fraction f, as readCubic in Reverb.cpp.
F readCubic (F a, F b, F c, F d, F f) noexcept
{
    const F first = sub (add (sub (a, mul (set (2.5f), b)), mul (set (2.0f), c)), mul (set (0.5f), d));
    const F second = add (mul (set (1.5f), sub (b, c)), mul (set (0.5f), sub (d, a)));
    return add (mul (add (mul (add (first, mul (second, f)), f), mul (set (0.5f), sub (c, a))), f), b);
}

int reverbCubicReads (const float* line, int lineSize, int writeIndex, int offset, int m, float start, float step,
                      float* into) noexcept
{
    const int mask = lineSize - 1;
    const F starts = set (start), steps = set (step), one = set (1.0f);
    const F counts = _mm256_setr_ps (0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
    int l = 0;
    for (; l + 8 <= m; l += 8)
    {
        const F delay = add (starts, mul (add (counts, set (static_cast<float> (offset + l))), steps));
        const __m256i whole = truncate (delay);
        const F f = sub (one, sub (delay, toFloat (whole)));
        alignas (32) int wholes[8];
        _mm256_store_si256 (reinterpret_cast<__m256i*> (wholes), whole);
        const int first = (writeIndex + l - wholes[0] - 2) & mask;
        const bool shared = _mm256_movemask_ps (_mm256_castsi256_ps (_mm256_cmpeq_epi32 (whole, _mm256_set1_epi32 (wholes[0])))) == 0xFF;
        F a, b, c, d;
        if (shared && first + 11 <= lineSize)
        {
            // The eight samples read one run of eleven.
            a = _mm256_loadu_ps (line + first);
            b = _mm256_loadu_ps (line + first + 1);
            c = _mm256_loadu_ps (line + first + 2);
            d = _mm256_loadu_ps (line + first + 3);
        }
        else
        {
            alignas (32) float taps[4][8];
            for (int k = 0; k < 8; ++k)
            {
                const int jk = writeIndex + l + k - wholes[k] - 1;
                for (int t = 0; t < 4; ++t)
                    taps[t][k] = line[(jk - 1 + t) & mask];
            }
            a = _mm256_load_ps (taps[0]);
            b = _mm256_load_ps (taps[1]);
            c = _mm256_load_ps (taps[2]);
            d = _mm256_load_ps (taps[3]);
        }
        _mm256_storeu_ps (into + l, readCubic (a, b, c, d, f));
    }
    return l;
}

constexpr int numLines = 16;

// One stage of the Hadamard transform, written out so that the rows stay in registers: pairs
// (i, i + span) for the eight i whose bit span is clear.
template <int span, int... k>
inline void hadamardStage (F* y, std::integer_sequence<int, k...>) noexcept
{
    const auto butterfly = [y] (int i) {
        const F sum = add (y[i], y[i + span]);
        y[i + span] = sub (y[i], y[i + span]);
        y[i] = sum;
    };
    (butterfly ((k / span) * 2 * span + k % span), ...);
}

inline void hadamard (F (&y)[numLines]) noexcept
{
    constexpr auto pairs = std::make_integer_sequence<int, numLines / 2> {};
    hadamardStage<1> (y, pairs);
    hadamardStage<2> (y, pairs);
    hadamardStage<4> (y, pairs);
    hadamardStage<8> (y, pairs);
}

int reverbMixColumns (int columns, const float* rows, int rowStride, const float* const* diffused, float* const* wet,
                      float* const* targets) noexcept
{
    const F quarter = set (0.25f), plusHalf = set (0.5f), minusHalf = set (-0.5f);
    int l = 0;
    for (; l + 8 <= columns; l += 8)
    {
        F y[numLines];
        for (int i = 0; i < numLines; ++i)
            y[i] = _mm256_loadu_ps (rows + i * rowStride + l);
        for (int c = 0; c < 2; ++c)
        {
            F sum = set (0.0f);
            for (int i = c; i < numLines; i += 4)
                sum = add (sum, sub (y[i], y[i + 2]));
            _mm256_storeu_ps (wet[c] + l, sum);
        }
        hadamard (y);
        const F d[2] = { _mm256_loadu_ps (diffused[0] + l), _mm256_loadu_ps (diffused[1] + l) };
        for (int i = 0; i < numLines; ++i)
            _mm256_storeu_ps (targets[i] + l, add (mul ((i & 2) != 0 ? minusHalf : plusHalf, d[i & 1]), mul (quarter, y[i])));
    }
    return l;
}

int reverbAllpass (const float* delayed, float* line, float* samples, int n, float gain) noexcept
{
    const F g = set (gain);
    int l = 0;
    for (; l + 8 <= n; l += 8)
    {
        const F z = _mm256_loadu_ps (delayed + l);
        const F v = add (_mm256_loadu_ps (samples + l), mul (g, z));
        _mm256_storeu_ps (line + l, v);
        _mm256_storeu_ps (samples + l, sub (z, mul (g, v)));
    }
    return l;
}

constexpr EffectKernels avx2Kernels { chorusDelays, reverbCubicReads, reverbMixColumns, reverbAllpass };
} // namespace

const EffectKernels& EffectKernels::avx2() noexcept
{
    return avx2Kernels;
}

// The effects have no sixteen-lane loops: CPUs with AVX-512 run the eight-lane ones.
const EffectKernels& EffectKernels::avx512() noexcept
{
    return avx2();
}
} // namespace quillotone
