/*
 * Turns the matrix slots' plain parameter values into the offsets of one control interval. A
 * destination table maps each choice to a registry index or to a negative special target, and
 * evaluation multiplies each active slot's amount by its source value and adds the product to a
 * parameter, the pitch or the level. Parameters that receive something are listed, so the next
 * clear visits those entries instead of the whole array. The table's order must match the
 * destination choices, because a slot's rounded choice indexes it directly.
 */
#include "engine/modulation/ModMatrix.h"

#include "engine/PlayState.h"
#include "params/ParamRegistry.h"

#include <cmath>

namespace quillotone
{
namespace
{
constexpr int firstSource = static_cast<int> (ModSource::AmpEnvelope);
constexpr int lastSource = static_cast<int> (ModSource::Macro4);

// Wide enough that out-of-range choices stay out of range after rounding.
int roundedChoice (float plainValue) noexcept { return PlayState::roundedIndex (plainValue, -1, 1 << 20); }
} // namespace

std::vector<int> buildModDestinationTable (const params::ParamRegistry& registry)
{
    std::vector<int> table;
    table.reserve (registry.modDestinationIds.size());
    for (const auto& id : registry.modDestinationIds)
    {
        // The special names are tested before the registry lookup, so they give their special
        // targets even where the registry has an index for them.
        if (id == "allPitch")
            table.push_back (modTargetAllPitch);
        else if (id == "master_level")
            table.push_back (modTargetMasterLevel);
        else if (id.empty())
            table.push_back (modTargetNone);
        else
        {
            // An id the registry lacks still takes an entry; dropping it would shift all later
            // choices to the wrong destination.
            const auto index = registry.indexOf (id);
            table.push_back (index >= 0 ? static_cast<int> (index) : modTargetNone);
        }
    }
    return table;
}

const std::vector<int>& modDestinationTable()
{
    static const std::vector<int> table = buildModDestinationTable (params::registry());
    return table;
}

LfoUse matrixLfoUse (const float* plain, const std::array<params::MatrixSlotIndices, params::kNumMatrixSlots>& slots) noexcept
{
    LfoUse use;
    for (const auto& slot : slots)
    {
        // These zero tests match those in evaluate, so an LFO that contributes there is also
        // reported here.
        if (plain[slot.amt] == 0.0f || roundedChoice (plain[slot.dst]) <= 0)
            continue;
        const int source = roundedChoice (plain[slot.src]);
        use.lfo1 = use.lfo1 || source == static_cast<int> (ModSource::Lfo1);
        use.lfo2 = use.lfo2 || source == static_cast<int> (ModSource::Lfo2);
    }
    return use;
}

// A negative count gives an empty array; offset then returns 0 and parameter contributions are
// dropped.
ModMatrix::ModMatrix (int parameterCount) : offsets (static_cast<std::size_t> (parameterCount > 0 ? parameterCount : 0), 0.0f)
{
}

void ModMatrix::clear() noexcept
{
    for (int i = 0; i < touchedCount; ++i)
        offsets[static_cast<std::size_t> (touched[static_cast<std::size_t> (i)])] = 0.0f;
    touchedCount = 0;
    pitch = 0.0f;
    level = 0.0f;
}

// The index must not be negative: only the upper bound is tested here, and evaluate passes on
// targets of 0 or more.
void ModMatrix::addToParameter (int paramIndex, float amount) noexcept
{
    if (paramIndex >= static_cast<int> (offsets.size()))
        return;
    auto& offset = offsets[static_cast<std::size_t> (paramIndex)];
    // Zero means not listed yet, or cancelled out. After +0.5 and -0.5 a third contribution lists
    // the parameter again, so the list may hold duplicates, which clear simply zeroes twice.
    if (offset == 0.0f)
    {
        // Eight slots append at most eight entries per evaluation, so the list never fills up.
        if (touchedCount == nonZeroCapacity)
            return;
        touched[static_cast<std::size_t> (touchedCount++)] = paramIndex;
    }
    offset += amount;
}

void ModMatrix::evaluate (const float* plain, const std::array<params::MatrixSlotIndices, params::kNumMatrixSlots>& slots,
                          const ModSourceValues& sources, const std::vector<int>& destinations) noexcept
{
    clear();
    const int destinationCount = static_cast<int> (destinations.size());
    for (const auto& slot : slots)
    {
        // Most slots hold no amount: that test comes first.
        const float amount = plain[slot.amt];
        // NaN differs from 0 and would spoil the sum of all slots sharing the destination, hence
        // the finite test.
        if (amount == 0.0f || ! std::isfinite (amount))
            continue;
        const int source = roundedChoice (plain[slot.src]);
        const int destination = roundedChoice (plain[slot.dst]);
        // These bounds guard both lookups below, into sources and into destinations.
        if (source < firstSource || source > lastSource || destination <= 0 || destination >= destinationCount)
            continue;

        // An amount of 0.5 with a source at 1 gives 0.5, which is 12 semitones on the pitch
        // target.
        const float value = amount * sources[static_cast<std::size_t> (source)];
        const int target = destinations[static_cast<std::size_t> (destination)];
        if (target == modTargetAllPitch)
            pitch += allPitchSemitones * value;
        else if (target == modTargetMasterLevel)
            level += value;
        else if (target >= 0)
            addToParameter (target, value);
    }
}
} // namespace quillotone
