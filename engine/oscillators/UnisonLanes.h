#pragma once

// The unison kernels, written once over a vector type V and compiled once per instruction set: by
// UnisonSse2.cpp with V = four floats in SSE2, by UnisonAvx2.cpp (built with AVX2 and FMA) with
// V = eight floats in AVX2. Include it only there, after the definition of V.
//
// Everything here has internal linkage and is inlined into the kernels, so no function compiled for
// AVX2 can stand in, at link time, for one that SSE2 code calls.
//
// V provides: width; the float, int and double lane types F, I and Doubles (width lanes, in two
// halves of double vectors); lane-wise arithmetic; fmadd (a, b, c) = a b + c (one rounding with FMA,
// two without); min and max with the operand order of std::min and std::max; the lane sums hsum and
// hsums; pairs, the loads of two neighbouring table samples per lane. It may name a narrower type
// Narrow, whose kernels then render the unison counts that fit in its lanes.

#include "engine/dsp/ForceInline.h"
#include "engine/oscillators/UnisonKernels.h"
#include "engine/oscillators/WavetableOscillator.h"

#include <cstdint>
#include <utility>

namespace quillotone
{
namespace
{
template <int mode>
constexpr bool isMode (WarpMode m) noexcept { return mode == static_cast<int> (m); }

template <int mode>
constexpr bool isPowerWarp() noexcept
{
    return isMode<mode> (WarpMode::BendPlus) || isMode<mode> (WarpMode::Bend) || isMode<mode> (WarpMode::AsymPlus)
        || isMode<mode> (WarpMode::Asym);
}

// What every lane of a run reads: the two frames and their blend, or (with one table) the blended
// frames in a, and the table coordinates.
template <class V>
struct Frames
{
    const float* a;
    const float* b;
    typename V::F mix;
    typename V::F size;
    typename V::Doubles sizeD;
    typename V::F readLimit;
};

// A table position: the sample index of each lane and the fraction towards the next sample.
template <class V>
struct Position
{
    typename V::I index;
    typename V::F fraction;
};

// At a float phase in [0, 1]: the position stays at or below the read limit, so the next sample is
// at most the guard sample.
template <class V>
QUILLOTONE_FORCE_INLINE Position<V> floatPosition (const Frames<V>& fr, typename V::F q) noexcept
{
    const auto x = V::min (V::mul (fr.size, q), fr.readLimit);
    const auto i = V::truncate (x);
    return { i, V::sub (x, V::toFloat (i)) };
}

// At a double phase in [0, 0.999999999].
template <class V>
QUILLOTONE_FORCE_INLINE Position<V> doublePosition (const Frames<V>& fr, typename V::Doubles q) noexcept
{
    const auto x = V::dmul (fr.sizeD, q);
    const auto i = V::dtruncate (x);
    return { i, V::dtoFloat (V::dsub (x, V::dfromInt (i))) };
}

// The blend of two frames at one sample: the arithmetic of blendFrames, so that a read of the blended
// table gives the same bits as the blend of the two reads.
template <class V>
QUILLOTONE_FORCE_INLINE typename V::F blendOf (typename V::F a, typename V::F b, typename V::F mix) noexcept
{
    return V::fmadd (V::sub (b, a), mix, a);
}

// The linear reads of every lane at the stored indices and fraction u: of the blended table, or of
// both frames, blended sample by sample.
template <class V, bool oneTable>
QUILLOTONE_FORCE_INLINE typename V::F readAt (const Frames<V>& fr, const std::int32_t* index, typename V::F u) noexcept
{
    typename V::F c0, c1;
    V::pairs (fr.a, index, c0, c1);
    if constexpr (! oneTable)
    {
        typename V::F b0, b1;
        V::pairs (fr.b, index, b0, b1);
        c0 = blendOf<V> (c0, b0, fr.mix);
        c1 = blendOf<V> (c1, b1, fr.mix);
    }
    return V::fmadd (V::sub (c1, c0), u, c0);
}

// The pair's frames blended into out: tableSize + 1 samples, then zeros up to the next multiple of
// V::width past them (at least three), so that the four-float loads of the reads stay in out. The
// frames themselves are read no further than their tableSize + 1 samples.
template <class V>
void blendFramesOf (const FramePair& pair, float* out) noexcept
{
    const int n = pair.tableSize + 1;
    const auto mix = V::set (pair.fraction);
    int k = 0;
    for (; k + V::width <= n; k += V::width)
        V::store (out + k, blendOf<V> (V::load (pair.frameA + k), V::load (pair.frameB + k), mix));
    alignas (64) float a[V::width] {}, b[V::width] {};
    for (int j = 0; k + j < n; ++j)
    {
        a[j] = pair.frameA[k + j];
        b[j] = pair.frameB[k + j];
    }
    V::store (out + k, blendOf<V> (V::load (a), V::load (b), mix));
}

//==============================================================================
// x^e for x in [0, 1] and e > 0 as 2^(e log2 x), with two minimax polynomials and integer work on
// the bits only: within about 2.5e-7 of the exact power, a few float roundings of the warped phase.
// log2 x = n + t P (t) with x = 2^n m, m in [sqrt (1/2), sqrt (2)), t = m - 1 (x = 0 gives n = -127,
// whose power is negligible); 2^y = 2^round (y) 2^f, f in [-1/2, 1/2]. The exponent is limited below
// at -100, so the exponent field cannot underflow.
template <class V>
QUILLOTONE_FORCE_INLINE typename V::F powerOf (const WarpConstants& w, typename V::F x) noexcept
{
    const auto sqrtHalfBits = V::iset (0x3F3504F3);
    const auto shifted = V::isub (V::bitsOf (x), sqrtHalfBits);
    const auto exponent = V::toFloat (V::shiftRight23 (shifted));
    const auto t = V::sub (V::fromBits (V::iadd (V::iand (shifted, V::iset (0x007FFFFF)), sqrtHalfBits)), V::set (1.0f));

    const auto t2 = V::mul (t, t);
    const auto t4 = V::mul (t2, t2);
    const auto p01 = V::fmadd (V::set (-0.72135278805346530f), t, V::set (1.44269496198771458f));
    const auto p23 = V::fmadd (V::set (-0.36023964010269030f), t, V::set (0.48092324218913405f));
    const auto p45 = V::fmadd (V::set (-0.24887686470252477f), t, V::set (0.28709870328497226f));
    const auto p67 = V::fmadd (V::set (-0.14581165350617826f), t, V::set (0.23404234265255960f));
    const auto series = V::fmadd (V::fmadd (p67, t2, p45), t4, V::fmadd (p23, t2, p01));
    const auto y = V::max (V::mul (V::set (w.exponentFloat), V::fmadd (t, series, exponent)), V::set (w.exponentFloor));

    const auto roundingMagic = V::set (12582912.0f); // 1.5 x 2^23
    const auto rounded = V::add (y, roundingMagic);
    const auto f = V::sub (y, V::sub (rounded, roundingMagic));
    const auto exponentBits = V::shiftLeft23 (V::bitsOf (rounded));
    const auto f2 = V::mul (f, f);
    const auto f4 = V::mul (f2, f2);
    const auto q01 = V::fmadd (V::set (0.6931469775989920382f), f, V::set (1.0f));
    const auto q23 = V::fmadd (V::set (0.0555073374347008527f), f, V::set (0.2402224208537670947f));
    const auto q45 = V::fmadd (V::set (0.0013264727140072013f), f, V::set (0.0096715126399564552f));
    const auto powerOfTwo = V::fmadd (f4, q45, V::fmadd (f2, q23, q01));
    return V::fromBits (V::iadd (V::bitsOf (powerOfTwo), exponentBits));
}

// The warped phase of the power warps. The lanes take p and 1 - p as floats (for p >= 1/2 the
// complement is exact in double), so each keeps its relative precision near the ends of the cycle,
// where a power below 1 is steep. Bend+ and Bend raise twice the smaller of the two and give
// 0.5 x base^e or 1 - 0.5 x base^e; Asym+ gives p^e, Asym 1 - (1 - p)^e.
template <class V, int mode>
QUILLOTONE_FORCE_INLINE typename V::F poweredPhase (const WarpConstants& w, typename V::Doubles p) noexcept
{
    const auto one = V::set (1.0f);
    if constexpr (isMode<mode> (WarpMode::BendPlus) || isMode<mode> (WarpMode::Bend))
    {
        const auto direct = V::dtoFloat (p);
        const auto complement = V::dtoFloat (V::dsub (V::dset (1.0), p));
        const auto half = V::mul (V::set (0.5f), powerOf<V> (w, V::mul (V::set (2.0f), V::min (direct, complement))));
        return V::select (V::less (direct, V::set (0.5f)), half, V::sub (one, half));
    }
    else if constexpr (isMode<mode> (WarpMode::Asym))
        return V::sub (one, powerOf<V> (w, V::dtoFloat (V::dsub (V::dset (1.0), p))));
    else
        return powerOf<V> (w, V::dtoFloat (p));
}

//==============================================================================
// The double arithmetic of the modes that shape the phase past the cycle before they wrap.

// trunc (v), with v first limited to +-1e9 so that the conversion is defined.
template <class V>
QUILLOTONE_FORCE_INLINE typename V::Doubles truncated (const WarpConstants& w, typename V::Doubles v) noexcept
{
    const auto limit = V::dset (w.truncationLimit);
    return V::dfromInt (V::dtruncate (V::dmin (V::dmax (v, V::dset (-w.truncationLimit)), limit)));
}

// v - floor (v) for |v| < 1e9; it may round up to 1 for a tiny negative v, which the clamp catches.
template <class V>
QUILLOTONE_FORCE_INLINE typename V::Doubles fractionOf (const WarpConstants& w, typename V::Doubles v) noexcept
{
    const auto r = V::dsub (v, truncated<V> (w, v));
    return V::dadd (r, V::dand (V::dless (r, V::dset (0.0)), V::dset (1.0)));
}

template <class V>
QUILLOTONE_FORCE_INLINE typename V::Doubles clampWarped (const WarpConstants& w, typename V::Doubles q) noexcept
{
    return V::dmin (V::dmax (q, V::dset (w.phaseFloor)), V::dset (w.phaseCeiling));
}

template <class V, int mode>
QUILLOTONE_FORCE_INLINE typename V::Doubles warpedPhase (const WarpConstants& w, typename V::Doubles p, double m) noexcept
{
    if constexpr (isMode<mode> (WarpMode::Sync))
        return clampWarped<V> (w, fractionOf<V> (w, V::dmul (V::dset (w.syncRatio), p)));
    else if constexpr (isMode<mode> (WarpMode::Pwm))
        return clampWarped<V> (w, V::dmul (p, V::dset (w.pwmScale)));
    else if constexpr (isMode<mode> (WarpMode::Quantize))
        return clampWarped<V> (w, V::dmul (truncated<V> (w, V::dmul (V::dset (w.quantizeSteps), p)), V::dset (w.quantizeStep)));
    else if constexpr (isMode<mode> (WarpMode::Fm))
        return clampWarped<V> (w, fractionOf<V> (w, V::dadd (p, V::dset (w.fmDepth * m))));
    else
    {
        static_assert (isMode<mode> (WarpMode::Pm));
        return clampWarped<V> (w, fractionOf<V> (w, V::dadd (p, V::dset (w.pmDepth * m))));
    }
}

// 2p on the first half of the cycle, 2 - 2p on the second, exact in double.
template <class V>
QUILLOTONE_FORCE_INLINE typename V::Doubles foldedPhase (typename V::Doubles p) noexcept
{
    const auto firstHalf = V::dless (p, V::dset (0.5));
    const auto offset = V::dandNot (firstHalf, V::dset (2.0));
    const auto sign = V::dselect (firstHalf, V::dset (1.0), V::dset (-1.0));
    return V::dadd (offset, V::dmul (sign, V::dmul (V::dset (2.0), p)));
}

// Where one group of lanes reads, stored for the read that follows: Mirror also reads at the
// folded phase, PWM gates.
template <class V, int mode>
struct Spots
{
    static constexpr bool mirror = isMode<mode> (WarpMode::Mirror);
    static constexpr bool pulse = isMode<mode> (WarpMode::Pwm);
    alignas (32) std::int32_t index[V::width];
    alignas (32) float fraction[V::width];
    alignas (32) std::int32_t foldedIndex[mirror ? V::width : 1];
    alignas (32) float foldedFraction[mirror ? V::width : 1];
    alignas (32) float gate[pulse ? V::width : 1];

