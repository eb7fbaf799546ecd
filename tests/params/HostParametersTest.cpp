/*
 * Builds the host's parameters from the registry and checks that host and parameter model agree on
 * kinds, order, ranges, steps, texts and the treatment of values that are not finite. The fixture
 * gives each test a fresh LayoutHost, whose value tree state holds the parameters. Tests push
 * normalised values in through setValueNotifyingHost or a replaced state, then read them back as a
 * normalised value, a raw plain value or a typed step. The expected numbers mostly come from
 * normalise and denormalise of the ParamDef, so a change to the mapping has to be made on both
 * sides.
 */
#include "params/HostParameters.h"
#include "params/LockGroups.h"
#include "params/ParamRegistry.h"
#include "params/ValueTexts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace quillotone::params
{
namespace
{
// The smallest processor that can own a parameter state built from the host layout.
class LayoutHost final : public juce::AudioProcessor
{
public:
    // Constructing the state hands the layout's groups and parameters to this processor, so
    // getParameters and getParameterTree are filled as soon as the object exists.
    LayoutHost() : state (*this, nullptr, "QuillotoneState", createParameterLayout()) {}

    const juce::String getName() const override { return "LayoutHost"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState state;
};

class HostParameters : public ::testing::Test
{
protected:
    // The pointer is dereferenced without a check, so the definition must have a parameter of the
    // same id in the layout.
    juce::RangedAudioParameter& param (const ParamDef& d) { return *host.state.getParameter (toJuceString (d.id)); }
    // The raw value is the plain one, for instance 1000 for a cutoff of 1 kHz, not the normalised
    // 0 to 1 that getValue gives.
    float raw (const ParamDef& d) { return host.state.getRawParameterValue (toJuceString (d.id))->load(); }

    // The step the host parameter itself reports for its current value.
    static float hostStep (juce::RangedAudioParameter& p)
    {
        if (auto* b = dynamic_cast<juce::AudioParameterBool*> (&p))
            return b->get() ? 1.0f : 0.0f;
        if (auto* i = dynamic_cast<juce::AudioParameterInt*> (&p))
            return static_cast<float> (i->get());
        if (auto* c = dynamic_cast<juce::AudioParameterChoice*> (&p))
            return static_cast<float> (c->getIndex());
        // NaN equals nothing, not even itself, so a stepped definition that was built as a float
        // parameter fails the comparison in the tests.
        return std::numeric_limits<float>::quiet_NaN();
    }

    // Normalised values that land exactly on a half step, their float neighbours and a fine grid.
    static std::vector<float> probes (const ParamDef& d)
    {
        std::vector<float> xs;
        const auto span = d.maxValue - d.minValue;
        for (float k = 0.0f; k < span; k += 1.0f)
        {
            // With a span of 3 the half steps lie at 0.5 / 3, 1.5 / 3 and 2.5 / 3. The neighbours
            // one float to either side show whether host and model switch steps at the very same
            // float.
            const auto x = (k + 0.5f) / span;
            xs.insert (xs.end(), { x, std::nextafter (x, 0.0f), std::nextafter (x, 1.0f) });
        }
        // The grid has 2049 points and includes both ends, 0 and 1.
        for (int i = 0; i <= 2048; ++i)
            xs.push_back (static_cast<float> (i) / 2048.0f);
        return xs;
    }

    LayoutHost host;
};

const ParamDef& def (const char* id)
{
    return registry()[paramIndexOf (id)];
}
} // namespace

// The four kinds add up to 12 + 13 + 114 + 43 = 182, the parameter count that other tests here
// expect too. Adding, removing or changing the kind of a parameter means updating these totals.
TEST_F (HostParameters, KindsIdsAndNames)
{
    int bools = 0, ints = 0, floats = 0, choices = 0;
    for (const auto& d : registry().defs)
    {
        SCOPED_TRACE (d.id);
        auto& p = param (d);
        EXPECT_EQ (p.getParameterID(), toJuceString (d.id));
        EXPECT_EQ (p.getVersionHint(), 1);
        EXPECT_EQ (p.getName (1000), toJuceString (d.longName));
        // The value texts carry their own unit, as in "20.0 kHz", so a label would show the unit
        // twice in a host that appends it.
        EXPECT_EQ (p.getLabel(), "");
        EXPECT_TRUE (p.isAutomatable());
        bools += dynamic_cast<juce::AudioParameterBool*> (&p) != nullptr ? 1 : 0;
        ints += dynamic_cast<juce::AudioParameterInt*> (&p) != nullptr ? 1 : 0;
        floats += dynamic_cast<juce::AudioParameterFloat*> (&p) != nullptr ? 1 : 0;
        choices += dynamic_cast<juce::AudioParameterChoice*> (&p) != nullptr ? 1 : 0;
        // This holds in both directions: an on/off switch must be a bool parameter, and nothing
        // else may be one.
        EXPECT_EQ (dynamic_cast<juce::AudioParameterBool*> (&p) != nullptr, d.isOffOnSwitch());
    }
    EXPECT_EQ (bools, 12);
    EXPECT_EQ (ints, 13);
    EXPECT_EQ (floats, 114);
    EXPECT_EQ (choices, 43);
    for (const char* id : { "voice_poly", "voice_bendUp", "voice_bendDown", "oscA_oct", "oscB_semi", "oscC_uniVoices", "sub_oct" })
        EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (&param (def (id))), nullptr) << id;
    EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (&param (def ("lfo1_rateSync"))), nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (&param (def ("fxDelay_sync"))), nullptr);
}

