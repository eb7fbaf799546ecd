/*
 * Tests how modulation slots become offsets, from the destination table up to whole evaluations.
 * The table turns a slot's destination choice into a parameter index or a special target;
 * evaluation then adds source times amount to that parameter, to the pitch or to the level. A
 * small rig holds the plain parameter values, the sources and the matrix, and tests write slots
 * into it, evaluate, then read the offsets. The last group checks which LFOs the slots really use.
 */
#include "engine/modulation/ModMatrix.h"

#include "params/ParamIndices.h"
#include "params/ParamRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillotone
{
namespace
{
int indexOf (const char* id) { return static_cast<int> (params::paramIndexOf (id)); }

//==============================================================================
struct DestinationCase
{
    int position;
    const char* id;   // the registry id the entry must point at, or null for a special value
    // Read only when id is null; cases that name a parameter put 0 here as a filler.
    int special;
};

class DestinationTableTest : public ::testing::TestWithParam<DestinationCase>
{
};

TEST_P (DestinationTableTest, EntryPointsAtItsParameterOrSpecialValue)
{
    const auto& table = modDestinationTable();
    const auto& c = GetParam();
    // Must stop the test on failure, because the next check indexes the table with this position.
    ASSERT_LT (c.position, static_cast<int> (table.size()));
    const int expected = c.id != nullptr ? indexOf (c.id) : c.special;
    EXPECT_EQ (table[static_cast<std::size_t> (c.position)], expected);
    if (c.id != nullptr)
    {
        // Equality alone would also hold if the lookup and the table gave the same negative value,
        // so a named parameter must resolve to a real index.
        EXPECT_GE (expected, 0);
    }
}

INSTANTIATE_TEST_SUITE_P (Positions, DestinationTableTest,
                          ::testing::Values (DestinationCase { 0, nullptr, modTargetNone },
                                             DestinationCase { 1, "oscA_pos", 0 },
                                             DestinationCase { 9, "oscA_level", 0 },
                                             DestinationCase { 18, "oscB_level", 0 },
                                             DestinationCase { 28, "sub_shape", 0 },
                                             DestinationCase { 31, "noise_decay", 0 },
                                             DestinationCase { 34, "flt1_cutoff", 0 },
                                             DestinationCase { 44, "flt2_mix", 0 },
                                             DestinationCase { 45, "env3_amount", 0 },
                                             DestinationCase { 46, "lfo1_rateHz", 0 },
                                             DestinationCase { 55, "fxReverb_mix", 0 },
                                             DestinationCase { 56, nullptr, modTargetAllPitch },
                                             DestinationCase { 57, nullptr, modTargetMasterLevel }));

TEST (DestinationTable, HasOneEntryPerDestinationChoice)
{
    EXPECT_EQ (modDestinationTable().size(), params::modDestinationIds().size());
    EXPECT_EQ (modDestinationTable().size(), 58u);
    // A slot's dst value is a position in the table, so the parameter's choice list has to be as
    // long as the table: 58 entries, positions 0 to 57.
    const int dst = params::paramIndices().matrix[0].dst;
    EXPECT_EQ (static_cast<int> (params::registry()[dst].choices.size()), 58);
}

TEST (DestinationTable, IdMissingFromTheRegistryIsInactive)
{
    // Altering a copy leaves the shared registry intact for the other tests. Entry 2 is checked as
    // well, to show that an unknown id does not shift its neighbours.
    params::ParamRegistry altered = params::registry();
    altered.modDestinationIds[1] = "oscA_nothing";
    const auto table = buildModDestinationTable (altered);
    EXPECT_EQ (table[1], modTargetNone);
    EXPECT_EQ (table[2], indexOf ("oscA_warp"));
}

//==============================================================================
// A plain-value vector at the registry defaults with the matrix slots set by hand.
struct MatrixRig
{
    std::vector<float> plain;
    const params::ParamIndices& ix = params::paramIndices();
    ModSourceValues sources {};
    ModMatrix matrix { params::registry().size() };

    MatrixRig()
    {
        // Values go in registry order, so plain[i] belongs to parameter i; slot() relies on this
        // when it writes through parameter indices.
        for (const auto& def : params::registry().defs)
            plain.push_back (def.defaultValue);
        // Source 0 means none and keeps its zero from the initializer.
        for (int s = 1; s < modSourceCount; ++s)
            sources[static_cast<std::size_t> (s)] = 0.1f * static_cast<float> (s); // distinct values
    }

    // Changes only the plain values; offsets stay as they were until evaluate() runs. Slots that
    // are not set keep their registry defaults.
    void slot (int n, float src, float dst, float amt)
    {
        const auto& s = ix.matrix[static_cast<std::size_t> (n)];
        plain[static_cast<std::size_t> (s.src)] = src;
        plain[static_cast<std::size_t> (s.dst)] = dst;
        plain[static_cast<std::size_t> (s.amt)] = amt;
    }

    void evaluate() { matrix.evaluate (plain.data(), ix.matrix, sources, modDestinationTable()); }
};

struct SlotCase
{
    const char* name;
    // Choices are floats, so a case can fall between two of them: source 3.5 and destination 33.5
    // round to 4 and 34, which sends 0.4 to the cutoff.
    float src, dst, amt;
    float expectedPitch;     // semitones
    float expectedLevel;
    const char* target;      // parameter that must receive expectedOffset, or null
    float expectedOffset;
};

class MatrixSlotTest : public ::testing::TestWithParam<SlotCase>
{
};

TEST_P (MatrixSlotTest, OneSlotProducesItsOffset)
{
    const auto& c = GetParam();
    MatrixRig rig;
    // The other slots stay at their defaults and must add nothing, or the exact expectations below
    // would not hold.
    rig.slot (2, c.src, c.dst, c.amt);
    rig.evaluate();
    // Pitch is scaled by 24 semitones: source 0.4 at amount 0.5 gives 4.8. Level is not scaled, so
    // 0.6 at amount -1 gives -0.6. Both are checked in each case, so a parameter route that leaks
    // into them fails.
    EXPECT_NEAR (rig.matrix.pitchOffset(), c.expectedPitch, 1e-5f);
    EXPECT_NEAR (rig.matrix.levelOffset(), c.expectedLevel, 1e-6f);
    if (c.target != nullptr)
    {
        EXPECT_NEAR (rig.matrix.offset (indexOf (c.target)), c.expectedOffset, 1e-6f);
        // Exactly one entry means no second parameter was reached by the slot.
        EXPECT_EQ (rig.matrix.touchedParameters().size(), 1u);
    }
    else
    {
        // Pitch and level are kept apart from the parameters, so even an active slot on them
        // leaves this list empty.
        EXPECT_TRUE (rig.matrix.touchedParameters().empty());
    }
}

// Source s carries 0.1 s in the rig, so LFO 1 (4) gives 0.4, Velocity (6) 0.6, Macro 4 (14) 1.4.
INSTANTIATE_TEST_SUITE_P (
    Slots, MatrixSlotTest,
    ::testing::Values (SlotCase { "LfoToAllPitch", 4, 56, 0.5f, 24.0f * 0.5f * 0.4f, 0, nullptr, 0 },
                       SlotCase { "VelocityToMasterLevel", 6, 57, -1.0f, 0, -0.6f, nullptr, 0 },
                       SlotCase { "MacroToCutoff", 14, 34, 0.25f, 0, 0, "flt1_cutoff", 0.35f },
                       SlotCase { "NoteToPitchAmount", 7, 45, -0.5f, 0, 0, "env3_amount", -0.35f },
                       SlotCase { "ChoicesRoundHalfAway", 3.5f, 33.5f, 1.0f, 0, 0, "flt1_cutoff", 0.4f },
                       SlotCase { "SourceNoneIsInactive", 0, 34, 1.0f, 0, 0, nullptr, 0 },
                       SlotCase { "SourceBeyondTheListIsInactive", 15, 34, 1.0f, 0, 0, nullptr, 0 },
                       SlotCase { "DestinationNoneIsInactive", 4, 0, 1.0f, 0, 0, nullptr, 0 },
                       SlotCase { "DestinationBeyondTheListIsInactive", 4, 58, 1.0f, 0, 0, nullptr, 0 },
                       SlotCase { "AmountZeroIsInactive", 4, 56, 0.0f, 0, 0, nullptr, 0 }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

TEST (ModMatrix, SlotsOnOneDestinationAddUpWithoutLimit)
{
    MatrixRig rig;
    // Replaces the rig's 1.1 for source 11, so that the sums below are simply the sums of the
    // amounts.
    rig.sources[static_cast<std::size_t> (ModSource::Macro1)] = 1.0f;
    rig.slot (0, 11, 1, 0.6f); // Macro 1 -> Osc A WT Pos
    rig.slot (5, 11, 1, 0.6f);
    rig.slot (6, 11, 56, 0.5f);
    rig.slot (7, 11, 56, 0.25f);
    rig.evaluate();
    // 0.6 + 0.6 gives 1.2, so the sum is not held to 1 at this stage.
    EXPECT_NEAR (rig.matrix.offset (indexOf ("oscA_pos")), 1.2f, 1e-6f);
    // Two slots share this destination, yet it is listed once.
    EXPECT_EQ (rig.matrix.touchedParameters().size(), 1u);
    // 24 x (0.5 + 0.25) = 18 semitones.
    EXPECT_NEAR (rig.matrix.pitchOffset(), 18.0f, 1e-5f);
}

TEST (ModMatrix, EachEvaluationStartsFromZero)
{
    MatrixRig rig;
    rig.slot (0, 4, 34, 1.0f);
    rig.slot (1, 6, 57, 1.0f);
    rig.slot (2, 6, 56, 1.0f);
    rig.evaluate();
    // Proves that the first round had an effect; otherwise the zero expected after the second
    // round would show nothing.
    ASSERT_NE (rig.matrix.offset (indexOf ("flt1_cutoff")), 0.0f);

    // Slots 0 and 1 are switched off and slot 2 moves from pitch to a parameter, so each of the
    // three old results has to vanish by itself.
    rig.slot (0, 0, 0, 0.0f);
    rig.slot (1, 0, 0, 0.0f);
    rig.slot (2, 5, 1, 1.0f);
    rig.evaluate();
    EXPECT_EQ (rig.matrix.offset (indexOf ("flt1_cutoff")), 0.0f);
    EXPECT_EQ (rig.matrix.levelOffset(), 0.0f);
    EXPECT_EQ (rig.matrix.pitchOffset(), 0.0f);
    EXPECT_NEAR (rig.matrix.offset (indexOf ("oscA_pos")), 0.5f, 1e-6f);
    // Guards the access to element 0 on the next line.
    ASSERT_EQ (rig.matrix.touchedParameters().size(), 1u);
    EXPECT_EQ (rig.matrix.touchedParameters()[0], indexOf ("oscA_pos"));

    rig.matrix.clear();
    EXPECT_EQ (rig.matrix.offset (indexOf ("oscA_pos")), 0.0f);
    EXPECT_TRUE (rig.matrix.touchedParameters().empty());
}

TEST (ModMatrix, EightActiveSlotsFitTheList)
{
    MatrixRig rig;
    const int targets[] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    for (int n = 0; n < 8; ++n)
        rig.slot (n, 6, static_cast<float> (targets[n]), 0.5f);
    // Repeating the evaluation catches a list that is not emptied in between: it would hold 16
    // entries after the second round.
    for (int round = 0; round < 3; ++round)
    {
        rig.evaluate();
        EXPECT_EQ (rig.matrix.touchedParameters().size(), 8u);
        // Targets are table positions, not parameter indices, so they go through the table first.
        // Each offset is 0.6 x 0.5 = 0.3.
        for (int t : targets)
            EXPECT_NEAR (rig.matrix.offset (modDestinationTable()[static_cast<std::size_t> (t)]), 0.3f, 1e-6f);
    }
}

//==============================================================================
struct LfoUseCase
{
    const char* name;
    float src, dst, amt;
    bool lfo1, lfo2;
};

class MatrixLfoUseTest : public ::testing::TestWithParam<LfoUseCase>
{
};

TEST_P (MatrixLfoUseTest, LfoCountsOnlyWhenItsSlotCanModulate)
{
    const auto& c = GetParam();
    MatrixRig rig;
    rig.slot (4, c.src, c.dst, c.amt);
    // Needs only the plain values and slot indices, with no evaluation before it. A negative
    // amount such as -0.1 still counts as use, while amount 0 or destination none does not.
    const auto use = matrixLfoUse (rig.plain.data(), rig.ix.matrix);
    EXPECT_EQ (use.lfo1, c.lfo1);
    EXPECT_EQ (use.lfo2, c.lfo2);
}

// The registry's own defaults route LFO 1 and LFO 2 with amount 0, which leaves both unused.
INSTANTIATE_TEST_SUITE_P (Slots, MatrixLfoUseTest,
                          ::testing::Values (LfoUseCase { "Lfo1ToPitch", 4, 56, 0.5f, true, false },
                                             LfoUseCase { "Lfo2ToCutoff", 5, 34, -0.1f, false, true },
                                             LfoUseCase { "AmountZero", 4, 56, 0.0f, false, false },
                                             LfoUseCase { "DestinationNone", 4, 0, 1.0f, false, false },
                                             LfoUseCase { "OtherSource", 6, 56, 1.0f, false, false }),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });
} // namespace
} // namespace quillotone
