/*
 * Drives the guess controller through a real processor and checks what its proposals, answers,
 * glides, previews and saves leave behind. In the fixture, time is the variable now, so time
 * limits are crossed by adding to it, and timerCallback is often called by hand to make one tick
 * happen at a known moment. Proposals run as jobs away from the message thread, and their results
 * arrive while pumpUntil runs the message loop. The offer alternates in form: a gallery of tiles
 * to audition, or a line answered with a slider or a rating. The tests at the end cover
 * destruction while a job is still running.
 */
#include "tests/controller/ControllerHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quillotone
{
using ControllerTest = testing::ControllerHarness;

TEST (ListeningPoolSize, OneLessThanTheHardwareThreadsFromOneToThree)
{
    struct Case { unsigned hardware; int threads; };
    // One thread is left free, with a floor of 1 and a ceiling of 3: 3 gives 2, while 16 stops at
    // 3. Zero must give 1 and not wrap around in the unsigned subtraction.
    for (const auto c : { Case { 0, 1 }, Case { 1, 1 }, Case { 2, 1 }, Case { 3, 2 }, Case { 4, 3 }, Case { 16, 3 } })
        EXPECT_EQ (ListeningPool::threadCountFor (c.hardware), c.threads) << c.hardware;
}

TEST_F (ControllerTest, AFreshControllerStartsSearchOneAroundThePresentSound)
{
    EXPECT_EQ (controller.searchNumber, 1);
    // The search starts with one entry holding the parameters as they are, and with nothing on
    // offer the only possible answer is a rating.
    ASSERT_EQ (controller.engine.historySize(), 1);
    EXPECT_EQ (controller.engine.history[0].patch, controller.currentValues());
    EXPECT_FALSE (controller.isBusy());
    EXPECT_EQ (controller.answerKind(), AnswerKind::Rate);
}

TEST_F (ControllerTest, TwoPressesStartOneJobAndGuessingShowsAfter150Ms)
{
    controller.proposeNext (false);
    // The second press meets a busy controller and must start nothing; proposalCount below shows
    // it.
    controller.proposeNext (false);
    EXPECT_TRUE (controller.isBusy());
    // The clock moves by hand to 149 and then 151 ms, either side of the limit, whatever time the
    // job really takes.
    now += 149.0;
    EXPECT_FALSE (controller.isBusyVisible());
    now += 2.0;
    EXPECT_TRUE (controller.isBusyVisible());

    ASSERT_TRUE (pumpUntil ([this] { return ! controller.isBusy(); }));
    // The 150 ms have long passed, so only the end of the job can hide the indicator.
    EXPECT_FALSE (controller.isBusyVisible());
    EXPECT_EQ (controller.proposalCount, 1);
    ASSERT_TRUE (controller.pendingGallery.has_value());
    EXPECT_EQ (controller.pendingGallery->candidates.size(), 4u);
    // The loudness list runs parallel to the candidates, one value per tile.
    EXPECT_EQ (controller.pendingGallery->loudness.size(), 4u);
    EXPECT_EQ (controller.answerKind(), AnswerKind::Gallery);
    // The job's result was installed once: a second result would have counted again.
    ASSERT_TRUE (testing::deliverPostedMessages());
    EXPECT_EQ (controller.proposalCount, 1);
}
} // namespace quillotone

