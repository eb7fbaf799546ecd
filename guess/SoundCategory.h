#pragma once

#include <string_view>
#include <utility>
#include <vector>

namespace quillotone::guess
{

// The category of a seed recipe and of a "Looking for" hint. Any number outside 0..5 is
// accepted where a category is read (a seed of an unknown category is the pad recipe).
using SoundCategory = int;

namespace category
{
inline constexpr SoundCategory pad = 0;
inline constexpr SoundCategory pluck = 1;
inline constexpr SoundCategory bass = 2;
inline constexpr SoundCategory perc = 3;
inline constexpr SoundCategory lead = 4;
inline constexpr SoundCategory fx = 5;
inline constexpr int count = 6;
} // namespace category

inline constexpr bool isKnownCategory (SoundCategory c) noexcept { return c >= 0 && c < category::count; }

// "pad", "pluck", "bass", "perc", "lead", "fx", and "?" for any other number.
std::string_view soundCategoryName (SoundCategory c) noexcept;

// pad, perc, bass, lead, pluck, fx: the order in which seeds are offered.
const std::vector<SoundCategory>& seedCategoryOrder();

// (parameter id, plain value) pairs of a category's seed recipe; unknown categories give pad's.
using SeedRecipe = std::vector<std::pair<std::string_view, double>>;
const SeedRecipe& seedRecipe (SoundCategory c);

} // namespace quillotone::guess
