#pragma once

#include "ui/ElementTable.h"
#include "ui/FrameCache.h"
#include "ui/GuessGeometry.h"
#include "ui/HitRegion.h"
#include "ui/LayoutDocument.h"
#include "ui/SessionLink.h"
#include "ui/ValueSource.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <bitset>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace quillotone
{
class QuillotoneProcessor;
}

namespace quillotone::ui
{
// Whether a stepper of the parameter shows its hover outline: while any of its ids is hovered.
bool stepperLitBy (const juce::String& hoverId, const juce::String& parameterId);

// Registry indices of one modulation matrix slot's parameters, -1 when unknown.
struct ModMatrixSlot
{
    int source = -1;
    int destination = -1;
    int amount = -1;
};

// A knob, horizontal-slider or history-bar drag from press to release.
struct DragRecord
{
    juce::String id;
    int parameter = -1; // -1 for the history bar
    juce::Point<float> press;
    float startValue = 0.0f;
    bool moved = false;
    // The pointer that pressed (the mouse, a pen, a finger): only its moves and its release count.
    juce::MouseInputSource::InputSourceType pointerType = juce::MouseInputSource::InputSourceType::mouse;
    int pointerIndex = 0;

    bool isFrom (const juce::MouseEvent& e) const noexcept
    {
        return e.source.getType() == pointerType && e.source.getIndex() == pointerIndex;
    }
};

// A parameter the user holds by keeping a key down on its focused control.
struct KeyHold
{
    int parameter = -1;
    int keyCode = 0;
};

// A parameter the user holds by turning the wheel over it, until the wheel rests.
struct WheelHold
{
    int parameter = -1;
    double lastNotchMs = 0.0;
};

// The open choice list of a menu field.
struct PickListState
{
    int parameter = -1;
    juce::Rectangle<float> anchor;
    int firstRow = 0;
    bool open = false;
};

inline constexpr float designWidth = 1100.0f;
inline constexpr float designHeight = 700.0f;

// What the page bar and the synth page paint from, with the device scale: while it stays the
// same, their cached picture is what they would paint. A painter of the page that reads anything
// more adds it here.
struct PageAreaState
{
    float deviceScale = 0.0f;
    float fontScale = 0.0f;
    int page = -1;
    int envelopeTab = 0;
    bool keyboard = false;
    juce::String hover;
    juce::String pressed;
    int dragParameter = -1;
    int openPickList = -1;
    int renameMacro = -1;
    juce::StringArray macroNames;
    std::vector<float> values; // each parameter's normalised and displayed value
    std::vector<bool> marks;   // each parameter's changed and gliding marks
    std::vector<bool> locks;   // each lock group's lock
    std::vector<float> relevance;

    bool operator== (const PageAreaState&) const = default;
};

// What the on-screen keyboard paints from.
struct KeyboardAreaState
{
    float deviceScale = 0.0f;
    float fontScale = 0.0f;
    std::bitset<128> down;

    bool operator== (const KeyboardAreaState&) const = default;
};

// What the page and the keyboard draw that may change while no parameter moves: the session's
// changed marks, running glides and locks, and the held keys.
struct SessionMarks
{
    std::size_t changedCount = 0;
    long long changedSum = 0;
    std::size_t glides = 0;
    unsigned long long locks = 0;
    std::bitset<128> keys;

    bool operator== (const SessionMarks&) const = default;
};

// The whole interface: one component of 1100 x 700 design px that the editor scales. Every
// painter draws its part and registers the element ids of what it drew in the hit list; input
// hit-tests that list and acts on the ids. Painters live in files of their own (one per area of
// the window) as members of this class.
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

    // ---- Frame ---------------------------------------------------------------------------------
    void syncFromController();
    // One tick's poll of the parameters, the session and the meters: true when the view must be
    // repainted (something it shows changed, or an animation runs).
    bool pollForChanges();
    // What the last poll found to repaint (design px): the whole view, or the parts that animate.
    juce::RectangleList<int> changedArea;
    // The parts that animate on their own, and that paint skips when they lie outside its clip.
    static juce::Rectangle<int> headerArea() noexcept { return { 0, 0, 1100, 44 }; }
    static juce::Rectangle<int> meterArea() noexcept { return { 912, 15, 54, 14 }; }
    static juce::Rectangle<int> guessPanelArea() noexcept { return { 0, 44, 1100, 208 }; }
    // The row of the window a tooltip at the anchor is drawn in.
    juce::Rectangle<int> tooltipRow() const noexcept;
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

