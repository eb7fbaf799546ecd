/*
 * Runs HalfBandOversampler beside JUCE's polyphase IIR oversampler and requires identical output
 * for one and two stages. Both get the same noise in the same blocks, go up, have the raised
 * signal squared, and come back down over their own input buffers. Filter state carries from block
 * to block, so the two must see the same block borders and the same reset.
 */
#include "engine/effects/HalfBandOversampler.h"

#include <juce_dsp/juce_dsp.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace quillotone
{
namespace
{
struct Stereo
{
    std::vector<float> left, right;
};

Stereo noise (int length, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    Stereo s { std::vector<float> (static_cast<size_t> (length)), std::vector<float> (static_cast<size_t> (length)) };
    for (size_t i = 0; i < s.left.size(); ++i)
    {
        s.left[i] = uniform (random);
        s.right[i] = uniform (random);
    }
    return s;
}

// Blocks of varied lengths up and down through both, with the upsampled signal squared in
// between (as a shaper would change it), compared sample for sample.
TEST (HalfBandOversampler, GivesTheFrameworksSamples)
{
    constexpr int maximumBlock = 300;
    // Each stage doubles the rate, so these are factors 2 and 4; JUCE's second constructor
    // argument is likewise the number of doublings.
    for (int stages : { 1, 2 })
    {
        SCOPED_TRACE (stages);
        HalfBandOversampler ours;
        ours.prepare (stages, maximumBlock);
        juce::dsp::Oversampling<float> theirs (2, static_cast<size_t> (stages), juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false);
        theirs.initProcessing (maximumBlock);
        EXPECT_EQ (ours.factor(), 1 << stages);
        EXPECT_EQ (ours.latencyInSamples(), theirs.getLatencyInSamples());

        auto input = noise (5000, 3);
        // Copied before any processing, since each side overwrites its own buffer.
        auto expected = input;
        int block = 1;
        bool wasReset = false;
        // Block lengths run 1, 8, 57, 100, 101, 108 and so on; the remainder plus one stays within
        // 1 to maximumBlock, the size both were prepared for.
        for (int start = 0; start < 5000; start += block, block = block * 7 % maximumBlock + 1)
        {
            const int n = std::min (block, 5000 - start);
            // Resets once, at the first block starting beyond 2500, to check that clearing
            // mid-stream leaves both in matching states.
            if (start > 2500 && ! wasReset)
            {
                ours.reset();
                theirs.reset();
                wasReset = true;
            }
            // The block only points into expected, so processSamplesDown writes its result there.
            float* channels[2] = { expected.left.data() + start, expected.right.data() + start };
            juce::dsp::AudioBlock<float> audio (channels, 2, static_cast<size_t> (n));
            auto up = theirs.processSamplesUp (audio);
            for (size_t c = 0; c < 2; ++c)
                for (size_t i = 0; i < up.getNumSamples(); ++i)
                    up.getChannelPointer (c)[i] *= up.getChannelPointer (c)[i];
            theirs.processSamplesDown (audio);

            ours.up (input.left.data() + start, input.right.data() + start, n);
            // The squaring covers n * factor samples, in place, because down reads this same
            // buffer.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n * ours.factor(); ++i)
                    ours.upsampled (c)[i] *= ours.upsampled (c)[i];
            ours.down (input.left.data() + start, input.right.data() + start, n);
        }
        // Exact equality, with no tolerance for rounding differences.
        EXPECT_EQ (input.left, expected.left);
        EXPECT_EQ (input.right, expected.right);
    }
}
} // namespace
} // namespace quillotone
