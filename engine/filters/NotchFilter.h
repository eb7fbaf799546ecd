#pragma once

#include "engine/filters/FilterCore.h"

namespace quillotone
{
// State-variable notch: the input less the band-pass; the morph widens the notch.
struct NotchFilter
{
    static constexpr FilterType type = FilterType::Notch;
    static constexpr bool halfPreScale = false;

    static void tune (FilterCoefficients& c, const FilterSettings& settings) noexcept;

    // One channel or both (C = FilterCoefficients), or several voices (C = LaneCoefficients<V>).
    template <typename V, typename C>
    static QUILLOTONE_FORCE_INLINE V step (const C& c, BasicFilterMemories<V>& s, V x) noexcept
    {
        V yl;
        const V yb = svfTick (x, c.a1, c.a2, c.a3, s.s1, s.s2, yl);
        return x - c.k * yb;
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
