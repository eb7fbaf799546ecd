/*
 * Measures a rendered test note and condenses it into the 50 values of a Descriptor. The channels
 * are first brought to a fixed length and mixed to mono, then overlapping windowed frames of the
 * mono signal are transformed into per-frame energies, mel band powers and one spectrum summed
 * over the sustain. The add functions read those results, or the samples themselves, and fill
 * their own groups of the descriptor. The intermediate results live in members that the next sound
 * overwrites, so the steps must run in the order describe gives them, and one analyser can't work
 * on two sounds at once.
 */
#include "guess/DescriptorAnalyser.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace quillotone::guess
{
namespace
{
constexpr int sampleCount = testNote::length;
// Added to powers before a logarithm so that zero gives -120 dB instead of minus infinity.
constexpr double levelFloor = 1e-12;
constexpr double silentFrameEnergy = 1e-9;
constexpr double onsetShare = 1e-4;
constexpr int envelopeWindow = 120;
constexpr int envelopeHalfWindow = 60;
constexpr std::array<double, envelopePointCount> envelopeTimes { 0.01, 0.03, 0.06, 0.12, 0.22, 0.35, 0.49, 0.55, 0.65, 0.78 };
constexpr double wobbleStartSeconds = 0.12;
constexpr double wobbleRange = 40.0;
constexpr int bandsPerWobbleGroup = 6;
// 8 onset groups of 3 bands use up the 24 timbre bands, as do 4 wobble groups of 6. The onset code
// also writes the 3 out in its indices, so changing this constant alone would alter just the
// divisor.
constexpr int bandsPerOnsetGroup = 3;
constexpr int stereoSamples = testNote::noteOffSample;

double melOf (double hz)
{
    return 2595.0 * std::log10 (1.0 + hz / 700.0);
}

// The inverse of melOf: points spaced evenly in mel come back as frequencies that lie further
// apart the higher they are.
double hzOf (double mel)
{
    return 700.0 * (std::pow (10.0, mel / 2595.0) - 1.0);
}

double decibels (double power)
{
    return 10.0 * std::log10 (power);
}

float clampedValue (double value, double low, double high)
{
    return static_cast<float> (std::clamp (value, low, high));
}

// The sum of term (i) over i = 0 .. n - 1 in four interleaved partial sums, which the compiler
// keeps in vector registers: one chain would wait on every addition. One sum per loop: the
// compiler vectorises no loop that carries two.
constexpr int lanes = 4;

// Lane j adds terms j, j + 4, j + 8 and so on, so term sees every index below groups * lanes once.
// The additions happen in another order than in a plain loop, which can change the last bits of
// the result.
template <typename Term>
std::array<double, lanes> partialSums (int groups, Term term) noexcept
{
    std::array<double, lanes> partial {};
    for (int i = 0; i < groups * lanes; i += lanes)
        for (int j = 0; j < lanes; ++j)
            partial[static_cast<std::size_t> (j)] += term (i + j);
    return partial;
}

// Written out for four lanes, so it has to change along with lanes.
double total (const std::array<double, lanes>& partial) noexcept
{
    return (partial[0] + partial[1]) + (partial[2] + partial[3]);
}

template <int n, typename Term>
double laneSum (Term term) noexcept
{
    static_assert (n % lanes == 0);
    // The assertion guards against dropping terms, as this version has no loop for a remainder:
    // the 120 samples of an envelope window make 30 whole groups.
    return total (partialSums (n / lanes, term));
}

// Any n: the terms beyond the last whole group of four are added in order.
template <typename Term>
double laneSum (int n, Term term) noexcept
{
    // With n = 10, the lanes take terms 0 to 7 and the loop below adds 8 and 9.
    double sum = total (partialSums (n / lanes, term));
    for (int i = n / lanes * lanes; i < n; ++i)
        sum += term (i);
    return sum;
}

// Whether any sample reaches the level (a positive number): for floats of one sign, the order of
// their bit patterns is the order of their values, and a value that is not a number lies above
// infinity, so it counts as reaching every level. Only or-ed comparisons: no chain of maxima.
bool reaches (const float* x, int n, float level) noexcept
{
    // Clearing the sign bit gives the absolute value, so -0.5 and 0.5 compare alike.
    constexpr std::int32_t magnitudeBits = 0x7fffffff;
    const auto threshold = std::bit_cast<std::int32_t> (level);
    std::int32_t found = 0;
    for (int i = 0; i < n; ++i)
        found |= (std::bit_cast<std::int32_t> (x[i]) & magnitudeBits) >= threshold ? 1 : 0;
    return found != 0;
}

// sqrt (geometric mean / arithmetic mean) of the spectrum between two frequencies.
double spectralFlatness (const std::array<double, DescriptorAnalyser::binCount + 1>& spectrum, double lowHz, double highHz)
{
    // Bin 0, the constant offset, is kept out of the range; analyseFrames computes no power for
    // it.
    const int first = std::max (1, static_cast<int> (lowHz / DescriptorAnalyser::binWidth));
    const int last = std::min (DescriptorAnalyser::binCount, static_cast<int> (highHz / DescriptorAnalyser::binWidth));
    if (last < first)
        return 0.0;
    double sum = 0.0;
    double logSum = 0.0;
    for (int k = first; k <= last; ++k)
    {
        // The small addition keeps the logarithm finite for an empty bin. Equal powers give a
        // flatness of 1; powers of 1 and 4 have a geometric mean of 2 and an arithmetic mean of
        // 2.5, so the result is the root of 0.8, about 0.89.
        const double p = spectrum[static_cast<std::size_t> (k)] + 1e-20;
        sum += p;
        logSum += std::log (p);
    }
    if (sum < 1e-15)
        return 0.0;
    const double count = last - first + 1;
    return std::sqrt (std::exp (logSum / count) / (sum / count));
}
} // namespace

DescriptorAnalyser::DescriptorAnalyser()
    : frameRe (static_cast<std::size_t> (frameLength)),
      frameIm (static_cast<std::size_t> (frameLength)),
      left (static_cast<std::size_t> (sampleCount), 0.0f),
      right (static_cast<std::size_t> (sampleCount), 0.0f),
      mono (static_cast<std::size_t> (sampleCount), 0.0f)
{
    // A Hann window divided by frameLength rather than frameLength - 1, so it is periodic: it
    // starts at 0 and reaches 1 at the middle sample of an even length.
    for (int i = 0; i < frameLength; ++i)
        window[static_cast<std::size_t> (i)] = static_cast<float> (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * i / frameLength));

    const double lowMel = melOf (60.0);
    const double highMel = melOf (11000.0);
    std::array<double, timbreBandCount + 2> edges {};
    // 24 triangular bands need 26 edges, evenly spaced in mel from 60 to 11000 Hz. Band c rises
    // from edge c to its peak at edge c + 1 and falls to edge c + 2, so each band's peak lies
    // where the next band begins.
    for (std::size_t k = 0; k < edges.size(); ++k)
        edges[k] = hzOf (lowMel + static_cast<double> (k) * (highMel - lowMel) / static_cast<double> (timbreBandCount + 1));

    for (std::size_t c = 0; c < timbreBandCount; ++c)
    {
        const double lower = edges[c], centre = edges[c + 1], upper = edges[c + 2];
        const int first = std::max (1, static_cast<int> (std::floor (lower / binWidth)));
        const int last = std::min (binCount, static_cast<int> (std::ceil (upper / binWidth)));
        auto& band = melBands[c];
        band.firstBin = first;
        for (int j = first; j <= last; ++j)
        {
            const double f = j * binWidth;
            const double weight = f < centre ? (f - lower) / (centre - lower) : (upper - f) / (upper - centre);
            // Rounding outwards can include a bin just outside the triangle, where the slope
            // formula goes negative; such a bin gets weight 0. The weights stay in bin order from
            // firstBin, which is how takeFrame pairs them with the spectrum.
            band.weights.push_back (static_cast<float> (std::max (0.0, weight)));
        }
    }
}

