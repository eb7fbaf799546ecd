#pragma once

#include "guess/GuessEngine.h"
#include "guess/GuessListener.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quillotone::guess::testing
{

// Runs render jobs on a fixed number of threads, each with a listener of its own, while the
// asking thread waits; a single job runs on the asking thread. The ears of a simulated user in
// the loop tests (the engine's own batches go through the controller's listening pool).
class ListeningThreads
{
public:
    explicit ListeningThreads (int threadCount)
    {
        for (int t = 0; t < threadCount; ++t)
            workers.emplace_back ([this] { work(); });
        std::unique_lock lock (mutex);
        started.wait (lock, [this, threadCount] { return ready == threadCount; });
    }

    ~ListeningThreads()
    {
        {
            std::lock_guard lock (mutex);
            stopping = true;
        }
        wake.notify_all();
        for (auto& w : workers)
            w.join();
    }

    ListeningThreads (const ListeningThreads&) = delete;
    ListeningThreads& operator= (const ListeningThreads&) = delete;

    // Runs job (listener, i) for every i below count, spread over the threads; returns when all
    // are done. A single job runs on the calling thread.
    void forEach (std::size_t count, const std::function<void (GuessListener&, std::size_t)>& job)
    {
        if (count == 1 || workers.empty())
        {
            for (std::size_t i = 0; i < count; ++i)
                job (own, i);
            return;
        }

        std::unique_lock lock (mutex);
        task = &job;
        taskSize = count;
        next = 0;
        busy = static_cast<int> (workers.size());
        ++generation;
        wake.notify_all();
        finished.wait (lock, [this] { return busy == 0; });
        task = nullptr;
        ++batches;
    }

    int threadCount() const noexcept { return static_cast<int> (workers.size()); }
    int batchCount() const noexcept { return batches; }

private:
    GuessListener own;
    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable wake, finished, started;
    const std::function<void (GuessListener&, std::size_t)>* task = nullptr;
    std::size_t taskSize = 0;
    std::atomic<std::size_t> next { 0 };
    int busy = 0;
    int ready = 0;
    int batches = 0;
    std::uint64_t generation = 0;
    bool stopping = false;

    void work()
    {
        GuessListener listener;
        std::uint64_t seen = 0;
        std::unique_lock lock (mutex);
        ++ready;
        started.notify_all();
        for (;;)
        {
            wake.wait (lock, [this, &seen] { return stopping || generation != seen; });
            if (stopping)
                return;
            seen = generation;
            const auto& job = *task;
            const auto count = taskSize;
            lock.unlock();
            for (std::size_t i = next++; i < count; i = next++)
                job (listener, i);
            lock.lock();
            if (--busy == 0)
                finished.notify_all();
        }
    }
};

} // namespace quillotone::guess::testing
