/*
 * Pins the contents and the arithmetic of the parameter registry. The first tests fix counts,
 * positions, exact lookup and the rules that definitions must satisfy, then come defaults and
 * labels. The conversion tests take plain values to the 0 to 1 range and back, covering skewed
 * curves, rounding, clamping and non-finite input. The last ones tie the modulation matrix's
 * destination ids to the choice labels shown for them. Positions matter throughout, since choice
 * values and matrix destinations are stored as list indices.
 */
#include "params/LockGroups.h"
#include "params/ParamRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace quillotone::params
{
namespace
{
// Looks up a definition by id. An unknown id records a failure but does not end the test, so
// position 0 is used instead of -1 to keep the access in bounds; later failures in that test may
// then describe the wrong parameter.
const ParamDef& def (const char* id)
{
    const auto index = paramIndexOf (id);
    EXPECT_GE (index, 0) << id;
    return registry()[index < 0 ? 0 : index];
}

// Takes a plain function pointer, so the lambdas passed to it must not capture anything.
int countIf (bool (*predicate) (const ParamDef&))
{
    int n = 0;
    for (const auto& d : registry().defs)
        n += predicate (d) ? 1 : 0;
    return n;
}
} // namespace

// The four kinds add up to the whole registry: 108 + 13 + 50 + 11 = 182. A new parameter therefore
// changes the total and one of the kind counts, and possibly the flag counts as well.
TEST (ParamRegistry, CountsByKindAndFlag)
{
    EXPECT_EQ (registry().size(), 182);
    EXPECT_EQ (countIf ([] (const ParamDef& d) { return d.kind == ParamKind::Continuous; }), 108);
    EXPECT_EQ (countIf ([] (const ParamDef& d) { return d.kind == ParamKind::Stepped; }), 13);
    EXPECT_EQ (countIf ([] (const ParamDef& d) { return d.kind == ParamKind::Choice; }), 50);
    EXPECT_EQ (countIf ([] (const ParamDef& d) { return d.kind == ParamKind::Global; }), 11);
    EXPECT_EQ (countIf ([] (const ParamDef& d) { return d.modulatable; }), 55);
    EXPECT_EQ (countIf ([] (const ParamDef& d) { return d.isOffOnSwitch(); }), 12);
    EXPECT_EQ (countIf ([] (const ParamDef& d) { return d.holdAtMax; }), 1);
}

// Mostly the first position of a block, so an insertion or removal shows up near the place where
// the order shifted. Both directions are checked, position to id and id to position.
TEST (ParamRegistry, SpotIndices)
{
    const std::pair<int, const char*> cases[] = {
        { 0, "oscA_on" },      { 16, "oscA_route" }, { 17, "oscB_on" },       { 34, "oscC_on" },
        { 51, "sub_on" },      { 57, "noise_on" },   { 63, "flt1_on" },       { 66, "flt1_cutoff" },
        { 72, "flt2_on" },     { 81, "flt_routing" }, { 82, "env1_attack" },  { 98, "env3_attack" },
        { 106, "env1_velocity" }, { 107, "env3_amount" }, { 108, "lfo1_shape" }, { 115, "lfo2_shape" },
        { 122, "fxDist_on" },  { 127, "fxChorus_on" }, { 132, "fxDelay_on" }, { 140, "fxReverb_on" },
        { 147, "mtx1_src" },   { 170, "mtx8_amt" },  { 171, "master_level" }, { 177, "quality" },
        { 181, "macro4" },
    };
    for (const auto& [index, id] : cases)
    {
        EXPECT_EQ (registry()[index].id, id) << index;
        EXPECT_EQ (paramIndexOf (id), index) << id;
    }
}

TEST (ParamRegistry, LookupIsExactAndCaseSensitive)
{
    EXPECT_EQ (paramIndexOf (""), -1);
    EXPECT_EQ (paramIndexOf ("FLT1_CUTOFF"), -1);
    EXPECT_EQ (paramIndexOf ("flt1_cutoff "), -1);
    EXPECT_EQ (paramIndexOf ("flt1_cutof"), -1);
    // The view covers only the first 11 characters, "flt1_cutoff", of a longer literal. A lookup
    // that read on to the terminating null would miss it.
    EXPECT_EQ (paramIndexOf (std::string_view ("flt1_cutoffXYZ", 11)), 66);
    for (int i = 0; i < registry().size(); ++i)
        EXPECT_EQ (paramIndexOf (registry()[i].id), i);
}

TEST (ParamRegistry, InvariantsHoldForEveryDefinition)
{
    std::set<std::string> ids;
    for (int i = 0; i < registry().size(); ++i)
    {
        const auto& d = registry()[i];
        SCOPED_TRACE (d.id);
        EXPECT_TRUE (ids.insert (d.id).second);
        // Strict, because a zero-width range would make the division in normalising meaningless.
        // Together with the choice check below it also rules out lists of a single entry, whose
        // maximum would be 1 - 1 = 0.
        EXPECT_LT (d.minValue, d.maxValue);
        EXPECT_GT (d.skew, 0.0f);
        EXPECT_GE (d.defaultValue, d.minValue);
        EXPECT_LE (d.defaultValue, d.maxValue);
        if (! d.choices.empty())
        {
            EXPECT_EQ (d.minValue, 0.0f);
            // The value of a parameter with choices is an index into the list, so eight labels
            // mean a range of 0 to 7.
            EXPECT_EQ (d.maxValue, static_cast<float> (d.choices.size() - 1));
            EXPECT_TRUE (d.integer);
        }
        // Reads as an implication: a Stepped parameter must be an integer one, while other kinds
        // may be either.
        EXPECT_TRUE (d.kind != ParamKind::Stepped || d.integer);
        if (d.kind == ParamKind::Global)
        {
            EXPECT_TRUE (d.group.empty());
        }
        else
        {
            EXPECT_GE (lockGroupIndexOf (d.group), 0);
        }
        // Ties the empty group to position as well as to kind: the ungrouped parameters form one
        // block at the end, starting at 171.
        EXPECT_EQ (d.group.empty(), i >= 171);
    }
}

TEST (ParamRegistry, Defaults)
{
    // For parameters with choices the number is a list position. For example, mtx1_dst = 1 selects
    // oscA_pos and mtx3_dst = 34 selects flt1_cutoff, so reordering a choice list changes what
    // these defaults mean even though the numbers still match.
    const std::pair<const char*, float> cases[] = {
        { "oscA_on", 1 },        { "oscB_on", 0 },        { "oscC_on", 0 },          { "flt1_on", 1 },
        { "flt2_on", 0 },        { "flt1_cutoff", 20000 }, { "flt2_cutoff", 1000 },   { "sub_oct", -1 },
        { "sub_route", 3 },      { "noise_decay", 5 },    { "lfo1_rateSync", 9 },    { "fxDelay_timeSync", 7 },
        { "mtx1_src", 4 },       { "mtx1_dst", 1 },       { "mtx2_src", 5 },         { "mtx2_dst", 56 },
        { "mtx3_src", 8 },       { "mtx3_dst", 34 },      { "mtx4_dst", 0 },         { "mtx8_src", 0 },
        { "quality", 1 },        { "voice_poly", 16 },    { "master_level", 0.5012f }, { "oscA_uniDetune", 0.25f },
        { "env1_decay", 1 },     { "env2_sustain", 0 },   { "env3_attack", 0.0005f }, { "env3_decay", 0.08f },
        { "fxReverb_predelay", 10 }, { "fxDelay_timeMs", 375 }, { "lfo2_sync", 1 },   { "oscA_uniVoices", 1 },
    };
    for (const auto& [id, value] : cases)
        EXPECT_FLOAT_EQ (def (id).defaultValue, value) << id;
}

// The centre is the plain value that lands on 0.5, and the skew is the exponent that puts it
// there: ln 0.5 / ln ((centre - min) / (max - min)). For flt1_cutoff, with a range of 20 to 20000,
// that is ln 0.5 / ln (980 / 19980) = 0.2299. Linear parameters carry centre 0 and skew 1.
TEST (ParamRegistry, SkewsAndCentres)
{
    struct Case
    {
        const char* id;
        float centre;
        float skew;
    };
    const Case cases[] = {
        { "oscA_uniDetune", 0.2f, 0.4307f },  { "noise_decay", 0.2f, 0.2137f },    { "flt1_cutoff", 1000, 0.2299f },
        { "env1_attack", 0.1f, 0.1504f },     { "env2_hold", 0.4f, 0.2744f },      { "env3_decay", 0.3f, 0.1975f },
        { "env1_release", 0.3f, 0.1649f },    { "lfo1_rateHz", 2, 0.2150f },       { "lfo2_rise", 0.8f, 0.2744f },
        { "fxChorus_rate", 0.3162f, 0.1989f }, { "fxDelay_timeMs", 44.7214f, 0.1813f }, { "fxReverb_decay", 2, 0.2951f },
        { "voice_glide", 0.4f, 0.2744f },     { "oscA_pos", 0, 1 },                { "master_level", 0, 1 },
    };
    for (const auto& c : cases)
    {
        const auto& d = def (c.id);
        EXPECT_NEAR (d.centre, c.centre, 1e-3f) << c.id;
        EXPECT_NEAR (d.skew, c.skew, 1e-4f) << c.id;
        // A linear parameter's centre of 0 is not a midpoint to test, so only skewed ones are
        // expected to map it to 0.5.
        if (d.skew != 1.0f)
        {
            EXPECT_NEAR (d.normalise (d.centre), 0.5f, 1e-6f) << c.id;
        }
    }
}

TEST (ParamRegistry, NormaliseAndDenormalise)
{
    const auto& cutoff = def ("flt1_cutoff");
    EXPECT_FLOAT_EQ (cutoff.normalise (1000), 0.5f);
    // Inverts the power curve: 20 + 19980 * 0.25 ^ (1 / 0.2299) is about 68.07. A quarter of the
    // travel therefore covers less than 50 Hz.
    EXPECT_NEAR (cutoff.denormalise (0.25f), 68.07f, 0.01f);
    EXPECT_NEAR (cutoff.denormalise (0.75f), 5736.9f, 0.1f);
    EXPECT_NEAR (def ("fxDelay_timeMs").normalise (375), 0.7379f, 1e-4f);

    const auto& semi = def ("oscA_semi");
    EXPECT_EQ (semi.denormalise (0.5f), 0.0f);
    // The range is -12 to 12, so 0.521 gives -12 + 24 * 0.521 = 0.504, just past the half step,
    // and rounds to 1. The next line mirrors it at -0.504.
    EXPECT_EQ (semi.denormalise (0.521f), 1.0f);
    EXPECT_EQ (semi.denormalise (0.479f), -1.0f);

    // Exact halves round away from zero.
    EXPECT_EQ (def ("oscA_uniVoices").denormalise (0.5f), 9.0f);
    EXPECT_EQ (def ("voice_poly").denormalise (0.5f), 17.0f);
    EXPECT_EQ (def ("sub_oct").denormalise (0.375f), -2.0f); // -3 + 4 * 0.375 = -1.5
}

// The ends are compared exactly, not within a tolerance, for skewed parameters too. Finite input
// outside the range lands on the nearer end in both directions.
TEST (ParamRegistry, RangeEndsAndClamping)
{
    for (const auto& d : registry().defs)
    {
        SCOPED_TRACE (d.id);
        EXPECT_EQ (d.normalise (d.minValue), 0.0f);
        EXPECT_EQ (d.normalise (d.maxValue), 1.0f);
        EXPECT_EQ (d.normalise (d.minValue - 1000.0f), 0.0f);
        EXPECT_EQ (d.normalise (d.maxValue + 1000.0f), 1.0f);
        EXPECT_EQ (d.denormalise (0.0f), d.minValue);
        EXPECT_EQ (d.denormalise (1.0f), d.maxValue);
        EXPECT_EQ (d.denormalise (-3.0f), d.minValue);
        EXPECT_EQ (d.denormalise (7.0f), d.maxValue);
    }
}

TEST (ParamRegistry, RoundTrips)
{
    for (const auto& d : registry().defs)
    {
        SCOPED_TRACE (d.id);
        if (d.integer)
        {
            // Steps through the whole numbers of the range, which must survive the trip without
            // any error. Rounding on the way back absorbs what the float division loses.
            for (auto v = d.minValue; v <= d.maxValue; v += 1.0f)
                EXPECT_EQ (d.denormalise (d.normalise (v)), v);
            continue;
        }
        const auto span = d.maxValue - d.minValue;
        for (int i = 0; i <= 64; ++i)
        {
            const auto v = d.minValue + span * static_cast<float> (i) / 64.0f;
            // The tolerance scales with the width of the range: for flt1_cutoff, 1e-5 * 19980
            // allows about 0.2 Hz.
            EXPECT_NEAR (d.denormalise (d.normalise (v)), v, 1e-5f * span);
        }
    }
}

// Infinity is not treated as a very large number here: it gives the default, whereas a finite
// value beyond the range is clamped to its end. NaN compares unequal to itself, so the equality
// checks also fail if a NaN comes through.
TEST (ParamRegistry, NonFiniteValuesGiveTheDefault)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (const auto& d : registry().defs)
    {
        SCOPED_TRACE (d.id);
        for (const auto v : bad)
        {
            EXPECT_EQ (d.normalise (v), d.normalise (d.defaultValue));
            EXPECT_EQ (d.denormalise (v), d.defaultValue);
            EXPECT_EQ (d.sanitise (v), d.defaultValue);
        }
        EXPECT_TRUE (std::isfinite (d.defaultNormalised()));
        EXPECT_EQ (d.defaultNormalised(), d.normalise (d.defaultValue));
    }
}

