#include "engine/oscillators/WavetableOscillator.h"

#include "engine/oscillators/NoiseSource.h"
#include "engine/oscillators/UnisonKernels.h"

#include <algorithm>
#include <cmath>

namespace quillotone
{
namespace
{
// Lies just above 1.0353, the ratio of the outermost voice at detune 1 (60 cents), so the sharpest
// voice is covered when the mip level is chosen.
constexpr double mipHeadroom = 1.04;
constexpr double mipBandLimit = 0.45;
constexpr double maxDetuneCents = 60.0;
// Increments beyond this are not a pitch any more; they are treated as silence-speed 0 so that the
// phase stays a valid table position whatever reaches the oscillator.
constexpr double maxIncrement = 1.0e6;

double sanitisedIncrement (double increment) noexcept
{
    // Written so that NaN fails the comparison and also ends up as 0.
    return (increment >= 0.0 && increment < maxIncrement) ? increment : 0.0;
}

// The modulation input is another oscillator's output: a few units at most. Anything that is not a
// finite number of sensible size is taken as no modulation.
float sanitisedModulation (float modulation) noexcept
{
    return std::abs (modulation) < 1.0e6f ? modulation : 0.0f;
}

} // namespace

//==============================================================================
double warpBandwidthFactor (int warpMode, float amount) noexcept
{
    // How far a warp stretches the spectrum upwards; chooseMipLevel multiplies the increment by
    // it, so a stronger warp gets a table with fewer harmonics. Pwm at amount 1 gives 1 / 0.05 =
    // 20, Sync gives 8.
    const double a = amount;
    switch (static_cast<WarpMode> (warpMode))
    {
        case WarpMode::Sync: return 1.0 + 7.0 * a;
        case WarpMode::BendPlus:
        case WarpMode::Bend:
        case WarpMode::AsymPlus:
        case WarpMode::Asym: return 1.0 + 3.0 * a;
        case WarpMode::Pwm: return 1.0 / (1.0 - 0.95 * a);
        case WarpMode::Fm: return 1.0 + 6.0 * a;
        case WarpMode::Pm: return 1.0 + 2.0 * a;
        case WarpMode::Off:
        case WarpMode::Mirror:
        case WarpMode::Quantize:
        case WarpMode::Rm:
        default: return 1.0;
    }
}

//==============================================================================
WarpConstants WarpConstants::of (int mode, float amount) noexcept
{
    // Computed once per change of mode or amount, so that the kernels need not derive them for
    // each sample. Every field is filled whatever the mode; only the exponent depends on it.
    WarpConstants w;
    const double a = amount;
    const double k = 1.0 + 3.0 * a;
    w.amount = amount;
    w.syncRatio = 1.0 + 7.0 * a;
    // At amount 1 the exponent is 4, or 0.25 for Bend, which uses the reciprocal curve.
    w.exponent = (mode == static_cast<int> (WarpMode::Bend)) ? 1.0 / k : k;
    w.exponentFloat = static_cast<float> (w.exponent);
    w.pwmWidth = 1.0 - 0.95 * a;
    w.pwmScale = 1.0 / w.pwmWidth;
    // Falls with the cube of the amount left: 256 steps at 0, 33.75 at 0.5 and 2 at 1. It stays at
    // 2 or more for amounts from 0 to 1, so the reciprocal is always finite.
    w.quantizeSteps = 254.0 * (1.0 - a) * (1.0 - a) * (1.0 - a) + 2.0;
    w.quantizeStep = 1.0 / w.quantizeSteps;
    w.fmDepth = 4.0 * a;
    w.pmDepth = 0.5 * a;
    return w;
}

//==============================================================================
WavetableOscillator::WavetableOscillator() : blended (blendedCapacity)
{
    // Sets the kernel pointer, which every render call goes through.
    useInstructionSet (bestInstructionSet());
    updateSpread();
}

void WavetableOscillator::setOversamplingFactor (int factor) noexcept
{
    // Any factor from 2 up counts as 2, the rest as 1. The factor enters the choice of mip level,
    // so a level chosen under the old one no longer holds.
    oversampling = factor >= 2 ? 2 : 1;
    forgetIncrement();
}

void WavetableOscillator::configureUnison (const WavetableBank* newBank, float newPosition, int newWarpMode,
                                           float newWarpAmount, int unisonCount, float newDetune,
                                           float newBlend, float newWidth, float newPan, float newLevel) noexcept
{
    // Clamped before the comparisons below, so that an out-of-range value repeated by the caller
    // does not count as a change. The mode also indexes the kernel tables.
    newWarpMode = std::clamp (newWarpMode, 0, warpModeCount - 1);
    newWarpAmount = std::clamp (newWarpAmount, 0.0f, 1.0f);
    unisonCount = std::clamp (unisonCount, 1, maxUnison);

    // The pair holds pointers and a weight taken from the bank and position. Only the address of
    // the bank is kept, so the bank must outlive its use here.
    if (newBank != bank || newPosition != position)
        pairValid = false;
    if (newWarpMode != warpMode || newWarpAmount != warpAmount)
    {
        // No sanitised increment is negative, so -1 forces a new choice of mip level, which
        // depends on the bandwidth factor of the warp.
        cachedIncrement = -1.0;
        warp = WarpConstants::of (newWarpMode, newWarpAmount);
    }
    // Most intervals repeat the spread of the one before: then the gains stand as they are.
    const bool spreadChanged = unisonCount != count || newDetune != detune || newBlend != blend || newWidth != width
                            || newPan != pan || newLevel != level;

    bank = newBank;
    position = newPosition;
    warpMode = newWarpMode;
    warpAmount = newWarpAmount;
    count = unisonCount;
    detune = newDetune;
    blend = newBlend;
    width = newWidth;
    pan = newPan;
    level = newLevel;

    if (spreadChanged)
        updateSpread();
}

void WavetableOscillator::updateSpread() noexcept
{
    // The ratios depend only on count and detune; a change of pan, width or level skips the exp2
    // calls.
    const bool newRatios = count != ratiosCount || detune != ratiosDetune;
    // Picks the voices that count as centre and keep full weight: the middle one of an odd count,
    // the two innermost of an even one. With 4 voices at -1, -1/3, 1/3 and 1 the limit is 0.3334.
    // With 2 voices both are centre, so blend has no effect. The 0.0001 absorbs rounding.
    const double centreLimit = (count % 2 == 1) ? 0.0001 : 1.0 / (count - 1) + 0.0001;

    double powerSum = 0.0;
    for (int i = 0; i < maxUnison; ++i)
    {
        if (i >= count)
        {
            // Unused lanes get zero gain and zero step, so a kernel that works on whole vectors
            // can run over them without adding sound.
            leftGains[i] = rightGains[i] = monoMask[i] = 0.0f;
            laneSteps[i] = 0.0;
            continue;
        }
        // Spreads the voices evenly from -1 to 1; a single voice sits at 0, which also avoids
        // dividing by zero.
        const double l = count > 1 ? 2.0 * i / (count - 1) - 1.0 : 0.0;
        if (newRatios)
            ratios[i] = std::exp2 (l * detune * maxDetuneCents / 1200.0);

        const float weight = std::abs (l) <= centreLimit ? 1.0f : blend;
        const float t = std::clamp (static_cast<float> (l) * width + pan, -1.0f, 1.0f);
        // A balance law: the nearer side stays at full gain and only the other falls. At t = 0
        // both are 1; at t = 0.5 left is 0.5 and right is 1.
        leftGains[i] = std::min (1.0f - t, 1.0f) * weight;
        rightGains[i] = std::min (1.0f + t, 1.0f) * weight;
        monoMask[i] = 1.0f;
        laneSteps[i] = ratios[i];
        powerSum += static_cast<double> (weight) * weight;
    }
    ratiosCount = count;
    ratiosDetune = detune;
    // Taken from laneSteps, not ratios, because ratios keeps old values in the lanes beyond count.
    largestRatio = *std::max_element (std::begin (laneSteps), std::end (laneSteps));

    // Divides by the root of the summed squared weights, so the power of the stack stays about the
    // same as voices are added. Four voices at full weight get level / 2 each.
    const float normalisation = powerSum > 0.0 ? static_cast<float> (level / std::sqrt (powerSum)) : 0.0f;
    for (int i = 0; i < count; ++i)
    {
        leftGains[i] *= normalisation;
        rightGains[i] *= normalisation;
    }
    monoGain = normalisation;
}

void WavetableOscillator::seedPhases (std::uint32_t seed, int oscillatorIndex, float phaseRandom,
                                      float phaseDegrees) noexcept
{
    // The last bit is forced on so that the generator never starts from zero. The oscillator index
    // moves the start, so that oscillators sharing a seed draw different phases.
    std::uint32_t state = (seed + static_cast<std::uint32_t> (oscillatorIndex) * 7919u) | 1u;
    // Seeds every lane, not just those in use, so a later rise of the voice count finds its phases
    // ready.
    for (int k = 0; k < maxUnison; ++k)
    {
        const double u = lcgUnitFloat (state);
        const double v = u * static_cast<double> (phaseRandom) + static_cast<double> (phaseDegrees) / 360.0;
        // Wraps into one cycle: -0.25 becomes 0.75.
        phases[k] = std::isfinite (v) ? v - std::floor (v) : 0.0; // the lanes must never see a NaN
    }
    // The new phases contain no offset, so the next movePhaseOffset applies its whole offset to
    // them.
    phaseOffset = 0.0;
    phaseDrift = 0.0;
}

void WavetableOscillator::movePhaseOffset (double offset, int samples, bool jump) noexcept
{
    if (! std::isfinite (offset))
        offset = 0.0;
    // Only the difference to the last offset is applied, since the phases already contain, or are
    // drifting towards, the old one.
    const double change = offset - phaseOffset;
    phaseOffset = offset;
    if (jump || samples < 1)
    {
        phaseDrift = 0.0;
        shiftPhases (change);
    }
    else
    {
        // Spreads the move over the interval: 0.25 cycles over 64 samples gives 0.00390625 per
        // sample. The drift stands until the next call, so the caller must call again after that
        // many samples; an unchanged offset then stops it.
        phaseDrift = change != 0.0 ? change / static_cast<double> (samples) : 0.0; // most intervals: no change
    }
}

void WavetableOscillator::shiftPhases (double cycles) noexcept
{
    if (cycles == 0.0)
        return;
    // Includes lanes beyond count, so that voices added later are in step with the offset.
    for (int j = 0; j < maxUnison; ++j)
        phases[j] = shiftedPhase (phases[j], cycles);
}


void WavetableOscillator::setPhase (int unisonVoice, double phase) noexcept
{
    // Keeps the phase within one cycle; a bad index or a non-finite phase leaves the state
    // untouched.
    if (unisonVoice >= 0 && unisonVoice < maxUnison && std::isfinite (phase))
        phases[unisonVoice] = phase - std::floor (phase);
}

double WavetableOscillator::getPhase (int unisonVoice) const noexcept
{
    return (unisonVoice >= 0 && unisonVoice < maxUnison) ? phases[unisonVoice] : 0.0;
}

float WavetableOscillator::getLeftGain (int unisonVoice) const noexcept
{
    return (unisonVoice >= 0 && unisonVoice < maxUnison) ? leftGains[unisonVoice] : 0.0f;
}

float WavetableOscillator::getRightGain (int unisonVoice) const noexcept
{
    return (unisonVoice >= 0 && unisonVoice < maxUnison) ? rightGains[unisonVoice] : 0.0f;
}

double WavetableOscillator::getRatio (int unisonVoice) const noexcept
{
    // An index outside the arrays gives the neutral ratio 1. A lane beyond count can still show
    // the ratio of an earlier spread.
    return (unisonVoice >= 0 && unisonVoice < maxUnison) ? ratios[unisonVoice] : 1.0;
}

void WavetableOscillator::reset() noexcept
{
    std::fill (std::begin (phases), std::end (phases), 0.0);
    phaseOffset = 0.0;
    phaseDrift = 0.0;
    // Settings such as gains and warp survive a reset; only the phases and offset are cleared, and
    // the cached choices are made afresh on the next render.
    cachedIncrement = -1.0;
    pairValid = false;
}

//==============================================================================
void WavetableOscillator::chooseMipLevel (double increment) noexcept
{
    // The effective cycles per sample after headroom and warp. An increment of 0.01 without warp
    // or oversampling gives 0.0104 and allows 43 harmonics: level 4 keeps 64, too many, so level 5
    // with 32 is chosen.
    const double x = oversampling * increment * mipHeadroom * warpBandwidthFactor (warpMode, warpAmount);
    // The floor of 1e-9 makes an increment of 0 select level 0 without dividing by zero.
    const double allowed = mipBandLimit / std::max (1e-9, x);
    // Used when even a single harmonic is too many: the last level, which keeps just the
    // fundamental.
    int chosen = WavetableBank::levelCount - 1;
    for (int i = 0; i < WavetableBank::levelCount; ++i)
    {
        if (WavetableBank::highestHarmonic (i) <= allowed)
        {
            chosen = i;
            break;
        }
    }
    cachedIncrement = increment;
    // The pair stays valid while the level is the same, so small pitch moves do not throw away the
    // premixed frame.
    if (chosen != mipLevel)
    {
        mipLevel = chosen;
        pairValid = false;
    }
}

void WavetableOscillator::refreshFramePair() noexcept
{
    pair = bank->framePair (mipLevel, position);
    // The largest float below N, 2047.99988 for 2048. A read position held to it truncates to N -
    // 1 at most, so the neighbour read is the guard sample.
    readLimit = std::nextafter (static_cast<float> (pair.tableSize), 0.0f);
    pairValid = true;
    // The premixed frame came from the old pair. Clearing pairRendered as well delays a new mix
    // until this pair has been rendered once.
    blendReady = false;
    pairRendered = false;
}

void WavetableOscillator::blendWhenSteady() noexcept
{
    // Mixing a whole frame pays off only if the pair lasts. The first render after a change reads
    // both frames; from the second on, this single mixed frame is used. A position that moves
    // before every render never triggers the mix.
    if (pairValid && pairRendered && ! blendReady)
    {
        kernels->blendFrames (pair, blended.data());
        blendReady = true;
    }
}


void WavetableOscillator::prepareSample (double increment) noexcept
{
    // The level comes first, because changing it invalidates the pair that the next step checks.
    if (increment != cachedIncrement)
        chooseMipLevel (increment);
    if (! pairValid)
        refreshFramePair();
}

void WavetableOscillator::useInstructionSet (InstructionSet set) noexcept
{
    kernelSet = runnableInstructionSet (set);
    kernels = &kernelsFor<UnisonKernels> (kernelSet);
    blendReady = false; // blended with the arithmetic of the kernels before
}

UnisonRun WavetableOscillator::runOver (int numSamples) noexcept
{
    // Bundles pointers to this object's own arrays, with readLimit and the blended pointer copied
    // by value. It must therefore be taken after the pair is prepared. The caller fills in the
    // increment, modulation and outputs.
    UnisonRun run;
    run.phases = phases;
    run.ratios = laneSteps;
    run.largestRatio = largestRatio;
    run.leftGains = leftGains;
    run.rightGains = rightGains;
    run.monoMarks = monoMask;
    run.monoGain = monoGain;
    run.count = count;
    run.pair = &pair;
    run.blended = blendReady ? blended.data() : nullptr;
    run.readLimit = readLimit;
    run.warp = &warp;
    run.phaseDrift = phaseDrift;
    run.numSamples = numSamples;
    return run;
}

float WavetableOscillator::renderUnison (double increment, float modulation, float& left, float& right) noexcept
{
    // A silent oscillator returns at once: left and right are not written and the phases do not
    // advance.
    if (isSilent())
        return 0.0f;

    increment = sanitisedIncrement (increment);
    prepareSample (increment);
    blendWhenSteady();
    modulation = sanitisedModulation (modulation);
    UnisonRun run = runOver (1);
    run.steadyIncrement = increment;
    run.modulation = &modulation;
    run.left = &left;
    run.right = &right;
    pairRendered = true;
    return kernels->render[warpMode] (run);
}

float WavetableOscillator::renderBlock (double incrementStart, double incrementEnd, int numSamples,
                                        const float* modulation, float* left, float* right, float* mono) noexcept
{
    if (numSamples <= 0)
        return 0.0f;
    if (isSilent())
    {
        // Only mono is cleared here; left and right are left as they are.
        if (mono != nullptr)
            std::fill (mono, mono + numSamples, 0.0f);
        return 0.0f;
    }

    // A NaN at either end makes the span NaN, which takes the ramp path, where each increment is
    // sanitised to 0.
    const double span = incrementEnd - incrementStart;
    const double steady = sanitisedIncrement (incrementStart); // the same value as the ramp gives when span is 0
    float last = 0.0f;
    for (int done = 0; done < numSamples; done += chunkSamples)
    {
        const int m = std::min (chunkSamples, numSamples - done);
        float modulations[chunkSamples];
        if (modulation != nullptr)
            for (int k = 0; k < m; ++k)
                modulations[k] = sanitisedModulation (modulation[done + k]);

        // A ramp skips this step, because renderRamp chooses the level sample by sample.
        if (span == 0.0)
            prepareSample (steady);
        blendWhenSteady();
        UnisonRun run = runOver (m);
        run.modulation = modulation != nullptr ? modulations : nullptr;
        run.left = left + done;
        run.right = right + done;
        run.mono = mono != nullptr ? mono + done : nullptr;
        if (span == 0.0)
        {
            run.steadyIncrement = steady;
            last = kernels->render[warpMode] (run);
            pairRendered = true;
            continue;
        }

        double increments[chunkSamples];
        for (int k = 0; k < m; ++k)
        {
            // Counts from 1, so the last sample of the block reaches t = 1: with 64 samples t runs
            // from 1/64 to 1. The start value is taken as already played by the block before.
            const double t = static_cast<double> (done + k + 1) / static_cast<double> (numSamples);
            increments[k] = sanitisedIncrement (incrementStart + span * t);
        }
        run.increments = increments;
        last = renderRamp (run);
        pairRendered = true;
    }
    return last;
}

// A run whose increment moves: cut where the mip level (and with it the frame pair) changes.
float WavetableOscillator::renderRamp (const UnisonRun& ramp) noexcept
{
    float last = 0.0f;
    int from = 0;
    const auto flush = [&] (int to)
    {
        // The limit and premixed frame in ramp date from before the loop and may belong to an
        // older pair, so both are read again here. The phases are not offset; they carry on from
        // one part to the next.
        UnisonRun part = ramp;
        part.readLimit = readLimit;
        part.blended = blendReady ? blended.data() : nullptr;
        part.increments = ramp.increments + from;
        part.numSamples = to - from;
        part.modulation = ramp.modulation != nullptr ? ramp.modulation + from : nullptr;
        part.left = ramp.left + from;
        part.right = ramp.right + from;
        part.mono = ramp.mono != nullptr ? ramp.mono + from : nullptr;
        last = kernels->render[warpMode] (part);
        from = to;
    };
    for (int k = 0; k < ramp.numSamples; ++k)
    {
        if (ramp.increments[k] != cachedIncrement)
            chooseMipLevel (ramp.increments[k]);
        if (! pairValid)
        {
            // Samples before k must be rendered before the refresh, because the run points at pair
            // itself, which still holds the old frames at this moment. If the level changes at
            // sample 20 of 64, this renders 0 to 19 and the last flush 20 to 63. When k equals
            // from there is nothing to render.
            if (k > from)
                flush (k);
            refreshFramePair();
        }
    }
    flush (ramp.numSamples);
    return last;
}

float WavetableOscillator::warpedSample (double phase, float modulation) noexcept
{
    if (bank == nullptr)
        return 0.0f;
    // Uses the mip level of the last render and does not choose one, so reading a sample leaves
    // the cached increment alone.
    if (! pairValid)
        refreshFramePair();

    const double p = std::isfinite (phase) ? std::clamp (phase, warp.phaseFloor, warp.phaseCeiling) + 0.0 : 0.0; // + 0.0: no -0 reaches the bits
    // A run of 0 samples supplies only the tables and constants; the phase read is p, not that of
    // a voice.
    return kernels->warpedRead[warpMode] (runOver (0), p, sanitisedModulation (modulation));
}
} // namespace quillotone
