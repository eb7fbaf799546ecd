/*
 * Saves a guess session as a value tree or as a processor state blob, loads it back and compares
 * the result with what was there before. The tests share one pattern: the harness brings the
 * controller into a known state, the session is captured, something is changed, damaged or left
 * running, and the capture is restored. A restore can return while work is still going on, so
 * tests that read a restored engine first pump until isBusy() is false. Together they fix what a
 * load must keep, what it must end, and which value replaces unreadable data.
 */
#include "tests/controller/ControllerHarness.h"

#include <gtest/gtest.h>

namespace quillotone
{
using SessionTest = testing::ControllerHarness;

namespace
{
// ValueTree's own == asks whether two handles share one node, so separately built trees would
// never be equal. The text compares the contents in depth, and a failed check prints both sides.
juce::String xmlOf (const juce::ValueTree& tree) { return tree.toXmlString(); }
} // namespace

TEST_F (SessionTest, AFreshSessionHoldsTheDefaultsAndOneEntry)
{
    const auto s = controller.getSessionState();
    ASSERT_TRUE (s.hasType ("Session"));
    EXPECT_EQ (static_cast<int> (s["search"]), 1);
    EXPECT_TRUE (static_cast<bool> (s["glide"]));
    EXPECT_TRUE (static_cast<bool> (s["autoPreview"]));
    EXPECT_EQ (static_cast<int> (s["previewMode"]), 0);
    EXPECT_EQ (static_cast<int> (s["previewNote"]), 48);
    EXPECT_DOUBLE_EQ (static_cast<double> (s["previewNoteLength"]), 1.5);
    EXPECT_EQ (static_cast<int> (s["previewChord"]), 1);
    EXPECT_DOUBLE_EQ (static_cast<double> (s["previewChordLength"]), 3.0);
    EXPECT_EQ (static_cast<int> (s["previewHitsRate"]), 2);
    EXPECT_FALSE (static_cast<bool> (s["previewAccent"]));
    // -1 is how the tree writes the absence of a hint, which the controller itself holds as an
    // empty optional.
    EXPECT_EQ (static_cast<int> (s["hint"]), -1);
    const auto e = s.getChildWithName ("Engine");
    ASSERT_TRUE (e.isValid());
    EXPECT_EQ (static_cast<int> (e["params"]), params::kParamCount);
    EXPECT_EQ (e.getNumChildren(), 1);
    EXPECT_FALSE (e.hasProperty ("pendingTweak"));
    // An empty list of floats encodes as a zero byte count and a full stop, as floatsToBase64 ({})
    // gives.
    EXPECT_EQ (e["events"].toString(), "0.");
    // The locks are one character per group, so the expected text takes its length from the engine
    // and not from a fixed number.
    EXPECT_EQ (e["locked"].toString(), juce::String::repeatedString ("0", controller.engine.groupCount()));
}

// The values set here differ from the defaults a fresh session starts with, so a field that was
// not carried over would show up as a difference.
TEST_F (SessionTest, ARoundTripAfterAnswersLocksAndAHintGivesTheSameTree)
{
    reachLine();
    controller.setLinePosition (0.6);
    propose();
    controller.setRateMode (true);
    controller.rate (4);
    controller.setLocked (2, true);
    controller.setHint (guess::category::perc);
    controller.previewSettings.mode = 2;
    controller.autoPreview = false;
    const auto saved = controller.getSessionState();
    const auto history = controller.engine.history;

    // A second processor starts with none of the first one's state, so what matches afterwards
    // must have come through the tree. The members are read directly as well, because two equal
    // trees say nothing of a value that neither of them holds.
    auto other = std::make_unique<QuillotoneProcessor>();
    other->guessController->restoreSession (saved);
    ASSERT_TRUE (pumpUntil ([&] { return ! other->guessController->isBusy(); }));
    EXPECT_EQ (xmlOf (other->guessController->getSessionState()), xmlOf (saved));
    EXPECT_EQ (other->guessController->engine.history, history);
    EXPECT_EQ (other->guessController->hint, std::optional<guess::SoundCategory> (guess::category::perc));
    EXPECT_FALSE (other->guessController->hintSent) << "a restored hint goes out with the next proposal";
    EXPECT_TRUE (other->guessController->engine.isLocked (2));
}

TEST_F (SessionTest, DamagedTreesRestoreWhatTheyCanAndNeverCrash)
{
    reachLine();
    propose();
    const auto good = controller.getSessionState();
    const int entries = good.getChildWithName ("Engine").getNumChildren();

    struct Case
    {
        // damage gets the session, its Engine child and that child's first entry, all handles into
        // one copied tree. check runs once the restore has settled.
        const char* name;
        std::function<void (juce::ValueTree& session, juce::ValueTree& engine, juce::ValueTree& entry)> damage;
        std::function<void (GuessController&)> check;
    };
    // Damage is met at the smallest level that works. An unusable Engine gives a new search with
    // one entry, yet the preview settings beside it are still read. A number outside its range
    // moves to the nearest end: mode 7 becomes 2 and chord -3 becomes 0. In the lock text
    // "1x1000000000?" each character counts by itself, so groups 0 and 2 are locked and the x
    // leaves group 1 open.
    const Case cases[] = {
        { "params of another build", [] (auto&, auto& e, auto&) { e.setProperty ("params", params::kParamCount - 1, nullptr); },
          [] (GuessController& c) { EXPECT_EQ (c.engine.historySize(), 1); EXPECT_EQ (c.previewSettings.mode, 1); } },
        { "previewMode out of range", [] (auto& s, auto&, auto&) { s.setProperty ("previewMode", 7, nullptr); s.setProperty ("previewChord", -3, nullptr); },
          [] (GuessController& c) { EXPECT_EQ (c.previewSettings.mode, 2); EXPECT_EQ (c.previewSettings.chord, 0); } },
        { "preview note and lengths beyond the popover", [] (auto& s, auto&, auto&) {
              // These fit their types but lie past the upper ends, so they are clamped and not
              // replaced by defaults: 200 becomes 84, 60.0 becomes 4.0 and 9 becomes 3.
              s.setProperty ("previewNote", 200, nullptr); s.setProperty ("previewNoteLength", 60.0, nullptr);
              s.setProperty ("previewHitsRate", 9, nullptr); },
          [] (GuessController& c) { EXPECT_EQ (c.previewSettings.note, 84); EXPECT_FLOAT_EQ (c.previewSettings.noteLength, 4.0f);
                                    EXPECT_EQ (c.previewSettings.hitsRate, 3); } },
        { "rating 0", [] (auto&, auto&, auto& entry) { entry.setProperty ("rating", 0, nullptr); },
          [] (GuessController& c) { EXPECT_FALSE (c.engine.history[0].rating.has_value()); } },
        { "rating 6", [] (auto&, auto&, auto& entry) { entry.setProperty ("rating", 6, nullptr); entry.setProperty ("comparison", 0, nullptr); },
          [] (GuessController& c) { EXPECT_FALSE (c.engine.history[0].rating.has_value()); EXPECT_EQ (c.engine.history[0].comparison, 0); } },
        { "49-value sound", [] (auto&, auto&, auto& entry) {
              // The text itself decodes, to 49 floats. A bad sound does not cost the entry its
              // place, so the count stays the same, whereas a patch that does not decode drops its
              // entry.
              entry.setProperty ("sound", GuessController::floatsToBase64 (std::vector<float> (49, 0.5f)), nullptr); },
          [entries] (GuessController& c) { EXPECT_EQ (c.engine.historySize(), entries); } },
        { "no soundRadius", [] (auto&, auto& e, auto&) { e.removeProperty ("soundRadius", nullptr); },
          [] (GuessController& c) { EXPECT_DOUBLE_EQ (c.engine.soundRadius, 0.8); } },
        { "bad locked text", [] (auto&, auto& e, auto&) { e.setProperty ("locked", "1x1000000000?", nullptr); },
          [] (GuessController& c) { EXPECT_TRUE (c.engine.isLocked (0)); EXPECT_FALSE (c.engine.isLocked (1)); EXPECT_TRUE (c.engine.isLocked (2)); } },
        { "patch that does not decode", [] (auto&, auto&, auto& entry) { entry.setProperty ("patch", "12.!!!", nullptr); },
          [entries] (GuessController& c) { EXPECT_EQ (c.engine.historySize(), entries - 1); } },
        { "events that do not decode", [] (auto&, auto& e, auto&) { e.setProperty ("events", "no full stop", nullptr); },
          [] (GuessController& c) { EXPECT_TRUE (c.engine.events.empty()); } },
        { "rng that does not read", [] (auto&, auto& e, auto&) { e.setProperty ("rng", "1 2 3", nullptr); },
          [] (GuessController& c) { EXPECT_EQ (c.engine.historySize(), 1); } },
        { "no Engine", [] (auto& s, auto& e, auto&) { s.removeChild (e, nullptr); },
          [] (GuessController& c) { EXPECT_EQ (c.engine.historySize(), 1); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Assigning a ValueTree only shares the node, so a real copy is needed to keep one case's
        // damage out of the next.
        auto session = good.createCopy();
        // 1 is not the default of 0, so the first case can tell a setting that was read from one
        // that was reset.
        session.setProperty ("previewMode", 1, nullptr);
        auto engineTree = session.getChildWithName ("Engine");
        // The handle is taken before the damage and keeps its node alive, even in the case that
        // removes the Engine from the session.
        auto entry = engineTree.getChild (0);
        c.damage (session, engineTree, entry);
        controller.restoreSession (session);
        ASSERT_TRUE (pumpUntil ([this] { return ! controller.isBusy(); }));
        c.check (controller);
        // Whatever was damaged, no offer may be left open after a restore.
        EXPECT_FALSE (controller.pendingLine || controller.pendingGallery);
    }
}

// Counts the change gestures of every parameter of a processor.
struct AllGestures : juce::AudioProcessorParameter::Listener
{
    explicit AllGestures (juce::AudioProcessor& p) : processor (p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }
    // The parameters hold plain pointers to their listeners, so this object must unregister before
    // it goes and must not outlive the processor.
    ~AllGestures() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
    }
    void parameterValueChanged (int, float) override {}
    // The conditional picks the counter itself, so the increment lands on begun or on ended.
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begun : ended); }
    juce::AudioProcessor& processor;
    int begun = 0, ended = 0;
};

