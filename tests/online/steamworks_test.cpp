/*
 * Drives the Steamworks front end over a platform whose user, statistics file, cloud folder and
 * callbacks the tests set directly, then checks what the front end answers and what lands on disk.
 * SteamworksTest stops and forgets the front end around each test, and Start configures the
 * platform before calling Initialize. Answers that arrive as callbacks, such as received
 * statistics or the completion of a background write, are seen only after Update has run them.
 * Cloud storage is configured apart from the user, and Recorder keeps raw callback payloads for
 * comparison.
 */
#include "online/steamworks.h"

#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "platform/steam/matchmakingservers.h"
#include "platform/steam/remotestorage.h"
#include "platform/steam/steamapi.h"
#include "platform/steam/steamstate.h"
#include "platform/steam/steamuserstats.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

using namespace GAME;
using GAME::test::ReadFile;
namespace fs = std::filesystem;

namespace
{

// An individual in the public universe, account 4242.
constexpr uint64_t kUserId = 76561197960269970ull;
// The game id is the low 24 bits of the application id: 0x12345678 & 0xFFFFFF = 0x345678. The
// non-zero top byte matters, because without it the two would be equal and a test could not tell
// which one is compared.
constexpr uint32_t kSteamworksAppId = 0x12345678;
constexpr uint64_t kGameId = 0x345678;

// Each test starts from a new front end over an unconfigured, stopped platform with no cloud,
// and leaves things so.
class SteamworksTest : public ::testing::Test
{
protected:
    void SetUp() override { Reset(); }
    // Runs before mFolder is destroyed, so the platform stops while its statistics file and cloud
    // folder are still in place. Reset itself clears neither the storage directory nor the
    // environment variable, and both would otherwise carry over into the next test of the same
    // process.
    void TearDown() override
    {
        Reset();
        SteamRemoteStorage::Configure("");
        unsetenv("SteamTenfoot");
    }
    // Shutdown comes before Destroy so that it acts on the object in use. Dropping the
    // configuration last leaves a platform with no user, on which Initialize fails until Start
    // configures one.
    static void Reset()
    {
        Steamworks::Get()->Shutdown();
        Steamworks::Destroy();
        SteamConfigure(nullptr);
    }
    // Each start within one test names the same stats.bin, so a later start can read what an
    // earlier one stored. It does not stop a running front end: tests that start twice call
    // Shutdown or Destroy in between. Passing false gives a known user who is offline.
    Steamworks* Start(bool loggedOn = true)
    {
        SteamConfiguration configuration;
        configuration.appId = kSteamworksAppId;
        configuration.steamId = kUserId;
        configuration.loggedOn = loggedOn;
        configuration.statsPath = mFolder / "stats.bin";
        SteamConfigure(&configuration);
        Steamworks* steam = Steamworks::Get();
        // EXPECT and not ASSERT: googletest's ASSERT macros return without a value, which does not
        // compile in a function returning a pointer.
        EXPECT_TRUE(steam->Initialize());
        return steam;
    }

    test::ScratchFolder mFolder{"steamworks"};
};

// Records the payloads of one callback id.
class Recorder : public CCallbackBase
{
public:
    // Registration lasts as long as the object, so a Recorder declared in a test body is withdrawn
    // before TearDown stops the platform.
    explicit Recorder(int id) { SteamAPI_RegisterCallback(this, id); }
    ~Recorder() override { SteamAPI_UnregisterCallback(this); }
    void Run(const void* param, size_t size) override
    {
        // Built from a pointer and a length, the string keeps zero bytes too, so the payload can
        // be copied back into its struct later.
        runs.emplace_back(static_cast<const char*>(param), size);
    }
    std::vector<std::string> runs;
};

} // namespace

