/*
 * Checks the four-lane float operations against scalar code, mostly by comparing bit patterns
 * rather than values. A shared helper feeds one list of inputs through a lane-wise function and
 * its scalar counterpart, four floats at a time. Masks, pairs and transposition are tried mostly
 * on small vectors with different lane values, so a lane in the wrong place shows up.
 */
#include "engine/dsp/Float4.h"
#include "engine/dsp/RationalTanh.h"
#include "engine/effects/FastSine.h"
#include "engine/filters/TanhRatio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace quillotone
{
namespace
{
using simd::Float4;

// Awkward inputs first (zeros of both signs, NaN, infinities, the edges of the clamps and of the
// sine's range reduction), then a spread of random values over many magnitudes.
std::vector<float> inputs()
{
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> v { 0.0f,   -0.0f,  std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1.0f, -1.0f, 3.0f, -3.0f,
                           3.0001f, -2.9999f, 0.25f, -0.25f, 0.5f, -0.5f, 0.75f, 8388607.0f, 8388608.0f, -8388608.5f,
                           1.0e-40f, std::numeric_limits<float>::max(), 1.0e4f, 1.0e5f };
    // The fixed seed repeats the same random values on each run with a given standard library, so
    // a failure can be reproduced.
    std::mt19937 random (3);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent (-20, 20);
    for (int i = 0; i < 4000; ++i)
        v.push_back (std::ldexp (unit (random), exponent (random)));
    // The helper reads whole groups of four, so a leftover group would make its last load run past
    // the end. Here 23 listed values plus 4000 random ones make 4023, and one 0.5 brings that to
    // 4024.
    while (v.size() % 4 != 0)
        v.push_back (0.5f);
    return v;
}

// Comparing integers tells 0.0 from -0.0 and lets a NaN match itself, where float equality does
// the reverse in both cases.
std::uint32_t bits (float x) { return std::bit_cast<std::uint32_t> (x); }

// f applied four lanes at a time gives, lane by lane, the bits of g applied to each float.
template <typename Lanes, typename Scalar>
void expectSameBits (Lanes f, Scalar g, const char* name)
{
    const auto v = inputs();
    for (size_t i = 0; i < v.size(); i += 4)
    {
        alignas (16) float out[4];
        simd::store (out, f (simd::load (v.data() + i)));
        // ASSERT leaves only this helper at the first mismatch, so the calling test goes on to its
        // next comparison.
        for (size_t k = 0; k < 4; ++k)
            ASSERT_EQ (bits (out[k]), bits (g (v[i + k]))) << name << " of " << v[i + k];
    }
}

TEST (Float4, SaturatorsAndSineMatchTheirScalarFormsBitForBit)
{
    expectSameBits ([] (Float4 x) { return rationalTanh (x); }, [] (float x) { return rationalTanh (x); }, "rationalTanh");
    expectSameBits ([] (Float4 x) { return tanhRatio (x); }, [] (float x) { return tanhRatio (x); }, "tanhRatio");
    expectSameBits ([] (Float4 x) { return sineOfCycles (x); }, [] (float x) { return sineOfCycles (x); }, "sineOfCycles");
}

TEST (Float4, MinMaxAndClampFollowTheStandardFunctionsWithNaNAndSignedZeros)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::array<float, 6> values { 0.0f, -0.0f, nan, 1.0f, -2.0f, 5.0f };
    for (float a : values)
        for (float b : values)
        {
            // Operand order matters: std::min (1, NaN) gives 1 but std::min (NaN, 1) gives NaN,
            // and with zeros of opposite sign the first argument wins. The two loops therefore
            // visit each pair in both orders.
            const Float4 x = simd::broadcast (a), y = simd::broadcast (b);
            EXPECT_EQ (bits (simd::firstLane (simd::min (x, y))), bits (std::min (a, b))) << a << " " << b;
            EXPECT_EQ (bits (simd::firstLane (simd::max (x, y))), bits (std::max (a, b))) << a << " " << b;
        }
    expectSameBits ([] (Float4 x) { return simd::clamp (x, simd::broadcast (-1.0f), simd::broadcast (1.0f)); },
                    [] (float x) { return std::clamp (x, -1.0f, 1.0f); }, "clamp");
    expectSameBits ([] (Float4 x) { return simd::abs (x); }, [] (float x) { return std::abs (x); }, "abs");
    expectSameBits ([] (Float4 x) { return simd::copySign (simd::broadcast (0.75f), x); },
                    [] (float x) { return std::copysign (0.75f, x); }, "copySign");
}

TEST (Float4, ConversionsMasksAndLanes)
{
    // Truncation toward zero within the int range, and back.
    expectSameBits ([] (Float4 x) { return simd::toFloat (simd::truncate (simd::clamp (x, simd::broadcast (-1.0e9f), simd::broadcast (1.0e9f)))); },
                    [] (float x) {
                        // The limits keep the cast inside the range of int, since casting an
                        // infinity or the largest float would be undefined; infinity becomes
                        // 1.0e9.
                        const float c = x != x ? x : std::clamp (x, -1.0e9f, 1.0e9f);
                        // Casting NaN to int is undefined in C++, so the expected value is spelled
                        // out: a NaN lane truncates to the lowest int, -2147483648.
                        return c != c ? static_cast<float> (std::numeric_limits<int>::min()) : static_cast<float> (static_cast<int> (c));
                    },
                    "truncate");

    const Float4 v = simd::lanes (1.0f, 2.0f, 3.0f, 4.0f);
    EXPECT_EQ (simd::firstLane (v), 1.0f);
    EXPECT_EQ (simd::secondLane (v), 2.0f);
    EXPECT_EQ (simd::thirdLane (v), 3.0f);
    // Bit k belongs to lane k, counted from the lowest bit: only 3 and 4 exceed 2.5, so bits 2 and
    // 3 are set.
    EXPECT_EQ (simd::laneBits (v > simd::broadcast (2.5f)), 0b1100);
    EXPECT_EQ (simd::laneBits (simd::laneMask (true, false, false, true)), 0b1001);
    EXPECT_EQ (simd::laneBits (simd::isNaN (simd::lanes (0.0f, std::nanf (""), 1.0f, std::nanf ("")))), 0b1010);
    // A NaN lane counts as not less and passes, as does the equal lane; a greater-or-equal
    // comparison would fail on the NaN.
    EXPECT_TRUE (simd::all (simd::notLess (simd::lanes (2.0f, std::nanf (""), 5.0f, 2.0f), simd::broadcast (2.0f))));

    alignas (16) float out[4];
    simd::store (out, simd::select (simd::laneMask (true, false, true, false), v, simd::broadcast (9.0f)));
    EXPECT_EQ ((std::array<float, 4> { out[0], out[1], out[2], out[3] }), (std::array<float, 4> { 1.0f, 9.0f, 3.0f, 9.0f }));

    // Pairs: two lanes to each of two places, and back; the upper pair down; odd lanes down.
    float p[2], q[2];
    simd::storePairs (p, q, v);
    EXPECT_EQ (p[0], 1.0f);
    EXPECT_EQ (p[1], 2.0f);
    EXPECT_EQ (q[0], 3.0f);
    EXPECT_EQ (q[1], 4.0f);
    simd::store (out, simd::loadPairs (q, p));
    EXPECT_EQ ((std::array<float, 4> { out[0], out[1], out[2], out[3] }), (std::array<float, 4> { 3.0f, 4.0f, 1.0f, 2.0f }));
    simd::store (out, simd::lowPairs (v, simd::upperPair (v)));
    EXPECT_EQ ((std::array<float, 4> { out[0], out[1], out[2], out[3] }), (std::array<float, 4> { 1.0f, 2.0f, 3.0f, 4.0f }));
    simd::store (out, simd::oddLanes (v));
    EXPECT_EQ (out[0], 2.0f);
    EXPECT_EQ (out[2], 4.0f);
    simd::store (out, simd::pairs (5.0f, 6.0f));
    EXPECT_EQ ((std::array<float, 4> { out[0], out[1], out[2], out[3] }), (std::array<float, 4> { 5.0f, 5.0f, 6.0f, 6.0f }));
}

// 4 x 4 transposition, used by the reverb's line damping.
TEST (Float4, TransposeTurnsRowsIntoColumns)
{
    Float4 a = simd::lanes (0, 1, 2, 3), b = simd::lanes (4, 5, 6, 7), c = simd::lanes (8, 9, 10, 11), d = simd::lanes (12, 13, 14, 15);
    simd::transpose (a, b, c, d);
    alignas (16) float out[4];
    // The call rewrites its four arguments in place, so b now holds column 1, the second element
    // of each original row.
    simd::store (out, b);
    EXPECT_EQ ((std::array<float, 4> { out[0], out[1], out[2], out[3] }), (std::array<float, 4> { 1, 5, 9, 13 }));
    simd::store (out, d);
    EXPECT_EQ ((std::array<float, 4> { out[0], out[1], out[2], out[3] }), (std::array<float, 4> { 3, 7, 11, 15 }));
}
} // namespace
} // namespace quillotone
