#pragma once

#include "engine/filters/FilterKernels.h"

#include <array>

namespace quillotone
{
// Runs the filters of one stage of many voices in groups of the kernels' width: begin, add every
// voice's job, finish (which runs the groups that are not full yet). Jobs run in groups of one type,
// in the order they came, so a render repeats bit for bit.
class FilterBatch
{
public:
    static constexpr int maxWidth = 16;

    // The kernels run with the best instruction set of the CPU; tests pick one to compare them (a
    // set the CPU does not run falls back to SSE2). Between batches only.
    void useInstructionSet (InstructionSet set) noexcept { kernels = &kernelsFor<FilterKernels> (set); }
    int width() const noexcept { return kernels->width; }

    void begin (int numSamples) noexcept;
    void add (const FilterJob& job) noexcept; // the job's filter is not a comb
    void finish() noexcept;

private:
    void runGroup (int type) noexcept;

    const FilterKernels* kernels = &kernelsFor<FilterKernels>();
    int numSamples = 0;
    std::array<std::array<FilterJob, maxWidth>, filterTypeCount> pending {};
    std::array<int, filterTypeCount> pendingCount {};
};
} // namespace quillotone
