#pragma once

// The synth pages of the embedded layout document "spec.json": pages, modules and controls.

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace quillotone::ui
{
// When a control is shown: "envelopeTab" with a tab name, or a parameter id with a value text.
// An empty key means always.
struct LayoutCondition
{
    juce::String key, value;

    bool isEmpty() const noexcept { return key.isEmpty(); }
    bool operator== (const LayoutCondition&) const = default;
};

// One module panel of a page; it spans the page's top to top + height.
struct LayoutModule
{
    juce::String id, title;
    juce::String onParam; // power switch parameter, empty when the module has none
    juce::StringArray lockGroups;
    float x = 0.0f, width = 0.0f;
    bool hasTabs = false; // the envelope tabs "Amp", "Mod", "Pitch"
};

// One control of a page, with its place with and without the on-screen keyboard.
struct LayoutControl
{
    juce::String kind, module, id, display, route, size, label;
    juce::Rectangle<float> rectWithKeyboard, rectWithoutKeyboard;
    juce::Point<float> centreWithKeyboard, centreWithoutKeyboard;
    float radius = 15.0f;
    LayoutCondition condition;

    juce::Rectangle<float> rect (bool keyboardShown) const noexcept { return keyboardShown ? rectWithKeyboard : rectWithoutKeyboard; }
    juce::Point<float> centre (bool keyboardShown) const noexcept { return keyboardShown ? centreWithKeyboard : centreWithoutKeyboard; }
};

struct LayoutPage
{
    juce::String name;
    std::vector<LayoutModule> modules;
    std::vector<LayoutControl> controls; // in the order of the with-keyboard list
    float keyboardTop = 0.0f;
    float heightWithKeyboard = 0.0f, heightWithoutKeyboard = 0.0f;

    float height (bool keyboardShown) const noexcept { return keyboardShown ? heightWithKeyboard : heightWithoutKeyboard; }
    const LayoutModule* findModule (const juce::String& moduleId) const noexcept;
};

// The pages of a design document's text; no pages when the text is not a JSON object with "pages".
// Controls outside the "env" module tagged with an envelope tab are kept (untagged) for "Amp" and
// dropped for the other tabs. Each control takes its geometry without the keyboard from the first
// control of the "withoutKeyboard" list with the same kind, module, id, display and condition, or
// keeps its keyboard geometry when none matches.
std::vector<LayoutPage> readLayoutPages (const juce::String& documentText);

// The pages of the embedded "spec.json".
std::vector<LayoutPage> loadEmbeddedLayout();
} // namespace quillotone::ui
