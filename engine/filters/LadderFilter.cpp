/*
 * Scales resonance into the ladder's feedback k, 4.1 at full resonance.
 */
#include "engine/filters/LadderFilter.h"

namespace quillotone
{
void LadderFilter::tune (FilterCoefficients& c, const FilterSettings& settings) noexcept
{
    c.k = 4.1f * settings.resonance;
}
} // namespace quillotone
