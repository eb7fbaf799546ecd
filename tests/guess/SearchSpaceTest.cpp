/*
 * Pins down how a sound, held as one float per parameter, is checked, compared and blended by the
 * search space. Most tests take the default sound from the fixture, change a few entries by id and
 * then ask the space about the result: which parameters are audible, how far two sounds lie apart
 * in each group, or what lies between them. The audibility mask is computed afresh on request, so
 * a change shows only in a mask taken after it. Construction is tested separately, by damaging a
 * copy of the parameter table and reading the error. Many expected values are fixed counts and
 * indices, so a change to the parameter table has to be carried over here.
 */
#include "guess/SearchSpace.h"

#include "params/LockGroups.h"
#include "params/ParamRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>

using namespace quillotone;
using guess::SearchSpace;

namespace
{
class SearchSpaceTest : public ::testing::Test
{
protected:
    SearchSpace space;
    // Must stay below space, because members are initialised in the order they are declared and
    // this one calls defaults() on it. Each test gets a new fixture, so edits to the sound never
    // reach another test.
    std::vector<float> sound = space.defaults();

    int idx (const std::string& id) const { return space.paramIndex (id); }
    // The reference points into sound, so use it at once and not after sound has been assigned
    // again. An unknown id throws from paramIndex before any indexing happens.
    float& at (const std::string& id) { return sound[static_cast<std::size_t> (idx (id))]; }
    // Takes the mask as an argument so that several checks can look at one snapshot, or at an
    // older one after sound has changed.
    bool active (const std::vector<std::uint8_t>& mask, const std::string& id) const
    {
        return mask[static_cast<std::size_t> (idx (id))] != 0;
    }
    std::vector<std::uint8_t> mask() const { return space.activeMask (sound); }
    // Passes both sounds through modelPoint, as groupDistances compares model points and not raw
    // values, then picks one group from the result by its name.
    double groupDistance (const std::vector<float>& a, const std::vector<float>& b, const std::string& group) const
    {
        std::vector<double> out;
        space.groupDistances (space.modelPoint (a), space.modelPoint (b), out);
        return out[static_cast<std::size_t> (space.groupIndexOf (group))];
    }
};

std::string constructionError (const std::function<void (std::vector<params::ParamDef>&)>& damage)
{
    // A copy, not a reference: the damage must not reach the shared registry that the other tests
    // build from.
    auto table = params::registry().defs;
    damage (table);
    try
    {
        // Only the constructor's exception matters, and the object is dropped at once. An
        // exception other than a logic_error is not caught here and fails the calling test.
        SearchSpace broken (table, params::lockGroups());
    }
    catch (const std::logic_error& e)
    {
        return e.what();
    }
    return "no error";
}

// The id must exist in the table, since the search result is dereferenced directly. In a chain of
// edits, look an entry up by the id it has at that moment.
params::ParamDef& defNamed (std::vector<params::ParamDef>& table, const std::string& id)
{
    return *std::find_if (table.begin(), table.end(), [&id] (const auto& d) { return d.id == id; });
}
} // namespace

TEST_F (SearchSpaceTest, BuildsThirteenGroupsAndTheSearchedParameters)
{
    // An ASSERT, so that the test stops here instead of indexing into groups that do not exist.
    ASSERT_EQ (space.groupCount(), 13);
    EXPECT_EQ (space.groupIds.front(), "oscA");
    EXPECT_EQ (space.groupIds.back(), "fx");
    // The two counts differ by 11: parameters outside the search, such as master_level with its
    // group of -1, still have an index and a place in the sound.
    EXPECT_EQ (space.searched.size(), 171u);
    EXPECT_EQ (space.parameterCount(), 182);
    for (const double w : space.groupWeight)
        EXPECT_GT (w, 0.0);
    EXPECT_NEAR (space.groupWeight[0], 9.9, 1e-5);
    EXPECT_NEAR (space.groupWeight[3], 7.8, 1e-5);

    // The routing setting is counted in group 4, the same group whose weight the distance test
    // uses for filter1.
    EXPECT_EQ (space.groupOf[static_cast<std::size_t> (idx ("flt_routing"))], 4);
    EXPECT_EQ (space.groupOf[static_cast<std::size_t> (idx ("master_level"))], -1);
    EXPECT_EQ (space.weights[static_cast<std::size_t> (idx ("macro1"))], 0.0f);
    EXPECT_EQ (space.isChoice[static_cast<std::size_t> (idx ("oscA_table"))], 1);
    // An octave is a number and not a choice, although the interpolation test expects it to jump
    // at the middle just as a table does.
    EXPECT_EQ (space.isChoice[static_cast<std::size_t> (idx ("oscA_oct"))], 0);
    EXPECT_EQ (space.pitchEnvParams.size(), 8u);
    // The amount must stay out of the list. The listed parameters fall silent while the amount is
    // near zero, but the amount itself has to stay audible or the search could never raise it.
    EXPECT_EQ (std::count (space.pitchEnvParams.begin(), space.pitchEnvParams.end(), space.pitchEnvAmount), 0);
    EXPECT_EQ (space.oscillators[1].uniDetune, idx ("oscB_uniDetune"));
    // The route has to be the last parameter of a source's block; the swapped table further down
    // shows the constructor refusing any other order.
    EXPECT_EQ (space.sub.params.back(), idx ("sub_route"));
}

