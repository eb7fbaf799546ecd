/*
 * Checks the plug-in window around the view: the size it opens at, the limits it keeps, when the
 * view asks to be painted, and the standalone program's audio device notice. The design is 1100 x
 * 700, and one scale, stored in the processor's interfaceState, ties the editor's size to the
 * view's transform. The size tests inject the display area through a function, and the painting
 * tests advance a clock value themselves instead of waiting. pollForChanges acts as one timer tick
 * and returns whether a repaint is due.
 */
#include "ViewFixture.h"
#include "controller/GuessController.h"
#include "ui/QuillotoneEditor.h"
#include "ui/design/DesignTokens.h"

#include <algorithm>
#include <optional>

namespace quillotone::test
{
namespace
{
// A display whose user area (below a panel 27 px high) is w x h.
QuillotoneEditor::DisplayArea displayOf (int w, int h)
{
    return [w, h] (juce::Rectangle<int>) { return juce::Rectangle<int> (0, 27, w, h); };
}

// With no display known, only the scale limits of 0.75 and 2 bound the window.
std::optional<juce::Rectangle<int>> noDisplay (juce::Rectangle<int>) { return std::nullopt; }

TEST (EditorFrame, StoredScaleIsClampedAndKept)
{
    // Scales are clamped and written back: 3.0 opens 2200 x 1400 and is kept as 2.0. Text that is
    // no number reads as 0 and so ends at the minimum, while nothing stored gives 1.0.
    const struct { juce::var stored; int width, height; double kept; } cases[] {
        { 3.0, 2200, 1400, 2.0 }, { 0.5, 825, 525, 0.75 }, { juce::var(), 1100, 700, 1.0 },
        { 1.5, 1650, 1050, 1.5 }, { 1.25, 1375, 875, 1.25 }, { "nonsense", 825, 525, 0.75 },
    };
    for (const auto& c : cases)
    {
        QuillotoneProcessor processor;
        if (! c.stored.isVoid())
            processor.interfaceState.setProperty ("scale", c.stored, nullptr);
        QuillotoneEditor editor (processor, noDisplay);
        EXPECT_EQ (editor.getWidth(), c.width) << c.stored.toString();
        EXPECT_EQ (editor.getHeight(), c.height) << c.stored.toString();
        EXPECT_DOUBLE_EQ (static_cast<double> (processor.interfaceState["scale"]), c.kept) << c.stored.toString();
    }
    QuillotoneProcessor processor;
    // The processor must outlive its editor, which the order of declarations ensures.
    const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_NE (dynamic_cast<QuillotoneEditor*> (editor.get()), nullptr);
}

// A stored scale opens the largest window that fits the display's user area, no larger than the
// scale asks, and the scale kept is the one the window got; the host sees the same size limits.
TEST (EditorFrame, StoredScaleFitsTheDisplay)
{
    // The display's user area, the largest window that fits it, a stored scale and the window it opens.
    const struct { int areaWidth, areaHeight, largestWidth, largestHeight; double stored; int width, height; } cases[] {
        { 1920, 1200, 1886, 1200, 2.0, 1886, 1200 }, { 1920, 1200, 1886, 1200, 3.0, 1886, 1200 },
        { 1920, 1200, 1886, 1200, 1.5, 1650, 1050 }, { 1366, 768, 1207, 768, 2.0, 1207, 768 },
        { 1280, 720, 1131, 720, 1.0, 1100, 700 },    { 1280, 720, 1131, 720, 1.25, 1131, 720 },
        { 2560, 1440, 2200, 1400, 2.0, 2200, 1400 }, { 800, 600, 825, 525, 1.0, 825, 525 },
        { 1200, 1920, 1200, 764, 2.0, 1200, 764 },
    };
    // The tighter side of the display rules: 1200 px of height allow 1200 x 1100 / 700, rounded to
    // 1886, of width, and 1200 px of width allow 764 of height. The minimum of 825 x 525 wins even
    // over an area of 800 x 600.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.stored) + " on " + juce::String (c.areaWidth) + " x " + juce::String (c.areaHeight));
        QuillotoneProcessor processor;
        processor.interfaceState.setProperty ("scale", c.stored, nullptr);
        QuillotoneEditor editor (processor, displayOf (c.areaWidth, c.areaHeight));
        EXPECT_EQ (editor.getWidth(), c.width);
        EXPECT_EQ (editor.getHeight(), c.height);
        // The kept scale comes from the rounded width, 1886 / 1100 in the first case, and not from
        // the scale asked for.
        EXPECT_FLOAT_EQ (static_cast<float> (static_cast<double> (processor.interfaceState["scale"])), static_cast<float> (c.width) / 1100.0f);
        EXPECT_EQ (editor.getConstrainer()->getMaximumWidth(), c.largestWidth);
        EXPECT_EQ (editor.getConstrainer()->getMaximumHeight(), c.largestHeight);
    }
}

// A window with a title bar 30 px high that follows the editor's size, as the standalone program's does.
struct TitledWindow : juce::Component
{
    // Called when the child resizes, so the title bar's 30 px are added to whatever height the
    // editor takes.
    void childBoundsChanged (juce::Component* child) override { setSize (child->getWidth(), child->getHeight() + 30); }
};

// The window around the editor counts against the display: the editor shrinks to fit once placed in it.
TEST (EditorFrame, AWindowAroundTheEditorCountsAgainstTheDisplay)
{
    QuillotoneProcessor processor;
    processor.interfaceState.setProperty ("scale", 2.0, nullptr);
    QuillotoneEditor editor (processor, displayOf (1920, 1200));
    ASSERT_EQ (editor.getHeight(), 1200);
    TitledWindow window;
    // The window has its size and the editor its offset before the two are joined, so the title
    // bar already counts at that moment. 1200 - 30 leaves 1170, and 1170 x 1100 / 700 rounds to
    // 1839.
    window.setSize (editor.getWidth(), editor.getHeight() + 30);
    editor.setTopLeftPosition (0, 30);
    window.addAndMakeVisible (editor);
    EXPECT_EQ (editor.getWidth(), 1839);
    EXPECT_EQ (editor.getHeight(), 1170);
    EXPECT_EQ (window.getHeight(), 1200);
    EXPECT_EQ (editor.getConstrainer()->getMaximumHeight(), 1170);
    window.removeChildComponent (&editor);
}

// The Settings popover shows the sizes whose window does not fit as unavailable (no element to click),
// a size asked for anyway stops at the largest that fits, and a corner drag stops there too.
TEST (EditorFrame, SizesBeyondTheDisplayAreUnavailable)
{
    // available counts the sizes offered, smallest first. On 1366 x 768, 1100 x 700 fits and 1375
    // x 875 does not, so 2 remain.
    const struct { int areaWidth, areaHeight, available; } cases[] {
        { 1920, 1200, 4 }, { 1366, 768, 2 }, { 2560, 1600, 5 }, { 1024, 600, 1 }, { 1650, 1050, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.areaWidth) + " x " + juce::String (c.areaHeight));
        QuillotoneProcessor processor;
        QuillotoneEditor editor (processor, displayOf (c.areaWidth, c.areaHeight));
        auto& view = editor.getView();
        view.popovers.settings = true;
        juce::Image image (juce::Image::ARGB, 1100, 700, true);
        juce::Graphics g (image);
        // Painting is what fills hitList, so it must come before the ids are looked up.
        view.paint (g);
        for (int size = 0; size < 5; ++size)
        {
            const auto id = "size:" + juce::String (size);
            const bool drawn = std::any_of (view.hitList.begin(), view.hitList.end(), [&id] (const auto& r) { return r.id == id; });
            EXPECT_EQ (drawn, size < c.available) << id;
        }

        // performAction goes past the hit list and asks for 2200 x 1400 even where that size is
        // not offered; the limits must still hold.
        view.performAction ("size:4");
        EXPECT_LE (editor.getWidth(), c.areaWidth);
        EXPECT_LE (editor.getHeight(), c.areaHeight);
        EXPECT_EQ (editor.getWidth(), editor.getConstrainer()->getMaximumWidth());

        // Back to the minimum first, so that dragging the bottom right corner has to grow the
        // window to reach the limit. 3000 x 1909 keeps the design's proportions.
        editor.setSize (825, 525);
        editor.getConstrainer()->setBoundsForComponent (&editor, { 0, 0, 3000, 1909 }, false, false, true, true);
        EXPECT_EQ (editor.getWidth(), editor.getConstrainer()->getMaximumWidth());
        EXPECT_LE (editor.getHeight(), c.areaHeight);
        EXPECT_FLOAT_EQ (static_cast<float> (static_cast<double> (processor.interfaceState["scale"])), static_cast<float> (editor.getWidth()) / 1100.0f);
    }
}