// Limits first and rounding only for integer parameters, so 440.5 Hz keeps its fraction. The
// halves tell the rounding rule apart from round-half-to-even, which would turn -0.5 into 0 and
// 2.5 into 2.
TEST (ParamRegistry, SanitiseLimitsAndRounds)
{
    EXPECT_EQ (def ("oscA_semi").sanitise (40.0f), 12.0f);
    EXPECT_EQ (def ("oscA_semi").sanitise (-0.5f), -1.0f);
    EXPECT_EQ (def ("oscA_semi").sanitise (2.5f), 3.0f);
    EXPECT_EQ (def ("flt1_cutoff").sanitise (5.0f), 20.0f);
    EXPECT_EQ (def ("flt1_cutoff").sanitise (440.5f), 440.5f);
    EXPECT_EQ (def ("quality").sanitise (1.5f), 2.0f);
}

// The names combine a section with a parameter name, and the two rate or time variants stay
// distinct through a suffix such as (Hz) or (Sync). Not all names carry a section: master_level is
// just "Master" and voice_bendUp is "Bend up".
TEST (ParamRegistry, LongNames)
{
    const std::pair<const char*, const char*> cases[] = {
        { "oscA_on", "Osc A On" },          { "oscB_table", "Osc B Wavetable" }, { "oscC_pos", "Osc C WT Pos" },
        { "sub_on", "Sub On" },             { "sub_shape", "Sub Shape" },        { "noise_on", "Noise On" },
        { "noise_decay", "Noise Decay" },   { "flt1_cutoff", "Filter 1 Cutoff" }, { "flt_routing", "Filter Routing" },
        { "env1_attack", "Amp Env Attack" }, { "env2_decayCurve", "Mod Env D Curve" }, { "env1_velocity", "Amp Env Velocity" },
        { "env3_amount", "Pitch Env Amount" }, { "lfo1_rateHz", "LFO 1 Rate (Hz)" }, { "lfo2_rateSync", "LFO 2 Rate (Sync)" },
        { "fxDist_on", "Distortion On" },   { "fxDist_drive", "Distortion Drive" }, { "fxDelay_pingPong", "Delay Ping-Pong" },
        { "fxDelay_timeMs", "Delay Time (ms)" }, { "fxDelay_timeSync", "Delay Time (Sync)" }, { "fxReverb_on", "Reverb On" },
        { "mtx1_src", "Matrix 1 Source" },  { "mtx8_amt", "Matrix 8 Amount" },   { "voice_mode", "Voice Mode" },
        { "master_level", "Master" },       { "voice_bendUp", "Bend up" },       { "macro3", "Macro 3" },
    };
    for (const auto& [id, name] : cases)
        EXPECT_EQ (def (id).longName, name) << id;
}

