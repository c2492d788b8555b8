// A player's platform login, one process: the requester's ticket, the provider's entries and
// their states, the requests a server takes and drops, the verdicts and what the manager hears
// of them, and the players dropped for failing the login. The platform runs as the hosting
// user with a game server; the joining player is a scripted socket on the bus that answers the
// game server's ticket queries as the test tells it.
#include "fixtures/enginefixture.h"
#include "fixtures/steambus.h"
#include "fixtures/testclock.h"
#include "net/connectionmanager.h"
#include "net/steamauthpackets.h"
#include "net/steamauthprovider.h"
#include "net/steamauthrequester.h"
#include "net/steamnetworkconnection.h"
#include "platform/steam/steamapi.h"
#include "platform/steam/steamgameserver.h"
#include "platform/steam/steamnetworking.h"
#include "platform/steam/steamuser.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

using Bytes = std::vector<uint8_t>;
using namespace test::bususers;
using test::BusMessage;
using test::BusPeer;

// The provider tests never send over this channel; it completes the addresses that give the
// player's host a connected peer.
constexpr int32_t kProviderChannel = 5;

// Records what the provider tells its manager, and the packets it sends hosts.
class AuthManager : public ConnectionManager
{
public:
    struct Disconnect
    {
        int hostId;
        std::string reason;
        // The defaulted comparison lets a test compare the whole list of disconnections in one
        // expectation, so extra entries fail too.
        bool operator==(const Disconnect&) const = default;
    };
    // The response's fields are copied out, because the packet belongs to the caller and may be
    // gone by the time a test looks.
    struct Sent
    {
        int hostId;
        bool result;
        std::string reason;
        uint64_t steamId;
        bool operator==(const Sent&) const = default;
    };

    // The objects of internet play.
    void StartAuth(bool requester, bool provider)
    {
        if (requester)
        {
            mSteamAuthRequester = std::make_unique<SteamAuthRequester>();
            mSteamAuthRequester->RequestTicket();
        }
        if (provider)
        {
            mSteamAuthProvider = std::make_unique<SteamAuthProvider>(*this);
        }
    }
    // Shutdown treats the logins differently for internet play and LAN, so that test has to choose
    // the mode.
    void SetMode(NetworkMode mode) { mNetworkMode = mode; }
    void CompleteSteamAuth(CSteamID steamId) override { completed.push_back(steamId.ConvertToUint64()); }
    // Only records; the base class is not called. The host stays in the table, so one player can
    // fail several times within a test.
    void DisconnectHost(int hostId, const char* reason) override
    {
        disconnected.push_back({hostId, reason ? reason : ""});
    }
    // Sends nothing and reports success. The cast makes any packet other than a login response
    // fail the test.
    bool SendPacketToHost(NetPacket& packet, int hostId) override
    {
        const auto* response = dynamic_cast<const SteamAuthResponsePacket*>(&packet);
        EXPECT_NE(response, nullptr);
        if (response)
        {
            sent.push_back({hostId, response->result, response->reason, response->steamId});
        }
        return true;
    }

    std::vector<uint64_t> completed;
    std::vector<Disconnect> disconnected;
    std::vector<Sent> sent;
};

// A ticket laid out as the platform lays one out for the user, which no process issued.
Bytes ForgedTicket(uint64_t user)
{
    // The filler byte makes a ticket of the right size that this process never issued, so the
    // verdict is left to the scripted player.
    Bytes ticket(SteamUser::kTicketSize, 0x42);
    for (int i = 0; i < 8; ++i)
    {
        // Writes the id low byte first. For 0x0110000100000457 the ticket begins 57 04 00 00 01 00
        // 10 01.
        ticket[size_t(i)] = uint8_t(user >> (8 * i));
    }
    return ticket;
}

