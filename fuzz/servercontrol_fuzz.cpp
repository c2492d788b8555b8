// Datagrams on a hosting server's control socket: the first byte picks the server's mode (LAN,
// internet or not hosting), the rest is one compressed datagram as it arrives from anyone. It
// is split into packets, answered by the server and handed to the handshakes in progress, as a
// frame's update does. Nothing is sent anywhere: answers go to a socket that drops them.
#include "net/connectionmanager.h"
#include "net/enginepacketcreator.h"
#include "net/netpacket.h"
#include "net/socket.h"
#include "net/udpsocket.h"
#include "packetengine.h"

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace GAME;

namespace
{

// Takes whatever the server answers and keeps none of it.
class SinkSocket : public Socket
{
public:
    SinkSocket() : Socket(kUdp) {}
    int32_t Transmit(const void*, int32_t length, uint32_t, bool) override { return length; }
    bool Connect(const NetworkAddress&) override { return true; }
    bool Bind(const NetworkAddress&) override { return true; }
    const NetworkAddress& GetLocalAddress() const override { return mAddress; }
    const NetworkAddress& GetRemoteAddress() const override { return mAddress; }
    NetPacket* Receive() override { return nullptr; }
    void Disconnect() override {}

private:
    IPVNetworkAddress mAddress;
};

class FuzzServer : public ServerConnectionManager
{
public:
    explicit FuzzServer(NetworkMode mode) { mNetworkMode = mode; }
    ~FuzzServer() override { mNetworkMode = kNetworkModeNotInitialized; }

    void Deliver(NetPacket& packet)
    {
        packet.FinishObjectProcessing();
        HandleControlSocketPacket(&mSink, &packet);
        for (size_t i = 0; i < GetAddressResolvers().size(); ++i)
        {
            GetAddressResolvers()[i]->HandlePacket(&packet);
        }
    }

private:
    SinkSocket mSink;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size - 1 > Socket::kReceiveBufferSize)
    {
        return 0;
    }
    static EnginePacketCreator creator;
    PacketEngine(creator);
    FuzzServer server(NetworkMode(data[0] % 3));
    UdpSocket socket(kAddressIPv4, ServerConnectionManager::kControlSocketMTU);
    const IPVNetworkAddress sender(kAddressIPv4, "127.0.0.1", 0x3412);
    socket.AcceptDatagram(data + 1, uint32_t(size - 1), sender);
    while (NetPacket* packet = socket.Receive())
    {
        const std::unique_ptr<NetPacket> owned(packet);
        server.Deliver(*packet);
    }
    return 0;
}
