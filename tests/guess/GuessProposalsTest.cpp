#include "guess/GuessEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

using namespace quillotone::guess;

namespace
{
constexpr std::size_t at (int i) { return static_cast<std::size_t> (i); }

// A stand-in for the listener: a descriptor made from a few values of the sound, so that
// different sounds are described differently.
std::vector<Descriptor> describeFromValues (const std::vector<const std::vector<float>*>& request)
{
    std::vector<Descriptor> out;
    for (const auto* values : request)
    {
        Descriptor d (descriptorSize, 0.0f);
        // Slot k reads the value at k * 7 modulo the sound's length: in a sound of 100 values,
        // slot 15 reads 105 % 100 = 5. The sine keeps slots between 0 and 1 for finite values. The
        // sound must not be empty, or the modulo divides by zero.
        for (std::size_t k = 0; k < descriptorSize; ++k)
            d[k] = 0.5f + 0.5f * std::sin (static_cast<float> (k) * 0.7f + (*values)[(k * 7) % values->size()]);
        out.push_back (std::move (d));
    }
    return out;
}

class GuessProposalsTest : public ::testing::Test
{
protected:
    // Has to stay above masterLevel: members are initialised in order of declaration, and that
    // index is looked up in the engine's space.
    GuessEngine engine { 1, GuessSettings {} };
    int masterLevel = engine.space.paramIndex ("master_level");

    // Every parameter of a locked group and every global one equals the reference sound.
    ::testing::AssertionResult keepsLockedAndGlobal (const std::vector<float>& sound, const std::vector<float>& reference) const
    {
        for (int p = 0; p < engine.space.parameterCount(); ++p)
        {
            // Equality is exact, without a tolerance, so a kept value must be the same float. A
            // NaN on either side counts as a change, and the first parameter that differs ends the
            // check.
            if (engine.space.isLockedIn (p, engine.lockBits()) && ! (sound[at (p)] == reference[at (p)]))
                return ::testing::AssertionFailure() << engine.space.def (p).id << " changed from " << reference[at (p)]
                                                     << " to " << sound[at (p)];
        }
        return ::testing::AssertionSuccess();
    }

    const std::vector<float>& currentSound() const { return engine.history[at (engine.current)].patch; }

    // A current sound with a global and a locked group away from their defaults.
    void lockAroundAnEditedSound()
    {
        // With locked values at their defaults, a proposal that reset them would look the same as
        // one that kept them; 1.2 and 350 tell the two apart.
        auto sound = engine.space.defaults();
        sound[at (masterLevel)] = 1.2f;
        sound[at (engine.space.paramIndex ("flt1_cutoff"))] = 350.0f;
        engine.reset (sound);
        engine.setLocked (engine.indexOf ("filter1"), true);
        engine.setLocked (engine.indexOf ("ampEnv"), true);
    }
};
} // namespace

TEST_F (GuessProposalsTest, AFreshSearchOpensWithSeedsOfFourCategories)
{
    lockAroundAnEditedSound();
    EXPECT_EQ (engine.kind(), ProposalKind::gallery);
    const auto gallery = engine.gallery (4);

    ASSERT_EQ (gallery.size(), 4u);
    const std::vector<SoundCategory> expected { category::pad, category::perc, category::bass, category::lead };
    for (std::size_t t = 0; t < gallery.size(); ++t)
    {
        EXPECT_EQ (gallery[t].category, expected[t]);
        EXPECT_EQ (gallery[t].source, CandidateSource::openingSeed);
        EXPECT_EQ (gallery[t].confidence, 0.0f);
        EXPECT_TRUE (keepsLockedAndGlobal (gallery[t].values, currentSound()));
        EXPECT_NE (gallery[t].values, engine.space.seed (expected[t])) << "each seed is jittered";
    }
    // The numbers of pad, perc, bass and lead in tile order: categories are noted as shown when
    // offered, before any pick.
    EXPECT_EQ (engine.shownCategories, (std::vector<int> { 0, 3, 2, 4 }));
    EXPECT_EQ (engine.pendingGallery.size(), 4u);
    EXPECT_EQ (engine.historySize(), 1) << "gallery sounds enter only when answered";
    EXPECT_FALSE (engine.lastGuessFromModel);
}

