/*
 * Holds paints made through the view's page and keyboard pictures against direct paints of the
 * same state, so a picture that misses a change it should show fails a test. A paint helper
 * switches the pictures on or off and keeps the resulting pixels and hit regions for a comparison
 * helper. A state is painted twice with the pictures on, because the first paint after a change is
 * direct and only the second goes into them. Later tests cover repaints inside a clip, painters
 * that must stay in their own rectangles, and the area reported as changed. Tests move time by
 * hand through now.
 */
#include "ViewFixture.h"

#include "controller/GuessController.h"
#include "tests/ui/GuessStates.h"
#include "ui/geometry/OverlayGeometry.h"

namespace quillotone::test
{
namespace
{
// The view painted at a window scale with its page and keyboard pictures, or directly.
class PaintCaching : public ViewFixture
{
protected:
    // Dereferenced while the members are initialised, so the fixture's processor must already hold
    // its controller by then.
    GuessController& controller = *processor.guessController;

    PaintCaching()
    {
        // The controller reads now instead of real time, so a glide advances only when a test
        // moves now.
        controller.clock = [this] { return now; };
        for (const char* on : { "oscB_on", "oscC_on", "sub_on", "noise_on", "flt2_on", "fxDist_on", "fxChorus_on" })
            setValue (on, 1.0f);
    }

    // What one paint left behind. The regions are copied out because the next paint of the same
    // view changes its hit list.
    struct Painted
    {
        juce::Image image;
        std::vector<ui::HitRegion> regions;
    };

    // The window scale given to the view and the scale of the transform must agree. The shift
    // comes after the scale, so it counts in image pixels and not in view units. At 1.25 the image
    // is 1378 by 878 pixels: 1375 and 875, each with 3 to spare.
    Painted paintAt (float scale, bool cached, juce::Image::PixelFormat format = juce::Image::ARGB, juce::Point<float> shift = {})
    {
        // A few pixels more than the view: the ground goes everywhere the clip lets it.
        Painted painted { juce::Image (format, juce::roundToInt (1100.0f * scale) + 3, juce::roundToInt (700.0f * scale) + 3, true), {} };
        // This setting stays as the last call left it, and code that paints the view without this
        // helper inherits it.
        view->caches.cachePaints = cached;
        view->navigation.windowScale = scale;
        {
            // The inner scope ends the drawing context before the image is handed out to be read.
            juce::Graphics g (painted.image);
            g.addTransform (juce::AffineTransform::scale (scale).translated (shift));
            view->paint (g);
        }
        painted.regions = view->hitList;
        return painted;
    }

