/*
 * Runs an LFO from a small state: start sets the phase and seeds two random values, then each
 * lfoStep advances the phase, ends a one-shot, draws a new random value at a cycle boundary and
 * reads the shape. That order matters, because the shape reads the phase and random values just
 * updated. Nothing outside the state and the arguments enters the result, so equal inputs repeat
 * exactly.
 */
#include "engine/modulation/Lfo.h"

#include "params/Rounding.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillotone
{
namespace
{
// Just under a whole cycle: a one-shot started at 0 ends with floor 0, so it draws no new random
// value, and without an offset SawUp rests near 1 instead of jumping to -1.
constexpr double oneShotEnd = 0.999999999;

std::uint32_t lcg (std::uint32_t s) noexcept
{
    return s * 1664525u + 1013904223u;
}

double frac (double v) noexcept
{
    return v - std::floor (v);
}

float shapeValue (const Lfo& lfo, int shape, double m) noexcept
{
    switch (static_cast<LfoShape> (shape))
    {
        case LfoShape::Sine: return static_cast<float> (std::sin (2.0 * std::numbers::pi * m));
        case LfoShape::Triangle:
            if (m < 0.25)
                return static_cast<float> (4.0 * m);
            if (m < 0.75)
                return static_cast<float> (2.0 - 4.0 * m);
            return static_cast<float> (4.0 * m - 4.0);
        case LfoShape::SawUp: return static_cast<float> (2.0 * m - 1.0);
        case LfoShape::SawDown: return static_cast<float> (1.0 - 2.0 * m);
        case LfoShape::Square: return m < 0.5 ? 1.0f : -1.0f;
        case LfoShape::SampleAndHold: return lfo.currentRandom;
        case LfoShape::SmoothRandom:
        {
            // Uses the raw phase, because the random pair changes at its whole cycles; with the
            // offset added the glide would jump partway.
            const double f = frac (lfo.phase);
            const double blend = 0.5 - 0.5 * std::cos (std::numbers::pi * f);
            return lfo.previousRandom + (lfo.currentRandom - lfo.previousRandom) * static_cast<float> (blend);
        }
    }
    return 0.0f;
}
} // namespace

double lfoSyncedRate (double tempoBpm, double rateSyncIndex) noexcept
{
    // NaN fails the self-comparison and becomes index 0. At 120 BPM, index 8 gives 2 / (2/3) = 3
    // Hz.
    const double rounded = rateSyncIndex == rateSyncIndex ? params::roundHalfAway (rateSyncIndex) : 0.0;
    const auto index = static_cast<std::size_t> (std::clamp (rounded, 0.0, 15.0));
    return (tempoBpm / 60.0) / lfoSyncBeats[index];
}

float lfoRandomUnit (std::uint32_t state) noexcept
{
    return static_cast<float> (static_cast<double> (state >> 8) / 8388607.5 - 1.0);
}

void Lfo::start (std::uint32_t seed, int lfoIndex, double startPhase) noexcept
{
    const auto i = static_cast<std::uint32_t> (lfoIndex);
    phase = std::isfinite (startPhase) ? startPhase : 0.0;
    elapsed = 0.0;
    stopped = false;
    generator = seed * 2186154621u + 2999564450u - i * 948683485u;
    previousRandom = lfoRandomUnit (seed * 1338978865u + 1548276879u - i * 1441328145u);
    currentRandom = lfoRandomUnit (generator);
}

float lfoStep (Lfo& lfo, double dt, double rateHz, int shape, int mode, double rise, double phaseOffset) noexcept
{
    if (! std::isfinite (dt))
        dt = 0.0;
    if (! std::isfinite (rateHz))
        rateHz = 0.0;

    const double old = lfo.phase;
    if (! lfo.stopped)
        lfo.phase = old + dt * rateHz;
    lfo.elapsed += dt;

    if (mode == static_cast<int> (LfoMode::OneShot) && lfo.phase >= 1.0)
    {
        lfo.phase = oneShotEnd;
        lfo.stopped = true;
    }

    // A negative rate draws too, and a step across several cycles draws once: 0.9 to 3.1 shifts
    // the pair a single time.
    if (std::floor (lfo.phase) != std::floor (old))
    {
        lfo.previousRandom = lfo.currentRandom;
        lfo.generator = lcg (lfo.generator);
        lfo.currentRandom = lfoRandomUnit (lfo.generator);
    }

    const double offset = std::isfinite (phaseOffset) ? phaseOffset : 0.0;
    const double m = frac (offset + lfo.phase);
    const double fade = rise > 0.0 ? std::min (lfo.elapsed / rise, 1.0) : 1.0;
    return shapeValue (lfo, shape, m) * static_cast<float> (fade);
}
} // namespace quillotone
