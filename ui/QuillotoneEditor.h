#pragma once

// The plug-in window (QuillotoneEditor): it holds the view, keeps the aspect ratio and fits the display.

#include "ui/view/QuillotoneView.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>

namespace quillotone
{
class QuillotoneProcessor;

// The plug-in window: holds the view, keeps the window's aspect ratio and scales the view's
// 1100 x 700 design px onto it; the scale is kept in the "Interface" tree. The window never grows
// past the user area of the display it is on: a stored scale, a size asked for in the Settings
// popover and a corner drag all stop at the largest scale that fits.
class QuillotoneEditor : public juce::AudioProcessorEditor
{
public:
    // The user area of the display that a window at these screen bounds is on; none without a display.
    using DisplayArea = std::function<std::optional<juce::Rectangle<int>> (juce::Rectangle<int> windowOnScreen)>;
    static std::optional<juce::Rectangle<int>> userAreaOfDisplay (juce::Rectangle<int> windowOnScreen);

    explicit QuillotoneEditor (QuillotoneProcessor& editedProcessor, DisplayArea displayArea = userAreaOfDisplay);
    ~QuillotoneEditor() override;

    void resized() override;
    // A window taking the editor in, placing it or moving it may leave less room on the display.
    void parentHierarchyChanged() override { fitToDisplay(); }
    void moved() override { fitToDisplay(); }

    ui::QuillotoneView& getView() noexcept { return view; }

    // The largest window scale, 0.75 to 2, at which the window (the editor and whatever window holds
    // it) fits the user area of its display.
    float largestScale() const;

    static constexpr int minimumWidth = 825, minimumHeight = 525, maximumWidth = 2200, maximumHeight = 1400;

private:
    // Measures the display before every size check, so that a drag stops where the window fits.
    struct FitConstrainer : juce::ComponentBoundsConstrainer
    {
        explicit FitConstrainer (QuillotoneEditor& e) : editor (e) {}
        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous, const juce::Rectangle<int>& limits,
                          bool stretchingTop, bool stretchingLeft, bool stretchingBottom, bool stretchingRight) override;
        QuillotoneEditor& editor;
    };

    QuillotoneProcessor& owner;
    DisplayArea displayArea;
    FitConstrainer fitConstrainer { *this };
    ui::QuillotoneView view;

    void applyScale (float scale);
    void updateSizeLimits();
    // Shrinks the window to the largest scale that fits where it is now.
    void fitToDisplay();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillotoneEditor)
};
} // namespace quillotone
