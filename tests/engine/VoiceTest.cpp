#include "engine/voice/Voice.h"

#include "engine/dsp/InstructionSet.h"
#include "engine/filters/FilterBatch.h"
#include "engine/filters/FilterModel.h"
#include "params/ParamRegistry.h"
#include "support/AllocationCounter.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace quillotone
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr float noGlide = std::numeric_limits<float>::quiet_NaN();

double noteFrequency (double note) { return 440.0 * std::pow (2.0, (note - 69.0) / 12.0); }

struct Stereo
{
    std::vector<float> left, right;
};

// One voice driven directly, with a plain-value vector that starts at the registry defaults and is
// then made neutral: osc A a pure sine (Basic Shapes frame 0) with a fixed start phase, filter 1
// off, no velocity scaling.
class VoiceRig
{
public:
    explicit VoiceRig (double sampleRate = 48000.0, int controlInterval = 16) : voice (std::make_unique<Voice>())
    {
        const auto& registry = params::registry();
        for (int i = 0; i < registry.size(); ++i)
        {
            plain.push_back (registry[i].defaultValue);
            normalised.push_back (registry[i].normalise (registry[i].defaultValue));
        }
        state.plain = plain.data();
        state.normalised = normalised.data();
        state.voiceSampleRate = sampleRate;
        state.controlInterval = controlInterval;
        voice->prepare (sampleRate, 1);
        set ("oscA_phaseRand", 0).set ("flt1_on", 0).set ("env1_velocity", 0);
    }

    VoiceRig& set (std::string_view id, float value)
    {
        const auto index = params::paramIndexOf (id);
        EXPECT_GE (index, 0) << id;
        if (index >= 0)
        {
            plain[static_cast<std::size_t> (index)] = value;
            normalised[static_cast<std::size_t> (index)] = params::registry()[index].normalise (value);
        }
        return *this;
    }

    VoiceRig& slot (int n, float source, float destination, float amount)
    {
        const std::string prefix = "mtx" + std::to_string (n) + "_";
        return set (prefix + "src", source).set (prefix + "dst", destination).set (prefix + "amt", amount);
    }

    void play (int note, float velocity = 1.0f, float glideStart = noGlide)
    {
        voice->noteOn (note, velocity, glideStart, false, 12346, 1, state);
    }

    // Renders into fresh buffers in calls of at most block samples.
    Stereo render (int samples, int block = 256)
    {
        Stereo out { std::vector<float> (static_cast<std::size_t> (samples)), std::vector<float> (static_cast<std::size_t> (samples)) };
        for (int done = 0; done < samples; done += block)
        {
            const int n = std::min (block, samples - done);
            voice->render (state, out.left.data() + done, out.right.data() + done, n);
        }
        return out;
    }

    int samples (double seconds) const { return static_cast<int> (std::lround (seconds * state.voiceSampleRate)); }
    double rate() const { return state.voiceSampleRate; }

    std::vector<float> plain, normalised;
    PlayState state;
    std::unique_ptr<Voice> voice;
};

double rms (const std::vector<float>& x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += static_cast<double> (x[static_cast<std::size_t> (i)]) * x[static_cast<std::size_t> (i)];
    return std::sqrt (sum / std::max (1, to - from));
}

// RMS over the whole number of periods of a sine of frequency hz that fit in [from, to), so that
// the result does not depend on the sine's phase.
double rmsOverPeriods (const std::vector<float>& x, int from, int to, double hz, double sampleRate)
{
    const double periods = std::floor ((to - from) * hz / sampleRate);
    return rms (x, from, from + static_cast<int> (std::lround (periods * sampleRate / hz)));
}

