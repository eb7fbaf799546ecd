// How the listening pool spreads one batch over its threads and waits for it.

#include "controller/ListeningPool.h"

#include "guess/GuessListener.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quillotone
{
namespace
{
// One listen call's shared state; lives on the waiting caller's stack.
struct ListenBatch
{
    // This and the two pointers below refer to objects of the caller. They stay valid because
    // listen does not return before the last job has signalled.
    const std::vector<const std::vector<float>*>* sounds = nullptr;
    std::vector<guess::Descriptor>* results = nullptr;
    const std::atomic<bool>* keepGoing = nullptr;
    std::atomic<int> next { 0 };
    std::atomic<int> finished { 0 };
    int jobCount = 0;
    std::mutex lock;
    std::condition_variable wake;
    // Read and written under lock. The waiting caller tests it, so neither a spurious wake-up nor
    // a signal sent before the wait begins can mislead it.
    bool done = false;

    bool stopping() const noexcept { return keepGoing != nullptr && ! keepGoing->load(); }
};

void listenWorker (ListenBatch& batch, guess::GuessListener& listener)
{
    const int count = static_cast<int> (batch.sounds->size());
    // fetch_add hands each index to one job only, so the jobs write to different elements of
    // results and need no lock. With 5 sounds and 3 jobs, the first takes are 0, 1 and 2, whoever
    // is free takes 3, and an index of 5 or more ends a job.
    for (int i = batch.next.fetch_add (1); i < count && ! batch.stopping(); i = batch.next.fetch_add (1))
        (*batch.results)[static_cast<std::size_t> (i)] = listener.renderAndDescribe (*(*batch.sounds)[static_cast<std::size_t> (i)]);

    // Read before this job counts itself finished: once the last job has signalled, the caller
    // returns and the batch is gone.
    const int jobCount = batch.jobCount;
    // fetch_add returns the count before it: of three jobs the last sees 2, and 2 + 1 equals 3.
    if (batch.finished.fetch_add (1) + 1 == jobCount)
    {
        // The signal is sent with the lock held, so the caller cannot leave its wait and destroy
        // the batch until this job has let go of it.
        const std::lock_guard<std::mutex> guard (batch.lock);
        batch.done = true;
        batch.wake.notify_all();
    }
}
} // namespace

ListeningPool::ListeningPool (int threadCount) : pool (std::max (threadCount, 1))
{
}

ListeningPool::~ListeningPool()
{
    pool.removeAllJobs (false, -1);
}

int ListeningPool::threadCountFor (unsigned hardwareThreads) noexcept
{
    // 8 hardware threads give 7, limited to 3; 2 give 1; an unknown 0 gives -1, raised to 1.
    return std::clamp (static_cast<int> (hardwareThreads) - 1, 1, 3);
}

std::vector<guess::Descriptor> ListeningPool::listen (const std::vector<const std::vector<float>*>& sounds,
                                                      const std::atomic<bool>* keepGoing)
{
    std::vector<guess::Descriptor> results (sounds.size());
    if (sounds.size() < 2)
    {
        if (! sounds.empty() && (keepGoing == nullptr || keepGoing->load()))
            results[0] = listenerOfThisThread().renderAndDescribe (*sounds[0]);
        return results;
    }

    ListenBatch batch;
    batch.sounds = &sounds;
    batch.results = &results;
    batch.keepGoing = keepGoing;
    // At least two sounds and one thread exist here, so there is at least one job to set done.
    batch.jobCount = std::min (pool.getNumThreads(), static_cast<int> (sounds.size()));
    for (int j = 0; j < batch.jobCount; ++j)
        pool.addJob ([this, &batch] { listenWorker (batch, listenerOfThisThread()); });

    std::unique_lock<std::mutex> guard (batch.lock);
    batch.wake.wait (guard, [&batch] { return batch.done; });
    return results;
}

guess::GuessListener& ListeningPool::listenerOfThisThread()
{
    // The lock covers only the lookup, not the rendering. Adding to a std::map moves no other
    // element, so the returned reference stays valid while other threads add theirs.
    const std::lock_guard<std::mutex> guard (listenersLock);
    auto& listener = listeners[std::this_thread::get_id()];
    if (listener == nullptr)
        listener = std::make_unique<guess::GuessListener>();
    return *listener;
}

guess::SoundListener ListeningPool::listener (std::shared_ptr<std::atomic<bool>> keepGoing)
{
    // The function holds the flag alive but only points to the pool, so it must not be called
    // after the pool is gone.
    return [this, keepGoing = std::move (keepGoing)] (const std::vector<const std::vector<float>*>& sounds)
    {
        return listen (sounds, keepGoing.get());
    };
}
} // namespace quillotone
