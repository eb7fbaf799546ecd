/*
 * Maps resonance 0 to 1 onto damping k from 2 down to 0.02.
 */
#include "engine/filters/CleanFilter.h"

namespace quillotone
{
void CleanFilter::tune (FilterCoefficients& c, const FilterSettings& settings) noexcept
{
    c.k = 2.0f - 1.98f * settings.resonance;
    svfCoefficients (c.g, c.k, c.a1, c.a2, c.a3);
}
} // namespace quillotone