TEST (EditorFrame, HostResizeScalesTheViewAndStaysInLimits)
{
    QuillotoneProcessor processor;
    QuillotoneEditor editor (processor, noDisplay);
    auto& view = editor.getView();
    EXPECT_EQ (view.getBounds(), juce::Rectangle<int> (0, 0, 1100, 700));
    EXPECT_TRUE (editor.isResizable());
    ASSERT_NE (editor.getConstrainer(), nullptr);
    EXPECT_NEAR (editor.getConstrainer()->getFixedAspectRatio(), 1100.0 / 700.0, 1e-6);
    EXPECT_EQ (editor.getConstrainer()->getMinimumWidth(), 825);
    EXPECT_EQ (editor.getConstrainer()->getMaximumHeight(), 1400);

    // A resize from outside becomes a scale: 1650 / 1100 is 1.5. The view keeps its 1100 x 700
    // bounds and only its transform changes, so it goes on laying out in design pixels.
    editor.setSize (1650, 1050);
    EXPECT_FLOAT_EQ (view.navigation.windowScale, 1.5f);
    EXPECT_TRUE (view.getTransform() == juce::AffineTransform::scale (1.5f));
    EXPECT_DOUBLE_EQ (static_cast<double> (processor.interfaceState["scale"]), 1.5);
    EXPECT_EQ (view.getBounds(), juce::Rectangle<int> (0, 0, 1100, 700));

    const struct { const char* id; int width, height; } sizes[] {
        { "size:0", 825, 525 }, { "size:1", 1100, 700 }, { "size:2", 1375, 875 }, { "size:4", 2200, 1400 },
    };
    for (const auto& s : sizes)
    {
        view.performAction (s.id);
        EXPECT_EQ (editor.getWidth(), s.width) << s.id;
        EXPECT_EQ (editor.getHeight(), s.height) << s.id;
    }
}

