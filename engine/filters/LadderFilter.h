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
    static QUILLOTONE_FILTER_INLINE simd::Float4 step (const FilterCoefficients& c, BasicFilterMemories<simd::Float4>& s,
                                                       simd::Float4 x) noexcept
    {
        using namespace simd;
        const float g = c.g, k = c.k;
        const Float4 u = 0.5f * (x + s.xPrev) - k * s.z3;
        s.xPrev = x;

        const auto r01 = ratioParts (lowPairs (s.z0, s.z1));
        const auto r23 = ratioParts (lowPairs (s.z2, s.z3));
        const auto ri = ratioParts (u);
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

    // tanhRatio (y) = numerator / denominator, the division left to the caller.
    static QUILLOTONE_FILTER_INLINE RatioParts<simd::Float4> ratioParts (simd::Float4 y) noexcept
    {
        using namespace simd;
        const Float4 y2 = min (y * y, broadcast (1.0e8f));
        const Float4 y4 = y2 * y2;
        return { y4 + 105.0f * y2 + 945.0f, 15.0f * y4 + 420.0f * y2 + 945.0f };
    }
};
} // namespace quillotone
