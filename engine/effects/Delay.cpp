#include "engine/effects/Delay.h"

namespace quillotone
{
void DelayUnit::prepare (double rate) { sampleRate = rate; }
void DelayUnit::reset() {}
void DelayUnit::process (float*, float*, int, float, float, bool, float, float) {}
} // namespace quillotone
