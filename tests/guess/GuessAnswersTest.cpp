/*
 * Checks how the search engine turns a user's answers (a gallery pick, a point on a line, a
 * rating, a comparison, a kept offer or an edit) into history entries, preference events and
 * state. The tests drive a real engine, often writing its fields directly to reach a situation,
 * then answer and compare the history, the events and indices such as current, previous and
 * lastGuess. Many checks identify a sound by its oscA_pos value rather than its index, because
 * indices shift once old entries are dropped. The second fixture starts with a full history, so
 * entering an answer has to drop entries while it still refers to others.
 */
#include "guess/GuessEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace quillotone::guess;

namespace
{
// The engine hands out int indices with -1 for none, so callers must rule out negatives first: the
// cast would turn -1 into a huge subscript.
constexpr std::size_t at (int i) { return static_cast<std::size_t> (i); }

// Gives each test its own engine with seed 1 and default settings, whose history already holds one
// entry, the starting sound at index 0. Entries that a test adds therefore begin at index 1.
class GuessAnswersTest : public ::testing::Test
{
protected:
    GuessEngine engine { 1, GuessSettings {} };
    // Must stay declared after engine, since members are initialised in declaration order and this
    // one reads engine.space.
    int pos = engine.space.paramIndex ("oscA_pos");

    // Everything but oscA_pos keeps its default, so two calls with the same value give identical
    // sounds. The tests on identical sounds rely on that.
    std::vector<float> soundWithPos (float value) const
    {
        auto s = engine.space.defaults();
        s[at (pos)] = value;
        return s;
    }

    // The confidence is set to the same number as the position, so a test can tell from
    // lastConfidence or an entry's confidence which candidate it came from.
    Candidate candidateWithPos (float value, CandidateSource source = CandidateSource::stepAroundBest) const
    {
        Candidate c;
        c.values = soundWithPos (value);
        c.source = source;
        c.confidence = value;
        return c;
    }

    // Fills pendingGallery directly instead of calling gallery(), so a test chooses the exact
    // tiles and their source, and pick() then answers them as it would a real offer.
    void offerGallery (std::initializer_list<float> positions, CandidateSource source = CandidateSource::stepAroundBest)
    {
        engine.pendingGallery.clear();
        for (const float p : positions)
            engine.pendingGallery.push_back (candidateWithPos (p, source));
    }

    // Adds shown entries until the history holds count; entry i has oscA_pos i / 1000.
    void fillTo (int count)
    {
        // The loop ends only because addEntry makes the history longer, so count must not exceed
        // the engine's history limit: at the limit the size stops growing.
        while (engine.historySize() < count)
        {
            HistoryEntry e;
            e.patch = soundWithPos (static_cast<float> (engine.historySize()) / 1000.0f);
            engine.addEntry (e);
        }
    }

    // An invalid index gives NAN, which equals nothing, not even another NAN. An event with a
    // dangling index therefore cannot match an expected one by accident.
    float posOf (int i) const { return engine.isValidIndex (i) ? engine.history[at (i)].patch[at (pos)] : NAN; }

    // Where an event names entries, the sounds they name (by oscA_pos).
    struct NamedEvent
    {
        int type;
        float a;
        float b;
        int value;
        bool operator== (const NamedEvent&) const = default;
    };

    // Translates each event's indices into positions so that expectations survive index shifts. A
    // negative b, meaning no second sound, becomes -1, which cannot be mistaken for a position
    // because those used here lie between 0 and 1.
    std::vector<NamedEvent> namedEvents() const
    {
        std::vector<NamedEvent> out;
        for (const auto& e : engine.events)
            out.push_back ({ e.type, posOf (e.a), e.b < 0 ? -1.0f : posOf (e.b), e.value });
        return out;
    }

    // The rules that hold after every answer: the history stays within its limit, points runs
    // parallel to it, and no index dangles. An event's a must name an entry, while b may be -1.
    // The ASSERT lines leave only this helper, so the calling test carries on after such a
    // failure.
    void expectConsistent() const
    {
        const int n = engine.historySize();
        ASSERT_LE (n, engine.settings.maxHistory);
        ASSERT_EQ (engine.points.size(), engine.history.size());
        for (const int index : { engine.current, engine.previous, engine.lastGuess })
            EXPECT_TRUE (index >= -1 && index < n) << index;
        for (const auto& e : engine.events)
        {
            EXPECT_TRUE (e.a >= 0 && e.a < n);
            EXPECT_TRUE (e.b >= -1 && e.b < n);
        }
    }

