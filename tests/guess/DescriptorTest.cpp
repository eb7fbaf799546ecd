/*
 * Pins down the distance between two sound descriptors and the envelope and brightness derived
 * from one. Each test starts from a uniform descriptor, changes a few values and compares the
 * result with numbers worked out by hand. The overall distance is checked as the square root of
 * the summed group distances, so the two distance functions must stay in step.
 */
#include "guess/Descriptor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quillotone::guess;

namespace
{
Descriptor described (float fill = 0.0f)
{
    return Descriptor (descriptorSize, fill);
}
} // namespace

TEST (Descriptor, GroupDistancesAreScaledMeanSquaredDifferences)
{
    auto a = described();
    auto b = described();
    // One value per group differs by 0.5; group g's distance is 0.3 * (0.25 / size) / scale.
    const std::array<double, 6> scales { 0.53, 0.116, 0.128, 0.325, 0.148, 0.13 };
    for (std::size_t g = 0; g < descriptorGroupCount; ++g)
        b[descriptorGroupStarts[g]] = 0.5f;

    std::array<double, 6> distances {};
    descriptorGroupDistances (a, b, distances.data());
    double sum = 0.0;
    for (std::size_t g = 0; g < descriptorGroupCount; ++g)
    {
        const double expected = 0.3 * (0.25 / static_cast<double> (descriptorGroupSizes[g])) / scales[g];
        EXPECT_NEAR (distances[g], expected, 1e-12) << "group " << g;
        sum += expected;
    }
    EXPECT_NEAR (soundDistance (a, b), std::sqrt (sum), 1e-12);
    EXPECT_EQ (soundDistance (a, a), 0.0);
}

TEST (Descriptor, AnUndescribedSoundIsAtDistanceZero)
{
    const auto a = described (0.7f);
    for (const auto& other : { Descriptor(), Descriptor (49, 0.0f), Descriptor (51, 0.0f) })
    {
        // The nines are sentinels: zeros afterwards prove that all six outputs are written even
        // when one descriptor has the wrong size.
        std::array<double, 6> distances { 9, 9, 9, 9, 9, 9 };
        descriptorGroupDistances (a, other, distances.data());
        for (const double d : distances)
            EXPECT_EQ (d, 0.0);
        EXPECT_EQ (soundDistance (other, a), 0.0);
        EXPECT_FALSE (isDescribed (other));
    }
}

TEST (Descriptor, NonFiniteValuesGiveNonFiniteDistances)
{
    auto a = described();
    // Index 30 falls in the second group, so the NaN must show there while the first group stays
    // at exactly 0.
    a[30] = std::numeric_limits<float>::quiet_NaN();
    std::array<double, 6> distances {};
    descriptorGroupDistances (a, described(), distances.data());
    EXPECT_EQ (distances[0], 0.0);
    EXPECT_TRUE (std::isnan (distances[1]));
}

TEST (Descriptor, PerceptionOfEnvelopeAndBrightness)
{
    const auto empty = perceptionOf ({});
    EXPECT_EQ (empty.envelope, (std::array<float, 10> {}));
    EXPECT_EQ (empty.brightness, 0.0f);

    // All envelope values -1 (silence) draw as zeros; values are shifted by 1 and clamped.
    auto d = described();
    for (std::size_t i = 0; i < 10; ++i)
        d[descriptorIndex::envelope + i] = -1.0f;
    EXPECT_EQ (perceptionOf (d).envelope, (std::array<float, 10> {}));
    d[descriptorIndex::envelope] = -0.25f;
    // 0.5 + 1 = 1.5 is clamped to 1, whereas -0.25 + 1 = 0.75 passes unchanged and NaN becomes 0.
    d[descriptorIndex::envelope + 1] = 0.5f;
    d[descriptorIndex::envelope + 2] = std::numeric_limits<float>::quiet_NaN();
    const auto p = perceptionOf (d);
    EXPECT_FLOAT_EQ (p.envelope[0], 0.75f);
    EXPECT_EQ (p.envelope[1], 1.0f);
    EXPECT_EQ (p.envelope[2], 0.0f);

    // A flat timbre is centred; one band far above the others pulls the brightness to it.
    auto flat = described();
    // Equal weights over bands 0 to 23 average to index 11.5, and dividing by the last index, 23,
    // gives 0.5.
    EXPECT_NEAR (perceptionOf (flat).brightness, 11.5f / 23.0f, 1e-6f);
    auto top = described (-3.0f);
    top[23] = 3.0f;
    EXPECT_NEAR (perceptionOf (top).brightness, 1.0f, 1e-4f);
    auto bottom = described (-3.0f);
    bottom[0] = 3.0f;
    EXPECT_NEAR (perceptionOf (bottom).brightness, 0.0f, 1e-4f);
}
