/*
 * Tests the noise generator from its random step up to whole rendered notes. Fixed seeds make the
 * runs repeatable, so many checks compare against a reference computed alongside or against a
 * second NoiseSource, in places bit for bit. For the colour control, renderNoise feeds
 * averagedSpectrum, and tiltDbPerOctave compares two bands of the result with the slope that
 * responseDb derives from the filter formula. The remaining tests cover decay, level, seeding, and
 * which state startNote and reset restore.
 */
#include "engine/oscillators/NoiseSource.h"
#include "OscillatorTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace quillotone
{
namespace
{
constexpr double sampleRate = 48000.0;

// Renders one note at full level from a fresh source, so no filter state carries over between
// calls. The default decay factor of 1 keeps the loudness constant, which the spectrum
// measurements need.
std::vector<float> renderNoise (float colour, int samples, std::uint32_t seed = 12346, float decayFactor = 1.0f)
{
    NoiseSource noise;
    noise.prepare (sampleRate);
    noise.startNote (seed);
    std::vector<float> out (static_cast<size_t> (samples));
    for (auto& s : out)
        s = noise.render (colour, 1.0f, decayFactor);
    return out;
}

// Welch estimate of the power density, averaged over segments of 4096 samples.
std::vector<double> averagedSpectrum (const std::vector<float>& signal)
{
    constexpr int order = 12, n = 1 << order;
    std::vector<double> sum (n / 2 + 1, 0.0);
    // Segments overlap by half, and a tail shorter than a full segment is dropped. A signal of
    // 2^19 samples gives 255 segments.
    for (size_t start = 0; start + n <= signal.size(); start += n / 2)
    {
        const std::vector<float> segment (signal.begin() + static_cast<long> (start),
                                          signal.begin() + static_cast<long> (start + n));
        const auto power = test::powerSpectrum (segment, order);
        for (size_t k = 0; k < sum.size(); ++k)
            sum[k] += power[k];
    }
    // The sum is not divided by the number of segments. That constant factor cancels when
    // tiltDbPerOctave subtracts two levels.
    return sum;
}

// Mean level in dB of the third-octave band around f.
double bandLevelDb (const std::vector<double>& spectrum, double f)
{
    // The spectrum has n / 2 + 1 bins, so this recovers n: 2049 bins mean 4096 samples and 11.72
    // Hz per bin.
    const double binHz = sampleRate / (2.0 * (static_cast<double> (spectrum.size()) - 1.0));
    // The band must contain at least one bin, because the sum is divided by their number. At 60 Hz
    // it spans 53.5 to 67.3 Hz and holds just bin 5, so much lower frequencies need longer
    // segments.
    const auto lo = static_cast<size_t> (std::ceil (f * std::pow (2.0, -1.0 / 6.0) / binHz));
    const auto hi = static_cast<size_t> (std::floor (f * std::pow (2.0, 1.0 / 6.0) / binHz));
    double sum = 0.0;
    for (size_t k = lo; k <= hi; ++k)
        sum += spectrum[k];
    return test::decibels (sum / static_cast<double> (hi - lo + 1));
}

// The level in dB that a colour gives white noise at f: the crossfade of the white input with the
// one-pole low-pass y += c (x - y) at 500 Hz (darker) or with the rest above 4 kHz (brighter).
double responseDb (float colour, double f)
{
    // Complex gain of the one-pole filter at f, where z is a delay of one sample. It has to stay
    // complex until the mix is done, since the white and filtered parts differ in phase and their
    // magnitudes cannot simply be added.
    const auto lowPass = [f] (double corner)
    {
        const double c = 1.0 - std::exp (-2.0 * std::numbers::pi * corner / sampleRate);
        const std::complex<double> z = std::polar (1.0, -2.0 * std::numbers::pi * f / sampleRate);
        return c / (1.0 - (1.0 - c) * z);
    };
    const double a = colour;
    const std::complex<double> gain = a < 0.0 ? (1.0 + a) - a * 2.5 * lowPass (500.0)
                                              : (1.0 - a) + a * 1.6 * (1.0 - lowPass (4000.0));
    return 20.0 * std::log10 (std::abs (gain));
}

// Slope between two bands, divided by the number of octaves from f1 to f2; 2000 to 8000 Hz counts
// as two.
double tiltDbPerOctave (const std::vector<double>& spectrum, double f1, double f2)
{
    return (bandLevelDb (spectrum, f2) - bandLevelDb (spectrum, f1)) / std::log2 (f2 / f1);
}
} // namespace

TEST (NoiseSource, GeneratorStepAndUnitValue)
{
    std::uint32_t state = 1;
    const float first = lcgUnitFloat (state);
    // From state 1 the step yields 1664525 + 1013904223 = 1015568748. The unit value uses the
    // upper 24 bits, which a float holds exactly, and dividing by 2^24 - 1 makes both 0 and 1
    // reachable.
    EXPECT_EQ (state, 1015568748u);
    EXPECT_FLOAT_EQ (first, static_cast<float> (1015568748u >> 8) / 16777215.0f);
    for (int i = 0; i < 10000; ++i)
    {
        const float u = lcgUnitFloat (state);
        ASSERT_GE (u, 0.0f);
        ASSERT_LE (u, 1.0f);
    }
}

TEST (NoiseSource, TiltCoefficientsForTheVoiceRate)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto c = noiseTiltCoefficients (rate);
        EXPECT_NEAR (c.low500, 1.0 - std::exp (-2.0 * std::numbers::pi * 500.0 / rate), 1e-7);
        EXPECT_NEAR (c.low4000, 1.0 - std::exp (-2.0 * std::numbers::pi * 4000.0 / rate), 1e-7);
    }
}

