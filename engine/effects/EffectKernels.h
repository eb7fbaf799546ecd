#pragma once

#include "engine/dsp/KernelDispatch.h"

namespace quillotone
{
// The vector loops of the chorus and the reverb, as one instruction set's kernels (the pattern in
// engine/dsp/KernelDispatch.h). Each kernel runs as many samples as whole vectors of its width
// cover and returns how many it ran; the unit runs the rest one sample at a time. The vectors of
// every width and the units' scalar loops do the same arithmetic, lane by lane and in the same order
// (no fused multiply-adds), so where the vectors stop changes no bit, and every instruction set
// gives the same bits.
struct EffectKernels
{
    // The reverb network's lines, the rows that reverbMix mixes.
    static constexpr int reverbLines = 16;

    // The chorus sweep's delays of m samples at phases (cycles) plus phaseOffset: whole samples
    // and the fractions towards the later sample.
    int (*chorusDelays) (const float* phases, int m, float phaseOffset, float sweepMs, float samplesPerMs,
                         int* wholes, float* fractions) noexcept;

    // A reverb line read with Catmull-Rom interpolation at delays start + (offset + l) x step for
    // the chunk's samples l < m, writeIndex being the line's write position at the chunk's start.
    int (*reverbReads) (const float* line, int lineSize, int writeIndex, int offset, int m, float start,
                        float step, float* into) noexcept;

    // The reverb network's mix of the m columns of rows (reverbLines rows of rowStride): wet sums
    // into wet[2], Hadamard mix plus the diffused inputs into targets.
    int (*reverbMix) (int m, const float* rows, int rowStride, const float* const* diffused, float* const* wet,
                      float* const* targets) noexcept;

    // The reverb diffusers' all-pass along a run of n: v = x + gain z, y = z - gain v, z read from
    // delayed, v written to line and y over the samples x.
    int (*reverbAllpass) (const float* delayed, float* line, float* samples, int n, float gain) noexcept;

    static const EffectKernels& sse2() noexcept;
    static const EffectKernels& avx2() noexcept;
    static const EffectKernels& avx512() noexcept;
};
} // namespace quillotone
