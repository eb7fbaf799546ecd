/*
 * Adds reverberation to a stereo block in place, using a feedback network of sixteen delay lines
 * fed through a pre-delay and a chain of all-pass diffusers per channel. process first lays down
 * one delay ramp per line and per tap for the whole block, then works through it in chunks sized
 * from the shortest line delay. In a chunk the pre-delay yields early reflections and the diffused
 * input; the lines are then read, damped, summed into the wet signal, mixed with each other and
 * written back, and the output is blended last. prepare has to run first, since it sizes the
 * storage; reset empties it and makes the next block jump to its settings.
 */
#include "engine/effects/Reverb.h"

#include "engine/dsp/Float4.h"
#include "engine/effects/EffectParams.h"
#include "params/Rounding.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace quillotone
{
namespace
{
// Keep these ascending: prepare takes the last entry as the longest line when it sizes the
// storage.
constexpr std::array<double, ReverbUnit::numLines> lineLengthsMs { 23.1, 27.7, 31.3, 35.9, 39.7, 43.1,
                                                                   47.9, 51.7, 56.3, 61.1, 65.9, 70.3,
                                                                   75.7, 81.1, 87.7, 95.3 };
constexpr std::array<double, ReverbUnit::numLines> modulationRatesHz { 0.31, 0.43, 0.37, 0.53, 0.47, 0.61,
                                                                       0.41, 0.67, 0.59, 0.71, 0.49, 0.79,
                                                                       0.57, 0.83, 0.63, 0.89 };
// Only the first four lines have their delay swept, so the rates beyond the fourth are stored but
// do not move anything.
constexpr int numModulatedLines = 4;
constexpr std::array<std::array<double, ReverbUnit::numTaps>, 2> tapTimesMs { {
    { 7.1, 11.9, 17.3, 23.9, 31.1, 41.3 },
    { 8.3, 13.7, 19.1, 26.3, 34.7, 44.9 },
} };
constexpr std::array<float, ReverbUnit::numTaps> tapWeights { 0.8f, -0.64f, 0.51f, -0.41f, 0.33f, -0.26f };
constexpr std::array<std::array<double, ReverbUnit::numDiffusers>, 2> diffuserMs { {
    { 4.77, 3.59, 12.73, 9.31 },
    { 4.93, 3.71, 12.29, 9.63 },
} };
// Each gain must stay below 1 in magnitude, because it is the feedback factor of a recursive
// all-pass.
constexpr std::array<float, ReverbUnit::numDiffusers> diffuserGains { 0.7f, 0.7f, 0.625f, 0.625f };
// Must equal sizeScale (1), and longestTapMs the largest entry of tapTimesMs. The buffers are
// sized from these two, so a larger scale or a later tap without a change here would read past the
// delay that was reserved.
constexpr double largestSizeScale = 1.75;
constexpr double longestTapMs = 44.9;
constexpr double modulationDepthSeconds = 0.00035;
// In samples: a delay nearer to its target than this is set to the target and stops gliding.
constexpr float glideThreshold = 0.01f;

double sizeScale (float size) noexcept
{
    // Maps 0..1 to 0.35..1.75, so size 0.5 gives 1.05 and the 23.1 ms line becomes about 24.3 ms.
    return std::clamp (static_cast<double> (size), 0.0, 1.0) * 1.4 + 0.35;
}

int longestTapSamples (double sampleRate) noexcept
{
    return static_cast<int> (longestTapMs * largestSizeScale * 0.001 * sampleRate);
}

// Catmull-Rom interpolation between b and c at fraction f.
float readCubic (float a, float b, float c, float d, float f) noexcept
{
    // Horner form of the cubic. At f = 0 it gives exactly b, and at f = 1 it comes to c, so
    // consecutive segments join without a step.
    return (((a - 2.5f * b + 2.0f * c - 0.5f * d) + (1.5f * (b - c) + 0.5f * (d - a)) * f) * f
            + 0.5f * (c - a)) * f + b;
}

} // namespace

// Placeholders only: the first processed block computes the real lengths and gains, and copies the
// target lengths into the current ones because reset has asked for a jump.
ReverbUnit::ReverbUnit()
{
    currentLength.fill (1.0f);
    targetLength.fill (1.0f);
    feedbackGain.fill (1.0f);
}

void ReverbUnit::prepare (double rate)
{
    sampleRate = rate;
    const double longestLine = lineLengthsMs.back() * largestSizeScale * 0.001 * rate;
    // On top of the longest scaled delay come the modulation swing, a chunk of writes and a few
    // samples for the interpolation's neighbours. The size must be a power of two, as every index
    // is wrapped with lineMask.
    lineSize = nextPowerOfTwo (longestLine + modulationDepthSeconds * rate + maximumChunk + 4.0);
    // The lines lie one cache line further apart than their length, so that the sixteen samples
    // the network writes at one position do not all fall into the same cache set.
    lineStride = static_cast<size_t> (lineSize) + 16;
    lineBuffer.assign (lineStride * numLines, 0.0f);
    lineMask = lineSize - 1;
    for (size_t i = 0; i < numLines; ++i)
        phaseIncrement[i] = modulationRatesHz[i] / rate;

    // Room for the longest pre-delay plus the latest early reflection at the largest size, and for
    // one chunk written ahead of the reads.
    const int spare = maximumChunk + 4;
    const int preDelaySize = nextPowerOfTwo (std::ceil (maximumPreDelaySeconds * rate) + longestTapSamples (rate) + spare);
    for (auto& buffer : preDelayBuffers)
        buffer.assign (static_cast<size_t> (preDelaySize), 0.0f);
    preDelayMask = preDelaySize - 1;
    // Whatever rounding up to a power of two leaves over is available to the pre-delay; updateTaps
    // clamps to this limit so that the latest reflection still lies inside the buffer.
    longestPreDelay = preDelaySize - longestTapSamples (rate) - spare;

    for (size_t c = 0; c < 2; ++c)
        for (size_t s = 0; s < numDiffusers; ++s)
        {
            auto& stage = diffusers[c][s];
            // At 48 kHz the first stage gets 4.77 ms = 228 samples. A delay of at least 1 is
            // essential: diffuseChunk advances by at most the delay per run, and with 0 its loop
            // would never end.
            stage.delay = std::max (1, static_cast<int> (diffuserMs[c][s] * 0.001 * rate));
            const int size = nextPowerOfTwo (stage.delay + 2.0);
            stage.buffer.assign (static_cast<size_t> (size), 0.0f);
            stage.mask = size - 1;
        }
    // Per-sample coefficient of a one-pole glide with a time constant of 50 ms; process converts
    // it to a whole block.
    lengthGlide = static_cast<float> (1.0 - std::exp (-1.0 / (0.05 * rate)));
    // The buffers have just been assigned zeros, so a count of 0 spares reset from filling them
    // again.
    samplesSinceClear = 0;
    // Line lengths and decay filters depend on the sample rate, so settings remembered from an
    // earlier rate must not count as up to date.
    decaySettings = {};
    reset();
}

void ReverbUnit::reset()
{
    // All write indices start from 0 after a clear, so after k processed samples only the first k
    // entries of a buffer can be nonzero. Clearing just those keeps a reset after a short run
    // cheap; the count must therefore go back to 0 only after the fills.
    const auto used = [this] (const std::vector<float>& buffer) {
        return std::min (static_cast<std::size_t> (samplesSinceClear), buffer.size());
    };
    const auto lineUsed = std::min (samplesSinceClear, lineSize);
    for (size_t i = 0; i < numLines; ++i)
        std::fill_n (lineBuffer.begin() + static_cast<std::ptrdiff_t> (i * lineStride), lineUsed, 0.0f);
    lineWriteIndex = 0;
    lowPassState.fill (0.0f);
    lastOffset.fill (0.0f);
    // Different starting phases keep the modulated lines from swinging together. The first block
    // ramps from an offset of 0 to the sine's value, whatever the phase.
    for (size_t i = 0; i < numLines; ++i)
        modulationPhase[i] = static_cast<double> (i) / numLines;
    for (auto& buffer : preDelayBuffers)
        std::fill_n (buffer.begin(), used (buffer), 0.0f);
    preDelayWriteIndex = 0;
    for (auto& channel : diffusers)
        for (auto& stage : channel)
        {
            std::fill_n (stage.buffer.begin(), used (stage.buffer), 0.0f);
            stage.writeIndex = 0;
        }
    samplesSinceClear = 0;
    // A negative size marks a fresh start: the next process call sets all delays to their targets
    // at once instead of gliding from old ones.
    lastSize = -1.0f;
}

// The line lengths and their decay filters, for a size, decay and damping.
void ReverbUnit::updateDecay (float size, float decay, float damping) noexcept
{
    const double scale = sizeScale (size);
    const double sr = sampleRate;

    const double t60 = std::max (static_cast<double> (decay), 0.1);
    // Decay time of the high frequencies: full damping leaves 15 percent, so 2 s becomes 0.3 s.
    // The floor keeps the exponent below finite.
    const double t60High = std::max ((1.0 - 0.85 * std::clamp (static_cast<double> (damping), 0.0, 1.0)) * t60, 0.05);
    // The high decay time is met at 6 kHz, or at 0.4 of the sample rate when that is lower, which
    // stays under the Nyquist frequency.
    const double cw = std::cos (2.0 * std::numbers::pi * std::min (0.4 * sr, 6000.0) / sr);

    for (size_t i = 0; i < numLines; ++i)
    {
        const double length = scale * lineLengthsMs[i] * 0.001 * sr;
        targetLength[i] = static_cast<float> (length);

        // Gain per pass that loses 60 dB over t60 seconds: a 0.1 s line with a 2 s decay makes 20
        // passes, so each loses 3 dB and c is about 0.708. u is the same for the high decay time.
        const double c = std::pow (10.0, -3.0 * length / (sr * t60));
        const double u = std::pow (10.0, -3.0 * length / (sr * t60High));
        const double q = (u / c) * (u / c);
        double g = 0.0;
        // With almost equal decay times e2 approaches 0 and the division would fail, so g stays 0
        // and the filter becomes a plain gain.
        if (q < 0.999999)
        {
            const double e1 = 1.0 - q * cw;
            const double e2 = 1.0 - q;
            // The smaller root of e2 g^2 - 2 e1 g + e2 = 0, which follows from requiring the
            // one-pole's squared gain at the chosen frequency, relative to its gain at 0 Hz, to be
            // q. The two roots multiply to 1, so this is the one inside the unit circle. The max
            // guards against a slightly negative rounding result.
            g = (e1 - std::sqrt (std::max (e1 * e1 - e2 * e2, 0.0))) / e2;
        }
        dampingCoefficient[i] = static_cast<float> (g);
        // The recursion itself amplifies 0 Hz by 1 / (1 - g); the factor (1 - g) cancels that,
        // leaving a loop gain of c there.
        feedbackGain[i] = static_cast<float> ((1.0 - g) * c);
    }
    decaySettings = { size, decay, damping };
}

void ReverbUnit::updateLines (int n, float size, float decay, float damping, bool jump, float glide)
{
    // Recomputed only when the settings they follow from change.
    if (! (decaySettings == DecaySettings { size, decay, damping }))
        updateDecay (size, decay, damping);
    const double modulationDepth = modulationDepthSeconds * sampleRate;

    for (size_t i = 0; i < numLines; ++i)
    {
        if (jump)
            currentLength[i] = targetLength[i];

        float offset = 0.0f;
        const bool modulated = i < numModulatedLines;
        if (modulated)
        {
            // The phase moves by the whole block, so the sine is evaluated once per block, at its
            // end, and the ramp below covers the samples between.
            modulationPhase[i] += n * phaseIncrement[i];
            modulationPhase[i] -= std::floor (modulationPhase[i]);
            offset = static_cast<float> (modulationDepth * std::sin (2.0 * std::numbers::pi * modulationPhase[i]));
        }
        const float difference = targetLength[i] - currentLength[i];
        const bool gliding = std::abs (difference) > glideThreshold;
        const float next = gliding ? currentLength[i] + difference * glide : targetLength[i];
        auto& p = plan[i];
        p.fractional = modulated || gliding;
        // The ramp begins where the previous block's ended and reaches the new delay at sample n,
        // so the delay is continuous across blocks. From 1000 to 1002 over 100 samples the step is
        // 0.02, and sample 50 reads at 1001.
        p.start = currentLength[i] + lastOffset[i];
        p.step = ((next + offset) - p.start) / static_cast<float> (n);
        // Used only when the line is neither modulated nor gliding; whole-sample reads need no
        // interpolation and can often be used in place.
        p.integerDelay = params::roundedInt (currentLength[i]);
        currentLength[i] = next;
        lastOffset[i] = offset;
    }
}

void ReverbUnit::updateTaps (int n, float scale, float preDelaySeconds, bool jump, float glide)
{
    const int preDelay = std::clamp (static_cast<int> (sampleRate * preDelaySeconds), 0, longestPreDelay);
    for (size_t c = 0; c < 2; ++c)
        for (size_t j = 0; j < numPreDelayTaps; ++j)
        {
            // The taps below numTaps are early reflections, which scale with size; the one after
            // them carries the bare pre-delay and feeds the diffusers.
            const int reflection = j < numTaps ? static_cast<int> (tapTimesMs[c][j] * scale * 0.001 * sampleRate) : 0;
            const float target = static_cast<float> (preDelay + reflection);
            float& current = tapDelay[c][j];
            if (jump)
                current = target;
            const float difference = target - current;
            const bool gliding = std::abs (difference) > glideThreshold;
            const float next = gliding ? current + difference * glide : target;
            auto& p = tapPlan[c][j];
            p.fractional = gliding;
            p.start = current;
            p.step = (next - current) / static_cast<float> (n);
            p.integerDelay = params::roundedInt (current);
            current = next;
        }
}

void ReverbUnit::process (float* left, float* right, int n, float size, float decay, float preDelaySeconds,
                          float damping, float width, float mix)
{
    // Written as a negated comparison so that a NaN mix also returns here. lineMask is nonzero
    // once prepare has sized the lines. A skipped call moves no index or filter state.
    if (! (mix > 0.0f) || n < 1 || lineMask == 0)
        return;
    mix = std::min (mix, 1.0f);
    size = clampSetting (size, 0.0f, 1.0f, 0.5f);
    decay = clampSetting (decay, 0.1f, 20.0f, 2.0f);
    preDelaySeconds = clampSetting (preDelaySeconds, 0.0f, static_cast<float> (maximumPreDelaySeconds), 0.0f);
    damping = clampSetting (damping, 0.0f, 1.0f, 0.5f);
    width = clampSetting (width, 0.0f, 1.0f, 1.0f);

    const bool jump = lastSize < 0.0f;
    lastSize = size;
    // n per-sample glide steps folded into one, so the speed does not depend on the block size:
    // 480 samples at 48 kHz cover 1 - exp (-0.2), about 18 percent of the distance.
    const float glide = static_cast<float> (1.0 - std::pow (1.0 - static_cast<double> (lengthGlide), n));
    updateLines (n, size, decay, damping, jump, glide);
    updateTaps (n, static_cast<float> (sizeScale (size)), preDelaySeconds, jump, glide);

    for (int done = 0; done < n;)
    {
        const int m = chunkLength (n - done);
        processChunk (left, right, done, m, width, mix);
        done += m;
    }
    // Saturates instead of overflowing; the comparison is arranged so that the sum is formed only
    // when it fits.
    samplesSinceClear = n >= std::numeric_limits<int>::max() - samplesSinceClear ? std::numeric_limits<int>::max()
                                                                                 : samplesSinceClear + n;
}

int ReverbUnit::chunkLength (int remaining) const noexcept
{
    // The 3 is taken off again below, which caps a chunk at maximumChunk, the row length of
    // lineReads.
    float shortest = static_cast<float> (maximumChunk + 3);
    for (const auto& p : plan)
        shortest = std::min ({ shortest, p.fractional ? std::min (p.start, p.start + p.step * static_cast<float> (remaining)) : static_cast<float> (p.integerDelay) });
    // The cubic read for sample l also touches the sample one newer than its whole delay, hence
    // the margin: a shortest delay of 40.7 allows at most 37 samples. The lower bound of 1 keeps
    // the loop in process advancing.
    return std::clamp (static_cast<int> (shortest) - 3, 1, remaining);
}

void ReverbUnit::processChunk (float* left, float* right, int offset, int m, float width, float mix) noexcept
{
    const float* inputs[2] = { left + offset, right + offset };
    for (int c = 0; c < 2; ++c)
    {
        float* buffer = preDelayBuffers[static_cast<size_t> (c)].data();
        const int first = std::min (m, preDelayMask + 1 - preDelayWriteIndex);
        // The input goes in before any tap is read, because a pre-delay of 0 reads this very
        // chunk. Both channels are copied before mixOutput overwrites them.
        std::copy (inputs[c], inputs[c] + first, buffer + preDelayWriteIndex);
        std::copy (inputs[c] + first, inputs[c] + m, buffer);
        auto& reflections = early[static_cast<size_t> (c)];
        std::fill (reflections.begin(), reflections.begin() + m, 0.0f);
        for (size_t j = 0; j < numTaps; ++j)
            readTap (c, tapPlan[static_cast<size_t> (c)][j], offset, m, tapWeights[j], reflections.data());
        auto& toDiffuse = diffused[static_cast<size_t> (c)];
        std::fill (toDiffuse.begin(), toDiffuse.begin() + m, 0.0f);
        readTap (c, tapPlan[static_cast<size_t> (c)][numTaps], offset, m, 1.0f, toDiffuse.data());
        diffuseChunk (c, toDiffuse.data(), m);
    }
    // Advanced only now, since both channels write and read relative to the same index.
    preDelayWriteIndex = (preDelayWriteIndex + m) & preDelayMask;

    LinePointers sources;
    LineTargets targets;
    for (int i = 0; i < numLines; ++i)
        sources[static_cast<size_t> (i)] = readLine (i, offset, m);
    // The network writes straight into the lines unless the chunk wraps them.
    const bool wraps = lineWriteIndex + m > lineSize;
    // When the chunk wraps, the result replaces the rows of lineReads, which is fine because each
    // output sample depends only on the same position of its own row by then; writeLine then
    // splits each row around the line's end.
    for (size_t i = 0; i < numLines; ++i)
        targets[i] = wraps ? lineReads.data() + i * maximumChunk
                           : lineBuffer.data() + i * lineStride + static_cast<size_t> (lineWriteIndex);

    runNetwork (m, sources, targets);
    mixOutput (left + offset, right + offset, m, width, mix);
    if (wraps)
        for (int i = 0; i < numLines; ++i)
            writeLine (i, m);
    lineWriteIndex = (lineWriteIndex + m) & lineMask;
}

// The damping low-pass and gain of every line, then the wet sums, the Hadamard mix and the diffused
// input: from what each line read (sources) to what it receives (targets), through lineReads.
void ReverbUnit::runNetwork (int m, const LinePointers& sources, const LineTargets& targets) noexcept
{
    // Must finish before the mix: sources may point into the lines, and targets may point into the
    // lines or the same rows.
    dampLines (m, sources);
    const float* diffusedRows[2] = { diffused[0].data(), diffused[1].data() };
    float* wet[2] = { wetRows[0].data(), wetRows[1].data() };
    const int columns = kernels->reverbMix (m, lineReads.data(), maximumChunk, diffusedRows, wet, targets.data());
    // The kernel reports how many samples it has done; the scalar code completes the rest.
    mixSamples (columns, m, targets);
}

// Per line y = state = state x damping + y x gain along the chunk. Four lines share a register:
// a 4 x 4 block of the rows is turned so that each vector holds one sample of four lines, and the
// four groups of lines run side by side.
void ReverbUnit::dampLines (int m, const LinePointers& sources) noexcept
{
    using namespace simd;
    constexpr int groups = numLines / 4;
    float* rows = lineReads.data();
    Float4 state[groups], damping[groups], gain[groups];
    for (int g = 0; g < groups; ++g)
    {
        state[g] = load (lowPassState.data() + 4 * g);
        damping[g] = load (dampingCoefficient.data() + 4 * g);
        gain[g] = load (feedbackGain.data() + 4 * g);
    }
    const auto at = [rows] (int line, int l) { return rows + line * maximumChunk + l; };
    int l = 0;
    for (; l + 4 <= m; l += 4)
    {
        Float4 column[groups][4];
        for (int g = 0; g < groups; ++g)
        {
            for (int k = 0; k < 4; ++k)
                column[g][k] = load (sources[static_cast<size_t> (4 * g + k)] + l);
            // All sixteen lines of the block are loaded before anything is stored, so a source may
            // be the very row being written.
            transpose (column[g][0], column[g][1], column[g][2], column[g][3]);
        }
        for (int k = 0; k < 4; ++k)
            for (int g = 0; g < groups; ++g)
            {
                state[g] = state[g] * damping[g] + column[g][k] * gain[g];
                column[g][k] = state[g];
            }
        for (int g = 0; g < groups; ++g)
        {
            transpose (column[g][0], column[g][1], column[g][2], column[g][3]);
            for (int k = 0; k < 4; ++k)
                store (at (4 * g + k, l), column[g][k]);
        }
    }
    // The states go back to memory first because the scalar remainder continues from lowPassState.
    for (int g = 0; g < groups; ++g)
        store (lowPassState.data() + 4 * g, state[g]);

    for (; l < m; ++l)
        for (size_t i = 0; i < numLines; ++i)
        {
            lowPassState[i] = lowPassState[i] * dampingCoefficient[i] + sources[i][l] * feedbackGain[i];
            *at (static_cast<int> (i), l) = lowPassState[i];
        }
}

// Samples [from, to) of the chunk: the wet sums of the damped lines, the Hadamard mix and the
// diffused input (added with alternating signs) at a quarter.
void ReverbUnit::mixSamples (int from, int to, const LineTargets& targets) noexcept
{
    float* rows = lineReads.data();
    auto row = [rows] (size_t i) { return rows + i * maximumChunk; };
    for (size_t c = 0; c < 2; ++c)
    {
        float* wet = wetRows[c].data();
        std::fill (wet + from, wet + to, 0.0f);
        for (size_t i = c; i < numLines; i += 4)
        {
            const float* plus = row (i);
            const float* minus = row (i + 2);
            for (int l = from; l < to; ++l)
                wet[l] += plus[l] - minus[l];
        }
    }
    // Four rounds of sums and differences, with spans 1, 2, 4 and 8, leave in every row a signed
    // sum of all sixteen.
    for (size_t span = 1; span < numLines; span *= 2)
        for (size_t start = 0; start < numLines; start += 2 * span)
            for (size_t i = start; i < start + span; ++i)
            {
                float* a = row (i);
                float* b = row (i + span);
                for (int l = from; l < to; ++l)
                {
                    const float sum = a[l] + b[l];
                    b[l] = a[l] - b[l];
                    a[l] = sum;
                }
            }
    for (size_t i = 0; i < numLines; ++i)
    {
        const float* r = row (i);
        float* target = targets[i];
        const float* d = diffused[i & 1].data();
        const float sign = (i & 2) != 0 ? -0.5f : 0.5f;
        for (int l = from; l < to; ++l)
            target[l] = sign * d[l] + 0.25f * r[l];
    }
}

void ReverbUnit::mixOutput (float* left, float* right, int m, float width, float mix) const noexcept
{
    // The dry gain is 1 - mix^2 / 2: 0.875 at a mix of 0.5 and 0.5 at full mix, so some dry signal
    // always remains.
    const float dryLoss = 0.5f * mix * mix;
    for (int l = 0; l < m; ++l)
    {
        const size_t k = static_cast<size_t> (l);
        const float wetL = 0.25f * early[0][k] + 0.35f * wetRows[0][k];
        const float wetR = 0.25f * early[1][k] + 0.35f * wetRows[1][k];
        const float mid = 0.5f * (wetL + wetR);
        // Width scales only the difference of the channels: 0 gives both the same wet signal, 1
        // leaves them as they are.
        const float side = 0.5f * (wetL - wetR) * width;
        left[l] += mix * (mid + side) - dryLoss * left[l];
        right[l] += mix * (mid - side) - dryLoss * right[l];
    }
}

void ReverbUnit::writeLine (int i, int m) noexcept
{
    float* buffer = lineBuffer.data() + static_cast<size_t> (i) * lineStride;
    const float* from = lineReads.data() + static_cast<size_t> (i) * maximumChunk;
    const int first = std::min (m, lineSize - lineWriteIndex);
    std::copy (from, from + first, buffer + lineWriteIndex);
    std::copy (from + first, from + m, buffer);
}

// Adds weight x the tap's reads for the chunk's m samples to into (after the chunk's inputs are
// written). offset is the chunk's first sample in the block.
void ReverbUnit::readTap (int channel, const BlockDelayPlan& tap, int offset, int m, float weight, float* into) const noexcept
{
    const float* buffer = preDelayBuffers[static_cast<size_t> (channel)].data();
    if (! tap.fractional)
    {
        // In at most two runs that do not wrap, so that the loops vectorise.
        const int start = (preDelayWriteIndex - tap.integerDelay) & preDelayMask;
        const int first = std::min (m, preDelayMask + 1 - start);
        const float* run = buffer + start;
        for (int l = 0; l < first; ++l)
            into[l] += weight * run[l];
        for (int l = first; l < m; ++l)
            into[l] += weight * buffer[l - first];
        return;
    }
    for (int l = 0; l < m; ++l)
    {
        const float delay = tap.start + static_cast<float> (offset + l) * tap.step;
        const int whole = static_cast<int> (delay);
        // A delay of 10.25 gives f = 0.75: three quarters of the sample 10 back plus one quarter
        // of the one 11 back.
        const float f = 1.0f - (delay - static_cast<float> (whole));
        const int position = preDelayWriteIndex + l - whole;
        const float a = buffer[(position - 1) & preDelayMask];
        const float b = buffer[position & preDelayMask];
        into[l] += weight * (a + (b - a) * f);
    }
}

// Each all-pass reads its line delay samples back, so in runs of at most delay samples (that do
// not wrap the line) every read finds a sample written before the run, and the run can go four
// samples at a time.
void ReverbUnit::diffuseChunk (int channel, float* samples, int m) noexcept
{
    auto& stages = diffusers[static_cast<size_t> (channel)];
    for (size_t s = 0; s < numDiffusers; ++s)
    {
        auto& stage = stages[s];
        const float gain = diffuserGains[s];
        float* buffer = stage.buffer.data();
        const int size = stage.mask + 1;
        for (int done = 0; done < m;)
        {
            const int readAt = (stage.writeIndex - stage.delay) & stage.mask;
            // The write index and the state of the line carry over from run to run, and each stage
            // processes the whole chunk before the next takes its output from the same samples.
            const int run = std::min ({ m - done, stage.delay, size - readAt, size - stage.writeIndex });
            allpassRun (buffer + readAt, buffer + stage.writeIndex, samples + done, run, gain);
            stage.writeIndex = (stage.writeIndex + run) & stage.mask;
            done += run;
        }
    }
}

// v = x + gain z, y = z - gain v along a run, z read from delayed and v written to line.
void ReverbUnit::allpassRun (const float* delayed, float* line, float* samples, int n, float gain) const noexcept
{
    int l = kernels->reverbAllpass (delayed, line, samples, n, gain);
    for (; l < n; ++l)
    {
        const float z = delayed[l];
        const float v = samples[l] + gain * z;
        line[l] = v;
        samples[l] = z - gain * v;
    }
}

// Line i's reads for the chunk's m samples: in place when they are one run of the line, otherwise
// gathered into its row of lineReads. Every read lies before the chunk's first write because the
// chunk is shorter than the line's delay.
const float* ReverbUnit::readLine (int i, int offset, int m) noexcept
{
    const float* buffer = lineBuffer.data() + static_cast<size_t> (i) * lineStride;
    const auto& p = plan[static_cast<size_t> (i)];
    float* into = lineReads.data() + static_cast<size_t> (i) * maximumChunk;
    if (! p.fractional)
    {
        // The mask also brings a negative difference back into the line, to the samples near its
        // end.
        const int start = (lineWriteIndex - p.integerDelay) & lineMask;
        const int first = std::min (m, lineSize - start);
        if (first == m)
            return buffer + start; // one run: read in place
        std::copy (buffer + start, buffer + start + first, into);
        std::copy (buffer, buffer + (m - first), into + first);
        return into;
    }
    int l = kernels->reverbReads (buffer, lineSize, lineWriteIndex, offset, m, p.start, p.step, into);
    for (; l < m; ++l)
    {
        // The ramp belongs to the block, so it counts from the block's start through offset, while
        // lineWriteIndex already stands at the chunk's start.
        const float delay = p.start + static_cast<float> (offset + l) * p.step;
        const int whole = static_cast<int> (delay);
        const float f = 1.0f - (delay - static_cast<float> (whole));
        // The extra 1 matches the reversed fraction: for a delay of 100.25, j is 101 samples back
        // and f = 0.75 moves three quarters of the way to the sample 100 back.
        const int j = lineWriteIndex + l - whole - 1;
        into[l] = readCubic (buffer[(j - 1) & lineMask], buffer[j & lineMask], buffer[(j + 1) & lineMask],
                             buffer[(j + 2) & lineMask], f);
    }
    return into;
}
} // namespace quillotone
