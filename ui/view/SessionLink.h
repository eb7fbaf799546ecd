#pragma once

// The view's road to the guess session (SessionLink): a read-only view of what it shows and its operations.

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace quillotone
{
class QuillotoneProcessor;
class GuessController;
struct PendingGallery;
struct PendingLine;
struct PreviewSettings;
} // namespace quillotone

namespace quillotone::guess
{
struct HistoryEntry;
}

namespace quillotone::ui
{
// How a parameter's running glide stands, in normalised values.
struct DrawnGlide
{
    float from = 0.0f;
    float to = 0.0f;
    double progress = 0.0;
};

// The view's road to the guess session: every read of the session controller and its guess
// engine, and every operation the interface starts, in one place. Its const functions are a
// read-only view of what the interface shows, which the painters take; the others start the
// operations of the interface's actions and input. Without a controller the reads give an empty
// session and the operations do nothing.
class SessionLink
{
public:
    explicit SessionLink (QuillotoneProcessor& processor);

    void setOnChange (std::function<void()> callback);

    // ---- What the interface shows ----------------------------------------------------------------
    bool isBusy() const;
    // Busy for long enough that the interface says "Guessing".
    bool isBusyVisible() const;
    int proposalCount() const;
    std::optional<double> linePosition() const;
    bool galleryPending() const;
    int auditionedTile() const;
    // The offer waiting for an answer: a line or a gallery (null when none is pending).
    const PendingLine* line() const;
    const PendingGallery* gallery() const;
    // The history index where the pending line starts, -1 when it is gone or no line is pending.
    int lineStartEntry() const;
    bool undoOpen (double nowMs) const;
    bool comparing() const;
    bool canCompare() const;
    bool rateMode() const;
    // 0 gallery, 1 slide, 2 rate.
    int answerKind() const;
    bool previewPlaying() const;

    float confidence() const;
    int bestIndex() const;
    std::vector<float> relevance() const;
    int historySize() const;
    // The guess engine's history entries (none without a controller), and the current one (-1 none).
    const std::vector<guess::HistoryEntry>& history() const;
    int currentEntry() const;
    int searchNumber() const;
    // History entries shown on the history strip.
    int shownHistoryEntries() const;
    // A line or a gallery waits for an answer.
    bool offerPending() const;
    int lockGroupIndex (const juce::String& groupId) const;
    int lockGroupCount() const;
    bool isLocked (int group) const;
    // The "Looking for" hint, a sound category.
    std::optional<int> hint() const;
    bool glideEnabled() const;
    bool autoPreview() const;
    const PreviewSettings& previewSettings() const;

    std::optional<DrawnGlide> glide (int parameter) const;
    std::size_t runningGlideCount() const;
    bool isChanged (int parameter) const;
    // The parameters the last guess changed that the user has not touched since.
    const std::set<int>& changedParameters() const;

    // ---- What the interface does -------------------------------------------------------------------
    // The user took the parameter over: it loses its changed mark.
    void forgetChange (int parameter);
    // The user takes the parameter's change gesture (a running glide of it ends where it stands)
    // and lets it go again; meanwhile the session leaves the parameter alone.
    void beginUserGesture (int parameter);
    void endUserGesture (int parameter);

    void newSearch();
    void undoNewSearch();
    void togglePreview();
    void preview();
    void proposeNext (bool none);
    void auditionTile (int tile);
    void setRateMode (bool on);
    void toggleCompare();
    void cancelCompare();
    void answerCompare (bool warmer);
    void unlockAll();
    void toggleGlide();
    void toggleAutoPreview();
    void recallHistory (int index);
    void rate (int rating);
    void toggleHint (int category);
    void toggleLock (int group);
    void setLinePosition (double position);

    int previewMode() const;
    void setPreviewMode (int mode);
    void stepPreviewNote (int delta);
    void stepPreviewLength (int delta);
    void setPreviewChord (int chord);
    void setPreviewHitsRate (int rate);
    void togglePreviewAccent();

    // Tells the view and the processor's session cache that a saved setting changed.
    void notifySettingsChanged();

private:
    QuillotoneProcessor& processor;

    // The processor's session controller, or null when it has none.
    GuessController* controller() const noexcept;
};
} // namespace quillotone::ui
