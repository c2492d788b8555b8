// The peer-to-peer bus against scripted peers: each peer is a bare UDP socket on 127.0.0.1
// whose port the configuration gives to its user, so a test writes every datagram the
// platform reads and reads every one it sends.
#include "fixtures/enginefixture.h"
#include "fixtures/steambus.h"
#include "platform/steam/steamapi.h"
#include "platform/steam/steamnetworking.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

using Bytes = std::vector<uint8_t>;

using namespace test::bususers;
using test::BusMessage;
using test::BusPeer;

class BusCallbackRecorder : public CCallbackBase
{
public:
    void Run(const void* param, size_t size) override
    {
        const auto* bytes = static_cast<const uint8_t*>(param);
        runs.emplace_back(bytes, bytes + size);
    }
    std::vector<Bytes> runs;
};

// The platform running as kLocal on a bus port of its own, with kPeer and kOther as peers at
// their bare sockets' ports; each test leaves it stopped.
class SteamBus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A port the system just handed out, free again once its probe closes.
        localPort = test::FreeBusPort();
        SteamConfiguration configuration;
        configuration.appId = 480;
        configuration.steamId = kLocal;
        configuration.busPort = localPort;
        configuration.peers = {{kPeer, peer.Port()}, {kOther, other.Port()}};
        SteamConfigure(&configuration);
        ASSERT_TRUE(SteamAPI_Init());
        net = SteamNetworking::Get();
        ASSERT_NE(net, nullptr);
        SteamAPI_RegisterCallback(&requests, SteamP2PSessionRequest::kCallbackId);
        SteamAPI_RegisterCallback(&failures, SteamP2PSessionConnectFail::kCallbackId);
    }
    void TearDown() override
    {
        SteamAPI_UnregisterCallback(&requests);
        SteamAPI_UnregisterCallback(&failures);
        SteamAPI_Shutdown();
        SteamConfigure(nullptr);
    }

    // Sends the datagram from the socket and runs the callbacks once it has arrived.
    void Arrive(BusPeer& from, const Bytes& datagram)
    {
        ASSERT_TRUE(from.SendTo(localPort, datagram));
        ASSERT_TRUE(net->WaitForBus(2000));
        SteamAPI_RunCallbacks();
    }
    // The text of the next message on the channel and its sender; empty when none.
    std::string Read(int channel, CSteamID* sender = nullptr)
    {
        uint32_t size = 0;
        if (!net->IsP2PPacketAvailable(&size, channel))
        {
            return {};
        }
        std::string text(size, '\0');
        CSteamID from;
        EXPECT_TRUE(net->ReadP2PPacket(text.data(), size, &size, &from, channel));
        if (sender)
        {
            *sender = from;
        }
        return text;
    }
    static uint64_t RequestedBy(const Bytes& run)
    {
        SteamP2PSessionRequest request;
        EXPECT_EQ(run.size(), sizeof(request));
        memcpy(&request, run.data(), sizeof(request));
        return request.remote.ConvertToUint64();
    }

    test::CapturingEngine engine;
    BusPeer peer;
    BusPeer other;
    BusPeer stranger;
    uint16_t localPort = 0;
    SteamNetworking* net = nullptr;
    BusCallbackRecorder requests;
    BusCallbackRecorder failures;
};

} // namespace

TEST(SteamNetworkingOff, AbsentWithoutThePlatform)
{
    SteamAPI_Shutdown();
    SteamConfigure(nullptr);
    EXPECT_EQ(SteamNetworking::Get(), nullptr);
}

TEST_F(SteamBus, MessagesWaitForTheSessionToBeAccepted)
{
    Arrive(peer, BusMessage(kPeer, kLocal, 2, "first"));
    Arrive(peer, BusMessage(kPeer, kLocal, 2, "second"));
    // One request for the user, however many messages wait.
    ASSERT_EQ(requests.runs.size(), 1u);
    EXPECT_EQ(RequestedBy(requests.runs[0]), kPeer);
    EXPECT_EQ(Read(2), "");

    ASSERT_TRUE(net->AcceptP2PSessionWithUser(CSteamID(kPeer)));
    CSteamID sender;
    EXPECT_EQ(Read(2, &sender), "first");
    EXPECT_EQ(sender, CSteamID(kPeer));
    EXPECT_EQ(Read(2), "second");
    EXPECT_EQ(Read(2), "");

    // Once accepted, the user's messages are readable at once, each on its own channel.
    Arrive(peer, BusMessage(kPeer, kLocal, 7, "seven"));
    Arrive(peer, BusMessage(kPeer, kLocal, 2, "two"));
    EXPECT_EQ(Read(2), "two");
    EXPECT_EQ(Read(7), "seven");
    EXPECT_EQ(requests.runs.size(), 1u);
}

TEST_F(SteamBus, SendingOpensTheSessionAndReachesThePeersPort)
{
    const std::string text = "hello peer";
    ASSERT_TRUE(
        net->SendP2PPacket(CSteamID(kPeer), text.data(), uint32_t(text.size()), k_EP2PSendReliable, 4));
    SteamNetworking::BusDatagram sent;
    ASSERT_TRUE(peer.Receive(sent));
    EXPECT_EQ(sent.kind, SteamNetworking::kBusMessage);
    EXPECT_EQ(sent.sendType, k_EP2PSendReliable);
    EXPECT_EQ(sent.sender, kLocal);
    EXPECT_EQ(sent.receiver, kPeer);
    EXPECT_EQ(sent.channel, 4);
    EXPECT_EQ(std::string(sent.message.begin(), sent.message.end()), text);

    // The answer needs no acceptance.
    Arrive(peer, BusMessage(kPeer, kLocal, 4, "answer"));
    EXPECT_TRUE(requests.runs.empty());
    EXPECT_EQ(Read(4), "answer");
}

