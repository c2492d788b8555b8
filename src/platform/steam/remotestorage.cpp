#include "platform/steam/remotestorage.h"

#include "engine/core/log.h"
#include "platform/atomicreplace.h"
#include "platform/steam/steamapi.h"
#include "platform/steam/steamstate.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace GAME
{

namespace fs = std::filesystem;

namespace
{

struct StorageState
{
    std::mutex lock;
    std::string directory;
    int32_t quota = 100 * 1024 * 1024;
};

StorageState& GetStorageState()
{
    static StorageState state;
    return state;
}

std::string Directory()
{
    StorageState& state = GetStorageState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.directory;
}

// A stored name is a relative path of plain components: nothing absolute, no "." or "..", no
// empty component and no NUL, so that no name reaches outside the storage directory.
bool IsStorableName(const std::string& name)
{
    if (name.empty() || name.find('\0') != std::string::npos)
    {
        return false;
    }
    size_t start = 0;
    for (;;)
    {
        const size_t slash = name.find('/', start);
        const std::string component = name.substr(start, slash == std::string::npos ? slash : slash - start);
        if (component.empty() || component == "." || component == "..")
        {
            return false;
        }
        if (slash == std::string::npos)
        {
            return true;
        }
        start = slash + 1;
    }
}

// True when some component of the stored name is a symbolic link, which could lead anywhere.
bool CrossesLink(const std::string& directory, const std::string& name)
{
    std::error_code error;
    for (size_t slash = 0; slash != std::string::npos;)
    {
        slash = name.find('/', slash + 1);
        if (fs::is_symlink(fs::symlink_status(directory + "/" + name.substr(0, slash), error)))
        {
            return true;
        }
    }
    return false;
}

// The system path of a stored name, empty when there is no storage or the name is refused.
std::string PathOf(const std::string& name)
{
    const std::string directory = Directory();
    if (directory.empty())
    {
        return {};
    }
    if (!IsStorableName(name) || CrossesLink(directory, name))
    {
        // The name comes from the game's caller: the refusal must reach the log files.
        LogRelease(kLogError, "Remote storage: refused file name '%.200s'", name.c_str());
        return {};
    }
    return directory + "/" + name;
}

// What the storage makes of a name's file. The platform counts a file's bytes in 32 signed bits:
// one past that (put there by something else) is not a file of the storage's, which neither
// lists it, reads it, writes over it nor deletes it, so that no read of its first 2 GiB passes
// for the whole and no save replaces what could not be read.
enum class Stored
{
    kNone,
    kHeld,
    kTooLong,
};

Stored StoredAt(const std::string& path, uintmax_t* size = nullptr)
{
    std::error_code error;
    if (path.empty() || !fs::is_regular_file(fs::symlink_status(path, error)))
    {
        return Stored::kNone;
    }
    const uintmax_t length = fs::file_size(path, error);
    if (error)
    {
        return Stored::kNone;
    }
    if (size != nullptr)
    {
        *size = length;
    }
    return length > uintmax_t(INT32_MAX) ? Stored::kTooLong : Stored::kHeld;
}

bool IsHeld(const std::string& path)
{
    return StoredAt(path) == Stored::kHeld;
}

// A file past the storage's length refuses the call, with a line for the log files.
bool IsLeftAsItIs(const std::string& path, const std::string& name)
{
    uintmax_t size = 0;
    if (StoredAt(path, &size) != Stored::kTooLong)
    {
        return false;
    }
    LogRelease(kLogError,
               "Remote storage: '%.200s' holds %ju bytes, more than the storage holds; left as it is",
               name.c_str(), size);
    return true;
}

std::vector<std::pair<std::string, int32_t>> ListFiles()
{
    std::vector<std::pair<std::string, int32_t>> files;
    const std::string directory = Directory();
    if (directory.empty())
    {
        return files;
    }
    std::error_code error;
    for (fs::recursive_directory_iterator it(directory, error), end; !error && it != end; it.increment(error))
    {
        if (!it->is_regular_file(error) || it->is_symlink(error))
        {
            continue;
        }
        // A write's temporary is no file of the user's: listed, a clear would delete another
        // thread's write in progress and the quota would count its bytes twice.
        if (IsReplacementTemporaryName(it->path().filename().string()))
        {
            continue;
        }
        const uintmax_t size = it->file_size(error);
        if (error)
        {
            error.clear();
            continue;
        }
        if (size > uintmax_t(INT32_MAX))
        {
            continue;
        }
        files.emplace_back(fs::relative(it->path(), directory, error).generic_string(), int32_t(size));
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

SteamRemoteStorage* SteamRemoteStorage::Get()
{
    static SteamRemoteStorage storage;
    return SteamAPI_IsRunning() && !Directory().empty() ? &storage : nullptr;
}

bool SteamRemoteStorage::Configure(const std::string& directory)
{
    std::string path = directory;
    while (path.size() > 1 && path.back() == '/')
    {
        path.pop_back();
    }
    std::error_code error;
    if (!path.empty())
    {
        fs::create_directories(path, error);
        if (!fs::is_directory(path, error))
        {
            path.clear();
        }
    }
    StorageState& state = GetStorageState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.directory = path;
    return path.empty() == directory.empty();
}

std::string SteamRemoteStorage::GetDirectory()
{
    return Directory();
}

bool SteamRemoteStorage::FileWrite(const std::string& name, const void* data, uint32_t size)
{
    const std::string path = PathOf(name);
    if (path.empty() || (data == nullptr && size != 0))
    {
        return false;
    }
    if (IsLeftAsItIs(path, name))
    {
        return false;
    }
    std::error_code error;
    fs::create_directories(fs::path(path).parent_path(), error);
    return ReplaceFileAtomically(path, data, size, kAtomicReplaceCommit);
}

SteamAPICall_t SteamRemoteStorage::FileWriteAsync(const std::string& name, const void* data, uint32_t size)
{
    static std::atomic<SteamAPICall_t> lastCall{0};
    if (!FileWrite(name, data, size))
    {
        return 0;
    }
    const RemoteStorageFileWriteAsyncComplete complete{++lastCall, 1};
    steamstate::Post(RemoteStorageFileWriteAsyncComplete::kCallbackId, &complete, sizeof(complete));
    return complete.call;
}

int32_t SteamRemoteStorage::GetFileSize(const std::string& name)
{
    const std::string path = PathOf(name);
    uintmax_t size = 0;
    return StoredAt(path, &size) == Stored::kHeld ? int32_t(size) : 0;
}

int32_t SteamRemoteStorage::FileRead(const std::string& name, void* buffer, int32_t size)
{
    const std::string path = PathOf(name);
    if (!IsHeld(path) || buffer == nullptr || size <= 0)
    {
        return 0;
    }
    // The file opened is the one weighed, not a link or a pipe put at the name since, which would
    // lead out of the storage or hold the read until something wrote to it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        return 0;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        return 0;
    }
    if (uintmax_t(info.st_size) > uintmax_t(INT32_MAX))
    {
        ::close(fd);
        IsLeftAsItIs(path, name);
        return 0;
    }
    size_t count = 0;
    while (count < size_t(size))
    {
        const ssize_t got = ::read(fd, static_cast<char*>(buffer) + count, size_t(size) - count);
        if (got < 0 && errno == EINTR)
        {
            continue;
        }
        if (got <= 0)
        {
            break;
        }
        count += size_t(got);
    }
    ::close(fd);
    return int32_t(count);
}

bool SteamRemoteStorage::FileExists(const std::string& name)
{
    return IsHeld(PathOf(name));
}

bool SteamRemoteStorage::FileDelete(const std::string& name)
{
    const std::string path = PathOf(name);
    return !IsLeftAsItIs(path, name) && IsHeld(path) && std::remove(path.c_str()) == 0;
}

int32_t SteamRemoteStorage::GetFileCount()
{
    return int32_t(ListFiles().size());
}

std::string SteamRemoteStorage::GetFileNameAndSize(int32_t index, int32_t* size)
{
    const std::vector<std::pair<std::string, int32_t>> files = ListFiles();
    if (index < 0 || size_t(index) >= files.size())
    {
        if (size != nullptr)
        {
            *size = 0;
        }
        return {};
    }
    if (size != nullptr)
    {
        *size = files[size_t(index)].second;
    }
    return files[size_t(index)].first;
}

int64_t SteamRemoteStorage::GetFileTimestamp(const std::string& name)
{
    const std::string path = PathOf(name);
    struct stat info
    {
    };
    if (!IsHeld(path) || ::stat(path.c_str(), &info) != 0)
    {
        return 0;
    }
    return int64_t(info.st_mtime);
}

bool SteamRemoteStorage::GetQuota(int32_t* totalBytes, int32_t* availableBytes)
{
    if (Directory().empty())
    {
        return false;
    }
    int64_t used = 0;
    for (const auto& file : ListFiles())
    {
        used += file.second;
    }
    int32_t quota = 0;
    {
        StorageState& state = GetStorageState();
        std::lock_guard<std::mutex> guard(state.lock);
        quota = state.quota;
    }
    if (totalBytes != nullptr)
    {
        *totalBytes = quota;
    }
    if (availableBytes != nullptr)
    {
        *availableBytes = int32_t(std::max<int64_t>(0, int64_t(quota) - used));
    }
    return true;
}

void SteamRemoteStorage::SetQuota(int32_t totalBytes)
{
    StorageState& state = GetStorageState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.quota = std::max<int32_t>(0, totalBytes);
}

} // namespace GAME
