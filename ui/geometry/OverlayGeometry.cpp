// The tooltip, toast and pick list geometry, the window sizes and the Preview popover's texts.

#include "ui/geometry/OverlayGeometry.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quillotone::ui
{
// Places the overlays in window coordinates, keeping them off the window's edges, and words the
// popovers' values. pickListLayout must run before rowY or scrollMark, which work from the panel,
// row count and first row it fills in. The row height of 22 and the 4 px inset are shared by all
// three and have to change together.
juce::Rectangle<float> tooltipBounds (juce::Point<float> anchor, float textWidth) noexcept
{
    const float w = textWidth + 20.0f;
    float x = anchor.x - w / 2.0f;
    x = x < 4.0f ? 4.0f : std::min (1096.0f - w, x);
    return { x, anchor.y - 26.0f, w, 22.0f };
}

float toastTop (bool keyboardShown) noexcept
{
    return keyboardShown ? 578.0f : 654.0f;
}

juce::Rectangle<float> PickListLayout::scrollMark (int count) const noexcept
{
    // This also returns before the divisions by count below.
    if (count <= rows || count <= 0)
        return {};
    const float listHeight = static_cast<float> (rows) * 22.0f;
    // Mark and offset are shares of the list height: 12 rows of 24 choices make a mark of 132 px,
    // and first row 12 moves it down 132, exactly to the end of the 264 px list.
    return { panel.getRight() - 4.0f, panel.getY() + 4.0f + static_cast<float> (firstRow) * listHeight / static_cast<float> (count), 2.0f,
             static_cast<float> (rows) * listHeight / static_cast<float> (count) };
}

PickListLayout pickListLayout (int count, juce::Rectangle<float> anchor, int firstRow) noexcept
{
    PickListLayout list;
    list.rows = std::min (std::max (count, 0), 12);
    const float listHeight = static_cast<float> (list.rows) * 22.0f;
    const float width = std::max (150.0f, anchor.getWidth());
    float top = anchor.getBottom() + 4.0f;
    // Twelve rows take 264 px, so the list flips above once the anchor's bottom passes 424. The
    // panel is 8 px taller than its rows, so subtracting 12 leaves the same 4 px gap to the anchor
    // as below.
    if (listHeight + top + 8.0f > 700.0f)
        top = anchor.getY() - listHeight - 12.0f;
    // The last allowed first row still fills the list: 20 choices in 12 rows stop at 8.
    list.firstRow = juce::jlimit (0, std::max (count - list.rows, 0), firstRow);
    const float x = anchor.getX() < 8.0f ? 8.0f : std::min (1092.0f - width, anchor.getX());
    list.panel = { x, top, width, listHeight + 8.0f };
    return list;
}

int windowSizeIndex (float scale) noexcept
{
    // Index 1 is the 100 % cell, kept when no scale matches.
    int index = 1;
    for (std::size_t i = 0; i < windowScales.size(); ++i)
        if (std::abs (windowScales[i] - scale) <= 0.01f)
            index = static_cast<int> (i);
    return index;
}

juce::String secondsText (double seconds)
{
    auto text = juce::String (seconds, 2);
    // Zeros go before the point: "3.00" becomes "3." and then "3". The point also stops this loop,
    // so "10.00" keeps the zero of its 10.
    while (text.endsWithChar ('0'))
        text = text.dropLastCharacters (1);
    while (text.endsWithChar ('.'))
        text = text.dropLastCharacters (1);
    return text + " s";
}

juce::String noteName (int note)
{
    static constexpr std::array<const char*, 12> names { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // The remainder of a negative note is negative in C++, so 12 is added and the remainder taken
    // again: -1 gives 11.
    const int pitch = ((note % 12) + 12) % 12;
    // Subtracting the pitch first makes the division exact: 61 gives 60 / 12 - 2 = 3, so "C#3".
    const int octave = (note - pitch) / 12 - 2;
    return juce::String (names[static_cast<std::size_t> (pitch)]) + juce::String (octave);
}
} // namespace quillotone::ui
