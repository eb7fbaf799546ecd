// The element table's rows with their tooltips and click actions, and the rules read from them.

#include "ui/elements/ElementTable.h"

#include "guess/GuessEngine.h"
#include "params/LockGroups.h"
#include "ui/design/DesignTokens.h"
#include "ui/geometry/HistoryStripGeometry.h"
#include "ui/geometry/OverlayGeometry.h"
#include "ui/view/QuillotoneView.h"

#include <array>
#include <cmath>
#include <cstring>

namespace quillotone::ui
{
// Splits element ids, a word with an optional argument after a colon, and looks the word up in one
// constexpr table that holds a row per kind. A row gives the kind's press, popover, focus, Return
// and saving rules and points to its tooltip and click functions. Click functions receive an
// ElementClick with the argument already parsed and act through the session link, the view or the
// interface state. The rule functions at the end start from elementInfoOf and fall back to a
// default when an id has no row. Rows stand in the order of ElementKind, so a kind also serves as
// an index into the table.
ElementId ElementId::parse (const juce::String& id)
{
    const int colon = id.indexOfChar (':');
    if (colon < 0)
        return { id, {} };
    return { id.substring (0, colon), id.substring (colon + 1) };
}

// Cuts at the last colon, so the first part may hold colons itself: "a:b:3" gives "a:b" and "3".
// Segments and steppers use it because their choice or delta comes last. Without a colon the whole
// text is the first part and the second is empty.
std::pair<juce::String, juce::String> splitAtLastColon (const juce::String& argument)
{
    const int colon = argument.lastIndexOfChar (':');
    if (colon < 0)
        return { argument, {} };
    return { argument.substring (0, colon), argument.substring (colon + 1) };
}

// Cuts at the first colon, so all later colons stay in the second part: "a:b:3" gives "a" and
// "b:3". Pick rows use it, with the parameter index in front.
std::pair<juce::String, juce::String> splitAtFirstColon (const juce::String& argument)
{
    const int colon = argument.indexOfChar (':');
    if (colon < 0)
        return { argument, {} };
    return { argument.substring (0, colon), argument.substring (colon + 1) };
}

// Reads the number at the start of the text and gives 0 when there is none, so a click whose
// argument is missing or not a number arrives with number 0. Handlers that must tell "0" from such
// text compare the argument itself, as answerCompare does.
int leadingInt (const juce::String& text)
{
    return text.getIntValue();
}

namespace
{
// ---- Tooltips -------------------------------------------------------------------------------------
juce::String lockTooltip (const juce::String& groupId, const SessionLink& session, const std::vector<float>&)
{
    return session.isLocked (session.lockGroupIndex (groupId)) ? "Unlock: guesses may change it" : "Lock: guesses leave it alone";
}

juce::String relevanceTooltip (const juce::String& groupId, const SessionLink& session, const std::vector<float>& relevance)
{
    const int group = session.lockGroupIndex (groupId);
    const auto& groups = params::lockGroups();
    if (group < 0 || group >= static_cast<int> (groups.size()))
        return {};
    // The relevance list may be shorter than the list of groups; a group past its end counts as
    // 0%.
    const float value = group < static_cast<int> (relevance.size()) ? relevance[static_cast<std::size_t> (group)] : 0.0f;
    // nearbyint follows the current rounding mode, by default to the nearest whole number with
    // halves going to the even one: 0.125 becomes 12 and 0.375 becomes 38.
    const auto percent = static_cast<long> (std::nearbyint (static_cast<double> (value) * 100.0));
    return juce::String (groups[static_cast<std::size_t> (group)].label) + " matters " + juce::String (percent) + "% to this search";
}

juce::String historyTooltip (const juce::String& argument, const SessionLink& session, const std::vector<float>&)
{
    // The argument is an index into the history, which may have changed since the id was made, so
    // it is checked before use. The number shown comes from stripPlace and not from the index.
    const int index = argument.getIntValue();
    const auto& history = session.history();
    if (index < 0 || index >= static_cast<int> (history.size()))
        return {};
    const auto& entry = history[static_cast<std::size_t> (index)];
    juce::String text = "Sound " + juce::String (stripPlace (history, index)) + ": ";
    // An entry answered on the slider or from four returns here, so its text carries no rating,
    // jump or edit note.
    if (entry.answer == 1)
        return text + "kept on the slider";
    if (entry.answer == 2)
        return text + "picked from four";
    // Ratings 1 to 5 map to words 0 to 4. A missing rating or one outside that range reads
    // "unrated", which also keeps the index inside the word list.
    if (entry.rating.has_value() && *entry.rating >= 1 && *entry.rating <= 5)
        text << ratingWords[static_cast<std::size_t> (*entry.rating - 1)];
    else
        text << "unrated";
    if (entry.kind == 1)
        text << ", a jump";
    if (entry.fromTweak)
        text << ", your edit";
    return text;
}

juce::String tileTooltip (const juce::String& argument, const SessionLink&, const std::vector<float>&)
{
    // Tile ids count from 0 and the text counts from 1: "tile:0" is described as sound 1.
    const auto number = juce::String (argument.getIntValue() + 1);
    return "Sound " + number + " of 4. Click or press " + number + " to hear it.";
}

juce::String answerSwitchTooltip (const juce::String& argument, const SessionLink&, const std::vector<float>&)
{
    if (argument == "0")
        return "Answer by sliding between two sounds";
    if (argument == "1")
        return "Rate this sound instead (1 to 5)";
    return {};
}

juce::String sliderTooltip (const juce::String&, const SessionLink&, const std::vector<float>&)
{
    return "Drag to hear the sounds between. Arrows step; Return keeps it.";
}

juce::String noneTooltip (const juce::String&, const SessionLink&, const std::vector<float>&)
{
    return "None is close: guess again from further away (0)";
}

juce::String guessTooltip (const juce::String&, const SessionLink&, const std::vector<float>&)
{
    return "Keep what you're hearing and guess again (Return)";
}

// ---- Clicks ---------------------------------------------------------------------------------------
void newSearch (ElementClick& c) { c.session.newSearch(); }

void undoNewSearch (ElementClick& c)
{
    // Both conditions are checked at the moment of the click, since the undo period may have run
    // out or the session become busy after the button was drawn.
    if (c.session.undoOpen (c.view.nowMs()) && ! c.session.isBusy())
        c.session.undoNewSearch();
}

// performAction has already called closeAll when this runs, because a toggling element does not
// keep the popovers. The new state therefore comes from the flag taken before the click; inverting
// the current one would open the popover again instead of closing it.
void toggleSettings (ElementClick& c) { c.view.popovers.settings = ! c.settingsWasOpen; }
void togglePreviewPopover (ElementClick& c) { c.view.popovers.preview = ! c.previewWasOpen; }
void togglePreview (ElementClick& c) { c.session.togglePreview(); }
void setPreviewMode (ElementClick& c) { c.session.setPreviewMode (c.number); }
void toggleCompare (ElementClick& c) { c.session.toggleCompare(); }

void answerCompare (ElementClick& c)
{
    // Compares the text and not the number, because a missing or unreadable argument would read as
    // 0 and count as an answer.
    if (c.argument == "1" || c.argument == "0")
        c.session.answerCompare (c.argument == "1");
}

void noneOfThese (ElementClick& c)
{
    // Passes true where the view's guessNext passes false, and does nothing unless a gallery is
    // waiting for an answer.
    if (c.session.galleryPending())
        c.session.proposeNext (true);
}

void auditionTile (ElementClick& c) { c.session.auditionTile (c.number); }
// Number 1 turns rating on; any other number, including the 0 of a missing argument, turns it off.
void setRateMode (ElementClick& c) { c.session.setRateMode (c.number == 1); }
void rate (ElementClick& c) { c.session.rate (c.number); }
void guessNext (ElementClick& c) { c.view.guessNext(); }
void recallHistory (ElementClick& c) { c.session.recallHistory (c.number); }

void toggleHint (ElementClick& c)
{
    // The number is clamped before it indexes the categories: 9 picks entry 4 and -1 picks entry
    // 0.
    c.session.toggleHint (hintChipCategories[static_cast<std::size_t> (juce::jlimit (0, 4, c.number))]);
}

void showPage (ElementClick& c) { c.view.navigation.page = c.number; }
void unlockAll (ElementClick& c) { c.session.unlockAll(); }

void toggleKeyboard (ElementClick& c)
{
    // The null argument stands for the undo manager, so showing or hiding the keyboard is not an
    // undoable change.
    c.interfaceState.setProperty ("keyboard", ! c.view.keyboardShown(), nullptr);
}

// Tab ids count from 0 while envelopeTab counts from 1, as buildDisplayShape expects: "envtab:0"
// selects envelope 1.
void showEnvelopeTab (ElementClick& c) { c.view.navigation.envelopeTab = c.number + 1; }

void toggleLock (ElementClick& c)
{
    // A negative index means that no lock group has this id, and the click then changes no lock.
    const int group = c.session.lockGroupIndex (c.argument);
    if (group >= 0)
        c.session.toggleLock (group);
}

void togglePower (ElementClick& c)
{
    const int i = c.view.paramIndex (c.argument);
    // Sets the normalised value directly: choice 1 goes to 0 and any other choice goes to 1. An id
    // that names no parameter has a negative index and is ignored.
    if (i >= 0)
        c.view.setParameter (i, c.view.choiceOf (i) == 1 ? 0.0f : 1.0f);
}

void selectSegment (ElementClick& c)
{
    const auto [parameterId, choice] = splitAtLastColon (c.argument);
    const int i = c.view.paramIndex (parameterId);
    // The choice in the id is in the parameter's plain unit, so it is converted first;
    // setParameter takes the normalised value.
    if (i >= 0)
        c.view.setParameter (i, c.view.normalisedOf (i, static_cast<float> (leadingInt (choice))));
}

void step (ElementClick& c)
{
    // For "step:pv_note:-1" the argument is "pv_note:-1", which gives target "pv_note" and delta
    // -1. The two Preview names are tested first because they belong to the session; other targets
    // are looked up as parameters, and an unknown one is ignored.
    const auto [target, deltaText] = splitAtLastColon (c.argument);
    const int delta = leadingInt (deltaText);
    if (target == "pv_note")
        c.session.stepPreviewNote (delta);
    else if (target == "pv_len")
        c.session.stepPreviewLength (delta);
    else if (const int i = c.view.paramIndex (target); i >= 0)
        c.view.stepParameter (i, delta);
}

void startRename (ElementClick& c) { c.view.startRename (c.number); }

void pickChoice (ElementClick& c)
{
    const auto [index, choice] = splitAtFirstColon (c.argument);
    // A pick row names its parameter by index and not by id, so the index is checked against the
    // parameter list before use.
    const int i = leadingInt (index);
    if (i >= 0 && i < static_cast<int> (c.view.parameters.size()))
        c.view.setParameter (i, c.view.normalisedOf (i, static_cast<float> (leadingInt (choice))));
    // Pick rows keep the popovers open in performAction, so the list has to be closed here. This
    // also happens when the index was out of range and no value was set.
    c.view.popovers.pickList.open = false;
}

void setPreviewChord (ElementClick& c) { c.session.setPreviewChord (c.number); }
// The ids count from 0 and the session's rates from 1: "pv_rate:0" sets rate 1.
void setPreviewHitsRate (ElementClick& c) { c.session.setPreviewHitsRate (c.number + 1); }
void togglePreviewAccent (ElementClick& c) { c.session.togglePreviewAccent(); }
void toggleGlide (ElementClick& c) { c.session.toggleGlide(); }
void toggleAutoPreview (ElementClick& c) { c.session.toggleAutoPreview(); }

void setWindowSize (ElementClick& c)
{
    // onScale may be unset, and calling an empty std::function would throw. The number is clamped
    // to the list of scales, so too large a number picks the last one.
    if (c.view.onScale)
        c.view.onScale (windowScales[static_cast<std::size_t> (juce::jlimit (0, static_cast<int> (windowScales.size()) - 1, c.number))]);
}

// ---- The table ------------------------------------------------------------------------------------
using K = ElementKind;
using P = Press;
using R = PopoverRule;
using F = Focus;
using Ret = ReturnKey;
using S = SavedSetting;
// Names for the two values of the argument column, so that a row tells whether its ids carry a
// colon and an argument.
constexpr bool plain = false, withArgument = true;

// A new kind needs a row at its place in ElementKind and a larger array size. Words must stay
// unique, as the lookup takes the first match. A null click leaves performAction nothing to run,
// though it still applies the popover rule. byParameter means that the answer depends on the
// parameter named in the id: popoverRuleOf resolves it for popovers and clickChangesSavedSetting
// for saving.
constexpr std::array<ElementKindInfo, 39> table { {
    // kind               word               argument      press            popovers        focus       Return          saved          tooltip              click
    { K::newSearch,       "new",             plain,        P::click,        R::closes,      F::pill,    Ret::click,     S::no,         nullptr,             newSearch },
    { K::undoNewSearch,   "undo",            plain,        P::click,        R::closes,      F::pill,    Ret::click,     S::no,         nullptr,             undoNewSearch },
    { K::settings,        "settings",        plain,        P::click,        R::toggles,     F::pill,    Ret::click,     S::no,         nullptr,             toggleSettings },
    { K::previewSettings, "previewSettings", plain,        P::click,        R::toggles,     F::pill,    Ret::click,     S::no,         nullptr,             togglePreviewPopover },
    { K::play,            "play",            plain,        P::click,        R::closes,      F::square,  Ret::click,     S::no,         nullptr,             togglePreview },
    { K::previewMode,     "mode",            withArgument, P::click,        R::closes,      F::pill,    Ret::click,     S::yes,        nullptr,             setPreviewMode },
    { K::compare,         "ab",              plain,        P::click,        R::closes,      F::pill,    Ret::click,     S::no,         nullptr,             toggleCompare },
    { K::compareAnswer,   "abr",             withArgument, P::click,        R::closes,      F::pill,    Ret::click,     S::no,         nullptr,             answerCompare },
    { K::noneOfThese,     "none",            plain,        P::click,        R::closes,      F::pill,    Ret::click,     S::no,         noneTooltip,         noneOfThese },
    { K::tile,            "tile",            withArgument, P::click,        R::closes,      F::pill,    Ret::guessNext, S::no,         tileTooltip,         auditionTile },
    { K::answerSwitch,    "answer",          withArgument, P::click,        R::closes,      F::pill,    Ret::click,     S::no,         answerSwitchTooltip, setRateMode },
    { K::rating,          "rate",            withArgument, P::click,        R::closes,      F::pill,    Ret::click,     S::no,         nullptr,             rate },
    { K::answerSlider,    "slide",           plain,        P::answerSlider, R::closes,      F::pill,    Ret::guessNext, S::no,         sliderTooltip,       nullptr },
    { K::guessNext,       "guess",           plain,        P::click,        R::closes,      F::pill,    Ret::guessNext, S::no,         guessTooltip,        guessNext },
    { K::historyEntry,    "hist",            withArgument, P::click,        R::closes,      F::skipped, Ret::click,     S::no,         historyTooltip,      recallHistory },
    { K::historyBar,      "histbar",         plain,        P::historyBar,   R::closes,      F::skipped, Ret::click,     S::no,         nullptr,             nullptr },
    { K::hint,            "hint",            withArgument, P::click,        R::closes,      F::pill,    Ret::click,     S::no,         nullptr,             toggleHint },
    { K::pageTab,         "page",            withArgument, P::click,        R::closes,      F::pill,    Ret::click,     S::no,         nullptr,             showPage },
    { K::unlockAll,       "unlock",          plain,        P::click,        R::closes,      F::pill,    Ret::click,     S::no,         nullptr,             unlockAll },
    { K::keyboardSwitch,  "kb",              plain,        P::click,        R::closes,      F::pill,    Ret::click,     S::no,         nullptr,             toggleKeyboard },
    { K::envelopeTab,     "envtab",          withArgument, P::click,        R::closes,      F::pill,    Ret::click,     S::no,         nullptr,             showEnvelopeTab },
    { K::lock,            "lock",            withArgument, P::click,        R::closes,      F::square,  Ret::click,     S::no,         lockTooltip,         toggleLock },
    { K::relevance,       "rel",             withArgument, P::click,        R::closes,      F::skipped, Ret::click,     S::no,         relevanceTooltip,    nullptr },
    { K::powerSwitch,     "on",              withArgument, P::click,        R::closes,      F::square,  Ret::click,     S::no,         nullptr,             togglePower },
    { K::knob,            "knob",            withArgument, P::dragUpDown,   R::byParameter, F::square,  Ret::nothing,   S::no,         nullptr,             nullptr },
    { K::menuField,       "menu",            withArgument, P::pickList,     R::toggles,     F::pill,    Ret::pickList,  S::no,         nullptr,             nullptr },
    { K::segment,         "seg",             withArgument, P::click,        R::byParameter, F::pill,    Ret::click,     S::no,         nullptr,             selectSegment },
    { K::stepper,         "step",            withArgument, P::click,        R::byParameter, F::skipped, Ret::click,     S::byParameter, nullptr,            step },
    { K::amountSlider,    "hs",              withArgument, P::dragAcross,   R::closes,      F::pill,    Ret::nothing,   S::no,         nullptr,             nullptr },
    { K::macroName,       "rename",          withArgument, P::click,        R::closes,      F::pill,    Ret::click,     S::no,         nullptr,             startRename },
    { K::pianoKey,        "key",             withArgument, P::pianoKey,     R::closes,      F::skipped, Ret::click,     S::no,         nullptr,             nullptr },
    { K::popover,         "popover",         plain,        P::passive,      R::keeps,       F::skipped, Ret::click,     S::no,         nullptr,             nullptr },
    { K::pickRow,         "pick",            withArgument, P::click,        R::keeps,       F::pill,    Ret::click,     S::no,         nullptr,             pickChoice },
    { K::previewChord,    "pv_chord",        withArgument, P::click,        R::keeps,       F::pill,    Ret::click,     S::yes,        nullptr,             setPreviewChord },
    { K::previewHitsRate, "pv_rate",         withArgument, P::click,        R::keeps,       F::pill,    Ret::click,     S::yes,        nullptr,             setPreviewHitsRate },
    { K::previewAccent,   "pv_accent",       plain,        P::click,        R::keeps,       F::pill,    Ret::click,     S::yes,        nullptr,             togglePreviewAccent },
    { K::glide,           "glide",           plain,        P::click,        R::keeps,       F::pill,    Ret::click,     S::yes,        nullptr,             toggleGlide },
    { K::autoPreview,     "auto",            plain,        P::click,        R::keeps,       F::pill,    Ret::click,     S::yes,        nullptr,             toggleAutoPreview },
    { K::windowSize,      "size",            withArgument, P::click,        R::keeps,       F::pill,    Ret::click,     S::no,         nullptr,             setWindowSize },
} };

// Being constexpr, it lets the order be checked while compiling. A row missing at the end is
// caught too: the array fills up with a zeroed row, whose kind 0 does not match its index.
constexpr bool rowsInKindOrder()
{
    for (std::size_t i = 0; i < table.size(); ++i)
        if (static_cast<std::size_t> (table[i].kind) != i)
            return false;
    return true;
}
// rowOf turns a kind straight into an index, so without this check a misplaced row would give one
// kind the click, tooltip and rules of another.
static_assert (rowsInKindOrder(), "the element table lists the kinds in the order of ElementKind");

// The id of each plain kind, and the word and colon each kind's ids start with.
struct Words
{
    // The ids are filled in for kinds with an argument too, where they are the bare word that
    // elementWord returns.
    std::array<juce::String, table.size()> ids, prefixes;

