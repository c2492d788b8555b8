#include "io/filestamp.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace GAME
{

namespace
{

// Wider than any tick a local file system keeps its times to (one second on ext2/3/4 with small
// inodes), with room for the file system's clock running behind the system's.
constexpr int64_t kRacyNanoseconds = 2000000000;
// A file past this is not read to digest it; its racy stamp holds nothing, and the save weighs it.
constexpr uint64_t kLongestDigested = UINT32_MAX;

constexpr uint64_t kDigestBasis = 14695981039346656037ull;

uint64_t DigestBytes(uint64_t digest, const void* data, size_t length)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < length; ++i)
    {
        digest = (digest ^ bytes[i]) * 1099511628211ull;
    }
    return digest;
}

// A file's content is digested whole at every load that notes it: four lanes of 8-byte words
// keep the multiplies apart, many times the pace of the byte-wise digest above. Each
// step is one-to-one in its lane, so bytes that differ in one word never digest the same.
uint64_t DigestContent(const void* data, size_t length)
{
    constexpr uint64_t kPrime = 1099511628211ull;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    uint64_t lanes[4] = {kDigestBasis, kDigestBasis + 1, kDigestBasis + 2, kDigestBasis + 3};
    size_t i = 0;
    for (; length - i >= sizeof lanes; i += sizeof lanes)
    {
        for (size_t k = 0; k < 4; ++k)
        {
            uint64_t word;
            std::memcpy(&word, bytes + i + 8 * k, 8);
            lanes[k] = (lanes[k] ^ word) * kPrime;
            lanes[k] ^= lanes[k] >> 29;
        }
    }
    uint64_t digest = DigestBytes(kDigestBasis, lanes, sizeof lanes);
    digest = DigestBytes(digest, bytes + i, length - i);
    const uint64_t size = length;
    return DigestBytes(digest, &size, sizeof size);
}

// The digest of the open file's bytes, while they stay those of the file `stamp` describes: a
// write during the read, or another file there, leaves it false.
bool DigestOpenFile(int fd, const FileStamp& stamp, uint64_t& digest)
{
    if (stamp.size > kLongestDigested)
    {
        return false;
    }
    digest = kDigestBasis;
    char buffer[65536];
    uint64_t total = 0;
    for (;;)
    {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
        {
            continue;
        }
        if (count < 0)
        {
            return false;
        }
        if (count == 0)
        {
            break;
        }
        total += uint64_t(count);
        if (total > stamp.size)
        {
            return false;
        }
        digest = DigestBytes(digest, buffer, size_t(count));
    }
    struct stat after;
    return total == stamp.size && ::fstat(fd, &after) == 0 && GetFileStamp(after) == stamp;
}

FileStamp StampOf(const struct stat& info)
{
    FileStamp stamp;
    stamp.exists = true;
    stamp.device = uint64_t(info.st_dev);
    stamp.inode = uint64_t(info.st_ino);
    stamp.size = uint64_t(info.st_size);
    stamp.modified = int64_t(info.st_mtim.tv_sec) * 1000000000 + int64_t(info.st_mtim.tv_nsec);
    // A tool that puts the modification time back after its write cannot put this back.
    stamp.changed = int64_t(info.st_ctim.tv_sec) * 1000000000 + int64_t(info.st_ctim.tv_nsec);
    // Times ahead of the clock count as racy too: they say nothing of what came after them.
    struct timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int64_t taken = int64_t(now.tv_sec) * 1000000000 + int64_t(now.tv_nsec);
    stamp.racy = std::max(stamp.modified, stamp.changed) > taken - kRacyNanoseconds;
    return stamp;
}

int OpenToDigest(const std::string& path)
{
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

} // namespace

FileStamp GetFileStamp(const std::string& path)
{
    struct stat info;
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
    {
        return FileStamp();
    }
    FileStamp stamp = StampOf(info);
    if (!stamp.racy || !S_ISREG(info.st_mode))
    {
        return stamp;
    }
    // The stamp describes the file opened, so that the bytes digested are that file's.
    const int fd = OpenToDigest(path);
    struct stat opened;
    if (fd < 0 || ::fstat(fd, &opened) != 0)
    {
        if (fd >= 0)
        {
            ::close(fd);
        }
        return stamp;
    }
    stamp = StampOf(opened);
    stamp.racy = true;
    stamp.digested = S_ISREG(opened.st_mode) && DigestOpenFile(fd, stamp, stamp.digest);
    ::close(fd);
    return stamp;
}

