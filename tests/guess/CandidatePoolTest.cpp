/*
 * Checks the pool of candidate sounds that the engine builds around an anchor entry of its
 * history: its size, the share of each source, the parent each item names, and what locks and
 * ratings do to it. The tests write the engine's events, current entry and locks directly, then
 * call markDirty() and best() so that its derived state matches before buildPool() runs. A small
 * session of four entries with entry 3 on top is the usual start. Each test gets a fresh fixture
 * with fixed generator seeds, so the random draws repeat from run to run.
 */
#include "guess/GuessEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

using namespace quillotone::guess;

namespace
{
// Meant for indices known to be non-negative: -1 would wrap to the largest std::size_t.
constexpr std::size_t at (int i) { return static_cast<std::size_t> (i); }

// A fake listener: a descriptor that follows a few of the sound's values.
std::vector<Descriptor> describeByValues (const std::vector<const std::vector<float>*>& request)
{
    // Returns one descriptor per requested sound, in request order. The index strides by 7 and
    // wraps at the sound's size, so a short sound still fills the descriptor, but an empty one
    // would divide by zero.
    std::vector<Descriptor> out;
    for (const auto* values : request)
    {
        Descriptor d (descriptorSize, 0.0f);
        for (std::size_t k = 0; k < d.size(); ++k)
            d[k] = 0.01f * (*values)[(k * 7) % values->size()];
        out.push_back (std::move (d));
    }
    return out;
}

class CandidatePoolTest : public ::testing::Test
{
protected:
    GuessEngine engine { 1, GuessSettings {} };
    // Makes the sounds of the session. The engine draws from its own generator, so using this one
    // does not shift the pool's draws.
    MersenneTwister64 random { 5 };

    int param (const char* id) const { return engine.space.paramIndex (id); }

    std::vector<float> stepFromBass()
    {
        // Every step starts again from the seed, so steps do not add up; they differ only because
        // the generator moves on between calls.
        const auto base = engine.space.seed (category::bass);
        return engine.space.mutateGroups (base, engine.space.activeGroups (base, 0), 0.3, 0, random);
    }

    int addSound (std::vector<float> sound)
    {
        HistoryEntry e;
        e.patch = std::move (sound);
        return engine.addEntry (e);
    }

    // Four steps around the bass seed; entry 3 was picked over 1 and 2, and 2 over 1.
    void answeredSession()
    {
        // The reset leaves the seed as entry 0, so the three added steps become entries 1 to 3,
        // the numbers used by the events below.
        engine.reset (engine.space.seed (category::bass));
        for (int k = 0; k < 3; ++k)
            addSound (stepFromBass());
        engine.events = { { eventChoice, 3, 1, 1 }, { eventChoice, 3, 2, 1 }, { eventChoice, 2, 1, 1 } };
        engine.current = 3;
        engine.previous = 2;
        // The events were assigned behind the engine's back, so it has to be told that its fit is
        // stale. The best() call that follows brings it up to date and leaves dirty false, which a
        // later test relies on.
        engine.markDirty();
        ASSERT_EQ (engine.best(), 3);
    }

    // Which history entry, relative to which, a pool item was made from.
    const std::vector<float>& parentSound (const PoolItem& item) const
    {
        // Category seeds have parent -1 and must be skipped by the caller, since that index would
        // wrap far out of range.
        return engine.history[at (item.parent)].patch;
    }

    std::map<CandidateSource, int> sourceCounts (const std::vector<PoolItem>& pool) const
    {
        std::map<CandidateSource, int> counts;
        for (const auto& item : pool)
            ++counts[item.source];
        return counts;
    }
};
} // namespace

TEST_F (CandidatePoolTest, PoolSizeFollowsTheListener)
{
    answeredSession();
    const auto withoutListener = engine.buildPool (3);
    // 400 drawn items plus at most six module toggles, which come on top of the draws. With a
    // listener the same six are allowed on top of 96.
    EXPECT_GE (withoutListener.size(), 400u);
    EXPECT_LE (withoutListener.size(), 406u);

    engine.setListener (describeByValues);
    ASSERT_EQ (engine.best(), 3);
    const auto withListener = engine.buildPool (3);
    EXPECT_GE (withListener.size(), 96u);
    EXPECT_LE (withListener.size(), 102u);

    // An anchor just outside either end of the history gives an empty pool instead of an
    // out-of-range read.
    EXPECT_TRUE (engine.buildPool (-1).empty());
    EXPECT_TRUE (engine.buildPool (engine.historySize()).empty());
}

