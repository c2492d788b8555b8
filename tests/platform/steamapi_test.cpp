#include "platform/steam/steamapi.h"
#include "platform/steam/steamstate.h"
#include "platform/steam/steamuser.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

using namespace GAME;

namespace
{

constexpr uint64_t kUserId = 0x0110000100000457ull; // an individual in the public universe

SteamConfiguration UserConfiguration()
{
    SteamConfiguration configuration;
    configuration.appId = 0x12345678;
    configuration.steamId = kUserId;
    return configuration;
}

// Each test starts from an unconfigured, stopped platform and leaves it so.
class SteamPlatform : public ::testing::Test
{
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        SteamAPI_Shutdown();
        SteamConfigure(nullptr);
    }
    static bool Start(const SteamConfiguration& configuration)
    {
        SteamConfigure(&configuration);
        return SteamAPI_Init();
    }
};

// Records every payload it is run with.
class RecordingCallback : public CCallbackBase
{
public:
    void Run(const void* param, size_t size) override
    {
        const auto* bytes = static_cast<const char*>(param);
        runs.emplace_back(bytes, bytes + size);
    }
    std::vector<std::string> runs;
};

} // namespace

TEST_F(SteamPlatform, UnconfiguredIsExactlyNotRunning)
{
    EXPECT_FALSE(SteamAPI_Init());
    EXPECT_FALSE(SteamAPI_IsRunning());
    EXPECT_EQ(SteamUser::Get(), nullptr);
    EXPECT_EQ(SteamUtils::Get(), nullptr);
    EXPECT_EQ(SteamClient::Get(), nullptr);
    SteamAPI_RunCallbacks(); // harmless

    // A configuration the platform could not run with is no better than none.
    struct Case
    {
        const char* what;
        uint32_t appId;
        uint64_t steamId;
    } cases[] = {
        {"no application", 0, kUserId},
        {"no user", 480, 0},
        {"a server's id", 480, 0x0130000100000457ull},
        {"an individual without an account", 480, 0x0110000100000000ull},
        {"an unknown universe", 480, 0x0910000100000457ull},
    };
    for (const Case& c : cases)
    {
        SteamConfiguration configuration;
        configuration.appId = c.appId;
        configuration.steamId = c.steamId;
        EXPECT_FALSE(Start(configuration)) << c.what;
        EXPECT_EQ(SteamUser::Get(), nullptr) << c.what;
    }
}

TEST_F(SteamPlatform, ConfiguredUserAnswersUntilShutdown)
{
    ASSERT_TRUE(Start(UserConfiguration()));
    ASSERT_NE(SteamUser::Get(), nullptr);
    EXPECT_TRUE(SteamUser::Get()->BLoggedOn());
    EXPECT_EQ(SteamUser::Get()->GetSteamID().ConvertToUint64(), kUserId);
    ASSERT_NE(SteamUtils::Get(), nullptr);
    EXPECT_EQ(SteamUtils::Get()->GetAppID(), 0x12345678u);

    // A new configuration waits for the next start.
    SteamConfiguration other = UserConfiguration();
    other.steamId = kUserId + 1;
    SteamConfigure(&other);
    EXPECT_EQ(SteamUser::Get()->GetSteamID().ConvertToUint64(), kUserId);

    SteamUser* kept = SteamUser::Get();
    SteamAPI_Shutdown();
    EXPECT_EQ(SteamUser::Get(), nullptr);
    // A pointer kept from before answers as a platform that is not there.
    EXPECT_FALSE(kept->BLoggedOn());
    EXPECT_FALSE(kept->GetSteamID().IsValid());

    ASSERT_TRUE(SteamAPI_Init());
    EXPECT_EQ(SteamUser::Get()->GetSteamID().ConvertToUint64(), kUserId + 1);

    // Known but offline: the id is there, the log-on is not, and no ticket is issued.
    SteamAPI_Shutdown();
    other.loggedOn = false;
    ASSERT_TRUE(Start(other));
    EXPECT_FALSE(SteamUser::Get()->BLoggedOn());
    EXPECT_TRUE(SteamUser::Get()->GetSteamID().IsValid());
    unsigned char ticket[2048];
    uint32_t size = 99;
    EXPECT_EQ(SteamUser::Get()->GetAuthSessionTicket(ticket, sizeof(ticket), &size), k_HAuthTicketInvalid);
    EXPECT_EQ(size, 0u);
}

TEST(SteamId, ValidityFollowsTypeUniverseAndAccount)
{
    struct Case
    {
        uint64_t id;
        bool valid;
    } cases[] = {
        {0, false},
        {kUserId, true},
        {0x0110000100000000ull, false}, // an individual needs an account number
        {0x0140000000000000ull, true},  // an anonymous server does not
        {0x0130000000000000ull, false}, // a persistent server does
        {0x0100000100000457ull, false}, // no account type
        {0x01B0000100000457ull, false}, // a type past the known ones
        {0x0010000100000457ull, false}, // no universe
        {0x0510000100000457ull, false}, // a universe past the known ones
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(CSteamID(c.id).IsValid(), c.valid) << std::hex << c.id;
    }
    const CSteamID user(kUserId);
    EXPECT_EQ(user.GetAccountID(), 0x457u);
    EXPECT_EQ(user.GetUnAccountInstance(), 1u);
    EXPECT_EQ(user.GetEAccountType(), uint32_t(CSteamID::kTypeIndividual));
    EXPECT_EQ(user.GetEUniverse(), 1u);
}

