#pragma once

// The lookups by parameter id that the mini-displays draw from.

#include <functional>

namespace quillotone::ui
{
// The values the mini-displays draw from, looked up by parameter id and following running glides:
// displayed gives the normalised value as drawn, plain that value in the parameter's own unit.
struct ValueSource
{
    std::function<float (const char*)> displayed;
    std::function<float (const char*)> plain;
};
} // namespace quillotone::ui
