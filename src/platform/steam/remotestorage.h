#pragma once
#include <cstdint>
#include <string>

namespace GAME
{

// A platform call whose result arrives later as a callback; 0 is never a call.
using SteamAPICall_t = uint64_t;

// Posted when an asynchronous write has finished.
struct RemoteStorageFileWriteAsyncComplete
{
    static constexpr int kCallbackId = 1331;
    SteamAPICall_t call; // what FileWriteAsync returned
    int32_t result;      // 1 when the file was written
};

// The game platform's remote (cloud) storage of the signed-in user, standing in as a directory
// on disk. Until the game program (or a test) configures a directory, and while the platform is
// not running, there is no storage at all. File names are relative, '/'-separated,
// and never reach outside the directory: an absolute name, an empty, "." or ".." component, a
// NUL byte or a symbolic link on the way is refused with a log line.
class SteamRemoteStorage
{
public:
    // The storage, or null while no directory is configured or the platform is not running.
    static SteamRemoteStorage* Get();
    // Makes `directory` (created when missing) the user's storage; an empty path takes the
    // storage away again. False, with no storage, when the directory cannot be made.
    static bool Configure(const std::string& directory);
    // The configured directory, empty when there is none.
    static std::string GetDirectory();

    // Replaces the named file with `size` bytes: the old contents stay whole until the new
    // ones are on disk. False when there is no storage, the name is refused or a step fails.
    bool FileWrite(const std::string& name, const void* data, uint32_t size);
    // The platform's background write. The bytes are taken before the call returns, and the
    // stand-in finishes the write then too: 0 when it was refused or failed, else the call that
    // a RemoteStorageFileWriteAsyncComplete names at the next run of the callbacks (while the
    // platform is running).
    SteamAPICall_t FileWriteAsync(const std::string& name, const void* data, uint32_t size);
    // Bytes of the named file; 0 when it is missing, refused or there is no storage.
    int32_t GetFileSize(const std::string& name);
    // Reads up to `size` bytes of the named file into `buffer`; the count read (0 on failure).
    int32_t FileRead(const std::string& name, void* buffer, int32_t size);
    bool FileExists(const std::string& name);
    // False when the file is missing or cannot be removed.
    bool FileDelete(const std::string& name);
    // The stored files, listed by name in byte order: their count, and the name and size of one.
    int32_t GetFileCount();
    // Empty (size 0) for an index outside the listing.
    std::string GetFileNameAndSize(int32_t index, int32_t* size);
    // When the named file was last written, in seconds since 1970 (UTC); 0 when it is missing.
    int64_t GetFileTimestamp(const std::string& name);
    // The user's quota and what of it the stored files leave free (never below 0). False when
    // there is no storage.
    bool GetQuota(int32_t* totalBytes, int32_t* availableBytes);
    // The quota the platform grants (100 MiB unless set).
    static void SetQuota(int32_t totalBytes);

    SteamRemoteStorage(const SteamRemoteStorage&) = delete;
    SteamRemoteStorage& operator=(const SteamRemoteStorage&) = delete;

private:
    SteamRemoteStorage() = default;
};

} // namespace GAME
