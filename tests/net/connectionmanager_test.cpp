// The connection manager base and the stub: modes, the link-state filter on sends, control
// sockets (refusals, the choice by address, the rebuild after a fatal error), ports, the
// adapter choice, per-frame statistics as hosts come and go, and disconnecting a host.
#include "fixtures/enginefixture.h"
#include "fixtures/notepacket.h"
#include "fixtures/recordingcontroller.h"
#include "fixtures/recordingsocket.h"
#include "fixtures/tempfolder.h"
#include "io/options.h"
#include "net/connectionmanager.h"
#include "net/linkpackets.h"
#include "net/loopbacknetworkconnection.h"
#include "net/nettesthelpers.h"
#include "net/networkentitylist.h"
#include "net/steamnetworkconnection.h"
#include "net/udpnetworkconnection.h"
#include "platform/clock.h"
#include "platform/networkadapters.h"
#include "platform/socketerrors.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// A manager whose control sockets record: one of each type asked, rebuilt on demand.
class TestManager : public ConnectionManager
{
public:
    using ConnectionManager::SubtractPacketCounts;
    using ConnectionManager::UpdateFrameStats;

    // Records the call and opens nothing, so a test can compare the order of starts as a list: LAN
    // and then Internet leaves {"lan", "internet"}.
    bool StartInternet() override
    {
        started.push_back("internet");
        return true;
    }
    bool StartLAN() override
    {
        started.push_back("lan");
        return true;
    }

    // The position here is also the position in sockets, so by default 0 is the UDP socket and 1
    // the Steam one. A changed list takes effect at the next build, not at once.
    std::vector<Socket::Type> socketTypes{Socket::kUdp, Socket::kSteam};
    // Borrowed pointers: mControlSockets owns the objects. A build refills this list, so a pointer
    // copied out of it earlier must not be used after another Initialize or a rebuild.
    std::vector<test::RecordingSocket*> sockets;
    std::vector<std::string> started;
    // Lets a test tell sockets that were kept from sockets that were rebuilt, which the size of
    // the list alone would not show.
    int builds = 0;
    // How often each socket of the last build was disconnected before the next build replaced it.
    std::vector<int> replacedDisconnects;

protected:
    // The order matters. The old sockets' counts are read first, because the pointers in the list
    // do not keep those sockets alive once the base call and the new build replace them. Only then
    // is the list emptied and refilled.
    void InitializeControlSocket() override
    {
        replacedDisconnects.clear();
        for (const test::RecordingSocket* socket : sockets)
        {
            replacedDisconnects.push_back(socket->disconnects);
        }
        ConnectionManager::InitializeControlSocket();
        sockets.clear();
        ++builds;
        for (Socket::Type type : socketTypes)
        {
            auto socket = std::make_unique<test::RecordingSocket>(type);
            // The raw pointer has to be taken before the move below, which leaves the unique_ptr
            // null.
            sockets.push_back(socket.get());
            mControlSockets.push_back(std::move(socket));
        }
    }
};

// A packet whose out buffer is whatever size the test asks, to reach the control path's limits.
class SizedPacket : public NetPacket
{
public:
    // Goes out under the chat packet type. A size of 0 gives a packet that builds nothing, which
    // the control path has to refuse.
    explicit SizedPacket(uint32_t size) : NetPacket(kChatPacket), mSize(size) {}
    // Returns the same size it allocates, so the sender's limit checks see exactly the number the
    // test asked for. The contents are not filled in, as the tests look at the size alone.
    uint32_t PrepareOutBuffer() override
    {
        CreateOutBuffer(mSize);
        return mSize;
    }

private:
    uint32_t mSize;
};

// Replaces the system's adapters for the test's lifetime.
class AdapterSource
{
public:
    // The list is captured by value, so the source stays valid after the caller's vector is gone.
    // Keep one of these alive at a time: the destructor clears whatever source is set rather than
    // putting back an earlier one.
    explicit AdapterSource(std::vector<SystemAdapter> adapters)
    {
        SetSystemAdapterSource(
            [adapters](std::vector<SystemAdapter>& out)
            {
                out = adapters;
                return true;
            });
    }
    // Without this the invented adapters would still be reported to the tests that run later in
    // the same process.
    ~AdapterSource() { SetSystemAdapterSource(nullptr); }
};

SystemAdapterAddress V4(const char* text)
{
    SystemAdapterAddress address;
    address.family = AF_INET;
    inet_pton(AF_INET, text, address.bytes);
    return address;
}

// As for V4, but sixteen bytes are written: "fe80::1" starts with 0xfe, 0x80 and ends with 1.
SystemAdapterAddress V6(const char* text)
{
    SystemAdapterAddress address;
    address.family = AF_INET6;
    inet_pton(AF_INET6, text, address.bytes);
    return address;
}

bool Logged(const test::CapturingEngine& engine, const std::string& text)
{
    return engine.LoggedAnywhere(text);
}

} // namespace

