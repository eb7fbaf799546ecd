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
#include <utility>
#include <cmath>

#if defined(__GNUC__)
 #define QUILLOTONE_ALWAYS_INLINE inline __attribute__ ((always_inline))
#else
 #define QUILLOTONE_ALWAYS_INLINE __forceinline
#endif

namespace quillotone
{
namespace
{
constexpr double warpedPhaseLimit = 0.999999999;
constexpr double mipHeadroom = 1.04;
constexpr double mipBandLimit = 0.45;
constexpr double maxDetuneCents = 60.0;
// Increments beyond this are not a pitch any more; they are treated as silence-speed 0 so that the
// phase stays a valid table position whatever reaches the oscillator.
constexpr double maxIncrement = 1.0e6;

//==============================================================================
// Branch-free helpers that vectorise across the unison lanes: no library calls, selects only between
// constants, and limits only in the std::min / std::max form, which the compiler turns into vector
// min and max (other spellings of the same clamp keep the loop scalar). No lane ever holds a NaN:
// the increment and the modulation input are made finite before the lanes see them.

// trunc (v), with v first limited to +-1e9 so that the conversion is defined.
QUILLOTONE_ALWAYS_INLINE double truncated (double v) noexcept
{
    return static_cast<double> (static_cast<int> (std::min (std::max (v, -1.0e9), 1.0e9)));
}

// v - floor (v) for |v| < 1e9. It may round up to 1.0 for a tiny negative v; callers clamp.
QUILLOTONE_ALWAYS_INLINE double fractionOf (double v) noexcept
{
    const double r = v - truncated (v);
    return r + (r < 0.0 ? 1.0 : 0.0);
}

// The advanced phase back into [0, 1): the increment is sanitised, so next >= 0 and small.
QUILLOTONE_ALWAYS_INLINE double wrappedPhase (double next) noexcept
{
    return next - static_cast<double> (static_cast<int> (next));
}

// Clamp to [0, warpedPhaseLimit].
QUILLOTONE_ALWAYS_INLINE double clampWarpedPhase (double q) noexcept
{
    return std::min (std::max (q, 0.0), warpedPhaseLimit);
}

constexpr double roundingMagic = 6755399441055744.0; // 1.5 x 2^52

// log2 of x in (0, 1]; x = 0 gives about -1023.
QUILLOTONE_ALWAYS_INLINE double log2Of (double x) noexcept
{
    const auto bits = std::bit_cast<std::uint64_t> (x);
    const double exponentField =
        std::bit_cast<double> (0x4330000000000000ull | (bits >> 52)) - 4503599627370496.0;
    const double m = std::bit_cast<double> ((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
    const bool upper = m > 1.4142135623730951;
    const double mantissa = m * (upper ? 0.5 : 1.0);
    const double exponent = exponentField - (upper ? 1022.0 : 1023.0);

    // log2 (m) = 2 / ln 2 x atanh ((m - 1) / (m + 1)), |z| <= 0.1716: six odd terms leave an
    // error below 3e-11; the terms are paired (Estrin) to shorten the dependency chain.
    const double z = (mantissa - 1.0) / (mantissa + 1.0);
    const double z2 = z * z;
    const double z4 = z2 * z2;
    const double z8 = z4 * z4;
    const double low = (1.0 + z2 * (1.0 / 3.0)) + z4 * (1.0 / 5.0 + z2 * (1.0 / 7.0));
    const double high = 1.0 / 9.0 + z2 * (1.0 / 11.0);
    return exponent + 2.8853900817779268 * z * (low + z8 * high);
}

// 2^y for y <= 0 (limited below at -1020): 2^n x e^g with |g| <= ln 2 / 2 and a degree-10 Taylor
// polynomial of e^g (relative error below 1e-12), paired as above.
QUILLOTONE_ALWAYS_INLINE double exp2Of (double y) noexcept
{
    y = std::max (y, -1020.0);
    const double n = (y + roundingMagic) - roundingMagic;
    const double g = (y - n) * 0.6931471805599453;
    const double g2 = g * g;
    const double g4 = g2 * g2;
    const double g8 = g4 * g4;
    const double c01 = 1.0 + g;
    const double c23 = 0.5 + g * (1.0 / 6.0);
    const double c45 = 1.0 / 24.0 + g * (1.0 / 120.0);
    const double c67 = 1.0 / 720.0 + g * (1.0 / 5040.0);
    const double c89 = 1.0 / 40320.0 + g * (1.0 / 362880.0);
    const double c10 = 1.0 / 3628800.0;
    const double series = (c01 + g2 * c23) + g4 * (c45 + g2 * c67) + g8 * (c89 + g2 * c10);
    const auto biased = std::bit_cast<std::uint64_t> (n + 1023.0 + roundingMagic);
    return series * std::bit_cast<double> (biased << 52);
}

// x^e for x in [0, 1] and e > 0, to about 1e-15 relative.
QUILLOTONE_ALWAYS_INLINE double powerOf (double x, double e) noexcept { return exp2Of (e * log2Of (x)); }

// 2p on the first half of the cycle, 2 - 2p on the second: s x 2p + offset with s = +-1 is exact.
QUILLOTONE_ALWAYS_INLINE double foldedPhase (double p) noexcept
{
    const bool firstHalf = p < 0.5;
    return (firstHalf ? 0.0 : 2.0) + (firstHalf ? 1.0 : -1.0) * (2.0 * p);
}

// The warped read position of one lane (before the table read), clamped to the cycle.
template <int mode>
QUILLOTONE_ALWAYS_INLINE double warpedPhase (const WarpConstants& w, double p, double m) noexcept
{
    if constexpr (mode == static_cast<int> (WarpMode::Off))
    {
        return p; // the wrap keeps it in [0, 1)
    }
    else if constexpr (mode == static_cast<int> (WarpMode::Mirror) || mode == static_cast<int> (WarpMode::Rm))
    {
        return clampWarpedPhase (p);
    }
    else if constexpr (mode == static_cast<int> (WarpMode::Sync))
    {
        return clampWarpedPhase (fractionOf (w.syncRatio * p));
    }
    else if constexpr (mode == static_cast<int> (WarpMode::BendPlus) || mode == static_cast<int> (WarpMode::Bend))
    {
        const bool firstHalf = p < 0.5;
        const double bent = 0.5 * powerOf (foldedPhase (p), w.exponent);
        return clampWarpedPhase ((firstHalf ? 0.0 : 1.0) + (firstHalf ? 1.0 : -1.0) * bent);
    }
    else if constexpr (mode == static_cast<int> (WarpMode::Pwm))
    {
        return clampWarpedPhase (p / w.pwmWidth);
    }
    else if constexpr (mode == static_cast<int> (WarpMode::AsymPlus))
    {
        return clampWarpedPhase (powerOf (p, w.exponent));
    }
    else if constexpr (mode == static_cast<int> (WarpMode::Asym))
    {
        return clampWarpedPhase (1.0 - powerOf (1.0 - p, w.exponent));
    }
    else if constexpr (mode == static_cast<int> (WarpMode::Quantize))
    {
        return clampWarpedPhase (truncated (w.quantizeSteps * p) / w.quantizeSteps); // q p >= 0
    }
    else if constexpr (mode == static_cast<int> (WarpMode::Fm))
    {
        return clampWarpedPhase (fractionOf (p + w.fmDepth * m));
    }
    else
    {
        static_assert (mode == static_cast<int> (WarpMode::Pm));
        return clampWarpedPhase (fractionOf (p + w.pmDepth * m));
    }
}

// Table coordinates of a read: integer sample index and the fraction towards the next sample.
QUILLOTONE_ALWAYS_INLINE void tablePosition (double size, double q, int& index, float& fraction) noexcept
{
    const double x = size * q;
    const int i = static_cast<int> (x);
    index = i;
    fraction = static_cast<float> (x - static_cast<double> (i));
}

QUILLOTONE_ALWAYS_INLINE float readFrames (const float* a, const float* b, float frameMix, int i, float u) noexcept
{
    const float sa = a[i] + (a[i + 1] - a[i]) * u;
    const float sb = b[i] + (b[i + 1] - b[i]) * u;
    return sa + (sb - sa) * frameMix;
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
    w.pwmWidth = 1.0 - 0.95 * a;
    w.quantizeSteps = 254.0 * (1.0 - a) * (1.0 - a) * (1.0 - a) + 2.0;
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

    if (newBank != bank || newPosition != position)
        pairValid = false;
    if (newWarpMode != warpMode || newWarpAmount != warpAmount)
    {
        cachedIncrement = -1.0;
        warp = WarpConstants::of (newWarpMode, newWarpAmount);
    }

    bank = newBank;
    position = newPosition;
    warpMode = newWarpMode;
    warpAmount = newWarpAmount;
    count = std::clamp (unisonCount, 1, maxUnison);
    detune = newDetune;
    blend = newBlend;
    width = newWidth;
    pan = newPan;
    level = newLevel;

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
        phases[k] = v - std::floor (v);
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
    pairValid = true;
}

QUILLOTONE_ALWAYS_INLINE void WavetableOscillator::prepareSample (double increment) noexcept
{
    if (increment != cachedIncrement)
        chooseMipLevel (increment);
    if (! pairValid)
        refreshFramePair();
}

template <int mode, int lanes>
QUILLOTONE_ALWAYS_INLINE float WavetableOscillator::renderSample (double increment, float modulation, float& left,
                                                                  float& right) noexcept
{
    constexpr bool mirror = mode == static_cast<int> (WarpMode::Mirror);
    constexpr bool pulse = mode == static_cast<int> (WarpMode::Pwm);
    modulation = sanitisedModulation (modulation);
    const double size = pair.tableSize;
    const double m = modulation;

    // Pass 1, per lane, in short loops that each vectorise: where to read, then the phase step.
    alignas (32) double warped[maxUnison];
    alignas (32) int index[maxUnison];
    alignas (32) float fraction[maxUnison];
    alignas (32) int mirrorIndex[mirror ? maxUnison : 1];
    alignas (32) float mirrorFraction[mirror ? maxUnison : 1];
    alignas (32) float gate[pulse ? maxUnison : 1];
    for (int j = 0; j < lanes; ++j)
        warped[j] = warpedPhase<mode> (warp, phases[j], m);
    for (int j = 0; j < lanes; ++j)
        tablePosition (size, warped[j], index[j], fraction[j]);
    if constexpr (mirror)
    {
        for (int j = 0; j < lanes; ++j)
            warped[j] = clampWarpedPhase (foldedPhase (phases[j]));
        for (int j = 0; j < lanes; ++j)
            tablePosition (size, warped[j], mirrorIndex[j], mirrorFraction[j]);
    }
    if constexpr (pulse)
    {
        for (int j = 0; j < lanes; ++j)
            gate[j] = phases[j] >= warp.pwmWidth ? 0.0f : 1.0f;
    }
    for (int j = 0; j < lanes; ++j)
        phases[j] = wrappedPhase (phases[j] + increment * laneSteps[j]);

    // Pass 2: the table reads, mixed into four partial sums per channel in a fixed order, so that
    // the lanes vectorise and every render of the same input gives the same bits.
    const float* frameA = pair.frameA;
    const float* frameB = pair.frameB;
    const float frameMix = pair.fraction;
    const float ringGain = warp.amount * modulation + 1.0f - warp.amount;
    float sumL[4] = {}, sumR[4] = {}, sumM[4] = {};
    for (int j = 0; j < lanes; j += 4)
    {
        for (int l = 0; l < 4; ++l)
        {
            float s = readFrames (frameA, frameB, frameMix, index[j + l], fraction[j + l]);
            if constexpr (mirror)
                s += (readFrames (frameA, frameB, frameMix, mirrorIndex[j + l], mirrorFraction[j + l]) - s) * warp.amount;
            if constexpr (pulse)
                s *= gate[j + l];
            if constexpr (mode == static_cast<int> (WarpMode::Rm))
                s *= ringGain;
            sumL[l] += leftGains[j + l] * s;
            sumR[l] += rightGains[j + l] * s;
            sumM[l] += monoMask[j + l] * s;
        }
    }
    left += (sumL[0] + sumL[1]) + (sumL[2] + sumL[3]);
    right += (sumR[0] + sumR[1]) + (sumR[2] + sumR[3]);
    return ((sumM[0] + sumM[1]) + (sumM[2] + sumM[3])) * monoGain;
}

template <int mode, int lanes>
void WavetableOscillator::renderRun (double incrementStart, double incrementEnd, int numSamples,
                                     const float* modulation, float* left, float* right, float* mono) noexcept
{
    const double span = incrementEnd - incrementStart;
    for (int k = 0; k < numSamples; ++k)
    {
        const double t = static_cast<double> (k + 1) / static_cast<double> (numSamples);
        const double increment = sanitisedIncrement (incrementStart + span * t);
        prepareSample (increment);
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

float WavetableOscillator::warpedSample (double phase, float modulation) noexcept
{
    if (bank == nullptr)
        return 0.0f;
    if (! pairValid)
        refreshFramePair();

    // One lane through the same arithmetic as the render.
    modulation = sanitisedModulation (modulation);
    const double p = std::isfinite (phase) ? clampWarpedPhase (phase) : 0.0;
    const double size = pair.tableSize;
    const double m = modulation;
    double q = p;
    switch (static_cast<WarpMode> (warpMode))
    {
        case WarpMode::Off: q = warpedPhase<0> (warp, p, m); break;
        case WarpMode::Sync: q = warpedPhase<1> (warp, p, m); break;
        case WarpMode::BendPlus: q = warpedPhase<2> (warp, p, m); break;
        case WarpMode::Bend: q = warpedPhase<3> (warp, p, m); break;
        case WarpMode::Pwm: q = warpedPhase<4> (warp, p, m); break;
        case WarpMode::AsymPlus: q = warpedPhase<5> (warp, p, m); break;
        case WarpMode::Asym: q = warpedPhase<6> (warp, p, m); break;
        case WarpMode::Mirror: q = warpedPhase<7> (warp, p, m); break;
        case WarpMode::Quantize: q = warpedPhase<8> (warp, p, m); break;
        case WarpMode::Fm: q = warpedPhase<9> (warp, p, m); break;
        case WarpMode::Pm: q = warpedPhase<10> (warp, p, m); break;
        case WarpMode::Rm:
        default: q = warpedPhase<11> (warp, p, m); break;
    }

    int i = 0;
    float u = 0.0f;
    tablePosition (size, q, i, u);
    float s = readFrames (pair.frameA, pair.frameB, pair.fraction, i, u);
    switch (static_cast<WarpMode> (warpMode))
    {
        case WarpMode::Mirror:
            tablePosition (size, clampWarpedPhase (foldedPhase (p)), i, u);
            s += (readFrames (pair.frameA, pair.frameB, pair.fraction, i, u) - s) * warp.amount;
            break;
        case WarpMode::Pwm: s *= p >= warp.pwmWidth ? 0.0f : 1.0f; break;
        case WarpMode::Rm: s *= warp.amount * modulation + 1.0f - warp.amount; break;
        default: break;
    }
    return s;
}
} // namespace quillotone