TEST_F (HostParameters, GroupsInLockGroupOrder)
{
    // Passing false keeps to the top level, so nested groups would not be counted. The 14 groups
    // are the 13 lock groups and the global one.
    const auto groups = host.getParameterTree().getSubgroups (false);
    ASSERT_EQ (groups.size(), 14);
    for (int g = 0; g < 13; ++g)
    {
        const auto& lock = lockGroups()[static_cast<std::size_t> (g)];
        EXPECT_EQ (groups[g]->getID(), toJuceString (lock.id));
        EXPECT_EQ (groups[g]->getName(), toJuceString (lock.label));
        EXPECT_EQ (groups[g]->getSeparator(), " | ");
    }
    EXPECT_EQ (groups[13]->getID(), "global");
    EXPECT_EQ (groups[13]->getName(), "Global");
    EXPECT_EQ (groups[4]->getParameters (false).size(), 10);
    EXPECT_EQ (groups[4]->getParameters (false).getLast()->getName (100), "Filter Routing");
    EXPECT_EQ (groups[11]->getParameters (false).size(), 24);
    EXPECT_EQ (groups[12]->getParameters (false).size(), 25);
    EXPECT_EQ (groups[13]->getParameters (false).size(), 11);

    // The flat host order follows the groups: each group's members in registry order.
    std::vector<std::string> expected;
    // The outer loop runs over the lock groups, so registry order decides only the place within a
    // group. Moving a definition within the registry can therefore change the order the host sees.
    for (const auto& lock : lockGroups())
        for (const auto& d : registry().defs)
            if (d.group == lock.id)
                expected.push_back (d.id);
    // Definitions without a lock group form the global group and come last.
    for (const auto& d : registry().defs)
        if (d.group.empty())
            expected.push_back (d.id);
    const auto& all = host.getParameters();
    ASSERT_EQ (all.size(), 182);
    for (int i = 0; i < all.size(); ++i)
        EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (all[i])->getParameterID(), toJuceString (expected[static_cast<std::size_t> (i)]));
}

TEST_F (HostParameters, FloatRangesMapLikeTheModel)
{
    for (const auto& d : registry().defs)
    {
        if (dynamic_cast<juce::AudioParameterFloat*> (&param (d)) == nullptr)
            continue;
        SCOPED_TRACE (d.id);
        auto& p = param (d);
        EXPECT_EQ (p.getNormalisableRange().skew, d.skew);
        // An interval of zero means the range does not snap, which lets the conversions below be
        // compared with the model for exact equality.
        EXPECT_EQ (p.getNormalisableRange().interval, 0.0f);
        EXPECT_EQ (p.getDefaultValue(), d.normalise (d.defaultValue));
        for (int i = 0; i <= 100; ++i)
        {
            // The same x is used in two ways: first as a normalised position, then as a linear
            // fraction of the plain range. With a range of 0 to 10, x = 0.25 gives the plain value
            // 2.5 whatever the skew.
            const auto x = static_cast<float> (i) / 100.0f;
            EXPECT_EQ (p.convertFrom0to1 (x), d.denormalise (x));
            const auto v = d.minValue + (d.maxValue - d.minValue) * x;
            EXPECT_EQ (p.convertTo0to1 (v), d.normalise (v));
        }
    }
}