TEST_F (CandidatePoolTest, ItemsNameTheSoundTheyWereMadeFrom)
{
    answeredSession();
    // With different entries as current and anchor, the parent shows which of the two a step was
    // made from: 2 for steps around the current sound, 3 for the others.
    engine.current = 2; // the current sound is not the anchor
    const auto pool = engine.buildPool (3);
    const auto counts = sourceCounts (pool);
    EXPECT_GT (counts.count (CandidateSource::stepAroundCurrent), 0u);

    for (const auto& item : pool)
    {
        ASSERT_EQ (item.values.size(), at (engine.space.parameterCount()));
        switch (item.source)
        {
            case CandidateSource::categorySeed: EXPECT_EQ (item.parent, -1); break;
            case CandidateSource::stepAroundCurrent: EXPECT_EQ (item.parent, 2); break;
            case CandidateSource::stepAroundBest:
            case CandidateSource::choiceMutation:
            case CandidateSource::groupCrossover:
            case CandidateSource::moveAlongDirection:
            case CandidateSource::jitter:
            case CandidateSource::moduleToggle: EXPECT_EQ (item.parent, 3); break;
            // A source without a case above, such as a newly added one, fails here until its
            // parent is decided.
            default: ADD_FAILURE() << "source " << static_cast<int> (item.source);
        }
    }
}

TEST_F (CandidatePoolTest, DrawsSplitByTheirShares)
{
    // No ratings and an elite (entries 1 and 2): one direction (towards the best runner-up).
    answeredSession();
    std::map<CandidateSource, int> counts;
    int draws = 0;
    for (int pool = 0; pool < 10; ++pool)
    {
        for (const auto& [source, n] : sourceCounts (engine.buildPool (3)))
        {
            // Toggles are extra to the 400 draws of a pool. Leaving them out makes ten pools add
            // up to exactly 4000, the divisor used for the shares.
            if (source != CandidateSource::moduleToggle)
            {
                counts[source] += n;
                draws += n;
            }
        }
    }
    ASSERT_EQ (draws, 4000);
    auto share = [&] (CandidateSource s) { return counts[s] / 4000.0; };
    // 15 % directions, the rest split 70 : 10 : 15 : 2.5 : 2.5 (local steps a quarter jitter,
    // steps around the current sound are local steps while it is the anchor).
    EXPECT_NEAR (share (CandidateSource::moveAlongDirection), 0.15, 0.02);
    // Worked out, the shares are 0.51 steps, 0.17 jitter, 0.1275 choice mutations, 0.15 directions
    // and 0.02125 each for seeds and crossovers, which add up to 1. For 4000 independent draws a
    // share of 0.51 has a standard error of about 0.008, so the tolerance is about three of those.
    EXPECT_NEAR (share (CandidateSource::stepAroundBest), 0.85 * 0.8 * 0.75, 0.025);
    EXPECT_NEAR (share (CandidateSource::jitter), 0.85 * 0.8 * 0.25, 0.02);
    EXPECT_EQ (counts[CandidateSource::stepAroundCurrent], 0);
    EXPECT_NEAR (share (CandidateSource::choiceMutation), 0.85 * 0.15, 0.02);
    EXPECT_NEAR (share (CandidateSource::categorySeed), 0.85 * 0.025, 0.01);
    EXPECT_NEAR (share (CandidateSource::groupCrossover), 0.85 * 0.025, 0.01);
}

