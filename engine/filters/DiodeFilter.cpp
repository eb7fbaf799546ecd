/*
 * Derives the diode model's k, gain and capped cutoff from the resonance.
 */
#include "engine/filters/DiodeFilter.h"

namespace quillotone
{
namespace
{
constexpr float resonanceScale = 16.98425f;
}

float DiodeFilter::compensatedCutoff (float cutoffHz, float resonance, float maxCutoff) noexcept
{
    // The boost falls from 4 at zero resonance to 1 at full.
    const float lowResBoost = std::exp2 (2.0f * (1.0f - resonance) * (1.0f - resonance));
    return std::min (maxCutoff, cutoffHz * 1.044932f * lowResBoost);
}

void DiodeFilter::tune (FilterCoefficients& c, const FilterSettings& settings) noexcept
{
    const float e = settings.resonance, e2 = e * e;
    c.k = resonanceScale * e;
    // At zero resonance each factor is 1, giving unity gain.
    c.diodeGain = (1.0f - 0.87f * e2 * e2) * (1.0f + 2.05f * e) * (1.0f + c.k) / (1.0f + 4.1f * e);
}
} // namespace quillotone
