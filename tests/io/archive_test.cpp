/*
 * Checks reading of packed archives, from the tables parsed at attach to the bytes handed out by a
 * lock. An archive image is built by ArchiveWriter or typed out by hand, sometimes damaged word by
 * word at offsets worked out from its own header, and written to a scratch folder. It is then
 * attached, either directly as a FileSourceArchive or through a FileSystem. Reads follow one
 * order: open, lock a range, compare the bytes, unlock, close; a second lock before the unlock is
 * refused. Failures are checked twice, by the null or false result and by the message the
 * capturing engine recorded.
 */
#include "io/archive.h"
#include "io/filesourcearchive.h"
#include "io/filesystem.h"
#include "io/iotestutil.h"
#include "lib/archivewriter.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace GAME;
using GAME::test::CapturingEngine;
using GAME::test::ScratchFolder;
using GAME::test::SetWord;

namespace
{

// Bytes that compress, with a position mark every 4 bytes so that misplaced data shows.
std::string Pattern(size_t size)
{
    // Starts 0, 'b', 'c', 'a', 7, 'c', 'a', 'b'. The mark wraps at 256 and the letters have a
    // period of 3, so the sequence as a whole repeats only after 3072 bytes.
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
    {
        bytes[i] = char((i % 4 == 0) ? (i / 4) * 7 : 'a' + i % 3);
    }
    return bytes;
}

// Copies with memcpy because table offsets need not be aligned: the hand-written table starts at
// 2063. There is no bounds check, so at + 4 must not exceed the size.
uint32_t Word(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    memcpy(&value, bytes.data() + at, 4);
    return value;
}

// Reports failure through marker strings instead of assertions, so that worker threads can call it
// too and a mismatch shows which step failed.
std::string ReadWhole(FileSystem& fs, const char* name)
{
    File* file = fs.OpenFile(name, kFileModeRead);
    if (file == nullptr)
    {
        return "<missing>";
    }
    std::string result;
    // The length has to be tested first: Lock() gives null for an empty file, which would
    // otherwise be taken for a failed read.
    if (file->GetLength() == 0)
    {
        result = "";
    }
    else if (const void* data = file->Lock())
    {
        result.assign(static_cast<const char*>(data), file->GetLength());
        file->Unlock();
    }
    else
    {
        result = "<unreadable>";
    }
    fs.CloseFile(file);
    return result;
}

// Gtest makes a new fixture for each test, so the log and the folder start fresh every time.
class ArchiveTest : public ::testing::Test
{
protected:
    // Offsets into a built archive of the writer's layout.
    static size_t TableOffset(const std::string& bytes) { return Word(bytes, 24); }
    // File records follow the block records (12 bytes each) and the string table, and take 44
    // bytes each. In the hand-written archive record 0 is at 2063 + 1 * 12 + 17 = 2092 and record
    // 1 at 2136.
    static size_t EntryRecord(const std::string& bytes, uint32_t index)
    {
        return TableOffset(bytes) + size_t(Word(bytes, 12)) * 12 + Word(bytes, 20) + size_t(index) * 44;
    }
    // Block records come first in the table. Their three words are the offset at +0, the stored
    // size at +4 and the real size at +8.
    static size_t BlockRecord(const std::string& bytes, uint32_t index)
    {
        return TableOffset(bytes) + index * 12;
    }

    // Writes to the same levels.arc on each call, replacing what was there. The file's base name
    // becomes the first part of the entry names, hence the "levels/" in the lookups.
    bool Attach(const std::string& bytes, FileSourceArchive& source, const char* subdirectory = nullptr)
    {
        test::WriteBytes(mFolder / "levels.arc", bytes);
        return source.Attach(mFolder / "levels.arc", subdirectory);
    }

    // Records what is logged, for Logged() to search; Clear() is needed between cases that expect
    // the same message.
    CapturingEngine mEngine;
    ScratchFolder mFolder;
};

} // namespace

