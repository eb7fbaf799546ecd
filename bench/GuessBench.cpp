/*
 * Times the parts of the guess search on made-up data, from the numerical model up to whole-engine
 * operations. The model benchmarks build a SyntheticSession before their timed loop and take fresh
 * models from it, while the matrix benchmarks time one factorisation or one inverse. The listener
 * benchmarks time rendering and describing seed sounds, together and apart. The last two fill an
 * engine or a snapshot with a long history by hand, then time a refit or a restore. Random
 * generators have fixed seeds, so a given size gets the same data on every run of the same build.
 */
#include "guess/GaussianProcessModel.h"
#include "guess/GuessEngine.h"
#include "guess/GuessListener.h"
#include "guess/SearchSpace.h"

#include <benchmark/benchmark.h>

#include <array>
#include <limits>
#include <numeric>
#include <random>

using namespace quillotone::guess;

namespace
{
// Width of every point and also the stride of the flat distance arrays, so the index arithmetic
// below depends on it.
constexpr int modelDimensions = 19;

// A session-like history: sounds spread over a few length scales, one choice against the
// previous sound for every entry and a rating of every third entry.
struct SyntheticSession
{
    int count = 0;
    std::vector<std::array<double, modelDimensions>> points;
    // Row-major over pairs: the 19 values for pair (i, j) start at (i * count + j) * 19. At 256
    // entries that is 256 * 256 * 19 = 1245184 doubles, about 10 MB.
    std::vector<double> distances;
    std::vector<PreferenceObservation> observations;

    explicit SyntheticSession (int n) : count (n)
    {
        std::mt19937 random (static_cast<unsigned> (n));
        std::uniform_real_distribution<double> unit (0.0, 0.25);
        points.resize (static_cast<std::size_t> (n));
        for (auto& point : points)
            for (auto& x : point)
                x = unit (random);

        const auto size = static_cast<std::size_t> (n);
        distances.assign (size * size * modelDimensions, 0.0);
        for (std::size_t i = 0; i < size; ++i)
            for (std::size_t j = 0; j < size; ++j)
                distancesBetween (points[i], points[j], distances.data() + (i * size + j) * modelDimensions);

        // The hidden taste depends on just two of the 19 coordinates and peaks at 0 where x[3] is
        // 0.1 and x[15] is 0.2. With x[3] at 0.25 and x[15] at 0.2 it gives -40 * 0.0225 = -0.9.
        auto utility = [] (const std::array<double, modelDimensions>& x) { return -40.0 * (x[3] - 0.1) * (x[3] - 0.1) - 10.0 * (x[15] - 0.2) * (x[15] - 0.2); };
        constexpr double inf = std::numeric_limits<double>::infinity();
        for (int i = 1; i < n; ++i)
        {
            const double difference = utility (points[static_cast<std::size_t> (i)]) - utility (points[static_cast<std::size_t> (i - 1)]);
            // The first index is the entry with the higher utility, so the interval for a choice
            // is always 0 to infinity. A tie goes to the older entry.
            observations.push_back ({ difference > 0.0 ? i : i - 1, difference > 0.0 ? i - 1 : i, 0.0, inf, 0.3 });
            // A rating keeps the order (i, i - 1) and carries its direction in the sign of the
            // interval instead. At 40 entries this makes 39 choices and 13 ratings, 52
            // observations.
            if (i % 3 == 0)
                observations.push_back ({ i, i - 1, difference > 0.0 ? 0.15 : -0.9, difference > 0.0 ? 0.9 : -0.15, 0.35 });
        }
    }

    // Keeps one squared difference per dimension instead of their sum, so that each dimension can
    // still be scaled on its own. The caller provides room for 19 values at out.
    static void distancesBetween (const std::array<double, modelDimensions>& a, const std::array<double, modelDimensions>& b, double* out)
    {
        for (std::size_t k = 0; k < a.size(); ++k)
            out[k] = (a[k] - b[k]) * (a[k] - b[k]);
    }

