// Overlays above the page: the new-search toast, the pick list, the Settings and Preview popovers, the tooltip.

#include "ui/view/QuillotoneView.h"

#include "params/ParamRegistry.h"
#include "processor/PreviewPlayer.h"
#include "ui/design/DesignTokens.h"
#include "ui/drawing/DrawingPrimitives.h"
#include "ui/geometry/OverlayGeometry.h"

namespace quillotone::ui
{
namespace
{
// Draws the layers above the page, each from its own piece of state: the session's open undo, the
// popover flags and pick list, the tooltip's id and start time. The paint methods check that state
// first and return without drawing or registering anything when their layer is closed. The
// popovers and the pick list begin with paintPanel, which fills the ground and registers the whole
// panel as a hit region; the regions of the rows and fields within it follow.
void paintPanel (ViewPainter& painter, juce::Graphics& g, juce::Rectangle<float> panel)
{
    g.setColour (tokenColour ("popover-ground"));
    g.fillRect (panel);
    g.setColour (tokenColour ("popover-line"));
    g.drawRect (panel, 1.0f);
    painter.addHitRegion (panel, elementId (ElementKind::popover));
}

// Draws a segmented control in the colours the popovers share. When left out, available is the
// largest int, so no segment lies beyond the limit; the window sizes pass a smaller count.
void popoverSegmented (ViewPainter& painter, juce::Graphics& g, juce::Rectangle<float> bounds, const juce::StringArray& items, int selected,
                       const juce::String& prefix, int available = std::numeric_limits<int>::max())
{
    painter.drawSegmented (g, bounds, items, selected, prefix, tokenColour ("text"), tokenColour ("ground"), tokenColour ("field"),
                        tokenColour ("line"), 1.0f, available);
}

// The window sizes from the smallest up to the last whose window fits the display.
int fittingWindowSizes (const ViewPainter& painter)
{
    // Counting stops at the first scale that doesn't fit, so the result is a leading run: if the
    // third fails it is 2, even if a later one would fit. With none fitting it is 0.
    int count = 0;
    while (count < static_cast<int> (windowScales.size()) && painter.view.windowScaleFits (windowScales[static_cast<std::size_t> (count)]))
        ++count;
    return count;
}

// A row of a popover: its label on the left, its control at the right.
juce::Rectangle<float> rowControl (juce::Rectangle<float> panel, float rowY)
{
    // The 86 is the width of 72 plus a margin of 14, the same as the label has on the left. In the
    // Settings panel, which ends at 1084, the control runs from 998 to 1070.
    return { panel.getRight() - 86.0f, rowY, 72.0f, 20.0f };
}

void rowLabel (ViewPainter& painter, juce::Graphics& g, juce::Rectangle<float> panel, float rowY, const char* label)
{
    painter.drawLabel (g, "label", panel.getX() + 14.0f, rowY + 15.0f, label, tokenColour ("text"), justifyLeft, 0.0f);
}

// A label and a parameter stepper on one row of a popover.
void stepperRow (ViewPainter& painter, juce::Graphics& g, juce::Rectangle<float> panel, float rowY, const char* label, const char* id)
{
    rowLabel (painter, g, panel, rowY, label);
    const int index = painter.view.paramIndex (id);
    // An unknown parameter leaves the stepper in place with empty text, whereas knobFieldRow stops
    // after the label.
    const auto text = index >= 0 ? painter.view.stepperText (index) : juce::String();
    painter.drawStepper (g, rowControl (panel, rowY), text, id, false);
}

// A label and a value field on one row of a popover; the field drags, wheels, steps and resets
// like a knob of its parameter.
void knobFieldRow (ViewPainter& painter, juce::Graphics& g, juce::Rectangle<float> panel, float rowY, const char* label, const char* id)
{
    rowLabel (painter, g, panel, rowY, label);
    const int index = painter.view.paramIndex (id);
    if (index < 0)
        return;
    const auto field = rowControl (panel, rowY);
    // The id is of the knob kind, so hover on the field is matched as it is for a knob.
    const auto knobId = elementId (ElementKind::knob, id);
    const bool active = painter.input.hover == knobId || (painter.input.drag.has_value() && painter.input.drag->parameter == index);
    fillPill (g, field, tokenColour ("field"));
    strokePill (g, field, tokenColour (active ? "muted" : "line"), 1.0f);
    painter.drawLabel (g, "value", field.getCentreX(), field.getCentreY() + 4.0f, painter.view.valueText (index), tokenColour ("text"), justifyCentre,
                    field.getWidth() - 16.0f);
    painter.addHitRegion (field, knobId);
}
} // namespace

void ViewPainter::paintToast (juce::Graphics& g)
{
    // The session decides from the current time whether the undo is still on offer; no timer is
    // kept here.
    if (! session.undoOpen (nowMs()))
        return;
    const float y = toastTop (view.keyboardShown());
    g.setColour (tokenColour ("tooltip-ground"));
    g.fillRoundedRectangle (16.0f, y, 260.0f, 32.0f, 16.0f);
    drawLabel (g, "tooltip", 32.0f, y + 20.0f, "Started a new search.", tokenColour ("tooltip-text"), justifyLeft, 0.0f);
    drawFittedText (g, fontFor ("heading").withHeight (11.0f), 258.0f, y + 20.0f, "Undo", tokenColour ("tooltip-text"), justifyRight, 0.0f);
    // Just the right-hand 60 units of the pill are registered, from 216 to its end at 276, around
    // the word Undo.
    addHitRegion ({ 216.0f, y, 60.0f, 32.0f }, elementId (ElementKind::undoNewSearch));
}

void ViewPainter::paintPickList (juce::Graphics& g)
{
    const auto& registry = params::registry();
    // The index is checked at both ends before it is used on the registry, so a list marked open
    // without a valid parameter draws nothing.
    if (! popovers.pickList.open || popovers.pickList.parameter < 0 || popovers.pickList.parameter >= static_cast<int> (registry.defs.size()))
        return;
    const auto& choices = registry.defs[static_cast<std::size_t> (popovers.pickList.parameter)].choices;
    const int count = static_cast<int> (choices.size());
    // The paint root has kept the first visible row within the choices.
    const auto list = pickListLayout (count, popovers.pickList.anchor, popovers.pickList.firstRow);
    paintPanel (*this, g, list.panel);

    const int selected = view.choiceOf (popovers.pickList.parameter);
    const float x = list.panel.getX(), w = list.panel.getWidth();
    for (int row = 0; row < list.rows; ++row)
    {
        const int choice = list.firstRow + row;
        const float rowY = list.rowY (row);
        // Parameter and choice together make the id, as in 12:3, so rows of two lists can't be
        // confused. The choice is counted from the start of the list and not from the first
        // visible row, so an id stays with its choice while the list scrolls.
        const auto id = elementId (ElementKind::pickRow, juce::String (popovers.pickList.parameter) + ":" + juce::String (choice));
        const juce::Rectangle<float> rowBounds (x + 4.0f, rowY, w - 8.0f, 22.0f);
        // The hover fill goes down first, so that the dot and the text lie over it.
        if (input.hover == id)
        {
            g.setColour (tokenColour ("row-hover"));
            g.fillRect (rowBounds);
        }
        if (choice == selected)
        {
            g.setColour (tokenColour ("text"));
            g.fillEllipse (x + 11.0f, rowY + 8.0f, 6.0f, 6.0f);
        }
        drawLabel (g, "menu", x + 26.0f, rowY + 15.0f, juce::String (choices[static_cast<std::size_t> (choice)]),
                   tokenColour (choice == selected ? "text" : "muted"), justifyLeft, 0.0f);
        addHitRegion (rowBounds, id);
    }
    if (const auto mark = list.scrollMark (count); ! mark.isEmpty())
    {
        g.setColour (tokenColour ("muted"));
        g.fillRect (mark);
    }
}

void ViewPainter::paintSettingsPopover (juce::Graphics& g)
{
    if (! popovers.settings)
        return;
    // The margin of 14 is built into the numbers below: controls start at 842 and end at 1070.
    // Moving the panel means moving them as well, apart from the four rows that take their x from
    // it.
    const juce::Rectangle<float> panel (828.0f, 40.0f, 256.0f, 346.0f);
    paintPanel (*this, g, panel);
    const auto text = tokenColour ("text"), muted = tokenColour ("muted");

    drawLabel (g, "title", 842.0f, 64.0f, "Settings", text, justifyLeft, 0.0f);
    drawToggle (g, 842.0f, 80.0f, session.glideEnabled(), elementId (ElementKind::glide));
    drawLabel (g, "label", 874.0f, 90.0f, "Glide to each guess", text, justifyLeft, 0.0f);
    drawToggle (g, 842.0f, 104.0f, session.autoPreview(), elementId (ElementKind::autoPreview));
    drawLabel (g, "label", 874.0f, 114.0f, "Play each guess", text, justifyLeft, 0.0f);

    drawLabel (g, "label", 842.0f, 144.0f, "Window size", muted, justifyLeft, 0.0f);
    // The segments must stand in the order of windowScales, since the count of fitting sizes is
    // taken from the start of that array.
    popoverSegmented (*this, g, { 842.0f, 150.0f, 228.0f, 22.0f }, { "75%", "100%", "125%", "150%", "200%" }, windowSizeIndex (navigation.windowScale), elementWord (ElementKind::windowSize),
                      fittingWindowSizes (*this));
    drawLabel (g, "label", 842.0f, 192.0f, "Voice", muted, justifyLeft, 0.0f);
    // The parameter's choice number selects the segment directly, so the texts must keep the order
    // of its choices.
    popoverSegmented (*this, g, { 842.0f, 198.0f, 228.0f, 22.0f }, { "Poly", "Mono", "Legato" }, view.choiceOf (view.paramIndex ("voice_mode")),
                      elementId (ElementKind::segment, "voice_mode"));

    stepperRow (*this, g, panel, 230.0f, "Voices", "voice_poly");
    knobFieldRow (*this, g, panel, 256.0f, "Glide", "voice_glide");
    stepperRow (*this, g, panel, 282.0f, "Bend up, semitones", "voice_bendUp");
    stepperRow (*this, g, panel, 308.0f, "Bend down, semitones", "voice_bendDown");

    drawLabel (g, "label", 842.0f, 350.0f, "Quality", muted, justifyLeft, 0.0f);
    popoverSegmented (*this, g, { 842.0f, 356.0f, 228.0f, 22.0f }, { "Eco", "Standard", "High" }, view.choiceOf (view.paramIndex ("quality")),
                      elementId (ElementKind::segment, "quality"));
}

void ViewPainter::paintPreviewPopover (juce::Graphics& g)
{
    if (! popovers.preview)
        return;
    paintPanel (*this, g, { 88.0f, 196.0f, 240.0f, 176.0f });
    const auto& settings = session.previewSettings();
    const auto text = tokenColour ("text");

    drawLabel (g, "title", 102.0f, 220.0f, "Preview", text, justifyLeft, 0.0f);
    drawLabel (g, "label", 102.0f, 246.0f, "Note", text, justifyLeft, 0.0f);
    drawStepper (g, { 242.0f, 232.0f, 72.0f, 20.0f }, noteName (settings.note), "pv_note", false);
    drawLabel (g, "label", 102.0f, 272.0f, "Length", text, justifyLeft, 0.0f);
    // One stepper serves two lengths: in chord mode it shows the chord's, in other modes the
    // note's, under the same id.
    const float length = settings.mode == previewChord ? settings.chordLength : settings.noteLength;
    drawStepper (g, { 242.0f, 258.0f, 72.0f, 20.0f }, secondsText (length), "pv_len", false);

    drawLabel (g, "label", 102.0f, 300.0f, "Chord", tokenColour ("muted"), justifyLeft, 0.0f);
    popoverSegmented (*this, g, { 102.0f, 306.0f, 212.0f, 22.0f }, { "Maj", "Min", "Sus2", "Maj7", "Min7" }, settings.chord, elementWord (ElementKind::previewChord));
    drawLabel (g, "label", 102.0f, 354.0f, "Hits", text, justifyLeft, 0.0f);
    // The rate counts from 1, so 2 becomes segment 1, which reads 1/16. The limits hold a value of
    // 0 or 4 on an end segment.
    popoverSegmented (*this, g, { 142.0f, 340.0f, 120.0f, 20.0f }, { "1/8", "1/16", "1/32" }, juce::jlimit (0, 2, settings.hitsRate - 1),
                      elementWord (ElementKind::previewHitsRate));
    drawToggle (g, 292.0f, 344.0f, settings.accent, elementId (ElementKind::previewAccent));
}

void ViewPainter::paintTooltips (juce::Graphics& g)
{
    if (input.tooltip.id.isEmpty() || nowMs() - input.tooltip.since < DesignTokens::get().ms ("tooltipDelay"))
        return;
    const auto text = tooltipText (input.tooltip.id, session, animation.relevance);
    if (text.isEmpty())
        return;
    const auto font = fontFor ("tooltip");
    // The width is measured in the font that draws the text, so the box follows its real length.
    // No hit region is added for a tooltip.
    const auto box = tooltipBounds (input.tooltip.anchor, font.getStringWidthFloat (text));
    g.setColour (tokenColour ("tooltip-ground"));
    g.fillRoundedRectangle (box, 11.0f);
    drawFittedText (g, font, box.getCentreX(), box.getY() + 15.0f, text, tokenColour ("tooltip-text"), justifyCentre, 0.0f);
}
} // namespace quillotone::ui