class ViewTimer : public ViewFixture
{
protected:
    // Ticks until the view has nothing more to show.
    void settle()
    {
        // One step is 16 ms, near a 60 Hz timer; the cap of 200 steps, 3.2 s, ends the loop if the
        // view keeps asking for paints.
        for (int i = 0; i < 200 && view->pollForChanges(); ++i)
            now += 16.0;
    }
};

TEST_F (ViewTimer, IdleAndSilentMeansNoPaint)
{
    settle();
    for (int tick = 0; tick < 20; ++tick)
    {
        now += 16.0;
        EXPECT_FALSE (view->pollForChanges()) << tick;
    }
}

TEST_F (ViewTimer, OneHostChangeIsOnePaint)
{
    // Paints still due from opening the view are used up first, so the count covers the one
    // change.
    settle();
    setValue ("flt1_cutoff", 0.25f);
    int paints = 0;
    for (int tick = 0; tick < 10; ++tick, now += 16.0)
        paints += view->pollForChanges() ? 1 : 0;
    EXPECT_EQ (paints, 1);
}

TEST_F (ViewTimer, MetersJumpUpAndFallByATenthPerTick)
{
    settle();
    processor.peakLevels[0] = 1.0f;
    EXPECT_TRUE (view->pollForChanges());
    EXPECT_FLOAT_EQ (view->animation.meterLevels[0], 1.0f);
    processor.peakLevels[0] = 0.0f;
    float expected = 1.0f;
    int repaintingTicks = 0;
    for (int tick = 0; tick < 200; ++tick)
    {
        now += 16.0;
        expected *= 0.9f;
        const float before = view->animation.meterLevels[0];
        const bool repaints = view->pollForChanges();
        EXPECT_NEAR (view->animation.meterLevels[0], expected, 1e-5f);
        // A repaint is due only while a tick lowers the meter by more than 0.002, that is from
        // levels above 0.02. From 1.0 that takes about 38 ticks, inside the loose bounds of 20 and
        // 60 below.
        EXPECT_EQ (repaints, before - view->animation.meterLevels[0] > 0.002f) << tick;
        repaintingTicks += repaints ? 1 : 0;
    }
    EXPECT_GT (repaintingTicks, 20);
    EXPECT_LT (repaintingTicks, 60);
    now += 16.0;
    EXPECT_FALSE (view->pollForChanges());
}

