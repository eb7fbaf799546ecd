#include "engine/effects/Chorus.h"

namespace quillotone
{
void ChorusUnit::prepare (double rate) { sampleRate = rate; }
void ChorusUnit::reset() {}
void ChorusUnit::process (float*, float*, int, float, float, float, float) {}
} // namespace quillotone
