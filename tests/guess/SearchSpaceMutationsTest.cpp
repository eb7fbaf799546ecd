/*
 * Tests the operators that create and vary sounds in the search space: category seeds, group
 * steps, jitter, module toggles, choice changes and moves along a direction. They take a full
 * parameter vector and return a changed one, guided by lock bits and, where they are random, by a
 * generator the caller passes in. The tests check ranges, locks, audibility rules and
 * repeatability. Random behaviour is checked over many seeds or rounds, often with a minimum count
 * so that a test cannot pass without the case having occurred.
 */
#include "guess/SearchSpace.h"

#include "params/ParamRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using namespace quillotone;
using guess::MersenneTwister64;
using guess::SearchSpace;

namespace
{
// One bit per parameter group, bits 0 to 12, all set: 8191.
constexpr std::uint32_t allLocked = (1u << 13) - 1;

class MutationTest : public ::testing::Test
{
protected:
    SearchSpace space;

    int idx (const std::string& id) const { return space.paramIndex (id); }
    float value (const std::vector<float>& s, const std::string& id) const { return s[static_cast<std::size_t> (idx (id))]; }
    std::uint32_t unlockedOnly (std::initializer_list<const char*> groups) const
    {
        // Starts with everything locked and clears the bits of the named groups. For "oscA", group
        // 0, the result is 8190. The names have to exist, because their index is used as a shift
        // count.
        std::uint32_t bits = allLocked;
        for (const char* g : groups)
            bits &= ~(1u << space.groupIndexOf (g));
        return bits;
    }

    // Every value is inside its range (and whole where it must be); locked and global parameters
    // keep the values of the original sound.
    void expectValidAndLocksKept (const std::vector<float>& original, const std::vector<float>& mutated, std::uint32_t lockBits) const
    {
        // Checked first, and fatal, because the loop reads both vectors by parameter index.
        ASSERT_EQ (mutated.size(), original.size());
        for (int p = 0; p < space.parameterCount(); ++p)
        {
            const auto& d = space.def (p);
            const float v = mutated[static_cast<std::size_t> (p)];
            ASSERT_TRUE (std::isfinite (v)) << d.id;
            EXPECT_GE (v, d.minValue) << d.id;
            EXPECT_LE (v, d.maxValue) << d.id;
            if (d.integer)
            {
                EXPECT_EQ (v, std::round (v)) << d.id;
            }
            // Also true for global parameters whatever the lock bits are, so they are held to the
            // original value even when nothing is locked.
            if (space.isLockedIn (p, lockBits))
            {
                EXPECT_EQ (v, original[static_cast<std::size_t> (p)]) << d.id << " is locked";
            }
        }
    }

    // Adds one entry per changed parameter, so a group appears as often as it has changes. The
    // size of the result is the number of changed parameters, not of groups.
    std::vector<int> changedGroups (const std::vector<float>& a, const std::vector<float>& b) const
    {
        std::vector<int> groups;
        for (int p = 0; p < space.parameterCount(); ++p)
            if (a[static_cast<std::size_t> (p)] != b[static_cast<std::size_t> (p)])
                groups.push_back (space.groupOf[static_cast<std::size_t> (p)]);
        return groups;
    }
};
} // namespace

TEST (SoundCategories, NamesAndSeedOrder)
{
    // Numbers outside 0 to 5 get "?" instead of failing, on both sides of the range.
    const std::vector<std::pair<int, std::string_view>> names { { 0, "pad" },  { 1, "pluck" }, { 2, "bass" }, { 3, "perc" },
                                                                { 4, "lead" }, { 5, "fx" },    { 6, "?" },    { 7, "?" },
                                                                { -1, "?" } };
    for (const auto& [c, name] : names)
        EXPECT_EQ (guess::soundCategoryName (c), name) << c;
    // The order is not numeric: pad, perc, bass, lead, pluck, fx.
    EXPECT_EQ (guess::seedCategoryOrder(), (std::vector<int> { 0, 3, 2, 4, 1, 5 }));
}

