#include "engine/effects/EffectsSection.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
using quillotone::EffectsSection;
using quillotone::EffectsSettings;

constexpr double sampleRate = 48000.0;
constexpr int blockLength = 512;

enum Units : int
{
    distortion = 1,
    chorus = 2,
    delay = 4,
    reverb = 8,
    allUnits = 15
};

// The effect chain alone over a stereo noise signal at 48 kHz, in blocks of 512 samples. The
// counter "realtime" is the real-time factor: seconds of audio processed per second of time.
void effectsChain (benchmark::State& state)
{
    const int quality = static_cast<int> (state.range (0));
    const int units = static_cast<int> (state.range (1));
    EffectsSection chain;
    chain.prepare (sampleRate, blockLength);
    EffectsSettings settings;
    settings.distortion = { (units & distortion) != 0, 0, 0.5f, 0.2f, 0.8f, quality };
    settings.chorus = { (units & chorus) != 0, 0.5f, 0.5f, 0.2f, 0.5f };
    settings.delay = { (units & delay) != 0, 0.375f, 0.35f, true, 0.5f, 0.25f };
    settings.reverb = { (units & reverb) != 0, 0.5f, 2.0f, 0.01f, 0.5f, 1.0f, 0.25f };

    std::mt19937 random (1);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    std::vector<float> source (static_cast<size_t> (2 * blockLength));
    for (auto& x : source)
        x = uniform (random);
    std::vector<float> left (blockLength), right (blockLength);

    for (auto _ : state)
    {
        std::copy (source.begin(), source.begin() + blockLength, left.begin());
        std::copy (source.begin() + blockLength, source.end(), right.begin());
        chain.process (left.data(), right.data(), blockLength, settings);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }
    state.counters["realtime"] = benchmark::Counter (static_cast<double> (state.iterations()) * blockLength / sampleRate,
                                                     benchmark::Counter::kIsRate);
}
// All four units at each quality (Eco, Standard, High), then each unit alone at Standard.
BENCHMARK (effectsChain)
    ->ArgNames ({ "quality", "units" })
    ->Args ({ 0, allUnits })
    ->Args ({ 1, allUnits })
    ->Args ({ 2, allUnits })
    ->Args ({ 1, distortion })
    ->Args ({ 2, distortion })
    ->Args ({ 1, chorus })
    ->Args ({ 1, delay })
    ->Args ({ 1, reverb });
} // namespace
