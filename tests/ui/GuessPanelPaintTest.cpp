/*
 * Checks what the guess panel draws and where it reacts to the mouse, across states such as a
 * fresh search, a gallery, a slider, ratings, popovers and tooltips. A test puts the view into a
 * state through GuessStateBuilder or by writing view and controller fields, calls paint, then
 * compares image colours and the rectangles in the view's hit list with fixed values. Both reflect
 * the latest paint, so a changed state has to be painted again before it is checked. Positions are
 * design px on a canvas of 1100 by 700, whatever the scale. Animations, delays and deadlines are
 * tested by moving the fixture's now or setting timestamps relative to it.
 */
#include "ui/GuessStates.h"
#include "ui/ViewFixture.h"
#include "ui/design/DesignTokens.h"
#include "ui/geometry/AnswerAreaGeometry.h"
#include "ui/geometry/HistoryStripGeometry.h"

#include <functional>
#include <optional>

using namespace quillotone;
using quillotone::ui::tokenColour;

namespace
{
// The layer on top comes first, the reverse of overlaidWith, which is called on the ground.
// Swapping the arguments gives a different colour as soon as the top layer is translucent.
juce::Colour over (juce::Colour top, juce::Colour ground) { return ground.overlaidWith (top); }

// Compares red, green and blue separately and ignores alpha, so one channel beyond the tolerance
// is enough to fail. The channels are promoted to int before the subtraction, so a negative
// difference does not wrap around.
bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}
} // namespace

// Paints the view into an image and reads named pixels and hit regions in design px.
class GuessPaint : public test::ViewFixture
{
protected:
    // Dereferences view while the fixture is being constructed, before SetUp could run, so the
    // base class constructor must already have created the view.
    test::GuessStateBuilder state { processor, *view, now };
    juce::Image image;
    // Scale of the latest paint. pixel multiplies by it, so it has to change together with image.
    float paintedScale = 1.0f;

    GuessController& controller() { return *processor.guessController; }
    juce::Colour temperatureGround (int level) { return ui::DesignTokens::get().temperatureGround (level); }
    // Looks up the level at the time of the call, so the same expectation follows the view from
    // one temperature to another. Tests of the level itself pass a fixed number to
    // temperatureGround instead.
    juce::Colour panelText() { return ui::DesignTokens::get().temperatureText (view->animation.temperatureLevel); }
    juce::Colour panelGround() { return temperatureGround (view->animation.temperatureLevel); }

