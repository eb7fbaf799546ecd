/*
 * Checks that controls copied from cached pictures have the same pixels as controls drawn fresh.
 * The first group paints the whole view with the shared picture cache on or off and compares the
 * images row by row. The second group gives small caches of their own a single shape, counts how
 * often it is drawn, and checks which boxes are kept. The count of pictures drawn only has meaning
 * as a difference around a paint, or on a new cache.
 */
#include "tests/ui/PaintedViewFixture.h"
#include "ui/design/EmbeddedAssets.h"
#include "ui/design/LayoutDocument.h"
#include "ui/drawing/PictureCache.h"

#include <cstring>

namespace quillotone::test
{
namespace
{
using ui::pictureCache;

// Paints the whole view at a window scale, through a transform that may shift it.
class ControlPicturesTest : public PaintedViewFixture
{
protected:
    ControlPicturesTest()
    {
        for (const char* on : { "oscB_on", "oscC_on", "sub_on", "flt2_on", "fxDist_on", "fxDelay_on" })
            setPlain (on, 1.0f);
    }

    // The cache is shared beyond this fixture, so it must not stay switched off for later tests.
    ~ControlPicturesTest() override { pictureCache().setEnabled (true); }

    juce::Image paintAt (float windowScale, juce::Point<float> shift = {}, bool pictures = true)
    {
        pictureCache().setEnabled (pictures);
        // The view has to know the same scale as the transform below. The shift is added after
        // scaling, so it is in pixels.
        view->setScale (windowScale);
        // Two pixels wider and higher than the scaled view: 1652 by 1052 at scale 1.5.
        juce::Image target (juce::Image::ARGB, juce::roundToInt (1100 * windowScale) + 2, juce::roundToInt (700 * windowScale) + 2, true);
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (windowScale).translated (shift));
        view->paint (g);
        pictureCache().setEnabled (true);
        return target;
    }