std::array<int, envelopePointCount> DescriptorAnalyser::envelopeWindowStarts() noexcept
{
    std::array<int, envelopePointCount> starts {};
    for (std::size_t i = 0; i < envelopePointCount; ++i)
    {
        // The window is centred on the sample of each time, taken in double precision (0.03 s is sample 720, not 719).
        const int centre = static_cast<int> (envelopeTimes[i] * testNote::sampleRate);
        // Sample 720 gives a window from 660 to 779. The clamp moves a window that would cross
        // either end of the note inwards, so its 120 samples all exist.
        starts[i] = std::clamp (centre - envelopeHalfWindow, 0, sampleCount - envelopeWindow);
    }
    return starts;
}

bool DescriptorAnalyser::isSustainFrame (int frame) noexcept
{
    // A frame counts as sustain when its middle lies before the note is released. The middles move
    // forward with the frame index, so the sustain frames come first and loops can stop at the
    // first frame that fails.
    return frame * hopLength + frameLength / 2 < testNote::noteOffSample;
}

Descriptor DescriptorAnalyser::describe (const juce::AudioBuffer<float>& sound)
{
    // This must come first: it sets the mono mix that the frames and the envelope read, and the
    // channel pointers that addStereo reads. Those pointers may lead into sound itself, so they
    // are good only while the caller's buffer lives and stays unchanged.
    takeChannels (sound);
    analyseFrames();

    const double peakEnergy = *std::max_element (frameEnergy.begin(), frameEnergy.end());
    const bool silent = peakEnergy < silentFrameEnergy;

    Descriptor d (descriptorSize, 0.0f);
    addTimbreAndOnset (d, silent, peakEnergy);
    addEnvelope (d);
    addWobble (d);
    addStereo (d);
    addFlatness (d);
    return d;
}

