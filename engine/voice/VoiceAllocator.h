#pragma once

#include "engine/PlayState.h"
#include "engine/voice/Voice.h"
#include "engine/voice/VoiceFader.h"
#include "params/ParamIndices.h"

#include <array>
#include <cstdint>

namespace quillotone
{
// The voice modes of "voice_mode".
enum class VoiceMode : int
{
    poly = 0,
    mono = 1,
    legato = 2
};

// Turns note-ons and note-offs into voice activity: the held-note list, the sustain pedal, the
// Poly, Mono and Legato modes, the choice of a free voice, stealing, glide starts, and the note-on
// stamps and seeds that make every render from a reset repeatable. Fixed-size storage only.
//
// A note is held, sustained and released as a key: its number together with its origin, so that
// an audition note and a played note on the same number never end each other.
class VoiceAllocator
{
public:
    static constexpr int voiceCount = 32;
    static constexpr int noteCount = 128;
    static constexpr int keyCount = 2 * noteCount; // every note of both origins
    static constexpr int previewChannel = 16;      // MIDI channel of the audition notes
    static constexpr std::uint32_t seedAfterReset = 12345;
    using Voices = std::array<Voice, voiceCount>;

    // A voice taken over while it sounds fades out through fader (when given) instead of stopping.
    explicit VoiceAllocator (const params::ParamIndices& indices, VoiceFader* fader = nullptr) noexcept;

    // Back to the state after construction: seed 12345, stamp 0, no held, sustained or played
    // note, pedal up. Per-note velocities and the last note stay (nothing reads them before the
    // next note-on).
    void reset() noexcept;

    // Notes outside 0..127 are ignored; the velocity is limited to 0..1. A note-off ends only the
    // voices of its own origin.
    void noteOn (Voices& voices, const PlayState& state, int note, float velocity,
                 NoteOrigin origin = NoteOrigin::played) noexcept;
    void noteOff (Voices& voices, const PlayState& state, int note, NoteOrigin origin = NoteOrigin::played) noexcept;

    // Lifting the pedal releases every note it held.
    void setSustainPedal (Voices& voices, const PlayState& state, bool down) noexcept;

    // Forgets every held and sustained note and releases every active voice; the pedal stays.
    void releaseAllNotes (Voices& voices) noexcept;

    // The voice for a Poly note-on: a free one below the voice limit, else a stolen one (the oldest
    // releasing voice, else the oldest; the lower index on equal stamps), faded out and killed
    // before it is returned.
    Voice& allocateVoice (Voices& voices, const PlayState& state) const noexcept;

    // The active voice with the largest note-on stamp, or none.
    static const Voice* newestVoice (const Voices& voices) noexcept;

    static VoiceMode modeOf (const params::ParamIndices& indices, const PlayState& state) noexcept;
    static int voiceLimitOf (const params::ParamIndices& indices, const PlayState& state) noexcept;

    std::uint64_t stampCounter() const noexcept { return stamps; }
    std::uint32_t seedCounter() const noexcept { return seeds; }
    int heldNoteCount() const noexcept { return heldCount; }
    int heldNote (int position) const noexcept { return heldKeys[static_cast<std::size_t> (position)] % noteCount; }
    bool isSustained (int note, NoteOrigin origin = NoteOrigin::played) const noexcept;
    bool sustainPedalDown() const noexcept { return sustainPedal; }

private:
    bool glideIsOn (const PlayState& state) const noexcept;
    void removeHeld (int key) noexcept;
    void appendHeld (int key) noexcept;
    void monoNoteOn (Voices& voices, const PlayState& state, int note, float velocity, float glideStart,
                     VoiceMode mode, NoteOrigin origin) noexcept;
    void monoNoteOff (Voices& voices, const PlayState& state, int note, NoteOrigin origin, VoiceMode mode) noexcept;
    void nextStampAndSeed() noexcept;
    void silence (Voice& voice, const PlayState& state) const noexcept;
    void retrigger (Voice& voice, const PlayState& state, int note, float velocity, float glideStart, bool legato,
                    NoteOrigin origin) noexcept;

    const params::ParamIndices* indices;
    VoiceFader* fader;
    std::array<std::uint8_t, keyCount> heldKeys {};
    int heldCount = 0;
    std::array<bool, keyCount> sustained {};
    bool sustainPedal = false;
    std::array<float, keyCount> keyVelocity {};
    float lastNote = 60.0f;
    bool notePlayed = false;
    std::uint64_t stamps = 0;
    std::uint32_t seeds = seedAfterReset;
};
} // namespace quillotone
