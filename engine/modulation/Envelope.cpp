/*
 * Runs an envelope as a state machine: note events choose a stage and record its start level, and
 * each step adds elapsed time over stage length to the progress, from which a timed stage's level
 * is computed afresh rather than accumulated. The end of a timed stage is handled in envelopeStep
 * alone; envelopeRender loops quickly inside a curved stage and hands the ending step back to it.
 * Settings are read at every call, so a changed time alters the remaining speed but not the
 * progress already made.
 */
#include "engine/modulation/Envelope.h"

#include <algorithm>
#include <cmath>

namespace quillotone
{
namespace
{
constexpr double shortestStage = 0.00001;

// Stage length in seconds; zero, negative and non-finite times complete in one step.
double stageLength (float seconds) noexcept
{
    const double t = seconds;
    // NaN fails the comparison and so takes the floor as well, which also keeps the divisions by
    // this length away from zero.
    return t > shortestStage ? t : shortestStage;
}

float clampedUnit (float v) noexcept
{
    return v > 0.0f ? std::min (v, 1.0f) : 0.0f; // NaN becomes 0
}

float clampedCurve (float v) noexcept
{
    // v == v is false only for NaN, which std::clamp would let through into the level.
    return v == v ? std::clamp (v, -1.0f, 1.0f) : 0.0f;
}
} // namespace

void Envelope::prepare (double voiceSampleRate) noexcept
{
    samplePeriod = voiceSampleRate > 0.0 ? static_cast<float> (1.0 / voiceSampleRate) : 1.0f / 48000.0f;
    kill();
}

void Envelope::noteOn() noexcept
{
    attackStartLevel = level;
    stage = EnvelopeStage::Attack;
    progress = 0.0;
}

void Envelope::noteOff() noexcept
{
    // A second note-off must not restart the release, which would then run its full length again
    // from the lowered level.
    if (stage == EnvelopeStage::Idle || stage == EnvelopeStage::Release)
        return;
    // The note may end in mid-attack or mid-decay, so the release scales down from this level and
    // not from sustain.
    releaseStartLevel = level;
    stage = EnvelopeStage::Release;
    progress = 0.0;
}

void Envelope::kill() noexcept
{
    stage = EnvelopeStage::Idle;
    level = 0.0f;
    progress = 0.0;
}

float envelopeCurve (float x, float curve) noexcept
{
    const float c = 8.0f * curve;
    // Near c = 0 the formula tends to 0 / 0, whose limit is x. At curve 1, x = 0.5 gives (e^4 - 1)
    // / (e^8 - 1), about 0.018.
    if (std::abs (c) < 0.001f)
        return x;
    return (std::exp (c * x) - 1.0f) / (std::exp (c) - 1.0f);
}

float envelopeStep (Envelope& env, const EnvelopeSettings& settings, int n) noexcept
{
    const double d = static_cast<double> (n) * static_cast<double> (env.samplePeriod);
    auto advance = [&env, d] (float seconds) { env.progress += d / stageLength (seconds); };
    const float sustain = clampedUnit (settings.sustain);

    switch (env.stage)
    {
        case EnvelopeStage::Idle:
            env.level = 0.0f;
            break;

        case EnvelopeStage::Attack:
            advance (settings.attack);
            if (env.progress >= 1.0)
            {
                env.level = 1.0f;
                // Overshoot is dropped, so a stage lasts a whole number of steps: at 48 kHz with n
                // = 64, a 2 ms attack reaches 0.67, then 1.33, and ends after 2.67 ms.
                env.progress = 0.0;
                env.stage = settings.hold > 0.0f ? EnvelopeStage::Hold : EnvelopeStage::Decay;
            }
            else
            {
                const float shaped = envelopeCurve (static_cast<float> (env.progress), clampedCurve (settings.attackCurve));
                env.level = env.attackStartLevel + shaped * (1.0f - env.attackStartLevel);
            }
            break;

        case EnvelopeStage::Hold:
            env.level = 1.0f;
            advance (settings.hold);
            if (env.progress >= 1.0)
            {
                env.stage = EnvelopeStage::Decay;
                env.progress = 0.0;
            }
            break;

        case EnvelopeStage::Decay:
            advance (settings.decay);
            if (env.progress >= 1.0)
            {
                // Progress keeps its end value here; Sustain does not read it and the next note
                // event resets it.
                env.level = sustain;
                env.stage = EnvelopeStage::Sustain;
            }
            else
            {
                // The curve runs on what is left, so a positive one falls steeply first and
                // flattens towards sustain. Linear, with sustain 0.4 and progress 0.25: 0.4 + 0.75
                // x 0.6 = 0.85.
                const float shaped = envelopeCurve (static_cast<float> (1.0 - env.progress), clampedCurve (settings.decayCurve));
                env.level = sustain + shaped * (1.0f - sustain);
            }
            break;

        case EnvelopeStage::Sustain:
            // Follows a changed sustain setting at once; at sustain 0 the stage still stays here,
            // not Idle, until note-off.
            env.level = sustain;
            break;

        case EnvelopeStage::Release:
            advance (settings.release);
            if (env.progress >= 1.0)
            {
                env.stage = EnvelopeStage::Idle;
                env.level = 0.0f;
            }
            else
            {
                const float shaped = envelopeCurve (static_cast<float> (1.0 - env.progress), clampedCurve (settings.releaseCurve));
                env.level = shaped * env.releaseStartLevel;
            }
            break;
    }
    return env.level;
}

namespace
{
// One-sample steps through a timed, curved stage until it ends (the step that ends it is left to
// envelopeStep). The same arithmetic as envelopeStep, with the per-stage constants hoisted.
int renderCurvedRun (Envelope& env, const EnvelopeSettings& settings, float* levels, int i, int numSamples) noexcept
{
    const auto stage = env.stage;
    const float seconds = stage == EnvelopeStage::Attack ? settings.attack
                          : stage == EnvelopeStage::Decay ? settings.decay
                                                          : settings.release;
    const float curve = clampedCurve (stage == EnvelopeStage::Attack ? settings.attackCurve
                                      : stage == EnvelopeStage::Decay ? settings.decayCurve
                                                                      : settings.releaseCurve);
    const double increment = static_cast<double> (env.samplePeriod) / stageLength (seconds);
    const float c = 8.0f * curve;
    const bool linear = std::abs (c) < 0.001f;
    const float denominator = linear ? 1.0f : std::exp (c) - 1.0f;

    // level = offset + shaped x scale, with x the progress (attack) or what is left of it.
    const bool rising = stage == EnvelopeStage::Attack;
    const float sustain = clampedUnit (settings.sustain);
    const float offset = rising ? env.attackStartLevel : (stage == EnvelopeStage::Decay ? sustain : 0.0f);
    const float scale = rising ? 1.0f - env.attackStartLevel
                               : (stage == EnvelopeStage::Decay ? 1.0f - sustain : env.releaseStartLevel);

    for (; i < numSamples; ++i)
    {
        const double progress = env.progress + increment;
        // Tested before the progress is stored, so env is untouched by the ending step and
        // envelopeStep can repeat the addition and change the stage.
        if (progress >= 1.0)
            break;
        env.progress = progress;
        const float x = rising ? static_cast<float> (progress) : static_cast<float> (1.0 - progress);
        const float shaped = linear ? x : (std::exp (c * x) - 1.0f) / denominator;
        // Release leaves out the zero offset to match envelopeStep to the bit: adding 0 would turn
        // -0 into +0.
        env.level = stage == EnvelopeStage::Release ? shaped * scale : offset + shaped * scale;
        levels[i] = env.level;
    }
    return i;
}
} // namespace

float envelopeRender (Envelope& env, const EnvelopeSettings& settings, float* levels, int numSamples) noexcept
{
    int i = 0;
    while (i < numSamples)
    {
        switch (env.stage)
        {
            case EnvelopeStage::Idle:
            case EnvelopeStage::Sustain:
            {
                // Nothing changes until a note-on or note-off: the rest of the block is one level.
                const float level = envelopeStep (env, settings, 1);
                std::fill (levels + i, levels + numSamples, level);
                return level;
            }
            case EnvelopeStage::Attack:
            case EnvelopeStage::Decay:
            case EnvelopeStage::Release:
                i = renderCurvedRun (env, settings, levels, i, numSamples);
                break;
            case EnvelopeStage::Hold:
                break;
        }
        // Takes the ending step of a curved run and each Hold sample; a run that filled the block
        // leaves nothing to write.
        if (i < numSamples)
            levels[i++] = envelopeStep (env, settings, 1);
    }
    return env.level;
}
} // namespace quillotone