TEST (SearchSpaceWeights, FirstMatchingRowDecides)
{
    const std::vector<std::pair<const char*, float>> cases {
        { "oscA_warpMode", 1.0f }, { "oscA_warp", 0.5f },    { "oscB_route", 0.5f },   { "oscC_pan", 0.15f },
        { "sub_pan", 0.15f },      { "sub_shape", 0.5f },    { "sub_oct", 1.0f },      { "noise_level", 1.0f },
        { "noise_decay", 0.5f },   { "noise_pan", 0.15f },   { "flt2_env", 1.0f },     { "flt1_key", 0.15f },
        { "flt_routing", 0.5f },   { "env1_release", 1.0f }, { "env1_velocity", 0.15f }, { "env2_attack", 0.5f },
        { "env2_hold", 0.15f },    { "env3_amount", 1.0f },  { "env3_decay", 0.5f },   { "env3_attack", 0.15f },
        { "lfo2_rateSync", 0.5f }, { "lfo1_mode", 0.15f },   { "mtx5_amt", 0.5f },     { "fxChorus_on", 1.0f },
        { "fxDist_drive", 1.0f },  { "fxDist_type", 0.5f },  { "fxDelay_tone", 0.15f }, { "master_level", 0.5f },
    };
    for (const auto& [id, weight] : cases)
        EXPECT_EQ (guess::parameterWeight (id), weight) << id;
}

TEST (SearchSpaceChecks, InconsistentTablesThrowNamedLogicErrors)
{
    EXPECT_EQ (constructionError ([] (auto& t) { defNamed (t, "oscA_pos").group = "oscD"; }),
               "parameter oscA_pos has an unknown lock group");
    // Removing the last entry takes away macro4, which is why the message names it.
    EXPECT_EQ (constructionError ([] (auto& t) { t.pop_back(); }), "unknown parameter macro4");
    // The message names the id that was looked up, not the new name found in the table.
    EXPECT_EQ (constructionError ([] (auto& t) { defNamed (t, "fxDelay_sync").id = "fxDelay_clock"; }),
               "unknown parameter fxDelay_sync");
    EXPECT_EQ (constructionError ([] (auto& t) {
                   auto route = std::find_if (t.begin(), t.end(), [] (const auto& d) { return d.id == "noise_route"; });
                   // Moves noise_route one place forward, so another parameter ends the block. The
                   // error names the block by its first id, noise_on.
                   std::iter_swap (route, route - 1);
               }),
               "expected a route parameter at the end of noise_on");
    EXPECT_EQ (constructionError ([] (auto& t) { defNamed (t, "mtx1_src").choices[8] = "Wheel"; }),
               "matrix source indices are out of date");
    // Keeps entries 0 to 10 and drops entry 11, the macro source used in the matrix test, so a
    // list that is too short is caught as well as a renamed entry.
    EXPECT_EQ (constructionError ([] (auto& t) { defNamed (t, "mtx1_src").choices.resize (11); }),
               "matrix source indices are out of date");
    // The control case: with no damage the same path succeeds, so the errors above come from the
    // edits alone.
    EXPECT_EQ (constructionError ([] (auto&) {}), "no error");
}

