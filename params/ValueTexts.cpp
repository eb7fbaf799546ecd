#include "params/ValueTexts.h"

#include "params/ParamRegistry.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace quillotone::params
{
const juce::String minusSign (juce::CharPointer_UTF8 ("\xE2\x88\x92"));
const juce::String infinitySign (juce::CharPointer_UTF8 ("\xE2\x88\x9E"));

namespace
{
// Nearest whole number, a half going to the even neighbour (display rounding).
long long nearestEven (float x) noexcept
{
    const auto r = std::nearbyint (x);
    constexpr auto limit = static_cast<float> (std::numeric_limits<long long>::max() / 2);
    return static_cast<long long> (r < -limit ? -limit : (r > limit ? limit : r));
}

juce::String whole (float x)
{
    return juce::String (nearestEven (x));
}

juce::String fixed (float x, int decimals)
{
    char buffer[64];
    std::snprintf (buffer, sizeof (buffer), "%.*f", decimals, static_cast<double> (x));
    return juce::String (buffer);
}

juce::String signedWhole (float x, bool showPlus)
{
    return (showPlus ? juce::String ("+") : juce::String()) + useMinusSign (whole (x));
}

juce::String choiceLabel (const ParamDef& def, float value)
{
    // Halves round away from zero, as the engine reads a choice.
    const auto last = static_cast<float> (def.choices.size() - 1);
    const auto position = roundHalfAway (value < 0.0f ? 0.0f : (value > last ? last : value));
    return toJuceString (def.choices[static_cast<std::size_t> (position)]);
}

juce::String hertzText (float v)
{
    if (v >= 1000.0f)
        return fixed (v / 1000.0f, v < 10000.0f ? 2 : 1) + " kHz";
    if (v < 10.0f)
        return fixed (v, 2) + " Hz";
    return whole (v) + " Hz";
}

juce::String secondsText (const ParamDef& def, float v)
{
    if (def.holdAtMax && def.normalise (v) > 0.995f)
        return "Hold";
    if (v < 1.0f)
    {
        const auto ms = v * 1000.0f;
        return (ms < 10.0f ? fixed (ms, 1) : whole (ms)) + " ms";
    }
    return fixed (v, 2) + " s";
}

juce::String panText (float v)
{
    if (std::abs (v) < 0.02f)
        return "C";
    return juce::String (v < 0.0f ? "L" : "R") + whole (std::abs (v) * 100.0f);
}

juce::String decibelText (float gain)
{
    if (gain < 0.001f)
        return minusSign + infinitySign + " dB";
    auto number = fixed (20.0f * std::log10 (gain), 1);
    if (number == "-0.0") // a gain a hair below unity reads as 0 dB, not as a negative zero
        number = "0.0";
    return useMinusSign (number) + " dB";
}

juce::String plainNumberText (float v)
{
    auto text = fixed (roundHalfAway (v * 100.0f) / 100.0f, 2);
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return text == "-0" ? juce::String ("0") : text;
}

juce::String numericText (const ParamDef& def, float v)
{
    const auto& unit = def.unit;
    if (unit == "Hz") return hertzText (v);
    if (unit == "s") return secondsText (def, v);
    if (unit == "ms") return whole (v) + " ms";
    if (unit == "%") return whole (v * 100.0f) + "%";
    if (unit == "st") return signedWhole (v, v > 0.05f) + " st";
    if (unit == "ct") return signedWhole (v, v > 0.5f) + " ct";
    if (unit == "oct") return signedWhole (v, v > 0.0f);
    if (unit == "voices") return whole (v);
    if (unit == "bip") return signedWhole (v * 100.0f, v > 0.005f) + "%";
    if (unit == "\xC2\xB0") return whole (v) + juce::String (juce::CharPointer_UTF8 ("\xC2\xB0"));
    if (unit == "L/R") return panText (v);
    if (unit == "dB") return decibelText (v);
    return plainNumberText (v);
}

// The number left in the text once everything but digits, '.', '-' and '+' is dropped
// (an empty text reads as 0; too many digits read as an infinity).
// An "e" is an exponent only right after a digit or a point and right before a digit or a signed
// digit ("1e3", "2.5e-2"); any other "e" belongs to a word ("voices", "sec") and goes with it.
bool isExponentAt (const juce::String& lower, int i)
{
    const auto at = [&lower] (int k) { return k >= 0 && k < lower.length() ? lower[k] : juce::juce_wchar (0); };
    const auto isDigit = [] (juce::juce_wchar c) { return c >= '0' && c <= '9'; };
    if (at (i) != 'e' || ! (isDigit (at (i - 1)) || at (i - 1) == '.'))
        return false;
    const auto next = at (i + 1);
    return isDigit (next) || ((next == '-' || next == '+') && isDigit (at (i + 2)));
}

// The number that the digits, points, signs and exponents of the text write, with every other
// character left out.
float readNumber (const juce::String& lower)
{
    juce::String kept;
    for (int i = 0; i < lower.length(); ++i)
        if (juce::String ("0123456789.-+").containsChar (lower[i]) || isExponentAt (lower, i))
            kept += juce::String::charToString (lower[i]);
    return static_cast<float> (kept.getDoubleValue());
}

float fromUnitText (const ParamDef& def, const juce::String& trimmed, const juce::String& lower, float n)
{
    const auto& unit = def.unit;
    if (unit == "L/R")
    {
        if (lower == "c") return 0.0f;
        if (lower.startsWithChar ('l')) return -n / 100.0f;
        if (lower.startsWithChar ('r')) return n / 100.0f;
        return n;
    }
    if (unit == "Hz") return lower.containsChar ('k') ? n * 1000.0f : n;
    if (unit == "s") return lower.endsWith ("ms") ? n / 1000.0f : n;
    if (unit == "%" || unit == "bip") return n / 100.0f;
    if (unit == "dB")
    {
        if (lower.contains ("inf") || trimmed.contains (infinitySign) || n <= -1000.0f)
            return 0.0f;
        return std::pow (10.0f, n * 0.05f);
    }
    return n;
}

float choiceFromText (const ParamDef& def, const juce::String& trimmed, float n)
{
    for (std::size_t i = 0; i < def.choices.size(); ++i)
        if (trimmed.equalsIgnoreCase (toJuceString (def.choices[i])))
            return static_cast<float> (i);
    return def.sanitise (n);
}

// A number too large for a float ends at the range's end; a NaN gives the default.
float finiteOrLimit (const ParamDef& def, float v)
{
    if (std::isnan (v))
        return def.defaultValue;
    if (std::isinf (v))
        return v > 0.0f ? def.maxValue : def.minValue;
    return v;
}
} // namespace

juce::String toJuceString (const std::string& utf8)
{
    return utf8.empty() ? juce::String() : juce::String::fromUTF8 (utf8.data(), static_cast<int> (utf8.size()));
}

juce::String useMinusSign (const juce::String& text)
{
    return text.replace ("-", minusSign);
}

juce::String valueToText (const ParamDef& def, float plain)
{
    if (! std::isfinite (plain))
        plain = def.defaultValue;
    if (! def.choices.empty())
        return choiceLabel (def, plain);
    if (def.integer)
        plain = roundHalfAway (plain);
    return numericText (def, plain);
}

float textToValue (const ParamDef& def, const juce::String& text)
{
    const auto trimmed = text.trim().replace (minusSign, "-");
    const auto lower = trimmed.toLowerCase();
    if (def.holdAtMax && lower == "hold")
        return def.maxValue;

    const auto n = readNumber (lower);
    if (! def.choices.empty())
        return choiceFromText (def, text.trim(), n);
    return finiteOrLimit (def, fromUnitText (def, trimmed, lower, n));
}
} // namespace quillotone::params
