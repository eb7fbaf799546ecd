/*
 * Runs a whole SynthEngine on patches and timed MIDI events and checks what it promises to a host:
 * no allocation while rendering, finite and limited output, the same samples in every block
 * layout, and exact repeats after a reset. Performances are lists of events at absolute sample
 * positions, which the harness cuts into MIDI buffers for the blocks it renders. An engine keeps
 * its voices, controllers and effects between render calls, so consecutive renders continue one
 * performance until reset, prepare or an all-sound-off message. Many tests compare two renders
 * sample by sample, which makes any hidden state visible.
 */
#include "engine/SynthEngine.h"
#include "engine/EngineHarness.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <string_view>

#if defined(__SSE__)
 #include <xmmintrin.h>
#endif

namespace quillotone
{
namespace
{
using namespace quillotone::testing;

constexpr double rate = 48000.0;

// Everything on: three oscillators with full unison, sub, noise, both filters in parallel, all
// effects, a matrix that reads LFOs, envelopes and controllers.
Patch busyPatch()
{
    Patch p;
    // Each set call returns the patch, so the calls can be chained. The three oscillators get the
    // same values through their id prefix.
    for (const char* osc : { "oscA", "oscB", "oscC" })
    {
        const std::string prefix (osc);
        p.set (prefix + "_on", 1).set (prefix + "_uniVoices", 16).set (prefix + "_level", 0.6f);
        p.set (prefix + "_warpMode", 3).set (prefix + "_warp", 0.4f).set (prefix + "_table", 2);
    }
    p.set ("sub_on", 1).set ("noise_on", 1).set ("noise_decay", 0.3f);
    p.set ("flt1_on", 1).set ("flt1_type", 2).set ("flt1_cutoff", 800).set ("flt1_res", 0.9f).set ("flt1_env", 0.5f);
    p.set ("flt2_on", 1).set ("flt2_type", 5).set ("flt2_res", 0.7f).set ("flt_routing", 1);
    p.set ("fxDist_on", 1).set ("fxChorus_on", 1).set ("fxDelay_on", 1).set ("fxReverb_on", 1);
    p.set ("lfo1_mode", 1).set ("lfo1_sync", 0).set ("lfo1_rateHz", 3).set ("lfo2_shape", 6);
    // Slots 1 to 3 get only an amount here and keep the source and destination the patch starts
    // with.
    p.set ("mtx1_amt", 0.5f).set ("mtx2_amt", 0.1f).set ("mtx3_amt", 0.4f);
    p.set ("mtx4_src", 10).set ("mtx4_dst", 49).set ("mtx4_amt", 0.3f); // random to distortion mix
    p.set ("mtx5_src", 2).set ("mtx5_dst", 55).set ("mtx5_amt", 0.5f);  // mod envelope to reverb mix
    p.set ("env1_release", 0.3f);
    return p;
}

std::vector<MidiEvent> busyPerformance (int length)
{
    std::vector<MidiEvent> events;
    for (int i = 0; i < 40; ++i)
    {
        // The start wraps at the length, so for 24000 samples note 25 starts at 24425 - 24000 =
        // 425, among the first ones. The list is therefore out of order until the sort at the end.
        const std::int64_t at = (i * 977) % length;
        events.push_back (noteOn (at, 36 + (i * 7) % 48, 30 + i * 2));
        events.push_back (noteOff (std::min<std::int64_t> (at + 3000, length - 1), 36 + (i * 7) % 48));
    }
    // These positions are fixed and do not scale with the length. In a performance of 10000
    // samples the two last controllers, at 12000 and 15000, lie past the end.
    events.push_back (controller (5000, 64, 127));
    events.push_back (controller (9000, 64, 0));
    events.push_back (pitchBend (7000, 0x3000));
    events.push_back ({ 7100, { 0xA0, 50, 90 } });
    events.push_back ({ 7200, { 0xD0, 70 } });
    events.push_back (controller (7300, 1, 100));
    // A system exclusive message of 14 bytes, much longer than the one to three bytes of the other
    // messages.
    events.push_back ({ 8000, { 0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0xF7 } });
    events.push_back (controller (12000, 123, 0));
    events.push_back (controller (15000, 120, 0));
    std::sort (events.begin(), events.end(), [] (const auto& a, const auto& b) { return a.position < b.position; });
    return events;
}

void expectIdentical (const Stereo& a, const Stereo& b)
{
    // An ASSERT in a helper leaves only the helper, so the calling test goes on after a mismatch.
    // Here it guards the loop from reading past the shorter buffer and stops at the first
    // differing sample.
    ASSERT_EQ (a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        ASSERT_EQ (a.left[i], b.left[i]) << "left sample " << i;
        ASSERT_EQ (a.right[i], b.right[i]) << "right sample " << i;
    }
}

bool hasSound (const std::vector<float>& x, std::size_t from, std::size_t to)
{
    // The limit of 1.0e-4 is -80 dB. Tests of equality use this first, because two silent renders
    // would agree without proving anything.
    return rms (x, from, to) > 1.0e-4;
}

// Runs first so that any process-wide table built on the audio path would be caught here.
TEST (SynthEngineRealTime, RenderAllocatesNothingOverManyBlocksOfABusyPatch)
{
    auto engine = std::make_unique<SynthEngine>();
    engine->prepare (rate, 512);
    auto patch = busyPatch();
    const int length = 24000;
    const auto events = busyPerformance (length);

    // Block lengths include splits above the maximum length and blocks of no samples; the quality
    // changes along the way, which switches the oversampling, and so does the voice mode, so that
    // steals and Mono note-ons fade out the voices they take over.
    const std::vector<int> blockLengths { 256, 1000, 0, 333, 512, 64, 1, 700 };
    std::vector<juce::MidiBuffer> midi;
    std::vector<int> lengths;
    std::vector<int> qualities;
    std::vector<int> modes;
    std::int64_t position = 0;
    // A block of 0 samples leaves the position where it is; the loop still ends because the other
    // lengths advance it. The eight lengths add up to 2866, so eight rounds reach 22928, then come
    // 256 and a last block cut from 1000 to 816.
    for (std::size_t b = 0; position < length; ++b)
    {
        const int n = static_cast<int> (std::min<std::int64_t> (blockLengths[b % blockLengths.size()], length - position));
        midi.push_back (midiForBlock (events, position, n));
        lengths.push_back (n);
        // The quality changes every 5 blocks and the voice mode every 7, so the switches mostly
        // fall on different blocks and the settings meet in changing combinations.
        qualities.push_back (static_cast<int> ((b / 5) % 3));
        modes.push_back (static_cast<int> ((b / 7) % 2));
        position += n;
    }
    juce::AudioBuffer<float> buffer (2, 1000);

    // MIDI buffers, lengths and settings are all built before the count starts, so that only the
    // work inside the loop is counted.
    quillotone::testing::ScopedAllocationCount allocations;
    for (std::size_t b = 0; b < lengths.size(); ++b)
    {
        // The last argument tells JUCE to keep the memory it has. The buffer was created with 1000
        // samples, the longest block, so no resize here has to allocate and disturb the count.
        buffer.setSize (2, lengths[b], false, false, true);
        patch.values[static_cast<std::size_t> (params::paramIndexOf ("quality"))] = static_cast<float> (qualities[b]);
        patch.values[static_cast<std::size_t> (params::paramIndexOf ("voice_mode"))] = static_cast<float> (modes[b]);
        engine->renderBlock (buffer, midi[b], patch.values, 128.0);
    }
    EXPECT_EQ (allocations.count(), 0);
}

TEST (SynthEngineRealTime, OutputStaysUnderTheCeilingAndFiniteForAnyParameterValues)
{
    const auto& registry = params::registry();
    std::mt19937 random (7);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const std::array<float, 5> wild { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f };

    auto engine = makeEngine (rate, 256);
    const std::vector<MidiEvent> events { noteOn (0, 36, 127), noteOn (10, 60, 127), noteOn (20, 96, 127),
                                          pitchBend (500, 0x3FFF), noteOff (3000, 60) };
    for (int trial = 0; trial < 24; ++trial)
    {
        Patch patch;
        for (int i = 0; i < registry.size(); ++i)
        {
            const auto& def = registry[i];
            // Trial 0 puts every parameter at its maximum and trial 1 at its minimum. The later
            // trials draw from the range and replace about one value in ten with a non-finite or
            // huge one.
            float v = def.minValue + unit (random) * (def.maxValue - def.minValue);
            if (trial == 0)
                v = def.maxValue;
            else if (trial == 1)
                v = def.minValue;
            else if (unit (random) < 0.1f)
                v = wild[static_cast<std::size_t> (random() % wild.size())];
            patch.values[static_cast<std::size_t> (i)] = v;
        }
        // Loud enough to reach the output stage's knee.
        patch.set ("master_level", trial % 2 == 0 ? 1.995f : 1.0f).set ("oscA_on", 1).set ("oscA_level", 1);
        // The reset makes each trial start without voices or effect tails from the one before, so
        // a failure belongs to the trial it names.
        engine->reset();
        const auto out = render (*engine, patch, events, 4096, 256);
        for (std::size_t i = 0; i < out.size(); ++i)
        {
            // The finite check comes first so that a NaN is reported as such; it would fail the
            // ceiling comparisons too, but with a less telling message.
            ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << "trial " << trial << " sample " << i;
            ASSERT_LE (std::abs (out.left[i]), SynthEngine::outputCeiling) << "trial " << trial;
            ASSERT_LE (std::abs (out.right[i]), SynthEngine::outputCeiling) << "trial " << trial;
        }
    }
}

TEST (SynthEngineRealTime, DenormalModeOfTheCallerIsRestored)
{
    auto engine = makeEngine();
    Patch patch;
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    // Both caller modes are tried, and the order also switches back from on to off, so an engine
    // that simply left flushing on or off behind would fail.
    for (const bool callerFlushes : { false, true, false })
    {
        juce::FloatVectorOperations::disableDenormalisedNumberSupport (callerFlushes);
#if defined(__SSE__)
        // The whole control register is compared, not only the flush bits. It also holds the
        // rounding mode and the sticky exception flags, so the engine has to put those back as
        // well.
        const auto before = _mm_getcsr();
        engine->renderBlock (buffer, midi, patch.values, 120.0);
        EXPECT_EQ (_mm_getcsr(), before);
#else
        engine->renderBlock (buffer, midi, patch.values, 120.0);
#endif
        EXPECT_EQ (juce::FloatVectorOperations::areDenormalsDisabled(), callerFlushes);
    }
    // The mode belongs to the thread, so it is switched off here to keep it from affecting tests
    // that run later on the same one.
    juce::FloatVectorOperations::disableDenormalisedNumberSupport (false);
}

TEST (SynthEngineOutputStage, SoftClipFollowsItsCurve)
{
    struct Case
    {
        float in, out;
    };
    // The expected points fit 0.8 + 0.199 x (27 + x^2) / (27 + 9 x^2) times x, with x = (in - 0.8)
    // / 0.2. An input of 1.0 gives x = 1 and the factor 28 / 36, about 0.955 in all; 1.4 gives x =
    // 3 and the factor 1, which is the ceiling of 0.999.
    const float knee = 0.8f + 0.199f * 28.0f / 36.0f;
    const std::vector<Case> cases { { 0.0f, 0.0f },    { 0.5f, 0.5f },     { 0.8f, 0.8f },    { -0.8f, -0.8f },
                                    { 1.0f, knee },    { -1.0f, -knee },   { 1.4f, 0.999f },  { 10.0f, 0.999f },
                                    { -10.0f, -0.999f }, { std::numeric_limits<float>::infinity(), 0.999f },
                                    { std::numeric_limits<float>::quiet_NaN(), 0.0f } };
    for (const auto& c : cases)
        EXPECT_NEAR (SynthEngine::outputSoftClip (c.in), c.out, 1.0e-6f) << c.in;
}

// The same performance in different host block layouts, one of them cut exactly at the note-ons: a
// note starts at its own sample, and the audio is bit-identical whatever the engine splits.
TEST (SynthEngineBlocks, SplitsAtMidiEventsAreBitIdenticalAcrossBlockSizes)
{
    auto patch = Patch().set ("oscA_uniVoices", 3).set ("sub_on", 1).set ("flt1_cutoff", 3000).set ("flt1_res", 0.5f);
    const std::vector<MidiEvent> events { noteOn (700, 60), noteOn (700, 67), noteOn (999, 64), noteOff (1512, 60),
                                          noteOff (3048, 64) };
    const int total = 4096;

    // Renders the given blocks one by one and then the rest in blocks of 512, all on one new
    // engine. "at" carries the absolute position along, so each event reaches the block that holds
    // its sample.
    auto renderLayout = [&] (std::vector<int> firstBlocks) {
        auto engine = makeEngine (rate, 512);
        Stereo out;
        std::int64_t at = 0;
        for (const int n : firstBlocks)
        {
            auto part = render (*engine, patch, events, n, n, at);
            out.left.insert (out.left.end(), part.left.begin(), part.left.end());
            out.right.insert (out.right.end(), part.right.begin(), part.right.end());
            at += n;
        }
        auto rest = render (*engine, patch, events, total - static_cast<int> (at), 512, at);
        out.left.insert (out.left.end(), rest.left.begin(), rest.left.end());
        out.right.insert (out.right.end(), rest.right.begin(), rest.right.end());
        return out;
    };

    const auto reference = renderLayout ({ 1000 }); // sub-blocks of 512 and 488
    EXPECT_TRUE (hasSound (reference.left, 700, 1000));
    // The first notes come at 700, so the sample before must still be exactly 0.
    EXPECT_EQ (reference.left[699], 0.0f);
    // Each layout covers the same first 1000 samples. The first one starts blocks at 700 and 999,
    // right on the note-ons, while the others leave one or more of them inside a block.
    for (const auto& layout : std::vector<std::vector<int>> { { 700, 299, 1 }, { 999, 1 }, { 512, 488 }, { 100, 100, 500, 300 } })
        expectIdentical (renderLayout (layout), reference);
}

// The matrix destination choice of a parameter id (or "allPitch", "master_level").
float destination (std::string_view id)
{
    const auto& ids = params::modDestinationIds();
    const auto found = std::find (ids.begin(), ids.end(), id);
    // An unknown id only records a failure and does not stop the test; the value returned is then
    // the number of destinations, one past the last valid choice.
    EXPECT_NE (found, ids.end()) << id;
    return static_cast<float> (found - ids.begin());
}

// Control values that move all the time: glide, the modulation and pitch envelopes, LFOs on pitch,
// wavetable position, cutoff and level, a resonant filter swept by its envelope, unison, sub and
// noise, distortion, chorus and delay; four voices, so that notes steal. The reverb stays off: its
// modulated line lengths move linearly from one render call to the next, so it follows the engine's
// sub-blocks.
Patch movingPatch (float quality)
{
    Patch p;
    p.set ("quality", quality).set ("voice_poly", 4).set ("voice_glide", 0.08f);
    p.set ("oscA_uniVoices", 5).set ("oscA_uniDetune", 0.3f).set ("oscA_table", 3).set ("oscA_warpMode", 3).set ("oscA_warp", 0.3f);
    p.set ("oscB_on", 1).set ("oscB_warpMode", 9).set ("oscB_warp", 0.2f).set ("oscB_semi", 7).set ("oscB_route", 2);
    p.set ("sub_on", 1).set ("sub_route", 1).set ("noise_on", 1).set ("noise_decay", 0.2f).set ("noise_level", 0.2f);
    p.set ("flt1_type", 1).set ("flt1_cutoff", 600).set ("flt1_res", 0.85f).set ("flt1_env", 0.6f).set ("flt1_key", 0.5f);
    p.set ("flt2_on", 1).set ("flt2_type", 0).set ("flt2_cutoff", 2500).set ("flt2_mix", 0.7f);
    p.set ("env2_attack", 0.01f).set ("env2_decay", 0.12f).set ("env2_sustain", 0.3f);
    p.set ("env3_amount", 5).set ("env1_attack", 0.004f).set ("env1_release", 0.05f);
    p.set ("lfo1_sync", 0).set ("lfo1_rateHz", 6.3f).set ("lfo2_sync", 0).set ("lfo2_rateHz", 2.9f).set ("lfo2_shape", 6);
    p.set ("mtx1_amt", 0.4f).set ("mtx2_amt", 0.02f).set ("mtx3_amt", 0.3f);
    // These destinations are looked up by id, so they stay right if the order of the list changes.
    p.set ("mtx4_src", 4).set ("mtx4_dst", destination ("flt2_cutoff")).set ("mtx4_amt", -0.3f);
    p.set ("mtx5_src", 5).set ("mtx5_dst", destination ("master_level")).set ("mtx5_amt", 0.4f);
    p.set ("mtx6_src", 2).set ("mtx6_dst", destination ("oscB_warp")).set ("mtx6_amt", 0.5f);
    p.set ("mtx7_src", 9).set ("mtx7_dst", destination ("flt1_res")).set ("mtx7_amt", -0.2f);
    p.set ("fxDist_on", 1).set ("fxChorus_on", 1).set ("fxDelay_on", 1);
    return p;
}

// Notes at odd positions (two on one sample, retriggers, steals), pitch bends, the mod wheel,
// pressure and the pedal, spread so that they split sub-blocks everywhere.
std::vector<MidiEvent> movingPerformance (int length)
{
    std::vector<MidiEvent> events;
    for (int i = 0; i < 15; ++i)
    {
        // The third term shifts the starts by 0, 101 or 202 samples, so the notes don't fall on a
        // regular grid. The last one starts at 3 + 14 x 613 + 202 = 8787, and its note-off, due at
        // 10441, is pulled back to 9599 in a performance of 9600 samples.
        const std::int64_t at = 3 + i * 613 + (i % 3) * 101;
        const int note = 40 + (i * 5) % 31;
        events.push_back (noteOn (at, note, 40 + i * 4));
        events.push_back (noteOff (std::min<std::int64_t> (at + 900 + (i % 4) * 377, length - 1), note));
    }
    events.push_back (noteOn (3, 76));
    events.push_back (noteOff (5003, 76));
    // The bends stay between 0x1000 and 0x2FFE, up to about half the range on either side of the
    // centre at 0x2000.
    for (int i = 0; i < 24; ++i)
        events.push_back (pitchBend (17 + i * 433, 0x2000 + ((i * 2731) % 0x1FFF) - 0x1000));
    for (int i = 0; i < 6; ++i)
        events.push_back (controller (251 + i * 1709, 1, (i * 37) % 128));
    events.push_back ({ 2222, { 0xD0, 90 } });
    events.push_back ({ 2223, { 0xA0, 45, 100 } });
    events.push_back (controller (4444, 64, 127));
    events.push_back (controller (7777, 64, 0));
    // A stable sort keeps events on the same sample in the order they were added. Two notes start
    // at sample 3, and the order in which they arrive may decide which voice each gets.
    std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b) { return a.position < b.position; });
    return events;
}