TEST_F(SteamBus, RefusedSendsReportWhy)
{
    const char byte = 'x';
    const std::vector<uint8_t> tooLarge(SteamNetworking::kMaxMessageSize + 1);
    struct Case
    {
        const char* name;
        uint64_t to;
        const void* data;
        uint32_t size;
        int sendType;
        int channel;
        int failure; // the 1203 error posted, -1 for none
    } cases[] = {
        {"unknown user", kStranger, &byte, 1, 0, 0, k_EP2PSessionErrorDestinationNotLoggedIn},
        {"not a person", 0, &byte, 1, 0, 0, -1},
        {"too large", kPeer, tooLarge.data(), uint32_t(tooLarge.size()), 0, 0, -1},
        {"send type", kPeer, &byte, 1, 4, 0, -1},
        {"channel", kPeer, &byte, 1, 0, -1, -1},
    };
    for (const Case& c : cases)
    {
        failures.runs.clear();
        EXPECT_FALSE(net->SendP2PPacket(CSteamID(c.to), c.data, c.size, EP2PSend(c.sendType), c.channel))
            << c.name;
        SteamAPI_RunCallbacks();
        if (c.failure < 0)
        {
            EXPECT_TRUE(failures.runs.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(failures.runs.size(), 1u) << c.name;
        SteamP2PSessionConnectFail fail;
        memcpy(&fail, failures.runs[0].data(), sizeof(fail));
        EXPECT_EQ(fail.remote, CSteamID(c.to)) << c.name;
        EXPECT_EQ(fail.error, c.failure) << c.name;
    }
}

TEST_F(SteamBus, DatagramsThatProveNothingAreRefused)
{
    Bytes badMagic = BusMessage(kPeer, kLocal, 1, "m");
    badMagic[0] = 'X';
    Bytes badKind = BusMessage(kPeer, kLocal, 1, "k");
    badKind[4] = SteamNetworking::kBusTicketVerdict + 1;
    Bytes shortOne = BusMessage(kPeer, kLocal, 1, "");
    shortOne.pop_back();
    struct Case
    {
        const char* name;
        BusPeer* from;
        Bytes datagram;
    } cases[] = {
        {"claims another user's id", &other, BusMessage(kPeer, kLocal, 1, "forged")},
        {"from a port no user owns", &stranger, BusMessage(kPeer, kLocal, 1, "forged")},
        {"for another user", &peer, BusMessage(kPeer, kOther, 1, "misrouted")},
        {"of another magic", &peer, badMagic},
        {"of an unknown kind", &peer, badKind},
        {"cut inside the header", &peer, shortOne},
        {"on a negative channel", &peer, BusMessage(kPeer, kLocal, -1, "negative")},
    };
    for (Case& c : cases)
    {
        engine.Clear();
        Arrive(*c.from, c.datagram);
        EXPECT_TRUE(requests.runs.empty()) << c.name;
        EXPECT_TRUE(engine.LoggedAnywhere("datagrams refused")) << c.name;
    }
    net->AcceptP2PSessionWithUser(CSteamID(kPeer));
    for (int channel : {0, 1})
    {
        EXPECT_EQ(Read(channel), "") << channel;
    }
}

TEST_F(SteamBus, ClosingDropsWhatTheUserLeftWaiting)
{
    // Our close reaches the peer.
    const char byte = 'b';
    ASSERT_TRUE(net->SendP2PPacket(CSteamID(kPeer), &byte, 1, k_EP2PSendUnreliable, 0));
    SteamNetworking::BusDatagram datagram;
    ASSERT_TRUE(peer.Receive(datagram));
    Arrive(peer, BusMessage(kPeer, kLocal, 0, "unread"));
    EXPECT_TRUE(net->CloseP2PSessionWithUser(CSteamID(kPeer)));
    ASSERT_TRUE(peer.Receive(datagram));
    EXPECT_EQ(datagram.kind, SteamNetworking::kBusClose);
    EXPECT_EQ(Read(0), "");

    // The peer's close drops what it sent before we accepted.
    Arrive(other, BusMessage(kOther, kLocal, 0, "held"));
    ASSERT_EQ(requests.runs.size(), 1u);
    Arrive(other, BusMessage(kOther, kLocal, 0, "", SteamNetworking::kBusClose));
    net->AcceptP2PSessionWithUser(CSteamID(kOther));
    EXPECT_EQ(Read(0), "");
}

TEST_F(SteamBus, AMessageLargerThanTheReadersBufferIsDroppedNotCut)
{
    net->AcceptP2PSessionWithUser(CSteamID(kPeer));
    Arrive(peer, BusMessage(kPeer, kLocal, 0, "twelve bytes"));
    Arrive(peer, BusMessage(kPeer, kLocal, 0, "next"));
    char buffer[4];
    uint32_t size = 0;
    CSteamID sender;
    EXPECT_FALSE(net->ReadP2PPacket(buffer, sizeof(buffer), &size, &sender, 0));
    EXPECT_TRUE(engine.LoggedAnywhere("dropped"));
    ASSERT_TRUE(net->ReadP2PPacket(buffer, sizeof(buffer), &size, &sender, 0));
    EXPECT_EQ(std::string(buffer, size), "next");
}
