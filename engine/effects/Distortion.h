#pragma once

#include "engine/effects/HalfBandOversampler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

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
// sample rate at the base rate. The dry signal goes through the same resampling filters as the
// shaped one, so that a mix below 1 does not comb-filter, and a change between base rate, 2x and
// 4x crossfades over 5 ms from the old path to the new one.
class DistortionUnit
{
public:
    DistortionUnit();
    ~DistortionUnit();

    // Creates the oversamplers and sizes every buffer for blocks of up to maximumBlockLength.
    void prepare (double sampleRate, int maximumBlockLength);

    // Clears the oversamplers, the filter states, the crush hold and any crossfade.
    void reset();

    // Processes n samples of both channels in place (longer blocks are split at the prepared block
    // length). Nothing happens at mix 0. type 0..4, drive 0..1, tone -1..1, mix 0..1,
    // quality 0..2 (Eco, Standard, High).
    void process (float* left, float* right, int n, int type, float drive, float tone, float mix,
                  int quality);

    // Low-frequency delay of the shaped path against the input at a quality, in base-rate samples
    // (the dry path is delayed alike).
    float latencyInSamples (int quality) const noexcept;

private:

    struct ChannelState
    {
        float tone = 0.0f;
        float dcInput = 0.0f;
        float dcOutput = 0.0f;
    };

    // A path is how the signal is shaped: 0 at the base rate (Eco, and Crush at every quality),
    // 1 at 2x, 2 at 4x.
    static int pathFor (int type, int quality) noexcept;
    void processChunk (float* left, float* right, int n, int type, float drive, float tone, float mix,
                       int quality);
    void startPath (int path);
    void shapeInto (juce::AudioBuffer<float>& out, const float* left, const float* right, int n,
                    int type, float drive, int path);
    void dryInto (juce::AudioBuffer<float>& out, const float* left, const float* right, int n, int path);
    void crushInPlace (int n, float drive);
    void blendFade (int n, bool withDry);
    void postStage (float* left, float* right, int n, float tone, float mix);

    double sampleRate = 48000.0;
    int maximumBlockLength = 0;
    // Shaping oversamplers, and a second pair that only filters the dry signal up and down so that
    // the dry path has the same phase as the shaped one (a plain delay of the latency would not
    // match near the top of the band, where the filters' group delay rises). They are the
    // framework's 2x and 4x oversamplers, computed four lanes at a time (HalfBandOversampler).
    std::array<HalfBandOversampler, 3> shapers;      // index: path (0 unused)
    std::array<HalfBandOversampler, 3> dryMatchers;  // index: path (0 unused)
    juce::AudioBuffer<float> wet;      // shaped and compensated, 2 channels
    juce::AudioBuffer<float> dry;      // dry, phase-matched to wet
    juce::AudioBuffer<float> fadeWet;  // the previous path's signals while crossfading
    juce::AudioBuffer<float> fadeDry;
    std::array<ChannelState, 2> channels {};
    std::array<float, 2> heldCrush {};
    int holdCounter = 0;
    int currentPath = -1; // -1: none yet
    bool dryMatchersRunning = false; // the dry path is filtered only while the mix is below 1
    int fadingFromPath = -1;
    int fadeSamplesLeft = 0;
    int fadeLength = 1;
    float toneCoefficient = 0.1f;
    float dcCoefficient = 0.999f;
};
} // namespace quillotone