// Neither the host's block lengths nor the engine's sub-blocks (its maximum block length, and every
// MIDI event) change a sample: each voice runs its control intervals on its own clock.
TEST (SynthEngineBlocks, MovingPatchIsBitIdenticalInEveryBlockLayout)
{
    struct Layout
    {
        const char* name;
        std::vector<int> hostBlocks;
        int maximumBlock;
    };
    // The last field is the limit given to prepare, not a host block length. With 512 and 100 the
    // engine has to cut each host block into five parts of 100 and one of 12.
    const std::vector<Layout> layouts { { "333", { 333 }, 512 },
                                        { "64", { 64 }, 512 },
                                        { "7", { 7 }, 512 },
                                        { "1", { 1 }, 512 },
                                        { "1000 split into sub-blocks", { 1000 }, 512 },
                                        { "512 with a maximum of 100", { 512 }, 100 },
                                        { "irregular with empty blocks", { 5, 250, 0, 1, 37, 512, 0, 129 }, 512 } };
    const int length = 9600;
    const auto events = movingPerformance (length);
    for (const float quality : { 0.0f, 1.0f, 2.0f })
    {
        SCOPED_TRACE ("quality " + std::to_string (static_cast<int> (quality)));
        const auto patch = movingPatch (quality);
        auto engine = makeEngine (rate, 512);
        const auto reference = renderInBlocks (*engine, patch, events, length, { 512 });
        ASSERT_TRUE (hasSound (reference.left, 1000, static_cast<std::size_t> (length)));
        for (const auto& layout : layouts)
        {
            SCOPED_TRACE (layout.name);
            // prepare also takes the engine back to its starting state. Without it a layout would
            // begin with the voices and tails of the previous render and could not match the
            // reference.
            engine->prepare (rate, layout.maximumBlock);
            expectIdentical (renderInBlocks (*engine, patch, events, length, layout.hostBlocks), reference);
        }
    }
}

