/*
 * Checks mapped file views against known bytes, then the path helpers for directories, text forms
 * and checksums. The files are made in scratch folders; the text helpers work on literals alone.
 */
#include "io/iotestutil.h"
#include "io/memorymappedfile.h"
#include "io/pathutils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

using namespace GAME;
using GAME::test::ScratchFolder;

TEST(MemoryMappedFile, ViewsStartAtAnyOffset)
{
    ScratchFolder folder;
    std::string content(70000 + 4096, '\0');
    for (size_t i = 0; i < content.size(); ++i)
    {
        // Neighbouring bytes differ, and the pattern repeats after 256. Offset 70000 lies 368
        // bytes into a 4096-byte page, so a view that wrongly began at the page start would show
        // other bytes.
        content[i] = char(i * 13);
    }
    test::WriteBytes(folder / "data.bin", content);
    MemoryMappedFile file;
    ASSERT_TRUE(file.Open(folder / "data.bin"));
    EXPECT_EQ(file.GetLength(), content.size());
    // Two views at once, one of them not on a page boundary.
    const void* first = file.MapView(70000, 10);
    const void* second = file.MapView(0, 4);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(first), 10), content.substr(70000, 10));
    EXPECT_EQ(std::string(static_cast<const char*>(second), 4), content.substr(0, 4));
    // Unmapping takes the offset given to MapView() along with the pointer, so the two must be
    // kept together.
    file.UnmapView(first, 70000);
    file.UnmapView(second, 0);
    // Ranges past the end are refused rather than mapped (touching them would fault).
    EXPECT_EQ(file.MapView(unsigned(content.size()) - 2, 3), nullptr);
    // In 32 bits this offset plus 0x20 wraps round to 0x10, which would look like a range inside
    // the file.
    EXPECT_EQ(file.MapView(0xFFFFFFF0u, 0x20), nullptr);
    file.Close();
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_EQ(file.MapView(0, 1), nullptr);

    test::WriteBytes(folder / "empty.bin", "");
    // An empty file can't be opened, just like a missing one: mmap refuses a length of zero.
    EXPECT_FALSE(file.Open(folder / "empty.bin"));
    EXPECT_FALSE(file.Open(folder / "missing.bin"));
}

TEST(PathUtils, CreateDirectoriesMakesEveryParent)
{
    ScratchFolder folder;
    // Without a final slash the last part counts as a file name: a/b is made, c.txt is not, and
    // the result is false despite the new folders.
    EXPECT_FALSE(CreateDirectories((folder / "a/b/c.txt").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "a/b"));
    EXPECT_FALSE(std::filesystem::exists(folder / "a/b/c.txt"));
    EXPECT_TRUE(CreateDirectories((folder / "x/y/").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "x/y"));
    EXPECT_TRUE(CreateDirectories((folder / "x/y/").c_str())); // existing is fine
}

TEST(PathUtils, TextHelpers)
{
    EXPECT_EQ(FormatByteSize(1023), "1023b");
    EXPECT_EQ(FormatByteSize(1536), "1.5kb");
    EXPECT_EQ(FormatByteSize(1048576), "1.0mb");
    // Two backslashes with no server name stay as they are. A full network path gets the long-path
    // prefix in place of them, and a path with forward slashes is left alone.
    EXPECT_EQ(ToLongPath("\\\\"), "\\\\");
    EXPECT_EQ(ToLongPath("\\\\server\\share\\f.csv"), "\\\\?\\UNC\\server\\share\\f.csv");
    EXPECT_EQ(ToLongPath("/data/f.csv"), "/data/f.csv");
    EXPECT_EQ(NormalizeSystemFileName("Data\\Levels/A.LVL"), "data/levels/a.lvl");
    const std::string temp = GetTempDirectory();
    // Calling back() on an empty string is undefined, so an empty result has to end the test
    // first.
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), '/');
}

TEST(PathUtils, FileChecksumIsAdler32)
{
    ScratchFolder folder;
    const std::string content = "Wikipedia";
    test::WriteBytes(folder / "a.txt", content);
    // The low half is 1 plus the sum of the bytes: 1 + 919 = 920, or 0x398. Without bytes the
    // start value 1 remains, which keeps an empty file apart from a missing one, reported as 0.
    EXPECT_EQ(GetFileChecksum(folder / "a.txt"), 0x11E60398u);
    test::WriteBytes(folder / "empty.txt", "");
    EXPECT_EQ(GetFileChecksum(folder / "empty.txt"), 1u);
    EXPECT_EQ(GetFileChecksum(folder / "missing.txt"), 0u);
}
