#include "engine/SynthEngine.h"
#include "engine/EngineHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace quillotone
{
namespace
{
using namespace quillotone::testing;

constexpr double rate = 48000.0;

// A patch whose notes ring while held and for a long release, so that voices stay observable.
Patch longRelease (int voiceLimit)
{
    return Patch().set ("voice_poly", static_cast<float> (voiceLimit)).set ("env1_release", 5.0f);
}

// Sends the events (all at sample 0 of their own small block, in order) and renders a little.
class Player
{
public:
    explicit Player (Patch p) : patch (std::move (p)), engine (makeEngine (rate, 512)) {}

    void play (const std::vector<MidiEvent>& events)
    {
        for (const auto& e : events)
            render (*engine, patch, { { 0, e.bytes } }, 64, 64);
    }
    void press (int note, int velocity = 100) { play ({ noteOn (0, note, velocity) }); }
    void release (int note) { play ({ noteOff (0, note) }); }
    void pedal (bool down) { play ({ controller (0, 64, down ? 127 : 0) }); }

    // Handles the event without rendering a sample (a block of no samples).
    void pressWithoutRendering (int note)
    {
        juce::AudioBuffer<float> empty (2, 0);
        engine->renderBlock (empty, midiForBlock ({ noteOn (0, note) }, 0, 1), patch.values, 120.0);
    }

    Stereo run (int samples, int block = 512) { return render (*engine, patch, {}, samples, block); }

    // The notes of the voices, with -1 for an inactive one, for the first `count` voices.
    std::vector<int> voiceNotes (int count) const
    {
        std::vector<int> notes;
        for (int i = 0; i < count; ++i)
            notes.push_back (engine->voice (i).isActive() ? engine->voice (i).getNote() : -1);
        return notes;
    }

    Patch patch;
    std::unique_ptr<SynthEngine> engine;
};

// Frequency of the cycle around sample `at`, from the rising zero crossings on either side of it
// (interpolated between samples).
double frequencyAround (const std::vector<float>& x, std::size_t at)
{
    auto crossing = [&] (std::size_t i) { return static_cast<double> (i - 1) + x[i - 1] / (x[i - 1] - x[i]); };
    std::size_t before = at, after = at + 1;
    while (before > 1 && ! (x[before - 1] < 0.0f && x[before] >= 0.0f))
        --before;
    while (after + 1 < x.size() && ! (x[after - 1] < 0.0f && x[after] >= 0.0f))
        ++after;
    return rate / (crossing (after) - crossing (before));
}

double noteFrequency (double note) { return 440.0 * std::pow (2.0, (note - 69.0) / 12.0); }

TEST (VoiceAllocation, SeedsAndStampsStartAfterEveryReset)
{
    Player player (longRelease (8));
    for (int round = 0; round < 2; ++round)
    {
        player.press (60);
        EXPECT_EQ (player.engine->allocation().seedCounter(), 12346u);
        EXPECT_EQ (player.engine->voice (0).getStamp(), 1u);
        const float firstRandom = player.engine->voice (0).getRandomValue();
        player.press (64);
        EXPECT_EQ (player.engine->allocation().seedCounter(), 12347u);
        EXPECT_EQ (player.engine->voice (1).getStamp(), 2u);
        EXPECT_NE (player.engine->voice (1).getRandomValue(), firstRandom);
        player.engine->reset();
        EXPECT_EQ (player.engine->activeVoiceCount(), 0);
    }
}

TEST (VoiceAllocation, StealingTakesTheOldestReleasingVoiceThenTheOldest)
{
    struct Case
    {
        const char* name;
        int voiceLimit;
        std::vector<MidiEvent> events;
        std::vector<int> expectedNotes; // notes of voices 0, 1, 2 (-1: inactive)
    };
    const std::vector<Case> cases {
        { "three held keys on two voices: the third takes the first key's voice", 2,
          { noteOn (0, 60), noteOn (0, 62), noteOn (0, 64) }, { 64, 62, -1 } },
        { "a releasing voice goes before any held one", 2,
          { noteOn (0, 60), noteOn (0, 62), noteOff (0, 62), noteOn (0, 64) }, { 60, 64, -1 } },
        { "among releasing voices the oldest goes first", 2,
          { noteOn (0, 60), noteOn (0, 62), noteOff (0, 62), noteOff (0, 60), noteOn (0, 64) }, { 64, 62, -1 } },
        { "a free voice is used while the limit allows", 3,
          { noteOn (0, 60), noteOn (0, 62), noteOff (0, 62), noteOn (0, 64) }, { 60, 62, 64 } },
        { "one voice: every key takes it over", 1, { noteOn (0, 60), noteOn (0, 62), noteOn (0, 64) }, { 64, -1, -1 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Player player (longRelease (c.voiceLimit));
        player.play (c.events);
        EXPECT_EQ (player.voiceNotes (3), c.expectedNotes);
        EXPECT_EQ (player.engine->activeVoiceCount(), std::min<int> (c.voiceLimit, 3));
    }
}

TEST (VoiceAllocation, RepressingAReleasingKeyTakesANewVoice)
{
    Player player (longRelease (16));
    player.play ({ noteOn (0, 60), noteOff (0, 60), noteOn (0, 60) });
    EXPECT_EQ (player.voiceNotes (3), (std::vector<int> { 60, 60, -1 }));
    EXPECT_TRUE (player.engine->voice (0).isReleasing());
    EXPECT_FALSE (player.engine->voice (1).isReleasing());
}

TEST (VoiceAllocation, LoweringTheLimitWhileVoicesRingMakesTheNextNoteSteal)
{
    Player player (longRelease (8));
    for (int i = 0; i < 8; ++i)
        player.press (50 + i);
    ASSERT_EQ (player.engine->activeVoiceCount(), 8);

    player.patch.set ("voice_poly", 2);
    player.press (70);
    EXPECT_EQ (player.engine->activeVoiceCount(), 8);
    EXPECT_EQ (player.engine->voice (0).getNote(), 70);
    player.press (71);
    EXPECT_EQ (player.engine->voice (1).getNote(), 71);

    // A released voice above the limit is the next one taken.
    player.release (55);
    player.press (72);
    EXPECT_EQ (player.engine->voice (5).getNote(), 72);
    EXPECT_EQ (player.engine->activeVoiceCount(), 8);
}

TEST (VoiceAllocation, SustainPedalHoldsReleasedKeys)
{
    auto patch = Patch().set ("env1_release", 0.02f);
    {
        SCOPED_TRACE ("a key released under the pedal sounds until the pedal lifts");
        Player player (patch);
        player.play ({ controller (0, 64, 127), noteOn (0, 60), noteOff (0, 60) });
        EXPECT_TRUE (player.engine->allocation().isSustained (60));
        EXPECT_TRUE (rms (player.run (4800).left, 0, 4800) > 1.0e-3);
        EXPECT_FALSE (player.engine->voice (0).isReleasing());
        player.pedal (false);
        EXPECT_TRUE (player.engine->voice (0).isReleasing());
        player.run (4800);
        EXPECT_EQ (player.engine->activeVoiceCount(), 0);
        EXPECT_EQ (rms (player.run (512).left, 0, 512), 0.0);
    }
    {
        SCOPED_TRACE ("pressing the key again clears its sustained flag: lifting the pedal releases nothing");
        Player player (patch);
        player.play ({ controller (0, 64, 127), noteOn (0, 60), noteOff (0, 60), noteOn (0, 60) });
        EXPECT_FALSE (player.engine->allocation().isSustained (60));
        player.pedal (false);
        EXPECT_EQ (player.voiceNotes (2), (std::vector<int> { 60, 60 }));
        EXPECT_FALSE (player.engine->voice (0).isReleasing());
        EXPECT_FALSE (player.engine->voice (1).isReleasing());
        player.release (60);
        EXPECT_TRUE (player.engine->voice (0).isReleasing());
        EXPECT_TRUE (player.engine->voice (1).isReleasing());
        player.run (4800);
        EXPECT_EQ (player.engine->activeVoiceCount(), 0);
    }
}

// Amplitude envelope that settles at a low sustain, so that a retrigger shows as a new peak.
Patch retriggerPatch (int mode)
{
    return Patch()
        .set ("voice_mode", static_cast<float> (mode))
        .set ("voice_glide", 0.05f)
        .set ("env1_attack", 0.05f)
        .set ("env1_decay", 0.05f)
        .set ("env1_sustain", 0.2f)
        .set ("env1_release", 0.02f);
}

TEST (VoiceAllocation, MonoRetriggersAndLegatoGlidesWithoutRetriggering)
{
    struct Case
    {
        const char* name;
        int mode;
        bool retriggers;
    };
    for (const Case c : { Case { "mono", 1, true }, Case { "legato", 2, false } })
    {
        SCOPED_TRACE (c.name);
        Player player (retriggerPatch (c.mode));
        player.press (60);
        const double settled = rms (player.run (9600).left, 7200, 9600);

        // Press E while C is held: one voice, gliding from C.
        player.press (64);
        EXPECT_EQ (player.engine->activeVoiceCount(), 1);
        EXPECT_GT (player.engine->voice (0).getCurrentPitch(), 60.0);
        EXPECT_LT (player.engine->voice (0).getCurrentPitch(), 63.0);
        const double afterE = rms (player.run (2400).left, 1200, 2400);

        // Release E: back to C (still held), again gliding.
        player.release (64);
        EXPECT_EQ (player.engine->voice (0).getNote(), 60);
        EXPECT_FALSE (player.engine->voice (0).isReleasing());
        EXPECT_GT (player.engine->voice (0).getCurrentPitch(), 61.0);
        auto back = player.run (12000);
        EXPECT_NEAR (player.engine->voice (0).getCurrentPitch(), 60.0, 0.01);
        const double afterReturn = rms (back.left, 1200, 2400);
        const double settledAgain = rms (back.left, 9600, 12000);

        if (c.retriggers)
        {
            EXPECT_GT (afterE, 2.0 * settled);
            EXPECT_GT (afterReturn, 2.0 * settled);
        }
        else
        {
            EXPECT_NEAR (afterE / settled, 1.0, 0.15);
            EXPECT_NEAR (afterReturn / settled, 1.0, 0.15);
        }
        EXPECT_NEAR (settledAgain / settled, 1.0, 0.15);

        // Release C: the voice releases and ends.
        player.release (60);
        EXPECT_TRUE (player.engine->voice (0).isReleasing());
        player.run (4800);
        EXPECT_EQ (player.engine->activeVoiceCount(), 0);
    }
}

TEST (VoiceAllocation, MonoUsesOnlyTheFirstVoiceAndIgnoresOtherKeysReleases)
{
    Player player (longRelease (8));
    player.play ({ noteOn (0, 50), noteOn (0, 52), noteOn (0, 54) });
    ASSERT_EQ (player.engine->activeVoiceCount(), 3);

    player.patch.set ("voice_mode", 1);
    player.press (60);
    EXPECT_EQ (player.voiceNotes (3), (std::vector<int> { 60, -1, -1 }));

    player.press (62);
    player.release (60); // not the sounding note: nothing changes
    EXPECT_EQ (player.engine->voice (0).getNote(), 62);
    EXPECT_FALSE (player.engine->voice (0).isReleasing());

    // The held list still has 50, 52, 54 (pressed in poly mode): releasing 62 returns to 54.
    player.release (62);
    EXPECT_EQ (player.engine->voice (0).getNote(), 54);
}

TEST (VoiceAllocation, GlideStartsFromTheRightPitch)
{
    struct Case
    {
        const char* name;
        int mode;
        float glide;
        std::vector<int> notes; // pressed in turn (and held)
        double expectedStart;   // the sounding voice's pitch right after the last note-on
    };
    const std::vector<Case> cases {
        { "poly: the first note after a reset does not glide", 0, 0.2f, { 60 }, 60.0 },
        { "poly: the second note glides from the first note's number", 0, 0.2f, { 60, 67 }, 60.0 },
        { "glide 0 jumps", 0, 0.0f, { 60, 67 }, 67.0 },
        { "glide 0.001 exactly still jumps", 0, 0.001f, { 60, 67 }, 67.0 },
        { "just above 0.001 glides", 0, 0.0011f, { 60, 67 }, 60.0 },
        { "mono: from the voice's current pitch", 1, 0.2f, { 60, 67 }, 60.0 },
        { "legato without glide jumps", 2, 0.0f, { 60, 67 }, 67.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Player player (Patch().set ("voice_mode", static_cast<float> (c.mode)).set ("voice_glide", c.glide));
        for (std::size_t i = 0; i + 1 < c.notes.size(); ++i)
            player.pressWithoutRendering (c.notes[i]);
        player.pressWithoutRendering (c.notes.back());
        const Voice* sounding = player.engine->newestVoice();
        ASSERT_NE (sounding, nullptr);
        EXPECT_EQ (sounding->getNote(), c.notes.back());
        EXPECT_DOUBLE_EQ (sounding->getCurrentPitch(), c.expectedStart);
    }
}

TEST (VoiceAllocation, MonoGlidesOnFromWhereAnUnfinishedGlideIs)
{
    for (const int mode : { 1, 2 })
    {
        Player player (Patch().set ("voice_mode", static_cast<float> (mode)).set ("voice_glide", 0.2f));
        player.press (60);
        player.press (67);
        const double midway = player.engine->voice (0).getCurrentPitch();
        ASSERT_GT (midway, 60.0);
        ASSERT_LT (midway, 62.0);
        player.pressWithoutRendering (72);
        EXPECT_DOUBLE_EQ (player.engine->voice (0).getCurrentPitch(), static_cast<double> (static_cast<float> (midway))) << mode;
    }
}

TEST (VoiceAllocation, GlideCoversNinetyFivePercentInTheGlideTime)
{
    struct Case
    {
        const char* name;
        int mode;
        int quality;
    };
    const float glide = 0.25f;
    const int glideSamples = 12000;
    for (const Case c : { Case { "poly", 0, 1 }, Case { "mono", 1, 1 }, Case { "legato", 2, 1 },
                          Case { "poly at Eco", 0, 0 }, Case { "poly at High", 0, 2 } })
    {
        SCOPED_TRACE (c.name);
        auto patch = Patch()
                         .set ("voice_mode", static_cast<float> (c.mode))
                         .set ("voice_glide", glide)
                         .set ("quality", static_cast<float> (c.quality))
                         .set ("env1_release", 0.001f);
        Player player (patch);
        player.press (45);
        player.run (4800);
        if (c.mode == 0)
        {
            player.release (45);
            player.run (4800);
            ASSERT_EQ (player.engine->activeVoiceCount(), 0);
        }
        player.press (57);
        const auto out = player.run (glideSamples + 2400, 480);

        const Voice* voice = player.engine->newestVoice();
        ASSERT_NE (voice, nullptr);
        EXPECT_NEAR (voice->getCurrentPitch(), 57.0 - 12.0 * std::exp (-3.0 * (glideSamples + 2464) / (glide * rate)), 0.02);

        // Heard: 95 % of the octave after the glide time (64 samples were rendered with the press).
        const double expected = noteFrequency (57.0 - 12.0 * std::exp (-3.0));
        EXPECT_NEAR (frequencyAround (out.left, glideSamples - 64) / expected, 1.0, 0.005);
        EXPECT_LT (frequencyAround (out.left, 1000), noteFrequency (50.0)); // still on its way
    }
}

TEST (VoiceAllocation, ActiveVoiceCountReturnsToZeroWhenEveryReleaseEnds)
{
    auto patch = Patch().set ("env1_release", 0.05f);
    Player player (patch);
    for (int i = 0; i < 12; ++i)
        player.press (40 + 3 * i);
    EXPECT_EQ (player.engine->activeVoiceCount(), 12);
    EXPECT_EQ (player.engine->newestVoice(), &player.engine->voice (11));
    for (int i = 0; i < 12; ++i)
        player.release (40 + 3 * i);
    EXPECT_GT (player.engine->activeVoiceCount(), 0);
    player.run (48 * 60);
    EXPECT_EQ (player.engine->activeVoiceCount(), 0);
    EXPECT_EQ (player.engine->newestVoice(), nullptr);
    EXPECT_EQ (rms (player.run (512).left, 0, 512), 0.0);
}
//==============================================================================
// Audition notes (channel 16) and played notes (any other channel) end only their own voices. The
// held note sounds on after the other origin's note on the same key came and went: once that note's
// release is over, the output is bit for bit the held note alone.
MidiEvent onChannel (MidiEvent event, int channel)
{
    event.bytes[0] = static_cast<std::uint8_t> ((event.bytes[0] & 0xF0) | (channel - 1));
    return event;
}

TEST (VoiceAllocation, PreviewAndPlayedNotesEndOnlyTheirOwnVoices)
{
    struct Case
    {
        const char* name;
        int heldChannel, otherChannel;
        bool noteOnWithZeroVelocity; // the other note ends by a note-on of velocity 0
    };
    const Case cases[] = {
        { "a preview note-off leaves the played note", 1, VoiceAllocator::previewChannel, false },
        { "a played note-off leaves the preview note", VoiceAllocator::previewChannel, 1, false },
        { "a played note-on of velocity 0 leaves the preview note", VoiceAllocator::previewChannel, 3, true },
        { "a preview note-off leaves a note played on channel 2", 2, VoiceAllocator::previewChannel, false },
    };
    constexpr int total = 48000;
    const auto patch = Patch().set ("env1_release", 0.05f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto held = onChannel (noteOn (0, 60), c.heldChannel);
        auto alone = makeEngine (rate, 512);
        const auto reference = render (*alone, patch, { held }, total, 256);

        const auto otherOff = c.noteOnWithZeroVelocity ? onChannel (noteOn (9000, 60, 0), c.otherChannel)
                                                       : onChannel (noteOff (9000, 60), c.otherChannel);
        auto engine = makeEngine (rate, 512);
        const auto both = render (*engine, patch, { held, onChannel (noteOn (4000, 60), c.otherChannel), otherOff },
                                  total, 256);
        EXPECT_EQ (engine->activeVoiceCount(), 1);
        EXPECT_FALSE (engine->voice (0).isReleasing());
        EXPECT_GT (rms (both.left, total - 4800, total), 0.1);
        const std::vector<float> tail (both.left.begin() + 24000, both.left.end());
        EXPECT_EQ (tail, std::vector<float> (reference.left.begin() + 24000, reference.left.end()));
    }
}

// In Mono the two origins share the one voice: releasing the other origin's note returns to the held one.
TEST (VoiceAllocation, MonoReturnsToTheHeldNoteOfTheOtherOrigin)
{
    Player player (Patch().set ("voice_mode", 1).set ("env1_release", 0.05f));
    player.play ({ onChannel (noteOn (0, 60), 1), onChannel (noteOn (0, 60), VoiceAllocator::previewChannel) });
    EXPECT_EQ (player.engine->voice (0).getOrigin(), NoteOrigin::preview);
    player.play ({ onChannel (noteOff (0, 60), VoiceAllocator::previewChannel) });
    EXPECT_EQ (player.engine->voice (0).getOrigin(), NoteOrigin::played);
    EXPECT_FALSE (player.engine->voice (0).isReleasing());
    player.run (9600);
    EXPECT_EQ (player.engine->activeVoiceCount(), 1);
    player.play ({ onChannel (noteOff (0, 60), 1) });
    EXPECT_TRUE (player.engine->voice (0).isReleasing());
}
//==============================================================================
// A voice taken over while it sounds fades out instead of stopping: however a loud note with small
// steps of its own (a saw through a low-pass at 1200 Hz, or a sine) is taken over at its peak (a
// steal, a Mono retrigger or return, a Mono note-on that silences the other voices), the output moves
// from one sample to the next by no more than the old and the new note alone do together (while
// both sound, their steps can add up; a voice stopped at once jumps by its whole level).
Patch smoothLoudNote (bool sine, int mode, int voiceLimit)
{
    return Patch()
        .set ("oscA_pos", sine ? 0.0f : 2.0f / 3.0f)
        .set ("oscA_level", 1.0f)
        .set ("flt1_on", sine ? 0.0f : 1.0f)
        .set ("flt1_cutoff", 1200.0f)
        .set ("env1_velocity", 0.0f)
        .set ("voice_mode", static_cast<float> (mode))
        .set ("voice_poly", static_cast<float> (voiceLimit));
}

double largestStep (const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double largest = 0.0;
    for (std::size_t i = from + 1; i < to; ++i)
        largest = std::max (largest, std::abs (static_cast<double> (x[i]) - x[i - 1]));
    return largest;
}

TEST (VoiceAllocation, TakenOverVoicesFadeOutWithoutAStep)
{
    struct Case
    {
        const char* name;
        int modeBefore, modeAfter, voiceLimit;
        std::vector<MidiEvent> sounding; // from sample 0
        MidiEvent takeOver;              // moved to the peak of the sounding notes
        int newNote;                     // the note heard after the take-over
    };
    const std::vector<Case> cases {
        { "a steal", 0, 0, 1, { noteOn (0, 48, 127) }, noteOn (0, 55, 127), 55 },
        { "a Mono retrigger", 1, 1, 8, { noteOn (0, 48, 127) }, noteOn (0, 55, 127), 55 },
        { "a Mono return to the held note", 1, 1, 8, { noteOn (0, 48, 127), noteOn (0, 55, 127) }, noteOff (0, 55), 48 },
        { "a Mono note-on over two Poly voices", 0, 1, 8, { noteOn (0, 48, 127), noteOn (0, 52, 127) },
          noteOn (0, 55, 127), 55 },
    };
    constexpr int total = 19200;
    for (const bool sine : { false, true })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + (sine ? ", sine" : ", low-passed saw"));
            const auto before = smoothLoudNote (sine, c.modeBefore, c.voiceLimit);
            const auto after = smoothLoudNote (sine, c.modeAfter, c.voiceLimit);
            auto alone = makeEngine (rate, 512);
            const auto reference = render (*alone, before, c.sounding, total, 256);
            std::size_t peak = 9600;
            for (std::size_t i = 9600; i < 10600; ++i)
                if (std::abs (reference.left[i]) > std::abs (reference.left[peak]))
                    peak = i;
            ASSERT_GT (std::abs (reference.left[peak]), 0.3f);
            auto newAlone = makeEngine (rate, 512);
            const auto newReference = render (*newAlone, after, { noteOn (0, c.newNote, 127) }, total, 256);
            const double ownSteps = largestStep (reference.left, 2400, total) + largestStep (newReference.left, 2400, total);

            auto events = c.sounding;
            events.push_back (c.takeOver);
            events.back().position = static_cast<std::int64_t> (peak);
            auto engine = makeEngine (rate, 512);
            auto out = render (*engine, before, events, static_cast<int> (peak), 256);
            const auto rest = render (*engine, after, events, total - static_cast<int> (peak), 256,
                                      static_cast<std::int64_t> (peak));
            out.left.insert (out.left.end(), rest.left.begin(), rest.left.end());
            EXPECT_LE (largestStep (out.left, peak - 1, total), ownSteps);
            EXPECT_GT (rms (out.left, total - 2400, total), 0.1); // the new note sounds
        }
    }
}

// The fade takes the promised time: the stolen note is still heard just after the steal, and
// nothing of it is left after the fade time.
TEST (VoiceAllocation, StolenVoiceFadesOverFiveMilliseconds)
{
    const auto patch = Patch().set ("voice_poly", 1).set ("env1_release", 5.0f);
    auto engine = makeEngine (rate, 512);
    const auto fadeSamples = static_cast<int> (VoiceFader::fadeSeconds * rate);
    EXPECT_EQ (fadeSamples, 240);
    // The new note is silent (velocity scaling at full), so what is heard is the old one's tail.
    auto quiet = patch;
    quiet.set ("env1_velocity", 1.0f);
    const auto out = render (*engine, quiet, { noteOn (0, 48, 127), noteOn (4800, 55, 1) }, 4800 + 2 * fadeSamples, 64);
    EXPECT_GT (rms (out.left, 4800, 4800 + fadeSamples / 4), 0.05);
    EXPECT_LT (rms (out.left, 4800 + fadeSamples, 4800 + 2 * fadeSamples), 0.01);
}
} // namespace
} // namespace quillotone
