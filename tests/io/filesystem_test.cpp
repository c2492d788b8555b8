/*
 * Checks how FileSystem answers a name when several folders and archives could hold it. The lookup
 * tests write real files into a scratch folder, add its subfolders as sources to partitions and
 * then ask by name; the contents or path that comes back shows which source answered. Partitions
 * are searched in the order unnamed, mod, main, and the sources within one in the order they were
 * added, so the order of AddSource calls matters only inside a partition. Opening a file for
 * writing and asking for a write path pick their source by different rules.
 */
#include "fixtures/enginefixture.h"
#include "io/filesystem.h"
#include "io/iotestutil.h"
#include "lib/archivewriter.h"
#include "ui/statisticsdisplay.h"
#include "ui/winwindow.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace GAME;
using GAME::test::CapturingEngine;
using GAME::test::ScratchFolder;

namespace
{

// Gives "<missing>" only when OpenFile returns null. A file that opens but cannot be locked comes
// back as an empty string, the same as an empty file. The bytes are copied before Unlock and
// CloseFile, so the result does not depend on the file staying open.
std::string Read(FileSystem& fs, const char* name)
{
    File* file = fs.OpenFile(name, kFileModeRead);
    if (file == nullptr)
    {
        return "<missing>";
    }
    std::string result;
    if (const void* data = file->Lock())
    {
        result.assign(static_cast<const char*>(data), file->GetLength());
        file->Unlock();
    }
    fs.CloseFile(file);
    return result;
}

} // namespace

// zlib's crc32 gives 0x352441C2 for "abc", so checksums from the two functions cannot be compared.
// Zero length, a negative length and null data each give 0 rather than an error.
TEST(FileSystem, Crc32IsTheUncomplementedForm)
{
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(Crc32(abc, 3), 0xCA6598D0u);
    EXPECT_EQ(Crc32(abc, 0), 0u);
    EXPECT_EQ(Crc32(abc, -1), 0u);
    EXPECT_EQ(Crc32(nullptr, 5), 0u);
}

TEST(FileSystem, NormalisesAndValidatesNames)
{
    const struct
    {
        const char* name;
        const char* normalized;
        bool valid;
    } cases[] = {
        {"Levels\\Foo.LVL", "levels/foo.lvl", false},
        {"./a//B", "./a//b", false},
        {"plain/name.txt", "plain/name.txt", true},
        {"", "", true},
        {"\xC4pfel", "\xC4pfel", true}, // only ASCII letters change
    };
    // Validation gets the name as written, not the normalised copy, so "Levels\Foo.LVL" fails
    // although its normalised form is an ordinary relative path. Normalising touches only letter
    // case and backslashes: the "./" and the doubled slash of "./a//B" stay in place.
    for (const auto& c : cases)
    {
        std::string name = c.name;
        NormalizeFileName(name);
        EXPECT_EQ(name, c.normalized) << c.name;
        EXPECT_EQ(FileSystem::ValidateFileName(c.name), c.valid) << c.name;
    }
}

