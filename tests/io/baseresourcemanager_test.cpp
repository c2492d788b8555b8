/*
 * Checks a manager that hands out one shared, reference-counted object per normalised file name
 * and decides when its data or the object itself goes away. Deletion follows the clock: a released
 * entry waits on a pending list until a sweep removes it. Eviction follows frames and memory use:
 * it drops loaded data while entry and references stay. Tests move the clock or the frame number
 * and then call the sweep themselves. The loader is shared with the manager, so a release must
 * also clear its queue.
 */
#include "io/baseresourcemanager.h"

#include "engine/core/timer.h"
#include "fixtures/testclock.h"
#include "io/resourceloader.h"
#include "resourcetesthelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

using namespace GAME;
using namespace GAME::test;

namespace
{

// Members are built in declared order and destroyed in reverse. The manager is given the loader's
// address, so it must stay declared after the loader, and the clock and engine before both.
class ResourceManagerTest : public ::testing::Test
{
protected:
    ResourceManagerTest() : manager("- TestResourceManager", &loader) {}
    // Runs before the members are destroyed, so resources a test left behind go while loader,
    // engine and clock still exist.
    ~ResourceManagerTest() override { manager.DestroyAllResources(); }

    // Each call leaves one reference with the caller. The data is not loaded yet; tests that need
    // it call EnsureAvailable.
    TestResource* Make(const std::string& name)
    {
        engine.WriteFile(name, "bytes of " + name);
        return manager.LoadResource(name);
    }

    // Time moves only when a test advances it.
    TestClock clock;
    ResourceTestEngine engine;
    ResourceLoader loader;
    TestResourceManager manager;
};

} // namespace

// Case and backslashes are normalised, so both spellings reach the entry textures/stone.tex, and
// the second call returns the same object with its count raised to 2.
TEST_F(ResourceManagerTest, OneObjectPerNormalisedName)
{
    TestResource* first = Make("textures/Stone.tex");
    TestResource* second = manager.LoadResource("TEXTURES\\stone.TEX");
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->GetFileName(), "textures/stone.tex");
    EXPECT_EQ(first->GetResourceLoader(), &loader);
    EXPECT_EQ(manager.GetNumResources(), 1u);
    EXPECT_EQ(manager.GetReferenceCount("textures/stone.tex"), 2);
    // Nothing is loaded by obtaining it.
    EXPECT_FALSE(first->GetIsNotUnloaded());

    manager.UnloadResource(first);
    manager.UnloadResource(first);
    manager.UnloadResource(first); // one more than obtained: ignored
    EXPECT_EQ(manager.GetReferenceCount("textures/stone.tex"), 0);
    EXPECT_EQ(manager.GetNumPendingUnloads(), 1u);
    manager.UnloadResource(nullptr);

    // The same name in another manager is another resource.
    TestResourceManager other("- OtherManager", &loader);
    TestResource* stranger = other.LoadResource("textures/stone.tex");
    TestResource* again = manager.LoadResource("textures/stone.tex");
    manager.UnloadResource(stranger);
    // Obtaining it again raised the count from 0 to 1; releasing the stranger leaves that alone,
    // so a matching name is not enough for a release.
    EXPECT_EQ(manager.GetReferenceCount("textures/stone.tex"), 1);
    manager.UnloadResource(again);
    other.UnloadResource(stranger);
}

// At the sweep the clock has moved 40000 ms. The old resource has waited all of it, the young one
// 10000, and back has a reference again, so one deletion is due.
TEST_F(ResourceManagerTest, UnreferencedResourcesLiveForTheHoldTime)
{
    TestResource* young = Make("young.bin");
    TestResource* old = Make("old.bin");
    TestResource* back = Make("back.bin");
    manager.UnloadResource(old);
    manager.UnloadResource(back);
    clock.Advance(30000);
    manager.UnloadResource(young);
    clock.Advance(10000);
    // Obtained again within the hold: it leaves the pending list and survives.
    EXPECT_EQ(manager.LoadResource("back.bin"), back);
    EXPECT_EQ(manager.GetNumPendingUnloads(), 2u);

    manager.UnloadUnreferencedResources();
    // -1 means no entry under that name; 0 is an entry still registered without references.
    EXPECT_EQ(manager.GetReferenceCount("old.bin"), -1);
    EXPECT_EQ(manager.GetReferenceCount("young.bin"), 0);
    EXPECT_EQ(manager.GetReferenceCount("back.bin"), 1);
    EXPECT_EQ(manager.GetNumResources(), 2u);
    EXPECT_EQ(manager.GetNumPendingUnloads(), 1u);

    // The entry list stays dense after a removal: every remaining entry is still visited.
    mem::vector<ResourceReference> list;
    manager.AppendResourceList(list);
    ASSERT_EQ(list.size(), 2u);
}

