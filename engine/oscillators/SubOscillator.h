#pragma once

namespace quillotone
{
// Basic waveform kinds of the sub oscillator.
enum class BasicShapeKind : int
{
    Sine = 0,
    Triangle = 1,
    Saw = 2,
    Square = 3
};

// PolyBLEP correction of a unit step at t = 0 (and t = 1) for a transition width dt.
double polyBlepResidual (double t, double dt) noexcept;

// One sample of a basic waveform at phase (0 .. 1) with the BLEP width increment; kind 0 sine,
// 1 triangle, 2 band-limited saw, 3 band-limited square.
double basicShape (double phase, double increment, int kind) noexcept;

// Advances phase (cycles, 0 .. 1) by increment and returns one sub sample (before level and pan)
// of the waveform at the phase before the step: shape 0 sine, 1/3 triangle, 2/3 saw, 1 square,
// crossfaded in between, times 0.8.
float subOscillatorSample (double& phase, double increment, float shape) noexcept;

// The sub oscillator's running state.
struct SubOscillator
{
    double phase = 0.0;

    // Fresh note-on, and engine reset.
    void reset() noexcept { phase = 0.0; }
    float render (double increment, float shape) noexcept { return subOscillatorSample (phase, increment, shape); }
    // n calls of render with the given increments, into out.
    void renderRun (const double* increments, int n, float shape, float* out) noexcept;
};
} // namespace quillotone
