#include "guess/GuessListener.h"

#include "params/ParamRegistry.h"

#include <algorithm>

namespace quillotone::guess
{
namespace
{
constexpr int midiChannel = 1;
} // namespace

GuessListener::GuessListener()
    : buffer (2, testNote::length),
      block (2, testNote::blockSize)
{
    engine.prepare (testNote::sampleRate, testNote::blockSize);
    buffer.clear();
    midi.ensureSize (64);

    const auto& registry = params::registry();
    defaults.reserve (static_cast<std::size_t> (registry.size()));
    for (const auto& def : registry.defs)
        defaults.push_back (def.defaultValue);
    values = defaults;
}

void GuessListener::loadValues (std::span<const float> plainValues)
{
    const auto given = std::min (plainValues.size(), values.size());
    std::copy (plainValues.begin(), plainValues.begin() + static_cast<std::ptrdiff_t> (given), values.begin());
    std::copy (defaults.begin() + static_cast<std::ptrdiff_t> (given), defaults.end(), values.begin() + static_cast<std::ptrdiff_t> (given));
}

// The engine's reset clears voices, effects, seeds and clock, but a master-level ramp would still
// start from the level of the sound rendered before. One silent sample with this sound's values
// (no voice sounds after the last render's reset) makes this sound's level the ramp's target and
// switches the oversampling to this sound's quality; the reset then ends the ramp at that target
// and clears whatever the sample touched, so the note starts from the same state every time.
void GuessListener::settleEngine()
{
    midi.clear();
    block.setSize (2, 1, false, false, true);
    engine.renderBlock (block, midi, values, testNote::tempo);
    engine.reset();
}

void GuessListener::renderNote()
{
    for (int start = 0; start < testNote::length; start += testNote::blockSize)
    {
        const int n = std::min (testNote::blockSize, testNote::length - start);
        midi.clear();
        if (start == 0)
            midi.addEvent (juce::MidiMessage::noteOn (midiChannel, testNote::noteNumber, static_cast<juce::uint8> (testNote::velocity)), 0);
        if (start <= testNote::noteOffSample && testNote::noteOffSample < start + n)
            midi.addEvent (juce::MidiMessage::noteOff (midiChannel, testNote::noteNumber, static_cast<juce::uint8> (0)), testNote::noteOffSample - start);

        // Straight into the render's samples: a buffer that refers to them allocates nothing.
        juce::AudioBuffer<float> samples (buffer.getArrayOfWritePointers(), 2, start, n);
        engine.renderBlock (samples, midi, values, testNote::tempo);
    }
}

void GuessListener::render (std::span<const float> plainValues)
{
    loadValues (plainValues);
    settleEngine();
    renderNote();
    engine.reset();
}

Descriptor GuessListener::describe()
{
    return analyser.describe (buffer);
}

Descriptor GuessListener::renderAndDescribe (std::span<const float> plainValues)
{
    render (plainValues);
    return describe();
}

SoundMeasurement GuessListener::measure (std::span<const float> plainValues)
{
    render (plainValues);
    auto measurement = measurer.measure (buffer);
    measurement.descriptor = describe();
    return measurement;
}

} // namespace quillotone::guess
