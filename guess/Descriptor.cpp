/*
 * Turns stored sound descriptors into numbers for drawing and into distances between two sounds.
 * The drawing reads the envelope and timbre groups, while the distances cover all six groups and
 * soundDistance adds them up. Descriptors are tested for their size before they are indexed, so a
 * vector of another size gives zeros.
 */
#include "guess/Descriptor.h"

#include <algorithm>
#include <cmath>

namespace quillotone::guess
{
namespace
{
constexpr std::array<double, descriptorGroupCount> groupScales { 0.53, 0.116, 0.128, 0.325, 0.148, 0.13 };
constexpr double groupDistanceGain = 0.3;

// A glyph value in 0..1; a value that is not a number draws as 0.
float unitOrZero (double value) noexcept
{
    // The test comes first because std::clamp needs ordered values, and a NaN has no order.
    return std::isnan (value) ? 0.0f : static_cast<float> (std::clamp (value, 0.0, 1.0));
}
} // namespace

Perception perceptionOf (const std::vector<float>& descriptor)
{
    Perception perception;
    if (! isDescribed (descriptor))
        return perception;

    // Levels are stored from -1 to 0, so -0.5, which is 30 dB below the peak, draws as 0.5.
    for (std::size_t i = 0; i < envelopePointCount; ++i)
        perception.envelope[i] = unitOrZero (static_cast<double> (descriptor[descriptorIndex::envelope + i]) + 1.0);

    const auto timbre = descriptor.begin() + static_cast<std::ptrdiff_t> (descriptorIndex::timbre);
    const float lowest = *std::min_element (timbre, timbre + static_cast<std::ptrdiff_t> (timbreBandCount));
    double weightSum = 0.0;
    double weightedBand = 0.0;
    for (std::size_t band = 0; band < timbreBandCount; ++band)
    {
        // Timbre values are band levels in dB / 20, so this is each band's amplitude relative to the quietest.
        const double weight = std::pow (10.0, static_cast<double> (descriptor[band] - lowest) * 20.0 / 20.0);
        weightSum += weight;
        weightedBand += static_cast<double> (band) * weight;
    }
    // 23 is the highest band index: equal levels give weights of 1, a mean band of 11.5 and a
    // brightness of 0.5. A NaN or infinite level fails the test and leaves 0.
    if (weightSum > 0.0 && std::isfinite (weightSum))
        perception.brightness = unitOrZero (weightedBand / weightSum / 23.0);
    return perception;
}

void descriptorGroupDistances (const std::vector<float>& a, const std::vector<float>& b, double* out) noexcept
{
    const bool bothDescribed = isDescribed (a) && isDescribed (b);
    for (std::size_t group = 0; group < descriptorGroupCount; ++group)
    {
        if (! bothDescribed)
        {
            out[group] = 0.0;
            continue;
        }
        const std::size_t start = descriptorGroupStarts[group];
        const std::size_t size = descriptorGroupSizes[group];
        double sum = 0.0;
        for (std::size_t i = start; i < start + size; ++i)
        {
            const double difference = static_cast<double> (a[i]) - static_cast<double> (b[i]);
            sum += difference * difference;
        }
        // The mean keeps a group of 24 values from outweighing one of 2 by size alone. A
        // difference of 1 throughout the timbre group gives 0.3 / 0.53, about 0.57.
        out[group] = groupDistanceGain * (sum / static_cast<double> (size)) / groupScales[group];
    }
}

double soundDistance (const std::vector<float>& a, const std::vector<float>& b) noexcept
{
    std::array<double, descriptorGroupCount> distances {};
    descriptorGroupDistances (a, b, distances.data());
    double sum = 0.0;
    for (const double distance : distances)
        sum += distance;
    return std::sqrt (sum);
}

} // namespace quillotone::guess