// longDisplayName is a separate labelling from the longName field and is often the shorter one:
// env3_amount reads "Pitch Amt" here but "Pitch Env Amount" there.
TEST (ParamRegistry, MatrixDestinationLabels)
{
    const std::pair<const char*, const char*> cases[] = {
        { "oscA_pos", "Osc A WT Pos" }, { "env3_amount", "Pitch Amt" }, { "fxDist_drive", "Dist Drive" },
        { "lfo2_rateHz", "LFO 2 Rate" }, { "sub_level", "Sub Level" },  { "master_level", "Master" },
    };
    for (const auto& [id, label] : cases)
        EXPECT_EQ (longDisplayName (def (id)), label) << id;
}

TEST (ParamRegistry, SwitchDetection)
{
    EXPECT_TRUE (def ("oscA_on").isOffOnSwitch());
    EXPECT_TRUE (def ("fxDelay_pingPong").isOffOnSwitch());
    EXPECT_FALSE (def ("fxDelay_sync").isOffOnSwitch());
    // A choice between Serial and Parallel is no switch, so having labelled choices is not enough
    // to count as one.
    EXPECT_FALSE (def ("flt_routing").isOffOnSwitch());
    EXPECT_FALSE (def ("oscA_pos").isOffOnSwitch());
}

// A slot's value selects both a label from its choices and an id from this list, so the two must
// have the same length and order. Index 0 is the unassigned entry, with an empty id and the label
// "None".
TEST (ParamRegistry, DestinationListParallelsEverySlotsChoices)
{
    const auto& ids = modDestinationIds();
    ASSERT_EQ (ids.size(), 58u);
    EXPECT_EQ (ids.front(), "");
    EXPECT_EQ (ids[1], "oscA_pos");
    EXPECT_EQ (ids[34], "flt1_cutoff");
    EXPECT_EQ (ids[45], "env3_amount");
    EXPECT_EQ (ids[56], "allPitch");
    EXPECT_EQ (ids[57], "master_level");

    for (int slot = 1; slot <= 8; ++slot)
    {
        const auto& dst = def (("mtx" + std::to_string (slot) + "_dst").c_str());
        ASSERT_EQ (dst.choices.size(), ids.size());
        EXPECT_EQ (dst.choices.front(), "None");
        EXPECT_EQ (dst.choices[45], "Pitch Amt");
        EXPECT_EQ (dst.choices[56], "All osc pitch");
        EXPECT_EQ (dst.choices[57], "Master level");
        // Stops after index 55. The last two entries have labels of their own, checked above:
        // allPitch is "All osc pitch", and master_level is "Master level" instead of the "Master"
        // that longDisplayName returns. Adding 2 on the left avoids subtracting from an unsigned
        // size.
        for (std::size_t i = 1; i + 2 < ids.size(); ++i)
            EXPECT_EQ (dst.choices[i], longDisplayName (def (ids[i].c_str())));
    }
    EXPECT_EQ (def ("mtx1_src").choices.size(), 15u);
}

