/*
 * Tests how a GuessEngine keeps its history and everything that refers to it in step. The fixture
 * builds an engine for each test, usually fills it with sounds that differ only in oscA_pos, and
 * sets engine members directly to reach a state before calling the operation under test. History,
 * points and entryIds run in parallel, while current, previous, lastGuess and the events store
 * plain indices into them, so any removal must renumber or clear those indices. Further tests
 * cover reset, pending tweaks, descriptors supplied by a listener, lines between sounds, and
 * copying and moving.
 */
#include "guess/GuessEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace quillotone::guess;

namespace
{
class GuessEngineTest : public ::testing::Test
{
protected:
    // GoogleTest constructs a new fixture for each test, so changes to the engine's members or
    // settings do not leak into the next one. The fixed seed makes every run repeatable.
    GuessEngine engine { 1, GuessSettings {} };

    // Changing one parameter of the default sound gives an entry a readable tag. posOf reads it
    // back, which shows which entry sits at an index after others have left.
    std::vector<float> soundWithPos (float pos) const
    {
        auto s = engine.space.defaults();
        s[static_cast<std::size_t> (engine.space.paramIndex ("oscA_pos"))] = pos;
        return s;
    }

    HistoryEntry entryWithPos (float pos) const
    {
        HistoryEntry e;
        e.patch = soundWithPos (pos);
        return e;
    }

    // Adds entries until the history holds count entries; entry i has oscA_pos i / 1000.
    void fillTo (int count)
    {
        // The constructor has already stored entry 0, so fillTo (5) adds four entries, with
        // positions 0.001 to 0.004. The count must not exceed settings.maxHistory: a full history
        // drops an entry for each one added, so its size would stop growing and the loop would
        // never end.
        while (engine.historySize() < count)
        {
            HistoryEntry e;
            e.patch = soundWithPos (static_cast<float> (engine.historySize()) / 1000.0f);
            engine.addEntry (e);
        }
    }

    float posOf (int i) const
    {
        return engine.history[static_cast<std::size_t> (i)].patch[static_cast<std::size_t> (engine.space.paramIndex ("oscA_pos"))];
    }

    // Every index the engine keeps names an entry of the history.
    void expectConsistent() const
    {
        const int n = engine.historySize();
        // A failed ASSERT returns from this function only, so a caller that must stop as well
        // wraps the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_LE (n, engine.settings.maxHistory);
        ASSERT_EQ (engine.points.size(), engine.history.size());
        ASSERT_EQ (engine.entryIds.size(), engine.history.size());
        for (const int index : { engine.current, engine.previous, engine.lastGuess, engine.bestIndex })
            EXPECT_TRUE (index == -1 || (index >= 0 && index < n)) << index;
        for (const auto& e : engine.events)
        {
            // The first entry of an event must exist, while the second may be -1, as in a rating
            // made without a comparison.
            EXPECT_TRUE (e.a >= 0 && e.a < n);
            EXPECT_TRUE (e.b >= -1 && e.b < n);
        }
        // New entries go to the back and removal keeps the order of the rest, so the ids must stay
        // ascending.
        EXPECT_TRUE (std::is_sorted (engine.entryIds.begin(), engine.entryIds.end()));
    }

    // Answers a request in order with one constant descriptor per patch, filled from the patch
    // value at index 2, and counts calls so that tests can check batching. A test expects an entry
    // with oscA_pos 0.5 to get 0.5 back, so this index must stay that of oscA_pos.
    static std::vector<Descriptor> describeAll (const std::vector<const std::vector<float>*>& request, int& calls)
    {
        ++calls;
        std::vector<Descriptor> out;
        for (const auto* values : request)
            out.push_back (Descriptor (descriptorSize, (*values)[2]));
        return out;
    }
};
} // namespace

