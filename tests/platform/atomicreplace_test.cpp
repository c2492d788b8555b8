#include "platform/atomicreplace.h"

#include "fixtures/enginefixture.h"
#include "fixtures/filesizelimit.h"
#include "fixtures/tempfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace GAME;
using GAME::test::FolderNames;
using GAME::test::ReadFile;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

namespace
{

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// `path` holding `current` beside a backup of these writes holding `previous`.
void WriteWithBackup(const std::string& path, const std::string& previous, const std::string& current)
{
    WriteText(path, previous);
    ASSERT_TRUE(ReplaceFileAtomically(path, current.data(), current.size(), kAtomicReplaceKeepBackup));
}

// Leaves a socket file at `path`, as a program listening on it would; false where none can be made.
bool MakeSocketFile(const std::string& path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
    {
        return false;
    }
    std::copy(path.begin(), path.end(), address.sun_path);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        return false;
    }
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return bound;
}

// A child process of the kill tests dies as it reaches the file-system step (a rename, a link or
// an unlink) this counts down to, as a crash between two steps of its write would leave it.
std::atomic<int> gStepsUntilKill{-1};

void TakeStep()
{
    if (gStepsUntilKill.load() >= 0 && gStepsUntilKill.fetch_sub(1) == 0)
    {
        raise(SIGKILL);
    }
}

} // namespace

// The engine's steps come here first, and go on as they would unless a kill is due; the system
// is called directly, so that no step is counted twice.
extern "C" int rename(const char* from, const char* to) noexcept
{
    TakeStep();
    return int(syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0));
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) noexcept
{
    TakeStep();
    return int(syscall(SYS_renameat2, fromFolder, from, toFolder, to, 0));
}

extern "C" int link(const char* from, const char* to) noexcept
{
    TakeStep();
    return int(syscall(SYS_linkat, AT_FDCWD, from, AT_FDCWD, to, 0));
}

