// Pointer and keyboard input: presses, drags, clicks, the wheel, keys, and the user's holds on parameters.

#include "ui/view/QuillotoneView.h"

#include "params/ParamRegistry.h"
#include "processor/QuillotoneProcessor.h"

#include <cmath>

namespace quillotone::ui
{
namespace
{
// Turns pointer and key events into parameter changes, notes, scrolling and session operations. A
// pointer event is hit-tested to an element id, and pressOf decides what a press on it starts;
// mouseDown records that in the input state, mouseDrag follows it and mouseUp finishes it. Plain
// clicks act only on release. Drags, keys and the wheel each record a hold on a parameter, and
// overlapping holds share one change gesture, which opens with the first and closes with the last.
// That works only if takeHold runs before a hold is recorded and letGoOf after it is cleared.
constexpr float knobPixelsPerRange = 170.0f;
constexpr float sliderPixelsPerRange = 160.0f;
// Applied to knob drags while Shift is down: 170 px then covers 0.15 of the range instead of all
// of it.
constexpr float fineDragFactor = 0.15f;
// Stands for a history scroll that was never set. It is larger than any real scroll limit, so the
// std::min in dragHistoryBar turns it into the right-hand end.
constexpr float noScrollYet = 1e9f;

juce::String afterFirstColon (const juce::String& id)
{
    return ElementId::parse (id).argument;
}

float sign (float v)
{
    return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
}

// Knobs and amount sliders show the way they drag; every other element the pointing hand, but a
// popover's background and the ground show the normal cursor.
juce::MouseCursor::StandardCursorType cursorFor (const juce::String& id)
{
    if (id.isEmpty())
        return juce::MouseCursor::NormalCursor;
    switch (pressOf (id))
    {
        case Press::dragUpDown: return juce::MouseCursor::UpDownResizeCursor;
        case Press::dragAcross: return juce::MouseCursor::LeftRightResizeCursor;
        case Press::passive: return juce::MouseCursor::NormalCursor;
        case Press::click:
        case Press::historyBar:
        case Press::answerSlider:
        case Press::pickList:
        case Press::pianoKey: break;
    }
    return juce::MouseCursor::PointingHandCursor;
}
} // namespace

void QuillotoneView::setCursorFor (const juce::String& id)
{
    setMouseCursor (cursorFor (id));
}

void QuillotoneView::mouseMove (const juce::MouseEvent& e)
{
    const auto id = elementAt (e.position);
    // Moving within one element changes nothing, so the tooltip keeps the time and anchor of the
    // moment the pointer entered, and the view isn't repainted for each move.
    if (id == input.hover)
        return;
    input.hover = id;
    input.tooltip.since = nowMs();
    input.tooltip.id = hasTooltip (id) ? id : juce::String();
    input.tooltip.anchor = e.position;
    setCursorFor (id);
    repaint();
}

void QuillotoneView::mouseExit (const juce::MouseEvent&)
{
    input.hover.clear();
    input.tooltip.id.clear();
    repaint();
}

void QuillotoneView::pressParameter (const juce::String& id, const juce::MouseEvent& e)
{
    const int i = paramIndex (afterFirstColon (id));
    if (i < 0)
        return;
    // A second pointer ends the first one's drag.
    endParameterDrag();
    // Must come before the drag is recorded. Otherwise userHolds would already find the drag and
    // the gesture would never begin.
    takeHold (i);
    // Keeps the starting point and value, from which mouseDrag computes every later value, and the
    // pointer's type and index, so that another pointer's events don't move this drag.
    input.drag = DragRecord { id, i, e.position, normalisedValue (i), false, e.source.getType(), e.source.getIndex() };
    sessionLink.forgetChange (i);
}

void QuillotoneView::mouseDown (const juce::MouseEvent& e)
{
    grabKeyboardFocus();
    const auto id = elementAt (e.position);
    input.tooltip.id.clear();

    // While a popover is open, a press outside it only closes it.
    if (popovers.anyOpen() && ! passesOpenPopovers (id, popovers.settings, popovers.preview))
    {
        popovers.closeAll();
        repaint();
        return;
    }

    const auto press = pressOf (id);
    if (press == Press::pianoKey)
    {
        // heldNote remembers a single note, so an earlier one is released first; overwriting its
        // number would leave it sounding.
        releaseHeldNote();
        input.heldNote = leadingInt (afterFirstColon (id));
        processor->keyboardState.noteOn (1, input.heldNote, 0.8f);
    }
    else if (press == Press::dragUpDown || press == Press::dragAcross)
        pressParameter (id, e);
    else if (press == Press::historyBar)
    {
        endParameterDrag();
        // A history bar drag uses the same record with parameter -1, which userHolds and letGoOf
        // ignore, so it opens and closes no gesture. Its start value is a scroll offset, not a
        // normalised value.
        input.drag = DragRecord { id, -1, e.position, navigation.historyScroll.value_or (noScrollYet), false, e.source.getType(), e.source.getIndex() };
    }
    else if (press == Press::answerSlider && ! answer.keptOnSlider)
    {
        // The slider has its own flag instead of a drag record. The preview starts here only if
        // none is playing, and mouseUp starts one again for the final position.
        input.sliderDragging = true;
        setSliderFromX (e.position.x);
        if (! sessionLink.previewPlaying())
            sessionLink.preview();
    }
    else if (press == Press::pickList)
    {
        const int i = paramIndex (afterFirstColon (id));
        // Iterates over a copy, so a change to hitList during togglePickList can't invalidate the
        // loop.
        for (const auto& region : std::vector<HitRegion> (hitList))
            if (region.id == id)
                togglePickList (i, region.bounds);
    }
    else // a click, or a kept slider answer: acts on release
        input.pressed = id;
    repaint();
}

HistoryStripLayout QuillotoneView::historyStrip() const
{
    return historyStripLayout (sessionLink.shownHistoryEntries(), sessionLink.offerPending(), navigation.historyScroll);
}

// Needs an active drag. Pointer travel is scaled by the content width over 840: with content 1680
// wide, 42 px to the right scrolls by 84. The layout is computed anew on each move, so the limit
// follows a history that grows during the drag.
void QuillotoneView::dragHistoryBar (float x)
{
    const auto strip = historyStrip();
    const float s = (x - input.drag->press.x) * strip.contentWidth / 840.0f + std::min (strip.maxScroll, input.drag->startValue);
    navigation.historyScroll = juce::jlimit (0.0f, strip.maxScroll, s);
}

void QuillotoneView::mouseDrag (const juce::MouseEvent& e)
{
    if (input.sliderDragging)
        setSliderFromX (e.position.x);
    else if (input.drag && input.drag->isFrom (e))
    {
        // Stays true once the pointer has been more than 2 px from the press point, even if it
        // comes back.
        input.drag->moved = input.drag->moved || input.drag->press.getDistanceFrom (e.position) > 2.0f;
        const auto press = pressOf (input.drag->id);
        if (press == Press::historyBar)
            dragHistoryBar (e.position.x);
        else
        {
            // The value is worked out from the start value and the whole distance, not added up
            // move by move, so returning to the press point restores the start value even after
            // reaching a limit. Screen y grows downwards, hence the swapped subtraction for knobs:
            // 85 px up adds 0.5, or 0.075 with Shift.
            float v = input.drag->startValue;
            if (press == Press::dragAcross)
                v += (e.position.x - input.drag->press.x) / sliderPixelsPerRange;
            else
                v += (input.drag->press.y - e.position.y) / knobPixelsPerRange * (e.mods.isShiftDown() ? fineDragFactor : 1.0f);
            parameters[static_cast<std::size_t> (input.drag->parameter)]->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, v));
        }
    }
    repaint();
}

