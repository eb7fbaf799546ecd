#pragma once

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
} // namespace quillotone
