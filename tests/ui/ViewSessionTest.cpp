/*
 * Runs the view together with the processor's session controller, both on the fixture's clock, and
 * checks where they meet: glides, held knobs, answers by key and pointer, the history strip and
 * polling. Proposals finish in the background and arrive through the message loop, so a test waits
 * for them, while glides and wheel rests advance when a test moves now and calls the timers.
 * Several tests write a pending offer or the history straight into the controller to avoid a
 * search. The view learns of such changes when it polls, which is why the order of change, clock
 * and poll matters.
 */
#include "ViewFixture.h"
#include "controller/ControllerHarness.h"
#include "ui/design/DesignTokens.h"
#include "ui/geometry/AnswerAreaGeometry.h"

namespace quillotone::test
{
namespace
{
// The view on a processor whose session controller runs on this test's message loop, both under
// the fixture's clock.
class ViewSession : public ViewFixture
{
protected:
    // The processor belongs to the base class and is already built here, so the reference can be
    // bound before the constructor runs.
    GuessController& controller = *processor.guessController;

    ViewSession()
    {
        controller.clock = [this] { return now; };
        processor.prepareToPlay (48000.0, 256);
    }

    void waitForProposal()
    {
        // The message loop has to run for a proposal to arrive. A failed ASSERT leaves this helper
        // and not the test that called it.
        ASSERT_TRUE (quillotone::testing::ControllerHarness::pumpUntil ([this] { return ! controller.isBusy(); }));
    }

    void reachLine()
    {
        // The first proposal is a gallery. Auditioning a tile and asking again answers it, and the
        // next proposal is the line that the slider tests need.
        controller.proposeNext (false);
        waitForProposal();
        ASSERT_TRUE (controller.pendingGallery.has_value());
        controller.auditionTile (0);
        controller.proposeNext (false);
        waitForProposal();
        ASSERT_TRUE (controller.pendingLine.has_value());
    }

    // Glides a continuous, searched parameter from one normalised value to another.
    void glide (const char* id, float from, float to)
    {
        controller.glideEnabled = true;
        // The start must be set before currentValues is read, so that the set passed on differs
        // from the present sound in this one parameter alone.
        setValue (id, from);
        auto values = controller.currentValues();
        const int i = index (id);
        // Value sets hold plain values, so the normalised target is converted first.
        values[static_cast<size_t> (i)] = parameter (id).convertFrom0to1 (to);
        controller.applyValues (values, true);
        ASSERT_TRUE (controller.glideProgress (i).has_value());
    }

    // The sound the parameters hold, with the filter cutoff at another normalised value.
    std::vector<float> withCutoff (float normalised)
    {
        auto values = controller.currentValues();
        values[static_cast<size_t> (index ("flt1_cutoff"))] = parameter ("flt1_cutoff").convertFrom0to1 (normalised);
        return values;
    }

    void offerGallery()
    {
        PendingGallery gallery;
        for (const float cutoff : { 0.3f, 0.1f })
        {
            guess::Candidate candidate;
            // The tiles differ from the present sound just in the cutoff. Key '2' chooses the
            // second, with 0.1, which is far from any value the user holds in these tests.
            candidate.values = withCutoff (cutoff);
            gallery.candidates.push_back (candidate);
            gallery.loudness.push_back (0.1f);
        }
        controller.pendingGallery = gallery;
    }

    void offerLine()
    {
        // An earlier step may have switched to Rate, so this is turned off before a line is
        // offered.
        controller.rateMode = false;
        PendingLine line;
        line.line.start = controller.engine.current;
        // Moving along this line pulls the cutoff towards 0.9, so a held knob that was not left
        // out would visibly move.
        line.line.farEnd.values = withCutoff (0.9f);
        controller.pendingLine = line;
    }

    // Both timers, as the message loop runs them, while the clock moves on.
    void runFor (double ms)
    {
        for (double t = 0.0; t < ms; t += 16.0)
        {
            // The clock moves first, then the controller's timer and then the view's, so the view
            // sees the controller's state for the same moment. A run of 160 ms is ten rounds.
            now += 16.0;
            controller.timerCallback();
            view->timerCallback();
        }
    }

