/*
 * Tests how the engine turns an answered session into proposals: which candidates may be offered,
 * how they are scored and drawn, and what happens when renders are silent or absent. The fixture
 * builds a small history around the bass seed, records each step as a win and checks that the
 * model is fitted. A test then swaps the listener or edits engine fields directly and asks for
 * candidates. Fakes map parameters to descriptors without audio, while two tests render real
 * sound. Where a test changes a known sound or the listener, it calls markDirty() or refit()
 * before asking.
 */
#include "guess/GuessEngine.h"
#include "guess/GuessListener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numeric>

using namespace quillotone::guess;

namespace
{
// Casts the engine's int indices for use as subscripts. A negative index would wrap to a huge
// value, so an index that may be -1 has to be checked first.
constexpr std::size_t at (int i) { return static_cast<std::size_t> (i); }

// The description of a silent render, value by value.
Descriptor silentDescriptor()
{
    Descriptor d (descriptorSize, 0.0f);
    // Everything else stays at zero; only the envelope points and the width differ. The pattern
    // has to be one that soundsSilent() recognises, or the tests that inject it would be feeding
    // in an ordinary sound.
    std::fill (d.begin() + descriptorIndex::envelope, d.begin() + descriptorIndex::envelope + envelopePointCount, -1.0f);
    d[descriptorIndex::stereoWidth] = 1.0f;
    return d;
}

// A stand-in for the listener: every descriptor value is a fixed mix of the normalised
// parameters, so nearby sounds describe alike and distant ones differently.
class FakeListener
{
public:
    FakeListener()
    {
        // The fixed seed gives the same mix in every run, so exact comparisons between two
        // descriptions of one sound hold.
        MersenneTwister64 random (99);
        // One row per descriptor value and one column per parameter, stored row after row.
        mix.resize (descriptorSize * at (space.parameterCount()));
        for (auto& w : mix)
            w = static_cast<float> (random.uniform() - 0.5);
    }

    Descriptor describe (const std::vector<float>& values) const
    {
        const auto n = space.modelPoint (values).normalised;
        Descriptor d (descriptorSize, 0.0f);
        // The row stride is n.size(), which has to equal the parameter count used to size the
        // matrix. Descriptor value k reads weights k * n.size() up to (k + 1) * n.size() - 1.
        for (std::size_t k = 0; k < descriptorSize; ++k)
            for (std::size_t p = 0; p < n.size(); ++p)
                d[k] += mix[k * n.size() + p] * n[p];
        return d;
    }

    SearchSpace space;
    std::vector<float> mix;
};

const FakeListener& fakeListener()
{
    // Built on first use and then shared by all tests in the process. It is const, so no test can
    // change what another one hears.
    static const FakeListener listener;
    return listener;
}

// Returns one descriptor per requested sound, in request order. The listeners below rely on that
// order when they replace results by position.
std::vector<Descriptor> describeAll (const std::vector<const std::vector<float>*>& request)
{
    std::vector<Descriptor> out;
    for (const auto* values : request)
        out.push_back (fakeListener().describe (*values));
    return out;
}

class ModelSelectionTest : public ::testing::Test
{
protected:
    GuessEngine engine { 1, GuessSettings {} };
    // Separate from engine.rng, so building the history draws nothing from the engine's own
    // generator.
    MersenneTwister64 random { 11 };

    int param (const char* id) const { return engine.space.paramIndex (id); }

    std::vector<float> stepFromBass()
    {
        const auto base = engine.space.seed (category::bass);
        // Each step starts again from the seed rather than from the step before, so the history is
        // a cloud around one point and not a walk away from it. The lock bits are 0: nothing is
        // held back.
        return engine.space.mutateGroups (base, engine.space.activeGroups (base, 0), 0.3, 0, random);
    }

