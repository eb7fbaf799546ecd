/*
 * Keeps the window size and the view's scale in step. A scale request becomes a window size; the
 * resize that follows, like one made by the user, derives the scale back from the width, hands it
 * to the view and stores it for the next editor.
 */
#include "ui/QuillotoneEditor.h"

#include "processor/QuillotoneProcessor.h"

#include <cmath>

namespace quillotone
{
namespace
{
const juce::Identifier scaleKey { "scale" };

// Window sizes round to the nearest pixel, halves to even.
int scaled (float designSize, float scale)
{
    return static_cast<int> (std::nearbyint (designSize * scale));
}
} // namespace

QuillotoneEditor::QuillotoneEditor (QuillotoneProcessor& processor)
    : juce::AudioProcessorEditor (processor), owner (processor), view (processor)
{
    // Read before anything sets a size, because resized() overwrites the stored scale.
    const auto stored = static_cast<float> (static_cast<double> (owner.interfaceState.getProperty (scaleKey, 1.0)));
    addAndMakeVisible (view);
    view.onScale = [this] (float scale) { applyScale (scale); };

    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    getConstrainer()->setFixedAspectRatio (ui::designWidth / ui::designHeight);
    // Limits of 0.75 and 2 match the smallest and largest window, 825 x 525 and 2200 x 1400. NaN
    // would pass through jlimit, hence the finite check.
    applyScale (std::isfinite (stored) ? juce::jlimit (0.75f, 2.0f, stored) : 1.0f);
}

QuillotoneEditor::~QuillotoneEditor() = default;

void QuillotoneEditor::applyScale (float scale)
{
    setSize (scaled (ui::designWidth, scale), scaled (ui::designHeight, scale));
}

void QuillotoneEditor::resized()
{
    const float scale = static_cast<float> (getWidth()) / ui::designWidth;
    view.setTransform (juce::AffineTransform::scale (scale));
    view.setScale (scale);
    owner.interfaceState.setProperty (scaleKey, static_cast<double> (scale), nullptr);
}

juce::AudioProcessorEditor* QuillotoneProcessor::createEditor()
{
    return new QuillotoneEditor (*this);
}
} // namespace quillotone