extern "C" int unlink(const char* path) noexcept
{
    TakeStep();
    return int(syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}

extern "C" int unlinkat(int folder, const char* path, int flags) noexcept
{
    TakeStep();
    return int(syscall(SYS_unlinkat, folder, path, flags));
}

namespace
{

// Replaces "w.wrl" and "w.sd" of the folder together in a child process killed at its step
// `step`; false where the child ran to its end before reaching it.
bool KillJointReplacementAt(const test::ScratchFolder& folder, int step,
                            const std::string& sectorName = "w.sd")
{
    const std::string world = folder / "w.wrl";
    const std::string sectors = folder / sectorName;
    const pid_t child = fork();
    if (child == 0)
    {
        const FileReplacement files[] = {
            {world, "new world", 9, kAtomicReplaceKeepBackup | kAtomicReplaceCommit},
            {sectors, "new sectors", 11, kAtomicReplaceKeepBackup | kAtomicReplaceCommit},
        };
        gStepsUntilKill = step;
        _exit(ReplaceFilesAtomically(files, 2) ? 0 : 1);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
    {
        return true;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the replacement failed";
    return false;
}

std::optional<std::string> ReadIfThere(const std::string& path)
{
    return fs::exists(path) ? std::optional<std::string>(ReadFile(path)) : std::nullopt;
}

// A file as a record of joint replacements names it: "<inode>:<size>:<modification time in ns>".
std::string RecordMarkOf(const std::string& path)
{
    struct stat status = {};
    stat(path.c_str(), &status);
    return std::to_string(status.st_ino) + ":" + std::to_string(status.st_size) + ":" +
           std::to_string(uint64_t(status.st_mtim.tv_sec) * 1000000000u + uint64_t(status.st_mtim.tv_nsec));
}

std::string FirstNameWith(const std::string& folder, const std::string& part)
{
    for (const std::string& name : FolderNames(folder))
    {
        if (name.find(part) != std::string::npos)
        {
            return name;
        }
    }
    return {};
}

} // namespace

TEST(AtomicReplace, NewFileIsWrittenAndNoTemporaryStays)
{
    test::ScratchFolder folder("atomicreplace");
    const std::string path = folder / "a.txt";
    ASSERT_TRUE(ReplaceFileAtomically(path, "new", 3, kAtomicReplaceCommit));
    EXPECT_EQ(ReadFile(path), "new");
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    EXPECT_FALSE(fs::exists(path + ".bak"));
}

TEST(AtomicReplace, BackupKeepsThePreviousVersionOnlyWhenAsked)
{
    test::ScratchFolder folder("atomicreplace");
    const std::string path = folder / "a.txt";
    WriteText(path, "first");
    ASSERT_TRUE(ReplaceFileAtomically(path, "second", 6, 0));
    EXPECT_FALSE(fs::exists(path + ".bak"));
    ASSERT_TRUE(ReplaceFileAtomically(path, "third", 5, kAtomicReplaceKeepBackup));
    EXPECT_EQ(ReadFile(path), "third");
    EXPECT_EQ(ReadFile(path + ".bak"), "second");
    // The backup is a separate name for the old bytes: replacing again moves it on.
    ASSERT_TRUE(ReplaceFileAtomically(path, "fourth", 6, kAtomicReplaceKeepBackup));
    EXPECT_EQ(ReadFile(path + ".bak"), "third");
}

TEST(AtomicReplace, FailedWriteLeavesTheOldFileAndItsBackupWhole)
{
    test::ScratchFolder folder("atomicreplace");
    const std::string path = folder / "a.txt";
    WriteText(path, "old");
    WriteText(path + ".bak", "older");
    std::string error;
    {
        const test::FileSizeLimit full(0);
        EXPECT_FALSE(ReplaceFileAtomically(path, "new", 3, kAtomicReplaceKeepBackup, &error));
    }
    EXPECT_NE(error.find("cannot write " + path + ".tmp."), std::string::npos) << error;
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_EQ(ReadFile(path + ".bak"), "older");
    EXPECT_EQ(FolderNames(folder.Path()), (Names{"a.txt", "a.txt.bak"}));
}

// A write past the process's limit on a file's size is refused before a byte of it goes out: the
// limit's signal would end the whole game, and a write cut at the limit leaves a torn temporary.
// Each writer answers false with the reason, its targets as they were and no temporary left; a
// write of exactly the limit still goes through.
TEST(AtomicReplace, AWritePastTheFileSizeLimitIsRefusedBeforeAByteIsWritten)
{
    constexpr rlim_t kLimit = 4096;
    const std::string big(kLimit + 1, 'n');
    const std::string atLimit(kLimit, 'n');
    const std::string heldBig(2 * kLimit, 'o');
    constexpr unsigned kBackup = kAtomicReplaceKeepBackup | kAtomicReplaceCommit;
    // What the child reports: the write went through, was refused for the limit, or otherwise.
    constexpr int kWritten = 10;
    constexpr int kRefusedForSize = 11;
    constexpr int kRefusedOtherwise = 12;
    using Files = std::vector<std::pair<std::string, std::string>>;
    struct Case
    {
        const char* what;
        Files before;         // the files there first, name and bytes
        const char* userLink; // a second name of the user's for "a.txt", or null
        const char* saved;    // written over "a.txt" first, its bytes then the backup, or null
        std::function<bool(const test::ScratchFolder&, std::string&)> write;
        bool fits;
        Files after;
    };
    const Case cases[] = {
        {"a new file",
         {},
         nullptr,
         nullptr,
         [&](const test::ScratchFolder& f, std::string& error)
         { return ReplaceFileAtomically(f / "a.txt", big.data(), big.size(), kBackup, &error); },
         false,
         {}},
        {"over a file and its backup",
         {{"a.txt", "old"}},
         nullptr,
         "new",
         [&](const test::ScratchFolder& f, std::string& error)
         { return ReplaceFileAtomically(f / "a.txt", big.data(), big.size(), kBackup, &error); },
         false,
         {{"a.txt", "new"}, {"a.txt.bak", "old"}}},
        {"a backup that is a copy, past the limit though the new file is not",
         {{"a.txt", heldBig}},
         "mine",
         nullptr,
         [&](const test::ScratchFolder& f, std::string& error)
         { return ReplaceFileAtomically(f / "a.txt", "new", 3, kBackup, &error); },
         false,
         {{"a.txt", heldBig}, {"mine", heldBig}}},
        {"files replaced together",
         {{"a.txt", "one"}, {"b.txt", "two"}},
         nullptr,
         nullptr,
         [&](const test::ScratchFolder& f, std::string& error)
         {
             const FileReplacement files[] = {{f / "a.txt", "uno", 3, kBackup},
                                              {f / "b.txt", big.data(), big.size(), kBackup}};
             return ReplaceFilesAtomically(files, 2, &error);
         },
         false,
         {{"a.txt", "one"}, {"b.txt", "two"}}},
        {"exactly the limit, over a file",
         {{"a.txt", "old"}},
         nullptr,
         nullptr,
         [&](const test::ScratchFolder& f, std::string& error)
         { return ReplaceFileAtomically(f / "a.txt", atLimit.data(), atLimit.size(), kBackup, &error); },
         true,
         {{"a.txt", atLimit}, {"a.txt.bak", "old"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        test::ScratchFolder folder("atomicreplace");
        for (const auto& [name, bytes] : c.before)
        {
            WriteText(folder / name, bytes);
        }
        if (c.userLink != nullptr)
        {
            fs::create_hard_link(folder / "a.txt", folder / c.userLink);
        }
        if (c.saved != nullptr)
        {
            ASSERT_TRUE(ReplaceFileAtomically(folder / "a.txt", c.saved, std::strlen(c.saved), kBackup));
        }
        const int status =
            test::StatusUnderFileSizeLimit(kLimit,
                                           [&]
                                           {
                                               std::string error;
                                               if (c.write(folder, error))
                                               {
                                                   return kWritten;
                                               }
                                               return error.find(std::strerror(EFBIG)) != std::string::npos
                                                          ? kRefusedForSize
                                                          : kRefusedOtherwise;
                                           });
        EXPECT_EQ(status, c.fits ? kWritten : kRefusedForSize) << "153 is the end by SIGXFSZ";
        Names names;
        for (const auto& [name, bytes] : c.after)
        {
            names.push_back(name);
            EXPECT_TRUE(ReadFile(folder / name) == bytes) << name;
        }
        EXPECT_EQ(FolderNames(folder.Path()), names);
    }
}

// A name too long to take the backup's mark and token beside it is replaced again and again, alone
// and together with another file (which links every previous file aside), its backup kept.
TEST(AtomicReplace, ANameNearTheLongestIsReplacedAgainWithItsBackup)
{
    for (const bool together : {false, true})
    {
        SCOPED_TRACE(together ? "replaced together" : "replaced alone");
        test::ScratchFolder folder("atomicreplace");
        const std::string name(234, 'w');
        const std::string path = folder / name;
        for (const char* version : {"V1", "V2", "V3"})
        {
            const FileReplacement files[] = {{path, version, 2, kAtomicReplaceKeepBackup},
                                             {folder / "other", version, 2, 0}};
            std::string error;
            ASSERT_TRUE(together ? ReplaceFilesAtomically(files, 2, &error)
                                 : ReplaceFileAtomically(path, version, 2, kAtomicReplaceKeepBackup, &error))
                << version << ": " << error;
        }
        EXPECT_EQ(ReadFile(path), "V3");
        EXPECT_EQ(ReadFile(path + ".bak"), "V2");
        const Names names = together ? Names{"other", name, name + ".bak"} : Names{name, name + ".bak"};
        EXPECT_EQ(FolderNames(folder.Path()), names);
    }
}

TEST(AtomicReplace, FailedRenameRemovesTheTemporaryFile)
{
    test::ScratchFolder folder("atomicreplace");
    // The target is a non-empty directory: rename refuses to replace it.
    const std::string path = folder / "target";
    fs::create_directories(path + "/inside");
    EXPECT_FALSE(ReplaceFileAtomically(path, "x", 1, 0));
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST(AtomicReplace, AFailureAfterTheWriteLeavesTheTargetAndItsBackupAsTheyWere)
{
    const struct
    {
        const char* what;
        // Makes the step fail; the target is "a.txt" beside "a.txt.bak" holding "older".
        void (*block)(const std::string& path);
        const char* target; // what the target holds afterwards; null for a directory
    } cases[] = {
        // No backup is taken of a directory, and the rename cannot replace it.
        {"a directory at the target",
         [](const std::string& path) { fs::create_directories(path + "/inside"); }, nullptr},
        // An immutable file takes no link, so the backup is a copy, and no rename replaces it.
        {"an immutable target",
         [](const std::string& path)
         {
             WriteText(path, "old");
             if (!test::SetImmutable(path, true))
             {
                 fs::remove(path);
             }
         },
         "old"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        test::ScratchFolder folder("atomicreplace");
        const std::string path = folder / "a.txt";
        WriteText(path + ".bak", "older");
        c.block(path);
        if (!fs::exists(path))
        {
            // The file system or the user cannot set the flag.
            continue;
        }
        std::string error;
        EXPECT_FALSE(ReplaceFileAtomically(path, "new", 3, kAtomicReplaceKeepBackup, &error));
        EXPECT_FALSE(error.empty());
        if (c.target != nullptr)
        {
            EXPECT_EQ(ReadFile(path), c.target);
            test::SetImmutable(path, false);
        }
        else
        {
            EXPECT_TRUE(fs::is_directory(path));
        }
        EXPECT_EQ(ReadFile(path + ".bak"), "older");
        EXPECT_EQ(FolderNames(folder.Path()), (Names{"a.txt", "a.txt.bak"}));
    }
}

// Another program's pipe, socket or device node at a save's name, or where its link leads, is none
// of ours to replace: the write is refused and the node stays. Nothing here opens a node, which
// could hold the test.
TEST(AtomicReplace, OnlyARegularFileIsReplaced)
{
    const struct
    {
        const char* what;
        // Makes the node in "other" (a program's own folder) or at "saves/slot.sav"; false where
        // this system cannot.
        bool (*make)(const test::ScratchFolder& folder);
        const char* node; // the node that must stay, from the scratch folder
    } cases[] = {
        {"a pipe",
         [](const test::ScratchFolder& folder)
         { return mkfifo((folder / "saves/slot.sav").c_str(), 0600) == 0; },
         "saves/slot.sav"},
        {"a Unix socket",
         [](const test::ScratchFolder& folder) { return MakeSocketFile(folder / "saves/slot.sav"); },
         "saves/slot.sav"},
        {"a link to another program's pipe",
         [](const test::ScratchFolder& folder)
         {
             fs::create_symlink("../other/control.fifo", folder / "saves/slot.sav");
             return mkfifo((folder / "other/control.fifo").c_str(), 0600) == 0;
         },
         "other/control.fifo"},
        // The null device's numbers; only a super-user outside a confined container makes one.
        {"a link to a device node",
         [](const test::ScratchFolder& folder)
         {
             fs::create_symlink("../other/tty0", folder / "saves/slot.sav");
             return mknod((folder / "other/tty0").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
         },
         "other/tty0"},
    };
    enum Way
    {
        kAlone,
        kCreating,
        kTogether, // second of two files, the first a save that can be replaced
    };
    const char* const ways[] = {"replaced alone", "created", "replaced together"};
    for (const Way way : {kAlone, kCreating, kTogether})
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.what) + ", " + ways[way]);
            test::ScratchFolder folder("atomicreplace");
            fs::create_directory(folder / "saves");
            fs::create_directory(folder / "other");
            const std::string slot = folder / "saves/slot.sav";
            const std::string first = folder / "saves/first.wrl";
            WriteText(first, "old world");
            if (!c.make(folder))
            {
                continue;
            }
            const std::string node = folder / c.node;
            struct stat before;
            ASSERT_EQ(lstat(node.c_str(), &before), 0);
            const Names saves = FolderNames(folder / "saves");
            const Names other = FolderNames(folder / "other");
            const unsigned flags = kAtomicReplaceKeepBackup | kAtomicReplaceCommit;
            std::string error;
            size_t failed = 99;
            bool written = false;
            if (way == kTogether)
            {
                const FileReplacement files[] = {{first, "new", 3, flags}, {slot, "new", 3, flags}};
                written = ReplaceFilesAtomically(files, 2, &error, &failed);
                EXPECT_EQ(failed, 1u);
            }
            else
            {
                written = ReplaceFileAtomically(slot, "new", 3,
                                                way == kCreating ? kAtomicReplaceCreateOnly : flags, &error);
            }
            EXPECT_FALSE(written);
            // Named as the link leads to it.
            const std::string refusal =
                "/" + fs::path(node).filename().string() + ": it is not a regular file";
            EXPECT_NE(error.find(refusal), std::string::npos) << error;
            struct stat after;
            ASSERT_EQ(lstat(node.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_rdev, before.st_rdev);
            EXPECT_EQ(ReadFile(first), "old world");
            EXPECT_EQ(FolderNames(folder / "saves"), saves);
            EXPECT_EQ(FolderNames(folder / "other"), other);
        }
    }
}

TEST(AtomicReplace, TheNewBackupTakesItsNameOnlyOnceTheTargetIsReplaced)
{
    test::ScratchFolder folder("atomicreplace");
    const std::string path = folder / "a.txt";
    WriteWithBackup(path, "older", "old");
    // A half-made backup left by an interrupted write is made again.
    WriteText(path + ".bak.tmp.0123456789abcdef", "half");
    ASSERT_TRUE(ReplaceFileAtomically(path, "new", 3, kAtomicReplaceKeepBackup));
    EXPECT_EQ(ReadFile(path), "new");
    EXPECT_EQ(ReadFile(path + ".bak"), "old");
    EXPECT_EQ(FolderNames(folder.Path()), (Names{"a.txt", "a.txt.bak"}));
}

// Every write makes its temporary files under names of its own, so a name someone else holds,
// however it got there, never blocks a write or serves two.
TEST(AtomicReplace, NoNameAnotherHoldsBlocksAWrite)
{
    test::ScratchFolder folder("atomicreplace");
    const std::string path = folder / "a.txt";
    WriteText(path, "old");
    fs::create_directories(path + ".tmp/inside");
    fs::create_directories(path + ".bak.tmp/inside");
    ASSERT_TRUE(ReplaceFileAtomically(path, "new", 3, kAtomicReplaceKeepBackup));
    EXPECT_EQ(ReadFile(path), "new");
    EXPECT_EQ(ReadFile(path + ".bak"), "old");
    // Directories are nobody's temporary files: they stay.
    EXPECT_EQ(FolderNames(folder.Path()), (Names{"a.txt", "a.txt.bak", "a.txt.bak.tmp", "a.txt.tmp"}));
}

TEST(AtomicReplace, ACreationLeavesAFileAlreadyThere)
{
    test::ScratchFolder folder("atomicreplace");
    const std::string path = folder / "a.txt";
    ASSERT_TRUE(ReplaceFileAtomically(path, "first", 5, kAtomicReplaceCreateOnly | kAtomicReplaceKeepBackup));
    EXPECT_EQ(ReadFile(path), "first");
    std::string error;
    EXPECT_FALSE(ReplaceFileAtomically(path, "second", 6, kAtomicReplaceCreateOnly, &error));
    EXPECT_NE(error.find("cannot create " + path), std::string::npos) << error;
    EXPECT_EQ(ReadFile(path), "first");
    EXPECT_EQ(FolderNames(folder.Path()), (Names{"a.txt"}));
}

// "<target>.bak" may be a file of the user's own: the world "town" beside the world "town.bak". A
// write moves its backup on only over nothing or an earlier backup of its own target; any other
// file there stays, and the write itself still goes through, without a backup.
TEST(AtomicReplace, ABackupReplacesOnlyAnEarlierBackupOfItsOwnTarget)
{
    const struct
    {
        const char* what;
        // Leaves "town" holding "old" and makes what lies at "town.bak".
        void (*make)(const test::ScratchFolder& folder);
        const char* backup; // what "town.bak" holds afterwards; null for the previous version
        Names names;
    } cases[] = {
        {"nothing there",
         [](const test::ScratchFolder& folder) { WriteText(folder / "town", "old"); },
         nullptr,
         {"town", "town.bak"}},
        {"an earlier backup of the target",
         [](const test::ScratchFolder& folder) { WriteWithBackup(folder / "town", "older", "old"); },
         nullptr,
         {"town", "town.bak"}},
        // Neither an earlier build's backup nor a user's world can be told from the other.
        {"a file of the user's own",
         [](const test::ScratchFolder& folder)
         {
             WriteText(folder / "town", "old");
             WriteText(folder / "town.bak", "the user's world");
         },
         "the user's world",
         {"town", "town.bak"}},
        {"a backup of another file",
         [](const test::ScratchFolder& folder)
         {
             WriteText(folder / "town", "old");
             WriteWithBackup(folder / "village", "older village", "village");
             fs::rename(folder / "village.bak", folder / "town.bak");
         },
         "older village",
         {"town", "town.bak", "village"}},
        {"a link to an earlier backup of the target",
         [](const test::ScratchFolder& folder)
         {
             WriteWithBackup(folder / "town", "older", "old");
             fs::rename(folder / "town.bak", folder / "kept");
             fs::create_symlink(folder / "kept", folder / "town.bak");
         },
         "older",
         {"kept", "town", "town.bak"}},
        // The user's "ln town town.bak": the previous version is the user's file too.
        {"a hard link of the target",
         [](const test::ScratchFolder& folder)
         {
             WriteText(folder / "town", "old");
             fs::create_hard_link(folder / "town", folder / "town.bak");
         },
         "old",
         {"town", "town.bak"}},
    };
    for (const bool together : {false, true})
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.what) + (together ? ", replaced together" : ""));
            test::CapturingEngine engine;
            test::ScratchFolder folder("atomicreplace");
            const std::string path = folder / "town";
            c.make(folder);
            engine.Clear();
            const FileReplacement file{path, "new", 3, kAtomicReplaceKeepBackup | kAtomicReplaceCommit};
            std::string error;
            ASSERT_TRUE(together ? ReplaceFilesAtomically(&file, 1, &error)
                                 : ReplaceFileAtomically(path, file.data, file.size, file.flags, &error))
                << error;
            EXPECT_EQ(ReadFile(path), "new");
            EXPECT_EQ(ReadFile(path + ".bak"), c.backup != nullptr ? c.backup : "old");
            EXPECT_EQ(FolderNames(folder.Path()), c.names);
            EXPECT_EQ(engine.LoggedAnywhere("Kept " + path + ".bak"), c.backup != nullptr);
        }
    }
}

TEST(AtomicReplace, AHardLinkOfTheUsersIsNeverMarkedNorReplaced)
{
    for (const bool together : {false, true})
    {
        SCOPED_TRACE(together ? "replaced together" : "replaced alone");
        test::CapturingEngine engine;
        test::ScratchFolder folder("atomicreplace");
        const std::string path = folder / "town";
        WriteText(path, "V0");
        fs::create_hard_link(path, folder / "town.bak");
        fs::create_hard_link(path, folder / "kept");
        for (const char* version : {"V1", "V2"})
        {
            const FileReplacement file{path, version, 2, kAtomicReplaceKeepBackup};
            ASSERT_TRUE(together ? ReplaceFilesAtomically(&file, 1)
                                 : ReplaceFileAtomically(path, file.data, file.size, file.flags));
            EXPECT_EQ(ReadFile(path), version);
        }
        EXPECT_EQ(ReadFile(path + ".bak"), "V0");
        EXPECT_EQ(ReadFile(folder / "kept"), "V0");
        EXPECT_EQ(FolderNames(folder.Path()), (Names{"kept", "town", "town.bak"}));
        const int fd = open((path + ".bak").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_FALSE(IsBackupMadeFor(fd, path));
        close(fd);
    }
}

// The file a link names is replaced where it lies, its backup beside it; the link stays a link.
TEST(AtomicReplace, AWriteThroughALinkReplacesTheFileItNames)
{
    const struct
    {
        const char* what;
        const char* target; // what the link "town" holds
    } cases[] = {
        {"a link into a folder below", "sub/real"},
        {"a link to a link", "second"},
        {"a link by its full name", nullptr},
    };
    for (const bool together : {false, true})
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.what) + (together ? ", replaced together" : ""));
            test::ScratchFolder folder("atomicreplace");
            fs::create_directory(folder / "sub");
            const std::string real = folder / "sub/real";
            const std::string path = folder / "town";
            WriteText(real, "old");
            if (c.target == nullptr)
            {
                fs::create_symlink(real, path);
            }
            else
            {
                fs::create_symlink(c.target, path);
                if (std::string(c.target) == "second")
                {
                    fs::create_symlink("sub/real", folder / "second");
                }
            }
            const FileReplacement file{path, "new", 3, kAtomicReplaceKeepBackup | kAtomicReplaceCommit};
            std::string error;
            ASSERT_TRUE(together ? ReplaceFilesAtomically(&file, 1, &error)
                                 : ReplaceFileAtomically(path, file.data, file.size, file.flags, &error))
                << error;
            EXPECT_TRUE(fs::is_symlink(path));
            EXPECT_EQ(ReadFile(path), "new");
            EXPECT_EQ(ReadFile(real), "new");
            EXPECT_EQ(ReadFile(real + ".bak"), "old");
            EXPECT_EQ(FolderNames(folder / "sub"), (Names{"real", "real.bak"}));
        }
    }
}

