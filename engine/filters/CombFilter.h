#pragma once

#include "engine/filters/FilterCore.h"

namespace quillotone
{
// Feedback comb: each channel's delay line, read with linear interpolation, feeds back through a
// soft saturator. The cutoff sets the pitch (the delay is rate / cutoff), the resonance the amount of
// feedback and the morph its sign (positive below 0.5).
struct CombFilter
{
    static constexpr FilterType type = FilterType::Comb;
    static constexpr bool halfPreScale = false;

    static void tune (FilterCoefficients& c, const FilterSettings& settings) noexcept;

    // Filters numSamples stereo samples in place, each channel on its own line, gliding the
    // coefficients and the mix as glide says. A channel that went non-finite is cleared at the end.
    static void run (FilterGlide& glide, FilterChannelState& left, FilterChannelState& right, float* l, float* r,
                     int numSamples) noexcept;
};
} // namespace quillotone
