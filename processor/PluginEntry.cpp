/*
 * Hands the plugin host a newly allocated processor, which the caller then owns.
 */
#include "processor/QuillotoneProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new quillotone::QuillotoneProcessor();
}