FileStamp GetFileStamp(const struct stat& status, const void* data, size_t length)
{
    if (status.st_nlink == 0)
    {
        return FileStamp();
    }
    FileStamp stamp = StampOf(status);
    if ((data != nullptr || length == 0) && uint64_t(length) == stamp.size)
    {
        NoteContent(stamp, data, length);
        if (stamp.racy)
        {
            stamp.digested = true;
            stamp.digest = DigestBytes(kDigestBasis, data, length);
        }
    }
    return stamp;
}

void NoteContent(FileStamp& stamp, const void* data, size_t length)
{
    stamp.contentNoted = data != nullptr || length == 0;
    stamp.contentSize = stamp.contentNoted ? uint64_t(length) : 0;
    stamp.content = stamp.contentNoted ? DigestContent(data, length) : 0;
}

bool HoldsNotedContent(const FileStamp& stamp, const void* data, size_t length)
{
    return stamp.contentNoted && (data != nullptr || length == 0) && uint64_t(length) == stamp.contentSize &&
           DigestContent(data, length) == stamp.content;
}

bool IsFileAsStamped(const std::string& path, const FileStamp& stamp)
{
    struct stat info;
    if (!stamp.exists || path.empty() || ::stat(path.c_str(), &info) != 0 || StampOf(info) != stamp)
    {
        return false;
    }
    if (!stamp.racy)
    {
        return true;
    }
    if (!stamp.digested)
    {
        return false;
    }
    const int fd = OpenToDigest(path);
    if (fd < 0)
    {
        return false;
    }
    uint64_t digest = 0;
    struct stat opened;
    const bool same = ::fstat(fd, &opened) == 0 && StampOf(opened) == stamp &&
                      DigestOpenFile(fd, stamp, digest) && digest == stamp.digest;
    ::close(fd);
    return same;
}

ReplacedBytes::~ReplacedBytes()
{
    clear();
}

void ReplacedBytes::clear()
{
    if (mBytes != nullptr)
    {
        ::munmap(const_cast<char*>(mBytes), mSize);
    }
    mBytes = nullptr;
    mSize = 0;
}

bool ReplacedBytes::Map(int fd, size_t size)
{
    clear();
    if (size == 0)
    {
        return true;
    }
    void* view = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (view == MAP_FAILED)
    {
        return false;
    }
    mBytes = static_cast<const char*>(view);
    mSize = size;
    return true;
}

ReplacedFile ReadReplacedFile(const std::string& path, ReplacedBytes& bytes, uint64_t& size)
{
    bytes.clear();
    size = 0;
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
    {
        return errno == ENOENT || errno == ENOTDIR ? ReplacedFile::kRead : ReplacedFile::kUnreadable;
    }
    if (S_ISDIR(info.st_mode))
    {
        return ReplacedFile::kRead;
    }
    // A pipe or a device would hold the save on its open or its read for as long as nobody
    // writes to it, and then be weighed for what happened to come through it.
    if (!S_ISREG(info.st_mode))
    {
        return ReplacedFile::kUnreadable;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat opened;
    if (fd < 0 || ::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))
    {
        if (fd >= 0)
        {
            ::close(fd);
        }
        return ReplacedFile::kUnreadable;
    }
    // The length of the file opened, not of the one stat saw at the name before.
    size = uint64_t(opened.st_size);
    if (size > UINT32_MAX)
    {
        ::close(fd);
        return ReplacedFile::kTooLong;
    }
    // Mapped, not copied: a file of gigabytes, most of it never read by the weigh's reader, costs
    // the pages that reader reaches, and one that cannot be mapped is refused, not a failed
    // allocation.
    const bool mapped = bytes.Map(fd, size_t(size));
    ::close(fd);
    return mapped ? ReplacedFile::kRead : ReplacedFile::kUnreadable;
}

} // namespace GAME
