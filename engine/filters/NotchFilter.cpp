/*
 * Derives the notch's damping k from morph and resonance; c.g must be set beforehand.
 */
#include "engine/filters/NotchFilter.h"

namespace quillotone
{
void NotchFilter::tune (FilterCoefficients& c, const FilterSettings& settings) noexcept
{
    c.k = (1.0f - 0.8f * settings.resonance) * (1.95f * settings.morph + 0.05f) + 0.02f;
    svfCoefficients (c.g, c.k, c.a1, c.a2, c.a3);
}
} // namespace quillotone