TEST (SynthEngineBlocks, EventsInEmptyBlocksOrAtTheEndAreNotLost)
{
    Patch patch;
    const auto reference = [&] {
        auto engine = makeEngine();
        return render (*engine, patch, { noteOn (512, 60), noteOff (2048, 60) }, 8192, 512);
    }();
    ASSERT_TRUE (hasSound (reference.left, 512, 2048));

    // The reference has its events at samples 512 and 2048. Each case delivers the same two events
    // with the block before, where no sample is left for them, and expects them to take effect at
    // the start of the next block.
    struct Case
    {
        const char* name;
        int noteOnAt; // relative to the block before sample 512 / 2048
        bool emptyBlock;
    };
    for (const Case c : { Case { "at the block's end", 0, false }, Case { "beyond the block's end", 100, false },
                          Case { "in a block of no samples", 0, true } })
    {
        auto engine = makeEngine();
        juce::AudioBuffer<float> buffer (2, 512);
        juce::AudioBuffer<float> empty (2, 0);
        Stereo out;
        for (int start = 0; start < 8192; start += 512)
        {
            juce::MidiBuffer midi;
            if (start == 0 || start == 1536)
            {
                const auto message = start == 0 ? juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (100))
                                                : juce::MidiMessage::noteOff (1, 60);
                // The offset counts from the start of a 512-sample block, so 512 is its end and
                // 612 lies beyond it. Both must play at the start of the next block; the second is
                // not delayed by the extra 100 samples.
                midi.addEvent (message, 512 + c.noteOnAt);
                if (c.emptyBlock)
                {
                    // The audio of this step is rendered first without events, and the empty block
                    // then only delivers the event. The regular call below is skipped, because
                    // rendering twice would advance the engine by 1024 samples for one step.
                    engine->renderBlock (buffer, {}, patch.values, 120.0);
                    engine->renderBlock (empty, midi, patch.values, 120.0);
                    midi.clear();
                }
            }
            if (! (c.emptyBlock && (start == 0 || start == 1536)))
                engine->renderBlock (buffer, midi, patch.values, 120.0);
            out.left.insert (out.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
            out.right.insert (out.right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + 512);
        }
        SCOPED_TRACE (c.name);
        expectIdentical (out, reference);
        // The note-off arrived as well, or the voice would still be sounding after 8192 samples.
        EXPECT_EQ (engine->activeVoiceCount(), 0);
    }
}

