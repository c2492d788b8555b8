// The game-server stand-in: its registration, log-on and callbacks, and the ticket checks it
// makes with the users who issued them, against scripted users on the peer-to-peer bus.
#include "fixtures/enginefixture.h"
#include "fixtures/steambus.h"
#include "platform/datagramsocket.h"
#include "platform/steam/steamapi.h"
#include "platform/steam/steamgameserver.h"
#include "platform/steam/steamnetworking.h"
#include "platform/steam/steamuser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace GAME;

namespace
{

using Bytes = std::vector<uint8_t>;

using namespace test::bususers;
using test::BusMessage;
using test::BusPeer;

class ServerCallbackRecorder : public CCallbackBase
{
public:
    explicit ServerCallbackRecorder(bool gameServer) { SetGameServer(gameServer); }
    void Run(const void* param, size_t size) override
    {
        const auto* bytes = static_cast<const uint8_t*>(param);
        runs.emplace_back(bytes, bytes + size);
    }
    std::vector<Bytes> runs;
};

ValidateAuthTicketResponse Verdict(const Bytes& run)
{
    ValidateAuthTicketResponse verdict;
    EXPECT_EQ(run.size(), sizeof(verdict));
    std::memcpy(&verdict, run.data(), std::min(run.size(), sizeof(verdict)));
    return verdict;
}

// A ticket as the stand-in lays one out, naming the user, which no process issued.
Bytes ForgedTicket(uint64_t user)
{
    Bytes ticket(SteamUser::kTicketSize, 0x33);
    for (int i = 0; i < 8; ++i)
    {
        ticket[size_t(i)] = uint8_t(user >> (8 * i));
    }
    return ticket;
}

// The platform running as kLocal with kPeer and kOther at scripted sockets (kStranger has no
// port), and a game server registered; each test leaves both stopped.
class GameServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        localPort = test::FreeBusPort();
        SteamConfiguration configuration;
        configuration.appId = 480;
        configuration.steamId = kLocal;
        configuration.busPort = localPort;
        configuration.peers = {{kPeer, peer.Port()}, {kOther, other.Port()}};
        SteamConfigure(&configuration);
        ASSERT_TRUE(SteamAPI_Init());
        ASSERT_TRUE(SteamGameServer_Init(0, 8766, 42801, 27016, eServerModeAuthentication, "1.0.0.0"));
        server = SteamGameServer::Get();
        ASSERT_NE(server, nullptr);
        SteamAPI_RegisterCallback(&verdicts, ValidateAuthTicketResponse::kCallbackId);
        SteamAPI_RegisterCallback(&clientVerdicts, ValidateAuthTicketResponse::kCallbackId);
    }
    void TearDown() override
    {
        SteamAPI_UnregisterCallback(&verdicts);
        SteamAPI_UnregisterCallback(&clientVerdicts);
        SteamGameServer_Shutdown();
        SteamAPI_Shutdown();
        SteamConfigure(nullptr);
    }
    // A ticket of the local user, issued by this process.
    Bytes OwnTicket(HAuthTicket* handle = nullptr)
    {
        Bytes ticket(64);
        uint32_t size = 0;
        const HAuthTicket issued =
            SteamUser::Get()->GetAuthSessionTicket(ticket.data(), int(ticket.size()), &size);
        EXPECT_NE(issued, k_HAuthTicketInvalid);
        ticket.resize(size);
        if (handle)
        {
            *handle = issued;
        }
        return ticket;
    }
    EBeginAuthSessionResult Begin(const Bytes& ticket, uint64_t user)
    {
        return server->BeginAuthSession(ticket.data(), int(ticket.size()), CSteamID(user));
    }
    // The peer's side: the query that reached it (its ticket), answered with the verdict byte.
    Bytes AnswerQuery(BusPeer& from, uint64_t user, uint8_t verdict, const Bytes* instead = nullptr)
    {
        SteamNetworking::BusDatagram query;
        EXPECT_TRUE(from.Receive(query));
        EXPECT_EQ(query.kind, SteamNetworking::kBusTicketQuery);
        EXPECT_EQ(query.sender, kLocal);
        EXPECT_EQ(query.receiver, user);
        Bytes answer = instead ? *instead : query.message;
        answer.push_back(verdict);
        EXPECT_TRUE(
            from.SendTo(localPort, BusMessage(user, kLocal, 0, answer, SteamNetworking::kBusTicketVerdict)));
        EXPECT_TRUE(SteamNetworking::Get()->WaitForBus(2000));
        return query.message;
    }

    test::CapturingEngine engine;
    BusPeer peer;
    BusPeer other;
    uint16_t localPort = 0;
    SteamGameServer* server = nullptr;
    ServerCallbackRecorder verdicts{true};
    ServerCallbackRecorder clientVerdicts{false};
};

} // namespace

