#include "controller/ListeningPool.h"
#include "bench/PreparedSearch.h"
#include "guess/GuessEngine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>

using namespace quillotone::guess;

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

quillotone::ListeningPool& listeningPool()
{
    static quillotone::ListeningPool pool (3);
    return pool;
}

// The time the engine spends waiting for renders.
double renderMilliseconds = 0.0;

SoundListener timedListener()
{
    return [] (const std::vector<const std::vector<float>*>& request) {
        const auto start = Clock::now();
        auto described = listeningPool().listen (request);
        renderMilliseconds += millisecondsSince (start);
        return described;
    };
}

// A prepared search (PreparedSearch.h), described, fitted, with the line it would offer.
struct PreparedSearch
{
    GuessEngine engine { 1, GuessSettings {} };
    LineProposal line;

    explicit PreparedSearch (int n)
    {
        quillotone::bench::prepareSearch (engine, n);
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
