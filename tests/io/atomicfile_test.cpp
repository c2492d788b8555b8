#include "io/atomicfile.h"

#include "iotestutil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace GAME;
using GAME::test::CapturingEngine;
using GAME::test::ReadFile;
using GAME::test::WriteBytes;
namespace fs = std::filesystem;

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

TEST(AtomicFile, FailedWriteLeavesTheSaveAndItsBackupAndSaysSo)
{
    CapturingEngine engine;
    test::ScratchFolder folder("atomicfile");
    const std::string path = folder / "save.dat";
    WriteBytes(path, "current");
    WriteBytes(path + ".bak", "previous");
    // The temporary file cannot be made where a directory stands, even for root.
    fs::create_directory(path + ".tmp");

    EXPECT_FALSE(Write(path, "new"));
    EXPECT_EQ(ReadFile(path), "current");
    EXPECT_EQ(ReadFile(path + ".bak"), "previous");
    EXPECT_TRUE(engine.Logged("save.dat.tmp"));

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

TEST(AtomicFile, RecoveryRestoresWhatAnInterruptedWriteLeft)
{
    test::ScratchFolder folder("atomicfile");
    const struct
    {
        const char* what;
        const char* file;   // null: absent
        const char* backup; // null: absent
        bool tmp;           // a half-written ".tmp" is left over
        bool recovered;
        const char* after; // the file's bytes afterwards
    } cases[] = {
        {"a finished write", "new", "old", false, true, "new"},
        {"a write cut short before its rename", "old", "older", true, true, "old"},
        {"only the backup left", nullptr, "old", true, true, "old"},
        {"nothing at all", nullptr, nullptr, false, false, nullptr},
        {"only a temporary file", nullptr, nullptr, true, false, nullptr},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        const std::string path = folder / ("save" + std::to_string(n++));
        if (c.file != nullptr)
        {
            WriteBytes(path, c.file);
        }
        if (c.backup != nullptr)
        {
            WriteBytes(path + ".bak", c.backup);
        }
        if (c.tmp)
        {
            WriteBytes(path + ".tmp", "half");
        }
        EXPECT_EQ(AtomicRecoverFile(path), c.recovered) << c.what;
        EXPECT_FALSE(fs::exists(path + ".tmp")) << c.what;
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
    }

    // A directory under the file's name is not a save, and no backup is copied over it.
    const std::string directory = folder / "dir";
    fs::create_directory(directory);
    WriteBytes(directory + ".bak", "old");
    EXPECT_FALSE(AtomicRecoverFile(directory));
    EXPECT_TRUE(fs::is_directory(directory));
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
}
