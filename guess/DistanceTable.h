#pragma once

#include "guess/Descriptor.h"
#include "guess/SearchSpace.h"

#include <cstdint>
#include <vector>

namespace quillotone::guess
{

// The surrogate's per-dimension distances (SearchSpace::groupDistances followed by
// descriptorGroupDistances) between many sounds, with every sound's values gathered once.
// Gives exactly the same numbers as those two functions: each group's terms are added in the
// same order.
class DistanceTable
{
public:
    explicit DistanceTable (const SearchSpace& space);

    // Adds a sound and returns its row.
    int add (const ModelPoint& point);
    void clear() noexcept;
    int size() const noexcept { return rows; }
    int dimensions() const noexcept { return static_cast<int> (groups + descriptorGroupCount); }

    // dimensions() values for the pair of rows a and b.
    void distances (int a, int b, double* out) const noexcept;
    // True when the sum of the lock-group distances of rows a and b is below limit; decided
    // by the first parameter that alone reaches it when there is one.
    bool sumOfGroupsBelow (int a, int b, double limit) const noexcept;
    // True when row a holds bit for bit what row b of other (a table of the same search space)
    // holds, so that every distance from it is the same.
    bool sameRow (int a, const DistanceTable& other, int b) const noexcept;

private:
    std::size_t groups;
    std::vector<int> params; // searched parameters, group by group
    std::vector<std::size_t> runStart;
    std::vector<double> weight;
    std::vector<double> groupWeight;
    std::vector<std::uint8_t> choice;
    std::vector<std::size_t> groupOfColumn;

    int rows = 0;
    std::vector<float> values;
    std::vector<std::uint8_t> audible;
    std::vector<Descriptor> descriptors;

    double difference (const float* va, const float* vb, const std::uint8_t* onA, const std::uint8_t* onB,
                       std::size_t k) const noexcept;
    void groupDistances (int a, int b, double* out) const noexcept;
};

} // namespace quillotone::guess
