#include "engine/voice/VoiceAllocator.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillotone
{
namespace
{
constexpr float glideThresholdSeconds = 0.001f;
constexpr float noGlide = std::numeric_limits<float>::quiet_NaN();

bool isValidNote (int note) noexcept { return note >= 0 && note < VoiceAllocator::noteCount; }
std::size_t slot (int note) noexcept { return static_cast<std::size_t> (note); }
} // namespace

VoiceAllocator::VoiceAllocator (const params::ParamIndices& table) noexcept : indices (&table)
{
    noteVelocity.fill (0.0f);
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

bool VoiceAllocator::isSustained (int note) const noexcept
{
    return isValidNote (note) && sustained[slot (note)];
}

void VoiceAllocator::removeHeld (int note) noexcept
{
    const auto first = heldNotes.begin();
    const auto last = std::remove (first, first + heldCount, static_cast<std::uint8_t> (note));
    heldCount = static_cast<int> (last - first);
}

void VoiceAllocator::appendHeld (int note) noexcept
{
    // Every note occurs at most once, so the list never outgrows its 128 places.
    if (heldCount < noteCount)
        heldNotes[static_cast<std::size_t> (heldCount++)] = static_cast<std::uint8_t> (note);
}

void VoiceAllocator::nextStampAndSeed() noexcept
{
    ++stamps;
    ++seeds;
}

void VoiceAllocator::noteOn (Voices& voices, const PlayState& state, int note, float velocity) noexcept
{
    if (! isValidNote (note))
        return;
    velocity = std::isfinite (velocity) ? std::clamp (velocity, 0.0f, 1.0f) : 0.0f;

    noteVelocity[slot (note)] = velocity;
    sustained[slot (note)] = false;
    removeHeld (note);
    appendHeld (note);

    const auto mode = modeOf (*indices, state);
    const float glideStart = glideIsOn (state) && notePlayed ? lastNote : noGlide;

    if (mode == VoiceMode::poly)
    {
        Voice& voice = allocateVoice (voices, state);
        nextStampAndSeed();
        voice.noteOn (note, velocity, glideStart, false, seeds, stamps, state);
    }
    else
    {
        monoNoteOn (voices, state, note, velocity, glideStart, mode);
    }

    notePlayed = true;
    lastNote = static_cast<float> (note);
}

void VoiceAllocator::monoNoteOn (Voices& voices, const PlayState& state, int note, float velocity,
                                 float glideStart, VoiceMode mode) noexcept
{
    for (std::size_t i = 1; i < voices.size(); ++i)
        voices[i].kill();

    Voice& voice = voices[0];
    const bool legato = mode == VoiceMode::legato && voice.isActive() && ! voice.isReleasing();
    if (voice.isActive())
        glideStart = static_cast<float> (voice.getCurrentPitch());
    nextStampAndSeed();
    if (! glideIsOn (state))
        glideStart = noGlide;
    voice.noteOn (note, velocity, glideStart, legato, seeds, stamps, state);
}

void VoiceAllocator::noteOff (Voices& voices, const PlayState& state, int note) noexcept
{
    if (! isValidNote (note))
        return;
    removeHeld (note);
    if (sustainPedal)
    {
        sustained[slot (note)] = true;
        return;
    }

    const auto mode = modeOf (*indices, state);
    if (mode == VoiceMode::poly)
    {
        for (auto& voice : voices)
            if (voice.isActive() && voice.getNote() == note && ! voice.isReleasing())
                voice.noteOff();
        return;
    }
    monoNoteOff (voices, state, note, mode);
}

void VoiceAllocator::monoNoteOff (Voices& voices, const PlayState& state, int note, VoiceMode mode) noexcept
{
    Voice& voice = voices[0];
    if (! voice.isActive() || voice.getNote() != note)
        return;
    if (heldCount == 0)
    {
        voice.noteOff();
        return;
    }

    // Return to the most recently pressed note that is still held.
    const int back = heldNotes[static_cast<std::size_t> (heldCount - 1)];
    nextStampAndSeed();
    const float glideStart = glideIsOn (state) ? static_cast<float> (voice.getCurrentPitch()) : noGlide;
    voice.noteOn (back, noteVelocity[slot (back)], glideStart, mode == VoiceMode::legato, seeds, stamps, state);
    lastNote = static_cast<float> (back);
}

void VoiceAllocator::setSustainPedal (Voices& voices, const PlayState& state, bool down) noexcept
{
    sustainPedal = down;
    if (down)
        return;
    for (int note = 0; note < noteCount; ++note)
    {
        if (sustained[slot (note)])
        {
            sustained[slot (note)] = false;
            noteOff (voices, state, note);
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
    Voice* stolen = oldestReleasing != nullptr ? oldestReleasing : oldest;
    if (stolen == nullptr)
        return voices[0];
    stolen->kill();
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
