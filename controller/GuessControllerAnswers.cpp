// The answers (compare, tiles, slider, ratings, recalls, new search and its undo, locks, hints) and the user's edits.

#include "controller/GuessController.h"

#include "params/ParamRegistry.h"

#include <algorithm>
#include <cmath>

namespace quillotone
{
namespace
{
// The smallest change of a parameter (plain units) that counts as an edit.
float editTolerance (int index)
{
    // The tolerance scales with the parameter's range: one spanning 0 to 200 must move by more
    // than 0.02, one spanning 0 to 1 by more than 0.0001.
    const auto& def = params::registry()[index];
    return (def.maxValue - def.minValue) * 1.0e-4f;
}
} // namespace

// Compares only the searched parameters, so turning a global one is no edit. An index beyond
// either vector is skipped, which means an entry with an empty patch never differs.
bool GuessController::differsFromEntry (const std::vector<float>& values, const guess::HistoryEntry& entry) const
{
    for (const int i : engineParams)
    {
        const auto k = static_cast<std::size_t> (i);
        if (k >= values.size() || k >= entry.patch.size())
            continue;
        if (std::abs (values[k] - entry.patch[k]) > editTolerance (i))
            return true;
    }
    return false;
}

std::optional<std::vector<float>> GuessController::proposalValues() const
{
    if (pendingLine)
    {
        // Rate mode judges the line's destination, so the stored slider position is ignored here.
        if (rateMode)
            return pendingLine->line.farEnd.values;
        return engine.pointOnLine (pendingLine->line, pendingLine->position);
    }
    if (pendingGallery && pendingGallery->auditioned >= 0
        && pendingGallery->auditioned < static_cast<int> (pendingGallery->candidates.size()))
        return pendingGallery->candidates[static_cast<size_t> (pendingGallery->auditioned)].values;
    return std::nullopt;
}

bool GuessController::syncUserEdits()
{
    // During a glide or a comparison the parameters hold values the controller set; reading them
    // now would record its own moves as user edits.
    if (busy || comparing || ! glides.empty())
        return false;
    const auto cur = currentValues();
    bool keptOffer = false;

    if (const auto offered = proposalValues())
    {
        guess::HistoryEntry asOffered;
        asOffered.patch = *offered;
        // An untouched offer must stop here: it is not in the history yet, so going on would
        // compare it with the current entry and record the offer itself as a tweak.
        if (! differsFromEntry (cur, asOffered))
            return false;

        // The user edited the offer: the sound as offered is kept in the history, with the
        // loudness measured for it when the offer was made (none for a point inside a line).
        const bool atFarEnd = pendingLine && (rateMode || pendingLine->position >= 0.999);
        // Without a line, proposalValues() has already checked that the auditioned tile exists, so
        // this index is in range.
        guess::Candidate kept = pendingLine ? pendingLine->line.farEnd
                                            : pendingGallery->candidates[static_cast<size_t> (pendingGallery->auditioned)];
        kept.values = *offered;
        float keptLoudness = 0.0f;
        // The descriptor was copied from the far end and does not fit a point such as 0.5 on the
        // way, so it is cleared and the loudness stays 0. At 0.999 and beyond, the far end's
        // measured loudness is used.
        if (pendingLine && ! atFarEnd)
            kept.descriptor.clear();
        else if (atFarEnd)
            keptLoudness = pendingLine->endLoudness;
        else if (const auto tile = static_cast<std::size_t> (pendingGallery->auditioned); tile < pendingGallery->loudness.size())
            keptLoudness = pendingGallery->loudness[tile];
        engine.keep (kept);
        if (engine.isValidIndex (engine.current))
            engine.setSound (engine.current, engine.history[static_cast<size_t> (engine.current)].features, keptLoudness);
        dropPendingProposal();
        keptOffer = true;
    }

    if (! engine.isValidIndex (engine.current))
        return keptOffer;
    const auto tweakBefore = engine.pendingTweak;
    const auto entryPatch = engine.history[static_cast<size_t> (engine.current)].patch;
    if (differsFromEntry (cur, engine.history[static_cast<size_t> (engine.current)]))
    {
        engine.tweak (cur);
        // A parameter stays marked as changed only while it still sits at the entry's value. With
        // an entry value of 0.5 on a 0 to 1 range, a user setting of 0.7 removes the mark.
        for (auto it = changedParams.begin(); it != changedParams.end();)
        {
            const auto k = static_cast<std::size_t> (*it);
            const bool movedAway = k < cur.size() && k < entryPatch.size()
                                && std::abs (cur[k] - entryPatch[k]) > editTolerance (*it);
            it = movedAway ? changedParams.erase (it) : std::next (it);
        }
    }
    else
    {
        // Passes the entry's own patch instead of the current values, so differences below the
        // tolerance do not become a tweak.
        engine.tweak (entryPatch);
    }
    refreshLineStart();
    return keptOffer || engine.pendingTweak != tweakBefore;
}

void GuessController::dropPendingProposal()
{
    pendingLine.reset();
    pendingGallery.reset();
}

//==============================================================================
bool GuessController::canCompare()
{
    if (busy || pendingLine || pendingGallery)
        return false;
    const int best = engine.best();
    return best >= 0 && best != engine.current;
}

void GuessController::startCompare()
{
    if (comparing || ! canCompare())
        return;
    // The sound to return to is where the running glides are heading, not a mixture on the way.
    finishGlides();
    // Must follow finishGlides(), since the sync does nothing while a glide runs, and must precede
    // the switch to the best sound, which would otherwise overwrite edits not yet recorded.
    syncUserEdits();
    valuesBeforeCompare = currentValues();
    comparing = true;
    // Asked again because the sync may have changed the engine since canCompare() looked.
    const int best = engine.best();
    if (! engine.isValidIndex (best))
    {
        comparing = false;
        return;
    }
    previewGain.store (gainForLoudness (entryLoudness (best)));
    applyValues (engine.history[static_cast<size_t> (best)].patch, glideEnabled);
    if (autoPreview)
    {
        // While glides run, the preview is left to the timer so it plays the settled sound; if
        // nothing glides, it plays at once.
        if (! glides.empty())
            autoPreviewPending = true;
        else
            preview();
    }
    notifyChanged();
}

void GuessController::answerCompare (bool warmer)
{
    if (! comparing)
        return;
    comparing = false;
    // A preview still waiting was meant for the best sound and would otherwise play after the
    // return to the earlier values.
    autoPreviewPending = false;
    engine.compareWithBest (warmer ? 1 : 0);
    applyValues (valuesBeforeCompare, glideEnabled);
    previewGain.store (gainForLoudness (entryLoudness (engine.current)));
    notifyChanged();
}

// Returns to the values from before the comparison as answerCompare() does, but tells the engine
// nothing.
void GuessController::cancelCompare()
{
    if (! comparing)
        return;
    comparing = false;
    autoPreviewPending = false;
    applyValues (valuesBeforeCompare, glideEnabled);
    previewGain.store (gainForLoudness (entryLoudness (engine.current)));
    notifyChanged();
}

void GuessController::auditionTile (int tile)
{
    if (! pendingGallery || busy || tile < 0 || tile >= static_cast<int> (pendingGallery->candidates.size()))
        return;
    pendingGallery->auditioned = tile;
    const auto t = static_cast<std::size_t> (tile);
    // A tile without a measured loudness counts as 0, which gives a gain of 1.
    previewGain.store (gainForLoudness (t < pendingGallery->loudness.size() ? pendingGallery->loudness[t] : 0.0f));
    applyValues (pendingGallery->candidates[t].values, glideEnabled);
    playWhenSettled();
    notifyChanged();
}

void GuessController::setLinePosition (double x)
{
    if (! pendingLine || rateMode || busy)
        return;
    // A glide left running would keep pulling parameters away from the slider's position.
    finishGlides();
    auto& line = *pendingLine;
    // A non-finite position keeps the previous one; 1.5 becomes 1.
    line.position = std::isfinite (x) ? std::clamp (x, 0.0, 1.0) : line.position;
    const double p = line.position;
    // Loudness is interpolated along the line: from 0.1 to 0.3 at position 0.25 it is 0.15, giving
    // a gain of about 0.67.
    previewGain.store (gainForLoudness (static_cast<float> ((1.0 - p) * line.startLoudness + p * line.endLoudness)));
    applyValues (engine.pointOnLine (line.line, p), false);
    notifyChanged();
}

void GuessController::setRateMode (bool on)
{
    if (on == rateMode)
        return;
    rateMode = on;
    if (pendingLine && ! busy)
    {
        // Both switching on and switching off put the slider at the far end, so position, gain and
        // values agree.
        pendingLine->position = 1.0;
        previewGain.store (gainForLoudness (pendingLine->endLoudness));
        applyValues (pendingLine->line.farEnd.values, glideEnabled);
    }
    notifyChanged();
}

void GuessController::rate (int rating)
{
    if (busy || comparing || rating < 1 || rating > 5)
        return;
    finishGlides();
    // If the user edited the offer, this keeps it and drops it as pending, so the rating below
    // goes to the current entry instead.
    syncUserEdits();
    if (pendingLine)
    {
        if (! rateMode)
            return;
        const float endLoudness = pendingLine->endLoudness;
        // The far end enters the history before the rating, which applies to the engine's current
        // entry.
        engine.keep (pendingLine->line.farEnd);
        if (engine.isValidIndex (engine.current))
            engine.setSound (engine.current, engine.history[static_cast<size_t> (engine.current)].features, endLoudness);
        dropPendingProposal();
    }
    if (pendingGallery)
        return;
    if (! engine.isValidIndex (engine.current))
        return;
    // Giving the same rating again takes it back: a 4 on an entry already rated 4 clears it.
    if (engine.history[static_cast<size_t> (engine.current)].rating == rating)
        engine.clearRating (engine.current);
    else
        engine.rate (rating);
    changedParams.clear();
    notifyChanged();
}

void GuessController::recallHistory (int index)
{
    if (busy)
        return;
    if (comparing)
        cancelCompare();
    if (! engine.isValidIndex (index))
        return;
    // The sync may add an entry; the index names the entry the user clicked before it.
    const auto id = engine.entryId (index);
    syncUserEdits();
    dropPendingProposal();
    const int target = engine.indexOfEntry (id);
    // The offer is already dropped by now, so listeners are notified even when the entry can no
    // longer be found.
    if (! engine.isValidIndex (target))
    {
        notifyChanged();
        return;
    }
    engine.select (target);
    previewGain.store (gainForLoudness (entryLoudness (engine.current)));
    changedParams.clear();
    // A recall plays nothing by itself, not even a preview that waited for earlier glides.
    autoPreviewPending = false;
    applyValues (engine.history[static_cast<size_t> (engine.current)].patch, glideEnabled);
    notifyChanged();
}

void GuessController::newSearch()
{
    if (busy)
        return;
    if (comparing)
        cancelCompare();
    // Lands any glide, including one cancelCompare() just started, because the new search begins
    // from the current values.
    finishGlides();
    autoPreviewPending = false;
    dropPendingProposal();
    // Taken before the reset and the increment, so it holds the old search and its number. The
    // undo window lasts five seconds: at 12000 ms the deadline is 17000.
    newSearchUndo = NewSearchUndo { engine.snapshot(), searchNumber, nowMs() + 5000.0 };
    engine.reset (currentValues());
    ++searchNumber;
    hint.reset();
    hintSent = false;
    changedParams.clear();
    notifyChanged();
}

void GuessController::undoNewSearch()
{
    if (busy || ! canUndoNewSearch())
        return;
    // An offer made since the new search belongs to the history being replaced, and so does a
    // preview waiting for its glides.
    dropPendingProposal();
    autoPreviewPending = false;
    // The number goes back only if the engine accepted the snapshot; the slot is emptied either
    // way. Parameter values are not touched.
    if (engine.restore (newSearchUndo->snapshot))
        searchNumber = newSearchUndo->searchNumber;
    newSearchUndo.reset();
    notifyChanged();
}

void GuessController::setLocked (int group, bool locked)
{
    if (busy)
        return;
    engine.setLocked (group, locked);
    notifyChanged();
}

void GuessController::unlockAll()
{
    if (busy)
        return;
    engine.unlockAll();
    notifyChanged();
}

void GuessController::setHint (std::optional<guess::SoundCategory> category)
{
    // Allowed while a proposal is computed, since it changes no engine state. Clearing hintSent
    // marks even a repeated category as not yet sent.
    hint = category;
    hintSent = false;
    notifyChanged();
}
} // namespace quillotone
