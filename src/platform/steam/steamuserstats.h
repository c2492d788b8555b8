#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace GAME
{

// Callback payloads the statistics post.
struct SteamUserStatsReceived
{
    static constexpr int kCallbackId = 1101;
    uint64_t gameId;      // the application id in the low 24 bits
    int32_t result;       // 1 when the statistics arrived
    uint64_t steamIdUser; // whose statistics they are
};
struct SteamUserStatsStored
{
    static constexpr int kCallbackId = 1102;
    uint64_t gameId;
    int32_t result; // 1 when they were kept
};
struct SteamUserAchievementStored
{
    static constexpr int kCallbackId = 1103;
    uint64_t gameId;
    char achievementName[128];
};

// The signed-in user's statistics and achievements for this application, kept in memory and,
// when the configuration names a file, saved there by each store and read back by the first
// request of a run. Nothing answers before the statistics have been requested. A file another
// process stored since it was read is not overwritten: a store keeps what that one stored and
// this run did not change.
class SteamUserStats
{
public:
    using Stats = std::map<std::string, int32_t>;
    using Achievements = std::map<std::string, bool>;

    // Null while the platform is not running.
    static SteamUserStats* Get();

    // Loads the statistics and posts their arrival (1101); false while the user is offline.
    bool RequestCurrentStats();
    // False for a statistic never set, or before the request.
    bool GetStat(const std::string& name, int32_t* value);
    // Not kept until `StoreStats`. False before the request or for an unusable name.
    bool SetStat(const std::string& name, int32_t value);
    bool GetAchievement(const std::string& name, bool* achieved);
    bool SetAchievement(const std::string& name);
    // Saves everything, posting 1102 and a 1103 for each achievement unlocked since the last
    // store. False (and 1102 with a failed result) when the file cannot be written, or holds what
    // this run's load, or this store, could not read: that file stays until a reset of everything.
    bool StoreStats();
    // Clears every statistic (and the achievements with `achievementsToo`); kept by the next store,
    // which with `achievementsToo` writes over whatever the file holds.
    bool ResetAllStats(bool achievementsToo);

    // The statistics file: "STS1", u32 statistic count, each a u8 name length (1..127), the
    // name and an i32 value; u32 achievement count, each a u8 name length, the name and a u8
    // state (0 or 1). Names ascend in byte order within each list. Little-endian, nothing after
    // the last record.
    static std::string WriteStatsFile(const Stats& stats, const Achievements& achievements);
    // False (with a reason in `error`) for anything but exactly that layout.
    static bool ReadStatsFile(const void* data, size_t size, Stats* stats, Achievements* achievements,
                              std::string* error);

    static constexpr size_t kMaxNameLength = 127;
    static constexpr uint32_t kMaxRecords = 65536;

private:
    SteamUserStats() = default;
};

} // namespace GAME