    // Gives the view its scale and also scales the graphics context, so the view paints in design
    // px while the image holds device pixels. At scale 2 the image is 2200 by 1400. The image is
    // new and cleared for each call, so nothing from an earlier paint can satisfy a check.
    void paint (float scale = 1.0f)
    {
        paintedScale = scale;
        view->setScale (scale);
        image = juce::Image (juce::Image::ARGB, juce::roundToInt (1100.0f * scale), juce::roundToInt (700.0f * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        view->paint (g);
    }

    // The colour at the centre of the device pixel that holds a design point.
    juce::Colour pixel (float x, float y)
    {
        // The cast truncates to the device pixel that contains the point: design (614, 196) reads
        // (614, 196) at scale 1 and (1228, 392) at scale 2.
        return image.getPixelAt (static_cast<int> (x * paintedScale), static_cast<int> (y * paintedScale));
    }

    // The default tolerance of 0 suits flat fills. Blended colours are given 1 or 2 by the
    // callers, because rounding in the blend may differ by a step.
    void expectPixel (float x, float y, juce::Colour expected, int tolerance = 0)
    {
        const auto found = pixel (x, y);
        EXPECT_TRUE (near (found, expected, tolerance))
            << "at (" << x << ", " << y << ") found " << found.toDisplayString (false) << ", expected " << expected.toDisplayString (false);
    }

    // Used for text, where the exact pixels depend on glyph shapes: one match in the area is
    // enough. The area is in design px with its right and bottom edges excluded, and is sampled
    // once per design px, so at a larger scale some device pixels are skipped.
    bool anyPixel (juce::Rectangle<int> area, juce::Colour colour, int tolerance = 8)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (near (pixel (static_cast<float> (x), static_cast<float> (y)), colour, tolerance))
                    return true;
        return false;
    }

    // Returns the first region with this id, or nullopt if there is none, which lets tests assert
    // that an element is absent.
    std::optional<juce::Rectangle<float>> region (const juce::String& id) const
    {
        for (const auto& r : view->hitList)
            if (r.id == id)
                return r.bounds;
        return std::nullopt;
    }

    // The rectangles are compared exactly, with no tolerance, so an expected value such as 842 + 4
    // * 45.6 must round to the same float as the view's own arithmetic. A missing region ends only
    // this helper; the calling test carries on.
    void expectRegion (const juce::String& id, juce::Rectangle<float> bounds)
    {
        const auto found = region (id);
        ASSERT_TRUE (found.has_value()) << id;
        EXPECT_EQ (*found, bounds) << id;
    }

    // Covers a whole family of ids at once, such as "rate:" for all rating chips, so a test can
    // show that none of them is present.
    bool hasRegionStartingWith (const juce::String& prefix) const
    {
        return std::any_of (view->hitList.begin(), view->hitList.end(), [&prefix] (const auto& r) { return r.id.startsWith (prefix); });
    }

    // Triggers the preview and processes one block of 64 samples, so that isPlaying is already
    // true when the next paint draws the stop square or the playhead.
    void startPreviewPlaying()
    {
        processor.previewPlayer.trigger (controller().previewSettings);
        juce::MidiBuffer midi;
        processor.previewPlayer.process (midi, 64, 48000.0, 120.0);
        ASSERT_TRUE (processor.previewPlayer.isPlaying());
    }
};

TEST_F (GuessPaint, FreshSearchShowsTheStartTextAndOneDashedDisc)
{
    state.freshSearch();
    paint();
    expectPixel (500.0f, 60.0f, temperatureGround (0));
    // The middle of region hist:0: 26 + 24 / 2 = 38 and 60 + 72 / 2 = 96.
    expectPixel (38.0f, 96.0f, panelGround()); // the unrated disc is hollow
    expectRegion ("hist:0", { 26.0f, 60.0f, 24.0f, 72.0f });
    EXPECT_TRUE (anyPixel ({ 260, 160, 140, 12 }, panelText()));  // "Nothing to compare yet"
    EXPECT_TRUE (anyPixel ({ 70, 132, 12, 10 }, panelText()));    // the empty-search text starts at x 70
    EXPECT_FALSE (anyPixel ({ 52, 128, 16, 16 }, panelText()));
    EXPECT_FALSE (hasRegionStartingWith ("rate:"));
    EXPECT_FALSE (hasRegionStartingWith ("tile:"));
    EXPECT_FALSE (region ("ab").has_value()); // nothing to compare with
    expectRegion ("play", { 26.0f, 174.0f, 48.0f, 48.0f });
    expectRegion ("previewSettings", { 228.0f, 166.0f, 20.0f, 24.0f });
    expectRegion ("guess", { 612.0f, 168.0f, 240.0f, 56.0f });
    for (int cell = 0; cell < 3; ++cell)
        expectRegion ("mode:" + juce::String (cell), { 88.0f + 46.0f * static_cast<float> (cell), 166.0f, 46.0f, 24.0f });
    for (int chip = 0; chip < 5; ++chip)
        expectRegion ("hint:" + juce::String (chip), ui::hintChipBounds (chip));
}

// Unanswered entries push the empty-search text to the right: it shrinks to stay inside the strip and
// is left out once even its smallest size would reach the right column.
TEST_F (GuessPaint, EmptySearchTextStaysInsideTheStrip)
{
    // Each row gives the number of entries, whether a pending item follows them, and whether the
    // text is still drawn. The rows on either side of the limit have 7 and 8 items in total, the
    // pending one included.
    const struct { int entries; bool pending; bool drawn; } cases[] {
        { 5, false, true },  // at x 430, at its own size
        { 6, false, true },  // at x 522, a little smaller
        { 7, false, true },  // at x 614, at 70 % of its size
        { 7, true, false },  // the pending item moves it to x 706
        { 8, false, false },
        { 40, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.entries);
        state.setHistory (std::vector<guess::HistoryEntry> (static_cast<std::size_t> (c.entries), test::historyEntry (0, {}, 0.0f)),
                          c.entries - 1);
        // The controller is shared by all rows, so a pending line left by the previous one would
        // count as an extra item.
        controller().pendingLine.reset();
        if (c.pending)
            controller().pendingLine = PendingLine {};
        paint();
        const int items = c.entries + (c.pending ? 1 : 0);
        // Items stand 92 px apart while they fit, so 5 items put the text at 62 + 92 * 4 = 430 and
        // 8 at 706. From 8 items on the position is capped, and with one item the minimum of 70
        // applies.
        const int x = std::max (70, 62 + 92 * (std::min (items, 8) - 1));
        // The strip ends at x 864, so this box just beyond it catches text that runs over its
        // right edge.
        EXPECT_FALSE (anyPixel ({ 864, 128, 20, 20 }, panelText())); // clear of the right column
        if (c.drawn)
            EXPECT_TRUE (anyPixel ({ x, 132, 12, 11 }, panelText()));
        else if (items <= 8)
            EXPECT_FALSE (anyPixel ({ x, 128, 864 - x, 20 }, panelText()));
        else
            EXPECT_FALSE (anyPixel ({ 24, 128, 760, 10 }, panelText())); // only place numbers, under their items
    }
}

TEST_F (GuessPaint, HeaderRegionsMetersAndHover)
{
    state.freshSearch();
    state.meters (1.0f, 0.5f);
    paint();
    expectRegion ("new", { 752.0f, 10.0f, 104.0f, 24.0f });
    expectRegion ("knob:master_level", { 968.0f, 6.0f, 64.0f, 32.0f });
    expectRegion ("settings", { 1040.0f, 8.0f, 44.0f, 28.0f });
    expectPixel (962.0f, 18.0f, tokenColour ("meter-clip")); // a peak of 1.0 fills the whole bar
    // The bar at y 25 belongs to the second level, 0.5: x 950 is filled while x 962 still shows
    // the empty track.
    expectPixel (950.0f, 25.0f, tokenColour ("meter"));      // 0.5 fills about 45 px
    expectPixel (962.0f, 25.0f, tokenColour ("line"));
    EXPECT_FALSE (anyPixel ({ 990, 14, 40, 14 }, tokenColour ("accent"), 4));
    expectPixel (1062.0f, 11.0f, tokenColour ("ground"));

    // Hover and the open popover are written straight into the view, without mouse events. The
    // accent colour on the knob, absent above, must now appear, and the settings button gets the
    // hover fill over the ground.
    state.meters (0.001f, 0.0f);
    view->input.hover = "knob:master_level";
    view->popovers.settings = true;
    paint();
    expectPixel (915.0f, 18.0f, tokenColour ("line"));
    EXPECT_TRUE (anyPixel ({ 990, 14, 40, 14 }, tokenColour ("accent"), 4));
    expectPixel (1062.0f, 11.0f, over (tokenColour ("row-hover"), tokenColour ("ground")), 1);
}

TEST_F (GuessPaint, TemperatureLevelsAndTheWipe)
{
    // One confidence from inside each band, away from the limits between levels, so this pins the
    // order of the levels and not their exact thresholds.
    const std::pair<float, int> levels[] = { { 0.1f, 0 }, { 0.3f, 1 }, { 0.6f, 2 }, { 0.9f, 3 } };
    for (const auto& [confidence, level] : levels)
    {
        state.rated (3);
        state.setTemperature (confidence);
        paint();
        SCOPED_TRACE (level);
        expectPixel (500.0f, 60.0f, temperatureGround (level));
        expectPixel (1096.0f, 250.0f, temperatureGround (level));
    }

    // Level 1 to 2, half way through the 500 ms wipe: the new ground has reached the middle.
    state.rated (3);
    state.setTemperature (0.6f);
    view->animation.previousTemperatureLevel = 1;
    // 250 of 500 ms puts the edge of the wipe at half of 1100, x 550. The probes at 540 and 560
    // lie on either side of it, which also fixes the direction: the new ground comes in from the
    // left.
    view->animation.temperatureChangedAt = now - 250.0;
    paint();
    expectPixel (540.0f, 60.0f, temperatureGround (2));
    expectPixel (560.0f, 60.0f, temperatureGround (1));
}

TEST_F (GuessPaint, ThermometerFillFollowsTheConfidence)
{
    // Confidence 0 still fills x 903, so the fill has a minimum length. An emptyX of 0 means that
    // there is no empty part to probe, as at confidence 1.
    const struct
    {
        float confidence;
        float filledX, emptyX;
    } cases[] = { { 0.0f, 903.0f, 912.0f }, { 0.6f, 1000.0f, 1010.0f }, { 1.0f, 1060.0f, 0.0f } };
    for (const auto& c : cases)
    {
        state.rated (3);
        state.setTemperature (c.confidence);
        paint();
        SCOPED_TRACE (c.confidence);
        expectPixel (c.filledX, 80.0f, panelText());
        if (c.emptyX > 0.0f)
            expectPixel (c.emptyX, 80.0f, panelGround());
    }
}

TEST_F (GuessPaint, PlayIconAndStickerStates)
{
    state.freshSearch();
    paint();
    expectPixel (55.0f, 193.0f, panelGround()); // a triangle leaves this corner free
    // The button spans x 612 to 852, so x 614 is just inside its left edge and x 855 falls on the
    // shadow. Pressing moves the left edge to 616, which uncovers the panel ground at 614.
    expectPixel (614.0f, 196.0f, tokenColour ("sticker"));
    expectPixel (855.0f, 200.0f, tokenColour ("sticker-shadow"), 8);

    startPreviewPlaying();
    view->input.pressed = "guess";
    paint();
    expectPixel (55.0f, 193.0f, panelText());    // the stop square
    expectPixel (614.0f, 196.0f, panelGround()); // pressed: 4 px right and down, onto its shadow
}

TEST_F (GuessPaint, BusyLabelWaitsThenCountsDots)
{
    state.freshSearch();
    paint();
    // getClippedImage refers to the pixels of its source, so createCopy detaches the idle label
    // for the later comparisons. The clip lies 8 px inside the button and leaves its edges out.
    const auto idle = image.getClippedImage ({ 620, 176, 224, 40 }).createCopy();

    // Puts the controller on the fixture's time before the request starts, so that adding to now
    // below also advances the time the controller sees.
    controller().clock = [this] { return now; };
    controller().proposeNext (false);
    ASSERT_TRUE (controller().isBusy());
    // Reads image when it is called, so it shows the latest paint and not the one from when the
    // lambda was made.
    const auto sticker = [this] { return image.getClippedImage ({ 620, 176, 224, 40 }); };
    const auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };
    now += 100.0;
    paint();
    EXPECT_TRUE (same (sticker(), idle)); // still "Guess next" at 100 ms
    now += 100.0;
    paint();
    EXPECT_FALSE (same (sticker(), idle)); // "Guessing" at 200 ms
    view->guessNext();                     // ignored while busy
    // A call that got through would have recorded an answer; false and -1 mean that nothing was
    // kept and no tile was picked.
    EXPECT_FALSE (view->answer.keptOnSlider);
    EXPECT_EQ (view->answer.pickedTile, -1);
}

