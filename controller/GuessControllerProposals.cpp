// The proposal road: a job works on a copy of the guess engine, and its result is installed on the message thread.

#include "controller/GuessController.h"

#include "params/ParamRegistry.h"

#include <algorithm>
#include <cmath>

namespace quillotone
{
// What a proposal job carries: built on the message thread, then owned by the job.
struct GuessController::ProposalRequest
{
    // The job works on this copy alone. applyResult moves it over the live engine when the job
    // ends, so the message thread and the job never work on one engine object.
    std::shared_ptr<guess::GuessEngine> engine;
    // The hint set on the copy; it counts as sent only if it is still the hint when the result
    // arrives.
    bool hintApplied = false;
    std::optional<guess::SoundCategory> hint;
    std::optional<std::pair<guess::LineProposal, double>> lineAnswer;
    // An index into the gallery, or -1 when none of its candidates was wanted. It has a meaning
    // only while galleryAnswer is set.
    int pick = -1;
    bool galleryAnswer = false;
    // Only describes the entries without a descriptor (after a restore); proposes nothing.
    bool describeOnly = false;
    // The session number when the job started. applyResult compares it with the present one to
    // recognise a job that a restore has overtaken.
    std::uint64_t generation = 0;
    std::shared_ptr<std::atomic<bool>> alive;
};

// What a proposal job produces.
struct GuessController::Result
{
    guess::ProposalKind kind = guess::ProposalKind::single;
    guess::Candidate single;
    guess::LineProposal line;
    std::vector<guess::Candidate> gallery;
    // In the order of gallery: element i is the loudness of candidate i.
    std::vector<float> galleryLoudness;
    float startLoudness = 0.0f;
    float loudness = 0.0f;
    guess::FeatureValues features {};
};

void GuessController::chooseNone()
{
    if (pendingGallery)
        proposeNext (true);
}

// Turns the offer on the table into an answer and starts the job that makes the next one. The
// argument none matters only while a gallery is pending.
void GuessController::proposeNext (bool none)
{
    if (busy)
        return;
    if (comparing)
        cancelCompare();
    // These come before the engine is copied. The copy later replaces the engine as a whole, so
    // anything they change in it after the copying would be lost.
    finishGlides();
    syncUserEdits();
    previewPlayer.stop();

    auto request = std::make_shared<ProposalRequest>();
    request->engine = std::make_shared<guess::GuessEngine> (engine);
    // Only the copy receives the hint here. hintSent stays false until applyResult has installed
    // that copy, so a job whose result is dropped leaves the hint to go out again.
    if (hint && ! hintSent)
    {
        request->engine->setHint (hint);
        request->hintApplied = true;
        request->hint = hint;
    }
    if (pendingLine && ! rateMode)
    {
        request->lineAnswer = std::make_pair (pendingLine->line, pendingLine->position);
    }
    else if (pendingGallery)
    {
        request->galleryAnswer = true;
        request->pick = none ? -1 : pendingGallery->auditioned;
    }
    startJob (std::move (request));
}

void GuessController::startJob (std::shared_ptr<ProposalRequest> request)
{
    request->generation = sessionGeneration;
    request->alive = alive;
    // Jobs can overlap, because describeRestoredEntries starts one without looking at busy. The
    // busy time then counts from the first of them.
    if (! busy)
        busySinceMs = nowMs();
    busy = true;
    ++jobsUnderWay;
    notifyChanged();

    proposalPool.addJob ([this, request]
    {
        auto result = std::make_shared<Result>();
        runProposal (*request, *result);
        // The result goes back to the message thread, where the engine and the pending offer are
        // replaced. The callback keeps its own hold on the flag and reads it before touching the
        // controller, which may be gone by then.
        juce::MessageManager::callAsync ([this, request, result, alive = request->alive]
        {
            if (alive->load())
                applyResult (request->engine, *result, *request);
        });
    });
}

// Runs on the pool's thread and changes only the copy: first it enters the answer, then it
// measures the answered sound, then it asks for the next proposal. An early return leaves the
// result partly filled; the posted callback reads the same flag before it applies anything.
void GuessController::runProposal (ProposalRequest& request, Result& result)
{
    auto& copy = *request.engine;
    const auto stillWanted = [&request] { return request.alive->load(); };

    if (request.describeOnly)
    {
        copy.describeMissing();
        return;
    }

    if (request.lineAnswer)
        copy.commit (request.lineAnswer->first, request.lineAnswer->second);
    else if (request.galleryAnswer)
        copy.pick (request.pick);

    // A pick of -1 chooses no sound, so nothing is measured for it; a pick of 2 is measured like
    // an answered line. The measurement is stored before copy.kind() is asked, so it is already in
    // the copy when the next proposal is made.
    const bool answeredSound = request.lineAnswer.has_value() || (request.galleryAnswer && request.pick >= 0);
    if (answeredSound && copy.isValidIndex (copy.current) && stillWanted())
    {
        const auto m = proposalListener.measure (copy.history[static_cast<size_t> (copy.current)].patch);
        copy.setSound (copy.current, m.features, m.loudness);
    }
    if (! stillWanted())
        return;

    result.kind = copy.kind();
    switch (result.kind)
    {
        case guess::ProposalKind::line:
        {
            result.line = copy.line();
            if (! stillWanted())
                return;
            const auto m = proposalListener.measure (result.line.farEnd.values);
            result.loudness = m.loudness;
            result.features = m.features;
            const int start = copy.lineStart (result.line);
            result.startLoudness = copy.isValidIndex (start) ? copy.history[static_cast<size_t> (start)].loudness : 0.0f;
            break;
        }
        case guess::ProposalKind::single:
        {
            result.single = copy.single();
            if (! stillWanted())
                return;
            const auto m = proposalListener.measure (result.single.values);
            result.loudness = m.loudness;
            result.features = m.features;
            // A single is measured into the copy's current entry at once. For a line or a gallery
            // the measurements travel only in the result.
            copy.setSound (copy.current, m.features, m.loudness);
            break;
        }
        case guess::ProposalKind::gallery:
        {
            result.gallery = copy.gallery (4);
            for (const auto& candidate : result.gallery)
            {
                if (! stillWanted())
                    return;
                result.galleryLoudness.push_back (proposalListener.measure (candidate.values).loudness);
            }
            break;
        }
    }
}

void GuessController::applyResult (std::shared_ptr<guess::GuessEngine> engineCopy, const Result& result,
                                   const ProposalRequest& request)
{
    // Counted down before the generation is compared, since an outdated job has ended as well;
    // otherwise busy would stay set and proposeNext would keep returning early.
    jobsUnderWay = std::max (jobsUnderWay - 1, 0);
    busy = jobsUnderWay > 0;

    // A session restored while the job ran wins: its result belongs to the search replaced.
    if (request.generation != sessionGeneration)
    {
        notifyChanged();
        return;
    }

    engine = std::move (*engineCopy);
    if (request.describeOnly)
    {
        notifyChanged();
        return;
    }

    // If hint 3 went out with the copy and the user has since changed it to 5, the two differ and
    // hintSent is not set here.
    if (request.hintApplied && hint == request.hint)
        hintSent = true;

    pendingLine.reset();
    pendingGallery.reset();
    ++proposalCount;
    installOffer (result);
    refreshLineStart();
    notifyChanged();
}

// Makes the result the pending offer and moves the parameters to its sound: the far end of a line,
// the single itself, or the first candidate of a gallery.
void GuessController::installOffer (const Result& result)
{
    const auto old = currentValues();
    std::vector<float> target;
    float gain = 1.0f;
    switch (result.kind)
    {
        case guess::ProposalKind::line:
            pendingLine = PendingLine { result.line, 1.0, result.startLoudness, result.loudness };
            target = result.line.farEnd.values;
            gain = gainForLoudness (result.loudness);
            break;
        case guess::ProposalKind::single:
            target = result.single.values;
            gain = gainForLoudness (result.loudness);
            break;
        case guess::ProposalKind::gallery:
        {
            PendingGallery offer { result.gallery, result.galleryLoudness, std::nullopt, 0 };
            // all_of is true for an empty range, so emptiness is tested first; front() below needs
            // at least one candidate.
            const bool allFamily = ! offer.candidates.empty()
                && std::all_of (offer.candidates.begin(), offer.candidates.end(),
                                [] (const guess::Candidate& c) { return c.source == guess::CandidateSource::hintSeed; });
            if (allFamily)
                offer.family = offer.candidates.front().category;
            if (! offer.candidates.empty())
                target = offer.candidates.front().values;
            gain = gainForLoudness (offer.loudness.empty() ? 0.0f : offer.loudness.front());
            pendingGallery = std::move (offer);
            break;
        }
    }
    previewGain.store (gain);

    changedParams.clear();
    const auto& defs = params::registry().defs;
    const auto count = std::min ({ target.size(), old.size(), defs.size() });
    for (std::size_t i = 0; i < count; ++i)
    {
        const int index = static_cast<int> (i);
        // Differences up to 0.000001 count as unchanged: 0.5 to 0.5000005 is not marked, 0.5 to
        // 0.51 is. The comparison uses the values read before applyValues moves them.
        if (defs[i].kind != params::ParamKind::Global && ! isHeldByUser (index) && std::abs (target[i] - old[i]) > 1.0e-6f)
            changedParams.insert (index);
    }

    if (! target.empty())
        applyValues (target, glideEnabled);
    playWhenSettled();
}

void GuessController::describeRestoredEntries()
{
    const bool missing = std::any_of (engine.history.begin(), engine.history.end(),
                                      [] (const guess::HistoryEntry& e) { return ! guess::isDescribed (e.sound); });
    if (! missing)
        return;
    auto request = std::make_shared<ProposalRequest>();
    request->engine = std::make_shared<guess::GuessEngine> (engine);
    request->describeOnly = true;
    startJob (std::move (request));
}

void GuessController::refreshLineStart()
{
    // The start is an index into the history, so it is looked up again in the engine now
    // installed.
    if (pendingLine)
        pendingLine->line.start = engine.lineStart (pendingLine->line);
}
} // namespace quillotone