// SetUp leaves the platform unconfigured, so Initialize fails. The object must stay usable after
// that: numbers read 0, text is empty, and changes answer false instead of crashing.
TEST_F(SteamworksTest, WithoutThePlatformEveryAnswerIsNeutral)
{
    // A storage directory is configured, but storage comes only with the running platform.
    ASSERT_TRUE(SteamRemoteStorage::Configure(mFolder / "cloud"));
    Steamworks* steam = Steamworks::Get();
    EXPECT_FALSE(steam->Initialize());
    EXPECT_FALSE(steam->IsInitialized());
    EXPECT_EQ(steam->ControllerGetDevice(), nullptr);
    // Updating a front end that never started must not bring the controller device into being.
    steam->Update(16);
    EXPECT_EQ(steam->ControllerGetDevice(), nullptr);

    EXPECT_TRUE(steam->IsInOfflineMode());
    EXPECT_EQ(steam->GetSteamIdAsUInt64(), 0u);
    EXPECT_EQ(steam->GetSteamIdAsString(), "");
    EXPECT_EQ(steam->GetAnonymousId(), "");
    EXPECT_EQ(steam->GetAppId(), 0u);
    // A failed Initialize must not leave a server list request behind.
    EXPECT_EQ(SteamMatchmakingServers::GetOpenRequestCount(), 0);

    EXPECT_FALSE(steam->StatsSet("kills", 3));
    EXPECT_EQ(steam->StatsGet("kills"), 0);
    EXPECT_FALSE(steam->StatsCommit());
    EXPECT_FALSE(steam->StatsAreAvailable());
    EXPECT_FALSE(steam->AchievementUnlock("FIRST"));
    EXPECT_FALSE(steam->AchievementIsUnlocked("FIRST"));
    EXPECT_FALSE(steam->AchievementReset());

    EXPECT_EQ(SteamRemoteStorage::Get(), nullptr);
    // The directory stands ready, so a write that ignored the stopped platform would show up there
    // as save.dat.
    EXPECT_FALSE(steam->CloudWrite("save.dat", "abc", 3, false));
    EXPECT_FALSE(fs::exists(mFolder / "cloud/save.dat"));
    EXPECT_FALSE(steam->CloudClear());
    EXPECT_EQ(steam->CloudGetNumFiles(), 0u);
}

TEST_F(SteamworksTest, AConfiguredUserHasAnIdentityAndAnAnonymousId)
{
    Steamworks* steam = Start();
    EXPECT_TRUE(steam->IsInitialized());
    EXPECT_NE(steam->ControllerGetDevice(), nullptr);
    EXPECT_FALSE(steam->IsInOfflineMode());
    EXPECT_EQ(steam->GetSteamIdAsUInt64(), kUserId);
    EXPECT_EQ(steam->GetSteamIdAsString(), "76561197960269970");
    EXPECT_EQ(steam->GetAppId(), kSteamworksAppId);
    // The digest of the id's bytes least significant first (the other order gives
    // 64EB7E14E123BC07B72BB89EC4C090F6).
    EXPECT_EQ(steam->GetAnonymousId(), "FDDC9ACADF6840410DF2E03CE2201D7C");

    // The identity goes with the platform: the anonymous id must not survive as a cached string.
    steam->Shutdown();
    EXPECT_FALSE(steam->IsInitialized());
    EXPECT_EQ(steam->ControllerGetDevice(), nullptr);
    EXPECT_EQ(steam->GetAnonymousId(), "");

    // A known user who is not signed in is offline.
    steam = Start(false);
    EXPECT_TRUE(steam->IsInOfflineMode());
}

TEST_F(SteamworksTest, OnlyThisGamesStatisticsMakeThemAvailable)
{
    // Offline, the user's own request posts nothing: only the payloads below arrive.
    Steamworks* steam = Start(false);
    const struct
    {
        uint64_t gameId;
        bool available;
    } cases[] = {
        {kGameId + 1, false},      // another game
        {kSteamworksAppId, false}, // the whole application id is not the 24-bit game id
        {kGameId, true},
    };
    // The accepted case stands last because each round begins by expecting no statistics, which a
    // case that turns them on would upset for those after it.
    for (const auto& c : cases)
    {
        const SteamUserStatsReceived received{c.gameId, 1, kUserId};
        // Post only queues the payload. Update delivers it, hence the check on either side of that
        // call.
        steamstate::Post(SteamUserStatsReceived::kCallbackId, &received, sizeof(received));
        EXPECT_FALSE(steam->StatsAreAvailable()) << "before the callbacks run";
        steam->Update(16);
        EXPECT_EQ(steam->StatsAreAvailable(), c.available) << std::hex << c.gameId;
    }
    steam->Shutdown();
    EXPECT_FALSE(steam->StatsAreAvailable());
}

