/*
 * Each audio block runs one chain: keyboard and preview notes join the MIDI, parameters are
 * smoothed into engineValues, the engine renders from them, and the preview gain and peak meters
 * follow. State travels by a second path. On the message thread the live session and interface
 * trees are read and written directly; other threads see only the cached copies behind stateMutex.
 * A restore from another thread fills those caches at once and posts the real work, and
 * pendingApplies keeps the caches in charge until that work has run.
 */
#include "processor/QuillotoneProcessor.h"

#include "controller/GuessController.h"
#include "engine/TailLength.h"
#include "params/HostParameters.h"
#include "params/ParamRegistry.h"

#include <algorithm>
#include <cmath>

namespace quillotone
{
namespace
{
constexpr int stateVersion = 2;
const juce::Identifier stateVersionId { "stateVersion" };
const juce::Identifier rootType { "Quillotone" };
// Accepted both as a child of a rootType document and as the root of a document by itself.
const juce::Identifier parameterStateType { "QuillotoneState" };
const juce::Identifier sessionType { "Session" };
const juce::Identifier interfaceType { "Interface" };

// With no MessageManager in existence there is no other thread to defer to, so the caller counts
// as being on the message thread.
bool onMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm == nullptr || mm->isThisTheMessageThread();
}

// Choices and whole numbers must jump, because a value halfway between two of them means nothing
// to the engine.
bool isSmoothable (const params::ParamDef& def)
{
    if (def.kind == params::ParamKind::Continuous)
        return true;
    return def.kind == params::ParamKind::Global && def.choices.empty() && ! def.integer;
}

bool isReadableNumber (const juce::var& value)
{
    // Text is screened by character first, since converting a word such as "abc" would quietly
    // give 0. "1.5e-3" passes. A missing property is void and fails the type check below.
    if (value.isString() && ! value.toString().trim().containsOnly ("0123456789.-+eE"))
        return false;
    return (value.isInt() || value.isInt64() || value.isDouble() || value.isBool() || value.isString())
        && std::isfinite (static_cast<double> (value));
}

// A "PARAM" entry whose value is not a finite number keeps the parameter's present value
// (a missing entry would reset it to its default).
void keepPresentValuesWhereUnreadable (juce::ValueTree& parameterState, juce::AudioProcessorValueTreeState& apvts)
{
    // A ValueTree is a handle to shared data, so setting a property on this loop copy changes the
    // tree that was passed in. An id with no matching parameter is left as it is.
    for (auto child : parameterState)
    {
        if (isReadableNumber (child.getProperty ("value")))
            continue;
        if (auto* present = apvts.getRawParameterValue (child.getProperty ("id").toString()))
            child.setProperty ("value", present->load(), nullptr);
    }
}
} // namespace

QuillotoneProcessor::QuillotoneProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, parameterStateType, params::createParameterLayout()),
      aliveFlag (std::make_shared<std::atomic<bool>> (true)),
      pendingApplies (std::make_shared<std::atomic<int>> (0)),
      tailReporter (*this, tailLengthSeconds ({}, 120.0))
{
    apvts.state.setProperty (stateVersionId, stateVersion, nullptr);

    // The four vectors filled here run parallel to the registry: index i means the same parameter
    // in each. Keeping the raw value pointers spares the audio thread a lookup by id.
    const auto& defs = params::registry().defs;
    rawValues.reserve (defs.size());
    for (const auto& def : defs)
    {
        rawValues.push_back (apvts.getRawParameterValue (def.id));
        jassert (rawValues.back() != nullptr);
        engineValues.push_back (def.defaultValue);
        // Smoothing works on normalised values, unlike engineValues, which holds plain ones.
        smoothedValues.push_back (def.normalise (def.defaultValue));
        smoothable.push_back (isSmoothable (def) ? 1 : 0);
    }

    guessController = std::make_unique<GuessController> (apvts, previewPlayer);
    // The callback is cleared again in the destructor, because it captures this.
    guessController->onSessionChange = [this] { cacheSessionState(); };
    interfaceState.addListener (this);
    // Filled whichever thread constructs the processor: a host may ask for the state from that
    // same thread before the message thread has run anything.
    storeCaches (guessController->getSessionState(), interfaceState.createCopy());
}

