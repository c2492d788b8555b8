#include "io/resourceloader.h"

#include "lib/archivewriter.h"
#include "resourcetesthelpers.h"

#include "engine/core/timer.h"
#include "fixtures/testclock.h"

#include <gtest/gtest.h>

#include <thread>

using namespace GAME;
using namespace GAME::test;

namespace
{

class ResourceLoaderTest : public ::testing::Test
{
protected:
    ResourceLoaderTest() : manager("- TestResourceManager", &loader) {}
    ~ResourceLoaderTest() override
    {
        loader.StopThreads();
        manager.DestroyAllResources();
    }

    TestResource* Make(const std::string& name, const std::string& bytes = "data")
    {
        engine.WriteFile(name, bytes);
        return manager.LoadResource(name);
    }

    ResourceTestEngine engine;
    ResourceLoader loader;
    TestResourceManager manager;
};

} // namespace

TEST(ResourceLoaderThreads, AlwaysExactlyOneWorkerNamedFromOne)
{
    for (int asked : {0, 1, 8})
    {
        ResourceLoader loader(asked);
        EXPECT_EQ(loader.GetNumWorkerThreads(), 1u) << asked;
        EXPECT_EQ(loader.GetRequestedWorkerThreads(), asked);
        loader.StartThreads();
        EXPECT_EQ(loader.GetWorkerThreadName(0), "ResourceLoaderThread [1]");
        // Starting a running loader again changes nothing.
        loader.StartThreads();
        loader.StopThreads();
        // A stopped loader starts again.
        loader.StartThreads();
        loader.StopThreads();
    }
}

TEST_F(ResourceLoaderTest, ARequestStaysInTheFirstQueueItEntered)
{
    TestResource* resource = Make("a.bin");
    loader.EnqueueResource(resource, kResourcePriorityLow, false, false);
    loader.EnqueueResource(resource, kResourcePriorityHigh, true, false);
    EXPECT_EQ(loader.GetQueueLength(kResourcePriorityLow), 1u);
    EXPECT_EQ(loader.GetQueueLength(kResourcePriorityHigh), 0u);
    EXPECT_TRUE(resource->GetInLoadingQueue());
    EXPECT_FALSE(loader.IsIdle());
}

TEST_F(ResourceLoaderTest, WorkerTakesHighPriorityFirstThenLowInOrder)
{
    LoadJournal journal;
    journal.expected = 4;
    TestResource* low1 = Make("low1.bin");
    TestResource* low2 = Make("low2.bin");
    TestResource* high1 = Make("high1.bin");
    TestResource* high2 = Make("high2.bin");
    for (TestResource* r : {low1, low2, high1, high2})
    {
        r->journal = &journal;
    }
    loader.StartThreads();
    // While paused the worker can take nothing, so the queues fill in full before it looks.
    loader.Pause();
    loader.EnqueueResource(low1, kResourcePriorityLow, false, false);
    loader.EnqueueResource(low2, kResourcePriorityLow, false, false);
    loader.EnqueueResource(high1, kResourcePriorityHigh, false, false);
    loader.EnqueueResource(high2, kResourcePriorityHigh, false, false);
    loader.Resume();
    ASSERT_TRUE(journal.done.Wait(10000));
    EXPECT_EQ(journal.Order(), (std::vector<std::string>{"high1.bin", "high2.bin", "low1.bin", "low2.bin"}));
    for (TestResource* r : {low1, low2, high1, high2})
    {
        EXPECT_TRUE(r->GetIsLoaded(true));
        EXPECT_TRUE(r->IsAvailable());
        EXPECT_EQ(r->bytes, "data");
    }
    EXPECT_EQ(loader.GetNumLoads(), 4u);
}