TEST_F(SteamworksTest, StatisticsAndAchievementsAreKeptAcrossRuns)
{
    Steamworks* steam = Start();
    // The user's statistics arrive as a callback, so one Update has to pass before they count as
    // available.
    steam->Update(16);
    ASSERT_TRUE(steam->StatsAreAvailable());
    EXPECT_TRUE(steam->StatsSet("kills", 7));
    EXPECT_EQ(steam->StatsGet("kills"), 7);
    EXPECT_EQ(steam->StatsGet("unknown"), 0);
    EXPECT_TRUE(steam->StatsCommit());
    // No StatsCommit follows the unlock, yet the achievement must still be there after the
    // restart.
    EXPECT_TRUE(steam->AchievementUnlock("FIRST_BLOOD"));
    EXPECT_TRUE(steam->AchievementIsUnlocked("FIRST_BLOOD"));
    EXPECT_FALSE(steam->AchievementIsUnlocked("UNSEEN"));

    steam->Shutdown();
    // A stopped front end answers 0 even though 7 is stored.
    EXPECT_EQ(steam->StatsGet("kills"), 0);
    // A new object makes sure the 7 read below does not come from values the old one kept in
    // memory.
    Steamworks::Destroy();
    steam = Start();
    steam->Update(16);
    EXPECT_EQ(steam->StatsGet("kills"), 7);
    EXPECT_TRUE(steam->AchievementIsUnlocked("FIRST_BLOOD"));

    // Resetting achievements clears the statistics as well, so kills falls from 7 to 0.
    EXPECT_TRUE(steam->AchievementReset());
    EXPECT_FALSE(steam->AchievementIsUnlocked("FIRST_BLOOD"));
    EXPECT_EQ(steam->StatsGet("kills"), 0);
}

TEST_F(SteamworksTest, AFailedUnlockIsLogged)
{
    test::CapturingEngine engine;
    Steamworks* steam = Start();
    const std::string name(200, 'A'); // longer than the platform takes
    EXPECT_FALSE(steam->AchievementUnlock(name));
    // The message carries the whole 200-character name, so nothing on the way to the log may
    // shorten it.
    EXPECT_TRUE(engine.Logged("Steamworks failed to unlock achievement '" + name + "'"));
    EXPECT_FALSE(steam->AchievementIsUnlocked(name));
}

TEST_F(SteamworksTest, PlatformWarningsReachTheLogUnchanged)
{
    test::CapturingEngine engine;
    Start();
    // Severity 0 is normal and 1 a warning; other values, here 2 and the negative -1, count as
    // errors, so an unexpected severity is not played down.
    const struct
    {
        int severity;
        LogPriority priority;
    } cases[] = {{0, kLogNormal}, {1, kLogWarning}, {2, kLogError}, {-1, kLogError}};
    for (const auto& c : cases)
    {
        // Drops what Start and the earlier rounds logged, so exactly one record is expected per
        // warning.
        engine.Clear();
        // The text contains %s and %d on purpose. Used as a format string it would read arguments
        // that were never passed; it has to travel as plain data.
        steamstate::Warn(c.severity, "disk %s 100%d full");
        const std::vector<test::CapturingEngine::Record> records = engine.Records();
        ASSERT_EQ(records.size(), 1u) << c.severity;
        EXPECT_EQ(records[0].mPriority, c.priority) << c.severity;
        EXPECT_EQ(records[0].mCategory, test::CapturingEngine::kUncategorised);
        EXPECT_EQ(records[0].mText, "disk %s 100%d full");
    }
}

// Only the variable's presence counts, so "0" turns the mode on just as "1" does. The same object
// answers differently after setenv, so the variable is read at each call, and no running platform
// is needed.
TEST_F(SteamworksTest, BigPictureModeIsTheVariableBeingSet)
{
    Steamworks* steam = Steamworks::Get();
    EXPECT_FALSE(steam->InBigPictureMode());
    for (const char* value : {"", "1", "0"})
    {
        setenv("SteamTenfoot", value, 1);
        EXPECT_TRUE(steam->InBigPictureMode()) << '"' << value << '"';
    }
}