    // Hands out a new model on each call, with the training data set but neither fitted nor tuned.
    GaussianProcessModel trainedModel() const
    {
        GaussianProcessModel model (modelDimensions);
        model.setTraining (count, distances, observations);
        return model;
    }
};

// Larger sessions get a smaller budget: 60 at 40 entries, 20 at 100 and 6 at 256. The times of the
// three sizes therefore do not show how the cost grows for equal work.
int searchBudget (int n)
{
    return n <= 40 ? 60 : (n <= 100 ? 20 : 6);
}

void BM_GuessModelLengthScaleSearch (benchmark::State& state)
{
    const SyntheticSession session (static_cast<int> (state.range (0)));
    std::vector<int> dims (modelDimensions);
    std::iota (dims.begin(), dims.end(), 0);
    for (auto _ : state)
    {
        // A fresh model per iteration keeps a search from starting at the length scales the
        // previous one found. Setting its training data is part of the measured time.
        auto model = session.trainedModel();
        model.optimiseLengthScales (dims, 0.3, 0.7, searchBudget (session.count));
        benchmark::DoNotOptimize (model.logEvidence());
    }
}
BENCHMARK (BM_GuessModelLengthScaleSearch)->Arg (40)->Arg (100)->Arg (256)->Unit (benchmark::kMillisecond);

void BM_GuessModelFit (benchmark::State& state)
{
    const SyntheticSession session (static_cast<int> (state.range (0)));
    for (auto _ : state)
    {
        auto model = session.trainedModel();
        benchmark::DoNotOptimize (model.fit());
    }
}
BENCHMARK (BM_GuessModelFit)->Arg (40)->Arg (100)->Arg (256)->Unit (benchmark::kMillisecond);

void BM_GuessModel32Predictions (benchmark::State& state)
{
    const SyntheticSession session (100);
    auto model = session.trainedModel();
    model.fit();

    std::mt19937 random (5);
    std::uniform_real_distribution<double> unit (0.0, 0.25);
    std::vector<std::vector<double>> candidates (32);
    for (auto& candidate : candidates)
    {
        std::array<double, modelDimensions> x {};
        for (auto& value : x)
            value = unit (random);
        // One block of 19 squared differences per training point, in the order of the points: 100
        // * 19 = 1900 values for each candidate.
        candidate.resize (static_cast<std::size_t> (session.count) * modelDimensions);
        for (std::size_t i = 0; i < session.points.size(); ++i)
            SyntheticSession::distancesBetween (x, session.points[i], candidate.data() + i * modelDimensions);
    }
    // One iteration covers all 32 candidates, so the reported time is for 32 predictions, not one.
    for (auto _ : state)
        for (const auto& candidate : candidates)
            benchmark::DoNotOptimize (model.predict (candidate));
}
BENCHMARK (BM_GuessModel32Predictions)->Unit (benchmark::kMicrosecond);
} // namespace

namespace
{
void BM_GuessCholesky (benchmark::State& state)
{
    const SyntheticSession session (static_cast<int> (state.range (0)));
    auto model = session.trainedModel();
    const int n = session.count;
    DenseMatrix k (n, n);
    // The matrix is filled once, before timing, from the kernel of a model that has not been
    // fitted here. The diagonal is set directly, without a kernel call.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            k.at (i, j) = i == j ? 1.000001 : model.kernel (session.distances.data() + static_cast<std::size_t> (i * n + j) * modelDimensions);
    CholeskyFactor factor;
    for (auto _ : state)
        benchmark::DoNotOptimize (factor.factorise (k));
    state.counters["jitter"] = factor.jitter;
}
BENCHMARK (BM_GuessCholesky)->Arg (256)->Unit (benchmark::kMillisecond);

void BM_GuessInverse (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    // With 2.0 on the diagonal and 0.1 elsewhere the matrix is positive definite: its eigenvalues
    // are 1.9 and 1.9 + 0.1 * n, which is 27.5 at 256. The factorisation therefore exists and
    // stays outside the timed loop.
    DenseMatrix a (n, n, 0.1);
    for (int i = 0; i < n; ++i)
        a.at (i, i) = 2.0;
    CholeskyFactor factor;
    factor.factorise (a);
    for (auto _ : state)
        benchmark::DoNotOptimize (factor.inverse());
}
BENCHMARK (BM_GuessInverse)->Arg (256)->Unit (benchmark::kMillisecond);
} // namespace