TEST_F (GuessProposalsTest, AGalleryAsksForAtLeastOneSound)
{
    for (const int n : { 0, -3 })
    {
        engine.reset (engine.space.defaults());
        EXPECT_EQ (engine.gallery (n).size(), 1u) << n;
    }
}

TEST_F (GuessProposalsTest, OnceEveryCategoryWasShownStepsAroundTheCurrentSoundFollow)
{
    // With all six categories marked as shown, no seed is left to offer. The flag starts as true
    // so that the gallery can be seen to clear it.
    engine.shownCategories = { 0, 1, 2, 3, 4, 5 };
    engine.lastGuessFromModel = true;
    const auto gallery = engine.gallery (3);
    ASSERT_EQ (gallery.size(), 3u);
    for (const auto& c : gallery)
    {
        EXPECT_EQ (c.source, CandidateSource::stepWithoutSurrogate);
        EXPECT_FALSE (c.category.has_value());
        EXPECT_NE (c.values, currentSound());
    }
    EXPECT_FALSE (engine.lastGuessFromModel);

    // Unseen categories still come first, then steps.
    engine.reset (engine.space.defaults());
    engine.shownCategories = { 0, 1, 2, 3, 4 };
    engine.openingDone = true;
    const auto mixed = engine.gallery (2);
    // Category 5 is the one still unseen, so the first of the two tiles is its seed and the second
    // has to be a step. A finished opening does not hold the seed back.
    EXPECT_EQ (mixed[0].category, category::fx);
    EXPECT_EQ (mixed[1].source, CandidateSource::stepWithoutSurrogate);
}

TEST_F (GuessProposalsTest, AHintBringsAGalleryOfItsCategoryAndEndsTheOpening)
{
    engine.openingDone = true;
    ASSERT_EQ (engine.kind(), ProposalKind::line);
    // Hint tiles take over the engine's last confidence, 0.4 here, where opening seeds have 0.
    engine.lastConfidence = 0.4f;
    engine.setHint (category::bass);
    EXPECT_EQ (engine.kind(), ProposalKind::gallery);

    const auto gallery = engine.gallery (4);
    ASSERT_EQ (gallery.size(), 4u);
    for (std::size_t t = 0; t < gallery.size(); ++t)
    {
        EXPECT_EQ (gallery[t].category, category::bass);
        EXPECT_EQ (gallery[t].source, CandidateSource::hintSeed);
        EXPECT_FLOAT_EQ (gallery[t].confidence, 0.4f);
        for (std::size_t u = 0; u < t; ++u)
            EXPECT_NE (gallery[t].values, gallery[u].values) << "every tile is its own jitter";
    }
    // Making the gallery uses up the hint, so kind() returns to lines although no tile was picked.
    // Four bass tiles leave one bass entry in the shown categories, not four.
    EXPECT_FALSE (engine.hint.has_value());
    EXPECT_TRUE (engine.openingDone);
    EXPECT_EQ (engine.shownCategories, (std::vector<int> { category::bass }));
    EXPECT_EQ (engine.kind(), ProposalKind::line);
}

