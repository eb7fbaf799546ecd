/*
 * Maps resonance to damping k, still positive at full: 0.02.
 */
#include "engine/filters/VintageFilter.h"

namespace quillotone
{
void VintageFilter::tune (FilterCoefficients& c, const FilterSettings& settings) noexcept
{
    c.k = 2.0f - 1.98f * settings.resonance;
}
} // namespace quillotone
