// A full paint of the view at window scale 2 in the busiest states of the guess loop: a gallery
// whose tile plays (playhead), a 256-entry history, moving meters; a dragged slider over a playing
// preview; a guess being computed. Each repaint of those states must fit in one 16 ms tick, with
// the page under the panel still (its picture drawn) or moving (painted again).
#include "controller/GuessController.h"
#include "tests/ui/GuessStates.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace quillotone;

struct PaintRig
{
    juce::ScopedJuceInitialiser_GUI framework;
    QuillotoneProcessor processor;
    ui::QuillotoneView view { processor };
    double now = 10000.0;
    juce::Image image { juce::Image::ARGB, 2200, 1400, true };

    PaintRig()
    {
        view.clock = [this] { return now; };
        view.setScale (2.0f);
        processor.previewPlayer.trigger (processor.guessController->previewSettings);
        juce::MidiBuffer midi;
        processor.previewPlayer.process (midi, 64, 48000.0, 120.0);
    }

    // With cold true every frame moves a knob of the page, as a glide does: the page's picture is
    // painted again in every frame.
    void paintFrames (benchmark::State& state, bool cold = false)
    {
        juce::AudioProcessorParameter* knob = processor.apvts.getParameter ("oscA_pos");
        float value = 0.2f;
        for (auto _ : state)
        {
            now += 16.0;
            if (cold)
            {
                value = value < 0.8f ? value + 1.0e-3f : 0.2f;
                knob->setValue (value); // silently: no listener starts measuring the sound
            }
            view.animation.meterLevels = { 0.5f + 0.4f * static_cast<float> (std::sin (now / 200.0)), 0.6f };
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (2.0f));
            view.paint (g);
            benchmark::DoNotOptimize (image.getPixelAt (1000, 400));
        }
    }

    // Ticks of the 16 ms timer: the poll, then a repaint of only what it found changed (the guess
    // panel with its playhead or sound bars, the meters), clipped as the window clips it.
    void tickFrames (benchmark::State& state)
    {
        for (int warm = 0; warm < 2; ++warm)
            paintClipped (image.getBounds());
        int repaints = 0;
        for (auto _ : state)
        {
            now += 16.0;
            processor.peakLevels[0] = 0.5f + 0.4f * static_cast<float> (std::sin (now / 200.0));
            if (view.pollForChanges())
            {
                ++repaints;
                juce::RectangleList<int> pixels;
                for (const auto& area : view.poll.changedArea)
                    pixels.add (area.toFloat().transformedBy (juce::AffineTransform::scale (2.0f)).getSmallestIntegerContainer());
                paintClipped (pixels);
            }
            benchmark::DoNotOptimize (image.getPixelAt (1000, 400));
        }
        state.counters["repaints"] = benchmark::Counter (repaints, benchmark::Counter::kAvgIterations);
    }

    void paintClipped (const juce::RectangleList<int>& pixels)
    {
        juce::Graphics g (image);
        g.reduceClipRegion (pixels);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        view.paint (g);
    }
};

void fullHistory (test::GuessStateBuilder& builder)
{
    builder.longHistory (256);
    builder.view.navigation.historyScroll = 1000.0f; // the middle of the strip: every visible item drawn
}

void galleryPlaying (PaintRig& rig)
{
    test::GuessStateBuilder builder { rig.processor, rig.view, rig.now };
    fullHistory (builder);
    PendingGallery gallery;
    for (int i = 0; i < 4; ++i)
        gallery.candidates.push_back (test::galleryCandidate (i));
    gallery.auditioned = 2;
    rig.processor.guessController->pendingGallery = gallery;
}

void sliderDragged (PaintRig& rig)
{
    test::GuessStateBuilder builder { rig.processor, rig.view, rig.now };
    builder.dragLine();
    fullHistory (builder);
    rig.processor.guessController->pendingLine->line.start = 250;
}

void BM_PaintGalleryPlayingFullHistoryScale2 (benchmark::State& state)
{
    const bool cold = state.range (0) != 0;
    PaintRig rig;
    galleryPlaying (rig);
    rig.paintFrames (state, cold);
    state.SetLabel (cold ? "page moving" : "page still");
}
BENCHMARK (BM_PaintGalleryPlayingFullHistoryScale2)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

void BM_PaintSliderDragFullHistoryScale2 (benchmark::State& state)
{
    PaintRig rig;
    sliderDragged (rig);
    rig.paintFrames (state);
}
BENCHMARK (BM_PaintSliderDragFullHistoryScale2)->Unit (benchmark::kMillisecond);

void BM_PaintPopoverAndTooltipScale2 (benchmark::State& state)
{
    PaintRig rig;
    test::GuessStateBuilder builder { rig.processor, rig.view, rig.now };
    fullHistory (builder);
    rig.view.popovers.settings = true;
    builder.tooltip ("hist:120", { 500.0f, 100.0f });
    rig.paintFrames (state);
}
BENCHMARK (BM_PaintPopoverAndTooltipScale2)->Unit (benchmark::kMillisecond);

// The timer's ticks while a gallery tile plays and while the slider is dragged over a playing
// preview, with the meters moving.
void BM_TickGalleryPlayingScale2 (benchmark::State& state)
{
    PaintRig rig;
    galleryPlaying (rig);
    rig.tickFrames (state);
}
BENCHMARK (BM_TickGalleryPlayingScale2)->Unit (benchmark::kMillisecond);

void BM_TickSliderDragScale2 (benchmark::State& state)
{
    PaintRig rig;
    sliderDragged (rig);
    rig.tickFrames (state);
}
BENCHMARK (BM_TickSliderDragScale2)->Unit (benchmark::kMillisecond);
} // namespace
