/*
 * Checks the editor's size and scale, and when the view asks to be repainted. The editor tests
 * compare the window size with the scale kept in the processor's interfaceState. The timer tests
 * move the clock by hand: they advance now, call pollForChanges() and take true as a request to
 * paint. Changes left over from construction would spoil such counts, so most of these tests call
 * settle() first.
 */
#include "ViewFixture.h"
#include "ui/QuillotoneEditor.h"

namespace quillotone::test
{
namespace
{
// The window is 1100 by 700 times the scale, which is held within 0.75 and 2 and written back: a
// stored 3.0 becomes 2.0 and gives 2200 by 1400. With nothing stored the scale is 1, whereas text
// converts to 0 and ends at 0.75.
TEST (EditorFrame, StoredScaleIsClampedAndKept)
{
    const struct { juce::var stored; int width, height; double kept; } cases[] {
        { 3.0, 2200, 1400, 2.0 }, { 0.5, 825, 525, 0.75 }, { juce::var(), 1100, 700, 1.0 },
        { 1.5, 1650, 1050, 1.5 }, { 1.25, 1375, 875, 1.25 }, { "nonsense", 825, 525, 0.75 },
    };
    for (const auto& c : cases)
    {
        QuillotoneProcessor processor;
        // The void case leaves the property unset, to test the default.
        if (! c.stored.isVoid())
            processor.interfaceState.setProperty ("scale", c.stored, nullptr);
        const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        EXPECT_TRUE (processor.hasEditor());
        EXPECT_EQ (editor->getWidth(), c.width) << c.stored.toString();
        EXPECT_EQ (editor->getHeight(), c.height) << c.stored.toString();
        EXPECT_DOUBLE_EQ (static_cast<double> (processor.interfaceState["scale"]), c.kept) << c.stored.toString();
    }
}

TEST (EditorFrame, HostResizeScalesTheViewAndStaysInLimits)
{
    QuillotoneProcessor processor;
    QuillotoneEditor editor (processor);
    auto& view = editor.getView();
    EXPECT_EQ (view.getBounds(), juce::Rectangle<int> (0, 0, 1100, 700));
    EXPECT_TRUE (editor.isResizable());
    ASSERT_NE (editor.getConstrainer(), nullptr);
    EXPECT_NEAR (editor.getConstrainer()->getFixedAspectRatio(), 1100.0 / 700.0, 1e-6);
    // The limits are the design size times the smallest and largest scale: 1100 * 0.75 = 825 and
    // 700 * 2 = 1400.
    EXPECT_EQ (editor.getConstrainer()->getMinimumWidth(), 825);
    EXPECT_EQ (editor.getConstrainer()->getMaximumHeight(), 1400);

    editor.setSize (1650, 1050);
    EXPECT_FLOAT_EQ (view.scale, 1.5f);
    EXPECT_TRUE (view.getTransform() == juce::AffineTransform::scale (1.5f));
    EXPECT_DOUBLE_EQ (static_cast<double> (processor.interfaceState["scale"]), 1.5);
    // The view keeps its design size at every scale tried; the transform alone makes it larger on
    // screen.
    EXPECT_EQ (view.getBounds(), juce::Rectangle<int> (0, 0, 1100, 700));

    const struct { const char* id; int width, height; } sizes[] {
        { "size:0", 825, 525 }, { "size:1", 1100, 700 }, { "size:2", 1375, 875 }, { "size:4", 2200, 1400 },
    };
    for (const auto& s : sizes)
    {
        // The action is sent to the view, but it is the editor's window that must change. Each
        // entry differs from the size before it, starting from 1650 by 1050, so none can pass by
        // doing nothing.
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
        // The limit of 200 ticks keeps a view that never comes to rest from hanging the test.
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
    settle();
    setValue ("flt1_cutoff", 0.25f);
    int paints = 0;
    // The clock moves after the poll, so the first poll comes right after the change. A change
    // that is missed or reported twice gives a sum other than 1.
    for (int tick = 0; tick < 10; ++tick, now += 16.0)
        paints += view->pollForChanges() ? 1 : 0;
    EXPECT_EQ (paints, 1);
}

TEST_F (ViewTimer, MetersJumpUpAndFallByATenthPerTick)
{
    settle();
    processor.peakLevels[0] = 1.0f;
    EXPECT_TRUE (view->pollForChanges());
    EXPECT_FLOAT_EQ (view->meterLevels[0], 1.0f);
    processor.peakLevels[0] = 0.0f;
    float expected = 1.0f;
    int repaintingTicks = 0;
    for (int tick = 0; tick < 200; ++tick)
    {
        now += 16.0;
        expected *= 0.9f;
        const float before = view->meterLevels[0];
        const bool repaints = view->pollForChanges();
        EXPECT_NEAR (view->meterLevels[0], expected, 1e-5f);
        EXPECT_EQ (repaints, before - view->meterLevels[0] > 0.002f) << tick;
        repaintingTicks += repaints ? 1 : 0;
    }
    // A tick lowers the level by a tenth of itself, so the fall exceeds 0.002 only while the level
    // is above 0.02. As 0.9 to the power 37 is about 0.0203, that is about 38 repaints.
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
    // Painting is requested during the whole 700 ms from the start of the hover, which includes
    // the wait before the tooltip appears.
    for (now = since + 16.0; now < since + 700.0; now += 16.0)
        EXPECT_TRUE (view->pollForChanges()) << now - since;
    now = since + 701.0;
    EXPECT_FALSE (view->pollForChanges());
}

TEST_F (ViewTimer, ClosedViewLeavesTheControllerAlone)
{
    // The fixture's view goes first while the processor lives on, so a new editor must be able to
    // attach to that same processor.
    view.reset();
    QuillotoneEditor editor (processor);
    EXPECT_EQ (editor.getView().processor, &processor);
}
} // namespace
} // namespace quillotone::test
