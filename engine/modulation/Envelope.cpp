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
    return t > shortestStage ? t : shortestStage;
}

float clampedUnit (float v) noexcept
{
    return v > 0.0f ? std::min (v, 1.0f) : 0.0f; // NaN becomes 0
}

float clampedCurve (float v) noexcept
{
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
    if (stage == EnvelopeStage::Idle || stage == EnvelopeStage::Release)
        return;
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
    if (std::abs (c) < 0.001f)
        return x;
    return std::expm1 (c * x) / std::expm1 (c);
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
                env.level = sustain;
                env.stage = EnvelopeStage::Sustain;
            }
            else
            {
                const float shaped = envelopeCurve (static_cast<float> (1.0 - env.progress), clampedCurve (settings.decayCurve));
                env.level = sustain + shaped * (1.0f - sustain);
            }
            break;

        case EnvelopeStage::Sustain:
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

float envelopeRender (Envelope& env, const EnvelopeSettings& settings, float* levels, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        levels[i] = envelopeStep (env, settings, 1);
    return env.level;
}
} // namespace quillotone
