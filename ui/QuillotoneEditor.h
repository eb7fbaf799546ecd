#pragma once

#include "ui/QuillotoneView.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace quillotone
{
class QuillotoneProcessor;

// The plug-in window: holds the view, keeps the window's aspect ratio and scales the view's
// 1100 x 700 design px onto it; the scale is kept in the "Interface" tree.
class QuillotoneEditor : public juce::AudioProcessorEditor
{
public:
    explicit QuillotoneEditor (QuillotoneProcessor& processor);
    ~QuillotoneEditor() override;

    void resized() override;

    ui::QuillotoneView& getView() noexcept { return view; }

    static constexpr int minimumWidth = 825, minimumHeight = 525, maximumWidth = 2200, maximumHeight = 1400;

private:
    QuillotoneProcessor& owner;
    ui::QuillotoneView view;

    void applyScale (float scale);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillotoneEditor)
};
} // namespace quillotone
