/*
 * Reads and writes parameters by registry index, converting between the host's normalised values,
 * plain values and display text, and handles the renaming of macros. Writes go through
 * setParameter, which opens a change gesture unless the user already holds the parameter.
 * displayedValue follows a running glide, where normalisedValue and plainValue report the
 * parameter itself. Macro names live in the interfaceState tree and are edited in a temporary text
 * field, which is retired first and deleted later because its own callbacks close it.
 */
#include "ui/QuillotoneView.h"

#include "params/ParamRegistry.h"
#include "params/ValueTexts.h"
#include "processor/QuillotoneProcessor.h"
#include "ui/DesignTokens.h"

#include <cmath>

namespace quillotone::ui
{
namespace
{
// The glide display swings past its target by at most this much of the range.
constexpr float glideOvershootCap = 0.04f;

// Where the macros module sits: its x and the keyboard top of its page (the third), or where the
// embedded layout has it when the pages lack it.
juce::Point<float> macrosModuleAnchor (const std::vector<LayoutPage>& pages)
{
    if (pages.size() > 2)
        if (const auto* macros = pages[2].findModule ("macros"))
            return { macros->x, pages[2].keyboardTop };
    return { 908.0f, 290.0f };
}
} // namespace

int QuillotoneView::paramIndex (const juce::String& id) const
{
    return params::paramIndexOf (id.toStdString());
}

float QuillotoneView::normalisedValue (int index) const
{
    return parameters[static_cast<std::size_t> (index)]->getValue();
}

float QuillotoneView::plainValue (int index) const
{
    const auto* parameter = parameters[static_cast<std::size_t> (index)];
    // The clamp keeps the input inside the 0 to 1 that the conversion expects; snapping then puts
    // the result on a legal step of the parameter's range.
    const float plain = parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getValue()));
    return parameter->getNormalisableRange().snapToLegalValue (plain);
}

int QuillotoneView::choiceOf (int index) const
{
    // An index of -1 from a failed lookup reads as choice 0. Rounding comes before the cast, which
    // would otherwise cut 2.9999 down to 2.
    return index < 0 ? 0 : static_cast<int> (params::roundHalfAway (plainValue (index)));
}

float QuillotoneView::normalisedOf (int index, float plain) const
{
    const auto* parameter = parameters[static_cast<std::size_t> (index)];
    return parameter->convertTo0to1 (parameter->getNormalisableRange().snapToLegalValue (plain));
}

float QuillotoneView::displayedValue (int index) const
{
    const auto glide = sessionLink.glide (index);
    if (! glide)
        return normalisedValue (index);
    const float eased = DesignTokens::get().ease ("marcato", static_cast<float> (glide->progress));
    float v = glide->from + (glide->to - glide->from) * eased;
    // The cap applies in the direction of travel. Gliding from 0.2 to 0.6 with an eased progress
    // of 1.2 gives 0.68, which is cut to 0.64; a downward glide is held at 0.04 below its target.
    // The last clamp matters near the ends, where a target of 1.0 could otherwise show 1.04.
    v = glide->from <= glide->to ? std::min (v, glide->to + glideOvershootCap) : std::max (v, glide->to - glideOvershootCap);
    return juce::jlimit (0.0f, 1.0f, v);
}

void QuillotoneView::setParameter (int index, float normalised)
{
    // Inside a hold of this parameter its gesture is already open; otherwise the change is a
    // gesture of its own.
    const bool held = userHolds (index);
    if (! held)
        sessionLink.beginUserGesture (index);
    parameters[static_cast<std::size_t> (index)]->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalised));
    if (! held)
        sessionLink.endUserGesture (index);
    sessionLink.forgetChange (index);
}

float QuillotoneView::steppedValue (int index, int delta) const
{
    const auto& def = params::registry()[index];
    // The value is rounded before the step is added, so steps land on whole numbers: 11.6 with a
    // delta of 1 becomes 12, then 13. At either end of the range the clamp leaves the value at the
    // limit.
    const float current = params::roundHalfAway (plainValue (index));
    const float target = juce::jlimit (def.minValue, def.maxValue, current + static_cast<float> (delta));
    return normalisedOf (index, target);
}

void QuillotoneView::stepParameter (int index, int delta)
{
    setParameter (index, steppedValue (index, delta));
}

juce::String QuillotoneView::valueText (int index) const
{
    return params::valueToText (params::registry()[index], plainValue (index));
}

juce::String QuillotoneView::stepperText (int index) const
{
    return valueText (index).replace (" st", "");
}

bool QuillotoneView::isGroupLocked (const juce::String& groupId) const
{
    return sessionLink.isLocked (sessionLink.lockGroupIndex (groupId));
}

float QuillotoneView::modulationAmount (int index) const
{
    // Adds up the amounts of the matrix slots that are aimed at this parameter, in plain units and
    // without a clamp: amounts of 0.5 and 0.25 give 0.75.
    float sum = 0.0f;
    const int destinations = static_cast<int> (destinationIndices.size());
    for (const auto& slot : slots)
    {
        // A slot with an unknown parameter carries -1, which must not reach the parameter list as
        // an index.
        if (slot.source < 0 || slot.destination < 0 || slot.amount < 0)
            continue;
        // Source choice 0 adds nothing, whatever the slot's amount says.
        if (choiceOf (slot.source) == 0)
            continue;
        // The destination's choice number is a position in destinationIndices, which holds
        // registry indices. Choice 0 is passed over, and entries of -1 match no real parameter.
        const int d = choiceOf (slot.destination);
        if (d > 0 && d < destinations && destinationIndices[static_cast<std::size_t> (d)] == index)
            sum += plainValue (slot.amount);
    }
    return sum;
}