namespace
{
// One listener render of the test note and its description, per category seed sound.
void BM_GuessListenerRenderAndDescribe (benchmark::State& state)
{
    // Static, so the space and the listener are built once and shared by all categories and
    // repeated calls of this function.
    static const SearchSpace space;
    static GuessListener listener;
    const auto category = static_cast<SoundCategory> (state.range (0));
    const auto sound = space.seed (category);
    for (auto _ : state)
        benchmark::DoNotOptimize (listener.renderAndDescribe (sound));
    state.SetLabel (std::string (soundCategoryName (category)));
}
BENCHMARK (BM_GuessListenerRenderAndDescribe)->DenseRange (0, category::count - 1)->Unit (benchmark::kMillisecond);

// The two halves of the above: the engine render alone per seed sound, and the analysis alone.
void BM_GuessListenerRenderOnly (benchmark::State& state)
{
    static const SearchSpace space;
    static GuessListener listener;
    const auto category = static_cast<SoundCategory> (state.range (0));
    const auto sound = space.seed (category);
    for (auto _ : state)
        listener.render (sound);
    state.SetLabel (std::string (soundCategoryName (category)));
}
BENCHMARK (BM_GuessListenerRenderOnly)->DenseRange (0, category::count - 1)->Unit (benchmark::kMillisecond);

void BM_GuessListenerDescribeOnly (benchmark::State& state)
{
    static const SearchSpace space;
    static GuessListener listener;
    // describe takes no sound and works on what the listener last rendered, so this render has to
    // come first. Every iteration analyses the same one.
    listener.render (space.seed (category::pad));
    for (auto _ : state)
        benchmark::DoNotOptimize (listener.describe());
}
BENCHMARK (BM_GuessListenerDescribeOnly)->Unit (benchmark::kMillisecond);

void BM_GuessListenerMeasure (benchmark::State& state)
{
    static const SearchSpace space;
    static GuessListener listener;
    const auto sound = space.seed (category::pad);
    for (auto _ : state)
        benchmark::DoNotOptimize (listener.measure (sound));
}
BENCHMARK (BM_GuessListenerMeasure)->Unit (benchmark::kMillisecond);
} // namespace

namespace
{
// One full refit of the engine's surrogate: random sounds around the bass seed with random
// descriptors (so that all 19 dimensions are tuned), each chosen against the one before.
void BM_GuessEngineRefit (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    GuessEngine engine { 1, GuessSettings {} };
    MersenneTwister64 random { 3 };
    std::mt19937 descriptorRandom (11);
    std::uniform_real_distribution<float> unit (-0.5f, 0.5f);
    const auto base = engine.space.seed (category::bass);
    const auto groups = engine.space.activeGroups (base, 0);
    while (engine.historySize() < n)
    {
        HistoryEntry entry;
        // Each sound is mutated from the seed itself, not from the previous sound, so the history
        // scatters around the seed instead of drifting away.
        entry.patch = engine.space.mutateGroups (base, groups, 0.4, 0, random);
        entry.shown = true;
        const int index = engine.addEntry (entry);
        // The descriptor is written straight into the point that belongs to the new entry, so no
        // sound has to be rendered to fill the history.
        auto& descriptor = engine.points[static_cast<std::size_t> (index)].descriptor;
        descriptor.resize (descriptorSize);
        for (auto& value : descriptor)
            value = unit (descriptorRandom);
    }
    for (int i = 1; i < n; ++i)
        engine.events.push_back ({ eventChoice, i, i - 1, 1 });
    // As in a session, the previous refit's utilities and length scales are the starting point.
    engine.refit();

    for (auto _ : state)
    {
        state.PauseTiming();
        // Each iteration refits its own copy, so all start from the same utilities and length
        // scales. The copied engine has already been refitted, hence the mark that makes it due
        // again.
        auto copy = engine;
        copy.markDirty();
        state.ResumeTiming();
        copy.refit();
        benchmark::DoNotOptimize (copy.fitted);
    }
}
BENCHMARK (BM_GuessEngineRefit)->Arg (40)->Arg (100)->Arg (256)->Unit (benchmark::kMillisecond);
} // namespace

// Restoring a damaged snapshot whose history is far longer than the engine keeps: the oldest
// entries go and the events are renumbered once, so the cost grows with the history's length, not
// with its square: the 100000 entries take far less than a hundred times the 10000.
void BM_GuessEngineRestoreLongHistory (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    GuessEngine source (1, GuessSettings {});
    auto snapshot = source.snapshot();
    const auto position = static_cast<std::size_t> (source.space.paramIndex ("oscA_pos"));
    // Copied by value, because clearing the history would leave a reference dangling. The copy
    // then serves as the template for every entry.
    auto entry = snapshot.history.front();
    snapshot.history.clear();
    for (int i = 0; i < n; ++i)
    {
        entry.patch[position] = static_cast<float> (i) / static_cast<float> (n); // each entry told apart
        snapshot.history.push_back (entry);
        if (i > 0)
            snapshot.events.push_back ({ eventChoice, i, i - 1, 1 });
    }
    // The history was replaced, so the current index has to be moved to its new last entry.
    snapshot.current = n - 1;
    for (auto _ : state)
    {
        state.PauseTiming(); // the restore alone is timed
        GuessEngine engine (3, GuessSettings {});
        state.ResumeTiming();
        benchmark::DoNotOptimize (engine.restore (snapshot));
    }
}
BENCHMARK (BM_GuessEngineRestoreLongHistory)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond);