// Covers the sizes around a block boundary: none, exactly one block, and one block plus a byte.
// The added names mix case, backslashes and a leading "./", while the lookups use the plain
// lower-case form.
TEST_F(ArchiveTest, WholeAndBlockedEntriesReadBack)
{
    ArchiveWriter writer;
    const std::string small = "hello archive";
    const std::string exact = Pattern(Archive::kBlockSize);
    const std::string oneMore = Pattern(Archive::kBlockSize + 1);
    writer.AddFile("Whole.txt", small, ArchiveWriter::kStoreWhole);
    writer.AddFile("Dir\\Exact.bin", exact);
    writer.AddFile("./dir/onemore.bin", oneMore);
    writer.AddFile("empty.bin", "");
    FileSystem fs;
    test::WriteBytes(mFolder / "levels.arc", writer.Build());
    ASSERT_TRUE(fs.AddSourceArchive(FileSystem::kPartitionMain, mFolder / "levels.arc", nullptr, false));

    EXPECT_EQ(ReadWhole(fs, "levels/whole.txt"), small);
    EXPECT_EQ(ReadWhole(fs, "levels/dir/exact.bin"), exact);
    EXPECT_EQ(ReadWhole(fs, "levels/dir/onemore.bin"), oneMore);
    EXPECT_EQ(ReadWhole(fs, "levels/empty.bin"), "");

    // The file system has had just one source added, an archive, so index 0 and the downcast hold.
    FileSourceArchive* source = static_cast<FileSourceArchive*>(fs.GetSources(FileSystem::kPartitionMain)[0]);
    const Archive& archive = *source->GetArchive();
    const Archive::FileEntry& exactEntry = archive.GetFileEntry(unsigned(archive.FindFile("dir/exact.bin")));
    const Archive::FileEntry& moreEntry = archive.GetFileEntry(unsigned(archive.FindFile("dir/onemore.bin")));
    // A file of exactly one block must not gain an empty second block.
    EXPECT_EQ(exactEntry.mNumBlocks, 1u);
    EXPECT_EQ(moreEntry.mNumBlocks, 2u);
    // The last block records what is left over, here kBlockSize + 1 - kBlockSize = 1.
    EXPECT_EQ(moreEntry.mBlocks[1].mRealSize, 1u);

    // Ranges: up to the end succeeds, one byte more or an empty range gives null.
    File* file = fs.OpenFile("levels/dir/onemore.bin", kFileModeRead);
    ASSERT_NE(file, nullptr);
    const void* last = file->Lock(Archive::kBlockSize, 1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(*static_cast<const char*>(last), oneMore.back());
    file->Unlock();
    EXPECT_EQ(file->Lock(Archive::kBlockSize, 2), nullptr);
    EXPECT_EQ(file->Lock(5, 0), nullptr);
    // A range across the block boundary.
    const void* across = file->Lock(Archive::kBlockSize - 3, 4);
    ASSERT_NE(across, nullptr);
    // The content is kBlockSize + 1 long, so the substring from kBlockSize - 3 is exactly 4 bytes:
    // three from the first block and one from the second.
    EXPECT_EQ(std::string(static_cast<const char*>(across), 4), oneMore.substr(Archive::kBlockSize - 3));
    file->Unlock();
    fs.CloseFile(file);

    File* empty = fs.OpenFile("levels/empty.bin", kFileModeRead);
    ASSERT_NE(empty, nullptr);
    // Null here means there is nothing to lock, not that reading failed, which is why no "corrupt"
    // message may appear below.
    EXPECT_EQ(empty->Lock(), nullptr);
    fs.CloseFile(empty);
    EXPECT_FALSE(mEngine.Logged("corrupt"));
}

// An entry answers to "levels/..." and, because a subdirectory was given at attach, to
// "expansion/levels/..." as well. The prefix must match as whole path parts: "xlevels" and
// "other/levels" fail, and so does the subdirectory without the archive name.
TEST_F(ArchiveTest, NamesMapOntoTheArchiveByBaseNameAndSubdirectory)
{
    ArchiveWriter writer;
    writer.AddFile("foo.lvl", "foo");
    FileSourceArchive source(false);
    ASSERT_TRUE(Attach(writer.Build(), source, "expansion"));
    EXPECT_STREQ(source.GetName(), "levels");
    const struct
    {
        const char* name;
        bool found;
    } cases[] = {
        {"levels/foo.lvl", true},
        {"./Levels\\Foo.LVL", true},
        {"expansion/levels/foo.lvl", true},
        {"EXPANSION\\LEVELS\\FOO.LVL", true},
        {"xlevels/foo.lvl", false},
        {"expansion/foo.lvl", false},
        {"levels", false},
        {"levels/", false},
        {"other/levels/foo.lvl", false},
    };
    for (const auto& c : cases)
    {
        File* file = source.OpenFile(c.name, kFileModeRead, nullptr);
        EXPECT_EQ(file != nullptr, c.found) << c.name;
        // Runs for the misses too, where the pointer is null.
        source.CloseFile(file);
        std::string full;
        // FindFilePath must agree with OpenFile on each name, or a file could be located and then
        // not opened.
        EXPECT_EQ(source.FindFilePath(c.name, full), c.found) << c.name;
    }
    std::string full;
    ASSERT_TRUE(source.FindFilePath("levels/foo.lvl", full));
    EXPECT_EQ(full, source.GetFullPath() + "/foo.lvl");
    // Archives are read-only.
    EXPECT_EQ(source.OpenFile("levels/foo.lvl", kFileModeWrite, nullptr), nullptr);
    EXPECT_FALSE(source.IsFileWriteable("levels/foo.lvl"));
    // The opens in the loop were all closed, and the refused write must not have been counted.
    EXPECT_EQ(source.GetOpenFileCount(), 0);
}

// The records are 0 "a.txt" (early), 1 free, 2 "a.txt" (late) and 3 "b.dat". Free slots keep their
// place, so indices and the file count include them.
TEST_F(ArchiveTest, DuplicateNamesFindTheLaterRecordAndFreeSlotsAreNeverFound)
{
    ArchiveWriter writer;
    FileTime early{1, 0};
    FileTime late{2, 0};
    writer.AddFile("a.txt", "first", ArchiveWriter::kStoreWhole, early);
    writer.AddFreeSlot();
    writer.AddFile("a.txt", "second", ArchiveWriter::kStoreWhole, late);
    writer.AddFile("b.dat", "b");
    FileSourceArchive source(false);
    ASSERT_TRUE(Attach(writer.Build(), source));
    // The result is a record index, so the later duplicate is 2 and not 1, although the slot
    // before it is free.
    EXPECT_EQ(source.GetArchive()->FindFile("a.txt"), 2);
    EXPECT_EQ(source.GetArchive()->GetNumFiles(), 4u);
    FileTime time;
    ASSERT_TRUE(source.GetFileTime("levels/a.txt", time));
    // The time must come from the record that FindFile picks; the early one would give 1.
    EXPECT_EQ(time.mLowDateTime, 2u);

    mem::vector<std::string> names;
    source.GetMatchingFiles("", false, names);
    // Listing differs from lookup: it walks the records, so both duplicates appear and the free
    // slot does not. An empty pattern takes every name.
    EXPECT_EQ(names, (mem::vector<std::string>{"levels/a.txt", "levels/a.txt", "levels/b.dat"}));
    names.clear();
    source.GetMatchingFiles("*.TXT", false, names);
    EXPECT_EQ(names, (mem::vector<std::string>{"levels/a.txt", "levels/a.txt"}));
}

TEST_F(ArchiveTest, HashFollowsTheStoredFormula)
{
    // Short names: last byte, first byte and length; long names mix six bytes; bytes are signed.
    EXPECT_EQ(Archive::HashName("abc", 3), uint32_t('c') * 65536 + uint32_t('a') * 256 + 3);
    // The sign matters: widened from -1 the sum wraps to 0xFFFEFF01, whereas an unsigned 255 would
    // give 0x00FFFF01.
    EXPECT_EQ(Archive::HashName("\xff", 1), uint32_t(-1) * 65536 + uint32_t(-1) * 256 + 1);
    // Each step shifts the sum by four bits and adds the next byte, and the length goes in last.
    // Here 0x61 grows to 0x672, 0x6786, 0x678C6, 0x678CC4 and 0x678CCA1, and the hash is
    // 0x678CCA16. 'f' is used twice because 6 / 8 is 0, so s[5 - 6 / 8] is s[5] again.
    uint32_t h = 'a';
    for (char c : {'b', 'f', 'f', 'd', 'a'}) // s[1], s[5], s[5 - 6 / 8], s[3], s[0]
    {
        h = h * 16 + uint32_t(c);
    }
    EXPECT_EQ(Archive::HashName("abcdef", 6), h * 16 + 6);
}

// Each case spoils one property of a good archive, so a refusal can be put down to that property.
// Entry 0 is stored whole and entry 1 uses block record 0, the only block record.
TEST_F(ArchiveTest, BadArchivesAreRefusedAtAttach)
{
    ArchiveWriter writer;
    writer.AddFile("a.txt", "alpha", ArchiveWriter::kStoreWhole);
    writer.AddFile("b.bin", Pattern(1000));
    const std::string good = writer.Build();

    struct Case
    {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"one byte", "A"});
    // One byte less than the 2048 that come before the first file's data.
    cases.push_back({"short header", good.substr(0, 2047)});
    std::string magic = good;
    magic[0] = 'X';
    cases.push_back({"bad magic", magic});
    // The neighbours on both sides of the accepted version, 3.
    for (uint32_t version : {2u, 4u})
    {
        std::string bad = good;
        SetWord(bad, 4, version);
        cases.push_back({"version", bad});
    }
    cases.push_back({"truncated table", good.substr(0, good.size() - 10)});
    std::string entries = good;
    SetWord(entries, 8, 0x10000000);
    cases.push_back({"entry count past the end", entries});
    std::string blocks = good;
    // In 32 bits this count times 12 would wrap to -12 and look harmless, so the check has to work
    // with wider numbers.
    SetWord(blocks, 12, 0xFFFFFFFF);
    cases.push_back({"block count past the end", blocks});
    std::string table = good;
    // The tables take 12 + 12 + 88 = 112 bytes here. Added to this offset in 32 bits they would
    // wrap to 96, which lies inside the file.
    SetWord(table, 24, 0xFFFFFFF0);
    cases.push_back({"table offset past the end", table});
    std::string name = good;
    // Word 40 of a file record is the name's offset in the string table; word 36 is its length.
    SetWord(name, EntryRecord(good, 0) + 40, 0x7FFFFFFF);
    cases.push_back({"name outside the string table", name});
    std::string data = good;
    // The data offset is valid by itself, but only 2 bytes remain for the 5 of "alpha". The end of
    // the range has to be checked, not just its start.
    SetWord(data, EntryRecord(good, 0) + 4, uint32_t(good.size()) - 2);
    cases.push_back({"data past the end", data});
    std::string firstBlock = good;
    // Word 32 is the index of the first block record. Index 5 is out of range, since the archive
    // has one.
    SetWord(firstBlock, EntryRecord(good, 1) + 32, 5);
    cases.push_back({"blocks outside the records", firstBlock});
    std::string blockCount = good;
    // Word 28 is the number of blocks; 1000 bytes cannot come from none.
    SetWord(blockCount, EntryRecord(good, 1) + 28, 0);
    cases.push_back({"too few blocks for the size", blockCount});
    std::string realSize = good;
    // The real sizes of an entry's blocks have to match its own real size, here 999 against 1000.
    SetWord(realSize, BlockRecord(good, 0) + 8, 999);
    cases.push_back({"block real size differs", realSize});
    std::string blockOffset = good;
    SetWord(blockOffset, BlockRecord(good, 0), 0xFFFFFF00);
    cases.push_back({"block past the end", blockOffset});

    for (const Case& c : cases)
    {
        // Without this the message of the previous case would satisfy the check below.
        mEngine.Clear();
        FileSystem fs;
        test::WriteBytes(mFolder / "levels.arc", c.bytes);
        EXPECT_FALSE(fs.AddSourceArchive(FileSystem::kPartitionMain, mFolder / "levels.arc", nullptr, false))
            << c.what;
        EXPECT_TRUE(mEngine.Logged("Unable to open archive file " + (mFolder / "levels.arc"))) << c.what;
        // A refused archive must not stay behind in the list of sources.
        EXPECT_TRUE(fs.GetSources(FileSystem::kPartitionMain).empty());
    }

    // An empty file is an archive without entries; a missing one is refused.
    FileSourceArchive empty(false);
    // Zero bytes are accepted, while the single byte in the first case above is refused.
    EXPECT_TRUE(Attach("", empty));
    EXPECT_EQ(empty.GetArchive()->GetNumFiles(), 0u);
    EXPECT_EQ(empty.OpenFile("levels/a.txt", kFileModeRead, nullptr), nullptr);
    FileSourceArchive missing(false);
    EXPECT_FALSE(missing.Attach(mFolder / "none.arc", nullptr));
}

