#pragma once

#include "engine/dsp/KernelDispatch.h"

namespace quillotone
{
// Wider loops of the chorus and the reverb. Each kernel runs as many samples as its vector width
// divides evenly and returns how many it ran; the unit's own four-lane loops run the rest. The
// kernels do the same arithmetic, lane by lane and in the same order, as those loops (no fused
// multiply-adds), so every instruction set gives the same bits. The SSE2 kernels run nothing.
struct EffectKernels
{
    // The chorus sweep's delays of m samples at phases (cycles) plus phaseOffset: whole samples
    // and the fractions towards the later sample.
    int (*chorusDelays) (const float* phases, int m, float phaseOffset, float sweepMs, float samplesPerMs,
                         int* wholes, float* fractions) noexcept;

    // A reverb line read with Catmull-Rom interpolation at delays start + (offset + l) x step for
    // the chunk's samples l < m, writeIndex being the line's write position at the chunk's start.
    int (*reverbCubicReads) (const float* line, int lineSize, int writeIndex, int offset, int m, float start,
                             float step, float* into) noexcept;

    // The reverb network's mix of columns [0, columns) of rows (numLines rows of rowStride): wet
    // sums into wet[2], Hadamard mix plus the diffused inputs into targets.
    int (*reverbMixColumns) (int columns, const float* rows, int rowStride, const float* const* diffused, float* const* wet,
                             float* const* targets) noexcept;

    // The reverb diffusers' all-pass along a run of n: v = x + gain z, y = z - gain v, z read from
    // delayed, v written to line and y over the samples x.
    int (*reverbAllpass) (const float* delayed, float* line, float* samples, int n, float gain) noexcept;

    static const EffectKernels& sse2() noexcept;
    static const EffectKernels& avx2() noexcept;
    static const EffectKernels& avx512() noexcept;
};
} // namespace quillotone
