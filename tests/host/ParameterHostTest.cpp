/*
 * Checks what a host sees of the built VST3 bundle against the parameter registry compiled into
 * the test. The suite loads one plug-in instance and its tests share it through a static pointer,
 * so a setting changed in one test would still be there in the next. The expected order is rebuilt
 * from the registry by hostOrder, and the expected ids are hashed in the same way as the published
 * ones. Values cross the host interface normalised to 0 to 1, so plain values are first put
 * through the definition's normalise.
 */
#include "HostFixture.h"

#include "params/LockGroups.h"
#include "params/ParamRegistry.h"
#include "params/ValueTexts.h"

#include <cmath>

namespace quillotone::test
{
namespace
{
using params::registry;
using params::toJuceString;

// The VST3 parameter and unit ids the plug-in publishes for a framework id.
juce::String vst3IdOf (const std::string& id)
{
    // Clearing the top bit keeps the hash within 0 to 2^31 - 1, and the unsigned cast prints it in
    // decimal. hostedParameter searches for ids in this same form, so the two must change
    // together.
    return juce::String (static_cast<juce::uint32> (toJuceString (id).hashCode() & 0x7fffffff));
}

// Registry definitions in the order a host sees them: lock group by lock group, then the globals.
std::vector<const params::ParamDef*> hostOrder()
{
    // The pointers refer to the registry's own definitions; nothing is copied, so the list is
    // valid only as long as the registry is.
    std::vector<const params::ParamDef*> order;
    // Walking the groups outside and the definitions inside sorts by group while keeping registry
    // order within a group.
    for (const auto& lock : params::lockGroups())
        for (const auto& d : registry().defs)
            if (d.group == lock.id)
                order.push_back (&d);
    // Definitions with an empty group match no lock group above and are appended last, where the
    // "Global" group stands in the tree.
    for (const auto& d : registry().defs)
        if (d.group.empty())
            order.push_back (&d);
    return order;
}

// 16 channels of 128 controllers, aftertouch and pitch bend, published by the plug-in wrapper.
constexpr int kMidiControllerParameters = 16 * 130;

// Holds the one plug-in instance of the suite. Loading happens once, before the first test, and
// the instance is deleted after the last.
class ParameterHost : public ::testing::Test
{
protected:
    // release() hands ownership to the static pointer, so TearDownTestSuite has to delete it.
    // After a failed load the pointer is null.
    static void SetUpTestSuite() { plugin = loadBuiltPlugin().release(); }
    static void TearDownTestSuite()
    {
        delete plugin;
        plugin = nullptr;
    }

    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
    // pointer without checking it again.
    void SetUp() override { ASSERT_NE (plugin, nullptr); }

    static juce::AudioProcessorParameter* byId (const std::string& id) { return hostedParameter (*plugin, id); }

    static std::vector<juce::AudioProcessorParameter*> automatableParameters()
    {
        std::vector<juce::AudioProcessorParameter*> found;
        for (auto* p : plugin->getParameters())
            if (p->isAutomatable())
                found.push_back (p);
        return found;
    }

    static const params::ParamDef& def (const char* id) { return registry()[params::paramIndexOf (id)]; }

    static juce::AudioPluginInstance* plugin;
};

juce::AudioPluginInstance* ParameterHost::plugin = nullptr;
} // namespace

TEST_F (ParameterHost, SeesEveryParameterThenBypass)
{
    const auto& all = plugin->getParameters();
    // 182 registry parameters and the bypass make 183; 16 * 130 = 2080 controller parameters bring
    // the total to 2263.
    ASSERT_EQ (all.size(), 183 + kMidiControllerParameters);
    const auto order = hostOrder();
    for (int i = 0; i < 182; ++i)
    {
        const auto& d = *order[static_cast<std::size_t> (i)];
        SCOPED_TRACE (d.id);
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (all[i]);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted->getParameterID(), vst3IdOf (d.id));
        EXPECT_EQ (all[i]->getName (1024), toJuceString (d.longName));
        // The unit is already part of the value text, as in "20 Hz", so a label would show it a
        // second time.
        EXPECT_EQ (all[i]->getLabel(), "");
        EXPECT_TRUE (all[i]->isAutomatable());
        EXPECT_NEAR (all[i]->getDefaultValue(), d.defaultNormalised(), 1e-6f);
        if (! d.choices.empty()) // the framework publishes whole-number parameters as continuous ones
        {
            EXPECT_TRUE (all[i]->isDiscrete());
            // Both ends count as steps: a choice running from 0 to 2 has 2 - 0 + 1 = 3 of them.
            EXPECT_EQ (all[i]->getNumSteps(), static_cast<int> (d.maxValue - d.minValue) + 1);
        }
    }
    EXPECT_EQ (all[182]->getName (1024), "Bypass");
    EXPECT_EQ (plugin->getBypassParameter(), all[182]);

    // The rest carry MIDI controllers, pitch bend and aftertouch, which VST3 has no events for;
    // a host does not offer them for automation.
    for (int i = 183; i < all.size(); ++i)
    {
        EXPECT_FALSE (all[i]->isAutomatable()) << i;
        EXPECT_TRUE (all[i]->getName (1024).startsWith ("MIDI CC ")) << i;
    }
    EXPECT_EQ (automatableParameters().size(), 183u);
}

