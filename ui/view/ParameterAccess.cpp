// The view's reads and writes of the host parameters: values, glides as drawn, steps, texts and modulation.

#include "ui/view/QuillotoneView.h"

#include "params/ParamRegistry.h"
#include "params/ValueTexts.h"
#include "processor/QuillotoneProcessor.h"
#include "ui/design/DesignTokens.h"

#include <cmath>

namespace quillotone::ui
{
namespace
{
// The glide display swings past its target by at most this much of the range.
constexpr float glideOvershootCap = 0.04f;
} // namespace

// A negative index means the id is unknown. choiceOf and controlShown test for that; the value
// readers below index straight into parameters and need a valid one.
int QuillotoneView::paramIndex (const juce::String& id) const
{
    return params::paramIndexOf (id.toStdString());
}

float QuillotoneView::normalisedValue (int index) const
{
    return parameters[static_cast<std::size_t> (index)]->getValue();
}

// The stored value is clamped to 0..1 before conversion, then snapped, so callers get a value the
// parameter can really take.
float QuillotoneView::plainValue (int index) const
{
    const auto* parameter = parameters[static_cast<std::size_t> (index)];
    const float plain = parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getValue()));
    return parameter->getNormalisableRange().snapToLegalValue (plain);
}

// A missing parameter reads as choice 0. Rounding matters because a choice can come back as
// 2.9999, which a bare cast would turn into 2.
int QuillotoneView::choiceOf (int index) const
{
    return index < 0 ? 0 : static_cast<int> (params::roundHalfAway (plainValue (index)));
}

float QuillotoneView::normalisedOf (int index, float plain) const
{
    const auto* parameter = parameters[static_cast<std::size_t> (index)];
    return parameter->convertTo0to1 (parameter->getNormalisableRange().snapToLegalValue (plain));
}

// Without a running glide this is the parameter's own value; during one it is the eased position
// between the glide's ends.
float QuillotoneView::displayedValue (int index) const
{
    const auto glide = sessionLink.glide (index);
    if (! glide)
        return normalisedValue (index);
    const float eased = DesignTokens::get().ease ("marcato", static_cast<float> (glide->progress));
    float v = glide->from + (glide->to - glide->from) * eased;
    // The easing may run past the target. A glide from 0.2 to 0.6 with eased at 1.2 gives 0.68,
    // held to 0.64; the reverse glide is held to 0.16. The clamp below then keeps targets near an
    // end inside 0..1.
    v = glide->from <= glide->to ? std::min (v, glide->to + glideOvershootCap) : std::max (v, glide->to - glideOvershootCap);
    return juce::jlimit (0.0f, 1.0f, v);
}

void QuillotoneView::setParameter (int index, float normalised)
{
    // Inside a hold of this parameter its gesture is already open; otherwise the change is a
    // gesture of its own.
    const bool held = userHolds (index);
    // The hold is read once, before the write, so the begin and end of the gesture stay paired.
    if (! held)
        sessionLink.beginUserGesture (index);
    parameters[static_cast<std::size_t> (index)]->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalised));
    if (! held)
        sessionLink.endUserGesture (index);
    sessionLink.forgetChange (index);
}

// Steps count from the nearest whole value: 2.6 stepped by +1 gives 4. At the end of the range the
// value stays put. The result is normalised, ready for setParameter.
float QuillotoneView::steppedValue (int index, int delta) const
{
    const auto& def = params::registry()[index];
    const float current = params::roundHalfAway (plainValue (index));
    const float target = juce::jlimit (def.minValue, def.maxValue, current + static_cast<float> (delta));
    return normalisedOf (index, target);
}

void QuillotoneView::stepParameter (int index, int delta)
{
    setParameter (index, steppedValue (index, delta));
}

juce::String QuillotoneView::valueText (int index) const
{
    return params::valueToText (params::registry()[index], plainValue (index));
}

juce::String QuillotoneView::stepperText (int index) const
{
    return valueText (index).replace (" st", "");
}

bool QuillotoneView::isGroupLocked (const juce::String& groupId) const
{
    return sessionLink.isLocked (sessionLink.lockGroupIndex (groupId));
}

// Slots aimed at the same parameter add up: plain amounts of 30 and -10 give 20.
float QuillotoneView::modulationAmount (int index) const
{
    float sum = 0.0f;
    const int destinations = static_cast<int> (destinationIndices.size());
    for (const auto& slot : slots)
    {
        if (slot.source < 0 || slot.destination < 0 || slot.amount < 0)
            continue;
        if (choiceOf (slot.source) == 0)
            continue;
        // The destination choice is a position in destinationIndices, not a parameter index.
        // Choice 0 is left out, as is a source of choice 0 above.
        const int d = choiceOf (slot.destination);
        if (d > 0 && d < destinations && destinationIndices[static_cast<std::size_t> (d)] == index)
            sum += plainValue (slot.amount);
    }
    return sum;
}

// The callbacks capture this view, so the returned source must not outlive it. Unlike plainValue,
// its plain reader follows a running glide.
ValueSource QuillotoneView::values() const
{
    ValueSource source;
    source.displayed = [this] (const char* id) { return displayedValue (paramIndex (id)); };
    source.plain = [this] (const char* id)
    {
        const int i = paramIndex (id);
        const auto* parameter = parameters[static_cast<std::size_t> (i)];
        const float plain = parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, displayedValue (i)));
        return parameter->getNormalisableRange().snapToLegalValue (plain);
    };
    return source;
}
} // namespace quillotone::ui