TEST_F (GuessEngineTest, ANewEngineHoldsTheDefaultSoundAsCurrent)
{
    ASSERT_EQ (engine.historySize(), 1);
    EXPECT_EQ (engine.history[0].patch, engine.space.defaults());
    EXPECT_EQ (engine.history[0].features, engine.space.estimateFeatures (engine.space.defaults()));
    EXPECT_TRUE (engine.history[0].shown);
    EXPECT_EQ (engine.current, 0);
    EXPECT_EQ (engine.previous, -1);
    EXPECT_EQ (engine.lastGuess, -1);
    EXPECT_EQ (engine.best(), -1);
    EXPECT_EQ (engine.locked, std::vector<bool> (13, false));
    EXPECT_EQ (engine.lengthScales, std::vector<double> (19, 0.3));
    EXPECT_EQ (engine.model.dimensions(), 19);
    EXPECT_EQ (engine.radius, 0.3);
    EXPECT_EQ (engine.soundRadius, 0.6);
    EXPECT_TRUE (engine.events.empty());
    EXPECT_FALSE (engine.pendingTweak.has_value());
    EXPECT_EQ (engine.points.size(), 1u);
    EXPECT_EQ (engine.points[0].normalised, engine.space.modelPoint (engine.space.defaults()).normalised);
}

// There are 13 lock groups, so 12 is the last valid index and 13 is the first one ignored. A
// parameter id such as oscA_pos is not a group id and gives -1. Group i maps to bit i of lockBits,
// so locking group 4 alone gives 16.
TEST_F (GuessEngineTest, LockGroupsAreFoundByIdAndBoundsAreIgnored)
{
    EXPECT_EQ (engine.indexOf ("oscA"), 0);
    EXPECT_EQ (engine.indexOf ("fx"), 12);
    EXPECT_EQ (engine.indexOf ("reverb"), -1);
    EXPECT_EQ (engine.indexOf ("oscA_pos"), -1);

    engine.setLocked (4, true);
    engine.setLocked (13, true);
    engine.setLocked (-1, true);
    EXPECT_TRUE (engine.isLocked (4));
    EXPECT_FALSE (engine.isLocked (13));
    EXPECT_FALSE (engine.isLocked (-1));
    EXPECT_EQ (engine.lockBits(), 1u << 4);
    engine.unlockAll();
    EXPECT_EQ (engine.lockBits(), 0u);
}

TEST_F (GuessEngineTest, ResetStartsANewSearchButKeepsLocksGalleryAndGenerator)
{
    // Each member is moved away from its initial value first; otherwise the checks after the reset
    // would pass even if it did nothing.
    fillTo (5);
    engine.events.push_back ({ eventChoice, 3, 1, 1 });
    engine.current = 4;
    engine.previous = 3;
    engine.guessesMade = 4;
    engine.radius = 0.1;
    engine.hint = category::bass;
    engine.shownCategories = { 0, 3 };
    engine.pendingTweak = soundWithPos (0.9f);
    engine.lengthScales.assign (19, 1.0);
    engine.setLocked (2, true);
    Candidate offered;
    offered.values = soundWithPos (0.4f);
    engine.pendingGallery.push_back (offered);
    engine.sinceStructural = 2;
    // Comparing the whole generator state afterwards proves that the reset neither reseeds it nor
    // leaves it advanced by a draw.
    const auto generator = engine.rng;

    const auto around = soundWithPos (0.7f);
    engine.reset (around);

    ASSERT_EQ (engine.historySize(), 1);
    EXPECT_EQ (engine.history[0].patch, around);
    EXPECT_EQ (engine.current, 0);
    EXPECT_EQ (engine.previous, -1);
    EXPECT_TRUE (engine.events.empty());
    EXPECT_EQ (engine.guessesMade, 0);
    EXPECT_EQ (engine.radius, 0.3);
    EXPECT_FALSE (engine.hint.has_value());
    EXPECT_TRUE (engine.shownCategories.empty());
    EXPECT_FALSE (engine.pendingTweak.has_value());
    EXPECT_EQ (engine.lengthScales, std::vector<double> (19, 0.3));
    EXPECT_TRUE (engine.isLocked (2));
    EXPECT_EQ (engine.pendingGallery.size(), 1u);
    EXPECT_EQ (engine.sinceStructural, 2);
    EXPECT_TRUE (engine.rng == generator);
}

