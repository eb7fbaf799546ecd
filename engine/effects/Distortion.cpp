/*
 * Distorts a stereo block in place by driving it into a chosen curve, or by coarse quantising and
 * sample holding, then mixes it with a matching dry signal. process clamps the settings and cuts
 * the block into chunks; for each one, startPath picks the resampling path, shapeInto and dryInto
 * fill the work buffers, blendFade merges in the previous path while a change is fading, and
 * postStage filters, mixes and writes the output. Filter, hold and fade states carry over between
 * chunks, so chunks must arrive in order, after prepare has sized the buffers.
 */
#include "engine/effects/Distortion.h"

#include "engine/dsp/RationalTanh.h"
#include "engine/effects/EffectParams.h"
#include "engine/effects/FastSine.h"
#include "engine/filters/TanhRatio.h"
#include "params/Rounding.h"

#include <cmath>
#include <type_traits>

namespace quillotone
{
namespace
{
constexpr double fadeSeconds = 0.005;

// The shapes of the types, for one float or four lanes alike.
struct HardShape
{
    template <typename T>
    T operator() (T v) const noexcept
    {
        if constexpr (std::is_same_v<T, float>)
            return std::clamp (v, -1.0f, 1.0f);
        else
            return simd::clamp (v, simd::broadcast (-1.0f), simd::broadcast (1.0f));
    }
};

// Negative input is driven 1.4 times harder but scaled to 0.75, so the two halves of a wave bend
// differently. That adds even harmonics and a DC offset, which the DC blocker in postStage takes
// out.
struct TubeShape
{
    float operator() (float v) const noexcept
    {
        const float positive = rationalTanh (v);
        const float negative = 0.75f * rationalTanh (1.4f * v);
        return v >= 0.0f ? positive : negative;
    }
    simd::Float4 operator() (simd::Float4 v) const noexcept
    {
        using namespace simd;
        // Lanes cannot branch one by one, so both halves are computed and select picks per lane,
        // with the same test as the scalar version.
        const Float4 positive = rationalTanh (v);
        const Float4 negative = broadcast (0.75f) * rationalTanh (broadcast (1.4f) * v);
        return select (v >= broadcast (0.0f), positive, negative);
    }
};

// Folds instead of clipping: v = 1 is a quarter cycle and gives the peak of 1, v = 2 comes back to
// 0 and v = 3 reaches -1.
struct FoldShape
{
    float operator() (float v) const noexcept { return sineOfCycles (0.25f * v); }
    simd::Float4 operator() (simd::Float4 v) const noexcept { return sineOfCycles (simd::broadcast (0.25f) * v); }
};

struct SoftShape
{
    template <typename T>
    T operator() (T v) const noexcept { return rationalTanh (v); }
};

// Takes four samples at a time and finishes with a scalar tail: a count of 10 gives two vectors
// and two single samples. Each shape therefore needs a float and a Float4 version that agree, or
// the tail would sound different from the rest.
template <typename Shape>
void shapeSamples (float* samples, size_t count, float gain, Shape shape) noexcept
{
    size_t i = 0;
    for (const auto g = simd::broadcast (gain); i + 4 <= count; i += 4)
        simd::store (samples + i, shape (simd::load (samples + i) * g));
    for (; i < count; ++i)
        samples[i] = shape (samples[i] * gain);
}

void shapeBlock (float* const* channels, size_t count, int type, float gain) noexcept
{
    for (size_t channel = 0; channel < 2; ++channel)
    {
        float* samples = channels[channel];
        // The type is chosen once per channel, outside the sample loop. Crush shares Soft's case
        // only for completeness, since shapeInto returns before it gets here.
        switch (static_cast<DistortionType> (type))
        {
            case DistortionType::hard: shapeSamples (samples, count, gain, HardShape {}); break;
            case DistortionType::tube: shapeSamples (samples, count, gain, TubeShape {}); break;
            case DistortionType::fold: shapeSamples (samples, count, gain, FoldShape {}); break;
            case DistortionType::soft:
            case DistortionType::crush:
            default: shapeSamples (samples, count, gain, SoftShape {}); break;
        }
    }
}

} // namespace

DistortionUnit::DistortionUnit() = default;
DistortionUnit::~DistortionUnit() = default;

void DistortionUnit::prepare (double rate, int maximumBlock)
{
    sampleRate = rate;
    // At least 1, because process advances by this length and treats 0 as not prepared.
    maximumBlockLength = std::max (1, maximumBlock);
    for (int path = 1; path <= 2; ++path)
    {
        shapers[static_cast<size_t> (path)].prepare (path, maximumBlockLength);
        dryMatchers[static_cast<size_t> (path)].prepare (path, maximumBlockLength);
    }
    for (auto* buffer : { &wet, &dry, &fadeWet, &fadeDry })
        buffer->setSize (2, maximumBlockLength, false, true, false);
    // One-pole coefficients for a 1200 Hz low-pass and a 10 Hz DC blocker. At 48 kHz they come to
    // about 0.145 and 0.9987, and the fade below to 240 samples.
    toneCoefficient = static_cast<float> (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 1200.0 / rate));
    dcCoefficient = static_cast<float> (std::exp (-2.0 * juce::MathConstants<double>::pi * 10.0 / rate));
    fadeLength = std::max (1, params::roundedInt (fadeSeconds * rate));
    reset();
}