QuillotoneProcessor::~QuillotoneProcessor()
{
    // Cleared first: a restore still queued holds its own reference to the flag, finds it false
    // and leaves the processor alone.
    aliveFlag->exchange (false);
    interfaceState.removeListener (this);
    // Detached before the controller goes, so that nothing it does while being destroyed calls
    // back into cacheSessionState. The reset happens in the body, while the mutex, the caches and
    // the parameter state still exist.
    guessController->onSessionChange = nullptr;
    guessController.reset();
}

void QuillotoneProcessor::storeCaches (juce::ValueTree session, juce::ValueTree interface)
{
    // Both trees change under one lock, so a save cannot pair one's new state with the other's old
    // one. The mutex is not recursive: a caller must not hold it already.
    const std::lock_guard<std::mutex> lock (stateMutex);
    cachedSession = std::move (session);
    cachedInterface = std::move (interface);
}

bool QuillotoneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono();
}

void QuillotoneProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // A rate of zero or less is replaced, as smoothParameters divides by this value.
    currentSampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;
    synthEngine.prepare (currentSampleRate, samplesPerBlock);

    // Gain changes ramp over 50 ms, which is 2400 samples at 48000 Hz.
    outputGain.reset (static_cast<int> (std::floor (0.05 * currentSampleRate)));
    outputGain.setCurrentAndTargetValue (1.0f);

    const auto& defs = params::registry().defs;
    for (size_t i = 0; i < defs.size(); ++i)
    {
        // Smoothing starts at the present settings, so the first block does not sweep up from the
        // defaults.
        const float raw = rawValues[i]->load();
        engineValues[i] = std::isfinite (raw) ? raw : defs[i].defaultValue;
        smoothedValues[i] = defs[i].normalise (engineValues[i]);
    }
    // Needs the engineValues filled by the loop above.
    tailReporter.store (tailLengthSeconds (engineValues, hostTempo()));
    bypassReleased = false;
    // Set last, so that isPreparedToPlay turns true only after the engine and the buffers of
    // values are ready.
    preparedToPlay.store (true);
}

void QuillotoneProcessor::releaseResources()
{
    preparedToPlay.store (false);
}

// The play head, its position and the tempo can each be absent. Those cases, and a tempo that is
// zero, negative or not finite, give 120.
double QuillotoneProcessor::hostTempo() const
{
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto bpm = position->getBpm())
                if (std::isfinite (*bpm) && *bpm > 0.0)
                    return *bpm;
    return 120.0;
}

void QuillotoneProcessor::smoothParameters (int numSamples)
{
    // k is the share of the remaining distance left after this block, with a time constant of 30
    // ms. At 48000 Hz, 480 samples give exp(-1/3), about 0.717, so a value covers some 28 percent
    // of the way. The exponential makes two blocks of 240 samples end at the same place as one of
    // 480.
    const float k = std::exp (-static_cast<float> (numSamples) / static_cast<float> (currentSampleRate * 0.03));
    const auto& defs = params::registry().defs;
    for (size_t i = 0; i < defs.size(); ++i)
    {
        float raw = rawValues[i]->load (std::memory_order_relaxed);
        if (! std::isfinite (raw))
            raw = defs[i].defaultValue;
        if (smoothable[i] == 0)
        {
            engineValues[i] = raw;
            continue;
        }
        const float target = defs[i].normalise (raw);
        float& s = smoothedValues[i];
        // The approach never quite arrives by itself, so a value within 0.00001 snaps to the
        // target and the engine gets the exact raw value, without a round trip through normalise.
        // A smoothed value that is not finite recovers here too.
        if (! std::isfinite (s) || std::abs (target - s) < 1.0e-5f)
        {
            s = target;
            engineValues[i] = raw;
        }
        else
        {
            s += (target - s) * (1.0f - k);
            engineValues[i] = defs[i].denormalise (s);
        }
    }
}

