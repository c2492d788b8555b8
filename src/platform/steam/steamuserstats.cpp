#include "platform/steam/steamuserstats.h"

#include "io/filestamp.h"
#include "platform/atomicreplace.h"
#include "platform/folderlock.h"
#include "platform/steam/steamstate.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace GAME
{

namespace
{

constexpr char kStatsMagic[4] = {'S', 'T', 'S', '1'};
constexpr uint64_t kMaxFileSize = 64ull * 1024 * 1024;

struct StatsState
{
    std::mutex lock;
    bool loaded = false;
    SteamUserStats::Stats stats;
    SteamUserStats::Achievements achievements;
    std::set<std::string> unlockedSinceStore;
    // What the file held when it was read or last written, and the stamp it had then: a store
    // finds by them what another process stored since, and what this run changed.
    SteamUserStats::Stats fileStats;
    SteamUserStats::Achievements fileAchievements;
    FileStamp fileStamp;
    // The file was there but its load could not read it: it may hold a user's achievements that
    // a newer build wrote, so no store replaces it until the game resets everything.
    bool fileRefused = false;
    // ResetAllStats(true) since the last store: the next one writes this run's state whole.
    bool resetAll = false;
};

StatsState& GetStatsState()
{
    static StatsState state;
    return state;
}

uint64_t GameId(const SteamConfiguration& configuration)
{
    return configuration.appId & 0xFFFFFFu;
}

bool UsableName(const std::string& name)
{
    return !name.empty() && name.size() <= SteamUserStats::kMaxNameLength &&
           name.find('\0') == std::string::npos;
}

void PutU32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
    {
        out.push_back(char(value >> (8 * i)));
    }
}

// Reads forward through the file's bytes, refusing to pass their end.
class Cursor
{
public:
    Cursor(const void* data, size_t size) : mData(static_cast<const unsigned char*>(data)), mSize(size) {}
    bool Take(size_t count, const unsigned char** bytes)
    {
        if (count > mSize - mOffset)
        {
            return false;
        }
        *bytes = mData + mOffset;
        mOffset += count;
        return true;
    }
    bool U32(uint32_t* value)
    {
        const unsigned char* b;
        if (!Take(4, &b))
        {
            return false;
        }
        *value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return true;
    }
    bool Name(std::string* name)
    {
        const unsigned char* b;
        if (!Take(1, &b) || b[0] == 0 || b[0] > SteamUserStats::kMaxNameLength)
        {
            return false;
        }
        const size_t length = b[0];
        if (!Take(length, &b))
        {
            return false;
        }
        name->assign(reinterpret_cast<const char*>(b), length);
        return name->find('\0') == std::string::npos;
    }
    bool AtEnd() const { return mOffset == mSize; }

private:
    const unsigned char* mData;
    size_t mSize;
    size_t mOffset = 0;
};

bool FailStatsFile(std::string* error, const char* reason)
{
    if (error)
    {
        *error = reason;
    }
    return false;
}

enum class StatsFileRead
{
    kMissing,
    kRead,
    kUnreadable,
};

// The file's bytes and the stamp they were read under. Not blocking, and only a regular file: a
// pipe at the path would hold the caller, and the statistics lock, on the open or the read until
// something wrote to it.
StatsFileRead ReadStatsBytes(const std::string& path, std::string* bytes, FileStamp* stamp,
                             std::string* error)
{
    bytes->clear();
    *stamp = FileStamp();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        if (errno == ENOENT)
        {
            return StatsFileRead::kMissing;
        }
        *error = std::string("cannot be opened: ") + std::strerror(errno);
        *stamp = GetFileStamp(path);
        return StatsFileRead::kUnreadable;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
    {
        *error = "not a regular file";
        ::close(fd);
        return StatsFileRead::kUnreadable;
    }
    if (uint64_t(status.st_size) > kMaxFileSize)
    {
        *error = "larger than any statistics file";
        *stamp = GetFileStamp(status);
        ::close(fd);
        return StatsFileRead::kUnreadable;
    }
    char chunk[65536];
    for (;;)
    {
        const ssize_t count = ::read(fd, chunk, sizeof(chunk));
        if (count < 0 && errno == EINTR)
        {
            continue;
        }
        if (count < 0)
        {
            *error = std::string("cannot be read: ") + std::strerror(errno);
            *stamp = GetFileStamp(status);
            ::close(fd);
            return StatsFileRead::kUnreadable;
        }
        if (count == 0)
        {
            break;
        }
        bytes->append(chunk, size_t(count));
        if (bytes->size() > kMaxFileSize)
        {
            *error = "larger than any statistics file";
            *stamp = GetFileStamp(status);
            ::close(fd);
            return StatsFileRead::kUnreadable;
        }
    }
    // Stamped after the read, with the bytes read, so that a write during it shows as a change.
    if (::fstat(fd, &status) == 0)
    {
        *stamp = GetFileStamp(status, bytes->data(), bytes->size());
    }
    ::close(fd);
    return StatsFileRead::kRead;
}

// Whether the file at the path is still the one the state last read or wrote (still none, where
// there was none).
bool FileUnchanged(const std::string& path, const FileStamp& stamp)
{
    if (stamp.exists)
    {
        return IsFileAsStamped(path, stamp);
    }
    struct stat status;
    return ::stat(path.c_str(), &status) != 0 && errno == ENOENT;
}

// Statistics of the configured file, or none when it is missing. A file that cannot be read is
// reported through the warning hook and read as none, so that the user plays on, but is kept from
// the stores (see `StatsState::fileRefused`); an empty one holds nothing to keep.
void LoadStatsFile(const SteamConfiguration& configuration, StatsState& state)
{
    state.stats.clear();
    state.achievements.clear();
    state.fileStats.clear();
    state.fileAchievements.clear();
    state.fileStamp = FileStamp();
    state.fileRefused = false;
    state.resetAll = false;
    if (configuration.statsPath.empty())
    {
        return;
    }
    std::string bytes;
    std::string error;
    switch (ReadStatsBytes(configuration.statsPath, &bytes, &state.fileStamp, &error))
    {
    case StatsFileRead::kMissing:
        return;
    case StatsFileRead::kRead:
        if (SteamUserStats::ReadStatsFile(bytes.data(), bytes.size(), &state.stats, &state.achievements,
                                          &error))
        {
            state.fileStats = state.stats;
            state.fileAchievements = state.achievements;
            return;
        }
        state.fileRefused = !bytes.empty();
        break;
    case StatsFileRead::kUnreadable:
        state.fileRefused = true;
        break;
    }
    state.stats.clear();
    state.achievements.clear();
    const std::string line = "Statistics file '" + configuration.statsPath + "' refused: " + error;
    steamstate::Warn(1, line.c_str());
}

// This run's changes since `file` (what the statistics file held when it was read or last
// written) applied over `theirs` (what another process stored there since): what this run did not
// touch comes from theirs, so achievements either side unlocked stay unlocked.
template <typename Map> Map MergeChanges(const Map& theirs, const Map& file, const Map& ours)
{
    Map merged = theirs;
    auto apply = [&](const std::string& name)
    {
        const auto mine = ours.find(name);
        const auto was = file.find(name);
        const bool inMine = mine != ours.end();
        const bool inWas = was != file.end();
        if (inMine == inWas && (!inMine || mine->second == was->second))
        {
            return;
        }
        if (inMine)
        {
            merged[name] = mine->second;
        }
        else
        {
            merged.erase(name);
        }
    };
    for (const auto& entry : ours)
    {
        apply(entry.first);
    }
    for (const auto& entry : file)
    {
        apply(entry.first);
    }
    return merged;
}

// What a store is to write: this run's statistics, or, where another process stored since they
// were read, theirs with this run's changes. Merged rather than refused: a refusal would stand for
// the rest of the run (the file stays changed), losing every later unlock, and a stamp that only
// looks changed would cost a store where a merge gives this run's state. False (with the reason)
// where the file there now cannot be read, or the load refused it and nothing changed since.
bool StatsToStore(const std::string& path, const StatsState& state, SteamUserStats::Stats* stats,
                  SteamUserStats::Achievements* achievements, std::string* error)
{
    *stats = state.stats;
    *achievements = state.achievements;
    if (state.resetAll)
    {
        return true;
    }
    if (FileUnchanged(path, state.fileStamp))
    {
        if (state.fileRefused)
        {
            *error = "its load could not read it; kept until the statistics are reset";
            return false;
        }
        return true;
    }
    std::string bytes;
    FileStamp stamp;
    std::string reason;
    SteamUserStats::Stats theirStats;
    SteamUserStats::Achievements theirAchievements;
    switch (ReadStatsBytes(path, &bytes, &stamp, &reason))
    {
    case StatsFileRead::kMissing:
        return true;
    case StatsFileRead::kUnreadable:
        *error = "changed since it was read, and " + reason;
        return false;
    case StatsFileRead::kRead:
        if (bytes.empty())
        {
            return true;
        }
        if (!SteamUserStats::ReadStatsFile(bytes.data(), bytes.size(), &theirStats, &theirAchievements,
                                           &reason))
        {
            *error = "changed since it was read, and refused: " + reason;
            return false;
        }
        break;
    }
    *stats = MergeChanges(theirStats, state.fileStats, state.stats);
    *achievements = MergeChanges(theirAchievements, state.fileAchievements, state.achievements);
    if (stats->size() > SteamUserStats::kMaxRecords || achievements->size() > SteamUserStats::kMaxRecords)
    {
        *error = "changed since it was read, and this run's records with its own are too many";
        return false;
    }
    return true;
}

} // namespace

