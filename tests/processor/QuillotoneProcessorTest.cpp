/*
 * Checks how host settings, MIDI and preview triggers pass through the processor, and what it
 * reports back as tail length and peak levels. The fixture prepares 48 kHz with 480-sample blocks,
 * so one block() is 10 ms; its tests typically set a parameter, run blocks and then read
 * getEngineValues, the buffer or the MIDI the processor wrote. Reports to the host arrive only
 * while the message loop is pumped. The gain and bypass tests build their own processors because
 * they compare fresh renders or feed in MIDI, which block() would clear.
 */
#include "controller/GuessController.h"
#include "processor/QuillotoneProcessor.h"
#include "engine/TailLength.h"
#include "params/ParamRegistry.h"
#include "processor/TailReporter.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillotone
{
namespace
{
// The id must be a registered one: ASSERT_NE works only in void functions, so the check here
// records a failure but does not stop the dereference below.
juce::RangedAudioParameter& parameter (QuillotoneProcessor& p, const char* id)
{
    auto* param = p.apvts.getParameter (id);
    EXPECT_NE (param, nullptr) << id;
    return *param;
}

int indexOf (const char* id) { return params::paramIndexOf (id); }

struct ProcessorFixture : ::testing::Test
{
    QuillotoneProcessor processor;
    juce::AudioBuffer<float> buffer { 2, 480 };
    juce::MidiBuffer midi;

    void SetUp() override
    {
        processor.prepareToPlay (48000.0, 480);
        midi.ensureSize (4096);
    }

    // Clears the MIDI before the call and not after it, so a test can read what the processor
    // added to the block.
    void block (int n = 480)
    {
        buffer.setSize (2, n, false, false, true);
        buffer.clear();
        midi.clear();
        processor.processBlock (buffer, midi);
    }
};
} // namespace

TEST_F (ProcessorFixture, BusLayoutsAcceptMonoAndStereoOnly)
{
    struct Case { juce::AudioChannelSet set; bool accepted; };
    for (const auto& c : { Case { juce::AudioChannelSet::stereo(), true }, Case { juce::AudioChannelSet::mono(), true },
                           Case { juce::AudioChannelSet::create5point1(), false }, Case { juce::AudioChannelSet::quadraphonic(), false },
                           Case { juce::AudioChannelSet::disabled(), false } })
    {
        juce::AudioProcessor::BusesLayout layout;
        // Only an output bus is given. JUCE turns down a layout whose bus counts differ from the
        // processor's, so the accepted cases also depend on it having one output bus and no input
        // bus.
        layout.outputBuses.add (c.set);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted) << c.set.getDescription();
    }
}

TEST_F (ProcessorFixture, ContinuousParametersGlideAndThenSnapToTheHostValue)
{
    const int cutoff = indexOf ("flt1_cutoff");
    const auto& def = params::registry()[cutoff];
    auto& param = parameter (processor, "flt1_cutoff");
    param.setValueNotifyingHost (def.normalise (5000.0f));

    block();
    // One-pole smoothing with a 30 ms time constant: k = exp (-480 / 1440), about 0.717, so the
    // first block covers about 28% of the way. The glide runs on normalised values and is
    // converted afterwards, which on a skewed range differs from gliding in plain units.
    const float k = std::exp (-480.0f / (48000.0f * 0.03f));
    const float expectedFirst = def.denormalise (def.defaultNormalised() + (def.normalise (5000.0f) - def.defaultNormalised()) * (1.0f - k));
    EXPECT_FLOAT_EQ (processor.getEngineValues()[static_cast<size_t> (cutoff)], expectedFirst);

    for (int i = 0; i < 200; ++i)
        block();
    // Compared exactly: a glide that only came close to its target would fail, so the smoother has
    // to land on the host's value.
    EXPECT_EQ (processor.getEngineValues()[static_cast<size_t> (cutoff)], processor.apvts.getRawParameterValue ("flt1_cutoff")->load());
}

TEST_F (ProcessorFixture, SteppedChoiceAndIntegerParametersArriveWithoutSmoothing)
{
    for (const char* id : { "oscA_semi", "oscA_warpMode", "oscA_on", "voice_poly", "quality" })
    {
        auto& param = parameter (processor, id);
        const auto& def = params::registry()[indexOf (id)];
        const float target = def.maxValue;
        param.setValueNotifyingHost (param.convertTo0to1 (target));
        block();
        // One block has to be enough. A smoothed value would still be under way after 10 ms, and
        // for a choice or switch that could select something in between.
        EXPECT_EQ (processor.getEngineValues()[static_cast<size_t> (indexOf (id))], target) << id;
    }
}