TEST (SynthEngineMidi, DataBytesFromOutsideAreMasked)
{
    auto engine = makeEngine();
    Patch patch;
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    // Data bytes in MIDI have 7 bits, so the top bit has to be dropped: 0xFC and 0x7F give 0x7C,
    // which is 124. Used as it stands, 0xFC would be note 252, outside the 128 notes that exist.
    const std::uint8_t noteOnHigh[] { 0x90, 0xFC, 0xFF };     // note 124, velocity 127
    const std::uint8_t pressureHigh[] { 0xA0, 0xFC, 0xC0 };   // note 124, pressure 64
    const std::uint8_t sustainHigh[] { 0xB0, 0xC0, 0xFF };    // controller 64 down
    const std::uint8_t bendHigh[] { 0xE0, 0xFF, 0xFF };       // 0x3FFF
    const std::uint8_t truncated[] { 0x90 };                  // no data bytes at all
    midi.addEvent (noteOnHigh, 3, 0);
    midi.addEvent (pressureHigh, 3, 1);
    midi.addEvent (sustainHigh, 3, 2);
    midi.addEvent (bendHigh, 3, 3);
    midi.addEvent (truncated, 1, 4);
    engine->renderBlock (buffer, midi, patch.values, 120.0);

    // One voice shows that the note-on without data bytes started nothing.
    ASSERT_EQ (engine->activeVoiceCount(), 1);
    EXPECT_EQ (engine->voice (0).getNote(), 124);
    EXPECT_FLOAT_EQ (engine->voice (0).getVelocity(), 1.0f);
    EXPECT_TRUE (engine->allocation().sustainPedalDown());
    // The bend range is 2 semitones here. The highest value is 8191 steps above the centre out of
    // 8192, so it stays just below the full range.
    EXPECT_FLOAT_EQ (engine->playState().pitchBend, 2.0f * 8191.0f / 8192.0f);
}

