#include "engine/SynthEngine.h"

#include "engine/dsp/Float4.h"
#include "engine/dsp/RationalTanh.h"
#include "engine/filters/TanhRatio.h"
#include "engine/modulation/ModMatrix.h"
#include "engine/oscillators/WavetableBanks.h"
#include "params/ParamRegistry.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace quillotone
{
namespace
{
constexpr double defaultSampleRate = 48000.0;
constexpr double maximumTempo = 1000.0;
constexpr double masterRampSeconds = 0.02;

// Control interval in base-rate samples for Eco, Standard and High.
constexpr std::array<int, 3> baseControlInterval { 32, 16, 8 };

constexpr int controllerModWheel = 1;
constexpr int controllerSustain = 64;
constexpr int controllerAllSoundOff = 120;
constexpr int controllerAllNotesOff = 123;

// Replaces every sample that is not a finite number by silence.
void silenceNonFinite (float* samples, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        samples[i] = std::isfinite (samples[i]) ? samples[i] : 0.0f;
}
} // namespace

SynthEngine::SynthEngine()
    : indices (&params::paramIndices()),
      plainValues (static_cast<std::size_t> (params::registry().size())),
      normalisedValues (plainValues.size()),
      lastInputs (plainValues.size(), noInput),
      allocator (*indices, &fader)
{
    const auto& registry = params::registry();
    for (int i = 0; i < registry.size(); ++i)
        plainValues[static_cast<std::size_t> (i)] = registry[i].defaultValue;
    play.plain = plainValues.data();
    play.normalised = normalisedValues.data();
}

SynthEngine::~SynthEngine() = default;

void SynthEngine::prepare (double sampleRate, int maximumBlockSize)
{
    baseSampleRate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : defaultSampleRate;
    maxBlockLength = std::max (maximumBlockSize, 1);

    // Process-wide tables: built here so that the audio thread only ever finds them built.
    WavetableBanks::instance();
    modDestinationTable();

    // Sized for the doubled rate first, so that switching to High later allocates nothing.
    for (auto& v : voices)
        v.prepare (baseSampleRate * 2.0, 2);
    factor = 1;
    for (auto& v : voices)
        v.prepare (baseSampleRate, 1);
    fader.prepare (baseSampleRate * 2.0);

    if (oversampler != nullptr)
        oversampler->reset();
    work.setSize (2, maxBlockLength);
    work.clear();

    auto fresh = std::make_unique<juce::dsp::Oversampling<float>> (2);
    fresh->addOversamplingStage (juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, 0.05f, -90.0f, 0.06f,
                                 -75.0f);
    fresh->initProcessing (static_cast<std::size_t> (maxBlockLength));
    oversampler = std::move (fresh);

    effects.prepare (baseSampleRate, maxBlockLength);

    masterRampLength = static_cast<int> (std::floor (masterRampSeconds * baseSampleRate));
    masterRamp.reset (masterRampLength);
    masterRamp.setCurrentAndTargetValue (plainValues[static_cast<std::size_t> (indices->masterLevel)]);

    play.voiceSampleRate = baseSampleRate;
    play.engineTime = 0.0;
    reset();
}

void SynthEngine::reset()
{
    for (auto& v : voices)
        v.kill();
    fader.reset();
    allocator.reset();
    if (oversampler != nullptr)
        oversampler->reset();
    effects.reset();
    play.pitchBend = 0.0f;
    play.modWheel = 0.0f;
    play.channelPressure = 0.0f;

    // A ramp in progress would make the renders after two resets differ: it ends here.
    masterRamp.setCurrentAndTargetValue (masterRamp.getTargetValue());
    clockAtSubBlock = -eventOffset;
    setEngineTime (eventOffset);
}

void SynthEngine::releaseAllNotes() { allocator.releaseAllNotes (voices); }

float SynthEngine::modulatedValue (int paramIndex, const Voice* v) const noexcept
{
    if (paramIndex < 0 || paramIndex >= static_cast<int> (plainValues.size()))
        return 0.0f;
    if (v == nullptr)
        return plainValues[static_cast<std::size_t> (paramIndex)];
    return v->modulatedValue (play, paramIndex);
}

const Voice* SynthEngine::newestVoice() const noexcept { return VoiceAllocator::newestVoice (voices); }

int SynthEngine::activeVoiceCount() const noexcept
{
    return static_cast<int> (std::count_if (voices.begin(), voices.end(), [] (const Voice& v) { return v.isActive(); }));
}

float SynthEngine::outputSoftClip (float y) noexcept
{
    if (std::isnan (y))
        return 0.0f;
    const float magnitude = std::abs (y);
    if (magnitude <= 0.8f)
        return y;
    const float u = std::min ((magnitude - 0.8f) / 0.2f, 3.0f);
    // The min keeps rounding from lifting the curve's end one step above the ceiling.
    return std::copysign (std::min (0.8f + 0.199f * rationalTanh (u), outputCeiling), y);
}

void SynthEngine::renderBlock (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi,
                               std::span<const float> values, double tempoBpm)
{
    if (oversampler == nullptr)
    {
        // Not prepared: nothing is sized yet, so there is nothing to play.
        output.clear();
        return;
    }
    const juce::ScopedNoDenormals noDenormals;

    loadParameters (values);
    setOversamplingFactor (quality() == Quality::high ? 2 : 1);
    updatePlayState (tempoBpm);

    auto event = midi.cbegin();
    const auto end = midi.cend();
    const int total = output.getNumSamples();
    for (int start = 0; start < total;)
    {
        const int n = renderSubBlock (start, std::min (total - start, maxBlockLength), event, end);
        writeOutput (output, start, n);
        clockAtSubBlock += n;
        start += n;
    }

    // Events at or beyond the end (all of them in a block of no samples) are not lost: they take
    // effect after the last sample, before the next block.
    for (; event != end; ++event)
        handleMidi (*event, 0);
    setEngineTime (0);
}

// Sanitising and normalising are pure, so an entry whose input is bit for bit the one it had last
// time keeps its values. An entry beyond the input keeps its plain value; it is normalised on every
// call until an input sets it (then its normalised value already follows from its plain one).
void SynthEngine::loadParameters (std::span<const float> values) noexcept
{
    const auto& registry = params::registry();
    const std::size_t count = std::min (values.size(), plainValues.size());
    const auto tagged = [&values] (std::size_t i) { return std::uint64_t { 1 } << 32 | std::bit_cast<std::uint32_t> (values[i]); };
    // Most blocks bring the values of the block before: one pass that only compares (and
    // vectorises) finds that.
    std::uint64_t changed = 0;
    for (std::size_t i = 0; i < count; ++i)
        changed |= tagged (i) ^ lastInputs[i];
    for (std::size_t i = 0; i < count && changed != 0; ++i)
    {
        const std::uint64_t input = tagged (i);
        if (input == lastInputs[i])
            continue;
        lastInputs[i] = input;
        plainValues[i] = registry[static_cast<int> (i)].sanitise (values[i]);
        normalisedValues[i] = registry[static_cast<int> (i)].normalise (plainValues[i]);
    }
    for (std::size_t i = count; i < plainValues.size(); ++i)
        if (lastInputs[i] == noInput)
            normalisedValues[i] = registry[static_cast<int> (i)].normalise (plainValues[i]);
}

Quality SynthEngine::quality() const noexcept { return static_cast<Quality> (play.choice (indices->quality, 0, 2)); }

void SynthEngine::setOversamplingFactor (int newFactor) noexcept
{
    if (newFactor == factor)
        return;
    factor = newFactor;
    // prepare sized every voice for the doubled rate, so this only recomputes and silences.
    for (auto& v : voices)
        v.setSampleRate (baseSampleRate * factor, factor);
    fader.reset();
    oversampler->reset();
}

void SynthEngine::updatePlayState (double tempoBpm) noexcept
{
    play.plain = plainValues.data();
    play.normalised = normalisedValues.data();
    play.tempo = std::isfinite (tempoBpm) && tempoBpm > 1.0 ? std::min (tempoBpm, maximumTempo) : 120.0;
    play.controlInterval = baseControlInterval[static_cast<std::size_t> (quality())] * factor;
    play.voiceSampleRate = baseSampleRate * factor;
}

void SynthEngine::setEngineTime (std::int64_t offset) noexcept
{
    play.engineTime = static_cast<double> (clockAtSubBlock + offset) / baseSampleRate;
}

namespace
{
bool isAllSoundOff (const juce::MidiMessageMetadata& event) noexcept
{
    return event.numBytes > 1 && (event.data[0] & 0xF0) == 0xB0 && (event.data[1] & 0x7F) == controllerAllSoundOff;
}
} // namespace

int SynthEngine::renderSubBlock (int start, int n, juce::MidiBufferIterator& event,
                                 const juce::MidiBufferIterator& end)
{
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::clear (work.getWritePointer (ch), n);

    juce::dsp::AudioBlock<float> workBlock (work);
    float* left = work.getWritePointer (0);
    float* right = work.getWritePointer (1);
    if (factor == 2)
    {
        auto up = oversampler->processSamplesUp (workBlock.getSubBlock (0, static_cast<std::size_t> (n)));
        up.clear();
        left = up.getChannelPointer (0);
        right = up.getChannelPointer (1);
    }

    int k = 0;
    while (event != end && (*event).samplePosition - start < n)
    {
        const int e = std::max (k, (*event).samplePosition - start);
        if (e > 0 && isAllSoundOff (*event))
        {
            // The sub-block ends here: what came before is finished with the old oversampler
            // and effect states, and the reset starts the next sub-block.
            n = e;
            break;
        }
        renderVoices (left, right, k, e);
        k = e;
        handleMidi (*event, k);
        ++event;
    }
    renderVoices (left, right, k, n);

    // A voice gone wrong must not poison the oversampler or the effects.
    silenceNonFinite (left, n * factor);
    silenceNonFinite (right, n * factor);

    if (factor == 2)
    {
        auto rendered = workBlock.getSubBlock (0, static_cast<std::size_t> (n));
        oversampler->processSamplesDown (rendered);
    }

    processEffects (n);
    applyMasterAndClip (n);
    if (outputWasBroken)
    {
        effects.reset();
        outputWasBroken = false;
    }
    return n;
}

void SynthEngine::renderVoices (float* left, float* right, int from, int to) noexcept
{
    const int count = (to - from) * factor;
    if (count <= 0)
        return;
    const int offset = from * factor;
    for (int done = 0; done < count; done += Voice::maxIntervalSamples)
        renderChunk (left + offset + done, right + offset + done, std::min (Voice::maxIntervalSamples, count - done));
    fader.mixInto (left + offset, right + offset, count);
}

// The voices whose filters can run side by side with others' render their sources, the engine runs
// their filters in groups, then each voice is added into the output in voice order, as if each had
// rendered alone.
void SynthEngine::renderChunk (float* left, float* right, int n) noexcept
{
    int sharing = 0;
    for (std::size_t i = 0; i < voices.size(); ++i)
    {
        sharesFilters[i] = voices[i].canShareFilters (play);
        sharing += sharesFilters[i] ? 1 : 0;
    }
    // One or two voices gain nothing from the lanes (they would fill one or two of them, with the
    // recording around it): each runs its filters itself. Measured with the clean filter, two voices
    // alone took half the time; with the ladder, as long.
    if (sharing < 3)
    {
        for (auto& v : voices)
            if (v.isActive())
                v.render (play, left, right, n);
        return;
    }
    for (std::size_t i = 0; i < voices.size(); ++i)
        if (sharesFilters[i])
            voices[i].renderSources (play, n);
    for (int stage = 0; stage < params::kNumFilters; ++stage)
    {
        filterBatch.begin (n);
        FilterJob job;
        for (std::size_t i = 0; i < voices.size(); ++i)
            if (sharesFilters[i] && voices[i].filterJob (stage, job))
                filterBatch.add (job);
        filterBatch.finish();
        if (stage == 0)
            for (std::size_t i = 0; i < voices.size(); ++i)
                if (sharesFilters[i])
                    voices[i].betweenFilters();
    }
    for (std::size_t i = 0; i < voices.size(); ++i)
    {
        if (sharesFilters[i])
            voices[i].finishChunk (left, right);
        else if (voices[i].isActive())
            voices[i].render (play, left, right, n);
    }
}

void SynthEngine::handleMidi (const juce::MidiMessageMetadata& event, int offsetInBlock) noexcept
{
    if (event.numBytes < 1 || event.data == nullptr)
        return;
    const int status = event.data[0];
    if (status < 0x80 || status >= 0xF0)
        return;

    // Data bytes from outside may carry the top bit; masked, they can index nothing out of range.
    const int d1 = event.numBytes > 1 ? (event.data[1] & 0x7F) : 0;
    const int d2 = event.numBytes > 2 ? (event.data[2] & 0x7F) : 0;

    // Audition notes come on their own channel; every other channel plays.
    const auto origin = (status & 0x0F) + 1 == VoiceAllocator::previewChannel ? NoteOrigin::preview : NoteOrigin::played;

    eventOffset = offsetInBlock;
    setEngineTime (offsetInBlock);
    switch (status & 0xF0)
    {
        case 0x90:
            if (d2 != 0)
                allocator.noteOn (voices, play, d1, static_cast<float> (d2) / 127.0f, origin);
            else
                allocator.noteOff (voices, play, d1, origin);
            break;
        case 0x80: allocator.noteOff (voices, play, d1, origin); break;
        case 0xE0: setPitchBend (d1, d2); break;
        case 0xB0: handleController (d1, d2); break;
        case 0xD0: play.channelPressure = static_cast<float> (d1) / 127.0f; break;
        case 0xA0:
            for (auto& v : voices)
                if (v.plays (d1, origin))
                    v.setPolyPressure (static_cast<float> (d2) / 127.0f);
            break;
        default: break;
    }
    eventOffset = 0;
}

void SynthEngine::setPitchBend (int d1, int d2) noexcept
{
    const float x = static_cast<float> (((d2 << 7) | d1) - 8192) / 8192.0f;
    const int range = x >= 0.0f ? indices->voiceBendUp : indices->voiceBendDown;
    play.pitchBend = x * play.value (range);
}

void SynthEngine::handleController (int controller, int value) noexcept
{
    switch (controller)
    {
        case controllerModWheel: play.modWheel = static_cast<float> (value) / 127.0f; break;
        case controllerSustain: allocator.setSustainPedal (voices, play, value >= 64); break;
        case controllerAllSoundOff: reset(); break;
        case controllerAllNotesOff: releaseAllNotes(); break;
        default: break;
    }
}

void SynthEngine::processEffects (int n) noexcept
{
    const Voice* v = newestVoice();
    const auto mod = [this, v] (int index) { return modulatedValue (index, v); };
    const auto& d = indices->dist;
    const auto& c = indices->chorus;
    const auto& dl = indices->delay;
    const auto& r = indices->reverb;

    EffectsSettings s;
    s.distortion.on = play.isOn (d.on);
    if (s.distortion.on)
        s.distortion = { true,          play.choice (d.type, 0, 4), mod (d.drive), play.value (d.tone), mod (d.mix),
                         play.choice (indices->quality, 0, 2) };
    s.chorus.on = play.isOn (c.on);
    if (s.chorus.on)
        s.chorus = { true, play.value (c.rate), mod (c.depth), play.value (c.feedback), mod (c.mix) };
    s.delay.on = play.isOn (dl.on);
    if (s.delay.on)
        s.delay = { true,
                    delayTimeSeconds (play.value (dl.sync), play.value (dl.timeMs), play.value (dl.timeSync), play.tempo),
                    mod (dl.feedback),
                    play.isOn (dl.pingPong),
                    play.value (dl.tone),
                    mod (dl.mix) };
    s.reverb.on = play.isOn (r.on);
    if (s.reverb.on)
        s.reverb = { true,
                     play.value (r.size),
                     mod (r.decay),
                     play.value (r.predelay) / 1000.0f,
                     play.value (r.damping),
                     play.value (r.width),
                     mod (r.mix) };

    effects.process (work.getWritePointer (0), work.getWritePointer (1), n, s);
}

namespace
{
// outputSoftClip of each lane, bit for bit.
simd::Float4 softClipLanes (simd::Float4 y) noexcept
{
    using namespace simd;
    const Float4 magnitude = abs (y);
    const Float4 u = min ((magnitude - broadcast (0.8f)) / broadcast (0.2f), broadcast (3.0f));
    const Float4 knee = min (broadcast (0.8f) + broadcast (0.199f) * rationalTanh (u), broadcast (SynthEngine::outputCeiling));
    const Float4 shaped = select (magnitude <= broadcast (0.8f), y, copySign (knee, y));
    return select (isNaN (y), broadcast (0.0f), shaped);
}

bool allFinite (simd::Float4 x) noexcept
{
    return simd::all (simd::abs (x) < simd::broadcast (std::numeric_limits<float>::infinity()));
}
} // namespace

void SynthEngine::applyMasterAndClip (int n) noexcept
{
    const float level = play.value (indices->masterLevel);
    if (! juce::approximatelyEqual (level, masterRamp.getTargetValue()))
        masterRamp.setTargetValue (level);

    float* left = work.getWritePointer (0);
    float* right = work.getWritePointer (1);
    bool broken = false;
    int i = 0;
    // While the ramp moves, sample by sample; at its target, four samples at a time.
    for (; i < n && masterRamp.isSmoothing(); ++i)
    {
        const float g = masterRamp.getNextValue();
        broken |= ! std::isfinite (left[i]) || ! std::isfinite (right[i]);
        left[i] = outputSoftClip (left[i] * g);
        right[i] = outputSoftClip (right[i] * g);
    }
    const float g = masterRamp.getTargetValue();
    const auto knee = simd::broadcast (0.8f);
    for (const auto gain = simd::broadcast (g); i + 4 <= n; i += 4)
    {
        const auto l = simd::load (left + i), r = simd::load (right + i);
        broken |= ! allFinite (l) || ! allFinite (r);
        const auto yl = l * gain, yr = r * gain;
        // Below the knee the clip passes every sample as it is.
        if (simd::all (simd::both (simd::abs (yl) <= knee, simd::abs (yr) <= knee)))
        {
            simd::store (left + i, yl);
            simd::store (right + i, yr);
            continue;
        }
        simd::store (left + i, softClipLanes (yl));
        simd::store (right + i, softClipLanes (yr));
    }
    for (; i < n; ++i)
    {
        broken |= ! std::isfinite (left[i]) || ! std::isfinite (right[i]);
        left[i] = outputSoftClip (left[i] * g);
        right[i] = outputSoftClip (right[i] * g);
    }
    outputWasBroken = broken;
}

void SynthEngine::writeOutput (juce::AudioBuffer<float>& output, int start, int n) const noexcept
{
    const int channels = output.getNumChannels();
    const float* left = work.getReadPointer (0);
    const float* right = work.getReadPointer (1);
    if (channels >= 2)
    {
        juce::FloatVectorOperations::copy (output.getWritePointer (0, start), left, n);
        juce::FloatVectorOperations::copy (output.getWritePointer (1, start), right, n);
        for (int ch = 2; ch < channels; ++ch)
            juce::FloatVectorOperations::clear (output.getWritePointer (ch, start), n);
    }
    else if (channels == 1)
    {
        float* mono = output.getWritePointer (0, start);
        for (int i = 0; i < n; ++i)
            mono[i] = (left[i] + right[i]) * 0.5f;
    }
}
} // namespace quillotone
