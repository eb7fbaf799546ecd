#include "params/ParamRegistry.h"
#include "processor/QuillotoneProcessor.h"
#include "ui/view/QuillotoneView.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace
{
// The busiest view that can be set up: the oscillator page with every module on, all eight
// matrix slots modulating its knobs, a held key, a hovered knob and the focus ring.
struct BusyView
{
    const juce::ScopedJuceInitialiser_GUI framework;
    quillotone::QuillotoneProcessor processor;
    std::unique_ptr<quillotone::ui::QuillotoneView> view = std::make_unique<quillotone::ui::QuillotoneView> (processor);
    float scale;
    juce::Image image;

    void setPlain (const std::string& id, float plain)
    {
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    explicit BusyView (float windowScale)
        : scale (windowScale),
          image (juce::Image::ARGB, juce::roundToInt (1100 * windowScale), juce::roundToInt (700 * windowScale), true)
    {
        view->stopTimer();
        view->setScale (scale);
        for (const char* on : { "oscB_on", "oscC_on", "sub_on", "noise_on" })
            setPlain (on, 1.0f);
        const auto& destinations = quillotone::params::modDestinationIds();
        const char* targets[] { "oscA_pos", "oscA_warp", "oscB_pos", "oscB_warp", "oscC_pos", "oscC_level", "sub_level", "noise_level" };
        for (int slot = 1; slot <= 8; ++slot)
        {
            const auto prefix = "mtx" + std::to_string (slot) + "_";
            const auto found = std::find (destinations.begin(), destinations.end(), targets[slot - 1]);
            setPlain (prefix + "src", 1.0f + static_cast<float> (slot % 4));
            setPlain (prefix + "dst", static_cast<float> (found - destinations.begin()));
            setPlain (prefix + "amt", 0.3f);
        }
        processor.keyboardState.noteOn (1, 60, 0.8f);
        view->input.hover = "knob:oscA_pos";
        view->input.focus = "knob:oscB_pos";
        paint();
    }

    void paint()
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        view->paint (g);
    }
};

void fullViewPaint (benchmark::State& state)
{
    BusyView busy (static_cast<float> (state.range (0)) / 100.0f);
    for (auto _ : state)
    {
        busy.paint();
        benchmark::DoNotOptimize (busy.image.getPixelAt (10, 10));
    }
    state.SetLabel ("scale " + std::to_string (state.range (0) / 100.0));
}
BENCHMARK (fullViewPaint)->Arg (100)->Arg (200)->Unit (benchmark::kMillisecond);

// The same paint while a knob of the page moves (a glide, a drag): the page is painted again
// every time instead of drawn from its picture.
void fullViewPaintPageMoving (benchmark::State& state)
{
    BusyView busy (static_cast<float> (state.range (0)) / 100.0f);
    juce::AudioProcessorParameter* knob = busy.processor.apvts.getParameter ("oscA_warp");
    float value = 0.2f;
    for (auto _ : state)
    {
        value = value < 0.8f ? value + 1.0e-3f : 0.2f;
        knob->setValue (value); // silently: no listener starts measuring the sound
        busy.paint();
        benchmark::DoNotOptimize (busy.image.getPixelAt (10, 10));
    }
    state.SetLabel ("scale " + std::to_string (state.range (0) / 100.0));
}
BENCHMARK (fullViewPaintPageMoving)->Arg (100)->Arg (200)->Unit (benchmark::kMillisecond);

// One tick of the 16 ms poll when nothing changed: reads every parameter and the session.
void idleTick (benchmark::State& state)
{
    BusyView busy (1.0f);
    while (busy.view->pollForChanges()) {}
    for (auto _ : state)
        benchmark::DoNotOptimize (busy.view->pollForChanges());
}
BENCHMARK (idleTick)->Unit (benchmark::kMicrosecond);
} // namespace