// What a crashed write left goes; what a write in progress holds (its shared lock, in this process
// or another) stays, and so does every name no write of this build makes.
TEST(AtomicReplace, OnlyTheTemporaryFilesNoWriterHoldsAreRemoved)
{
    test::ScratchFolder folder("atomicreplace");
    const std::string path = folder / "a.txt";
    const Names stale = {
        "a.txt.tmp.0123456789abcdef",
        "a.txt.bak.tmp.fedcba9876543210",
    };
    const Names others = {
        "a.txt",
        "a.txt.bak",
        // An older build's names, without a token: a user may have named a file so.
        "a.txt.tmp",
        "a.txt.bak.tmp",
        "a.txt.tmp.0123456789abcde",   // one digit short
        "a.txt.tmp.0123456789abcdef0", // one digit long
        "a.txt.tmp.0123456789ABCDEF",  // not the digits a write makes
        "a.txt.tmp.0123456789abcdeg",
        "a.txt.tmpx",
        "a.txt.tmp0123456789abcdef",
        "a.txt.bak.tmp.0123456789abcdef.old",
        "b.txt.tmp.0123456789abcdef",
        "xa.txt.tmp",
    };
    for (const Names& names : {stale, others})
    {
        for (const std::string& name : names)
        {
            WriteText(folder / name, "x");
        }
    }
    // A directory and a link under a temporary file's name are not one.
    fs::create_directory(folder / "a.txt.tmp.1111111111111111");
    fs::create_symlink(folder / "a.txt", folder / "a.txt.tmp.2222222222222222");
    const std::string held = folder / "a.txt.tmp.3333333333333333";
    WriteText(held, "a write in progress");
    const int writer = open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(flock(writer, LOCK_SH), 0);

    RemoveStaleTemporaries(path);
    Names expected = others;
    expected.insert(expected.end(), {"a.txt.tmp.1111111111111111", "a.txt.tmp.2222222222222222",
                                     "a.txt.tmp.3333333333333333"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderNames(folder.Path()), expected);

    // The write ended without its rename (a crash): its file is stale now.
    close(writer);
    RemoveStaleTemporaries(path);
    expected.erase(std::find(expected.begin(), expected.end(), "a.txt.tmp.3333333333333333"));
    EXPECT_EQ(FolderNames(folder.Path()), expected);
}

// Two files that must not change one without the other: "a.wrl" beside "a.sd", each with a
// backup. A second file that cannot be replaced, before or after the first rename, leaves both,
// their backups and no temporary file.
TEST(AtomicReplace, FilesReplacedTogetherChangeNoneWhenOneCannotBe)
{
    const std::string wide(64, 'n');
    enum Block
    {
        kNone,
        kDirectory,
        kNoRoom,    // the second temporary cannot be written; the first one was
        kImmutable, // found only at its rename, once the first target is replaced: it is put back
    };
    const struct
    {
        const char* what;
        Block block;
    } cases[] = {
        {"both can be replaced", kNone},
        {"a directory at the second target", kDirectory},
        {"no room for the second file", kNoRoom},
        {"an immutable second target", kImmutable},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        test::ScratchFolder folder("atomicreplace");
        const std::string first = folder / "a.wrl";
        const std::string second = folder / "a.sd";
        WriteWithBackup(first, "older world", "old world");
        WriteWithBackup(second, "older sectors", "old sectors");
        if (c.block == kDirectory)
        {
            fs::remove(second);
            fs::create_directories(second + "/inside");
        }
        if (c.block == kImmutable && !test::SetImmutable(second, true))
        {
            // The file system or the user cannot set the flag.
            continue;
        }
        const FileReplacement files[] = {
            {first, "new", 3, kAtomicReplaceKeepBackup | kAtomicReplaceCommit},
            {second, wide.data(), wide.size(), kAtomicReplaceKeepBackup | kAtomicReplaceCommit},
        };
        std::string error;
        size_t failed = 99;
        bool replaced;
        if (c.block == kNoRoom)
        {
            const test::FileSizeLimit limit(16);
            replaced = ReplaceFilesAtomically(files, 2, &error, &failed);
        }
        else
        {
            replaced = ReplaceFilesAtomically(files, 2, &error, &failed);
        }
        if (c.block == kImmutable)
        {
            test::SetImmutable(second, false);
        }
        const Names all = {"a.sd", "a.sd.bak", "a.wrl", "a.wrl.bak"};
        if (c.block == kNone)
        {
            ASSERT_TRUE(replaced) << error;
            EXPECT_EQ(ReadFile(first), "new");
            EXPECT_EQ(ReadFile(first + ".bak"), "old world");
            EXPECT_EQ(ReadFile(second), wide);
            EXPECT_EQ(ReadFile(second + ".bak"), "old sectors");
            EXPECT_EQ(FolderNames(folder.Path()), all);
            continue;
        }
        EXPECT_FALSE(replaced);
        EXPECT_EQ(failed, 1u);
        EXPECT_NE(error.find(second), std::string::npos) << error;
        EXPECT_EQ(ReadFile(first), "old world");
        EXPECT_EQ(ReadFile(first + ".bak"), "older world");
        if (c.block == kDirectory)
        {
            EXPECT_TRUE(fs::exists(second + "/inside"));
        }
        else
        {
            EXPECT_EQ(ReadFile(second), "old sectors");
        }
        EXPECT_EQ(ReadFile(second + ".bak"), "older sectors");
        EXPECT_EQ(FolderNames(folder.Path()), all);
    }
}

// The same file named twice, as one path, through a second link or under a second spelling of
// its folder, would end as whichever came last: refused before anything is written.
TEST(AtomicReplace, OneFileNamedTwiceIsNotReplacedTogetherWithItself)
{
    struct Case
    {
        const char* name;
        bool exists;       // "a.wrl" holds "old" before the call
        const char* other; // the second name, relative to the folder
        Names left;
    };
    const Case cases[] = {
        {"one path twice", true, "a.wrl", {"a.wrl"}},
        {"through a second link", true, "b.wrl", {"a.wrl", "b.wrl"}},
        {"a second spelling of a file there", true, "./a.wrl", {"a.wrl"}},
        {"a second spelling of a new file", false, "./a.wrl", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        test::ScratchFolder folder("atomicreplace");
        const std::string path = folder / "a.wrl";
        const std::string other = folder / c.other;
        if (c.exists)
        {
            WriteText(path, "old");
            if (other != path && c.other[0] != '.')
            {
                fs::create_hard_link(path, other);
            }
        }
        const FileReplacement files[] = {
            {path, "world", 5, kAtomicReplaceKeepBackup},
            {other, "sectors", 7, kAtomicReplaceKeepBackup},
        };
        std::string error;
        EXPECT_FALSE(ReplaceFilesAtomically(files, 2, &error));
        EXPECT_NE(error.find("cannot replace one file twice"), std::string::npos) << error;
        if (c.exists)
        {
            EXPECT_EQ(ReadFile(path), "old");
        }
        EXPECT_EQ(FolderNames(folder.Path()), c.left);
    }
}

// The status a write hands back is the one its target has once the call returns, every step that
// changes it (the rename, a creation's link and the temporary's removal, the backup) behind it:
// a save that keeps it finds its own file untouched at its next write.
TEST(AtomicReplace, TheStatusHandedBackIsThatOfTheFileInPlace)
{
    const auto same = [](const struct stat& written, const std::string& path)
    {
        struct stat named;
        ASSERT_EQ(stat(path.c_str(), &named), 0) << path;
        EXPECT_NE(written.st_nlink, 0u);
        EXPECT_EQ(written.st_dev, named.st_dev);
        EXPECT_EQ(written.st_ino, named.st_ino);
        EXPECT_EQ(written.st_size, named.st_size);
        EXPECT_EQ(written.st_mtim.tv_sec, named.st_mtim.tv_sec);
        EXPECT_EQ(written.st_mtim.tv_nsec, named.st_mtim.tv_nsec);
        EXPECT_EQ(written.st_ctim.tv_sec, named.st_ctim.tv_sec);
        EXPECT_EQ(written.st_ctim.tv_nsec, named.st_ctim.tv_nsec);
    };
    struct Case
    {
        const char* what;
        bool existing; // a file is there before the write
        unsigned flags;
    };
    const Case cases[] = {
        {"a new file", false, kAtomicReplaceCommit},
        {"over a file, without a backup", true, 0},
        {"over a file, keeping a backup", true, kAtomicReplaceKeepBackup | kAtomicReplaceCommit},
        {"a creation", false, kAtomicReplaceCreateOnly},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        test::ScratchFolder folder("atomicreplace");
        const std::string path = folder / "a.txt";
        if (c.existing)
        {
            WriteText(path, "old");
        }
        struct stat written;
        ASSERT_TRUE(ReplaceFileAtomically(path, "new", 3, c.flags, nullptr, &written));
        EXPECT_EQ(ReadFile(path), "new");
        same(written, path);
    }
    {
        SCOPED_TRACE("files replaced together");
        test::ScratchFolder folder("atomicreplace");
        const std::string world = folder / "a.wrl";
        const std::string sectors = folder / "a.sd";
        WriteText(world, "old world");
        struct stat writtenWorld;
        struct stat writtenSectors;
        const FileReplacement files[] = {
            {world, "world", 5, kAtomicReplaceKeepBackup | kAtomicReplaceCommit, &writtenWorld},
            {sectors, "sectors", 7, kAtomicReplaceKeepBackup | kAtomicReplaceCommit, &writtenSectors},
        };
        ASSERT_TRUE(ReplaceFilesAtomically(files, 2));
        same(writtenWorld, world);
        same(writtenSectors, sectors);
    }
}

// A save kept private stays private: the new version has the old one's mode, and its owner and
// group, and so does a backup that had to be a copy. A new file is made as files always were.
TEST(AtomicReplace, TheNewVersionKeepsTheModeAndOwnerOfTheOld)
{
    const mode_t mask = umask(0);
    umask(mask);
    const struct
    {
        const char* what;
        bool existing;
        mode_t mode;    // the old file's, and what the new one and its backup have
        bool givenAway; // the old file is another user's (only a super-user can make or keep that)
        bool copied;    // the old file has a name of the user's own, so its backup is a copy
    } cases[] = {
        {"a private file", true, 0600, false, false},
        {"a file readable by its group", true, 0640, false, false},
        {"another user's file", true, 0640, true, false},
        {"a private file whose backup is a copy", true, 0600, false, true},
        {"another user's file whose backup is a copy", true, 0600, true, true},
        {"a new file", false, mode_t(0644 & ~mask), false, false},
    };
    constexpr uid_t kOtherUser = 1000;
    constexpr gid_t kOtherGroup = 1000;
    for (const bool together : {false, true})
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.what) + (together ? ", replaced together" : ""));
            if (c.givenAway && geteuid() != 0)
            {
                continue;
            }
            test::ScratchFolder folder("atomicreplace");
            const std::string path = folder / "slot.sav";
            if (c.existing)
            {
                WriteText(path, "old");
                ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
                if (c.givenAway)
                {
                    ASSERT_EQ(chown(path.c_str(), kOtherUser, kOtherGroup), 0);
                }
                if (c.copied)
                {
                    fs::create_hard_link(path, folder / "kept");
                }
            }
            struct stat before = {};
            stat(path.c_str(), &before);
            const FileReplacement file{path, "new", 3, kAtomicReplaceKeepBackup};
            std::string error;
            ASSERT_TRUE(together ? ReplaceFilesAtomically(&file, 1, &error)
                                 : ReplaceFileAtomically(path, file.data, file.size, file.flags, &error))
                << error;
            EXPECT_EQ(ReadFile(path), "new");
            const std::vector<std::string> written =
                c.existing ? std::vector<std::string>{path, path + ".bak"} : std::vector<std::string>{path};
            for (const std::string& name : written)
            {
                SCOPED_TRACE(name);
                struct stat status;
                ASSERT_EQ(stat(name.c_str(), &status), 0);
                EXPECT_EQ(status.st_mode & 07777, c.mode);
                if (c.givenAway)
                {
                    EXPECT_EQ(status.st_uid, kOtherUser);
                    EXPECT_EQ(status.st_gid, kOtherGroup);
                }
                else if (c.existing)
                {
                    EXPECT_EQ(status.st_uid, before.st_uid);
                    EXPECT_EQ(status.st_gid, before.st_gid);
                }
            }
            if (c.copied)
            {
                EXPECT_EQ(ReadFile(folder / "kept"), "old");
                struct stat kept;
                ASSERT_EQ(stat((folder / "kept").c_str(), &kept), 0);
                EXPECT_EQ(kept.st_nlink, 1u) << "the backup is a copy, not the user's file";
            }
        }
    }
}

