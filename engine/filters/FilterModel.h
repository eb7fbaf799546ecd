#pragma once

#include "engine/filters/Float4.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace quillotone
{
// The fltN_type choices, in choice order.
enum class FilterType : int
{
    Clean = 0,
    Ladder = 1,
    Diode = 2,
    Vintage = 3,
    SallenKey = 4,
    Comb = 5,
    Formant = 6,
    Notch = 7
};

inline constexpr int filterTypeCount = 8;

// Three formant frequencies (Hz) for each of the five vowels the formant model's morph walks through.
inline constexpr std::array<std::array<float, 3>, 5> formantVowelTable { {
    { 730.0f, 1090.0f, 2440.0f },
    { 530.0f, 1840.0f, 2480.0f },
    { 270.0f, 2290.0f, 3010.0f },
    { 570.0f, 840.0f, 2410.0f },
    { 300.0f, 870.0f, 2240.0f },
} };

// The memories of one channel (T = float), or of both channels side by side in the lanes of a
// vector while a block runs. Each model uses only its own fields; reset zeroes all of them.
template <typename T>
struct BasicFilterMemories
{
    // Clean, Notch, Vintage, Sallen-Key
    T s1 {}, s2 {}, ybPrev {};
    // Ladder
    T z0 {}, z1 {}, z2 {}, z3 {}, xPrev {};
    // Diode
    T d1 {}, d2 {}, d3 {}, d4 {};
    T y1 {}, y2 {}, y3 {}, y4 {}, uPrev {};
    // Formant: two memories per band-pass
    std::array<T, 3> f1 {}, f2 {};
};

using FilterMemories = BasicFilterMemories<float>;

struct FilterChannelState
{
    FilterMemories memories;
    std::vector<float> comb; // power-of-two length
    std::uint32_t combWrite = 0;

    void clear() noexcept;         // everything, comb buffer included
    void clearMemories() noexcept; // everything but the comb buffer
    void clearComb() noexcept;
};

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

    double sampleRate() const noexcept { return rate; }
    FilterType type() const noexcept { return currentType; }
    float cutoff() const noexcept { return cutoffHz; } // after clamping (the diode's compensated tuning)
    float resonance() const noexcept { return res; }
    float drive() const noexcept { return driveAmount; }
    float morph() const noexcept { return morphAmount; }
    float combDelaySamples() const noexcept { return target.combDelay; }
    float combFeedback() const noexcept { return target.combFeedback; }
    int combBufferLength() const noexcept { return static_cast<int> (left.comb.size()); }
    float mix() const noexcept { return mixTarget; }
    bool isGliding() const noexcept { return glideRemaining > 0 || mixRemaining > 0; }

    // Everything one sample of filtering reads. Public only so the per-model steps can take it.
    struct Coefficients
    {
        float g = 0.0f;        // tan (pi fc / fs)
        float k = 2.0f;        // resonance or damping factor of the model
        float morph = 0.0f;
        float drive = 0.0f;    // 0 bypasses the saturator
        float combDelay = 1.0f;
        float combFeedback = 0.0f;
        float diodeGain = 1.0f;  // output level correction of the diode ladder
        std::array<float, 3> formantG { 0.0f, 0.0f, 0.0f };
        float formantQ = 1.0f;
        // derived from the above
        float a1 = 1.0f, a2 = 0.0f, a3 = 0.0f;
        std::array<float, 3> formantA1 { 1.0f, 1.0f, 1.0f }, formantA2 {}, formantA3 {};
        float driveGain = 1.0f;  // 1 + 6 drive, times the model's pre-scale
        float outputGain = 1.0f; // the model's post-scale times (1 + drive) / (1 + 2 drive) when driven
    };

private:
    void computeTarget() noexcept;
    void startGlide (int glideSamples) noexcept;
    static constexpr int stereoChunk = 64;

    // The comb's coefficients for each sample of a chunk, as the glide gives them, and whether the
    // sample is mixed with the dry signal; read per sample or four samples at a time.
    struct CombSchedule
    {
        alignas (16) float delayOf[stereoChunk];
        alignas (16) float feedbackOf[stereoChunk];
        alignas (16) float driveOf[stereoChunk];
        alignas (16) float driveGainOf[stereoChunk];
        alignas (16) float outputGainOf[stereoChunk];
        alignas (16) float mixOf[stereoChunk];
        bool mixedOf[stereoChunk];

        float delay (int i) const noexcept { return delayOf[i]; }
        float feedback (int i) const noexcept { return feedbackOf[i]; }
        float drive (int i) const noexcept { return driveOf[i]; }
        float driveGain (int i) const noexcept { return driveGainOf[i]; }
        float outputGain (int i) const noexcept { return outputGainOf[i]; }
        float mix (int i) const noexcept { return mixOf[i]; }
        bool mixed (int i) const noexcept { return mixedOf[i]; }
        simd::Float4 delays (int i) const noexcept { return simd::load (delayOf + i); }
        simd::Float4 feedbacks (int i) const noexcept { return simd::load (feedbackOf + i); }
        simd::Float4 drives (int i) const noexcept { return simd::load (driveOf + i); }
        simd::Float4 driveGains (int i) const noexcept { return simd::load (driveGainOf + i); }
        simd::Float4 outputGains (int i) const noexcept { return simd::load (outputGainOf + i); }
        simd::Float4 mixes (int i) const noexcept { return simd::load (mixOf + i); }
        simd::Float4 mixedLanes (int i) const noexcept
        {
            return simd::laneMask (mixedOf[i], mixedOf[i + 1], mixedOf[i + 2], mixedOf[i + 3]);
        }
        // Whether samples i .. i + 3 all read the line more than four samples back.
        bool fourFromBefore (int i) const noexcept
        {
            return std::min ({ delayOf[i], delayOf[i + 1], delayOf[i + 2], delayOf[i + 3] }) > 4.0f;
        }
    };

    // The same interface for settings that hold over the chunk.
    struct CombSettings
    {
        Coefficients c;
        float mixValue;

        float delay (int) const noexcept { return c.combDelay; }
        float feedback (int) const noexcept { return c.combFeedback; }
        float drive (int) const noexcept { return c.drive; }
        float driveGain (int) const noexcept { return c.driveGain; }
        float outputGain (int) const noexcept { return c.outputGain; }
        float mix (int) const noexcept { return mixValue; }
        bool mixed (int) const noexcept { return mixValue != 1.0f; }
        simd::Float4 delays (int) const noexcept { return simd::broadcast (c.combDelay); }
        simd::Float4 feedbacks (int) const noexcept { return simd::broadcast (c.combFeedback); }
        simd::Float4 drives (int) const noexcept { return simd::broadcast (c.drive); }
        simd::Float4 driveGains (int) const noexcept { return simd::broadcast (c.driveGain); }
        simd::Float4 outputGains (int) const noexcept { return simd::broadcast (c.outputGain); }
        simd::Float4 mixes (int) const noexcept { return simd::broadcast (mixValue); }
        simd::Float4 mixedLanes (int) const noexcept { return simd::laneMask (mixed (0), mixed (0), mixed (0), mixed (0)); }
        bool fourFromBefore (int) const noexcept { return c.combDelay > 4.0f; }
    };

    // One channel's comb line and samples while a chunk runs.
    struct CombLine
    {
        CombLine (FilterChannelState& channel, float* samples) noexcept;
        template <typename Source>
        void oneSample (int i, const Source& schedule) noexcept;
        template <typename Source>
        void fourSamples (int i, const Source& schedule) noexcept;

        FilterChannelState& state;
        float* x;
        float* comb;
        std::uint32_t mask;
        float longest;
        std::uint32_t write;
        bool failed = false;
    };

    void runComb (float* l, float* r, int numSamples) noexcept;
    void scheduleComb (int m, CombSchedule& schedule) noexcept;
    template <typename Source>
    static void combChannels (CombLine& a, CombLine& b, int m, const Source& schedule) noexcept;
    template <FilterType T>
    void runStereo (float* l, float* r, int numSamples) noexcept;

    double rate = 48000.0;
    FilterType currentType = FilterType::Clean;
    float cutoffHz = 1000.0f, res = 0.0f, driveAmount = 0.0f, morphAmount = 0.0f;

    Coefficients current, target, step;
    int glideRemaining = 0;
    float mixCurrent = 1.0f, mixTarget = 1.0f, mixStep = 0.0f;
    int mixRemaining = 0;
    bool snapNext = true; // the next settings apply without a glide

    FilterChannelState left, right;

    float lastCutoff = 0.0f, lastRes = 0.0f, lastDrive = 0.0f, lastMorph = 0.0f;
    bool valid = false;
};

} // namespace quillotone