    enum class Hold { drag, wheel };

    // Holds the filter cutoff (by a drag or by the wheel) through an operation that sets the
    // parameters, then lets go: the knob keeps the user's value inside one gesture of theirs, and
    // the value stands as their edit.
    void holdThrough (Hold hold, const char* what, const std::function<void()>& operation)
    {
        SCOPED_TRACE (juce::String (what) + (hold == Hold::drag ? " during a drag" : " while the wheel turns"));
        const int cutoff = index ("flt1_cutoff");
        regions ({ { { 100, 100, 40, 40 }, "knob:flt1_cutoff" } });
        setValue ("flt1_cutoff", 0.5f);
        GestureCounter gestures (parameter ("flt1_cutoff"));
        if (hold == Hold::drag)
        {
            press (120, 120);
            // 17 px up of 170 take the knob from 0.5 to 0.6.
            dragTo (120, 103);
        }
        else
            wheel (120, 120, 0.5f);
        const float held = value ("flt1_cutoff");
        // Without a real hold the checks below would say nothing, so it is confirmed before the
        // operation starts.
        ASSERT_TRUE (controller.isHeldByUser (cutoff));

        operation();
        EXPECT_FALSE (controller.isChanged (cutoff)) << "a knob the guess did not move has no mark of its change";
        runFor (160.0);
        EXPECT_FALSE (controller.glideProgress (cutoff).has_value());
        EXPECT_EQ (value ("flt1_cutoff"), held);
        if (hold == Hold::drag)
        {
            // 34 px above the press make 0.5 + 34 / 170 = 0.7. The drag still counts from its own
            // start, whatever the operation set meanwhile.
            dragTo (120, 86);
            EXPECT_NEAR (value ("flt1_cutoff"), 0.7f, 1e-4f) << "the knob follows the pointer";
            release (120, 86);
        }
        else
            runFor (ui::QuillotoneView::wheelRestMs);
        EXPECT_FALSE (controller.isHeldByUser (cutoff));

        const float letGo = value ("flt1_cutoff");
        runFor (600.0);
        EXPECT_EQ (value ("flt1_cutoff"), letGo) << "the user's value stands";
        ASSERT_TRUE (controller.engine.pendingTweak.has_value()) << "and is their edit";
        // Just the cutoff's entry is compared, as this is the parameter the user held.
        EXPECT_EQ ((*controller.engine.pendingTweak)[static_cast<size_t> (cutoff)], controller.currentValues()[static_cast<size_t> (cutoff)]);
        // The operation must neither split the user's gesture nor open a second one inside it.
        EXPECT_EQ (gestures.begun, 1);
        EXPECT_EQ (gestures.mostOpen, 1);
        EXPECT_EQ (gestures.open, 0);
    }
};

TEST_F (ViewSession, GlidingKnobsSwingAtMostSlightlyPastTheirTarget)
{
    // The way is 0.4 in both directions and the swing may go a tenth of it too far: up to 0.64
    // when rising to 0.6, down to 0.16 when falling to 0.2.
    const struct { float from, to; } cases[] { { 0.2f, 0.6f }, { 0.6f, 0.2f } };
    for (const auto& c : cases)
    {
        glide ("flt1_cutoff", c.from, c.to);
        const int i = index ("flt1_cutoff");
        float extreme = c.from;
        // The loop ends with the glide; 120 steps of 8 ms are a limit of 960 ms, so a glide that
        // does not finish fails the next check instead of hanging the test.
        for (int step = 0; step < 120 && controller.glideProgress (i); ++step)
        {
            now += 8.0;
            controller.timerCallback();
            // What is measured is the value the view draws for the knob, not the value of the
            // parameter.
            const float drawn = view->displayedValue (i);
            extreme = c.to > c.from ? std::max (extreme, drawn) : std::min (extreme, drawn);
        }
        EXPECT_FALSE (controller.glideProgress (i).has_value());
        if (c.to > c.from)
            EXPECT_LE (extreme, 0.64f + 1e-5f);
        else
            EXPECT_GE (extreme, 0.16f - 1e-5f);
        EXPECT_NE (extreme, c.to); // it did swing past
        EXPECT_NEAR (view->displayedValue (i), c.to, 1e-5f);
    }
}

TEST_F (ViewSession, PressingAGlidingKnobEndsTheGlideFirst)
{
    GestureCounter gestures (parameter ("flt1_cutoff"));
    glide ("flt1_cutoff", 0.2f, 0.6f);
    regions ({ { { 100, 100, 40, 40 }, "knob:flt1_cutoff" } });
    // The glide has to be over before the user's gesture begins, or two gestures would be open on
    // one parameter.
    press (120, 120);
    EXPECT_FALSE (controller.glideProgress (index ("flt1_cutoff")).has_value());
    dragTo (120, 103);
    release (120, 103);
    EXPECT_EQ (gestures.open, 0);
    EXPECT_LE (gestures.mostOpen, 1);
    // Plenty of time for a glide that was still running to reach 0.6. The clock did not move
    // before the press, so the knob was near 0.2, and 17 px add 0.1.
    now += 1000.0;
    controller.timerCallback();
    EXPECT_NEAR (value ("flt1_cutoff"), 0.3f, 0.02f); // where the user left it, not the glide's target
}

TEST_F (ViewSession, AKnobTheUserHoldsIsLeftOutOfEveryValueSet)
{
    for (const auto hold : { Hold::drag, Hold::wheel })
    {
        holdThrough (hold, "a guess arriving", [this] {
            // Drops an offer left by an earlier step, so the proposal waited for is a new one.
            controller.dropPendingProposal();
            controller.proposeNext (false);
            waitForProposal();
        });
        offerGallery();
        holdThrough (hold, "a key auditioning a tile", [this] { EXPECT_TRUE (typeCharacter ('2')); });
        offerLine();
        holdThrough (hold, "a slider key", [this] { EXPECT_TRUE (key (juce::KeyPress::leftKey)); });
        offerLine();
        holdThrough (hold, "the switch to Rate", [this] { controller.setRateMode (true); });
        holdThrough (hold, "a recall", [this] { controller.recallHistory (0); });
        holdThrough (hold, "the end of a comparison", [this] {
            // A comparison is set up by hand. Ending it brings back the stored values, whose
            // cutoff of 0.95 must not reach the held knob.
            controller.comparing = true;
            controller.valuesBeforeCompare = withCutoff (0.95f);
            EXPECT_TRUE (key (juce::KeyPress::escapeKey));
        });
    }
}

TEST_F (ViewSession, KnobMarksTheGuessesChangeUntilTheUserTouchesIt)
{
    const int i = index ("flt1_cutoff");
    controller.changedParams.insert (i);
    juce::Image image (juce::Image::ARGB, 200, 200, true);
    {
        juce::Graphics g (image);
        view->painter().drawKnob (g, 100, 100, 20, i, false, false);
    }
    // The point is 24 px below the centre of a knob of radius 20, so the mark lies outside its
    // body.
    EXPECT_EQ (image.getPixelAt (100, 124), ui::tokenColour ("accent"));

    glide ("flt1_cutoff", 0.2f, 0.6f);
    // Inserted again after glide() has set values, so that the missing colour comes from the glide
    // and not from an empty set.
    controller.changedParams.insert (i);
    juce::Image gliding (juce::Image::ARGB, 200, 200, true);
    {
        juce::Graphics g (gliding);
        view->painter().drawKnob (g, 100, 100, 20, i, false, false);
    }
    EXPECT_NE (gliding.getPixelAt (100, 124), ui::tokenColour ("accent"));

    regions ({ { { 80, 80, 40, 40 }, "knob:flt1_cutoff" } });
    // A press without movement is already a touch: the mark goes although the value stays.
    press (100, 100);
    release (100, 100);
    EXPECT_FALSE (controller.isChanged (i));
}

TEST_F (ViewSession, EscapeClosesAPopoverFirstThenEndsTheComparison)
{
    // Without glides the values are set at once, so no timer calls are needed here.
    controller.glideEnabled = false;
    reachLine();
    controller.proposeNext (false);
    waitForProposal();
    controller.dropPendingProposal();
    // Going back to the first sound after later proposals leaves two sounds to compare.
    controller.recallHistory (0);
    ASSERT_TRUE (controller.canCompare());
    controller.startCompare();
    ASSERT_TRUE (controller.comparing);

    view->popovers.settings = true;
    // One Escape does one thing: the popover goes first and the comparison needs a second press.
    EXPECT_TRUE (key (juce::KeyPress::escapeKey));
    EXPECT_FALSE (view->popovers.settings);
    EXPECT_TRUE (controller.comparing);
    EXPECT_TRUE (key (juce::KeyPress::escapeKey));
    EXPECT_FALSE (controller.comparing);
}

TEST_F (ViewSession, GalleryKeysAuditionAndAnswer)
{
    controller.proposeNext (false);
    waitForProposal();
    ASSERT_EQ (controller.answerKind(), AnswerKind::Gallery);
    // Keys count tiles from 1 and the gallery counts from 0, so '3' auditions tile 2. '5' has no
    // tile and is refused, which leaves the choice alone.
    EXPECT_TRUE (typeCharacter ('3'));
    EXPECT_EQ (controller.pendingGallery->auditioned, 2);
    EXPECT_FALSE (typeCharacter ('5'));
    EXPECT_EQ (controller.pendingGallery->auditioned, 2);
    // '0' answers the gallery and starts the next proposal, which is awaited below so that it does
    // not outlast the test.
    EXPECT_TRUE (typeCharacter ('0'));
    EXPECT_TRUE (controller.isBusy());
    waitForProposal();
}

TEST_F (ViewSession, SliderKeysMoveTheLine)
{
    reachLine();
    ASSERT_EQ (controller.answerKind(), AnswerKind::Slide);
    const juce::ModifierKeys shift (juce::ModifierKeys::shiftModifier), ctrl (juce::ModifierKeys::ctrlModifier);
    // The steps build on each other from position 1. An arrow moves by 0.05 and with shift by
    // 0.01: 1, 0.95, 0.94, then 0.99, and the next step stops at 1. Ctrl with an arrow and shift
    // with Home are refused.
    const struct { int code; juce::ModifierKeys mods; bool used; double position; } steps[] {
        { juce::KeyPress::leftKey, {}, true, 0.95 },   { juce::KeyPress::leftKey, shift, true, 0.94 },
        { juce::KeyPress::leftKey, ctrl, false, 0.94 }, { juce::KeyPress::rightKey, {}, true, 0.99 },
        { juce::KeyPress::rightKey, {}, true, 1.0 },    { juce::KeyPress::homeKey, {}, true, 0.0 },
        { juce::KeyPress::homeKey, shift, false, 0.0 }, { juce::KeyPress::endKey, {}, true, 1.0 },
    };
    for (const auto& s : steps)
    {
        EXPECT_EQ (key (s.code, s.mods), s.used) << s.code;
        EXPECT_NEAR (controller.pendingLine->position, s.position, 1e-9) << s.code;
    }
    // The visited range widens with each position reached and does not shrink, so after Home and
    // End it covers the whole line.
    EXPECT_DOUBLE_EQ (view->answer.visitedMin, 0.0);
    EXPECT_DOUBLE_EQ (view->answer.visitedMax, 1.0);

    // A focused knob takes the arrows for itself.
    view->input.focus = "knob:flt1_cutoff";
    EXPECT_TRUE (key (juce::KeyPress::leftKey));
    EXPECT_DOUBLE_EQ (controller.pendingLine->position, 1.0);
}

// The answer slider follows the pointer: the thumb is drawn where the line was pressed or dragged to.
TEST_F (ViewSession, SliderThumbFollowsThePointer)
{
    reachLine();
    regions ({ { { 260, 184, 344, 44 }, "slide" } });
    // The track is inset by 16 px in the region and runs from x 276 to 588, which is 312 px: x 354
    // gives (354 - 276) / 312 = 0.25.
    const struct { float x; double position; } cases[] { { 432.0f, 0.5 }, { 276.0f, 0.0 }, { 588.0f, 1.0 }, { 354.0f, 0.25 } };
    press (cases[0].x, 200);
    for (const auto& c : cases)
    {
        dragTo (c.x, 200);
        ASSERT_TRUE (controller.pendingLine.has_value());
        EXPECT_DOUBLE_EQ (controller.pendingLine->position, c.position) << c.x;
        EXPECT_FLOAT_EQ (ui::sliderXForPosition (controller.pendingLine->position), c.x);
    }
    // x 700 is outside the region, which ends at 604; the drag goes on and the position stops at
    // 1.
    dragTo (700, 200); // past the far end the thumb stays at it
    EXPECT_DOUBLE_EQ (controller.pendingLine->position, 1.0);
    release (700, 200);
    EXPECT_DOUBLE_EQ (view->answer.visitedMin, 0.0);
    EXPECT_DOUBLE_EQ (view->answer.visitedMax, 1.0);
}

TEST_F (ViewSession, ReturnGuessesAndKeepsTheSliderAnswer)
{
    reachLine();
    // The view takes note of the present proposal first, so the later poll can recognise the next
    // one as new.
    view->pollForChanges();
    EXPECT_TRUE (key (juce::KeyPress::returnKey));
    EXPECT_TRUE (controller.isBusy());
    EXPECT_TRUE (view->answer.keptOnSlider);
    EXPECT_EQ (view->answer.pickedTile, -1);
    // Read while the search is running, so the count must differ once the proposal has arrived.
    const int proposals = controller.proposalCount;
    waitForProposal();
    ASSERT_NE (controller.proposalCount, proposals);
    // The poll that finds the new proposal drops the kept answer and starts the visited range at
    // the new line's position, or at 1 if there is no line.
    EXPECT_TRUE (view->pollForChanges());
    EXPECT_FALSE (view->answer.keptOnSlider);
    EXPECT_DOUBLE_EQ (view->answer.visitedMin, controller.pendingLine ? controller.pendingLine->position : 1.0);
}

TEST_F (ViewSession, HistoryScrollCountsThePaintedItems)
{
    // The first sound's description must be in before the history is rewritten under the controller.
    waitForProposal();
    auto& history = controller.engine.history;
    // A copy, because assign() below replaces the elements and a reference into the history would
    // not survive it.
    const auto entry = history.front();
    // 32 shown entries and 4 hidden gallery candidates; with a pending offer the strip paints 33.
    history.assign (36, entry);
    for (size_t i = 32; i < 36; ++i)
        history[i].shown = false;
    // The pending offer adds one item: 33 * 24 = 792 px in a strip of 784 px leaves 8 px to
    // scroll.
    controller.pendingLine = PendingLine {};

    // No stored scroll means the end of the strip. Turning further that way stays at 8, and the
    // turn back stops at 0.
    wheel (400, 100, -0.05f); // from the end: maximum scroll 8 of 33 items at 24 px
    ASSERT_TRUE (view->navigation.historyScroll.has_value());
    EXPECT_FLOAT_EQ (*view->navigation.historyScroll, 8.0f);
    wheel (400, 100, 0.5f);
    EXPECT_FLOAT_EQ (*view->navigation.historyScroll, 0.0f);

    controller.pendingLine.reset(); // 32 items fill the 784 px exactly: nothing scrolls
    view->navigation.historyScroll.reset();
    wheel (400, 100, 0.5f);
    EXPECT_FALSE (view->navigation.historyScroll.has_value());

    // 40 items are 960 px, so the end is at 960 - 784 = 176. A turn of 0.5 takes off 60, which
    // leaves 116.
    history.assign (40, entry);
    wheel (400, 100, 0.5f);
    EXPECT_FLOAT_EQ (*view->navigation.historyScroll, 116.0f);

    regions ({ { { 24, 140, 840, 14 }, "histbar" } });
    view->navigation.historyScroll.reset();
    press (400, 145);
    // The drag starts from the end at 176 and takes off 70 / 840 * 960 = 80, which leaves 96. The
    // drag far to the left stops at 0.
    dragTo (330, 145); // 70 px of 840 move 80 of the 960 px content
    EXPECT_FLOAT_EQ (*view->navigation.historyScroll, 96.0f);
    dragTo (-500, 145);
    EXPECT_FLOAT_EQ (*view->navigation.historyScroll, 0.0f);
    release (-500, 145);
    history.assign (1, entry);
}

TEST_F (ViewSession, RefreshFollowsConfidenceAndHistoryGrowth)
{
    // The first poll records the present state; just what differs from it afterwards counts as a
    // change.
    view->pollForChanges();
    controller.engine.lastConfidence = 0.6f;
    view->navigation.historyScroll = 40.0f;
    controller.notifyChanged();
    EXPECT_TRUE (view->poll.needsRefresh);
    // The clock moves before the poll, and the poll's time is what the animation start times must
    // show.
    now += 16.0;
    // A history that grows clears the user's scroll and opens the growth window.
    controller.engine.history.push_back (controller.engine.history.front());
    EXPECT_TRUE (view->pollForChanges());
    EXPECT_EQ (view->animation.temperatureLevel, 2);
    EXPECT_EQ (view->animation.previousTemperatureLevel, 0);
    EXPECT_EQ (view->animation.temperatureChangedAt, now);
    EXPECT_FALSE (view->navigation.historyScroll.has_value());
    EXPECT_EQ (view->animation.historyGrewAt, now);
    controller.engine.history.pop_back();
}

TEST_F (ViewSession, AnEditorOpeningOnASearchReplaysNoAnimation)
{
    waitForProposal(); // the first sound's description, before the history is rewritten
    const auto entry = controller.engine.history.front();
    const struct { float confidence; int entries, level; } cases[] { { 0.0f, 1, 0 }, { 0.6f, 5, 2 }, { 0.9f, 12, 3 } };
    for (const auto& c : cases)
    {
        controller.engine.lastConfidence = c.confidence;
        controller.engine.history.assign (static_cast<size_t> (c.entries), entry);
        // A view opened in the middle of a search must take over the level and the history length
        // it finds. Treated as changes, they would start animations for events that happened
        // earlier.
        view = std::make_unique<ui::QuillotoneView> (processor);
        view->clock = [this] { return now; };
        // The second tick shows that the first poll really stored the state: an animation must not
        // start late either. -1 stands for one that has not started.
        for (int tick = 0; tick < 2; ++tick, now += 16.0)
        {
            view->pollForChanges();
            EXPECT_EQ (view->animation.temperatureLevel, c.level) << c.confidence;
            EXPECT_EQ (view->animation.previousTemperatureLevel, c.level) << c.confidence;
            EXPECT_EQ (view->animation.temperatureChangedAt, -1.0) << c.confidence;
            EXPECT_EQ (view->animation.historyLength, c.entries) << c.confidence;
            EXPECT_EQ (view->animation.historyGrewAt, -1.0) << c.confidence;
        }
    }
    controller.engine.history.assign (1, entry);
}

TEST_F (ViewSession, BusyKeepsPaintingAndTheClosedViewIsForgotten)
{
    ASSERT_TRUE (static_cast<bool> (controller.onChange));
    controller.proposeNext (false);
    // While a proposal is being worked out each poll asks for a repaint, even if nothing else
    // changed between the ticks.
    for (int tick = 0; tick < 3; ++tick, now += 16.0)
        EXPECT_TRUE (view->pollForChanges());
    // The controller outlives the view, so the closing view has to remove its callback, or the
    // arriving proposal would call into a destroyed object. The search itself goes on and delivers
    // its gallery.
    view.reset();
    EXPECT_FALSE (static_cast<bool> (controller.onChange));
    waitForProposal();
    EXPECT_TRUE (controller.pendingGallery.has_value());
}
} // namespace
} // namespace quillotone::test
