/*
 * Checks an event that stays set until it is reset: waiting does not use the signal up, and one
 * signal releases all the threads that wait. Wait tells by its result whether the event was set or
 * the time ran out. WaitForAny is called here without using a result, so those tests look at the
 * events themselves or merely at the fact that it returned.
 */
#include "engine/core/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace GAME
{
namespace
{

// Only an upper limit for a failing test; waits that succeed return as soon as the event is set.
constexpr unsigned kEventTimeout = 10000;

TEST(Event, StartsClearedUnlessAskedAndWaitZeroDoesNotBlock)
{
    Event cleared;
    EXPECT_FALSE(cleared.GetSignaled());
    EXPECT_FALSE(cleared.Wait(0));

    Event set(true);
    EXPECT_TRUE(set.GetSignaled());
    EXPECT_TRUE(set.Wait(0));
}

TEST(Event, StaysSetThroughWaitsUntilReset)
{
    Event event(true);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_TRUE(event.Wait(0));
        // Would hang if the wait before it had cleared the event.
        EXPECT_TRUE(event.Wait(Event::kInfinite));
    }
    event.Reset();
    EXPECT_FALSE(event.GetSignaled());
    EXPECT_FALSE(event.Wait(1));
    event.SetSignaled();
    EXPECT_TRUE(event.GetSignaled());
}

TEST(Event, ReleasesEveryWaitingThread)
{
    Event go;
    Event ready[3];
    std::atomic<int> released{0};
    std::thread waiters[3];
    for (int i = 0; i < 3; ++i)
    {
        waiters[i] = std::thread(
            [&, i]
            {
                ready[i].SetSignaled();
                if (go.Wait(kEventTimeout))
                {
                    ++released;
                }
            });
    }
    // Waits until every thread has announced itself. One that has not reached go.Wait yet still
    // gets through, because go stays set.
    for (Event& event : ready)
    {
        ASSERT_TRUE(event.Wait(kEventTimeout));
    }
    go.SetSignaled();
    for (std::thread& waiter : waiters)
    {
        waiter.join();
    }
    EXPECT_EQ(released.load(), 3);
}

TEST(Event, WaitForAnyReturnsAtOnceWhenOneIsSet)
{
    Event set(true);
    Event cleared;
    // The set event stands second, so looking at the first entry alone would not be enough.
    Event* events[] = {&cleared, &set};
    Event::WaitForAny(events, 2);
    EXPECT_TRUE(set.GetSignaled());
    EXPECT_FALSE(cleared.GetSignaled());
}

TEST(Event, WaitForAnyWakesWhenAnotherThreadSetsOne)
{
    Event work;
    Event quit;
    Event done;
    std::thread waiter(
        [&]
        {
            Event* events[] = {&work, &quit};
            Event::WaitForAny(events, 2);
            done.SetSignaled();
        });
    // This wait is meant to run out: with neither event set, the waiter must still be blocked.
    EXPECT_FALSE(done.Wait(20));
    quit.SetSignaled();
    EXPECT_TRUE(done.Wait(kEventTimeout));
    waiter.join();
    EXPECT_TRUE(quit.GetSignaled());
    EXPECT_FALSE(work.GetSignaled());
}

TEST(Event, WaitForAnyWatchesUpToSixtyFourEventsAndSkipsNulls)
{
    Event events[Event::kMaxWaitEvents];
    Event* pointers[Event::kMaxWaitEvents];
    for (unsigned i = 0; i < Event::kMaxWaitEvents; ++i)
    {
        pointers[i] = &events[i];
    }
    // The first entry is null and only the last event is set, so the call returns only if it
    // passes over the null and really watches the final place.
    pointers[0] = nullptr;
    events[Event::kMaxWaitEvents - 1].SetSignaled();
    Event::WaitForAny(pointers, Event::kMaxWaitEvents);
    EXPECT_TRUE(events[Event::kMaxWaitEvents - 1].GetSignaled());
}

TEST(Event, WaitForAnyRefusesBadCountsInsteadOfBlocking)
{
    Event events[Event::kMaxWaitEvents + 1];
    Event* pointers[Event::kMaxWaitEvents + 1];
    for (unsigned i = 0; i <= Event::kMaxWaitEvents; ++i)
    {
        pointers[i] = &events[i];
    }
    // One more than the limit, with valid pointers. None of these events is ever set, so a call
    // that did wait would not come back; reaching the end is the check.
    Event::WaitForAny(pointers, Event::kMaxWaitEvents + 1);
    Event::WaitForAny(pointers, 0);
    Event::WaitForAny(nullptr, 2);
    // The count is fine here, but no entry is left to wait for.
    Event* nulls[] = {nullptr, nullptr};
    Event::WaitForAny(nulls, 2);
    SUCCEED();
}

} // namespace
} // namespace GAME
