#include "engine/effects/Distortion.h"

namespace quillotone
{
DistortionUnit::DistortionUnit() = default;
DistortionUnit::~DistortionUnit() = default;
void DistortionUnit::prepare (double rate, int maxBlock) { sampleRate = rate; maximumBlockLength = maxBlock; }
void DistortionUnit::reset() {}
void DistortionUnit::process (float*, float*, int, int, float, float, float, int) {}
float DistortionUnit::latencyInSamples (int) const noexcept { return 0.0f; }
} // namespace quillotone
