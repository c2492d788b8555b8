// Datagrams on the link of a client that asked to join a server. The first byte says whether the
// server's acknowledgement has named the link's peer yet (bit 0); the rest is a run of packets,
// compressed here as a peer's socket compresses it, from that peer. It goes through the split,
// the sender check, fragment reassembly, the signature check, ordering and the link packets, and
// what the link delivers goes through the client manager's update to its own handling, the game's
// controller and the connect attempt. A link without its peer hears nobody; sequenced packets
// reach the game in strictly rising order; the link's store stays within its bounds; nothing
// outlives the client.
#include "net/connectionmanager.h"
#include "net/enginepacketcreator.h"
#include "net/netpacket.h"
#include "net/netpacketbuffer.h"
#include "net/networkconnection.h"
#include "net/udpsocket.h"
#include "netmanagers.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

using namespace GAME;

namespace
{

// A game program's packet: a number and a text.
class NotePacket : public NetPacket
{
public:
    NotePacket() : NetPacket(kChatPacket) {}
    bool CopyInbound(const uint8_t* bytes, int32_t length) override
    {
        NetPacketInBuffer in(GetHeader(), bytes, length);
        int32_t number = 0;
        std::string text;
        in.Remove(&number);
        in.RemoveRaw(text);
        return !in.HasFailed();
    }
};

class FuzzCreator : public NetworkPacketCreatorBase
{
public:
    NetPacket* CreatePacket(PACKET_TYPE type) override
    {
        return type == kChatPacket ? new NotePacket() : CreateEnginePacket(type);
    }
};

// Takes what the client accepts; sequenced packets must come in rising order.
class OrderController : public fuzz::CheckingController
{
public:
    void ProcessPacket(NetPacket& packet) override
    {
        fuzz::CheckingController::ProcessPacket(packet);
        const NetPacketHeader& header = packet.GetHeader();
        if (!header.outOfBand)
        {
            if (uint32_t(header.sequence) <= last)
            {
                abort();
            }
            last = uint32_t(header.sequence);
        }
    }
    uint32_t last = 0;
};

// A LAN client on the loopback interface, its attempt started towards a server control port.
class JoiningClient : public ClientConnectionManager
{
public:
    JoiningClient()
    {
        mNetworkMode = kNetworkModeLAN;
        mLocalAddress = IPVNetworkAddress(kAddressIPv4, "127.0.0.1", 0);
    }
    // What the server's acknowledgement does to the link.
    void Joined(const NetworkAddress& link)
    {
        mServerConnection->Connect(link);
        mConnectedToServer = true;
        mLocalHostId = 1;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size - 1 > Socket::kReceiveBufferSize)
    {
        return 0;
    }
    static FuzzCreator creator;
    fuzz::CountingEngine& engine = fuzz::NetEngine(creator);
    engine.ClearLines();
    static OrderController controller;
    controller.last = 0;
    controller.processed = 0;
    controller.expectedSender = 0;
    engine.SetNetworkController(&controller);
    const bool joined = (data[0] & 1) != 0;
    const IPVNetworkAddress localhost(kAddressIPv4, "127.0.0.1", 0);
    // The server's link is a port nobody reads: what the client answers goes nowhere. Its
    // control port is elsewhere, so nothing on the link passes for the server's answer.
    UdpSocket serverLink(kAddressIPv4, 1400);
    if (!serverLink.Bind(localhost))
    {
        return 0;
    }
    {
        JoiningClient client;
        if (!client.ConnectToLANServer(IPVNetworkAddress(kAddressIPv4, "127.0.0.2", 0x3412), L""))
        {
            engine.SetNetworkController(nullptr);
            return 0;
        }
        if (joined)
        {
            client.Joined(serverLink.GetLocalAddress());
        }
        auto* socket = dynamic_cast<UdpSocket*>(client.GetServerConnection()->GetSocket());
        uint32_t length = uint32_t(size - 1);
        const uint8_t* packed = socket->Compress(data + 1, length);
        if (packed != nullptr)
        {
            const std::unique_ptr<uint8_t[]> datagram(new uint8_t[length]);
            std::copy(packed, packed + length, datagram.get());
            socket->AcceptDatagram(datagram.get(), length,
                                   IPVNetworkAddress::FromNetworkAddress(serverLink.GetLocalAddress()));
            for (int update = 0; update < 10; ++update)
            {
                client.Update(0);
                fuzz::CheckStoreBound(*client.GetServerConnection());
            }
        }
        // Until the acknowledgement names the link's peer, nothing on it is acted on.
        if (!joined && (controller.processed != 0 || client.GetConnectAttempt() == nullptr))
        {
            abort();
        }
    }
    engine.SetNetworkController(nullptr);
    engine.CheckLineLimits();
    return 0;
}
