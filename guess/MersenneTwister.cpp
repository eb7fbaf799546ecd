/*
 * A 64-bit Mersenne Twister that keeps its state as a ring and renews one word per draw instead of
 * regenerating the whole block. The index of the oldest word marks where the sequence starts, so
 * saving writes the words oldest first and loading can restart the ring at 0. Uniform doubles and
 * bounded indices are both built on the same draw, so each call to either advances the state by
 * one step.
 */
#include "guess/MersenneTwister.h"

#include <algorithm>

namespace quillotone::guess
{

namespace
{
constexpr int shift = 156;
constexpr std::uint64_t matrixA = 0xb5026f5aa96619e9ull;
constexpr std::uint64_t lowerMask = (std::uint64_t { 1 } << 31) - 1;
constexpr std::uint64_t upperMask = ~lowerMask;
constexpr std::uint64_t initMultiplier = 6364136223846793005ull;

constexpr std::uint64_t temper (std::uint64_t y) noexcept
{
    y ^= (y >> 29) & 0x5555555555555555ull;
    y ^= (y << 17) & 0x71d67fffeda60000ull;
    y ^= (y << 37) & 0xfff7eee000000000ull;
    y ^= y >> 43;
    return y;
}

bool isSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Parses one unsigned decimal word starting at pos; false on a non-digit or overflow.
bool parseWord (std::string_view text, std::size_t& pos, std::uint64_t& out) noexcept
{
    const auto start = pos;
    std::uint64_t value = 0;
    constexpr auto limit = ~std::uint64_t { 0 };
    while (pos < text.size() && ! isSpace (text[pos]))
    {
        const char c = text[pos];
        if (c < '0' || c > '9')
            return false;
        const auto digit = static_cast<std::uint64_t> (c - '0');
        // Tests before multiplying, so the value never wraps: after 1844674407370955161 a digit 5
        // still fits, giving the largest 64-bit number, while a 6 is refused.
        if (value > (limit - digit) / 10)
            return false;
        value = value * 10 + digit;
        ++pos;
    }
    out = value;
    return pos > start;
}
} // namespace

void MersenneTwister64::seed (result_type seedValue) noexcept
{
    words[0] = seedValue;
    for (int i = 1; i < stateSize; ++i)
    {
        const auto previous = words[static_cast<std::size_t> (i - 1)];
        // Adding i keeps a seed of 0 from leaving the whole state zero: word 1 then becomes 1.
        words[static_cast<std::size_t> (i)] = initMultiplier * (previous ^ (previous >> 62)) + static_cast<std::uint64_t> (i);
    }
    oldest = 0;
}

MersenneTwister64::result_type MersenneTwister64::operator() () noexcept
{
    const auto at = [this] (int offset) noexcept -> std::uint64_t& {
        int i = oldest + offset;
        if (i >= stateSize)
            i -= stateSize;
        return words[static_cast<std::size_t> (i)];
    };

    // Joins the top 33 bits of the oldest word to the low 31 bits of the one after it.
    const std::uint64_t y = (at (0) & upperMask) | (at (1) & lowerMask);
    const std::uint64_t next = at (shift) ^ (y >> 1) ^ ((y & 1u) != 0 ? matrixA : 0);

    // The newest word replaces the oldest one, which is no longer needed.
    at (0) = next;
    oldest = oldest + 1 == stateSize ? 0 : oldest + 1;
    return temper (next);
}

double MersenneTwister64::uniform() noexcept
{
    // Keeps the top 53 bits, as many as a double holds exactly, so the result is at least 0 and
    // always below 1.
    return static_cast<double> ((*this)() >> 11) * 0x1.0p-53;
}

int MersenneTwister64::index (int n) noexcept
{
    // Drawn before n is checked, so the sequence advances equally whatever n is.
    const double u = uniform();
    if (n <= 1)
        return 0;
    return std::min (static_cast<int> (u * n), n - 1);
}

std::string MersenneTwister64::toText() const
{
    std::string text;
    // A 64-bit word has at most 20 digits, plus one separator.
    text.reserve (stateSize * 21);
    for (int k = 0; k < stateSize; ++k)
    {
        if (k > 0)
            text += ' ';
        text += std::to_string (words[static_cast<std::size_t> ((oldest + k) % stateSize)]);
    }
    return text;
}

bool MersenneTwister64::fromText (std::string_view text)
{
    // Words are read into a local array, so a text that fails midway leaves the generator
    // unchanged.
    std::array<result_type, stateSize> read {};
    std::size_t pos = 0;
    for (auto& word : read)
    {
        while (pos < text.size() && isSpace (text[pos]))
            ++pos;
        if (! parseWord (text, pos, word))
            return false;
    }
    words = read;
    oldest = 0;
    return true;
}

// Compares words by age, not by position, so a generator matches its reloaded copy even though
// their rings start at different places.
bool MersenneTwister64::operator== (const MersenneTwister64& other) const noexcept
{
    for (int k = 0; k < stateSize; ++k)
        if (words[static_cast<std::size_t> ((oldest + k) % stateSize)]
            != other.words[static_cast<std::size_t> ((other.oldest + k) % stateSize)])
            return false;
    return true;
}

} // namespace quillotone::guess
