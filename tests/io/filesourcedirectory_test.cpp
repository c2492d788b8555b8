/*
 * Exercises a file source that serves a folder on disk: listing, lookup in any letter case, reads,
 * writes, streams, and keeping names and links inside the folder. Most tests share a fixture that
 * fills a scratch folder and attaches a source to it; they then change the tree directly on disk
 * and check what the source answers. Failures show up as null or false, and often also as text in
 * the log the capturing engine holds, so tests clear that log before the step whose message
 * counts. Opened files and streams go back to the source that opened them. The last test checks
 * that a file system passes its link setting on to its sources.
 */
#include "io/filesourcedirectory.h"
#include "io/filesystem.h"
#include "io/iotestutil.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <thread>
#include <unistd.h>

using namespace GAME;
using GAME::test::CapturingEngine;
using GAME::test::ScratchFolder;

namespace
{

// Copies the bytes into a string while the lock is held, so nothing reads the pointer after
// Unlock. An empty file gives "<null>" too, because locking zero bytes returns null.
std::string LockAll(File* file)
{
    const void* data = file->Lock();
    if (data == nullptr)
    {
        return "<null>";
    }
    std::string result(static_cast<const char*>(data), file->GetLength());
    file->Unlock();
    return result;
}

class DirectorySourceTest : public ::testing::Test
{
protected:
    // The names mix cases on purpose, so a lower-case lookup succeeds only if the source matches
    // them without regard to case. The dot file and the dot folder are there because the listing
    // treats them differently.
    void SetUp() override
    {
        test::WriteBytes(mFolder / "root.txt", "root");
        test::WriteBytes(mFolder / "Levels/Desert/Sand.TEX", "sand");
        test::WriteBytes(mFolder / "Levels/.hidden", "dot file");
        test::WriteBytes(mFolder / ".git/config", "tool folder");
        test::WriteBytes(mFolder / "numbers.bin", "0123456789abcdefghij");
        test::WriteBytes(mFolder / "empty.bin", "");
        // Attached last, so the listing made from the folder finds these files in place. If this
        // fails, googletest skips the test body.
        ASSERT_TRUE(mSource.Attach(mFolder.Path()));
    }

    // Puts three outcomes into one string to compare: "<missing>" when the open fails, "<null>"
    // when the file opens but has nothing to lock, and otherwise the contents.
    std::string Read(const std::string& name)
    {
        File* file = mSource.OpenFile(name, kFileModeRead, nullptr);
        if (file == nullptr)
        {
            return "<missing>";
        }
        std::string result = LockAll(file);
        mSource.CloseFile(file);
        return result;
    }

    // Members are destroyed in reverse order, so the source goes before the folder it reads, and
    // the engine that collects the log outlives both.
    CapturingEngine mEngine;
    ScratchFolder mFolder;
    FileSourceDirectory mSource;
};

} // namespace

// Six files are on disk and five are listed: a folder whose name starts with a dot is left out
// with its contents, while a dot file in an ordinary folder stays.
TEST_F(DirectorySourceTest, ListsFilesBeforeSubdirectoriesAndSkipsDotFolders)
{
    // The full path ends in a slash, so a relative name can be appended to it as it is.
    EXPECT_EQ(mSource.GetFullPath(), mFolder.Path() + "/");
    mem::vector<std::string> list = mSource.GetFileList();
    // Files of a folder come before those of its subfolders; the order inside one folder is the disk's.
    ASSERT_EQ(list.size(), 5u);
    // A name that is absent gives the list's size, here 5, which is what the check on .git/config
    // expects.
    const auto position = [&](const std::string& name)
    { return std::find(list.begin(), list.end(), name) - list.begin(); };
    EXPECT_LT(position("root.txt"), position("Levels/.hidden"));
    EXPECT_LT(position("numbers.bin"), position("Levels/Desert/Sand.TEX"));
    EXPECT_LT(position("Levels/.hidden"), position("Levels/Desert/Sand.TEX"));
    EXPECT_EQ(position(".git/config"), std::ptrdiff_t(list.size()));

    mem::vector<std::string> matches;
    // The pattern matches in either case, so *.tex finds Sand.TEX. The flag sets the spelling of
    // the results: false keeps the one on disk, true gives lower case.
    mSource.GetMatchingFiles("*.tex", false, matches);
    EXPECT_EQ(matches, mem::vector<std::string>{"Levels/Desert/Sand.TEX"});
    matches.clear();
    mSource.GetMatchingFiles("*.tex", true, matches);
    EXPECT_EQ(matches, mem::vector<std::string>{"levels/desert/sand.tex"});
}

