// The unison kernels for every x86-64 CPU: four lanes of SSE2.

#include "engine/oscillators/UnisonSse2Lanes.h"

#include "engine/oscillators/UnisonLanes.h"

namespace quillotone
{
const UnisonKernels& sse2UnisonKernels() noexcept
{
    static constexpr UnisonKernels kernels = makeKernels<Sse2Lanes>();
    return kernels;
}

const UnisonKernels& unisonKernels (InstructionSet set) noexcept
{
    if (! cpuRuns (set))
        return sse2UnisonKernels();
    switch (set)
    {
        case InstructionSet::avx512: return avx512UnisonKernels();
        case InstructionSet::avx2: return avx2UnisonKernels();
        case InstructionSet::sse2: break;
    }
    return sse2UnisonKernels();
}
} // namespace quillotone