TEST_F (GuessEngineTest, ResetRepairsASoundThatDoesNotFit)
{
    // Two kinds of damage are combined: a NaN at index 0 and a tail cut off from index 100 on.
    // Both places must get their defaults, as index 150 shows for the tail, while the usable
    // oscA_pos value survives.
    auto damaged = soundWithPos (0.5f);
    damaged[0] = NAN;
    damaged.resize (100);
    engine.reset (damaged);
    const auto& patch = engine.history[0].patch;
    ASSERT_EQ (patch.size(), 182u);
    EXPECT_EQ (patch[0], engine.space.def (0).defaultValue);
    EXPECT_EQ (posOf (0), 0.5f);
    EXPECT_EQ (patch[150], engine.space.def (150).defaultValue);
}

TEST_F (GuessEngineTest, SelectMovesCurrentOnlyToAnotherValidEntry)
{
    fillTo (3);
    engine.current = 1;
    engine.select (2);
    EXPECT_EQ (engine.current, 2);
    EXPECT_EQ (engine.previous, 1);
    // These are the entry already current, a negative index and one past the end. Selecting 2
    // again must not copy it into previous, which would lose the way back to entry 1.
    for (const int ignored : { 2, -1, 3 })
    {
        engine.select (ignored);
        EXPECT_EQ (engine.current, 2);
        EXPECT_EQ (engine.previous, 1);
    }
}

TEST_F (GuessEngineTest, SelectFirstTurnsAPendingTweakIntoTheCurrentEntry)
{
    fillTo (3);
    engine.current = 1;
    engine.lastConfidence = 0.4f;
    engine.pendingTweak = soundWithPos (0.9f);
    // The index is invalid on purpose: the pending tweak is stored before the index is looked at,
    // so it becomes entry 3 and stays current once -1 is ignored.
    engine.select (-1);

    ASSERT_EQ (engine.historySize(), 4);
    EXPECT_FALSE (engine.pendingTweak.has_value());
    EXPECT_EQ (engine.current, 3);
    EXPECT_EQ (engine.previous, 1);
    const auto& tweak = engine.history[3];
    EXPECT_TRUE (tweak.fromTweak);
    EXPECT_EQ (tweak.kind, 0);
    EXPECT_EQ (tweak.confidence, 0.4f);
    ASSERT_EQ (engine.events.size(), 1u);
    // The event names the new entry first and the entry it was tweaked from second. A tweak takes
    // over lastConfidence but does not count as a guess.
    EXPECT_EQ (engine.events[0], (SearchEvent { eventTweak, 3, 1, 1 }));
    EXPECT_EQ (engine.guessesMade, 0);
}

TEST_F (GuessEngineTest, SetSoundStoresMeasurementsOfValidEntriesOnly)
{
    const FeatureValues features { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f };
    const auto before = engine.history;
    engine.setSound (1, features, 0.2f);
    engine.setSound (-1, features, 0.2f);
    EXPECT_EQ (engine.history, before);

    engine.setSound (0, features, 0.2f);
    EXPECT_EQ (engine.history[0].features, features);
    EXPECT_EQ (engine.history[0].loudness, 0.2f);

    // Bad measurements are repaired value by value. A NaN feature keeps the stored 0.1, while 2.0
    // and -1.0 are clamped to 1 and 0. A NaN loudness becomes 0 instead of keeping the earlier
    // 0.2.
    engine.setSound (0, { NAN, 2.0f, -1.0f, 0.4f, 0.5f }, NAN);
    EXPECT_EQ (engine.history[0].features, (FeatureValues { 0.1f, 1.0f, 0.0f, 0.4f, 0.5f }));
    EXPECT_EQ (engine.history[0].loudness, 0.0f);
}

