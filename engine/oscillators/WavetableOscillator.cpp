#include "engine/oscillators/WavetableOscillator.h"

#include "engine/oscillators/NoiseSource.h"

#include <algorithm>
#include <bit>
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
// Branch-free helpers that vectorise across the unison lanes (no library calls).

// floor for |v| < 2^31 (values beyond are clamped first).
QUILLOTONE_ALWAYS_INLINE double floorOf (double v) noexcept
{
    const double c = v < -2.0e9 ? -2.0e9 : (v > 2.0e9 ? 2.0e9 : v);
    const double t = static_cast<double> (static_cast<int> (c));
    return c < t ? t - 1.0 : t;
}

QUILLOTONE_ALWAYS_INLINE double fractionOf (double v) noexcept { return v - floorOf (v); }

// Clamp to [0, warpedPhaseLimit]; NaN becomes 0.
QUILLOTONE_ALWAYS_INLINE double clampWarpedPhase (double q) noexcept
{
    q = q > 0.0 ? q : 0.0;
    return q < warpedPhaseLimit ? q : warpedPhaseLimit;
}

constexpr double roundingMagic = 6755399441055744.0; // 1.5 x 2^52

// log2 of x in (0, 1]; x = 0 gives about -1023.
QUILLOTONE_ALWAYS_INLINE double log2Of (double x) noexcept
{
    const auto bits = std::bit_cast<std::uint64_t> (x);
    const double exponentField =
        std::bit_cast<double> (0x4330000000000000ull | (bits >> 52)) - 4503599627370496.0;
    double mantissa = std::bit_cast<double> ((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
    const bool upper = mantissa > 1.4142135623730951;
    mantissa = upper ? mantissa * 0.5 : mantissa;
    const double exponent = exponentField - 1023.0 + (upper ? 1.0 : 0.0);

    // log2 (m) = 2 / ln 2 x atanh ((m - 1) / (m + 1)), |z| <= 0.1716.
    const double z = (mantissa - 1.0) / (mantissa + 1.0);
    const double z2 = z * z;
    double series = 1.0 / 15.0;
    series = series * z2 + 1.0 / 13.0;
    series = series * z2 + 1.0 / 11.0;
    series = series * z2 + 1.0 / 9.0;
    series = series * z2 + 1.0 / 7.0;
    series = series * z2 + 1.0 / 5.0;
    series = series * z2 + 1.0 / 3.0;
    series = series * z2 + 1.0;
    return exponent + 2.8853900817779268 * z * series;
}

// 2^y for y <= 0 (limited below at -1020).
QUILLOTONE_ALWAYS_INLINE double exp2Of (double y) noexcept
{
    y = y > -1020.0 ? y : -1020.0;
    const double n = (y + roundingMagic) - roundingMagic;
    const double g = (y - n) * 0.6931471805599453; // |g| <= ln 2 / 2
    double series = 1.0 / 479001600.0;
    series = series * g + 1.0 / 39916800.0;
    series = series * g + 1.0 / 3628800.0;
    series = series * g + 1.0 / 362880.0;
    series = series * g + 1.0 / 40320.0;
    series = series * g + 1.0 / 5040.0;
    series = series * g + 1.0 / 720.0;
    series = series * g + 1.0 / 120.0;
    series = series * g + 1.0 / 24.0;
    series = series * g + 1.0 / 6.0;
    series = series * g + 0.5;
    series = series * g + 1.0;
    series = series * g + 1.0;
    const auto biased = std::bit_cast<std::uint64_t> (n + 1023.0 + roundingMagic);
    return series * std::bit_cast<double> (biased << 52);
}

// x^e for x in [0, 1] and e > 0, to about 1e-15 relative.
QUILLOTONE_ALWAYS_INLINE double powerOf (double x, double e) noexcept { return exp2Of (e * log2Of (x)); }

//==============================================================================
struct TableView
{
    const float* a;
    const float* b;
    float fraction;
    double size;
};

QUILLOTONE_ALWAYS_INLINE float readTable (const TableView& t, double phase) noexcept
{
    const double x = t.size * phase;
    const int i = static_cast<int> (x);
    const auto u = static_cast<float> (x - static_cast<double> (i));
    const float a = t.a[i] + (t.a[i + 1] - t.a[i]) * u;
    const float b = t.b[i] + (t.b[i + 1] - t.b[i]) * u;
    return a + (b - a) * t.fraction;
}

QUILLOTONE_ALWAYS_INLINE float readClamped (const TableView& t, double phase) noexcept
{
    return readTable (t, clampWarpedPhase (phase));
}

// Per-interval constants of the warp modes, derived from the amount.
struct WarpConstants
{
    float amount = 0.0f;
    double syncRatio = 1.0;
    double exponent = 1.0;
    double pwmWidth = 1.0;
    double quantizeSteps = 256.0;
};

WarpConstants warpConstantsFor (int mode, float amount) noexcept
{
    WarpConstants w;
    const double a = amount;
    w.amount = amount;
    w.syncRatio = 1.0 + 7.0 * a;
    const double k = 1.0 + 3.0 * a;
    w.exponent = (mode == static_cast<int> (WarpMode::Bend)) ? 1.0 / k : k;
    w.pwmWidth = 1.0 - 0.95 * a;
    w.quantizeSteps = 254.0 * (1.0 - a) * (1.0 - a) * (1.0 - a) + 2.0;
    return w;
}

template <int mode>
QUILLOTONE_ALWAYS_INLINE float warpRead (const TableView& t, const WarpConstants& w, double p, float m) noexcept
{
    if constexpr (mode == static_cast<int> (WarpMode::Off))
    {
        return readTable (t, p);
    }
    else if constexpr (mode == static_cast<int> (WarpMode::Sync))
    {
        return readClamped (t, fractionOf (w.syncRatio * p));
    }
    else if constexpr (mode == static_cast<int> (WarpMode::BendPlus) || mode == static_cast<int> (WarpMode::Bend))
    {
        const bool firstHalf = p < 0.5;
        const double v = firstHalf ? 2.0 * p : 2.0 - 2.0 * p;
        const double bent = 0.5 * powerOf (v, w.exponent);
        return readClamped (t, firstHalf ? bent : 1.0 - bent);
    }
    else if constexpr (mode == static_cast<int> (WarpMode::Pwm))
    {
        const float s = readClamped (t, p / w.pwmWidth);
        return p >= w.pwmWidth ? 0.0f : s;
    }
    else if constexpr (mode == static_cast<int> (WarpMode::AsymPlus))
    {
        return readClamped (t, powerOf (p, w.exponent));
    }
    else if constexpr (mode == static_cast<int> (WarpMode::Asym))
    {
        return readClamped (t, 1.0 - powerOf (1.0 - p, w.exponent));
    }
    else if constexpr (mode == static_cast<int> (WarpMode::Mirror))
    {
        const float r1 = readClamped (t, p);
        const float r2 = readClamped (t, p < 0.5 ? 2.0 * p : 2.0 - 2.0 * p);
        return r1 + (r2 - r1) * w.amount;
    }
    else if constexpr (mode == static_cast<int> (WarpMode::Quantize))
    {
        return readClamped (t, floorOf (w.quantizeSteps * p) / w.quantizeSteps);
    }
    else if constexpr (mode == static_cast<int> (WarpMode::Fm))
    {
        return readClamped (t, fractionOf (p + 4.0 * static_cast<double> (w.amount) * static_cast<double> (m)));
    }
    else if constexpr (mode == static_cast<int> (WarpMode::Pm))
    {
        return readClamped (t, fractionOf (p + 0.5 * static_cast<double> (w.amount) * static_cast<double> (m)));
    }
    else
    {
        return readClamped (t, p) * (w.amount * m + 1.0f - w.amount);
    }
}

double sanitisedIncrement (double increment) noexcept
{
    return (increment >= 0.0 && increment < maxIncrement) ? increment : 0.0;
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
        cachedIncrement = -1.0;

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

template <int mode>
QUILLOTONE_ALWAYS_INLINE float WavetableOscillator::renderSample (double increment, float modulation, float& left,
                                                                  float& right) noexcept
{
    const TableView table { pair.frameA, pair.frameB, pair.fraction, static_cast<double> (pair.tableSize) };
    const auto warp = warpConstantsFor (mode, warpAmount);

    // Four partial sums per channel, in a fixed order, so that the lanes vectorise and every render
    // of the same input gives the same bits.
    float sumL[4] = {}, sumR[4] = {}, sumM[4] = {};
    for (int j = 0; j < laneCount; j += 4)
    {
        for (int l = 0; l < 4; ++l)
        {
            const double p = phases[j + l];
            const float s = warpRead<mode> (table, warp, p, modulation);
            const double next = p + increment * laneSteps[j + l];
            phases[j + l] = next - floorOf (next);
            sumL[l] += leftGains[j + l] * s;
            sumR[l] += rightGains[j + l] * s;
            sumM[l] += monoMask[j + l] * s;
        }
    }
    left += (sumL[0] + sumL[1]) + (sumL[2] + sumL[3]);
    right += (sumR[0] + sumR[1]) + (sumR[2] + sumR[3]);
    return ((sumM[0] + sumM[1]) + (sumM[2] + sumM[3])) * monoGain;
}

template <int mode>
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
        const float s = renderSample<mode> (increment, m, left[k], right[k]);
        if (mono != nullptr)
            mono[k] = s;
    }
}

float WavetableOscillator::renderUnison (double increment, float modulation, float& left, float& right) noexcept
{
    if (isSilent())
        return 0.0f;

    increment = sanitisedIncrement (increment);
    prepareSample (increment);

    using SampleFunction = float (WavetableOscillator::*) (double, float, float&, float&) noexcept;
    static constexpr SampleFunction sampleTable[warpModeCount] = { &WavetableOscillator::renderSample<0>, &WavetableOscillator::renderSample<1>, &WavetableOscillator::renderSample<2>, &WavetableOscillator::renderSample<3>, &WavetableOscillator::renderSample<4>, &WavetableOscillator::renderSample<5>, &WavetableOscillator::renderSample<6>, &WavetableOscillator::renderSample<7>, &WavetableOscillator::renderSample<8>, &WavetableOscillator::renderSample<9>, &WavetableOscillator::renderSample<10>, &WavetableOscillator::renderSample<11> };
    return (this->*sampleTable[warpMode]) (increment, modulation, left, right);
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
    static constexpr RunFunction runTable[warpModeCount] = { &WavetableOscillator::renderRun<0>, &WavetableOscillator::renderRun<1>, &WavetableOscillator::renderRun<2>, &WavetableOscillator::renderRun<3>, &WavetableOscillator::renderRun<4>, &WavetableOscillator::renderRun<5>, &WavetableOscillator::renderRun<6>, &WavetableOscillator::renderRun<7>, &WavetableOscillator::renderRun<8>, &WavetableOscillator::renderRun<9>, &WavetableOscillator::renderRun<10>, &WavetableOscillator::renderRun<11> };
    (this->*runTable[warpMode]) (incrementStart, incrementEnd, numSamples, modulation, left, right, mono);
}

float WavetableOscillator::warpedSample (double phase, float modulation) noexcept
{
    if (bank == nullptr)
        return 0.0f;
    if (! pairValid)
        refreshFramePair();

    const TableView table { pair.frameA, pair.frameB, pair.fraction, static_cast<double> (pair.tableSize) };
    const auto warp = warpConstantsFor (warpMode, warpAmount);
    const double p = clampWarpedPhase (phase);
    switch (static_cast<WarpMode> (warpMode))
    {
        case WarpMode::Off: return readTable (table, p);
        case WarpMode::Sync: return warpRead<1> (table, warp, p, modulation);
        case WarpMode::BendPlus: return warpRead<2> (table, warp, p, modulation);
        case WarpMode::Bend: return warpRead<3> (table, warp, p, modulation);
        case WarpMode::Pwm: return warpRead<4> (table, warp, p, modulation);
        case WarpMode::AsymPlus: return warpRead<5> (table, warp, p, modulation);
        case WarpMode::Asym: return warpRead<6> (table, warp, p, modulation);
        case WarpMode::Mirror: return warpRead<7> (table, warp, p, modulation);
        case WarpMode::Quantize: return warpRead<8> (table, warp, p, modulation);
        case WarpMode::Fm: return warpRead<9> (table, warp, p, modulation);
        case WarpMode::Pm: return warpRead<10> (table, warp, p, modulation);
        case WarpMode::Rm:
        default: return warpRead<11> (table, warp, p, modulation);
    }
}
} // namespace quillotone
