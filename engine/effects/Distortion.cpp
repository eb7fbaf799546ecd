#include "engine/effects/Distortion.h"

#include "engine/dsp/RationalTanh.h"
#include "engine/effects/EffectParams.h"
#include "engine/effects/FastSine.h"

#include <cmath>

namespace quillotone
{
namespace
{
constexpr double fadeSeconds = 0.005;

template <typename Shape>
void shapeSamples (float* samples, size_t count, float gain, Shape shape) noexcept
{
    for (size_t i = 0; i < count; ++i)
        samples[i] = shape (samples[i] * gain);
}

void shapeBlock (juce::dsp::AudioBlock<float> block, int type, float gain) noexcept
{
    const auto count = block.getNumSamples();
    for (size_t channel = 0; channel < block.getNumChannels(); ++channel)
    {
        float* samples = block.getChannelPointer (channel);
        switch (static_cast<DistortionType> (type))
        {
            case DistortionType::hard:
                shapeSamples (samples, count, gain, [] (float v) { return std::clamp (v, -1.0f, 1.0f); });
                break;
            case DistortionType::tube:
                shapeSamples (samples, count, gain, [] (float v) {
                    const float positive = rationalTanh (v);
                    const float negative = 0.75f * rationalTanh (1.4f * v);
                    return v >= 0.0f ? positive : negative;
                });
                break;
            case DistortionType::fold:
                shapeSamples (samples, count, gain, [] (float v) { return sineOfCycles (0.25f * v); });
                break;
            case DistortionType::soft:
            case DistortionType::crush:
            default:
                shapeSamples (samples, count, gain, [] (float v) { return rationalTanh (v); });
                break;
        }
    }
}

std::unique_ptr<juce::dsp::Oversampling<float>> makeOversampler (int stages, int maximumBlockLength)
{
    auto oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
        2, static_cast<size_t> (stages), juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false);
    oversampler->initProcessing (static_cast<size_t> (maximumBlockLength));
    return oversampler;
}

juce::dsp::AudioBlock<float> firstSamples (juce::AudioBuffer<float>& buffer, int n)
{
    return juce::dsp::AudioBlock<float> (buffer).getSubBlock (0, static_cast<size_t> (n));
}
} // namespace

DistortionUnit::DistortionUnit() = default;
DistortionUnit::~DistortionUnit() = default;

void DistortionUnit::prepare (double rate, int maximumBlock)
{
    sampleRate = rate;
    maximumBlockLength = std::max (1, maximumBlock);
    for (int path = 1; path <= 2; ++path)
    {
        shapers[static_cast<size_t> (path)] = makeOversampler (path, maximumBlockLength);
        dryMatchers[static_cast<size_t> (path)] = makeOversampler (path, maximumBlockLength);
    }
    for (auto* buffer : { &wet, &dry, &fadeWet, &fadeDry })
        buffer->setSize (2, maximumBlockLength, false, true, false);
    toneCoefficient = static_cast<float> (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 1200.0 / rate));
    dcCoefficient = static_cast<float> (std::exp (-2.0 * juce::MathConstants<double>::pi * 10.0 / rate));
    fadeLength = std::max (1, static_cast<int> (std::lround (fadeSeconds * rate)));
    reset();
}

void DistortionUnit::reset()
{
    for (size_t path = 1; path <= 2; ++path)
    {
        if (shapers[path] != nullptr)
            shapers[path]->reset();
        if (dryMatchers[path] != nullptr)
            dryMatchers[path]->reset();
    }
    channels = {};
    heldCrush = {};
    holdCounter = 0;
    currentPath = -1;
    fadingFromPath = -1;
    dryMatchersRunning = false;
    fadeSamplesLeft = 0;
}

float DistortionUnit::latencyInSamples (int quality) const noexcept
{
    const auto& shaper = shapers[static_cast<size_t> (std::clamp (quality, 0, 2))];
    return (quality > 0 && shaper != nullptr) ? shaper->getLatencyInSamples() : 0.0f;
}

int DistortionUnit::pathFor (int type, int quality) noexcept
{
    return type == static_cast<int> (DistortionType::crush) ? 0 : quality;
}

void DistortionUnit::process (float* left, float* right, int n, int type, float drive, float tone,
                              float mix, int quality)
{
    if (! (mix > 0.0f) || n <= 0 || maximumBlockLength == 0)
        return;
    type = std::clamp (type, 0, 4);
    quality = std::clamp (quality, 0, 2);
    drive = clampSetting (drive, 0.0f, 1.0f, 0.0f);
    tone = clampSetting (tone, -1.0f, 1.0f, 0.0f);
    mix = std::min (mix, 1.0f);
    for (int done = 0; done < n; done += maximumBlockLength)
        processChunk (left + done, right + done, std::min (maximumBlockLength, n - done), type, drive,
                      tone, mix, quality);
}

