/*
 * Checks how the engine turns stored answers into a fitted preference model, and what it keeps
 * between fits. Tests add random sounds to the history, append events that refer to them by index,
 * and then call refit() directly or let best() trigger it. The events become observations of one
 * sound against another, and the fit leaves its results in the length scales, the latent
 * utilities, the distance cache and the best index, which the tests read straight from the engine.
 * Because indexes refer to the current history, a sound has to be added before an event can name
 * it.
 */
#include "guess/GuessEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

using namespace quillotone::guess;

namespace
{
constexpr double inf = std::numeric_limits<double>::infinity();

class GuessRefitTest : public ::testing::Test
{
protected:
    GuessEngine engine { 1, GuessSettings {} };
    // The fixed seed makes the sounds repeatable. They depend on the order of the draws, so an
    // extra draw in a test changes every sound after it.
    MersenneTwister64 random { 77 };

    // A random step around the bass seed, which uses eight of the groups, the effects among them.
    std::vector<float> randomSound (double step = 0.4)
    {
        const auto base = engine.space.seed (category::bass);
        return engine.space.mutateGroups (base, engine.space.activeGroups (base, 0), step, 0, random);
    }

    // Returns the index of the new entry, which is what events use to name it. Passing false for
    // shown makes the entry an unchosen gallery tile.
    int addSound (std::vector<float> sound, bool shown = true)
    {
        HistoryEntry e;
        e.patch = std::move (sound);
        e.shown = shown;
        return engine.addEntry (e);
    }

    // n sounds in all.
    void fillWithRandomSounds (int n)
    {
        // A new engine already holds one sound as entry 0, so n = 3 adds two. n must not exceed
        // maxHistory: at the limit each arrival pushes an older sound out, and the size would
        // never reach n.
        while (engine.historySize() < n)
            addSound (randomSound());
    }

    void addEvent (std::int32_t type, int a, int b, int value)
    {
        // The event goes in without passing through the engine's own answer handling, so the dirty
        // flag has to be raised by hand for the next best() to refit.
        engine.events.push_back ({ type, a, b, value });
        engine.markDirty();
    }

    // Each sound after the first answered against the one before it by a utility.
    template <typename Utility>
    void chooseConsecutively (Utility utility)
    {
        for (int i = 1; i < engine.historySize(); ++i)
        {
            // The preferred sound goes first in the event. A tie goes to the earlier sound,
            // because the comparison is strict. With the utility -i, sounds 0 and 1 give the event
            // (0, 1).
            const bool later = utility (i) > utility (i - 1);
            addEvent (eventChoice, later ? i : i - 1, later ? i - 1 : i, 1);
        }
    }

    double groupDistance (int entry, const ModelPoint& target, int group) const
    {
        std::vector<double> d;
        // The space fills in the distances of all groups at once, and the caller's group is picked
        // from them. The entry is looked up in points, which runs parallel to the history.
        engine.space.groupDistances (engine.points[static_cast<std::size_t> (entry)], target, d);
        return d[static_cast<std::size_t> (group)];
    }
};
} // namespace