namespace quillotone
{
using ControllerTest = testing::ControllerHarness;

TEST_F (ControllerTest, NoneOfTheseAnswersNothingAndStillProposes)
{
    propose();
    const int before = controller.engine.historySize();
    controller.chooseNone();
    ASSERT_TRUE (pumpUntil ([this] { return ! controller.isBusy(); }));
    EXPECT_EQ (controller.proposalCount, 2);
    EXPECT_TRUE (controller.pendingGallery.has_value());
    // The proposal may or may not add entries of its own. Each one added must be marked as not
    // shown, because declining the gallery is not an answer about any sound.
    for (int i = before; i < controller.engine.historySize(); ++i)
        EXPECT_FALSE (controller.engine.history[static_cast<size_t> (i)].shown) << "no tile was picked";
}

TEST_F (ControllerTest, APickedTileEntersTheHistoryMeasuredAndALineFollows)
{
    propose();
    controller.auditionTile (2);
    // Copied now, because the next proposal takes the gallery away.
    const auto tile = controller.pendingGallery->candidates[2].values;
    propose();
    // Proposing answers the open gallery with the auditioned tile, which becomes the current entry
    // with its values unchanged.
    const auto& current = currentEntry();
    EXPECT_EQ (current.patch, tile);
    EXPECT_GT (current.loudness, 0.0f);
    ASSERT_TRUE (controller.pendingLine.has_value());
    EXPECT_EQ (controller.answerKind(), AnswerKind::Slide);
    // A new line starts with the slider at its far end, the position whose loudness is known.
    EXPECT_DOUBLE_EQ (controller.pendingLine->position, 1.0);
    EXPECT_GT (controller.pendingLine->endLoudness, 0.0f);
}

TEST_F (ControllerTest, ASlideAnswerCommitsTheLineAtTheSliderPosition)
{
    reachLine();
    controller.setLinePosition (0.4);
    // Worked out before propose, which consumes the pending line.
    const auto point = controller.engine.pointOnLine (controller.pendingLine->line, 0.4);
    EXPECT_FALSE (controller.isGliding()) << "the slider moves the sound directly";
    // A bare entry made only so that the present parameters can be checked with the controller's
    // own comparison, not for exact equality.
    guess::HistoryEntry atPoint;
    atPoint.patch = point;
    EXPECT_FALSE (controller.differsFromEntry (controller.currentValues(), atPoint));
    propose();
    const auto& kept = currentEntry();
    // An answer of 1 marks an entry that came from answering a line.
    EXPECT_EQ (kept.answer, 1);
    EXPECT_FALSE (controller.differsFromEntry (point, kept));
}

TEST_F (ControllerTest, RatingALineNeedsRateModeAndTogglesOnTheSameRating)
{
    reachLine();
    const int before = controller.engine.historySize();
    // In slide mode a rating must leave both the line and the history as they were.
    controller.rate (4);
    EXPECT_EQ (controller.engine.historySize(), before) << "a line in slide mode is answered with the slider";
    EXPECT_TRUE (controller.pendingLine.has_value());

    controller.setRateMode (true);
    EXPECT_EQ (controller.answerKind(), AnswerKind::Rate);
    // Read before the rating, which turns the far end into a history entry and drops the line.
    const float endLoudness = controller.pendingLine->endLoudness;
    controller.rate (4);
    EXPECT_FALSE (controller.pendingLine.has_value());
    const auto& rated = currentEntry();
    EXPECT_EQ (rated.rating, 4);
    EXPECT_FLOAT_EQ (rated.loudness, endLoudness);
    // Giving the same rating again removes it, so the entry is unrated and not rated 4 twice.
    controller.rate (4);
    EXPECT_FALSE (currentEntry().rating.has_value());
}

TEST_F (ControllerTest, ALinePendingInRateModeIsReplacedUnanswered)
{
    reachLine();
    controller.setRateMode (true);
    const int before = controller.engine.historySize();
    propose();
    // If the unanswered line were kept as well, the history could grow by two.
    EXPECT_LE (controller.engine.historySize(), before + 1) << "only the next proposal may add a sound";
    // No added entry may carry the mark of an answered line.
    for (int i = before; i < controller.engine.historySize(); ++i)
        EXPECT_NE (controller.engine.history[static_cast<size_t> (i)].answer, 1);
}

TEST_F (ControllerTest, AHintGoesOutOnceAndBuildsAFamilyGallery)
{
    controller.setHint (guess::category::bass);
    propose();
    EXPECT_TRUE (controller.hintSent);
    ASSERT_TRUE (controller.pendingGallery.has_value());
    EXPECT_EQ (controller.pendingGallery->family, std::optional<guess::SoundCategory> (guess::category::bass));
    // With a hint, each tile must come from the seeds for that hint, not from the search itself.
    for (const auto& c : controller.pendingGallery->candidates)
        EXPECT_EQ (c.source, guess::CandidateSource::hintSeed);
    EXPECT_FALSE (controller.engine.hint.has_value()) << "the gallery spent it";

    // Picking a tile and proposing again would show a hint that was still in force. The check
    // accepts no gallery as well as a gallery without a family.
    controller.auditionTile (1);
    propose();
    EXPECT_FALSE (controller.pendingGallery && controller.pendingGallery->family) << "not sent a second time";
}

TEST_F (ControllerTest, AHintChosenWhileBusyGoesOutWithTheNextProposal)
{
    controller.setHint (guess::category::bass);
    controller.proposeNext (false);
    // Set after the job has started: the running job keeps bass, and lead has to wait without
    // being marked as sent.
    controller.setHint (guess::category::lead);
    ASSERT_TRUE (pumpUntil ([this] { return ! controller.isBusy(); }));
    ASSERT_TRUE (controller.pendingGallery.has_value());
    EXPECT_EQ (controller.pendingGallery->family, std::optional<guess::SoundCategory> (guess::category::bass))
        << "the job carried the hint chosen before it";
    EXPECT_FALSE (controller.hintSent) << "the hint chosen while it ran has not gone out";

    controller.auditionTile (0);
    // This proposal carries lead, so the change made during the job was delayed, not lost.
    propose();
    EXPECT_TRUE (controller.hintSent);
    ASSERT_TRUE (controller.pendingGallery.has_value());
    EXPECT_EQ (controller.pendingGallery->family, std::optional<guess::SoundCategory> (guess::category::lead));
}

TEST_F (ControllerTest, AutoPreviewPlaysAtOnceWhenEndsOfGlidesOrNever)
{
    struct Case { bool glide; bool autoPreview; bool atOnce; bool afterGlides; };
    // Without glides the preview comes at once. With glides it waits until the sound has arrived,
    // and without autoPreview it does not come in either case.
    for (const auto c : { Case { false, true, true, false }, Case { true, true, false, true }, Case { true, false, false, false },
                          Case { false, false, false, false } })
    {
        SCOPED_TRACE (::testing::Message() << "glide " << c.glide << " autoPreview " << c.autoPreview);
        // Each case starts without an open offer from the one before.
        controller.dropPendingProposal();
        controller.glideEnabled = c.glide;
        controller.autoPreview = c.autoPreview;
        propose();
        // previewStarted also stops the preview, so the second call below sees only one that began
        // after the glides.
        EXPECT_EQ (previewStarted(), c.atOnce);
        EXPECT_EQ (controller.isGliding(), c.glide);
        settleGlides();
        EXPECT_EQ (previewStarted(), c.afterGlides);
    }
}

TEST_F (ControllerTest, OperationsThatChangeTheEngineAreRefusedWhileBusy)
{
    propose();
    controller.auditionTile (1);
    propose();
    // Rating the sound in rate mode disposes of the line, so an open offer cannot be the reason
    // why the operations below are refused.
    controller.setRateMode (true);
    controller.rate (5);
    ASSERT_FALSE (controller.pendingLine.has_value());

    struct Case { const char* name; std::function<void (GuessController&)> op; };
    const Case cases[] = {
        { "rate", [] (GuessController& c) { c.rate (2); } },
        { "recall", [] (GuessController& c) { c.recallHistory (0); } },
        { "compare", [] (GuessController& c) { c.startCompare(); } },
        { "new search", [] (GuessController& c) { c.newSearch(); } },
        { "lock", [] (GuessController& c) { c.setLocked (0, true); } },
        { "unlock all", [] (GuessController& c) { c.unlockAll(); } },
        { "propose", [] (GuessController& c) { c.proposeNext (false); } },
    };
    // A lock is set beforehand so that unlockAll would have something to change if it were let
    // through.
    controller.setLocked (1, true);
    controller.proposeNext (false);
    // Taken after the press, so a difference can only come from the operations in the table.
    const auto before = controller.engine.snapshot();
    const int search = controller.searchNumber;
    // The message loop does not run inside this loop, so no result is installed between the
    // checks.
    for (const auto& c : cases)
    {
        c.op (controller);
        EXPECT_EQ (controller.engine.snapshot(), before) << c.name;
        EXPECT_EQ (controller.searchNumber, search) << c.name;
        EXPECT_FALSE (controller.comparing) << c.name;
    }
    EXPECT_FALSE (controller.canCompare());
    ASSERT_TRUE (pumpUntil ([this] { return ! controller.isBusy(); }));
    // The same call that was refused above now succeeds, which shows that being busy was the
    // reason.
    controller.setLocked (0, true);
    EXPECT_TRUE (controller.engine.isLocked (0)) << "locks work again once the result is in";
}

TEST_F (ControllerTest, TheUndoWindowLastsFiveSecondsAndClosesWithOneNotification)
{
    propose();
    controller.auditionTile (0);
    propose();
    // The state to which the undo has to return, with the line still pending.
    const auto searched = controller.engine.snapshot();

    controller.newSearch();
    EXPECT_EQ (controller.searchNumber, 2);
    EXPECT_FALSE (controller.pendingLine.has_value());
    EXPECT_EQ (controller.engine.historySize(), 1);
    EXPECT_TRUE (controller.canUndoNewSearch());
    propose();
    ASSERT_TRUE (controller.pendingGallery.has_value());
    // 4900 ms is just inside the window. The proposal made in between does not shorten it, as the
    // clock only moves here.
    now += 4900.0;
    controller.undoNewSearch();
    EXPECT_FALSE (controller.pendingGallery.has_value()) << "the offer belonged to the new search";
    EXPECT_EQ (controller.searchNumber, 1);
    // Only the histories are compared, not the whole snapshots.
    EXPECT_EQ (controller.engine.snapshot().history, searched.history);
    EXPECT_FALSE (controller.canUndoNewSearch());

    controller.newSearch();
    // 5100 ms is past the window, so the undo does nothing even though no timer tick has closed it
    // yet.
    now += 5100.0;
    controller.undoNewSearch();
    EXPECT_EQ (controller.searchNumber, 2) << "too late";
    int notifications = 0;
    controller.onChange = [&notifications] { ++notifications; };
    // The first tick closes the window and notifies; the second finds nothing to close and must
    // stay silent.
    controller.timerCallback();
    controller.timerCallback();
    EXPECT_FALSE (controller.newSearchUndo.has_value());
    EXPECT_EQ (notifications, 1);
}

TEST_F (ControllerTest, EditsCountOnlyOnSearchedParametersBeyondTheirTolerance)
{
    const auto& cutoffDef = params::registry()[indexOf ("flt1_cutoff")];
    const float range = cutoffDef.maxValue - cutoffDef.minValue;
    struct Case { const char* id; float plainStep; bool tweak; };
    // The first step is half of one ten-thousandth of the cutoff range and is ignored, while one
    // hundredth counts. The other two parameters move far but are not part of the search.
    for (const auto c : { Case { "flt1_cutoff", -range * 0.5e-4f, false }, Case { "flt1_cutoff", -range * 0.01f, true },
                          Case { "master_level", 0.3f, false }, Case { "macro1", 0.4f, false } })
    {
        SCOPED_TRACE (c.id);
        auto& p = parameter (c.id);
        const auto& range01 = p.getNormalisableRange();
        // Steps are measured from the current entry's patch, since that is what an edit is
        // compared with.
        const float base = currentEntry().patch[static_cast<size_t> (indexOf (c.id))];
        p.setValueNotifyingHost (range01.convertTo0to1 (range01.snapToLegalValue (base + c.plainStep)));
        controller.syncUserEdits();
        EXPECT_EQ (controller.engine.pendingTweak.has_value(), c.tweak);
        // Back at the entry's own value the tweak must vanish, which also leaves a clean start for
        // the next case.
        p.setValueNotifyingHost (range01.convertTo0to1 (base));
        controller.syncUserEdits();
        EXPECT_FALSE (controller.engine.pendingTweak.has_value());
    }
}

TEST_F (ControllerTest, EditingAnAuditionedTileKeepsTheTileAsOfferedAndTheEditAsTweak)
{
    // Without glides the tile's values are in place as soon as it is auditioned, so the next
    // change is plainly an edit.
    controller.glideEnabled = false;
    propose();
    controller.auditionTile (1);
    const auto tile = controller.pendingGallery->candidates[1].values;
    const auto cutoff = static_cast<size_t> (indexOf ("flt1_cutoff"));
    auto& p = parameter ("flt1_cutoff");
    // Goes to the far side of the range, so 0.7 becomes 0.1 and 0.3 becomes 0.9, a change well
    // beyond the tolerance.
    p.setValueNotifyingHost (p.getValue() > 0.5f ? 0.1f : 0.9f);
    controller.timerCallback();
    EXPECT_FALSE (controller.pendingGallery.has_value());
    // The entry keeps the tile as offered, and the edited values are held apart in pendingTweak,
    // as checked next.
    EXPECT_EQ (currentEntry().patch, tile);
    ASSERT_TRUE (controller.engine.pendingTweak.has_value());
    EXPECT_NEAR ((*controller.engine.pendingTweak)[cutoff], controller.currentValues()[cutoff], 1.0e-3f);
}

TEST_F (ControllerTest, GlidesAreStaggeredByModuleAndLastByDistance)
{
    const int detune = indexOf ("oscB_fine");
    ASSERT_GE (detune, 0);
    auto& p = parameter ("oscB_fine");
    p.setValueNotifyingHost (0.2f);
    struct Case { float move; double duration; };
    // The longer move takes longer, 500 ms against 300 ms, while both begin 13 ms after now:
    // distance sets the duration, not the start.
    for (const auto c : { Case { 0.1f, 300.0 }, Case { 0.7f, 500.0 } })
    {
        auto target = controller.currentValues();
        target[static_cast<size_t> (detune)] = p.getNormalisableRange().convertFrom0to1 (0.2f + c.move);
        controller.applyValues (target, true);
        ASSERT_EQ (controller.runningGlides().size(), 1u);
        // Held by value, because finishGlides ends the glide this describes.
        const auto glide = controller.runningGlides().front();
        EXPECT_DOUBLE_EQ (glide.startMs, now + 13.0);
        EXPECT_NEAR (glide.durationMs, c.duration, 1.0e-3);
        EXPECT_DOUBLE_EQ (controller.glideProgress (detune)->progress, 0.0);
        // now has not moved, so this tick falls before the start and must leave the parameter
        // where it was.
        controller.timerCallback();
        EXPECT_FLOAT_EQ (p.getValue(), 0.2f) << "not begun before its start";
        // Lands on the target directly, without the clock having to reach the end.
        controller.finishGlides();
        EXPECT_NEAR (p.getValue(), 0.2f + c.move, 1.0e-5f);
        p.setValueNotifyingHost (0.2f);
    }

    auto target = controller.currentValues();
    const auto waveform = static_cast<size_t> (indexOf ("oscB_warpMode"));
    // Picks a value that differs from the present one, so that the change can be seen.
    target[waveform] = target[waveform] > 0.5f ? 0.0f : 3.0f;
    controller.applyValues (target, true);
    EXPECT_FALSE (controller.isGliding()) << "a choice is applied at once";
    EXPECT_FLOAT_EQ (controller.currentValues()[waveform], target[waveform]);
    // Parameters already at their target need no glide.
    controller.applyValues (controller.currentValues(), true);
    EXPECT_FALSE (controller.isGliding());
}

TEST_F (ControllerTest, AUserEditOfAGlidingParameterEndsThatGlide)
{
    auto& p = parameter ("flt1_cutoff");
    const int cutoff = indexOf ("flt1_cutoff");
    p.setValueNotifyingHost (0.2f);
    auto target = controller.currentValues();
    target[static_cast<size_t> (cutoff)] = p.getNormalisableRange().convertFrom0to1 (0.8f);
    controller.applyValues (target, true);
    // 100 ms in, the glide is under way and the timer has written values of its own to the
    // parameter.
    now += 100.0;
    controller.timerCallback();
    ASSERT_TRUE (controller.glideProgress (cutoff).has_value());

    // This value is not one the glide wrote, and the next tick has to recognise it as the user's
    // and give way.
    p.setValueNotifyingHost (0.5f);
    now += 50.0;
    controller.timerCallback();
    EXPECT_FALSE (controller.glideProgress (cutoff).has_value());
    EXPECT_FLOAT_EQ (p.getValue(), 0.5f) << "the user's value stays";

    // Starts a fresh glide towards the same target, to show that setParameterValue also ends one,
    // and at once, without a tick.
    controller.applyValues (target, true);
    controller.setParameterValue (cutoff, 0.3f);
    EXPECT_FALSE (controller.isGliding());
    EXPECT_FLOAT_EQ (p.getValue(), 0.3f);
}

TEST (GainForLoudness, MatchesLoudnessWithinTwelveDecibels)
{
    struct Case { float loudness; float gain; };
    // The gain is 0.1 divided by the loudness, kept between 0.25 and 4, which is 12 dB either way.
    // So 0.2 gives 0.5, 0.01 would give 10 but stops at 4, and 0.5 would give 0.2 but stops at
    // 0.25. The two smallest values count as no measurement and give 1.
    for (const auto c : { Case { 0.0f, 1.0f }, Case { 0.00005f, 1.0f }, Case { 0.01f, 4.0f }, Case { 0.1f, 1.0f },
                          Case { 0.5f, 0.25f }, Case { 0.2f, 0.5f } })
        EXPECT_FLOAT_EQ (GuessController::gainForLoudness (c.loudness), c.gain) << c.loudness;
}

TEST_F (ControllerTest, APreviewOfAnUnmeasuredSoundMeasuresItOnce)
{
    // A loudness of 0 stands for a sound that has not been measured.
    EXPECT_FLOAT_EQ (controller.engine.history[0].loudness, 0.0f);
    controller.preview();
    const float loudness = controller.engine.history[0].loudness;
    EXPECT_GT (loudness, 0.0f);
    // The gain must already follow the new measurement when the preview starts.
    EXPECT_FLOAT_EQ (controller.previewGain.load(), GuessController::gainForLoudness (loudness));
    EXPECT_TRUE (previewStarted());
}

// An edit is another sound than the entry: playing it stores no loudness on the entry, whose own
// sound is measured once the parameters hold it again.
TEST_F (ControllerTest, APlayOfAnEditedSoundStoresNoLoudnessOnTheUneditedEntry)
{
    controller.glideEnabled = false;
    auto& cutoff = parameter ("flt1_cutoff");
    // Moves the cutoff far from the entry's value, so the sound played is clearly another one.
    cutoff.setValueNotifyingHost (cutoff.getValue() > 0.5f ? 0.05f : 0.95f);
    controller.preview();
    EXPECT_TRUE (previewStarted());
    EXPECT_FLOAT_EQ (controller.engine.history[0].loudness, 0.0f);

    controller.recallHistory (0);
    controller.preview();
    guess::GuessListener listener;
    // A separate listener must reach the same figure from the entry's patch, which shows that the
    // stored loudness belongs to that patch and not to the edit played earlier.
    EXPECT_FLOAT_EQ (controller.engine.history[0].loudness, listener.measure (controller.engine.history[0].patch).loudness);
}

// An edited offer enters the history as offered, with the loudness measured for it when it was
// offered; a point inside a line was never measured.
TEST_F (ControllerTest, AnEditedOfferKeptInTheHistoryKeepsTheLoudnessMeasuredForIt)
{
    controller.glideEnabled = false;
    auto& cutoff = parameter ("flt1_cutoff");
    struct Case { const char* name; std::function<float()> offer; };
    // The cases run in order on one controller, each continuing from the state the previous one
    // left. Each offer returns the loudness that the kept entry should have.
    const Case cases[] = {
        { "a line's far end in rate mode", [this]
          {
              reachLine();
              controller.setRateMode (true);
              return controller.pendingLine->endLoudness;
          } },
        { "a point inside a line", [this]
          {
              // Undoes the rate mode of the first case, so that the line is answered with the
              // slider again.
              controller.setRateMode (false);
              propose();
              EXPECT_TRUE (controller.pendingLine.has_value());
              controller.setLinePosition (0.4);
              // Only the far end of a line has a loudness, so a point at 0.4 is kept with 0,
              // meaning unmeasured.
              return 0.0f;
          } },
        { "a gallery tile", [this]
          {
              // The hint makes sure that the next offer is a gallery and not another line.
              controller.setHint (guess::category::pad);
              propose();
              EXPECT_TRUE (controller.pendingGallery.has_value());
              controller.auditionTile (2);
              return controller.pendingGallery->loudness[2];
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const float measured = c.offer();
        // A failed ASSERT inside a helper only returns from that helper, so the outer test has to
        // stop itself.
        ASSERT_FALSE (::testing::Test::HasFatalFailure());
        // Copied before the edit, which ends the offer.
        const auto offered = *controller.proposalValues();
        const float before = cutoff.getValue();
        // Moves by 0.3 towards the other half, for example 0.8 to 0.5 or 0.4 to 0.7, so the value
        // stays within 0 to 1.
        cutoff.setValueNotifyingHost (before > 0.5f ? before - 0.3f : before + 0.3f);
        controller.timerCallback();
        // The tick notices the edit, puts the untouched offer into the history and closes it.
        ASSERT_FALSE (controller.pendingLine || controller.pendingGallery) << "the edited offer was kept";
        const auto& kept = currentEntry();
        EXPECT_EQ (kept.patch, offered);
        EXPECT_FLOAT_EQ (kept.loudness, measured);
        // Back to the sound as offered: no tweak is left for the next proposal.
        cutoff.setValueNotifyingHost (before);
        controller.timerCallback();
        ASSERT_FALSE (controller.engine.pendingTweak.has_value());
    }
}
} // namespace quillotone

namespace quillotone
{
using ControllerTest = testing::ControllerHarness;

TEST_F (ControllerTest, TheGuessNeverMovesGlobalParameters)
{
    struct Global { const char* id; float normalised; };
    // Set before the first proposal, so each later step can be checked against the same three
    // values.
    const Global globals[] = { { "master_level", 0.83f }, { "quality", 1.0f }, { "macro2", 0.37f } };
    for (const auto& g : globals)
        parameter (g.id).setValueNotifyingHost (g.normalised);
    const auto expectGlobalsKept = [&] (const char* step)
    {
        for (const auto& g : globals)
            EXPECT_NEAR (parameter (g.id).getValue(), g.normalised, 1.0e-6f) << g.id << " after " << step;
    };

    propose();
    // Glides are run to their end before the check, since a global parameter included by mistake
    // might only move along the way.
    settleGlides();
    expectGlobalsKept ("a proposal");
    controller.auditionTile (3);
    settleGlides();
    expectGlobalsKept ("an audition");
    propose();
    ASSERT_TRUE (controller.pendingLine.has_value());
    // The slider sets the sound directly, so nothing has to settle here.
    controller.setLinePosition (0.3);
    expectGlobalsKept ("a slider move");
    propose();
    settleGlides();
    // Closes the open offer, so the recall and the comparison start from the history alone.
    controller.dropPendingProposal();
    controller.recallHistory (0);
    settleGlides();
    expectGlobalsKept ("a recall");
    controller.startCompare();
    ASSERT_TRUE (controller.comparing);
    settleGlides();
    expectGlobalsKept ("a comparison");
    controller.cancelCompare();
    settleGlides();
    expectGlobalsKept ("the end of a comparison");
}

TEST_F (ControllerTest, ComparingWithTheBestReturnsToTheSoundBeforeIt)
{
    controller.glideEnabled = false;
    reachLine();
    propose();
    controller.dropPendingProposal();
    // Going back to the first entry makes the current sound differ from the best one, without
    // which there would be nothing to compare.
    controller.recallHistory (0);
    ASSERT_TRUE (controller.canCompare());
    const auto before = controller.currentValues();
    // Taken before the comparison, during which the gain belongs to the best sound.
    const float currentGain = GuessController::gainForLoudness (currentEntry().loudness);

    controller.startCompare();
    EXPECT_TRUE (previewStarted()) << "without glides the best sound plays at once";
    const int best = controller.engine.best();
    EXPECT_FALSE (controller.differsFromEntry (controller.currentValues(), controller.engine.history[static_cast<size_t> (best)]));
    // The answer is stored on the current entry, and both the parameters and the preview gain
    // return to what they were.
    controller.answerCompare (true);
    EXPECT_FALSE (controller.comparing);
    EXPECT_EQ (controller.currentValues(), before);
    EXPECT_FLOAT_EQ (controller.previewGain.load(), currentGain);
    EXPECT_EQ (currentEntry().comparison, 1);

    controller.startCompare();
    // The index lies beyond the history, so no entry can be selected, yet the comparison must end
    // and the sound must come back.
    controller.recallHistory (controller.engine.historySize() + 3);
    EXPECT_FALSE (controller.comparing) << "a recall past the end still ends the comparison";
    EXPECT_EQ (controller.currentValues(), before);
}

TEST_F (ControllerTest, ACompareStartedWhileGlidesRunReturnsToWhereTheyWereHeading)
{
    reachLine();
    propose();
    controller.dropPendingProposal();
    settleGlides();
    // Leaves glides running on purpose: the parameters are now between two sounds.
    controller.recallHistory (0);
    ASSERT_TRUE (controller.isGliding());
    ASSERT_TRUE (controller.canCompare());

    controller.startCompare();
    // The way back has to lead to the target of the interrupted glides. Returning to the values
    // found in mid-glide would leave a sound that belongs to no entry.
    controller.cancelCompare();
    settleGlides();
    // A tick compares the parameters with the current entry and would record a tweak if they had
    // stopped short of it.
    controller.timerCallback();
    EXPECT_FALSE (controller.differsFromEntry (controller.currentValues(), currentEntry()));
    EXPECT_FALSE (controller.engine.pendingTweak.has_value()) << "no edit the user never made";
}

// A preview waiting for glides to end belongs to the sound they were moving to: an operation that
// takes the parameters elsewhere drops it, and nothing plays by itself afterwards.
TEST_F (ControllerTest, AWaitingAutoPreviewIsDroppedByOperationsThatMoveAway)
{
    const auto galleryPreviewWaits = [this]
    {
        controller.dropPendingProposal();
        propose();
        // Makes sure that a preview really is waiting; otherwise a case could pass without having
        // dropped anything.
        ASSERT_TRUE (controller.autoPreviewPending);
    };
    const auto comparePreviewWaits = [this]
    {
        // Settled at the first entry before comparing, so the only glides running are those of the
        // comparison.
        controller.dropPendingProposal();
        controller.recallHistory (0);
        settleGlides();
        ASSERT_TRUE (controller.canCompare());
        controller.startCompare();
        ASSERT_TRUE (controller.autoPreviewPending);
    };
    struct Case { const char* name; std::function<void()> run; };
    // Each case brings about a waiting preview and then performs the one operation that must drop
    // it.
    const Case cases[] = {
        { "recall", [&] { galleryPreviewWaits(); controller.recallHistory (0); } },
        { "Back to this sound", [&] { comparePreviewWaits(); controller.cancelCompare(); } },
        { "Warmer than best", [&] { comparePreviewWaits(); controller.answerCompare (true); } },
        { "new search", [&] { galleryPreviewWaits(); controller.newSearch(); } },
        { "undo of the new search", [&] { controller.newSearch(); galleryPreviewWaits(); controller.undoNewSearch(); } },
    };
    // Fills the history, so that the comparison cases have a better sound to go to.
    reachLine();
    propose();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.run();
        // The ASSERTs in the two helpers return only from the helpers, so a failed setup is caught
        // here.
        ASSERT_FALSE (::testing::Test::HasFatalFailure());
        // Whatever glides next (here the cutoff), its end plays nothing.
        auto target = controller.currentValues();
        auto& cutoff = parameter ("flt1_cutoff");
        // A large move to the other side guarantees a glide, whose end would set off a preview
        // that was still waiting.
        target[static_cast<size_t> (indexOf ("flt1_cutoff"))] = cutoff.convertFrom0to1 (cutoff.getValue() > 0.5f ? 0.2f : 0.8f);
        controller.applyValues (target, true);
        settleGlides();
        EXPECT_FALSE (previewStarted());
    }
}

// A save off the message thread reads the processor's cache: an edit the timer records must reach it.
TEST_F (ControllerTest, EditsTheTimerRecordsReachASaveOffTheMessageThread)
{
    controller.glideEnabled = false;
    const auto savedEngine = [this]
    {
        juce::MemoryBlock blob;
        // A plain thread is not the message thread, so getStateInformation takes its answer from
        // the cached trees. Joining at once keeps the blob and the processor free of concurrent
        // use.
        std::thread host ([&] { processor->getStateInformation (blob); });
        host.join();
        const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), static_cast<int> (blob.getSize()));
        return juce::ValueTree::fromXml (*xml).getChildWithName ("Session").getChildWithName ("Engine");
    };
    auto& cutoff = parameter ("flt1_cutoff");
    const float start = cutoff.getValue();
    // The 0.3 step points towards the other half of the range, so it stays legal and exceeds the
    // tolerance.
    const float edited = start > 0.5f ? start - 0.3f : start + 0.3f;

