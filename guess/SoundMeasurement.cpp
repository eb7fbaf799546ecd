#include "guess/SoundMeasurement.h"

#include "guess/DescriptorAnalyser.h"
#include "guess/VectorMath.h"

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
constexpr int spectrumLength = SoundMeasurer::spectrumLength;
constexpr int spectrumStart = 720;                 // 30 ms into the sound
constexpr int spectrumBins = spectrumLength / 2 - 1; // bins 1..1023
constexpr double spectrumFloor = 1e-12;
constexpr int shortestLag = 24;  // 1000 Hz
constexpr int longestLag = 480;  // 50 Hz

// The four partial sums of x[j] x[j + lag] over j = 0 .. n - 1 (n = spectrumLength - lag) of
// lags lag .. lag + count - 1: sum q takes the products of j = q mod 4 of the whole groups of
// four, and sum 0 the last few in order too. The lags share their loads and, each in sums of
// its own, keep the adder busy where one lag would wait on its additions.
template <std::size_t count>
void lagSums (const double* x, int lag, std::array<std::array<double, 4>, count>& sums) noexcept
{
    const auto n = [lag] (int k) { return SoundMeasurer::spectrumLength - lag - k; };
    int j = 0;
#if QUILLOTONE_SSE2
    // Sums 0 and 1 in one vector, 2 and 3 in another: each lane adds what its scalar sum would.
    __m128d low[count], high[count];
    for (std::size_t k = 0; k < count; ++k)
        low[k] = high[k] = _mm_setzero_pd();
    for (; j + 4 <= n (count - 1); j += 4)
    {
        const __m128d a0 = _mm_loadu_pd (x + j), a1 = _mm_loadu_pd (x + j + 2);
        for (std::size_t k = 0; k < count; ++k)
        {
            const double* b = x + j + lag + static_cast<int> (k);
            low[k] = _mm_add_pd (low[k], _mm_mul_pd (a0, _mm_loadu_pd (b)));
            high[k] = _mm_add_pd (high[k], _mm_mul_pd (a1, _mm_loadu_pd (b + 2)));
        }
    }
    for (std::size_t k = 0; k < count; ++k)
    {
        _mm_storeu_pd (sums[k].data(), low[k]);
        _mm_storeu_pd (sums[k].data() + 2, high[k]);
    }
#endif
    for (int k = 0; k < static_cast<int> (count); ++k)
    {
        auto& s = sums[static_cast<std::size_t> (k)];
        int i = j;
        for (; i + 4 <= n (k); i += 4)
            for (int q = 0; q < 4; ++q)
                s[static_cast<std::size_t> (q)] += x[i + q] * x[i + q + lag + k];
        for (; i < n (k); ++i)
            s[0] += x[i] * x[i + lag + k];
    }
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

SoundMeasurer::SoundMeasurer()
    : window (static_cast<std::size_t> (spectrumLength)),
      work (static_cast<std::size_t> (2 * spectrumLength), 0.0f),
      mono (static_cast<std::size_t> (sampleCount), 0.0f),
      peaks (static_cast<std::size_t> (sampleCount / peakBlock), 0.0f),
      segment (static_cast<std::size_t> (spectrumLength), 0.0),
      squares (static_cast<std::size_t> (spectrumLength + 1), 0.0)
{
    for (int i = 0; i < spectrumLength; ++i)
        window[static_cast<std::size_t> (i)] = static_cast<float> (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * i / (spectrumLength - 1)));
}

void SoundMeasurer::mixToMono (const juce::AudioBuffer<float>& sound) noexcept
{
    const int channels = sound.getNumChannels();
    const int available = channels > 0 ? std::clamp (sound.getNumSamples(), 0, sampleCount) : 0;
    if (available > 0)
    {
        const float* l = sound.getReadPointer (0);
        const float* r = sound.getReadPointer (channels > 1 ? 1 : 0);
        for (int i = 0; i < available; ++i)
            mono[static_cast<std::size_t> (i)] = (l[i] + r[i]) * 0.5f;
    }
    std::fill (mono.begin() + available, mono.end(), 0.0f);
}

