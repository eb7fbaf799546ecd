/*
 * Paints the whole view from back to front and rebuilds the hit list in the same pass. paint first
 * asks pageAreasOf whether the page and the keyboard have changed since they were last drawn, then
 * sends the parts through paintPart and lays the overlays on top. An area's kept state is replaced
 * only after that area has been drawn, so a change that falls outside the clip stays pending.
 * Regions from one paint feed the next: the page's kept regions decide whether a hover or press
 * counts as a change to the page.
 */
#include "ui/QuillotoneView.h"

#include "params/LockGroups.h"
#include "params/ParamRegistry.h"
#include "params/ValueTexts.h"
#include "processor/QuillotoneProcessor.h"
#include "ui/DesignTokens.h"
#include "ui/GuessGeometry.h"
#include "ui/HitListReport.h"
#include "ui/PianoKeys.h"

// The paint of the whole view, in paint order, and the pictures it keeps of the page and the
// keyboard.
namespace quillotone::ui
{
namespace
{
// The page bar and the synth page lie below the guess panel (which ends at 252) and above the
// keyboard (from 626); the pictures' edges fall in the empty rows between.
constexpr float pageAreaTop = 255.0f;
constexpr float keyboardAreaTop = 621.0f;
} // namespace

void QuillotoneView::paint (juce::Graphics& g)
{
    hitList.clear();
    const auto ground = tokenColour ("ground");
    // Taken before any part paints, while keptRegions still holds the page regions of the previous
    // paint, which the hover and press comparison reads.
    auto areas = pageAreasOf (g);
    {
        // The pictures cover everything below the guess panel (and a little more).
        const juce::Graphics::ScopedSaveState saved (g);
        // Ground under an opaque picture would only be painted over, so rows 256 to 700 are left
        // out of the fill. If either area has to be painted directly, fromPictures is false and
        // the ground is filled everywhere.
        if (areas.fromPictures)
            g.excludeClipRegion ({ 0, static_cast<int> (pageAreaTop) + 1, static_cast<int> (designWidth),
                                   static_cast<int> (designHeight - pageAreaTop) - 1 });
        g.fillAll (ground);
    }
    paintPart (g, headerPart, headerArea().toFloat(), [this, &g] { paintHeader (g); });
    paintPart (g, guessPanelPart, guessPanelArea().toFloat(), [this, &g] { paintGuessPanel (g); });
    paintPart (g, pagePart, areas.page, [this, &g, &areas, ground] { paintPage (g, ground, areas); });
    if (areas.keyboard)
        paintPart (g, keyboardPart, areas.keys, [this, &g, &areas, ground] { paintKeys (g, ground, areas); });
    paintPart (g, toastPart, { 16.0f, toastTop (areas.keyboard), 260.0f, 32.0f }, [this, &g] { paintToast (g); });
    // The overlays do not go through paintPart, so they run in each paint whatever the clip is,
    // and they come last to lie on top.
    paintPickList (g);
    paintSettingsPopover (g);
    paintPreviewPopover (g);
    paintFocusRing (g);
    paintTooltips (g);
    reportHitList (*this, hitList);
}

// Runs one part's painter and remembers the hit regions it added, or puts the remembered ones back
// when the clip misses the part. Either way the part's regions land at the same place in the list,
// so the order of the hit list follows the paint order.
void QuillotoneView::paintPart (juce::Graphics& g, Part part, juce::Rectangle<float> bounds, const std::function<void()>& paintIt)
{
    auto& kept = keptRegions[static_cast<std::size_t> (part)];
    if (skipPartsOutsideClip && ! g.clipRegionIntersects (bounds.getSmallestIntegerContainer()))
    {
        // Not repainted: what it registered last time still stands.
        hitList.insert (hitList.end(), kept.begin(), kept.end());
        return;
    }
    // A count and not an iterator, because the painter may grow the vector and move its elements.
    // With 12 regions before and 5 added, entries 12 to 16 are kept.
    const auto first = hitList.size();
    paintIt();
    kept.assign (hitList.begin() + static_cast<std::ptrdiff_t> (first), hitList.end());
}

QuillotoneView::PageAreas QuillotoneView::pageAreasOf (juce::Graphics& g) const
{
    PageAreas areas;
    areas.keyboard = keyboardShown();
    // The page reaches down to the keyboard area or, without a keyboard, to the bottom of the
    // view: 621 - 255 = 366 px high, or 700 - 255 = 445 px.
    areas.page = { 0.0f, pageAreaTop, designWidth, (areas.keyboard ? keyboardAreaTop : designHeight) - pageAreaTop };
    areas.keys = { 0.0f, keyboardAreaTop, designWidth, designHeight - keyboardAreaTop };
    areas.deviceTransform = cachePaints ? FramePictures::gridTransformOf (g) : std::nullopt;
    // Without a device transform the states are not gathered, and paintPage and paintKeys call
    // their painters straight on the view's graphics.
    if (! areas.deviceTransform)
        return areas;
    const float deviceScale = areas.deviceTransform->mat00;
    areas.pageState = pageAreaState (deviceScale);
    areas.pageChanged = areas.pageState != keptPageState;
    areas.keysState = keyboardAreaState (deviceScale);
    areas.keysChanged = areas.keyboard && areas.keysState != keptKeyboardState;
    areas.fromPictures = ! pictures.paintsDirectly (pagePicture, areas.page, areas.pageChanged)
                      && ! (areas.keyboard && pictures.paintsDirectly (keyboardPicture, areas.keys, areas.keysChanged));
    return areas;
}

void QuillotoneView::paintPage (juce::Graphics& g, juce::Colour ground, PageAreas& areas)
{
    const auto paintIt = [this] (juce::Graphics& pageGraphics)
    {
        paintPageBar (pageGraphics);
        paintEditorArea (pageGraphics);
    };
    if (! areas.deviceTransform)
    {
        paintIt (g);
        return;
    }
    pictures.draw (g, *areas.deviceTransform, pagePicture, areas.page, ground, areas.pageChanged, hitList, paintIt);
    // pageState was gathered before this paint, with the hover judged against the older regions.
    // After a page switch those belong to the previous page, so hover and press are judged again
    // here. Otherwise the next comparison could see a change that is already on screen. The
    // regions come from pictures because paintPart updates keptRegions only after this method
    // returns.
    if (areas.pageChanged)
    {
        keptPageState = std::move (areas.pageState);
        // What the hover does to the page is known from the regions just painted.
        const auto& regions = pictures.regions (pagePicture);
        keptPageState.hover = pageShows (hoverId, regions) ? hoverId : juce::String();
        keptPageState.pressed = pageShows (pressedId, regions) ? pressedId : juce::String();
    }
}

void QuillotoneView::paintKeys (juce::Graphics& g, juce::Colour ground, PageAreas& areas)
{
    if (! areas.deviceTransform)
    {
        paintKeyboard (g);
        return;
    }
    pictures.draw (g, *areas.deviceTransform, keyboardPicture, areas.keys, ground, areas.keysChanged, hitList,
                   [this] (juce::Graphics& keysGraphics) { paintKeyboard (keysGraphics); });
    if (areas.keysChanged)
        keptKeyboardState = areas.keysState;
}

// Gathers what the page's look depends on, to be compared with the state of its last paint.
// Whatever a page painter starts to read must be added here too, or the page goes on being drawn
// from an outdated picture.
PageAreaState QuillotoneView::pageAreaState (float deviceScale) const
{
    PageAreaState state;
    state.deviceScale = deviceScale;
    state.fontScale = scale;
    state.page = currentPage;
    state.envelopeTab = envelopeTab;
    state.keyboard = keyboardShown();
    const auto& regions = keptRegions[static_cast<std::size_t> (pagePart)];
    // A hover on something the page does not show is stored as empty, so moving the pointer over
    // the header does not count as a page change.
    state.hover = pageShows (hoverId, regions) ? hoverId : juce::String();
    state.pressed = pageShows (pressedId, regions) ? pressedId : juce::String();
    state.dragParameter = drag.has_value() ? drag->parameter : -1;
    // A closed list is stored as -1, so the parameter it last belonged to makes no difference.
    state.openPickList = pickList.open ? pickList.parameter : -1;
    state.renameMacro = renameMacro;
    for (int macro = 0; macro < 4; ++macro)
        state.macroNames.add (macroName (macro));

    const int count = static_cast<int> (parameters.size());
    state.values.reserve (static_cast<std::size_t> (2 * count));
    state.marks.reserve (static_cast<std::size_t> (2 * count));
    // Values and marks hold two entries per parameter: parameter 3 uses places 6 and 7. While a
    // value glides, its displayed value moves and so marks the page as changed. The gliding mark
    // tells a displayed 0 from no glide.
    for (int i = 0; i < count; ++i)
    {
        const bool gliding = session.glide (i).has_value();
        state.values.push_back (normalisedValue (i));
        state.values.push_back (gliding ? displayedValue (i) : 0.0f);
        state.marks.push_back (session.isChanged (i));
        state.marks.push_back (gliding);
    }
    for (const auto& group : params::lockGroups())
        state.locks.push_back (isGroupLocked (params::toJuceString (group.id)));
    state.relevance = relevance;
    return state;
}

// Whether the page's painters draw an element differently while it is hovered or pressed: it is
// one of the page's own elements, or (for the steppers, which light up while any element of their
// parameter is hovered) it names a stepper's parameter.
bool QuillotoneView::pageShows (const juce::String& id, const std::vector<HitRegion>& regions)
{
    if (id.isEmpty())
        return false;
    for (const auto& region : regions)
    {
        if (region.id == id)
            return true;
        // The part of the stepper's argument before its last colon is what the hovered id is
        // matched against.
        if (isElement (region.id, ElementKind::stepper) && stepperLitBy (id, splitAtLastColon (ElementId::parse (region.id).argument).first))
            return true;
    }
    return false;
}

juce::Rectangle<int> QuillotoneView::tooltipRow() const noexcept
{
    // Spans the full width, so it holds the tooltip whatever its text, with 1 px to spare above
    // and below: tooltipBounds covers anchor.y - 26 to - 4, this row - 27 to - 3.
    return juce::Rectangle<float> (0.0f, tooltipAnchor.y - 27.0f, designWidth, 24.0f).getSmallestIntegerContainer();
}

KeyboardAreaState QuillotoneView::keyboardAreaState (float deviceScale) const
{
    KeyboardAreaState state;
    state.deviceScale = deviceScale;
    state.fontScale = scale;
    // The mask 0xffff stands for all 16 MIDI channels, so a key counts as down when any channel
    // holds it.
    for (int note = lowestKeyNote; note <= highestKeyNote; ++note)
        state.down[static_cast<std::size_t> (note)] = processor->keyboardState.isNoteOnForChannels (0xffff, note);
    return state;
}
} // namespace quillotone::ui
