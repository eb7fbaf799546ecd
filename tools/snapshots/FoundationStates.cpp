// Pictures of the interface's foundation: the empty frame, the drawing primitives in their
// states, the logo and the icons.
#include "SnapshotStates.h"

#include "params/ParamRegistry.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/EmbeddedAssets.h"
#include "ui/drawing/DrawingPrimitives.h"

namespace quillotone::snapshots
{
namespace
{
using ui::tokenColour;

// Here v is the parameter's 0 to 1 value, not its own units. A caller that holds a plain value
// such as -0.4 has to pass it through normalisedOf first, as the matrix row in drawPrimitives
// does.
void setNormalised (ui::QuillotoneView& view, const char* id, float v)
{
    view.parameters[static_cast<size_t> (params::paramIndexOf (id))]->setValueNotifyingHost (v);
}

// Runs twice for each picture, because paintState calls a state's draw in both of its passes on
// the same view. Whatever is left in the parameters, the hover id and the pick list at the end of
// the first run is still there when the second starts. Every parameter is therefore set before the
// knobs read it, and a new hover id is set just before the control that should show it. Positions
// are design px; paintState has already put the window scale on g.
void drawPrimitives (juce::Graphics& g, ui::QuillotoneView& view)
{
    const auto text = tokenColour ("text");
    view.painter().drawLabel (g, "title", 24, 40, "Drawing primitives", text, ui::justifyLeft, 0);

    // Knobs: small, medium, large; unipolar, bipolar; hovered, dragged; modulated.
    setNormalised (view, "oscA_pos", 0.7f);
    setNormalised (view, "oscA_pan", 0.3f);
    setNormalised (view, "oscA_level", 0.0f);
    setNormalised (view, "oscA_warp", 1.0f);
    // The choice value of mtx1_dst is the position of the id in modDestinationIds, so the distance
    // from the start of the list is what has to be set. An id that is not in the list would yield
    // the list's length, not an error.
    const int destination = static_cast<int> (std::find (params::modDestinationIds().begin(), params::modDestinationIds().end(), "oscA_warp")
                                              - params::modDestinationIds().begin());
    // The row is given in plain units: source 1, the destination's position and an amount of -0.4.
    // Each goes through normalisedOf because setNormalised takes only the 0 to 1 form, in which a
    // negative amount cannot be written directly.
    setNormalised (view, "mtx1_src", view.normalisedOf (params::paramIndexOf ("mtx1_src"), 1.0f));
    setNormalised (view, "mtx1_dst", view.normalisedOf (params::paramIndexOf ("mtx1_dst"), static_cast<float> (destination)));
    setNormalised (view, "mtx1_amt", view.normalisedOf (params::paramIndexOf ("mtx1_amt"), -0.4f));
    setNormalised (view, "oscA_warp", 0.8f);
    // Hover and drag are passed to drawKnob as flags, not taken from view.input, so the same
    // parameter, oscA_pos, can stand in the row at rest, hovered and dragged at once.
    const struct { const char* id; float radius; bool hovered, dragged; const char* label; } knobs[] {
        { "oscA_pos", 20, false, false, "WT Pos" }, { "oscA_pan", 15, false, false, "Pan" },
        { "oscA_level", 11, false, false, "Level" }, { "oscA_warp", 20, false, false, "Warp Amt" },
        { "oscA_pos", 15, true, false, "Hover" },   { "oscA_pos", 15, false, true, "Drag" },
    };
    // Centre of the first knob. Six knobs 90 apart sit at 60, 150, 240, 330, 420 and 510; their
    // captions are at most 80 wide, which leaves at least 10 between neighbours.
    float x = 60;
    for (const auto& k : knobs)
    {
        view.painter().drawKnob (g, x, 110, k.radius, params::paramIndexOf (k.id), k.hovered, k.dragged);
        view.painter().drawLabel (g, "label", x, 156, k.label, tokenColour ("muted"), ui::justifyCentre, 80);
        // The text is read back from the parameter, so it shows what was set above, and the three
        // oscA_pos knobs carry the same value.
        view.painter().drawLabel (g, "value", x, 172, view.valueText (params::paramIndexOf (k.id)), text, ui::justifyCentre, 80);
        x += 90;
    }

    // Toggles, segmented rows, steppers, menu fields.
    view.painter().drawToggle (g, 24, 210, true, "glide");
    view.painter().drawLabel (g, "label", 56, 220, "Glide to each guess", text, ui::justifyLeft, 0);
    // The view holds a single hover id, and a control shows as hovered when its own id equals it.
    // Only the "auto" toggle matches; "glide" and "other" stay plain.
    view.input.hover = "auto";
    view.painter().drawToggle (g, 24, 234, false, "auto");
    view.painter().drawLabel (g, "label", 56, 244, "Play each guess (hovered)", text, ui::justifyLeft, 0);
    view.painter().drawToggle (g, 24, 258, false, "other");
    view.painter().drawLabel (g, "label", 56, 268, "Off", text, ui::justifyLeft, 0);

    view.painter().drawSegmented (g, { 240, 206, 228, 22 }, { "75%", "100%", "125%", "150%", "200%" }, 1, "size", text,
                        tokenColour ("ground"), tokenColour ("field"), tokenColour ("line"), 1.0f);
    view.painter().drawSegmented (g, { 240, 240, 138, 22 }, { "Poly", "Mono", "Legato" }, 2, "seg:voice_mode", text,
                        tokenColour ("ground"), tokenColour ("field"), tokenColour ("line"), 1.0f);

    view.painter().drawStepper (g, { 500, 206, 72, 20 }, "C2", "pv_note", false);
    // The hover id of a stepper has the prefix "knob:", although drawStepper is given the bare
    // parameter id. Without the prefix this stepper would not match and would be drawn at rest.
    view.input.hover = "knob:oscA_oct";
    view.painter().drawStepper (g, { 500, 234, 72, 20 }, "+1", "oscA_oct", true);
    view.painter().drawMenuField (g, { 600, 206, 160, 22 }, "Basic Shapes", "menu:oscA_table", false);
    // The open look depends on the view's pick list as well: it must be open and belong to this
    // field's parameter. The list stays open into the second pass, where the "Basic Shapes" field
    // is still drawn closed because its parameter is a different one.
    view.popovers.pickList.open = true;
    view.popovers.pickList.parameter = params::paramIndexOf ("oscA_warpMode");
    view.painter().drawMenuField (g, { 600, 240, 160, 22 }, "Bend" + params::minusSign + " (open)", "menu:oscA_warpMode", true);

    // Band buttons in a temperature colour, and header buttons.
    const auto band = tokenColour ("temp-0"), onText = tokenColour ("on-temp-0"), hover = tokenColour ("temp-hover-0");
    g.setColour (band);
    // Filled before the buttons so that they lie on top. It spans 16 to 536 across and 300 to 420
    // down, which encloses all five: the rightmost ends at 428 and the lowest at 400.
    g.fillRect (juce::Rectangle<float> (16, 300, 520, 120));
    const auto panelText = tokenColour ("on-temp-0");
    // "hovered" is an id made up for this picture. Only the "Warmer" button below is given it, so
    // only that one appears hovered.
    view.input.hover = "hovered";
    view.painter().drawPanelButton (g, { 32, 316, 140, 28 }, "Compare with best", "ab", false, panelText, band, hover, false, false, false);
    view.painter().drawPanelButton (g, { 184, 316, 140, 28 }, "Compare with best", "ab", true, panelText, band, hover, false, false, false);
    view.painter().drawPanelButton (g, { 336, 316, 92, 28 }, "None of these", "none", false, panelText, band, hover, true, false, true);
    view.painter().drawPanelButton (g, { 32, 360, 88, 40 }, "Warmer", "hovered", false, panelText, band, hover, false, true, false);
    view.painter().drawPanelButton (g, { 132, 360, 88, 40 }, "Hot", "rate:5", true, panelText, band, hover, false, true, false);
    juce::ignoreUnused (onText);

    // Moves the hover to the "Settings" button. This id is also the one the second pass begins
    // with; nothing drawn before the next change of hover uses it.
    view.input.hover = "settings";
    view.input.pressed = "";
    view.painter().drawButton (g, { 580, 316, 88, 24 }, "New search", "new", false, true);
    view.painter().drawButton (g, { 680, 316, 88, 24 }, "Settings", "settings", false, true);
    view.painter().drawButton (g, { 780, 316, 120, 24 }, "Hide keyboard", "kb", true, false);

    // Text fitting: a label at its width and squeezed into a box too small for it.
    g.setColour (tokenColour ("line"));
    // The outlines show the width that each label may fill. This box runs from 580 to 720, so its
    // label is centred at 650 with a limit of 140; the next runs from 740 to 800, centred at 770
    // with a limit of 60. The text is the same in both, so any difference comes from the fitting.
    g.drawRect (juce::Rectangle<float> (580, 360, 140, 24), 1.0f);
    view.painter().drawLabel (g, "button", 650, 376, "Compare with best", text, ui::justifyCentre, 140);
    g.drawRect (juce::Rectangle<float> (740, 360, 60, 24), 1.0f);
    view.painter().drawLabel (g, "button", 770, 376, "Compare with best", text, ui::justifyCentre, 60);

    // Dashed outline and pills.
    ui::drawDashedOutline (g, { 24, 440, 200, 40 }, tokenColour ("muted"), 2.0f, 2.5f);
    ui::fillPill (g, { 240, 440, 120, 24 }, tokenColour ("accent"));
    ui::strokePill (g, { 380, 440, 120, 24 }, text, 1.25f);

    // Every type role.
    const char* roles[] { "label", "menu", "note", "tooltip", "button", "button-small", "tab", "title", "heading",
                          "rating", "sure", "guess", "session", "session-meta", "value", "index" };
    float y = 520;
    float column = 24;
    for (const char* role : roles)
    {
        view.painter().drawLabel (g, role, column, y, juce::String (role) + ": Warmer " + params::minusSign + "12.5 dB 0123", text,
                        ui::justifyLeft, 0);
        y += 26;
        // Rows start at 520 and step by 26, so the seventh is at 676 and the next would be at 702,
        // past the limit. The 16 roles therefore fill columns of 7, 7 and 2 at x 24, 384 and 744.
        if (y > 690)
        {
            y = 520;
            column += 360;
        }
    }
}

// Artwork that cannot be loaded is left out without an error. For an icon the name is still
// written, so a gap above a name in the picture means that its SVG was missing or unreadable.
void drawArtwork (juce::Graphics& g, ui::QuillotoneView& view)
{
    if (const auto* lockup = view.headerLockup())
        lockup->draw (g, 1.0f);
    const char* icons[] { "arrow-right", "check", "chevron-down", "chevron-left", "chevron-right", "chevron-up", "close",
                          "compare", "guess", "hint-bass", "hint-fx", "hint-lead", "hint-pad", "hint-perc", "info",
                          "keyboard", "lock", "midi", "minus", "more", "new-search", "play", "plus", "settings",
                          "stop", "undo", "unlock", "warning" };
    float x = 24, y = 80;
    for (const char* icon : icons)
    {
        // The joined file name is a temporary that lives until the end of this statement, so the
        // raw pointer is valid for the call but must not be kept in a variable.
        const auto data = ui::loadEmbeddedAsset ((juce::String (icon) + ".svg").toRawUTF8());
        if (auto drawable = juce::Drawable::createFromImageData (data.getData(), data.getSize()))
            drawable->drawWithin (g, { x, y, 32, 32 }, juce::RectanglePlacement::centred, 1.0f);
        view.painter().drawLabel (g, "note", x + 16, y + 48, icon, tokenColour ("muted"), ui::justifyCentre, 70);
        x += 76;
        // Cells are 76 wide from x 24, so the fourteenth starts at 1012 and the next would start
        // at 1088. The 28 icons make two full rows, at y 80 and 160.
        if (x > 1040)
        {
            x = 24;
            y += 80;
        }
    }
    const auto sheet = ui::loadEmbeddedAsset ("sheet.svg");
    // The sheet is scaled to fit inside the box with its proportions kept, and placed against the
    // left edge.
    if (auto drawable = juce::Drawable::createFromImageData (sheet.getData(), sheet.getSize()))
        drawable->drawWithin (g, { 24, 420, 336, 192 }, juce::RectanglePlacement::xLeft, 1.0f);
}

// With neither a set-up nor a drawing, paintState paints the view just as it was constructed.
// These objects are never read again; they exist for their constructors, which add the states to
// the list before main runs.
const RegisterSnapshot frame { { "frame", nullptr, nullptr } };
const RegisterSnapshot primitives { { "primitives", nullptr, drawPrimitives } };
const RegisterSnapshot artwork { { "artwork", nullptr, drawArtwork } };
} // namespace
} // namespace quillotone::snapshots
