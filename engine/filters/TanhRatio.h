#pragma once

#include "engine/dsp/Float4.h"

#include <algorithm>

namespace quillotone
{
// tanh (y) / y in rational (Pade) form: (y^4 + 105 y^2 + 945) / (15 y^4 + 420 y^2 + 945).
// 1 at y = 0, falling towards 1/15 for large |y|: the saturation gain of the ladder stages and the
// level-dependent damping of the vintage and Sallen-Key models. y^2 is capped where the ratio has
// long reached its floor, so huge inputs cannot overflow into inf / inf.
inline float tanhRatio (float y) noexcept
{
    const float y2 = std::min (y * y, 1.0e8f);
    const float y4 = y2 * y2;
    return (y4 + 105.0f * y2 + 945.0f) / (15.0f * y4 + 420.0f * y2 + 945.0f);
}

// tanhRatio of each lane, bit for bit.
inline simd::Float4 tanhRatio (simd::Float4 y) noexcept
{
    using namespace simd;
    const Float4 y2 = min (y * y, broadcast (1.0e8f));
    const Float4 y4 = y2 * y2;
    return (y4 + broadcast (105.0f) * y2 + broadcast (945.0f))
           / (broadcast (15.0f) * y4 + broadcast (420.0f) * y2 + broadcast (945.0f));
}

// rationalTanh of each lane, bit for bit: u (u^2 + 27) / (9 u^2 + 27) with u = clamp (v, -3, 3).
inline simd::Float4 rationalTanh (simd::Float4 v) noexcept
{
    using namespace simd;
    const Float4 u = clamp (v, broadcast (-3.0f), broadcast (3.0f));
    const Float4 u2 = u * u;
    return u * (u2 + broadcast (27.0f)) / (broadcast (9.0f) * u2 + broadcast (27.0f));
}
} // namespace quillotone
