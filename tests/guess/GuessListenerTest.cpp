/*
 * Renders sounds through GuessListener and checks that the measurements are plausible and that a
 * result depends on the sound alone, not on what was rendered earlier. Sounds are vectors of
 * values, taken from a SearchSpace's seeds or defaults and altered by parameter id. The space and
 * two listeners are shared by the whole suite, so state left by one test is still there in the
 * next and the expectations have to hold regardless. Read lastRender() before the same listener
 * renders again.
 */
#include "guess/GuessListener.h"

#include "guess/SearchSpace.h"
#include "params/ParamRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace quillotone;
using namespace quillotone::guess;

namespace
{
// Changes its own copy, so one base sound can feed several variants. An unknown id fails the
// expectation and is skipped while the other changes still apply; without that check its negative
// index would turn into a huge offset in the cast.
std::vector<float> with (std::vector<float> sound, std::initializer_list<std::pair<const char*, float>> changes)
{
    for (const auto& [id, value] : changes)
    {
        const int index = params::registry().indexOf (id);
        EXPECT_GE (index, 0) << id;
        if (index >= 0)
            sound[static_cast<std::size_t> (index)] = value;
    }
    return sound;
}

// Compares bytes, not values: one differing bit fails, and 0.0 and -0.0 count as different. Both
// buffers need two channels of at least testNote::length samples, as their sizes are not checked
// here.
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int channel = 0; channel < 2; ++channel)
        if (std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel), sizeof (float) * static_cast<std::size_t> (testNote::length)) != 0)
            return false;
    return true;
}

class GuessListenerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        space = std::make_unique<SearchSpace>();
        first = std::make_unique<GuessListener>();
        second = std::make_unique<GuessListener>();
    }

    static void TearDownTestSuite()
    {
        first.reset();
        second.reset();
        space.reset();
    }

    static inline std::unique_ptr<SearchSpace> space;
    static inline std::unique_ptr<GuessListener> first;
    static inline std::unique_ptr<GuessListener> second;
};
} // namespace

TEST_F (GuessListenerTest, SeedSoundsSoundAndDescribeTheirCategory)
{
    std::array<SoundMeasurement, category::count> measured;
    for (SoundCategory c = 0; c < category::count; ++c)
    {
        SCOPED_TRACE (std::string (soundCategoryName (c)));
        measured[static_cast<std::size_t> (c)] = first->measure (space->seed (c));
        const auto& m = measured[static_cast<std::size_t> (c)];
        ASSERT_TRUE (isDescribed (m.descriptor));
        for (const float v : m.descriptor)
            EXPECT_TRUE (std::isfinite (v));
        EXPECT_GT (m.loudness, 1e-3f);
        EXPECT_LT (m.loudness, 1.0f);
        EXPECT_GT (m.features[feature::duration], 0.0f);
        // Measuring leaves its render in place, so describing again without a new render has to
        // give exactly the same floats.
        EXPECT_EQ (m.descriptor, first->describe());
    }

    const auto& pad = measured[category::pad];
    const auto& perc = measured[category::perc];
    const auto& pluck = measured[category::pluck];
    // The pad swells for 0.6 s and rings on; the percussive seed strikes and is gone.
    EXPECT_LT (pad.features[feature::attack], 0.3f);
    // The attack feature is high for a sudden onset and low for a slow one, hence above 0.8 here
    // and below 0.3 for the pad.
    EXPECT_GT (perc.features[feature::attack], 0.8f);
    EXPECT_LT (perc.features[feature::duration], pad.features[feature::duration]);
    // The swelling pad is quieter in envelope slot 0 than in slot 6, while the decaying pluck is
    // louder in slot 1 than in slot 6.
    EXPECT_LT (pad.descriptor[descriptorIndex::envelope], pad.descriptor[descriptorIndex::envelope + 6]);
    EXPECT_GT (pluck.descriptor[descriptorIndex::envelope + 1], pluck.descriptor[descriptorIndex::envelope + 6]);
}

TEST_F (GuessListenerTest, TheTestNoteEndsAtTheNoteOff)
{
    // Defaults with a fast release: sound while held, silence well after the note-off.
    const auto values = with (space->defaults(), { { "env1_attack", 0.001f }, { "env1_sustain", 1.0f }, { "env1_release", 0.01f }, { "fxReverb_on", 0.0f }, { "fxDelay_on", 0.0f }, { "fxChorus_on", 0.0f } });
    first->render (values);
    const auto& buffer = first->lastRender();
    ASSERT_EQ (buffer.getNumChannels(), 2);
    ASSERT_EQ (buffer.getNumSamples(), testNote::length);
    // This window covers samples 2400 to 11999, while the note is held; the next one runs from
    // 14400 to the end. Reverb, delay and chorus are off because their tails could keep the late
    // window above 1e-4.
    EXPECT_GT (buffer.getRMSLevel (0, 2400, 9600), 1e-3f);
    EXPECT_LT (buffer.getMagnitude (0, 14400, testNote::length - 14400), 1e-4f);
}

