#include "controller/GuessController.h"
#include "support/MessageLoop.h"
#include "tests/ui/PaintedViewFixture.h"
#include "ui/drawing/DrawingPrimitives.h"

namespace quillotone::test
{
using MacrosMatrix = PaintedViewFixture;

TEST_F (MacrosMatrix, RowsFollowThePanelHeight)
{
    for (bool keyboard : { true, false })
    {
        showPage (2, keyboard);
        // The taller panel without the keyboard spreads the eight rows slightly further apart.
        const float rowHeight = keyboard ? 33.75f : 34.0f;
        for (int n = 1; n <= 8; ++n)
        {
            const auto prefix = "mtx" + juce::String (n) + "_";
            // Row 1 starts at 344. With the keyboard, row 8 is at 344 + 7 * 33.75 = 580.25;
            // without it, at 582.
            const float ry = 290.0f + 54.0f + static_cast<float> (n - 1) * rowHeight;
            EXPECT_EQ (region ("menu:" + prefix + "src"), juce::Rectangle<float> (546, ry, 116, 22)) << n;
            EXPECT_EQ (region ("menu:" + prefix + "dst"), juce::Rectangle<float> (678, ry, 142, 22)) << n;
            EXPECT_EQ (region ("hs:" + prefix + "amt"), juce::Rectangle<float> (826, ry, 64, 22)) << n;
        }
    }
    showPage (2, true);
    EXPECT_EQ (region ("hs:mtx8_amt").getY(), 580.25f);
}

TEST_F (MacrosMatrix, AmountBarsGrowFromTheCentre)
{
    const float ax = 826.0f, centre = ax + 32.0f;
    // The vertical middle of the 22 px slider in row n, 355 for the first row.
    const auto barRow = [] (int n) { return 290.0f + 54.0f + static_cast<float> (n - 1) * 33.75f + 11.0f; };
    setPlain ("mtx1_amt", -0.5f); // slot 1 has a source (LFO 1)
    setPlain ("mtx2_amt", 0.0f);
    setPlain ("mtx4_amt", 1.0f); // slot 4 has no source
    // Emptied so that the bars appear in the normal colour; the accent colour is tested at the
    // end.
    processor.guessController->changedParams.clear();
    showPage (2);

    const auto mod = token ("mod"), line = token ("line");
    // Half the slider is 32 px wide, so -0.5 gives a bar of 16 px from 842 to 858.
    EXPECT_TRUE (near (pixel (centre - 8, barRow (1)), mod, 0));   // 16 px to the left
    EXPECT_TRUE (near (pixel (centre - 20, barRow (1)), line, 0)); // beyond the bar: the track
    EXPECT_TRUE (near (pixel (centre + 8, barRow (1)), line, 0));
    EXPECT_TRUE (near (pixel (centre - 8, barRow (2)), line, 0));  // amount 0: no bar
    EXPECT_TRUE (near (pixel (centre + 8, barRow (2)), line, 0));
    // no source: the slider at 38 %, its menus at full strength
    const auto panel = token ("panel");
    EXPECT_TRUE (near (pixel (centre + 20, barRow (4)), over (panel, mod, 0.38f)));
    EXPECT_TRUE (near (pixel (550, barRow (4) - 8), panel.overlaidWith (token ("field")), 1));

    // a bar the last guess changed is drawn in the accent colour
    processor.guessController->changedParams.insert (index ("mtx1_amt"));
    paint();
    EXPECT_TRUE (near (pixel (centre - 8, barRow (1)), token ("accent"), 0));
}

TEST_F (MacrosMatrix, MacroKnobsNamesAndRenameRegions)
{
    processor.interfaceState.setProperty ("macroName3", "Sweep", nullptr);
    showPage (2);
    for (int a = 0; a < 4; ++a)
    {
        const float cx = 908.0f + 48.0f + static_cast<float> (a % 2) * 80.0f;
        const float cy = 290.0f + 76.0f + static_cast<float> (a / 2) * 92.0f;
        EXPECT_EQ (region ("knob:macro" + juce::String (a + 1)), juce::Rectangle<float> (cx - 38, cy - 30, 76, 46));
        EXPECT_EQ (region ("rename:" + juce::String (a)), juce::Rectangle<float> (cx - 38, cy + 20, 76, 16));
    }
    EXPECT_EQ (view->macroName (2), "Sweep");
    EXPECT_EQ (view->macroName (3), "Macro 4");

    // a click on the name opens the rename field there; while it is open the name and its region are gone
    const auto name = region ("rename:1");
    click (name.getCentreX(), name.getCentreY());
    ASSERT_NE (view->rename.field.get(), nullptr);
    EXPECT_EQ (view->rename.field.get()->getBounds(), juce::Rectangle<int> (1000, 387, 72, 16));
    paint();
    EXPECT_FALSE (has ("rename:1"));
    EXPECT_TRUE (has ("rename:0"));
    EXPECT_TRUE (has ("knob:macro2"));
}

// A long name stays inside its rename region: it shrinks, and past 70 % of its size it ends in an
// ellipsis; neither it nor its neighbour's name reaches the gap between them or the module's edges.
TEST_F (MacrosMatrix, LongMacroNamesFitTheirRenameRegions)
{
    const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    const struct { const char* first; const char* second; bool ellipsised; } cases[] {
        { "WWWWWWWWWWWWWWWW", "MMMMMMMMMMMMMMMM", true },
        { "Wobble Depth Max", "Filter Env Sweep", false }, // 16 characters that fit once shrunk
        { "A name restored from a state longer than any field", "Sweep", true },
    };
    const auto panel = token ("panel");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.first);
        processor.interfaceState.setProperty ("macroName1", c.first, nullptr);
        processor.interfaceState.setProperty ("macroName2", c.second, nullptr);
        showPage (2);
        const auto left = region ("rename:0"), right = region ("rename:1");
        const auto plainBetween = [&] (float x0, float x1)
        {
            for (int y = static_cast<int> (left.getY()); y < static_cast<int> (left.getBottom()); ++y)
                for (int x = static_cast<int> (x0); x < static_cast<int> (x1); ++x)
                    if (! near (image.getPixelAt (x, y), panel, 0))
                        return false;
            return true;
        };
        EXPECT_TRUE (plainBetween (908.0f, left.getX()));
        EXPECT_TRUE (plainBetween (left.getRight(), right.getX()));
        EXPECT_TRUE (plainBetween (right.getRight(), 1084.0f));
        EXPECT_FALSE (plainBetween (left.getX(), left.getRight())); // the name is drawn
        const auto shown = ui::ellipsisedToFit (view->painter().fontFor ("label"), c.first, left.getWidth());
        EXPECT_EQ (shown.endsWith (ellipsis), c.ellipsised) << shown;
        EXPECT_TRUE (shown.startsWith (juce::String (c.first).substring (0, 3))) << shown;
    }
}

TEST_F (MacrosMatrix, MacroMovedByHandKeepsItsValueThroughGuessNext)
{
    const int macro = index ("macro1");
    view->setParameter (macro, 0.7f);
    auto& controller = *processor.guessController;
    const int proposals = controller.proposalCount;
    view->guessNext();
    ASSERT_TRUE (testing::pumpUntil ([&] { return controller.proposalCount > proposals; }));
    ASSERT_TRUE (testing::pumpUntil ([&] { return ! controller.isGliding(); }));
    EXPECT_FLOAT_EQ (value ("macro1"), 0.7f);
    showPage (2);
    EXPECT_FALSE (controller.isChanged (macro));
}
} // namespace quillotone::test