TEST(ConnectionManager, EphemeralPortsCycleThroughTheirRange)
{
    // Inside the range the next port is the last plus one, so 42860 gives 42861. The top port,
    // 42872, wraps to 42852. A last port outside the range restarts at the bottom: 42850 gives
    // 42852 and not 42851, and -1, 0 and 65535 do the same.
    const struct
    {
        int32_t last;
        uint16_t next;
    } cases[] = {{-1, 42852},    {42852, 42853}, {42860, 42861}, {42871, 42872},
                 {42872, 42852}, {65535, 42852}, {0, 42852},     {42850, 42852}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(ConnectionManager::GetNextEphemeralPort(c.last), c.next) << c.last;
    }
}

TEST(ConnectionManager, OnlyWouldBlockLikeCodesAreHarmless)
{
    // One fatal code decides for the whole list: 10035 is harmless beside 10055 but does not
    // excuse 10054. An empty list is harmless.
    const struct
    {
        std::vector<int> codes;
        bool fatal;
    } cases[] = {
        {{}, false},
        {{10035, 10055}, false},
        {{10036, 10037, 10047, 11002}, false},
        {{10035, 10054}, true},
        {{10004}, true},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(ConnectionManager::IsSocketErrorFatal(mem::vector<int>(c.codes.begin(), c.codes.end())),
                  c.fatal)
            << ::testing::PrintToString(c.codes);
    }
}

