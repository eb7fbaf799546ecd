#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace quillotone::test
{
// Loads the built plug-in bundle the way a VST3 host does.
inline std::unique_ptr<juce::AudioPluginInstance> loadBuiltPlugin (double sampleRate = 48000.0, int blockSize = 512)
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());

    juce::OwnedArray<juce::PluginDescription> found;
    juce::VST3PluginFormat vst3;
    vst3.findAllTypesForFile (found, QUILLOTONE_VST3_PATH);
    if (found.isEmpty())
    {
        ADD_FAILURE() << "no plug-in found in " << QUILLOTONE_VST3_PATH;
        return nullptr;
    }

    juce::String error;
    auto instance = formats.createPluginInstance (*found[0], sampleRate, blockSize, error);
    if (instance == nullptr)
        ADD_FAILURE() << "the plug-in did not load: " << error;
    return instance;
}
} // namespace quillotone::test
