/*
 * Sends string ids and hand-made hit regions to a view and checks the outcome: the region under a
 * point, the popover left open, the parameter values and the keyboard order. An action travels as
 * text such as "step:oscA_oct:1", which is split at colons and then applied to the view's state,
 * to the processor's interface state or to a parameter. Steps within a test share one view and
 * processor, so each starts from what the step before it left, and reordering them can change the
 * expected values.
 */
#include "ViewFixture.h"

namespace quillotone::test
{
namespace
{
using ui::HitRegion;

class ElementActions : public ViewFixture
{
};

// Where regions overlap, the one listed last is hit: (55, 25) lies in both and gives "over". That
// region spans x 50 to 70 and y 20 to 40 without the end values, so 69.9, 39.9 still hits it while
// x 70 falls through to "under". A point outside both gives an empty id.
TEST_F (ElementActions, LaterRegionsWinAndEdgesAreHalfOpen)
{
    regions ({ { { 10, 10, 100, 50 }, "under" }, { { 50, 20, 20, 20 }, "over" } });
    const struct { float x, y; const char* id; } cases[] {
        { 55, 25, "over" },  { 69.9f, 39.9f, "over" }, { 70, 25, "under" }, { 55, 40, "under" },
        { 10, 10, "under" }, { 110, 30, "" },         { 30, 60, "" },      { 9.9f, 30, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (view->elementAt ({ c.x, c.y }), juce::String (c.id)) << c.x << ", " << c.y;
}

TEST_F (ElementActions, ElementIdsSplitByKind)
{
    // Just the first colon separates kind from argument, so "seg:flt1_type:3" keeps "flt1_type:3"
    // whole. An id without a colon is all kind and has an empty argument.
    const struct { const char* id; const char* kind; const char* argument; } cases[] {
        { "guess", "guess", "" }, { "tile:2", "tile", "2" }, { "seg:flt1_type:3", "seg", "flt1_type:3" },
        { "pick:1:3", "pick", "1:3" }, { "step:pv_note:-1", "step", "pv_note:-1" },
    };
    for (const auto& c : cases)
    {
        const auto parsed = ui::ElementId::parse (c.id);
        EXPECT_EQ (parsed.kind, juce::String (c.kind)) << c.id;
        EXPECT_EQ (parsed.argument, juce::String (c.argument)) << c.id;
    }
    EXPECT_EQ (ui::splitAtLastColon ("a:b:c").first, "a:b");
    EXPECT_EQ (ui::splitAtFirstColon ("a:b:c").second, "b:c");
    // Reading stops at the first character that is not part of the number. Text without a leading
    // number gives 0, so a caller can't tell it from a real 0.
    EXPECT_EQ (ui::leadingInt ("12abc"), 12);
    EXPECT_EQ (ui::leadingInt ("abc"), 0);
    EXPECT_EQ (ui::leadingInt ("-1"), -1);
}

// Which popovers an action leaves open, from each starting popover.
TEST_F (ElementActions, PopoverRuleOfActions)
{
    constexpr int none = 0, settings = settingsPopover, preview = previewPopover, pick = pickListPopover;
    // The same action can end differently by starting popover: "seg:voice_mode:1" keeps the
    // settings open but closes the preview popover, whose own "pv_" controls keep it open. An
    // unknown id closes the settings, so a new settings control needs a place in this rule to keep
    // its popover open.
    const struct { int before; const char* id; int after; } cases[] {
        { none, "settings", settings },            { settings, "settings", none },
        { preview, "settings", settings },         { none, "previewSettings", preview },
        { settings, "previewSettings", preview },  { preview, "previewSettings", none },
        { settings, "glide", settings },           { settings, "auto", settings },
        { settings, "size:1", settings },          { settings, "page:2", none },
        { preview, "page:2", none },               { pick, "page:1", none },
        { settings, "seg:voice_mode:1", settings }, { preview, "seg:voice_mode:1", none },
        { settings, "step:voice_poly:1", settings }, { settings, "seg:quality:2", settings },
        { preview, "step:pv_note:1", preview },    { preview, "pv_chord:2", preview },
        { preview, "pv_accent", preview },         { settings, "popover", settings },
        { pick, "pick:1:3", none },                { settings, "unknown-id", none },
    };
    for (const auto& c : cases)
    {
        // With an argument this sets the starting popover, without one it reads the current state.
        // Each row has to set it afresh because the view still holds the result of the previous
        // row.
        openPopovers (c.before);
        view->performAction (c.id);
        EXPECT_EQ (openPopovers(), c.after) << c.id << " from " << c.before;
    }
}

TEST_F (ElementActions, ActionsOnViewStateAndParameters)
{
    view->performAction ("page:2");
    EXPECT_EQ (view->navigation.page, 2);
    // The tab argument counts from 0 but the stored tab from 1, so "envtab:2" gives 3. The page
    // argument above is stored unchanged.
    view->performAction ("envtab:2");
    EXPECT_EQ (view->navigation.envelopeTab, 3);

    // The size argument is an index clamped to the available scales: 7 ends at the largest, 2.0,
    // and -1 at the smallest, 0.75. The callback records each request in order, repeats included.
    std::vector<float> scales;
    view->onScale = [&scales] (float s) { scales.push_back (s); };
    for (const char* id : { "size:7", "size:-1", "size:3", "size:0" })
        view->performAction (id);
    EXPECT_EQ (scales, (std::vector<float> { 2.0f, 0.75f, 1.5f, 0.75f }));

    // A missing "keyboard" property counts as shown, so the first "kb" has to write false. The
    // assertion guards that starting point; with a stored false the two expectations below would
    // swap.
    ASSERT_FALSE (processor.interfaceState.hasProperty ("keyboard"));
    view->performAction ("kb");
    EXPECT_FALSE (static_cast<bool> (processor.interfaceState["keyboard"]));
    view->performAction ("kb");
    EXPECT_TRUE (static_cast<bool> (processor.interfaceState["keyboard"]));

    // The list is opened by hand so that the last check shows the pick closing it. In "pick:1:3"
    // the 1 is the parameter index and the 3 the plain value it receives.
    view->popovers.pickList.open = true;
    view->performAction ("pick:1:3");
    EXPECT_EQ (view->plainValue (1), 3.0f);
    EXPECT_EQ (view->valueText (1), "Digital Grit");
    EXPECT_FALSE (view->popovers.pickList.open);

    view->performAction ("seg:lfo1_sync:1");
    EXPECT_EQ (view->plainValue (index ("lfo1_sync")), 1.0f);
    view->performAction ("seg:lfo1_sync:0");
    EXPECT_EQ (view->plainValue (index ("lfo1_sync")), 0.0f);

    const float onBefore = view->plainValue (index ("oscB_on"));
    view->performAction ("on:oscB_on");
    EXPECT_EQ (view->plainValue (index ("oscB_on")), 1.0f - onBefore);
    view->performAction ("on:oscB_on");
    EXPECT_EQ (view->plainValue (index ("oscB_on")), onBefore);

    // Steps are relative to the current value, so this needs a starting octave below the top of
    // its range: a clamped step up would leave the value unchanged.
    const float octave = view->plainValue (index ("oscA_oct"));
    view->performAction ("step:oscA_oct:1");
    EXPECT_EQ (view->plainValue (index ("oscA_oct")), octave + 1.0f);
    view->performAction ("step:oscA_oct:-1");
    EXPECT_EQ (view->plainValue (index ("oscA_oct")), octave);

    // Unknown parameter ids change nothing.
    for (const char* id : { "on:nothing", "seg:nothing:1", "step:nothing:1", "pick:999:1" })
        view->performAction (id);
}

TEST_F (ElementActions, TogglePickListOpensOnceAndStartsNearTheValue)
{
    const int table = index ("oscA_table");
    // Setting value 7 first gives the list something to scroll to: it opens at row 2, with the
    // current choice five rows below the first.
    view->performAction ("pick:" + juce::String (table) + ":7");
    view->togglePickList (table, { 24, 322, 246, 22 });
    EXPECT_TRUE (view->popovers.pickList.open);
    EXPECT_EQ (view->popovers.pickList.firstRow, 2);
    EXPECT_EQ (view->popovers.pickList.anchor, juce::Rectangle<float> (24, 322, 246, 22));
    // A second call for the same parameter closes the list instead of opening it again.
    view->togglePickList (table, { 24, 322, 246, 22 });
    EXPECT_FALSE (view->popovers.pickList.open);

    view->popovers.settings = true;
    view->togglePickList (index ("oscA_warpMode"), { 24, 480, 123, 22 });
    EXPECT_TRUE (view->popovers.pickList.open);
    EXPECT_FALSE (view->popovers.settings);
    EXPECT_EQ (view->popovers.pickList.firstRow, 0);
}

TEST_F (ElementActions, FocusOrderSkipsPassiveAndRepeatedIds)
{
    // The rectangles are all equal because only ids and their order matter here. The second "new"
    // is dropped as a repeat, and "step:oscA_oct:1" is skipped while the knob of the same
    // parameter stays.
    regions ({ { { 0, 0, 10, 10 }, "new" },     { { 0, 0, 10, 10 }, "" },          { { 0, 0, 10, 10 }, "popover" },
               { { 0, 0, 10, 10 }, "histbar" }, { { 0, 0, 10, 10 }, "rel:oscA" },  { { 0, 0, 10, 10 }, "key:60" },
               { { 0, 0, 10, 10 }, "hist:3" },  { { 0, 0, 10, 10 }, "step:oscA_oct:1" }, { { 0, 0, 10, 10 }, "knob:oscA_oct" },
               { { 0, 0, 10, 10 }, "new" },     { { 0, 0, 10, 10 }, "page:1" } });
    EXPECT_EQ (view->focusableIds(), juce::StringArray ({ "new", "knob:oscA_oct", "page:1" }));
}
} // namespace
} // namespace quillotone::test
