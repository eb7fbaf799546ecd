// Writes PNG pictures of the interface in named states at several window scales, for people
// reviewing the interface:  quillotone_snapshots FOLDER [STATE NAME FILTER]
#include "SnapshotStates.h"

#include <iostream>

namespace quillotone::snapshots
{
// The list is a static inside the function so that it is built on first use. RegisterSnapshot
// objects in other source files fill it during static initialisation, whose order between files is
// not fixed; a list at namespace scope might not exist yet when the first of them registers.
std::vector<SnapshotState>& snapshotStates()
{
    static std::vector<SnapshotState> states;
    return states;
}

// Processor and view are new for each call, so no state or scale can leak into another picture.
// The set-up runs once, but the painting runs twice.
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
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        if (state.draw)
        {
            // Wipes the first pass, whose soft edges would otherwise be painted twice and come out
            // heavier.
            g.fillAll (juce::Colour (0xFF0C0C0Bu));
            state.draw (g, view);
        }
        else
            view.paintEntireComponent (g, true);
    }
    return image;
}
} // namespace quillotone::snapshots

namespace
{
constexpr const char* usage =
    "usage: quillotone_snapshots FOLDER [FILTER]\n"
    "Writes PNG pictures of the interface in its named states, each at window scales 0.75, 1, 1.25, 1.5\n"
    "and 2, into FOLDER (made when it is missing); FILTER keeps the states whose names contain it.\n";

constexpr float scales[] { 0.75f, 1.0f, 1.25f, 1.5f, 2.0f };

int writeStates (const juce::File& folder, const juce::String& filter)
{
    // A folder that already exists counts as success.
    if (! folder.createDirectory())
    {
        std::cerr << "could not make the folder " << folder.getFullPathName() << "\n";
        return 1;
    }
    for (const auto& state : quillotone::snapshots::snapshotStates())
    {
        // The match is case-sensitive and may fall anywhere in the name: "page-filters" also keeps
        // "page-filters-env-amp". A filter that matches nothing writes no files and still returns
        // 0.
        if (filter.isNotEmpty() && ! juce::String (state.name).contains (filter))
            continue;
        for (float scale : scales)
        {
            const auto file = folder.getChildFile (juce::String (state.name) + "@" + juce::String (scale) + "x.png");
            // A FileOutputStream on an existing file appends to it, so an old picture would stay
            // in front of the new one.
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat png;
            // The stream is checked first, so nothing is painted for a file that cannot be opened.
            // One failure ends the run; pictures already written stay.
            if (! out.openedOk() || ! png.writeImageToStream (quillotone::snapshots::paintState (state, scale), out))
            {
                std::cerr << "could not write " << file.getFullPathName() << "\n";
                return 1;
            }
            std::cout << file.getFullPathName() << "\n";
        }
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::StringArray arguments (argv + 1, argc - 1);
    if (arguments.contains ("--help") || arguments.contains ("-h"))
    {
        std::cout << usage;
        return 0;
    }
    for (const auto& argument : arguments)
        if (argument.startsWithChar ('-'))
        {
            std::cerr << "unknown option " << argument << "\n" << usage;
            return 2;
        }
    if (arguments.isEmpty() || arguments.size() > 2)
    {
        std::cerr << usage;
        return 2;
    }
    // Must outlive every processor, view and image made below. Help and usage errors return before
    // the framework starts.
    juce::ScopedJuceInitialiser_GUI framework;
    // With one argument, arguments[1] is out of range and yields an empty string, which
    // writeStates takes as no filter.
    return writeStates (juce::File::getCurrentWorkingDirectory().getChildFile (arguments[0]), arguments[1]);
}
