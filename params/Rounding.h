#pragma once

#include <cmath>
#include <cstdint>

namespace quillotone::params
{
// Rounds to the nearest whole number, halves away from zero: the rounding of every stepped, choice
// and switch value, and of every result that picks a step, an entry or an index. It calls no C
// library rounding, whose results differ between systems just below a half (the MinGW roundf and
// round send 0.49999997 to 1), so every build gives the same number for every input. The fraction
// x - trunc(x) is exact in double, so the comparison with one half decides without a rounding error.
// A value that is not finite, or too large to have a fraction, comes back as it is; the sign of
// zero is kept (-0.3 gives -0).
inline double roundHalfAway (double value) noexcept
{
    if (! (std::abs (value) < 4503599627370496.0)) // 2^52
        return value;
    auto whole = static_cast<double> (static_cast<std::int64_t> (value));
    const double fraction = value - whole;
    if (fraction >= 0.5)
        whole += 1.0;
    else if (fraction <= -0.5)
        whole -= 1.0;
    return std::copysign (whole, value);
}

inline float roundHalfAway (float value) noexcept
{
    return static_cast<float> (roundHalfAway (static_cast<double> (value)));
}

// roundHalfAway as an int, for values known to lie well inside the int range.
inline int roundedInt (float value) noexcept { return static_cast<int> (roundHalfAway (value)); }
inline int roundedInt (double value) noexcept { return static_cast<int> (roundHalfAway (value)); }
} // namespace quillotone::params