TEST_F (MutationTest, EachSeedSetsTheValuesThatDefineItsCategory)
{
    struct Check
    {
        int category;
        const char* id;
        float value;
    };
    // Values are in each parameter's own units, not normalised; a cutoff is 420 here, not a
    // fraction. Exact comparison works because a seed stores these values as they are.
    const std::vector<Check> checks {
        { 0, "oscA_table", 5 },      { 0, "oscA_uniVoices", 5 }, { 0, "oscB_on", 1 },         { 0, "oscB_oct", 1 },
        { 0, "env1_attack", 0.6f },  { 0, "fxReverb_mix", 0.45f }, { 0, "fxChorus_on", 1 },
        { 1, "flt1_cutoff", 420 },   { 1, "flt1_env", 0.55f },   { 1, "env1_sustain", 0 },    { 1, "fxDelay_on", 1 },
        { 2, "oscA_oct", -1 },       { 2, "sub_on", 1 },         { 2, "flt1_type", 1 },       { 2, "fxDist_on", 1 },
        { 3, "env3_amount", 30 },    { 3, "noise_on", 1 },       { 3, "noise_decay", 0.12f }, { 3, "env1_sustain", 0 },
        { 4, "oscA_warpMode", 2 },   { 4, "lfo2_sync", 0 },      { 4, "lfo2_rateHz", 5.5f },  { 4, "mtx2_amt", 0.08f },
        { 5, "oscA_warpMode", 9 },   { 5, "flt1_type", 5 },      { 5, "lfo1_shape", 5 },      { 5, "mtx1_amt", 0.6f },
        { 5, "fxReverb_decay", 8 },
    };
    for (const auto& c : checks)
        EXPECT_EQ (value (space.seed (c.category), c.id), c.value) << guess::soundCategoryName (c.category) << " " << c.id;

    // What the recipes leave out keeps the registry default.
    for (int category = 0; category < 6; ++category)
    {
        const auto seed = space.seed (category);
        EXPECT_EQ (value (seed, "master_level"), value (space.defaults(), "master_level"));
        EXPECT_EQ (value (seed, "oscC_on"), 0.0f);
    }
}

TEST_F (MutationTest, SeedsSoundLikeTheirCategory)
{
    const auto mask = [this] (int category, const char* id) {
        // The active mask marks parameters that can be heard in the given sound. An LFO or
        // envelope only counts when something uses it, so these checks fail if a recipe sets a
        // modulator but leaves it unconnected.
        return space.activeMask (space.seed (category))[static_cast<std::size_t> (idx (id))] != 0;
    };
    EXPECT_TRUE (mask (guess::category::lead, "lfo2_rateHz")) << "the lead's vibrato LFO is in use";
    EXPECT_TRUE (mask (guess::category::fx, "lfo1_rateHz"));
    EXPECT_TRUE (mask (guess::category::perc, "env3_decay")) << "the perc pitch drop is in use";
    EXPECT_TRUE (mask (guess::category::pluck, "env2_decay")) << "the pluck's filter envelope is in use";
    EXPECT_TRUE (mask (guess::category::bass, "sub_level"));

    // As the checks below use them, the features are brightness at 0, noise at 1, attack speed at
    // 2 and length at 3. Only their order between categories is compared, so the recipes can be
    // tuned without touching this test.
    const auto features = [this] (int c) { return space.estimateFeatures (space.seed (c)); };
    EXPECT_GT (features (guess::category::pad)[3], features (guess::category::pluck)[3]) << "pads last longer";
    EXPECT_GT (features (guess::category::perc)[2], features (guess::category::pad)[2]) << "percussion attacks faster";
    EXPECT_GT (features (guess::category::perc)[1], 0.0f) << "the perc seed has noise";
    EXPECT_LT (features (guess::category::pluck)[0], features (guess::category::lead)[0]) << "plucks are darker";
}

TEST_F (MutationTest, UnknownCategoriesSeedThePad)
{
    // Both sides of the valid range 0 to 5 fall back to category 0 rather than to the nearest one.
    EXPECT_EQ (space.seed (7), space.seed (0));
    EXPECT_EQ (space.seed (-1), space.seed (0));
}