TEST_F (CandidatePoolTest, WithoutRunnersUpThereAreNoCrossoversOrDirections)
{
    // No event names any entry but the anchor.
    answeredSession();
    // Entry 3 stands on both sides of the event, so it is the only one involved and no runner-up
    // is left to cross with or move towards.
    engine.events = { { eventChoice, 3, 3, 1 } };
    engine.markDirty();
    ASSERT_EQ (engine.best(), 3);
    ASSERT_EQ (engine.involvedEntries(), std::vector<int> { 3 });

    const auto counts = sourceCounts (engine.buildPool (3));
    EXPECT_EQ (counts.count (CandidateSource::groupCrossover), 0u);
    EXPECT_EQ (counts.count (CandidateSource::moveAlongDirection), 0u);
    // Seeds take over the crossovers' 2.5 %, and with no directions all 400 draws are split, so
    // about 20 are expected. The limit of 8 leaves room for chance.
    EXPECT_GT (counts.at (CandidateSource::categorySeed), 8); // 5 % of 400 on average
}

TEST_F (CandidatePoolTest, RatingsGiveDirectionsAndSameGivesNone)
{
    // Entry 2 differs from entry 1 in three continuous settings; entry 2 is rated against 1.
    const int pos = param ("oscA_pos"), cutoff = param ("flt1_cutoff"), decay = param ("env1_decay");
    engine.reset (engine.space.seed (category::bass));
    auto b = engine.space.seed (category::bass);
    b[at (pos)] = 0.4f;
    auto a = b;
    a[at (pos)] = 0.6f;
    a[at (cutoff)] *= 1.5f;
    a[at (decay)] *= 0.7f;
    addSound (b);
    addSound (a);
    // Taken after both sounds are in, because adding another could leave these references
    // dangling.
    const auto& nb = engine.points[1].normalised;
    const auto& na = engine.points[2].normalised;

    struct Case
    {
        int rating;
        // A step of +1 leads from entry 1 to entry 2, and -1 leads back. Each range spans both
        // kinds of direction, so it reaches to either side of zero.
        double lowest, highest; // range of the step along (entry 2 - entry 1) seen from the anchor
        bool awayFromRated;
    };
    // Rating 1: anchor 1; away from the rated sound at half length (-0.65..-0.2), or towards the
    // runner-up (+0.25..+0.75). Rating 5: anchor 2; towards it (0.4..1.3) or back to 1. Rating 3:
    // only the runner-up direction.
    const Case cases[] = { { 1, -0.65, 0.75, true }, { 2, -0.65, 0.75, true }, { 5, -0.75, 1.3, false }, { 3, -0.75, 0.75, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rating);
        engine.events = { { eventRating, 2, 1, c.rating } };
        engine.markDirty();
        const int anchor = engine.best();
        ASSERT_TRUE (anchor == 1 || anchor == 2);
        const auto& start = engine.points[at (anchor)].normalised;

        int alongRating = 0, alongElite = 0;
        for (const auto& item : engine.buildPool (anchor))
        {
            if (item.source != CandidateSource::moveAlongDirection)
                continue;
            const auto moved = engine.space.modelPoint (item.values).normalised;
            // The position differs between the two entries by construction (0.6 against 0.4), so
            // the divisor is not zero and this setting can supply t.
            const double t = (moved[at (pos)] - start[at (pos)]) / (na[at (pos)] - nb[at (pos)]);
            // The other settings must have moved by the same t, which shows that the move is a
            // straight line in normalised values, not in raw ones.
            for (const int p : { pos, cutoff, decay })
                EXPECT_NEAR (moved[at (p)] - start[at (p)], t * (na[at (p)] - nb[at (p)]), 1e-4);
            EXPECT_GE (t, c.lowest - 1e-4);
            EXPECT_LE (t, c.highest + 1e-4);
            // The runner-up is the entry that is not the anchor. From anchor 2, for example, t =
            // -0.5 lies halfway back to entry 1 and counts as towards it.
            const bool towardsElite = anchor == 1 ? t > 0.0 : t < 0.0;
            ++(towardsElite ? alongElite : alongRating);
            EXPECT_TRUE (! c.awayFromRated || towardsElite || t < 0.0) << "moves away from the rated sound";
        }
        EXPECT_GT (alongElite, 0);
        // The rating must yield moves of its own exactly when it is not 3; the runner-up direction
        // exists in all four cases.
        EXPECT_EQ (alongRating > 0, c.rating != 3);
    }
}

