// The keyboard-focus ring around the focused element.

#include "ui/view/QuillotoneView.h"

#include "ui/design/DesignTokens.h"

#include <algorithm>

namespace quillotone::ui
{
// The keyboard-focus ring: 3 px outside the focused element's first region, square or a pill as
// the element table says.
void ViewPainter::paintFocusRing (juce::Graphics& g)
{
    if (input.focus.isEmpty() || ! view.hasKeyboardFocus (false))
        return;
    const auto found = std::find_if (hits.begin(), hits.end(), [this] (const HitRegion& r) { return r.id == input.focus; });
    if (found == hits.end())
        return;
    const auto& b = found->bounds;
    const juce::Rectangle<float> ring (b.getX() - 3.0f, b.getY() - 3.0f, std::max (b.getWidth() + 6.0f, 0.0f),
                                       std::max (b.getHeight() + 6.0f, 0.0f));
    g.setColour (tokenColour ("focus"));
    juce::Path outline;
    if (hasSquareFocusRing (input.focus))
        outline.addRectangle (ring);
    else
        outline.addRoundedRectangle (ring, ring.getHeight() * 0.5f);
    g.strokePath (outline, juce::PathStrokeType (2.0f));
}
} // namespace quillotone::ui