TEST_F (SearchSpaceTest, ParamIndexNamesTheMissingId)
{
    // The index is a position in the table, so a parameter inserted before this one shifts it.
    EXPECT_EQ (idx ("flt1_cutoff"), 66);
    try
    {
        space.paramIndex ("flt9_cutoff");
        // Reached only if nothing was thrown. Without it a lookup that quietly succeeds would pass
        // the test.
        FAIL();
    }
    catch (const std::logic_error& e)
    {
        EXPECT_STREQ (e.what(), "unknown parameter flt9_cutoff");
    }
}

TEST_F (SearchSpaceTest, SwitchedOffModulesAreInaudibleExceptTheirSwitch)
{
    // In the default sound oscillator A and filter 1 are on, while oscillator B, the sub, filter 2
    // and the reverb are off. A switch stays audible when off, because flipping it changes the
    // sound; the settings behind it do not count until then.
    const auto m = mask();
    EXPECT_TRUE (active (m, "oscA_pos"));
    EXPECT_FALSE (active (m, "oscA_warp")) << "warp mode off";
    EXPECT_FALSE (active (m, "oscA_uniDetune")) << "one unison voice";
    EXPECT_TRUE (active (m, "oscB_on"));
    EXPECT_FALSE (active (m, "oscB_level"));
    EXPECT_FALSE (active (m, "sub_level"));
    EXPECT_TRUE (active (m, "flt1_cutoff"));
    EXPECT_TRUE (active (m, "flt2_on"));
    EXPECT_FALSE (active (m, "flt2_cutoff"));
    EXPECT_FALSE (active (m, "flt_routing"));
    EXPECT_TRUE (active (m, "fxReverb_on"));
    EXPECT_FALSE (active (m, "fxReverb_mix"));
    EXPECT_FALSE (active (m, "master_level")) << "global parameters are never searched";

    // Each edit lifts one condition: a warp mode wakes the warp amount, a second voice wakes the
    // unison width, and the reverb's switch wakes its mix.
    at ("oscA_warpMode") = 4;
    at ("oscA_uniVoices") = 2;
    at ("fxReverb_on") = 1;
    const auto on = mask();
    EXPECT_TRUE (active (on, "oscA_warp"));
    EXPECT_TRUE (active (on, "oscA_uniWidth"));
    EXPECT_TRUE (active (on, "fxReverb_mix"));
}

TEST_F (SearchSpaceTest, RoutesDecideWhichFiltersAreUsed)
{
    struct Case
    {
        float routeA;
        float filter2On;
        bool filter1Used, filter2Used;
    };
    // Route 0 feeds filter 1, route 1 filter 2, route 2 both and route 3 neither. The fourth case
    // keeps route 2 but turns filter 2 off, so only filter 1 is used and the routing between the
    // two no longer matters.
    for (const Case c : { Case { 0, 1, true, false }, Case { 1, 1, false, true }, Case { 2, 1, true, true },
                          Case { 2, 0, true, false }, Case { 3, 1, false, false } })
    {
        // Starts each case from the defaults, so that nothing carries over from the one before.
        sound = space.defaults();
        at ("oscA_route") = c.routeA;
        at ("flt2_on") = c.filter2On;
        const auto m = mask();
        EXPECT_EQ (active (m, "flt1_res"), c.filter1Used) << "route " << c.routeA;
        EXPECT_EQ (active (m, "flt2_res"), c.filter2Used) << "route " << c.routeA;
        EXPECT_EQ (active (m, "flt_routing"), c.filter1Used && c.filter2Used) << "route " << c.routeA;
        EXPECT_TRUE (active (m, "flt1_on"));
    }

    // A switched-off source feeds nothing, whatever its route.
    sound = space.defaults();
    // Oscillator A now bypasses both filters, and the sub is routed to filter 1 but still off.
    // Turning the sub on is what brings the filter back.
    at ("oscA_route") = 3;
    at ("sub_route") = 0;
    EXPECT_FALSE (active (mask(), "flt1_res"));
    at ("sub_on") = 1;
    EXPECT_TRUE (active (mask(), "flt1_res"));
}

