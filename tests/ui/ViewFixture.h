/*
 * Sets up a processor and a view without a window, and turns coordinates, wheel turns and keys
 * into the JUCE events that the view's handlers take. What lies under a point is decided by the
 * view's hit list, which a test can fill itself through regions(). The view's time stands still
 * until a test raises now, and timers run when a test calls them. The listener at the end counts
 * parameter gestures, so a test can tell whether each begin got its end.
 */
#pragma once

#include "params/ParamRegistry.h"
#include "processor/QuillotoneProcessor.h"
#include "ui/view/QuillotoneView.h"

#include <gtest/gtest.h>

#include <memory>

namespace quillotone::test
{
// A processor with a view on it, no window: events go straight to the view's handlers and the
// view's clock is the fixture's.
class ViewFixture : public ::testing::Test
{
protected:
    QuillotoneProcessor processor;
    // Declared after the processor, so it is built later and destroyed earlier; the view refers to
    // the processor.
    std::unique_ptr<ui::QuillotoneView> view = std::make_unique<ui::QuillotoneView> (processor);
    double now = juce::Time::getMillisecondCounterHiRes();

    ViewFixture()
    {
        // The clock reads now at each call. A test that builds another view has to set this again
        // if it depends on the fixture's time.
        view->clock = [this] { return now; };
    }

    int index (const char* id) const { return params::paramIndexOf (id); }
    // getParameter returns null for an unknown id and the result is dereferenced, so the id must
    // exist.
    juce::RangedAudioParameter& parameter (const char* id) { return *processor.apvts.getParameter (id); }
    float value (const char* id) { return parameter (id).getValue(); }
    // Takes the normalised value from 0 to 1 and opens no gesture, so it leaves the counts of a
    // GestureCounter alone.
    void setValue (const char* id, float normalised) { parameter (id).setValueNotifyingHost (normalised); }

    juce::MouseEvent mouse (float x, float y, juce::ModifierKeys mods = {}, int clicks = 1)
    {
        const auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto time = juce::Time::getCurrentTime();
        // The press position passed here is the current position, also for drags, and the dragged
        // flag is false. A handler therefore has to remember by itself where the press began.
        return juce::MouseEvent (source, { x, y }, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, view.get(), view.get(), time,
                                 { x, y }, time, clicks, false);
    }

    void press (float x, float y, juce::ModifierKeys mods = {}) { view->mouseDown (mouse (x, y, mods.withFlags (juce::ModifierKeys::leftButtonModifier))); }
    void dragTo (float x, float y, juce::ModifierKeys mods = {}) { view->mouseDrag (mouse (x, y, mods.withFlags (juce::ModifierKeys::leftButtonModifier))); }
    void release (float x, float y) { view->mouseUp (mouse (x, y)); }
    void click (float x, float y) { press (x, y); release (x, y); }
    void wheel (float x, float y, float dy, juce::ModifierKeys mods = {})
    {
        juce::MouseWheelDetails details {};
        details.deltaY = dy;
        view->mouseWheelMove (mouse (x, y, mods), details);
    }
    bool key (int code, juce::ModifierKeys mods = {}, juce::juce_wchar character = 0)
    {
        return view->keyPressed (juce::KeyPress (code, mods, character));
    }
    bool typeCharacter (juce::juce_wchar c) { return key (static_cast<int> (c), {}, c); }

    // Separate bits, so a mask can name several popovers: 5 is Settings with the pick list.
    enum Popover { settingsPopover = 1, previewPopover = 2, pickListPopover = 4 };
    // Opens exactly the popovers of a mask of Popover bits.
    void openPopovers (int mask)
    {
        view->popovers.closeAll();
        view->popovers.settings = (mask & settingsPopover) != 0;
        view->popovers.preview = (mask & previewPopover) != 0;
        view->popovers.pickList.open = (mask & pickListPopover) != 0;
    }
    int openPopovers() const
    {
        return (view->popovers.settings ? settingsPopover : 0) | (view->popovers.preview ? previewPopover : 0)
             | (view->popovers.pickList.open ? pickListPopover : 0);
    }

    // Regions as a painter would register them.
    void regions (std::initializer_list<ui::HitRegion> list)
    {
        // Replaces the whole list, so regions from an earlier call or painting are gone.
        view->hitList.assign (list.begin(), list.end());
    }
};

// Counts the change gestures of one parameter and the most that were open at once.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    // The parameter is held by reference and must outlive the counter, whose destructor removes
    // the listener.
    explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureCounter() override { parameter.removeListener (this); }
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override
    {
        // Two gestures one after the other give begun 2, mostOpen 1 and open 0. A mostOpen of 2
        // means that one began inside another.
        open += starting ? 1 : -1;
        begun += starting ? 1 : 0;
        mostOpen = std::max (mostOpen, open);
    }
    juce::AudioProcessorParameter& parameter;
    int open = 0, begun = 0, mostOpen = 0;
};
} // namespace quillotone::test
