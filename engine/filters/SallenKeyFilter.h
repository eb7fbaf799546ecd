#pragma once

#include "engine/filters/FilterCore.h"

namespace quillotone
{
// Sallen-Key style low-pass whose morph fades to high-pass; it oscillates on its own, at a bounded
// level, at full resonance.
struct SallenKeyFilter
{
    static constexpr FilterType type = FilterType::SallenKey;
    static constexpr bool halfPreScale = true;

    static void tune (FilterCoefficients& c, const FilterSettings& settings) noexcept;

    // At full resonance the damping k is negative and only the level-dependent term holds the
    // oscillation. Taken from the previous sample alone, that term can miss an oscillation near a
    // quarter of the rate (the band output is then near zero every other sample) and let it grow
    // without bound; the damping is therefore evaluated again on the band output that the first
    // estimate predicts for this sample. Small signals and slow ones are hardly affected.
    // One channel or both (C = FilterCoefficients), or several voices (C = LaneCoefficients<V>).
    template <typename V, typename C>
    static QUILLOTONE_FORCE_INLINE V step (const C& c, BasicFilterMemories<V>& s, V x) noexcept
    {
        const V predicted = predictBand (c, s, x, damping (c, s.ybPrev));
        const V d = damping (c, predicted);
        V hp, yb, yl;
        saturatingSvf (c, s, x, d, hp, yb, yl);
        return yl + c.morph * (hp - yl);
    }

    // f (m.field...) for each memory the model reads and writes, over one or more sets.
    template <typename F, typename... Memories>
    static void forEachMemory (F f, Memories&... m) noexcept
    {
        f (m.s1...);
        f (m.s2...);
        f (m.ybPrev...);
    }

private:
    template <typename V, typename C>
    static QUILLOTONE_FORCE_INLINE V damping (const C& c, V level) noexcept
    {
        return c.k + c.g + 2.0f * (1.0f - tanhRatio (2.0f * level));
    }

    // Band-pass output of the saturating SVF for a damping d, leaving the state alone.
    template <typename V, typename C>
    static QUILLOTONE_FORCE_INLINE V predictBand (const C& c, const BasicFilterMemories<V>& s, V x, V d) noexcept
    {
        return c.g * (x - d * s.s1 - s.s2) / (1.0f + c.g * d) + s.s1;
    }
};
} // namespace quillotone
