#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

namespace quillotone
{
enum PreviewMode
{
    previewNote = 0,
    previewChord = 1,
    previewHits = 2
};

struct PreviewSettings
{
    int mode = previewNote;
    int note = 48;
    float noteLength = 1.5f;
    int chord = 1;
    float chordLength = 3.0f;
    int hitsRate = 2;
    bool accent = false;
};

struct ChordNotes
{
    std::array<int, 4> notes {};
    int count = 0;
};

// Generates the audition notes (a note, a chord or one bar of hits) on MIDI channel 16.
// trigger and stop are called on the message thread, process once per block on the audio thread.
class PreviewPlayer
{
public:
    static constexpr int midiChannel = 16;

    void trigger (const PreviewSettings& settings);
    // Ends the preview: playing clears at once, whether or not an audio thread runs; the notes
    // still sounding are released at the start of the next block.
    void stop();
    bool isPlaying() const noexcept { return playing.load(); }

    void process (juce::MidiBuffer& midi, int numSamples, double sampleRate, double tempo);
    void allNotesOff (juce::MidiBuffer& midi, int samplePosition);

    static ChordNotes chordNotes (int chordType, int root);
    static double hitsStepBeats (int hitsRate);

private:
    void startPreview (juce::MidiBuffer& midi);
    void processHits (juce::MidiBuffer& midi, double blockStart, double blockEnd, double sampleRate, double tempo);
    void processTimedEnd (juce::MidiBuffer& midi, double blockStart, double blockEnd, double sampleRate);
    void noteOn (juce::MidiBuffer& midi, int note, int velocity, int samplePosition);
    void noteOff (juce::MidiBuffer& midi, int note, int samplePosition);
    int previewPitch() const noexcept;

    std::atomic<int> spinFlag { 0 };
    PreviewSettings pending;
    std::atomic<bool> startRequest { false };
    std::atomic<bool> stopRequest { false };
    std::atomic<bool> playing { false };

    PreviewSettings active;
    double elapsed = 0.0;
    std::array<bool, 128> held {};
};
} // namespace quillotone
