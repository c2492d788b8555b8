#include "platform/atomicreplace.h"

#include "fixtures/tempfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace GAME;
using GAME::test::ReadFile;
namespace fs = std::filesystem;

namespace
{

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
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
    // A directory where the temporary file must go makes the first step fail, even for root.
    fs::create_directory(path + ".tmp");
    std::string error;
    EXPECT_FALSE(ReplaceFileAtomically(path, "new", 3, kAtomicReplaceKeepBackup, &error));
    EXPECT_NE(error.find("a.txt.tmp"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_EQ(ReadFile(path + ".bak"), "older");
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
        // Neither a link nor a copy can be made under the new backup's name.
        {"the new backup's name taken",
         [](const std::string& path)
         {
             WriteText(path, "old");
             fs::create_directories(path + ".bak.tmp/inside");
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
        std::string error;
        EXPECT_FALSE(ReplaceFileAtomically(path, "new", 3, kAtomicReplaceKeepBackup, &error));
        EXPECT_FALSE(error.empty());
        if (c.target != nullptr)
        {
            EXPECT_EQ(ReadFile(path), c.target);
        }
        else
        {
            EXPECT_TRUE(fs::is_directory(path));
        }
        EXPECT_EQ(ReadFile(path + ".bak"), "older");
        EXPECT_FALSE(fs::exists(path + ".tmp"));
    }
}

TEST(AtomicReplace, TheNewBackupTakesItsNameOnlyOnceTheTargetIsReplaced)
{
    test::ScratchFolder folder("atomicreplace");
    const std::string path = folder / "a.txt";
    WriteText(path, "old");
    WriteText(path + ".bak", "older");
    // A half-made backup left by an interrupted write is made again.
    WriteText(path + ".bak.tmp", "half");
    ASSERT_TRUE(ReplaceFileAtomically(path, "new", 3, kAtomicReplaceKeepBackup));
    EXPECT_EQ(ReadFile(path), "new");
    EXPECT_EQ(ReadFile(path + ".bak"), "old");
    EXPECT_FALSE(fs::exists(path + ".bak.tmp"));
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}
