/*
 * Gathers jobs into one pending row per filter type, runs a row as soon as it fills the kernels'
 * width, and leaves partial rows to finish.
 */
#include "engine/filters/FilterBatch.h"

namespace quillotone
{
void FilterBatch::begin (int n) noexcept
{
    numSamples = n;
    pendingCount.fill (0);
}

void FilterBatch::add (const FilterJob& job) noexcept
{
    const auto type = static_cast<int> (job.filter->type());
    // The filter is used again when its group runs, perhaps only in finish, so it must live until
    // then.
    pending[static_cast<std::size_t> (type)][static_cast<std::size_t> (pendingCount[static_cast<std::size_t> (type)]++)] = job;
    if (pendingCount[static_cast<std::size_t> (type)] == kernels->width)
        runGroup (type);
}

void FilterBatch::finish() noexcept
{
    for (int type = 0; type < filterTypeCount; ++type)
        if (pendingCount[static_cast<std::size_t> (type)] > 0)
            runGroup (type);
}

void FilterBatch::runGroup (int type) noexcept
{
    const auto t = static_cast<std::size_t> (type);
    // One bit per job and channel: job 3's channel 1 is bit 16 + 3 = 19.
    const int failed = kernels->run[t](pending[t].data(), pendingCount[t], numSamples);
    if (failed != 0) [[unlikely]]
        for (int j = 0; j < pendingCount[t]; ++j)
            for (int channel = 0; channel < 2; ++channel)
                if (((failed >> (16 * channel + j)) & 1) != 0)
                    pending[t][static_cast<std::size_t> (j)].filter->clearChannel (channel);
    pendingCount[t] = 0;
}
} // namespace quillotone