// A save of a world file and its sector data killed at any step, then the recovery of either
// file: both are old or both new, each backup beside them holds the version before, and once
// both are recovered nothing else is left.
TEST(AtomicReplace, FilesReplacedTogetherAreWhollyOldOrWhollyNewAfterAKillAtAnyStep)
{
    struct Case
    {
        const char* what;
        bool earlier;      // a pair saved twice already: "old" beside backups holding "older"
        bool recoverWorld; // the world file's recovery runs first, else the sector data's
        // The sector data's name: one near the longest a folder takes has its backup made under
        // the temporary's mark.
        std::string sectorName;
    };
    const std::string longName = std::string(228, 's') + ".sd";
    const Case cases[] = {
        {"a first save, the world file recovered", false, true, "w.sd"},
        {"a first save, the sector data recovered", false, false, "w.sd"},
        {"a save over a pair, the world file recovered", true, true, "w.sd"},
        {"a save over a pair, the sector data recovered", true, false, "w.sd"},
        {"a save over a pair with a sector data name of 231 bytes", true, false, longName},
    };
    using Pair = std::pair<std::optional<std::string>, std::optional<std::string>>;
    for (const Case& c : cases)
    {
        // Each step in turn, until the child runs to its end.
        bool ended = false;
        for (int step = 0; step < 64 && !ended; ++step)
        {
            SCOPED_TRACE(std::string(c.what) + ", killed at step " + std::to_string(step));
            test::CapturingEngine engine;
            test::ScratchFolder folder("atomicreplace");
            const std::string world = folder / "w.wrl";
            const std::string sectors = folder / c.sectorName;
            const std::string recovered = c.recoverWorld ? world : sectors;
            const std::string other = c.recoverWorld ? sectors : world;
            if (c.earlier)
            {
                WriteWithBackup(world, "older world", "old world");
                WriteWithBackup(sectors, "older sectors", "old sectors");
            }
            ended = !KillJointReplacementAt(folder, step, c.sectorName);
            RemoveStaleTemporaries(recovered);
            const Pair pair{ReadIfThere(world), ReadIfThere(sectors)};
            const Pair fresh{"new world", "new sectors"};
            const Pair before = c.earlier ? Pair{"old world", "old sectors"} : Pair{};
            ASSERT_TRUE(pair == fresh || pair == before)
                << "the world file holds " << pair.first.value_or("nothing") << ", the sector data "
                << pair.second.value_or("nothing");
            EXPECT_TRUE(!ended || pair == fresh);
            Names names = {c.sectorName, "w.wrl"};
            if (c.earlier)
            {
                const bool isNew = pair == fresh;
                EXPECT_EQ(ReadFile(world + ".bak"), isNew ? "old world" : "older world");
                EXPECT_EQ(ReadFile(sectors + ".bak"), isNew ? "old sectors" : "older sectors");
                names = {c.sectorName, c.sectorName + ".bak", "w.wrl", "w.wrl.bak"};
            }
            else if (pair == before)
            {
                names.clear();
            }
            RemoveStaleTemporaries(other);
            EXPECT_EQ(FolderNames(folder.Path()), names);
            EXPECT_FALSE(engine.Logged("neither finished nor undone"));
            EXPECT_FALSE(engine.LoggedAnywhere("which is no record of a replacement these writes made"));
        }
        EXPECT_TRUE(ended) << c.what << ": the child never ran to its end";
    }
}