std::string SteamUserStats::WriteStatsFile(const Stats& stats, const Achievements& achievements)
{
    std::string out(kStatsMagic, sizeof(kStatsMagic));
    PutU32(out, uint32_t(stats.size()));
    for (const auto& [name, value] : stats)
    {
        out.push_back(char(name.size()));
        out += name;
        PutU32(out, uint32_t(value));
    }
    PutU32(out, uint32_t(achievements.size()));
    for (const auto& [name, achieved] : achievements)
    {
        out.push_back(char(name.size()));
        out += name;
        out.push_back(achieved ? 1 : 0);
    }
    return out;
}

bool SteamUserStats::ReadStatsFile(const void* data, size_t size, Stats* stats, Achievements* achievements,
                                   std::string* error)
{
    Stats readStats;
    Achievements readAchievements;
    Cursor cursor(data, size);
    const unsigned char* magic;
    if (!cursor.Take(sizeof(kStatsMagic), &magic) ||
        std::memcmp(magic, kStatsMagic, sizeof(kStatsMagic)) != 0)
    {
        return FailStatsFile(error, "not a statistics file");
    }
    uint32_t count;
    if (!cursor.U32(&count) || count > kMaxRecords)
    {
        return FailStatsFile(error, "statistic count missing or too large");
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        std::string name;
        uint32_t value;
        if (!cursor.Name(&name) || !cursor.U32(&value))
        {
            return FailStatsFile(error, "statistic cut short or badly named");
        }
        if (!readStats.empty() && !(readStats.rbegin()->first < name))
        {
            return FailStatsFile(error, "statistic named twice or out of order");
        }
        readStats.emplace_hint(readStats.end(), name, int32_t(value));
    }
    if (!cursor.U32(&count) || count > kMaxRecords)
    {
        return FailStatsFile(error, "achievement count missing or too large");
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        std::string name;
        const unsigned char* state;
        if (!cursor.Name(&name) || !cursor.Take(1, &state) || *state > 1)
        {
            return FailStatsFile(error, "achievement cut short, badly named or of an unknown state");
        }
        if (!readAchievements.empty() && !(readAchievements.rbegin()->first < name))
        {
            return FailStatsFile(error, "achievement named twice or out of order");
        }
        readAchievements.emplace_hint(readAchievements.end(), name, *state == 1);
    }
    if (!cursor.AtEnd())
    {
        return FailStatsFile(error, "bytes after the last record");
    }
    *stats = std::move(readStats);
    *achievements = std::move(readAchievements);
    return true;
}

