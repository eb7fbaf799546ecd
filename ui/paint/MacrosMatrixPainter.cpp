// The macros module (four knobs with the user's names) and the modulation matrix (eight slots).

#include "ui/view/QuillotoneView.h"

#include "ui/design/DesignTokens.h"
#include "ui/drawing/DrawingPrimitives.h"

namespace quillotone::ui
{
// Draws four macro knobs in one module and up to eight modulation routes in another, placed from
// the bounds passed in. Each knob or row looks up its parameters first and is left out when one is
// missing. The knob and slider ids serve twice: they are compared with the current hover to pick
// the look, and they go with the hit regions, so both uses must share one spelling.
void ViewPainter::paintMacros (juce::Graphics& g, juce::Rectangle<float> bounds)
{
    const float x = bounds.getX(), y = bounds.getY(), h = bounds.getHeight();
    for (int a = 0; a < 4; ++a)
    {
        const auto [cx, cy] = QuillotoneView::macroCentre (bounds.getTopLeft(), a);
        const auto parameterId = "macro" + juce::String (a + 1);
        const auto knobId = elementId (ElementKind::knob, parameterId);
        const int index = view.paramIndex (parameterId);
        if (index < 0)
            continue;
        const bool dragged = input.drag.has_value() && input.drag->parameter == index;
        // A drag counts as hover, so the value stays on show when the pointer leaves the knob.
        const bool hovered = input.hover == knobId || dragged;
        drawKnob (g, cx, cy, 15.0f, index, hovered, dragged);
        addHitRegion ({ cx - 38.0f, cy - 30.0f, 76.0f, 46.0f }, knobId);

        if (rename.macro == a)
            continue; // the rename field covers the name
        const juce::Rectangle<float> nameRegion (cx - 38.0f, cy + 20.0f, 76.0f, 16.0f);
        if (hovered)
            drawLabel (g, "value", cx, cy + 33.0f, view.valueText (index), tokenColour ("text"), justifyCentre, 0.0f);
        else
            drawLabel (g, "label", cx, cy + 32.0f, ellipsisedToFit (fontFor ("label"), view.macroName (a), nameRegion.getWidth()),
                       tokenColour ("text"), justifyCentre, nameRegion.getWidth());
        // Registered even while the value stands in the name's place. The 4 units between cy + 16
        // and cy + 20 belong to neither region.
        addHitRegion (nameRegion, elementId (ElementKind::macroName, a));
    }
    drawLabel (g, "note", x + 10.0f, y + h - 30.0f, "Yours alone: the guess", tokenColour ("muted"), justifyLeft, 0.0f);
    drawLabel (g, "note", x + 10.0f, y + h - 16.0f, "never moves a macro.", tokenColour ("muted"), justifyLeft, 0.0f);
}

void ViewPainter::paintModMatrix (juce::Graphics& g, juce::Rectangle<float> bounds)
{
    const float x = bounds.getX(), y = bounds.getY();
    // Rows share the height left under the headings, up to 34 each: a module 300 high gives 244 /
    // 8 = 30.5, and from 328 upwards the limit holds.
    const float rowHeight = std::min ((bounds.getHeight() - 56.0f) / 8.0f, 34.0f);
    const auto muted = tokenColour ("muted");
    drawLabel (g, "label", x + 30.0f, y + 46.0f, "Source", muted, justifyLeft, 0.0f);
    drawLabel (g, "label", x + 160.0f, y + 46.0f, "Destination", muted, justifyLeft, 0.0f);
    drawLabel (g, "label", x + 306.0f, y + 46.0f, "Amount", muted, justifyLeft, 0.0f);

    for (int n = 1; n <= 8; ++n)
    {
        const auto& slot = view.matrixSlots()[static_cast<size_t> (n - 1)];
        // A skipped slot leaves its row empty, since ry comes from n and not from a count of the
        // rows drawn.
        if (slot.source < 0 || slot.destination < 0 || slot.amount < 0)
            continue;
        const float ry = y + 54.0f + static_cast<float> (n - 1) * rowHeight;
        const auto prefix = "mtx" + juce::String (n) + "_";
        drawLabel (g, "index", x + 10.0f, ry + 15.0f, juce::String (n), muted, justifyLeft, 0.0f);
        drawMenuField (g, { x + 26.0f, ry, 116.0f, 22.0f }, view.valueText (slot.source), elementId (ElementKind::menuField, prefix + "src"),
                       session.isChanged (slot.source));

        juce::Path arrow;
        arrow.startNewSubPath (x + 146.0f, ry + 11.0f);
        arrow.lineTo (x + 154.0f, ry + 11.0f);
        arrow.startNewSubPath (x + 151.0f, ry + 8.0f);
        arrow.lineTo (x + 154.0f, ry + 11.0f);
        arrow.lineTo (x + 151.0f, ry + 14.0f);
        g.setColour (muted);
        g.strokePath (arrow, juce::PathStrokeType (1.25f));

        drawMenuField (g, { x + 158.0f, ry, 142.0f, 22.0f }, view.valueText (slot.destination), elementId (ElementKind::menuField, prefix + "dst"),
                       session.isChanged (slot.destination));

        const auto sliderId = elementId (ElementKind::amountSlider, prefix + "amt");
        const float ax = x + 306.0f;
        const float amount = view.plainValue (slot.amount);
        const bool dragged = input.drag.has_value() && input.drag->parameter == slot.amount;
        const bool hovered = input.hover == sliderId || dragged;
        const juce::Graphics::ScopedSaveState clip (g);
        // The clip limits the transparency layer to the slider and the space above and to the left
        // of it, where the right-aligned value is written. It has to be set before the layer
        // opens.
        g.reduceClipRegion (juce::Rectangle<float> (ax - 48.0f, ry - 14.0f, 116.0f, 36.0f).getSmallestIntegerContainer());
        // With source choice 0 the amount is dimmed; the two menus are already drawn and keep full
        // strength.
        const ScopedTransparency layer (g, view.choiceOf (slot.source) == 0 ? 0.38f : 1.0f);
        g.setColour (tokenColour ("line"));
        g.fillRoundedRectangle (ax, ry + 9.0f, 64.0f, 4.0f, 2.0f);
        const float half = amount * 32.0f;
        // A value that is still gliding is marked in the same way as a changed one.
        const bool marked = session.isChanged (slot.amount) || session.glide (slot.amount).has_value();
        g.setColour (tokenColour (marked ? "accent" : "mod"));
        // The fill grows from the centre either way: amount -0.5 gives half = -16, so it starts at
        // ax + 16 and is 16 wide, while +0.5 starts at ax + 32.
        g.fillRect (std::min (ax + 32.0f + half, ax + 32.0f), ry + 9.0f, std::abs (half), 4.0f);
        g.setColour (muted);
        g.drawLine (ax + 32.0f, ry + 5.0f, ax + 32.0f, ry + 17.0f, 1.0f);
        if (hovered)
            drawLabel (g, "value", ax + 64.0f, ry - 1.0f, view.valueText (slot.amount), tokenColour ("text"), justifyRight, 0.0f);
        addHitRegion ({ ax, ry, 64.0f, 22.0f }, sliderId);
    }
}
} // namespace quillotone::ui
