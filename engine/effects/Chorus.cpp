#include "engine/effects/Chorus.h"

#include "engine/dsp/RationalTanh.h"
#include "engine/effects/EffectParams.h"
#include "engine/effects/FastSine.h"
#include "engine/filters/TanhRatio.h"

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

namespace
{
// Longest run of samples processed stage by stage; see process.
constexpr int chunkCapacity = 64;

void writeWithFeedback (float* line, const float* input, const float* delayed, int n, float feedback) noexcept
{
    int i = 0;
    for (const auto g = simd::broadcast (feedback); i + 4 <= n; i += 4)
        simd::store (line + i, simd::load (input + i) + g * rationalTanh (simd::load (delayed + i)));
    for (; i < n; ++i)
        line[i] = input[i] + feedback * rationalTanh (delayed[i]);
}
} // namespace

// The line is read at least 7 ms back, so within a run shorter than that every read finds samples
// written before the run: each stage then runs over the whole run (and vectorises) with the same
// arithmetic, sample for sample, as one sample at a time.
void ChorusUnit::process (float* left, float* right, int n, float rate, float depth, float feedback, float mix)
{
    if (! (mix > 0.0f) || mask == 0)
        return;
    mix = std::min (mix, 1.0f);
    rate = clampSetting (rate, 0.0f, 10.0f, 0.5f);
    depth = clampSetting (depth, 0.0f, 1.0f, 0.0f);
    feedback = clampSetting (feedback, 0.0f, 0.95f, 0.0f);

    const double increment = rate / sampleRate;
    const Sweep sweep { 8.0f * depth, static_cast<float> (0.001 * sampleRate) };
    // Below the shortest delay (7 ms, less the sine's error) in whole samples.
    const int chunk = std::clamp (static_cast<int> (6.99f * sweep.samplesPerMs), 1, chunkCapacity);
    float* channels[2] = { left, right };
    for (int done = 0; done < n; done += chunk)
    {
        const int m = std::min (chunk, n - done);
        alignas (16) float phases[chunkCapacity];
        for (int i = 0; i < m; ++i)
        {
            phase += increment;
            if (phase >= 1.0)
                phase -= 1.0;
            phases[i] = static_cast<float> (phase);
        }
        for (int c = 0; c < 2; ++c)
            processChannel (c, channels[c] + done, m, phases, sweep, feedback, mix);
        writeIndex = (writeIndex + m) & mask;
    }
    usedLength = n >= mask + 1 - usedLength ? mask + 1 : usedLength + n;
}

// Between line[j] and line[j + 1] (masked) at fraction.
float ChorusUnit::interpolated (const float* line, int j, float fraction) const noexcept
{
    const float a = line[j & mask];
    const float b = line[(j + 1) & mask];
    return a + (b - a) * fraction;
}

void ChorusUnit::processChannel (int c, float* samples, int m, const float* phases, const Sweep& sweep, float feedback,
                                 float mix) noexcept
{
    float* line = buffers[static_cast<size_t> (c)].data();
    alignas (16) int wholes[chunkCapacity];
    alignas (16) float fractions[chunkCapacity];
    alignas (16) float delayed[chunkCapacity] {}; // zeroed only to quiet a false uninitialised warning

    const float quarter = 0.25f * static_cast<float> (c);
    int i = kernels->chorusDelays (phases, m, quarter, sweep.ms, sweep.samplesPerMs, wholes, fractions);
    for (; i < m; ++i)
    {
        const float lfo = sineOfCycles (phases[i] + quarter);
        const float delaySamples = ((0.5f + 0.5f * lfo) * sweep.ms + 7.0f) * sweep.samplesPerMs;
        const int whole = static_cast<int> (delaySamples);
        wholes[i] = whole;
        fractions[i] = 1.0f - (delaySamples - static_cast<float> (whole));
    }
    // Between writeIndex - whole - 1 and writeIndex - whole. The sweep is slow, so four samples
    // mostly share their whole delay and read one run of five.
    for (i = 0; i + 4 <= m; i += 4)
    {
        const int first = (writeIndex + i - wholes[i] - 1) & mask;
        if (wholes[i + 1] == wholes[i] && wholes[i + 2] == wholes[i] && wholes[i + 3] == wholes[i] && first + 5 <= mask + 1)
        {
            const auto a = simd::load (line + first);
            simd::store (delayed + i, a + (simd::load (line + first + 1) - a) * simd::load (fractions + i));
            continue;
        }
        for (int k = i; k < i + 4; ++k)
            delayed[k] = interpolated (line, writeIndex + k - wholes[k] - 1, fractions[k]);
    }
    for (; i < m; ++i)
        delayed[i] = interpolated (line, writeIndex + i - wholes[i] - 1, fractions[i]);
    // In at most two runs that do not wrap.
    const int first = std::min (m, mask + 1 - writeIndex);
    writeWithFeedback (line + writeIndex, samples, delayed, first, feedback);
    writeWithFeedback (line, samples + first, delayed + first, m - first, feedback);
    for (i = 0; i < m; ++i)
        samples[i] = samples[i] + (delayed[i] - samples[i]) * mix;
}
} // namespace quillotone
