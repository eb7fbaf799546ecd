/*
 * Checks the reported tail length from two sides. The first test compares tailLengthSeconds with
 * sums worked out by hand from patch values and tempo, without running an engine. The second
 * renders a note through a real engine and measures whether the sound has died away by the time
 * the function reports. A change to the tail formula therefore has to agree with both the
 * arithmetic here and the audio.
 */
#include "engine/TailLength.h"

#include "engine/EngineHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace quillotone
{
namespace
{
using namespace quillotone::testing;

// Turns a parameter id into its position in the list of modulation destinations, as a float
// because patch values are set as numbers. An unknown id gives the list's size, one past the last
// valid position, and raises no error.
float destination (std::string_view id)
{
    const auto& ids = params::modDestinationIds();
    return static_cast<float> (std::find (ids.begin(), ids.end(), id) - ids.begin());
}

// The release, then each effect switched on, in chain order; every feedback tail lasts until its
// echoes are 60 dB down.
TEST (TailLength, AddsTheReleaseAndTheTailsOfTheEffectsSwitchedOn)
{
    struct Case
    {
        const char* name;
        Patch patch;
        double tempo, expected;
    };
    const auto reverb = [] { return Patch().set ("fxReverb_on", 1).set ("fxReverb_decay", 20.0f).set ("fxReverb_predelay", 100.0f); };
    const auto delay = [] { return Patch().set ("fxDelay_on", 1).set ("fxDelay_sync", 0).set ("fxDelay_timeMs", 500.0f); };
    // Each sum starts with the release, 0.05 s by default. At feedback 0.5 the tenth repeat has a
    // level of 0.5^10, about 0.00098 and just under 1/1000, so the delay lasts 11 x 0.5 s = 5.5 s.
    // The slot with amount -1 still counts 20 s of decay, not the 2 s set.
    const std::vector<Case> cases {
        { "the release alone", Patch().set ("env1_release", 3.0f), 120.0, 3.0 },
        { "a reverb: pre-delay, decay and its lines", reverb(), 120.0, 0.05 + 0.1 + 20.0 + 0.25 },
        { "the shortest reverb decay", reverb().set ("fxReverb_decay", 0.1f).set ("fxReverb_predelay", 0.0f), 120.0,
          0.05 + 0.1 + 0.25 },
        { "a delay at feedback 0.5: ten echoes after the first", delay().set ("fxDelay_feedback", 0.5f), 120.0, 0.05 + 5.5 },
        { "a delay without feedback: one echo", delay().set ("fxDelay_feedback", 0.0f), 120.0, 0.05 + 0.5 },
        { "a synced delay follows the tempo", delay().set ("fxDelay_sync", 1).set ("fxDelay_feedback", 0.0f), 60.0,
          0.05 + 0.75 },
        { "a chorus at feedback 0.5", Patch().set ("fxChorus_on", 1).set ("fxChorus_feedback", 0.5f), 120.0,
          0.05 + 11 * 0.015 },
        { "effects switched off add nothing", Patch().set ("fxReverb_decay", 20.0f).set ("fxDelay_feedback", 0.9f), 120.0,
          0.05 },
        { "a slot that can raise the decay counts at its most",
          reverb().set ("fxReverb_decay", 2.0f).set ("mtx1_src", 4).set ("mtx1_dst", destination ("fxReverb_decay")).set ("mtx1_amt", -1.0f),
          120.0, 0.05 + 0.1 + 20.0 + 0.25 },
        { "a slot without a source counts nothing",
          reverb().set ("fxReverb_decay", 2.0f).set ("mtx1_src", 0).set ("mtx1_dst", destination ("fxReverb_decay")).set ("mtx1_amt", 1.0f),
          120.0, 0.05 + 0.1 + 2.0 + 0.25 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (tailLengthSeconds (c.patch.values, c.tempo), c.expected, 1e-4) << c.name;

    // Missing values count as their defaults.
    EXPECT_NEAR (tailLengthSeconds ({}, 120.0), 0.05, 1e-6);
}

// On rendered audio: after a note-off, the output has fallen 60 dB below its peak by the reported
// tail, for sounds that ring far longer than a fixed tail of 8 s.
TEST (TailLength, CoversWhatTheSoundRings)
{
    constexpr double sampleRate = 24000.0;
    struct Case
    {
        const char* name;
        Patch patch;
        bool ringsPastEightSeconds;
    };
    const std::vector<Case> cases {
        { "a long release", Patch().set ("env1_release", 6.0f), false },
        { "a long reverb", Patch().set ("fxReverb_on", 1).set ("fxReverb_decay", 14.0f).set ("fxReverb_mix", 1.0f), true },
        { "a delay with much feedback",
          Patch().set ("fxDelay_on", 1).set ("fxDelay_sync", 0).set ("fxDelay_timeMs", 400.0f).set ("fxDelay_feedback", 0.8f).set ("fxDelay_tone", 1.0f).set ("fxDelay_mix", 1.0f),
          true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const double tail = tailLengthSeconds (c.patch.values, 120.0);
        const int noteOffAt = static_cast<int> (0.3 * sampleRate);
        // Rounded up so that the quiet stretch never begins before the reported tail is over.
        const int tailEnd = noteOffAt + static_cast<int> (std::ceil (tail * sampleRate));
        // One more second is rendered to give the quiet check samples to look at.
        const int total = tailEnd + static_cast<int> (sampleRate);
        auto engine = makeEngine (sampleRate, 512);
        const auto out = render (*engine, c.patch, { noteOn (0, 60, 127), noteOff (noteOffAt, 60) }, total, 512);

        const auto largest = [&out] (int from, int to)
        {
            float m = 0.0f;
            for (int i = from; i < to; ++i)
                m = std::max ({ m, std::abs (out.left[static_cast<std::size_t> (i)]), std::abs (out.right[static_cast<std::size_t> (i)]) });
            return m;
        };
        const float peak = largest (0, total);
        // Without a clear peak, the limits below, which are relative to it, would mean little.
        ASSERT_GT (peak, 0.1f);
        EXPECT_LT (largest (tailEnd, total), 1e-3f * peak);
        const int eightSeconds = noteOffAt + static_cast<int> (8.0 * sampleRate);
        // The flag also keeps the reads in range: with the 6 s release the render ends about 7 s
        // after the note-off, before this window starts.
        if (c.ringsPastEightSeconds)
        {
            // Half a second is longer than the 400 ms between echoes, so the window cannot fall
            // into a gap. At feedback 0.8, twenty repeats leave about 0.012, well above 0.001.
            EXPECT_GT (largest (eightSeconds, eightSeconds + static_cast<int> (0.5 * sampleRate)), 1e-3f * peak);
        }
    }
}
} // namespace
} // namespace quillotone