TEST_F (GuessPaint, GalleryTilesHeardMarkAndPick)
{
    state.gallery();
    paint();
    // Tiles are 80 px wide with gaps of 8, so they start at 260, 348, 436 and 524. The probes
    // below use their centres: 300 for tile 0, 388 for tile 1 and 476 for tile 2.
    for (int tile = 0; tile < 4; ++tile)
        expectRegion ("tile:" + juce::String (tile), { 260.0f + 88.0f * static_cast<float> (tile), 182.0f, 80.0f, 48.0f });
    expectRegion ("none", { 496.0f, 158.0f, 108.0f, 20.0f });
    EXPECT_FALSE (hasRegionStartingWith ("rate:"));
    EXPECT_FALSE (region ("slide").has_value());
    expectPixel (388.0f, 240.0f, panelText());   // heard mark under the auditioned tile
    expectPixel (300.0f, 240.0f, panelGround()); // none under the others
    expectPixel (388.0f, 186.0f, panelGround());

    // Picked while busy: filled, and the heard mark gives way; a hovered tile takes the hover fill.
    view->answer.pickedTile = 1;
    view->input.hover = "tile:2";
    paint();
    expectPixel (388.0f, 186.0f, panelText());
    expectPixel (388.0f, 240.0f, panelGround());
    expectPixel (476.0f, 186.0f, over (ui::DesignTokens::get().temperatureHover (0), panelGround()), 1);
}

