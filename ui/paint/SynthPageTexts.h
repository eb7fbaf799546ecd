#pragma once

// Texts of the synth pages: the lock summary, menu field texts and segmented items.

#include <juce_core/juce_core.h>

namespace quillotone::ui
{
// The page bar's summary of locked groups: "Locked: Osc A", "Locked: Osc A, Osc B",
// "Locked: Osc A, Osc B and 3 more".
juce::String lockSummary (const juce::StringArray& lockedLabels);

// A menu field's text: "Warp: PWM", but only the value for a type, wavetable or shape menu.
juce::String menuFieldText (const juce::String& shortName, const juce::String& valueText);

// The choice labels of a segmented control of a parameter; "Free" reads "Hz" for the LFOs and
// "ms" for anything else.
juce::StringArray segmentItems (const juce::String& parameterId);
} // namespace quillotone::ui
