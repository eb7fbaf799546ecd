/*
 * Loads the built bundle and checks the basics a host relies on: its name, MIDI input, no audio
 * inputs, two outputs, and a block of exact zeros while no note is played.
 */
#include "HostFixture.h"

namespace quillotone::test
{
TEST (HostLoad, BundleLoadsAsInstrumentWithSilentOutput)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Quillotone");
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 0);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);

    plugin->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin->processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
    plugin->releaseResources();
}
} // namespace quillotone::test
