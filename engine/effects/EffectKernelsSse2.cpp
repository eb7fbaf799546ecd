#include "engine/effects/EffectKernels.h"

namespace quillotone
{
namespace
{
int noChorusDelays (const float*, int, float, float, float, int*, float*) noexcept { return 0; }
int noCubicReads (const float*, int, int, int, int, float, float, float*) noexcept { return 0; }
int noMixColumns (int, const float*, int, const float* const*, float* const*, float* const*) noexcept { return 0; }
int noAllpass (const float*, float*, float*, int, float) noexcept { return 0; }
} // namespace

const EffectKernels& EffectKernels::sse2() noexcept
{
    static constexpr EffectKernels kernels { noChorusDelays, noCubicReads, noMixColumns, noAllpass };
    return kernels;
}
} // namespace quillotone
