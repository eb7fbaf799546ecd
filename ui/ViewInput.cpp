/*
 * Turns pointer, wheel and key events into parameter changes, session commands and piano notes. A
 * press is resolved to an element id, whose press kind decides which state begins: a drag record,
 * the answer slider, a held note or a pending click; mouseDrag and mouseUp then carry on from that
 * state. Drags, keys and the wheel each keep their own hold on a parameter, and takeHold and
 * letGoOf merge overlapping holds into one gesture. That works only if takeHold runs before a hold
 * is stored and letGoOf after it is cleared. Keys are offered to tabbing first, then to the
 * focused parameter, the answer slider and the general shortcuts.
 */
#include "ui/QuillotoneView.h"

#include "params/ParamRegistry.h"
#include "processor/QuillotoneProcessor.h"

#include <cmath>

namespace quillotone::ui
{
namespace
{
// Pixels of travel for the whole 0 to 1 range: 85 pixels up from 0.2 gives 0.7, or 0.275 with the
// fine factor.
constexpr float knobPixelsPerRange = 170.0f;
constexpr float sliderPixelsPerRange = 160.0f;
constexpr float fineDragFactor = 0.15f;
// Larger than any real offset, so that dragHistoryBar's std::min turns it into maxScroll: a strip
// not scrolled yet is dragged from its right end.
constexpr float noScrollYet = 1e9f;

juce::String afterFirstColon (const juce::String& id)
{
    return ElementId::parse (id).argument;
}

// Zero stays zero, so a purely sideways wheel move gives a continuous parameter no step.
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
        // The remaining kinds are listed without a default, so a compiler that warns about
        // unhandled enum values will point out a new one.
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
    // Moves within one element stop here. Otherwise each would reset tooltipSince and the
    // tooltip's delay would start over.
    if (id == hoverId)
        return;
    hoverId = id;
    tooltipSince = nowMs();
    tooltipId = hasTooltip (id) ? id : juce::String();
    tooltipAnchor = e.position;
    setCursorFor (id);
    repaint();
}

void QuillotoneView::mouseExit (const juce::MouseEvent&)
{
    // With hoverId cleared, coming back to the same element counts as a new hover and restarts the
    // tooltip's timing.
    hoverId.clear();
    tooltipId.clear();
    repaint();
}

void QuillotoneView::pressParameter (const juce::String& id, const juce::MouseEvent& e)
{
    const int i = paramIndex (afterFirstColon (id));
    if (i < 0)
        return;
    // A second pointer ends the first one's drag.
    endParameterDrag();
    // Has to come before the drag record is filled: userHolds looks at that record, would take the
    // parameter as held already, and no gesture would begin.
    takeHold (i);
    // Keeps the press point and the value at that moment, since mouseDrag works out each value
    // from them instead of adding up small moves.
    drag = DragRecord { id, i, e.position, normalisedValue (i), false, e.source.getType(), e.source.getIndex() };
    session.forgetChange (i);
}

void QuillotoneView::mouseDown (const juce::MouseEvent& e)
{
    grabKeyboardFocus();
    const auto id = elementAt (e.position);
    tooltipId.clear();

    // While a popover is open, a press outside it only closes it.
    if (anyPopoverOpen() && ! passesOpenPopovers (id, settingsOpen, previewOpen))
    {
        // Returns before a drag, note or click is recorded, so the press has no effect on what
        // lies under it.
        closePopovers();
        repaint();
        return;
    }

    const auto press = pressOf (id);
    if (press == Press::pianoKey)
    {
        // The old note goes off first, because the next line overwrites the only record of which
        // note is sounding.
        releaseHeldNote();
        heldNote = leadingInt (afterFirstColon (id));
        processor->keyboardState.noteOn (1, heldNote, 0.8f);
    }
    else if (press == Press::dragUpDown || press == Press::dragAcross)
        pressParameter (id, e);
    else if (press == Press::historyBar)
    {
        endParameterDrag();
        // Shares the drag record with parameters. The index -1 keeps it out of the gesture calls,
        // and startValue holds a scroll offset here, not a normalised value.
        drag = DragRecord { id, -1, e.position, historyScroll.value_or (noScrollYet), false, e.source.getType(), e.source.getIndex() };
    }
    else if (press == Press::answerSlider && ! keptOnSlider)
    {
        sliderDragging = true;
        setSliderFromX (e.position.x);
        if (! session.previewPlaying())
            session.preview();
    }
    else if (press == Press::pickList)
    {
        const int i = paramIndex (afterFirstColon (id));
        // Loops over a copy, so the loop stays valid even if togglePickList changes hitList.
        for (const auto& region : std::vector<HitRegion> (hitList))
            if (region.id == id)
                togglePickList (i, region.bounds);
    }
    else // a click, or a kept slider answer: acts on release
        pressedId = id;
    repaint();
}

HistoryStripLayout QuillotoneView::historyStrip() const
{
    return historyStripLayout (session.shownHistoryEntries(), session.offerPending(), historyScroll);
}

void QuillotoneView::dragHistoryBar (float x)
{
    const auto strip = historyStrip();
    // Pointer travel is scaled by the content's width. With contentWidth 1680, maxScroll 500 and
    // no earlier scroll, dragging 10 pixels left gives 500 - 20 = 480.
    const float s = (x - drag->press.x) * strip.contentWidth / 840.0f + std::min (strip.maxScroll, drag->startValue);
    historyScroll = juce::jlimit (0.0f, strip.maxScroll, s);
}

void QuillotoneView::mouseDrag (const juce::MouseEvent& e)
{
    if (sliderDragging)
        setSliderFromX (e.position.x);
    else if (drag && drag->isFrom (e))
    {
        // Once the pointer has been more than 2 pixels away, moved stays true even if it comes
        // back.
        drag->moved = drag->moved || drag->press.getDistanceFrom (e.position) > 2.0f;
        const auto press = pressOf (drag->id);
        if (press == Press::historyBar)
            dragHistoryBar (e.position.x);
        else
        {
            // Worked out from the start of the drag and limited only when sent, so overshoot has
            // to be retraced: from 0.9, 34 pixels up makes 1.1, sent as 1.0, and the value falls
            // again only once the pointer is less than 17 pixels above the press. Screen y grows
            // downwards, hence the swapped subtraction.
            float v = drag->startValue;
            if (press == Press::dragAcross)
                v += (e.position.x - drag->press.x) / sliderPixelsPerRange;
            else
                v += (drag->press.y - e.position.y) / knobPixelsPerRange * (e.mods.isShiftDown() ? fineDragFactor : 1.0f);
            parameters[static_cast<std::size_t> (drag->parameter)]->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, v));
        }
    }
    repaint();
}

