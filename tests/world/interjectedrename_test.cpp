/*
 * Defines the process's own C `rename`, so renames by that name in this program pass through it
 * before renameat does the work. Test objects arm it by storing a resolved target path in globals
 * under one mutex, and disarm it in their destructors. A held rename waits and a kill strikes
 * before the real call; the other program's file lands after it, and only if it succeeded. There
 * is one slot of each kind, so a second live object of the same kind would replace the first one's
 * target.
 */
#include "world/interjectedrename.h"

#include "fixtures/tempfolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <mutex>

namespace
{

namespace fs = std::filesystem;

// Guards the globals below. It is free while the engine's own rename runs, so renames on other
// threads can overlap.
std::mutex gInterjection;
fs::path gTarget; // empty: none armed
fs::path gOther;  // the other program's file, renamed onto the target
bool gLanded = false;
fs::path gHeld; // empty: none armed
// Also makes the hold a single one: once set, later renames onto the held target pass without
// waiting.
bool gHeldReached = false;
bool gHeldLet = false;
std::condition_variable gHeldChanged;
fs::path gKilled; // empty: none armed

// Compares files and not spellings: "dir/./file" and "dir/file" give the same result. The weakly
// canonical form also accepts a target that does not exist yet; on an error the path stays as
// given.
fs::path Resolved(const fs::path& path)
{
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(path, error);
    return error ? path : resolved;
}

} // namespace

// The engine's renames come here first: they go on as they would, and the one an
// InterjectedRename waits for has the other program's rename follow it before it returns.
extern "C" int rename(const char* from, const char* to) noexcept
{
    {
        std::unique_lock<std::mutex> lock(gInterjection);
        if (!gHeld.empty() && !gHeldReached && Resolved(to) == gHeld)
        {
            gHeldReached = true;
            gHeldChanged.notify_all();
            // The wait gives up the mutex, so WaitReached, Let and other threads' renames can take
            // it meanwhile.
            gHeldChanged.wait(lock, [] { return gHeldLet; });
        }
        if (!gKilled.empty() && Resolved(to) == gKilled)
        {
            raise(SIGKILL);
        }
    }
    // Calling rename here would enter this function again; renameat with AT_FDCWD does the same
    // work without that.
    const int result = renameat(AT_FDCWD, from, AT_FDCWD, to);
    // Kept because resolving paths and the second rename may change errno, while the caller must
    // see the reason of its own rename.
    const int reason = errno;
    if (result == 0)
    {
        const std::lock_guard<std::mutex> lock(gInterjection);
        if (!gTarget.empty() && Resolved(to) == gTarget)
        {
            // Goes straight to renameat, past the hooks above. The target is cleared whether or
            // not this succeeds, so there is one attempt.
            gLanded = renameat(AT_FDCWD, gOther.c_str(), AT_FDCWD, gTarget.c_str()) == 0;
            gTarget.clear();
        }
    }
    errno = reason;
    return result;
}

namespace GAME::test
{

InterjectedRename::InterjectedRename(const fs::path& target, const std::string& bytes)
    : mOther(target.string() + ".another-program")
{
    std::ofstream(mOther, std::ios::binary | std::ios::trunc) << bytes;
    const std::lock_guard<std::mutex> lock(gInterjection);
    gTarget = Resolved(target);
    gOther = mOther;
    gLanded = false;
}

InterjectedRename::~InterjectedRename()
{
    {
        const std::lock_guard<std::mutex> lock(gInterjection);
        gTarget.clear();
    }
    // After a landing the file is already gone from this name; the error code overload keeps the
    // destructor from throwing.
    std::error_code error;
    fs::remove(mOther, error);
}

HeldRename::HeldRename(const fs::path& target)
{
    const std::lock_guard<std::mutex> lock(gInterjection);
    gHeld = Resolved(target);
    gHeldReached = false;
    gHeldLet = false;
}

HeldRename::~HeldRename()
{
    // A rename still waiting must be released first, or its thread would stay blocked. Let takes
    // the mutex itself, so it has to run before the lock below.
    Let();
    const std::lock_guard<std::mutex> lock(gInterjection);
    gHeld.clear();
}

bool HeldRename::WaitReached(int milliseconds) const
{
    std::unique_lock<std::mutex> lock(gInterjection);
    return gHeldChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), [] { return gHeldReached; });
}

void HeldRename::Let()
{
    const std::lock_guard<std::mutex> lock(gInterjection);
    gHeldLet = true;
    gHeldChanged.notify_all();
}

KilledRename::KilledRename(const fs::path& target)
{
    const std::lock_guard<std::mutex> lock(gInterjection);
    gKilled = Resolved(target);
}

KilledRename::~KilledRename()
{
    const std::lock_guard<std::mutex> lock(gInterjection);
    gKilled.clear();
}

bool InterjectedRename::Landed() const
{
    const std::lock_guard<std::mutex> lock(gInterjection);
    return gLanded;
}

} // namespace GAME::test

TEST(InterjectedRename, AnotherWriteLandsRightAfterTheRenameOntoItsTargetOnly)
{
    GAME::test::ScratchFolder folder("interjected-rename");
    const fs::path target = fs::path(folder.Path()) / "file";
    const auto write = [](const fs::path& path, const char* bytes)
    { std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes; };
    write(target, "old");
    write(fs::path(folder.Path()) / "mine", "mine");
    write(fs::path(folder.Path()) / "elsewhere", "elsewhere");
    GAME::test::InterjectedRename other(target, "theirs");
    ASSERT_EQ(std::rename((fs::path(folder.Path()) / "elsewhere").c_str(),
                          (fs::path(folder.Path()) / "moved").c_str()),
              0);
    EXPECT_FALSE(other.Landed());
    EXPECT_EQ(GAME::test::ReadFile(target), "old");
    // Spelt otherwise than the target was: still the file it names.
    ASSERT_EQ(std::rename((fs::path(folder.Path()) / "mine").c_str(),
                          (fs::path(folder.Path()) / "." / "file").c_str()),
              0);
    EXPECT_TRUE(other.Landed());
    EXPECT_EQ(GAME::test::ReadFile(target), "theirs");
    // Once only.
    write(fs::path(folder.Path()) / "mine", "mine again");
    ASSERT_EQ(std::rename((fs::path(folder.Path()) / "mine").c_str(), target.c_str()), 0);
    EXPECT_EQ(GAME::test::ReadFile(target), "mine again");
    // A failed rename is the engine's own failure, with its reason.
    errno = 0;
    EXPECT_NE(std::rename((fs::path(folder.Path()) / "missing").c_str(), target.c_str()), 0);
    EXPECT_EQ(errno, ENOENT);
}
