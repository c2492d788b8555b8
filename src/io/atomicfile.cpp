#include "io/atomicfile.h"

#include "engine/core/log.h"
#include "platform/atomicreplace.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace GAME
{

namespace fs = std::filesystem;

bool AtomicWriteFile(const std::string& path, const void* data, unsigned int length, bool commit,
                     FileStamp* written)
{
    std::string error;
    const unsigned flags = kAtomicReplaceKeepBackup | (commit ? kAtomicReplaceCommit : 0u);
    struct stat status = {};
    if (!ReplaceFileAtomically(path, data, length, flags, &error, &status))
    {
        LogRelease(kLogError, "AtomicWriteFile: %s", error.c_str());
        return false;
    }
    if (written != nullptr)
    {
        *written = GetFileStamp(status, data, length);
    }
    return true;
}

namespace
{

bool WriteAllAt(int fd, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    off_t offset = 0;
    while (size > 0)
    {
        const ssize_t written = pwrite(fd, bytes, size, offset);
        if (written < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return false;
        }
        bytes += written;
        offset += written;
        size -= size_t(written);
    }
    return true;
}

enum class Room
{
    kReserved, // the file can take the bytes
    kRefused,  // it cannot: errno says why
    kUnknown,  // the file system reserves no room ahead of a write
};

// Whether a file may take `length` bytes before any of them is written: within the process's
// limit on a file's size, and with the disk's blocks for them reserved where the file system
// reserves them. What cannot be reserved is found out before the file is touched, not half way
// through the write.
Room ReserveRoom(int fd, unsigned int length)
{
    if (!IsWithinFileSizeLimit(length))
    {
        return Room::kRefused;
    }
    if (length == 0)
    {
        return Room::kReserved;
    }
    // Where overwritten blocks are written anew elsewhere, the reservation below succeeds over
    // the blocks the file already has and keeps nothing for writing over them: a full disk would
    // stop the write half way. A file with no bytes yet has none to lose: its reservation goes on,
    // so that a refusal still shows before the write.
    struct statfs fileSystem;
    struct stat status;
    if (fstatfs(fd, &fileSystem) == 0 && CopiesOnOverwrite(long(fileSystem.f_type)) &&
        fstat(fd, &status) == 0 && status.st_size > 0)
    {
        return Room::kUnknown;
    }
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(length)) == 0)
    {
        return Room::kReserved;
    }
    return errno == EOPNOTSUPP || errno == ENOSYS ? Room::kUnknown : Room::kRefused;
}

// An in-place writer holds the file only while it writes and flushes it; one held longer is a
// program that keeps it (a stuck process, a tool holding it open), which must not hang a save.
// The wait is the sum of the pauses, not read off a clock, so that a clock held still cannot
// make it endless; the pauses start short, as a writer taking turns lets go within moments.
constexpr int kLockWaitMilliseconds = 5000;
constexpr int kLockLongestPauseMilliseconds = 16;

// False when another holder keeps the file's exclusive lock past the wait; true once it is
// held, and where the file system keeps no locks.
bool LockForWrite(int fd)
{
    int waited = 0;
    int pause = 1;
    for (;;)
    {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        {
            return true;
        }
        if (errno == EINTR)
        {
            continue;
        }
        if (errno != EWOULDBLOCK)
        {
            return true;
        }
        if (waited >= kLockWaitMilliseconds)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        waited += pause;
        pause = std::min(pause * 2, kLockLongestPauseMilliseconds);
    }
}

} // namespace

bool CopiesOnOverwrite(long fileSystemType)
{
    // bcachefs and ZFS are not named in every kernel's <linux/magic.h> (ZFS is in none), so their
    // numbers are written out. XFS copies only blocks a reflink shares, which statfs cannot
    // tell; a write through a temporary is safe wherever, only slower.
    constexpr uint32_t kBcachefsMagic = 0xca451a4e;
    constexpr uint32_t kZfsMagic = 0x2fc12fc1;
    switch (uint32_t(fileSystemType))
    {
    case BTRFS_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case kBcachefsMagic:
    case kZfsMagic:
        return true;
    default:
        return false;
    }
}