TEST_F (GuessRefitTest, EveryEventKindBecomesItsObservation)
{
    fillWithRandomSounds (3);
    struct Case
    {
        std::int32_t type;
        int value;
        // The interval in which the first sound's lead over the second is taken to lie, and the
        // noise of that answer. An infinite bound leaves that side open.
        double lower, upper, noise;
    };
    // Values outside the rating scale count as its nearest end: 0 gives the interval of 1, and 7
    // that of 5. For a comparison only 1 favours the first sound, so 5 reads like 0. The unknown
    // type 9 gets an interval open on both sides, which says nothing about either sound.
    const Case cases[] = {
        { eventRating, 1, -inf, -0.9, 0.35 },  { eventRating, 2, -0.9, -0.15, 0.35 }, { eventRating, 3, -0.15, 0.15, 0.35 },
        { eventRating, 4, 0.15, 0.9, 0.35 },   { eventRating, 5, 0.9, inf, 0.35 },    { eventRating, 0, -inf, -0.9, 0.35 },
        { eventRating, 7, 0.9, inf, 0.35 },    { eventComparison, 1, 0.0, inf, 0.35 }, { eventComparison, 0, -inf, 0.0, 0.35 },
        { eventComparison, 5, -inf, 0.0, 0.35 }, { eventTweak, 1, 0.0, inf, 0.6 },     { eventChoice, 1, 0.0, inf, 0.3 },
        { 9, 1, -inf, inf, 0.25 },
    };
    for (const auto& c : cases)
    {
        // The list is replaced rather than extended, so each case yields exactly one observation.
        // Both sounds are named, since an event without a second one would yield none.
        engine.events = { { c.type, 2, 1, c.value } };
        const auto obs = engine.observations();
        ASSERT_EQ (obs.size(), 1u);
        SCOPED_TRACE (testing::Message() << "type " << c.type << " value " << c.value);
        EXPECT_EQ (obs[0].first, 2);
        EXPECT_EQ (obs[0].second, 1);
        EXPECT_EQ (obs[0].lower, c.lower);
        EXPECT_EQ (obs[0].upper, c.upper);
        EXPECT_EQ (obs[0].noise, c.noise);
    }
}

TEST_F (GuessRefitTest, ObservationsKeepTheEventOrderAndSkipEventsWithoutASecondSound)
{
    fillWithRandomSounds (4);
    // The two ratings have -1 as their second sound and are dropped, which leaves the choice of 3
    // over 2 and then the tweak of 2 against 0.
    engine.events = { { eventRating, 1, -1, 5 }, { eventChoice, 3, 2, 1 }, { eventTweak, 2, 0, 1 }, { eventRating, 0, -1, 1 } };
    const auto obs = engine.observations();
    ASSERT_EQ (obs.size(), 2u);
    EXPECT_EQ (obs[0].first, 3);
    EXPECT_EQ (obs[1].first, 2);
    EXPECT_EQ (obs[1].second, 0);
    // Entry 1 appears only in a rating that gives no observation, yet it counts as involved.
    // Involvement is read from the events, not from the observations.
    EXPECT_EQ (engine.involvedEntries(), (std::vector<int> { 0, 1, 2, 3 }));

    // Entries 2 and 3 are each named twice but listed once, in ascending order, and entry 0 is
    // absent because no event names it.
    engine.events = { { eventChoice, 3, 1, 1 }, { eventChoice, 3, 2, 1 }, { eventRating, 2, -1, 2 } };
    EXPECT_EQ (engine.involvedEntries(), (std::vector<int> { 1, 2, 3 }));
}

TEST_F (GuessRefitTest, WithoutObservationsTheEngineStaysUnfitted)
{
    // The history holds just the starting sound and there are no answers, so best() reports -1 and
    // the relevance of all 13 groups is zero.
    EXPECT_EQ (engine.best(), -1);
    EXPECT_FALSE (engine.fitted);
    EXPECT_EQ (engine.relevance(), std::vector<float> (13, 0.0f));

    // A rating of the very first sound has nothing to be compared with.
    addSound (randomSound());
    // The added sound is entry 1, after the starting sound. The second index of -1 means that the
    // rating produces no observation, so the length scales keep their default of 0.3.
    addEvent (eventRating, 1, -1, 5);
    EXPECT_EQ (engine.best(), -1);
    EXPECT_FALSE (engine.fitted);
    EXPECT_EQ (engine.lengthScales, std::vector<double> (19, 0.3));
}

