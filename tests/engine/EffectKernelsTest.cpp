/*
 * The same synthetic stereo signal goes through the reverb and the chorus, once per instruction
 * set, and the outputs must match to the last bit. The render template builds the signal and hands
 * it in uneven blocks to a callback, which processes it in place. Each helper makes its own unit,
 * so runs share no state; with resetFirst it plays the signal once, resets and returns the second
 * pass. The SSE2 result is the reference for AVX2, and the tests skip on a CPU without AVX2.
 */
#include "engine/effects/Chorus.h"
#include "engine/effects/Reverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace quillotone
{
namespace
{
constexpr double rate = 48000.0;

struct Stereo
{
    std::vector<float> left, right;
    // Compares bytes, so 0.0 and -0.0 differ while identical NaNs match. Only the left lengths are
    // checked: both channels must be equally long, as render makes them.
    bool operator== (const Stereo& other) const
    {
        return left.size() == other.left.size()
               && std::memcmp (left.data(), other.left.data(), left.size() * sizeof (float)) == 0
               && std::memcmp (right.data(), other.right.data(), right.size() * sizeof (float)) == 0;
    }
};

// Two seconds of a decaying chord with clicks, processed in blocks of uneven length.
template <typename Process>
Stereo render (Process&& process, int seconds = 2)
{
    const int n = static_cast<int> (rate) * seconds;
    Stereo out { std::vector<float> (static_cast<size_t> (n)), std::vector<float> (static_cast<size_t> (n)) };
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        // The envelope restarts at 1 every 0.7 s and falls to about 0.12 before the next start.
        const double env = std::exp (-3.0 * std::fmod (t, 0.7));
        out.left[static_cast<size_t> (i)] = static_cast<float> (env * (std::sin (2 * std::numbers::pi * 220 * t) + 0.5 * std::sin (2 * std::numbers::pi * 331 * t)) + (i % 9000 == 0 ? 0.9 : 0.0));
        out.right[static_cast<size_t> (i)] = static_cast<float> (env * std::sin (2 * std::numbers::pi * 277 * t + 0.3));
    }
    // Lengths such as 37, 1 and 3 are no multiples of four or eight, so blocks also end in the
    // middle of a group of lanes.
    const int blocks[] = { 512, 37, 1, 256, 129, 480, 3 };
    for (int done = 0, b = 0; done < n; ++b)
    {
        // The 7 is the number of entries in blocks and has to change with it. The last block is
        // cut to fit: for 96000 samples it is 59 instead of 480.
        const int m = std::min (blocks[b % 7], n - done);
        process (out.left.data() + done, out.right.data() + done, m, done);
        done += m;
    }
    return out;
}

struct ReverbSetting
{
    float size, decay, preDelay, damping, width, mix, laterSize;
};

Stereo renderReverb (InstructionSet set, const ReverbSetting& s, bool resetFirst = false)
{
    ReverbUnit reverb;
    reverb.useInstructionSet (set);
    reverb.prepare (rate);
    const auto run = [&] {
        return render ([&] (float* l, float* r, int m, int at) {
            // The size changes at a block start, not exactly at one second: with these lengths the
            // first block to get laterSize starts at sample 48209.
            const float size = at < static_cast<int> (rate) ? s.size : s.laterSize; // a glide after one second
            reverb.process (l, r, m, size, s.decay, s.preDelay, s.damping, s.width, s.mix);
        });
    };
    // The discarded pass ends at laterSize, so the second one matches a fresh unit only if reset
    // also undoes the glide.
    if (resetFirst)
    {
        run();
        reverb.reset();
    }
    return run();
}

struct ChorusSetting
{
    // This rate is the chorus setting; the bare rate given to prepare is the sample rate.
    float rate, depth, feedback, mix;
};

Stereo renderChorus (InstructionSet set, const ChorusSetting& s, bool resetFirst = false)
{
    ChorusUnit chorus;
    chorus.useInstructionSet (set);
    chorus.prepare (rate);
    const auto run = [&] {
        return render ([&] (float* l, float* r, int m, int) { chorus.process (l, r, m, s.rate, s.depth, s.feedback, s.mix); });
    };
    if (resetFirst)
    {
        run();
        chorus.reset();
    }
    return run();
}
} // namespace

TEST (EffectKernels, WideReverbGivesTheFourLaneBitsAndRepeatsAfterReset)
{
    if (! cpuRuns (InstructionSet::avx2))
        GTEST_SKIP() << "no AVX2 on this CPU";
    // The second and third rows change size after a second, upwards and downwards; the others hold
    // it.
    const ReverbSetting settings[] = {
        { 0.5f, 2.0f, 0.0f, 0.5f, 1.0f, 0.3f, 0.5f },
        { 0.0f, 0.3f, 0.02f, 0.0f, 0.4f, 1.0f, 1.0f },
        { 1.0f, 12.0f, 0.25f, 1.0f, 0.0f, 0.7f, 0.2f },
        { 0.8f, 5.0f, 0.1f, 0.3f, 0.8f, 0.05f, 0.8f },
    };
    for (const auto& s : settings)
    {
        SCOPED_TRACE (testing::Message() << "size " << s.size << " damping " << s.damping << " mix " << s.mix);
        const Stereo narrow = renderReverb (InstructionSet::sse2, s);
        const Stereo wide = renderReverb (InstructionSet::avx2, s);
        EXPECT_TRUE (wide == narrow);
        EXPECT_TRUE (renderReverb (InstructionSet::avx2, s, true) == wide);
    }
}

TEST (EffectKernels, WideChorusGivesTheFourLaneBitsAndRepeatsAfterReset)
{
    if (! cpuRuns (InstructionSet::avx2))
        GTEST_SKIP() << "no AVX2 on this CPU";
    const ChorusSetting settings[] = {
        { 0.5f, 0.5f, 0.0f, 0.5f },
        { 10.0f, 1.0f, 0.95f, 1.0f },
        { 0.01f, 0.1f, 0.4f, 0.2f },
        { 3.0f, 0.0f, 0.7f, 0.8f },
    };
    for (const auto& s : settings)
    {
        SCOPED_TRACE (testing::Message() << "rate " << s.rate << " depth " << s.depth << " feedback " << s.feedback);
        const Stereo narrow = renderChorus (InstructionSet::sse2, s);
        const Stereo wide = renderChorus (InstructionSet::avx2, s);
        EXPECT_TRUE (wide == narrow);
        EXPECT_TRUE (renderChorus (InstructionSet::avx2, s, true) == wide);
    }
}
} // namespace quillotone
