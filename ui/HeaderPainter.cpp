#include "ui/QuillotoneView.h"

// The header bar: logo, search title, New search, meters, master level, settings button.
namespace quillotone::ui
{
void QuillotoneView::paintHeader (juce::Graphics&) {}
} // namespace quillotone::ui
