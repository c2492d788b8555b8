// What a joining client reads, from any bytes: a LAN client that has searched and has a connect
// attempt under way to a server on 127.0.0.1 takes the datagram's packets on its control socket
// from the server's address (announcements, the acknowledgement and the rejection of its
// request), frames going by, then on its link to the server (what the verify waits to hear),
// frames going by again; the attempt runs through its resends and, when asked, its time-out.
// The first byte says how:
//   bit 0  the acknowledgements and rejections carry the attempt's tag, and the announcements
//          echo the search's timestamp, as the server's do (no input could guess them);
//   bit 1  the acknowledgements name a link on the server's address, keeping their port;
//   bits 2-3  the time a frame takes: 0, 300, 1100 or 4100 ms;
//   bit 4  the rest is the datagram's own bytes, so the decompression itself is fuzzed; clear,
//          the rest is the packets, compressed here, so that mutations reach the packet readers;
//   bit 5  the attempt is then left for longer than its time-out;
//   bit 6  the link's packets are signed with the built-in key rather than the agreed one.
// Every frame keeps the client's bounds: the link's store, and the lines of each kind. Nothing
// is sent anywhere: the control socket and the link record what would leave.
#include "engine/core/timer.h"
#include "net/clientaddressresolver.h"
#include "net/connectionmanager.h"
#include "net/connectpackets.h"
#include "net/enginepacketcreator.h"
#include "net/netpacket.h"
#include "net/serverannouncepacket.h"
#include "net/socket.h"
#include "netmanagers.h"
#include "platform/clock.h"

#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace GAME;

namespace
{

const IPVNetworkAddress kServer(kAddressIPv4, "127.0.0.1", htons(42805));
const uint32_t kFrameMs[] = {0, 300, 1100, 4100};

// A LAN client whose control socket and link to the server are feeds: it has searched once and
// started an attempt to join kServer.
class JoiningClient : public ClientConnectionManager
{
public:
    JoiningClient()
    {
        mNetworkMode = kNetworkModeLAN;
        mLocalAddress = IPVNetworkAddress(kAddressIPv4, "127.0.0.1", 0);
        auto socket = std::make_unique<fuzz::FeedSocket>();
        control = socket.get();
        mControlSockets.push_back(std::move(socket));
        GetServerBrowser().SetBrowsingMode(kBrowsingLAN);
        GetServerBrowser().InitializeLANBrowser();
        FindLANServer();
        searched = GetMachineTime();
        // The attempt binds a UDP link on the loopback, which the feed then takes the place of
        // before anything is sent on it.
        started = ConnectToLANServer(kServer, L"pw");
        auto* link = new fuzz::FeedConnection(IPVNetworkAddress(), 0);
        feed = link->feed;
        mServerConnection.reset(link);
    }
    uint32_t Tag() const
    {
        const auto* attempt = dynamic_cast<const ClientAddressResolver*>(GetConnectAttempt());
        return attempt != nullptr ? attempt->GetTag() : 0;
    }

    fuzz::FeedSocket* control = nullptr;
    fuzz::FeedSocket* feed = nullptr;
    int32_t searched = 0;
    bool started = false;
};

void Frames(fuzz::CountingEngine& engine, JoiningClient& client, size_t count, uint32_t frameMs)
{
    for (size_t i = 0; i < count; ++i)
    {
        client.Update(int(frameMs));
        if (const NetworkConnection* link = client.GetServerConnection())
        {
            fuzz::CheckStoreBound(*link);
        }
        engine.CheckLineLimits();
        Platform::AdvanceHeldClock(frameMs);
        UpdateTime();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> datagram;
    if (!fuzz::ModeDatagram(data, size, datagram))
    {
        return 0;
    }
    static EnginePacketCreator creator;
    fuzz::CountingEngine& engine = fuzz::NetEngine(creator);
    static const bool held = (Platform::HoldClock(), UpdateTime(), true);
    (void)held;
    engine.ClearLines();
    const uint8_t how = data[0];
    const uint32_t frameMs = kFrameMs[(how >> 2) & 3];

    JoiningClient client;
    if (!client.started)
    {
        std::abort();
    }
    const uint32_t tag = client.Tag();
    size_t packets = 0;
    for (std::unique_ptr<NetPacket>& packet :
         fuzz::Split(datagram.data(), uint32_t(datagram.size()), kServer, -1))
    {
        if ((how & 1) != 0)
        {
            if (auto* ack = dynamic_cast<ServerConnectAckPacket*>(packet.get()))
            {
                ack->clientTag = int32_t(tag);
            }
            else if (auto* reject = dynamic_cast<ServerConnectRejectPacket*>(packet.get()))
            {
                reject->clientTag = int32_t(tag);
            }
            else if (auto* announcement = dynamic_cast<ServerAnnouncePacket*>(packet.get()))
            {
                announcement->timestamp = client.searched;
            }
        }
        if (auto* ack = dynamic_cast<ServerConnectAckPacket*>(packet.get()); ack != nullptr && (how & 2) != 0)
        {
            ack->serverAddress = IPVNetworkAddress(kServer, ack->serverAddress.GetPort());
        }
        client.control->Give(packet.release());
        ++packets;
    }
    const size_t updates = 2 + packets / Socket::kMaxDrainPackets;
    Frames(engine, client, updates, frameMs);

    // The link hears from where the acknowledgement pointed it, signed as the server signs: with
    // the agreed key once there is one.
    const NetworkConnection* link = client.GetServerConnection();
    if (link != nullptr && link->GetSocket() == client.feed)
    {
        const IPVNetworkAddress peer = IPVNetworkAddress::FromNetworkAddress(link->GetRemoteAddress());
        fuzz::FeedConnection signer(IPVNetworkAddress(), -1);
        if ((how & 0x40) == 0 && !link->GetKeyList().empty())
        {
            signer.AddKey(link->GetKeyList().back());
            signer.CleanKeyList();
        }
        for (std::unique_ptr<NetPacket>& packet :
             fuzz::Split(datagram.data(), uint32_t(datagram.size()), peer.IsValid() ? peer : kServer, 0))
        {
            if (packet->GetReceiveBuffer() != nullptr)
            {
                signer.SignPacket(packet->GetReceiveBuffer(), packet->GetReceiveBufferSize());
            }
            client.feed->Give(packet.release());
        }
        Frames(engine, client, updates, frameMs);
    }
    if ((how & 0x20) != 0)
    {
        Frames(engine, client, 1, uint32_t(ClientAddressResolver::kAttemptTimeout) + 1);
        Frames(engine, client, 1, 0);
    }
    return 0;
}