TEST_F (ViewTimer, TooltipKeepsPaintingForItsWindow)
{
    settle();
    regions ({ { { 0, 0, 50, 50 }, "guess" } });
    view->mouseMove (mouse (10, 10));
    const double since = now;
    for (now = since + 16.0; now < since + 700.0; now += 16.0)
        EXPECT_TRUE (view->pollForChanges()) << now - since;
    now = since + 701.0;
    EXPECT_FALSE (view->pollForChanges());
}

TEST_F (ViewTimer, ClosedViewLeavesTheControllerAlone)
{
    // The fixture's view goes first. Were it still listening to the controller, notifyChanged
    // below would call into a destroyed object.
    view.reset();
    QuillotoneEditor editor (processor);
    // The new editor's view hears the controller's changes.
    auto& poll = editor.getView().poll;
    // Cleared by hand, so that the check below sees the notification and not a flag left from
    // opening.
    poll.needsRefresh = false;
    processor.guessController->notifyChanged();
    EXPECT_TRUE (poll.needsRefresh);
}
} // namespace
} // namespace quillotone::test

namespace quillotone::test
{
namespace
{
// The header's notice is drawn in the accent colour just before New search.
bool audioNoticePainted (ui::QuillotoneView& view)
{
    juce::Image image (juce::Image::ARGB, 1100, 700, true);
    {
        juce::Graphics g (image);
        view.paint (g);
    }
    const auto accent = ui::tokenColour ("accent");
    // Searches only the strip left of New search. Summed channel differences below 24 count as
    // accent, so slightly blended text edges still match.
    for (int y = 6; y < 24; ++y)
        for (int x = 540; x < 745; ++x)
            if (const auto c = image.getPixelAt (x, y);
                std::abs (c.getRed() - accent.getRed()) + std::abs (c.getGreen() - accent.getGreen()) + std::abs (c.getBlue() - accent.getBlue()) < 24)
                return true;
    return false;
}

void pollUntilStill (ui::QuillotoneView& view, double& now)
{
    // Works as settle does above, for a view made without the fixture.
    for (int i = 0; i < 200 && view.pollForChanges(); ++i)
        now += 16.0;
}
} // namespace

// The standalone shell prepares the instrument when it opens an audio device and releases it when
// the device closes; meanwhile its window says where a device is chosen. A plug-in never says so.
TEST (AudioOutputNotice, TheStandaloneProgramSaysWhereToChooseADeviceWhileNoneIsOpen)
{
    for (const auto wrapper : { juce::AudioProcessor::wrapperType_Standalone, juce::AudioProcessor::wrapperType_VST3 })
    {
        const bool standalone = wrapper == juce::AudioProcessor::wrapperType_Standalone;
        SCOPED_TRACE (standalone ? "standalone" : "plug-in");
        // A processor takes its wrapper type from this setting while it is constructed, so it is
        // set just before and cleared right after, leaving later processors untouched.
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        QuillotoneProcessor processor;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        ui::QuillotoneView view (processor);
        double now = juce::Time::getMillisecondCounterHiRes();
        view.clock = [&now] { return now; };
        pollUntilStill (view, now);
        EXPECT_EQ (audioNoticePainted (view), standalone) << "no device open yet";

        // Settled again, so that the next poll answers for prepareToPlay alone.
        pollUntilStill (view, now);
        processor.prepareToPlay (48000.0, 256);
        EXPECT_EQ (view.pollForChanges(), standalone) << "the header is painted again";
        EXPECT_FALSE (audioNoticePainted (view)) << "a device is open";

        pollUntilStill (view, now);
        processor.releaseResources();
        // The plug-in shows no notice that could change with the device, so it must not ask for a
        // paint here.
        EXPECT_EQ (view.pollForChanges(), standalone);
        EXPECT_EQ (audioNoticePainted (view), standalone) << "the device closed";
    }
}
} // namespace quillotone::test
