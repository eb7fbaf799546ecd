#pragma once

// The unison kernels (UnisonKernels.h), written once over a Lanes description and compiled once per
// instruction set: by UnisonKernelsSse2.cpp with four lanes of SSE2 (UnisonSse2Lanes.h), by
// UnisonKernelsAvx2.cpp (built with AVX2 and FMA) with eight lanes of AVX2, by
// UnisonKernelsAvx512.cpp with sixteen lanes of AVX-512. Include it only there, after the definition
// of the Lanes.
//
// Everything here has internal linkage and is inlined into the kernels, so no function compiled for
// AVX2 can stand in, at link time, for one that SSE2 code calls.
//
// Lanes provides: width; the float, int and double lane types F, I and Doubles (width lanes, in two
// halves of double vectors); lane-wise arithmetic, with broadcast (x) for x in every lane; fmadd (a,
// b, c) = a b + c (one rounding with FMA, two without); min and max with the operand order of
// std::min and std::max; the lane sums hsum and hsums; pairs, the loads of two neighbouring table
// samples per lane. It may name a narrower Lanes description Narrow, whose kernels then render the
// unison counts that fit in its lanes.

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
template <class Lanes>
struct Frames
{
    const float* a;
    const float* b;
    typename Lanes::F mix;
    typename Lanes::F size;
    typename Lanes::Doubles sizeD;
    typename Lanes::F readLimit;
};

// A table position: the sample index of each lane and the fraction towards the next sample.
template <class Lanes>
struct Position
{
    typename Lanes::I index;
    typename Lanes::F fraction;
};

// At a float phase in [0, 1]: the position stays at or below the read limit, so the next sample is
// at most the guard sample.
template <class Lanes>
QUILLOTONE_FORCE_INLINE Position<Lanes> floatPosition (const Frames<Lanes>& fr, typename Lanes::F q) noexcept
{
    const auto x = Lanes::min (Lanes::mul (fr.size, q), fr.readLimit);
    const auto i = Lanes::truncate (x);
    return { i, Lanes::sub (x, Lanes::toFloat (i)) };
}

// At a double phase in [0, 0.999999999].
template <class Lanes>
QUILLOTONE_FORCE_INLINE Position<Lanes> doublePosition (const Frames<Lanes>& fr, typename Lanes::Doubles q) noexcept
{
    const auto x = Lanes::dmul (fr.sizeD, q);
    const auto i = Lanes::dtruncate (x);
    return { i, Lanes::dtoFloat (Lanes::dsub (x, Lanes::dfromInt (i))) };
}

// The blend of two frames at one sample: the arithmetic of blendFrames, so that a read of the blended
// table gives the same bits as the blend of the two reads.
template <class Lanes>
QUILLOTONE_FORCE_INLINE typename Lanes::F blendOf (typename Lanes::F a, typename Lanes::F b, typename Lanes::F mix) noexcept
{
    return Lanes::fmadd (Lanes::sub (b, a), mix, a);
}

// The linear reads of every lane at the stored indices and fraction u: of the blended table, or of
// both frames, blended sample by sample.
template <class Lanes, bool oneTable>
QUILLOTONE_FORCE_INLINE typename Lanes::F readAt (const Frames<Lanes>& fr, const std::int32_t* index, typename Lanes::F u) noexcept
{
    typename Lanes::F c0, c1;
    Lanes::pairs (fr.a, index, c0, c1);
    if constexpr (! oneTable)
    {
        typename Lanes::F b0, b1;
        Lanes::pairs (fr.b, index, b0, b1);
        c0 = blendOf<Lanes> (c0, b0, fr.mix);
        c1 = blendOf<Lanes> (c1, b1, fr.mix);
    }
    return Lanes::fmadd (Lanes::sub (c1, c0), u, c0);
}

