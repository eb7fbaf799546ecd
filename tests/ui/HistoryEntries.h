#pragma once

// History entries for the interface's tests, by how each was answered.
#include "guess/GuessEngine.h"

#include <optional>

namespace quillotone::test
{
inline guess::HistoryEntry answeredEntry (int answer = 0, std::optional<int> rating = {}, int kind = 0, bool fromTweak = false,
                                          bool shown = true)
{
    guess::HistoryEntry e;
    e.answer = answer;
    e.rating = rating;
    e.kind = kind;
    e.fromTweak = fromTweak;
    e.shown = shown;
    return e;
}
} // namespace quillotone::test
