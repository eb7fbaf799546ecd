/*
 * Checks that the element table, the painters and the tooltips agree on the same ids. Ids built
 * from the table's rows must read back to their kinds, and ids registered while painting many view
 * states must be found in the table. Painting fills a view's hit list, and ids the table doesn't
 * know are gathered in a set that has to end up empty. The tooltip tests then check which ids have
 * a text and how that text follows from history, relevance and locks.
 */
#include "GuessStates.h"
#include "HistoryEntries.h"
#include "PaintedViewFixture.h"

#include "ui/elements/ElementTable.h"
#include "ui/view/SessionLink.h"

#include <set>

namespace quillotone::test
{
namespace
{
using ui::ElementKind;

TEST (ElementTable, EveryKindReadsBackFromItsIds)
{
    for (const auto& row : ui::elementTable())
    {
        // A kind that takes an argument gives an id such as "hist:3", one that takes none gives
        // the bare word, such as "histbar".
        const auto id = row.hasArgument ? ui::elementId (row.kind, 3) : ui::elementId (row.kind);
        EXPECT_EQ (ui::elementKindOf (id), row.kind) << id;
        EXPECT_TRUE (ui::isElement (id, row.kind)) << id;
        // Comparing addresses makes sure the lookup returns this very row. If two rows had the
        // same kind, at least one of them would fail here.
        EXPECT_EQ (&ui::elementInfo (row.kind), &row) << id;
        // A plain word with an argument, or a kind's word without one, names nothing.
        const auto wrongForm = row.hasArgument ? ui::elementWord (row.kind) : ui::elementWord (row.kind) + ":1";
        EXPECT_FALSE (ui::elementKindOf (wrongForm).has_value()) << wrongForm;
    }
    EXPECT_EQ (ui::elementId (ElementKind::segment, "voice_mode:1"), "seg:voice_mode:1");
    // "histbar" begins with "hist", so the whole word before the colon has to match, not a prefix.
    EXPECT_EQ (ui::elementKindOf ("histbar"), ElementKind::historyBar);
    EXPECT_EQ (ui::elementKindOf ("hist:4"), ElementKind::historyEntry);
    // Matching is also case-sensitive, and an empty word before a colon names nothing.
    for (const char* unknown : { "", ":", "guessing", "tiles:1", "Tile:1" })
        EXPECT_FALSE (ui::elementKindOf (unknown).has_value()) << unknown;
}

// A painter that registers an id the table does not know would draw an element that no click,
// key or tooltip reaches.
class PaintedIds : public PaintedViewFixture
{
protected:
    // Grows over all paints of a test and is never cleared, so one check at the end covers them
    // all. As a set it lists an id once, however many paints repeat it.
    std::set<juce::String> unknown;