void DistortionUnit::processChunk (float* left, float* right, int n, int type, float drive, float tone,
                                   float mix, int quality)
{
    startPath (pathFor (type, quality));
    const bool withDry = mix < 1.0f;
    if (withDry && ! dryMatchersRunning)
    {
        // The dry filters sat idle while the mix was full: start them from silence.
        for (size_t path = 1; path <= 2; ++path)
            dryMatchers[path]->reset();
    }
    dryMatchersRunning = withDry;

    shapeInto (wet, left, right, n, type, drive, currentPath);
    if (withDry)
        dryInto (dry, left, right, n, currentPath);
    if (fadeSamplesLeft > 0)
    {
        shapeInto (fadeWet, left, right, n, type, drive, fadingFromPath);
        if (withDry)
            dryInto (fadeDry, left, right, n, fadingFromPath);
        blendFade (n, withDry);
    }
    postStage (left, right, n, tone, mix);
}

void DistortionUnit::startPath (int path)
{
    if (path == currentPath)
        return;
    if (currentPath >= 0)
    {
        // The new path's filters hold old state from when it last ran: start them from silence
        // and fade them in while the old path fades out.
        fadingFromPath = currentPath;
        fadeSamplesLeft = fadeLength;
        if (path > 0)
        {
            shapers[static_cast<size_t> (path)]->reset();
            dryMatchers[static_cast<size_t> (path)]->reset();
        }
    }
    currentPath = path;
}

void DistortionUnit::shapeInto (juce::AudioBuffer<float>& out, const float* left, const float* right,
                                int n, int type, float drive, int path)
{
    out.copyFrom (0, 0, left, n);
    out.copyFrom (1, 0, right, n);
    if (type == static_cast<int> (DistortionType::crush))
    {
        crushInPlace (n, drive);
        return;
    }
    const float gain = std::pow (10.0f, 36.0f * drive / 20.0f);
    const float compensation = std::pow (gain, -0.4f);
    auto block = firstSamples (out, n);
    if (path == 0)
    {
        shapeBlock (block, type, gain);
    }
    else
    {
        auto& oversampler = *shapers[static_cast<size_t> (path)];
        shapeBlock (oversampler.processSamplesUp (block), type, gain);
        oversampler.processSamplesDown (block);
    }
    block.multiplyBy (compensation);
}

void DistortionUnit::dryInto (juce::AudioBuffer<float>& out, const float* left, const float* right, int n,
                              int path)
{
    out.copyFrom (0, 0, left, n);
    out.copyFrom (1, 0, right, n);
    if (path == 0)
        return;
    auto block = firstSamples (out, n);
    auto& matcher = *dryMatchers[static_cast<size_t> (path)];
    matcher.processSamplesUp (block);
    matcher.processSamplesDown (block);
}

void DistortionUnit::crushInPlace (int n, float drive)
{
    const float levels = std::exp2 (16.0f - 13.0f * drive);
    const int hold = 1 + static_cast<int> (15.0f * drive);
    float* l = wet.getWritePointer (0);
    float* r = wet.getWritePointer (1);
    for (int i = 0; i < n; ++i)
    {
        if (holdCounter <= 0)
        {
            heldCrush[0] = std::round (l[i] * levels) / levels;
            heldCrush[1] = std::round (r[i] * levels) / levels;
            holdCounter = hold;
        }
        --holdCounter;
        l[i] = heldCrush[0];
        r[i] = heldCrush[1];
    }
}

void DistortionUnit::blendFade (int n, bool withDry)
{
    const int fadeStart = fadeLength - fadeSamplesLeft;
    const int count = std::min (n, fadeSamplesLeft);
    const float step = 1.0f / static_cast<float> (fadeLength);
    for (int channel = 0; channel < 2; ++channel)
    {
        float* newWet = wet.getWritePointer (channel);
        float* newDry = dry.getWritePointer (channel);
        const float* oldWet = fadeWet.getReadPointer (channel);
        const float* oldDry = fadeDry.getReadPointer (channel);
        for (int i = 0; i < count; ++i)
        {
            const float weight = static_cast<float> (fadeStart + i + 1) * step;
            newWet[i] = oldWet[i] + weight * (newWet[i] - oldWet[i]);
        }
        if (withDry)
            for (int i = 0; i < count; ++i)
            {
                const float weight = static_cast<float> (fadeStart + i + 1) * step;
                newDry[i] = oldDry[i] + weight * (newDry[i] - oldDry[i]);
            }
    }
    fadeSamplesLeft -= count;
}

void DistortionUnit::postStage (float* left, float* right, int n, float tone, float mix)
{
    const float darker = tone < 0.0f ? -tone : 0.0f;
    const float brighter = tone > 0.0f ? tone : 0.0f;
    float* outputs[2] = { left, right };
    for (size_t channel = 0; channel < 2; ++channel)
    {
        auto& state = channels[channel];
        const float* shaped = wet.getReadPointer (static_cast<int> (channel));
        const float* dryIn = dry.getReadPointer (static_cast<int> (channel));
        float* out = outputs[channel];
        for (int i = 0; i < n; ++i)
        {
            const float s = shaped[i];
            const float blocked = s - state.dcInput + dcCoefficient * state.dcOutput;
            state.dcInput = s;
            state.dcOutput = blocked;
            state.tone += toneCoefficient * (blocked - state.tone);
            const float w = blocked + darker * (state.tone - blocked) + brighter * (blocked - state.tone);
            out[i] = mix < 1.0f ? dryIn[i] + mix * (w - dryIn[i]) : w;
        }
    }
}
} // namespace quillotone
