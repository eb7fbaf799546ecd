#pragma once

// The painter of the view's areas (ViewPainter): what it paints from, the controls it draws, its painters.

#include "ui/design/LayoutDocument.h"
#include "ui/elements/HitRegion.h"
#include "ui/view/ViewState.h"

#include <juce_graphics/juce_graphics.h>

#include <limits>
#include <optional>
#include <vector>

namespace quillotone::ui
{
class QuillotoneView;
class SessionLink;

// Whether a stepper of the parameter shows its hover outline: while any of its ids is hovered.
bool stepperLitBy (const juce::String& hoverId, const juce::String& parameterId);

// Paints the areas of the view from its state records, its parameter reads and the session's
// read-only view, and registers the element ids of what it draws in a hit list. The painters live
// in files of their own, one per area of the window; the paint root (QuillotoneView::paint) makes
// one painter per paint and calls them in paint order. Tests make one (QuillotoneView::painter) to
// draw a single control.
class ViewPainter
{
public:
    ViewPainter (const QuillotoneView& view, std::vector<HitRegion>& hitList);

    // ---- What it paints from -------------------------------------------------------------------
    const QuillotoneView& view; // parameter reads, the layout pages, the processor's Interface tree
    const SessionLink& session;
    const NavigationState& navigation;
    const InputState& input;
    const PopoverState& popovers;
    const AnswerMarks& answer;
    const AnimationState& animation;
    const RenameState& rename;
    // The plain colour under the controls being painted (the module's panel, or transparent inside
    // a module's transparency layer); empty where anything else may lie under them.
    std::optional<juce::Colour> controlGround;

    double nowMs() const;
    void addHitRegion (juce::Rectangle<float> bounds, const juce::String& id);

    // ---- Text and controls ---------------------------------------------------------------------
    juce::Font fontFor (const juce::String& role) const;
    void drawLabel (juce::Graphics&, const juce::String& role, float x, float baseline, const juce::String& text,
                    juce::Colour colour, int justification, float maxWidth) const;
    // drawLabel over a plain ground colour that nothing drawn before covers where the text's ink goes:
    // the text comes from a cached picture (see PictureCache). Without a ground it draws directly.
    void drawLabelOn (std::optional<juce::Colour> ground, juce::Graphics&, const juce::String& role, float x, float baseline,
                      const juce::String& text, juce::Colour colour, int justification, float maxWidth) const;
    void drawKnob (juce::Graphics&, float cx, float cy, float radius, int parameter, bool hovered, bool dragged);
    void drawToggle (juce::Graphics&, float x, float y, bool on, const juce::String& id);
    // Cell i registers idPrefix, a colon and i. Cells from `available` on are unavailable: their
    // labels are faded and they register no id.
    void drawSegmented (juce::Graphics&, juce::Rectangle<float> bounds, const juce::StringArray& items, int selected,
                        const juce::String& idPrefix, juce::Colour selectedFill, juce::Colour selectedText,
                        juce::Colour trackFill, juce::Colour outline, float outlineWidth,
                        int available = std::numeric_limits<int>::max());
    void drawStepper (juce::Graphics&, juce::Rectangle<float> bounds, const juce::String& valueText,
                      const juce::String& parameterId, bool accent);
    void drawMenuField (juce::Graphics&, juce::Rectangle<float> bounds, const juce::String& text,
                        const juce::String& id, bool accent);
    void drawPanelButton (juce::Graphics&, juce::Rectangle<float> bounds, const juce::String& label,
                          const juce::String& id, bool on, juce::Colour band, juce::Colour onText, juce::Colour hover,
                          bool small, bool bold, bool disabled);
    void drawButton (juce::Graphics&, juce::Rectangle<float> bounds, const juce::String& label, const juce::String& id,
                     bool ghost, bool small);

    // ---- Painters, in paint order --------------------------------------------------------------
    void paintHeader (juce::Graphics&);
    void paintGuessPanel (juce::Graphics&);
    // The answer area in the panel's text, ground and hover colours.
    void paintAnswerPanel (juce::Graphics&, juce::Colour text, juce::Colour ground, juce::Colour hover);
    void paintPageBar (juce::Graphics&);
    void paintEditorArea (juce::Graphics&);
    void paintModuleFrames (juce::Graphics&, const LayoutModule&, juce::Rectangle<float> bounds);
    void paintControl (juce::Graphics&, const LayoutControl&);
    void paintMacros (juce::Graphics&, juce::Rectangle<float> bounds);
    void paintModMatrix (juce::Graphics&, juce::Rectangle<float> bounds);
    void paintKeyboard (juce::Graphics&);
    void paintToast (juce::Graphics&);
    void paintPickList (juce::Graphics&);
    void paintSettingsPopover (juce::Graphics&);
    void paintPreviewPopover (juce::Graphics&);
    void paintFocusRing (juce::Graphics&);
    void paintTooltips (juce::Graphics&);

private:
    std::vector<HitRegion>& hits;
};
} // namespace quillotone::ui