// A recovery killed at any step of settling a save killed between its renames leaves the next
// recovery to finish it: the pair new, each backup the version before, nothing else left.
TEST(AtomicReplace, ARecoveryKilledAtAnyStepLeavesTheNextToFinishIt)
{
    bool ended = false;
    for (int step = 0; step < 64 && !ended; ++step)
    {
        SCOPED_TRACE("the recovery killed at step " + std::to_string(step));
        test::CapturingEngine engine;
        test::ScratchFolder folder("atomicreplace");
        const std::string world = folder / "w.wrl";
        const std::string sectors = folder / "w.sd";
        WriteWithBackup(world, "older world", "old world");
        WriteWithBackup(sectors, "older sectors", "old sectors");
        // Two backup links, then the world file's rename: killed at the sector data's.
        ASSERT_TRUE(KillJointReplacementAt(folder, 3));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            gStepsUntilKill = step;
            RemoveStaleTemporaries(sectors);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        ASSERT_TRUE(ended || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL));
        RemoveStaleTemporaries(world);
        RemoveStaleTemporaries(sectors);
        EXPECT_EQ(ReadFile(world), "new world");
        EXPECT_EQ(ReadFile(sectors), "new sectors");
        EXPECT_EQ(ReadFile(world + ".bak"), "old world");
        EXPECT_EQ(ReadFile(sectors + ".bak"), "old sectors");
        EXPECT_EQ(FolderNames(folder.Path()), (Names{"w.sd", "w.sd.bak", "w.wrl", "w.wrl.bak"}));
        EXPECT_FALSE(engine.Logged("neither finished nor undone"));
    }
    EXPECT_TRUE(ended) << "the recovery never ran to its end";
}