// Attach checks the tables but does not decode blocks, so damage inside a block shows only when
// that block is read. The error must stay confined to that block.
TEST_F(ArchiveTest, CorruptBlockFailsTheReadWithoutWrongBytes)
{
    ArchiveWriter writer;
    const std::string content = Pattern(3 * Archive::kBlockSize / 2);
    writer.AddFile("big.bin", content);
    std::string bytes = writer.Build();
    // The damage can be detected only in a compressed block. A block stored as it is would hand
    // back the 0xFF bytes without an error.
    ASSERT_LT(Word(bytes, BlockRecord(bytes, 0) + 4), Archive::kBlockSize); // compressed
    // Damage the first block's LZ4 stream so that its literal lengths run past its end.
    const size_t first = Word(bytes, BlockRecord(bytes, 0));
    const size_t stored = Word(bytes, BlockRecord(bytes, 0) + 4);
    for (size_t i = first; i < first + stored; ++i)
    {
        // As an LZ4 token 0xFF announces 15 literals plus extension bytes, and each further 0xFF
        // adds 255 and asks for one more, so the length never ends within the stream.
        bytes[i] = char(0xFF);
    }
    FileSourceArchive source(false);
    ASSERT_TRUE(Attach(bytes, source));
    File* file = source.OpenFile("levels/big.bin", kFileModeRead, nullptr);
    ASSERT_NE(file, nullptr);
    // Even 16 bytes need the first block decoded, so a small range fails as the whole would.
    EXPECT_EQ(file->Lock(0, 16), nullptr);
    EXPECT_TRUE(mEngine.Logged("Error reading file 'big.bin' from archive file"));
    // The second block is intact and still reads.
    const void* tail = file->Lock(Archive::kBlockSize, 16);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(tail), 16), content.substr(Archive::kBlockSize, 16));
    file->Unlock();
    source.CloseFile(file);
}