// A whole two-channel render is read where it lies; a shorter one, or silence, from the
// analyser's own zero-padded copies.
void DescriptorAnalyser::takeChannels (const juce::AudioBuffer<float>& sound)
{
    const int channels = sound.getNumChannels();
    const int available = channels > 0 ? std::clamp (sound.getNumSamples(), 0, sampleCount) : 0;
    leftSamples = left.data();
    rightSamples = right.data();
    if (available > 0)
    {
        leftSamples = sound.getReadPointer (0);
        // A one-channel sound serves as both left and right, so it has no side signal and full
        // correlation.
        rightSamples = sound.getReadPointer (channels > 1 ? 1 : 0);
    }
    if (available < sampleCount)
    {
        std::copy (leftSamples, leftSamples + available, left.begin());
        std::copy (rightSamples, rightSamples + available, right.begin());
        std::fill (left.begin() + available, left.end(), 0.0f);
        std::fill (right.begin() + available, right.end(), 0.0f);
        leftSamples = left.data();
        rightSamples = right.data();
    }

    // A sample that is not a number keeps the render as it is.
    if (! reaches (leftSamples, available, inaudiblePeak) && ! reaches (rightSamples, available, inaudiblePeak))
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        leftSamples = left.data();
        rightSamples = right.data();
    }
    const float* l = leftSamples;
    const float* r = rightSamples;
    for (int i = 0; i < sampleCount; ++i)
        mono[static_cast<std::size_t> (i)] = (l[i] + r[i]) / 2.0f;
}