SteamUserStats* SteamUserStats::Get()
{
    static SteamUserStats userStats;
    return SteamAPI_IsRunning() ? &userStats : nullptr;
}

bool SteamUserStats::RequestCurrentStats()
{
    SteamConfiguration configuration;
    if (!steamstate::Running(&configuration) || !configuration.loggedOn)
    {
        return false;
    }
    StatsState& state = GetStatsState();
    {
        std::lock_guard<std::mutex> guard(state.lock);
        if (!state.loaded)
        {
            LoadStatsFile(configuration, state);
            state.loaded = true;
        }
    }
    const SteamUserStatsReceived received{GameId(configuration), 1, configuration.steamId};
    steamstate::Post(SteamUserStatsReceived::kCallbackId, &received, sizeof(received));
    return true;
}

bool SteamUserStats::GetStat(const std::string& name, int32_t* value)
{
    StatsState& state = GetStatsState();
    std::lock_guard<std::mutex> guard(state.lock);
    auto it = state.stats.find(name);
    if (!SteamAPI_IsRunning() || !state.loaded || !value || it == state.stats.end())
    {
        return false;
    }
    *value = it->second;
    return true;
}

bool SteamUserStats::SetStat(const std::string& name, int32_t value)
{
    StatsState& state = GetStatsState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!SteamAPI_IsRunning() || !state.loaded || !UsableName(name) ||
        (state.stats.size() >= kMaxRecords && !state.stats.count(name)))
    {
        return false;
    }
    state.stats[name] = value;
    return true;
}