// Were a release stamped with the time sampled at the frame's start, the 40 s already spent would
// count towards the hold and the second sweep would delete the resource too early.
TEST_F(ResourceManagerTest, AReleaseLateInALongFrameIsHeldItsWholeTimeFromTheRelease)
{
    TestResource* resource = Make("after.bin");
    // The frame began (its first step samples the clock), then ran for 40 s before the release.
    Platform::AdvanceHeldClock(40000);
    manager.UnloadResource(resource);
    manager.UnloadUnreferencedResources();
    EXPECT_EQ(manager.GetReferenceCount("after.bin"), 0);
    clock.Advance(BaseResourceManager::kDefaultHoldTime);
    manager.UnloadUnreferencedResources();
    // Waiting exactly the hold time is not enough: the entry goes one millisecond later.
    EXPECT_EQ(manager.GetReferenceCount("after.bin"), 0);
    clock.Advance(1);
    manager.UnloadUnreferencedResources();
    EXPECT_EQ(manager.GetReferenceCount("after.bin"), -1);
}

// All twelve are past their hold, yet the first call leaves 12 - 10 = 2 for the next one.
TEST_F(ResourceManagerTest, AtMostTenDeletionsPerCall)
{
    for (int i = 0; i < 12; ++i)
    {
        manager.UnloadResource(Make("r" + std::to_string(i) + ".bin"));
    }
    clock.Advance(40000);
    manager.UnloadUnreferencedResources();
    EXPECT_EQ(manager.GetNumResources(), 2u);
    manager.UnloadUnreferencedResources();
    EXPECT_EQ(manager.GetNumResources(), 0u);
}

// The request has to leave the queue at the release, before a sweep deletes the object, or the
// loader could later reach for a deleted resource.
TEST_F(ResourceManagerTest, ReleasingWithdrawsAPendingRequest)
{
    TestResource* resource = Make("queued.bin");
    loader.EnqueueResource(resource, kResourcePriorityHigh, false, false);
    EXPECT_TRUE(resource->GetInLoadingQueue());
    manager.UnloadResource(resource);
    EXPECT_FALSE(resource->GetInLoadingQueue());
    clock.Advance(40000);
    manager.UnloadUnreferencedResources();
    EXPECT_EQ(manager.GetNumResources(), 0u);
    // The worker finds nothing left to load.
    loader.LoadNextResource(1);
    EXPECT_EQ(loader.GetNumLoads(), 0u);
}

// Seven entries over five slices round up to two per call. Loaded at frame 1 and checked at frame
// 100, they are 99 frames old against a limit of 10, so position alone decides when each goes.
TEST_F(ResourceManagerTest, EvictionVisitsOneFifthPerCall)
{
    std::vector<TestResource*> resources;
    engine.SetFrame(1);
    for (int i = 0; i < 7; ++i)
    {
        resources.push_back(Make("e" + std::to_string(i) + ".bin"));
        resources.back()->EnsureAvailable();
    }
    engine.SetFrame(100);
    // Slices of two: positions 0-1, 2-3, 4-5, 6, then nothing on the fifth call.
    const std::vector<std::vector<int>> expectedUnloaded = {
        {0, 1}, {0, 1, 2, 3}, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 4, 5, 6}};
    for (const std::vector<int>& unloaded : expectedUnloaded)
    {
        manager.EvictOldResources(10, 0xFFFFFFFFu, 0, 5);
        for (int i = 0; i < 7; ++i)
        {
            const bool expected = std::find(unloaded.begin(), unloaded.end(), i) != unloaded.end();
            EXPECT_EQ(!resources[i]->GetIsLoaded(false), expected) << i;
        }
    }
    // The last argument is added to the frame of the eviction: 100 + 5. The frame is still 100 at
    // the EnsureAvailable below, so this hold does not stop a direct request.
    EXPECT_EQ(resources[0]->GetHoldUntilFrame(), 105u);
    // An evicted resource stays registered and reloads on its next use.
    EXPECT_EQ(manager.GetNumResources(), 7u);
    resources[0]->EnsureAvailable();
    EXPECT_TRUE(resources[0]->IsAvailable());
    EXPECT_EQ(resources[0]->initializeCalls, 2);
}