TEST_F (HostParameters, WholeNumberAndChoiceStepsAgreeWithTheModelIncludingHalves)
{
    for (const auto& d : registry().defs)
    {
        // Continuous parameters have no steps and are covered by the range test.
        if (! d.integer)
            continue;
        SCOPED_TRACE (d.id);
        auto& p = param (d);
        EXPECT_EQ (p.getDefaultValue(), d.normalise (d.defaultValue));
        for (const auto x : probes (d))
        {
            p.setValueNotifyingHost (x);
            const auto model = d.denormalise (x);
            // The typed step, the state's raw value and the bare conversion must all match the
            // model, since each is a separate way to read the value. The first mismatch ends the
            // test, which keeps thousands of probes from flooding the log.
            ASSERT_EQ (hostStep (p), model) << "x = " << x;
            ASSERT_EQ (raw (d), model) << "x = " << x;
            ASSERT_EQ (p.convertFrom0to1 (x), model) << "x = " << x;
        }
    }
}

// As a plug-in validator does: the host leaves in-between values on stepped parameters, reads them,
// saves, and restores the state into another instance that holds in-between values of its own. Each
// read gives the step the model plays, which is what the state stores, in both instances.
TEST_F (HostParameters, InBetweenValuesFromTheHostReadBackAsTheSavedStep)
{
    using Case = std::tuple<const ParamDef*, float, float>; // definition, the host's value, the other instance's
    // Sets both instances, saves the fixture's state, restores it into the other instance and
    // compares the reads. Every case is set before the single save, so one round trip covers them
    // all.
    const auto saveAndRestore = [this] (const std::vector<Case>& cases)
    {
        // A new instance for each call keeps the values of an earlier list of cases out of this
        // one.
        LayoutHost restored;
        const auto restoredParam = [&restored] (const ParamDef& d) { return restored.state.getParameter (toJuceString (d.id)); };
        for (const auto& [d, value, otherValue] : cases)
        {
            param (*d).setValueNotifyingHost (value);
            restoredParam (*d)->setValueNotifyingHost (otherValue);
        }
        // copyState first writes the parameters' current values into the tree, so values set just
        // above are included.
        const auto saved = host.state.copyState();
        restored.state.replaceState (saved);
        for (const auto& [d, value, otherValue] : cases)
        {
            SCOPED_TRACE (d->id + " set to " + std::to_string (value) + ", the other instance to " + std::to_string (otherValue));
            const float read = param (*d).getValue();
            // For a switch set to 0.70 the model plays step 1, so the host must read 1 and not the
            // 0.70 it sent.
            EXPECT_EQ (read, d->normalise (d->denormalise (value)));
            // The tree stores the plain value, so it is normalised before it is compared with what
            // the host reads.
            const float stored = static_cast<float> (saved.getChildWithProperty ("id", toJuceString (d->id))["value"]);
            EXPECT_EQ (d->normalise (stored), read);
            EXPECT_EQ (restoredParam (*d)->getValue(), read);
        }
    };

    // In the first two cases both instances hold different values of the same step: 0.70 and 0.60
    // are on, 0.36 and 0.48 are off. A restore that skips a parameter because its step is
    // unchanged must still not leave the old in-between value readable. The third case sits
    // exactly on the half, which counts as on, against an instance that is off.
    saveAndRestore ({ { &def ("oscA_on"), 0.70f, 0.60f }, { &def ("sub_on"), 0.36f, 0.48f }, { &def ("fxDelay_pingPong"), 0.5f, 0.2f } });
    std::vector<Case> everyStepped;
    // The fixed seed gives the same values on every run, so a failure can be repeated.
    juce::Random random (24);
    for (const auto& d : registry().defs)
        if (d.integer)
            everyStepped.emplace_back (&d, random.nextFloat(), random.nextFloat());
    saveAndRestore (everyStepped);
}

TEST_F (HostParameters, NonFiniteValuesBecomeTheDefault)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (const auto& d : registry().defs)
    {
        SCOPED_TRACE (d.id);
        auto& p = param (d);
        for (const auto v : bad)
        {
            EXPECT_EQ (p.convertTo0to1 (v), d.normalise (d.defaultValue));
            // Infinity and NaN are also passed as normalised positions, and here only a finite
            // result is required.
            EXPECT_TRUE (std::isfinite (p.convertFrom0to1 (v)));
        }
        // From the host: a NaN normalised value.
        p.setValueNotifyingHost (d.normalise (d.maxValue) == d.defaultNormalised() ? 0.0f : 1.0f);
        // The parameter was just moved to an end of its range that is not its default. Ignoring
        // the NaN would leave it there and fail the check, so the default must really be set.
        p.setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
        EXPECT_EQ (p.getValue(), d.defaultNormalised());
        // The parameter state reads its plain value back through the normalised value.
        EXPECT_FLOAT_EQ (raw (d), d.defaultValue);
    }
}

