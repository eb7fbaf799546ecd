#include "engine/effects/Chorus.h"

#include "engine/dsp/RationalTanh.h"
#include "engine/effects/EffectParams.h"
#include "engine/effects/FastSine.h"

#include <algorithm>
#include <cmath>

namespace quillotone
{
void ChorusUnit::prepare (double rate)
{
    sampleRate = rate;
    const int size = nextPowerOfTwo (0.05 * rate);
    for (auto& buffer : buffers)
        buffer.assign (static_cast<size_t> (size), 0.0f);
    mask = size - 1;
    usedLength = 0;
    reset();
}

void ChorusUnit::reset()
{
    for (auto& buffer : buffers)
        std::fill_n (buffer.begin(), usedLength, 0.0f);
    usedLength = 0;
    writeIndex = 0;
    phase = 0.0;
}

void ChorusUnit::process (float* left, float* right, int n, float rate, float depth, float feedback, float mix)
{
    if (! (mix > 0.0f) || mask == 0)
        return;
    mix = std::min (mix, 1.0f);
    rate = clampSetting (rate, 0.0f, 10.0f, 0.5f);
    depth = clampSetting (depth, 0.0f, 1.0f, 0.0f);
    feedback = clampSetting (feedback, 0.0f, 0.95f, 0.0f);

    const double increment = rate / sampleRate;
    const float samplesPerMs = static_cast<float> (0.001 * sampleRate);
    const float sweepMs = 8.0f * depth;
    float* channels[2] = { left, right };
    for (int i = 0; i < n; ++i)
    {
        phase += increment;
        if (phase >= 1.0)
            phase -= 1.0;
        for (int c = 0; c < 2; ++c)
        {
            auto& buffer = buffers[static_cast<size_t> (c)];
            const float x = channels[c][i];
            const float lfo = sineOfCycles (static_cast<float> (phase) + 0.25f * static_cast<float> (c));
            const float delaySamples = ((0.5f + 0.5f * lfo) * sweepMs + 7.0f) * samplesPerMs;
            // Between writeIndex - whole - 1 and writeIndex - whole.
            const int whole = static_cast<int> (delaySamples);
            const float fraction = 1.0f - (delaySamples - static_cast<float> (whole));
            const int j = writeIndex - whole - 1;
            const float a = buffer[static_cast<size_t> (j & mask)];
            const float b = buffer[static_cast<size_t> ((j + 1) & mask)];
            const float delayed = a + (b - a) * fraction;
            buffer[static_cast<size_t> (writeIndex)] = x + feedback * rationalTanh (delayed);
            channels[c][i] = x + (delayed - x) * mix;
        }
        writeIndex = (writeIndex + 1) & mask;
    }
    usedLength = n >= mask + 1 - usedLength ? mask + 1 : usedLength + n;
}
} // namespace quillotone