    // Carries the start's entry id next to its index, because the index can go stale when older
    // entries are dropped before the line is committed.
    LineProposal lineFrom (int start, float farPos, CandidateSource source = CandidateSource::stepAroundBest) const
    {
        LineProposal line;
        line.start = start;
        line.startEntry = engine.entryId (start);
        line.farEnd = candidateWithPos (farPos, source);
        return line;
    }
};

// A small history limit puts every answer at the full history at once.
class FullHistoryTest : public GuessAnswersTest
{
protected:
    static GuessSettings smallHistory()
    {
        GuessSettings s;
        s.maxHistory = 12;
        return s;
    }

    // Replaces the base fixture's engine by one with a limit of 12 and fills it completely. The
    // generator has a fixed seed, so the twelve sounds are the same in every run, and a test may
    // call this again to start over.
    void SetUp() override
    {
        engine = GuessEngine { 1, smallHistory() };
        // Sounds far apart, so that the answers below decide the best one; oscA_pos names them.
        MersenneTwister64 random (7);
        const auto everyGroup = engine.space.activeGroups (engine.space.defaults(), 0);
        while (engine.historySize() < 12)
        {
            HistoryEntry e;
            e.patch = engine.space.mutateGroups (engine.space.defaults(), everyGroup, 0.6, 0, random);
            // Has to follow mutateGroups, which may change this parameter too. Entry 3, for
            // instance, ends up named 0.003.
            e.patch[at (pos)] = static_cast<float> (engine.historySize()) / 1000.0f;
            engine.addEntry (e);
        }
        // Entry 3 beats everything else named, so it is the best sound; the oldest entries go first.
        engine.events = { { eventChoice, 3, 0, 1 }, { eventChoice, 3, 1, 1 }, { eventChoice, 3, 2, 1 }, { eventChoice, 3, 5, 1 } };
        engine.current = 11;
        engine.previous = 10;
        // The events were assigned directly instead of arriving through an answer, so the flag is
        // raised by hand before best() is asked.
        engine.dirty = true;
        // The tests below take entry 3 for the best sound. When this fails inside the framework's
        // own SetUp call, the test body does not run.
        ASSERT_EQ (engine.best(), 3);
    }
};
} // namespace

// ---- Galleries -----------------------------------------------------------------------------

TEST_F (GuessAnswersTest, PickingATileOfTheOpeningEntersEveryTileAndEndsTheOpening)
{
    const auto opening = engine.gallery (4);
    ASSERT_EQ (opening.size(), 4u);
    engine.pick (2);

    ASSERT_EQ (engine.historySize(), 5);
    // Tile t lands at index 1 + t, behind the starting sound, so picking tile 2 makes entry 3
    // current. Tiles that were not picked are entered too, but with shown false, and the answer 2
    // and kind 1 set entries from a gallery apart from those of a line.
    for (int t = 0; t < 4; ++t)
    {
        const auto& entry = engine.history[at (1 + t)];
        EXPECT_EQ (entry.patch, opening[at (t)].values);
        EXPECT_EQ (entry.answer, 2);
        EXPECT_EQ (entry.kind, 1);
        EXPECT_EQ (entry.shown, t == 2) << t;
    }
    // The picked tile gets one event against each other tile and none against itself: entry 3 over
    // 1, 2 and 4, in tile order.
    EXPECT_EQ (engine.events, (std::vector<SearchEvent> { { eventChoice, 3, 1, 1 }, { eventChoice, 3, 2, 1 }, { eventChoice, 3, 4, 1 } }));
    EXPECT_TRUE (engine.openingDone);
    EXPECT_EQ (engine.current, 3);
    EXPECT_EQ (engine.lastGuess, 3);
    EXPECT_EQ (engine.previous, 0);
    // One answer counts as one guess, however many entries it adds.
    EXPECT_EQ (engine.guessesMade, 1);
    EXPECT_TRUE (engine.pendingGallery.empty());
    EXPECT_EQ (engine.best(), 3) << "the picked sound is the only shown sound an event names";
    EXPECT_EQ (engine.kind(), ProposalKind::line);
}

