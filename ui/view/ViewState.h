#pragma once

// The view's state records by area: input, popovers, navigation, answer marks, animation, rename and poll.

#include "ui/elements/HitRegion.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <bitset>
#include <memory>
#include <optional>
#include <vector>

namespace quillotone::ui
{
// A knob, horizontal-slider or history-bar drag from press to release.
struct DragRecord
{
    juce::String id;
    int parameter = -1; // -1 for the history bar
    juce::Point<float> press;
    float startValue = 0.0f;
    bool moved = false;
    // The pointer that pressed (the mouse, a pen, a finger): only its moves and its release count.
    juce::MouseInputSource::InputSourceType pointerType = juce::MouseInputSource::InputSourceType::mouse;
    int pointerIndex = 0;

    bool isFrom (const juce::MouseEvent& e) const noexcept
    {
        return e.source.getType() == pointerType && e.source.getIndex() == pointerIndex;
    }
};

// A parameter the user holds by keeping a key down on its focused control.
struct KeyHold
{
    int parameter = -1;
    int keyCode = 0;
};

// A parameter the user holds by turning the wheel over it, until the wheel rests.
struct WheelHold
{
    int parameter = -1;
    double lastNotchMs = 0.0;
};

// The tooltip of the hovered element: its id (empty when the element has none), when the hovered
// id last changed, and the pointer position then.
struct TooltipState
{
    juce::String id;
    double since = 0.0;
    juce::Point<float> anchor;
};

// Hover and drag: what the pointer and the keyboard are on and what the user holds.
struct InputState
{
    juce::String hover;   // element id under the pointer
    juce::String pressed; // element id of the last plain press (a click acts on release over it)
    juce::String focus;   // element id with the keyboard focus
    std::optional<DragRecord> drag;
    KeyHold keyHold;
    WheelHold wheelHold;
    int heldNote = -1; // on-screen key held by the mouse
    bool sliderDragging = false;
    TooltipState tooltip;
};

// The open choice list of a menu field.
struct PickListState
{
    int parameter = -1;
    juce::Rectangle<float> anchor;
    int firstRow = 0;
    bool open = false;
};

// The popovers: the pick list, Settings and Preview. At most one is open after any action.
struct PopoverState
{
    PickListState pickList;
    bool settings = false;
    bool preview = false;

    bool anyOpen() const noexcept { return pickList.open || settings || preview; }
    void closeAll() noexcept { pickList.open = settings = preview = false; }
};

// Where the user is: the window scale the texts are drawn for, the page and envelope tab shown,
// and the history strip's scroll (empty: it follows the newest entries).
struct NavigationState
{
    float windowScale = 1.0f;
    int page = 0;
    int envelopeTab = 1; // 1 Amp, 2 Mod, 3 Pitch
    std::optional<float> historyScroll;
};

// The answer being given: the slider answer kept or the tile picked while the guess runs, and the
// line positions dragged over since the line arrived.
struct AnswerMarks
{
    bool keptOnSlider = false;
    int pickedTile = -1;
    double visitedMin = 1.0, visitedMax = 1.0;
};

// What the view copies from the session and the meters, and when it changed: the guess panel's
// temperature wipe, the history strip's growth and the meters' fall animate from it.
struct AnimationState
{
    std::vector<float> relevance; // per lock group
    int bestIndex = -1;
    float confidence = 0.0f;
    int temperatureLevel = 0;
    int previousTemperatureLevel = 0;
    double temperatureChangedAt = -1.0; // ms; -1 never
    double historyGrewAt = -1.0;        // ms; -1 never
    int historyLength = 0;
    bool syncedOnce = false;
    std::array<float, 2> meterLevels {}; // shown output levels, left and right
};

// The macro being renamed and its text field (null when closed).
struct RenameState
{
    std::unique_ptr<juce::TextEditor> field;
    int macro = -1;
    // Fields already committed or cancelled, deleted once their own callbacks have returned.
    std::vector<std::unique_ptr<juce::TextEditor>> retired;
};

// What the page and the keyboard draw that may change while no parameter moves: the session's
// changed marks, running glides and locks, and the held keys.
struct SessionMarks
{
    std::size_t changedCount = 0;
    long long changedSum = 0;
    std::size_t glides = 0;
    unsigned long long locks = 0;
    std::bitset<128> keys;

    bool operator== (const SessionMarks&) const = default;
};

// What the 16 ms poll saw last, and what it found to repaint.
struct PollState
{
    bool needsRefresh = true; // the controller reported a change
    std::vector<float> lastValues; // each parameter's normalised value
    int lastProposalCount = -1;
    SessionMarks lastMarks;
    bool previewWasPlaying = false;
    bool undoWasOpen = false;
    bool noAudioOutputShown = false;
    // What the last poll found to repaint (design px): the whole view, or the parts that animate.
    juce::RectangleList<int> changedArea;
};
} // namespace quillotone::ui
