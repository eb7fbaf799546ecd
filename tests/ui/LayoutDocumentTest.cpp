/*
 * Checks the embedded page layout against the design and the parameter registry, and checks the
 * reader that turns layout JSON into pages, modules and controls. Each control carries two
 * geometries, one with the on-screen keyboard and one without, and many tests compare the two. The
 * tests of the embedded document share one parsed copy that they only read; the damage cases parse
 * the asset again and alter that, and the last test feeds the reader small documents of its own.
 * Pages, and in places modules and controls, are picked by index, so their order in the document
 * matters here too.
 */
#include "params/ParamRegistry.h"
#include "params/ValueTexts.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/EmbeddedAssets.h"
#include "ui/design/LayoutDocument.h"

#include <gtest/gtest.h>

#include <functional>

namespace quillotone::ui
{
namespace
{
const std::vector<LayoutPage>& embedded()
{
    // Parsed on first use and kept until the program ends, so references and pointers into the
    // pages stay valid in every test, whichever runs first. It is shared and const: a test that
    // needs other numbers goes through damagedDocument.
    static const auto pages = loadEmbeddedLayout();
    return pages;
}

// The embedded document with one number changed: page, module or control (by index), key, and for an
// array key the element.
juce::String damagedDocument (const std::function<void (juce::var& pages)>& damage)
{
    // Starts from the asset's bytes at each call, so the damage of one case can't reach the next
    // or the pages in embedded().
    const auto bytes = loadEmbeddedAsset ("spec.json");
    auto document = juce::JSON::parse (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), static_cast<int> (bytes.getSize())));
    // Copying a juce::var that holds an array or object shares the data rather than cloning it, so
    // what `damage` changes through `pages` also shows in `document` when that is written out
    // below.
    auto pages = document["pages"];
    damage (pages);
    return juce::JSON::toString (document);
}

// Returns the first control with this id, or null; the pointer goes into the page's own list and
// lives as long as the page. Displays have no id, so they can't be looked up this way and are
// reached by index or kind.
const LayoutControl* findControl (const LayoutPage& page, const juce::String& id)
{
    for (const auto& c : page.controls)
        if (c.id == id)
            return &c;
    return nullptr;
}

// Shows the two geometries of a control in failure messages.
std::string describe (const LayoutControl& c)
{
    return (c.module + " " + c.kind + " " + c.id + c.display + " [" + c.condition.key + "=" + c.condition.value + "] "
            + c.rectWithKeyboard.toString() + " / " + c.rectWithoutKeyboard.toString())
        .toStdString();
}

// Controls that are never shown together: the same condition key with different values.
bool exclusive (const LayoutControl& a, const LayoutControl& b)
{
    // Two controls tied to different keys count as able to appear together, and so does one
    // without a condition next to any other. For example "lfo1_sync=Free" and "lfo1_sync=Tempo"
    // exclude each other, while the envelope display and an "Amp" knob don't.
    return ! a.condition.isEmpty() && a.condition.key == b.condition.key && a.condition.value != b.condition.value;
}
} // namespace