    // ---- Layout and synth pages --------------------------------------------------------------
    void loadLayout();
    // Whether a control's show condition holds now (envelope tab, or a parameter's value text).
    bool controlShown (const LayoutControl&) const;
    // A choice or switch parameter's plain value as a whole number; 0 for an unknown index.
    int choiceOf (int index) const;
    // A held on-screen key whose press ended without a release reaching the view is let go.
    void releaseKeyWithoutPress();

    // ---- Hit regions and actions ---------------------------------------------------------------
    void addHitRegion (juce::Rectangle<float> bounds, const juce::String& id);
    juce::String elementAt (juce::Point<float> point) const;
    juce::Rectangle<float> regionOf (const juce::String& id) const;
    void togglePickList (int parameter, juce::Rectangle<float> anchor);
    void closePopovers();
    bool anyPopoverOpen() const noexcept { return pickList.open || settingsOpen || previewOpen; }
    void performAction (const juce::String& id);
    juce::StringArray focusableIds() const;
    void guessNext();
    void setSliderFromX (float x);
    bool keyboardShown() const;
    // The history strip as it is painted and scrolled: the shown entries plus the pending offer.
    HistoryStripLayout historyStrip() const;
    // The standalone program has no audio device open: the header says where to choose one.
    bool noAudioOutput() const;

    // ---- Parameter access ----------------------------------------------------------------------
    int paramIndex (const juce::String& id) const;
    float normalisedValue (int index) const;
    float plainValue (int index) const;
    float displayedValue (int index) const;
    void setParameter (int index, float normalised);
    void stepParameter (int index, int delta);
    // The normalised value one whole step (delta) away from an integer parameter's value.
    float steppedValue (int index, int delta) const;
    juce::String valueText (int index) const;
    // The value text a stepper shows: without " st", which its label or unit already says.
    juce::String stepperText (int index) const;
    bool isGroupLocked (const juce::String& groupId) const;
    float modulationAmount (int index) const;
    ValueSource values();
    // The normalised value of a plain value, snapped to a legal value of the parameter.
    float normalisedOf (int index, float plain) const;

    // ---- Macro renaming ------------------------------------------------------------------------
    void startRename (int macro);
    juce::TextEditor* renameField() const noexcept { return renameEditor.get(); }
    static juce::Identifier macroNameKey (int macro);
    // The centre of macro m's knob (0 to 3) in the macros module whose top left corner is given.
    static juce::Point<float> macroCentre (juce::Point<float> moduleTopLeft, int macro);
    // The most characters a macro's name keeps.
    static constexpr int macroNameLength = 16;
    juce::String macroName (int macro) const;

    // ---- Text and controls ---------------------------------------------------------------------
    juce::Font fontFor (const juce::String& role) const;
    void drawLabel (juce::Graphics&, const juce::String& role, float x, float baseline, const juce::String& text,
                    juce::Colour colour, int justification, float maxWidth) const;
    // drawLabel over a plain ground colour that nothing drawn before covers where the text's ink goes:
    // the text comes from a cached picture (see ControlBaseCache). Without a ground it draws directly.
    void drawLabelOn (std::optional<juce::Colour> ground, juce::Graphics&, const juce::String& role, float x, float baseline,
                      const juce::String& text, juce::Colour colour, int justification, float maxWidth) const;
    void drawKnob (juce::Graphics&, float cx, float cy, float radius, int parameter, bool hovered, bool dragged);
    void drawToggle (juce::Graphics&, float x, float y, bool on, const juce::String& id);
    // Cells from `available` on are unavailable: their labels are faded and they register no id.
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
    void paintModules (juce::Graphics&, const LayoutControl&, const LayoutModule&);
    void paintMacros (juce::Graphics&, juce::Rectangle<float> bounds);
    void paintModMatrix (juce::Graphics&, juce::Rectangle<float> bounds);
    void paintKeyboard (juce::Graphics&);
    void paintToast (juce::Graphics&);
    void paintPickList (juce::Graphics&);
    void paintSettingsPopover (juce::Graphics&);
    void paintPreviewPopover (juce::Graphics&);
    void paintFocusRing (juce::Graphics&);
    void paintTooltips (juce::Graphics&);