    // A cached paint of the current state gives the pixels and hit regions of a direct one.
    static testing::AssertionResult same (const Painted& cached, const Painted& direct)
    {
        // The loops below run over the size of the first image, so both paints must come from the
        // same scale.
        const juce::Image::BitmapData a (cached.image, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData b (direct.image, juce::Image::BitmapData::readOnly);
        int differing = 0;
        juce::Point<int> first;
        // The counter is raised only for a pixel that differs, and it is still zero at the first
        // one, so the position kept is the topmost, then leftmost, difference.
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                if (a.getPixelColour (x, y) != b.getPixelColour (x, y) && differing++ == 0)
                    first = { x, y };
        if (differing > 0)
            return testing::AssertionFailure() << differing << " pixels differ, the first at " << first.toString() << ": "
                                               << a.getPixelColour (first.x, first.y).toString() << " for "
                                               << b.getPixelColour (first.x, first.y).toString();
        // The sizes must match before the loop below, which indexes both lists by the positions of
        // the first.
        if (cached.regions.size() != direct.regions.size())
            return testing::AssertionFailure() << cached.regions.size() << " regions for " << direct.regions.size();
        for (std::size_t i = 0; i < cached.regions.size(); ++i)
            if (cached.regions[i].id != direct.regions[i].id || cached.regions[i].bounds != direct.regions[i].bounds)
                return testing::AssertionFailure() << "region " << i << " is " << cached.regions[i].id << " for "
                                                   << direct.regions[i].id;
        return testing::AssertionSuccess();
    }

    // Paints the current state as it changed (after a cached paint of an earlier state), again as
    // it stays (from the pictures) and directly: all three alike.
    testing::AssertionResult cachedEqualsDirect (float scale, juce::Image::PixelFormat format = juce::Image::ARGB,
                                                 juce::Point<float> shift = {})
    {
        // The order matters: the first paint meets a state the pictures do not hold yet, the
        // second finds it unchanged and may use them, and the third goes round them as the
        // reference.
        const auto changed = paintAt (scale, true, format, shift);
        const auto still = paintAt (scale, true, format, shift);
        const auto direct = paintAt (scale, false, format, shift);
        if (auto result = same (changed, direct); ! result)
            return result << " (as it changed)";
        // The suffix is added to a success as well, but gtest prints it only when the expectation
        // fails.
        return same (still, direct) << " (from the pictures)";
    }
};

TEST_F (PaintCaching, CachedPaintEqualsDirectPaintOnEveryPageAtEveryScale)
{
    // At 1.37 an edge at 16 units lands on pixel 21.92, while at 1 and 2 whole units stay on whole
    // pixels. Both kinds of edge have to match.
    for (const float scale : { 0.75f, 1.0f, 1.25f, 1.5f, 2.0f, 1.37f })
        for (int page = 0; page < 4; ++page)
        {
            view->navigation.page = page;
            EXPECT_TRUE (cachedEqualsDirect (scale)) << "page " << page << " at " << scale;
        }
    view->navigation.page = 1;
    EXPECT_TRUE (cachedEqualsDirect (1.5f, juce::Image::RGB)) << "in an opaque window's pixel format";
    EXPECT_TRUE (cachedEqualsDirect (2.0f, juce::Image::ARGB, { 3.0f, 1.0f })) << "shifted by whole pixels";
    EXPECT_TRUE (cachedEqualsDirect (2.0f, juce::Image::ARGB, { 0.5f, 0.25f })) << "shifted off the pixel grid";
}

TEST_F (PaintCaching, PicturesFollowEveryChangeTheyShow)
{
    // The changes are not undone between cases, so each one is compared on top of those before it.
    // Each must alter something that a page or keyboard picture shows.
    const struct
    {
        const char* what;
        std::function<void (ui::QuillotoneView&)> change;
    } changes[] {
        { "a parameter", [this] (auto&) { setValue ("oscA_pos", 0.8f); } },
        { "a module switched off", [this] (auto&) { setValue ("oscB_on", 0.0f); } },
        { "a hovered knob", [] (auto& v) { v.input.hover = "knob:oscA_warp"; } },
        { "a hovered page tab", [] (auto& v) { v.input.hover = "page:2"; } },
        { "a dragged knob", [this] (auto& v) { v.input.drag = ui::DragRecord { "knob:oscA_level", index ("oscA_level"), {}, 0.0f, true }; } },
        { "an open pick list", [this] (auto& v) { v.popovers.pickList = { index ("oscA_table"), { 20, 340, 100, 22 }, 0, true }; } },
        { "a changed mark", [this] (auto&) { controller.changedParams.insert (index ("oscA_warp")); } },
        { "a locked group", [this] (auto&) { controller.setLocked (0, true); } },
        { "a held key", [this] (auto&) { processor.keyboardState.noteOn (1, 60, 0.8f); } },
        { "the keyboard hidden", [this] (auto&) { processor.interfaceState.setProperty ("keyboard", false, nullptr); } },
        { "another page", [] (auto& v) { v.navigation.page = 2; } },
        { "a renamed macro", [this] (auto&) { processor.interfaceState.setProperty (ui::QuillotoneView::macroNameKey (1), "Grit", nullptr); } },
    };
    for (const float scale : { 1.0f, 2.0f })
        for (const auto& c : changes)
        {
            // Shows the state before the change, so that the next paint meets a state different
            // from the last one painted.
            paintAt (scale, true);
            c.change (*view);
            EXPECT_TRUE (cachedEqualsDirect (scale)) << c.what << " at " << scale;
        }
}

TEST_F (PaintCaching, GlidingKnobsArePaintedAsTheyMove)
{
    controller.glideEnabled = true;
    // Starts from the current values and alters two of them, so the others have no new target.
    auto values = controller.currentValues();
    values[static_cast<std::size_t> (index ("oscA_pos"))] = 0.9f;
    values[static_cast<std::size_t> (index ("oscA_warp"))] = 0.7f;
    controller.applyValues (values, true);
    // Without a running glide the loop below would not run once and the test would pass without
    // comparing anything.
    ASSERT_TRUE (controller.isGliding());
    // Each pass stands for eight ticks of 16, so now moves by 128 for a single timer callback. The
    // limit of 40 ticks allows at most five passes.
    for (int tick = 0; tick < 40 && controller.isGliding(); tick += 8)
    {
        // Paints the knobs where they stand before the step, so that the comparison after it sees
        // them moved.
        paintAt (2.0f, true);
        now += 8.0 * 16.0;
        controller.timerCallback();
        EXPECT_TRUE (cachedEqualsDirect (2.0f)) << "tick " << tick;
    }
}

TEST_F (PaintCaching, PicturesArePaintedOnceWhatTheyShowStaysStill)
{
    const auto pagePaints = [this] { return view->caches.pictures.paints (ui::PaintCaches::pagePicture); };
    const auto keyPaints = [this] { return view->caches.pictures.paints (ui::PaintCaches::keyboardPicture); };
    paintAt (2.0f, true); // new: painted directly
    EXPECT_EQ (pagePaints(), 0);
    paintAt (2.0f, true); // still: into the pictures
    EXPECT_EQ (pagePaints(), 1);
    EXPECT_EQ (keyPaints(), 1);

    view->input.hover = "tile:1"; // drawn in the guess panel only
    // Meter levels are not part of either picture, so two more paints must leave both counts at 1.
    view->animation.meterLevels = { 0.7f, 0.3f };
    paintAt (2.0f, true);
    paintAt (2.0f, true);
    EXPECT_EQ (pagePaints(), 1);
    EXPECT_EQ (keyPaints(), 1);

    // A held key belongs to the keyboard picture alone: its count goes to 2 and the page's stays
    // at 1.
    processor.keyboardState.noteOn (1, 64, 0.8f);
    paintAt (2.0f, true);
    paintAt (2.0f, true);
    EXPECT_EQ (pagePaints(), 1);
    EXPECT_EQ (keyPaints(), 2);

    for (const float value : { 0.3f, 0.35f, 0.4f }) // a knob moving: painted directly every time
    {
        setValue ("oscA_pos", value);
        paintAt (2.0f, true);
    }
    EXPECT_EQ (pagePaints(), 1);
    // The value 0.4 was painted once at the end of the loop, so this is its second paint without a
    // change and the page goes into its picture again.
    paintAt (2.0f, true);
    EXPECT_EQ (pagePaints(), 2);
    // Pictures made at scale 2 do not serve scale 1: the first paint here is direct and the second
    // makes the third page picture.
    paintAt (1.0f, true);
    paintAt (1.0f, true);
    EXPECT_EQ (pagePaints(), 3) << "a new scale";
}
// Each state of the guess loop painted again inside a rectangle only (as the timer repaints what
// animates), skipping the parts outside it: the same pixels as painting every part under that
// clip, and the hit regions of a whole paint.
TEST_F (PaintCaching, RepaintsOfPartsSkipOnlyWhatTheyDoNotTouch)
{
    const juce::Rectangle<int> parts[] {
        ui::QuillotoneView::meterArea(), ui::QuillotoneView::guessPanelArea(), { 0, 74, 1100, 24 }, // a tooltip's row
        { 500, 30, 80, 40 }, { 300, 240, 200, 30 }, { 100, 400, 50, 50 }, { 500, 600, 100, 90 }, { 10, 570, 300, 60 },
    };
    const auto repaint = [this] (const Painted& whole, float scale, juce::Rectangle<int> part, bool skip)
    {
        // A JUCE image shares its pixels when copied by value, so without createCopy the clear
        // below would also wipe the whole paint that later parts start from.
        Painted repainted { whole.image.createCopy(), {} };
        // The part is scaled and rounded outwards to whole pixels. At 1.25 the part at y 30 with
        // height 40 covers 37.5 to 87.5, which becomes rows 37 to 88.
        const auto pixels = part.toFloat().transformedBy (juce::AffineTransform::scale (scale)).getSmallestIntegerContainer();
        // Magenta marks what has to be painted again: a part wrongly skipped leaves it visible and
        // the comparison fails.
        repainted.image.clear (pixels, juce::Colours::magenta);
        view->caches.skipPartsOutsideClip = skip;
        {
            juce::Graphics g (repainted.image);
            // The clip is set before the transform is added, because its rectangle is already in
            // pixels.
            g.reduceClipRegion (pixels);
            g.addTransform (juce::AffineTransform::scale (scale));
            view->paint (g);
        }
        // Put back so that the whole paints of the next scale and state run with skipping on.
        view->caches.skipPartsOutsideClip = true;
        repainted.regions = view->hitList;
        return repainted;
    };
    GuessStateBuilder builder { processor, *view, now };
    for (const auto& state : namedGuessStates())
    {
        state.build (builder);
        for (const float scale : { 1.25f, 2.0f })
        {
            paintAt (scale, true);
            // The second paint of an unchanged state, so the pictures are in use both here and in
            // the repaints that follow.
            const auto whole = paintAt (scale, true);
            for (const auto& part : parts)
            {
                auto everyPart = repaint (whole, scale, part, false);
                // Pixels are judged against a repaint that skips nothing, but regions against the
                // whole paint: skipping a part must not drop its hit regions.
                everyPart.regions = whole.regions;
                EXPECT_TRUE (same (repaint (whole, scale, part, true), everyPart)) << state.name << " at " << scale << " inside " << part.toString();
            }
        }
    }
}

// A part skipped by a repaint outside it must not have painted outside its own rectangle.
TEST_F (PaintCaching, HeaderGuessPanelAndToastPaintInsideTheirParts)
{
    using View = ui::QuillotoneView;
    const struct
    {
        const char* name;
        // In view units. An empty area stands for one that depends on the state and is worked out
        // in the loop.
        juce::Rectangle<int> area;
        void (ui::ViewPainter::*paint) (juce::Graphics&);
    } painters[] {
        { "header", View::headerArea(), &ui::ViewPainter::paintHeader },
        { "guess panel", View::guessPanelArea(), &ui::ViewPainter::paintGuessPanel },
        { "toast", {}, &ui::ViewPainter::paintToast },
    };
    GuessStateBuilder builder { processor, *view, now };
    for (const auto& state : namedGuessStates())
    {
        state.build (builder);
        for (const float scale : { 0.75f, 2.0f })
            for (const auto& painter : painters)
            {
                auto area = painter.area;
                // The toast's top depends on whether the keyboard is shown, which can differ from
                // state to state, so its rectangle is found after the state is built.
                if (area.isEmpty())
                    area = juce::Rectangle<float> (16.0f, ui::toastTop (view->keyboardShown()), 260.0f, 32.0f).getSmallestIntegerContainer();
                juce::Image image (juce::Image::ARGB, juce::roundToInt (1100.0f * scale), juce::roundToInt (700.0f * scale), true);
                {
                    juce::Graphics g (image);
                    g.addTransform (juce::AffineTransform::scale (scale));
                    // The painter is called on its own with no clip set, so anything it draws
                    // beyond its area reaches the image.
                    auto viewPainter = view->painter();
                    (viewPainter.*painter.paint) (g);
                }
                // Rounded outwards, so that soft edge pixels on the border of the area still count
                // as inside.
                const auto inside = area.toFloat().transformedBy (juce::AffineTransform::scale (scale)).getSmallestIntegerContainer();
                int outside = 0;
                // The image starts fully transparent, so a pixel with any alpha outside the area
                // was put there by this painter.
                for (int y = 0; y < image.getHeight(); ++y)
                    for (int x = 0; x < image.getWidth(); ++x)
                        outside += ! inside.contains (x, y) && image.getPixelAt (x, y).getAlpha() != 0 ? 1 : 0;
                EXPECT_EQ (outside, 0) << painter.name << " in " << state.name << " at " << scale;
            }
    }
}
TEST_F (PaintCaching, TheTimerRepaintsOnlyWhatMoves)
{
    using View = ui::QuillotoneView;
    // Polls until nothing changes any more, moving now by 16 each time so that running animations
    // can end. The limit of 200 polls keeps an animation that never ends from hanging the test.
    const auto settle = [this]
    {
        for (int i = 0; i < 200 && view->pollForChanges(); ++i)
            now += 16.0;
    };
    // The one rectangle the timer repaints (empty when nothing or several).
    const auto repainted = [this]
    {
        // The poll has to come first, since it works out the changed area that is read next.
        const bool any = view->pollForChanges();
        return any && view->poll.changedArea.getNumRectangles() == 1 ? view->poll.changedArea.getRectangle (0) : juce::Rectangle<int>();
    };
    // Takes up whatever a new view still reports, so that each later check sees only its own
    // change.
    settle();
    EXPECT_TRUE (repainted().isEmpty()) << "idle";

    processor.peakLevels[0] = 0.8f;
    EXPECT_EQ (repainted(), View::meterArea());
    settle();

    // A start 100 before now puts the wipe in progress at the next poll.
    view->animation.temperatureChangedAt = now - 100.0; // the temperature's wipe
    EXPECT_EQ (repainted(), View::guessPanelArea());
    settle();

    view->input.tooltip.id = "hist:1";
    view->input.tooltip.anchor = { 300.0f, 100.0f };
    view->input.tooltip.since = now - 100.0;
    // The row spans the full width from y 73 to 97, just above the anchor at y 100.
    EXPECT_EQ (repainted(), juce::Rectangle<int> (0, 73, 1100, 24));
    settle();

    const struct
    {
        const char* what;
        std::function<void()> change;
    } pageChanges[] {
        { "a key played from MIDI", [this] { processor.keyboardState.noteOn (1, 62, 0.8f); } },
        { "a changed mark", [this] { controller.changedParams.insert (index ("oscA_warp")); } },
        { "a lock", [this] { controller.engine.setLocked (1, true); } },
    };
    for (const auto& c : pageChanges)
    {
        c.change();
        EXPECT_EQ (repainted(), view->getLocalBounds()) << c.what;
        // Without this, what is left of one change could be reported along with the next.
        settle();
    }

    // The level alone would give the meter's rectangle. Together with a parameter the result must
    // still be one rectangle, the whole view.
    setValue ("oscA_pos", 0.9f);
    processor.peakLevels[1] = 0.8f;
    EXPECT_EQ (repainted(), view->getLocalBounds()) << "a parameter: everything";
}
} // namespace
} // namespace quillotone::test