// The expected modules fill the 1100 wide window with margins of 16 and gaps of 8: Osc A ends at
// 16 + 262 = 278, Osc B starts at 286, and the last module of each page ends at 1084. The heights
// differ by 402 - 326 = 76, which is what the displays of a module gain in all when the keyboard
// is hidden.
TEST (LayoutDocument, EmbeddedPagesModulesAndHeights)
{
    struct ModuleRow
    {
        const char* id;
        const char* title;
        float x, width;
        const char* onParam;
        juce::StringArray groups;
        bool tabs;
    };
    struct PageRow
    {
        const char* name;
        // Counts every control on the page, including those shown only under a condition. For
        // Oscillators that is 17 in each of the three oscillators and 12 in Sub + noise: 3 * 17 +
        // 12 = 63.
        size_t controls;
        std::vector<ModuleRow> modules;
    };
    const std::vector<PageRow> expected {
        { "Oscillators", 63, { { "oscA", "Osc A", 16, 262, "oscA_on", { "oscA" }, false },
                               { "oscB", "Osc B", 286, 262, "oscB_on", { "oscB" }, false },
                               { "oscC", "Osc C", 556, 262, "oscC_on", { "oscC" }, false },
                               { "subNoise", "Sub + noise", 826, 258, "", { "subNoise" }, false } } },
        { "Filters + envelopes", 48, { { "filter1", "Filter 1", 16, 300, "flt1_on", { "filter1" }, false },
                                       { "filter2", "Filter 2", 324, 300, "flt2_on", { "filter2" }, false },
                                       { "env", "Envelopes", 632, 452, "", { "ampEnv", "modEnv", "pitchEnv" }, true } } },
        { "LFOs + matrix", 16, { { "lfo1", "LFO 1", 16, 244, "", { "lfo1" }, false },
                                 { "lfo2", "LFO 2", 268, 244, "", { "lfo2" }, false },
                                 { "matrix", "Mod matrix", 520, 380, "", { "matrix" }, false },
                                 { "macros", "Macros", 908, 176, "", {}, false } } },
        { "Effects", 25, { { "dist", "Distortion", 16, 262, "fxDist_on", { "fx" }, false },
                           { "chorus", "Chorus", 286, 262, "fxChorus_on", { "fx" }, false },
                           { "delay", "Delay", 556, 262, "fxDelay_on", { "fx" }, false },
                           { "reverb", "Reverb", 826, 258, "fxReverb_on", { "fx" }, false } } },
    };

    const auto& pages = embedded();
    // An assertion, not an expectation: the loop indexes both lists by the same number, so it must
    // not start when their lengths differ. The module count below is asserted for the same reason.
    ASSERT_EQ (pages.size(), expected.size());
    for (size_t p = 0; p < expected.size(); ++p)
    {
        const auto& page = pages[p];
        SCOPED_TRACE (expected[p].name);
        EXPECT_EQ (page.name, expected[p].name);
        EXPECT_EQ (page.controls.size(), expected[p].controls);
        EXPECT_EQ (page.keyboardTop, 290.0f);
        EXPECT_EQ (page.heightWithKeyboard, 326.0f);
        EXPECT_EQ (page.heightWithoutKeyboard, 402.0f);
        ASSERT_EQ (page.modules.size(), expected[p].modules.size());
        for (size_t m = 0; m < page.modules.size(); ++m)
        {
            const auto& got = page.modules[m];
            const auto& want = expected[p].modules[m];
            EXPECT_EQ (got.id, want.id);
            EXPECT_EQ (got.title, want.title);
            EXPECT_EQ (got.x, want.x) << want.id;
            EXPECT_EQ (got.width, want.width) << want.id;
            EXPECT_EQ (got.onParam, want.onParam) << want.id;
            EXPECT_EQ (got.lockGroups, want.groups) << want.id;
            EXPECT_EQ (got.hasTabs, want.tabs) << want.id;
        }
    }
}