TEST_F (GuessPaint, HintGalleryAsksForItsKindAndFillsItsChip)
{
    const auto headingFont = view->painter().fontFor ("heading");
    // Measures where each heading ends in the view's own font, so the check does not depend on
    // fixed text widths.
    const int plainEnd = juce::roundToInt (260.0f + headingFont.getStringWidthFloat ("Which is closest?"));
    const int familyEnd = juce::roundToInt (260.0f + headingFont.getStringWidthFloat ("Which kind of bass?"));
    // The area below is 4 px narrower than the difference in width. A difference of at least 7
    // leaves 3 px or more to search; with 4 or less the area would be empty and the first check
    // would pass without testing anything.
    ASSERT_GT (familyEnd - plainEnd, 6);
    const juce::Rectangle<int> beyondPlainHeading (plainEnd + 2, 160, familyEnd - plainEnd - 4, 12);

    state.gallery();
    paint();
    EXPECT_FALSE (anyPixel (beyondPlainHeading, panelText()));
    expectPixel (1044.0f, 183.0f, panelGround());

    state.gallery (guess::category::bass);
    controller().hint = guess::category::bass;
    view->input.hover = "hint:0";
    paint();
    EXPECT_TRUE (anyPixel (beyondPlainHeading, panelText()));
    expectPixel (1044.0f, 183.0f, panelText()); // "Bass" selected
    expectPixel (900.0f, 183.0f, over (ui::DesignTokens::get().temperatureHover (0), panelGround()), 1); // "Pad" hovered
    // The chip between the hovered and the selected one keeps the plain ground, so neither fill
    // spreads to its neighbour.
    expectPixel (972.0f, 183.0f, panelGround());
}

