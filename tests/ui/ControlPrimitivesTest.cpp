/*
 * Checks the drawing helpers and the view's painter by rendering into off-screen images and
 * reading pixels back. The fixture's image starts filled with the ground colour, so an untouched
 * pixel can be told from a drawn one. Controls that take clicks also append regions to the view's
 * hitList in drawing order, and the tests compare their ids and bounds. Image and list both
 * accumulate, so tests that draw one control repeatedly in the same place clear both before each
 * pass.
 */
#include "ViewFixture.h"
#include "ui/design/DesignTokens.h"
#include "ui/drawing/DrawingPrimitives.h"

namespace quillotone::test
{
namespace
{
// Paints into a design-px image at scale 1.
class Primitives : public ViewFixture
{
protected:
    // Declared before g, which is constructed from it: members are initialised in declaration
    // order.
    juce::Image image { juce::Image::ARGB, 1100, 700, true };
    juce::Graphics g { image };

    Primitives() { g.fillAll (ui::tokenColour ("ground")); }

    juce::Colour pixel (int x, int y) const { return image.getPixelAt (x, y); }
    bool isGround (int x, int y) const { return pixel (x, y) == ui::tokenColour ("ground"); }

    // The horizontal extent of everything drawn on a row band, in pixels.
    static int inkWidth (const juce::Image& img)
    {
        // Starting from the far edges gives a blank image a negative width, -600 for a 600 px
        // canvas, so missing text cannot match. Alpha of 40 or less counts as blank, which keeps
        // faint antialiased edges out.
        int left = img.getWidth(), right = -1;
        for (int y = 0; y < img.getHeight(); ++y)
            for (int x = 0; x < img.getWidth(); ++x)
                if (img.getPixelAt (x, y).getAlpha() > 40)
                {
                    left = std::min (left, x);
                    right = std::max (right, x);
                }
        return right - left + 1;
    }
};

TEST_F (Primitives, FittedTextShrinksToSeventyPercentAtMost)
{
    const auto font = ui::DesignTokens::get().font ("button");
    juce::String text = "Compare with best and more";
    const float natural = font.getStringWidthFloat (text);

    const auto drawnWidth = [&] (float maxWidth)
    {
        juce::Image canvas (juce::Image::ARGB, 600, 40, true);
        juce::Graphics cg (canvas);
        ui::drawFittedText (cg, font, 10, 30, text, juce::Colours::white, ui::justifyLeft, maxWidth);
        return inkWidth (canvas);
    };
    // A limit of 0 means no limit. For a natural width of 200 the three calls expect 200, 170 and
    // 140.
    EXPECT_NEAR (drawnWidth (0.0f), natural, 3.0f);
    EXPECT_NEAR (drawnWidth (natural * 0.85f), natural * 0.85f, 3.0f);
    EXPECT_NEAR (drawnWidth (natural * 0.5f), natural * 0.7f, 3.0f); // overflows rather than shrink below 70 %
}

// Past 70 % of its size a text keeps its longest start that fits, followed by an ellipsis.
TEST_F (Primitives, TextTooWideEvenShrunkEndsInAnEllipsis)
{
    const auto font = ui::DesignTokens::get().font ("label");
    const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    const juce::String text = "Compare with best";
    const float natural = font.getStringWidthFloat (text);
    // 0.75 lies above the 0.7 floor and keeps the text whole; 0.6 and 0.2 lie below it and force a
    // cut.
    const struct { float maxWidth; bool whole; } cases[] {
        { natural, true }, { natural * 0.75f, true }, { natural * 0.6f, false }, { natural * 0.2f, false },
    };
    for (const auto& c : cases)
    {
        const auto shown = ui::ellipsisedToFit (font, text, c.maxWidth);
        EXPECT_EQ (shown == text, c.whole) << c.maxWidth;
        EXPECT_EQ (ui::fitsWhenShrunk (font, text, c.maxWidth), c.whole) << c.maxWidth;
        EXPECT_TRUE (ui::fitsWhenShrunk (font, shown, c.maxWidth)) << shown;
        if (c.whole)
            continue;
        ASSERT_TRUE (shown.endsWith (ellipsis)) << shown;
        // The ellipsis is three bytes in UTF-8 but one character, so dropping one leaves the kept
        // start.
        const auto start = shown.dropLastCharacters (1);
        EXPECT_TRUE (text.startsWith (start)) << shown;
        // Each longer start must fail once its ellipsis is added. Trailing spaces are trimmed, so
        // "Compare " equals a start of "Compare" and is let through. The full text is left out: it
        // would carry no ellipsis, and the check above already found it too wide.
        for (int length = start.length() + 1; length < text.length(); ++length) // no longer start fits
        {
            const auto longer = text.substring (0, length).trimEnd();
            EXPECT_TRUE (longer == start || ! ui::fitsWhenShrunk (font, longer + ellipsis, c.maxWidth)) << longer;
        }
    }
    EXPECT_EQ (ui::ellipsisedToFit (font, text, 1.0f), ellipsis); // not even one letter fits
    EXPECT_EQ (ui::ellipsisedToFit (font, "", 10.0f), "");
}

TEST_F (Primitives, TextIsPlacedByJustification)
{
    const auto font = ui::DesignTokens::get().font ("label");
    const float width = font.getStringWidthFloat ("Level");
    // The same x is the text's left edge, centre or right edge: a text 30 px wide would start at
    // 100, 85 or 70.
    const struct { int justification; float x, left; } cases[] {
        { ui::justifyLeft, 100, 100 }, { ui::justifyCentre, 100, 100 - width / 2 }, { ui::justifyRight, 100, 100 - width },
    };
    for (const auto& c : cases)
    {
        juce::Image canvas (juce::Image::ARGB, 300, 30, true);
        juce::Graphics cg (canvas);
        ui::drawFittedText (cg, font, c.x, 20, "Level", juce::Colours::white, c.justification, 0);
        int left = 300;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 300; ++x)
                if (canvas.getPixelAt (x, y).getAlpha() > 40)
                    left = std::min (left, x);
        EXPECT_NEAR (static_cast<float> (left), c.left, 2.0f) << c.justification;
    }
}

TEST_F (Primitives, KnobTrackValueArcAndDot)
{
    const int pos = index ("oscA_pos");
    // The sweep runs from -135 to +135 degrees, clockwise from the top, so the full value lights
    // the track at +90, 24 px right of the centre.
    setValue ("oscA_pos", 1.0f);
    view->painter().drawKnob (g, 100, 100, 20, pos, false, false);
    // Track radius 24.5: at +90 degrees the value arc is drawn in "text".
    EXPECT_EQ (pixel (124, 100), ui::tokenColour ("text"));
    // The cap is filled in "knob-cap" over the ground.
    EXPECT_NE (pixel (100, 90), ui::tokenColour ("ground"));
    // The sweep's open bottom stays ground.
    EXPECT_TRUE (isGround (100, 124));
    EXPECT_TRUE (view->hitList.empty());
}

TEST_F (Primitives, UnipolarAtZeroAndBipolarAtCentreDrawNoValueArc)
{
    // A unipolar arc starts at -135 degrees, where value 0 lies, and a bipolar one at the top,
    // where 0.5 lies, so both arcs have no length.
    setValue ("oscA_pos", 0.0f);
    view->painter().drawKnob (g, 100, 100, 20, index ("oscA_pos"), false, false);
    setValue ("oscA_pan", 0.5f); // bipolar
    view->painter().drawKnob (g, 300, 100, 20, index ("oscA_pan"), false, false);
    // At the top of both tracks only the track colour shows.
    EXPECT_EQ (pixel (100, 76), ui::tokenColour ("line"));
    EXPECT_EQ (pixel (300, 76), ui::tokenColour ("line"));
    // A bipolar knob off centre draws from the top.
    setValue ("oscA_pan", 1.0f);
    // Value 1 is +135 degrees: the arc from the top crosses +90 at x 524 and leaves -90 at x 476
    // in the track colour.
    view->painter().drawKnob (g, 500, 100, 20, index ("oscA_pan"), false, false);
    EXPECT_EQ (pixel (524, 100), ui::tokenColour ("text"));
    EXPECT_EQ (pixel (476, 100), ui::tokenColour ("line"));
}

TEST_F (Primitives, ModulationArcFromTheValueByTheSummedAmount)
{
    const auto& destinations = params::modDestinationIds();
    const int dest = static_cast<int> (std::find (destinations.begin(), destinations.end(), "oscA_pos") - destinations.begin());
    ASSERT_LT (dest, static_cast<int> (destinations.size()));
    // setValue takes normalised values, so the choice indices and the amount are converted first.
    setValue ("mtx1_src", view->normalisedOf (index ("mtx1_src"), 1.0f));
    setValue ("mtx1_dst", view->normalisedOf (index ("mtx1_dst"), static_cast<float> (dest)));
    setValue ("mtx1_amt", view->normalisedOf (index ("mtx1_amt"), 0.5f));
    // With 270 degrees of sweep, one sixth below the middle is 45 degrees left of the top, and an
    // amount of 0.5 adds 135 degrees.
    setValue ("oscA_pos", 0.5f - 1.0f / 6.0f); // value angle -45, modulated to +90
    view->painter().drawKnob (g, 100, 100, 20, index ("oscA_pos"), false, false);
    const auto mod = ui::tokenColour ("mod");
    // 29.5 px at 45 degrees is about 20.9 px each way, which lands in pixel (120, 79). The
    // tolerance allows for blending along the slanted arc.
    EXPECT_NEAR (pixel (120, 79).getGreen(), mod.getGreen(), 8); // radius 29.5 at +45
    EXPECT_NEAR (pixel (120, 79).getRed(), mod.getRed(), 8);
    EXPECT_TRUE (isGround (74, 85));                             // nothing before -45
    EXPECT_TRUE (isGround (129, 110));                     // nor past +90
}

TEST_F (Primitives, ToggleAndItsRegion)
{
    view->painter().drawToggle (g, 100, 100, true, "glide");
    view->painter().drawToggle (g, 200, 100, false, "auto");
    EXPECT_EQ (pixel (104, 106), ui::tokenColour ("text"));
    EXPECT_EQ (pixel (116, 106), ui::tokenColour ("ground")); // the knob of an on toggle
    EXPECT_EQ (pixel (206, 106), ui::tokenColour ("muted"));  // the knob of an off toggle
    ASSERT_EQ (view->hitList.size(), 2u);
    EXPECT_EQ (view->hitList[0].bounds, juce::Rectangle<float> (97, 96, 28, 20));
    EXPECT_EQ (view->hitList[1].id, "auto");
}

TEST_F (Primitives, SegmentedCellsRegisterTheirIndex)
{
    // 138 px over three labels gives cells of 46 px; the selected cell 1 runs from x 146 to 192
    // and holds the pixel sampled below.
    view->painter().drawSegmented (g, { 100, 100, 138, 22 }, { "Poly", "Mono", "Legato" }, 1, "seg:voice_mode",
                         ui::tokenColour ("text"), ui::tokenColour ("ground"), ui::tokenColour ("field"),
                         ui::tokenColour ("line"), 1.0f);
    ASSERT_EQ (view->hitList.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (view->hitList[static_cast<size_t> (i)].id, "seg:voice_mode:" + juce::String (i));
        EXPECT_EQ (view->hitList[static_cast<size_t> (i)].bounds, juce::Rectangle<float> (100.0f + 46.0f * static_cast<float> (i), 100, 46, 22));
    }
    EXPECT_EQ (pixel (160, 104), ui::tokenColour ("text")); // the selected cell's fill
}

TEST_F (Primitives, StepperRegionsAndHoverOutline)
{
    // Hovering either arrow or the value between them changes the one shared outline to muted.
    for (const char* hovered : { "", "step:voice_poly:-1", "knob:voice_poly", "step:voice_poly:1" })
    {
        view->hitList.clear();
        view->input.hover = hovered;
        g.fillAll (ui::tokenColour ("ground"));
        // Half a pixel down, the 1 px outline covers pixel row 100 exactly.
        view->painter().drawStepper (g, { 100, 100.5f, 72, 20 }, "8", "voice_poly", false);
        // The 72 px split into 14 for each arrow and 44 for the value, whose region is registered
        // after both arrows.
        ASSERT_EQ (view->hitList.size(), 3u);
        EXPECT_EQ (view->hitList[0].bounds, juce::Rectangle<float> (100, 100.5f, 14, 20));
        EXPECT_EQ (view->hitList[1].id, "step:voice_poly:1");
        EXPECT_EQ (view->hitList[1].bounds, juce::Rectangle<float> (158, 100.5f, 14, 20));
        EXPECT_EQ (view->hitList[2].id, "knob:voice_poly");
        EXPECT_EQ (view->hitList[2].bounds, juce::Rectangle<float> (114, 100.5f, 44, 20));
        EXPECT_EQ (pixel (136, 100), ui::tokenColour (juce::String (hovered).isEmpty() ? "line" : "muted")) << hovered;
    }
}

TEST_F (Primitives, MenuFieldOutlineShowsOpenAndHover)
{
    // The pick list points at this field's parameter in every case, so only its open flag and the
    // hovered id decide the outline.
    const struct { bool open; const char* hover; const char* outline; } cases[] {
        { false, "", "line" }, { false, "menu:oscA_table", "muted" }, { true, "", "text" },
    };
    for (const auto& c : cases)
    {
        view->hitList.clear();
        view->popovers.pickList.open = c.open;
        view->popovers.pickList.parameter = index ("oscA_table");
        view->input.hover = c.hover;
        g.fillAll (ui::tokenColour ("ground"));
        view->painter().drawMenuField (g, { 100, 100.5f, 200, 22 }, "Basic Shapes", "menu:oscA_table", false);
        EXPECT_EQ (pixel (200, 100), ui::tokenColour (c.outline)) << c.outline;
        ASSERT_EQ (view->hitList.size(), 1u);
        EXPECT_EQ (view->hitList[0].bounds, juce::Rectangle<float> (100, 100.5f, 200, 22));
    }
}

TEST_F (Primitives, DisabledBandButtonIsFadedAndUnregistered)
{
    const auto band = ui::tokenColour ("accent");
    // "none" is the id of the button drawn below, so the pointer counts as over it; a disabled
    // button must stay faded and unregistered even then.
    view->input.hover = "none";
    view->painter().drawPanelButton (g, { 100, 100, 100, 30 }, "None of these", "none", true, band, ui::tokenColour ("ground"),
                           ui::tokenColour ("text"), false, false, true);
    EXPECT_TRUE (view->hitList.empty());
    const auto faded = pixel (106, 115);
    // The band shows at 45 % over the ground, whose red is 0x0C: an accent red of 255 gives 0.45 x
    // 255 + 0.55 x 12, about 121.
    EXPECT_NEAR (faded.getRed(), 0.45f * band.getRed() + 0.55f * 0x0C, 3);

    view->painter().drawPanelButton (g, { 300, 100, 100, 30 }, "None of these", "none", true, band, ui::tokenColour ("ground"),
                           ui::tokenColour ("text"), false, false, false);
    EXPECT_EQ (pixel (306, 115), band);
    ASSERT_EQ (view->hitList.size(), 1u);
    EXPECT_EQ (view->hitList[0].id, "none");
}

TEST_F (Primitives, ButtonOutlineFollowsHoverAndPress)
{
    // A plain button is outlined at rest, hovered or pressed; a ghost button is not, even hovered.
    // Each still registers its region.
    const struct { const char* hover; const char* pressed; bool ghost; bool outlined; } cases[] {
        { "", "", false, true }, { "new", "", false, true }, { "", "new", false, true }, { "new", "", true, false },
    };
    for (const auto& c : cases)
    {
        view->hitList.clear();
        view->input.hover = c.hover;
        view->input.pressed = c.pressed;
        g.fillAll (ui::tokenColour ("ground"));
        view->painter().drawButton (g, { 100, 100, 100, 24 }, "New search", "new", c.ghost, true);
        EXPECT_EQ (! isGround (150, 100), c.outlined) << c.hover << c.pressed << c.ghost;
        ASSERT_EQ (view->hitList.size(), 1u);
    }
}

TEST_F (Primitives, ArcsAndPoints)
{
    EXPECT_TRUE (ui::arcPath (0, 0, 10, 30.0f, 30.04f).isEmpty());
    // Angles may run backwards: from +90 to -90 the arc goes over the top, up to y = 50 - 10.
    const auto arc = ui::arcPath (50, 50, 10, 90.0f, -90.0f);
    EXPECT_FALSE (arc.isEmpty());
    EXPECT_NEAR (arc.getBounds().getY(), 40.0f, 0.1f); // passes over the top
    // Angles turn clockwise from the top while y grows downwards, so 90 is to the right and 180
    // straight below.
    const auto p = ui::pointAt (0, 0, 10, 90.0f);
    EXPECT_NEAR (p.x, 10.0f, 1e-4f);
    EXPECT_NEAR (p.y, 0.0f, 1e-4f);
    EXPECT_NEAR (ui::pointAt (0, 0, 10, 180.0f).y, 10.0f, 1e-4f);
    // The first two arguments are the inner control values between fixed ends 0 and 1: at 0.5 that
    // is 0.375 x 0 + 0.375 x 1 + 0.125 = 0.5. At 1 the curve ends at 1 even with a control value
    // of 1.56.
    EXPECT_FLOAT_EQ (ui::cubicBezierY (0.0f, 1.0f, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ (ui::cubicBezierY (0.34f, 1.56f, 1.0f), 1.0f);
}

TEST_F (Primitives, TransparencyGuardOnlyBelowFullOpacity)
{
    {
        // The guard works for its scope, so each rectangle has a block of its own and the pixels
        // are read after both guards are gone.
        const ui::ScopedTransparency full (g, 1.0f);
        g.setColour (juce::Colours::white);
        g.fillRect (10, 10, 10, 10);
    }
    {
        const ui::ScopedTransparency half (g, 0.5f);
        g.setColour (juce::Colours::white);
        g.fillRect (30, 10, 10, 10);
    }
    EXPECT_EQ (pixel (15, 15), juce::Colours::white);
    EXPECT_NEAR (pixel (35, 15).getRed(), (255 + 0x0C) / 2, 2);
}

TEST_F (Primitives, ViewPaintsAtEveryScale)
{
    for (float scale : { 0.75f, 1.0f, 1.5f, 2.0f })
    {
        view->setScale (scale);
        juce::Image canvas (juce::Image::ARGB, juce::roundToInt (1100 * scale), juce::roundToInt (700 * scale), true);
        {
            // The Graphics object is scoped so that it has finished with the canvas before pixels
            // are read. The view paints in design pixels, so the scale is applied here as well as
            // told to the view.
            juce::Graphics cg (canvas);
            cg.addTransform (juce::AffineTransform::scale (scale));
            view->paintEntireComponent (cg, true);
        }
        EXPECT_EQ (canvas.getPixelAt (2, 2), ui::tokenColour ("ground")) << scale;
        EXPECT_EQ (canvas.getPixelAt (canvas.getWidth() - 2, canvas.getHeight() - 2), ui::tokenColour ("ground")) << scale;
    }
}
} // namespace
} // namespace quillotone::test