    // The number of rows in which the two pictures differ.
    static int differingRows (const juce::Image& a, const juce::Image& b)
    {
        // Rows are compared as raw bytes over the full stride of the first image, so both images
        // must have the same size and format.
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
        int count = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            count += std::memcmp (da.getLinePointer (y), db.getLinePointer (y), static_cast<size_t> (da.lineStride)) != 0 ? 1 : 0;
        return count;
    }
};

TEST_F (ControlPicturesTest, CachedPaintsEqualFreshPaintsOnEveryPageAndScale)
{
    for (const float windowScale : { 1.0f, 1.5f, 2.0f })
        for (int page = 0; page < 4; ++page)
        {
            view->navigation.page = page;
            // Empties the cache so that each page and scale has to build its own pictures.
            pictureCache().clear();
            paintAt (windowScale);
            paintAt (windowScale); // the displays are kept from their second paint on
            const int drawnBefore = pictureCache().drawnCount();
            // By the third paint every picture used must already exist, so the count may not rise.
            const auto cached = paintAt (windowScale);
            EXPECT_EQ (pictureCache().drawnCount(), drawnBefore) << "page " << page << " at " << windowScale;
            EXPECT_EQ (differingRows (cached, paintAt (windowScale, {}, false)), 0) << "page " << page << " at " << windowScale;
        }
}

TEST_F (ControlPicturesTest, PaintAfterParameterAndHoverChangesEqualsFreshPaint)
{
    view->navigation.page = 0;
    // Fills the cache with the state before the changes, so that an outdated picture would show up
    // in the comparison.
    paintAt (2.0f);
    setPlain ("oscA_pos", 0.8f);    // a knob's value
    setPlain ("oscA_warpMode", 3.0f); // a menu's text
    setPlain ("oscB_on", 0.0f);     // a module switched off: its controls inside a transparency layer
    view->input.hover = "menu:oscA_table";
    const auto cached = paintAt (2.0f);
    EXPECT_EQ (differingRows (cached, paintAt (2.0f, {}, false)), 0);

    view->input.hover = "hint:2"; // a hovered hint chip in the guess panel
    paintAt (2.0f);
    // The two arguments may be evaluated in either order. Each call switches the pictures as it
    // needs and leaves them on, so the result is the same.
    EXPECT_EQ (differingRows (paintAt (2.0f), paintAt (2.0f, {}, false)), 0);
    view->animation.temperatureChangedAt = now - 100.0; // while the temperature wipe runs the panel's ground has two colours
    EXPECT_EQ (differingRows (paintAt (2.0f), paintAt (2.0f, {}, false)), 0);

    view->navigation.page = 1;
    view->navigation.envelopeTab = 2;
    paintAt (2.0f);
    setPlain ("flt1_cutoff", 900.0f);
    view->input.hover = "seg:flt_routing:1";
    EXPECT_EQ (differingRows (paintAt (2.0f), paintAt (2.0f, {}, false)), 0);
}

TEST_F (ControlPicturesTest, ShiftsOffThePixelGridDrawDirectly)
{
    view->navigation.page = 2;
    // Half and quarter pixel shifts put the edges between pixels, where a picture drawn on the
    // grid could not be copied unchanged.
    paintAt (1.0f, { 0.5f, 0.25f });
    const int drawnBefore = pictureCache().drawnCount();
    const auto shifted = paintAt (1.0f, { 0.5f, 0.25f });
    EXPECT_EQ (pictureCache().drawnCount(), drawnBefore);
    EXPECT_EQ (differingRows (shifted, paintAt (1.0f, { 0.5f, 0.25f }, false)), 0);
    // A whole-pixel shift keeps the pictures.
    EXPECT_EQ (differingRows (paintAt (1.0f, { 3.0f, 1.0f }), paintAt (1.0f, { 3.0f, 1.0f }, false)), 0);
}

// Pages read from a layout document whose knob radius or rect width is far beyond the window paint at
// scale 2 like any other page, from pictures and directly.
TEST_F (ControlPicturesTest, PagesOfADamagedLayoutPaint)
{
    const auto bytes = ui::loadEmbeddedAsset ("spec.json");
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), static_cast<int> (bytes.getSize()));
    // 1e9 fits a float but is far larger than the window, while 1e39 is beyond the largest float,
    // about 3.4e38.
    for (const auto& [original, damaged] : { std::pair { "\"radius\": 20", "\"radius\": 1e9" }, { "[24, 350, 246, 54]", "[24, 350, 1e39, 54]" } })
    {
        // If the text were not found, the replacement would do nothing and the test would pass on
        // an undamaged layout.
        ASSERT_TRUE (text.contains (original)) << original;
        view->pages = ui::readLayoutPages (text.replace (original, damaged));
        view->navigation.page = 0;
        // Pictures of the previous layout must not stand in for those of this one.
        pictureCache().clear();
        paintAt (2.0f);
        paintAt (2.0f);
        EXPECT_EQ (differingRows (paintAt (2.0f), paintAt (2.0f, {}, false)), 0) << damaged;
    }
}

TEST (PictureCache, DrawsAPictureOnceAndCopiesTheSamePixels)
{
    ui::PictureCache cache;
    const auto ground = juce::Colour (0xff202428);
    int draws = 0;
    const auto knob = [&] (juce::Graphics& g)
    {
        ++draws;
        g.setColour (juce::Colours::white);
        // Fractional coordinates give soft edges, whose blend with the ground must also match. The
        // ellipse ends at 27.3 and 27.6, inside the box that ends at 30.
        g.fillEllipse (10.3f, 10.6f, 17.0f, 17.0f);
    };
    const juce::Rectangle<float> box (8.0f, 8.0f, 22.0f, 22.0f);
    juce::Image direct (juce::Image::ARGB, 80, 80, true), cached (juce::Image::ARGB, 80, 80, true);
    for (auto* image : { &direct, &cached })
    {
        juce::Graphics g (*image);
        // The same colour is handed to the cache as the ground, so the soft edges blend with what
        // really lies beneath.
        g.fillAll (ground);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        if (image == &direct)
            knob (g);
        else
            for (int i = 0; i < 2; ++i)
                cache.paint (g, box, { 1 }, ground, knob);
    }
    // One draw for the direct image and one for the first of the two cached paints. The second
    // paint copies, and it must replace pixels, since blending the soft edges twice would make
    // them denser than in the direct image.
    EXPECT_EQ (draws, 2);
    EXPECT_EQ (cache.drawnCount(), 1);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x)
            ASSERT_EQ (cached.getPixelAt (x, y).getARGB(), direct.getPixelAt (x, y).getARGB()) << x << ", " << y;
}