void QuillotoneView::endParameterDrag()
{
    if (! drag)
        return;
    // The index is copied out because the record must be gone before letGoOf runs; otherwise
    // userHolds would still find the drag and the gesture would stay open.
    const int parameter = drag->parameter;
    drag.reset();
    letGoOf (parameter);
}

bool QuillotoneView::userHolds (int index) const
{
    // The first test keeps a history bar drag, stored with -1, from counting as a hold on a
    // parameter.
    return index >= 0 && ((drag && drag->parameter == index) || keyHold.parameter == index || wheelHold.parameter == index);
}

// Called before a hold is recorded: the first hold on a parameter takes its gesture.
void QuillotoneView::takeHold (int index)
{
    // If the wheel turns on a parameter being dragged, the gesture begun by the drag goes on, and
    // it ends only when both holds are gone.
    if (! userHolds (index))
        session.beginUserGesture (index);
}

// Called after a hold is dropped: the last hold on a parameter lets its gesture go.
void QuillotoneView::letGoOf (int index)
{
    if (index >= 0 && ! userHolds (index))
        session.endUserGesture (index);
}

void QuillotoneView::holdForKey (int index, int keyCode)
{
    // Repeats on the same parameter skip this and stay in one gesture; moving to another parameter
    // closes the old gesture first.
    if (keyHold.parameter != index)
    {
        endKeyHold();
        takeHold (index);
        keyHold.parameter = index;
    }
    // Updated even on the same parameter, so the hold follows the key pressed last.
    keyHold.keyCode = keyCode;
}

void QuillotoneView::endKeyHold()
{
    const int parameter = keyHold.parameter;
    keyHold = {};
    letGoOf (parameter);
}

void QuillotoneView::holdForWheel (int index)
{
    if (wheelHold.parameter != index)
    {
        endWheelHold();
        takeHold (index);
        wheelHold.parameter = index;
    }
    // Every notch restarts the wait, so notches closer together than wheelRestMs share one
    // gesture.
    wheelHold.lastNotchMs = nowMs();
}