// Audibility runs along a slot: the destination needs a source that sounds, and the amount needs
// both that and a real destination. The source stays audible even when silent, since changing it
// can bring the slot to life.
TEST_F (SearchSpaceTest, MatrixSlotsCountOnlyWithASoundingSource)
{
    // Slot 3 defaults to "Mod Wheel", which never moves in a render.
    auto m = mask();
    EXPECT_FALSE (active (m, "mtx3_dst"));
    EXPECT_FALSE (active (m, "mtx3_amt"));
    EXPECT_TRUE (active (m, "mtx3_src"));

    // Slot 4 with a macro source is audible only while that macro is up.
    at ("mtx4_src") = 11;
    at ("mtx4_dst") = 5;
    at ("mtx4_amt") = 0.5f;
    // The slot has a destination and an amount of 0.5, but macro 1 is still down, so it moves
    // nothing.
    EXPECT_FALSE (active (mask(), "mtx4_amt"));
    at ("macro1") = 0.02f;
    EXPECT_TRUE (active (mask(), "mtx4_amt"));
    EXPECT_TRUE (active (mask(), "mtx4_dst"));

    // A destination of None leaves the amount inaudible.
    at ("mtx4_dst") = 0;
    m = mask();
    EXPECT_TRUE (active (m, "mtx4_dst"));
    EXPECT_FALSE (active (m, "mtx4_amt"));
}

TEST_F (SearchSpaceTest, EnvelopesAndLfosCountOnlyWhenSomethingUsesThem)
{
    // Not zero, but too small to count: the test is against a small threshold. The macro value of
    // 0.02 in the matrix test already lies above its own.
    at ("flt1_env") = 0.005f;
    at ("flt2_env") = 0.005f;
    auto m = mask();
    for (const int p : space.modEnvParams)
        EXPECT_EQ (m[static_cast<std::size_t> (p)], 0);
    EXPECT_FALSE (active (m, "env3_decay"));
    EXPECT_TRUE (active (m, "env3_amount"));
    EXPECT_FALSE (active (m, "lfo1_shape")) << "slot 1 has no amount yet";

    at ("flt2_env") = 0.5f; // filter 2 is off, so its envelope amount does not count
    EXPECT_FALSE (active (mask(), "env2_decay"));
    // The size of the amount decides, not its sign, so a negative sweep uses the envelope too.
    at ("flt1_env") = -0.5f;
    EXPECT_TRUE (active (mask(), "env2_decay"));

    at ("env3_amount") = 0.5f;
    EXPECT_TRUE (active (mask(), "env3_decay"));

    at ("mtx1_amt") = 0.3f; // LFO 1 to wavetable position
    m = mask();
    EXPECT_TRUE (active (m, "lfo1_shape"));
    EXPECT_TRUE (active (m, "lfo1_rateSync"));
    EXPECT_FALSE (active (m, "lfo1_rateHz")) << "tempo-synced by default";
    at ("lfo1_sync") = 0;
    m = mask();
    EXPECT_TRUE (active (m, "lfo1_rateHz"));
    EXPECT_FALSE (active (m, "lfo1_rateSync"));

    // The mod envelope as a matrix source.
    sound = space.defaults();
    at ("mtx5_src") = 2;
    at ("mtx5_dst") = 9;
    at ("mtx5_amt") = 0.2f;
    EXPECT_TRUE (active (mask(), "env2_attack"));
}

TEST_F (SearchSpaceTest, DelayTimeCountsOnlyInItsSyncMode)
{
    // The delay must be on first, or both times would be silent whatever the sync mode. Sync is on
    // by default.
    at ("fxDelay_on") = 1;
    auto m = mask();
    EXPECT_TRUE (active (m, "fxDelay_timeSync"));
    EXPECT_FALSE (active (m, "fxDelay_timeMs"));
    at ("fxDelay_sync") = 0;
    m = mask();
    EXPECT_FALSE (active (m, "fxDelay_timeSync"));
    EXPECT_TRUE (active (m, "fxDelay_timeMs"));
}

