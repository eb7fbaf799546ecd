#include "engine/voice/Voice.h"

namespace quillotone
{
Voice::Voice() = default;

void Voice::prepare (double voiceSampleRate, int)
{
    sampleRate = voiceSampleRate;
    active = false;
}

void Voice::noteOn (int newNote, float newVelocity, float, bool, std::uint32_t, std::uint64_t newStamp,
                    const PlayState&)
{
    note = newNote;
    velocity = newVelocity;
    stamp = newStamp;
    active = true;
}

void Voice::noteOff() { active = false; }
void Voice::kill() { active = false; }
void Voice::render (const PlayState&, float*, float*, int) {}
void Voice::updateControls (const PlayState&, int) {}
float Voice::modulatedValue (const PlayState& state, int paramIndex) const { return state.plain[paramIndex]; }
bool Voice::isReleasing() const noexcept { return false; }
} // namespace quillotone
