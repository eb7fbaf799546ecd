#include "WindowFixture.h"

#include "host/HostFixture.h"

#include <atomic>
#include <thread>

namespace quillotone::test
{
namespace
{
// The share of a grid of screen pixels inside the area that show the design's ground colour.
float groundShare (juce::Rectangle<int> area)
{
    const auto file = juce::File::createTempFile (".png");
    const auto command = "import -window root " + file.getFullPathName().quoted() + " >/dev/null 2>&1";
    if (std::system (command.toRawUTF8()) != 0)
        return 0.0f;
    const auto image = juce::ImageFileFormat::loadFrom (file);
    file.deleteFile();
    int ground = 0, all = 0;
    for (int y = area.getY() + 5; y < area.getBottom() - 5; y += 25)
        for (int x = area.getX() + 5; x < area.getRight() - 5; x += 25)
        {
            ++all;
            ground += image.getPixelAt (x, y) == juce::Colour (0xFF0C0C0Bu) ? 1 : 0;
        }
    return all > 0 ? static_cast<float> (ground) / static_cast<float> (all) : 0.0f;
}

// The host opens, paints and closes the editor again and again while its audio thread runs.
TEST (HostEditor, OpensPaintsAndClosesWhileAudioRuns)
{
    auto plugin = loadBuiltPlugin (48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());
    plugin->prepareToPlay (48000.0, 256);

    std::atomic<bool> running { true };
    std::atomic<float> lastPeak { 0.0f };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (running)
        {
            buffer.clear();
            midi.clear();
            plugin->processBlock (buffer, midi);
            lastPeak = buffer.getMagnitude (0, 256);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    for (int round = 0; round < 6; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr) << round;
        EXPECT_GE (editor->getWidth(), 825);
        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (0);
        editor->setVisible (true);
        ASSERT_TRUE (pumpUntil ([&editor] { return editor->isShowing(); })) << round;
        pumpFor (50);
        // The plug-in paints into its own window inside the host's: look at the screen.
        EXPECT_TRUE (pumpUntil ([&editor] { return groundShare (editor->getScreenBounds()) > 0.2f; }, 10000.0)) << round;
        editor.reset();
        pumpFor (30);
    }

    const int before = blocks;
    ASSERT_TRUE (pumpUntil ([&] { return blocks > before + 10; }));
    running = false;
    audio.join();
    EXPECT_EQ (lastPeak.load(), 0.0f) << "no note is left sounding";
    plugin->releaseResources();
}
} // namespace
} // namespace quillotone::test