TEST_F (GuessAnswersTest, NoneOfTheFirstGalleryKeepsTheSoundsHiddenWithoutAnyEvent)
{
    engine.gallery (4);
    engine.pick (-1);
    ASSERT_EQ (engine.historySize(), 5);
    for (int i = 1; i < 5; ++i)
        EXPECT_FALSE (engine.history[at (i)].shown);
    // With no best sound yet there is nothing that could have beaten the tiles, so refusing them
    // teaches no preference. Compare the next test, where a best sound exists.
    EXPECT_TRUE (engine.events.empty());
    EXPECT_EQ (engine.current, 0);
    EXPECT_EQ (engine.lastGuess, 0);
    EXPECT_FALSE (engine.openingDone);
    EXPECT_EQ (engine.best(), -1);

    // The next gallery brings the two categories not yet offered.
    const auto second = engine.gallery (4);
    // Four tiles are requested but only two come back; the gallery is not filled up with
    // categories that were already offered.
    ASSERT_EQ (second.size(), 2u);
    EXPECT_EQ (second[0].category, category::pluck);
    EXPECT_EQ (second[1].category, category::fx);
}

TEST_F (GuessAnswersTest, NoneOfTheseLetsTheBestSoFarBeatEveryTile)
{
    fillTo (3);
    engine.events = { { eventChoice, 2, 1, 1 } };
    engine.current = 2;
    offerGallery ({ 0.5f, 0.6f });
    engine.lastGuessFromModel = true;
    // Tile 7 does not exist in a gallery of two, and such an index counts as none of these, just
    // like -1. The best sound is entry 2, named 0.002, so it gains an event over 0.5 and one over
    // 0.6 behind the event that was there.
    engine.pick (7);

    EXPECT_EQ (namedEvents(), (std::vector<NamedEvent> { { eventChoice, 0.002f, 0.001f, 1 }, { eventChoice, 0.002f, 0.5f, 1 },
                                                         { eventChoice, 0.002f, 0.6f, 1 } }));
    EXPECT_EQ (engine.failures, 1) << "a model gallery that was refused counts as a failure";
    EXPECT_FALSE (engine.lastGuessFromModel);
    EXPECT_EQ (engine.current, 2);
}

TEST_F (GuessAnswersTest, APickWithoutAPendingGalleryChangesNothing)
{
    // Comparing snapshots covers the history, events, indices, radii and generator state in one
    // go.
    const auto before = engine.snapshot();
    engine.pick (0);
    EXPECT_EQ (engine.snapshot(), before);
}

TEST_F (GuessAnswersTest, PickingFromAGalleryOfOneSeedDoesNotEndTheOpening)
{
    // Each half lacks one condition for ending the opening: the first gallery has the right source
    // but a single tile, the second has two tiles but comes from a hint.
    offerGallery ({ 0.5f }, CandidateSource::openingSeed);
    engine.pick (0);
    EXPECT_FALSE (engine.openingDone);
    offerGallery ({ 0.5f, 0.6f }, CandidateSource::hintSeed);
    engine.pick (1);
    EXPECT_FALSE (engine.openingDone) << "only category seeds of the opening end it by a pick";
}

TEST_F (FullHistoryTest, APickAtTheFullHistoryNamesTheRightEntries)
{
    // Four new tiles on twelve entries push four old ones out, so every index the pick uses may
    // move while it is still being entered. The checks go by position for that reason.
    offerGallery ({ 0.5f, 0.6f, 0.7f, 0.8f });
    engine.pick (1);

    expectConsistent();
    EXPECT_EQ (engine.historySize(), 12);
    EXPECT_EQ (posOf (engine.current), 0.6f);
    EXPECT_EQ (posOf (engine.previous), 0.011f);
    EXPECT_EQ (posOf (engine.lastGuess), 0.6f);
    const std::vector<NamedEvent> picked { { eventChoice, 0.6f, 0.5f, 1 }, { eventChoice, 0.6f, 0.7f, 1 }, { eventChoice, 0.6f, 0.8f, 1 } };
    const auto named = namedEvents();
    // How many of the fixture's own events survive depends on which entries were dropped, so only
    // the newest three are compared.
    ASSERT_GE (named.size(), 3u);
    EXPECT_EQ (std::vector<NamedEvent> (named.end() - 3, named.end()), picked);
    for (int i = 0; i < engine.historySize(); ++i)
    {
        const auto& entry = engine.history[at (i)];
        // Entries that did not come from this gallery stay shown; of the four tiles only the
        // picked one is.
        EXPECT_EQ (entry.shown, entry.answer != 2 || posOf (i) == 0.6f);
    }
}