TEST (NoiseSource, ColoursAtTheirEnds)
{
    const auto c = noiseTiltCoefficients (sampleRate);
    for (float colour : { -1.0f, 0.0f, 1.0f, -0.3f, 0.6f })
    {
        // Both generators start from the same seed and must advance once per sample, or the two
        // sequences drift apart.
        std::uint32_t generator = 99, reference = 99;
        float l1 = 0.0f, l2 = 0.0f, r1 = 0.0f, r2 = 0.0f;
        for (int i = 0; i < 2000; ++i)
        {
            const float n = colouredNoise (generator, l1, l2, c, colour);
            reference = reference * 1664525u + 1013904223u;
            // Maps the upper 24 bits to -1 to 1: the largest value, 16777215, divided by 8388607.5
            // gives 2, minus 1.
            const float w = static_cast<float> (reference >> 8) / 8388607.5f - 1.0f;
            // Both filters take in the new sample before the mix uses them, and both run for every
            // colour. Mixing first would use states that are one sample old.
            r1 += c.low500 * (w - r1);
            r2 += c.low4000 * (w - r2);
            const float expected = colour < 0.0f ? (1.0f + colour) * w - colour * 2.5f * r1
                                                 : (1.0f - colour) * w + colour * 1.6f * (w - r2);
            ASSERT_NEAR (n, expected, 1e-5f) << colour << " sample " << i;
            if (colour == 0.0f)
            {
                // Colour 0 must pass the white sample through bit for bit, without rounding from
                // the filter terms.
                ASSERT_EQ (n, w);
            }
            else if (colour == -1.0f)
            {
                ASSERT_NEAR (n, 2.5f * r1, 1e-6f);
            }
            else if (colour == 1.0f)
            {
                ASSERT_NEAR (n, 1.6f * (w - r2), 1e-6f);
            }
        }
    }
}

