// The history strip's layout, entry looks and places, hint chips and "Matters most" text.

#include "ui/geometry/HistoryStripGeometry.h"

#include "guess/GuessEngine.h"
#include "params/LockGroups.h"

#include <algorithm>

namespace quillotone::ui
{
// Spreads history entries along a strip that scrolls once they no longer fit, and tells how each
// entry looks and where it stands. historyStripLayout settles spacing, content width and scroll in
// that order, and overviewThumb maps the finished fields onto the 840 px overview bar. The entry
// functions read the history afresh on each call, so their results hold only until the history
// changes.
juce::Rectangle<float> HistoryStripLayout::overviewThumb() const noexcept
{
    // With 40 items the content is 960 wide, so the thumb is 784 * 840 / 960 = 686 px; the floor
    // of 24 keeps it visible in a very long history.
    const float thumbWidth = std::max (historyVisibleWidth * 840.0f / std::max (contentWidth, 1.0f), 24.0f);
    const float x = 24.0f + (840.0f - thumbWidth) * (maxScroll > 0.0f ? scroll / maxScroll : 1.0f);
    return { x, 145.0f, thumbWidth, 4.0f };
}

HistoryStripLayout historyStripLayout (int shownCount, bool pendingItem, std::optional<float> userScroll) noexcept
{
    HistoryStripLayout strip;
    strip.items = std::max (shownCount, 0) + (pendingItem ? 1 : 0);
    // Items move closer before the strip scrolls: 8 sit at the full 92, 9 at about 87, and 33
    // reach the floor of 24, making 792 px of content and 8 px of scroll. Counting at least one
    // item avoids a division by zero.
    strip.spacing = juce::jlimit (24.0f, 92.0f, historyVisibleWidth / static_cast<float> (std::max (strip.items, 1)));
    strip.contentWidth = static_cast<float> (strip.items) * strip.spacing;
    strip.maxScroll = std::max (strip.contentWidth - historyVisibleWidth, 0.0f);
    // A stored user scroll is clamped again here because the content may have become shorter
    // since.
    strip.scroll = userScroll.has_value() ? juce::jlimit (0.0f, strip.maxScroll, *userScroll) : strip.maxScroll;
    return strip;
}

float historyBaseRadius (const guess::HistoryEntry& entry) noexcept
{
    // An answer outranks a rating, so an entry with both gets 9.
    if (entry.answer != 0)
        return 9.0f;
    if (entry.rating.has_value())
        return 5.0f + 2.0f * static_cast<float> (*entry.rating);
    return 5.0f;
}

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

int stripPlace (const std::vector<guess::HistoryEntry>& history, int index) noexcept
{
    if (index < 0 || index >= static_cast<int> (history.size()) || ! history[static_cast<std::size_t> (index)].shown)
        return 0;
    // Counts shown entries up to and including the index: with shown, hidden, shown, index 2 is
    // place 2 and index 1 has already returned 0.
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
    // Stopping at the shorter list keeps each collected index valid for both relevance and groups.
    for (std::size_t g = 0; g < relevance.size() && g < groups.size(); ++g)
        if (relevance[g] >= 0.4f)
            relevant.push_back (static_cast<int> (g));
    if (relevant.empty())
        return "Nothing stands out yet";
    // The stable sort leaves equally relevant groups in lock-group order, so the text does not
    // flip between ties.
    std::stable_sort (relevant.begin(), relevant.end(), [&relevance] (int a, int b)
                      { return relevance[static_cast<std::size_t> (a)] > relevance[static_cast<std::size_t> (b)]; });
    juce::String text = "Matters most: ";
    for (std::size_t k = 0; k < std::min<std::size_t> (relevant.size(), 2); ++k)
        text << (k > 0 ? ", " : "") << groups[static_cast<std::size_t> (relevant[k])].label;
    return text;
}

juce::Rectangle<float> hintChipBounds (int chip) noexcept
{
    // Chips run three to a row: chip 4 is column 1, row 1, at x 940 and y 210.
    return { 868.0f + static_cast<float> (chip % 3) * 72.0f, 180.0f + static_cast<float> (chip / 3) * 30.0f, 64.0f, 24.0f };
}
} // namespace quillotone::ui