TEST_F (MutationTest, StepsReflectAtTheEndOfTheRange)
{
    auto sound = space.defaults();
    const int res = idx ("flt1_res");
    for (int seed = 1; seed <= 200; ++seed)
    {
        MersenneTwister64 rng (static_cast<std::uint64_t> (seed));
        auto s = sound;
        // In a range of 0 to 1, a step of 0.2 up from 0.95 would reach 1.15 and is reflected to
        // 0.85, while the same step down gives 0.75. Either way the result is below the start.
        // Clamping would leave it at 1 and fail the first check.
        s[static_cast<std::size_t> (res)] = 0.95f;
        ASSERT_TRUE (space.stepParameter (s, res, 0.2, rng));
        EXPECT_LT (s[static_cast<std::size_t> (res)], 0.95f);
        // The small margin allows for float rounding when the step lands right on 0.75.
        EXPECT_GE (s[static_cast<std::size_t> (res)], 0.75f - 1e-6f);
    }
}

TEST_F (MutationTest, IntegerStepsTooSmallToRoundStillMoveByOne)
{
    const int oct = idx ("oscA_oct"); // -3..3
    // Both ends and the middle: at an end only one direction stays in the range, so the forced
    // step has to turn inwards there.
    for (const float start : { -3.0f, 0.0f, 3.0f })
    {
        for (int seed = 1; seed <= 50; ++seed)
        {
            MersenneTwister64 rng (static_cast<std::uint64_t> (seed));
            auto stepped = space.defaults();
            stepped[static_cast<std::size_t> (oct)] = start;
            // A size of 0.01 over a range of 6 octaves is 0.06, which rounds back to the start.
            // The step is then widened to one whole unit, so that an integer parameter is never
            // reported as changed while keeping its value.
            ASSERT_TRUE (space.stepParameter (stepped, oct, 0.01, rng));
            EXPECT_EQ (std::abs (stepped[static_cast<std::size_t> (oct)] - start), 1.0f);

            auto jittered = space.defaults();
            jittered[static_cast<std::size_t> (oct)] = start;
            // Jitter has its own path to the same rule, so it is checked separately from the step.
            ASSERT_TRUE (space.jitterParameter (jittered, oct, 0.01, rng));
            EXPECT_EQ (std::abs (jittered[static_cast<std::size_t> (oct)] - start), 1.0f);
        }
    }
}

TEST_F (MutationTest, OperatorsStayInRangeAndHonourLocks)
{
    using Operator = std::function<std::vector<float> (const std::vector<float>&, std::uint32_t, MersenneTwister64&)>;
    // Wraps operators with different arguments in one signature, so each runs through the same
    // locks, categories and rounds.
    const std::vector<std::pair<const char*, Operator>> operators {
        { "mutateGroups",
          [this] (const auto& s, std::uint32_t bits, auto& rng) { return space.mutateGroups (s, space.activeGroups (s, bits), 0.4, bits, rng); } },
        { "mutateGroups over every group",
          [this] (const auto& s, std::uint32_t bits, auto& rng) {
              // Names all 13 groups, locked and inaudible ones included, so mutateGroups() has to
              // honour the locks itself and cannot rely on the caller's selection.
              std::vector<int> all (13);
              for (int g = 0; g < 13; ++g)
                  all[static_cast<std::size_t> (g)] = g;
              return space.mutateGroups (s, all, 0.6, bits, rng);
          } },
        { "jitterGroups",
          [this] (const auto& s, std::uint32_t bits, auto& rng) { return space.jitterGroups (s, space.activeGroups (s, bits), 0.3, 0.5, bits, rng); } },
        { "toggleModule", [this] (const auto& s, std::uint32_t bits, auto& rng) { return space.toggleModule (s, bits, rng); } },
        { "mutateChoice", [this] (const auto& s, std::uint32_t bits, auto& rng) { return space.mutateChoice (s, bits, rng); } },
    };
    // Nothing locked; groups 0, 4 and 12 locked, which is 4113; all but two modulation groups
    // locked; everything locked. In the last case an operator finds nothing to change and has to
    // return the sound as it was.
    const std::vector<std::uint32_t> lockSets { 0u, 1u << 0 | 1u << 4 | 1u << 12, unlockedOnly ({ "matrix", "lfo1" }), allLocked };

    for (const auto& [name, op] : operators)
    {
        for (const auto bits : lockSets)
        {
            // Seeded again for each lock set, so a failure can be reproduced without running the
            // combinations before it.
            MersenneTwister64 rng (2024);
            for (int category = 0; category < 6; ++category)
            {
                auto sound = space.seed (category);
                for (int round = 0; round < 30; ++round)
                {
                    SCOPED_TRACE (std::string (name) + " locks " + std::to_string (bits) + " round " + std::to_string (round));
                    const auto next = op (sound, bits, rng);
                    expectValidAndLocksKept (sound, next, bits);
                    // Each round continues from the last result, so the sound drifts far from its
                    // seed into states no recipe contains. Comparing with the previous round is
                    // enough for the locks: if every round keeps a value, all thirty do.
                    sound = next;
                }
            }
        }
    }
}

