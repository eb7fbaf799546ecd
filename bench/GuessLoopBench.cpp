#include "guess/GuessEngine.h"
#include "tests/guess/ListeningThreads.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>

using namespace quillotone::guess;
using quillotone::guess::testing::ListeningThreads;

// One "Guess next" as the proposal job runs it: a copy of the engine, the answer to the offer
// on show, and the next proposal, with every batch rendered and described on three threads.
// The counters split the time: copy, answer, refit, render (inside the listener), the rest of
// the proposal (pool, filters, scoring, selection), all in milliseconds per step.
namespace
{
constexpr std::size_t at (int i) { return static_cast<std::size_t> (i); }

using Clock = std::chrono::steady_clock;
double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

ListeningThreads& listeningPool()
{
    static ListeningThreads pool (3);
    return pool;
}

// The time the engine spends waiting for renders.
double renderMilliseconds = 0.0;

SoundListener timedListener()
{
    return [] (const std::vector<const std::vector<float>*>& request) {
        const auto start = Clock::now();
        auto described = listeningPool().describe (request);
        renderMilliseconds += millisecondsSince (start);
        return described;
    };
}

// A search of n entries that answered its way towards a hidden sound: sounds around a bass
// seed, each compared with the one before by closeness to the target, every third also rated.
struct PreparedSearch
{
    GuessEngine engine { 1, GuessSettings {} };
    LineProposal line;

    explicit PreparedSearch (int n)
    {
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
        engine.setListener (timedListener()); // describes every entry in one batch
        engine.refit();
        line = engine.line();
    }
};

PreparedSearch& preparedSearch (int n)
{
    static std::map<int, std::unique_ptr<PreparedSearch>> searches;
    auto& slot = searches[n];
    if (! slot)
        slot = std::make_unique<PreparedSearch> (n);
    return *slot;
}

struct StepTimes
{
    double copy = 0.0, answer = 0.0, refit = 0.0, proposal = 0.0, render = 0.0;

    void report (benchmark::State& state) const
    {
        const auto steps = static_cast<double> (state.iterations());
        state.counters["copy_ms"] = copy / steps;
        state.counters["answer_ms"] = answer / steps;
        state.counters["refit_ms"] = refit / steps;
        state.counters["propose_ms"] = proposal / steps;
        state.counters["render_ms"] = render / steps;
    }
};

// Times one step: the answer, the refit the proposal starts with, then the rest of the proposal;
// render_ms is the part of the answer and the proposal spent waiting for the listener.
template <typename Answer, typename Propose>
void timeStep (GuessEngine& engine, StepTimes& times, Answer&& answer, Propose&& propose)
{
    const double rendersBefore = renderMilliseconds;
    auto start = Clock::now();
    answer (engine);
    times.answer += millisecondsSince (start);

    start = Clock::now();
    engine.refit();
    times.refit += millisecondsSince (start);

    start = Clock::now();
    propose (engine);
    times.proposal += millisecondsSince (start);
    times.render += renderMilliseconds - rendersBefore;
}

void BM_GuessNextLine (benchmark::State& state)
{
    auto& prepared = preparedSearch (static_cast<int> (state.range (0)));
    StepTimes times;
    for (auto _ : state)
    {
        auto start = Clock::now();
        GuessEngine engine = prepared.engine;
        times.copy += millisecondsSince (start);
        timeStep (
            engine, times, [&] (GuessEngine& e) { e.commit (prepared.line, 0.6); },
            [] (GuessEngine& e) { benchmark::DoNotOptimize (e.line()); });
    }
    times.report (state);
}

void BM_GuessNextSingle (benchmark::State& state)
{
    auto& prepared = preparedSearch (static_cast<int> (state.range (0)));
    StepTimes times;
    for (auto _ : state)
    {
        auto start = Clock::now();
        GuessEngine engine = prepared.engine;
        times.copy += millisecondsSince (start);
        timeStep (
            engine, times,
            [] (GuessEngine& e) {
                auto edited = e.history[at (e.current)].patch;
                edited[at (e.space.paramIndex ("flt1_cutoff"))] *= 0.7f;
                e.tweak (edited);
                e.flushTweak();
            },
            [] (GuessEngine& e) { benchmark::DoNotOptimize (e.single()); });
    }
    times.report (state);
}

void BM_GuessNextOpeningGallery (benchmark::State& state)
{
    auto& prepared = preparedSearch (static_cast<int> (state.range (0)));
    StepTimes times;
    for (auto _ : state)
    {
        auto start = Clock::now();
        GuessEngine engine = prepared.engine;
        engine.openingDone = false;
        engine.guessesMade = 0;
        engine.shownCategories.clear();
        times.copy += millisecondsSince (start);
        timeStep (
            engine, times, [] (GuessEngine&) {}, [] (GuessEngine& e) { benchmark::DoNotOptimize (e.gallery (4)); });
    }
    times.report (state);
}

// A gallery once every category was shown: four sounds chosen by the model.
void BM_GuessNextModelGallery (benchmark::State& state)
{
    auto& prepared = preparedSearch (static_cast<int> (state.range (0)));
    StepTimes times;
    for (auto _ : state)
    {
        auto start = Clock::now();
        GuessEngine engine = prepared.engine;
        engine.openingDone = false;
        engine.guessesMade = 0;
        times.copy += millisecondsSince (start);
        timeStep (
            engine, times, [] (GuessEngine&) {}, [] (GuessEngine& e) { benchmark::DoNotOptimize (e.gallery (4)); });
    }
    times.report (state);
}

BENCHMARK (BM_GuessNextOpeningGallery)->Arg (10)->Arg (40)->Arg (256)->Unit (benchmark::kMillisecond)->MinTime (1.0)->UseRealTime();
BENCHMARK (BM_GuessNextModelGallery)->Arg (10)->Arg (40)->Arg (256)->Unit (benchmark::kMillisecond)->MinTime (1.0)->UseRealTime();
BENCHMARK (BM_GuessNextLine)->Arg (10)->Arg (40)->Arg (256)->Unit (benchmark::kMillisecond)->MinTime (1.0)->UseRealTime();
BENCHMARK (BM_GuessNextSingle)->Arg (10)->Arg (40)->Arg (256)->Unit (benchmark::kMillisecond)->MinTime (1.0)->UseRealTime();
} // namespace
