#pragma once

// Drawing that needs no view: text fitted on a baseline, pills, arcs, dashed outlines and easing curves.

#include <juce_graphics/juce_graphics.h>

namespace quillotone::ui
{
// Text justification codes: x is the start, the centre or the end of the text.
enum Justify : int
{
    justifyLeft = 0,
    justifyCentre = 1,
    justifyRight = 2
};

// One line of text on a baseline. With a maximum width above 0, text wider than it is drawn
// smaller, down to 70 % of the font's height (below that it overflows).
void drawFittedText (juce::Graphics&, const juce::Font& font, float x, float baseline, const juce::String& text,
                     juce::Colour colour, int justification, float maxWidth);

// Whether drawFittedText draws the text within the maximum width: at its own size, or shrunk to
// no less than 70 % of it.
bool fitsWhenShrunk (const juce::Font& font, const juce::String& text, float maxWidth);

// The text when it fits so; otherwise its longest start that fits with an ellipsis after it
// (just the ellipsis when no start does).
juce::String ellipsisedToFit (const juce::Font& font, const juce::String& text, float maxWidth);

// The bounds of the ink of drawFittedText's glyphs with the same arguments.
juce::Rectangle<float> fittedTextInk (const juce::Font& font, float x, float baseline, const juce::String& text,
                                      int justification, float maxWidth);

void fillPill (juce::Graphics&, juce::Rectangle<float> bounds, juce::Colour colour);
void strokePill (juce::Graphics&, juce::Rectangle<float> bounds, juce::Colour colour, float lineWidth);

// A circular arc between two angles in degrees clockwise from 12 o'clock; empty when the angles
// are less than 0.05 degrees apart.
juce::Path arcPath (float cx, float cy, float radius, float fromDegrees, float toDegrees);
// The point at an angle in degrees clockwise from up, at a distance from a centre.
juce::Point<float> pointAt (float cx, float cy, float radius, float degrees);
void strokeArc (juce::Graphics&, const juce::Path& arc, juce::Colour colour, float lineWidth);

// The rectangle's outline as 1 px dashes (dash, gap), filled in the colour.
void drawDashedOutline (juce::Graphics&, juce::Rectangle<float> bounds, juce::Colour colour, float dash, float gap);

// 3a t (1 - t)^2 + 3b t^2 (1 - t) + t^3: one coordinate of an easing curve.
float cubicBezierY (float a, float b, float t);
} // namespace quillotone::ui
