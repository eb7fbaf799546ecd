/*
 * Runs PreviewPlayer on its own, with no plug-in or audio device, and checks the MIDI it writes
 * against exact sample positions. Tests call trigger and stop on the player, while PreviewRun
 * feeds it blocks and adds each block's start to the event offsets, so results can be compared
 * across block sizes. Most tests finish with a balance check, which needs the preview to have
 * ended or been stopped and followed by one more block. One test triggers from a second thread
 * while the main thread processes.
 */
#include "processor/PreviewPlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace quillotone
{
namespace
{
struct NoteEvent
{
    bool on;
    int note;
    int velocity;
    long long time; // absolute sample position
};

// Drives a player block by block and records its events with absolute sample times.
struct PreviewRun
{
    PreviewPlayer player;
    std::vector<NoteEvent> events;
    long long now = 0;

    void block (int n, double rate = 48000.0, double tempo = 120.0)
    {
        juce::MidiBuffer midi;
        player.process (midi, n, rate, tempo);
        for (const auto meta : midi)
        {
            const auto m = meta.getMessage();
            EXPECT_EQ (m.getChannel(), 16);
            // An empty block may still carry events, but only at position 0, which is why the
            // limit is at least 1.
            EXPECT_LT (meta.samplePosition, std::max (n, 1));
            events.push_back ({ m.isNoteOn(), m.getNoteNumber(), m.getVelocity(), now + meta.samplePosition });
        }
        // The position moves on only after the events are stamped, since their offsets count from
        // the start of this block.
        now += n;
    }

    void run (long long samples, int blockSize, double rate = 48000.0, double tempo = 120.0)
    {
        const long long end = now + samples;
        // The last block is cut to fit. For 100000 samples in blocks of 441, 226 full blocks are
        // followed by one of 334.
        while (now < end)
            block (static_cast<int> (std::min<long long> (blockSize, end - now)), rate, tempo);
    }

    std::vector<NoteEvent> ons() const
    {
        std::vector<NoteEvent> result;
        for (const auto& e : events)
            if (e.on)
                result.push_back (e);
        return result;
    }

    // Every note-on has its note-off, in order, and nothing is left sounding.
    void expectBalanced() const
    {
        // Counts how often each note is sounding, which may only be 0 or 1. Order matters: a
        // repeated note needs its note-off before the next note-on, even at the same sample.
        std::array<int, 128> depth {};
        for (const auto& e : events)
        {
            auto& sounding = depth[static_cast<size_t> (e.note)];
            sounding += e.on ? 1 : -1;
            EXPECT_GE (sounding, 0) << "note-off without note-on for " << e.note;
            EXPECT_LE (sounding, 1) << "second note-on while " << e.note << " sounds";
        }
        for (size_t note = 0; note < depth.size(); ++note)
            EXPECT_EQ (depth[note], 0) << "note " << note << " left sounding";
    }
};

// Fields other than the mode keep their defaults, and the tests rely on them: note 48, a note of
// 1.5 s and sixteen hits to the bar.
PreviewSettings settingsFor (int mode)
{
    PreviewSettings s;
    s.mode = mode;
    return s;
}
} // namespace

TEST (PreviewPlayer, NoteEndsAtItsExactSampleForEveryBlockSize)
{
    for (int blockSize : { 1, 64, 441, 512, 4096 })
    {
        PreviewRun r;
        r.player.trigger (settingsFor (previewNote));
        EXPECT_TRUE (r.player.isPlaying());
        r.run (100000, blockSize, 44100.0);
        ASSERT_EQ (r.events.size(), 2u) << blockSize;
        EXPECT_EQ (r.events[0].time, 0);
        EXPECT_EQ (r.events[0].velocity, 102);
        EXPECT_EQ (r.events[0].note, 48);
        EXPECT_FALSE (r.events[1].on);
        // 1.5 s at 44100 Hz is 66150 samples. With blocks of 441 that is exactly the start of
        // block 150, with 512 it is offset 102 inside a block, so both a boundary and a middle are
        // covered.
        EXPECT_EQ (r.events[1].time, 66150) << blockSize;
        EXPECT_FALSE (r.player.isPlaying());
    }
}

TEST (PreviewPlayer, NotePitchIsLimitedAndChordsBuildOnTheLimitedRoot)
{
    struct Case { int mode, note, chord; std::vector<int> expected; };
    // Only the root is limited, to 24 at the bottom and 84 at the top. The chord on 84 still
    // reaches 91 and 100, and a chord number with no chord behind it plays the root alone.
    const std::vector<Case> cases {
        { previewNote, 10, 0, { 24 } },
        { previewNote, 100, 0, { 84 } },
        { previewChord, 84, 0, { 84, 91, 100 } },
        { previewChord, 48, 1, { 48, 55, 63 } },
        { previewChord, 48, 2, { 48, 55, 62 } },
        { previewChord, 48, 3, { 48, 55, 59, 64 } },
        { previewChord, 48, 4, { 48, 55, 58, 63 } },
        { previewChord, 48, 9, { 48 } },
    };
    for (const auto& c : cases)
    {
        PreviewRun r;
        auto s = settingsFor (c.mode);
        s.note = c.note;
        s.chord = c.chord;
        r.player.trigger (s);
        r.run (48000 * 4, 512);
        std::vector<int> notes;
        for (const auto& e : r.ons())
        {
            notes.push_back (e.note);
            EXPECT_EQ (e.velocity, c.mode == previewChord ? 95 : 102);
        }
        EXPECT_EQ (notes, c.expected);
        r.expectBalanced();
    }
}

TEST (PreviewPlayer, HitsPlayOneBarAndEndFiftyMillisecondsLater)
{
    for (bool accent : { false, true })
        for (int blockSize : { 480, 512, 1000 })
        {
            PreviewRun r;
            auto s = settingsFor (previewHits);
            s.accent = accent;
            r.player.trigger (s);
            // The bound on the position ends the loop if the player never reports that it has
            // finished.
            while (r.player.isPlaying() && r.now < 200000)
                r.block (blockSize);

            const auto ons = r.ons();
            ASSERT_EQ (ons.size(), 16u);
            for (size_t i = 0; i < ons.size(); ++i)
            {
                // At 120 beats per minute and 48 kHz a beat is 24000 samples, so sixteen hits 6000
                // apart fill a bar of 96000.
                EXPECT_EQ (ons[i].time, static_cast<long long> (i) * 6000);
                EXPECT_EQ (ons[i].velocity, accent ? (i % 4 == 0 ? 127 : 70) : 102);
            }
            for (const auto& e : r.events)
            {
                if (! e.on)
                {
                    // Each hit lasts a quarter of the 6000-sample step.
                    EXPECT_EQ (e.time % 6000, 1500);
                }
            }
            // Playing clears in the first block starting at or after 96000 + 2400.
            const long long lastBlockStart = r.now - blockSize;
            // Blocks of 480 reach 98400 exactly and clear there, blocks of 512 clear in the one
            // starting at 98816. The second check makes sure that the block before started too
            // early to clear.
            EXPECT_GE (lastBlockStart, 98400);
            EXPECT_LT (lastBlockStart - blockSize, 98400);
            r.expectBalanced();
        }
}

TEST (PreviewPlayer, SlowTempoIsTreatedAsTwentyBeatsPerMinute)
{
    PreviewRun r;
    auto s = settingsFor (previewHits);
    s.hitsRate = 0;
    r.player.trigger (s);
    // Four seconds are 192000 samples, enough for a second hit at 144000 but not for the whole
    // bar, so the run ends while hits are still playing.
    r.run (48000 * 4, 512, 48000.0, 10.0);
    const auto ons = r.ons();
    ASSERT_GE (ons.size(), 2u);
    // One beat at 20 beats per minute lasts 3 s, or 144000 samples. The requested 10 would give
    // 288000.
    EXPECT_EQ (ons[1].time - ons[0].time, 144000);
}

TEST (PreviewPlayer, RetriggerAndStopReleaseEveryNoteFirst)
{
    PreviewRun r;
    auto chord = settingsFor (previewChord);
    r.player.trigger (chord);
    r.block (512);
    r.player.trigger (chord);
    r.block (512);
    // The first chord's notes are released at the start of the block that starts the second.
    ASSERT_EQ (r.events.size(), 9u);
    for (size_t i = 3; i < 6; ++i)
    {
        EXPECT_FALSE (r.events[i].on);
        EXPECT_EQ (r.events[i].time, 512);
    }
    r.player.stop();
    // Triggering straight after a stop, with no block between, must still release the sounding
    // chord before the new note starts.
    r.player.trigger (settingsFor (previewNote));
    r.block (512);
    r.player.stop();
    r.block (512);
    EXPECT_FALSE (r.player.isPlaying());
    r.expectBalanced();

    PreviewRun idle;
    idle.player.stop();
    idle.block (512);
    EXPECT_TRUE (idle.events.empty());
    EXPECT_FALSE (idle.player.isPlaying());
}

// Stopping needs no audio thread (no device open, or a host that is not processing): playing
// clears at once, and what already sounds is released at the start of the next block.
TEST (PreviewPlayer, StopEndsThePreviewAtOnceAndReleasesItsNotesWithTheNextBlock)
{
    PreviewRun r;
    r.player.trigger (settingsFor (previewNote));
    r.player.stop();
    EXPECT_FALSE (r.player.isPlaying()) << "no block ever came";

    r.player.trigger (settingsFor (previewChord));
    r.block (512);
    // Three note-ons and no fourth show that the note stopped before any block came is dropped,
    // not played late.
    ASSERT_EQ (r.ons().size(), 3u);
    r.player.stop();
    EXPECT_FALSE (r.player.isPlaying());
    r.block (512);
    ASSERT_EQ (r.events.size(), 6u);
    for (std::size_t i = 3; i < 6; ++i)
        EXPECT_EQ (r.events[i].time, 512);
    r.expectBalanced();
    EXPECT_FALSE (r.player.isPlaying());
}

TEST (PreviewPlayer, TriggersFromAnotherThreadAroundPreviewEndsBalanceEveryNote)
{
    PreviewRun r;
    std::atomic<bool> done { false };
    // This thread only calls trigger. The event list and the position belong to the main thread,
    // which alone processes blocks.
    std::thread messageThread ([&]
    {
        std::mt19937 random (3);
        for (int i = 0; i < 3000; ++i)
        {
            PreviewSettings s;
            s.mode = static_cast<int> (random() % 2);
            // Lengths of 0.5 to 2 ms are 24 to 96 samples at 48 kHz, or 3 to 12 blocks of 8, so
            // many triggers arrive close to the end of a preview.
            s.noteLength = s.chordLength = 0.0005f * static_cast<float> (1 + random() % 4);
            r.player.trigger (s);
            std::this_thread::sleep_for (std::chrono::microseconds (random() % 40));
        }
        done = true;
    });
    while (! done)
        r.block (8);
    // Joining first means that no trigger can arrive during the closing run, which then has a full
    // second to end the last preview.
    messageThread.join();
    r.run (48000, 64);
    EXPECT_FALSE (r.player.isPlaying());
    r.expectBalanced();
}

TEST (PreviewPlayer, SampleRateAndTempoChangesAndEmptyBlocksNeverLeaveNotesHeld)
{
    PreviewRun r;
    r.player.trigger (settingsFor (previewNote));
    // At 96 kHz the note would end at 144000, so it still sounds after 80000 samples. At 44.1 kHz
    // the end moves back to 66150, and the next block has to release the note although that sample
    // has passed.
    r.run (80000, 512, 96000.0);
    r.block (512, 44100.0); // the 1.5 s end at 44.1 kHz already lies behind
    EXPECT_FALSE (r.player.isPlaying());

    auto hits = settingsFor (previewHits);
    r.player.trigger (hits);
    r.run (20000, 333, 48000.0, 120.0);
    r.block (0);
    // At 300 beats per minute the bar is 38400 samples instead of 96000, and the steps shrink from
    // 6000 to 2400 while hits are under way.
    r.run (200000, 333, 48000.0, 300.0); // the bar shrinks in the middle
    EXPECT_FALSE (r.player.isPlaying());
    r.expectBalanced();
}

TEST (PreviewPlayer, RandomisedTriggersAroundPreviewEndsBalanceEveryNote)
{
    std::mt19937 random (7);
    PreviewRun r;
    for (int round = 0; round < 400; ++round)
    {
        PreviewSettings s;
        // The ranges include awkward settings on purpose: notes beyond the limits, a chord number
        // of 5 and lengths of zero.
        s.mode = static_cast<int> (random() % 3);
        s.note = static_cast<int> (random() % 128);
        s.chord = static_cast<int> (random() % 6);
        s.noteLength = 0.002f * static_cast<float> (random() % 20);
        s.chordLength = 0.002f * static_cast<float> (random() % 20);
        s.hitsRate = static_cast<int> (random() % 4);
        s.accent = random() % 2 == 0;
        if (random() % 5 == 0)
            r.player.stop();
        else
            r.player.trigger (s);
        const double rates[] = { 44100.0, 48000.0, 96000.0 };
        // Between 0 and 7 blocks follow each round, some of them empty, so several triggers or
        // stops can pile up before the player next processes.
        for (int b = 0, blocks = static_cast<int> (random() % 8); b < blocks; ++b)
            r.block (static_cast<int> (random() % 700), rates[random() % 3], 60.0 + static_cast<double> (random() % 200));
    }
    // The last preview may still be sounding, so it is stopped and given one block to release its
    // notes before the count.
    r.player.stop();
    r.block (64);
    r.expectBalanced();
}
} // namespace quillotone
