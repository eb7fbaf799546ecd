#pragma once

#include <algorithm>
#include <cmath>

namespace quillotone
{
// Clamps an effect setting to its range; a value that is not a number becomes the fallback.
inline float clampSetting (float value, float low, float high, float fallback) noexcept
{
    return std::isnan (value) ? fallback : std::clamp (value, low, high);
}

// Smallest power of two that is at least minimum (and at least 1).
inline int nextPowerOfTwo (double minimum) noexcept
{
    int size = 1;
    while (static_cast<double> (size) < minimum)
        size *= 2;
    return size;
}
} // namespace quillotone