TEST_F (GuessProposalsTest, AnEditIsAnsweredWithASingleSoundAroundIt)
{
    auto edited = currentSound();
    edited[at (engine.space.paramIndex ("oscA_pos"))] = 0.8f;
    engine.tweak (edited);
    engine.openingDone = true;
    EXPECT_EQ (engine.kind(), ProposalKind::single);

    const auto c = engine.single();
    // Entry 0 is the starting sound, 1 the edit and 2 the offer. The edit has to go in first to
    // become the previous sound of the offer.
    ASSERT_EQ (engine.historySize(), 3);
    EXPECT_TRUE (engine.history[1].fromTweak);
    EXPECT_EQ (engine.history[1].patch, edited);
    EXPECT_EQ (engine.previous, 1);
    EXPECT_EQ (engine.current, 2);
    EXPECT_EQ (engine.lastGuess, 2);
    EXPECT_EQ (engine.history[2].patch, c.values);
    EXPECT_EQ (engine.guessesMade, 1);
    EXPECT_EQ (engine.lastConfidence, c.confidence);

    // An unrated edit that is current still asks for a single sound; rated, lines follow.
    engine.select (1);
    EXPECT_EQ (engine.kind(), ProposalKind::single);
    engine.history[1].rating = 4;
    EXPECT_EQ (engine.kind(), ProposalKind::line);
}

TEST_F (GuessProposalsTest, ALineStartsAtTheBestSoundAndEntersNothing)
{
    engine.openingDone = true;
    // Two leftover tiles, put there to show that line() drops them: an unanswered gallery lapses
    // once a line is asked for.
    engine.pendingGallery.resize (2);
    const auto first = engine.line();
    EXPECT_EQ (first.start, 0);
    EXPECT_FALSE (first.hasBest);
    EXPECT_EQ (first.startEntry, engine.entryId (0));
    EXPECT_FALSE (first.farEnd.values.empty());
    EXPECT_TRUE (engine.pendingGallery.empty());
    EXPECT_EQ (engine.historySize(), 1);

    // The tiles become entries 1 to 4, so position 1 is entry 2. Selecting entry 0 afterwards
    // separates the current sound from the best one, which shows which of the two a line starts
    // from.
    engine.gallery (4);
    engine.pick (1);
    engine.select (0);
    const auto second = engine.line();
    EXPECT_TRUE (second.hasBest);
    EXPECT_EQ (second.start, 2) << "the picked seed is the best sound, not the current one";
    EXPECT_EQ (engine.lineStart (second), 2);
}

TEST_F (GuessProposalsTest, AGalleryIsDescribedInOneCallAndPictured)
{
    int calls = 0;
    std::size_t asked = 0;
    engine.setListener ([&] (const auto& request) {
        ++calls;
        asked = request.size();
        auto all = describeFromValues (request);
        all.resize (request.size() > 1 ? request.size() - 1 : request.size()); // the last one fails
        return all;
    });
    // Setting the listener can itself call it for sounds already in the history, so counting
    // starts after that.
    calls = 0;
    const auto gallery = engine.gallery (4);
    // Four sounds are asked for and three descriptors come back, yet there is no second call: a
    // missing answer is accepted, unlike the unusable ones in the next test.
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (asked, 4u);
    for (std::size_t t = 0; t < 3; ++t)
    {
        ASSERT_TRUE (isDescribed (gallery[t].descriptor));
        const auto picture = perceptionOf (gallery[t].descriptor);
        EXPECT_EQ (gallery[t].perception.envelope, picture.envelope);
        EXPECT_EQ (gallery[t].perception.brightness, picture.brightness);
    }
    EXPECT_TRUE (gallery[3].descriptor.empty());
    EXPECT_EQ (gallery[3].perception.brightness, 0.0f);
    EXPECT_EQ (gallery[3].perception.envelope, (std::array<float, 10> {}));
}

