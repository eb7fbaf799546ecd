#pragma once

#include "engine/dsp/Float4.h"

#include <cmath>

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

// sineOfCycles of each lane, bit for bit.
inline simd::Float4 sineOfCycles (simd::Float4 x) noexcept
{
    using namespace simd;
    const Float4 zero = broadcast (0.0f), half = broadcast (0.5f), minusHalf = broadcast (-0.5f);
    const Float4 safe = select (abs (x) < broadcast (8388608.0f), x, zero);
    Float4 r = safe - toFloat (truncate (safe + select (safe >= zero, half, minusHalf)));
    const Float4 mirror = select (r >= zero, half, minusHalf);
    r = select (abs (r) > broadcast (0.25f), mirror - r, r);
    const Float4 z = r * broadcast (6.283185307f);
    const Float4 z2 = z * z;
    constexpr float c3 = -1.0f / 6.0f, c5 = 1.0f / 120.0f, c7 = -1.0f / 5040.0f;
    constexpr float c9 = 1.0f / 362880.0f, c11 = -1.0f / 39916800.0f;
    const Float4 one = broadcast (1.0f);
    return z * (one + z2 * (broadcast (c3) + z2 * (broadcast (c5) + z2 * (broadcast (c7) + z2 * (broadcast (c9) + z2 * broadcast (c11))))));
}
} // namespace quillotone
