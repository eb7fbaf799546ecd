#pragma once

// The answer area's state (what it asks for), where its slider, chips and tiles lie, and what it says.

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>
#include <vector>

namespace quillotone::guess
{
struct HistoryEntry;
}

namespace quillotone::ui
{
enum class AnswerState
{
    gallery,
    startText,
    ratingRow,
    rateSwitch,
    slider
};
AnswerState answerStateFor (bool galleryPending, bool linePending, bool rateMode, const std::vector<guess::HistoryEntry>& history) noexcept;

inline constexpr float sliderLeft = 276.0f;
inline constexpr float sliderWidth = 312.0f;
inline constexpr float sliderY = 206.0f;
// Line position 0..1 for a pointer x.
double sliderPositionForX (float x) noexcept;
float sliderXForPosition (double position) noexcept;

// Offset of the thumb and the size of its shadow (0 for none).
struct ThumbLook
{
    float offset = 0.0f;
    float shadow = 0.0f;
};
ThumbLook thumbLook (bool hovered, bool dragging, bool kept, float shadowSize) noexcept;

// Height of sound bar j (0 to 2) over the dragged thumb.
float soundBarHeight (int bar, double nowMs) noexcept;

// Rating chips: x and width of chip n (1 to 5).
juce::Rectangle<float> ratingChipBounds (int rating) noexcept;

// Gallery tile i at the given tile size and gap.
juce::Rectangle<float> tileBounds (int tile, float width, float height, float gap) noexcept;
// The tile's glyph: a closed shape over the ten envelope levels starting at x gx, its height
// following the brightness.
juce::Path tileGlyph (float gx, const std::array<float, 10>& envelope, float brightness);
// x of a playing tile's playhead: one sweep over the glyph every 1.5 s.
float playheadX (float gx, double nowMs) noexcept;

// "Which is closest?" or "Which kind of <category>?".
juce::String galleryHeading (std::optional<int> familyCategory);
// "Best" or "Now", followed by " (n)" when the start entry has a place on the strip.
juce::String sliderStartLabel (bool hasBest, int stripPlace);
} // namespace quillotone::ui
