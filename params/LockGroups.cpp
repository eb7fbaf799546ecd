/*
 * Holds the fixed, ordered table of lock groups and looks up positions in it.
 */
#include "params/LockGroups.h"

namespace quillotone::params
{
const std::vector<LockGroup>& lockGroups()
{
    // Each id must equal the one passed to beginGroup in ParamRegistry.cpp, since
    // makeParameterGroup compares them exactly; the order here is the order of the host's groups.
    static const std::vector<LockGroup> groups {
        { "oscA", "Osc A" },       { "oscB", "Osc B" },       { "oscC", "Osc C" },
        { "subNoise", "Sub + noise" }, { "filter1", "Filter 1" }, { "filter2", "Filter 2" },
        { "ampEnv", "Amp env" },   { "modEnv", "Mod env" },   { "pitchEnv", "Pitch env" },
        { "lfo1", "LFO 1" },       { "lfo2", "LFO 2" },       { "matrix", "Matrix" },
        { "fx", "Effects" },
    };
    return groups;
}

int lockGroupIndexOf (std::string_view id)
{
    const auto& groups = lockGroups();
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (groups[i].id == id)
            return static_cast<int> (i);
    return -1;
}
} // namespace quillotone::params
