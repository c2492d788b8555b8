// Received datagrams: any bytes through the UDP socket's decompress-and-split path, with the
// engine's packet kinds and a game packet of texts and addresses to read. Every packet that
// comes out is whole, and none outlives the socket.
#include "net/enginepacketcreator.h"
#include "net/netpacket.h"
#include "net/netpacketbuffer.h"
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

// A game program's packet that reads every kind of variable-length value.
class ProbePacket : public NetPacket
{
public:
    ProbePacket() : NetPacket(kChatPacket) {}
    bool CopyInbound(const uint8_t* bytes, int32_t length) override
    {
        NetPacketInBuffer in(GetHeader(), bytes, length);
        std::string text;
        std::wstring wide;
        IPVNetworkAddress address;
        uint32_t word = 0;
        in.RemoveRaw(text);
        in.Remove(&wide);
        in.Remove(&address);
        in.Remove16Bit(&word);
        return !in.HasFailed();
    }
};

class FuzzCreator : public NetworkPacketCreatorBase
{
public:
    NetPacket* CreatePacket(PACKET_TYPE type) override
    {
        return type == kChatPacket ? new ProbePacket() : CreateEnginePacket(type);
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
    UdpSocket socket(kAddressIPv4, 1400);
    const IPVNetworkAddress sender(kAddressIPv4, "127.0.0.1", 0x3412);
    socket.AcceptDatagram(data, uint32_t(size), sender);
    while (NetPacket* packet = socket.Receive())
    {
        const std::unique_ptr<NetPacket> owned(packet);
        if (packet->GetReceiveBufferSize() < NetPacketHeader::Size() ||
            packet->GetReceiveBufferSize() != uint32_t(packet->GetHeader().size) ||
            !(packet->GetHeader().address == sender))
        {
            abort();
        }
    }
    return 0;
}
