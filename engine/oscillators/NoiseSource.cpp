/*
 * Produces white noise from a 32-bit linear congruential generator and tilts it with two one-pole
 * low-passes. The single-sample function and the block renderer share one inline step, so both
 * advance the generator and filters by the same recurrence. The filter coefficients must be set
 * beforehand: at their initial 0 the low-pass states never move.
 */
#include "engine/oscillators/NoiseSource.h"

#include <cmath>
#include <numbers>

namespace quillotone
{
namespace
{
// Unsigned overflow supplies the modulo 2^32. The low bits of such a generator repeat quickly, so
// its users drop the lowest eight.
std::uint32_t lcgStep (std::uint32_t x) noexcept { return x * 1664525u + 1013904223u; }
} // namespace

float lcgUnitFloat (std::uint32_t& state) noexcept
{
    state = lcgStep (state);
    // The 24 bits left after the shift fit a float exactly, and the largest, 16777215, gives 1.
    return static_cast<float> (state >> 8) / 16777215.0f;
}

NoiseTiltCoefficients noiseTiltCoefficients (double sampleRate) noexcept
{
    // A rate of zero, below zero or NaN falls back to 48000, which keeps the division valid.
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    const auto coefficient = [rate] (double frequency)
    { return static_cast<float> (1.0 - std::exp (-2.0 * std::numbers::pi * frequency / rate)); };
    // At 48000 Hz these are about 0.063 and 0.408.
    return { coefficient (500.0), coefficient (4000.0) };
}

namespace
{
inline float tiltedNoise (std::uint32_t& generator, float& low500State, float& low4000State,
                          const NoiseTiltCoefficients& coefficients, float colour) noexcept
{
    generator = lcgStep (generator);
    const float white = static_cast<float> (generator >> 8) / 8388607.5f - 1.0f;
    // Both filters advance whatever the colour, so a change of its sign finds them already
    // following the noise.
    low500State += coefficients.low500 * (white - low500State);
    low4000State += coefficients.low4000 * (white - low4000State);
    // At colour -0.5 this is 0.5 x white + 1.25 x the 500 Hz low-pass.
    if (colour < 0.0f)
        return white - colour * (2.5f * low500State - white);
    return white + colour * (1.6f * (white - low4000State) - white);
}
} // namespace

float colouredNoise (std::uint32_t& generator, float& low500State, float& low4000State,
                     const NoiseTiltCoefficients& coefficients, float colour) noexcept
{
    return tiltedNoise (generator, low500State, low4000State, coefficients, colour);
}

// The states in locals for the run, so that the recurrences stay in registers.
void NoiseSource::renderRun (float colour, const float* levels, float decayFactor, float* out, int count) noexcept
{
    std::uint32_t g = generator;
    float low500 = low500State, low4000 = low4000State, decay = decayLevel;
    const auto c = coefficients;
    for (int i = 0; i < count; ++i)
    {
        const float n = tiltedNoise (g, low500, low4000, c, colour);
        out[i] = n * levels[i] * decay * 0.5f;
        decay *= decayFactor;
    }
    // Written back so that the next run or single render continues from here.
    generator = g;
    low500State = low500;
    low4000State = low4000;
    decayLevel = decay;
}
} // namespace quillotone
