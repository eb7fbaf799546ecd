#pragma once

#include "engine/effects/EffectKernels.h"

#include <array>
#include <cstddef>
#include <vector>

namespace quillotone
{
// Reverb: pre-delay, early reflections, four all-pass diffusers per channel and a 16-line feedback
// delay network with frequency-dependent decay, slowly modulated line lengths, and a stereo width
// control. When the size or the pre-delay changes, the line lengths and the taps glide (50 ms).
class ReverbUnit
{
public:
    static constexpr int numLines = EffectKernels::reverbLines;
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

    // The kernels of the best instruction set run unless a test asks for another (the same bits).
    void useInstructionSet (InstructionSet set) noexcept { kernels = &kernelsFor<EffectKernels> (set); }

private:
    struct AllpassStage
    {
        std::vector<float> buffer;
        int mask = 0;
        int delay = 1;
        int writeIndex = 0;
    };

    // How a delay is read during one block: at a fixed whole delay, or, while it moves, at a
    // fractional delay going from start by step per sample.
    struct BlockDelayPlan
    {
        bool fractional = false;
        float start = 0.0f;
        float step = 0.0f;
        int integerDelay = 1;
    };

    // The network is run in chunks no longer than its shortest delay, so that within a chunk every
    // line reads only samples written before it and each stage can run over the whole chunk.
    static constexpr int maximumChunk = 128;

    void updateDecay (float size, float decay, float damping) noexcept;
    void updateLines (int n, float size, float decay, float damping, bool jump, float glide);
    void updateTaps (int n, float sizeScale, float preDelaySeconds, bool jump, float glide);
    int chunkLength (int remaining) const noexcept;
    void processChunk (float* left, float* right, int offset, int m, float width, float mix) noexcept;
    void readTap (int channel, const BlockDelayPlan& tap, int offset, int m, float weight, float* into) const noexcept;
    void diffuseChunk (int channel, float* samples, int m) noexcept;
    void allpassRun (const float* delayed, float* line, float* samples, int n, float gain) const noexcept;
    using LinePointers = std::array<const float*, numLines>;
    using LineTargets = std::array<float*, numLines>;
    const float* readLine (int line, int offset, int m) noexcept;
    void runNetwork (int m, const LinePointers& sources, const LineTargets& targets) noexcept;
    void dampLines (int m, const LinePointers& sources) noexcept;
    void mixSamples (int from, int to, const LineTargets& targets) noexcept;
    void mixOutput (float* left, float* right, int m, float width, float mix) const noexcept;
    void writeLine (int line, int m) noexcept;

    double sampleRate = 48000.0;
    const EffectKernels* kernels = &kernelsFor<EffectKernels>();

    // Delay network, structure of arrays; each line's buffer is contiguous.
    std::vector<float> lineBuffer; // numLines lines of lineSize, lineStride apart
    int lineSize = 0;
    std::size_t lineStride = 0;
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
    std::array<BlockDelayPlan, numLines> plan {};

    std::array<std::vector<float>, 2> preDelayBuffers;
    int preDelayMask = 0;
    int preDelayWriteIndex = 0;
    int longestPreDelay = 0;
    // Per channel the six early-reflection taps and, last, the tap that feeds the diffusers (the
    // pre-delay itself). They glide like the line lengths when the size or the pre-delay changes.
    static constexpr int numPreDelayTaps = numTaps + 1;
    std::array<std::array<float, numPreDelayTaps>, 2> tapDelay {};
    std::array<std::array<BlockDelayPlan, numPreDelayTaps>, 2> tapPlan {};

    std::array<std::array<AllpassStage, numDiffusers>, 2> diffusers;

    // Chunk scratch: early reflections, diffused inputs and wet sums per channel; per line its reads,
    // which the network turns into what the line receives.
    std::array<std::array<float, maximumChunk>, 2> early {};
    std::array<std::array<float, maximumChunk>, 2> diffused {};
    std::array<std::array<float, maximumChunk>, 2> wetRows {};
    std::array<float, maximumChunk * numLines> lineReads {}; // [line][sample]

    float lastSize = -1.0f;
    float lengthGlide = 0.0f;

    // The settings the line lengths, damping coefficients and feedback gains were computed for;
    // a size of -1 (after prepare) matches none.
    struct DecaySettings
    {
        float size = -1.0f, decay = 0.0f, damping = 0.0f;
        bool operator== (const DecaySettings&) const = default;
    };
    DecaySettings decaySettings;

    // Every buffer is written from its start after a clear, one sample per sample processed, so a
    // reset only has to clear as many samples of each as were processed since (saturating).
    int samplesSinceClear = 0;
};
} // namespace quillotone