    struct Case { const char* name; std::function<void()> edit; std::function<void (const juce::ValueTree&)> check; };
    // The cases build on each other: the second takes back the first one's edit, and the third
    // starts from the restored sound. In the third, the saved engine tree must have one child per
    // history entry, including the tile just kept.
    const Case cases[] = {
        { "an edit of the current sound", [&] { cutoff.setValueNotifyingHost (edited); },
          [] (const juce::ValueTree& e) { EXPECT_TRUE (e.hasProperty ("pendingTweak")); } },
        { "the edit undone", [&] { cutoff.setValueNotifyingHost (start); },
          [] (const juce::ValueTree& e) { EXPECT_FALSE (e.hasProperty ("pendingTweak")); } },
        { "an edit of an auditioned tile", [&] { propose(); controller.auditionTile (1); cutoff.setValueNotifyingHost (edited); },
          [this] (const juce::ValueTree& e) { EXPECT_EQ (e.getNumChildren(), controller.engine.historySize()) << "the kept tile"; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.edit();
        // No save is made on the message thread in between, so the tick itself has to refresh the
        // cache.
        controller.timerCallback();
        c.check (savedEngine());
    }
}

TEST_F (ControllerTest, ARecallSelectsTheEntryAndDropsTheOffer)
{
    controller.glideEnabled = false;
    reachLine();
    // Called for its side effect: it stops the preview that came with the line, so the last check
    // sees only what the recall starts.
    previewStarted();
    controller.recallHistory (0);
    EXPECT_FALSE (controller.pendingLine.has_value());
    EXPECT_EQ (controller.engine.current, 0);
    EXPECT_TRUE (controller.changedParams.empty());
    EXPECT_FALSE (controller.differsFromEntry (controller.currentValues(), controller.engine.history[0]));
    EXPECT_FALSE (previewStarted()) << "a recall plays nothing by itself";
}

// The processor goes while its controller is busy: destruction waits for the job (which stops
// early) and nothing posted afterwards touches the destroyed controller. It goes right after the
// press (the job queued or starting) and once the job renders a batch of sounds.
TEST (ControllerLifetime, DestroyedWhileAProposalOrAListeningBatchRuns)
{
    for (const bool batchRunning : { false, true })
    {
        SCOPED_TRACE (batchRunning ? "a batch running" : "just pressed");
        auto processor = std::make_unique<QuillotoneProcessor>();
        auto& engine = processor->guessController->engine;
        auto rendering = std::make_shared<std::atomic<bool>> (false);
        // Wraps the engine's listener and passes each batch on to it. The capture copies the
        // listener before it is replaced, and the shared flag stays valid for as long as either
        // side holds it.
        engine.listener = [rendering, listen = engine.listener] (const std::vector<const std::vector<float>*>& sounds)
        {
            // Only a call from another thread proves that the job has reached its rendering.
            if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
                rendering->store (true);
            return listen (sounds);
        };
        processor->guessController->proposeNext (false);
        if (batchRunning)
        {
            ASSERT_TRUE (testing::pumpUntil ([&rendering] { return rendering->load(); }));
        }
        // Returns only after the job has let go; with a batch running, that means in the middle of
        // its work.
        processor.reset();
        // Runs whatever was posted before the end, which would show up here if it reached for the
        // controller.
        ASSERT_TRUE (testing::deliverPostedMessages());
    }
}

// However long a running proposal takes, destruction waits for it before it lets the controller go:
// the job is held inside the engine's listener until well after destruction began, and the end of
// the gesture of a glide (the destructor's step after its wait) must not come while it is held.
TEST_F (ControllerTest, DestructionWaitsForARunningProposalHoweverLongItTakes)
{
    // Connects the job's thread with the test: the job waits inside holdTheJob, while the gesture
    // callback reports how far the destructor has come. The flags are shared between threads and
    // are read and written under lock.
    struct Gate : juce::AudioProcessorParameter::Listener
    {
        std::mutex lock;
        std::condition_variable changed;
        bool entered = false, destroying = false, gestureEnded = false, endedWhileHeld = false;

        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override
        {
            // Only the end of a gesture matters here.
            if (starting)
                return;
            const std::lock_guard<std::mutex> guard (lock);
            gestureEnded = true;
            changed.notify_all();
        }
        // Longer than any limit a wait in the destructor could have short of none (4 s).
        void holdTheJob()
        {
            std::unique_lock<std::mutex> guard (lock);
            entered = true;
            changed.notify_all();
            // Waiting releases the mutex, so the test can set destroying and the callback can set
            // gestureEnded meanwhile.
            changed.wait (guard, [this] { return destroying; });
            // Expected to run its full 4.5 seconds. An earlier wake-up means that the destructor
            // went past its wait while the job was still inside.
            changed.wait_for (guard, std::chrono::milliseconds (4500), [this] { return gestureEnded; });
            endedWhileHeld = gestureEnded;
        }
    } gate;

    // A second controller on the same processor, so that it can be destroyed alone while the
    // fixture's parameters live on.
    auto owned = std::make_unique<GuessController> (processor->apvts, processor->previewPlayer);
    auto& c = *owned;
    c.clock = [this] { return now; };
    auto listen = c.engine.listener;
    std::atomic<bool> held { false };
    c.engine.listener = [&gate, &held, listen] (const std::vector<const std::vector<float>*>& sounds)
    {
        // The exchange lets exactly one call from a worker thread into the gate; further calls go
        // straight on to the real listener.
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread() && ! held.exchange (true))
            gate.holdTheJob();
        return listen (sounds);
    };
    c.proposeNext (false);
    {
        // The job must be inside the gate before destruction begins, or there would be nothing to
        // wait for.
        std::unique_lock<std::mutex> guard (gate.lock);
        ASSERT_TRUE (gate.changed.wait_for (guard, std::chrono::seconds (60), [&gate] { return gate.entered; }));
    }

    auto& cutoff = parameter ("flt1_cutoff");
    auto target = c.currentValues();
    target[static_cast<size_t> (indexOf ("flt1_cutoff"))] = cutoff.convertFrom0to1 (cutoff.getValue() > 0.5f ? 0.2f : 0.8f);
    // Starts a glide whose gesture the destructor has to end. The clock stands still, so it cannot
    // finish by itself.
    c.applyValues (target, true);
    ASSERT_TRUE (c.isGliding());
    // Added once the glide runs, and removed before the gate goes out of scope, as the parameter
    // outlives both.
    cutoff.addListener (&gate);
    {
        const std::lock_guard<std::mutex> guard (gate.lock);
        // Set before the reset, because the reset blocks this thread until the job returns.
        gate.destroying = true;
        gate.changed.notify_all();
    }
    owned.reset();
    cutoff.removeListener (&gate);
    ASSERT_TRUE (testing::deliverPostedMessages());
    // Shows that the gesture did end, without which the next check would hold for no reason.
    EXPECT_TRUE (gate.gestureEnded);
    EXPECT_FALSE (gate.endedWhileHeld) << "the controller went while its job still ran";
}
} // namespace quillotone