    // Six steps around the bass seed, each picked over the one before; the last is current and best.
    void answeredSession (SoundListener listener = describeAll)
    {
        // The listener is set before the reset, so it is already in place when the first sounds
        // enter the history. Passing nullptr gives a session without descriptions.
        engine.setListener (std::move (listener));
        engine.reset (engine.space.seed (category::bass));
        for (int k = 0; k < 6; ++k)
        {
            HistoryEntry e;
            e.patch = stepFromBass();
            const int added = engine.addEntry (e);
            // The new entry is named first and the one before it second, so the wins form a chain
            // that ends at the last entry. The first step is compared with the entry that reset()
            // left.
            engine.events.push_back ({ eventChoice, added, added - 1, 1 });
        }
        // Has to come before current is moved, otherwise both would name the same entry.
        engine.previous = engine.current;
        engine.current = engine.historySize() - 1;
        engine.markDirty();
        // A failed ASSERT here ends only this helper, not the test that called it; the test is
        // still marked as failed.
        ASSERT_TRUE (engine.best() >= 0);
        ASSERT_TRUE (engine.fitted);
    }

    std::vector<ScoredCandidate> scoredSet (const std::vector<std::pair<double, double>>& meanAndVariance) const
    {
        std::vector<ScoredCandidate> scored;
        for (std::size_t k = 0; k < meanAndVariance.size(); ++k)
        {
            ScoredCandidate c;
            // Pool indices start at 10 so that they differ from positions in the list. A result of
            // 11 therefore means the second candidate, and code returning the position 1 would be
            // noticed.
            c.poolIndex = static_cast<int> (10 + k);
            c.mean = meanAndVariance[k].first;
            c.variance = meanAndVariance[k].second;
            // Borrows points from the history; the modulo keeps the index valid when there are
            // more candidates than entries.
            c.point = engine.points[at (static_cast<int> (k) % engine.historySize())];
            scored.push_back (std::move (c));
        }
        return scored;
    }
};
} // namespace

TEST_F (ModelSelectionTest, CandidatesAreNewSoundsThatKeepLocksAndGlobals)
{
    answeredSession (nullptr);
    // The best sound's master level differs from the current sound's; two groups are locked.
    engine.current = 2;
    engine.history[2].patch[at (param ("master_level"))] = 0.25f;
    // The stored point is derived from the patch, so it is rebuilt after the edit. Left alone,
    // distances would still be measured from the sound as it was before.
    engine.points[2] = engine.space.modelPoint (engine.history[2].patch);
    engine.markDirty();
    engine.setLocked (engine.indexOf ("filter1"), true);
    engine.setLocked (engine.indexOf ("fx"), true);
    const auto& base = engine.history[2].patch;

    const auto gallery = engine.modelGuidedCandidates (4);
    ASSERT_EQ (gallery.size(), 4u);
    EXPECT_TRUE (engine.lastGuessFromModel);
    for (const auto& c : gallery)
    {
        const auto point = engine.space.modelPoint (c.values);
        // No candidate may be so close to the current sound that the move would be hardly
        // noticeable to the model.
        EXPECT_GE (engine.space.totalDistance (point, engine.points[2]), engine.settings.minMove);
        for (const auto& known : engine.points)
        {
            std::vector<double> d;
            engine.space.groupDistances (point, known, d);
            // The group distances to a known sound add up to zero only if nothing the model sees
            // differs, so this rules out repeats of every history entry, not just of the current
            // one.
            EXPECT_GE (std::accumulate (d.begin(), d.end(), 0.0), 1e-9);
        }
        // Reads as "locked implies unchanged". The base is the current sound, so a master level
        // taken over from the best sound would fail here.
        for (int p = 0; p < engine.space.parameterCount(); ++p)
            EXPECT_TRUE (! engine.space.isLockedIn (p, engine.lockBits()) || c.values[at (p)] == base[at (p)]) << engine.space.def (p).id;
        // The confidence belongs to the whole proposal, so each tile carries the same number.
        EXPECT_EQ (c.confidence, gallery.front().confidence);
        EXPECT_TRUE (c.descriptor.empty());
    }
}

TEST_F (ModelSelectionTest, DescribedCandidatesSoundDifferentFromTheCurrentSound)
{
    answeredSession();
    int calls = 0;
    engine.setListener ([&calls] (const std::vector<const std::vector<float>*>& request) {
        ++calls;
        EXPECT_LE (request.size(), 32u);
        return describeAll (request);
    });
    engine.refit();
    // Reset after the refit, so that only renders asked for by the proposal itself are counted.
    calls = 0;

    const auto gallery = engine.modelGuidedCandidates (4);
    EXPECT_EQ (calls, 1); // one batch
    ASSERT_FALSE (gallery.empty());
    for (const auto& c : gallery)
    {
        ASSERT_TRUE (isDescribed (c.descriptor));
        EXPECT_EQ (c.descriptor, fakeListener().describe (c.values));
        // Below a distance of 0.08 a candidate counts as sounding like the current sound and is
        // dropped.
        EXPECT_GE (soundDistance (c.descriptor, engine.points[at (engine.current)].descriptor), 0.08);
    }
}

