#include "engine/TailLength.h"

#include "engine/PlayState.h"
#include "engine/effects/EffectsSection.h"
#include "engine/modulation/ModMatrix.h"
#include "params/ParamIndices.h"
#include "params/ParamRegistry.h"

#include <algorithm>
#include <cmath>

namespace quillotone
{
namespace
{
constexpr double silenceDecibels = 60.0;
constexpr double longestChorusDelaySeconds = 0.015; // 7 ms plus 8 ms at full depth
// The delay line holds at least 4.1 s, in a power-of-two length: never more than twice that.
constexpr double longestDelaySeconds = 8.2;
// The reverb network's own lengths on top of its decay: the longest line at the largest size, the
// early reflections and the diffusers.
constexpr double reverbNetworkSeconds = 0.25;
constexpr double shortestReverbDecay = 0.1;
constexpr int matrixSourceCount = 14;

class Settings
{
public:
    explicit Settings (std::span<const float> plain) noexcept : values (plain), registry (params::registry()) {}

    // The value as the engine reads it.
    float value (int index) const noexcept
    {
        const auto& def = registry[index];
        return static_cast<std::size_t> (index) < values.size() ? def.sanitise (values[static_cast<std::size_t> (index)])
                                                                : def.defaultValue;
    }

    bool isOn (int index) const noexcept { return value (index) >= 0.5f; }
    int choice (int index, int lo, int hi) const noexcept { return PlayState::roundedIndex (value (index), lo, hi); }

    // The largest value the matrix can move the parameter to: every source lies within -1..1, so a
    // slot adds at most its amount's size to the normalised value.
    float largestModulated (int index) const noexcept
    {
        const auto& def = registry[index];
        const auto& destinations = modDestinationTable();
        float normalised = def.normalise (value (index));
        for (const auto& slot : params::paramIndices().matrix)
        {
            const int source = choice (slot.src, 0, matrixSourceCount);
            const int destination = choice (slot.dst, 0, static_cast<int> (destinations.size()) - 1);
            const float amount = value (slot.amt);
            if (source > 0 && destination > 0 && amount != 0.0f && destinations[static_cast<std::size_t> (destination)] == index)
                normalised += std::abs (amount);
        }
        return def.denormalise (std::min (normalised, 1.0f));
    }

private:
    std::span<const float> values;
    const params::ParamRegistry& registry;
};

// A feedback loop of the given time: echo k comes after k loops at gain^(k - 1), so it is 60 dB down
// after 1 + 3 / -log10 (gain) loops.
double feedbackTailSeconds (double loopSeconds, double gain) noexcept
{
    const double loops = gain > 0.001 ? 1.0 + std::ceil (silenceDecibels / 20.0 / -std::log10 (std::min (gain, 0.999)))
                                      : 1.0;
    return loopSeconds * loops;
}
} // namespace

double tailLengthSeconds (std::span<const float> plainValues, double tempoBpm) noexcept
{
    const Settings s (plainValues);
    const auto& ix = params::paramIndices();

    double tail = s.value (ix.env[0].release);
    if (s.isOn (ix.chorus.on))
        tail += feedbackTailSeconds (longestChorusDelaySeconds, s.value (ix.chorus.feedback));
    if (s.isOn (ix.delay.on))
    {
        const double time = delayTimeSeconds (s.value (ix.delay.sync), s.value (ix.delay.timeMs),
                                              s.value (ix.delay.timeSync), tempoBpm);
        tail += feedbackTailSeconds (std::clamp (time, 0.0, longestDelaySeconds), s.largestModulated (ix.delay.feedback));
    }
    if (s.isOn (ix.reverb.on))
        tail += s.value (ix.reverb.predelay) / 1000.0
                + std::max (static_cast<double> (s.largestModulated (ix.reverb.decay)), shortestReverbDecay)
                + reverbNetworkSeconds;
    return tail;
}
} // namespace quillotone
