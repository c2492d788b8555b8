// Datagrams on a hosting server's control socket, from anyone. The first byte picks the
// server's mode (bits 0-1: LAN, internet or not hosting) and how the rest arrives: with bit 4
// set, as the datagram's own bytes, so the decompression itself is fuzzed; clear, as the
// packets, compressed here, so that mutations reach the packet readers. The datagram is split,
// answered by the server and handed to the handshakes in progress, as a frame's update does,
// and every update keeps the server's bounds: one answer of a kind to an address, the live
// handshakes within their limit, the lines of each kind within theirs. Nothing is sent
// anywhere: answers go to a socket that records them.
#include "net/connectionmanager.h"
#include "net/enginepacketcreator.h"
#include "net/netpacket.h"
#include "net/socket.h"
#include "net/udpsocket.h"
#include "netmanagers.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

using namespace GAME;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size - 1 > Socket::kReceiveBufferSize)
    {
        return 0;
    }
    static EnginePacketCreator creator;
    fuzz::CountingEngine& engine = fuzz::NetEngine(creator);
    engine.ClearLines();
    std::vector<uint8_t> datagram(data + 1, data + size);
    if ((data[0] & 0x10) == 0)
    {
        UdpSocket packer(kAddressIPv4, ServerConnectionManager::kControlSocketMTU);
        uint32_t length = uint32_t(datagram.size());
        const uint8_t* packed = packer.Compress(datagram.data(), length);
        if (packed == nullptr)
        {
            return 0;
        }
        datagram.assign(packed, packed + length);
    }
    const IPVNetworkAddress sender(kAddressIPv4, "127.0.0.1", 0x3412);
    fuzz::FuzzServer server(NetworkMode((data[0] & 3) % 3),
                            IPVNetworkAddress(kAddressIPv4, "127.0.0.2", 0x3412), kLinkStateEnabled);
    size_t packets = 0;
    for (std::unique_ptr<NetPacket>& packet :
         fuzz::Split(datagram.data(), uint32_t(datagram.size()), sender, -1))
    {
        server.control->Give(packet.release());
        ++packets;
    }
    for (size_t i = 0; i < 2 + packets / Socket::kMaxDrainPackets; ++i)
    {
        server.CheckedUpdate();
    }
    engine.CheckLineLimits();
    return 0;
}