// The index is saved and the record cleared before letGoOf, which would otherwise still see the
// drag as a hold and leave the gesture open.
void QuillotoneView::endParameterDrag()
{
    if (! input.drag)
        return;
    const int parameter = input.drag->parameter;
    input.drag.reset();
    letGoOf (parameter);
}

// A negative index never counts as held, so -1 can't match a record that has no parameter.
bool QuillotoneView::userHolds (int index) const
{
    return index >= 0 && ((input.drag && input.drag->parameter == index) || input.keyHold.parameter == index || input.wheelHold.parameter == index);
}

// Called before a hold is recorded: the first hold on a parameter takes its gesture.
void QuillotoneView::takeHold (int index)
{
    if (! userHolds (index))
        sessionLink.beginUserGesture (index);
}

// Called after a hold is dropped: the last hold on a parameter lets its gesture go.
void QuillotoneView::letGoOf (int index)
{
    // If the wheel turns a knob during a drag, releasing the mouse leaves the gesture open until
    // the wheel's hold ends too.
    if (index >= 0 && ! userHolds (index))
        sessionLink.endUserGesture (index);
}

// Repeats of a key on the same parameter skip the block and stay in one gesture. A different
// parameter first closes the old key hold. The latest key code is kept, so that key's release ends
// the hold.
void QuillotoneView::holdForKey (int index, int keyCode)
{
    if (input.keyHold.parameter != index)
    {
        endKeyHold();
        takeHold (index);
        input.keyHold.parameter = index;
    }
    input.keyHold.keyCode = keyCode;
}

