// The effect kernels for every x86-64 CPU: four lanes of SSE2.

#include "engine/effects/EffectKernelsTemplate.h"

namespace quillotone
{
namespace
{
struct Sse2Lanes
{
    using V = simd::Float4;

    static QUILLOTONE_FORCE_INLINE V laneIndices() noexcept { return simd::lanes (0.0f, 1.0f, 2.0f, 3.0f); }
    static QUILLOTONE_FORCE_INLINE bool sameWholes (simd::Int4, const int* p) noexcept
    {
        return p[1] == p[0] && p[2] == p[0] && p[3] == p[0];
    }
};

constexpr EffectKernels sse2Kernels = makeEffectKernels<Sse2Lanes>();
} // namespace

const EffectKernels& EffectKernels::sse2() noexcept
{
    return sse2Kernels;
}
} // namespace quillotone