// Spells out Osc A number by number, then only requires Osc B and Osc C to be shifted copies of
// it. A change to Osc A in the document therefore has to be made in all three modules and in this
// table.
TEST (LayoutDocument, OscillatorAGeometryAndItsCopies)
{
    const auto& page = embedded().at (0);
    struct Expected
    {
        const char* id;
        juce::Rectangle<float> with;
        // 0 for the table menu, which ends at 322 + 22 = 344, above the display that starts at
        // 350. The others in the table sit below the display and move down by the 76 it grows.
        float drop; // how much lower the control sits without the keyboard
        juce::Point<float> centre;
        float radius;
    };
    // A fifth of the 246 wide content row. Cell 2 starts at 24 + 2 * 49.2 = 122.4, and its small
    // knob is centred at 24 + 2.5 * 49.2 = 147, 16 below the top of the cell.
    const float cell = 49.2f;
    const auto rowCell = [&] (int k, float y) { return juce::Rectangle<float> (24.0f + cell * static_cast<float> (k), y, cell, 48.0f); };
    const auto smallKnob = [&] (int k, float y) { return juce::Point<float> (24.0f + cell * (static_cast<float> (k) + 0.5f), y + 16.0f); };
    const std::vector<Expected> oscA {
        { "oscA_table", { 24, 322, 246, 22 }, 0, {}, 15 },
        { "oscA_pos", { 24, 410, 82, 64 }, 76, { 65, 435 }, 20 },
        { "oscA_warp", { 106, 410, 82, 64 }, 76, { 147, 435 }, 20 },
        { "oscA_level", { 188, 410, 82, 64 }, 76, { 229, 435 }, 20 },
        { "oscA_warpMode", { 24, 480, 123, 22 }, 76, {}, 15 },
        { "oscA_route", { 147, 480, 123, 22 }, 76, {}, 15 },
        { "oscA_oct", rowCell (0, 508), 76, {}, 15 },
        { "oscA_semi", rowCell (1, 508), 76, {}, 15 },
        { "oscA_fine", rowCell (2, 508), 76, smallKnob (2, 508), 11 },
        { "oscA_phase", rowCell (3, 508), 76, smallKnob (3, 508), 11 },
        { "oscA_phaseRand", rowCell (4, 508), 76, smallKnob (4, 508), 11 },
        { "oscA_uniVoices", rowCell (0, 562), 76, {}, 15 },
        { "oscA_uniDetune", rowCell (1, 562), 76, smallKnob (1, 562), 11 },
        { "oscA_uniBlend", rowCell (2, 562), 76, smallKnob (2, 562), 11 },
        { "oscA_uniWidth", rowCell (3, 562), 76, smallKnob (3, 562), 11 },
        { "oscA_pan", rowCell (4, 562), 76, smallKnob (4, 562), 11 },
    };
    // Menus and steppers have no centre or radius of their own, so the table expects the origin
    // and the reader's default radius of 15 for them.
    for (const auto& e : oscA)
    {
        const auto* c = findControl (page, e.id);
        ASSERT_NE (c, nullptr) << e.id;
        SCOPED_TRACE (describe (*c));
        // Positions and widths may be off by about a hundredth because the columns are fractional;
        // heights are whole numbers and must match exactly.
        const auto near = [] (juce::Rectangle<float> a, juce::Rectangle<float> b)
        { return std::abs (a.getX() - b.getX()) < 0.011f && std::abs (a.getY() - b.getY()) < 0.011f && std::abs (a.getWidth() - b.getWidth()) < 0.011f && a.getHeight() == b.getHeight(); };
        EXPECT_TRUE (near (c->rectWithKeyboard, e.with));
        EXPECT_TRUE (near (c->rectWithoutKeyboard, e.with.translated (0, e.drop)));
        EXPECT_NEAR (c->centreWithKeyboard.x, e.centre.x, 0.011f);
        EXPECT_NEAR (c->centreWithKeyboard.y, e.centre.y, 0.011f);
        // Only a knob's centre moves with its cell. The centre of any other control in the table
        // stays at the origin in both geometries, so adding the drop to it would fail.
        if (c->kind == "knob")
        {
            EXPECT_NEAR (c->centreWithoutKeyboard.y, e.centre.y + e.drop, 0.011f);
        }
        EXPECT_EQ (c->radius, e.radius);
    }

    // The display has no id, so it is taken by its place, right after the table menu. Its top
    // stays at 350 and its height goes from 54 to 130, the 76 that everything below it moves down.
    const auto* display = &page.controls[1];
    EXPECT_EQ (display->display, "wavetable A");
    EXPECT_EQ (display->rectWithKeyboard, juce::Rectangle<float> (24, 350, 246, 54));
    EXPECT_EQ (display->rectWithoutKeyboard, juce::Rectangle<float> (24, 350, 246, 130));

    // B and C: the same controls, in the same order, 270 and 540 to the right.
    for (const auto& [letter, shift] : { std::pair { "B", 270.0f }, std::pair { "C", 540.0f } })
    {
        // Pointers into the shared pages, gathered in document order so that the two lists can be
        // compared pair by pair.
        std::vector<const LayoutControl*> a, other;
        for (const auto& c : page.controls)
        {
            if (c.module == "oscA")
                a.push_back (&c);
            if (c.module == juce::String ("osc") + letter)
                other.push_back (&c);
        }
        // The 16 controls of the table above and the display. Without this check two empty lists
        // would match and the loop below would prove nothing.
        ASSERT_EQ (a.size(), 17u);
        ASSERT_EQ (other.size(), a.size());
        for (size_t i = 0; i < a.size(); ++i)
        {
            SCOPED_TRACE (describe (*other[i]));
            EXPECT_EQ (other[i]->kind, a[i]->kind);
            // Turns "oscA_pos" into "oscB_pos"; the next line does the same for the letter at the
            // end of "wavetable A". A control that lacks the id or the display text has nothing to
            // replace and must lack it in the copy as well.
            EXPECT_EQ (other[i]->id, a[i]->id.replace ("oscA_", juce::String ("osc") + letter + "_"));
            EXPECT_EQ (other[i]->display, a[i]->display.replace (" A", juce::String (" ") + letter));
            for (bool kb : { true, false })
            {
                EXPECT_NEAR (other[i]->rect (kb).getX(), a[i]->rect (kb).getX() + shift, 0.011f);
                // Setting x to 0 on both sides leaves y, width and height, which must be equal
                // without tolerance; only x carries the shift.
                EXPECT_EQ (other[i]->rect (kb).withX (0), a[i]->rect (kb).withX (0));
                EXPECT_NEAR (other[i]->centre (kb).x, a[i]->centre (kb).x + (a[i]->kind == "knob" ? shift : 0.0f), 0.011f);
                EXPECT_EQ (other[i]->centre (kb).y, a[i]->centre (kb).y);
            }
        }
    }
}

