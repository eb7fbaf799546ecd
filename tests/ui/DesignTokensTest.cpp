/*
 * Checks how design tokens are parsed and looked up, and that the embedded assets load. Most tests
 * run a table of inputs and expected results against the shared instance from DesignTokens::get(),
 * while the test for broken documents builds its own instances from bad text. The expected numbers
 * repeat the values of the design document, so a change there needs the same change here. Failed
 * lookups give a fixed fallback instead of an error, and the tests pin those fallbacks beside the
 * real values.
 */
#include "ui/DesignTokens.h"
#include "ui/EmbeddedAssets.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace quillotone::ui
{
namespace
{
const DesignTokens& tokens() { return DesignTokens::get(); }

// Six digits are RGB and become opaque. For other lengths the digits build a 32-bit number whose
// last byte is rotated to the front as alpha: ECEBE614 becomes 14ECEBE6, and 1234, which is
// 00001234, becomes 34000012. The text 12-34-56 has six digits but eight characters, so it takes
// the second path: 00123456 becomes 56001234. Outer spaces and a doubled # do not matter.
TEST (DesignTokens, ParsesColourTexts)
{
    const struct { const char* text; juce::uint32 argb; } cases[] {
        { "#0C0C0B", 0xFF0C0C0Bu },
        { "#ECEBE614", 0x14ECEBE6u },
        { " #abc123 ", 0xFFABC123u },
        { "##FF4B1F", 0xFFFF4B1Fu },
        { "#ECEBE60D", 0x0DECEBE6u },
        { "#1234", 0x34000012u },      // other lengths: same accumulate-and-rotate rule
        { "#12-34-56", 0x56001234u },  // non-digits are skipped but count towards the length
    };
    for (const auto& c : cases)
        EXPECT_EQ (parseColour (c.text).getARGB(), c.argb) << c.text;
}

TEST (DesignTokens, DocumentValuesAndMissingNames)
{
    EXPECT_EQ (tokens().colour ("ground").getARGB(), 0xFF0C0C0Bu);
    EXPECT_EQ (tokens().colour ("field").getARGB(), 0x0DECEBE6u);
    // Colours and dimensions are looked up separately, so the same name can be a colour here and a
    // length of 4 below.
    EXPECT_EQ (tokens().colour ("sticker-shadow").getARGB(), 0xFF0C0C0Bu);
    // A missing colour is opaque magenta, which stands out on screen. A missing dimension returns
    // the caller's fallback, and a missing time returns 0.
    EXPECT_EQ (tokens().colour ("no-such-colour").getARGB(), 0xFFFF00FFu);
    EXPECT_EQ (tokenColour ("accent").getARGB(), 0xFFFF4B1Fu);
    EXPECT_FLOAT_EQ (tokens().dimension ("tile-width", 80.0f), 80.0f);
    EXPECT_FLOAT_EQ (tokens().dimension ("knob-dot-reach", 0.0f), 0.58f);
    EXPECT_FLOAT_EQ (tokens().dimension ("sticker-shadow", 0.0f), 4.0f);
    EXPECT_FLOAT_EQ (tokens().dimension ("missing", 7.5f), 7.5f);
    EXPECT_FLOAT_EQ (tokens().ms ("note-32nd"), 62.5f);
    EXPECT_FLOAT_EQ (tokens().ms ("tooltipDelay"), 500.0f);
    EXPECT_FLOAT_EQ (tokens().ms ("missing"), 0.0f);
}

// Time is held within 0 to 1, so -0.2 gives the start value and 1.4 the end value. An unknown name
// gives a straight line. "marcato" rises above 1 on its way, so code that uses an ease must cope
// with results over 1.
TEST (DesignTokens, EasesAtTheirPoints)
{
    const struct { const char* name; float t; float expected; } cases[] {
        { "legato", 0.5f, 0.5f },   { "marcato", 0.5f, 1.087f }, { "marcato", 0.6f, 1.097f },
        { "unknown", 0.3f, 0.3f },  { "marcato", -0.2f, 0.0f },  { "legato", 1.4f, 1.0f },
        { "tenuto", 0.0f, 0.0f },   { "staccato", 1.0f, 1.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (tokens().ease (c.name, c.t), c.expected, 2e-3f) << c.name << " at " << c.t;
}

TEST (DesignTokens, TemperatureLevelsAndColours)
{
    // A threshold belongs to the level above it: 0.25 is already level 1, while 0.7499 is still
    // level 2. Values below the range stay at level 0.
    const struct { float x; int level; } cases[] { { 0.1f, 0 }, { 0.25f, 1 }, { 0.5f, 2 }, { 0.7499f, 2 }, { 1.0f, 3 }, { -1.0f, 0 } };
    for (const auto& c : cases)
        EXPECT_EQ (tokens().temperatureLevel (c.x), c.level) << c.x;
    EXPECT_EQ (tokens().temperatureGround (0).getARGB(), 0xFF2E40FFu);
    // Levels 7 and -3 are outside 0 to 3 and must still give a colour rather than read past the
    // table.
    EXPECT_EQ (tokens().temperatureGround (7).getARGB(), 0xFFFF4B1Fu);
    EXPECT_EQ (tokens().temperatureText (-3).getARGB(), 0xFFECEBE6u);
    EXPECT_EQ (tokens().temperatureHover (2).getARGB(), 0x1A0C0C0Bu);
}

// Covers empty text, text that is not JSON, JSON that is not an object, and entries of the wrong
// type. None may throw or leave the object unusable: colours fall back to magenta, eases to a
// straight line and fonts to height 11. The default thresholds still put 0.6 in level 2, but the
// temperature colours are transparent black.
TEST (DesignTokens, BrokenDocumentKeepsDefaults)
{
    for (const char* text : { "", "not json {", "[1, 2]", R"({"color": 5, "temperature": {"thresholds": "x"}})" })
    {
        const DesignTokens broken { text };
        EXPECT_EQ (broken.colour ("ground").getARGB(), 0xFFFF00FFu) << text;
        EXPECT_EQ (broken.temperatureLevel (0.6f), 2) << text;
        EXPECT_EQ (broken.temperatureGround (1).getARGB(), 0u) << text;
        EXPECT_FLOAT_EQ (broken.font ("label").getHeight(), 11.0f) << text;
        EXPECT_FLOAT_EQ (broken.ease ("marcato", 0.5f), 0.5f) << text;
    }
}

TEST (DesignTokens, RolesUseTheirFontsAndSizes)
{
    const struct { const char* role; const char* family; float size; } cases[] {
        { "label", "Anybody Label", 10.5f },  { "menu", "Anybody Label", 11.0f },
        { "note", "Anybody Label", 10.5f },   { "tooltip", "Anybody Button", 11.0f },
        { "button", "Anybody Button", 12.0f }, { "title", "Anybody Title", 12.0f },
        { "heading", "Anybody Heading", 12.0f }, { "session", "Anybody Heading", 13.0f },
        { "rating", "Anybody Rating", 11.0f }, { "sure", "Anybody Sure", 22.0f },
        { "guess", "Anybody Guess", 18.0f },  { "session-meta", "Anybody Body", 12.0f },
        { "value", "Departure Mono", 11.0f }, { "index", "Departure Mono", 11.0f },
    };
    for (const auto& c : cases)
    {
        const auto font = tokens().font (c.role);
        // The typeface pointer is dereferenced on the next line, so a missing one has to end the
        // test here.
        ASSERT_NE (font.getTypefacePtr(), nullptr) << c.role;
        EXPECT_EQ (font.getTypefacePtr()->getName(), juce::String (c.family)) << c.role;
        EXPECT_FLOAT_EQ (font.getHeight(), c.size) << c.role;
    }
    // The two roles differ in size, 12 and 13, but share one typeface object, as the equal
    // pointers show.
    EXPECT_EQ (tokens().typeface ("heading").get(), tokens().typeface ("session").get());
    EXPECT_TRUE (tokens().isPixelGrid ("value"));
    EXPECT_FALSE (tokens().isPixelGrid ("label"));
    EXPECT_FALSE (tokens().isPixelGrid ("missing"));
    // An unknown role still gives a font that can be drawn with, although its typeface lookup
    // returns null.
    EXPECT_FLOAT_EQ (tokens().font ("missing").getHeight(), 11.0f);
    EXPECT_EQ (tokens().typeface ("missing"), nullptr);
}

TEST (DesignTokens, PixelGridRolesKeepTheirFontOnlyAtWholeScales)
{
    const struct { float scale; const char* family; float size; } cases[] {
        { 1.0f, "Departure Mono", 11.0f }, { 2.0f, "Departure Mono", 11.0f }, { 2.005f, "Departure Mono", 11.0f },
        { 1.5f, "Anybody Label", 10.5f },  { 0.75f, "Anybody Label", 10.5f }, { 1.25f, "Anybody Label", 10.5f },
    };
    for (const auto& c : cases)
    {
        const auto font = fontForScale ("value", c.scale);
        EXPECT_EQ (font.getTypefacePtr()->getName(), juce::String (c.family)) << c.scale;
        EXPECT_FLOAT_EQ (font.getHeight(), c.size) << c.scale;
    }
    // Roles that are not on the pixel grid keep their font at a fractional scale.
    EXPECT_EQ (fontForScale ("button", 1.5f).getTypefacePtr()->getName(), juce::String ("Anybody Button"));
}

// An asset is checked only if its name is in this list, so a newly embedded one has to be added by
// hand.
TEST (EmbeddedAssets, EveryAssetLoadsByItsExactName)
{
    const char* names[] {
        "tokens.cpp.json", "header-lockup.svg", "Anybody-Body-400-w100.ttf", "Anybody-Button-600-w120.ttf",
        "Anybody-Guess-900-w130.ttf", "Anybody-Heading-800-w120.ttf", "Anybody-Label-500-w100.ttf",
        "Anybody-Rating-800-w110.ttf", "Anybody-Sure-900-w125.ttf", "Anybody-Title-850-w125.ttf",
        "DepartureMono-Regular.otf", "arrow-right.svg", "check.svg", "chevron-down.svg", "chevron-left.svg",
        "chevron-right.svg", "chevron-up.svg", "close.svg", "compare.svg", "guess.svg", "hint-bass.svg",
        "hint-fx.svg", "hint-lead.svg", "hint-pad.svg", "hint-perc.svg", "info.svg", "keyboard.svg", "lock.svg",
        "midi.svg", "minus.svg", "more.svg", "new-search.svg", "play.svg", "plus.svg", "settings.svg",
        "sheet.svg", "stop.svg", "undo.svg", "unlock.svg", "warning.svg",
    };
    for (const char* name : names)
    {
        const auto data = loadEmbeddedAsset (name);
        EXPECT_GT (data.getSize(), 0u) << name;
        if (juce::String (name).endsWith (".svg"))
        {
            // Having bytes is not enough for an icon: it must also parse into a drawable.
            EXPECT_NE (juce::Drawable::createFromImageData (data.getData(), data.getSize()), nullptr) << name;
        }
    }
    // Names are case-sensitive. An unknown name gives an empty block with a null data pointer, not
    // an exception.
    EXPECT_EQ (loadEmbeddedAsset ("Tokens.cpp.json").getSize(), 0u);
    EXPECT_EQ (loadEmbeddedAsset ("Anybody-OFL.txt").getSize(), 0u);
    EXPECT_EQ (loadEmbeddedAsset ("missing.svg").getData(), nullptr);
}

TEST (EmbeddedAssets, BadFontDataMakesNoTypeface)
{
    const auto font = loadEmbeddedAsset ("Anybody-Label-500-w100.ttf");
    // Establishes that the source font is good, so that the failures below come from the damage
    // done to it.
    ASSERT_TRUE (looksLikeFontData (font.getData(), font.getSize()));

    // The first 200 bytes keep a valid beginning but lose the font's tables, so a check of the
    // header alone would not catch this case.
    juce::MemoryBlock truncated (font.getData(), 200);
    juce::MemoryBlock text ("<svg>not a font</svg>", 21);
    // Twelve bytes are just the header of an OpenType file, with no table entries after it.
    juce::MemoryBlock headerOnly (font.getData(), 12);
    for (const auto* bad : { &truncated, &text, &headerOnly })
        EXPECT_EQ (typefaceFromFontData (*bad), nullptr);
    EXPECT_EQ (typefaceFromFontData (juce::MemoryBlock()), nullptr);
    EXPECT_FALSE (looksLikeFontData (nullptr, 100));
    EXPECT_NE (typefaceFromFontData (font), nullptr);
}
} // namespace
} // namespace quillotone::ui
