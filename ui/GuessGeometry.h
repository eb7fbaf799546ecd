#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>
#include <vector>

namespace quillotone::guess
{
struct HistoryEntry;
class GuessEngine;
} // namespace quillotone::guess

namespace quillotone::ui
{
// Geometry and texts of the guess panel, its history strip, the answer area, the header and the
// overlays: everything the painters compute that does not depend on a graphics context. All
// positions are design px of the 1100 x 700 view; times are milliseconds of the millisecond clock.

// ---- Guess panel ----------------------------------------------------------------------------------
inline constexpr float guessPanelTop = 44.0f;
inline constexpr float guessPanelHeight = 208.0f;

// Progress 0..1 of the panel's colour wipe after a temperature change (1 when none was stamped).
float temperatureWipeProgress (double nowMs, double changedAtMs, float durationMs) noexcept;

// "Guess next", or "Guessing" with one to three dots that change every 125 ms of the clock.
juce::String stickerLabel (bool busyVisible, double nowMs);

// How far the "Guess next" sticker moves and how large its shadow is.
struct StickerLook
{
    float offset = 0.0f;
    float shadow = 4.0f;
};
StickerLook stickerLook (bool pressed, bool hovered) noexcept;

// Width of the thermometer's filled part for a confidence in 0..1.
float thermometerFill (float confidence) noexcept;
// "<confidence in percent> % sure" without the space: "42% sure".
juce::String sureText (float confidence);

// ---- History strip --------------------------------------------------------------------------------
inline constexpr float historyVisibleWidth = 784.0f;
inline constexpr float historyLineY = 96.0f;

struct HistoryStripLayout
{
    int items = 0; // shown entries, plus the pending item while an offer waits
    float spacing = 92.0f;
    float contentWidth = 0.0f;
    float maxScroll = 0.0f;
    float scroll = 0.0f;

    float itemX (int i) const noexcept { return 38.0f + static_cast<float> (i) * spacing - scroll; }
    float lastX() const noexcept { return itemX (items - 1); }
    bool scrolls() const noexcept { return maxScroll > 0.0f; }
    // Items whose centre lies outside 4..884 are neither drawn nor hit.
    static bool isDrawn (float x) noexcept { return x >= 4.0f && x <= 884.0f; }
    // The overview bar's thumb (only meaningful while the strip scrolls).
    juce::Rectangle<float> overviewThumb() const noexcept;
};

// The strip for this many shown entries, with or without a pending item, at the user's scroll
// (none follows the newest entries).
HistoryStripLayout historyStripLayout (int shownEntries, bool pendingItem, std::optional<float> userScroll) noexcept;

// Radius of an entry before growth and size scaling: 9 for an answered entry, 5 + 2 x rating for
// a rated one, 5 otherwise.
float historyBaseRadius (const guess::HistoryEntry& entry) noexcept;
// Answered (a line commit or a gallery pick) or rated: drawn filled in its own temperature.
bool historyEntryIsFilled (const guess::HistoryEntry& entry) noexcept;

// The indices of the shown history entries in history order.
std::vector<int> shownEntries (const std::vector<guess::HistoryEntry>& history);
// The 1-based place of a history index on the strip, 0 when the strip does not show it.
int stripPlace (const std::vector<guess::HistoryEntry>& history, int index) noexcept;

// "Matters most: A, B", naming the two most relevant lock groups that reach 0.4, or "Nothing stands
// out yet". relevance is in the lock-group order.
juce::String mattersMostText (const std::vector<float>& relevance);

// Rectangle of "Looking for" chip k (0 to 4).
juce::Rectangle<float> hintChipBounds (int chip) noexcept;
// The sound category of each hint chip: pad, perc, bass, lead, fx.
inline constexpr std::array<int, 5> hintChipCategories { 0, 3, 2, 4, 5 };

// ---- Answer area ----------------------------------------------------------------------------------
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

// ---- Header ---------------------------------------------------------------------------------------
// "1 sound, 0 rated", "2 sounds, 1 rated".
juce::String soundCountText (int shown, int rated);
// Share 0..1 of the meter bar for a linear peak: -60 dB and below nothing, 0 dBFS the full bar.
float meterFraction (float level) noexcept;
inline constexpr float meterClipLevel = 0.891f;

// ---- Overlays -------------------------------------------------------------------------------------
// The tooltip's rectangle for a text of this width anchored at the pointer.
juce::Rectangle<float> tooltipBounds (juce::Point<float> anchor, float textWidth) noexcept;
// The toast's top edge with and without the on-screen keyboard.
float toastTop (bool keyboardShown) noexcept;

struct PickListLayout
{
    int rows = 0;
    int firstRow = 0;
    juce::Rectangle<float> panel;
    float rowY (int row) const noexcept { return panel.getY() + 4.0f + static_cast<float> (row) * 22.0f; }
    // The scroll mark while more choices exist than rows (empty otherwise).
    juce::Rectangle<float> scrollMark (int count) const noexcept;
};
// A drop-down of count choices under (or, low in the window, above) the anchor, with the first
// visible row clamped into range.
PickListLayout pickListLayout (int count, juce::Rectangle<float> anchor, int firstRow) noexcept;

// The window scales of the Settings popover's "Window size" cells, 75 % to 200 %.
inline constexpr std::array<float, 5> windowScales { 0.75f, 1.0f, 1.25f, 1.5f, 2.0f };
// The window-size cell for a scale: the last of 75 % .. 200 % within 0.01, else 100 %.
int windowSizeIndex (float scale) noexcept;
// A preview length in seconds: "1.5 s", "3 s".
juce::String secondsText (double seconds);
// A MIDI note name with middle C in octave 3: 48 is "C2".
juce::String noteName (int note);
} // namespace quillotone::ui