void DistortionUnit::reset()
{
    for (size_t path = 1; path <= 2; ++path)
    {
        shapers[path].reset();
        dryMatchers[path].reset();
    }
    channels = {};
    heldCrush = {};
    holdCounter = 0;
    // With no current path, the next chunk takes its path at once instead of fading from one that
    // was just cleared.
    currentPath = -1;
    fadingFromPath = -1;
    dryMatchersRunning = false;
    fadeSamplesLeft = 0;
}

float DistortionUnit::latencyInSamples (int quality) const noexcept
{
    return quality > 0 ? shapers[static_cast<size_t> (std::min (quality, 2))].latencyInSamples() : 0.0f;
}

int DistortionUnit::pathFor (int type, int quality) noexcept
{
    return type == static_cast<int> (DistortionType::crush) ? 0 : quality;
}

void DistortionUnit::process (float* left, float* right, int n, int type, float drive, float tone,
                              float mix, int quality)
{
    // Written as a negated test so that a mix that is not a number also leaves the signal
    // untouched. The states stay frozen while the unit is skipped here.
    if (! (mix > 0.0f) || n <= 0 || maximumBlockLength == 0)
        return;
    type = std::clamp (type, 0, 4);
    quality = std::clamp (quality, 0, 2);
    drive = clampSetting (drive, 0.0f, 1.0f, 0.0f);
    tone = clampSetting (tone, -1.0f, 1.0f, 0.0f);
    mix = std::min (mix, 1.0f);
    // With a prepared length of 512, a call for 1000 samples runs as chunks of 512 and 488.
    for (int done = 0; done < n; done += maximumBlockLength)
        processChunk (left + done, right + done, std::min (maximumBlockLength, n - done), type, drive,
                      tone, mix, quality);
}

void DistortionUnit::processChunk (float* left, float* right, int n, int type, float drive, float tone,
                                   float mix, int quality)
{
    // Must come first: it sets currentPath and the fade fields that the rest of the chunk reads.
    startPath (pathFor (type, quality));
    const bool withDry = mix < 1.0f;
    if (withDry && ! dryMatchersRunning)
    {
        // The dry filters sat idle while the mix was full: start them from silence.
        for (size_t path = 1; path <= 2; ++path)
            dryMatchers[path].reset();
    }
    dryMatchersRunning = withDry;

    shapeInto (wet, left, right, n, type, drive, currentPath);
    if (withDry)
        dryInto (dry, left, right, n, currentPath);
    // Both paths run on the same untouched input during a fade. The blend ends up in wet and dry,
    // so postStage need not know about it.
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
        // Path 0 has no resampling filters, so there is nothing to clear.
        if (path > 0)
        {
            shapers[static_cast<size_t> (path)].reset();
            dryMatchers[static_cast<size_t> (path)].reset();
        }
    }
    currentPath = path;
}

void DistortionUnit::shapeInto (juce::AudioBuffer<float>& out, const float* left, const float* right,
                                int n, int type, float drive, int path)
{
    // Works on a copy, because left and right are read again for the dry signal and for the old
    // path of a fade.
    out.copyFrom (0, 0, left, n);
    out.copyFrom (1, 0, right, n);
    if (type == static_cast<int> (DistortionType::crush))
    {
        crushInPlace (n, drive);
        return;
    }
    // Drive spans 0 to 36 dB of gain, and the compensation takes back 40 % of it in decibels. At
    // drive 1 the gain is about 63 and the compensation about 0.19, or -14.4 dB.
    const float gain = std::pow (10.0f, 36.0f * drive / 20.0f);
    const float compensation = std::pow (gain, -0.4f);
    float* outChannels[2] = { out.getWritePointer (0), out.getWritePointer (1) };
    if (path == 0)
    {
        shapeBlock (outChannels, static_cast<size_t> (n), type, gain);
    }
    else
    {
        auto& oversampler = shapers[static_cast<size_t> (path)];
        // The curve is applied between up and down, at the higher rate, so that the harmonics it
        // creates above the base band are filtered out on the way down rather than aliasing.
        oversampler.up (outChannels[0], outChannels[1], n);
        float* upsampled[2] = { oversampler.upsampled (0), oversampler.upsampled (1) };
        shapeBlock (upsampled, static_cast<size_t> (n * oversampler.factor()), type, gain);
        oversampler.down (outChannels[0], outChannels[1], n);
    }
    for (float* channel : outChannels)
        juce::FloatVectorOperations::multiply (channel, compensation, n);
}

