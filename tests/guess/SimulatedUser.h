/*
 * Plays the part of a person in tests of the guessing engine: it knows a hidden target sound and
 * answers which tile, slider position or rating fits best. Each answer goes through
 * distancesToTarget, which turns the sounds into impressions and measures them against the
 * target's. Impressions come from audio rendered on the shared listening threads and are cached by
 * the exact parameter values, so a sound is rendered only once per user. A free function at the
 * end makes reproducible hidden targets.
 */
#pragma once

#include "guess/GuessEngine.h"
#include "guess/GuessListener.h"
#include "tests/guess/ListeningThreads.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <numeric>
#include <vector>

namespace quillotone::guess::testing
{

// What the simulated user hears of a sound: the level-free spectrum of the held note in
// log-spaced bands and the level over time, both in dB.
struct Impression
{
    // The bands run from 60 Hz to 10 kHz, each reaching about 1.29 times as high as the one
    // before. The lowest, 60 to 77 Hz, holds a single FFT bin (70.3 Hz), so many more bands would
    // leave some empty.
    static constexpr int bandCount = 20;
    static constexpr int envelopeCount = 16;
    std::array<float, bandCount> bands {};
    std::array<float, envelopeCount> envelope {};
};

// Answers by how close a sound sounds to a hidden target, judged on renders of its own (not on
// the engine's descriptor or distances).
class SimulatedUser
{
public:
    // Keeps a reference to the threads, which must outlive this object. Rendering the target here
    // also puts it in the cache, so a proposal with the same values has a distance of zero.
    SimulatedUser (const std::vector<float>& targetSound, ListeningThreads& renderThreads) : threads (renderThreads)
    {
        target = impressionsOf ({ targetSound }).front();
    }

    double distanceToTarget (const std::vector<float>& sound) { return distancesToTarget ({ sound }).front(); }

    std::vector<double> distancesToTarget (const std::vector<std::vector<float>>& sounds)
    {
        std::vector<double> out;
        for (const auto& impression : impressionsOf (sounds))
            out.push_back (distance (impression, target));
        return out;
    }

    int closestTile (const std::vector<Candidate>& tiles)
    {
        std::vector<std::vector<float>> sounds;
        for (const auto& t : tiles)
            sounds.push_back (t.values);
        const auto d = distancesToTarget (sounds);
        // A tie goes to the first tile. The list should not be empty, as the result would still be
        // 0.
        return static_cast<int> (std::min_element (d.begin(), d.end()) - d.begin());
    }

    // Tries the slider at nine positions and keeps the one that sounds closest.
    double bestPosition (const GuessEngine& engine, const LineProposal& line)
    {
        // The lambda holds references to the engine and the line, which is fine because it is used
        // up before this call returns.
        return bestPositionAlong ([&engine, &line] (double x) { return engine.pointOnLine (line, x); });
    }

    // As bestPosition, for a line given by the sound at each position 0..1.
    template <typename PointAt>
    double bestPositionAlong (PointAt pointAt)
    {
        // All nine points are collected before any is judged, so that they can be rendered in
        // parallel. The answer is a multiple of 0.125: the point at index 3 gives 0.375.
        std::vector<std::vector<float>> points;
        for (int k = 0; k <= 8; ++k)
            points.push_back (pointAt (k / 8.0));
        const auto d = distancesToTarget (points);
        return static_cast<double> (std::min_element (d.begin(), d.end()) - d.begin()) / 8.0;
    }

    // "Hot" for a big step towards the target, "Way off" for a big step away.
    int rating (const std::vector<float>& rated, const std::vector<float>& before)
    {
        const auto d = distancesToTarget ({ rated, before });
        // Below 1 means the new sound is closer: going from 2.0 to 0.9 gives 0.45 and a 5, while
        // going from 2.0 to 3.0 gives 1.5 and a 2. The lower bound avoids dividing by zero when
        // the earlier sound already matched; staying on the target then rates 5, and a clear step
        // away rates 1.
        const double ratio = d[0] / std::max (d[1], 1e-9);
        if (ratio < 0.5)
            return 5;
        if (ratio < 0.9)
            return 4;
        if (ratio < 1.1)
            return 3;
        return ratio < 1.6 ? 2 : 1;
    }

private:
    ListeningThreads& threads;
    // Keyed by the complete parameter vector, so the smallest change in one value counts as a new
    // sound. Entries stay for the lifetime of the user.
    std::map<std::vector<float>, Impression> heard;
    Impression target;

    // Differences are counted in units of 12 dB, and each part is averaged over its own length, so
    // 20 bands weigh no more than 16 levels. Being 12 dB off in every band with the same envelope
    // gives 1.0.
    static double distance (const Impression& a, const Impression& b)
    {
        double spectrum = 0.0;
        for (std::size_t k = 0; k < a.bands.size(); ++k)
            spectrum += std::pow ((a.bands[k] - b.bands[k]) / 12.0, 2.0);
        double level = 0.0;
        for (std::size_t k = 0; k < a.envelope.size(); ++k)
            level += std::pow ((a.envelope[k] - b.envelope[k]) / 12.0, 2.0);
        return std::sqrt (spectrum / a.bands.size() + level / a.envelope.size());
    }

