/*
 * Fades out voices taken mid-note and checks the tails sample by sample. FaderRig keeps the patch,
 * the play state and one fader; its voices are already 2000 samples into their note when a test
 * gets them. A voice made with the same note and seed plays the same samples, so a twin tells what
 * the faded one would have played next. Mixing uses up the pending tail, so the order of fades and
 * mixes matters.
 */
#include "engine/voice/VoiceFader.h"

#include "engine/EngineHarness.h"
#include "params/ParamRegistry.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace quillotone
{
namespace
{
constexpr double rate = 48000.0;

// Voices playing the default patch, rendered directly.
struct FaderRig
{
    FaderRig()
    {
        for (std::size_t i = 0; i < patch.values.size(); ++i)
            normalised.push_back (params::registry()[static_cast<int> (i)].normalise (patch.values[i]));
        // The state holds raw pointers, so they are taken only after the loop, whose push_back
        // calls can move the storage.
        state.plain = patch.values.data();
        state.normalised = normalised.data();
        state.voiceSampleRate = rate;
        fader->prepare (2.0 * rate);
    }

    std::unique_ptr<Voice> playing (int note, std::uint32_t seed)
    {
        auto voice = std::make_unique<Voice>();
        // The first prepare sizes the buffers for twice the rate, the second selects the rate
        // actually played.
        voice->prepare (2.0 * rate, 2);
        voice->prepare (rate, 1);
        voice->noteOn (note, 1.0f, std::numeric_limits<float>::quiet_NaN(), false, seed, seed, state);
        std::vector<float> left (2000), right (2000);
        voice->render (state, left.data(), right.data(), 2000);
        return voice;
    }

    std::vector<float> mixed (int count, int piece)
    {
        std::vector<float> left (static_cast<std::size_t> (count)), right (left.size());
        // The last piece is cut to what is left: a count of 20 in pieces of 7 goes 7, 7, 6.
        for (int done = 0; done < count; done += piece)
            fader->mixInto (left.data() + done, right.data() + done, std::min (piece, count - done));
        return left;
    }

    quillotone::testing::Patch patch;
    std::vector<float> normalised;
    PlayState state;
    std::unique_ptr<VoiceFader> fader = std::make_unique<VoiceFader>();
};

// Moves the voice on by count samples, so compared voices must stand at the same position
// beforehand.
std::vector<float> rendered (Voice& voice, const PlayState& state, int count)
{
    std::vector<float> left (static_cast<std::size_t> (count)), right (left.size());
    voice.render (state, left.data(), right.data(), count);
    return left;
}

// The tail is the voice's own next samples under a linear fade, and the voice is stopped.
TEST (VoiceFader, TailIsTheVoicesNextSamplesFadingToSilence)
{
    FaderRig rig;
    auto voice = rig.playing (57, 20);
    auto twin = rig.playing (57, 20);
    rig.fader->fadeOut (*voice, rig.state);
    EXPECT_FALSE (voice->isActive());
    const int n = VoiceFader::fadeLength (rate);
    ASSERT_EQ (rig.fader->pendingSamples(), n);

    const auto ahead = rendered (*twin, rig.state, n);
    const auto tail = rig.mixed (n + 10, 7); // taken in pieces of any size
    // The gain is already below 1 at the first sample and reaches 0 at the last: n = 4 would give
    // 0.75, 0.5, 0.25, 0.
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR (tail[static_cast<std::size_t> (i)], ahead[static_cast<std::size_t> (i)] * (1.0f - static_cast<float> (i + 1) / n), 1e-6f) << i;
    for (int i = n; i < n + 10; ++i)
        EXPECT_EQ (tail[static_cast<std::size_t> (i)], 0.0f);
    EXPECT_EQ (rig.fader->pendingSamples(), 0);
}

// Tails of voices taken over one after the other add up; a copy's fade leaves the voice as it was.
TEST (VoiceFader, TailsAddUpAndACopyLeavesTheVoiceUntouched)
{
    FaderRig rig;
    auto first = rig.playing (50, 31);
    auto second = rig.playing (62, 32);
    auto secondTwin = rig.playing (62, 32);
    const int n = VoiceFader::fadeLength (rate);

    rig.fader->fadeOut (*first, rig.state);
    // Takes out half of the first tail, so that the second fade lands on one still under way.
    const auto firstTail = rig.mixed (n / 2, n);
    {
        quillotone::testing::ScopedAllocationCount allocations;
        rig.fader->fadeOutCopy (*second, rig.state);
        EXPECT_EQ (allocations.count(), 0);
    }
    // Tails overlap rather than queue, so the longer one sets the count.
    EXPECT_EQ (rig.fader->pendingSamples(), n);
    EXPECT_TRUE (second->isActive());
    EXPECT_EQ (rendered (*second, rig.state, 512), rendered (*secondTwin, rig.state, 512));

    // The rest of the first tail plus the whole second one.
    FaderRig alone;
    auto firstAgain = alone.playing (50, 31);
    alone.fader->fadeOut (*firstAgain, alone.state);
    const auto firstWhole = alone.mixed (n, n);
    FaderRig other;
    auto secondAgain = other.playing (62, 32);
    other.fader->fadeOutCopy (*secondAgain, other.state);
    const auto secondWhole = other.mixed (n, n);
    const auto both = rig.mixed (n, n);
    for (int i = 0; i < n; ++i)
    {
        // With n = 100, i = 49 reads the first tail's last sample and later ones add 0.
        const float firstRest = i + n / 2 < n ? firstWhole[static_cast<std::size_t> (i + n / 2)] : 0.0f;
        EXPECT_NEAR (both[static_cast<std::size_t> (i)], firstRest + secondWhole[static_cast<std::size_t> (i)], 1e-6f) << i;
    }
    rig.fader->reset();
    EXPECT_EQ (rig.fader->pendingSamples(), 0);
}
} // namespace
} // namespace quillotone