// Oscillators B and C are not listed because the test above already compares them with A, control
// by control.
TEST (LayoutDocument, ControlsInDocumentOrder)
{
    // kind and id (or display text) of each control of a module, in order; "*" for a control without either
    const std::map<juce::String, juce::String> expected {
        { "oscA", "menu oscA_table, display wavetable A, knob oscA_pos, knob oscA_warp, knob oscA_level, menu oscA_warpMode, "
                  "menu oscA_route, stepper oscA_oct, stepper oscA_semi, knob oscA_fine, knob oscA_phase, knob oscA_phaseRand, "
                  "stepper oscA_uniVoices, knob oscA_uniDetune, knob oscA_uniBlend, knob oscA_uniWidth, knob oscA_pan" },
        { "subNoise", "section sub_on, display sub, knob sub_shape, stepper sub_oct, knob sub_level, knob sub_pan, section noise_on, "
                      "display noise, knob noise_color, knob noise_decay, knob noise_level, knob noise_pan" },
        { "filter1", "menu flt1_type, menu flt_routing, display filter 1, knob flt1_cutoff, knob flt1_res, knob flt1_morph, "
                     "knob flt1_drive, knob flt1_key, knob flt1_env, knob flt1_mix" },
        { "filter2", "menu flt2_type, note *, display filter 2, knob flt2_cutoff, knob flt2_res, knob flt2_morph, "
                     "knob flt2_drive, knob flt2_key, knob flt2_env, knob flt2_mix" },
        { "env", "display envelope, knob env1_attack, knob env1_hold, knob env1_decay, knob env1_sustain, knob env1_release, "
                 "knob env1_attackCurve, knob env1_decayCurve, knob env1_releaseCurve, knob env1_velocity, "
                 "knob env2_attack, knob env2_hold, knob env2_decay, knob env2_sustain, knob env2_release, "
                 "knob env2_attackCurve, knob env2_decayCurve, knob env2_releaseCurve, knob *, "
                 "knob env3_attack, knob env3_hold, knob env3_decay, knob env3_sustain, knob env3_release, "
                 "knob env3_attackCurve, knob env3_decayCurve, knob env3_releaseCurve, knob env3_amount" },
        { "lfo2", "menu lfo2_shape, menu lfo2_mode, display lfo 2, segmented lfo2_sync, knob lfo2_rateHz, knob lfo2_rise, "
                  "knob lfo2_phase, knob lfo2_rateSync" },
        { "dist", "menu fxDist_type, display distortion, knob fxDist_drive, knob fxDist_tone, knob fxDist_mix" },
        { "chorus", "display chorus, knob fxChorus_rate, knob fxChorus_depth, knob fxChorus_feedback, knob fxChorus_mix" },
        { "delay", "segmented fxDelay_sync, toggle fxDelay_pingPong, display delay, knob fxDelay_timeMs, knob fxDelay_feedback, "
                   "knob fxDelay_tone, knob fxDelay_mix, knob fxDelay_timeSync" },
        { "reverb", "display reverb, knob fxReverb_size, knob fxReverb_decay, knob fxReverb_predelay, knob fxReverb_damping, "
                    "knob fxReverb_width, knob fxReverb_mix" },
    };
    std::map<juce::String, juce::StringArray> found;
    for (const auto& page : embedded())
        for (const auto& c : page.controls)
        {
            // The id wins over the display text. What has neither becomes "*", such as the note in
            // Filter 2 and the text cell on the envelopes' Mod tab.
            const auto name = c.id.isNotEmpty() ? c.id : c.display.isNotEmpty() ? c.display : juce::String ("*");
            found[c.module].add (c.kind + " " + name);
        }
    // A module without controls gets an empty list from operator[], so it fails here as a mismatch
    // with its expected text instead of being passed over.
    for (const auto& [module, list] : expected)
        EXPECT_EQ (found[module].joinIntoString (", "), list) << module;
    // Neither name is in `expected`, so the lookups above can't have created an entry for them: a
    // count above 0 means that a control really names one of these modules. Both have a place on
    // their page but no controls in the document.
    EXPECT_EQ (found.count ("matrix") + found.count ("macros"), 0u);
}

TEST (LayoutDocument, EveryControlInsideItsColumnAndBandWithoutOverlaps)
{
    for (const auto& page : embedded())
    {
        for (bool kb : { true, false })
        {
            // For the pages here this is 290 + 326 = 616 with the keyboard and 290 + 402 = 692
            // without. The lowest oscillator row ends at 562 + 48 = 610, or at 686 after its drop
            // of 76, so 6 stay free either way.
            const float bottom = page.keyboardTop + page.height (kb);
            for (size_t i = 0; i < page.controls.size(); ++i)
            {
                const auto& c = page.controls[i];
                SCOPED_TRACE (describe (c) + (kb ? " with keyboard" : " without keyboard"));
                const auto* module = page.findModule (c.module);
                // Asserted because the module's edges are read next; it fails for a control that
                // names a module its page doesn't have.
                ASSERT_NE (module, nullptr);
                const auto r = c.rect (kb);
                EXPECT_GE (r.getX(), module->x);
                EXPECT_LE (r.getRight(), module->x + module->width + 0.01f);
                EXPECT_GE (r.getY(), page.keyboardTop + 28.0f); // below the module's title row
                EXPECT_LE (r.getBottom(), bottom);
                // Leaves out the knob without an id, which is a line of text in a knob's place and
                // has no cap or track to fit.
                if (c.kind == "knob" && c.id.isNotEmpty())
                {
                    // the cap inside the cell, the value track (radius + 4.5, line 3.5) inside it across
                    const auto centre = c.centre (kb);
                    // Half of the 3.5 line lies outside its centre line: 4.5 + 1.75 = 6.25. A
                    // large knob needs 2 * 26.25 = 52.5 of its 82, a small one 34.5 of its 49.2.
                    // The track is checked only across, because it may leave the cell at the top:
                    // oscA_pos has its centre at 435 and its cell starts at 410, but 435 - 26.25 =
                    // 408.75.
                    const float track = c.radius + 6.25f;
                    EXPECT_GE (centre.x - track, r.getX());
                    EXPECT_LE (centre.x + track, r.getRight());
                    EXPECT_GE (centre.y - c.radius, r.getY());
                    EXPECT_LE (centre.y + c.radius, r.getBottom());
                }
                // Starts after `i`, so each pair is compared once and no control with itself.
                for (size_t j = i + 1; j < page.controls.size(); ++j)
                {
                    const auto& other = page.controls[j];
                    if (exclusive (c, other))
                        continue;
                    // Both rectangles are shrunk by 0.01 on every side, so neighbours that share a
                    // fractional edge, like the 49.2 wide cells, don't count as overlapping
                    // through rounding.
                    EXPECT_FALSE (r.reduced (0.01f).intersects (other.rect (kb).reduced (0.01f))) << describe (other);
                }
            }
        }
    }
}

