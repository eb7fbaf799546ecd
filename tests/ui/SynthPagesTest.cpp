/*
 * The tests paint the synth pages through the fixture and then look at two results: the regions
 * registered in the view's hit list, and the colours of the painted image. A test sets parameters
 * or view state, paints, and then asks for regions by id or samples pixels. Both results belong to
 * the latest painting, so each later change of state needs another paint() before the next check.
 * Coordinates are in the view's own pixels, and several checks run with and without the on-screen
 * keyboard because the page height differs.
 */
#include "controller/GuessController.h"
#include "params/LockGroups.h"
#include "params/ValueTexts.h"
#include "tests/ui/PaintedViewFixture.h"
#include "ui/paint/SynthPageTexts.h"

namespace quillotone::test
{
using SynthPages = PaintedViewFixture;

TEST_F (SynthPages, PageTabsAndKeyboardButton)
{
    showPage (0);
    // Just the start at 16 and the gap of 4 px are fixed. Each tab's right edge gives the next
    // expected x, so a tab may change its width without breaking the test.
    float x = 16.0f;
    for (int i = 0; i < 4; ++i)
    {
        const auto tab = region ("page:" + juce::String (i));
        EXPECT_EQ (tab.getX(), x);
        EXPECT_EQ (tab.getY(), 259.0f);
        EXPECT_EQ (tab.getHeight(), 24.0f);
        x = tab.getRight() + 4.0f;
    }
    EXPECT_TRUE (near (pixel (region ("page:0").getCentreX(), 262), token ("text"))); // the current tab's pill
    EXPECT_TRUE (near (pixel (region ("page:1").getX() + 3, 262), token ("ground")));  // no pill on the others

    for (bool keyboard : { true, false })
    {
        // The button keeps its right edge and top in both layouts, while the key regions come and
        // go with the keyboard. The width has just a lower bound.
        showPage (0, keyboard);
        const auto kb = region ("kb");
        EXPECT_EQ (kb.getRight(), 1084.0f);
        EXPECT_GE (kb.getWidth(), 104.0f);
        EXPECT_EQ (kb.getY(), 260.0f);
        EXPECT_EQ (has ("key:60"), keyboard);
    }
}

TEST_F (SynthPages, LockSummaryAndUnlockAll)
{
    // Two names at most are spelled out and the rest become a count: five names give 5 - 2 = 3
    // more.
    EXPECT_EQ (ui::lockSummary ({ "Osc A" }), "Locked: Osc A");
    EXPECT_EQ (ui::lockSummary ({ "Osc A", "Osc B" }), "Locked: Osc A, Osc B");
    EXPECT_EQ (ui::lockSummary ({ "Osc A", "Osc B", "Osc C" }), "Locked: Osc A, Osc B and 1 more");
    EXPECT_EQ (ui::lockSummary ({ "Osc A", "Osc B", "Osc C", "Sub", "Filter 1" }), "Locked: Osc A, Osc B and 3 more");

    showPage (0);
    // With no group locked the unlock button must not be registered; it appears after the chip is
    // clicked and goes again once nothing is locked.
    EXPECT_FALSE (has ("unlock"));
    const auto chip = region ("lock:oscB");
    click (chip.getCentreX(), chip.getCentreY());
    // The click changes the lock state at once, but the unlock region exists only after the
    // repaint.
    paint();
    EXPECT_TRUE (view->isGroupLocked ("oscB"));
    EXPECT_EQ (region ("unlock"), juce::Rectangle<float> (846, 260, 88, 22));
    // the locked module's dashed outline: dashes and gaps along its top edge
    int dashed = 0;
    // Each step compares a pixel with its right neighbour. A dash adds a colour change at both of
    // its ends, whereas a solid line, or no line, would give hardly any over these 200 px.
    for (int x = 300; x < 500; ++x)
        dashed += image.getPixelAt (x, 290) != image.getPixelAt (x + 1, 290);
    EXPECT_GT (dashed, 40);

    // This is the centre of the unlock region checked above: 846 + 88 / 2 = 890 and 260 + 22 / 2 =
    // 271.
    click (890, 271);
    paint();
    EXPECT_FALSE (view->isGroupLocked ("oscB"));
    EXPECT_FALSE (has ("unlock"));
}

TEST_F (SynthPages, ModuleGeometryFollowsTheKeyboard)
{
    for (bool keyboard : { true, false })
    {
        showPage (0, keyboard);
        const auto& page = view->pages[0];
        // The expected rectangles come from the layout data for the same keyboard state, so a
        // painter that used one layout for both states would fail wherever they differ.
        for (const auto& c : page.controls)
            if (c.kind == "knob")
            {
                EXPECT_EQ (region ("knob:" + c.id), c.rect (keyboard)) << c.id;
            }
        // the module ground reaches the page bottom: 616 with the keyboard, 692 without
        const float bottom = keyboard ? 616.0f : 692.0f;
        EXPECT_TRUE (near (pixel (20, bottom - 1.5f), token ("panel"), 0));
        if (! keyboard)
        {
            // y 620 lies below the shorter layout's bottom of 616, so it has the panel colour only
            // if the module really grew.
            EXPECT_TRUE (near (pixel (20, 620), token ("panel"), 0));
        }
    }
}

TEST_F (SynthPages, KnobTrackAndSwitchedOffModule)
{
    setValue ("oscA_pos", 0.0f);
    showPage (0);
    // the top of oscA_pos's value track (radius 24.5 about (65, 435)); no value arc at 0
    EXPECT_TRUE (near (pixel (65, 410.5f), token ("line"), 1));

    // oscB is off by default: its contents at 38 %, its frame opaque
    const auto displayGround = pixel (295, 352);
    // Both display samples are on row 352: x 25 falls in oscA, which is on, and x 295 in oscB,
    // which is off. The first gives the undimmed colour to compare with.
    EXPECT_TRUE (near (pixel (25, 352), token ("display-ground"), 0));
    EXPECT_TRUE (near (displayGround, over (token ("panel"), token ("display-ground"), 0.38f)));
    EXPECT_TRUE (near (pixel (286 + 160, 300), token ("panel"), 0));
    // The switch has to stay registered while its module is off, or the mouse could not turn the
    // module on again.
    EXPECT_TRUE (has ("on:oscB_on"));

    setValue ("oscB_on", 1.0f);
    paint();
    EXPECT_TRUE (near (pixel (295, 352), token ("display-ground"), 0));
}

TEST_F (SynthPages, EnvelopeTabsChooseControlsLockAndRelevance)
{
    showPage (1);
    EXPECT_TRUE (has ("knob:env1_attack"));
    EXPECT_TRUE (has ("lock:ampEnv"));
    EXPECT_TRUE (has ("rel:ampEnv"));
    EXPECT_TRUE (has ("knob:flt1_cutoff")); // filters show on every tab

    // Ids count the tabs from 0 while navigation.envelopeTab counts from 1, so "envtab:1" leads to
    // tab 2.
    const auto mod = region ("envtab:1");
    click (mod.getCentreX(), mod.getCentreY());
    paint();
    EXPECT_EQ (view->navigation.envelopeTab, 2);
    EXPECT_FALSE (has ("knob:env1_attack"));
    EXPECT_TRUE (has ("knob:env2_attack"));
    EXPECT_TRUE (has ("knob:env2_releaseCurve"));
    // env3_amount belongs to the third envelope, so it must be absent here and appear after
    // "envtab:2".
    EXPECT_FALSE (has ("knob:env3_amount"));
    EXPECT_TRUE (has ("lock:modEnv"));
    EXPECT_TRUE (has ("rel:modEnv"));
    EXPECT_FALSE (has ("lock:ampEnv"));
    EXPECT_TRUE (has ("knob:flt1_cutoff"));

    // performAction takes the same id that a region carries, so this chooses the third tab without
    // a mouse event.
    view->performAction ("envtab:2");
    paint();
    EXPECT_TRUE (has ("knob:env3_amount"));
    EXPECT_TRUE (has ("lock:pitchEnv"));
}

TEST_F (SynthPages, LockChipsAndRelevanceBars)
{
    showPage (2);
    EXPECT_TRUE (has ("lock:matrix"));
    EXPECT_FALSE (has ("rel:matrix"));
    EXPECT_TRUE (has ("rel:lfo1"));
    const auto chip = region ("lock:lfo1");
    // The chip's region works out at (234, 292, 18, 21) and the bar's at (202, 297, 28, 15). The
    // bar ends at 230, 4 px before the chip starts, so a point cannot hit both.
    EXPECT_EQ (chip, juce::Rectangle<float> (16 + 244 - 22 - 4, 290 + 6 - 4, 18, 21));
    EXPECT_EQ (region ("rel:lfo1"), juce::Rectangle<float> (16 + 244 - 56 - 2, 290 + 13 - 6, 28, 15));
    for (const auto& r : view->hitList)
    {
        EXPECT_FALSE (r.id.startsWith ("lock:") && r.bounds.getX() > 908) << r.id; // macros has no chip
    }

    // The relevance values are indexed by lock group, not by parameter. The test writes the
    // animated value directly, so the next paint shows exactly 0.5.
    const int lfo1 = params::lockGroupIndexOf ("lfo1");
    view->animation.relevance[static_cast<size_t> (lfo1)] = 0.5f;
    paint();
    const float rx = 16 + 244 - 56;
    EXPECT_TRUE (near (pixel (rx + 5, 290 + 14), token ("text"), 0));  // inside the filled half
    EXPECT_TRUE (near (pixel (rx + 18, 290 + 14), token ("line"), 0)); // beyond it
    // The sample 5 px into the bar is filled at 0.3 as well, but in another colour: the value sets
    // the colour of the fill as well as its length.
    view->animation.relevance[static_cast<size_t> (lfo1)] = 0.3f;
    paint();
    EXPECT_TRUE (near (pixel (rx + 5, 290 + 14), token ("muted"), 0));
}

TEST_F (SynthPages, SyncChoosesTheRateKnob)
{
    // The two switches are set to opposite choices, so each page has to follow its own parameter.
    setPlain ("lfo1_sync", 1); // Tempo
    setPlain ("fxDelay_sync", 0); // Free
    showPage (2);
    EXPECT_TRUE (has ("knob:lfo1_rateSync"));
    EXPECT_FALSE (has ("knob:lfo1_rateHz"));
    EXPECT_TRUE (has ("seg:lfo1_sync:0"));
    // The same page is repainted without being chosen again, so the swap of the knobs must come
    // from reading the parameter while painting.
    setPlain ("lfo1_sync", 0);
    paint();
    EXPECT_TRUE (has ("knob:lfo1_rateHz"));
    EXPECT_FALSE (has ("knob:lfo1_rateSync"));

    showPage (3);
    EXPECT_TRUE (has ("knob:fxDelay_timeMs"));
    EXPECT_FALSE (has ("knob:fxDelay_timeSync"));

    // The free side of the switch is named by the unit of the knob it brings up, Hz for the LFO
    // and ms for the delay.
    EXPECT_EQ (ui::segmentItems ("lfo1_sync"), juce::StringArray ({ "Hz", "Tempo" }));
    EXPECT_EQ (ui::segmentItems ("fxDelay_sync"), juce::StringArray ({ "ms", "Tempo" }));
    EXPECT_EQ (ui::menuFieldText ("Warp", "PWM"), "Warp: PWM");
    EXPECT_EQ (ui::menuFieldText ("Route", "Direct"), "Route: Direct");
    // For these three labels the field shows the value alone; the labels above are put in front of
    // theirs.
    for (const char* bare : { "Type", "Wavetable", "Shape" })
        EXPECT_EQ (ui::menuFieldText (bare, "Ladder"), "Ladder");
}

// Every parameter of the instrument can be reached from the interface (the pages, the header or
// the Settings popover): each registers the id its control acts on.
TEST_F (SynthPages, EveryParameterIsReachable)
{
    // No single state shows all controls, so ids are gathered over 2 * 4 * 3 * 2 = 48 paintings:
    // popover closed or open, four pages, three envelope tabs and both sync choices. The set
    // absorbs the ids that repeat.
    std::set<juce::String> ids;
    for (bool settings : { false, true })
        for (int page = 0; page < 4; ++page)
            for (int tab = 1; tab <= 3; ++tab)
                for (const char* sync : { "Free", "Tempo" })
                {
                    // The switches are set before showPage, because each of them decides which of
                    // two knobs the painting registers.
                    for (const char* id : { "lfo1_sync", "lfo2_sync", "fxDelay_sync" })
                        setPlain (id, juce::String (sync) == "Free" ? 0.0f : 1.0f);
                    view->navigation.envelopeTab = tab;
                    view->popovers.settings = settings;
                    showPage (page);
                    for (const auto& r : view->hitList)
                        ids.insert (r.id);
                }
    for (const auto& def : params::registry().defs)
    {
        const auto id = params::toJuceString (def.id);
        // Each kind of control has its own id prefix, and one match is enough. Segments are looked
        // up by their first choice and steppers by their +1 side.
        const bool reachable = ids.count ("knob:" + id) || ids.count ("menu:" + id) || ids.count ("on:" + id)
                            || ids.count ("seg:" + id + ":0") || ids.count ("step:" + id + ":1") || ids.count ("hs:" + id);
        EXPECT_TRUE (reachable) << id;
    }
}

TEST_F (SynthPages, NoPagesOrAPageOutOfRangeDrawsAnEmptyEditorArea)
{
    // The tabs lead to pages 0 to 3, so 7 has no page behind it. The header must still be painted,
    // and the editor area must show the bare ground.
    view->navigation.page = 7;
    paint();
    EXPECT_TRUE (has ("page:0"));
    for (const auto& r : view->hitList)
    {
        EXPECT_FALSE (r.id.startsWith ("knob:osc")) << r.id;
    }
    EXPECT_TRUE (near (pixel (100, 400), token ("ground"), 0));
}

TEST_F (SynthPages, KnobShowsItsValueWhileHovered)
{
    showPage (0);
    const auto knob = region ("knob:oscA_level");
    // A plain copy of a juce::Image shares its pixels with the source; createCopy gives the test
    // pixels that a later painting cannot change.
    const auto before = image.createCopy();
    view->mouseMove (mouse (knob.getCentreX(), knob.getCentreY()));
    paint();
    EXPECT_EQ (view->input.hover, "knob:oscA_level");
    // the text below the knob changed (label "Level" became the value text)
    bool differs = false;
    // Rows 462 to 473 hold the text under the knob. One differing pixel is enough, so the test
    // does not depend on the font or the exact value text.
    for (int y = 462; y < 474; ++y)
        for (int x = static_cast<int> (knob.getX()); x < static_cast<int> (knob.getRight()); ++x)
            differs = differs || image.getPixelAt (x, y) != before.getPixelAt (x, y);
    EXPECT_TRUE (differs);
}
} // namespace quillotone::test