class SteamAuth : public ::testing::Test
{
protected:
    void SetUp() override
    {
        localPort = test::FreeBusPort();
        SteamConfiguration configuration;
        configuration.appId = 480;
        configuration.steamId = kLocal;
        configuration.busPort = localPort;
        // The scripted socket is a member, already constructed when SetUp runs, so its port can be
        // given as the joining player's.
        configuration.peers = {{kPeer, peer.Port()}};
        SteamConfigure(&configuration);
        ASSERT_TRUE(SteamAPI_Init());
        ASSERT_TRUE(SteamGameServer_Init(0, 8766, 42801, 27016, eServerModeAuthentication, "1.0.0.0"));
        // Created after the platform is up and reset before it goes down, since its connection and
        // its provider both depend on it.
        manager = std::make_unique<AuthManager>();
        // Host 0 is the hosting player; the joining player plays host 1 over the platform.
        ASSERT_EQ(manager->GetHostTable().Insert(nullptr, false, 0), 0);
        auto* connection = new SteamNetworkConnection();
        ASSERT_TRUE(connection->Bind(SteamNetworkAddress(kLocal, kProviderChannel)));
        // Connecting to the player's id is what links that user to this host, so a failed login
        // can be traced back to the host to disconnect.
        ASSERT_TRUE(connection->Connect(SteamNetworkAddress(kPeer, kProviderChannel)));
        playerHost = manager->GetHostTable().Insert(connection, true, 77);
        // The request table below writes host 1 as a literal, so a different id must stop the
        // setup here.
        ASSERT_EQ(playerHost, 1);
    }
    void TearDown() override
    {
        manager.reset();
        SteamGameServer_Shutdown();
        SteamAPI_Shutdown();
        SteamConfigure(nullptr);
    }
    // Makes the provider on first use and returns the same one afterwards. A test that wants a
    // requester too calls StartAuth itself beforehand.
    SteamAuthProvider& Provider()
    {
        if (!manager->GetSteamAuthProvider())
        {
            manager->StartAuth(false, true);
        }
        return *manager->GetSteamAuthProvider();
    }
    // Also checks that the user has an entry. Use GetState directly where the entry should be
    // missing.
    uint32_t State(uint64_t user)
    {
        uint32_t state = 99;
        EXPECT_TRUE(Provider().GetState(CSteamID(user), state));
        return state;
    }
    // The player answers the game server's query about its ticket, and the verdict is delivered.
    void PlayerAnswers(uint8_t verdict)
    {
        SteamNetworking::BusDatagram query;
        ASSERT_TRUE(peer.Receive(query));
        ASSERT_EQ(query.kind, SteamNetworking::kBusTicketQuery);
        // The answer echoes the query's message and adds one verdict byte at the end, so it
        // matches the check that was asked about.
        Bytes answer = query.message;
        answer.push_back(verdict);
        ASSERT_TRUE(
            peer.SendTo(localPort, BusMessage(kPeer, kLocal, 0, answer, SteamNetworking::kBusTicketVerdict)));
        // The datagram must have arrived before the callbacks run, or the verdict would not reach
        // the provider in this call.
        ASSERT_TRUE(SteamNetworking::Get()->WaitForBus(2000));
        SteamGameServer_RunCallbacks();
    }
    // The stated id is what the packet claims, while the sender goes into the header as the
    // transport's view. Keeping them apart lets a test make them disagree.
    static SteamAuthRequestPacket Request(uint64_t stated, uint64_t sender, const Bytes& ticket)
    {
        SteamAuthRequestPacket packet;
        packet.ticket = ticket;
        packet.steamId = stated;
        packet.GetHeader().senderSteamId = sender;
        return packet;
    }

    test::CapturingEngine engine;
    BusPeer peer;
    uint16_t localPort = 0;
    std::unique_ptr<AuthManager> manager;
    int playerHost = -1;
};

} // namespace

// ---- The requester ----

