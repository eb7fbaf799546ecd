#pragma once

#include "controller/GuessController.h"
#include "params/ParamRegistry.h"
#include "processor/QuillotoneProcessor.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace quillotone::testing
{
// A processor with its controller on this test's message loop, under a clock the test moves.
struct ControllerHarness : ::testing::Test
{
    std::unique_ptr<QuillotoneProcessor> processor = std::make_unique<QuillotoneProcessor>();
    GuessController& controller = *processor->guessController;
    double now = 1000.0;

    ControllerHarness()
    {
        controller.clock = [this] { return now; };
        processor->prepareToPlay (48000.0, 256);
    }

    static int indexOf (const char* id) { return params::paramIndexOf (id); }

    juce::RangedAudioParameter& parameter (const char* id) { return *processor->apvts.getParameter (id); }

    const guess::HistoryEntry& currentEntry() const
    {
        return controller.engine.history[static_cast<size_t> (controller.engine.current)];
    }

    static bool pumpUntil (const std::function<bool()>& done, double limitMs = 60000.0)
    {
        return testing::pumpUntil (done, limitMs);
    }

    // Presses "Guess next" (or "None of these") and waits for the result to be installed.
    void propose (bool none = false)
    {
        controller.proposeNext (none);
        ASSERT_TRUE (pumpUntil ([this] { return ! controller.isBusy(); }));
    }

    // Opening gallery, a pick of its first tile, and the line that follows.
    void reachLine()
    {
        propose();
        ASSERT_TRUE (controller.pendingGallery.has_value());
        controller.auditionTile (0);
        propose();
        ASSERT_TRUE (controller.pendingLine.has_value());
    }

    // Runs one audio block: true when a preview was started since the last block.
    bool previewStarted()
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        const bool playing = processor->previewPlayer.isPlaying();
        processor->previewPlayer.stop();
        processor->processBlock (buffer, midi);
        return playing;
    }

    // Moves the clock on and lets the timer run, so that glides started before now arrive.
    void settleGlides()
    {
        now += 1000.0;
        ASSERT_TRUE (pumpUntil ([this] { return ! controller.isGliding(); }, 5000.0));
    }
};
} // namespace quillotone::testing
