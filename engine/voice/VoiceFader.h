#pragma once

#include "engine/PlayState.h"
#include "engine/voice/Voice.h"

#include <vector>

namespace quillotone
{
// Fades out the sound of a voice that is taken over while it sounds (a steal, a Mono note-on), so
// that the output does not jump. The voice's next few milliseconds are rendered at once, faded to
// silence, and kept as a pending tail that the engine adds to its voices' output sample by sample;
// the voice itself is then free for the new note. Tails of several voices add up. Nothing here
// allocates after prepare.
class VoiceFader
{
public:
    static constexpr double fadeSeconds = 0.005;
    // The fade in samples at a voice rate.
    static int fadeLength (double voiceRate) noexcept;

    // Sizes the buffers for voice rates up to maximumVoiceRate and for copies of voices prepared the
    // same way as the engine's (see fadeOutCopy), and forgets any pending tail.
    void prepare (double maximumVoiceRate);

    // Forgets the pending tail.
    void reset() noexcept;

    // Renders the voice's next fadeSeconds into the pending tail, fading linearly from full level to
    // silence, and kills it. For a voice about to be reused.
    void fadeOut (Voice& voice, const PlayState& state) noexcept;

    // As fadeOut, on a copy: the voice itself goes on untouched (a Mono retrigger keeps its
    // envelope levels and filter states; its new note fades in over the same time with
    // Voice::fadeIn). The voice must have been prepared no higher than the rate given to prepare.
    void fadeOutCopy (const Voice& voice, const PlayState& state) noexcept;

    // Adds the next count samples of the pending tail into left and right and moves past them.
    void mixInto (float* left, float* right, int count) noexcept;

    // Samples of pending tail left.
    int pendingSamples() const noexcept { return pending; }

private:
    std::vector<float> tailLeft, tailRight; // a ring of a power-of-two length
    std::vector<float> renderLeft, renderRight;
    int mask = 0;
    int head = 0;
    int pending = 0;
    Voice copy;
};
} // namespace quillotone