// Initialize opens the request and Update lets its refresh finish, which releases it. The open
// count on the platform's side shows whether one leaks.
TEST_F(SteamworksTest, OneLanListRequestAtATimeEndsWithItsRefresh)
{
    Steamworks* steam = Start();
    EXPECT_EQ(SteamMatchmakingServers::GetOpenRequestCount(), 1);
    // Initializing a front end that already runs must not open a second request beside the first.
    steam->Initialize();
    EXPECT_EQ(SteamMatchmakingServers::GetOpenRequestCount(), 1);
    steam->Update(16);
    EXPECT_EQ(SteamMatchmakingServers::GetOpenRequestCount(), 0);

    // Stopping or forgetting the front end releases a request still in flight.
    steam->Shutdown();
    steam = Start();
    EXPECT_EQ(SteamMatchmakingServers::GetOpenRequestCount(), 1);
    steam->Shutdown();
    EXPECT_EQ(SteamMatchmakingServers::GetOpenRequestCount(), 0);
    steam = Start();
    // Destroy without a Shutdown before it has to release the request too.
    Steamworks::Destroy();
    EXPECT_EQ(SteamMatchmakingServers::GetOpenRequestCount(), 0);
}

TEST_F(SteamworksTest, WithoutRemoteStorageCloudCallsReportAbsence)
{
    // With a running platform too: the cloud is its own configuration.
    Steamworks* steam = Start();
    ASSERT_EQ(SteamRemoteStorage::Get(), nullptr);
    // Asking for a background write must not hide the missing storage: the failure is reported at
    // once in both modes.
    for (bool async : {false, true})
    {
        EXPECT_FALSE(steam->CloudWrite("save.dat", "abc", 3, async)) << async;
        EXPECT_FALSE(steam->CloudCopy("save.dat", "copy.dat", async)) << async;
    }
    char buffer[4];
    EXPECT_FALSE(steam->CloudRead("save.dat", buffer, 3));
    EXPECT_FALSE(steam->CloudFileExists("save.dat"));
    EXPECT_EQ(steam->CloudGetFileSize("save.dat"), 0u);
    EXPECT_EQ(steam->CloudGetFileTime("save.dat"), 0);
    EXPECT_FALSE(steam->CloudDelete("save.dat"));
    EXPECT_FALSE(steam->CloudClear());
    int available = -1;
    int total = -1;
    EXPECT_FALSE(steam->CloudGetStorageSpace(available, total));
    EXPECT_EQ(steam->CloudGetNumFiles(), 0u);
    // Starts at -1 so that the 0 below proves the call wrote the size, even though there is no
    // file to name.
    int size = -1;
    EXPECT_EQ(steam->CloudGetFileByIndex(0, &size), "");
    EXPECT_EQ(size, 0);
    // A failed listing leaves the caller's vector as it was, neither cleared nor added to.
    std::vector<std::string> names{"kept"};
    EXPECT_FALSE(steam->CloudGetFileNames("", names));
    EXPECT_EQ(names, std::vector<std::string>{"kept"});
}

