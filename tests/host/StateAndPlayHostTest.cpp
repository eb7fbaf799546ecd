/*
 * Loads the built plug-in as a host would and checks that saved state moves between instances,
 * that a note played in blocks sounds and dies away, and that the reported tail follows the
 * settings. Parameters are looked up by their displayed name, and values go in and out in
 * normalised form. Each test loads its own instance. The tests that render call prepareToPlay
 * before the first processBlock and releaseResources at the end.
 */
#include "HostFixture.h"

#include <cmath>

namespace quillotone::test
{
namespace
{
juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return p;
    // A missing name fails the test here but does not end it, so callers assert on the null result
    // before they use it.
    ADD_FAILURE() << "no parameter named " << name;
    return nullptr;
}

float rms (const juce::AudioBuffer<float>& buffer, int channel)
{
    return buffer.getRMSLevel (channel, 0, buffer.getNumSamples());
}
} // namespace

TEST (StateAndPlayHost, StateSavedThroughTheVst3InterfaceRestoresIntoAnotherInstance)
{
    auto source = loadBuiltPlugin();
    ASSERT_NE (source, nullptr);
    auto* cutoff = parameterNamed (*source, "Filter 1 Cutoff");
    ASSERT_NE (cutoff, nullptr);
    cutoff->setValueNotifyingHost (0.25f);
    const auto cutoffText = cutoff->getText (cutoff->getValue(), 100);

    juce::MemoryBlock state;
    source->getStateInformation (state);
    // The JUCE binary form of XML is four marker bytes, a 32-bit length, the text and a zero byte,
    // so more than 9 bytes means that there is some text.
    ASSERT_GT (state.getSize(), 9u);
    EXPECT_EQ (std::memcmp (state.getData(), "VC2!", 4), 0);

    auto target = loadBuiltPlugin();
    ASSERT_NE (target, nullptr);
    auto* targetCutoff = parameterNamed (*target, "Filter 1 Cutoff");
    ASSERT_NE (targetCutoff, nullptr);
    // The new instance must start from another value, or the checks after the restore would pass
    // even if nothing had been restored.
    EXPECT_NE (targetCutoff->getText (targetCutoff->getValue(), 100), cutoffText);

    target->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_NEAR (targetCutoff->getValue(), 0.25f, 1.0e-6f);
    EXPECT_EQ (targetCutoff->getText (targetCutoff->getValue(), 100), cutoffText);

    // Damaged state leaves the instance as it was.
    const char garbage[] = "VC2!\x05\x00\x00\x00<Quil";
    // The marker is right and the length of 5 matches the five characters that follow, so only the
    // unfinished XML tag can make the load fail.
    target->setStateInformation (garbage, static_cast<int> (sizeof (garbage)));
    EXPECT_NEAR (targetCutoff->getValue(), 0.25f, 1.0e-6f);
}

TEST (StateAndPlayHost, ANotePlayedBlockByBlockSoundsAndEndsAfterItsRelease)
{
    auto plugin = loadBuiltPlugin (48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    float loudest = 0.0f;
    float last = 1.0f;
    // 1125 blocks of 256 samples make 6 s. The note starts at sample 2 * 256 + 17 = 529 and is
    // released at 100 * 256 + 3 = 25603, which leaves over 5 s to fade.
    for (int block = 0; block < 48000 * 6 / 256; ++block)
    {
        buffer.clear();
        midi.clear();
        if (block == 2)
            midi.addEvent (juce::MidiMessage::noteOn (1, 57, static_cast<juce::uint8> (100)), 17);
        if (block == 100)
            midi.addEvent (juce::MidiMessage::noteOff (1, 57), 3);
        plugin->processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));
        // The first two blocks come before the note-on, so their output must be exactly zero, not
        // merely quiet.
        if (block < 2)
        {
            EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
        }
        loudest = std::max (loudest, rms (buffer, 0));
        last = rms (buffer, 0) + rms (buffer, 1);
    }
    EXPECT_GT (loudest, 0.01f);
    EXPECT_LT (last, 1.0e-4f);
    plugin->releaseResources();
}
} // namespace quillotone::test

namespace quillotone::test
{
// The tail the host reads through the VST3 interface is that of the current settings.
TEST (StateAndPlayHost, HostReadsTheTailOfTheCurrentSettings)
{
    auto plugin = loadBuiltPlugin (48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    const auto play = [&] (int blocks)
    {
        for (int block = 0; block < blocks; ++block)
        {
            buffer.clear();
            plugin->processBlock (buffer, midi);
        }
    };
    play (4);
    EXPECT_NEAR (plugin->getTailLengthSeconds(), 0.05, 1e-3);

    auto* reverb = parameterNamed (*plugin, "Reverb On");
    auto* decay = parameterNamed (*plugin, "Reverb Decay");
    ASSERT_NE (reverb, nullptr);
    ASSERT_NE (decay, nullptr);
    reverb->setValueNotifyingHost (1.0f);
    decay->setValueNotifyingHost (1.0f); // 20 s
    // 400 blocks are 102400 samples, a little over 2 s, in which the new settings take effect
    // before the tail is read. The expected sum is 20.31 s.
    play (400);
    EXPECT_NEAR (plugin->getTailLengthSeconds(), 0.05 + 0.01 + 20.0 + 0.25, 1e-3);
    plugin->releaseResources();
}
} // namespace quillotone::test
