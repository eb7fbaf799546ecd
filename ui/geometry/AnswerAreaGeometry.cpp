// The answer area's state, its slider, chip and tile geometry and its texts.

#include "ui/geometry/AnswerAreaGeometry.h"

#include "guess/GuessEngine.h"
#include "guess/SoundCategory.h"

#include <array>
#include <cmath>

namespace quillotone::ui
{
AnswerState answerStateFor (bool galleryPending, bool linePending, bool rateMode, const std::vector<guess::HistoryEntry>& history) noexcept
{
    // The order decides: a pending gallery wins over a pending line, and rateMode counts only
    // while a line is pending.
    if (galleryPending)
        return AnswerState::gallery;
    // Only a single, still unrated entry gives the start text; an empty history falls through to
    // the rating row.
    if (! linePending)
        return history.size() == 1 && ! history.front().rating.has_value() ? AnswerState::startText : AnswerState::ratingRow;
    return rateMode ? AnswerState::rateSwitch : AnswerState::slider;
}

double sliderPositionForX (float x) noexcept
{
    // Pointers beyond the ends clamp: x 432 gives 156 / 312 = 0.5, x 200 gives 0.
    return juce::jlimit (0.0, 1.0, static_cast<double> (x - sliderLeft) / static_cast<double> (sliderWidth));
}

float sliderXForPosition (double position) noexcept
{
    return sliderLeft + sliderWidth * static_cast<float> (juce::jlimit (0.0, 1.0, position));
}

ThumbLook thumbLook (bool hovered, bool dragging, bool kept, float shadowSize) noexcept
{
    // Dragging beats kept, and kept beats hover. Offset plus shadow stays at shadowSize except
    // when kept, so the shadow's far edge holds still while the thumb lifts or sinks.
    if (hovered && ! dragging && ! kept)
        return { -1.0f, shadowSize + 1.0f };
    if (dragging)
        return { shadowSize, 0.0f };
    if (kept)
        return { 0.0f, 0.0f };
    return { 0.0f, shadowSize };
}

float soundBarHeight (int bar, double nowMs) noexcept
{
    // Ranges from 3 to 8; the 1.3 radians per bar keep neighbours out of step.
    return 3.0f + 5.0f * static_cast<float> (std::abs (std::sin (1.3 * bar + nowMs / 140.0)));
}

juce::Rectangle<float> ratingChipBounds (int rating) noexcept
{
    static constexpr std::array<float, 5> widths { 70.0f, 62.0f, 54.0f, 68.0f, 50.0f };
    const int n = juce::jlimit (1, 5, rating);
    float x = 260.0f;
    // Sums the widths and 8 px gaps of the chips before this one: rating 3 starts at 260 + 78 + 70
    // = 408.
    for (int k = 1; k < n; ++k)
        x += widths[static_cast<std::size_t> (k - 1)] + 8.0f;
    return { x, 184.0f, widths[static_cast<std::size_t> (n - 1)], 40.0f };
}

juce::Rectangle<float> tileBounds (int tile, float width, float height, float gap) noexcept
{
    return { 260.0f + static_cast<float> (tile) * (width + gap), 182.0f, width, height };
}

juce::Path tileGlyph (float gx, const std::array<float, 10>& envelope, float brightness)
{
    // Brightness 0 still leaves 13.2 of the full 24 px, so a dark sound's shape stays visible.
    const float height = (0.55f + 0.45f * brightness) * 24.0f;
    juce::Path glyph;
    glyph.startNewSubPath (gx, 218.0f);
    // Ten levels 4 px apart span 36 px, the width that the closing corner and playheadX also use;
    // change them together.
    for (std::size_t k = 0; k < envelope.size(); ++k)
        glyph.lineTo (gx + static_cast<float> (k) * 4.0f, 218.0f - height * envelope[k]);
    glyph.lineTo (gx + 36.0f, 218.0f);
    glyph.closeSubPath();
    return glyph;
}

float playheadX (float gx, double nowMs) noexcept
{
    // The sweep wraps by the clock, not by the tile's start: nowMs 2250 leaves 750, halfway, at gx
    // + 18.
    return gx + 36.0f * static_cast<float> (std::fmod (nowMs, 1500.0) / 1500.0);
}

juce::String galleryHeading (std::optional<int> familyCategory)
{
    if (! familyCategory.has_value())
        return "Which is closest?";
    return "Which kind of " + juce::String (std::string (guess::soundCategoryName (*familyCategory))) + "?";
}

juce::String sliderStartLabel (bool hasBest, int place)
{
    juce::String label = hasBest ? "Best" : "Now";
    if (place > 0)
        label << " (" << place << ")";
    return label;
}
} // namespace quillotone::ui
