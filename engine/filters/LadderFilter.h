#pragma once

#include "engine/filters/FilterCore.h"

namespace quillotone
{
// Four saturating one-pole stages with feedback from the fourth, solved without a unit delay; the
// morph walks from the low-pass output through band-pass to high-pass. It oscillates on its own, at a
// bounded level, at full resonance.
struct LadderFilter
{
    static constexpr FilterType type = FilterType::Ladder;
    static constexpr bool halfPreScale = true;

    static void tune (FilterCoefficients& c, const FilterSettings& settings) noexcept;

    // Stage gains T = tanhRatio (stage state), G = 1 / (1 + g T), the fourth stage's output y4 in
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
    static QUILLOTONE_FORCE_INLINE simd::Float4 step (const FilterCoefficients& c, BasicFilterMemories<simd::Float4>& s,
                                                       simd::Float4 x) noexcept
    {
        using namespace simd;
        const float g = c.g;
        const Float4 u = inputStage (c.k, s, x);
        const auto r01 = ratioParts (lowPairs (s.z0, s.z1));
        const auto r23 = ratioParts (lowPairs (s.z2, s.z3));
        const auto g01 = stageGains (g, r01), g23 = stageGains (g, r23);
        const StageGains<Float4> gains { g01.t, upperPair (g01.t), g23.t, upperPair (g23.t),
                                         g01.g, upperPair (g01.g), g23.g, upperPair (g23.g) };
        return solve (c.g, c.k, c.morph, s, x, inputGain (u), gains);
    }

    // Several voices, one per lane, with the same arithmetic lane by lane: each stage in a vector of
    // its own.
    template <typename V>
    static QUILLOTONE_FORCE_INLINE V step (const LaneCoefficients<V>& c, BasicFilterMemories<V>& s, V x) noexcept
    {
        const V u = inputStage (c.k, s, x);
        const auto s0 = stageGains (c.g, ratioParts (s.z0)), s1 = stageGains (c.g, ratioParts (s.z1));
        const auto s2 = stageGains (c.g, ratioParts (s.z2)), s3 = stageGains (c.g, ratioParts (s.z3));
        const StageGains<V> gains { s0.t, s1.t, s2.t, s3.t, s0.g, s1.g, s2.g, s3.g };
        return solve (c.g, c.k, c.morph, s, x, inputGain (u), gains);
    }

    // f (m.field...) for each memory the model reads and writes, over one or more sets.
    template <typename F, typename... Memories>
    static void forEachMemory (F f, Memories&... m) noexcept
    {
        f (m.z0...);
        f (m.z1...);
        f (m.z2...);
        f (m.z3...);
        f (m.xPrev...);
    }

private:
    template <typename V>
    struct RatioParts
    {
        V numerator, denominator;
    };

    template <typename V>
    struct GainPair
    {
        V t, g;
    };

    template <typename V>
    struct StageGains
    {
        V t0, t1, t2, t3, g0, g1, g2, g3;
    };

    // tanhRatio (y) = numerator / denominator, the division left to the caller.
    template <typename V>
    static QUILLOTONE_FORCE_INLINE RatioParts<V> ratioParts (V y) noexcept
    {
        const V y2 = min (y * y, broadcastAs<V> (1.0e8f));
        const V y4 = y2 * y2;
        return { y4 + 105.0f * y2 + 945.0f, 15.0f * y4 + 420.0f * y2 + 945.0f };
    }

    // A stage's saturation gain T = N / D and G = 1 / (1 + g T) = D / (D + g N), from one reciprocal.
    template <typename V, typename G>
    static QUILLOTONE_FORCE_INLINE GainPair<V> stageGains (G g, const RatioParts<V>& r) noexcept
    {
        const V sum = r.denominator + g * r.numerator;
        const V reciprocal = 1.0f / (r.denominator * sum);
        return { r.numerator * sum * reciprocal, r.denominator * r.denominator * reciprocal };
    }

    // The input of the first stage, less the feedback; remembers the input.
    template <typename V, typename G>
    static QUILLOTONE_FORCE_INLINE V inputStage (G k, BasicFilterMemories<V>& s, V x) noexcept
    {
        const V u = 0.5f * (x + s.xPrev) - k * s.z3;
        s.xPrev = x;
        return u;
    }

    template <typename V>
    static QUILLOTONE_FORCE_INLINE V inputGain (V u) noexcept
    {
        const auto ri = ratioParts (u);
        return ri.numerator / ri.denominator;
    }

    // y4 from the stage gains, then the other stages, the new states and the output blend.
    template <typename V, typename G>
    static QUILLOTONE_FORCE_INLINE V solve (G g, G k, G morph, BasicFilterMemories<V>& s, V x, V ti,
                                             const StageGains<V>& gains) noexcept
    {
        const V t0 = gains.t0, t1 = gains.t1, t2 = gains.t2, t3 = gains.t3;
        const V g0 = gains.g0, g1 = gains.g1, g2 = gains.g2, g3 = gains.g3;
        const V g2g3 = g2 * g3;
        const V t = (g * g) * ((t1 * t2) * g2g3); // g T1 G2 g T2 G3
        const V gT0 = g * t0, gT1 = g * t1;
        const V gT0G1 = gT0 * g1;
        const V w = gT0G1 * t;                    // g T0 G1 t
        const V b = (g * ti) * g0 * w;            // g Ti G0 w
        const V y4 = ((g * t2) * g2g3 * s.z2 + g3 * s.z3 + (t * g1 * s.z1 + (w * g0 * s.z0 + b * x))) / (1.0f + b * k);

        const V pe = ti * x, qe = k * ti;
        const V p1 = (g * pe + s.z0) * g0, q1 = g * g0 * qe;
        const V p2 = (gT0 * p1 + s.z1) * g1, q2 = gT0G1 * q1;
        const V p3 = (gT1 * p2 + s.z2) * g2, q3 = gT1 * g2 * q2;
        const G twoG = 2.0f * g;
        const V h0 = twoG * g0, h1 = twoG * g1, h2 = twoG * g2;
        const V z0 = s.z0 + h0 * (pe - t0 * s.z0) - h0 * qe * y4;
        const V z1 = s.z1 + h1 * (t0 * p1 - t1 * s.z1) - h1 * t0 * q1 * y4;
        const V z2 = s.z2 + h2 * (t1 * p2 - t2 * s.z2) - h2 * t1 * q2 * y4;
        const V z3 = s.z3 + twoG * t2 * p3 - twoG * (t2 * q3 + t3) * y4;
        s.z0 = z0;
        s.z1 = z1;
        s.z2 = z2;
        s.z3 = z3;

        const V y1 = p1 - q1 * y4, y2 = p2 - q2 * y4, y3 = p3 - q3 * y4;
        const V lp = (1.0f + 0.5f * k) * y4;
        const V bp = 4.0f * (y2 - 2.0f * y3 + y4);
        const V hp = (x - k * y4) - 4.0f * y1 + 6.0f * y2 - 4.0f * y3 + y4;
        return blendLowBandHigh (morph, lp, bp, hp);
    }
};
} // namespace quillotone