TEST_F(ArchiveTest, FileTruncatedAfterAttachFailsTheRead)
{
    ArchiveWriter writer;
    writer.AddFile("whole.bin", Pattern(5000), ArchiveWriter::kStoreWhole);
    const std::string bytes = writer.Build();
    FileSourceArchive source(false);
    ASSERT_TRUE(Attach(bytes, source));
    // The data runs from 2048 to 7048, so 952 of its 5000 bytes are left. The tables are gone from
    // the disk as well; opening still works from those read at attach.
    ASSERT_EQ(truncate((mFolder / "levels.arc").c_str(), 3000), 0);
    File* file = source.OpenFile("levels/whole.bin", kFileModeRead, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Lock(), nullptr);
    EXPECT_TRUE(mEngine.Logged("archive file is corrupt and must be re-built."));
    source.CloseFile(file);
}

// With closeWhenIdle the archive is open only while one of its files is. Each reopening is a point
// where the archive on disk may have changed, and the tables must then be read again.
TEST_F(ArchiveTest, CloseWhenIdleReopensAndRereadsAChangedArchive)
{
    ArchiveWriter first;
    first.AddFile("a.txt", "version one");
    FileSourceArchive source(true);
    ASSERT_TRUE(Attach(first.Build(), source));
    // Attach has to open the archive to read its tables, and closes it again before it returns.
    EXPECT_FALSE(source.GetArchive()->IsOpen());

    File* a = source.OpenFile("levels/a.txt", kFileModeRead, nullptr);
    ASSERT_NE(a, nullptr);
    File* b = source.OpenFile("levels/a.txt", kFileModeRead, nullptr);
    EXPECT_TRUE(source.GetArchive()->IsOpen());
    source.CloseFile(a);
    EXPECT_TRUE(source.GetArchive()->IsOpen()); // one file still open
    source.CloseFile(b);
    EXPECT_FALSE(source.GetArchive()->IsOpen());
    // A miss leaves it closed too.
    EXPECT_EQ(source.OpenFile("levels/none.txt", kFileModeRead, nullptr), nullptr);
    EXPECT_FALSE(source.GetArchive()->IsOpen());

    // Replaced on disk while idle: the next open reads the new tables.
    ArchiveWriter second;
    // The padding moves "a.txt" to another record and another data offset, so tables kept from the
    // first archive would give a wrong length and wrong bytes.
    second.AddFile("padding.txt", Pattern(100), ArchiveWriter::kStoreWhole);
    second.AddFile("a.txt", "version two, longer");
    test::WriteBytes(mFolder / "levels.arc", second.Build());
    File* reread = source.OpenFile("levels/a.txt", kFileModeRead, nullptr);
    ASSERT_NE(reread, nullptr);
    const void* data = reread->Lock();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(data), reread->GetLength()), "version two, longer");
    reread->Unlock();
    source.CloseFile(reread);

    // Replaced by something that is not an archive: opening fails, and a repaired file works again.
    test::WriteBytes(mFolder / "levels.arc", "garbage that is not an archive");
    EXPECT_EQ(source.OpenFile("levels/a.txt", kFileModeRead, nullptr), nullptr);
    EXPECT_TRUE(mEngine.Logged("Unable to open archive file"));
    // A second try must fail too: the failed reread may not fall back on the tables of the earlier
    // archive.
    EXPECT_EQ(source.OpenFile("levels/a.txt", kFileModeRead, nullptr), nullptr);
    test::WriteBytes(mFolder / "levels.arc", first.Build());
    File* repaired = source.OpenFile("levels/a.txt", kFileModeRead, nullptr);
    ASSERT_NE(repaired, nullptr);
    // The length of "version one", so these are the first archive's tables again.
    EXPECT_EQ(repaired->GetLength(), 11u);
    source.CloseFile(repaired);
    EXPECT_EQ(source.GetOpenFileCount(), 0);
}

