/*
 * Measures the filter model from outside and compares it with theory. Most response tests send a
 * small impulse through a freshly built filter, take the Fourier sum of the output at chosen
 * frequencies, and compare the gain with an analogue transfer function evaluated under the
 * bilinear map. Other tests compare two filters sample by sample, often bit for bit, to pin down
 * resets, glides, dry/wet mixing and block processing. The last group feeds noise, extreme
 * settings and non-finite values and checks that the output stays finite and bounded. A filter
 * carries its state from call to call, so the order of setting, processing and resetting matters
 * throughout.
 */
#include "engine/filters/FilterModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace quillotone
{
namespace
{
using cplx = std::complex<double>;
constexpr double pi = std::numbers::pi;
constexpr float smallImpulse = 1.0e-4f; // keeps the saturating models in their linear range

// A gain of 0 gives minus infinity, so callers that expect a null compare plain gains instead.
double toDb (double gain)
{
    return 20.0 * std::log10 (gain);
}

// The tests fill this by position: type, cutoff, resonance, drive, morph. The last four are all
// floats, so a changed order would still compile and silently swap them.
struct Settings
{
    FilterType type = FilterType::Clean;
    float cutoff = 1000.0f, res = 0.0f, drive = 0.0f, morph = 0.0f;
};

FilterModel makeFilter (double rate, const Settings& s)
{
    FilterModel f;
    // prepare comes first because the cutoff ceiling depends on the rate: 0.45 times the rate,
    // which is 21600 Hz at 48 kHz. Without a glide length the settings apply at once.
    f.prepare (rate);
    f.setParameters (static_cast<int> (s.type), s.cutoff, s.res, s.drive, s.morph);
    return f;
}

// Response of the left channel to an impulse of the given height, divided by that height; the right
// channel must give the same.
std::vector<float> impulseResponse (FilterModel& f, int length, float height = smallImpulse)
{
    // The filter is neither reset nor copied. A second call carries on from the state the first
    // one left, so a clean measurement needs a fresh or reset filter. Some tests use this call
    // just to run a filter for a number of samples.
    std::vector<float> h (static_cast<std::size_t> (length));
    for (int n = 0; n < length; ++n)
    {
        float l = n == 0 ? height : 0.0f, r = l;
        f.process (l, r);
        EXPECT_EQ (l, r);
        h[static_cast<std::size_t> (n)] = l / height;
    }
    return h;
}

// Evaluates the Fourier sum at one frequency, which need not fall on the grid of an FFT. Turning z
// by a fixed angle per sample replaces a sine and cosine for each term. The sum is the filter's
// response only if h is long enough for the ringing to have died away.
cplx dft (const std::vector<float>& h, double freq, double rate)
{
    const cplx rotation = std::polar (1.0, -2.0 * pi * freq / rate);
    cplx z = 1.0, sum = 0.0;
    for (float v : h)
    {
        sum += static_cast<double> (v) * z;
        z *= rotation;
    }
    return sum;
}

double gainAt (const std::vector<float>& h, double freq, double rate)
{
    return std::abs (dft (h, freq, rate));
}

// The analogue prototype's s at a frequency, under the prewarped bilinear map of a stage tuned to fc.
cplx prototypeS (double freq, double fc, double rate)
{
    // At the cutoff the quotient is 1, so s is exactly j and the formulas below become simple
    // there. Elsewhere the map bends the frequency axis: 4000 Hz against a 1000 Hz cutoff at 48
    // kHz gives 4.09j, not 4j.
    return cplx (0.0, std::tan (pi * freq / rate) / std::tan (pi * fc / rate));
}

// Morph 0 is the low-pass, 0.5 the band-pass and 1 the high-pass, with linear blends between
// neighbours. Morph 0.25 is half low and half band, and both branches give the band-pass at 0.5.
cplx blendLowBandHigh (double morph, cplx lp, cplx bp, cplx hp)
{
    return morph < 0.5 ? lp + 2.0 * morph * (bp - lp) : bp + (2.0 * morph - 1.0) * (hp - bp);
}

// Two-pole state-variable response with damping k: low, unit-peak band and high outputs.
cplx svfResponse (cplx s, double k, double morph)
{
    // At the cutoff s * s + 1 vanishes and the denominator is j k, so the low and high outputs
    // have gain 1 / k and the band output has gain 1, whatever the damping.
    const cplx den = s * s + k * s + 1.0;
    return blendLowBandHigh (morph, 1.0 / den, k * s / den, s * s / den);
}

// Four equal one-pole low-passes with feedback k around them. The factor 1 + k / 2 gives back part
// of the level the feedback takes away at DC, where the loop alone would have gain 1 / (1 + k). At
// the cutoff h^4 is -1/4, so the loop reaches self-oscillation at k = 4.
cplx ladderResponse (cplx s, double k, double morph)
{
    const cplx h = 1.0 / (1.0 + s);
    const cplx e = 1.0 / (1.0 + k * std::pow (h, 4));
    const cplx lp = (1.0 + k / 2.0) * e * std::pow (h, 4);
    const cplx bp = 4.0 * e * (h * h - 2.0 * std::pow (h, 3) + std::pow (h, 4));
    const cplx hp = e * std::pow (1.0 - h, 4);
    return blendLowBandHigh (morph, lp, bp, hp);
}

struct ResponseCase
{
    FilterType type;
    double rate;
    float res, morph;
};

std::string describe (const ResponseCase& c)
{
    return "type " + std::to_string (static_cast<int> (c.type)) + " at " + std::to_string (c.rate) + " Hz, res "
           + std::to_string (c.res) + ", morph " + std::to_string (c.morph);
}

// Gives the theoretical response for the settings of a case with no drive. For the saturating
// models it holds only at very small levels, which is why the impulse is so low.
cplx expectedResponse (const ResponseCase& c, double freq, double fc)
{
    const cplx s = prototypeS (freq, fc, c.rate);
    switch (c.type)
    {
        // Resonance moves the damping from 2 down to 0.02, so it stays positive and the filter
        // stays stable even at full resonance.
        case FilterType::Clean: return svfResponse (s, 2.0 - 1.98 * c.res, c.morph);
        case FilterType::Vintage: return svfResponse (s, 2.0 - 1.98 * c.res, c.morph);
        case FilterType::SallenKey:
        {
            // The damping reaches zero at a resonance of about 0.976. Beyond that the linear
            // formula describes an unstable filter, so the cases compared with it stay at 0.9 or
            // below.
            const double k = 2.0 - 2.05 * c.res;
            const cplx den = s * s + k * s + 1.0;
            // Morph goes straight from low to high without a band-pass in the middle. At 0.5 the
            // two halves cancel at the cutoff, so the expected gain there is 0.
            return 1.0 / den + static_cast<double> (c.morph) * (s * s / den - 1.0 / den);
        }
        case FilterType::Notch:
        {
            // Morph widens the notch and resonance narrows it: 0.5 for both gives k = 0.6 * 1.025
            // + 0.02 = 0.635. The numerator vanishes at the cutoff whatever k is.
            const double k = (1.0 - 0.8 * c.res) * (1.95 * c.morph + 0.05) + 0.02;
            return (s * s + 1.0) / (s * s + k * s + 1.0);
        }
        case FilterType::Ladder: return ladderResponse (s, 4.1 * c.res, c.morph);
        // A type with no formula above yields 0, which the test would take for expected silence.
        // Add a formula before adding such a type to the cases.
        default: return 0.0;
    }
}

// The linear models (and the saturating ones at small level) against their transfer functions, at
// frequencies around the cutoff.
TEST (FilterModelResponse, MatchesTransferFunctionsAroundTheCutoff)
{
    std::vector<ResponseCase> cases;
    for (double rate : { 48000.0, 96000.0 })
        for (float res : { 0.0f, 0.5f, 0.9f })
            for (float morph : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
                for (auto type : { FilterType::Clean, FilterType::Vintage, FilterType::SallenKey, FilterType::Notch,
                                   FilterType::Ladder })
                    cases.push_back ({ type, rate, res, morph });
    cases.push_back ({ FilterType::Clean, 44100.0, 1.0f, 0.0f });
    cases.push_back ({ FilterType::Clean, 88200.0, 1.0f, 1.0f });
    cases.push_back ({ FilterType::Ladder, 192000.0, 0.5f, 0.0f });
    cases.push_back ({ FilterType::SallenKey, 176400.0, 0.5f, 0.5f });
    // Full resonance is tried on the two models whose damping stays above zero there. The ladder's
    // feedback would be 4.1, past the point of self-oscillation, and its response would not die
    // away.
    cases.push_back ({ FilterType::Vintage, 44100.0, 1.0f, 0.5f });

    const double fc = 1000.0;
    for (const auto& c : cases)
    {
        auto f = makeFilter (c.rate, { c.type, static_cast<float> (fc), c.res, 0.0f, c.morph });
        // The sharpest cases need this length. With damping 0.02 at 1 kHz the ringing falls as exp
        // (-62.8 t), which leaves about 1e-9 of it after a third of a second, so cutting it off
        // does not disturb the sum.
        const auto h = impulseResponse (f, static_cast<int> (c.rate / 3.0)); // a third of a second
        for (double ratio : { 0.25, 0.5, 0.9, 1.0, 1.1, 2.0, 4.0 })
        {
            const double expected = std::abs (expectedResponse (c, ratio * fc, fc));
            const double measured = gainAt (h, ratio * fc, c.rate);
            // Near a null the decibel value runs to minus infinity and a difference in dB means
            // nothing, so the notch and the half-morphed SallenKey are held to an absolute limit
            // at the cutoff.
            if (expected < 1.0e-3)
                EXPECT_LT (measured, 2.0e-3) << describe (c) << " at " << ratio << " x cutoff";
            else
                EXPECT_NEAR (toDb (measured), toDb (expected), 0.05) << describe (c) << " at " << ratio << " x cutoff";
        }
    }
}

struct CutoffPointCase
{
    FilterType type;
    float res, morph;
    double expectedDb; // gain at the cutoff
};

// The familiar landmarks: the two-pole low-pass is 6 dB down at its cutoff, the band-pass peaks at unit
// gain there, the notch removes it, the four-pole ladder is 12 dB down, full resonance rises by 34 dB.
TEST (FilterModelResponse, GainAtTheCutoff)
{
    // The values follow from the formulas above at s = j. For the ladder at resonance 0.5, k is
    // 2.05, and the gain is (1 + 1.025) * 0.25 / (1 - 0.5125) = 2.025 / 1.95, about 0.33 dB.
    const CutoffPointCase cases[] = {
        { FilterType::Clean, 0.0f, 0.0f, -6.0206 },   { FilterType::Clean, 0.0f, 0.5f, 0.0 },
        { FilterType::Clean, 0.0f, 1.0f, -6.0206 },   { FilterType::Clean, 1.0f, 0.0f, toDb (1.0 / 0.02) },
        { FilterType::Clean, 1.0f, 0.5f, 0.0 },       { FilterType::Vintage, 0.0f, 0.0f, -6.0206 },
        { FilterType::SallenKey, 0.0f, 0.0f, -6.0206 }, { FilterType::SallenKey, 0.0f, 1.0f, -6.0206 },
        { FilterType::Ladder, 0.0f, 0.0f, -12.0412 },  { FilterType::Ladder, 0.5f, 0.0f, toDb (2.025 / 1.95) },
    };
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& c : cases)
        {
            auto f = makeFilter (rate, { c.type, 2000.0f, c.res, 0.0f, c.morph });
            const auto h = impulseResponse (f, static_cast<int> (rate / 3.0));
            EXPECT_NEAR (toDb (gainAt (h, 2000.0, rate)), c.expectedDb, 0.05)
                << "type " << static_cast<int> (c.type) << " res " << c.res << " morph " << c.morph << " at " << rate;
        }

    for (double rate : { 48000.0, 96000.0 })
    {
        auto notch = makeFilter (rate, { FilterType::Notch, 2000.0f, 0.5f, 0.0f, 0.5f });
        EXPECT_LT (gainAt (impulseResponse (notch, 65536), 2000.0, rate), 1.0e-3);
    }
}

TEST (FilterModelResponse, ResonancePeakRisesWithResonance)
{
    for (auto type : { FilterType::Clean, FilterType::Vintage, FilterType::Ladder, FilterType::Diode })
    {
        double previousPeak = 0.0;
        for (float res : { 0.0f, 0.3f, 0.6f, 0.9f })
        {
            auto f = makeFilter (48000.0, { type, 1000.0f, res, 0.0f, 0.0f });
            const auto h = impulseResponse (f, 65536);
            // Dividing by the gain at 20 Hz takes out the overall level, which also changes with
            // resonance in some models, and leaves the height of the peak alone.
            const double peak = gainAt (h, 1000.0, 48000.0) / gainAt (h, 20.0, 48000.0);
            // For Clean the ratio follows 1 / k: 0.5, 0.71, 1.23 and 4.59 over the four
            // resonances, so the smallest rise is a factor of about 1.42 against the 1.3 asked
            // for. The first pass merely needs a peak above 0.
            EXPECT_GT (peak, previousPeak * 1.3) << "type " << static_cast<int> (type) << " res " << res;
            previousPeak = peak;
        }
    }
}

// The diode ladder's tuning moves its resonant peak onto the set cutoff, and its level correction gives
// a DC gain of (1 - 0.87 r^4)(1 + 2.05 r) / (1 + 4.1 r).
TEST (FilterModelResponse, DiodePeakSitsOnTheCutoffAndDcGainFollowsTheCorrection)
{
    for (double rate : { 48000.0, 96000.0 })
        for (float res : { 0.0f, 0.5f, 0.9f })
            for (float morph : { 0.0f, 0.5f, 1.0f })
            {
                auto f = makeFilter (rate, { FilterType::Diode, 1000.0f, res, 0.0f, morph });
                const auto h = impulseResponse (f, static_cast<int> (rate / 4.0));
                const double r = res;
                // At r = 0.5 this is 0.9456 * 2.025 / 3.05 = 0.628, or about -4 dB. Morph does not
                // appear in it, so the diode model must give the same DC gain at all three morph
                // values.
                const double dc = (1.0 - 0.87 * std::pow (r, 4)) * (1.0 + 2.05 * r) / (1.0 + 4.1 * r);
                EXPECT_NEAR (toDb (gainAt (h, 0.0, rate)), toDb (dc), 0.05) << res << " " << morph << " " << rate;

                // Only resonance 0 takes this branch. It is checked for falling gain, and the
                // search for a peak is left to the higher resonances.
                if (res < 0.5f)
                {
                    EXPECT_LT (gainAt (h, 4000.0, rate), gainAt (h, 1000.0, rate)); // a low-pass
                    continue;
                }
                double peakFreq = 0.0, peak = 0.0;
                // The scan moves in steps of 10 Hz, so it can't place the peak more finely than
                // that. The tolerance is wider at resonance 0.5, where the peak is less sharp.
                for (double freq = 700.0; freq <= 1400.0; freq += 10.0)
                    if (const double g = gainAt (h, freq, rate); g > peak)
                        peak = g, peakFreq = freq;
                EXPECT_NEAR (peakFreq, 1000.0, res < 0.8f ? 150.0 : 60.0) << res << " " << morph << " " << rate;
            }
}

TEST (FilterModelResponse, FormantPeaksFollowTheVowelAndTheCutoff)
{
    struct Case
    {
        float cutoff, morph;
        double f1, f2, f3;
    };
    // The cutoff scales the formants relative to 1000 Hz, so 2000 doubles them. The vowels lie
    // 0.25 of the morph range apart, and values between two of them are interpolated linearly for
    // each formant.
    const Case cases[] = {
        { 1000.0f, 0.0f, 730.0, 1090.0, 2440.0 },
        { 2000.0f, 0.0f, 1460.0, 2180.0, 4880.0 },
        { 1000.0f, 0.5f, 270.0, 2290.0, 3010.0 },
        { 1000.0f, 0.125f, 630.0, 1465.0, 2460.0 }, // halfway from the first vowel to the second
    };
    const double rate = 48000.0;
    for (const auto& c : cases)
    {
        auto f = makeFilter (rate, { FilterType::Formant, c.cutoff, 1.0f, 0.0f, c.morph });
        const auto h = impulseResponse (f, 65536);
        for (double formant : { c.f1, c.f2, c.f3 })
        {
            double peakFreq = 0.0, peak = 0.0;
            // The range of 10 percent to either side keeps the neighbouring formants out of the
            // search, even for the closest pair at 730 and 1090 Hz. Its steps are a tenth of the
            // tolerance.
            for (double freq = formant * 0.9; freq <= formant * 1.1; freq += formant * 0.002)
                if (const double g = gainAt (h, freq, rate); g > peak)
                    peak = g, peakFreq = freq;
            EXPECT_NEAR (peakFreq, formant, formant * 0.02) << c.cutoff << " " << c.morph;
        }

        // The sum of three band-passes with gains 1, 0.5, 0.25, scaled by 2 q.
        const double q = 0.35 * (1.0 - 0.9) + 0.03;
        // At full resonance q is 0.35 * 0.1 + 0.03 = 0.065. A band-pass of this form peaks at 1 /
        // q, so the factor 2 q brings the peaks to about twice these gains whatever the resonance.
        const double gains[] = { 1.0, 0.5, 0.25 };
        const double formants[] = { c.f1, c.f2, c.f3 };
        for (double freq : { 300.0, 1000.0, 2000.0, 5000.0 })
        {
            cplx expected = 0.0;
            for (int i = 0; i < 3; ++i)
            {
                // Each band-pass is tuned to its own formant, so the same frequency maps to a
                // different s in each term.
                const cplx s = prototypeS (freq, formants[i], rate);
                expected += gains[i] * s / (s * s + q * s + 1.0);
            }
            EXPECT_NEAR (toDb (gainAt (h, freq, rate)), toDb (std::abs (2.0 * q * expected)), 0.05)
                << freq << " with cutoff " << c.cutoff << " and morph " << c.morph;
        }
    }
}

// A comb tuned to 100 Hz at 48 kHz delays by 480 samples; its feedback is (1 - 2 morph) 0.97 res.
TEST (FilterModelComb, DelayAndFeedbackFollowPitchResonanceAndMorph)
{
    struct Case
    {
        float res, morph, feedback;
    };
    const Case cases[] = { { 1.0f, 0.0f, 0.97f }, { 1.0f, 1.0f, -0.97f }, { 1.0f, 0.5f, 0.0f },
                           { 0.0f, 0.0f, 0.0f },  { 0.5f, 0.25f, 0.2425f } };
    for (const auto& c : cases)
    {
        auto f = makeFilter (48000.0, { FilterType::Comb, 100.0f, c.res, 0.0f, c.morph });
        EXPECT_FLOAT_EQ (f.combDelaySamples(), 480.0f);
        EXPECT_NEAR (f.combFeedback(), c.feedback, 1.0e-6f);

        const auto h = impulseResponse (f, 1500, 1.0e-3f);
        // The level drops as the feedback grows in either direction, to make up for the energy the
        // echoes add. With feedback 0.97 it is 0.515, and the first two echoes are about 0.500 and
        // 0.485. With -0.97 the first echo is negative and the second positive again.
        const float level = 1.0f - 0.5f * std::abs (c.feedback);
        EXPECT_NEAR (h[0], level, 1.0e-6f);
        EXPECT_NEAR (h[480], level * c.feedback, 1.0e-4f);
        EXPECT_NEAR (h[960], level * c.feedback * c.feedback, 1.0e-4f);
        // With a whole number of samples as the delay, nothing may leak into the neighbours of an
        // echo or appear between echoes, so the comparison with 0 is exact.
        for (int n : { 1, 240, 479, 481, 959 })
            EXPECT_EQ (h[static_cast<std::size_t> (n)], 0.0f) << n;
    }
}

TEST (FilterModelComb, ResponsePeaksAtThePitchAndItsHarmonics)
{
    auto f = makeFilter (48000.0, { FilterType::Comb, 100.0f, 0.5f, 0.0f, 0.0f });
    const auto h = impulseResponse (f, 32768);
    const double fb = 0.485, level = 1.0 - 0.5 * fb;
    for (double freq : { 100.0, 150.0, 200.0, 250.0, 1000.0 })
    {
        // At multiples of 100 Hz the echo returns in phase and the gain is 0.7575 / 0.515 = 1.47.
        // At 150 and 250 Hz it returns inverted and the gain falls to 0.7575 / 1.485 = 0.51.
        const cplx expected = level / (1.0 - fb * std::polar (1.0, -2.0 * pi * freq * 480.0 / 48000.0));
        EXPECT_NEAR (toDb (gainAt (h, freq, 48000.0)), toDb (std::abs (expected)), 0.05) << freq;
    }
}

TEST (FilterModelComb, FractionalDelayInterpolatesLinearly)
{
    // This pitch makes a delay of 480.25 samples. Linear interpolation splits the first echo, with
    // three quarters on sample 480 and one quarter on sample 481.
    auto f = makeFilter (48000.0, { FilterType::Comb, 48000.0f / 480.25f, 0.5f, 0.0f, 0.0f });
    const auto h = impulseResponse (f, 1000, 1.0e-3f);
    const float echo = 0.485f * (1.0f - 0.5f * 0.485f);
    EXPECT_NEAR (h[480], 0.75f * echo, 1.0e-4f);
    EXPECT_NEAR (h[481], 0.25f * echo, 1.0e-4f);
}

TEST (FilterModelSettings, ClampsToTheUsableRange)
{
    struct Case
    {
        double rate;
        float cutoffIn, resIn, driveIn, morphIn;
        float cutoff, res, drive, morph;
    };
    // The cutoff is kept between 20 Hz and 0.45 times the rate, and the other settings between 0
    // and 1. Non-finite values go to the lower limit, including positive infinity, which is not
    // treated as a very high cutoff.
    const Case cases[] = {
        { 48000.0, 25000.0f, 0.5f, 0.5f, 0.5f, 21600.0f, 0.5f, 0.5f, 0.5f },
        { 48000.0, 5.0f, -1.0f, 2.0f, 3.0f, 20.0f, 0.0f, 1.0f, 1.0f },
        { 44100.0, 20000.0f, 0.0f, 0.0f, 0.0f, 19845.0f, 0.0f, 0.0f, 0.0f },
        { 96000.0, 20000.0f, 0.0f, 0.0f, 0.0f, 20000.0f, 0.0f, 0.0f, 0.0f },
        { 48000.0, NAN, NAN, NAN, NAN, 20.0f, 0.0f, 0.0f, 0.0f },
        { 48000.0, INFINITY, 0.2f, -INFINITY, 0.2f, 20.0f, 0.2f, 0.0f, 0.2f },
    };
    for (const auto& c : cases)
    {
        FilterModel f;
        f.prepare (c.rate);
        f.setParameters (0, c.cutoffIn, c.resIn, c.driveIn, c.morphIn);
        EXPECT_FLOAT_EQ (f.cutoff(), c.cutoff) << c.cutoffIn << " at " << c.rate;
        EXPECT_FLOAT_EQ (f.resonance(), c.res);
        EXPECT_FLOAT_EQ (f.drive(), c.drive);
        EXPECT_FLOAT_EQ (f.morph(), c.morph);
    }

    FilterModel f;
    // Out-of-range type numbers go to the nearest end of the list. This filter has not been
    // prepared, so settings must also be accepted before the first prepare.
    f.setParameters (42, 1000.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ (f.type(), FilterType::Notch);
    f.setParameters (-3, 1000.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ (f.type(), FilterType::Clean);
}

TEST (FilterModelSettings, DiodeTuningRisesAtLowResonance)
{
    // cutoff() returns the tuned frequency, not the one that was set. The tuning raises it by two
    // octaves at resonance 0, half an octave at 0.5 and none at 1, on top of the fixed factor
    // 1.044932.
    const std::pair<float, float> cases[] = { { 0.0f, 1000.0f * 1.044932f * 4.0f }, { 1.0f, 1044.932f },
                                              { 0.5f, 1000.0f * 1.044932f * std::exp2 (0.5f) } };
    for (auto [res, expected] : cases)
    {
        auto f = makeFilter (48000.0, { FilterType::Diode, 1000.0f, res, 0.0f, 0.0f });
        EXPECT_NEAR (f.cutoff(), expected, 0.01f) << res;
    }
    auto high = makeFilter (48000.0, { FilterType::Diode, 20000.0f, 0.0f, 0.0f, 0.0f });
    // The limit applies after the tuning: 20000 Hz would be raised to about 83.6 kHz, so it must
    // be held at 0.45 times the rate.
    EXPECT_FLOAT_EQ (high.cutoff(), 21600.0f);
}

TEST (FilterModelSettings, CombBufferCoversTheLowestPitchAndNeverShrinks)
{
    FilterModel f;
    f.prepare (192000.0);
    // The lowest pitch of 20 Hz needs 9600 samples at 192 kHz and 2205 at 44.1 kHz. The lengths
    // 16384 and 4096 are the next powers of two. Preparing for a lower rate keeps the longer
    // buffer.
    EXPECT_EQ (f.combBufferLength(), 16384);
    f.prepare (44100.0);
    EXPECT_EQ (f.combBufferLength(), 16384);
    FilterModel g;
    g.prepare (44100.0);
    EXPECT_EQ (g.combBufferLength(), 4096);

    // The lowest pitch at the highest rate still fits, and the longest delay is used in full.
    f.prepare (192000.0);
    f.setParameters (static_cast<int> (FilterType::Comb), 20.0f, 0.5f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ (f.combDelaySamples(), 9600.0f);
    const auto h = impulseResponse (f, 9700, 1.0e-3f);
    // The first echo should be about 0.485 * 0.7575 = 0.367. A delay line too short for 9600
    // samples would put it somewhere else.
    EXPECT_GT (std::abs (h[9600]), 0.3f);
}

// Drive 0 keeps the filter linear; drive 1 puts a gain of 7 into the saturator and 2/3 after it.
TEST (FilterModelDrive, ZeroIsLinearAndFullDriveSaturates)
{
    for (int type = 0; type < filterTypeCount; ++type)
    {
        auto a = makeFilter (48000.0, { static_cast<FilterType> (type), 800.0f, 0.3f, 0.0f, 0.0f });
        auto b = makeFilter (48000.0, { static_cast<FilterType> (type), 800.0f, 0.3f, 0.0f, 0.0f });
        const auto linear = type == 0 || type == 6 || type == 7; // the comb saturates its feedback
        if (! linear)
            continue;
        for (int n = 0; n < 2000; ++n)
        {
            float x = 0.3f * std::sin (0.05f * static_cast<float> (n));
            // Scaling by 4 changes only the exponent of a float, not its rounding, so a linear
            // filter must give exactly four times the output. Another factor, such as 3, would
            // need a tolerance.
            float l1 = x, r1 = x, l2 = 4.0f * x, r2 = 4.0f * x;
            a.process (l1, r1);
            b.process (l2, r2);
            ASSERT_EQ (4.0f * l1, l2) << "type " << type << " sample " << n;
        }
    }

    // Small-signal gain at DC: Clean low-pass, drive 1: 7 x 2/3.
    auto driven = makeFilter (48000.0, { FilterType::Clean, 1000.0f, 0.0f, 1.0f, 0.0f });
    // The input is so small that even seven times as much stays in the straight part of the
    // saturator. 4800 samples are 0.1 s, ample for a 1 kHz low-pass to settle.
    float l = 0.0f, r = 0.0f;
    for (int n = 0; n < 4800; ++n)
    {
        l = r = 1.0e-4f;
        driven.process (l, r);
    }
    EXPECT_NEAR (l / 1.0e-4f, 14.0f / 3.0f, 1.0e-3f);

    // A loud DC input saturates: the output settles at the saturator's ceiling times 2/3.
    for (int n = 0; n < 4800; ++n)
    {
        // The drive turns 10 into 70, far above the saturator's ceiling of 1.
        l = r = 10.0f;
        driven.process (l, r);
    }
    EXPECT_NEAR (l, 2.0f / 3.0f, 1.0e-4f);
}

TEST (FilterModelState, UnchangedSettingsLeaveTheSoundAloneAndATypeChangeResets)
{
    auto a = makeFilter (48000.0, { FilterType::Ladder, 600.0f, 0.8f, 0.2f, 0.0f });
    auto b = makeFilter (48000.0, { FilterType::Ladder, 600.0f, 0.8f, 0.2f, 0.0f });
    for (int n = 0; n < 3000; ++n)
    {
        // One filter is given the same settings again at every interval and the other is left
        // alone. Repeating them must not start a glide or touch the state, or the two would drift
        // apart.
        if (n % 16 == 0)
            a.setParameters (static_cast<int> (FilterType::Ladder), 600.0f, 0.8f, 0.2f, 0.0f, 16);
        // The input stops after 500 samples, so most of the comparison covers the resonant tail,
        // where a small disturbance of the state would show.
        const float x = n < 500 ? 0.5f * std::sin (0.1f * static_cast<float> (n)) : 0.0f;
        float l1 = x, r1 = -x, l2 = x, r2 = -x;
        a.process (l1, r1);
        b.process (l2, r2);
        ASSERT_EQ (l1, l2);
        ASSERT_EQ (r1, r2);
    }

    // Ringing Clean filter switched to Ladder: from then on it sounds like a fresh ladder.
    auto ringing = makeFilter (48000.0, { FilterType::Clean, 600.0f, 1.0f, 0.0f, 0.0f });
    impulseResponse (ringing, 100, 0.5f);
    // A glide of 16 samples is asked for, but a change of type resets the state and applies the
    // settings at once.
    ringing.setParameters (static_cast<int> (FilterType::Ladder), 600.0f, 0.5f, 0.0f, 0.0f, 16);
    EXPECT_FALSE (ringing.isGliding());
    auto fresh = makeFilter (48000.0, { FilterType::Ladder, 600.0f, 0.5f, 0.0f, 0.0f });
    EXPECT_EQ (impulseResponse (ringing, 2000), impulseResponse (fresh, 2000));
}

// The display builds a fresh model, feeds an impulse of 0.05 and reads 4096 samples: equal settings
// give equal curves, and reset returns a used filter to that same state.
TEST (FilterModelState, ResponseIsAPureFunctionOfTheSettings)
{
    for (int type = 0; type < filterTypeCount; ++type)
    {
        const Settings s { static_cast<FilterType> (type), 700.0f, 0.9f, 0.4f, 0.3f };
        auto a = makeFilter (48000.0, s);
        auto b = makeFilter (48000.0, s);
        const auto first = impulseResponse (a, 4096, 0.05f);
        EXPECT_EQ (first, impulseResponse (b, 4096, 0.05f)) << type;
        // reset clears the signal state and keeps the settings, so the filter can be measured
        // again without another setParameters call.
        a.reset();
        EXPECT_EQ (first, impulseResponse (a, 4096, 0.05f)) << type;
    }
}

TEST (FilterModelState, BlockAndSampleProcessingAgree)
{
    for (int type = 0; type < filterTypeCount; ++type)
    {
        auto a = makeFilter (96000.0, { static_cast<FilterType> (type), 300.0f, 0.7f, 0.5f, 0.6f });
        auto b = a;
        std::vector<float> l (4096), r (4096);
        for (std::size_t n = 0; n < l.size(); ++n)
        {
            l[n] = std::sin (0.01f * static_cast<float> (n));
            r[n] = 0.5f * std::cos (0.03f * static_cast<float> (n));
        }
        // processBlock works in place, so the second filter needs its own copy of the input, taken
        // before the first block.
        auto l2 = l, r2 = r;
        for (std::size_t start = 0; start < l.size(); start += 64)
        {
            // A new cutoff in every block of 64, with a glide of 64, keeps the coefficients moving
            // to the end of the block. The mix is 0.5 for the first 32 blocks and then returns to
            // 1, so the mixed path, the change between the two and the fully wet path are all
            // compared.
            const float cutoff = 300.0f + static_cast<float> (start);
            a.setParameters (type, cutoff, 0.7f, 0.5f, 0.6f, 64);
            b.setParameters (type, cutoff, 0.7f, 0.5f, 0.6f, 64);
            a.setMix (start < 2048 ? 0.5f : 1.0f, 64);
            b.setMix (start < 2048 ? 0.5f : 1.0f, 64);
            a.processBlock (l.data() + start, r.data() + start, 64);
            for (std::size_t n = start; n < start + 64; ++n)
                b.process (l2[n], r2[n]);
        }
        EXPECT_EQ (l, l2) << type;
        EXPECT_EQ (r, r2) << type;
    }
}

TEST (FilterModelMix, DryWetBlendsInputAndFilteredSignal)
{
    for (float mix : { 0.0f, 0.25f, 0.5f, 1.0f })
        for (int type : { 0, 1, 5, 7 })
        {
            auto mixed = makeFilter (48000.0, { static_cast<FilterType> (type), 500.0f, 0.6f, 0.0f, 0.0f });
            // The copy is taken before setMix, so it stays fully wet and supplies the filtered
            // signal for the expected blend.
            auto wet = mixed;
            mixed.setMix (mix);
            for (int n = 0; n < 2000; ++n)
            {
                const float x = std::sin (0.2f * static_cast<float> (n)) + 0.3f * std::sin (0.01f * static_cast<float> (n));
                float l = x, r = x, wl = x, wr = x;
                mixed.process (l, r);
                wet.process (wl, wr);
                const float expected = x + mix * (wl - x);
                // The two ends have to be exact: mix 0 passes the input bit for bit and mix 1
                // gives the bare filter output. Between them rounding is allowed for.
                if (mix == 0.0f)
                    ASSERT_EQ (l, x);
                else if (mix == 1.0f)
                    ASSERT_EQ (l, wl);
                else
                    ASSERT_NEAR (l, expected, 1.0e-6f);
            }
        }

    // At the notch frequency half the mix leaves half the level.
    auto notch = makeFilter (48000.0, { FilterType::Notch, 1000.0f, 0.0f, 0.0f, 0.5f });
    notch.setMix (0.5f);
    EXPECT_NEAR (gainAt (impulseResponse (notch, 65536), 1000.0, 48000.0), 0.5, 1.0e-3);
}

TEST (FilterModelMix, MixGlidesAcrossTheInterval)
{
    FilterModel f;
    f.setParameters (0, 200.0f, 0.0f, 0.0f, 0.0f);
    // The mix moves from fully wet to fully dry over 16 samples, so the dry share grows with every
    // sample and is 1 on the last.
    f.setMix (0.0f, 16);
    float previousDryShare = 0.0f;
    for (int n = 0; n < 16; ++n)
    {
        float l = 1.0f, r = 1.0f;
        f.process (l, r);
        // With a filter output near 0 after a step, the output is about the dry share of the input.
        EXPECT_GT (l, previousDryShare) << n;
        previousDryShare = l;
    }
    EXPECT_NEAR (previousDryShare, 1.0f, 1.0e-6f);
    float l = 0.25f, r = 0.25f;
    // Once the glide has ended at mix 0, the input must pass unchanged, however far the filter's
    // own output is from it.
    f.process (l, r);
    EXPECT_EQ (l, 0.25f);
}

// Renders a resonant low-pass whose cutoff sweeps from 200 Hz to 5 kHz in one second, the cutoff set
// once per 16-sample interval (with or without glide) or at every sample (the smooth reference).
std::vector<float> renderSweep (FilterType type, int interval, int glide)
{
    const double rate = 48000.0;
    FilterModel f;
    f.prepare (rate);
    std::vector<float> out (48000);
    for (int n = 0; n < 48000; ++n)
    {
        if (n % interval == 0)
        {
            // The sweep is exponential: 200 Hz at the start, 1000 Hz halfway and almost 5000 Hz at
            // the end.
            const float cutoff = 200.0f * std::pow (25.0f, static_cast<float> (n) / 48000.0f);
            const float morph = type == FilterType::Notch ? 1.0f : 0.0f; // a wide notch
            f.setParameters (static_cast<int> (type), cutoff, 0.85f, 0.0f, morph, glide);
        }
        float l = 0.3f * std::sin (2.0f * static_cast<float> (pi) * 440.0f * static_cast<float> (n) / 48000.0f);
        float r = l;
        f.process (l, r);
        out[static_cast<std::size_t> (n)] = l;
    }
    return out;
}

// Energy of the sidebands that updating once per 16 samples (3 kHz at 48 kHz) puts around the interval
// rate's harmonics on the 440 Hz tone.
double zipperEnergy (const std::vector<float>& y)
{
    double energy = 0.0;
    // A step at every interval modulates the tone at 3 kHz and its multiples, so its energy
    // appears 440 Hz to either side of them: 2560 and 3440 Hz for the first.
    for (double harmonic : { 3000.0, 6000.0, 9000.0 })
        for (double side : { -440.0, 440.0 })
        {
            cplx sum = 0.0;
            const double w = 2.0 * pi * (harmonic + side) / 48000.0;
            for (std::size_t n = 0; n < y.size(); ++n)
            {
                // The Hann window keeps the strong 440 Hz tone from leaking into the sidebands,
                // where it would hide the steps being measured.
                const double window = 0.5 - 0.5 * std::cos (2.0 * pi * static_cast<double> (n) / static_cast<double> (y.size()));
                sum += window * y[n] * std::polar (1.0, -w * static_cast<double> (n));
            }
            energy += std::norm (sum);
        }
    return energy;
}

TEST (FilterModelGlide, GlidingTheCutoffRemovesTheIntervalSteps)
{
    for (auto type : { FilterType::Clean, FilterType::Ladder, FilterType::Diode, FilterType::Vintage,
                       FilterType::SallenKey, FilterType::Formant, FilterType::Notch })
    {
        const double smooth = zipperEnergy (renderSweep (type, 1, 0));
        const double stepped = zipperEnergy (renderSweep (type, 16, 0));
        const double glided = zipperEnergy (renderSweep (type, 16, 16));
        // The glide must take away at least 99 percent of the sideband energy. The second limit
        // uses the per-sample sweep as its reference, because a moving filter puts some energy
        // there even without steps.
        EXPECT_LT (glided, 0.01 * stepped) << "type " << static_cast<int> (type);
        EXPECT_LT (glided, 1.5 * smooth) << "type " << static_cast<int> (type);
    }
}

TEST (FilterModelGlide, LandsExactlyOnTheNewSettings)
{
    auto glided = makeFilter (48000.0, { FilterType::Clean, 500.0f, 0.5f, 0.0f, 0.0f });
    glided.setParameters (0, 2000.0f, 0.5f, 0.0f, 0.0f, 32);
    EXPECT_TRUE (glided.isGliding());
    // This runs the filter for exactly the 32 samples of the glide. The reset that follows removes
    // the ringing, so the comparison with a directly set filter depends on the coefficients alone.
    // Equality to the bit means that the glide ends on the target itself, not on a sum of rounded
    // increments.
    impulseResponse (glided, 32, 0.0f + 1.0e-3f);
    EXPECT_FALSE (glided.isGliding());
    glided.reset();
    auto direct = makeFilter (48000.0, { FilterType::Clean, 2000.0f, 0.5f, 0.0f, 0.0f });
    EXPECT_EQ (impulseResponse (glided, 1000), impulseResponse (direct, 1000));

    // After a reset (a fresh note) the next settings apply at once.
    glided.setParameters (0, 300.0f, 0.5f, 0.0f, 0.0f, 32);
    EXPECT_FALSE (glided.isGliding());
}

// A voice resets its filter when a note starts, and the note's first settings may be the ones the
// previous note ended with: the change after them must still glide, as on a fresh filter.
TEST (FilterModelGlide, AfterAResetTheFirstSettingsApplyAndTheNextOnesGlide)
{
    for (auto type : { FilterType::Clean, FilterType::Ladder, FilterType::Comb, FilterType::Formant })
    {
        SCOPED_TRACE (static_cast<int> (type));
        const Settings before { type, 400.0f, 0.6f, 0.3f, 0.2f };
        const auto apply = [] (FilterModel& f, const Settings& s) {
            f.setParameters (static_cast<int> (s.type), s.cutoff, s.res, s.drive, s.morph, 16);
        };
        // Plays the start of a note: its first settings for 16 samples, then a new cutoff that has
        // to glide. Both responses are joined so that one comparison covers the opening and the
        // glide.
        const auto note = [&] (FilterModel& f) {
            apply (f, before);
            const auto opening = impulseResponse (f, 16, 0.05f);
            apply (f, { type, 1500.0f, 0.6f, 0.3f, 0.2f });
            EXPECT_TRUE (f.isGliding());
            auto response = impulseResponse (f, 256, 0.05f);
            response.insert (response.begin(), opening.begin(), opening.end());
            return response;
        };

        FilterModel fresh;
        fresh.prepare (48000.0);
        const auto expected = note (fresh);

        // This filter already holds the settings the note begins with, so setParameters sees no
        // difference in them. The reset must still make them count as the first settings, or the
        // change of cutoff after them would be handled differently from that on a fresh filter.
        auto used = makeFilter (48000.0, before);
        impulseResponse (used, 500, 0.5f);
        used.reset();
        EXPECT_EQ (note (used), expected);
    }
}

// Loud noise through every model at every rate with extreme settings, then silence: the output stays
// finite and bounded, and what does not self-oscillate dies away.
TEST (FilterModelStability, ExtremeSettingsAtEveryRateWithLoudNoise)
{
    // The fixed seed makes a failure repeatable. The generator relies on unsigned wrap-around, and
    // its top 24 bits are scaled to the range from -1 to 1.
    std::uint32_t seed = 1;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float> (seed >> 8) / 8388607.5f - 1.0f;
    };
    for (double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        for (int type = 0; type < filterTypeCount; ++type)
            for (float cutoff : { 20.0f, 3000.0f, static_cast<float> (rate / 4.0), 20000.0f })
                for (float res : { 0.0f, 0.95f, 1.0f })
                    for (float drive : { 0.0f, 1.0f })
                        for (float morph : { 0.0f, 1.0f })
                        {
                            auto f = makeFilter (rate, { static_cast<FilterType> (type), cutoff, res, drive, morph });
                            float peak = 0.0f, tail = 0.0f;
                            for (int n = 0; n < 4000; ++n)
                            {
                                // Noise of up to 20 plays for 2000 samples and silence follows.
                                // The tail is measured over the last 1000 samples, after a gap of
                                // 1000.
                                const float loud = n < 2000 ? 20.0f : 0.0f;
                                float l = loud * noise(), r = loud * noise();
                                f.process (l, r);
                                ASSERT_TRUE (std::isfinite (l) && std::isfinite (r))
                                    << "type " << type << " rate " << rate << " cutoff " << cutoff << " res " << res;
                                peak = std::max ({ peak, std::abs (l), std::abs (r) });
                                if (n >= 3000)
                                    tail = std::max ({ tail, std::abs (l), std::abs (r) });
                            }
                            EXPECT_LT (peak, 500.0f) << "type " << type << " rate " << rate << " cutoff " << cutoff
                                                     << " res " << res << " drive " << drive << " morph " << morph;
                            // The limit is loose because full resonance is among the settings, and
                            // there the ladder's feedback of 4.1 is enough to keep it sounding on
                            // its own.
                            EXPECT_LT (tail, 20.0f) << "type " << type << " rate " << rate << " cutoff " << cutoff
                                                    << " res " << res << " drive " << drive << " morph " << morph;
                        }
}

// Below full resonance nothing keeps sounding once a loud input stops, also with the cutoff high up
// where the saturating models update their nonlinear terms over few samples per cycle.
TEST (FilterModelStability, FallsSilentAfterLoudInputBelowFullResonance)
{
    std::uint32_t seed = 3;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float> (seed >> 8) / 8388607.5f - 1.0f;
    };
    for (double rate : { 44100.0, 48000.0 })
        for (int type = 0; type < filterTypeCount; ++type)
            for (float cutoff : { 2000.0f, 11025.0f, 12000.0f, 16000.0f, 20000.0f })
                for (float res : { 0.85f, 0.9f, 0.95f })
                    for (float drive : { 0.0f, 1.0f })
                    {
                        auto f = makeFilter (rate, { static_cast<FilterType> (type), cutoff, res, drive, 0.0f });
                        float tail = 0.0f;
                        // The measurement starts an eighth of a second after the noise ends, 6000
                        // samples at 48 kHz. At resonance 0.95 the ladder's feedback is 3.895,
                        // still under 4, and the SallenKey damping is 0.0525, still above 0, so
                        // their linear models die away.
                        const int silenceFrom = 4000, measureFrom = silenceFrom + static_cast<int> (rate / 8.0);
                        for (int n = 0; n < measureFrom + 500; ++n)
                        {
                            float l = n < silenceFrom ? 2.0f * noise() : 0.0f, r = l;
                            f.process (l, r);
                            if (n >= measureFrom)
                                tail = std::max (tail, std::abs (l));
                        }
                        EXPECT_LT (tail, 0.01f) << "type " << type << " rate " << rate << " cutoff " << cutoff
                                                << " res " << res << " drive " << drive;
                    }
}

// Settings thrown around every interval, with glides, while loud noise plays.
TEST (FilterModelStability, RandomSettingsEveryIntervalStayBounded)
{
    std::uint32_t seed = 7;
    // Gives values from 0 up to but not including 1.
    auto uniform = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float> (seed >> 8) / 16777216.0f;
    };
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (int type = 0; type < filterTypeCount; ++type)
        {
            FilterModel f;
            f.prepare (rate);
            float peak = 0.0f;
            for (int n = 0; n < 96000; ++n)
            {
                // The power spreads the cutoff evenly over the octaves from 20 Hz to 20 kHz; a
                // draw of 0.5 gives about 632 Hz. The glide is as long as the interval, so the
                // settings keep moving all the time.
                if (n % 16 == 0)
                    f.setParameters (type, 20.0f * std::pow (1000.0f, uniform()), uniform(), uniform(), uniform(), 16);
                float l = 8.0f * (uniform() - 0.5f), r = 8.0f * (uniform() - 0.5f);
                f.process (l, r);
                ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << "type " << type << " rate " << rate;
                peak = std::max ({ peak, std::abs (l), std::abs (r) });
            }
            EXPECT_LT (peak, 200.0f) << "type " << type << " rate " << rate;
        }
}

TEST (FilterModelStability, NonFiniteAndHugeInputsDoNotPoisonTheFilter)
{
    for (int type = 0; type < filterTypeCount; ++type)
    {
        auto f = makeFilter (48000.0, { static_cast<FilterType> (type), 800.0f, 1.0f, 0.0f, 0.2f });
        // The largest value is close to the limit of a float, about 3.4e38, so even a small gain
        // on it would overflow inside the filter.
        const float inputs[] = { NAN, INFINITY, -INFINITY, 1.0e30f, -1.0e30f, 3.0e38f };
        for (float x : inputs)
        {
            float l = x, r = x;
            f.process (l, r);
            EXPECT_TRUE (std::isfinite (l) && std::isfinite (r)) << "type " << type << " input " << x;
        }
        float last = 0.0f;
        // A recursive filter that once stored a NaN or an infinity would keep returning it. A
        // second of ordinary signal shows that the state has recovered and that the output comes
        // back to a normal size.
        for (int n = 0; n < 48000; ++n)
        {
            float l = 0.1f * std::sin (0.05f * static_cast<float> (n)), r = l;
            f.process (l, r);
            ASSERT_TRUE (std::isfinite (l)) << "type " << type;
            last = l;
        }
        EXPECT_LT (std::abs (last), 50.0f);
    }
}
} // namespace
} // namespace quillotone
