// Text fitted on a baseline, pills, arcs, dashed outlines and easing curves.

#include "ui/drawing/DrawingPrimitives.h"

#include <cmath>

namespace quillotone::ui
{
namespace
{
// Lays the text out once from x 0 and returns its width (the end of its last glyph).
float layOut (juce::GlyphArrangement& glyphs, const juce::Font& font, const juce::String& text, float baseline)
{
    // addLineOfText appends, so without this the second layout in fittedGlyphs would keep the
    // full-size glyphs as well.
    glyphs.clear();
    glyphs.addLineOfText (font, text, 0.0f, baseline);
    const int count = glyphs.getNumGlyphs();
    return count > 0 ? glyphs.getGlyph (count - 1).getRight() : 0.0f;
}

// Shared by fittedGlyphs and fitsWhenShrunk, so that the test and the drawing agree on how far
// text may shrink.
constexpr float smallestTextScale = 0.7f;

float textWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    return layOut (glyphs, font, text, 0.0f);
}

// The glyphs of a text on a baseline, narrowed to fit the maximum width, placed by the justification.
juce::GlyphArrangement fittedGlyphs (const juce::Font& font, float x, float baseline, const juce::String& text,
                                     int justification, float maxWidth)
{
    juce::GlyphArrangement glyphs;
    float width = layOut (glyphs, font, text, baseline);
    // A maximum of 0 or less turns fitting off. For a maximum of 90, a width of 120 gives scale
    // 0.75, while a width of 200 would need 0.45, is held at 0.7 and still overflows at about 140.
    // The text is laid out again because the placement below needs the shrunk width.
    if (maxWidth > 0.0f && width > maxWidth)
        width = layOut (glyphs, font.withHeight (font.getHeight() * std::max (maxWidth / width, smallestTextScale)), text, baseline);
    // The glyphs start at x 0, so this is also the distance to move them; unknown codes act as
    // justifyLeft.
    const float start = justification == justifyCentre ? x - width * 0.5f : (justification == justifyRight ? x - width : x);
    glyphs.moveRangeOfGlyphs (0, -1, start, 0.0f);
    return glyphs;
}
} // namespace

void drawFittedText (juce::Graphics& g, const juce::Font& font, float x, float baseline, const juce::String& text,
                     juce::Colour colour, int justification, float maxWidth)
{
    if (text.isEmpty())
        return;
    const auto glyphs = fittedGlyphs (font, x, baseline, text, justification, maxWidth);
    g.setColour (colour);
    glyphs.draw (g);
}

bool fitsWhenShrunk (const juce::Font& font, const juce::String& text, float maxWidth)
{
    // The shrunk width is estimated by scaling, not laid out again. Unlike in drawFittedText, a
    // maximum of 0 means no room here, not no limit.
    return textWidth (font, text) * smallestTextScale <= maxWidth;
}

juce::String ellipsisedToFit (const juce::Font& font, const juce::String& text, float maxWidth)
{
    if (fitsWhenShrunk (font, text, maxWidth))
        return text;
    // Given as UTF-8 explicitly, since juce::String takes a plain char literal as ASCII.
    const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    // Goes from long to short, so the first hit is the longest start. Trimming puts the ellipsis
    // right after a word instead of after a space.
    for (int length = text.length() - 1; length > 0; --length)
    {
        const auto shortened = text.substring (0, length).trimEnd() + ellipsis;
        if (fitsWhenShrunk (font, shortened, maxWidth))
            return shortened;
    }
    return ellipsis;
}

juce::Rectangle<float> fittedTextInk (const juce::Font& font, float x, float baseline, const juce::String& text,
                                      int justification, float maxWidth)
{
    juce::Path ink;
    // Measured on the glyph outlines, so spaces and side bearings at the ends don't count as ink.
    fittedGlyphs (font, x, baseline, text, justification, maxWidth).createPath (ink);
    return ink.getBounds();
}

void fillPill (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour colour)
{
    g.setColour (colour);
    g.fillRoundedRectangle (bounds, bounds.getHeight() * 0.5f);
}

void strokePill (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour colour, float lineWidth)
{
    juce::Path pill;
    pill.addRoundedRectangle (bounds, bounds.getHeight() * 0.5f);
    g.setColour (colour);
    // The stroke is centred on the edge: half of lineWidth lies outside the bounds.
    g.strokePath (pill, juce::PathStrokeType (lineWidth));
}

juce::Path arcPath (float cx, float cy, float radius, float fromDegrees, float toDegrees)
{
    juce::Path arc;
    if (std::abs (toDegrees - fromDegrees) < 0.05f)
        return arc;
    // Sorting the angles makes their order irrelevant; the final true starts a new sub-path,
    // without which the arc would be joined to the origin.
    arc.addCentredArc (cx, cy, radius, radius, 0.0f, juce::degreesToRadians (std::min (fromDegrees, toDegrees)),
                       juce::degreesToRadians (std::max (fromDegrees, toDegrees)), true);
    return arc;
}

juce::Point<float> pointAt (float cx, float cy, float radius, float degrees)
{
    const float a = juce::degreesToRadians (degrees);
    // y grows downwards, hence the minus: 0 degrees gives (cx, cy - radius) and 90 degrees gives
    // (cx + radius, cy).
    return { cx + std::sin (a) * radius, cy - std::cos (a) * radius };
}

void strokeArc (juce::Graphics& g, const juce::Path& arc, juce::Colour colour, float lineWidth)
{
    if (arc.isEmpty())
        return;
    g.setColour (colour);
    // Butt caps end the stroke exactly at the arc's angles.
    g.strokePath (arc, juce::PathStrokeType (lineWidth, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void drawDashedOutline (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour colour, float dash, float gap)
{
    juce::Path outline, dashed;
    outline.addRectangle (bounds);
    const float pattern[] { dash, gap };
    // The result holds the outlines of the finished dashes, which is why it is filled below and
    // not stroked.
    juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, pattern, 2);
    g.setColour (colour);
    g.fillPath (dashed);
}

float cubicBezierY (float a, float b, float t)
{
    // The end points are fixed at 0 and 1. With a = 0, b = 1 and t = 0.5 this is 0.375 + 0.125 =
    // 0.5.
    const float r = 1.0f - t;
    return 3.0f * a * t * r * r + 3.0f * b * t * t * r + t * t * t;
}
} // namespace quillotone::ui
