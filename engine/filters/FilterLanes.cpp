/*
 * Queues filter jobs by type, runs a queue as soon as it fills the kernels' width, leaves the rest
 * to finish, and clears the channels that a kernel reports as non-finite.
 */
#include "engine/filters/FilterLanes.h"

#include "engine/dsp/InstructionSet.h"

namespace quillotone
{
namespace
{
const FilterLaneKernels& bestKernels() noexcept
{
    switch (bestInstructionSet())
    {
        case InstructionSet::avx512: return avx512FilterLaneKernels();
        case InstructionSet::avx2: return avx2FilterLaneKernels();
        case InstructionSet::sse2: break;
    }
    return sse2FilterLaneKernels();
}
} // namespace

FilterLanes::FilterLanes() noexcept : FilterLanes (bestKernels())
{
}

FilterLanes::FilterLanes (const FilterLaneKernels& chosen) noexcept : kernels (&chosen)
{
}

void FilterLanes::begin (int n) noexcept
{
    numSamples = n;
    pendingCount.fill (0);
}

void FilterLanes::add (const FilterLaneJob& job) noexcept
{
    const auto type = static_cast<int> (job.filter->type());
    // The job is copied, but its buffers and schedule are read only when the group runs, so they
    // must stay valid until finish at the latest.
    pending[static_cast<std::size_t> (type)][static_cast<std::size_t> (pendingCount[static_cast<std::size_t> (type)]++)] = job;
    if (pendingCount[static_cast<std::size_t> (type)] == kernels->width)
        runGroup (type);
}

void FilterLanes::finish() noexcept
{
    for (int type = 0; type < filterTypeCount; ++type)
        if (pendingCount[static_cast<std::size_t> (type)] > 0)
            runGroup (type);
}

void FilterLanes::runGroup (int type) noexcept
{
    const auto t = static_cast<std::size_t> (type);
    const int failed = kernels->run[t](pending[t].data(), pendingCount[t], numSamples);
    // With 16 lanes, job 15's right channel is bit 31 and makes the value negative, so the test is
    // for nonzero, not positive.
    if (failed != 0) [[unlikely]]
        for (int j = 0; j < pendingCount[t]; ++j)
            for (int channel = 0; channel < 2; ++channel)
                if (((failed >> (16 * channel + j)) & 1) != 0)
                    pending[t][static_cast<std::size_t> (j)].filter->clearChannel (channel);
    pendingCount[t] = 0;
}
} // namespace quillotone
