#pragma once

// The history strip's layout and entry looks, its hint chips and its "Matters most" text.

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
} // namespace quillotone::ui
