#include "platform/atomicreplace.h"

#include "engine/core/log.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace GAME
{

namespace
{

// Each write's temporary files are the target's name, one of these marks and a token of its own:
// "." and 16 lower-case hex digits. Older builds wrote every write through the marks alone.
constexpr char kTemporaryMark[] = ".tmp";
constexpr char kBackupMark[] = ".bak.tmp";
constexpr size_t kTokenDigits = 16;
// A name another file holds is drawn again; past this many draws the step fails.
constexpr int kNameAttempts = 64;
// Set on each backup, with the name of the file it keeps: "<target>.bak" may be a file of the
// user's own (the world "town" beside the world "town.bak"), and only a file carrying the mark for
// this target is a backup a write may replace.
constexpr char kBackupAttribute[] = "user.engine.backup-of";
constexpr char kBackupSuffix[] = ".bak";

bool FailStep(std::string* error, const char* step, const std::string& path)
{
    if (error != nullptr)
    {
        *error = std::string(step) + " " + path + ": " + std::strerror(errno);
    }
    return false;
}

// Tokens differ within a process by construction and between processes by the random salt; the
// exclusive creation settles any clash that is left (a forked child, a salt without randomness).
std::string NewToken()
{
    static const uint64_t salt = []
    {
        uint64_t value = 0;
        if (getrandom(&value, sizeof value, GRND_NONBLOCK) != ssize_t(sizeof value))
        {
            value = (uint64_t(getpid()) << 32) ^ uint64_t(std::time(nullptr));
        }
        return value;
    }();
    static std::atomic<uint64_t> count{0};
    // Multiplying by an odd number is one-to-one, so no two counts give one token.
    const uint64_t token = salt ^ (count.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    char digits[kTokenDigits + 2];
    std::snprintf(digits, sizeof digits, ".%016" PRIx64, token);
    return digits;
}

bool IsToken(const char* text)
{
    if (text[0] != '.')
    {
        return false;
    }
    for (size_t i = 1; i <= kTokenDigits; ++i)
    {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
        {
            return false;
        }
    }
    return text[kTokenDigits + 1] == '\0';
}

// A name a write of `base` makes for its temporary files. The older builds' names, the marks
// without a token, are left alone: a user may name a file so, and a stale one only takes room.
bool IsTemporaryOf(const char* name, const std::string& base)
{
    if (std::strncmp(name, base.c_str(), base.size()) != 0)
    {
        return false;
    }
    const char* rest = name + base.size();
    for (const char* mark : {kTemporaryMark, kBackupMark})
    {
        const size_t length = std::strlen(mark);
        if (std::strncmp(rest, mark, length) == 0 && IsToken(rest + length))
        {
            return true;
        }
    }
    return false;
}

bool IsSameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A temporary file this write made. It holds a shared lock on the file while the write lives, which
// tells RemoveStaleTemporaries that a writer still needs it, and removes the file again unless it
// was renamed away.
class HeldTemporary
{
public:
    HeldTemporary() = default;
    ~HeldTemporary() { Remove(); }
    HeldTemporary(const HeldTemporary&) = delete;
    HeldTemporary& operator=(const HeldTemporary&) = delete;

    const std::string& Name() const { return mName; }
    int Descriptor() const { return mDescriptor; }
    void Take(const std::string& name, int descriptor)
    {
        mName = name;
        mDescriptor = descriptor;
    }
    // The name has moved on to the target or the backup: there is nothing left to remove.
    // `written` receives the status of the file held, taken before the descriptor goes.
    void Release(struct stat* written = nullptr)
    {
        mName.clear();
        if (written != nullptr && (mDescriptor < 0 || fstat(mDescriptor, written) != 0))
        {
            *written = {};
        }
        if (mDescriptor >= 0)
        {
            close(mDescriptor);
            mDescriptor = -1;
        }
    }
    void Remove(struct stat* written = nullptr)
    {
        const int reason = errno;
        if (!mName.empty())
        {
            unlink(mName.c_str());
        }
        Release(written);
        errno = reason;
    }

private:
    std::string mName;
    int mDescriptor = -1;
};

// Takes the writer's lock on a file this write just made under `name`, and checks that the name
// still names it: a recovery beside the write can remove a new name before its lock is taken. Only
// a recovery, for a moment, holds a new file's exclusive lock; a backup links the target, which
// another program may hold for as long as it likes, so its lock is not waited for. Without the
// lock (or where the file system keeps none) the write goes on unguarded, as writes did before.
bool Hold(int descriptor, const std::string& name, bool wait)
{
    while (flock(descriptor, wait ? LOCK_SH : LOCK_SH | LOCK_NB) != 0 && errno == EINTR)
    {
    }
    struct stat held;
    struct stat named;
    return fstat(descriptor, &held) == 0 && stat(name.c_str(), &named) == 0 && IsSameFile(held, named);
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

// Writes the bytes to a new file of this write's own, "<stem>.<token>", and flushes them; nothing
// is left behind on failure. `tried` names the last file tried. Bytes past the process's limit on
// a file's size are refused before the file is made: the write would end the process part way.
bool WriteNewFile(const std::string& stem, const void* data, size_t size, HeldTemporary& out,
                  std::string& tried)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt)
    {
        tried = stem + NewToken();
        if (!IsWithinFileSizeLimit(size))
        {
            return false;
        }
        const int fd = open(tried.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
        {
            if (errno == EEXIST)
            {
                continue;
            }
            return false;
        }
        if (!Hold(fd, tried, true))
        {
            // Removed before the lock was taken: another name.
            close(fd);
            continue;
        }
        out.Take(tried, fd);
        if (!WriteAll(fd, data, size) || fsync(fd) != 0)
        {
            out.Remove();
            return false;
        }
        return true;
    }
    errno = EEXIST;
    return false;
}

bool IsRegularFile(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// A rename replaces any name but a directory's: a pipe, a socket or a device node at the target
// (another program's, reached through a link) would be gone, a file of ours in its place. Only a
// regular file, or nothing, is replaced. `previous` receives the status of what is there.
bool IsReplaceable(const std::string& path, struct stat& previous, bool& exists)
{
    exists = lstat(path.c_str(), &previous) == 0;
    return !exists || S_ISREG(previous.st_mode);
}

bool FailNotRegular(std::string* error, const char* step, const std::string& path)
{
    if (error != nullptr)
    {
        *error = std::string(step) + " " + path + ": it is not a regular file";
    }
    return false;
}

// The new version of a file is its owner's as the old one was: a save kept private stays private.
// A writer that is not root cannot give a file away, so there it stays the writer's, and only the
// mode, set after the owner (which clears the set-id bits), holds regardless.
void TakeOwnershipOf(int descriptor, const struct stat& previous)
{
    if (fchown(descriptor, previous.st_uid, previous.st_gid) != 0)
    {
    }
    fchmod(descriptor, previous.st_mode & 07777);
}

// The stem of the names a backup of `path` is made under before it becomes "<path>.bak". A name
// within a few bytes of the longest its folder takes leaves no room for the backup's mark: there
// the backup's temporary takes the plain temporary's mark, which recovery knows as this file's
// just the same, so that such a file can be saved more than once.
std::string BackupStem(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const size_t base = slash == std::string::npos ? path.size() : path.size() - slash - 1;
    long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (longest <= 0)
    {
        longest = NAME_MAX;
    }
    const size_t backupName = base + std::strlen(kBackupMark) + 1 + kTokenDigits;
    return path + (backupName <= size_t(longest) ? kBackupMark : kTemporaryMark);
}

// The next backup is made beside the old one, under a name of this write's own, so that a failure
// before the target is replaced leaves the old backup untouched and two writers never share one; a
// hard link costs nothing, a copy is the fall-back where links are refused.
bool MakeBackup(const std::string& path, HeldTemporary& backup)
{
    const std::string stem = BackupStem(path);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt)
    {
        const std::string name = stem + NewToken();
        if (link(path.c_str(), name.c_str()) != 0)
        {
            if (errno == EEXIST)
            {
                continue;
            }
            break;
        }
        const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        // A file with names of the user's own beside the target's and this link (a ".bak" made
        // by `ln`, say) is the user's as much as the target's: marked as this engine's backup, the
        // user's name would be taken for one and replaced. Its backup is a copy of its own.
        struct stat status;
        if (fd >= 0 && fstat(fd, &status) == 0 && status.st_nlink > 2)
        {
            close(fd);
            unlink(name.c_str());
            break;
        }
        if (fd >= 0 && Hold(fd, name, false))
        {
            backup.Take(name, fd);
            return true;
        }
        if (fd >= 0 || errno == ENOENT)
        {
            // Removed before the lock was taken: another name.
            if (fd >= 0)
            {
                close(fd);
            }
            continue;
        }
        unlink(name.c_str());
        return false;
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
    struct stat previous;
    const bool readOk = std::ferror(in) == 0 && fstat(fileno(in), &previous) == 0;
    std::fclose(in);
    std::string tried;
    if (!readOk || !WriteNewFile(stem, bytes.data(), bytes.size(), backup, tried))
    {
        return false;
    }
    TakeOwnershipOf(backup.Descriptor(), previous);
    return true;
}

std::string BaseNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsBackupOf(const std::string& name, const std::string& base)
{
    struct stat status;
    if (lstat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
    {
        return false;
    }
    char value[256];
    const ssize_t length = lgetxattr(name.c_str(), kBackupAttribute, value, sizeof value);
    return length == ssize_t(base.size()) && std::memcmp(value, base.data(), base.size()) == 0;
}

// The new version is in place: the previous one, linked aside as `backup`, takes "<path>.bak" where
// that name is free or holds an earlier backup of `path`. Any other file there stays, and the
// previous version goes instead; the write has succeeded either way. Where the file system keeps no
// extended attributes no backup can be told from a user's file, so one is made only where none is.
void MoveOnToBackup(HeldTemporary& backup, const std::string& path)
{
    const std::string base = BaseNameOf(path);
    const std::string name = path + kBackupSuffix;
    struct stat status;
    const bool free = lstat(name.c_str(), &status) != 0 && errno == ENOENT;
    // Whose ".bak" is there is settled before the mark is set: marked first, a ".bak" of the
    // user's linked to the target would be the very file marked, and the next write replaces it.
    if (!free && !IsBackupOf(name, base))
    {
        LogRelease(kLogWarning,
                   "Kept %s, which is no backup of %s that this engine made; %s was replaced without one",
                   name.c_str(), path.c_str(), path.c_str());
        return;
    }
    fsetxattr(backup.Descriptor(), kBackupAttribute, base.data(), base.size(), 0);
    if (free)
    {
        // A link makes the name only where none is, so a file put there meanwhile stays.
        if (link(backup.Name().c_str(), name.c_str()) == 0)
        {
            backup.Remove();
            return;
        }
        if (errno != EEXIST && rename(backup.Name().c_str(), name.c_str()) == 0)
        {
            backup.Release();
            return;
        }
    }
    if (IsBackupOf(name, base))
    {
        if (rename(backup.Name().c_str(), name.c_str()) == 0)
        {
            backup.Release();
        }
        return;
    }
    LogRelease(kLogWarning,
               "Kept %s, which is no backup of %s that this engine made; %s was replaced without one",
               name.c_str(), path.c_str(), path.c_str());
}

std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

void SyncDirectoryOf(const std::string& path)
{
    const int fd = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        fsync(fd);
        close(fd);
    }
}

// Makes the target from the written temporary only where no file is. A link cannot replace a name;
// where the file system refuses links, a rename after the check stands in.
bool CreateTarget(HeldTemporary& temporary, const std::string& path, struct stat* written)
{
    if (link(temporary.Name().c_str(), path.c_str()) == 0)
    {
        // Its status is taken once the temporary's name is gone, which changes it.
        temporary.Remove(written);
        return true;
    }
    if (errno == EEXIST)
    {
        return false;
    }
    struct stat status;
    if (lstat(path.c_str(), &status) == 0)
    {
        errno = EEXIST;
        return false;
    }
    if (rename(temporary.Name().c_str(), path.c_str()) != 0)
    {
        return false;
    }
    temporary.Release(written);
    return true;
}

// Removes one temporary file of the folder when no writer holds it.
void RemoveUnheld(int folder, const char* name)
{
    const int fd = openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
    {
        return;
    }
    struct stat held;
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode))
    {
        // A writer's shared lock keeps the exclusive one off. Where the file system keeps no locks,
        // a temporary is removed as the older builds removed theirs.
        const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0 || (errno != EWOULDBLOCK && errno != EINTR);
        struct stat named;
        if (free && fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && IsSameFile(held, named))
        {
            unlinkat(folder, name, 0);
        }
    }
    close(fd);
}

// A joint replacement's record, written and flushed beside its targets before the first of them
// is replaced and removed once all are, so that a write killed between two renames is finished or
// undone by the next recovery instead of leaving a new file beside an old one. Its name is
// "." + the first target + ".replace" + a token; its bytes are text lines:
//   "engine joint replacement 2"
//   the number of files, 2 to kMaxRecordFiles
//   per file: "<keep> <temporary> <target> <backup> <target>/<temporary>/<backup>"
//     keep is 1 where the previous file moves on to "<target>.bak", else 0; each of the three files
//     is "<inode>:<size>:<modification time in nanoseconds>" in decimal, or "0" for the target and
//     its backup where the target had no file (and its backup name is then empty)
//   "end"
// The size and time beside each inode tell a file another program rewrote in place, or made anew
// under a freed inode number, from the one the write left: a rename keeps all three.
// Every name is of the record's own folder (no '/'), the first target is the one its name
// carries, and each temporary and backup is a name these writes make for its own target (a
// backup of a name near the longest its folder takes has the temporary's mark: see BackupStem).
constexpr char kRecordMark[] = ".replace";
constexpr char kRecordHeader[] = "engine joint replacement 2";
constexpr char kRecordEnd[] = "end";
constexpr size_t kMaxRecordFiles = 16;
constexpr size_t kMaxRecordBytes = 16384;

// What a record knows of one file: zero where there is none.
struct FileMark
{
    uint64_t inode = 0;
    uint64_t size = 0;
    uint64_t time = 0;
    bool operator==(const FileMark&) const = default;
};

FileMark MarkOf(const struct stat& status)
{
    // Wrapping is harmless: the time is only ever compared with one made the same way.
    return {uint64_t(status.st_ino), uint64_t(status.st_size),
            uint64_t(int64_t(status.st_mtim.tv_sec)) * 1000000000u + uint64_t(status.st_mtim.tv_nsec)};
}

std::string FormMark(const FileMark& mark)
{
    return mark.inode == 0 ? "0"
                           : std::to_string(mark.inode) + ":" + std::to_string(mark.size) + ":" +
                                 std::to_string(mark.time);
}

struct RecordedFile
{
    std::string target;
    std::string temporary;
    std::string backup; // empty where the target had no file
    bool keep = false;
    FileMark temporaryMark;
    FileMark targetMark;
    FileMark backupMark;
};

// The target a record's name carries, or empty where the name is no record's.
std::string RecordTargetOf(const char* name)
{
    const size_t length = std::strlen(name);
    const size_t mark = std::strlen(kRecordMark);
    const size_t tail = mark + kTokenDigits + 1;
    if (name[0] != '.' || length < 2 + tail || std::strncmp(name + length - tail, kRecordMark, mark) != 0 ||
        !IsToken(name + length - tail + mark))
    {
        return {};
    }
    return std::string(name + 1, length - 1 - tail);
}

bool IsOwnName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\n') == std::string::npos;
}

// Whether `name` is "<target><mark>.<token>".
bool IsNameOfMark(const std::string& name, const std::string& target, const char* mark)
{
    const size_t length = std::strlen(mark);
    return name.size() == target.size() + length + kTokenDigits + 1 &&
           name.compare(0, target.size(), target) == 0 && name.compare(target.size(), length, mark) == 0 &&
           IsToken(name.c_str() + target.size() + length);
}

bool ParseInode(const std::string& text, uint64_t& value)
{
    if (text.empty() || text.size() > 20)
    {
        return false;
    }
    value = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9' || value > (UINT64_MAX - uint64_t(c - '0')) / 10)
        {
            return false;
        }
        value = value * 10 + uint64_t(c - '0');
    }
    return true;
}

