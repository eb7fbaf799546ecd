#pragma once

// The design tokens (DesignTokens): colours, dimensions, type roles, motion times and temperature colours.

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <map>

namespace quillotone::ui
{
// A text style: the typeface of one embedded font file, its size in design px, and whether it is
// drawn on the pixel grid (kept only at whole-number window scales).
struct TypeRole
{
    juce::Typeface::Ptr typeface;
    float size = 11.0f;
    bool pixelGrid = false;
};

// Colours, dimensions, type roles, motion times and temperature colours of the interface, read
// once from the embedded "tokens.cpp.json". Lookups never fail: a missing colour is opaque
// magenta, a missing dimension the caller's default, a missing time 0, a missing ease the
// clamped identity and a missing role the default font of height 11.
class DesignTokens
{
public:
    // The process-wide tokens, built on first use.
    static const DesignTokens& get();

    // Tokens read from a token document's text (an empty or broken text gives the defaults).
    explicit DesignTokens (const juce::String& documentText);

    juce::Colour colour (const juce::String& name) const;
    float dimension (const juce::String& name, float defaultValue) const;
    float ms (const juce::String& name) const;
    float ease (const juce::String& name, float t) const;
    juce::Font font (const juce::String& role) const;
    bool isPixelGrid (const juce::String& role) const;
    // Typeface of a role, null when the role is missing or its font file did not load.
    juce::Typeface::Ptr typeface (const juce::String& role) const;

    // The number of temperature thresholds that x reaches (0 to 3).
    int temperatureLevel (float x) const noexcept;
    juce::Colour temperatureGround (int level) const noexcept { return temperatureGrounds[clampLevel (level)]; }
    juce::Colour temperatureText (int level) const noexcept { return temperatureTexts[clampLevel (level)]; }
    juce::Colour temperatureHover (int level) const noexcept { return temperatureHovers[clampLevel (level)]; }
    const std::array<float, 3>& temperatureThresholds() const noexcept { return thresholds; }

private:
    std::map<juce::String, juce::Colour> colours;
    std::map<juce::String, float> dimensions;
    std::map<juce::String, float> motionTimes;
    std::map<juce::String, std::array<float, 4>> eases;
    std::map<juce::String, TypeRole> roles;
    std::array<float, 3> thresholds { 0.25f, 0.5f, 0.75f };
    std::array<juce::Colour, 4> temperatureGrounds {}, temperatureTexts {}, temperatureHovers {};

    static std::size_t clampLevel (int level) noexcept { return static_cast<std::size_t> (juce::jlimit (0, 3, level)); }
    void readTypeRoles (const juce::var& type);
    void readTemperature (const juce::var& temperature);
};

// Reads "#RRGGBB" or "#RRGGBBAA" (either case, white space around it allowed) as a colour;
// other characters are skipped and other lengths read by the same rule.
juce::Colour parseColour (const juce::String& text);
// A colour token of the process-wide tokens.
juce::Colour tokenColour (const char* name);
// The font for drawing a role at a window scale: a pixel-grid role falls back to the "label"
// role when the scale is more than 0.01 away from a whole number.
juce::Font fontForScale (const juce::String& role, float scale);
// The embedded font file that a type role uses.
const char* fontFileForRole (const juce::String& role);

// Labels shared by the painters.
inline constexpr std::array<const char*, 5> ratingWords { "Way off", "Colder", "Same", "Warmer", "Hot" };
inline constexpr std::array<const char*, 5> hintLabels { "Pad", "Perc", "Bass", "Lead", "FX" };
inline constexpr std::array<const char*, 3> previewModeLabels { "Note", "Chord", "Hits" };

// Draws into a transparency layer of the given opacity while it lives; nothing at 0.999 or more.
class ScopedTransparency
{
public:
    ScopedTransparency (juce::Graphics& g, float opacity);
    ~ScopedTransparency();

private:
    juce::Graphics& graphics;
    bool active;
    JUCE_DECLARE_NON_COPYABLE (ScopedTransparency)
};
} // namespace quillotone::ui
