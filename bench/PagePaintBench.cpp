#include "processor/QuillotoneProcessor.h"
#include "ui/view/QuillotoneView.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
struct PaintedPage
{
    const juce::ScopedJuceInitialiser_GUI framework;
    quillotone::QuillotoneProcessor processor;
    std::unique_ptr<quillotone::ui::QuillotoneView> view = std::make_unique<quillotone::ui::QuillotoneView> (processor);
    juce::Image image { juce::Image::ARGB, 2200, 1400, true };

    explicit PaintedPage (int page)
    {
        view->stopTimer();
        view->navigation.page = page;
        view->setScale (2.0f);
        for (const char* on : { "oscB_on", "oscC_on", "sub_on", "noise_on", "flt2_on", "fxDist_on", "fxChorus_on", "fxDelay_on", "fxReverb_on" })
            processor.apvts.getParameter (on)->setValueNotifyingHost (1.0f);
    }

    void paint()
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        view->paint (g);
    }
};

// A full paint of the view at window scale 2 showing one synth page, every module switched on.
// The filter page's responses come from the display cache after the first paint.
void fullPagePaint (benchmark::State& state)
{
    PaintedPage page (static_cast<int> (state.range (0)));
    page.paint();
    for (auto _ : state)
    {
        page.paint();
        benchmark::ClobberMemory();
    }
}
BENCHMARK (fullPagePaint)->DenseRange (0, 3)->Unit (benchmark::kMillisecond);

// The filter page while a filter knob moves: every paint computes one new filter response.
void filterPagePaintWhileCutoffMoves (benchmark::State& state)
{
    PaintedPage page (1);
    auto* cutoff = page.processor.apvts.getParameter ("flt1_cutoff");
    float value = 0.2f;
    for (auto _ : state)
    {
        value = value < 0.8f ? value + 1.0e-4f : 0.2f;
        cutoff->setValueNotifyingHost (value);
        page.paint();
        benchmark::ClobberMemory();
    }
}
BENCHMARK (filterPagePaintWhileCutoffMoves)->Unit (benchmark::kMillisecond);
} // namespace
