#pragma once

// The hit list written to a file for tests that drive a real window (QUILLOTONE_HIT_LIST).

#include "ui/elements/HitRegion.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace quillotone::ui
{
// A debugging aid for tests that drive a real window: when the environment variable
// QUILLOTONE_HIT_LIST names a file, each paint of a view on the screen writes the view's hit list
// there, so that a test finds what to click where the program itself drew it. Off otherwise.
//
// The file (replaced whole, only when it changed) holds a first line "window <native id>" and then
// one line per region in registration order: "<x> <y> <width> <height> <element id>", in pixels of
// that window.
void reportHitList (const juce::Component& view, const std::vector<HitRegion>& hitList);
} // namespace quillotone::ui
