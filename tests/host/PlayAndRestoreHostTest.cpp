#include "HostFixture.h"

#include "params/ParamRegistry.h"
#include "params/ValueTexts.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace quillotone::test
{
namespace
{
// These come first in the host's list. Bypass and the MIDI controller parameters behind them are
// neither randomised nor compared.
constexpr int kInstrumentParameters = 182;
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// Renders `blocks` blocks of the left channel with a note held from the first sample.
std::vector<float> playNote (juce::AudioPluginInstance& plugin, int note, int blocks)
{
    plugin.prepareToPlay (kRate, kBlock);
    juce::AudioBuffer<float> buffer (2, kBlock);
    std::vector<float> left;
    for (int block = 0; block < blocks; ++block)
    {
        buffer.clear();
        juce::MidiBuffer midi;
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, static_cast<juce::uint8> (100)), 0);
        plugin.processBlock (buffer, midi);
        left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + kBlock);
    }
    plugin.releaseResources();
    return left;
}

// Average frequency between the first and the last rising zero crossing after `from`, each crossing
// placed between its two samples.
double measuredFrequency (const std::vector<float>& x, std::size_t from)
{
    // -1 marks that no crossing has been found yet; real positions are never negative.
    double first = -1.0, last = -1.0;
    // Starts at -1 because the first crossing only opens a cycle: 441 crossings enclose 440
    // cycles.
    int cycles = -1;
    for (std::size_t i = from + 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // Linear interpolation finds the zero between the samples. With -0.1 followed by 0.3
            // it adds -0.1 / -0.4 = 0.25, a quarter of a sample after the earlier one.
            last = static_cast<double> (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0)
                first = last;
            ++cycles;
        }
    // 440 cycles across 48000 samples give 440 Hz. With fewer than two crossings there is no full
    // cycle, and the result is 0.
    return cycles > 0 ? kRate * cycles / (last - first) : 0.0;
}

std::vector<float> instrumentValues (juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (int i = 0; i < kInstrumentParameters; ++i)
        values.push_back (plugin.getParameters()[i]->getValue());
    return values;
}

void randomiseInstrumentParameters (juce::AudioPluginInstance& plugin, int seed)
{
    // The seed fixes the sequence, so a failure repeats with the same values.
    juce::Random random (seed);
    for (int i = 0; i < kInstrumentParameters; ++i)
        plugin.getParameters()[i]->setValueNotifyingHost (random.nextFloat());
}

void expectSameValues (const std::vector<float>& actual, const std::vector<float>& expected, juce::AudioPluginInstance& plugin)
{
    ASSERT_EQ (actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], 1.0e-6f) << plugin.getParameters()[static_cast<int> (i)]->getName (100);
}

bool allFinite (const std::vector<float>& x)
{
    return std::all_of (x.begin(), x.end(), [] (float v) { return std::isfinite (v); });
}

float rms (const std::vector<float>& x, std::size_t from)
{
    // Summed in double, so small squares are not lost against a large running total. `from` must
    // lie below the size, as the mean divides by the number of samples left.
    double sum = 0.0;
    for (auto i = from; i < x.size(); ++i)
        sum += static_cast<double> (x[i]) * x[i];
    return static_cast<float> (std::sqrt (sum / static_cast<double> (x.size() - from)));
}
} // namespace

TEST (PlayAndRestoreHost, APlayedA4SoundsAt440HzWithinOneCent)
{
    auto plugin = loadBuiltPlugin (kRate, kBlock);
    ASSERT_NE (plugin, nullptr);
    // The first filter off leaves the default oscillator's plain sine.
    auto* filterOn = hostedParameter (*plugin, "flt1_on");
    ASSERT_NE (filterOn, nullptr);
    filterOn->setValueNotifyingHost (0.0f);

    const auto left = playNote (*plugin, 69, 2 * static_cast<int> (kRate) / kBlock);
    ASSERT_TRUE (allFinite (left));
    ASSERT_GT (rms (left, left.size() / 4), 0.01f);
    const double frequency = measuredFrequency (left, left.size() / 4);
    EXPECT_LT (std::abs (1200.0 * std::log2 (frequency / 440.0)), 1.0) << frequency << " Hz";
}

