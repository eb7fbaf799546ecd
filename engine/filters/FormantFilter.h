#pragma once

#include "engine/filters/FilterCore.h"

#include <array>

namespace quillotone
{
// Three formant frequencies (Hz) for each of the five vowels the formant model's morph walks through.
inline constexpr std::array<std::array<float, 3>, 5> formantVowelTable { {
    { 730.0f, 1090.0f, 2440.0f },
    { 530.0f, 1840.0f, 2480.0f },
    { 270.0f, 2290.0f, 3010.0f },
    { 570.0f, 840.0f, 2410.0f },
    { 300.0f, 870.0f, 2240.0f },
} };

// Three band-passes on the formants of a vowel: the morph walks through the vowels, the cutoff
// shifts them (1000 Hz leaves them where they are), the resonance narrows them.
struct FormantFilter
{
    static constexpr FilterType type = FilterType::Formant;
    static constexpr bool halfPreScale = false;

    static void tune (FilterCoefficients& c, const FilterSettings& settings) noexcept;

    // One channel or both (C = FilterCoefficients), or several voices (C = LaneCoefficients<V>).
    template <typename V, typename C>
    static QUILLOTONE_FORCE_INLINE V step (const C& c, BasicFilterMemories<V>& s, V x) noexcept
    {
        constexpr float bandGain[3] = { 1.0f, 0.5f, 0.25f };
        V sum {};
        for (std::size_t i = 0; i < 3; ++i)
        {
            V yl;
            sum = sum + bandGain[i] * svfTick (x, c.formantA1[i], c.formantA2[i], c.formantA3[i], s.f1[i], s.f2[i], yl);
        }
        return 2.0f * c.formantQ * sum;
    }

    // f (m.field...) for each memory the model reads and writes, over one or more sets.
    template <typename F, typename... Memories>
    static void forEachMemory (F f, Memories&... m) noexcept
    {
        for (std::size_t i = 0; i < 3; ++i)
        {
            f (m.f1[i]...);
            f (m.f2[i]...);
        }
    }
};
} // namespace quillotone