TEST_F(SteamworksTest, CloudWritesLandInTheStorageAndReadBackExactly)
{
    ASSERT_TRUE(SteamRemoteStorage::Configure(mFolder / "cloud"));
    Steamworks* steam = Start();

    // Though asked for in the background, the bytes are on disk when the call returns: the file is
    // read below with no Update in between.
    EXPECT_TRUE(steam->CloudWrite("a.sav", "first", 5, true));
    EXPECT_TRUE(steam->CloudWrite("b/c.sav", "second", 6, false));
    EXPECT_EQ(ReadFile(mFolder / "cloud/a.sav"), "first");
    EXPECT_EQ(ReadFile(mFolder / "cloud/b/c.sav"), "second");
    EXPECT_TRUE(steam->CloudFileExists("b/c.sav"));
    EXPECT_EQ(steam->CloudGetFileSize("b/c.sav"), 6u);
    EXPECT_GT(steam->CloudGetFileTime("b/c.sav"), 0);

    // Exactly `size` bytes or false: a read asking for more than the file holds is short.
    std::vector<char> buffer(16);
    EXPECT_TRUE(steam->CloudRead("a.sav", buffer.data(), 5));
    EXPECT_EQ(std::string(buffer.data(), 5), "first");
    EXPECT_FALSE(steam->CloudRead("a.sav", buffer.data(), 6));
    EXPECT_FALSE(steam->CloudRead("missing", buffer.data(), 1));

    // A write the storage refuses or cannot finish is a failure, not a silent success.
    fs::create_directories(mFolder / "cloud/blocked");
    // A directory already holds this name, so the file cannot be written, and the background mode
    // reports that directly as well.
    EXPECT_FALSE(steam->CloudWrite("blocked", "x", 1, true));
    EXPECT_FALSE(steam->CloudWrite("../escape", "x", 1, false));
    EXPECT_FALSE(fs::exists(mFolder / "escape"));

    // The directory named blocked is not counted, only a.sav and b/c.sav. Valid indexes are
    // therefore 0 and 1, and index 2 gives an empty name and size 0.
    EXPECT_EQ(steam->CloudGetNumFiles(), 2u);
    int size = -1;
    EXPECT_EQ(steam->CloudGetFileByIndex(1, &size), "b/c.sav");
    EXPECT_EQ(size, 6);
    EXPECT_EQ(steam->CloudGetFileByIndex(2, &size), "");
    EXPECT_EQ(size, 0);
    // The two files hold 5 + 6 = 11 bytes, so a quota of 100 leaves 89 available.
    SteamRemoteStorage::SetQuota(100);
    int available = -1;
    int total = -1;
    EXPECT_TRUE(steam->CloudGetStorageSpace(available, total));
    // TearDown does not call SetQuota, so the limit is raised again before the checks and the
    // small one cannot hinder later writes.
    SteamRemoteStorage::SetQuota(100 * 1024 * 1024);
    EXPECT_EQ(available, 89);
    EXPECT_EQ(total, 100);

    EXPECT_TRUE(steam->CloudDelete("a.sav"));
    EXPECT_FALSE(steam->CloudDelete("a.sav"));
    EXPECT_FALSE(steam->CloudFileExists("a.sav"));
    EXPECT_TRUE(steam->CloudClear());
    EXPECT_EQ(steam->CloudGetNumFiles(), 0u);
}

// CloudClear answers true once it has tried each file, even if one stays behind. The result
// therefore does not prove that the cloud is empty; CloudGetNumFiles does.
TEST_F(SteamworksTest, ClearingTheCloudIsDoneOnceEveryFileWasAskedToGo)
{
    ASSERT_TRUE(SteamRemoteStorage::Configure(mFolder / "cloud"));
    Steamworks* steam = Start();
    ASSERT_TRUE(steam->CloudWrite("a.sav", "a", 1, false));
    ASSERT_TRUE(steam->CloudWrite("kept/b.sav", "b", 1, false));
    // One file that will not go: immutable, or in a folder that takes no changes.
    const std::string kept = mFolder / "cloud/kept/b.sav";
    // Two obstacles are used because either may fail: setting the flag can be refused, and folder
    // permissions do not stop a process running as root.
    const bool immutable = test::SetImmutable(kept, true);
    fs::permissions(mFolder / "cloud/kept", fs::perms::owner_read | fs::perms::owner_exec);

    EXPECT_TRUE(steam->CloudClear());
    EXPECT_FALSE(steam->CloudFileExists("a.sav"));
    // Noted before the obstacles are lifted, and they are lifted before the skip below, which
    // leaves the test at once. Otherwise a locked folder would be left behind.
    const bool stayed = fs::exists(kept);
    if (immutable)
    {
        test::SetImmutable(kept, false);
    }
    fs::permissions(mFolder / "cloud/kept", fs::perms::owner_all);
    if (!stayed)
    {
        GTEST_SKIP() << "nothing here keeps a file from being deleted";
    }
    EXPECT_EQ(steam->CloudGetNumFiles(), 1u);
    EXPECT_TRUE(steam->CloudClear());
    EXPECT_EQ(steam->CloudGetNumFiles(), 0u);
}

