#include "engine/filters/FilterModel.h"

#include "engine/dsp/RationalTanh.h"
#include "engine/filters/TanhRatio.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillotone
{
namespace
{
using Coefficients = FilterModel::Coefficients;

// The per-sample steps must be inlined into the block loops so that the channel memories stay in
// registers; compilers otherwise keep some of them out of line.
#if defined(_MSC_VER)
    #define QUILLOTONE_FILTER_INLINE __forceinline
#else
    #define QUILLOTONE_FILTER_INLINE inline __attribute__ ((always_inline))
#endif

// Inputs beyond this (+60 dBFS) are not audio; they are clipped so that no state can overflow.
constexpr float inputLimit = 1000.0f;
constexpr float diodeResonanceScale = 16.98425f;

float finiteOr (float v, float fallback) noexcept
{
    return std::isfinite (v) ? v : fallback;
}

QUILLOTONE_FILTER_INLINE float limitInput (float x) noexcept
{
    const float number = x == x ? x : 0.0f; // NaN becomes silence
    return std::min (std::max (number, -inputLimit), inputLimit);
}

bool usesHalfPreScale (FilterType t) noexcept
{
    return t == FilterType::Ladder || t == FilterType::Diode || t == FilterType::Vintage
           || t == FilterType::SallenKey;
}

void svfCoefficients (float g, float k, float& a1, float& a2, float& a3) noexcept
{
    a1 = 1.0f / (1.0f + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

// The values that follow from the glided ones.
void deriveCoefficients (Coefficients& c, FilterType t) noexcept
{
    if (t == FilterType::Clean || t == FilterType::Notch)
        svfCoefficients (c.g, c.k, c.a1, c.a2, c.a3);
    if (t == FilterType::Formant)
        for (int i = 0; i < 3; ++i)
            svfCoefficients (c.formantG[i], c.formantQ, c.formantA1[i], c.formantA2[i], c.formantA3[i]);

    const bool half = usesHalfPreScale (t);
    c.driveGain = (1.0f + 6.0f * c.drive) * (half ? 0.5f : 1.0f);
    const float compensation = c.drive > 0.0f ? (1.0f + c.drive) / (1.0f + 2.0f * c.drive) : 1.0f;
    c.outputGain = (half ? 2.0f : 1.0f) * compensation;
}

QUILLOTONE_FILTER_INLINE float blendLowBandHigh (float morph, float lp, float bp, float hp) noexcept
{
    return morph < 0.5f ? lp + 2.0f * morph * (bp - lp) : bp + (2.0f * morph - 1.0f) * (hp - bp);
}

// One trapezoidal SVF update; returns the band-pass, writes the low-pass.
QUILLOTONE_FILTER_INLINE float svfTick (float x, float a1, float a2, float a3, float& s1, float& s2, float& yl) noexcept
{
    const float e = x - s2;
    const float yb = a1 * s1 + a2 * e;
    yl = s2 + a2 * s1 + a3 * e;
    s1 = 2.0f * yb - s1;
    s2 = 2.0f * yl - s2;
    return yb;
}

QUILLOTONE_FILTER_INLINE float cleanStep (const Coefficients& c, FilterMemories& s, float x) noexcept
{
    float yl;
    const float yb = svfTick (x, c.a1, c.a2, c.a3, s.s1, s.s2, yl);
    const float bp = c.k * yb;
    return blendLowBandHigh (c.morph, yl, bp, x - bp - yl);
}

QUILLOTONE_FILTER_INLINE float notchStep (const Coefficients& c, FilterMemories& s, float x) noexcept
{
    float yl;
    const float yb = svfTick (x, c.a1, c.a2, c.a3, s.s1, s.s2, yl);
    return x - c.k * yb;
}

// SVF whose damping D grows with the previous band-pass level; returns hp, writes yb and yl.
QUILLOTONE_FILTER_INLINE void saturatingSvf (const Coefficients& c, FilterMemories& s, float x, float d, float& hp, float& yb,
                    float& yl) noexcept
{
    hp = (x - d * s.s1 - s.s2) / (1.0f + c.g * d);
    yb = c.g * hp + s.s1;
    s.ybPrev = yb;
    s.s1 = 2.0f * yb - s.s1;
    yl = c.g * yb + s.s2;
    s.s2 = 2.0f * yl - s.s2;
}

QUILLOTONE_FILTER_INLINE float vintageStep (const Coefficients& c, FilterMemories& s, float x) noexcept
{
    const float d = c.k + c.g + (1.0f - tanhRatio (1.5f * s.ybPrev));
    float hp, yb, yl;
    saturatingSvf (c, s, x, d, hp, yb, yl);
    return blendLowBandHigh (c.morph, yl, c.k * yb, hp);
}

// Band-pass output of the saturating SVF for a damping d, leaving the state alone.
QUILLOTONE_FILTER_INLINE float predictBand (const Coefficients& c, const FilterMemories& s, float x, float d) noexcept
{
    return c.g * (x - d * s.s1 - s.s2) / (1.0f + c.g * d) + s.s1;
}

QUILLOTONE_FILTER_INLINE float sallenKeyDamping (const Coefficients& c, float level) noexcept
{
    return c.k + c.g + 2.0f * (1.0f - tanhRatio (2.0f * level));
}

// At full resonance the damping k is negative and only the level-dependent term holds the
// oscillation. Taken from the previous sample alone, that term can miss an oscillation near a quarter
// of the rate (the band output is then near zero every other sample) and let it grow without bound;
// the damping is therefore evaluated again on the band output that the first estimate predicts for
// this sample. Small signals and slow ones are hardly affected.
QUILLOTONE_FILTER_INLINE float sallenKeyStep (const Coefficients& c, FilterMemories& s, float x) noexcept
{
    const float predicted = predictBand (c, s, x, sallenKeyDamping (c, s.ybPrev));
    const float d = sallenKeyDamping (c, predicted);
    float hp, yb, yl;
    saturatingSvf (c, s, x, d, hp, yb, yl);
    return yl + c.morph * (hp - yl);
}

// Four saturating one-pole stages with feedback from the fourth, solved without a unit delay.
QUILLOTONE_FILTER_INLINE float ladderStep (const Coefficients& c, FilterMemories& s, float x) noexcept
{
    const float g = c.g, k = c.k;
    const float u = 0.5f * (x + s.xPrev) - k * s.z3;
    s.xPrev = x;
    const float ti = tanhRatio (u);
    const float t0 = tanhRatio (s.z0), t1 = tanhRatio (s.z1), t2 = tanhRatio (s.z2), t3 = tanhRatio (s.z3);

    const float g0 = 1.0f / (1.0f + g * t0);
    const float g1 = 1.0f / (1.0f + g * t1);
    const float g2 = 1.0f / (1.0f + g * t2);
    const float g3 = 1.0f / (1.0f + g * t3);

    const float t = g * t1 * g2 * g * t2 * g3;
    const float w = g * t0 * g1 * t;
    const float b = g * ti * g0 * w;

    const float y4 = (g * t2 * g3 * g2 * s.z2 + g3 * s.z3 + t * g1 * s.z1 + w * g0 * s.z0 + b * x) / (1.0f + b * k);

    const float e = (x - k * y4) * ti;
    const float y1 = (g * e + s.z0) * g0;
    s.z0 += 2.0f * g * (e - t0 * y1);
    const float y2 = (g * t0 * y1 + s.z1) * g1;
    s.z1 += 2.0f * g * (t0 * y1 - t1 * y2);
    const float y3 = (g * t1 * y2 + s.z2) * g2;
    s.z2 += 2.0f * g * (t1 * y2 - t2 * y3);
    s.z3 += 2.0f * g * (t2 * y3 - t3 * y4);

    const float lp = (1.0f + 0.5f * k) * y4;
    const float bp = 4.0f * (y2 - 2.0f * y3 + y4);
    const float hp = (x - k * y4) - 4.0f * y1 + 6.0f * y2 - 4.0f * y3 + y4;
    return blendLowBandHigh (c.morph, lp, bp, hp);
}

struct DiodeCouplings
{
    float t12, t23, t34, tin; // saturation gains of the couplings between stages 1-2, 2-3, 3-4, input-1
};

struct DiodeStages
{
    float y1, y2, y3, y4;
};

QUILLOTONE_FILTER_INLINE DiodeCouplings diodeCouplings (float y1, float y2, float y3, float y4, float u) noexcept
{
    return { tanhRatio (y1 - y2), tanhRatio (y2 - y3), tanhRatio (y3 - y4), tanhRatio (u - y1) };
}

// Solves the four stages for one sample with the couplings held fixed.
QUILLOTONE_FILTER_INLINE DiodeStages diodeSolve (float g, float k, const FilterMemories& s, float x, const DiodeCouplings& t) noexcept
{
    const float h = 0.5f * g;
    const float a34 = g * t.t34;
    const float a23 = g * t.t23;
    const float ain = h * t.tin;

    const float inv4 = 1.0f / (1.0f + a34);
    const float d4p = s.d4 * inv4;
    const float t4 = a34 * inv4;

    const float inv3 = 1.0f / ((1.0f - t4) * a34 + a23 + 1.0f);
    const float h3 = (a34 * d4p + s.d3) * inv3;
    const float u3 = a23 * inv3;

    const float inv2 = 1.0f / ((1.0f - u3) * a23 + g * t.t12 + 1.0f);
    const float p2 = g * t.t12 * inv2;
    const float b2 = (a23 * h3 + s.d2) * inv2;

    const float aink = ain * k;
    const float y1 = (t.t12 * h * b2 + s.d1 + ain * x - ((b2 * u3 + h3) * t4 + d4p) * aink)
                     / (t.t12 * h * (1.0f - p2) + ain + 1.0f + u3 * t4 * p2 * aink);
    const float y2 = p2 * y1 + b2;
    const float y3 = u3 * y2 + h3;
    return { y1, y2, y3, t4 * y3 + d4p };
}

// Above this tuning (about 0.15 x rate) the diode ladder refines its coupling gains, see below.
constexpr float diodeRefineAboveG = 0.5f;

// Four-stage diode ladder; the couplings saturate on the difference of neighbouring stages. Coupling
// gains taken from the previous sample alone let a resonant ladder tuned above about a quarter of the
// rate lock into a loud limit cycle after a loud input. High tunings therefore solve a second time
// with the gains at the midpoint of the previous and the predicted stages (small signals are
// unaffected); lower ones, where one solve is stable, keep the single solve.
QUILLOTONE_FILTER_INLINE float diodeStep (const Coefficients& c, FilterMemories& s, float x) noexcept
{
    const float g = c.g, k = c.k;
    DiodeStages y = diodeSolve (g, k, s, x, diodeCouplings (s.y1, s.y2, s.y3, s.y4, s.uPrev));
    if (g > diodeRefineAboveG)
    {
        const float m1 = 0.5f * (y.y1 + s.y1), m2 = 0.5f * (y.y2 + s.y2), m3 = 0.5f * (y.y3 + s.y3);
        const float m4 = 0.5f * (y.y4 + s.y4), mu = 0.5f * (x - k * y.y4 + s.uPrev);
        y = diodeSolve (g, k, s, x, diodeCouplings (m1, m2, m3, m4, mu));
    }

    s.d1 = 2.0f * y.y1 - s.d1;
    s.d2 = 2.0f * y.y2 - s.d2;
    s.d3 = 2.0f * y.y3 - s.d3;
    s.d4 = 2.0f * y.y4 - s.d4;
    s.y1 = y.y1;
    s.y2 = y.y2;
    s.y3 = y.y3;
    s.y4 = y.y4;
    s.uPrev = x - k * y.y4;

    // The tap walks from one pole (y1) to four (y4).
    const float position = 3.0f * c.morph;
    const float j = std::min (std::floor (position), 2.0f);
    const float f = position - j;
    const float tap = j < 1.0f ? y.y1 + (y.y2 - y.y1) * f
                               : (j < 2.0f ? y.y2 + (y.y3 - y.y2) * f : y.y3 + (y.y4 - y.y3) * f);
    return c.diodeGain * tap;
}

// A channel's state while a block runs: the memories by value (so they stay in registers next to
// the caller's sample pointers) and the comb line.
struct ChannelWork
{
    FilterMemories m;
    float* comb;
    std::uint32_t mask;
    std::uint32_t write;

    explicit ChannelWork (FilterChannelState& s) noexcept
        : m (s.memories), comb (s.comb.data()), mask (static_cast<std::uint32_t> (s.comb.size()) - 1),
          write (s.combWrite)
    {
    }

    void storeInto (FilterChannelState& s) const noexcept
    {
        s.memories = m;
        s.combWrite = write;
    }

};

QUILLOTONE_FILTER_INLINE float combStep (const Coefficients& c, ChannelWork& w, float x) noexcept
{
    const float delay = std::clamp (c.combDelay, 1.0f, static_cast<float> (w.mask + 1) - 4.0f);
    const float r = static_cast<float> (w.write) - delay;
    const float i = std::floor (r);
    const float f = r - i;
    const auto i0 = static_cast<std::uint32_t> (static_cast<std::int32_t> (i)) & w.mask;
    const auto i1 = (i0 + 1) & w.mask;
    const float delayed = w.comb[i0] + (w.comb[i1] - w.comb[i0]) * f;
    const float out = rationalTanh (delayed) * c.combFeedback + x;
    w.comb[w.write] = out;
    w.write = (w.write + 1) & w.mask;
    return (1.0f - 0.5f * std::abs (c.combFeedback)) * out;
}

QUILLOTONE_FILTER_INLINE float formantStep (const Coefficients& c, FilterMemories& s, float x) noexcept
{
    constexpr float bandGain[3] = { 1.0f, 0.5f, 0.25f };
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        float yl;
        sum += bandGain[i] * svfTick (x, c.formantA1[i], c.formantA2[i], c.formantA3[i], s.f1[i], s.f2[i], yl);
    }
    return 2.0f * c.formantQ * sum;
}

template <FilterType T>
QUILLOTONE_FILTER_INLINE float modelStep (const Coefficients& c, ChannelWork& w, float x) noexcept
{
    if constexpr (T == FilterType::Clean)
        return cleanStep (c, w.m, x);
    else if constexpr (T == FilterType::Ladder)
        return ladderStep (c, w.m, x);
    else if constexpr (T == FilterType::Diode)
        return diodeStep (c, w.m, x);
    else if constexpr (T == FilterType::Vintage)
        return vintageStep (c, w.m, x);
    else if constexpr (T == FilterType::SallenKey)
        return sallenKeyStep (c, w.m, x);
    else if constexpr (T == FilterType::Comb)
        return combStep (c, w, x);
    else if constexpr (T == FilterType::Formant)
        return formantStep (c, w.m, x);
    else
        return notchStep (c, w.m, x);
}

// Drive stage, the model, output scaling. A non-finite result (it cannot happen with limited input,
// but a voice must never stay dead) is silenced and flagged; the block then clears that channel.
template <FilterType T>
QUILLOTONE_FILTER_INLINE float filterSample (const Coefficients& c, ChannelWork& w, float x, bool& failed) noexcept
{
    const float driven = c.drive > 0.0f ? rationalTanh (x * c.driveGain) : x * c.driveGain;
    const float y = modelStep<T> (c, w, driven) * c.outputGain;
    const bool finite = std::isfinite (y);
    failed = failed || ! finite;
    return finite ? y : 0.0f;
}

// One sample of a glide: the values the model reads move by their step. The drive gains glide
// directly, so a glide costs no more than the one division of the recomputed state-variable gains.
template <FilterType T>
QUILLOTONE_FILTER_INLINE void advanceCoefficients (Coefficients& c, const Coefficients& step) noexcept
{
    c.morph += step.morph;
    // Rounding may carry drive a hair below 0, which would switch the saturator off too early.
    c.drive = std::max (c.drive + step.drive, 0.0f);
    c.driveGain += step.driveGain;
    c.outputGain += step.outputGain;
    if constexpr (T == FilterType::Comb)
    {
        c.combDelay += step.combDelay;
        c.combFeedback += step.combFeedback;
    }
    else if constexpr (T == FilterType::Formant)
    {
        c.formantQ += step.formantQ;
        for (std::size_t i = 0; i < 3; ++i)
        {
            c.formantG[i] += step.formantG[i];
            svfCoefficients (c.formantG[i], c.formantQ, c.formantA1[i], c.formantA2[i], c.formantA3[i]);
        }
    }
    else
    {
        c.g += step.g;
        c.k += step.k;
        if constexpr (T == FilterType::Diode)
            c.diodeGain += step.diodeGain;
        if constexpr (T == FilterType::Clean || T == FilterType::Notch)
            svfCoefficients (c.g, c.k, c.a1, c.a2, c.a3);
    }
}

QUILLOTONE_FILTER_INLINE float mixDryWet (float dry, float wet, float mix) noexcept
{
    return dry + mix * (wet - dry);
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
    computeTarget();
    prepare (48000.0);
}

void FilterModel::prepare (double sampleRate)
{
    rate = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 48000.0;
    valid = false;
    const auto needed = static_cast<std::size_t> (rate / 20.0) + 8;
    std::size_t length = 1;
    while (length < needed)
        length <<= 1;
    for (auto* channel : { &left, &right })
    {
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
    current = target;
    glideRemaining = 0;
    mixCurrent = mixTarget;
    mixRemaining = 0;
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
    lastCutoff = cutoffIn;
    lastRes = resonanceIn;
    lastDrive = driveIn;
    lastMorph = morphIn;
    if (newType != currentType)
    {
        currentType = newType;
        reset();
    }

    const float maxCutoff = static_cast<float> (0.45 * rate);
    cutoffHz = std::clamp (finiteOr (cutoffIn, 20.0f), 20.0f, maxCutoff);
    res = std::clamp (finiteOr (resonanceIn, 0.0f), 0.0f, 1.0f);
    driveAmount = std::clamp (finiteOr (driveIn, 0.0f), 0.0f, 1.0f);
    morphAmount = std::clamp (finiteOr (morphIn, 0.0f), 0.0f, 1.0f);
    if (currentType == FilterType::Diode)
    {
        const float lowResBoost = std::exp2 (2.0f * (1.0f - res) * (1.0f - res));
        cutoffHz = std::min (maxCutoff, cutoffHz * 1.044932f * lowResBoost);
    }

    computeTarget();
    if (snapNext || glideSamples <= 0)
    {
        current = target;
        glideRemaining = 0;
        snapNext = false;
    }
    else
        startGlide (glideSamples);
}

void FilterModel::computeTarget() noexcept
{
    Coefficients& c = target;
    c.g = static_cast<float> (std::tan (std::numbers::pi * cutoffHz / rate));
    c.morph = morphAmount;
    c.drive = driveAmount;

    switch (currentType)
    {
        case FilterType::Clean: c.k = 2.0f - 1.98f * res; break;
        case FilterType::Ladder: c.k = 4.1f * res; break;
        case FilterType::Diode:
        {
            c.k = diodeResonanceScale * res;
            const float e = res, e2 = e * e;
            c.diodeGain = (1.0f - 0.87f * e2 * e2) * (1.0f + 2.05f * e) * (1.0f + c.k) / (1.0f + 4.1f * e);
            break;
        }
        case FilterType::Vintage: c.k = 2.0f - 1.98f * res; break;
        case FilterType::SallenKey: c.k = 2.0f - 2.05f * res; break;
        case FilterType::Comb:
            c.combDelay = static_cast<float> (rate / cutoffHz);
            c.combFeedback = (1.0f - 2.0f * morphAmount) * 0.97f * res;
            break;
        case FilterType::Formant:
        {
            const float maxFormant = static_cast<float> (0.45 * rate);
            const float shift = std::clamp (cutoffHz / 1000.0f, 0.25f, 4.0f);
            const int j = std::min (static_cast<int> (4.0f * morphAmount), 3);
            const float t = 4.0f * morphAmount - static_cast<float> (j);
            c.formantQ = 0.35f * (1.0f - 0.9f * res) + 0.03f;
            for (std::size_t i = 0; i < 3; ++i)
            {
                const float from = formantVowelTable[static_cast<std::size_t> (j)][i];
                const float to = formantVowelTable[static_cast<std::size_t> (j + 1)][i];
                const float f = std::clamp ((from + (to - from) * t) * shift, 40.0f, maxFormant);
                c.formantG[i] = static_cast<float> (std::tan (std::numbers::pi * f / rate));
            }
            break;
        }
        case FilterType::Notch: c.k = (1.0f - 0.8f * res) * (1.95f * morphAmount + 0.05f) + 0.02f; break;
    }
    deriveCoefficients (c, currentType);
}

void FilterModel::startGlide (int glideSamples) noexcept
{
    const float n = static_cast<float> (glideSamples);
    auto slope = [n] (float from, float to) { return (to - from) / n; };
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
    glideRemaining = glideSamples;
}

void FilterModel::setMix (float mixIn, int glideSamples) noexcept
{
    const float m = std::clamp (finiteOr (mixIn, 1.0f), 0.0f, 1.0f);
    if (m == mixTarget)
        return;
    mixTarget = m;
    if (glideSamples <= 0)
    {
        mixCurrent = m;
        mixRemaining = 0;
        return;
    }
    mixStep = (mixTarget - mixCurrent) / static_cast<float> (glideSamples);
    mixRemaining = glideSamples;
}

template <FilterType T>
void FilterModel::runBlock (float* l, float* r, int numSamples) noexcept
{
    ChannelWork a (left), b (right);
    bool failedL = false, failedR = false;
    Coefficients c = current;
    int i = 0;

    // Samples that glide the coefficients or the mix, one at a time.
    if (glideRemaining > 0 || mixRemaining > 0)
    {
        int glide = glideRemaining, mixLeft = mixRemaining;
        float mix = mixCurrent;
        for (; i < numSamples && (glide > 0 || mixLeft > 0); ++i)
        {
            if (glide > 0)
            {
                if (--glide == 0)
                    c = target;
                else
                    advanceCoefficients<T> (c, step);
            }
            if (mixLeft > 0)
                mix = --mixLeft > 0 ? mix + mixStep : mixTarget;
            const float dryL = limitInput (l[i]), dryR = limitInput (r[i]);
            l[i] = mixDryWet (dryL, filterSample<T> (c, a, dryL, failedL), mix);
            r[i] = mixDryWet (dryR, filterSample<T> (c, b, dryR, failedR), mix);
        }
        current = c;
        glideRemaining = glide;
        mixRemaining = mixLeft;
        mixCurrent = mix;
    }

    if (mixCurrent == 1.0f)
    {
        for (; i < numSamples; ++i)
        {
            l[i] = filterSample<T> (c, a, limitInput (l[i]), failedL);
            r[i] = filterSample<T> (c, b, limitInput (r[i]), failedR);
        }
    }
    else
    {
        const float m = mixCurrent;
        for (; i < numSamples; ++i)
        {
            const float dryL = limitInput (l[i]), dryR = limitInput (r[i]);
            l[i] = mixDryWet (dryL, filterSample<T> (c, a, dryL, failedL), m);
            r[i] = mixDryWet (dryR, filterSample<T> (c, b, dryR, failedR), m);
        }
    }
    a.storeInto (left);
    b.storeInto (right);
    if (failedL) [[unlikely]]
        left.clear();
    if (failedR) [[unlikely]]
        right.clear();
}

void FilterModel::processBlock (float* l, float* r, int numSamples) noexcept
{
    switch (currentType)
    {
        case FilterType::Clean: runBlock<FilterType::Clean> (l, r, numSamples); break;
        case FilterType::Ladder: runBlock<FilterType::Ladder> (l, r, numSamples); break;
        case FilterType::Diode: runBlock<FilterType::Diode> (l, r, numSamples); break;
        case FilterType::Vintage: runBlock<FilterType::Vintage> (l, r, numSamples); break;
        case FilterType::SallenKey: runBlock<FilterType::SallenKey> (l, r, numSamples); break;
        case FilterType::Comb: runBlock<FilterType::Comb> (l, r, numSamples); break;
        case FilterType::Formant: runBlock<FilterType::Formant> (l, r, numSamples); break;
        case FilterType::Notch: runBlock<FilterType::Notch> (l, r, numSamples); break;
    }
}

void FilterModel::process (float& l, float& r) noexcept
{
    processBlock (&l, &r, 1);
}
} // namespace quillotone
