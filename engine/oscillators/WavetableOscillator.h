#pragma once

#include "engine/dsp/InstructionSet.h"
#include "engine/oscillators/WavetableBanks.h"

#include <cstdint>
#include <vector>

namespace quillotone
{
struct UnisonKernels;
struct UnisonRun;

// The oscX_warpMode choices, in index order.
enum class WarpMode : int
{
    Off = 0,
    Sync,
    BendPlus,
    Bend,
    Pwm,
    AsymPlus,
    Asym,
    Mirror,
    Quantize,
    Fm,
    Pm,
    Rm
};

inline constexpr int warpModeCount = 12;

// How much a warp mode at an amount (0 .. 1) widens the spectrum; the mip level is chosen for the
// pitch times this factor.
double warpBandwidthFactor (int warpMode, float amount) noexcept;

// Per-configuration constants of the warp modes, derived from the mode and the amount (0 .. 1).
struct WarpConstants
{
    float amount = 0.0f;
    double syncRatio = 1.0;      // Sync: 1 + 7a
    double exponent = 1.0;       // Bend+, Asym+, Asym: k = 1 + 3a; Bend: 1 / k
    float exponentFloat = 1.0f;  // the same for the float power of the lanes
    double pwmWidth = 1.0;       // PWM: 1 - 0.95a
    double pwmScale = 1.0;       // 1 / pwmWidth
    double quantizeSteps = 256.0; // Quantize: 254 (1 - a)^3 + 2
    double quantizeStep = 1.0 / 256.0; // 1 / quantizeSteps
    double fmDepth = 0.0;        // FM: 4a
    double pmDepth = 0.0;        // PM: 0.5a

    // Limits of the lane arithmetic: a read phase in double stays in [0, 0.999999999]; conversions
    // to int see at most +-1e9; the float power sees exponents down to -100. They are data rather
    // than literals because GCC compiles a clamp against a literal into compares and masks, and a
    // clamp against a value into one vector min or max.
    double phaseFloor = 0.0;
    double phaseCeiling = 0.999999999;
    double truncationLimit = 1.0e9;
    float exponentFloor = -100.0f;

    static WarpConstants of (int warpMode, float amount) noexcept;
};

// One wavetable oscillator with up to 16 detuned unison voices spread across the stereo field.
// configureUnison runs once per control interval; renderUnison once per sample (or renderBlock
// once per run of samples). Nothing here allocates.
class WavetableOscillator
{
public:
    static constexpr int maxUnison = 16;

    WavetableOscillator();

    // 1 or 2. Also forgets the cached increment, so the mip level is chosen anew.
    void setOversamplingFactor (int factor) noexcept;
    void forgetIncrement() noexcept { cachedIncrement = -1.0; }

    // Takes the settings of one control interval. bank may be null (the oscillator is then silent);
    // warpMode is clamped to 0 .. 11 and unisonCount to 1 .. 16.
    void configureUnison (const WavetableBank* bank, float position, int warpMode, float warpAmount,
                          int unisonCount, float detune, float blend, float width, float pan,
                          float level) noexcept;

    // Start phases of a fresh note: phase k = frac (u_k x phaseRandom + phaseDegrees / 360) with
    // u_k the successive lcgUnitFloat values of the state (seed + oscillatorIndex x 7919) | 1.
    void seedPhases (std::uint32_t seed, int oscillatorIndex, float phaseRandom,
                     float phaseDegrees) noexcept;
    void setPhase (int unisonVoice, double phase) noexcept;
    double getPhase (int unisonVoice) const noexcept;

    // Moves the read position of every unison voice to offset cycles ahead of where the running
    // phases alone would put it: at once with jump, otherwise in equal steps over the next samples
    // rendered (one control interval), so that a moving offset does not step. A fresh seedPhases
    // starts again from no offset.
    void movePhaseOffset (double offset, int samples, bool jump) noexcept;

    // Phases to 0, cached increment and frame pair forgotten (the configuration stays).
    void reset() noexcept;

    // One sample: increment in cycles per sample at the voice rate; modulation is the input of FM,
    // PM and RM. Adds the stereo sample to left and right and returns the mono sample (the sum of
    // the unison voices times the mono gain). Silent, with the phases standing still, while there
    // is no bank or the level is 0 or below.
    float renderUnison (double increment, float modulation, float& left, float& right) noexcept;

