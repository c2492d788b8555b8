/*
 * Shares the game servers of several processes through a folder holding one file per process.
 * Publish turns this process's server into bytes and keeps its file in step with them, while
 * Listed reads the files of the processes still alive back into records. Encode and Decode are the
 * two halves of one byte format and have to change together. Without a configured folder nothing
 * is written, and Listed can report only the process's own server. What was last published is kept
 * under a lock, so that an unchanged server costs no write.
 */
#include "platform/steam/serverregistry.h"

#include "engine/core/log.h"
#include "platform/atomicreplace.h"
#include "platform/steam/steamapi.h"
#include "platform/steam/steamstate.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <unistd.h>

namespace GAME
{

namespace
{

// The array has no terminator, so its sizeof is exactly the five bytes that Encode writes and
// Decode compares.
constexpr char kRegistryMagic[5] = {'G', 'S', 'R', 'V', 1};
constexpr uint32_t kLoopback = 0x7F000001;

// Writes the low byte first whatever the machine's byte order: 27015 (0x6987) in 2 bytes becomes
// 87 69. Bits above the given width are dropped.
void PutNumber(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
    {
        out.push_back(char(value >> (8 * i)));
    }
}

void PutText(std::string& out, const std::string& text)
{
    PutNumber(out, text.size(), 4);
    out += text;
}

// Walks a record's bytes without owning them, so they must outlive it. The offset never passes the
// size, which keeps the subtractions below from wrapping.
class Reader
{
public:
    Reader(const void* data, size_t size) : mData(static_cast<const uint8_t*>(data)), mSize(size) {}