// Reads the way a streaming caller does, in pieces that do not line up with the blocks, so that
// some locks cross a block end.
TEST_F(ArchiveTest, ConsecutiveSmallLocksReadTheWholeFile)
{
    ArchiveWriter writer;
    const std::string content = Pattern(Archive::kBlockSize * 2 + 777);
    writer.AddFile("stream.bin", content);
    FileSourceArchive source(false);
    ASSERT_TRUE(Attach(writer.Build(), source));
    File* file = source.OpenFile("levels/stream.bin", kFileModeRead, nullptr);
    ASSERT_NE(file, nullptr);
    std::string joined;
    const unsigned int piece = 10000;
    for (unsigned int at = 0; at < file->GetLength(); at += piece)
    {
        // The last piece is shorter; asking for the full 10000 bytes would run past the end and
        // give null.
        const unsigned int n = std::min(piece, file->GetLength() - at);
        const void* data = file->Lock(at, n);
        ASSERT_NE(data, nullptr) << at;
        // The refused lock must leave the first one intact: its data is used on the next line.
        EXPECT_EQ(file->Lock(at, n), nullptr); // locked already
        joined.append(static_cast<const char*>(data), n);
        file->Unlock();
    }
    EXPECT_EQ(joined, content);
    source.CloseFile(file);
}

// Both archives have the same name, content length and layout, so once the time stamp is copied
// neither size nor time tells them apart. A stale read would give "AAAA".
TEST_F(ArchiveTest, ReplacedFileWithTheSameTimeAndSizeIsReadAnew)
{
    ArchiveWriter first;
    first.AddFile("a.txt", "AAAA", ArchiveWriter::kStoreWhole);
    ArchiveWriter second;
    second.AddFile("a.txt", "BBBB", ArchiveWriter::kStoreWhole);
    const std::string path = mFolder / "levels.arc";
    FileSourceArchive source(true);
    ASSERT_TRUE(Attach(first.Build(), source));
    struct stat before
    {
    };
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    // A copy that keeps the time stamp, moved over the archive: same size, same time.
    test::WriteBytes(path + ".new", second.Build());
    // Access and modification time with their nanoseconds; whole seconds alone would leave a
    // difference to notice.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, (path + ".new").c_str(), times, 0), 0);
    // The rename puts a different file under the old path. Writing over the archive in place would
    // have kept the same inode.
    ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
    File* file = source.OpenFile("levels/a.txt", kFileModeRead, nullptr);
    ASSERT_NE(file, nullptr);
    const void* data = file->Lock();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(data), 4), "BBBB");
    file->Unlock();
    source.CloseFile(file);
}

