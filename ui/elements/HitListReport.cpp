// Writing the view's hit list in window pixels to the file that QUILLOTONE_HIT_LIST names.

#include "ui/elements/HitListReport.h"

namespace quillotone::ui
{
namespace
{
juce::File reportFile()
{
    // An unset variable and a relative path both end as an empty File, which reportHitList takes
    // as switched off.
    const auto path = juce::SystemStats::getEnvironmentVariable ("QUILLOTONE_HIT_LIST", {});
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

juce::String describe (const juce::Component& view, const std::vector<HitRegion>& hitList)
{
    const auto* window = view.getTopLevelComponent();
    const auto* peer = view.getPeer();
    // Dereferences the peer unchecked, so the caller has to rule out a view without one first.
    auto text = "window 0x" + juce::String::toHexString (reinterpret_cast<juce::pointer_sized_int> (peer->getNativeHandle())) + "\n";
    for (const auto& region : hitList)
    {
        const auto r = window->getLocalArea (&view, region.bounds).toNearestInt();
        text << r.getX() << ' ' << r.getY() << ' ' << r.getWidth() << ' ' << r.getHeight() << ' ' << region.id << '\n';
    }
    return text;
}
} // namespace

void reportHitList (const juce::Component& view, const std::vector<HitRegion>& hitList)
{
    // Looked up once per process; changing the variable later has no effect.
    static const auto file = reportFile();
    if (file == juce::File() || view.getPeer() == nullptr)
        return;
    static juce::String written;
    auto text = describe (view, hitList);
    // The remembered text advances only after a successful write, so a failed one is tried again
    // at the next call even if nothing moved.
    if (text != written && file.replaceWithText (text, false, false, "\n"))
        written = std::move (text);
}
} // namespace quillotone::ui
