#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace quillotone
{
// Holds the tail the processor reports to the host and tells the host when it changes: the audio
// thread stores the tail of the current settings with every block, and a message-thread timer
// passes each change on through the framework (updateHostDisplay), so the audio thread neither
// locks nor calls out.
class TailReporter : private juce::Timer
{
public:
    TailReporter (juce::AudioProcessor& processor, double initialSeconds);
    ~TailReporter() override;

    // Any thread, lock-free.
    void store (double seconds) noexcept { tail.store (seconds, std::memory_order_relaxed); }
    double seconds() const noexcept { return tail.load (std::memory_order_relaxed); }

    // Message thread (the timer calls it): tells the host when the tail moved since it was last told.
    void reportChange();

private:
    void timerCallback() override { reportChange(); }

    juce::AudioProcessor& processor;
    std::atomic<double> tail;
    double reported;
};
} // namespace quillotone
