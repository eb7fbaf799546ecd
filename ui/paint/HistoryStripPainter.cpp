// The history strip with its overview bar and empty-search text, the "Matters most" line and the hint chips.

#include "ui/paint/GuessPanelParts.h"

#include "guess/GuessEngine.h"
#include "ui/design/DesignTokens.h"
#include "ui/drawing/DrawingPrimitives.h"
#include "ui/drawing/PictureCache.h"
#include "ui/geometry/HistoryStripGeometry.h"
#include "ui/view/QuillotoneView.h"

#include <algorithm>

namespace quillotone::ui
{
namespace
{
// Spans x from 24 to 864 and y from 56 to 152. It clips the items, trims their hit regions and
// limits the empty-search text.
const juce::Rectangle<int> stripClip { 24, 56, 840, 96 };

// Size factor of the newest item while it grows in. A negative start time means no growth is under
// way and gives full size. After 50 ms of a 200 ms duration the progress is 0.25, which the easing
// then shapes.
float growthScale (const ViewPainter& painter, double now)
{
    if (painter.animation.historyGrewAt < 0.0)
        return 1.0f;
    const auto& tokens = DesignTokens::get();
    const float duration = tokens.ms ("enter");
    // A duration of zero counts as finished, which also avoids dividing by it.
    const float t = duration > 0.0f ? static_cast<float> (juce::jlimit (0.0, 1.0, (now - painter.animation.historyGrewAt) / duration)) : 1.0f;
    return tokens.ease ("marcato", t);
}

juce::Path itemShape (float x, float radius, bool square)
{
    juce::Path shape;
    if (square)
        shape.addRectangle (x - radius, historyLineY - radius, 2.0f * radius, 2.0f * radius);
    else
        shape.addEllipse (x - radius, historyLineY - radius, 2.0f * radius, 2.0f * radius);
    return shape;
}

// The ground fill comes first to hide the history line that runs behind the item; only then is the
// dashed outline drawn.
void paintOpenItem (juce::Graphics& g, const juce::Path& shape, const PanelColours& colours)
{
    g.setColour (colours.ground);
    g.fillPath (shape);
    strokeDashed (g, shape, colours.text, 1.5f);
}

void paintPlaceNumber (ViewPainter& painter, juce::Graphics& g, float x, int place, juce::Colour colour)
{
    painter.drawLabel (g, "index", x, 142.0f, juce::String (place), colour, justifyCentre, 0.0f);
}

// The index is the entry's position in the whole history and goes into its id; the place is its
// number in the strip, counted from 1. They differ once the strip leaves entries out.
void paintEntry (ViewPainter& painter, juce::Graphics& g, const std::vector<guess::HistoryEntry>& history, int index, int place, float x,
                 float scaleFactor, const PanelColours& colours)
{
    const auto& entry = history[static_cast<std::size_t> (index)];
    const float radius = historyBaseRadius (entry) * scaleFactor;
    const auto shape = itemShape (x, radius, entry.kind == 1);
    if (historyEntryIsFilled (entry))
    {
        const auto& tokens = DesignTokens::get();
        // The colour comes from the confidence stored with this entry, so older items keep theirs
        // when the panel's temperature changes.
        g.setColour (tokens.temperatureGround (tokens.temperatureLevel (entry.confidence)));
        g.fillPath (shape);
        g.setColour (colours.text);
        g.strokePath (shape, juce::PathStrokeType (1.5f));
    }
    else
    {
        paintOpenItem (g, shape, colours);
    }

    // Set again because both branches above may leave another colour behind; the ring and the
    // triangle below rely on it.
    g.setColour (colours.text);
    // The ring of the best entry is a circle even around a square item, 5 px larger in radius: an
    // item of radius 8 gets a ring 26 px across.
    if (index == painter.animation.bestIndex)
        g.drawEllipse (x - radius - 5.0f, historyLineY - radius - 5.0f, 2.0f * (radius + 5.0f), 2.0f * (radius + 5.0f), 2.0f);

    const auto id = elementId (ElementKind::historyEntry, index);
    // The current entry always shows its number, under a triangle pointing up at it; other entries
    // show theirs only while hovered.
    if (index == painter.session.currentEntry())
    {
        juce::Path mark;
        mark.addTriangle (x - 5.0f, 122.0f, x + 5.0f, 122.0f, x, 115.0f);
        g.fillPath (mark);
        paintPlaceNumber (painter, g, x, place, colours.text);
    }
    else if (painter.input.hover == id)
    {
        paintPlaceNumber (painter, g, x, place, colours.text);
    }

    // Only the part of an item inside the strip can be hovered or clicked.
    const auto region = juce::Rectangle<float> (x - 12.0f, 60.0f, 24.0f, 72.0f).getIntersection (stripClip.toFloat());
    if (! region.isEmpty())
        painter.addHitRegion (region, id);
}

// Draws nothing and registers nothing when all items fit. The line is just 2 px high, so its hit
// region is 14 px high, centred on the same y = 147, to be easy to grab.
void paintOverviewBar (ViewPainter& painter, juce::Graphics& g, const HistoryStripLayout& strip, const PanelColours& colours)
{
    if (! strip.scrolls())
        return;
    g.setColour (colours.text.withMultipliedAlpha (0.3f));
    g.fillRect (24.0f, 146.0f, 840.0f, 2.0f);
    g.setColour (colours.text);
    g.fillRoundedRectangle (strip.overviewThumb(), 2.0f);
    painter.addHitRegion ({ 24.0f, 140.0f, 840.0f, 14.0f }, elementId (ElementKind::historyBar));
}
} // namespace

void strokeDashed (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float lineWidth)
{
    static constexpr float dashes[] { 2.0f, 2.5f };
    juce::Path dashed;
    // The result is the outline of the dashes, not a centre line, so it is filled rather than
    // stroked. The last argument is the number of entries in the dash table.
    juce::PathStrokeType (lineWidth).createDashedStroke (dashed, path, dashes, 2);
    g.setColour (colour);
    g.fillPath (dashed);
}

// Draws the line, then the items over it inside the clip, then the overview bar and, until an
// entry is answered, the opening text. The layout may hold one item more than there are shown
// entries; that last one is the open place for the next sound.
void paintHistoryStrip (ViewPainter& painter, juce::Graphics& g, const PanelColours& colours)
{
    const auto& history = painter.session.history();
    const auto shown = shownEntries (history);
    const auto strip = painter.view.historyStrip();
    const double now = painter.nowMs();
    // Items shrink when they stand closer than 34 px: a spacing of 17 halves them. A wider spacing
    // doesn't enlarge them.
    const float sizeFactor = std::min (strip.spacing / 34.0f, 1.0f);

    {
        const juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (stripClip);
        const float lineEnd = std::min (strip.lastX() + 40.0f, 864.0f);
        // When the strip is scrolled so far that the line would end at or before its left edge,
        // there is nothing to draw.
        if (lineEnd > 24.0f)
        {
            g.setColour (colours.text);
            g.drawLine (24.0f, historyLineY, lineEnd, historyLineY, 1.5f);
        }

        for (int i = 0; i < strip.items; ++i)
        {
            const float x = strip.itemX (i);
            if (! HistoryStripLayout::isDrawn (x))
                continue;
            // Only the last item grows in; all of them take the size factor of the spacing.
            const float scaleFactor = (i == strip.items - 1 ? growthScale (painter, now) : 1.0f) * sizeFactor;
            // This test also keeps the index in range: the open place has no entry in the shown
            // list.
            if (i == static_cast<int> (shown.size()))
                paintOpenItem (g, itemShape (x, 5.0f * scaleFactor, false), colours);
            else
                paintEntry (painter, g, history, shown[static_cast<std::size_t> (i)], i + 1, x, scaleFactor, colours);
        }
    }

    paintOverviewBar (painter, g, strip, colours);

    // False for an empty history too, so a new search shows the text.
    const bool anyAnswered = std::any_of (shown.begin(), shown.end(), [&history] (int index)
                                          { return historyEntryIsFilled (history[static_cast<std::size_t> (index)]); });
    if (anyAnswered)
        return;
    // The text follows the last item; it shrinks to stay inside the strip, and is left out where
    // even its smallest size would run into the right column.
    const juce::String text = "Every search starts cold. Pick the closest, then guess again.";
    const auto font = painter.fontFor ("label").withHeight (12.0f);
    // The text starts at 70 at the earliest. With the last item at 46 it starts there and has 864
    // - 70 = 794 px of room.
    const float x = std::max (strip.lastX() + 24.0f, 70.0f);
    const float room = static_cast<float> (stripClip.getRight()) - x;
    if (fitsWhenShrunk (font, text, room))
        drawFittedText (g, font, x, 142.0f, text, colours.text, justifyLeft, room);
}

void paintMattersMost (ViewPainter& painter, juce::Graphics& g, const PanelColours& colours)
{
    // The line may name two long labels: it shrinks rather than leave the window.
    painter.drawLabel (g, "note", 884.0f, 142.0f, mattersMostText (painter.animation.relevance), colours.text, justifyLeft, designWidth - 884.0f - 8.0f);
}

void paintHints (ViewPainter& painter, juce::Graphics& g, const PanelColours& colours)
{
    // Empty while the temperature wipe runs. The chips are then drawn directly, because a cached
    // picture needs a single known colour behind it.
    const auto ground = plainPanelGround (painter);
    painter.drawLabelOn (ground, g, "heading", 868.0f, 171.0f, "Looking for", colours.text, justifyLeft, 0.0f);
    const auto hint = painter.session.hint();
    for (int chip = 0; chip < static_cast<int> (hintLabels.size()); ++chip)
    {
        const auto bounds = hintChipBounds (chip);
        const auto id = elementId (ElementKind::hint, chip);
        const bool selected = hint.has_value() && *hint == hintChipCategories[static_cast<std::size_t> (chip)];
        // A selected chip doesn't take the hover look, so its inverted colours stay.
        const bool hovered = ! selected && painter.input.hover == id;
        // Shared by both paths below, so a chip looks the same with and without the cache.
        const auto draw = [&] (juce::Graphics& target)
        {
            if (selected)
                fillPill (target, bounds, colours.text);
            else if (hovered)
                fillPill (target, bounds, colours.hover);
            strokePill (target, bounds, colours.text, 1.5f);
            painter.drawLabel (target, "button-small", bounds.getX() + 32.0f, bounds.getY() + 16.0f,
                            hintLabels[static_cast<std::size_t> (chip)], selected ? colours.ground : colours.text, justifyCentre, 48.0f);
        };
        if (ground)
            pictureCache().paint (g, bounds.expanded (1.5f),
                                      { hintChipPicture, static_cast<std::uint32_t> (chip), selected ? 1u : 0u, hovered ? 1u : 0u,
                                        colours.text.getARGB(), colours.hover.getARGB(), colours.ground.getARGB() },
                                      *ground, draw);
        else
            draw (g);
        // Registered here and not inside the drawing function, which needn't run when a cached
        // picture is used.
        painter.addHitRegion (bounds, id);
    }
}
} // namespace quillotone::ui
