/*
 * Drives GuessEngine through whole searches: ask for a proposal, answer it, then look at the
 * engine's state. Control follows kind(): a gallery is answered with pick, a line with commit, a
 * single sound with rate, and the answer shapes what is asked next. One search is scripted with
 * exact counts and radii. In the others a SimulatedUser with a target sound answers, to show that
 * results do not vary with the number of listening threads and that the search gets nearer to the
 * target.
 */
#include "guess/GuessEngine.h"
#include "guess/GuessListener.h"
#include "controller/ListeningPool.h"
#include "tests/guess/ListeningThreads.h"
#include "tests/guess/SimulatedUser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <thread>

using namespace quillotone::guess;
using quillotone::guess::testing::ListeningThreads;
using quillotone::guess::testing::SimulatedUser;
using quillotone::guess::testing::targetNear;

namespace
{
constexpr std::size_t at (int i) { return static_cast<std::size_t> (i); }

// Everything a run of the loop offered, in order.
struct LoopRecord
{
    std::vector<std::vector<float>> offered;
    std::vector<int> kinds;
    // Filled by lines only, so it does not run parallel to offered: a gallery of four adds four
    // sounds and no confidence.
    std::vector<float> confidences;
};

// One "Guess next" as the controller runs it, answered by the simulated user.
void answerOnce (GuessEngine& engine, SimulatedUser& user, LoopRecord& record)
{
    const auto kind = engine.kind();
    record.kinds.push_back (static_cast<int> (kind));
    switch (kind)
    {
        case ProposalKind::gallery:
        {
            const auto tiles = engine.gallery (4);
            for (const auto& t : tiles)
                record.offered.push_back (t.values);
            engine.pick (user.closestTile (tiles));
            break;
        }
        case ProposalKind::line:
        {
            // Asking for a line adds nothing to the history; commit does, once the user's position
            // is known.
            const auto line = engine.line();
            record.offered.push_back (line.farEnd.values);
            record.confidences.push_back (line.farEnd.confidence);
            engine.commit (line, user.bestPosition (engine, line));
            break;
        }
        case ProposalKind::single:
        {
            const auto c = engine.single();
            record.offered.push_back (c.values);
            // single() has already entered the offer, so engine.previous is the sound it replaces,
            // and the user's rating compares the two.
            engine.rate (user.rating (c.values, engine.history[at (engine.previous)].patch));
            break;
        }
    }
}

class GuessLoopTest : public ::testing::Test
{
protected:
    const std::vector<float>& patchOf (const GuessEngine& engine, int i) const { return engine.history[at (i)].patch; }
};
} // namespace

// ---- The scripted search -------------------------------------------------------------------

