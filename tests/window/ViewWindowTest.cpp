#include "WindowFixture.h"

#include "controller/GuessController.h"
#include "processor/QuillotoneProcessor.h"
#include "ui/QuillotoneEditor.h"
#include "ui/ViewFixture.h"
#include "ui/design/DesignTokens.h"
#include "ui/view/QuillotoneView.h"

namespace quillotone::test
{
namespace
{
// A view whose paint also registers a few elements, as the painters of the window's areas do.
struct ViewWithElements : ui::QuillotoneView
{
    using ui::QuillotoneView::QuillotoneView;
    void paint (juce::Graphics& g) override
    {
        ui::QuillotoneView::paint (g);
        auto elements = painter();
        elements.addHitRegion ({ 100, 100, 80, 24 }, "test:button");
        elements.addHitRegion ({ 200, 100, 40, 40 }, "knob:fxReverb_mix");
        elements.addHitRegion ({ 260, 100, 40, 40 }, "knob:fxChorus_mix");
        elements.addHitRegion ({ 920, 387, 72, 16 }, "rename:0");
        elements.addHitRegion ({ 1000, 387, 72, 16 }, "rename:1");
        elements.paintFocusRing (g);
    }
};

class ViewWindow : public ::testing::Test
{
protected:
    // Destroyed in reverse: first the window that shows the view, then the view, then the
    // processor it uses.
    QuillotoneProcessor processor;
    ViewWithElements view { processor };
    std::unique_ptr<TestWindow> window;

    void SetUp() override
    {
        window = std::make_unique<TestWindow> (view);
        ASSERT_TRUE (pumpUntil ([this] { return view.isShowing() && ! view.hitList.empty(); }));
        // The window manager gives the keyboard to the window under the pointer.
        PointerEvents events (view);
        movePointerTo (events, { 600, 650 });
        view.grabKeyboardFocus();
        ASSERT_TRUE (pumpUntil ([this] { return view.hasKeyboardFocus (false); })) << "the window never took the focus";
    }

    juce::Colour pixelOf (juce::Point<int> p)
    {
        // Renders the view anew for each call, so a change of focus shows at once without waiting
        // for the screen.
        return view.createComponentSnapshot (view.getLocalBounds()).getPixelAt (p.x, p.y);
    }

    bool fieldHasFocus() const { return view.rename.field.get() != nullptr && view.rename.field.get()->hasKeyboardFocus (false); }

    // Opens the rename field of a macro and types into it with real key events.
    void renameByTyping (int macro, const juce::String& text)
    {
        view.startRename (macro);
        ASSERT_TRUE (pumpUntil ([this] { return fieldHasFocus(); }));
        xdotool ("type --delay 5 " + text);
        ASSERT_TRUE (pumpUntil ([this, text] { return view.rename.field.get() != nullptr && view.rename.field.get()->getText() == text; }));
    }

    // Reads what the processor keeps, not the field, so it shows whether a name was really
    // committed.
    juce::String stored (int macro) { return processor.interfaceState[ui::QuillotoneView::macroNameKey (macro)].toString(); }

    juce::RangedAudioParameter& parameter (const char* id) { return *processor.apvts.getParameter (id); }

