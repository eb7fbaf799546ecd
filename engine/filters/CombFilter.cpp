#include "engine/filters/CombFilter.h"

#include <cmath>
#include <limits>

namespace quillotone
{
namespace
{
constexpr int chunk = 64;

// The comb's coefficients for each sample of a chunk, as the glide gives them, and whether the
// sample is mixed with the dry signal; read per sample or four samples at a time.
struct CombSchedule
{
    alignas (16) float delayOf[chunk];
    alignas (16) float feedbackOf[chunk];
    alignas (16) float driveOf[chunk];
    alignas (16) float driveGainOf[chunk];
    alignas (16) float outputGainOf[chunk];
    alignas (16) float mixOf[chunk];
    bool mixedOf[chunk];

    float delay (int i) const noexcept { return delayOf[i]; }
    float feedback (int i) const noexcept { return feedbackOf[i]; }
    float drive (int i) const noexcept { return driveOf[i]; }
    float driveGain (int i) const noexcept { return driveGainOf[i]; }
    float outputGain (int i) const noexcept { return outputGainOf[i]; }
    float mix (int i) const noexcept { return mixOf[i]; }
    bool mixed (int i) const noexcept { return mixedOf[i]; }
    simd::Float4 delays (int i) const noexcept { return simd::load (delayOf + i); }
    simd::Float4 feedbacks (int i) const noexcept { return simd::load (feedbackOf + i); }
    simd::Float4 drives (int i) const noexcept { return simd::load (driveOf + i); }
    simd::Float4 driveGains (int i) const noexcept { return simd::load (driveGainOf + i); }
    simd::Float4 outputGains (int i) const noexcept { return simd::load (outputGainOf + i); }
    simd::Float4 mixes (int i) const noexcept { return simd::load (mixOf + i); }
    simd::Float4 mixedLanes (int i) const noexcept
    {
        return simd::laneMask (mixedOf[i], mixedOf[i + 1], mixedOf[i + 2], mixedOf[i + 3]);
    }
    // Whether samples i .. i + 3 all read the line more than four samples back.
    bool fourFromBefore (int i) const noexcept
    {
        return std::min ({ delayOf[i], delayOf[i + 1], delayOf[i + 2], delayOf[i + 3] }) > 4.0f;
    }
};

// The same interface for settings that hold over the chunk.
struct CombSettings
{
    FilterCoefficients c;
    float mixValue;

    float delay (int) const noexcept { return c.combDelay; }
    float feedback (int) const noexcept { return c.combFeedback; }
    float drive (int) const noexcept { return c.drive; }
    float driveGain (int) const noexcept { return c.driveGain; }
    float outputGain (int) const noexcept { return c.outputGain; }
    float mix (int) const noexcept { return mixValue; }
    bool mixed (int) const noexcept { return mixValue != 1.0f; }
    simd::Float4 delays (int) const noexcept { return simd::broadcast (c.combDelay); }
    simd::Float4 feedbacks (int) const noexcept { return simd::broadcast (c.combFeedback); }
    simd::Float4 drives (int) const noexcept { return simd::broadcast (c.drive); }
    simd::Float4 driveGains (int) const noexcept { return simd::broadcast (c.driveGain); }
    simd::Float4 outputGains (int) const noexcept { return simd::broadcast (c.outputGain); }
    simd::Float4 mixes (int) const noexcept { return simd::broadcast (mixValue); }
    simd::Float4 mixedLanes (int) const noexcept { return simd::laneMask (mixed (0), mixed (0), mixed (0), mixed (0)); }
    bool fourFromBefore (int) const noexcept { return c.combDelay > 4.0f; }
};

// One channel's comb line and samples while a chunk runs.
struct CombLine
{
    CombLine (FilterChannelState& channel, float* samples) noexcept
        : state (channel), x (samples), comb (channel.comb.data()),
          mask (static_cast<std::uint32_t> (channel.comb.size()) - 1),
          longest (static_cast<float> (mask + 1) - 4.0f), write (channel.combWrite)
    {
    }

    template <typename Source>
    QUILLOTONE_FORCE_INLINE void oneSample (int i, const Source& schedule) noexcept
    {
        const float dry = limitInput (x[i]);
        const float driven = schedule.drive (i) > 0.0f ? rationalTanh (dry * schedule.driveGain (i))
                                                       : dry * schedule.driveGain (i);
        const float delay = std::clamp (schedule.delay (i), 1.0f, longest);
        const float r = static_cast<float> (write) - delay;
        const float whole = std::floor (r);
        const float f = r - whole;
        const auto i0 = static_cast<std::uint32_t> (static_cast<std::int32_t> (whole)) & mask;
        const auto i1 = (i0 + 1) & mask;
        const float delayed = comb[i0] + (comb[i1] - comb[i0]) * f;
        const float out = rationalTanh (delayed) * schedule.feedback (i) + driven;
        comb[write] = out;
        write = (write + 1) & mask;
        const float y = (1.0f - 0.5f * std::abs (schedule.feedback (i))) * out * schedule.outputGain (i);
        const bool finite = std::isfinite (y);
        failed = failed || ! finite;
        const float wet = finite ? y : 0.0f;
        x[i] = schedule.mixed (i) ? mixDryWet (dry, wet, schedule.mix (i)) : wet;
    }

