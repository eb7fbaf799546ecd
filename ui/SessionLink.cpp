/*
 * Passes the view's questions and commands on to the session controller held by the processor,
 * keeping no session state of its own. The forwarding methods look the controller up afresh and
 * fall back to a neutral value, or do nothing, when there is none, so the view can call them
 * without a null check. Which of two sets of definitions is built depends on whether the
 * controller's header is found; the second set gives the same neutral answers with no controller
 * type in sight. Setters for preview settings only write the value, and notifySettingsChanged is
 * the separate step that announces it.
 */
#include "ui/SessionLink.h"

#include "processor/QuillotoneProcessor.h"

#include <algorithm>

#if __has_include("controller/GuessController.h")
#include "controller/GuessController.h"
#define QUILLOTONE_HAS_SESSION 1
#else
#define QUILLOTONE_HAS_SESSION 0
#endif

namespace quillotone::ui
{
SessionLink::SessionLink (QuillotoneProcessor& p) : processor (p) {}

// Stands outside the conditional part because it asks the processor's player directly, so it
// answers in both builds.
bool SessionLink::previewPlaying() const { return processor.previewPlayer.isPlaying(); }

#if QUILLOTONE_HAS_SESSION

// A borrowed pointer, null while the processor holds no controller. Callers use it within one call
// and don't keep it.
GuessController* SessionLink::controller() const noexcept { return processor.guessController.get(); }

// Declares the local c and may return from the enclosing method, so it has to be a full statement
// at the top of a body, never the branch of an unbraced if. Void methods pass an empty argument,
// which leaves a bare return.
#define WITH_CONTROLLER(fallback) \
    auto* c = controller();       \
    if (c == nullptr)             \
        return fallback;

void SessionLink::setOnChange (std::function<void()> callback)
{
    // Without a controller the callback is dropped, not kept for later, so it has to be set again
    // once a controller exists.
    WITH_CONTROLLER()
    c->onChange = std::move (callback);
}

bool SessionLink::isBusy() const { WITH_CONTROLLER (false) return c->isBusy(); }
int SessionLink::proposalCount() const { WITH_CONTROLLER (0) return c->proposalCount; }

std::optional<double> SessionLink::linePosition() const
{
    // An empty result means either no controller or no line on offer; callers can't tell the two
    // apart.
    WITH_CONTROLLER (std::nullopt)
    if (! c->pendingLine)
        return std::nullopt;
    return c->pendingLine->position;
}

bool SessionLink::galleryPending() const { WITH_CONTROLLER (false) return c->pendingGallery.has_value(); }
// Without a pending gallery the answer is -1, the same as without a controller.
int SessionLink::auditionedTile() const { WITH_CONTROLLER (-1) return c->pendingGallery ? c->pendingGallery->auditioned : -1; }

bool SessionLink::undoOpen (double nowMs) const
{
    // The deadline itself is already too late: with deadlineMs at 5000 the undo is open at 4999
    // and closed at 5000. nowMs has to come from the clock that set the deadline.
    WITH_CONTROLLER (false)
    return c->newSearchUndo.has_value() && c->newSearchUndo->deadlineMs > nowMs;
}

bool SessionLink::comparing() const { WITH_CONTROLLER (false) return c->comparing; }
bool SessionLink::rateMode() const { WITH_CONTROLLER (false) return c->rateMode; }
// The fallback 2 is the kind for which keyPressed sends the digits 1 to 5 to rate(), which does
// nothing without a controller.
int SessionLink::answerKind() const { WITH_CONTROLLER (2) return static_cast<int> (c->answerKind()); }

float SessionLink::confidence() const { WITH_CONTROLLER (0.0f) return c->engine.lastConfidence; }
int SessionLink::bestIndex() const { WITH_CONTROLLER (-1) return c->engine.best(); }
std::vector<float> SessionLink::relevance() const { WITH_CONTROLLER ({}) return c->engine.relevance(); }
int SessionLink::historySize() const { WITH_CONTROLLER (0) return c->engine.historySize(); }

int SessionLink::historyStripItems() const
{
    WITH_CONTROLLER (0)
    const auto& history = c->engine.history;
    const auto shown = std::count_if (history.begin(), history.end(), [] (const auto& e) { return e.shown; });
    // An outstanding offer takes one extra place, whether it is a line or a gallery. With five
    // entries, three of them shown, and a line pending, the result is 4.
    return static_cast<int> (shown) + ((c->pendingLine || c->pendingGallery) ? 1 : 0);
}

int SessionLink::lockGroupIndex (const juce::String& groupId) const
{
    // The fallback -1 lies outside the range that isLocked and toggleLock accept, so it can be
    // handed to them unchecked.
    WITH_CONTROLLER (-1)
    return c->engine.indexOf (groupId.toStdString());
}

bool SessionLink::isLocked (int group) const
{
    // The range tests come first so that the engine is never asked about a group it doesn't have.
    WITH_CONTROLLER (false)
    return group >= 0 && group < c->engine.groupCount() && c->engine.isLocked (group);
}

std::optional<DrawnGlide> SessionLink::glide (int parameter) const
{
    WITH_CONTROLLER (std::nullopt)
    const auto state = c->glideProgress (parameter);
    if (! state)
        return std::nullopt;
    // Copied into the view's own type, so drawing code needs nothing from the controller's header.
    return DrawnGlide { state->from, state->to, state->progress };
}

bool SessionLink::isChanged (int parameter) const { WITH_CONTROLLER (false) return c->isChanged (parameter); }
void SessionLink::forgetChange (int parameter) { WITH_CONTROLLER() c->changedParams.erase (parameter); }
void SessionLink::endGlide (int parameter) { WITH_CONTROLLER() c->endGlide (parameter); }

void SessionLink::newSearch() { WITH_CONTROLLER() c->newSearch(); }
void SessionLink::undoNewSearch() { WITH_CONTROLLER() c->undoNewSearch(); }
void SessionLink::togglePreview() { WITH_CONTROLLER() c->togglePreview(); }
void SessionLink::preview() { WITH_CONTROLLER() c->preview(); }
void SessionLink::proposeNext (bool none) { WITH_CONTROLLER() c->proposeNext (none); }
void SessionLink::auditionTile (int tile) { WITH_CONTROLLER() c->auditionTile (tile); }
void SessionLink::setRateMode (bool on) { WITH_CONTROLLER() c->setRateMode (on); }

void SessionLink::toggleCompare()
{
    // Decides by the controller's own flag, so the toggle stays right when a comparison was ended
    // by some other route.
    WITH_CONTROLLER()
    if (c->comparing)
        c->cancelCompare();
    else
        c->startCompare();
}

void SessionLink::cancelCompare() { WITH_CONTROLLER() c->cancelCompare(); }
void SessionLink::answerCompare (bool warmer) { WITH_CONTROLLER() c->answerCompare (warmer); }
void SessionLink::unlockAll() { WITH_CONTROLLER() c->unlockAll(); }
// Only flips the flag; no callback runs here.
void SessionLink::toggleGlide() { WITH_CONTROLLER() c->glideEnabled = ! c->glideEnabled; }
void SessionLink::toggleAutoPreview() { WITH_CONTROLLER() c->autoPreview = ! c->autoPreview; }
void SessionLink::recallHistory (int index) { WITH_CONTROLLER() c->recallHistory (index); }
void SessionLink::rate (int rating) { WITH_CONTROLLER() c->rate (rating); }

void SessionLink::toggleHint (int category)
{
    WITH_CONTROLLER()
    const guess::SoundCategory wanted = category;
    // Asking for the hint already set clears it, any other replaces it: with hint 3 set, 3 clears
    // it and 4 changes it to 4.
    if (c->hint && *c->hint == wanted)
        c->setHint (std::nullopt);
    else
        c->setHint (wanted);
}

void SessionLink::toggleLock (int group)
{
    // The state is read from the engine but changed through the controller's setLocked. A group
    // out of range is ignored.
    WITH_CONTROLLER()
    if (group >= 0 && group < c->engine.groupCount())
        c->setLocked (group, ! c->engine.isLocked (group));
}

void SessionLink::setLinePosition (double position) { WITH_CONTROLLER() c->setLinePosition (position); }

int SessionLink::previewMode() const { WITH_CONTROLLER (0) return c->previewSettings.mode; }
void SessionLink::setPreviewMode (int mode) { WITH_CONTROLLER() c->previewSettings.mode = mode; }

void SessionLink::stepPreviewNote (int delta)
{
    // The note stays within 24 to 84, and a step cut short is not remembered: 83 plus 12 gives 84,
    // and 12 back down gives 72, not 71.
    WITH_CONTROLLER()
    c->previewSettings.note = juce::jlimit (24, 84, c->previewSettings.note + delta);
}

void SessionLink::stepPreviewLength (int delta)
{
    WITH_CONTROLLER()
    auto& settings = c->previewSettings;
    // Mode 1 has a length of its own. This must be a reference, or the new length would be written
    // to a copy and lost.
    auto& length = settings.mode == 1 ? settings.chordLength : settings.noteLength;
    // delta counts quarter steps: 1.0 with delta -2 becomes 0.5, while 0.25 with delta -1 stays at
    // 0.25.
    length = juce::jlimit (0.25f, 4.0f, length + 0.25f * static_cast<float> (delta));
}

void SessionLink::setPreviewChord (int chord) { WITH_CONTROLLER() c->previewSettings.chord = chord; }
void SessionLink::setPreviewHitsRate (int rate) { WITH_CONTROLLER() c->previewSettings.hitsRate = rate; }
void SessionLink::togglePreviewAccent() { WITH_CONTROLLER() c->previewSettings.accent = ! c->previewSettings.accent; }

void SessionLink::notifySettingsChanged()
{
    // Both callbacks are optional, and calling an empty std::function throws, hence the tests.
    // onChange, the one given to setOnChange, runs first.
    WITH_CONTROLLER()
    if (c->onChange)
        c->onChange();
    if (c->onSessionChange)
        c->onSessionChange();
}

#undef WITH_CONTROLLER

#else // until the session controller is part of the processor, the view runs without a session

// These answers repeat the fallbacks above. A method added to one set needs its twin in the other,
// with the same neutral value, or the two builds drift apart.
GuessController* SessionLink::controller() const noexcept { return nullptr; }
void SessionLink::setOnChange (std::function<void()>) {}
bool SessionLink::isBusy() const { return false; }
int SessionLink::proposalCount() const { return 0; }
std::optional<double> SessionLink::linePosition() const { return std::nullopt; }
bool SessionLink::galleryPending() const { return false; }
int SessionLink::auditionedTile() const { return -1; }
bool SessionLink::undoOpen (double) const { return false; }
bool SessionLink::comparing() const { return false; }
bool SessionLink::rateMode() const { return false; }
int SessionLink::answerKind() const { return 2; }
float SessionLink::confidence() const { return 0.0f; }
int SessionLink::bestIndex() const { return -1; }
std::vector<float> SessionLink::relevance() const { return {}; }
int SessionLink::historySize() const { return 0; }
int SessionLink::historyStripItems() const { return 0; }
int SessionLink::lockGroupIndex (const juce::String&) const { return -1; }
bool SessionLink::isLocked (int) const { return false; }
std::optional<DrawnGlide> SessionLink::glide (int) const { return std::nullopt; }
bool SessionLink::isChanged (int) const { return false; }
void SessionLink::forgetChange (int) {}
void SessionLink::endGlide (int) {}
void SessionLink::newSearch() {}
void SessionLink::undoNewSearch() {}
void SessionLink::togglePreview() {}
void SessionLink::preview() {}
void SessionLink::proposeNext (bool) {}
void SessionLink::auditionTile (int) {}
void SessionLink::setRateMode (bool) {}
void SessionLink::toggleCompare() {}
void SessionLink::cancelCompare() {}
void SessionLink::answerCompare (bool) {}
void SessionLink::unlockAll() {}
void SessionLink::toggleGlide() {}
void SessionLink::toggleAutoPreview() {}
void SessionLink::recallHistory (int) {}
void SessionLink::rate (int) {}
void SessionLink::toggleHint (int) {}
void SessionLink::toggleLock (int) {}
void SessionLink::setLinePosition (double) {}
int SessionLink::previewMode() const { return 0; }
void SessionLink::setPreviewMode (int) {}
void SessionLink::stepPreviewNote (int) {}
void SessionLink::stepPreviewLength (int) {}
void SessionLink::setPreviewChord (int) {}
void SessionLink::setPreviewHitsRate (int) {}
void SessionLink::togglePreviewAccent() {}
void SessionLink::notifySettingsChanged() {}

#endif
} // namespace quillotone::ui