TEST (SynthEngineMidi, PitchBendScalesByTheUpAndDownRanges)
{
    struct Case
    {
        int value;
        float semitones;
    };
    const float up = 12.0f, down = 5.0f;
    // The distance from the centre 0x2000 is divided by 8192 and multiplied by the range of its
    // side. The value 0x1000 is 4096 steps below, half of the lower range, so -2.5; 0 reaches the
    // full -5.
    const std::vector<Case> cases { { 0x2000, 0.0f }, { 0x3FFF, up * 8191.0f / 8192.0f }, { 0, -down },
                                    { 0x1000, -down * 0.5f }, { 0x3000, up * 0.5f } };
    auto engine = makeEngine();
    auto patch = Patch().set ("voice_bendUp", up).set ("voice_bendDown", down);
    for (const auto& c : cases)
    {
        render (*engine, patch, { pitchBend (0, c.value) }, 64, 64);
        EXPECT_FLOAT_EQ (engine->playState().pitchBend, c.semitones) << c.value;
    }
}

TEST (SynthEngineMidi, PitchBendMovesTheHeardPitch)
{
    // An octave of bend halves the period of a plain sine.
    auto patch = Patch().set ("voice_bendUp", 12).set ("flt1_on", 0);
    // Counts the changes from below zero to zero or above, one per cycle for a plain sine. The
    // filter is off in this patch, so it can't change the waveform.
    auto countRisingZeroCrossings = [] (const std::vector<float>& x, std::size_t from, std::size_t to) {
        int count = 0;
        for (std::size_t i = from + 1; i < to; ++i)
            count += x[i - 1] < 0.0f && x[i] >= 0.0f ? 1 : 0;
        return count;
    };
    auto engine = makeEngine();
    const auto plain = render (*engine, patch, { noteOn (0, 57) }, 48000, 512);
    // The reset ends the held note of the first render, which would otherwise sound along with the
    // bent one.
    engine->reset();
    const auto bent = render (*engine, patch, { pitchBend (0, 0x3FFF), noteOn (0, 57) }, 48000, 512);
    const int cycles = countRisingZeroCrossings (plain.left, 4800, 48000);
    const int bentCycles = countRisingZeroCrossings (bent.left, 4800, 48000);
    // The window of 43200 samples is 0.9 s and leaves out the start of the note. Note 57 is 220
    // Hz, so 198 cycles are expected, and just under 396 with the bend, which is 1/8192 of an
    // octave short of doubling.
    EXPECT_NEAR (cycles, 220 * 0.9, 3);
    EXPECT_NEAR (bentCycles, 440 * 0.9 * std::pow (2.0, -1.0 / 8192.0), 3);
}

