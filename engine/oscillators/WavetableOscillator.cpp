// The unison lanes only vectorise when the compiler may compute both sides of a select, which GCC
// refuses while it assumes that floating-point operations can trap. This file never enables FP
// exceptions, and the flag changes no result (unlike fast-math). Clang and MSVC assume as much already.
#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC optimize ("no-trapping-math")
#endif

#include "engine/oscillators/WavetableOscillator.h"

#include "engine/oscillators/NoiseSource.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__GNUC__)
 #define QUILLOTONE_ALWAYS_INLINE inline __attribute__ ((always_inline))
 #define QUILLOTONE_NEVER_INLINE __attribute__ ((noinline))
#else
 #define QUILLOTONE_ALWAYS_INLINE __forceinline
 #define QUILLOTONE_NEVER_INLINE __declspec (noinline)
#endif

namespace quillotone
{
namespace
{
constexpr double mipHeadroom = 1.04;
constexpr double mipBandLimit = 0.45;
constexpr double maxDetuneCents = 60.0;
// Increments beyond this are not a pitch any more; they are treated as silence-speed 0 so that the
// phase stays a valid table position whatever reaches the oscillator.
constexpr double maxIncrement = 1.0e6;

template <int mode>
constexpr bool isMode (WarpMode m) noexcept { return mode == static_cast<int> (m); }

// Bend+, Bend, Asym+ and Asym raise the phase to a power; they shape it in float.
template <int mode>
constexpr bool isPowerWarp() noexcept
{
    return isMode<mode> (WarpMode::BendPlus) || isMode<mode> (WarpMode::Bend) || isMode<mode> (WarpMode::AsymPlus)
        || isMode<mode> (WarpMode::Asym);
}

//==============================================================================
// Branch-free helpers that vectorise across the unison lanes: no library calls, selects only between
// constants, and limits only in the std::min / std::max form against the limits in WarpConstants,
// which the compiler turns into vector min and max (other spellings of the same clamp keep the loop
// scalar). No lane ever holds a NaN: the phases, the increment and the modulation input are made
// finite before the lanes see them.

// trunc (v), with v first limited to +-1e9 so that the conversion is defined.
QUILLOTONE_ALWAYS_INLINE double truncated (const WarpConstants& w, double v) noexcept
{
    return static_cast<double> (static_cast<int> (std::min (std::max (v, -w.truncationLimit), w.truncationLimit)));
}

// v - floor (v) for |v| < 1e9. It may round up to 1.0 for a tiny negative v; callers clamp.
QUILLOTONE_ALWAYS_INLINE double fractionOf (const WarpConstants& w, double v) noexcept
{
    const double r = v - truncated (w, v);
    return r + (r < 0.0 ? 1.0 : 0.0);
}

// The advanced phase back into [0, 1): the increment is sanitised, so next >= 0 and small.
QUILLOTONE_ALWAYS_INLINE double wrappedPhase (double next) noexcept
{
    return next - static_cast<double> (static_cast<int> (next));
}

// Clamp to [0, 0.999999999].
QUILLOTONE_ALWAYS_INLINE double clampWarpedPhase (const WarpConstants& w, double q) noexcept
{
    return std::min (std::max (q, w.phaseFloor), w.phaseCeiling);
}

// 2p on the first half of the cycle, 2 - 2p on the second: s x 2p + offset with s = +-1 is exact.
QUILLOTONE_ALWAYS_INLINE double foldedPhase (double p) noexcept
{
    const bool firstHalf = p < 0.5;
    return (firstHalf ? 0.0 : 2.0) + (firstHalf ? 1.0 : -1.0) * (2.0 * p);
}

//==============================================================================
// x^e in float for x in [0, 1] and e > 0, as 2^(e log2 x) with two minimax polynomials: no division,
// no library call, integer work only on the bits. The result is within about 2.5e-7 of the exact
// power, a few float roundings of the warped phase, which is what a float table read resolves.

constexpr std::uint32_t sqrtHalfBits = 0x3F3504F3u; // the bits of sqrt (1/2)

// log2 x = e + t P (t): x = 2^e m with m in [sqrt (1/2), sqrt (2)), read from the bits after moving
// the exponent boundary down to sqrt (1/2), and t = m - 1. x = 0 gives e = -127 and t = 0, whose
// power is negligible.
QUILLOTONE_ALWAYS_INLINE void splitForLog2 (float x, float& exponent, float& t) noexcept
{
    const std::uint32_t shifted = std::bit_cast<std::uint32_t> (x) - sqrtHalfBits;
    exponent = static_cast<float> (static_cast<std::int32_t> (shifted) >> 23);
    t = std::bit_cast<float> ((shifted & 0x007FFFFFu) + sqrtHalfBits) - 1.0f;
}

// P of degree 7 (log2 (1 + t) = t P (t) within 1.7e-7 relative), paired after Estrin to keep the
// chain of dependent steps short.
QUILLOTONE_ALWAYS_INLINE float log2Series (float t) noexcept
{
    const float t2 = t * t;
    const float t4 = t2 * t2;
    const float p01 = 1.44269496198771458f - 0.72135278805346530f * t;
    const float p23 = 0.48092324218913405f - 0.36023964010269030f * t;
    const float p45 = 0.28709870328497226f - 0.24887686470252477f * t;
    const float p67 = 0.23404234265255960f - 0.14581165350617826f * t;
    return (p01 + p23 * t2) + (p45 + p67 * t2) * t4;
}

// 2^y = 2^n 2^f for y in [-100, 0]: n = round (y) from the low bits of y + 1.5 x 2^23, f = y - n in
// [-1/2, 1/2]; the bits of 2^n are n shifted into the exponent field, added to those of 2^f.
QUILLOTONE_ALWAYS_INLINE void splitForExp2 (float y, float& f, std::uint32_t& exponentBits) noexcept
{
    constexpr float roundingMagic = 12582912.0f;
    const float shifted = y + roundingMagic;
    f = y - (shifted - roundingMagic);
    exponentBits = std::bit_cast<std::uint32_t> (shifted) << 23;
}

// 2^f for f in [-1/2, 1/2] by a minimax polynomial of degree 5 with 2^0 = 1 exactly (9e-8 relative).
QUILLOTONE_ALWAYS_INLINE float exp2Series (float f) noexcept
{
    const float f2 = f * f;
    const float f4 = f2 * f2;
    const float p01 = 1.0f + 0.6931469775989920382f * f;
    const float p23 = 0.2402224208537670947f + 0.0555073374347008527f * f;
    const float p45 = 0.0096715126399564552f + 0.0013264727140072013f * f;
    return (p01 + f2 * p23) + f4 * p45;
}

// base^e for every lane, stage by stage: one loop over the lanes per stage puts the lanes' long
// chains of dependent steps side by side in the instruction stream, where they overlap (some 20 %
// faster than one loop through the whole chain). The exponent is limited below at -100: 2^-100 is
// nothing against a phase, and the exponent field cannot underflow.
template <int lanes>
QUILLOTONE_ALWAYS_INLINE void powersOf (const WarpConstants& w, const float* base, float* out) noexcept
{
    alignas (16) float exponent[lanes];
    alignas (16) float t[lanes];
    for (int j = 0; j < lanes; ++j)
        splitForLog2 (base[j], exponent[j], t[j]);
    alignas (16) float y[lanes];
    for (int j = 0; j < lanes; ++j)
        y[j] = std::max (w.exponentFloat * (exponent[j] + t[j] * log2Series (t[j])), w.exponentFloor);
    alignas (16) float f[lanes];
    alignas (16) std::uint32_t exponentBits[lanes];
    for (int j = 0; j < lanes; ++j)
        splitForExp2 (y[j], f[j], exponentBits[j]);
    for (int j = 0; j < lanes; ++j)
        out[j] = std::bit_cast<float> (std::bit_cast<std::uint32_t> (exp2Series (f[j])) + exponentBits[j]);
}

// The warped phases of the power warps. The lanes take the phase p and its complement 1 - p as
// floats; for p >= 1/2 the complement is exact in double, so each keeps its full relative precision
// near the ends of the cycle, where a power below 1 is steep. Bend+ and Bend raise 2p on the first
// half and 2 - 2p on the second (twice the smaller of the two) and give 0.5 x base^e or
// 1 - 0.5 x base^e; Asym+ gives p^e, Asym 1 - (1 - p)^e. The results are never negative; the read
// limits them below 1.
template <int mode, int lanes>
QUILLOTONE_ALWAYS_INLINE void poweredPhases (const WarpConstants& w, const double* phases, float* out) noexcept
{
    constexpr bool bend = isMode<mode> (WarpMode::BendPlus) || isMode<mode> (WarpMode::Bend);
    alignas (16) float base[lanes];
    alignas (16) float direct[bend ? lanes : 1];
    if constexpr (bend)
    {
        for (int j = 0; j < lanes; ++j)
        {
            direct[j] = static_cast<float> (phases[j]);
            base[j] = 2.0f * std::min (direct[j], static_cast<float> (1.0 - phases[j]));
        }
    }
    else
    {
        for (int j = 0; j < lanes; ++j)
            base[j] = static_cast<float> (isMode<mode> (WarpMode::Asym) ? 1.0 - phases[j] : phases[j]);
    }
    alignas (16) float powered[lanes];
    powersOf<lanes> (w, base, powered);
    for (int j = 0; j < lanes; ++j)
    {
        if constexpr (bend)
        {
            const float half = 0.5f * powered[j];
            out[j] = direct[j] < 0.5f ? half : 1.0f - half;
        }
        else
        {
            out[j] = isMode<mode> (WarpMode::Asym) ? 1.0f - powered[j] : powered[j];
        }
    }
}

//==============================================================================
// The warped read position of one lane in the modes that shape the phase in double (the products
// and sums reach past 1 before they wrap, where float would lose the position), clamped to the cycle.
template <int mode>
QUILLOTONE_ALWAYS_INLINE double warpedPhase (const WarpConstants& w, double p, double m) noexcept
{
    if constexpr (isMode<mode> (WarpMode::Sync))
        return clampWarpedPhase (w, fractionOf (w, w.syncRatio * p));
    else if constexpr (isMode<mode> (WarpMode::Pwm))
        return clampWarpedPhase (w, p * w.pwmScale);
    else if constexpr (isMode<mode> (WarpMode::Quantize))
        return clampWarpedPhase (w, truncated (w, w.quantizeSteps * p) * w.quantizeStep); // q p >= 0
    else if constexpr (isMode<mode> (WarpMode::Fm))
        return clampWarpedPhase (w, fractionOf (w, p + w.fmDepth * m));
    else
    {
        static_assert (isMode<mode> (WarpMode::Pm));
        return clampWarpedPhase (w, fractionOf (w, p + w.pmDepth * m));
    }
}

//==============================================================================
// Where the lanes read: the table index and the fraction towards the next sample, per lane, from
// the phases before they advance. Mirror also reads at the folded phase, PWM gates.
template <int mode, int lanes>
struct ReadPoints
{
    static constexpr bool mirror = isMode<mode> (WarpMode::Mirror);
    static constexpr bool pulse = isMode<mode> (WarpMode::Pwm);
    // Off, Mirror and RM read at the phase itself, which float resolves well enough.
    static constexpr bool readsPlainPhase = isMode<mode> (WarpMode::Off) || mirror || isMode<mode> (WarpMode::Rm);