TEST(ConnectionManager, LinkStatesFilterPacketClasses)
{
    TestManager manager;
    // The offline id lies one above the host limit, so a limit of 8 gives 9. Until a limit is set
    // here it is 5.
    EXPECT_EQ(manager.GetOfflineHostID(), 5);
    manager.SetMaxHosts(8);
    EXPECT_EQ(manager.GetOfflineHostID(), 9);

    HostTable& table = manager.GetHostTable();
    // Ids are handed out in order of insertion, so host 0 has no link, host 1 is connected and
    // host 2 is enabled. The table of cases below depends on this order.
    for (uint32_t state : {kLinkStateNone, kLinkStateConnected, kLinkStateEnabled})
    {
        table.SetLinkState(table.Insert(nullptr, false, 0), state);
    }
    // With no link nothing passes, a connected link passes system packets only, and an enabled
    // link passes both classes. Host 3 was not inserted, and an unknown id is refused rather than
    // treated as an error.
    const struct
    {
        int hostId;
        PACKET_CLASS packetClass;
        bool ok;
    } cases[] = {
        {0, kPacketClassGame, false},   {0, kPacketClassSystem, false}, {1, kPacketClassGame, false},
        {1, kPacketClassSystem, true},  {2, kPacketClassGame, true},    {2, kPacketClassSystem, true},
        {3, kPacketClassSystem, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(manager.IsSendOk(c.hostId, c.packetClass), c.ok) << c.hostId << " / " << c.packetClass;
        EXPECT_EQ(manager.IsReceiveOk(c.hostId, c.packetClass), c.ok) << c.hostId << " / " << c.packetClass;
    }
}

TEST(ConnectionManager, SendsToHostsPassTheFilterAndReachTheirSockets)
{
    test::CapturingEngine engine;
    TestManager manager;
    manager.SetNetworkLogging(true);
    HostTable& table = manager.GetHostTable();
    // One host for each way a send can end: queued on a socket, accepted without a socket, and
    // refused as removed. They are inserted with false because they live on the stack and the
    // table must not delete them.
    test::TestConnection withSocket, withoutSocket, removed;
    test::RecordingSocket* socket = withSocket.AttachSocket();
    ASSERT_EQ(table.Insert(&withSocket, false, 0), 0);
    ASSERT_EQ(table.Insert(&withoutSocket, false, 0), 1);
    ASSERT_EQ(table.Insert(&removed, false, 0), 2);
    table.SetLinkState(0, kLinkStateConnected);
    table.SetLinkState(1, kLinkStateEnabled);
    table.SetLinkState(2, kLinkStateEnabled);
    // The flag is set by hand so that the record keeps its connection and its enabled link. The
    // refusal further down can then come from the flag alone.
    table.GetRecords()[2]->removed = true;

    test::NotePacket game(3, 10);
    // A deliberately wrong id: finding 0 in the header afterwards shows that the send overwrote
    // it, even though the packet was then filtered.
    game.SetHostID(5);
    EXPECT_FALSE(manager.SendPacketToHost(game, 0)) << "a game packet on a link not yet ready";
    EXPECT_TRUE(Logged(engine, "Filtered Packet of Type: "));
    EXPECT_TRUE(Logged(engine, "Link state: 1, packet class: 1"));
    EXPECT_EQ(game.GetHeader().hostId, 0) << "the host id is stamped before the filter";

    EXPECT_TRUE(manager.SendPacketToHost(game, 1)) << "a connection without a socket sends nothing";
    // Host 2 is still in the table but marked removed, while 9 was not inserted at all. Both give
    // false.
    EXPECT_FALSE(manager.SendPacketToHost(game, 2));
    EXPECT_FALSE(manager.SendPacketToHost(game, 9));

    // This packet passes on the same connected link that has just refused the game packet, because
    // it is of the system class.
    ClientReadyPacket ready;
    EXPECT_TRUE(manager.SendPacketToHost(ready, 0));
    EXPECT_TRUE(Logged(engine, "Sending Packet of Type: "));
    EXPECT_TRUE(socket->datagrams.empty()) << "queued until the connection flushes";
    manager.FlushConnection(0);
    // An exact list, so it also proves that the filtered game packet was not left waiting in the
    // queue.
    EXPECT_EQ(socket->TransmittedTypes(), std::vector<int>{kClientReadyPacket});

    // Removed hosts are not flushed, pinged or connected.
    manager.FlushConnection(2);
    EXPECT_EQ(manager.GetPingForHost(2), 0);
    EXPECT_EQ(manager.GetPingForHost(9), 0);
    EXPECT_FALSE(manager.IsHostConnected(2));
    EXPECT_TRUE(manager.IsHostConnected(1));
}

TEST(ConnectionManager, ModesStartAndStopTheControlSockets)
{
    test::CapturingEngine engine;
    // With UPnP off, the router lines and the public address expected below do not depend on the
    // network the test runs in.
    engine.GetOptions()->SetBool(Options::kUPnPEnable, false);
    TestManager manager;
    EXPECT_FALSE(manager.IsInitialized());
    EXPECT_EQ(manager.GetNetworkMode(), kNetworkModeNotInitialized);

    // Switched on before the start, so that finding it off afterwards shows Initialize resets it.
    manager.SetNetworkLogging(true);
    manager.Initialize(kNetworkModeLAN);
    EXPECT_EQ(manager.GetNetworkMode(), kNetworkModeLAN);
    EXPECT_EQ(manager.started, std::vector<std::string>{"lan"});
    EXPECT_EQ(manager.builds, 1);
    EXPECT_FALSE(manager.GetNetworkLogging()) << "each start begins quiet";
    EXPECT_TRUE(Logged(engine, "UPnP services not available."));
    EXPECT_TRUE(Logged(engine, "UPnP services not enabled."));
    EXPECT_TRUE(Logged(engine, "Public IP (RouterServices): INVALID"));
    EXPECT_NE(dynamic_cast<SteamNetworkConnection*>(manager.GetServerConnection()), nullptr)
        << "the platform's link waits until a game is hosted or joined";

    // The switch has to reach control sockets that already exist, not just those built later.
    manager.SetNetworkLogging(true);
    for (test::RecordingSocket* socket : manager.sockets)
    {
        EXPECT_TRUE(socket->IsLogging());
    }
    manager.GlobalEnableNetwork();
    EXPECT_TRUE(manager.IsNetworkEnabled());
    EXPECT_FALSE(manager.IsReadyForGameLoad()) << "not connected to a server";

    // Starting again in another mode shuts down first: the first start's sockets are disconnected
    // before they are replaced, and the network is off until enabled again.
    manager.Initialize(kNetworkModeInternet);
    // One count for each old socket, in list order. A 0 would mean a socket was replaced without
    // being disconnected, a 2 that it was shut down twice.
    EXPECT_EQ(manager.replacedDisconnects, (std::vector<int>{1, 1}));
    EXPECT_EQ(manager.GetNetworkMode(), kNetworkModeInternet);
    EXPECT_EQ(manager.started, (std::vector<std::string>{"lan", "internet"}));
    EXPECT_FALSE(manager.IsNetworkEnabled());

    // An ordinary update with no socket errors leaves the sockets connected, so the single
    // disconnect counted below comes from Shutdown.
    manager.Update(16);
    EXPECT_EQ(manager.sockets[0]->disconnects, 0);
    EXPECT_TRUE(manager.Shutdown());
    EXPECT_EQ(manager.GetNetworkMode(), kNetworkModeNotInitialized);
    EXPECT_EQ(manager.GetLocalHostID(), -1);
    // Reading these pointers after Shutdown relies on it disconnecting the sockets but keeping the
    // objects until the next build.
    for (test::RecordingSocket* socket : manager.sockets)
    {
        EXPECT_EQ(socket->disconnects, 1);
    }
    EXPECT_EQ(manager.GetPing(), 0);
}

namespace
{

// The clock is installed as a plain function with no argument, so the test passes the reading
// through this global.
uint32_t gClockMs = 0;
uint32_t SteppedClock()
{
    return gClockMs;
}

} // namespace

TEST(ConnectionManager, ThePlatformChannelIsPositiveWhateverTheClockReads)
{
    test::CapturingEngine engine;
    engine.GetOptions()->SetBool(Options::kUPnPEnable, false);
    Platform::SetMultimediaTimeSource(&SteppedClock);
    // The channel is the reading with its top bit cleared, and 0 is raised to 1. So 0x90000000
    // becomes 0x10000000, while 0x80000000 first becomes 0 and then 1.
    const struct
    {
        uint32_t clock;
        int32_t channel;
    } cases[] = {
        {12345, 12345},
        {0x7FFFFFFFu, 0x7FFFFFFF},
        // Channel 0 is the control socket's.
        {0, 1},
        {0x80000000u, 1},
        // Past 2^31 ms the clock would read as a negative channel, which the platform refuses.
        {0x90000000u, 0x10000000},
        {0xFFFFFFFFu, 0x7FFFFFFF},
    };
    for (const auto& c : cases)
    {
        // Set before the manager exists, so the start sees this case's reading and not the one
        // before.
        gClockMs = c.clock;
        TestManager manager;
        manager.Initialize(kNetworkModeLAN);
        EXPECT_EQ(manager.GetChannelNumber(), c.channel) << c.clock;
        manager.Shutdown();
    }
    // Null takes the stepped clock out again. Left in place, it would hand later tests a time
    // frozen at the last case's value.
    Platform::SetMultimediaTimeSource(nullptr);
}

TEST(ConnectionManager, AFatalSocketErrorRebuildsTheControlSockets)
{
    test::CapturingEngine engine;
    TestManager manager;
    manager.Initialize(kNetworkModeLAN);
    ASSERT_EQ(manager.builds, 1);

    // A different code on each socket, so both are examined, and neither may cause a rebuild.
    manager.sockets[0]->AddError(kSocketErrorWouldBlock);
    manager.sockets[1]->AddError(kSocketErrorNoBufferSpace);
    manager.Update(16);
    EXPECT_EQ(manager.builds, 1) << "harmless codes keep the sockets";
    EXPECT_FALSE(Logged(engine, "Resetting control sockets"));

    // The fatal code is on the second socket only, yet both sockets are replaced: the rebuild
    // covers the whole set. Pointers have to be read from the list again afterwards.
    manager.sockets[1]->AddError(kSocketErrorConnectionReset);
    manager.Update(16);
    EXPECT_EQ(manager.builds, 2);
    EXPECT_TRUE(Logged(engine, "Resetting control sockets due to socket errors."));
    ASSERT_EQ(manager.sockets.size(), 2u);
    EXPECT_EQ(manager.sockets[1]->GetErrorCount(), 0);
    manager.Update(16);
    EXPECT_EQ(manager.builds, 2) << "the new sockets start clean";
}

TEST(ConnectionManager, ControlPacketsAreRefusedBeforeTheyExceedTheLink)
{
    test::CapturingEngine engine;
    TestManager manager;
    manager.Initialize(kNetworkModeLAN);
    test::RecordingSocket* udp = manager.sockets[0];
    test::RecordingSocket* steam = manager.sockets[1];
    // A fixed MTU puts the limit exactly between the first two cases.
    udp->SetMTU(1400);
    const IPVNetworkAddress server = test::Address("127.0.0.1", 42805);

    // The MTU itself still fits: 1400 is sent and 1401 is not. A size of 65537 is above both
    // limits and has to be reported as too large for the queue.
    const struct
    {
        const char* name;
        uint32_t size;
        bool sent;
        const char* line;
    } cases[] = {
        {"within the MTU", 1400, true, nullptr},
        {"above the MTU", 1401, false,
         "attempt to send a packet larger (1401) than the mtu of this link (1400)"},
        {"above the queue", 65537, false, "tried to send more than SEND_QUEUE_SIZE"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Log and datagrams are cleared for each case, so a count is 0 or 1 and an expected line
        // cannot be left over from the case before.
        engine.Clear();
        udp->datagrams.clear();
        SizedPacket packet(c.size);
        EXPECT_EQ(manager.SendControlPacket(udp, server, packet), c.sent);
        EXPECT_EQ(udp->datagrams.size(), c.sent ? 1u : 0u);
        if (c.line != nullptr)
        {
            EXPECT_TRUE(engine.Logged(c.line));
        }
    }
    // The flags are not cleared in the loop, so one entry after three attempts shows that only the
    // 1400-byte packet reached the socket.
    EXPECT_EQ(udp->flags, std::vector<uint32_t>{0});

    SizedPacket nothing(0);
    EXPECT_FALSE(manager.SendControlPacket(udp, server, nothing)) << "a packet that builds nothing";
    SizedPacket small(40);
    // A null socket is refused with a log line and is not dereferenced.
    EXPECT_FALSE(manager.SendControlPacket(nullptr, server, small));
    EXPECT_TRUE(Logged(engine, "Attempt to send control packet on invalid controlSocket."));

    // The address's infrastructure picks the socket.
    udp->datagrams.clear();
    // The IP address and the loopback address both go out through the UDP socket, hence two
    // datagrams there. The Steam address uses the other socket.
    EXPECT_TRUE(manager.SendControlPackets(server, small));
    EXPECT_TRUE(manager.SendControlPackets(LoopbackNetworkAddress(), small));
    EXPECT_EQ(udp->datagrams.size(), 2u);
    EXPECT_TRUE(manager.SendControlPackets(SteamNetworkAddress(76561197960287930ull, 0), small));
    EXPECT_EQ(steam->datagrams.size(), 1u);

    // Initialize builds a new set from the shorter list, so the udp and steam pointers above must
    // not be used from here on. With no Steam socket, the Steam address is refused and does not
    // fall back to UDP.
    manager.socketTypes = {Socket::kUdp};
    manager.Initialize(kNetworkModeLAN);
    EXPECT_FALSE(manager.SendControlPackets(SteamNetworkAddress(76561197960287930ull, 0), small));
}

TEST(ConnectionManager, ControlPacketsAreReceivedFromTheFirstSocketHoldingOne)
{
    TestManager manager;
    manager.Initialize(kNetworkModeLAN);
    // A non-null value that is not dereferenced. It shows that the call resets the out parameter
    // to null when no packet is waiting.
    Socket* from = reinterpret_cast<Socket*>(1);
    EXPECT_EQ(manager.ReceiveControlPacket(from), nullptr);
    EXPECT_EQ(from, nullptr);

    // The second socket is filled first, so getting number 1 back first shows that the order of
    // the sockets decides, not the order of arrival.
    manager.sockets[1]->incoming.push_back(std::make_unique<test::NotePacket>(2, 1));
    manager.sockets[0]->incoming.push_back(std::make_unique<test::NotePacket>(1, 1));
    // The call returns a raw pointer that the caller has to delete, so it goes straight into a
    // unique_ptr.
    std::unique_ptr<NetPacket> first(manager.ReceiveControlPacket(from));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(static_cast<test::NotePacket&>(*first).number, 1);
    EXPECT_EQ(from, manager.sockets[0]);
    std::unique_ptr<NetPacket> second(manager.ReceiveControlPacket(from));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(from, manager.sockets[1]);
}

TEST(ConnectionManager, ServerConnectionsAreMadeByInfrastructure)
{
    test::CapturingEngine engine;
    TestManager manager;
    EXPECT_NE(dynamic_cast<LoopbackNetworkConnection*>(manager.ResetServerConnection(kNetworkLoopback)),
              nullptr);
    EXPECT_NE(dynamic_cast<UdpNetworkConnection*>(manager.ResetServerConnection(kNetworkIP)), nullptr);
    EXPECT_NE(dynamic_cast<SteamNetworkConnection*>(manager.ResetServerConnection(kNetworkSteam)), nullptr);
    // A value outside the three known kinds makes no connection and also drops the Steam one made
    // just before, so the manager is left with none.
    EXPECT_EQ(manager.ResetServerConnection(NetworkInfrastructureType(7)), nullptr);
    EXPECT_EQ(manager.GetServerConnection(), nullptr);

    NetworkConnection* link = manager.ResetServerConnection(kNetworkLoopback);
    manager.SetNetworkStatisticsGathering(true);
    EXPECT_TRUE(link->GetNetworkStats());
    EXPECT_EQ(manager.GetPing(), 0) << "not initialized";
}

TEST(ConnectionManager, SwitchesReachEveryHostConnection)
{
    TestManager manager;
    test::TestConnection host;
    test::RecordingSocket* socket = host.AttachSocket();
    // No Initialize is needed: the switches go through the host table, whatever the mode.
    manager.GetHostTable().Insert(&host, false, 0);
    manager.SetNetworkStatisticsGathering(true);
    manager.SetNetworkLogging(true);
    EXPECT_TRUE(host.GetNetworkStats());
    EXPECT_TRUE(socket->IsLogging());
    manager.SetNetworkStatisticsGathering(false);
    manager.SetNetworkLogging(false);
    EXPECT_FALSE(host.GetNetworkStats());
    EXPECT_FALSE(socket->IsLogging());
}

TEST(ConnectionManager, FrameStatisticsFollowHostsAsTheyComeAndGo)
{
    TestManager manager;
    HostTable& table = manager.GetHostTable();
    test::TestConnection own, first, second;
    for (test::TestConnection* connection : {&own, &first, &second})
    {
        connection->AttachSocket();
        connection->SetNetworkStats(true);
    }
    ASSERT_EQ(table.Insert(&own, false, 0), 0);
    ASSERT_EQ(table.Insert(&first, false, 1), 1);
    ASSERT_EQ(table.Insert(&second, false, 2), 2);
    // Sends go straight to the connection and past the manager's filter, which is why no link
    // state is set here. The packets are counted under the chat type.
    auto send = [](NetworkConnection& connection, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            test::NotePacket packet(i, 4);
            connection.SendPacket(packet);
        }
    };

    // The frame counts 2 + 3 = 5. If the server's own host were included it would be 10.
    send(own, 5);
    send(first, 2);
    send(second, 3);
    manager.UpdateFrameStats(true);
    // A reference, so each later UpdateFrameStats shows through it without fetching it again.
    const NetworkFrameStats& frame = manager.GetNetworkFrameStats();
    EXPECT_EQ(frame.packetsSent, 5u) << "the server's own host is not counted";
    ASSERT_EQ(frame.transmitTypes.count(kChatPacket), 1u);
    EXPECT_EQ(frame.transmitTypes.at(kChatPacket).count, 5u);
    // The packets carry the same payload size, so the total divides evenly and one packet in the
    // next frame must weigh exactly this much.
    const uint64_t bytesPerPacket = frame.bytesSent / 5;
    EXPECT_GT(bytesPerPacket, 0u);

    // A frame is the difference between two totals: the total goes from 5 to 6, so the frame holds
    // 1.
    send(first, 1);
    manager.UpdateFrameStats(true);
    EXPECT_EQ(frame.packetsSent, 1u);
    EXPECT_EQ(frame.bytesSent, bytesPerPacket);
    EXPECT_EQ(frame.transmitTypes.at(kChatPacket).count, 1u);
    EXPECT_EQ(manager.GetNetworkTotalFrameStats().packetsSent, 6u);

    // Host 2 leaves with its three packets: the totals fall, and the frame reads no traffic
    // rather than a wrapped-around figure.
    table.Remove(2);
    // The total was 6. Losing host 2's three packets and adding this one makes 4, and 4 - 6 in
    // unsigned arithmetic would be a huge number, so the frame is held at 0.
    send(first, 1);
    manager.UpdateFrameStats(true);
    EXPECT_EQ(frame.packetsSent, 0u);
    EXPECT_EQ(frame.bytesSent, 0u);
    EXPECT_EQ(frame.transmitTypes.at(kChatPacket).count, 0u);
    EXPECT_EQ(frame.transmitTypes.at(kChatPacket).totalBytes, 0u);
    EXPECT_EQ(manager.GetNetworkTotalFrameStats().packetsSent, 4u);

    // The lower total of 4 is now the base: 6 - 4 gives 2.
    send(first, 2);
    manager.UpdateFrameStats(true);
    EXPECT_EQ(frame.packetsSent, 2u) << "counting resumes from the new totals";

    // A client counts its server connection alone; none gives nothing.
    TestManager client;
    client.UpdateFrameStats(false);
    EXPECT_EQ(client.GetNetworkFrameStats().packetsSent, 0u);
    EXPECT_TRUE(client.GetNetworkFrameStats().transmitTypes.empty());
}

TEST(ConnectionManager, PacketCountsSubtractByType)
{
    NetPacketCounterMap now, before, out;
    // The numbers are count, average, smallest, largest and total bytes. Only count and total are
    // subtracted: 10 - 6 = 4 and 300 - 150 = 150. The average stays at the newer 30 and is not
    // worked out again as 150 / 4.
    now[kChatPacket] = {"chat", 10, 30, 20, 40, 300};
    now[kHeartbeatPacket] = {"heartbeat", 4, 16, 16, 16, 64};
    before[kChatPacket] = {"old", 6, 25, 20, 30, 150};
    // An entry already in the output has to disappear, which the size of 2 below confirms.
    out[kClientReadyPacket] = {"stale", 1, 1, 1, 1, 1};
    TestManager::SubtractPacketCounts(now, before, out);
    ASSERT_EQ(out.size(), 2u);
    const NetPacketCounterEntry& chat = out.at(kChatPacket);
    EXPECT_EQ(chat.name, "chat");
    EXPECT_EQ(chat.count, 4u);
    EXPECT_EQ(chat.totalBytes, 150u);
    EXPECT_EQ(chat.averageSize, 30u);
    EXPECT_EQ(chat.smallestSize, 20u);
    EXPECT_EQ(chat.largestSize, 40u);
    EXPECT_EQ(out.at(kHeartbeatPacket).count, 4u) << "a new type is copied whole";
}

TEST(ConnectionManager, AdaptersSkipLoopbackAndLinkLocalAndHonourTheOption)
{
    test::CapturingEngine engine;
    const AdapterSource source({
        {"lo", {V4("127.0.0.1")}},
        {"eth0", {V4("169.254.3.4"), V4("10.0.0.2")}},
        {"eth1", {V6("fe80::1"), V4("192.168.1.5"), V4("192.168.1.6")}},
        {"tun0", {V6("2001:db8::5")}},
        {"wlan0", {V4("10.1.1.1")}},
    });
    // The option has to match a listed adapter exactly, including case. "WLAN0" does not match,
    // and eth0 was skipped above, so both fall back to the first adapter, as the empty option
    // does.
    const struct
    {
        const char* option;
        int recommended;
        const char* address;
    } cases[] = {{"", 0, "192.168.1.5"},
                 {"wlan0", 1, "10.1.1.1"},
                 {"eth0", 0, "192.168.1.5"},
                 {"WLAN0", 0, "192.168.1.5"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.option);
        engine.GetOptions()->SetString(Options::kNetworkAdapter, c.option);
        // Neither a valid index nor the -1 that means none, so the call must have written the
        // result.
        int recommended = -2;
        const mem::vector<NetworkAdapter>& adapters = ConnectionManager::GetNetworkAdapters(recommended);
        ASSERT_EQ(adapters.size(), 2u);
        EXPECT_EQ(adapters[0].friendlyName, "eth1");
        EXPECT_EQ(adapters[0].adapterName, "eth1");
        EXPECT_EQ(adapters[1].address.ToString(), "10.1.1.1");
        EXPECT_EQ(recommended, c.recommended);
        IPVNetworkAddress address;
        ConnectionManager::GetRecommendedNetworkAdapterAddress(address);
        EXPECT_EQ(address.ToString(), c.address);
        TestManager manager;
        EXPECT_EQ(manager.GetLocalIP().ToString(), c.address);
    }
}

TEST(ConnectionManager, WithoutAnAdapterTheLocalAddressStaysEmpty)
{
    for (const std::vector<SystemAdapter>& system :
         {std::vector<SystemAdapter>{}, std::vector<SystemAdapter>{{"lo", {V4("127.0.0.1")}}}})
    {
        // Declared inside the loop, so the first source is taken out before the second is put in.
        const AdapterSource source(system);
        int recommended = 0;
        EXPECT_TRUE(ConnectionManager::GetNetworkAdapters(recommended).empty());
        EXPECT_EQ(recommended, -1);
        TestManager manager;
        EXPECT_FALSE(manager.GetLocalIP().IsValid());
    }
}

TEST(ConnectionManager, PublicAddressCheckNeedsTheRouterServices)
{
    test::CapturingEngine engine;
    engine.GetOptions()->SetBool(Options::kUPnPEnable, false);
    TestManager manager;
    // Both start as valid addresses, so the check is seen to clear them when it cannot run.
    IPVNetworkAddress router = test::Address("1.2.3.4", 5), steam = test::Address("5.6.7.8", 9);
    EXPECT_EQ(manager.CheckPublicIP(router, steam), kPublicIPUPnPUnavailable);
    EXPECT_FALSE(router.IsValid());
    EXPECT_FALSE(steam.IsValid());
}

TEST(ConnectionManager, TheHostNameIsTheSystems)
{
    TestManager manager;
    std::string name;
    int error = 0;
    ASSERT_TRUE(GetSystemHostName(name, error));
    EXPECT_EQ(manager.FindLocalHostName(), name);
    EXPECT_FALSE(name.empty());
}

TEST(ConnectionManager, DisconnectingAHostTellsItTheGameAndTheEntityListAndBansOnlyOnBan)
{
    const std::filesystem::path folder = test::FreshFolder("connectionmanager");
    Engine* engine = test::CreateGameEngine(folder);
    engine->GetOptions()->SetBool(Options::kUPnPEnable, false);
    engine->Initialize(nullptr, test::HeadlessSettings(), false, nullptr, std::string(), false, true,
                       "nosound", false, false);
    test::RecordingController controller;
    engine->SetNetworkController(&controller);
    engine->SetAsNetworkServer(false);
    ConnectionManager& server = *engine->GetServerConnectionManager();
    NetworkEntityList& clients = *server.GetNetworkEntityList();
    HostTable& table = server.GetHostTable();
    test::TestConnection own;
    test::RecordingSocket* ownSocket = own.AttachSocket();
    ASSERT_EQ(table.Insert(&own, false, 0), 0);
    // An enabled link would let a disconnect packet through, so the own host's silence at the end
    // is not caused by the filter.
    table.SetLinkState(0, kLinkStateEnabled);

    // Only the exact text "ban" bans: case matters, neither a longer nor a shorter word counts,
    // and a null reason is accepted as no ban.
    const struct
    {
        const char* reason;
        bool banned;
    } cases[] = {{"ban", true}, {"Ban", false}, {"bans", false},
                 {"ba", false}, {"", false},    {nullptr, false}};
    uint32_t word = 100;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.reason != nullptr ? c.reason : "(null)");
        // Allocated with new and inserted with true, which hands it to the table. The socket
        // pointer is read after the disconnect, so it relies on the connection staying with its
        // record until the purge.
        auto* link = new test::TestConnection;
        test::RecordingSocket* socket = link->AttachSocket();
        const std::string host = "198.51.100." + std::to_string(word % 100 + 1);
        const IPVNetworkAddress from = test::Address(host.c_str(), 42860);
        // The link's port runs from 42852 to 42857 while from has 42860, so a match below can only
        // be on the address. The port is passed in network order.
        link->SetRemote(IPVNetworkAddress(from, htons(uint16_t(42852 + word % 20))));
        const int hostId = table.Insert(link, true, word);
        ASSERT_EQ(hostId, 1) << "the last host's id is free again";
        table.FindById(hostId)->uniqueId = {++word};
        // Connected is enough for the disconnect packet, which is of the system class.
        table.SetLinkState(hostId, kLinkStateConnected);
        clients.CreateNewClient(hostId);
        controller.Clear();

        server.DisconnectHost(hostId, c.reason);
        EXPECT_EQ(socket->TransmittedTypes(), std::vector<int>{kDisconnectClientPacket})
            << "sent and flushed";
        EXPECT_EQ(server.IsBanned(mem::vector<unsigned int>{word}), c.banned);
        EXPECT_EQ(server.IsBanned(from), c.banned) << "by address, whatever the port";
        ASSERT_EQ(controller.GetCalls().size(), 1u);
        EXPECT_EQ(controller.GetCalls()[0].call, test::RecordingController::Call::kHostDisconnected);
        EXPECT_EQ(controller.GetCalls()[0].hostId, hostId);
        EXPECT_EQ(clients.GetClient(hostId), nullptr);
        EXPECT_FALSE(server.IsHostConnected(hostId));
        ASSERT_EQ(table.GetRecords().size(), 2u) << "kept until purged";
        EXPECT_TRUE(table.GetRecords()[1]->removed);
        EXPECT_EQ(table.GetRecords()[1]->linkState, kLinkStateNone);
        // The removed flag outweighs the link state: even when the link is enabled again, nothing
        // may be sent to this host.
        table.SetLinkState(hostId, kLinkStateEnabled);
        EXPECT_FALSE(server.IsSendOk(hostId, kPacketClassSystem));
    }
    EXPECT_EQ(table.GetBanList().size(), 1u);

    // The server's own host is removed and announced, never told or banned.
    table.FindById(0)->uniqueId = {7};
    controller.Clear();
    server.DisconnectHost(0, "ban");
    server.FlushConnection(0);
    EXPECT_TRUE(ownSocket->datagrams.empty());
    EXPECT_FALSE(server.IsBanned(mem::vector<unsigned int>{7}));
    EXPECT_TRUE(controller.GetCalls().empty());
    EXPECT_FALSE(server.IsHostConnected(0));

    // The controller is a local, so it is detached before the engine goes. The folder is deleted
    // last, when no engine is left to use it.
    engine->SetNetworkController(nullptr);
    test::DestroyGameEngine(engine);
    std::filesystem::remove_all(folder);
}

