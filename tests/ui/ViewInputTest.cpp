/*
 * Sends mouse, wheel and key events to a view whose hit regions are a short made-up list, so the
 * input rules are tested without painting. An event's point picks a region and the region's id
 * decides what happens: a drag, a click, a held note, a popover or a tooltip. Results are read
 * from the parameters and from the view's input, navigation and popover state. Many tests are
 * tables of cases run in one view, so each round sets its start value and lets go of what it
 * pressed.
 */
#include "ViewFixture.h"
#include "controller/GuessController.h"
#include "ui/view/SessionLink.h"

namespace quillotone::test
{
namespace
{
const juce::ModifierKeys shift { juce::ModifierKeys::shiftModifier };

class ViewInput : public ViewFixture
{
protected:
    void SetUp() override
    {
        // The rectangles are made up and do not overlap, so each point used below hits one id or
        // none: (120, 120) is the centre of the oscA_pos knob and (5, 5) hits nothing.
        regions ({ { { 100, 100, 40, 40 }, "knob:oscA_pos" },
                   { { 200, 100, 100, 10 }, "hs:mtx1_amt" },
                   { { 400, 10, 60, 20 }, "play" },
                   { { 500, 10, 60, 20 }, "guess" },
                   { { 600, 10, 60, 20 }, "page:3" },
                   { { 700, 10, 60, 20 }, "menu:oscA_warpMode" },
                   { { 20, 300, 20, 60 }, "key:60" },
                   { { 800, 10, 60, 20 }, "knob:oscA_oct" } });
    }
};

TEST_F (ViewInput, KnobAndSliderDragsMoveByDistance)
{
    // A knob covers its range in 170 px of height: 85 px up from 0.5 gives 0.5 + 85 / 170 = 1.
    // With shift the movement counts 0.15 times: 100 px give 0.5 + 0.15 * 100 / 170 = 0.588. The
    // slider follows sideways movement and covers its range in 160 px, so 80 px add 0.5.
    const struct { const char* id; float start, x, y, toX, toY; bool fine; float expected; } cases[] {
        { "oscA_pos", 0.5f, 120, 120, 120, 35, false, 1.0f },
        { "oscA_pos", 0.5f, 120, 120, 120, 205, false, 0.0f },
        { "oscA_pos", 0.5f, 120, 120, 120, 20, true, 0.588f },
        { "oscA_pos", 0.5f, 120, 120, 160, 120, false, 0.5f },  // sideways: a knob follows only height
        { "mtx1_amt", 0.2f, 210, 105, 290, 105, false, 0.7f },
        { "mtx1_amt", 0.2f, 210, 105, 210, 0, false, 0.2f },
    };
    for (const auto& c : cases)
    {
        setValue (c.id, c.start);
        // Created after setValue and once per case, so begun counts this drag alone.
        GestureCounter gestures (parameter (c.id));
        press (c.x, c.y, c.fine ? shift : juce::ModifierKeys());
        dragTo (c.toX, c.toY, c.fine ? shift : juce::ModifierKeys());
        EXPECT_NEAR (value (c.id), c.expected, 1e-3f) << c.id << " to " << c.toX << ", " << c.toY;
        release (c.toX, c.toY);
        // A drag is one gesture from press to release, however the value moves, so a host can
        // record it as one change.
        EXPECT_EQ (gestures.begun, 1);
        EXPECT_EQ (gestures.open, 0);
        EXPECT_FALSE (view->input.drag.has_value());
    }
}

TEST_F (ViewInput, PressAndReleaseWithoutMovingChangesNothing)
{
    // The press must not make the value jump to the pointer; without movement it stays as it was.
    setValue ("oscA_pos", 0.3f);
    click (120, 120);
    EXPECT_FLOAT_EQ (value ("oscA_pos"), 0.3f);
    EXPECT_TRUE (view->input.pressed.isEmpty());
}

TEST_F (ViewInput, ClickIsPressAndReleaseOverOneId)
{
    // The press lands on "page:3" and the release on "guess". As the two ids differ the page stays
    // at 0, and the remembered press is cleared all the same.
    press (610, 15);
    EXPECT_EQ (view->input.pressed, "page:3");
    release (510, 15);
    EXPECT_EQ (view->navigation.page, 0);
    EXPECT_TRUE (view->input.pressed.isEmpty());

    click (610, 15);
    EXPECT_EQ (view->navigation.page, 3);

    press (5, 5);
    release (610, 15); // pressed on nothing
    view->navigation.page = 0;
    click (5, 5);
    EXPECT_EQ (view->navigation.page, 0);
}

TEST_F (ViewInput, PopoverGuardLetsOnlyPopoverElementsThrough)
{
    constexpr int settings = settingsPopover, preview = previewPopover, pick = pickListPopover;
    // Whether a press passes depends on which popover is open: "knob:voice_poly" belongs to
    // Settings and closes the preview, while "knob:pv_note" does the opposite. The empty id stands
    // for a press on no element, which closes as well.
    const struct { int open; const char* id; bool keepsOpen; } cases[] {
        { settings, "knob:oscA_pos", false }, { settings, "glide", true },          { settings, "auto", true },
        { settings, "size:2", true },         { settings, "seg:voice_mode:1", true }, { settings, "knob:voice_poly", true },
        { settings, "step:voice_bendUp:1", true }, { preview, "seg:voice_mode:1", false }, { preview, "knob:voice_poly", false },
        { preview, "step:pv_note:1", true },  { preview, "knob:pv_note", true },   { preview, "knob:pv_len", true },
        { settings, "knob:pv_note", false },  { pick, "pick:3:1", true },          { pick, "menu:oscA_table", true },
        { pick, "guess", false },             { settings, "popover", true },       { settings, "", false },
        { settings, "settings", true },       { preview, "previewSettings", true },
    };
    for (const auto& c : cases)
    {
        openPopovers (c.open);
        // A single region covers the point pressed, so the case's id is what the press finds.
        regions ({ { { 0, 0, 50, 50 }, c.id } });
        press (10, 10);
        EXPECT_EQ (view->popovers.anyOpen(), c.keepsOpen) << c.id << " with " << c.open;
        // Of these only the Settings popover's own knob is a parameter that drags.
        EXPECT_EQ (view->input.drag.has_value(), c.keepsOpen && juce::String (c.id) == "knob:voice_poly") << c.id;
        // Ends the drag that "knob:voice_poly" starts, so it does not reach into the next case.
        release (10, 10);
    }
}

TEST_F (ViewInput, PressOutsideAPopoverOnlyClosesIt)
{
    view->popovers.settings = true;
    setValue ("oscA_pos", 0.4f);
    // The press is used up by closing the popover. No drag begins although a knob lies under the
    // pointer, so the 100 px of movement that follow leave 0.4 unchanged.
    press (120, 120);
    EXPECT_FALSE (view->popovers.settings);
    EXPECT_FALSE (view->input.drag.has_value());
    dragTo (120, 20);
    release (120, 20);
    EXPECT_FLOAT_EQ (value ("oscA_pos"), 0.4f);
}

TEST_F (ViewInput, WheelStepsParameters)
{
    // Results are kept within 0 to 1: both 0.995 turned up and 0.001 turned down stop at the end.
    // With shift the step is smaller, 0.002 for the same turn of 0.5. A turn of 0 changes nothing.
    const struct { float start, dy; bool fine; float expected; } cases[] {
        { 0.995f, 0.5f, false, 1.0f }, { 0.995f, 0.5f, true, 0.997f }, { 0.5f, -0.2f, false, 0.49f },
        { 0.5f, 0.0f, false, 0.5f },   { 0.001f, -1.0f, false, 0.0f },
    };
    for (const auto& c : cases)
    {
        setValue ("oscA_pos", c.start);
        wheel (120, 120, c.dy, c.fine ? shift : juce::ModifierKeys());
        EXPECT_NEAR (value ("oscA_pos"), c.expected, 1e-5f) << c.start << " by " << c.dy;
    }
}

TEST_F (ViewInput, AWheelNotchStepsAnIntegerStepperByOneAndAnEmptyNotchSendsNothing)
{
    // On whole-number parameters the direction alone counts, not the size of the turn or shift:
    // 0.2 takes oscA_semi from 5 to 6 and 1.0 takes oscA_uniVoices from 1 to 2. At the end of a
    // range the value stays, as with oscA_oct at 3.
    const struct { const char* id; float start, dy; bool fine; float expected; } cases[] {
        { "oscA_oct", 0, 0.5f, false, 1 },         { "oscA_oct", 0, -0.5f, true, -1 },
        { "oscA_oct", 3, 0.5f, false, 3 },         { "oscA_semi", -12, -0.2f, false, -12 },
        { "oscA_semi", 5, 0.2f, false, 6 },        { "oscA_uniVoices", 1, 1.0f, false, 2 },
        { "oscA_uniVoices", 16, -1.0f, false, 15 }, { "voice_poly", 16, 0.5f, false, 17 },
        { "voice_poly", 16, 0.0f, false, 16 },      { "oscA_pos", 1, 0.5f, false, 1 },
    };
    for (const auto& c : cases)
    {
        regions ({ { { 100, 100, 40, 40 }, juce::String ("knob:") + c.id } });
        auto& p = parameter (c.id);
        // The table holds plain values, while the parameter takes normalised ones.
        p.setValueNotifyingHost (p.convertTo0to1 (c.start));
        GestureCounter gestures (p);
        wheel (120, 120, c.dy, c.fine ? shift : juce::ModifierKeys());
        EXPECT_EQ (view->plainValue (index (c.id)), c.expected) << c.id << " from " << c.start << " by " << c.dy;
        // A gesture begins only if the value will change, so a turn against the end of the range
        // or a turn of 0 reports nothing to the host.
        EXPECT_EQ (gestures.begun, c.expected != c.start ? 1 : 0) << c.id << " from " << c.start << " by " << c.dy;
        // A wheel has no release, so its gesture stays open until the wheel has rested for
        // wheelRestMs. It takes both the advanced clock and a timer call to close it.
        now += ui::QuillotoneView::wheelRestMs; // the wheel rests: its gesture ends
        view->timerCallback();
        EXPECT_EQ (gestures.open, 0) << c.id << " from " << c.start << " by " << c.dy;
    }
}

TEST_F (ViewInput, DoubleClickSetsTheDefaultWithoutASecondGesture)
{
    const float defaultValue = parameter ("oscA_pos").getDefaultValue();
    setValue ("oscA_pos", 0.9f);
    GestureCounter gestures (parameter ("oscA_pos"));

    // As the framework delivers it: both clicks end before the double click arrives.
    click (120, 120);
    // Here no drag is open any more, so setting the default needs a gesture of its own; mostOpen 1
    // shows that it did not overlap an earlier one.
    view->mouseDoubleClick (mouse (120, 120, {}, 2));
    EXPECT_FLOAT_EQ (value ("oscA_pos"), defaultValue);
    EXPECT_EQ (gestures.mostOpen, 1);
    EXPECT_EQ (gestures.open, 0);

    // Arriving inside the second press's drag: the open gesture carries it.
    setValue ("oscA_pos", 0.9f);
    press (120, 120);
    view->mouseDoubleClick (mouse (120, 120, {}, 2));
    EXPECT_FLOAT_EQ (value ("oscA_pos"), defaultValue);
    // 17 px up add 17 / 170 = 0.1, counted from the default and not from 0.9. The double click
    // therefore has to move the drag's starting value too, or this movement would bring the old
    // value back.
    dragTo (120, 103);
    EXPECT_NEAR (value ("oscA_pos"), defaultValue + 0.1f, 1e-4f);
    release (120, 103);
    EXPECT_EQ (gestures.mostOpen, 1);
    EXPECT_EQ (gestures.open, 0);
}

TEST_F (ViewInput, OnScreenKeyPlaysUntilReleased)
{
    // The note number comes from the id "key:60", and the note sounds on channel 1 of the
    // processor's keyboard state.
    press (30, 320);
    EXPECT_EQ (view->input.heldNote, 60);
    EXPECT_TRUE (processor.keyboardState.isNoteOn (1, 60));
    // The release is far from the key and over no region. The note must end nevertheless, or it
    // would hang; -1 means that no note is held.
    release (300, 500);
    EXPECT_FALSE (processor.keyboardState.isNoteOn (1, 60));
    EXPECT_EQ (view->input.heldNote, -1);
}

TEST_F (ViewInput, ClosingTheViewReleasesWhatTheMouseHolds)
{
    GestureCounter gestures (parameter ("oscA_pos"));
    press (30, 320);
    // The view goes away without a mouseUp, so its destruction has to release the note. The
    // processor lives on and would keep the note sounding.
    view.reset();
    EXPECT_FALSE (processor.keyboardState.isNoteOn (1, 60));

    view = std::make_unique<ui::QuillotoneView> (processor);
    // The new view does not have the regions of the old one, so the knob has to be listed again.
    regions ({ { { 100, 100, 40, 40 }, "knob:oscA_pos" } });
    press (120, 120);
    dragTo (120, 100);
    // Closed in the middle of a drag: the gesture must still get its end, which the counter sees
    // because it listens to the processor's parameter and not to the view.
    view.reset();
    EXPECT_EQ (gestures.open, 0);
}

TEST_F (ViewInput, MenuPressTogglesItsPickList)
{
    // The list opens on the press, anchored to the menu's own region, and the release that follows
    // must leave it open. The next press on the same menu closes it.
    press (710, 15);
    EXPECT_TRUE (view->popovers.pickList.open);
    EXPECT_EQ (view->popovers.pickList.parameter, index ("oscA_warpMode"));
    EXPECT_EQ (view->popovers.pickList.anchor, juce::Rectangle<float> (700, 10, 60, 20));
    release (710, 15);
    EXPECT_TRUE (view->popovers.pickList.open);
    press (710, 15);
    EXPECT_FALSE (view->popovers.pickList.open);
}

TEST_F (ViewInput, WheelScrollsAnOpenPickList)
{
    view->popovers.pickList.open = true;
    view->popovers.pickList.firstRow = 4;
    // The point is over none of the regions, so the open list takes the wheel without being hit. A
    // positive turn goes towards the first row: 4 becomes 3, and two negative turns then lead to
    // 5.
    wheel (900, 600, 1.0f);
    EXPECT_EQ (view->popovers.pickList.firstRow, 3);
    wheel (900, 600, -1.0f);
    wheel (900, 600, -1.0f);
    EXPECT_EQ (view->popovers.pickList.firstRow, 5);
}

TEST_F (ViewInput, TabOrderWraps)
{
    const auto ids = view->focusableIds();
    ASSERT_EQ (ids[0], "knob:oscA_pos");
    // With nothing focused, shift and Tab go to the last element; Tab from there wraps to the
    // first.
    EXPECT_TRUE (key (juce::KeyPress::tabKey, shift));
    EXPECT_EQ (view->input.focus, ids[ids.size() - 1]);
    EXPECT_TRUE (key (juce::KeyPress::tabKey));
    EXPECT_EQ (view->input.focus, ids[0]);
    EXPECT_TRUE (key (juce::KeyPress::tabKey));
    EXPECT_EQ (view->input.focus, ids[1]);
    EXPECT_TRUE (key (juce::KeyPress::tabKey, shift));
    EXPECT_TRUE (key (juce::KeyPress::tabKey, shift));
    EXPECT_EQ (view->input.focus, ids[ids.size() - 1]);

    // An id that is no longer in the list counts as no focus, so Tab starts again at the first
    // element.
    view->input.focus = "gone";
    EXPECT_TRUE (key (juce::KeyPress::tabKey));
    EXPECT_EQ (view->input.focus, ids[0]);

    // With nothing to focus the key is still taken, and wrapping around an empty list must not
    // divide by its size of zero.
    regions ({});
    EXPECT_TRUE (key (juce::KeyPress::tabKey));
}

TEST_F (ViewInput, KeysOnAFocusedKnob)
{
    const float defaultValue = parameter ("oscA_pos").getDefaultValue();
    // Arrow keys move by 0.01 and page keys by 0.1, kept within the range: 0.05 less 0.1 ends at
    // 0. Home and End go to the ends, Backspace and Delete to the default.
    const struct { int code; float start, expected; } cases[] {
        { juce::KeyPress::pageDownKey, 0.05f, 0.0f }, { juce::KeyPress::pageUpKey, 0.5f, 0.6f },
        { juce::KeyPress::endKey, 0.05f, 1.0f },      { juce::KeyPress::homeKey, 0.5f, 0.0f },
        { juce::KeyPress::upKey, 0.5f, 0.51f },       { juce::KeyPress::rightKey, 0.995f, 1.0f },
        { juce::KeyPress::downKey, 0.5f, 0.49f },     { juce::KeyPress::leftKey, 0.5f, 0.49f },
        { juce::KeyPress::backspaceKey, 0.05f, defaultValue }, { juce::KeyPress::deleteKey, 0.9f, defaultValue },
    };
    view->input.focus = "knob:oscA_pos";
    for (const auto& c : cases)
    {
        setValue ("oscA_pos", c.start);
        EXPECT_TRUE (key (c.code)) << c.code;
        EXPECT_NEAR (value ("oscA_pos"), c.expected, 1e-5f) << c.code;
    }
    setValue ("oscA_pos", 0.5f);
    // With ctrl the key is refused, which leaves it to whatever handles keys after the view.
    EXPECT_FALSE (key (juce::KeyPress::upKey, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier)));
    EXPECT_FLOAT_EQ (value ("oscA_pos"), 0.5f);
}

TEST_F (ViewInput, UpOnAnIntegerKnobStepsOneWholeValue)
{
    view->input.focus = "knob:oscA_oct";
    const int i = index ("oscA_oct");
    // The steps are measured in plain values from wherever the parameter starts: one up and two
    // down end one below.
    const float start = view->plainValue (i);
    EXPECT_TRUE (key (juce::KeyPress::upKey));
    EXPECT_EQ (view->plainValue (i), start + 1.0f);
    EXPECT_TRUE (key (juce::KeyPress::downKey));
    EXPECT_TRUE (key (juce::KeyPress::downKey));
    EXPECT_EQ (view->plainValue (i), start - 1.0f);
}

TEST_F (ViewInput, ReturnActsOnTheFocusedElement)
{
    view->input.focus = "page:3";
    EXPECT_TRUE (key (juce::KeyPress::returnKey));
    EXPECT_EQ (view->navigation.page, 3);

    view->input.focus = "menu:oscA_warpMode";
    EXPECT_TRUE (key (juce::KeyPress::returnKey));
    EXPECT_TRUE (view->popovers.pickList.open);
    // There is no pointer position for a key, so the list is anchored to the region of the focused
    // id, as with a press.
    EXPECT_EQ (view->popovers.pickList.anchor, juce::Rectangle<float> (700, 10, 60, 20));
    EXPECT_TRUE (key (juce::KeyPress::returnKey));
    EXPECT_FALSE (view->popovers.pickList.open);

    view->input.focus = "knob:oscA_pos";
    setValue ("oscA_pos", 0.3f);
    // A knob has nothing to trigger, but Return is still taken and the value stays.
    EXPECT_TRUE (key (juce::KeyPress::returnKey));
    EXPECT_FLOAT_EQ (value ("oscA_pos"), 0.3f);
}

TEST_F (ViewInput, EscapeClosesPopovers)
{
    view->popovers.preview = true;
    EXPECT_TRUE (key (juce::KeyPress::escapeKey));
    EXPECT_FALSE (view->popovers.anyOpen());
    // Plain Escape is taken even with nothing left to close; with shift it is refused.
    EXPECT_TRUE (key (juce::KeyPress::escapeKey));
    EXPECT_FALSE (key (juce::KeyPress::escapeKey, shift));
    EXPECT_FALSE (typeCharacter ('q'));
}

// Hovering an element starts its tooltip exactly when the tooltip painter has a text for it.
TEST_F (ViewInput, HoverSetsTooltipAndPressClearsIt)
{
    const char* const ids[] { "guess", "play", "lock:oscA", "rel:fx", "hist:0", "tile:2", "answer:0", "answer:1", "slide",
                              "none", "knob:master_level", "rate:3", "ab", "popover" };
    std::vector<ui::HitRegion> list;
    // The regions lie side by side, 50 px wide, so the entry at index 3 covers x 150 to 200.
    for (const char* id : ids)
        list.push_back ({ { 50.0f * static_cast<float> (list.size()), 0, 50, 50 }, id });
    view->hitList = list;
    for (const auto& region : list)
    {
        // The clock moves between elements, so a start time left over from the previous one would
        // be noticed.
        now += 100.0;
        const float x = region.bounds.getCentreX();
        view->mouseMove (mouse (x, 10));
        // The expectation comes from tooltipText itself, so the list of ids needs no second list
        // saying which of them have a text.
        const bool hasText = ui::tooltipText (region.id, ui::SessionLink (processor), view->animation.relevance).isNotEmpty();
        EXPECT_EQ (view->input.hover, region.id);
        EXPECT_EQ (view->input.tooltip.id, hasText ? region.id : juce::String()) << region.id;
        EXPECT_EQ (view->input.tooltip.since, now);
        EXPECT_EQ (view->input.tooltip.anchor, juce::Point<float> (x, 10));
    }
    // Past the last region: 14 entries end at x 700, and this is x 710.
    view->mouseMove (mouse (50.0f * static_cast<float> (list.size()) + 10.0f, 10));
    EXPECT_TRUE (view->input.hover.isEmpty());
    EXPECT_TRUE (view->input.tooltip.id.isEmpty());
    view->mouseMove (mouse (10, 10));
    const double since = view->input.tooltip.since;
    now += 50.0;
    view->mouseMove (mouse (20, 20)); // same element: nothing changes
    EXPECT_EQ (view->input.tooltip.since, since);
    // A press removes the tooltip although the pointer is still over the element.
    press (20, 20);
    EXPECT_TRUE (view->input.tooltip.id.isEmpty());
    release (20, 20);
    view->mouseExit (mouse (20, 20));
    EXPECT_TRUE (view->input.hover.isEmpty());
}
} // namespace
} // namespace quillotone::test
