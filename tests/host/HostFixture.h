#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>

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

// The parameter the host sees for a parameter id (the plug-in publishes hashes of the ids).
inline juce::AudioProcessorParameter* hostedParameter (juce::AudioPluginInstance& plugin, const std::string& id)
{
    const auto vst3Id = juce::String (static_cast<juce::uint32> (juce::String (id).hashCode() & 0x7fffffff));
    for (auto* p : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p); hosted != nullptr && hosted->getParameterID() == vst3Id)
            return p;
    ADD_FAILURE() << "the host does not see " << id;
    return nullptr;
}

// The plug-in's own state blob inside the host's saved state.
inline juce::MemoryBlock pluginBlob (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState, component;
    plugin.getStateInformation (hostState);
    const auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
    if (head != nullptr && head->getChildByName ("IComponent") != nullptr)
        component.fromBase64Encoding (head->getChildByName ("IComponent")->getAllSubText());
    return component;
}

inline std::unique_ptr<juce::XmlElement> pluginState (juce::AudioPluginInstance& plugin)
{
    const auto blob = pluginBlob (plugin);
    return juce::AudioProcessor::getXmlFromBinary (blob.getData(), static_cast<int> (blob.getSize()));
}

// Loads a blob of the plug-in's own into it through the host.
inline void loadPluginState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& blob)
{
    juce::XmlElement head ("VST3PluginState");
    head.createNewChildElement ("IComponent")->addTextElement (blob.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (head, hostState);
    plugin.setStateInformation (hostState.getData(), static_cast<int> (hostState.getSize()));
}
} // namespace quillotone::test