TEST_F (HostParameters, NonFiniteValuesInAStateBecomeTheDefault)
{
    // Each parameter first goes to the end farther from its default, so that a restore which does
    // nothing cannot pass.
    for (const auto& d : registry().defs)
        param (d).setValueNotifyingHost (d.defaultNormalised() > 0.5f ? 0.0f : 1.0f);

    auto state = host.state.copyState();
    ASSERT_EQ (state.getNumChildren(), 182);
    int n = 0;
    // Children at even positions get NaN and those at odd positions get infinity, 91 of each for
    // 182 parameters.
    for (auto child : state)
        child.setProperty ("value", n++ % 2 == 0 ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity(), nullptr);
    host.state.replaceState (state);

    for (const auto& d : registry().defs)
    {
        EXPECT_FLOAT_EQ (raw (d), d.defaultValue) << d.id;
        EXPECT_FLOAT_EQ (param (d).getValue(), d.defaultNormalised()) << d.id;
    }
}

TEST_F (HostParameters, TextsThroughTheParameterInterface)
{
    const std::pair<const char*, float> shown[] = {
        { "flt1_cutoff", 1000 }, { "oscA_semi", -12 }, { "oscA_level", 0.5f }, { "noise_decay", 5 },
        { "voice_poly", 16 },    { "oscA_pan", -0.5f }, { "env1_attack", 0.002f }, { "voice_bendDown", 48 },
    };
    // The maximum length of 4 does not shorten the text: "20.0 kHz" has eight characters and comes
    // back whole.
    EXPECT_EQ (param (def ("oscA_semi")).getText (0.0f, 4), valueToText (def ("oscA_semi"), -12.0f));
    EXPECT_EQ (param (def ("flt1_cutoff")).getText (1.0f, 4), "20.0 kHz");
    for (const auto& [id, v] : shown)
    {
        const auto& d = def (id);
        const auto x = d.normalise (v);
        // The expected text is made from the value after the trip through x, because normalising
        // and denormalising a float may shift it slightly.
        EXPECT_EQ (param (d).getText (x, 4), valueToText (d, d.denormalise (x))) << id;
    }
    EXPECT_EQ (param (def ("oscA_on")).getText (1.0f, 10), "On");
    EXPECT_EQ (param (def ("oscA_on")).getText (0.0f, 10), "Off");
    EXPECT_EQ (param (def ("oscA_table")).getText (def ("oscA_table").normalise (3), 100), "Digital Grit");

    // Each row gives an id, the typed text and the plain value it must mean. Numbers outside the
    // range are limited ("99" semitones to 12, "5 Hz" to 20), and a fraction on a whole-number
    // parameter is rounded, "8.5" to 9.
    const std::tuple<const char*, const char*, float> parsed[] = {
        { "flt1_cutoff", "1.5 kHz", 1500 }, { "oscA_semi", "+7 st", 7 },  { "oscA_semi", "99", 12 },
        { "noise_decay", "Hold", 5 },      { "voice_poly", "8.5", 9 },    { "oscA_pan", "L50", -0.5f },
        { "flt1_cutoff", "5 Hz", 20 },     { "oscA_level", "-inf", 0 },   { "voice_bendUp", "-3", 0 },
    };
    for (const auto& [id, text, v] : parsed)
    {
        const auto& d = def (id);
        EXPECT_NEAR (param (d).getValueForText (text), d.normalise (v), 1e-6f) << id << " '" << text << "'";
    }
}

TEST_F (HostParameters, TextParsingStaysInRangeWhateverTheText)
{
    const char* texts[] = { "", "nan", "inf", "-inf", "9999999999999999999999999999999999999999999999", "-", "x", "\xE2\x88\x9E" };
    for (const auto& d : registry().defs)
        for (const char* text : texts)
        {
            // The last text is not ASCII, so it has to be read as UTF-8. A plain juce::String
            // constructor expects ASCII.
            const auto x = param (d).getValueForText (juce::String::fromUTF8 (text));
            // Both comparisons are false for NaN, so this catches a NaN result as well as one
            // outside 0 to 1.
            EXPECT_TRUE (x >= 0.0f && x <= 1.0f) << d.id << " '" << text << "' gave " << x;
        }
}
} // namespace quillotone::params
