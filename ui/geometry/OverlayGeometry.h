#pragma once

// Where the tooltip, the toast and the pick list lie, and the Settings and Preview popovers' sizes and texts.

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace quillotone::ui
{
// The tooltip's rectangle for a text of this width anchored at the pointer.
juce::Rectangle<float> tooltipBounds (juce::Point<float> anchor, float textWidth) noexcept;
// The toast's top edge with and without the on-screen keyboard.
float toastTop (bool keyboardShown) noexcept;

struct PickListLayout
{
    int rows = 0;
    int firstRow = 0;
    juce::Rectangle<float> panel;
    float rowY (int row) const noexcept { return panel.getY() + 4.0f + static_cast<float> (row) * 22.0f; }
    // The scroll mark while more choices exist than rows (empty otherwise).
    juce::Rectangle<float> scrollMark (int count) const noexcept;
};
// A drop-down of count choices under (or, low in the window, above) the anchor, with the first
// visible row clamped into range.
PickListLayout pickListLayout (int count, juce::Rectangle<float> anchor, int firstRow) noexcept;

// The window scales of the Settings popover's "Window size" cells, 75 % to 200 %.
inline constexpr std::array<float, 5> windowScales { 0.75f, 1.0f, 1.25f, 1.5f, 2.0f };
// The window-size cell for a scale: the last of 75 % .. 200 % within 0.01, else 100 %.
int windowSizeIndex (float scale) noexcept;
// A preview length in seconds: "1.5 s", "3 s".
juce::String secondsText (double seconds);
// A MIDI note name with middle C in octave 3: 48 is "C2".
juce::String noteName (int note);
} // namespace quillotone::ui