TEST_F (GuessRefitTest, APickFromAGalleryMakesThePickedSoundTheBest)
{
    std::vector<int> tiles;
    // Only the third tile is marked as shown. The other three stay in the history as hidden
    // entries that can still lose a comparison.
    for (int t = 0; t < 4; ++t)
        tiles.push_back (addSound (randomSound(), t == 2));
    for (const int other : { tiles[0], tiles[1], tiles[3] })
        addEvent (eventChoice, tiles[2], other, 1);

    EXPECT_EQ (engine.best(), tiles[2]);
    EXPECT_TRUE (engine.fitted);
    // best() did the refit itself and cleared the flag.
    EXPECT_FALSE (engine.dirty);
    // The starting sound and the four tiles make five entries, and every ordered pair has one
    // distance for each of the 19 dimensions.
    EXPECT_EQ (engine.distanceCache.size(), 5u * 5u * 19u);
}

TEST_F (GuessRefitTest, HiddenSoundsNeverBecomeBest)
{
    fillWithRandomSounds (4);
    // Entry 3, preferred to everything, is an unchosen tile.
    engine.history[3].shown = false;
    // Entry 2 beats 0 and 1 but loses to 3, so it can only come out best if the hidden entry is
    // passed over.
    addEvent (eventChoice, 3, 1, 1);
    addEvent (eventChoice, 3, 2, 1);
    addEvent (eventChoice, 2, 0, 1);
    addEvent (eventChoice, 2, 1, 1);

    EXPECT_EQ (engine.best(), 2);
}

TEST_F (GuessRefitTest, DistanceCacheIsSymmetricWithAZeroDiagonal)
{
    fillWithRandomSounds (5);
    // The answers are there because a refit without observations does not fit. Their direction has
    // no bearing on the distances.
    chooseConsecutively ([] (int i) { return -i; });
    engine.refit();

    const std::size_t n = 5, dims = 19;
    ASSERT_EQ (engine.distanceCache.size(), n * n * dims);
    std::vector<double> expected (dims);
    for (std::size_t i = 0; i < n; ++i)
    {
        for (std::size_t j = 0; j < n; ++j)
        {
            engine.pointDistances (engine.points[i], engine.points[j], expected.data());
            for (std::size_t k = 0; k < dims; ++k)
            {
                // The cache is a flat array of pairs, with the dimensions innermost. For five
                // sounds, pair (1, 2) in dimension 3 is at (1 * 5 + 2) * 19 + 3 = 136, and its
                // mirror (2, 1) must hold the same value.
                const double cached = engine.distanceCache[(i * n + j) * dims + k];
                EXPECT_EQ (cached, i == j ? 0.0 : expected[k]);
                EXPECT_EQ (cached, engine.distanceCache[(j * n + i) * dims + k]);
            }
        }
    }
}