    QUILLOTONE_FORCE_INLINE void keep (const Position<V>& at) noexcept
    {
        V::istore (index, at.index);
        V::store (fraction, at.fraction);
    }
};

// Locates one group of lanes at their phases p; m is the modulation input of the sample.
template <class V, int mode>
QUILLOTONE_FORCE_INLINE void locate (Spots<V, mode>& spots, const Frames<V>& fr, const WarpConstants& w,
                                     typename V::Doubles p, float m) noexcept
{
    if constexpr (isPowerWarp<mode>())
        spots.keep (floatPosition (fr, poweredPhase<V, mode> (w, p)));
    else if constexpr (isMode<mode> (WarpMode::Off) || isMode<mode> (WarpMode::Rm) || isMode<mode> (WarpMode::Mirror))
    {
        spots.keep (floatPosition (fr, V::dtoFloat (p)));
        if constexpr (Spots<V, mode>::mirror)
        {
            const auto folded = floatPosition (fr, V::dtoFloat (foldedPhase<V> (p)));
            V::istore (spots.foldedIndex, folded.index);
            V::store (spots.foldedFraction, folded.fraction);
        }
    }
    else
    {
        spots.keep (doublePosition (fr, warpedPhase<V, mode> (w, p, static_cast<double> (m))));
        if constexpr (Spots<V, mode>::pulse)
            V::store (spots.gate, V::dtoFloat (V::dand (V::dless (p, V::dset (w.pwmWidth)), V::dset (1.0))));
    }
}

// The samples of one located group, with the mirror blend, the pulse gate and the ring gain.
template <class V, int mode, bool oneTable>
QUILLOTONE_FORCE_INLINE typename V::F readSpots (const Spots<V, mode>& spots, const Frames<V>& fr, const WarpConstants& w,
                                                 float m) noexcept
{
    const auto s = readAt<V, oneTable> (fr, spots.index, V::load (spots.fraction));
    if constexpr (Spots<V, mode>::mirror)
    {
        const auto folded = readAt<V, oneTable> (fr, spots.foldedIndex, V::load (spots.foldedFraction));
        return V::fmadd (V::sub (folded, s), V::set (w.amount), s);
    }
    else if constexpr (Spots<V, mode>::pulse)
        return V::mul (s, V::load (spots.gate));
    else if constexpr (isMode<mode> (WarpMode::Rm))
        return V::mul (s, V::set (w.amount * m + 1.0f - w.amount));
    else
        return s;
}

template <class V>
Frames<V> framesOf (const UnisonRun& run) noexcept
{
    const FramePair& pair = *run.pair;
    return { run.blended != nullptr ? run.blended : pair.frameA, pair.frameB, V::set (pair.fraction),
             V::set (static_cast<float> (pair.tableSize)), V::dset (static_cast<double> (pair.tableSize)),
             V::set (run.readLimit) };
}

// The lane phases back into [0, 1): the increments are sanitised, so the advanced phase is >= 0
// and far below the range of a 32-bit conversion.
template <class V>
QUILLOTONE_FORCE_INLINE typename V::Doubles wrapped (typename V::Doubles next) noexcept
{
    return V::dsub (next, V::dfromInt (V::dtruncate (next)));
}

// next - 1 where next >= 1, else next, for next in [0, 2): the same value as wrapped. Where the lanes
// blend by a sign, the subtraction and a blend by the sign of next - 1 (exact there, and negative
// exactly where next < 1) are a shorter step of the chain of phase advances than a compare, a mask
// and a subtraction.
template <class V>
QUILLOTONE_FORCE_INLINE typename V::Doubles wrappedOnce (typename V::Doubles next) noexcept
{
    const auto one = V::dset (1.0);
    if constexpr (requires { V::dselectNegative (next, next, next); })
    {
        const auto less = V::dsub (next, one);
        return V::dselectNegative (less, next, less);
    }
    else
        return V::dsub (next, V::dand (V::datLeast (next, one), one));
}

// p + cycles wrapped into [0, 1), as phase modulation moves the read positions.
template <class V>
QUILLOTONE_FORCE_INLINE typename V::Doubles shifted (const WarpConstants& w, typename V::Doubles p, double cycles) noexcept
{
    const auto r = fractionOf<V> (w, V::dadd (p, V::dset (cycles)));
    return V::dand (V::dless (r, V::dset (1.0)), r);
}

//==============================================================================
// One run over `groups` groups of V::width lanes, in chunks of samples and two passes per chunk, so
// that the long chains of the warps and of the reads of many samples overlap instead of waiting on
// each other. The first pass locates every lane of every sample at its phase and then advances the
// phases by increment x ratio (the product rounded on its own, so the phases are the same bits with
// every instruction set); the second reads the tables and adds the gain-weighted lane sums into left
// and right. The sums of a sample are formed the same way whether it is reduced alone or with others.
template <class V, int mode, int groups, bool oneTable>
float renderGroups (const UnisonRun& run) noexcept
{
    using F = typename V::F;
    using Doubles = typename V::Doubles;
    constexpr int width = V::width;
    constexpr int chunk = 16;
    constexpr bool rareWraps = groups * width <= 4;
    // Sixteen lanes of a power warp: the pass that locates a sample runs eight samples ahead of the
    // reads, in the same loop, so that the power arithmetic and the table reads share the units
    // (measured faster there; with eight lanes the two passes one after the other were faster).
    constexpr bool interleaved = width == 16 && isPowerWarp<mode>();

    const WarpConstants& w = *run.warp;
    const Frames<V> fr = framesOf<V> (run);
    Doubles phase[groups], ratio[groups], step[groups];
    for (int g = 0; g < groups; ++g)
    {
        phase[g] = V::dload (run.phases + g * width);
        ratio[g] = V::dload (run.ratios + g * width);
        step[g] = V::dmul (V::dset (run.steadyIncrement), ratio[g]);
    }
    // With every step below 1 an advanced phase is below 2, and its wrap (the same value as the
    // general one) subtracts 0 or 1.
    double largestIncrement = run.steadyIncrement;
    if (run.increments != nullptr)
        for (int k = 0; k < run.numSamples; ++k)
            largestIncrement = run.increments[k] > largestIncrement ? run.increments[k] : largestIncrement;
    const bool smallSteps = largestIncrement * run.largestRatio < 1.0;

    const bool wantMono = run.mono != nullptr;
    F sumsL[width], sumsR[width], sumsM[width];
    Spots<V, mode> spots[chunk][groups];
    float lastMono = 0.0f;
    for (int done = 0; done < run.numSamples; done += chunk)
    {
        const int n = run.numSamples - done < chunk ? run.numSamples - done : chunk;
        const float* modulation = run.modulation != nullptr ? run.modulation + done : nullptr;
        const auto locateSample = [&] (int k) QUILLOTONE_FORCE_INLINE_LAMBDA
        {
            if (run.increments != nullptr)
                for (int g = 0; g < groups; ++g)
                    step[g] = V::dmul (V::dset (run.increments[done + k]), ratio[g]);
            const float m = modulation != nullptr ? modulation[k] : 0.0f;
            if (run.phaseDrift != 0.0)
                for (int g = 0; g < groups; ++g)
                    phase[g] = shifted<V> (w, phase[g], run.phaseDrift);
            Doubles next[groups];
            bool wraps = false;
            for (int g = 0; g < groups; ++g)
            {
                locate<V, mode> (spots[k][g], fr, w, phase[g], m);
                next[g] = V::dadd (phase[g], step[g]);
                if constexpr (rareWraps)
                    wraps |= ! V::dnone (V::datLeast (next[g], V::dset (1.0)));
            }
            // A lane passes the end of the cycle once in hundreds of samples. With four lanes or
            // fewer, most samples then take the advanced phases as they are (the chain of advances is
            // one addition long); with more lanes the branch would guess wrong too often.
            if (! smallSteps)
                for (int g = 0; g < groups; ++g)
                    phase[g] = wrapped<V> (next[g]);
            else if (! rareWraps || wraps)
                for (int g = 0; g < groups; ++g)
                    phase[g] = wrappedOnce<V> (next[g]);
            else
                for (int g = 0; g < groups; ++g)
                    phase[g] = next[g];
        };
        constexpr int ahead = interleaved ? 8 : chunk;
        for (int k = 0; k < n && k < ahead; ++k)
            locateSample (k);

        // The mono sums of a sample only where they are written, and of the last sample, which the
        // run returns.
        const auto mix = [&] (int k, F& l, F& r, F& mono) QUILLOTONE_FORCE_INLINE_LAMBDA
        {
            if constexpr (interleaved)
                if (k + ahead < n)
                    locateSample (k + ahead);
            const float m = modulation != nullptr ? modulation[k] : 0.0f;
            const bool monoHere = wantMono || k == n - 1;
            for (int g = 0; g < groups; ++g)
            {
                const F s = readSpots<V, mode, oneTable> (spots[k][g], fr, w, m);
                const F gainL = V::load (run.leftGains + g * width);
                const F gainR = V::load (run.rightGains + g * width);
                l = g == 0 ? V::mul (gainL, s) : V::fmadd (gainL, s, l);
                r = g == 0 ? V::mul (gainR, s) : V::fmadd (gainR, s, r);
                if (monoHere)
                {
                    const F marks = V::load (run.monoMarks + g * width);
                    mono = g == 0 ? V::mul (marks, s) : V::fmadd (marks, s, mono);
                }
            }
        };
        float* left = run.left + done;
        float* right = run.right + done;
        float* mono = wantMono ? run.mono + done : nullptr;
        int k = 0;
        for (; k + width <= n; k += width)
        {
            for (int b = 0; b < width; ++b)
                mix (k + b, sumsL[b], sumsR[b], sumsM[b]);
            alignas (64) float l[width], r[width];
            V::hsums (sumsL, l);
            V::hsums (sumsR, r);
            V::store (left + k, V::add (V::load (left + k), V::load (l)));
            V::store (right + k, V::add (V::load (right + k), V::load (r)));
            if (wantMono)
            {
                alignas (64) float m[width];
                V::hsums (sumsM, m);
                V::store (mono + k, V::mul (V::load (m), V::set (run.monoGain)));
            }
        }
        for (; k < n; ++k)
        {
            mix (k, sumsL[width - 1], sumsR[width - 1], sumsM[width - 1]);
            left[k] += V::hsum (sumsL[width - 1]);
            right[k] += V::hsum (sumsR[width - 1]);
            if (wantMono)
                mono[k] = V::hsum (sumsM[width - 1]) * run.monoGain;
        }
        // Both loops leave their last sample in the last slot.
        lastMono = V::hsum (sumsM[width - 1]) * run.monoGain;
    }

    for (int g = 0; g < groups; ++g)
        V::dstore (run.phases + g * width, phase[g]);
    // The lanes beyond the groups stand still, but phase modulation moves them too, so that they are
    // where they would be had they run.
    if (run.phaseDrift != 0.0)
        for (int j = groups * width; j < WavetableOscillator::maxUnison; ++j)
            for (int k = 0; k < run.numSamples; ++k)
                run.phases[j] = shiftedPhase (run.phases[j], run.phaseDrift);
    return lastMono;
}

template <class V, int mode, int groups>
float renderTables (const UnisonRun& run) noexcept
{
    return run.blended != nullptr ? renderGroups<V, mode, groups, true> (run) : renderGroups<V, mode, groups, false> (run);
}

template <class V, int mode>
float renderMode (const UnisonRun& run) noexcept
{
    constexpr int maxGroups = WavetableOscillator::maxUnison / V::width;
    const int groups = (run.count + V::width - 1) / V::width;
    if constexpr (maxGroups == 1)
    {
        // Sixteen lanes: fewer than nine unison voices would leave half of them idle, and the plain
        // read measured no faster than in eight lanes; those take the AVX2 kernels.
        if constexpr (isMode<mode> (WarpMode::Off))
            return avx2UnisonKernels().render[mode] (run);
        else
            return run.count <= 8 ? avx2UnisonKernels().render[mode] (run) : renderTables<V, mode, 1> (run);
    }
    else if constexpr (maxGroups == 2)
    {
        if constexpr (requires { typename V::Narrow; })
            if (run.count <= V::Narrow::width)
                return renderTables<typename V::Narrow, mode, 1> (run);
        return groups <= 1 ? renderTables<V, mode, 1> (run) : renderTables<V, mode, 2> (run);
    }
    else
    {
        static_assert (maxGroups == 4);
        switch (groups)
        {
            case 1: return renderTables<V, mode, 1> (run);
            case 2: return renderTables<V, mode, 2> (run);
            case 3: return renderTables<V, mode, 3> (run);
            default: return renderTables<V, mode, 4> (run);
        }
    }
}

// One read at one phase through the render's arithmetic: the phase in every lane, lane 0 taken.
template <class V, int mode>
float warpedReadMode (const UnisonRun& run, double phase, float modulation) noexcept
{
    const Frames<V> fr = framesOf<V> (run);
    Spots<V, mode> spots;
    locate<V, mode> (spots, fr, *run.warp, V::dset (phase), modulation);
    alignas (32) float out[V::width];
    V::store (out, run.blended != nullptr ? readSpots<V, mode, true> (spots, fr, *run.warp, modulation)
                                          : readSpots<V, mode, false> (spots, fr, *run.warp, modulation));
    return out[0];
}

template <class V>
constexpr UnisonKernels makeKernels() noexcept
{
    UnisonKernels k {};
    [&]<int... mode> (std::integer_sequence<int, mode...>)
    {
        ((k.render[mode] = &renderMode<V, mode>), ...);
        ((k.warpedRead[mode] = &warpedReadMode<V, mode>), ...);
    }(std::make_integer_sequence<int, warpModeCount> {});
    k.blendFrames = &blendFramesOf<V>;
    return k;
}
} // namespace
} // namespace quillotone