TEST_F (MutationTest, GroupStepsChangeOnlyTheGroupsAsked)
{
    MersenneTwister64 rng (5);
    const auto base = space.seed (guess::category::lead);
    const int filter1 = space.groupIndexOf ("filter1");
    int changedSomething = 0;
    for (int i = 0; i < 100; ++i)
    {
        const auto next = space.mutateGroups (base, { filter1 }, 0.3, 0, rng);
        for (const int g : changedGroups (base, next))
            EXPECT_EQ (g, filter1);
        // Counts rounds with any change. A few may leave the sound as it was, so the limit below
        // is 90 of 100 and not all.
        changedSomething += next != base ? 1 : 0;
    }
    EXPECT_GT (changedSomething, 90);

    // A group without audible numeric parameters gives nothing to change.
    const int lfo1 = space.groupIndexOf ("lfo1");
    // The lead's vibrato runs on the other LFO, so nothing in this group can be heard. The step
    // then returns the input unchanged instead of altering values without effect.
    EXPECT_EQ (space.mutateGroups (base, { lfo1 }, 0.3, 0, rng), base);
}

TEST_F (MutationTest, JitterAlwaysChangesSomethingWhenItCan)
{
    MersenneTwister64 rng (9);
    const auto base = space.seed (guess::category::bass);
    // Unlike the group steps above, jitter may not return the same sound even once while there are
    // audible parameters to move.
    for (int i = 0; i < 100; ++i)
        EXPECT_NE (space.jitterGroups (base, space.activeGroups (base, 0), 0.08, 0.0, 0, rng), base);
}

TEST_F (MutationTest, TheLastSoundingSourceIsNeverSwitchedOff)
{
    // Only oscillator A sounds; the filters, effects and oscillators B and C are locked.
    const auto bits = unlockedOnly ({ "oscA", "subNoise" });
    const auto base = space.defaults();
    MersenneTwister64 rng (77);
    bool sawSub = false, sawNoise = false;
    for (int i = 0; i < 200; ++i)
    {
        const auto next = space.toggleModule (base, bits, rng);
        EXPECT_EQ (value (next, "oscA_on"), 1.0f);
        const bool sub = value (next, "sub_on") == 1.0f;
        const bool noise = value (next, "noise_on") == 1.0f;
        // For two booleans "not equal" means exactly one is true, so neither no change nor a
        // double change passes.
        EXPECT_NE (sub, noise) << "exactly one source is switched on";
        sawSub |= sub;
        sawNoise |= noise;
    }
    // Over 200 draws both outcomes have to appear; a toggle that favoured one module every time
    // would fail.
    EXPECT_TRUE (sawSub);
    EXPECT_TRUE (sawNoise);

    // With nothing else to switch, the only source stays as it is.
    EXPECT_EQ (space.toggleModule (base, unlockedOnly ({ "oscA" }), rng), base);
}

TEST_F (MutationTest, SwitchingAModuleOnRaisesAQuietLevelButKeepsItsRoute)
{
    auto base = space.defaults();
    // At level 0 the sub would be switched on without being heard, which makes the toggle
    // pointless. The route is set away from its default so that a reset of it would show.
    base[static_cast<std::size_t> (idx ("sub_level"))] = 0.0f;
    base[static_cast<std::size_t> (idx ("sub_route"))] = 1.0f;
    const auto& level = space.def (idx ("sub_level"));
    int switchedOn = 0;
    for (int seed = 1; seed <= 60; ++seed)
    {
        MersenneTwister64 rng (static_cast<std::uint64_t> (seed));
        const auto next = space.toggleModule (base, unlockedOnly ({ "subNoise" }), rng);
        // Other seeds switch the noise instead, which belongs to the same group; they say nothing
        // about the sub.
        if (value (next, "sub_on") != 1.0f)
            continue;
        ++switchedOn;
        const float n = level.normalise (value (next, "sub_level"));
        // The new level is checked in normalised form, between 0.35 and 0.8: clearly audible but
        // short of the maximum. The route must still be the one set above.
        EXPECT_GE (n, 0.35f - 1e-6f);
        EXPECT_LE (n, 0.8f + 1e-6f);
        EXPECT_EQ (value (next, "sub_route"), 1.0f);
    }
    // Guards against every seed having been skipped, which would leave the checks above unused.
    EXPECT_GT (switchedOn, 10);
}

