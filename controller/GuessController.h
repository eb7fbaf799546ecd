#pragma once

// The guess session controller (GuessController) and the records of what it offers, glides and may undo.

#include "controller/ListeningPool.h"
#include "guess/GuessEngine.h"
#include "guess/GuessListener.h"
#include "guess/SoundCategory.h"
#include "processor/PreviewPlayer.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillotone
{
// An offered line waiting for its slider answer.
struct PendingLine
{
    guess::LineProposal line;
    double position = 1.0; // 0 the start, 1 the far end (where the line arrives)
    float startLoudness = 0.0f;
    float endLoudness = 0.0f;
};

// An offered gallery waiting for a pick.
struct PendingGallery
{
    std::vector<guess::Candidate> candidates;
    std::vector<float> loudness; // one per candidate
    // Set when every candidate is a variation of the "Looking for" category.
    std::optional<guess::SoundCategory> family;
    int auditioned = 0; // the tile last auditioned
};

// One parameter moving towards a proposed sound, in normalised values.
struct ParameterGlide
{
    int index = -1;
    float from = 0.0f;
    float to = 0.0f;
    double startMs = 0.0; // may lie in the future: glides start staggered by module
    double durationMs = 0.0;
};

struct GlideState
{
    float from = 0.0f;
    float to = 0.0f;
    double progress = 0.0; // 0..1
};

// What a new search replaced, while it may still be undone.
struct NewSearchUndo
{
    guess::GuessEngine::Snapshot snapshot;
    int searchNumber = 1;
    double deadlineMs = 0.0;
};

enum class AnswerKind : int
{
    Gallery = 0,
    Slide = 1,
    Rate = 2
};

// Runs the guess loop for the live instrument: proposals are computed on a worker thread against
// a copy of the guess engine (their batches of sounds rendered on the listening pool) and
// installed on the message thread, where the host parameters glide to each proposed sound and
// the preview plays at a loudness-matched gain. Keeps the answer state the interface draws and
// turns the whole search into the "Session" tree.
//
// Every member function runs on the message thread but runProposal, which the proposal thread runs
// on the request's own copy of the engine with the listener kept for it (proposalListener).
// Operations that change the guess engine do nothing while a proposal is being computed (isBusy),
// since the worker's engine replaces it when the result is installed. Global parameters (master
// level, voice settings, quality, macros) are never moved by the controller.
class GuessController : public juce::Timer
{
public:
    GuessController (juce::AudioProcessorValueTreeState& parameterState, PreviewPlayer& player);
    // Waits for a running proposal and its listening batches (which stop early); ends the change
    // gestures of running glides.
    ~GuessController() override;

    GuessController (const GuessController&) = delete;
    GuessController& operator= (const GuessController&) = delete;

    // ---- Notifications and small queries -------------------------------------------------------
    // Runs onChange, then onSessionChange.
    void notifyChanged();
    bool isBusy() const noexcept { return busy; }
    // Busy for more than 150 ms: the interface shows "Guessing".
    bool isBusyVisible() const;
    bool canUndoNewSearch() const;
    AnswerKind answerKind() const noexcept;
    bool isChanged (int index) const { return changedParams.count (index) > 0; }
    // The first running glide of a parameter; none when it is not gliding.
    std::optional<GlideState> glideProgress (int index) const;
    bool isGliding() const noexcept { return ! glides.empty(); }
    const std::vector<ParameterGlide>& runningGlides() const noexcept { return glides; }

    // ---- Proposal road -------------------------------------------------------------------------
    // "Guess next" (none false) and "None of these" (none true).
    void proposeNext (bool none);
    void guessNext() { proposeNext (false); }
    // proposeNext (true) while a gallery is pending, else nothing.
    void chooseNone();

    // ---- Values, glides and previews -----------------------------------------------------------
    // The plain value of every registry parameter, in registry order.
    std::vector<float> currentValues() const;
    // Moves the searched parameters to these plain values, gliding continuous ones when glide is
    // true; global parameters stay where they are.
    void applyValues (const std::vector<float>& values, bool glide);
    // Ends every running glide at its target.
    void finishGlides();
    // Ends a parameter's running glide where it stands and closes its change gesture.
    void endGlide (int index);
    // One change wrapped in its own change gesture (ending a glide of that parameter first); a
    // parameter the user holds is left alone.
    void setParameterValue (int index, float normalised);

    // ---- Who holds each parameter's change gesture ---------------------------------------------
    // The interface takes a parameter's gesture while the user holds it (a drag, a key held down,
    // the wheel turning over it) and lets it go when they do. A running glide of it ends where it
    // stands first; until the user lets go, glides and value sets leave it out, so their value
    // stands. One gesture at a time per parameter, begun and ended by its holder.
    void beginUserGesture (int index);
    void endUserGesture (int index);
    bool isHeldByUser (int index) const noexcept;
    // 1 for silence (below 1e-4), else 0.1 / loudness limited to 0.25..4.
    static float gainForLoudness (float loudness) noexcept;
    // How long after a proposal arrives the glides of a lock group begin.
    static double groupStaggerMs (const std::string& groupId);
    // Plays the current sound, measuring it first when it never was.
    void preview();
    void togglePreview();

    // ---- Answer operations ----------------------------------------------------------------------
    bool canCompare();
    void startCompare();
    void answerCompare (bool warmer);
    void cancelCompare();
    void auditionTile (int tile);
    void setLinePosition (double x);
    void setRateMode (bool on);
    void rate (int rating);
    void recallHistory (int index);
    void newSearch();
    void undoNewSearch();
    void setLocked (int group, bool locked);
    void unlockAll();
    void setHint (std::optional<guess::SoundCategory> category);
    void dropPendingProposal();
    // Turns the user's own edits into search events: an edited offer enters the history, an
    // edited current sound becomes the engine's pending tweak. True when the search changed.
    bool syncUserEdits();
    bool differsFromEntry (const std::vector<float>& values, const guess::HistoryEntry& entry) const;
    // The sound on offer: the point on a pending line (its far end in rate mode) or the
    // auditioned gallery tile; none without an offer.
    std::optional<std::vector<float>> proposalValues() const;

    // ---- Session tree ---------------------------------------------------------------------------
    // A new "Session" tree of the whole search.
    juce::ValueTree getSessionState();
    // Applies a "Session" tree; a tree of another type is ignored. The parameters stay as they
    // are (a loaded state has set them): running glides stop where they stand, a comparison and
    // the undo slot of a new search end. A proposal running meanwhile is dropped when it arrives.
    void restoreSession (const juce::ValueTree& session);
    static juce::String floatsToBase64 (const std::vector<float>& values);
    static std::vector<float> floatsFromBase64 (const juce::var& text);

    // ---- State the interface reads and writes directly -----------------------------------------
    PreviewSettings previewSettings;
    bool glideEnabled = true; // "Glide to each guess"
    bool autoPreview = true;  // "Play each guess"
    std::function<void()> onChange;        // set by the interface
    std::function<void()> onSessionChange; // set by the processor

    guess::GuessEngine engine;
    int searchNumber = 1;
    std::optional<guess::SoundCategory> hint;
    bool hintSent = false;
    std::optional<NewSearchUndo> newSearchUndo;
    bool comparing = false;
    std::vector<float> valuesBeforeCompare;
    std::optional<PendingLine> pendingLine;
    std::optional<PendingGallery> pendingGallery;
    bool rateMode = false;
    int proposalCount = 0;
    std::set<int> changedParams;
    bool autoPreviewPending = false;
    // Output gain for previews, read by the audio thread.
    std::atomic<float> previewGain { 1.0f };

    // The millisecond clock every time stamp uses; tests may replace it.
    std::function<double()> clock;
    double nowMs() const;

    // The searched parameters' registry indices.
    const std::vector<int>& searchedParameters() const noexcept { return engineParams; }
    int listeningThreadCount() const noexcept { return listenPool.threadCount(); }

    // Every 16 ms: advances glides, plays a preview waiting for them, records user edits and
    // closes the undo window.
    void timerCallback() override;

    struct Result;
    struct ProposalRequest;

private:
    juce::AudioProcessorValueTreeState& apvts;
    PreviewPlayer& previewPlayer;
    std::vector<juce::RangedAudioParameter*> parameters;
    std::vector<int> engineParams;
    std::vector<bool> globalParam;
    enum class GestureHolder : std::uint8_t
    {
        none,
        guess, // a glide or a value set of the controller
        user
    };
    std::vector<GestureHolder> gestureHolder;
    ListeningPool listenPool;
    guess::GuessListener proposalListener;
    guess::GuessListener previewListener;
    juce::ThreadPool proposalPool { 1 };
    std::shared_ptr<std::atomic<bool>> alive;
    bool busy = false;
    int jobsUnderWay = 0;
    double busySinceMs = 0.0;
    // +1 at every session restore: a proposal computed against an earlier session is dropped.
    std::uint64_t sessionGeneration = 0;
    std::vector<ParameterGlide> glides;
    // The value each glide last set, parallel to glides: another change means the user took over.
    std::vector<float> glideLastSet;

    struct CachedEntryTree
    {
        guess::HistoryEntry entry;
        juce::ValueTree tree;
    };
    // Encoded "Entry" trees by entry identity, reused while the entry stays the same.
    std::unordered_map<std::uint64_t, CachedEntryTree> entryTreeCache;

    void advanceGlides (double now, bool& glidesRan);

    // The controller's own gestures: never on a parameter the user holds.
    void beginGesture (int index);
    void endGesture (int index);
    float normalisedValue (int index) const;
    void setNormalised (int index, float normalised);
    void removeGlideAt (std::size_t position);
    // Stops every running glide where it stands and closes its change gesture.
    void dropGlides();

    void startJob (std::shared_ptr<ProposalRequest> request);
    // On the proposal thread: uses only the request, the result and proposalListener.
    void runProposal (ProposalRequest& request, Result& result);
    void applyResult (std::shared_ptr<guess::GuessEngine> engineCopy, const Result& result, const ProposalRequest& request);
    void describeRestoredEntries();
    void installOffer (const Result& result);
    void playWhenSettled();
    void refreshLineStart();
    float entryLoudness (int index) const;

    void readSessionSettings (const juce::ValueTree& session);
    bool restoreEngine (const juce::ValueTree& engineTree);
};
} // namespace quillotone
