#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillotone::guess
{

// The 64-bit Mersenne Twister (MT19937-64) with the standard library's parameters and seeding,
// written out so that the sequence and the saved text are the same on every platform.
//
// The state is kept as the standard defines it: the last 312 words of the recurrence, oldest
// first, so the text form is exactly the standard textual representation (312 unsigned
// decimal words separated by single spaces).
class MersenneTwister64
{
public:
    using result_type = std::uint64_t;
    static constexpr int stateSize = 312;
    static constexpr result_type defaultSeed = 5489u;

    explicit MersenneTwister64 (result_type seedValue = defaultSeed) noexcept { seed (seedValue); }

    void seed (result_type seedValue) noexcept;

    result_type operator() () noexcept;

    // (output >> 11) * 2^-53: a double in [0, 1).
    double uniform() noexcept;

    // int (uniform() * n), limited to n - 1; 0 when n is 1 or less.
    int index (int n) noexcept;

    static constexpr result_type min() noexcept { return 0; }
    static constexpr result_type max() noexcept { return ~result_type { 0 }; }

    std::string toText() const;

    // Reads 312 unsigned 64-bit decimal words separated by white space (text after the
    // 312th word is ignored). Returns false, leaving the generator as it was, when fewer
    // words can be read or a word is not a decimal number in the 64-bit range.
    bool fromText (std::string_view text);

    bool operator== (const MersenneTwister64& other) const noexcept;

private:
    std::array<result_type, stateSize> words {};
    int oldest = 0; // position of the oldest state word in the ring
};

} // namespace quillotone::guess