TEST (NoiseSource, WhiteNoiseFillsHalfTheRange)
{
    const auto out = renderNoise (0.0f, 100000);
    double sum = 0.0, squares = 0.0;
    float lo = 1.0f, hi = -1.0f;
    for (float s : out)
    {
        lo = std::min (lo, s);
        hi = std::max (hi, s);
        sum += s;
        squares += static_cast<double> (s) * s;
    }
    // The output is half the generator's -1 to 1. A uniform spread of width 1 has mean 0 and
    // variance 1/12, which the last two checks expect.
    EXPECT_GE (lo, -0.5f);
    EXPECT_LE (hi, 0.5f);
    EXPECT_LT (lo, -0.49f);
    EXPECT_GT (hi, 0.49f);
    EXPECT_NEAR (sum / out.size(), 0.0, 0.005);
    EXPECT_NEAR (squares / out.size(), 1.0 / 12.0, 0.002);
}

TEST (NoiseSource, ColourTiltsTheSpectrum)
{
    struct Case
    {
        float colour;
        // The band centres in Hz and the rounded slope in dB per octave expected between them.
        double from, to, nominalTilt;
    };
    const Case cases[] = {
        { 0.0f, 100.0, 16000.0, 0.0 },   // white
        { -1.0f, 2000.0, 8000.0, -6.0 }, // above the 500 Hz corner
        { -1.0f, 60.0, 200.0, 0.0 },     // well below it
        { 1.0f, 250.0, 1000.0, 6.0 },    // well below the 4 kHz corner
        { -0.5f, 100.0, 16000.0, -1.5 }, // a shelf from 1.75 down to 0.5
        { 0.5f, 100.0, 12000.0, 1.2 },   // a shelf from 0.5 up towards 1.3
    };
    for (const auto& c : cases)
    {
        const auto spectrum = averagedSpectrum (renderNoise (c.colour, 1 << 19));
        const double measured = tiltDbPerOctave (spectrum, c.from, c.to);
        // The exact slope includes the bend near the corner frequency, so it gets the tight
        // tolerance of 0.25 dB. The nominal slope is only a rule of thumb, such as 6 dB per octave
        // for one pole, and gets 0.8.
        const double expected = (responseDb (c.colour, c.to) - responseDb (c.colour, c.from)) / std::log2 (c.to / c.from);
        EXPECT_NEAR (measured, expected, 0.25) << "colour " << c.colour << " from " << c.from << " to " << c.to;
        EXPECT_NEAR (measured, c.nominalTilt, 0.8) << "colour " << c.colour << " from " << c.from << " to " << c.to;
    }
}

TEST (NoiseSource, DecayFallsSixtyDecibelsInTheDecayTime)
{
    // The per-sample factor that reaches 10^-3, or -60 dB, after 5 ms: that is 240 samples at 48
    // kHz, so 10^(-3 / 240), about 0.9716.
    const float factor = static_cast<float> (std::pow (10.0, -3.0 / (0.005 * sampleRate)));
    NoiseSource noise;
    noise.prepare (sampleRate);
    noise.startNote (1);
    const float first = noise.render (0.0f, 1.0f, factor);
    EXPECT_NE (first, 0.0f);
    // Starts at 1 because the render above was the first of the 240 samples.
    for (int i = 1; i < 240; ++i)
        noise.render (0.0f, 1.0f, factor);
    EXPECT_NEAR (noise.decayLevel, 0.001f, 1e-5f);

    const auto out = renderNoise (0.0f, 2400, 3, factor);
    double early = 0.0, late = 0.0;
    for (int i = 0; i < 24; ++i)
    {
        early += std::abs (out[static_cast<size_t> (i)]);
        late += std::abs (out[static_cast<size_t> (240 + i)]);
    }
    // The two windows lie one decay time apart, so their ratio is near 0.001. The limit of 0.002
    // leaves room for the random sample values.
    EXPECT_LT (late / early, 0.002);
}

TEST (NoiseSource, FactorOneHolds)
{
    NoiseSource noise;
    noise.startNote (5);
    for (int i = 0; i < 10000; ++i)
        noise.render (0.2f, 1.0f, 1.0f);
    // Exact on purpose: a held note must not lose level even after many samples.
    EXPECT_EQ (noise.decayLevel, 1.0f);
}

