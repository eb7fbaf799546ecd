/*
 * Wraps parameter definitions in JUCE parameter objects that a host can show and automate.
 * createParameterLayout walks the lock groups, makeParameterGroup picks the matching definitions
 * out of the registry, and makeParameter chooses the wrapper. Value mapping stays with the
 * definition, which the ranges call back into. Those callbacks hold references, so a definition
 * must keep its address while its parameter lives, as the ones in registry() do.
 */
#include "params/HostParameters.h"

#include "params/LockGroups.h"
#include "params/ParamRegistry.h"
#include "params/ValueTexts.h"

namespace quillotone::params
{
namespace
{
// Shared by all parameters. JUCE orders Audio Unit parameters by this hint first, so raising it
// for existing ones can disturb saved host automation.
constexpr int kVersionHint = 1;

juce::ParameterID parameterId (const ParamDef& def)
{
    return { toJuceString (def.id), kVersionHint };
}

// Plain <-> normalised through the definition itself, so the host and the model agree on
// every value; non-finite input on either side becomes the default.
juce::NormalisableRange<float> modelRange (const ParamDef& def, float interval)
{
    // JUCE passes the range ends to each callback; they are ignored because the definition already
    // knows them.
    juce::NormalisableRange<float> range (
        def.minValue, def.maxValue,
        [&def] (float, float, float normalised) { return def.denormalise (normalised); },
        [&def] (float, float, float plain) { return def.normalise (plain); },
        [&def] (float, float, float plain) { return def.sanitise (plain); });
    // With the callbacks in place JUCE does not use these two fields to convert or snap; they
    // describe the range to code that reads them.
    range.interval = interval;
    range.skew = def.skew;
    return range;
}

class SwitchParameter final : public juce::AudioParameterBool
{
public:
    explicit SwitchParameter (const ParamDef& d)
        : juce::AudioParameterBool (parameterId (d), toJuceString (d.longName), d.defaultValue >= 0.5f), def (d), range (modelRange (d, 1.0f))
    {
    }

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

private:
    void valueChanged (bool) override
    {
        // The boolean stores the host's value as it comes; hold its step instead (0 or 1, the
        // default for a value that is not finite), as the choice and whole-number parameters do,
        // so that what the host reads is what a saved state holds. Nobody is notified a second time.
        auto& asParameter = static_cast<juce::AudioProcessorParameter&> (*this);
        const float hostValue = asParameter.getValue();
        // A host value of 0.7 denormalises to 1, differs from the step and is written back. That
        // setValue re-enters valueChanged, where 1 maps to itself, so the recursion ends after one
        // round. NaN compares unequal to everything and so is replaced too.
        if (const float step = def.normalise (def.denormalise (hostValue)); step != hostValue)
            asParameter.setValue (step);
    }

    const ParamDef& def;
    const juce::NormalisableRange<float> range;
};

int toWhole (float v)
{
    // A plain cast would truncate 2.9999 to 2. The argument must be finite, which is why parsed
    // text goes through sanitise first.
    return static_cast<int> (roundHalfAway (v));
}

juce::AudioParameterIntAttributes intAttributes (const ParamDef& def)
{
    return juce::AudioParameterIntAttributes()
        .withStringFromValueFunction ([&def] (int v, int) { return valueToText (def, static_cast<float> (v)); })
        .withValueFromStringFunction ([&def] (const juce::String& text) { return toWhole (def.sanitise (textToValue (def, text))); });
}

class WholeNumberParameter final : public juce::AudioParameterInt
{
public:
    explicit WholeNumberParameter (const ParamDef& d)
        : juce::AudioParameterInt (parameterId (d), toJuceString (d.longName), toWhole (d.minValue), toWhole (d.maxValue),
                                   toWhole (d.defaultValue), intAttributes (d)),
          range (modelRange (d, 1.0f))
    {
    }

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

private:
    const juce::NormalisableRange<float> range;
};

juce::StringArray choiceLabels (const ParamDef& def)
{
    juce::StringArray labels;
    // A choice's plain value is its position here, so the labels must keep the definition's order.
    for (const auto& label : def.choices)
        labels.add (toJuceString (label));
    return labels;
}

class ChoiceParameter final : public juce::AudioParameterChoice
{
public:
    explicit ChoiceParameter (const ParamDef& d)
        : juce::AudioParameterChoice (parameterId (d), toJuceString (d.longName), choiceLabels (d), toWhole (d.defaultValue)),
          range (modelRange (d, 1.0f))
    {
    }

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

private:
    const juce::NormalisableRange<float> range;
};

std::unique_ptr<juce::RangedAudioParameter> makeFloatParameter (const ParamDef& def)
{
    const auto attributes = juce::AudioParameterFloatAttributes()
                                .withStringFromValueFunction ([&def] (float v, int) { return valueToText (def, v); })
                                .withValueFromStringFunction ([&def] (const juce::String& text) { return textToValue (def, text); });
    return std::make_unique<juce::AudioParameterFloat> (parameterId (def), toJuceString (def.longName), modelRange (def, 0.0f),
                                                        def.defaultValue, attributes);
}
} // namespace

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParamDef& def)
{
    // The order of tests matters: a switch also has choices and must be caught first. Lists marked
    // integer, such as the tempo divisions, pass both middle tests and end as choices.
    if (def.isOffOnSwitch())
        return std::make_unique<SwitchParameter> (def);
    if (def.choices.empty() && def.integer)
        return std::make_unique<WholeNumberParameter> (def);
    if (def.choices.empty())
        return makeFloatParameter (def);
    return std::make_unique<ChoiceParameter> (def);
}

void makeParameterGroup (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const std::string& groupId,
                         const juce::String& frameworkId, const juce::String& name)
{
    auto group = std::make_unique<juce::AudioProcessorParameterGroup> (frameworkId, name, " | ");
    for (const auto& def : registry().defs)
        if (def.group == groupId)
            group->addChild (makeParameter (def));
    layout.add (std::move (group));
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& lockGroup : lockGroups())
        makeParameterGroup (layout, lockGroup.id, toJuceString (lockGroup.id), toJuceString (lockGroup.label));
    // The empty id matches the definitions registered without a lock group. A definition whose
    // group is neither empty nor in lockGroups() would get no host parameter.
    makeParameterGroup (layout, {}, "global", "Global");
    return layout;
}
} // namespace quillotone::params
