#pragma once

#include "engine/filters/FilterCore.h"

#include <cmath>
#include <type_traits>

namespace quillotone
{
// Four-stage diode ladder; the couplings saturate on the difference of neighbouring stages, and the
// morph moves the output tap from one pole to four. It oscillates on its own, at a bounded level, at
// full resonance.
struct DiodeFilter
{
    static constexpr FilterType type = FilterType::Diode;
    static constexpr bool halfPreScale = true;

    // The tuning that puts the resonance peak on the cutoff: a little above it, and more at low
    // resonance, where the stages' coupling pulls the peak down. At most maxCutoff.
    static float compensatedCutoff (float cutoffHz, float resonance, float maxCutoff) noexcept;

    static void tune (FilterCoefficients& c, const FilterSettings& settings) noexcept;

    // Coupling gains taken from the previous sample alone let a resonant ladder tuned above about a
    // quarter of the rate lock into a loud limit cycle after a loud input. High tunings therefore
    // solve a second time with the gains at the midpoint of the previous and the predicted stages
    // (small signals are unaffected); lower ones, where one solve is stable, keep the single solve.
    // One channel or both (C = FilterCoefficients), or several voices (C = LaneCoefficients<V>).
    template <typename V, typename C>
    static QUILLOTONE_FORCE_INLINE V step (const C& c, BasicFilterMemories<V>& s, V x) noexcept
    {
        const auto g = c.g, k = c.k;
        Stages<V> y = solve (g, k, s, x, couplings (s.y1, s.y2, s.y3, s.y4, s.uPrev));
        if constexpr (std::is_same_v<C, FilterCoefficients>)
        {
            if (g > refineAboveG)
                y = refine (g, k, s, x, y);
        }
        else
        {
            const V high = g > broadcastAs<V> (refineAboveG);
            if (any (high))
            {
                const Stages<V> refined = refine (g, k, s, x, y);
                y = { select (high, refined.y1, y.y1), select (high, refined.y2, y.y2), select (high, refined.y3, y.y3),
                      select (high, refined.y4, y.y4) };
            }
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
        return c.diodeGain * tap (c.morph, y);
    }

    // f (m.field...) for each memory the model reads and writes, over one or more sets.
    template <typename F, typename... Memories>
    static void forEachMemory (F f, Memories&... m) noexcept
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

private:
    // Above this tuning (about 0.15 x rate) the ladder refines its coupling gains.
    static constexpr float refineAboveG = 0.5f;

    template <typename V>
    struct Couplings
    {
        V t12, t23, t34, tin; // saturation gains of the couplings between stages 1-2, 2-3, 3-4, input-1
    };

    template <typename V>
    struct Stages
    {
        V y1, y2, y3, y4;
    };

    // The second solve, with the couplings at the midpoint of the previous stages and the first solve's.
    template <typename V, typename G>
    static QUILLOTONE_FORCE_INLINE Stages<V> refine (G g, G k, const BasicFilterMemories<V>& s, V x, const Stages<V>& y) noexcept
    {
        const V m1 = 0.5f * (y.y1 + s.y1), m2 = 0.5f * (y.y2 + s.y2), m3 = 0.5f * (y.y3 + s.y3);
        const V m4 = 0.5f * (y.y4 + s.y4), mu = 0.5f * (x - k * y.y4 + s.uPrev);
        return solve (g, k, s, x, couplings (m1, m2, m3, m4, mu));
    }

    // The tap walks from one pole (y1) to four (y4).
    template <typename V>
    static QUILLOTONE_FORCE_INLINE V tap (float morph, const Stages<V>& y) noexcept
    {
        const float position = 3.0f * morph;
        const float j = std::min (std::floor (position), 2.0f);
        const float f = position - j;
        return j < 1.0f ? y.y1 + (y.y2 - y.y1) * f : (j < 2.0f ? y.y2 + (y.y3 - y.y2) * f : y.y3 + (y.y4 - y.y3) * f);
    }

    template <typename V>
    static QUILLOTONE_FORCE_INLINE V tap (V morph, const Stages<V>& y) noexcept
    {
        const V position = 3.0f * morph;
        // floor (position): the truncation, less 1 where that rounded up.
        const V truncated = toFloat (truncate (position));
        const V j = min (select (truncated > position, truncated - 1.0f, truncated), broadcastAs<V> (2.0f));
        const V f = position - j;
        return select (j < broadcastAs<V> (1.0f), y.y1 + (y.y2 - y.y1) * f,
                       select (j < broadcastAs<V> (2.0f), y.y2 + (y.y3 - y.y2) * f, y.y3 + (y.y4 - y.y3) * f));
    }

    template <typename V>
    static QUILLOTONE_FORCE_INLINE Couplings<V> couplings (V y1, V y2, V y3, V y4, V u) noexcept
    {
        return { tanhRatio (y1 - y2), tanhRatio (y2 - y3), tanhRatio (y3 - y4), tanhRatio (u - y1) };
    }

    // Solves the four stages for one sample with the couplings held fixed.
    template <typename V, typename G>
    static QUILLOTONE_FORCE_INLINE Stages<V> solve (G g, G k, const BasicFilterMemories<V>& s, V x,
                                                     const Couplings<V>& t) noexcept
    {
        const G h = 0.5f * g;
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
};
} // namespace quillotone
