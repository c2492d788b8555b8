// A connection's cost per packet, end to end over 127.0.0.1: 100-byte sequenced packets are
// numbered, signed, stored, coalesced, compressed, sent, received, split, checked and ordered.
// Beside it, the same datagrams with nothing but the raw work: OpenSSL's HMAC-SHA1 of each
// packet, zlib's compress2 and uncompress, sendto and recvfrom.
#include "engine/core/timer.h"
#include "engine/engine.h"
#include "io/options.h"
#include "net/enginepacketcreator.h"
#include "net/linkpackets.h"
#include "net/netpacket.h"
#include "net/netpacketbuffer.h"
#include "net/networkpacketcreatorbase.h"
#include "net/socket.h"
#include "net/udpnetworkconnection.h"

#include "beside.h"
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace
{

using namespace GAME;

// Passes batches of packets between two connections in one process and counts what arrives, then
// does the signing, compression, socket calls and checking by hand for comparison. BlobPacket
// supplies the payload, and BlobCreator, installed in the engine, lets the receiving side make
// that class from a packet type. Both cases share the packet and batch sizes, so their rates
// compare packet for packet.
constexpr int kPacketSize = 100;
constexpr int kBatch = 12; // packets per frame: one datagram at the default MTU

// A fixed-size payload under the chat packet type. It works only together with BlobCreator, which
// maps that type back to this class.
class BlobPacket : public NetPacket
{
public:
    BlobPacket() : NetPacket(kChatPacket) {}
    uint32_t PrepareOutBuffer() override
    {
        NetPacketOutBuffer out(*this);
        out.AddBytes(mBytes, sizeof mBytes);
        return out.Done(false);
    }
    // Must take out exactly what PrepareOutBuffer put in. The result of RemoveBytes is passed on,
    // so a packet too short for the payload can be refused.
    bool CopyInbound(const uint8_t* bytes, int32_t length) override
    {
        NetPacketInBuffer in(GetHeader(), bytes, length);
        return in.RemoveBytes(mBytes, sizeof mBytes);
    }

private:
    // 100 - 16 = 84 bytes of payload, leaving 16 of the packet's 100 bytes for its header.
    uint8_t mBytes[kPacketSize - 16] = {};
};

class BlobCreator : public NetworkPacketCreatorBase
{
public:
    NetPacket* CreatePacket(PACKET_TYPE type) override
    {
        // Other types, such as the heartbeat answer sent below, still need the engine's own
        // classes.
        return type == kChatPacket ? new BlobPacket() : CreateEnginePacket(type);
    }
};

void BM_ConnectionSequenced(benchmark::State& state)
{
    Beside(state, "BM_RawUdpZlibHmac");
    // Received packets are made by the game program's creator, reached through the engine.
    static BlobCreator creator;
    // The library may call this function several times while it settles the iteration count, so
    // the engine is made once. It is never deleted, which keeps gEngine valid for later calls.
    static Engine* engine = []
    {
        Engine* made = new Engine();
        gEngine = made;
        made->SetNetPacketCreator(&creator);
        // Nothing a benchmark runs looks for a router beyond this machine.
        made->GetOptions()->SetBool(Options::kUPnPEnable, false);
        return made;
    }();
    (void)engine;
    // Port 0 lets the system choose a free port.
    const IPVNetworkAddress localhost(kAddressIPv4, "127.0.0.1", 0);
    UdpNetworkConnection sender(kNetworkModeLAN);
    UdpNetworkConnection receiver(kNetworkModeLAN);
    // The order matters: the chosen ports are known only after both binds, and each Connect needs
    // the other side's address. The first failure skips the remaining calls.
    if (!sender.Bind(localhost) || !receiver.Bind(localhost) ||
        !sender.Connect(receiver.GetSocket()->GetLocalAddress()) ||
        !receiver.Connect(sender.GetSocket()->GetLocalAddress()))
    {
        state.SkipWithError("no loopback sockets");
        return;
    }
    int64_t delivered = 0;
    int64_t frames = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
        {
            BlobPacket packet;
            sender.SendPacket(packet);
        }
        // One update per batch gives the twelve packets, 1200 bytes before compression, the chance
        // to share a datagram.
        sender.Update();
        const int64_t wanted = delivered + kBatch;
        // Arrival may take several updates. The limit of 1000 keeps a lost datagram from hanging
        // the run, and only packets really received are counted.
        for (int spin = 0; delivered < wanted && spin < 1000; ++spin)
        {
            receiver.Update();
            while (NetPacket* packet = receiver.GetNextPacket())
            {
                // CreatePacket allocates with new, and the packet handed out here is the caller's
                // to delete.
                delete packet;
                ++delivered;
            }
        }
        // The receiver's answer lets the sender forget what arrived, as a heartbeat's would.
        if (++frames % 64 == 0)
        {
            // Sent every 64 frames, or 768 packets when all arrive, so its cost is spread thinly
            // over the batches.
            HeartbeatResponsePacket answer;
            answer.remoteTimestamp = GetMachineTime();
            answer.ackSequenceNumber = int32_t(receiver.GetLastDeliveredSequence());
            receiver.SendPacket(answer);
            receiver.Update();
        }
    }
    state.SetItemsProcessed(delivered);
    state.SetBytesProcessed(delivered * kPacketSize);
}