bool WriteWholeFile(const std::string& path, const void* data, unsigned int length, bool commit)
{
    // Opened without truncation: the old bytes stay until the new ones are sure to fit, then are
    // written over and the tail cut, so that a write refused for room leaves the file as it was.
    bool created = false;
    const int fd = OpenForWholeWrite(path, created);
    if (fd < 0)
    {
        LogRelease(kLogError, "Cannot create %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    const bool written = WriteWholeFile(fd, path, data, length, commit);
    if (!written && created)
    {
        RemoveIfLeftEmpty(fd, path);
    }
    if (close(fd) != 0 && written)
    {
        LogRelease(kLogError, "Cannot write %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    return written;
}

bool WriteWholeFile(int fd, const std::string& path, const void* data, unsigned int length, bool commit)
{
    // Another in-place writer's cut of the tail, landing between this one's bytes and its own
    // cut, would leave the file part one write and part zeros: each holds the file from its room
    // check until its bytes are flushed and closed. Where the file system keeps no locks, the
    // write goes on unguarded, as it did before.
    if (!LockForWrite(fd))
    {
        LogRelease(kLogError,
                   "Cannot write %s: another program has held it locked for %d s; it is left as it was",
                   path.c_str(), kLockWaitMilliseconds / 1000);
        return false;
    }
    struct stat status;
    const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (!regular)
    {
        // A pipe or a device takes bytes without keeping them as a file, or holds the write.
        LogRelease(kLogError, "Cannot write %s: it is not a regular file", path.c_str());
        return false;
    }
    // Another program may have put something else at the name since the descriptor was opened
    // (a link out of the folder, a pipe): the bytes are meant for the file opened, and a rename
    // below would put them over whatever the name names now.
    struct stat named;
    if (stat(path.c_str(), &named) != 0 || named.st_dev != status.st_dev || named.st_ino != status.st_ino)
    {
        LogRelease(kLogError, "Cannot write %s: the name no longer names the file opened for the write",
                   path.c_str());
        return false;
    }
    // A file with another name besides this one (a snapshot the user linked) is written beside
    // and renamed over this name, so that the other keeps the bytes it held.
    const Room room = status.st_nlink > 1 ? Room::kUnknown : ReserveRoom(fd, length);
    if (room == Room::kUnknown)
    {
        // A disk that fills half way through would leave the file cut between new bytes and old:
        // without room reserved, the new bytes are written beside it and renamed over it.
        std::string error;
        if (!ReplaceFileAtomically(path, data, length, commit ? kAtomicReplaceCommit : 0u, &error))
        {
            LogRelease(kLogError, "Cannot write %s: %s", path.c_str(), error.c_str());
            return false;
        }
        chmod(path.c_str(), status.st_mode & 07777);
        return true;
    }
    bool written = room == Room::kReserved;
    if (written)
    {
        written = WriteAllAt(fd, data, length) && ftruncate(fd, off_t(length)) == 0;
    }
    if (written && commit)
    {
        written = fsync(fd) == 0;
    }
    if (!written)
    {
        LogRelease(kLogError, "Cannot write %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

int OpenForWholeWrite(const std::string& path, bool& created)
{
    // Not blocking: a pipe put at the name would hold the open until something reads it. Made
    // exclusively first, so that a refused write knows whether the file is its own to take away.
    constexpr int kFlags = O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC;
    int fd = open(path.c_str(), kFlags | O_EXCL, 0666);
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST)
    {
        fd = open(path.c_str(), kFlags, 0666);
    }
    return fd;
}

void RemoveIfLeftEmpty(int fd, const std::string& path)
{
    const int reason = errno;
    // Another in-place writer that opened the new file meanwhile holds its lock while it writes.
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    struct stat opened;
    struct stat named;
    if (!held && fstat(fd, &opened) == 0 && opened.st_size == 0 && lstat(path.c_str(), &named) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
    {
        unlink(path.c_str());
    }
    errno = reason;
}

bool HasRoomForWholeFile(int fd, unsigned int length)
{
    return ReserveRoom(fd, length) != Room::kRefused;
}

bool AtomicRecoverFile(const std::string& path)
{
    RemoveStaleTemporaries(path);
    std::error_code error;
    if (fs::is_regular_file(path, error) || fs::is_directory(path, error))
    {
        return fs::is_regular_file(path, error);
    }
    const std::string backupName = path + ".bak";
    struct stat named;
    if (lstat(backupName.c_str(), &named) != 0)
    {
        return false;
    }
    // Only a backup a write of this file marked is taken for it: "<path>.bak" may be the user's
    // own file, or one an earlier build left unmarked, and either stays as it is.
    const int fd = open(backupName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || !IsBackupMadeFor(fd, path))
    {
        LogRelease(kLogWarning,
                   "Kept %s, which is no backup of %s that this engine made; %s was not restored",
                   backupName.c_str(), path.c_str(), path.c_str());
        if (fd >= 0)
        {
            close(fd);
        }
        return false;
    }
    // Copied, not renamed, so the backup survives until a later write replaces it; copied
    // through a temporary file, so a crash during the copy cannot leave half a file at `path`
    // that the next recovery would take for a complete one; and made only where no file is,
    // so a writer that put a new version there meanwhile keeps it.
    std::string bytes;
    char buffer[65536];
    bool read = true;
    for (;;)
    {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
        {
            continue;
        }
        if (count <= 0)
        {
            read = count == 0;
            break;
        }
        bytes.append(buffer, size_t(count));
    }
    const int readErrno = errno;
    close(fd);
    if (!read)
    {
        LogRelease(kLogError, "Cannot read the backup %s: %s", backupName.c_str(), std::strerror(readErrno));
    }
    else
    {
        ReplaceFileAtomically(path, bytes.data(), bytes.size(), kAtomicReplaceCreateOnly);
    }
    return fs::is_regular_file(path, error);
}

} // namespace GAME