// Two real frames share one complex transform (the first as the real part, the second as the
// imaginary part); their spectra separate as A[k] = (Z[k] + conj Z[N - k]) / 2 and
// B[k] = (Z[k] - conj Z[N - k]) / 2i. The power of each bin is taken from them directly.
void DescriptorAnalyser::analyseFrames()
{
    // takeFrame adds to this spectrum, so without the reset the previous sound would leak into the
    // flatness values. The frame energies and band powers are overwritten and need no reset.
    std::fill (sustainSpectrum.begin(), sustainSpectrum.end(), 0.0);
    float* re = frameRe.data();
    float* im = frameIm.data();
    for (int m = 0; m < frameCount; m += 2)
    {
        const bool pair = m + 1 < frameCount;
        const float* a = mono.data() + m * hopLength;
        // The transform works in place, so both arrays are loaded again for each pair.
        for (int i = 0; i < frameLength; ++i)
            re[i] = a[i] * window[static_cast<std::size_t> (i)];
        if (pair)
            for (int i = 0; i < frameLength; ++i)
                im[i] = a[i + hopLength] * window[static_cast<std::size_t> (i)];
        else
            std::fill (frameIm.begin(), frameIm.end(), 0.0f);
        fft.perform (re, im);

        double* powerA = framePower[0].data();
        double* powerB = framePower[1].data();
        for (int k = 1; k <= binCount; ++k)
        {
            // Z[k] and conj Z[N - k]
            const float zr = re[k], zi = im[k];
            const float mr = re[frameLength - k], mi = -im[frameLength - k];
            const float ar = (zr + mr) * 0.5f, ai = (zi + mi) * 0.5f;
            const float br = (zr - mr) * 0.5f, bi = (zi - mi) * 0.5f;
            // The division by i is left out for the second frame, as it turns the phase but not
            // the power. With Z[k] = 3 + i and Z[N - k] = 1 + i, the conjugate is 1 - i, the
            // halves are 2 and 1 + i, and the powers are 4 and 2.
            powerA[k] = static_cast<double> (ar * ar + ai * ai);
            powerB[k] = static_cast<double> (br * br + bi * bi);
        }
        takeFrame (m, framePower[0]);
        if (pair)
            takeFrame (m + 1, framePower[1]);
    }
}

void DescriptorAnalyser::takeFrame (int m, const std::array<double, binCount + 1>& power)
{
    const double* p = power.data();
    // Shifted by one so that the sum covers bins 1 to binCount and skips bin 0.
    frameEnergy[static_cast<std::size_t> (m)] = laneSum<binCount> ([p] (int k) { return p[k + 1]; });

    auto& frameBands = bandPower[static_cast<std::size_t> (m)];
    for (std::size_t c = 0; c < timbreBandCount; ++c)
    {
        const auto& band = melBands[c];
        const float* weights = band.weights.data();
        const double* bins = p + band.firstBin;
        const auto weighted = [weights, bins] (int j) { return static_cast<double> (weights[j]) * bins[j]; };
        frameBands[c] = laneSum (static_cast<int> (band.weights.size()), weighted) + levelFloor;
    }

    if (isSustainFrame (m))
        for (int k = 1; k <= binCount; ++k)
            sustainSpectrum[static_cast<std::size_t> (k)] += power[static_cast<std::size_t> (k)];
}