bool SteamUserStats::GetAchievement(const std::string& name, bool* achieved)
{
    StatsState& state = GetStatsState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!SteamAPI_IsRunning() || !state.loaded || !achieved)
    {
        return false;
    }
    auto it = state.achievements.find(name);
    *achieved = it != state.achievements.end() && it->second;
    return UsableName(name);
}

bool SteamUserStats::SetAchievement(const std::string& name)
{
    StatsState& state = GetStatsState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!SteamAPI_IsRunning() || !state.loaded || !UsableName(name) ||
        (state.achievements.size() >= kMaxRecords && !state.achievements.count(name)))
    {
        return false;
    }
    bool& achieved = state.achievements[name];
    if (!achieved)
    {
        achieved = true;
        state.unlockedSinceStore.insert(name);
    }
    return true;
}

bool SteamUserStats::StoreStats()
{
    SteamConfiguration configuration;
    if (!steamstate::Running(&configuration))
    {
        return false;
    }
    StatsState& state = GetStatsState();
    std::set<std::string> unlocked;
    bool kept = true;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        if (!state.loaded)
        {
            return false;
        }
        if (!configuration.statsPath.empty())
        {
            Stats stats;
            Achievements achievements;
            std::string error;
            std::string bytes;
            struct stat written = {};
            // Another process's store takes the folder's lock too: its read, merge and rename and
            // this one's take turns, so that neither replaces what the other stored between them.
            const FolderLock folder({configuration.statsPath});
            kept = StatsToStore(configuration.statsPath, state, &stats, &achievements, &error);
            if (kept)
            {
                bytes = WriteStatsFile(stats, achievements);
                kept = ReplaceFileAtomically(configuration.statsPath, bytes.data(), bytes.size(),
                                             kAtomicReplaceCommit, &error, &written);
            }
            if (kept)
            {
                state.fileStamp = GetFileStamp(written, bytes.data(), bytes.size());
                state.stats = stats;
                state.achievements = achievements;
                state.fileStats = std::move(stats);
                state.fileAchievements = std::move(achievements);
                state.fileRefused = false;
                state.resetAll = false;
            }
            else
            {
                const std::string line =
                    "Statistics file '" + configuration.statsPath + "' not written: " + error;
                steamstate::Warn(1, line.c_str());
            }
        }
        if (kept)
        {
            unlocked.swap(state.unlockedSinceStore);
        }
    }
    const SteamUserStatsStored stored{GameId(configuration), kept ? 1 : 2};
    steamstate::Post(SteamUserStatsStored::kCallbackId, &stored, sizeof(stored));
    for (const std::string& name : unlocked)
    {
        SteamUserAchievementStored achievement{GameId(configuration), {}};
        std::memcpy(achievement.achievementName, name.data(), name.size());
        steamstate::Post(SteamUserAchievementStored::kCallbackId, &achievement, sizeof(achievement));
    }
    return kept;
}

bool SteamUserStats::ResetAllStats(bool achievementsToo)
{
    StatsState& state = GetStatsState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!SteamAPI_IsRunning() || !state.loaded)
    {
        return false;
    }
    state.stats.clear();
    if (achievementsToo)
    {
        state.achievements.clear();
        state.unlockedSinceStore.clear();
        state.resetAll = true;
    }
    return true;
}

namespace steamstate
{

// Each run reads the user's statistics afresh at its first request.
void StatsStopped()
{
    StatsState& state = GetStatsState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.loaded = false;
    state.stats.clear();
    state.achievements.clear();
    state.unlockedSinceStore.clear();
    state.fileStats.clear();
    state.fileAchievements.clear();
    state.fileStamp = FileStamp();
    state.fileRefused = false;
    state.resetAll = false;
}

} // namespace steamstate

} // namespace GAME
