#include "ui/QuillotoneView.h"

// The guess panel: history strip, thermometer, play and preview controls, answer area, Guess next.
namespace quillotone::ui
{
void QuillotoneView::paintGuessPanel (juce::Graphics&) {}
} // namespace quillotone::ui
