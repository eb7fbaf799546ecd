#pragma once

#include "engine/filters/FilterCore.h"

namespace quillotone
{
// State-variable filter whose damping rises with the band-pass level, so loud signals soften the
// resonance; the morph walks from low-pass through band-pass to high-pass.
struct VintageFilter
{
    static constexpr FilterType type = FilterType::Vintage;
    static constexpr bool halfPreScale = true;

    static void tune (FilterCoefficients& c, const FilterSettings& settings) noexcept;

    // One channel or both (C = FilterCoefficients), or several voices (C = LaneCoefficients<V>).
    template <typename V, typename C>
    static QUILLOTONE_FORCE_INLINE V step (const C& c, BasicFilterMemories<V>& s, V x) noexcept
    {
        const V d = c.k + c.g + (1.0f - tanhRatio (1.5f * s.ybPrev));
        V hp, yb, yl;
        saturatingSvf (c, s, x, d, hp, yb, yl);
        return blendLowBandHigh (c.morph, yl, c.k * yb, hp);
    }

    // f (m.field...) for each memory the model reads and writes, over one or more sets.
    template <typename F, typename... Memories>
    static void forEachMemory (F f, Memories&... m) noexcept
    {
        f (m.s1...);
        f (m.s2...);
        f (m.ybPrev...);
    }
};
} // namespace quillotone
