#include "platform/steam/steamuserstats.h"

#include "platform/atomicreplace.h"
#include "platform/steam/steamstate.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <vector>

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

// Statistics of the configured file, or none when it is missing; a damaged file is reported
// through the warning hook and read as none, so the user starts over rather than failing.
void LoadStatsFile(const SteamConfiguration& configuration, SteamUserStats::Stats* stats,
                   SteamUserStats::Achievements* achievements)
{
    stats->clear();
    achievements->clear();
    if (configuration.statsPath.empty())
    {
        return;
    }
    std::ifstream in(configuration.statsPath, std::ios::binary);
    if (!in)
    {
        return;
    }
    std::vector<char> bytes;
    char chunk[65536];
    while (in.read(chunk, sizeof(chunk)) || in.gcount() > 0)
    {
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
        if (bytes.size() > kMaxFileSize)
        {
            break;
        }
    }
    std::string error;
    if (bytes.size() > kMaxFileSize)
    {
        error = "larger than any statistics file";
    }
    else if (SteamUserStats::ReadStatsFile(bytes.data(), bytes.size(), stats, achievements, &error))
    {
        return;
    }
    stats->clear();
    achievements->clear();
    const std::string line = "Statistics file '" + configuration.statsPath + "' refused: " + error;
    steamstate::Warn(1, line.c_str());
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
            LoadStatsFile(configuration, &state.stats, &state.achievements);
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
            const std::string bytes = WriteStatsFile(state.stats, state.achievements);
            std::string error;
            kept = ReplaceFileAtomically(configuration.statsPath, bytes.data(), bytes.size(),
                                         kAtomicReplaceCommit, &error);
            if (!kept)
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
}

} // namespace steamstate

} // namespace GAME
