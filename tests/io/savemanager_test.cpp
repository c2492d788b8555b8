#include "io/savemanager.h"

#include "fixtures/platformcloud.h"
#include "iotestutil.h"
#include "platform/steam/remotestorage.h"
#include "savedversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

// A file system that reserves no room ahead of a write (fallocate unsupported) on a disk that fills
// part way through it: while set, the engine's fallocate fails with EOPNOTSUPP, and only then
// does the file-size limit that stands in for the full disk come into force, so the engine's
// look at the limit before it finds none. (A sanitizer's runtime asks for limits before its own
// wrappers are ready: getrlimit itself is left alone.)
static std::atomic<bool> gNoReservedRoom{false};
static rlimit gFullDisk;

extern "C" int fallocate(int fd, int mode, off_t offset, off_t length)
{
    if (gNoReservedRoom)
    {
        setrlimit(RLIMIT_FSIZE, &gFullDisk);
        errno = EOPNOTSUPP;
        return -1;
    }
    return int(syscall(SYS_fallocate, fd, mode, offset, length));
}

using namespace GAME;
using GAME::test::CapturingEngine;
using GAME::test::IsWholeVersion;
using GAME::test::ReadFile;
using GAME::test::WriteBytes;
namespace fs = std::filesystem;

namespace
{

void Add(SaveManager& saves, const std::string& name, const std::string& bytes, bool cloud = false)
{
    saves.AddJob(name, bytes.data(), uint32_t(bytes.size()), cloud, false);
}

// The bytes DirectRead hands over, which the caller frees.
struct ReadResult
{
    bool ok;
    bool null;
    std::string bytes;
};

ReadResult Read(SaveManager& saves, const std::string& name, bool atomic, bool cloud)
{
    uint8_t* data = reinterpret_cast<uint8_t*>(1);
    uint32_t size = 99;
    const bool ok = saves.DirectRead(name, data, size, atomic, cloud);
    ReadResult result{ok, data == nullptr,
                      data != nullptr ? std::string(reinterpret_cast<char*>(data), size) : ""};
    if (data == nullptr)
    {
        EXPECT_EQ(size, 0u) << name;
    }
    delete[] data;
    return result;
}

bool HasUncategorised(const CapturingEngine& engine, const std::string& text)
{
    for (const CapturingEngine::Record& record : engine.Records())
    {
        if (record.mCategory == CapturingEngine::kUncategorised &&
            record.mText.find(text) != std::string::npos)
        {
            return true;
        }
    }
    return false;
}

// Remote storage for one test, taken away again at its end.
class CloudFolder
{
public:
    CloudFolder() { EXPECT_TRUE(mCloud.IsReady()); }
    std::string operator/(const std::string& name) const { return mFolder / ("cloud/" + name); }

private:
    test::ScratchFolder mFolder{"savecloud"};
    test::PlatformCloud mCloud{mFolder / "cloud"};
};

} // namespace

TEST(SaveManager, JobsForOneNameLandInTheOrderAdded)
{
    CapturingEngine engine;
    test::ScratchFolder folder("savemanager");
    SaveManager saves;
    ASSERT_TRUE(saves.IsThreadRunning());
    saves.SetLogging(true);
    const std::string path = folder / "slot1.sav";
    std::string bytes = "first";
    Add(saves, path, bytes);
    bytes = "overwritten"; // the job holds its own copy
    Add(saves, path, "second");
    Add(saves, path, "third");
    Add(saves, folder / "other.sav", "other");
    saves.WaitForCompletion();

    EXPECT_EQ(ReadFile(path), "third");
    EXPECT_EQ(ReadFile(path + ".bak"), "second");
    EXPECT_EQ(ReadFile(folder / "other.sav"), "other");
    EXPECT_TRUE(HasUncategorised(engine, "SaveManager:: Added job, 5 bytes at t="));
    EXPECT_TRUE(
        HasUncategorised(engine, "SaveManager:: Wrote file '" + path + "' to disk (time in queue = "));
}

