#pragma once

#include <array>
#include <vector>

namespace quillotone
{
// Reverb: pre-delay, early reflections, four all-pass diffusers per channel and a 16-line feedback
// delay network with frequency-dependent decay, slowly modulated line lengths that glide when the
// size changes, and a stereo width control.
class ReverbUnit
{
public:
    static constexpr int numLines = 16;
    static constexpr int numDiffusers = 4;
    static constexpr int numTaps = 6;
    static constexpr double maximumPreDelaySeconds = 0.25;

    ReverbUnit();

    void prepare (double sampleRate);

    // Clears every buffer and filter, restores the modulation phases and makes the next block take
    // its line lengths at once.
    void reset();

    // size 0..1, decay in seconds (0.1..20), preDelaySeconds 0..0.25, damping 0..1, width 0..1,
    // mix 0..1; in place. At mix 1 the dry part falls to one half.
    void process (float* left, float* right, int n, float size, float decay, float preDelaySeconds,
                  float damping, float width, float mix);

private:
    struct AllpassStage
    {
        std::vector<float> buffer;
        int mask = 0;
        int delay = 1;
        int writeIndex = 0;
    };

    struct LineBlockPlan
    {
        bool fractional = false;
        float start = 0.0f;
        float step = 0.0f;
        int integerDelay = 1;
    };

    void updateLines (int n, float size, float decay, float damping);
    void updateTaps (float sizeScale, float preDelaySeconds);
    float diffuse (int channel, float input) noexcept;

    double sampleRate = 48000.0;

    // Delay network, structure of arrays; the line buffers are interleaved (16 floats per position).
    std::vector<float> lineBuffer;
    int lineMask = 0;
    int lineWriteIndex = 0;
    std::array<float, numLines> currentLength {};
    std::array<float, numLines> targetLength {};
    std::array<float, numLines> feedbackGain {};
    std::array<float, numLines> dampingCoefficient {};
    std::array<float, numLines> lowPassState {};
    std::array<double, numLines> modulationPhase {};
    std::array<double, numLines> phaseIncrement {};
    std::array<float, numLines> lastOffset {};
    std::array<LineBlockPlan, numLines> plan {};

    std::array<std::vector<float>, 2> preDelayBuffers;
    int preDelayMask = 0;
    int preDelayWriteIndex = 0;
    int preDelaySamples = 0;
    std::array<std::array<int, numTaps>, 2> tapOffsets {};

    std::array<std::array<AllpassStage, numDiffusers>, 2> diffusers;

    float lastSize = -1.0f;
    float lengthGlide = 0.0f;
};
} // namespace quillotone
