#pragma once

// The guess panel's colours, and the parts of it painted in files of their own.

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace quillotone::ui
{
class ViewPainter;

// The three colours of the guess panel at a temperature level: its ground, the text and marks
// drawn on it, and the fill of a hovered chip, tile or band button.
struct PanelColours
{
    juce::Colour text, ground, hover;
};
PanelColours panelColours (int temperatureLevel);
// The panel's ground colour, or nothing while the temperature wipe runs and the ground has two.
std::optional<juce::Colour> plainPanelGround (const ViewPainter&);

// Parts of the guess panel drawn in files of their own, in the panel's paint order.
void paintHistoryStrip (ViewPainter&, juce::Graphics&, const PanelColours&);
void paintMattersMost (ViewPainter&, juce::Graphics&, const PanelColours&);
void paintHints (ViewPainter&, juce::Graphics&, const PanelColours&);

// A path's outline as dashes (2 on, 2.5 off) of the given line width, filled in the colour.
void strokeDashed (juce::Graphics&, const juce::Path&, juce::Colour, float lineWidth);
} // namespace quillotone::ui
