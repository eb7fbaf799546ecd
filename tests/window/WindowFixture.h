#pragma once

#include "controller/ControllerHarness.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>

namespace quillotone::test
{
// Runs the message loop until the predicate holds or the limit passes.
inline bool pumpUntil (const std::function<bool()>& done, double limitMs = 5000.0)
{
    return quillotone::testing::ControllerHarness::pumpUntil (done, limitMs);
}

inline void pumpFor (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

// Real pointer and key events on the X display, through xdotool.
inline void xdotool (const juce::String& arguments)
{
    const auto command = "xdotool " + arguments + " >/dev/null 2>&1";
    EXPECT_EQ (std::system (command.toRawUTF8()), 0) << command;
}

inline juce::Point<int> onScreen (const juce::Component& c, juce::Point<float> local)
{
    return c.localPointToGlobal (local).roundToInt();
}

inline void clickAt (juce::Point<int> p)
{
    xdotool ("mousemove " + juce::String (p.x) + " " + juce::String (p.y));
    pumpFor (50);
    xdotool ("click 1");
    pumpFor (150);
}

// A window on the display holding one component at its own size.
struct TestWindow : juce::DocumentWindow
{
    explicit TestWindow (juce::Component& content)
        : juce::DocumentWindow ("Quillotone test", juce::Colours::black, 0, true)
    {
        setUsingNativeTitleBar (false); // the bare window manager lacks what a native title bar asks for
        setContentNonOwned (&content, true);
        setTopLeftPosition (40, 40);
        setVisible (true);
        toFront (true);
    }
    void closeButtonPressed() override {}
};
} // namespace quillotone::test