// Walks each module in document order and adds up how much its displays have grown so far. This
// relies on a display coming before the controls beneath it; one listed after them would make
// their drop look wrong.
TEST (LayoutDocument, DisplaysGrowAndWhatIsBelowMovesWithThem)
{
    for (const auto& page : embedded())
    {
        for (const auto& module : page.modules)
        {
            // -1 means that no display has been met yet, so the controls before the first one are
            // expected to stay where they are.
            float grown = 0.0f, displayBottom = -1.0f;
            for (const auto& c : page.controls)
            {
                if (c.module != module.id)
                    continue;
                SCOPED_TRACE (describe (c));
                const float drop = c.rectWithoutKeyboard.getY() - c.rectWithKeyboard.getY();
                EXPECT_EQ (c.rectWithoutKeyboard.getX(), c.rectWithKeyboard.getX());
                EXPECT_EQ (c.rectWithoutKeyboard.getWidth(), c.rectWithKeyboard.getWidth());
                const bool below = c.rectWithKeyboard.getY() >= displayBottom && displayBottom >= 0;
                // Checked before this control's own growth is added, since a display sinks only by
                // what the displays above it have gained. In Sub + noise the first display stays
                // and grows by 38, the second sinks by 38 and grows by 38, and the knobs under the
                // second sink by 76.
                EXPECT_EQ (drop, below ? grown : 0.0f);
                if (c.kind == "display")
                {
                    const float growth = c.rectWithoutKeyboard.getHeight() - c.rectWithKeyboard.getHeight();
                    // Sub + noise has two displays that share the gain, 2 * 38 = 76, so its lowest
                    // row ends up as far down as in modules with one display.
                    EXPECT_EQ (growth, module.id == "subNoise" ? 38.0f : 76.0f);
                    grown += growth;
                    displayBottom = c.rectWithKeyboard.getBottom();
                }
                else
                    EXPECT_EQ (c.rectWithoutKeyboard.getHeight(), c.rectWithKeyboard.getHeight());
            }
        }
    }
}

// Covers what decides whether a control is shown: the envelope tab on the filter page, and the
// sync switches on the LFO and effects pages.
TEST (LayoutDocument, EnvelopeTabsAndSyncConditions)
{
    const auto& filters = embedded().at (1);
    std::map<juce::String, int> perTab;
    for (const auto& c : filters.controls)
    {
        SCOPED_TRACE (describe (c));
        if (c.module != "env" || c.kind == "display")
        {
            EXPECT_TRUE (c.condition.isEmpty()); // the filters' "Amp" tags are dropped; the envelope display shows on every tab
            continue;
        }
        EXPECT_EQ (c.condition.key, "envelopeTab");
        // Counted by the tab's name as found, so a misspelt or additional tab adds an entry and
        // breaks the comparison with the whole map below.
        ++perTab[c.condition.value];
        if (c.id.isNotEmpty())
        {
            // Ties each tab to its envelope: a knob of envelope 2 under "Amp" would leave the
            // counts right if another were swapped the other way, but fails here.
            EXPECT_TRUE (c.id.startsWith (c.condition.value == "Amp" ? "env1_" : c.condition.value == "Mod" ? "env2_" : "env3_"));
        }
    }
    EXPECT_EQ (perTab, (std::map<juce::String, int> { { "Amp", 9 }, { "Mod", 9 }, { "Pitch", 9 } }));

    // The one control without an id is the Mod tab's note, wide enough for its text.
    const auto note = std::find_if (filters.controls.begin(), filters.controls.end(),
                                    [] (const auto& c) { return c.kind == "knob" && c.id.isEmpty(); });
    // Must stop the test when nothing was found, because the iterator is dereferenced right after.
    ASSERT_NE (note, filters.controls.end());
    EXPECT_EQ (note->condition.value, "Mod");
    EXPECT_EQ (note->rectWithoutKeyboard, note->rectWithKeyboard.translated (0, 76));

    const std::map<juce::String, LayoutCondition> synced {
        { "lfo1_rateHz", { "lfo1_sync", "Free" } },  { "lfo1_rateSync", { "lfo1_sync", "Tempo" } },
        { "lfo2_rateHz", { "lfo2_sync", "Free" } },  { "lfo2_rateSync", { "lfo2_sync", "Tempo" } },
        { "fxDelay_timeMs", { "fxDelay_sync", "Free" } }, { "fxDelay_timeSync", { "fxDelay_sync", "Tempo" } },
    };
    for (const auto* page : { &embedded().at (2), &embedded().at (3) })
        for (const auto& c : page->controls)
        {
            const auto it = synced.find (c.id);
            // Works in both directions: the six listed controls need exactly their condition, and
            // all others on these two pages must have none, so a stray condition fails too.
            EXPECT_EQ (c.condition, it == synced.end() ? LayoutCondition {} : it->second) << describe (c);
        }
}

