#include "engine/filters/FilterModel.h"

#include "engine/dsp/RationalTanh.h"
#include "engine/filters/Float4.h"
#include "engine/filters/TanhRatio.h"

#include <algorithm>
#include <cmath>
#include <limits>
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

QUILLOTONE_FILTER_INLINE simd::Float4 limitInput (simd::Float4 x) noexcept
{
    using namespace simd;
    const Float4 number = select (isNaN (x), broadcast (0.0f), x);
    return min (max (number, broadcast (-inputLimit)), broadcast (inputLimit));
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

// The model steps below take V = float (one channel) or simd::Float4 (both channels in lanes 0 and
// 1): the same expressions, so each lane rounds as one float would.

template <typename V>
QUILLOTONE_FILTER_INLINE V blendLowBandHigh (float morph, V lp, V bp, V hp) noexcept
{
    return morph < 0.5f ? lp + 2.0f * morph * (bp - lp) : bp + (2.0f * morph - 1.0f) * (hp - bp);
}

// One trapezoidal SVF update; returns the band-pass, writes the low-pass.
template <typename V>
QUILLOTONE_FILTER_INLINE V svfTick (V x, float a1, float a2, float a3, V& s1, V& s2, V& yl) noexcept
{
    const V e = x - s2;
    const V yb = a1 * s1 + a2 * e;
    yl = s2 + a2 * s1 + a3 * e;
    s1 = 2.0f * yb - s1;
    s2 = 2.0f * yl - s2;
    return yb;
}

template <typename V>
QUILLOTONE_FILTER_INLINE V cleanStep (const Coefficients& c, BasicFilterMemories<V>& s, V x) noexcept
{
    V yl;
    const V yb = svfTick (x, c.a1, c.a2, c.a3, s.s1, s.s2, yl);
    const V bp = c.k * yb;
    return blendLowBandHigh (c.morph, yl, bp, x - bp - yl);
}

template <typename V>
QUILLOTONE_FILTER_INLINE V notchStep (const Coefficients& c, BasicFilterMemories<V>& s, V x) noexcept
{
    V yl;
    const V yb = svfTick (x, c.a1, c.a2, c.a3, s.s1, s.s2, yl);
    return x - c.k * yb;
}

// SVF whose damping D grows with the previous band-pass level; returns hp, writes yb and yl.
template <typename V>
QUILLOTONE_FILTER_INLINE void saturatingSvf (const Coefficients& c, BasicFilterMemories<V>& s, V x, V d, V& hp, V& yb,
                                             V& yl) noexcept
{
    hp = (x - d * s.s1 - s.s2) / (1.0f + c.g * d);
    yb = c.g * hp + s.s1;
    s.ybPrev = yb;
    s.s1 = 2.0f * yb - s.s1;
    yl = c.g * yb + s.s2;
    s.s2 = 2.0f * yl - s.s2;
}

template <typename V>
QUILLOTONE_FILTER_INLINE V vintageStep (const Coefficients& c, BasicFilterMemories<V>& s, V x) noexcept
{
    const V d = c.k + c.g + (1.0f - tanhRatio (1.5f * s.ybPrev));
    V hp, yb, yl;
    saturatingSvf (c, s, x, d, hp, yb, yl);
    return blendLowBandHigh (c.morph, yl, c.k * yb, hp);
}

// Band-pass output of the saturating SVF for a damping d, leaving the state alone.
template <typename V>
QUILLOTONE_FILTER_INLINE V predictBand (const Coefficients& c, const BasicFilterMemories<V>& s, V x, V d) noexcept
{
    return c.g * (x - d * s.s1 - s.s2) / (1.0f + c.g * d) + s.s1;
}

template <typename V>
QUILLOTONE_FILTER_INLINE V sallenKeyDamping (const Coefficients& c, V level) noexcept
{
    return c.k + c.g + 2.0f * (1.0f - tanhRatio (2.0f * level));
}

// At full resonance the damping k is negative and only the level-dependent term holds the
// oscillation. Taken from the previous sample alone, that term can miss an oscillation near a quarter
// of the rate (the band output is then near zero every other sample) and let it grow without bound;
// the damping is therefore evaluated again on the band output that the first estimate predicts for
// this sample. Small signals and slow ones are hardly affected.
template <typename V>
QUILLOTONE_FILTER_INLINE V sallenKeyStep (const Coefficients& c, BasicFilterMemories<V>& s, V x) noexcept
{
    const V predicted = predictBand (c, s, x, sallenKeyDamping (c, s.ybPrev));
    const V d = sallenKeyDamping (c, predicted);
    V hp, yb, yl;
    saturatingSvf (c, s, x, d, hp, yb, yl);
    return yl + c.morph * (hp - yl);
}

template <typename V>
struct RatioParts
{
    V numerator, denominator;
};

// tanhRatio (y) = numerator / denominator, the division left to the caller.
QUILLOTONE_FILTER_INLINE RatioParts<simd::Float4> tanhRatioParts (simd::Float4 y) noexcept
{
    using namespace simd;
    const Float4 y2 = min (y * y, broadcast (1.0e8f));
    const Float4 y4 = y2 * y2;
    return { y4 + 105.0f * y2 + 945.0f, 15.0f * y4 + 420.0f * y2 + 945.0f };
}

// Four saturating one-pole stages with feedback from the fourth, solved without a unit delay:
// stage gains T = tanhRatio (stage state), G = 1 / (1 + g T), the fourth stage's output y4 in
// closed form, then the stage outputs y1 .. y3 and the new states. Both channels are in lanes 0
// and 1. The filter's cost is the chain from one sample's states to the next, mostly divisions,
// so the same values are computed with fewer of them and a shorter chain:
// - the stage gains of two stages share one vector (lanes 2 and 3 hold the second stage), and
//   with T = N / D (the ratio's numerator and denominator) and G = D / (D + g N), one reciprocal
//   of D (D + g N) gives both: two divisions for the four stages instead of eight;
// - the products of t, w, B and y4's numerator are grouped as balanced trees;
// - e = (x - k y4) Ti, y1, y2, y3 and the new states are linear in y4, p - q y4, and every p and q
//   is known before y4, which the last division gives. Each state update
//   z' = z + 2 g (T_prev y_prev - T z_next) is used in the form z + 2 g G (T_prev y_prev - T z),
//   which is the same value because 1 - g T G = G.
QUILLOTONE_FILTER_INLINE simd::Float4 ladderStep (const Coefficients& c, BasicFilterMemories<simd::Float4>& s,
                                                  simd::Float4 x) noexcept
{
    using namespace simd;
    const float g = c.g, k = c.k;
    const Float4 u = 0.5f * (x + s.xPrev) - k * s.z3;
    s.xPrev = x;

    const auto r01 = tanhRatioParts (lowPairs (s.z0, s.z1));
    const auto r23 = tanhRatioParts (lowPairs (s.z2, s.z3));
    const auto ri = tanhRatioParts (u);
    const Float4 ti = ri.numerator / ri.denominator;
    const Float4 sum01 = r01.denominator + g * r01.numerator, sum23 = r23.denominator + g * r23.numerator;
    const Float4 reciprocal01 = 1.0f / (r01.denominator * sum01), reciprocal23 = 1.0f / (r23.denominator * sum23);
    const Float4 t01 = r01.numerator * sum01 * reciprocal01, g01 = r01.denominator * r01.denominator * reciprocal01;
    const Float4 t23 = r23.numerator * sum23 * reciprocal23, g23 = r23.denominator * r23.denominator * reciprocal23;
    const Float4 t0 = t01, t1 = upperPair (t01), t2 = t23, t3 = upperPair (t23);
    const Float4 g0 = g01, g1 = upperPair (g01), g2 = g23, g3 = upperPair (g23);

    const Float4 g2g3 = g2 * g3;
    const Float4 t = (g * g) * ((t1 * t2) * g2g3); // g T1 G2 g T2 G3
    const Float4 gT0 = g * t0, gT1 = g * t1;
    const Float4 gT0G1 = gT0 * g1;
    const Float4 w = gT0G1 * t;                    // g T0 G1 t
    const Float4 b = (g * ti) * g0 * w;            // g Ti G0 w
    const Float4 y4 = ((g * t2) * g2g3 * s.z2 + g3 * s.z3 + (t * g1 * s.z1 + (w * g0 * s.z0 + b * x))) / (1.0f + b * k);

    const Float4 pe = ti * x, qe = k * ti;
    const Float4 p1 = (g * pe + s.z0) * g0, q1 = g * g0 * qe;
    const Float4 p2 = (gT0 * p1 + s.z1) * g1, q2 = gT0G1 * q1;
    const Float4 p3 = (gT1 * p2 + s.z2) * g2, q3 = gT1 * g2 * q2;
    const float twoG = 2.0f * g;
    const Float4 h0 = twoG * g0, h1 = twoG * g1, h2 = twoG * g2;
    const Float4 z0 = s.z0 + h0 * (pe - t0 * s.z0) - h0 * qe * y4;
    const Float4 z1 = s.z1 + h1 * (t0 * p1 - t1 * s.z1) - h1 * t0 * q1 * y4;
    const Float4 z2 = s.z2 + h2 * (t1 * p2 - t2 * s.z2) - h2 * t1 * q2 * y4;
    const Float4 z3 = s.z3 + twoG * t2 * p3 - twoG * (t2 * q3 + t3) * y4;
    s.z0 = z0;
    s.z1 = z1;
    s.z2 = z2;
    s.z3 = z3;

    const Float4 y1 = p1 - q1 * y4, y2 = p2 - q2 * y4, y3 = p3 - q3 * y4;
    const Float4 lp = (1.0f + 0.5f * k) * y4;
    const Float4 bp = 4.0f * (y2 - 2.0f * y3 + y4);
    const Float4 hp = (x - k * y4) - 4.0f * y1 + 6.0f * y2 - 4.0f * y3 + y4;
    return blendLowBandHigh (c.morph, lp, bp, hp);
}

template <typename V>
struct DiodeCouplings
{
    V t12, t23, t34, tin; // saturation gains of the couplings between stages 1-2, 2-3, 3-4, input-1
};

template <typename V>
struct DiodeStages
{
    V y1, y2, y3, y4;
};

template <typename V>
QUILLOTONE_FILTER_INLINE DiodeCouplings<V> diodeCouplings (V y1, V y2, V y3, V y4, V u) noexcept
{
    return { tanhRatio (y1 - y2), tanhRatio (y2 - y3), tanhRatio (y3 - y4), tanhRatio (u - y1) };
}

// Solves the four stages for one sample with the couplings held fixed.
template <typename V>
QUILLOTONE_FILTER_INLINE DiodeStages<V> diodeSolve (float g, float k, const BasicFilterMemories<V>& s, V x,
                                                    const DiodeCouplings<V>& t) noexcept
{
    const float h = 0.5f * g;
    const V a34 = g * t.t34;
    const V a23 = g * t.t23;
    const V ain = h * t.tin;

    const V inv4 = 1.0f / (1.0f + a34);
    const V d4p = s.d4 * inv4;
    const V t4 = a34 * inv4;

    const V inv3 = 1.0f / ((1.0f - t4) * a34 + a23 + 1.0f);
    const V h3 = (a34 * d4p + s.d3) * inv3;
    const V u3 = a23 * inv3;

    const V inv2 = 1.0f / ((1.0f - u3) * a23 + g * t.t12 + 1.0f);
    const V p2 = g * t.t12 * inv2;
    const V b2 = (a23 * h3 + s.d2) * inv2;

    const V aink = ain * k;
    const V y1 = (t.t12 * h * b2 + s.d1 + ain * x - ((b2 * u3 + h3) * t4 + d4p) * aink)
                 / (t.t12 * h * (1.0f - p2) + ain + 1.0f + u3 * t4 * p2 * aink);
    const V y2 = p2 * y1 + b2;
    const V y3 = u3 * y2 + h3;
    return { y1, y2, y3, t4 * y3 + d4p };
}

// Above this tuning (about 0.15 x rate) the diode ladder refines its coupling gains, see below.
constexpr float diodeRefineAboveG = 0.5f;

// Four-stage diode ladder; the couplings saturate on the difference of neighbouring stages. Coupling
// gains taken from the previous sample alone let a resonant ladder tuned above about a quarter of the
// rate lock into a loud limit cycle after a loud input. High tunings therefore solve a second time
// with the gains at the midpoint of the previous and the predicted stages (small signals are
// unaffected); lower ones, where one solve is stable, keep the single solve.
template <typename V>
QUILLOTONE_FILTER_INLINE V diodeStep (const Coefficients& c, BasicFilterMemories<V>& s, V x) noexcept
{
    const float g = c.g, k = c.k;
    DiodeStages<V> y = diodeSolve (g, k, s, x, diodeCouplings (s.y1, s.y2, s.y3, s.y4, s.uPrev));
    if (g > diodeRefineAboveG)
    {
        const V m1 = 0.5f * (y.y1 + s.y1), m2 = 0.5f * (y.y2 + s.y2), m3 = 0.5f * (y.y3 + s.y3);
        const V m4 = 0.5f * (y.y4 + s.y4), mu = 0.5f * (x - k * y.y4 + s.uPrev);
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
    const V tap = j < 1.0f ? y.y1 + (y.y2 - y.y1) * f : (j < 2.0f ? y.y2 + (y.y3 - y.y2) * f : y.y3 + (y.y4 - y.y3) * f);
    return c.diodeGain * tap;
}

template <typename V>
QUILLOTONE_FILTER_INLINE V formantStep (const Coefficients& c, BasicFilterMemories<V>& s, V x) noexcept
{
    constexpr float bandGain[3] = { 1.0f, 0.5f, 0.25f };
    V sum {};
    for (int i = 0; i < 3; ++i)
    {
        V yl;
        sum = sum + bandGain[i] * svfTick (x, c.formantA1[i], c.formantA2[i], c.formantA3[i], s.f1[i], s.f2[i], yl);
    }
    return 2.0f * c.formantQ * sum;
}

// Every model but the comb, on memories of one channel or of both side by side.
template <FilterType T, typename V>
QUILLOTONE_FILTER_INLINE V modelStep (const Coefficients& c, BasicFilterMemories<V>& m, V x) noexcept
{
    static_assert (T != FilterType::Comb);
    if constexpr (T == FilterType::Clean)
        return cleanStep (c, m, x);
    else if constexpr (T == FilterType::Ladder)
        return ladderStep (c, m, x);
    else if constexpr (T == FilterType::Diode)
        return diodeStep (c, m, x);
    else if constexpr (T == FilterType::Vintage)
        return vintageStep (c, m, x);
    else if constexpr (T == FilterType::SallenKey)
        return sallenKeyStep (c, m, x);
    else if constexpr (T == FilterType::Formant)
        return formantStep (c, m, x);
    else
        return notchStep (c, m, x);
}

template <typename V>
QUILLOTONE_FILTER_INLINE V driveStage (const Coefficients& c, V x) noexcept
{
    return c.drive > 0.0f ? rationalTanh (x * c.driveGain) : x * c.driveGain;
}

// Drive stage, the model, output scaling. A non-finite result (it cannot happen with limited input,
// but a voice must never stay dead) is silenced and flagged; the block then clears that channel.
// The same for both channels in lanes 0 and 1; failed collects the lanes that were not finite.
template <FilterType T>
QUILLOTONE_FILTER_INLINE simd::Float4 stereoSample (const Coefficients& c, BasicFilterMemories<simd::Float4>& m,
                                                    simd::Float4 x, simd::Float4& failed) noexcept
{
    using namespace simd;
    const Float4 y = modelStep<T> (c, m, driveStage (c, x)) * c.outputGain;
    const Float4 notFinite = notLess (abs (y), broadcast (std::numeric_limits<float>::infinity()));
    failed = either (failed, notFinite);
    return select (notFinite, broadcast (0.0f), y);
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

template <typename V>
QUILLOTONE_FILTER_INLINE V mixDryWet (V dry, V wet, float mix) noexcept
{
    return dry + mix * (wet - dry);
}

// The memories a model reads and writes: f (m.field...) for each field, over one or more sets.
template <FilterType T, typename F, typename... Memories>
void forEachMemory (F f, Memories&... m) noexcept
{
    if constexpr (T == FilterType::Clean || T == FilterType::Notch)
    {
        f (m.s1...);
        f (m.s2...);
    }
    else if constexpr (T == FilterType::Vintage || T == FilterType::SallenKey)
    {
        f (m.s1...);
        f (m.s2...);
        f (m.ybPrev...);
    }
    else if constexpr (T == FilterType::Ladder)
    {
        f (m.z0...);
        f (m.z1...);
        f (m.z2...);
        f (m.z3...);
        f (m.xPrev...);
    }
    else if constexpr (T == FilterType::Diode)
    {
        f (m.d1...);
        f (m.d2...);
        f (m.d3...);
        f (m.d4...);
        f (m.y1...);
        f (m.y2...);
        f (m.y3...);
        f (m.y4...);
        f (m.uPrev...);
    }
    else if constexpr (T == FilterType::Formant)
    {
        for (std::size_t i = 0; i < 3; ++i)
        {
            f (m.f1[i]...);
            f (m.f2[i]...);
        }
    }
}

// Both channels' memories of a model in lanes 0 (left) and 1 (right); lanes 2 and 3 stay at 0.
template <FilterType T>
BasicFilterMemories<simd::Float4> packMemories (FilterMemories& left, FilterMemories& right) noexcept
{
    BasicFilterMemories<simd::Float4> both;
    forEachMemory<T> ([] (simd::Float4& into, float l, float r) { into = simd::lanes (l, r, 0.0f, 0.0f); }, both, left,
                      right);
    return both;
}

template <FilterType T>
void unpackMemories (BasicFilterMemories<simd::Float4>& both, FilterMemories& left, FilterMemories& right) noexcept
{
    forEachMemory<T> (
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

FilterModel::CombLine::CombLine (FilterChannelState& channel, float* samples) noexcept
    : state (channel), x (samples), comb (channel.comb.data()), mask (static_cast<std::uint32_t> (channel.comb.size()) - 1),
      longest (static_cast<float> (mask + 1) - 4.0f), write (channel.combWrite)
{
}

template <typename Source>
QUILLOTONE_FILTER_INLINE void FilterModel::CombLine::oneSample (int i, const Source& schedule) noexcept
{
    const float dry = limitInput (x[i]);
    const float driven = schedule.drive (i) > 0.0f ? rationalTanh (dry * schedule.driveGain (i)) : dry * schedule.driveGain (i);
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
QUILLOTONE_FILTER_INLINE void FilterModel::CombLine::fourSamples (int i, const Source& schedule) noexcept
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

// Four samples at a time where the line is read at least five samples back (every read then
// finds a sample written before the four), one at a time elsewhere, the two channels side by side
// so that their recurrences overlap; the same arithmetic either way.
template <typename Source>
QUILLOTONE_FILTER_INLINE void FilterModel::combChannels (CombLine& a, CombLine& b, int m, const Source& schedule) noexcept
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

// The comb, each channel with its own line, in chunks: the coefficients of every sample of a chunk
// first (as the glide gives them), then each channel.
void FilterModel::runComb (float* l, float* r, int numSamples) noexcept
{
    bool failedL = false, failedR = false;
    for (int done = 0; done < numSamples; done += stereoChunk)
    {
        const int m = std::min (stereoChunk, numSamples - done);
        CombLine a { left, l + done }, b { right, r + done };
        if (glideRemaining == 0 && mixRemaining == 0)
        {
            // Settings held: the same coefficients for every sample.
            const CombSettings held { current, mixCurrent };
            combChannels (a, b, m, held);
        }
        else
        {
            CombSchedule schedule;
            scheduleComb (m, schedule);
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

// What the glide does sample by sample, recorded: the same steps as the other models' loops.
void FilterModel::scheduleComb (int m, CombSchedule& schedule) noexcept
{
    Coefficients c = current;
    int glide = glideRemaining, mixLeft = mixRemaining;
    float mix = mixCurrent;
    for (int i = 0; i < m; ++i)
    {
        // Samples that glide the coefficients or the mix always mix; later ones only below 1.
        const bool gliding = glide > 0 || mixLeft > 0;
        if (glide > 0)
        {
            if (--glide == 0)
                c = target;
            else
                advanceCoefficients<FilterType::Comb> (c, step);
        }
        if (mixLeft > 0)
            mix = --mixLeft > 0 ? mix + mixStep : mixTarget;
        schedule.delayOf[i] = c.combDelay;
        schedule.feedbackOf[i] = c.combFeedback;
        schedule.driveOf[i] = c.drive;
        schedule.driveGainOf[i] = c.driveGain;
        schedule.outputGainOf[i] = c.outputGain;
        schedule.mixOf[i] = mix;
        schedule.mixedOf[i] = gliding || mix != 1.0f;
    }
    current = c;
    glideRemaining = glide;
    mixRemaining = mixLeft;
    mixCurrent = mix;
}

// The models without a delay line, both channels at once.
template <FilterType T>
void FilterModel::runStereo (float* l, float* r, int numSamples) noexcept
{
    using namespace simd;
    auto memories = packMemories<T> (left.memories, right.memories);
    Float4 failed = broadcast (0.0f);
    Coefficients c = current;
    const auto input = [l, r] (int i) { return limitInput (lanes (l[i], r[i], 0.0f, 0.0f)); };
    const auto output = [l, r] (int i, Float4 y) {
        l[i] = firstLane (y);
        r[i] = secondLane (y);
    };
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
            const Float4 dry = input (i);
            output (i, mixDryWet (dry, stereoSample<T> (c, memories, dry, failed), mix));
        }
        current = c;
        glideRemaining = glide;
        mixRemaining = mixLeft;
        mixCurrent = mix;
    }

    if (mixCurrent == 1.0f)
    {
        for (; i < numSamples; ++i)
            output (i, stereoSample<T> (c, memories, input (i), failed));
    }
    else
    {
        const float m = mixCurrent;
        for (; i < numSamples; ++i)
        {
            const Float4 dry = input (i);
            output (i, mixDryWet (dry, stereoSample<T> (c, memories, dry, failed), m));
        }
    }
    unpackMemories<T> (memories, left.memories, right.memories);
    const int failedLanes = laneBits (failed);
    if ((failedLanes & 1) != 0) [[unlikely]]
        left.clear();
    if ((failedLanes & 2) != 0) [[unlikely]]
        right.clear();
}

void FilterModel::processBlock (float* l, float* r, int numSamples) noexcept
{
    switch (currentType)
    {
        case FilterType::Clean: runStereo<FilterType::Clean> (l, r, numSamples); break;
        case FilterType::Ladder: runStereo<FilterType::Ladder> (l, r, numSamples); break;
        case FilterType::Diode: runStereo<FilterType::Diode> (l, r, numSamples); break;
        case FilterType::Vintage: runStereo<FilterType::Vintage> (l, r, numSamples); break;
        case FilterType::SallenKey: runStereo<FilterType::SallenKey> (l, r, numSamples); break;
        case FilterType::Comb: runComb (l, r, numSamples); break;
        case FilterType::Formant: runStereo<FilterType::Formant> (l, r, numSamples); break;
        case FilterType::Notch: runStereo<FilterType::Notch> (l, r, numSamples); break;
    }
}

void FilterModel::process (float& l, float& r) noexcept
{
    processBlock (&l, &r, 1);
}
} // namespace quillotone
