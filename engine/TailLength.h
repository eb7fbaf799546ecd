#pragma once

#include <span>

namespace quillotone
{
// How long the output can go on sounding after the last note-off with these settings: the
// amplitude release, then in chain order the tails of the chorus, the delay and the reverb that
// are switched on, each until it has fallen 60 dB (the reverb's decay time). A matrix slot that can
// lengthen a tail (delay feedback, reverb decay) counts at the most it can add. plainValues are in
// registry order (entries missing at the end count as their defaults); the tempo sets a synced
// delay's time (1 or less means 120 BPM). Allocates nothing.
double tailLengthSeconds (std::span<const float> plainValues, double tempoBpm) noexcept;
} // namespace quillotone
