/*
 * Turns the delay's time controls into seconds and runs the four effects one after another on the
 * same two channel buffers, so each enabled unit hears the output of those before it.
 */
#include "engine/effects/EffectsSection.h"

#include "params/Rounding.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quillotone
{
namespace
{
// Indexed by the sync choice, so the order is fixed even where it is not by length: 0.375 comes
// before 1/3.
constexpr std::array<double, 12> syncBeats { 0.0625, 0.125, 1.0 / 6.0, 0.25, 0.375, 1.0 / 3.0,
                                             0.5,    0.75,  1.0,       1.5,  2.0,   4.0 };

int roundHalfAwayFromZero (float x) noexcept
{
    // Values that are not finite become 0, and the clamp keeps the rest within int range before
    // conversion.
    if (! std::isfinite (x))
        return 0;
    return params::roundedInt (std::clamp (x, -1.0e6f, 1.0e6f));
}
} // namespace

double delaySyncBeats (int index) noexcept
{
    return syncBeats[static_cast<size_t> (std::clamp (index, 0, static_cast<int> (syncBeats.size()) - 1))];
}

float delayTimeSeconds (float syncSwitch, float timeMs, float timeSyncChoice, double tempo) noexcept
{
    if (syncSwitch >= 0.5f)
    {
        // One beat (index 8) at 120 BPM gives 60 / 120 x 1 = 0.5 s.
        const double bpm = (tempo > 1.0 && std::isfinite (tempo)) ? tempo : 120.0;
        return static_cast<float> (60.0 / bpm * delaySyncBeats (roundHalfAwayFromZero (timeSyncChoice)));
    }
    return timeMs / 1000.0f;
}

void EffectsSection::prepare (double sampleRate, int maximumBlockLength)
{
    distortion.prepare (sampleRate, maximumBlockLength);
    chorus.prepare (sampleRate);
    delay.prepare (sampleRate);
    reverb.prepare (sampleRate);
}

void EffectsSection::reset()
{
    distortion.reset();
    chorus.reset();
    delay.reset();
    reverb.reset();
}

void EffectsSection::process (float* left, float* right, int n, const EffectsSettings& s)
{
    // A skipped unit is not called at all, so its buffers stand still until it is switched on
    // again.
    if (s.distortion.on)
        distortion.process (left, right, n, s.distortion.type, s.distortion.drive, s.distortion.tone,
                            s.distortion.mix, s.distortion.quality);
    if (s.chorus.on)
        chorus.process (left, right, n, s.chorus.rate, s.chorus.depth, s.chorus.feedback, s.chorus.mix);
    if (s.delay.on)
        delay.process (left, right, n, s.delay.timeSeconds, s.delay.feedback, s.delay.pingPong,
                       s.delay.tone, s.delay.mix);
    if (s.reverb.on)
        reverb.process (left, right, n, s.reverb.size, s.reverb.decay, s.reverb.preDelaySeconds,
                        s.reverb.damping, s.reverb.width, s.reverb.mix);
}
} // namespace quillotone
