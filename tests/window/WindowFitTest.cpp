#include "WindowFixture.h"

#include "host/HostFixture.h"
#include "processor/QuillotoneProcessor.h"
#include "ui/QuillotoneEditor.h"

namespace quillotone::test
{
namespace
{
// These run on a screen of 1920 x 1200 (see CMakeLists.txt), where a window at 200 % does not fit.
class WindowFit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        ASSERT_NE (display, nullptr);
        ASSERT_EQ (display->userArea, juce::Rectangle<int> (0, 0, 1920, 1200)) << "run on the 1920 x 1200 screen";
    }

    static constexpr int screenWidth = 1920, screenHeight = 1200;

    // The window's size on the screen, with the native frame where the window manager tells it.
    static juce::Rectangle<int> windowOnScreen (juce::Component& window)
    {
        auto bounds = window.getScreenBounds();
        if (auto* peer = window.getPeer())
            if (const auto frame = peer->getFrameSizeIfPresent())
                bounds = frame->addedTo (bounds);
        return bounds;
    }

    static bool hasRegion (const ui::QuillotoneView& view, const juce::String& id)
    {
        return std::any_of (view.hitList.begin(), view.hitList.end(), [&id] (const auto& r) { return r.id == id; });
    }
};

// A window with a title bar, like the standalone program's, holding an editor whose stored scale is 2:
// it opens at the largest size that fits, the Settings popover offers no larger size, and a click
// where "200%" is drawn leaves the window as it is.
TEST_F (WindowFit, StoredScaleOpensTheLargestWindowThatFits)
{
    QuillotoneProcessor processor;
    processor.interfaceState.setProperty ("scale", 2.0, nullptr);
    QuillotoneEditor editor (processor);
    TestWindow window (editor);
    window.setTopLeftPosition (0, 0);
    ASSERT_TRUE (pumpUntil ([&] { return editor.isShowing(); }));
    ASSERT_TRUE (framedByTheWindowManager (window));

    const auto placed = windowOnScreen (window);
    EXPECT_LE (placed.getWidth(), screenWidth);
    EXPECT_LE (placed.getHeight(), screenHeight);
    EXPECT_GE (placed.getHeight(), screenHeight - 40) << "the largest size that fits, not a smaller one";
    const double kept = processor.interfaceState["scale"];
    EXPECT_LT (kept, 2.0);
    EXPECT_NEAR (kept, editor.getWidth() / 1100.0, 1e-6);

    auto& view = editor.getView();
    view.performAction ("settings");
    ASSERT_TRUE (pumpUntil ([&] { return hasRegion (view, "size:3"); }));
    EXPECT_FALSE (hasRegion (view, "size:4"));
    clickAt (view, { 842.0f + 4.5f * 45.6f, 161.0f });
    EXPECT_DOUBLE_EQ (static_cast<double> (processor.interfaceState["scale"]), kept);
    EXPECT_TRUE (view.popovers.settings);
    window.setVisible (false);
}

// The corner resizer dragged to the screen's far corner stops at the largest size that fits.
TEST_F (WindowFit, CornerDragStopsAtTheScreen)
{
    QuillotoneProcessor processor;
    QuillotoneEditor editor (processor);
    ASSERT_TRUE (showOnTheDesktop (editor, { 0, 0 }));

    PointerEvents events (editor);
    movePointerTo (events, { editor.getWidth() - 4.0f, editor.getHeight() - 4.0f });
    dragBy (events, 2000, 2000);

    EXPECT_GT (editor.getWidth(), 1650);
    EXPECT_LE (editor.getWidth(), screenWidth);
    EXPECT_LE (editor.getHeight(), screenHeight);
    EXPECT_NEAR (static_cast<double> (editor.getWidth()) / editor.getHeight(), 1100.0 / 700.0, 0.01);
    EXPECT_NEAR (static_cast<double> (processor.interfaceState["scale"]), editor.getWidth() / 1100.0, 1e-6);
    editor.removeFromDesktop();
}

// In a host, an editor whose state asks for 200 % opens at the largest size that fits, and a host
// asking for a larger size is held to it.
TEST_F (WindowFit, HostedEditorFitsTheScreen)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (R"(<Quillotone stateVersion="2"><Interface scale="2.0"/></Quillotone>)"), blob);
    loadPluginState (*plugin, blob);

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (showOnTheDesktop (*editor, { 0, 0 }));
    EXPECT_LE (editor->getWidth(), screenWidth);
    EXPECT_LE (editor->getHeight(), screenHeight);
    EXPECT_GT (editor->getWidth(), 1650);

    editor->setSize (2200, 1400);
    EXPECT_TRUE (pumpUntil ([&editor] { return editor->getWidth() <= screenWidth && editor->getHeight() <= screenHeight; }))
        << "the plug-in does not hold the host to the screen";
    EXPECT_LE (editor->getWidth(), screenWidth);
    EXPECT_LE (editor->getHeight(), screenHeight);
    editor.reset();
    ASSERT_TRUE (testing::deliverPostedMessages());
}
} // namespace
} // namespace quillotone::test
