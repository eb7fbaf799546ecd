#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace quillotone::guess
{

// The perceptual description of one rendered sound: 50 values in six consecutive
// groups (timbre, onset, envelope levels, level wobble, stereo image, spectral flatness).
// An empty vector, or any vector without exactly 50 values, means "not described".
using Descriptor = std::vector<float>;

inline constexpr std::size_t descriptorSize = 50;
inline constexpr std::size_t descriptorGroupCount = 6;
inline constexpr std::array<std::size_t, descriptorGroupCount> descriptorGroupSizes { 24, 8, 10, 4, 2, 2 };

inline bool isDescribed (const std::vector<float>& values) noexcept
{
    return values.size() == descriptorSize;
}

// The gallery picture of a sound: ten envelope levels and a brightness, all 0..1;
// all zero when the sound is not described.
struct Perception
{
    std::array<float, 10> envelope {};
    float brightness = 0.0f;
};

} // namespace quillotone::guess
