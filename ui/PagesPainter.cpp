#include "ui/QuillotoneView.h"

// The page bar and the editor area of the current page: modules, macros, modulation matrix.
namespace quillotone::ui
{
void QuillotoneView::paintPageBar (juce::Graphics&) {}

void QuillotoneView::paintEditorArea (juce::Graphics&) {}
} // namespace quillotone::ui