TEST(GameServerOff, NeedsTheRunningPlatformAndAValidMode)
{
    EXPECT_FALSE(SteamGameServer_Init(0, 8766, 1, 27016, eServerModeAuthentication, "1"));
    EXPECT_EQ(SteamGameServer::Get(), nullptr);
    SteamConfiguration configuration;
    configuration.appId = 480;
    configuration.steamId = kLocal;
    SteamConfigure(&configuration);
    ASSERT_TRUE(SteamAPI_Init());
    EXPECT_FALSE(SteamGameServer_Init(0, 8766, 1, 27016, eServerModeInvalid, "1"));
    EXPECT_FALSE(SteamGameServer_Init(0, 8766, 1, 27016, EServerMode(4), "1"));
    ASSERT_TRUE(SteamGameServer_Init(0, 8766, 1, 27016, eServerModeNoAuthentication, "1"));
    EXPECT_FALSE(SteamGameServer_Init(0, 8766, 1, 27016, eServerModeNoAuthentication, "1"));
    // The registration goes with the platform.
    SteamAPI_Shutdown();
    SteamGameServerRegistration registration;
    EXPECT_FALSE(SteamGameServer::GetRegistration(registration));
    EXPECT_EQ(SteamGameServer::Get(), nullptr);
    SteamConfigure(nullptr);
}

TEST_F(GameServer, KeepsWhatTheServerRegisters)
{
    server->SetModDir("mods");
    server->SetProduct("480");
    server->SetGameDescription("Game");
    server->SetServerName("Hall");
    server->SetMaxPlayerCount(4);
    server->SetPasswordProtected(true);
    server->SetMapName("world01");
    server->SetGameTags("cp=1,sl=0");
    server->SetGameData("cp=1,sl=0");
    server->EnableHeartbeats(true);
    server->SetKeyValue("mn", "");
    server->SetKeyValue("md", "0");
    server->SetKeyValue("mn", "mod");

    SteamGameServerRegistration r;
    ASSERT_TRUE(SteamGameServer::GetRegistration(r));
    EXPECT_EQ(r.gamePort, 42801);
    EXPECT_EQ(r.queryPort, 27016);
    EXPECT_EQ(r.steamPort, 8766);
    EXPECT_EQ(r.serverMode, eServerModeAuthentication);
    EXPECT_EQ(r.version, "1.0.0.0");
    EXPECT_EQ(r.modDir, "mods");
    EXPECT_EQ(r.product, "480");
    EXPECT_EQ(r.gameDescription, "Game");
    EXPECT_EQ(r.serverName, "Hall");
    EXPECT_EQ(r.maxPlayers, 4);
    EXPECT_TRUE(r.passwordProtected);
    EXPECT_EQ(r.mapName, "world01");
    EXPECT_EQ(r.gameTags, "cp=1,sl=0");
    EXPECT_EQ(r.gameData, "cp=1,sl=0");
    EXPECT_TRUE(r.heartbeats);
    // A key set again keeps its place.
    const std::vector<std::pair<std::string, std::string>> expected = {{"mn", "mod"}, {"md", "0"}};
    EXPECT_EQ(r.keyValues, expected);

    server->ClearAllKeyValues();
    ASSERT_TRUE(SteamGameServer::GetRegistration(r));
    EXPECT_TRUE(r.keyValues.empty());

    SteamGameServer_Shutdown();
    EXPECT_EQ(SteamGameServer::Get(), nullptr);
    EXPECT_FALSE(SteamGameServer::GetRegistration(r));
}