TEST_F (FullHistoryTest, NoneAtTheFullHistoryLetsTheBestBeforeTheAnswerBeatEveryTile)
{
    offerGallery ({ 0.5f, 0.6f, 0.7f, 0.8f });
    engine.pick (-1);

    expectConsistent();
    const auto named = namedEvents();
    ASSERT_GE (named.size(), 4u);
    // Entry 3 is among the oldest, yet it must outlast the trimming because the new events name it
    // as the winner. It also has to be the best sound from before the answer, not one worked out
    // after the tiles went in.
    const std::vector<NamedEvent> refused { { eventChoice, 0.003f, 0.5f, 1 }, { eventChoice, 0.003f, 0.6f, 1 },
                                            { eventChoice, 0.003f, 0.7f, 1 }, { eventChoice, 0.003f, 0.8f, 1 } };
    EXPECT_EQ (std::vector<NamedEvent> (named.end() - 4, named.end()), refused);
    EXPECT_EQ (posOf (engine.current), 0.011f);
}

// ---- Lines ---------------------------------------------------------------------------------

TEST_F (GuessAnswersTest, ALineAnswerEntersItsEndsAndTheKeptPoint)
{
    struct Case
    {
        double x;
        int added;
        std::vector<NamedEvent> events;
        float current;
        bool farEndShown;
    };
    // The position runs from 0 at the start to 1 at the far end. At 0.5 the far end and the blend
    // are both entered, and the blend beats both ends. At 0.02 the answer counts as the start
    // itself, so only the far end is entered, as the loser. A position of 7 is limited to 1.
    const std::vector<Case> cases {
        { 0.5, 2, { { eventChoice, 0.5f, 0.0f, 1 }, { eventChoice, 0.5f, 1.0f, 1 } }, 0.5f, false },
        { 0.02, 1, { { eventChoice, 0.0f, 1.0f, 1 } }, 0.0f, false },
        { 1.0, 1, { { eventChoice, 1.0f, 0.0f, 1 } }, 1.0f, true },
        { 7.0, 1, { { eventChoice, 1.0f, 0.0f, 1 } }, 1.0f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.x);
        engine.reset (soundWithPos (0.0f));
        const auto line = lineFrom (0, 1.0f);
        engine.commit (line, c.x);

        ASSERT_EQ (engine.historySize(), 1 + c.added);
        EXPECT_EQ (engine.history[1].answer, 1);
        EXPECT_EQ (engine.history[1].kind, 0);
        // Index 1 is the far end in each case, entered before a kept point at index 2. It counts
        // as shown only when the answer settled on it.
        EXPECT_EQ (engine.history[1].shown, c.farEndShown);
        if (c.added == 2)
        {
            EXPECT_TRUE (engine.history[2].shown);
            EXPECT_EQ (engine.history[2].answer, 1);
            EXPECT_EQ (engine.history[2].confidence, 1.0f) << "the far end's confidence";
        }
        EXPECT_EQ (namedEvents(), c.events);
        EXPECT_EQ (posOf (engine.current), c.current);
        EXPECT_EQ (engine.lastGuess, engine.current);
        EXPECT_EQ (engine.guessesMade, 1);
        EXPECT_EQ (engine.lastConfidence, 1.0f);
    }
}

TEST_F (GuessAnswersTest, ALineWhoseStartIsGoneOrAPositionThatIsNotANumberChangesNothing)
{
    auto line = lineFrom (0, 1.0f);
    line.startEntry = 0;
    // Index 5 lies past the single entry, so the commit has to be refused before the index is
    // used.
    line.start = 5;
    const auto before = engine.snapshot();
    engine.commit (line, 0.5);
    // NAN fails every comparison, so it cannot be limited to the range as 7.0 is, and the whole
    // answer is refused.
    engine.commit (lineFrom (0, 1.0f), NAN);
    EXPECT_EQ (engine.snapshot(), before);
}

