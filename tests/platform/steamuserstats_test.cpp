#include "engine/core/event.h"
#include "platform/atomicreplace.h"
#include "platform/folderlock.h"
#include "platform/steam/steamapi.h"
#include "platform/steam/steamstate.h"
#include "platform/steam/steamuserstats.h"

#include "fixtures/filesizelimit.h"
#include "fixtures/tempfolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace GAME;

namespace
{

constexpr uint64_t kStatsUserId = 0x0110000100000457ull;
constexpr uint32_t kAppId = 0x7A123456; // the game id keeps only the low 24 bits

// Records each payload of one callback id as the struct it is.
template <typename Payload> class StatsCallbackRecorder : public CCallbackBase
{
public:
    StatsCallbackRecorder() { SteamAPI_RegisterCallback(this, Payload::kCallbackId); }
    ~StatsCallbackRecorder() override { SteamAPI_UnregisterCallback(this); }
    void Run(const void* param, size_t size) override
    {
        ASSERT_EQ(size, sizeof(Payload));
        Payload payload;
        std::memcpy(&payload, param, sizeof(payload));
        runs.push_back(payload);
    }
    std::vector<Payload> runs;
};

class SteamStats : public ::testing::Test
{
protected:
    void SetUp() override { Restart(); }
    void TearDown() override
    {
        SteamAPI_Shutdown();
        SteamConfigure(nullptr);
    }
    // Stops the platform and starts it again for the same user and file, as a new run would.
    SteamUserStats* Restart(bool loggedOn = true)
    {
        SteamAPI_Shutdown();
        SteamConfiguration configuration;
        configuration.appId = kAppId;
        configuration.steamId = kStatsUserId;
        configuration.loggedOn = loggedOn;
        configuration.statsPath = mFile;
        SteamConfigure(&configuration);
        EXPECT_TRUE(SteamAPI_Init());
        return SteamUserStats::Get();
    }

    test::ScratchFolder mFolder{"steamstats"};
    std::string mFile = mFolder / "stats.bin";
    static std::vector<std::string> sWarnings;
    static void Hook(int, const char* text) { sWarnings.push_back(text); }
};
std::vector<std::string> SteamStats::sWarnings;

} // namespace

TEST_F(SteamStats, NothingAnswersBeforeTheRequestNorWhileOffline)
{
    SteamUserStats* stats = SteamUserStats::Get();
    ASSERT_NE(stats, nullptr);
    int32_t value = 7;
    bool achieved = true;
    EXPECT_FALSE(stats->SetStat("kills", 1));
    EXPECT_FALSE(stats->GetStat("kills", &value));
    EXPECT_FALSE(stats->SetAchievement("first_blood"));
    EXPECT_FALSE(stats->StoreStats());
    EXPECT_FALSE(stats->ResetAllStats(true));

    Restart(false);
    EXPECT_FALSE(stats->RequestCurrentStats());
    EXPECT_FALSE(stats->GetAchievement("first_blood", &achieved));

    SteamAPI_Shutdown();
    EXPECT_EQ(SteamUserStats::Get(), nullptr);
    EXPECT_FALSE(stats->RequestCurrentStats());
}

