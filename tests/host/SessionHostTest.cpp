#include "HostFixture.h"

#include "controller/GuessController.h"
#include "processor/QuillotoneProcessor.h"
#include "support/MessageLoop.h"

namespace quillotone::test
{
namespace
{
using testing::pumpUntil;

// A property of the Session tree that this version does not know: a restore keeps it in the saved
// copy until the plug-in's message thread has applied the restore, and the controller, which writes
// the session from then on, leaves it out.
constexpr const char* unknownSessionKey = "unknownToThisVersion";

const juce::XmlElement* sessionOf (const juce::XmlElement* state)
{
    return state != nullptr ? state->getChildByName ("Session") : nullptr;
}

// The Session tree's text without the unknown property.
juce::String sessionText (const juce::XmlElement* state)
{
    const auto* session = sessionOf (state);
    if (session == nullptr)
        return {};
    juce::XmlElement copy (*session);
    copy.removeAttribute (unknownSessionKey);
    return copy.toString();
}

bool savedSessionHoldsTheUnknownProperty (juce::AudioPluginInstance& plugin)
{
    const auto state = pluginState (plugin);
    const auto* session = sessionOf (state.get());
    return session != nullptr && session->hasAttribute (unknownSessionKey);
}

juce::MemoryBlock withUnknownSessionProperty (const juce::MemoryBlock& blob)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), static_cast<int> (blob.getSize()));
    juce::MemoryBlock changed;
    if (xml == nullptr || xml->getChildByName ("Session") == nullptr)
    {
        ADD_FAILURE() << "the blob holds no Session";
        return changed;
    }
    xml->getChildByName ("Session")->setAttribute (unknownSessionKey, 1);
    juce::AudioProcessor::copyXmlToBinary (*xml, changed);
    return changed;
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
    const auto written = juce::AudioProcessor::getXmlFromBinary (blob.getData(), static_cast<int> (blob.getSize()));
    const auto expected = sessionText (written.get());
    ASSERT_TRUE (expected.isNotEmpty());

    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);
    loadPluginState (*plugin, withUnknownSessionProperty (blob));
    const auto savedAtOnce = pluginState (*plugin);
    EXPECT_EQ (sessionText (savedAtOnce.get()), expected) << "saved at once, whether or not the restore is applied yet";

    // Once the plug-in's message thread has applied it, the controller saves the same search.
    ASSERT_TRUE (pumpUntil ([&plugin] { return ! savedSessionHoldsTheUnknownProperty (*plugin); }))
        << "the restore was never applied";
    const auto savedLater = pluginState (*plugin);
    ASSERT_NE (savedLater, nullptr);
    EXPECT_EQ (sessionText (savedLater.get()), expected);
    juce::MemoryBlock again, hostState;
    plugin->getStateInformation (hostState);
    plugin->getStateInformation (again);
    EXPECT_EQ (hostState.getSize(), again.getSize());
}
} // namespace quillotone::test