TEST_F(ResourceLoaderTest, MarkersCountOnlyTheHighQueueAheadOfThem)
{
    // An empty high queue: the marker has passed at once, whatever the low queue holds.
    TestResource* low = Make("low.bin");
    loader.EnqueueResource(low, kResourcePriorityLow, false, false);
    const unsigned first = loader.CreateMarker();
    EXPECT_TRUE(loader.GetHasMarkerPast(first));
    EXPECT_EQ(loader.GetMarkerCount(first), 0u);

    TestResource* a = Make("a.bin");
    TestResource* b = Make("b.bin");
    TestResource* c = Make("c.bin");
    loader.EnqueueResource(a, kResourcePriorityHigh, false, false);
    const unsigned one = loader.CreateMarker();
    loader.EnqueueResource(b, kResourcePriorityHigh, false, false);
    loader.EnqueueResource(c, kResourcePriorityHigh, false, false);
    const unsigned three = loader.CreateMarker();
    EXPECT_EQ(three, one + 1);
    EXPECT_EQ(loader.GetMarkerCount(one), 1u);
    EXPECT_EQ(loader.GetMarkerCount(three), 3u);

    // Purging the second request: the marker behind it loses one, the one before it none.
    loader.PurgeResource(b);
    EXPECT_EQ(loader.GetMarkerCount(one), 1u);
    EXPECT_EQ(loader.GetMarkerCount(three), 2u);

    // More work behind a marker does not hold it back.
    TestResource* d = Make("d.bin");
    loader.EnqueueResource(d, kResourcePriorityHigh, false, false);

    // The worker, held inside each load in turn, shows when each marker passes.
    Event gates[3];
    a->gate = &gates[0];
    c->gate = &gates[1];
    d->gate = &gates[2];
    LoadJournal journal;
    journal.expected = 1;
    low->journal = &journal;
    loader.StartThreads();
    ASSERT_TRUE(a->entered.Wait(10000));
    gates[0].SetSignaled();
    ASSERT_TRUE(c->entered.Wait(10000));
    EXPECT_TRUE(loader.GetHasMarkerPast(one));
    EXPECT_FALSE(loader.GetHasMarkerPast(three));
    EXPECT_EQ(loader.GetMarkerCount(three), 1u);
    gates[1].SetSignaled();
    ASSERT_TRUE(d->entered.Wait(10000));
    EXPECT_TRUE(loader.GetHasMarkerPast(three));
    gates[2].SetSignaled();
    ASSERT_TRUE(journal.done.Wait(10000));
    EXPECT_TRUE(a->GetIsLoaded(false));
    EXPECT_TRUE(c->GetIsLoaded(false));
    EXPECT_TRUE(d->GetIsLoaded(false));
    EXPECT_FALSE(b->GetIsLoaded(false));
}

// Purging every request (as a device reset does) passes the markers that waited for them.
TEST_F(ResourceLoaderTest, PurgingEveryRequestPassesEveryMarker)
{
    TestResource* a = Make("a.bin");
    TestResource* b = Make("b.bin");
    loader.EnqueueResource(a, kResourcePriorityHigh, false, false);
    const unsigned one = loader.CreateMarker();
    loader.EnqueueResource(b, kResourcePriorityHigh, false, false);
    const unsigned two = loader.CreateMarker();
    ASSERT_FALSE(loader.GetHasMarkerPast(two));

    loader.PurgeAllResources();
    EXPECT_TRUE(loader.GetHasMarkerPast(one));
    EXPECT_TRUE(loader.GetHasMarkerPast(two));
    EXPECT_EQ(loader.GetMarkerCount(two), 0u);

    // Markers made afterwards count the queue as it is again.
    loader.EnqueueResource(a, kResourcePriorityHigh, false, false);
    const unsigned three = loader.CreateMarker();
    EXPECT_EQ(loader.GetMarkerCount(three), 1u);
}

TEST_F(ResourceLoaderTest, WorkLoadLevelFollowsTheHighQueue)
{
    std::vector<TestResource*> resources;
    for (int i = 0; i < 21; ++i)
    {
        resources.push_back(Make("r" + std::to_string(i) + ".bin"));
    }
    EXPECT_EQ(loader.GetWorkLoadLevel(), 0u);
    for (int i = 0; i < 20; ++i)
    {
        loader.EnqueueResource(resources[i], kResourcePriorityHigh, false, false);
    }
    EXPECT_EQ(loader.GetWorkLoadLevel(), 1u);
    loader.EnqueueResource(resources[20], kResourcePriorityHigh, false, false);
    EXPECT_EQ(loader.GetWorkLoadLevel(), 2u);
    loader.PurgeAllResources();
    for (TestResource* r : resources)
    {
        EXPECT_FALSE(r->GetInLoadingQueue());
    }
    // The level is recomputed when the worker next finds nothing to do.
    loader.LoadNextResource(1);
    EXPECT_EQ(loader.GetWorkLoadLevel(), 0u);
    EXPECT_TRUE(loader.IsIdle());
}