    // numSamples samples in a row, bit-identical to calling renderUnison for each: the increment of
    // sample k is incrementStart + (incrementEnd - incrementStart) x (k + 1) / numSamples, the
    // modulation input modulation[k] (null means 0). Adds into left[k] and right[k]; writes the
    // mono sample into mono[k] when mono is not null (0 when silent). Returns the mono sample of the
    // last sample either way (summing the mono lanes of every sample costs time).
    float renderBlock (double incrementStart, double incrementEnd, int numSamples,
                       const float* modulation, float* left, float* right, float* mono) noexcept;

    // One table read at a phase after the warp (no phase advance), at the current mip level and
    // frame pair.
    float warpedSample (double phase, float modulation) noexcept;

    // The kernels render with the best instruction set of the CPU (chosen once per run); tests pick
    // one to compare them. A set the CPU does not run falls back to SSE2.
    void useInstructionSet (InstructionSet set) noexcept;
    InstructionSet instructionSet() const noexcept { return kernelSet; }

    // Read-only views for the voice and for tests.
    int getUnisonCount() const noexcept { return count; }
    float getLeftGain (int unisonVoice) const noexcept;
    float getRightGain (int unisonVoice) const noexcept;
    double getRatio (int unisonVoice) const noexcept;
    float getMonoGain() const noexcept { return monoGain; }
    int getMipLevel() const noexcept { return mipLevel; }
    float getLevel() const noexcept { return level; }
    const WavetableBank* getBank() const noexcept { return bank; }

private:
    void updateSpread() noexcept;
    void chooseMipLevel (double increment) noexcept;
    void refreshFramePair() noexcept;
    void prepareSample (double increment) noexcept;
    bool isSilent() const noexcept { return bank == nullptr || ! (level > 0.0f); }
    void blendWhenSteady() noexcept;
    void shiftPhases (double cycles) noexcept;

    UnisonRun runOver (int numSamples) noexcept;
    float renderRamp (const UnisonRun& ramp) noexcept;

    // Samples a block renders at a time.
    static constexpr int chunkSamples = 64;

    const UnisonKernels* kernels = nullptr;
    InstructionSet kernelSet = InstructionSet::sse2;
    const WavetableBank* bank = nullptr;
    float position = 0.0f;
    int warpMode = 0;
    float warpAmount = 0.0f;
    WarpConstants warp;
    int count = 1;
    float detune = 0.25f;
    float blend = 0.75f;
    float width = 1.0f;
    float pan = 0.0f;
    float level = 0.0f;

    alignas (32) double phases[maxUnison] {};
    double phaseOffset = 0.0; // cycles, as movePhaseOffset last set it
    double phaseDrift = 0.0;  // cycles added to every phase before each sample; 0 without phase modulation
    alignas (32) double ratios[maxUnison] {};
    alignas (32) float leftGains[maxUnison] {};
    alignas (32) float rightGains[maxUnison] {};
    // Lane views of the spread: the phase step per lane (0 beyond the unison count, so those phases
    // stand still) and 1 / 0 marks of the lanes that count for the mono sum.
    alignas (32) double laneSteps[maxUnison] {};
    alignas (32) float monoMask[maxUnison] {};
    double largestRatio = 1.0;
    int ratiosCount = 0;
    float ratiosDetune = -1.0f;
    float monoGain = 0.0f;

    int mipLevel = 0;
    int oversampling = 1;
    double cachedIncrement = -1.0;

    FramePair pair;
    float readLimit = 0.0f; // the largest float below pair.tableSize: no float read position passes it
    bool pairValid = false;

    // The frame pair blended into one table, which the kernels then read in place of both frames
    // (the same bits, half the reads). Made once the pair has lasted a whole render call, so that a
    // position that moves every control interval does not pay for blends it hardly reads. Sized
    // once: copying an oscillator into another one reuses the storage.
    static constexpr int blendedCapacity = WavetableBank::maxTableSize + 1 + maxUnison;
    std::vector<float> blended;
    bool blendReady = false;
    bool pairRendered = false; // a render call has used the current pair
};
} // namespace quillotone
