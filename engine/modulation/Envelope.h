#pragma once

namespace quillotone
{
enum class EnvelopeStage : int
{
    Idle = 0,
    Attack = 1,
    Hold = 2,
    Decay = 3,
    Sustain = 4,
    Release = 5
};

// The plain values of envN_attack .. envN_releaseCurve, copied at every control update.
struct EnvelopeSettings
{
    float attack = 0.002f;  // seconds
    float hold = 0.0f;      // seconds
    float decay = 1.0f;     // seconds
    float sustain = 1.0f;   // 0..1
    float release = 0.05f;  // seconds
    float attackCurve = 0.0f;  // -1..1; positive starts slowly and ends steeply
    float decayCurve = 0.0f;
    float releaseCurve = 0.0f;
};

// One envelope's state. Advance it with envelopeStep (n samples at a time) or envelopeRender (one level
// per sample). Stage progress is kept in double so that long stages at high rates keep their length.
struct Envelope
{
    EnvelopeStage stage = EnvelopeStage::Idle;
    float level = 0.0f;
    float attackStartLevel = 0.0f;
    float releaseStartLevel = 0.0f;
    double progress = 0.0;  // 0 to 1 through the current timed stage ("stage time")
    float samplePeriod = 1.0f / 48000.0f;

    // Sets the sample period for the voice sample rate and stops the envelope.
    void prepare (double voiceSampleRate) noexcept;

    // Attack from the current level (a retrigger on a sounding voice attacks from where it is).
    void noteOn() noexcept;

    // Enters Release from the current level unless Idle or already releasing.
    void noteOff() noexcept;

    // Idle, level 0, progress 0 (voice kill, prepare, engine reset).
    void kill() noexcept;

    bool isIdle() const noexcept { return stage == EnvelopeStage::Idle; }
    bool isReleasing() const noexcept { return stage == EnvelopeStage::Release; }
};

// The shaped value of a progress x in 0..1: (e^(c x) - 1) / (e^c - 1) with c = 8 curve, x when |c| < 0.001.
float envelopeCurve (float x, float curve) noexcept;

// Advances by n sample periods and returns the new level. The amplitude envelope uses n = 1 per sample,
// the modulation and pitch envelopes n = the control interval, once per interval.
float envelopeStep (Envelope& env, const EnvelopeSettings& settings, int n) noexcept;

// numSamples steps of one sample; levels[i] is the level after step i + 1. Bit-identical to calling
// envelopeStep (env, settings, 1) numSamples times; returns the last level (the current one when
// numSamples <= 0).
float envelopeRender (Envelope& env, const EnvelopeSettings& settings, float* levels, int numSamples) noexcept;

// The amplitude velocity scaling s x velocity + 1 - s with s = env1_velocity (0..1): at s = 0 the
// velocity is ignored, at s = 1 a velocity of 0.5 plays at half gain.
inline float velocityGain (float velocity, float sensitivity) noexcept
{
    return sensitivity * velocity + 1.0f - sensitivity;
}
} // namespace quillotone
