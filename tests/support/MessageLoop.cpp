/*
 * Drives the JUCE message loop from a test, in slices of 2 ms, until a condition holds or the
 * limit passes.
 */
#include "support/MessageLoop.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace quillotone::testing
{
bool pumpUntil (const std::function<bool()>& done, double limitMs)
{
    const double start = juce::Time::getMillisecondCounterHiRes();
    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() - start > limitMs)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
    return true;
}

bool deliverPostedMessages (double limitMs)
{
    // Shared with the posted lambda, so the flag outlives this call when the wait times out and
    // the message runs later.
    auto delivered = std::make_shared<std::atomic<bool>> (false);
    if (! juce::MessageManager::callAsync ([delivered] { delivered->store (true); }))
        return false;
    return pumpUntil ([&delivered] { return delivered->load(); }, limitMs);
}
} // namespace quillotone::testing
