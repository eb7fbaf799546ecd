#pragma once

#include "engine/PlayState.h"

#include <cstdint>

namespace quillotone
{
// One synth voice: three wavetable oscillators, sub and noise mixed into four buses, two filters in
// serial or parallel routing, three envelopes, two LFOs and the modulation matrix. A plain class;
// nothing it does after prepare allocates or locks.
class Voice
{
public:
    Voice();

    // Readies the voice for a sample rate (the engine rate times the oversampling factor) and
    // silences it.
    void prepare (double voiceSampleRate, int oversamplingFactor);

    // Starts a note. glideStart is a pitch in note numbers to glide from, or NaN for no glide. A
    // legato note on a sounding voice only moves the pitch target.
    void noteOn (int note, float velocity, float glideStart, bool legato, std::uint32_t seed,
                 std::uint64_t stamp, const PlayState& state);

    // Starts the release of every envelope that is neither idle nor already releasing.
    void noteOff();

    // Stops the voice at once: inactive, every envelope idle at level 0.
    void kill();

    // Adds count samples (at the voice sample rate) into left and right.
    void render (const PlayState& state, float* left, float* right, int count);

    // Recomputes everything the sample loop reads for the next n samples.
    void updateControls (const PlayState& state, int n);

    // The plain value of a parameter as this voice's matrix offsets move it.
    float modulatedValue (const PlayState& state, int paramIndex) const;

    bool isActive() const noexcept { return active; }
    int getNote() const noexcept { return note; }
    float getVelocity() const noexcept { return velocity; }
    std::uint64_t getStamp() const noexcept { return stamp; }
    double getCurrentPitch() const noexcept { return currentPitch; }
    double getTargetPitch() const noexcept { return targetPitch; }
    void setPolyPressure (float pressure) noexcept { polyPressure = pressure; }

    // True while the amplitude envelope is in its release stage.
    bool isReleasing() const noexcept;

private:
    double sampleRate = 48000.0;
    bool active = false;
    int note = 60;
    float velocity = 1.0f;
    float polyPressure = 0.0f;
    float randomValue = 0.0f;
    std::uint64_t stamp = 0;
    double currentPitch = 60.0;
    double targetPitch = 60.0;
};
} // namespace quillotone
