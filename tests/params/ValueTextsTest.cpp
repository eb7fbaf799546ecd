/*
 * Covers the two directions between parameter values and the text a user sees or types. The
 * formatting tests fix units, decimals, signs and named values, and the parsing tests feed typed
 * text back, including exponents, choice labels and malformed input. A round-trip test joins both
 * directions by parsing what was shown. Texts in the tables pass through a helper that swaps two
 * ASCII placeholders for the real minus and infinity signs.
 */
#include "params/ParamRegistry.h"
#include "params/ValueTexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace quillotone::params
{
namespace
{
// Records a failure for an unknown id and carries on with the first definition, so a mistyped id
// in a table cannot index the registry with -1.
const ParamDef& def (const char* id)
{
    const auto index = paramIndexOf (id);
    EXPECT_GE (index, 0) << id;
    return registry()[index < 0 ? 0 : index];
}

// Test texts are written with '~' for U+2212 and '@' for U+221E.
juce::String signs (const char* text)
{
    // Decoding comes first, so that multi-byte characters written directly in the tables, such as
    // the degree sign, become single characters before the placeholders are replaced.
    return juce::String::fromUTF8 (text).replace ("~", minusSign).replace ("@", infinitySign);
}

// Serves both directions: in formatting tests value is the input and text the expected result, in
// parsing tests it is the other way round.
struct TextCase
{
    const char* id;
    float value;
    const char* text;
};
} // namespace

// The unit and the number of decimals follow from the value before rounding. So 999.6 Hz stays in
// Hz and shows "1000 Hz", and 9999.4 Hz keeps two decimals as "10.00 kHz", while 10000 Hz switches
// to one. Signs differ by unit: 0.06 semitones shows "+0 st", but 0.4 cents shows "0 ct" without a
// sign.
TEST (ValueTexts, ReferenceExamples)
{
    const TextCase cases[] = {
        { "flt1_cutoff", 20, "20 Hz" },           { "flt1_cutoff", 999.6f, "1000 Hz" },   { "flt1_cutoff", 1000, "1.00 kHz" },
        { "flt1_cutoff", 9999.4f, "10.00 kHz" },  { "flt1_cutoff", 10000, "10.0 kHz" },   { "flt1_cutoff", 20000, "20.0 kHz" },
        { "lfo1_rateHz", 0.01f, "0.01 Hz" },      { "lfo1_rateHz", 1, "1.00 Hz" },        { "lfo1_rateHz", 10, "10 Hz" },
        { "lfo1_rateHz", 50, "50 Hz" },           { "env1_attack", 0.0005f, "0.5 ms" },   { "env1_attack", 0.002f, "2.0 ms" },
        { "env1_attack", 0.05f, "50 ms" },        { "env1_attack", 1, "1.00 s" },         { "env1_attack", 10, "10.00 s" },
        { "voice_glide", 0, "0.0 ms" },           { "noise_decay", 0.5f, "500 ms" },      { "noise_decay", 4.9f, "Hold" },
        { "noise_decay", 5, "Hold" },             { "fxDelay_timeMs", 375, "375 ms" },    { "oscA_warp", 0.25f, "25%" },
        { "oscA_warp", 1, "100%" },               { "oscA_semi", -12, "~12 st" },         { "oscA_semi", 0, "0 st" },
        { "oscA_semi", 12, "+12 st" },            { "env3_amount", 0.06f, "+0 st" },      { "oscA_fine", -100, "~100 ct" },
        { "oscA_fine", 0.4f, "0 ct" },            { "oscA_fine", 0.6f, "+1 ct" },         { "oscA_oct", -3, "~3" },
        { "oscA_oct", 0, "0" },                   { "oscA_oct", 2, "+2" },                { "oscA_uniVoices", 16, "16" },
        { "flt1_env", -1, "~100%" },              { "flt1_env", 0.004f, "0%" },           { "flt1_env", 0.5f, "+50%" },
        { "oscA_phase", 180, "180\xC2\xB0" },     { "oscA_pan", -0.5f, "L50" },           { "oscA_pan", 0.019f, "C" },
        { "oscA_pan", 0.02f, "R2" },              { "oscA_pan", 1, "R100" },              { "oscA_level", 0, "~@ dB" },
        { "oscA_level", 0.001f, "~60.0 dB" },     { "oscA_level", 0.5f, "~6.0 dB" },      { "oscA_level", 0.75f, "~2.5 dB" },
        { "oscA_level", 1, "0.0 dB" },            { "master_level", 0.5012f, "~6.0 dB" }, { "master_level", 1.995f, "6.0 dB" },
        { "oscA_pos", 0, "0" },                   { "oscA_pos", 0.004f, "0" },            { "oscA_pos", 0.005f, "0.01" },
        { "oscA_pos", 0.123f, "0.12" },           { "oscA_pos", 0.5f, "0.5" },            { "oscA_pos", 1, "1" },
        { "voice_poly", 16, "16" },               { "voice_bendUp", 2, "+2 st" },         { "oscA_table", -1, "Basic Shapes" },
        { "oscA_table", 3.4f, "Digital Grit" },   { "oscA_table", 8, "Organ Drawbars" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (valueToText (def (c.id), c.value), signs (c.text)) << c.id << " " << c.value;
}

TEST (ValueTexts, EdgesOfTheRules)
{
    const TextCase cases[] = {
        { "noise_decay", 4.88f, "4.88 s" },    { "env1_attack", 0.00999f, "10.0 ms" }, { "env1_attack", 0.011f, "11 ms" },
        { "env1_attack", 0.9999f, "1000 ms" }, { "lfo1_rateHz", 9.999f, "10.00 Hz" },  { "oscA_level", 0.9999f, "0.0 dB" },
        { "oscA_pan", -0.019f, "C" },          { "oscA_pan", -1, "L100" },             { "flt1_env", -0.004f, "0%" },
        { "oscA_fine", -0.4f, "0 ct" },        { "env3_amount", -48, "~48 st" },       { "sub_oct", -1, "~1" },
        { "fxReverb_predelay", 10, "10 ms" },  { "mtx1_dst", 45, "Pitch Amt" },        { "oscA_warpMode", 3, "Bend\xE2\x88\x92" },
        { "oscA_on", 1, "On" },                { "flt_routing", 0.49f, "Serial" },     { "flt_routing", 0.5f, "Parallel" },
        { "quality", 1.5f, "High" },           { "oscA_uniVoices", 8.5f, "9" },        { "master_level", 1.9f, "5.6 dB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (valueToText (def (c.id), c.value), signs (c.text)) << c.id << " " << c.value;
}

TEST (ValueTexts, NegativeNumbersUseTheMinusSignExceptForPlainNumbers)
{
    for (const char* id : { "oscA_semi", "oscA_fine", "oscA_oct", "flt1_env", "oscA_level" })
    {
        // Stepped parameters get a whole number, as -0.5 would be no step of theirs.
        const auto text = valueToText (def (id), def (id).kind == ParamKind::Stepped ? -2.0f : -0.5f);
        EXPECT_FALSE (text.containsChar ('-')) << id;
    }
    EXPECT_EQ (valueToText (def ("oscA_pos"), -0.5f), "-0.5");
    // Rounds to zero at two decimals and must not come out as "-0".
    EXPECT_EQ (valueToText (def ("oscA_pos"), -0.001f), "0");
}

// Compared with the text of the default and not with fixed strings, so changing a default does not
// break this test.
TEST (ValueTexts, NonFiniteValuesShowTheDefault)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (const auto& d : registry().defs)
        for (const auto v : bad)
            EXPECT_EQ (valueToText (d, v), valueToText (d, d.defaultValue)) << d.id;
}

// A number without a unit is read in the parameter's own unit: "250" is 250 Hz, "2" is 2 s, and
// "50" on a percent parameter is 0.5. Pan depends on the letter: "L50" is a percentage and gives
// -0.5, but a bare "0.3" is taken as it stands. Decibels become a linear gain, 10 ^ (-6 / 20) =
// 0.501187.
TEST (ValueTexts, ParsingReferenceExamples)
{
    const TextCase cases[] = {
        { "flt1_cutoff", 1500, "1.5 kHz" },  { "flt1_cutoff", 250, "250" },        { "env1_release", 0.12f, "120 ms" },
        { "env1_release", 2, "2" },          { "noise_decay", 5, "Hold" },         { "noise_decay", 5, "  hOLD " },
        { "fxDelay_timeMs", 375, "375 ms" }, { "oscA_warp", 0.5f, "50%" },         { "oscA_warp", 0.5f, "50" },
        { "flt1_env", -0.5f, "~50%" },       { "flt1_env", -0.5f, "-50%" },        { "oscA_semi", 7, "+7 st" },
        { "oscA_pan", -0.5f, "L50" },        { "oscA_pan", 0.25f, "r 25" },        { "oscA_pan", 0, "C" },
        { "oscA_pan", 0.3f, "0.3" },         { "oscA_level", 0.501187f, "-6 dB" }, { "oscA_level", 0, "~@ dB" },
        { "oscA_level", 0, "-inf" },         { "oscA_level", 1, "0" },             { "oscA_level", 0, "-1000 dB" },
        { "oscA_phase", 90, "90\xC2\xB0" },  { "env1_attack", 0.0005f, "0.5 ms" }, { "voice_poly", 8, "8" },
        { "oscA_pos", 0, "" },               { "oscA_pos", 0, "abc" },             { "env1_attack", 1.5f, "1.5 s" },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (textToValue (def (c.id), signs (c.text)), c.value, 1e-5f) << c.id << " '" << c.text << "'";
}

// Exponent forms read as the numbers they write; an "e" inside a word is no exponent.
TEST (ValueTexts, ParsingExponentForms)
{
    // The exponent applies before the unit, so "5e1 ms" is 50 ms or 0.05 s, and "1e3%" is 1000 /
    // 100 = 10. An "e" without digits after it is dropped: "5e" and "5e-" both read as 5. In "e3"
    // there is no number before the letter, so just the 3 counts.
    const TextCase cases[] = {
        { "fxDelay_timeMs", 1000, "1e3" },     { "fxDelay_timeMs", 1500, "1.5e3 ms" }, { "fxDelay_timeMs", 200, "2E2" },
        { "oscA_warp", 10, "1e3%" },           { "oscA_warp", 0.5f, "5e1%" },          { "oscA_warp", 0.25f, "2.5e+1" },
        { "env1_release", 0.1f, "1e-1" },      { "env1_release", 0.05f, "5e1 ms" },    { "env1_release", 0.1f, "1e2ms" },
        { "flt1_cutoff", 1000, "1e3" },        { "flt1_cutoff", 2000, "2e0 kHz" },     { "flt1_cutoff", 250, "2.5E2 Hz" },
        { "oscA_level", 0.501187f, "-6e0 dB" }, { "oscA_level", 0.501187f, "~6e0 dB" }, { "oscA_pan", -0.5f, "L5e1" },
        { "oscA_semi", -7, "~7e0 st" },        { "voice_poly", 8, "8 voices" },        { "env1_attack", 2, "2 sec" },
        { "oscA_pos", 0.5f, "5e-1" },          { "oscA_pos", 5, "5e" },                { "oscA_pos", 5, "5e-" },
        { "oscA_pos", 0.05f, ".5e-1" },        { "oscA_pos", 3, "e3" },
    };
    // The tolerance is absolute up to 1 and relative above it, since a fixed 1e-5 is finer than a
    // float can resolve near 2000.
    for (const auto& c : cases)
        EXPECT_NEAR (textToValue (def (c.id), signs (c.text)), c.value, 1e-5f * std::max (1.0f, std::abs (c.value)))
            << c.id << " '" << c.text << "'";
}

// Labels match regardless of case, and a plain number is taken as a list position. Position 99 is
// limited to the last entry, 7, and text that is neither a label nor a number gives the first
// entry.
TEST (ValueTexts, ParsingChoiceTexts)
{
    EXPECT_EQ (textToValue (def ("oscA_table"), "Digital Grit"), 3.0f);
    EXPECT_EQ (textToValue (def ("oscA_table"), "digital grit"), 3.0f);
    EXPECT_EQ (textToValue (def ("oscA_warpMode"), signs ("Asym~")), 6.0f);
    EXPECT_EQ (textToValue (def ("oscA_table"), "2"), 2.0f);
    EXPECT_EQ (textToValue (def ("oscA_table"), "99"), 7.0f);
    EXPECT_EQ (textToValue (def ("oscA_table"), "nonsense"), 0.0f);
}

TEST (ValueTexts, ShownTextsParseBack)
{
    for (const auto& d : registry().defs)
    {
        // Parameters with holdAtMax are left out because values near the top share one text: 4.9
        // shows "Hold", which parses back as 5.
        if (d.holdAtMax || d.unit == "%" || d.unit == "bip" || d.unit == "L/R" || d.unit == "dB")
            continue; // texts rounded to whole percent or a tenth of a decibel are checked below
        for (int i = 0; i <= 8; ++i)
        {
            const auto v = d.denormalise (static_cast<float> (i) / 8.0f);
            const auto back = textToValue (d, valueToText (d, v));
            // The allowance of 0.5 covers texts rounded to a whole number, and the 1 percent
            // covers large values shown with few digits, such as kHz.
            EXPECT_NEAR (back, v, 0.01f * std::abs (v) + 0.5f) << d.id << " " << valueToText (d, v);
        }
    }
    // 0.5 is shown as -6.0 dB, which parses to 0.5012, so the loss from rounding to a tenth of a
    // decibel is about 0.0012.
    EXPECT_NEAR (textToValue (def ("oscA_level"), valueToText (def ("oscA_level"), 0.5f)), 0.5f, 0.003f);
    EXPECT_NEAR (textToValue (def ("oscA_pan"), valueToText (def ("oscA_pan"), -0.37f)), -0.37f, 1e-6f);
    EXPECT_NEAR (textToValue (def ("flt1_env"), valueToText (def ("flt1_env"), -0.37f)), -0.37f, 1e-6f);
}

TEST (ValueTexts, ParsingNeverThrowsNorYieldsNonFinite)
{
    // Two entries are used by position after the loop, 15 and 16, so new texts belong after those.
    const char* hostile[] = {
        "", " ", "-", "+", ".", "-.", "+-+-", "1e999", "inf", "nan", "NaN dB", "-nan", "1.2.3", "--5", "5-",
        "999999999999999999999999999999999999999999999999999999", "-999999999999999999999999999999999999999999999 Hz",
        "99999999999999999999999999999999999999999 kHz", "1000000 dB", "L", "R", "r-", "l99999999999999999999999999999999999999999",
        "\xE2\x88\x92", "\xE2\x88\x9E", "Hold", "ms", "k", "0x10", "1,5",
    };
    // One generator with a fixed seed serves the whole loop. The standard defines the output of
    // mt19937, and the remainders below avoid the library's distributions, so a failing text comes
    // up again on the next run. Adding or moving a parameter shifts which texts the later ones
    // get.
    std::mt19937 random (7);
    const std::string alphabet = "0123456789.-+ekKmsHzdBLRChold%inf";
    for (const auto& d : registry().defs)
    {
        for (const char* text : hostile)
        {
            float value = 0.0f;
            EXPECT_NO_THROW (value = textToValue (d, juce::String::fromUTF8 (text)));
            EXPECT_TRUE (std::isfinite (value)) << d.id << " '" << text << "'";
        }
        for (int n = 0; n < 50; ++n)
        {
            std::string text;
            // The length is drawn once, from 0 to 11, so empty texts occur too.
            for (auto len = random() % 12; len > 0; --len)
                text += alphabet[random() % alphabet.size()];
            EXPECT_TRUE (std::isfinite (textToValue (d, juce::String (text)))) << d.id << " '" << text << "'";
        }
    }
    // Overlong numbers end at the range's end rather than anywhere undefined.
    EXPECT_EQ (textToValue (def ("flt1_cutoff"), hostile[15]), 20000.0f);
    EXPECT_EQ (textToValue (def ("flt1_cutoff"), hostile[16]), 20.0f);
}

TEST (ValueTexts, Helpers)
{
    EXPECT_EQ (useMinusSign ("-3 to -4"), signs ("~3 to ~4"));
    EXPECT_EQ (toJuceString (""), juce::String());
    // Counts characters, not bytes: four letters and one minus sign make 5, though the UTF-8 text
    // is 7 bytes long.
    EXPECT_EQ (toJuceString ("Bend\xE2\x88\x92").length(), 5);
    EXPECT_EQ (minusSign.length(), 1);
    EXPECT_EQ (static_cast<juce::juce_wchar> (minusSign[0]), 0x2212);
    EXPECT_EQ (static_cast<juce::juce_wchar> (infinitySign[0]), 0x221E);
}
} // namespace quillotone::params
