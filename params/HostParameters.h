#pragma once

#include "params/ParamDef.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>

namespace quillotone::params
{
// The host parameter for one definition: a boolean for "Off"/"On" switches, an integer for
// whole-number numeric entries, a choice for the other lists, a float otherwise. Whole-number
// and choice parameters step exactly as ParamDef::denormalise does (halves away from zero),
// and a value that is not finite, from the host or from a saved state, becomes the default.
std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParamDef& def);

// Adds one group holding every definition whose lock group is groupId, in registry order.
void makeParameterGroup (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const std::string& groupId,
                         const juce::String& frameworkId, const juce::String& name);

// One group per lock group in lock-group order, then "global" ("Global").
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace quillotone::params