TEST_F (GuessPaint, GalleryGlyphsPlayheadAndFewerCandidates)
{
    state.gallery ({}, 3);
    // Clears the descriptors first, so the flat glyph gives a baseline for the same pixel that is
    // probed again once tile 1 has a real candidate.
    for (auto& candidate : controller().pendingGallery->candidates)
        candidate.perception = {};
    paint();
    EXPECT_TRUE (region ("tile:2").has_value());
    EXPECT_FALSE (region ("tile:3").has_value());
    expectPixel (390.0f, 214.0f, panelGround()); // without a descriptor the glyph lies flat on y 218

    controller().pendingGallery->candidates[1] = test::galleryCandidate (1);
    paint();
    expectPixel (390.0f, 214.0f, over (panelText().withMultipliedAlpha (0.28f), panelGround()), 2);
    // Bare before playback, so a change at this point further down can only come from the
    // playhead.
    expectPixel (402.0f, 195.0f, panelGround());

    startPreviewPlaying(); // tile 1's playhead sweeps its glyph from x 378 once every 1500 ms
    // Moves now to 1000 ms into a 1500 ms sweep. Two thirds of the way puts the playhead at x 402,
    // past x 396, where the ground must be clear again. Without this the position would depend on
    // the starting value of now.
    now = std::floor (now / 1500.0) * 1500.0 + 1000.0;
    paint();
    // The playhead may be blended with the ground at its edges, so the test asks only for a clear
    // difference, more than 30 in some channel, and not for an exact colour.
    EXPECT_FALSE (near (pixel (402.0f, 195.0f), panelGround(), 30));
    expectPixel (396.0f, 195.0f, panelGround());
}

TEST_F (GuessPaint, SliderArrivesAtTheFarEndAndShowsWhereItWasDragged)
{
    state.line (1.0);
    paint();
    expectRegion ("slide", { 260.0f, 184.0f, 344.0f, 44.0f });
    expectRegion ("answer:0", { 520.0f, 159.0f, 42.0f, 20.0f });
    expectRegion ("answer:1", { 562.0f, 159.0f, 42.0f, 20.0f });
    EXPECT_FALSE (hasRegionStartingWith ("rate:"));
    expectPixel (582.0f, 206.0f, tokenColour ("sticker")); // the thumb at x 588
    expectPixel (450.0f, 206.0f, panelGround());           // no heard stretch yet
    expectPixel (279.0f, 206.0f, temperatureGround (1));   // the best end in its own temperature
    expectPixel (524.0f, 169.0f, panelText());             // "Slide" selected
    expectPixel (599.0f, 169.0f, panelGround());

    state.dragLine();
    paint();
    // x 450 lies between the thumb's start at 588 and its place after the drag at 432, so it
    // belongs to the stretch that has now been heard.
    expectPixel (450.0f, 206.0f, over (panelText().withMultipliedAlpha (0.3f), panelGround()), 2);
    // The thumb's centre is 432 and the two 3 px terms are its shift onto the shadow. The probe
    // stays 6 px left of the centre, as at 588 - 6 = 582 above.
    expectPixel (432.0f + 3.0f - 6.0f, 206.0f + 3.0f, tokenColour ("sticker")); // dragging: moved onto its shadow
}

TEST_F (GuessPaint, KeptSliderIsDimmedWithAnInvertedThumb)
{
    state.line (0.4);
    // The probes are taken relative to the thumb's centre from the shared geometry, so they follow
    // it if the slider's track changes.
    const float cx = ui::sliderXForPosition (0.4);
    paint();
    expectPixel (cx - 6.0f, 206.0f, tokenColour ("sticker"));
    expectPixel (cx + 9.0f, 215.0f, tokenColour ("sticker-shadow"));
    view->answer.keptOnSlider = true;
    paint();
    expectPixel (cx - 6.0f, 206.0f, tokenColour ("sticker-line"));
    expectPixel (cx + 9.0f, 215.0f, panelGround()); // no shadow
    // The best end at 55 %.
    expectPixel (279.0f, 206.0f, over (temperatureGround (1).withMultipliedAlpha (0.55f), panelGround()), 2);

    // The same point that showed the ring of the best end must now be plain ground.
    state.line (0.7, false); // without a best: a tick, no ring
    view->answer.keptOnSlider = false;
    paint();
    expectPixel (279.0f, 206.0f, panelGround());
}

