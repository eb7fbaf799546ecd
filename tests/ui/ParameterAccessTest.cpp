#include "ViewFixture.h"
#include "params/ValueTexts.h"
#include "support/MessageLoop.h"

namespace quillotone::test
{
namespace
{
class ParameterAccess : public ViewFixture
{
protected:
    void setPlain (const char* id, float plain) { setValue (id, view->normalisedOf (index (id), plain)); }
};

TEST_F (ParameterAccess, IndicesAndValues)
{
    EXPECT_EQ (view->paramIndex ("oscA_pos"), params::paramIndexOf ("oscA_pos"));
    EXPECT_GE (view->paramIndex ("oscA_pos"), 0);
    EXPECT_EQ (view->paramIndex ("allPitch"), -1);
    EXPECT_EQ (view->paramIndex (""), -1);
    EXPECT_EQ (view->parameters.size(), static_cast<std::size_t> (params::kParamCount));

    const int i = index ("oscA_pos");
    const struct { float set, expected; } cases[] { { -0.3f, 0.0f }, { 1.7f, 1.0f }, { 0.25f, 0.25f } };
    for (const auto& c : cases)
    {
        view->setParameter (i, c.set);
        EXPECT_FLOAT_EQ (view->normalisedValue (i), c.expected) << c.set;
        EXPECT_FLOAT_EQ (view->displayedValue (i), c.expected) << c.set;
    }
}

TEST_F (ParameterAccess, EverySetIsOneGesture)
{
    GestureCounter gestures (parameter ("oscA_level"));
    view->setParameter (index ("oscA_level"), 0.2f);
    view->stepParameter (index ("oscA_oct"), 1);
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.mostOpen, 1);
    EXPECT_EQ (gestures.open, 0);
}

TEST_F (ParameterAccess, StepsStayInsideTheRange)
{
    const int octave = index ("oscA_oct");
    const auto& def = params::registry()[octave];
    setPlain ("oscA_oct", def.maxValue);
    GestureCounter gestures (parameter ("oscA_oct"));
    view->stepParameter (octave, 1);
    EXPECT_EQ (view->plainValue (octave), def.maxValue);
    EXPECT_EQ (gestures.begun, 1);
    view->stepParameter (octave, -100);
    EXPECT_EQ (view->plainValue (octave), def.minValue);
}

TEST_F (ParameterAccess, ValueTextsFollowTheRegistry)
{
    const int table = index ("oscA_table");
    setPlain ("oscA_table", 3.0f);
    EXPECT_EQ (view->valueText (table), "Digital Grit");
    EXPECT_EQ (view->valueText (index ("oscA_on")), params::valueToText (params::registry()[index ("oscA_on")],
                                                                         view->plainValue (index ("oscA_on"))));
}

TEST_F (ParameterAccess, ModulationSumsSlotsWithASourceOnTheParameter)
{
    const auto& destinations = params::modDestinationIds();
    const int cutoff = static_cast<int> (std::find (destinations.begin(), destinations.end(), "flt1_cutoff") - destinations.begin());
    ASSERT_LT (cutoff, static_cast<int> (destinations.size()));

    setPlain ("mtx1_src", 1.0f);
    setPlain ("mtx1_dst", static_cast<float> (cutoff));
    setPlain ("mtx1_amt", 0.3f);
    setPlain ("mtx2_src", 2.0f);
    setPlain ("mtx2_dst", static_cast<float> (cutoff));
    setPlain ("mtx2_amt", -0.1f);
    setPlain ("mtx3_src", 0.0f); // no source: not counted
    setPlain ("mtx3_dst", static_cast<float> (cutoff));
    setPlain ("mtx3_amt", 0.5f);
    EXPECT_NEAR (view->modulationAmount (index ("flt1_cutoff")), 0.2f, 1e-4f);
    EXPECT_EQ (view->modulationAmount (index ("flt2_cutoff")), 0.0f);
}

TEST_F (ParameterAccess, ValueSourceReadsDrawnValues)
{
    setPlain ("oscA_oct", 1.0f);
    auto source = view->values();
    EXPECT_FLOAT_EQ (source.displayed ("oscA_oct"), value ("oscA_oct"));
    EXPECT_FLOAT_EQ (source.plain ("oscA_oct"), 1.0f);
}

class MacroRename : public ViewFixture
{
protected:
    juce::String stored (int macro) { return processor.interfaceState[ui::QuillotoneView::macroNameKey (macro)].toString(); }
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
    pumpMessages();
    EXPECT_EQ (stored (0), "Keep");
}

TEST_F (MacroRename, OpeningAnotherMacroCommitsTheFirst)
{
    view->startRename (0);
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
