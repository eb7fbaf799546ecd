/*
 * Turns filter settings into coefficients, glides towards them sample by sample and filters both
 * channels of a voice. setParameters and setMix set the glide's targets; processBlock then filters
 * samples in place, while scheduleBlock only records each sample's coefficients and mix for the
 * kernels. Both advance the same glide, so a stretch of samples must go through one of them, not
 * both. The channel memories carry over from block to block until a reset, a change of type or a
 * failed channel clears them. After prepare, setParameters must run before the coefficients fit
 * the new rate.
 */
#include "engine/filters/FilterModel.h"

#include "engine/filters/CleanFilter.h"
#include "engine/filters/CombFilter.h"
#include "engine/filters/DiodeFilter.h"
#include "engine/filters/FilterKernels.h"
#include "engine/filters/FormantFilter.h"
#include "engine/filters/LadderFilter.h"
#include "engine/filters/NotchFilter.h"
#include "engine/filters/SallenKeyFilter.h"
#include "engine/filters/VintageFilter.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace quillotone
{
namespace
{
// std::clamp lets NaN through, since its comparisons are all false, so settings pass here first.
// An infinite cutoff also takes the fallback, 20 Hz, not the upper limit.
float finiteOr (float v, float fallback) noexcept
{
    return std::isfinite (v) ? v : fallback;
}

// f (Model {}) for the model of a type.
template <typename F>
decltype (auto) withModel (FilterType type, F&& f) noexcept
{
    switch (type)
    {
        case FilterType::Ladder: return f (LadderFilter {});
        case FilterType::Diode: return f (DiodeFilter {});
        case FilterType::Vintage: return f (VintageFilter {});
        case FilterType::SallenKey: return f (SallenKeyFilter {});
        case FilterType::Comb: return f (CombFilter {});
        case FilterType::Formant: return f (FormantFilter {});
        case FilterType::Notch: return f (NotchFilter {});
        case FilterType::Clean: break;
    }
    return f (CleanFilter {});
}

// Drive stage, the model, output scaling. A non-finite result (it cannot happen with limited input,
// but a voice must never stay dead) is silenced and flagged; the block then clears that channel.
// Both channels in lanes 0 and 1; failed collects the lanes that were not finite.
template <typename Model>
QUILLOTONE_FORCE_INLINE simd::Float4 stereoSample (const FilterCoefficients& c, BasicFilterMemories<simd::Float4>& m,
                                                    simd::Float4 x, simd::Float4& failed) noexcept
{
    using namespace simd;
    const Float4 y = Model::step (c, m, driveStage (c, x)) * c.outputGain;
    const Float4 notFinite = notLess (abs (y), broadcast (std::numeric_limits<float>::infinity()));
    failed = either (failed, notFinite);
    return select (notFinite, broadcast (0.0f), y);
}

// Both channels' memories of a model in lanes 0 (left) and 1 (right); lanes 2 and 3 stay at 0.
template <typename Model>
BasicFilterMemories<simd::Float4> packMemories (FilterMemories& left, FilterMemories& right) noexcept
{
    BasicFilterMemories<simd::Float4> both;
    Model::forEachMemory ([] (simd::Float4& into, float l, float r) { into = simd::lanes (l, r, 0.0f, 0.0f); }, both,
                          left, right);
    return both;
}

template <typename Model>
void unpackMemories (BasicFilterMemories<simd::Float4>& both, FilterMemories& left, FilterMemories& right) noexcept
{
    Model::forEachMemory (
        [] (simd::Float4 from, float& l, float& r) {
            l = simd::firstLane (from);
            r = simd::secondLane (from);
        },
        both, left, right);
}
} // namespace

void FilterChannelState::clearMemories() noexcept
{
    memories = {};
}

void FilterChannelState::clearComb() noexcept
{
    std::fill (comb.begin(), comb.end(), 0.0f);
    combWrite = 0;
}

void FilterChannelState::clear() noexcept
{
    clearMemories();
    clearComb();
}

FilterModel::FilterModel()
{
    // Must come before prepare, which ends in reset and copies the target into the current
    // coefficients.
    computeTarget();
    prepare (48000.0);
}

void FilterModel::prepare (double sampleRate)
{
    rate = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 48000.0;
    // The coefficients depend on the rate, so the next setParameters must recompute them even for
    // unchanged settings.
    valid = false;
    // rate / 20 is one period of 20 Hz, the lowest cutoff setParameters allows. At 48000 Hz that
    // is 2400 + 8 = 2408 samples, rounded up to a length of 4096.
    const auto needed = static_cast<std::size_t> (rate / 20.0) + 8;
    std::size_t length = 1;
    while (length < needed)
        length <<= 1;
    for (auto* channel : { &left, &right })
    {
        // Buffers only grow, so going back to a lower rate keeps the longer one. Growing can
        // allocate, which is why this belongs outside the audio callback.
        if (channel->comb.size() < length)
            channel->comb.resize (length, 0.0f);
        channel->clearComb();
    }
    reset();
}

// The comb buffers are read only while the type is Comb, and every change to Comb resets, so the
// (long) buffers are cleared only then; a reset is as complete as clearing everything.
void FilterModel::reset() noexcept
{
    left.clearMemories();
    right.clearMemories();
    if (currentType == FilterType::Comb)
    {
        left.clearComb();
        right.clearComb();
    }
    // An unfinished glide jumps to its end here, and snapNext makes the next setParameters jump
    // too, so a new note does not slide from the last one's settings.
    glide.current = glide.target;
    glide.remaining = 0;
    glide.mixCurrent = glide.mixTarget;
    glide.mixRemaining = 0;
    snapNext = true;
}

void FilterModel::setParameters (int type, float cutoffIn, float resonanceIn, float driveIn, float morphIn,
                                 int glideSamples) noexcept
{
    const auto newType = static_cast<FilterType> (std::clamp (type, 0, filterTypeCount - 1));
    // The first call after a reset always goes through, even with the settings of before the reset:
    // returning early would leave snapNext set, and the next change would then jump instead of
    // gliding, so a note's sound would depend on the settings the previous note ended with.
    if (valid && ! snapNext && newType == currentType && cutoffIn == lastCutoff && resonanceIn == lastRes
        && driveIn == lastDrive && morphIn == lastMorph)
        return;

    valid = true;
    // The inputs are kept as given, because cutoffHz below may be limited or compensated and could
    // not be compared with the next call's input.
    lastCutoff = cutoffIn;
    lastRes = resonanceIn;
    lastDrive = driveIn;
    lastMorph = morphIn;
    if (newType != currentType)
    {
        // Set before reset, which clears the comb buffers only if the type is already Comb.
        currentType = newType;
        reset();
    }

    // Kept below half the rate, where the tangent in computeTarget grows without bound: 21600 Hz
    // at 48000 gives tan (0.45 pi), about 6.31.
    const float maxCutoff = static_cast<float> (0.45 * rate);
    cutoffHz = std::clamp (finiteOr (cutoffIn, 20.0f), 20.0f, maxCutoff);
    res = std::clamp (finiteOr (resonanceIn, 0.0f), 0.0f, 1.0f);
    driveAmount = std::clamp (finiteOr (driveIn, 0.0f), 0.0f, 1.0f);
    morphAmount = std::clamp (finiteOr (morphIn, 0.0f), 0.0f, 1.0f);
    if (currentType == FilterType::Diode)
        cutoffHz = DiodeFilter::compensatedCutoff (cutoffHz, res, maxCutoff);

    computeTarget();
    if (snapNext || glideSamples <= 0)
    {
        glide.current = glide.target;
        glide.remaining = 0;
        snapNext = false;
    }
    else
        startGlide (glideSamples);
}

void FilterModel::computeTarget() noexcept
{
    FilterCoefficients& c = glide.target;
    // The bilinear transform's prewarped gain: 12000 Hz at 48000 gives tan (pi / 4) = 1.
    c.g = static_cast<float> (std::tan (std::numbers::pi * cutoffHz / rate));
    c.morph = morphAmount;
    c.drive = driveAmount;
    const FilterSettings settings { rate, cutoffHz, res, driveAmount, morphAmount };
    withModel (currentType, [&c, &settings] (auto model) {
        using Model = decltype (model);
        // tune gets g, morph and drive already set. c is not cleared first, so a field that tune
        // leaves alone keeps its earlier value.
        Model::tune (c, settings);
        deriveDriveGains (c, Model::halfPreScale);
    });
}

// glideSamples must be above 0, as slope divides by it. Starting from the current values lets a
// new target arrive mid-glide without a jump: g from 0.1 to 0.3 over 64 samples steps by 0.003125.
// A new gliding coefficient needs a slope here.
void FilterModel::startGlide (int glideSamples) noexcept
{
    const float n = static_cast<float> (glideSamples);
    auto slope = [n] (float from, float to) { return (to - from) / n; };
    const FilterCoefficients& current = glide.current;
    const FilterCoefficients& target = glide.target;
    FilterCoefficients& step = glide.step;
    step.g = slope (current.g, target.g);
    step.k = slope (current.k, target.k);
    step.morph = slope (current.morph, target.morph);
    step.drive = slope (current.drive, target.drive);
    step.combDelay = slope (current.combDelay, target.combDelay);
    step.combFeedback = slope (current.combFeedback, target.combFeedback);
    step.diodeGain = slope (current.diodeGain, target.diodeGain);
    step.formantQ = slope (current.formantQ, target.formantQ);
    for (std::size_t i = 0; i < 3; ++i)
        step.formantG[i] = slope (current.formantG[i], target.formantG[i]);
    step.driveGain = slope (current.driveGain, target.driveGain);
    step.outputGain = slope (current.outputGain, target.outputGain);
    glide.remaining = glideSamples;
}

void FilterModel::setMix (float mixIn, int glideSamples) noexcept
{
    const float m = std::clamp (finiteOr (mixIn, 1.0f), 0.0f, 1.0f);
    // The same target again leaves a running glide alone, whatever glideSamples says.
    if (m == glide.mixTarget)
        return;
    glide.mixTarget = m;
    if (glideSamples <= 0)
    {
        glide.mixCurrent = m;
        glide.mixRemaining = 0;
        return;
    }
    glide.mixStep = (glide.mixTarget - glide.mixCurrent) / static_cast<float> (glideSamples);
    glide.mixRemaining = glideSamples;
}

// The models without a delay line, both channels at once.
template <typename Model>
void FilterModel::runStereo (float* l, float* r, int numSamples) noexcept
{
    using namespace simd;
    auto memories = packMemories<Model> (left.memories, right.memories);
    Float4 failed = broadcast (0.0f);
    FilterCoefficients c = glide.current;
    const auto input = [l, r] (int i) { return limitInput (lanes (l[i], r[i], 0.0f, 0.0f)); };
    const auto output = [l, r] (int i, Float4 y) {
        l[i] = firstLane (y);
        r[i] = secondLane (y);
    };
    int i = 0;

    // Samples that glide the coefficients or the mix, one at a time.
    if (glide.active())
    {
        int remaining = glide.remaining, mixRemaining = glide.mixRemaining;
        float mix = glide.mixCurrent;
        // Ends with the block or when both glides are done; i carries on into the steady loops
        // below, which do nothing if the block ran out.
        for (; i < numSamples && (remaining > 0 || mixRemaining > 0); ++i)
        {
            advanceGlide<Model::type> (glide, c, remaining, mix, mixRemaining);
            const Float4 dry = input (i);
            output (i, mixDryWet (dry, stereoSample<Model> (c, memories, dry, failed), mix));
        }
        glide.current = c;
        glide.remaining = remaining;
        glide.mixRemaining = mixRemaining;
        glide.mixCurrent = mix;
    }

    // Exactly 1 skips the mix, whose rounding could change the wet signal.
    if (glide.mixCurrent == 1.0f)
    {
        for (; i < numSamples; ++i)
            output (i, stereoSample<Model> (c, memories, input (i), failed));
    }
    else
    {
        const float m = glide.mixCurrent;
        for (; i < numSamples; ++i)
        {
            const Float4 dry = input (i);
            output (i, mixDryWet (dry, stereoSample<Model> (c, memories, dry, failed), m));
        }
    }
    unpackMemories<Model> (memories, left.memories, right.memories);
    // Runs after unpackMemories, which would otherwise write the failed values back over the
    // cleared ones. Only the failed channel is cleared; the other plays on.
    const int failedLanes = laneBits (failed);
    if ((failedLanes & 1) != 0) [[unlikely]]
        left.clear();
    if ((failedLanes & 2) != 0) [[unlikely]]
        right.clear();
}

// at is where this stretch starts in the schedule. Stretches must come in order from 0 and end by
// FilterSchedule::maxSamples. For example, 32 steady samples give a held schedule; if a glide
// starts at 32, entries 1 to 31 are filled from entry 0 and 32 to 63 are recorded one by one.
void FilterModel::scheduleBlock (FilterSchedule& schedule, int at, int numSamples) noexcept
{
    const bool steady = ! glide.active() && glide.mixCurrent == 1.0f;
    if (steady && at == 0)
    {
        schedule.held = true;
        schedule.heldCoefficients = glide.current;
        schedule.record (0, glide.current, true);
        schedule.mix[0] = 1.0f;
        schedule.mixed[0] = false;
        return;
    }
    // The comparison is by bytes, so equal values with different bits count as a change; that
    // costs only the per-sample entries, not the result.
    if (steady && schedule.held
        && std::memcmp (&schedule.heldCoefficients, &glide.current, sizeof (FilterCoefficients)) == 0)
        return;
    if (schedule.held && at > 0)
    {
        // The samples so far read the held coefficients; from here on each has its own.
        std::fill_n (schedule.steps + 1, at - 1, schedule.steps[0]);
        std::fill_n (schedule.formant + 1, at - 1, schedule.formant[0]);
        std::fill_n (schedule.mix + 1, at - 1, 1.0f);
        std::fill_n (schedule.mixed + 1, at - 1, false);
    }
    schedule.held = false;

    withModel (currentType, [&] (auto model) {
        FilterCoefficients c = glide.current;
        int remaining = glide.remaining, mixRemaining = glide.mixRemaining;
        float mix = glide.mixCurrent;
        for (int i = at; i < at + numSamples; ++i)
        {
            // Samples that glide the coefficients or the mix always mix; later ones only below 1.
            const bool gliding = remaining > 0 || mixRemaining > 0;
            // gliding is read before this, as runStereo tests the counters before each step;
            // otherwise the last sample of a glide could count as steady and differ in its last
            // bits from processBlock.
            advanceGlide<decltype (model)::type> (glide, c, remaining, mix, mixRemaining);
            schedule.record (i, c, decltype (model)::type == FilterType::Formant);
            schedule.mix[i] = mix;
            schedule.mixed[i] = gliding || mix != 1.0f;
        }
        glide.current = c;
        glide.remaining = remaining;
        glide.mixRemaining = mixRemaining;
        glide.mixCurrent = mix;
    });
}

void FilterModel::processBlock (float* l, float* r, int numSamples) noexcept
{
    // A new type needs a case here, in withModel and, unless it is kept out of the kernels like
    // the comb, in makeFilterKernels.
    switch (currentType)
    {
        case FilterType::Clean: runStereo<CleanFilter> (l, r, numSamples); break;
        case FilterType::Ladder: runStereo<LadderFilter> (l, r, numSamples); break;
        case FilterType::Diode: runStereo<DiodeFilter> (l, r, numSamples); break;
        case FilterType::Vintage: runStereo<VintageFilter> (l, r, numSamples); break;
        case FilterType::SallenKey: runStereo<SallenKeyFilter> (l, r, numSamples); break;
        case FilterType::Comb: CombFilter::run (glide, left, right, l, r, numSamples); break;
        case FilterType::Formant: runStereo<FormantFilter> (l, r, numSamples); break;
        case FilterType::Notch: runStereo<NotchFilter> (l, r, numSamples); break;
    }
}

void FilterModel::process (float& l, float& r) noexcept
{
    // The memories are packed and unpacked for this one sample, so whole blocks cost less per
    // sample.
    processBlock (&l, &r, 1);
}
} // namespace quillotone
