// A connection to itself: what it sends comes back in its next update, through the same
// signing, ordering and link handling as any link.
#include "net/loopbacknetworkconnection.h"
#include "net/loopbacksocket.h"

#include "fixtures/enginefixture.h"
#include "fixtures/serverspawn.h"
#include "fixtures/testclock.h"
#include "net/enginepacketcreator.h"
#include "net/linkpackets.h"
#include "net/netpacket.h"
#include "net/netpacketbuffer.h"
#include "net/socket.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

class ConnectionCountPacket : public NetPacket
{
public:
    explicit ConnectionCountPacket(int32_t value = 0, size_t fill = 0)
        : NetPacket(kChatPacket), number(value), filler(fill, 'x')
    {
    }
    uint32_t PrepareOutBuffer() override
    {
        NetPacketOutBuffer out(*this);
        out.Add(number);
        out.AddRaw(filler);
        return out.Done(false);
    }
    bool CopyInbound(const uint8_t* bytes, int32_t length) override
    {
        NetPacketInBuffer in(GetHeader(), bytes, length);
        in.Remove(&number);
        in.RemoveRaw(filler);
        return !in.HasFailed() && in.GetRemaining() == 0;
    }
    int32_t number = 0;
    std::string filler;
};

class ConnectionCountCreator : public NetworkPacketCreatorBase
{
public:
    NetPacket* CreatePacket(PACKET_TYPE type) override
    {
        return type == kChatPacket ? new ConnectionCountPacket() : CreateEnginePacket(type);
    }
};

class LoopbackLink : public ::testing::Test
{
protected:
    void SetUp() override { engine.SetNetPacketCreator(&creator); }
    void TearDown() override { engine.SetNetPacketCreator(nullptr); }

    std::vector<int32_t> Delivered()
    {
        std::vector<int32_t> numbers;
        while (NetPacket* packet = link.GetNextPacket())
        {
            std::unique_ptr<NetPacket> owned(packet);
            ConnectionCountPacket* count = dynamic_cast<ConnectionCountPacket*>(packet);
            numbers.push_back(count != nullptr ? count->number : -1);
        }
        return numbers;
    }

    test::CapturingEngine engine;
    test::TestClock clock;
    ConnectionCountCreator creator;
    LoopbackNetworkConnection link;
};

TEST_F(LoopbackLink, StartsBoundWithHeartbeatsAndTheBuiltInKeyOnly)
{
    EXPECT_EQ(link.GetInfrastructure(), kNetworkLoopback);
    EXPECT_EQ(link.GetNetworkMode(), kNetworkModeInternet);
    EXPECT_TRUE(link.IsBound());
    EXPECT_FALSE(link.IsConnected());
    EXPECT_TRUE(link.GetHeartbeatsEnabled());
    EXPECT_EQ(link.GetKeyList(), (mem::vector<mem::vector<uint8_t>>{NetworkConnection::GetBuiltInKey()}));
    EXPECT_EQ(link.GetSocket()->GetSocketType(), Socket::kLoopback);
    EXPECT_EQ(link.GetRemoteAddress().ToString(), "LOOPBACK");
    EXPECT_EQ(link.BindToFreePort(LoopbackNetworkAddress(), false, 42852), NetworkConnection::kNoPort);
    // It sends only once connected.
    ConnectionCountPacket early(1);
    EXPECT_EQ(link.SendPacket(early), 0);
}

TEST_F(LoopbackLink, SendsComeBackInItsNextUpdate)
{
    ASSERT_TRUE(link.Connect(LoopbackNetworkAddress()));
    for (int32_t number : {1, 2})
    {
        ConnectionCountPacket packet(number);
        EXPECT_GT(link.SendPacket(packet), 0);
    }
    EXPECT_TRUE(Delivered().empty());
    link.Update();
    EXPECT_EQ(Delivered(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(link.GetLastDeliveredSequence(), 2u);

    // Larger than the MTU: fragmented and rebuilt on the way back.
    ConnectionCountPacket big(3, 4000);
    EXPECT_GT(link.SendPacket(big), 0);
    EXPECT_EQ(engine.Records().back().mText,
              "Packet (ChatPacket) exceeds MTU of 1400.  Fragmenting into 3 fragments.");
    link.Update();
    NetPacket* packet = link.GetNextPacket();
    ASSERT_NE(packet, nullptr);
    std::unique_ptr<NetPacket> owned(packet);
    EXPECT_EQ(static_cast<ConnectionCountPacket*>(packet)->number, 3);
    EXPECT_EQ(static_cast<ConnectionCountPacket*>(packet)->filler, std::string(4000, 'x'));
}

TEST_F(LoopbackLink, AHostsOwnLinkMakesTheEntitiesItsServerSpawns)
{
    test::ServerSpawn spawn;
    ASSERT_NE(spawn.entity, nullptr);
    // As the hosting server's own host: the link is host 0's, the server's.
    ASSERT_TRUE(link.Connect(LoopbackNetworkAddress()));
    link.SetPeerHostID(0);
    ASSERT_GT(link.SendPacket(spawn.packet), 0);
    link.Update();
    std::unique_ptr<NetPacket> received(link.GetNextPacket());
    const auto* arrived = dynamic_cast<const SpawnActorPacket*>(received.get());
    ASSERT_NE(arrived, nullptr);
    EXPECT_NE(arrived->actor.GetPendingObject(), nullptr);
}

TEST_F(LoopbackLink, AnswersItsOwnHeartbeats)
{
    ASSERT_TRUE(link.Connect(LoopbackNetworkAddress()));
    clock.Advance(NetworkConnection::kHeartbeatInterval);
    link.Update(); // beats
    EXPECT_EQ(link.GetPing(), 0);
    link.Update(); // the beat comes back and is answered
    clock.Advance(3);
    link.Update(); // the answer comes back
    EXPECT_EQ(link.GetPing(), 3);
    EXPECT_FALSE(link.IsLinkSilent());
    EXPECT_TRUE(Delivered().empty());
}

} // namespace

namespace
{

// A loopback socket whose transport errors the test chooses.
class ErringSocket : public LoopbackSocket
{
public:
    void Fail(int code) { LogError(code); }
};

class ErringLink : public LoopbackNetworkConnection
{
public:
    ErringLink()
    {
        auto socket = std::make_unique<ErringSocket>();
        erring = socket.get();
        mSocket = std::move(socket);
    }
    ErringSocket* erring;
};

TEST(LoopbackLinkErrors, PassingErrorsClearAndOthersStayForTheManager)
{
    test::CapturingEngine engine;
    ErringLink link;
    mem::vector<int> left;
    // Would block, in progress, no buffer space, try again: passing, cleared by the update.
    for (const int code : {10035, 10036, 10037, 10047, 10055, 11002})
    {
        link.erring->Fail(code);
    }
    link.Update();
    link.erring->GetErrors(left);
    EXPECT_TRUE(left.empty());
    // A reset among them keeps the whole list for the manager to judge.
    link.erring->Fail(10035);
    link.erring->Fail(10054);
    link.Update();
    link.erring->GetErrors(left);
    EXPECT_EQ(left, (mem::vector<int>{10035, 10054}));
    // Every code is counted in the link's statistics, whatever the statistics flag.
    EXPECT_EQ(link.GetLinkStats().GetNumberOfErrors(), 8u);
}

} // namespace