void DescriptorAnalyser::addTimbreAndOnset (Descriptor& d, bool silent, double peakEnergy) const
{
    // Energy-weighted mean band level over the sustain frames, with the mean over the bands removed.
    std::array<double, timbreBandCount> timbre {};
    if (! silent)
    {
        double weightSum = 0.0;
        for (int m = 0; m < frameCount && isSustainFrame (m); ++m)
        {
            // Weighting by energy lets the loud frames decide the timbre, so a faint tail hardly
            // moves it.
            const double energy = frameEnergy[static_cast<std::size_t> (m)];
            weightSum += energy;
            for (std::size_t c = 0; c < timbreBandCount; ++c)
                timbre[c] += energy * decibels (bandPower[static_cast<std::size_t> (m)][c]);
        }
        double mean = 0.0;
        for (auto& level : timbre)
        {
            level /= std::max (1e-30, weightSum);
            mean += level;
        }
        // Removing the mean leaves the shape of the spectrum: a gain change that raises every band
        // by 6 dB raises the mean by 6 dB too and cancels out.
        mean /= static_cast<double> (timbreBandCount);
        for (auto& level : timbre)
            level -= mean;
    }
    for (std::size_t c = 0; c < timbreBandCount; ++c)
        d[descriptorIndex::timbre + c] = clampedValue (timbre[c] / 20.0, -3.0, 3.0);

    // Level of each group of three bands in the first three frames, against the sustain timbre.
    const double onsetEnergy = frameEnergy[0] + frameEnergy[1] + frameEnergy[2];
    // The first three frames together must hold more than a ten-thousandth of the loudest frame's
    // energy; otherwise the onset values stay 0. Passing the test also means onsetEnergy is above
    // 0 for the division below. The negated form makes a NaN return here as well.
    if (silent || ! (onsetEnergy > peakEnergy * onsetShare))
        return;
    std::array<double, onsetGroupCount> onset {};
    double onsetMean = 0.0;
    for (std::size_t g = 0; g < onsetGroupCount; ++g)
    {
        for (std::size_t j = 0; j < 3; ++j)
        {
            const auto& frameBands = bandPower[j];
            const double groupLevel = (decibels (frameBands[3 * g]) + decibels (frameBands[3 * g + 1]) + decibels (frameBands[3 * g + 2])) / bandsPerOnsetGroup;
            onset[g] += frameEnergy[j] / onsetEnergy * groupLevel;
        }
        onsetMean += onset[g];
    }
    // One eighth, for the 8 onset groups.
    onsetMean *= 0.125;
    for (std::size_t g = 0; g < onsetGroupCount; ++g)
    {
        // Both sides have had their mean removed, so the difference compares spectral shapes and
        // not loudness. A group 10 dB stronger at the onset than in the sustain stores 0.5.
        const double sustainLevel = (timbre[3 * g] + timbre[3 * g + 1] + timbre[3 * g + 2]) / bandsPerOnsetGroup;
        d[descriptorIndex::onset + g] = clampedValue (((onset[g] - onsetMean) - sustainLevel) / 20.0, -1.5, 1.5);
    }
}

double DescriptorAnalyser::windowPower (int start) const noexcept
{
    // The clamp pulls a window that would run past the end back to the last 120 samples.
    const float* x = mono.data() + std::clamp (start, 0, sampleCount - envelopeWindow);
    return laneSum<envelopeWindow> ([x] (int i) { return static_cast<double> (x[i]) * x[i]; }) / envelopeWindow;
}

void DescriptorAnalyser::addEnvelope (Descriptor& d) const
{
    double peak = 0.0;
    // Steps through the note in adjoining windows. A remainder of more than 60 samples at the end
    // still gets a window, which windowPower shifts back to overlap the one before; a shorter
    // remainder is left out.
    for (int start = 0; start + envelopeHalfWindow < sampleCount; start += envelopeWindow)
        peak = std::max (peak, windowPower (start));

    const auto starts = envelopeWindowStarts();
    for (std::size_t i = 0; i < envelopePointCount; ++i)
    {
        double level = -60.0;
        // The chosen windows needn't line up with those searched for the peak, so one can come out
        // slightly louder; the upper limit holds it at 0 dB. A level 30 dB below the peak is
        // stored as -0.5, and a note without a usable peak as -1 throughout.
        if (peak > levelFloor)
            level = std::clamp (decibels (windowPower (starts[i]) + levelFloor) - decibels (peak + levelFloor), -60.0, 0.0);
        d[descriptorIndex::envelope + i] = static_cast<float> (level / 60.0);
    }
}