// A save killed between its two renames, whose files were then disturbed: without the second
// temporary it is undone from the previous files; where that would take a file away instead (a
// first save, or the first backup lost too) it is neither, and the record stays with every file
// it names.
TEST(AtomicReplace, AnInterruptedJointReplacementIsUndoneWhereItCannotBeFinished)
{
    enum Outcome
    {
        kFinished,
        kUndone,
        kKept,
    };
    struct Case
    {
        const char* what;
        bool earlier; // a pair saved twice already: "old" beside backups holding "older"
        bool loseTemporary;
        bool loseBackup;
        Outcome outcome;
        const char* world;
        const char* sectors; // null: none
    };
    const Case cases[] = {
        {"everything there", true, false, false, kFinished, "new world", "new sectors"},
        {"the second temporary lost", true, true, false, kUndone, "old world", "old sectors"},
        {"the second temporary and the first backup lost", true, true, true, kKept, "new world",
         "old sectors"},
        {"a first save, everything there", false, false, false, kFinished, "new world", "new sectors"},
        {"a first save, the second temporary lost", false, true, false, kKept, "new world", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        test::CapturingEngine engine;
        test::ScratchFolder folder("atomicreplace");
        const std::string world = folder / "w.wrl";
        const std::string sectors = folder / "w.sd";
        if (c.earlier)
        {
            WriteWithBackup(world, "older world", "old world");
            WriteWithBackup(sectors, "older sectors", "old sectors");
        }
        // Killed at the sector data's rename: after the two backup links and the world file's.
        ASSERT_TRUE(KillJointReplacementAt(folder, c.earlier ? 3 : 1));
        ASSERT_EQ(ReadFile(world), "new world");
        ASSERT_EQ(ReadIfThere(sectors), c.earlier ? std::optional<std::string>("old sectors") : std::nullopt);
        ASSERT_FALSE(FirstNameWith(folder.Path(), ".replace.").empty());
        if (c.loseTemporary)
        {
            fs::remove(folder / FirstNameWith(folder.Path(), "w.sd.tmp."));
        }
        if (c.loseBackup)
        {
            fs::remove(folder / FirstNameWith(folder.Path(), "w.wrl.bak.tmp."));
        }
        const Names left = FolderNames(folder.Path());
        engine.Clear();
        RemoveStaleTemporaries(sectors);
        EXPECT_EQ(ReadFile(world), c.world);
        EXPECT_EQ(ReadIfThere(sectors),
                  c.sectors != nullptr ? std::optional<std::string>(c.sectors) : std::nullopt);
        if (c.earlier)
        {
            // Finished, the previous versions moved on to the backups, as the write would have.
            EXPECT_EQ(ReadFile(world + ".bak"), c.outcome == kFinished ? "old world" : "older world");
            EXPECT_EQ(ReadFile(sectors + ".bak"), c.outcome == kFinished ? "old sectors" : "older sectors");
        }
        EXPECT_EQ(engine.Logged("can be neither finished nor undone"), c.outcome == kKept);
        if (c.outcome == kKept)
        {
            EXPECT_EQ(FolderNames(folder.Path()), left);
        }
        else
        {
            const Names whole =
                c.earlier ? Names{"w.sd", "w.sd.bak", "w.wrl", "w.wrl.bak"} : Names{"w.sd", "w.wrl"};
            EXPECT_EQ(FolderNames(folder.Path()), whole);
        }
    }
}

// A target another program wrote after the kill, in place or made anew (where its freed inode
// number may come back), is not the killed write's file: the pair is not finished around it.
TEST(AtomicReplace, ATargetWrittenSinceAnInterruptedJointReplacementIsLeftAsItIs)
{
    for (const bool inPlace : {true, false})
    {
        SCOPED_TRACE(inPlace ? "in place" : "made anew");
        test::CapturingEngine engine;
        test::ScratchFolder folder("atomicreplace");
        const std::string world = folder / "w.wrl";
        const std::string sectors = folder / "w.sd";
        WriteWithBackup(world, "older world", "old world");
        WriteWithBackup(sectors, "older sectors", "old sectors");
        // Killed at the sector data's rename, the world file already the new one.
        ASSERT_TRUE(KillJointReplacementAt(folder, 3));
        ASSERT_EQ(ReadFile(world), "new world");
        if (!inPlace)
        {
            fs::remove(world);
        }
        WriteText(world, "ANOTHER PROGRAM'S WORLD");
        engine.Clear();
        RemoveStaleTemporaries(sectors);
        EXPECT_EQ(ReadFile(world), "ANOTHER PROGRAM'S WORLD");
        EXPECT_EQ(ReadFile(sectors), "old sectors");
        EXPECT_TRUE(engine.LoggedAnywhere("has been written since"));
        EXPECT_FALSE(engine.LoggedAnywhere("Finished the replacement"));
    }
}

// Records another program wrote, naming a user's only copy of a file as a target the write had
// not replaced yet (with an unrelated file as its backup) or had replaced already (its inode as
// the temporary's): the user's file stays as it was.
TEST(AtomicReplace, AForgedRecordNeverReplacesAUsersOnlyCopy)
{
    const std::string token = ".00000000000000aa";
    const std::string user = "USER'S ONLY COPY OF keep.wrl";
    for (const bool finish : {true, false})
    {
        SCOPED_TRACE(finish ? "not replaced yet" : "replaced already");
        test::CapturingEngine engine;
        test::ScratchFolder folder("atomicreplace");
        const std::string keep = folder / "keep.wrl";
        WriteText(keep, user);
        const std::string temporary = "keep.wrl.tmp" + token;
        const std::string backup = "keep.wrl.bak.tmp" + token;
        std::string record = "engine joint replacement 2\n2\n";
        if (finish)
        {
            WriteText(folder / temporary, "forged new bytes");
            WriteText(folder / backup, "not the user's bytes");
            WriteText(folder / ("other.tmp" + token), "x");
            record += "0 " + RecordMarkOf(folder / temporary) + " " + RecordMarkOf(keep) + " " +
                      RecordMarkOf(folder / backup) + " keep.wrl/" + temporary + "/" + backup + "\n0 " +
                      RecordMarkOf(folder / ("other.tmp" + token)) + " 0 0 other/other.tmp" + token + "/\n";
        }
        else
        {
            WriteText(folder / backup, "forged old bytes");
            struct stat status = {};
            stat(keep.c_str(), &status);
            record += "0 " + std::to_string(status.st_ino) + ":16:0 1:16:0 " + RecordMarkOf(folder / backup) +
                      " keep.wrl/" + temporary + "/" + backup + "\n0 1:1:0 0 0 other/other.tmp" + token +
                      "/\n";
        }
        WriteText(folder / (".keep.wrl.replace" + token), record + "end\n");
        SettleInterruptedReplacements(keep);
        EXPECT_EQ(ReadFile(keep), user);
        EXPECT_FALSE(engine.Records().empty());
        EXPECT_FALSE(engine.LoggedAnywhere("Finished the replacement"));
    }
}

// A recovery beside a writer of the pair, in the same process, never settles a replacement still
// under way: every write succeeds, nothing is finished or put back, and the last pair stays.
TEST(AtomicReplace, ARecoveryBesideAJointReplacementLeavesItToItsWriter)
{
    test::CapturingEngine engine;
    test::ScratchFolder folder("atomicreplace");
    const std::string world = folder / "w.wrl";
    const std::string sectors = folder / "w.sd";
    constexpr int kWrites = 300;
    std::atomic<bool> writing{true};
    int failed = 0;
    std::thread writer(
        [&]
        {
            for (int version = 0; version < kWrites; ++version)
            {
                const std::string worldBytes = "world " + std::to_string(version);
                const std::string sectorBytes = "sectors " + std::to_string(version);
                const FileReplacement files[] = {
                    {world, worldBytes.data(), worldBytes.size(), kAtomicReplaceKeepBackup},
                    {sectors, sectorBytes.data(), sectorBytes.size(), kAtomicReplaceKeepBackup},
                };
                failed += ReplaceFilesAtomically(files, 2) ? 0 : 1;
            }
            writing = false;
        });
    int recoveries = 0;
    while (writing.load())
    {
        RemoveStaleTemporaries(recoveries % 2 == 0 ? world : sectors);
        ++recoveries;
    }
    writer.join();
    EXPECT_EQ(failed, 0) << "of " << kWrites << " writes beside " << recoveries << " recoveries";
    EXPECT_FALSE(engine.LoggedAnywhere("Finished the replacement"));
    EXPECT_FALSE(engine.LoggedAnywhere("Put back"));
    EXPECT_FALSE(engine.LoggedAnywhere("no record of a replacement"));
    EXPECT_EQ(ReadFile(world), "world " + std::to_string(kWrites - 1));
    EXPECT_EQ(ReadFile(sectors), "sectors " + std::to_string(kWrites - 1));
    EXPECT_EQ(FolderNames(folder.Path()), (Names{"w.sd", "w.sd.bak", "w.wrl", "w.wrl.bak"}));
}

// Records no write of these made (out of form, naming files outside the folder or that are not
// its targets') are each logged once by a recovery and left, and nothing they name is moved.
TEST(AtomicReplace, ARecordNoWriteMadeIsLoggedAndLeft)
{
    const std::string token = "0123456789abcdef";
    const std::string worldTemporary = "w.wrl.tmp.00000000000000a1";
    const std::string sectorTemporary = "w.sd.tmp.00000000000000a2";
    const std::string sectorBackup = "w.sd.bak.tmp.00000000000000a3";
    struct Files
    {
        std::string worldTemporary, worldTarget, sectorTemporary, sectorTarget, sectorBackup;
    };
    // A record as these writes make it, from the inodes of the files beside it.
    const auto form =
        [](const Files& f, const std::string& first, const std::string& second, const std::string& count)
    {
        return "engine joint replacement 2\n" + count + "\n0 " + f.worldTemporary + " 0 0 " + first + "\n0 " +
               f.sectorTemporary + " " + f.sectorTarget + " " + f.sectorBackup + " " + second + "\nend\n";
    };
    struct Case
    {
        const char* what;
        std::function<std::string(const Files&)> bytes;
        bool acted;
    };
    const std::string world = "w.wrl/" + worldTemporary + "/";
    const std::string sector = "w.sd/" + sectorTemporary + "/" + sectorBackup;
    const Case cases[] = {
        // The one record here a write could have made: it is finished.
        {"a record of these writes", [&](const Files& f) { return form(f, world, sector, "2"); }, true},
        {"another header",
         [&](const Files& f)
         {
             std::string text = form(f, world, sector, "2");
             text[25] = '3';
             return text;
         },
         false},
        {"cut short",
         [&](const Files& f)
         {
             const std::string text = form(f, world, sector, "2");
             return text.substr(0, text.size() - 3);
         },
         false},
        {"a count past its lines", [&](const Files& f) { return form(f, world, sector, "3"); }, false},
        {"a single file", [&](const Files& f) { return form(f, world, sector, "1"); }, false},
        {"a target outside the folder",
         [&](const Files& f) { return form(f, world, "../w.sd/../" + sectorTemporary + "/", "2"); }, false},
        {"a temporary that is not its target's",
         [&](const Files& f) { return form(f, world, "w.sd/" + worldTemporary + "/" + sectorBackup, "2"); },
         false},
        {"a backup that is not its target's",
         [&](const Files& f) { return form(f, world, "w.sd/" + sectorTemporary + "/w.wrl.bak", "2"); },
         false},
        {"a first target other than its name's",
         [&](const Files& f) { return form(f, "w.sd/" + sectorTemporary + "/", sector, "2"); }, false},
        {"one target twice",
         [&](const Files& f)
         {
             const std::string line = "0 " + f.worldTemporary + " 0 0 " + world + "\n";
             return "engine joint replacement 2\n2\n" + line + line + "end\n";
         },
         false},
        {"an inode out of form",
         [&](const Files& f)
         {
             Files wrong = f;
             wrong.worldTemporary = "-1";
             return form(wrong, world, sector, "2");
         },
         false},
        // Well formed, but undone it would remove the sector data, which no write made.
        {"a record that would remove a file",
         [&](const Files& f)
         {
             Files wrong = f;
             wrong.worldTemporary = "1:0:0";
             wrong.sectorTemporary = wrong.sectorTarget;
             wrong.sectorTarget = "0";
             wrong.sectorBackup = "0";
             return form(wrong, world, "w.sd/" + sectorTemporary + "/", "2");
         },
         false},
        {"longer than any record",
         [&](const Files& f) { return form(f, world, sector, "2") + std::string(20000, 'x'); }, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        test::CapturingEngine engine;
        test::ScratchFolder folder("atomicreplace");
        WriteText(folder / "w.sd", "old sectors");
        WriteText(folder / worldTemporary, "new world");
        WriteText(folder / sectorTemporary, "new sectors");
        fs::create_hard_link(folder / "w.sd", folder / sectorBackup);
        Files files;
        files.worldTemporary = RecordMarkOf(folder / worldTemporary);
        files.sectorTemporary = RecordMarkOf(folder / sectorTemporary);
        files.sectorTarget = RecordMarkOf(folder / "w.sd");
        files.sectorBackup = files.sectorTarget;
        const std::string record = ".w.wrl.replace." + token;
        WriteText(folder / record, c.bytes(files));
        RemoveStaleTemporaries(folder / "w.wrl");
        if (c.acted)
        {
            EXPECT_EQ(ReadFile(folder / "w.wrl"), "new world");
            EXPECT_EQ(ReadFile(folder / "w.sd"), "new sectors");
            EXPECT_EQ(FolderNames(folder.Path()), (Names{"w.sd", "w.wrl"}));
            continue;
        }
        EXPECT_FALSE(fs::exists(folder / "w.wrl"));
        EXPECT_EQ(ReadFile(folder / "w.sd"), "old sectors");
        EXPECT_EQ(ReadFile(folder / sectorTemporary), "new sectors");
        EXPECT_TRUE(fs::exists(folder / record));
        const auto records = engine.Records();
        EXPECT_EQ(std::count_if(records.begin(), records.end(),
                                [&](const test::CapturingEngine::Record& r)
                                { return r.mText.find(record) != std::string::npos; }),
                  1);
        // The sector data's recovery takes no record carrying the world file for its own.
        RemoveStaleTemporaries(folder / "w.sd");
        EXPECT_EQ(ReadFile(folder / "w.sd"), "old sectors");
        EXPECT_TRUE(fs::exists(folder / record));
    }
}

// An empty record is a writer's between its making and its bytes: one no writer holds (a crash
// there) goes without a line, one a writer holds stays.
TEST(AtomicReplace, AnEmptyRecordGoesOnlyWhenNoWriterHoldsIt)
{
    for (const bool held : {false, true})
    {
        SCOPED_TRACE(held ? "held" : "not held");
        test::CapturingEngine engine;
        test::ScratchFolder folder("atomicreplace");
        WriteText(folder / "w.wrl", "old world");
        const std::string record = folder / ".w.wrl.replace.0123456789abcdef";
        WriteText(record, "");
        const int writer = open(record.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        if (held)
        {
            ASSERT_EQ(flock(writer, LOCK_SH), 0);
        }
        RemoveStaleTemporaries(folder / "w.wrl");
        close(writer);
        EXPECT_EQ(ReadFile(folder / "w.wrl"), "old world");
        EXPECT_EQ(fs::exists(record), held);
        EXPECT_TRUE(engine.Records().empty());
    }
}

// A record at its name that is no file (a link to a record elsewhere, a folder) is left.
TEST(AtomicReplace, ARecordThatIsNoFileIsLeft)
{
    for (const bool linked : {false, true})
    {
        SCOPED_TRACE(linked ? "a link" : "a folder");
        test::CapturingEngine engine;
        test::ScratchFolder folder("atomicreplace");
        WriteText(folder / "w.wrl", "old world");
        const std::string record = folder / ".w.wrl.replace.0123456789abcdef";
        if (linked)
        {
            WriteText(folder / "elsewhere", "engine joint replacement 2\n");
            fs::create_symlink(folder / "elsewhere", record);
        }
        else
        {
            fs::create_directory(record);
        }
        RemoveStaleTemporaries(folder / "w.wrl");
        EXPECT_EQ(ReadFile(folder / "w.wrl"), "old world");
        EXPECT_TRUE(fs::exists(fs::symlink_status(record)));
        EXPECT_TRUE(engine.LoggedAnywhere(record));
    }
}
