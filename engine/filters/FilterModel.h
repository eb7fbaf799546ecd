#pragma once

#include "engine/filters/FilterCore.h"

namespace quillotone
{
struct FilterSchedule;

// Stereo multimode filter: eight zero-delay-feedback models (the comb is a feedback delay), each with
// cutoff, resonance, drive and morph. Usable on its own (the filter display runs one at 48 kHz):
//
//     FilterModel f;                   // Clean, 1000 Hz, at 48000 Hz
//     f.prepare (48000.0);             // sizes the comb buffers; may allocate, never call on the audio thread
//     f.setParameters (type, cutoffHz, res, drive, morph);
//     f.process (left, right);         // one stereo sample, in place
//
// Use from a voice (once per control interval of n samples):
//
//     filter.setParameters (type, cutoffHz, res, drive, morph, n);   // glide to the new settings over n samples
//     for (k = 0; k < n; ++k) filter.process (l[k], r[k]);            // or filter.processBlock (l, r, n)
//
// With glideSamples > 0 the filter moves its coefficients (tuning, damping, morph, drive, comb delay and
// feedback, formant tunings) linearly from where they are to the new settings across the next
// glideSamples calls of process (or samples of processBlock), so a cutoff updated once per interval does
// not step audibly on a resonant filter. Without it (0, the default) the new settings apply at once.
// The new settings apply at once anyway on the first call after construction or prepare, after a type
// change, and after reset (the voice resets the filter when a note starts on an idle voice), so a fresh
// note never glides in from the previous note's cutoff.
//
// setParameters returns at once when nothing changed (a glide in progress continues). Nothing here
// allocates or locks except prepare. Inputs are limited to +-1000 and NaN inputs count as silence, so
// no input can drive a state to overflow; a channel that still went non-finite is cleared at the end
// of the block. Ladder, diode and Sallen-Key oscillate on their own, at a bounded level, at full
// resonance.
//
// Each model is a unit of its own (CleanFilter.h and so on): its coefficients and its sample step.
// Every model but the comb runs both channels in the lanes of one SSE2 vector, with the arithmetic
// of one channel on its own lane by lane, so each channel's samples are what they would be alone.
class FilterModel
{
public:
    FilterModel();

    // Stores the rate, forgets the settings, grows (never shrinks) the comb buffers to hold at least
    // rate / 20 samples, then resets. Prepare once for the highest rate the filter will run at.
    void prepare (double sampleRate);

    // Zeroes both channel states, the comb buffers and their write positions; ends any glide.
    void reset() noexcept;

    // type 0..7 (FilterType; rounded values are expected, others are clamped), cutoff in Hz (clamped to
    // 20 .. 0.45 x rate), resonance, drive and morph 0..1 (clamped). Non-finite values are treated as
    // the bottom of their range.
    void setParameters (int type, float cutoffHz, float resonance, float drive, float morph,
                        int glideSamples = 0) noexcept;

    // Dry/wet mix 0..1 (clamped; 1 at construction): out = in + mix (filtered - in). It glides like
    // the settings above when glideSamples > 0; at 1 the output is exactly the filtered signal. A voice
    // calls it next to setParameters once per interval with the same glide length.
    void setMix (float mix, int glideSamples = 0) noexcept;

    // Filters one stereo sample in place.
    void process (float& left, float& right) noexcept;

    // Filters numSamples stereo samples in place; the same result as numSamples calls of process.
    void processBlock (float* left, float* right, int numSamples) noexcept;

    // For running the filters of several voices side by side (FilterBatch.h): advances the glide
    // across numSamples samples as processBlock would and records, in samples [at, at + numSamples)
    // of schedule, what each of them reads. A chunk's first call has at = 0. Then FilterBatch runs
    // the samples on the memories below, clearing a channel that went non-finite.
    void scheduleBlock (FilterSchedule& schedule, int at, int numSamples) noexcept;
    FilterMemories& memories (int channel) noexcept { return channel == 0 ? left.memories : right.memories; }
    const FilterMemories& memories (int channel) const noexcept { return channel == 0 ? left.memories : right.memories; }
    void clearChannel (int channel) noexcept { (channel == 0 ? left : right).clear(); }

    double sampleRate() const noexcept { return rate; }
    FilterType type() const noexcept { return currentType; }
    float cutoff() const noexcept { return cutoffHz; } // after clamping (the diode's compensated tuning)
    float resonance() const noexcept { return res; }
    float drive() const noexcept { return driveAmount; }
    float morph() const noexcept { return morphAmount; }
    float combDelaySamples() const noexcept { return glide.target.combDelay; }
    float combFeedback() const noexcept { return glide.target.combFeedback; }
    int combBufferLength() const noexcept { return static_cast<int> (left.comb.size()); }
    float mix() const noexcept { return glide.mixTarget; }
    bool isGliding() const noexcept { return glide.active(); }

    using Coefficients = FilterCoefficients;

private:
    void computeTarget() noexcept;
    void startGlide (int glideSamples) noexcept;
    template <typename Model>
    void runStereo (float* l, float* r, int numSamples) noexcept;

    double rate = 48000.0;
    FilterType currentType = FilterType::Clean;
    float cutoffHz = 1000.0f, res = 0.0f, driveAmount = 0.0f, morphAmount = 0.0f;

    FilterGlide glide;
    bool snapNext = true; // the next settings apply without a glide

    FilterChannelState left, right;

    float lastCutoff = 0.0f, lastRes = 0.0f, lastDrive = 0.0f, lastMorph = 0.0f;
    bool valid = false;
};

} // namespace quillotone