// The pair's frames blended into out: tableSize + 1 samples, then zeros up to the next multiple of
// Lanes::width past them (at least three), so that the four-float loads of the reads stay in out. The
// frames themselves are read no further than their tableSize + 1 samples.
template <class Lanes>
void blendFramesOf (const FramePair& pair, float* out) noexcept
{
    const int n = pair.tableSize + 1;
    const auto mix = Lanes::broadcast (pair.fraction);
    int k = 0;
    for (; k + Lanes::width <= n; k += Lanes::width)
        Lanes::store (out + k, blendOf<Lanes> (Lanes::load (pair.frameA + k), Lanes::load (pair.frameB + k), mix));
    alignas (64) float a[Lanes::width] {}, b[Lanes::width] {};
    for (int j = 0; k + j < n; ++j)
    {
        a[j] = pair.frameA[k + j];
        b[j] = pair.frameB[k + j];
    }
    Lanes::store (out + k, blendOf<Lanes> (Lanes::load (a), Lanes::load (b), mix));
}

//==============================================================================
// x^e for x in [0, 1] and e > 0 as 2^(e log2 x), with two minimax polynomials and integer work on
// the bits only: within about 2.5e-7 of the exact power, a few float roundings of the warped phase.
// log2 x = n + t P (t) with x = 2^n m, m in [sqrt (1/2), sqrt (2)), t = m - 1 (x = 0 gives n = -127,
// whose power is negligible); 2^y = 2^round (y) 2^f, f in [-1/2, 1/2]. The exponent is limited below
// at -100, so the exponent field cannot underflow.
template <class Lanes>
QUILLOTONE_FORCE_INLINE typename Lanes::F powerOf (const WarpConstants& w, typename Lanes::F x) noexcept
{
    const auto sqrtHalfBits = Lanes::ibroadcast (0x3F3504F3);
    const auto shifted = Lanes::isub (Lanes::bitsOf (x), sqrtHalfBits);
    const auto exponent = Lanes::toFloat (Lanes::shiftRight23 (shifted));
    const auto t = Lanes::sub (Lanes::fromBits (Lanes::iadd (Lanes::iand (shifted, Lanes::ibroadcast (0x007FFFFF)), sqrtHalfBits)), Lanes::broadcast (1.0f));

    const auto t2 = Lanes::mul (t, t);
    const auto t4 = Lanes::mul (t2, t2);
    const auto p01 = Lanes::fmadd (Lanes::broadcast (-0.72135278805346530f), t, Lanes::broadcast (1.44269496198771458f));
    const auto p23 = Lanes::fmadd (Lanes::broadcast (-0.36023964010269030f), t, Lanes::broadcast (0.48092324218913405f));
    const auto p45 = Lanes::fmadd (Lanes::broadcast (-0.24887686470252477f), t, Lanes::broadcast (0.28709870328497226f));
    const auto p67 = Lanes::fmadd (Lanes::broadcast (-0.14581165350617826f), t, Lanes::broadcast (0.23404234265255960f));
    const auto series = Lanes::fmadd (Lanes::fmadd (p67, t2, p45), t4, Lanes::fmadd (p23, t2, p01));
    const auto y = Lanes::max (Lanes::mul (Lanes::broadcast (w.exponentFloat), Lanes::fmadd (t, series, exponent)), Lanes::broadcast (w.exponentFloor));

    const auto roundingMagic = Lanes::broadcast (12582912.0f); // 1.5 x 2^23
    const auto rounded = Lanes::add (y, roundingMagic);
    const auto f = Lanes::sub (y, Lanes::sub (rounded, roundingMagic));
    const auto exponentBits = Lanes::shiftLeft23 (Lanes::bitsOf (rounded));
    const auto f2 = Lanes::mul (f, f);
    const auto f4 = Lanes::mul (f2, f2);
    const auto q01 = Lanes::fmadd (Lanes::broadcast (0.6931469775989920382f), f, Lanes::broadcast (1.0f));
    const auto q23 = Lanes::fmadd (Lanes::broadcast (0.0555073374347008527f), f, Lanes::broadcast (0.2402224208537670947f));
    const auto q45 = Lanes::fmadd (Lanes::broadcast (0.0013264727140072013f), f, Lanes::broadcast (0.0096715126399564552f));
    const auto powerOfTwo = Lanes::fmadd (f4, q45, Lanes::fmadd (f2, q23, q01));
    return Lanes::fromBits (Lanes::iadd (Lanes::bitsOf (powerOfTwo), exponentBits));
}

