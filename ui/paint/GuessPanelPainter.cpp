// The guess panel: ground, thermometer, play and preview controls, compare, "Guess next"; its colours.

#include "ui/view/QuillotoneView.h"

#include "ui/design/DesignTokens.h"
#include "ui/drawing/DrawingPrimitives.h"
#include "ui/geometry/GuessPanelGeometry.h"
#include "ui/paint/GuessPanelParts.h"

namespace quillotone::ui
{
namespace
{
// The full width of the panel, which the wipe also measures from.
const juce::Rectangle<float> panelBounds { 0.0f, guessPanelTop, designWidth, guessPanelHeight };

// Fills the panel with one colour, or with two while the temperature wipe runs. The old ground
// goes down first over the whole panel, and the new one covers it from the left.
void paintGround (const ViewPainter& painter, juce::Graphics& g, double now)
{
    const auto& tokens = DesignTokens::get();
    const float t = temperatureWipeProgress (now, painter.animation.temperatureChangedAt, tokens.ms ("temperatureChange"));
    if (t >= 1.0f)
    {
        g.setColour (tokens.temperatureGround (painter.animation.temperatureLevel));
        g.fillRect (panelBounds);
        return;
    }
    g.setColour (tokens.temperatureGround (painter.animation.previousTemperatureLevel));
    g.fillRect (panelBounds);
    g.setColour (tokens.temperatureGround (painter.animation.temperatureLevel));
    // With an eased progress of 0.25 the new ground covers the left quarter of the panel.
    g.fillRect (panelBounds.withWidth (designWidth * tokens.ease ("legato", t)));
}

// The bulb's centre is (885 + 11, 69 + 11) = (896, 80), which is also where the tube starts and
// its middle height. Bulb, tube outline and filling share one colour, so they merge into one
// shape.
void paintThermometer (const ViewPainter& painter, juce::Graphics& g, const PanelColours& colours)
{
    g.setColour (colours.text);
    g.fillEllipse (885.0f, 69.0f, 22.0f, 22.0f);
    juce::Path tube;
    tube.addRoundedRectangle (896.0f, 74.0f, 170.0f, 12.0f, 6.0f);
    g.strokePath (tube, juce::PathStrokeType (1.5f));
    g.fillRoundedRectangle (896.0f, 74.0f, thermometerFill (painter.animation.confidence), 12.0f, 6.0f);
    painter.drawLabel (g, "sure", 884.0f, 122.0f, sureText (painter.animation.confidence), colours.text, justifyLeft, 0.0f);
}

// The shadow disc stays put, 3 px right of and below the resting face. Pressing moves the face and
// its symbol by 3 px, from 26 to 29, so it covers the shadow exactly.
void paintPlayButton (ViewPainter& painter, juce::Graphics& g, const PanelColours& colours, bool playing)
{
    const auto& id = elementId (ElementKind::play);
    const float d = painter.input.pressed == id ? 3.0f : 0.0f;
    g.setColour (colours.text);
    g.fillEllipse (29.0f, 177.0f, 48.0f, 48.0f);
    g.setColour (colours.ground);
    g.fillEllipse (26.0f + d, 174.0f + d, 48.0f, 48.0f);
    g.setColour (colours.text);
    g.drawEllipse (26.0f + d, 174.0f + d, 48.0f, 48.0f, 2.0f);
    if (playing)
    {
        g.fillRect (44.0f + d, 192.0f + d, 12.0f, 12.0f);
    }
    else
    {
        juce::Path triangle;
        // The face's centre is (50, 198). The triangle's corners average to x = (45 + 60 + 45) / 3
        // = 50, so it looks centred although its box isn't.
        triangle.addTriangle (45.0f + d, 186.5f + d, 60.0f + d, 198.0f + d, 45.0f + d, 209.5f + d);
        g.fillPath (triangle);
    }
    // Registered at the resting place, so the clickable area doesn't shift under the pointer
    // during a press.
    painter.addHitRegion ({ 26.0f, 174.0f, 48.0f, 48.0f }, id);
}

// Draws the mode switch and, 2 px to its right, the chevron that has its own hit region for the
// preview settings.
void paintPreviewControls (ViewPainter& painter, juce::Graphics& g, const PanelColours& colours, int mode)
{
    juce::StringArray modes;
    for (const char* label : previewModeLabels)
        modes.add (label);
    painter.drawSegmented (g, { 88.0f, 166.0f, 138.0f, 24.0f }, modes, mode, elementWord (ElementKind::previewMode), colours.text, colours.ground,
                        juce::Colours::transparentBlack, colours.text, 1.5f);

    juce::Path chevron;
    chevron.startNewSubPath (233.0f, 176.0f);
    chevron.lineTo (237.5f, 180.5f);
    chevron.lineTo (242.0f, 176.0f);
    g.setColour (colours.text);
    g.strokePath (chevron, juce::PathStrokeType (1.75f));
    painter.addHitRegion ({ 228.0f, 166.0f, 20.0f, 24.0f }, elementId (ElementKind::previewSettings));
}

// Takes the place of the answer panel while comparing. The number in each button's id carries the
// answer: 1 for warmer, 0 for colder.
void paintCompareAnswer (ViewPainter& painter, juce::Graphics& g, const PanelColours& colours)
{
    painter.drawLabel (g, "heading", 260.0f, 171.0f, "Warmer or colder than the best?", colours.text, justifyLeft, 0.0f);
    painter.drawPanelButton (g, { 260.0f, 184.0f, 160.0f, 40.0f }, "Warmer than best", elementId (ElementKind::compareAnswer, 1), false, colours.text, colours.ground,
                          colours.hover, false, true, false);
    painter.drawPanelButton (g, { 428.0f, 184.0f, 160.0f, 40.0f }, "Colder than best", elementId (ElementKind::compareAnswer, 0), false, colours.text, colours.ground,
                          colours.hover, false, true, false);
}

// Pressed and hovered looks differ only in the offset of the body and the depth of the shadow. The
// label moves with the body, but the hit region keeps its resting place.
void paintSticker (ViewPainter& painter, juce::Graphics& g, bool busyVisible, double now)
{
    const auto& id = elementId (ElementKind::guessNext);
    const auto look = stickerLook (painter.input.pressed == id, painter.input.hover == id);
    const float o = look.offset, k = look.shadow;
    // A look without a shadow skips the shape, which would otherwise lie exactly under the body.
    if (k > 0.0f)
    {
        g.setColour (tokenColour ("sticker-shadow"));
        g.fillRoundedRectangle (612.0f + o + k, 168.0f + o + k, 240.0f, 56.0f, 28.0f);
    }
    const juce::Rectangle<float> body (612.0f + o, 168.0f + o, 240.0f, 56.0f);
    g.setColour (tokenColour ("sticker"));
    g.fillRoundedRectangle (body, 28.0f);
    g.setColour (tokenColour ("sticker-line"));
    g.drawRoundedRectangle (body, 28.0f, 2.0f);
    painter.drawLabel (g, "guess", 732.0f + o, 202.0f + o, stickerLabel (busyVisible, now), tokenColour ("sticker-text"), justifyCentre,
                    0.0f);
    painter.addHitRegion ({ 612.0f, 168.0f, 240.0f, 56.0f }, id);
}
} // namespace

// Negative levels are treated as level 0.
PanelColours panelColours (int temperatureLevel)
{
    const auto& tokens = DesignTokens::get();
    const int level = std::max (temperatureLevel, 0);
    // The order must match the struct's members: text, ground, hover.
    return { tokens.temperatureText (level), tokens.temperatureGround (level), tokens.temperatureHover (level) };
}

// Uses the same wipe progress as paintGround. paintHints relies on the result to choose between
// cached chips and direct drawing.
std::optional<juce::Colour> plainPanelGround (const ViewPainter& painter)
{
    const auto& tokens = DesignTokens::get();
    if (temperatureWipeProgress (painter.nowMs(), painter.animation.temperatureChangedAt, tokens.ms ("temperatureChange")) < 1.0f)
        return std::nullopt;
    return tokens.temperatureGround (painter.animation.temperatureLevel);
}

// Paints the ground first, since everything else lies on it. During a wipe the text and marks
// already take the colours of the new level.
void ViewPainter::paintGuessPanel (juce::Graphics& g)
{
    // Read once, so the wipe and the sticker's label work from the same moment.
    const double now = nowMs();
    paintGround (*this, g, now);
    const auto colours = panelColours (animation.temperatureLevel);

    paintHistoryStrip (*this, g, colours);
    paintThermometer (*this, g, colours);
    paintMattersMost (*this, g, colours);

    const bool comparing = session.comparing();
    paintPlayButton (*this, g, colours, session.previewPlaying());
    paintPreviewControls (*this, g, colours, session.previewMode());

    const bool canCompare = session.canCompare();
    {
        // A disabled button is drawn through a transparency layer as large as the clip: keep it small.
        const juce::Rectangle<float> compare (88.0f, 202.0f, 156.0f, 24.0f);
        const juce::Graphics::ScopedSaveState clipped (g);
        // The 2 px margin leaves room for the outline, which is drawn partly outside the button's
        // bounds.
        g.reduceClipRegion (compare.expanded (2.0f).getSmallestIntegerContainer());
        // Disabled only when no comparison is running and none can start. While comparing, the
        // button stays enabled whatever canCompare says, so there is a way back.
        drawPanelButton (g, compare, comparing ? "Back to this sound" : "Compare with best", elementId (ElementKind::compare), comparing, colours.text, colours.ground,
                         colours.hover, false, false, ! comparing && ! canCompare);
    }

    // The two share the same space in the panel, so just one of them is painted and registers its
    // buttons.
    if (comparing)
        paintCompareAnswer (*this, g, colours);
    else
        paintAnswerPanel (g, colours.text, colours.ground, colours.hover);

    paintSticker (*this, g, session.isBusyVisible(), now);
    paintHints (*this, g, colours);
}
} // namespace quillotone::ui
