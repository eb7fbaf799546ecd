#pragma once

// Test helpers shared by the engine's test programs: a patch of plain values addressed by id, and
// a performance (MIDI at absolute sample positions) rendered in host blocks of a chosen size.

#include "engine/SynthEngine.h"
#include "params/ParamRegistry.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace quillotone::testing
{
// Plain values of every parameter, starting from the defaults.
class Patch
{
public:
    Patch()
    {
        const auto& registry = params::registry();
        for (int i = 0; i < registry.size(); ++i)
            values.push_back (registry[i].defaultValue);
    }

    Patch& set (std::string_view id, float value)
    {
        const auto index = params::paramIndexOf (id);
        EXPECT_GE (index, 0) << id;
        if (index >= 0)
            values[static_cast<std::size_t> (index)] = value;
        return *this;
    }

    float get (std::string_view id) const { return values[static_cast<std::size_t> (params::paramIndexOf (id))]; }

    std::vector<float> values;
};

struct MidiEvent
{
    std::int64_t position; // absolute sample position in the performance
    std::vector<std::uint8_t> bytes;
};

inline MidiEvent noteOn (std::int64_t at, int note, int velocity = 100)
{
    return { at, { 0x90, static_cast<std::uint8_t> (note), static_cast<std::uint8_t> (velocity) } };
}
inline MidiEvent noteOff (std::int64_t at, int note)
{
    return { at, { 0x80, static_cast<std::uint8_t> (note), 0 } };
}
inline MidiEvent controller (std::int64_t at, int number, int value)
{
    return { at, { 0xB0, static_cast<std::uint8_t> (number), static_cast<std::uint8_t> (value) } };
}
inline MidiEvent pitchBend (std::int64_t at, int value14)
{
    return { at, { 0xE0, static_cast<std::uint8_t> (value14 & 0x7F), static_cast<std::uint8_t> ((value14 >> 7) & 0x7F) } };
}

struct Stereo
{
    std::vector<float> left, right;
    std::size_t size() const { return left.size(); }
};

inline std::unique_ptr<SynthEngine> makeEngine (double sampleRate = 48000.0, int maximumBlock = 512)
{
    auto engine = std::make_unique<SynthEngine>();
    engine->prepare (sampleRate, maximumBlock);
    return engine;
}

inline juce::MidiBuffer midiForBlock (const std::vector<MidiEvent>& events, std::int64_t blockStart, int blockLength)
{
    juce::MidiBuffer midi;
    for (const auto& e : events)
        if (e.position >= blockStart && e.position < blockStart + blockLength)
            midi.addEvent (e.bytes.data(), static_cast<int> (e.bytes.size()), static_cast<int> (e.position - blockStart));
    return midi;
}

// Renders total samples in host blocks of blockLength, starting at sample `from` of the
// performance; each event is sent in the block that holds its position.
inline Stereo render (SynthEngine& engine, const Patch& patch, const std::vector<MidiEvent>& events, int total,
                      int blockLength, std::int64_t from = 0, double tempo = 120.0)
{
    Stereo out;
    juce::AudioBuffer<float> buffer (2, blockLength);
    for (int done = 0; done < total; done += blockLength)
    {
        const int n = std::min (blockLength, total - done);
        buffer.setSize (2, n, false, false, true);
        const auto midi = midiForBlock (events, from + done, n);
        engine.renderBlock (buffer, midi, patch.values, tempo);
        out.left.insert (out.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
        out.right.insert (out.right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + n);
    }
    return out;
}

// Renders total samples in host blocks whose lengths cycle through pattern (blocks of no samples
// included); each event is sent in the block that holds its position.
inline Stereo renderInBlocks (SynthEngine& engine, const Patch& patch, const std::vector<MidiEvent>& events, int total,
                              const std::vector<int>& pattern, double tempo = 120.0)
{
    Stereo out;
    juce::AudioBuffer<float> buffer (2, 1);
    std::int64_t done = 0;
    for (std::size_t b = 0; done < total; ++b)
    {
        const int wanted = pattern[b % pattern.size()];
        const int n = static_cast<int> (std::min<std::int64_t> (wanted, total - done));
        buffer.setSize (2, n, false, false, true);
        const auto midi = midiForBlock (events, done, n);
        engine.renderBlock (buffer, midi, patch.values, tempo);
        out.left.insert (out.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
        out.right.insert (out.right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + n);
        done += n;
    }
    return out;
}

inline double rms (const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double> (x[i]) * x[i];
    return to > from ? std::sqrt (sum / static_cast<double> (to - from)) : 0.0;
}
} // namespace quillotone::testing
