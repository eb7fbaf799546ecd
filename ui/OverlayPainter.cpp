#include "ui/QuillotoneView.h"

// Overlays above the page content: the new-search toast, the pick list, the Settings and Preview popovers and the tooltip.
namespace quillotone::ui
{
void QuillotoneView::paintToast (juce::Graphics&) {}

void QuillotoneView::paintPickList (juce::Graphics&) {}

void QuillotoneView::paintSettingsPopover (juce::Graphics&) {}

void QuillotoneView::paintPreviewPopover (juce::Graphics&) {}

void QuillotoneView::paintTooltips (juce::Graphics&) {}
} // namespace quillotone::ui
