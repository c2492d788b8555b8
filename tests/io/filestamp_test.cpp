#include "io/filestamp.h"

#include "io/atomicfile.h"
#include "iotestutil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace GAME;
using GAME::test::ReadFile;
using GAME::test::WriteBytes;

namespace
{

// A tool's rewrite in place: the same length, its modification time put back after.
void RewriteInPlace(const std::string& path, const std::string& bytes)
{
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
}

// The stamp as a kernel that keeps its times to a tick would have left it, had the rewrite
// come within the tick the stamp was taken in: the times it holds are the file's now.
FileStamp WithinTheTick(FileStamp stamp, const std::string& path)
{
    struct stat now;
    if (::stat(path.c_str(), &now) == 0)
    {
        stamp.modified = int64_t(now.st_mtim.tv_sec) * 1000000000 + int64_t(now.st_mtim.tv_nsec);
        stamp.changed = int64_t(now.st_ctim.tv_sec) * 1000000000 + int64_t(now.st_ctim.tv_nsec);
    }
    return stamp;
}

} // namespace

// A file rewritten within the tick its stamp was taken in shows the kernel the same stamp: only
// its bytes tell it from the file stamped. A file long unwritten is held by its stamp alone.
TEST(FileStamp, AFileRewrittenWithinTheTickOfItsStampIsToldByItsBytes)
{
    enum class Taken
    {
        kAtLoad,     // the stamp of the file at the path, as a load takes it before its read
        kAtWrite,    // the stamp a write hands back
        kLongUnused, // at load, of a file whose times are an hour old
    };
    struct Case
    {
        const char* what;
        Taken taken;
        const char* rewrite; // null: left as it was
        bool asStamped;
    };
    const Case cases[] = {
        // --- left as it was
        {"a load's stamp, untouched", Taken::kAtLoad, nullptr, true},
        {"a write's stamp, untouched", Taken::kAtWrite, nullptr, true},
        {"a long unused file's stamp, untouched", Taken::kLongUnused, nullptr, true},
        // --- written again within the tick
        {"a load's stamp, the same bytes again", Taken::kAtLoad, "AAAA", true},
        {"a write's stamp, the same bytes again", Taken::kAtWrite, "AAAA", true},
        {"a load's stamp, other bytes of the same length", Taken::kAtLoad, "BBBB", false},
        {"a write's stamp, other bytes of the same length", Taken::kAtWrite, "BBBB", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        test::ScratchFolder folder("filestamp");
        const std::string path = folder / "w.sd";
        FileStamp stamp;
        if (c.taken == Taken::kAtWrite)
        {
            ASSERT_TRUE(AtomicWriteFile(path, "AAAA", 4, false, &stamp));
        }
        else
        {
            WriteBytes(path, "AAAA");
            if (c.taken == Taken::kLongUnused)
            {
                struct timespec old[2];
                ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &old[0]), 0);
                old[0].tv_sec -= 3600;
                old[1] = old[0];
                ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
            }
            stamp = GetFileStamp(path);
        }
        ASSERT_TRUE(stamp.exists);
        if (c.rewrite != nullptr)
        {
            RewriteInPlace(path, c.rewrite);
            ASSERT_EQ(ReadFile(path), c.rewrite);
        }
        EXPECT_EQ(IsFileAsStamped(path, WithinTheTick(stamp, path)), c.asStamped);
    }
}

// What a stamp's taker read or wrote is told from other bytes of every length and at every
// place, words and the bytes past the last whole one alike; a stamp with none noted holds none.
TEST(FileStamp, TheNotedContentHoldsOnlyForTheSameBytes)
{
    std::string read(100, '\0');
    for (size_t i = 0; i < read.size(); ++i)
    {
        read[i] = char(i * 37 + 11);
    }
    FileStamp stamp;
    NoteContent(stamp, read.data(), read.size());
    const auto flipped = [&read](size_t at)
    {
        std::string bytes = read;
        bytes[at] = char(bytes[at] ^ 0x01);
        return bytes;
    };
    struct Case
    {
        const char* what;
        std::string now;
        bool holds;
    };
    const Case cases[] = {
        {"the same bytes", read, true},
        {"the first byte changed", flipped(0), false},
        {"a byte of the second lane changed", flipped(9), false},
        {"a byte of the last whole word changed", flipped(95), false},
        {"a byte past the last whole word changed", flipped(98), false},
        {"the last byte changed", flipped(99), false},
        {"one byte fewer", read.substr(0, 99), false},
        {"a zero byte more", read + std::string(1, '\0'), false},
        {"two words swapped", read.substr(8, 8) + read.substr(0, 8) + read.substr(16), false},
        {"nothing", std::string(), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(HoldsNotedContent(stamp, c.now.data(), c.now.size()), c.holds);
    }
    EXPECT_FALSE(HoldsNotedContent(FileStamp(), read.data(), read.size())) << "none noted";
    FileStamp empty;
    NoteContent(empty, nullptr, 0);
    EXPECT_TRUE(HoldsNotedContent(empty, nullptr, 0)) << "an empty file read";
    EXPECT_FALSE(HoldsNotedContent(empty, read.data(), 1));
}

// A write's stamp notes the bytes it put there, so that a file only touched since is told from
// one another rewrote.
TEST(FileStamp, AWritesStampNotesTheBytesItWrote)
{
    test::ScratchFolder folder("filestamp-content");
    const std::string path = folder / "written.bin";
    FileStamp written;
    ASSERT_TRUE(AtomicWriteFile(path, "the bytes written", 17, false, &written));
    EXPECT_TRUE(HoldsNotedContent(written, "the bytes written", 17));
    EXPECT_FALSE(HoldsNotedContent(written, "the bytes rewritten", 19));
}
