#pragma once

// The interface component (QuillotoneView): its state records, frame, parameter access, actions and renaming.

#include "ui/design/LayoutDocument.h"
#include "ui/drawing/ValueSource.h"
#include "ui/elements/ElementTable.h"
#include "ui/elements/HitRegion.h"
#include "ui/geometry/HistoryStripGeometry.h"
#include "ui/paint/PaintCaches.h"
#include "ui/paint/ViewPainter.h"
#include "ui/view/SessionLink.h"
#include "ui/view/ViewState.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillotone
{
class QuillotoneProcessor;
}

namespace quillotone::ui
{
// Registry indices of one modulation matrix slot's parameters, -1 when unknown.
struct ModMatrixSlot
{
    int source = -1;
    int destination = -1;
    int amount = -1;
};

inline constexpr float designWidth = 1100.0f;
inline constexpr float designHeight = 700.0f;

// The whole interface: one component of 1100 x 700 design px that the editor scales. Its state
// lives in small records by area, which the painters read and tests set; every paint registers the
// element ids of what it drew in the hit list, and input hit-tests that list and acts on the ids as
// the element table says.
class QuillotoneView : public juce::Component,
                       public juce::Timer
{
public:
    explicit QuillotoneView (QuillotoneProcessor& processor);
    ~QuillotoneView() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusLost (FocusChangeType) override;
    void parentHierarchyChanged() override;
    void timerCallback() override;

    // ---- State, by area ------------------------------------------------------------------------
    NavigationState navigation;
    InputState input;
    PopoverState popovers;
    AnswerMarks answer;
    AnimationState animation;
    RenameState rename;
    PaintCaches caches;
    PollState poll;
    // The regions of the last paint, in registration order.
    std::vector<HitRegion> hitList;
    // The editor pages read from the layout document.
    std::vector<LayoutPage> pages;
    // The host parameter of each registry entry, in registry order.
    std::vector<juce::RangedAudioParameter*> parameters;

    // ---- Frame ---------------------------------------------------------------------------------
    // Copies the guess engine's confidence, best entry and relevance and stamps the animations.
    void syncFromController();
    // One tick's poll of the parameters, the session and the meters: true when the view must be
    // repainted (something it shows changed, or an animation runs); poll.changedArea says where.
    bool pollForChanges();
    // The parts that animate on their own, and that paint skips when they lie outside its clip.
    static juce::Rectangle<int> headerArea() noexcept { return { 0, 0, 1100, 44 }; }
    static juce::Rectangle<int> meterArea() noexcept { return { 912, 15, 54, 14 }; }
    static juce::Rectangle<int> guessPanelArea() noexcept { return { 0, 44, 1100, 208 }; }
    void setScale (float newScale);
    // Asks the editor for a window scale.
    std::function<void (float)> onScale;
    // The largest window scale whose window fits the display it is on, from the editor; empty when
    // every size fits.
    std::function<float()> largestScale;
    bool windowScaleFits (float windowScale) const;
    // The millisecond clock of every time stamp; tests may replace it.
    std::function<double()> clock;
    double nowMs() const;
    // A painter bound to this view and its hit list, to draw single controls with.
    ViewPainter painter();

    // ---- What the painters read ----------------------------------------------------------------
    const SessionLink& session() const noexcept { return sessionLink; }
    bool keyboardShown() const;
    // Whether a control's show condition holds now (envelope tab, or a parameter's value text).
    bool controlShown (const LayoutControl&) const;
    // The history strip as it is painted and scrolled: the shown entries plus the pending offer.
    HistoryStripLayout historyStrip() const;
    // The standalone program has no audio device open: the header says where to choose one.
    bool noAudioOutput() const;
    // Whether the on-screen keyboard shows a note down (from any source).
    bool noteShownDown (int note) const;
    const juce::Drawable* headerLockup() const noexcept { return lockup.get(); }
    const std::array<ModMatrixSlot, 8>& matrixSlots() const noexcept { return slots; }

    // ---- Hit regions and actions ---------------------------------------------------------------
    juce::String elementAt (juce::Point<float> point) const;
    juce::Rectangle<float> regionOf (const juce::String& id) const;
    void togglePickList (int parameter, juce::Rectangle<float> anchor);
    void performAction (const juce::String& id);
    juce::StringArray focusableIds() const;
    void guessNext();
    void setSliderFromX (float x);

    // ---- Parameter access ----------------------------------------------------------------------
    int paramIndex (const juce::String& id) const;
    float normalisedValue (int index) const;
    float plainValue (int index) const;
    float displayedValue (int index) const;
    // A choice or switch parameter's plain value as a whole number; 0 for an unknown index.
    int choiceOf (int index) const;
    void setParameter (int index, float normalised);
    void stepParameter (int index, int delta);
    // The normalised value one whole step (delta) away from an integer parameter's value.
    float steppedValue (int index, int delta) const;
    juce::String valueText (int index) const;
    // The value text a stepper shows: without " st", which its label or unit already says.
    juce::String stepperText (int index) const;
    bool isGroupLocked (const juce::String& groupId) const;
    float modulationAmount (int index) const;
    ValueSource values() const;
    // The normalised value of a plain value, snapped to a legal value of the parameter.
    float normalisedOf (int index, float plain) const;

    // ---- Macro renaming ------------------------------------------------------------------------
    void startRename (int macro);
    static juce::Identifier macroNameKey (int macro);
    // The centre of macro m's knob (0 to 3) in the macros module whose top left corner is given.
    static juce::Point<float> macroCentre (juce::Point<float> moduleTopLeft, int macro);
    // The most characters a macro's name keeps.
    static constexpr int macroNameLength = 16;
    juce::String macroName (int macro) const;

    // How long the wheel rests before its hold on a parameter ends.
    static constexpr double wheelRestMs = 300.0;

private:
    QuillotoneProcessor* processor;
    SessionLink sessionLink;
    std::unique_ptr<juce::Drawable> lockup;
    std::array<ModMatrixSlot, 8> slots {};
    std::vector<int> destinationIndices;

    // ---- Frame ---------------------------------------------------------------------------------
    juce::Rectangle<int> tooltipRow() const noexcept;
    SessionMarks sessionMarks() const;
    void takeKeyboardWhileOpening();
    // When the view was first seen showing in its present window (-1 not yet), and for how long
    // after that it keeps the keyboard.
    double openedAtMs = -1.0;
    bool openingOver = false;
    static constexpr double openingMs = 1000.0;

    // ---- Input ---------------------------------------------------------------------------------
    bool handleFocusedParameterKey (const juce::KeyPress&);
    bool handleSliderKey (const juce::KeyPress&);
    void pressParameter (const juce::String& id, const juce::MouseEvent&);
    void dragHistoryBar (float x);
    void scrollHistory (float delta);
    void endParameterDrag();
    // The user's holds on parameters (a drag, a key, the wheel): while any holds a parameter, its
    // change gesture stays open and the session leaves it alone.
    bool userHolds (int index) const;
    void takeHold (int index);
    void letGoOf (int index);
    void holdForKey (int index, int keyCode);
    void endKeyHold();
    void holdForWheel (int index);
    void endWheelHold();
    // Ends the holds of a key that is up again and of a wheel that rests.
    void letGoOfIdleHolds();
    bool keyStillDown (int keyCode) const;
    // A held on-screen key whose press ended without a release reaching the view is let go.
    void releaseKeyWithoutPress();
    void releaseHeldNote();
    void setCursorFor (const juce::String& id);

    // ---- Paint root ----------------------------------------------------------------------------
    // Where the page and the keyboard lie in this paint and whether they changed since the last.
    struct PageAreas
    {
        bool keyboard = false;
        std::optional<juce::AffineTransform> deviceTransform; // none: painted directly
        juce::Rectangle<float> page, keys;
        PageAreaState pageState;
        KeyboardAreaState keysState;
        bool pageChanged = true, keysChanged = true;
        bool fromPictures = false; // both drawn from pictures: no ground needed under them
    };
    PageAreas pageAreasOf (juce::Graphics&) const;
    PageAreaState pageAreaState (float deviceScale) const;
    KeyboardAreaState keyboardAreaState (float deviceScale) const;
    void paintPage (juce::Graphics&, ViewPainter&, juce::Colour ground, PageAreas&);
    void paintKeys (juce::Graphics&, ViewPainter&, juce::Colour ground, PageAreas&);
    static bool pageShows (const juce::String& id, const std::vector<HitRegion>& pageRegions);
    void paintPart (juce::Graphics&, ViewPart, juce::Rectangle<float> bounds, const std::function<void()>& paintIt);
    // The pick list's first visible row, kept within its choices.
    void clampPickListRows();

    // ---- Macro renaming ------------------------------------------------------------------------
    void commitRename (juce::TextEditor* field, int macro);
    void cancelRename (juce::TextEditor* field);
    void retireRenameField();
    void writeMacroName (int macro, const juce::String& typed);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillotoneView)
};
} // namespace quillotone::ui
