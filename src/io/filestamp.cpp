#include "io/filestamp.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace GAME
{

namespace
{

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
    return stamp;
}

} // namespace

FileStamp GetFileStamp(const std::string& path)
{
    struct stat info;
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
    {
        return FileStamp();
    }
    return StampOf(info);
}

FileStamp GetFileStamp(const struct stat& status)
{
    return status.st_nlink != 0 ? StampOf(status) : FileStamp();
}

bool IsFileAsStamped(const std::string& path, const FileStamp& stamp)
{
    return stamp.exists && GetFileStamp(path) == stamp;
}

ReplacedFile ReadReplacedFile(const std::string& path, std::string& bytes, uint64_t& size)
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
    size = uint64_t(info.st_size);
    if (size > UINT32_MAX)
    {
        return ReplacedFile::kTooLong;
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
    // Read to its end, not to the length stat gave: a file that grows meanwhile is weighed whole.
    char block[65536];
    for (;;)
    {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR)
        {
            continue;
        }
        if (got < 0)
        {
            ::close(fd);
            bytes.clear();
            return ReplacedFile::kUnreadable;
        }
        if (bytes.size() + size_t(got) > UINT32_MAX)
        {
            ::close(fd);
            size = bytes.size() + size_t(got);
            bytes.clear();
            return ReplacedFile::kTooLong;
        }
        if (got == 0)
        {
            break;
        }
        bytes.append(block, size_t(got));
    }
    ::close(fd);
    return ReplacedFile::kRead;
}

} // namespace GAME
