#pragma once

// What the eight filter models share: their types, memories and coefficients, the glide that moves
// the coefficients sample by sample, and the small steps every model's sample is built from.

#include "engine/dsp/Float4.h"
#include "engine/dsp/ForceInline.h"
#include "engine/dsp/RationalTanh.h"
#include "engine/filters/TanhRatio.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace quillotone
{
// The fltN_type choices, in choice order.
enum class FilterType : int
{
    Clean = 0,
    Ladder = 1,
    Diode = 2,
    Vintage = 3,
    SallenKey = 4,
    Comb = 5,
    Formant = 6,
    Notch = 7
};

inline constexpr int filterTypeCount = 8;

// The memories of one channel (T = float), or of both channels side by side in the lanes of a
// vector while a block runs. Each model uses only its own fields; reset zeroes all of them.
template <typename T>
struct BasicFilterMemories
{
    // Clean, Notch, Vintage, Sallen-Key
    T s1 {}, s2 {}, ybPrev {};
    // Ladder
    T z0 {}, z1 {}, z2 {}, z3 {}, xPrev {};
    // Diode
    T d1 {}, d2 {}, d3 {}, d4 {};
    T y1 {}, y2 {}, y3 {}, y4 {}, uPrev {};
    // Formant: two memories per band-pass
    std::array<T, 3> f1 {}, f2 {};
};

using FilterMemories = BasicFilterMemories<float>;

struct FilterChannelState
{
    FilterMemories memories;
    std::vector<float> comb; // power-of-two length
    std::uint32_t combWrite = 0;

    void clear() noexcept;         // everything, comb buffer included
    void clearMemories() noexcept; // everything but the comb buffer
    void clearComb() noexcept;
};

// The settings a model derives its coefficients from, after clamping.
struct FilterSettings
{
    double rate = 48000.0;
    float cutoffHz = 1000.0f, resonance = 0.0f, drive = 0.0f, morph = 0.0f;
};

// Everything one sample of filtering reads.
struct FilterCoefficients
{
    float g = 0.0f;        // tan (pi fc / fs)
    float k = 2.0f;        // resonance or damping factor of the model
    float morph = 0.0f;
    float drive = 0.0f;    // 0 bypasses the saturator
    float combDelay = 1.0f;
    float combFeedback = 0.0f;
    float diodeGain = 1.0f;  // output level correction of the diode ladder
    std::array<float, 3> formantG { 0.0f, 0.0f, 0.0f };
    float formantQ = 1.0f;
    // derived from the above
    float a1 = 1.0f, a2 = 0.0f, a3 = 0.0f;
    std::array<float, 3> formantA1 { 1.0f, 1.0f, 1.0f }, formantA2 {}, formantA3 {};
    float driveGain = 1.0f;  // 1 + 6 drive, times the model's pre-scale
    float outputGain = 1.0f; // the model's post-scale times (1 + drive) / (1 + 2 drive) when driven
};

// The coefficients of several voices side by side, one voice per lane: the fields of
// FilterCoefficients that the sample steps read, as vectors.
template <typename V>
struct LaneCoefficients
{
    V g, k, morph, drive, diodeGain, formantQ, a1, a2, a3;
    std::array<V, 3> formantA1, formantA2, formantA3;
    V driveGain, outputGain;
};

// Where the coefficients and the dry/wet mix are and where they are going: each of the next
// `remaining` samples moves the coefficients by `step`, the last one lands on `target`; the mix
// likewise.
struct FilterGlide
{
    FilterCoefficients current, target, step;
    int remaining = 0;
    float mixCurrent = 1.0f, mixTarget = 1.0f, mixStep = 0.0f;
    int mixRemaining = 0;

    bool active() const noexcept { return remaining > 0 || mixRemaining > 0; }
};

// x in every lane of a V.
template <typename V>
QUILLOTONE_FORCE_INLINE V broadcastAs (float x) noexcept
{
    return V {} + x;
}

// tanhRatio and rationalTanh of each lane of a wider vector (the kernels of the wider
// instruction sets): the expressions of the Float4 forms, found for other lane types by their own
// operations.
template <typename V>
    requires (! std::is_same_v<V, float> && ! std::is_same_v<V, simd::Float4>)
QUILLOTONE_FORCE_INLINE V tanhRatio (V y) noexcept
{
    const V y2 = min (y * y, broadcastAs<V> (1.0e8f));
    const V y4 = y2 * y2;
    return (y4 + broadcastAs<V> (105.0f) * y2 + broadcastAs<V> (945.0f))
           / (broadcastAs<V> (15.0f) * y4 + broadcastAs<V> (420.0f) * y2 + broadcastAs<V> (945.0f));
}

template <typename V>
    requires (! std::is_same_v<V, float> && ! std::is_same_v<V, simd::Float4>)
QUILLOTONE_FORCE_INLINE V rationalTanh (V v) noexcept
{
    const V u = clamp (v, broadcastAs<V> (-3.0f), broadcastAs<V> (3.0f));
    const V u2 = u * u;
    return u * (u2 + broadcastAs<V> (27.0f)) / (broadcastAs<V> (9.0f) * u2 + broadcastAs<V> (27.0f));
}

// Internal to each file that runs the filters, so that no copy built for a wider instruction set
// can stand in for another.
namespace
{

// Inputs beyond this (+60 dBFS) are not audio; they are clipped so that no state can overflow.
constexpr float filterInputLimit = 1000.0f;

QUILLOTONE_FORCE_INLINE float limitInput (float x) noexcept
{
    const float number = x == x ? x : 0.0f; // NaN becomes silence
    return std::min (std::max (number, -filterInputLimit), filterInputLimit);
}

QUILLOTONE_FORCE_INLINE simd::Float4 limitInput (simd::Float4 x) noexcept
{
    using namespace simd;
    const Float4 number = select (isNaN (x), broadcast (0.0f), x);
    return min (max (number, broadcast (-filterInputLimit)), broadcast (filterInputLimit));
}


// limitInput of each lane of a wider vector.
template <typename V>
    requires (! std::is_same_v<V, simd::Float4>)
QUILLOTONE_FORCE_INLINE V limitInput (V x) noexcept
{
    const V number = select (isNaN (x), broadcastAs<V> (0.0f), x);
    return min (max (number, broadcastAs<V> (-filterInputLimit)), broadcastAs<V> (filterInputLimit));
}

inline void svfCoefficients (float g, float k, float& a1, float& a2, float& a3) noexcept
{
    a1 = 1.0f / (1.0f + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

// The model steps take V = float (one channel) or simd::Float4 (both channels in lanes 0 and 1):
// the same expressions, so each lane rounds as one float would.

template <typename V>
QUILLOTONE_FORCE_INLINE V blendLowBandHigh (float morph, V lp, V bp, V hp) noexcept
{
    return morph < 0.5f ? lp + 2.0f * morph * (bp - lp) : bp + (2.0f * morph - 1.0f) * (hp - bp);
}

// The same with a morph per lane.
template <typename V>
QUILLOTONE_FORCE_INLINE V blendLowBandHigh (V morph, V lp, V bp, V hp) noexcept
{
    return select (morph < broadcastAs<V> (0.5f), lp + 2.0f * morph * (bp - lp), bp + (2.0f * morph - 1.0f) * (hp - bp));
}

// One trapezoidal SVF update; returns the band-pass, writes the low-pass.
template <typename V, typename A>
QUILLOTONE_FORCE_INLINE V svfTick (V x, A a1, A a2, A a3, V& s1, V& s2, V& yl) noexcept
{
    const V e = x - s2;
    const V yb = a1 * s1 + a2 * e;
    yl = s2 + a2 * s1 + a3 * e;
    s1 = 2.0f * yb - s1;
    s2 = 2.0f * yl - s2;
    return yb;
}

// SVF whose damping d grows with the previous band-pass level (the vintage and Sallen-Key models);
// returns hp, writes yb and yl.
template <typename V, typename C>
QUILLOTONE_FORCE_INLINE void saturatingSvf (const C& c, BasicFilterMemories<V>& s, V x, V d, V& hp,
                                             V& yb, V& yl) noexcept
{
    hp = (x - d * s.s1 - s.s2) / (1.0f + c.g * d);
    yb = c.g * hp + s.s1;
    s.ybPrev = yb;
    s.s1 = 2.0f * yb - s.s1;
    yl = c.g * yb + s.s2;
    s.s2 = 2.0f * yl - s.s2;
}

template <typename V>
QUILLOTONE_FORCE_INLINE V driveStage (const FilterCoefficients& c, V x) noexcept
{
    return c.drive > 0.0f ? rationalTanh (x * c.driveGain) : x * c.driveGain;
}

template <typename V>
QUILLOTONE_FORCE_INLINE V driveStage (const LaneCoefficients<V>& c, V x) noexcept
{
    const V linear = x * c.driveGain;
    return select (c.drive > broadcastAs<V> (0.0f), rationalTanh (linear), linear);
}

template <typename V>
QUILLOTONE_FORCE_INLINE V mixDryWet (V dry, V wet, float mix) noexcept
{
    return dry + mix * (wet - dry);
}

// The drive gains of a model: its pre-scale (half for the models that saturate inside) and the
// level compensation of the drive.
inline void deriveDriveGains (FilterCoefficients& c, bool halfPreScale) noexcept
{
    c.driveGain = (1.0f + 6.0f * c.drive) * (halfPreScale ? 0.5f : 1.0f);
    const float compensation = c.drive > 0.0f ? (1.0f + c.drive) / (1.0f + 2.0f * c.drive) : 1.0f;
    c.outputGain = (halfPreScale ? 2.0f : 1.0f) * compensation;
}

// One sample of a glide: the values the model reads move by their step. The drive gains glide
// directly, so a glide costs no more than the one division of the recomputed state-variable gains.
template <FilterType T>
QUILLOTONE_FORCE_INLINE void advanceCoefficients (FilterCoefficients& c, const FilterCoefficients& step) noexcept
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

// One sample of the glide of coefficients c and mix: what the block loops do before each sample.
template <FilterType T>
QUILLOTONE_FORCE_INLINE void advanceGlide (FilterGlide& glide, FilterCoefficients& c, int& remaining, float& mix,
                                            int& mixRemaining) noexcept
{
    if (remaining > 0)
    {
        if (--remaining == 0)
            c = glide.target;
        else
            advanceCoefficients<T> (c, glide.step);
    }
    if (mixRemaining > 0)
        mix = --mixRemaining > 0 ? mix + glide.mixStep : glide.mixTarget;
}
} // namespace

} // namespace quillotone