TEST_F(SteamStats, KeptAcrossRunsWithTheirCallbacks)
{
    StatsCallbackRecorder<SteamUserStatsReceived> received;
    StatsCallbackRecorder<SteamUserStatsStored> stored;
    StatsCallbackRecorder<SteamUserAchievementStored> achievements;

    SteamUserStats* stats = SteamUserStats::Get();
    ASSERT_TRUE(stats->RequestCurrentStats());
    SteamAPI_RunCallbacks();
    ASSERT_EQ(received.runs.size(), 1u);
    EXPECT_EQ(received.runs[0].gameId, 0x123456u);
    EXPECT_EQ(received.runs[0].result, 1);
    EXPECT_EQ(received.runs[0].steamIdUser, kStatsUserId);

    int32_t value = 0;
    EXPECT_FALSE(stats->GetStat("kills", &value)); // never set
    ASSERT_TRUE(stats->SetStat("kills", -3));
    ASSERT_TRUE(stats->SetStat("kills", 12));
    ASSERT_TRUE(stats->SetStat("deaths", 2));
    ASSERT_TRUE(stats->SetAchievement("first_blood"));
    ASSERT_TRUE(stats->SetAchievement("first_blood")); // once unlocked, stored once
    EXPECT_FALSE(stats->SetStat("", 1));
    EXPECT_FALSE(stats->SetStat(std::string(128, 'n'), 1));
    ASSERT_TRUE(stats->StoreStats());
    SteamAPI_RunCallbacks();
    ASSERT_EQ(stored.runs.size(), 1u);
    EXPECT_EQ(stored.runs[0].result, 1);
    ASSERT_EQ(achievements.runs.size(), 1u);
    EXPECT_STREQ(achievements.runs[0].achievementName, "first_blood");

    // A set that was never stored is gone after a restart; the stored ones are back.
    ASSERT_TRUE(stats->SetStat("kills", 99));
    stats = Restart();
    ASSERT_TRUE(stats->RequestCurrentStats());
    ASSERT_TRUE(stats->GetStat("kills", &value));
    EXPECT_EQ(value, 12);
    bool achieved = false;
    ASSERT_TRUE(stats->GetAchievement("first_blood", &achieved));
    EXPECT_TRUE(achieved);
    ASSERT_TRUE(stats->GetAchievement("never", &achieved));
    EXPECT_FALSE(achieved);

    // A store with nothing newly unlocked posts no achievement; a reset is kept by its store.
    achievements.runs.clear();
    ASSERT_TRUE(stats->ResetAllStats(false));
    EXPECT_FALSE(stats->GetStat("kills", &value));
    ASSERT_TRUE(stats->StoreStats());
    SteamAPI_RunCallbacks();
    EXPECT_TRUE(achievements.runs.empty());
    stats = Restart();
    ASSERT_TRUE(stats->RequestCurrentStats());
    EXPECT_FALSE(stats->GetStat("deaths", &value));
    ASSERT_TRUE(stats->GetAchievement("first_blood", &achieved));
    EXPECT_TRUE(achieved);
    ASSERT_TRUE(stats->ResetAllStats(true));
    ASSERT_TRUE(stats->GetAchievement("first_blood", &achieved));
    EXPECT_FALSE(achieved);
}

TEST_F(SteamStats, AFailedWriteKeepsTheOldFileAndSaysSo)
{
    SteamUserStats* stats = SteamUserStats::Get();
    ASSERT_TRUE(stats->RequestCurrentStats());
    ASSERT_TRUE(stats->SetStat("kills", 5));
    ASSERT_TRUE(stats->StoreStats());
    SteamAPI_RunCallbacks();

    // The disk fills up.
    StatsCallbackRecorder<SteamUserStatsStored> stored;
    StatsCallbackRecorder<SteamUserAchievementStored> achievements;
    sWarnings.clear();
    SteamClient::Get()->SetWarningMessageHook(Hook);
    ASSERT_TRUE(stats->SetStat("kills", 6));
    ASSERT_TRUE(stats->SetAchievement("late"));
    {
        const test::FileSizeLimit full(0);
        EXPECT_FALSE(stats->StoreStats());
    }
    SteamAPI_RunCallbacks();
    ASSERT_EQ(stored.runs.size(), 1u);
    EXPECT_NE(stored.runs[0].result, 1);
    EXPECT_TRUE(achievements.runs.empty()); // not stored, so not announced
    ASSERT_EQ(sWarnings.size(), 1u) << ::testing::PrintToString(sWarnings);
    EXPECT_NE(sWarnings[0].find(mFile), std::string::npos);

    stats = Restart();
    ASSERT_TRUE(stats->RequestCurrentStats());
    int32_t value = 0;
    ASSERT_TRUE(stats->GetStat("kills", &value));
    EXPECT_EQ(value, 5);
}

TEST_F(SteamStats, ADamagedFileIsReportedAndReadAsEmpty)
{
    std::ofstream(mFile, std::ios::binary) << "STS1\xFF\xFF\xFF\xFF";
    Restart();
    sWarnings.clear();
    SteamClient::Get()->SetWarningMessageHook(Hook);
    SteamUserStats* stats = SteamUserStats::Get();
    ASSERT_TRUE(stats->RequestCurrentStats());
    int32_t value = 0;
    EXPECT_FALSE(stats->GetStat("kills", &value));
    ASSERT_EQ(sWarnings.size(), 1u);
    EXPECT_NE(sWarnings[0].find("refused"), std::string::npos);
}

