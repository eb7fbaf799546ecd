// The page bar and the editor area of the current page: module frames and their controls.

#include "ui/view/QuillotoneView.h"

#include "params/LockGroups.h"
#include "params/ParamRegistry.h"
#include "params/ValueTexts.h"
#include "ui/design/DesignTokens.h"
#include "ui/drawing/DrawingPrimitives.h"
#include "ui/drawing/MiniDisplays.h"
#include "ui/drawing/PictureCache.h"
#include "ui/paint/SynthPageTexts.h"

namespace quillotone::ui
{
namespace
{
// Paints the page tabs and the modules of the current page, choosing each control's drawing by its
// kind. paintEditorArea goes through the modules: it draws the frame, opens a layer that is dimmed
// when the module is switched off, and passes the shown controls of that module to paintControl.
// Meanwhile controlGround holds the colour behind the controls, which the label and display
// drawing reads, so it must be set before the frame and cleared after the module.
juce::String shortName (int index)
{
    return params::toJuceString (params::registry()[index].name);
}

float textWidth (const juce::Font& font, const juce::String& text)
{
    // Rounded up to a whole unit, so a field sized from it doesn't come out narrower than the
    // measured text.
    return std::ceil (font.getStringWidthFloat (text));
}

// A padlock at (bx, ty): closed shackle and filled body when locked, an open shackle otherwise.
void drawPadlock (juce::Graphics& g, float bx, float ty, bool locked, juce::Colour colour)
{
    juce::Path shackle;
    shackle.startNewSubPath (bx + 2.0f, ty + 6.0f);
    shackle.lineTo (bx + 2.0f, ty + 3.5f);
    // Angles run clockwise from the top, so this goes from the left leg over to the right one,
    // joined to the line before it.
    shackle.addCentredArc (bx + 5.0f, ty + 3.5f, 3.0f, 3.0f, 0.0f, -juce::MathConstants<float>::halfPi,
                           juce::MathConstants<float>::halfPi);
    // When open, the right leg ends 2 above the body, which starts at ty + 6.
    shackle.lineTo (bx + 8.0f, locked ? ty + 6.0f : ty + 4.0f);
    g.setColour (colour);
    g.strokePath (shackle, juce::PathStrokeType (1.5f));
    const juce::Rectangle<float> body (bx, ty + 6.0f, 10.0f, 7.0f);
    if (locked)
        g.fillRect (body);
    else
        g.drawRect (body, 1.5f);
}

// A knob with its label below it, or its value text while hovered or dragged.
void paintKnobControl (ViewPainter& painter, juce::Graphics& g, const LayoutControl& control, int index, bool keyboardShown)
{
    const auto centre = control.centre (keyboardShown);
    const auto knobId = elementId (ElementKind::knob, control.id);
    const bool hovered = painter.input.hover == knobId;
    const bool dragged = painter.input.drag.has_value() && painter.input.drag->parameter == index;
    painter.drawKnob (g, centre.x, centre.y, control.radius, index, hovered, dragged);
    // A drag keeps the value on show even when the pointer has left the knob.
    if (hovered || dragged)
        painter.drawLabel (g, "value", centre.x, centre.y + control.radius + 16.0f, painter.view.valueText (index), tokenColour ("text"),
                        justifyCentre, 0.0f);
    else // the changed mark under the knob reaches into the label's line
        painter.drawLabelOn (painter.session.isChanged (index) ? std::nullopt : painter.controlGround, g, "label", centre.x,
                          centre.y + control.radius + 15.0f, control.label.isNotEmpty() ? control.label : shortName (index),
                          tokenColour ("muted"), justifyCentre, 0.0f);
    painter.addHitRegion (control.rect (keyboardShown), knobId);
}

// A part of a module with its own power switch, title and route menu (the sub oscillator, the noise).
void paintSection (ViewPainter& painter, juce::Graphics& g, const LayoutControl& control, int index, juce::Rectangle<float> r)
{
    painter.drawToggle (g, r.getX() + 2.0f, r.getY() + 5.0f, painter.view.choiceOf (index) == 1, elementId (ElementKind::powerSwitch, control.id));
    painter.drawLabelOn (painter.controlGround, g, "title", r.getX() + 32.0f, r.getY() + 15.0f, shortName (index), tokenColour ("text"),
                      justifyLeft, 0.0f);
    // A negative index means there is no route to choose, so the menu is left out. The menu's id
    // and changed mark belong to the route parameter, not to the section's switch.
    if (const int route = painter.view.paramIndex (control.route); route >= 0)
        painter.drawMenuField (g, { r.getRight() - 114.0f, r.getY(), 114.0f, r.getHeight() }, "Route: " + painter.view.valueText (route),
                            elementId (ElementKind::menuField, control.route), painter.session.isChanged (route));
}
} // namespace

juce::String lockSummary (const juce::StringArray& labels)
{
    // Two labels are joined by a comma; with five, the text names the first two and ends in "and 3
    // more". paintPageBar doesn't call this with an empty list.
    if (labels.size() <= 2)
        return "Locked: " + labels.joinIntoString (", ");
    return "Locked: " + labels[0] + ", " + labels[1] + " and " + juce::String (labels.size() - 2) + " more";
}

juce::String menuFieldText (const juce::String& shortName, const juce::String& valueText)
{
    // For these three names the value stands alone; a parameter named Mode with the value Fast
    // would read "Mode: Fast".
    const bool bare = shortName == "Type" || shortName == "Wavetable" || shortName == "Shape";
    return bare ? valueText : shortName + ": " + valueText;
}

juce::StringArray segmentItems (const juce::String& parameterId)
{
    juce::StringArray items;
    const int index = params::paramIndexOf (parameterId.toStdString());
    if (index < 0)
        return items;
    for (const auto& choice : params::registry()[index].choices)
    {
        const auto label = params::toJuceString (choice);
        // A choice called Free is shown as Hz for ids starting with lfo and as ms for others. The
        // items keep the number and order of the choices, because paintControl selects the segment
        // by choice number.
        items.add (label == "Free" ? (parameterId.startsWith ("lfo") ? "Hz" : "ms") : label);
    }
    return items;
}

void ViewPainter::paintPageBar (juce::Graphics& g)
{
    const auto tabFont = fontFor ("tab");
    float x = 16.0f;
    for (size_t i = 0; i < view.pages.size(); ++i)
    {
        const auto id = elementId (ElementKind::pageTab, static_cast<int> (i));
        const auto& name = view.pages[i].name;
        // This leaves 13 units on each side of the name. A first name 40 wide makes a tab of 66,
        // so the second tab starts at 16 + 66 + 4 = 86.
        const float w = textWidth (tabFont, name) + 26.0f;
        const juce::Rectangle<float> tab (x, 259.0f, w, 24.0f);
        auto colour = tokenColour ("muted");
        // The current page is tested first, so hovering over its tab doesn't change its look.
        if (static_cast<int> (i) == navigation.page)
        {
            fillPill (g, tab, tokenColour ("text"));
            colour = tokenColour ("ground");
        }
        else if (input.hover == id)
        {
            fillPill (g, tab, tokenColour ("row-hover"));
            colour = tokenColour ("text");
        }
        drawLabel (g, "tab", x + w / 2.0f, 275.0f, name, colour, justifyCentre, 0.0f);
        addHitRegion (tab, id);
        x += w + 4.0f;
    }

    juce::StringArray locked;
    for (const auto& group : params::lockGroups())
        if (view.isGroupLocked (params::toJuceString (group.id)))
            locked.add (params::toJuceString (group.label));
    if (! locked.isEmpty())
    {
        drawLabel (g, "note", 838.0f, 275.0f, lockSummary (locked), tokenColour ("muted"), justifyRight, 0.0f);
        const auto& unlockId = elementId (ElementKind::unlockAll);
        drawLabel (g, "button-small", 890.0f, 275.0f, "Unlock all", tokenColour (input.hover == unlockId ? "text" : "muted"),
                   justifyCentre, 72.0f);
        addHitRegion ({ 846.0f, 260.0f, 88.0f, 22.0f }, unlockId);
    }

    const juce::String label = view.keyboardShown() ? "Hide keyboard" : "Show keyboard";
    // The right edge stays at 1084 and the width grows to the left: a text 90 wide gives 116 and x
    // = 968, while one of 70 is held at the least width of 104.
    const float w = std::max (textWidth (fontFor ("button-small"), label) + 26.0f, 104.0f);
    drawButton (g, { 1084.0f - w, 260.0f, w, 22.0f }, label, elementId (ElementKind::keyboardSwitch), false, true);
}

void ViewPainter::paintEditorArea (juce::Graphics& g)
{
    if (navigation.page < 0 || navigation.page >= static_cast<int> (view.pages.size()))
        return;
    const auto& page = view.pages[static_cast<size_t> (navigation.page)];
    const float height = page.height (view.keyboardShown());
    for (const auto& module : page.modules)
    {
        const juce::Rectangle<float> bounds (module.x, page.keyboardTop, module.width, height);
        // Set before the frame because the module title is drawn on it.
        controlGround = tokenColour ("panel");
        // The frame stays outside the layer below, so the title, power switch and padlock keep
        // full strength in a module that is off.
        paintModuleFrames (g, module, bounds);

        const int power = module.onParam.isEmpty() ? -1 : view.paramIndex (module.onParam);
        // A module without a power parameter has -1 here and so isn't dimmed.
        const float opacity = power >= 0 && view.choiceOf (power) == 0 ? 0.38f : 1.0f;
        const juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (bounds.getSmallestIntegerContainer()); // keeps the transparency layer small
        const ScopedTransparency layer (g, opacity);
        // A transparency layer starts out clear, so while dimmed the controls have no panel colour
        // directly behind them and the ground is given as transparent.
        controlGround = opacity < 1.0f ? juce::Colours::transparentBlack : tokenColour ("panel");
        // The matrix and the macros draw their own content; layout controls assigned to them would
        // still follow in the loop below.
        if (module.id == "matrix")
            paintModMatrix (g, bounds);
        if (module.id == "macros")
            paintMacros (g, bounds);
        for (const auto& control : page.controls)
            if (control.module == module.id && view.controlShown (control))
                paintControl (g, control);
        // Cleared so that nothing drawn later takes this panel for its ground.
        controlGround.reset();
    }
}

void ViewPainter::paintModuleFrames (juce::Graphics& g, const LayoutModule& module, juce::Rectangle<float> bounds)
{
    const float x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth();
    juce::StringArray groups = module.lockGroups;
    // The tab counts from 1, so tab 2 takes the second group. Just the tab on show then decides
    // the outline, the padlock and the relevance bar.
    if (module.hasTabs)
        groups = juce::StringArray (module.lockGroups[navigation.envelopeTab - 1]);
    bool locked = false;
    for (const auto& group : groups)
        locked = locked || view.isGroupLocked (group);

    g.setColour (tokenColour ("panel"));
    g.fillRect (bounds);
    if (locked)
        drawDashedOutline (g, bounds, tokenColour ("muted"), 3.0f, 3.0f);

    float titleX = x + 10.0f;
    if (module.onParam.isNotEmpty())
    {
        drawToggle (g, x + 9.0f, y + 8.0f, view.choiceOf (view.paramIndex (module.onParam)) == 1, elementId (ElementKind::powerSwitch, module.onParam));
        titleX = x + 38.0f;
    }
    drawLabelOn (controlGround, g, "title", titleX, y + 18.0f, module.title, tokenColour ("text"), justifyLeft, 0.0f);

    if (module.hasTabs)
        drawSegmented (g, { x + 104.0f, y + 5.0f, 180.0f, 19.0f }, { "Amp", "Mod", "Pitch" }, navigation.envelopeTab - 1, elementWord (ElementKind::envelopeTab),
                       tokenColour ("text"), tokenColour ("ground"), tokenColour ("field"), tokenColour ("line"), 1.0f);

    const float bx = x + w - 22.0f, ty = y + 6.0f;
    for (const auto& group : groups)
    {
        const bool groupLocked = view.isGroupLocked (group);
        const auto lockId = elementId (ElementKind::lock, group);
        const auto mark = tokenColour (groupLocked || input.hover == lockId ? "text" : "muted");
        drawPadlock (g, bx, ty, groupLocked, mark);
        // The padlock measures 10 by 13; a margin of 4 on every side makes the region 18 by 21.
        addHitRegion ({ bx - 4.0f, ty - 4.0f, 18.0f, 21.0f }, lockId);

        const int index = session.lockGroupIndex (group);
        // The padlock is already drawn and registered, so a group skipped here loses just its
        // relevance bar. The index check also covers a relevance list that is empty or shorter
        // than the groups.
        if (group == "matrix" || index < 0 || index >= static_cast<int> (animation.relevance.size()))
            continue;
        const float r = animation.relevance[static_cast<size_t> (index)];
        const float rx = x + w - 56.0f, ry = y + 13.0f;
        g.setColour (tokenColour ("line"));
        g.fillRect (rx, ry, 24.0f, 3.0f);
        g.setColour (tokenColour (r >= 0.4f ? "text" : "muted"));
        // A relevance of 0.5 fills 12 of the 24 units; the limits keep the bar within its track
        // for values below 0 or above 1.
        g.fillRect (rx, ry, juce::jlimit (0.0f, 1.0f, r) * 24.0f, 3.0f);
        addHitRegion ({ rx - 2.0f, ry - 6.0f, 28.0f, 15.0f }, elementId (ElementKind::relevance, group));
    }
}

void ViewPainter::paintControl (juce::Graphics& g, const LayoutControl& control)
{
    const bool kb = view.keyboardShown();
    const auto r = control.rect (kb);
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    const auto& kind = control.kind;
    const auto& id = control.id;

    if (kind == "display")
    {
        const auto name = parseDisplayName (control.display);
        const auto shape = buildDisplayShape (name.kind, name.instance, navigation.envelopeTab, view.values(), r);
        const auto draw = [&] (juce::Graphics& target) { paintDisplay (target, r, shape); };
        // Without a known ground the shape is drawn directly, past the cache.
        if (! controlGround)
            return draw (g);
        const auto fingerprint = shapeFingerprint (shape);
        const auto low = static_cast<std::uint32_t> (fingerprint), high = static_cast<std::uint32_t> (fingerprint >> 32);
        // The key joins the kind of picture, the 64-bit fingerprint as two 32-bit halves, and
        // three colours, so a change in the shape or in one of these colours asks for another
        // picture. A further colour used by the display's drawing would have to join the key as
        // well.
        pictureCache().paintWhenSteady (g, r, { displayPicture, low, high, tokenColour ("display-ground").getARGB(),
                                                    tokenColour ("display-line").getARGB(), tokenColour ("display-area").getARGB() },
                                            *controlGround, draw);
        return;
    }
    if (kind == "note")
    {
        const auto text = view.choiceOf (view.paramIndex ("flt_routing")) == 1 ? "Parallel with Filter 1" : "After Filter 1";
        drawLabelOn (controlGround, g, "note", x + 6.0f, y + 15.0f, text, tokenColour ("muted"), justifyLeft, 0.0f);
        return;
    }
    // This must come before the lookup, since a control without an id has no parameter to find and
    // would be dropped there.
    if (id.isEmpty())
    {
        drawLabelOn (controlGround, g, "note", x + w / 2.0f, y + 22.0f, "Depth is set where it's used", tokenColour ("muted"),
                     justifyCentre, 0.0f);
        return;
    }
    const int i = view.paramIndex (id);
    if (i < 0)
        return;
    const bool changed = session.isChanged (i);

    // From here on the control has a valid parameter; a kind that matches none of the branches
    // draws nothing.
    if (kind == "knob")
        paintKnobControl (*this, g, control, i, kb);
    else if (kind == "stepper")
    {
        // At most 48 wide and centred: in a cell 60 wide it starts 6 in, and in one 40 wide it
        // shrinks to 36 and starts 2 in.
        const float sw = std::min (w - 4.0f, 48.0f);
        drawStepper (g, { x + (w - sw) / 2.0f, y + 4.0f, sw, 20.0f }, view.stepperText (i), id, changed);
        drawLabelOn (controlGround, g, "label", x + w / 2.0f, y + 40.0f, shortName (i), tokenColour ("muted"), justifyCentre, 0.0f);
    }
    else if (kind == "menu")
        drawMenuField (g, { x + 2.0f, y, w - 4.0f, h }, menuFieldText (shortName (i), view.valueText (i)), elementId (ElementKind::menuField, id), changed);
    else if (kind == "segmented")
        drawSegmented (g, { x + 2.0f, y, w - 4.0f, h }, segmentItems (id), view.choiceOf (i), elementId (ElementKind::segment, id), tokenColour ("text"),
                       tokenColour ("ground"), tokenColour ("field"), tokenColour ("line"), 1.0f);
    else if (kind == "toggle")
    {
        drawToggle (g, x + 6.0f, y + 5.0f, view.choiceOf (i) == 1, elementId (ElementKind::powerSwitch, id));
        drawLabelOn (controlGround, g, "label", x + 36.0f, y + 15.0f, shortName (i), tokenColour ("text"), justifyLeft, 0.0f);
    }
    else if (kind == "section")
        paintSection (*this, g, control, i, r);
}
} // namespace quillotone::ui