    void collect()
    {
        // Painting has to come first, since the loop reads the regions that the painters register.
        paint();
        for (const auto& region : view->hitList)
            if (ui::elementInfoOf (region.id) == nullptr)
                unknown.insert (region.id);
    }
};

TEST_F (PaintedIds, EveryIdAPainterRegistersIsInTheTable)
{
    // A fixed clock keeps whatever is drawn by time the same on every run. The views below use the
    // same 10000 that the state builder receives.
    view->clock = [] { return 10000.0; };
    for (const auto& state : namedGuessStates())
    {
        // Each state gets its own processor and view, so history or popovers built for one state
        // can't hide or add ids in the next.
        QuillotoneProcessor stateProcessor;
        ui::QuillotoneView stateView (stateProcessor);
        stateView.clock = [] { return 10000.0; };
        GuessStateBuilder builder { stateProcessor, stateView, 10000.0 };
        state.build (builder);
        juce::Graphics g (image);
        stateView.paint (g);
        for (const auto& region : stateView.hitList)
            if (ui::elementInfoOf (region.id) == nullptr)
                unknown.insert (region.id + " in " + juce::String (state.name));
    }
    // Every page is painted with and without the keyboard and with envelope tabs 1 to 3, six
    // paints a page, because ids may appear in just one of these combinations.
    for (int page = 0; page < static_cast<int> (view->pages.size()); ++page)
        for (bool keyboard : { true, false })
        {
            processor.interfaceState.setProperty ("keyboard", keyboard, nullptr);
            view->navigation.page = page;
            for (int tab = 1; tab <= 3; ++tab)
            {
                view->navigation.envelopeTab = tab;
                collect();
            }
        }
    // Popovers come after the page loop and are opened one at a time, with a paint after each,
    // since opening the next one replaces the settings popover.
    view->performAction ("settings");
    collect();
    view->performAction ("previewSettings");
    collect();
    view->togglePickList (index ("oscA_warpMode"), { 300.0f, 300.0f, 120.0f, 22.0f });
    collect();
    juce::String names;
    for (const auto& id : unknown)
        names << id << "; ";
    EXPECT_TRUE (unknown.empty()) << names;
}

TEST (ElementTable, TooltipsBelongToTheirKinds)
{
    for (const char* id : { "lock:oscA", "rel:fx", "hist:2", "tile:0", "answer:1", "slide", "none", "guess" })
        EXPECT_TRUE (ui::hasTooltip (id)) << id;
    // The form counts as well as the word: "lock" lacks its argument and "guess:1" has one too
    // many, so neither has a tooltip.
    for (const char* id : { "", "play", "knob:master_level", "rate:3", "guessing", "lock", "guess:1" })
        EXPECT_FALSE (ui::hasTooltip (id)) << id;
}

TEST (ElementTable, TooltipTexts)
{
    QuillotoneProcessor processor;
    auto& engine = processor.guessController->engine;
    // The fourth entry is one the strip does not show. That is why "hist:3" reads "Sound 0" below
    // and the entry after it is Sound 4, not 5.
    engine.history = { answeredEntry (2, 5, 1, true), answeredEntry(), answeredEntry (0, 2, 1, true),
                       answeredEntry (0, {}, 0, false, false), answeredEntry (1) };
    const ui::SessionLink session (processor);
    std::vector<float> relevance (13, 0.0f);
    // Slot 0 belongs to Osc A and slot 1 to Osc B. The value 0.125 is exact in binary, so 12.5% is
    // a true tie for the rounding.
    relevance[0] = 0.42f;
    relevance[1] = 0.125f;

    const std::pair<const char*, const char*> cases[] = {
        { "hist:0", "Sound 1: picked from four" },
        { "hist:1", "Sound 2: unrated" },
        { "hist:2", "Sound 3: Colder, a jump, your edit" },
        { "hist:3", "Sound 0: unrated" },
        { "hist:4", "Sound 4: kept on the slider" },
        { "hist:5", "" },
        { "hist:-1", "" },
        { "rel:oscA", "Osc A matters 42% to this search" },
        { "rel:oscB", "Osc B matters 12% to this search" }, // halves to even
        { "rel:nothing", "" },
        { "lock:oscA", "Lock: guesses leave it alone" },
        { "tile:2", "Sound 3 of 4. Click or press 3 to hear it." },
        { "slide", "Drag to hear the sounds between. Arrows step; Return keeps it." },
        { "none", "None is close: guess again from further away (0)" },
        { "answer:0", "Answer by sliding between two sounds" },
        { "answer:1", "Rate this sound instead (1 to 5)" },
        { "answer:2", "" },
        { "guess", "Keep what you're hearing and guess again (Return)" },
        { "play", "" },
    };
    for (const auto& [id, text] : cases)
        EXPECT_EQ (ui::tooltipText (id, session, relevance), juce::String (juce::CharPointer_UTF8 (text))) << id;
    // The session was built before this lock, yet the text changes, so tooltips have to read the
    // engine's current state and not a copy taken at construction.
    engine.setLocked (engine.indexOf ("oscA"), true);
    EXPECT_EQ (ui::tooltipText ("lock:oscA", session, relevance), "Unlock: guesses may change it");
}
} // namespace
} // namespace quillotone::test
