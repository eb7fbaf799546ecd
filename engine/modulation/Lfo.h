#pragma once

#include <array>
#include <cstdint>

namespace quillotone
{
// The lfoN_shape choices.
enum class LfoShape : int
{
    Sine = 0,
    Triangle = 1,
    SawUp = 2,
    SawDown = 3,
    Square = 4,
    SampleAndHold = 5,
    SmoothRandom = 6
};

// The lfoN_mode choices.
enum class LfoMode : int
{
    Retrigger = 0,
    Free = 1,
    OneShot = 2
};

// The lfoN_rateSync choices in beats: 1/64, 1/32, 1/16T, 1/16, 1/16D, 1/8T, 1/8, 1/8D, 1/4T, 1/4, 1/4D,
// 1/2, 1 bar, 2 bars, 4 bars, 8 bars.
inline constexpr std::array<double, 16> lfoSyncBeats { 0.0625, 0.125, 1.0 / 6.0, 0.25,  0.375, 1.0 / 3.0,
                                                       0.5,    0.75,  2.0 / 3.0, 1.0,   1.5,   2.0,
                                                       4.0,    8.0,   16.0,      32.0 };

// The rate of a tempo-synced LFO: (tempo / 60) / beats, the division index rounded and clamped to 0..15.
double lfoSyncedRate (double tempoBpm, double rateSyncIndex) noexcept;

// A 32-bit state to a value in [-1, 1]: (s >> 8) / 8388607.5 - 1.
float lfoRandomUnit (std::uint32_t state) noexcept;

// One LFO's state. The phase counts cycles up without wrapping.
struct Lfo
{
    double phase = 0.0;
    double elapsed = 0.0;  // seconds since note-on (drives the rise)
    bool stopped = false;  // a one-shot that finished its cycle
    std::uint32_t generator = 0;
    float previousRandom = 0.0f;
    float currentRandom = 0.0f;

    // Note-on start of LFO lfoIndex (0 or 1) of a voice with the note's seed: phase = startPhase
    // (0 for Retrigger and One-shot, rate x engine time for Free), elapsed 0, running, and the
    // generator and both random values derived from the seed, so equal seeds give equal LFOs.
    void start (std::uint32_t seed, int lfoIndex, double startPhase) noexcept;

    // Back to the construction state (all zero).
    void clear() noexcept { *this = Lfo {}; }
};

// Advances by dt seconds at rate Hz and returns the output in -1..1 (times the rise fade).
// shape is an LfoShape index (0..6; other values give 0), mode an LfoMode index, rise in seconds
// (0 = none), phase offset in cycles (lfoN_phase / 360). The random shapes change value whenever the
// phase crosses a whole cycle and ignore the offset. Non-finite dt or rate advance nothing.
float lfoStep (Lfo& lfo, double dt, double rateHz, int shape, int mode, double rise, double phaseOffset) noexcept;
} // namespace quillotone