// A parameter can reach a page in three ways: as a control's id, as a control's `route`, or as the
// switch of a module. All three go into one tally, so a parameter that appears in two of them is
// caught as a duplicate.
TEST (LayoutDocument, EveryPageParameterIsAControlOnce)
{
    std::map<juce::String, int> seen;
    for (const auto& page : embedded())
        for (const auto& c : page.controls)
        {
            if (c.id.isNotEmpty())
            {
                EXPECT_GE (params::paramIndexOf (c.id.toStdString()), 0) << describe (c);
                ++seen[c.id];
            }
            if (c.route.isNotEmpty())
                ++seen[c.route];
        }
    for (const auto& page : embedded())
        for (const auto& m : page.modules)
            if (m.onParam.isNotEmpty())
                ++seen[m.onParam];
    // Goes through the registry rather than the tally, so a parameter that is on no page is found
    // too: operator[] gives it 0 where 1 is expected. Parameters without a group or in the
    // "matrix" group must stay at 0.
    for (const auto& def : params::registry().defs)
    {
        const auto& id = def.id;
        const bool drawnElsewhere = def.group.empty() || def.group == "matrix";
        EXPECT_EQ (seen[id], drawnElsewhere ? 0 : 1) << id;
    }
}

// Measures the texts with the design's own fonts, using the cells of the keyboard geometry; the
// widths are the same without the keyboard, as an earlier test checks. The note texts are written
// out here, so new wording has to be entered here as well.
TEST (LayoutDocument, TextsFitTheirCells)
{
    const auto& tokens = DesignTokens::get();
    // The widths below mean something only in the right typefaces, so the test stops if one of
    // these is not there.
    ASSERT_NE (tokens.typeface ("label"), nullptr);
    ASSERT_NE (tokens.typeface ("title"), nullptr);
    const auto label = tokens.font ("label");
    const auto& registry = params::registry();
    for (const auto& page : embedded())
        for (const auto& c : page.controls)
        {
            SCOPED_TRACE (describe (c));
            // Negative for a control whose id is not a parameter. The branches that read a name
            // from the registry test for that first, since the value is used as an index.
            const auto index = params::paramIndexOf (c.id.toStdString());
            const auto width = c.rectWithKeyboard.getWidth();
            if (c.kind == "knob" && c.id.isNotEmpty())
            {
                // A knob's text comes from the layout document, a stepper's from the registry.
                // With 4 kept free, a 49.2 wide cell has room for 45.2.
                EXPECT_LE (label.getStringWidthFloat (c.label), width - 4);
            }
            if (c.kind == "stepper" && index >= 0)
            {
                EXPECT_LE (label.getStringWidthFloat (params::toJuceString (registry[index].name)), width - 4);
            }
            if (c.kind == "knob" && c.id.isEmpty())
            {
                // drawn centred on the cell: must stay inside the module
                const auto half = tokens.font ("note").getStringWidthFloat ("Depth is set where it's used") / 2;
                // This text may be wider than its cell, so the module's edges are the limit. For
                // Envelopes, from 632 to 1084, it has to stay between 636 and 1080.
                const auto* module = page.findModule (c.module);
                const auto centre = c.rectWithKeyboard.getCentreX();
                EXPECT_GE (centre - half, module->x + 4);
                EXPECT_LE (centre + half, module->x + module->width - 4);
            }
            if (c.kind == "note")
            {
                EXPECT_LE (tokens.font ("note").getStringWidthFloat ("Parallel with Filter 1") + 6, width);
            }
            if (c.kind == "section" && index >= 0)
            {
                // 32 + 118 = 150 of the row are kept for things other than the title, so a row 240
                // wide would leave 90 for the text.
                EXPECT_LE (tokens.font ("title").getStringWidthFloat (params::toJuceString (registry[index].name)) + 32, width - 118);
            }
            if (c.kind == "toggle" && index >= 0)
            {
                EXPECT_LE (label.getStringWidthFloat (params::toJuceString (registry[index].name)) + 36, width);
            }
        }
}

