#include "io/filesourcedirectory.h"

#include "engine/core/log.h"
#include "io/atomicfile.h"
#include "io/filesystem.h"
#include "io/pathutils.h"
#include "platform/atomicreplace.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <linux/openat2.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace GAME
{

namespace
{

size_t PageSize()
{
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? size_t(size) : 4096;
}

std::string AsciiLower(const std::string& text)
{
    std::string result = text;
    for (char& c : result)
    {
        if (c >= 'A' && c <= 'Z')
        {
            c = char(c - 'A' + 'a');
        }
    }
    return result;
}

int64_t Nanoseconds(const timespec& t)
{
    return int64_t(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

int64_t NowNanoseconds()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return Nanoseconds(t);
}

// A directory's scan can miss a change made in the same tick of its time stamp; one made
// within this margin of the scan is checked again on the next miss.
constexpr int64_t kRacyScanMargin = 1000000000LL;

bool EndsWithIgnoringCase(const std::string& name, const std::string& tail)
{
    return name.size() >= tail.size() &&
           strcasecmp(name.c_str() + name.size() - tail.size(), tail.c_str()) == 0;
}

// Calls visit(name, isFile, isDirectory, isLink) for every entry of an open directory but "."
// and "..", asking the file system about links and entries whose kind the listing leaves open.
template <class Visit> void ForEachEntry(DIR* dir, const std::string& systemDir, Visit visit)
{
    while (const dirent* item = readdir(dir))
    {
        const std::string name = item->d_name;
        // A joint replacement's record is the writes' own: listed, it would pass for a file of
        // the game's.
        if (name == "." || name == ".." || IsReplacementRecordName(item->d_name))
        {
            continue;
        }
        bool isDirectory = item->d_type == DT_DIR;
        bool isFile = item->d_type == DT_REG;
        if (item->d_type == DT_UNKNOWN || item->d_type == DT_LNK)
        {
            struct stat info
            {
            };
            if (stat((systemDir + name).c_str(), &info) == 0)
            {
                isFile = S_ISREG(info.st_mode);
                isDirectory = S_ISDIR(info.st_mode);
            }
        }
        visit(name, isFile, isDirectory, item->d_type == DT_LNK);
    }
}

// The index key of a relative name: lower case, without empty and "." components.
std::string IndexKey(const std::string& name)
{
    std::string key;
    key.reserve(name.size());
    size_t start = 0;
    while (start <= name.size())
    {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
        {
            end = name.size();
        }
        if (end != start && !(end - start == 1 && name[start] == '.'))
        {
            if (!key.empty())
            {
                key += '/';
            }
            for (size_t i = start; i < end; ++i)
            {
                const char c = name[i];
                key += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
            }
        }
        start = end + 1;
    }
    return key;
}

// Opens a relative path only if every step of it, links included, stays beneath the folder; -1
// otherwise, with errno EXDEV for a step that would leave it (or an absolute link,
// which the kernel refuses whatever it points at) and ENOSYS where the kernel cannot tell.
int OpenBeneath(int folder, const std::string& relative, uint64_t flags)
{
    open_how how{};
    how.flags = flags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return int(syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how));
}

// The components of a relative name, without empty and "." ones.
mem::vector<std::string> NameComponents(const std::string& name)
{
    mem::vector<std::string> components;
    size_t start = 0;
    while (start <= name.size())
    {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
        {
            end = name.size();
        }
        std::string component = name.substr(start, end - start);
        if (!component.empty() && component != ".")
        {
            components.push_back(std::move(component));
        }
        start = end + 1;
    }
    return components;
}

void LogRefusedName(const std::string& name, const std::string& root, const char* reason)
{
    LogRelease(kLogError, "Refused file name '%s' in %s: %s", name.c_str(), root.c_str(), reason);
}

// Whether the path, with every link in it followed, lies under the real root (ending in '/').
// A path that does not exist yet is judged by its deepest existing folder, which is where a
// write would create it; an entry there that cannot be followed (a dangling link, a loop) is
// judged outside, since a write through it would land wherever it points.
bool ResolvesUnder(std::string path, const std::string& realRoot)
{
    for (;;)
    {
        if (char* real = realpath(path.c_str(), nullptr))
        {
            const std::string resolved = std::string(real) + "/";
            free(real);
            return resolved.compare(0, realRoot.size(), realRoot) == 0;
        }
        struct stat info
        {
        };
        if (lstat(path.c_str(), &info) == 0)
        {
            return false;
        }
        const size_t slash = path.find_last_of('/');
        if (slash == std::string::npos || slash == 0)
        {
            return false;
        }
        path.erase(slash);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// FileDirectory

FileDirectory::FileDirectory(FileSourceDirectory* source) : mSource(source) {}

FileDirectory::~FileDirectory()
{
    if (mWriteHandle >= 0)
    {
        // Closing is where the bytes land; a failure there is only logged, as no caller of a
        // close can hear of it.
        if (mWriteFailed)
        {
            LogRelease(kLogError, "File %s was left as it was: a write to it failed", mPath.c_str());
        }
        // Through the descriptor the open checked: the name may lead elsewhere by now.
        const bool written = !mWriteFailed && WriteWholeFile(mWriteHandle, mPath, mWritten.data(),
                                                             unsigned(mWritten.size()), false);
        if (!written && mCreated)
        {
            // A file the open made for bytes that never landed would pass for an empty one.
            RemoveIfLeftEmpty(mWriteHandle, mPath);
        }
        close(mWriteHandle);
    }
    Unlock();
    if (mHandle >= 0)
    {
        close(mHandle);
    }
}

bool FileDirectory::Open(const std::string& path, FileMode mode)
{
    mMode = mode;
    if (mode == kFileModeRead)
    {
        mPath = path;
        struct stat info
        {
        };
        mHandle = OpenRegularFileForRead(path, info);
        if (mHandle < 0)
        {
            return false;
        }
        // A file hands out 32-bit lengths: a longer one would read as its length's low bits, and
        // a save after it would write that part over the whole.
        if (uint64_t(info.st_size) > UINT32_MAX)
        {
            LogRelease(kLogError, "File %s is %llu bytes, more than a file can be read as; not opened",
                       path.c_str(), static_cast<unsigned long long>(info.st_size));
            close(mHandle);
            mHandle = -1;
            return false;
        }
        mLength = uint32_t(info.st_size);
        return true;
    }
    if (mode == kFileModeWrite)
    {
        CreateDirectories(path.c_str());
        struct stat info
        {
        };
        if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        {
            return false; // a folder or a pipe: opening it would fail or block
        }
        // Made where it was missing, as a writer expects; an existing file keeps its bytes until
        // the close.
        mWriteHandle = OpenForWholeWrite(path, mCreated);
        if (mWriteHandle < 0)
        {
            return false;
        }
        if (fstat(mWriteHandle, &info) != 0 || !S_ISREG(info.st_mode))
        {
            close(mWriteHandle);
            mWriteHandle = -1;
            return false;
        }
        mPath = path;
        return true;
    }
    return true;
}

FileSource* FileDirectory::GetSource()
{
    return mSource;
}

const void* FileDirectory::Lock(unsigned int offset, unsigned int length)
{
    if (mHandle < 0 || mLength == 0 || mView != nullptr)
    {
        return nullptr;
    }
    if (length == 0)
    {
        if (offset >= mLength)
        {
            return nullptr;
        }
        length = mLength - offset;
    }
    // Touching a mapped page past the end of a file faults, so the range must lie inside it.
    if (uint64_t(offset) + length > mLength)
    {
        return nullptr;
    }
    const size_t granularity = PageSize();
    const size_t aligned = offset - offset % granularity;
    const size_t viewLength = offset % granularity + length;
    void* view = mmap(nullptr, viewLength, PROT_READ, MAP_PRIVATE, mHandle, off_t(aligned));
    if (view == MAP_FAILED)
    {
        return nullptr;
    }
    mView = view;
    mViewLength = viewLength;
    return static_cast<const uint8_t*>(view) + (offset - aligned);
}

const void* FileDirectory::Lock()
{
    return Lock(0, mLength);
}

void FileDirectory::Unlock()
{
    if (mView != nullptr)
    {
        munmap(mView, mViewLength);
        mView = nullptr;
        mViewLength = 0;
    }
}

bool FileDirectory::Write(unsigned int offset, const void* data, unsigned int length)
{
    if (mWriteHandle < 0 || (data == nullptr && length != 0))
    {
        return false;
    }
    const uint64_t end = std::max<uint64_t>(mWritten.size(), uint64_t(offset) + length);
    if (end > UINT32_MAX)
    {
        LogRelease(kLogError, "File %s: a write of %u bytes at %u would end past what a file can hold",
                   mPath.c_str(), length, offset);
        mWriteFailed = true;
        return false;
    }
    // The room is checked here, so that a full disk shows to the caller rather than at closing.
    if (!HasRoomForWholeFile(mWriteHandle, unsigned(end)))
    {
        LogRelease(kLogError, "File %s: no room for its %llu bytes: %s", mPath.c_str(),
                   static_cast<unsigned long long>(end), std::strerror(errno));
        mWriteFailed = true;
        return false;
    }
    mWritten.resize(size_t(end));
    if (length != 0)
    {
        std::memcpy(mWritten.data() + offset, data, length);
    }
    mLength = unsigned(end);
    return true;
}

// ---------------------------------------------------------------------------------------------
// FileStreamDirectory

FileStreamDirectory::FileStreamDirectory(FileSourceDirectory* source) : mSource(source) {}

FileStreamDirectory::~FileStreamDirectory()
{
    WaitForPendingRead();
    if (mHandle >= 0)
    {
        close(mHandle);
    }
    free(mBuffer);
}

void FileStreamDirectory::WaitForPendingRead()
{
    if (mIdle)
    {
        return;
    }
    // The buffer must outlive a read still in flight.
    aio_cancel(mHandle, &mRequest);
    const struct aiocb* list[1] = {&mRequest};
    while (aio_error(&mRequest) == EINPROGRESS)
    {
        aio_suspend(list, 1, nullptr);
    }
    aio_return(&mRequest);
    mIdle = true;
}

bool FileStreamDirectory::Open(const std::string& path)
{
    mPath = path;
    mPageSize = PageSize();
    mHandle = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_DIRECT);
    mDirect = mHandle >= 0;
    if (mHandle < 0 && errno == EINVAL)
    {
        // tmpfs and overlay file systems refuse unbuffered reads.
        mHandle = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    }
    if (mHandle < 0)
    {
        return false;
    }
    struct stat info
    {
    };
    if (fstat(mHandle, &info) != 0 || !S_ISREG(info.st_mode))
    {
        return false;
    }
    if (uint64_t(info.st_size) >= 0xFFFFFFFFull)
    {
        LogRelease(kLogError, "File %s is %llu bytes, more than a stream can read; not opened", path.c_str(),
                   static_cast<unsigned long long>(info.st_size));
        return false;
    }
    mSize = uint32_t(info.st_size);
    mBufferSize = (size_t(mSize) + mPageSize - 1) / mPageSize * mPageSize;
    if (mBufferSize != 0)
    {
        mBuffer = static_cast<uint8_t*>(aligned_alloc(mPageSize, mBufferSize));
        if (mBuffer == nullptr)
        {
            return false;
        }
    }
    mCompleted = 0;
    mIdle = true;
    return true;
}

FileSource* FileStreamDirectory::GetSource()
{
    return mSource;
}

bool FileStreamDirectory::StartRead(unsigned int byteCount)
{
    size_t piece = (size_t(byteCount) + mPageSize - 1) / mPageSize * mPageSize;
    if (piece == 0)
    {
        piece = mPageSize;
    }
    piece = std::min(piece, mBufferSize - mCompleted);
    mRequest = {};
    mRequest.aio_fildes = mHandle;
    mRequest.aio_offset = off_t(mCompleted);
    mRequest.aio_buf = mBuffer + mCompleted;
    mRequest.aio_nbytes = piece;
    mRequest.aio_sigevent.sigev_notify = SIGEV_NONE;
    if (aio_read(&mRequest) != 0)
    {
        return false;
    }
    mLastRequest = unsigned(piece);
    mIdle = false;
    return true;
}

int FileStreamDirectory::ReadNext(unsigned int byteCount)
{
    if (mHandle < 0)
    {
        return kReadError;
    }
    if (!mIdle)
    {
        const int error = aio_error(&mRequest);
        if (error == EINPROGRESS)
        {
            return kReadPending;
        }
        const ssize_t transferred = aio_return(&mRequest);
        mIdle = true;
        if (error != 0 || transferred < 0)
        {
            if (error == EINVAL && mDirect)
            {
                // Some file systems accept O_DIRECT at open and refuse the read itself.
                const int buffered = open(mPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
                if (buffered >= 0)
                {
                    close(mHandle);
                    mHandle = buffered;
                    mDirect = false;
                    return StartRead(mLastRequest) ? kReadStarted : kReadError;
                }
            }
            return kReadError;
        }
        if (transferred == 0 && mCompleted < mSize)
        {
            return kReadEndOfFile; // the file shrank after it was opened
        }
        mCompleted = unsigned(std::min<uint64_t>(uint64_t(mCompleted) + uint64_t(transferred), mSize));
    }
    if (mCompleted >= mSize)
    {
        return kReadEndOfFile;
    }
    return StartRead(byteCount) ? kReadStarted : kReadError;
}

// ---------------------------------------------------------------------------------------------
// FileSourceDirectory

FileSourceDirectory::FileSourceDirectory() = default;

FileSourceDirectory::~FileSourceDirectory()
{
    CloseFolderHandles();
    if (mRootHandle >= 0)
    {
        close(mRootHandle);
    }
}

bool FileSourceDirectory::Attach(const std::string& directoryPath)
{
    std::filesystem::path path = directoryPath;
    if (directoryPath.empty() || directoryPath[0] != '/')
    {
        std::error_code error;
        path = std::filesystem::current_path(error) / directoryPath;
        if (error)
        {
            return false;
        }
    }
    std::string full = path.lexically_normal().string();
    struct stat info
    {
    };
    if (stat(full.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    {
        return false;
    }
    if (full.empty() || full.back() != '/')
    {
        full += '/';
    }

    char* real = realpath(full.c_str(), nullptr);
    if (real == nullptr)
    {
        return false;
    }
    std::string realRoot = real;
    free(real);
    if (realRoot.back() != '/')
    {
        realRoot += '/';
    }

    const int rootHandle = open(full.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    CriticalSectionLock lock(mLock);
    if (mRootHandle >= 0)
    {
        close(mRootHandle);
    }
    mRootHandle = rootHandle;
    mFullPath = full;
    mRealRoot = realRoot;
    CloseFolderHandles();
    mIndex.clear();
    mDirectories.clear();
    mDirectories[""].mActual = "";
    mem::vector<std::string> list;
    list.reserve(30000);
    ScanTree("", list);
    mFileList = std::move(list);
    return true;
}

// Lists the files of one directory, then its subdirectories (names beginning with '.' are
// skipped with all they hold), and indexes them by lower-case name as it goes.
void FileSourceDirectory::ScanTree(const std::string& relativeDir, mem::vector<std::string>& list)
{
    const std::string lowerDir = AsciiLower(relativeDir);
    DirectoryEntry& entry = mDirectories[lowerDir];
    entry.mActual = relativeDir;
    entry.mFileKeys.clear();
    const std::string systemDir = mFullPath + relativeDir;
    struct stat dirInfo
    {
    };
    if (stat(systemDir.c_str(), &dirInfo) == 0)
    {
        entry.mModified = Nanoseconds(dirInfo.st_mtim);
    }
    entry.mScanned = NowNanoseconds();
    entry.mScannedOnce = true;

    DIR* dir = opendir(systemDir.c_str());
    if (dir == nullptr)
    {
        return;
    }
    mem::vector<std::string> subdirectories;
    ForEachEntry(dir, systemDir,
                 [&](const std::string& name, bool isFile, bool isDirectory, bool isLink)
                 {
                     if (isLink && !StaysInRoot(relativeDir + name, systemDir + name))
                     {
                         return;
                     }
                     if (isDirectory)
                     {
                         // Linked directories are reachable by name but not scanned: a link to a parent
                         // would never end.
                         if (name[0] != '.' && !isLink)
                         {
                             subdirectories.push_back(name);
                         }
                         DirectoryEntry& sub = mDirectories[lowerDir + AsciiLower(name) + "/"];
                         sub.mActual = relativeDir + name + "/";
                         sub.mLinked = isLink;
                         return;
                     }
                     list.push_back(relativeDir + name);
                     if (isFile)
                     {
                         const std::string key = lowerDir + AsciiLower(name);
                         auto found = mIndex.find(key);
                         // Of names that differ only in case, the one already lower case wins.
                         if (found == mIndex.end() || found->second != key)
                         {
                             mIndex[key] = relativeDir + name;
                         }
                         mDirectories[lowerDir].mFileKeys.push_back(key);
                     }
                 });
    closedir(dir);
    for (const std::string& name : subdirectories)
    {
        ScanTree(relativeDir + name + "/", list);
    }
}

// Reads one directory again when it may have changed since its last scan.
void FileSourceDirectory::ScanDirectory(const std::string& lowerDir) const
{
    auto found = mDirectories.find(lowerDir);
    if (found == mDirectories.end())
    {
        return;
    }
    DirectoryEntry& entry = found->second;
    const std::string systemDir = mFullPath + entry.mActual;
    struct stat dirInfo
    {
    };
    if (stat(systemDir.c_str(), &dirInfo) != 0)
    {
        return;
    }
    const int64_t modified = Nanoseconds(dirInfo.st_mtim);
    if (entry.mScannedOnce && modified == entry.mModified && entry.mScanned - modified >= kRacyScanMargin)
    {
        return;
    }
    DIR* dir = opendir(systemDir.c_str());
    if (dir == nullptr)
    {
        return;
    }
    for (const std::string& key : entry.mFileKeys)
    {
        mIndex.erase(key);
    }
    struct Subdirectory
    {
        std::string mLower;
        std::string mActual;
        bool mLinked;
    };
    mem::vector<std::string> keys;
    mem::vector<Subdirectory> subdirectories;
    const std::string actualDir = entry.mActual;
    const bool linked = entry.mLinked;
    ForEachEntry(dir, systemDir,
                 [&](const std::string& name, bool isFile, bool isDirectory, bool isLink)
                 {
                     if (isDirectory)
                     {
                         subdirectories.push_back(
                             {lowerDir + AsciiLower(name) + "/", actualDir + name + "/", linked || isLink});
                     }
                     else if (isFile)
                     {
                         const std::string key = lowerDir + AsciiLower(name);
                         auto existing = mIndex.find(key);
                         if (existing == mIndex.end() || existing->second != key)
                         {
                             mIndex[key] = actualDir + name;
                         }
                         keys.push_back(key);
                     }
                 });
    closedir(dir);
    // The map may rehash below; `entry` is not used after this point.
    DirectoryEntry& updated = mDirectories[lowerDir];
    updated.mFileKeys = std::move(keys);
    updated.mModified = modified;
    updated.mScanned = NowNanoseconds();
    updated.mScannedOnce = true;
    for (Subdirectory& found : subdirectories)
    {
        auto& sub = mDirectories[found.mLower];
        if (!sub.mScannedOnce)
        {
            sub.mActual = std::move(found.mActual);
        }
        sub.mLinked = found.mLinked;
    }
}

bool FileSourceDirectory::ResolveDirectory(const std::string& lowerDir, std::string& actualDir) const
{
    auto found = mDirectories.find(lowerDir);
    if (found == mDirectories.end())
    {
        if (lowerDir.empty())
        {
            return false;
        }
        // The parent of "a/b/" is "a/"; of "a/" the root "".
        const size_t slash = lowerDir.rfind('/', lowerDir.size() - 2);
        const std::string parent = slash == std::string::npos ? std::string() : lowerDir.substr(0, slash + 1);
        std::string actualParent;
        if (!ResolveDirectory(parent, actualParent))
        {
            return false;
        }
        ScanDirectory(parent);
        found = mDirectories.find(lowerDir);
        if (found == mDirectories.end())
        {
            return false;
        }
    }
    actualDir = found->second.mActual;
    return true;
}

bool FileSourceDirectory::ResolveRelative(const std::string& name, std::string& actual, bool* plainMiss) const
{
    if (plainMiss != nullptr)
    {
        *plainMiss = false;
    }
    const std::string key = IndexKey(name);
    if (key.empty())
    {
        return false;
    }
    auto found = mIndex.find(key);
    if (found != mIndex.end())
    {
        actual = found->second;
        return true;
    }
    const size_t slash = key.rfind('/');
    const std::string lowerDir = slash == std::string::npos ? std::string() : key.substr(0, slash + 1);
    std::string actualDir;
    if (!ResolveDirectory(lowerDir, actualDir))
    {
        // Unknown directory: keep the directories that exist (in their case on disk) and
        // the rest of the name as given, so writes reuse existing directories.
        std::string prefixLower;
        std::string prefixActual;
        size_t position = 0;
        while (true)
        {
            const size_t next = key.find('/', position);
            if (next == std::string::npos)
            {
                break;
            }
            std::string candidate;
            if (!ResolveDirectory(key.substr(0, next + 1), candidate))
            {
                break;
            }
            prefixLower = key.substr(0, next + 1);
            prefixActual = candidate;
            position = next + 1;
        }
        // The rest of the name keeps the letter case it was given in.
        const mem::vector<std::string> nameComponents = NameComponents(name);
        const size_t components = std::count(prefixLower.begin(), prefixLower.end(), '/');
        std::string rest;
        for (size_t i = components; i < nameComponents.size(); ++i)
        {
            rest += (i == components ? "" : "/") + nameComponents[i];
        }
        actual = prefixActual + rest;
        return false;
    }
    ScanDirectory(lowerDir);
    found = mIndex.find(key);
    if (found != mIndex.end())
    {
        actual = found->second;
        return true;
    }
    if (plainMiss != nullptr)
    {
        const auto directory = mDirectories.find(lowerDir);
        *plainMiss = directory != mDirectories.end() && !directory->second.mLinked;
    }
    actual = actualDir + name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    return false;
}

std::string FileSourceDirectory::ResolvePath(const std::string& name) const
{
    if (mFullPath.empty())
    {
        return name;
    }
    std::string actual;
    ResolveRelative(name, actual);
    return mFullPath + actual;
}

bool FileSourceDirectory::IsSafeName(const std::string& name) const
{
    if (mFullPath.empty())
    {
        return true;
    }
    const char* reason = nullptr;
    if (name.empty())
    {
        return false;
    }
    if (name.find('\0') != std::string::npos)
    {
        reason = "a NUL byte";
    }
    else if (name[0] == '/')
    {
        reason = "an absolute path";
    }
    else
    {
        size_t start = 0;
        while (start <= name.size())
        {
            size_t end = name.find('/', start);
            if (end == std::string::npos)
            {
                end = name.size();
            }
            if (end - start == 2 && name[start] == '.' && name[start + 1] == '.')
            {
                reason = "a \"..\" component";
                break;
            }
            start = end + 1;
        }
    }
    if (reason == nullptr)
    {
        return true;
    }
    LogRefusedName(name, mFullPath, reason);
    return false;
}

bool FileSourceDirectory::StaysInRoot(const std::string& name, const std::string& systemPath) const
{
    if (mFullPath.empty() || mLinksOutOfRoot.load(std::memory_order_relaxed) ||
        ResolvesUnder(systemPath, mRealRoot))
    {
        return true;
    }
    LogRefusedName(name, mFullPath, "a link out of the folder");
    return false;
}

void FileSourceDirectory::AllowLinksOutOfRoot(bool allow)
{
    if (mLinksOutOfRoot.exchange(allow) == allow)
    {
        return;
    }
    std::string root;
    {
        CriticalSectionLock lock(mLock);
        root = mFullPath;
    }
    if (!root.empty())
    {
        Attach(root);
    }
}

bool FileSourceDirectory::IsFileWriteable(const std::string& name) const
{
    CriticalSectionLock lock(mLock);
    if (!IsSafeName(name))
    {
        return false;
    }
    const std::string path = ResolvePath(name);
    if (!StaysInRoot(name, path))
    {
        return false;
    }
    struct stat info
    {
    };
    if (stat(path.c_str(), &info) != 0)
    {
        return errno == ENOENT;
    }
    return (info.st_mode & S_IWUSR) != 0;
}

File* FileSourceDirectory::OpenFile(const std::string& name, FileMode mode, const char* checkText)
{
    CriticalSectionLock lock(mLock);
    if (!IsSafeName(name))
    {
        return nullptr;
    }
    if (checkText != nullptr)
    {
        std::string fullName = mFullPath + name;
        NormalizeFileName(fullName);
        if (strcasecmp(fullName.c_str(), checkText) != 0)
        {
            return nullptr;
        }
    }
    const std::string path = ResolvePath(name);
    if (!StaysInRoot(name, path))
    {
        return nullptr;
    }
    auto* file = new FileDirectory(this);
    if (!file->Open(path, mode))
    {
        delete file;
        return nullptr;
    }
    return file;
}

File* FileSourceDirectory::OpenFullFilePath(const std::string& fullPath, FileMode mode)
{
    CriticalSectionLock lock(mLock);
    std::string path = fullPath;
    if (!mFullPath.empty())
    {
        std::string root = mFullPath;
        NormalizeFileName(root);
        std::string given = fullPath;
        NormalizeFileName(given);
        // Under the root by whole components: the root ends with '/'.
        if (given.compare(0, root.size(), root) != 0)
        {
            return nullptr;
        }
        const std::string relative = fullPath.substr(root.size());
        if (!IsSafeName(relative))
        {
            return nullptr;
        }
        path = ResolvePath(relative);
        if (!StaysInRoot(relative, path))
        {
            return nullptr;
        }
    }
    auto* file = new FileDirectory(this);
    if (!file->Open(path, mode))
    {
        delete file;
        return nullptr;
    }
    return file;
}

int FileSourceDirectory::FolderHandle(const std::string& lowerDir) const
{
    if (lowerDir.empty())
    {
        return mRootHandle;
    }
    const auto found = mDirectories.find(lowerDir);
    if (found == mDirectories.end())
    {
        return -1;
    }
    if (found->second.mHandle >= 0)
    {
        return found->second.mHandle;
    }
    // The kernel follows links on the way only while they stay beneath the root, so the handle
    // names a folder inside it however the path changes later.
    const int handle = OpenBeneath(mRootHandle, found->second.mActual, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
    {
        return -1;
    }
    if (mHandleOrder.size() >= kMaxFolderHandles)
    {
        const std::string oldest = mHandleOrder.front();
        DropFolderHandle(oldest);
    }
    found->second.mHandle = handle;
    mHandleOrder.push_back(lowerDir);
    return handle;
}

void FileSourceDirectory::DropFolderHandle(const std::string& lowerDir) const
{
    const auto found = mDirectories.find(lowerDir);
    if (found == mDirectories.end() || found->second.mHandle < 0)
    {
        return;
    }
    close(found->second.mHandle);
    found->second.mHandle = -1;
    const auto held = std::find(mHandleOrder.begin(), mHandleOrder.end(), lowerDir);
    if (held != mHandleOrder.end())
    {
        mHandleOrder.erase(held);
    }
}

void FileSourceDirectory::CloseFolderHandles() const
{
    for (const std::string& lowerDir : mHandleOrder)
    {
        const auto found = mDirectories.find(lowerDir);
        if (found != mDirectories.end() && found->second.mHandle >= 0)
        {
            close(found->second.mHandle);
            found->second.mHandle = -1;
        }
    }
    mHandleOrder.clear();
}

bool FileSourceDirectory::DoesFileExist(const std::string& name)
{
    {
        CriticalSectionLock lock(mLock);
        if (!IsSafeName(name))
        {
            return false;
        }
        if (!mFullPath.empty() && mRootHandle >= 0 && !mLinksOutOfRoot.load(std::memory_order_relaxed))
        {
            const std::string key = IndexKey(name);
            const auto indexed = mIndex.find(key);
            if (indexed != mIndex.end())
            {
                // One look at the entry itself inside its folder's handle, links not followed.
                const std::string& actual = indexed->second;
                const size_t keySlash = key.rfind('/');
                const size_t slash = actual.rfind('/');
                const std::string lowerDir =
                    keySlash == std::string::npos ? std::string() : key.substr(0, keySlash + 1);
                const int folder = FolderHandle(lowerDir);
                struct stat info
                {
                };
                if (folder >= 0)
                {
                    const char* leaf = actual.c_str() + (slash == std::string::npos ? 0 : slash + 1);
                    if (fstatat(folder, leaf, &info, AT_SYMLINK_NOFOLLOW) == 0)
                    {
                        if (!S_ISLNK(info.st_mode))
                        {
                            // A file not everyone may read is asked about as an open would be.
                            return S_ISREG(info.st_mode) &&
                                   ((info.st_mode & S_IROTH) != 0 ||
                                    faccessat(folder, leaf, R_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0);
                        }
                    }
                    else if (!lowerDir.empty())
                    {
                        // The handle may name a folder removed since; the next look opens it anew.
                        DropFolderHandle(lowerDir);
                    }
                }
                // Gone since it was listed (its folder may have been made again), a link, or a
                // folder the kernel would not open beneath the root (a link out of it, or an
                // absolute one into it): the full check decides and logs a refusal.
            }
            else
            {
                std::string actual;
                bool plainMiss = false;
                // The folder was listed just now (or is unchanged since) and the name is not in
                // it, so an open could only fail; nothing was followed that could lead out.
                if (!ResolveRelative(name, actual, &plainMiss) && plainMiss)
                {
                    return false;
                }
            }
        }
    }
    return FileSource::DoesFileExist(name);
}

void FileSourceDirectory::CloseFile(File*& file)
{
    delete file;
    file = nullptr;
}

FileStream* FileSourceDirectory::OpenFileStream(const std::string& name)
{
    CriticalSectionLock lock(mLock);
    if (!IsSafeName(name))
    {
        return nullptr;
    }
    const std::string path = ResolvePath(name);
    if (!StaysInRoot(name, path))
    {
        return nullptr;
    }
    auto* stream = new FileStreamDirectory(this);
    if (!stream->Open(path))
    {
        delete stream;
        return nullptr;
    }
    return stream;
}

void FileSourceDirectory::CloseFileStream(FileStream*& stream)
{
    delete stream;
    stream = nullptr;
}

void FileSourceDirectory::GetMatchingFiles(const std::string& pattern, bool normalize,
                                           mem::vector<std::string>& files)
{
    const size_t skip = pattern.find_first_not_of("*.");
    const std::string tail = skip == std::string::npos ? std::string() : pattern.substr(skip);
    for (const std::string& name : mFileList)
    {
        if (tail.empty() || EndsWithIgnoringCase(name, tail))
        {
            files.push_back(name);
            if (normalize)
            {
                NormalizeFileName(files.back());
            }
        }
    }
}

bool FileSourceDirectory::FindFilePath(const std::string& name, std::string& fullPath) const
{
    CriticalSectionLock lock(mLock);
    if (mFullPath.empty() || !IsSafeName(name))
    {
        return false;
    }
    std::string actual;
    if (!ResolveRelative(name, actual) || !StaysInRoot(name, mFullPath + actual))
    {
        return false;
    }
    fullPath = mFullPath + name;
    return true;
}

bool FileSourceDirectory::GetWritePath(const std::string& name, bool existing, std::string& path) const
{
    CriticalSectionLock lock(mLock);
    if (!IsSafeName(name))
    {
        return false;
    }
    std::string actual;
    const bool found = mFullPath.empty() ? std::filesystem::exists(name) : ResolveRelative(name, actual);
    if (existing && !found)
    {
        return false;
    }
    const std::string resolved = ResolvePath(name);
    if (!StaysInRoot(name, resolved))
    {
        return false;
    }
    path = resolved;
    return true;
}

bool FileSourceDirectory::GetFileTime(const std::string& name, FileTime& time) const
{
    CriticalSectionLock lock(mLock);
    if (!IsSafeName(name))
    {
        return false;
    }
    const std::string path = ResolvePath(name);
    if (!StaysInRoot(name, path))
    {
        return false;
    }
    struct stat info
    {
    };
    if (stat(path.c_str(), &info) != 0)
    {
        return false;
    }
    time = FileTime::FromUnix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    return true;
}

} // namespace GAME