// A queued job and a direct write of one name race, as the manager allows: whichever renames last
// wins, and neither fails nor tears the file, nor what a read beside them sees.
TEST(SaveManager, AQueuedJobAndADirectWriteOfOneNameEachWriteItWhole)
{
    CapturingEngine engine;
    test::ScratchFolder folder("savemanager", test::MemoryFolder());
    SaveManager saves;
    const std::string path = folder / "slot.sav";
    constexpr uint32_t kRounds = 1000;
    std::atomic<bool> writing{true};
    std::atomic<int> reads{0};
    std::atomic<int> torn{0};
    std::thread reader(
        [&]
        {
            while (writing.load())
            {
                uint8_t* data = nullptr;
                uint32_t size = 0;
                if (saves.DirectRead(path, data, size, true, false))
                {
                    ++reads;
                    torn += IsWholeVersion(std::string(reinterpret_cast<char*>(data), size)) ? 0 : 1;
                }
                delete[] data;
            }
        });
    int failedDirect = 0;
    int tornAtRest = 0;
    for (uint32_t round = 0; round < kRounds; ++round)
    {
        const std::string queued = test::SavedVersion(1, round, 24 * 1024 + round % 7 * 1000);
        const std::string direct = test::SavedVersion(2, round, 16 * 1024);
        Add(saves, path, queued);
        failedDirect +=
            saves.DirectWrite(path, direct.data(), uint32_t(direct.size()), true, false, false) ? 0 : 1;
        // A look at rest now and then: the wait polls every 10 ms.
        if (round % 100 == 99)
        {
            saves.WaitForCompletion();
            tornAtRest += IsWholeVersion(ReadFile(path)) ? 0 : 1;
        }
    }
    saves.WaitForCompletion();
    writing = false;
    reader.join();

    int failedJobs = 0;
    for (const CapturingEngine::Record& record : engine.Records())
    {
        failedJobs += record.mText.find("Failed to write file") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(failedDirect, 0);
    EXPECT_EQ(failedJobs, 0);
    EXPECT_EQ(tornAtRest, 0);
    EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
    EXPECT_TRUE(IsWholeVersion(ReadFile(path)));
    EXPECT_TRUE(IsWholeVersion(ReadFile(path + ".bak")));
    EXPECT_EQ(test::FolderNames(folder.Path()), (std::vector<std::string>{"slot.sav", "slot.sav.bak"}));
}

TEST(SaveManager, EveryQueuedJobIsWrittenBeforeTheThreadEnds)
{
    test::ScratchFolder folder("savemanager");
    {
        SaveManager saves;
        for (int i = 0; i < 40; ++i)
        {
            Add(saves, folder / ("part" + std::to_string(i)),
                std::string(size_t(i) * 1000, char('a' + i % 26)));
        }
    }
    for (int i = 0; i < 40; ++i)
    {
        EXPECT_EQ(ReadFile(folder / ("part" + std::to_string(i))),
                  std::string(size_t(i) * 1000, char('a' + i % 26)))
            << i;
    }
}

TEST(SaveManager, ADisabledManagerDropsWritesButStillReads)
{
    test::ScratchFolder folder("savemanager");
    SaveManager saves;
    WriteBytes(folder / "kept.sav", "kept");
    saves.SetEnabled(false);
    Add(saves, folder / "dropped.sav", "x");
    saves.WaitForCompletion();
    EXPECT_TRUE(saves.DirectWrite(folder / "direct.sav", "x", 1, false, false, false));
    EXPECT_FALSE(fs::exists(folder / "dropped.sav"));
    EXPECT_FALSE(fs::exists(folder / "direct.sav"));
    EXPECT_EQ(Read(saves, folder / "kept.sav", false, false).bytes, "kept");
}

TEST(SaveManager, DirectWritesReportFailure)
{
    CapturingEngine engine;
    test::ScratchFolder folder("savemanager");
    SaveManager saves;
    const std::string missing = folder / "missing/slot.sav";
    const struct
    {
        bool atomic;
        bool commit;
    } modes[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const auto& m : modes)
    {
        const std::string path = folder / ("slot" + std::to_string(m.atomic) + std::to_string(m.commit));
        EXPECT_TRUE(saves.DirectWrite(path, "one", 3, m.atomic, false, m.commit));
        EXPECT_TRUE(saves.DirectWrite(path, "two", 3, m.atomic, false, m.commit));
        EXPECT_EQ(ReadFile(path), "two");
        EXPECT_EQ(fs::exists(path + ".bak"), m.atomic) << "only an atomic write keeps the previous version";
        EXPECT_FALSE(saves.DirectWrite(missing, "x", 1, m.atomic, false, m.commit)) << m.atomic << m.commit;
    }
    EXPECT_TRUE(engine.Logged("missing/slot.sav"));
    // An in-place write to a pipe, read from or not, is refused without waiting on it.
    const std::string pipe = folder / "pipe.sav";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(saves.DirectWrite(pipe, "x", 1, false, false, false));
    const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    engine.Clear();
    EXPECT_FALSE(saves.DirectWrite(pipe, "x", 1, false, false, false));
    EXPECT_TRUE(engine.Logged("Cannot write " + pipe + ": it is not a regular file"));
    char byte = 0;
    EXPECT_EQ(read(reader, &byte, 1), 0) << "nothing went down the pipe";
    close(reader);
    EXPECT_TRUE(fs::is_fifo(pipe));
}

// Another program's pipe, device node or socket at a slot's name, or where its link leads, stays
// as it was: an atomic save refuses it as a read does, and says so. No node is opened here.
TEST(SaveManager, AnAtomicSaveReplacesOnlyARegularFile)
{
    CapturingEngine engine;
    test::ScratchFolder folder("savemanager");
    fs::create_directory(folder / "saves");
    fs::create_directory(folder / "otherprog");
    ASSERT_EQ(mkfifo((folder / "saves/slot1.sav").c_str(), 0600), 0);
    fs::create_symlink("../otherprog/tty0", folder / "saves/slot2.sav");
    // The null device's numbers; only a super-user outside a confined container makes one.
    const bool device = mknod((folder / "otherprog/tty0").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    fs::create_symlink("../otherprog/control.fifo", folder / "saves/slot3.sav");
    ASSERT_EQ(mkfifo((folder / "otherprog/control.fifo").c_str(), 0600), 0);
    bool socketMade = false;
    {
        const std::string path = folder / "saves/slot4.sav";
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        ASSERT_LT(path.size(), sizeof address.sun_path);
        std::copy(path.begin(), path.end(), address.sun_path);
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        socketMade = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        close(fd);
    }
    const struct
    {
        const char* slot;
        const char* node; // what the write reaches and must leave
        bool made;
    } cases[] = {
        {"saves/slot1.sav", "saves/slot1.sav", true},
        {"saves/slot2.sav", "otherprog/tty0", device},
        {"saves/slot3.sav", "otherprog/control.fifo", true},
        {"saves/slot4.sav", "saves/slot4.sav", socketMade},
    };
    SaveManager saves;
    for (const bool commit : {false, true})
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.slot) + (commit ? ", committed" : ""));
            if (!c.made)
            {
                continue;
            }
            const std::string node = folder / c.node;
            struct stat before;
            ASSERT_EQ(lstat(node.c_str(), &before), 0);
            const std::vector<std::string> names = test::FolderNames(folder / "saves");
            const std::vector<std::string> others = test::FolderNames(folder / "otherprog");
            engine.Clear();
            EXPECT_FALSE(saves.DirectWrite(folder / c.slot, "0123456789", 10, true, false, commit));
            EXPECT_TRUE(
                engine.Logged("/" + fs::path(node).filename().string() + ": it is not a regular file"));
            struct stat after;
            ASSERT_EQ(lstat(node.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_rdev, before.st_rdev);
            EXPECT_EQ(test::FolderNames(folder / "saves"), names);
            EXPECT_EQ(test::FolderNames(folder / "otherprog"), others);
        }
    }
}