TEST_F(SteamAuth, TheRequesterHoldsOneTicketUntilItCancelsIt)
{
    SteamAuthRequester requester;
    EXPECT_TRUE(requester.GetTicket().empty());
    ASSERT_TRUE(requester.RequestTicket());
    // Held by value, since cancelling empties the requester's ticket and the same bytes are looked
    // up again afterwards.
    const mem::vector<unsigned char> ticket = requester.GetTicket();
    const HAuthTicket handle = requester.GetTicketHandle();
    EXPECT_NE(handle, k_HAuthTicketInvalid);
    ASSERT_EQ(ticket.size(), SteamUser::kTicketSize);
    // The platform names an owner while the ticket is held. After the cancel below, the same bytes
    // give an invalid id.
    EXPECT_EQ(SteamUser::TicketOwner(ticket.data(), uint32_t(ticket.size())), CSteamID(kLocal));

    // A second request keeps the ticket held.
    EXPECT_FALSE(requester.RequestTicket());
    EXPECT_EQ(requester.GetTicket(), ticket);
    EXPECT_EQ(requester.GetTicketHandle(), handle);

    requester.CancelTicket();
    EXPECT_TRUE(requester.GetTicket().empty());
    EXPECT_EQ(requester.GetTicketHandle(), k_HAuthTicketInvalid);
    EXPECT_FALSE(SteamUser::TicketOwner(ticket.data(), uint32_t(ticket.size())).IsValid());
    // Cancelling with nothing held must be harmless and must not block the next request.
    requester.CancelTicket();
    EXPECT_TRUE(requester.RequestTicket());
}

TEST_F(SteamAuth, ARequesterWithoutAPlatformTicketFailsAndSaysSo)
{
    SteamAuthRequester requester;
    // Shut down after the fixture's setup, so the request finds no platform to issue a ticket.
    SteamGameServer_Shutdown();
    SteamAPI_Shutdown();
    EXPECT_FALSE(requester.RequestTicket());
    EXPECT_TRUE(requester.GetTicket().empty());
    EXPECT_EQ(requester.GetTicketHandle(), k_HAuthTicketInvalid);
    EXPECT_TRUE(engine.LoggedAnywhere("SteamAuthRequester: Auth ticket generation failed. Ticket length 0."));
}

// ---- The provider's entries ----

TEST_F(SteamAuth, AnExpectedPlayerIsCheckedOnceAndReportedWhenConfirmed)
{
    SteamAuthProvider& provider = Provider();
    const Bytes ticket = ForgedTicket(kPeer);
    // BeginAuthorization needs an entry made by ExpectUser; without one it refuses even a
    // well-formed ticket.
    EXPECT_FALSE(provider.BeginAuthorization(ticket, CSteamID(kPeer))) << "never expected";
    provider.ExpectUser(CSteamID(kPeer));
    // Expecting a player twice must leave one entry, still in the expected state.
    provider.ExpectUser(CSteamID(kPeer));
    EXPECT_EQ(State(kPeer), SteamAuthProvider::kExpected);
    ASSERT_TRUE(provider.BeginAuthorization(ticket, CSteamID(kPeer)));
    EXPECT_EQ(State(kPeer), SteamAuthProvider::kValidating);
    // Asked again while it is checked: accepted without asking the game server (which would
    // call a second check a duplicate).
    EXPECT_TRUE(provider.BeginAuthorization(ticket, CSteamID(kPeer)));
    // Accepting a ticket for checking is not a confirmation; the manager hears nothing until the
    // verdict arrives.
    EXPECT_TRUE(manager->completed.empty());

    PlayerAnswers(1);
    EXPECT_EQ(State(kPeer), SteamAuthProvider::kAuthorized);
    EXPECT_TRUE(provider.IsAuthorized(CSteamID(kPeer)));
    // Reported exactly once, although the authorization was asked for twice.
    EXPECT_EQ(manager->completed, std::vector<uint64_t>{kPeer});
    EXPECT_TRUE(manager->disconnected.empty());
    EXPECT_TRUE(engine.LoggedAnywhere("SteamAuthProvider: Received Authorization response from steam."));
    // Authorized players are not checked again.
    EXPECT_FALSE(provider.BeginAuthorization(ticket, CSteamID(kPeer)));

    // Ending forgets the player and the game server's check, so it can log in again.
    provider.EndAuthorization(CSteamID(kPeer));
    uint32_t state = 0;
    EXPECT_FALSE(provider.GetState(CSteamID(kPeer), state));
    provider.ExpectUser(CSteamID(kPeer));
    // Succeeds only if the end also closed the game server's check, because a second open check
    // for the player would be a duplicate.
    EXPECT_TRUE(provider.BeginAuthorization(ticket, CSteamID(kPeer)));
}