// The refit keeps the distances of unchanged sounds from one refit to the next. Whatever
// happens to the history in between, the result must be that of an engine that computes every
// distance afresh, and the distances must be those of the sounds now in the history.
TEST_F (GuessRefitTest, KeptDistancesGiveTheModelOfFreshlyComputedOnes)
{
    GuessSettings settings;
    settings.maxHistory = 12;
    engine = GuessEngine { 1, settings };
    // The description depends on nothing but the patch, so two engines that ask about the same
    // sound get identical numbers. The weights run from 1/7 to 1 and repeat every seven
    // components, and a patch shorter than the descriptor is read again from its start.
    auto describe = [] (const std::vector<float>& patch) {
        Descriptor d (descriptorSize);
        for (std::size_t k = 0; k < d.size(); ++k)
            d[k] = patch[k % patch.size()] * static_cast<float> (k % 7 + 1) / 7.0f;
        return d;
    };
    auto entryOf = [&] (bool described) {
        HistoryEntry e;
        e.patch = randomSound();
        if (described)
            e.sound = describe (e.patch);
        return e;
    };
    // Adds sounds (at the full history the oldest unprotected ones leave), each preferred to the one before.
    auto addAnswered = [] (GuessEngine& target, const std::vector<HistoryEntry>& entries) {
        for (const auto& e : entries)
        {
            const int added = target.addEntry (e);
            // The returned index refers to the history after any old entries have left, so added -
            // 1 is the neighbour just before the new sound.
            target.current = added;
            target.events.push_back ({ eventChoice, added, added - 1, 1 });
            target.markDirty();
        }
    };

    // Entries 0, 3, 6 and 9 of these ten come without a description. That leaves undescribed
    // sounds for the later step that installs a listener.
    std::vector<HistoryEntry> opening;
    for (int k = 0; k < 10; ++k)
        opening.push_back (entryOf (k % 3 != 0));
    engine.addEntry (entryOf (true));
    addAnswered (engine, opening);
    engine.refit();
    ASSERT_TRUE (engine.fitted);

    struct Step
    {
        const char* what;
        // Each change is applied to two engines, so it must do the same to both and must not draw
        // random numbers itself.
        std::function<void (GuessEngine&)> change;
    };
    // The entries are built before the steps run because entryOf() draws from the shared
    // generator. Built inside the steps, they would differ between the two engines and the
    // comparison would mean nothing.
    const auto grown = std::vector<HistoryEntry> { entryOf (true), entryOf (false) };
    const auto dropping = std::vector<HistoryEntry> { entryOf (true), entryOf (true), entryOf (false) };
    const auto lastOne = std::vector<HistoryEntry> { entryOf (true) };
    const auto fourMore = std::vector<HistoryEntry> { entryOf (true), entryOf (false), entryOf (true), entryOf (true) };
    const Step steps[] = {
        { "the history grows to its limit", [&] (GuessEngine& e) { addAnswered (e, grown); } },
        { "entries drop at the full history", [&] (GuessEngine& e) { addAnswered (e, dropping); } },
        { "undescribed sounds get their descriptions", [&] (GuessEngine& e) {
             // The listener answers with one descriptor per requested patch, in the order of the
             // request.
             e.setListener ([&] (const std::vector<const std::vector<float>*>& request) {
                 std::vector<Descriptor> out;
                 for (const auto* patch : request)
                     out.push_back (describe (*patch));
                 return out;
             });
         } },
        { "an entry leaves from the middle", [] (GuessEngine& e) { e.removeEntry (5); } },
        { "one more sound at the full history", [&] (GuessEngine& e) { addAnswered (e, lastOne); } },
        { "four entries leave", [] (GuessEngine& e) {
             for (int k = 0; k < 4; ++k)
                 e.removeEntry (0);
         } },
        { "one entry leaves and four arrive", [&] (GuessEngine& e) {
             e.removeEntry (0);
             addAnswered (e, fourMore);
         } },
        { "three sounds arrive and the oldest leaves", [&] (GuessEngine& e) { addAnswered (e, dropping); } },
        { "a restored session", [] (GuessEngine& e) { ASSERT_TRUE (e.restore (e.snapshot())); } },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        // The same engine without its distances (it still knows its entries, so both fits start
        // from the same utilities).
        auto afresh = engine;
        // Both are emptied before the change is made, so the copy has no earlier distances to
        // carry over, while the other engine still has its own.
        afresh.distanceCache.clear();
        afresh.distanceRows.clear();
        step.change (engine);
        step.change (afresh);
        engine.refit();
        afresh.refit();

        ASSERT_EQ (engine.historySize(), afresh.historySize());
        // The comparison is exact. A kept distance has to be the very number a new computation
        // gives, since even a small difference could steer the length-scale search elsewhere.
        EXPECT_EQ (engine.distanceCache, afresh.distanceCache);
        EXPECT_EQ (engine.model.latent(), afresh.model.latent());
        EXPECT_EQ (engine.lengthScales, afresh.lengthScales);
        EXPECT_EQ (engine.bestIndex, afresh.bestIndex);

        const auto n = static_cast<std::size_t> (engine.historySize());
        const auto dims = static_cast<std::size_t> (engine.dimensions());
        ASSERT_EQ (engine.distanceCache.size(), n * n * dims);
        std::vector<double> expected (dims);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j)
            {
                // Agreement between the two engines would not reveal an error they share, so each
                // cached value is also compared with a distance computed from the present points.
                engine.pointDistances (engine.points[i], engine.points[j], expected.data());
                for (std::size_t k = 0; k < dims; ++k)
                    ASSERT_EQ (engine.distanceCache[(i * n + j) * dims + k], i == j ? 0.0 : expected[k]) << i << ", " << j << ", " << k;
            }
    }

    // A fresh engine given the same session computes the same distances.
    GuessEngine restored { 2, settings };
    // This engine has a different seed, which must not influence the distances of a restored
    // session.
    ASSERT_TRUE (restored.restore (engine.snapshot()));
    restored.refit();
    EXPECT_EQ (restored.distanceCache, engine.distanceCache);
}