TEST_F (SessionTest, AStateLoadedWhileGlidesRunKeepsItsOwnValues)
{
    juce::MemoryBlock blob;
    processor->getStateInformation (blob);
    const auto loaded = controller.currentValues();
    // Registered before propose(), so that the gestures the glides begin are counted along with
    // their ends.
    AllGestures gestures (*processor);
    propose();
    // Without a glide under way, the checks below would pass without testing anything.
    ASSERT_TRUE (controller.isGliding());

    processor->setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    EXPECT_FALSE (controller.isGliding());
    // A gesture left open would tell the host that the control is still being held.
    EXPECT_EQ (gestures.begun, gestures.ended) << "every glide's gesture ended";
    EXPECT_EQ (controller.currentValues(), loaded);
    now += 1000.0; // past the end of every glide that was running
    // Calling the timer by hand gives a glide that survived the load its chance to write its
    // target over the loaded values.
    controller.timerCallback();
    EXPECT_EQ (controller.currentValues(), loaded);

    // The preview that waited for the dropped glides went with them: the next glide's end plays nothing.
    auto target = loaded;
    auto& cutoff = parameter ("flt1_cutoff");
    // The target lies on the other side of the middle, at least 0.3 away in normalised terms: 0.5
    // goes to 0.8 and 0.6 to 0.2. So there is a real distance to glide whatever value was loaded.
    // It is converted because the list holds plain parameter values.
    target[static_cast<size_t> (indexOf ("flt1_cutoff"))] = cutoff.convertFrom0to1 (cutoff.getValue() > 0.5f ? 0.2f : 0.8f);
    controller.applyValues (target, true);
    settleGlides();
    EXPECT_FALSE (previewStarted());
}

