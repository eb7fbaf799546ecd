#include "guess/SoundMeasurement.h"

#include "guess/DescriptorAnalyser.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace quillotone::guess
{
namespace
{
constexpr int sampleCount = testNote::length;
constexpr int heldSamples = testNote::noteOffSample;
constexpr int peakBlock = 48; // 2 ms
constexpr double blockSeconds = peakBlock / testNote::sampleRate;
constexpr float silentPeak = 1e-5f;
constexpr int spectrumOrder = 11;
constexpr int spectrumLength = 1 << spectrumOrder; // 2048
constexpr int spectrumStart = 720;                 // 30 ms into the sound
constexpr int spectrumBins = spectrumLength / 2 - 1; // bins 1..1023
constexpr double spectrumFloor = 1e-12;
constexpr int shortestLag = 24;  // 1000 Hz
constexpr int longestLag = 480;  // 50 Hz

std::vector<float> monoMix (const juce::AudioBuffer<float>& sound)
{
    std::vector<float> x (static_cast<std::size_t> (sampleCount), 0.0f);
    const int channels = sound.getNumChannels();
    const int available = std::min (sound.getNumSamples(), sampleCount);
    if (channels == 0)
        return x;
    const float* l = sound.getReadPointer (0);
    const float* r = sound.getReadPointer (channels > 1 ? 1 : 0);
    for (int i = 0; i < available; ++i)
        x[static_cast<std::size_t> (i)] = (l[i] + r[i]) * 0.5f;
    return x;
}

float heldLoudness (const std::vector<float>& x)
{
    double sum = 0.0;
    for (int i = 0; i < heldSamples; ++i)
        sum += static_cast<double> (x[static_cast<std::size_t> (i)]) * x[static_cast<std::size_t> (i)];
    return static_cast<float> (std::sqrt (sum / heldSamples));
}

std::vector<float> blockPeaks (const std::vector<float>& x)
{
    std::vector<float> peaks;
    for (int start = 0; start + peakBlock <= sampleCount; start += peakBlock)
    {
        float peak = 0.0f;
        for (int i = start; i < start + peakBlock; ++i)
            peak = std::max (peak, std::abs (x[static_cast<std::size_t> (i)]));
        peaks.push_back (peak);
    }
    return peaks;
}

float attackOf (const std::vector<float>& peaks, float peak)
{
    const auto first = std::find_if (peaks.begin(), peaks.end(), [peak] (float p) { return p >= 0.9f * peak; });
    const double seconds = static_cast<double> (first - peaks.begin()) * blockSeconds;
    return static_cast<float> (std::clamp (1.0 - std::log (std::max (seconds, blockSeconds) / blockSeconds) / std::log (250.0), 0.0, 1.0));
}

float durationOf (const std::vector<float>& peaks, float peak)
{
    int last = 0;
    for (int k = 0; k < static_cast<int> (peaks.size()); ++k)
        if (peaks[static_cast<std::size_t> (k)] > 0.01f * peak)
            last = k;
    return static_cast<float> (std::clamp (last * blockSeconds / 0.8, 0.0, 1.0));
}

bool segmentIsSilent (const float* segment)
{
    float peak = 0.0f;
    for (int i = 0; i < spectrumLength; ++i)
        peak = std::max (peak, std::abs (segment[i]));
    return peak < silentPeak;
}

// Brightness (log-scaled spectral centroid) and noisiness (spectral flatness) of the segment.
void addSpectralFeatures (const float* segment, SoundMeasurement& m)
{
    // A silent segment has no spectrum: without this its floor would read as a flat, bright noise.
    if (segmentIsSilent (segment))
        return;

    juce::dsp::FFT fft (spectrumOrder);
    std::vector<float> work (static_cast<std::size_t> (2 * spectrumLength), 0.0f);
    for (int i = 0; i < spectrumLength; ++i)
        work[static_cast<std::size_t> (i)] = segment[i] * static_cast<float> (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * i / (spectrumLength - 1)));
    fft.performFrequencyOnlyForwardTransform (work.data(), true);

    double sum = 0.0, weighted = 0.0, logSum = 0.0;
    for (int i = 1; i <= spectrumBins; ++i)
    {
        const double magnitude = work[static_cast<std::size_t> (i)];
        const double p = magnitude * magnitude + spectrumFloor;
        sum += p;
        weighted += p * (testNote::sampleRate * i / spectrumLength);
        logSum += std::log (p);
    }
    const double centroid = weighted / std::max (sum, spectrumFloor);
    const double octaves = (std::log2 (std::max (1.0, centroid)) - std::log2 (100.0)) / (std::log2 (8000.0) - std::log2 (100.0));
    m.features[feature::brightness] = static_cast<float> (std::clamp (octaves, 0.0, 1.0));

    const double flatness = std::exp (logSum / spectrumBins) / (sum / spectrumBins);
    m.features[feature::noisiness] = static_cast<float> (std::clamp (1.6 * std::sqrt (flatness), 0.0, 1.0));
}

// The highest normalised autocorrelation of the segment over lags of 50 to 1000 Hz.
float periodicityOf (const float* segment)
{
    // Running sums of squares give both energies of every lag.
    std::vector<double> squares (static_cast<std::size_t> (spectrumLength + 1), 0.0);
    for (int i = 0; i < spectrumLength; ++i)
        squares[static_cast<std::size_t> (i + 1)] = squares[static_cast<std::size_t> (i)] + static_cast<double> (segment[i]) * segment[i];

    double best = 0.0;
    for (int lag = shortestLag; lag <= longestLag; ++lag)
    {
        const int n = spectrumLength - lag;
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        int j = 0;
        for (; j + 4 <= n; j += 4)
        {
            s0 += static_cast<double> (segment[j]) * segment[j + lag];
            s1 += static_cast<double> (segment[j + 1]) * segment[j + 1 + lag];
            s2 += static_cast<double> (segment[j + 2]) * segment[j + 2 + lag];
            s3 += static_cast<double> (segment[j + 3]) * segment[j + 3 + lag];
        }
        for (; j < n; ++j)
            s0 += static_cast<double> (segment[j]) * segment[j + lag];
        const double sab = (s0 + s1) + (s2 + s3);
        const double saa = squares[static_cast<std::size_t> (n)];
        const double sbb = squares[static_cast<std::size_t> (spectrumLength)] - squares[static_cast<std::size_t> (lag)];
        if (saa > 0.0 && sbb > 0.0)
            best = std::max (best, sab / std::sqrt (saa * sbb));
    }
    return static_cast<float> (std::clamp (best, 0.0, 1.0));
}
// A render that went wrong (not-a-number samples) measures as silence, so that no gain or
// estimate is ever derived from a value that is not a number.
SoundMeasurement withFiniteValues (SoundMeasurement m)
{
    if (! std::isfinite (m.loudness))
        m.loudness = 0.0f;
    for (auto& value : m.features)
        if (! std::isfinite (value))
            value = 0.0f;
    return m;
}
} // namespace

SoundMeasurement measureSound (const juce::AudioBuffer<float>& sound)
{
    SoundMeasurement m;
    const auto x = monoMix (sound);
    m.loudness = heldLoudness (x);

    const auto peaks = blockPeaks (x);
    const float peak = peaks.empty() ? 0.0f : *std::max_element (peaks.begin(), peaks.end());
    if (peak < silentPeak)
        return withFiniteValues (m);

    m.features[feature::attack] = attackOf (peaks, peak);
    m.features[feature::duration] = durationOf (peaks, peak);
    const float* segment = x.data() + spectrumStart;
    addSpectralFeatures (segment, m);
    m.features[feature::periodicity] = periodicityOf (segment);
    return withFiniteValues (m);
}

} // namespace quillotone::guess
