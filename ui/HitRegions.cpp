/*
 * Hit-tests the ids the painters registered and turns a click on one into an action. Regions stay
 * in the order they were added; elementAt searches them from the last backwards, while regionOf
 * and focusableIds go forwards. performAction looks the id up in the element table and runs its
 * handler. The pick list, the guess step and the slider instead change view state that the
 * painters and pollForChanges read later.
 */
#include "ui/QuillotoneView.h"

#include "processor/QuillotoneProcessor.h"

#include <algorithm>

namespace quillotone::ui
{
void QuillotoneView::addHitRegion (juce::Rectangle<float> bounds, const juce::String& id)
{
    hitList.push_back ({ bounds, id });
}

juce::String QuillotoneView::elementAt (juce::Point<float> p) const
{
    // Where regions overlap, the last one added wins. Right and bottom edges are exclusive, so
    // neighbours never both claim a point: a region from x 10 to 20 holds 10 but not 20.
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

void QuillotoneView::closePopovers()
{
    pickList.open = false;
    settingsOpen = false;
    previewOpen = false;
}

void QuillotoneView::togglePickList (int parameter, juce::Rectangle<float> anchor)
{
    // Must be read before closePopovers clears the open flag, or a second click on the same field
    // would reopen its list.
    const bool sameListOpen = pickList.open && pickList.parameter == parameter;
    closePopovers();
    if (sameListOpen || parameter < 0)
        return;
    pickList.parameter = parameter;
    pickList.anchor = anchor;
    // The list starts up to five rows above the current choice: choice 8 gives row 3, choice 2
    // gives row 0.
    pickList.firstRow = std::max (0, choiceOf (parameter) - 5);
    pickList.open = true;
}

void QuillotoneView::performAction (const juce::String& id)
{
    ElementClick click { *this, session, processor->interfaceState, ElementId::parse (id).argument, 0, settingsOpen, previewOpen };
    click.number = leadingInt (click.argument);
    // Popovers close before the handler runs, so one that the handler opens stays open.
    if (! clickKeepsPopovers (id, settingsOpen, previewOpen))
        closePopovers();
    if (const auto* row = elementInfoOf (id); row != nullptr && row->click != nullptr)
        row->click (click);
    if (clickChangesSavedSetting (id))
        session.notifySettingsChanged();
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
    if (session.isBusy())
        return;
    const bool gallery = session.galleryPending();
    // Marks what was kept while the session works; pollForChanges clears both fields once a
    // proposal arrives or the session is idle.
    keptOnSlider = ! gallery && session.linePosition().has_value() && ! session.rateMode();
    pickedTile = gallery ? session.auditionedTile() : -1;
    session.proposeNext (false);
    repaint();
}

void QuillotoneView::setSliderFromX (float x)
{
    const double position = sliderPositionForX (x);
    session.setLinePosition (position);
    // The visited range only widens here; a new proposal collapses it to one position.
    sliderVisitedMin = std::min (sliderVisitedMin, position);
    sliderVisitedMax = std::max (sliderVisitedMax, position);
}
} // namespace quillotone::ui
