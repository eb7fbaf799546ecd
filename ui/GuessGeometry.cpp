/*
 * Turns the guess panel's state, the clock and pointer positions into the rectangles, offsets and
 * texts that painters draw. The functions keep nothing between calls: the time comes in as an
 * argument, so an animation is just a function of the clock. Most inputs with a natural range are
 * clamped on entry. Some functions have to agree with each other, such as stripPlace with
 * shownEntries, the two slider conversions, and playheadX with the width of tileGlyph.
 */
#include "ui/GuessGeometry.h"

#include "guess/GuessEngine.h"
#include "guess/SoundCategory.h"
#include "params/LockGroups.h"
#include "params/Rounding.h"
#include "ui/DesignTokens.h"

#include <algorithm>
#include <cmath>

namespace quillotone::ui
{
// A negative stamp means no change was recorded. A zero duration also counts as finished, which
// keeps it out of the division. Stamped at 1000 with a duration of 300, the wipe is at 0.5 when
// the clock reads 1150.
float temperatureWipeProgress (double nowMs, double changedAtMs, float durationMs) noexcept
{
    if (changedAtMs < 0.0 || durationMs <= 0.0f)
        return 1.0f;
    return static_cast<float> (juce::jlimit (0.0, 1.0, (nowMs - changedAtMs) / durationMs));
}

juce::String stickerLabel (bool busyVisible, double nowMs)
{
    if (! busyVisible)
        return "Guess next";
    // Counts 125 ms steps modulo 3: 0 ms gives one dot, 125 two, 250 three and 375 one again.
    const auto dots = static_cast<int> (std::fmod (std::floor (nowMs / 125.0), 3.0)) + 1;
    return "Guessing" + juce::String::repeatedString (".", dots);
}

// Pressed wins over hovered. Offset and shadow add up to 4 in each case, so the sticker moves
// while the far edge of its shadow stays put.
StickerLook stickerLook (bool pressed, bool hovered) noexcept
{
    if (pressed)
        return { 4.0f, 0.0f };
    if (hovered)
        return { -1.0f, 5.0f };
    return { 0.0f, 4.0f };
}

// Runs from 10 px at confidence 0 to 170 px at 1; 0.42 gives 77.2.
float thermometerFill (float confidence) noexcept
{
    return 10.0f + 160.0f * juce::jlimit (0.0f, 1.0f, confidence);
}

juce::String sureText (float confidence)
{
    return juce::String (params::roundedInt (juce::jlimit (0.0f, 1.0f, confidence) * 100.0f)) + "% sure";
}

// The thumb takes the visible share of an 840 px track that starts at x 24, but at least 24 px.
// For 98 items the content is 2352 px, three times the visible width, so the thumb is 280 px wide.
// Scrolled halfway, it sits at 24 + 560 / 2 = 304.
juce::Rectangle<float> HistoryStripLayout::overviewThumb() const noexcept
{
    const float thumbWidth = std::max (historyVisibleWidth * 840.0f / std::max (contentWidth, 1.0f), 24.0f);
    const float x = 24.0f + (840.0f - thumbWidth) * (maxScroll > 0.0f ? scroll / maxScroll : 1.0f);
    return { x, 145.0f, thumbWidth, 4.0f };
}

// Items share the visible width until the spacing meets a limit. 4 items would get 196 px and are
// held to 92, and 20 items get 39.2. 40 items would get 19.6 and are held to 24, so the content is
// 960 px and can scroll by 176. Counting at least one item in the division covers an empty strip.
HistoryStripLayout historyStripLayout (int shownCount, bool pendingItem, std::optional<float> userScroll) noexcept
{
    HistoryStripLayout strip;
    strip.items = std::max (shownCount, 0) + (pendingItem ? 1 : 0);
    strip.spacing = juce::jlimit (24.0f, 92.0f, historyVisibleWidth / static_cast<float> (std::max (strip.items, 1)));
    strip.contentWidth = static_cast<float> (strip.items) * strip.spacing;
    strip.maxScroll = std::max (strip.contentWidth - historyVisibleWidth, 0.0f);
    // The user's scroll is clamped on each call, since the range shrinks when there are fewer
    // items.
    strip.scroll = userScroll.has_value() ? juce::jlimit (0.0f, strip.maxScroll, *userScroll) : strip.maxScroll;
    return strip;
}

// An answer takes precedence: an entry with both an answer and a rating gets 9.
float historyBaseRadius (const guess::HistoryEntry& entry) noexcept
{
    if (entry.answer != 0)
        return 9.0f;
    if (entry.rating.has_value())
        return 5.0f + 2.0f * static_cast<float> (*entry.rating);
    return 5.0f;
}

// Tests the same two conditions as historyBaseRadius, so an unfilled entry is one that falls
// through to the plain radius of 5 there.
bool historyEntryIsFilled (const guess::HistoryEntry& entry) noexcept
{
    return entry.answer != 0 || entry.rating.has_value();
}

std::vector<int> shownEntries (const std::vector<guess::HistoryEntry>& history)
{
    std::vector<int> shown;
    for (std::size_t i = 0; i < history.size(); ++i)
        if (history[i].shown)
            shown.push_back (static_cast<int> (i));
    return shown;
}

// Agrees with shownEntries: the entry at position k of that list has place k + 1 here. If entries
// 0 and 2 of three are shown, index 2 has place 2 and index 1 has place 0. An index outside the
// history also gives 0.
int stripPlace (const std::vector<guess::HistoryEntry>& history, int index) noexcept
{
    if (index < 0 || index >= static_cast<int> (history.size()) || ! history[static_cast<std::size_t> (index)].shown)
        return 0;
    int place = 0;
    for (int i = 0; i <= index; ++i)
        if (history[static_cast<std::size_t> (i)].shown)
            ++place;
    return place;
}

juce::String mattersMostText (const std::vector<float>& relevance)
{
    const auto& groups = params::lockGroups();
    std::vector<int> relevant;
    for (std::size_t g = 0; g < relevance.size() && g < groups.size(); ++g)
        if (relevance[g] >= 0.4f)
            relevant.push_back (static_cast<int> (g));
    if (relevant.empty())
        return "Nothing stands out yet";
    // The stable sort keeps groups of equal relevance in lock-group order. For 0.5, 0.3, 0.9, 0.5
    // the candidates are 0, 2, 3; they sort to 2, 0, 3, and groups 2 and 0 are named.
    std::stable_sort (relevant.begin(), relevant.end(), [&relevance] (int a, int b)
                      { return relevance[static_cast<std::size_t> (a)] > relevance[static_cast<std::size_t> (b)]; });
    juce::String text = "Matters most: ";
    for (std::size_t k = 0; k < std::min<std::size_t> (relevant.size(), 2); ++k)
        text << (k > 0 ? ", " : "") << groups[static_cast<std::size_t> (relevant[k])].label;
    return text;
}

// Three chips to a row: chip 4 falls in column 1 of the second row, at x 940, y 210.
juce::Rectangle<float> hintChipBounds (int chip) noexcept
{
    return { 868.0f + static_cast<float> (chip % 3) * 72.0f, 180.0f + static_cast<float> (chip / 3) * 30.0f, 64.0f, 24.0f };
}

// The order of the tests is the precedence: a pending gallery hides a pending line, and rateMode
// matters only while a line is pending. The start text needs exactly one entry, still unrated; an
// empty history gives the rating row.
AnswerState answerStateFor (bool galleryPending, bool linePending, bool rateMode, const std::vector<guess::HistoryEntry>& history) noexcept
{
    if (galleryPending)
        return AnswerState::gallery;
    if (! linePending)
        return history.size() == 1 && ! history.front().rating.has_value() ? AnswerState::startText : AnswerState::ratingRow;
    return rateMode ? AnswerState::rateSwitch : AnswerState::slider;
}

double sliderPositionForX (float x) noexcept
{
    return juce::jlimit (0.0, 1.0, static_cast<double> (x - sliderLeft) / static_cast<double> (sliderWidth));
}

// The inverse of sliderPositionForX along the track, where x 432 and position 0.5 belong together.
// A pointer beyond either end comes back as that end, 276 or 588.
float sliderXForPosition (double position) noexcept
{
    return sliderLeft + sliderWidth * static_cast<float> (juce::jlimit (0.0, 1.0, position));
}

// Dragging wins over kept, and both win over hovered. Except for a kept thumb, which lies flat,
// offset and shadow add up to shadowSize.
ThumbLook thumbLook (bool hovered, bool dragging, bool kept, float shadowSize) noexcept
{
    if (hovered && ! dragging && ! kept)
        return { -1.0f, shadowSize + 1.0f };
    if (dragging)
        return { shadowSize, 0.0f };
    if (kept)
        return { 0.0f, 0.0f };
    return { 0.0f, shadowSize };
}

// Swings between 3 and 8 px, repeating about every 440 ms; the 1.3 radians per bar keep
// neighbouring bars out of step.
float soundBarHeight (int bar, double nowMs) noexcept
{
    return 3.0f + 5.0f * static_cast<float> (std::abs (std::sin (1.3 * bar + nowMs / 140.0)));
}

// The chips differ in width, so x is summed over the earlier ones with 8 px gaps: chip 3 starts at
// 260 + 78 + 70 = 408. The clamp keeps the table index valid.
juce::Rectangle<float> ratingChipBounds (int rating) noexcept
{
    static constexpr std::array<float, 5> widths { 70.0f, 62.0f, 54.0f, 68.0f, 50.0f };
    const int n = juce::jlimit (1, 5, rating);
    float x = 260.0f;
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
    const float height = (0.55f + 0.45f * brightness) * 24.0f;
    juce::Path glyph;
    glyph.startNewSubPath (gx, 218.0f);
    for (std::size_t k = 0; k < envelope.size(); ++k)
        glyph.lineTo (gx + static_cast<float> (k) * 4.0f, 218.0f - height * envelope[k]);
    glyph.lineTo (gx + 36.0f, 218.0f);
    glyph.closeSubPath();
    return glyph;
}

float playheadX (float gx, double nowMs) noexcept
{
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

juce::String soundCountText (int shown, int rated)
{
    return juce::String (shown) + (shown == 1 ? " sound, " : " sounds, ") + juce::String (rated) + " rated";
}

// Zero and negative levels skip the logarithm and count as -60 dB. A level of 0.1 is -20 dB and
// fills two thirds of the bar; levels above 1 stay at the full bar.
float meterFraction (float level) noexcept
{
    const float db = level > 0.0f ? std::max (20.0f * std::log10 (level), -60.0f) : -60.0f;
    return juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
}

// Centred on the anchor with 10 px of padding at each side, then moved in from the window's edges.
// A 100 px text is 120 px wide in all: anchored at x 30 it starts at 4, at x 1090 it starts at
// 976.
juce::Rectangle<float> tooltipBounds (juce::Point<float> anchor, float textWidth) noexcept
{
    const float w = textWidth + 20.0f;
    float x = anchor.x - w / 2.0f;
    x = x < 4.0f ? 4.0f : std::min (1096.0f - w, x);
    return { x, anchor.y - 26.0f, w, 22.0f };
}

// The toast is 32 px high, so with the keyboard shown it ends at 610, above the keyboard area that
// starts at 621.
float toastTop (bool keyboardShown) noexcept
{
    return keyboardShown ? 578.0f : 654.0f;
}

// Mark and offset are in proportion to the choices: with 24 choices in 12 rows the mark is 132 of
// 264 px high, and at first row 12 it reaches the list's end.
juce::Rectangle<float> PickListLayout::scrollMark (int count) const noexcept
{
    if (count <= rows || count <= 0)
        return {};
    const float listHeight = static_cast<float> (rows) * 22.0f;
    return { panel.getRight() - 4.0f, panel.getY() + 4.0f + static_cast<float> (firstRow) * listHeight / static_cast<float> (count), 2.0f,
             static_cast<float> (rows) * listHeight / static_cast<float> (count) };
}

PickListLayout pickListLayout (int count, juce::Rectangle<float> anchor, int firstRow) noexcept
{
    PickListLayout list;
    list.rows = std::min (std::max (count, 0), 12);
    const float listHeight = static_cast<float> (list.rows) * 22.0f;
    const float width = std::max (150.0f, anchor.getWidth());
    float top = anchor.getBottom() + 4.0f;
    // A panel that would pass the bottom at 700 goes above the anchor, 12 being 8 px of padding
    // and a 4 px gap. Twelve rows under an anchor spanning 430 to 450 would end at 726, so the
    // panel takes 154 to 426 instead.
    if (listHeight + top + 8.0f > 700.0f)
        top = anchor.getY() - listHeight - 12.0f;
    list.firstRow = juce::jlimit (0, std::max (count - list.rows, 0), firstRow);
    const float x = anchor.getX() < 8.0f ? 8.0f : std::min (1092.0f - width, anchor.getX());
    list.panel = { x, top, width, listHeight + 8.0f };
    return list;
}

int windowSizeIndex (float scale) noexcept
{
    int index = 1;
    for (std::size_t i = 0; i < windowScales.size(); ++i)
        if (std::abs (windowScales[i] - scale) <= 0.01f)
            index = static_cast<int> (i);
    return index;
}

// Zeros go before the point: "3.00" becomes "3." and then "3". Because the first loop stops at the
// point, "10.00" keeps the zero of its 10.
juce::String secondsText (double seconds)
{
    auto text = juce::String (seconds, 2);
    while (text.endsWithChar ('0'))
        text = text.dropLastCharacters (1);
    while (text.endsWithChar ('.'))
        text = text.dropLastCharacters (1);
    return text + " s";
}

juce::String noteName (int note)
{
    static constexpr std::array<const char*, 12> names { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // The second modulo brings negative notes into 0..11, and taking pitch off first makes the
    // division by 12 exact. Note 60 gives "C3", and -1 gives "B-3".
    const int pitch = ((note % 12) + 12) % 12;
    const int octave = (note - pitch) / 12 - 2;
    return juce::String (names[static_cast<std::size_t> (pitch)]) + juce::String (octave);
}
} // namespace quillotone::ui