TEST_F (GuessRefitTest, KeptDistancesFollowAnyMixOfChanges)
{
    GuessSettings settings;
    settings.maxHistory = 10;
    engine = GuessEngine { 1, settings };
    fillWithRandomSounds (6);
    chooseConsecutively ([] (int i) { return i; });
    // The steps accumulate in one engine, so an error in carrying distances over can also show up
    // several changes later.
    for (int step = 0; step < 60; ++step)
    {
        // The history never falls below three sounds here: a plain removal needs more than three,
        // and the mixed case brings in at least two for the one it takes.
        const int n = engine.historySize();
        switch (random.index (5))
        {
            case 4: // one entry leaves and others arrive before the next refit
                engine.removeEntry (random.index (n));
                for (int k = 2 + random.index (3); k > 0; --k)
                    addEvent (eventChoice, addSound (randomSound()), engine.historySize() - 2, 1);
                break;
            case 0: // sounds arrive; at the full history the oldest unprotected ones leave
                for (int k = 1 + random.index (3); k > 0; --k)
                    addEvent (eventChoice, addSound (randomSound()), engine.historySize() - 2, 1);
                break;
            case 1: // an entry leaves
                if (n > 3)
                    engine.removeEntry (random.index (n));
                break;
            case 2: // a sound changes its description
            {
                // The description is overwritten in place while the entry keeps its index. Rows
                // matched by position alone would therefore keep stale distances.
                auto& p = engine.points[static_cast<std::size_t> (random.index (n))];
                p.descriptor.assign (descriptorSize, static_cast<float> (random.uniform()));
                engine.markDirty();
                break;
            }
            default: // only an answer
                // No sound changes, so every distance held from the last refit remains valid.
                addEvent (eventChoice, random.index (n), random.index (n), 1);
                break;
        }
        // Removals can leave the engine without events. It would then have nothing to fit, so one
        // answer between the newest and the oldest sound is added.
        if (engine.events.empty())
            addEvent (eventChoice, engine.historySize() - 1, 0, 1);
        engine.refit();

        SCOPED_TRACE (step);
        const auto size = static_cast<std::size_t> (engine.historySize());
        const auto dims = static_cast<std::size_t> (engine.dimensions());
        ASSERT_EQ (engine.distanceCache.size(), size * size * dims);
        std::vector<double> expected (dims);
        for (std::size_t i = 0; i < size; ++i)
            for (std::size_t j = 0; j < size; ++j)
            {
                engine.pointDistances (engine.points[i], engine.points[j], expected.data());
                for (std::size_t k = 0; k < dims; ++k)
                    ASSERT_EQ (engine.distanceCache[(i * size + j) * dims + k], i == j ? 0.0 : expected[k]) << i << ", " << j << ", " << k;
            }
    }
}

