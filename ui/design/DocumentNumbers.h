#pragma once

// The embedded documents' rule for a number read out of an array.

#include <juce_core/juce_core.h>

namespace quillotone::ui
{
// Element `index` of an array in a parsed document, as a number: 0 where the value is not an array
// or the array is too short (the embedded documents' rule for a missing element).
inline double numberAt (const juce::var& array, int index)
{
    const auto* values = array.getArray();
    return values != nullptr && index >= 0 && index < values->size() ? static_cast<double> (values->getReference (index)) : 0.0;
}
} // namespace quillotone::ui