    // ---- Frame cache ---------------------------------------------------------------------------
    // The page bar with the synth page, and the keyboard, are drawn from pictures kept while what
    // they show stays the same; false paints them directly (tests compare the two).
    bool cachePaints = true;
    // A paint skips the parts of the view (header, guess panel, page, keyboard, toast) that lie
    // outside its clip; false paints them all (tests compare the two).
    bool skipPartsOutsideClip = true;
    FramePictures pictures;
    static constexpr int pagePicture = 0, keyboardPicture = 1;
    PageAreaState pageAreaState (float deviceScale) const;
    KeyboardAreaState keyboardAreaState (float deviceScale) const;

    // ---- State, read by the painters -----------------------------------------------------------
    QuillotoneProcessor* processor;
    SessionLink session;
    juce::AudioProcessorValueTreeState* parameterState;
    std::vector<juce::RangedAudioParameter*> parameters;
    std::vector<LayoutPage> pages;
    float scale = 1.0f;
    int currentPage = 0;
    int envelopeTab = 1; // 1 Amp, 2 Mod, 3 Pitch
    juce::String hoverId;
    juce::String pressedId;
    // The plain colour under the controls being painted (the module's panel, or transparent inside
    // a module's transparency layer); empty where anything else may lie under them.
    std::optional<juce::Colour> controlGround;
    std::vector<HitRegion> hitList;
    std::optional<DragRecord> drag;
    KeyHold keyHold;
    WheelHold wheelHold;
    // How long the wheel rests before its hold on a parameter ends.
    static constexpr double wheelRestMs = 300.0;
    PickListState pickList;
    bool settingsOpen = false;
    bool previewOpen = false;
    int heldNote = -1;
    std::optional<float> historyScroll;
    int renameMacro = -1;
    juce::String focusedId;
    bool sliderDragging = false;
    double sliderVisitedMin = 1.0, sliderVisitedMax = 1.0;
    int lastProposalCount = -1;
    bool keptOnSlider = false;
    int pickedTile = -1;
    std::vector<float> relevance;
    int bestIndex = -1;
    float confidence = 0.0f;
    int temperatureLevel = 0;
    int previousTemperatureLevel = 0;
    double temperatureChangedAt = -1.0;
    double historyGrewAt = -1.0;
    int historyLength = 0;
    bool syncedOnce = false;
    bool needsRefresh = true;
    juce::String tooltipId;
    double tooltipSince = 0.0;
    juce::Point<float> tooltipAnchor;
    std::array<float, 2> meterLevels {};
    std::vector<float> lastValues;
    std::unique_ptr<juce::Drawable> headerLockup;
    std::array<ModMatrixSlot, 8> matrixSlots {};
    std::vector<int> destinationIndices;
    SessionMarks lastMarks;
    SessionMarks sessionMarks() const;
    bool previewWasPlaying = false;
    bool undoWasOpen = false;
    bool noAudioOutputShown = false;

private:
    std::unique_ptr<juce::TextEditor> renameEditor;
    // Fields already committed or cancelled, deleted once their own callbacks have returned.
    std::vector<std::unique_ptr<juce::TextEditor>> retiredRenameFields;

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
    void takeKeyboardWhileOpening();
    // When the view was first seen showing in its present window (-1 not yet), and for how long
    // after that it keeps the keyboard.
    double openedAtMs = -1.0;
    bool openingOver = false;
    static constexpr double openingMs = 1000.0;
    void releaseHeldNote();
    void setCursorFor (const juce::String& id);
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
    void paintPage (juce::Graphics&, juce::Colour ground, PageAreas&);
    void paintKeys (juce::Graphics&, juce::Colour ground, PageAreas&);
    static bool pageShows (const juce::String& id, const std::vector<HitRegion>& pageRegions);

    // Parts of the view a paint skips where they lie outside its clip, keeping what they
    // registered in the hit list the last time they were painted.
    enum Part { headerPart, guessPanelPart, pagePart, keyboardPart, toastPart, partCount };
    void paintPart (juce::Graphics&, Part, juce::Rectangle<float> bounds, const std::function<void()>& paintIt);
    std::array<std::vector<HitRegion>, partCount> keptRegions;

    PageAreaState keptPageState;
    KeyboardAreaState keptKeyboardState;

    void commitRename (juce::TextEditor* field, int macro);
    void cancelRename (juce::TextEditor* field);
    void retireRenameField();
    void writeMacroName (int macro, const juce::String& typed);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillotoneView)
};
} // namespace quillotone::ui
