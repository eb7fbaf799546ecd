#include "ui/QuillotoneView.h"

#include "processor/QuillotoneProcessor.h"

#include <algorithm>

namespace quillotone::ui
{
ElementId ElementId::parse (const juce::String& id)
{
    const int colon = id.indexOfChar (':');
    if (colon < 0)
        return { id, {} };
    return { id.substring (0, colon), id.substring (colon + 1) };
}

std::pair<juce::String, juce::String> splitAtLastColon (const juce::String& argument)
{
    const int colon = argument.lastIndexOfChar (':');
    if (colon < 0)
        return { argument, {} };
    return { argument.substring (0, colon), argument.substring (colon + 1) };
}

std::pair<juce::String, juce::String> splitAtFirstColon (const juce::String& argument)
{
    const int colon = argument.indexOfChar (':');
    if (colon < 0)
        return { argument, {} };
    return { argument.substring (0, colon), argument.substring (colon + 1) };
}

int leadingInt (const juce::String& text)
{
    return text.getIntValue();
}

void QuillotoneView::addHitRegion (juce::Rectangle<float> bounds, const juce::String& id)
{
    hitList.push_back ({ bounds, id });
}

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

void QuillotoneView::closePopovers()
{
    pickList.open = false;
    settingsOpen = false;
    previewOpen = false;
}

void QuillotoneView::togglePickList (int parameter, juce::Rectangle<float> anchor)
{
    const bool sameListOpen = pickList.open && pickList.parameter == parameter;
    closePopovers();
    if (sameListOpen || parameter < 0)
        return;
    pickList.parameter = parameter;
    pickList.anchor = anchor;
    pickList.firstRow = std::max (0, choiceOf (parameter) - 5);
    pickList.open = true;
}

namespace
{
bool keepsPopoversOpen (const juce::String& id, const juce::String& kind, bool settingsOpen)
{
    if (kind == "pick" || kind == "popover" || kind == "glide" || kind == "auto" || kind == "size")
        return true;
    if (id.startsWith ("step:pv") || id.startsWith ("pv_"))
        return true;
    return settingsOpen && (id.startsWith ("seg:voice_mode") || id.startsWith ("seg:quality") || id.startsWith ("step:voice"));
}

bool changesSavedSettings (const juce::String& id, const juce::String& kind)
{
    return kind == "glide" || kind == "auto" || kind == "mode" || kind.startsWith ("pv_") || id.startsWith ("step:pv_");
}

} // namespace

void QuillotoneView::performAction (const juce::String& id)
{
    const auto [kind, argument] = ElementId::parse (id);
    const bool settingsWasOpen = settingsOpen, previewWasOpen = previewOpen;
    if (! keepsPopoversOpen (id, kind, settingsOpen))
        closePopovers();

    const int number = leadingInt (argument);
    if (id == "new")
        session.newSearch();
    else if (id == "undo")
    {
        if (session.undoOpen (nowMs()) && ! session.isBusy())
            session.undoNewSearch();
    }
    else if (id == "settings")
        settingsOpen = ! settingsWasOpen;
    else if (id == "previewSettings")
        previewOpen = ! previewWasOpen;
    else if (id == "play")
        session.togglePreview();
    else if (id == "guess")
        guessNext();
    else if (id == "none")
    {
        if (session.galleryPending())
            session.proposeNext (true);
    }
    else if (kind == "tile")
        session.auditionTile (number);
    else if (kind == "answer")
        session.setRateMode (number == 1);
    else if (id == "ab")
        session.toggleCompare();
    else if (id == "abr:1" || id == "abr:0")
        session.answerCompare (id == "abr:1");
    else if (id == "unlock")
        session.unlockAll();
    else if (id == "glide")
        session.toggleGlide();
    else if (id == "auto")
        session.toggleAutoPreview();
    else if (id == "kb")
        processor->interfaceState.setProperty ("keyboard", ! keyboardShown(), nullptr);
    else if (kind == "hist")
        session.recallHistory (number);
    else if (kind == "rate")
        session.rate (number);
    else if (kind == "mode")
        session.setPreviewMode (number);
    else if (kind == "page")
        currentPage = number;
    else if (kind == "envtab")
        envelopeTab = number + 1;
    else if (kind == "size")
    {
        if (onScale)
            onScale (windowScales[static_cast<std::size_t> (juce::jlimit (0, static_cast<int> (windowScales.size()) - 1, number))]);
    }
    else if (kind == "hint")
        session.toggleHint (hintChipCategories[static_cast<std::size_t> (juce::jlimit (0, 4, number))]);
    else if (kind == "lock")
    {
        const int group = session.lockGroupIndex (argument);
        if (group >= 0)
            session.toggleLock (group);
    }
    else if (kind == "on")
    {
        const int i = paramIndex (argument);
        if (i >= 0)
            setParameter (i, choiceOf (i) == 1 ? 0.0f : 1.0f);
    }
    else if (kind == "seg")
    {
        const auto [parameterId, choice] = splitAtLastColon (argument);
        const int i = paramIndex (parameterId);
        if (i >= 0)
            setParameter (i, normalisedOf (i, static_cast<float> (leadingInt (choice))));
    }
    else if (kind == "pick")
    {
        const auto [index, choice] = splitAtFirstColon (argument);
        const int i = leadingInt (index);
        if (i >= 0 && i < static_cast<int> (parameters.size()))
            setParameter (i, normalisedOf (i, static_cast<float> (leadingInt (choice))));
        pickList.open = false;
    }
    else if (kind == "step")
    {
        const auto [target, deltaText] = splitAtLastColon (argument);
        const int delta = leadingInt (deltaText);
        if (target == "pv_note")
            session.stepPreviewNote (delta);
        else if (target == "pv_len")
            session.stepPreviewLength (delta);
        else if (const int i = paramIndex (target); i >= 0)
            stepParameter (i, delta);
    }
    else if (kind == "pv_chord")
        session.setPreviewChord (number);
    else if (kind == "pv_rate")
        session.setPreviewHitsRate (number + 1);
    else if (kind == "pv_accent")
        session.togglePreviewAccent();
    else if (kind == "rename")
        startRename (number);

    if (changesSavedSettings (id, kind))
        session.notifySettingsChanged();
    repaint();
}

juce::StringArray QuillotoneView::focusableIds() const
{
    juce::StringArray ids;
    for (const auto& region : hitList)
    {
        const auto& id = region.id;
        if (id.isEmpty() || id == "popover" || id == "histbar" || id.startsWith ("rel:") || id.startsWith ("key:")
            || id.startsWith ("hist:") || id.startsWith ("step:"))
            continue;
        ids.addIfNotAlreadyThere (id);
    }
    return ids;
}

void QuillotoneView::guessNext()
{
    if (session.isBusy())
        return;
    const bool gallery = session.galleryPending();
    keptOnSlider = ! gallery && session.linePosition().has_value() && ! session.rateMode();
    pickedTile = gallery ? session.auditionedTile() : -1;
    session.proposeNext (false);
    repaint();
}

void QuillotoneView::setSliderFromX (float x)
{
    const double position = sliderPositionForX (x);
    session.setLinePosition (position);
    sliderVisitedMin = std::min (sliderVisitedMin, position);
    sliderVisitedMax = std::max (sliderVisitedMax, position);
}
} // namespace quillotone::ui