// The warped phase of the power warps. The lanes take p and 1 - p as floats (for p >= 1/2 the
// complement is exact in double), so each keeps its relative precision near the ends of the cycle,
// where a power below 1 is steep. Bend+ and Bend raise twice the smaller of the two and give
// 0.5 x base^e or 1 - 0.5 x base^e; Asym+ gives p^e, Asym 1 - (1 - p)^e.
template <class Lanes, int mode>
QUILLOTONE_FORCE_INLINE typename Lanes::F poweredPhase (const WarpConstants& w, typename Lanes::Doubles p) noexcept
{
    const auto one = Lanes::broadcast (1.0f);
    if constexpr (isMode<mode> (WarpMode::BendPlus) || isMode<mode> (WarpMode::Bend))
    {
        const auto direct = Lanes::dtoFloat (p);
        const auto complement = Lanes::dtoFloat (Lanes::dsub (Lanes::dbroadcast (1.0), p));
        const auto half = Lanes::mul (Lanes::broadcast (0.5f), powerOf<Lanes> (w, Lanes::mul (Lanes::broadcast (2.0f), Lanes::min (direct, complement))));
        return Lanes::select (Lanes::less (direct, Lanes::broadcast (0.5f)), half, Lanes::sub (one, half));
    }
    else if constexpr (isMode<mode> (WarpMode::Asym))
        return Lanes::sub (one, powerOf<Lanes> (w, Lanes::dtoFloat (Lanes::dsub (Lanes::dbroadcast (1.0), p))));
    else
        return powerOf<Lanes> (w, Lanes::dtoFloat (p));
}

//==============================================================================
// The double arithmetic of the modes that shape the phase past the cycle before they wrap.

// trunc (v), with v first limited to +-1e9 so that the conversion is defined.
template <class Lanes>
QUILLOTONE_FORCE_INLINE typename Lanes::Doubles truncated (const WarpConstants& w, typename Lanes::Doubles v) noexcept
{
    const auto limit = Lanes::dbroadcast (w.truncationLimit);
    return Lanes::dfromInt (Lanes::dtruncate (Lanes::dmin (Lanes::dmax (v, Lanes::dbroadcast (-w.truncationLimit)), limit)));
}

// v - floor (v) for |v| < 1e9; it may round up to 1 for a tiny negative v, which the clamp catches.
template <class Lanes>
QUILLOTONE_FORCE_INLINE typename Lanes::Doubles fractionOf (const WarpConstants& w, typename Lanes::Doubles v) noexcept
{
    const auto r = Lanes::dsub (v, truncated<Lanes> (w, v));
    return Lanes::dadd (r, Lanes::dand (Lanes::dless (r, Lanes::dbroadcast (0.0)), Lanes::dbroadcast (1.0)));
}

template <class Lanes>
QUILLOTONE_FORCE_INLINE typename Lanes::Doubles clampWarped (const WarpConstants& w, typename Lanes::Doubles q) noexcept
{
    return Lanes::dmin (Lanes::dmax (q, Lanes::dbroadcast (w.phaseFloor)), Lanes::dbroadcast (w.phaseCeiling));
}

template <class Lanes, int mode>
QUILLOTONE_FORCE_INLINE typename Lanes::Doubles warpedPhase (const WarpConstants& w, typename Lanes::Doubles p, double m) noexcept
{
    if constexpr (isMode<mode> (WarpMode::Sync))
        return clampWarped<Lanes> (w, fractionOf<Lanes> (w, Lanes::dmul (Lanes::dbroadcast (w.syncRatio), p)));
    else if constexpr (isMode<mode> (WarpMode::Pwm))
        return clampWarped<Lanes> (w, Lanes::dmul (p, Lanes::dbroadcast (w.pwmScale)));
    else if constexpr (isMode<mode> (WarpMode::Quantize))
        return clampWarped<Lanes> (w, Lanes::dmul (truncated<Lanes> (w, Lanes::dmul (Lanes::dbroadcast (w.quantizeSteps), p)), Lanes::dbroadcast (w.quantizeStep)));
    else if constexpr (isMode<mode> (WarpMode::Fm))
        return clampWarped<Lanes> (w, fractionOf<Lanes> (w, Lanes::dadd (p, Lanes::dbroadcast (w.fmDepth * m))));
    else
    {
        static_assert (isMode<mode> (WarpMode::Pm));
        return clampWarped<Lanes> (w, fractionOf<Lanes> (w, Lanes::dadd (p, Lanes::dbroadcast (w.pmDepth * m))));
    }
}

