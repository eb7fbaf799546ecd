// The effect kernels for CPUs with AVX2: eight lanes. This file alone is built with that instruction
// set and without contracted multiply-adds (see CMakeLists.txt); nothing in it runs before the CPU
// check chose it.

#include "engine/dsp/Float8.h"
#include "engine/effects/EffectKernelsTemplate.h"

namespace quillotone
{
namespace
{
struct Avx2Lanes
{
    using V = simd::Float8;

    static QUILLOTONE_FORCE_INLINE V laneIndices() noexcept
    {
        return { _mm256_setr_ps (0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f) };
    }
    static QUILLOTONE_FORCE_INLINE bool sameWholes (simd::Int8 whole, const int* p) noexcept
    {
        return _mm256_movemask_ps (_mm256_castsi256_ps (_mm256_cmpeq_epi32 (whole.v, _mm256_set1_epi32 (p[0])))) == 0xFF;
    }
};

constexpr EffectKernels avx2Kernels = makeEffectKernels<Avx2Lanes>();
} // namespace

const EffectKernels& EffectKernels::avx2() noexcept
{
    return avx2Kernels;
}

// The effects have no sixteen-lane loops: CPUs with AVX-512 run the eight-lane ones.
const EffectKernels& EffectKernels::avx512() noexcept
{
    return avx2();
}
} // namespace quillotone
