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