TEST (NoiseSource, LevelScalesTheSample)
{
    NoiseSource a, b;
    a.prepare (sampleRate);
    b.prepare (sampleRate);
    a.startNote (8);
    b.startNote (8);
    // Both sources run on the same seed, so only the level differs. Scaling by 0.25, a power of
    // two, adds no rounding of its own.
    for (int i = 0; i < 100; ++i)
        ASSERT_FLOAT_EQ (a.render (-0.4f, 0.25f, 1.0f), 0.25f * b.render (-0.4f, 1.0f, 1.0f));
}

TEST (NoiseSource, SameSeedSameSequence)
{
    EXPECT_EQ (renderNoise (-0.7f, 5000, 4242), renderNoise (-0.7f, 5000, 4242));
    // The seeds differ by 2 because startNote sets the lowest bit of the generator: 4242 and 4243
    // would end up with the same sequence.
    EXPECT_NE (renderNoise (-0.7f, 5000, 4242), renderNoise (-0.7f, 5000, 4244));
}

TEST (NoiseSource, ResetMakesTheNextNoteRepeatExactly)
{
    NoiseSource noise;
    noise.prepare (sampleRate);
    // Captures the source by reference, so filter state left by one take is still there when the
    // next one starts.
    const auto take = [&noise]
    {
        noise.startNote (12346);
        std::vector<float> out (3000);
        for (auto& s : out)
            s = noise.render (-1.0f, 1.0f, 0.9999f);
        return out;
    };
    // The order matters: the first take starts from clean filters and the second from whatever the
    // first left behind. Colour -1 plays only the low-passed part, so the leftover is audible in
    // the samples. After reset() the take must match the first exactly.
    const auto first = take();
    const auto withoutReset = take();
    EXPECT_NE (first, withoutReset) << "the tilt filters run on across notes";
    noise.reset();
    EXPECT_EQ (take(), first);
}

TEST (NoiseSource, StartNoteSeedsTheGenerator)
{
    NoiseSource noise;
    noise.decayLevel = 0.2f;
    noise.startNote (0x12345678u);
    EXPECT_EQ (noise.generator, (0x12345678u ^ 0x9E3779B9u) | 1u);
    EXPECT_EQ (noise.decayLevel, 1.0f);
    // This seed cancels against the constant and leaves 0, so the result shows that the lowest bit
    // is forced to 1.
    noise.startNote (0x9E3779B9u);
    EXPECT_EQ (noise.generator, 1u);
}
// A run gives what the same number of single calls gives, bit for bit, and leaves the same state.
TEST (NoiseSource, ARunRendersAsManySingleSamples)
{
    // The level changes with each sample, so a run that applied one level throughout would not
    // match.
    std::vector<float> levels;
    for (int i = 0; i < 200; ++i)
        levels.push_back (0.005f * static_cast<float> (i));
    for (float colour : { -1.0f, -0.3f, 0.0f, 0.6f, 1.0f })
    {
        SCOPED_TRACE (colour);
        NoiseSource single, run;
        single.prepare (24000.0);
        run.prepare (24000.0);
        single.startNote (777);
        run.startNote (777);
        // The run writes through a plain pointer, so its buffer must already have full length,
        // while expected grows as it is filled.
        std::vector<float> expected, rendered (levels.size());
        for (float level : levels)
            expected.push_back (single.render (colour, level, 0.999f));
        run.renderRun (colour, levels.data(), 0.999f, rendered.data(), static_cast<int> (levels.size()));
        EXPECT_EQ (rendered, expected);
        // Equal samples are not enough: a later note or run continues from this state, so the
        // generator, both filters and the decay must match as well.
        EXPECT_EQ (run.generator, single.generator);
        EXPECT_EQ (run.low500State, single.low500State);
        EXPECT_EQ (run.low4000State, single.low4000State);
        EXPECT_EQ (run.decayLevel, single.decayLevel);
    }
}
} // namespace quillotone