// Damaged copies of the embedded document: numbers outside the design's window are limited to it,
// a knob's radius to half the window's height.
TEST (LayoutDocument, NumbersOutsideTheWindowAreLimited)
{
    // Returns a var that shares the document's data, so setting a property on the result changes
    // the document being damaged. Index 2 is oscA_pos, after the table menu and the display, and
    // the read functions below use the same index.
    const auto control = [] (juce::var& pages) { return pages[0]["withKeyboard"]["controls"][2]; }; // the first knob
    const auto set = [] (juce::var array, int i, double v) { array.getArray()->set (i, v); };
    // Each case changes one number of the first page and reads back the one field it should reach.
    // Some values, like 1e39, are larger than a float can hold, so they have to be limited while
    // still a double.
    const struct
    {
        const char* what;
        std::function<void (juce::var&)> damage;
        std::function<float (const LayoutPage&)> read;
        // The nearest edge of the 1100 by 700 window: 0 for values below it, the width or height
        // for values above. A radius stops at 700 / 2 = 350.
        float expected;
    } cases[] {
        { "radius 1e9", [&] (juce::var& p) { control (p).getDynamicObject()->setProperty ("radius", 1e9); },
          [] (const LayoutPage& p) { return p.controls[2].radius; }, 350.0f },
        { "rect width 1e39", [&] (juce::var& p) { set (control (p)["rect"], 2, 1e39); },
          [] (const LayoutPage& p) { return p.controls[2].rectWithKeyboard.getWidth(); }, 1100.0f },
        { "rect height 1e39", [&] (juce::var& p) { set (control (p)["rect"], 3, 1e39); },
          [] (const LayoutPage& p) { return p.controls[2].rectWithKeyboard.getHeight(); }, 700.0f },
        { "rect x -40", [&] (juce::var& p) { set (control (p)["rect"], 0, -40.0); },
          [] (const LayoutPage& p) { return p.controls[2].rectWithKeyboard.getX(); }, 0.0f },
        { "centre y 5000", [&] (juce::var& p) { set (control (p)["centre"], 1, 5000.0); },
          [] (const LayoutPage& p) { return p.controls[2].centreWithKeyboard.getY(); }, 700.0f },
        { "module width 1e12", [] (juce::var& p) { p[0]["modules"][1].getDynamicObject()->setProperty ("width", 1e12); },
          [] (const LayoutPage& p) { return p.modules[1].width; }, 1100.0f },
        { "keyboard top -1e30", [] (juce::var& p) { p[0]["withKeyboard"].getDynamicObject()->setProperty ("top", -1e30); },
          [] (const LayoutPage& p) { return p.keyboardTop; }, 0.0f },
        { "height without keyboard 1e30", [] (juce::var& p) { p[0]["withoutKeyboard"].getDynamicObject()->setProperty ("height", 1e30); },
          [] (const LayoutPage& p) { return p.heightWithoutKeyboard; }, 700.0f },
    };
    for (const auto& c : cases)
    {
        const auto pages = readLayoutPages (damagedDocument (c.damage));
        // A number out of range must not cost a page; the assertion also guards the access to
        // pages[0] that follows.
        ASSERT_EQ (pages.size(), embedded().size()) << c.what;
        EXPECT_EQ (c.read (pages[0]), c.expected) << c.what;
    }
}

