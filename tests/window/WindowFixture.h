#pragma once

#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>

namespace quillotone::test
{
// Runs the message loop until the predicate holds or the limit passes.
inline bool pumpUntil (const std::function<bool()>& done, double limitMs = 5000.0)
{
    return quillotone::testing::pumpUntil (done, limitMs);
}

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

// Where the display has the pointer, asked by another client: a question on the framework's own
// connection would read the events waiting there into a queue that the message loop only looks at
// when more arrive.
inline juce::Point<int> pointerOnScreen()
{
    juce::ChildProcess xdotool;
    if (! xdotool.start ("xdotool getmouselocation --shell"))
        return { -1, -1 };
    juce::StringPairArray values;
    for (const auto& line : juce::StringArray::fromLines (xdotool.readAllProcessOutput()))
        values.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));
    return { values["X"].getIntValue(), values["Y"].getIntValue() };
}

// The display's name for the window that holds a component.
inline juce::String windowId (const juce::Component& c)
{
    const auto* peer = c.getPeer();
    return peer != nullptr ? "0x" + juce::String::toHexString (reinterpret_cast<juce::pointer_sized_int> (peer->getNativeHandle()))
                           : juce::String();
}

// Waits until the window manager has framed the window (it is no longer a child of the root) and
// the display shows it, as another client sees it (xwininfo).
inline bool framedByTheWindowManager (const juce::Component& window)
{
    return pumpUntil ([&window]
    {
        juce::ChildProcess xwininfo;
        if (windowId (window).isEmpty() || ! xwininfo.start ("xwininfo -tree -stats -id " + windowId (window)))
            return false;
        juce::StringPairArray fields;
        for (const auto& line : juce::StringArray::fromLines (xwininfo.readAllProcessOutput()))
            if (line.contains (":"))
                fields.set (line.upToFirstOccurrenceOf (":", false, false).trim(), line.fromFirstOccurrenceOf (":", false, false).trim());
        const auto idOf = [&fields] (const char* name) { return fields[name].upToFirstOccurrenceOf (" ", false, false); };
        return idOf ("Parent window id").isNotEmpty() && idOf ("Parent window id") != idOf ("Root window id")
               && fields["Map State"] == "IsViewable";
    });
}

// Puts a component on the desktop as a window of its own at the given place, and waits until it
// shows and the window manager has framed it.
inline bool showOnTheDesktop (juce::Component& window, juce::Point<int> topLeft)
{
    window.setTopLeftPosition (topLeft);
    window.addToDesktop (0);
    window.setVisible (true);
    return pumpUntil ([&window] { return window.isShowing(); }) && framedByTheWindowManager (window);
}

// Counts the mouse events that reach a component (or its children) from the display, so that a
// test can wait until the events it sent have arrived.
struct PointerEvents : juce::MouseListener
{
    explicit PointerEvents (juce::Component& c) : watched (c) { watched.addMouseListener (this, true); }
    ~PointerEvents() override { watched.removeMouseListener (this); }

    void mouseMove (const juce::MouseEvent& e) override { last = e.getEventRelativeTo (&watched).position; }
    void mouseEnter (const juce::MouseEvent& e) override { last = e.getEventRelativeTo (&watched).position; }
    void mouseDrag (const juce::MouseEvent&) override { ++drags; }
    void mouseDown (const juce::MouseEvent&) override { ++downs; }
    void mouseUp (const juce::MouseEvent&) override { ++ups; }

    juce::Component& watched;
    juce::Point<float> last { -1.0e6f, -1.0e6f };
    int drags = 0, downs = 0, ups = 0;
};

// Moves the pointer to a point of the watched component and waits until the component has seen it
// there. The point is placed relative to the component's window on the display: the framework's idea
// of where its window is can lag behind the window manager's moves.
inline void movePointerTo (PointerEvents& events, juce::Point<float> local)
{
    const auto& c = events.watched;
    const auto inWindow = c.getTopLevelComponent()->getLocalPoint (&c, local).roundToInt();
    xdotool ("mousemove --window " + windowId (c) + " " + juce::String (inWindow.x) + " " + juce::String (inWindow.y));
    EXPECT_TRUE (pumpUntil ([&] { return events.last.getDistanceFrom (local) <= 1.5f; }))
        << "the pointer never arrived at " << local.toString() << ", last seen at " << events.last.toString();
}

// Presses and releases the left button where the pointer is, and waits until the release arrived
// and what it posted has been delivered.
inline void clickHere (PointerEvents& events)
{
    const int ups = events.ups;
    xdotool ("click 1");
    EXPECT_TRUE (pumpUntil ([&] { return events.ups > ups; })) << "the click never arrived";
    EXPECT_TRUE (quillotone::testing::deliverPostedMessages());
}

// Clicks at a point of a window's component.
// Clicks at a point of a component shown in a window.
inline void clickAt (juce::Component& c, juce::Point<float> local)
{
    PointerEvents events (c);
    movePointerTo (events, local);
    clickHere (events);
}

// Drags with the left button from where the pointer is by (dx, dy) px in ten steps, each step waited
// for, and waits until the release arrived.
inline void dragBy (PointerEvents& events, int dx, int dy)
{
    const int downs = events.downs;
    xdotool ("mousedown 1");
    EXPECT_TRUE (pumpUntil ([&] { return events.downs > downs; })) << "the press never arrived";
    for (int step = 0; step < 10; ++step)
    {
        const auto from = pointerOnScreen();
        const int drags = events.drags;
        xdotool ("mousemove_relative -- " + juce::String (dx / 10) + " " + juce::String (dy / 10));
        // At the screen's edge the pointer stays where it is, and nothing is sent.
        if (pointerOnScreen() != from)
        {
            EXPECT_TRUE (pumpUntil ([&] { return events.drags > drags; })) << "a drag step never arrived";
        }
    }
    const int ups = events.ups;
    xdotool ("mouseup 1");
    EXPECT_TRUE (pumpUntil ([&] { return events.ups > ups; })) << "the release never arrived";
    EXPECT_TRUE (quillotone::testing::deliverPostedMessages());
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
