#pragma once

// The header bar's sound count text and how far its meters fill.

#include <juce_core/juce_core.h>

namespace quillotone::ui
{
// "1 sound, 0 rated", "2 sounds, 1 rated".
juce::String soundCountText (int shown, int rated);
// Share 0..1 of the meter bar for a linear peak: -60 dB and below nothing, 0 dBFS the full bar.
float meterFraction (float level) noexcept;
inline constexpr float meterClipLevel = 0.891f;
} // namespace quillotone::ui