// A private save stays private through an atomic write, its owner and group with it where the
// writer may keep them (only a super-user can give a file to another user).
TEST(SaveManager, AnAtomicSaveKeepsTheSlotsModeAndOwner)
{
    test::ScratchFolder folder("savemanager");
    const std::string path = folder / "slot.sav";
    WriteBytes(path, "OLD SAVE");
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    const bool givenAway = geteuid() == 0;
    if (givenAway)
    {
        ASSERT_EQ(chown(path.c_str(), 1000, 1000), 0);
    }
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    SaveManager saves;
    ASSERT_TRUE(saves.DirectWrite(path, "NEW SAVE", 8, true, false, true));
    EXPECT_EQ(ReadFile(path), "NEW SAVE");
    for (const std::string& name : {path, path + ".bak"})
    {
        SCOPED_TRACE(name);
        struct stat status;
        ASSERT_EQ(stat(name.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        EXPECT_EQ(status.st_uid, before.st_uid);
        EXPECT_EQ(status.st_gid, before.st_gid);
    }
}

// A slot kept in another folder by a link (a synced folder): every write lands in the file the link
// names, and the link stays a link.
TEST(SaveManager, ASlotThatIsALinkIsWrittenWhereTheLinkLeads)
{
    CapturingEngine engine;
    test::ScratchFolder folder("savemanager");
    fs::create_directory(folder / "synced");
    const std::string real = folder / "synced/slot.sav";
    const std::string slot = folder / "slot.sav";
    std::ofstream(real, std::ios::binary) << "OLD SAVE";
    fs::create_symlink("synced/slot.sav", slot);
    SaveManager saves;
    const struct
    {
        const char* what;
        bool queued;
        bool atomic;
        const char* bytes;
    } writes[] = {
        {"an atomic direct write", false, true, "NEW SAVE"},
        {"a direct write in place", false, false, "IN PLACE"},
        {"a queued job", true, true, "QUEUED SAVE"},
    };
    for (const auto& w : writes)
    {
        SCOPED_TRACE(w.what);
        const uint32_t size = uint32_t(std::string(w.bytes).size());
        if (w.queued)
        {
            saves.AddJob(slot, w.bytes, size, false, true);
            saves.WaitForCompletion();
        }
        else
        {
            EXPECT_TRUE(saves.DirectWrite(slot, w.bytes, size, w.atomic, false, true));
        }
        EXPECT_EQ(ReadFile(real), w.bytes);
        EXPECT_TRUE(fs::is_symlink(slot));
    }
    EXPECT_EQ(ReadFile(real + ".bak"), "IN PLACE") << "the backup lies beside the file the link names";
}

TEST(SaveManager, AnInPlaceWriteThatCannotFinishLeavesTheFileAsItWas)
{
    CapturingEngine engine;
    test::ScratchFolder folder("savemanager");
    SaveManager saves;
    const std::string path = folder / "slot.sav";
    // The process's limit on a file's size stops a write part way, as a full disk does.
    constexpr rlim_t kLimit = 4096;
    const struct
    {
        const char* what;
        size_t held;
        size_t written;
        bool fits;
    } cases[] = {
        {"past the limit, over a shorter file", 1000, 3 * kLimit, false},
        {"past the limit, over a longer file", 2 * kLimit, 3 * kLimit, false},
        {"within the limit, over a longer file", 2 * kLimit, 100, true},
    };
    for (const bool reserves : {true, false})
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.what) + (reserves ? "" : ", on a file system that reserves no room"));
            const std::string held(c.held, 'o');
            const std::string written(c.written, 'n');
            WriteBytes(path, held);
            // A private save stays private, however it is written.
            const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write;
            fs::permissions(path, mode);
            struct sigaction ignore = {};
            ignore.sa_handler = SIG_IGN;
            struct sigaction previous = {};
            ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
            struct rlimit before = {};
            ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
            struct rlimit limited = before;
            limited.rlim_cur = kLimit;
            if (reserves)
            {
                ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
            }
            gFullDisk = limited;
            gNoReservedRoom = !reserves;
            const bool ok =
                saves.DirectWrite(path, written.data(), uint32_t(written.size()), false, false, false);
            gNoReservedRoom = false;
            setrlimit(RLIMIT_FSIZE, &before);
            sigaction(SIGXFSZ, &previous, nullptr);
            EXPECT_EQ(ok, c.fits);
            const std::string after = ReadFile(path);
            const std::string& expected = c.fits ? written : held;
            EXPECT_EQ(after.size(), expected.size());
            EXPECT_TRUE(after == expected);
            EXPECT_EQ(engine.Logged("slot.sav"), !c.fits);
            EXPECT_EQ(test::FolderNames(folder.Path()), (std::vector<std::string>{"slot.sav"}));
            EXPECT_EQ(fs::status(path).permissions(), mode);
            engine.Clear();
        }
    }
}