TEST_F(SteamPlatform, TicketsProveTheirUserUntilCancelledOrShutdown)
{
    ASSERT_TRUE(Start(UserConfiguration()));
    SteamUser* user = SteamUser::Get();

    unsigned char small[SteamUser::kTicketSize - 1];
    uint32_t size = 99;
    EXPECT_EQ(user->GetAuthSessionTicket(small, sizeof(small), &size), k_HAuthTicketInvalid);
    EXPECT_EQ(size, 0u);

    unsigned char first[2048], second[2048];
    uint32_t firstSize = 0, secondSize = 0;
    const HAuthTicket a = user->GetAuthSessionTicket(first, sizeof(first), &firstSize);
    const HAuthTicket b = user->GetAuthSessionTicket(second, sizeof(second), &secondSize);
    ASSERT_NE(a, k_HAuthTicketInvalid);
    ASSERT_NE(b, k_HAuthTicketInvalid);
    EXPECT_NE(a, b);
    EXPECT_EQ(SteamUser::TicketOwner(first, firstSize).ConvertToUint64(), kUserId);
    EXPECT_EQ(SteamUser::TicketOwner(second, secondSize).ConvertToUint64(), kUserId);

    // Altered, cut short or cancelled tickets prove nothing; the others are untouched.
    unsigned char forged[2048];
    std::copy(first, first + firstSize, forged);
    forged[0] ^= 1; // claims another account
    EXPECT_FALSE(SteamUser::TicketOwner(forged, firstSize).IsValid());
    forged[0] ^= 1;
    forged[firstSize - 1] ^= 0x80; // guesses the random part
    EXPECT_FALSE(SteamUser::TicketOwner(forged, firstSize).IsValid());
    EXPECT_FALSE(SteamUser::TicketOwner(first, firstSize - 1).IsValid());
    EXPECT_FALSE(SteamUser::TicketOwner(nullptr, firstSize).IsValid());

    user->CancelAuthTicket(a);
    user->CancelAuthTicket(12345); // unknown: ignored
    EXPECT_FALSE(SteamUser::TicketOwner(first, firstSize).IsValid());
    EXPECT_TRUE(SteamUser::TicketOwner(second, secondSize).IsValid());

    SteamAPI_Shutdown();
    EXPECT_FALSE(SteamUser::TicketOwner(second, secondSize).IsValid());
}

TEST_F(SteamPlatform, CallbacksRunByIdOnTheirSideInPostedOrder)
{
    RecordingCallback stats, stored, server, moved;
    SteamAPI_RegisterCallback(&stats, 1101);
    SteamAPI_RegisterCallback(&stored, 1102);
    server.SetGameServer(true);
    SteamAPI_RegisterCallback(&server, 1101);
    SteamAPI_RegisterCallback(&moved, 1101);
    SteamAPI_RegisterCallback(&moved, 1103); // registering again moves it
    EXPECT_EQ(moved.GetICallback(), 1103);

    // Nothing is posted, nor run, while the platform is not running.
    steamstate::Post(1101, "early", 5);
    SteamAPI_RunCallbacks();
    ASSERT_TRUE(Start(UserConfiguration()));
    SteamAPI_RunCallbacks();
    EXPECT_TRUE(stats.runs.empty());

    steamstate::Post(1101, "one", 3);
    steamstate::Post(1103, "ach", 3);
    steamstate::Post(1101, "two", 3);
    steamstate::Post(1101, "srv", 3, true);
    EXPECT_TRUE(stats.runs.empty()); // only a run delivers
    SteamAPI_RunCallbacks();
    EXPECT_EQ(stats.runs, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(moved.runs, (std::vector<std::string>{"ach"}));
    EXPECT_TRUE(stored.runs.empty());
    EXPECT_TRUE(server.runs.empty()); // waits for the server side's own run
    SteamAPI_RunCallbacks();
    EXPECT_EQ(stats.runs.size(), 2u);

    // Unregistered objects are never called again; twice is harmless.
    SteamAPI_UnregisterCallback(&stats);
    SteamAPI_UnregisterCallback(&stats);
    steamstate::Post(1101, "three", 5);
    SteamAPI_RunCallbacks();
    EXPECT_EQ(stats.runs.size(), 2u);

    // A shutdown drops what was still queued.
    SteamAPI_RegisterCallback(&stats, 1101);
    steamstate::Post(1101, "lost", 4);
    SteamAPI_Shutdown();
    ASSERT_TRUE(SteamAPI_Init());
    SteamAPI_RunCallbacks();
    EXPECT_EQ(stats.runs.size(), 2u);

    for (CCallbackBase* callback : std::initializer_list<CCallbackBase*>{&stats, &stored, &server, &moved})
    {
        SteamAPI_UnregisterCallback(callback);
    }
}

TEST_F(SteamPlatform, WarningsReachTheHookOfTheRunningClientOnly)
{
    static std::vector<std::pair<int, std::string>> warnings;
    warnings.clear();
    const SteamAPIWarningMessageHook_t hook = [](int severity, const char* text)
    { warnings.emplace_back(severity, text); };
    ASSERT_TRUE(Start(UserConfiguration()));
    steamstate::Warn(1, "before the hook");
    SteamClient::Get()->SetWarningMessageHook(hook);
    steamstate::Warn(0, "note");
    steamstate::Warn(1, "warning");
    EXPECT_EQ(warnings, (std::vector<std::pair<int, std::string>>{{0, "note"}, {1, "warning"}}));

    // The hook goes with the client that held it.
    SteamAPI_Shutdown();
    ASSERT_TRUE(SteamAPI_Init());
    steamstate::Warn(1, "after a restart");
    EXPECT_EQ(warnings.size(), 2u);
}
