/*
 * Maps resonance to damping k, from 2 down to -0.05 at full.
 */
#include "engine/filters/SallenKeyFilter.h"

namespace quillotone
{
void SallenKeyFilter::tune (FilterCoefficients& c, const FilterSettings& settings) noexcept
{
    c.k = 2.0f - 2.05f * settings.resonance;
}
} // namespace quillotone