TEST (ParamRegistry, ChoiceListsAndSigns)
{
    const auto& warp = def ("oscA_warpMode").choices;
    ASSERT_EQ (warp.size(), 12u);
    // The label ends in U+2212, the true minus sign, spelled as its three UTF-8 bytes. An ASCII
    // hyphen would look similar but compare unequal.
    EXPECT_EQ (warp[3], "Bend\xE2\x88\x92");
    EXPECT_EQ (warp[6], "Asym\xE2\x88\x92");
    EXPECT_EQ (def ("oscA_table").choices.back(), "Organ Drawbars");
    EXPECT_EQ (def ("lfo1_rateSync").choices[9], "1/4");
    EXPECT_EQ (def ("fxDelay_timeSync").choices[7], "3/16");
    // A list of choices does not make a parameter's kind Choice: this one has labels such as "1/4"
    // and is still Stepped.
    EXPECT_EQ (def ("lfo1_rateSync").kind, ParamKind::Stepped);
    EXPECT_EQ (def ("fxChorus_feedback").maxValue, 0.95f);
    EXPECT_EQ (def ("fxDelay_feedback").maxValue, 0.95f);
    EXPECT_EQ (minusSignUtf8, "\xE2\x88\x92");
    EXPECT_EQ (infinitySignUtf8, "\xE2\x88\x9E");
}
} // namespace quillotone::params
