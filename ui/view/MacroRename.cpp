// Renaming a macro: the text field over its name, and the name kept in the "Interface" tree.

#include "ui/view/QuillotoneView.h"

#include "processor/QuillotoneProcessor.h"
#include "ui/design/DesignTokens.h"

#include <algorithm>

namespace quillotone::ui
{
namespace
{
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

juce::Point<float> QuillotoneView::macroCentre (juce::Point<float> moduleTopLeft, int macro)
{
    return { moduleTopLeft.x + 48.0f + static_cast<float> (macro % 2) * 80.0f, moduleTopLeft.y + 76.0f + static_cast<float> (macro / 2) * 92.0f };
}

juce::Identifier QuillotoneView::macroNameKey (int macro)
{
    return juce::Identifier ("macroName" + juce::String (macro + 1));
}

juce::String QuillotoneView::macroName (int macro) const
{
    return processor->interfaceState.getProperty (macroNameKey (macro), "Macro " + juce::String (macro + 1)).toString();
}

void QuillotoneView::writeMacroName (int macro, const juce::String& typed)
{
    auto name = typed.trim().substring (0, macroNameLength);
    if (name.isEmpty())
        name = "Macro " + juce::String (macro + 1);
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
    field->setBounds (juce::roundToInt (centre.x - 36.0f), juce::roundToInt (centre.y + 21.0f), 72, 16);

    field->onReturnKey = [this, field, macro] { commitRename (field, macro); };
    field->onFocusLost = [this, field, macro] { commitRename (field, macro); };
    field->onEscapeKey = [this, field] { cancelRename (field); };
    addAndMakeVisible (*field);
    field->grabKeyboardFocus();
}

void QuillotoneView::commitRename (juce::TextEditor* field, int macro)
{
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
    rename.retired.push_back (std::move (rename.field));
    field->setVisible (false);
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