TEST_F(SteamAuth, APlayerWhoseLoginFailsIsDisconnectedForIt)
{
    struct Case
    {
        const char* name;
        // Runs after the check has begun and delivers the verdict. The first two cases answer the
        // query; the forced one needs only the callbacks.
        std::function<void(SteamAuthProvider&)> fail;
        uint32_t state;
        // The verdict the platform gives whatever the ticket; -1 asks the player.
        int32_t forced = -1;
    } cases[] = {
        {"the player does not vouch for the ticket", [&](SteamAuthProvider&) { PlayerAnswers(0); },
         SteamAuthProvider::kRejected},
        {"the player cancelled the ticket", [&](SteamAuthProvider&) { PlayerAnswers(2); },
         SteamAuthProvider::kRejected},
        {"the platform refuses it", [&](SteamAuthProvider&) { SteamGameServer_RunCallbacks(); },
         SteamAuthProvider::kRejected, k_EAuthSessionResponseVACBanned},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The manager is shared by the cases, so an earlier case's disconnection must not be
        // counted again.
        manager->disconnected.clear();
        SteamAuthProvider& provider = Provider();
        // Set in every case and before the check begins; passing -1 hands the decision back to the
        // player.
        SteamGameServer::SetAuthSessionResponse(CSteamID(kPeer), c.forced);
        provider.ExpectUser(CSteamID(kPeer));
        ASSERT_TRUE(provider.BeginAuthorization(ForgedTicket(kPeer), CSteamID(kPeer)));
        c.fail(provider);
        EXPECT_EQ(State(kPeer), c.state);
        EXPECT_TRUE(manager->completed.empty());
        // One disconnection is expected, for the player's host and with the reason text that also
        // travels to the player.
        EXPECT_EQ(manager->disconnected, (std::vector<AuthManager::Disconnect>{{playerHost, "SteamAuth"}}));
        // Nothing is sent: the refusal is the disconnection.
        EXPECT_TRUE(manager->sent.empty());
        // Refused stays refused.
        EXPECT_FALSE(provider.BeginAuthorization(ForgedTicket(kPeer), CSteamID(kPeer)));
        // A rejected entry stays until it is ended, so without this the next case's check would be
        // refused.
        provider.EndAuthorization(CSteamID(kPeer));
    }
}

TEST_F(SteamAuth, AConfirmedPlayerWhoseTicketIsCancelledLaterIsDisconnected)
{
    SteamAuthProvider& provider = Provider();
    provider.ExpectUser(CSteamID(kPeer));
    ASSERT_TRUE(provider.BeginAuthorization(ForgedTicket(kPeer), CSteamID(kPeer)));
    PlayerAnswers(1);
    ASSERT_TRUE(provider.IsAuthorized(CSteamID(kPeer)));
    // The verdict is built by hand and given straight to the provider, standing for one that
    // arrives long after the login.
    ValidateAuthTicketResponse cancelled;
    cancelled.steamId = CSteamID(kPeer);
    cancelled.authSessionResponse = k_EAuthSessionResponseAuthTicketCanceled;
    provider.OnTicketValidated(cancelled);
    EXPECT_EQ(State(kPeer), SteamAuthProvider::kRejected);
    EXPECT_EQ(manager->disconnected, (std::vector<AuthManager::Disconnect>{{playerHost, "SteamAuth"}}));
    // A late confirmation does not bring it back.
    cancelled.authSessionResponse = k_EAuthSessionResponseOK;
    provider.OnTicketValidated(cancelled);
    EXPECT_EQ(State(kPeer), SteamAuthProvider::kRejected);
    // Still the single entry from the first confirmation: the late one is not reported.
    EXPECT_EQ(manager->completed, std::vector<uint64_t>{kPeer});
}