void BM_RawUdpZlibHmac(benchmark::State& state)
{
    const int out = socket(AF_INET, SOCK_DGRAM, 0);
    const int in = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Binding with port 0 picks a free port, and getsockname writes it back into address, which
    // sendto uses as the destination.
    if (out < 0 || in < 0 || bind(in, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(in, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        state.SkipWithError("no loopback sockets");
        return;
    }
    const std::vector<uint8_t> key(16, 0x5A);
    std::vector<uint8_t> datagram(kBatch * kPacketSize, 0);
    std::vector<uint8_t> packed(65536);
    std::vector<uint8_t> received(65536);
    std::vector<uint8_t> unpacked(65536);
    int64_t delivered = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
        {
            uint8_t* packet = datagram.data() + i * kPacketSize;
            unsigned int size = 0;
            uint8_t digest[EVP_MAX_MD_SIZE];
            HMAC(EVP_sha1(), key.data(), int(key.size()), packet, kPacketSize, digest, &size);
            // Keeps 8 of the 20 SHA-1 bytes, at bytes 8 to 15 of each packet; for packet 3 that is
            // 308 to 315 of the datagram. These bytes are hashed again in the next round, so the
            // data changes every iteration.
            std::copy(digest, digest + 8, packet + 8);
        }
        // compress2 reads the capacity from this variable and overwrites it with the compressed
        // size, so it is reset for each datagram.
        uLongf packedSize = uLongf(packed.size());
        compress2(packed.data(), &packedSize, datagram.data(), uLong(datagram.size()), Z_DEFAULT_COMPRESSION);
        sendto(out, packed.data(), packedSize, 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // The socket is blocking, so this waits until a datagram arrives.
        const ssize_t got = recv(in, received.data(), received.size(), 0);
        uLongf unpackedSize = uLongf(unpacked.size());
        // A failed receive is passed on as length zero, not as a huge unsigned size.
        uncompress(unpacked.data(), &unpackedSize, received.data(), uLong(got > 0 ? got : 0));
        for (int i = 0; i < kBatch; ++i)
        {
            unsigned int size = 0;
            uint8_t digest[EVP_MAX_MD_SIZE];
            HMAC(EVP_sha1(), key.data(), int(key.size()), unpacked.data() + i * kPacketSize, kPacketSize,
                 digest, &size);
            // The digest is computed but not compared, so this loop measures the hashing alone.
            benchmark::DoNotOptimize(digest);
        }
        delivered += kBatch;
    }
    close(out);
    close(in);
    state.SetItemsProcessed(delivered);
    state.SetBytesProcessed(delivered * kPacketSize);
}

} // namespace

BENCHMARK(BM_ConnectionSequenced);
BENCHMARK(BM_RawUdpZlibHmac);