    bool Number(uint64_t& value, int bytes)
    {
        if (mSize - mOffset < size_t(bytes))
        {
            return false;
        }
        value = 0;
        for (int i = 0; i < bytes; ++i)
        {
            // Widened before the shift, since a byte promotes only to int and an 8-byte number
            // shifts by up to 56.
            value |= uint64_t(mData[mOffset + size_t(i)]) << (8 * i);
        }
        mOffset += size_t(bytes);
        return true;
    }
    // Leaves the target untouched on failure. The cast restores a sign: a 32-bit -1 is stored as
    // four FF bytes and comes back as -1.
    template <typename T> bool Value(T& out, int bytes)
    {
        uint64_t value = 0;
        if (!Number(value, bytes))
        {
            return false;
        }
        out = T(value);
        return true;
    }
    bool Text(std::string& text)
    {
        uint64_t length = 0;
        // The length is compared with what is left before anything is allocated, so a damaged
        // length cannot ask for gigabytes.
        if (!Number(length, 4) || length > mSize - mOffset)
        {
            return false;
        }
        text.assign(reinterpret_cast<const char*>(mData + mOffset), size_t(length));
        mOffset += size_t(length);
        return true;
    }
    bool AtEnd() const { return mOffset == mSize; }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mOffset = 0;
};

// Returns false so that Decode can log and fail in one statement.
bool RefuseRecord(const char* why)
{
    LogRelease(kLogError, "Game server record refused: %s", why);
    return false;
}

// Empty both when the platform is not running and when no path is configured; callers treat the
// two alike.
std::string Folder()
{
    SteamConfiguration configuration;
    return steamstate::Running(&configuration) ? configuration.serversPath : std::string();
}

// OwnerAlive reads the process id back out of this name, so the two must agree.
std::string OwnFile(const std::string& folder)
{
    return folder + "/" + std::to_string(getpid()) + ".server";
}

// This process's server as a record, when it is listed (logged on with its heartbeats on).
bool OwnRecord(ServerRecord& record)
{
    SteamGameServer* server = SteamGameServer::Get();
    SteamConfiguration configuration;
    // The order matters: the flags mean something only once GetRegistration has filled the
    // registration.
    if (server == nullptr || !steamstate::Running(&configuration) ||
        !SteamGameServer::GetRegistration(record.registration) || !record.registration.loggedOn ||
        !record.registration.heartbeats)
    {
        return false;
    }
    record.serverId = server->GetSteamID().ConvertToUint64();
    record.appId = configuration.appId;
    record.ip = kLoopback;
    return true;
}

// A process that ended without withdrawing its server (it crashed, say) leaves its file behind;
// the file is named after the process, so a dead owner is told by its name.
bool OwnerAlive(const std::filesystem::path& file)
{
    const std::string stem = file.stem().string();
    char* end = nullptr;
    const long pid = std::strtol(stem.c_str(), &end, 10);
    // Signal 0 delivers nothing and only tests that the process exists; EPERM means it does, under
    // another user. Ids of 0 or less are ruled out first because kill takes them for process
    // groups. A stem such as "12x" fails on the leftover character.
    return pid > 0 && end != nullptr && *end == '\0' && (kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

struct PublishState
{
    // Guards both fields below, which are set and cleared together.
    std::mutex lock;
    std::string written; // the file's bytes as last written; empty: no file
    std::string path;
};

PublishState& Published()
{
    static PublishState state;
    return state;
}

} // namespace

// The order of the fields is the format. With empty texts and no rules a record takes 62 bytes: 34
// up to the password flag, 24 for six text lengths and 4 for the rule count.
std::string ServerRegistry::Encode(const ServerRecord& record)
{
    const SteamGameServerRegistration& r = record.registration;
    std::string out(kRegistryMagic, sizeof(kRegistryMagic));
    PutNumber(out, record.serverId, 8);
    PutNumber(out, record.appId, 4);
    PutNumber(out, record.ip, 4);
    PutNumber(out, r.gamePort, 2);
    PutNumber(out, r.queryPort, 2);
    PutNumber(out, uint32_t(record.players), 4);
    PutNumber(out, uint32_t(r.maxPlayers), 4);
    PutNumber(out, r.passwordProtected ? 1 : 0, 1);
    for (const std::string* text :
         {&r.modDir, &r.gameDescription, &r.serverName, &r.mapName, &r.gameTags, &r.gameData})
    {
        PutText(out, *text);
    }
    PutNumber(out, r.keyValues.size(), 4);
    for (const auto& [key, value] : r.keyValues)
    {
        PutText(out, key);
        PutText(out, value);
    }
    return out;
}

bool ServerRegistry::Decode(const void* data, size_t size, ServerRecord& record)
{
    if (data == nullptr || size < sizeof(kRegistryMagic) ||
        std::memcmp(data, kRegistryMagic, sizeof(kRegistryMagic)) != 0)
    {
        return RefuseRecord("not a record of this format");
    }
    if (size > kMaxFileSize)
    {
        return RefuseRecord("larger than any record");
    }
    Reader in(static_cast<const uint8_t*>(data) + sizeof(kRegistryMagic), size - sizeof(kRegistryMagic));
    // Filled aside and moved out only at the end, so a refused record leaves the caller's
    // untouched.
    ServerRecord read;
    SteamGameServerRegistration& r = read.registration;
    uint8_t password = 0;
    uint32_t rules = 0;
    if (!in.Value(read.serverId, 8) || !in.Value(read.appId, 4) || !in.Value(read.ip, 4) ||
        !in.Value(r.gamePort, 2) || !in.Value(r.queryPort, 2) || !in.Value(read.players, 4) ||
        !in.Value(r.maxPlayers, 4) || !in.Value(password, 1))
    {
        return RefuseRecord("cut short in its numbers");
    }
    if (password > 1)
    {
        return RefuseRecord("the password flag is neither 0 nor 1");
    }
    r.passwordProtected = password != 0;
    for (std::string* text :
         {&r.modDir, &r.gameDescription, &r.serverName, &r.mapName, &r.gameTags, &r.gameData})
    {
        if (!in.Text(*text))
        {
            return RefuseRecord("a text runs past the end");
        }
    }
    if (!in.Value(rules, 4) || rules > kMaxRules)
    {
        return RefuseRecord("rule count missing or past the limit");
    }
    for (uint32_t i = 0; i < rules; ++i)
    {
        std::string key, value;
        if (!in.Text(key) || !in.Text(value))
        {
            return RefuseRecord("a rule runs past the end");
        }
        r.keyValues.emplace_back(std::move(key), std::move(value));
    }
    if (!in.AtEnd())
    {
        return RefuseRecord("bytes after the last rule");
    }
    // Neither flag is stored: Publish writes a record only while both are on.
    r.loggedOn = true;
    r.heartbeats = true;
    record = std::move(read);
    return true;
}

std::vector<ServerRecord> ServerRegistry::Listed()
{
    std::vector<ServerRecord> records;
    const std::string folder = Folder();
    if (folder.empty())
    {
        ServerRecord own;
        if (OwnRecord(own))
        {
            records.push_back(std::move(own));
        }
        return records;
    }
    std::error_code error;
    // With the error code a missing folder yields an empty list instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    {
        if (entry.path().extension() != ".server" || !entry.is_regular_file(error) ||
            !OwnerAlive(entry.path()))
        {
            continue;
        }
        const uintmax_t size = entry.file_size(error);
        if (error || size > kMaxFileSize)
        {
            LogRelease(kLogError, "Game server record %s refused: larger than any record",
                       entry.path().string().c_str());
            continue;
        }
        std::string bytes(size_t(size), '\0');
        std::ifstream file(entry.path(), std::ios::binary);
        ServerRecord record;
        // A file that became shorter since it was measured fails the read, and one bad record is
        // skipped without losing the others.
        if (file.read(bytes.data(), std::streamsize(bytes.size())) &&
            Decode(bytes.data(), bytes.size(), record))
        {
            records.push_back(std::move(record));
        }
    }
    return records;
}

// Has to be called again after the server changes, since nothing here watches it.
void ServerRegistry::Publish()
{
    const std::string folder = Folder();
    ServerRecord own;
    const bool listed = !folder.empty() && OwnRecord(own);
    const std::string bytes = listed ? Encode(own) : std::string();
    PublishState& state = Published();
    std::lock_guard<std::mutex> guard(state.lock);
    // An unlisted server gives empty bytes, which no record can equal as each starts with the
    // magic.
    if (bytes == state.written)
    {
        return;
    }
    std::error_code ignored;
    const std::string path = listed ? OwnFile(folder) : std::string();
    // Reached when the server is no longer listed or the folder has changed.
    if (!state.path.empty() && state.path != path)
    {
        std::filesystem::remove(state.path, ignored);
    }
    // Cleared before the write, so that after a failure the next call does not take the record for
    // published and tries again.
    state.path.clear();
    state.written.clear();
    // Renamed over the old file, so that a reader never sees the server missing or half written.
    if (listed && ReplaceFileAtomically(path, bytes.data(), bytes.size(), 0))
    {
        state.path = path;
        state.written = bytes;
    }
}

} // namespace GAME