TEST_F (GuessAnswersTest, ALineAnswerFirstEntersAPendingTweak)
{
    engine.tweak (soundWithPos (0.2f));
    // The tweak becomes entry 1 and the far end entry 2. The line was built from entry 0, so that
    // stays its start although the tweak was entered in between.
    engine.commit (lineFrom (0, 1.0f), 1.0);
    ASSERT_EQ (engine.historySize(), 3);
    EXPECT_TRUE (engine.history[1].fromTweak);
    EXPECT_EQ (posOf (engine.current), 1.0f);
    EXPECT_EQ (engine.previous, 0) << "the line's start";
    EXPECT_EQ (engine.events.front(), (SearchEvent { eventTweak, 1, 0, 1 }));
}

TEST_F (FullHistoryTest, LineAnswersAtTheFullHistoryNameTheRightEntries)
{
    for (const double x : { 0.5, 0.01, 0.99 })
    {
        SCOPED_TRACE (x);
        // Each position needs the untouched full history again, because the previous round dropped
        // entries and added events.
        SetUp();
        const int best = engine.best();
        engine.tweak (soundWithPos (0.9f)); // one more entry before the line's own
        engine.commit (lineFrom (best, 1.0f), x);
        expectConsistent();

        const auto named = namedEvents();
        if (x == 0.5)
        {
            ASSERT_GE (named.size(), 2u);
            const float kept = posOf (engine.current);
            // Halfway between 0.003 and 1.0 is 0.5015; the tolerance allows for float rounding in
            // the blend.
            EXPECT_NEAR (kept, (0.003f + 1.0f) / 2.0f, 1e-6);
            EXPECT_EQ (std::vector<NamedEvent> (named.end() - 2, named.end()),
                       (std::vector<NamedEvent> { { eventChoice, kept, 0.003f, 1 }, { eventChoice, kept, 1.0f, 1 } }));
        }
        else if (x == 0.01)
        {
            EXPECT_EQ (named.back(), (NamedEvent { eventChoice, 0.003f, 1.0f, 1 }));
            EXPECT_EQ (posOf (engine.current), 0.003f);
        }
        else
        {
            EXPECT_EQ (named.back(), (NamedEvent { eventChoice, 1.0f, 0.003f, 1 }));
            EXPECT_EQ (posOf (engine.current), 1.0f);
        }
        EXPECT_EQ (posOf (engine.lastGuess), posOf (engine.current));
    }
}

TEST_F (GuessAnswersTest, ModelLinesMoveTheTrustRegionBySlider)
{
    struct Case
    {
        double x;
        int successes;
        int failures;
    };
    // Positions from 0.75 up count as a success and those down to 0.25 as a failure, both limits
    // included; 0.5 counts as neither. A single success or failure only raises its counter, so the
    // radius stays at 0.3.
    for (const auto& c : std::vector<Case> { { 0.8, 1, 0 }, { 0.75, 1, 0 }, { 0.5, 0, 0 }, { 0.25, 0, 1 }, { 0.0, 0, 1 } })
    {
        SCOPED_TRACE (c.x);
        engine.reset (soundWithPos (0.0f));
        engine.lastGuessFromModel = true;
        engine.commit (lineFrom (0, 1.0f), c.x);
        EXPECT_EQ (engine.successes, c.successes);
        EXPECT_EQ (engine.failures, c.failures);
        EXPECT_EQ (engine.radius, 0.3);
        EXPECT_FALSE (engine.lastGuessFromModel);
    }

    // A second success in a row grows both radii by 1.3.
    engine.reset (soundWithPos (0.0f));
    // The second line starts at the point the first one kept, 0.8, and runs to 0.5, so the two
    // ends still differ. The flag must be set again each time because a commit clears it.
    for (const float far : { 1.0f, 0.5f })
    {
        engine.lastGuessFromModel = true;
        engine.commit (lineFrom (engine.current, far), 0.8);
    }
    EXPECT_DOUBLE_EQ (engine.radius, 0.3 * 1.3);
    EXPECT_DOUBLE_EQ (engine.soundRadius, 0.6 * 1.3);
    EXPECT_EQ (engine.successes, 0);

    // Lines that the model did not propose leave the region alone.
    engine.commit (lineFrom (engine.current, 0.1f), 0.8);
    EXPECT_EQ (engine.successes, 0);
}