TEST_F (GuessPaint, RatingRowAndRateMode)
{
    state.rated (4);
    paint();
    for (int n = 1; n <= 5; ++n)
        expectRegion ("rate:" + juce::String (n), ui::ratingChipBounds (n));
    EXPECT_FALSE (hasRegionStartingWith ("answer:"));
    expectPixel (504.0f, 188.0f, panelText()); // "Warmer" selected
    // Chips are 69 px apart: x 504 is on chip 4, the current rating, and 435 is the same spot on
    // chip 3. The dots at 295 and 571 belong to chips 1 and 5, four steps apart.
    expectPixel (435.0f, 188.0f, panelGround());
    expectPixel (295.0f, 198.0f, temperatureGround (0)); // the dots' temperatures
    expectPixel (571.0f, 198.0f, temperatureGround (3));

    // A line switched to Rate: "Rate" selected and no chip, whatever the current rating.
    state.line (1.0);
    // The line is still pending; only the mode changes. The rating chips must replace the slider,
    // and the two halves of the answer switch swap their fills.
    controller().rateMode = true;
    paint();
    expectPixel (524.0f, 169.0f, panelGround());
    expectPixel (599.0f, 169.0f, panelText());
    expectPixel (504.0f, 188.0f, panelGround());
    EXPECT_TRUE (region ("rate:5").has_value());
    EXPECT_FALSE (region ("slide").has_value());
}

TEST_F (GuessPaint, ComparingShowsOnlyTheTwoThanBestAnswers)
{
    state.answeredHistory();
    controller().comparing = true;
    paint();
    expectRegion ("ab", { 88.0f, 202.0f, 156.0f, 24.0f });
    // The two answers stand in reverse order of their ids, with abr:1 on the left.
    expectRegion ("abr:1", { 260.0f, 184.0f, 160.0f, 40.0f });
    expectRegion ("abr:0", { 428.0f, 184.0f, 160.0f, 40.0f });
    EXPECT_FALSE (hasRegionStartingWith ("rate:"));
    expectPixel (166.0f, 204.0f, panelText()); // "Back to this sound" is filled
}

TEST_F (GuessPaint, HistoryOf40ScrollsAndHitsOnlyInsideTheStrip)
{
    state.longHistory (40);
    paint();
    expectRegion ("histbar", { 24.0f, 140.0f, 840.0f, 14.0f });
    // With 40 entries the items are 24 px apart, counted back from the newest at x 798. Item 7 is
    // at 798 - 32 * 24 = 30 and would cover 18 to 42, so the strip's edge at 24 leaves 18 px of
    // it.
    expectRegion ("hist:39", { 786.0f, 60.0f, 24.0f, 72.0f }); // the newest at x 798
    expectRegion ("hist:8", { 42.0f, 60.0f, 24.0f, 72.0f });
    expectRegion ("hist:7", { 24.0f, 60.0f, 18.0f, 72.0f });   // cut at the strip's left edge
    EXPECT_FALSE (region ("hist:6").has_value());              // drawn at x 6, but wholly outside the strip
    EXPECT_FALSE (region ("hist:5").has_value());
    expectPixel (500.0f, 146.0f, panelText()); // the thumb at the end of the bar
    expectPixel (100.0f, 146.0f, over (panelText().withMultipliedAlpha (0.3f), panelGround()), 2);
    EXPECT_EQ (view->elementAt ({ 20.0f, 100.0f }), "");

    // Scrolled to the start, item 0 is back at x 38 and item 39 would be at 38 + 39 * 24 = 974,
    // beyond the strip's end at 864. The thumb moves to the left end of the bar.
    view->navigation.historyScroll = 0.0f;
    paint();
    expectRegion ("hist:0", { 26.0f, 60.0f, 24.0f, 72.0f });
    EXPECT_FALSE (region ("hist:39").has_value());
    expectPixel (100.0f, 146.0f, panelText());
}

TEST_F (GuessPaint, UndoToastSitsAboveTheKeyboardOrTheWindowEdge)
{
    const struct
    {
        bool keyboard;
        float y;
    } cases[] = { { true, 578.0f }, { false, 654.0f } };
    for (const auto& c : cases)
    {
        state.undoToast (c.keyboard);
        paint();
        SCOPED_TRACE (c.keyboard);
        expectRegion ("undo", { 216.0f, c.y, 60.0f, 32.0f });
        expectPixel (100.0f, c.y + 4.0f, tokenColour ("tooltip-ground"));
    }
    // A deadline equal to now already counts as expired, so the toast disappears at that moment
    // and not one step later.
    controller().newSearchUndo->deadlineMs = now;
    paint();
    EXPECT_FALSE (region ("undo").has_value());
}