TEST_F (MutationTest, AMatrixSourceThatComesAliveGetsADestinationAndAnAmount)
{
    const auto base = space.defaults(); // slots 4 to 8: source None, destination None, amount 0
    const auto bits = unlockedOnly ({ "matrix" });
    MersenneTwister64 rng (31);
    int revived = 0;
    for (int i = 0; i < 400; ++i)
    {
        const auto next = space.mutateChoice (base, bits, rng);
        for (const auto& slot : space.matrixSlots)
        {
            const float src = next[static_cast<std::size_t> (slot.src)];
            // A changed source has to be one of 0 to 7, or 10. Only changed slots are checked,
            // since a slot may keep whatever it had.
            if (src != base[static_cast<std::size_t> (slot.src)])
            {
                EXPECT_FALSE (src >= 8 && src != 10) << "sources that do not move offline are avoided";
            }
            // Keeps only slots that went from no source (0) to a real one. A slot whose source is
            // merely exchanged keeps its destination and amount rules to itself.
            if (base[static_cast<std::size_t> (slot.src)] != 0.0f || src == 0.0f)
                continue;
            ++revived;
            // Destination 0 means None, so anything from 1 up connects the slot. Without a
            // destination and a non-zero amount the new source would change nothing in the sound.
            EXPECT_GE (next[static_cast<std::size_t> (slot.dst)], 1.0f);
            // The amount may be positive or negative; only its size is limited, to between 0.2 and
            // 0.7.
            const float amount = std::abs (next[static_cast<std::size_t> (slot.amt)]);
            EXPECT_GE (amount, 0.2f);
            EXPECT_LE (amount, 0.7f);
        }
    }
    EXPECT_GT (revived, 50);
}

TEST_F (MutationTest, ChoiceMutationsNeverFlipASourceSwitchDirectly)
{
    // With only oscillator B unlocked and switched on, the choice step may change B's choices, and only the
    // module toggle may switch it off.
    auto base = space.defaults();
    // Oscillator A is on by default, so B is not the last source and may be switched off.
    base[static_cast<std::size_t> (idx ("oscB_on"))] = 1.0f;
    MersenneTwister64 rng (4);
    for (int i = 0; i < 200; ++i)
    {
        const auto next = space.mutateChoice (base, unlockedOnly ({ "oscB" }), rng);
        // With B audible there is always a choice to change, so an unchanged sound counts as a
        // failure.
        ASSERT_NE (next, base);
        const bool switchedOff = value (next, "oscB_on") == 0.0f;
        const auto groups = changedGroups (base, next);
        for (const int g : groups)
            EXPECT_EQ (g, space.groupIndexOf ("oscB"));
        if (switchedOff)
        {
            // The list has one entry per changed parameter, so a size of 1 means that the switch
            // moved alone.
            EXPECT_EQ (groups.size(), 1u) << "switching off changes nothing else";
        }
    }
}

