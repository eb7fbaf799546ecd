#pragma once

#include "engine/effects/EffectKernels.h"

#include <array>
#include <vector>

namespace quillotone
{
// Stereo chorus: one modulated delay per channel (7 to 15 ms), the right channel's sweep a quarter
// cycle ahead, with saturated feedback.
class ChorusUnit
{
public:
    void prepare (double sampleRate);

    // Clears the delay lines, the write position and the sweep phase.
    void reset();

    // rate in Hz (0.01..10), depth 0..1, feedback 0..0.95, mix 0..1; in place.
    void process (float* left, float* right, int n, float rate, float depth, float feedback, float mix);

    // The kernels of the best instruction set run unless a test asks for another (the same bits).
    void useInstructionSet (InstructionSet set) noexcept { kernels = &kernelsFor<EffectKernels> (set); }

private:
    struct Sweep
    {
        float ms = 0.0f; // 8 ms x depth
        float samplesPerMs = 48.0f;
    };

    float interpolated (const float* line, int j, float fraction) const noexcept;
    // One channel of a run of m samples, with the sweep phases (cycles) of the run's samples.
    void processChannel (int channel, float* samples, int m, const float* phases, const Sweep& sweep, float feedback,
                         float mix) noexcept;

    double sampleRate = 48000.0;
    const EffectKernels* kernels = &kernelsFor<EffectKernels>();
    std::array<std::vector<float>, 2> buffers;
    int mask = 0;
    int writeIndex = 0;
    // Samples from the start of the buffers that may hold something other than silence (writing
    // starts at 0 after a clear), so a reset only clears those.
    int usedLength = 0;
    double phase = 0.0;
};
} // namespace quillotone