// Frequency from the upward zero crossings in [from, to), placed by linear interpolation.
double measuredFrequency (const std::vector<float>& x, int from, int to, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = from + 1; i < to; ++i)
    {
        const float a = x[static_cast<std::size_t> (i - 1)], b = x[static_cast<std::size_t> (i)];
        if (a < 0.0f && b >= 0.0f)
        {
            const double at = (i - 1) + a / (a - b);
            if (crossings == 0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    return crossings < 2 ? 0.0 : (crossings - 1) * sampleRate / (last - first);
}

double semitonesBetween (double f, double reference) { return 12.0 * std::log2 (f / reference); }

//==============================================================================
// Matrix: a square LFO on "allPitch" moves every pitched source by 24 x amount semitones each way.
struct PitchSwingCase
{
    const char* name;
    bool useSub;       // the sub oscillator alone instead of osc A
    float amount;
    float destination; // 56 "allPitch", or an inactive one
    double expectedSwing; // semitones up in the first half cycle (and down in the second)
};

class LfoPitchSwingTest : public ::testing::TestWithParam<PitchSwingCase>
{
};

TEST_P (LfoPitchSwingTest, SquareLfoMovesThePitchByTheMatrixRange)
{
    const auto& c = GetParam();
    VoiceRig rig;
    rig.set ("lfo1_sync", 0).set ("lfo1_rateHz", 1.0f).set ("lfo1_shape", 4); // square: +1, then -1
    rig.slot (1, 4, c.destination, c.amount);
    if (c.useSub)
        rig.set ("oscA_on", 0).set ("sub_on", 1).set ("sub_oct", 0).set ("sub_shape", 0).set ("sub_route", 3);
    rig.play (60);
    const auto out = rig.render (rig.samples (1.0));

    const double base = noteFrequency (60.0);
    const double up = measuredFrequency (out.left, rig.samples (0.1), rig.samples (0.4), rig.rate());
    const double down = measuredFrequency (out.left, rig.samples (0.6), rig.samples (0.9), rig.rate());
    EXPECT_NEAR (semitonesBetween (up, base), c.expectedSwing, 0.03);
    EXPECT_NEAR (semitonesBetween (down, base), -c.expectedSwing, 0.03);
}

INSTANTIATE_TEST_SUITE_P (
    Amounts, LfoPitchSwingTest,
    ::testing::Values (PitchSwingCase { "HalfAmountIsAnOctave", false, 0.5f, 56, 12.0 },
                       PitchSwingCase { "FullAmountIsTwoOctaves", false, 1.0f, 56, 24.0 },
                       PitchSwingCase { "NegativeAmountInverts", false, -0.25f, 56, -6.0 },
                       PitchSwingCase { "SubFollows", true, 0.5f, 56, 12.0 },
                       PitchSwingCase { "DestinationNoneDoesNothing", false, 0.5f, 0, 0.0 },
                       PitchSwingCase { "AmountZeroDoesNothing", false, 0.0f, 56, 0.0 }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

//==============================================================================
// Every steady source, read through a slot on "allPitch" at amount 0.5: 12 semitones per unit.
struct SourceCase
{
    const char* name;
    int source;
    int note;
    float velocity;
    void (*setUp) (VoiceRig&);
    double expectedValue; // NaN: the voice's random value
};

class MatrixSourceTest : public ::testing::TestWithParam<SourceCase>
{
};

TEST_P (MatrixSourceTest, SourceValueMovesThePitch)
{
    const auto& c = GetParam();
    VoiceRig rig;
    rig.set ("env1_decay", 0.02f).set ("env2_decay", 0.02f).set ("env3_decay", 0.02f);
    rig.slot (1, static_cast<float> (c.source), 56, 0.5f);
    // The oscillator stays on middle C whatever the key.
    rig.set ("oscA_semi", static_cast<float> ((60 - c.note) % 12)).set ("oscA_oct", static_cast<float> ((60 - c.note) / 12));
    rig.play (c.note, c.velocity);
    if (c.setUp != nullptr)
        c.setUp (rig);
    const auto out = rig.render (rig.samples (0.4));
    const double expected = std::isnan (c.expectedValue) ? rig.voice->getRandomValue() : c.expectedValue;
    const double f = measuredFrequency (out.left, rig.samples (0.15), rig.samples (0.4), rig.rate());
    EXPECT_NEAR (semitonesBetween (f, noteFrequency (60.0)), 12.0 * expected, 0.03);
}

INSTANTIATE_TEST_SUITE_P (
    Sources, MatrixSourceTest,
    ::testing::Values (
        SourceCase { "AmpEnvelopeSustain", 1, 60, 1.0f, [] (VoiceRig& r) { r.set ("env1_sustain", 0.5f); }, 0.5 },
        SourceCase { "ModEnvelopeSustain", 2, 60, 1.0f, [] (VoiceRig& r) { r.set ("env2_sustain", 0.25f); }, 0.25 },
        SourceCase { "PitchEnvelopeSustain", 3, 60, 1.0f, [] (VoiceRig& r) { r.set ("env3_sustain", 0.75f); }, 0.75 },
        SourceCase { "Velocity", 6, 60, 0.6f, nullptr, 0.6 },
        SourceCase { "NoteAboveMiddleC", 7, 84, 1.0f, nullptr, 0.5 },
        SourceCase { "NoteBelowMiddleC", 7, 36, 1.0f, nullptr, -0.5 },
        SourceCase { "NoteClampsAtMinusOne", 7, 0, 1.0f, nullptr, -1.0 },
        SourceCase { "ModWheel", 8, 60, 1.0f, [] (VoiceRig& r) { r.state.modWheel = 0.3f; }, 0.3 },
        SourceCase { "AftertouchTakesChannelPressure", 9, 60, 1.0f,
                     [] (VoiceRig& r) { r.state.channelPressure = 0.7f; r.voice->setPolyPressure (0.2f); }, 0.7 },
        SourceCase { "AftertouchTakesPolyPressure", 9, 60, 1.0f,
                     [] (VoiceRig& r) { r.state.channelPressure = 0.1f; r.voice->setPolyPressure (0.9f); }, 0.9 },
        SourceCase { "Random", 10, 60, 1.0f, nullptr, std::numeric_limits<double>::quiet_NaN() },
        SourceCase { "Macro1", 11, 60, 1.0f, [] (VoiceRig& r) { r.set ("macro1", 0.4f); }, 0.4 },
        SourceCase { "Macro4", 14, 60, 1.0f, [] (VoiceRig& r) { r.set ("macro4", 0.8f); }, 0.8 }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

//==============================================================================
// Pitch: bend, the pitch envelope's amount, and the oscillator's octave, semitone and fine tuning
// add up in semitones.
struct PitchCase
{
    const char* name;
    float bend, pitchAmount, pitchSustain, octave, semi, fine;
    bool useSub;
    double expectedSemitones;
};

class VoicePitchTest : public ::testing::TestWithParam<PitchCase>
{
};

TEST_P (VoicePitchTest, PitchOffsetsAddUp)
{
    const auto& c = GetParam();
    VoiceRig rig;
    rig.set ("env3_amount", c.pitchAmount).set ("env3_sustain", c.pitchSustain).set ("env3_decay", 0.02f);
    if (c.useSub)
        rig.set ("oscA_on", 0).set ("sub_on", 1).set ("sub_shape", 0).set ("sub_oct", c.octave).set ("sub_route", 3);
    else
        rig.set ("oscA_oct", c.octave).set ("oscA_semi", c.semi).set ("oscA_fine", c.fine);
    rig.state.pitchBend = c.bend;
    rig.play (60);
    const auto out = rig.render (rig.samples (0.4));
    const double f = measuredFrequency (out.left, rig.samples (0.15), rig.samples (0.4), rig.rate());
    EXPECT_NEAR (semitonesBetween (f, noteFrequency (60.0)), c.expectedSemitones, 0.02);
}

INSTANTIATE_TEST_SUITE_P (Offsets, VoicePitchTest,
                          ::testing::Values (PitchCase { "BendUp", 2.0f, 0, 0, 0, 0, 0, false, 2.0 },
                                             PitchCase { "BendDown", -7.0f, 0, 0, 0, 0, 0, false, -7.0 },
                                             PitchCase { "PitchEnvelopeHeld", 0, 12.0f, 0.5f, 0, 0, 0, false, 6.0 },
                                             PitchCase { "PitchEnvelopeNegative", 0, -24.0f, 1.0f, 0, 0, 0, false, -24.0 },
                                             PitchCase { "OctaveSemiFine", 0, 0, 0, -1.0f, 5.0f, 50.0f, false, -6.5 },
                                             PitchCase { "SubOctaveAndBend", 3.0f, 0, 0, -1.0f, 0, 0, true, -9.0 }),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

//==============================================================================
// An LFO that no slot can use stands still; once a slot uses it, it starts from its note-on phase.
struct UnusedLfoCase
{
    const char* name;
    float source, destination, amount; // slot 1 while the LFO must not run
};

class UnusedLfoTest : public ::testing::TestWithParam<UnusedLfoCase>
{
};

TEST_P (UnusedLfoTest, IsNotAdvancedUntilASlotUsesIt)
{
    const auto& c = GetParam();
    VoiceRig rig;
    rig.set ("lfo1_sync", 0).set ("lfo1_rateHz", 1.0f).set ("lfo1_shape", 4);
    rig.slot (1, c.source, c.destination, c.amount);
    rig.play (60);
    rig.render (rig.samples (0.6)); // a running LFO would now be in its negative half
    EXPECT_EQ (rig.voice->getLfo (0).phase, 0.0);
    EXPECT_EQ (rig.voice->getLfo (0).elapsed, 0.0);

    rig.slot (1, 4, 56, 0.5f);
    const auto out = rig.render (rig.samples (0.3));
    const double f = measuredFrequency (out.left, rig.samples (0.02), rig.samples (0.28), rig.rate());
    EXPECT_NEAR (semitonesBetween (f, noteFrequency (60.0)), 12.0, 0.03);
}

INSTANTIATE_TEST_SUITE_P (Slots, UnusedLfoTest,
                          ::testing::Values (UnusedLfoCase { "AmountZero", 4, 56, 0.0f },
                                             UnusedLfoCase { "DestinationNone", 4, 0, 0.5f },
                                             UnusedLfoCase { "OtherSource", 6, 34, 0.5f },
                                             UnusedLfoCase { "SourceNone", 0, 56, 0.5f }),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

//==============================================================================
// Velocity: through "env1_velocity" and through a matrix slot on "master_level".
struct VelocityCase
{
    const char* name;
    float velocity, sensitivity;
    float slotAmount; // Velocity -> "master_level"; 0 for none
    int route;
    double expectedGain;
};

class VelocityLevelTest : public ::testing::TestWithParam<VelocityCase>
{
};

TEST_P (VelocityLevelTest, LevelFollowsVelocity)
{
    const auto& c = GetParam();
    auto level = [&c] (float velocity, float sensitivity, float amount)
    {
        VoiceRig rig;
        rig.set ("env1_velocity", sensitivity).set ("oscA_route", static_cast<float> (c.route));
        // A closed filter that the direct route must bypass.
        rig.set ("flt1_on", 1).set ("flt1_cutoff", 100.0f).set ("flt1_res", 0.0f);
        rig.slot (4, 6, 57, amount);
        rig.play (60, velocity);
        const auto out = rig.render (rig.samples (0.3));
        return rms (out.left, rig.samples (0.1), rig.samples (0.3));
    };
    const double reference = level (1.0f, 0.0f, 0.0f);
    ASSERT_GT (reference, 0.01);
    EXPECT_NEAR (level (c.velocity, c.sensitivity, c.slotAmount) / reference, c.expectedGain, 1e-3);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, VelocityLevelTest,
    ::testing::Values (VelocityCase { "InsensitiveIgnoresVelocity", 0.5f, 0.0f, 0.0f, 3, 1.0 },
                       VelocityCase { "FullSensitivityHalves", 0.5f, 1.0f, 0.0f, 3, 0.5 },
                       VelocityCase { "HalfSensitivity", 0.5f, 0.5f, 0.0f, 3, 0.75 },
                       VelocityCase { "SlotMinusOneSilencesFullVelocity", 1.0f, 0.0f, -1.0f, 3, 0.0 },
                       VelocityCase { "SlotPlusOneDoubles", 1.0f, 0.0f, 1.0f, 3, 2.0 },
                       VelocityCase { "SlotMinusOneAtHalfVelocity", 0.5f, 0.0f, -1.0f, 3, 0.5 },
                       VelocityCase { "SensitivityAndSlotMultiply", 0.5f, 1.0f, 1.0f, 3, 0.75 },
                       VelocityCase { "FilteredRouteScalesToo", 0.5f, 1.0f, 0.0f, 0, 0.5 }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

//==============================================================================
// Cutoff modulation measured on a sine held at one pitch through a Clean low-pass with no
// resonance (k = 2): its gain at the sine's frequency f is 1 / (1 + W^2), W = tan (pi f / sr) /
// tan (pi fc / sr), so the measured gain gives back the cutoff fc the voice used.
double cutoffFromLowPassGain (double gain, double f, double sampleRate)
{
    const double w = std::sqrt (1.0 / gain - 1.0);
    return std::atan (std::tan (pi * f / sampleRate) / w) * sampleRate / pi;
}

struct CutoffCase
{
    const char* name;
    int note;
    float key, env;
    double expectedOctaves; // of the cutoff above the knob's 500 Hz
};

class CutoffModulationTest : public ::testing::TestWithParam<CutoffCase>
{
};

TEST_P (CutoffModulationTest, CutoffMovesByTheExpectedRatio)
{
    const auto& c = GetParam();
    // Octave shift of the oscillator that keeps it on middle C whatever the key.
    const float octave = static_cast<float> (60 - c.note) / 12.0f;
    auto levelWithFilter = [&] (bool filterOn)
    {
        VoiceRig rig;
        rig.set ("oscA_oct", octave);
        rig.set ("flt1_on", filterOn ? 1.0f : 0.0f).set ("flt1_type", 0).set ("flt1_res", 0).set ("flt1_morph", 0);
        rig.set ("flt1_cutoff", 500.0f).set ("flt1_key", c.key).set ("flt1_env", c.env);
        rig.set ("env2_attack", 0.0005f).set ("env2_sustain", 1.0f); // the mod envelope holds at 1
        rig.play (c.note);
        const auto out = rig.render (rig.samples (0.4));
        return rmsOverPeriods (out.left, rig.samples (0.15), rig.samples (0.4), noteFrequency (60.0), rig.rate());
    };
    const double gain = levelWithFilter (true) / levelWithFilter (false);
    const double cutoff = cutoffFromLowPassGain (gain, noteFrequency (60.0), 48000.0);
    EXPECT_NEAR (std::log2 (cutoff / 500.0), c.expectedOctaves, 0.01) << "cutoff " << cutoff;
}

INSTANTIATE_TEST_SUITE_P (
    Cases, CutoffModulationTest,
    ::testing::Values (CutoffCase { "MiddleCIsTheKnob", 60, 1.0f, 0.0f, 0.0 },
                       CutoffCase { "FullKeyTrackOctaveUp", 72, 1.0f, 0.0f, 1.0 },
                       CutoffCase { "FullKeyTrackTwoOctavesUp", 84, 1.0f, 0.0f, 2.0 },
                       CutoffCase { "FullKeyTrackOctaveDown", 48, 1.0f, 0.0f, -1.0 },
                       CutoffCase { "HalfKeyTrack", 84, 0.5f, 0.0f, 1.0 },
                       CutoffCase { "NoKeyTrack", 84, 0.0f, 0.0f, 0.0 },
                       CutoffCase { "EnvelopeEighthIsAnOctave", 60, 0.0f, 0.125f, 1.0 },
                       CutoffCase { "EnvelopeNegative", 60, 0.0f, -0.125f, -1.0 },
                       CutoffCase { "EnvelopeAndKeyAdd", 72, 1.0f, 0.125f, 2.0 }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

//==============================================================================
// Routing levels with both filters as Clean low-passes tuned to the sine (gain 1/2 each, the same
// phase) so each level tells which filters the signal went through.
struct RoutingCase
{
    const char* name;
    int routing;  // 0 serial, 1 parallel
    int route;    // osc A: 0 Filter 1, 1 Filter 2, 2 Both, 3 Direct
    bool filter1, filter2;
    double expectedGain;
};

class RoutingLevelTest : public ::testing::TestWithParam<RoutingCase>
{
};

double routedLevel (int routing, int route, bool filter1, bool filter2, float mix1 = 1.0f, float mix2 = 1.0f)
{
    VoiceRig rig;
    const float tuned = static_cast<float> (noteFrequency (60.0));
    rig.set ("flt_routing", static_cast<float> (routing)).set ("oscA_route", static_cast<float> (route));
    rig.set ("flt1_on", filter1 ? 1.0f : 0.0f).set ("flt1_cutoff", tuned).set ("flt1_res", 0).set ("flt1_mix", mix1);
    rig.set ("flt2_on", filter2 ? 1.0f : 0.0f).set ("flt2_cutoff", tuned).set ("flt2_res", 0).set ("flt2_mix", mix2);
    rig.play (60);
    const auto out = rig.render (rig.samples (0.4));
    return rmsOverPeriods (out.left, rig.samples (0.15), rig.samples (0.4), noteFrequency (60.0), rig.rate());
}

TEST_P (RoutingLevelTest, LevelShowsTheFiltersPassed)
{
    const auto& c = GetParam();
    const double dry = routedLevel (0, 3, false, false);
    EXPECT_NEAR (routedLevel (c.routing, c.route, c.filter1, c.filter2) / dry, c.expectedGain, 0.005);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, RoutingLevelTest,
    ::testing::Values (RoutingCase { "SerialFilter1GoesThroughBoth", 0, 0, true, true, 0.25 },
                       RoutingCase { "SerialFilter2", 0, 1, true, true, 0.5 },
                       RoutingCase { "SerialBothEntersFilter1Only", 0, 2, true, true, 0.25 },
                       RoutingCase { "SerialDirectBypasses", 0, 3, true, true, 1.0 },
                       RoutingCase { "ParallelFilter1", 1, 0, true, true, 0.5 },
                       RoutingCase { "ParallelFilter2", 1, 1, true, true, 0.5 },
                       RoutingCase { "ParallelBothSumsTwoFilters", 1, 2, true, true, 1.0 },
                       RoutingCase { "ParallelDirectBypasses", 1, 3, true, true, 1.0 },
                       RoutingCase { "SerialFiltersOff", 0, 0, false, false, 1.0 },
                       RoutingCase { "ParallelBothFiltersOffIsTwice", 1, 2, false, false, 2.0 },
                       RoutingCase { "SerialFilter1OffStillFilter2", 0, 0, false, true, 0.5 },
                       RoutingCase { "SerialBothWithFilter2Off", 0, 2, true, false, 0.5 },
                       RoutingCase { "ParallelFilter1OffPassesDry", 1, 0, false, true, 1.0 }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

// Dry/wet: x + m (H x - x) with H = -j/2 at the tuned cutoff has the magnitude
// sqrt ((1 - m)^2 + m^2 / 4).
struct MixCase
{
    const char* name;
    int filter; // 1 or 2
    int routing;
    float mix;
};

class FilterMixTest : public ::testing::TestWithParam<MixCase>
{
};

TEST_P (FilterMixTest, DryWetFollowsTheMix)
{
    const auto& c = GetParam();
    const double dry = routedLevel (0, 3, false, false);
    const bool first = c.filter == 1;
    const double level = routedLevel (c.routing, first ? 0 : 1, first, ! first, first ? c.mix : 1.0f, first ? 1.0f : c.mix);
    const double m = c.mix;
    EXPECT_NEAR (level / dry, std::sqrt ((1.0 - m) * (1.0 - m) + 0.25 * m * m), 0.005);
}

INSTANTIATE_TEST_SUITE_P (Mixes, FilterMixTest,
                          ::testing::Values (MixCase { "Filter1Dry", 1, 0, 0.0f }, MixCase { "Filter1Quarter", 1, 0, 0.25f },
                                             MixCase { "Filter1Half", 1, 0, 0.5f }, MixCase { "Filter1Wet", 1, 0, 1.0f },
                                             MixCase { "Filter2Half", 2, 0, 0.5f }, MixCase { "Filter2Dry", 2, 1, 0.0f },
                                             MixCase { "Filter2ThreeQuarters", 2, 1, 0.75f }),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

//==============================================================================
// The voice ends at the end of the control interval in which its release finishes.
struct ReleaseCase
{
    const char* name;
    float release;
    double sampleRate;
    int interval;
};

class VoiceReleaseTest : public ::testing::TestWithParam<ReleaseCase>
{
};

TEST_P (VoiceReleaseTest, VoiceEndsWhenItsReleaseEnds)
{
    const auto& c = GetParam();
    VoiceRig rig (c.sampleRate, c.interval);
    rig.set ("env1_release", c.release).set ("env2_release", 10.0f).set ("env3_release", 10.0f);
    rig.play (60);
    rig.render (rig.samples (0.05));
    rig.voice->noteOff();
    ASSERT_TRUE (rig.voice->isReleasing());

    const int releaseSamples = static_cast<int> (std::ceil (c.release * c.sampleRate));
    const auto tail = rig.render (releaseSamples + 4 * c.interval, 7); // blocks that straddle intervals
    EXPECT_FALSE (rig.voice->isActive());

    int lastSound = -1;
    for (int i = 0; i < static_cast<int> (tail.left.size()); ++i)
        if (tail.left[static_cast<std::size_t> (i)] != 0.0f)
            lastSound = i;
    EXPECT_GE (lastSound, releaseSamples - c.interval);
    EXPECT_LE (lastSound, releaseSamples);
    EXPECT_GT (std::abs (tail.left[static_cast<std::size_t> (releaseSamples / 4)]), 0.0f);

    // An ended voice renders nothing and a new note on it starts every envelope from silence.
    const auto after = rig.render (256);
    EXPECT_EQ (rms (after.left, 0, 256), 0.0);
    for (int e = 0; e < 3; ++e)
        EXPECT_EQ (rig.voice->getEnvelope (e).level, 0.0f) << e;
}

TEST_P (VoiceReleaseTest, VoiceStaysActiveThroughTheRelease)
{
    const auto& c = GetParam();
    VoiceRig rig (c.sampleRate, c.interval);
    rig.set ("env1_release", c.release);
    rig.play (60);
    rig.render (rig.samples (0.05));
    rig.voice->noteOff();
    const int releaseSamples = static_cast<int> (std::floor (c.release * c.sampleRate));
    int rendered = 0;
    while (rendered + c.interval < releaseSamples - 1)
    {
        rig.render (c.interval, c.interval);
        rendered += c.interval;
        ASSERT_TRUE (rig.voice->isActive()) << rendered;
    }
}

INSTANTIATE_TEST_SUITE_P (Releases, VoiceReleaseTest,
                          ::testing::Values (ReleaseCase { "Default48k", 0.05f, 48000.0, 16 },
                                             ReleaseCase { "Eco44k", 0.01f, 44100.0, 32 },
                                             ReleaseCase { "Long96k", 0.2f, 96000.0, 16 },
                                             ReleaseCase { "Shortest", 0.001f, 48000.0, 16 },
                                             ReleaseCase { "HighQuality", 0.03f, 96000.0, 16 }),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

TEST (Voice, KillStopsAtOnce)
{
    VoiceRig rig;
    rig.play (60);
    rig.render (512);
    rig.voice->kill();
    EXPECT_FALSE (rig.voice->isActive());
    const auto out = rig.render (256);
    EXPECT_EQ (rms (out.left, 0, 256), 0.0);
}

//==============================================================================
// Glide: 95 % of the distance after the glide time, in any interval length.
struct GlideCase
{
    const char* name;
    float glide;
    int interval;
    double expectedCovered; // fraction of the distance after `glide` seconds
};

class GlideTest : public ::testing::TestWithParam<GlideCase>
{
};

TEST_P (GlideTest, CoversTheDistanceInTheGlideTime)
{
    const auto& c = GetParam();
    VoiceRig rig (48000.0, c.interval);
    rig.set ("voice_glide", c.glide);
    rig.play (72, 1.0f, 60.0f);
    const int samples = std::max (rig.samples (c.glide), c.interval);
    rig.render (samples, c.interval);
    EXPECT_NEAR ((rig.voice->getCurrentPitch() - 60.0) / 12.0, c.expectedCovered, 2e-3);
}

INSTANTIATE_TEST_SUITE_P (Times, GlideTest,
                          ::testing::Values (GlideCase { "Tenth", 0.1f, 16, 0.9502 }, GlideCase { "Half", 0.5f, 32, 0.9502 },
                                             GlideCase { "Long", 2.0f, 8, 0.9502 },
                                             GlideCase { "ThresholdIsNoGlide", 0.001f, 16, 1.0 }),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

//==============================================================================
// Noise decay: 60 dB over the decay time; the top of the knob holds.
struct NoiseDecayCase
{
    const char* name;
    float decay;
    double expectedDbPerTenthSecond;
};

class NoiseDecayTest : public ::testing::TestWithParam<NoiseDecayCase>
{
};

TEST_P (NoiseDecayTest, NoiseFallsByItsDecay)
{
    const auto& c = GetParam();
    VoiceRig rig;
    rig.set ("oscA_on", 0).set ("noise_on", 1).set ("noise_route", 3).set ("noise_decay", c.decay);
    rig.play (60);
    const auto out = rig.render (rig.samples (0.35));
    const double early = rms (out.left, rig.samples (0.1), rig.samples (0.15));
    const double late = rms (out.left, rig.samples (0.2), rig.samples (0.25));
    EXPECT_NEAR (20.0 * std::log10 (late / early), c.expectedDbPerTenthSecond, 0.5);
}

INSTANTIATE_TEST_SUITE_P (Decays, NoiseDecayTest,
                          ::testing::Values (NoiseDecayCase { "HoldsAtTheTop", 5.0f, 0.0 },
                                             NoiseDecayCase { "OneSecond", 1.0f, -6.0 },
                                             NoiseDecayCase { "TwoSeconds", 2.0f, -3.0 }),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

//==============================================================================
// Cross-modulation: A reads B's last output, B reads C's, C reads A's.
Stereo renderFmPatch (bool ring)
{
    VoiceRig rig;
    rig.set ("oscA_warpMode", 9).set ("oscA_warp", 0.5f);                                   // FM from B
    rig.set ("oscB_on", 1).set ("oscB_phaseRand", 0).set ("oscB_semi", 7).set ("oscB_route", 3);
    if (ring)
    {
        // B and C read modulation too (at amount 0, which changes nothing), closing the ring.
        rig.set ("oscB_warpMode", 9).set ("oscB_warp", 0.0f);
        rig.set ("oscC_on", 1).set ("oscC_warpMode", 9).set ("oscC_warp", 0.0f).set ("oscC_level", 0.0f);
    }
    rig.play (60);
    return rig.render (4096);
}

TEST (VoiceCrossModulation, BlockOrderMatchesTheSampleBySampleRing)
{
    const auto chained = renderFmPatch (false);
    const auto ring = renderFmPatch (true);
    double worst = 0.0;
    for (std::size_t i = 0; i < chained.left.size(); ++i)
        worst = std::max (worst, static_cast<double> (std::abs (chained.left[i] - ring.left[i])));
    EXPECT_LT (worst, 1e-4);
    EXPECT_GT (rms (chained.left, 1024, 4096), 0.1);
}

// With osc B off, A's modulation input is 0: FM and PM read the wave unmoved, RM scales it by
// 1 - amount.
struct SilentModulatorCase
{
    const char* name;
    int warpMode;
    float amount;
    float expectedScale;
};

class SilentModulatorTest : public ::testing::TestWithParam<SilentModulatorCase>
{
};

TEST_P (SilentModulatorTest, OscillatorWithoutModulatorSoundsUnmodulated)
{
    const auto& c = GetParam();
    auto render = [] (int warpMode, float amount)
    {
        VoiceRig rig;
        rig.set ("oscA_warpMode", static_cast<float> (warpMode)).set ("oscA_warp", amount);
        rig.play (60);
        return rig.render (2048);
    };
    const auto plain = render (0, 0.0f);
    const auto warped = render (c.warpMode, c.amount);
    double worst = 0.0;
    for (std::size_t i = 0; i < plain.left.size(); ++i)
        worst = std::max (worst, static_cast<double> (std::abs (c.expectedScale * plain.left[i] - warped.left[i])));
    EXPECT_LT (worst, 2e-3);
    EXPECT_GT (rms (plain.left, 0, 2048), 0.1);
}

INSTANTIATE_TEST_SUITE_P (Modes, SilentModulatorTest,
                          ::testing::Values (SilentModulatorCase { "Fm", 9, 1.0f, 1.0f }, SilentModulatorCase { "Pm", 10, 1.0f, 1.0f },
                                             SilentModulatorCase { "RmHalf", 11, 0.5f, 0.5f },
                                             SilentModulatorCase { "RmFullIsSilent", 11, 1.0f, 0.0f }),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

//==============================================================================
// Control-rate steps on a resonant filter: the cutoff, moved by an LFO once per interval, glides
// across each interval. The signal is a 65 Hz sine and the sweep stays below 2 kHz, so everything
// above 2.5 kHz is the residue of coefficient steps (images around the 3 kHz interval rate); the
// reference runs the same cutoffs as steps.
double energyAbove (const std::vector<float>& x, int from, double hz, double sampleRate)
{
    constexpr int order = 13, size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> buffer (2 * size, 0.0f);
    for (int i = 0; i < size; ++i)
    {
        const double window = 0.5 - 0.5 * std::cos (2.0 * pi * i / size);
        buffer[static_cast<std::size_t> (i)] = static_cast<float> (x[static_cast<std::size_t> (from + i)] * window);
    }
    fft.performFrequencyOnlyForwardTransform (buffer.data());
    double above = 0.0, total = 0.0;
    for (int bin = 1; bin < size / 2; ++bin)
    {
        const double e = static_cast<double> (buffer[static_cast<std::size_t> (bin)]) * buffer[static_cast<std::size_t> (bin)];
        total += e;
        if (bin * sampleRate / size >= hz)
            above += e;
    }
    return above / total;
}

TEST (VoiceFilterModulation, CutoffSweepOnResonantFilterHasNoZipperSteps)
{
    constexpr int interval = 16;
    constexpr int samples = 16384;
    auto patch = [] (VoiceRig& rig, bool filterOn)
    {
        rig.set ("oscA_route", 0).set ("flt1_on", filterOn ? 1.0f : 0.0f).set ("flt1_type", 0);
        rig.set ("flt1_cutoff", 300.0f).set ("flt1_res", 0.9f).set ("flt1_morph", 0);
        rig.set ("lfo1_sync", 0).set ("lfo1_rateHz", 5.0f).set ("lfo1_shape", 0);
        rig.slot (1, 4, 34, 0.2f); // LFO 1 -> Filter 1 Cutoff: about 30 Hz to 1.8 kHz
        rig.play (36);
    };

    VoiceRig wetRig;
    patch (wetRig, true);
    std::vector<float> wet, cutoffs;
    for (int done = 0; done < samples; done += interval)
    {
        const auto block = wetRig.render (interval, interval);
        wet.insert (wet.end(), block.left.begin(), block.left.end());
        cutoffs.push_back (wetRig.voice->getFilter (0).cutoff());
    }

    VoiceRig dryRig;
    patch (dryRig, false);
    auto dry = dryRig.render (samples, interval);

    // The same input and cutoffs through a filter that steps at every interval.
    FilterModel stepped;
    stepped.prepare (48000.0);
    std::vector<float> steppedOut (dry.left);
    std::vector<float> right (dry.right);
    for (int i = 0; i * interval < samples; ++i)
    {
        stepped.setParameters (0, cutoffs[static_cast<std::size_t> (i)], 0.9f, 0.0f, 0.0f);
        stepped.processBlock (steppedOut.data() + i * interval, right.data() + i * interval, interval);
    }

    const double wetResidue = energyAbove (wet, 8000, 2500.0, 48000.0);
    const double steppedResidue = energyAbove (steppedOut, 8000, 2500.0, 48000.0);
    EXPECT_LT (wetResidue, 1e-11);
    EXPECT_GT (steppedResidue, 1000.0 * wetResidue); // the measure does see steps
}

// The voice gain, moved by an LFO on "master_level", ramps across each interval.
TEST (VoiceFilterModulation, LevelModulationHasNoSteps)
{
    VoiceRig rig;
    rig.set ("lfo1_sync", 0).set ("lfo1_rateHz", 7.0f).set ("lfo1_shape", 0);
    rig.slot (1, 4, 57, 0.5f);
    rig.set ("oscA_on", 0).set ("sub_on", 1).set ("sub_oct", 0).set ("sub_shape", 0).set ("sub_route", 3);
    rig.play (36);
    const auto out = rig.render (16384);
    EXPECT_LT (energyAbove (out.left, 8000, 2500.0, 48000.0), 1e-10);
}

//==============================================================================
// A busy patch: every source on, unison, cross-modulation, both filters, every matrix slot active.
void setBusyPatch (VoiceRig& rig)
{
    for (const char* osc : { "oscA_", "oscB_", "oscC_" })
    {
        const std::string p = osc;
        rig.set (p + "on", 1).set (p + "uniVoices", 16).set (p + "table", 1).set (p + "warpMode", 9).set (p + "warp", 0.3f);
    }
    rig.set ("oscB_route", 2).set ("oscC_route", 1);
    rig.set ("sub_on", 1).set ("noise_on", 1).set ("noise_decay", 0.5f);
    rig.set ("flt1_on", 1).set ("flt1_type", 5).set ("flt1_res", 0.9f).set ("flt2_on", 1).set ("flt2_type", 1);
    rig.set ("flt_routing", 1);
    rig.set ("lfo1_sync", 0).set ("lfo1_shape", 6).set ("lfo2_mode", 1);
    rig.slot (1, 4, 34, 0.3f).slot (2, 5, 56, 0.1f).slot (3, 2, 40, 0.5f).slot (4, 10, 1, 0.5f);
    rig.slot (5, 6, 57, -0.3f).slot (6, 11, 46, 0.2f).slot (7, 7, 31, 0.1f).slot (8, 1, 38, -0.5f);
}

TEST (Voice, RenderPathAllocatesNothing)
{
    VoiceRig rig;
    setBusyPatch (rig);
    std::vector<float> left (512), right (512);

    quillotone::testing::ScopedAllocationCount allocations;
    rig.voice->noteOn (48, 0.8f, noGlide, false, 777, 1, rig.state);
    for (int block = 0; block < 40; ++block)
        rig.voice->render (rig.state, left.data(), right.data(), 512);
    rig.voice->noteOn (55, 0.8f, 50.0f, true, 778, 2, rig.state);
    rig.voice->noteOff();
    for (int block = 0; block < 20; ++block)
        rig.voice->render (rig.state, left.data(), right.data(), 512);
    rig.voice->kill();

    EXPECT_EQ (allocations.count(), 0);
}

// A voice's control intervals run on its own clock: cut into render calls of any length, with a
// legato note, a pitch bend, a note-off and a retrigger arriving between calls, it renders the same
// samples. Both oscillator paths are covered: the closed cross-modulation ring and the chain.
Stereo renderPerformance (bool ring, const std::vector<int>& calls)
{
    VoiceRig rig;
    setBusyPatch (rig);
    rig.set ("voice_glide", 0.05f).set ("env3_amount", 7.0f).set ("env1_release", 0.02f);
    if (! ring)
        rig.set ("oscC_warpMode", 3);
    struct Event
    {
        int at;
        std::function<void()> apply;
    };
    const std::vector<Event> events { { 0, [&] { rig.voice->noteOn (48, 0.7f, 43.0f, false, 901, 1, rig.state); } },
                                      { 701, [&] { rig.voice->noteOn (55, 0.7f, 48.0f, true, 902, 2, rig.state); } },
                                      { 1203, [&] { rig.state.pitchBend = -1.5f; } },
                                      { 1999, [&] { rig.voice->noteOff(); } },
                                      { 2411, [&] { rig.voice->noteOn (60, 0.9f, noGlide, false, 903, 3, rig.state); } },
                                      { 3301, [&] { rig.voice->noteOff(); } } };
    const int total = 6000;
    Stereo out { std::vector<float> (total), std::vector<float> (total) };
    std::size_t next = 0, call = 0;
    for (int done = 0; done < total;)
    {
        while (next < events.size() && events[next].at == done)
            events[next++].apply();
        int n = std::min (calls[call++ % calls.size()], total - done);
        if (next < events.size())
            n = std::min (n, events[next].at - done);
        rig.voice->render (rig.state, out.left.data() + done, out.right.data() + done, n);
        done += n;
    }
    EXPECT_FALSE (rig.voice->isActive());
    return out;
}

TEST (VoiceBlocks, CallLengthsDoNotChangeASample)
{
    for (const bool ring : { true, false })
    {
        SCOPED_TRACE (ring ? "ring" : "chain");
        const auto reference = renderPerformance (ring, { 6000 });
        EXPECT_GT (rms (reference.left, 0, 3300), 0.01);
        for (const auto& calls : std::vector<std::vector<int>> { { 1 }, { 7 }, { 13 }, { 100 }, { 5, 16, 3, 64, 1, 250 } })
        {
            SCOPED_TRACE (calls.size() == 1 ? std::to_string (calls[0]) : "mixed");
            const auto out = renderPerformance (ring, calls);
            ASSERT_EQ (out.left, reference.left);
            ASSERT_EQ (out.right, reference.right);
        }
    }
}

// prepare sizes the buffers for the highest rate; switching between rates that fit afterwards (the
// engine's quality change, on the audio thread) allocates nothing, and the voice plays in tune.
TEST (VoiceRate, SwitchingBetweenPreparedRatesAllocatesNothing)
{
    VoiceRig rig (96000.0);
    rig.voice->prepare (48000.0, 1);
    std::vector<float> left (512), right (512);
    const std::vector<double> rates { 96000.0, 48000.0, 96000.0, 48000.0 };
    {
        quillotone::testing::ScopedAllocationCount allocations;
        for (const double r : rates)
        {
            const int factor = r > 48000.0 ? 2 : 1;
            rig.state.voiceSampleRate = r;
            EXPECT_TRUE (rig.voice->setSampleRate (r, factor));
            rig.play (69);
            rig.voice->render (rig.state, left.data(), right.data(), 512);
            rig.voice->prepare (r, factor); // the buffers fit: prepare allocates nothing either
            EXPECT_FALSE (rig.voice->isActive());
        }
        EXPECT_EQ (allocations.count(), 0);
    }

    for (const double r : rates)
    {
        rig.state.voiceSampleRate = r;
        ASSERT_TRUE (rig.voice->setSampleRate (r, r > 48000.0 ? 2 : 1));
        rig.play (69);
        const auto out = rig.render (rig.samples (0.2));
        EXPECT_NEAR (measuredFrequency (out.left, rig.samples (0.05), rig.samples (0.2), r), 440.0, 0.05) << r;
    }
}

// A rate the buffers do not fit, or one that is not a rate, leaves the voice silent until a prepare.
TEST (VoiceRate, RateAboveThePreparedOnesLeavesTheVoiceSilent)
{
    VoiceRig rig (48000.0);
    for (const double bad : { 96000.0, 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity() })
    {
        EXPECT_FALSE (rig.voice->setSampleRate (bad, 2)) << bad;
        rig.play (60);
        EXPECT_FALSE (rig.voice->isActive()) << bad;
        EXPECT_EQ (rms (rig.render (512).left, 0, 512), 0.0) << bad;
    }

    rig.state.voiceSampleRate = 96000.0;
    rig.voice->prepare (96000.0, 2);
    rig.play (60);
    EXPECT_GT (rms (rig.render (4096).left, 1024, 4096), 0.1);

    // A voice that was never prepared ignores its notes.
    Voice unprepared;
    unprepared.noteOn (60, 1.0f, noGlide, false, 1, 1, rig.state);
    EXPECT_FALSE (unprepared.isActive());
}

TEST (Voice, BusyPatchStaysFinite)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        VoiceRig rig (rate, 16);
        setBusyPatch (rig);
        rig.set ("flt1_drive", 1.0f).set ("flt2_res", 1.0f).set ("flt2_drive", 1.0f);
        rig.play (96, 1.0f);
        const auto out = rig.render (rig.samples (0.5));
        for (float s : out.left)
            ASSERT_TRUE (std::isfinite (s));
        EXPECT_GT (rms (out.left, 0, static_cast<int> (out.left.size())), 0.0);
    }
}

// The same seed and settings give the same samples after a voice has played something else.
TEST (Voice, FreshNoteRepeatsExactly)
{
    auto renderAfter = [] (bool playFirst)
    {
        VoiceRig rig;
        setBusyPatch (rig);
        rig.set ("lfo2_mode", 0);
        if (playFirst)
        {
            rig.play (40);
            rig.render (4096);
            rig.voice->kill();
        }
        rig.play (60);
        return rig.render (4096);
    };
    const auto first = renderAfter (false);
    const auto second = renderAfter (true);
    EXPECT_EQ (first.left, second.left);
    EXPECT_EQ (first.right, second.right);
}

//==============================================================================
// Modulated values read through the registry mapping and clamp at the ends of the range.
TEST (Voice, ModulatedValueClampsToTheRange)
{
    VoiceRig rig;
    rig.set ("macro1", 1.0f);
    rig.slot (1, 11, 1, 0.6f).slot (2, 11, 1, 0.6f); // two slots push "oscA_pos" past the top
    rig.slot (3, 11, 34, -0.25f);                    // "flt1_cutoff" a quarter down in normalised terms
    rig.play (60);
    rig.render (64);
    const int pos = static_cast<int> (params::paramIndexOf ("oscA_pos"));
    const int cutoff = static_cast<int> (params::paramIndexOf ("flt1_cutoff"));
    EXPECT_EQ (rig.voice->modulatedValue (rig.state, pos), 1.0f);
    const auto& def = params::registry()[cutoff];
    EXPECT_NEAR (rig.voice->modulatedValue (rig.state, cutoff), def.denormalise (def.normalise (20000.0f) - 0.25f), 1e-2);
    const int res = static_cast<int> (params::paramIndexOf ("flt1_res"));
    EXPECT_EQ (rig.voice->modulatedValue (rig.state, res), rig.plain[static_cast<std::size_t> (res)]);
}
//==============================================================================
// Matrix slots on an oscillator's phase move its read position while the note plays.
float phaseDestination (const std::string& osc)
{
    const auto& ids = params::modDestinationIds();
    const auto found = std::find (ids.begin(), ids.end(), osc + "_phase");
    EXPECT_NE (found, ids.end());
    return static_cast<float> (found - ids.begin());
}

// The named oscillator alone, a sine at 110 Hz; slot 1 from source with amount onto its phase
// (amount 0 or source None: no slot at all).
Stereo renderPhaseModulated (const std::string& osc, float source, float amount, float phaseDegrees = 0.0f)
{
    VoiceRig rig;
    rig.set ("oscA_on", 0).set (osc + "_on", 1).set (osc + "_phaseRand", 0).set (osc + "_phase", phaseDegrees);
    rig.set ("lfo1_sync", 0).set ("lfo1_rateHz", 3.0f).set ("lfo1_shape", 0);
    if (amount != 0.0f)
        rig.slot (1, source, phaseDestination (osc), amount);
    rig.play (45);
    return rig.render (rig.samples (0.5));
}

class PhaseModulationTest : public ::testing::TestWithParam<const char*>
{
};

TEST_P (PhaseModulationTest, LfoOnPhaseChangesTheWaveformAndAmountZeroChangesNothing)
{
    const std::string osc = GetParam();
    const auto plain = renderPhaseModulated (osc, 4, 0.0f);

    VoiceRig zeroRig;
    zeroRig.set ("oscA_on", 0).set (osc + "_on", 1).set (osc + "_phaseRand", 0);
    zeroRig.set ("lfo1_sync", 0).set ("lfo1_rateHz", 3.0f).set ("lfo1_shape", 0);
    zeroRig.slot (1, 4, phaseDestination (osc), 0.0f);
    zeroRig.play (45);
    const auto zero = zeroRig.render (zeroRig.samples (0.5));
    EXPECT_EQ (zero.left, plain.left);
    EXPECT_EQ (zero.right, plain.right);

    const auto moved = renderPhaseModulated (osc, 4, 0.5f);
    std::vector<float> difference (moved.left.size());
    for (std::size_t i = 0; i < difference.size(); ++i)
        difference[i] = moved.left[i] - plain.left[i];
    const int n = static_cast<int> (difference.size());
    // The LFO swings the phase by up to half a cycle: the waveform moves far from the unmodulated one.
    EXPECT_GT (rms (difference, n / 4, n), 0.3 * rms (plain.left, n / 4, n));
    // The level stays: only the read position moves.
    EXPECT_NEAR (rms (moved.left, n / 4, n), rms (plain.left, n / 4, n), 0.02 * rms (plain.left, n / 4, n));
}

INSTANTIATE_TEST_SUITE_P (Oscillators, PhaseModulationTest, ::testing::Values ("oscA", "oscB", "oscC"));

// A constant source shifts the wave from the first sample on, exactly as the same start phase set on
// the knob does; the knob's own start phase stays under the shift.
TEST (VoicePhaseModulation, ConstantOffsetActsAsAStartPhase)
{
    struct Case
    {
        float knobDegrees, amount, expectedDegrees;
    };
    for (const auto& c : { Case { 0.0f, 0.25f, 90.0f }, Case { 90.0f, 0.25f, 180.0f }, Case { 270.0f, 0.5f, 90.0f } })
    {
        const auto shifted = renderPhaseModulated ("oscA", 6, c.amount, c.knobDegrees); // source Velocity, played at 1
        const auto reference = renderPhaseModulated ("oscA", 6, 0.0f, c.expectedDegrees);
        ASSERT_EQ (shifted.left.size(), reference.left.size());
        for (std::size_t i = 0; i < shifted.left.size(); ++i)
            ASSERT_NEAR (shifted.left[i], reference.left[i], 1e-5f) << c.knobDegrees << " + " << c.amount << " at " << i;
    }
}

// The offset glides across each control interval: a sine whose phase an LFO sweeps stays as smooth
// as the plain sine (steps once per interval would show as second differences far above the sine's).
TEST (VoicePhaseModulation, MovingOffsetHasNoZipperSteps)
{
    const auto largestSecondDifference = [] (const std::vector<float>& x)
    {
        double largest = 0.0;
        for (std::size_t i = 2; i < x.size(); ++i)
            largest = std::max (largest, std::abs (static_cast<double> (x[i]) - 2.0 * x[i - 1] + x[i - 2]));
        return largest;
    };
    const auto plain = renderPhaseModulated ("oscA", 4, 0.0f);
    const auto moved = renderPhaseModulated ("oscA", 4, 0.5f);
    const std::vector<float> plainTail (plain.left.begin() + 2048, plain.left.end());
    const std::vector<float> movedTail (moved.left.begin() + 2048, moved.left.end());
    EXPECT_LT (largestSecondDifference (movedTail), 1.5 * largestSecondDifference (plainTail));
}
//==============================================================================
// The engine's path, the filters running beside other voices' in a FilterBatch, gives render's bits:
// serial and parallel routing, a filter off, a cutoff an LFO moves, a dry/wet mix, a release that
// ends within a chunk, and chunks that cut control intervals anywhere.
TEST (VoiceSharedFilters, ChunksGiveWhatRenderGives)
{
    struct Case
    {
        const char* name;
        std::function<void (VoiceRig&)> patch;
    };
    const Case cases[] = {
        { "serial ladder and clean, LFO on the cutoff",
          [] (VoiceRig& r) {
              r.set ("flt1_on", 1).set ("flt1_type", 1).set ("flt1_res", 0.7f).set ("flt2_on", 1).set ("flt2_type", 0);
              r.set ("lfo1_sync", 0).set ("lfo1_rateHz", 5.0f).set ("lfo1_shape", 0);
              r.slot (1, 4, 34, 0.3f);
          } },
        { "parallel diode and formant, both buses",
          [] (VoiceRig& r) {
              r.set ("flt_routing", 1).set ("oscA_route", 2).set ("sub_on", 1).set ("sub_route", 1);
              r.set ("flt1_on", 1).set ("flt1_type", 2).set ("flt1_res", 0.9f).set ("flt1_drive", 0.4f);
              r.set ("flt2_on", 1).set ("flt2_type", 6).set ("flt2_morph", 0.6f);
          } },
        { "filter 2 alone, Sallen-Key half wet, released",
          [] (VoiceRig& r) {
              r.set ("oscA_route", 1).set ("flt2_on", 1).set ("flt2_type", 4).set ("flt2_mix", 0.5f);
              r.set ("env1_release", 0.002f);
          } },
        { "serial vintage and notch, direct noise",
          [] (VoiceRig& r) {
              r.set ("noise_on", 1).set ("noise_route", 3).set ("flt1_on", 1).set ("flt1_type", 3).set ("flt1_drive", 1.0f);
              r.set ("flt2_on", 1).set ("flt2_type", 7).set ("flt2_morph", 0.3f).set ("env1_release", 0.01f);
          } },
    };
    std::vector<InstructionSet> sets { InstructionSet::sse2 };
    for (const auto set : { InstructionSet::avx2, InstructionSet::avx512 })
        if (cpuRuns (set))
            sets.push_back (set);

    constexpr int total = 6000, releaseAt = 2500;
    const int chunkLengths[] = { 64, 37, 1, 64, 13, 50 };
    for (const auto set : sets)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (::testing::Message() << c.name << ", " << instructionSetName (set));
            VoiceRig alone, shared;
            for (auto* rig : { &alone, &shared })
            {
                rig->set ("oscA_uniVoices", 3).set ("oscA_table", 1);
                c.patch (*rig);
                rig->play (45);
            }
            std::vector<float> expectedL (total), expectedR (total), gotL (total), gotR (total);
            alone.voice->render (alone.state, expectedL.data(), expectedR.data(), releaseAt);
            alone.voice->noteOff();
            alone.voice->render (alone.state, expectedL.data() + releaseAt, expectedR.data() + releaseAt, total - releaseAt);

            FilterBatch batch;
            batch.useInstructionSet (set);
            int sharedChunks = 0;
            for (int done = 0, k = 0; done < total; ++k)
            {
                if (done == releaseAt)
                    shared.voice->noteOff();
                const int n = std::min ({ chunkLengths[k % 6], total - done, (done < releaseAt ? releaseAt : total) - done });
                Voice& v = *shared.voice;
                if (v.canShareFilters (shared.state))
                {
                    ++sharedChunks;
                    v.renderSources (shared.state, n);
                    for (int stage = 0; stage < 2; ++stage)
                    {
                        batch.begin (n);
                        FilterJob job;
                        if (v.filterJob (stage, job))
                            batch.add (job);
                        batch.finish();
                        if (stage == 0)
                            v.betweenFilters();
                    }
                    v.finishChunk (gotL.data() + done, gotR.data() + done);
                }
                else if (v.isActive())
                    v.render (shared.state, gotL.data() + done, gotR.data() + done, n);
                done += n;
            }
            EXPECT_GT (sharedChunks, 50);
            EXPECT_FALSE (shared.voice->isActive()) << "the release ends within the render";
            for (int i = 0; i < total; ++i)
            {
                ASSERT_EQ (std::memcmp (&gotL[static_cast<std::size_t> (i)], &expectedL[static_cast<std::size_t> (i)], sizeof (float)), 0) << i;
                ASSERT_EQ (std::memcmp (&gotR[static_cast<std::size_t> (i)], &expectedR[static_cast<std::size_t> (i)], sizeof (float)), 0) << i;
            }
        }
}
// A note held at a sustain of 0 rests once its decay has ended: the output stays silent and its
// filters stop (their memories hold still) until the sustain rises, which brings the sound back;
// released, it ends as before. In Mono mode, where a new note takes the sounding voice over with
// its filter states, it does not rest.
TEST (VoiceSilence, NoteHeldAtZeroSustainRestsInPolyMode)
{
    for (const int mode : { 0, 1 })
    {
        SCOPED_TRACE (mode);
        VoiceRig rig;
        rig.set ("voice_mode", static_cast<float> (mode)).set ("flt1_on", 1).set ("flt1_type", 1);
        rig.set ("env1_sustain", 0.0f).set ("env1_decay", 0.01f).set ("env1_release", 0.01f);
        rig.play (48);
        rig.render (2400); // past the attack and the decay
        const FilterMemories before = rig.voice->getFilter (0).memories (0);
        const auto held = rig.render (4800);
        EXPECT_EQ (rms (held.left, 0, 4800), 0.0);
        EXPECT_TRUE (rig.voice->isActive());
        const bool rested = std::memcmp (&before, &rig.voice->getFilter (0).memories (0), sizeof before) == 0;
        EXPECT_EQ (rested, mode == 0);

        rig.set ("env1_sustain", 0.5f);
        const auto back = rig.render (2400);
        EXPECT_GT (rms (back.left, 240, 2400), 0.01);

        rig.set ("env1_sustain", 0.0f);
        rig.voice->noteOff();
        rig.render (2400);
        EXPECT_FALSE (rig.voice->isActive());
    }
}
} // namespace
} // namespace quillotone
