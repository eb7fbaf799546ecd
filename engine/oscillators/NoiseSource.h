#pragma once

#include <cstdint>

namespace quillotone
{
// x = x 1664525 + 1013904223 (mod 2^32), then (x >> 8) / 16777215, a value in [0, 1].
float lcgUnitFloat (std::uint32_t& state) noexcept;

// One-pole low-pass coefficients 1 - exp (-2 pi f / sr) at 500 Hz and 4000 Hz.
struct NoiseTiltCoefficients
{
    float low500 = 0.0f;
    float low4000 = 0.0f;
};
NoiseTiltCoefficients noiseTiltCoefficients (double sampleRate) noexcept;

// One tilted white-noise sample before level, decay and pan. colour -1 gives 2.5 x the 500 Hz
// low-pass, 0 white noise in [-1, 1], +1 1.6 x the part above 4 kHz; crossfaded in between.
float colouredNoise (std::uint32_t& generator, float& low500State, float& low4000State,
                     const NoiseTiltCoefficients& coefficients, float colour) noexcept;

// The noise source's running state: generator, the two tilt filters and the decay level.
struct NoiseSource
{
    std::uint32_t generator = 1;
    float low500State = 0.0f;
    float low4000State = 0.0f;
    NoiseTiltCoefficients coefficients;
    float decayLevel = 1.0f;

    // Coefficients for the voice sample rate.
    void prepare (double sampleRate) noexcept { coefficients = noiseTiltCoefficients (sampleRate); }

    // A fresh note-on: generator (seed XOR 0x9E3779B9) | 1, decay level 1. The filters run on.
    void startNote (std::uint32_t seed) noexcept
    {
        generator = (seed ^ 0x9E3779B9u) | 1u;
        decayLevel = 1.0f;
    }

    // Engine reset: also clears the filter states, so that renders after a reset repeat exactly.
    void reset() noexcept
    {
        generator = 1;
        low500State = 0.0f;
        low4000State = 0.0f;
        decayLevel = 1.0f;
    }

    // n x level x decay level x 0.5; the decay level then falls by decayFactor.
    float render (float colour, float level, float decayFactor) noexcept
    {
        const float n = colouredNoise (generator, low500State, low4000State, coefficients, colour);
        const float out = n * level * decayLevel * 0.5f;
        decayLevel *= decayFactor;
        return out;
    }

    // count calls of render with the given levels, into out.
    void renderRun (float colour, const float* levels, float decayFactor, float* out, int count) noexcept;
};
} // namespace quillotone
