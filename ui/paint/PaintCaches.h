#pragma once

// What the paint keeps between paints: the frame pictures, each part's regions and what they were painted from.

#include "ui/drawing/FramePictures.h"
#include "ui/elements/HitRegion.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <bitset>
#include <vector>

namespace quillotone::ui
{
// What the page bar and the synth page paint from, with the device scale: while it stays the
// same, their cached picture is what they would paint. A painter of the page that reads anything
// more adds it here.
struct PageAreaState
{
    float deviceScale = 0.0f;
    float fontScale = 0.0f;
    int page = -1;
    int envelopeTab = 0;
    bool keyboard = false;
    juce::String hover;
    juce::String pressed;
    int dragParameter = -1;
    int openPickList = -1;
    int renameMacro = -1;
    juce::StringArray macroNames;
    std::vector<float> values; // each parameter's normalised and displayed value
    std::vector<bool> marks;   // each parameter's changed and gliding marks
    std::vector<bool> locks;   // each lock group's lock
    std::vector<float> relevance;

    bool operator== (const PageAreaState&) const = default;
};

// What the on-screen keyboard paints from.
struct KeyboardAreaState
{
    float deviceScale = 0.0f;
    float fontScale = 0.0f;
    std::bitset<128> down;

    bool operator== (const KeyboardAreaState&) const = default;
};

// Parts of the view a paint skips where they lie outside its clip, keeping what they registered
// in the hit list the last time they were painted.
enum class ViewPart
{
    header,
    guessPanel,
    page,
    keyboard,
    toast,
};
inline constexpr std::size_t viewPartCount = 5;

// The pictures the paint keeps between paints, and what they were painted from.
struct PaintCaches
{
    // The page bar with the synth page, and the keyboard, are drawn from pictures kept while what
    // they show stays the same; false paints them directly (tests compare the two).
    bool cachePaints = true;
    // A paint skips the parts of the view (header, guess panel, page, keyboard, toast) that lie
    // outside its clip; false paints them all (tests compare the two).
    bool skipPartsOutsideClip = true;
    FramePictures pictures;
    static constexpr int pagePicture = 0, keyboardPicture = 1;
    std::array<std::vector<HitRegion>, viewPartCount> keptRegions;
    PageAreaState keptPageState;
    KeyboardAreaState keptKeyboardState;

    std::vector<HitRegion>& regionsOf (ViewPart part) { return keptRegions[static_cast<std::size_t> (part)]; }
    const std::vector<HitRegion>& regionsOf (ViewPart part) const { return keptRegions[static_cast<std::size_t> (part)]; }
};
} // namespace quillotone::ui