// At frame 60 recent has age 0, while small and big have age 10, above the limit of 5. Of those
// two, big alone passes the 1000-byte video size, with 5000 against 100.
TEST_F(ResourceManagerTest, EvictionHonoursAgesAndVideoSize)
{
    engine.SetFrame(50);
    TestResource* recent = Make("recent.bin");
    TestResource* small = Make("small.bin");
    TestResource* big = Make("big.bin");
    for (TestResource* r : {recent, small, big})
    {
        r->EnsureAvailable();
    }
    small->videoBytes = 100;
    big->videoBytes = 5000;
    engine.SetFrame(60);
    recent->MarkAsTouched();
    // One call visits a single slice, so a full pass takes kSliceCount calls.
    for (unsigned i = 0; i < BaseResourceManager::kSliceCount; ++i)
    {
        manager.EvictOldResources(5, 0xFFFFFFFFu, 1000, 0);
    }
    EXPECT_TRUE(recent->GetIsLoaded(false));
    EXPECT_TRUE(small->GetIsLoaded(false));
    EXPECT_FALSE(big->GetIsLoaded(false));
}

TEST_F(ResourceManagerTest, BudgetEvictsOnlyAboveItWhatThisAndThePreviousFrameDidNotTouch)
{
    // Last touched this many frames before frame 100, and whether it survives above budget.
    const struct
    {
        unsigned age;
        bool kept;
    } cases[] = {{0, true}, {1, true}, {2, false}, {50, false}};
    std::vector<TestResource*> resources;
    for (const auto& c : cases)
    {
        // Loading counts as a touch, so the frame is set first: age 50 is loaded at frame 50.
        engine.SetFrame(100 - c.age);
        resources.push_back(Make("budget" + std::to_string(c.age) + ".bin"));
        resources.back()->EnsureAvailable();
    }
    engine.SetFrame(100);
    manager.SetMemoryBudget(1000);
    // Usage equal to the budget evicts nothing; the single byte added later makes 1001 and starts
    // eviction.
    manager.IncrementMemoryUsage(1000);
    for (unsigned i = 0; i < BaseResourceManager::kSliceCount; ++i)
    {
        manager.MaintainBudget();
    }
    for (TestResource* resource : resources)
    {
        EXPECT_TRUE(resource->GetIsLoaded(false)) << resource->GetFileName();
    }
    manager.IncrementMemoryUsage(1);
    for (unsigned i = 0; i < BaseResourceManager::kSliceCount; ++i)
    {
        manager.MaintainBudget();
    }
    for (size_t i = 0; i < resources.size(); ++i)
    {
        EXPECT_EQ(resources[i]->GetIsLoaded(false), cases[i].kept) << resources[i]->GetFileName();
    }
    // Taking away more than is recorded stops at 0 instead of wrapping the unsigned total.
    manager.DecrementMemoryUsage(5000);
    EXPECT_EQ(manager.GetMemoryUsage(), 0u);
}

TEST_F(ResourceManagerTest, UnloadAllKeepsEntriesAndReferences)
{
    TestResource* resource = Make("all.bin");
    resource->EnsureAvailable();
    loader.EnqueueResource(Make("other.bin"), kResourcePriorityLow, false, false);
    EXPECT_TRUE(manager.UnloadAllResources());
    EXPECT_FALSE(resource->GetIsLoaded(false));
    EXPECT_EQ(resource->destroyCalls, 1);
    EXPECT_EQ(manager.GetReferenceCount("all.bin"), 1);
    EXPECT_EQ(loader.GetQueueLength(kResourcePriorityLow), 0u);
}

// The result tells whether something was still referenced: held.bin makes the first call true, and
// the second finds an empty manager.
TEST_F(ResourceManagerTest, DestroyAllReportsReferencedResources)
{
    Make("held.bin");
    manager.UnloadResource(Make("released.bin"));
    EXPECT_TRUE(manager.DestroyAllResources());
    EXPECT_EQ(manager.GetNumResources(), 0u);
    EXPECT_EQ(manager.GetNumPendingUnloads(), 0u);
    EXPECT_FALSE(manager.DestroyAllResources());
}

TEST_F(ResourceManagerTest, ResourceLogIsSortedWithoutRegardToCase)
{
    Make("b.bin");
    Make("A.bin");
    Make("c.bin");
    manager.LoadResource("c.bin");
    char* text = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&text, &size);
    manager.WriteResourceLog("Test", file);
    // open_memstream makes text and size valid only after a flush or close, and the caller must
    // free the buffer.
    fclose(file);
    const std::string rule = "===========================================================\r\n";
    const std::string expected = rule + "Test - 3 \r\n" + rule + " 1 references - 'a.bin'  \r\n" +
                                 " 1 references - 'b.bin'  \r\n" + " 2 references - 'c.bin'  \r\n" +
                                 "\r\n\r\n";
    EXPECT_EQ(std::string(text, size), expected);
    free(text);
    EXPECT_EQ(manager.GetStatisticsLine(), "- TestResourceManager: 3 resources, 0 dead, (0b, 0.0)");
}
