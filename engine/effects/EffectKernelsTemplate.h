#pragma once

// The effect kernels (EffectKernels.h), written once over a Lanes description and compiled once per
// instruction set: by EffectKernelsSse2.cpp with Float4, by EffectKernelsAvx2.cpp with Float8. Lanes
// describes the vectors: V (with width, broadcast and load; truncate gives its whole numbers, which
// store writes to ints), laneIndices (0, 1, 2, ... as floats) and sameWholes (whether the whole
// numbers of a vector, also stored at p, are one value). Include it only in those files; everything
// here is internal to each of them, so that no copy built for a wider instruction set can stand in
// for another.

#include "engine/dsp/ForceInline.h"
#include "engine/effects/EffectKernels.h"
#include "engine/effects/FastSine.h"

#include <utility>

namespace quillotone
{
namespace
{
template <typename Lanes>
int chorusDelays (const float* phases, int m, float phaseOffset, float sweepMs, float samplesPerMs, int* wholes,
                  float* fractions) noexcept
{
    using V = typename Lanes::V;
    const V half = V::broadcast (0.5f), one = V::broadcast (1.0f), shortest = V::broadcast (7.0f);
    const V ms = V::broadcast (sweepMs), perMs = V::broadcast (samplesPerMs), offset = V::broadcast (phaseOffset);
    int i = 0;
    for (; i + V::width <= m; i += V::width)
    {
        const V lfo = sineOfCycles (V::load (phases + i) + offset);
        const V delaySamples = ((half + half * lfo) * ms + shortest) * perMs;
        const auto whole = truncate (delaySamples);
        store (wholes + i, whole);
        store (fractions + i, one - (delaySamples - toFloat (whole)));
    }
    return i;
}

// Catmull-Rom between b and c at fraction f, as readCubic in Reverb.cpp.
template <typename V>
V readCubic (V a, V b, V c, V d, V f) noexcept
{
    return (((a - V::broadcast (2.5f) * b + V::broadcast (2.0f) * c - V::broadcast (0.5f) * d)
             + (V::broadcast (1.5f) * (b - c) + V::broadcast (0.5f) * (d - a)) * f) * f
            + V::broadcast (0.5f) * (c - a)) * f + b;
}

template <typename Lanes>
int reverbReads (const float* line, int lineSize, int writeIndex, int offset, int m, float start, float step,
                 float* into) noexcept
{
    using V = typename Lanes::V;
    constexpr int width = V::width;
    const int mask = lineSize - 1;
    const V starts = V::broadcast (start), steps = V::broadcast (step), one = V::broadcast (1.0f);
    const V counts = Lanes::laneIndices();
    int l = 0;
    for (; l + width <= m; l += width)
    {
        const V delay = starts + (counts + V::broadcast (static_cast<float> (offset + l))) * steps;
        const auto whole = truncate (delay);
        const V f = one - (delay - toFloat (whole));
        alignas (64) int wholes[V::width];
        store (wholes, whole);
        const int first = (writeIndex + l - wholes[0] - 2) & mask;
        V a, b, c, d;
        if (Lanes::sameWholes (whole, wholes) && first + width + 3 <= lineSize)
        {
            // The samples read one run of width + 3.
            a = V::load (line + first);
            b = V::load (line + first + 1);
            c = V::load (line + first + 2);
            d = V::load (line + first + 3);
        }
        else
        {
            alignas (64) float taps[4][V::width];
            for (int k = 0; k < width; ++k)
            {
                const int jk = writeIndex + l + k - wholes[k] - 1;
                for (int t = 0; t < 4; ++t)
                    taps[t][k] = line[(jk - 1 + t) & mask];
            }
            a = V::load (taps[0]);
            b = V::load (taps[1]);
            c = V::load (taps[2]);
            d = V::load (taps[3]);
        }
        store (into + l, readCubic (a, b, c, d, f));
    }
    return l;
}

// One stage of the Hadamard transform, written out so that the rows stay in registers: pairs
// (i, i + span) for the eight i whose bit span is clear.
template <int span, typename V, int... k>
void hadamardStage (V* y, std::integer_sequence<int, k...>) noexcept
{
    const auto butterfly = [y] (int i) {
        const V sum = y[i] + y[i + span];
        y[i + span] = y[i] - y[i + span];
        y[i] = sum;
    };
    (butterfly ((k / span) * 2 * span + k % span), ...);
}

template <typename V>
void hadamard (V (&y)[EffectKernels::reverbLines]) noexcept
{
    constexpr auto pairs = std::make_integer_sequence<int, EffectKernels::reverbLines / 2> {};
    hadamardStage<1> (y, pairs);
    hadamardStage<2> (y, pairs);
    hadamardStage<4> (y, pairs);
    hadamardStage<8> (y, pairs);
}

template <typename Lanes>
int reverbMix (int m, const float* rows, int rowStride, const float* const* diffused, float* const* wet,
               float* const* targets) noexcept
{
    using V = typename Lanes::V;
    constexpr int lines = EffectKernels::reverbLines;
    const V quarter = V::broadcast (0.25f), plusHalf = V::broadcast (0.5f), minusHalf = V::broadcast (-0.5f);
    int l = 0;
    for (; l + V::width <= m; l += V::width)
    {
        V y[lines];
        for (int i = 0; i < lines; ++i)
            y[i] = V::load (rows + i * rowStride + l);
        for (int c = 0; c < 2; ++c)
        {
            V sum = V::broadcast (0.0f);
            for (int i = c; i < lines; i += 4)
                sum = sum + (y[i] - y[i + 2]);
            store (wet[c] + l, sum);
        }
        hadamard (y);
        const V d[2] = { V::load (diffused[0] + l), V::load (diffused[1] + l) };
        for (int i = 0; i < lines; ++i)
            store (targets[i] + l, ((i & 2) != 0 ? minusHalf : plusHalf) * d[i & 1] + quarter * y[i]);
    }
    return l;
}

template <typename Lanes>
int reverbAllpass (const float* delayed, float* line, float* samples, int n, float gain) noexcept
{
    using V = typename Lanes::V;
    const V g = V::broadcast (gain);
    int l = 0;
    for (; l + V::width <= n; l += V::width)
    {
        const V z = V::load (delayed + l);
        const V v = V::load (samples + l) + g * z;
        store (line + l, v);
        store (samples + l, z - g * v);
    }
    return l;
}

template <typename Lanes>
constexpr EffectKernels makeEffectKernels() noexcept
{
    return { chorusDelays<Lanes>, reverbReads<Lanes>, reverbMix<Lanes>, reverbAllpass<Lanes> };
}
} // namespace
} // namespace quillotone
