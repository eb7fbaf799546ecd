// The answer area: gallery tiles, the answer slider, the rating chips or the start text of a fresh search.

#include "ui/view/QuillotoneView.h"

#include "controller/GuessController.h"
#include "ui/design/DesignTokens.h"
#include "ui/drawing/DrawingPrimitives.h"
#include "ui/geometry/AnswerAreaGeometry.h"
#include "ui/geometry/HistoryStripGeometry.h"
#include "ui/paint/GuessPanelParts.h"

#include <algorithm>
#include <cmath>

namespace quillotone::ui
{
namespace
{
// Paints one of five states of the answer area and registers the places that can be clicked or
// dragged as it goes. paintAnswerPanel reads the session, lets answerStateFor choose the state,
// and hands plain values to the helpers above it. The helpers take hover, drag and answer state
// from the ViewPainter and draw in the three panel colours, swapping text and ground on a filled
// pill. Drawing order matters throughout, since later shapes cover earlier ones.
void heading (ViewPainter& painter, juce::Graphics& g, const juce::String& text, const PanelColours& colours)
{
    painter.drawLabel (g, "heading", 260.0f, 171.0f, text, colours.text, justifyLeft, 0.0f);
}

// The rate argument only chooses the highlighted segment. The panel's text colour serves as
// selected fill, outline and unselected label, and the transparent track makes drawSegmented skip
// its track fill.
void slideRateSwitch (ViewPainter& painter, juce::Graphics& g, bool rate, const PanelColours& colours)
{
    painter.drawSegmented (g, { 520.0f, 159.0f, 84.0f, 20.0f }, { "Slide", "Rate" }, rate ? 1 : 0, elementWord (ElementKind::answerSwitch), colours.text, colours.ground,
                        juce::Colours::transparentBlack, colours.text, 1.5f);
}

void paintStartText (ViewPainter& painter, juce::Graphics& g, const PanelColours& colours)
{
    heading (painter, g, "Nothing to compare yet", colours);
    painter.drawLabel (g, "note", 260.0f, 192.0f, "Guess next brings four sounds to choose from.", colours.text, justifyLeft, 0.0f);
}

// Ratings run from 1 to 5, so a selected value of 0 highlights no chip.
void paintRatingRow (ViewPainter& painter, juce::Graphics& g, int selected, const PanelColours& colours)
{
    // Temperature level of each chip's dot, indexed by rating - 1. Ratings 1 and 2 share level 0,
    // and rating 5 gets level 3.
    static constexpr std::array<int, 5> dotLevels { 0, 0, 1, 2, 3 };
    const auto& tokens = DesignTokens::get();
    for (int n = 1; n <= 5; ++n)
    {
        const auto chip = ratingChipBounds (n);
        const auto id = elementId (ElementKind::rating, n);
        const bool isSelected = n == selected;
        // Selection is tested before hover, so the selected chip does not change under the
        // pointer.
        if (isSelected)
            fillPill (g, chip, colours.text);
        else if (painter.input.hover == id)
            fillPill (g, chip, colours.hover);
        strokePill (g, chip, colours.text, 1.5f);

        const juce::Rectangle<float> dot (chip.getCentreX() - 4.0f, 194.0f, 8.0f, 8.0f);
        g.setColour (tokens.temperatureGround (dotLevels[static_cast<std::size_t> (n - 1)]));
        g.fillEllipse (dot);
        // The selected chip is filled with the text colour, so the dot's ring switches to the
        // ground colour to stay visible, as does the label.
        g.setColour (isSelected ? colours.ground : colours.text);
        g.drawEllipse (dot, 1.0f);

        painter.drawLabel (g, "rating", chip.getCentreX(), 216.0f, ratingWords[static_cast<std::size_t> (n - 1)],
                        isSelected ? colours.ground : colours.text, justifyCentre, chip.getWidth() - 8.0f);
        painter.addHitRegion (chip, id);
    }
}

// Picked, auditioned and playing are separate states: picked fills the tile, auditioned thickens
// its outline and may add a marker below, and playing adds the playhead. paintGallery passes
// playing as true only for the auditioned tile.
void paintTile (ViewPainter& painter, juce::Graphics& g, const guess::Candidate& candidate, int tile, juce::Rectangle<float> bounds,
                bool auditioned, bool playing, const PanelColours& colours)
{
    const auto id = elementId (ElementKind::tile, tile);
    const bool picked = tile == painter.answer.pickedTile;
    if (picked)
        fillPill (g, bounds, colours.text);
    else if (painter.input.hover == id)
        fillPill (g, bounds, colours.hover);
    // Everything drawn inside the pill uses this colour; the outline keeps the text colour in both
    // cases.
    const auto content = picked ? colours.ground : colours.text;
    strokePill (g, bounds, colours.text, auditioned ? 2.5f : 1.5f);

    const float x = bounds.getX();
    painter.drawLabel (g, "index", x + 17.0f, 211.0f, juce::String (tile + 1), content, justifyCentre, 0.0f);

    // The glyph and the playhead both start from this x, so the line runs over the envelope it
    // belongs to.
    const float gx = x + 30.0f;
    const auto glyph = tileGlyph (gx, candidate.perception.envelope, candidate.perception.brightness);
    // The body is filled faintly and then outlined at full strength, which keeps the shape
    // readable on a plain, hovered or picked tile.
    g.setColour (content.withMultipliedAlpha (0.28f));
    g.fillPath (glyph);
    g.setColour (content);
    g.strokePath (glyph, juce::PathStrokeType (1.25f, juce::PathStrokeType::curved));

    if (playing)
    {
        const float p = playheadX (gx, painter.nowMs());
        g.drawLine (p, 191.0f, p, 220.0f, 1.5f);
    }
    // A small triangle points up at the tile being heard, its tip 6 px and its base 12 px below
    // the pill. A picked tile goes without it, as its fill already sets it apart.
    if (auditioned && ! picked)
    {
        const float cx = bounds.getCentreX(), bottom = bounds.getBottom();
        juce::Path heard;
        heard.addTriangle (cx - 5.0f, bottom + 12.0f, cx + 5.0f, bottom + 12.0f, cx, bottom + 6.0f);
        g.setColour (colours.text);
        g.fillPath (heard);
    }
    // The hit region is the pill alone; the triangle below is not part of it.
    painter.addHitRegion (bounds, id);
}

// Draws the heading, the "None of these" pill and up to four tiles. The tile's index in the
// candidate list also goes into its hit id and its printed number, which is one higher.
void paintGallery (ViewPainter& painter, juce::Graphics& g, const PendingGallery& gallery, bool previewPlays, const PanelColours& colours)
{
    heading (painter, g, galleryHeading (gallery.family), colours);

    const juce::Rectangle<float> none (496.0f, 158.0f, 108.0f, 20.0f);
    const auto& noneId = elementId (ElementKind::noneOfThese);
    if (painter.input.hover == noneId)
        fillPill (g, none, colours.hover);
    strokePill (g, none, colours.text, 1.5f);
    painter.drawLabel (g, "button-small", 550.0f, 172.0f, "None of these", colours.text, justifyCentre, 92.0f);
    painter.addHitRegion (none, noneId);

    const auto& tokens = DesignTokens::get();
    const float w = tokens.dimension ("tile-width", 80.0f), h = tokens.dimension ("tile-height", 48.0f),
                gap = tokens.dimension ("tile-gap", 8.0f);
    // Extra candidates are ignored, and a shorter list simply paints fewer tiles.
    const int tiles = std::min (4, static_cast<int> (gallery.candidates.size()));
    for (int i = 0; i < tiles; ++i)
    {
        const bool auditioned = gallery.auditioned == i;
        paintTile (painter, g, gallery.candidates[static_cast<std::size_t> (i)], i, tileBounds (i, w, h, gap), auditioned,
                   auditioned && previewPlays, colours);
    }
}

// The slider's state as plain values. paintAnswerPanel fills it with a braced list, so the order
// of the fields is part of the contract.
struct SliderLine
{
    double position = 1.0;
    bool hasBest = false;
    int start = -1; // present history index of the start, -1 when gone
};

// Draws from the bottom up: track outline, visited stretch, start mark, far end, then the labels.
// The caller has already set the clip and the transparency, which apply to all of it.
void paintSliderEnds (ViewPainter& painter, juce::Graphics& g, const std::vector<guess::HistoryEntry>& history, const SliderLine& line,
                      float trackHeight, const PanelColours& colours)
{
    juce::Path track;
    track.addRoundedRectangle (sliderLeft, sliderY - trackHeight / 2.0f, sliderWidth, trackHeight, trackHeight / 2.0f);
    g.setColour (colours.text);
    g.strokePath (track, juce::PathStrokeType (1.5f));

    const double visitedMin = juce::jlimit (0.0, 1.0, painter.answer.visitedMin), visitedMax = juce::jlimit (0.0, 1.0, painter.answer.visitedMax);
    // A stretch of 0.005 or less is left out: 0.400 to 0.402 draws nothing, while 0.4 to 0.6 draws
    // a bar over a fifth of the positions.
    if (painter.answer.visitedMax - painter.answer.visitedMin > 0.005)
    {
        const float x0 = sliderXForPosition (visitedMin), x1 = sliderXForPosition (visitedMax);
        g.setColour (colours.text.withMultipliedAlpha (0.3f));
        g.fillRoundedRectangle (x0, sliderY - trackHeight / 2.0f, x1 - x0, trackHeight, trackHeight / 2.0f);
    }

    const auto& tokens = DesignTokens::get();
    // With a best sound the start is a temperature-coloured dot inside a ring, both centred on
    // 276, 206; without one it is a plain tick at the track's left end.
    if (line.hasBest)
    {
        const bool startShown = line.start >= 0 && line.start < static_cast<int> (history.size());
        // When the start entry is no longer in the history, the dot takes the level of zero
        // confidence instead of reading outside the vector.
        const float startConfidence = startShown ? history[static_cast<std::size_t> (line.start)].confidence : 0.0f;
        g.setColour (tokens.temperatureGround (tokens.temperatureLevel (startConfidence)));
        g.fillEllipse (270.0f, 200.0f, 12.0f, 12.0f);
        g.setColour (colours.text);
        g.drawEllipse (270.0f, 200.0f, 12.0f, 12.0f, 1.5f);
        g.drawEllipse (266.0f, 196.0f, 20.0f, 20.0f, 2.0f);
    }
    else
    {
        g.setColour (colours.text);
        g.drawLine (sliderLeft, 199.0f, sliderLeft, 213.0f, 1.5f);
    }

    // The ground-coloured disc hides the track beneath the far end, so the dashed circle looks
    // empty rather than crossed by the track's outline.
    g.setColour (colours.ground);
    g.fillEllipse (582.0f, 200.0f, 12.0f, 12.0f);
    juce::Path farEnd;
    farEnd.addEllipse (582.0f, 200.0f, 12.0f, 12.0f);
    strokeDashed (g, farEnd, colours.text, 1.5f);

    // stripPlace returns 0 for a start of -1 or a hidden entry, and the label function receives
    // that 0 as the place.
    painter.drawLabel (g, "note", 270.0f, 236.0f, sliderStartLabel (line.hasBest, stripPlace (history, line.start)), colours.text,
                    justifyLeft, 0.0f);
    painter.drawLabel (g, "note", 594.0f, 236.0f, "New", colours.text, justifyRight, 0.0f);
}

// Paints the handle from the look that hover, drag and the kept state give it. The offset moves
// disc, outline and grips together, and the shadow is placed relative to the moved disc.
void paintThumb (ViewPainter& painter, juce::Graphics& g, double position, bool previewPlays, const PanelColours& colours)
{
    const auto& tokens = DesignTokens::get();
    const float r = tokens.dimension ("slider-thumb", 11.0f), shadow = tokens.dimension ("slider-thumb-shadow", 3.0f);
    const bool kept = painter.answer.keptOnSlider;
    const auto look = thumbLook (painter.input.hover == elementId (ElementKind::answerSlider), painter.input.sliderDragging, kept, shadow);
    // The centre without the offset is kept for the sound bars, so they do not shift when the
    // thumb does.
    const float cx = sliderXForPosition (position), cy = sliderY;
    const float x = cx + look.offset, y = cy + look.offset;
    if (look.shadow > 0.0f)
    {
        g.setColour (tokenColour ("sticker-shadow"));
        g.fillEllipse (x + look.shadow - r, y + look.shadow - r, 2.0f * r, 2.0f * r);
    }
    // Keeping the position swaps the two sticker colours between the disc and its grips, while the
    // outline stays the same.
    g.setColour (tokenColour (kept ? "sticker-line" : "sticker"));
    g.fillEllipse (x - r, y - r, 2.0f * r, 2.0f * r);
    g.setColour (tokenColour ("sticker-line"));
    g.drawEllipse (x - r, y - r, 2.0f * r, 2.0f * r, 2.0f);
    g.setColour (tokenColour (kept ? "sticker" : "sticker-line"));
    for (float grip : { x - 2.5f, x + 2.5f })
        g.drawLine (grip, y - 4.0f, grip, y + 4.0f, 1.5f);

    // The bars show only while a drag is being heard. They stand on y 189 and grow upwards, 2.5 px
    // wide and 5 px apart, with heights that follow the clock.
    if (painter.input.sliderDragging && previewPlays)
    {
        g.setColour (colours.text);
        for (int bar = 0; bar < 3; ++bar)
        {
            const float height = soundBarHeight (bar, painter.nowMs());
            g.fillRect (cx - 6.0f + 5.0f * static_cast<float> (bar), 189.0f - height, 2.5f, height);
        }
    }
}

// Paints the line and its labels dimmed once the position is kept, then the thumb at full strength
// over them.
void paintSlider (ViewPainter& painter, juce::Graphics& g, const std::vector<guess::HistoryEntry>& history, const SliderLine& line, bool previewPlays,
                  const PanelColours& colours)
{
    heading (painter, g, painter.answer.keptOnSlider ? "Kept. Guessing from here" : "Drag to where it's warmer", colours);
    slideRateSwitch (painter, g, false, colours);
    {
        // The clip must be set before the transparency layer begins. Locals are destroyed in
        // reverse order, so the layer also ends before the clip is restored.
        const juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (juce::Rectangle<int> (260, 190, 344, 52)); // the layer covers only the line and its labels
        const ScopedTransparency dimmed (g, painter.answer.keptOnSlider ? 0.55f : 1.0f);
        paintSliderEnds (painter, g, history, line, DesignTokens::get().dimension ("slider-track-height", 8.0f), colours);
    }
    // Painted after the block closes, so the thumb is not dimmed and the sound bars above y 190
    // are not cut off.
    paintThumb (painter, g, line.position, previewPlays, colours);
    // The whole strip around the track takes the pointer, not just the thumb, and it is registered
    // in the kept state too.
    painter.addHitRegion ({ 260.0f, 184.0f, 344.0f, 44.0f }, elementId (ElementKind::answerSlider));
}

// Returns 0 both when there is no valid current entry and when that entry has no rating;
// paintRatingRow takes 0 as nothing selected.
int currentRating (const SessionLink& session)
{
    const auto& history = session.history();
    const int current = session.currentEntry();
    if (current < 0 || current >= static_cast<int> (history.size()))
        return 0;
    return history[static_cast<std::size_t> (current)].rating.value_or (0);
}
} // namespace

void ViewPainter::paintAnswerPanel (juce::Graphics& g, juce::Colour text, juce::Colour ground, juce::Colour hover)
{
    const PanelColours colours { text, ground, hover };
    const auto& history = session.history();
    const auto* gallery = session.gallery();
    const auto* line = session.line();
    const bool previewPlays = session.previewPlaying();

    // Only the gallery and slider cases dereference their pointers, so answerStateFor must return
    // those states only when the matching pointer is set. It is told about both for that reason.
    switch (answerStateFor (gallery != nullptr, line != nullptr, session.rateMode(), history))
    {
        case AnswerState::gallery:
            paintGallery (*this, g, *gallery, previewPlays, colours);
            break;
        case AnswerState::startText:
            paintStartText (*this, g, colours);
            break;
        case AnswerState::ratingRow:
            heading (*this, g, "Compared with the last sound", colours);
            paintRatingRow (*this, g, currentRating (session), colours);
            break;
        case AnswerState::rateSwitch:
            heading (*this, g, "Compared with the last sound", colours);
            slideRateSwitch (*this, g, true, colours);
            // In this state the chips start with none highlighted, whatever rating the current
            // entry may have.
            paintRatingRow (*this, g, 0, colours);
            break;
        case AnswerState::slider:
            paintSlider (*this, g, history, { line->position, line->line.hasBest, session.lineStartEntry() }, previewPlays, colours);
            break;
    }
}
} // namespace quillotone::ui
