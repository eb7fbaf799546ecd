#pragma once

// Named states of the guess panel, header and overlays, built by setting the session controller's
// and the view's state directly, shared by the paint tests and the snapshot program.

#include "tests/ui/HistoryEntries.h"

#include "controller/GuessController.h"
#include "params/ParamRegistry.h"
#include "processor/QuillotoneProcessor.h"
#include "ui/design/DesignTokens.h"
#include "ui/view/QuillotoneView.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillotone::test
{
inline guess::HistoryEntry historyEntry (int answer, std::optional<int> rating, float confidence, int kind = 0, bool shown = true)
{
    auto entry = answeredEntry (answer, rating, kind, false, shown);
    entry.confidence = confidence;
    return entry;
}

// Gives a deterministic candidate whose envelope shape depends on the parity of the seed. Seeds 1
// and 3 share one envelope and differ only in brightness.
inline guess::Candidate galleryCandidate (int seed)
{
    guess::Candidate candidate;
    for (std::size_t k = 0; k < candidate.perception.envelope.size(); ++k)
    {
        // Dividing by 9 makes t run from 0 to 1 over ten points.
        const float t = static_cast<float> (k) / 9.0f;
        // Even seeds decay from 1, faster as the seed grows: exp(-3t) for 0, exp(-9t) for 2. Odd
        // seeds climb to full ramp at t = 0.25 while a slow fall runs alongside, so t = 1/9 gives
        // about 0.42 and t = 1 gives 0.5.
        candidate.perception.envelope[k] = seed % 2 == 0 ? std::exp (-3.0f * t * static_cast<float> (seed + 1)) : std::min (1.0f, 4.0f * t) * (1.0f - 0.5f * t);
    }
    // The default four candidates get 0, 0.25, 0.5 and 0.75; seeds above 4 would exceed 1.
    candidate.perception.brightness = 0.25f * static_cast<float> (seed);
    return candidate;
}

// Drives one state onto a processor's controller and a view; `now` is the view's clock.
struct GuessStateBuilder
{
    // Both references are borrowed, so the processor and the view must outlive the builder.
    QuillotoneProcessor& processor;
    ui::QuillotoneView& view;
    // Deadlines and start times are stored as offsets from this value, so the view has to be
    // painted at the same clock reading for them to hold.
    double now;

    GuessController& controller() { return *processor.guessController; }
    guess::GuessEngine& engine() { return controller().engine; }

    void setHistory (std::vector<guess::HistoryEntry> history, int current)
    {
        engine().history = std::move (history);
        engine().current = current;
        view.animation.historyLength = engine().historySize();
        view.animation.historyGrewAt = -1.0; // steady: no growth animation
    }

    void setTemperature (float confidence)
    {
        view.animation.confidence = confidence;
        view.animation.temperatureLevel = view.animation.previousTemperatureLevel = ui::DesignTokens::get().temperatureLevel (confidence);
        view.animation.temperatureChangedAt = -1.0;
    }

    void freshSearch() { setHistory ({ historyEntry (0, {}, 0.0f) }, 0); }

    // Starts from a one-entry history and leaves a gallery pending. The count must not be
    // negative, since it is cast to an unsigned size.
    void gallery (std::optional<guess::SoundCategory> family = {}, int candidates = 4)
    {
        freshSearch();
        PendingGallery pending;
        for (int i = 0; i < candidates; ++i)
            pending.candidates.push_back (galleryCandidate (i));
        // Runs parallel to the candidates, one loudness value for each.
        pending.loudness.assign (static_cast<std::size_t> (candidates), 0.1f);
        pending.family = family;
        pending.auditioned = 1;
        controller().pendingGallery = std::move (pending);
    }

    void answeredHistory()
    {
        setHistory ({ historyEntry (0, {}, 0.1f), historyEntry (2, {}, 0.3f, 1), historyEntry (0, {}, 0.3f, 1, false),
                      historyEntry (1, {}, 0.3f), historyEntry (0, 4, 0.6f) },
                    4);
        view.animation.bestIndex = 3;
        setTemperature (0.6f);
    }

    void line (double position, bool hasBest = true)
    {
        answeredHistory();
        PendingLine pending;
        pending.line.start = 3;
        pending.line.hasBest = hasBest;
        pending.position = position;
        controller().pendingLine = pending;
        view.answer.visitedMin = view.answer.visitedMax = 1.0;
    }

    void dragLine()
    {
        line (0.5);
        view.answer.visitedMin = 0.2;
        view.answer.visitedMax = 1.0;
        view.input.sliderDragging = true;
    }

    // Index 4 is the current entry of answeredHistory, whose rating of 4 is replaced here.
    void rated (int rating)
    {
        answeredHistory();
        engine().history[4].rating = rating;
    }

    void longHistory (int entries)
    {
        std::vector<guess::HistoryEntry> history;
        for (int i = 0; i < entries; ++i)
            history.push_back (historyEntry (i % 3 == 0 ? 1 : 0, i % 3 == 1 ? std::optional<int> (1 + i % 5) : std::nullopt,
                                             static_cast<float> (i) / static_cast<float> (entries), i % 4 == 0 ? 1 : 0));
        setHistory (std::move (history), entries - 1);
        view.animation.bestIndex = entries - 3;
        setTemperature (0.8f);
    }

    // Sounds that nobody answered or rated yet, the last one current.
    void unansweredHistory (int entries)
    {
        setHistory (std::vector<guess::HistoryEntry> (static_cast<std::size_t> (entries), historyEntry (0, {}, 0.0f)), entries - 1);
    }

    // The steps below use the engine as the controller does, so they start from a search whose engine
    // state is whole (the steps above write its history directly, which the engine must not work on).
    // While an earlier step's proposal is being computed the engine is the proposal's, and they do
    // nothing, as the controller's own operations do nothing while it is busy.

    // A search started again around the present sound: one described sound, nothing offered.
    bool wholeSearch()
    {
        auto& c = controller();
        if (c.isBusy())
            return false;
        c.pendingGallery.reset();
        c.pendingLine.reset();
        c.comparing = false;
        c.rateMode = false;
        engine().reset (c.currentValues());
        view.syncFromController();
        view.animation.historyGrewAt = -1.0;
        setTemperature (view.animation.confidence);
        return true;
    }

    // The opening gallery as the engine proposes it, its second tile auditioned.
    void proposedGallery()
    {
        if (! wholeSearch())
            return;
        PendingGallery pending;
        pending.candidates = engine().gallery (4);
        pending.loudness.assign (pending.candidates.size(), 0.1f);
        controller().pendingGallery = std::move (pending);
        controller().auditionTile (1);
    }

    // A line from the first sound as the engine proposes it, the slider dragged to `position`.
    void proposedLine (double position)
    {
        if (! wholeSearch())
            return;
        PendingLine pending;
        pending.line = engine().line();
        controller().pendingLine = pending;
        controller().setLinePosition (position);
        view.answer.visitedMin = std::min (position, 1.0);
        view.answer.visitedMax = 1.0; // dragged here from the far end, where the line arrived
    }

    // Presses "Guess next" as the user would, `ago` ms before `now` on the controller's clock: the
    // proposal is being computed while the view is painted (nothing runs the message loop to bring
    // its result in). Follows a step that left the engine whole.
    void pressGuessNext (double ago)
    {
        const auto clock = std::make_shared<double> (now - ago);
        controller().clock = [clock] { return *clock; };
        view.guessNext();
        *clock = now;
    }

    // Two described sounds, the second rated "Hot" over the first, and the first one current again:
    // nothing is offered, so the best sound can be compared with this one.
    void compareReady()
    {
        if (! wholeSearch())
            return;
        auto& e = engine();
        auto values = controller().currentValues();
        values[static_cast<std::size_t> (params::paramIndexOf ("flt1_cutoff"))] = 900.0f;
        values[static_cast<std::size_t> (params::paramIndexOf ("oscA_warp"))] = 0.6f;
        e.keep (e.makeCandidate (values, values, 0.4f, guess::CandidateSource::stepAroundCurrent));
        e.rate (5);
        e.select (0);
        view.syncFromController();
        view.animation.historyGrewAt = -1.0;
        setTemperature (view.animation.confidence);
    }

    // The undo offer still has 4000 ms to run at the builder's clock. The keyboard property is
    // written for both values, so the state does not depend on how an absent property is read.
    void undoToast (bool keyboard)
    {
        freshSearch();
        NewSearchUndo undo;
        undo.deadlineMs = now + 4000.0;
        controller().newSearchUndo = undo;
        processor.interfaceState.setProperty ("keyboard", keyboard, nullptr);
    }

    void meters (float left, float right) { view.animation.meterLevels = { left, right }; }

    void tooltip (const juce::String& id, juce::Point<float> anchor)
    {
        view.input.tooltip.id = id;
        view.input.tooltip.anchor = anchor;
        view.input.tooltip.since = now - 600.0;
    }

    void pickList (const char* parameterId, juce::Rectangle<float> anchor)
    {
        view.popovers.pickList = { view.paramIndex (parameterId), anchor, 0, true };
    }
};

// Every named state, for the snapshot program.
struct NamedGuessState
{
    std::string name;
    std::function<void (GuessStateBuilder&)> build;
};

inline std::vector<NamedGuessState> namedGuessStates()
{
    using B = GuessStateBuilder;
    return {
        { "fresh-search", [] (B& b) { b.freshSearch(); } },
        { "opening-gallery", [] (B& b) { b.gallery(); } },
        { "gallery-hint-family", [] (B& b) { b.gallery (guess::category::bass); b.controller().hint = guess::category::bass; } },
        { "gallery-picked-busy", [] (B& b) { b.proposedGallery(); b.pressGuessNext (200.0); } },
        { "line-slide", [] (B& b) { b.line (1.0); } },
        { "line-dragged", [] (B& b) { b.dragLine(); } },
        { "line-kept-busy", [] (B& b) { b.proposedLine (0.4); b.pressGuessNext (200.0); } },
        { "line-without-best", [] (B& b) { b.line (0.7, false); } },
        { "rate-mode", [] (B& b) { b.line (1.0); b.controller().rateMode = true; } },
        { "rated", [] (B& b) { b.rated (4); } },
        { "comparing", [] (B& b) { b.answeredHistory(); b.controller().comparing = true; } },
        { "compare-ready", [] (B& b) { b.compareReady(); } },
        { "guessing-100ms", [] (B& b) { b.wholeSearch(); b.pressGuessNext (100.0); } }, // busy, not shown yet
        { "guessing-200ms", [] (B& b) { b.wholeSearch(); b.pressGuessNext (200.0); } },
        { "undo-toast-keyboard", [] (B& b) { b.undoToast (true); } },
        { "undo-toast-no-keyboard", [] (B& b) { b.undoToast (false); } },
        { "temperature-0", [] (B& b) { b.rated (3); b.setTemperature (0.1f); } },
        { "temperature-1", [] (B& b) { b.rated (3); b.setTemperature (0.3f); } },
        { "temperature-2", [] (B& b) { b.rated (3); b.setTemperature (0.6f); } },
        { "temperature-3", [] (B& b) { b.rated (3); b.setTemperature (0.9f); } },
        { "temperature-wipe", [] (B& b) { b.rated (3); b.setTemperature (0.6f); b.view.animation.previousTemperatureLevel = 1; b.view.animation.temperatureChangedAt = b.now - 250.0; } },
        { "history-40", [] (B& b) { b.longHistory (40); } },
        { "meters", [] (B& b) { b.freshSearch(); b.meters (1.0f, 0.5f); } },
        { "settings-popover", [] (B& b) { b.freshSearch(); b.view.popovers.settings = true; } },
        { "settings-popover-small-display", [] (B& b)
          {
              b.freshSearch();
              b.view.popovers.settings = true;
              // A display on which 125 % is the largest size that fits, unless the window is already larger.
              b.view.largestScale = [&view = b.view] { return std::max (view.navigation.windowScale, 1.3f); };
          } },
        { "preview-popover", [] (B& b) { b.freshSearch(); b.view.popovers.preview = true; } },
        { "pick-list-down", [] (B& b) { b.freshSearch(); b.pickList ("oscA_warpMode", { 300.0f, 300.0f, 120.0f, 22.0f }); } },
        { "pick-list-up", [] (B& b) { b.freshSearch(); b.pickList ("oscA_warpMode", { 300.0f, 600.0f, 120.0f, 22.0f }); } },
        { "tooltip-left", [] (B& b) { b.answeredHistory(); b.tooltip ("hist:1", { 6.0f, 100.0f }); } },
        { "tooltip-right", [] (B& b) { b.freshSearch(); b.tooltip ("guess", { 1094.0f, 200.0f }); } },
        { "history-unanswered-7", [] (B& b) { b.unansweredHistory (7); } }, // the empty-search text at 70 % of its size
        { "settings-popover-glide", [] (B& b)
          {
              b.freshSearch();
              b.view.popovers.settings = true;
              auto& glide = *b.processor.apvts.getParameter ("voice_glide");
              glide.setValueNotifyingHost (glide.convertTo0to1 (0.25f));
              b.view.input.hover = "knob:voice_glide";
          } },
    };
}
} // namespace quillotone::test