// The record a save of two files keeps beside them while it replaces them is no file of the
// game's; a dot file of the user's named almost so is.
TEST(DirectorySource, ListsNoRecordOfAJointReplacement)
{
    // A record is recognised by its leading dot and an ending of ".replace." plus sixteen
    // lower-case hex digits, in the root or a subfolder. Fifteen digits, or upper-case ones, make
    // an ordinary file that must be listed.
    ScratchFolder folder;
    for (const char* name :
         {"w.wrl", "saves/.w.wrl.replace.0123456789abcdef", ".w.wrl.replace.0123456789abcdef",
          ".w.wrl.replace.0123456789abcde", ".w.wrl.replace.0123456789ABCDEF"})
    {
        test::WriteBytes(folder / name, "x");
    }
    FileSourceDirectory source;
    ASSERT_TRUE(source.Attach(folder.Path()));
    mem::vector<std::string> list = source.GetFileList();
    // The disk's order is not fixed, so both sides are compared in byte order, where '.' comes
    // before 'w' and 'A' before 'a'.
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, (mem::vector<std::string>{".w.wrl.replace.0123456789ABCDEF",
                                              ".w.wrl.replace.0123456789abcde", "w.wrl"}));
}

TEST_F(DirectorySourceTest, FindsLowerCaseNamesWhateverTheCaseOnDisk)
{
    // The file on disk is Levels/Desert/Sand.TEX, so both the folders and the file have to match
    // in another case.
    EXPECT_EQ(Read("levels/desert/sand.tex"), "sand");
    EXPECT_EQ(Read("LEVELS/Desert/sand.tex"), "sand");
    // A leading "./" and a doubled slash drop out of the name before the lookup.
    EXPECT_EQ(Read("./levels//desert/sand.tex"), "sand");
    EXPECT_EQ(Read("levels/desert/none.tex"), "<missing>");
    // Files that arrive after attaching are found in their folder, also in a new folder.
    test::WriteBytes(mFolder / "Levels/Desert/Later.TXT", "later");
    // Neither NewFolder nor Deep existed at attach, so the lookup has to discover two folder
    // levels as well as the file.
    test::WriteBytes(mFolder / "Levels/NewFolder/Deep/File.Dat", "deep");
    EXPECT_EQ(Read("levels/desert/later.txt"), "later");
    EXPECT_EQ(Read("levels/newfolder/deep/file.dat"), "deep");
    // Of two names differing in case only, the one already lower case wins.
    test::WriteBytes(mFolder / "Twin.txt", "upper");
    // Both names match twin.txt when case is ignored, so a lookup that took whichever the folder
    // gives first could return "upper".
    test::WriteBytes(mFolder / "twin.txt", "lower");
    EXPECT_EQ(Read("twin.txt"), "lower");

    FileTime time;
    EXPECT_TRUE(mSource.GetFileTime("levels/desert/sand.tex", time));
    EXPECT_NE(time.ToUInt64(), 0u);
    std::string full;
    EXPECT_TRUE(mSource.FindFilePath("levels/desert/sand.tex", full));
    // The path found is the root followed by the name as asked for, not the spelling on disk.
    EXPECT_EQ(full, mSource.GetFullPath() + "levels/desert/sand.tex");
    EXPECT_FALSE(mSource.FindFilePath("levels/desert/none.tex", full));
}

