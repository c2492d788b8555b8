// Received datagrams. The first byte says how the rest arrives: with bit 4 set, as the datagram's
// own bytes, so the decompression itself is fuzzed; clear, as the packets, compressed here as a
// peer's socket compresses them, so that mutations reach the packet readers rather than zlib's
// checksum. Its bits 0-3 set the receivers up (see DeliverEverywhere). The datagram goes through
// the UDP socket's decompress-and-split path, with the engine's packet kinds and a game packet of
// texts and addresses to read: every packet that comes out is whole, none outlives its socket,
// and each is then handed on as a frame does, by a hosting server's control socket, a host's link
// and a client's link, within the bounds a frame keeps.
#include "net/enginepacketcreator.h"
#include "net/netpacket.h"
#include "net/netpacketbuffer.h"
#include "net/udpsocket.h"
#include "netmanagers.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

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
    if (size < 1 || size - 1 > Socket::kReceiveBufferSize)
    {
        return 0;
    }
    static FuzzCreator creator;
    fuzz::CountingEngine& engine = fuzz::NetEngine(creator);
    const uint8_t how = data[0];
    std::vector<uint8_t> datagram(data + 1, data + size);
    if ((how & 0x10) == 0)
    {
        UdpSocket packer(kAddressIPv4, 1400);
        uint32_t length = uint32_t(datagram.size());
        const uint8_t* packed = packer.Compress(datagram.data(), length);
        if (packed == nullptr)
        {
            return 0;
        }
        datagram.assign(packed, packed + length);
    }
    const IPVNetworkAddress sender(kAddressIPv4, "127.0.0.1", 0x3412);
    for (const std::unique_ptr<NetPacket>& packet :
         fuzz::Split(datagram.data(), uint32_t(datagram.size()), sender, -1))
    {
        if (packet->GetReceiveBufferSize() < NetPacketHeader::Size() ||
            packet->GetReceiveBufferSize() != uint32_t(packet->GetHeader().size) ||
            !(packet->GetHeader().address == sender))
        {
            abort();
        }
    }
    fuzz::DeliverEverywhere(engine, datagram.data(), uint32_t(datagram.size()), how);
    return 0;
}