TEST(FileSystem, PartitionsAndSourcesAnswerInOrder)
{
    CapturingEngine engine;
    ScratchFolder folder;
    // The contents differ from file to file, so the text Read returns tells which source answered.
    // The name shared.txt exists in main, main2, mod and the archive.
    test::WriteBytes(folder / "main/shared.txt", "main");
    test::WriteBytes(folder / "main/onlymain.txt", "only main");
    test::WriteBytes(folder / "main2/shared.txt", "main2");
    test::WriteBytes(folder / "main2/second.txt", "second");
    test::WriteBytes(folder / "mod/Shared.txt", "mod");
    test::WriteBytes(folder / "first/unnamed.txt", "unnamed");
    ArchiveWriter writer;
    writer.AddFile("shared.txt", "archive");
    writer.AddFile("inarchive.txt", "in archive");
    std::filesystem::create_directories(folder / "mod/pack");
    ASSERT_TRUE(writer.WriteFile(folder / "mod/pack/Data.ARC"));

    FileSystem fs;
    // Added in the reverse of the search order, to show the order is the partitions'.
    ASSERT_TRUE(fs.AddSource(FileSystem::kPartitionMain, folder / "main", nullptr, true, false, false));
    // Second in the main partition, so main2 answers only for names that main lacks, such as
    // second.txt.
    ASSERT_TRUE(fs.AddSource(FileSystem::kPartitionMain, folder / "main2", nullptr, true, false, false));
    // The same folder is added twice to the mod partition, here for its pack subfolder and next
    // for the folder itself. The two count as separate sources, which the size of 2 below
    // confirms.
    ASSERT_TRUE(fs.AddSource(FileSystem::kPartitionMod, folder / "mod", "pack", true, true, false));
    ASSERT_TRUE(fs.AddSource(FileSystem::kPartitionMod, folder / "mod", nullptr, true, false, false));
    ASSERT_TRUE(fs.AddSource(FileSystem::kPartitionUnnamed, folder / "first", nullptr, true, false, false));
    // This call and the next differ only in the fifth argument: a folder that does not exist is
    // refused with false and accepted with true.
    EXPECT_FALSE(fs.AddSource(FileSystem::kPartitionMain, folder / "none", nullptr, true, false, false));
    EXPECT_TRUE(fs.AddSource(FileSystem::kPartitionMain, folder / "none", nullptr, true, true, false));
    EXPECT_EQ(fs.GetSources(FileSystem::kPartitionMod).size(), 2u);

    EXPECT_EQ(Read(fs, "SHARED.txt"), "mod");    // mod hides main
    EXPECT_EQ(Read(fs, "second.txt"), "second"); // only in the second main source
    EXPECT_EQ(Read(fs, "unnamed.txt"), "unnamed");
    // An archive's contents are named by its path within the source, without the extension.
    // Data.ARC is therefore "data/" to the source over mod/pack and "pack/data/" to the one over
    // mod, and the next line reaches it by the longer name. Case and backslashes in the request
    // make no difference.
    EXPECT_EQ(Read(fs, "data/shared.txt"), "archive");
    EXPECT_EQ(Read(fs, "Pack\\Data\\InArchive.txt"), "in archive");
    EXPECT_EQ(Read(fs, "missing.txt"), "<missing>");
    EXPECT_EQ(fs.OpenFile(nullptr, kFileModeRead), nullptr);
    EXPECT_TRUE(fs.DoesFileExist("onlymain.txt"));
    EXPECT_FALSE(fs.DoesFileExist("missing.txt"));
    EXPECT_EQ(fs.GetFileSize("onlymain.txt"), 9);
    // A missing file has size 0, so the size alone does not tell it from an empty one;
    // DoesFileExist does.
    EXPECT_EQ(fs.GetFileSize("missing.txt"), 0);

    // A write goes to the first directory source in search order; archives never take one.
    EXPECT_TRUE(fs.IsFileWriteable("data/new.txt"));
    // onlymain.txt exists only in main, yet opening it for writing creates a new file in first/
    // and leaves main's copy alone. Compare GetWritePath, which goes to where the file is found.
    // From here on first/onlymain.txt comes earlier in the search order than main's copy, so the
    // times read below are the new file's.
    File* file = fs.OpenFile("onlymain.txt", kFileModeWrite);
    ASSERT_NE(file, nullptr);
    file->Write(0, "w", 1);
    fs.CloseFile(file);
    EXPECT_EQ(test::ReadFile(folder / "first/onlymain.txt"), "w");
    EXPECT_EQ(test::ReadFile(folder / "main/onlymain.txt"), "only main");

    std::string full;
    ASSERT_TRUE(fs.FindFullFilePath("SECOND.TXT", full));
    // The path comes back normalised over its whole length, scratch folder included, so the
    // expected path must go through the same function before the two can match.
    std::string expected = folder / "main2/second.txt";
    NormalizeFileName(expected);
    EXPECT_EQ(full, expected);
    File* byPath = fs.OpenFullFilePath(full.c_str(), kFileModeRead);
    ASSERT_NE(byPath, nullptr);
    fs.CloseFile(byPath);

    FileTime mainTime;
    ASSERT_TRUE(fs.GetFileTime("onlymain.txt", mainTime));
    EXPECT_EQ(fs.CompareFileTimes("onlymain.txt", mainTime), 0);
    EXPECT_EQ(fs.CompareFileTimes("missing.txt", mainTime), -1); // no time is older than any
    // Two files without a time compare as equal, so a result of 0 does not show that either
    // exists.
    EXPECT_EQ(fs.CompareFileTimes("missing.txt", "missing2.txt"), 0);

    fs.RemoveSourcesFromPartition(FileSystem::kPartitionMod);
    EXPECT_EQ(Read(fs, "shared.txt"), "main");
}

