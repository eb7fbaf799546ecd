#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>

namespace quillotone
{
// The fxDist_type choices.
enum class DistortionType : int
{
    soft = 0,
    hard = 1,
    tube = 2,
    fold = 3,
    crush = 4
};

// Waveshaping distortion with a tone control and a dry/wet mix. Soft, Hard, Tube and Fold shape at
// the base rate (quality 0), at 2x (quality 1) or at 4x (quality 2); Crush reduces bit depth and
// sample rate at the base rate. The dry signal is delayed by the oversampler's latency before it
// is mixed back, and a change of quality crossfades between the old and the new path.
class DistortionUnit
{
public:
    DistortionUnit();
    ~DistortionUnit();

    // Creates the oversamplers and sizes every buffer for blocks of up to maximumBlockLength.
    void prepare (double sampleRate, int maximumBlockLength);

    // Clears the oversamplers, the filter states, the dry delay and the crush hold.
    void reset();

    // Processes n samples of both channels in place (n must not exceed the prepared block length).
    // type 0..4, drive 0..1, tone -1..1, mix 0..1, quality 0..2 (Eco, Standard, High).
    void process (float* left, float* right, int n, int type, float drive, float tone, float mix,
                  int quality);

    // Delay of the shaped path against the input at a quality, in base-rate samples.
    float latencyInSamples (int quality) const noexcept;

private:
    struct ChannelState
    {
        float tone = 0.0f;
        float dcInput = 0.0f;
        float dcOutput = 0.0f;
    };

    void shapeBlock (int n, int type, float gain, int quality);
    void shapeAtQuality (juce::dsp::AudioBlock<float>& block, int n, int type, float gain, int quality);
    void crushBlock (int n, float drive);
    void writeDry (const float* left, const float* right, int n);
    void readDry (int n, float delay, float* intoLeft, float* intoRight) const;
    void postStage (float* left, float* right, int n, float compensation, float tone, float mix);

    double sampleRate = 48000.0;
    int maximumBlockLength = 0;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler2x;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler4x;
    juce::AudioBuffer<float> wet;      // the shaped signal, 2 channels
    juce::AudioBuffer<float> fadeWet;  // the previous quality's shaped signal while crossfading
    juce::AudioBuffer<float> dry;      // delayed dry signal, 2 channels
    juce::AudioBuffer<float> fadeDry;  // delayed dry signal at the previous quality's latency
    std::array<std::vector<float>, 2> dryHistory; // ring of recent inputs for the dry delay
    int dryWriteIndex = 0;
    int dryMask = 0;
    std::array<ChannelState, 2> channels {};
    std::array<float, 2> heldCrush {};
    int holdCounter = 0;
    int currentQuality = -1;  // -1: none yet
    int fadingFromQuality = -1;
    int fadeSamplesLeft = 0;
    int fadeLength = 1;
    float toneCoefficient = 0.1f;
    float dcCoefficient = 0.999f;
};
} // namespace quillotone
