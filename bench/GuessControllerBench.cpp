#include "bench/PreparedSearch.h"
#include "controller/GuessController.h"
#include "processor/QuillotoneProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <map>
#include <memory>

// The controller as the interface drives it, on this thread as its message thread: one
// "Guess next" from the press to the installed result, the Session tree rebuilt after a
// notification, and the part of a session restore that the message thread waits for.
namespace
{
using namespace quillotone;
using Clock = std::chrono::steady_clock;

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

struct Instrument
{
    juce::ScopedJuceInitialiser_GUI framework;
    QuillotoneProcessor processor;
    GuessController& controller = *processor.guessController;

    void pumpWhileBusy()
    {
        while (controller.isBusy())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
};

Instrument& instrument()
{
    static Instrument shared;
    return shared;
}

// A described search of n entries and the line it offers, made through the controller's engine.
struct PreparedController
{
    guess::GuessEngine engine;
    guess::LineProposal line;
    juce::ValueTree session;
};

const PreparedController& preparedController (int n)
{
    static std::map<int, std::unique_ptr<PreparedController>> prepared;
    auto& slot = prepared[n];
    if (! slot)
    {
        auto& c = instrument().controller;
        auto listener = std::move (c.engine.listener);
        c.engine.listener = nullptr;
        bench::prepareSearch (c.engine, n);
        c.engine.setListener (std::move (listener)); // describes every entry in one batch
        c.engine.refit();
        auto line = c.engine.line();
        slot = std::make_unique<PreparedController> (PreparedController { c.engine, line, c.getSessionState() });
    }
    return *slot;
}

void BM_ControllerGuessNext (benchmark::State& state)
{
    auto& inst = instrument();
    auto& c = inst.controller;
    const auto& prepared = preparedController (static_cast<int> (state.range (0)));
    for (auto _ : state)
    {
        state.PauseTiming();
        c.finishGlides();
        c.engine = prepared.engine;
        c.rateMode = false;
        c.pendingGallery.reset();
        c.pendingLine = PendingLine { prepared.line, 0.6, 0.1f, 0.1f };
        state.ResumeTiming();

        c.proposeNext (false);
        inst.pumpWhileBusy();
    }
}

// Rebuilt after a rating changed one entry: what the processor's cache refresh costs while the
// controller notifies.
void BM_SessionTreeAfterNotification (benchmark::State& state)
{
    auto& c = instrument().controller;
    c.finishGlides();
    c.dropPendingProposal();
    c.engine = preparedController (static_cast<int> (state.range (0))).engine;
    c.getSessionState();
    int rating = 1;
    for (auto _ : state)
    {
        state.PauseTiming();
        c.engine.history[static_cast<std::size_t> (c.engine.current)].rating = rating;
        rating = rating % 5 + 1;
        state.ResumeTiming();
        benchmark::DoNotOptimize (c.getSessionState());
    }
}

// A restore of entries without descriptors: restore_ms is what the message thread waits for,
// describe_ms the time until the pool has described them all.
void BM_RestoreUndescribedSession (benchmark::State& state)
{
    auto& inst = instrument();
    auto& c = inst.controller;
    auto session = preparedController (static_cast<int> (state.range (0))).session.createCopy();
    auto entries = session.getChildWithName ("Engine");
    for (auto entry : entries)
        entry.removeProperty ("sound", nullptr);

    double restore = 0.0, describe = 0.0;
    for (auto _ : state)
    {
        auto start = Clock::now();
        c.restoreSession (session);
        restore += millisecondsSince (start);
        start = Clock::now();
        inst.pumpWhileBusy();
        describe += millisecondsSince (start);
    }
    const auto steps = static_cast<double> (state.iterations());
    state.counters["restore_ms"] = restore / steps;
    state.counters["describe_ms"] = describe / steps;
}
} // namespace

BENCHMARK (BM_ControllerGuessNext)->Arg (10)->Arg (40)->Arg (256)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (12);
BENCHMARK (BM_SessionTreeAfterNotification)->Arg (40)->Arg (256)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RestoreUndescribedSession)->Arg (256)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
