/*
 * Drives a heavily loaded processor through 240 blocks of random chords, preview triggers and
 * keyboard notes, and checks that processBlock makes no heap allocation and that its output is
 * finite, not silent and at most 0.999 in magnitude. makeBusy sets the parameters before
 * prepareToPlay. ScopedAllocationCount encloses processBlock alone, so the MIDI the test builds
 * around it is not counted.
 */
#include "processor/QuillotoneProcessor.h"
#include "params/ParamRegistry.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace quillotone
{
namespace
{
void setPlain (QuillotoneProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    // ASSERT_NE leaves only this helper, so an unknown id is recorded as a failure while the test
    // goes on with the remaining settings.
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// Three oscillators with full unison, sub, noise, both filters, every effect and a busy matrix.
void makeBusy (QuillotoneProcessor& p)
{
    for (const char* osc : { "oscA", "oscB", "oscC" })
    {
        const std::string prefix (osc);
        setPlain (p, (prefix + "_on").c_str(), 1.0f);
        setPlain (p, (prefix + "_uniVoices").c_str(), 8.0f);
        setPlain (p, (prefix + "_warpMode").c_str(), 5.0f);
        setPlain (p, (prefix + "_warp").c_str(), 0.6f);
    }
    for (const char* id : { "sub_on", "noise_on", "flt1_on", "flt2_on", "fxDist_on", "fxChorus_on", "fxDelay_on", "fxReverb_on" })
        setPlain (p, id, 1.0f);
    setPlain (p, "flt_routing", 1.0f);
    setPlain (p, "flt1_res", 0.9f);
    setPlain (p, "fxDelay_feedback", 0.95f);
    setPlain (p, "voice_poly", 32.0f);
}

// Eight notes three semitones apart share one sample position: base 36 gives 36, 39 and so on up
// to 57.
juce::MidiBuffer chordAt (int samplePosition, int baseNote, bool on)
{
    juce::MidiBuffer midi;
    for (int i = 0; i < 8; ++i)
        midi.addEvent (on ? juce::MidiMessage::noteOn (1, baseNote + 3 * i, 0.9f)
                          : juce::MidiMessage::noteOff (1, baseNote + 3 * i), samplePosition);
    return midi;
}
} // namespace

TEST (ProcessorRealtime, BusyBlocksAllocateNothingAndStayWithinTheCeiling)
{
    QuillotoneProcessor processor;
    makeBusy (processor);
    processor.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // Reserved up front, because growth of this buffer inside processBlock would count as an
    // allocation.
    midi.ensureSize (8192);
    std::mt19937 random (11);

    // One block outside the count lets the framework settle its own lazily sized storage.
    processor.processBlock (buffer, midi);

    long allocations = 0;
    float peak = 0.0f;
    for (int block = 0; block < 240; ++block)
    {
        midi.clear();
        if (block % 40 == 0)
            midi.addEvents (chordAt (static_cast<int> (random() % 256), 36 + static_cast<int> (random() % 24), true), 0, 256, 0);
        if (block % 40 == 30)
            midi.addEvents (chordAt (static_cast<int> (random() % 256), 36, false), 0, 256, 0);
        if (block % 100 == 50)
            processor.previewPlayer.trigger ({});
        if (block % 3 == 0)
            processor.keyboardState.noteOn (1, 60 + block % 12, 0.8f);

        {
            // The constructor zeroes a global counter and the destructor stops the counting, so
            // each block's count is added up inside this scope.
            quillotone::testing::ScopedAllocationCount count;
            processor.processBlock (buffer, midi);
            allocations += count.count();
        }
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float s = buffer.getSample (c, i);
                // Tested before the peak, since std::max (peak, NaN) returns peak and would pass
                // over a NaN.
                ASSERT_TRUE (std::isfinite (s));
                peak = std::max (peak, std::abs (s));
            }
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_LE (peak, 0.999f);
    EXPECT_GT (peak, 0.0f);
}
} // namespace quillotone
