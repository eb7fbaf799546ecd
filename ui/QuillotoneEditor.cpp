// The editor's size limits, its scale kept in the "Interface" tree, and the largest scale that fits the display.

#include "ui/QuillotoneEditor.h"

#include "processor/QuillotoneProcessor.h"

#include <algorithm>
#include <cmath>

namespace quillotone
{
namespace
{
const juce::Identifier scaleKey { "scale" };
constexpr float smallestScale = 0.75f, largestDesignScale = 2.0f;

// Window sizes round to the nearest pixel, halves to even.
int scaled (float designSize, float scale)
{
    // Scale 0.75 turns 1100 x 700 into 825 x 525, the minimum size. A half such as 812.5 becomes
    // 812.
    return static_cast<int> (std::nearbyint (designSize * scale));
}
} // namespace

std::optional<juce::Rectangle<int>> QuillotoneEditor::userAreaOfDisplay (juce::Rectangle<int> windowOnScreen)
{
    // The window's centre decides, so a window straddling two displays is measured against just
    // one of them.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (windowOnScreen.getCentre()))
        return display->userArea;
    return std::nullopt;
}

QuillotoneEditor::QuillotoneEditor (QuillotoneProcessor& editedProcessor, DisplayArea area)
    : juce::AudioProcessorEditor (editedProcessor), owner (editedProcessor), displayArea (std::move (area)),
      view (editedProcessor)
{
    // Read before anything sets the editor's size, since resized() overwrites the stored scale. A
    // tree without the property gives 1.0.
    const auto stored = static_cast<float> (static_cast<double> (owner.interfaceState.getProperty (scaleKey, 1.0)));
    addAndMakeVisible (view);
    view.onScale = [this] (float scale) { applyScale (scale); };
    view.largestScale = [this] { return largestScale(); };

    fitConstrainer.setFixedAspectRatio (ui::designWidth / ui::designHeight);
    // The limits are filled in before the constrainer is attached, so it does not start out with
    // its default ones.
    updateSizeLimits();
    setConstrainer (&fitConstrainer);
    setResizable (true, true);
    // A stored 3.0 is cut to 2.0. NaN needs its own test because it would pass through jlimit
    // unchanged.
    applyScale (std::isfinite (stored) ? juce::jlimit (smallestScale, largestDesignScale, stored) : 1.0f);
}

QuillotoneEditor::~QuillotoneEditor() = default;

float QuillotoneEditor::largestScale() const
{
    // Takes the display's user area, subtracts what surrounds the editor and lets the tighter
    // direction decide. With 1920 x 1040 free and 40 pixels of title bar, the room is 1920 x 1000;
    // the height gives 1000 / 700, about 1.43, and the width about 1.75, so the result is 1.43.
    const auto* window = getTopLevelComponent();
    const auto windowOnScreen = window->getScreenBounds();
    const auto area = displayArea ? displayArea (windowOnScreen) : std::nullopt;
    if (! area)
        return largestDesignScale;

    // What the window holding the editor adds around it (a title bar, a notice), and its native frame.
    const auto editorOnScreen = getScreenBounds();
    // Zero when the editor is itself the top-level component.
    int aroundWidth = std::max (0, windowOnScreen.getWidth() - editorOnScreen.getWidth());
    int aroundHeight = std::max (0, windowOnScreen.getHeight() - editorOnScreen.getHeight());
    if (const auto* peer = window->getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
        {
            aroundWidth += frame->getLeftAndRight();
            aroundHeight += frame->getTopAndBottom();
        }
    // Screen pixels per editor pixel, where a host scales the editor.
    const float screenPerPixel = getWidth() > 0 && editorOnScreen.getWidth() > 0
                                     ? static_cast<float> (editorOnScreen.getWidth()) / static_cast<float> (getWidth())
                                     : 1.0f;
    // The room is converted to editor pixels: 2200 screen pixels at 2 per editor pixel leave 1100,
    // which is scale 1.
    const float roomWidth = static_cast<float> (area->getWidth() - aroundWidth) / screenPerPixel;
    const float roomHeight = static_cast<float> (area->getHeight() - aroundHeight) / screenPerPixel;
    return juce::jlimit (smallestScale, largestDesignScale, std::min (roomWidth / ui::designWidth, roomHeight / ui::designHeight));
}

void QuillotoneEditor::updateSizeLimits()
{
    const float largest = largestScale();
    // The maximum is never set below the minimum, however little room the display has.
    fitConstrainer.setSizeLimits (minimumWidth, minimumHeight, std::max (minimumWidth, scaled (ui::designWidth, largest)),
                                  std::max (minimumHeight, scaled (ui::designHeight, largest)));
}

void QuillotoneEditor::applyScale (float scale)
{
    const float fitting = std::min (scale, largestScale());
    // A changed size leads to resized(), which passes the scale to the view and stores it.
    setSize (scaled (ui::designWidth, fitting), scaled (ui::designHeight, fitting));
}

void QuillotoneEditor::fitToDisplay()
{
    updateSizeLimits();
    // Only an editor above the new maximum is resized, so moving to a larger display does not
    // enlarge it.
    if (getWidth() > fitConstrainer.getMaximumWidth() || getHeight() > fitConstrainer.getMaximumHeight())
        applyScale (view.navigation.windowScale);
}

void QuillotoneEditor::resized()
{
    // The width alone gives the scale, as the aspect ratio is fixed: 825 pixels is 0.75. A size
    // reduced to fit the display is therefore also the one stored.
    const float scale = static_cast<float> (getWidth()) / ui::designWidth;
    // The view keeps its design size and coordinates; the transform does the enlarging.
    view.setTransform (juce::AffineTransform::scale (scale));
    view.setScale (scale);
    owner.interfaceState.setProperty (scaleKey, static_cast<double> (scale), nullptr);
}

void QuillotoneEditor::FitConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                                                    const juce::Rectangle<int>& limits, bool stretchingTop, bool stretchingLeft,
                                                    bool stretchingBottom, bool stretchingRight)
{
    editor.updateSizeLimits();
    juce::ComponentBoundsConstrainer::checkBounds (bounds, previous, limits, stretchingTop, stretchingLeft, stretchingBottom,
                                                   stretchingRight);
}

juce::AudioProcessorEditor* QuillotoneProcessor::createEditor()
{
    // The caller takes ownership of the editor, as JUCE expects of createEditor.
    return new QuillotoneEditor (*this);
}
} // namespace quillotone