TEST (SynthEngineMidi, AllSoundOffSilencesAtOnceAndRestoresTheSeeds)
{
    auto patch = busyPatch();
    const std::vector<MidiEvent> phrase { noteOn (0, 48), noteOn (100, 55), noteOn (300, 63), noteOff (4000, 55) };
    auto engine = makeEngine (rate, 512);

    auto first = render (*engine, patch, phrase, 6000, 512);
    juce::AudioBuffer<float> empty (2, 0);
    engine->renderBlock (empty, midiForBlock ({ controller (0, 120, 0) }, 0, 1), patch.values, 120.0);
    EXPECT_EQ (engine->activeVoiceCount(), 0);
    // The two counters go back to their starting values as after a reset. The phrase rendered next
    // depends on that to repeat exactly, not only on the voices being silent.
    EXPECT_EQ (engine->allocation().seedCounter(), VoiceAllocator::seedAfterReset);
    EXPECT_EQ (engine->allocation().stampCounter(), 0u);
    auto second = render (*engine, patch, phrase, 6000, 512);
    expectIdentical (second, first);

    // Inside a block, at every quality: what comes before the controller sounds as if the block
    // had ended there, and from the controller on there is nothing but silence (the oversampler
    // and the effects are reset too).
    for (const float quality : { 1.0f, 2.0f })
    {
        patch.set ("quality", quality);
        // The two notes are never released, so the silence from sample 1000 on can only come from
        // the controller.
        const std::vector<MidiEvent> cut { noteOn (0, 60), noteOn (0, 64), controller (1000, 120, 0) };
        auto whole = makeEngine (rate, 512);
        auto silenced = render (*whole, patch, cut, 3000, 3000);
        auto split = makeEngine (rate, 512);
        auto before = render (*split, patch, cut, 1000, 1000);
        EXPECT_TRUE (hasSound (before.left, 0, 1000));
        // The second engine stops after sample 999 and never gets the controller. Equality up to
        // there shows that the message does not reach back into samples before its own position.
        for (std::size_t i = 0; i < 1000; ++i)
            ASSERT_EQ (silenced.left[i], before.left[i]) << i;
        for (std::size_t i = 1000; i < silenced.size(); ++i)
            ASSERT_EQ (silenced.left[i], 0.0f) << i;
    }
}

TEST (SynthEngineMidi, AllNotesOffReleasesEveryVoiceAndKeepsThePedal)
{
    auto patch = Patch().set ("env1_release", 0.1f);
    auto engine = makeEngine();
    // Note 64 is released while the pedal is down, so it sounds on as a sustained note, and note
    // 60 is still held. The two voices thus cover both ways in which a note can be kept.
    render (*engine, patch, { controller (0, 64, 127), noteOn (0, 60), noteOn (0, 64), noteOff (10, 64) }, 512, 512);
    ASSERT_EQ (engine->activeVoiceCount(), 2);

    render (*engine, patch, { controller (0, 123, 0) }, 512, 512);
    EXPECT_EQ (engine->allocation().heldNoteCount(), 0);
    EXPECT_FALSE (engine->allocation().isSustained (64));
    EXPECT_TRUE (engine->allocation().sustainPedalDown());
    // The voices release even though the pedal stays down, so all-notes-off overrides the pedal
    // for notes already playing without changing its state.
    EXPECT_TRUE (engine->voice (0).isReleasing());
    EXPECT_TRUE (engine->voice (1).isReleasing());

    // 9600 samples are 0.2 s, twice the release time, which is enough for both voices to end.
    render (*engine, patch, {}, 9600, 512);
    EXPECT_EQ (engine->activeVoiceCount(), 0);
}

