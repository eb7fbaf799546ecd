#include "guess/GuessEngine.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace quillotone::guess;

namespace
{
// A session of n described sounds, steps around the category seeds, each answered against the
// one before (a choice) and every third one rated; refitted once, as after the previous answer.
GuessEngine sessionOf (int n)
{
    GuessEngine engine (1, GuessSettings {});
    MersenneTwister64 random (static_cast<std::uint64_t> (n));
    const auto& space = engine.space;

    std::vector<float> mix (descriptorSize * static_cast<std::size_t> (space.parameterCount()));
    for (auto& w : mix)
        w = static_cast<float> (random.uniform() - 0.5);
    auto describe = [&] (const std::vector<float>& values) {
        const auto normalised = space.modelPoint (values).normalised;
        Descriptor d (descriptorSize, 0.0f);
        for (std::size_t k = 0; k < descriptorSize; ++k)
            for (std::size_t p = 0; p < normalised.size(); ++p)
                d[k] += mix[k * normalised.size() + p] * normalised[p];
        return d;
    };

    engine.reset (space.seed (category::pad));
    engine.history[0].sound = engine.points[0].descriptor = describe (engine.history[0].patch);
    while (engine.historySize() < n)
    {
        const auto seed = space.seed (seedCategoryOrder()[static_cast<std::size_t> (random.index (category::count))]);
        HistoryEntry e;
        e.patch = space.mutateGroups (seed, space.activeGroups (seed, 0), 0.3, 0, random);
        e.sound = describe (e.patch);
        const int added = engine.addEntry (e);
        const bool newerWins = random.uniform() < 0.5;
        engine.events.push_back ({ eventChoice, newerWins ? added : added - 1, newerWins ? added - 1 : added, 1 });
        if (added % 3 == 0)
            engine.events.push_back ({ eventRating, added, added - 1, 1 + random.index (5) });
    }
    engine.current = n - 1;
    engine.markDirty();
    engine.refit();
    return engine;
}

// A listener that describes at once, as the session's entries were described.
SoundListener instantListener (const GuessEngine& engine)
{
    auto mix = std::make_shared<std::vector<float>> (descriptorSize * static_cast<std::size_t> (engine.space.parameterCount()));
    MersenneTwister64 random (3);
    for (auto& w : *mix)
        w = static_cast<float> (random.uniform() - 0.5);
    return [mix, space = &engine.space] (const std::vector<const std::vector<float>*>& request) {
        std::vector<Descriptor> out;
        for (const auto* values : request)
        {
            const auto normalised = space->modelPoint (*values).normalised;
            Descriptor d (descriptorSize, 0.0f);
            for (std::size_t k = 0; k < descriptorSize; ++k)
                for (std::size_t p = 0; p < normalised.size(); ++p)
                    d[k] += (*mix)[k * normalised.size() + p] * normalised[p];
            out.push_back (std::move (d));
        }
        return out;
    };
}

// One refit after an answer that adds no sound (a rating): the distances are kept, the
// length-scale search runs within its budget, the best sound is chosen.
void BM_GuessRefit (benchmark::State& state)
{
    const auto prepared = sessionOf (static_cast<int> (state.range (0)));
    for (auto _ : state)
    {
        state.PauseTiming();
        auto engine = prepared;
        engine.markDirty();
        state.ResumeTiming();
        engine.refit();
        benchmark::DoNotOptimize (engine.bestIndex);
    }
}
BENCHMARK (BM_GuessRefit)->Arg (40)->Arg (100)->Arg (256)->Unit (benchmark::kMillisecond);

// The refit after one more answered sound, as in a session: at the full history (256) the
// oldest entry leaves, the other entries' distances are kept and only the new sound's are computed.
void BM_GuessRefitAfterAnswer (benchmark::State& state)
{
    const auto prepared = sessionOf (static_cast<int> (state.range (0)));
    MersenneTwister64 random (5);
    const auto listener = instantListener (prepared);
    for (auto _ : state)
    {
        state.PauseTiming();
        auto engine = prepared;
        HistoryEntry e;
        e.patch = engine.space.mutateGroups (engine.history[static_cast<std::size_t> (engine.current)].patch,
                                             engine.space.activeGroups (engine.history[0].patch, 0), 0.2, 0, random);
        e.sound = listener ({ &e.patch }).front();
        int previous = engine.current;
        const int added = engine.addEntry (e, { &previous });
        engine.events.push_back ({ eventChoice, added, previous, 1 });
        engine.current = added;
        engine.markDirty();
        state.ResumeTiming();
        engine.refit();
        benchmark::DoNotOptimize (engine.bestIndex);
    }
}
BENCHMARK (BM_GuessRefitAfterAnswer)->Arg (40)->Arg (256)->Unit (benchmark::kMillisecond);

// A refit that computes every distance, as the first one after a session is restored.
void BM_GuessRefitFromScratch (benchmark::State& state)
{
    const auto prepared = sessionOf (static_cast<int> (state.range (0)));
    for (auto _ : state)
    {
        state.PauseTiming();
        auto engine = prepared;
        engine.distanceCache.clear();
        engine.distanceRows.clear();
        engine.distanceRowIds.clear();
        engine.markDirty();
        state.ResumeTiming();
        engine.refit();
        benchmark::DoNotOptimize (engine.bestIndex);
    }
}
BENCHMARK (BM_GuessRefitFromScratch)->Arg (256)->Unit (benchmark::kMillisecond);
} // namespace

namespace
{
// The model-guided choice of count candidates on a fitted engine (pool, filters, scoring,
// acquisition and confidence), with sounds described at no cost (range 1: 1 with a listener,
// 0 without).
void BM_GuessModelGuidedCandidates (benchmark::State& state)
{
    auto prepared = sessionOf (static_cast<int> (state.range (0)));
    if (state.range (1) != 0)
    {
        prepared.listener = instantListener (prepared);
        prepared.refit();
    }
    const int count = static_cast<int> (state.range (2));
    for (auto _ : state)
    {
        state.PauseTiming();
        auto engine = prepared;
        state.ResumeTiming();
        benchmark::DoNotOptimize (engine.modelGuidedCandidates (count));
    }
}
BENCHMARK (BM_GuessModelGuidedCandidates)
    ->ArgNames ({ "entries", "listener", "count" })
    ->ArgsProduct ({ { 40, 256 }, { 0, 1 }, { 1, 4 } })
    ->Unit (benchmark::kMillisecond);
} // namespace