TEST_F(SteamAuth, VerdictsOnPlayersNotBeingCheckedAreIgnored)
{
    SteamAuthProvider& provider = Provider();
    provider.ExpectUser(CSteamID(kPeer));
    ValidateAuthTicketResponse verdict;
    verdict.steamId = CSteamID(kPeer);
    // A good and a bad verdict are both tried, since neither may move a player whose check has not
    // begun.
    for (int32_t response :
         {int32_t(k_EAuthSessionResponseOK), int32_t(k_EAuthSessionResponseAuthTicketInvalid)})
    {
        verdict.authSessionResponse = response;
        provider.OnTicketValidated(verdict);
        EXPECT_EQ(State(kPeer), SteamAuthProvider::kExpected);
    }
    // This user has no entry at all, and the verdict must create neither a login nor a
    // disconnection.
    verdict.steamId = CSteamID(kOther);
    provider.OnTicketValidated(verdict);
    EXPECT_TRUE(manager->completed.empty());
    EXPECT_TRUE(manager->disconnected.empty());
}

TEST_F(SteamAuth, PlayersNotAuthorizedInTimeAreDisconnected)
{
    // Created before the players are expected, so the times noted for their entries come from the
    // clock the test moves.
    test::TestClock clock;
    SteamAuthProvider& provider = Provider();
    provider.ExpectUser(CSteamID(kPeer));
    // The hosting player's own entry is never taken for a client's.
    provider.ExpectUser(CSteamID(kLocal));
    // One second short of the limit. The next steps bring the hosting entry to exactly the limit
    // while the player's, restarted by its check, is only 1000 ms old.
    clock.Advance(SteamAuthProvider::kAuthorizationTimeoutMs - 1000);
    // The check begins late: its time starts again.
    ASSERT_TRUE(provider.BeginAuthorization(ForgedTicket(kPeer), CSteamID(kPeer)));
    clock.Advance(1000);
    provider.Update();
    EXPECT_EQ(State(kLocal), SteamAuthProvider::kRejected);
    EXPECT_EQ(State(kPeer), SteamAuthProvider::kValidating);
    // The hosting entry has just timed out and been rejected, but no host is disconnected for it.
    EXPECT_TRUE(manager->disconnected.empty());

    // The player's check is now 1000 + limit - 1001 ms old, one short of the limit, so nothing may
    // happen yet. One more millisecond rejects it: the limit itself already counts as too late.
    clock.Advance(SteamAuthProvider::kAuthorizationTimeoutMs - 1001);
    provider.Update();
    EXPECT_TRUE(manager->disconnected.empty());
    clock.Advance(1);
    provider.Update();
    EXPECT_EQ(State(kPeer), SteamAuthProvider::kRejected);
    EXPECT_EQ(manager->disconnected, (std::vector<AuthManager::Disconnect>{{playerHost, "SteamAuth"}}));
    EXPECT_TRUE(engine.LoggedAnywhere("was not authorized in time"));
    // A rejected player must not be timed out again, or its host would be disconnected on each
    // update.
    provider.Update();
    EXPECT_EQ(manager->disconnected.size(), 1u);
    // Its check with the game server was ended: a new one is not a duplicate.
    EXPECT_EQ(SteamGameServer::Get()->BeginAuthSession(ForgedTicket(kPeer).data(),
                                                       int(SteamUser::kTicketSize), CSteamID(kPeer)),
              k_EBeginAuthSessionResultOK);
}

TEST_F(SteamAuth, AnAuthorizedPlayerNeverTimesOut)
{
    test::TestClock clock;
    SteamAuthProvider& provider = Provider();
    provider.ExpectUser(CSteamID(kPeer));
    ASSERT_TRUE(provider.BeginAuthorization(ForgedTicket(kPeer), CSteamID(kPeer)));
    PlayerAnswers(1);
    // Ten times the limit after the confirmation, to show that the time-out stops applying once a
    // player is authorized.
    clock.Advance(10 * SteamAuthProvider::kAuthorizationTimeoutMs);
    provider.Update();
    EXPECT_TRUE(provider.IsAuthorized(CSteamID(kPeer)));
    EXPECT_TRUE(manager->disconnected.empty());
}

