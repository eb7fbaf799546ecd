// Reading the layout document's pages, modules and controls, with and without the on-screen keyboard.

#include "ui/design/LayoutDocument.h"

#include "ui/design/DocumentNumbers.h"
#include "ui/design/EmbeddedAssets.h"

#include <algorithm>

namespace quillotone::ui
{
namespace
{
// Builds the layout pages from a JSON document in which each page lists its controls twice, with
// and without the on-screen keyboard. readLayoutPages() hands each page to readPage(), which reads
// the modules and then walks the with-keyboard controls. That list decides which controls exist;
// the other one only supplies geometry for a control that isTwin() matches. Numbers are limited to
// the window on the way in, and absent values become empty or zero rather than errors.
const juce::Identifier envelopeTabKey { "envelopeTab" };

juce::String text (const juce::var& object, const char* key)
{
    return object.getProperty (key, {}).toString();
}

// Layout numbers are limited to the design's window (0 to its width or height; a knob's radius to
// half its height), so that a damaged document cannot place or size anything far outside it.
constexpr double windowWidth = 1100.0, windowHeight = 700.0, largestRadius = windowHeight / 2.0;

float limited (double value, double extent)
{
    // With an extent of 1100, 1200 becomes 1100 and -5 becomes 0.
    return value > 0.0 ? static_cast<float> (std::min (value, extent)) : 0.0f; // not a number reads as 0
}

float number (const juce::var& object, const char* key, double extent)
{
    return limited (static_cast<double> (object.getProperty (key, {})), extent);
}

juce::Rectangle<float> readRect (const juce::var& value)
{
    return { limited (numberAt (value, 0), windowWidth), limited (numberAt (value, 1), windowHeight),
             limited (numberAt (value, 2), windowWidth), limited (numberAt (value, 3), windowHeight) };
}

juce::Point<float> readPoint (const juce::var& value)
{
    return { limited (numberAt (value, 0), windowWidth), limited (numberAt (value, 1), windowHeight) };
}

// The first property of "showWhen", or the empty condition.
LayoutCondition readCondition (const juce::var& control)
{
    auto* properties = control.getProperty ("showWhen", {}).getDynamicObject();
    if (properties == nullptr || properties->getProperties().size() == 0)
        return {};
    // The value is kept as text, so conditions are compared as strings whatever type the document
    // used.
    return { properties->getProperties().getName (0).toString(), properties->getProperties().getValueAt (0).toString() };
}

// True for a control that depends on the envelope tab although it sits outside the "env" module.
// readControl() and isTwin() both rely on this test and must treat such controls alike.
bool isOtherModuleTab (const LayoutCondition& condition, const juce::String& module)
{
    return condition.key == envelopeTabKey.toString() && module != "env";
}

LayoutModule readModule (const juce::var& m)
{
    LayoutModule module;
    module.id = text (m, "id");
    module.title = text (m, "title");
    // A value that is not a string, such as null, leaves the member at its default.
    if (const auto& on = m.getProperty ("onParam", {}); on.isString())
        module.onParam = on.toString();
    if (const auto* groups = m.getProperty ("lockGroups", {}).getArray())
        for (const auto& g : *groups)
            module.lockGroups.add (g.toString());
    module.x = number (m, "x", windowWidth);
    module.width = number (m, "width", windowWidth);
    module.hasTabs = m.getProperty ("tabs", {}).isArray();
    return module;
}

bool isTwin (const juce::var& candidate, const LayoutControl& control)
{
    if (text (candidate, "kind") != control.kind || text (candidate, "module") != control.module
        || text (candidate, "id") != control.id || text (candidate, "display") != control.display)
        return false;
    const auto condition = readCondition (candidate);
    // readControl() has already cleared the condition of such a control, so a plain comparison
    // would miss its counterpart, which still says "Amp" here.
    if (isOtherModuleTab (condition, control.module))
        return condition.value == "Amp";
    return condition == control.condition;
}

// The control read from its with-keyboard object; false when the control is not part of the page.
bool readControl (const juce::var& c, LayoutControl& control)
{
    control.module = text (c, "module");
    control.condition = readCondition (c);
    if (isOtherModuleTab (control.condition, control.module))
    {
        // Outside "env", the "Amp" variant stands for the control on all tabs and loses its
        // condition; variants for other tabs are dropped, so the control isn't listed once per
        // tab.
        if (control.condition.value != "Amp")
            return false;
        control.condition = {};
    }
    control.kind = text (c, "kind");
    control.id = text (c, "id");
    control.display = text (c, "display");
    control.route = text (c, "route");
    control.size = text (c, "size");
    control.label = text (c, "label");
    // Tested first so that an absent radius keeps the default of LayoutControl instead of becoming
    // 0.
    if (c.hasProperty ("radius"))
        control.radius = number (c, "radius", largestRadius);
    control.rectWithKeyboard = readRect (c.getProperty ("rect", {}));
    if (c.hasProperty ("centre"))
        control.centreWithKeyboard = readPoint (c.getProperty ("centre", {}));
    // Both geometries start out equal, so a control without a twin stays where it is when the
    // keyboard is hidden.
    control.rectWithoutKeyboard = control.rectWithKeyboard;
    control.centreWithoutKeyboard = control.centreWithKeyboard;
    return true;
}

// The first match wins. Its rect replaces the old one even when absent, which reads as zeros,
// while an absent centre keeps the with-keyboard centre.
void takeGeometryWithoutKeyboard (const juce::Array<juce::var>& candidates, LayoutControl& control)
{
    for (const auto& r : candidates)
    {
        if (! isTwin (r, control))
            continue;
        control.rectWithoutKeyboard = readRect (r.getProperty ("rect", {}));
        if (r.hasProperty ("centre"))
            control.centreWithoutKeyboard = readPoint (r.getProperty ("centre", {}));
        return;
    }
}

LayoutPage readPage (const juce::var& p)
{
    LayoutPage page;
    page.name = text (p, "name");
    const auto& with = p.getProperty ("withKeyboard", {});
    const auto& without = p.getProperty ("withoutKeyboard", {});
    page.keyboardTop = number (with, "top", windowHeight);
    page.heightWithKeyboard = number (with, "height", windowHeight);
    page.heightWithoutKeyboard = number (without, "height", windowHeight);
    if (const auto* modules = p.getProperty ("modules", {}).getArray())
        for (const auto& m : *modules)
            page.modules.push_back (readModule (m));

    // These pointers outlast the temporary vars they come from because JUCE vars share arrays by
    // reference count, and `p` still holds them.
    const auto* controls = with.getProperty ("controls", {}).getArray();
    const auto* twins = without.getProperty ("controls", {}).getArray();
    // Without both lists the page keeps its name, heights and modules but has no controls.
    if (controls == nullptr || twins == nullptr)
        return page;
    for (const auto& c : *controls)
    {
        LayoutControl control;
        if (! readControl (c, control))
            continue;
        takeGeometryWithoutKeyboard (*twins, control);
        page.controls.push_back (std::move (control));
    }
    return page;
}
} // namespace

// The pointer leads into this page's own vector, so it is valid only while the page lives and its
// modules are not changed. With duplicate ids the first is returned.
const LayoutModule* LayoutPage::findModule (const juce::String& moduleId) const noexcept
{
    for (const auto& m : modules)
        if (m.id == moduleId)
            return &m;
    return nullptr;
}

std::vector<LayoutPage> readLayoutPages (const juce::String& documentText)
{
    std::vector<LayoutPage> pages;
    const auto document = juce::JSON::parse (documentText);
    // Text that cannot be parsed gives a void var, which has no "pages", so the result is an empty
    // vector.
    if (const auto* list = document.getProperty ("pages", {}).getArray())
        for (const auto& p : *list)
            pages.push_back (readPage (p));
    return pages;
}

std::vector<LayoutPage> loadEmbeddedLayout()
{
    const auto bytes = loadEmbeddedAsset ("spec.json");
    // The block has no terminating zero, so its size must be passed along. A missing file gives an
    // empty text and thus no pages.
    return readLayoutPages (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), static_cast<int> (bytes.getSize())));
}
} // namespace quillotone::ui
