#pragma once

// The parameter mini-displays: shapes built from the drawn values, their paint, and the filter responses.

#include "ui/drawing/ValueSource.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace quillotone
{
class WavetableBank;
}

namespace quillotone::ui
{
// The geometry of one mini-display picture.
struct DisplayShape
{
    juce::Path line;
    juce::Path area; // may be empty
    bool lineOnly = false;
};

// "filter 2" is kind "filter", instance 2; "wavetable C" is "wavetable", 2; "sub" is "sub", 0.
struct DisplayName
{
    juce::String kind;
    int instance = 0;
};
DisplayName parseDisplayName (const juce::String& displayText);

// The picture of a display kind ("wavetable", "sub", "noise", "filter", "envelope", "lfo",
// "distortion", "chorus", "delay", "reverb") from the values, laid over the rectangle; the empty
// shape for any other kind. envelopeTab 1..3 picks the envelope that "envelope" draws.
DisplayShape buildDisplayShape (const juce::String& kind, int instance, int envelopeTab, const ValueSource& values,
                                juce::Rectangle<float> area);

// A 64-bit fingerprint of the shape's points and kind (FNV-1a over the path elements).
std::uint64_t shapeFingerprint (const DisplayShape&);

// Draws the display ground and the shape, clipped to the rectangle.
void paintDisplay (juce::Graphics& g, juce::Rectangle<float> area, const DisplayShape& shape);

inline constexpr int filterResponsePoints = 97;
using FilterResponse = std::array<float, filterResponsePoints>;

// Levels in dB at 97 frequencies from 20 Hz to 20 kHz (log spaced) of a filter model's impulse
// response at 48 kHz, driven at a low level.
FilterResponse computeFilterResponse (int type, float cutoffHz, float resonance, float drive, float morph);

// Responses kept by their exact inputs; starts again empty when a new entry would make it hold
// more than 65. Message thread only.
class FilterResponseCache
{
public:
    static constexpr size_t capacity = 65;

    const FilterResponse& levels (int type, float cutoffHz, float resonance, float drive, float morph);
    size_t size() const noexcept { return entries.size(); }
    int computed() const noexcept { return computedCount; } // responses computed so far (misses)

private:
    using Key = std::tuple<int, float, float, float, float>;
    std::map<Key, FilterResponse> entries;
    int computedCount = 0;
};

// The process-wide cache the filter display reads.
FilterResponseCache& filterResponseCache();
// The levels of the process-wide cache.
const FilterResponse& filterResponseCurve (int type, float cutoffHz, float resonance, float drive, float morph);

// Sample functions of the pictures: position p 0..1 across the picture to a value about -1..1.
float wavetableDisplaySample (const WavetableBank& bank, int warpMode, float warp, float position, float p);
float subShapeSample (float shape, float p);
float lfoShapeSample (int shape, float phase, float rise, float p);
float distortionCurve (int type, float drive, float u);

// n points of a sample function s over the rectangle: point k at (x + w k / (n - 1), mid - s (k / (n - 1)) h a).
template <typename Sample>
std::vector<juce::Point<float>> modulePreviewPoints (juce::Rectangle<float> area, int n, float amplitude, Sample&& s)
{
    std::vector<juce::Point<float>> points;
    points.reserve (static_cast<size_t> (n));
    const float mid = area.getCentreY();
    for (int k = 0; k < n; ++k)
    {
        const float t = static_cast<float> (k) / static_cast<float> (n - 1);
        points.push_back ({ area.getX() + area.getWidth() * t, mid - s (t) * area.getHeight() * amplitude });
    }
    return points;
}

// One envelope segment in normalised time and level: 21 points from (t0, l0) to (t1, l1) bent by
// curve k (-1..1), appended as (time, level) pairs.
void envelopePolyline (std::vector<juce::Point<float>>& points, float t0, float t1, float l0, float l1, float k);
} // namespace quillotone::ui