// Threads share one FileSystem and one archive, each opening and closing its own File objects. The
// four contents differ in length, so a mix-up between files shows as a mismatch.
TEST_F(ArchiveTest, SeveralThreadsReadOneArchive)
{
    ArchiveWriter writer;
    std::vector<std::string> contents;
    for (int i = 0; i < 4; ++i)
    {
        contents.push_back(Pattern(Archive::kBlockSize + 1000 * size_t(i + 1)));
        writer.AddFile("file" + std::to_string(i) + ".bin", contents.back());
    }
    // With true the threads also race to open and close the archive itself, as the count of open
    // files may drop to zero between their reads.
    for (bool closeWhenIdle : {false, true})
    {
        FileSystem fs;
        test::WriteBytes(mFolder / "levels.arc", writer.Build());
        ASSERT_TRUE(
            fs.AddSourceArchive(FileSystem::kPartitionMain, mFolder / "levels.arc", nullptr, closeWhenIdle));
        // One counter per thread, so no two threads write the same element. The counts are read
        // only after the joins.
        std::vector<int> mismatches(4, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
        {
            // t is captured by value because the loop goes on changing it; the rest is captured by
            // reference and outlives the threads, which are joined below.
            threads.emplace_back(
                [&, t]
                {
                    for (int round = 0; round < 20; ++round)
                    {
                        // Shifts the file by one each round: thread 1 reads 1, 2, 3, 0 and so on.
                        // In 20 rounds each thread reads each file five times, and the threads
                        // start on different files.
                        const int i = (t + round) % 4;
                        const std::string name = "levels/file" + std::to_string(i) + ".bin";
                        mismatches[size_t(t)] += ReadWhole(fs, name.c_str()) != contents[size_t(i)];
                    }
                });
        }
        for (std::thread& thread : threads)
        {
            thread.join();
        }
        EXPECT_EQ(mismatches, std::vector<int>(4, 0)) << closeWhenIdle;
    }
}

namespace
{

// A three-record archive typed out byte by byte, independent of ArchiveWriter: "docs/a.txt"
// stored whole, "b.bin" as one LZ4 block of 16 'a', then a free slot.
std::string HandWrittenArchive()
{
    // Words are little-endian: 0x0F, 0x08 is 0x080F = 2063, which is 2048 plus 5 bytes of "hello"
    // plus the 10-byte block.
    const unsigned char header[] = {
        'A',  'R',  'C', 0, // magic
        3,    0,    0,   0, // version
        3,    0,    0,   0, // entry records
        1,    0,    0,   0, // block records
        0,    0,    0,   0, // not read
        17,   0,    0,   0, // string table bytes
        0x0F, 0x08, 0,   0, // table offset 2063
    };
    std::string bytes(reinterpret_cast<const char*>(header), sizeof header);
    // The 28 bytes of fields are padded with zeros, because file data starts at 2048.
    bytes.resize(2048, '\0');
    bytes += "hello"; // 2048: the whole file
    // Token 0x16 means one literal and a match of 6 + 4 = 10 bytes. The literal 'a' and distance 1
    // follow, so the match repeats that 'a' ten times. Token 0x50 then adds five literals: 1 + 10
    // + 5 = 16.
    const unsigned char block[] = {0x16, 'a', 0x01, 0x00, 0x50, 'a', 'a', 'a', 'a', 'a'}; // 2053
    bytes.append(reinterpret_cast<const char*>(block), sizeof block);
    const unsigned char tables[] = {
        // 2063: block record: offset 2053, stored 10, real 16
        0x05, 0x08, 0, 0, 10, 0, 0, 0, 16, 0, 0, 0,
        // 2075: string table
        'd', 'o', 'c', 's', '/', 'a', '.', 't', 'x', 't', 0, 'b', '.', 'b', 'i', 'n', 0,
        // 2092: "docs/a.txt": file, offset 2048, stored 5, real 5, free word, time, no blocks,
        // first block 0, name 10 bytes at 0
        1, 0, 0, 0, 0x00, 0x08, 0, 0, 5, 0, 0, 0, 5, 0, 0, 0, 0xEF, 0xBE, 0xAD, 0xDE, 0x44, 0x33, 0x22, 0x11,
        0x00, 0x00, 0xD0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0,
        // "b.bin": file in blocks, stored 10, real 16, one block from record 0, name 5 bytes at 11
        3, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0x78, 0x56, 0x34, 0x12, 0, 0, 0x02,
        0x01, 1, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 11, 0, 0, 0};
    bytes.append(reinterpret_cast<const char*>(tables), sizeof tables);
    // A record whose flags are zero is free. Its name length is zero too, which the lookup of an
    // empty name relies on.
    bytes.append(44, '\0'); // a free slot
    return bytes;
}

} // namespace

// Checks the reader against bytes that ArchiveWriter had no part in, so a mistake shared by reader
// and writer cannot hide. The odd values differ from field to field, so that swapped fields show.
TEST_F(ArchiveTest, HandWrittenArchiveReadsFieldByField)
{
    const std::string bytes = HandWrittenArchive();
    // The tables end at 2092 and three records of 44 bytes follow, 2224 in all. This catches a
    // miscounted byte in the arrays before the reader is blamed.
    ASSERT_EQ(bytes.size(), 2092u + 3 * 44);
    test::WriteBytes(mFolder / "pack.arc", bytes);
    FileSystem fs;
    ASSERT_TRUE(fs.AddSourceArchive(FileSystem::kPartitionMain, mFolder / "pack.arc", nullptr, false));
    EXPECT_EQ(ReadWhole(fs, "pack/docs/a.txt"), "hello");
    EXPECT_EQ(ReadWhole(fs, "Pack\\B.BIN"), std::string(16, 'a'));

    FileTime time;
    ASSERT_TRUE(fs.GetFileTime("pack/docs/a.txt", time));
    EXPECT_EQ(time.mLowDateTime, 0x11223344u);
    EXPECT_EQ(time.mHighDateTime, 0x01D00000u);

    const Archive* archive =
        static_cast<FileSourceArchive*>(fs.GetSources(FileSystem::kPartitionMain)[0])->GetArchive();
    ASSERT_EQ(archive->GetNumFiles(), 3u);
    const Archive::FileEntry& whole = archive->GetFileEntry(0);
    EXPECT_EQ(whole.mFlags, 1u);
    EXPECT_EQ(whole.mDataOffset, 2048u);
    // The free word is passed through as it is stored; its value does not make the reader refuse
    // the record.
    EXPECT_EQ(whole.mUnused, 0xDEADBEEFu);
    const Archive::FileEntry& blocked = archive->GetFileEntry(1);
    EXPECT_EQ(blocked.mStoredSize, 10u);
    EXPECT_EQ(blocked.mRealSize, 16u);
    EXPECT_EQ(blocked.mNumBlocks, 1u);
    ASSERT_NE(blocked.mBlocks, nullptr);
    // mBlocks is the record's first-block index turned into a pointer, so element 0 is the block
    // record at 2063.
    EXPECT_EQ(blocked.mBlocks[0].mOffset, 2053u);
    EXPECT_EQ(blocked.mFileTime.mHighDateTime, 0x01020000u);
    EXPECT_EQ(archive->FindFile("b.bin"), 1);
    // The free slot also has an empty name, but it must not be found.
    EXPECT_EQ(archive->FindFile(""), -1);
}

// The counterpart of the previous test: the writer is held to the typed-out bytes. Together they
// pin the format from both sides.
TEST_F(ArchiveTest, WriterLaysOutTheSameBytesAsTheHandWrittenTable)
{
    // Only the whole-stored record: the writer's LZ4 output for the block may differ legitimately.
    ArchiveWriter writer;
    writer.AddFile("Docs\\A.txt", "hello", ArchiveWriter::kStoreWhole, {0x11223344u, 0x01D00000u});
    const std::string built = writer.Build();
    const std::string hand = HandWrittenArchive();
    // Header, data, string table with its closing zero, and one record: 2108 bytes. There are no
    // block records, as the file is stored whole.
    ASSERT_EQ(built.size(), 2048u + 5 + 11 + 44);
    // The explicit length keeps the zero byte, which would otherwise end the literal.
    EXPECT_EQ(built.substr(0, 4), std::string("ARC\0", 4));
    EXPECT_EQ(Word(built, 4), 3u);
    EXPECT_EQ(Word(built, 8), 1u);
    EXPECT_EQ(Word(built, 12), 0u);
    EXPECT_EQ(Word(built, 20), 11u);
    EXPECT_EQ(Word(built, 24), 2053u);
    EXPECT_EQ(built.substr(2048, 5), "hello");
    // Without block records the string table starts right at the table offset. In the hand-written
    // archive it starts 12 bytes further on.
    EXPECT_EQ(built.substr(2053, 11), hand.substr(2075, 11));
    // The writer keeps the file's checksum in the free word; every other field matches the table.
    std::string record = built.substr(2064, 44);
    EXPECT_EQ(Word(record, 16), Crc32(reinterpret_cast<const uint8_t*>("hello"), 5));
    // Puts the hand-written value in the one word that differs, so that the remaining comparison
    // can take all 44 bytes at once.
    SetWord(record, 16, 0xDEADBEEF);
    EXPECT_EQ(record, hand.substr(2092, 44));
}

// The file is two and a half blocks long. The same File is locked again and again, so whatever it
// keeps from one lock to the next must not leak into a later range.
TEST_F(ArchiveTest, SteppedReadsGiveTheFileBytesAcrossBlocks)
{
    ArchiveWriter writer;
    const std::string content = Pattern(5 * Archive::kBlockSize / 2);
    writer.AddFile("big.bin", content);
    FileSourceArchive source(false);
    ASSERT_TRUE(Attach(writer.Build(), source));
    File* file = source.OpenFile("levels/big.bin", kFileModeRead, nullptr);
    ASSERT_NE(file, nullptr);
    // Steps inside a block, steps that straddle block ends, and whole blocks.
    for (unsigned step : {4096u, 1000u, 65537u, Archive::kBlockSize, Archive::kBlockSize + 7})
    {
        for (unsigned offset = 0; offset < content.size(); offset += step)
        {
            // Cuts the last step down to what is left, since a range past the end gives null.
            const unsigned length = std::min<unsigned>(step, unsigned(content.size()) - offset);
            const void* bytes = file->Lock(offset, length);
            ASSERT_NE(bytes, nullptr) << step << " at " << offset;
            ASSERT_EQ(std::string(static_cast<const char*>(bytes), length), content.substr(offset, length))
                << step << " at " << offset;
            // Locked: a second lock is refused until the first is let go.
            EXPECT_EQ(file->Lock(offset, length), nullptr);
            file->Unlock();
        }
    }
    // Back to an earlier block, the same range twice, then the whole block it lies in.
    for (unsigned offset : {Archive::kBlockSize + 10, 20u, 20u, 0u})
    {
        // Offset 0 stands for the whole first block; the other offsets read 100 bytes.
        const unsigned length = offset == 0 ? Archive::kBlockSize : 100;
        const void* bytes = file->Lock(offset, length);
        ASSERT_NE(bytes, nullptr) << offset;
        EXPECT_EQ(std::string(static_cast<const char*>(bytes), length), content.substr(offset, length))
            << offset;
        file->Unlock();
    }
    const void* whole = file->Lock();
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(whole), content.size()), content);
    file->Unlock();
    source.CloseFile(file);
}

