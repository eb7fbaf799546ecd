#pragma once

#include <array>
#include <vector>

namespace quillotone
{
// Stereo delay of up to 4 s with a tone low-pass and saturated feedback in the loop and optional
// ping-pong. The delay time glides (50 ms) when it changes.
class DelayUnit
{
public:
    void prepare (double sampleRate);

    // Clears the buffers, the write position and the tone filters; the next block takes its delay
    // time at once.
    void reset();

    // timeSeconds (raised to one sample), feedback 0..0.95, tone 0..1, mix 0..1; in place. The dry
    // signal stays at full level.
    void process (float* left, float* right, int n, float timeSeconds, float feedback, bool pingPong,
                  float tone, float mix);

private:
    static constexpr int runCapacity = 64;

    // What the loop does with the echo, for one block.
    struct Loop
    {
        float toneCoefficient = 1.0f;
        float feedback = 0.0f;
        float mix = 0.0f;
        bool pingPong = false;
    };

    struct Taps
    {
        float left, right;
    };

    Taps readTaps (int whole, float fraction) const noexcept;
    void processSample (float& left, float& right, const Loop& loop) noexcept;
    void processRun (float* left, float* right, int m, const Loop& loop) noexcept;
    void writeRun (int at, int from, int count, const float* left, const float* right, const float* toneL,
                   const float* toneR, const Loop& loop) noexcept;

    double sampleRate = 48000.0;
    std::array<std::vector<float>, 2> buffers;
    int mask = 0;
    int writeIndex = 0;
    // Samples from the start of the buffers that may hold something other than silence: writing
    // starts at 0 after a clear, so a reset only has to clear what was written since.
    int usedLength = 0;
    // Samples; negative: none yet. Double so that the glide reaches its target in long buffers,
    // where a float step would round away before the last fraction of a sample.
    double smoothedDelay = -1.0;
    std::array<float, 2> toneState {};
};
} // namespace quillotone
