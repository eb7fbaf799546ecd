/*
 * Drives the inline macro name field from opening to commit, cancel or the closing of the view.
 * The tests open it through the view, call its callbacks directly in place of real key presses and
 * read the outcome from the processor's interfaceState, which outlives the view. A closed field
 * leaves posted callbacks behind, so several tests deliver them to catch late changes.
 */
#include "ViewFixture.h"
#include "support/MessageLoop.h"

namespace quillotone::test
{
namespace
{
class MacroRename : public ViewFixture
{
protected:
    // The index counts from 0 but the property names count from 1: stored (2) reads "macroName3".
    // A name that was never set reads as an empty string.
    juce::String stored (int macro) { return processor.interfaceState[ui::QuillotoneView::macroNameKey (macro)].toString(); }
    // In JUCE, setText skips the input filter that insertTextAtCaret applies, so overlong text can
    // be put into the field this way.
    void type (const juce::String& text)
    {
        ASSERT_NE (view->rename.field.get(), nullptr);
        view->rename.field.get()->setText (text, true);
    }
    void pressReturn() { view->rename.field.get()->onReturnKey(); }
    // Delivers what the closed field posted (its late focus and text callbacks).
    static void pumpMessages() { ASSERT_TRUE (quillotone::testing::deliverPostedMessages()); }
};

TEST_F (MacroRename, CommitStoresTheTrimmedName)
{
    // The rounds share one view. The empty text follows a stored "ABCDEFGHIJKLMNOP", so "Macro 2"
    // shows that a blank commit returns to the default, not to the previous name.
    const struct { const char* typed; const char* expected; } cases[] {
        { "  Sweep  ", "Sweep" }, { "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOP" }, { "", "Macro 2" }, { "   ", "Macro 2" },
    };
    for (const auto& c : cases)
    {
        view->performAction ("rename:1");
        EXPECT_EQ (view->rename.macro, 1);
        EXPECT_EQ (view->rename.field.get()->getBounds(), juce::Rectangle<int> (1000, 387, 72, 16));
        type (c.typed);
        pressReturn();
        EXPECT_EQ (stored (1), juce::String (c.expected)) << c.typed;
        EXPECT_EQ (view->rename.macro, -1);
        EXPECT_EQ (view->rename.field.get(), nullptr);
        pumpMessages();
    }
    EXPECT_EQ (view->macroName (1), "Macro 2");
    EXPECT_EQ (view->macroName (3), "Macro 4");
}

// The field stops taking characters at 16, whether they are typed or pasted over the selection.
TEST_F (MacroRename, FieldTakesSixteenCharactersAtMost)
{
    view->startRename (1);
    auto* field = view->rename.field.get();
    ASSERT_NE (field, nullptr);
    const struct { const char* inserted; const char* text; } steps[] {
        { "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOP" }, // pasted over the selected "Macro 2"
        { "X", "ABCDEFGHIJKLMNOP" },
    };
    for (const auto& step : steps)
    {
        field->insertTextAtCaret (step.inserted);
        EXPECT_EQ (field->getText(), juce::String (step.text)) << step.inserted;
    }
    // The end of the range is exclusive: only the "P" at index 15 is selected, so the length is
    // still 16 after the swap.
    field->setHighlightedRegion ({ 15, 16 });
    field->insertTextAtCaret ("Z"); // a selected character can still be replaced
    EXPECT_EQ (field->getText(), "ABCDEFGHIJKLMNOZ");
    pressReturn();
    EXPECT_EQ (stored (1), "ABCDEFGHIJKLMNOZ");
    pumpMessages();
}

TEST_F (MacroRename, FieldsSitOverTheirMacrosAndOpenOnTheStoredName)
{
    const juce::Rectangle<int> expected[] { { 920, 387, 72, 16 }, { 1000, 387, 72, 16 }, { 920, 479, 72, 16 }, { 1000, 479, 72, 16 } };
    processor.interfaceState.setProperty ("macroName3", "Growl", nullptr);
    for (int m = 0; m < 4; ++m)
    {
        // Nothing closes the field between rounds, so from the second round on this also replaces
        // an open one.
        view->startRename (m);
        EXPECT_EQ (view->rename.field.get()->getBounds(), expected[m]);
        EXPECT_EQ (view->rename.field.get()->getText(), m == 2 ? "Growl" : "Macro " + juce::String (m + 1));
    }
}

TEST_F (MacroRename, EscapeLeavesTheNameAsItWas)
{
    processor.interfaceState.setProperty ("macroName1", "Keep", nullptr);
    view->startRename (0);
    type ("Changed");
    view->rename.field.get()->onEscapeKey();
    EXPECT_EQ (view->rename.field.get(), nullptr);
    EXPECT_EQ (stored (0), "Keep");
    // A late focus callback could still commit "Changed", hence the second look after delivery.
    pumpMessages();
    EXPECT_EQ (stored (0), "Keep");
}

TEST_F (MacroRename, OpeningAnotherMacroCommitsTheFirst)
{
    view->startRename (0);
    // This raw pointer is called after the switch, so the replaced editor has to stay alive until
    // then.
    auto* first = view->rename.field.get();
    type ("Wobble");
    view->performAction ("rename:2");
    EXPECT_EQ (stored (0), "Wobble");
    EXPECT_EQ (view->rename.macro, 2);
    ASSERT_NE (view->rename.field.get(), first);
    // The first field's late callbacks act on nothing.
    first->onFocusLost();
    first->onReturnKey();
    type ("Rumble");
    EXPECT_FALSE (processor.interfaceState.hasProperty ("macroName3"));
    pressReturn();
    EXPECT_EQ (stored (2), "Rumble");
    EXPECT_EQ (stored (0), "Wobble");
    pumpMessages();
}

TEST_F (MacroRename, KeysGoToTheFieldAndClosingTheViewCommits)
{
    view->startRename (3);
    type ("Last words");
    EXPECT_FALSE (key (juce::KeyPress::escapeKey));
    EXPECT_FALSE (key (juce::KeyPress::tabKey));
    view.reset();
    EXPECT_EQ (stored (3), "Last words");
    pumpMessages();
}
} // namespace
} // namespace quillotone::test
