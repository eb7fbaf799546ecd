// The guess panel's ground wipe, sticker and thermometer geometry and texts.

#include "ui/geometry/GuessPanelGeometry.h"

#include "params/Rounding.h"

#include <cmath>

namespace quillotone::ui
{
// Turns the clock, pointer state and confidence into the numbers and words the guess panel shows.
// Nothing is stored between calls, so an animation moves only as the caller passes a later time.
float temperatureWipeProgress (double nowMs, double changedAtMs, float durationMs) noexcept
{
    // A negative stamp stands for no change, and the duration test keeps zero out of the division
    // below.
    if (changedAtMs < 0.0 || durationMs <= 0.0f)
        return 1.0f;
    return static_cast<float> (juce::jlimit (0.0, 1.0, (nowMs - changedAtMs) / durationMs));
}

juce::String stickerLabel (bool busyVisible, double nowMs)
{
    if (! busyVisible)
        return "Guess next";
    // The remainder cycles 0, 1, 2 and the added 1 keeps at least one dot: 250 ms gives step 2 and
    // three dots, 375 ms is back to one.
    const auto dots = static_cast<int> (std::fmod (std::floor (nowMs / 125.0), 3.0)) + 1;
    return "Guessing" + juce::String::repeatedString (".", dots);
}

StickerLook stickerLook (bool pressed, bool hovered) noexcept
{
    // Pressed is tested first, so a sticker that is both pressed and hovered looks pressed.
    if (pressed)
        return { 4.0f, 0.0f };
    if (hovered)
        return { -1.0f, 5.0f };
    return { 0.0f, 4.0f };
}

float thermometerFill (float confidence) noexcept
{
    // Zero confidence still shows 10 px; 0.5 gives 90 and 1 gives 170.
    return 10.0f + 160.0f * juce::jlimit (0.0f, 1.0f, confidence);
}

juce::String sureText (float confidence)
{
    return juce::String (params::roundedInt (juce::jlimit (0.0f, 1.0f, confidence) * 100.0f)) + "% sure";
}
} // namespace quillotone::ui