TEST_F(ResourceLoaderTest, HeldBackResourceIsRefusedButStillLoadsOnDemand)
{
    TestResource* resource = Make("held.bin");
    engine.SetFrame(10);
    resource->EnsureAvailable();
    ASSERT_TRUE(resource->IsAvailable());
    loader.UnloadResource(resource, 15);
    EXPECT_FALSE(resource->GetIsLoaded(false));
    loader.EnqueueResource(resource, kResourcePriorityHigh, false, false);
    EXPECT_FALSE(resource->GetInLoadingQueue());
    engine.SetFrame(15);
    loader.EnqueueResource(resource, kResourcePriorityHigh, false, false);
    EXPECT_TRUE(resource->GetInLoadingQueue());
    // A forced load withdraws the request and loads on this thread.
    loader.LoadResource(resource);
    EXPECT_FALSE(resource->GetInLoadingQueue());
    EXPECT_TRUE(resource->IsAvailable());
    EXPECT_EQ(loader.GetQueueLength(kResourcePriorityHigh), 0u);
}

TEST_F(ResourceLoaderTest, MissingAndEmptyFilesEndLoadedWithResultFour)
{
    TestResource* missing = manager.LoadResource("nowhere.bin");
    engine.TakeLogLines();
    missing->EnsureAvailable();
    EXPECT_EQ(engine.TakeLogLines(),
              std::vector<std::string>{"1 Couldn't load resource 'nowhere.bin' (file not found)"});
    EXPECT_TRUE(missing->GetIsLoaded(false));
    EXPECT_EQ(missing->GetInitResult(), Resource::kInitNotInitialized);
    EXPECT_EQ(missing->defaultCalls, 1);
    EXPECT_EQ(missing->initializeCalls, 0);
    EXPECT_FALSE(missing->IsAvailable());

    TestResource* empty = Make("empty.bin", "");
    empty->EnsureAvailable();
    EXPECT_EQ(engine.TakeLogLines(),
              std::vector<std::string>{"1 Couldn't initialize resource 'empty.bin'  (invalid data)"});
    EXPECT_TRUE(empty->GetIsLoaded(false));
    EXPECT_EQ(empty->GetInitResult(), Resource::kInitNotInitialized);
    EXPECT_EQ(empty->defaultCalls, 1);
    EXPECT_EQ(empty->initializeCalls, 0);

    // Neither is retried while in use, however many frames pass.
    engine.SetFrame(1000);
    missing->EnsureAvailable();
    empty->EnsureAvailable();
    EXPECT_EQ(missing->defaultCalls, 1);
    EXPECT_EQ(empty->defaultCalls, 1);
}

