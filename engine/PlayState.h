#pragma once

#include "params/Rounding.h"

#include <algorithm>
#include <cmath>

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
    double engineTime = 0.0;           // seconds since prepare or reset, at the base rate
    float pitchBend = 0.0f;            // semitones
    float modWheel = 0.0f;             // 0..1
    float channelPressure = 0.0f;      // 0..1
    int controlInterval = 16;          // samples at the voice sample rate

    float value (int paramIndex) const noexcept { return plain[paramIndex]; }

    // A stepped or choice value: rounded half away from zero, then limited to lo..hi.
    int choice (int paramIndex, int lo, int hi) const noexcept { return roundedIndex (plain[paramIndex], lo, hi); }

    // A switch is on from 0.5 up.
    bool isOn (int paramIndex) const noexcept { return plain[paramIndex] >= 0.5f; }

    static int roundedIndex (float x, int lo, int hi) noexcept
    {
        if (! std::isfinite (x))
            return lo;
        const float limited = std::clamp (x, static_cast<float> (lo) - 1.0f, static_cast<float> (hi) + 1.0f);
        return std::clamp (params::roundedInt (limited), lo, hi);
    }
};
} // namespace quillotone