namespace
{

// Bytes that barely compress: a block of them is stored as it is.
std::string Noise(size_t size, uint32_t seed)
{
    // The seed alone fixes the bytes, so each run tests the same data.
    std::string bytes(size, '\0');
    for (char& c : bytes)
    {
        seed = seed * 1664525u + 1013904223u;
        // Takes the top byte, since the low bits of such a generator repeat after few steps. With
        // seed 1 the first state is 1015568748, which gives byte 60.
        c = char(seed >> 24);
    }
    return bytes;
}

// Full blocks, each compressible, partly noise or all noise as `kinds` says ('c', 'h', 'n').
std::string Blocks(const std::string& kinds)
{
    std::string content;
    for (size_t k = 0; k < kinds.size(); ++k)
    {
        std::string block = Pattern(Archive::kBlockSize);
        for (size_t i = 0; i < block.size(); ++i)
        {
            // Adding the index makes blocks of the same kind differ: block 0 begins 0, 'b', 'c'
            // and block 1 begins 1, 'c', 'd'. Without it a reader that mixed up two blocks would
            // still pass.
            block[i] = char(block[i] + k);
        }
        if (kinds[k] == 'n')
        {
            block = Noise(Archive::kBlockSize, uint32_t(k + 1));
        }
        else if (kinds[k] == 'h')
        {
            // The first 96 KiB noise: two such blocks fill most of a block's worth of stored bytes.
            const std::string noise = Noise(96 * 1024, uint32_t(k + 1));
            block.replace(0, noise.size(), noise);
        }
        content += block;
    }
    return content;
}

} // namespace

