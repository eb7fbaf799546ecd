#pragma once

namespace quillotone
{
// The per-block state the engine hands to every voice. The engine owns it and rewrites it at the
// start of each render call (and the controllers as MIDI arrives); voices only read it.
struct PlayState
{
    const float* plain = nullptr;      // plain parameter values, registry order
    const float* normalised = nullptr; // the same values normalised to 0..1
    double voiceSampleRate = 48000.0;  // base rate times the oversampling factor
    double tempo = 120.0;              // beats per minute, always above 1
    double engineTime = 0.0;           // seconds rendered since prepare, at the base rate
    float pitchBend = 0.0f;            // semitones
    float modWheel = 0.0f;             // 0..1
    float channelPressure = 0.0f;      // 0..1
    int controlInterval = 16;          // samples at the voice sample rate
};
} // namespace quillotone
