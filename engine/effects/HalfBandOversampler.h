#pragma once

#include "engine/dsp/Float4.h"

#include <array>
#include <vector>

namespace quillotone
{
// Two-channel up- and down-sampling by 2 or 4 through cascaded half-band polyphase IIR stages:
// the filters that juce::dsp::Oversampling<float> designs for filterHalfBandPolyphaseIIR with
// maximum quality off, run with the same arithmetic, so the samples are those that class gives.
// Both channels and both polyphase paths of a stage run in the four lanes of one vector.
class HalfBandOversampler
{
public:
    // One stage (2x) or two (4x), for blocks of up to maximumBlockLength base-rate samples. Allocates.
    void prepare (int stageCount, int maximumBlockLength);

    // Clears every filter state.
    void reset() noexcept;

    int factor() const noexcept { return 1 << static_cast<int> (stages.size()); }

    // The low-frequency delay of an up and down pass, in base-rate samples.
    float latencyInSamples() const noexcept { return latency; }

    // Upsamples n samples of both channels into upsampled (0) and upsampled (1), factor () x n
    // samples each, which may be changed in place before down.
    void up (const float* left, const float* right, int n) noexcept;
    float* upsampled (int channel) noexcept;

    // Downsamples the factor () x n upsampled samples into n samples of both channels.
    void down (float* left, float* right, int n) noexcept;

private:
    // The allpass sections of one direction of a stage. Lanes: left direct, left delayed, right
    // direct, right delayed. Where the direct path has one section more than the delayed one, its
    // last section leaves the delayed lanes as they are.
    struct Sections
    {
        std::vector<simd::Float4> coefficients;
        std::vector<simd::Float4> states;
        bool lastOnDirectOnly = false;

        void design (float transitionWidth, float stopbandDecibels);
        void clear() noexcept;
    };

    struct Stage
    {
        Sections upSections, downSections;
        simd::Float4 downDelay {}; // the delayed paths' previous outputs, in lanes 0 and 2
        std::array<std::vector<float>, 2> buffer; // the stage's output at twice its input rate

        void up (const float* left, const float* right, int n) noexcept;
        void down (float* left, float* right, int n) noexcept;
    };

    std::vector<Stage> stages;
    float latency = 0.0f;
};
} // namespace quillotone