void QuillotoneView::endWheelHold()
{
    const int parameter = wheelHold.parameter;
    wheelHold = {};
    letGoOf (parameter);
}

void QuillotoneView::letGoOfIdleHolds()
{
    // Has to be called repeatedly, since it acts only on what is true at that moment. A wheel
    // sends no release event, so its hold can end only by time; a key whose release never reached
    // keyStateChanged is caught here too.
    if (keyHold.parameter >= 0 && ! keyStillDown (keyHold.keyCode))
        endKeyHold();
    if (wheelHold.parameter >= 0 && nowMs() - wheelHold.lastNotchMs >= wheelRestMs)
        endWheelHold();
}

// Only a view on the screen has a keyboard whose keys can be down.
bool QuillotoneView::keyStillDown (int keyCode) const
{
    return isShowing() && juce::KeyPress::isKeyCurrentlyDown (keyCode);
}

bool QuillotoneView::keyStateChanged (bool isKeyDown)
{
    if (! isKeyDown && keyHold.parameter >= 0 && ! keyStillDown (keyHold.keyCode))
        endKeyHold();
    // False even after ending a hold, so the key change isn't consumed and others can still see
    // it.
    return false;
}

void QuillotoneView::focusLost (FocusChangeType)
{
    // After losing focus the view can't count on hearing the key's release, so the hold ends now.
    endKeyHold();
}

void QuillotoneView::releaseHeldNote()
{
    if (heldNote >= 0)
        processor->keyboardState.noteOff (1, heldNote, 0.0f);
    // -1 means no note is held, so a second call sends no further note-off.
    heldNote = -1;
}

void QuillotoneView::mouseUp (const juce::MouseEvent& e)
{
    if (sliderDragging)
    {
        sliderDragging = false;
        // Plays the position the slider was left at; mouseDown starts a preview only when none is
        // playing.
        session.preview();
    }
    else if (heldNote >= 0)
        releaseHeldNote();
    else if (drag && drag->isFrom (e))
        endParameterDrag();
    else
    {
        const auto id = elementAt (e.position);
        const auto previous = pressedId;
        pressedId.clear();
        // A click counts only when press and release hit the same element; sliding off before
        // letting go cancels it.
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
    if (drag && drag->parameter == i)
    {
        // Without these two lines the next mouseDrag would compute from the old start value and
        // undo the reset.
        drag->startValue = defaultValue;
        drag->press = e.position;
    }
}

void QuillotoneView::scrollHistory (float delta)
{
    const auto strip = historyStrip();
    if (strip.maxScroll <= 0.0f)
        return;
    // An unset scroll counts as the right end, and a positive delta moves towards the left: with
    // maxScroll 300 and nothing set, delta 0.5 gives 300 - 60 = 240.
    const float s = historyScroll.value_or (strip.maxScroll) - delta * 120.0f;
    historyScroll = juce::jlimit (0.0f, strip.maxScroll, s);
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
            // Only the wheel's direction counts, not its size: a continuous parameter at 0.5 goes
            // to 0.51 on a notch up, or to 0.502 with Shift.
            const float direction = sign (wheel.deltaY);
            // An integer parameter moves one whole value a notch, however small that is normalised.
            const float target = params::registry()[i].integer
                                   ? steppedValue (i, static_cast<int> (direction))
                                   : juce::jlimit (0.0f, 1.0f, normalisedValue (i) + direction * (e.mods.isShiftDown() ? 0.002f : 0.01f));
            // A notch that would change nothing sends the host nothing.
            if (target != normalisedValue (i))
            {
                // Held before the value is set, so the change falls inside the gesture.
                holdForWheel (i);
                setParameter (i, target);
            }
            repaint();
        }
    }
    else if (isElement (id, ElementKind::historyEntry) || isElement (id, ElementKind::historyBar)
             || (e.position.y > 52.0f && e.position.y < 152.0f && e.position.x < 872.0f))
        scrollHistory (wheel.deltaY + wheel.deltaX);
    else if (pickList.open)
    {
        pickList.firstRow += wheel.deltaY > 0.0f ? -1 : 1;
        repaint();
    }
}