void QuillotoneView::endKeyHold()
{
    const int parameter = input.keyHold.parameter;
    input.keyHold = {};
    letGoOf (parameter);
}

void QuillotoneView::holdForWheel (int index)
{
    if (input.wheelHold.parameter != index)
    {
        endWheelHold();
        takeHold (index);
        input.wheelHold.parameter = index;
    }
    // Each notch restarts the rest period: with notches at 0 and 200 ms, the hold can end from 500
    // ms on.
    input.wheelHold.lastNotchMs = nowMs();
}

void QuillotoneView::endWheelHold()
{
    const int parameter = input.wheelHold.parameter;
    input.wheelHold = {};
    letGoOf (parameter);
}

// Has to be called repeatedly, because no event reports that a wheel has come to rest.
void QuillotoneView::letGoOfIdleHolds()
{
    if (input.keyHold.parameter >= 0 && ! keyStillDown (input.keyHold.keyCode))
        endKeyHold();
    if (input.wheelHold.parameter >= 0 && nowMs() - input.wheelHold.lastNotchMs >= wheelRestMs)
        endWheelHold();
}

// Only a view on the screen has a keyboard whose keys can be down.
bool QuillotoneView::keyStillDown (int keyCode) const
{
    return isShowing() && juce::KeyPress::isKeyCurrentlyDown (keyCode);
}

// The event doesn't say which key changed, so the held key is checked itself; releasing another
// key leaves the hold alone. False lets the event travel on to other components.
bool QuillotoneView::keyStateChanged (bool isKeyDown)
{
    if (! isKeyDown && input.keyHold.parameter >= 0 && ! keyStillDown (input.keyHold.keyCode))
        endKeyHold();
    return false;
}

// Without the focus the view may not hear of the key's release, so the hold ends at once.
void QuillotoneView::focusLost (FocusChangeType)
{
    endKeyHold();
}

// May be called with no note held: the note-off is skipped and heldNote stays -1.
void QuillotoneView::releaseHeldNote()
{
    if (input.heldNote >= 0)
        processor->keyboardState.noteOff (1, input.heldNote, 0.0f);
    input.heldNote = -1;
}

void QuillotoneView::releaseKeyWithoutPress()
{
    if (input.heldNote >= 0 && ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
    {
        releaseHeldNote();
        repaint();
    }
}
// The branches are tried in order and only one runs, so a release that ends a slider drag, a note
// or a parameter drag never also counts as a click.
void QuillotoneView::mouseUp (const juce::MouseEvent& e)
{
    if (input.sliderDragging)
    {
        input.sliderDragging = false;
        sessionLink.preview();
    }
    else if (input.heldNote >= 0)
        releaseHeldNote();
    else if (input.drag && input.drag->isFrom (e))
        endParameterDrag();
    else
    {
        const auto id = elementAt (e.position);
        const auto previous = input.pressed;
        input.pressed.clear();
        // The release must be over the element that was pressed, so sliding off before letting go
        // cancels the click.
        if (id.isNotEmpty() && id == previous)
            performAction (id);
    }
    repaint();
}

void QuillotoneView::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto id = elementAt (e.position);
    if (! isParameterControl (id))
        return;
    const int i = paramIndex (afterFirstColon (id));
    if (i < 0)
        return;
    const float defaultValue = parameters[static_cast<std::size_t> (i)]->getDefaultValue();
    setParameter (i, defaultValue);
    // Inside a drag of the same parameter the rest of the drag starts from the default.
    if (input.drag && input.drag->parameter == i)
    {
        // Without this, the next mouseDrag would compute from the value and point of the press and
        // undo the reset.
        input.drag->startValue = defaultValue;
        input.drag->press = e.position;
    }
}