TEST(FileSystem, ListingsDropDuplicatesSortedOrInFirstOrder)
{
    ScratchFolder folder;
    // alpha.txt is in both sources to make a duplicate, while beta.txtx and gammatxt probe how the
    // pattern treats the end of a name.
    test::WriteBytes(folder / "a/Zeta.txt", "");
    test::WriteBytes(folder / "a/alpha.txt", "");
    test::WriteBytes(folder / "a/skip.bin", "");
    test::WriteBytes(folder / "b/alpha.txt", "");
    test::WriteBytes(folder / "b/beta.txtx", "");
    test::WriteBytes(folder / "b/gammatxt", "");
    FileSystem fs;
    ASSERT_TRUE(fs.AddSource(FileSystem::kPartitionMain, folder / "a", nullptr, true, false, false));
    ASSERT_TRUE(fs.AddSource(FileSystem::kPartitionMain, folder / "b", nullptr, true, false, false));

    mem::vector<std::string> sorted;
    fs.GetMatchingFiles("", "*.txt", false, sorted, true);
    // Byte-wise: upper case first. "gammatxt" ends in the letters without a dot and matches.
    EXPECT_EQ(sorted, (mem::vector<std::string>{"Zeta.txt", "alpha.txt", "gammatxt"}));

    mem::vector<std::string> unsorted;
    // The pattern works without its "*." too. Order within one source follows the folder listing,
    // which no standard fixes, so only the count of alpha.txt and the place of the second source's
    // name are checked.
    fs.GetMatchingFiles("", "txt", true, unsorted, false);
    ASSERT_EQ(unsorted.size(), 3u);
    EXPECT_EQ(std::count(unsorted.begin(), unsorted.end(), "alpha.txt"), 1);
    EXPECT_EQ(unsorted.back(), "gammatxt"); // the second source's names come after the first's

    // Only the named source.
    mem::vector<std::string> one;
    // Sources keep the order they were added in, so index 1 is b. Its name is put in upper case to
    // show that a source is matched whatever the case.
    std::string bName = fs.GetSources(FileSystem::kPartitionMain)[1]->GetName();
    for (char& c : bName)
    {
        c = char(toupper(c));
    }
    fs.GetMatchingFiles(bName, "*.txt", false, one, true);
    EXPECT_EQ(one, (mem::vector<std::string>{"alpha.txt", "gammatxt"}));

    // The list is added to, not replaced, and then sorted as a whole: had the new names merely
    // been appended, the old entry would stand first.
    mem::vector<std::string> all = {"zz-already-there"};
    fs.GetFileList(all);
    EXPECT_EQ(all, (mem::vector<std::string>{"Zeta.txt", "alpha.txt", "beta.txtx", "gammatxt", "skip.bin",
                                             "zz-already-there"}));
}

TEST(FileSystem, UnattachedSourceOpensRelativeToTheCurrentDirectory)
{
    ScratchFolder folder;
    test::WriteBytes(folder / "here.txt", "here");
    // The current directory belongs to the whole process, so it is saved here and put back at the
    // end for the tests that follow.
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder.Path().c_str()), 0);
    {
        FileSystem fs;
        ASSERT_TRUE(fs.AddSource(FileSystem::kPartitionMain, "", nullptr, true, false, false));
        EXPECT_EQ(Read(fs, "here.txt"), "here");
        mem::vector<std::string> files;
        fs.GetFileList(files);
        // A source with an empty path opens files but lists none, although here.txt lies in the
        // directory.
        EXPECT_TRUE(files.empty());
    }
    ASSERT_EQ(chdir(previous), 0);
}

