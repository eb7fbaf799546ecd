// The filter kernels for every x86-64 CPU: four voices per SSE2 vector, each channel in a
// vector of its own.

#include "engine/filters/FilterKernelsTemplate.h"

namespace quillotone
{
namespace
{
struct Sse2Lanes
{
    using V = simd::Float4;
    static constexpr int width = 4;

    static QUILLOTONE_FORCE_INLINE V set (float a, float b, float c, float d) noexcept { return simd::lanes (a, b, c, d); }
    static QUILLOTONE_FORCE_INLINE V mask (bool a, bool b, bool c, bool d) noexcept { return simd::laneMask (a, b, c, d); }
    static QUILLOTONE_FORCE_INLINE void store (float* p, V a) noexcept { simd::store (p, a); }
    static QUILLOTONE_FORCE_INLINE int bits (V mask) noexcept { return simd::laneBits (mask); }
};
} // namespace

const FilterKernels& FilterKernels::sse2() noexcept
{
    static const FilterKernels kernels = makeFilterKernels<Sse2Lanes>();
    return kernels;
}
} // namespace quillotone
