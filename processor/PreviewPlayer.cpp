/*
 * Turns preview requests into MIDI events for a single note, a chord or a bar of repeated hits. A
 * trigger or stop call only leaves settings and flags behind; the next non-empty block passed to
 * process picks them up, a stop before a start. A start copies the pending settings into the
 * active ones and resets the sample clock, which then decides in each block which events fall
 * inside it. The table of held pitches ties these paths together, so that an ending or restarted
 * preview can release what still sounds.
 */
#include "processor/PreviewPlayer.h"

#include "engine/voice/VoiceAllocator.h"
#include "params/Rounding.h"

#include <algorithm>
#include <cmath>

namespace quillotone
{
namespace
{
constexpr juce::uint8 noteOnStatus = 0x9F;
constexpr juce::uint8 noteOffStatus = 0x8F;
// The engine tells audition notes from played ones by this channel.
static_assert (PreviewPlayer::midiChannel == VoiceAllocator::previewChannel && (noteOnStatus & 0x0F) + 1 == PreviewPlayer::midiChannel);
constexpr int noteVelocity = 102;
constexpr int chordVelocity = 95;
} // namespace

void PreviewPlayer::trigger (const PreviewSettings& settings)
{
    int expected = 0;
    // A failed exchange overwrites expected with the value it found, so it must go back to 0
    // before the next attempt.
    while (! spinFlag.compare_exchange_weak (expected, 1, std::memory_order_acquire))
        expected = 0;
    pending = settings;
    spinFlag.store (0, std::memory_order_release);

    // The settings are stored before startRequest is raised, so a block that sees the request
    // finds them complete. Clearing stopRequest lets a new trigger override an earlier stop.
    stopRequest.store (false);
    startRequest.store (true);
    playing.store (true);
}

void PreviewPlayer::stop()
{
    startRequest.store (false);
    stopRequest.store (true);
    // Not left to the audio thread: without one (no device open, or a host that is not processing)
    // the preview would never end.
    playing.store (false);
}

ChordNotes PreviewPlayer::chordNotes (int chordType, int root)
{
    // The third sits an octave up: type 0 on root 60 gives 60, 67 and 76. Slots beyond the count
    // are filler and must not be played.
    switch (chordType)
    {
        case 0: return { { root, root + 7, root + 16, 0 }, 3 };
        case 1: return { { root, root + 7, root + 15, 0 }, 3 };
        case 2: return { { root, root + 7, root + 14, 0 }, 3 };
        case 3: return { { root, root + 7, root + 11, root + 16 }, 4 };
        case 4: return { { root, root + 7, root + 10, root + 15 }, 4 };
        default: return { { root, 0, 0, 0 }, 1 };
    }
}

double PreviewPlayer::hitsStepBeats (int hitsRate)
{
    static constexpr std::array<double, 4> steps { 1.0, 0.5, 0.25, 0.125 };
    return steps[static_cast<size_t> (std::clamp (hitsRate, 0, 3))];
}

void PreviewPlayer::allNotesOff (juce::MidiBuffer& midi, int samplePosition)
{
    for (int note = 0; note < static_cast<int> (held.size()); ++note)
        if (held[static_cast<size_t> (note)])
            noteOff (midi, note, samplePosition);
}

void PreviewPlayer::noteOn (juce::MidiBuffer& midi, int note, int velocity, int samplePosition)
{
    const auto n = static_cast<juce::uint8> (note & 0x7f);
    // A retriggered pitch is released first, so every note-on has exactly one note-off.
    if (held[n])
        noteOff (midi, n, samplePosition);
    const juce::uint8 bytes[] = { noteOnStatus, n, static_cast<juce::uint8> (std::clamp (velocity, 0, 127)) };
    midi.addEvent (bytes, 3, samplePosition);
    held[n] = true;
}

void PreviewPlayer::noteOff (juce::MidiBuffer& midi, int note, int samplePosition)
{
    const auto n = static_cast<juce::uint8> (note & 0x7f);
    const juce::uint8 bytes[] = { noteOffStatus, n, 0 };
    midi.addEvent (bytes, 3, samplePosition);
    held[n] = false;
}

int PreviewPlayer::previewPitch() const noexcept
{
    // The upper limit leaves room for the widest chord: 84 + 16 = 100, still a valid MIDI note.
    return std::clamp (active.note, 24, 84);
}

void PreviewPlayer::startPreview (juce::MidiBuffer& midi)
{
    allNotesOff (midi, 0);

    int expected = 0;
    // Tries once rather than making the audio thread wait. If trigger holds the flag, the earlier
    // settings stay active, and the startRequest that trigger raises afterwards restarts the
    // preview with the new ones.
    if (spinFlag.compare_exchange_strong (expected, 1, std::memory_order_acquire))
    {
        active = pending;
        spinFlag.store (0, std::memory_order_release);
    }

    elapsed = 0.0;
    // The previous preview may have ended (and cleared the flag) after trigger set it.
    playing.store (true);

    const int pitch = previewPitch();
    if (active.mode == previewNote)
    {
        noteOn (midi, pitch, noteVelocity, 0);
    }
    else if (active.mode == previewChord)
    {
        const auto chord = chordNotes (active.chord, pitch);
        for (int i = 0; i < chord.count; ++i)
            noteOn (midi, chord.notes[static_cast<size_t> (i)], chordVelocity, 0);
    }
}

void PreviewPlayer::process (juce::MidiBuffer& midi, int numSamples, double sampleRate, double tempo)
{
    // An empty block carries no events; requests wait for the next real block.
    if (numSamples <= 0 || ! (sampleRate > 0.0))
        return;

    // Must come before the playing check: stop has already cleared that flag, yet the held notes
    // still need their note-offs.
    if (stopRequest.exchange (false))
    {
        allNotesOff (midi, 0);
        playing.store (false);
        return;
    }

    if (startRequest.exchange (false))
        startPreview (midi);

    if (! playing.load())
        return;

    const double blockStart = elapsed;
    const double blockEnd = blockStart + numSamples;
    elapsed = blockEnd;

    if (active.mode == previewHits)
        processHits (midi, blockStart, blockEnd, sampleRate, tempo);
    else
        processTimedEnd (midi, blockStart, blockEnd, sampleRate);
}

void PreviewPlayer::processHits (juce::MidiBuffer& midi, double blockStart, double blockEnd, double sampleRate, double tempo)
{
    const double beats = hitsStepBeats (active.hitsRate);
    const double safeTempo = std::isfinite (tempo) ? std::max (tempo, 20.0) : 120.0;
    // Samples between hits: at 120 BPM, 0.5 beats and 48000 Hz this is 12000, with 8 hits filling
    // four beats.
    const double step = 60.0 / safeTempo * beats * sampleRate;
    const int count = params::roundedInt (4.0 / beats);
    const int pitch = previewPitch();

    for (int i = 0; i < count; ++i)
    {
        const double start = step * i;
        if (blockStart <= start && start < blockEnd)
        {
            const double level = active.accent ? (i % 4 == 0 ? 1.0 : 0.55) : 0.8;
            noteOn (midi, pitch, params::roundedInt (127.0 * level), static_cast<int> (start - blockStart));
        }
        // Each hit sounds for a quarter of its step. The held test avoids a second note-off.
        const double end = start + 0.25 * step;
        if (blockStart <= end && end < blockEnd && held[static_cast<size_t> (pitch)])
            noteOff (midi, pitch, static_cast<int> (end - blockStart));
    }

    // Waits 50 ms past the bar before ending.
    if (blockStart >= step * count + 0.05 * sampleRate)
    {
        // A tempo change in the bar can move a hit's end before this block: release it here.
        allNotesOff (midi, 0);
        playing.store (false);
    }
}

void PreviewPlayer::processTimedEnd (juce::MidiBuffer& midi, double blockStart, double blockEnd, double sampleRate)
{
    const double length = active.mode == previewNote ? active.noteLength : active.chordLength;
    // A length that is not finite counts as zero. With 0.5 s at 48000 Hz the end is sample 24000;
    // in 512-sample blocks it falls in the one starting at 23552, at offset 448.
    const double end = std::isfinite (length) ? std::max (0.0, static_cast<double> (length)) * sampleRate : 0.0;
    // An end that already lies behind this block (after a sample-rate change) ends the preview now.
    if (end < blockEnd)
    {
        allNotesOff (midi, static_cast<int> (std::max (0.0, end - blockStart)));
        playing.store (false);
    }
}
} // namespace quillotone
