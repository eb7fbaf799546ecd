// The header bar's sound count text and meter fill.

#include "ui/geometry/HeaderGeometry.h"

#include <algorithm>
#include <cmath>

namespace quillotone::ui
{
juce::String soundCountText (int shown, int rated)
{
    return juce::String (shown) + (shown == 1 ? " sound, " : " sounds, ") + juce::String (rated) + " rated";
}

float meterFraction (float level) noexcept
{
    const float db = level > 0.0f ? std::max (20.0f * std::log10 (level), -60.0f) : -60.0f;
    return juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
}
} // namespace quillotone::ui
