#pragma once

// The on-screen keyboard's 48 keys and where each lies.

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace quillotone::ui
{
// One key of the on-screen keyboard (MIDI notes 36 to 83, design px).
struct PianoKey
{
    int note = 0;
    bool black = false;
    juce::Rectangle<float> bounds; // the hit region
    juce::Rectangle<float> face;   // the filled part (white keys leave a 1 px gap)
};

inline constexpr int lowestKeyNote = 36;
inline constexpr int highestKeyNote = 83;

// The 28 white keys in ascending order, then the 20 black keys: the order they are drawn and
// registered in, so that a black key lies on top of its white neighbours.
const std::vector<PianoKey>& pianoKeys();

// "C1" for note 36, "C3" for middle C (60).
juce::String keyOctaveLabel (int note);
} // namespace quillotone::ui
