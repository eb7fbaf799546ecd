// Writes PNG pictures of the interface in named states at several window scales, for people
// reviewing the interface:  quillotone_snapshots [output folder] [state name filter]
#include "SnapshotStates.h"

#include <iostream>

namespace quillotone::snapshots
{
// The list is a local static, built on the first call. Registering objects in other files run
// before main in no fixed order between files, and this way the list exists for whichever comes
// first.
std::vector<SnapshotState>& snapshotStates()
{
    static std::vector<SnapshotState> states;
    return states;
}

namespace
{
// Builds a new processor and view for each picture, so nothing a state changes carries over to
// another state or scale. At 0.75 the 1100 by 700 design becomes 825 by 525 pixels.
juce::Image paintState (const SnapshotState& state, float scale)
{
    QuillotoneProcessor processor;
    ui::QuillotoneView view (processor);
    view.setScale (scale);
    if (state.setUp)
        state.setUp (processor, view);
    // A first paint fills the hit list that hover and focus states refer to.
    juce::Image image (juce::Image::RGB, juce::roundToInt (1100.0f * scale), juce::roundToInt (700.0f * scale), true);
    for (int pass = 0; pass < 2; ++pass)
    {
        // Made anew in each pass, so the scale is applied once and not multiplied by the previous
        // pass.
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        if (state.draw)
        {
            // Opaque, so it hides what the first pass drew.
            g.fillAll (juce::Colour (0xFF0C0C0Bu));
            state.draw (g, view);
        }
        else
            view.paintEntireComponent (g, true);
    }
    return image;
}
} // namespace
} // namespace quillotone::snapshots

int main (int argc, char** argv)
{
    using namespace quillotone::snapshots;
    // Has to outlive every component and image made below, so it comes first.
    juce::ScopedJuceInitialiser_GUI framework;
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (argc > 1 ? argv[1] : "snapshots");
    const juce::String filter = argc > 2 ? argv[2] : "";
    folder.createDirectory();

    for (const auto& state : snapshotStates())
    {
        // Matches any part of the name, with case respected.
        if (filter.isNotEmpty() && ! juce::String (state.name).contains (filter))
            continue;
        for (float scale : { 0.75f, 1.0f, 1.5f, 2.0f })
        {
            const auto file = folder.getChildFile (juce::String (state.name) + "@" + juce::String (scale) + "x.png");
            // juce::FileOutputStream writes at the end of an existing file, so an older picture
            // has to go first.
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat png;
            // One failure ends the whole run with exit code 1; pictures already written stay in
            // the folder.
            if (! out.openedOk() || ! png.writeImageToStream (paintState (state, scale), out))
            {
                std::cerr << "could not write " << file.getFullPathName() << "\n";
                return 1;
            }
            std::cout << file.getFullPathName() << "\n";
        }
    }
    return 0;
}
