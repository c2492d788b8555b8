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
