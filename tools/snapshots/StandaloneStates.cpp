// Pictures of what only the standalone program shows: the header's notice while no audio device
// is open.
#include "SnapshotStates.h"

#include "controller/GuessController.h"
#include "tests/ui/GuessStates.h"

namespace quillotone::snapshots
{
namespace
{
constexpr double pictureTimeMs = 10000.0;

// The program's own processor is made by the standalone shell, which the picture's processor is not:
// this one is made as the shell makes it, before any device opened.
void paintWithoutAudioDevice (juce::Graphics& g, const ui::QuillotoneView& picture, int searchNumber, int historyLength)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    QuillotoneProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ui::QuillotoneView view (processor);
    view.clock = [] { return pictureTimeMs; };
    view.setScale (picture.navigation.windowScale);
    test::GuessStateBuilder builder { processor, view, pictureTimeMs };
    if (historyLength > 1)
        builder.longHistory (historyLength);
    else
        builder.freshSearch();
    processor.guessController->searchNumber = searchNumber;
    view.paintEntireComponent (g, true);
}

const RegisterSnapshot fresh { { "standalone-no-audio-output", nullptr,
                                 [] (juce::Graphics& g, ui::QuillotoneView& picture) { paintWithoutAudioDevice (g, picture, 1, 1); } } };
const RegisterSnapshot longCount { { "standalone-no-audio-output-long-count", nullptr,
                                     [] (juce::Graphics& g, ui::QuillotoneView& picture) { paintWithoutAudioDevice (g, picture, 128, 200); } } };
} // namespace
} // namespace quillotone::snapshots
