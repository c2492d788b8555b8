#include "platform/atomicreplace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace GAME
{

namespace
{

bool Fail(std::string* error, const char* step, const std::string& path)
{
    if (error != nullptr)
    {
        *error = std::string(step) + " " + path + ": " + std::strerror(errno);
    }
    return false;
}

bool WriteAll(int fd, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// The backup is taken before the rename so that some name always holds a complete old version;
// a hard link costs nothing, a copy is the fall-back where links are refused.
bool KeepBackup(const std::string& path)
{
    const std::string backup = path + ".bak";
    if (access(path.c_str(), F_OK) != 0)
    {
        return true;
    }
    unlink(backup.c_str());
    if (link(path.c_str(), backup.c_str()) == 0)
    {
        return true;
    }
    FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr)
    {
        return false;
    }
    std::string bytes;
    char buffer[65536];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, in)) > 0)
    {
        bytes.append(buffer, count);
    }
    const bool readOk = std::ferror(in) == 0;
    std::fclose(in);
    return readOk && ReplaceFileAtomically(backup, bytes.data(), bytes.size(), 0);
}

void SyncDirectoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        fsync(fd);
        close(fd);
    }
}

} // namespace

bool ReplaceFileAtomically(const std::string& path, const void* data, size_t size, unsigned flags,
                           std::string* error)
{
    const std::string temporary = path + ".tmp";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        return Fail(error, "cannot create", temporary);
    }
    const bool written = WriteAll(fd, data, size) && fsync(fd) == 0;
    const int writeErrno = errno;
    const bool closed = close(fd) == 0;
    if (!written || !closed)
    {
        errno = written ? errno : writeErrno;
        Fail(error, "cannot write", temporary);
        unlink(temporary.c_str());
        return false;
    }
    if ((flags & kAtomicReplaceKeepBackup) != 0 && !KeepBackup(path))
    {
        Fail(error, "cannot keep a backup of", path);
        unlink(temporary.c_str());
        return false;
    }
    if (rename(temporary.c_str(), path.c_str()) != 0)
    {
        Fail(error, "cannot replace", path);
        unlink(temporary.c_str());
        return false;
    }
    if ((flags & kAtomicReplaceCommit) != 0)
    {
        SyncDirectoryOf(path);
    }
    return true;
}

} // namespace GAME