// A scroll that was never set counts as the right-hand end, and a positive delta moves left. With
// a limit of 500 and no scroll set, a delta of 0.5 gives 500 - 60 = 440. When everything fits, the
// scroll stays unset.
void QuillotoneView::scrollHistory (float delta)
{
    const auto strip = historyStrip();
    if (strip.maxScroll <= 0.0f)
        return;
    const float s = navigation.historyScroll.value_or (strip.maxScroll) - delta * 120.0f;
    navigation.historyScroll = juce::jlimit (0.0f, strip.maxScroll, s);
    repaint();
}

void QuillotoneView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto id = elementAt (e.position);
    if (isParameterControl (id))
    {
        const int i = paramIndex (afterFirstColon (id));
        if (i >= 0)
        {
            // Only the direction counts, not the size of the notch. A purely horizontal notch
            // gives 0, which leaves a continuous parameter's target equal to its value, so no hold
            // is taken.
            const float direction = sign (wheel.deltaY);
            // An integer parameter moves one whole value a notch, however small that is normalised.
            const float target = params::registry()[i].integer
                                   ? steppedValue (i, static_cast<int> (direction))
                                   : juce::jlimit (0.0f, 1.0f, normalisedValue (i) + direction * (e.mods.isShiftDown() ? 0.002f : 0.01f));
            // A notch that would change nothing sends the host nothing.
            if (target != normalisedValue (i))
            {
                // The hold comes first so that the change falls inside an open gesture.
                holdForWheel (i);
                setParameter (i, target);
            }
            repaint();
        }
    }
    else if (isElement (id, ElementKind::historyEntry) || isElement (id, ElementKind::historyBar)
             || (e.position.y > 52.0f && e.position.y < 152.0f && e.position.x < 872.0f))
        scrollHistory (wheel.deltaY + wheel.deltaX);
    else if (popovers.pickList.open)
    {
        // The row isn't bounded here; clampPickListRows keeps it within the choices.
        popovers.pickList.firstRow += wheel.deltaY > 0.0f ? -1 : 1;
        repaint();
    }
}

