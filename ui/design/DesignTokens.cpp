// Reading the embedded "tokens.cpp.json" into design tokens, the type roles' fonts and the transparency layer.

#include "ui/design/DesignTokens.h"

#include "params/Rounding.h"
#include "ui/design/DocumentNumbers.h"
#include "ui/design/EmbeddedAssets.h"

#include <cmath>
#include <cstdint>

namespace quillotone::ui
{
namespace
{
// Turns the embedded design document into lookup tables and answers the interface's style
// questions from them. get() builds one shared object on first use: the constructor parses the
// text, fills a map per section and hands type roles and temperature lists to their readers. The
// const lookups then read those tables, with a fallback for a name that isn't found. tokenColour()
// and fontForScale() go through the shared object, while ScopedTransparency stands apart and pairs
// the start and end of a drawing layer.
const juce::Colour missingColour { 0xFFFF00FFu };

// An absent key, or a parent that is no object, gives a void var in which further lookups find
// nothing, so calls can be chained on a broken document.
juce::var section (const juce::var& parent, const char* name)
{
    return parent.getProperty (juce::Identifier (name), juce::var());
}

// The cubic Bezier polynomial of an ease from (0, 0) to (1, 1) with control values a and b.
double bezier (double a, double b, double s) noexcept
{
    const double r = 1.0 - s;
    return 3.0 * a * s * r * r + 3.0 * b * s * s * r + s * s * s;
}
} // namespace

juce::Colour parseColour (const juce::String& text)
{
    auto digits = text.trim();
    while (digits.startsWithChar ('#'))
        digits = digits.substring (1);
    if (digits.length() == 6)
        digits += "FF";
    std::uint32_t rgba = 0;
    for (auto c : digits)
    {
        const int value = juce::CharacterFunctions::getHexDigitValue (c);
        // Each digit shifts the earlier ones up by four bits, so of more than eight digits the
        // last eight remain.
        if (value >= 0)
            rgba = (rgba << 4) | static_cast<std::uint32_t> (value);
    }
    // The digits are in RGBA order but juce::Colour takes ARGB, so alpha moves from the lowest
    // byte to the highest: 0x11223344 becomes 0x44112233.
    return juce::Colour ((rgba >> 8) | (rgba << 24));
}

const char* fontFileForRole (const juce::String& role)
{
    if (role == "value" || role == "index")
        return "DepartureMono-Regular.otf";
    if (role == "title")
        return "Anybody-Title-850-w125.ttf";
    if (role == "heading" || role == "session")
        return "Anybody-Heading-800-w120.ttf";
    if (role == "rating")
        return "Anybody-Rating-800-w110.ttf";
    if (role == "sure")
        return "Anybody-Sure-900-w125.ttf";
    if (role == "guess")
        return "Anybody-Guess-900-w130.ttf";
    if (role == "session-meta")
        return "Anybody-Body-400-w100.ttf";
    if (role == "button" || role == "button-small" || role == "tab" || role == "tooltip")
        return "Anybody-Button-600-w120.ttf";
    // Roles not listed above, "label" among them, share this file.
    return "Anybody-Label-500-w100.ttf";
}

const DesignTokens& DesignTokens::get()
{
    // A static local is built once, even if several threads make the first call together.
    static const DesignTokens tokens { loadEmbeddedAsset ("tokens.cpp.json").toString() };
    return tokens;
}

DesignTokens::DesignTokens (const juce::String& documentText)
{
    const auto document = juce::JSON::parse (documentText);

    if (auto* colourSection = section (document, "color").getDynamicObject())
        for (const auto& entry : colourSection->getProperties())
            colours[entry.name.toString()] = parseColour (entry.value.toString());

    if (auto* dimensionSection = section (document, "dimension").getDynamicObject())
        for (const auto& entry : dimensionSection->getProperties())
            dimensions[entry.name.toString()] = static_cast<float> (static_cast<double> (entry.value));

    const auto motion = section (document, "motion");
    if (auto* times = section (motion, "ms").getDynamicObject())
        for (const auto& entry : times->getProperties())
            motionTimes[entry.name.toString()] = static_cast<float> (static_cast<double> (entry.value));

    if (auto* easeSection = section (motion, "ease").getDynamicObject())
        for (const auto& entry : easeSection->getProperties())
        {
            // An entry that is no array is still stored, as four zeros; x and y then follow the
            // same curve, so ease() returns about t.
            std::array<float, 4> points {};
            for (int i = 0; i < 4; ++i)
                points[static_cast<std::size_t> (i)] = static_cast<float> (numberAt (entry.value, i));
            eases[entry.name.toString()] = points;
        }

    readTypeRoles (section (document, "type"));
    readTemperature (section (document, "temperature"));
}

void DesignTokens::readTypeRoles (const juce::var& type)
{
    auto* typeSection = type.getDynamicObject();
    if (typeSection == nullptr)
        return;
    // Roles such as "value" and "index" share a file, so each file is loaded and checked once
    // here. A null typeface is remembered too and not tried again.
    std::map<juce::String, juce::Typeface::Ptr> typefaceByFile;
    for (const auto& entry : typeSection->getProperties())
    {
        const juce::String role = entry.name.toString();
        const juce::String file = fontFileForRole (role);
        if (typefaceByFile.find (file) == typefaceByFile.end())
            typefaceByFile[file] = typefaceFromFontData (loadEmbeddedAsset (file.toRawUTF8()));
        TypeRole typeRole;
        typeRole.typeface = typefaceByFile[file];
        typeRole.size = static_cast<float> (static_cast<double> (entry.value.getProperty ("size", 0.0)));
        typeRole.pixelGrid = entry.value.hasProperty ("pixelGrid");
        roles[role] = typeRole;
    }
}

void DesignTokens::readTemperature (const juce::var& temperature)
{
    // Slots past the end of a short list keep their defaults: a list of one number replaces 0.25
    // and leaves 0.5 and 0.75.
    if (const auto* levels = section (temperature, "thresholds").getArray())
        for (std::size_t i = 0; i < thresholds.size(); ++i)
            if (static_cast<int> (i) < levels->size())
                thresholds[i] = static_cast<float> (static_cast<double> (levels->getReference (static_cast<int> (i))));

    const auto readColours = [&temperature] (const char* name, std::array<juce::Colour, 4>& into)
    {
        if (const auto* texts = section (temperature, name).getArray())
            for (std::size_t i = 0; i < into.size(); ++i)
                if (static_cast<int> (i) < texts->size())
                    into[i] = parseColour (texts->getReference (static_cast<int> (i)).toString());
    };
    readColours ("ground", temperatureGrounds);
    readColours ("text", temperatureTexts);
    readColours ("hover", temperatureHovers);
}

juce::Colour DesignTokens::colour (const juce::String& name) const
{
    const auto found = colours.find (name);
    return found != colours.end() ? found->second : missingColour;
}

float DesignTokens::dimension (const juce::String& name, float defaultValue) const
{
    const auto found = dimensions.find (name);
    return found != dimensions.end() ? found->second : defaultValue;
}

float DesignTokens::ms (const juce::String& name) const
{
    const auto found = motionTimes.find (name);
    return found != motionTimes.end() ? found->second : 0.0f;
}

// Searches for the curve parameter s whose x is t, then returns y at that s. With points 0, 0, 0,
// 1 and t = 0.125, x is s cubed, so s is 0.5 and y is 0.375 + 0.125 = 0.5.
float DesignTokens::ease (const juce::String& name, float t) const
{
    const auto found = eases.find (name);
    if (found == eases.end() || t <= 0.0f || t >= 1.0f)
        return juce::jlimit (0.0f, 1.0f, t);
    const auto& [x1, y1, x2, y2] = found->second;
    double lo = 0.0, hi = 1.0, mid = 0.5;
    // Halving needs x to rise with s, which holds while x1 and x2 lie in 0 to 1. Thirty halvings
    // narrow s to about 1e-9.
    for (int step = 0; step < 30; ++step)
    {
        mid = (lo + hi) * 0.5;
        if (t > bezier (x1, x2, mid))
            lo = mid;
        else
            hi = mid;
    }
    // The result is not clamped, so y1 or y2 outside 0 to 1 can make the ease overshoot its ends.
    return static_cast<float> (bezier (y1, y2, mid));
}

juce::Typeface::Ptr DesignTokens::typeface (const juce::String& role) const
{
    const auto found = roles.find (role);
    return found != roles.end() ? found->second.typeface : nullptr;
}

juce::Font DesignTokens::font (const juce::String& role) const
{
    const auto found = roles.find (role);
    // A role whose font file was rejected is stored with a null typeface, so finding the role is
    // not enough.
    if (found == roles.end() || found->second.typeface == nullptr)
        return juce::Font (11.0f);
    return juce::Font (found->second.typeface).withHeight (found->second.size);
}

bool DesignTokens::isPixelGrid (const juce::String& role) const
{
    const auto found = roles.find (role);
    return found != roles.end() && found->second.pixelGrid;
}

int DesignTokens::temperatureLevel (float x) const noexcept
{
    // Counting needs no sorted thresholds, and equality counts as reached: with the defaults, 0.5
    // gives 2 and 0.49 gives 1.
    int level = 0;
    for (float threshold : thresholds)
        if (threshold <= x)
            ++level;
    return level;
}

juce::Colour tokenColour (const char* name)
{
    return DesignTokens::get().colour (name);
}

juce::Font fontForScale (const juce::String& role, float scale)
{
    const auto& tokens = DesignTokens::get();
    // At scale 1.5 the distance to a whole number is 0.5, so a pixel-grid role takes the "label"
    // font; at 2.005 it is 0.005 and the role keeps its own.
    if (tokens.isPixelGrid (role) && std::abs (scale - params::roundHalfAway (scale)) > 0.01f)
        return tokens.font ("label");
    return tokens.font (role);
}

// The choice is kept in a member so that the destructor ends a layer exactly when one was begun.
// The Graphics is held by reference and must outlive this object.
ScopedTransparency::ScopedTransparency (juce::Graphics& g, float opacity)
    : graphics (g), active (opacity < 0.999f)
{
    if (active)
        graphics.beginTransparencyLayer (opacity);
}

ScopedTransparency::~ScopedTransparency()
{
    if (active)
        graphics.endTransparencyLayer();
}
} // namespace quillotone::ui