TEST (SynthEngineMidi, ResetGivesBitIdenticalRendersOfABusyPatch)
{
    auto patch = busyPatch();
    const auto events = busyPerformance (10000);
    auto engine = makeEngine (rate, 256);
    // Blocks of 300 exceed the maximum of 256, so the engine splits each into 256 and 44 samples
    // and the repeat is tested across those splits too.
    const auto first = render (*engine, patch, events, 10000, 300);
    engine->reset();
    expectIdentical (render (*engine, patch, events, 10000, 300), first);
    // A second prepare with the same values has to give the same start as a reset.
    engine->prepare (rate, 256);
    expectIdentical (render (*engine, patch, events, 10000, 300), first);
}

// After a reset, a sound renders the same whatever the engine played before: here the previous
// sound modulated LFO 2's rate, which the first control update of the next note reads.
TEST (SynthEngineMidi, RenderAfterResetDoesNotDependOnThePreviousSound)
{
    auto before = Patch().set ("mtx4_src", 7).set ("mtx4_dst", destination ("lfo2_rateHz")).set ("mtx4_amt", 0.35f);
    auto sound = Patch().set ("mtx1_src", 5).set ("mtx1_amt", 0.7f).set ("lfo2_sync", 0).set ("oscA_table", 3);
    const std::vector<MidiEvent> note { noteOn (0, 48, 102), noteOff (6000, 48) };

    auto fresh = makeEngine (24000.0, 256);
    const auto reference = render (*fresh, sound, note, 9600, 256);
    auto used = makeEngine (24000.0, 256);
    // This sound exists only to leave traces in the engine, so its audio is dropped. It differs
    // from the next one in patch and note.
    render (*used, before, { noteOn (0, 84), noteOff (3000, 84) }, 9600, 256);
    used->reset();
    expectIdentical (render (*used, sound, note, 9600, 256), reference);
}

TEST (SynthEngineLevel, MasterLevelRampsLinearlyOverTwentyMilliseconds)
{
    const int change = 4800;
    const int rampLength = 960; // floor (0.02 x 48000)
    auto quiet = Patch().set ("oscA_level", 0.25f).set ("master_level", 0.5f);
    auto loud = quiet;
    loud.set ("master_level", 1.0f);
    const std::vector<MidiEvent> note { noteOn (0, 45, 64) };

    auto steady = makeEngine();
    // The reference keeps the level at 0.5 throughout. Both engines play the same note, so
    // dividing their outputs sample by sample cancels the waveform and leaves the gain.
    const auto reference = render (*steady, quiet, note, change + 2000, 480);
    auto ramped = makeEngine();
    auto out = render (*ramped, quiet, note, change, 480);
    // Rendering continues at the position of the change with the new level. The only note-on lies
    // at 0, so none is sent again and the held note simply goes on.
    const auto after = render (*ramped, loud, note, 2000, 480, change);
    out.left.insert (out.left.end(), after.left.begin(), after.left.end());

    int checked = 0;
    for (int i = 0; i < change + 2000; ++i)
    {
        const float r = reference.left[static_cast<std::size_t> (i)];
        // Close to a zero crossing the quotient would divide two tiny values and magnify their
        // rounding errors, so those samples are skipped.
        if (std::abs (r) < 1.0e-3f)
            continue;
        // Below 0.8 the soft clip returns its input unchanged. Above it the output would no longer
        // be proportional to the gain.
        ASSERT_LT (std::abs (out.left[static_cast<std::size_t> (i)]), 0.8f) << "the test must stay below the knee";
        const double gain = 0.5 * out.left[static_cast<std::size_t> (i)] / r;
        // The ramp already moves on the first sample after the change: at i = 4800 the step is 1
        // and the gain 0.5 + 0.5 / 960. At i = 5759 the step is 960 and the gain 1, where it
        // stays.
        const int step = i - change + 1;
        const double expected = step <= 0 ? 0.5 : 0.5 + 0.5 * std::min (step, rampLength) / rampLength;
        ASSERT_NEAR (gain, expected, 2.0e-4) << "sample " << i;
        ++checked;
    }
    // The skipping above could leave too little to test, so more than 3000 of the 6800 samples
    // must have been compared.
    EXPECT_GT (checked, 3000);
}

