#include "engine/voice/Voice.h"

#include "engine/dsp/ForceInline.h"
#include "engine/oscillators/WavetableBanks.h"
#include "params/ParamRegistry.h"

#include <algorithm>
#include <cmath>

namespace quillotone
{
namespace
{
constexpr int lfoShapeMax = 6;
constexpr int lfoModeMax = 2;
constexpr int filterTypeMax = filterTypeCount - 1;
constexpr int routeMax = 3;
constexpr int warpModeMax = warpModeCount - 1;
constexpr int freeRunningLfoMode = static_cast<int> (LfoMode::Free);

double noteToIncrement (double noteNumber, double sampleRate) noexcept
{
    return 440.0 * std::exp2 ((noteNumber - 69.0) / 12.0) / sampleRate;
}

struct PanGains
{
    float left, right;
};

// Not constant power: the centre plays at full level on both sides.
PanGains panGains (float pan) noexcept
{
    const float p = std::clamp (pan, -1.0f, 1.0f);
    return { std::min (1.0f - p, 1.0f), std::min (1.0f + p, 1.0f) };
}

bool readsModulation (int warpMode) noexcept
{
    return warpMode == static_cast<int> (WarpMode::Fm) || warpMode == static_cast<int> (WarpMode::Pm)
           || warpMode == static_cast<int> (WarpMode::Rm);
}

// The phase knob spans one cycle, so a normalised offset is a shift in cycles. Phase is a circle: the
// shift is not limited at the knob's ends, so a bipolar source swings either way from any setting.
double phaseShiftCycles (const params::ParamDef& phase, float offset) noexcept
{
    return static_cast<double> (offset) * (phase.maxValue - phase.minValue) / 360.0;
}

// Oscillator A is modulated by B, B by C and C by A.
constexpr std::size_t modulatorOf (std::size_t osc) noexcept { return (osc + 1) % 3; }
constexpr std::size_t modulatedBy (std::size_t osc) noexcept { return (osc + 2) % 3; }

} // namespace

Voice::Voice()
    : indices (&params::paramIndices()),
      registry (&params::registry()),
      parameterCount (params::registry().size()),
      destinations (&modDestinationTable()),
      matrix (params::registry().size())
{
}

void Voice::prepare (double voiceSampleRate, int oversamplingFactor)
{
    banks = &WavetableBanks::instance();
    if (std::isfinite (voiceSampleRate) && voiceSampleRate > sizedRate)
    {
        // The comb buffers grow for the higher rate; they never shrink, so a lower rate later fits.
        for (auto& filter : filters)
            filter.prepare (voiceSampleRate);
        sizedRate = voiceSampleRate;
    }
    setSampleRate (voiceSampleRate, oversamplingFactor);
}

bool Voice::setSampleRate (double voiceSampleRate, int oversamplingFactor) noexcept
{
    kill();
    intervalLength = intervalPosition = 0;
    playable = banks != nullptr && voiceSampleRate > 0.0 && voiceSampleRate <= sizedRate;
    if (! playable)
        return false;

    sampleRate = voiceSampleRate;
    for (auto& osc : oscillators)
        osc.setOversamplingFactor (oversamplingFactor);
    for (auto& control : oscControls)
        control.ramp.note = std::numeric_limits<double>::quiet_NaN();
    subControl.ramp.note = std::numeric_limits<double>::quiet_NaN();
    noiseControl.decaySeconds = std::numeric_limits<float>::quiet_NaN();
    // Within the size the buffers already have, the filters only clear them and recompute.
    for (auto& filter : filters)
        filter.prepare (voiceSampleRate);
    noise.prepare (voiceSampleRate);
    for (auto& envelope : envelopes)
        envelope.prepare (voiceSampleRate);
    return true;
}

void Voice::noteOn (int newNote, float newVelocity, float glideStart, bool legato, std::uint32_t seed,
                    std::uint64_t newStamp, const PlayState& state, NoteOrigin newOrigin)
{
    if (! playable)
        return; // not prepared for the current rate: stays silent
    const bool wasActive = active;
    stamp = newStamp;
    note = newNote;
    origin = newOrigin;
    velocity = newVelocity;
    targetPitch = newNote;
    currentPitch = std::isfinite (glideStart) ? static_cast<double> (glideStart) : static_cast<double> (newNote);

    if (legato && wasActive && ! isReleasing())
        return; // the running interval goes on and its successor glides to the new pitch

    active = true;
    needsInit = true;
    intervalLength = intervalPosition = 0;
    fadeInLength = fadeInDone = 0;
    polyPressure = 0.0f;
    randomValue = lfoRandomUnit (seed * 93762557u + 1015568748u);

    for (std::size_t j = 0; j < oscillators.size(); ++j)
    {
        const auto& ix = indices->osc[j];
        oscillators[j].seedPhases (seed, static_cast<int> (j), state.value (ix.phaseRand), state.value (ix.phase));
        oscControls[j].lastOutput = 0.0f;
    }

    sub.reset();
    if (! wasActive)
    {
        for (auto& filter : filters)
            filter.reset();
        // A fresh voice starts its noise colouring from rest too, so renders from a reset repeat.
        noise.reset();
    }
    noise.startNote (seed);

    for (auto& envelope : envelopes)
        envelope.noteOn();

    for (std::size_t i = 0; i < lfos.size(); ++i)
    {
        const auto& ix = indices->lfo[i];
        const double rate = state.isOn (ix.sync) ? lfoSyncedRate (state.tempo, state.value (ix.rateSync))
                                                 : static_cast<double> (state.value (ix.rateHz));
        const bool freeRunning = state.choice (ix.mode, 0, lfoModeMax) == freeRunningLfoMode;
        lfos[i].start (seed, static_cast<int> (i), freeRunning ? rate * state.engineTime : 0.0);
        lfoOutputs[i] = 0.0f;
    }
}

void Voice::fadeIn (int samples) noexcept
{
    fadeInLength = std::max (samples, 0);
    fadeInDone = 0;
}

void Voice::noteOff() noexcept
{
    for (auto& envelope : envelopes)
        envelope.noteOff();
}

void Voice::kill() noexcept
{
    active = false;
    fadeInLength = fadeInDone = 0;
    for (auto& envelope : envelopes)
        envelope.kill();
    // The first update of the next note reads the offsets left here (a modulated LFO rate); they
    // must not carry over from this note, or a render would depend on what the voice played before.
    matrix.clear();
}

float Voice::movedValue (const PlayState& state, int paramIndex, float offset) const noexcept
{
    const float moved = std::clamp (state.normalised[paramIndex] + offset, 0.0f, 1.0f);
    return (*registry)[paramIndex].denormalise (moved);
}

//==============================================================================
void Voice::updateControls (const PlayState& state, int n) noexcept
{
    const double dt = n / sampleRate;
    polyMode = state.choice (indices->voiceMode, 0, 2) == 0; // the voice_mode choice Poly
    copyEnvelopeSettings (state);
    advanceLfos (state, dt);
    matrix.evaluate (state.plain, indices->matrix, sourceValues (state), *destinations);
    glidePitch (state, dt);

    const double basePitch = state.pitchBend + currentPitch + matrix.pitchOffset()
                             + modulatedValue (state, indices->pitchAmount) * envelopes[pitchEnvelope].level;
    configureOscillators (state, basePitch, n);
    configureSub (state, basePitch);
    configureNoise (state);
    configureFilters (state, n);
    fedBuses = busesFed();

    const float velocityScale = velocityGain (velocity, state.value (indices->ampVelocity));
    gain.moveTo (velocityScale * std::max (1.0f + matrix.levelOffset(), 0.0f), needsInit);
    needsInit = false;
}

void Voice::copyEnvelopeSettings (const PlayState& state) noexcept
{
    for (std::size_t e = 0; e < envelopeSettings.size(); ++e)
    {
        const auto& ix = indices->env[e];
        auto& settings = envelopeSettings[e];
        settings.attack = state.value (ix.attack);
        settings.hold = state.value (ix.hold);
        settings.decay = state.value (ix.decay);
        settings.sustain = state.value (ix.sustain);
        settings.release = state.value (ix.release);
        settings.attackCurve = state.value (ix.attackCurve);
        settings.decayCurve = state.value (ix.decayCurve);
        settings.releaseCurve = state.value (ix.releaseCurve);
    }
}

// The offsets read here (a modulated LFO rate) are those of the previous update.
void Voice::advanceLfos (const PlayState& state, double dt) noexcept
{
    const LfoUse use = matrixLfoUse (state.plain, indices->matrix);
    const bool used[] = { use.lfo1, use.lfo2 };
    for (std::size_t i = 0; i < lfos.size(); ++i)
    {
        if (! used[i])
            continue;
        const auto& ix = indices->lfo[i];
        const double rate = state.isOn (ix.sync) ? lfoSyncedRate (state.tempo, state.value (ix.rateSync))
                                                 : static_cast<double> (modulatedValue (state, ix.rateHz));
        lfoOutputs[i] = lfoStep (lfos[i], dt, rate, state.choice (ix.shape, 0, lfoShapeMax),
                                 state.choice (ix.mode, 0, lfoModeMax), state.value (ix.rise),
                                 state.value (ix.phase) / 360.0);
    }
}

ModSourceValues Voice::sourceValues (const PlayState& state) const noexcept
{
    ModSourceValues v {};
    auto set = [&v] (ModSource s, float value) { v[static_cast<std::size_t> (s)] = value; };
    set (ModSource::AmpEnvelope, envelopes[ampEnvelope].level);
    set (ModSource::ModEnvelope, envelopes[modEnvelope].level);
    set (ModSource::PitchEnvelope, envelopes[pitchEnvelope].level);
    set (ModSource::Lfo1, lfoOutputs[0]);
    set (ModSource::Lfo2, lfoOutputs[1]);
    set (ModSource::Velocity, velocity);
    set (ModSource::Note, std::clamp ((static_cast<float> (note) - 60.0f) / 48.0f, -1.0f, 1.0f));
    set (ModSource::ModWheel, state.modWheel);
    set (ModSource::Aftertouch, std::max (polyPressure, state.channelPressure));
    set (ModSource::Random, randomValue);
    for (std::size_t m = 0; m < indices->macro.size(); ++m)
        v[static_cast<std::size_t> (ModSource::Macro1) + m] = state.value (indices->macro[m]);
    return v;
}

// After the glide time 95 % of the distance is covered, whatever the interval length.
void Voice::glidePitch (const PlayState& state, double dt) noexcept
{
    const float glide = state.value (indices->voiceGlide);
    if (glide > 0.001f)
        currentPitch += (1.0 - std::exp (-3.0 * dt / glide)) * (targetPitch - currentPitch);
    else
        currentPitch = targetPitch;
}

void Voice::updateIncrement (IncrementRamp& ramp, double noteNumber, bool fresh) const noexcept
{
    if (! (noteNumber == ramp.note))
    {
        ramp.note = noteNumber;
        ramp.increment = noteToIncrement (noteNumber, sampleRate);
    }
    ramp.start = fresh ? ramp.increment : ramp.end;
    ramp.end = ramp.increment;
}

void Voice::configureOscillators (const PlayState& state, double basePitch, int n) noexcept
{
    for (std::size_t x = 0; x < oscillators.size(); ++x)
    {
        const auto& ix = indices->osc[x];
        auto& control = oscControls[x];
        control.wasOn = control.on;
        control.on = state.isOn (ix.on);
        if (! control.on)
            continue;

        const auto& bank = banks->bank (state.choice (ix.table, 0, banks->count() - 1));
        const int warpMode = state.choice (ix.warpMode, 0, warpModeMax);
        oscillators[x].configureUnison (&bank, modulatedValue (state, ix.pos), warpMode, modulatedValue (state, ix.warp),
                                        PlayState::roundedIndex (state.value (ix.uniVoices), 1, WavetableOscillator::maxUnison),
                                        modulatedValue (state, ix.uniDetune), modulatedValue (state, ix.uniBlend),
                                        modulatedValue (state, ix.uniWidth), modulatedValue (state, ix.pan),
                                        modulatedValue (state, ix.level));
        control.route = state.choice (ix.route, 0, routeMax);
        control.readsModulation = readsModulation (warpMode);

        const double noteNumber = state.value (ix.oct) * 12.0 + basePitch + state.value (ix.semi)
                                  + modulatedValue (state, ix.fine) / 100.0;
        const bool fresh = needsInit || ! control.wasOn;
        updateIncrement (control.ramp, noteNumber, fresh);
        // The phase knob sets where a note starts; the matrix moves the read position from there
        // while the note plays.
        oscillators[x].movePhaseOffset (phaseShiftCycles ((*registry)[ix.phase], matrix.offset (ix.phase)), n, fresh);
    }
}

void Voice::configureSub (const PlayState& state, double basePitch) noexcept
{
    const auto& ix = indices->sub;
    subControl.wasOn = subControl.on;
    subControl.on = state.isOn (ix.on);
    if (! subControl.on)
        return;
    const bool fresh = needsInit || ! subControl.wasOn;
    subControl.shape = modulatedValue (state, ix.shape);
    subControl.level.moveTo (modulatedValue (state, ix.level), fresh);
    const auto pan = panGains (state.value (ix.pan));
    subControl.panLeft = pan.left;
    subControl.panRight = pan.right;
    subControl.route = state.choice (ix.route, 0, routeMax);
    updateIncrement (subControl.ramp, state.value (ix.oct) * 12.0 + basePitch, fresh);
}

void Voice::configureNoise (const PlayState& state) noexcept
{
    const auto& ix = indices->noise;
    noiseControl.wasOn = noiseControl.on;
    noiseControl.on = state.isOn (ix.on);
    if (! noiseControl.on)
        return;
    noiseControl.colour = modulatedValue (state, ix.color);
    noiseControl.level.moveTo (modulatedValue (state, ix.level), needsInit || ! noiseControl.wasOn);
    const auto pan = panGains (state.value (ix.pan));
    noiseControl.panLeft = pan.left;
    noiseControl.panRight = pan.right;
    noiseControl.route = state.choice (ix.route, 0, routeMax);

    const float decaySeconds = modulatedValue (state, ix.decay);
    if (! (decaySeconds == noiseControl.decaySeconds))
    {
        noiseControl.decaySeconds = decaySeconds;
        // The top of the knob holds: no decay at all.
        const bool holds = (*registry)[ix.decay].normalise (decaySeconds) > 0.995f;
        noiseControl.decayFactor = holds ? 1.0f
                                         : static_cast<float> (std::pow (10.0, -3.0 / (std::max (static_cast<double> (decaySeconds), 0.001)
                                                                                       * sampleRate)));
    }
}

void Voice::configureFilters (const PlayState& state, int n) noexcept
{
    parallelRouting = state.choice (indices->filterRouting, 0, 1) == 1;
    const float modEnvelopeLevel = envelopes[modEnvelope].level;
    for (std::size_t f = 0; f < filters.size(); ++f)
    {
        const auto& ix = indices->filter[f];
        auto& control = filterControls[f];
        control.wasOn = control.on;
        control.on = state.isOn (ix.on);
        if (! control.on)
            continue;

        // Key tracking follows the played key, not the glided pitch.
        const float octaves = modulatedValue (state, ix.env) * 8.0f * modEnvelopeLevel
                              + modulatedValue (state, ix.key) * (static_cast<float> (note) - 60.0f) / 12.0f;
        const float baseCutoff = modulatedValue (state, ix.cutoff);
        const float cutoff = octaves == 0.0f ? baseCutoff : baseCutoff * std::exp2 (octaves);
        // The filter glides to the new settings across the interval, so steps of the cutoff do not
        // click on a resonant filter.
        filters[f].setParameters (state.choice (ix.type, 0, filterTypeMax), cutoff, modulatedValue (state, ix.res),
                                  modulatedValue (state, ix.drive), modulatedValue (state, ix.morph), n);
        control.mix.moveTo (modulatedValue (state, ix.mix), needsInit || ! control.wasOn);
    }
}

//==============================================================================
template <typename Piece>
int Voice::renderIntervals (const PlayState& state, int count, Piece&& piece) noexcept
{
    int done = 0;
    while (active && done < count)
    {
        if (intervalPosition >= intervalLength)
            startInterval (state);
        const int m = std::min (count - done, intervalLength - intervalPosition);
        piece (done, intervalPosition, m);
        done += m;
        intervalPosition += m;
        if (intervalPosition == intervalLength && envelopes[ampEnvelope].isIdle())
            kill(); // the release has finished; a later note on this voice starts from silence
    }
    return done;
}

void Voice::render (const PlayState& state, float* left, float* right, int count) noexcept
{
    renderIntervals (state, count,
                     [this, left, right] (int done, int from, int m) { renderInterval (left + done, right + done, from, m); });
}

void Voice::startInterval (const PlayState& state) noexcept
{
    intervalLength = std::clamp (state.controlInterval, 1, maxIntervalSamples);
    intervalPosition = 0;
    updateControls (state, intervalLength);
    // The matrix and the cutoffs of this interval saw the levels from before this step.
    envelopeStep (envelopes[modEnvelope], envelopeSettings[modEnvelope], intervalLength);
    envelopeStep (envelopes[pitchEnvelope], envelopeSettings[pitchEnvelope], intervalLength);
}

void Voice::renderAmplitude (float* amplitude, int m) noexcept
{
    envelopeRender (envelopes[ampEnvelope], envelopeSettings[ampEnvelope], amplitude, m);
    for (int k = 0; k < m && fadeInDone < fadeInLength; ++k)
        amplitude[k] *= static_cast<float> (++fadeInDone) / static_cast<float> (fadeInLength);
}

// Held at a sustain of 0 after the decay, or released from there: every sample's amplitude is 0
// until the sustain setting rises. In Poly mode a note never takes over a voice that still sounds
// (it is stopped first, and a new note on a stopped voice starts its filters and sources afresh), so
// the oscillators, filters and noise can rest meanwhile: the output is the same. (Raising the sustain
// of a held silent note brings it back with its sources where they rested.)
bool Voice::holdsSilence() const noexcept
{
    const Envelope& amp = envelopes[ampEnvelope];
    const bool heldAtZero = amp.stage == EnvelopeStage::Sustain && amp.level == 0.0f
                            && envelopeSettings[ampEnvelope].sustain == 0.0f;
    const bool releasedFromZero = amp.stage == EnvelopeStage::Release && amp.releaseStartLevel == 0.0f;
    return polyMode && fadeInDone == fadeInLength && (heldAtZero || releasedFromZero);
}

void Voice::renderSources (Buses& buses, float* amplitude, int from, int m) noexcept
{
    renderAmplitude (amplitude, m);
    for (int b = 0; b < busCount; ++b)
    {
        std::fill_n (buses.left[b], m, 0.0f);
        std::fill_n (buses.right[b], m, 0.0f);
    }

    renderOscillators (buses, from, m);
    renderSub (buses, from, m);
    renderNoise (buses, from, m);
}

// A voice alone routes each piece of an interval as the engine routes a chunk of voices whose
// filters run side by side (routeSources, betweenFilters, finishChunk), with its own filters between.
void Voice::renderInterval (float* left, float* right, int from, int m) noexcept
{
    if (holdsSilence())
    {
        alignas (32) float amplitude[maxIntervalSamples];
        renderAmplitude (amplitude, m); // zeros; the envelope moves on
        return;
    }
    chunk.rendered = m;
    chunk.parallel = parallelRouting;
    chunk.joins = ! parallelRouting && feeds (OscRoute::Filter2);
    chunk.direct = feeds (OscRoute::Direct);
    for (std::size_t f = 0; f < filters.size(); ++f)
        chunk.filterOn[f] = filterControls[f].on;
    routeSources (0, from, m);
    filterAlone (0);
    betweenFilters();
    filterAlone (1);
    finishChunk (left, right);
}

// The filter glides its coefficients sample by sample, so it is indifferent to where the interval
// is cut.
void Voice::filterAlone (int index) noexcept
{
    const auto f = static_cast<std::size_t> (index);
    if (! chunk.filterOn[f])
        return;
    std::copy_n (chunk.inLeft[f], chunk.rendered, chunk.wetLeft[f]);
    std::copy_n (chunk.inRight[f], chunk.rendered, chunk.wetRight[f]);
    filters[f].processBlock (chunk.wetLeft[f], chunk.wetRight[f], chunk.rendered);
}

//==============================================================================
bool Voice::canShareFilters (const PlayState& state) const noexcept
{
    if (! active || holdsSilence() || parallelRouting != (state.choice (indices->filterRouting, 0, 1) == 1))
        return false;
    bool anyOn = false;
    for (std::size_t f = 0; f < filters.size(); ++f)
    {
        const auto& ix = indices->filter[f];
        const bool on = state.isOn (ix.on);
        if (on != filterControls[f].on)
            return false;
        if (! on)
            continue;
        const auto type = static_cast<FilterType> (state.choice (ix.type, 0, filterTypeMax));
        if (type != filters[f].type() || type == FilterType::Comb)
            return false;
        anyOn = true;
    }
    return anyOn;
}

unsigned Voice::busesFed() const noexcept
{
    unsigned buses = 0;
    for (const auto& control : oscControls)
        buses |= control.on ? 1u << control.route : 0u;
    buses |= subControl.on ? 1u << subControl.route : 0u;
    buses |= noiseControl.on ? 1u << noiseControl.route : 0u;
    return buses;
}

bool Voice::mayFeed (const PlayState& state, OscRoute bus) const noexcept
{
    const int b = static_cast<int> (bus);
    const auto feedsInState = [&state, b] (const auto& ix) {
        return state.isOn (ix.on) && state.choice (ix.route, 0, routeMax) == b;
    };
    for (const auto& ix : indices->osc)
        if (feedsInState (ix))
            return true;
    return feeds (bus) || feedsInState (indices->sub) || feedsInState (indices->noise);
}

void Voice::renderSources (const PlayState& state, int count) noexcept
{
    chunk.parallel = parallelRouting;
    // Buses no source feeds stay silent: they are neither copied nor added.
    chunk.joins = ! parallelRouting && mayFeed (state, OscRoute::Filter2);
    chunk.direct = mayFeed (state, OscRoute::Direct);
    for (std::size_t f = 0; f < filters.size(); ++f)
        chunk.filterOn[f] = filterControls[f].on;
    chunk.rendered = renderIntervals (state, count, [this] (int done, int from, int m) { recordSources (done, from, m); });

    // A voice that fell silent within the chunk runs its filters on silence to the end of it; what
    // they give is not used.
    const int rest = count - chunk.rendered;
    for (std::size_t f = 0; f < filters.size(); ++f)
    {
        std::fill_n (chunk.inLeft[f] + chunk.rendered, rest, 0.0f);
        std::fill_n (chunk.inRight[f] + chunk.rendered, rest, 0.0f);
        if (chunk.filterOn[f])
            schedules[f].extend (chunk.rendered, count);
    }
}

// Samples [at, at + m) of the chunk: sample from of the current interval on.
void Voice::recordSources (int at, int from, int m) noexcept
{
    routeSources (at, from, m);
    for (std::size_t f = 0; f < filters.size(); ++f)
        if (chunk.filterOn[f])
            filters[f].scheduleBlock (schedules[f], at, m);
}

// The routing of the buses through the two filters, in three steps around them: here the filters'
// inputs, betweenFilters, finishChunk. Serial: F2 (F1 (bus0 + bus2) + bus1). Parallel:
// F1 (bus0 + bus2) + F2 (bus1 + bus2). "Both" thus reaches filter 2 through filter 1 in serial
// routing. Each filter is mixed with its input by its dry/wet mix, x + mix (filter (x) - x), or
// passes x while off; the direct bus bypasses both filters but not the gain or the amplitude
// envelope. Renders samples [from, from + m) of the current interval into samples [at, at + m) of
// the chunk: the filters' inputs, the join and direct buses that sources feed, each sample's gain
// (voice gain times amplitude) and each filter's mix.
void Voice::routeSources (int at, int from, int m) noexcept
{
    alignas (32) float amplitude[maxIntervalSamples];
    Buses buses;
    renderSources (buses, amplitude, from, m);

    constexpr int f1 = static_cast<int> (OscRoute::Filter1), f2 = static_cast<int> (OscRoute::Filter2),
                  both = static_cast<int> (OscRoute::Both), direct = static_cast<int> (OscRoute::Direct);
    for (int k = 0; k < m; ++k)
    {
        chunk.inLeft[0][at + k] = buses.left[f1][k] + buses.left[both][k];
        chunk.inRight[0][at + k] = buses.right[f1][k] + buses.right[both][k];
    }
    if (chunk.parallel)
    {
        for (int k = 0; k < m; ++k)
        {
            chunk.inLeft[1][at + k] = buses.left[f2][k] + buses.left[both][k];
            chunk.inRight[1][at + k] = buses.right[f2][k] + buses.right[both][k];
        }
    }
    else if (chunk.joins)
    {
        std::copy_n (buses.left[f2], m, chunk.joinLeft + at);
        std::copy_n (buses.right[f2], m, chunk.joinRight + at);
    }
    if (chunk.direct)
    {
        std::copy_n (buses.left[direct], m, chunk.directLeft + at);
        std::copy_n (buses.right[direct], m, chunk.directRight + at);
    }

    const float gainStart = gain.start;
    const float gainStep = gain.step (intervalLength);
    for (int k = 0; k < m; ++k)
        chunk.gain[at + k] = (gainStart + gainStep * static_cast<float> (from + k + 1)) * amplitude[k];

    for (std::size_t f = 0; f < filters.size(); ++f)
    {
        if (! chunk.filterOn[f])
            continue;
        const float mixStart = filterControls[f].mix.start;
        const float mixStep = filterControls[f].mix.step (intervalLength);
        for (int k = 0; k < m; ++k)
            chunk.mix[f][at + k] = mixStart + mixStep * static_cast<float> (from + k + 1);
    }
}

bool Voice::filterJob (int index, FilterJob& job) noexcept
{
    const auto f = static_cast<std::size_t> (index);
    if (! chunk.filterOn[f])
        return false;
    job = { &filters[f], { &filters[f].memories (0), &filters[f].memories (1) }, &schedules[f], chunk.inLeft[f], chunk.inRight[f],
            chunk.wetLeft[f], chunk.wetRight[f] };
    return true;
}

namespace
{
// A filter's output mixed with its input x by its dry/wet mix, x + mix (wet - x), while it is on;
// x while it is off.
template <bool on>
QUILLOTONE_FORCE_INLINE float filtered (const float* x, const float* wet, const float* mix, int k) noexcept
{
    if constexpr (on)
        return x[k] + mix[k] * (wet[k] - x[k]);
    else
        return x[k];
}

// Calls f.template operator()<flags...>() with the runtime flags as template arguments, so that
// each combination gets a loop of its own.
template <bool... known, typename F>
void withFlags (F&& f) noexcept
{
    f.template operator()<known...>();
}

template <bool... known, typename F, typename... Flags>
void withFlags (F&& f, bool first, Flags... rest) noexcept
{
    if (first)
        withFlags<known..., true> (f, rest...);
    else
        withFlags<known..., false> (f, rest...);
}
} // namespace

void Voice::betweenFilters() noexcept
{
    const int n = chunk.rendered;
    if (chunk.parallel)
    {
        // Filter 1's output, which finishChunk adds to filter 2's.
        const auto mixInPlace = [n] (float* x, const float* wet, const float* mix) {
            for (int k = 0; k < n; ++k)
                x[k] = filtered<true> (x, wet, mix, k);
        };
        if (chunk.filterOn[0])
        {
            mixInPlace (chunk.inLeft[0], chunk.wetLeft[0], chunk.mix[0]);
            mixInPlace (chunk.inRight[0], chunk.wetRight[0], chunk.mix[0]);
        }
        return;
    }
    // Filter 2's input: filter 1's output and the join bus. The silent join bus is still added as
    // zeros: x + 0 turns -0 into +0, as the bus would.
    withFlags ([this, n]<bool on, bool joins>() {
        const auto join = [n] (float* into, const float* x, const float* wet, const float* mix, const float* joined) {
            for (int k = 0; k < n; ++k)
                into[k] = filtered<on> (x, wet, mix, k) + (joins ? joined[k] : 0.0f);
        };
        join (chunk.inLeft[1], chunk.inLeft[0], chunk.wetLeft[0], chunk.mix[0], chunk.joinLeft);
        join (chunk.inRight[1], chunk.inRight[0], chunk.wetRight[0], chunk.mix[0], chunk.joinRight);
    }, chunk.filterOn[0], chunk.joins);
}

// Filter 2's output (with filter 1's in parallel routing) and the direct bus, times the gain, into
// the output. A silent direct bus is still added as zeros.
void Voice::finishChunk (float* left, float* right) noexcept
{
    const int n = chunk.rendered;
    withFlags ([this, left, right, n]<bool on, bool parallel, bool direct>() {
        const auto& c = chunk;
        for (int k = 0; k < n; ++k)
        {
            const float yL = filtered<on> (c.inLeft[1], c.wetLeft[1], c.mix[1], k);
            const float yR = filtered<on> (c.inRight[1], c.wetRight[1], c.mix[1], k);
            left[k] += c.gain[k] * ((parallel ? c.inLeft[0][k] + yL : yL) + (direct ? c.directLeft[k] : 0.0f));
            right[k] += c.gain[k] * ((parallel ? c.inRight[0][k] + yR : yR) + (direct ? c.directRight[k] : 0.0f));
        }
    }, chunk.filterOn[1], chunk.parallel, chunk.direct);
}

void Voice::renderOscillators (Buses& buses, int from, int m) noexcept
{
    // mono[x][0] is the oscillator's last output before this run, mono[x][k + 1] its output at
    // sample k: the modulation input of sample k is then mono[modulator][k].
    alignas (32) float mono[3][maxIntervalSamples + 1];
    bool allReadModulation = true;
    for (std::size_t x = 0; x < oscillators.size(); ++x)
    {
        const auto& control = oscControls[x];
        mono[x][0] = control.on ? control.lastOutput : 0.0f;
        allReadModulation = allReadModulation && control.on && control.readsModulation;
    }

    if (allReadModulation)
    {
        // A closed ring of cross-modulation: every sample depends on all three previous ones.
        const double n = static_cast<double> (intervalLength);
        for (int k = 0; k < m; ++k)
        {
            const double t = static_cast<double> (from + k + 1) / n;
            for (std::size_t x = 0; x < oscillators.size(); ++x)
            {
                const auto& control = oscControls[x];
                const double increment = control.ramp.start + (control.ramp.end - control.ramp.start) * t;
                mono[x][k + 1] = oscillators[x].renderUnison (increment, mono[modulatorOf (x)][k],
                                                              buses.left[control.route][k], buses.right[control.route][k]);
            }
        }
    }
    else
    {
        // Start with an oscillator that reads no modulation; each following one reads the one before.
        std::size_t x = 0;
        while (oscControls[x].on && oscControls[x].readsModulation)
            ++x;
        for (int step = 0; step < 3; ++step, x = modulatedBy (x))
        {
            const auto& control = oscControls[x];
            if (! control.on)
            {
                std::fill_n (mono[x] + 1, m, 0.0f);
                continue;
            }
            // Only an oscillator that another one reads needs its mono output at every sample; the
            // others keep their last one, which the next interval may read.
            const auto& reader = oscControls[modulatedBy (x)];
            const bool read = reader.on && reader.readsModulation;
            mono[x][m] = renderOscillator (x, from, m, control.readsModulation ? mono[modulatorOf (x)] : nullptr,
                                           buses.left[control.route], buses.right[control.route],
                                           read ? mono[x] + 1 : nullptr);
        }
    }

    for (std::size_t x = 0; x < oscillators.size(); ++x)
        oscControls[x].lastOutput = oscControls[x].on ? mono[x][m] : 0.0f;
}

// A whole interval, or any part of one at a steady pitch, runs as one block. Part of an interval
// whose increment moves goes sample by sample with the increments the whole block would have used
// (renderBlock is bit-identical to renderUnison per sample), so an interval sounds the same however
// the calls cut it.
float Voice::renderOscillator (std::size_t x, int from, int m, const float* modulation, float* left, float* right,
                               float* mono) noexcept
{
    const auto& ramp = oscControls[x].ramp;
    auto& osc = oscillators[x];
    if ((from == 0 && m == intervalLength) || ramp.start == ramp.end)
        return osc.renderBlock (ramp.start, ramp.end, m, modulation, left, right, mono);
    const double span = ramp.end - ramp.start;
    const double n = static_cast<double> (intervalLength);
    float last = 0.0f;
    for (int k = 0; k < m; ++k)
    {
        const double increment = ramp.start + span * (static_cast<double> (from + k + 1) / n);
        last = osc.renderUnison (increment, modulation != nullptr ? modulation[k] : 0.0f, left[k], right[k]);
        if (mono != nullptr)
            mono[k] = last;
    }
    return last;
}

void Voice::renderSub (Buses& buses, int from, int m) noexcept
{
    if (! subControl.on)
        return;
    float* busL = buses.left[subControl.route];
    float* busR = buses.right[subControl.route];
    const auto& ramp = subControl.ramp;
    const double n = static_cast<double> (intervalLength);
    double increments[maxIntervalSamples] {}; // zeroed only to quiet a false uninitialised warning
    for (int k = 0; k < m; ++k)
        increments[k] = ramp.start + (ramp.end - ramp.start) * (static_cast<double> (from + k + 1) / n);
    alignas (16) float samples[maxIntervalSamples];
    sub.renderRun (increments, m, subControl.shape, samples);

    const float levelStart = subControl.level.start;
    const float levelStep = subControl.level.step (intervalLength);
    const float panLeft = subControl.panLeft, panRight = subControl.panRight;
    for (int k = 0; k < m; ++k)
    {
        const float s = samples[k] * (levelStart + levelStep * static_cast<float> (from + k + 1));
        busL[k] += s * panLeft;
        busR[k] += s * panRight;
    }
}

void Voice::renderNoise (Buses& buses, int from, int m) noexcept
{
    if (! noiseControl.on)
        return;
    float* busL = buses.left[noiseControl.route];
    float* busR = buses.right[noiseControl.route];
    const float levelStart = noiseControl.level.start;
    const float levelStep = noiseControl.level.step (intervalLength);
    alignas (16) float levels[maxIntervalSamples] {}; // zeroed only to quiet a false uninitialised warning
    for (int k = 0; k < m; ++k)
        levels[k] = levelStart + levelStep * static_cast<float> (from + k + 1);
    alignas (16) float samples[maxIntervalSamples];
    noise.renderRun (noiseControl.colour, levels, noiseControl.decayFactor, samples, m);

    const float panLeft = noiseControl.panLeft, panRight = noiseControl.panRight;
    for (int k = 0; k < m; ++k)
    {
        busL[k] += samples[k] * panLeft;
        busR[k] += samples[k] * panRight;
    }
}

} // namespace quillotone
