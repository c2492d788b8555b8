/*
 * Implements a flag that threads can wait on, singly or as one of several. Wait sleeps on the
 * event's own condition, while WaitForAny registers a waiter from its stack with every event it
 * watches. SetSignaled serves both kinds under the event's mutex.
 */
#include "engine/core/event.h"

#include "engine/core/log.h"

#include <algorithm>
#include <chrono>

namespace GAME
{

// One WaitForAny call. An event that is set wakes every caller watching it; the lock order is
// the event's mutex, then the waiter's.
struct Event::AnyWaiter
{
    std::mutex mutex;
    std::condition_variable condition;
    bool woken = false;
};

Event::Event(bool signaled) : mSignaled(signaled) {}

Event::~Event() = default;

void Event::SetSignaled()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mSignaled = true;
    mCondition.notify_all();
    for (AnyWaiter* waiter : mAnyWaiters)
    {
        std::lock_guard<std::mutex> waiterLock(waiter->mutex);
        waiter->woken = true;
        waiter->condition.notify_one();
    }
}

void Event::Reset()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mSignaled = false;
}

bool Event::GetSignaled() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mSignaled;
}

bool Event::Wait(unsigned milliseconds)
{
    std::unique_lock<std::mutex> lock(mMutex);
    if (milliseconds == kInfinite)
    {
        // The predicate is tested again after each wake-up, so a thread that finds the event
        // already reset goes on waiting.
        mCondition.wait(lock, [this] { return mSignaled; });
        return true;
    }
    return mCondition.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return mSignaled; });
}

void Event::WaitForAny(Event* const* events, unsigned count)
{
    if (events == nullptr || count == 0 || count > kMaxWaitEvents)
    {
        LogRelease(kLogError, "Event::WaitForAny refused %u events (1 to %u allowed)", count, kMaxWaitEvents);
        return;
    }
    if (std::count(events, events + count, nullptr) == static_cast<std::ptrdiff_t>(count))
    {
        LogRelease(kLogError, "Event::WaitForAny given no events");
        return;
    }
    AnyWaiter waiter;
    // Registering comes before the first test, so a set that happens between the two still reaches
    // the waiter.
    for (unsigned i = 0; i < count; ++i)
    {
        if (events[i] != nullptr)
        {
            std::lock_guard<std::mutex> lock(events[i]->mMutex);
            events[i]->mAnyWaiters.push_back(&waiter);
        }
    }
    for (;;)
    {
        {
            // Clearing must precede the test below. An event set after its test leaves woken true
            // and the wait returns at once; clearing afterwards would erase that wake-up.
            std::lock_guard<std::mutex> lock(waiter.mutex);
            waiter.woken = false;
        }
        // Returns only while an event is actually set, so a set that was reset before this
        // caller woke does not look like a wake-up to it.
        bool anySet = false;
        // The waiter's mutex is not held here, because GetSignaled takes an event's mutex and that
        // must come first in the lock order.
        for (unsigned i = 0; i < count && !anySet; ++i)
        {
            anySet = events[i] != nullptr && events[i]->GetSignaled();
        }
        if (anySet)
        {
            break;
        }
        std::unique_lock<std::mutex> lock(waiter.mutex);
        waiter.condition.wait(lock, [&waiter] { return waiter.woken; });
    }
    // The waiter lives on this stack, so no event may keep its address. Taking each event's mutex
    // also waits out a SetSignaled still using it. An event listed twice loses both entries on the
    // first pass.
    for (unsigned i = 0; i < count; ++i)
    {
        if (events[i] != nullptr)
        {
            std::lock_guard<std::mutex> lock(events[i]->mMutex);
            std::vector<AnyWaiter*>& waiters = events[i]->mAnyWaiters;
            waiters.erase(std::remove(waiters.begin(), waiters.end(), &waiter), waiters.end());
        }
    }
}

} // namespace GAME
