#include "io/atomicfile.h"

#include "fixtures/filesizelimit.h"
#include "fixtures/platformcloud.h"
#include "io/filesourcedirectory.h"
#include "io/options.h"
#include "io/savemanager.h"
#include "iotestutil.h"
#include "platform/steam/remotestorage.h"
#include "savedversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace GAME;
using GAME::test::CapturingEngine;
using GAME::test::FolderNames;
using GAME::test::IsWholeVersion;
using GAME::test::ReadFile;
using GAME::test::SavedVersion;
using GAME::test::WriteBytes;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

namespace
{

bool Write(const std::string& path, const std::string& bytes, bool commit = false)
{
    return AtomicWriteFile(path, bytes.data(), unsigned(bytes.size()), commit);
}

} // namespace

TEST(AtomicFile, EachWriteKeepsThePreviousVersionAsBackup)
{
    test::ScratchFolder folder("atomicfile");
    const std::string path = folder / "save.dat";

    ASSERT_TRUE(Write(path, "first", true));
    EXPECT_EQ(ReadFile(path), "first");
    EXPECT_FALSE(fs::exists(path + ".bak")) << "nothing to keep for a new file";

    ASSERT_TRUE(Write(path, "second"));
    EXPECT_EQ(ReadFile(path), "second");
    EXPECT_EQ(ReadFile(path + ".bak"), "first");

    ASSERT_TRUE(Write(path, ""));
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(ReadFile(path), "");
    EXPECT_EQ(ReadFile(path + ".bak"), "second");
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

// The stamp a write hands back is its own file's: it holds while nothing else writes the path,
// and not once another file is put there, though its bytes be the same.
TEST(AtomicFile, TheStampHandedBackIsTheWrittenFilesOwn)
{
    test::ScratchFolder folder("atomicfile");
    const std::string path = folder / "save.dat";
    FileStamp first;
    ASSERT_TRUE(AtomicWriteFile(path, "first", 5, true, &first));
    EXPECT_TRUE(IsFileAsStamped(path, first));
    FileStamp second;
    ASSERT_TRUE(AtomicWriteFile(path, "second", 6, false, &second));
    EXPECT_TRUE(IsFileAsStamped(path, second));
    EXPECT_FALSE(IsFileAsStamped(path, first));
    ASSERT_TRUE(Write(path, "second"));
    EXPECT_FALSE(IsFileAsStamped(path, second)) << "another write of the same bytes";
    // A status that could not be had, or of a file no name links, stamps no file.
    struct stat none = {};
    EXPECT_FALSE(GetFileStamp(none).exists);
}

TEST(AtomicFile, FailedWriteLeavesTheSaveAndItsBackupAndSaysSo)
{
    CapturingEngine engine;
    test::ScratchFolder folder("atomicfile");
    const std::string path = folder / "save.dat";
    WriteBytes(path, "current");
    WriteBytes(path + ".bak", "previous");
    {
        const test::FileSizeLimit full(0);
        EXPECT_FALSE(Write(path, "new"));
    }
    EXPECT_EQ(ReadFile(path), "current");
    EXPECT_EQ(ReadFile(path + ".bak"), "previous");
    EXPECT_EQ(FolderNames(folder.Path()), (Names{"save.dat", "save.dat.bak"}));
    EXPECT_TRUE(engine.Logged("save.dat.tmp."));

    // A folder that does not exist fails the same way.
    EXPECT_FALSE(Write(folder / "missing/save.dat", "new"));
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

TEST(AtomicFile, FullDiskLeavesThePreviousSaveIntact)
{
    test::ScratchFolder folder("atomicfile");
    const std::string path = folder / "save.dat";
    ASSERT_TRUE(Write(path, "old save"));
    ASSERT_TRUE(Write(path, "current save"));
    const std::string big(64 * 1024, 'x');

    // A file-size limit stands in for a full disk: writes past it fail with EFBIG once the
    // signal that would end the process is ignored. The child reports the write's result.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(Write(path, big, true) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write past the limit reported success";

    EXPECT_EQ(ReadFile(path), "current save");
    EXPECT_EQ(ReadFile(path + ".bak"), "old save");
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

// Every atomic writer of saves, settings and the remote storage refuses a file past the process's
// limit on a file's size before a byte of it goes out: the limit's signal would end the game, and
// a write cut at the limit leaves a torn temporary beside the save.
TEST(AtomicFile, AnAtomicSavePastTheFileSizeLimitIsRefusedAndSaysSo)
{
    constexpr rlim_t kLimit = 4096;
    const std::string big(2 * kLimit, 'n');
    // What the child reports: the write went through, was refused with the reason logged, or not.
    constexpr int kWritten = 10;
    constexpr int kRefusedAndLogged = 11;
    constexpr int kRefusedSilently = 12;
    test::ScratchFolder folder("atomicfile");
    const test::PlatformCloud cloud(folder / "cloud");
    ASSERT_TRUE(cloud.IsReady());
    SaveManager saves;
    Options options;
    options.SetString(Options::kLanguage, big);
    struct Case
    {
        const char* what;
        const char* name; // the file written, in the folder
        std::function<bool(const std::string&)> write;
        bool logs; // whether the writer logs its failures
    };
    const Case cases[] = {
        {"an atomic save (worlds, levels, sectors)", "save.dat",
         [&](const std::string& path)
         { return AtomicWriteFile(path, big.data(), unsigned(big.size()), true); },
         true},
        {"a save manager's atomic write", "slot.sav",
         [&](const std::string& path)
         { return saves.DirectWrite(path, big.data(), uint32_t(big.size()), true, false, true); },
         true},
        {"the settings", "settings.txt",
         [&](const std::string& path)
         {
             options.Save(path);
             return ReadFile(path) != "old";
         },
         true},
        {"a file of the remote storage", "cloud/slot.sav",
         [&](const std::string&)
         { return SteamRemoteStorage::Get()->FileWrite("slot.sav", big.data(), uint32_t(big.size())); },
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path = folder / c.name;
        ASSERT_TRUE(Write(path, "older"));
        ASSERT_TRUE(Write(path, "old"));
        const Names before = FolderNames(fs::path(path).parent_path());
        const int status = test::StatusUnderFileSizeLimit(kLimit,
                                                          [&]
                                                          {
                                                              CapturingEngine engine;
                                                              if (c.write(path))
                                                              {
                                                                  return kWritten;
                                                              }
                                                              return engine.Logged(std::strerror(EFBIG))
                                                                         ? kRefusedAndLogged
                                                                         : kRefusedSilently;
                                                          });
        EXPECT_EQ(status, c.logs ? kRefusedAndLogged : kRefusedSilently) << "153 is the end by SIGXFSZ";
        EXPECT_EQ(ReadFile(path), "old");
        EXPECT_EQ(ReadFile(path + ".bak"), "older");
        EXPECT_EQ(FolderNames(fs::path(path).parent_path()), before);
    }
}

TEST(AtomicFile, RecoveryRestoresWhatAnInterruptedWriteLeft)
{
    CapturingEngine engine;
    test::ScratchFolder folder("atomicfile");
    const struct
    {
        const char* what;
        const char* file;   // null: absent
        const char* backup; // null: absent
        bool made;          // the backup is one an earlier write kept, not a file of the user's
        bool tmp;           // a half-written ".tmp" is left over
        bool recovered;
        const char* after; // the file's bytes afterwards
    } cases[] = {
        {"a finished write", "new", "old", true, false, true, "new"},
        {"a write cut short before its rename", "old", "older", true, true, true, "old"},
        {"only the backup left", nullptr, "old", true, true, true, "old"},
        {"nothing at all", nullptr, nullptr, false, false, false, nullptr},
        {"only a temporary file", nullptr, nullptr, false, true, false, nullptr},
        // A file of the user's own, or an earlier build's unmarked backup, is never taken for the
        // file: it may be anything.
        {"only a file of the user's under the backup's name", nullptr, "USER-NOTES-NOT-A-SAVE", false, false,
         false, nullptr},
        {"a file of the user's there, beside the file", "new", "USER-NOTES-NOT-A-SAVE", false, false, true,
         "new"},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        const std::string path = folder / ("save" + std::to_string(n++));
        if (c.backup != nullptr && c.made)
        {
            ASSERT_TRUE(Write(path, c.backup));
            ASSERT_TRUE(Write(path, c.file != nullptr ? c.file : "lost"));
            if (c.file == nullptr)
            {
                fs::remove(path);
            }
        }
        else
        {
            if (c.file != nullptr)
            {
                WriteBytes(path, c.file);
            }
            if (c.backup != nullptr)
            {
                WriteBytes(path + ".bak", c.backup);
            }
        }
        if (c.tmp)
        {
            // Two crashed writes' temporary files, and files under an older build's names, which
            // may be the user's own.
            for (const char* suffix : {".tmp", ".bak.tmp", ".tmp.00000000deadbeef", ".tmp.0123456789abcdef",
                                       ".bak.tmp.0123456789abcdef"})
            {
                WriteBytes(path + suffix, "half");
            }
        }
        EXPECT_EQ(AtomicRecoverFile(path), c.recovered) << c.what;
        for (const std::string& name : FolderNames(folder.Path()))
        {
            EXPECT_EQ(name.find(".tmp."), std::string::npos) << c.what << ": " << name;
        }
        if (c.tmp)
        {
            EXPECT_EQ(ReadFile(path + ".tmp"), "half") << c.what;
            EXPECT_EQ(ReadFile(path + ".bak.tmp"), "half") << c.what;
        }
        if (c.after != nullptr)
        {
            EXPECT_EQ(ReadFile(path), c.after) << c.what;
        }
        else
        {
            EXPECT_FALSE(fs::exists(path)) << c.what;
        }
        if (c.backup != nullptr)
        {
            EXPECT_EQ(ReadFile(path + ".bak"), c.backup) << c.what << ": the backup is kept";
        }
        EXPECT_EQ(engine.LoggedAnywhere("Kept " + path + ".bak"),
                  c.backup != nullptr && !c.made && c.file == nullptr)
            << c.what;
    }

    // A directory under the file's name is not a save, and no backup is copied over it.
    const std::string directory = folder / "dir";
    fs::create_directory(directory);
    WriteBytes(directory + ".bak", "old");
    EXPECT_FALSE(AtomicRecoverFile(directory));
    EXPECT_TRUE(fs::is_directory(directory));
}

// Writers of one file at the same time and a reader beside them, with no lock between them: every
// write lands whole, every read gets one whole version, and the reader's recovery takes no
// temporary file from a write in progress.
TEST(AtomicFile, WritersOfOneFileAndAReaderBesideThemEachSeeItWhole)
{
    CapturingEngine engine;
    test::ScratchFolder folder("atomicfile", test::MemoryFolder());
    const std::string path = folder / "save.dat";
    constexpr uint32_t kWrites = 500;
    std::atomic<int> failed{0};
    std::atomic<int> writersLeft{2};
    std::vector<std::thread> writers;
    for (uint32_t writer = 1; writer <= 2; ++writer)
    {
        writers.emplace_back(
            [&, writer]
            {
                for (uint32_t version = 0; version < kWrites; ++version)
                {
                    const std::string bytes =
                        SavedVersion(writer, version, 8 * 1024 * writer + version % 5 * 999);
                    failed += Write(path, bytes, version % 4 == 0) ? 0 : 1;
                }
                --writersLeft;
            });
    }
    int reads = 0;
    int torn = 0;
    while (writersLeft.load() > 0)
    {
        if (AtomicRecoverFile(path))
        {
            ++reads;
            torn += IsWholeVersion(ReadFile(path)) ? 0 : 1;
        }
    }
    for (std::thread& writer : writers)
    {
        writer.join();
    }
    EXPECT_EQ(failed.load(), 0) << "of " << 2 * kWrites << " writes";
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_TRUE(IsWholeVersion(ReadFile(path)));
    EXPECT_TRUE(IsWholeVersion(ReadFile(path + ".bak")));
    EXPECT_EQ(FolderNames(folder.Path()), (Names{"save.dat", "save.dat.bak"}));
}

// A process killed at any moment of its saves leaves the file whole, or its backup for the
// recovery to restore, and the next recovery removes whatever temporary files it was writing.
TEST(AtomicFile, AWriterKilledAtAnyMomentLeavesTheFileWhole)
{
    test::ScratchFolder folder("atomicfile", test::MemoryFolder());
    const std::string path = folder / "save.dat";
    for (uint32_t kill = 0; kill < 200; ++kill)
    {
        // The child says when its first write is done: however slowly it starts (a sanitizer's
        // fork), every kill lands among its writes.
        int started[2];
        ASSERT_EQ(pipe2(started, O_CLOEXEC), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            close(started[0]);
            for (uint32_t version = 0;; ++version)
            {
                if (Write(path, SavedVersion(kill, version, 4096 + (kill * 131 + version * 977) % 60000),
                          version % 2) &&
                    version == 0)
                {
                    const char done = 1;
                    (void)!write(started[1], &done, 1);
                }
            }
        }
        close(started[1]);
        pollfd wait{started[0], POLLIN, 0};
        const bool wrote = poll(&wait, 1, 60000) == 1;
        close(started[0]);
        if (wrote)
        {
            // The kill lands a little later each time, up to about a write's length.
            std::this_thread::sleep_for(std::chrono::microseconds(kill % 20 * 50));
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(wrote) << kill << ": the child wrote nothing";
        ASSERT_TRUE(AtomicRecoverFile(path)) << kill;
        ASSERT_TRUE(IsWholeVersion(ReadFile(path))) << kill;
        if (fs::exists(path + ".bak"))
        {
            ASSERT_TRUE(IsWholeVersion(ReadFile(path + ".bak"))) << kill;
            ASSERT_EQ(FolderNames(folder.Path()), (Names{"save.dat", "save.dat.bak"})) << kill;
        }
        else
        {
            ASSERT_EQ(FolderNames(folder.Path()), (Names{"save.dat"})) << kill;
        }
    }
}

TEST(AtomicFile, WholeFileWritesReportFailure)
{
    CapturingEngine engine;
    test::ScratchFolder folder("atomicfile");
    for (bool commit : {false, true})
    {
        EXPECT_TRUE(WriteWholeFile(folder / "plain", "abc", 3, commit));
        EXPECT_EQ(ReadFile(folder / "plain"), "abc");
    }
    EXPECT_FALSE(WriteWholeFile(folder / "missing/plain", "abc", 3, false));
    EXPECT_TRUE(engine.Logged("missing/plain"));
    // /dev/full accepts the open and fails the write: the failure must not pass for success.
    if (fs::exists("/dev/full"))
    {
        EXPECT_FALSE(WriteWholeFile("/dev/full", "abc", 3, false));
    }
    // A pipe, with and without a reader at its other end, is refused without waiting on it.
    const std::string pipe = folder / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(WriteWholeFile(pipe, "abc", 3, false));
    const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    engine.Clear();
    EXPECT_FALSE(WriteWholeFile(pipe, "abc", 3, true));
    EXPECT_TRUE(engine.Logged("Cannot write " + pipe + ": it is not a regular file"));
    char byte = 0;
    EXPECT_EQ(read(reader, &byte, 1), 0) << "nothing went down the pipe";
    close(reader);
    EXPECT_TRUE(fs::is_fifo(pipe));
}

// Two in-place writers of one file at once, a long write and a short one: however their steps
// interleave, the file at rest is one writer's bytes whole, never the short one's length cut into
// the long one or the long one's tail zeroed.
TEST(AtomicFile, InPlaceWritersOfOneFileLeaveOneWritersBytesWhole)
{
    CapturingEngine engine;
    test::ScratchFolder folder("atomicfile", test::MemoryFolder());
    const std::string path = folder / "slot.sav";
    const std::string longer(1 << 20, 'A');
    const std::string shorter(1 << 16, 'B');
    constexpr int kRounds = 300;
    std::barrier step(2);
    // Both writers count their failures at once.
    std::atomic<int> failed = 0;
    std::thread other(
        [&]
        {
            for (int round = 0; round < kRounds; ++round)
            {
                step.arrive_and_wait();
                failed += WriteWholeFile(path, shorter.data(), unsigned(shorter.size()), false) ? 0 : 1;
                step.arrive_and_wait();
                step.arrive_and_wait();
            }
        });
    int torn = 0;
    for (int round = 0; round < kRounds; ++round)
    {
        step.arrive_and_wait();
        failed += WriteWholeFile(path, longer.data(), unsigned(longer.size()), false) ? 0 : 1;
        step.arrive_and_wait();
        const std::string now = ReadFile(path);
        torn += now == longer || now == shorter ? 0 : 1;
        step.arrive_and_wait();
    }
    other.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(torn, 0) << "of " << kRounds << " rounds";
}

// A program that keeps the file locked (stuck, or a tool holding it) must not hang an in-place
// save: the write gives up, says so, and leaves the file as it was; once the lock is let go, the
// same write goes through.
TEST(AtomicFile, AnInPlaceWriteGivesUpOnALockAnotherKeepsAndLeavesTheFile)
{
    CapturingEngine engine;
    test::ScratchFolder folder("atomicfile");
    const std::string path = folder / "slot.sav";
    SaveManager saves;
    FileSourceDirectory source;
    ASSERT_TRUE(source.Attach(folder.Path()));
    struct Case
    {
        const char* what;
        std::function<bool()> write;
        bool reports; // whether the call hands back the failure
    };
    const Case cases[] = {
        {"a save's in-place write", [&] { return saves.DirectWrite(path, "new", 3, false, false, false); },
         true},
        {"a committed in-place write", [&] { return saves.DirectWrite(path, "new", 3, false, false, true); },
         true},
        {"a file of the file system, written and closed",
         [&]
         {
             File* file = source.OpenFile("slot.sav", kFileModeWrite, nullptr);
             const bool written = file != nullptr && file->Write(0, "new", 3);
             source.CloseFile(file);
             return written;
         },
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteBytes(path, "the old save");
        const int holder = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
        engine.Clear();
        std::promise<bool> done;
        std::future<bool> result = done.get_future();
        std::thread writer([&] { done.set_value(c.write()); });
        // Only a hang is caught here: the bound is far past the write's own wait.
        const bool finished = result.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
        EXPECT_TRUE(finished) << "the write still waits on the lock";
        close(holder);
        writer.join();
        const bool written = result.get();
        if (c.reports)
        {
            EXPECT_FALSE(written);
        }
        EXPECT_EQ(ReadFile(path), "the old save");
        EXPECT_TRUE(engine.Logged("has held it locked"));
        EXPECT_EQ(FolderNames(folder.Path()), (Names{"slot.sav"}));

        EXPECT_TRUE(c.write());
        EXPECT_EQ(ReadFile(path), "new");
    }
}

// The file systems that write every overwritten block anew elsewhere, by statfs's number for
// each, and ones that write over a block where it lies.
TEST(AtomicFile, CopyOnWriteFileSystemsAreTheOnesThatKeepNoRoomForAnOverwrite)
{
    const struct
    {
        const char* what;
        long type;
        bool copies;
    } cases[] = {
        // Copy on write.
        {"btrfs", 0x9123683E, true},
        {"btrfs, as a 32-bit statfs sign-extends it", long(int32_t(0x9123683E)), true},
        {"XFS, which may share blocks by reflink", 0x58465342, true},
        {"bcachefs", 0xca451a4e, true},
        {"ZFS", 0x2fc12fc1, true},
        // In place.
        {"ext4", 0xEF53, false},
        {"tmpfs", 0x01021994, false},
        {"FAT", 0x4d44, false},
        {"none", 0, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(CopiesOnOverwrite(c.type), c.copies) << c.what;
    }
}

namespace
{

// Long enough for any of the steps below on a loaded machine; it only catches a hang.
constexpr int kStepTimeoutMs = 300000;

// Waits for the child to end, bounded; its exit code, or -1 (the child killed) on a hang or
// when it did not exit.
int WaitForChild(pid_t child)
{
    const int handle = int(syscall(SYS_pidfd_open, child, 0));
    pollfd ended{handle, POLLIN, 0};
    if (handle < 0 || poll(&ended, 1, kStepTimeoutMs) != 1)
    {
        kill(child, SIGKILL);
    }
    if (handle >= 0)
    {
        close(handle);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the program, its output dropped; true when it exited with 0.
bool RunQuietly(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments)
    {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const bool started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return started && WaitForChild(child) == 0;
}

// Fills the file system at `folder`, once what it holds is on the disk, but for about `room`
// bytes, by a file that takes the rest.
bool FillAllBut(const std::string& folder, off_t room)
{
    const std::string filler = folder + "/filler";
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || syncfs(fd) != 0)
    {
        if (fd >= 0)
        {
            close(fd);
        }
        return false;
    }
    const std::string block(1 << 20, 'F');
    off_t filled = 0;
    for (ssize_t written; (written = write(fd, block.data(), block.size())) > 0;)
    {
        filled += written;
    }
    const bool done = fsync(fd) == 0 && filled > room && ftruncate(fd, filled - room) == 0 && syncfs(fd) == 0;
    close(fd);
    return done;
}

// What a write over a file left: "old" or "new" when the file is either whole, else its size
// and how many of its bytes are new.
std::string WhatTheFileHolds(const std::string& bytes, const std::string& old, const std::string& fresh)
{
    if (bytes == old || bytes == fresh)
    {
        return bytes == old ? "old" : "new";
    }
    return "torn: " + std::to_string(bytes.size()) + " bytes, " +
           std::to_string(std::count(bytes.begin(), bytes.end(), fresh.empty() ? '\0' : fresh[0])) + " new";
}

// Writes the bytes over "save.dat" in the folder; true when the writer reports success.
using InPlaceWrite = std::function<bool(const std::string& folder, const std::string& bytes)>;

struct CopyOnWriteResult
{
    std::string skipped; // why the file system could not be made here, else empty
    std::string report;  // "written <0|1>", then what the file holds, then the folder's names
};

// Makes a btrfs file system in an image of its own, mounts it by loop in a forked child's own
// mount namespace (so the mount goes with the child however it ends, and nothing outside sees
// it), puts `old` there as "save.dat", fills the disk but for `room` bytes, then has `write` put
// `fresh` over the file. The child tells by pipe what the write returned and what it left.
CopyOnWriteResult WriteOverOnNearlyFullCopyOnWriteDisk(const std::string& old, off_t room,
                                                       const std::string& fresh, const InPlaceWrite& write)
{
    CopyOnWriteResult result;
    if (geteuid() != 0 || access("/dev/loop-control", F_OK) != 0)
    {
        result.skipped = "mounting a file system image by loop needs the super-user and loop devices";
        return result;
    }
    test::ScratchFolder folder("atomicfile-cow");
    const std::string image = folder / "btrfs.img";
    const std::string mounted = folder / "disk";
    fs::create_directory(mounted);
    const int imageFd = open(image.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const bool sized = imageFd >= 0 && ftruncate(imageFd, 128 << 20) == 0;
    if (imageFd >= 0)
    {
        close(imageFd);
    }
    // Mixed data and metadata, as a btrfs this small is made.
    if (!sized || !RunQuietly({"mkfs.btrfs", "-q", "--mixed", "-f", image}))
    {
        result.skipped = "mkfs.btrfs is missing or failed";
        return result;
    }
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
    {
        result.skipped = "no pipe";
        return result;
    }
    const pid_t child = fork();
    if (child == 0)
    {
        close(pipeEnds[0]);
        std::string said;
        const std::string path = mounted + "/save.dat";
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        {
            said = "skip no mount namespace of its own";
        }
        else if (!RunQuietly({"mount", "-o", "loop", image, mounted}))
        {
            said = "skip cannot mount a btrfs image by loop here";
        }
        else
        {
            WriteBytes(path, old);
            if (!FillAllBut(mounted, room))
            {
                said = "could not fill the disk";
            }
            else
            {
                const bool written = write(mounted, fresh);
                said = std::string("written ") + (written ? "1" : "0") + "\n" +
                       WhatTheFileHolds(ReadFile(path), old, fresh);
                for (const std::string& name : FolderNames(mounted))
                {
                    said += "\n" + name;
                }
            }
            umount2(mounted.c_str(), MNT_DETACH);
        }
        const bool sent = ::write(pipeEnds[1], said.data(), said.size()) == ssize_t(said.size());
        _exit(sent ? 0 : 1);
    }
    close(pipeEnds[1]);
    if (child > 0)
    {
        char buffer[4096];
        for (ssize_t count; (count = read(pipeEnds[0], buffer, sizeof buffer)) != 0;)
        {
            if (count < 0 && errno != EINTR)
            {
                break;
            }
            result.report.append(buffer, size_t(std::max<ssize_t>(count, 0)));
        }
        EXPECT_EQ(WaitForChild(child), 0);
    }
    close(pipeEnds[0]);
    if (result.report.rfind("skip ", 0) == 0)
    {
        result.skipped = result.report.substr(5);
    }
    return result;
}

} // namespace

// On a copy-on-write file system every block written over takes a new one, so a disk too full
// for the new bytes must leave the old save whole, not stop the write half way through it. Each
// in-place writer is tried: a save's, and the file system's write mode, whose closing write goes
// through the descriptor its open made and is only logged.
TEST(AtomicFile, AnInPlaceWriteOnAFullCopyOnWriteDiskKeepsTheOldFileWhole)
{
    const struct
    {
        const char* what;
        InPlaceWrite write;
        bool reports; // whether the writer hands back a failure
    } writers[] = {
        {"WriteWholeFile",
         [](const std::string& folder, const std::string& bytes)
         { return WriteWholeFile(folder + "/save.dat", bytes.data(), unsigned(bytes.size()), true); },
         true},
        {"a save's in-place write",
         [](const std::string& folder, const std::string& bytes)
         {
             SaveManager saves;
             return saves.DirectWrite(folder + "/save.dat", bytes.data(), unsigned(bytes.size()), false,
                                      false, false);
         },
         true},
        {"a file of the file system, written and closed",
         [](const std::string& folder, const std::string& bytes)
         {
             FileSourceDirectory source;
             File* file =
                 source.Attach(folder) ? source.OpenFile("save.dat", kFileModeWrite, nullptr) : nullptr;
             const bool written = file != nullptr && file->Write(0, bytes.data(), unsigned(bytes.size()));
             source.CloseFile(file);
             return written;
         },
         false},
    };
    const std::string old(16 << 20, 'O');
    const struct
    {
        const char* what;
        off_t room;
        size_t freshBytes;
        bool written;
    } cases[] = {
        {"the same size, a quarter of it free", 4 << 20, 16 << 20, false},
        {"growing past the room left", 12 << 20, 20 << 20, false},
        {"room to spare", 40 << 20, 16 << 20, true},
    };
    for (const auto& writer : writers)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(writer.what) + ", " + c.what);
            const CopyOnWriteResult result = WriteOverOnNearlyFullCopyOnWriteDisk(
                old, c.room, std::string(c.freshBytes, 'N'), writer.write);
            if (!result.skipped.empty())
            {
                GTEST_SKIP() << result.skipped;
            }
            const std::string holds = c.written ? "new" : "old";
            const std::string returned = c.written || !writer.reports ? "written 1\n" : "written 0\n";
            EXPECT_EQ(result.report, returned + holds + "\nfiller\nsave.dat");
        }
    }
}

// A file written in place that has another name too (a snapshot the user linked) changes under
// the name written only: the other keeps the bytes it held, and the file written its mode.
TEST(AtomicFile, AnInPlaceWriteLeavesTheFilesOtherNamesAsTheyWere)
{
    CapturingEngine engine;
    test::ScratchFolder folder("atomicfile");
    const std::string path = folder / "slot.sav";
    const std::string snapshot = folder / "snapshot/slot.sav";
    const std::string old = "OLD SLOT FROM MONDAY";
    const std::string written = "NEW SLOT";
    SaveManager saves;
    FileSourceDirectory source;
    ASSERT_TRUE(source.Attach(folder.Path()));
    const struct
    {
        const char* what;
        std::function<bool()> write;
    } cases[] = {
        {"a save's in-place write", [&]
         { return saves.DirectWrite(path, written.data(), uint32_t(written.size()), false, false, false); }},
        {"a committed in-place write", [&]
         { return saves.DirectWrite(path, written.data(), uint32_t(written.size()), false, false, true); }},
        {"a whole-file write (a property stream's close)",
         [&] { return WriteWholeFile(path, written.data(), unsigned(written.size()), false); }},
        {"a file of the file system, written and closed",
         [&]
         {
             File* file = source.OpenFile("slot.sav", kFileModeWrite, nullptr);
             const bool ok = file != nullptr && file->Write(0, written.data(), unsigned(written.size()));
             source.CloseFile(file);
             return ok;
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder / "snapshot");
        WriteBytes(path, old);
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        fs::create_directories(folder / "snapshot");
        fs::create_hard_link(path, snapshot);
        EXPECT_TRUE(c.write());
        EXPECT_EQ(ReadFile(path), written);
        EXPECT_EQ(ReadFile(snapshot), old);
        EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(FolderNames(folder.Path()), (Names{"slot.sav", "snapshot"}));
        EXPECT_EQ(FolderNames(folder / "snapshot"), (Names{"slot.sav"}));
    }
}

// An in-place write refused for room leaves the name as it found it: no file where there was
// none, and a file that was there, empty or not, with its bytes.
TEST(AtomicFile, ARefusedInPlaceWriteLeavesNoFileWhereThereWasNone)
{
    CapturingEngine engine;
    test::ScratchFolder folder("atomicfile");
    const std::string path = folder / "maps/new.tga";
    const std::string big(64, 'B');
    SaveManager saves;
    FileSourceDirectory source;
    ASSERT_TRUE(source.Attach(folder.Path()));
    const struct
    {
        const char* what;
        std::function<bool(const std::string&)> write;
    } writers[] = {
        {"a save's in-place write", [&](const std::string& bytes)
         { return saves.DirectWrite(path, bytes.data(), uint32_t(bytes.size()), false, false, true); }},
        {"a whole-file write", [&](const std::string& bytes)
         { return WriteWholeFile(path, bytes.data(), unsigned(bytes.size()), false); }},
        {"a file of the file system, written and closed",
         [&](const std::string& bytes)
         {
             File* file = source.OpenFile("maps/new.tga", kFileModeWrite, nullptr);
             const bool ok = file != nullptr && file->Write(0, bytes.data(), unsigned(bytes.size()));
             source.CloseFile(file);
             return ok;
         }},
    };
    const struct
    {
        const char* what;
        const char* held; // null: no file there
    } cases[] = {
        {"no file", nullptr},
        {"an empty file", ""},
        {"a file", "OLD MAP"},
    };
    for (const auto& w : writers)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(w.what) + ", over " + c.what);
            fs::remove_all(folder / "maps");
            fs::create_directories(folder / "maps");
            if (c.held != nullptr)
            {
                WriteBytes(path, c.held);
            }
            bool ok = true;
            {
                const test::FileSizeLimit limit(16);
                ok = w.write(big);
            }
            EXPECT_FALSE(ok);
            if (c.held != nullptr)
            {
                EXPECT_EQ(ReadFile(path), c.held);
                EXPECT_EQ(FolderNames(folder / "maps"), (Names{"new.tga"}));
            }
            else
            {
                EXPECT_EQ(FolderNames(folder / "maps"), (Names{}));
            }
            // Bytes within the limit, none at all among them, still make the file.
            for (const std::string bytes : {"", "NEW"})
            {
                fs::remove(path);
                const test::FileSizeLimit limit(16);
                EXPECT_TRUE(w.write(bytes));
                EXPECT_TRUE(fs::is_regular_file(path));
                EXPECT_EQ(ReadFile(path), bytes);
            }
        }
    }
    // A new file another writer opened and holds while the refused one closes is that writer's.
    fs::remove(path);
    File* file = source.OpenFile("maps/new.tga", kFileModeWrite, nullptr);
    ASSERT_NE(file, nullptr);
    const int holder = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    {
        const test::FileSizeLimit limit(16);
        EXPECT_FALSE(file->Write(0, big.data(), unsigned(big.size())));
        source.CloseFile(file);
    }
    EXPECT_TRUE(fs::is_regular_file(path));
    close(holder);
}

// A name within a few bytes of the longest a folder takes leaves no room for the backup's mark
// beside it: it saves again and again all the same, and recovers from its backup.
TEST(AtomicFile, ANameNearTheLongestSavesAgainAndRecovers)
{
    CapturingEngine engine;
    for (const size_t length : {230u, 231u, 234u})
    {
        SCOPED_TRACE(length);
        test::ScratchFolder folder("atomicfile");
        const std::string name = std::string(length - 4, 'w') + ".wrl";
        const std::string path = folder / name;
        for (const char* version : {"first", "second", "third"})
        {
            ASSERT_TRUE(Write(path, version, true)) << version;
        }
        EXPECT_EQ(ReadFile(path), "third");
        EXPECT_EQ(ReadFile(path + ".bak"), "second");
        EXPECT_EQ(FolderNames(folder.Path()), (Names{name, name + ".bak"}));
        // A write killed with its backup linked aside, and the file then lost.
        fs::create_hard_link(path + ".bak", path + ".tmp.0123456789abcdef");
        fs::remove(path);
        EXPECT_TRUE(AtomicRecoverFile(path));
        EXPECT_EQ(ReadFile(path), "second");
        EXPECT_EQ(FolderNames(folder.Path()), (Names{name, name + ".bak"}));
        ASSERT_TRUE(Write(path, "fourth"));
        EXPECT_EQ(ReadFile(path + ".bak"), "second");
    }
}
