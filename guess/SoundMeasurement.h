#pragma once

#include "guess/Descriptor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace quillotone::guess
{

// Positions of the five perceptual features, each 0..1.
namespace feature
{
inline constexpr int brightness = 0;
inline constexpr int noisiness = 1;
inline constexpr int attack = 2;
inline constexpr int duration = 3;
inline constexpr int periodicity = 4;
inline constexpr int count = 5;
} // namespace feature

// What one render of the test note measures: its loudness (RMS of the held part of the note),
// five features and the descriptor of the same render.
struct SoundMeasurement
{
    float loudness = 0.0f;
    std::array<float, feature::count> features {};
    Descriptor descriptor;
};

// Loudness and the five features of a rendered test note (channels 0 and 1 mixed to mono; a
// one-channel buffer counts as both sides, missing samples as silence). The descriptor is left
// empty: the listener fills it from the same render.
SoundMeasurement measureSound (const juce::AudioBuffer<float>& sound);

} // namespace quillotone::guess