TEST_F (ModelSelectionTest, EveryModelGuidedProposalRendersOneBatchOfAtMost32Sounds)
{
    std::vector<std::size_t> batches;
    const SoundListener counting = [&batches] (const std::vector<const std::vector<float>*>& request) {
        // The vector is captured by reference, so copies of the engine also report to this one.
        // That is why it is cleared before each proposal.
        batches.push_back (request.size());
        return describeAll (request);
    };
    const std::vector<std::pair<const char*, std::function<void (GuessEngine&)>>> proposals {
        { "gallery", [] (GuessEngine& e) { e.gallery (4); } },
        { "line", [] (GuessEngine& e) { e.line(); } },
        { "single", [] (GuessEngine& e) { e.single(); } },
    };
    answeredSession (counting);
    engine.openingDone = true;
    engine.refit();
    for (const auto& [name, propose] : proposals)
    {
        SCOPED_TRACE (name);
        // Each proposal runs on its own copy, so it starts from the same fitted state and is not
        // affected by the draws of the one before.
        auto e = engine;
        batches.clear();
        propose (e);
        EXPECT_TRUE (e.lastGuessFromModel);
        // The braces make a vector with the single element 32, not one of 32 elements: exactly one
        // batch, and a full one.
        EXPECT_EQ (batches, std::vector<std::size_t> { 32 });
    }
}

TEST_F (ModelSelectionTest, SilentCandidatesAreNeverOffered)
{
    // Every second sound the listener hears renders silent.
    auto silentEveryOther = [] (const std::vector<const std::vector<float>*>& request) {
        auto out = describeAll (request);
        // Starts at 1, so the sounds at positions 1, 3, 5 and so on turn silent and the others
        // remain available.
        for (std::size_t k = 1; k < out.size(); k += 2)
            out[k] = silentDescriptor();
        return out;
    };
    // The session is answered with every sound audible; only the proposals after it hear silence,
    // so the history itself stays normal.
    answeredSession (describeAll);
    engine.setListener (silentEveryOther);
    for (int proposal = 0; proposal < 6; ++proposal)
    {
        engine.markDirty();
        // Alternates between galleries of four and single picks, because both sizes have to leave
        // silent sounds out.
        for (const auto& c : engine.modelGuidedCandidates (proposal % 2 == 0 ? 4 : 1))
        {
            EXPECT_FALSE (soundsSilent (c.descriptor));
            EXPECT_TRUE (isDescribed (c.descriptor));
        }
    }
}

TEST_F (ModelSelectionTest, NearlySilentCandidatesAreNeverOffered)
{
    // Real renders; every second sound is heard 66 dB down (a peak of -66 dBFS or less), as a
    // sound with its level all but off would be. Described as it is, such a render looks like
    // its loud version, because the descriptor is relative to the sound's own level.
    auto listener = std::make_shared<GuessListener>();
    auto analyser = std::make_shared<DescriptorAnalyser>();
    auto everyOtherFaint = [listener, analyser] (const std::vector<const std::vector<float>*>& request) {
        std::vector<Descriptor> out;
        for (const auto* values : request)
        {
            listener->render (*values);
            auto heard = listener->lastRender();
            // The size before the push is the position of this sound, so the second, fourth and so
            // on are turned down. A gain of 0.0005 is 20 * log10 (0.0005), about -66 dB.
            if (out.size() % 2 == 1)
                heard.applyGain (0.0005f);
            out.push_back (analyser->describe (heard));
        }
        return out;
    };
    answeredSession (everyOtherFaint);
    int offered = 0;
    for (int proposal = 0; proposal < 3; ++proposal)
    {
        engine.markDirty();
        for (const auto& c : engine.modelGuidedCandidates (proposal % 2 == 0 ? 4 : 1))
        {
            ASSERT_TRUE (isDescribed (c.descriptor));
            EXPECT_FALSE (soundsSilent (c.descriptor));
            const auto loud = listener->renderAndDescribe (c.values);
            // Rendering the same values again at full level has to give the very same descriptor,
            // which shows that the candidate was described from a loud render. This needs the
            // renderer to be repeatable.
            EXPECT_EQ (c.descriptor, loud);
            ++offered;
        }
    }
    // Without this the test would also pass if no candidate had been offered at all.
    EXPECT_GT (offered, 0);
}

