// The filter kernels for CPUs with AVX-512F: sixteen voices per vector, each channel in a
// vector of its own. This file alone is built with that instruction set (see CMakeLists.txt);
// nothing in it runs before the CPU check chose it. Every operation is the one the SSE2 kernels do
// on each lane (no fused multiply-adds), so both give the same bits. Masks are vectors with every
// bit of a lane set, as in the SSE2 kernels, so the filter steps read the same for every width.

// GCC 12's AVX-512 headers start min and max from a deliberately undefined vector, which its own
// uninitialised-value warning then flags wherever they are inlined.
#if defined(__GNUC__) && ! defined(__clang__)
    #pragma GCC diagnostic ignored "-Wuninitialized"
    #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "engine/dsp/Float16.h"
#include "engine/filters/FilterKernelsTemplate.h"

namespace quillotone
{
namespace
{
struct Avx512Lanes
{
    using V = simd::Float16;
    static constexpr int width = 16;

    template <typename... Floats>
    static QUILLOTONE_FORCE_INLINE V set (Floats... x) noexcept
    {
        static_assert (sizeof...(x) == width);
        alignas (64) const float values[width] = { x... };
        return { _mm512_load_ps (values) };
    }
    template <typename... Bools>
    static QUILLOTONE_FORCE_INLINE V mask (Bools... b) noexcept
    {
        static_assert (sizeof...(b) == width);
        int bits = 0, lane = 0;
        ((bits |= (b ? 1 : 0) << lane++), ...);
        return simd::maskOf (static_cast<__mmask16> (bits));
    }
    static QUILLOTONE_FORCE_INLINE void store (float* p, V a) noexcept { _mm512_storeu_ps (p, a.v); }
    static QUILLOTONE_FORCE_INLINE int bits (V mask) noexcept { return static_cast<int> (simd::lanesOf (mask)); }
};
} // namespace

const FilterKernels& FilterKernels::avx512() noexcept
{
    static const FilterKernels kernels = makeFilterKernels<Avx512Lanes>();
    return kernels;
}
} // namespace quillotone
