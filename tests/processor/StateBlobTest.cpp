/*
 * Tests saving and restoring the processor's state: the byte layout, the round trip, damaged input
 * and use from several threads. A restore on the message thread takes effect before it returns.
 * One from another thread is posted, and until the message loop runs, saves hand out the waiting
 * state instead of the live one; tests that restore from a std::thread therefore call pumpMessages
 * before they expect the target itself to have changed. referenceBlob supplies the state most
 * tests look for, a cutoff of 2500 and a macro named "Air".
 */
#include "processor/QuillotoneProcessor.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace quillotone
{
namespace
{
juce::MemoryBlock save (QuillotoneProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void restore (QuillotoneProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

float plainValue (QuillotoneProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

void setPlain (QuillotoneProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// Delivers the restores posted to the message thread so far.
void pumpMessages()
{
    ASSERT_TRUE (testing::deliverPostedMessages());
}

juce::MemoryBlock blobFromText (const juce::String& text)
{
    juce::MemoryBlock block;
    // The text must be well-formed, since the parse result is dereferenced unchecked; rawBlob is
    // there for text that does not parse.
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), block);
    return block;
}

// The binary layout around any text, XML or not.
juce::MemoryBlock rawBlob (const char* text)
{
    juce::MemoryBlock b;
    juce::MemoryOutputStream out (b, false);
    // JUCE writes integers in little-endian order, so this gives the bytes 56 43 32 21, the "VC2!"
    // that the layout test expects. The text length, the text and a zero byte follow.
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (std::strlen (text)));
    out.write (text, std::strlen (text));
    out.writeByte (0);
    return b;
}

// A saved blob of a processor with a changed cutoff and a named macro.
juce::MemoryBlock referenceBlob()
{
    QuillotoneProcessor source;
    setPlain (source, "flt1_cutoff", 2500.0f);
    source.interfaceState.setProperty ("macroName2", "Air", nullptr);
    return save (source);
}
} // namespace

TEST (StateBlob, LayoutIsBinaryXmlWithItsThreeChildrenInOrder)
{
    QuillotoneProcessor p;
    const auto blob = save (p);
    const auto* bytes = static_cast<const juce::uint8*> (blob.getData());
    // Nine bytes are the frame alone: four of magic, four of length and the closing zero. Checking
    // this first keeps the indexing below within the block.
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    // The length is put together byte by byte, so the check does not depend on the machine's byte
    // order. The top byte is made unsigned before the shift, because a value of 128 or more
    // shifted by 24 does not fit a signed int.
    const juce::uint32 length = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (static_cast<juce::uint32> (bytes[7]) << 24);
    EXPECT_EQ (length, blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), static_cast<int> (blob.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Quillotone");
    EXPECT_EQ (xml->getIntAttribute ("stateVersion"), 2);
    // Stops the test on a wrong count, since the lines below dereference the children by position.
    ASSERT_EQ (xml->getNumChildElements(), 3);
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "QuillotoneState");
    EXPECT_EQ (xml->getChildElement (0)->getIntAttribute ("stateVersion"), 2);
    EXPECT_EQ (xml->getChildElement (1)->getTagName(), "Session");
    EXPECT_EQ (xml->getChildElement (2)->getTagName(), "Interface");
}

TEST (StateBlob, RoundTripOnTheMessageThreadRestoresParametersAndInterface)
{
    QuillotoneProcessor target;
    // Sets a property that referenceBlob does not carry, to show that a restore replaces the whole
    // Interface and does not merge into it.
    target.interfaceState.setProperty ("scale", 1.5, nullptr);
    restore (target, referenceBlob());
    EXPECT_FLOAT_EQ (plainValue (target, "flt1_cutoff"), 2500.0f);
    EXPECT_EQ (target.interfaceState["macroName2"].toString(), "Air");
    // Properties the loaded Interface lacks are removed.
    EXPECT_FALSE (target.interfaceState.hasProperty ("scale"));
}

TEST (StateBlob, RestoreOffTheMessageThreadIsSavedAtOnceAndAppliedLater)
{
    QuillotoneProcessor target;
    const auto blob = referenceBlob();
    // Joining the thread makes sure the restore has been posted, while the message thread, busy
    // with this test, has had no chance to apply it.
    std::thread host ([&] { restore (target, blob); });
    host.join();

    // Not applied yet, but every save already holds the restored state.
    EXPECT_FALSE (target.interfaceState.hasProperty ("macroName2"));
    juce::MemoryBlock fromHostThread;
    std::thread saver ([&] { fromHostThread = save (target); });
    saver.join();
    // Saves from a host thread and from the message thread must both contain the waiting restore,
    // although the target's own interfaceState is still the old one.
    for (const auto& saved : { fromHostThread, save (target) })
    {
        // This restore runs on the message thread and so applies at once, which lets the saved
        // content be checked without pumping messages; that would also apply the target's waiting
        // restore.
        QuillotoneProcessor copy;
        restore (copy, saved);
        EXPECT_EQ (copy.interfaceState["macroName2"].toString(), "Air");
        EXPECT_FLOAT_EQ (plainValue (copy, "flt1_cutoff"), 2500.0f);
    }

    pumpMessages();
    EXPECT_EQ (target.interfaceState["macroName2"].toString(), "Air");
}

TEST (StateBlob, RestoreStillQueuedWhenTheProcessorGoesIsDropped)
{
    const auto blob = referenceBlob();
    {
        // The inner scope destroys the target after the restore was posted and before any message
        // is delivered.
        QuillotoneProcessor target;
        std::thread host ([&] { restore (target, blob); });
        host.join();
    }
    pumpMessages(); // must not touch the destroyed processor
    SUCCEED();
}

TEST (StateBlob, DamagedBlobsChangeNothingTheyCannotRead)
{
    const auto valid = referenceBlob();
    // Overwrites only the length field behind the four magic bytes. The XML stays intact, so it is
    // the header alone that is wrong.
    auto withLength = [&] (juce::int32 length)
    {
        auto b = valid;
        std::memcpy (static_cast<char*> (b.getData()) + 4, &length, 4);
        return b;
    };
    auto truncated = valid;
    // The header still promises the full length, but half of the bytes are gone.
    truncated.setSize (valid.getSize() / 2);
    auto otherMagic = valid;
    static_cast<char*> (otherMagic.getData())[0] = 'X';

    struct Case { const char* name; juce::MemoryBlock blob; };
    // The cases fail at different stages: the frame, the XML text, the root tag and single values.
    // "other root" is well-formed and carries an Interface, so if it were accepted, macroName1
    // would read "X". In the last case the root is the right one and each value has to be refused
    // by itself: nan, inf, 1e999, which is too large for a float, and a word.
    const std::vector<Case> cases {
        { "empty", juce::MemoryBlock() },
        { "eight bytes", juce::MemoryBlock (valid.getData(), 8) },
        { "other magic", otherMagic },
        { "zero length", withLength (0) },
        { "negative length", withLength (-5) },
        { "truncated", truncated },
        { "not xml", rawBlob ("not <xml>") },
        { "other root", blobFromText ("<Something><Interface macroName1=\"X\"/></Something>") },
        { "non-finite values",
          blobFromText ("<Quillotone stateVersion=\"2\"><QuillotoneState stateVersion=\"2\">"
                        "<PARAM id=\"flt1_cutoff\" value=\"nan\"/><PARAM id=\"master_level\" value=\"inf\"/>"
                        "<PARAM id=\"oscA_semi\" value=\"1e999\"/><PARAM id=\"oscA_level\" value=\"loud\"/>"
                        "</QuillotoneState></Quillotone>") },
    };

    for (const auto& c : cases)
    {
        // Each case gets its own target with known values, so that no case can hide or cause a
        // change in the next.
        QuillotoneProcessor target;
        setPlain (target, "flt1_cutoff", 700.0f);
        setPlain (target, "master_level", 0.5f);
        setPlain (target, "oscA_semi", 3.0f);
        setPlain (target, "oscA_level", 0.25f);
        target.interfaceState.setProperty ("macroName1", "Mine", nullptr);

        restore (target, c.blob);

        EXPECT_FLOAT_EQ (plainValue (target, "flt1_cutoff"), 700.0f) << c.name;
        EXPECT_FLOAT_EQ (plainValue (target, "master_level"), 0.5f) << c.name;
        EXPECT_FLOAT_EQ (plainValue (target, "oscA_semi"), 3.0f) << c.name;
        // The tolerance leaves room for rounding on the way to the normalised value and back.
        EXPECT_NEAR (plainValue (target, "oscA_level"), 0.25f, 1.0e-6f) << c.name;
        EXPECT_EQ (target.interfaceState["macroName1"].toString(), "Mine") << c.name;

        // A later valid blob still restores everything.
        restore (target, valid);
        EXPECT_FLOAT_EQ (plainValue (target, "flt1_cutoff"), 2500.0f) << c.name;
        EXPECT_EQ (target.interfaceState["macroName2"].toString(), "Air") << c.name;
    }
}

TEST (StateBlob, ParameterOnlyBlobLeavesInterfaceAlone)
{
    QuillotoneProcessor source;
    setPlain (source, "flt1_cutoff", 3000.0f);
    juce::MemoryBlock parametersOnly;
    // Writes the bare parameter tree as the root, with no Session or Interface beside it. A
    // missing Interface has to leave the current one alone, whereas one that is present replaces
    // it.
    juce::AudioProcessor::copyXmlToBinary (*source.apvts.copyState().createXml(), parametersOnly);

    QuillotoneProcessor target;
    target.interfaceState.setProperty ("macroName3", "Keep", nullptr);
    restore (target, parametersOnly);
    EXPECT_FLOAT_EQ (plainValue (target, "flt1_cutoff"), 3000.0f);
    EXPECT_EQ (target.interfaceState["macroName3"].toString(), "Keep");
}
} // namespace quillotone

namespace quillotone
{
// Two host threads, one restoring and one saving: every saved blob is whole, and the thread
// sanitizer run sees no race between them.
TEST (StateBlob, SavesAndRestoresOnTwoHostThreadsAtOnce)
{
    QuillotoneProcessor target;
    const auto blob = referenceBlob();
    // Atomic because the restoring thread writes it while the saving thread reads it.
    std::atomic<bool> restoring { true };
    std::thread restorer ([&]
    {
        for (int i = 0; i < 40; ++i)
            restore (target, blob);
        // Cleared only after the last restore, so the saver keeps overlapping with the restores
        // and then ends its loop.
        restoring = false;
    });
    std::thread saver ([&]
    {
        while (restoring)
        {
            const auto saved = save (target);
            const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
            // Inside the lambda ASSERT_NE returns from the saver thread only; the test itself goes
            // on to the joins.
            ASSERT_NE (xml, nullptr);
            EXPECT_EQ (xml->getNumChildElements(), 3);
        }
    });
    restorer.join();
    saver.join();
    // The restores came from a host thread and were posted, so the target's interfaceState is
    // checked only after they are delivered.
    pumpMessages();
    EXPECT_EQ (target.interfaceState["macroName2"].toString(), "Air");
}
} // namespace quillotone
