#include "controller/ListeningPool.h"
#include "guess/GuessEngine.h"
#include "tests/guess/ListeningThreads.h"
#include "tests/guess/SimulatedUser.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <numeric>
#include <thread>
#include <vector>

using namespace quillotone::guess;
using quillotone::guess::testing::ListeningThreads;
using quillotone::guess::testing::SimulatedUser;
using quillotone::guess::testing::targetNear;

// How close a simulated user comes to a hidden target in 30 answers, with the engine's proposals
// and, in the same run, with random group steps around the current sound. Both start from the same
// opening pick and get the same answers: the slider at the closest of nine positions, except that
// every fourth far end is kept and rated instead (so the rating directions take part). The
// figures are shares and ratios of the user's own distance to the target, not times; the run
// takes a minute or two.
namespace
{
constexpr std::size_t at (int i) { return static_cast<std::size_t> (i); }

constexpr int answersPerSearch = 30;
constexpr int seedsPerCategory = 4; // 6 categories x 4 = 24 targets
constexpr int keepEvery = 4;
constexpr int searchesAtOnce = 2;
constexpr int listeningThreadsPerSearch = 3;

struct Target
{
    SoundCategory category;
    std::uint64_t seed;
};

// What one search came to, in the user's own distances.
struct SearchFigures
{
    double opening = 0.0; // the opening pick's distance
    double best = 0.0;    // the best sound's distance at the end
    int farEnds = 0;
    int worseFarEnds = 0; // far ends farther from the target than the line's start
    int sliderAnswers = 0;
    int answeredAtStart = 0;
    int moduleToggles = 0;
    int answers = 0;
    int atMinimumRadius = 0; // answers after which the trust radius sat at its minimum

