#pragma once

#include "engine/SynthEngine.h"
#include "processor/PreviewPlayer.h"
#include "processor/TailReporter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace quillotone
{
class GuessController;

// The instrument: owns the parameter state, the synth engine and the preview player, turns each
// block's MIDI into audio, and saves and restores the state blob from any thread.
class QuillotoneProcessor : public juce::AudioProcessor,
                            private juce::ValueTree::Listener
{
public:
    QuillotoneProcessor();
    ~QuillotoneProcessor() override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    // Between prepareToPlay and releaseResources: in the standalone program, while an audio
    // device is open; in a host, while it has the instrument active.
    bool isPreparedToPlay() const noexcept { return preparedToPlay.load(); }
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "Quillotone"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool supportsMPE() const override { return false; }
    bool isMidiEffect() const override { return false; }
    // The longest the current settings can ring after the last note-off (updated every block).
    double getTailLengthSeconds() const override { return tailReporter.seconds(); }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    void cacheSessionState();
    void cacheInterfaceState();

    // The plain values the engine received with the last block, in registry order.
    const std::vector<float>& getEngineValues() const noexcept { return engineValues; }

    juce::AudioProcessorValueTreeState apvts;
    juce::MidiKeyboardState keyboardState;
    PreviewPlayer previewPlayer;
    // The guess session; its preview gain is applied while a preview plays.
    std::unique_ptr<GuessController> guessController;
    juce::ValueTree interfaceState { "Interface" };
    std::array<std::atomic<float>, 2> peakLevels {};

private:
    std::mutex stateMutex;
    juce::ValueTree cachedSession, cachedInterface;
    std::shared_ptr<std::atomic<bool>> aliveFlag;
    // Restores posted to the message thread and not applied yet; saves read the caches meanwhile.
    std::shared_ptr<std::atomic<int>> pendingApplies;

    SynthEngine synthEngine;
    std::vector<std::atomic<float>*> rawValues;
    std::vector<float> engineValues;
    std::vector<float> smoothedValues;
    std::vector<std::uint8_t> smoothable;
    double currentSampleRate = 48000.0;
    juce::SmoothedValue<float> outputGain;
    bool bypassReleased = false;
    TailReporter tailReporter;
    std::atomic<bool> preparedToPlay { false };

    void smoothParameters (int numSamples);
    void applyOutputGain (juce::AudioBuffer<float>&);
    void storePeaks (const juce::AudioBuffer<float>&);
    double hostTempo() const;

    void storeCaches (juce::ValueTree session, juce::ValueTree interface);
    void applyRestoredTrees (const juce::ValueTree& session, const juce::ValueTree& interface);

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { cacheInterfaceState(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { cacheInterfaceState(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { cacheInterfaceState(); }
    void valueTreeRedirected (juce::ValueTree&) override { cacheInterfaceState(); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillotoneProcessor)
};
} // namespace quillotone
