#pragma once

#include <juce_graphics/juce_graphics.h>

namespace quillotone::test
{
// The pixels on the screen in an area (screen coordinates), as a user sees them; an empty image
// when the screen cannot be read.
juce::Image screenPixels (juce::Rectangle<int> area);

// A real press and release of the left mouse button at a point of the screen, delivered through
// the system's input queue as a mouse would (xdotool on X11, SendInput on Windows).
void clickOnScreen (juce::Point<int> point);
} // namespace quillotone::test