TEST_F (GuessAnswersTest, AStrongLineAnswerTowardsASeedEndsTheOpeningOnceTwoCategoriesWereShown)
{
    struct Case
    {
        std::vector<int> shown;
        double x;
        CandidateSource source;
        bool ends;
    };
    // Three conditions must meet: a position of at least 0.9, a far end from an opening seed, and
    // two different categories shown. The list { 0, 0 } holds two items but one category, so it
    // does not suffice.
    const std::vector<Case> cases {
        { { 0, 3 }, 0.9, CandidateSource::openingSeed, true },
        { { 0, 3 }, 0.89, CandidateSource::openingSeed, false },
        { { 0 }, 1.0, CandidateSource::openingSeed, false },
        { { 0, 0 }, 1.0, CandidateSource::openingSeed, false },
        { { 0, 3 }, 1.0, CandidateSource::stepWithoutSurrogate, false },
    };
    for (const auto& c : cases)
    {
        engine.reset (soundWithPos (0.0f));
        engine.shownCategories = c.shown;
        engine.commit (lineFrom (0, 1.0f, c.source), c.x);
        EXPECT_EQ (engine.openingDone, c.ends) << c.x << " " << c.shown.size();
    }
}

// ---- Ratings, comparisons, keeping and edits ------------------------------------------------

TEST_F (GuessAnswersTest, RatingAPairAgainKeepsOnlyTheNewestRatingAndClearingRemovesIt)
{
    fillTo (3);
    engine.current = 2;
    engine.previous = 1;
    // This older rating compares entry 2 with entry 0, a different pair from the current 2 and 1.
    // Neither the repeated rating nor the clearing may touch it.
    engine.events = { { eventRating, 2, 0, 4 } };
    engine.rate (2);
    engine.rate (4);
    EXPECT_EQ (engine.events, (std::vector<SearchEvent> { { eventRating, 2, 0, 4 }, { eventRating, 2, 1, 4 } }));
    EXPECT_EQ (engine.history[2].rating, 4);

    engine.clearRating (2);
    EXPECT_EQ (engine.events, (std::vector<SearchEvent> { { eventRating, 2, 0, 4 } }));
    EXPECT_FALSE (engine.history[2].rating.has_value());

    // Without a rating event only the flag goes; bad indices are ignored.
    engine.history[1].rating = 3;
    engine.clearRating (1);
    engine.clearRating (9);
    EXPECT_FALSE (engine.history[1].rating.has_value());
    EXPECT_EQ (engine.events.size(), 1u);
}

TEST_F (GuessAnswersTest, RatingsOfTheModelsLastGuessMoveTheTrustRegion)
{
    struct Case
    {
        std::vector<int> ratings;
        double radius;
        int successes;
        int failures;
    };
    // One rating of 3 multiplies the radius by 1.1, 1 by 0.5 and 5 by 0.75. Ratings 4 and 2 act in
    // pairs, by 1.3 and 0.6, and a 2 after a 4 clears the successes. Five ones would give 0.3 /
    // 32, about 0.009, which is held at 0.05; eight threes would give about 0.64, held at 0.6.
    const std::vector<Case> cases {
        { { 3 }, 0.3 * 1.1, 0, 0 },
        { { 1 }, 0.15, 0, 0 },
        { { 5 }, 0.3 * 0.75, 0, 0 },
        { { 4 }, 0.3, 1, 0 },
        { { 4, 4 }, 0.3 * 1.3, 0, 0 },
        { { 2, 2 }, 0.3 * 0.6, 0, 0 },
        { { 4, 2 }, 0.3, 0, 1 },
        { { 1, 1, 1, 1, 1 }, 0.05, 0, 0 },
        { { 3, 3, 3, 3, 3, 3, 3, 3 }, 0.6, 0, 0 },
    };
    for (const auto& c : cases)
    {
        engine.reset (soundWithPos (0.0f));
        for (const int r : c.ratings)
        {
            // The position grows with the history (0.1, 0.2 and so on), so each kept sound differs
            // from the one before and the rating has a second sound to compare with.
            engine.keep (candidateWithPos (0.1f * static_cast<float> (engine.historySize())));
            engine.lastGuessFromModel = true;
            engine.rate (r);
        }
        SCOPED_TRACE (testing::PrintToString (c.ratings));
        EXPECT_NEAR (engine.radius, c.radius, 1e-12);
        EXPECT_NEAR (engine.soundRadius, std::clamp (0.6 * c.radius / 0.3, 0.1, 2.0), 1e-12);
        EXPECT_EQ (engine.successes, c.successes);
        EXPECT_EQ (engine.failures, c.failures);
    }
}

