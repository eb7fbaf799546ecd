// The hit test, the action dispatcher (performAction), the focus order and the answers the view starts.

#include "ui/view/QuillotoneView.h"

#include "processor/QuillotoneProcessor.h"
#include "ui/geometry/AnswerAreaGeometry.h"

#include <algorithm>

namespace quillotone::ui
{
// Searches the hit regions from the last one added back to the first, so where two overlap the
// later one answers. An id goes on to performAction, which settles the popovers, runs the click of
// the id's table row and then reports a changed setting. The focus order reads the same hitList
// from the front, and guessNext and setSliderFromX pass the user's answer to the session link.
juce::String QuillotoneView::elementAt (juce::Point<float> p) const
{
    for (auto region = hitList.rbegin(); region != hitList.rend(); ++region)
    {
        const auto& b = region->bounds;
        if (p.x >= b.getX() && p.y >= b.getY() && p.x < b.getRight() && p.y < b.getBottom())
            return region->id;
    }
    return {};
}

juce::Rectangle<float> QuillotoneView::regionOf (const juce::String& id) const
{
    for (const auto& region : hitList)
        if (region.id == id)
            return region.bounds;
    return {};
}

void QuillotoneView::togglePickList (int parameter, juce::Rectangle<float> anchor)
{
    const bool sameListOpen = popovers.pickList.open && popovers.pickList.parameter == parameter;
    popovers.closeAll();
    if (sameListOpen || parameter < 0)
        return;
    popovers.pickList.parameter = parameter;
    popovers.pickList.anchor = anchor;
    // Leaves up to five rows above the current choice: choice 7 starts the list at row 2, and
    // choices 0 to 5 start it at row 0.
    popovers.pickList.firstRow = std::max (0, choiceOf (parameter) - 5);
    popovers.pickList.open = true;
}

void QuillotoneView::performAction (const juce::String& id)
{
    // The popover flags go into the click before closeAll runs, because toggleSettings and
    // togglePreviewPopover decide from the state before the click.
    ElementClick click { *this, sessionLink, processor->interfaceState, ElementId::parse (id).argument, 0, popovers.settings, popovers.preview };
    click.number = leadingInt (click.argument);
    if (! clickKeepsPopovers (id, popovers.settings, popovers.preview))
        popovers.closeAll();
    if (const auto* row = elementInfoOf (id); row != nullptr && row->click != nullptr)
        row->click (click);
    if (clickChangesSavedSetting (id))
        sessionLink.notifySettingsChanged();
    repaint();
}

juce::StringArray QuillotoneView::focusableIds() const
{
    juce::StringArray ids;
    for (const auto& region : hitList)
        if (isFocusable (region.id))
            ids.addIfNotAlreadyThere (region.id);
    return ids;
}

void QuillotoneView::guessNext()
{
    if (sessionLink.isBusy())
        return;
    // The answer is noted before proposeNext, while the session still describes the question being
    // answered.
    const bool gallery = sessionLink.galleryPending();
    answer.keptOnSlider = ! gallery && sessionLink.linePosition().has_value() && ! sessionLink.rateMode();
    answer.pickedTile = gallery ? sessionLink.auditionedTile() : -1;
    sessionLink.proposeNext (false);
    repaint();
}

void QuillotoneView::setSliderFromX (float x)
{
    const double position = sliderPositionForX (x);
    sessionLink.setLinePosition (position);
    answer.visitedMin = std::min (answer.visitedMin, position);
    answer.visitedMax = std::max (answer.visitedMax, position);
}
} // namespace quillotone::ui