// 2p on the first half of the cycle, 2 - 2p on the second, exact in double.
template <class Lanes>
QUILLOTONE_FORCE_INLINE typename Lanes::Doubles foldedPhase (typename Lanes::Doubles p) noexcept
{
    const auto firstHalf = Lanes::dless (p, Lanes::dbroadcast (0.5));
    const auto offset = Lanes::dandNot (firstHalf, Lanes::dbroadcast (2.0));
    const auto sign = Lanes::dselect (firstHalf, Lanes::dbroadcast (1.0), Lanes::dbroadcast (-1.0));
    return Lanes::dadd (offset, Lanes::dmul (sign, Lanes::dmul (Lanes::dbroadcast (2.0), p)));
}

// Where one group of lanes reads, stored for the read that follows: Mirror also reads at the
// folded phase, PWM gates.
template <class Lanes, int mode>
struct Spots
{
    static constexpr bool mirror = isMode<mode> (WarpMode::Mirror);
    static constexpr bool pulse = isMode<mode> (WarpMode::Pwm);
    alignas (32) std::int32_t index[Lanes::width];
    alignas (32) float fraction[Lanes::width];
    alignas (32) std::int32_t foldedIndex[mirror ? Lanes::width : 1];
    alignas (32) float foldedFraction[mirror ? Lanes::width : 1];
    alignas (32) float gate[pulse ? Lanes::width : 1];

    QUILLOTONE_FORCE_INLINE void keep (const Position<Lanes>& at) noexcept
    {
        Lanes::istore (index, at.index);
        Lanes::store (fraction, at.fraction);
    }
};

// Locates one group of lanes at their phases p; m is the modulation input of the sample.
template <class Lanes, int mode>
QUILLOTONE_FORCE_INLINE void locate (Spots<Lanes, mode>& spots, const Frames<Lanes>& fr, const WarpConstants& w,
                                     typename Lanes::Doubles p, float m) noexcept
{
    if constexpr (isPowerWarp<mode>())
        spots.keep (floatPosition (fr, poweredPhase<Lanes, mode> (w, p)));
    else if constexpr (isMode<mode> (WarpMode::Off) || isMode<mode> (WarpMode::Rm) || isMode<mode> (WarpMode::Mirror))
    {
        spots.keep (floatPosition (fr, Lanes::dtoFloat (p)));
        if constexpr (Spots<Lanes, mode>::mirror)
        {
            const auto folded = floatPosition (fr, Lanes::dtoFloat (foldedPhase<Lanes> (p)));
            Lanes::istore (spots.foldedIndex, folded.index);
            Lanes::store (spots.foldedFraction, folded.fraction);
        }
    }
    else
    {
        spots.keep (doublePosition (fr, warpedPhase<Lanes, mode> (w, p, static_cast<double> (m))));
        if constexpr (Spots<Lanes, mode>::pulse)
            Lanes::store (spots.gate, Lanes::dtoFloat (Lanes::dand (Lanes::dless (p, Lanes::dbroadcast (w.pwmWidth)), Lanes::dbroadcast (1.0))));
    }
}