TEST(FileSystem, DebugLogListsEveryPartitionAndItsSourcesOnTheStatisticsDisplay)
{
    ScratchFolder folder("engine-fs-debuglog");
    Engine* engine = GAME::test::CreateGameEngine(folder.Path());
    WinWindow window;
    ASSERT_TRUE(window.Initialize("Game", 0, 0, 640, 480, nullptr, EWindow::kStyleWindowed, nullptr));
    engine->Initialize(&window, GAME::test::HeadlessSettings(), false, nullptr, std::string(), false, true,
                       "nosound", false, false);
    ASSERT_NE(engine->GetStatisticsDisplay(), nullptr);
    // Lines shown while the engine started are dropped, so that GetLines holds just what DebugLog
    // adds.
    engine->GetStatisticsDisplay()->Clear();

    FileSystem fs;
    ASSERT_TRUE(fs.AddSource(FileSystem::kPartitionMain, folder.Path(), nullptr, false, false, false));
    fs.DebugLog();

    std::vector<std::string> lines;
    for (const StatisticsDisplay::Line& line : engine->GetStatisticsDisplay()->GetLines())
    {
        lines.push_back(line.text);
    }
    const std::vector<std::string> expected = {
        "Partition 0 (?)", "Partition 1 (mod)", "Partition 2 (main)",
        "    " + fs.GetSources(FileSystem::kPartitionMain)[0]->GetFullPath()};
    // Partitions without sources are listed too, and a source follows its partition, indented by
    // four spaces. A mismatch here does not end the test, so the engine is still destroyed below.
    EXPECT_EQ(lines, expected);
    GAME::test::DestroyGameEngine(engine);
}

TEST(FileSystem, WritersReplaceAFileWhereItIsFoundElseInTheFirstWriteableSource)
{
    CapturingEngine engine;
    ScratchFolder folder;
    test::WriteBytes(folder / "main2/Maps/World.wrl", "old world");
    std::filesystem::create_directories(folder / "main");
    std::filesystem::create_directories(folder / "packs");
    ArchiveWriter writer;
    writer.AddFile("maps/packed.wrl", "packed");
    ASSERT_TRUE(writer.WriteFile(folder / "packs/data.arc"));
    FileSystem fs;
    // The mod partition is searched before main, but this source offers only an archive, so new
    // files fall through to main.
    ASSERT_TRUE(fs.AddSource(FileSystem::kPartitionMod, folder / "packs", nullptr, true, true, false));
    ASSERT_TRUE(fs.AddSource(FileSystem::kPartitionMain, folder / "main", nullptr, true, false, false));
    ASSERT_TRUE(fs.AddSource(FileSystem::kPartitionMain, folder / "main2", nullptr, true, false, false));

    const struct
    {
        const char* name;
        bool found;
        std::string path;
    } cases[] = {
        // Found in the second source, in its letter case on disk.
        {"maps/world.wrl", true, folder / "main2/Maps/World.wrl"},
        // New: the first source that can be written (archives cannot).
        {"maps/new.wrl", true, folder / "main/maps/new.wrl"},
        {"data/maps/packed.wrl", true, folder / "main/data/maps/packed.wrl"},
        {"../outside.wrl", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string path;
        // A packed file gets a loose path in main, as maps/new.wrl does, though main/maps does not
        // exist yet. The empty name passes ValidateFileName but has no write path, and neither has
        // a name that climbs out with "..".
        EXPECT_EQ(fs.GetWritePath(c.name, path), c.found);
        if (c.found)
        {
            EXPECT_EQ(path, c.path);
        }
    }
    std::string path;
    EXPECT_FALSE(fs.GetWritePath(nullptr, path));
}