TEST_F(DirectorySourceTest, NamesNeverReachOutsideTheRoot)
{
    // The sibling folder's name begins with the whole root path, so a plain comparison of leading
    // characters would take it for part of the root.
    test::WriteBytes(mFolder.Path() + "-outside/secret.txt", "secret");
    const std::string outside = mFolder.Path() + "-outside/secret.txt";
    // The root's own last component, needed to spell a way up and back down into the sibling, as
    // in "../" + leaf + "-outside/secret.txt".
    const std::string leaf = mFolder.Path().substr(mFolder.Path().rfind('/') + 1);
    // The last name is given with its length, 8 + 1 + 4 = 13 bytes, so the zero byte and the
    // "../x" after it are kept. Without the length the string would stop at the zero and simply
    // name root.txt, which exists.
    const std::string escapes[] = {
        "../" + leaf + "-outside/secret.txt", "levels/../../" + leaf + "-outside/secret.txt", "..", outside,
        std::string("root.txt\0../x", 13),
    };
    for (const std::string& name : escapes)
    {
        // Without this, the refusal logged for the previous name would satisfy the check for this
        // one.
        mEngine.Clear();
        EXPECT_EQ(mSource.OpenFile(name, kFileModeRead, nullptr), nullptr) << name;
        EXPECT_TRUE(mEngine.Logged("Refused file name")) << name;
        EXPECT_EQ(mSource.OpenFile(name, kFileModeWrite, nullptr), nullptr) << name;
        EXPECT_EQ(mSource.OpenFileStream(name), nullptr) << name;
        EXPECT_FALSE(mSource.IsFileWriteable(name)) << name;
        FileTime time;
        EXPECT_FALSE(mSource.GetFileTime(name, time)) << name;
        std::string full;
        EXPECT_FALSE(mSource.FindFilePath(name, full)) << name;
    }
    // The loop also asked to open these names for writing, so the contents show that none of those
    // calls touched the file outside.
    EXPECT_EQ(test::ReadFile(outside), "secret");
    // A name whose component only begins with dots is an ordinary name.
    test::WriteBytes(mFolder / "..data", "dots");
    EXPECT_EQ(Read("..data"), "dots");

    // Full paths: under the root by whole components only.
    std::string root = mSource.GetFullPath();
    // The table below uses the root both normalised and as written, since full paths in either
    // spelling must open.
    NormalizeFileName(root);
    struct
    {
        std::string path;
        bool opens;
    } fullPaths[] = {
        {root + "levels/desert/sand.tex", true},
        {mSource.GetFullPath() + "Levels/Desert/Sand.TEX", true},
        {root + "levels/../../" + leaf + "-outside/secret.txt", false},
        {outside, false},                          // a sibling whose name starts like the root
        {"/elsewhere" + root + "root.txt", false}, // the root as a substring further in
    };
    for (const auto& c : fullPaths)
    {
        File* file = mSource.OpenFullFilePath(c.path, kFileModeRead);
        EXPECT_EQ(file != nullptr, c.opens) << c.path;
        // Also reached with a null pointer, for the paths that were refused.
        mSource.CloseFile(file);
    }
    // An unattached source opens what it is given.
    FileSourceDirectory unattached;
    File* file = unattached.OpenFullFilePath(outside, kFileModeRead);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(LockAll(file), "secret");
    unattached.CloseFile(file);
    // This folder lies beside the scratch folder, not in it, so it has to be removed separately.
    std::filesystem::remove_all(mFolder.Path() + "-outside");
}

TEST_F(DirectorySourceTest, LocksAnyRangeInsideTheFile)
{
    File* file = mSource.OpenFile("numbers.bin", kFileModeRead, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetLength(), 20u);
    // The arguments are offset and length: ten bytes from offset 5, where the digit '5' stands.
    const void* middle = file->Lock(5, 10);
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(middle), 10), "56789abcde");
    file->Unlock();
    // The range is refused whole, not shortened: 15 + 6 = 21 is more than the 20 bytes there are.
    EXPECT_EQ(file->Lock(15, 6), nullptr); // one byte past the end
    const void* tail = file->Lock(15, 0);  // to the end
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(tail), 5), "fghij");
    file->Unlock();
    mSource.CloseFile(file);
    // Closing sets the caller's pointer to null.
    EXPECT_EQ(file, nullptr);

    File* empty = mSource.OpenFile("empty.bin", kFileModeRead, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetLength(), 0u);
    // An empty file opens normally but has no bytes to point at, so a null lock here does not mean
    // the open failed.
    EXPECT_EQ(empty->Lock(), nullptr);
    mSource.CloseFile(empty);
    // A folder is not a file.
    EXPECT_EQ(mSource.OpenFile("levels", kFileModeRead, nullptr), nullptr);
}

TEST_F(DirectorySourceTest, CheckTextMustEqualTheNormalisedFullName)
{
    std::string expected = mSource.GetFullPath() + "root.txt";
    NormalizeFileName(expected);
    File* file = mSource.OpenFile("root.txt", kFileModeRead, expected.c_str());
    EXPECT_NE(file, nullptr);
    mSource.CloseFile(file);
    // The same text in upper case must pass too, so letter case in the check text makes no
    // difference.
    std::string upper = expected;
    for (char& c : upper)
    {
        c = char(toupper(c));
    }
    file = mSource.OpenFile("root.txt", kFileModeRead, upper.c_str());
    EXPECT_NE(file, nullptr);
    mSource.CloseFile(file);
    // The file exists and its relative name is right; the mismatched check text alone makes the
    // open fail.
    EXPECT_EQ(mSource.OpenFile("root.txt", kFileModeRead, "/other/root.txt"), nullptr);
}

