#pragma once

// Where the guess panel's ground wipe, "Guess next" sticker and thermometer lie, and what they say.

#include <juce_graphics/juce_graphics.h>

namespace quillotone::ui
{
inline constexpr float guessPanelTop = 44.0f;
inline constexpr float guessPanelHeight = 208.0f;

// Progress 0..1 of the panel's colour wipe after a temperature change (1 when none was stamped).
float temperatureWipeProgress (double nowMs, double changedAtMs, float durationMs) noexcept;

// "Guess next", or "Guessing" with one to three dots that change every 125 ms of the clock.
juce::String stickerLabel (bool busyVisible, double nowMs);

// How far the "Guess next" sticker moves and how large its shadow is.
struct StickerLook
{
    float offset = 0.0f;
    float shadow = 4.0f;
};
StickerLook stickerLook (bool pressed, bool hovered) noexcept;

// Width of the thermometer's filled part for a confidence in 0..1.
float thermometerFill (float confidence) noexcept;
// "<confidence in percent> % sure" without the space: "42% sure".
juce::String sureText (float confidence);
} // namespace quillotone::ui
