#include "guess/GuessEngine.h"
#include "guess/GuessListener.h"
#include "controller/ListeningPool.h"
#include "tests/guess/ListeningThreads.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <numbers>
#include <numeric>
#include <thread>

using namespace quillotone::guess;
using quillotone::guess::testing::ListeningThreads;

namespace
{
constexpr std::size_t at (int i) { return static_cast<std::size_t> (i); }

// What the simulated user hears of a sound: the level-free spectrum of the held note in
// log-spaced bands and the level over time, both in dB.
struct Impression
{
    static constexpr int bandCount = 20;
    static constexpr int envelopeCount = 16;
    std::array<float, bandCount> bands {};
    std::array<float, envelopeCount> envelope {};
};

// Answers by how close a sound sounds to a hidden target, judged on renders of its own (not on
// the engine's descriptor or distances).
class SimulatedUser
{
public:
    SimulatedUser (const std::vector<float>& targetSound, ListeningThreads& renderThreads) : threads (renderThreads)
    {
        target = impressionsOf ({ targetSound }).front();
    }

    double distanceToTarget (const std::vector<float>& sound) { return distancesToTarget ({ sound }).front(); }

    std::vector<double> distancesToTarget (const std::vector<std::vector<float>>& sounds)
    {
        std::vector<double> out;
        for (const auto& impression : impressionsOf (sounds))
            out.push_back (distance (impression, target));
        return out;
    }

    int closestTile (const std::vector<Candidate>& tiles)
    {
        std::vector<std::vector<float>> sounds;
        for (const auto& t : tiles)
            sounds.push_back (t.values);
        const auto d = distancesToTarget (sounds);
        return static_cast<int> (std::min_element (d.begin(), d.end()) - d.begin());
    }

    // Tries the slider at nine positions and keeps the one that sounds closest.
    double bestPosition (const GuessEngine& engine, const LineProposal& line)
    {
        std::vector<std::vector<float>> points;
        for (int k = 0; k <= 8; ++k)
            points.push_back (engine.pointOnLine (line, k / 8.0));
        const auto d = distancesToTarget (points);
        return static_cast<double> (std::min_element (d.begin(), d.end()) - d.begin()) / 8.0;
    }

    // "Hot" for a big step towards the target, "Way off" for a big step away.
    int rating (const std::vector<float>& rated, const std::vector<float>& before)
    {
        const auto d = distancesToTarget ({ rated, before });
        const double ratio = d[0] / std::max (d[1], 1e-9);
        if (ratio < 0.5)
            return 5;
        if (ratio < 0.9)
            return 4;
        if (ratio < 1.1)
            return 3;
        return ratio < 1.6 ? 2 : 1;
    }

private:
    ListeningThreads& threads;
    std::map<std::vector<float>, Impression> heard;
    Impression target;

    static double distance (const Impression& a, const Impression& b)
    {
        double spectrum = 0.0;
        for (std::size_t k = 0; k < a.bands.size(); ++k)
            spectrum += std::pow ((a.bands[k] - b.bands[k]) / 12.0, 2.0);
        double level = 0.0;
        for (std::size_t k = 0; k < a.envelope.size(); ++k)
            level += std::pow ((a.envelope[k] - b.envelope[k]) / 12.0, 2.0);
        return std::sqrt (spectrum / a.bands.size() + level / a.envelope.size());
    }

    std::vector<Impression> impressionsOf (const std::vector<std::vector<float>>& sounds)
    {
        std::vector<std::vector<float>> unheard;
        for (const auto& s : sounds)
            if (! heard.contains (s) && std::find (unheard.begin(), unheard.end(), s) == unheard.end())
                unheard.push_back (s);
        std::vector<Impression> fresh (unheard.size());
        threads.forEach (unheard.size(), [&] (GuessListener& ears, std::size_t i) {
            ears.render (unheard[i]);
            fresh[i] = impressionOfRender (ears.lastRender());
        });
        for (std::size_t i = 0; i < unheard.size(); ++i)
            heard.emplace (unheard[i], fresh[i]);

        std::vector<Impression> out;
        for (const auto& s : sounds)
            out.push_back (heard.at (s));
        return out;
    }

    static Impression impressionOfRender (const juce::AudioBuffer<float>& audio)
    {
        std::vector<float> mono (static_cast<std::size_t> (audio.getNumSamples()));
        for (int i = 0; i < audio.getNumSamples(); ++i)
            mono[at (i)] = 0.5f * (audio.getSample (0, i) + audio.getSample (1, i));
        Impression impression;
        impression.bands = spectrumOf (mono);
        impression.envelope = envelopeOf (mono);
        return impression;
    }

