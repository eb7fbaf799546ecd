/*
 * Turns a frame position p into signed amplitudes of harmonics 1 to 1023 and, in three recipes,
 * hashed phases stored after them. Shapes, vowels and organ registrations blend neighbouring table
 * entries through segmentOf; the others compute from p directly. Randomness comes from hashing the
 * harmonic with a pattern number or constant, so no state is kept and equal p gives an equal
 * spectrum. The spectrum must arrive zeroed: the bell recipe adds to it, and several recipes leave
 * entries unwritten.
 */
#include "engine/oscillators/WavetableRecipes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace quillotone::recipes
{
namespace
{
constexpr int highestHarmonic = 1023;
constexpr int phaseOffset = 1024;
constexpr double twoPi = 2.0 * std::numbers::pi;

// Both steps are odd, so multiplying modulo 2^32 keeps distinct harmonics and distinct pattern
// indices distinct.
constexpr std::uint32_t harmonicHashStep = 0x9E3779B1u;
constexpr std::uint32_t seedHashStep = 0x85EBCA77u;
constexpr std::uint32_t seedHashOffset = 0xC1CF3FC3u;

double sign (int h) noexcept { return (h % 2 == 1) ? 1.0 : -1.0; }

std::uint32_t spectrumSeed (int index) noexcept
{
    return static_cast<std::uint32_t> (index) * seedHashStep + seedHashOffset;
}

std::uint32_t harmonicKey (int h) noexcept
{
    return static_cast<std::uint32_t> (h) * harmonicHashStep;
}

// Splits a position over 'segments' equal spans: the span index and the fraction inside it.
struct Segment
{
    int index;
    double fraction;
};

Segment segmentOf (double p, int segments) noexcept
{
    const double scaled = segments * p;
    // At p = 1 the clamp gives the last span with fraction 1, so callers can read entry index + 1.
    // With 3 segments, p = 0.5 gives index 1, fraction 0.5.
    const int index = std::min (static_cast<int> (scaled), segments - 1);
    return { index, scaled - index };
}
} // namespace

// Each step is invertible, so different inputs never collide; 0 maps to 0.
std::uint32_t mix (std::uint32_t x) noexcept
{
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    x *= 0x297A2D39u;
    x ^= x >> 15;
    return x;
}

// Dividing by 2^32 - 1 makes both 0 and 1 reachable.
double unit (std::uint32_t x) noexcept { return static_cast<double> (x) / 4294967295.0; }

double hashNoise (int a, int b) noexcept
{
    const auto ua = static_cast<std::uint32_t> (a);
    const auto ub = static_cast<std::uint32_t> (b);
    // Equals the amplitude noise of the recipes, with a as the harmonic and b as the pattern
    // index.
    return unit (mix ((ub * seedHashStep + seedHashOffset) ^ (ua * harmonicHashStep)));
}

double besselJ (int order, double x) noexcept
{
    // The sign of the order is dropped; generateBells restores it for negative odd orders.
    const int n = std::abs (order);
    double term = 1.0;
    for (int k = 1; k <= n; ++k)
        term *= (0.5 * x) / k;

    double sum = term;
    const double quarterSquare = 0.25 * x * x;
    for (int i = 1; i < 60; ++i)
    {
        term *= -quarterSquare / (static_cast<double> (n + i) * i);
        sum += term;
        // The relative test needs a sum other than 0: at x = 0 with n > 0 the loop runs out and
        // returns 0.
        if (std::abs (term) < 1e-12 * std::abs (sum) && i > n)
            break;
    }
    return sum;
}

double basicShapeHarmonic (int shape, int h) noexcept
{
    const bool odd = (h % 2) == 1;
    switch (shape)
    {
        case 0: return h == 1 ? 1.0 : 0.0;
        // Odd harmonics alternate in sign: + at 1, - at 3, + at 5.
        case 1: return odd ? (((h - 1) / 2) % 2 == 0 ? 1.0 : -1.0) * 0.8105694691387022 / (double (h) * h) : 0.0;
        case 2: return sign (h) * 0.6366197723675814 / h;
        case 3: return odd ? 1.2732395447351628 / h : 0.0;
        default: return 0.0;
    }
}

void generateBasicShapes (double p, double* spectrum)
{
    const auto [m, t] = segmentOf (p, 3);
    for (int h = 1; h <= highestHarmonic; ++h)
        spectrum[h] = (1.0 - t) * basicShapeHarmonic (m, h) + t * basicShapeHarmonic (m + 1, h);
}

void generateAnalogSaws (double p, double* spectrum)
{
    // The cutoff harmonic falls from 604 at p = 0 through 79 at p = 0.5 to 4 at p = 1; the bump
    // sits on it and widens with it.
    const double c = 600.0 * std::pow (1.0 - p, 3.0) + 4.0;
    const double r = 0.9 * p;
    const double w = 0.15 * c + 1.0;
    for (int h = 1; h <= highestHarmonic; ++h)
    {
        const double lowPass = 1.0 / std::sqrt (1.0 + std::pow (h / c, 4.0));
        const double bumpArg = (h - c) / w;
        const double bump = 1.0 + r * std::exp (-bumpArg * bumpArg);
        spectrum[h] = (sign (h) / h) * lowPass * bump;
    }
}

void generateVocalFormants (double p, double* spectrum)
{
    static constexpr double vowels[5][3] = {
        { 6.1, 9.1, 20.3 }, { 4.4, 15.3, 20.7 }, { 2.25, 19.1, 25.1 }, { 4.75, 7.0, 20.1 }, { 2.5, 7.25, 18.7 }
    };
    static constexpr double gains[3] = { 1.0, 0.6, 0.35 };

    const auto [j, t] = segmentOf (p, 4);
    double log2Formant[3];
    // Interpolating logarithms moves a formant by equal ratios: halfway from 6.1 to 4.4 is about
    // 5.18, their geometric mean.
    for (int k = 0; k < 3; ++k)
        log2Formant[k] = std::log2 (std::exp ((1.0 - t) * std::log (vowels[j][k]) + t * std::log (vowels[j + 1][k])));

    for (int h = 1; h <= highestHarmonic; ++h)
    {
        double a = 0.02;
        const double log2h = std::log2 (static_cast<double> (h));
        for (int k = 0; k < 3; ++k)
        {
            // Distance is in octaves, so a formant keeps its relative width wherever it lies.
            const double d = (log2h - log2Formant[k]) / 0.18;
            a += gains[k] * std::exp (-0.5 * d * d);
        }
        spectrum[h] = sign (h) * a / std::pow (static_cast<double> (h), 0.3);
    }
}

void generateDigitalGrit (double p, double* spectrum)
{
    // Truncation selects patterns 0 to 7, and p = 1 still gives 7. The pattern switches abruptly
    // while the slope moves smoothly.
    const std::uint32_t seed = spectrumSeed (static_cast<int> (7.999 * p));
    const double slope = 1.0 - 0.7 * p;
    for (int h = 1; h <= highestHarmonic; ++h)
    {
        const double u = unit (mix (harmonicKey (h) ^ seed));
        const double accent = (h % 3 == 0) ? 1.6 : 1.0;
        spectrum[h] = (0.3 + 0.7 * u) * accent / std::pow (static_cast<double> (h), slope);
        // The offset on the key separates the phase hash from the amplitude hash of the same
        // harmonic.
        spectrum[phaseOffset + h] = twoPi * unit (mix ((harmonicKey (h) + 0x52417D13u) ^ seed));
    }
}

void generateBells (double p, double* spectrum)
{
    struct Family
    {
        int carrier;
        int modulator;
        double index;
        double weight;
    };
    const Family families[2] = { { 1, 3, 6.0 * p + 1.0, 1.0 - 0.6 * p }, { 2, 7, 5.0 * p + 0.5, 0.8 * p + 0.2 } };

    for (const auto& family : families)
    {
        for (int j = -40; j <= 40; ++j)
        {
            const int n = family.carrier + family.modulator * j;
            double bessel = besselJ (std::abs (j), family.index);
            // J of order -j is J of order j times (-1)^j, so odd negative sidebands change sign.
            if (j < 0 && (-j) % 2 == 1)
                bessel = -bessel;
            double v = bessel * family.weight;
            // A sine at a negative frequency is the positive one inverted. For carrier 1,
            // modulator 3, j = -1, n is -2 and the two flips cancel.
            if (n < 0)
                v = -v;
            // Adding matters because the families share harmonics, such as 2.
            if (n != 0 && std::abs (n) <= highestHarmonic)
                spectrum[std::abs (n)] += v;
        }
    }
}

void generateSpectralPads (double p, double* spectrum)
{
    const double c = 260.0 * p + 60.0;
    const double slope = 0.5 * p - 1.1;
    for (int h = 1; h <= highestHarmonic; ++h)
    {
        const double hd = static_cast<double> (h);
        const double ripple = 0.45 * std::sin (0.9 * hd + 8.0 * p) + 0.55;
        spectrum[h] = std::pow (hd, slope) * ripple / (1.0 + std::pow (hd / c, 3.0));
        // The hash ignores p, so phases agree across frames and only amplitudes change with
        // position.
        spectrum[phaseOffset + h] = twoPi * unit (mix (harmonicKey (h) ^ 0x09BB258Eu));
    }
}

void generatePercNoises (double p, double* spectrum)
{
    // Rounds to one of 32 patterns, 0 to 31.
    const std::uint32_t seed = spectrumSeed (static_cast<int> (31.0 * p + 0.5));
    const double slope = 0.4 * p - 0.5;
    for (int h = 1; h <= highestHarmonic; ++h)
    {
        spectrum[h] = std::pow (static_cast<double> (h), slope) * unit (mix (harmonicKey (h) ^ seed));
        spectrum[phaseOffset + h] = twoPi * unit (mix ((harmonicKey (h) + 0xEC85B059u) ^ seed));
    }
}

void generateOrganDrawbars (double p, double* spectrum)
{
    static constexpr int harmonics[7] = { 1, 2, 3, 4, 5, 6, 8 };
    static constexpr double registrations[4][7] = {
        { 8, 0, 0, 0, 0, 0, 0 }, { 8, 8, 8, 0, 0, 0, 0 }, { 8, 6, 8, 4, 0, 0, 4 }, { 8, 8, 8, 8, 8, 8, 8 }
    };

    const auto [m, t] = segmentOf (p, 3);
    for (int k = 0; k < 7; ++k)
    {
        const double v = (1.0 - t) * registrations[m][k] + t * registrations[m + 1][k];
        // Each drawbar step is 3 dB: 8 gives 1, 4 about 0.25. Below 1 the extra factor v fades the
        // harmonic towards zero, so it enters without a large jump.
        if (v > 0.01)
            spectrum[harmonics[k]] = std::pow (10.0, 3.0 * (v - 8.0) / 20.0) * std::min (v, 1.0);
    }
}
} // namespace quillotone::recipes