TEST_F (ModelSelectionTest, ARealSilentRenderIsRecognised)
{
    GuessListener listener;
    auto quiet = engine.space.seed (category::bass);
    // With all five sources off, nothing can feed the filters or effects, so the render has no
    // signal.
    for (const char* id : { "oscA_on", "oscB_on", "oscC_on", "sub_on", "noise_on" })
        quiet[at (param (id))] = 0.0f;
    EXPECT_TRUE (soundsSilent (listener.renderAndDescribe (quiet)));
    for (const auto c : seedCategoryOrder())
        EXPECT_FALSE (soundsSilent (listener.renderAndDescribe (engine.space.seed (c)))) << soundCategoryName (c);
    // An empty descriptor means "not described", which is kept apart from "described as silent".
    EXPECT_FALSE (soundsSilent ({}));
}

TEST_F (ModelSelectionTest, WhenEverythingRendersSilentTheFallbackDrawsAgain)
{
    answeredSession();
    // The pool's batch and the first fallback step render silent; the next step does not.
    int calls = 0;
    engine.setListener ([&calls] (const std::vector<const std::vector<float>*>& request) {
        auto out = describeAll (request);
        if (++calls <= 2)
            std::fill (out.begin(), out.end(), silentDescriptor());
        return out;
    });
    engine.refit();
    // The count starts after the refit, so the two silent answers fall on the pool's batch and the
    // first fallback step. The third call is heard normally and ends the search, hence the
    // expected count of 3.
    calls = 0;

    const auto line = engine.modelGuidedCandidates (1);
    ASSERT_EQ (line.size(), 1u);
    EXPECT_EQ (line[0].source, CandidateSource::stepAroundBest);
    EXPECT_TRUE (isDescribed (line[0].descriptor));
    EXPECT_FALSE (soundsSilent (line[0].descriptor));
    EXPECT_EQ (calls, 3);
}

TEST_F (ModelSelectionTest, WithNothingDescribedTheFallbackStepsAroundTheBest)
{
    answeredSession();
    // Returns fewer descriptors than were asked for, here none, so no candidate can be scored by
    // sound. The fallback still has to deliver the full number.
    engine.setListener ([] (const std::vector<const std::vector<float>*>&) { return std::vector<Descriptor> {}; });
    engine.refit();
    const auto gallery = engine.modelGuidedCandidates (3);
    ASSERT_EQ (gallery.size(), 3u);
    for (const auto& c : gallery)
        EXPECT_EQ (c.source, CandidateSource::stepAroundBest);
}

TEST_F (ModelSelectionTest, OutsideTheSoundTrustRegionTheNearestEightRemain)
{
    answeredSession();
    // A radius this small leaves practically no step inside it, so the limit of eight nearest
    // steps takes effect. Asking for 40, more than a batch of 32, brings back all that remained.
    engine.soundRadius = 1e-6;
    engine.settings.acquisition = 1;
    const auto all = engine.modelGuidedCandidates (40);
    // Toggles and seeds (which have no parent to stray from) stay; of the rest, eight at most.
    const auto steps = std::count_if (all.begin(), all.end(), [] (const Candidate& c) {
        return c.source != CandidateSource::moduleToggle && c.source != CandidateSource::categorySeed;
    });
    EXPECT_GT (steps, 0);
    EXPECT_LE (steps, 8);
}

TEST_F (ModelSelectionTest, AGalleryFromThreeScoredCandidatesHasThreeTiles)
{
    answeredSession();
    // Only the first three sounds of a batch sound different from the current sound.
    engine.setListener ([this] (const std::vector<const std::vector<float>*>& request) {
        auto out = describeAll (request);
        // From the fourth sound on, the answer is the current sound's own descriptor, at distance
        // zero. Those are dropped as too similar, and the gallery is left at three tiles rather
        // than filled up from the fallback.
        for (std::size_t k = 3; k < out.size(); ++k)
            out[k] = engine.points[at (engine.current)].descriptor;
        return out;
    });
    engine.refit();
    EXPECT_EQ (engine.modelGuidedCandidates (4).size(), 3u);
}