// "0", or three numbers with a non-zero inode.
bool ParseMark(const std::string& text, FileMark& mark)
{
    mark = {};
    if (text == "0")
    {
        return true;
    }
    const size_t first = text.find(':');
    const size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    return second != std::string::npos && ParseInode(text.substr(0, first), mark.inode) && mark.inode != 0 &&
           ParseInode(text.substr(first + 1, second - first - 1), mark.size) &&
           ParseInode(text.substr(second + 1), mark.time);
}

// Reads a record's bytes; false, with `why` set, where they are not the form above or name files
// that are not its own targets' in its own folder.
bool ParseRecord(const std::string& bytes, const std::string& ownTarget, std::vector<RecordedFile>& files,
                 std::string& why)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size())
    {
        const size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
        {
            why = "its last line is cut short";
            return false;
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    if (lines.empty() || lines[0] != kRecordHeader)
    {
        why = "it does not open as a record of these writes";
        return false;
    }
    uint64_t count = 0;
    if (lines.size() < 2 || !ParseInode(lines[1], count) || count < 2 || count > kMaxRecordFiles ||
        lines.size() != count + 3 || lines.back() != kRecordEnd)
    {
        why = "its file count does not match its lines";
        return false;
    }
    files.clear();
    for (size_t i = 0; i < count; ++i)
    {
        const std::string& line = lines[2 + i];
        RecordedFile file;
        size_t at = 0;
        std::string fields[4];
        for (std::string& field : fields)
        {
            const size_t space = line.find(' ', at);
            if (space == std::string::npos)
            {
                why = "a file's line lacks a field";
                return false;
            }
            field = line.substr(at, space - at);
            at = space + 1;
        }
        const size_t first = line.find('/', at);
        const size_t second = first == std::string::npos ? first : line.find('/', first + 1);
        if (second == std::string::npos || line.find('/', second + 1) != std::string::npos)
        {
            why = "a file's line does not name a target, a temporary and a backup";
            return false;
        }
        file.target = line.substr(at, first - at);
        file.temporary = line.substr(first + 1, second - first - 1);
        file.backup = line.substr(second + 1);
        file.keep = fields[0] == "1";
        if ((fields[0] != "0" && fields[0] != "1") || !ParseMark(fields[1], file.temporaryMark) ||
            !ParseMark(fields[2], file.targetMark) || !ParseMark(fields[3], file.backupMark) ||
            file.temporaryMark.inode == 0 || (file.targetMark.inode == 0) != (file.backupMark.inode == 0) ||
            file.backup.empty() != (file.backupMark.inode == 0))
        {
            why = "a file's line holds a field out of its form";
            return false;
        }
        if (!IsOwnName(file.target) || !IsNameOfMark(file.temporary, file.target, kTemporaryMark) ||
            (!file.backup.empty() && !IsNameOfMark(file.backup, file.target, kBackupMark) &&
             !IsNameOfMark(file.backup, file.target, kTemporaryMark)))
        {
            why = "it names a file that is not one of its targets' in its folder";
            return false;
        }
        for (const RecordedFile& earlier : files)
        {
            if (earlier.target == file.target)
            {
                why = "it names one target twice";
                return false;
            }
        }
        files.push_back(std::move(file));
    }
    if (files[0].target != ownTarget)
    {
        why = "its first target is not the one its name carries";
        return false;
    }
    return true;
}

FileMark MarkAt(int folder, const std::string& name)
{
    struct stat status;
    return !name.empty() && fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISREG(status.st_mode)
               ? MarkOf(status)
               : FileMark{};
}

// Whether two files of the folder hold the same bytes; false where either does not read.
bool HaveSameBytes(int folder, const std::string& a, const std::string& b)
{
    const int first = openat(folder, a.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const int second =
        first < 0 ? -1 : openat(folder, b.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    bool same = second >= 0;
    char left[16384];
    char right[16384];
    while (same)
    {
        const ssize_t count = read(first, left, sizeof left);
        if (count <= 0)
        {
            same = count == 0 && read(second, right, 1) == 0;
            break;
        }
        size_t got = 0;
        while (got < size_t(count))
        {
            const ssize_t more = read(second, right + got, size_t(count) - got);
            if (more <= 0)
            {
                break;
            }
            got += size_t(more);
        }
        same = got == size_t(count) && std::memcmp(left, right, got) == 0;
    }
    for (const int fd : {first, second})
    {
        if (fd >= 0)
        {
            close(fd);
        }
    }
    return same;
}

bool IsAbsentAt(int folder, const std::string& name)
{
    struct stat status;
    return fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

std::string TargetList(const std::vector<RecordedFile>& files)
{
    std::string list;
    for (const RecordedFile& file : files)
    {
        list += (list.empty() ? "" : ", ") + file.target;
    }
    return list;
}

// Puts the targets of one record wholly forward (every target not yet replaced still has its
// temporary, and its previous file where it had one) or wholly back (every target replaced had a
// previous file, and it is still there), then removes the record and the files it names that no
// writer holds. A record of targets another write has replaced since is done with. One that can
// be neither finished nor undone stays, and so do the files it names, for `kept`.
void SettleRecord(int folder, const std::string& directory, const std::string& name,
                  const std::vector<RecordedFile>& files, std::vector<std::string>& kept)
{
    const std::string where = directory + "/" + name;
    std::vector<bool> replaced(files.size(), false);
    bool overtaken = false;
    bool canFinish = true;
    bool canUndo = true;
    for (size_t i = 0; i < files.size(); ++i)
    {
        const RecordedFile& file = files[i];
        const FileMark target = MarkAt(folder, file.target);
        replaced[i] = target.inode != 0 && target == file.temporaryMark;
        const bool before =
            file.targetMark.inode == 0 ? IsAbsentAt(folder, file.target) : target == file.targetMark;
        if (!replaced[i] && !before)
        {
            overtaken = true;
        }
        // Neither way takes a target's only copy: a target is replaced only beside its previous
        // file, and put back only from it, never removed. The previous file is the target's own
        // inode under the backup's name, or, where the write had to copy it, the same bytes: a
        // record naming any other file as the backup would have the target's last copy replaced.
        const FileMark backup = MarkAt(folder, file.backup);
        const bool backedUp = file.backupMark.inode != 0 && backup == file.backupMark;
        const bool keepsTarget =
            file.targetMark.inode == 0 ||
            (backedUp && before &&
             (backup.inode == target.inode || (file.backupMark.inode != file.targetMark.inode &&
                                               HaveSameBytes(folder, file.backup, file.target))));
        if (!replaced[i] && (MarkAt(folder, file.temporary) != file.temporaryMark || !keepsTarget))
        {
            canFinish = false;
        }
        if (replaced[i] && !backedUp)
        {
            canUndo = false;
        }
    }
    bool settled = true;
    const char* reason = "a file it names is gone";
    if (overtaken)
    {
        LogRelease(kLogWarning, "Removed %s: a file of %s has been written since the replacement it records",
                   where.c_str(), TargetList(files).c_str());
    }
    else if (canFinish)
    {
        for (size_t i = 0; i < files.size() && settled; ++i)
        {
            settled = replaced[i] ||
                      renameat(folder, files[i].temporary.c_str(), folder, files[i].target.c_str()) == 0;
        }
        if (settled)
        {
            for (const RecordedFile& file : files)
            {
                if (file.keep && file.backupMark.inode != 0 && MarkAt(folder, file.backup) == file.backupMark)
                {
                    const int fd = openat(folder, file.backup.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
                    if (fd >= 0)
                    {
                        HeldTemporary backup;
                        backup.Take(directory + "/" + file.backup, fd);
                        MoveOnToBackup(backup, directory + "/" + file.target);
                    }
                }
            }
            LogRelease(kLogWarning, "Finished the replacement of %s that a write left half done (%s)",
                       TargetList(files).c_str(), where.c_str());
        }
    }
    else if (canUndo)
    {
        for (size_t i = 0; i < files.size() && settled; ++i)
        {
            if (replaced[i])
            {
                settled = renameat(folder, files[i].backup.c_str(), folder, files[i].target.c_str()) == 0;
            }
        }
        if (settled)
        {
            LogRelease(kLogWarning,
                       "Put back %s as they were before a write left their replacement half done (%s)",
                       TargetList(files).c_str(), where.c_str());
        }
    }
    else
    {
        settled = false;
    }
    if (!settled && (canFinish || canUndo))
    {
        reason = std::strerror(errno);
    }
    if (!settled)
    {
        LogRelease(
            kLogError,
            "Kept %s and the files it names: the replacement of %s it records can be neither finished nor "
            "undone (%s)",
            where.c_str(), TargetList(files).c_str(), reason);
        for (const RecordedFile& file : files)
        {
            kept.push_back(file.temporary);
            kept.push_back(file.backup);
        }
        return;
    }
    // The targets' new names are on the disk before the record that could undo them goes.
    fsync(folder);
    unlinkat(folder, name.c_str(), 0);
    for (const RecordedFile& file : files)
    {
        for (const std::string* leftover : {&file.temporary, &file.backup})
        {
            if (!leftover->empty())
            {
                RemoveUnheld(folder, leftover->c_str());
            }
        }
    }
}

// Settles the records among `names` (the folder's) that name `base` as a target, and logs those
// carrying `base` in their name that are no record of these writes; a record a write in progress
// holds stays. The names of files a record kept go in `kept`.
void SettleRecordsOf(int folder, const std::string& directory, const std::string& base,
                     const std::vector<std::string>& names, std::vector<std::string>& kept)
{
    for (const std::string& name : names)
    {
        const std::string carried = RecordTargetOf(name.c_str());
        const int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat held;
        if (fd < 0 || fstat(fd, &held) != 0 || !S_ISREG(held.st_mode))
        {
            // One gone since the folder was read is a record its writer has just removed.
            if (carried == base && (fd >= 0 || errno != ENOENT))
            {
                LogRelease(kLogWarning, "Left %s/%s, which is no record of a replacement these writes made",
                           directory.c_str(), name.c_str());
            }
            if (fd >= 0)
            {
                close(fd);
            }
            continue;
        }
        // The writer's shared lock lasts from the record's making to its removal.
        const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0 || (errno != EWOULDBLOCK && errno != EINTR);
        struct stat named;
        if (!free || fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !IsSameFile(held, named))
        {
            close(fd);
            continue;
        }
        std::string bytes;
        char buffer[4096];
        ssize_t count = 0;
        while (bytes.size() <= kMaxRecordBytes && (count = read(fd, buffer, sizeof buffer)) != 0)
        {
            if (count < 0 && errno == EINTR)
            {
                continue;
            }
            if (count < 0)
            {
                break;
            }
            bytes.append(buffer, size_t(count));
        }
        if (count == 0 && bytes.empty())
        {
            // A writer's record between its making and its bytes, which a crash there left: no
            // target changed before the bytes were on the disk. A writer still to take its lock
            // finds the name gone and makes another.
            unlinkat(folder, name.c_str(), 0);
            close(fd);
            continue;
        }
        std::vector<RecordedFile> files;
        std::string why;
        if (count < 0)
        {
            why = std::string("it does not read: ") + std::strerror(errno);
        }
        else if (bytes.size() > kMaxRecordBytes)
        {
            why = "it is longer than any record";
        }
        if (why.empty() && ParseRecord(bytes, carried, files, why))
        {
            const bool ofBase = std::any_of(files.begin(), files.end(),
                                            [&](const RecordedFile& file) { return file.target == base; });
            if (ofBase)
            {
                SettleRecord(folder, directory, name, files, kept);
            }
        }
        else if (carried == base)
        {
            LogRelease(kLogWarning, "Left %s/%s, which is no record of a replacement these writes made: %s",
                       directory.c_str(), name.c_str(), why.c_str());
        }
        close(fd);
    }
}

} // namespace

bool IsWithinFileSizeLimit(uint64_t size)
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && size > limit.rlim_cur)
    {
        errno = EFBIG;
        return false;
    }
    return true;
}

std::string ResolveLastLinks(const std::string& path)
{
    // As many as the kernel itself follows before it gives up with ELOOP.
    constexpr int kMaxLinks = 40;
    std::string resolved = path;
    for (int hop = 0; hop < kMaxLinks; ++hop)
    {
        struct stat status;
        if (lstat(resolved.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
        {
            return resolved;
        }
        char target[4096];
        const ssize_t length = readlink(resolved.c_str(), target, sizeof target);
        if (length <= 0 || size_t(length) >= sizeof target)
        {
            return path;
        }
        const std::string next(target, size_t(length));
        const size_t slash = resolved.rfind('/');
        resolved = next[0] == '/' || slash == std::string::npos ? next : resolved.substr(0, slash + 1) + next;
    }
    return path;
}

bool ReplaceFileAtomically(const std::string& named, const void* data, size_t size, unsigned flags,
                           std::string* error, struct stat* written)
{
    const std::string path = ResolveLastLinks(named);
    HeldTemporary temporary;
    std::string tried;
    if (!WriteNewFile(path + kTemporaryMark, data, size, temporary, tried))
    {
        return FailStep(error, "cannot write", tried);
    }
    const bool createOnly = (flags & kAtomicReplaceCreateOnly) != 0;
    // Only a file has a previous version to keep.
    const bool keepBackup = !createOnly && (flags & kAtomicReplaceKeepBackup) != 0 && IsRegularFile(path);
    HeldTemporary newBackup;
    if (keepBackup && !MakeBackup(path, newBackup))
    {
        return FailStep(error, "cannot keep a backup of", path);
    }
    const char* step = createOnly ? "cannot create" : "cannot replace";
    struct stat previous;
    bool exists = false;
    if (!IsReplaceable(path, previous, exists))
    {
        return FailNotRegular(error, step, path);
    }
    if (exists && !createOnly)
    {
        TakeOwnershipOf(temporary.Descriptor(), previous);
    }
    if (createOnly)
    {
        if (!CreateTarget(temporary, path, written))
        {
            return FailStep(error, "cannot create", path);
        }
    }
    else
    {
        if (rename(temporary.Name().c_str(), path.c_str()) != 0)
        {
            return FailStep(error, "cannot replace", path);
        }
        // From the descriptor, not the path, which another writer may have replaced already; and
        // after the rename, which changes the file's status.
        temporary.Release(written);
    }
    // The new version is in place: only now does the backup move on. Should that fail, the
    // older backup stays and the write still succeeded.
    if (keepBackup)
    {
        MoveOnToBackup(newBackup, path);
    }
    if ((flags & kAtomicReplaceCommit) != 0)
    {
        SyncDirectoryOf(path);
    }
    // What a crashed write of this file left goes at the next write as at the next recovery.
    RemoveStaleTemporaries(path);
    return true;
}

bool ReplaceFilesAtomically(const FileReplacement* files, size_t count, std::string* error, size_t* failed)
{
    struct Step
    {
        HeldTemporary temporary;
        HeldTemporary previous; // a link to the file the target held, while there was one
        bool hadPrevious = false;
        FileMark previousMark;
    };
    std::unique_ptr<Step[]> steps(new Step[count]);
    std::vector<std::string> paths;
    paths.reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
        paths.push_back(ResolveLastLinks(files[i].path));
    }
    const auto fail = [&](size_t index, const char* step, const std::string& name)
    {
        if (failed != nullptr)
        {
            *failed = index;
        }
        return FailStep(error, step, name);
    };
    // Everything that can fail for room or for what lies at a target comes first: until the
    // first rename, the targets are untouched.
    for (size_t i = 0; i < count; ++i)
    {
        const FileReplacement& file = files[i];
        if ((file.flags & kAtomicReplaceCreateOnly) != 0)
        {
            errno = EINVAL;
            return fail(i, "cannot create together with other files", paths[i]);
        }
        // One file twice would end as whichever came last, the other's bytes gone. A file not made
        // yet is told by its folder and name, as the file system tells it ("d/./w" is "d/w").
        struct stat target;
        const bool exists = stat(paths[i].c_str(), &target) == 0;
        struct stat folder;
        const bool inFolder = stat(DirectoryOf(paths[i]).c_str(), &folder) == 0;
        for (size_t j = 0; j < i; ++j)
        {
            struct stat earlier;
            struct stat earlierFolder;
            if (paths[j] == paths[i] ||
                (exists && stat(paths[j].c_str(), &earlier) == 0 && IsSameFile(earlier, target)) ||
                (inFolder && BaseNameOf(paths[j]) == BaseNameOf(paths[i]) &&
                 stat(DirectoryOf(paths[j]).c_str(), &earlierFolder) == 0 &&
                 IsSameFile(earlierFolder, folder)))
            {
                errno = EINVAL;
                return fail(i, "cannot replace one file twice", paths[i]);
            }
        }
        std::string tried;
        if (!WriteNewFile(paths[i] + kTemporaryMark, file.data, file.size, steps[i].temporary, tried))
        {
            return fail(i, "cannot write", tried);
        }
        struct stat previous;
        bool present = false;
        if (!IsReplaceable(paths[i], previous, present))
        {
            if (failed != nullptr)
            {
                *failed = i;
            }
            return FailNotRegular(error, "cannot replace", paths[i]);
        }
        if (present)
        {
            TakeOwnershipOf(steps[i].temporary.Descriptor(), previous);
        }
        // Linked aside whether or not a backup is asked for: a later rename that fails puts it
        // back.
        steps[i].hadPrevious = IsRegularFile(paths[i]);
        if (steps[i].hadPrevious && !MakeBackup(paths[i], steps[i].previous))
        {
            return fail(i, "cannot keep a backup of", paths[i]);
        }
        steps[i].previousMark = steps[i].hadPrevious ? MarkOf(previous) : FileMark{};
    }
    // A kill between two renames would leave a new file beside an old one, and the recovery
    // after it would take the old one's only copy for a stale temporary: the record lets it
    // finish the replacement or undo it. It is on the disk before the first target changes.
    HeldTemporary record;
    std::vector<RecordedFile> recorded;
    struct stat folder;
    bool nameable =
        count >= 2 && count <= kMaxRecordFiles && stat(DirectoryOf(paths[0]).c_str(), &folder) == 0;
    for (size_t i = 0; i < count && nameable; ++i)
    {
        RecordedFile file;
        file.target = BaseNameOf(paths[i]);
        file.temporary = BaseNameOf(steps[i].temporary.Name());
        file.keep = (files[i].flags & kAtomicReplaceKeepBackup) != 0 && steps[i].hadPrevious;
        struct stat status;
        struct stat directory;
        // The record's name is the longest the write makes: the first target's name must leave room for it.
        nameable =
            IsOwnName(file.target) &&
            (i > 0 || 1 + file.target.size() + std::strlen(kRecordMark) + 1 + kTokenDigits <= NAME_MAX) &&
            stat(DirectoryOf(paths[i]).c_str(), &directory) == 0 && IsSameFile(directory, folder) &&
            fstat(steps[i].temporary.Descriptor(), &status) == 0;
        file.temporaryMark = MarkOf(status);
        if (nameable && steps[i].hadPrevious)
        {
            file.backup = BaseNameOf(steps[i].previous.Name());
            file.targetMark = steps[i].previousMark;
            nameable = fstat(steps[i].previous.Descriptor(), &status) == 0;
            file.backupMark = MarkOf(status);
        }
        recorded.push_back(std::move(file));
    }
    // Targets in two folders, or a name a record's line cannot hold, are replaced as they were
    // before records were kept.
    if (nameable)
    {
        std::string text = std::string(kRecordHeader) + "\n" + std::to_string(count) + "\n";
        for (const RecordedFile& file : recorded)
        {
            text += std::string(file.keep ? "1 " : "0 ") + FormMark(file.temporaryMark) + " " +
                    FormMark(file.targetMark) + " " + FormMark(file.backupMark) + " " + file.target + "/" +
                    file.temporary + "/" + file.backup + "\n";
        }
        text += std::string(kRecordEnd) + "\n";
        std::string tried;
        if (!WriteNewFile(DirectoryOf(paths[0]) + "/." + recorded[0].target + kRecordMark, text.data(),
                          text.size(), record, tried))
        {
            return fail(0, "cannot write", tried);
        }
        SyncDirectoryOf(paths[0]);
    }
    for (size_t i = 0; i < count; ++i)
    {
        if (rename(steps[i].temporary.Name().c_str(), paths[i].c_str()) != 0)
        {
            const int reason = errno;
            for (size_t j = i; j-- > 0;)
            {
                if (!steps[j].hadPrevious)
                {
                    unlink(paths[j].c_str());
                }
                else if (rename(steps[j].previous.Name().c_str(), paths[j].c_str()) == 0)
                {
                    steps[j].previous.Release();
                }
            }
            errno = reason;
            return fail(i, "cannot replace", paths[i]);
        }
        steps[i].temporary.Release(files[i].written);
    }
    for (size_t i = 0; i < count; ++i)
    {
        const FileReplacement& file = files[i];
        if ((file.flags & kAtomicReplaceKeepBackup) != 0 && steps[i].hadPrevious)
        {
            MoveOnToBackup(steps[i].previous, paths[i]);
        }
        if ((file.flags & kAtomicReplaceCommit) != 0)
        {
            SyncDirectoryOf(paths[i]);
        }
    }
    if (!record.Name().empty())
    {
        // The renames reach the disk before the record that could undo them goes; until then a
        // recovery also moves on the backups a kill left unmoved.
        SyncDirectoryOf(paths[0]);
        record.Remove();
    }
    for (size_t i = 0; i < count; ++i)
    {
        RemoveStaleTemporaries(paths[i]);
    }
    return true;
}

bool IsReplacementTemporaryName(const std::string& name)
{
    const size_t tokenLength = kTokenDigits + 1;
    const size_t markLength = sizeof kTemporaryMark - 1;
    if (name.size() <= markLength + tokenLength)
    {
        return false;
    }
    // ".bak.tmp" ends in ".tmp": one test covers both marks.
    const size_t mark = name.size() - tokenLength - markLength;
    return name.compare(mark, markLength, kTemporaryMark) == 0 && IsToken(name.c_str() + mark + markLength);
}

void RemoveStaleTemporaries(const std::string& path)
{
    const std::string base = BaseNameOf(path);
    if (base.empty())
    {
        return;
    }
    DIR* folder = opendir(DirectoryOf(path).c_str());
    if (folder == nullptr)
    {
        return;
    }
    // The names are gathered before any goes, so the walk never meets a folder changed under it.
    std::vector<std::string> names;
    std::vector<std::string> records;
    while (const dirent* entry = readdir(folder))
    {
        if (IsTemporaryOf(entry->d_name, base))
        {
            names.emplace_back(entry->d_name);
        }
        else if (!RecordTargetOf(entry->d_name).empty())
        {
            records.emplace_back(entry->d_name);
        }
    }
    // A joint replacement cut short is settled first: its temporaries may be a target's only
    // new copy, its backups a target's only old one.
    std::vector<std::string> kept;
    SettleRecordsOf(dirfd(folder), DirectoryOf(path), base, records, kept);
    for (const std::string& name : names)
    {
        if (std::find(kept.begin(), kept.end(), name) == kept.end())
        {
            RemoveUnheld(dirfd(folder), name.c_str());
        }
    }
    closedir(folder);
}

void SettleInterruptedReplacements(const std::string& named)
{
    // The record lies beside the file a write replaced, where the path's links lead.
    const std::string path = ResolveLastLinks(named);
    const std::string base = BaseNameOf(path);
    DIR* folder = base.empty() ? nullptr : opendir(DirectoryOf(path).c_str());
    if (folder == nullptr)
    {
        return;
    }
    std::vector<std::string> records;
    while (const dirent* entry = readdir(folder))
    {
        if (!RecordTargetOf(entry->d_name).empty())
        {
            records.emplace_back(entry->d_name);
        }
    }
    std::vector<std::string> kept;
    SettleRecordsOf(dirfd(folder), DirectoryOf(path), base, records, kept);
    closedir(folder);
}

bool IsReplacementRecordName(const char* name)
{
    return !RecordTargetOf(name).empty();
}

bool IsBackupMadeFor(int descriptor, const std::string& path)
{
    const std::string base = BaseNameOf(path);
    char value[256];
    const ssize_t length = fgetxattr(descriptor, kBackupAttribute, value, sizeof value);
    return !base.empty() && length == ssize_t(base.size()) &&
           std::memcmp(value, base.data(), base.size()) == 0;
}

} // namespace GAME