// The samples of one located group, with the mirror blend, the pulse gate and the ring gain.
template <class Lanes, int mode, bool oneTable>
QUILLOTONE_FORCE_INLINE typename Lanes::F readSpots (const Spots<Lanes, mode>& spots, const Frames<Lanes>& fr, const WarpConstants& w,
                                                 float m) noexcept
{
    const auto s = readAt<Lanes, oneTable> (fr, spots.index, Lanes::load (spots.fraction));
    if constexpr (Spots<Lanes, mode>::mirror)
    {
        const auto folded = readAt<Lanes, oneTable> (fr, spots.foldedIndex, Lanes::load (spots.foldedFraction));
        return Lanes::fmadd (Lanes::sub (folded, s), Lanes::broadcast (w.amount), s);
    }
    else if constexpr (Spots<Lanes, mode>::pulse)
        return Lanes::mul (s, Lanes::load (spots.gate));
    else if constexpr (isMode<mode> (WarpMode::Rm))
        return Lanes::mul (s, Lanes::broadcast (w.amount * m + 1.0f - w.amount));
    else
        return s;
}

template <class Lanes>
Frames<Lanes> framesOf (const UnisonRun& run) noexcept
{
    const FramePair& pair = *run.pair;
    return { run.blended != nullptr ? run.blended : pair.frameA, pair.frameB, Lanes::broadcast (pair.fraction),
             Lanes::broadcast (static_cast<float> (pair.tableSize)), Lanes::dbroadcast (static_cast<double> (pair.tableSize)),
             Lanes::broadcast (run.readLimit) };
}

// The lane phases back into [0, 1): the increments are sanitised, so the advanced phase is >= 0
// and far below the range of a 32-bit conversion.
template <class Lanes>
QUILLOTONE_FORCE_INLINE typename Lanes::Doubles wrapped (typename Lanes::Doubles next) noexcept
{
    return Lanes::dsub (next, Lanes::dfromInt (Lanes::dtruncate (next)));
}

// next - 1 where next >= 1, else next, for next in [0, 2): the same value as wrapped. Where the lanes
// blend by a sign, the subtraction and a blend by the sign of next - 1 (exact there, and negative
// exactly where next < 1) are a shorter step of the chain of phase advances than a compare, a mask
// and a subtraction.
template <class Lanes>
QUILLOTONE_FORCE_INLINE typename Lanes::Doubles wrappedOnce (typename Lanes::Doubles next) noexcept
{
    const auto one = Lanes::dbroadcast (1.0);
    if constexpr (requires { Lanes::dselectNegative (next, next, next); })
    {
        const auto less = Lanes::dsub (next, one);
        return Lanes::dselectNegative (less, next, less);
    }
    else
        return Lanes::dsub (next, Lanes::dand (Lanes::datLeast (next, one), one));
}

// p + cycles wrapped into [0, 1), as phase modulation moves the read positions.
template <class Lanes>
QUILLOTONE_FORCE_INLINE typename Lanes::Doubles shifted (const WarpConstants& w, typename Lanes::Doubles p, double cycles) noexcept
{
    const auto r = fractionOf<Lanes> (w, Lanes::dadd (p, Lanes::dbroadcast (cycles)));
    return Lanes::dand (Lanes::dless (r, Lanes::dbroadcast (1.0)), r);
}

