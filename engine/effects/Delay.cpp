#include "engine/effects/Delay.h"

#include "engine/dsp/RationalTanh.h"
#include "engine/effects/EffectParams.h"
#include "engine/filters/TanhRatio.h"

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
    const Loop loop { static_cast<float> (1.0 - std::exp (-2.0 * std::numbers::pi * toneHz / sampleRate)), feedback,
                      mix, pingPong };

    // While the time glides, one sample at a time.
    int i = 0;
    for (; i < n && smoothedDelay != target; ++i)
    {
        smoothedDelay += glide * (target - smoothedDelay);
        processSample (left[i], right[i], loop);
    }
    // At its target the time no longer moves (the glide adds exactly 0), and the echo of the next
    // whole-delay samples lies in samples written before them.
    const int whole = static_cast<int> (smoothedDelay);
    for (int run = 0; i < n; i += run)
    {
        run = std::min ({ n - i, whole, runCapacity });
        processRun (left + i, right + i, run, loop);
    }
    usedLength = n >= mask + 1 - usedLength ? mask + 1 : usedLength + n;
}

// Read between writeIndex - whole - 1 and writeIndex - whole, in integers so that the fraction
// keeps its precision in long buffers.
DelayUnit::Taps DelayUnit::readTaps (int whole, float fraction) const noexcept
{
    const int j0 = (writeIndex - whole - 1) & mask;
    const int j1 = (j0 + 1) & mask;
    const float* bufferL = buffers[0].data();
    const float* bufferR = buffers[1].data();
    return { bufferL[j0] + (bufferL[j1] - bufferL[j0]) * fraction, bufferR[j0] + (bufferR[j1] - bufferR[j0]) * fraction };
}

void DelayUnit::processSample (float& left, float& right, const Loop& loop) noexcept
{
    const int whole = static_cast<int> (smoothedDelay);
    const auto taps = readTaps (whole, static_cast<float> (1.0 - (smoothedDelay - whole)));
    toneState[0] += loop.toneCoefficient * (taps.left - toneState[0]);
    toneState[1] += loop.toneCoefficient * (taps.right - toneState[1]);
    const float xL = left;
    const float xR = right;
    if (loop.pingPong)
    {
        buffers[0][static_cast<size_t> (writeIndex)] = 0.5f * (xL + xR) + loop.feedback * rationalTanh (toneState[1]);
        buffers[1][static_cast<size_t> (writeIndex)] = loop.feedback * rationalTanh (toneState[0]);
    }
    else
    {
        buffers[0][static_cast<size_t> (writeIndex)] = xL + loop.feedback * rationalTanh (toneState[0]);
        buffers[1][static_cast<size_t> (writeIndex)] = xR + loop.feedback * rationalTanh (toneState[1]);
    }
    left = xL + toneState[0] * loop.mix;
    right = xR + toneState[1] * loop.mix;
    writeIndex = (writeIndex + 1) & mask;
}

// What m calls of processSample do at a fixed time whose whole part is at least m: the reads and the
// tone filters sample by sample, then the writes and the outputs over the whole run.
void DelayUnit::processRun (float* left, float* right, int m, const Loop& loop) noexcept
{
    const int whole = static_cast<int> (smoothedDelay);
    const float fraction = static_cast<float> (1.0 - (smoothedDelay - whole));
    // Zeroed only to quiet a false uninitialised warning.
    alignas (16) float toneL[runCapacity] {};
    alignas (16) float toneR[runCapacity] {};
    const int start = writeIndex;
    for (int k = 0; k < m; ++k)
    {
        const auto taps = readTaps (whole, fraction);
        toneState[0] += loop.toneCoefficient * (taps.left - toneState[0]);
        toneState[1] += loop.toneCoefficient * (taps.right - toneState[1]);
        toneL[k] = toneState[0];
        toneR[k] = toneState[1];
        writeIndex = (writeIndex + 1) & mask;
    }

    // In at most two stretches that do not wrap.
    const int first = std::min (m, mask + 1 - start);
    writeRun (start, 0, first, left, right, toneL, toneR, loop);
    writeRun (0, first, m - first, left, right, toneL, toneR, loop);

    using namespace simd;
    int k = 0;
    for (const Float4 mix = broadcast (loop.mix); k + 4 <= m; k += 4)
    {
        store (left + k, load (left + k) + load (toneL + k) * mix);
        store (right + k, load (right + k) + load (toneR + k) * mix);
    }
    for (; k < m; ++k)
    {
        left[k] = left[k] + toneL[k] * loop.mix;
        right[k] = right[k] + toneR[k] * loop.mix;
    }
}

// The loop writes of run samples [from, from + count) at buffer position at.
void DelayUnit::writeRun (int at, int from, int count, const float* left, const float* right, const float* toneL,
                          const float* toneR, const Loop& loop) noexcept
{
    float* bufferL = buffers[0].data() + at;
    float* bufferR = buffers[1].data() + at;
    left += from;
    right += from;
    toneL += from;
    toneR += from;
    using namespace simd;
    const Float4 feedback = broadcast (loop.feedback), half = broadcast (0.5f);
    int k = 0;
    if (loop.pingPong)
    {
        for (; k + 4 <= count; k += 4)
        {
            store (bufferL + k, half * (load (left + k) + load (right + k)) + feedback * rationalTanh (load (toneR + k)));
            store (bufferR + k, feedback * rationalTanh (load (toneL + k)));
        }
        for (; k < count; ++k)
        {
            bufferL[k] = 0.5f * (left[k] + right[k]) + loop.feedback * rationalTanh (toneR[k]);
            bufferR[k] = loop.feedback * rationalTanh (toneL[k]);
        }
        return;
    }
    for (; k + 4 <= count; k += 4)
    {
        store (bufferL + k, load (left + k) + feedback * rationalTanh (load (toneL + k)));
        store (bufferR + k, load (right + k) + feedback * rationalTanh (load (toneR + k)));
    }
    for (; k < count; ++k)
    {
        bufferL[k] = left[k] + loop.feedback * rationalTanh (toneL[k]);
        bufferR[k] = right[k] + loop.feedback * rationalTanh (toneR[k]);
    }
}
} // namespace quillotone
