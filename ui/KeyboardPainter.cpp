#include "ui/QuillotoneView.h"

// The on-screen keyboard.
namespace quillotone::ui
{
void QuillotoneView::paintKeyboard (juce::Graphics&) {}
} // namespace quillotone::ui
