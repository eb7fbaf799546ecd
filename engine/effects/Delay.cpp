#include "engine/effects/Delay.h"

#include "engine/dsp/RationalTanh.h"
#include "engine/effects/EffectParams.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillotone
{
void DelayUnit::prepare (double rate)
{
    sampleRate = rate;
    const int size = nextPowerOfTwo (4.1 * rate);
    for (auto& buffer : buffers)
        buffer.assign (static_cast<size_t> (size), 0.0f);
    mask = size - 1;
    usedLength = 0;
    reset();
}

void DelayUnit::reset()
{
    for (auto& buffer : buffers)
        std::fill_n (buffer.begin(), usedLength, 0.0f);
    usedLength = 0;
    writeIndex = 0;
    toneState = {};
    smoothedDelay = -1.0;
}

void DelayUnit::process (float* left, float* right, int n, float timeSeconds, float feedback, bool pingPong,
                         float tone, float mix)
{
    if (! (mix > 0.0f) || mask == 0)
        return;
    mix = std::min (mix, 1.0f);
    feedback = clampSetting (feedback, 0.0f, 0.95f, 0.0f);
    tone = clampSetting (tone, 0.0f, 1.0f, 0.5f);
    const float longest = static_cast<float> (mask + 1 - 4);
    const double target = clampSetting (timeSeconds * static_cast<float> (sampleRate), 1.0f, longest, 1.0f);
    if (smoothedDelay < 0.0)
        smoothedDelay = target;

    const double glide = 1.0 - std::exp (-1.0 / (0.05 * sampleRate));
    const double toneHz = 800.0 + 17000.0 * tone * tone;
    const float toneCoefficient = static_cast<float> (1.0 - std::exp (-2.0 * std::numbers::pi * toneHz / sampleRate));
    float* bufferL = buffers[0].data();
    float* bufferR = buffers[1].data();
    for (int i = 0; i < n; ++i)
    {
        smoothedDelay += glide * (target - smoothedDelay);
        // Read between writeIndex - whole - 1 and writeIndex - whole, in integers so that the
        // fraction keeps its precision in long buffers.
        const int whole = static_cast<int> (smoothedDelay);
        const float fraction = static_cast<float> (1.0 - (smoothedDelay - whole));
        const int j0 = (writeIndex - whole - 1) & mask;
        const int j1 = (j0 + 1) & mask;
        const float tapL = bufferL[j0] + (bufferL[j1] - bufferL[j0]) * fraction;
        const float tapR = bufferR[j0] + (bufferR[j1] - bufferR[j0]) * fraction;
        toneState[0] += toneCoefficient * (tapL - toneState[0]);
        toneState[1] += toneCoefficient * (tapR - toneState[1]);
        const float xL = left[i];
        const float xR = right[i];
        if (pingPong)
        {
            bufferL[writeIndex] = 0.5f * (xL + xR) + feedback * rationalTanh (toneState[1]);
            bufferR[writeIndex] = feedback * rationalTanh (toneState[0]);
        }
        else
        {
            bufferL[writeIndex] = xL + feedback * rationalTanh (toneState[0]);
            bufferR[writeIndex] = xR + feedback * rationalTanh (toneState[1]);
        }
        left[i] = xL + toneState[0] * mix;
        right[i] = xR + toneState[1] * mix;
        writeIndex = (writeIndex + 1) & mask;
    }
    usedLength = n >= mask + 1 - usedLength ? mask + 1 : usedLength + n;
}
} // namespace quillotone