void QuillotoneProcessor::applyOutputGain (juce::AudioBuffer<float>& buffer)
{
    // When a preview ends the target returns to 1, and the ramp avoids a jump in level. Setting an
    // unchanged target again does not restart a ramp.
    const float target = previewPlayer.isPlaying() ? guessController->previewGain.load() : 1.0f;
    outputGain.setTargetValue (std::isfinite (target) ? target : 1.0f);

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (outputGain.isSmoothing())
    {
        for (int i = 0; i < numSamples; ++i)
        {
            // Drawn once per sample and shared by the channels; drawing it per channel would run
            // the ramp too fast and give the channels different gains.
            const float g = outputGain.getNextValue();
            for (int c = 0; c < numChannels; ++c)
                buffer.getWritePointer (c)[i] *= g;
        }
    }
    else if (std::abs (outputGain.getTargetValue() - 1.0f) > 1.0e-4f && ! buffer.hasBeenCleared())
    {
        // Reached only with a settled gain that differs from 1 and a buffer that is not already
        // marked as silent.
        buffer.applyGain (0, numSamples, outputGain.getTargetValue());
    }
}

void QuillotoneProcessor::storePeaks (const juce::AudioBuffer<float>& buffer)
{
    // peakLevels has two entries, so further channels are not metered, and a mono buffer touches
    // the first entry only.
    for (int c = 0; c < std::min (buffer.getNumChannels(), 2); ++c)
    {
        const float peak = buffer.hasBeenCleared() ? 0.0f : buffer.getMagnitude (c, 0, buffer.getNumSamples());
        peakLevels[static_cast<size_t> (c)].exchange (peak);
    }
}

void QuillotoneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    // Rearms the release that processBlockBypassed performs once per bypass.
    bypassReleased = false;

    const int numSamples = buffer.getNumSamples();
    const double tempo = hostTempo();

    // Runs before the preview adds its notes, so keyboardState does not show them as held keys.
    // The last argument mixes notes played on that keyboard into the MIDI.
    keyboardState.processNextMidiBuffer (midi, 0, numSamples, true);
    previewPlayer.process (midi, numSamples, currentSampleRate, tempo);
    // Must precede the tail and the render, which both read engineValues.
    smoothParameters (numSamples);
    tailReporter.store (tailLengthSeconds (engineValues, tempo));

    synthEngine.renderBlock (buffer, midi, engineValues, tempo);

    applyOutputGain (buffer);
    // Measured after the gain, so the meters show the level that leaves the instrument.
    storePeaks (buffer);
}

void QuillotoneProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The first bypassed block lets go of every note and the pedal, so that key releases the
    // engine does not see while bypassed cannot leave notes hanging when the bypass ends.
    if (! bypassReleased)
    {
        juce::ScopedNoDenormals noDenormals;
        midi.clear();
        // Controller 64 is the sustain pedal; lifting it before the all-notes-off keeps it from
        // holding the released notes.
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 0);
        midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
        // stop only leaves a request, so process must follow for the preview's note-offs to reach
        // this block's MIDI.
        previewPlayer.stop();
        const double tempo = hostTempo();
        previewPlayer.process (midi, buffer.getNumSamples(), currentSampleRate, tempo);
        // Rendered so that the engine takes in the releases; the audio itself is discarded below.
        synthEngine.renderBlock (buffer, midi, engineValues, tempo);
        bypassReleased = true;
    }
    // Bypassed output is silence, and neither the host's events nor the releases added above stay
    // in the buffer.
    midi.clear();
    buffer.clear();
    storePeaks (buffer);
}

//==============================================================================
void QuillotoneProcessor::cacheSessionState()
{
    // While a restore waits for the message thread, the caches already hold the restored trees.
    if (guessController == nullptr || ! onMessageThread() || pendingApplies->load() > 0)
        return;
    // Built before the lock is taken, so a save on another thread waits only for the assignment.
    auto session = guessController->getSessionState();
    const std::lock_guard<std::mutex> lock (stateMutex);
    cachedSession = session;
}