//==============================================================================
// One run over `groups` groups of Lanes::width lanes, in chunks of samples and two passes per chunk, so
// that the long chains of the warps and of the reads of many samples overlap instead of waiting on
// each other. The first pass locates every lane of every sample at its phase and then advances the
// phases by increment x ratio (the product rounded on its own, so the phases are the same bits with
// every instruction set); the second reads the tables and adds the gain-weighted lane sums into left
// and right. The sums of a sample are formed the same way whether it is reduced alone or with others.
template <class Lanes, int mode, int groups, bool oneTable>
float renderGroups (const UnisonRun& run) noexcept
{
    using F = typename Lanes::F;
    using Doubles = typename Lanes::Doubles;
    constexpr int width = Lanes::width;
    constexpr int chunk = 16;
    constexpr auto groupCount = static_cast<std::size_t> (groups);
    constexpr bool rareWraps = groups * width <= 4;
    // Sixteen lanes of a power warp: the pass that locates a sample runs eight samples ahead of the
    // reads, in the same loop, so that the power arithmetic and the table reads share the units
    // (measured faster there; with eight lanes the two passes one after the other were faster).
    constexpr bool interleaved = width == 16 && isPowerWarp<mode>();

    const WarpConstants& w = *run.warp;
    const Frames<Lanes> fr = framesOf<Lanes> (run);
    Doubles phase[groupCount], ratio[groupCount], step[groupCount];
    for (int g = 0; g < groups; ++g)
    {
        phase[g] = Lanes::dload (run.phases + g * width);
        ratio[g] = Lanes::dload (run.ratios + g * width);
        step[g] = Lanes::dmul (Lanes::dbroadcast (run.steadyIncrement), ratio[g]);
    }
    // With every step below 1 an advanced phase is below 2, and its wrap (the same value as the
    // general one) subtracts 0 or 1.
    double largestIncrement = run.steadyIncrement;
    if (run.increments != nullptr)
        for (int k = 0; k < run.numSamples; ++k)
            largestIncrement = run.increments[k] > largestIncrement ? run.increments[k] : largestIncrement;
    const bool smallSteps = largestIncrement * run.largestRatio < 1.0;

    const bool wantMono = run.mono != nullptr;
    F sumsL[Lanes::width], sumsR[Lanes::width], sumsM[Lanes::width];
    Spots<Lanes, mode> spots[chunk][groupCount];
    float lastMono = 0.0f;
    for (int done = 0; done < run.numSamples; done += chunk)
    {
        const int n = run.numSamples - done < chunk ? run.numSamples - done : chunk;
        const float* modulation = run.modulation != nullptr ? run.modulation + done : nullptr;
        const auto locateSample = [&] (int k) QUILLOTONE_FORCE_INLINE_LAMBDA
        {
            if (run.increments != nullptr)
                for (int g = 0; g < groups; ++g)
                    step[g] = Lanes::dmul (Lanes::dbroadcast (run.increments[done + k]), ratio[g]);
            const float m = modulation != nullptr ? modulation[k] : 0.0f;
            if (run.phaseDrift != 0.0)
                for (int g = 0; g < groups; ++g)
                    phase[g] = shifted<Lanes> (w, phase[g], run.phaseDrift);
            Doubles next[groupCount];
            bool wraps = false;
            for (int g = 0; g < groups; ++g)
            {
                locate<Lanes, mode> (spots[k][g], fr, w, phase[g], m);
                next[g] = Lanes::dadd (phase[g], step[g]);
                if constexpr (rareWraps)
                    wraps |= ! Lanes::dnone (Lanes::datLeast (next[g], Lanes::dbroadcast (1.0)));
            }
            // A lane passes the end of the cycle once in hundreds of samples. With four lanes or
            // fewer, most samples then take the advanced phases as they are (the chain of advances is
            // one addition long); with more lanes the branch would guess wrong too often.
            if (! smallSteps)
                for (int g = 0; g < groups; ++g)
                    phase[g] = wrapped<Lanes> (next[g]);
            else if (! rareWraps || wraps)
                for (int g = 0; g < groups; ++g)
                    phase[g] = wrappedOnce<Lanes> (next[g]);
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
                const F s = readSpots<Lanes, mode, oneTable> (spots[k][g], fr, w, m);
                const F gainL = Lanes::load (run.leftGains + g * width);
                const F gainR = Lanes::load (run.rightGains + g * width);
                l = g == 0 ? Lanes::mul (gainL, s) : Lanes::fmadd (gainL, s, l);
                r = g == 0 ? Lanes::mul (gainR, s) : Lanes::fmadd (gainR, s, r);
                if (monoHere)
                {
                    const F marks = Lanes::load (run.monoMarks + g * width);
                    mono = g == 0 ? Lanes::mul (marks, s) : Lanes::fmadd (marks, s, mono);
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
            alignas (64) float l[Lanes::width], r[Lanes::width];
            Lanes::hsums (sumsL, l);
            Lanes::hsums (sumsR, r);
            Lanes::store (left + k, Lanes::add (Lanes::load (left + k), Lanes::load (l)));
            Lanes::store (right + k, Lanes::add (Lanes::load (right + k), Lanes::load (r)));
            if (wantMono)
            {
                alignas (64) float m[Lanes::width];
                Lanes::hsums (sumsM, m);
                Lanes::store (mono + k, Lanes::mul (Lanes::load (m), Lanes::broadcast (run.monoGain)));
            }
        }
        for (; k < n; ++k)
        {
            mix (k, sumsL[width - 1], sumsR[width - 1], sumsM[width - 1]);
            left[k] += Lanes::hsum (sumsL[width - 1]);
            right[k] += Lanes::hsum (sumsR[width - 1]);
            if (wantMono)
                mono[k] = Lanes::hsum (sumsM[width - 1]) * run.monoGain;
        }
        // Both loops leave their last sample in the last slot.
        lastMono = Lanes::hsum (sumsM[width - 1]) * run.monoGain;
    }

    for (int g = 0; g < groups; ++g)
        Lanes::dstore (run.phases + g * width, phase[g]);
    // The lanes beyond the groups stand still, but phase modulation moves them too, so that they are
    // where they would be had they run.
    if (run.phaseDrift != 0.0)
        for (int j = groups * width; j < WavetableOscillator::maxUnison; ++j)
            for (int k = 0; k < run.numSamples; ++k)
                run.phases[j] = shiftedPhase (run.phases[j], run.phaseDrift);
    return lastMono;
}

template <class Lanes, int mode, int groups>
float renderTables (const UnisonRun& run) noexcept
{
    return run.blended != nullptr ? renderGroups<Lanes, mode, groups, true> (run) : renderGroups<Lanes, mode, groups, false> (run);
}

template <class Lanes, int mode>
float renderMode (const UnisonRun& run) noexcept
{
    constexpr int maxGroups = WavetableOscillator::maxUnison / Lanes::width;
    const int groups = (run.count + Lanes::width - 1) / Lanes::width;
    if constexpr (maxGroups == 1)
    {
        // Sixteen lanes: fewer than nine unison voices would leave half of them idle, and the plain
        // read measured no faster than in eight lanes; those take the AVX2 kernels.
        if constexpr (isMode<mode> (WarpMode::Off))
            return UnisonKernels::avx2().render[mode] (run);
        else
            return run.count <= 8 ? UnisonKernels::avx2().render[mode] (run) : renderTables<Lanes, mode, 1> (run);
    }
    else if constexpr (maxGroups == 2)
    {
        if constexpr (requires { typename Lanes::Narrow; })
            if (run.count <= Lanes::Narrow::width)
                return renderTables<typename Lanes::Narrow, mode, 1> (run);
        return groups <= 1 ? renderTables<Lanes, mode, 1> (run) : renderTables<Lanes, mode, 2> (run);
    }
    else
    {
        static_assert (maxGroups == 4);
        switch (groups)
        {
            case 1: return renderTables<Lanes, mode, 1> (run);
            case 2: return renderTables<Lanes, mode, 2> (run);
            case 3: return renderTables<Lanes, mode, 3> (run);
            default: return renderTables<Lanes, mode, 4> (run);
        }
    }
}

// One read at one phase through the render's arithmetic: the phase in every lane, lane 0 taken.
template <class Lanes, int mode>
float warpedReadMode (const UnisonRun& run, double phase, float modulation) noexcept
{
    const Frames<Lanes> fr = framesOf<Lanes> (run);
    Spots<Lanes, mode> spots;
    locate<Lanes, mode> (spots, fr, *run.warp, Lanes::dbroadcast (phase), modulation);
    alignas (32) float out[Lanes::width];
    Lanes::store (out, run.blended != nullptr ? readSpots<Lanes, mode, true> (spots, fr, *run.warp, modulation)
                                          : readSpots<Lanes, mode, false> (spots, fr, *run.warp, modulation));
    return out[0];
}

template <class Lanes>
constexpr UnisonKernels makeUnisonKernels() noexcept
{
    UnisonKernels k {};
    [&]<int... mode> (std::integer_sequence<int, mode...>)
    {
        ((k.render[mode] = &renderMode<Lanes, mode>), ...);
        ((k.warpedRead[mode] = &warpedReadMode<Lanes, mode>), ...);
    }(std::make_integer_sequence<int, warpModeCount> {});
    k.blendFrames = &blendFramesOf<Lanes>;
    return k;
}
} // namespace
} // namespace quillotone
