#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace quillotone::test
{
inline double decibels (double powerRatio) { return 10.0 * std::log10 (std::max (powerRatio, 1e-30)); }

// Power spectrum |X_k|^2, k = 0 .. n / 2, of the first n = 2^order samples (zero-padded when the
// signal is shorter), optionally under a 4-term Blackman-Harris window (sidelobes near -92 dB).
inline std::vector<double> powerSpectrum (const std::vector<float>& signal, int order, bool window = true)
{
    const int n = 1 << order;
    std::vector<float> data (static_cast<size_t> (2 * n), 0.0f);
    for (int i = 0; i < n && i < static_cast<int> (signal.size()); ++i)
    {
        double w = 1.0;
        if (window)
        {
            const double x = 2.0 * std::numbers::pi * i / n;
            w = 0.35875 - 0.48829 * std::cos (x) + 0.14128 * std::cos (2 * x) - 0.01168 * std::cos (3 * x);
        }
        data[static_cast<size_t> (i)] = static_cast<float> (signal[static_cast<size_t> (i)] * w);
    }
    juce::dsp::FFT fft (order);
    fft.performRealOnlyForwardTransform (data.data(), true);

    std::vector<double> power (static_cast<size_t> (n / 2 + 1));
    for (int k = 0; k <= n / 2; ++k)
    {
        const double re = data[static_cast<size_t> (2 * k)];
        const double im = data[static_cast<size_t> (2 * k + 1)];
        power[static_cast<size_t> (k)] = re * re + im * im;
    }
    return power;
}

// Magnitudes of harmonics 0 .. n / 2 of one cycle of n table samples (no window): the amplitude of
// a sine of harmonic h is returned at index h.
inline std::vector<double> harmonicAmplitudes (const float* table, int order)
{
    const int n = 1 << order;
    std::vector<float> cycle (table, table + n);
    const auto power = powerSpectrum (cycle, order, false);
    std::vector<double> amplitudes (power.size());
    for (size_t h = 0; h < power.size(); ++h)
        amplitudes[h] = 2.0 * std::sqrt (power[h]) / n;
    return amplitudes;
}

// Frequency from the rising zero crossings (linearly interpolated) between the first and the last.
inline double zeroCrossingFrequency (const std::vector<float>& signal, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = 1; i < signal.size(); ++i)
    {
        const double a = signal[i - 1], b = signal[i];
        if (a < 0.0 && b >= 0.0)
        {
            const double t = static_cast<double> (i - 1) + a / (a - b);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    return (crossings - 1) * sampleRate / (last - first);
}

inline double centsBetween (double frequency, double reference) { return 1200.0 * std::log2 (frequency / reference); }

// Share of the energy between 20 Hz and 20 kHz that lies away from the harmonics of the given
// fundamentals, in dB: what aliasing adds to a periodic tone.
inline double inharmonicShareDb (const std::vector<float>& signal, double sampleRate, const std::vector<double>& fundamentals)
{
    constexpr int order = 15;
    const auto power = powerSpectrum (signal, order);
    const double binHz = sampleRate / (1 << order);
    std::vector<bool> harmonic (power.size(), false);
    for (double f0 : fundamentals)
        for (double f = f0; f < 0.5 * sampleRate; f += f0)
        {
            const int centre = static_cast<int> (std::lround (f / binHz));
            for (int b = std::max (0, centre - 8); b <= std::min<int> (static_cast<int> (power.size()) - 1, centre + 8); ++b)
                harmonic[static_cast<size_t> (b)] = true;
        }

    double total = 0.0, inharmonic = 0.0;
    for (size_t b = 0; b < power.size(); ++b)
    {
        const double f = static_cast<double> (b) * binHz;
        if (f < 20.0 || f > 20000.0)
            continue;
        total += power[b];
        if (! harmonic[b])
            inharmonic += power[b];
    }
    return decibels (inharmonic / total);
}

} // namespace quillotone::test