TEST_F (MutationTest, MoveAlongFollowsTheDirectionWithoutDrawing)
{
    const auto base = space.defaults();
    // One entry per parameter, 182 in all, in normalised units; entries left at 0 do not move.
    std::vector<float> direction (182, 0.0f);
    direction[static_cast<std::size_t> (idx ("oscA_pos"))] = 0.5f;
    direction[static_cast<std::size_t> (idx ("oscB_pos"))] = 0.5f;   // inaudible: oscillator B is off
    direction[static_cast<std::size_t> (idx ("oscA_table"))] = 1.0f; // choices never move
    direction[static_cast<std::size_t> (idx ("flt1_res"))] = -1.0f;

    const auto moved = space.moveAlong (base, direction, 0.4, 0);
    // The start is 0 and the move is 0.4 * 0.5 = 0.2. No generator is passed in, so the same call
    // gives the same result each time.
    EXPECT_NEAR (value (moved, "oscA_pos"), 0.2f, 1e-6);
    EXPECT_EQ (value (moved, "oscB_pos"), 0.0f);
    EXPECT_EQ (value (moved, "oscA_table"), 0.0f);
    // The move would be 0.4 * -1 = -0.4 from 0, below the range, and is held at 0. Unlike a random
    // step it is not reflected, since that would turn the direction round.
    EXPECT_EQ (value (moved, "flt1_res"), 0.0f) << "clamped at the bottom";

    // Bit 0 is oscillator A's group, so the same direction now leaves its position alone.
    const auto locked = space.moveAlong (base, direction, 0.4, 1u << 0);
    EXPECT_EQ (value (locked, "oscA_pos"), 0.0f);
    // A direction with one entry counts as zero for the rest; the result still has all 182 values.
    EXPECT_EQ (space.moveAlong (base, { 1.0f }, 0.4, 0).size(), 182u) << "a short direction moves nothing past its end";
}

TEST_F (MutationTest, TheSameSeedGivesTheSameSounds)
{
    const auto run = [this] (std::uint64_t seed) {
        MersenneTwister64 rng (seed);
        auto sound = space.seed (guess::category::pad);
        std::vector<std::vector<float>> sounds;
        for (int i = 0; i < 40; ++i)
        {
            sound = space.mutateGroups (sound, space.activeGroups (sound, 0), 0.3, 0, rng);
            sound = space.mutateChoice (sound, 0, rng);
            sound = space.jitterGroups (sound, space.activeGroups (sound, 0), 0.08, 0.15, 0, rng);
            sounds.push_back (sound);
        }
        // Returns the next generator value along with the sounds. Equal values mean that both runs
        // also used the same number of draws, even where a draw left no trace in a sound.
        return std::make_pair (sounds, rng());
    };
    EXPECT_EQ (run (1), run (1));
    // Compares the sounds only. The generator value would differ between seeds anyway and could
    // hide identical sounds.
    EXPECT_NE (run (1).first, run (2).first);
}

TEST_F (MutationTest, FeatureEstimateFollowsItsFormulas)
{
    struct Case
    {
        float pitchAmount;
        float expectedPeriodicity;
    };
    // A pitch sweep lowers the periodicity in proportion to its size: 24 costs 0.15 and 48 costs
    // 0.3. The case of -24 shows that the direction of the sweep does not matter.
    for (const Case c : { Case { 0, 1.0f }, Case { -24, 0.85f }, Case { 48, 0.7f } })
    {
        auto s = space.defaults(); // noise off, warp off, first bank
        s[static_cast<std::size_t> (idx ("env3_amount"))] = c.pitchAmount;
        const auto f = space.estimateFeatures (s);
        EXPECT_EQ (f[1], 0.0f);
        EXPECT_NEAR (f[4], c.expectedPeriodicity, 1e-6) << c.pitchAmount;
    }

    auto s = space.defaults();
    // Pushes the noise estimate over its limit: a noisy table and full noise add up to 1.25, which
    // is cut to 1. The same settings bring the periodicity down to 0.1.
    s[static_cast<std::size_t> (idx ("oscA_table"))] = 6;
    s[static_cast<std::size_t> (idx ("noise_on"))] = 1;
    s[static_cast<std::size_t> (idx ("noise_level"))] = 1;
    s[static_cast<std::size_t> (idx ("flt1_on"))] = 0;
    const auto f = space.estimateFeatures (s);
    EXPECT_EQ (f[1], 1.0f) << "0.4 + 0.85, limited to 1";
    EXPECT_NEAR (f[0], 0.85f, 1e-6) << "no filter: bright";
    EXPECT_NEAR (f[4], 0.1f, 1e-6);
    // All features share the range 0 to 1, and this extreme sound is the one most likely to leave
    // it.
    for (const float v : f)
    {
        EXPECT_GE (v, 0.0f);
        EXPECT_LE (v, 1.0f);
    }
}