TEST(SaveManager, DirectReadsHandOverTheWholeFile)
{
    CapturingEngine engine;
    test::ScratchFolder folder("savemanager");
    SaveManager saves;
    WriteBytes(folder / "full.sav", std::string("\0bytes\xFF", 7));
    WriteBytes(folder / "empty.sav", "");
    // A save whose file went, its backup left by the write after it.
    ASSERT_TRUE(saves.DirectWrite(folder / "lost.sav", "backup", 6, true, false, false));
    ASSERT_TRUE(saves.DirectWrite(folder / "lost.sav", "current", 7, true, false, false));
    fs::remove(folder / "lost.sav");
    WriteBytes(folder / "lost.sav.tmp.0123456789abcdef", "half");
    // No save at all, but a file of the user's own under the backup's name.
    const std::string notes = "USER-NOTES-NOT-A-SAVE";
    WriteBytes(folder / "game.sav.bak", notes);
    // A pipe at a save's name, which nothing writes to.
    ASSERT_EQ(mkfifo((folder / "pipe.sav").c_str(), 0600), 0);

    const struct
    {
        const char* name;
        bool atomic;
        ReadResult expected;
    } cases[] = {
        {"full.sav", false, {true, false, std::string("\0bytes\xFF", 7)}},
        {"empty.sav", false, {true, true, ""}},
        {"missing.sav", false, {false, true, ""}},
        {"lost.sav", false, {false, true, ""}}, // without recovery only the backup exists
        {"lost.sav", true, {true, false, "backup"}},
        {"game.sav", true, {false, true, ""}},
        {"pipe.sav", false, {false, true, ""}},
        {"pipe.sav", true, {false, true, ""}},
    };
    for (const auto& c : cases)
    {
        const ReadResult result = Read(saves, folder / c.name, c.atomic, false);
        EXPECT_EQ(result.ok, c.expected.ok) << c.name << c.atomic;
        EXPECT_EQ(result.null, c.expected.null) << c.name << c.atomic;
        EXPECT_EQ(result.bytes, c.expected.bytes) << c.name << c.atomic;
    }
    EXPECT_FALSE(fs::exists(folder / "lost.sav.tmp.0123456789abcdef"));
    EXPECT_FALSE(fs::exists(folder / "game.sav"));
    EXPECT_EQ(ReadFile(folder / "game.sav.bak"), notes);
    EXPECT_TRUE(engine.LoggedAnywhere("Kept " + (folder / "game.sav.bak")));
    EXPECT_TRUE(engine.Logged("Cannot read file '" + (folder / "pipe.sav") + "': it is not a regular file"));
    EXPECT_TRUE(fs::is_fifo(folder / "pipe.sav"));
}

