/*
 * Pins down how the design document is read (colours, dimensions, durations, easing curves,
 * temperature levels, font roles) and what the lookups answer for missing or damaged entries.
 * Ordinary lookups go through the shared DesignTokens instance, while the damage tests build their
 * own from a short JSON text. The second half covers the embedded files: loading them by name and
 * turning font bytes into a typeface. Fonts are damaged there in copies, table by table, and must
 * give either no typeface or one that still lays out text.
 */
#include "ui/design/DesignTokens.h"
#include "ui/design/EmbeddedAssets.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace quillotone::ui
{
namespace
{
const DesignTokens& tokens() { return DesignTokens::get(); }

TEST (DesignTokens, ParsesColourTexts)
{
    // Hex digits are accumulated, and a text that is not six long is rotated right by 8 bits,
    // which brings a trailing alpha to the front: #ECEBE614 becomes 0x14ECEBE6, and #1234,
    // accumulated as 0x00001234, becomes 0x34000012. #12-34-56 counts as eight long although only
    // six characters are digits, so it is rotated too.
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
    // sticker-shadow names a colour here and a length of 4 below: the two kinds are looked up
    // separately.
    EXPECT_EQ (tokens().colour ("sticker-shadow").getARGB(), 0xFF0C0C0Bu);
    // A missing colour shows as opaque magenta, a missing dimension as the caller's fallback and a
    // missing duration as 0.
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

TEST (DesignTokens, EasesAtTheirPoints)
{
    // Times outside 0 to 1 give the end values, yet between them marcato overshoots and reaches
    // 1.097 at 0.6. A name with no curve gives the time back unchanged.
    const struct { const char* name; float t; float expected; } cases[] {
        { "legato", 0.5f, 0.5f },   { "marcato", 0.5f, 1.087f }, { "marcato", 0.6f, 1.097f },
        { "unknown", 0.3f, 0.3f },  { "marcato", -0.2f, 0.0f },  { "legato", 1.4f, 1.0f },
        { "tenuto", 0.0f, 0.0f },   { "staccato", 1.0f, 1.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (tokens().ease (c.name, c.t), c.expected, 2e-3f) << c.name << " at " << c.t;
}

TEST (DesignTokens, DamagedEaseEntriesReadTheirMissingElementsAsZero)
{
    // Each damaged entry is compared with its zero-padded spelling instead of fixed numbers:
    // [0.34, 1.56] must act as [0.34, 1.56, 0, 0], and an entry that is no array as four zeros.
    const struct { const char* entry; const char* asWritten; } cases[] {
        { "5", "[0, 0, 0, 0]" },           { "\"fast\"", "[0, 0, 0, 0]" }, { "{ \"x1\": 0.3 }", "[0, 0, 0, 0]" },
        { "[]", "[0, 0, 0, 0]" },          { "[0.3]", "[0.3, 0, 0, 0]" },   { "[0.34, 1.56]", "[0.34, 1.56, 0, 0]" },
        { "[0.65, 0, 0.35]", "[0.65, 0, 0.35, 0]" }, { "null", "[0, 0, 0, 0]" },
    };
    const auto tokensWithEase = [] (const juce::String& entry) { return DesignTokens ("{ \"motion\": { \"ease\": { \"e\": " + entry + " } } }"); };
    for (const auto& c : cases)
    {
        const auto damaged = tokensWithEase (c.entry), written = tokensWithEase (c.asWritten);
        for (const float t : { 0.1f, 0.3f, 0.5f, 0.8f })
            EXPECT_EQ (damaged.ease ("e", t), written.ease ("e", t)) << c.entry << " at " << t;
    }
}

TEST (DesignTokens, TemperatureLevelsAndColours)
{
    // A threshold belongs to the level above it: 0.25 is already level 1 and 0.5 level 2, while
    // 0.7499 is still level 2. Inputs below the range give level 0.
    const struct { float x; int level; } cases[] { { 0.1f, 0 }, { 0.25f, 1 }, { 0.5f, 2 }, { 0.7499f, 2 }, { 1.0f, 3 }, { -1.0f, 0 } };
    for (const auto& c : cases)
        EXPECT_EQ (tokens().temperatureLevel (c.x), c.level) << c.x;
    EXPECT_EQ (tokens().temperatureGround (0).getARGB(), 0xFF2E40FFu);
    // 7 and -3 lie outside levels 0 to 3 and must still give a palette colour.
    EXPECT_EQ (tokens().temperatureGround (7).getARGB(), 0xFFFF4B1Fu);
    EXPECT_EQ (tokens().temperatureText (-3).getARGB(), 0xFFECEBE6u);
    EXPECT_EQ (tokens().temperatureHover (2).getARGB(), 0x1A0C0C0Bu);
}

TEST (DesignTokens, BrokenDocumentKeepsDefaults)
{
    // The texts run from nothing at all, through one that does not parse and a root that is no
    // object, to members of the wrong type.
    for (const char* text : { "", "not json {", "[1, 2]", R"({"color": 5, "temperature": {"thresholds": "x"}})" })
    {
        const DesignTokens broken { text };
        // The defaults are magenta, thresholds that put 0.6 in level 2, transparent black for the
        // temperature grounds, an 11 px font and a linear ease.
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
        ASSERT_NE (font.getTypefacePtr(), nullptr) << c.role;
        EXPECT_EQ (font.getTypefacePtr()->getName(), juce::String (c.family)) << c.role;
        EXPECT_FLOAT_EQ (font.getHeight(), c.size) << c.role;
    }
    // The two roles differ in size but share one typeface object.
    EXPECT_EQ (tokens().typeface ("heading").get(), tokens().typeface ("session").get());
    EXPECT_TRUE (tokens().isPixelGrid ("value"));
    EXPECT_FALSE (tokens().isPixelGrid ("label"));
    EXPECT_FALSE (tokens().isPixelGrid ("missing"));
    // An unknown role still gives a font 11 px high, although its typeface is null.
    EXPECT_FLOAT_EQ (tokens().font ("missing").getHeight(), 11.0f);
    EXPECT_EQ (tokens().typeface ("missing"), nullptr);
}

TEST (DesignTokens, PixelGridRolesKeepTheirFontOnlyAtWholeScales)
{
    // A pixel font is sharp only when its pixels cover whole screen pixels, so at 1.5, 0.75 and
    // 1.25 the value role borrows the label font and its size of 10.5. A scale of 2.005 counts as
    // whole. Sizes stay in design pixels: 11 at scale 2, not 22.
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
    EXPECT_EQ (fontForScale ("button", 1.5f).getTypefacePtr()->getName(), juce::String ("Anybody Button"));
}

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
            EXPECT_NE (juce::Drawable::createFromImageData (data.getData(), data.getSize()), nullptr) << name;
        }
    }
    // Names are matched by case, and a name that is not served gives an empty block instead of an
    // error.
    EXPECT_EQ (loadEmbeddedAsset ("Tokens.cpp.json").getSize(), 0u);
    EXPECT_EQ (loadEmbeddedAsset ("Anybody-OFL.txt").getSize(), 0u);
    EXPECT_EQ (loadEmbeddedAsset ("missing.svg").getData(), nullptr);
}

const char* const fontFiles[] { "Anybody-Body-400-w100.ttf",   "Anybody-Button-600-w120.ttf", "Anybody-Guess-900-w130.ttf",
                                 "Anybody-Heading-800-w120.ttf", "Anybody-Label-500-w100.ttf",  "Anybody-Rating-800-w110.ttf",
                                 "Anybody-Sure-900-w125.ttf",   "Anybody-Title-850-w125.ttf",  "DepartureMono-Regular.otf" };

// A font file's table directory, read the way the format lays it out, for damaging copies of it.
struct FontFile
{
    // Each FontFile owns its bytes, so damaging one leaves the loaded asset and other copies as
    // they were.
    juce::MemoryBlock bytes;

    // Offsets are not checked here, so callers must keep them inside bytes.
    std::uint8_t* at (std::size_t offset) { return static_cast<std::uint8_t*> (bytes.getData()) + offset; }
    std::uint32_t u32 (std::size_t offset) { return juce::ByteOrder::bigEndianInt (at (offset)); }
    void setU32 (std::size_t offset, std::uint32_t v)
    {
        // Font files are big-endian; memcpy copes with offsets that are not aligned.
        const auto big = juce::ByteOrder::swapIfLittleEndian (v);
        std::memcpy (at (offset), &big, 4);
    }
    int tables() { return juce::ByteOrder::bigEndianShort (at (4)); }
    // A 12-byte header comes first, then 16 bytes per table: tag, checksum, offset at +8 and
    // length at +12. record (2) is 44.
    std::size_t record (int t) { return 12 + 16 * static_cast<std::size_t> (t); }
    juce::String tagOf (int t) { return juce::String (reinterpret_cast<const char*> (at (record (t))), 4); }
    int find (const char* tag)
    {
        for (int t = 0; t < tables(); ++t)
            if (tagOf (t) == tag)
                return t;
        return -1;
    }
    // Clears the table's contents but not its directory entry, so tag, offset and length stay
    // readable.
    void zeroTable (int t) { std::memset (at (u32 (record (t) + 8)), 0, u32 (record (t) + 12)); }
    bool zero (const char* tag)
    {
        const int t = find (tag);
        if (t >= 0)
            zeroTable (t);
        return t >= 0;
    }
    // Makes the table impossible to find by its tag while its bytes stay in place; false when the
    // font has no such table.
    bool rename (const char* tag)
    {
        const int t = find (tag);
        if (t >= 0)
            std::memcpy (at (record (t)), "zzzz", 4);
        return t >= 0;
    }
};

// Damaged copies of every embedded font, as whoever edits them next might leave them: each falls back
// to the default font instead of reaching the framework's typeface creation.
TEST (EmbeddedAssets, DamagedFontsMakeNoTypeface)
{
    // Each damage says whether it applies to the font (a TrueType font has glyph locations, an OpenType
    // one a CFF table).
    using Damage = std::pair<juce::String, std::function<bool (FontFile&)>>;
    const auto renamed = [] (const char* tag) { return [tag] (FontFile& f) { return f.rename (tag); }; };
    const auto zeroed = [] (const char* tag) { return [tag] (FontFile& f) { return f.zero (tag); }; };
    std::vector<Damage> damages {
        { "a 28-byte header with one table", [] (FontFile& f)
          {
              // 12 bytes of header and one 16-byte record make 28. The record then points at
              // itself, offset 12 and length 16, so the table ends exactly where the file does and
              // its range alone gives no reason to refuse it.
              f.bytes.setSize (28);
              *f.at (4) = 0, *f.at (5) = 1;
              f.setU32 (f.record (0) + 8, 12);
              f.setU32 (f.record (0) + 12, 16);
              return true;
          } },
        { "everything after byte 300 zeroed", [] (FontFile& f) { return std::memset (f.at (300), 0, f.bytes.getSize() - 300) != nullptr; } },
        { "a table starting past the end", [] (FontFile& f) { return f.setU32 (f.record (2) + 8, static_cast<std::uint32_t> (f.bytes.getSize())), true; } },
        { "a table running past the end", [] (FontFile& f) { return f.setU32 (f.record (1) + 12, static_cast<std::uint32_t> (f.bytes.getSize())), true; } },
        { "no glyf", renamed ("glyf") }, { "no loca", renamed ("loca") }, { "no CFF", renamed ("CFF ") }, { "CFF zeroed", zeroed ("CFF ") },
    };
    for (const char* needed : { "head", "hhea", "hmtx", "maxp", "cmap", "name" })
        damages.push_back ({ juce::String ("no ") + needed, renamed (needed) });
    // hmtx is absent here: it holds metrics with no header of its own, so zeros in it are still
    // well formed.
    for (const char* withHeader : { "head", "hhea", "maxp", "cmap", "name" })
        damages.push_back ({ juce::String (withHeader) + " zeroed", zeroed (withHeader) });

    for (const char* file : fontFiles)
    {
        const auto original = loadEmbeddedAsset (file);
        // The untouched font has to load, or the null results below would prove nothing.
        ASSERT_NE (typefaceFromFontData (original), nullptr) << file;
        for (const auto& [what, damage] : damages)
        {
            FontFile copy { original };
            // A damage that returns false did not apply, such as removing glyf from the OpenType
            // font, and is skipped.
            if (damage (copy))
            {
                EXPECT_EQ (typefaceFromFontData (copy.bytes), nullptr) << file << ": " << what;
            }
        }
    }
}

// Whatever single table is zeroed and wherever the file is cut, a font either makes no typeface or
// one that lays out text.
TEST (EmbeddedAssets, ZeroedTablesAndCutFilesAreSafe)
{
    // No typeface is an accepted result; a typeface must give a finite text width.
    const auto laysOut = [] (const juce::Typeface::Ptr& typeface)
    {
        return typeface == nullptr || std::isfinite (juce::Font (typeface).withHeight (11.0f).getStringWidthFloat ("Warmer 0123"));
    };
    for (const char* file : fontFiles)
    {
        const auto original = loadEmbeddedAsset (file);
        FontFile font { original };
        for (int t = 0; t < font.tables(); ++t)
        {
            FontFile copy { original };
            copy.zeroTable (t);
            EXPECT_TRUE (laysOut (typefaceFromFontData (copy.bytes))) << file << ": " << copy.tagOf (t) << " zeroed";
        }
        // Cuts the file at no more than 64 evenly spaced lengths, beginning with 0; the + 1 keeps
        // the step above zero. A file of 64000 bytes is cut every 1001 bytes.
        for (std::size_t cut = 0; cut < original.getSize(); cut += original.getSize() / 64 + 1)
            EXPECT_TRUE (laysOut (typefaceFromFontData (juce::MemoryBlock (original.getData(), cut)))) << file << " cut at " << cut;
    }
}

TEST (EmbeddedAssets, BadFontDataMakesNoTypeface)
{
    const auto font = loadEmbeddedAsset ("Anybody-Label-500-w100.ttf");
    ASSERT_TRUE (looksLikeFontData (font.getData(), font.getSize()));

    // 200 bytes keep the start but lose the table data behind it, and 12 bytes are a header with
    // no table records.
    juce::MemoryBlock truncated (font.getData(), 200);
    juce::MemoryBlock text ("<svg>not a font</svg>", 21);
    juce::MemoryBlock headerOnly (font.getData(), 12);
    for (const auto* bad : { &truncated, &text, &headerOnly })
        EXPECT_EQ (typefaceFromFontData (*bad), nullptr);
    EXPECT_EQ (typefaceFromFontData (juce::MemoryBlock()), nullptr);
    // A null pointer is refused whatever size comes with it.
    EXPECT_FALSE (looksLikeFontData (nullptr, 100));
    EXPECT_NE (typefaceFromFontData (font), nullptr);
}
} // namespace
} // namespace quillotone::ui