TEST_F (GuessRefitTest, NewAnswersAloneReuseTheDistancesTheModelHolds)
{
    fillWithRandomSounds (30);
    // The utility is the negative distance to entry 0 in group 2. Entry 0 itself scores highest,
    // at zero, and every sound takes part in at least one answer.
    chooseConsecutively ([this] (int i) { return -groupDistance (i, engine.points[0], 2); });
    engine.refit();
    ASSERT_TRUE (engine.fitted);
    // The identity stands for the distances handed to the model. It staying the same shows that
    // they were reused, which equal values alone could not show.
    const auto training = engine.model.trainingIdentity();

    // A rating and a comparison add answers but no sound; an engine without its distances
    // computes them again and hands them over.
    addEvent (eventRating, 29, 28, 4);
    // Entries 12, 20, 28 and 29 all have answers already, so the set of sounds in the fit stays as
    // it was.
    addEvent (eventComparison, 12, 20, 1);
    auto afresh = engine;
    afresh.distanceCache.clear();
    afresh.distanceRows.clear();
    engine.refit();
    afresh.refit();
    EXPECT_EQ (engine.model.trainingIdentity(), training);
    EXPECT_NE (afresh.model.trainingIdentity(), training);
    EXPECT_EQ (engine.distanceCache, afresh.distanceCache);
    EXPECT_EQ (engine.lengthScales, afresh.lengthScales);
    EXPECT_EQ (engine.bestIndex, afresh.bestIndex);
    ASSERT_EQ (engine.model.latent().size(), afresh.model.latent().size());
    // The utilities are compared with a tolerance, unlike the distances and length scales above,
    // which must match exactly.
    for (std::size_t i = 0; i < engine.model.latent().size(); ++i)
        EXPECT_NEAR (engine.model.latent()[i], afresh.model.latent()[i], 1e-9) << i;
    EXPECT_NEAR (engine.model.logEvidence(), afresh.model.logEvidence(), 1e-9);

    // A changed sound hands the distances over again.
    engine.points[7].descriptor.assign (descriptorSize, 0.25f);
    engine.markDirty();
    engine.refit();
    EXPECT_NE (engine.model.trainingIdentity(), training);
}

TEST_F (GuessRefitTest, ADimensionInWhichEveryAnsweredSoundIsTheSameIsNotTuned)
{
    // The answered sounds differ in the filter group only; an unanswered one differs elsewhere too.
    const int filter = engine.indexOf ("filter1");
    const auto base = engine.space.defaults();
    for (int k = 0; k < 5; ++k)
        addSound (engine.space.mutateGroups (base, { filter }, 0.4, 0, random));
    addSound (randomSound());
    // The pairs run from (1, 0) to (5, 4), so the starting sound takes part and the random one,
    // entry 6, does not. Its differences in other groups must not make those dimensions count as
    // varied.
    for (int k = 1; k <= 5; ++k)
        addEvent (eventChoice, k, k - 1, 1);

    engine.refit();
    ASSERT_TRUE (engine.fitted);
    for (int d = 0; d < engine.dimensions(); ++d)
    {
        if (d == filter)
            continue;
        // With no spread among the answered sounds the data cannot favour one scale over another,
        // so the default has to remain untouched, to the last bit.
        EXPECT_EQ (engine.lengthScales[static_cast<std::size_t> (d)], 0.3) << d;
    }
}

TEST_F (GuessRefitTest, RefitsLazilyOncePerChange)
{
    // Above 100 entries the length-scale search stops after six evaluations, so every refit that
    // runs leaves a trace in where the next search starts.
    fillWithRandomSounds (120);
    chooseConsecutively ([this] (int i) { return -groupDistance (i, engine.points[0], 4); });

    // This first call does the refit. The values saved below describe that fit and serve as the
    // reference for the later reads.
    const int best = engine.best();
    ASSERT_TRUE (engine.fitted);
    const int cursor = engine.model.searchCursor();
    const auto scales = engine.lengthScales;
    const auto latent = engine.model.latent();
    const auto relevance = engine.relevance();

    for (int read = 0; read < 3; ++read)
    {
        EXPECT_EQ (engine.best(), best);
        EXPECT_EQ (engine.relevance(), relevance);
    }
    // A hidden refit could produce the same best sound, but it would move the cursor, so the
    // cursor is the telling check.
    EXPECT_EQ (engine.model.searchCursor(), cursor);
    EXPECT_EQ (engine.lengthScales, scales);
    EXPECT_EQ (engine.model.latent(), latent);

    addEvent (eventRating, 5, 4, 4);
    engine.best();
    EXPECT_NE (engine.model.searchCursor(), cursor);
    EXPECT_FALSE (engine.dirty);
}

