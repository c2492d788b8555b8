#include "platform/steam/remotestorage.h"

#include "engine/core/log.h"
#include "platform/atomicreplace.h"
#include "platform/steam/steamapi.h"
#include "platform/steam/steamstate.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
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

bool IsRegularNotSymlink(const std::string& path)
{
    std::error_code error;
    return !path.empty() && fs::is_regular_file(fs::symlink_status(path, error));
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
        const uintmax_t size = it->file_size(error);
        if (error)
        {
            error.clear();
            continue;
        }
        files.emplace_back(fs::relative(it->path(), directory, error).generic_string(),
                           int32_t(std::min<uintmax_t>(size, INT32_MAX)));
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
    if (!IsRegularNotSymlink(path))
    {
        return 0;
    }
    std::error_code error;
    const uintmax_t size = fs::file_size(path, error);
    return error ? 0 : int32_t(std::min<uintmax_t>(size, INT32_MAX));
}

int32_t SteamRemoteStorage::FileRead(const std::string& name, void* buffer, int32_t size)
{
    const std::string path = PathOf(name);
    if (!IsRegularNotSymlink(path) || buffer == nullptr || size <= 0)
    {
        return 0;
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
    {
        return 0;
    }
    const size_t count = std::fread(buffer, 1, size_t(size), file);
    std::fclose(file);
    return int32_t(count);
}

bool SteamRemoteStorage::FileExists(const std::string& name)
{
    return IsRegularNotSymlink(PathOf(name));
}

bool SteamRemoteStorage::FileDelete(const std::string& name)
{
    const std::string path = PathOf(name);
    return IsRegularNotSymlink(path) && std::remove(path.c_str()) == 0;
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
    if (!IsRegularNotSymlink(path) || ::stat(path.c_str(), &info) != 0)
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