TEST_F(DirectorySourceTest, WritesCreateFoldersAndReuseExistingOnesOfAnotherCase)
{
    // Levels/Desert is already there in another case, so only the folder "new" has to be made.
    File* file = mSource.OpenFile("levels/desert/new/out.bin", kFileModeWrite, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetLength(), 0u);
    EXPECT_TRUE(file->Write(0, "xxxx", 4));
    // Overwrites bytes 2 and 3 of the four just written, so "xxxx" becomes "xxab" and the length
    // stays at 4.
    EXPECT_TRUE(file->Write(2, "ab", 2));
    // The length follows what was written, so a caller can append at its end.
    EXPECT_EQ(file->GetLength(), 4u);
    mSource.CloseFile(file);
    EXPECT_EQ(test::ReadFile(mFolder / "Levels/Desert/new/out.bin"), "xxab");
    // A lower-case "levels" beside "Levels" would mean the write had built a second tree instead
    // of reusing the first.
    EXPECT_FALSE(std::filesystem::exists(mFolder / "levels"));
    // Writing an existing file replaces it under its own name.
    file = mSource.OpenFile("levels/desert/sand.tex", kFileModeWrite, nullptr);
    ASSERT_NE(file, nullptr);
    file->Write(0, "dune", 4);
    mSource.CloseFile(file);
    EXPECT_EQ(test::ReadFile(mFolder / "Levels/Desert/Sand.TEX"), "dune");

    // A name that does not exist yet counts as writeable, even when its folder is missing as well.
    EXPECT_TRUE(mSource.IsFileWriteable("not/there.txt"));
    EXPECT_TRUE(mSource.IsFileWriteable("root.txt"));
    chmod((mFolder / "root.txt").c_str(), 0444);
    EXPECT_FALSE(mSource.IsFileWriteable("root.txt"));
}

// The process's limit on a file's size stands in for a full disk: a file opened for writing keeps
// its old bytes until the writer's are whole, and a write or close that cannot finish leaves them.
TEST_F(DirectorySourceTest, AWriteThatCannotFinishLeavesTheFileAsItWas)
{
    constexpr rlim_t kLimit = 4096;
    // Twice the limit, and made of a different letter from the new bytes, so a partial or mixed
    // result shows in either size or contents.
    const std::string held(2 * kLimit, 'O');
    // In the second case 8192 bytes are accepted by Write and fail only at the close, so a true
    // result from Write does not yet mean the file was replaced. In the third, 100 bytes replace
    // 8192 and the size must drop to 100, with no tail of the old contents left.
    const struct
    {
        const char* what;
        size_t written;
        bool limitAtWrite; // the limit stands while the bytes are written
        bool limitAtClose; // it stands when the file is closed
        bool writeOk;
        bool replaced; // the file holds the new bytes afterwards, else the old ones
    } cases[] = {
        {"past the limit", 2 * kLimit, true, true, false, false},
        {"past a limit that falls at the close", 2 * kLimit, false, true, true, false},
        {"within the limit, over a longer file", 100, true, true, true, true},
        {"no limit", 3 * kLimit, false, false, true, true},
    };
    // By default SIGXFSZ ends the process when a write passes the size limit. Ignored, the write
    // fails with an error instead, which is what the source has to handle. This must be in place
    // before the limit is lowered.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous = {};
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
    struct rlimit unlimited = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    struct rlimit limited = unlimited;
    // Only the soft limit is lowered. An ordinary process may raise that again up to the hard
    // limit, but could not undo a lowered hard limit.
    limited.rlim_cur = kLimit;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path = mFolder / "maps/r1.tga";
        test::WriteBytes(path, held);
        const std::string written(c.written, 'N');
        File* file = mSource.OpenFile("maps/r1.tga", kFileModeWrite, nullptr);
        ASSERT_NE(file, nullptr);
        // Opening for writing must not truncate: the old 8192 bytes stay readable under the name.
        EXPECT_TRUE(test::ReadFile(path) == held) << "the open took the old bytes";
        setrlimit(RLIMIT_FSIZE, c.limitAtWrite ? &limited : &unlimited);
        const bool ok = file->Write(0, written.data(), unsigned(written.size()));
        EXPECT_TRUE(test::ReadFile(path) == held) << "a write landed before the close";
        setrlimit(RLIMIT_FSIZE, c.limitAtClose ? &limited : &unlimited);
        mSource.CloseFile(file);
        // Lifted before the next round, whose 8192 bytes of old contents would not fit under the
        // limit of 4096.
        setrlimit(RLIMIT_FSIZE, &unlimited);
        EXPECT_EQ(ok, c.writeOk);
        const std::string after = test::ReadFile(path);
        EXPECT_EQ(after.size(), c.replaced ? written.size() : held.size());
        EXPECT_TRUE(after == (c.replaced ? written : held));
        // A failed write or close is logged with the file's name, and a successful one logs
        // nothing that mentions it. CloseFile's result is not looked at, so for the second case
        // the log is where the failure shows.
        EXPECT_EQ(mEngine.Logged("maps/r1.tga"), !c.replaced);
        mEngine.Clear();
    }
    // Signal handling belongs to the whole process, so the earlier setting is put back for the
    // tests that follow.
    sigaction(SIGXFSZ, &previous, nullptr);
}