TEST_F (CandidatePoolTest, LockedGroupsAndGlobalsStayAsTheyWere)
{
    answeredSession();
    engine.current = 2;
    const int open = engine.indexOf ("filter1");
    // Locks every group but the open one, so a changed setting that belongs to another group, or
    // to none, is an error.
    for (int g = 0; g < engine.groupCount(); ++g)
        engine.setLocked (g, g != open);

    int crossoversUnchanged = 0;
    for (const auto& item : engine.buildPool (3))
    {
        if (item.source == CandidateSource::categorySeed)
            continue; // seeds are made whole; the selection puts the locked settings back
        const auto& from = parentSound (item);
        bool changed = false;
        for (int p = 0; p < engine.space.parameterCount(); ++p)
        {
            // Exact comparison is intended: an untouched setting must keep its value bit for bit,
            // without rounding from a conversion to normalised values and back.
            if (item.values[at (p)] == from[at (p)])
                continue;
            changed = true;
            EXPECT_EQ (engine.space.groupOf[at (p)], open) << engine.space.def (p).id << " source " << static_cast<int> (item.source);
        }
        if (item.source == CandidateSource::groupCrossover && ! changed)
            ++crossoversUnchanged;
    }
    // Some crossovers come out equal to their parent under these locks, and the pool keeps them
    // instead of dropping or redrawing them.
    EXPECT_GT (crossoversUnchanged, 0);
}

TEST_F (CandidatePoolTest, WithEveryGroupLockedOnlySeedsDiffer)
{
    answeredSession();
    for (int g = 0; g < engine.groupCount(); ++g)
        engine.setLocked (g, true);
    const auto pool = engine.buildPool (3);
    EXPECT_EQ (sourceCounts (pool).count (CandidateSource::moduleToggle), 0u);
    // Entry 3 is both anchor and current sound here, so every item that is not a seed has to equal
    // it exactly.
    for (const auto& item : pool)
        EXPECT_TRUE (item.source == CandidateSource::categorySeed || item.values == engine.history[3].patch) << static_cast<int> (item.source);
}

TEST_F (CandidatePoolTest, BuildingAPoolChangesOnlyTheGenerator)
{
    answeredSession();
    // Copied before the pool is built, while both engines still hold the same generator state. A
    // later copy would continue with other numbers.
    auto copy = engine;
    const auto before = engine.snapshot();
    const auto pool = engine.buildPool (3);
    auto after = engine.snapshot();
    EXPECT_NE (after.rng, before.rng);
    // The generator is the one permitted difference. Putting its old state back lets a single
    // comparison cover the rest of the snapshot.
    after.rng = before.rng;
    EXPECT_EQ (after, before);
    EXPECT_FALSE (engine.dirty);

    // A copy continues the same sequence and builds the same pool.
    const auto again = copy.buildPool (3);
    ASSERT_EQ (again.size(), pool.size());
    for (std::size_t k = 0; k < pool.size(); ++k)
    {
        EXPECT_EQ (again[k].values, pool[k].values);
        EXPECT_EQ (again[k].source, pool[k].source);
    }
}

TEST_F (CandidatePoolTest, PickGroupFavoursRelevantGroups)
{
    // Group 1 has no relevance at all, yet the added 0.3 still gives it 0.3 / 2.4 = 0.125, about
    // 1000 of the 8000 picks.
    const std::vector<float> relevance { 1.0f, 0.0f, 0.5f };
    EXPECT_EQ (engine.pickGroup ({}, relevance), -1);
    EXPECT_EQ (engine.pickGroup ({ 2 }, relevance), 2);

    std::map<int, int> counts;
    for (int k = 0; k < 8000; ++k)
        ++counts[engine.pickGroup ({ 0, 1, 2 }, relevance)];
    // Weights relevance + 0.3: 1.3, 0.3 and 0.8 of 2.4.
    EXPECT_NEAR (counts[0] / 8000.0, 1.3 / 2.4, 0.02);
    EXPECT_NEAR (counts[1] / 8000.0, 0.3 / 2.4, 0.02);
    EXPECT_NEAR (counts[2] / 8000.0, 0.8 / 2.4, 0.02);
}