TEST_F(SteamStats, AStoreKeepsWhatItsLoadCouldNotReadAndWhatAnotherStoredSince)
{
    // What a first run stored: the file every case starts from, but where it says otherwise.
    const SteamUserStats::Stats firstStats{{"deaths", 3}, {"kills", 5000}};
    const SteamUserStats::Achievements firstAchievements{{"ACH_WIN_100", true}, {"ACH_WIN_ONE", true}};
    const std::string first = SteamUserStats::WriteStatsFile(firstStats, firstAchievements);
    // What another process stores while this run plays: more kills, and an achievement of its own.
    const std::string other =
        SteamUserStats::WriteStatsFile({{"deaths", 3}, {"kills", 7000}},
                                       {{"ACH_B_ONLY", true}, {"ACH_WIN_100", true}, {"ACH_WIN_ONE", true}});
    const std::string none = "(no file)";

    enum Reset
    {
        kNoReset,
        kResetStats,
        kResetAll,
    };
    struct Case
    {
        const char* what;
        std::string before; // the file when the run starts
        std::string since;  // what another process stores after the load; empty for nothing
        Reset reset;        // what the game resets before it plays
        bool stored;
        std::string after; // the file once the run stores: deaths to 4, ACH_BOSS unlocked
    } cases[] = {
        // The honest cycle.
        {"a file this run read", first, "", kNoReset, true,
         SteamUserStats::WriteStatsFile({{"deaths", 4}, {"kills", 5000}},
                                        {{"ACH_BOSS", true}, {"ACH_WIN_100", true}, {"ACH_WIN_ONE", true}})},
        {"no file yet", none, "", kNoReset, true,
         SteamUserStats::WriteStatsFile({{"deaths", 4}}, {{"ACH_BOSS", true}})},
        {"an empty file", "", "", kNoReset, true,
         SteamUserStats::WriteStatsFile({{"deaths", 4}}, {{"ACH_BOSS", true}})},
        // A file the load refused, as a newer build's section past the end, or a lost last byte.
        {"bytes appended", first + std::string("\x01\x00\x00\x00", 4), "", kNoReset, false,
         first + std::string("\x01\x00\x00\x00", 4)},
        {"a byte cut", first.substr(0, first.size() - 1), "", kNoReset, false,
         first.substr(0, first.size() - 1)},
        {"bytes appended, then the statistics reset", first + "z", "", kResetStats, false, first + "z"},
        {"bytes appended, then everything reset", first + "z", "", kResetAll, true,
         SteamUserStats::WriteStatsFile({{"deaths", 4}}, {{"ACH_BOSS", true}})},
        // Another process stored since the load.
        {"another's store since", first, other, kNoReset, true,
         SteamUserStats::WriteStatsFile(
             {{"deaths", 4}, {"kills", 7000}},
             {{"ACH_BOSS", true}, {"ACH_B_ONLY", true}, {"ACH_WIN_100", true}, {"ACH_WIN_ONE", true}})},
        {"another's first store since", none, other, kNoReset, true,
         SteamUserStats::WriteStatsFile(
             {{"deaths", 4}, {"kills", 7000}},
             {{"ACH_BOSS", true}, {"ACH_B_ONLY", true}, {"ACH_WIN_100", true}, {"ACH_WIN_ONE", true}})},
        {"another's store since, of a file this build cannot read", first, other + "z", kNoReset, false,
         other + "z"},
        {"another's store since over a file the load refused", first + "z", other, kNoReset, true,
         SteamUserStats::WriteStatsFile(
             {{"deaths", 4}, {"kills", 7000}},
             {{"ACH_BOSS", true}, {"ACH_B_ONLY", true}, {"ACH_WIN_100", true}, {"ACH_WIN_ONE", true}})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(mFile);
        if (c.before != none)
        {
            std::ofstream(mFile, std::ios::binary) << c.before;
        }
        SteamUserStats* stats = Restart();
        StatsCallbackRecorder<SteamUserStatsStored> stored;
        StatsCallbackRecorder<SteamUserAchievementStored> achievements;
        ASSERT_TRUE(stats->RequestCurrentStats());
        if (c.reset != kNoReset)
        {
            ASSERT_TRUE(stats->ResetAllStats(c.reset == kResetAll));
        }
        if (!c.since.empty())
        {
            ASSERT_TRUE(ReplaceFileAtomically(mFile, c.since.data(), c.since.size(), 0));
        }
        sWarnings.clear();
        SteamClient::Get()->SetWarningMessageHook(Hook);
        ASSERT_TRUE(stats->SetStat("deaths", 4));
        ASSERT_TRUE(stats->SetAchievement("ACH_BOSS"));
        EXPECT_EQ(stats->StoreStats(), c.stored);
        SteamAPI_RunCallbacks();
        ASSERT_EQ(stored.runs.size(), 1u);
        EXPECT_EQ(stored.runs[0].result, c.stored ? 1 : 2);
        EXPECT_EQ(test::ReadFile(mFile), c.after);
        if (c.stored)
        {
            EXPECT_TRUE(sWarnings.empty()) << ::testing::PrintToString(sWarnings);
            EXPECT_EQ(achievements.runs.size(), 1u);
            if (!achievements.runs.empty())
            {
                EXPECT_STREQ(achievements.runs[0].achievementName, "ACH_BOSS"); // only this run's unlock
            }
            // The run plays on with what was stored.
            SteamUserStats::Stats afterStats;
            SteamUserStats::Achievements afterAchievements;
            ASSERT_TRUE(SteamUserStats::ReadStatsFile(c.after.data(), c.after.size(), &afterStats,
                                                      &afterAchievements, nullptr));
            int32_t kills = 0;
            EXPECT_EQ(stats->GetStat("kills", &kills), afterStats.count("kills") == 1);
            EXPECT_EQ(kills, afterStats.count("kills") ? afterStats["kills"] : 0);
            bool achieved = false;
            ASSERT_TRUE(stats->GetAchievement("ACH_B_ONLY", &achieved));
            EXPECT_EQ(achieved, afterAchievements.count("ACH_B_ONLY") == 1);
        }
        else
        {
            EXPECT_EQ(sWarnings.size(), 1u) << ::testing::PrintToString(sWarnings);
            if (!sWarnings.empty())
            {
                EXPECT_NE(sWarnings[0].find("'" + mFile + "' not written"), std::string::npos)
                    << sWarnings[0];
            }
            EXPECT_TRUE(achievements.runs.empty());
            // And a second try is refused the same way.
            EXPECT_FALSE(stats->StoreStats());
            EXPECT_EQ(test::ReadFile(mFile), c.after);
        }
    }
}

// Another process's store under way holds the folder: a store waits for it, then finds what it
// stored and keeps it, rather than reading before that store's rename and replacing it after.
TEST_F(SteamStats, AStoreWaitsForAnotherStoreUnderWayAndKeepsWhatItStored)
{
    const std::string first = SteamUserStats::WriteStatsFile({{"kills", 5000}}, {{"ACH_WIN_ONE", true}});
    const std::string other =
        SteamUserStats::WriteStatsFile({{"kills", 7000}}, {{"ACH_B_ONLY", true}, {"ACH_WIN_ONE", true}});
    std::ofstream(mFile, std::ios::binary) << first;
    SteamUserStats* stats = Restart();
    ASSERT_TRUE(stats->RequestCurrentStats());
    ASSERT_TRUE(stats->SetAchievement("ACH_BOSS"));

    std::promise<void> held;
    std::promise<void> storing;
    std::thread another(
        [&]
        {
            const FolderLock folder({mFile});
            held.set_value();
            storing.get_future().wait();
            // Long enough for a store that does not wait to be done before this one's rename.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ReplaceFileAtomically(mFile, other.data(), other.size(), 0);
        });
    held.get_future().wait();
    std::future<bool> store = std::async(std::launch::async,
                                         [&]
                                         {
                                             storing.set_value();
                                             return stats->StoreStats();
                                         });
    const bool stored = store.get();
    another.join();
    EXPECT_TRUE(stored);
    EXPECT_EQ(test::ReadFile(mFile),
              SteamUserStats::WriteStatsFile(
                  {{"kills", 7000}}, {{"ACH_BOSS", true}, {"ACH_B_ONLY", true}, {"ACH_WIN_ONE", true}}));
}

TEST_F(SteamStats, APipeAtThePathIsRefusedWithoutWaitingOnIt)
{
    ASSERT_EQ(::mkfifo(mFile.c_str(), 0600), 0);
    // A writer holds the pipe with a whole statistics file in it, so that a load that opened and
    // read it would take those bytes and then wait for the rest. Should the load wait, the pipe
    // is let go after a while (well past what the load needs), so that the test ends either way.
    const std::string held = SteamUserStats::WriteStatsFile({{"kills", 1}}, {{"ACH_PIPE", true}});
    const int writer = ::open(mFile.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, held.data(), held.size()), ssize_t(held.size()));
    Event loaded;
    bool letGo = false;
    std::thread watchdog(
        [&]
        {
            if (!loaded.Wait(20000))
            {
                letGo = true;
                ::close(writer);
            }
        });
    Restart();
    sWarnings.clear();
    SteamClient::Get()->SetWarningMessageHook(Hook);
    SteamUserStats* stats = SteamUserStats::Get();
    const bool requested = stats->RequestCurrentStats();
    loaded.SetSignaled();
    watchdog.join();
    ASSERT_FALSE(letGo) << "the load waited on the pipe";
    EXPECT_TRUE(requested);
    ASSERT_EQ(sWarnings.size(), 1u) << ::testing::PrintToString(sWarnings);
    EXPECT_NE(sWarnings[0].find("not a regular file"), std::string::npos) << sWarnings[0];
    bool achieved = true;
    ASSERT_TRUE(stats->GetAchievement("ACH_PIPE", &achieved));
    EXPECT_FALSE(achieved);

    ASSERT_TRUE(stats->SetAchievement("ACH_BOSS"));
    EXPECT_FALSE(stats->StoreStats());
    struct stat status;
    ASSERT_EQ(::lstat(mFile.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    // Nothing took the writer's bytes.
    std::string left(held.size() + 1, '\0');
    EXPECT_EQ(::read(writer, left.data(), left.size()), ssize_t(held.size()));
    left.resize(held.size());
    EXPECT_EQ(left, held);
    ::close(writer);
}

TEST(SteamStatsFile, ExactBytesAndRefusals)
{
    // Typed out by hand from the layout, so the reader and writer cannot share a misreading.
    const std::string pinned = std::string("STS1"
                                           "\x02\x00\x00\x00"
                                           "\x01"
                                           "a"
                                           "\xFE\xFF\xFF\xFF"
                                           "\x02"
                                           "bc"
                                           "\x05\x00\x00\x00"
                                           "\x01\x00\x00\x00"
                                           "\x01"
                                           "x"
                                           "\x01",
                                           28);
    const SteamUserStats::Stats stats{{"a", -2}, {"bc", 5}};
    const SteamUserStats::Achievements achievements{{"x", true}};
    EXPECT_EQ(SteamUserStats::WriteStatsFile(stats, achievements), pinned);
    SteamUserStats::Stats readStats;
    SteamUserStats::Achievements readAchievements;
    std::string error;
    ASSERT_TRUE(
        SteamUserStats::ReadStatsFile(pinned.data(), pinned.size(), &readStats, &readAchievements, &error));
    EXPECT_EQ(readStats, stats);
    EXPECT_EQ(readAchievements, achievements);

    struct Case
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"bad magic", "STS2" + pinned.substr(4)},
        {"every length cut short", ""}, // filled below
        {"bytes after the end", pinned + "z"},
        {"a huge count", std::string("STS1\xFF\xFF\xFF\x7F", 8)},
        {"an empty name", std::string("STS1\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 17)},
        {"a name past its limit",
         std::string("STS1\x01\x00\x00\x00\x80", 9) + std::string(128, 'n') + "1234" + std::string(4, '\0')},
        {"a NUL in a name", std::string("STS1\x01\x00\x00\x00\x01\x00\x01\x00\x00\x00\x00\x00\x00\x00", 18)},
        {"a state other than 0 or 1", pinned.substr(0, 27) + "\x02"},
        {"a statistic twice", std::string("STS1\x02\x00\x00\x00\x01"
                                          "a\x01\x00\x00\x00\x01"
                                          "a\x02\x00\x00\x00\x00\x00\x00\x00",
                                          24)},
        {"statistics out of order", std::string("STS1\x02\x00\x00\x00\x01"
                                                "b\x01\x00\x00\x00\x01"
                                                "a\x02\x00\x00\x00\x00\x00\x00\x00",
                                                24)},
        {"achievements out of order", std::string("STS1\x00\x00\x00\x00\x02\x00\x00\x00\x01"
                                                  "y\x01\x01"
                                                  "x\x00",
                                                  18)},
    };
    for (const Case& c : cases)
    {
        if (std::string(c.what) == "every length cut short")
        {
            for (size_t size = 0; size < pinned.size(); ++size)
            {
                EXPECT_FALSE(
                    SteamUserStats::ReadStatsFile(pinned.data(), size, &readStats, &readAchievements, &error))
                    << size;
            }
            continue;
        }
        readStats = {{"kept", 1}};
        error.clear();
        EXPECT_FALSE(SteamUserStats::ReadStatsFile(c.bytes.data(), c.bytes.size(), &readStats,
                                                   &readAchievements, &error))
            << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(readStats.size(), 1u) << c.what << ": a refusal leaves the caller's maps alone";
    }
}