TEST_F(GameServer, LogOnAndOffPostGameServerCallbacksOnce)
{
    ServerCallbackRecorder connected(true), disconnected(true), clientConnected(false);
    SteamAPI_RegisterCallback(&connected, SteamServersConnected::kCallbackId);
    SteamAPI_RegisterCallback(&disconnected, SteamServersDisconnected::kCallbackId);
    SteamAPI_RegisterCallback(&clientConnected, SteamServersConnected::kCallbackId);

    EXPECT_FALSE(server->BLoggedOn());
    EXPECT_EQ(server->GetPublicIP(), 0u);
    EXPECT_FALSE(server->GetSteamID().IsValid());
    server->LogOnAnonymous();
    server->LogOnAnonymous();
    EXPECT_TRUE(server->BLoggedOn());
    // In host order, as the platform gives it.
    EXPECT_EQ(server->GetPublicIP(), 0x7F000001u);
    EXPECT_EQ(server->GetSteamID().GetEAccountType(), uint32_t(CSteamID::kTypeAnonGameServer));
    EXPECT_TRUE(server->GetSteamID().IsValid());

    // Game-server callbacks run only with the game server's own run.
    SteamAPI_RunCallbacks();
    EXPECT_TRUE(connected.runs.empty());
    SteamGameServer_RunCallbacks();
    EXPECT_EQ(connected.runs.size(), 1u);
    EXPECT_TRUE(clientConnected.runs.empty());

    server->LogOff();
    server->LogOff();
    EXPECT_FALSE(server->BLoggedOn());
    SteamGameServer_RunCallbacks();
    EXPECT_EQ(disconnected.runs.size(), 1u);
    EXPECT_EQ(connected.runs.size(), 1u);

    SteamAPI_UnregisterCallback(&connected);
    SteamAPI_UnregisterCallback(&disconnected);
    SteamAPI_UnregisterCallback(&clientConnected);
}

TEST_F(GameServer, TicketsThatCannotBeCheckedAreRefusedAtOnce)
{
    const Bytes own = OwnTicket();
    Bytes shortTicket = own;
    shortTicket.pop_back();
    struct Case
    {
        const char* name;
        Bytes ticket;
        uint64_t user;
    } cases[] = {
        {"a ticket naming another user", own, kPeer},
        {"a ticket cut short", shortTicket, kLocal},
        {"no ticket", {}, kLocal},
        {"an id that is not a person's", ForgedTicket(0x0140000100000001ull), 0x0140000100000001ull},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Begin(c.ticket, c.user), k_EBeginAuthSessionResultInvalidTicket) << c.name;
    }
    EXPECT_EQ(server->BeginAuthSession(nullptr, int(SteamUser::kTicketSize), CSteamID(kLocal)),
              k_EBeginAuthSessionResultInvalidTicket);
    SteamGameServer_RunCallbacks();
    EXPECT_TRUE(verdicts.runs.empty());
}

TEST_F(GameServer, TheLocalUsersTicketsAreCheckedInProcess)
{
    HAuthTicket cancelledHandle = 0;
    const Bytes cancelled = OwnTicket(&cancelledHandle);
    SteamUser::Get()->CancelAuthTicket(cancelledHandle);
    struct Case
    {
        const char* name;
        Bytes ticket;
        int32_t response;
    };
    const Case cases[] = {
        {"held", OwnTicket(), k_EAuthSessionResponseOK},
        {"cancelled", cancelled, k_EAuthSessionResponseAuthTicketInvalid},
        {"never issued", ForgedTicket(kLocal), k_EAuthSessionResponseAuthTicketInvalid},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        verdicts.runs.clear();
        ASSERT_EQ(Begin(c.ticket, kLocal), k_EBeginAuthSessionResultOK);
        // A second check before the first ends is a duplicate.
        EXPECT_EQ(Begin(c.ticket, kLocal), k_EBeginAuthSessionResultDuplicateRequest);
        SteamGameServer_RunCallbacks();
        ASSERT_EQ(verdicts.runs.size(), 1u);
        const ValidateAuthTicketResponse verdict = Verdict(verdicts.runs[0]);
        EXPECT_EQ(verdict.steamId, CSteamID(kLocal));
        EXPECT_EQ(verdict.ownerSteamId, CSteamID(kLocal));
        EXPECT_EQ(verdict.authSessionResponse, c.response);
        server->EndAuthSession(CSteamID(kLocal));
    }
    EXPECT_TRUE(clientVerdicts.runs.empty());
}