// The bytes land at the close in the file the open checked, never in whatever another program
// has put at the name since.
TEST_F(DirectorySourceTest, AWriteLandsOnlyInTheFileItsOpenChecked)
{
    ScratchFolder outside("engine-io-outside");
    const std::string kept = "bytes of a file outside the folder, unchanged";
    const std::string path = mFolder / "map.tga";
    const struct
    {
        const char* what;
        // Run between the write and the close, replacing the name on disk while the source still
        // holds the file it opened.
        void (*swap)(const std::string& path, const std::string& outside);
    } cases[] = {
        {"a link to a file outside",
         [](const std::string& path, const std::string& outside)
         {
             std::filesystem::remove(path);
             std::filesystem::create_symlink(outside, path);
         }},
        {"a pipe",
         [](const std::string& path, const std::string&)
         {
             std::filesystem::remove(path);
             ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Removes what the last round left at the name. WriteBytes would otherwise go through the
        // old link into the target, or open a pipe that has no reader.
        std::filesystem::remove(path);
        test::WriteBytes(path, "old");
        test::WriteBytes(outside / "target", kept);
        File* file = mSource.OpenFile("map.tga", kFileModeWrite, nullptr);
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(file->Write(0, "NEW BYTES", 9));
        c.swap(path, outside / "target");
        // Cleared after the swap, so the message checked below can only come from the close.
        mEngine.Clear();
        mSource.CloseFile(file);
        EXPECT_EQ(test::ReadFile(outside / "target"), kept);
        EXPECT_TRUE(mEngine.Logged("Cannot write " + path + ": the name no longer names the file opened"));
    }
    std::filesystem::remove(path);
}

TEST_F(DirectorySourceTest, StreamReadsTheWholeFileInPieces)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // Five pages and 123 bytes, so the last piece is neither full nor a whole number of pages.
    std::string content(page * 5 + 123, '\0');
    for (size_t i = 0; i < content.size(); ++i)
    {
        content[i] = char(i * 31 + 7);
    }
    test::WriteBytes(mFolder / "Stream.bin", content);
    test::WriteBytes(mFolder / "one.bin", "!");

    struct Case
    {
        const char* name;
        std::string expected;
        unsigned int piece;
    };
    const Case cases[] = {
        {"stream.bin", content, unsigned(page * 2)}, {"one.bin", "!", 1}, {"empty.bin", "", 100}};
    for (const Case& c : cases)
    {
        FileStream* stream = mSource.OpenFileStream(c.name);
        ASSERT_NE(stream, nullptr) << c.name;
        EXPECT_EQ(stream->GetSize(), c.expected.size());
        // A read that never finishes then fails the check after the loop instead of hanging the
        // test run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int result = FileStream::kReadStarted;
        int started = 0;
        // ReadNext does not wait: it starts a read, reports that one is still under way, or
        // reports the end. It is therefore called repeatedly, and the thread yields between calls.
        while ((result = stream->ReadNext(c.piece)) != FileStream::kReadEndOfFile &&
               std::chrono::steady_clock::now() < deadline)
        {
            ASSERT_NE(result, FileStream::kReadError) << c.name;
            // Counts only the calls that started a read, not those that found one in progress, so
            // the number of pieces can be checked below.
            started += result == FileStream::kReadStarted;
            std::this_thread::yield();
        }
        ASSERT_EQ(result, FileStream::kReadEndOfFile) << c.name;
        EXPECT_EQ(stream->GetBytesRead(), c.expected.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream->GetData()), stream->GetBytesRead()),
                  c.expected);
        if (!c.expected.empty())
        {
            // The size divided by the piece, rounded up. With 4096-byte pages that is 20603 bytes
            // in pieces of 8192: (20603 + 8191) / 8192 = 3 reads.
            EXPECT_EQ(started, int((c.expected.size() + c.piece - 1) / c.piece));
        }
        mSource.CloseFileStream(stream);
        EXPECT_EQ(stream, nullptr);
    }
    EXPECT_EQ(mSource.OpenFileStream("none.bin"), nullptr);

    // Closing a stream while a read is in flight is safe.
    FileStream* stream = mSource.OpenFileStream("stream.bin");
    ASSERT_NE(stream, nullptr);
    // Asks for the whole file in one piece and closes without polling for its end.
    EXPECT_EQ(stream->ReadNext(unsigned(content.size())), FileStream::kReadStarted);
    mSource.CloseFileStream(stream);
}