bool QuillotoneView::handleFocusedParameterKey (const juce::KeyPress& key)
{
    if (! isParameterControl (focusedId))
        return false;
    const int i = paramIndex (afterFirstColon (focusedId));
    const auto mods = key.getModifiers();
    // False hands the key back to keyPressed, which goes on to its other handlers.
    if (i < 0 || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    const int code = key.getKeyCode();
    const bool up = code == juce::KeyPress::upKey, down = code == juce::KeyPress::downKey;
    const float v = normalisedValue (i);
    float target;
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
    // One limit serves all the branches above: page up from 0.95 aims at 1.05 and sets 1.0.
    setParameter (i, juce::jlimit (0.0f, 1.0f, target));
    // If the key already reads as up, as it does when the view isn't showing, no release is left
    // to wait for, so the hold ends at once.
    if (! keyStillDown (code))
        endKeyHold();
    repaint();
    return true;
}

bool QuillotoneView::handleSliderKey (const juce::KeyPress& key)
{
    const auto position = session.linePosition();
    // Arrow keys belong to a focused parameter first; the slider gets them only when kind 1 is
    // being answered and a line is pending.
    if (session.answerKind() != 1 || ! position || isParameterControl (focusedId))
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
    session.setLinePosition (target);
    // The visited range only widens here. If both ends start at 0.5, two steps right and three
    // left leave it at 0.45 to 0.6.
    sliderVisitedMin = std::min (sliderVisitedMin, target);
    sliderVisitedMax = std::max (sliderVisitedMax, target);
    repaint();
    return true;
}

bool QuillotoneView::keyPressed (const juce::KeyPress& key)
{
    // While a name is being edited, no key is handled here, so typed digits and spaces can't set
    // off shortcuts.
    if (renameEditor != nullptr)
        return false;

    const int code = key.getKeyCode();
    const auto mods = key.getModifiers();
    const bool plain = ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown();

    if (code == juce::KeyPress::tabKey)
    {
        const auto ids = focusableIds();
        if (! ids.isEmpty())
        {
            const int n = ids.size(), pos = ids.indexOf (focusedId);
            // A pos of -1 means the focused element isn't in the list: Tab then takes the first,
            // Shift+Tab the last. Adding n keeps the remainder from going negative: with n = 4,
            // going back from 0 gives (0 - 1 + 4) % 4 = 3.
            const int next = mods.isShiftDown() ? (pos < 0 ? n - 1 : (pos - 1 + n) % n) : (pos < 0 ? 0 : (pos + 1) % n);
            focusedId = ids[next];
            repaint();
        }
        // Consumed even when there is nothing to focus.
        return true;
    }
    if (handleFocusedParameterKey (key) || handleSliderKey (key))
        return true;

    const bool isReturn = code == juce::KeyPress::returnKey;
    const auto returnKey = returnKeyOf (focusedId);
    if (isReturn && plain && (focusedId.isEmpty() || returnKey == ReturnKey::guessNext))
    {
        guessNext();
        return true;
    }

    const auto character = key.getTextCharacter();
    if (session.answerKind() == 0)
    {
        if (character == '0')
        {
            session.proposeNext (true);
            return true;
        }
        if (character >= '1' && character <= '4')
        {
            // Tiles count from 0, so key 3 auditions tile 2; ratings further down use the digit as
            // it is.
            session.auditionTile (static_cast<int> (character - '1'));
            return true;
        }
    }

    // Everything but a plain Return on a focused element is settled inside this block, which
    // returns on every path. The code after it can rely on focusedId not being empty.
    if (! (isReturn && plain && focusedId.isNotEmpty()))
    {
        if (character >= '1' && character <= '5' && session.answerKind() == 2)
        {
            session.rate (static_cast<int> (character - '0'));
            repaint();
            return true;
        }
        if (code == juce::KeyPress::spaceKey)
        {
            // Space with a modifier is left unconsumed.
            if (! plain)
                return false;
            session.togglePreview();
            repaint();
            return true;
        }
        if (code == juce::KeyPress::escapeKey && plain)
        {
            // One Escape undoes one thing: with a popover open during a comparison, the first
            // closes the popover and the second cancels the comparison.
            if (anyPopoverOpen())
                closePopovers();
            else if (session.comparing())
                session.cancelCompare();
            repaint();
            return true;
        }
        return false;
    }

    // Opens the list at the focused element's region, as a mouse press does with the region it
    // hit.
    if (returnKey == ReturnKey::pickList)
        togglePickList (paramIndex (afterFirstColon (focusedId)), regionOf (focusedId));
    else if (returnKey == ReturnKey::click)
        performAction (focusedId);
    repaint();
    return true;
}
} // namespace quillotone::ui
