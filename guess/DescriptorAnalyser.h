#pragma once

#include "guess/Descriptor.h"
#include "guess/SplitFft.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace quillotone::guess
{

// The listener's test note: one note rendered offline and analysed.
namespace testNote
{
inline constexpr double sampleRate = 24000.0;
inline constexpr int length = 19200;       // 0.8 s
inline constexpr int noteOffSample = 12000; // 0.5 s
inline constexpr int noteNumber = 48;
inline constexpr int velocity = 102;       // MIDI velocity byte
inline constexpr int blockSize = 256;
inline constexpr double tempo = 120.0;
} // namespace testNote

// One triangular mel band: weights for the consecutive FFT bins from firstBin on.
struct MelBand
{
    int firstBin = 0;
    std::vector<float> weights;
};

// Computes the 50 descriptor values of a rendered test note (timbre, onset, envelope, level
// wobble, stereo image, spectral flatness). Owns its transform, window, band tables and work
// buffers, so describing allocates nothing but the returned vector. One thread at a time.
class DescriptorAnalyser
{
public:
    static constexpr int fftOrder = 10;
    static constexpr int frameLength = 1 << fftOrder; // 1024
    static constexpr int hopLength = 512;
    static constexpr int frameCount = (testNote::length - frameLength) / hopLength + 1; // 36
    static constexpr int binCount = frameLength / 2;                                       // bins 1..512 are used
    static constexpr double binWidth = testNote::sampleRate / frameLength;                 // 23.4375 Hz
    static constexpr int bandCount = static_cast<int> (timbreBandCount);
    // A render whose sample peak (either channel) stays below this, -60 dBFS, is inaudible
    // and describes exactly as silence.
    static constexpr float inaudiblePeak = 0.001f;

    DescriptorAnalyser();

    // Describes the first testNote::length samples of channels 0 (left) and 1 (right); a
    // one-channel buffer counts as both sides, and samples the buffer lacks count as silence.
    // Every value but the envelope is relative to the sound's own level, so a render below
    // inaudiblePeak gets the values of silence rather than those of its amplified shape.
    Descriptor describe (const juce::AudioBuffer<float>& sound);

    const std::array<MelBand, timbreBandCount>& bands() const noexcept { return melBands; }

    // The first sample of each of the ten 120-sample envelope windows.
    static std::array<int, envelopePointCount> envelopeWindowStarts() noexcept;
    static bool isSustainFrame (int frame) noexcept;

private:
    SplitFft fft { fftOrder };
    std::array<float, frameLength> window {};
    std::vector<float> frameRe, frameIm;
    std::array<MelBand, timbreBandCount> melBands;

    std::vector<float> left, right, mono;
    // The channels being described: the sound's own samples or left and right; valid during describe.
    const float* leftSamples = nullptr;
    const float* rightSamples = nullptr;
    std::array<double, frameCount> frameEnergy {};
    std::array<std::array<double, timbreBandCount>, frameCount> bandPower {}; // linear, plus 1e-12
    std::array<double, binCount + 1> sustainSpectrum {};
    std::array<std::array<double, binCount + 1>, 2> framePower {};

    void takeChannels (const juce::AudioBuffer<float>& sound);
    void analyseFrames();
    void takeFrame (int frame, const std::array<double, binCount + 1>& power);
    void addTimbreAndOnset (Descriptor& d, bool silent, double peakEnergy) const;
    void addEnvelope (Descriptor& d) const;
    void addWobble (Descriptor& d) const;
    void addStereo (Descriptor& d) const;
    void addFlatness (Descriptor& d) const;
    double windowPower (int start) const noexcept;
};

} // namespace quillotone::guess