TEST_F(DirectorySourceTest, AFileLongerThanALengthHoldsIsNotOpened)
{
    // Just past 4 GiB: a length cut to 32 bits would read as its first 141 bytes.
    const uint64_t size = (uint64_t(1) << 32) + 141;
    if (!test::MakeSparseFile(mFolder / "huge.bin", std::string(141, 'h'), size))
    {
        GTEST_SKIP() << "the file system here cannot make a sparse file";
    }
    EXPECT_EQ(mSource.OpenFile("huge.bin", kFileModeRead, nullptr), nullptr);
    // 4294967296 + 141 = 4294967437, so the log must give the full size and not the 141 left after
    // a cut to 32 bits.
    EXPECT_TRUE(mEngine.Logged("huge.bin is 4294967437 bytes"));
    mEngine.Clear();
    EXPECT_EQ(mSource.OpenFileStream("huge.bin"), nullptr);
    EXPECT_TRUE(mEngine.Logged("huge.bin is 4294967437 bytes"));
    // The longest length a file holds still opens whole.
    ASSERT_TRUE(test::MakeSparseFile(mFolder / "longest.bin", "x", 0xFFFFFFFFu));
    // 0xFFFFFFFF is the largest value 32 bits hold, one byte short of 4 GiB, so this marks the
    // exact boundary between opening and refusing.
    File* longest = mSource.OpenFile("longest.bin", kFileModeRead, nullptr);
    ASSERT_NE(longest, nullptr);
    EXPECT_EQ(longest->GetLength(), 0xFFFFFFFFu);
    mSource.CloseFile(longest);
}

TEST(FileStreamDirectory, ReadsWholeFilesOnTmpfs)
{
    // tmpfs refused O_DIRECT before Linux 6.6 (overlay file systems still may); either way the
    // stream reads the whole file there.
    struct statfs info
    {
    };
    const long kTmpfsMagic = 0x01021994;
    if (statfs("/dev/shm", &info) != 0 || long(info.f_type) != kTmpfsMagic)
    {
        GTEST_SKIP() << "no tmpfs at /dev/shm";
    }
    std::string folder = "/dev/shm/engine-io-XXXXXX";
    // mkdtemp replaces the X characters in place, so afterwards the string holds the real folder
    // name.
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    // Read in pieces of 4096 this leaves a last one of 10000 - 8192 = 1808 bytes, so the end of
    // the file does not fall on a block boundary.
    const std::string content(10000, 'q');
    test::WriteBytes(folder + "/data.bin", content);
    FileSourceDirectory source;
    ASSERT_TRUE(source.Attach(folder));
    FileStream* stream = source.OpenFileStream("data.bin");
    ASSERT_NE(stream, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int result = 0;
    while ((result = stream->ReadNext(4096)) != FileStream::kReadEndOfFile &&
           std::chrono::steady_clock::now() < deadline)
    {
        ASSERT_NE(result, FileStream::kReadError);
        std::this_thread::yield();
    }
    EXPECT_EQ(result, FileStream::kReadEndOfFile);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream->GetData()), stream->GetBytesRead()), content);
    source.CloseFileStream(stream);
    std::filesystem::remove_all(folder);
}

TEST_F(DirectorySourceTest, PipesAndLinkedFoldersDoNotStallOrLoop)
{
    ASSERT_EQ(mkfifo((mFolder / "pipe").c_str(), 0600), 0);
    // The link leads back to the root that contains it, so a listing that followed it would
    // descend without end.
    std::filesystem::create_directory_symlink(mFolder.Path(), mFolder / "Levels/loop");
    // A new source, because the fixture's was attached before the pipe and the link existed.
    FileSourceDirectory source;
    ASSERT_TRUE(source.Attach(mFolder.Path()));
    // The link to the root is not followed while listing, yet reachable by name.
    for (const std::string& name : source.GetFileList())
    {
        EXPECT_EQ(name.find("loop"), std::string::npos) << name;
    }
    File* file = source.OpenFile("levels/loop/root.txt", kFileModeRead, nullptr);
    ASSERT_NE(file, nullptr);
    source.CloseFile(file);
    // A pipe opens neither for reading nor for writing, and does not block either way.
    EXPECT_EQ(source.OpenFile("pipe", kFileModeRead, nullptr), nullptr);
    EXPECT_EQ(source.OpenFile("pipe", kFileModeWrite, nullptr), nullptr);
    EXPECT_EQ(source.OpenFileStream("pipe"), nullptr);
}