TEST_F (GuessEngineTest, EntriesStayDescribableUntilAListenerArrives)
{
    fillTo (4);
    for (const auto& e : engine.history)
        EXPECT_TRUE (e.sound.empty());

    int calls = 0;
    // Cleared first so that the later check proves that describing the entries marks the engine as
    // changed.
    engine.dirty = false;
    engine.setListener ([&calls] (const auto& request) { return describeAll (request, calls); });
    EXPECT_EQ (calls, 1) << "one call for every undescribed entry";
    EXPECT_TRUE (engine.dirty);
    for (std::size_t i = 0; i < engine.history.size(); ++i)
    {
        EXPECT_TRUE (isDescribed (engine.history[i].sound));
        EXPECT_EQ (engine.points[i].descriptor, engine.history[i].sound);
    }

    // A new entry is described as it enters; an entry with a descriptor is not rendered again.
    HistoryEntry e;
    e.patch = soundWithPos (0.5f);
    engine.addEntry (e);
    EXPECT_EQ (calls, 2);
    EXPECT_EQ (engine.history.back().sound.front(), 0.5f);
    e.sound.assign (descriptorSize, 0.25f);
    engine.addEntry (e);
    EXPECT_EQ (calls, 2);
    engine.describeMissing();
    EXPECT_EQ (calls, 2) << "nothing is missing";
}

TEST_F (GuessEngineTest, AListenerThatAnswersPartlyLeavesTheRestUndescribed)
{
    fillTo (4);
    int calls = 0;
    // The first request holds four patches but gets two answers: entry 0 takes the first, entry 1
    // rejects the NaN one, and entries 2 and 3 get none. The next request starts at entry 1, so
    // the first answer then belongs to it.
    engine.setListener ([&calls] (const auto& request) {
        ++calls;
        std::vector<Descriptor> out;
        out.push_back (Descriptor (descriptorSize, 0.1f));
        if (request.size() > 1)
            out.push_back (Descriptor (descriptorSize, NAN)); // unusable
        return out;
    });
    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (isDescribed (engine.history[0].sound));
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE (engine.history[static_cast<std::size_t> (i)].sound.empty()) << i;

    engine.describeMissing();
    EXPECT_EQ (calls, 2);
    EXPECT_TRUE (isDescribed (engine.history[1].sound));
}

TEST_F (GuessEngineTest, EntryFromCandidateTakesItsValuesKindAndDescriptor)
{
    Candidate c;
    c.values = engine.space.seed (category::pluck);
    c.descriptor.assign (descriptorSize, 0.5f);
    c.switchesChoice = 1;
    c.confidence = 0.7f;
    const int i = engine.entryFromCandidate (c);
    EXPECT_EQ (i, 1);
    const auto& e = engine.history[1];
    EXPECT_EQ (e.patch, c.values);
    EXPECT_EQ (e.kind, 1);
    EXPECT_EQ (e.confidence, 0.7f);
    EXPECT_EQ (e.sound, c.descriptor);
    EXPECT_EQ (e.features, engine.space.estimateFeatures (c.values));
    EXPECT_FALSE (e.rating.has_value());
    EXPECT_EQ (e.answer, 0);
    EXPECT_TRUE (e.shown);
    EXPECT_EQ (engine.points[1].descriptor, c.descriptor);
}

TEST_F (GuessEngineTest, RemovingAnEntryRenumbersEveryIndexAndDropsItsEvents)
{
    fillTo (6);
    // Removing entry 2 drops the first two events, which name it as their first or second entry.
    // The others lose one from each index above 2, so 3 becomes 2 and 4 becomes 3, while 1 and -1
    // stay.
    engine.events = { { eventChoice, 2, 4, 1 }, { eventRating, 5, 2, 3 }, { eventRating, 3, -1, 4 }, { eventTweak, 4, 1, 1 } };
    engine.current = 5;
    engine.previous = 2;
    engine.lastGuess = 3;
    // The id must be read before the removal, since index 5 no longer exists afterwards. Ids
    // survive renumbering, so this one then leads to index 4.
    const auto idOfFive = engine.entryId (5);

    engine.removeEntry (2);
    EXPECT_EQ (engine.historySize(), 5);
    EXPECT_EQ (engine.events, (std::vector<SearchEvent> { { eventRating, 2, -1, 4 }, { eventTweak, 3, 1, 1 } }));
    EXPECT_EQ (engine.current, 4);
    // An index that named the removed entry becomes -1 instead of sliding on to its neighbour.
    EXPECT_EQ (engine.previous, -1);
    EXPECT_EQ (engine.lastGuess, 2);
    EXPECT_EQ (engine.indexOfEntry (idOfFive), 4);
    EXPECT_EQ (posOf (2), 0.003f);

    const auto before = engine.history;
    engine.removeEntry (5);
    engine.removeEntry (-1);
    EXPECT_EQ (engine.history, before);
}