    double ratio() const { return best / std::max (opening, 1e-12); }
};

bool keepsFarEnd (int farEnd) { return farEnd % keepEvery == keepEvery - 1; }

std::vector<Target> targets()
{
    std::vector<Target> all;
    for (int s = 1; s <= seedsPerCategory; ++s)
        for (const SoundCategory c : seedCategoryOrder())
            all.push_back ({ c, static_cast<std::uint64_t> (100 * s + c) });
    return all;
}

const std::vector<float>& patchOf (const GuessEngine& engine, int i) { return engine.history[at (i)].patch; }

// The opening gallery of a fresh search, answered with the closest tile; both methods start here.
void openWithAGallery (GuessEngine& engine, SimulatedUser& user)
{
    engine.pick (user.closestTile (engine.gallery (4)));
}

SearchFigures searchWithTheEngine (const Target& t, ListeningThreads& threads)
{
    quillotone::ListeningPool pool (listeningThreadsPerSearch);
    GuessEngine engine (1, GuessSettings {});
    engine.setListener (pool.listener (nullptr));
    SimulatedUser user (targetNear (engine, t.category, t.seed), threads);
    SearchFigures f;
    openWithAGallery (engine, user);
    f.opening = user.distanceToTarget (patchOf (engine, engine.current));

    for (int k = 1; k < answersPerSearch; ++k)
    {
        switch (engine.kind())
        {
            case ProposalKind::gallery:
                engine.pick (user.closestTile (engine.gallery (4)));
                break;
            case ProposalKind::line:
            {
                const auto line = engine.line();
                const int start = engine.lineStart (line);
                const auto d = user.distancesToTarget ({ patchOf (engine, start), line.farEnd.values });
                f.worseFarEnds += d[1] > d[0] ? 1 : 0;
                f.moduleToggles += line.farEnd.source == CandidateSource::moduleToggle ? 1 : 0;
                if (keepsFarEnd (f.farEnds++))
                {
                    engine.keep (line.farEnd);
                    engine.rate (user.rating (line.farEnd.values, patchOf (engine, engine.previous)));
                    break;
                }
                const double x = user.bestPosition (engine, line);
                ++f.sliderAnswers;
                f.answeredAtStart += x == 0.0 ? 1 : 0;
                engine.commit (line, x);
                break;
            }
            case ProposalKind::single:
            {
                const auto c = engine.single();
                engine.rate (user.rating (c.values, patchOf (engine, engine.previous)));
                break;
            }
        }
        ++f.answers;
        f.atMinimumRadius += engine.radius <= engine.settings.minRadius ? 1 : 0;
    }
    const int best = engine.best();
    f.best = user.distanceToTarget (patchOf (engine, best >= 0 ? best : engine.current));
    return f;
}

// Every answer after the opening is a line from the current sound to a random group step of the
// initial trust radius around it. A kept far end that the user rates worse ("Way off" or
// "Worse") is left again for the sound before it; the current sound is the best.
SearchFigures searchWithRandomSteps (const Target& t, ListeningThreads& threads)
{
    GuessEngine engine (1, GuessSettings {});
    const auto& space = engine.space;
    SimulatedUser user (targetNear (engine, t.category, t.seed), threads);
    MersenneTwister64 random (t.seed);
    SearchFigures f;
    openWithAGallery (engine, user);
    auto current = patchOf (engine, engine.current);
    f.opening = user.distanceToTarget (current);

    for (int k = 1; k < answersPerSearch; ++k)
    {
        const auto farEnd = space.mutateGroups (current, space.activeGroups (current, 0), engine.settings.initialRadius, 0, random);
        const auto d = user.distancesToTarget ({ current, farEnd });
        f.worseFarEnds += d[1] > d[0] ? 1 : 0;
        if (keepsFarEnd (f.farEnds++))
        {
            if (user.rating (farEnd, current) >= 3)
                current = farEnd;
        }
        else
        {
            const double x = user.bestPositionAlong ([&] (double p) { return space.interpolate (current, farEnd, p); });
            ++f.sliderAnswers;
            f.answeredAtStart += x == 0.0 ? 1 : 0;
            current = space.interpolate (current, farEnd, x);
        }
        ++f.answers;
    }
    f.best = user.distanceToTarget (current);
    return f;
}

using Search = std::function<SearchFigures (const Target&, ListeningThreads&)>;

// Every target searched by one method, a few searches at a time.
std::vector<SearchFigures> searchAll (const std::vector<Target>& all, const Search& search)
{
    std::vector<SearchFigures> figures (all.size());
    std::atomic<std::size_t> next { 0 };
    std::vector<std::thread> workers;
    for (int w = 0; w < searchesAtOnce; ++w)
        workers.emplace_back ([&] {
            ListeningThreads threads (listeningThreadsPerSearch);
            for (std::size_t i = next++; i < all.size(); i = next++)
                figures[i] = search (all[i], threads);
        });
    for (auto& w : workers)
        w.join();
    return figures;
}

struct Summary
{
    double meanRatio = 0.0;
    double medianRatio = 0.0;
    double worseFarEnds = 0.0;
    double answeredAtStart = 0.0;
    double atMinimumRadius = 0.0;
    double moduleToggles = 0.0;
};

double share (int part, int whole) { return whole > 0 ? static_cast<double> (part) / whole : 0.0; }

Summary summarise (const std::vector<SearchFigures>& figures)
{
    std::vector<double> ratios;
    SearchFigures total;
    for (const auto& f : figures)
    {
        ratios.push_back (f.ratio());
        total.farEnds += f.farEnds;
        total.worseFarEnds += f.worseFarEnds;
        total.sliderAnswers += f.sliderAnswers;
        total.answeredAtStart += f.answeredAtStart;
        total.moduleToggles += f.moduleToggles;
        total.answers += f.answers;
        total.atMinimumRadius += f.atMinimumRadius;
    }
    std::sort (ratios.begin(), ratios.end());
    Summary s;
    s.meanRatio = std::accumulate (ratios.begin(), ratios.end(), 0.0) / static_cast<double> (std::max<std::size_t> (ratios.size(), 1));
    const auto n = ratios.size();
    s.medianRatio = n == 0 ? 0.0 : n % 2 == 1 ? ratios[n / 2] : 0.5 * (ratios[n / 2 - 1] + ratios[n / 2]);
    s.worseFarEnds = share (total.worseFarEnds, total.farEnds);
    s.answeredAtStart = share (total.answeredAtStart, total.sliderAnswers);
    s.atMinimumRadius = share (total.atMinimumRadius, total.answers);
    s.moduleToggles = share (total.moduleToggles, total.farEnds);
    return s;
}

void printRow (const char* method, const Summary& s, bool hasTrustRegion)
{
    std::printf ("| %-12s | %10.3f | %12.3f | %12.1f %% | %15.1f %% | ", method, s.meanRatio, s.medianRatio,
                 100.0 * s.worseFarEnds, 100.0 * s.answeredAtStart);
    if (hasTrustRegion)
        std::printf ("%15.1f %% | %12.1f %% |\n", 100.0 * s.atMinimumRadius, 100.0 * s.moduleToggles);
    else
        std::printf ("%17s | %14s |\n", "-", "-");
}

void BM_GuessConvergence (benchmark::State& state)
{
    const auto all = targets();
    Summary engine, randomSteps;
    for (auto _ : state)
    {
        engine = summarise (searchAll (all, searchWithTheEngine));
        randomSteps = summarise (searchAll (all, searchWithRandomSteps));
    }
    state.counters["engineMeanRatio"] = engine.meanRatio;
    state.counters["randomMeanRatio"] = randomSteps.meanRatio;

    std::printf ("\n%zu targets, %d answers each, every %dth far end kept and rated; ratio = best sound's distance / "
                 "opening pick's\n",
                 all.size(), answersPerSearch, keepEvery);
    std::printf ("| method       | mean ratio | median ratio | far ends worse | answered at start | radius at minimum "
                 "| module toggles |\n");
    std::printf ("|--------------|------------|--------------|----------------|-------------------|-------------------"
                 "|----------------|\n");
    printRow ("engine", engine, true);
    printRow ("random steps", randomSteps, false);
    std::fflush (stdout);
}
} // namespace

BENCHMARK (BM_GuessConvergence)->Iterations (1)->Unit (benchmark::kSecond);