TEST (PlayAndRestoreHost, EveryParameterRestoresIntoASecondInstance)
{
    auto source = loadBuiltPlugin();
    ASSERT_NE (source, nullptr);
    randomiseInstrumentParameters (*source, 19);
    juce::MemoryBlock state;
    source->getStateInformation (state);

    auto target = loadBuiltPlugin();
    ASSERT_NE (target, nullptr);
    target->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    // Whole-number and choice parameters keep their steps, so the texts are compared, and the stored
    // parameter states as a whole.
    for (int i = 0; i < kInstrumentParameters; ++i)
    {
        auto* from = source->getParameters()[i];
        auto* to = target->getParameters()[i];
        EXPECT_EQ (to->getText (to->getValue(), 100), from->getText (from->getValue(), 100)) << from->getName (100);
    }
    const auto saved = pluginState (*source);
    const auto restored = pluginState (*target);
    ASSERT_NE (saved, nullptr);
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (restored->getChildByName ("QuillotoneState")->toString(), saved->getChildByName ("QuillotoneState")->toString());
}

// As a plug-in validator does: the host leaves in-between values on every parameter, saves, and restores
// the state into another instance holding in-between values of its own, and into the first instance
// again. Each time the host reads the stepped parameters (switches, whole numbers, choices) exactly
// as the saved state holds them.
TEST (PlayAndRestoreHost, InBetweenStepsFromTheHostReadBackAsTheSavedState)
{
    auto source = loadBuiltPlugin();
    auto target = loadBuiltPlugin();
    ASSERT_NE (source, nullptr);
    ASSERT_NE (target, nullptr);
    randomiseInstrumentParameters (*source, 37);
    randomiseInstrumentParameters (*target, 41);
    juce::MemoryBlock state;
    source->getStateInformation (state);
    const auto saved = pluginState (*source);
    ASSERT_NE (saved, nullptr);
    const auto* parameters = saved->getChildByName ("QuillotoneState");
    ASSERT_NE (parameters, nullptr);

    const auto expectReadsAsSaved = [parameters] (juce::AudioPluginInstance& plugin)
    {
        for (const auto& d : params::registry().defs)
        {
            if (! d.integer)
                continue;
            const auto* stored = parameters->getChildByAttribute ("id", params::toJuceString (d.id));
            ASSERT_NE (stored, nullptr) << d.id;
            auto* hosted = hostedParameter (plugin, d.id);
            ASSERT_NE (hosted, nullptr);
            EXPECT_EQ (hosted->getValue(), d.normalise (static_cast<float> (stored->getDoubleAttribute ("value")))) << d.id;
        }
    };
    target->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    expectReadsAsSaved (*target);
    source->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    expectReadsAsSaved (*source);
}

TEST (PlayAndRestoreHost, DamagedBlobsDoNoHarm)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);
    for (const auto& [id, value] : { std::pair { "flt1_on", 0.0f }, { "flt1_cutoff", 0.3f }, { "master_level", 0.8f }, { "oscA_semi", 0.75f } })
        hostedParameter (*plugin, id)->setValueNotifyingHost (value);
    const auto before = instrumentValues (*plugin);
    const auto good = pluginBlob (*plugin);
    ASSERT_GT (good.getSize(), 64u);
    const auto* bytes = static_cast<const char*> (good.getData());
    const auto text = [] (const std::string& t) { return juce::MemoryBlock (t.data(), t.size()); };

    // Blobs that cannot be read leave every parameter as it was.
    juce::MemoryBlock hugeLength (good);
    static_cast<char*> (hugeLength.getData())[7] = 0x7f;
    const std::vector<juce::MemoryBlock> unreadable {
        {},
        { bytes, 4 },
        { bytes, good.getSize() / 2 },
        { bytes, good.getSize() - 12 },
        hugeLength,
        text ("VC2!\xff\xff\xff\xff<Quillotone"),
        text ("<?xml version=\"1.0\"?><Quillotone stateVersion=\"2\"><QuillotoneState"),
    };
    for (const auto& blob : unreadable)
    {
        SCOPED_TRACE (blob.getSize());
        loadPluginState (*plugin, blob);
        expectSameValues (instrumentValues (*plugin), before, *plugin);
    }

    // Bytes damaged inside an otherwise readable blob may change what they hit; the instrument keeps
    // playing finite samples, and the good blob brings everything back.
    juce::Random random (29);
    for (int round = 0; round < 16; ++round)
    {
        juce::MemoryBlock damaged (good);
        for (int hit = 0; hit < 4; ++hit)
            static_cast<char*> (damaged.getData())[random.nextInt (static_cast<int> (damaged.getSize()))] ^= static_cast<char> (1 + random.nextInt (255));
        loadPluginState (*plugin, damaged);
        ASSERT_TRUE (allFinite (playNote (*plugin, 69, 4))) << round;
    }
    loadPluginState (*plugin, good);
    expectSameValues (instrumentValues (*plugin), before, *plugin);
    const auto left = playNote (*plugin, 69, 40);
    EXPECT_TRUE (allFinite (left));
    EXPECT_GT (rms (left, left.size() / 2), 1.0e-3f);
}
} // namespace quillotone::test