TEST_F (ProcessorFixture, NonFiniteHostValuesNeverReachTheEngine)
{
    // The ids cover both a smoothed parameter (flt1_cutoff) and a stepped one (oscA_semi), which
    // reach the engine in different ways.
    for (const char* id : { "flt1_cutoff", "master_level", "oscA_semi" })
        parameter (processor, id).setValue (std::numeric_limits<float>::quiet_NaN());
    // Several blocks are run because a NaN caught in a smoother or filter state would persist into
    // later blocks.
    for (int i = 0; i < 4; ++i)
    {
        block();
        for (float v : processor.getEngineValues())
            ASSERT_TRUE (std::isfinite (v));
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < buffer.getNumSamples(); ++s)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, s)));
    }
}

TEST_F (ProcessorFixture, PreviewNotesAreTimedAtOneHundredTwentyBeatsWithoutAPlayHead)
{
    PreviewSettings hits;
    hits.mode = previewHits;
    processor.previewPlayer.trigger (hits);
    std::vector<long long> onsets;
    long long now = 0;
    for (int i = 0; i < 100; ++i)
    {
        block();
        // Preview notes are recognised in the outgoing MIDI by channel 16. Adding the samples of
        // the earlier blocks turns their offsets into positions on one timeline.
        for (const auto meta : midi)
            if (meta.getMessage().isNoteOn() && meta.getMessage().getChannel() == 16)
                onsets.push_back (now + meta.samplePosition);
        now += 480;
    }
    ASSERT_GE (onsets.size(), 2u);
    // At 120 beats per minute a beat lasts 24000 samples, so 6000 is a quarter of a beat. That is
    // 12.5 blocks, so the two onsets fall at different offsets within their blocks.
    EXPECT_EQ (onsets[1] - onsets[0], 6000);
}

// Counts the processor's reports to the host.
struct ChangeCounter : juce::AudioProcessorListener
{
    int changes = 0;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { ++changes; }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
};

// The host is told the tail of the current settings: it follows the effects as they are switched
// and set, and every change reaches the processor's listeners on the message thread.
TEST_F (ProcessorFixture, TailFollowsTheSettingsAndTheHostHearsOfEveryChange)
{
    ChangeCounter counter;
    processor.addListener (&counter);
    const auto settle = [this]
    {
        // 300 blocks are 3 seconds, or 100 time constants of the 30 ms smoothing.
        for (int i = 0; i < 300; ++i) // the smoothing reaches the host values
            block();
    };
    // Runs the message loop until the host has heard of a change since `since`.
    const auto heardSince = [&counter] (int since)
    {
        // Waits for more changes than a count taken beforehand, so it does not matter how many
        // reports a single setting causes.
        return testing::pumpUntil ([&counter, since] { return counter.changes > since; }, 5000.0);
    };
    const auto set = [this] (const char* id, float plain)
    {
        auto& param = parameter (processor, id);
        param.setValueNotifyingHost (param.convertTo0to1 (plain));
    };

    settle();
    EXPECT_NEAR (processor.getTailLengthSeconds(), 0.05, 1e-3); // the default release alone, as at the start
    const int before = counter.changes;

    set ("fxReverb_on", 1.0f);
    set ("fxReverb_decay", 20.0f);
    settle();
    // The expected tail comes from the smoothed engine values and the 120 beats per minute used
    // without a play head. The fixed bound below does not depend on tailLengthSeconds, so a
    // mistake shared by both sides of this comparison could still show.
    EXPECT_NEAR (processor.getTailLengthSeconds(), tailLengthSeconds (processor.getEngineValues(), 120.0), 1e-9);
    EXPECT_GT (processor.getTailLengthSeconds(), 20.0);
    EXPECT_TRUE (heardSince (before));

    const int withReverb = counter.changes;
    set ("fxDelay_on", 1.0f);
    settle();
    EXPECT_GT (processor.getTailLengthSeconds(), 20.5);
    EXPECT_TRUE (heardSince (withReverb));
    // The counter is local while the processor belongs to the fixture and outlives it, so it has
    // to be taken off the listener list first.
    processor.removeListener (&counter);
}

