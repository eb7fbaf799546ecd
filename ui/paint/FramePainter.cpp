// The paint root (QuillotoneView::paint): the parts in paint order, skipped parts and the page and keyboard pictures.

#include "ui/view/QuillotoneView.h"

#include "params/LockGroups.h"
#include "params/ParamRegistry.h"
#include "params/ValueTexts.h"
#include "processor/QuillotoneProcessor.h"
#include "ui/design/DesignTokens.h"
#include "ui/elements/HitListReport.h"
#include "ui/geometry/OverlayGeometry.h"
#include "ui/paint/PianoKeys.h"

namespace quillotone::ui
{
namespace
{
// The page bar and the synth page lie below the guess panel (which ends at 252) and above the
// keyboard (from 626); the pictures' edges fall in the empty rows between.
constexpr float pageAreaTop = 255.0f;
// With the keyboard shown, the page area ends here and the keys area starts here, so the two
// pictures meet without a gap.
constexpr float keyboardAreaTop = 621.0f;
} // namespace

// Rebuilds the whole hit list on each call, in paint order. Parts that go through paintPart may be
// skipped when the clip misses them, but their regions still enter the list. The popovers, focus
// ring and tooltips are called on every paint.
void QuillotoneView::paint (juce::Graphics& g)
{
    hitList.clear();
    // Done before anything is painted, so whatever reads the first row during this paint gets the
    // clamped one.
    clampPickListRows();
    ViewPainter painter (*this, hitList);
    const auto ground = tokenColour ("ground");
    // Worked out before any part is painted, because the page state depends on the regions the
    // page registered last time, and painting the page replaces them. Not const, because paintPage
    // moves the page state out of it.
    auto areas = pageAreasOf (g);
    {
        // The pictures cover everything below the guess panel (and a little more).
        const juce::Graphics::ScopedSaveState saved (g);
        // Spares filling ground that the pictures will cover. The excluded area starts at row 256,
        // one below the page area's top, so row 255 still gets its ground. The saved state must
        // end before the parts are painted, or the pictures would be clipped away as well.
        if (areas.fromPictures)
            g.excludeClipRegion ({ 0, static_cast<int> (pageAreaTop) + 1, static_cast<int> (designWidth),
                                   static_cast<int> (designHeight - pageAreaTop) - 1 });
        g.fillAll (ground);
    }
    paintPart (g, ViewPart::header, headerArea().toFloat(), [&] { painter.paintHeader (g); });
    paintPart (g, ViewPart::guessPanel, guessPanelArea().toFloat(), [&] { painter.paintGuessPanel (g); });
    paintPart (g, ViewPart::page, areas.page, [&] { paintPage (g, painter, ground, areas); });
    // A hidden keyboard adds no regions, not even its kept ones, and the page area then reaches
    // down to the bottom of the design.
    if (areas.keyboard)
        paintPart (g, ViewPart::keyboard, areas.keys, [&] { paintKeys (g, painter, ground, areas); });
    paintPart (g, ViewPart::toast, { 16.0f, toastTop (areas.keyboard), 260.0f, 32.0f }, [&] { painter.paintToast (g); });
    painter.paintPickList (g);
    painter.paintSettingsPopover (g);
    painter.paintPreviewPopover (g);
    // Has to follow the parts: it looks up the focused element's bounds in the hit list and draws
    // nothing if the id isn't there. The kept regions of a skipped part serve for this too.
    painter.paintFocusRing (g);
    painter.paintTooltips (g);
    reportHitList (*this, hitList);
}

// Keeps the open list's first row within what the layout allows for its number of choices and its
// anchor. A closed list, or a parameter outside the registry, is left as it is.
void QuillotoneView::clampPickListRows()
{
    auto& list = popovers.pickList;
    const auto& registry = params::registry();
    if (! list.open || list.parameter < 0 || list.parameter >= static_cast<int> (registry.defs.size()))
        return;
    const auto count = static_cast<int> (registry.defs[static_cast<std::size_t> (list.parameter)].choices.size());
    list.firstRow = pickListLayout (count, list.anchor, list.firstRow).firstRow;
}

// Paints one part, or reuses its last hit regions if the clip doesn't touch its bounds. The bounds
// must therefore enclose all that the callback draws, and the callback may only append to the hit
// list.
void QuillotoneView::paintPart (juce::Graphics& g, ViewPart part, juce::Rectangle<float> bounds, const std::function<void()>& paintIt)
{
    auto& kept = caches.regionsOf (part);
    // The bounds are rounded outwards, so a clip that touches just a fraction of a pixel at the
    // edge still gets the part painted.
    if (caches.skipPartsOutsideClip && ! g.clipRegionIntersects (bounds.getSmallestIntegerContainer()))
    {
        // Not repainted: what it registered last time still stands.
        hitList.insert (hitList.end(), kept.begin(), kept.end());
        return;
    }
    // A position rather than an iterator, since appending may reallocate the list. With 12 regions
    // already present and 5 added by the callback, entries 12 to 16 become the part's kept
    // regions.
    const auto first = hitList.size();
    paintIt();
    kept.assign (hitList.begin() + static_cast<std::ptrdiff_t> (first), hitList.end());
}

// Decides for this paint where the page and keys lie, whether they may come from pictures, and
// whether those pictures are out of date. It changes nothing; the kept states are updated by
// paintPage and paintKeys after drawing.
QuillotoneView::PageAreas QuillotoneView::pageAreasOf (juce::Graphics& g) const
{
    PageAreas areas;
    areas.keyboard = keyboardShown();
    // With the keyboard shown the height is 621 - 255 = 366.
    areas.page = { 0.0f, pageAreaTop, designWidth, (areas.keyboard ? keyboardAreaTop : designHeight) - pageAreaTop };
    areas.keys = { 0.0f, keyboardAreaTop, designWidth, designHeight - keyboardAreaTop };
    // No transform means no pictures: paintPage and paintKeys then paint straight to the target,
    // and no states are compared.
    areas.deviceTransform = caches.cachePaints ? FramePictures::gridTransformOf (g) : std::nullopt;
    if (! areas.deviceTransform)
        return areas;
    // The scale is part of both states, so a change of scale makes the pictures count as changed.
    const float deviceScale = areas.deviceTransform->mat00;
    areas.pageState = pageAreaState (deviceScale);
    areas.pageChanged = areas.pageState != caches.keptPageState;
    areas.keysState = keyboardAreaState (deviceScale);
    areas.keysChanged = areas.keyboard && areas.keysState != caches.keptKeyboardState;
    // True only if neither visible area is painted directly. If one is, paint must fill the ground
    // below the guess panel as well. A hidden keyboard has no say, since the page area covers its
    // place.
    areas.fromPictures = ! caches.pictures.paintsDirectly (PaintCaches::pagePicture, areas.page, areas.pageChanged)
                      && ! (areas.keyboard && caches.pictures.paintsDirectly (PaintCaches::keyboardPicture, areas.keys, areas.keysChanged));
    return areas;
}

void QuillotoneView::paintPage (juce::Graphics& g, ViewPainter& painter, juce::Colour ground, PageAreas& areas)
{
    const auto paintIt = [&painter] (juce::Graphics& pageGraphics)
    {
        painter.paintPageBar (pageGraphics);
        painter.paintEditorArea (pageGraphics);
    };
    if (! areas.deviceTransform)
    {
        paintIt (g);
        return;
    }
    caches.pictures.draw (g, *areas.deviceTransform, PaintCaches::pagePicture, areas.page, ground, areas.pageChanged, hitList, paintIt);
    if (areas.pageChanged)
    {
        // Moved, not copied, so the page state in areas must not be read after this.
        caches.keptPageState = std::move (areas.pageState);
        // What the hover does to the page is known from the regions just painted.
        const auto& regions = caches.pictures.regions (PaintCaches::pagePicture);
        // The state was built with the regions of the previous page paint. If the page has just
        // switched to one that holds the hovered element, the hover was still empty there; keeping
        // that would make the next paint see a change and redraw the picture for nothing.
        caches.keptPageState.hover = pageShows (input.hover, regions) ? input.hover : juce::String();
        caches.keptPageState.pressed = pageShows (input.pressed, regions) ? input.pressed : juce::String();
    }
}

void QuillotoneView::paintKeys (juce::Graphics& g, ViewPainter& painter, juce::Colour ground, PageAreas& areas)
{
    if (! areas.deviceTransform)
    {
        painter.paintKeyboard (g);
        return;
    }
    caches.pictures.draw (g, *areas.deviceTransform, PaintCaches::keyboardPicture, areas.keys, ground, areas.keysChanged, hitList,
                          [&painter] (juce::Graphics& keysGraphics) { painter.paintKeyboard (keysGraphics); });
    if (areas.keysChanged)
        caches.keptKeyboardState = areas.keysState;
}

// A snapshot of what the page's look depends on, compared as a whole with the one kept from the
// last picture. Anything new that the page's painters read must be added here, or the page can go
// on showing an old picture.
PageAreaState QuillotoneView::pageAreaState (float deviceScale) const
{
    PageAreaState state;
    state.deviceScale = deviceScale;
    state.fontScale = navigation.windowScale;
    state.page = navigation.page;
    state.envelopeTab = navigation.envelopeTab;
    state.keyboard = keyboardShown();
    const auto& regions = caches.regionsOf (ViewPart::page);
    // An id that doesn't affect the page counts as empty, so moving the pointer over the header,
    // for instance, doesn't redraw the page.
    state.hover = pageShows (input.hover, regions) ? input.hover : juce::String();
    state.pressed = pageShows (input.pressed, regions) ? input.pressed : juce::String();
    state.dragParameter = input.drag.has_value() ? input.drag->parameter : -1;
    state.openPickList = popovers.pickList.open ? popovers.pickList.parameter : -1;
    state.renameMacro = rename.macro;
    for (int macro = 0; macro < 4; ++macro)
        state.macroNames.add (macroName (macro));

    const int count = static_cast<int> (parameters.size());
    state.values.reserve (static_cast<std::size_t> (2 * count));
    state.marks.reserve (static_cast<std::size_t> (2 * count));
    for (int i = 0; i < count; ++i)
    {
        const bool gliding = sessionLink.glide (i).has_value();
        // Each parameter takes two slots in both lists: parameter 3 has its value at 6 and its
        // displayed value at 7. The displayed value is 0 unless it glides, and the gliding mark
        // tells that apart from a real 0.
        state.values.push_back (normalisedValue (i));
        state.values.push_back (gliding ? displayedValue (i) : 0.0f);
        state.marks.push_back (sessionLink.isChanged (i));
        state.marks.push_back (gliding);
    }
    for (const auto& group : params::lockGroups())
        state.locks.push_back (isGroupLocked (params::toJuceString (group.id)));
    state.relevance = animation.relevance;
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
        // The stepper's argument is cut at its last colon, and the piece before it is what the
        // hovered id is checked against.
        if (isElement (region.id, ElementKind::stepper) && stepperLitBy (id, splitAtLastColon (ElementId::parse (region.id).argument).first))
            return true;
    }
    return false;
}

// A strip across the full design width, so it doesn't depend on how wide the text is. With the
// anchor at y = 100 it covers rows 73 to 97.
juce::Rectangle<int> QuillotoneView::tooltipRow() const noexcept
{
    return juce::Rectangle<float> (0.0f, input.tooltip.anchor.y - 27.0f, designWidth, 24.0f).getSmallestIntegerContainer();
}

KeyboardAreaState QuillotoneView::keyboardAreaState (float deviceScale) const
{
    KeyboardAreaState state;
    state.deviceScale = deviceScale;
    state.fontScale = navigation.windowScale;
    // Both end notes are included, and the note number itself is the index.
    for (int note = lowestKeyNote; note <= highestKeyNote; ++note)
        state.down[static_cast<std::size_t> (note)] = noteShownDown (note);
    return state;
}
} // namespace quillotone::ui
