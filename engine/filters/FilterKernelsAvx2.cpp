// The filter kernels for CPUs with AVX2: eight voices per vector, each channel in a vector of
// its own. This file alone is built with that instruction set (see CMakeLists.txt); nothing in it
// runs before the CPU check chose it. Every operation is the one the SSE2 kernels do on each lane
// (no fused multiply-adds), so both give the same bits.

#include "engine/dsp/Float8.h"
#include "engine/filters/FilterKernelsTemplate.h"

namespace quillotone
{
namespace
{
struct Avx2Lanes
{
    using V = simd::Float8;
    static constexpr int width = 8;

    static QUILLOTONE_FORCE_INLINE V set (float a, float b, float c, float d, float e, float f, float g, float h) noexcept
    {
        return { _mm256_setr_ps (a, b, c, d, e, f, g, h) };
    }
    static QUILLOTONE_FORCE_INLINE V mask (bool a, bool b, bool c, bool d, bool e, bool f, bool g, bool h) noexcept
    {
        return { _mm256_castsi256_ps (_mm256_setr_epi32 (-int (a), -int (b), -int (c), -int (d), -int (e), -int (f), -int (g),
                                                         -int (h))) };
    }
    static QUILLOTONE_FORCE_INLINE void store (float* p, V a) noexcept { _mm256_storeu_ps (p, a.v); }
    static QUILLOTONE_FORCE_INLINE int bits (V mask) noexcept { return _mm256_movemask_ps (mask.v); }
};
} // namespace

const FilterKernels& FilterKernels::avx2() noexcept
{
    static const FilterKernels kernels = makeFilterKernels<Avx2Lanes>();
    return kernels;
}
} // namespace quillotone
