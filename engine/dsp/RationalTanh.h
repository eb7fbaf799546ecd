#pragma once

#include <algorithm>

namespace quillotone
{
// Soft saturator shared by the filters, the distortion, the feedback paths and the output stage:
// u (u^2 + 27) / (9 u^2 + 27) with u = clamp (v, -3, 3). It reaches +-1 at +-3 with zero slope.
inline float rationalTanh (float v) noexcept
{
    const float u = std::clamp (v, -3.0f, 3.0f);
    const float u2 = u * u;
    return u * (u2 + 27.0f) / (9.0f * u2 + 27.0f);
}
} // namespace quillotone
