#include "engine/PlayState.h"
#include "params/Rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace quillotone::params
{
namespace
{
// The inputs go through a vector so that no case is folded by the compiler: the C libraries that
// round wrongly do so only at run time.
template <typename T>
struct Case
{
    T in, out;
};

template <typename T>
void expectRounded (const std::vector<Case<T>>& cases)
{
    for (const auto& c : cases)
    {
        const T got = roundHalfAway (c.in);
        EXPECT_EQ (got, c.out) << "roundHalfAway (" << std::hexfloat << c.in << ")";
        EXPECT_EQ (std::signbit (got), std::signbit (c.out)) << std::hexfloat << c.in;
    }
}

TEST (Rounding, HalvesGoAwayFromZeroAndTheNumbersBelowAHalfDoNot)
{
    const float belowHalf = std::nextafter (0.5f, 0.0f); // 0.49999997
    expectRounded<float> ({ { belowHalf, 0.0f }, { -belowHalf, -0.0f }, { 0.5f, 1.0f }, { -0.5f, -1.0f },
                            { std::nextafter (1.5f, 0.0f), 1.0f }, { 1.5f, 2.0f }, { 2.5f, 3.0f }, { -2.5f, -3.0f },
                            { std::nextafter (2.5f, 0.0f), 2.0f }, { 0.3f, 0.0f }, { -0.3f, -0.0f }, { -0.0f, -0.0f },
                            { 0.0f, 0.0f }, { 4.7f, 5.0f }, { -4.2f, -4.0f }, { 8388607.5f, 8388608.0f },
                            { 8388609.0f, 8388609.0f }, { 3.0e38f, 3.0e38f } });
    const double justBelowHalf = std::nextafter (0.5, 0.0);
    expectRounded<double> ({ { justBelowHalf, 0.0 }, { -justBelowHalf, -0.0 }, { 0.5, 1.0 }, { -0.5, -1.0 },
                             { std::nextafter (2.5, 0.0), 2.0 }, { 2.5, 3.0 }, { static_cast<double> (belowHalf), 0.0 },
                             { 4503599627370497.0, 4503599627370497.0 }, { 1.0e300, 1.0e300 } });
}

TEST (Rounding, ValuesThatAreNotFinitePassUnchanged)
{
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ (roundHalfAway (inf), inf);
    EXPECT_EQ (roundHalfAway (-inf), -inf);
    EXPECT_TRUE (std::isnan (roundHalfAway (std::numeric_limits<float>::quiet_NaN())));
    EXPECT_TRUE (std::isnan (roundHalfAway (std::numeric_limits<double>::quiet_NaN())));
}

// The engine reads a choice from the plain value as the parameter model rounds it, right up to
// the half.
TEST (Rounding, TheEngineReadsChoicesAsTheModelRoundsThem)
{
    std::vector<float> values;
    for (const float half : { 0.5f, 1.5f, 2.5f, 3.5f })
        for (const float v : { std::nextafter (half, 0.0f), half, std::nextafter (half, 9.0f) })
            values.push_back (v);
    for (const float v : values)
        EXPECT_EQ (PlayState::roundedIndex (v, 0, 5), static_cast<int> (roundHalfAway (v))) << std::hexfloat << v;
    EXPECT_EQ (PlayState::roundedIndex (-std::nextafter (0.5f, 0.0f), -2, 2), 0);
}
} // namespace
} // namespace quillotone::params