// Synthetic documents for the reader's rules.
TEST (LayoutDocument, ReaderRules)
{
    // The controls come from the "withKeyboard" list; the other list only supplies their second
    // geometry. Of the five entries there k2 is dropped, and "nobody", which is only in the second
    // list, makes no control, so four remain. The entries differ in one detail each, and adding
    // one shifts the indexes used below.
    const juce::String document = R"({ "pages": [ {
        "name": "P",
        "modules": [ { "id": "env", "title": "E", "onParam": null, "lockGroups": ["a", "b"], "x": 10, "width": 50, "tabs": ["Amp"] },
                     { "id": "f", "title": "F", "x": 60, "width": 40, "tabs": null, "onParam": "f_on" } ],
        "withKeyboard": { "top": 100, "height": 20, "controls": [
            { "kind": "knob", "module": "f", "id": "k1", "rect": [1, 2, 3, 4], "showWhen": { "envelopeTab": "Amp" } },
            { "kind": "knob", "module": "f", "id": "k2", "rect": [1, 2, 3, 4], "showWhen": { "envelopeTab": "Pitch" } },
            { "kind": "knob", "module": "env", "id": "k3", "rect": [5, 6, 7, 8], "centre": [9, 10], "radius": 11, "showWhen": { "envelopeTab": "Mod", "x": "y" } },
            { "kind": "menu", "module": "f", "id": "m", "rect": [0, 0, 1, 1], "label": null },
            { "kind": "menu", "module": "f", "id": "lonely", "showWhen": { "p": "On" } } ] },
        "withoutKeyboard": { "height": 30, "controls": [
            { "kind": "knob", "module": "f", "id": "k1", "rect": [1, 20, 3, 4], "showWhen": { "envelopeTab": "Amp" } },
            { "kind": "knob", "module": "env", "id": "k3", "rect": [5, 60, 7, 8], "showWhen": { "envelopeTab": "Amp" } },
            { "kind": "knob", "module": "env", "id": "k3", "rect": [5, 61, 7, 8], "centre": [9, 11], "showWhen": { "envelopeTab": "Mod" } },
            { "kind": "menu", "module": "f", "id": "m", "rect": [0, 40, 1, 1] },
            { "kind": "menu", "module": "f", "id": "m", "rect": [0, 50, 1, 1] },
            { "kind": "menu", "module": "f", "id": "nobody", "rect": [0, 50, 1, 1] },
            { "kind": "menu", "module": "f", "id": "lonely", "rect": [0, 70, 1, 1], "showWhen": { "p": "Off" } } ] } },
        { "name": "Bare", "modules": [ { "id": "x" } ], "withKeyboard": { "top": 1 } } ] })";

    const auto pages = readLayoutPages (document);
    ASSERT_EQ (pages.size(), 2u);
    const auto& page = pages[0];
    EXPECT_EQ (page.keyboardTop, 100.0f);
    EXPECT_EQ (page.heightWithKeyboard, 20.0f);
    EXPECT_EQ (page.heightWithoutKeyboard, 30.0f);

    ASSERT_EQ (page.modules.size(), 2u);
    EXPECT_EQ (page.modules[0].onParam, "");
    EXPECT_TRUE (page.modules[0].hasTabs);
    EXPECT_EQ (page.modules[0].lockGroups, juce::StringArray ({ "a", "b" }));
    EXPECT_EQ (page.modules[1].onParam, "f_on");
    EXPECT_FALSE (page.modules[1].hasTabs);

    // k2 (another module's "Pitch" tab) is left out
    ASSERT_EQ (page.controls.size(), 4u);
    // Module "f" has no tabs, so an "Amp" entry in it is kept and loses its condition, while one
    // for another tab is left out. The twin is still found although its entry says "Amp" too. A
    // missing radius reads as 15 and a missing centre as the origin.
    const auto& k1 = page.controls[0];
    EXPECT_EQ (k1.id, "k1");
    EXPECT_TRUE (k1.condition.isEmpty());
    EXPECT_EQ (k1.rectWithoutKeyboard, juce::Rectangle<float> (1, 20, 3, 4));
    EXPECT_EQ (k1.radius, 15.0f);
    EXPECT_EQ (k1.centreWithKeyboard, juce::Point<float>());

    // Two entries without the keyboard share the id k3, so the condition has to decide: "Mod"
    // picks the one at y 61 over the earlier one at y 60. The additional "x" in the keyboard entry
    // doesn't prevent the match.
    const auto& k3 = page.controls[1];
    EXPECT_EQ (k3.condition, (LayoutCondition { "envelopeTab", "Mod" })); // only the first property counts
    EXPECT_EQ (k3.radius, 11.0f);
    EXPECT_EQ (k3.centreWithKeyboard, juce::Point<float> (9, 10));
    EXPECT_EQ (k3.rectWithoutKeyboard, juce::Rectangle<float> (5, 61, 7, 8)); // the "Mod" twin, not the "Amp" one
    EXPECT_EQ (k3.centreWithoutKeyboard, juce::Point<float> (9, 11));

    const auto& m = page.controls[2];
    EXPECT_EQ (m.label, "");
    EXPECT_EQ (m.rectWithoutKeyboard, juce::Rectangle<float> (0, 40, 1, 1)); // the first of two twins

    // The only entry with this id in the second list is for "Off", not "On", so its rectangle at y
    // 70 is not taken. The keyboard entry has no rect, which reads as an empty rectangle, and both
    // geometries end up as that.
    const auto& lonely = page.controls[3];
    EXPECT_EQ (lonely.rectWithKeyboard, juce::Rectangle<float>());
    EXPECT_EQ (lonely.rectWithoutKeyboard, juce::Rectangle<float>()); // no twin: keeps its keyboard geometry

    // A page with most of its keys missing is still read, with what it has, and comes after the
    // full one in document order.
    EXPECT_EQ (pages[1].name, "Bare");
    EXPECT_EQ (pages[1].modules.size(), 1u);
    EXPECT_TRUE (pages[1].controls.empty());
    EXPECT_EQ (pages[1].keyboardTop, 1.0f);

    // Text that can't be parsed, or that has no list of pages at its top, gives an empty result,
    // so callers can tell failure by the absence of pages.
    for (const char* broken : { "", "not json", "[1, 2]", "{ \"pages\": 3 }" })
        EXPECT_TRUE (readLayoutPages (broken).empty()) << broken;
}
} // namespace quillotone::ui