TEST_F (GuessLoopTest, AScriptedSearchGoesThroughTheOpeningLinesRatingsAnEditAndHints)
{
    // Locals are destroyed in reverse order, so the engine goes before the pool whose listener it
    // holds, and the pool before the threads. Keep these declarations in this order.
    ListeningThreads threads (3);
    quillotone::ListeningPool pool (3);
    GuessEngine engine (1, GuessSettings {});
    engine.setListener (pool.listener (nullptr));
    // The starting sound was entered before there was a listener, so setting one has to describe
    // it afterwards.
    ASSERT_TRUE (isDescribed (engine.history[0].sound));

    // Opening: four seeds, one picked.
    ASSERT_EQ (engine.kind(), ProposalKind::gallery);
    const auto opening = engine.gallery (4);
    ASSERT_EQ (opening.size(), 4u);
    for (const auto& tile : opening)
    {
        EXPECT_TRUE (isDescribed (tile.descriptor));
        EXPECT_GT (tile.perception.brightness, 0.0f);
    }
    engine.pick (2);
    // The history held one entry, so the four tiles take indices 1 to 4 and its size becomes 5.
    // Position 2 is therefore entry 3, the new best, and the three events are its wins over the
    // other tiles.
    EXPECT_TRUE (engine.openingDone);
    EXPECT_EQ (engine.historySize(), 5);
    EXPECT_EQ (engine.events.size(), 3u);
    EXPECT_EQ (engine.best(), 3);
    EXPECT_TRUE (engine.fitted);
    ASSERT_EQ (engine.kind(), ProposalKind::line);

    // Two slider answers towards the far end of model lines: the second success grows the region.
    for (int k = 0; k < 2; ++k)
    {
        const int before = engine.historySize();
        const auto line = engine.line();
        EXPECT_TRUE (line.hasBest);
        EXPECT_TRUE (engine.lastGuessFromModel);
        EXPECT_TRUE (isDescribed (line.farEnd.descriptor));
        EXPECT_EQ (engine.historySize(), before);
        engine.commit (line, 0.8);
        // The proposal left the size alone; the answer adds two entries, and the kept point
        // becomes the current one.
        EXPECT_EQ (engine.historySize(), before + 2);
        EXPECT_TRUE (isDescribed (engine.history[at (engine.current)].sound)) << "the kept point is described as it enters";
        EXPECT_EQ (engine.history[at (engine.current)].answer, 1);
        EXPECT_EQ (engine.kind(), ProposalKind::line);
    }
    // Two successes make one growth step: 0.3 * 1.3 = 0.39 and 0.6 * 1.3 = 0.78. Growing on each
    // success would give 0.507 and 1.014.
    EXPECT_DOUBLE_EQ (engine.radius, 0.3 * 1.3);
    EXPECT_DOUBLE_EQ (engine.soundRadius, 0.6 * 1.3);

    // A far end kept and rated "Hot": both radii shrink by 0.75.
    {
        const auto line = engine.line();
        engine.keep (line.farEnd);
        const auto eventsBefore = engine.events.size();
        engine.rate (5);
        EXPECT_EQ (engine.events.size(), eventsBefore + 1);
        EXPECT_EQ (engine.events.back().type, eventRating);
        EXPECT_DOUBLE_EQ (engine.radius, 0.3 * 1.3 * 0.75);
        EXPECT_EQ (engine.history[at (engine.current)].rating, 5);
    }

    // An edit: the next proposal is a single sound made around it.
    {
        auto edited = patchOf (engine, engine.current);
        edited[at (engine.space.paramIndex ("flt1_cutoff"))] *= 0.5f;
        engine.tweak (edited);
        ASSERT_EQ (engine.kind(), ProposalKind::single);
        const int before = engine.historySize();
        const auto offered = engine.single();
        // The edit waits outside the history until the offer is made, then both go in. If before
        // is 10, the edit becomes entry 10 and the offer entry 11, and the event names 10 and 9,
        // the last entry from before the edit.
        EXPECT_EQ (engine.historySize(), before + 2);
        EXPECT_TRUE (engine.history[at (engine.previous)].fromTweak);
        EXPECT_EQ (patchOf (engine, engine.current), offered.values);
        EXPECT_EQ (engine.events.back(), (SearchEvent { eventTweak, engine.previous, before - 1, 1 }));
        const double radius = engine.radius;
        ASSERT_TRUE (engine.lastGuessFromModel);
        engine.rate (3);
        EXPECT_DOUBLE_EQ (engine.radius, radius * 1.1);
        EXPECT_EQ (engine.kind(), ProposalKind::line);
    }

    // A hint: a gallery of its category, then lines again.
    {
        engine.setHint (category::lead);
        ASSERT_EQ (engine.kind(), ProposalKind::gallery);
        const auto tiles = engine.gallery (4);
        ASSERT_EQ (tiles.size(), 4u);
        for (const auto& t : tiles)
            EXPECT_EQ (t.category, category::lead);
        const int before = engine.historySize();
        engine.pick (1);
        // All four tiles enter the history, picked or not, and the picked one becomes current.
        EXPECT_EQ (engine.historySize(), before + 4);
        EXPECT_EQ (patchOf (engine, engine.current), tiles[1].values);
        EXPECT_EQ (engine.kind(), ProposalKind::line);
    }

    // "None of these" on a hint gallery: the best so far beats every tile; the sound stays.
    {
        engine.setHint (category::pad);
        const auto tiles = engine.gallery (4);
        const int current = engine.current;
        const int best = engine.best();
        ASSERT_GE (best, 0);
        const auto bestSound = patchOf (engine, best);
        const auto eventsBefore = engine.events.size();
        // Position -1 picks no tile. Four tiles then give four events instead of three, because
        // the winner comes from outside the gallery.
        engine.pick (-1);
        EXPECT_EQ (engine.current, current);
        ASSERT_EQ (engine.events.size(), eventsBefore + tiles.size());
        for (std::size_t t = 0; t < tiles.size(); ++t)
        {
            const auto& e = engine.events[eventsBefore + t];
            // Patches are compared rather than indices, so the check shows which sound won and
            // which lost, whatever places the entries took.
            EXPECT_EQ (patchOf (engine, e.a), bestSound);
            EXPECT_EQ (patchOf (engine, e.b), tiles[t].values);
            EXPECT_FALSE (engine.history[at (e.b)].shown);
        }
    }

    // Lines follow; every index stays valid.
    const auto line = engine.line();
    engine.commit (line, 0.5);
    for (const auto& e : engine.events)
    {
        // An event that names a single sound has -1 as its b; its a must be a real entry in any
        // case.
        EXPECT_TRUE (engine.isValidIndex (e.a));
        EXPECT_TRUE (e.b == -1 || engine.isValidIndex (e.b));
    }
    // points runs parallel to history, so whatever adds an entry to one must add it to the other.
    EXPECT_EQ (engine.points.size(), engine.history.size());
}

// ---- Determinism ---------------------------------------------------------------------------

