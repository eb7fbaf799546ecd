#include "HostFixture.h"

#include "processor/QuillotoneProcessor.h"

namespace quillotone::test
{
namespace
{
juce::String sessionText (const juce::XmlElement* state)
{
    const auto* session = state != nullptr ? state->getChildByName ("Session") : nullptr;
    return session != nullptr ? session->toString() : juce::String();
}

bool pumpUntil (const std::function<bool()>& done)
{
    for (int i = 0; i < 500 && ! done(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return done();
}
} // namespace

TEST (SessionHost, TheFirstSavedBlobCarriesAllThreeChildren)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto state = pluginState (*plugin);
    ASSERT_NE (state, nullptr);
    ASSERT_EQ (state->getNumChildElements(), 3);
    EXPECT_EQ (state->getChildElement (0)->getTagName(), "QuillotoneState");
    EXPECT_EQ (state->getChildElement (1)->getTagName(), "Session");
    EXPECT_EQ (state->getChildElement (2)->getTagName(), "Interface");
    EXPECT_EQ (state->getChildElement (1)->getChildByName ("Engine")->getNumChildElements(), 1);
}

TEST (SessionHost, ASearchLoadedThroughTheHostIsSavedAgainEntryForEntry)
{
    // A search of several answers, made by an instrument in this process.
    QuillotoneProcessor author;
    auto& controller = *author.guessController;
    const auto answer = [&controller]
    {
        controller.proposeNext (false);
        ASSERT_TRUE (pumpUntil ([&controller] { return ! controller.isBusy(); }));
    };
    answer();
    controller.auditionTile (1);
    answer();
    ASSERT_TRUE (controller.pendingLine.has_value());
    controller.setLinePosition (0.7);
    answer();
    // The line on offer is rated, so that the parameters hold the search's current sound when it is
    // saved: an offer is not saved, and a loaded sound that differs from the current one is an edit.
    ASSERT_TRUE (controller.pendingLine.has_value());
    controller.setRateMode (true);
    controller.rate (4);
    controller.setLocked (3, true);
    controller.setHint (guess::category::pad);
    ASSERT_GE (controller.engine.historySize(), 4);
    juce::MemoryBlock blob;
    author.getStateInformation (blob);
    const auto written = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    const auto expected = sessionText (written.get());
    ASSERT_TRUE (expected.isNotEmpty());

    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);
    loadPluginState (*plugin, blob);
    const auto savedAtOnce = pluginState (*plugin);
    EXPECT_EQ (sessionText (savedAtOnce.get()), expected) << "saved before the restore is applied";

    // Once the plug-in's message thread has applied it, the controller saves the same search.
    juce::Thread::sleep (300);
    const auto savedLater = pluginState (*plugin);
    ASSERT_NE (savedLater, nullptr);
    EXPECT_EQ (sessionText (savedLater.get()), expected);
    juce::MemoryBlock again, hostState;
    plugin->getStateInformation (hostState);
    plugin->getStateInformation (again);
    EXPECT_EQ (hostState.getSize(), again.getSize());
}
} // namespace quillotone::test