TEST_F (GuessEngineTest, AFullHistoryDropsItsOldestUnprotectedEntryAndRenumbersTheRest)
{
    fillTo (256);
    engine.current = 255;
    engine.previous = 254;
    engine.lastGuess = 200;
    engine.events = { { eventChoice, 0, 5, 1 }, { eventChoice, 3, 7, 1 }, { eventRating, 10, 9, 3 },
                      { eventTweak, 250, 0, 1 }, { eventRating, 255, -1, 5 } };
    // A caller's own index is passed by pointer, so the engine protects that entry and lowers the
    // index in place when an older one leaves.
    int held = 100;
    const int added = engine.addEntry (entryWithPos (0.9f), { &held });

    EXPECT_EQ (engine.historySize(), 256);
    EXPECT_EQ (added, 255);
    EXPECT_EQ (posOf (0), 0.001f) << "entry 0 left";
    EXPECT_EQ (posOf (255), 0.9f);
    EXPECT_EQ (engine.events, (std::vector<SearchEvent> { { eventChoice, 2, 6, 1 }, { eventRating, 9, 8, 3 }, { eventRating, 254, -1, 5 } }));
    // Adding an entry does not select it: current still names the same sound, which moved from 255
    // to 254.
    EXPECT_EQ (engine.current, 254);
    EXPECT_EQ (engine.previous, 253);
    EXPECT_EQ (engine.lastGuess, 199);
    EXPECT_EQ (held, 99);
    expectConsistent();
}

TEST_F (GuessEngineTest, ProtectedAndHeldEntriesNeverLeave)
{
    fillTo (256);
    engine.current = 0;
    engine.previous = 1;
    engine.lastGuess = 2;
    int heldStart = 3;
    int heldOther = 200;
    // Entries 0 to 2 are protected by the engine's own indices and entry 3 by the held one, so
    // entry 4 is the oldest that may leave. Only indices above 4 shift, which is why heldOther
    // drops to 199 and the rest stay.
    engine.addEntry (entryWithPos (0.9f), { &heldStart, &heldOther });

    EXPECT_EQ (engine.historySize(), 256);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (posOf (i), static_cast<float> (i) / 1000.0f) << i;
    EXPECT_EQ (posOf (4), 0.005f) << "entry 4 left in place of the protected ones";
    EXPECT_EQ (engine.current, 0);
    EXPECT_EQ (engine.previous, 1);
    EXPECT_EQ (engine.lastGuess, 2);
    EXPECT_EQ (heldStart, 3);
    EXPECT_EQ (heldOther, 199);
}

TEST_F (GuessEngineTest, ALineFindsItsStartAfterOlderEntriesLeft)
{
    fillTo (256);
    // A new engine has current at 0, which would protect entry 0. Moving it away lets that entry
    // leave, as the lost line needs.
    engine.current = 255;
    LineProposal line;
    line.start = 10;
    line.startEntry = engine.entryId (10);
    line.farEnd.values = soundWithPos (1.0f);
    LineProposal lost;
    lost.start = 0;
    lost.startEntry = engine.entryId (0);
    lost.farEnd.values = soundWithPos (1.0f);

    engine.addEntry (entryWithPos (0.9f));

    // The stored start is still 10, but the id finds the entry at 9 after the drop. Reading index
    // 10 would start the line from a different sound.
    EXPECT_EQ (engine.lineStart (line), 9);
    const auto middle = engine.pointOnLine (line, 0.5);
    EXPECT_NEAR (middle[static_cast<std::size_t> (engine.space.paramIndex ("oscA_pos"))], (0.010f + 1.0f) / 2.0f, 1e-6);
    EXPECT_EQ (engine.lineStart (lost), -1) << "the start has left the history";
    // With no start left to blend from, the far end is returned whatever the position.
    EXPECT_EQ (engine.pointOnLine (lost, 0.2), lost.farEnd.values);

    // An untracked line is read by its index.
    LineProposal plain;
    plain.start = 3;
    EXPECT_EQ (engine.lineStart (plain), 3);
    plain.start = 256;
    EXPECT_EQ (engine.lineStart (plain), -1);
}