TEST_F (GuessPaint, SettingsPopoverRowsAndWindowSize)
{
    state.freshSearch();
    view->popovers.settings = true;
    paint();
    expectRegion ("popover", { 828.0f, 40.0f, 256.0f, 346.0f });
    expectRegion ("glide", { 839.0f, 76.0f, 28.0f, 20.0f });
    expectRegion ("auto", { 839.0f, 100.0f, 28.0f, 20.0f });
    expectRegion ("size:4", { 842.0f + 4.0f * 45.6f, 150.0f, 45.6f, 22.0f });
    expectRegion ("seg:voice_mode:2", { 842.0f + 2.0f * 76.0f, 198.0f, 76.0f, 22.0f });
    expectRegion ("seg:quality:0", { 842.0f, 356.0f, 76.0f, 22.0f });
    // Only the first element names std::pair; the type of the list is deduced from it and the
    // other two are converted. The steppers end at x 1012, exactly where the value fields begin.
    for (const auto& [id, y] : { std::pair { "voice_poly", 230.0f }, { "voice_bendUp", 282.0f }, { "voice_bendDown", 308.0f } })
    {
        expectRegion (juce::String ("step:") + id + ":-1", { 998.0f, y, 14.0f, 20.0f });
        expectRegion (juce::String ("knob:") + id, { 1012.0f, y, 44.0f, 20.0f });
    }
    expectRegion ("knob:voice_glide", { 998.0f, 256.0f, 72.0f, 20.0f }); // the whole field
    expectPixel (842.0f + 45.6f + 5.0f, 161.0f, tokenColour ("text")); // 100 % selected at scale 1
    // A point in a row but left of its controls yields the popover itself, so a click there does
    // not reach the panel beneath.
    EXPECT_EQ (view->elementAt ({ 900.0f, 240.0f }), "popover");
}

// The Settings popover's Glide field shows the glide time and takes a drag, the wheel, the keys and a
// double click like any knob, while the popover stays open.
TEST_F (GuessPaint, SettingsGlideFieldWorksLikeAKnob)
{
    state.freshSearch();
    view->popovers.settings = true;
    const juce::ModifierKeys shift (juce::ModifierKeys::shiftModifier);
    // The middle of the glide field: 998 + 72 / 2 and 256 + 20 / 2.
    const auto centre = juce::Point<float> (1034.0f, 266.0f);
    const auto glide = [this] { return value ("voice_glide"); };
    const float defaultValue = parameter ("voice_glide").getDefaultValue();
    // Values are normalised to 0..1 and 170 px of drag cover the whole range, so 85 px up add 0.5.
    // With shift the drag counts 15 %: 100 px act like 15, about 0.088. A wheel step is 0.01, or
    // 0.002 with shift, and Page Up adds 0.1.
    const struct { const char* gesture; float start, expected; std::function<void()> act; } cases[] {
        { "drag up 85 px", 0.2f, 0.7f, [&] { press (centre.x, centre.y); dragTo (centre.x, centre.y - 85.0f); release (centre.x, centre.y - 85.0f); } },
        { "fine drag down 100 px", 0.5f, 0.5f - 15.0f / 170.0f, [&] { press (centre.x, centre.y, shift); dragTo (centre.x, centre.y + 100.0f, shift); release (centre.x, centre.y + 100.0f); } },
        { "wheel up", 0.5f, 0.51f, [&] { wheel (centre.x, centre.y, 1.0f); } },
        { "wheel down with shift", 0.5f, 0.498f, [&] { wheel (centre.x, centre.y, -1.0f, shift); } },
        { "Page Up", 0.5f, 0.6f, [&] { view->input.focus = "knob:voice_glide"; key (juce::KeyPress::pageUpKey); } },
        { "End", 0.5f, 1.0f, [&] { view->input.focus = "knob:voice_glide"; key (juce::KeyPress::endKey); } },
        { "double click", 0.5f, defaultValue, [&] { view->mouseDoubleClick (mouse (centre.x, centre.y)); } },
    };
    for (const auto& c : cases)
    {
        setValue ("voice_glide", c.start);
        paint();
        // Confirms on the fresh hit list that the gesture will land on the field, since a miss
        // could otherwise look like a wrong step size.
        ASSERT_EQ (view->elementAt (centre), "knob:voice_glide");
        c.act();
        EXPECT_NEAR (glide(), c.expected, 1e-4f) << c.gesture;
        EXPECT_TRUE (view->popovers.settings) << c.gesture;
        EXPECT_FALSE (view->input.drag.has_value()) << c.gesture;
        // The key rows set the focus by hand; clearing it lets the next gesture start without it.
        view->input.focus.clear();
    }

    // The field shows the value text: a different glide time draws different text.
    setValue ("voice_glide", 0.0f);
    paint();
    // Lies 2 px inside the field, so a change to its border alone would not count as different
    // text. The copy starts at (0, 0), which is why the loop adds 1000 and 258 when it reads the
    // new image.
    const auto field = image.getClippedImage ({ 1000, 258, 68, 16 }).createCopy();
    setValue ("voice_glide", 0.8f);
    paint();
    bool differs = false;
    for (int y = 0; y < field.getHeight(); ++y)
        for (int x = 0; x < field.getWidth(); ++x)
            differs = differs || field.getPixelAt (x, y) != image.getPixelAt (1000 + x, 258 + y);
    EXPECT_TRUE (differs);
    // Shows that the difference comes with real text in the field and not just a changed
    // background.
    EXPECT_TRUE (anyPixel ({ 1000, 258, 68, 16 }, tokenColour ("text")));
}