bool QuillotoneView::handleFocusedParameterKey (const juce::KeyPress& key)
{
    if (! isParameterControl (input.focus))
        return false;
    const int i = paramIndex (afterFirstColon (input.focus));
    const auto mods = key.getModifiers();
    // With a modifier the key is left to the later handlers in keyPressed.
    if (i < 0 || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    const int code = key.getKeyCode();
    const bool up = code == juce::KeyPress::upKey, down = code == juce::KeyPress::downKey;
    const float v = normalisedValue (i);
    float target;
    // Tested before the general Up and Down branches, which would move an integer parameter by
    // 0.01 instead of one whole value.
    if ((up || down) && params::registry()[i].integer)
        target = steppedValue (i, up ? 1 : -1);
    else if (code == juce::KeyPress::pageUpKey)
        target = v + 0.1f;
    else if (code == juce::KeyPress::pageDownKey)
        target = v - 0.1f;
    else if (up || code == juce::KeyPress::rightKey)
        target = v + 0.01f;
    else if (down || code == juce::KeyPress::leftKey)
        target = v - 0.01f;
    else if (code == juce::KeyPress::homeKey)
        target = 0.0f;
    else if (code == juce::KeyPress::endKey)
        target = 1.0f;
    else if (code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey)
        target = parameters[static_cast<std::size_t> (i)]->getDefaultValue();
    else
        return false;
    // The parameter stays held while the key is down (its repeats step it inside one gesture).
    holdForKey (i, code);
    // The targets above may leave the range and are clamped only here: Page Up at 0.95 asks for
    // 1.05 and gets 1.0.
    setParameter (i, juce::jlimit (0.0f, 1.0f, target));
    // The key may already be up, or the view not showing. No later release would then end the
    // hold, so it ends here.
    if (! keyStillDown (code))
        endKeyHold();
    repaint();
    return true;
}

bool QuillotoneView::handleSliderKey (const juce::KeyPress& key)
{
    const auto position = sessionLink.linePosition();
    // Applies only to the slide answer with a line pending. A focused parameter control keeps the
    // arrow keys for itself.
    if (sessionLink.answerKind() != 1 || ! position || isParameterControl (input.focus))
        return false;
    const auto mods = key.getModifiers();
    if (mods.isCtrlDown() || mods.isAltDown())
        return false;
    const int code = key.getKeyCode();
    const double step = mods.isShiftDown() ? 0.01 : 0.05;
    double target;
    if (code == juce::KeyPress::leftKey)
        target = *position - step;
    else if (code == juce::KeyPress::rightKey)
        target = *position + step;
    else if (code == juce::KeyPress::homeKey && ! mods.isShiftDown())
        target = 0.0;
    else if (code == juce::KeyPress::endKey && ! mods.isShiftDown())
        target = 1.0;
    else
        return false;
    target = juce::jlimit (0.0, 1.0, target);
    sessionLink.setLinePosition (target);
    // Widens the visited range to take in the new position: a range of 0.4 to 0.6 becomes 0.4 to
    // 0.65 after a step to 0.65.
    answer.visitedMin = std::min (answer.visitedMin, target);
    answer.visitedMax = std::max (answer.visitedMax, target);
    repaint();
    return true;
}

bool QuillotoneView::keyPressed (const juce::KeyPress& key)
{
    // While a name is being edited, no key acts as a shortcut.
    if (rename.field != nullptr)
        return false;

    const int code = key.getKeyCode();
    const auto mods = key.getModifiers();
    const bool plain = ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown();

    if (code == juce::KeyPress::tabKey)
    {
        const auto ids = focusableIds();
        if (! ids.isEmpty())
        {
            const int n = ids.size(), pos = ids.indexOf (input.focus);
            // Wraps at both ends: of 5 ids, Tab goes from 4 to 0 and Shift+Tab from 0 to 4. A
            // focus that isn't in the list gives -1 and starts at the first id, or at the last
            // with Shift.
            const int next = mods.isShiftDown() ? (pos < 0 ? n - 1 : (pos - 1 + n) % n) : (pos < 0 ? 0 : (pos + 1) % n);
            input.focus = ids[next];
            repaint();
        }
        return true;
    }
    if (handleFocusedParameterKey (key) || handleSliderKey (key))
        return true;

    const bool isReturn = code == juce::KeyPress::returnKey;
    const auto returnKey = returnKeyOf (input.focus);
    if (isReturn && plain && (input.focus.isEmpty() || returnKey == ReturnKey::guessNext))
    {
        guessNext();
        return true;
    }

    const auto character = key.getTextCharacter();
    if (sessionLink.answerKind() == 0)
    {
        if (character == '0')
        {
            sessionLink.proposeNext (true);
            return true;
        }
        if (character >= '1' && character <= '4')
        {
            // Tiles count from 0, so the key 1 auditions tile 0. Ratings below use the digit
            // itself.
            sessionLink.auditionTile (static_cast<int> (character - '1'));
            return true;
        }
    }

    // Everything except a plain Return on a focused element is settled in this block, which
    // returns on every path.
    if (! (isReturn && plain && input.focus.isNotEmpty()))
    {
        if (character >= '1' && character <= '5' && sessionLink.answerKind() == 2)
        {
            sessionLink.rate (static_cast<int> (character - '0'));
            repaint();
            return true;
        }
        if (code == juce::KeyPress::spaceKey)
        {
            // Space with a modifier is reported as unhandled, so it can pass on to the parent.
            if (! plain)
                return false;
            sessionLink.togglePreview();
            repaint();
            return true;
        }
        if (code == juce::KeyPress::escapeKey && plain)
        {
            // One Escape undoes one thing: with a popover open during a comparison, the first
            // press closes the popover and the second cancels the comparison.
            if (popovers.anyOpen())
                popovers.closeAll();
            else if (sessionLink.comparing())
                sessionLink.cancelCompare();
            repaint();
            return true;
        }
        return false;
    }

    // Reached only by a plain Return on a focused element that doesn't guess. The list is anchored
    // to the region registered in the last paint.
    if (returnKey == ReturnKey::pickList)
        togglePickList (paramIndex (afterFirstColon (input.focus)), regionOf (input.focus));
    else if (returnKey == ReturnKey::click)
        performAction (input.focus);
    repaint();
    return true;
}
} // namespace quillotone::ui