    // A pointer (the mouse or a pen) as the window's peer hands it on: down (or moving while down) or up.
    void point (juce::MouseInputSource::InputSourceType pointer, juce::Point<float> at, bool down)
    {
        auto* peer = view.getPeer();
        ASSERT_NE (peer, nullptr);
        const auto mods = down ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        peer->handleMouseEvent (pointer, peer->globalToLocal (view.localPointToGlobal (at)), mods, 1.0f, 0.0f,
                                juce::Time::currentTimeMillis());
    }
};

TEST_F (ViewWindow, TabShowsTheFocusRingWhileTheViewHasTheFocus)
{
    const auto unfocused = pixelOf ({ 140, 97 });
    for (int presses = 0; presses < 400 && view.input.focus != "test:button"; ++presses)
        EXPECT_TRUE (view.keyPressed (juce::KeyPress (juce::KeyPress::tabKey)));
    ASSERT_EQ (view.input.focus, "test:button");
    // The ring is 3 px outside the element, a pill for a button.
    EXPECT_EQ (pixelOf ({ 140, 97 }), ui::tokenColour ("focus"));
    EXPECT_TRUE (view.keyPressed (juce::KeyPress (juce::KeyPress::tabKey)));
    EXPECT_EQ (view.input.focus, "knob:fxReverb_mix");
    EXPECT_EQ (pixelOf ({ 197, 120 }), ui::tokenColour ("focus")); // a square around a knob
    EXPECT_EQ (pixelOf ({ 140, 97 }), unfocused);
}

TEST_F (ViewWindow, RenameIsCommittedWhenTheFieldLosesTheFocus)
{
    renameByTyping (0, "Sweep");
    clickAt (view, { 500, 600 });
    ASSERT_TRUE (pumpUntil ([this] { return view.rename.field.get() == nullptr; }));
    EXPECT_EQ (stored (0), "Sweep");
    ASSERT_TRUE (pumpUntil ([this] { return view.hasKeyboardFocus (false); })) << "the view takes the focus back";
}

TEST_F (ViewWindow, ClickingAnotherMacrosNameCommitsTheFirstAndOpensTheSecond)
{
    renameByTyping (0, "Wobble");
    clickAt (view, { 1036, 395 });
    ASSERT_TRUE (pumpUntil ([this] { return view.rename.macro == 1 && view.rename.field.get() != nullptr; }));
    EXPECT_EQ (stored (0), "Wobble");
    ASSERT_TRUE (pumpUntil ([this] { return fieldHasFocus(); }));
    ASSERT_TRUE (testing::deliverPostedMessages()); // the first field's late focus callback must not touch the second
    EXPECT_EQ (view.rename.macro, 1);
    xdotool ("type --delay 5 Rumble");
    xdotool ("key Return");
    ASSERT_TRUE (pumpUntil ([this] { return view.rename.field.get() == nullptr; }));
    EXPECT_EQ (stored (1), "Rumble");
    EXPECT_EQ (stored (0), "Wobble");
}

TEST_F (ViewWindow, ASecondPointerOnAnotherKnobEndsTheFirstKnobsGesture)
{
    using Pointer = juce::MouseInputSource::InputSourceType;
    auto &reverb = parameter ("fxReverb_mix"), &chorus = parameter ("fxChorus_mix");
    reverb.setValueNotifyingHost (0.5f);
    chorus.setValueNotifyingHost (0.5f);
    GestureCounter reverbGestures (reverb), chorusGestures (chorus);

    point (Pointer::mouse, { 220, 120 }, true);
    point (Pointer::mouse, { 220, 103 }, true);
    EXPECT_NEAR (reverb.getValue(), 0.6f, 1e-4f);
    point (Pointer::pen, { 280, 120 }, false); // a pen comes near before it touches
    point (Pointer::pen, { 280, 120 }, true);
    EXPECT_EQ (reverbGestures.open, 0) << "the first knob is let go";
    EXPECT_EQ (chorusGestures.open, 1);

    // The mouse goes on moving and is released: neither knob follows it.
    point (Pointer::mouse, { 220, 60 }, true);
    point (Pointer::mouse, { 220, 60 }, false);
    EXPECT_NEAR (reverb.getValue(), 0.6f, 1e-4f);
    EXPECT_FLOAT_EQ (chorus.getValue(), 0.5f);
    EXPECT_EQ (chorusGestures.open, 1);

    point (Pointer::pen, { 280, 103 }, true);
    EXPECT_NEAR (chorus.getValue(), 0.6f, 1e-4f);
    point (Pointer::pen, { 280, 103 }, false);
    for (const auto* gestures : { &reverbGestures, &chorusGestures })
    {
        EXPECT_EQ (gestures->begun, 1);
        EXPECT_EQ (gestures->mostOpen, 1);
        EXPECT_EQ (gestures->open, 0);
    }
}

TEST_F (ViewWindow, AKeyHeldOnAKnobKeepsTheGuessOffItUntilItIsReleased)
{
    auto& controller = *processor.guessController;
    auto& reverb = parameter ("fxReverb_mix");
    const int i = params::paramIndexOf ("fxReverb_mix");
    reverb.setValueNotifyingHost (0.5f);
    GestureCounter gestures (reverb);
    view.input.focus = "knob:fxReverb_mix";

    xdotool ("keydown Up");
    ASSERT_TRUE (pumpUntil ([&] { return controller.isHeldByUser (i); }));
    const float held = reverb.getValue();
    EXPECT_GE (held, 0.51f - 1e-5f);
    auto values = controller.currentValues();
    values[static_cast<size_t> (i)] = 0.05f;
    controller.applyValues (values, true);
    EXPECT_FALSE (controller.glideProgress (i).has_value());
    // The key's repeats step it on, inside the one gesture, and the guess never takes it over.
    EXPECT_TRUE (pumpUntil ([&] { return reverb.getValue() > held + 0.015f; }));
    EXPECT_TRUE (controller.isHeldByUser (i)) << "held while the key is down";
    EXPECT_FALSE (controller.glideProgress (i).has_value());

    xdotool ("keyup Up");
    ASSERT_TRUE (pumpUntil ([&] { return ! controller.isHeldByUser (i); }));
    const float letGo = reverb.getValue();
    ASSERT_TRUE (testing::deliverPostedMessages());
    EXPECT_EQ (reverb.getValue(), letGo);
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.mostOpen, 1);
    EXPECT_EQ (gestures.open, 0);
}

// The editor opens as a host opens it (on the desktop, in a window of its own) and inside a window
// beside another control that wants the keyboard (as the standalone program's options button
// does): either way its view has the keyboard with no click, and keys work at once.
TEST (EditorWindow, TheViewTakesTheKeyboardWhenItsWindowOpens)
{
    QuillotoneProcessor processor;
    for (const bool besideAButton : { false, true })
    {
        xdotool ("mousemove 2300 1500"); // the pointer away from where the window opens
        QuillotoneEditor editor (processor);
        juce::TextButton button ("Options");
        juce::Component content;
        std::unique_ptr<TestWindow> window;
        if (besideAButton)
        {
            content.setSize (editor.getWidth(), editor.getHeight() + 30);
            button.setBounds (0, 0, 80, 30);
            editor.setTopLeftPosition (0, 30);
            content.addAndMakeVisible (button);
            content.addAndMakeVisible (editor);
            window = std::make_unique<TestWindow> (content);
        }
        else
        {
            editor.setTopLeftPosition (40, 40);
            editor.addToDesktop (0);
            editor.setVisible (true);
        }
        auto& view = editor.getView();
        EXPECT_TRUE (pumpUntil ([&view] { return view.hasKeyboardFocus (false); })) << besideAButton;
        // A key pressed while the window manager is still placing the window may go to its frame
        // instead: Tab again until one arrives.
        bool arrived = false;
        for (int press = 0; press < 20 && ! arrived; ++press)
        {
            xdotool ("key Tab");
            arrived = pumpUntil ([&view] { return view.input.focus.isNotEmpty(); }, 1000.0);
        }
        EXPECT_TRUE (arrived) << besideAButton;
        window.reset();
        editor.removeFromDesktop();
    }
}

TEST (EditorWindow, CornerResizerKeepsTheAspectAndTheLimits)
{
    QuillotoneProcessor processor;
    QuillotoneEditor editor (processor);
    ASSERT_TRUE (showOnTheDesktop (editor, { 40, 40 }));

    // Drags the corner resizer by (dx, dy) px.
    const auto dragCornerBy = [&] (int dx, int dy)
    {
        PointerEvents events (editor);
        movePointerTo (events, { editor.getWidth() - 4.0f, editor.getHeight() - 4.0f });
        dragBy (events, dx, dy);
    };

    dragCornerBy (330, 0);
    EXPECT_GT (editor.getWidth(), 1100);
    EXPECT_NEAR (static_cast<double> (editor.getWidth()) / editor.getHeight(), 1100.0 / 700.0, 0.01);
    EXPECT_NEAR (static_cast<double> (processor.interfaceState["scale"]), editor.getWidth() / 1100.0, 1e-6);
    EXPECT_FLOAT_EQ (editor.getView().navigation.windowScale, static_cast<float> (editor.getWidth()) / 1100.0f);

    dragCornerBy (2000, 2000);
    EXPECT_EQ (editor.getWidth(), 2200);
    EXPECT_EQ (editor.getHeight(), 1400);
    dragCornerBy (-800, -800);
    dragCornerBy (-3000, -3000);
    EXPECT_EQ (editor.getWidth(), 825);
    EXPECT_EQ (editor.getHeight(), 525);
    EXPECT_DOUBLE_EQ (static_cast<double> (processor.interfaceState["scale"]), 0.75);
    editor.removeFromDesktop();
}
} // namespace
} // namespace quillotone::test
