#include "processor/TailReporter.h"

#include <cmath>

namespace quillotone
{
namespace
{
constexpr int pollsPerSecond = 4;
// Below this relative change (a knob's last smoothing steps) the host is not bothered.
constexpr double relativeTolerance = 1.0e-3;
} // namespace

TailReporter::TailReporter (juce::AudioProcessor& owner, double initialSeconds)
    : processor (owner), tail (initialSeconds), reported (initialSeconds)
{
    startTimerHz (pollsPerSecond);
}

TailReporter::~TailReporter() { stopTimer(); }

void TailReporter::reportChange()
{
    const double now = seconds();
    if (std::abs (now - reported) <= relativeTolerance * std::max (std::abs (reported), 1.0))
        return;
    reported = now;
    processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails {});
}
} // namespace quillotone