TEST_F (GuessAnswersTest, TheTrustRegionKeepsBothRadiiInTheirRanges)
{
    engine.radius = 0.6;
    engine.soundRadius = 1.0;
    engine.updateTrustRegion (3);
    EXPECT_EQ (engine.radius, 0.6);
    EXPECT_EQ (engine.soundRadius, 1.0) << "the sound radius follows the radius, not the outcome";

    // Halving 0.06 gives 0.03, which is held at 0.05. The sound radius is scaled by the change
    // that took effect, 0.05 / 0.06, and so goes from 0.12 to 0.1.
    engine.radius = 0.06;
    engine.soundRadius = 0.12;
    engine.updateTrustRegion (1);
    EXPECT_EQ (engine.radius, 0.05);
    EXPECT_EQ (engine.soundRadius, 0.1);

    engine.radius = 0.5;
    engine.soundRadius = 1.9;
    // One success is already counted, so this 4 completes the pair: 0.5 * 1.3 is held at 0.6, a
    // factor of 1.2, and 1.9 * 1.2 = 2.28 is held at 2.0.
    engine.successes = 1;
    engine.updateTrustRegion (4);
    EXPECT_EQ (engine.radius, 0.6);
    EXPECT_EQ (engine.soundRadius, 2.0);

    for (const int other : { 0, 6, -1 })
    {
        engine.updateTrustRegion (other);
        EXPECT_EQ (engine.radius, 0.6);
        EXPECT_EQ (engine.successes, 0);
    }
}

TEST_F (GuessAnswersTest, ATopRatingOfTheLastGuessEndsTheOpening)
{
    struct Case
    {
        std::vector<int> shown;
        int guesses;
        int rating;
        bool lastGuess;
        bool ends;
    };
    // A 5 for the last guess ends the opening after two categories or, with just one, once enough
    // guesses were made: six suffice, one does not.
    const std::vector<Case> cases {
        { { 0, 3 }, 1, 5, true, true },   { { 0 }, 1, 5, true, false }, { { 0 }, 6, 5, true, true },
        { { 0, 3 }, 1, 4, true, false },  { { 0, 3 }, 1, 5, false, false },
    };
    for (const auto& c : cases)
    {
        engine.reset (soundWithPos (0.0f));
        engine.keep (candidateWithPos (0.5f));
        engine.shownCategories = c.shown;
        // Set after keep(), which counts a guess itself.
        engine.guessesMade = c.guesses;
        if (! c.lastGuess)
            engine.lastGuess = -1;
        engine.rate (c.rating);
        EXPECT_EQ (engine.openingDone, c.ends) << c.shown.size() << " " << c.guesses << " " << c.rating;
    }
}

TEST_F (GuessAnswersTest, KeepingAnOfferEntersItWithoutAPreference)
{
    engine.lastGuessFromModel = true;
    auto offer = candidateWithPos (0.4f);
    offer.switchesChoice = 1;
    engine.keep (offer);
    ASSERT_EQ (engine.historySize(), 2);
    EXPECT_EQ (engine.current, 1);
    EXPECT_EQ (engine.lastGuess, 1);
    EXPECT_EQ (engine.previous, 0);
    EXPECT_EQ (engine.history[1].kind, 1);
    EXPECT_EQ (engine.guessesMade, 1);
    EXPECT_FLOAT_EQ (engine.lastConfidence, 0.4f);
    // No other sound was turned down, so there is no preference to record.
    EXPECT_TRUE (engine.events.empty());
    EXPECT_EQ (engine.radius, 0.3);
    EXPECT_TRUE (engine.lastGuessFromModel) << "the rating that follows is the answer";
}

