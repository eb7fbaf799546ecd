#include "params/ValueTexts.h"

#include "params/ParamRegistry.h"

namespace quillotone::params
{
const juce::String minusSign (juce::CharPointer_UTF8 ("\xE2\x88\x92"));
const juce::String infinitySign (juce::CharPointer_UTF8 ("\xE2\x88\x9E"));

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
    return juce::String (def.sanitise (plain));
}

float textToValue (const ParamDef& def, const juce::String& text)
{
    return def.sanitise (text.getFloatValue());
}
} // namespace quillotone::params