TEST_F(SteamAuth, EndAllEndsTheChecksBegunAndForgetsEveryone)
{
    SteamAuthProvider& provider = Provider();
    provider.ExpectUser(CSteamID(kPeer));
    // Only expected, with no check begun, so EndAll has to handle entries with and without a game
    // server session.
    provider.ExpectUser(CSteamID(kOther));
    ASSERT_TRUE(provider.BeginAuthorization(ForgedTicket(kPeer), CSteamID(kPeer)));
    provider.EndAll();
    uint32_t state = 0;
    EXPECT_FALSE(provider.GetState(CSteamID(kPeer), state));
    EXPECT_FALSE(provider.GetState(CSteamID(kOther), state));
    // The game server's check ended: a new one is not a duplicate.
    EXPECT_EQ(SteamGameServer::Get()->BeginAuthSession(ForgedTicket(kPeer).data(),
                                                       int(SteamUser::kTicketSize), CSteamID(kPeer)),
              k_EBeginAuthSessionResultOK);
}

// ---- Requests as the server receives them ----

TEST_F(SteamAuth, RequestsAreTakenForTheUserTheTransportSawAndRefusedOtherwise)
{
    // Tickets carry their owner's id, so a row can pair a matching request id with another user's
    // ticket.
    const Bytes ticket = ForgedTicket(kPeer);
    using Sent = AuthManager::Sent;
    using Disconnect = AuthManager::Disconnect;
    // Two failures are kept apart. If the stated id and the sender differ, the request is dropped
    // without an answer, so it cannot cost another player their connection. If the check cannot
    // begin, the sender's host gets a negative response with id 0 and is disconnected.
    struct Case
    {
        const char* name;
        bool expect;
        SteamAuthRequestPacket packet;
        bool begun;
        std::vector<Sent> sent;
        std::vector<Disconnect> disconnected;
        // Null means that the row expects no particular log line.
        const char* logged;
    } cases[] = {
        {"expected, its own id and ticket",
         true,
         Request(kPeer, kPeer, ticket),
         true,
         {},
         {},
         "Initiating authorization session."},
        {"naming another player than the sender",
         true,
         Request(kOther, kPeer, ForgedTicket(kOther)),
         false,
         {},
         {},
         "Authorization request for user 1113 dropped: it came from user 1112."},
        {"from no user", true, Request(kPeer, 0, ticket), false, {}, {}, "dropped: it came from user 0."},
        {"a ticket the game server will not check",
         true,
         Request(kPeer, kPeer, ForgedTicket(kOther)),
         false,
         {{1, false, "SteamAuth", 0}},
         {{1, "SteamAuth"}},
         "Authorization failed."},
        {"never expected, with a host",
         false,
         Request(kPeer, kPeer, ticket),
         false,
         {{1, false, "SteamAuth", 0}},
         {{1, "SteamAuth"}},
         "Authorization failed."},
        {"never expected, without a host",
         false,
         Request(kStranger, kStranger, ForgedTicket(kStranger)),
         false,
         {},
         {},
         nullptr},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        manager->sent.clear();
        manager->disconnected.clear();
        // The log is emptied so that a message from an earlier row cannot satisfy this one.
        engine.Clear();
        SteamAuthProvider& provider = Provider();
        if (c.expect)
        {
            // The joining player is the one expected, whoever the row's packet names, so a packet
            // for someone else meets an entry that must stay as it was.
            provider.ExpectUser(CSteamID(kPeer));
        }
        EXPECT_EQ(provider.HandleAuthRequest(c.packet), c.begun);
        EXPECT_EQ(manager->sent, c.sent);
        EXPECT_EQ(manager->disconnected, c.disconnected);
        if (c.logged)
        {
            EXPECT_TRUE(engine.LoggedAnywhere(c.logged));
        }
        if (c.begun)
        {
            // Taken means that the check is running; the verdict is not part of this test.
            EXPECT_EQ(State(kPeer), SteamAuthProvider::kValidating);
        }
        else if (c.expect && c.sent.empty())
        {
            // A dropped request begins nothing.
            EXPECT_EQ(State(kPeer), SteamAuthProvider::kExpected);
        }
        // Ends the check begun by the first row too; otherwise a later row could fail as a
        // duplicate and not for its own reason.
        provider.EndAll();
    }
}