// Reads long ranges over block layouts that a reader handling several blocks together could get
// wrong: raw blocks among compressed ones, much stored data, and file order that differs from
// block order.
TEST_F(ArchiveTest, WholeReadsOfManyBlocksGiveTheFileBytesWhateverTheirLayout)
{
    struct Case
    {
        const char* what;
        std::string content;
        bool swapFirstTwo; // store block 1's bytes before block 0's
    };
    const Case cases[] = {
        {"compressible", Blocks("cccccccc") + "tail", false},
        {"an incompressible block between compressed ones", Blocks("ccncc"), false},
        {"more compressed bytes than one staging buffer holds", Blocks("hhhhhhh") + "x", false},
        {"blocks stored out of order", Blocks("cccc"), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ArchiveWriter writer;
        writer.AddFile("big.bin", c.content);
        std::string bytes = writer.Build();
        if (c.swapFirstTwo)
        {
            const size_t at0 = Word(bytes, BlockRecord(bytes, 0));
            const size_t size0 = Word(bytes, BlockRecord(bytes, 0) + 4);
            const size_t size1 = Word(bytes, BlockRecord(bytes, 1) + 4);
            // The swap below is valid only if block 1's bytes directly follow block 0's.
            ASSERT_EQ(Word(bytes, BlockRecord(bytes, 1)), at0 + size0);
            const std::string first = bytes.substr(at0, size0);
            const std::string second = bytes.substr(at0 + size0, size1);
            // The joint length stays the same, so the later blocks and the tables do not move.
            bytes.replace(at0, size0 + size1, second + first);
            // Only the offsets change, as each record keeps its own sizes. If block 0 had 100
            // bytes at 2048 and block 1 had 120, block 1 would now be at 2048 and block 0 at 2168.
            SetWord(bytes, BlockRecord(bytes, 1), uint32_t(at0));
            SetWord(bytes, BlockRecord(bytes, 0), uint32_t(at0 + size1));
        }
        FileSourceArchive source(false);
        ASSERT_TRUE(Attach(bytes, source));
        File* file = source.OpenFile("levels/big.bin", kFileModeRead, nullptr);
        ASSERT_NE(file, nullptr);
        const void* whole = file->Lock();
        ASSERT_NE(whole, nullptr);
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, several blocks
        // long, on a failure.
        EXPECT_TRUE(std::string(static_cast<const char*>(whole), file->GetLength()) == c.content);
        file->Unlock();
        // From inside the first block to the end, and whole blocks up to inside the last one.
        const unsigned size = unsigned(c.content.size());
        for (const auto& [offset, length] :
             {std::pair<unsigned, unsigned>{100, size - 100}, std::pair<unsigned, unsigned>{0, size - 5},
              std::pair<unsigned, unsigned>{Archive::kBlockSize, size - Archive::kBlockSize}})
        {
            const void* range = file->Lock(offset, length);
            ASSERT_NE(range, nullptr) << offset;
            EXPECT_TRUE(std::string(static_cast<const char*>(range), length) ==
                        c.content.substr(offset, length))
                << offset;
            file->Unlock();
        }
        source.CloseFile(file);
        EXPECT_FALSE(mEngine.Logged("corrupt"));
    }
}

// A read over several blocks must fail as a whole when one in the middle is bad, rather than
// return a partly filled buffer.
TEST_F(ArchiveTest, DamageInsideAWholeReadFailsIt)
{
    ArchiveWriter writer;
    const std::string content = Blocks("cccc");
    writer.AddFile("big.bin", content);
    const std::string bytes = writer.Build();
    const size_t at2 = Word(bytes, BlockRecord(bytes, 2));
    const size_t size2 = Word(bytes, BlockRecord(bytes, 2) + 4);
    // Makes sure the block is compressed; otherwise the 0xFF fill would be read back as ordinary
    // data.
    ASSERT_LT(size2, Archive::kBlockSize);

    // The third block's stream damaged, or the archive cut inside it after attach.
    for (const bool cut : {false, true})
    {
        SCOPED_TRACE(cut ? "cut" : "damaged");
        std::string damaged = bytes;
        if (!cut)
        {
            std::fill(damaged.begin() + long(at2), damaged.begin() + long(at2 + size2), char(0xFF));
        }
        FileSourceArchive source(false);
        ASSERT_TRUE(Attach(damaged, source));
        if (cut)
        {
            // Cuts halfway through the third block. This has to follow the attach, which refuses
            // an archive whose tables are cut off.
            ASSERT_EQ(truncate((mFolder / "levels.arc").c_str(), off_t(at2 + size2 / 2)), 0);
        }
        File* file = source.OpenFile("levels/big.bin", kFileModeRead, nullptr);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->Lock(), nullptr);
        EXPECT_TRUE(mEngine.Logged("Error reading file 'big.bin' from archive file"));
        // The blocks before the damage still read.
        const void* head = file->Lock(0, 2 * Archive::kBlockSize);
        ASSERT_NE(head, nullptr);
        EXPECT_TRUE(std::string(static_cast<const char*>(head), 2 * Archive::kBlockSize) ==
                    content.substr(0, 2 * Archive::kBlockSize));
        file->Unlock();
        source.CloseFile(file);
    }
}
