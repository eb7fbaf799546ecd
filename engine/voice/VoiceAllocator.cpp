/*
 * Maps incoming notes onto a fixed set of voices. Poly note-ons take a free voice or steal one,
 * while Mono and Legato play on voice 0 alone, silence the others and return to the newest key
 * still held. Both paths share the held keys, kept in press order, and the sustained flags, with
 * which noteOff postpones a release until setSustainPedal calls it again with the pedal up. The
 * stamp given to a voice at note-on later decides which one is stolen.
 */
#include "engine/voice/VoiceAllocator.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillotone
{
namespace
{
constexpr float glideThresholdSeconds = 0.001f;
// NaN stands for no glide start; 0 could not, since it is a valid note number.
constexpr float noGlide = std::numeric_limits<float>::quiet_NaN();

bool isValidNote (int note) noexcept { return note >= 0 && note < VoiceAllocator::noteCount; }
// Note 60 of the origin with value 1 gives 1 * 128 + 60 = 188; 188 % 128 and 188 / 128 recover
// both. Keys must stay below 256 to fit the bytes of heldKeys.
int keyOf (int note, NoteOrigin origin) noexcept { return static_cast<int> (origin) * VoiceAllocator::noteCount + note; }
int noteOfKey (int key) noexcept { return key % VoiceAllocator::noteCount; }
NoteOrigin originOfKey (int key) noexcept { return static_cast<NoteOrigin> (key / VoiceAllocator::noteCount); }
std::size_t slot (int key) noexcept { return static_cast<std::size_t> (key); }
} // namespace

VoiceAllocator::VoiceAllocator (const params::ParamIndices& table, VoiceFader* voiceFader) noexcept
    : indices (&table), fader (voiceFader)
{
    keyVelocity.fill (0.0f);
}

void VoiceAllocator::reset() noexcept
{
    heldCount = 0;
    sustained.fill (false);
    sustainPedal = false;
    notePlayed = false;
    stamps = 0;
    seeds = seedAfterReset;
}

VoiceMode VoiceAllocator::modeOf (const params::ParamIndices& table, const PlayState& state) noexcept
{
    return static_cast<VoiceMode> (state.choice (table.voiceMode, 0, 2));
}

int VoiceAllocator::voiceLimitOf (const params::ParamIndices& table, const PlayState& state) noexcept
{
    return state.choice (table.voicePoly, 1, voiceCount);
}

bool VoiceAllocator::glideIsOn (const PlayState& state) const noexcept
{
    return state.value (indices->voiceGlide) > glideThresholdSeconds;
}

bool VoiceAllocator::isSustained (int note, NoteOrigin origin) const noexcept
{
    return isValidNote (note) && sustained[slot (keyOf (note, origin))];
}

void VoiceAllocator::removeHeld (int key) noexcept
{
    const auto first = heldKeys.begin();
    // std::remove closes the gap without reordering, so the last key stays the newest: {60, 64,
    // 67} without 64 becomes {60, 67}. An absent key changes nothing.
    const auto last = std::remove (first, first + heldCount, static_cast<std::uint8_t> (key));
    heldCount = static_cast<int> (last - first);
}

void VoiceAllocator::appendHeld (int key) noexcept
{
    // Every key occurs at most once, so the list never outgrows its places.
    if (heldCount < keyCount)
        heldKeys[static_cast<std::size_t> (heldCount++)] = static_cast<std::uint8_t> (key);
}

void VoiceAllocator::nextStampAndSeed() noexcept
{
    // Runs before the voice's noteOn, so the first note after a reset gets stamp 1 and seed 12346.
    ++stamps;
    ++seeds;
}

// Stops a voice that is taken over, fading out what it was playing.
void VoiceAllocator::silence (Voice& voice, const PlayState& state) const noexcept
{
    if (fader != nullptr)
        fader->fadeOut (voice, state);
    else
        voice.kill();
}

// A note-on on a voice that may be sounding: unless the note only glides on (legato), the old sound
// fades out while the new note, starting from the old one's envelope levels, fades in.
void VoiceAllocator::retrigger (Voice& voice, const PlayState& state, int note, float velocity, float glideStart,
                                bool legato, NoteOrigin origin) noexcept
{
    // monoNoteOff can pass legato for a voice that is already releasing; such a voice still
    // crossfades.
    const bool crossfades = fader != nullptr && voice.isActive() && ! (legato && ! voice.isReleasing());
    // The copy has to be taken before noteOn replaces the old sound.
    if (crossfades)
        fader->fadeOutCopy (voice, state);
    voice.noteOn (note, velocity, glideStart, legato, seeds, stamps, state, origin);
    if (crossfades)
        voice.fadeIn (VoiceFader::fadeLength (state.voiceSampleRate));
}

void VoiceAllocator::noteOn (Voices& voices, const PlayState& state, int note, float velocity,
                             NoteOrigin origin) noexcept
{
    if (! isValidNote (note))
        return;
    // NaN would pass through clamp unchanged. Infinities become 0 as well, not 1.
    velocity = std::isfinite (velocity) ? std::clamp (velocity, 0.0f, 1.0f) : 0.0f;

    const int key = keyOf (note, origin);
    keyVelocity[slot (key)] = velocity;
    // Striking a key again takes it back from the pedal; otherwise lifting the pedal would end a
    // note that is still held down.
    sustained[slot (key)] = false;
    // Removing first keeps keys unique and moves a repeated one to the end: pressing 60 again
    // turns {60, 64} into {64, 60}.
    removeHeld (key);
    appendHeld (key);

    const auto mode = modeOf (*indices, state);
    const float glideStart = glideIsOn (state) && notePlayed ? lastNote : noGlide;

    if (mode == VoiceMode::poly)
    {
        Voice& voice = allocateVoice (voices, state);
        nextStampAndSeed();
        voice.noteOn (note, velocity, glideStart, false, seeds, stamps, state, origin);
    }
    else
    {
        monoNoteOn (voices, state, note, velocity, glideStart, mode, origin);
    }

    notePlayed = true;
    lastNote = static_cast<float> (note);
}

void VoiceAllocator::monoNoteOn (Voices& voices, const PlayState& state, int note, float velocity,
                                 float glideStart, VoiceMode mode, NoteOrigin origin) noexcept
{
    for (std::size_t i = 1; i < voices.size(); ++i)
        silence (voices[i], state);

    Voice& voice = voices[0];
    const bool legato = mode == VoiceMode::legato && voice.isActive() && ! voice.isReleasing();
    // A sounding voice glides from the pitch it has reached, not from its last note: a glide from
    // 60 to 72 interrupted at 66 goes on from 66.
    if (voice.isActive())
        glideStart = static_cast<float> (voice.getCurrentPitch());
    nextStampAndSeed();
    // Tested again because the line above may have replaced noGlide with a pitch.
    if (! glideIsOn (state))
        glideStart = noGlide;
    retrigger (voice, state, note, velocity, glideStart, legato, origin);
}

void VoiceAllocator::noteOff (Voices& voices, const PlayState& state, int note, NoteOrigin origin) noexcept
{
    if (! isValidNote (note))
        return;
    const int key = keyOf (note, origin);
    removeHeld (key);
    // The key has already left the held list, so Mono cannot return to it later, but its voice
    // sounds on until the pedal is lifted.
    if (sustainPedal)
    {
        sustained[slot (key)] = true;
        return;
    }

    const auto mode = modeOf (*indices, state);
    if (mode == VoiceMode::poly)
    {
        // Poly gives a repeated note another voice, so several may play this one.
        for (auto& voice : voices)
            if (voice.plays (note, origin) && ! voice.isReleasing())
                voice.noteOff();
        return;
    }
    monoNoteOff (voices, state, note, origin, mode);
}

void VoiceAllocator::monoNoteOff (Voices& voices, const PlayState& state, int note, NoteOrigin origin,
                                  VoiceMode mode) noexcept
{
    Voice& voice = voices[0];
    // Letting go of a key that is not the one sounding only shortens the held list.
    if (! voice.plays (note, origin))
        return;
    if (heldCount == 0)
    {
        voice.noteOff();
        return;
    }

    // Return to the most recently pressed note that is still held.
    const int back = heldKeys[static_cast<std::size_t> (heldCount - 1)];
    nextStampAndSeed();
    const float glideStart = glideIsOn (state) ? static_cast<float> (voice.getCurrentPitch()) : noGlide;
    // The note comes back with the velocity of its own key press: hold 60, play and release 64,
    // and 60 returns as loud as it was struck.
    retrigger (voice, state, noteOfKey (back), keyVelocity[slot (back)], glideStart, mode == VoiceMode::legato,
               originOfKey (back));
    lastNote = static_cast<float> (noteOfKey (back));
}

void VoiceAllocator::setSustainPedal (Voices& voices, const PlayState& state, bool down) noexcept
{
    // Must be cleared before the loop, or noteOff would mark each key as sustained again.
    sustainPedal = down;
    if (down)
        return;
    for (int key = 0; key < keyCount; ++key)
    {
        if (sustained[slot (key)])
        {
            sustained[slot (key)] = false;
            noteOff (voices, state, noteOfKey (key), originOfKey (key));
        }
    }
}

void VoiceAllocator::releaseAllNotes (Voices& voices) noexcept
{
    heldCount = 0;
    sustained.fill (false);
    for (auto& voice : voices)
        if (voice.isActive())
            voice.noteOff();
}

Voice& VoiceAllocator::allocateVoice (Voices& voices, const PlayState& state) const noexcept
{
    // The count covers all voices, the choice only those below the limit. With a limit of 4 and
    // voices 2 to 5 sounding, voice 0 is free, yet one of the four is stolen.
    const int limit = voiceLimitOf (*indices, state);
    int activeCount = 0;
    Voice* freeVoice = nullptr;
    for (int i = 0; i < voiceCount; ++i)
    {
        Voice& voice = voices[static_cast<std::size_t> (i)];
        if (voice.isActive())
            ++activeCount;
        else if (freeVoice == nullptr && i < limit)
            freeVoice = &voice;
    }
    // Active voices above the limit, left over from a larger setting, count against it.
    if (freeVoice != nullptr && activeCount < limit)
        return *freeVoice;

    Voice* oldestReleasing = nullptr;
    Voice* oldest = nullptr;
    for (auto& voice : voices)
    {
        if (! voice.isActive())
            continue;
        if (oldest == nullptr || voice.getStamp() < oldest->getStamp())
            oldest = &voice;
        if (voice.isReleasing() && (oldestReleasing == nullptr || voice.getStamp() < oldestReleasing->getStamp()))
            oldestReleasing = &voice;
    }
    // A releasing voice goes first even if it is newer: with stamp 5 held and stamp 9 releasing, 9
    // is taken.
    Voice* stolen = oldestReleasing != nullptr ? oldestReleasing : oldest;
    if (stolen == nullptr)
        return voices[0];
    silence (*stolen, state);
    return *stolen;
}

const Voice* VoiceAllocator::newestVoice (const Voices& voices) noexcept
{
    const Voice* newest = nullptr;
    for (const auto& voice : voices)
        if (voice.isActive() && (newest == nullptr || voice.getStamp() > newest->getStamp()))
            newest = &voice;
    return newest;
}
} // namespace quillotone
