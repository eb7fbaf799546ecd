#include "Screen.h"
#include "WindowFixture.h"

#include "host/HostFixture.h"

#include <atomic>
#include <thread>

namespace quillotone::test
{
namespace
{
const juce::Colour ground { 0xFF0C0C0Bu }, panel { 0xFF1A1A18u }, coldPanel { 0xFF2E40FFu };

// Runs the message loop for a while: only around the forced repaints below, where neither wine nor
// X gives an event to wait for that both share.
void pumpFor (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

// The share of a grid of screen pixels inside the area that show a colour.
float shareOf (juce::Colour colour, juce::Rectangle<int> area)
{
    const auto image = screenPixels (area);
    if (! image.isValid())
        return 0.0f;
    int hits = 0, all = 0;
    for (int y = 5; y < image.getHeight() - 5; y += 25)
        for (int x = 5; x < image.getWidth() - 5; x += 25)
        {
            ++all;
            hits += image.getPixelAt (x, y) == colour ? 1 : 0;
        }
    return all > 0 ? static_cast<float> (hits) / static_cast<float> (all) : 0.0f;
}

// A host's window with the plug-in's editor attached inside it.
struct HostWindow : juce::DocumentWindow
{
    explicit HostWindow (juce::AudioProcessorEditor& editor)
        : juce::DocumentWindow ("Quillotone host test", juce::Colours::black, 0, true)
    {
        setUsingNativeTitleBar (false);
        setContentNonOwned (&editor, true);
        setTopLeftPosition (40, 40);
        setVisible (true);
        toFront (true);
    }
    void closeButtonPressed() override {}

    // Under wine 8 this framework waits for a screen refresh signal before it repaints, which wine
    // only stubs: after its first paint a window repaints only when made to (real Windows and X11
    // are not affected). Minimising and restoring makes the window paint again, as a user would.
    void forceRepaint()
    {
        setMinimised (true);
        pumpFor (200);
        setMinimised (false);
        toFront (true);
        pumpFor (300);
    }
};

float interfaceScale (juce::AudioPluginInstance& plugin)
{
    const auto state = pluginState (plugin);
    const auto* interface = state != nullptr ? state->getChildByName ("Interface") : nullptr;
    return interface != nullptr ? static_cast<float> (interface->getDoubleAttribute ("scale", 0.0)) : 0.0f;
}

std::vector<float> parameterValues (juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (auto* p : plugin.getParameters())
        values.push_back (p->getValue());
    return values;
}

// The design's ground and, in the synth page, its module panels, in the editor's area of the screen;
// the guess panel's cold ground along its top.
bool showsTheDesign (const juce::AudioProcessorEditor& editor)
{
    const auto bounds = editor.getScreenBounds();
    const float scale = static_cast<float> (bounds.getWidth()) / 1100.0f;
    const auto guessPanel = juce::Rectangle<float> (0.0f, 44.0f, 1100.0f, 208.0f) * scale;
    const auto pages = juce::Rectangle<float> (0.0f, 300.0f, 1100.0f, 300.0f) * scale;
    return shareOf (ground, bounds) > 0.1f && shareOf (panel, pages.toNearestInt() + bounds.getPosition()) > 0.1f
           && shareOf (coldPanel, guessPanel.toNearestInt() + bounds.getPosition()) > 0.5f;
}

// As a host does: the editor is made, attached to the host's window, resized, closed and made
// again while the audio thread runs; a click on "Guess next" in the window changes parameters.
TEST (HostEditor, OpensRescalesClosesAndGuessesWhileAudioRuns)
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

    constexpr int rounds = 3;
    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE (round);
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_GE (editor->getWidth(), 825);
        auto window = std::make_unique<HostWindow> (*editor);
        ASSERT_TRUE (pumpUntil ([&editor] { return editor->isShowing(); }));
        pumpFor (100);
        // The plug-in paints into its own window inside the host's: look at the screen.
        EXPECT_TRUE (pumpUntil ([&] { window->forceRepaint(); return showsTheDesign (*editor); }, 20000.0));

        if (round == 0)
        {
            // The host resizes its window: the plug-in takes the new size as its scale.
            editor->setSize (1320, 840);
            ASSERT_TRUE (pumpUntil ([&] { return std::abs (interfaceScale (*plugin) - 1.2f) < 0.01f; }, 10000.0))
                << interfaceScale (*plugin);
            EXPECT_EQ (editor->getWidth(), 1320);
            EXPECT_TRUE (pumpUntil ([&] { window->forceRepaint(); return showsTheDesign (*editor); }, 20000.0));
        }
        if (round == rounds - 1)
        {
            const auto before = parameterValues (*plugin);
            const float scale = static_cast<float> (editor->getWidth()) / 1100.0f;
            const auto guessNext = editor->getScreenPosition() + (juce::Point<float> (732.0f, 196.0f) * scale).roundToInt();
            bool changed = false;
            // A press while the window manager is still placing the window can miss: press again.
            for (int press = 0; press < 3 && ! changed; ++press)
            {
                clickOnScreen (guessNext);
                changed = pumpUntil ([&] { return parameterValues (*plugin) != before; }, 30000.0);
            }
            EXPECT_TRUE (changed) << "a click on Guess next changed no parameter";
        }
        window.reset();
        editor.reset();
        ASSERT_TRUE (testing::deliverPostedMessages());
    }

    const int before = blocks;
    ASSERT_TRUE (pumpUntil ([&] { return blocks > before + 10; }));
    // The guess's preview ends by itself: nothing is left sounding.
    EXPECT_TRUE (pumpUntil ([&] { return lastPeak.load() == 0.0f; }, 20000.0));
    running = false;
    audio.join();
    plugin->releaseResources();
}
} // namespace
} // namespace quillotone::test