TEST(SaveManager, CloudJobsLandInTheRemoteStorage)
{
    CloudFolder cloud;
    SaveManager saves;
    Add(saves, "profile.sav", "one", true);
    Add(saves, "profile.sav", "two", true);
    saves.WaitForCompletion();
    EXPECT_EQ(ReadFile(cloud / "profile.sav"), "two");

    // Cloud before atomic: the remote storage only.
    EXPECT_TRUE(saves.DirectWrite("both.sav", "both", 4, true, true, true));
    EXPECT_FALSE(fs::exists("both.sav"));
    EXPECT_EQ(ReadFile(cloud / "both.sav"), "both");

    const ReadResult found = Read(saves, "profile.sav", false, true);
    EXPECT_TRUE(found.ok);
    EXPECT_EQ(found.bytes, "two");
    const ReadResult missing = Read(saves, "none.sav", false, true);
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.null);
    // An empty remote file reads as an empty local file does.
    Add(saves, "empty.sav", "", true);
    saves.WaitForCompletion();
    const ReadResult empty = Read(saves, "empty.sav", false, true);
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.null);
    EXPECT_TRUE(saves.DirectWrite("direct.sav", "", 0, false, true, false));
    EXPECT_TRUE(Read(saves, "direct.sav", false, true).ok);
}

TEST(SaveManager, CloudJobsWithoutRemoteStorageFailLikeFileJobs)
{
    CapturingEngine engine;
    test::ScratchFolder folder("savemanager");
    ASSERT_EQ(SteamRemoteStorage::Get(), nullptr);
    SaveManager saves;
    saves.SetLogging(true);
    Add(saves, "profile.sav", "one", true);
    // A file job that cannot be written, for the line it leaves.
    Add(saves, folder / "missing/slot.sav", "one");
    saves.WaitForCompletion();

    EXPECT_TRUE(HasUncategorised(engine, "SaveManager:: Failed to write file 'profile.sav' to disk"));
    EXPECT_TRUE(
        HasUncategorised(engine, "SaveManager:: Failed to write file '" + folder / "missing/slot.sav"));
    // Lost saves reach the log files whatever the logging flag says.
    EXPECT_TRUE(engine.Logged("SaveManager:: Failed to write file 'profile.sav' to disk"));
    EXPECT_FALSE(saves.DirectWrite("profile.sav", "one", 3, false, true, false));
    EXPECT_FALSE(Read(saves, "profile.sav", false, true).ok);
}
