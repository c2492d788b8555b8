/*
 * Checks the life cycle of a lazily created singleton and the update list of a manager. Get
 * creates the instance on first use, Destroy removes it, and a later Get makes a fresh one;
 * counters in the test types record how often that happens. Singleton instances and counters are
 * process-wide, so tests destroy what they make. The manager tests use recorders that write to one
 * common log, which shows the order of the calls.
 */
#include "engine/core/singleton.h"
#include "engine/core/singletonmanager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace GAME
{
namespace
{

// The counters are static so that they outlive the instances they count. A value of 7 shows that
// the members were initialized.
struct Counted
{
    static inline std::atomic<int> constructed{0};
    static inline std::atomic<int> destroyed{0};
    Counted() { ++constructed; }
    ~Counted() { ++destroyed; }
    int value = 7;
};

TEST(Singleton, IsCreatedOnFirstGetAndAgainAfterDestroy)
{
    using S = Singleton<Counted>;
    // An instance may exist already. It is destroyed before the counters are reset, because its
    // destructor would raise one of them.
    S::Destroy();
    Counted::constructed = 0;
    Counted::destroyed = 0;

    EXPECT_FALSE(S::HasInstantiated());
    EXPECT_EQ(Counted::constructed.load(), 0);

    Counted* first = S::Get();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(S::HasInstantiated());
    EXPECT_EQ(S::Get(), first);
    EXPECT_EQ(Counted::constructed.load(), 1);

    S::Destroy();
    EXPECT_FALSE(S::HasInstantiated());
    EXPECT_EQ(Counted::destroyed.load(), 1);
    // Destroying when no instance exists does nothing, so the count stays at 1.
    S::Destroy();
    EXPECT_EQ(Counted::destroyed.load(), 1);

    Counted* second = S::Get();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->value, 7);
    EXPECT_EQ(Counted::constructed.load(), 2);
    S::Destroy();
}

struct SlowToMake
{
    static inline std::atomic<int> constructed{0};
    SlowToMake()
    {
        ++constructed;
        // Widens the window in which a second thread could make a second instance.
        std::atomic<int> spin{0};
        while (spin.fetch_add(1) < 100000)
        {
        }
    }
};

// Any number of threads may make the first Get at once: one instance, one lock.
TEST(Singleton, ConcurrentFirstGetsMakeOneInstance)
{
    constexpr int kThreads = 8;
    Singleton<SlowToMake>::Destroy();
    SlowToMake::constructed = 0;
    std::atomic<int> ready{0};
    std::vector<SlowToMake*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
    {
        threads.emplace_back(
            [&, i]
            {
                // A simple barrier: threads count themselves in and spin until all eight have
                // arrived, so their first Get calls fall close together.
                ++ready;
                while (ready.load() < kThreads)
                {
                }
                // A thread writes just its own slot of a vector sized beforehand, so no lock is
                // needed; the slots are read after the joins.
                seen[i] = Singleton<SlowToMake>::Get();
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(SlowToMake::constructed.load(), 1);
    for (SlowToMake* instance : seen)
    {
        EXPECT_EQ(instance, seen[0]);
    }
    Singleton<SlowToMake>::Destroy();
}

struct ReachedWhileDying
{
    static inline std::atomic<int> constructed{0};
    static inline ReachedWhileDying* seenInDestructor = nullptr;
    ReachedWhileDying() { ++constructed; }
    // Destroy has to keep the instance reachable until this destructor returns. If the pointer
    // were cleared first, this Get would construct another and the count would be 2.
    ~ReachedWhileDying() { seenInDestructor = Singleton<ReachedWhileDying>::Get(); }
};

// What the instance's destructor reaches through Get is the dying instance, not a new one.
TEST(Singleton, GetDuringDestroyReturnsTheDyingInstance)
{
    ReachedWhileDying::constructed = 0;
    ReachedWhileDying* instance = Singleton<ReachedWhileDying>::Get();
    Singleton<ReachedWhileDying>::Destroy();
    EXPECT_EQ(ReachedWhileDying::seenInDestructor, instance);
    EXPECT_EQ(ReachedWhileDying::constructed.load(), 1);
    EXPECT_FALSE(Singleton<ReachedWhileDying>::HasInstantiated());
}

// Appends its id and the value to a log shared with other recorders, so the log shows the order
// across objects. The log must outlive the recorder, which holds a reference.
class Recorder : public SingletonInterface
{
public:
    Recorder(std::vector<std::pair<int, int>>& log, int id) : mLog(log), mId(id) {}
    void Update(int value) override { mLog.emplace_back(mId, value); }

private:
    std::vector<std::pair<int, int>>& mLog;
    int mId;
};

TEST(SingletonManager, UpdatesInRegistrationOrderAndUnRegistersTheFirstEntryOnly)
{
    std::vector<std::pair<int, int>> log;
    Recorder a(log, 1);
    Recorder b(log, 2);
    SingletonManager manager;
    manager.Register(&a);
    manager.Register(&b);
    // Registering twice is allowed and gives two updates per pass.
    manager.Register(&a);
    manager.Update(16);
    EXPECT_EQ(log, (std::vector<std::pair<int, int>>{{1, 16}, {2, 16}, {1, 16}}));

    log.clear();
    // Removes the earlier of the two entries: a, b, a becomes b, a, which is why 2 now comes
    // before 1 in the log.
    manager.UnRegister(&a);
    manager.Update(5);
    EXPECT_EQ(log, (std::vector<std::pair<int, int>>{{2, 5}, {1, 5}}));

    log.clear();
    Recorder absent(log, 3);
    // Unregistering something that is not in the list has no effect. The same holds for the second
    // removal of a below, after the first took its last entry.
    manager.UnRegister(&absent);
    manager.UnRegister(&a);
    manager.UnRegister(&a);
    manager.Update(1);
    EXPECT_EQ(log, (std::vector<std::pair<int, int>>{{2, 1}}));
}

} // namespace
} // namespace GAME
