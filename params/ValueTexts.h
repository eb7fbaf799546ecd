#pragma once

#include "params/ParamDef.h"

#include <juce_core/juce_core.h>

namespace quillotone::params
{
// The text shown for a plain value (host, knobs, menus, tooltips).
juce::String valueToText (const ParamDef& def, float plain);
// The plain value read from a typed text; never throws and never yields a
// non-finite value (a text that reads as no finite number gives the default).
float textToValue (const ParamDef& def, const juce::String& text);
// Every "-" replaced by U+2212.
juce::String useMinusSign (const juce::String& text);
// A UTF-8 model text as a framework string.
juce::String toJuceString (const std::string& utf8);
} // namespace quillotone::params
