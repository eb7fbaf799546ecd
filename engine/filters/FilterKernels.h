#pragma once

#include "engine/dsp/KernelDispatch.h"
#include "engine/filters/FilterModel.h"

#include <array>

namespace quillotone
{
// What a filter's glide gives each sample of a chunk, recorded by FilterModel::scheduleBlock so that
// the filters of several voices can run later side by side: per sample, the coefficients the sample
// steps read (the formant's apart, as only it reads them) and the dry/wet mix. While held, every
// sample reads entry 0 and none is mixed with the dry signal.
struct FilterSchedule
{
    static constexpr int maxSamples = 64;

    struct Step
    {
        float g, k, morph, drive, diodeGain, a1, a2, a3, driveGain, outputGain;
    };

    struct FormantStep
    {
        float formantQ;
        std::array<float, 3> formantA1, formantA2, formantA3;
    };

    bool held = true;
    FilterCoefficients heldCoefficients; // what a held schedule holds
    Step steps[maxSamples] {};
    FormantStep formant[maxSamples] {};
    float mix[maxSamples] {};
    bool mixed[maxSamples] {};

    // Entry i from the whole coefficients (the formant's only when the model reads them).
    void record (int i, const FilterCoefficients& c, bool withFormant) noexcept
    {
        steps[i] = { c.g, c.k, c.morph, c.drive, c.diodeGain, c.a1, c.a2, c.a3, c.driveGain, c.outputGain };
        if (withFormant)
            formant[i] = { c.formantQ, c.formantA1, c.formantA2, c.formantA3 };
    }

    // Samples [from, to) read what sample from - 1 read, unmixed (from > 0).
    void extend (int from, int to) noexcept
    {
        if (held)
            return;
        for (int i = from; i < to; ++i)
        {
            steps[i] = steps[from - 1];
            formant[i] = formant[from - 1];
            mix[i] = 1.0f;
            mixed[i] = false;
        }
    }
};

// One voice's filter over a chunk: its filter and the memories of its channels, which the chunk goes
// on from, its schedule, the input it reads and the output it writes, each numSamples long.
struct FilterJob
{
    FilterModel* filter = nullptr;
    FilterMemories* memories[2] {};
    const FilterSchedule* schedule = nullptr;
    const float* inLeft = nullptr;
    const float* inRight = nullptr;
    float* outLeft = nullptr;
    float* outRight = nullptr;
};

// The kernels of one instruction set (the pattern in engine/dsp/KernelDispatch.h; FilterBatch runs
// them): run[type] filters up to width jobs of that type (never the comb) at once, one voice per
// lane, each channel in vectors of its own, and returns the channels that went non-finite (bit j for
// job j's left channel, bit 16 + j for its right). Every lane does the arithmetic
// FilterModel::processBlock does, so a voice sounds the same whether it runs alone or beside others.
struct FilterKernels
{
    using Run = int (*) (const FilterJob* jobs, int count, int numSamples) noexcept;
    int width = 4;
    Run run[filterTypeCount] {};

    static const FilterKernels& sse2() noexcept;
    static const FilterKernels& avx2() noexcept;
    static const FilterKernels& avx512() noexcept;
};
} // namespace quillotone
