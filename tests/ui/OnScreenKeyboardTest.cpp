#include "tests/ui/PaintedViewFixture.h"
#include "ui/paint/PianoKeys.h"

namespace quillotone::test
{
using OnScreenKeyboard = PaintedViewFixture;

TEST (PianoKeys, FortyEightKeysWhiteThenBlack)
{
    const auto& keys = ui::pianoKeys();
    ASSERT_EQ (keys.size(), 48u);
    std::set<int> notes;
    for (size_t i = 0; i < keys.size(); ++i)
    {
        notes.insert (keys[i].note);
        EXPECT_EQ (keys[i].black, i >= 28) << keys[i].note;
        EXPECT_EQ (keys[i].black, juce::MidiMessage::isMidiNoteBlack (keys[i].note));
    }
    EXPECT_EQ (*notes.begin(), 36);
    EXPECT_EQ (*notes.rbegin(), 83);
    EXPECT_EQ (notes.size(), 48u);

    const float pitch = 1068.0f / 28.0f;
    EXPECT_EQ (keys[0].bounds, juce::Rectangle<float> (16, 626, pitch, 66));
    EXPECT_EQ (keys[0].face, juce::Rectangle<float> (16.5f, 626, pitch - 1, 66));
    EXPECT_NEAR (keys[27].bounds.getRight(), 1084.0f, 1e-3f);
    EXPECT_EQ (keys[27].note, 83); // B4 ends the keyboard; no black key after it
    EXPECT_EQ (keys[28].note, 37);
    EXPECT_NEAR (keys[28].bounds.getX(), 16.0f + 25.174286f, 1e-4f);
    EXPECT_NEAR (keys[28].bounds.getWidth(), 25.174286f, 1e-4f);
    EXPECT_NEAR (keys[28].bounds.getHeight(), 39.6f, 1e-4f);

    const std::vector<std::pair<int, const char*>> labels { { 36, "C1" }, { 48, "C2" }, { 60, "C3" }, { 72, "C4" } };
    for (const auto& [note, label] : labels)
        EXPECT_EQ (ui::keyOctaveLabel (note), label);
}

TEST_F (OnScreenKeyboard, WhiteAndBlackKeysHitWhereTheyShow)
{
    showPage (0);
    int keyRegions = 0;
    for (const auto& r : view->hitList)
        keyRegions += r.id.startsWith ("key:");
    EXPECT_EQ (keyRegions, 48);

    // C#1 covers the right part of C1 and the left part of D1
    const float cSharpX = 16.0f + 25.174286f + 5.0f;
    EXPECT_EQ (view->elementAt ({ cSharpX, 640 }), "key:37");
    EXPECT_EQ (view->elementAt ({ cSharpX, 670 }), "key:36");
    EXPECT_EQ (view->elementAt ({ 16.0f + 38.142857f + 2.0f, 670 }), "key:38");
    EXPECT_EQ (view->elementAt ({ 16.0f + 38.142857f + 2.0f, 640 }), "key:37");
    EXPECT_EQ (view->elementAt ({ 1083, 640 }), "key:83");
    EXPECT_EQ (view->elementAt ({ 10, 640 }), "");
}

TEST_F (OnScreenKeyboard, SoundingNotesShowDownFromAnySource)
{
    showPage (0);
    const float c3 = 16.0f + 14.0f * 1068.0f / 28.0f; // the fifteenth white key
    EXPECT_TRUE (near (pixel (c3 + 19, 680), token ("key-white"), 0));
    processor.keyboardState.noteOn (3, 60, 1.0f); // a MIDI device on channel 3
    processor.keyboardState.noteOn (1, 61, 1.0f);
    paint();
    EXPECT_TRUE (near (pixel (c3 + 19, 680), token ("key-down"), 0));
    EXPECT_TRUE (near (pixel (c3 + 38, 640), token ("key-down"), 0)); // C#3
    EXPECT_TRUE (near (pixel (c3 + 38 + 38, 640), token ("key-black"), 0)); // D#3
    processor.keyboardState.noteOff (3, 60, 0.0f);
    processor.keyboardState.noteOn (1, 20, 1.0f); // outside the keys: nothing changes
    paint();
    EXPECT_TRUE (near (pixel (c3 + 19, 680), token ("key-white"), 0));
}

TEST_F (OnScreenKeyboard, PressPlaysAndEveryEndOfThePressReleases)
{
    showPage (0);
    const auto key = region ("key:48");
    press (key.getCentreX(), 680);
    EXPECT_EQ (view->input.heldNote, 48);
    EXPECT_TRUE (processor.keyboardState.isNoteOn (1, 48));

    dragTo (900, 680); // dragging over other keys keeps the note
    EXPECT_EQ (view->input.heldNote, 48);
    EXPECT_FALSE (processor.keyboardState.isNoteOn (1, 60));
    view->mouseExit (mouse (900, 720)); // leaving the view too
    EXPECT_TRUE (processor.keyboardState.isNoteOn (1, 48));

    processor.interfaceState.setProperty ("keyboard", false, nullptr); // hiding the keyboard too
    paint();
    EXPECT_TRUE (processor.keyboardState.isNoteOn (1, 48));
    release (500, 100); // a release anywhere ends it
    EXPECT_EQ (view->input.heldNote, -1);
    EXPECT_FALSE (processor.keyboardState.isNoteOn (1, 48));

    // a press whose release never reaches the view (a lost mouse capture) ends on the next tick
    showPage (0);
    press (key.getCentreX(), 680);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::leftButtonModifier;
    view->timerCallback();
    EXPECT_TRUE (processor.keyboardState.isNoteOn (1, 48)); // still pressed
    juce::ModifierKeys::currentModifiers = {};
    view->timerCallback();
    EXPECT_EQ (view->input.heldNote, -1);
    EXPECT_FALSE (processor.keyboardState.isNoteOn (1, 48));

    // the view going away while a key is held
    press (key.getCentreX(), 680);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::leftButtonModifier;
    view.reset();
    juce::ModifierKeys::currentModifiers = {};
    EXPECT_FALSE (processor.keyboardState.isNoteOn (1, 48));
}
} // namespace quillotone::test