TEST_F (ModelSelectionTest, AfterTwoOtherSinglesAModuleToggleFollows)
{
    answeredSession();
    engine.sinceStructural = 2;
    const auto forced = engine.modelGuidedCandidates (1, ProposalKind::single);
    ASSERT_EQ (forced.size(), 1u);
    EXPECT_EQ (forced[0].source, CandidateSource::moduleToggle);
    EXPECT_EQ (engine.sinceStructural, 0);

    for (int single = 0; single < 4; ++single)
    {
        // From 0 the counter can go to 1 and 2 on singles that are not toggles. At 2 the next
        // single is forced to be one and the counter returns to 0, so it never passes 2.
        const int before = engine.sinceStructural;
        const auto c = engine.modelGuidedCandidates (1, ProposalKind::single);
        ASSERT_EQ (c.size(), 1u);
        EXPECT_EQ (engine.sinceStructural, c[0].source == CandidateSource::moduleToggle ? 0 : before + 1);
        EXPECT_LE (engine.sinceStructural, 2);
    }

    // Galleries leave the counter alone.
    engine.sinceStructural = 1;
    engine.modelGuidedCandidates (4);
    EXPECT_EQ (engine.sinceStructural, 1);
}

TEST_F (ModelSelectionTest, OnlySingleProposalsAreForcedToAModuleToggle)
{
    answeredSession();
    engine.openingDone = true;
    engine.sinceStructural = 2;
    // Both copies are taken before anything is drawn. They share the engine's generator state and
    // differ only in what is set on them, so equal far ends show that the counter has no influence
    // on a line.
    auto counterAtZero = engine;
    counterAtZero.sinceStructural = 0;
    auto forSingle = engine;

    // A line's far end (a proposal of one candidate) is drawn as if the counter were 0, and leaves it.
    const auto line = engine.line();
    EXPECT_EQ (line.farEnd.values, counterAtZero.line().farEnd.values);
    EXPECT_NE (line.farEnd.source, CandidateSource::moduleToggle);
    EXPECT_EQ (engine.sinceStructural, 2);
    engine.gallery (4);
    EXPECT_EQ (engine.sinceStructural, 2);

    // The same state asked for a single sound gets the toggle, and the count restarts.
    EXPECT_EQ (forSingle.kind(), ProposalKind::line);
    const auto single = forSingle.single();
    EXPECT_EQ (single.source, CandidateSource::moduleToggle);
    EXPECT_EQ (forSingle.sinceStructural, 0);
}

TEST_F (ModelSelectionTest, CopiesProposeTheSameCandidates)
{
    answeredSession();
    auto copy = engine;
    const auto a = engine.modelGuidedCandidates (4);
    const auto b = copy.modelGuidedCandidates (4);
    ASSERT_EQ (a.size(), b.size());
    for (std::size_t k = 0; k < a.size(); ++k)
    {
        EXPECT_EQ (a[k].values, b[k].values);
        EXPECT_EQ (a[k].descriptor, b[k].descriptor);
        EXPECT_EQ (a[k].confidence, b[k].confidence);
    }
    // Equal generators also show that both engines made the same number of draws, so later
    // proposals stay in step too.
    EXPECT_TRUE (engine.rng == copy.rng);
}

