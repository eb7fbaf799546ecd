#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillotone::params
{
inline constexpr int kLockGroupCount = 13;

struct LockGroup
{
    std::string id;
    std::string label;
};

// The 13 lock groups in their fixed order, from "oscA" "Osc A" to "fx" "Effects".
const std::vector<LockGroup>& lockGroups();
// Position of the lock group with this id, or -1.
int lockGroupIndexOf (std::string_view id);
} // namespace quillotone::params