    alignas (16) std::int32_t index[lanes];
    alignas (16) float fraction[lanes];
    alignas (16) std::int32_t mirrorIndex[mirror ? lanes : 1];
    alignas (16) float mirrorFraction[mirror ? lanes : 1];
    alignas (16) float gate[pulse ? lanes : 1];

    QUILLOTONE_ALWAYS_INLINE void locate (const WarpConstants& w, int tableSize, float readLimit, const double* phases,
                                          double m) noexcept
    {
        if constexpr (isPowerWarp<mode>())
        {
            alignas (16) float warped[lanes];
            poweredPhases<mode, lanes> (w, phases, warped);
            const float size = static_cast<float> (tableSize);
            for (int j = 0; j < lanes; ++j)
                floatPosition (size, readLimit, warped[j], index[j], fraction[j]);
        }
        else if constexpr (readsPlainPhase)
        {
            // The phase itself (and for Mirror the folded phase, exact in double) as a float.
            const float size = static_cast<float> (tableSize);
            for (int j = 0; j < lanes; ++j)
                floatPosition (size, readLimit, static_cast<float> (phases[j]), index[j], fraction[j]);
            if constexpr (mirror)
                for (int j = 0; j < lanes; ++j)
                    floatPosition (size, readLimit, static_cast<float> (foldedPhase (phases[j])), mirrorIndex[j],
                                   mirrorFraction[j]);
        }
        else
        {
            alignas (16) double warped[lanes];
            for (int j = 0; j < lanes; ++j)
                warped[j] = warpedPhase<mode> (w, phases[j], m);
            const double size = tableSize;
            for (int j = 0; j < lanes; ++j)
                tablePosition (size, warped[j], index[j], fraction[j]);
            if constexpr (pulse)
                for (int j = 0; j < lanes; ++j)
                    gate[j] = phases[j] >= w.pwmWidth ? 0.0f : 1.0f;
        }
    }

