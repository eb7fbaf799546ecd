// Pictures of the guess loop as a user meets it: the header, the guess panel in each of its answer
// states, the history strip, the popovers, the toast and the tooltips.
#include "SnapshotStates.h"

#include "tests/ui/GuessStates.h"

namespace quillotone::snapshots
{
namespace
{
constexpr double pictureTimeMs = 10000.0;

const bool registered = []
{
    static const auto states = test::namedGuessStates();
    for (const auto& state : states)
        snapshotStates().push_back ({ state.name.c_str(),
                                      [&state] (QuillotoneProcessor& processor, ui::QuillotoneView& view)
                                      {
                                          view.clock = [] { return pictureTimeMs; };
                                          test::GuessStateBuilder builder { processor, view, pictureTimeMs };
                                          state.build (builder);
                                      },
                                      nullptr });
    return true;
}();
} // namespace
} // namespace quillotone::snapshots
