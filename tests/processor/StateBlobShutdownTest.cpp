#include "controller/GuessController.h"
#include "processor/QuillotoneProcessor.h"

#include <gtest/gtest.h>

#include <thread>

namespace quillotone
{
// Its own program: it stops the message loop for good.
TEST (StateBlobShutdown, ARestoreThatCannotBePostedLeavesLaterSavesCurrent)
{
    QuillotoneProcessor source;
    source.guessController->searchNumber = 7;
    juce::MemoryBlock blob;
    source.getStateInformation (blob);

    QuillotoneProcessor target;
    juce::MessageManager::getInstance()->stopDispatchLoop();
    std::thread host ([&] { target.setStateInformation (blob.getData(), static_cast<int> (blob.getSize())); });
    host.join();

    // The restore never reached the controller, so a save on the message thread reports what the
    // controller holds, not the copy that waited for an apply that cannot come.
    target.guessController->searchNumber = 3;
    juce::MemoryBlock saved;
    target.getStateInformation (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByName ("Session")->getIntAttribute ("search"), 3);
}
} // namespace quillotone