TEST_F(GameServer, APeersTicketIsCheckedWithThePeer)
{
    struct Case
    {
        const char* name;
        uint8_t answer;
        int32_t response;
    } cases[] = {
        {"held", 1, k_EAuthSessionResponseOK},
        {"not issued", 0, k_EAuthSessionResponseAuthTicketInvalid},
        {"cancelled", 2, k_EAuthSessionResponseAuthTicketCanceled},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        verdicts.runs.clear();
        const Bytes ticket = ForgedTicket(kPeer);
        ASSERT_EQ(Begin(ticket, kPeer), k_EBeginAuthSessionResultOK);
        EXPECT_EQ(AnswerQuery(peer, kPeer, c.answer), ticket);
        SteamGameServer_RunCallbacks();
        ASSERT_EQ(verdicts.runs.size(), 1u);
        EXPECT_EQ(Verdict(verdicts.runs[0]).steamId, CSteamID(kPeer));
        EXPECT_EQ(Verdict(verdicts.runs[0]).authSessionResponse, c.response);
        server->EndAuthSession(CSteamID(kPeer));
    }
}

TEST_F(GameServer, VerdictsThatDoNotFitTheCheckAreIgnored)
{
    const Bytes ticket = ForgedTicket(kPeer);
    const Bytes otherTicket = ForgedTicket(kOther);
    struct Case
    {
        const char* name;
        std::function<void()> answer;
    } cases[] = {
        {"a verdict on another ticket", [&] { AnswerQuery(peer, kPeer, 1, &otherTicket); }},
        {"a verdict after the check ended",
         [&]
         {
             server->EndAuthSession(CSteamID(kPeer));
             AnswerQuery(peer, kPeer, 1);
         }},
        {"a verdict from a user not asked",
         [&]
         {
             Bytes answer = ticket;
             answer.push_back(1);
             SteamNetworking::BusDatagram query;
             ASSERT_TRUE(peer.Receive(query));
             ASSERT_TRUE(other.SendTo(
                 localPort, BusMessage(kOther, kLocal, 0, answer, SteamNetworking::kBusTicketVerdict)));
             ASSERT_TRUE(SteamNetworking::Get()->WaitForBus(2000));
         }},
        {"a verdict of the wrong size",
         [&]
         {
             SteamNetworking::BusDatagram query;
             ASSERT_TRUE(peer.Receive(query));
             ASSERT_TRUE(peer.SendTo(
                 localPort, BusMessage(kPeer, kLocal, 0, ticket, SteamNetworking::kBusTicketVerdict)));
             ASSERT_TRUE(SteamNetworking::Get()->WaitForBus(2000));
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        verdicts.runs.clear();
        ASSERT_EQ(Begin(ticket, kPeer), k_EBeginAuthSessionResultOK);
        c.answer();
        SteamGameServer_RunCallbacks();
        EXPECT_TRUE(verdicts.runs.empty());
        server->EndAuthSession(CSteamID(kPeer));
    }
}

TEST_F(GameServer, AUserOffTheBusIsNotConnectedAndATestCanSetTheVerdict)
{
    ASSERT_EQ(Begin(ForgedTicket(kStranger), kStranger), k_EBeginAuthSessionResultOK);
    SteamGameServer_RunCallbacks();
    ASSERT_EQ(verdicts.runs.size(), 1u);
    EXPECT_EQ(Verdict(verdicts.runs[0]).authSessionResponse, k_EAuthSessionResponseUserNotConnectedToSteam);

    // A set verdict answers without asking the peer; -1 goes back to asking.
    verdicts.runs.clear();
    SteamGameServer::SetAuthSessionResponse(CSteamID(kPeer), k_EAuthSessionResponseVACBanned);
    ASSERT_EQ(Begin(ForgedTicket(kPeer), kPeer), k_EBeginAuthSessionResultOK);
    SteamGameServer_RunCallbacks();
    ASSERT_EQ(verdicts.runs.size(), 1u);
    EXPECT_EQ(Verdict(verdicts.runs[0]).authSessionResponse, k_EAuthSessionResponseVACBanned);
    server->EndAuthSession(CSteamID(kPeer));
    SteamGameServer::SetAuthSessionResponse(CSteamID(kPeer), -1);
    ASSERT_EQ(Begin(ForgedTicket(kPeer), kPeer), k_EBeginAuthSessionResultOK);
    AnswerQuery(peer, kPeer, 1);
}

TEST_F(GameServer, ThePlatformVouchesOnlyForTicketsItHolds)
{
    HAuthTicket handle = 0;
    const Bytes held = OwnTicket(&handle);
    HAuthTicket cancelledHandle = 0;
    const Bytes cancelled = OwnTicket(&cancelledHandle);
    SteamUser::Get()->CancelAuthTicket(cancelledHandle);
    struct Case
    {
        const char* name;
        Bytes ticket;
        uint8_t verdict;
    };
    const Case cases[] = {
        {"held", held, 1},
        {"cancelled", cancelled, 0},
        {"forged", ForgedTicket(kLocal), 0},
        {"another user's", ForgedTicket(kPeer), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The peer plays a game server asking about the ticket.
        ASSERT_TRUE(
            peer.SendTo(localPort, BusMessage(kPeer, kLocal, 0, c.ticket, SteamNetworking::kBusTicketQuery)));
        ASSERT_TRUE(SteamNetworking::Get()->WaitForBus(2000));
        SteamAPI_RunCallbacks();
        SteamNetworking::BusDatagram answer;
        ASSERT_TRUE(peer.Receive(answer));
        EXPECT_EQ(answer.kind, SteamNetworking::kBusTicketVerdict);
        EXPECT_EQ(answer.sender, kLocal);
        Bytes expected = c.ticket;
        expected.push_back(c.verdict);
        EXPECT_EQ(answer.message, expected);
    }
}

TEST_F(GameServer, CancellingAConfirmedTicketTellsTheServersThatCheckedIt)
{
    // This process's own game server.
    HAuthTicket handle = 0;
    const Bytes own = OwnTicket(&handle);
    ASSERT_EQ(Begin(own, kLocal), k_EBeginAuthSessionResultOK);
    SteamGameServer_RunCallbacks();
    SteamUser::Get()->CancelAuthTicket(handle);
    SteamGameServer_RunCallbacks();
    ASSERT_EQ(verdicts.runs.size(), 2u);
    EXPECT_EQ(Verdict(verdicts.runs[0]).authSessionResponse, k_EAuthSessionResponseOK);
    EXPECT_EQ(Verdict(verdicts.runs[1]).authSessionResponse, k_EAuthSessionResponseAuthTicketCanceled);

    // A server elsewhere that asked about a ticket we vouched for.
    HAuthTicket vouchedHandle = 0;
    const Bytes vouched = OwnTicket(&vouchedHandle);
    ASSERT_TRUE(
        peer.SendTo(localPort, BusMessage(kPeer, kLocal, 0, vouched, SteamNetworking::kBusTicketQuery)));
    ASSERT_TRUE(SteamNetworking::Get()->WaitForBus(2000));
    SteamAPI_RunCallbacks();
    SteamNetworking::BusDatagram answer;
    ASSERT_TRUE(peer.Receive(answer));
    ASSERT_EQ(answer.message.back(), 1);
    SteamUser::Get()->CancelAuthTicket(vouchedHandle);
    ASSERT_TRUE(peer.Receive(answer));
    EXPECT_EQ(answer.kind, SteamNetworking::kBusTicketVerdict);
    Bytes expected = vouched;
    expected.push_back(2);
    EXPECT_EQ(answer.message, expected);
    // Only once: the next datagram the server gets is the answer to its next query.
    SteamUser::Get()->CancelAuthTicket(vouchedHandle);
    const Bytes next = OwnTicket();
    ASSERT_TRUE(peer.SendTo(localPort, BusMessage(kPeer, kLocal, 0, next, SteamNetworking::kBusTicketQuery)));
    ASSERT_TRUE(SteamNetworking::Get()->WaitForBus(2000));
    SteamAPI_RunCallbacks();
    ASSERT_TRUE(peer.Receive(answer));
    expected = next;
    expected.push_back(1);
    EXPECT_EQ(answer.message, expected);
}
