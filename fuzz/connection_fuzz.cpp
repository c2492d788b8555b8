// Datagrams from the peer of a connected UDP connection (heartbeats off): any run of packets,
// compressed as a peer's socket compresses it, goes through the split, the sender check,
// fragment reassembly, the signature check, ordering and the link packets. Sequenced packets
// come out in strictly rising order, and nothing outlives the connection.
#include "net/enginepacketcreator.h"
#include "net/netpacket.h"
#include "net/netpacketbuffer.h"
#include "net/udpnetworkconnection.h"
#include "net/udpsocket.h"
#include "packetengine.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > Socket::kReceiveBufferSize)
    {
        return 0;
    }
    static FuzzCreator creator;
    PacketEngine(creator);
    const IPVNetworkAddress localhost(kAddressIPv4, "127.0.0.1", 0);
    UdpNetworkConnection connection(kNetworkModeLAN);
    // The peer is a port nobody reads: what the connection answers goes nowhere.
    UdpSocket peer(kAddressIPv4, 1400);
    if (!peer.Bind(localhost) || !connection.Bind(localhost) || !connection.Connect(peer.GetLocalAddress()))
    {
        return 0;
    }
    UdpSocket* socket = dynamic_cast<UdpSocket*>(connection.GetSocket());
    uint32_t length = uint32_t(size);
    const uint8_t* packed = socket->Compress(data, length);
    if (packed == nullptr)
    {
        return 0;
    }
    const std::unique_ptr<uint8_t[]> datagram(new uint8_t[length]);
    std::copy(packed, packed + length, datagram.get());
    socket->AcceptDatagram(datagram.get(), length,
                           IPVNetworkAddress::FromNetworkAddress(peer.GetLocalAddress()));
    connection.Update();
    connection.Update();
    uint32_t last = 0;
    while (NetPacket* packet = connection.GetNextPacket())
    {
        const std::unique_ptr<NetPacket> owned(packet);
        const NetPacketHeader& header = packet->GetHeader();
        if (!header.outOfBand)
        {
            if (uint32_t(header.sequence) <= last)
            {
                abort();
            }
            last = uint32_t(header.sequence);
        }
    }
    return 0;
}