// What belonged to the session before the load ends with it: a comparison does not return to the
// sound before it, and the new search's undo cannot bring the replaced search back.
TEST_F (SessionTest, ARestoreEndsTheComparisonAndTheUndoWindow)
{
    controller.glideEnabled = false;
    reachLine();
    propose();
    juce::MemoryBlock blob;
    processor->getStateInformation (blob);
    const auto loadedValues = controller.currentValues();
    const auto loadedHistory = controller.engine.history;
    // A failed ASSERT inside this lambda leaves only the lambda, so the test would go on to its
    // next checks.
    const auto load = [&]
    {
        processor->setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        ASSERT_TRUE (pumpUntil ([this] { return ! controller.isBusy(); }));
    };

    controller.dropPendingProposal();
    controller.recallHistory (0);
    ASSERT_TRUE (controller.canCompare());
    controller.startCompare();
    load();
    EXPECT_FALSE (controller.comparing);
    // The comparison is already over, so this must change nothing. A remembered earlier sound
    // would be written over the loaded values here.
    controller.cancelCompare();
    EXPECT_EQ (controller.currentValues(), loadedValues);

    controller.newSearch();
    ASSERT_TRUE (controller.canUndoNewSearch());
    load();
    EXPECT_FALSE (controller.canUndoNewSearch());
    // Called although no undo is on offer, to show that it then leaves the loaded search alone.
    // The number is 1 again because the blob was saved before newSearch().
    controller.undoNewSearch();
    EXPECT_EQ (controller.engine.history, loadedHistory);
    EXPECT_EQ (controller.searchNumber, 1);
}

