// Real-time factors of the engine's hot path: the wavetable oscillators alone, and the whole engine
// playing a heavy patch. A factor of 10 means one second of audio renders in a tenth of a second.

#include "engine/SynthEngine.h"
#include "engine/modulation/ModMatrix.h"
#include "engine/oscillators/WavetableOscillator.h"
#include "params/ParamRegistry.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <string_view>
#include <utility>
#include <vector>

namespace
{
using namespace quillotone;

constexpr double benchRate = 48000.0;
constexpr int blockSize = 512;
constexpr int voices = 32;
constexpr int oscillatorsPerVoice = 3;
constexpr int unison = 16;
constexpr int controlInterval = 16;

// Seconds of audio rendered per second of processor time spent in the timed loop.
void reportRealTimeFactor (benchmark::State& state, double audioSecondsPerIteration, std::clock_t started)
{
    const double spent = static_cast<double> (std::clock() - started) / CLOCKS_PER_SEC;
    state.counters["rtf"] = spent > 0.0 ? audioSecondsPerIteration * static_cast<double> (state.iterations()) / spent : 0.0;
}

//==============================================================================
// 32 voices x 3 oscillators x 16 unison voices, one second at 48 kHz in control intervals of 16
// samples, each interval configured as the voice does it. The arguments are the warp mode and the
// instruction set of the kernels (0 SSE2, 1 AVX2 and FMA, 2 AVX-512; a set the CPU lacks runs SSE2).
// "ns" is the time per unison voice and sample.
void oscillatorsAlone (benchmark::State& state)
{
    const auto mode = static_cast<int> (state.range (0));
    const auto set = static_cast<InstructionSet> (state.range (1));
    const auto& banks = WavetableBanks::instance();
    std::vector<WavetableOscillator> oscillators (voices * oscillatorsPerVoice);
    for (std::size_t i = 0; i < oscillators.size(); ++i)
    {
        oscillators[i].useInstructionSet (set);
        oscillators[i].seedPhases (static_cast<std::uint32_t> (12346 + i / 3), static_cast<int> (i % 3), 1.0f, 0.0f);
    }

    std::array<float, controlInterval> left {}, right {}, mono {};
    const int intervals = static_cast<int> (benchRate) / controlInterval;
    const auto started = std::clock();
    for (auto _ : state)
    {
        for (int interval = 0; interval < intervals; ++interval)
        {
            for (std::size_t i = 0; i < oscillators.size(); ++i)
            {
                auto& osc = oscillators[i];
                const double increment = 110.0 * (1.0 + 0.01 * static_cast<double> (i)) / benchRate;
                osc.configureUnison (&banks.bank (1), 0.3f, mode, 0.5f, unison, 0.3f, 0.7f, 1.0f, 0.0f, 0.5f);
                osc.renderBlock (increment, increment, controlInterval, mono.data(), left.data(), right.data(),
                                 mono.data());
            }
        }
        benchmark::DoNotOptimize (left.data());
        benchmark::ClobberMemory();
    }
    reportRealTimeFactor (state, 1.0, started);
    const double voiceSamples = static_cast<double> (oscillators.size()) * unison * benchRate;
    state.counters["ns"] = state.counters["rtf"] > 0.0 ? 1.0e9 / (state.counters["rtf"] * voiceSamples) : 0.0;
    state.SetLabel (instructionSetName (oscillators.front().instructionSet()));
}
BENCHMARK (oscillatorsAlone)
    ->ArgNames ({ "warp", "isa" })
    ->ArgsProduct ({ benchmark::CreateDenseRange (0, warpModeCount - 1, 1), { 0, 1, 2 } })
    ->Unit (benchmark::kMillisecond);

//==============================================================================
// The named heavy patch "Wall of Saws": 32 held notes, three oscillators of 16 unison voices on
// "Analog Saws" with warp "Bend+", both filters on in serial routing, no effects.
std::vector<float> heavyPatch()
{
    const auto& registry = params::registry();
    std::vector<float> values;
    for (int i = 0; i < registry.size(); ++i)
        values.push_back (registry[i].defaultValue);

    const auto set = [&values] (std::string_view id, float value)
    {
        const auto index = params::paramIndexOf (id);
        if (index >= 0)
            values[static_cast<std::size_t> (index)] = value;
    };
    for (std::string_view osc : { "oscA_", "oscB_", "oscC_" })
    {
        const auto id = [osc] (std::string_view name) { return std::string (osc) + std::string (name); };
        set (id ("on"), 1.0f);
        set (id ("table"), 1.0f);
        set (id ("pos"), 0.35f);
        set (id ("warpMode"), 2.0f);
        set (id ("warp"), 0.4f);
        set (id ("uniVoices"), 16.0f);
        set (id ("uniDetune"), 0.3f);
        set (id ("level"), 0.3f);
    }
    set ("oscB_semi", 7.0f);
    set ("oscC_oct", -1.0f);
    set ("flt1_on", 1.0f);
    set ("flt1_cutoff", 2500.0f);
    set ("flt1_res", 0.3f);
    set ("flt2_on", 1.0f);
    set ("flt2_type", 1.0f);
    set ("flt2_cutoff", 6000.0f);
    set ("voice_poly", 32.0f);
    set ("env1_sustain", 1.0f);
    set ("master_level", 0.3f);
    return values;
}

// The same patch with distortion, chorus, delay and reverb on.
std::vector<float> heavyPatchWithEffects()
{
    auto values = heavyPatch();
    for (std::string_view id : { "fxDist_on", "fxChorus_on", "fxDelay_on", "fxReverb_on" })
        if (const auto index = params::paramIndexOf (id); index >= 0)
            values[static_cast<std::size_t> (index)] = 1.0f;
    return values;
}

// Holds the bench's notes on the patch and renders one second of audio per iteration; reports the
// real-time factor, the share of a core and the voices sounding.
void renderHeldNotes (benchmark::State& state, const std::vector<float>& values)
{
    auto engine = std::make_unique<SynthEngine>();
    engine->prepare (benchRate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer notes, none;
    for (int n = 0; n < voices; ++n)
        notes.addEvent (juce::MidiMessage::noteOn (1, 36 + n, static_cast<juce::uint8> (100)), 0);

    const int blocksPerSecond = static_cast<int> (benchRate) / blockSize;
    engine->renderBlock (buffer, notes, values, 120.0);
    const auto started = std::clock();
    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerSecond; ++b)
            engine->renderBlock (buffer, none, values, 120.0);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["voices"] = engine->activeVoiceCount();
    reportRealTimeFactor (state, blocksPerSecond * blockSize / benchRate, started);
    state.counters["core%"] = state.counters["rtf"] > 0.0 ? 100.0 / state.counters["rtf"] : 0.0;
}

// Arguments: quality, effects on (1) or off (0).
void heavyPatchThroughTheEngine (benchmark::State& state)
{
    const int quality = static_cast<int> (state.range (0));
    auto values = state.range (1) != 0 ? heavyPatchWithEffects() : heavyPatch();
    const auto qualityIndex = params::paramIndexOf ("quality");
    if (qualityIndex >= 0)
        values[static_cast<std::size_t> (qualityIndex)] = static_cast<float> (quality);

    renderHeldNotes (state, values);
}
BENCHMARK (heavyPatchThroughTheEngine)
    ->ArgNames ({ "quality", "effects" })
    ->Args ({ 1, 0 })
    ->Args ({ 2, 0 })
    ->Args ({ 1, 1 })
    ->Args ({ 2, 1 })
    ->Unit (benchmark::kMillisecond);
// The heavy patch with LFO 1 sweeping both filters' cutoffs, so that every filter glides in every
// control interval. Argument: quality.
void heavyPatchWithSweptCutoffs (benchmark::State& state)
{
    auto values = heavyPatch();
    const auto set = [&values] (std::string_view id, float value)
    {
        if (const auto index = params::paramIndexOf (id); index >= 0)
            values[static_cast<std::size_t> (index)] = value;
    };
    const auto destinationOf = [] (std::string_view id)
    {
        const auto& table = modDestinationTable();
        const auto it = std::find (table.begin(), table.end(), params::paramIndexOf (id));
        return static_cast<float> (it - table.begin());
    };
    set ("quality", static_cast<float> (state.range (0)));
    set ("lfo1_sync", 0.0f);
    set ("lfo1_rateHz", 3.0f);
    set ("mtx1_src", 4.0f); // LFO 1
    set ("mtx1_dst", destinationOf ("flt1_cutoff"));
    set ("mtx1_amt", 0.3f);
    set ("mtx2_src", 4.0f);
    set ("mtx2_dst", destinationOf ("flt2_cutoff"));
    set ("mtx2_amt", -0.2f);

    renderHeldNotes (state, values);
}
BENCHMARK (heavyPatchWithSweptCutoffs)->ArgName ("quality")->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
} // namespace