    template <typename Source>
    QUILLOTONE_FORCE_INLINE void fourSamples (int i, const Source& schedule) noexcept
    {
        using namespace simd;
        const Float4 dry = limitInput (load (x + i));
        const Float4 linear = dry * schedule.driveGains (i);
        const Float4 driven = select (schedule.drives (i) > broadcast (0.0f), rationalTanh (linear), linear);
        const Float4 delay = clamp (schedule.delays (i), broadcast (1.0f), broadcast (longest));
        std::uint32_t at[4];
        for (std::uint32_t k = 0; k < 4; ++k)
            at[k] = (write + k) & mask;
        const Float4 r = lanes (static_cast<float> (at[0]), static_cast<float> (at[1]), static_cast<float> (at[2]),
                                static_cast<float> (at[3]))
                         - delay;
        // floor (r): the truncation, less 1 where that rounded up.
        const Float4 truncated = toFloat (truncate (r));
        const Float4 whole = select (truncated > r, truncated - broadcast (1.0f), truncated);
        const Float4 f = r - whole;
        alignas (16) std::int32_t wholes[4];
        store (wholes, truncate (whole));
        alignas (16) float first[4], second[4];
        for (int k = 0; k < 4; ++k)
        {
            const auto i0 = static_cast<std::uint32_t> (wholes[k]) & mask;
            first[k] = comb[i0];
            second[k] = comb[(i0 + 1) & mask];
        }
        const Float4 a = load (first);
        const Float4 feedback = schedule.feedbacks (i);
        const Float4 out = rationalTanh (a + (load (second) - a) * f) * feedback + driven;
        alignas (16) float outs[4];
        store (outs, out);
        for (int k = 0; k < 4; ++k)
            comb[at[k]] = outs[k];
        write = (write + 4) & mask;

        const Float4 y = (broadcast (1.0f) - broadcast (0.5f) * abs (feedback)) * out * schedule.outputGains (i);
        const Float4 notFinite = notLess (abs (y), broadcast (std::numeric_limits<float>::infinity()));
        failed = failed || any (notFinite);
        const Float4 wet = select (notFinite, broadcast (0.0f), y);
        const Float4 mixed = dry + schedule.mixes (i) * (wet - dry);
        store (x + i, select (schedule.mixedLanes (i), mixed, wet));
    }

    FilterChannelState& state;
    float* x;
    float* comb;
    std::uint32_t mask;
    float longest;
    std::uint32_t write;
    bool failed = false;
};

// Four samples at a time where the line is read at least five samples back (every read then
// finds a sample written before the four), one at a time elsewhere, the two channels side by side
// so that their recurrences overlap; the same arithmetic either way.
template <typename Source>
QUILLOTONE_FORCE_INLINE void combChannels (CombLine& a, CombLine& b, int m, const Source& schedule) noexcept
{
    int i = 0;
    while (i < m)
    {
        if (i + 4 <= m && schedule.fourFromBefore (i))
        {
            a.fourSamples (i, schedule);
            b.fourSamples (i, schedule);
            i += 4;
            continue;
        }
        // A run of single samples until four can go together again.
        do
        {
            a.oneSample (i, schedule);
            b.oneSample (i, schedule);
            ++i;
        } while (i < m && (i + 4 > m || ! schedule.fourFromBefore (i)));
    }
    a.state.combWrite = a.write;
    b.state.combWrite = b.write;
}

// What the glide does sample by sample, recorded: the same steps as the other models' loops.
void scheduleComb (FilterGlide& glide, int m, CombSchedule& schedule) noexcept
{
    FilterCoefficients c = glide.current;
    int remaining = glide.remaining, mixRemaining = glide.mixRemaining;
    float mix = glide.mixCurrent;
    for (int i = 0; i < m; ++i)
    {
        // Samples that glide the coefficients or the mix always mix; later ones only below 1.
        const bool gliding = remaining > 0 || mixRemaining > 0;
        advanceGlide<FilterType::Comb> (glide, c, remaining, mix, mixRemaining);
        schedule.delayOf[i] = c.combDelay;
        schedule.feedbackOf[i] = c.combFeedback;
        schedule.driveOf[i] = c.drive;
        schedule.driveGainOf[i] = c.driveGain;
        schedule.outputGainOf[i] = c.outputGain;
        schedule.mixOf[i] = mix;
        schedule.mixedOf[i] = gliding || mix != 1.0f;
    }
    glide.current = c;
    glide.remaining = remaining;
    glide.mixRemaining = mixRemaining;
    glide.mixCurrent = mix;
}
} // namespace

void CombFilter::tune (FilterCoefficients& c, const FilterSettings& settings) noexcept
{
    c.combDelay = static_cast<float> (settings.rate / settings.cutoffHz);
    c.combFeedback = (1.0f - 2.0f * settings.morph) * 0.97f * settings.resonance;
}

// In chunks: the coefficients of every sample of a chunk first (as the glide gives them), then
// each channel.
void CombFilter::run (FilterGlide& glide, FilterChannelState& left, FilterChannelState& right, float* l, float* r,
                      int numSamples) noexcept
{
    bool failedL = false, failedR = false;
    for (int done = 0; done < numSamples; done += chunk)
    {
        const int m = std::min (chunk, numSamples - done);
        CombLine a { left, l + done }, b { right, r + done };
        if (! glide.active())
        {
            // Settings held: the same coefficients for every sample.
            const CombSettings held { glide.current, glide.mixCurrent };
            combChannels (a, b, m, held);
        }
        else
        {
            CombSchedule schedule;
            scheduleComb (glide, m, schedule);
            combChannels (a, b, m, schedule);
        }
        failedL = failedL || a.failed;
        failedR = failedR || b.failed;
    }
    if (failedL) [[unlikely]]
        left.clear();
    if (failedR) [[unlikely]]
        right.clear();
}
} // namespace quillotone