TEST_F (GuessRefitTest, TheLengthScaleSearchGetsFewerFitsAsTheHistoryGrows)
{
    // The pairs sit on both sides of each limit: 40 sounds still get 60 evaluations and 41 get 20,
    // while 100 still get 20 and 101 get 6.
    const std::vector<std::pair<int, int>> budgets { { 40, 60 }, { 41, 20 }, { 100, 20 }, { 101, 6 } };
    for (const auto& [entries, budget] : budgets)
    {
        SCOPED_TRACE (entries);
        // Each row starts again from a single sound. Without the reset, the sounds and answers of
        // the row before would remain and be answered a second time.
        engine.reset (engine.space.defaults());
        fillWithRandomSounds (entries);
        chooseConsecutively ([this] (int i) { return -groupDistance (i, engine.points[0], 4); });
        engine.refit();
        ASSERT_TRUE (engine.fitted);
        EXPECT_EQ (engine.model.searchEvaluations(), budget);
    }
}

TEST_F (GuessRefitTest, LongSessionsKeepTuningTheLaterGroups)
{
    fillWithRandomSounds (120);
    // The taste depends on group 12, the last of the 13, which a search that always restarted at
    // the first group would hardly reach.
    chooseConsecutively ([this] (int i) { return -groupDistance (i, engine.points[0], 12); });

    // Each refit continues where the last one stopped, so the search keeps coming round to
    // every group instead of tuning the first few again and again.
    std::vector<int> cursors;
    for (int refit = 0; refit < 12; ++refit)
    {
        // Nothing has changed since the last fit, so the flag is raised by hand to ask for
        // another.
        engine.markDirty();
        engine.refit();
        ASSERT_TRUE (engine.fitted);
        cursors.push_back (engine.model.searchCursor());
    }
    int roundsCompleted = 0;
    // The cursor only drops when the search has wrapped round: going from 15 to 2, say, completes
    // one round.
    for (std::size_t k = 1; k < cursors.size(); ++k)
        if (cursors[k] < cursors[k - 1])
            ++roundsCompleted;
    EXPECT_GE (roundsCompleted, 2);
}

TEST_F (GuessRefitTest, AnEntryWithANonFiniteDescriptorIsLeftOutOfTheFit)
{
    fillWithRandomSounds (6);
    for (auto& p : engine.points)
        p.descriptor.assign (descriptorSize, 0.1f);
    // The first component rises from 0 to 0.25 in steps of 0.05, which keeps the descriptions
    // distinct. The other components are equal.
    for (int i = 0; i < 6; ++i)
        engine.points[static_cast<std::size_t> (i)].descriptor[0] = 0.05f * static_cast<float> (i);
    // Entry 5, preferred to all others, has a descriptor that is not a number.
    engine.points[5].descriptor[7] = std::numeric_limits<float>::quiet_NaN();
    for (int other = 0; other < 5; ++other)
        addEvent (eventChoice, 5, other, 1);
    // With entry 5 out of the fit, its five wins no longer count, and these two make entry 3 the
    // only sound with a win.
    addEvent (eventChoice, 3, 1, 1);
    addEvent (eventChoice, 3, 2, 1);

    EXPECT_EQ (engine.best(), 3);
    EXPECT_TRUE (engine.fitted);
    EXPECT_FALSE (engine.model.isUsed (5));
    // One value that is not a number would spread through sums of distances into every scale, so
    // all of them are checked, not just the best index.
    for (const double s : engine.lengthScales)
        EXPECT_TRUE (std::isfinite (s));
    for (const float r : engine.relevance())
        EXPECT_TRUE (std::isfinite (r));
}