    Words()
    {
        for (std::size_t i = 0; i < table.size(); ++i)
        {
            ids[i] = table[i].word;
            prefixes[i] = juce::String (table[i].word) + ":";
        }
    }
};

const Words& words()
{
    // Built on the first call and kept until the program ends, which is why elementId and
    // elementWord can return references into it.
    static const Words w;
    return w;
}

std::size_t rowOf (ElementKind kind) noexcept
{
    return static_cast<std::size_t> (kind);
}

// The parameter (or Preview setting) a parameter control's id names.
juce::String controlParameter (const juce::String& id)
{
    // A knob's argument is the parameter id as a whole. Segments and steppers append a choice or
    // delta, which is cut off: "step:pv_len:1" gives "pv_len".
    const auto [kind, argument] = ElementId::parse (id);
    return kind == "knob" ? argument : splitAtLastColon (argument).first;
}
} // namespace

std::span<const ElementKindInfo> elementTable() noexcept
{
    return table;
}

const ElementKindInfo& elementInfo (ElementKind kind) noexcept
{
    return table[rowOf (kind)];
}

const ElementKindInfo* elementInfoOf (const juce::String& id) noexcept
{
    const int colon = id.indexOfChar (':');
    const auto wordLength = static_cast<std::size_t> (colon < 0 ? id.length() : colon);
    // All three tests must hold. The colon must be there exactly when the kind takes an argument,
    // so "tile" alone finds no row. The lengths must agree, so "tiles:1" does not pass for "tile".
    // The words are plain ASCII, so strlen and the string's character count measure the same
    // thing.
    for (const auto& row : table)
        if (row.hasArgument == (colon >= 0) && std::strlen (row.word) == wordLength && id.startsWith (row.word))
            return &row;
    return nullptr;
}

std::optional<ElementKind> elementKindOf (const juce::String& id) noexcept
{
    if (const auto* row = elementInfoOf (id))
        return row->kind;
    return std::nullopt;
}

// Tests one kind without searching the table. A kind with an argument matches by its word and
// colon, so "hist:3" is a history entry while "histbar" is not; a plain kind must equal the whole
// id.
bool isElement (const juce::String& id, ElementKind kind)
{
    const auto row = rowOf (kind);
    return table[row].hasArgument ? id.startsWith (words().prefixes[row]) : id == words().ids[row];
}

const juce::String& elementId (ElementKind kind)
{
    // Checked in debug builds. For a kind with an argument the result would be the bare word,
    // which elementInfoOf matches to no row; elementWord is the call for that word.
    jassert (! table[rowOf (kind)].hasArgument);
    return words().ids[rowOf (kind)];
}

const juce::String& elementWord (ElementKind kind)
{
    return words().ids[rowOf (kind)];
}

// Use it for kinds that take an argument: an id with a colon made from a plain kind finds no row
// in elementInfoOf.
juce::String elementId (ElementKind kind, const juce::String& argument)
{
    return words().prefixes[rowOf (kind)] + argument;
}

juce::String elementId (ElementKind kind, int argument)
{
    return words().prefixes[rowOf (kind)] + juce::String (argument);
}

// Resolves byParameter from the parameter's name, so callers do not receive that value. A knob for
// a parameter starting with "voice_" keeps the settings popover, while a knob for an ordinary
// parameter closes the popovers. An id without a row closes them as well.
PopoverRule popoverRuleOf (const juce::String& id)
{
    const auto* row = elementInfoOf (id);
    if (row == nullptr)
        return PopoverRule::closes;
    if (row->popovers != PopoverRule::byParameter)
        return row->popovers;
    const auto parameter = controlParameter (id);
    if (parameter.startsWith ("voice_") || parameter == "quality")
        return PopoverRule::keepsSettings;
    if (parameter.startsWith ("pv_"))
        // The Preview popover's steppers keep the popovers open as its other cells do; their
        // middles drag like knobs while the popover is open.
        return row->kind == ElementKind::stepper ? PopoverRule::keeps : PopoverRule::keepsPreview;
    return PopoverRule::closes;
}

// Differs from clickKeepsPopovers in one case: a toggling element passes here but does not keep
// the popovers there.
bool passesOpenPopovers (const juce::String& id, bool settingsOpen, bool previewOpen)
{
    switch (popoverRuleOf (id))
    {
        case PopoverRule::keeps:
        case PopoverRule::toggles: return true;
        case PopoverRule::keepsSettings: return settingsOpen;
        case PopoverRule::keepsPreview: return previewOpen;
        case PopoverRule::closes:
        case PopoverRule::byParameter: break;
    }
    return false;
}

bool clickKeepsPopovers (const juce::String& id, bool settingsOpen, bool previewOpen)
{
    switch (popoverRuleOf (id))
    {
        case PopoverRule::keeps: return true;
        case PopoverRule::keepsSettings: return settingsOpen;
        case PopoverRule::keepsPreview: return previewOpen;
        // Toggling elements let performAction close everything first; their click then opens their
        // own popover if it was shut before. Clicking the settings button while the preview
        // popover is open thus swaps the two.
        case PopoverRule::toggles:
        case PopoverRule::closes:
        case PopoverRule::byParameter: break;
    }
    return false;
}

bool clickChangesSavedSetting (const juce::String& id)
{
    const auto* row = elementInfoOf (id);
    if (row == nullptr || row->saved == SavedSetting::no)
        return false;
    // Rows marked yes count whatever their argument. What remains is byParameter, where the name
    // decides: "step:pv_note:1" changes a saved setting, and a stepper for a parameter without the
    // "pv_" prefix does not.
    return row->saved == SavedSetting::yes || controlParameter (id).startsWith ("pv_");
}

// Tells whether the kind has a tooltip function. The text can still be empty, for example for a
// history index out of range.
bool hasTooltip (const juce::String& id) noexcept
{
    const auto* row = elementInfoOf (id);
    return row != nullptr && row->tooltip != nullptr;
}

juce::String tooltipText (const juce::String& id, const SessionLink& session, const std::vector<float>& relevance)
{
    const auto* row = elementInfoOf (id);
    if (row == nullptr || row->tooltip == nullptr)
        return {};
    return row->tooltip (ElementId::parse (id).argument, session, relevance);
}

// A non-empty id without a row can take the focus, in line with pressOf and returnKeyOf, which
// treat such an id as something to click.
bool isFocusable (const juce::String& id) noexcept
{
    if (id.isEmpty())
        return false;
    const auto* row = elementInfoOf (id);
    return row == nullptr || row->focus != Focus::skipped;
}

bool hasSquareFocusRing (const juce::String& id) noexcept
{
    const auto* row = elementInfoOf (id);
    return row != nullptr && row->focus == Focus::square;
}

// An id without a row is pressed like a button.
Press pressOf (const juce::String& id) noexcept
{
    const auto* row = elementInfoOf (id);
    return row != nullptr ? row->press : Press::click;
}

// True for the controls whose value is dragged, the knob and amount slider rows. Menu fields,
// segments and steppers also change parameters but have other presses, so they give false.
bool isParameterControl (const juce::String& id) noexcept
{
    const auto press = pressOf (id);
    return press == Press::dragUpDown || press == Press::dragAcross;
}

// Return clicks an id without a row. Tiles and the answer slider have guessNext here instead of
// their own click, so Return on them moves on to the next guess.
ReturnKey returnKeyOf (const juce::String& id) noexcept
{
    const auto* row = elementInfoOf (id);
    return row != nullptr ? row->returnKey : ReturnKey::click;
}
} // namespace quillotone::ui