// ---- The managers' side ----

TEST_F(SteamAuth, TheHostingPlayerAuthorizesThroughItsOwnProvider)
{
    // Without both objects nothing happens.
    manager->AuthorizeMe();
    manager->StartAuth(false, true);
    manager->AuthorizeMe();
    uint32_t state = 0;
    // With a provider but no requester there is no ticket to check, so not even an entry is made.
    EXPECT_FALSE(manager->GetSteamAuthProvider()->GetState(CSteamID(kLocal), state));

    // Adds the requester and keeps the provider made above.
    manager->StartAuth(true, false);
    manager->AuthorizeMe();
    EXPECT_EQ(State(kLocal), SteamAuthProvider::kValidating);
    // No scripted answer is needed: the ticket is this process's own, and running the callbacks
    // delivers its verdict.
    SteamGameServer_RunCallbacks();
    EXPECT_EQ(State(kLocal), SteamAuthProvider::kAuthorized);
    EXPECT_EQ(manager->completed, std::vector<uint64_t>{kLocal});
}

TEST_F(SteamAuth, EndingAConnectionsAuthenticationReachesTheManagersObjects)
{
    manager->StartAuth(true, true);
    SteamAuthProvider& provider = *manager->GetSteamAuthProvider();
    provider.ExpectUser(CSteamID(kPeer));
    NetworkConnection* connection = manager->GetHostTable().FindById(playerHost)->connection;
    // The server side ends the peer's entry.
    connection->EndServerAuthentication(*manager);
    uint32_t state = 0;
    EXPECT_FALSE(provider.GetState(CSteamID(kPeer), state));
    // Without a socket, the stored peer is used.
    SteamNetworkConnection bare;
    // This connection was never bound or connected, so the id set here is its sole source for the
    // user.
    bare.SetPeerSteamID(CSteamID(kOther));
    provider.ExpectUser(CSteamID(kOther));
    bare.EndServerAuthentication(*manager);
    EXPECT_FALSE(provider.GetState(CSteamID(kOther), state));

    // The client side cancels the ticket held.
    const mem::vector<unsigned char> ticket = manager->GetSteamAuthRequester()->GetTicket();
    ASSERT_FALSE(ticket.empty());
    // Cancels this process's own ticket through the manager's requester; the peer's entry was a
    // matter for the server side.
    connection->EndClientAuthentication(*manager);
    EXPECT_EQ(manager->GetSteamAuthRequester()->GetTicketHandle(), k_HAuthTicketInvalid);
    EXPECT_FALSE(SteamUser::TicketOwner(ticket.data(), uint32_t(ticket.size())).IsValid());
}

