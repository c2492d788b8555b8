#include "platform/folderlock.h"

#include "engine/core/event.h"
#include "fixtures/tempfolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace GAME;

namespace
{

// Whether another holder could take the folder's lock now: what a second save finds.
bool IsFolderFree(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
    {
        ADD_FAILURE() << "cannot open " << folder;
        return false;
    }
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    const bool held = !free && errno == EWOULDBLOCK;
    close(fd);
    EXPECT_TRUE(free || held) << folder << " keeps no locks";
    return free;
}

} // namespace

TEST(FolderLock, HoldsTheFolderOfEveryPathUntilItGoes)
{
    test::ScratchFolder scratch("engine-folderlock");
    const std::string a = scratch / "a";
    const std::string b = scratch / "b";
    std::filesystem::create_directory(a);
    std::filesystem::create_directory(b);
    struct Case
    {
        const char* what;
        std::vector<std::string> paths;
        bool holdsA;
        bool holdsB;
    };
    const Case cases[] = {
        {"a pair of one folder", {a + "/w.wrl", a + "/w.sd"}, true, false},
        {"one file twice", {a + "/w.wrl", a + "/w.wrl"}, true, false},
        {"two folders", {b + "/w.wrl", a + "/w.sd"}, true, true},
        {"one folder under two spellings", {a + "/w.wrl", a + "/../a/w.sd"}, true, false},
        // A folder that is not there, or no path, is gone on without.
        {"a missing folder beside one that is there", {scratch / "none/w.wrl", b + "/w.sd"}, false, true},
        {"no path", {std::string()}, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        {
            const FolderLock lock(c.paths);
            EXPECT_EQ(IsFolderFree(a), !c.holdsA);
            EXPECT_EQ(IsFolderFree(b), !c.holdsB);
        }
        EXPECT_TRUE(IsFolderFree(a));
        EXPECT_TRUE(IsFolderFree(b));
    }
}

TEST(FolderLock, AnotherHolderWaitsUntilTheFirstGoes)
{
    test::ScratchFolder scratch("engine-folderlock");
    const std::string a = scratch / "a";
    const std::string b = scratch / "b";
    std::filesystem::create_directory(a);
    std::filesystem::create_directory(b);
    std::optional<FolderLock> first;
    first.emplace(std::vector<std::string>{a + "/w.wrl", a + "/w.sd"});
    Event taken;
    Event release;
    // The second holder names the folders the other way round.
    std::thread second(
        [&, paths = std::vector<std::string>{b + "/w.sd", a + "/w.wrl"}]
        {
            const FolderLock lock(paths);
            taken.SetSignaled();
            release.Wait(Event::kInfinite);
        });
    EXPECT_FALSE(taken.Wait(100)) << "taken while the first held the folder";
    first.reset();
    EXPECT_TRUE(taken.Wait(60000));
    EXPECT_FALSE(IsFolderFree(a));
    EXPECT_FALSE(IsFolderFree(b));
    release.SetSignaled();
    second.join();
    EXPECT_TRUE(IsFolderFree(a));
}

TEST(FolderLock, HoldersNamingTwoFoldersInEitherOrderNeverWaitForEachOther)
{
    test::ScratchFolder scratch("engine-folderlock");
    const std::string a = scratch / "a";
    const std::string b = scratch / "b";
    std::filesystem::create_directory(a);
    std::filesystem::create_directory(b);
    constexpr int kTurns = 2000;
    // Held by pointer: a holder stuck past the wait is left behind, not waited for.
    struct Done
    {
        Event holder[2];
    };
    const auto done = std::make_shared<Done>();
    const std::vector<std::string> orders[2] = {{a + "/w.wrl", b + "/w.sd"}, {b + "/w.sd", a + "/w.wrl"}};
    std::thread holders[2];
    for (int k = 0; k < 2; ++k)
    {
        holders[k] = std::thread(
            [done, k, paths = orders[k]]
            {
                for (int turn = 0; turn < kTurns; ++turn)
                {
                    const FolderLock lock(paths);
                }
                done->holder[k].SetSignaled();
            });
    }
    const bool finished = done->holder[0].Wait(60000) && done->holder[1].Wait(60000);
    EXPECT_TRUE(finished) << "the two holders wait for each other";
    for (std::thread& holder : holders)
    {
        if (finished)
        {
            holder.join();
        }
        else
        {
            holder.detach();
        }
    }
}

// A save that writes through another's write (a world's through its sector data's) takes the folder
// again on its own thread: it goes on at once, and the folder stays held until the outer holder goes.
TEST(FolderLock, AHolderOnTheThreadThatHoldsTheFolderGoesOnAndLeavesItHeld)
{
    test::ScratchFolder scratch("engine-folderlock");
    const std::string a = scratch / "a";
    const std::string b = scratch / "b";
    std::filesystem::create_directory(a);
    std::filesystem::create_directory(b);
    // Held by pointer: a nested holder stuck past the wait is left behind, not waited for.
    const auto nested = std::make_shared<Event>();
    const auto release = std::make_shared<Event>();
    const auto outerGone = std::make_shared<Event>();
    std::thread holder(
        [=]
        {
            {
                const FolderLock outer({a + "/w.wrl"});
                {
                    const FolderLock inner({a + "/w.sd", b + "/w.sd"});
                    nested->SetSignaled();
                    release->Wait(Event::kInfinite);
                }
                EXPECT_FALSE(IsFolderFree(a)) << "the nested holder gave back the outer's lock";
                EXPECT_TRUE(IsFolderFree(b));
            }
            outerGone->SetSignaled();
        });
    const bool went = nested->Wait(60000);
    EXPECT_TRUE(went) << "the nested holder waits for its own thread";
    if (!went)
    {
        holder.detach();
        return;
    }
    EXPECT_FALSE(IsFolderFree(a));
    EXPECT_FALSE(IsFolderFree(b));
    release->SetSignaled();
    EXPECT_TRUE(outerGone->Wait(60000));
    holder.join();
    EXPECT_TRUE(IsFolderFree(a));
}

// A write through a link replaces the file in the folder the link leads to: that folder is held too.
TEST(FolderLock, HoldsTheFolderALinkLeadsTo)
{
    test::ScratchFolder scratch("engine-folderlock");
    const std::string a = scratch / "a";
    const std::string b = scratch / "b";
    std::filesystem::create_directory(a);
    std::filesystem::create_directory(b);
    std::filesystem::create_symlink("../b/real.wrl", a + "/w.wrl");
    {
        const FolderLock lock({a + "/w.wrl"});
        EXPECT_FALSE(IsFolderFree(a));
        EXPECT_FALSE(IsFolderFree(b));
    }
    EXPECT_TRUE(IsFolderFree(b));
}
