#pragma once

#include "engine/PlayState.h"
#include "engine/effects/EffectsSection.h"
#include "engine/filters/FilterBatch.h"
#include "engine/voice/Voice.h"
#include "engine/voice/VoiceAllocator.h"
#include "params/ParamIndices.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace quillotone
{
// The quality levels of "quality".
enum class Quality : int
{
    eco = 0,
    standard = 1,
    high = 2
};

// The real-time sound engine: 32 voices, the effect chain and the play state. Turns one block of
// MIDI plus one vector of plain parameter values into one block of audio. Used by one thread at a
// time; after prepare nothing it does allocates or locks.
class SynthEngine
{
public:
    static constexpr int voiceCount = VoiceAllocator::voiceCount;

    SynthEngine();
    ~SynthEngine();

    SynthEngine (const SynthEngine&) = delete;
    SynthEngine& operator= (const SynthEngine&) = delete;

    // Must come before the first render and again whenever the rate or the block size changes.
    // Builds every process-wide table the audio path reads, sizes every buffer and ends in reset.
    void prepare (double sampleRate, int maximumBlockSize);

    // Silences everything and restores the seeds, the stamps, the engine clock, the effect states
    // and the controllers, so that the same MIDI after any reset renders the same samples.
    void reset();

    // Renders as many samples as output holds (longer blocks are split), overwriting the channels
    // it writes: left and right into channels 0 and 1 and silence into any further channel, or
    // the mean of both into a mono buffer. plainValues are in registry order; entries beyond its
    // size keep their previous values. A tempo of 1 or less (or not a number) means 120 BPM.
    // Events at or beyond the block's end, and all events of a block of no samples, take effect
    // after the block's last sample. Before the first prepare it writes silence and ignores MIDI.
    void renderBlock (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi,
                      std::span<const float> plainValues, double tempoBpm);

    // Forgets every held and sustained note and releases every sounding voice (the pedal stays).
    void releaseAllNotes();

    // A parameter's plain value as the voice's matrix offsets move it; the plain value without one.
    float modulatedValue (int paramIndex, const Voice* voice) const noexcept;

    // The active voice with the largest note-on stamp, or none.
    const Voice* newestVoice() const noexcept;

    int activeVoiceCount() const noexcept;
    const Voice& voice (int index) const noexcept { return voices[static_cast<std::size_t> (index)]; }
    const VoiceAllocator& allocation() const noexcept { return allocator; }
    const PlayState& playState() const noexcept { return play; }
    double sampleRate() const noexcept { return baseSampleRate; }
    int maximumBlockLength() const noexcept { return maxBlockLength; }
    int oversamplingFactor() const noexcept { return factor; }
    // The master gain the next sample gets.
    float currentMasterGain() const noexcept { return masterRamp.getCurrentValue(); }

    // The output stage: unchanged up to 0.8, then a soft knee that reaches 0.999 at 1.4 and stays
    // there; a sample that is not a number becomes 0.
    static float outputSoftClip (float sample) noexcept;
    static constexpr float outputCeiling = 0.999f;

private:
    void loadParameters (std::span<const float> plainValues) noexcept;
    Quality quality() const noexcept;
    void setOversamplingFactor (int newFactor) noexcept;
    void updatePlayState (double tempoBpm) noexcept;

    // Renders up to n samples from start and returns how many it rendered (fewer when an
    // all-sound-off ends the sub-block early).
    int renderSubBlock (int start, int n, juce::MidiBufferIterator& event, const juce::MidiBufferIterator& end);
    void renderVoices (float* left, float* right, int from, int to) noexcept;
    void renderChunk (float* left, float* right, int n) noexcept;
    void handleMidi (const juce::MidiMessageMetadata& event, int offsetInBlock) noexcept;
    void handleController (int controller, int value) noexcept;
    void setPitchBend (int d1, int d2) noexcept;
    void processEffects (int n) noexcept;
    void applyMasterAndClip (int n) noexcept;
    void writeOutput (juce::AudioBuffer<float>& output, int start, int n) const noexcept;
    void setEngineTime (std::int64_t offset) noexcept;

    const params::ParamIndices* indices;
    double baseSampleRate = 48000.0;
    int maxBlockLength = 512;
    VoiceAllocator::Voices voices;
    std::vector<float> plainValues;
    std::vector<float> normalisedValues;
    // Per entry, the bits of the input it was last loaded from, tagged in bit 32; noInput before.
    static constexpr std::uint64_t noInput = 0;
    std::vector<std::uint64_t> lastInputs;
    PlayState play;
    VoiceFader fader;
    VoiceAllocator allocator;
    FilterBatch filterBatch;
    std::array<bool, VoiceAllocator::voiceCount> sharesFilters {};
    juce::AudioBuffer<float> work;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    int factor = 1;
    EffectsSection effects;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> masterRamp;
    int masterRampLength = 0;

    // The engine clock in base-rate samples at the start of the sub-block being rendered; a reset
    // from MIDI inside a sub-block sets it so that the reset's position is time 0.
    std::int64_t clockAtSubBlock = 0;
    std::int64_t eventOffset = 0;
    // Whether a non-finite sample reached the output stage in this sub-block.
    bool outputWasBroken = false;
};
} // namespace quillotone
