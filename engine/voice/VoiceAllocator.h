#pragma once

#include "engine/PlayState.h"
#include "engine/voice/Voice.h"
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
class VoiceAllocator
{
public:
    static constexpr int voiceCount = 32;
    static constexpr int noteCount = 128;
    static constexpr std::uint32_t seedAfterReset = 12345;
    using Voices = std::array<Voice, voiceCount>;

    explicit VoiceAllocator (const params::ParamIndices& indices) noexcept;

    // Back to the state after construction: seed 12345, stamp 0, no held, sustained or played
    // note, pedal up. Per-note velocities and the last note stay (nothing reads them before the
    // next note-on).
    void reset() noexcept;

    // Notes outside 0..127 are ignored; the velocity is limited to 0..1.
    void noteOn (Voices& voices, const PlayState& state, int note, float velocity) noexcept;
    void noteOff (Voices& voices, const PlayState& state, int note) noexcept;

    // Lifting the pedal releases every note it held.
    void setSustainPedal (Voices& voices, const PlayState& state, bool down) noexcept;

    // Forgets every held and sustained note and releases every active voice; the pedal stays.
    void releaseAllNotes (Voices& voices) noexcept;

    // The voice for a Poly note-on: a free one below the voice limit, else a stolen one (the oldest
    // releasing voice, else the oldest; the lower index on equal stamps), killed before it is
    // returned.
    Voice& allocateVoice (Voices& voices, const PlayState& state) const noexcept;

    // The active voice with the largest note-on stamp, or none.
    static const Voice* newestVoice (const Voices& voices) noexcept;

    static VoiceMode modeOf (const params::ParamIndices& indices, const PlayState& state) noexcept;
    static int voiceLimitOf (const params::ParamIndices& indices, const PlayState& state) noexcept;

    std::uint64_t stampCounter() const noexcept { return stamps; }
    std::uint32_t seedCounter() const noexcept { return seeds; }
    int heldNoteCount() const noexcept { return heldCount; }
    int heldNote (int position) const noexcept { return heldNotes[static_cast<std::size_t> (position)]; }
    bool isSustained (int note) const noexcept;
    bool sustainPedalDown() const noexcept { return sustainPedal; }

private:
    bool glideIsOn (const PlayState& state) const noexcept;
    void removeHeld (int note) noexcept;
    void appendHeld (int note) noexcept;
    void monoNoteOn (Voices& voices, const PlayState& state, int note, float velocity, float glideStart,
                     VoiceMode mode) noexcept;
    void monoNoteOff (Voices& voices, const PlayState& state, int note, VoiceMode mode) noexcept;
    void nextStampAndSeed() noexcept;

    const params::ParamIndices* indices;
    std::array<std::uint8_t, noteCount> heldNotes {};
    int heldCount = 0;
    std::array<bool, noteCount> sustained {};
    bool sustainPedal = false;
    std::array<float, noteCount> noteVelocity {};
    float lastNote = 60.0f;
    bool notePlayed = false;
    std::uint64_t stamps = 0;
    std::uint32_t seeds = seedAfterReset;
};
} // namespace quillotone