TEST_F(ResourceLoaderTest, InitResultsDecideOnDefaultContent)
{
    struct Case
    {
        Resource::InitResult result;
        int defaults;
        const char* message;
    };
    const Case cases[] = {
        {Resource::kInitOk, 0, nullptr},
        {Resource::kInitPartial, 0, "1 Couldn't fully initialize resource 'result1.bin'"},
        {Resource::kInitOutOfMemory, 1, "1 Couldn't initialize resource 'result2.bin'  (out of memory)"},
        {Resource::kInitFailed, 1, nullptr},
        {Resource::InitResult(9), 1, "1 Couldn't initialize resource 'result4.bin'  (invalid data)"}};
    int index = 0;
    for (const Case& c : cases)
    {
        TestResource* resource = Make("result" + std::to_string(index++) + ".bin");
        resource->result = c.result;
        engine.TakeLogLines();
        resource->EnsureAvailable();
        const std::vector<std::string> lines = engine.TakeLogLines();
        EXPECT_EQ(lines,
                  c.message != nullptr ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        EXPECT_TRUE(resource->GetIsLoaded(false));
        EXPECT_EQ(resource->GetInitResult(), c.result);
        EXPECT_EQ(resource->defaultCalls, c.defaults) << int(c.result);
        EXPECT_EQ(resource->IsAvailable(), c.result == Resource::kInitOk);
    }
}

TEST_F(ResourceLoaderTest, FailedResourceInUseIsRetriedOnTheSixtyFirstFrame)
{
    TestResource* resource = Make("failing.bin");
    resource->result = Resource::kInitFailed;
    engine.SetFrame(100);
    resource->EnsureAvailable();
    EXPECT_EQ(resource->initializeCalls, 1);
    // The first retry: the last retry frame starts at 0.
    engine.SetFrame(101);
    resource->EnsureAvailable();
    EXPECT_EQ(resource->initializeCalls, 2);
    engine.SetFrame(161);
    resource->EnsureAvailable();
    EXPECT_EQ(resource->initializeCalls, 2);
    engine.SetFrame(162);
    resource->EnsureAvailable();
    EXPECT_EQ(resource->initializeCalls, 3);
}

TEST_F(ResourceLoaderTest, OneThreadRetriesAFailedResourceAndTheOthersReadItOnlyAfterTheRetry)
{
    TestResource* failing = Make("failing.bin");
    failing->result = Resource::kInitFailed;
    engine.SetFrame(100);
    failing->EnsureAvailable();
    ASSERT_EQ(failing->initializeCalls, 1);

    // The worker reads the failed resource while it loads another, as a kind reads what it
    // depends on: it asks for it, then takes its bytes.
    TestResource* dependent = Make("dependent.bin");
    LoadJournal journal;
    journal.expected = 1;
    dependent->journal = &journal;
    Event asking;
    std::string seen;
    int loadsSeen = 0;
    dependent->onInitialize = [&]
    {
        asking.SetSignaled();
        failing->EnsureAvailable();
        seen = failing->bytes;
        loadsSeen = failing->initializeCalls;
    };
    loader.StartThreads();
    // Held by the pause until this thread's retry has destroyed the data it is about to remake.
    loader.Pause();
    loader.EnqueueResource(dependent, kResourcePriorityHigh, false, false);

    engine.SetFrame(101);
    bool askedDuringTheRetry = false;
    bool readDuringTheRetry = false;
    failing->onDestroy = [&]
    {
        loader.Resume();
        askedDuringTheRetry = asking.Wait(10000);
        // Only a wrong answer ends this wait: the worker must not get past its question until
        // the retry has ended.
        readDuringTheRetry = journal.done.Wait(250);
    };
    failing->EnsureAvailable();
    ASSERT_TRUE(journal.done.Wait(10000));
    EXPECT_TRUE(askedDuringTheRetry);
    EXPECT_FALSE(readDuringTheRetry);
    // The worker read the remade data, and did not retry again.
    EXPECT_EQ(seen, "data");
    EXPECT_EQ(loadsSeen, 2);
    EXPECT_EQ(failing->initializeCalls, 2);
    EXPECT_EQ(dependent->initializeCalls, 1);
}

TEST_F(ResourceLoaderTest, EnsureAvailableWaitsForTheWorkersLoad)
{
    Event gate;
    TestResource* resource = Make("slow.bin");
    resource->gate = &gate;
    loader.StartThreads();
    loader.EnqueueResource(resource, kResourcePriorityHigh, false, false);
    ASSERT_TRUE(resource->entered.Wait(10000));
    EXPECT_EQ(resource->GetLoadedState(), Resource::kLoading);
    gate.SetSignaled();
    // Blocks on the resource lock until the worker has finished, then loads nothing itself.
    resource->EnsureAvailable();
    EXPECT_TRUE(resource->IsAvailable());
    EXPECT_EQ(resource->initializeCalls, 1);
}

TEST_F(ResourceLoaderTest, LoadsFromAnArchiveOnTheWorker)
{
    LoadJournal journal;
    journal.expected = 1;
    // An archive's names are reached under its base name; the directory has no such file.
    const std::string archive = (engine.GetFolder() / "sounds.arc").string();
    ArchiveWriter writer;
    writer.AddFile("hit.wav", std::string(1000, 'x'));
    ASSERT_TRUE(writer.WriteFile(archive));
    ASSERT_TRUE(engine.GetFileSystem().AddSourceArchive(FileSystem::kPartitionMain, archive, nullptr, false));
    TestResource* resource = manager.LoadResource("Sounds\\Hit.wav");
    resource->journal = &journal;
    loader.StartThreads();
    loader.EnqueueResource(resource, kResourcePriorityLow, false, false);
    ASSERT_TRUE(journal.done.Wait(10000));
    EXPECT_TRUE(resource->GetIsLoaded(true));
    EXPECT_EQ(resource->bytes, std::string(1000, 'x'));
}

TEST_F(ResourceLoaderTest, DeletingReleasedResourcesWhileTheWorkerLoadsIsSafe)
{
    for (int i = 0; i < 20; ++i)
    {
        engine.WriteFile("churn" + std::to_string(i) + ".bin", std::string(4096, char('a' + i)));
    }
    manager.SetHoldTime(0);
    TestClock clock;
    loader.StartThreads();
    for (int round = 0; round < 50; ++round)
    {
        for (int i = 0; i < 20; ++i)
        {
            TestResource* resource = manager.LoadResource("churn" + std::to_string(i) + ".bin");
            loader.EnqueueResource(resource, i % 2 == 0 ? kResourcePriorityHigh : kResourcePriorityLow, false,
                                   false);
            manager.UnloadResource(resource);
        }
        // Past the hold of no time: every release is due for deletion at once, while the worker
        // may be holding the same resource.
        clock.Advance(1);
        manager.UnloadUnreferencedResources();
    }
    loader.StopThreads();
    while (manager.GetNumPendingUnloads() > 0)
    {
        manager.UnloadUnreferencedResources();
    }
    EXPECT_EQ(manager.GetNumResources(), 0u);
}

TEST_F(ResourceLoaderTest, DependentsAreQueuedAfterALoadThatAsksForThem)
{
    LoadJournal journal;
    journal.expected = 2;
    TestResource* mesh = Make("mesh.bin");
    TestResource* texture = Make("texture.bin");
    mesh->journal = &journal;
    texture->journal = &journal;
    // The dependent lives in the same manager: queuing it takes the manager's lock.
    mesh->dependents = [this, texture]
    {
        loader.EnqueueResource(manager.LoadResource(texture->GetFileName()), kResourcePriorityHigh, false,
                               false);
    };
    loader.StartThreads();
    loader.Pause();
    loader.EnqueueResource(mesh, kResourcePriorityLow, false, false);
    // A second request with the flag only sets it on the queued one.
    loader.EnqueueResource(mesh, kResourcePriorityHigh, true, false);
    EXPECT_EQ(loader.GetQueueLength(kResourcePriorityLow), 1u);
    loader.Resume();
    ASSERT_TRUE(journal.done.Wait(10000));
    EXPECT_EQ(journal.Order(), (std::vector<std::string>{"mesh.bin", "texture.bin"}));
    EXPECT_GE(mesh->dependentCalls, 1);
    EXPECT_TRUE(texture->GetIsLoaded(true));
    // On a loaded resource the flag runs the dependents at once.
    const int before = mesh->dependentCalls;
    loader.EnqueueResource(mesh, kResourcePriorityLow, true, true);
    EXPECT_EQ(mesh->dependentCalls, before + 1);
    manager.UnloadResource(texture);
}

TEST_F(ResourceLoaderTest, APauseHoldsOnlyTheWorkerAndNests)
{
    LoadJournal journal;
    journal.expected = 1;
    TestResource* held = Make("held.bin");
    TestResource* released = Make("released.bin");
    held->journal = &journal;
    loader.StartThreads();
    loader.Pause();
    loader.Pause();
    loader.EnqueueResource(held, kResourcePriorityHigh, false, false);
    // Another thread queues and releases (the last release withdraws the request) meanwhile.
    Event done;
    std::thread other(
        [&]
        {
            loader.EnqueueResource(released, kResourcePriorityLow, false, false);
            manager.UnloadResource(released);
            done.SetSignaled();
        });
    const bool otherFinishedWhilePaused = done.Wait(5000);
    loader.Resume();
    // One pause is still in force.
    const bool heldStillQueued = held->GetInLoadingQueue();
    loader.Resume();
    other.join();
    EXPECT_TRUE(otherFinishedWhilePaused);
    EXPECT_TRUE(heldStillQueued);
    EXPECT_FALSE(released->GetInLoadingQueue());
    ASSERT_TRUE(journal.done.Wait(10000));
    EXPECT_EQ(journal.Order(), std::vector<std::string>{"held.bin"});
}

TEST_F(ResourceLoaderTest, ABatchIsQueuedAsEachOfItsResourcesInTurn)
{
    LoadJournal journal;
    journal.expected = 4;
    engine.SetFrame(10);
    TestResource* loaded = Make("loaded.bin");
    loaded->EnsureAvailable();
    ASSERT_TRUE(loaded->IsAvailable());
    TestResource* held = Make("held.bin");
    held->EnsureAvailable();
    loader.UnloadResource(held, 20);
    TestResource* queued = Make("queued.bin");
    TestResource* first = Make("first.bin");
    TestResource* second = Make("second.bin");
    TestResource* third = Make("third.bin");
    for (TestResource* r : {queued, first, second, third})
    {
        r->journal = &journal;
    }
    // The worker queues dependents after the load's journal entry: an event says when.
    Event queuedDependents;
    queued->dependents = [&queuedDependents] { queuedDependents.SetSignaled(); };
    loader.StartThreads();
    loader.Pause();
    loader.EnqueueResource(queued, kResourcePriorityLow, false, false);
    engine.SetFrame(12);
    const int loadedCalls = loaded->dependentCalls;
    const Resource* batch[] = {first, nullptr, loaded, held, queued, second, third};
    loader.EnqueueResources(batch, std::size(batch), kResourcePriorityHigh, true, true);
    // Held back: refused. Already queued: stays in its queue. Loaded: stamped and its
    // dependents queued once.
    EXPECT_FALSE(held->GetInLoadingQueue());
    EXPECT_EQ(loader.GetQueueLength(kResourcePriorityLow), 1u);
    EXPECT_EQ(loader.GetQueueLength(kResourcePriorityHigh), 3u);
    EXPECT_EQ(loaded->dependentCalls, loadedCalls + 1);
    EXPECT_EQ(loaded->GetLastFrameUsed(), 12u);
    EXPECT_EQ(loader.GetWorkLoadLevel(), 1u);
    loader.Resume();
    ASSERT_TRUE(journal.done.Wait(10000));
    EXPECT_EQ(journal.Order(),
              (std::vector<std::string>{"first.bin", "second.bin", "third.bin", "queued.bin"}));
    // The flag reached the request that was queued before the batch.
    EXPECT_TRUE(queuedDependents.Wait(10000));
    EXPECT_FALSE(held->GetIsLoaded(false));
    // An empty batch and a null list change nothing.
    loader.EnqueueResources(batch, 0, kResourcePriorityHigh, false, false);
    loader.EnqueueResources(nullptr, 3, kResourcePriorityHigh, false, false);
    EXPECT_EQ(loader.GetQueueLength(kResourcePriorityHigh), 0u);
}

TEST_F(ResourceLoaderTest, TheWorkerDrainsALongBatchAndRestsIdle)
{
    constexpr int kCount = 200;
    LoadJournal journal;
    journal.expected = kCount;
    std::vector<const Resource*> batch;
    for (int i = 0; i < kCount; ++i)
    {
        TestResource* r = Make("r" + std::to_string(i) + ".bin", std::to_string(i));
        r->journal = &journal;
        batch.push_back(r);
    }
    loader.StartThreads();
    loader.EnqueueResources(batch.data(), batch.size(), kResourcePriorityLow, false, false);
    ASSERT_TRUE(journal.done.Wait(10000));
    const std::vector<std::string> order = journal.Order();
    ASSERT_EQ(order.size(), size_t(kCount));
    for (int i = 0; i < kCount; ++i)
    {
        EXPECT_EQ(order[size_t(i)], "r" + std::to_string(i) + ".bin");
    }
    // Finding the queues empty, the worker resets the work event and waits again.
    const unsigned waited = unsigned(GetMachineTime());
    while (!loader.IsIdle() && unsigned(GetMachineTime()) - waited < 10000)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(loader.IsIdle());
    EXPECT_EQ(loader.GetNumLoads(), unsigned(kCount));
    // And it wakes for the next request.
    TestResource* late = Make("late.bin");
    LoadJournal lateJournal;
    lateJournal.expected = 1;
    late->journal = &lateJournal;
    loader.EnqueueResource(late, kResourcePriorityLow, false, false);
    ASSERT_TRUE(lateJournal.done.Wait(10000));
}
