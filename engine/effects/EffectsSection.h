#pragma once

#include "engine/effects/Chorus.h"
#include "engine/effects/Delay.h"
#include "engine/effects/Distortion.h"
#include "engine/effects/Reverb.h"

namespace quillotone
{
// Values of one block for the effect chain, read by the engine from its plain values (modulatable
// amounts through the newest voice's modulation). Out-of-range values are clamped by the units.
struct DistortionSettings
{
    bool on = false;
    int type = 0;        // DistortionType
    float drive = 0.3f;  // 0..1
    float tone = 0.0f;   // -1..1
    float mix = 1.0f;    // 0..1
    int quality = 1;     // 0..2
};

struct ChorusSettings
{
    bool on = false;
    float rate = 0.5f;   // Hz
    float depth = 0.5f;
    float feedback = 0.2f;
    float mix = 0.5f;
};

struct DelaySettings
{
    bool on = false;
    float timeSeconds = 0.375f; // see delayTimeSeconds
    float feedback = 0.35f;
    bool pingPong = false;
    float tone = 0.5f;
    float mix = 0.25f;
};

struct ReverbSettings
{
    bool on = false;
    float size = 0.5f;
    float decay = 2.0f;             // seconds
    float preDelaySeconds = 0.01f;  // plain "fxReverb_predelay" / 1000
    float damping = 0.5f;
    float width = 1.0f;
    float mix = 0.25f;
};

struct EffectsSettings
{
    DistortionSettings distortion;
    ChorusSettings chorus;
    DelaySettings delay;
    ReverbSettings reverb;
};

// The length of the fxDelay_timeSync choice at index (0..11, clamped) in beats.
double delaySyncBeats (int index) noexcept;

// The delay time in seconds: synced (syncSwitch >= 0.5) it is the chosen division (plain choice
// value, rounded half away from zero and clamped) at the tempo, where a tempo of 1 or less (no play
// head) counts as 120 BPM; free it is timeMs / 1000.
float delayTimeSeconds (float syncSwitch, float timeMs, float timeSyncChoice, double tempo) noexcept;

// The four effect units in chain order: distortion, chorus, delay, reverb. Each runs only while it
// is switched on; a unit switched off keeps its state and resumes from it.
class EffectsSection
{
public:
    void prepare (double sampleRate, int maximumBlockLength);
    void reset();

    // Runs the chain over n samples (at most the prepared block length) of both channels in place.
    void process (float* left, float* right, int n, const EffectsSettings& settings);

    DistortionUnit distortion;
    ChorusUnit chorus;
    DelayUnit delay;
    ReverbUnit reverb;
};
} // namespace quillotone