void DistortionUnit::dryInto (juce::AudioBuffer<float>& out, const float* left, const float* right, int n,
                              int path)
{
    out.copyFrom (0, 0, left, n);
    out.copyFrom (1, 0, right, n);
    if (path == 0)
        return;
    auto& matcher = dryMatchers[static_cast<size_t> (path)];
    float* l = out.getWritePointer (0);
    float* r = out.getWritePointer (1);
    // Up and straight down again with no shaping between, which leaves just the filters' phase and
    // delay.
    matcher.up (l, r, n);
    matcher.down (l, r, n);
}

void DistortionUnit::crushInPlace (int n, float drive)
{
    // Drive 0 gives 65536 steps per unit and a hold of 1 sample; drive 1 gives 8 steps and a hold
    // of 16.
    const float levels = std::exp2 (16.0f - 13.0f * drive);
    const int hold = 1 + static_cast<int> (15.0f * drive);
    float* l = wet.getWritePointer (0);
    float* r = wet.getWritePointer (1);
    for (int i = 0; i < n; ++i)
    {
        // The counter and the held values are members, so a hold runs on across chunk borders. A
        // new drive changes the hold length only when the next sample is taken.
        if (holdCounter <= 0)
        {
            heldCrush[0] = params::roundHalfAway (l[i] * levels) / levels;
            heldCrush[1] = params::roundHalfAway (r[i] * levels) / levels;
            holdCounter = hold;
        }
        --holdCounter;
        l[i] = heldCrush[0];
        r[i] = heldCrush[1];
    }
}

void DistortionUnit::blendFade (int n, bool withDry)
{
    // Resumes the ramp where the last chunk left it. With a fade of 240 and chunks of 128, the
    // first covers weights 1/240 to 128/240 and the second 129/240 to 1 in its first 112 samples;
    // the rest is the new path alone.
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
        // At full mix the dry buffers were not filled for this chunk, so they are left alone.
        if (withDry)
            for (int i = 0; i < count; ++i)
            {
                const float weight = static_cast<float> (fadeStart + i + 1) * step;
                newDry[i] = oldDry[i] + weight * (newDry[i] - oldDry[i]);
            }
    }
    fadeSamplesLeft -= count;
}

namespace
{
// The DC blocker and the tone filter of one channel, held in locals while a block runs.
struct PostFilter
{
    float tone, dcInput, dcOutput;

    float step (float s, float dcCoefficient, float toneCoefficient, float darker, float brighter) noexcept
    {
        const float blocked = s - dcInput + dcCoefficient * dcOutput;
        dcInput = s;
        dcOutput = blocked;
        // The low-pass runs even at tone 0, so its state is current when the control moves.
        tone += toneCoefficient * (blocked - tone);
        // Darker 1 leaves the low-passed signal alone. Brighter 1 adds the highs once more,
        // doubling them while the lows stay as they are. With both at 0 the signal passes
        // unchanged.
        return blocked + darker * (tone - blocked) + brighter * (blocked - tone);
    }
};
} // namespace

// Both channels in one loop, so that their filters' recurrences overlap.
void DistortionUnit::postStage (float* left, float* right, int n, float tone, float mix)
{
    const float darker = tone < 0.0f ? -tone : 0.0f;
    const float brighter = tone > 0.0f ? tone : 0.0f;
    PostFilter l { channels[0].tone, channels[0].dcInput, channels[0].dcOutput };
    PostFilter r { channels[1].tone, channels[1].dcInput, channels[1].dcOutput };
    const float* shapedL = wet.getReadPointer (0);
    const float* shapedR = wet.getReadPointer (1);
    const float dc = dcCoefficient, toneK = toneCoefficient;
    // The dry signal comes from the dry buffer, not from left and right, because only the buffer
    // matches the phase of wet.
    if (mix < 1.0f)
    {
        const float* dryL = dry.getReadPointer (0);
        const float* dryR = dry.getReadPointer (1);
        for (int i = 0; i < n; ++i)
        {
            const float wL = l.step (shapedL[i], dc, toneK, darker, brighter);
            const float wR = r.step (shapedR[i], dc, toneK, darker, brighter);
            left[i] = dryL[i] + mix * (wL - dryL[i]);
            right[i] = dryR[i] + mix * (wR - dryR[i]);
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            left[i] = l.step (shapedL[i], dc, toneK, darker, brighter);
            right[i] = r.step (shapedR[i], dc, toneK, darker, brighter);
        }
    }
    // The locals must go back to the members, or the next chunk would start with stale filter
    // states and click.
    channels[0] = { l.tone, l.dcInput, l.dcOutput };
    channels[1] = { r.tone, r.dcInput, r.dcOutput };
}
} // namespace quillotone