TEST_F (GuessRefitTest, RelevanceComesFromTheGroupLengthScales)
{
    fillWithRandomSounds (3);
    chooseConsecutively ([] (int i) { return i; });
    // The fit has to come first. relevance() then finds the engine up to date and reads the scales
    // written below instead of replacing them.
    engine.refit();
    ASSERT_TRUE (engine.fitted);

    // The expected values follow ((0.3 / scale)^2 - 1) / 3, limited to the range 0 to 1. A scale
    // of 0.2 gives (2.25 - 1) / 3 = 0.41667, 0.15 gives exactly 1, and 0.1 would give 2.67 and is
    // capped. Scales above the default would turn negative and give 0.
    const std::pair<double, float> cases[] = { { 0.3, 0.0f }, { 0.2, 0.41667f }, { 0.15, 1.0f }, { 0.1, 1.0f }, { 0.35, 0.0f }, { 3.0, 0.0f } };
    for (const auto& [scale, expected] : cases)
    {
        engine.lengthScales.assign (19, 0.3);
        engine.lengthScales[4] = scale;
        const auto r = engine.relevance();
        ASSERT_EQ (r.size(), 13u);
        EXPECT_NEAR (r[4], expected, 1e-4) << scale;
        // A neighbouring group at the default scale stays at zero, so one group's relevance does
        // not leak into another's.
        EXPECT_EQ (r[3], 0.0f);
    }
}

// The simulated user's taste depends on one lock group only: it prefers the sound whose
// settings in that group are nearer a hidden target.
class OneGroupPreferenceTest : public GuessRefitTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P (OneGroupPreferenceTest, ThatGroupBecomesTheMostRelevant)
{
    const int group = engine.indexOf (GetParam());
    ASSERT_GE (group, 0);
    // The target is only a point to measure against. It is never added to the history, so the
    // engine learns of it through the answers alone.
    const auto target = engine.space.modelPoint (randomSound());

    // Each new sound is answered against the one before, and the engine refits before the next
    // sound, as it does before every proposal.
    addSound (randomSound());
    for (int answers = 0; answers < 40; ++answers)
    {
        const int added = addSound (randomSound());
        // The comparison is strict, so when both sounds are equally far from the target the
        // earlier one wins. The first answer is between entries 2 and 1, and the starting sound is
        // never judged.
        const bool closer = groupDistance (added, target, group) < groupDistance (added - 1, target, group);
        addEvent (eventChoice, closer ? added : added - 1, closer ? added - 1 : added, 1);
        engine.refit();
    }

    const auto relevance = engine.relevance();
    ASSERT_TRUE (engine.fitted);
    const auto highest = std::max_element (relevance.begin(), relevance.end()) - relevance.begin();
    EXPECT_EQ (highest, group);
    // If every relevance were zero, max_element would return index 0, which would pass the check
    // above for a group at that index.
    EXPECT_GT (relevance[static_cast<std::size_t> (group)], 0.0f);

    // The best sound is among the nearest to the target in that group.
    int closer = 0;
    // Counts the answered sounds that are strictly nearer than the best one. At most four of the
    // 41 may be, so the best must rank among the nearest five.
    for (const int i : engine.involvedEntries())
        if (groupDistance (i, target, group) < groupDistance (engine.best(), target, group))
            ++closer;
    EXPECT_LE (closer, 4);
}

// Each name gets a new fixture with the same seeds, so the runs share their sounds and target and
// differ only in the group that decides the answers.
INSTANTIATE_TEST_SUITE_P (Groups, OneGroupPreferenceTest, ::testing::Values ("oscA", "filter1", "ampEnv", "fx"));