void DescriptorAnalyser::addWobble (Descriptor& d) const
{
    const double audibleLevel = decibels (1.001e-9);
    for (std::size_t v = 0; v < wobbleGroupCount; ++v)
    {
        // Group level of every later sustain frame.
        std::array<double, frameCount> levels {};
        int frames = 0;
        double loudest = -1e9;
        for (int j = 0; j < frameCount && isSustainFrame (j); ++j)
        {
            // Frames that end before 0.12 s are skipped so that the attack does not count as
            // wobble.
            if (static_cast<double> (j * hopLength + hopLength) / testNote::sampleRate < wobbleStartSeconds)
                continue;
            double sum = 0.0;
            for (std::size_t c = v * bandsPerWobbleGroup; c < (v + 1) * bandsPerWobbleGroup; ++c)
                sum += bandPower[static_cast<std::size_t> (j)][c];
            levels[static_cast<std::size_t> (frames)] = decibels (sum + levelFloor);
            loudest = std::max (loudest, levels[static_cast<std::size_t> (frames)]);
            ++frames;
        }

        // Keep the frames within 40 dB of the loudest, and none when even that is inaudible.
        std::array<double, frameCount> kept {};
        int count = 0;
        // The threshold lies near -90 dB. If no frame was collected, loudest is still -1e9 and
        // fails here too.
        if (loudest > audibleLevel)
            for (int j = 0; j < frames; ++j)
                if (levels[static_cast<std::size_t> (j)] > loudest - wobbleRange)
                    kept[static_cast<std::size_t> (count++)] = levels[static_cast<std::size_t> (j)];

        double residual = 0.0;
        // A line passes exactly through two points and nearly fits many sets of three, so shorter
        // runs count as steady.
        if (count >= 4)
        {
            double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
            for (int x = 0; x < count; ++x)
            {
                const double y = kept[static_cast<std::size_t> (x)];
                sx += x;
                sy += y;
                sxx += static_cast<double> (x) * x;
                sxy += x * y;
            }
            const double k = count;
            // A least-squares line over the kept frames takes out a steady rise or decay, so only
            // movement around it remains. Levels of -20, -14, -20, -14 dB give a slope of 1.2,
            // deviations of -1.2, 3.6, -3.6 and 1.2, a residual of about 2.68 dB and a stored
            // value of about 0.45.
            const double slope = (k * sxy - sx * sy) / std::max (1e-9, k * sxx - sx * sx);
            const double offset = (sy - slope * sx) / k;
            double squares = 0.0;
            for (int x = 0; x < count; ++x)
            {
                const double e = kept[static_cast<std::size_t> (x)] - slope * x - offset;
                squares += e * e;
            }
            residual = std::sqrt (squares / k);
        }
        d[descriptorIndex::wobble + v] = clampedValue (residual / 6.0, 0.0, 2.0);
    }
}

void DescriptorAnalyser::addStereo (Descriptor& d) const
{
    const float* l = leftSamples;
    const float* r = rightSamples;
    const auto squared = [] (double x) { return x * x; };
    const double mid = laneSum<stereoSamples> ([=] (int i) { return squared ((static_cast<double> (l[i]) + r[i]) / 2.0); });
    const double side = laneSum<stereoSamples> ([=] (int i) { return squared ((static_cast<double> (l[i]) - r[i]) / 2.0); });
    const double leftSquares = laneSum<stereoSamples> ([=] (int i) { return squared (l[i]); });
    const double rightSquares = laneSum<stereoSamples> ([=] (int i) { return squared (r[i]); });
    const double product = laneSum<stereoSamples> ([=] (int i) { return static_cast<double> (l[i]) * r[i]; });
    // Both are plain sums over the same samples, so their count cancels in the ratio. Side power
    // 10 dB below mid power is stored as 0.75; sound in one channel alone has equal mid and side
    // and gives 1.
    const double width = std::clamp (decibels ((side + levelFloor) / (mid + levelFloor)), -40.0, 0.0);
    d[descriptorIndex::stereoWidth] = static_cast<float> ((width + 40.0) / 40.0);

    // Identical channels correlate at 1 and store 0, unrelated ones come near 0.5, and inverted
    // ones store 1. When either channel is practically silent the division would mean nothing, so
    // the correlation is taken as 1.
    const double correlation = leftSquares > levelFloor && rightSquares > levelFloor ? product / std::sqrt (leftSquares * rightSquares) : 1.0;
    d[descriptorIndex::decorrelation] = static_cast<float> ((1.0 - correlation) / 2.0);
}

void DescriptorAnalyser::addFlatness (Descriptor& d) const
{
    // The spectrum is a sum over the sustain frames, not a mean, but flatness is a ratio in which
    // that factor cancels. The bin at 2000 Hz counts in both ranges.
    d[descriptorIndex::flatnessLow] = static_cast<float> (spectralFlatness (sustainSpectrum, 100.0, 2000.0));
    d[descriptorIndex::flatnessHigh] = static_cast<float> (spectralFlatness (sustainSpectrum, 2000.0, 11000.0));
}

} // namespace quillotone::guess
