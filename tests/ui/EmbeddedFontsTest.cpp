#include "ui/design/DesignTokens.h"
#include "ui/design/EmbeddedAssets.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <optional>

namespace quillotone::ui
{
namespace
{
// The vertical metrics of a font file: the ones FreeType sizes a font by (hhea), the ones GDI sizes
// it by (OS/2 win) and the typographic ones (OS/2 typo).
struct VerticalMetrics
{
    int hheaAscent = 0, hheaDescent = 0, hheaLineGap = 0;
    int winAscent = 0, winDescent = 0;
    int typoAscent = 0, typoDescent = 0, typoLineGap = 0;
    bool useTypoMetrics = false;
};

std::optional<VerticalMetrics> readVerticalMetrics (const juce::MemoryBlock& file)
{
    const auto* bytes = static_cast<const std::uint8_t*> (file.getData());
    const auto size = file.getSize();
    const auto u16 = [bytes] (std::size_t at) { return static_cast<int> ((bytes[at] << 8) | bytes[at + 1]); };
    const auto s16 = [u16] (std::size_t at) { return static_cast<int> (static_cast<std::int16_t> (u16 (at))); };
    const auto u32 = [u16] (std::size_t at) { return (static_cast<std::size_t> (u16 (at)) << 16) | static_cast<std::size_t> (u16 (at + 2)); };
    if (size < 12)
        return std::nullopt;
    std::size_t hhea = 0, os2 = 0;
    const auto tables = static_cast<std::size_t> (u16 (4));
    for (std::size_t t = 0; t < tables && 12 + 16 * (t + 1) <= size; ++t)
    {
        const std::size_t entry = 12 + 16 * t;
        const juce::String tag (reinterpret_cast<const char*> (bytes + entry), 4);
        if (tag == "hhea") hhea = u32 (entry + 8);
        if (tag == "OS/2") os2 = u32 (entry + 8);
    }
    if (hhea == 0 || os2 == 0 || hhea + 10 > size || os2 + 78 > size)
        return std::nullopt;
    VerticalMetrics m;
    m.hheaAscent = s16 (hhea + 4);
    m.hheaDescent = s16 (hhea + 6);
    m.hheaLineGap = s16 (hhea + 8);
    m.useTypoMetrics = (u16 (os2 + 62) & 0x80) != 0;
    m.typoAscent = s16 (os2 + 68);
    m.typoDescent = s16 (os2 + 70);
    m.typoLineGap = s16 (os2 + 72);
    m.winAscent = u16 (os2 + 74);
    m.winDescent = u16 (os2 + 76);
    return m;
}

// What the interface draws in each font: the Label, Button and Body fonts draw value texts, menus,
// tooltips and typed names; the display fonts draw the design's own words, without brackets.
juce::String everything()
{
    juce::String text;
    for (juce::juce_wchar c = 0x21; c < 0x7F; ++c)
        text += juce::String::charToString (c);
    return text + juce::String::charToString (0xB0) + juce::String::charToString (0x2212);
}

juce::String display() { return everything().removeCharacters ("()[]{}"); }

const struct { const char* file; const char* role; bool drawsEverything; } fonts[] {
    { "Anybody-Body-400-w100.ttf", "session-meta", true }, { "Anybody-Button-600-w120.ttf", "button", true },
    { "Anybody-Label-500-w100.ttf", "label", true },      { "Anybody-Guess-900-w130.ttf", "guess", false },
    { "Anybody-Heading-800-w120.ttf", "heading", false },  { "Anybody-Rating-800-w110.ttf", "rating", false },
    { "Anybody-Sure-900-w125.ttf", "sure", false },        { "Anybody-Title-850-w125.ttf", "title", false },
    { "DepartureMono-Regular.otf", "value", true },
};

// Linux sizes a font by hhea and the Windows build (GDI) by OS/2 win: the two must give the same
// size, or every text on one system is drawn larger or smaller by their ratio.
TEST (EmbeddedFonts, VerticalMetricsAgreeSoThatEverySystemSizesTheFontAlike)
{
    for (const auto& f : fonts)
    {
        SCOPED_TRACE (f.file);
        const auto metrics = readVerticalMetrics (loadEmbeddedAsset (f.file));
        ASSERT_TRUE (metrics.has_value());
        const int size = metrics->hheaAscent - metrics->hheaDescent;
        EXPECT_EQ (metrics->winAscent + metrics->winDescent, size);
        EXPECT_EQ (metrics->typoAscent, metrics->hheaAscent);
        EXPECT_EQ (metrics->typoDescent, metrics->hheaDescent);
        EXPECT_EQ (metrics->typoLineGap, metrics->hheaLineGap);
        EXPECT_TRUE (metrics->useTypoMetrics);
    }
}

// GDI clips what lies outside the win ascent and descent: every glyph the interface draws in a font
// must fit inside them. The typeface's outlines are in units of the font's size.
TEST (EmbeddedFonts, TheWinAscentAndDescentHoldEveryDrawnGlyph)
{
    for (const auto& f : fonts)
    {
        SCOPED_TRACE (f.file);
        const auto metrics = readVerticalMetrics (loadEmbeddedAsset (f.file));
        ASSERT_TRUE (metrics.has_value());
        const float size = static_cast<float> (metrics->hheaAscent - metrics->hheaDescent);
        const float top = -static_cast<float> (metrics->winAscent) / size - 1.0e-4f;
        const float bottom = static_cast<float> (metrics->winDescent) / size + 1.0e-4f;
        const auto typeface = DesignTokens::get().typeface (f.role);
        ASSERT_NE (typeface, nullptr);
        const auto drawn = f.drawsEverything ? everything() : display();
        for (const auto c : drawn)
        {
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            typeface->getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
            ASSERT_EQ (glyphs.size(), 1);
            juce::Path outline;
            typeface->getOutlineForGlyph (glyphs[0], outline);
            const auto bounds = outline.getBounds();
            EXPECT_GE (bounds.getY(), top) << juce::String::charToString (c);
            EXPECT_LE (bounds.getBottom(), bottom) << juce::String::charToString (c);
        }
    }
}

// The widths measured on Linux: the Windows build measures the same.
TEST (EmbeddedFonts, TextsMeasureTheSameOnEverySystem)
{
    const struct { const char* role; float height; const char* text; float width; } cases[] {
        { "label", 12.0f, "Every search starts cold. Pick the closest, then guess again.", 354.498f },
        { "guess", 18.0f, "Guess next", 148.722f },
        { "heading", 12.0f, "Warmer or colder than the best?", 267.855f },
        { "title", 12.0f, "Settings", 72.475f },
        { "value", 11.0f, "-12.5 dB", 44.0f },
    };
    for (const auto& c : cases)
    {
        const auto font = DesignTokens::get().font (c.role).withHeight (c.height);
        EXPECT_NEAR (font.getStringWidthFloat (c.text), c.width, 0.01f) << c.text;
        EXPECT_NEAR (font.getAscent() + font.getDescent(), c.height, 1.0e-3f) << c.text;
    }
}
} // namespace
} // namespace quillotone::ui
