/*
 * Checks that a DistanceTable, filled point by point and queried by index, gives exactly the
 * distances that the search space and the descriptor functions give for the same two points. The
 * fixture builds ordinary and malformed points, and both tests add them in order, so index i in
 * the table is points[i]. Every ordered pair is then compared with a directly computed reference.
 */
#include "guess/DistanceTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

using namespace quillotone::guess;

namespace
{
class DistanceTableTest : public ::testing::Test
{
protected:
    SearchSpace space;
    // The fixed seed makes the points repeatable; googletest builds a fresh fixture per test, so
    // both tests see the same list.
    MersenneTwister64 random { 3 };

    // Steps around every category seed, a sound with its modules switched around, a point cut
    // short, one with a value that is not a number, and described and undescribed sounds.
    std::vector<ModelPoint> variedPoints()
    {
        std::vector<ModelPoint> points;
        for (const auto c : seedCategoryOrder())
        {
            const auto seed = space.seed (c);
            for (int k = 0; k < 3; ++k)
            {
                auto sound = space.mutateGroups (seed, space.activeGroups (seed, 0), 0.3, 0, random);
                if (k == 2)
                    sound = space.toggleModule (space.mutateChoice (sound, 0, random), 0, random);
                auto point = space.modelPoint (sound);
                // The middle sound of each three keeps the descriptor modelPoint gave it; the
                // others get random values.
                if (k != 1)
                {
                    point.descriptor.resize (descriptorSize);
                    for (auto& v : point.descriptor)
                        v = static_cast<float> (random.uniform());
                }
                points.push_back (std::move (point));
            }
        }
        auto shortPoint = points[0];
        shortPoint.normalised.resize (40);
        shortPoint.active.resize (60);
        points.push_back (shortPoint);
        auto notANumber = points[1];
        notANumber.normalised[static_cast<std::size_t> (space.searched[5])] = std::numeric_limits<float>::quiet_NaN();
        points.push_back (notANumber);
        // Must stay the last one added: the second test compares the final index with index 2.
        points.push_back (points[2]);
        return points;
    }

    std::vector<double> reference (const ModelPoint& a, const ModelPoint& b) const
    {
        // Search-space groups come first and descriptor groups after them, the order in which the
        // table must write its 19 values.
        std::vector<double> d (static_cast<std::size_t> (space.groupCount()) + descriptorGroupCount);
        space.groupDistances (a, b, d.data());
        descriptorGroupDistances (a.descriptor, b.descriptor, d.data() + space.groupCount());
        return d;
    }
};

bool sameBits (double x, double y)
{
    // No tolerance is allowed; NaN needs its own case because it never equals itself.
    return (std::isnan (x) && std::isnan (y)) || x == y;
}
} // namespace

TEST_F (DistanceTableTest, GivesTheSameNumbersAsTheSearchSpace)
{
    const auto points = variedPoints();
    DistanceTable table (space);
    for (const auto& p : points)
        table.add (p);
    ASSERT_EQ (table.size(), static_cast<int> (points.size()));
    ASSERT_EQ (table.dimensions(), 19);

    std::vector<double> d (19);
    for (int a = 0; a < table.size(); ++a)
    {
        for (int b = 0; b < table.size(); ++b)
        {
            table.distances (a, b, d.data());
            const auto expected = reference (points[static_cast<std::size_t> (a)], points[static_cast<std::size_t> (b)]);
            for (std::size_t k = 0; k < d.size(); ++k)
                EXPECT_TRUE (sameBits (d[k], expected[k])) << a << " " << b << " dimension " << k << ": " << d[k] << " vs " << expected[k];
        }
    }
}

TEST_F (DistanceTableTest, FindsSoundsWithTheSameParameters)
{
    const auto points = variedPoints();
    DistanceTable table (space);
    for (const auto& p : points)
        table.add (p);

    for (const double limit : { 1e-9, 1e-3, 0.05, 0.5 })
    {
        for (int a = 0; a < table.size(); ++a)
        {
            for (int b = 0; b < table.size(); ++b)
            {
                const auto d = reference (points[static_cast<std::size_t> (a)], points[static_cast<std::size_t> (b)]);
                // Descriptor groups are left out of this sum. A NaN sum makes sum < limit false,
                // so the table must answer false for such pairs too.
                const double sum = std::accumulate (d.begin(), d.begin() + space.groupCount(), 0.0);
                EXPECT_EQ (table.sumOfGroupsBelow (a, b, limit), sum < limit) << a << " " << b << " limit " << limit;
            }
        }
    }
    // The last point repeats the third: the same sound, whatever its description.
    EXPECT_TRUE (table.sumOfGroupsBelow (table.size() - 1, 2, 1e-9));
}