// Numbers that do not fit an int read as the key's default, whether the tree holds them as numbers
// or as the text a saved blob brings; the framework's conversion would wrap them round.
TEST_F (SessionTest, NumbersBeyondAnIntReadAsTheKeysDefault)
{
    reachLine();
    propose();
    controller.setRateMode (true);
    controller.rate (3);
    const auto good = controller.getSessionState();
    // With more than two entries, 1 is a usable index for "current". A wrapped read would then be
    // accepted and show up, where in a shorter history it might be turned down for being out of
    // range.
    ASSERT_GT (good.getChildWithName ("Engine").getNumChildren(), 2);
    // 2^32 + k: a wrapped conversion reads k.
    const auto wrapsTo = [] (int k) { return static_cast<juce::int64> (4294967296LL) + k; };
    using C = GuessController;
    enum Where { session, engine, entry };
    struct Case { Where where; const char* key; juce::var value; std::function<void (C&)> check; };
    // "hint" stands at two levels, on the session for the controller and on the Engine for the
    // engine, and each is read by itself. "shown" is a list kept as text, so its number is written
    // out as 2^32 + 2 and both rounds of the loop store the same thing.
    const Case cases[] = {
        { session, "search", static_cast<juce::int64> (9999999999999LL), [] (C& c) { EXPECT_EQ (c.searchNumber, 1); } },
        { session, "previewMode", wrapsTo (1), [] (C& c) { EXPECT_EQ (c.previewSettings.mode, 0); } },
        { session, "previewNote", wrapsTo (60), [] (C& c) { EXPECT_EQ (c.previewSettings.note, 48); } },
        { session, "previewChord", wrapsTo (3), [] (C& c) { EXPECT_EQ (c.previewSettings.chord, 1); } },
        { session, "previewHitsRate", wrapsTo (3), [] (C& c) { EXPECT_EQ (c.previewSettings.hitsRate, 2); } },
        { session, "hint", wrapsTo (2), [] (C& c) { EXPECT_FALSE (c.hint.has_value()); } },
        { engine, "params", wrapsTo (params::kParamCount), [] (C& c) { EXPECT_EQ (c.engine.historySize(), 1) << "a new search"; } },
        { engine, "current", wrapsTo (1), [] (C& c) { EXPECT_EQ (c.engine.current, 0); } },
        { engine, "guessesMade", wrapsTo (1), [] (C& c) { EXPECT_EQ (c.engine.guessesMade, 0); } },
        { engine, "successes", wrapsTo (1), [] (C& c) { EXPECT_EQ (c.engine.successes, 0); } },
        { engine, "hint", wrapsTo (2), [] (C& c) { EXPECT_FALSE (c.engine.hint.has_value()); } },
        { engine, "shown", "4294967298,", [] (C& c) { EXPECT_TRUE (c.engine.shownCategories.empty()); } },
        { entry, "rating", wrapsTo (3), [] (C& c) { EXPECT_FALSE (c.engine.history[0].rating.has_value()); } },
        { entry, "comparison", wrapsTo (1), [] (C& c) { EXPECT_FALSE (c.engine.history[0].comparison.has_value()); } },
        { entry, "answer", wrapsTo (1), [] (C& c) { EXPECT_EQ (c.engine.history[0].answer, 0); } },
        { entry, "kind", wrapsTo (1), [] (C& c) { EXPECT_EQ (c.engine.history[0].kind, 0); } },
    };
    for (const auto& c : cases)
    {
        for (const bool asText : { false, true })
        {
            SCOPED_TRACE (::testing::Message() << c.key << (asText ? " as text" : " as a number"));
            auto tree = good.createCopy();
            // target is a handle into tree, so setting a property on it changes the tree that is
            // restored. For an entry it goes one step further down, from the Engine to its first
            // child.
            auto target = c.where == session ? tree : tree.getChildWithName ("Engine");
            if (c.where == entry)
                target = target.getChild (0);
            target.setProperty (c.key, asText ? juce::var (c.value.toString()) : c.value, nullptr);
            controller.restoreSession (tree);
            ASSERT_TRUE (pumpUntil ([this] { return ! controller.isBusy(); }));
            c.check (controller);
        }
    }
}

TEST_F (SessionTest, ASessionRestoredWhileAProposalRunsWins)
{
    reachLine();
    const auto saved = controller.getSessionState();
    const auto history = controller.engine.history;
    const int count = controller.proposalCount;
    // The proposal starts from the state that has just been saved, and the restore follows before
    // its result is taken in. When that result arrives late it must be dropped: no new entry, no
    // raised count and no open offer.
    controller.proposeNext (false);
    controller.restoreSession (saved);
    ASSERT_TRUE (pumpUntil ([this] { return ! controller.isBusy(); }));
    EXPECT_EQ (controller.engine.history, history);
    EXPECT_EQ (controller.proposalCount, count);
    EXPECT_FALSE (controller.pendingLine.has_value());
}