    static std::array<float, Impression::bandCount> spectrumOf (const std::vector<float>& mono)
    {
        constexpr int order = 11;
        constexpr int size = 1 << order;
        constexpr double rate = 24000.0;
        const juce::dsp::FFT fft (order);
        std::vector<double> power (size / 2, 0.0);
        std::vector<float> frame (2 * size);
        for (std::size_t start = 1200; start + size <= 12000; start += size / 2)
        {
            std::fill (frame.begin(), frame.end(), 0.0f);
            for (int i = 0; i < size; ++i)
                frame[at (i)] = mono[start + at (i)] * static_cast<float> (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * i / size));
            fft.performFrequencyOnlyForwardTransform (frame.data());
            for (int k = 0; k < size / 2; ++k)
                power[at (k)] += static_cast<double> (frame[at (k)]) * frame[at (k)];
        }

        std::array<float, Impression::bandCount> bands {};
        for (int b = 0; b < Impression::bandCount; ++b)
        {
            const double lo = 60.0 * std::pow (10000.0 / 60.0, b / double (Impression::bandCount));
            const double hi = 60.0 * std::pow (10000.0 / 60.0, (b + 1) / double (Impression::bandCount));
            double sum = 1e-12;
            for (int k = 0; k < size / 2; ++k)
            {
                const double f = k * rate / size;
                if (f >= lo && f < hi)
                    sum += power[at (k)];
            }
            bands[at (b)] = static_cast<float> (10.0 * std::log10 (sum));
        }
        const float mean = std::accumulate (bands.begin(), bands.end(), 0.0f) / Impression::bandCount;
        for (auto& b : bands)
            b = std::max (b - mean, -60.0f);
        return bands;
    }

    static std::array<float, Impression::envelopeCount> envelopeOf (const std::vector<float>& mono)
    {
        std::array<float, Impression::envelopeCount> levels {};
        const std::size_t window = mono.size() / Impression::envelopeCount;
        for (std::size_t w = 0; w < levels.size(); ++w)
        {
            double sum = 1e-12;
            for (std::size_t i = w * window; i < (w + 1) * window; ++i)
                sum += static_cast<double> (mono[i]) * mono[i];
            levels[w] = static_cast<float> (10.0 * std::log10 (sum / static_cast<double> (window)));
        }
        const float peak = *std::max_element (levels.begin(), levels.end());
        for (auto& l : levels)
            l = std::max (l - peak, -60.0f);
        return levels;
    }
};

// Everything a run of the loop offered, in order.
struct LoopRecord
{
    std::vector<std::vector<float>> offered;
    std::vector<int> kinds;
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
            engine.rate (user.rating (c.values, engine.history[at (engine.previous)].patch));
            break;
        }
    }
}

// A hidden target near one category's seed.
std::vector<float> targetNear (const GuessEngine& engine, SoundCategory c, std::uint64_t seed)
{
    MersenneTwister64 random (seed);
    const auto sound = engine.space.seed (c);
    return engine.space.mutateGroups (sound, engine.space.activeGroups (sound, 0), 0.35, 0, random);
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
    ListeningThreads threads (3);
    quillotone::ListeningPool pool (3);
    GuessEngine engine (1, GuessSettings {});
    engine.setListener (pool.listener (nullptr));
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
        EXPECT_EQ (engine.historySize(), before + 2);
        EXPECT_TRUE (isDescribed (engine.history[at (engine.current)].sound)) << "the kept point is described as it enters";
        EXPECT_EQ (engine.history[at (engine.current)].answer, 1);
        EXPECT_EQ (engine.kind(), ProposalKind::line);
    }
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
        engine.pick (-1);
        EXPECT_EQ (engine.current, current);
        ASSERT_EQ (engine.events.size(), eventsBefore + tiles.size());
        for (std::size_t t = 0; t < tiles.size(); ++t)
        {
            const auto& e = engine.events[eventsBefore + t];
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
        EXPECT_TRUE (engine.isValidIndex (e.a));
        EXPECT_TRUE (e.b == -1 || engine.isValidIndex (e.b));
    }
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
    EXPECT_EQ (onOne.state.rng, onThree.state.rng) << "the generator text";
    for (std::size_t i = 0; i < onOne.state.history.size() && i < onThree.state.history.size(); ++i)
        EXPECT_EQ (onOne.state.history[i].sound, onThree.state.history[i].sound) << "descriptor of entry " << i;
    EXPECT_TRUE (onOne.state == onThree.state);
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
        t.opening = user.distanceToTarget (engine.history[at (engine.current)].patch);
        for (int k = 1; k < 30; ++k)
            answerOnce (engine, user, record);
        const int best = engine.best();
        t.best = user.distanceToTarget (engine.history[at (best >= 0 ? best : engine.current)].patch);
    };

    std::vector<std::thread> searches;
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
    EXPECT_LT (ratios / static_cast<double> (targets.size()), 0.65);
}
