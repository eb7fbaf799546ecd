#include "engine/effects/Reverb.h"

namespace quillotone
{
ReverbUnit::ReverbUnit() = default;
void ReverbUnit::prepare (double rate) { sampleRate = rate; }
void ReverbUnit::reset() {}
void ReverbUnit::process (float*, float*, int, float, float, float, float, float, float) {}
} // namespace quillotone