TEST_F (GuessAnswersTest, ComparingWithTheBestNeedsADistinctBestSound)
{
    engine.compareWithBest (1);
    EXPECT_TRUE (engine.events.empty()) << "no best sound yet";

    fillTo (4);
    engine.events = { { eventChoice, 1, 2, 1 } };
    engine.current = 1;
    engine.dirty = true;
    ASSERT_EQ (engine.best(), 1);
    engine.compareWithBest (1);
    EXPECT_EQ (engine.events.size(), 1u) << "the best sound is the current one";

    engine.current = 3;
    // Answer 0 leaves the best sound, entry 1, ahead of the current entry 3. The 7 after it is
    // neither 0 nor 1 and is ignored.
    engine.compareWithBest (0);
    engine.compareWithBest (7);
    EXPECT_EQ (engine.events, (std::vector<SearchEvent> { { eventChoice, 1, 2, 1 }, { eventComparison, 3, 1, 0 } }));
    EXPECT_EQ (engine.history[3].comparison, 0);

    // Answered again: the newest answer replaces the first, and the warmer sound becomes the best.
    engine.compareWithBest (1);
    EXPECT_EQ (engine.events, (std::vector<SearchEvent> { { eventChoice, 1, 2, 1 }, { eventComparison, 3, 1, 1 } }));
    EXPECT_EQ (engine.history[3].comparison, 1);
    EXPECT_EQ (engine.best(), 3);
    EXPECT_EQ (engine.radius, 0.3);
}

TEST_F (GuessAnswersTest, AnEditOfTheCurrentSoundWaitsForTheNextAnswer)
{
    engine.tweak (soundWithPos (0.3f));
    ASSERT_TRUE (engine.pendingTweak.has_value());
    engine.tweak (engine.history[0].patch);
    EXPECT_FALSE (engine.pendingTweak.has_value()) << "the edit was undone";

    auto damaged = soundWithPos (0.3f);
    damaged[0] = NAN;
    engine.tweak (damaged);
    ASSERT_TRUE (engine.pendingTweak.has_value());
    // Any answer enters the waiting edit first, so the rating goes to the edited sound, entry 1,
    // and the tweak event comes before the rating event. An edit is not a guess, so guessesMade
    // stays 0.
    engine.rate (4);
    ASSERT_EQ (engine.historySize(), 2);
    EXPECT_TRUE (engine.history[1].fromTweak);
    EXPECT_TRUE (std::isfinite (engine.history[1].patch[0])) << "an entered edit holds usable values";
    EXPECT_EQ (engine.current, 1);
    EXPECT_EQ (engine.previous, 0);
    EXPECT_EQ (engine.events, (std::vector<SearchEvent> { { eventTweak, 1, 0, 1 }, { eventRating, 1, 0, 4 } }));
    EXPECT_EQ (engine.guessesMade, 0);
}

// ---- Answers that would compare a sound with itself -----------------------------------------

TEST_F (GuessAnswersTest, ARatingAfterNoneOfTheseHasNoSecondSound)
{
    engine.gallery (4);
    engine.pick (-1);
    ASSERT_EQ (engine.previous, engine.current);
    engine.rate (5);
    EXPECT_EQ (engine.events, (std::vector<SearchEvent> { { eventRating, 0, -1, 5 } }));
    // A rating with b at -1 is kept as an event but yields no observation, since it has no pair of
    // sounds to compare.
    EXPECT_TRUE (engine.observations().empty());
    EXPECT_EQ (engine.history[0].rating, 5);
}

TEST_F (GuessAnswersTest, ARatingAfterGoingBackToTheStartComparesWithTheFarEnd)
{
    engine.reset (soundWithPos (0.0f));
    engine.commit (lineFrom (0, 1.0f), 0.0);
    ASSERT_EQ (engine.current, 0);
    // The answer returned to the start, so current did not move. The hidden far end must serve as
    // the second sound, or the rating would compare entry 0 with itself.
    engine.rate (4);
    EXPECT_EQ (namedEvents().back(), (NamedEvent { eventRating, 0.0f, 1.0f, 4 }));
}

TEST_F (GuessAnswersTest, ChoicesBetweenIdenticalSoundsAreNotRecorded)
{
    // A far end equal to its start (every group locked, say) tells nothing at any position.
    for (const double x : { 0.0, 0.5, 1.0 })
    {
        engine.reset (soundWithPos (0.2f));
        engine.commit (lineFrom (0, 0.2f), x);
        EXPECT_TRUE (engine.events.empty()) << x;
    }

    engine.reset (soundWithPos (0.2f));
    offerGallery ({ 0.4f, 0.4f, 0.5f });
    engine.pick (0);
    // The second tile equals the picked one and gets no event; only the 0.5 tile does.
    EXPECT_EQ (namedEvents(), (std::vector<NamedEvent> { { eventChoice, 0.4f, 0.5f, 1 } }));

    engine.keep (candidateWithPos (0.4f));
    engine.rate (3);
    EXPECT_EQ (engine.events.back(), (SearchEvent { eventRating, engine.current, -1, 3 }));
}