namespace quillotone::test
{
// Controls the embedded layout does not have: unknown parameters and conditions on them.
TEST_F (SynthPages, UnknownIdsDrawNothingAndUnknownConditionsShow)
{
    auto& page = view->pages[0];
    // All controls made here share one place, which does no harm because the checks ask for ids
    // and not for positions.
    const auto control = [] (const char* kind, const char* id, ui::LayoutCondition condition)
    {
        ui::LayoutControl c;
        c.kind = kind;
        c.module = "oscA";
        c.id = id;
        // Both layouts get the same rectangle, so the result does not depend on whether the
        // keyboard is shown.
        c.rectWithKeyboard = c.rectWithoutKeyboard = { 30, 330, 40, 20 };
        c.centreWithKeyboard = c.centreWithoutKeyboard = { 50, 340 };
        c.condition = condition;
        return c;
    };
    // These four replace the page's own controls. A condition pairs a parameter id with the text
    // its value must read. The last control has a known parameter but an unknown kind, so the kind
    // alone keeps it from being drawn.
    page.controls = { control ("knob", "nope", {}), control ("menu", "oscA_table", { "nope", "x" }),
                      control ("stepper", "oscA_oct", { "oscA_on", "Off" }), control ("dial", "oscA_pos", {}) };
    showPage (0);
    EXPECT_FALSE (has ("knob:nope"));
    EXPECT_TRUE (has ("menu:oscA_table"));     // a condition on an unknown parameter holds
    EXPECT_FALSE (has ("step:oscA_oct:1"));    // oscA_on reads "On"
    EXPECT_FALSE (has ("knob:oscA_pos"));      // an unknown kind draws nothing
    // At 0 oscA_on reads "Off", which meets the stepper's condition, so the next paint registers
    // it.
    setValue ("oscA_on", 0.0f);
    paint();
    EXPECT_TRUE (has ("step:oscA_oct:1"));
}
} // namespace quillotone::test