TEST_F(SteamAuth, AProviderGoneHearsNoMoreVerdicts)
{
    manager->StartAuth(true, true);
    manager->AuthorizeMe();
    // Deleted while the verdict is still waiting to be delivered, which is the moment this test is
    // about.
    manager.reset();
    // The verdict still comes, to whoever listens now: a new manager's provider, which never
    // asked for it, and a recorder. It would reach the deleted provider had that stayed
    // registered.
    struct Verdicts : CCallbackBase
    {
        // Marks the recorder as a game server callback, so SteamGameServer_RunCallbacks delivers
        // to it.
        Verdicts() { SetGameServer(true); }
        void Run(const void* param, size_t size) override
        {
            // The parameter arrives untyped, so its size is compared before it is read as a
            // verdict.
            if (size == sizeof(ValidateAuthTicketResponse))
            {
                users.push_back(
                    static_cast<const ValidateAuthTicketResponse*>(param)->steamId.ConvertToUint64());
            }
        }
        std::vector<uint64_t> users;
    } verdicts;
    SteamAPI_RegisterCallback(&verdicts, ValidateAuthTicketResponse::kCallbackId);
    manager = std::make_unique<AuthManager>();
    manager->StartAuth(false, true);
    SteamGameServer_RunCallbacks();
    // The recorder is a local object and must leave the platform's list before it is destroyed.
    SteamAPI_UnregisterCallback(&verdicts);
    // Proves that the verdict was really delivered; without this, the empty lists below would also
    // pass if nothing had arrived.
    EXPECT_EQ(verdicts.users, std::vector<uint64_t>{kLocal});
    EXPECT_TRUE(manager->completed.empty());
    EXPECT_TRUE(manager->sent.empty());
    uint32_t state = 0;
    // The new provider must not make an entry for a verdict it never asked for.
    EXPECT_FALSE(manager->GetSteamAuthProvider()->GetState(CSteamID(kLocal), state));
}

TEST_F(SteamAuth, TheHostingPlayerCancellingItsTicketLosesItsLogin)
{
    manager->StartAuth(true, true);
    manager->AuthorizeMe();
    SteamGameServer_RunCallbacks();
    ASSERT_EQ(State(kLocal), SteamAuthProvider::kAuthorized);
    // The cancellation reaches the provider as another verdict, so the callbacks must run once
    // more before the state changes.
    manager->GetSteamAuthRequester()->CancelTicket();
    SteamGameServer_RunCallbacks();
    EXPECT_EQ(State(kLocal), SteamAuthProvider::kRejected);
    // Host 0 is never disconnected for it.
    EXPECT_TRUE(manager->disconnected.empty());
}

// Internet play must drop both objects, the ticket and the game server's check on shutdown. LAN
// must leave all of them as they are.
TEST_F(SteamAuth, ShuttingDownInternetPlayEndsTheLogins)
{
    struct Case
    {
        const char* name;
        NetworkMode mode;
        bool ended;
    } cases[] = {{"internet", kNetworkModeInternet, true}, {"LAN", kNetworkModeLAN, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Builds fresh objects for each row, since the first row's shutdown removes its own.
        manager->StartAuth(true, true);
        const mem::vector<unsigned char> ticket = manager->GetSteamAuthRequester()->GetTicket();
        manager->GetSteamAuthProvider()->ExpectUser(CSteamID(kPeer));
        ASSERT_TRUE(
            manager->GetSteamAuthProvider()->BeginAuthorization(ForgedTicket(kPeer), CSteamID(kPeer)));
        manager->SetMode(c.mode);
        manager->Shutdown();
        EXPECT_EQ(manager->GetSteamAuthRequester() == nullptr, c.ended);
        EXPECT_EQ(manager->GetSteamAuthProvider() == nullptr, c.ended);
        // The ticket's bytes outlive the requester in this copy, so the platform can be asked
        // whether it still recognizes them.
        EXPECT_EQ(SteamUser::TicketOwner(ticket.data(), uint32_t(ticket.size())).IsValid(), !c.ended);
        // The game server's check ended with it: a new one is no duplicate.
        EXPECT_EQ(SteamGameServer::Get()->BeginAuthSession(ForgedTicket(kPeer).data(),
                                                           int(SteamUser::kTicketSize), CSteamID(kPeer)),
                  c.ended ? k_EBeginAuthSessionResultOK : k_EBeginAuthSessionResultDuplicateRequest);
        // The probe above may itself have opened a check, as in the internet row, and that one
        // would make the next row's authorization fail as a duplicate.
        SteamGameServer::Get()->EndAuthSession(CSteamID(kPeer));
        if (!c.ended)
        {
            // The LAN shutdown leaves the logins alone, so the ticket and the entries are ended by
            // hand.
            manager->GetSteamAuthRequester()->CancelTicket();
            manager->GetSteamAuthProvider()->EndAll();
        }
    }
}