// The host is told once of each change, and not of a tail that has not moved beyond the last
// smoothing steps of a knob.
TEST_F (ProcessorFixture, TheTailReporterTellsTheHostOnlyOfChanges)
{
    ChangeCounter counter;
    processor.addListener (&counter);
    // Starts with 2.0 as the known tail. The expected changes are running totals: 2.0019 is only
    // 0.0019 away and stays quiet, 0.052 is 0.002 from the reported 0.05 and counts, and storing
    // the same value again adds nothing.
    TailReporter reporter (processor, 2.0);
    const struct { double stored; int changes; } steps[] {
        { 2.0, 0 }, { 2.0019, 0 }, { 2.5, 1 }, { 2.5, 1 }, { 0.05, 2 }, { 0.0505, 2 }, { 0.052, 3 }, { 0.052, 3 },
    };
    for (const auto& step : steps)
    {
        reporter.store (step.stored);
        reporter.reportChange();
        EXPECT_EQ (counter.changes, step.changes) << step.stored;
    }
    processor.removeListener (&counter);
}

TEST_F (ProcessorFixture, SilentBlocksReportZeroPeaks)
{
    // Stale peaks are planted first, so the silent block must overwrite them; keeping a maximum or
    // letting it decay slowly would fail.
    processor.peakLevels[0] = 0.7f;
    processor.peakLevels[1] = 0.7f;
    block();
    EXPECT_EQ (processor.peakLevels[0].load(), 0.0f);
    EXPECT_EQ (processor.peakLevels[1].load(), 0.0f);
}
} // namespace quillotone

namespace quillotone
{
namespace
{
// Renders a preview note on a fresh processor with the given preview gain; returns the left channel.
std::vector<float> renderPreview (float gain, int blocks)
{
    // A new processor for each render gives both the same starting state, so their samples can be
    // compared one by one.
    QuillotoneProcessor p;
    p.prepareToPlay (48000.0, 480);
    p.guessController->previewGain = gain;
    p.previewPlayer.trigger ({});
    juce::AudioBuffer<float> buffer (2, 480);
    juce::MidiBuffer midi;
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b)
    {
        midi.clear();
        p.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 480);
    }
    return out;
}
} // namespace

TEST (ProcessorPreviewGain, RampsToThePreviewGainOverFiftyMilliseconds)
{
    const auto unity = renderPreview (1.0f, 20);
    const auto halved = renderPreview (0.5f, 20);
    ASSERT_EQ (unity.size(), halved.size());
    for (size_t i = 0; i < unity.size(); ++i)
    {
        // Near-silent samples are skipped, as dividing by them would magnify rounding errors.
        if (std::abs (unity[i]) < 1.0e-3f)
            continue;
        const float ratio = halved[i] / unity[i];
        // The ramp from unity takes 2400 samples, which is 50 ms or five blocks, and moves with
        // every sample: at i = 1199 the expected ratio is 1 - 0.5 * 1200 / 2400 = 0.75. From
        // sample 2400 on the gain must stay at 0.5.
        if (i >= 2400)
            EXPECT_NEAR (ratio, 0.5f, 1.0e-4f) << i;
        else
            EXPECT_NEAR (ratio, 1.0f - 0.5f * static_cast<float> (i + 1) / 2400.0f, 1.0e-3f) << i;
    }
}

TEST (ProcessorBypass, NotesReleasedWhileBypassedDoNotHangAfterwards)
{
    QuillotoneProcessor p;
    p.prepareToPlay (48000.0, 480);
    juce::AudioBuffer<float> buffer (2, 480);
    juce::MidiBuffer midi;
    // Controller 64 is the sustain pedal. It goes down before the note, so the note needs both its
    // note-off and the pedal's release to end.
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.9f), 0);
    p.processBlock (buffer, midi);
    EXPECT_GT (buffer.getMagnitude (0, 480), 0.0f);

    for (int b = 0; b < 10; ++b)
    {
        midi.clear();
        // Both releases arrive only during bypass. If processBlockBypassed dropped its MIDI, the
        // note would still be held when normal processing resumes.
        if (b == 3)
        {
            midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 0);
        }
        p.processBlockBypassed (buffer, midi);
        EXPECT_EQ (buffer.getMagnitude (0, 480), 0.0f);
    }

    // Starts above zero so that only a rendered block can bring it to 0. The 400 blocks give
    // release and effects 4 seconds to die away, and only the final block has to be silent.
    float last = 1.0f;
    for (int b = 0; b < 400; ++b)
    {
        midi.clear();
        p.processBlock (buffer, midi);
        last = buffer.getMagnitude (0, 480);
    }
    EXPECT_EQ (last, 0.0f);
}
} // namespace quillotone
