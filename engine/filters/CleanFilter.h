#pragma once

#include "engine/filters/FilterCore.h"

namespace quillotone
{
// Trapezoidal state-variable filter whose morph walks from low-pass through band-pass to high-pass.
struct CleanFilter
{
    static constexpr FilterType type = FilterType::Clean;
    static constexpr bool halfPreScale = false;

    static void tune (FilterCoefficients& c, const FilterSettings& settings) noexcept;

    // One channel or both (C = FilterCoefficients), or several voices (C = LaneCoefficients<V>).
    template <typename V, typename C>
    static QUILLOTONE_FORCE_INLINE V step (const C& c, BasicFilterMemories<V>& s, V x) noexcept
    {
        V yl;
        const V yb = svfTick (x, c.a1, c.a2, c.a3, s.s1, s.s2, yl);
        const V bp = c.k * yb;
        return blendLowBandHigh (c.morph, yl, bp, x - bp - yl);
    }

    // f (m.field...) for each memory the model reads and writes, over one or more sets.
    template <typename F, typename... Memories>
    static void forEachMemory (F f, Memories&... m) noexcept
    {
        f (m.s1...);
        f (m.s2...);
    }
};
} // namespace quillotone