TEST_F (ModelSelectionTest, UpperConfidenceBoundAndExpectedImprovementPickTheFirstHighest)
{
    answeredSession (nullptr);
    const auto scored = scoredSet ({ { 0.2, 0.04 }, { 0.3, 0.0 }, { 0.1, 0.25 }, { 0.3, 0.0 } });

    engine.settings.acquisition = 1; // mean + sd: 0.4, 0.3, 0.6, 0.3
    EXPECT_EQ (engine.drawCandidate (scored, 0.0), 12);
    engine.settings.ucbKappa = 0.0;
    // With kappa at 0 only the means count: 0.2, 0.3, 0.1, 0.3. The two at 0.3 tie and the earlier
    // one wins, index 11.
    EXPECT_EQ (engine.drawCandidate (scored, 0.0), 11);

    engine.settings.acquisition = 0;
    // Without uncertainty the expected improvement is the mean minus the best value, or 0 if that
    // is negative. Against 0.3 this gives 0, 0.2, 0.2, 0. The variance of 1e-30 checks that a
    // nearly vanishing sd behaves like none.
    const auto certain = scoredSet ({ { 0.2, 0.0 }, { 0.5, 1e-30 }, { 0.5, 0.0 }, { 0.1, 0.0 } });
    EXPECT_EQ (engine.drawCandidate (certain, 0.3), 11);
    EXPECT_EQ (engine.drawCandidate (certain, 0.6), 10); // nothing improves: every score is 0
    // Uncertainty is worth something: mean 0.1 with sd 0.5 beats mean 0.2 without.
    EXPECT_EQ (engine.drawCandidate (scoredSet ({ { 0.2, 0.0 }, { 0.1, 0.25 } }), 0.2), 11);

    const auto rng = engine.rng;
    // Picks do not repeat: 11 and 12 share the top score, then 10 and 13 tie at 0 and the earlier
    // one is taken. Neither rule draws random numbers, so the generator stays put.
    EXPECT_EQ (engine.selectIndices (certain, 0.3, 3), (std::vector<int> { 11, 12, 10 }));
    EXPECT_TRUE (engine.rng == rng);
}

TEST_F (ModelSelectionTest, ThompsonSamplingFavoursTheClearlyBetterCandidate)
{
    answeredSession (nullptr);
    // With an sd of 0.1 the mean of 5 lies dozens of deviations above the rest, so the random
    // draws cannot realistically change the winner.
    auto scored = scoredSet ({ { 0.0, 0.01 }, { 5.0, 0.01 }, { 0.1, 0.01 }, { -1.0, 0.01 } });
    for (int draw = 0; draw < 5; ++draw)
        EXPECT_EQ (engine.drawCandidate (scored, 0.0), 11);

    // The same winner every draw: a gallery is filled up by mean + sd.
    const auto chosen = engine.selectIndices (scored, 0.0, 3);
    // After 11, mean + sd gives 0.1 for index 10, 0.2 for 12 and -0.9 for 13, so 12 comes before
    // 10.
    EXPECT_EQ (chosen, (std::vector<int> { 11, 12, 10 }));
    EXPECT_EQ (engine.selectIndices (scored, 0.0, 1).size(), 1u);
    EXPECT_TRUE (engine.selectIndices ({}, 0.0, 3).empty());
}

TEST_F (ModelSelectionTest, ConfidenceDependsOnTheStateOnly)
{
    answeredSession();
    engine.lastConfidence = 0.42f;
    // Without any scored steps there is nothing to estimate from, and the last confidence is
    // returned unchanged.
    EXPECT_EQ (engine.estimateConfidence (engine.best(), {}), 0.42f);

    const auto pool = engine.buildPool (engine.best());
    std::vector<ScoredCandidate> steps;
    for (std::size_t k = 0; k < pool.size() && steps.size() < 30; ++k)
    {
        if (pool[k].source != CandidateSource::stepAroundBest)
            continue;
        auto point = engine.space.modelPoint (pool[k].values);
        // The descriptor has to be filled in before the distances are taken, since the history's
        // points carry descriptors as well.
        point.descriptor = fakeListener().describe (pool[k].values);
        const auto prediction = engine.model.predict (engine.distancesToHistory (point));
        steps.push_back ({ static_cast<int> (k), prediction.mean, prediction.variance, point });
    }
    ASSERT_FALSE (steps.empty());

    const auto rng = engine.rng;
    const float confidence = engine.estimateConfidence (engine.best(), steps);
    // The estimate must not advance the engine's generator, or merely showing a confidence would
    // change the next proposal.
    EXPECT_TRUE (engine.rng == rng);
    EXPECT_GE (confidence, 0.0f);
    EXPECT_LE (confidence, 1.0f);
    EXPECT_EQ (GuessEngine (engine).estimateConfidence (engine.best(), steps), confidence);
    EXPECT_EQ (engine.estimateConfidence (engine.best(), steps), confidence);
}
