// The unison kernels for every x86-64 CPU: four lanes of SSE2.

#include "engine/oscillators/UnisonSse2Lanes.h"

#include "engine/oscillators/UnisonKernelsTemplate.h"

namespace quillotone
{
const UnisonKernels& UnisonKernels::sse2() noexcept
{
    static constexpr UnisonKernels kernels = makeUnisonKernels<Sse2Lanes>();
    return kernels;
}
} // namespace quillotone