void QuillotoneProcessor::cacheInterfaceState()
{
    if (! onMessageThread() || pendingApplies->load() > 0)
        return;
    // A deep copy, so later edits of interfaceState cannot reach the tree another thread may be
    // reading.
    auto copy = interfaceState.createCopy();
    const std::lock_guard<std::mutex> lock (stateMutex);
    cachedInterface = copy;
}

void QuillotoneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree session, interface;
    // During a pending restore even the message thread reads the caches, because the live trees
    // still hold the state from before it.
    if (! onMessageThread() || pendingApplies->load() > 0)
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        // Copied under the lock, as the cached tree may be replaced at any moment. The copy also
        // gives root a child of its own to adopt.
        session = cachedSession.createCopy();
        interface = cachedInterface.createCopy();
    }
    else
    {
        session = guessController->getSessionState();
        interface = interfaceState.createCopy();
    }

    juce::ValueTree root (rootType);
    root.setProperty (stateVersionId, stateVersion, nullptr);
    // copyState takes its own lock, which is why the parameters need no cache here.
    root.appendChild (apvts.copyState(), nullptr);
    // An invalid tree is left out, and a restore leaves untouched whatever it does not find.
    if (session.isValid())
        root.appendChild (session, nullptr);
    if (interface.isValid())
        root.appendChild (interface, nullptr);

    destData.reset();
    if (const auto xml = root.createXml())
        copyXmlToBinary (*xml, destData);
}

void QuillotoneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return;
    // Only this instrument's own roots are read; any other document changes nothing.
    const auto root = juce::ValueTree::fromXml (*xml);
    if (! root.hasType (rootType) && ! root.hasType (parameterStateType))
        return;

    // Handles both document shapes. The copy is detached from root, so it can become the live
    // state.
    auto parameters = root.hasType (parameterStateType) ? root.createCopy()
                                                         : root.getChildWithName (parameterStateType).createCopy();
    if (parameters.isValid())
    {
        keepPresentValuesWhereUnreadable (parameters, apvts);
        // Set before the tree is handed over: a save on another thread may be copying the state.
        parameters.setProperty (stateVersionId, stateVersion, nullptr);
        apvts.replaceState (parameters);
    }

    // A missing child gives an invalid tree, which the steps below skip.
    const auto session = root.getChildWithName (sessionType).createCopy();
    const auto interface = root.getChildWithName (interfaceType).createCopy();

    if (onMessageThread())
    {
        applyRestoredTrees (session, interface);
        return;
    }

    {
        // A save that comes before the message thread has applied the restore must already return
        // the restored state. The caches get their own copies, apart from the trees the posted
        // call carries.
        const std::lock_guard<std::mutex> lock (stateMutex);
        if (session.isValid())
            cachedSession = session.createCopy();
        if (interface.isValid())
            cachedInterface = interface.createCopy();
    }
    // Counted before posting, since the call may run before callAsync returns.
    pendingApplies->fetch_add (1);
    const bool posted = juce::MessageManager::callAsync ([this, alive = aliveFlag, pending = pendingApplies, session, interface]
    {
        // Lowered before applying, because the cache refreshes at the end of applyRestoredTrees do
        // nothing while the count is above 0. With two restores waiting, the first leaves 1, and
        // the caches keep the second one's trees until it is applied too.
        pending->fetch_sub (1);
        if (alive->load())
            applyRestoredTrees (session, interface);
    });
    // Not posted (the message thread is shutting down): nothing is waiting any more.
    if (! posted)
        pendingApplies->fetch_sub (1);
}

void QuillotoneProcessor::applyRestoredTrees (const juce::ValueTree& session, const juce::ValueTree& interface)
{
    if (session.isValid())
        guessController->restoreSession (session);
    // Copies the content into the existing tree instead of replacing the handle, so the listener
    // stays attached.
    if (interface.isValid())
        interfaceState.copyPropertiesAndChildrenFrom (interface, nullptr);
    cacheSessionState();
    cacheInterfaceState();
}
} // namespace quillotone
