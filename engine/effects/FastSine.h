#pragma once

#include <cmath>

namespace quillotone
{
// sin (2 pi x) for x in cycles, by range reduction to a quarter wave and an odd polynomial
// (absolute error below 2e-6). Finite for every finite x.
inline float sineOfCycles (float x) noexcept
{
    float r = x - std::nearbyint (x);             // -0.5..0.5
    const float half = r >= 0.0f ? 0.5f : -0.5f;  // fold |r| > 0.25 onto the rising quarter
    if (std::abs (r) > 0.25f)
        r = half - r;
    const float z = r * 6.28318530718f;
    const float z2 = z * z;
    return z * (1.0f + z2 * (-0.166666546f + z2 * (0.00833216087f + z2 * (-0.000195152951f + z2 * 0.00000257305326f))));
}
} // namespace quillotone