TEST (SynthEngineOutput, MonoGetsTheMeanAndExtraChannelsGetSilence)
{
    auto patch = Patch().set ("oscA_pan", 0.8f).set ("sub_on", 1).set ("sub_pan", -0.6f);
    const std::vector<MidiEvent> note { noteOn (0, 52) };
    auto stereoEngine = makeEngine();
    const auto stereo = render (*stereoEngine, patch, note, 2048, 512);
    ASSERT_TRUE (hasSound (stereo.left, 0, 2048));

    // The buffer is filled with 0.25 beforehand, so a channel that the engine adds to, or does not
    // write at all, shows up in the comparisons. It renders 2048 samples in one call while the
    // reference used blocks of 512, so exact equality also needs output that doesn't depend on the
    // block length.
    auto renderInto = [&] (int channels) {
        auto engine = makeEngine();
        juce::AudioBuffer<float> buffer (channels, 2048);
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.25f, 2048);
        engine->renderBlock (buffer, midiForBlock (note, 0, 2048), patch.values, 120.0);
        return buffer;
    };

    const auto mono = renderInto (1);
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ (mono.getSample (0, i), (stereo.left[static_cast<std::size_t> (i)] + stereo.right[static_cast<std::size_t> (i)]) * 0.5f);

    const auto quad = renderInto (4);
    for (int i = 0; i < 2048; ++i)
    {
        ASSERT_EQ (quad.getSample (0, i), stereo.left[static_cast<std::size_t> (i)]);
        ASSERT_EQ (quad.getSample (1, i), stereo.right[static_cast<std::size_t> (i)]);
        ASSERT_EQ (quad.getSample (2, i), 0.0f);
        ASSERT_EQ (quad.getSample (3, i), 0.0f);
    }

    // With no channel at all the engine still plays: the note is there in the next block.
    auto engine = makeEngine();
    // There is nowhere to write audio, yet the 512 samples count and the note-on has to be
    // handled.
    juce::AudioBuffer<float> none (0, 512);
    engine->renderBlock (none, midiForBlock (note, 0, 512), patch.values, 120.0);
    EXPECT_EQ (engine->activeVoiceCount(), 1);
}

TEST (SynthEngineQuality, SwitchingToHighSilencesHeldNotesAndOversamplesTheNext)
{
    auto patch = Patch();
    auto engine = makeEngine();
    render (*engine, patch, { noteOn (0, 60) }, 512, 512);
    ASSERT_EQ (engine->activeVoiceCount(), 1);
    // A patch without changes uses quality 1. The checks below show that quality 0 doubles this
    // interval to 32, while quality 2 keeps it at 16 and doubles the voice sample rate instead.
    EXPECT_EQ (engine->playState().controlInterval, 16);

    patch.set ("quality", 2);
    // No event is sent, so the held note can only have ended through the switch itself.
    render (*engine, patch, {}, 512, 512);
    EXPECT_EQ (engine->activeVoiceCount(), 0);
    EXPECT_EQ (engine->oversamplingFactor(), 2);
    EXPECT_EQ (engine->playState().controlInterval, 16);
    EXPECT_DOUBLE_EQ (engine->playState().voiceSampleRate, 2 * rate);

    const auto out = render (*engine, patch, { noteOn (0, 60) }, 2048, 512);
    EXPECT_TRUE (hasSound (out.left, 256, 2048));

    patch.set ("quality", 0);
    render (*engine, patch, {}, 64, 64);
    EXPECT_EQ (engine->oversamplingFactor(), 1);
    EXPECT_EQ (engine->playState().controlInterval, 32);
}

TEST (SynthEngineInputs, RenderingBeforePrepareGivesSilence)
{
    SynthEngine engine;
    Patch patch;
    juce::AudioBuffer<float> buffer (2, 600);
    // The fill shows that the engine overwrites the buffer with silence and does not just return,
    // which would leave old samples in it. The note-on must not start a voice either.
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.5f, 600);
    engine.renderBlock (buffer, midiForBlock ({ noteOn (0, 60) }, 0, 600), patch.values, 120.0);
    EXPECT_EQ (buffer.getMagnitude (0, 600), 0.0f);
    EXPECT_EQ (engine.activeVoiceCount(), 0);
}

TEST (SynthEngineInputs, TempoAndShortValueVectorsAreMadeSafe)
{
    auto engine = makeEngine();
    Patch patch;
    juce::AudioBuffer<float> buffer (2, 16);
    // A tempo of 1 becomes 120 and not some lowest allowed tempo, so values outside the accepted
    // range are replaced and not moved to its edge.
    for (const auto& [given, used] : std::vector<std::pair<double, double>> {
             { 140.0, 140.0 }, { 1.0, 120.0 }, { 0.0, 120.0 }, { -5.0, 120.0 }, { std::nan (""), 120.0 } })
    {
        engine->renderBlock (buffer, {}, patch.values, given);
        EXPECT_DOUBLE_EQ (engine->playState().tempo, used) << given;
    }

    // A shorter vector changes only the entries it holds; non-finite values become the default.
    patch.set ("oscA_level", std::nanf (""));
    engine->renderBlock (buffer, {}, patch.values, 120.0);
    const auto level = params::paramIndexOf ("oscA_level");
    EXPECT_FLOAT_EQ (engine->playState().plain[level], params::registry()[level].defaultValue);
    // The short vector has three entries. The quality checked below keeps the value 1 from the
    // block before.
    std::vector<float> head (patch.values.begin(), patch.values.begin() + 3);
    head[0] = 0.0f;
    engine->renderBlock (buffer, {}, head, 120.0);
    EXPECT_EQ (engine->playState().plain[0], 0.0f);
    EXPECT_EQ (engine->playState().plain[params::paramIndexOf ("quality")], 1.0f);
}
} // namespace
} // namespace quillotone