// A box larger than the window at scale 2, or one reaching outside the design's window, is drawn
// directly: no picture, and no scratch image, grows past the window.
TEST (PictureCache, BoxesBeyondTheWindowAreDrawnDirectly)
{
    const auto ground = juce::Colour (0xff202428);
    // The window at scale 2 is 2200 by 1400 pixels. The first box takes 400 by 80 and is kept. A
    // width of 2300 is too large, as is 600 at scale 4, which makes 2400. The box at x 1060 ends
    // at 1140, past the window's 1100, and the one at y 650 ends at 1650, past 700.
    const struct { float scale; juce::Rectangle<float> box; bool kept; } cases[] {
        { 2.0f, { 10.0f, 10.0f, 200.0f, 40.0f }, true },     { 2.0f, { 0.0f, 0.0f, 1100.0f, 700.0f }, false },
        { 1.0f, { 10.0f, 10.0f, 2300.0f, 40.0f }, false },   { 1.0f, { 1060.0f, 10.0f, 80.0f, 40.0f }, false },
        { 2.0f, { 10.0f, 650.0f, 100.0f, 1000.0f }, false }, { 4.0f, { 10.0f, 10.0f, 600.0f, 40.0f }, false },
    };
    for (const auto& c : cases)
    {
        ui::PictureCache cache;
        const auto fill = [&c] (juce::Graphics& g)
        {
            g.setColour (juce::Colours::white);
            g.fillEllipse (c.box.reduced (3.3f));
        };
        // The target is smaller than several of the boxes, so only their upper left part is
        // compared.
        juce::Image direct (juce::Image::ARGB, 240, 240, true), cached (juce::Image::ARGB, 240, 240, true);
        for (auto* image : { &direct, &cached })
        {
            juce::Graphics g (*image);
            g.fillAll (ground);
            g.addTransform (juce::AffineTransform::scale (c.scale));
            if (image == &direct)
                fill (g);
            else
                cache.paint (g, c.box, { 1 }, ground, fill);
        }
        EXPECT_EQ (cache.size(), c.kept ? 1u : 0u) << c.box.toString() << " at " << c.scale;
        EXPECT_EQ (cache.drawnCount(), c.kept ? 1 : 0) << c.box.toString() << " at " << c.scale;
        // Every seventh pixel is enough here: 35 by 35 points for each case.
        for (int y = 0; y < 240; y += 7)
            for (int x = 0; x < 240; x += 7)
                ASSERT_EQ (cached.getPixelAt (x, y).getARGB(), direct.getPixelAt (x, y).getARGB()) << x << ", " << y;
    }
}

TEST (PictureCache, KeepsAPictureThatChangesEveryPaintOnlyOnceItHoldsStill)
{
    ui::PictureCache cache;
    juce::Image image (juce::Image::ARGB, 40, 40, true);
    const juce::Rectangle<float> box (4.0f, 4.0f, 20.0f, 20.0f);
    const auto paintShape = [&] (std::uint32_t shape)
    {
        // The shape is part of the key, so a new value counts as a change and the same value as
        // holding still.
        juce::Graphics g (image);
        cache.paintWhenSteady (g, box, { ui::displayPicture, shape }, juce::Colours::black,
                               [&] (juce::Graphics& target) { target.fillEllipse (box.reduced (static_cast<float> (shape))); });
    };
    for (std::uint32_t shape = 1; shape <= 4; ++shape)
        paintShape (shape); // a moving value: drawn directly
    EXPECT_EQ (cache.drawnCount(), 0);
    // Shape 4 was already painted once in the loop. This paint finds it unchanged and makes the
    // picture, and the next one copies it, so the count ends at 1.
    paintShape (4);
    paintShape (4);
    EXPECT_EQ (cache.drawnCount(), 1);
}
} // namespace
} // namespace quillotone::test