namespace
{
struct LoopRun
{
    LoopRecord record;
    GuessEngine::Snapshot state;
};

// Builds its own threads, pool, engine and user, so several runs can go on at once without sharing
// them. The engine starts from the same arguments in each run, which leaves target, thread count
// and number of answers as the differences.
LoopRun runLoop (const std::vector<float>& target, int threadCount, int answers)
{
    ListeningThreads threads (threadCount);
    quillotone::ListeningPool pool (threadCount);
    GuessEngine engine (1, GuessSettings {});
    engine.setListener (pool.listener (nullptr));
    SimulatedUser user (target, threads);
    LoopRun run;
    for (int k = 0; k < answers; ++k)
        answerOnce (engine, user, run.record);
    run.state = engine.snapshot();
    return run;
}
} // namespace

TEST_F (GuessLoopTest, TheSameScriptGivesTheSameProposalsOnOneThreadAndOnThree)
{
    const auto target = targetNear (GuessEngine (1, GuessSettings {}), category::bass, 11);
    constexpr int answers = 8;
    LoopRun onOne, onThree, again;
    // Each run writes a result of its own that is not read until the joins; the third run uses the
    // test's own thread meanwhile.
    std::thread first ([&] { onOne = runLoop (target, 1, answers); });
    std::thread second ([&] { onThree = runLoop (target, 3, answers); });
    again = runLoop (target, 3, answers);
    first.join();
    second.join();

    ASSERT_EQ (onOne.record.offered.size(), onThree.record.offered.size());
    for (std::size_t k = 0; k < onOne.record.offered.size(); ++k)
        EXPECT_EQ (onOne.record.offered[k], onThree.record.offered[k]) << "proposal " << k;
    EXPECT_EQ (onOne.record.kinds, onThree.record.kinds);
    EXPECT_EQ (onOne.record.confidences, onThree.record.confidences);
    // The generator and the descriptors are compared ahead of the whole state, so that a failure
    // tells what drifted; a bare false from the state comparison would not.
    EXPECT_EQ (onOne.state.rng, onThree.state.rng) << "the generator text";
    for (std::size_t i = 0; i < onOne.state.history.size() && i < onThree.state.history.size(); ++i)
        EXPECT_EQ (onOne.state.history[i].sound, onThree.state.history[i].sound) << "descriptor of entry " << i;
    EXPECT_TRUE (onOne.state == onThree.state);
    // Comparing two runs on three threads separates plain repeatability from independence of the
    // thread count.
    EXPECT_EQ (onThree.record.offered, again.record.offered);
    EXPECT_TRUE (onThree.state == again.state);
    EXPECT_GE (std::count (onOne.record.kinds.begin(), onOne.record.kinds.end(), 1), 5) << "the run reaches the lines";
}

// ---- Convergence ---------------------------------------------------------------------------

TEST_F (GuessLoopTest, ASimulatedUserComesClearlyCloserToItsTarget)
{
    struct Target
    {
        SoundCategory category;
        std::uint64_t seed;
        double opening = 0.0;
        double best = 0.0;
    };
    std::vector<Target> targets { { category::pad, 3 }, { category::bass, 5 }, { category::lead, 8 }, { category::perc, 13 } };

    auto search = [] (Target& t) {
        ListeningThreads threads (3);
        quillotone::ListeningPool pool (3);
        GuessEngine engine (1, GuessSettings {});
        engine.setListener (pool.listener (nullptr));
        SimulatedUser user (targetNear (engine, t.category, t.seed), threads);
        LoopRecord record;

        answerOnce (engine, user, record);
        // Measured right after the opening pick, as the distance to improve on. The loop adds 29
        // answers, 30 in all.
        t.opening = user.distanceToTarget (engine.history[at (engine.current)].patch);
        for (int k = 1; k < 30; ++k)
            answerOnce (engine, user, record);
        // best() can be negative when there is no best sound yet; the current sound is measured
        // then.
        const int best = engine.best();
        t.best = user.distanceToTarget (engine.history[at (best >= 0 ? best : engine.current)].patch);
    };

    std::vector<std::thread> searches;
    // The threads hold references into targets, so the vector must not grow before they are
    // joined. Each thread writes to its own element.
    for (auto& t : targets)
        searches.emplace_back ([&search, &t] { search (t); });
    for (auto& s : searches)
        s.join();

    // The user's own distance, opening pick to best sound, shrinks to about 0.6 for pad and perc
    // and to 0.4 or 0.5 for bass and lead; a model that learns the opposite of the answers stays at 1.
    double ratios = 0.0;
    for (const auto& t : targets)
    {
        const double ratio = t.best / t.opening;
        ratios += ratio;
        EXPECT_LT (ratio, 0.75) << soundCategoryName (t.category) << ": opening pick " << t.opening << ", best " << t.best;
    }
    // The mean has a tighter bound than the single ratios: four ratios of 0.74 would pass one by
    // one but fail here.
    EXPECT_LT (ratios / static_cast<double> (targets.size()), 0.65);
}
