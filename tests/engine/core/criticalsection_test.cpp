/*
 * Checks that the thread holding a section may take it again, that other threads stay out until
 * each entry has its Exit, and that the scoped lock leaves by itself. The owner's own TryToEnter
 * succeeds on a section it holds, so exclusion can only be seen from a second thread. That is why
 * the tests ask through a helper thread or let another thread do the holding.
 */
#include "engine/core/criticalsection.h"
#include "engine/core/event.h"

#include <gtest/gtest.h>

#include <thread>

namespace GAME
{
namespace
{

constexpr unsigned kLockTimeout = 10000;

// Asks from another thread whether the section can be taken, and leaves it again if so.
bool OtherThreadCanEnter(CriticalSection& section)
{
    bool entered = false;
    std::thread other(
        [&]
        {
            entered = section.TryToEnter();
            if (entered)
            {
                section.Exit();
            }
        });
    // The other thread writes entered, so it must have ended before the value is read.
    other.join();
    return entered;
}

TEST(CriticalSection, OwnerEntersAgainAndOthersWaitUntilEveryEnterIsLeft)
{
    CriticalSection section;
    section.Enter("first");
    section.EnterNoProfile("second");
    // A successful TryToEnter counts as an entry too. The section is now held three times, and
    // only the third Exit below lets another thread in.
    EXPECT_TRUE(section.TryToEnter());
    EXPECT_FALSE(OtherThreadCanEnter(section));

    section.Exit();
    EXPECT_FALSE(OtherThreadCanEnter(section));
    section.Exit();
    EXPECT_FALSE(OtherThreadCanEnter(section));
    section.Exit();
    EXPECT_TRUE(OtherThreadCanEnter(section));
}

TEST(CriticalSection, TryToEnterFailsWhileAnotherThreadHoldsIt)
{
    CriticalSection section;
    Event held;
    Event release;
    std::thread holder(
        [&]
        {
            CriticalSectionLock lock("holder", section);
            held.SetSignaled();
            release.Wait(kLockTimeout);
        });
    ASSERT_TRUE(held.Wait(kLockTimeout));
    EXPECT_FALSE(section.TryToEnter());
    release.SetSignaled();
    // The signal alone does not free the section; the holder's lock leaves it when the lambda
    // ends, and join waits for that.
    holder.join();
    EXPECT_TRUE(section.TryToEnter());
    section.Exit();
}

TEST(CriticalSection, ScopedLockLeavesAtTheEndOfItsScope)
{
    CriticalSection section;
    {
        CriticalSectionLock outer("outer", section);
        // A lock can be made without a name, and it nests inside another one on the same thread.
        CriticalSectionLock inner(section);
        EXPECT_FALSE(OtherThreadCanEnter(section));
    }
    EXPECT_TRUE(OtherThreadCanEnter(section));
}

TEST(CriticalSection, SerialisesIncrementsFromManyThreads)
{
    CriticalSection section;
    // A plain int, protected by the section alone. If two threads were inside at once, increments
    // could be lost and the total would fall short of 4 x 20000 = 80000.
    int counter = 0;
    constexpr int kThreads = 4;
    constexpr int kIncrements = 20000;
    std::thread threads[kThreads];
    for (std::thread& thread : threads)
    {
        thread = std::thread(
            [&]
            {
                for (int i = 0; i < kIncrements; ++i)
                {
                    CriticalSectionLock lock("counter", section);
                    ++counter;
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(counter, kThreads * kIncrements);
}

} // namespace
} // namespace GAME
