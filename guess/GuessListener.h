#pragma once

#include "engine/SynthEngine.h"
#include "guess/Descriptor.h"
#include "guess/DescriptorAnalyser.h"
#include "guess/SoundMeasurement.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <span>
#include <vector>

namespace quillotone::guess
{

// Renders a sound (plain values in registry order) offline with the test note: MIDI note 48 at
// velocity 102, on at 0 and off at 0.5 s, 0.8 s at 24000 Hz in blocks of 256 at 120 BPM, through a
// synth engine of its own; then describes or measures the render.
//
// Every render starts from the same engine state whatever was rendered before, so the same
// sound gives the same samples, and the same descriptor bit for bit, on any listener and thread.
// Expensive to construct; used by one thread at a time.
class GuessListener
{
public:
    GuessListener();

    GuessListener (const GuessListener&) = delete;
    GuessListener& operator= (const GuessListener&) = delete;

    // Values missing at the end of a short vector take their defaults; extra values are ignored.
    void render (std::span<const float> plainValues);
    // The descriptor of the last render.
    Descriptor describe();
    Descriptor renderAndDescribe (std::span<const float> plainValues);
    // Loudness, features and descriptor of one render; the render stays in the buffer.
    SoundMeasurement measure (std::span<const float> plainValues);

    // The last render: channel 0 left, channel 1 right, testNote::length samples.
    const juce::AudioBuffer<float>& lastRender() const noexcept { return buffer; }

private:
    SynthEngine engine;
    juce::AudioBuffer<float> buffer;
    DescriptorAnalyser analyser;
    SoundMeasurer measurer;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    std::vector<float> defaults;
    std::vector<float> values;

    void loadValues (std::span<const float> plainValues);
    void settleEngine();
    void renderNote();
};

} // namespace quillotone::guess
