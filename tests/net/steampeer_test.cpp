// Two processes, each signed in as its own configured user, exchange sequenced packets over
// peer-to-peer connections. The test is the first user; it starts this same test program
// again, configured through the environment's file, to play the second.
#include "fixtures/childprocess.h"
#include "fixtures/enginefixture.h"
#include "fixtures/notepacket.h"
#include "fixtures/steambus.h"
#include "fixtures/tempfolder.h"
#include "net/netpacket.h"
#include "net/nettesthelpers.h"
#include "net/socket.h"
#include "net/steamnetworkconnection.h"
#include "platform/steam/steamapi.h"
#include "platform/steam/steamconfig.h"
#include "platform/steam/steamnetworking.h"
#include "platform/steam/steamuser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

constexpr uint64_t kFirst = 0x0110000100000457ull;
constexpr uint64_t kSecond = 0x0110000100000458ull;
constexpr int kPeerChannel = 5;
constexpr int32_t kCount = 40;
// The second user answers note n with note kEcho + n.
constexpr int32_t kEcho = 1000;

using PacketPtr = std::unique_ptr<NetPacket>;

// Runs the platform's callbacks and the connection until `take` has had what it needs or the
// time-out passes, waiting on the bus between rounds. The last round's sends are flushed.
bool PumpPeer(SteamNetworkConnection& connection, const std::function<bool(PacketPtr)>& take)
{
    const auto deadline = std::chrono::steady_clock::now() + test::kTimeOut;
    for (;;)
    {
        SteamAPI_RunCallbacks();
        connection.Update();
        while (NetPacket* packet = connection.GetNextPacket())
        {
            if (take(PacketPtr(packet)))
            {
                connection.GetSocket()->FlushSendQueue();
                return true;
            }
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
        {
            return false;
        }
        SteamNetworking::Get()->WaitForBus(
            unsigned(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()) + 1);
    }
}

int32_t NoteNumber(const PacketPtr& packet)
{
    const auto* note = dynamic_cast<const test::NotePacket*>(packet.get());
    return note ? note->number : -1;
}

void SendNote(SteamNetworkConnection& connection, int32_t number)
{
    test::NotePacket note(number, 24);
    ASSERT_GT(connection.SendPacket(note), 0) << number;
}

class SteamPeer : public ::testing::Test
{
protected:
    void SetUp() override { engine.SetNetPacketCreator(&creator); }
    void TearDown() override
    {
        connection.reset();
        SteamAPI_Shutdown();
        SteamConfigure(nullptr);
        engine.SetNetPacketCreator(nullptr);
    }
    // Signed in as `self`, a connection bound to it and connected to `peer` on the channel.
    void Open(uint64_t self, uint64_t peer)
    {
        ASSERT_TRUE(SteamAPI_Init());
        ASSERT_EQ(SteamUser::Get()->GetSteamID(), CSteamID(self));
        connection = std::make_unique<SteamNetworkConnection>();
        ASSERT_TRUE(connection->Bind(SteamNetworkAddress(self, kPeerChannel)));
        ASSERT_TRUE(connection->Connect(SteamNetworkAddress(peer, kPeerChannel)));
    }

    test::CapturingEngine engine;
    test::GameCreator creator;
    std::unique_ptr<SteamNetworkConnection> connection;
};

} // namespace

TEST_F(SteamPeer, TwoProcessesExchangeSequencedPackets)
{
    uint16_t firstPort, secondPort;
    {
        // Held together, so the two ports differ.
        test::BusPeer first, second;
        firstPort = first.Port();
        secondPort = second.Port();
    }
    SteamConfiguration me;
    me.appId = 480;
    me.steamId = kFirst;
    me.busPort = firstPort;
    me.peers = {{kSecond, secondPort}};
    SteamConfiguration other = me;
    other.steamId = kSecond;
    other.busPort = secondPort;
    other.peers = {{kFirst, firstPort}};
    test::ScratchFolder folder("steampeer");
    std::ofstream(folder / "second.cfg") << SteamConfigurationFile::Write(other);

    SteamConfigure(&me);
    Open(kFirst, kSecond);
    test::ChildProcess child;
    ASSERT_TRUE(child.StartTest("SteamPeer.DISABLED_SecondUser",
                                std::string(kSteamConfigurationVariable) + "=" + (folder / "second.cfg")));

    // The second user speaks first, once it listens; its session request is accepted.
    ASSERT_TRUE(PumpPeer(*connection, [](PacketPtr packet) { return NoteNumber(packet) == 0; }));
    EXPECT_TRUE(engine.LoggedAnywhere("Accepted Steam connect request on port 5."));
    for (int32_t number = 1; number <= kCount; ++number)
    {
        SendNote(*connection, number);
    }
    std::vector<int32_t> echoes;
    std::vector<uint64_t> senders;
    ASSERT_TRUE(PumpPeer(*connection,
                         [&](PacketPtr packet)
                         {
                             echoes.push_back(NoteNumber(packet));
                             senders.push_back(packet->GetHeader().senderSteamId);
                             return echoes.size() == size_t(kCount);
                         }));
    std::vector<int32_t> expected;
    for (int32_t number = 1; number <= kCount; ++number)
    {
        expected.push_back(kEcho + number);
    }
    EXPECT_EQ(echoes, expected);
    EXPECT_EQ(senders, std::vector<uint64_t>(kCount, kSecond));
    EXPECT_EQ(child.Wait(test::kTimeOut), 0);
}

// Run only by the test above, in its own process with its own user.
TEST_F(SteamPeer, DISABLED_SecondUser)
{
    const char* path = std::getenv(kSteamConfigurationVariable);
    ASSERT_NE(path, nullptr);
    SteamConfiguration configuration;
    ASSERT_TRUE(SteamConfigurationFile::Load(path, configuration));
    ASSERT_EQ(configuration.peers.size(), 1u);
    const uint64_t first = configuration.peers[0].steamId;
    Open(configuration.steamId, first);

    SendNote(*connection, 0);
    connection->GetSocket()->FlushSendQueue();
    std::vector<int32_t> received;
    ASSERT_TRUE(PumpPeer(*connection,
                         [&](PacketPtr packet)
                         {
                             EXPECT_EQ(packet->GetHeader().senderSteamId, first);
                             received.push_back(NoteNumber(packet));
                             SendNote(*connection, kEcho + received.back());
                             return received.size() == size_t(kCount);
                         }));
    for (int32_t number = 1; number <= kCount; ++number)
    {
        EXPECT_EQ(received[size_t(number - 1)], number);
    }
}