TEST_F (GuessProposalsTest, ATileDescribedUnusablyIsDescribedAgainOrLeftOut)
{
    // What the listener answers for the sound at position k of its call'th request.
    enum Answer { good, notANumber, tooShort };
    struct Case
    {
        const char* name;
        std::function<Answer (int call, std::size_t k)> answer;
        std::vector<std::size_t> askedPerCall;
        std::size_t tiles;
        bool described;
    };
    // Position k counts within its own request. In the second case call 1 spoils the tile at
    // position 1, so call 2 asks for that tile alone, now at k = 0, and gets it too short: three
    // tiles remain. When neither call gives anything usable, all four tiles stay, without
    // descriptors, so the gallery is not left empty.
    const std::vector<Case> cases {
        { "mended on the second call", [] (int call, std::size_t k) { return call > 1 ? good : k == 1 ? notANumber : k == 2 ? tooShort : good; }, { 4, 2 }, 4, true },
        { "one tile never usable", [] (int call, std::size_t k) { return call == 1 && k == 1 ? notANumber : call == 2 ? tooShort : good; }, { 4, 1 }, 3, true },
        { "nothing usable", [] (int, std::size_t) { return notANumber; }, { 4, 4 }, 4, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GuessEngine e { 1, GuessSettings {} };
        std::vector<std::size_t> asked;
        e.setListener ([&] (const std::vector<const std::vector<float>*>& request) {
            asked.push_back (request.size());
            auto out = describeFromValues (request);
            for (std::size_t k = 0; k < out.size(); ++k)
            {
                // asked already holds this request, so its size is the call number, counted from
                // 1.
                const auto a = c.answer (static_cast<int> (asked.size()), k);
                if (a == notANumber)
                    out[k][7] = std::numeric_limits<float>::quiet_NaN();
                else if (a == tooShort)
                    out[k].pop_back();
            }
            return out;
        });
        // Drops requests made while the listener was being set, so that the gallery's first
        // request is call 1.
        asked.clear();

        const auto gallery = e.gallery (4);
        EXPECT_EQ (asked, c.askedPerCall);
        ASSERT_EQ (gallery.size(), c.tiles);
        EXPECT_EQ (e.pendingGallery.size(), c.tiles);
        for (const auto& t : gallery)
        {
            EXPECT_EQ (isUsablyDescribed (t.descriptor), c.described);
            EXPECT_TRUE (t.descriptor.empty() || isUsablyDescribed (t.descriptor));
        }

        // Whatever the listener answers, no entry keeps a descriptor the model cannot use.
        e.pick (0);
        ASSERT_EQ (e.historySize(), 1 + static_cast<int> (c.tiles));
        for (int i = 0; i < e.historySize(); ++i)
        {
            const auto& sound = e.history[at (i)].sound;
            EXPECT_TRUE (sound.empty() || isUsablyDescribed (sound)) << "entry " << i;
            // The model's point and the history entry have to carry the same descriptor, even when
            // it is empty.
            EXPECT_EQ (e.points[at (i)].descriptor, sound);
        }
    }
}

TEST_F (GuessProposalsTest, ACandidateKeepsLocksAndGlobalsAndTellsWhetherItSwitchesAChoice)
{
    lockAroundAnEditedSound();
    const auto base = currentSound();
    auto values = engine.space.seed (category::pluck);
    values[at (masterLevel)] = 0.1f;
    // Confidence is clamped to 0 to 1: the 3 passed here comes out as 1, and -1 further down as 0.
    // The master level of 0.1 gives way to the base's 1.2.
    const auto c = engine.makeCandidate (values, base, 3.0f, CandidateSource::jitter);
    EXPECT_TRUE (keepsLockedAndGlobal (c.values, base));
    EXPECT_EQ (c.confidence, 1.0f);
    EXPECT_EQ (c.source, CandidateSource::jitter);

    int choice = -1;
    // Keeps the last unlocked choice it finds. A locked one would be put back to the base value
    // and could not show a switch.
    for (const int p : engine.space.searched)
        if (engine.space.isChoice[at (p)] != 0 && ! engine.space.isLockedIn (p, engine.lockBits()))
            choice = p;
    ASSERT_GE (choice, 0);
    auto same = base;
    same[at (engine.space.paramIndex ("oscA_pos"))] = 0.9f;
    EXPECT_EQ (engine.makeCandidate (same, base, -1.0f, CandidateSource::jitter).switchesChoice, 0);
    EXPECT_EQ (engine.makeCandidate (same, base, -1.0f, CandidateSource::jitter).confidence, 0.0f);
    auto switched = same;
    switched[at (choice)] = base[at (choice)] + 1.0f;
    EXPECT_EQ (engine.makeCandidate (switched, base, 0.5f, CandidateSource::jitter).switchesChoice, 1);
    // NaN equals no value, so it has to count as a switch rather than pass as unchanged.
    switched[at (choice)] = NAN;
    EXPECT_EQ (engine.makeCandidate (switched, base, 0.5f, CandidateSource::jitter).switchesChoice, 1);
}

// The best sound (a line's start) can differ from the current one in locked groups and
// globals; no point of the line may move them.
TEST_F (GuessProposalsTest, EveryPointOfALineKeepsLockedGroupsAndGlobalsOfTheCurrentSound)
{
    const int cutoff = engine.space.paramIndex ("flt1_cutoff");
    const int pos = engine.space.paramIndex ("oscA_pos");
    auto bestSound = engine.space.defaults();
    bestSound[at (cutoff)] = 5000.0f;
    bestSound[at (masterLevel)] = 0.3f;
    bestSound[at (pos)] = 0.2f;
    engine.reset (bestSound);
    auto here = bestSound;
    here[at (cutoff)] = 350.0f;
    here[at (masterLevel)] = 1.2f;
    engine.tweak (here);
    // Enters the edit now instead of with the next proposal, so the current entry holds 350 and
    // 1.2 while entry 0 keeps 5000 and 0.3.
    engine.flushTweak();
    engine.setLocked (engine.indexOf ("filter1"), true);

    LineProposal line;
    line.start = 0;
    line.startEntry = engine.entryId (0);
    line.farEnd = engine.makeCandidate (engine.space.seed (category::bass), here, 0.0f, CandidateSource::stepAroundBest);
    // Even at x = 0, the start itself, the cutoff must be 350 rather than 5000 and the master
    // level 1.2 rather than 0.3. The values 0.01 and 0.97 probe just inside the ends.
    for (const double x : { 0.0, 0.01, 0.3, 0.5, 0.97, 1.0 })
    {
        const auto point = engine.pointOnLine (line, x);
        EXPECT_TRUE (keepsLockedAndGlobal (point, here)) << x;
    }
    // Where the two ends agree the point takes their value, and unlocked groups still move.
    const auto middle = engine.pointOnLine (line, 0.5);
    EXPECT_NE (middle[at (pos)], here[at (pos)]);
    EXPECT_EQ (engine.pointOnLine (line, 0.0)[at (pos)], 0.2f);
}

TEST_F (GuessProposalsTest, NoProposalEverChangesAGlobalOrALockedGroup)
{
    lockAroundAnEditedSound();
    const auto fixed = currentSound();
    engine.gallery (4);
    engine.pick (3);
    // The rounds need a best sound and a fitted model first, or the model-guided path might not be
    // reached.
    ASSERT_GE (engine.best(), 0);
    ASSERT_TRUE (engine.fitted);

    bool guided = false;
    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE (round);
        const auto line = engine.line();
        // Gathered over the rounds, since one line made without the model is no failure.
        guided = guided || engine.lastGuessFromModel;
        EXPECT_TRUE (keepsLockedAndGlobal (line.farEnd.values, fixed));
        for (const double x : { 0.1, 0.5, 0.9 })
            EXPECT_TRUE (keepsLockedAndGlobal (engine.pointOnLine (line, x), fixed));
        engine.commit (line, 0.6);

        const auto offered = engine.single();
        EXPECT_TRUE (keepsLockedAndGlobal (offered.values, fixed));
        // Even rounds rate 4 and odd rounds 2, so the rule is checked after both higher and lower
        // ratings.
        engine.rate (round % 2 == 0 ? 4 : 2);

        // The opening showed four of the six categories, so the two tiles of the first round are
        // the remaining seeds and later rounds bring steps. Both kinds of tile are thereby held to
        // the rule.
        for (const auto& tile : engine.gallery (2))
            EXPECT_TRUE (keepsLockedAndGlobal (tile.values, fixed));
        engine.pick (0);
    }
    EXPECT_TRUE (guided) << "the model-guided path was taken";
}