float SoundMeasurer::heldLoudness() const noexcept
{
    double sum = 0.0;
    for (int i = 0; i < heldSamples; ++i)
        sum += static_cast<double> (mono[static_cast<std::size_t> (i)]) * mono[static_cast<std::size_t> (i)];
    return static_cast<float> (std::sqrt (sum / heldSamples));
}

// A sample that is not a number leaves its block's peak as it is.
void SoundMeasurer::takeBlockPeaks() noexcept
{
    for (std::size_t k = 0; k < peaks.size(); ++k)
    {
        const float* block = mono.data() + k * peakBlock;
        float peak = 0.0f;
        for (int i = 0; i < peakBlock; ++i)
            peak = std::max (peak, std::abs (block[i]));
        peaks[k] = peak;
    }
}

// Brightness (log-scaled spectral centroid) and noisiness (spectral flatness) of the segment.
void SoundMeasurer::addSpectralFeatures (const float* from, SoundMeasurement& m) noexcept
{
    // A silent segment has no spectrum: without this its floor would read as a flat, bright noise.
    if (segmentIsSilent (from))
        return;

    for (int i = 0; i < spectrumLength; ++i)
        work[static_cast<std::size_t> (i)] = from[i] * window[static_cast<std::size_t> (i)];
    std::fill (work.begin() + spectrumLength, work.end(), 0.0f);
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
float SoundMeasurer::periodicity() noexcept
{
    // Running sums of squares give both energies of every lag.
    const double* x = segment.data();
    for (int i = 0; i < spectrumLength; ++i)
        squares[static_cast<std::size_t> (i + 1)] = squares[static_cast<std::size_t> (i)] + x[i] * x[i];

    double best = 0.0;
    const auto take = [&] (int lag, const std::array<double, 4>& s) {
        const int n = spectrumLength - lag;
        const double sab = (s[0] + s[1]) + (s[2] + s[3]);
        const double saa = squares[static_cast<std::size_t> (n)];
        const double sbb = squares[static_cast<std::size_t> (spectrumLength)] - squares[static_cast<std::size_t> (lag)];
        if (saa > 0.0 && sbb > 0.0)
            best = std::max (best, sab / std::sqrt (saa * sbb));
    };
    constexpr int lagsAtOnce = 4;
    int lag = shortestLag;
    for (; lag + lagsAtOnce - 1 <= longestLag; lag += lagsAtOnce)
    {
        std::array<std::array<double, 4>, lagsAtOnce> sums {};
        lagSums<lagsAtOnce> (x, lag, sums);
        for (int k = 0; k < lagsAtOnce; ++k)
            take (lag + k, sums[static_cast<std::size_t> (k)]);
    }
    for (; lag <= longestLag; ++lag)
    {
        std::array<std::array<double, 4>, 1> sums {};
        lagSums<1> (x, lag, sums);
        take (lag, sums[0]);
    }
    return static_cast<float> (std::clamp (best, 0.0, 1.0));
}

SoundMeasurement SoundMeasurer::measure (const juce::AudioBuffer<float>& sound)
{
    SoundMeasurement m;
    mixToMono (sound);
    m.loudness = heldLoudness();

    takeBlockPeaks();
    const float peak = *std::max_element (peaks.begin(), peaks.end());
    if (peak < silentPeak)
        return withFiniteValues (m);

    m.features[feature::attack] = attackOf (peaks, peak);
    m.features[feature::duration] = durationOf (peaks, peak);
    const float* from = mono.data() + spectrumStart;
    addSpectralFeatures (from, m);
    std::copy (from, from + spectrumLength, segment.begin());
    m.features[feature::periodicity] = periodicity();
    return withFiniteValues (m);
}

SoundMeasurement measureSound (const juce::AudioBuffer<float>& sound)
{
    SoundMeasurer measurer;
    return measurer.measure (sound);
}

} // namespace quillotone::guess
