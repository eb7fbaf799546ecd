#pragma once

// A hit region: an element id and where it was painted.

#include <juce_graphics/juce_graphics.h>

namespace quillotone::ui
{
// An element id and the rectangle (design px) where it was painted.
struct HitRegion
{
    juce::Rectangle<float> bounds;
    juce::String id;
};
} // namespace quillotone::ui
