#pragma once

#include <algorithm>
#include <array>
#include <cmath>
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
inline constexpr std::array<std::size_t, descriptorGroupCount> descriptorGroupStarts { 0, 24, 32, 42, 46, 48 };

// Where each value lives in the descriptor.
namespace descriptorIndex
{
inline constexpr std::size_t timbre = 0;        // 24 mel bands
inline constexpr std::size_t onset = 24;        // 8 band groups
inline constexpr std::size_t envelope = 32;     // 10 levels at fixed times
inline constexpr std::size_t wobble = 42;       // 4 band groups
inline constexpr std::size_t stereoWidth = 46;
inline constexpr std::size_t decorrelation = 47;
inline constexpr std::size_t flatnessLow = 48;
inline constexpr std::size_t flatnessHigh = 49;
} // namespace descriptorIndex

inline constexpr std::size_t timbreBandCount = 24;
inline constexpr std::size_t onsetGroupCount = 8;
inline constexpr std::size_t envelopePointCount = 10;
inline constexpr std::size_t wobbleGroupCount = 4;

inline bool isDescribed (const std::vector<float>& values) noexcept
{
    return values.size() == descriptorSize;
}

// Described, with every value finite: a descriptor the preference model can use.
inline bool isUsablyDescribed (const std::vector<float>& values) noexcept
{
    return isDescribed (values) && std::all_of (values.begin(), values.end(), [] (float v) { return std::isfinite (v); });
}

// The gallery picture of a sound: ten envelope levels and a brightness, all 0..1;
// all zero when the sound is not described.
struct Perception
{
    std::array<float, 10> envelope {};
    float brightness = 0.0f;
};

Perception perceptionOf (const std::vector<float>& descriptor);

// The six descriptor dimensions of the preference model: per group, 0.3 times the mean
// squared difference divided by the group's scale. All six are 0 when either sound is not
// described. Non-finite descriptor values give non-finite distances (the model leaves such
// an entry out of its fit). Writes six doubles to out.
void descriptorGroupDistances (const std::vector<float>& a, const std::vector<float>& b, double* out) noexcept;

// The square root of the sum of the six group distances.
double soundDistance (const std::vector<float>& a, const std::vector<float>& b) noexcept;

} // namespace quillotone::guess