TEST_F (SessionTest, AStateBlobLoadedIntoAFreshProcessorKeepsTheSearch)
{
    reachLine();
    propose();
    controller.setLocked (4, true);
    controller.setHint (guess::category::fx);
    juce::MemoryBlock blob;
    processor->getStateInformation (blob);

    QuillotoneProcessor fresh;
    fresh.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    // The blob carries the parameters as well as the session, so the sound is compared below along
    // with the search.
    auto& restored = *fresh.guessController;
    ASSERT_TRUE (pumpUntil ([&] { return ! restored.isBusy(); }));
    EXPECT_EQ (restored.engine.history, controller.engine.history);
    EXPECT_EQ (restored.engine.current, controller.engine.current);
    EXPECT_TRUE (restored.engine.isLocked (4));
    EXPECT_EQ (restored.hint, controller.hint);
    EXPECT_EQ (restored.currentValues(), controller.currentValues());
}

TEST_F (SessionTest, ARestoredHintGoesOutAgainAfterOneWasSent)
{
    controller.glideEnabled = false;
    controller.setHint (guess::category::pad);
    propose();
    // Makes sure the hint really was used up, since otherwise the check after the restore would
    // prove nothing.
    ASSERT_TRUE (controller.hintSent);
    // Saved with the parameters on the entry the session names (an offer is not saved).
    controller.recallHistory (0);
    const auto saved = controller.getSessionState();

    controller.restoreSession (saved);
    ASSERT_TRUE (pumpUntil ([this] { return ! controller.isBusy(); }));
    EXPECT_FALSE (controller.hintSent);
    propose();
    // This session has not gone through reachLine(), so the proposal is a gallery, and its family
    // shows that the restored hint reached it.
    ASSERT_TRUE (controller.pendingGallery.has_value());
    EXPECT_EQ (controller.pendingGallery->family, std::optional<guess::SoundCategory> (guess::category::pad));
}

TEST (SessionBlobs, FloatsTravelAsTheFrameworksBase64Text)
{
    EXPECT_EQ (GuessController::floatsToBase64 ({}), "0.");
    // The bytes of the floats are encoded, not decimal text, so even 3.25e-7 comes back exactly
    // and can be compared with ==.
    const std::vector<float> values { 1.0f, -0.5f, 3.25e-7f };
    EXPECT_EQ (GuessController::floatsFromBase64 (GuessController::floatsToBase64 (values)), values);
    // Six bytes hold one four-byte float and two bytes over.
    juce::MemoryBlock odd ("abcdef", 6);
    EXPECT_EQ (GuessController::floatsFromBase64 (odd.toBase64Encoding()).size(), 1u) << "trailing bytes are dropped";
    // Each is malformed in its own way: "abc" has no full stop, "8.!!" has characters outside the
    // encoding, "8.AB" promises eight bytes but brings only twelve bits, and "x.ABCDEFGH" has no
    // byte count. The result is an empty list, not a partly filled one.
    for (const char* bad : { "", "abc", "8.!!", "8.AB", "x.ABCDEFGH" })
        EXPECT_TRUE (GuessController::floatsFromBase64 (juce::String (bad)).empty()) << bad;
}
} // namespace quillotone

namespace quillotone
{
using SessionTest = testing::ControllerHarness;

TEST_F (SessionTest, EntriesRestoredWithoutADescriptorAreDescribedOnThePoolAfterwards)
{
    reachLine();
    auto session = controller.getSessionState();
    // The loop variable is a copied handle to the same node, so the removal does reach session.
    for (auto entry : session.getChildWithName ("Engine"))
        entry.removeProperty ("sound", nullptr);

    controller.restoreSession (session);
    EXPECT_TRUE (controller.isBusy()) << "the restore returns before the describing";
    EXPECT_FALSE (guess::isDescribed (controller.engine.history.back().sound));
    // The history can already be read at this point, but a lock set now does not reach the engine,
    // because a described copy is still to take its place.
    controller.setLocked (0, true);
    EXPECT_FALSE (controller.engine.isLocked (0)) << "the engine waits for its described copy";

    ASSERT_TRUE (pumpUntil ([this] { return ! controller.isBusy(); }));
    // Checked only after the pumping, which lets the finished descriptions arrive, and for every
    // entry, since all of them lost their sound above.
    for (const auto& entry : controller.engine.history)
        EXPECT_TRUE (guess::isDescribed (entry.sound));
}
} // namespace quillotone
