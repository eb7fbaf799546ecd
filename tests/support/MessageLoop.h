#pragma once

#include <functional>

namespace quillotone::testing
{
// Runs the message loop until the condition holds: false when it still did not hold after the limit.
// The limit is generous: it only bounds how long a broken test hangs.
bool pumpUntil (const std::function<bool()>& done, double limitMs = 60000.0);

// Runs the message loop until every message posted before this call has been delivered (the loop
// delivers them in order): false when that took longer than the limit.
bool deliverPostedMessages (double limitMs = 60000.0);
} // namespace quillotone::testing