TEST_F(DirectorySourceTest, LinksLeadingOutOfTheRootAreRefusedUnlessAllowed)
{
    const std::string outside = mFolder.Path() + "-outside";
    test::WriteBytes(outside + "/secret.txt", "secret");
    // The link's text is relative and resolved from the folder holding it, so "../" leads to the
    // sibling. The links below use absolute targets, so both kinds are covered.
    std::filesystem::create_directory_symlink("../" + outside.substr(outside.rfind('/') + 1),
                                              mFolder / "link");
    std::filesystem::create_symlink(outside + "/secret.txt", mFolder / "secretlink.txt");
    // The target does not exist. Opening this name for writing would create the file outside,
    // which a check that looks only at existing targets would miss.
    std::filesystem::create_symlink(outside + "/made.txt", mFolder / "dangling.txt");
    // Absolute as well, but it ends inside the root and must work in both rounds: where a link
    // leads decides, not how it is written.
    std::filesystem::create_directory_symlink(mFolder / "Levels", mFolder / "inner");
    // Every way a name is used: true when it reached the file the name leads to.
    const std::vector<std::pair<const char*, std::function<bool(FileSourceDirectory&, const std::string&)>>>
        uses = {
            {"read",
             [](FileSourceDirectory& s, const std::string& n)
             {
                 File* file = s.OpenFile(n, kFileModeRead, nullptr);
                 const bool opened = file != nullptr;
                 s.CloseFile(file);
                 return opened;
             }},
            {"write",
             [](FileSourceDirectory& s, const std::string& n)
             {
                 // Nothing is written between open and close, so when the open succeeds the file
                 // ends up created or emptied.
                 File* file = s.OpenFile(n, kFileModeWrite, nullptr);
                 const bool opened = file != nullptr;
                 s.CloseFile(file);
                 return opened;
             }},
            {"full path",
             [](FileSourceDirectory& s, const std::string& n)
             {
                 File* file = s.OpenFullFilePath(s.GetFullPath() + n, kFileModeRead);
                 const bool opened = file != nullptr;
                 s.CloseFile(file);
                 return opened;
             }},
            {"stream",
             [](FileSourceDirectory& s, const std::string& n)
             {
                 FileStream* stream = s.OpenFileStream(n);
                 const bool opened = stream != nullptr;
                 s.CloseFileStream(stream);
                 return opened;
             }},
            {"writeable", [](FileSourceDirectory& s, const std::string& n) { return s.IsFileWriteable(n); }},
            {"time",
             [](FileSourceDirectory& s, const std::string& n)
             {
                 FileTime time;
                 return s.GetFileTime(n, time);
             }},
            {"find",
             [](FileSourceDirectory& s, const std::string& n)
             {
                 std::string full;
                 return s.FindFilePath(n, full);
             }},
        };
    // The names, whether each leads out of the root, and whether every use applies (a write
    // creates a file, so only writes and write checks apply to names not there yet).
    const struct
    {
        std::string name;
        bool out;
        bool exists;
    } names[] = {
        {"link/secret.txt", true, true},        {"link/new.txt", true, false},
        {"secretlink.txt", true, true},         {"dangling.txt", true, false},
        {"inner/desert/sand.tex", false, true},
    };
    // The refusing round has to come first: the allowing one creates new.txt and made.txt outside
    // and opens secret.txt for writing, which would spoil the checks that nothing was touched.
    for (bool allowed : {false, true})
    {
        FileSourceDirectory source;
        // Set before attaching, so the listing made from the folder already follows this setting.
        source.AllowLinksOutOfRoot(allowed);
        ASSERT_TRUE(source.Attach(mFolder.Path()));
        for (const auto& c : names)
        {
            for (const auto& [use, call] : uses)
            {
                const bool writes = std::string(use) == "write" || std::string(use) == "writeable";
                if (!c.exists && !writes)
                {
                    continue;
                }
                mEngine.Clear();
                const bool reached = call(source, c.name);
                EXPECT_EQ(reached, allowed || !c.out) << use << " " << c.name << " allowed " << allowed;
                // A name that is not reached must be logged as refused, not just reported as
                // missing, and a name that is reached must log no refusal.
                EXPECT_EQ(mEngine.Logged("Refused file name"), !reached) << use << " " << c.name;
            }
        }
        const mem::vector<std::string>& listed = source.GetFileList();
        EXPECT_EQ(std::count(listed.begin(), listed.end(), "secretlink.txt"), allowed ? 1 : 0);
        // Checked only while links are refused, since the allowed "write" use has opened this file
        // and closed it without writing anything.
        if (!allowed)
        {
            EXPECT_EQ(test::ReadFile(outside + "/secret.txt"), "secret");
        }
        // The allowed "write" use makes these files through the links; in the refused round they
        // must not appear at all.
        EXPECT_EQ(std::filesystem::exists(outside + "/new.txt"), allowed);
        EXPECT_EQ(std::filesystem::exists(outside + "/made.txt"), allowed);
    }
    // Allowing links on an attached source lists what it refused at attach.
    mSource.AllowLinksOutOfRoot(true);
    EXPECT_EQ(std::count(mSource.GetFileList().begin(), mSource.GetFileList().end(), "secretlink.txt"), 1);
    std::filesystem::remove_all(outside);
}

