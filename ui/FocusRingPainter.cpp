#include "ui/QuillotoneView.h"

#include "ui/DesignTokens.h"

#include <algorithm>

namespace quillotone::ui
{
// The keyboard-focus ring: 3 px outside the focused element's first region, square or a pill as
// the element table says.
void QuillotoneView::paintFocusRing (juce::Graphics& g)
{
    if (focusedId.isEmpty() || ! hasKeyboardFocus (false))
        return;
    const auto found = std::find_if (hitList.begin(), hitList.end(), [this] (const HitRegion& r) { return r.id == focusedId; });
    if (found == hitList.end())
        return;
    const auto& b = found->bounds;
    const juce::Rectangle<float> ring (b.getX() - 3.0f, b.getY() - 3.0f, std::max (b.getWidth() + 6.0f, 0.0f),
                                       std::max (b.getHeight() + 6.0f, 0.0f));
    g.setColour (tokenColour ("focus"));
    juce::Path outline;
    if (hasSquareFocusRing (focusedId))
        outline.addRectangle (ring);
    else
        outline.addRoundedRectangle (ring, ring.getHeight() * 0.5f);
    g.strokePath (outline, juce::PathStrokeType (2.0f));
}
} // namespace quillotone::ui
