// SessionLink's reads of the controller and its guess engine, and the operations it hands on to them.

#include "ui/view/SessionLink.h"

#include "processor/QuillotoneProcessor.h"
#include "ui/geometry/HistoryStripGeometry.h"

#include "controller/GuessController.h"

namespace quillotone::ui
{
// Every session call fetches the controller from the processor anew and reads or changes it there,
// so the link stores no session state and can't go stale. Reads fall back to a fixed value when
// the controller is null, and operations then return without effect. Some operations forward to
// controller methods, while others write its public fields directly and raise no callback here,
// which is what notifySettingsChanged is for. The processor is held by reference and must outlive
// the link.
SessionLink::SessionLink (QuillotoneProcessor& p) : processor (p) {}

bool SessionLink::previewPlaying() const { return processor.previewPlayer.isPlaying(); }

GuessController* SessionLink::controller() const noexcept { return processor.guessController.get(); }

// Declares c in the calling function and returns early when it is null. It expands to several
// statements and c has to stay in scope after it, so it belongs directly in a function body and
// never under an unbraced if. Void functions pass an empty argument, which leaves a plain return.
#define WITH_CONTROLLER(fallback) \
    auto* c = controller();       \
    if (c == nullptr)             \
        return fallback;

// Replaces the previous callback. Without a controller the callback is dropped, not kept for
// later, so it has to be set again once a controller exists.
void SessionLink::setOnChange (std::function<void()> callback)
{
    WITH_CONTROLLER()
    c->onChange = std::move (callback);
}

bool SessionLink::isBusy() const { WITH_CONTROLLER (false) return c->isBusy(); }
bool SessionLink::isBusyVisible() const { WITH_CONTROLLER (false) return c->isBusyVisible(); }
int SessionLink::proposalCount() const { WITH_CONTROLLER (0) return c->proposalCount; }

std::optional<double> SessionLink::linePosition() const
{
    WITH_CONTROLLER (std::nullopt)
    if (! c->pendingLine)
        return std::nullopt;
    return c->pendingLine->position;
}

bool SessionLink::galleryPending() const { WITH_CONTROLLER (false) return c->pendingGallery.has_value(); }
// Gives -1 both without a controller and without a pending gallery.
int SessionLink::auditionedTile() const { WITH_CONTROLLER (-1) return c->pendingGallery ? c->pendingGallery->auditioned : -1; }

// The pointer leads into the controller's own optional, so it is valid only until that line is
// reset or replaced. Fetch it again for each use instead of keeping it.
const PendingLine* SessionLink::line() const
{
    WITH_CONTROLLER (nullptr)
    return c->pendingLine ? &*c->pendingLine : nullptr;
}

const PendingGallery* SessionLink::gallery() const
{
    WITH_CONTROLLER (nullptr)
    return c->pendingGallery ? &*c->pendingGallery : nullptr;
}

int SessionLink::lineStartEntry() const
{
    WITH_CONTROLLER (-1)
    return c->pendingLine ? c->engine.lineStart (c->pendingLine->line) : -1;
}

// nowMs must come from the same clock as the deadline. The deadline itself already counts as
// closed: with a deadline of 5000, 4999 is open and 5000 is not.
bool SessionLink::undoOpen (double nowMs) const
{
    WITH_CONTROLLER (false)
    return c->newSearchUndo.has_value() && c->newSearchUndo->deadlineMs > nowMs;
}

bool SessionLink::comparing() const { WITH_CONTROLLER (false) return c->comparing; }
bool SessionLink::canCompare() const { WITH_CONTROLLER (false) return c->canCompare(); }
bool SessionLink::rateMode() const { WITH_CONTROLLER (false) return c->rateMode; }
// The fallback 2 sends the digits 1 to 5 in keyPressed to rate, which does nothing without a
// controller.
int SessionLink::answerKind() const { WITH_CONTROLLER (2) return static_cast<int> (c->answerKind()); }

float SessionLink::confidence() const { WITH_CONTROLLER (0.0f) return c->engine.lastConfidence; }
int SessionLink::bestIndex() const { WITH_CONTROLLER (-1) return c->engine.best(); }
std::vector<float> SessionLink::relevance() const { WITH_CONTROLLER ({}) return c->engine.relevance(); }
int SessionLink::historySize() const { WITH_CONTROLLER (0) return c->engine.historySize(); }

const std::vector<guess::HistoryEntry>& SessionLink::history() const
{
    // A reference is returned, so the empty fallback needs storage that outlives the call.
    static const std::vector<guess::HistoryEntry> none;
    WITH_CONTROLLER (none)
    return c->engine.history;
}

int SessionLink::currentEntry() const { WITH_CONTROLLER (-1) return c->engine.current; }
int SessionLink::searchNumber() const { WITH_CONTROLLER (1) return c->searchNumber; }

// Counts what shownEntries returns for the history, not the raw entries that historySize counts,
// because historyStrip lays out its strip from this number.
int SessionLink::shownHistoryEntries() const
{
    WITH_CONTROLLER (0)
    return static_cast<int> (shownEntries (c->engine.history).size());
}

bool SessionLink::offerPending() const { WITH_CONTROLLER (false) return c->pendingLine || c->pendingGallery; }

int SessionLink::lockGroupIndex (const juce::String& groupId) const
{
    WITH_CONTROLLER (-1)
    return c->engine.indexOf (groupId.toStdString());
}

int SessionLink::lockGroupCount() const { WITH_CONTROLLER (0) return c->engine.groupCount(); }

// The range is tested before the engine is asked, so a negative or too large index reads as
// unlocked and never reaches it.
bool SessionLink::isLocked (int group) const
{
    WITH_CONTROLLER (false)
    return group >= 0 && group < c->engine.groupCount() && c->engine.isLocked (group);
}

std::optional<int> SessionLink::hint() const { WITH_CONTROLLER (std::nullopt) return c->hint; }
bool SessionLink::glideEnabled() const { WITH_CONTROLLER (false) return c->glideEnabled; }
bool SessionLink::autoPreview() const { WITH_CONTROLLER (false) return c->autoPreview; }

const PreviewSettings& SessionLink::previewSettings() const
{
    static const PreviewSettings defaults;
    WITH_CONTROLLER (defaults)
    return c->previewSettings;
}

std::optional<DrawnGlide> SessionLink::glide (int parameter) const
{
    WITH_CONTROLLER (std::nullopt)
    const auto state = c->glideProgress (parameter);
    if (! state)
        return std::nullopt;
    return DrawnGlide { state->from, state->to, state->progress };
}

std::size_t SessionLink::runningGlideCount() const { WITH_CONTROLLER (0) return c->runningGlides().size(); }
bool SessionLink::isChanged (int parameter) const { WITH_CONTROLLER (false) return c->isChanged (parameter); }

const std::set<int>& SessionLink::changedParameters() const
{
    static const std::set<int> none;
    WITH_CONTROLLER (none)
    return c->changedParams;
}
// Erasing a parameter that isn't in the set has no effect, so callers needn't test isChanged
// first.
void SessionLink::forgetChange (int parameter) { WITH_CONTROLLER() c->changedParams.erase (parameter); }
void SessionLink::beginUserGesture (int parameter) { WITH_CONTROLLER() c->beginUserGesture (parameter); }
void SessionLink::endUserGesture (int parameter) { WITH_CONTROLLER() c->endUserGesture (parameter); }

void SessionLink::newSearch() { WITH_CONTROLLER() c->newSearch(); }
void SessionLink::undoNewSearch() { WITH_CONTROLLER() c->undoNewSearch(); }
void SessionLink::togglePreview() { WITH_CONTROLLER() c->togglePreview(); }
void SessionLink::preview() { WITH_CONTROLLER() c->preview(); }
void SessionLink::proposeNext (bool none) { WITH_CONTROLLER() c->proposeNext (none); }
void SessionLink::auditionTile (int tile) { WITH_CONTROLLER() c->auditionTile (tile); }
void SessionLink::setRateMode (bool on) { WITH_CONTROLLER() c->setRateMode (on); }

void SessionLink::toggleCompare()
{
    WITH_CONTROLLER()
    if (c->comparing)
        c->cancelCompare();
    else
        c->startCompare();
}

void SessionLink::cancelCompare() { WITH_CONTROLLER() c->cancelCompare(); }
void SessionLink::answerCompare (bool warmer) { WITH_CONTROLLER() c->answerCompare (warmer); }
void SessionLink::unlockAll() { WITH_CONTROLLER() c->unlockAll(); }
void SessionLink::toggleGlide() { WITH_CONTROLLER() c->glideEnabled = ! c->glideEnabled; }
void SessionLink::toggleAutoPreview() { WITH_CONTROLLER() c->autoPreview = ! c->autoPreview; }
void SessionLink::recallHistory (int index) { WITH_CONTROLLER() c->recallHistory (index); }
void SessionLink::rate (int rating) { WITH_CONTROLLER() c->rate (rating); }

// Choosing the category that is already the hint clears it, and any other replaces it. With hint
// 3, toggling 3 leaves none and toggling 2 gives 2.
void SessionLink::toggleHint (int category)
{
    WITH_CONTROLLER()
    const guess::SoundCategory wanted = category;
    // The optional is tested before it is dereferenced, since no hint may be set.
    if (c->hint && *c->hint == wanted)
        c->setHint (std::nullopt);
    else
        c->setHint (wanted);
}

// An index outside the engine's groups is ignored.
void SessionLink::toggleLock (int group)
{
    WITH_CONTROLLER()
    if (group >= 0 && group < c->engine.groupCount())
        c->setLocked (group, ! c->engine.isLocked (group));
}

void SessionLink::setLinePosition (double position) { WITH_CONTROLLER() c->setLinePosition (position); }

int SessionLink::previewMode() const { WITH_CONTROLLER (0) return c->previewSettings.mode; }
void SessionLink::setPreviewMode (int mode) { WITH_CONTROLLER() c->previewSettings.mode = mode; }

// The sum is clamped, so a step past an end stops at it: 83 with a delta of 5 gives 84.
void SessionLink::stepPreviewNote (int delta)
{
    WITH_CONTROLLER()
    c->previewSettings.note = juce::jlimit (24, 84, c->previewSettings.note + delta);
}

// One step is a quarter. From 1.0, a delta of 3 gives 1.75, and a delta of -4 would give 0 but
// stops at 0.25.
void SessionLink::stepPreviewLength (int delta)
{
    WITH_CONTROLLER()
    auto& settings = c->previewSettings;
    // Mode 1 has a length of its own and the other modes share noteLength. The reference makes the
    // write below land in the chosen field.
    auto& length = settings.mode == 1 ? settings.chordLength : settings.noteLength;
    length = juce::jlimit (0.25f, 4.0f, length + 0.25f * static_cast<float> (delta));
}

void SessionLink::setPreviewChord (int chord) { WITH_CONTROLLER() c->previewSettings.chord = chord; }
void SessionLink::setPreviewHitsRate (int rate) { WITH_CONTROLLER() c->previewSettings.hitsRate = rate; }
void SessionLink::togglePreviewAccent() { WITH_CONTROLLER() c->previewSettings.accent = ! c->previewSettings.accent; }

// Call this after changing settings through the setters that write fields directly. onChange, the
// callback that setOnChange installs, runs before onSessionChange. Each is tested first because
// calling an empty std::function throws.
void SessionLink::notifySettingsChanged()
{
    WITH_CONTROLLER()
    if (c->onChange)
        c->onChange();
    if (c->onSessionChange)
        c->onSessionChange();
}

#undef WITH_CONTROLLER
} // namespace quillotone::ui
