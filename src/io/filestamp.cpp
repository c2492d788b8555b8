#include "io/filestamp.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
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