TEST_F (GuessPaint, PreviewPopoverLiesOverThePanel)
{
    state.gallery();
    view->popovers.preview = true;
    paint();
    expectRegion ("popover", { 88.0f, 196.0f, 240.0f, 176.0f });
    expectRegion ("step:pv_note:-1", { 242.0f, 232.0f, 14.0f, 20.0f });
    expectRegion ("step:pv_len:1", { 300.0f, 258.0f, 14.0f, 20.0f });
    expectRegion ("pv_chord:4", { 102.0f + 4.0f * 42.4f, 306.0f, 42.4f, 22.0f });
    expectRegion ("pv_rate:2", { 222.0f, 340.0f, 40.0f, 20.0f });
    expectRegion ("pv_accent", { 289.0f, 340.0f, 28.0f, 20.0f });
    expectPixel (102.0f + 42.4f + 5.0f, 317.0f, tokenColour ("text")); // chord "Min"
    // This point lies in both tile 0 (x 260 to 340, y 182 to 230) and the popover, so the one on
    // top has to win.
    EXPECT_EQ (view->elementAt ({ 300.0f, 200.0f }), "popover");         // not tile 0 beneath
}

TEST_F (GuessPaint, PickListOpensDownOrUp)
{
    state.freshSearch();
    const int warp = index ("oscA_warpMode");
    // Pick ids contain the parameter's index as well as the option's number, so the index is
    // looked up and not fixed here.
    const struct
    {
        float anchorY, top;
    } cases[] = { { 300.0f, 326.0f }, { 600.0f, 324.0f } };
    for (const auto& c : cases)
    {
        state.pickList ("oscA_warpMode", { 300.0f, c.anchorY, 120.0f, 22.0f });
        paint();
        SCOPED_TRACE (c.anchorY);
        // The list is 12 * 22 + 8 = 272 px high and keeps 4 px from its anchor. Below the first
        // anchor it starts at 300 + 22 + 4 = 326. Below the second it would end at 898, past the
        // window's 700, so it opens upwards from 600 - 4 - 272 = 324.
        expectRegion ("popover", { 300.0f, c.top, 150.0f, 12 * 22.0f + 8.0f });
        const juce::String first = "pick:" + juce::String (warp) + ":";
        expectRegion (first + "0", { 304.0f, c.top + 4.0f, 142.0f, 22.0f });
        expectRegion (first + "11", { 304.0f, c.top + 4.0f + 11.0f * 22.0f, 142.0f, 22.0f });
        expectPixel (314.0f, c.top + 15.0f, tokenColour ("text")); // the dot of the selected "Off"
    }
}

TEST_F (GuessPaint, TooltipsStayInsideTheWindowAndWaitForTheirDelay)
{
    state.answeredHistory();
    state.tooltip ("hist:1", { 6.0f, 100.0f });
    paint();
    // The pointer is so close to the edge that a centred tooltip would leave the window. Ground at
    // x 5 but not at 2 shows that it was pushed back inside with a small margin; 1094 and 1097 do
    // the same on the right.
    expectPixel (5.0f, 85.0f, tokenColour ("tooltip-ground"));
    EXPECT_FALSE (near (pixel (2.0f, 85.0f), tokenColour ("tooltip-ground"), 8));

    state.tooltip ("guess", { 1094.0f, 200.0f });
    paint();
    expectPixel (1094.0f, 185.0f, tokenColour ("tooltip-ground"));
    EXPECT_FALSE (near (pixel (1097.0f, 185.0f), tokenColour ("tooltip-ground"), 8));

    // Only 400 ms have passed since the hover began, which is still within the delay, so the same
    // tooltip must not be drawn yet.
    view->input.tooltip.since = now - 400.0;
    paint();
    EXPECT_FALSE (near (pixel (1094.0f, 185.0f), tokenColour ("tooltip-ground"), 8));
}

TEST_F (GuessPaint, DoubleScaleKeepsRegionsAndPixels)
{
    state.gallery();
    view->popovers.settings = true;
    paint (2.0f);
    // Regions stay in design px at scale 2, with the same numbers as at scale 1, while the pixel
    // checks read the image at doubled coordinates.
    expectRegion ("tile:3", { 524.0f, 182.0f, 80.0f, 48.0f });
    expectPixel (500.0f, 60.0f, temperatureGround (0));
    expectPixel (614.0f, 196.0f, tokenColour ("sticker"));
    expectPixel (388.0f, 240.0f, panelText());
    expectPixel (842.0f + 4.0f * 45.6f + 5.0f, 161.0f, tokenColour ("text")); // 200 % selected
}