ValueSource QuillotoneView::values() const
{
    // Both functions capture this view, so the source must not be used after the view is gone.
    ValueSource source;
    source.displayed = [this] (const char* id) { return displayedValue (paramIndex (id)); };
    source.plain = [this] (const char* id)
    {
        const int i = paramIndex (id);
        const auto* parameter = parameters[static_cast<std::size_t> (i)];
        // Starts from the displayed value, not the parameter's own, so a reader of plain values
        // follows a glide too, in legal steps.
        const float plain = parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, displayedValue (i)));
        return parameter->getNormalisableRange().snapToLegalValue (plain);
    };
    return source;
}

juce::Identifier QuillotoneView::macroNameKey (int macro)
{
    // Macros count from 0 in code and from 1 in the stored key: macro 0 is kept under
    // "macroName1".
    return juce::Identifier ("macroName" + juce::String (macro + 1));
}

juce::String QuillotoneView::macroName (int macro) const
{
    return processor->interfaceState.getProperty (macroNameKey (macro), "Macro " + juce::String (macro + 1)).toString();
}

void QuillotoneView::writeMacroName (int macro, const juce::String& typed)
{
    // Trimming comes before the cut, so leading spaces do not use up the character limit. A blank
    // entry falls back to the default name, "Macro 1" for macro 0.
    auto name = typed.trim().substring (0, macroNameLength);
    if (name.isEmpty())
        name = "Macro " + juce::String (macro + 1);
    // The null undo manager keeps renames out of any undo history.
    processor->interfaceState.setProperty (macroNameKey (macro), name, nullptr);
}

void QuillotoneView::startRename (int macro)
{
    if (macro < 0 || macro > 3)
        return;
    // A field still open (its name clicked away from) keeps what was typed in it.
    if (rename.field != nullptr)
    {
        if (rename.macro >= 0)
            writeMacroName (rename.macro, rename.field->getText());
        retireRenameField();
    }

    // Set after the old field is retired, because retireRenameField resets the macro to -1.
    rename.macro = macro;
    rename.field = std::make_unique<juce::TextEditor>();
    auto* field = rename.field.get();
    const auto& tokens = DesignTokens::get();
    field->setFont (tokens.font ("label"));
    field->setJustification (juce::Justification::centred);
    field->setInputRestrictions (macroNameLength);
    field->setColour (juce::TextEditor::backgroundColourId, tokens.colour ("field"));
    field->setColour (juce::TextEditor::textColourId, tokens.colour ("text"));
    field->setColour (juce::TextEditor::outlineColourId, tokens.colour ("line-strong"));
    field->setColour (juce::TextEditor::focusedOutlineColourId, tokens.colour ("text"));
    field->setText (macroName (macro), true);
    field->selectAll();

    // Over the macro's name, which is drawn under its knob.
    const auto centre = macroCentre (macrosModuleAnchor (pages), macro);
    // The field is 72 wide and starts 36 left of the knob's centre, which centres it: a knob at x
    // 100 gives a field from 64 to 136.
    field->setBounds (juce::roundToInt (centre.x - 36.0f), juce::roundToInt (centre.y + 21.0f), 72, 16);

    // Each callback carries its own field, so a late call from a retired field can be told from
    // one by the current field.
    field->onReturnKey = [this, field, macro] { commitRename (field, macro); };
    field->onFocusLost = [this, field, macro] { commitRename (field, macro); };
    field->onEscapeKey = [this, field] { cancelRename (field); };
    addAndMakeVisible (*field);
    field->grabKeyboardFocus();
}

void QuillotoneView::commitRename (juce::TextEditor* field, int macro)
{
    // Return and loss of focus can both arrive for one edit. The first commit retires the field,
    // so the second no longer matches and writes nothing.
    if (field == nullptr || field != rename.field.get() || macro != rename.macro || macro < 0)
        return;
    writeMacroName (macro, field->getText());
    retireRenameField();
    grabKeyboardFocus();
    repaint();
}

void QuillotoneView::cancelRename (juce::TextEditor* field)
{
    if (field == nullptr || field != rename.field.get())
        return;
    // The stored name was never touched while typing, so dropping the field is enough to cancel.
    retireRenameField();
    grabKeyboardFocus();
    repaint();
}

// Closes the open field; it is deleted on a later message, after its own callbacks have returned.
void QuillotoneView::retireRenameField()
{
    rename.macro = -1;
    if (rename.field == nullptr)
        return;
    auto* field = rename.field.get();
    // Moved out before the field is hidden: hiding it can take its focus and fire onFocusLost, and
    // commitRename then ignores the call because the field is no longer the current one.
    rename.retired.push_back (std::move (rename.field));
    field->setVisible (false);
    // The view may be deleted before this message runs, hence the SafePointer; the retired fields
    // then go with it. The raw field pointer is only compared, never dereferenced.
    juce::MessageManager::callAsync ([view = juce::Component::SafePointer<QuillotoneView> (this), field]
    {
        if (view == nullptr)
            return;
        auto& retired = view->rename.retired;
        retired.erase (std::remove_if (retired.begin(), retired.end(), [field] (const auto& f) { return f.get() == field; }),
                       retired.end());
        view->repaint();
    });
}
} // namespace quillotone::ui