TEST_F (GuessEngineTest, PointOnLineClampsThePosition)
{
    LineProposal line;
    line.start = 0;
    line.farEnd.values = soundWithPos (1.0f);
    const int pos = engine.space.paramIndex ("oscA_pos");
    // The start has the default oscA_pos of 0 and the far end has 1, so the result equals the
    // clamped position. NaN counts as 0 and gives the start.
    EXPECT_EQ (engine.pointOnLine (line, -3)[static_cast<std::size_t> (pos)], 0.0f);
    EXPECT_EQ (engine.pointOnLine (line, 7)[static_cast<std::size_t> (pos)], 1.0f);
    EXPECT_EQ (engine.pointOnLine (line, NAN)[static_cast<std::size_t> (pos)], 0.0f);
}

// A small history, so that the 700 additions wrap it many times with a cheap refit before each
// drop; the tests of a full default-size history above cover 256 entries.
TEST_F (GuessEngineTest, ALongSearchKeepsEveryIndexValid)
{
    // The engine starts with one entry, so 11 additions fill the history and the remaining 689
    // each push an entry out.
    engine.settings.maxHistory = 12;
    for (int step = 0; step < 700; ++step)
    {
        Candidate c;
        c.values = soundWithPos (static_cast<float> (step % 997) / 997.0f);
        const int before = engine.current;
        const int added = engine.entryFromCandidate (c);
        // Read after the addition, when any drop has already renumbered current.
        engine.previous = engine.current;
        engine.current = added;
        if (step % 3 == 0)
            engine.lastGuess = added;
        if (before >= 0)
            engine.events.push_back ({ eventChoice, added, before, 1 });
        if (step % 7 == 0)
            engine.events.push_back ({ eventRating, added, -1, 3 });
        // Checking after every step stops the loop at the first addition that breaks an index.
        ASSERT_NO_FATAL_FAILURE (expectConsistent());
    }
    EXPECT_EQ (engine.historySize(), 12);
}

TEST_F (GuessEngineTest, CopiesAndMovesContinueTheSameRandomSequence)
{
    fillTo (5);
    engine.pendingTweak = soundWithPos (0.3f);
    engine.hint = category::lead;
    int calls = 0;
    engine.setListener ([&calls] (const auto& request) { return describeAll (request, calls); });
    // Moves the generator away from its seeded state, so a copy that merely reseeded itself would
    // not match.
    for (int i = 0; i < 50; ++i)
        engine.rng();

    GuessEngine copy = engine;
    EXPECT_EQ (copy.snapshot(), engine.snapshot());
    EXPECT_EQ (copy.points, engine.points);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (copy.rng(), engine.rng());

    copy.addEntry (entryWithPos (0.6f));
    // The first call came from setListener, which described all five entries; copying made none,
    // so the copy's new entry accounts for the second.
    EXPECT_EQ (calls, 2) << "the copy calls the same listener";
    EXPECT_EQ (engine.historySize(), 5) << "the copy is independent";

    const auto expected = copy.snapshot();
    GuessEngine moved = std::move (copy);
    EXPECT_EQ (moved.snapshot(), expected);
    // A moved-from std::optional still holds a value and a moved-from std::function has an
    // unspecified state, so the engine must clear these members itself to leave the source empty.
    EXPECT_TRUE (copy.history.empty());
    EXPECT_TRUE (copy.points.empty());
    EXPECT_FALSE (copy.pendingTweak.has_value());
    EXPECT_FALSE (copy.hint.has_value());
    EXPECT_FALSE (static_cast<bool> (copy.listener));

    // The different seed means that the matching draw at the end can only come from the assigned
    // generator state.
    GuessEngine assigned { 99, GuessSettings {} };
    assigned = std::move (moved);
    EXPECT_EQ (assigned.snapshot(), expected);
    EXPECT_TRUE (static_cast<bool> (assigned.listener));
    EXPECT_FALSE (static_cast<bool> (moved.listener));
    // Both generators have made the same number of draws, so this also shows that adding an entry
    // and moving the engine consumed no random numbers.
    EXPECT_EQ (assigned.rng(), engine.rng());
}