TEST_F(SteamworksTest, CloudCopyReportsWhatReallyHappened)
{
    ASSERT_TRUE(SteamRemoteStorage::Configure(mFolder / "cloud"));
    Steamworks* steam = Start();
    Recorder completions(RemoteStorageFileWriteAsyncComplete::kCallbackId);
    // The explicit length of 9 keeps the zero byte and what follows it; without it the string
    // would end after "save".
    const std::string bytes("save\0data", 9);
    ASSERT_TRUE(steam->CloudWrite("main.sav", bytes.data(), unsigned(bytes.size()), false));
    ASSERT_TRUE(steam->CloudWrite("empty.sav", nullptr, 0, false));
    fs::create_directories(mFolder / "cloud/blocked");

    const struct
    {
        const char* from;
        const char* to;
        bool copied;
    } cases[] = {
        {"main.sav", "copy.sav", true},
        {"main.sav", "dir/copy.sav", true},
        {"missing.sav", "fromMissing.sav", false},
        {"empty.sav", "fromEmpty.sav", false},
        {"main.sav", "blocked", false},        // the write fails: a directory stands there
        {"main.sav", "../outside.sav", false}, // the write is refused
        {"../main.sav", "fromOutside.sav", false},
    };
    // Each case must give the same answer in both modes, so a background copy may not report
    // success before its outcome is known.
    for (bool async : {false, true})
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.from) + " -> " + c.to + (async ? " (async)" : ""));
            EXPECT_EQ(steam->CloudCopy(c.from, c.to, async), c.copied);
            if (c.copied)
            {
                EXPECT_EQ(ReadFile(fs::path(mFolder / "cloud") / c.to), bytes);
                // Removes the copy so that the next mode starts without it and an old file cannot
                // pass for a new one.
                EXPECT_TRUE(steam->CloudDelete(c.to));
            }
            else if (std::strcmp(c.to, "blocked") != 0)
            {
                // A failed copy must not leave an empty or partial target. "blocked" is left out
                // because its directory exists anyway.
                EXPECT_FALSE(fs::exists(fs::path(mFolder / "cloud") / c.to));
            }
        }
    }
    // Each background copy that was written is reported once the callbacks run.
    steam->Update(16);
    // Two of the seven cases copy, and only the background round reports them, which makes 2.
    // Direct writes and failed copies add nothing.
    ASSERT_EQ(completions.runs.size(), 2u);
    for (const std::string& run : completions.runs)
    {
        RemoteStorageFileWriteAsyncComplete complete;
        ASSERT_EQ(run.size(), sizeof(complete));
        std::memcpy(&complete, run.data(), sizeof(complete));
        EXPECT_NE(complete.call, 0u);
        EXPECT_EQ(complete.result, 1);
    }
    EXPECT_FALSE(fs::exists(mFolder / "outside.sav"));
}

TEST_F(SteamworksTest, CloudNamesAreListedByNormalisedPrefixAsStored)
{
    ASSERT_TRUE(SteamRemoteStorage::Configure(mFolder / "cloud"));
    Steamworks* steam = Start();
    for (const char* name :
         {"SAVE/Main/first.dat", "backup/save/main/first.dat", "save/mainly.dat", "Save/Other/x.dat"})
    {
        ASSERT_TRUE(steam->CloudWrite(name, "x", 1, false)) << name;
    }
    using Names = std::vector<std::string>;
    // Prefixes ignore case and treat a backslash as a slash, but they compare text, not folders:
    // "Save\Main" also matches save/mainly.dat, while the trailing slash of "save/main/" shuts it
    // out. "main" finds nothing because a match must begin at the start of the name. Names come
    // back as written and in byte order, capitals first.
    const struct
    {
        const char* prefix;
        Names expected;
    } cases[] = {
        {"Save\\Main", {"SAVE/Main/first.dat", "save/mainly.dat"}},
        {"save/main/", {"SAVE/Main/first.dat"}},
        {"", {"SAVE/Main/first.dat", "Save/Other/x.dat", "backup/save/main/first.dat", "save/mainly.dat"}},
        {"main", {}},
        {"SAVE/Main/first.dat.old", {}},
    };
    for (const auto& c : cases)
    {
        Names names{"kept"};
        // Finding no match is still a success, and matches are added after what the vector already
        // holds.
        EXPECT_TRUE(steam->CloudGetFileNames(c.prefix, names));
        Names expected{"kept"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(names, expected) << c.prefix;
    }
}