    // Table coordinates of a read in float, from a phase in [0, 1]; the position stays at or below
    // the read limit, the largest float under the table size, so that the next sample is at most
    // the guard sample.
    static QUILLOTONE_ALWAYS_INLINE void floatPosition (float size, float readLimit, float q, std::int32_t& i,
                                                        float& u) noexcept
    {
        const float x = std::min (size * q, readLimit);
        i = static_cast<std::int32_t> (x);
        u = x - static_cast<float> (i);
    }

    // Table coordinates of a read in double: integer sample index and the fraction towards the next.
    static QUILLOTONE_ALWAYS_INLINE void tablePosition (double size, double q, std::int32_t& i, float& u) noexcept
    {
        const double x = size * q;
        i = static_cast<std::int32_t> (x);
        u = static_cast<float> (x - static_cast<double> (i));
    }
};

// The linear reads of every lane at its table index and fraction, blended between the two frames.
// Each lane first copies its two neighbouring samples of each frame as one 8-byte pair, which the
// compiler turns into paired loads and one shuffle per four lanes instead of four gathers per lane.
template <int lanes>
QUILLOTONE_ALWAYS_INLINE void readFrames (const FramePair& pair, const std::int32_t* index, const float* fraction,
                                          float* out) noexcept
{
    alignas (16) float pairsA[2 * lanes];
    alignas (16) float pairsB[2 * lanes];
    for (int j = 0; j < lanes; ++j)
    {
        const auto i = static_cast<std::uint32_t> (index[j]); // never negative: unsigned spares a sign extension
        std::memcpy (pairsA + 2 * j, pair.frameA + i, 2 * sizeof (float));
        std::memcpy (pairsB + 2 * j, pair.frameB + i, 2 * sizeof (float));
    }
    const float frameMix = pair.fraction;
    for (int j = 0; j < lanes; ++j)
    {
        const float a0 = pairsA[2 * j], a1 = pairsA[2 * j + 1], b0 = pairsB[2 * j], b1 = pairsB[2 * j + 1];
        const float sa = a0 + (a1 - a0) * fraction[j];
        const float sb = b0 + (b1 - b0) * fraction[j];
        out[j] = sa + (sb - sa) * frameMix;
    }
}

// The table reads of every lane, with the mirror blend, the pulse gate and the ring gain.
template <int mode, int lanes>
QUILLOTONE_ALWAYS_INLINE void readLanes (const ReadPoints<mode, lanes>& points, const FramePair& pair,
                                         const WarpConstants& w, float modulation, float* out) noexcept
{
    readFrames<lanes> (pair, points.index, points.fraction, out);
    if constexpr (ReadPoints<mode, lanes>::mirror)
    {
        alignas (16) float folded[lanes];
        readFrames<lanes> (pair, points.mirrorIndex, points.mirrorFraction, folded);
        for (int j = 0; j < lanes; ++j)
            out[j] += (folded[j] - out[j]) * w.amount;
    }
    if constexpr (ReadPoints<mode, lanes>::pulse)
        for (int j = 0; j < lanes; ++j)
            out[j] *= points.gate[j];
    if constexpr (isMode<mode> (WarpMode::Rm))
    {
        const float ringGain = w.amount * modulation + 1.0f - w.amount;
        for (int j = 0; j < lanes; ++j)
            out[j] *= ringGain;
    }
}

// The gain-weighted sum of the lanes: four partial sums, one per lane of a group of four, added
// group by group and then pairwise, a fixed order that vectorises and gives the same bits on every
// render of the same input.
template <int lanes>
QUILLOTONE_ALWAYS_INLINE float mixedLanes (const float* gains, const float* samples) noexcept
{
    alignas (16) float partial[4];
    for (int l = 0; l < 4; ++l)
        partial[l] = gains[l] * samples[l];
    for (int g = 4; g < lanes; g += 4)
        for (int l = 0; l < 4; ++l)
            partial[l] += gains[g + l] * samples[g + l];
    return (partial[0] + partial[1]) + (partial[2] + partial[3]);
}

double sanitisedIncrement (double increment) noexcept
{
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
    WarpConstants w;
    const double a = amount;
    const double k = 1.0 + 3.0 * a;
    w.amount = amount;
    w.syncRatio = 1.0 + 7.0 * a;
    w.exponent = (mode == static_cast<int> (WarpMode::Bend)) ? 1.0 / k : k;
    w.exponentFloat = static_cast<float> (w.exponent);
    w.pwmWidth = 1.0 - 0.95 * a;
    w.pwmScale = 1.0 / w.pwmWidth;
    w.quantizeSteps = 254.0 * (1.0 - a) * (1.0 - a) * (1.0 - a) + 2.0;
    w.quantizeStep = 1.0 / w.quantizeSteps;
    w.fmDepth = 4.0 * a;
    w.pmDepth = 0.5 * a;
    return w;
}

//==============================================================================
WavetableOscillator::WavetableOscillator() noexcept { updateSpread(); }

void WavetableOscillator::setOversamplingFactor (int factor) noexcept
{
    oversampling = factor >= 2 ? 2 : 1;
    forgetIncrement();
}

void WavetableOscillator::configureUnison (const WavetableBank* newBank, float newPosition, int newWarpMode,
                                           float newWarpAmount, int unisonCount, float newDetune,
                                           float newBlend, float newWidth, float newPan, float newLevel) noexcept
{
    newWarpMode = std::clamp (newWarpMode, 0, warpModeCount - 1);
    newWarpAmount = std::clamp (newWarpAmount, 0.0f, 1.0f);
    unisonCount = std::clamp (unisonCount, 1, maxUnison);

    if (newBank != bank || newPosition != position)
        pairValid = false;
    if (newWarpMode != warpMode || newWarpAmount != warpAmount)
    {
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
    const bool newRatios = count != ratiosCount || detune != ratiosDetune;
    const double centreLimit = (count % 2 == 1) ? 0.0001 : 1.0 / (count - 1) + 0.0001;

    double powerSum = 0.0;
    for (int i = 0; i < maxUnison; ++i)
    {
        if (i >= count)
        {
            leftGains[i] = rightGains[i] = monoMask[i] = 0.0f;
            laneSteps[i] = 0.0;
            continue;
        }
        const double l = count > 1 ? 2.0 * i / (count - 1) - 1.0 : 0.0;
        if (newRatios)
            ratios[i] = std::exp2 (l * detune * maxDetuneCents / 1200.0);

        const float weight = std::abs (l) <= centreLimit ? 1.0f : blend;
        const float t = std::clamp (static_cast<float> (l) * width + pan, -1.0f, 1.0f);
        leftGains[i] = std::min (1.0f - t, 1.0f) * weight;
        rightGains[i] = std::min (1.0f + t, 1.0f) * weight;
        monoMask[i] = 1.0f;
        laneSteps[i] = ratios[i];
        powerSum += static_cast<double> (weight) * weight;
    }
    ratiosCount = count;
    ratiosDetune = detune;

    const float normalisation = powerSum > 0.0 ? static_cast<float> (level / std::sqrt (powerSum)) : 0.0f;
    for (int i = 0; i < count; ++i)
    {
        leftGains[i] *= normalisation;
        rightGains[i] *= normalisation;
    }
    monoGain = normalisation;
    laneCount = (count + 3) & ~3;
}

void WavetableOscillator::seedPhases (std::uint32_t seed, int oscillatorIndex, float phaseRandom,
                                      float phaseDegrees) noexcept
{
    std::uint32_t state = (seed + static_cast<std::uint32_t> (oscillatorIndex) * 7919u) | 1u;
    for (int k = 0; k < maxUnison; ++k)
    {
        const double u = lcgUnitFloat (state);
        const double v = u * static_cast<double> (phaseRandom) + static_cast<double> (phaseDegrees) / 360.0;
        phases[k] = std::isfinite (v) ? v - std::floor (v) : 0.0; // the lanes must never see a NaN
    }
    phaseOffset = 0.0;
    phaseDrift = 0.0;
}

void WavetableOscillator::movePhaseOffset (double offset, int samples, bool jump) noexcept
{
    if (! std::isfinite (offset))
        offset = 0.0;
    const double change = offset - phaseOffset;
    phaseOffset = offset;
    if (jump || samples < 1)
    {
        phaseDrift = 0.0;
        shiftPhases (change);
    }
    else
    {
        phaseDrift = change / static_cast<double> (samples);
    }
}

void WavetableOscillator::shiftPhases (double cycles) noexcept
{
    if (cycles == 0.0)
        return;
    for (int j = 0; j < maxUnison; ++j)
    {
        const double r = fractionOf (warp, phases[j] + cycles);
        phases[j] = r < 1.0 ? r : 0.0;
    }
}

void WavetableOscillator::setPhase (int unisonVoice, double phase) noexcept
{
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
    return (unisonVoice >= 0 && unisonVoice < maxUnison) ? ratios[unisonVoice] : 1.0;
}

void WavetableOscillator::reset() noexcept
{
    std::fill (std::begin (phases), std::end (phases), 0.0);
    phaseOffset = 0.0;
    phaseDrift = 0.0;
    cachedIncrement = -1.0;
    pairValid = false;
}

//==============================================================================
void WavetableOscillator::chooseMipLevel (double increment) noexcept
{
    const double x = oversampling * increment * mipHeadroom * warpBandwidthFactor (warpMode, warpAmount);
    const double allowed = mipBandLimit / std::max (1e-9, x);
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
    if (chosen != mipLevel)
    {
        mipLevel = chosen;
        pairValid = false;
    }
}

void WavetableOscillator::refreshFramePair() noexcept
{
    pair = bank->framePair (mipLevel, position);
    readLimit = std::nextafter (static_cast<float> (pair.tableSize), 0.0f);
    pairValid = true;
}

QUILLOTONE_ALWAYS_INLINE void WavetableOscillator::prepareSample (double increment) noexcept
{
    if (increment != cachedIncrement)
        chooseMipLevel (increment);
    if (! pairValid)
        refreshFramePair();
}

// Out of line on purpose: inlined into the sample loop of renderRun, GCC no longer vectorises the
// lane sums, and the render is some 40 % slower.
template <int mode, int lanes>
QUILLOTONE_NEVER_INLINE float WavetableOscillator::renderSample (double increment, float modulation, float& left,
                                                                  float& right) noexcept
{
    modulation = sanitisedModulation (modulation);

    ReadPoints<mode, lanes> points;
    points.locate (warp, pair.tableSize, readLimit, phases, modulation);
    for (int j = 0; j < lanes; ++j)
        phases[j] = wrappedPhase (phases[j] + increment * laneSteps[j]);

    alignas (16) float samples[lanes];
    readLanes<mode, lanes> (points, pair, warp, modulation, samples);

    left += mixedLanes<lanes> (leftGains, samples);
    right += mixedLanes<lanes> (rightGains, samples);
    return mixedLanes<lanes> (monoMask, samples) * monoGain;
}

template <int mode, int lanes>
void WavetableOscillator::renderRun (double incrementStart, double incrementEnd, int numSamples,
                                     const float* modulation, float* left, float* right, float* mono) noexcept
{
    const double span = incrementEnd - incrementStart;
    const double steady = sanitisedIncrement (incrementStart); // the same value as the ramp gives when span is 0
    for (int k = 0; k < numSamples; ++k)
    {
        const double t = static_cast<double> (k + 1) / static_cast<double> (numSamples);
        const double increment = span == 0.0 ? steady : sanitisedIncrement (incrementStart + span * t);
        prepareSample (increment);
        shiftPhases (phaseDrift);
        const float m = modulation != nullptr ? modulation[k] : 0.0f;
        const float s = renderSample<mode, lanes> (increment, m, left[k], right[k]);
        if (mono != nullptr)
            mono[k] = s;
    }
}

template <typename Function, typename Maker>
constexpr auto WavetableOscillator::functionTable (Maker make) noexcept
{
    constexpr int groups = maxUnison / 4;
    std::array<std::array<Function, groups>, warpModeCount> table {};
    [&]<int... i> (std::integer_sequence<int, i...>)
    {
        ((table[i / groups][i % groups] = make.template operator()<i / groups, (i % groups + 1) * 4>()), ...);
    }(std::make_integer_sequence<int, warpModeCount * groups> {});
    return table;
}

float WavetableOscillator::renderUnison (double increment, float modulation, float& left, float& right) noexcept
{
    if (isSilent())
        return 0.0f;

    increment = sanitisedIncrement (increment);
    prepareSample (increment);
    shiftPhases (phaseDrift);

    using SampleFunction = float (WavetableOscillator::*) (double, float, float&, float&) noexcept;
    static constexpr auto sampleTable = functionTable<SampleFunction> ([] <int mode, int lanes> ()
                                                                      { return &WavetableOscillator::renderSample<mode, lanes>; });
    return (this->*sampleTable[static_cast<size_t> (warpMode)][static_cast<size_t> (laneCount / 4 - 1)]) (increment, modulation, left, right);
}

void WavetableOscillator::renderBlock (double incrementStart, double incrementEnd, int numSamples,
                                       const float* modulation, float* left, float* right, float* mono) noexcept
{
    if (numSamples <= 0)
        return;
    if (isSilent())
    {
        if (mono != nullptr)
            std::fill (mono, mono + numSamples, 0.0f);
        return;
    }

    using RunFunction = void (WavetableOscillator::*) (double, double, int, const float*, float*, float*, float*) noexcept;
    static constexpr auto runTable = functionTable<RunFunction> ([] <int mode, int lanes> ()
                                                                { return &WavetableOscillator::renderRun<mode, lanes>; });
    (this->*runTable[static_cast<size_t> (warpMode)][static_cast<size_t> (laneCount / 4 - 1)]) (incrementStart, incrementEnd, numSamples, modulation, left, right, mono);
}

template <int mode>
float WavetableOscillator::warpedRead (double phase, float modulation) const noexcept
{
    // One lane through the same arithmetic as the render.
    ReadPoints<mode, 1> point;
    point.locate (warp, pair.tableSize, readLimit, &phase, modulation);
    float s = 0.0f;
    readLanes<mode, 1> (point, pair, warp, modulation, &s);
    return s;
}

float WavetableOscillator::warpedSample (double phase, float modulation) noexcept
{
    if (bank == nullptr)
        return 0.0f;
    if (! pairValid)
        refreshFramePair();

    modulation = sanitisedModulation (modulation);
    const double p = std::isfinite (phase) ? clampWarpedPhase (warp, phase) + 0.0 : 0.0; // + 0.0: no -0 reaches the bits
    using ReadFunction = float (WavetableOscillator::*) (double, float) const noexcept;
    static constexpr auto readTable = [] <int... mode> (std::integer_sequence<int, mode...>)
    {
        return std::array<ReadFunction, warpModeCount> { &WavetableOscillator::warpedRead<mode>... };
    }(std::make_integer_sequence<int, warpModeCount> {});
    return (this->*readTable[static_cast<size_t> (warpMode)]) (p, modulation);
}
} // namespace quillotone
