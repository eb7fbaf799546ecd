// The header bar: logo, search title and sound count, New search, meters, master level and the settings button.

#include "ui/view/QuillotoneView.h"

#include "guess/GuessEngine.h"
#include "params/ParamRegistry.h"
#include "ui/design/DesignTokens.h"
#include "ui/drawing/DrawingPrimitives.h"
#include "ui/drawing/PictureCache.h"
#include "ui/geometry/HeaderGeometry.h"
#include "ui/geometry/HistoryStripGeometry.h"

#include <algorithm>

namespace quillotone::ui
{
namespace
{
constexpr float titleX = 292.46f;

// Draws each channel's full track first and the level over it. A fraction of 0.5 fills 25 of the
// 50 px; at zero or below only the track shows.
void paintMeters (juce::Graphics& g, const std::array<float, 2>& levels)
{
    for (std::size_t channel = 0; channel < levels.size(); ++channel)
    {
        const float y = channel == 0 ? 17.0f : 24.0f;
        g.setColour (tokenColour ("line"));
        g.fillRect (914.0f, y, 50.0f, 3.0f);
        const float fraction = meterFraction (levels[channel]);
        if (fraction <= 0.0f)
            continue;
        // Judged by the level itself, not by the fraction that sets the bar's length.
        g.setColour (tokenColour (levels[channel] > meterClipLevel ? "meter-clip" : "meter"));
        g.fillRect (914.0f, y, 50.0f * fraction, 3.0f);
    }
}

// The three dots are centred on the button: the middle one at x = 1040 + 22 = 1062, all of them at
// y = 8 + 14 = 22.
void paintSettingsButton (juce::Graphics& g, bool highlighted)
{
    if (highlighted)
    {
        g.setColour (tokenColour ("row-hover"));
        g.fillRoundedRectangle (1040.0f, 8.0f, 44.0f, 28.0f, 14.0f);
    }
    g.setColour (tokenColour ("text"));
    for (float cx : { 1054.0f, 1062.0f, 1070.0f })
        g.fillEllipse (cx - 2.0f, 20.0f, 4.0f, 4.0f);
}
} // namespace

// Fills its own ground first, which lets the cached logo and most labels be drawn as lying on one
// known colour.
void ViewPainter::paintHeader (juce::Graphics& g)
{
    const auto ground = tokenColour ("ground");
    g.setColour (ground);
    g.fillRect (0.0f, 0.0f, designWidth, 44.0f);
    // Without a logo drawable this step is skipped. The extra 1 px around its bounds leaves room
    // for soft edges.
    if (view.headerLockup() != nullptr)
        pictureCache().paint (g, view.headerLockup()->getDrawableBounds().expanded (1.0f), { headerLockupPicture }, ground,
                                  [this] (juce::Graphics& target) { view.headerLockup()->drawAt (target, 0.0f, 0.0f, 1.0f); });

    // Counts only the entries the history strip shows, so the header and the strip agree. Five
    // shown entries of which two have a rating give 5 and 2.
    int shown = 0, rated = 0;
    const auto& history = session.history();
    for (const int index : shownEntries (history))
    {
        ++shown;
        rated += history[static_cast<std::size_t> (index)].rating.has_value() ? 1 : 0;
    }
    const juce::String title = "Search " + juce::String (session.searchNumber());
    // Must be the font the title is drawn in, because the sound count starts 10 px after the
    // measured end of the title. A longer search number pushes the count to the right.
    const auto titleFont = fontFor ("session");
    drawLabelOn (ground, g, "session", titleX, 27.0f, title, tokenColour ("text"), justifyLeft, 0.0f);
    drawLabelOn (ground, g, "session-meta", titleX + titleFont.getStringWidthFloat (title) + 10.0f, 27.0f, soundCountText (shown, rated),
                 tokenColour ("muted"), justifyLeft, 0.0f);

    if (view.noAudioOutput())
    {
        // Right-aligned before New search, clear of the longest sound counts.
        drawLabelOn (ground, g, "label", 738.0f, 19.0f, "No audio output", tokenColour ("accent"), justifyRight, 0.0f);
        drawLabelOn (ground, g, "note", 738.0f, 32.0f, "Choose a device in Options > Audio/MIDI Settings", tokenColour ("muted"),
                     justifyRight, 200.0f);
    }

    drawButton (g, { 752.0f, 10.0f, 104.0f, 24.0f }, "New search", elementId (ElementKind::newSearch), false, false);
    drawLabelOn (ground, g, "label", 872.0f, 26.0f, "Master", tokenColour ("muted"), justifyLeft, 0.0f);
    paintMeters (g, animation.meterLevels);

    const auto masterId = elementId (ElementKind::knob, "master_level");
    const int master = view.paramIndex ("master_level");
    // A negative index means there is no such parameter; then neither the value nor its hit region
    // appears.
    if (master >= 0)
    {
        // The drag test keeps the value highlighted when the pointer leaves the region in the
        // middle of a drag.
        const bool active = input.hover == masterId || (input.drag.has_value() && input.drag->parameter == master);
        drawLabel (g, "value", 1030.0f, 26.0f, view.valueText (master), tokenColour (active ? "accent" : "text"), justifyRight, 0.0f);
        // Wider than the text and the same size for every value, so the target doesn't change as
        // the number does. It begins at 968, just right of the meters, which end at 964.
        addHitRegion ({ 968.0f, 6.0f, 64.0f, 32.0f }, masterId);
    }

    const auto& settingsId = elementId (ElementKind::settings);
    // Stays highlighted as long as the popover is open, even with the pointer elsewhere.
    paintSettingsButton (g, popovers.settings || input.hover == settingsId);
    addHitRegion ({ 1040.0f, 8.0f, 44.0f, 28.0f }, settingsId);
}
} // namespace quillotone::ui
