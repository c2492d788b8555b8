// Datagrams on the link of a client that asked to join a server. The first byte says whether the
// server's acknowledgement has named the link's peer yet (bit 0); the rest is a run of packets,
// compressed here as a peer's socket compresses it, from that peer. It goes through the split,
// the sender check, fragment reassembly, the signature check, ordering and the link packets, and
// what the link delivers goes through the client manager's update to its own handling, the game's
// controller and the connect attempt. A link without its peer hears nobody and answers nothing
// beyond what it was sent; sequenced packets reach the game in strictly rising order; what the
// link sends its peer (a joined client's link has a store of packets for it to ask for again)
// stays within what a link sends again and controls in an update; the link's stores stay within
// their bounds; nothing outlives the client.
#include "linkstore.h"
#include "net/connectionmanager.h"
#include "net/enginepacketcreator.h"
#include "net/netpacket.h"
#include "net/netpacketbuffer.h"
#include "net/networkconnection.h"
#include "net/udpsocket.h"
#include "netmanagers.h"
#include "platform/datagramsocket.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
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

// The bytes of every datagram waiting at the socket, read off its handle.
uint64_t ReadBytes(const UdpSocket& socket)
{
    static uint8_t buffer[65536];
    uint64_t bytes = 0;
    uint8_t wire[128];
    for (int length;
         (length = ReceiveDatagram(socket.GetSocketHandle(), buffer, int(sizeof buffer), wire)) >= 0;)
    {
        bytes += uint32_t(length);
    }
    return bytes;
}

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
    // The server's link is a port that only counts what the client answers. Its control port
    // is elsewhere, so nothing on the link passes for the server's answer.
    UdpSocket serverLink(kAddressIPv4, 1400);
    if (!serverLink.Bind(localhost))
    {
        return 0;
    }
    // Room for what a faulty link floods it with, so that little of it is lost uncounted.
    SetDatagramBufferSize(serverLink.GetSocketHandle(), false, 4 << 20);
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
            // A joined client has sent its server packets to ask for again; they have left.
            if (joined)
            {
                fuzz::FillTransmitStore(*client.GetServerConnection(), 1);
                socket->FlushSendQueue();
                ReadBytes(serverLink);
            }
            uint64_t back = 0;
            for (int update = 0; update < 10; ++update)
            {
                client.Update(0);
                fuzz::CheckStoreBound(*client.GetServerConnection());
                // A link that has no peer yet sends nobody more than it was sent; its peer gets
                // no more in an update than a link sends again and controls in one.
                const uint64_t window = ReadBytes(serverLink);
                back += window;
                if (joined ? window > fuzz::kLinkBytesPerUpdate : back > length)
                {
                    std::fprintf(stderr, "the client's link sent %llu bytes back for %u\n",
                                 static_cast<unsigned long long>(joined ? window : back), unsigned(length));
                    abort();
                }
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