TEST_F (SearchSpaceTest, QueriesAcceptVectorsOfAnyLength)
{
    // The results have one entry for each of the 182 parameters, whether the input is shorter,
    // empty or longer. Only the sizes are checked.
    const std::vector<float> shortSound (10, 0.0f);
    EXPECT_EQ (space.activeMask (shortSound).size(), 182u);
    EXPECT_EQ (space.modelPoint ({}).normalised.size(), 182u);
    EXPECT_EQ (space.interpolate (shortSound, std::vector<float> (300, 0.0f), 0.5).size(), 182u);
}

TEST_F (SearchSpaceTest, IdenticalSoundsHaveNoDistance)
{
    std::vector<double> out;
    const auto point = space.modelPoint (sound);
    space.groupDistances (point, point, out);
    ASSERT_EQ (out.size(), 13u);
    for (const double d : out)
        EXPECT_EQ (d, 0.0);
    // Exact zero is expected, with no tolerance, as a point is compared with itself.
    EXPECT_EQ (space.totalDistance (point, point), 0.0);
}

TEST_F (SearchSpaceTest, ASwitchedOnModuleDiffersByEveryParameterItMakesAudible)
{
    const auto off = sound;
    at ("oscB_on") = 1;
    // Audible in oscillator B when on: on, table, pos, warp mode, oct, unison voices, level (1.0 each), semi and
    // route (0.5), fine, phase, random phase and pan (0.15); warp and the unison spread stay silent.
    const double expected = (7 * 1.0 + 2 * 0.5 + 4 * 0.15) / 9.9;
    // The sum is 8.6, so the distance is about 0.869. Only the switch differs in value; the rest
    // counts in full because it is audible in one sound and silent in the other. The missing 1.3
    // of the group's weight belongs to the settings that stay silent.
    EXPECT_NEAR (groupDistance (sound, off, "oscB"), expected, 1e-6);
    EXPECT_EQ (groupDistance (sound, off, "oscA"), 0.0);
    EXPECT_EQ (groupDistance (sound, off, "filter1"), 0.0);
}

TEST_F (SearchSpaceTest, ChoicesDifferByOneWhateverTheirDistance)
{
    auto b = sound;
    b[static_cast<std::size_t> (idx ("flt1_type"))] = 1;
    auto c = sound;
    c[static_cast<std::size_t> (idx ("flt1_type"))] = 7;
    const double filterWeight = space.groupWeight[4];
    EXPECT_NEAR (groupDistance (sound, b, "filter1"), 1.0 / filterWeight, 1e-9);
    EXPECT_NEAR (groupDistance (sound, c, "filter1"), 1.0 / filterWeight, 1e-9);
    // The group distance is divided by the group's weight but the total is not, so one changed
    // choice of weight 1 gives exactly 1 here.
    EXPECT_NEAR (space.totalDistance (space.modelPoint (sound), space.modelPoint (c)), 1.0, 1e-9);

    auto d = sound;
    d[static_cast<std::size_t> (idx ("flt1_res"))] = 0.5f; // 0.1 -> 0.5, weight 1
    // Numbers count by their squared difference times the weight: 0.4 * 0.4 * 1 = 0.16. A choice
    // counts its full weight instead.
    EXPECT_NEAR (groupDistance (sound, d, "filter1"), 0.16 / filterWeight, 1e-6);
    EXPECT_NEAR (space.totalDistance (space.modelPoint (sound), space.modelPoint (d)), 0.16, 1e-6);
}