    std::vector<Impression> impressionsOf (const std::vector<std::vector<float>>& sounds)
    {
        // Duplicates within one request are dropped as well, so that no sound is rendered twice in
        // the same batch.
        std::vector<std::vector<float>> unheard;
        for (const auto& s : sounds)
            if (! heard.contains (s) && std::find (unheard.begin(), unheard.end(), s) == unheard.end())
                unheard.push_back (s);
        std::vector<Impression> fresh (unheard.size());
        // Each job writes only its own element of a vector that already has its final size, and
        // the map is left alone until forEach is done, so no lock is needed here. This relies on
        // forEach returning only after the last job.
        threads.forEach (unheard.size(), [&] (GuessListener& ears, std::size_t i) {
            ears.render (unheard[i]);
            fresh[i] = impressionOfRender (ears.lastRender());
        });
        for (std::size_t i = 0; i < unheard.size(); ++i)
            heard.emplace (unheard[i], fresh[i]);

        std::vector<Impression> out;
        // Reads from the cache in the order of the request, so results line up with the input and
        // repeated sounds get equal answers.
        for (const auto& s : sounds)
            out.push_back (heard.at (s));
        return out;
    }

    static Impression impressionOfRender (const juce::AudioBuffer<float>& audio)
    {
        std::vector<float> mono (static_cast<std::size_t> (audio.getNumSamples()));
        // Reads channels 0 and 1, so the render has to be stereo.
        for (int i = 0; i < audio.getNumSamples(); ++i)
            mono[static_cast<std::size_t> (i)] = 0.5f * (audio.getSample (0, i) + audio.getSample (1, i));
        Impression impression;
        impression.bands = spectrumOf (mono);
        impression.envelope = envelopeOf (mono);
        return impression;
    }

    static std::array<float, Impression::bandCount> spectrumOf (const std::vector<float>& mono)
    {
        constexpr int order = 11;
        constexpr int size = 1 << order;
        // Must match the sample rate of the renders, or every band edge would shift.
        constexpr double rate = 24000.0;
        const juce::dsp::FFT fft (order);
        std::vector<double> power (size / 2, 0.0);
        // The transform works in place and needs twice the FFT size. Its output overwrites the
        // frame, which is why the frame is cleared before each use.
        std::vector<float> frame (2 * size);
        // Starts 50 ms in, past the onset, and ends within the first half second. With
        // half-overlapping frames the starts are 1200, 2224 and so on up to 9392, nine in all, so
        // the render needs at least 11440 samples.
        for (std::size_t start = 1200; start + size <= 12000; start += size / 2)
        {
            std::fill (frame.begin(), frame.end(), 0.0f);
            for (int i = 0; i < size; ++i)
                frame[static_cast<std::size_t> (i)] = mono[start + static_cast<std::size_t> (i)] * static_cast<float> (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * i / size));
            fft.performFrequencyOnlyForwardTransform (frame.data());
            for (int k = 0; k < size / 2; ++k)
                power[static_cast<std::size_t> (k)] += static_cast<double> (frame[static_cast<std::size_t> (k)]) * frame[static_cast<std::size_t> (k)];
        }

        std::array<float, Impression::bandCount> bands {};
        for (int b = 0; b < Impression::bandCount; ++b)
        {
            const double lo = 60.0 * std::pow (10000.0 / 60.0, b / double (Impression::bandCount));
            const double hi = 60.0 * std::pow (10000.0 / 60.0, (b + 1) / double (Impression::bandCount));
            // Keeps the logarithm finite: a band with no energy comes out at -120 dB.
            double sum = 1e-12;
            for (int k = 0; k < size / 2; ++k)
            {
                const double f = k * rate / size;
                if (f >= lo && f < hi)
                    sum += power[static_cast<std::size_t> (k)];
            }
            bands[static_cast<std::size_t> (b)] = static_cast<float> (10.0 * std::log10 (sum));
        }
        // A change in volume adds the same number of dB to each band, so subtracting the mean
        // removes it. The floor is applied afterwards and stops near-empty bands from ruling the
        // distance.
        const float mean = std::accumulate (bands.begin(), bands.end(), 0.0f) / Impression::bandCount;
        for (auto& b : bands)
            b = std::max (b - mean, -60.0f);
        return bands;
    }

    static std::array<float, Impression::envelopeCount> envelopeOf (const std::vector<float>& mono)
    {
        std::array<float, Impression::envelopeCount> levels {};
        // Samples left over after 16 equal windows are ignored. The render needs at least 16
        // samples, since the window length is a divisor below.
        const std::size_t window = mono.size() / Impression::envelopeCount;
        for (std::size_t w = 0; w < levels.size(); ++w)
        {
            double sum = 1e-12;
            for (std::size_t i = w * window; i < (w + 1) * window; ++i)
                sum += static_cast<double> (mono[i]) * mono[i];
            levels[w] = static_cast<float> (10.0 * std::log10 (sum / static_cast<double> (window)));
        }
        // Levels are relative to the loudest window, which becomes 0 dB, so only the shape over
        // time is compared and not the volume.
        const float peak = *std::max_element (levels.begin(), levels.end());
        for (auto& l : levels)
            l = std::max (l - peak, -60.0f);
        return levels;
    }
};

// A hidden target near one category's seed.
inline std::vector<float> targetNear (const GuessEngine& engine, SoundCategory c, std::uint64_t seed)
{
    // The generator is seeded from the argument, so the same category and seed give the same
    // target in every run.
    MersenneTwister64 random (seed);
    const auto sound = engine.space.seed (c);
    // Only groups with something audible in the seed sound are varied, and the zero lock masks
    // leave none of them out.
    return engine.space.mutateGroups (sound, engine.space.activeGroups (sound, 0), 0.35, 0, random);
}

} // namespace quillotone::guess::testing
