/*
 * Tunes three band-passes for step to run: neighbouring vowels are interpolated by the morph,
 * scaled by the cutoff and limited to 0.45 of the sample rate, below the tangent's pole at half of
 * it.
 */
#include "engine/filters/FormantFilter.h"

#include <cmath>
#include <numbers>

namespace quillotone
{
void FormantFilter::tune (FilterCoefficients& c, const FilterSettings& settings) noexcept
{
    const float maxFormant = static_cast<float> (0.45 * settings.rate);
    const float shift = std::clamp (settings.cutoffHz / 1000.0f, 0.25f, 4.0f);
    // The cap at 3 keeps j + 1 inside the table: morph 1 gives j = 3, t = 1, the last vowel.
    const int j = std::min (static_cast<int> (4.0f * settings.morph), 3);
    const float t = 4.0f * settings.morph - static_cast<float> (j);
    c.formantQ = 0.35f * (1.0f - 0.9f * settings.resonance) + 0.03f;
    for (std::size_t i = 0; i < 3; ++i)
    {
        const float from = formantVowelTable[static_cast<std::size_t> (j)][i];
        const float to = formantVowelTable[static_cast<std::size_t> (j + 1)][i];
        const float f = std::clamp ((from + (to - from) * t) * shift, 40.0f, maxFormant);
        c.formantG[i] = static_cast<float> (std::tan (std::numbers::pi * f / settings.rate));
        svfCoefficients (c.formantG[i], c.formantQ, c.formantA1[i], c.formantA2[i], c.formantA3[i]);
    }
}
} // namespace quillotone