TEST_F (SearchSpaceTest, InterpolationBlendsNumbersAndSwitchesDiscreteValuesAtTheMiddle)
{
    auto b = sound;
    b[static_cast<std::size_t> (idx ("oscA_table"))] = 4;
    b[static_cast<std::size_t> (idx ("oscA_oct"))] = 2;
    b[static_cast<std::size_t> (idx ("oscA_pos"))] = 1.0f;
    b[static_cast<std::size_t> (idx ("master_level"))] = 1.0f;

    // The two positions lie on either side of the switch and show that 0.5 itself already belongs
    // to the far end.
    const auto below = space.interpolate (sound, b, 0.49);
    const auto middle = space.interpolate (sound, b, 0.5);
    EXPECT_EQ (below[static_cast<std::size_t> (idx ("oscA_table"))], 0.0f);
    EXPECT_EQ (below[static_cast<std::size_t> (idx ("oscA_oct"))], 0.0f);
    EXPECT_EQ (middle[static_cast<std::size_t> (idx ("oscA_table"))], 4.0f);
    EXPECT_EQ (middle[static_cast<std::size_t> (idx ("oscA_oct"))], 2.0f);
    EXPECT_NEAR (middle[static_cast<std::size_t> (idx ("oscA_pos"))], 0.5f, 1e-6);
    EXPECT_EQ (below[static_cast<std::size_t> (idx ("master_level"))], 1.0f) << "global parameters come from the far end";

    // Skewed parameters blend in normalised units.
    b[static_cast<std::size_t> (idx ("flt1_cutoff"))] = 20.0f;
    const auto& cutoff = space.def (idx ("flt1_cutoff"));
    const auto quarter = space.interpolate (sound, b, 0.25);
    // A quarter of the way from 1 down to 0 in normalised units gives 0.75. Blending the raw
    // frequencies would give a different value because of the skew.
    EXPECT_NEAR (cutoff.normalise (quarter[static_cast<std::size_t> (idx ("flt1_cutoff"))]), 0.75f, 1e-5);
}

TEST_F (SearchSpaceTest, AModuleOnAtOneEndKeepsItsSettingsAndFades)
{
    auto withFilter = sound;
    withFilter[static_cast<std::size_t> (idx ("flt2_on"))] = 1;
    withFilter[static_cast<std::size_t> (idx ("flt2_cutoff"))] = 500;
    withFilter[static_cast<std::size_t> (idx ("flt2_mix"))] = 0.8f;
    auto without = sound;
    // The end with the filter off gets a cutoff of its own, to prove that it is ignored: the blend
    // keeps 500 and does not drift towards 3000.
    without[static_cast<std::size_t> (idx ("flt2_cutoff"))] = 3000;

    const auto v = space.interpolate (withFilter, without, 0.25);
    EXPECT_EQ (v[static_cast<std::size_t> (idx ("flt2_on"))], 1.0f);
    EXPECT_EQ (v[static_cast<std::size_t> (idx ("flt2_cutoff"))], 500.0f);
    // The mix fades with the distance from the end that has the filter: 0.8 * 0.75 = 0.6. In the
    // reversed call that end is three quarters away, so 0.8 * 0.25 = 0.2.
    EXPECT_NEAR (v[static_cast<std::size_t> (idx ("flt2_mix"))], 0.6f, 1e-6);

    const auto reversed = space.interpolate (without, withFilter, 0.25);
    // The filter is on although the nearer end has it off; the low mix, not the switch, makes it
    // quiet.
    EXPECT_EQ (reversed[static_cast<std::size_t> (idx ("flt2_on"))], 1.0f);
    EXPECT_NEAR (reversed[static_cast<std::size_t> (idx ("flt2_mix"))], 0.2f, 1e-6);

    // The ends themselves are not faded.
    const auto start = space.interpolate (withFilter, without, 0.0);
    const auto end = space.interpolate (withFilter, without, 1.0);
    EXPECT_NEAR (start[static_cast<std::size_t> (idx ("flt2_mix"))], 0.8f, 1e-6);
    EXPECT_EQ (end[static_cast<std::size_t> (idx ("flt2_on"))], 0.0f);
    // At the very end the sound without the filter gets its own cutoff back, within rounding,
    // instead of the 500 kept along the way.
    EXPECT_NEAR (end[static_cast<std::size_t> (idx ("flt2_cutoff"))], 3000.0f, 0.01f);
}

TEST_F (SearchSpaceTest, ActiveGroupsListUnlockedGroupsWithAudibleNumbers)
{
    // Default sound: oscillator A, filter 1, the amp envelope, the pitch amount and slot 1's amount.
    const std::vector<int> expected { 0, 4, 6, 8, 11 };
    EXPECT_EQ (space.activeGroups (sound, 0), expected);
    // Bit n of the lock mask stands for group n, so this value locks oscillator A alone.
    EXPECT_EQ (space.activeGroups (sound, 1u << 0), (std::vector<int> { 4, 6, 8, 11 }));

    at ("noise_on") = 1;
    at ("fxDelay_on") = 1;
    EXPECT_EQ (space.activeGroups (sound, 0), (std::vector<int> { 0, 3, 4, 6, 8, 11, 12 }));
}
