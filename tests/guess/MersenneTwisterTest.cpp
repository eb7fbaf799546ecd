/*
 * Compares the project's 64-bit generator with std::mt19937_64 and checks the numbers and the
 * saved text derived from it. Most tests run two generators from equal states in step, so any
 * extra or missing draw makes the outputs part. The text tests write a state with toText(), read
 * it back with fromText(), and judge the result by the outputs that follow. The state is produced
 * in blocks of 312 words, which is why many of the draw counts lie at or around multiples of 312.
 */
#include "guess/MersenneTwister.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

using quillotone::guess::MersenneTwister64;

namespace
{
// The words stay strings, so signs, leading zeros and oversized numbers are compared as written
// and not lost in a conversion.
std::vector<std::string> wordsOf (const std::string& text)
{
    std::istringstream in (text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back (w);
    return words;
}

void draw (MersenneTwister64& g, int count)
{
    for (int i = 0; i < count; ++i)
        g();
}
} // namespace

TEST (MersenneTwister, OutputsMatchTheStandardEngine)
{
    for (const std::uint64_t seed : { std::uint64_t { 1 }, std::uint64_t { 5489 }, std::uint64_t { 0xfedcba9876543210ull } })
    {
        MersenneTwister64 ours (seed);
        std::mt19937_64 reference (seed);
        // 2000 outputs go through six whole blocks of 312 and into a seventh, so the renewal of
        // the state is compared as well as the seeding.
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ (ours(), reference()) << "seed " << seed << " output " << i;
    }
}

TEST (MersenneTwister, TenThousandthOutputOfTheDefaultSeedIsTheStandardsCheckValue)
{
    MersenneTwister64 g;
    // The 9999 draws are discarded, so the next output is the ten thousandth.
    draw (g, 9999);
    EXPECT_EQ (g(), 9981545732273789042ull);
}

TEST (MersenneTwister, UniformIsTheTop53BitsScaled)
{
    MersenneTwister64 a (7), b (7);
    for (int i = 0; i < 100; ++i)
    {
        const double u = a.uniform();
        // Dropping 11 of 64 bits leaves 53, which a double holds exactly. The largest result is 1
        // - 2^-53, so 1.0 is never reached.
        EXPECT_EQ (u, static_cast<double> (b() >> 11) * 0x1.0p-53);
        EXPECT_GE (u, 0.0);
        EXPECT_LT (u, 1.0);
    }
}

TEST (MersenneTwister, IndexStaysBelowItsBoundAndDrawsOnce)
{
    MersenneTwister64 a (3), b (3);
    for (int i = 0; i < 500; ++i)
    {
        const int n = 1 + i % 9;
        const int k = a.index (n);
        EXPECT_GE (k, 0);
        EXPECT_LT (k, n);
        // The second generator makes exactly one uniform draw per round. If index() drew again, or
        // skipped its draw for n = 1 where the answer is always 0, later rounds would disagree.
        EXPECT_EQ (k, std::min (static_cast<int> (b.uniform() * n), n - 1));
    }
}

TEST (MersenneTwister, FreshTextIsTheSeededStateOldestFirst)
{
    MersenneTwister64 g (1);
    const auto text = g.toText();
    const auto words = wordsOf (text);
    ASSERT_EQ (words.size(), 312u);
    // Seeding stores the seed itself as the first state word, so the oldest word comes first in
    // the text.
    EXPECT_EQ (words.front(), "1");
    EXPECT_NE (text.front(), ' ');
    EXPECT_NE (text.back(), ' ');
    EXPECT_EQ (text.find ("  "), std::string::npos);
    EXPECT_EQ (std::count (text.begin(), text.end(), ' '), 311);
}

TEST (MersenneTwister, TextAtWholeBlocksEqualsTheStandardEnginesStateWords)
{
    // After 0, 312 and 624 outputs every implementation holds exactly the last 312 words of the recurrence.
    MersenneTwister64 ours (42);
    std::mt19937_64 reference (42);
    for (int block = 0; block < 3; ++block)
    {
        std::ostringstream out;
        out << reference;
        auto referenceWords = wordsOf (out.str());
        // A standard library may write more than the state words, such as its read position, so
        // anything after the first 312 is cut off.
        referenceWords.resize (312);
        EXPECT_EQ (wordsOf (ours.toText()), referenceWords) << "block " << block;
        draw (ours, 312);
        for (int i = 0; i < 312; ++i)
            reference();
    }
}

TEST (MersenneTwister, RestoredGeneratorContinuesTheSameSequence)
{
    // The counts cover a fresh state, the middle of a block, both sides of its end, and 1000
    // draws, which is three blocks and 64 outputs.
    for (const int drawn : { 0, 1, 155, 311, 312, 313, 1000 })
    {
        MersenneTwister64 original (99);
        draw (original, drawn);
        // The different seed ensures that a match can only come from the text. The 700 outputs
        // below then take both generators through at least two renewals.
        MersenneTwister64 restored (12345);
        ASSERT_TRUE (restored.fromText (original.toText()));
        EXPECT_TRUE (restored == original);
        for (int i = 0; i < 700; ++i)
            ASSERT_EQ (restored(), original()) << "after " << drawn << " draws, output " << i;
    }
}

TEST (MersenneTwister, ReadingAcceptsAnyWhiteSpaceAndIgnoresTrailingText)
{
    MersenneTwister64 original (5);
    draw (original, 17);
    std::string text = original.toText();
    for (auto& c : text)
        if (c == ' ')
            c = '\n';
    // Reading stops after 312 words, so even a further number is ignored like any other trailing
    // text.
    text = "  \t" + text + " 312 trailing words";

    MersenneTwister64 restored;
    ASSERT_TRUE (restored.fromText (text));
    EXPECT_EQ (restored(), original());
}

TEST (MersenneTwister, UnreadableTextIsRefusedAndChangesNothing)
{
    MersenneTwister64 source (8);
    const auto words = wordsOf (source.toText());
    const auto join = [] (const std::vector<std::string>& w) {
        std::string t;
        for (const auto& s : w)
            t += (t.empty() ? "" : " ") + s;
        return t;
    };

    auto shortList = words;
    shortList.pop_back();
    auto withLetter = words;
    withLetter[100] = "12a4";
    auto tooLarge = words;
    // This is 2^64, one more than a 64-bit word can hold.
    tooLarge[5] = "18446744073709551616";
    auto negative = words;
    // Common conversion functions such as strtoull accept a sign and wrap -1 round to the largest
    // value, so signed words need a refusal of their own.
    negative[0] = "-1";
    auto signedWord = words;
    signedWord[0] = "+1";

    for (const auto& bad : { join (shortList), join (withLetter), join (tooLarge), join (negative), join (signedWord),
                             std::string {}, std::string ("   ") })
    {
        MersenneTwister64 g (77);
        // One draw moves the generator off its freshly seeded state, so a failed read that
        // reseeded it or reset its position would be noticed.
        g();
        const auto before = g;
        EXPECT_FALSE (g.fromText (bad));
        EXPECT_TRUE (g == before);
        EXPECT_EQ (g(), MersenneTwister64 (before)());
    }

    auto largest = words;
    // This is 2^64 - 1, the largest word that fits, so the limit itself must still be accepted.
    largest[5] = "18446744073709551615";
    MersenneTwister64 g;
    EXPECT_TRUE (g.fromText (join (largest)));
}

TEST (MersenneTwister, CopiesContinueTheSameSequence)
{
    MersenneTwister64 a (11);
    draw (a, 400);
    auto b = a;
    // The draws alternate between the two, which would disturb both sequences if the copy shared
    // its state with the original.
    for (int i = 0; i < 400; ++i)
        ASSERT_EQ (a(), b());
}
