#include "platform/atomicreplace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace GAME
{

namespace
{

bool FailStep(std::string* error, const char* step, const std::string& path)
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

// Writes the bytes to a new file and flushes them; nothing is left behind on failure.
bool WriteNewFile(const std::string& path, const void* data, size_t size)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        return false;
    }
    const bool written = WriteAll(fd, data, size) && fsync(fd) == 0;
    const int writeErrno = errno;
    const bool closed = close(fd) == 0;
    if (!written || !closed)
    {
        const int reason = written ? errno : writeErrno;
        unlink(path.c_str());
        errno = reason;
        return false;
    }
    return true;
}

bool IsRegularFile(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The next backup is made beside the old one, under its own name, so that a failure before the
// target is replaced leaves the old backup untouched; a hard link costs nothing, a copy is the
// fall-back where links are refused.
bool MakeBackup(const std::string& path, const std::string& backup)
{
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
    return readOk && WriteNewFile(backup, bytes.data(), bytes.size());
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
    if (!WriteNewFile(temporary, data, size))
    {
        return FailStep(error, "cannot write", temporary);
    }
    // Only a file has a previous version to keep; a directory or device in its place is left to
    // make the rename fail.
    const std::string backup = path + ".bak";
    const std::string newBackup = backup + ".tmp";
    const bool keepBackup = (flags & kAtomicReplaceKeepBackup) != 0 && IsRegularFile(path);
    if (keepBackup && !MakeBackup(path, newBackup))
    {
        FailStep(error, "cannot keep a backup of", path);
        unlink(temporary.c_str());
        return false;
    }
    if (rename(temporary.c_str(), path.c_str()) != 0)
    {
        FailStep(error, "cannot replace", path);
        unlink(temporary.c_str());
        if (keepBackup)
        {
            unlink(newBackup.c_str());
        }
        return false;
    }
    // The new version is in place: only now does the backup move on. Should that fail, the
    // older backup stays and the write still succeeded.
    if (keepBackup && rename(newBackup.c_str(), backup.c_str()) != 0)
    {
        unlink(newBackup.c_str());
    }
    if ((flags & kAtomicReplaceCommit) != 0)
    {
        SyncDirectoryOf(path);
    }
    return true;
}

} // namespace GAME
