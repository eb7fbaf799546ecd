#pragma once

// The element table: every kind of element id and what a click, a press, Return, the focus and the popovers do.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace juce
{
class ValueTree;
}

namespace quillotone::ui
{
class QuillotoneView;
class SessionLink;

// An element id split at its first colon: "tile:2" is kind "tile", argument "2".
struct ElementId
{
    juce::String kind;
    juce::String argument;

    static ElementId parse (const juce::String& id);
};

// The two values of "seg:" and "step:" arguments (split at the last colon) and of "pick:"
// arguments (split at the first colon).
std::pair<juce::String, juce::String> splitAtLastColon (const juce::String& argument);
std::pair<juce::String, juce::String> splitAtFirstColon (const juce::String& argument);
// The leading decimal integer of a text, 0 when there is none.
int leadingInt (const juce::String& text);

// Every kind of element a painter registers in the hit list. Its id is the kind's word alone
// ("guess") or the word, a colon and an argument ("tile:2"), as the table says.
enum class ElementKind : std::uint8_t
{
    newSearch,       // "new"
    undoNewSearch,   // "undo" on the toast
    settings,        // the header's settings button
    previewSettings, // the preview settings chevron
    play,
    previewMode,     // "mode:" 0 Note, 1 Chord, 2 Hits
    compare,         // "ab"
    compareAnswer,   // "abr:1" warmer than best, "abr:0" colder
    noneOfThese,     // "none"
    tile,            // "tile:" 0 to 3
    answerSwitch,    // "answer:" 0 Slide, 1 Rate
    rating,          // "rate:" 1 to 5
    answerSlider,    // "slide"
    guessNext,       // "guess"
    historyEntry,    // "hist:" and a history index
    historyBar,      // "histbar"
    hint,            // "hint:" 0 to 4
    pageTab,         // "page:"
    unlockAll,       // "unlock"
    keyboardSwitch,  // "kb": hide or show the on-screen keyboard
    envelopeTab,     // "envtab:" 0 to 2
    lock,            // "lock:" and a lock-group id
    relevance,       // "rel:" and a lock-group id
    powerSwitch,     // "on:" and a parameter id
    knob,            // "knob:" and a parameter id (also a stepper's middle and a popover's value field)
    menuField,       // "menu:" and a parameter id
    segment,         // "seg:" parameter id ":" choice
    stepper,         // "step:" parameter id (or pv_note, pv_len) ":" delta
    amountSlider,    // "hs:" and a parameter id
    macroName,       // "rename:" 0 to 3
    pianoKey,        // "key:" and a MIDI note
    popover,         // a popover's background
    pickRow,         // "pick:" parameter index ":" choice
    previewChord,    // "pv_chord:"
    previewHitsRate, // "pv_rate:"
    previewAccent,   // "pv_accent"
    glide,           // "Glide to each guess"
    autoPreview,     // "auto": "Play each guess"
    windowSize,      // "size:" 0 to 4
};

// What a press on an element does.
enum class Press : std::uint8_t
{
    click,        // a press and a release over the same element run its click (pointing-hand cursor)
    passive,      // the same, under the normal cursor (a popover's background swallows clicks)
    dragUpDown,   // drags its parameter: up raises it
    dragAcross,   // drags its parameter: right raises it
    historyBar,   // drags the history strip's scroll
    answerSlider, // moves the answer slider while held
    pickList,     // opens or closes its menu field's pick list
    pianoKey,     // plays its note while held
};

// What an element does to the open popovers (the pick list, Settings, Preview).
enum class PopoverRule : std::uint8_t
{
    closes,        // its click closes them; while one is open, a press on it only closes it
    keeps,         // lies in a popover: a press goes through and its click keeps them open
    toggles,       // opens or closes one itself: a press goes through, its click closes the others first
    byParameter,   // a parameter's control: its parameter says (popoverRuleOf)
    keepsSettings, // as keeps, while the Settings popover is open
    keepsPreview,  // as keeps, while the Preview popover is open
};

// An element's place in the focus order (Tab) and the shape of its focus ring.
enum class Focus : std::uint8_t
{
    skipped,
    pill,
    square,
};

// What Return does while the element has the focus.
enum class ReturnKey : std::uint8_t
{
    click,     // its click
    guessNext, // "Guess next", as with no focus
    pickList,  // opens or closes its pick list
    nothing,
};

// Whether its click changes a setting saved in the session.
enum class SavedSetting : std::uint8_t
{
    no,
    yes,
    byParameter, // the Preview popover's steppers do
};

// What a click works on: the view, its road to the session and the clicked id's argument (its
// leading integer as number). The popovers were open as the flags say before the click's popover
// rule ran.
struct ElementClick
{
    QuillotoneView& view;
    SessionLink& session;
    juce::ValueTree& interfaceState;
    juce::String argument;
    int number = 0;
    bool settingsWasOpen = false;
    bool previewWasOpen = false;
};

// An element's tooltip from its argument, the session and the view's copy of the relevance per
// lock group; empty for none.
using TooltipText = juce::String (*) (const juce::String& argument, const SessionLink&, const std::vector<float>& relevance);
using ClickAction = void (*) (ElementClick&);

// One kind of element: its word, what input does to it, and what it shows.
struct ElementKindInfo
{
    ElementKind kind;
    const char* word;
    bool hasArgument;
    Press press;
    PopoverRule popovers;
    Focus focus;
    ReturnKey returnKey;
    SavedSetting saved;
    TooltipText tooltip; // null: none
    ClickAction click;   // null: a click only applies the popover rule and repaints
};

// The table, one row per kind in the order of ElementKind.
std::span<const ElementKindInfo> elementTable() noexcept;
const ElementKindInfo& elementInfo (ElementKind) noexcept;
// The row of an id's kind; none for an id that no painter registers.
const ElementKindInfo* elementInfoOf (const juce::String& id) noexcept;
std::optional<ElementKind> elementKindOf (const juce::String& id) noexcept;
// Whether an id is of the kind (without splitting it).
bool isElement (const juce::String& id, ElementKind);

// The id of a plain element ("guess"), and of a kind with its argument ("tile:2"); the word of a
// kind alone ("tile"), which a row of cells registers with a colon and each cell's number.
const juce::String& elementId (ElementKind);
const juce::String& elementWord (ElementKind);
juce::String elementId (ElementKind, const juce::String& argument);
juce::String elementId (ElementKind, int argument);

// The rule of a parameter control for the popovers: the voice settings and the quality live in
// the Settings popover, pv_note and pv_len in the Preview popover.
PopoverRule popoverRuleOf (const juce::String& id);
// While a popover is open, whether a press on the id goes through (otherwise it only closes it).
bool passesOpenPopovers (const juce::String& id, bool settingsOpen, bool previewOpen);
// Whether the id's click leaves the popovers open.
bool clickKeepsPopovers (const juce::String& id, bool settingsOpen, bool previewOpen);
bool clickChangesSavedSetting (const juce::String& id);
bool hasTooltip (const juce::String& id) noexcept;
juce::String tooltipText (const juce::String& id, const SessionLink&, const std::vector<float>& relevance);
bool isFocusable (const juce::String& id) noexcept;
// A focus ring square around the element (a knob, a lock, a power switch, the play disc), else a pill.
bool hasSquareFocusRing (const juce::String& id) noexcept;
// What a press on the id does; a click for an unknown id.
Press pressOf (const juce::String& id) noexcept;
// Knobs and amount sliders: pressed, wheeled, double-clicked and stepped by keys as their parameter.
bool isParameterControl (const juce::String& id) noexcept;
ReturnKey returnKeyOf (const juce::String& id) noexcept;
} // namespace quillotone::ui