TEST_F (GuessListenerTest, SameSoundGivesTheSameDescriptorWhateverCameBefore)
{
    const auto sound = space->seed (category::lead);
    const auto reference = first->renderAndDescribe (sound);
    const juce::AudioBuffer<float> referenceSamples (first->lastRender());

    // Unrelated renders that leave every kind of state behind: another level, oversampling,
    // long effect tails, a free-running LFO, a held pad.
    const auto base = space->defaults();
    const std::vector<std::vector<float>> unrelated {
        space->seed (category::pad),
        with (space->seed (category::fx), { { "master_level", 0.2f }, { "quality", 2.0f } }),
        with (base, { { "fxReverb_on", 1.0f }, { "fxReverb_size", 1.0f }, { "fxReverb_decay", 20.0f }, { "fxReverb_mix", 1.0f } }),
        with (base, { { "fxDelay_on", 1.0f }, { "fxDelay_feedback", 0.9f }, { "fxDelay_timeMs", 700.0f }, { "fxChorus_on", 1.0f } }),
        with (base, { { "lfo1_mode", 0.0f }, { "mtx1_src", 4.0f }, { "mtx1_amt", 1.0f } }),
    };
    // The five sounds run back to back before a single check, so their leftovers can pile up. The
    // later loop checks after each one separately, on the listener that made the reference.
    for (const auto& other : unrelated)
        second->render (other);
    EXPECT_EQ (second->renderAndDescribe (sound), reference);
    EXPECT_TRUE (sameSamples (second->lastRender(), referenceSamples));

    for (const auto& other : unrelated)
    {
        first->render (other);
        EXPECT_EQ (first->renderAndDescribe (sound), reference);
    }

    // And on another thread, with a listener of its own.
    Descriptor elsewhere;
    std::thread worker ([&] {
        // Created on the worker thread and used only there; the main thread reads elsewhere after
        // the join.
        GuessListener third;
        third.render (unrelated[1]);
        elsewhere = third.renderAndDescribe (sound);
    });
    worker.join();
    EXPECT_EQ (elsewhere, reference);
}

// Pairs where the sound before leaves its filter settings behind as the settings the next note
// starts with (same cutoff, and a mod envelope that has fallen back to 0): the next note's first
// cutoff change must glide exactly as it does on a fresh listener.
TEST_F (GuessListenerTest, ANoteStartingWithThePreviousFilterSettingsRendersAsOnAFreshListener)
{
    const auto bass = space->seed (category::bass);
    const auto pluck = space->seed (category::pluck);
    // Filter 1 is switched off so that this case exercises the second filter by itself.
    const auto filter2 = with (space->defaults(), { { "flt1_on", 0.0f }, { "flt2_on", 1.0f }, { "flt2_type", 2.0f }, { "flt2_cutoff", 400.0f }, { "flt2_res", 0.6f }, { "flt2_env", 0.5f }, { "env2_decay", 0.2f } });
    struct Case
    {
        const char* name;
        std::vector<float> before, sound;
    };
    const std::vector<Case> cases {
        { "an answer to the bass seed",
          bass,
          with (bass, { { "oscA_pos", 0.435794324f }, { "oscA_fine", 35.7142639f }, { "env1_attackCurve", 0.0992575884f }, { "env2_attack", 0.00183767523f }, { "env2_decay", 0.537796736f }, { "env2_decayCurve", 0.0042270422f }, { "env3_amount", -18.5431652f } }) },
        { "the bass seed with a slower mod envelope", bass, with (bass, { { "env2_decay", 0.8f } }) },
        { "the pluck seed at another position", pluck, with (pluck, { { "oscA_pos", 0.7f } }) },
        { "a comb pluck", with (pluck, { { "flt1_type", 5.0f } }), with (pluck, { { "flt1_type", 5.0f }, { "env2_decay", 0.4f } }) },
        { "filter 2 alone", filter2, with (filter2, { { "env2_decay", 0.35f } }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new listener per case supplies the reference. On the used listener, before and sound
        // must follow each other directly, since another render in between would replace the
        // settings the case wants left behind.
        GuessListener fresh;
        fresh.render (c.sound);
        first->render (c.before);
        first->render (c.sound);
        EXPECT_TRUE (sameSamples (first->lastRender(), fresh.lastRender()));
    }
}

TEST_F (GuessListenerTest, MissingValuesTakeTheirDefaults)
{
    const auto defaults = space->defaults();
    const auto full = first->renderAndDescribe (defaults);
    // The bass render puts other values in place, so a missing value that merely kept its last
    // setting would show up in the descriptor. The shortened sound has 20 values; the longer one
    // has five extra of 123, which must be ignored.
    first->render (space->seed (category::bass));
    const std::vector<float> shortened (defaults.begin(), defaults.begin() + 20);
    EXPECT_EQ (first->renderAndDescribe (shortened), full);
    auto longer = defaults;
    longer.resize (defaults.size() + 5, 123.0f);
    EXPECT_EQ (first->renderAndDescribe (longer), full);
}
