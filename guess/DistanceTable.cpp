/*
 * Flattens each sound's searched parameters into one row of contiguous arrays, so that comparing
 * two sounds walks plain memory instead of looking parameters up in the search space. The
 * constructor fixes the column order, group by group, and every later row follows it. Adding a
 * sound appends one row to the value, audibility and descriptor arrays together, and the returned
 * index is what the comparisons take. Row indices hold until the table is cleared, which drops the
 * rows but keeps the column layout.
 */
#include "guess/DistanceTable.h"

#include <cstring>
#include <numeric>

namespace quillotone::guess
{

namespace
{
constexpr std::size_t at (int index) noexcept { return static_cast<std::size_t> (index); }
} // namespace

DistanceTable::DistanceTable (const SearchSpace& space)
    : groups (at (space.groupCount()))
{
    std::vector<std::vector<int>> byGroup (groups);
    for (const int p : space.searched)
    {
        // A searched parameter whose group lies outside 0..groups-1 gets no column and so adds to
        // no distance.
        const int g = space.groupOf[at (p)];
        if (g >= 0 && at (g) < groups)
            byGroup[at (g)].push_back (p);
    }
    // Group g owns columns runStart[g] up to, but not including, runStart[g + 1]. Groups of 2, 0
    // and 3 parameters give 0, 2, 2, 5, so an empty group is an empty run.
    runStart.push_back (0);
    for (std::size_t g = 0; g < groups; ++g)
    {
        for (const int p : byGroup[g])
        {
            params.push_back (p);
            weight.push_back (static_cast<double> (space.weights[at (p)]));
            choice.push_back (space.isChoice[at (p)]);
            groupOfColumn.push_back (g);
        }
        runStart.push_back (params.size());
        groupWeight.push_back (space.groupWeight[g]);
    }
}

int DistanceTable::add (const ModelPoint& point)
{
    const auto width = params.size();
    // Both arrays grow before the row pointers are taken, since a resize may move the storage.
    values.resize (values.size() + width);
    audible.resize (audible.size() + width);
    float* v = values.data() + at (rows) * width;
    std::uint8_t* on = audible.data() + at (rows) * width;
    for (std::size_t k = 0; k < width; ++k)
    {
        const auto i = at (params[k]);
        // A parameter beyond the end of either of the point's arrays is stored as inaudible with
        // value 0.
        const bool known = i < point.active.size() && i < point.normalised.size();
        // Flags are stored as exactly 0 or 1, which the bitwise tests and byte comparisons of rows
        // rely on.
        on[k] = known && point.active[i] != 0 ? 1 : 0;
        v[k] = known ? point.normalised[i] : 0.0f;
    }
    descriptors.push_back (point.descriptor);
    return rows++;
}

void DistanceTable::clear() noexcept
{
    rows = 0;
    values.clear();
    audible.clear();
    descriptors.clear();
}

bool DistanceTable::sameRow (int a, const DistanceTable& other, int b) const noexcept
{
    const auto width = params.size();
    // Equal column lists make the two widths agree, so the byte comparisons below stay inside both
    // tables.
    if (a < 0 || a >= rows || b < 0 || b >= other.rows || other.params != params)
        return false;
    const auto& da = descriptors[at (a)];
    const auto& db = other.descriptors[at (b)];
    return std::memcmp (values.data() + at (a) * width, other.values.data() + at (b) * width, width * sizeof (float)) == 0
        && std::memcmp (audible.data() + at (a) * width, other.audible.data() + at (b) * width, width) == 0
        && da.size() == db.size() && (da.empty() || std::memcmp (da.data(), db.data(), da.size() * sizeof (float)) == 0);
}

// As SearchSpace's parameter difference: 0 when audible in neither sound, 1 when audible in one
// only; otherwise the squared difference, or for a choice 0 when equal and 1 when not.
double DistanceTable::difference (const float* va, const float* vb, const std::uint8_t* onA, const std::uint8_t* onB,
                                  std::size_t k) const noexcept
{
    if (onA[k] != onB[k])
        return 1.0;
    if (onA[k] == 0)
        return 0.0;
    if (choice[k] != 0)
        return va[k] == vb[k] ? 0.0 : 1.0;
    const double d = static_cast<double> (va[k]) - static_cast<double> (vb[k]);
    return d * d;
}

void DistanceTable::groupDistances (int a, int b, double* out) const noexcept
{
    const auto width = params.size();
    const float* va = values.data() + at (a) * width;
    const float* vb = values.data() + at (b) * width;
    const std::uint8_t* onA = audible.data() + at (a) * width;
    const std::uint8_t* onB = audible.data() + at (b) * width;
    for (std::size_t g = 0; g < groups; ++g)
    {
        double sum = 0.0;
        for (std::size_t k = runStart[g]; k < runStart[g + 1]; ++k)
        {
            // Terms of parameters audible in neither sound are 0 and leave the sum as it is.
            if ((onA[k] | onB[k]) == 0)
                continue;
            double term = 1.0;
            if ((onA[k] & onB[k]) != 0)
            {
                const double d = static_cast<double> (va[k]) - static_cast<double> (vb[k]);
                term = choice[k] != 0 ? (va[k] == vb[k] ? 0.0 : 1.0) : d * d;
            }
            sum += weight[k] * term;
        }
        // With weights 1 and 3 and a group weight of 4, one parameter audible in a single sound
        // and one differing by 0.5 give (1 * 1 + 3 * 0.25) / 4 = 0.4375. A group weight of 0
        // leaves the sum undivided.
        out[g] = groupWeight[g] > 0.0 ? sum / groupWeight[g] : sum;
    }
}

void DistanceTable::distances (int a, int b, double* out) const noexcept
{
    groupDistances (a, b, out);
    // The descriptor part starts right after the group values, so out needs room for dimensions()
    // doubles.
    descriptorGroupDistances (descriptors[at (a)], descriptors[at (b)], out + groups);
}

bool DistanceTable::sumOfGroupsBelow (int a, int b, double limit) const noexcept
{
    // Every term is at least 0, so the rounded sums are at least any one of their terms.
    const auto width = params.size();
    const float* va = values.data() + at (a) * width;
    const float* vb = values.data() + at (b) * width;
    const std::uint8_t* onA = audible.data() + at (a) * width;
    const std::uint8_t* onB = audible.data() + at (b) * width;
    for (std::size_t k = 0; k < width; ++k)
    {
        const double w = groupWeight[groupOfColumn[k]];
        const double term = weight[k] * difference (va, vb, onA, onB, k);
        // In that example a limit of 0.2 is already reached by the first parameter's 1 / 4 = 0.25.
        // A limit of 0.3 is reached by neither 0.25 nor 0.1875, so the full sum decides.
        if ((w > 0.0 ? term / w : term) >= limit)
            return false;
    }

    std::vector<double> d (groups);
    groupDistances (a, b, d.data());
    return std::accumulate (d.begin(), d.end(), 0.0) < limit;
}

} // namespace quillotone::guess
