#pragma once

#include <cstdint>

namespace quillotone::recipes
{
// Additive recipes of the built-in banks. Each fills a spectrum as SpectrumGenerator describes
// (amplitudes at 1 .. 1023, phases at 1024 + h) for the frame position p in [0, 1].
void generateBasicShapes (double p, double* spectrum);
void generateAnalogSaws (double p, double* spectrum);
void generateVocalFormants (double p, double* spectrum);
void generateDigitalGrit (double p, double* spectrum);
void generateBells (double p, double* spectrum);
void generateSpectralPads (double p, double* spectrum);
void generatePercNoises (double p, double* spectrum);
void generateOrganDrawbars (double p, double* spectrum);

// Integer hash (all arithmetic modulo 2^32) and its mapping to [0, 1].
std::uint32_t mix (std::uint32_t x) noexcept;
double unit (std::uint32_t x) noexcept;
double hashNoise (int a, int b) noexcept;

// J_n (x) by its power series (at most 60 terms).
double besselJ (int order, double x) noexcept;

// Fourier amplitude of harmonic h of shape 0 sine, 1 triangle, 2 saw, 3 square.
double basicShapeHarmonic (int shape, int harmonic) noexcept;
} // namespace quillotone::recipes
