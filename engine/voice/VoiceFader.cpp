/*
 * Renders the last few milliseconds of a voice ahead of time into a ring buffer, where overlapping
 * tails sum, and plays them out later. fadeOut adds from head without moving it; mixInto reads
 * from head, clears what it read and advances. prepare must come first: with an empty ring,
 * fadeOut only kills the voice.
 */
#include "engine/voice/VoiceFader.h"

#include "params/Rounding.h"

#include <algorithm>
#include <cmath>

namespace quillotone
{
int VoiceFader::fadeLength (double voiceRate) noexcept
{
    // At least 1, because fadeOut divides by this length.
    return std::max (1, params::roundedInt (fadeSeconds * voiceRate));
}

void VoiceFader::prepare (double maximumVoiceRate)
{
    const int longest = fadeLength (maximumVoiceRate);
    int length = 1;
    // A power of two lets "& mask" wrap an index: 240 samples (0.005 s at 48000) give length 256
    // and mask 255.
    while (length < longest)
        length <<= 1;
    for (auto* buffer : { &tailLeft, &tailRight })
        buffer->assign (static_cast<std::size_t> (length), 0.0f);
    for (auto* buffer : { &renderLeft, &renderRight })
        buffer->assign (static_cast<std::size_t> (length), 0.0f);
    mask = length - 1;
    // The copy's buffers are then as large as those of every voice prepared the same way, so that
    // copying one into it allocates nothing.
    copy.prepare (maximumVoiceRate, 2);
    reset();
}

void VoiceFader::reset() noexcept
{
    std::fill (tailLeft.begin(), tailLeft.end(), 0.0f);
    std::fill (tailRight.begin(), tailRight.end(), 0.0f);
    head = 0;
    pending = 0;
}

void VoiceFader::fadeOut (Voice& voice, const PlayState& state) noexcept
{
    if (voice.isActive() && ! tailLeft.empty())
    {
        const int n = std::min (fadeLength (state.voiceSampleRate), mask + 1);
        // render adds to its buffers, so the previous fade must be cleared first.
        std::fill_n (renderLeft.begin(), n, 0.0f);
        std::fill_n (renderRight.begin(), n, 0.0f);
        voice.render (state, renderLeft.data(), renderRight.data(), n);
        const float step = 1.0f / static_cast<float> (n);
        for (int i = 0; i < n; ++i)
        {
            // For n = 240 the gain falls from 239/240 to about 0 at the last sample.
            const float gain = 1.0f - step * static_cast<float> (i + 1);
            const auto at = static_cast<std::size_t> ((head + i) & mask);
            tailLeft[at] += renderLeft[static_cast<std::size_t> (i)] * gain;
            tailRight[at] += renderRight[static_cast<std::size_t> (i)] * gain;
        }
        // Every tail starts at head, so the longest one sets what remains, not the sum.
        pending = std::max (pending, n);
    }
    voice.kill();
}

void VoiceFader::fadeOutCopy (const Voice& voice, const PlayState& state) noexcept
{
    if (! voice.isActive())
        return;
    copy = voice;
    fadeOut (copy, state);
}

void VoiceFader::mixInto (float* left, float* right, int count) noexcept
{
    const int n = std::min (count, pending);
    for (int i = 0; i < n; ++i)
    {
        const auto at = static_cast<std::size_t> ((head + i) & mask);
        left[i] += tailLeft[at];
        right[i] += tailRight[at];
        // Cleared because fadeOut adds to these slots when the ring comes round again.
        tailLeft[at] = 0.0f;
        tailRight[at] = 0.0f;
    }
    head = (head + n) & mask;
    pending -= n;
}
} // namespace quillotone
