// The painter's texts and the controls every area draws: knobs, toggles, segmented rows, steppers, menus, buttons.

#include "ui/view/QuillotoneView.h"

#include "params/ParamRegistry.h"
#include "ui/design/DesignTokens.h"
#include "ui/drawing/DrawingPrimitives.h"
#include "ui/drawing/PictureCache.h"

#include <cmath>

namespace quillotone::ui
{
namespace
{
// Draws the shared controls and registers the areas where most of them react to the pointer. Each
// method picks its colours from the hover, press and open state, paints, and then adds its hit
// regions. Parts that look the same from frame to frame go through paintPicture, which uses the
// picture cache when controlGround holds a colour and otherwise draws straight away. Knob angles
// are in degrees and run from sweepStart over sweepRange, symmetric about 0.
constexpr float sweepStart = -135.0f;
// Ends at +135 and leaves a gap of 90 degrees, where drawKnob puts its change mark.
constexpr float sweepRange = 270.0f;

// Paints a control's picture from the cache where the ground under it is known, directly elsewhere.
void paintPicture (const std::optional<juce::Colour>& ground, juce::Graphics& g, juce::Rectangle<float> box,
                   const PictureCache::Shape& shape, const std::function<void (juce::Graphics&)>& draw)
{
    // Both branches run the same callback, so a control looks alike either way. The callers put
    // the colours and states that the callback uses into shape; a new input that alters the
    // drawing has to be added there too, or an outdated picture could be reused.
    if (ground)
        pictureCache().paint (g, box, shape, *ground, draw);
    else
        draw (g);
}

// The plain colour inside a pill filled with `field` over the ground, where the ground is opaque.
std::optional<juce::Colour> insideField (const std::optional<juce::Colour>& ground, juce::Colour field)
{
    // Over a missing or translucent ground the blended colour would not be what really lies behind
    // the text, so none is returned and drawLabelOn draws directly.
    if (! ground || ! ground->isOpaque())
        return std::nullopt;
    return blendedOnto (*ground, field);
}

// The same for a picture whose box is its text's ink.
void paintPicture (const std::optional<juce::Colour>& ground, juce::Graphics& g, const std::function<juce::Rectangle<float>()>& box,
                   const PictureCache::Shape& shape, const juce::String& text, const std::function<void (juce::Graphics&)>& draw)
{
    // The box comes as a function because measuring the ink is needed only for the cache; the
    // direct branch never calls it.
    if (ground)
        pictureCache().paint (g, box, shape, text, *ground, draw);
    else
        draw (g);
}

float knobAngle (float value)
{
    // Maps 0 to -135, 0.5 to 0 and 1 to +135. Values outside 0..1 are not clamped here; the
    // callers do that with limits of their own.
    return value * sweepRange + sweepStart;
}

bool isBipolar (const params::ParamDef& def)
{
    // True for a range that mirrors around zero: -24..24 passes, while 0..1 and -12..24 do not.
    // The tolerance absorbs float rounding in the two limits.
    return def.minValue < 0.0f && std::abs (def.minValue + def.maxValue) <= 1e-6f;
}

juce::Font roleAtHeight (const char* role, float height)
{
    // Sets a fixed height on the role's font and, unlike fontFor, does not take the window scale
    // into account.
    return DesignTokens::get().font (role).withHeight (height);
}
} // namespace

bool stepperLitBy (const juce::String& hoverId, const juce::String& parameterId)
{
    // The test looks for the parameter id inside the hover id, so the minus, the plus and the
    // value area of drawStepper all light the same outline.
    return hoverId.contains (parameterId);
}

ViewPainter::ViewPainter (const QuillotoneView& v, std::vector<HitRegion>& hitList)
    : view (v), session (v.session()), navigation (v.navigation), input (v.input), popovers (v.popovers), answer (v.answer),
      animation (v.animation), rename (v.rename), hits (hitList)
{
}

double ViewPainter::nowMs() const
{
    return view.nowMs();
}

void ViewPainter::addHitRegion (juce::Rectangle<float> bounds, const juce::String& id)
{
    // Regions are appended in painting order, so where two overlap, the one painted later comes
    // later in the list.
    hits.push_back ({ bounds, id });
}

juce::Font ViewPainter::fontFor (const juce::String& role) const
{
    return fontForScale (role, navigation.windowScale);
}

void ViewPainter::drawLabel (juce::Graphics& g, const juce::String& role, float x, float baseline,
                                const juce::String& text, juce::Colour colour, int justification, float maxWidth) const
{
    drawFittedText (g, fontFor (role), x, baseline, text, colour, justification, maxWidth);
}

void ViewPainter::drawLabelOn (std::optional<juce::Colour> ground, juce::Graphics& g, const juce::String& role, float x,
                                  float baseline, const juce::String& text, juce::Colour colour, int justification,
                                  float maxWidth) const
{
    // An empty text returns before any font is looked up or picture requested.
    if (text.isEmpty())
        return;
    const auto font = fontFor (role);
    // The pixel-grid font's pictures came out a level off at some edge pixels at scale 1: it draws directly.
    if (DesignTokens::get().isPixelGrid (role))
        ground.reset();
    using C = PictureCache;
    // The key holds all that shapes the text's pixels, floats as their bits. Since x and baseline
    // are included, the same text in another place counts as another picture. Typeface and style
    // join the text, separated by line breaks, so equal words in two fonts stay apart.
    paintPicture (ground, g, [&] { return fittedTextInk (font, x, baseline, text, justification, maxWidth); },
                  { textRun, C::bits (font.getHeight()), static_cast<std::uint32_t> (font.getStyleFlags()), colour.getARGB(),
                    static_cast<std::uint32_t> (justification), C::bits (maxWidth), C::bits (x), C::bits (baseline) },
                  font.getTypefaceName() + "\n" + font.getTypefaceStyle() + "\n" + text,
                  [&] (juce::Graphics& target) { drawFittedText (target, font, x, baseline, text, colour, justification, maxWidth); });
}

// Only the cap and the empty track are cached; the arcs, the dot and the change mark depend on
// values that move and are drawn over them each time. The caller supplies hovered and dragged, and
// no hit region is added here.
void ViewPainter::drawKnob (juce::Graphics& g, float cx, float cy, float r, int parameter, bool hovered, bool dragged)
{
    const auto& def = params::registry()[parameter];
    const float v = view.displayedValue (parameter);
    // The limits let a value overshoot its range slightly: 1.04 turns the knob to 145.8 degrees,
    // just past the end of the track.
    const float angle = knobAngle (juce::jlimit (-0.04f, 1.04f, v));
    // A parameter without a group is never locked.
    const bool locked = ! def.group.empty() && view.isGroupLocked (def.group);
    const bool gliding = session.glide (parameter).has_value();
    const auto mark = tokenColour (locked ? "muted" : "text");

    const auto cap = tokenColour (dragged ? "knob-cap-drag" : (hovered ? "knob-cap-hover" : "knob-cap"));
    const auto line = tokenColour ("line");
    const float track = r + 4.5f;
    const auto drawCapAndTrack = [&] (juce::Graphics& target)
    {
        target.setColour (cap);
        target.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
        strokeArc (target, arcPath (cx, cy, track, sweepStart, -sweepStart), line, 3.5f);
    };
    // The box reaches 2 px beyond the track's radius, enough for the 1.75 px that half of the 3.5
    // px stroke adds outside it.
    paintPicture (controlGround, g, { cx - track - 2.0f, cy - track - 2.0f, 2.0f * track + 4.0f, 2.0f * track + 4.0f },
                  { knobCapAndTrack, PictureCache::bits (r), cap.getARGB(), line.getARGB() }, drawCapAndTrack);
    // A bipolar knob fills from the middle: 0.25 draws from 0 to -67.5 degrees, where another knob
    // would fill from -135. The accent colour of a glide wins over the muted colour of a lock.
    strokeArc (g, arcPath (cx, cy, track, isBipolar (def) ? 0.0f : sweepStart, angle),
               gliding ? tokenColour ("accent") : mark, 3.5f);

    const float modulation = view.modulationAmount (parameter);
    // The modulation arc starts at the knob's own position and stops at the end of the range: 0.8
    // with +0.5 ends at 1, or 135 degrees. Amounts next to zero are skipped.
    if (std::abs (modulation) > 1e-4f)
        strokeArc (g, arcPath (cx, cy, r + 9.5f, angle, knobAngle (juce::jlimit (0.0f, 1.0f, v + modulation))),
                   tokenColour ("mod"), 2.0f);

    // The dot scales with the knob but never gets smaller than 2 px in radius: 10 gives 2, 20
    // gives 3.4.
    const float dot = std::max (0.17f * r, 2.0f);
    const auto dotCentre = pointAt (cx, cy, 0.58f * r, angle);
    g.setColour (mark);
    g.fillEllipse (dotCentre.x - dot, dotCentre.y - dot, 2.0f * dot, 2.0f * dot);

    // The change mark sits at the track's radius below the centre, inside the gap, so it touches
    // neither arc end. It stays away during a glide.
    if (session.isChanged (parameter) && ! gliding)
    {
        g.setColour (tokenColour ("accent"));
        g.fillEllipse (cx - 2.6f, cy + track - 2.6f, 5.2f, 5.2f);
    }
}

// Paints a 22 by 12 switch and adds a larger hit region, 28 by 20, so it is easier to hit.
void ViewPainter::drawToggle (juce::Graphics& g, float x, float y, bool on, const juce::String& id)
{
    const juce::Rectangle<float> pill (x, y, 22.0f, 12.0f);
    const auto fill = tokenColour ("text");
    // A switch that is on already has the bright outline, so hovering changes only one that is
    // off.
    const auto outline = tokenColour (on || input.hover == id ? "text" : "muted");
    const auto knob = tokenColour (on ? "ground" : "muted");
    paintPicture (controlGround, g, pill.expanded (1.0f), { toggleSwitch, on ? 1u : 0u, fill.getARGB(), outline.getARGB(), knob.getARGB() },
                  [&] (juce::Graphics& target)
                  {
                      if (on)
                          fillPill (target, pill, fill);
                      strokePill (target, pill, outline, 1.25f);
                      target.setColour (knob);
                      // The knob keeps 3 px to the nearer end in both states: x + 13 to x + 19
                      // when on, x + 3 to x + 9 when off.
                      target.fillEllipse (on ? x + 13.0f : x + 3.0f, y + 3.0f, 6.0f, 6.0f);
                  });
    addHitRegion ({ x - 3.0f, y - 4.0f, 28.0f, 20.0f }, id);
}

// Draws the track and selected pill as one picture, then the labels. Each available segment gets
// the hit id of idPrefix, a colon and its index, such as ":1" for the second.
void ViewPainter::drawSegmented (juce::Graphics& g, juce::Rectangle<float> b, const juce::StringArray& items,
                                    int selected, const juce::String& idPrefix, juce::Colour selectedFill,
                                    juce::Colour selectedText, juce::Colour trackFill, juce::Colour outline,
                                    float outlineWidth, int available)
{
    // An empty list gets width 0 instead of a division by zero; the track is still drawn, without
    // labels.
    const float cw = items.isEmpty() ? 0.0f : b.getWidth() / static_cast<float> (items.size());
    // The labels keep 5 px from their segment's edges, clear of the track and the selected pill.
    paintPicture (controlGround, g, b.expanded (outlineWidth),
                  { segmentedTrack, static_cast<std::uint32_t> (items.size()), static_cast<std::uint32_t> (selected),
                    selectedFill.getARGB(), trackFill.getARGB(), outline.getARGB(), PictureCache::bits (outlineWidth) },
                  [&] (juce::Graphics& target)
                  {
                      if (trackFill.getAlpha() != 0)
                          fillPill (target, b, trackFill);
                      strokePill (target, b, outline, outlineWidth);
                      // An index outside the list, such as -1, leaves no segment filled. The pill
                      // sits 2 px inside its segment, and the lower limit of 0 avoids a negative
                      // size in a tiny control.
                      if (selected >= 0 && selected < items.size())
                          fillPill (target, { b.getX() + static_cast<float> (selected) * cw + 2.0f, b.getY() + 2.0f,
                                              std::max (cw - 4.0f, 0.0f), std::max (b.getHeight() - 4.0f, 0.0f) },
                                    selectedFill);
                  });
    for (int i = 0; i < items.size(); ++i)
    {
        const float xi = b.getX() + static_cast<float> (i) * cw;
        const bool isSelected = i == selected, isAvailable = i < available;
        // Unselected labels lie on the track and use the selected pill's fill colour; the selected
        // one needs a colour that contrasts with that fill.
        const auto labelColour = isSelected ? selectedText : selectedFill;
        drawFittedText (g, roleAtHeight (isSelected ? "rating" : "label", 11.0f), xi + cw * 0.5f, b.getCentreY() + 4.0f, items[i],
                        isAvailable ? labelColour : labelColour.withMultipliedAlpha (0.45f), justifyCentre, cw - 10.0f);
        // Segments from index available onwards stay visible but dimmed, and without a hit region
        // they cannot be chosen.
        if (isAvailable)
            addHitRegion ({ xi, b.getY(), cw, b.getHeight() }, idPrefix + ":" + juce::String (i));
    }
}

// Draws the field with its minus and plus signs, the value between them, and three hit regions for
// stepping down, stepping up and the value itself.
void ViewPainter::drawStepper (juce::Graphics& g, juce::Rectangle<float> b, const juce::String& text,
                                  const juce::String& parameterId, bool accent)
{
    const float x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight(), cy = b.getCentreY();
    const auto field = tokenColour ("field"), muted = tokenColour ("muted");
    const auto outline = tokenColour (stepperLitBy (input.hover, parameterId) ? "muted" : "line");
    // The value text keeps 15 px from the ends, clear of the signs.
    paintPicture (controlGround, g, b.expanded (1.0f), { stepperField, field.getARGB(), outline.getARGB(), muted.getARGB() },
                  [&] (juce::Graphics& target)
                  {
                      fillPill (target, b, field);
                      strokePill (target, b, outline, 1.0f);
                      juce::Path signs;
                      signs.startNewSubPath (x + 4.5f, cy);
                      signs.lineTo (x + 10.5f, cy);
                      signs.startNewSubPath (x + w - 10.5f, cy);
                      signs.lineTo (x + w - 4.5f, cy);
                      signs.startNewSubPath (x + w - 7.5f, cy - 3.0f);
                      signs.lineTo (x + w - 7.5f, cy + 3.0f);
                      target.setColour (muted);
                      target.strokePath (signs, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
                  });

    // The text lies on the field, not on the control's ground, so the cache needs the colour of
    // the field blended over that ground.
    drawLabelOn (insideField (controlGround, field), g, "value", x + w * 0.5f, cy + 4.0f, text, tokenColour (accent ? "accent" : "text"),
                 justifyCentre, w - 30.0f);

    // The three regions meet without overlapping: at a width of 60 they cover 0 to 14, 46 to 60,
    // and 14 to 46 between them. The step direction travels in the id after the parameter, and the
    // middle carries the knob kind for the same parameter.
    addHitRegion ({ x, y, 14.0f, h }, elementId (ElementKind::stepper, parameterId + ":-1"));
    addHitRegion ({ x + w - 14.0f, y, 14.0f, h }, elementId (ElementKind::stepper, parameterId + ":1"));
    addHitRegion ({ x + 14.0f, y, w - 28.0f, h }, elementId (ElementKind::knob, parameterId));
}

void ViewPainter::drawMenuField (juce::Graphics& g, juce::Rectangle<float> b, const juce::String& text,
                                    const juce::String& id, bool accent)
{
    const float cy = b.getCentreY(), right = b.getRight();
    const int parameter = view.paramIndex (ElementId::parse (id).argument);
    // The test for a negative index keeps a field whose id names no parameter from looking open,
    // even if the pick list holds the same negative value.
    const bool open = popovers.pickList.open && parameter >= 0 && popovers.pickList.parameter == parameter;

    const auto field = tokenColour ("field"), muted = tokenColour ("muted");
    // Open outranks hover, so the field keeps its bright outline while the pointer is elsewhere in
    // the list.
    const auto outline = tokenColour (open ? "text" : (input.hover == id ? "muted" : "line"));
    // The text ends 20 px before the right end, clear of the chevron drawn with the field.
    paintPicture (controlGround, g, b.expanded (1.0f), { menuField, field.getARGB(), outline.getARGB(), muted.getARGB() },
                  [&] (juce::Graphics& target)
                  {
                      fillPill (target, b, field);
                      strokePill (target, b, outline, 1.0f);
                      juce::Path chevron;
                      chevron.startNewSubPath (right - 15.0f, cy - 2.0f);
                      chevron.lineTo (right - 11.5f, cy + 1.5f);
                      chevron.lineTo (right - 8.0f, cy - 2.0f);
                      target.setColour (muted);
                      target.strokePath (chevron, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
                  });
    drawLabelOn (insideField (controlGround, field), g, "menu", b.getX() + 10.0f, cy + 4.0f, text, tokenColour (accent ? "accent" : "text"),
                 justifyLeft, b.getWidth() - 30.0f);

    addHitRegion (b, id);
}

// Band is the outline and the label colour, and becomes the fill when the button is on, with the
// label then in onText. These colours come from the caller, so the button can sit on a coloured
// panel.
void ViewPainter::drawPanelButton (juce::Graphics& g, juce::Rectangle<float> b, const juce::String& label,
                                      const juce::String& id, bool on, juce::Colour band, juce::Colour onText,
                                      juce::Colour hover, bool small, bool bold, bool disabled)
{
    {
        // The transparency covers fill, outline and label together, and its scope closes before
        // the hit region is added.
        const ScopedTransparency layer (g, disabled ? 0.45f : 1.0f);
        if (on)
            fillPill (g, b, band);
        else if (input.hover == id && ! disabled)
            fillPill (g, b, hover);
        strokePill (g, b, band, 1.5f);
        // The bold label has a fixed height of 13, and its baseline sits 1 px lower than that of
        // the other fonts.
        const auto font = bold ? roleAtHeight ("rating", 13.0f) : fontFor (small ? "button-small" : "button");
        drawFittedText (g, font, b.getCentreX(), b.getCentreY() + (bold ? 5.0f : 4.0f), label, on ? onText : band,
                        justifyCentre, b.getWidth() - 16.0f);
    }
    // A disabled button registers nothing, so it can neither be clicked nor become the hovered
    // element through this region.
    if (! disabled)
        addHitRegion (b, id);
}

// A ghost button has no outline and shows hover by its label colour; the other kind keeps its
// label and brightens the outline.
void ViewPainter::drawButton (juce::Graphics& g, juce::Rectangle<float> b, const juce::String& label,
                                 const juce::String& id, bool ghost, bool small)
{
    const bool hovered = input.hover == id;
    juce::Colour labelColour = tokenColour ("text");
    // Pressed counts only for the outlined kind, which stays bright while it is held even if the
    // hover has moved on.
    if (ghost)
        labelColour = tokenColour (hovered ? "text" : "muted");
    else
        strokePill (g, b, tokenColour (hovered || input.pressed == id ? "text" : "line-strong"), 1.25f);
    drawLabel (g, small ? "button-small" : "button", b.getCentreX(), b.getCentreY() + 4.0f, label, labelColour,
               justifyCentre, b.getWidth() - 16.0f);
    addHitRegion (b, id);
}
} // namespace quillotone::ui
