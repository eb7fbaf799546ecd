#pragma once

// The listening pool: the threads that render and describe the guess engine's batches of sounds.

#include "guess/Descriptor.h"
#include "guess/GuessEngine.h"
#include "guess/GuessListener.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quillotone
{
// Renders and describes the guess engine's batches of sounds: a batch of two or more is spread
// over the pool's threads while the asking thread waits; a batch of one (or none) is rendered on
// the asking thread. Every rendering thread keeps a listener of its own (a pool thread's and an
// asking thread's are never the same) for as long as the pool lives. The pool owns them: thread_local
// listeners, whose destructors run as each thread ends, made MinGW-built programs hang as they exit
// (winpthreads' key deletion then waits for ever, measured under wine).
//
// listen may be called from any thread except one of this pool's own, and from several threads
// at once; each call has its own batch.
class ListeningPool
{
public:
    explicit ListeningPool (int threadCount);
    // Waits for every posted job; a caller still waiting in listen must be gone first.
    ~ListeningPool();

    ListeningPool (const ListeningPool&) = delete;
    ListeningPool& operator= (const ListeningPool&) = delete;

    // One less than the hardware threads (0 when unknown), at least 1 and at most 3.
    static int threadCountFor (unsigned hardwareThreads) noexcept;

    // One descriptor per sound, in the order given. While keepGoing (when given) reads false,
    // sounds not yet started are left undescribed, so that a caller that is shutting down
    // returns soon.
    std::vector<guess::Descriptor> listen (const std::vector<const std::vector<float>*>& sounds,
                                           const std::atomic<bool>* keepGoing = nullptr);

    // A guess-engine listener that calls listen; keepGoing is shared with the callers.
    guess::SoundListener listener (std::shared_ptr<std::atomic<bool>> keepGoing);

    int threadCount() const noexcept { return pool.getNumThreads(); }

private:
    // The calling thread's listener, made on its first batch.
    guess::GuessListener& listenerOfThisThread();

    std::mutex listenersLock;
    std::map<std::thread::id, std::unique_ptr<guess::GuessListener>> listeners;
    // Declared last, so that its threads have stopped before the listeners go.
    juce::ThreadPool pool;
};
} // namespace quillotone
