#pragma once

#include "guess/GuessEngine.h"

#include <cstdint>
#include <utility>

namespace quillotone::bench
{
// Fills an engine with a search of n entries that answered its way towards a hidden sound:
// sounds around a bass seed, each compared with the one before by closeness to the target,
// every third also rated; the opening is over. Describes nothing itself.
inline void prepareSearch (guess::GuessEngine& engine, int n)
{
    using namespace guess;
    const auto at = [] (int i) { return static_cast<std::size_t> (i); };
    MersenneTwister64 random (static_cast<std::uint64_t> (n));
    const auto& space = engine.space;
    const auto centre = space.seed (category::bass);
    const auto groups = space.activeGroups (centre, 0);
    const auto target = space.mutateGroups (centre, groups, 0.3, 0, random);
    const auto targetPoint = space.modelPoint (target);
    auto utility = [&] (int i) { return -space.totalDistance (engine.points[at (i)], targetPoint); };

    engine.reset (centre);
    while (engine.historySize() < n)
    {
        HistoryEntry e;
        e.patch = space.mutateGroups (centre, groups, 0.3, 0, random);
        e.features = space.estimateFeatures (e.patch);
        const int i = engine.addEntry (std::move (e));
        const bool better = utility (i) > utility (i - 1);
        engine.events.push_back ({ eventChoice, better ? i : i - 1, better ? i - 1 : i, 1 });
        if (i % 3 == 0)
            engine.events.push_back ({ eventRating, i, i - 1, better ? 4 : 2 });
    }
    engine.current = n - 1;
    engine.previous = n - 2;
    engine.openingDone = true;
    engine.shownCategories = { 0, 3, 2, 4, 1, 5 };
    engine.guessesMade = n;
}
} // namespace quillotone::bench
