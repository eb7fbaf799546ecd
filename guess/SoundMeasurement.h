#pragma once

#include "guess/Descriptor.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

namespace quillotone::guess
{

// Positions of the five perceptual features, each 0..1.
namespace feature
{
inline constexpr int brightness = 0;
inline constexpr int noisiness = 1;
inline constexpr int attack = 2;
inline constexpr int duration = 3;
inline constexpr int periodicity = 4;
inline constexpr int count = 5;
} // namespace feature

// What one render of the test note measures: its loudness (RMS of the held part of the note),
// five features and the descriptor of the same render.
struct SoundMeasurement
{
    float loudness = 0.0f;
    std::array<float, feature::count> features {};
    Descriptor descriptor;
};

// Loudness and the five features of a rendered test note (channels 0 and 1 mixed to mono; a
// one-channel buffer counts as both sides, missing samples as silence). The descriptor is left
// empty: the listener fills it from the same render.
SoundMeasurement measureSound (const juce::AudioBuffer<float>& sound);

// measureSound with its transform, window and work buffers built once, so that a measurement
// allocates nothing. One thread at a time.
class SoundMeasurer
{
public:
    static constexpr int spectrumOrder = 11;
    static constexpr int spectrumLength = 1 << spectrumOrder; // 2048

    SoundMeasurer();

    SoundMeasurement measure (const juce::AudioBuffer<float>& sound);

private:
    juce::dsp::FFT fft { spectrumOrder };
    std::vector<float> window;   // spectrumLength
    std::vector<float> work;     // 2 x spectrumLength, the transform's
    std::vector<float> mono;     // the test note's length
    std::vector<float> peaks;    // one per 2 ms block
    std::vector<double> segment; // the analysed segment in double precision
    std::vector<double> squares; // running sums of its squares

    void mixToMono (const juce::AudioBuffer<float>& sound) noexcept;
    float heldLoudness() const noexcept;
    void takeBlockPeaks() noexcept;
    void addSpectralFeatures (const float* from, SoundMeasurement& m) noexcept;
    float periodicity() noexcept;
};

} // namespace quillotone::guess
