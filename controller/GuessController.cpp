// GuessController's construction and timer, its change gestures, the parameter glides, values and previews.

#include "controller/GuessController.h"

#include "params/ParamRegistry.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace quillotone
{
namespace
{
// A job that ends within this time never shows as busy, so quick answers do not make the display
// flicker.
constexpr double busyVisibleAfterMs = 150.0;
constexpr double timerIntervalMs = 16.0;

guess::GuessSettings controllerSettings()
{
    guess::GuessSettings s;
    s.poolSize = 400;
    s.openingGuesses = 6;
    s.acquisition = 2;
    s.ucbKappa = 1.0;
    s.thompsonCandidates = 120;
    s.choiceMutationShare = 0.15;
    s.jitterShare = 0.25;
    s.minMove = 0.008;
    s.initialRadius = 0.3;
    s.minRadius = 0.05;
    s.maxRadius = 0.6;
    s.sameGrowth = 1.1;
    s.initialLengthScale = 0.3;
    s.lengthScalePriorWidth = 0.7;
    // Four ascending cuts, symmetric around zero, divide the scale into five bands.
    s.ratingCuts = { -0.9, -0.15, 0.15, 0.9 };
    s.ratingNoise = 0.35;
    s.tweakNoise = 0.6;
    s.choiceNoise = 0.3;
    s.maxHistory = 256;
    s.describedPerProposal = 32;
    s.minSoundDistance = 0.08;
    s.initialSoundRadius = 0.6;
    s.minSoundRadius = 0.1;
    s.maxSoundRadius = 2.0;
    return s;
}
} // namespace

GuessController::GuessController (juce::AudioProcessorValueTreeState& parameterState, PreviewPlayer& player)
    : engine (1, controllerSettings()),
      clock ([] { return juce::Time::getMillisecondCounterHiRes(); }),
      apvts (parameterState),
      previewPlayer (player),
      listenPool (ListeningPool::threadCountFor (std::thread::hardware_concurrency())),
      alive (std::make_shared<std::atomic<bool>> (true))
{
    const auto& defs = params::registry().defs;
    // parameters, globalParam and gestureHolder all run parallel to the registry: one index
    // addresses the same parameter in each. A parameter the state does not have stays in the list
    // as null, so the positions still match.
    for (const auto& def : defs)
    {
        parameters.push_back (apvts.getParameter (def.id));
        globalParam.push_back (def.kind == params::ParamKind::Global);
    }
    gestureHolder.assign (defs.size(), GestureHolder::none);
    engineParams = engine.space.searched;

    // Installed without describing the engine's initial sound: the reset below replaces it and
    // describes the sound the parameters hold.
    engine.listener = listenPool.listener (alive);
    engine.markDirty();
    engine.reset (currentValues());
    // Started last, because the callback reads the engine and the parallel lists filled above.
    startTimer (static_cast<int> (timerIntervalMs));
}

GuessController::~GuessController()
{
    // Stopped first, so that no tick can move a glide or start a preview during the teardown.
    stopTimer();
    alive->exchange (false);
    // No job may outlive the controller: the proposal job and its listening batches see the
    // cleared flag and stop early; this waits for them however long that takes.
    proposalPool.removeAllJobs (true, -1);
    // Closes the change gestures the glides still hold open, without jumping the parameters to
    // their targets.
    dropGlides();
}

double GuessController::nowMs() const
{
    return clock ? clock() : juce::Time::getMillisecondCounterHiRes();
}

//==============================================================================
void GuessController::notifyChanged()
{
    if (onChange)
        onChange();
    if (onSessionChange)
        onSessionChange();
}

bool GuessController::isBusyVisible() const
{
    // With a start at 1000 ms this is false at 1150 and true just after it.
    return busy && nowMs() - busySinceMs > busyVisibleAfterMs;
}

bool GuessController::canUndoNewSearch() const
{
    // Compares the time itself instead of relying on the timer to clear the undo, so the offer
    // ends at its deadline even between two ticks.
    return newSearchUndo.has_value() && nowMs() < newSearchUndo->deadlineMs;
}

AnswerKind GuessController::answerKind() const noexcept
{
    // The order decides: a gallery wins over a line, and rate mode turns a pending line into a
    // rating. With nothing on offer the answer is also a rating.
    if (pendingGallery)
        return AnswerKind::Gallery;
    if (pendingLine && ! rateMode)
        return AnswerKind::Slide;
    return AnswerKind::Rate;
}

std::optional<GlideState> GuessController::glideProgress (int index) const
{
    for (const auto& glide : glides)
    {
        if (glide.index != index)
            continue;
        // A glide still waiting for its staggered start gives a negative t, which the clamp
        // reports as 0. A duration of zero counts as finished and avoids the division.
        const double t = glide.durationMs > 0.0 ? (nowMs() - glide.startMs) / glide.durationMs : 1.0;
        return GlideState { glide.from, glide.to, std::clamp (t, 0.0, 1.0) };
    }
    return std::nullopt;
}

void GuessController::timerCallback()
{
    const double now = nowMs();
    bool glidesRan = false;
    if (! glides.empty())
    {
        advanceGlides (now, glidesRan);
        // A preview put off by playWhenSettled starts here, once the last glide has ended, so that
        // it plays the settled sound and not one on the way.
        if (glides.empty() && autoPreviewPending)
        {
            autoPreviewPending = false;
            preview();
        }
    }

    // An edit recorded here enters the saved session: the processor's cache must follow it.
    const bool edited = syncUserEdits();

    bool undoExpired = false;
    if (newSearchUndo && now >= newSearchUndo->deadlineMs)
    {
        newSearchUndo.reset();
        undoExpired = true;
    }

    // While busy every tick notifies, since isBusyVisible turns true through time alone, with no
    // other event to announce it.
    if (busy || glidesRan || undoExpired || edited)
        notifyChanged();
}

//==============================================================================
float GuessController::normalisedValue (int index) const
{
    auto* p = parameters[static_cast<size_t> (index)];
    return p != nullptr ? std::clamp (p->getValue(), 0.0f, 1.0f) : 0.0f;
}

// Opens a gesture for the guess only if nobody holds the parameter, so begin and end calls to the
// host stay paired and never nest.
void GuessController::beginGesture (int index)
{
    auto* p = parameters[static_cast<size_t> (index)];
    if (p == nullptr || gestureHolder[static_cast<size_t> (index)] != GestureHolder::none)
        return;
    // The holder is set before the call, so a listener reacting to the gesture already sees who
    // owns it.
    gestureHolder[static_cast<size_t> (index)] = GestureHolder::guess;
    p->beginChangeGesture();
}

// Closes only a gesture the guess opened; for a parameter that is free or held by the user it does
// nothing.
void GuessController::endGesture (int index)
{
    auto* p = parameters[static_cast<size_t> (index)];
    if (p == nullptr || gestureHolder[static_cast<size_t> (index)] != GestureHolder::guess)
        return;
    gestureHolder[static_cast<size_t> (index)] = GestureHolder::none;
    p->endChangeGesture();
}

bool GuessController::isHeldByUser (int index) const noexcept
{
    return index >= 0 && index < static_cast<int> (gestureHolder.size())
           && gestureHolder[static_cast<size_t> (index)] == GestureHolder::user;
}

void GuessController::beginUserGesture (int index)
{
    if (index < 0 || index >= static_cast<int> (parameters.size()) || parameters[static_cast<size_t> (index)] == nullptr
        || isHeldByUser (index))
        return;
    // Must come before the holder changes: endGlide closes the guess's gesture, and endGesture
    // would refuse to once the holder is the user. The value stays where the glide had brought it.
    endGlide (index);
    gestureHolder[static_cast<size_t> (index)] = GestureHolder::user;
    parameters[static_cast<size_t> (index)]->beginChangeGesture();
}

void GuessController::endUserGesture (int index)
{
    if (! isHeldByUser (index))
        return;
    gestureHolder[static_cast<size_t> (index)] = GestureHolder::none;
    parameters[static_cast<size_t> (index)]->endChangeGesture();
}

void GuessController::setNormalised (int index, float normalised)
{
    if (auto* p = parameters[static_cast<size_t> (index)])
        p->setValueNotifyingHost (normalised);
}

// glides and glideLastSet are parallel lists; an erase from only one would compare each later
// glide with another parameter's value.
void GuessController::removeGlideAt (std::size_t position)
{
    glides.erase (glides.begin() + static_cast<std::ptrdiff_t> (position));
    glideLastSet.erase (glideLastSet.begin() + static_cast<std::ptrdiff_t> (position));
}

void GuessController::advanceGlides (double now, bool& glidesRan)
{
    glidesRan = true;
    // The header does not advance g: after a removal the next glide has moved into the same
    // position.
    for (std::size_t g = 0; g < glides.size();)
    {
        const auto glide = glides[g];
        const double t = glide.durationMs > 0.0 ? (now - glide.startMs) / glide.durationMs : 1.0;
        // Still in its stagger delay. glideLastSet keeps the starting value meanwhile, so a change
        // made during the wait is noticed at the first step.
        if (t < 0.0)
        {
            ++g;
            continue;
        }
        // A value that moved since this glide's last step was set by someone else (the user or
        // the host): the glide gives way.
        if (std::abs (normalisedValue (glide.index) - glideLastSet[g]) > 1.0e-5f)
        {
            endGesture (glide.index);
            removeGlideAt (g);
            continue;
        }
        if (t >= 1.0)
        {
            // Sets the exact target, whatever time the last tick fell on.
            setNormalised (glide.index, glide.to);
            endGesture (glide.index);
            removeGlideAt (g);
            continue;
        }
        const float s = static_cast<float> (t);
        // The quintic 6s^5 - 15s^4 + 10s^3, with zero slope at both ends. At s = 0.25 it gives
        // about 0.104 and at 0.5 exactly 0.5, so a glide from 0.2 to 0.8 is at 0.5 halfway.
        const float eased = s * s * s * (s * (s * 6.0f - 15.0f) + 10.0f);
        setNormalised (glide.index, glide.from + (glide.to - glide.from) * eased);
        // Read back instead of keeping the computed value: a parameter that rounds what it is
        // given would otherwise look moved by someone else at the next tick.
        glideLastSet[g] = normalisedValue (glide.index);
        ++g;
    }
}

//==============================================================================
std::vector<float> GuessController::currentValues() const
{
    const auto& defs = params::registry().defs;
    std::vector<float> values (defs.size());
    for (std::size_t i = 0; i < defs.size(); ++i)
    {
        auto* p = parameters[i];
        if (p == nullptr)
        {
            // Keeps the vector as long as the registry, so positions still match the definitions.
            values[i] = defs[i].defaultValue;
            continue;
        }
        const auto& range = p->getNormalisableRange();
        values[i] = range.snapToLegalValue (range.convertFrom0to1 (std::clamp (p->getValue(), 0.0f, 1.0f)));
    }
    return values;
}

void GuessController::applyValues (const std::vector<float>& values, bool glide)
{
    // Glides still running land on their targets first, so the new ones start from settled values
    // and no parameter has two glides.
    finishGlides();
    const double now = nowMs();
    const auto& defs = params::registry().defs;
    const auto count = std::min (values.size(), defs.size());
    for (std::size_t i = 0; i < count; ++i)
    {
        const int index = static_cast<int> (i);
        auto* p = parameters[i];
        // The guess never moves a global parameter (they stay where the user put them), nor one
        // the user holds.
        if (p == nullptr || globalParam[i] || isHeldByUser (index) || ! std::isfinite (values[i]))
            continue;
        const auto& range = p->getNormalisableRange();
        const float current = normalisedValue (index);
        // Snapped before it is normalised, so the target is a value the parameter can hold and a
        // difference smaller than its step causes no move.
        const float target = std::clamp (range.convertTo0to1 (range.snapToLegalValue (values[i])), 0.0f, 1.0f);
        const float delta = target - current;
        if (std::abs (delta) < 1.0e-6f)
            continue;

        beginGesture (index);
        // Choices and whole numbers have no values in between, so they jump at once even when a
        // glide is asked for.
        if (glide && defs[i].choices.empty() && ! defs[i].integer)
        {
            // From 250 to 500 ms by distance: a delta of 0.1 takes 300 ms, and from 0.5 upwards it
            // stays at 500 ms.
            const double duration = 250.0 + 250.0 * std::min (2.0 * std::abs (delta), 1.0);
            // The gesture opened above stays open for the whole glide; whatever later removes the
            // glide has to close it.
            glides.push_back ({ index, current, target, now + groupStaggerMs (defs[i].group), duration });
            glideLastSet.push_back (current);
            continue;
        }
        setNormalised (index, target);
        endGesture (index);
    }
}

// Delays in milliseconds that let the groups start slightly apart. An id outside the table starts
// at once.
double GuessController::groupStaggerMs (const std::string& groupId)
{
    static const std::pair<const char*, double> table[] = {
        { "oscA", 0.0 },    { "oscB", 13.0 },    { "oscC", 26.0 }, { "subNoise", 40.0 }, { "filter1", 0.0 },
        { "filter2", 13.0 }, { "ampEnv", 26.0 }, { "modEnv", 26.0 }, { "pitchEnv", 26.0 }, { "lfo1", 0.0 },
        { "lfo2", 13.0 },   { "matrix", 26.0 },  { "fx", 0.0 }
    };
    for (const auto& [id, delay] : table)
        if (groupId == id)
            return delay;
    return 0.0;
}

void GuessController::finishGlides()
{
    // Taken out of the member before any value is set, so code called back by a parameter finds no
    // glide running.
    auto running = std::move (glides);
    glides.clear();
    glideLastSet.clear();
    for (const auto& glide : running)
    {
        setNormalised (glide.index, glide.to);
        endGesture (glide.index);
    }
}

// Unlike finishGlides, leaves each parameter at the value it has reached.
void GuessController::dropGlides()
{
    auto running = std::move (glides);
    glides.clear();
    glideLastSet.clear();
    for (const auto& glide : running)
        endGesture (glide.index);
}

void GuessController::endGlide (int index)
{
    for (std::size_t g = 0; g < glides.size();)
    {
        if (glides[g].index == index)
        {
            endGesture (index);
            removeGlideAt (g);
        }
        else
        {
            ++g;
        }
    }
}

void GuessController::setParameterValue (int index, float normalised)
{
    if (index < 0 || index >= static_cast<int> (parameters.size()) || parameters[static_cast<size_t> (index)] == nullptr
        || isHeldByUser (index))
        return;
    // Without this the glide's gesture would still be open, and the endGesture below would close
    // it while the glide went on moving the parameter.
    endGlide (index);
    beginGesture (index);
    setNormalised (index, std::clamp (normalised, 0.0f, 1.0f));
    endGesture (index);
}

float GuessController::gainForLoudness (float loudness) noexcept
{
    // Written as a negation so that NaN also gets unity gain, along with silence and sounds not
    // measured yet.
    if (! (loudness >= 1.0e-4f))
        return 1.0f;
    // Aims at a loudness of 0.1: 0.05 gives a gain of 2, and 0.2 gives 0.5. The limits are reached
    // at 0.025 and 0.4.
    return std::clamp (0.1f / loudness, 0.25f, 4.0f);
}

float GuessController::entryLoudness (int index) const
{
    // An invalid index gives 0, which gainForLoudness turns into unity gain.
    return engine.isValidIndex (index) ? engine.history[static_cast<size_t> (index)].loudness : 0.0f;
}

void GuessController::preview()
{
    const int current = engine.current;
    // Only the current sound itself is measured: with an offer or an edit on the parameters, the
    // render would be another sound's and would be stored on the wrong entry.
    if (engine.isValidIndex (current) && engine.history[static_cast<size_t> (current)].loudness <= 0.0f && ! comparing
        && glides.empty() && ! proposalValues())
    {
        const auto values = currentValues();
        // The last guard: the parameters may have been edited without an offer or a glide, and
        // then the sound plays without being measured.
        if (! differsFromEntry (values, engine.history[static_cast<size_t> (current)]))
        {
            const auto measured = previewListener.measure (values);
            engine.setSound (current, measured.features, measured.loudness);
            // Stored before the trigger below, so the preview starts with the gain of the sound
            // just measured.
            previewGain.store (gainForLoudness (measured.loudness));
        }
    }
    previewPlayer.trigger (previewSettings);
    notifyChanged();
}

void GuessController::togglePreview()
{
    if (previewPlayer.isPlaying())
        previewPlayer.stop();
    else
        preview();
    notifyChanged();
}

void GuessController::playWhenSettled()
{
    if (! autoPreview)
    {
        // Also cancels a preview that was waiting for glides when the option was switched off.
        autoPreviewPending = false;
        return;
    }
    if (! glides.empty())
    {
        // timerCallback picks this up when the last glide ends.
        autoPreviewPending = true;
        return;
    }
    autoPreviewPending = false;
    preview();
}
} // namespace quillotone
