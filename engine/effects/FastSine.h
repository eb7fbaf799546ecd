#pragma once

#include "engine/dsp/Float4.h"

#include <cmath>
#include <type_traits>

namespace quillotone
{
// sin (2 pi x) for x in cycles: range reduction to a quarter wave and an odd polynomial of degree
// 11 (absolute error below 1e-6). Finite for every finite x.
inline float sineOfCycles (float x) noexcept
{
    // x minus its nearest whole number, -0.5..0.5, without a library call; floats of 2^23 and
    // more (and NaN) have no fraction.
    const bool small = std::abs (x) < 8388608.0f;
    const float safe = small ? x : 0.0f;
    float r = safe - static_cast<float> (static_cast<int> (safe + (safe >= 0.0f ? 0.5f : -0.5f)));
    const float mirror = r >= 0.0f ? 0.5f : -0.5f;       // sin (pi - a) = sin (a)
    r = std::abs (r) > 0.25f ? mirror - r : r;
    const float z = r * 6.283185307f;
    const float z2 = z * z;
    constexpr float c3 = -1.0f / 6.0f, c5 = 1.0f / 120.0f, c7 = -1.0f / 5040.0f;
    constexpr float c9 = 1.0f / 362880.0f, c11 = -1.0f / 39916800.0f;
    return z * (1.0f + z2 * (c3 + z2 * (c5 + z2 * (c7 + z2 * (c9 + z2 * c11)))));
}

// sineOfCycles of each lane of a vector (Float4, or a wider one in the kernels), bit for bit.
template <typename V>
    requires (! std::is_arithmetic_v<V>)
inline V sineOfCycles (V x) noexcept
{
    const V zero = V::broadcast (0.0f), half = V::broadcast (0.5f), minusHalf = V::broadcast (-0.5f);
    const V safe = select (abs (x) < V::broadcast (8388608.0f), x, zero);
    V r = safe - toFloat (truncate (safe + select (safe >= zero, half, minusHalf)));
    const V mirror = select (r >= zero, half, minusHalf);
    r = select (abs (r) > V::broadcast (0.25f), mirror - r, r);
    const V z = r * V::broadcast (6.283185307f);
    const V z2 = z * z;
    constexpr float c3 = -1.0f / 6.0f, c5 = 1.0f / 120.0f, c7 = -1.0f / 5040.0f;
    constexpr float c9 = 1.0f / 362880.0f, c11 = -1.0f / 39916800.0f;
    const V one = V::broadcast (1.0f);
    return z * (one + z2 * (V::broadcast (c3) + z2 * (V::broadcast (c5) + z2 * (V::broadcast (c7) + z2 * (V::broadcast (c9) + z2 * V::broadcast (c11))))));
}
} // namespace quillotone
