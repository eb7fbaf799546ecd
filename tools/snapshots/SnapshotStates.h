#pragma once

#include "processor/QuillotoneProcessor.h"
#include "ui/view/QuillotoneView.h"

#include <functional>
#include <vector>

namespace quillotone::snapshots
{
// One named picture of the interface: a set-up of the processor and the view before the view is
// painted, or a drawing of its own (drawn in design px over the ground).
struct SnapshotState
{
    const char* name;
    std::function<void (QuillotoneProcessor&, ui::QuillotoneView&)> setUp;
    std::function<void (juce::Graphics&, ui::QuillotoneView&)> draw;
};

std::vector<SnapshotState>& snapshotStates();

// A state painted at a window scale, on a processor and a view of its own.
juce::Image paintState (const SnapshotState& state, float scale);

// Adds a state to the program's list; define one as a static object in any file of this folder.
struct RegisterSnapshot
{
    explicit RegisterSnapshot (SnapshotState state) { snapshotStates().push_back (std::move (state)); }
};
} // namespace quillotone::snapshots
