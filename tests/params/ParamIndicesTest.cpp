/*
 * Checks that three views of the parameter set agree: the lock groups, the registry's order and
 * the struct of resolved indices. The first tests pin the group table and map positions 0 to 181
 * to their groups. The rest check that the struct, flattened to an array, counts up exactly as the
 * registry does, and that named fields hold the index of the right id. Failed builds are provoked
 * with registries whose id lookup has been thinned out, and the exception text is compared.
 */
#include "params/LockGroups.h"
#include "params/ParamIndices.h"
#include "params/ParamRegistry.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quillotone::params
{
namespace
{
// Builds a complete registry and then removes the given ids from its lookup only. This function
// leaves the definitions in place, so what fails afterwards is resolving the id, and the other
// parameters keep their positions.
ParamRegistry registryWithout (std::initializer_list<const char*> missing)
{
    ParamRegistry r;
    buildRegistry (r);
    for (const char* id : missing)
        r.index.erase (id);
    return r;
}

// Turns the outcome of a build into text, so one comparison covers both the throw and its message.
// Exceptions not derived from std::logic_error pass through and fail the calling test.
std::string buildFailure (const ParamRegistry& r)
{
    try
    {
        buildParamIndices (r);
    }
    catch (const std::logic_error& e)
    {
        return e.what();
    }
    return "no exception";
}
} // namespace

TEST (LockGroups, FixedOrderAndLabels)
{
    const auto& groups = lockGroups();
    // Must stop the test on a mismatch: the loop runs over groups.size() but also indexes
    // expected, which has 13 rows.
    ASSERT_EQ (groups.size(), 13u);
    const std::pair<const char*, const char*> expected[] = {
        { "oscA", "Osc A" },       { "oscB", "Osc B" },     { "oscC", "Osc C" },         { "subNoise", "Sub + noise" },
        { "filter1", "Filter 1" }, { "filter2", "Filter 2" }, { "ampEnv", "Amp env" },   { "modEnv", "Mod env" },
        { "pitchEnv", "Pitch env" }, { "lfo1", "LFO 1" },   { "lfo2", "LFO 2" },         { "matrix", "Matrix" },
        { "fx", "Effects" },
    };
    for (std::size_t i = 0; i < groups.size(); ++i)
    {
        EXPECT_EQ (groups[i].id, expected[i].first);
        EXPECT_EQ (groups[i].label, expected[i].second);
        EXPECT_EQ (lockGroupIndexOf (groups[i].id), static_cast<int> (i));
    }
    EXPECT_EQ (lockGroupIndexOf ("global"), -1);
    EXPECT_EQ (lockGroupIndexOf (""), -1);
}

TEST (LockGroups, MembershipByIndexRange)
{
    struct Range
    {
        int first, last;
        const char* group;
    };
    // The ranges join up without gaps from 0 to 181. Three single positions sit apart from their
    // group's main block: 81 belongs to filter1, 106 to ampEnv and 107 to pitchEnv. The last
    // range, 171 to 181, has an empty group name and so belongs to no lock group.
    const Range ranges[] = {
        { 0, 16, "oscA" },      { 17, 33, "oscB" },     { 34, 50, "oscC" },      { 51, 62, "subNoise" },
        { 63, 71, "filter1" },  { 72, 80, "filter2" },  { 81, 81, "filter1" },   { 82, 89, "ampEnv" },
        { 90, 97, "modEnv" },   { 98, 105, "pitchEnv" }, { 106, 106, "ampEnv" }, { 107, 107, "pitchEnv" },
        { 108, 114, "lfo1" },   { 115, 121, "lfo2" },   { 122, 146, "fx" },      { 147, 170, "matrix" },
        { 171, 181, "" },
    };
    for (const auto& r : ranges)
        for (int i = r.first; i <= r.last; ++i)
            EXPECT_EQ (registry()[i].group, r.group) << registry()[i].id;
}

TEST (ParamIndices, EngineOrderEqualsRegistryOrder)
{
    const auto all = paramIndices().asArray();
    ASSERT_EQ (all.size(), 182u);
    for (std::size_t k = 0; k < all.size(); ++k)
        EXPECT_EQ (all[k], static_cast<std::int32_t> (k));
}

TEST (ParamIndices, NamedFieldsResolveTheirIds)
{
    const auto& p = paramIndices();
    const std::pair<std::int32_t, const char*> cases[] = {
        { p.osc[0].on, "oscA_on" },           { p.osc[1].uniDetune, "oscB_uniDetune" }, { p.osc[2].route, "oscC_route" },
        { p.sub.route, "sub_route" },         { p.noise.decay, "noise_decay" },       { p.filter[0].cutoff, "flt1_cutoff" },
        { p.filter[1].mix, "flt2_mix" },      { p.filterRouting, "flt_routing" },     { p.env[0].attack, "env1_attack" },
        { p.env[2].releaseCurve, "env3_releaseCurve" }, { p.ampVelocity, "env1_velocity" }, { p.pitchAmount, "env3_amount" },
        { p.lfo[1].rateSync, "lfo2_rateSync" }, { p.dist.tone, "fxDist_tone" },       { p.chorus.feedback, "fxChorus_feedback" },
        { p.delay.pingPong, "fxDelay_pingPong" }, { p.reverb.predelay, "fxReverb_predelay" }, { p.matrix[2].amt, "mtx3_amt" },
        { p.matrix[7].src, "mtx8_src" },      { p.masterLevel, "master_level" },      { p.voiceBendDown, "voice_bendDown" },
        { p.quality, "quality" },             { p.macro[3], "macro4" },
    };
    for (const auto& [field, id] : cases)
        EXPECT_EQ (field, paramIndexOf (id)) << id;
}

TEST (ParamIndices, UnknownIdsThrowNamingTheId)
{
    EXPECT_EQ (requireParamIndex ("flt1_cutoff"), 66);
    EXPECT_THROW (requireParamIndex ("nope"), std::logic_error);
    // The argument order plays no part in the cases below: oscB_level lies between 17 and 33 and
    // so is reported before macro4 at 181, though macro4 is erased first.
    EXPECT_EQ (buildFailure (registryWithout ({ "macro4" })), "unknown parameter macro4");
    // The first id in engine order that does not resolve ends the build.
    EXPECT_EQ (buildFailure (registryWithout ({ "macro4", "oscB_level" })), "unknown parameter oscB_level");
    EXPECT_EQ (buildFailure (registryWithout ({ "env3_amount", "mtx1_src" })), "unknown parameter env3_amount");
    EXPECT_EQ (buildFailure (registryWithout ({})), "no exception");
}
} // namespace quillotone::params