TEST(ConnectionManager, EachRoleKeepsItsOwnKindOfReplicationList)
{
    ServerConnectionManager server;
    ClientConnectionManager client;
    EXPECT_NE(dynamic_cast<ServerEntityList*>(server.GetNetworkEntityList()), nullptr);
    ClientEntityList* clientList = dynamic_cast<ClientEntityList*>(client.GetNetworkEntityList());
    ASSERT_NE(clientList, nullptr);
    EXPECT_EQ(clientList->GetLocalOperationTimeout(), 1000);
}

TEST(StubConnectionManager, StaysOfflineWhateverItIsAsked)
{
    StubConnectionManager stub;
    NetworkEntityList* list = stub.GetNetworkEntityList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(dynamic_cast<ServerEntityList*>(list), nullptr) << "a plain list";
    EXPECT_TRUE(stub.IsNetworkEnabled());
    for (NetworkMode mode : {kNetworkModeLAN, kNetworkModeInternet})
    {
        stub.Initialize(mode);
        EXPECT_FALSE(stub.IsInitialized()) << mode;
    }
    EXPECT_TRUE(stub.Shutdown());
    EXPECT_TRUE(stub.IsNetworkEnabled()) << "shutting the stub down changes nothing";
    EXPECT_FALSE(stub.IsReadyForGameLoad());

    test::NotePacket packet(1, 1);
    // An enabled link would pass the base manager's filter for both packet classes, so the
    // refusals below are the stub's own.
    stub.GetHostTable().SetLinkState(stub.GetHostTable().Insert(nullptr, false, 0), kLinkStateEnabled);
    EXPECT_FALSE(stub.SendPacketToHost(packet, 0));
    EXPECT_FALSE(stub.SendPacket(packet));
    EXPECT_FALSE(stub.SendPacketToServer(packet));
    EXPECT_FALSE(stub.SendPacketToGroup(packet, mem::vector<unsigned int>{0}));
    EXPECT_FALSE(stub.SendPacketExcluding(0, packet));
    EXPECT_EQ(stub.GetPing(), 0);

    // An update has to keep both the list object and the clients in it.
    list->CreateNewClient(3);
    stub.Update(16);
    EXPECT_EQ(stub.GetNetworkEntityList(), list);
    EXPECT_NE(list->GetClient(3), nullptr);
}
