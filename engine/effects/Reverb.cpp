#include "engine/effects/Reverb.h"

#include "engine/effects/EffectParams.h"

#include <cmath>
#include <numbers>

namespace quillotone
{
namespace
{
constexpr std::array<double, ReverbUnit::numLines> lineLengthsMs { 23.1, 27.7, 31.3, 35.9, 39.7, 43.1,
                                                                   47.9, 51.7, 56.3, 61.1, 65.9, 70.3,
                                                                   75.7, 81.1, 87.7, 95.3 };
constexpr std::array<double, ReverbUnit::numLines> modulationRatesHz { 0.31, 0.43, 0.37, 0.53, 0.47, 0.61,
                                                                       0.41, 0.67, 0.59, 0.71, 0.49, 0.79,
                                                                       0.57, 0.83, 0.63, 0.89 };
constexpr int numModulatedLines = 4;
constexpr std::array<std::array<double, ReverbUnit::numTaps>, 2> tapTimesMs { {
    { 7.1, 11.9, 17.3, 23.9, 31.1, 41.3 },
    { 8.3, 13.7, 19.1, 26.3, 34.7, 44.9 },
} };
constexpr std::array<float, ReverbUnit::numTaps> tapWeights { 0.8f, -0.64f, 0.51f, -0.41f, 0.33f, -0.26f };
constexpr std::array<std::array<double, ReverbUnit::numDiffusers>, 2> diffuserMs { {
    { 4.77, 3.59, 12.73, 9.31 },
    { 4.93, 3.71, 12.29, 9.63 },
} };
constexpr std::array<float, ReverbUnit::numDiffusers> diffuserGains { 0.7f, 0.7f, 0.625f, 0.625f };
constexpr double largestSizeScale = 1.75;
constexpr double longestTapMs = 44.9;
constexpr double modulationDepthSeconds = 0.00035;
constexpr float glideThreshold = 0.01f;

double sizeScale (float size) noexcept
{
    return std::clamp (static_cast<double> (size), 0.0, 1.0) * 1.4 + 0.35;
}

int longestTapSamples (double sampleRate) noexcept
{
    return static_cast<int> (longestTapMs * largestSizeScale * 0.001 * sampleRate);
}

// Catmull-Rom interpolation between b and c at fraction f.
float readCubic (float a, float b, float c, float d, float f) noexcept
{
    return (((a - 2.5f * b + 2.0f * c - 0.5f * d) + (1.5f * (b - c) + 0.5f * (d - a)) * f) * f
            + 0.5f * (c - a)) * f + b;
}

// Unnormalised 16-point Walsh-Hadamard transform in place.
void hadamard16 (std::array<float, ReverbUnit::numLines>& v) noexcept
{
    for (size_t span = 1; span < v.size(); span *= 2)
        for (size_t start = 0; start < v.size(); start += 2 * span)
            for (size_t i = start; i < start + span; ++i)
            {
                const float a = v[i];
                const float b = v[i + span];
                v[i] = a + b;
                v[i + span] = a - b;
            }
}
} // namespace

ReverbUnit::ReverbUnit()
{
    currentLength.fill (1.0f);
    targetLength.fill (1.0f);
    feedbackGain.fill (1.0f);
}

void ReverbUnit::prepare (double rate)
{
    sampleRate = rate;
    const double longestLine = lineLengthsMs.back() * largestSizeScale * 0.001 * rate;
    const int lineSize = nextPowerOfTwo (longestLine + modulationDepthSeconds * rate + 4.0);
    lineBuffer.assign (static_cast<size_t> (lineSize * numLines), 0.0f);
    lineMask = lineSize - 1;
    for (size_t i = 0; i < numLines; ++i)
        phaseIncrement[i] = modulationRatesHz[i] / rate;

    // Room for the longest pre-delay plus the latest early reflection at the largest size.
    const int preDelaySize = nextPowerOfTwo (std::ceil (maximumPreDelaySeconds * rate) + longestTapSamples (rate) + 2.0);
    for (auto& buffer : preDelayBuffers)
        buffer.assign (static_cast<size_t> (preDelaySize), 0.0f);
    preDelayMask = preDelaySize - 1;

    for (size_t c = 0; c < 2; ++c)
        for (size_t s = 0; s < numDiffusers; ++s)
        {
            auto& stage = diffusers[c][s];
            stage.delay = std::max (1, static_cast<int> (diffuserMs[c][s] * 0.001 * rate));
            const int size = nextPowerOfTwo (stage.delay + 2.0);
            stage.buffer.assign (static_cast<size_t> (size), 0.0f);
            stage.mask = size - 1;
        }
    lengthGlide = static_cast<float> (1.0 - std::exp (-1.0 / (0.05 * rate)));
    reset();
}

void ReverbUnit::reset()
{
    std::fill (lineBuffer.begin(), lineBuffer.end(), 0.0f);
    lineWriteIndex = 0;
    lowPassState.fill (0.0f);
    lastOffset.fill (0.0f);
    for (size_t i = 0; i < numLines; ++i)
        modulationPhase[i] = static_cast<double> (i) / numLines;
    for (auto& buffer : preDelayBuffers)
        std::fill (buffer.begin(), buffer.end(), 0.0f);
    preDelayWriteIndex = 0;
    for (auto& channel : diffusers)
        for (auto& stage : channel)
        {
            std::fill (stage.buffer.begin(), stage.buffer.end(), 0.0f);
            stage.writeIndex = 0;
        }
    lastSize = -1.0f;
}

void ReverbUnit::updateLines (int n, float size, float decay, float damping, bool jump, float glide)
{
    const double scale = sizeScale (size);
    const double sr = sampleRate;

    const double t60 = std::max (static_cast<double> (decay), 0.1);
    const double t60High = std::max ((1.0 - 0.85 * std::clamp (static_cast<double> (damping), 0.0, 1.0)) * t60, 0.05);
    const double cw = std::cos (2.0 * std::numbers::pi * std::min (0.4 * sr, 6000.0) / sr);
    const double modulationDepth = modulationDepthSeconds * sr;

    for (size_t i = 0; i < numLines; ++i)
    {
        const double length = scale * lineLengthsMs[i] * 0.001 * sr;
        targetLength[i] = static_cast<float> (length);
        if (jump)
            currentLength[i] = targetLength[i];

        const double c = std::pow (10.0, -3.0 * length / (sr * t60));
        const double u = std::pow (10.0, -3.0 * length / (sr * t60High));
        const double q = (u / c) * (u / c);
        double g = 0.0;
        if (q < 0.999999)
        {
            const double e1 = 1.0 - q * cw;
            const double e2 = 1.0 - q;
            g = (e1 - std::sqrt (std::max (e1 * e1 - e2 * e2, 0.0))) / e2;
        }
        dampingCoefficient[i] = static_cast<float> (g);
        feedbackGain[i] = static_cast<float> ((1.0 - g) * c);

        float offset = 0.0f;
        const bool modulated = i < numModulatedLines;
        if (modulated)
        {
            modulationPhase[i] += n * phaseIncrement[i];
            modulationPhase[i] -= std::floor (modulationPhase[i]);
            offset = static_cast<float> (modulationDepth * std::sin (2.0 * std::numbers::pi * modulationPhase[i]));
        }
        const float difference = targetLength[i] - currentLength[i];
        const bool gliding = std::abs (difference) > glideThreshold;
        const float next = gliding ? currentLength[i] + difference * glide : targetLength[i];
        auto& p = plan[i];
        p.fractional = modulated || gliding;
        p.start = currentLength[i] + lastOffset[i];
        p.step = ((next + offset) - p.start) / static_cast<float> (n);
        p.integerDelay = static_cast<int> (std::lround (currentLength[i]));
        currentLength[i] = next;
        lastOffset[i] = offset;
    }
}

void ReverbUnit::updateTaps (int n, float scale, float preDelaySeconds, bool jump, float glide)
{
    const int longestPreDelay = preDelayMask - longestTapSamples (sampleRate) - 1;
    const int preDelay = std::clamp (static_cast<int> (sampleRate * preDelaySeconds), 0, longestPreDelay);
    for (size_t c = 0; c < 2; ++c)
        for (size_t j = 0; j < numPreDelayTaps; ++j)
        {
            const int reflection = j < numTaps ? static_cast<int> (tapTimesMs[c][j] * scale * 0.001 * sampleRate) : 0;
            const float target = static_cast<float> (preDelay + reflection);
            float& current = tapDelay[c][j];
            if (jump)
                current = target;
            const float difference = target - current;
            const bool gliding = std::abs (difference) > glideThreshold;
            const float next = gliding ? current + difference * glide : target;
            auto& p = tapPlan[c][j];
            p.fractional = gliding;
            p.start = current;
            p.step = (next - current) / static_cast<float> (n);
            p.integerDelay = static_cast<int> (std::lround (current));
            current = next;
        }
}

float ReverbUnit::readPreDelay (int channel, int writeIndex, const BlockDelayPlan& tap, int sample) const noexcept
{
    const auto& buffer = preDelayBuffers[static_cast<size_t> (channel)];
    if (! tap.fractional)
        return buffer[static_cast<size_t> ((writeIndex - tap.integerDelay) & preDelayMask)];
    const float delay = tap.start + static_cast<float> (sample) * tap.step;
    const int whole = static_cast<int> (delay);
    const float f = 1.0f - (delay - static_cast<float> (whole));
    const float a = buffer[static_cast<size_t> ((writeIndex - whole - 1) & preDelayMask)];
    const float b = buffer[static_cast<size_t> ((writeIndex - whole) & preDelayMask)];
    return a + (b - a) * f;
}

float ReverbUnit::diffuse (int channel, float input) noexcept
{
    float u = input;
    auto& stages = diffusers[static_cast<size_t> (channel)];
    for (size_t s = 0; s < numDiffusers; ++s)
    {
        auto& stage = stages[s];
        const float z = stage.buffer[static_cast<size_t> ((stage.writeIndex - stage.delay) & stage.mask)];
        const float v = u + diffuserGains[s] * z;
        stage.buffer[static_cast<size_t> (stage.writeIndex)] = v;
        stage.writeIndex = (stage.writeIndex + 1) & stage.mask;
        u = z - diffuserGains[s] * v;
    }
    return u;
}

void ReverbUnit::process (float* left, float* right, int n, float size, float decay, float preDelaySeconds,
                          float damping, float width, float mix)
{
    if (! (mix > 0.0f) || n < 1 || lineMask == 0)
        return;
    mix = std::min (mix, 1.0f);
    size = clampSetting (size, 0.0f, 1.0f, 0.5f);
    decay = clampSetting (decay, 0.1f, 20.0f, 2.0f);
    preDelaySeconds = clampSetting (preDelaySeconds, 0.0f, static_cast<float> (maximumPreDelaySeconds), 0.0f);
    damping = clampSetting (damping, 0.0f, 1.0f, 0.5f);
    width = clampSetting (width, 0.0f, 1.0f, 1.0f);

    const bool jump = lastSize < 0.0f;
    lastSize = size;
    const float glide = static_cast<float> (1.0 - std::pow (1.0 - static_cast<double> (lengthGlide), n));
    updateLines (n, size, decay, damping, jump, glide);
    updateTaps (n, static_cast<float> (sizeScale (size)), preDelaySeconds, jump, glide);

    const float dryLoss = 0.5f * mix * mix;
    std::array<float, numLines> out {};
    for (int l = 0; l < n; ++l)
    {
        const float xL = left[l];
        const float xR = right[l];
        const int w = preDelayWriteIndex;
        preDelayBuffers[0][static_cast<size_t> (w)] = xL;
        preDelayBuffers[1][static_cast<size_t> (w)] = xR;
        std::array<float, 2> early {};
        for (int c = 0; c < 2; ++c)
            for (size_t j = 0; j < numTaps; ++j)
                early[static_cast<size_t> (c)] += tapWeights[j] * readPreDelay (c, w, tapPlan[static_cast<size_t> (c)][j], l);
        const float dL = diffuse (0, readPreDelay (0, w, tapPlan[0][numTaps], l));
        const float dR = diffuse (1, readPreDelay (1, w, tapPlan[1][numTaps], l));
        preDelayWriteIndex = (w + 1) & preDelayMask;

        const int lw = lineWriteIndex;
        for (size_t i = 0; i < numLines; ++i)
        {
            const auto& p = plan[i];
            float y;
            if (p.fractional)
            {
                const float delay = p.start + static_cast<float> (l) * p.step;
                const int whole = static_cast<int> (delay);
                const float f = 1.0f - (delay - static_cast<float> (whole));
                const int j = lw - whole - 1;
                auto at = [&] (int k) { return lineBuffer[static_cast<size_t> (((j + k) & lineMask) * numLines) + i]; };
                y = readCubic (at (-1), at (0), at (1), at (2), f);
            }
            else
            {
                y = lineBuffer[static_cast<size_t> (((lw - p.integerDelay) & lineMask) * numLines) + i];
            }
            lowPassState[i] = lowPassState[i] * dampingCoefficient[i] + y * feedbackGain[i];
            out[i] = lowPassState[i];
        }

        std::array<float, numLines> mixed = out;
        hadamard16 (mixed);
        const std::array<float, 4> inputs { 0.5f * dL, 0.5f * dR, -0.5f * dL, -0.5f * dR };
        float* row = lineBuffer.data() + static_cast<size_t> (lw) * numLines;
        for (size_t i = 0; i < numLines; ++i)
            row[i] = inputs[i & 3] + 0.25f * mixed[i];
        lineWriteIndex = (lw + 1) & lineMask;

        const float wetL = 0.25f * early[0]
                           + 0.35f * (out[0] - out[2] + out[4] - out[6] + out[8] - out[10] + out[12] - out[14]);
        const float wetR = 0.25f * early[1]
                           + 0.35f * (out[1] - out[3] + out[5] - out[7] + out[9] - out[11] + out[13] - out[15]);
        const float mid = 0.5f * (wetL + wetR);
        const float side = 0.5f * (wetL - wetR) * width;
        left[l] = xL + mix * (mid + side) - dryLoss * xL;
        right[l] = xR + mix * (mid - side) - dryLoss * xR;
    }
}
} // namespace quillotone