TEST_F (ParameterHost, GroupTreeInLockGroupOrder)
{
    const auto& tree = plugin->getParameterTree();
    const auto groups = tree.getSubgroups (false);
    ASSERT_EQ (groups.size(), 14);
    const auto order = hostOrder();
    // Runs on across the groups, so the groups laid end to end must give the same sequence as the
    // flat order.
    std::size_t next = 0;
    for (int g = 0; g < groups.size(); ++g)
    {
        const bool global = g == 13;
        // The global group has no lock group. Index 0 only gives the reference something valid to
        // bind to; the id, name and group compared below are chosen by `global` instead.
        const auto& lock = params::lockGroups()[static_cast<std::size_t> (global ? 0 : g)];
        const std::string groupId = global ? "global" : lock.id;
        SCOPED_TRACE (groupId);
        EXPECT_EQ (groups[g]->getID(), vst3IdOf (groupId));
        EXPECT_EQ (groups[g]->getName(), global ? juce::String ("Global") : toJuceString (lock.label));
        EXPECT_TRUE (groups[g]->getSubgroups (false).isEmpty());
        for (auto* p : groups[g]->getParameters (false))
        {
            // Stops the test before order[next] would read past the end if the tree held more
            // parameters than the registry.
            ASSERT_LT (next, order.size());
            EXPECT_EQ (p->getName (1024), toJuceString (order[next]->longName));
            EXPECT_EQ (order[next]->group, global ? std::string() : lock.id);
            ++next;
        }
    }
    // Catches the opposite case, registry parameters that no group contains.
    EXPECT_EQ (next, order.size());
    EXPECT_EQ (groups[4]->getParameters (false).size(), 10);
    EXPECT_EQ (groups[12]->getName(), "Effects");
}

TEST_F (ParameterHost, ValueTextsThroughTheHost)
{
    // In the texts "~" stands for the minus sign and "@" for the infinity sign; both are replaced
    // before comparing, so "~@ dB" is expected as a minus, an infinity sign and " dB".
    const std::tuple<const char*, float, const char*> cases[] = {
        { "flt1_cutoff", 20, "20 Hz" },          { "flt1_cutoff", 20000, "20.0 kHz" }, { "oscA_semi", -12, "~12 st" },
        { "oscA_semi", 12, "+12 st" },           { "oscA_level", 0, "~@ dB" },        { "oscA_level", 1, "0.0 dB" },
        { "noise_decay", 5, "Hold" },            { "oscA_pan", -1, "L100" },          { "voice_poly", 16, "16" },
        { "voice_bendUp", 48, "+48 st" },        { "oscA_oct", -3, "~3" },            { "env1_attack", 0.0005f, "0.5 ms" },
        { "oscA_on", 1, "On" },                  { "oscB_on", 0, "Off" },             { "oscA_table", 7, "Organ Drawbars" },
        { "oscA_warpMode", 3, "Bend~" },         { "mtx2_dst", 56, "All osc pitch" }, { "quality", 2, "High" },
        { "lfo1_rateSync", 9, "1/4" },           { "fxDelay_timeSync", 11, "1 bar" }, { "oscA_pos", 1, "1" },
    };
    for (const auto& [id, value, text] : cases)
    {
        const auto& d = def (id);
        auto* p = byId (id);
        ASSERT_NE (p, nullptr);
        const auto expected = juce::String::fromUTF8 (text).replace ("~", params::minusSign).replace ("@", params::infinitySign);
        EXPECT_EQ (p->getText (d.normalise (value), 1024), expected) << id << " " << value;
    }
}

TEST_F (ParameterHost, TextParsingThroughTheHost)
{
    // Numbers outside the range are expected at its nearer end: "40" semitones becomes 12 and "5"
    // as a cutoff becomes 20. The UTF-8 minus sign is a literal of its own because a hex escape
    // would otherwise swallow the digits of "50%".
    const std::tuple<const char*, const char*, float> cases[] = {
        { "flt1_cutoff", "1.5 kHz", 1500 }, { "env1_release", "120 ms", 0.12f }, { "noise_decay", "Hold", 5 },
        { "oscA_warp", "50%", 0.5f },       { "flt1_env", "\xE2\x88\x92" "50%", -0.5f }, { "oscA_semi", "+7 st", 7 },
        { "oscA_pan", "L50", -0.5f },       { "oscA_pan", "C", 0 },             { "oscA_level", "-inf", 0 },
        { "voice_poly", "8", 8 },           { "oscA_semi", "40", 12 },          { "flt1_cutoff", "5", 20 },
    };
    for (const auto& [id, text, value] : cases)
    {
        const auto& d = def (id);
        auto* p = byId (id);
        ASSERT_NE (p, nullptr);
        EXPECT_NEAR (p->getValueForText (juce::String::fromUTF8 (text)), d.normalise (value), 1e-5f) << id << " '" << text << "'";
    }

    for (auto* p : automatableParameters())
        for (const char* text : { "", "nan", "-inf", "99999999999999999999999999999999999999999999", "\xE2\x88\x9E", "x" })
        {
            const auto x = p->getValueForText (juce::String::fromUTF8 (text));
            // A NaN fails both comparisons, so this rejects it along with values out of range.
            EXPECT_TRUE (x >= 0.0f && x <= 1.0f) << p->getName (100) << " '" << text << "' gave " << x;
        }
}

TEST_F (ParameterHost, OutputIsSilentWithoutNotes)
{
    plugin->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (int block = 0; block < 8; ++block)
    {
        buffer.applyGain (0.0f);
        buffer.setSample (0, 0, 1.0f); // whatever the host leaves in the buffer is overwritten
        plugin->processBlock (buffer, midi);
        // Compared with exactly zero: the 1.0 written before the call must be gone, and no residue
        // is tolerated.
        EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
    }
    plugin->releaseResources();
}
} // namespace quillotone::test