// Existence answers follow the tree as it changes after attaching, and a folder or file swapped
// for a link out of the root is refused however recently its name was found.
TEST_F(DirectorySourceTest, ExistenceFollowsChangesAndNeverCrossesLinksOutOfTheRoot)
{
    const std::string outside = mFolder.Path() + "-outside";
    const std::string leaf = outside.substr(outside.rfind('/') + 1);
    // Has the same name as the file inside, so if the swapped folder were followed the name would
    // be found and wrongly reported as existing.
    test::WriteBytes(outside + "/Sand.TEX", "outside sand");
    test::WriteBytes(outside + "/secret.txt", "secret");
    const std::string desert = mFolder / "Levels/Desert";
    // The steps build on one another, each starting from the tree the one before left, so their
    // order matters. "exists" and "refused" are separate because a missing file or a folder gives
    // false without a refusal, while a link out gives false and logs one.
    const struct
    {
        const char* change;
        std::function<void()> apply;
        std::string name;
        bool exists;
        bool refused;
    } steps[] = {
        {"as attached", [] {}, "levels/desert/sand.tex", true, false},
        {"as attached", [] {}, "root.txt", true, false},
        {"as attached", [] {}, "levels/desert/none.tex", false, false},
        {"as attached", [] {}, "levels/desert", false, false},
        {"as attached", [] {}, "levels/none/sand.tex", false, false},
        {"file removed", [&] { std::filesystem::remove(desert + "/Sand.TEX"); }, "levels/desert/sand.tex",
         false, false},
        {"file made again", [&] { test::WriteBytes(desert + "/Sand.TEX", "sand"); }, "levels/desert/sand.tex",
         true, false},
        {"folder made again",
         [&]
         {
             // The folder comes back under the same path but is a different one, so anything
             // remembered about the old folder must not decide the answer.
             std::filesystem::remove_all(desert);
             test::WriteBytes(desert + "/Sand.TEX", "sand");
         },
         "levels/desert/sand.tex", true, false},
        {"file added", [&] { test::WriteBytes(desert + "/Dune.TEX", "dune"); }, "levels/desert/dune.tex",
         true, false},
        {"absolute link inside",
         [&] { std::filesystem::create_symlink(mFolder / "numbers.bin", mFolder / "alias.bin"); },
         "alias.bin", true, false},
        {"folder swapped for a link out",
         [&]
         {
             std::filesystem::remove_all(desert);
             // Resolved from Levels, where the link stands, so two steps up are needed to leave
             // the root. The link that replaces root.txt below stands in the root itself and needs
             // only one.
             std::filesystem::create_directory_symlink("../../" + leaf, desert);
         },
         "levels/desert/sand.tex", false, true},
        {"file swapped for a link out",
         [&]
         {
             std::filesystem::remove(mFolder / "root.txt");
             std::filesystem::create_symlink("../" + leaf + "/secret.txt", mFolder / "root.txt");
         },
         "root.txt", false, true},
    };
    for (const auto& step : steps)
    {
        step.apply();
        // The second look finds what the first one left behind.
        for (int look = 0; look < 2; ++look)
        {
            // Cleared before each look, so the second one has to log its own refusal and cannot
            // pass on the first one's message.
            mEngine.Clear();
            EXPECT_EQ(mSource.DoesFileExist(step.name), step.exists) << step.change << " " << step.name;
            EXPECT_EQ(mEngine.Logged("Refused file name"), step.refused) << step.change << " " << step.name;
        }
    }
    std::filesystem::remove_all(outside);
}

TEST(FileSystem, AllowingLinksOutOfFoldersReachesEverySourceAddedBeforeAndAfter)
{
    CapturingEngine engine;
    ScratchFolder folder;
    const std::string outside = folder.Path() + "-outside";
    test::WriteBytes(outside + "/secret.txt", "secret");
    // The placeholders exist only to create folders a and b, which the links are then placed in.
    test::WriteBytes(folder / "a/placeholder", "");
    test::WriteBytes(folder / "b/placeholder", "");
    std::filesystem::create_directory_symlink(outside, folder / "a/link");
    std::filesystem::create_directory_symlink(outside, folder / "b/link");
    FileSystem files;
    ASSERT_TRUE(
        files.AddSource(FileSystem::kPartitionMain, folder.Path() + "/a", nullptr, false, false, false));
    // Links out of a folder are refused until they are allowed.
    EXPECT_FALSE(files.DoesFileExist("link/secret.txt"));
    files.AllowLinksOutOfFolders(true);
    EXPECT_TRUE(files.DoesFileExist("link/secret.txt"));
    ASSERT_TRUE(
        files.AddSource(FileSystem::kPartitionMod, folder.Path() + "/b", nullptr, false, false, false));
    std::string full;
    ASSERT_TRUE(files.FindFullFilePath("link/secret.txt", full));
    // Both folders hold the link, so a path through b shows that the source added after the change
    // follows the setting, and that the mod partition is preferred to the main one here.
    EXPECT_TRUE(full.ends_with("/b/link/secret.txt")) << full;
    files.AllowLinksOutOfFolders(false);
    // False only if both sources refuse again, so turning the setting off must reach both of them.
    EXPECT_FALSE(files.DoesFileExist("link/secret.txt"));
    std::filesystem::remove_all(outside);
}
