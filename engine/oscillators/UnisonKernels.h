#pragma once

#include "engine/dsp/KernelDispatch.h"
#include "engine/oscillators/WavetableBanks.h"

namespace quillotone
{
struct WarpConstants;

// One run of samples of a wavetable oscillator's unison voices, at one mip level and frame pair:
// what the kernels read and the phases they advance. The arrays hold 16 lanes; lanes at and beyond
// the unison count have a ratio of 0 (their phases stand still) and gains and mono marks of 0.
struct UnisonRun
{
    double* phases = nullptr;
    const double* ratios = nullptr;
    double largestRatio = 1.0;
    const float* leftGains = nullptr;
    const float* rightGains = nullptr;
    const float* monoMarks = nullptr;
    float monoGain = 0.0f;
    int count = 1;
    const FramePair* pair = nullptr;
    const float* blended = nullptr; // the pair's frames blended by blendFrames; null: the kernels blend
    float readLimit = 0.0f; // the largest float below the table size
    const WarpConstants* warp = nullptr;
    double phaseDrift = 0.0; // cycles added to every phase before each sample (phase modulation)

    // Sample k advances the phases by increment x ratio, the increment being increments[k], or
    // steadyIncrement for every sample when increments is null.
    const double* increments = nullptr;
    double steadyIncrement = 0.0;
    int numSamples = 0;
    const float* modulation = nullptr; // per sample, already made finite; null means 0
    float* left = nullptr;             // added into
    float* right = nullptr;            // added into
    float* mono = nullptr;             // written when not null
};

// The kernels of one instruction set (the pattern in engine/dsp/KernelDispatch.h). render returns the
// mono sample of the run's last sample whether or not mono is written; warpedRead is one table read
// at a phase after the warp, with the same arithmetic as the render.
struct UnisonKernels
{
    using Render = float (*) (const UnisonRun& run) noexcept;
    using WarpedRead = float (*) (const UnisonRun& run, double phase, float modulation) noexcept;
    using BlendFrames = void (*) (const FramePair& pair, float* out) noexcept;

    Render render[12];
    WarpedRead warpedRead[12];
    // The pair's frames blended sample by sample into out (room for tableSize + 17 floats), with the
    // arithmetic of the kernels' own blend: reading the result gives the same bits as reading both.
    BlendFrames blendFrames;

    static const UnisonKernels& sse2() noexcept;
    static const UnisonKernels& avx2() noexcept;
    static const UnisonKernels& avx512() noexcept;
};

// phase + cycles wrapped into [0, 1), as phase modulation moves a unison voice: the steps the
// kernels take on their lanes. Internal to each file that uses it, so that no copy built for a
// wider instruction set can stand in for another.
namespace
{
inline double shiftedPhase (double phase, double cycles) noexcept
{
    const double v = phase + cycles;
    const double limited = v < -1.0e9 ? -1.0e9 : (v > 1.0e9 ? 1.0e9 : v);
    const double r = v - static_cast<double> (static_cast<int> (limited));
    const double wrapped = r + (r < 0.0 ? 1.0 : 0.0);
    return wrapped < 1.0 ? wrapped : 0.0;
}
} // namespace
} // namespace quillotone
