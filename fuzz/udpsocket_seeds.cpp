// Seeds for received datagrams: a byte that sets the receivers up, then runs of packets written
// by the engine's own writers, either as they stand (the target compresses them) or compressed
// as the sockets compress them (the peer-to-peer socket's messages are the same datagrams).
#include "controlseeds.h"
#include "net/linkpackets.h"
#include "net/netpacket.h"
#include "net/netpacketbuffer.h"
#include "net/steamsocket.h"
#include "net/udpsocket.h"
#include "seedfile.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

std::vector<uint8_t> Probe(const std::string& text, const std::wstring& wide)
{
    NetPacket packet(kChatPacket);
    NetPacketOutBuffer out(packet);
    out.AddRaw(text);
    out.Add(wide);
    const IPVNetworkAddress address(kAddressIPv6, "::1", 0x3412);
    out.Add(&address);
    out.Add16Bit(0xFFFFu);
    const uint32_t size = out.Done(false);
    return std::vector<uint8_t>(packet.GetOutBuffer(), packet.GetOutBuffer() + size);
}

std::vector<uint8_t> Image(NetPacket& packet)
{
    const uint32_t size = packet.PrepareOutBuffer();
    return std::vector<uint8_t>(packet.GetOutBuffer(), packet.GetOutBuffer() + size);
}

std::vector<uint8_t> Run(const std::vector<std::vector<uint8_t>>& images)
{
    std::vector<uint8_t> run;
    for (const auto& image : images)
    {
        run.insert(run.end(), image.begin(), image.end());
    }
    return run;
}

// Bit 4 of the first byte: the rest is the compressed datagram; clear, the packets themselves.
constexpr uint8_t kRaw = 0x10;

void Save(const std::filesystem::path& file, uint8_t how, const std::vector<uint8_t>& datagram,
          Socket* socket)
{
    std::vector<uint8_t> seed{how};
    if (socket == nullptr)
    {
        seed.insert(seed.end(), datagram.begin(), datagram.end());
        fuzz::SaveSeed(file, seed);
        return;
    }
    uint32_t length = uint32_t(datagram.size());
    const uint8_t* packed = socket->Compress(datagram.data(), length);
    if (packed != nullptr)
    {
        seed.insert(seed.end(), packed, packed + length);
        fuzz::SaveSeed(file, seed);
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    const std::vector<uint8_t> one = Probe("hello", L"w\u00e9lt");
    std::vector<uint8_t> three = one;
    for (const auto& more : {Probe("", L""), Probe(std::string(300, 'x'), L"\U0001F600")})
    {
        three.insert(three.end(), more.begin(), more.end());
    }
    UdpSocket udp(kAddressIPv4, 1400);
    SteamSocket steam;
    Save(dir / "one_raw", kRaw, one, &udp);
    Save(dir / "three_raw", kRaw | 0x0C, three, &udp);
    std::vector<uint8_t> steamRun = Probe("steam", L"p\u00e4er");
    const std::vector<uint8_t> second = Probe("to peer", L"");
    steamRun.insert(steamRun.end(), second.begin(), second.end());
    Save(dir / "steam_two_raw", kRaw | 0x01, steamRun, &steam);
    Save(dir / "three", 0x04, three, nullptr);

    // What a joining client and a joined host send, and what anyone may send a server.
    ClientServerQueryPacket query = fuzz::SeedQuery();
    PingPacket ping = fuzz::SeedPing();
    ServerConnectRequestPacket request = fuzz::SeedRequest();
    ClientReadyPacket ready;
    ready.SetHostID(1);
    ClientDisconnectPacket leave;
    leave.SetHostID(1);
    LinkMTUTestPacket probe;
    probe.payload.assign(40, 7);
    probe.SetHostID(1);
    HeartbeatPacket beat;
    beat.SetHostID(1);
    const std::vector<uint8_t> questions = Run({Image(ping), Image(query), Image(ping), Image(query)});
    const std::vector<uint8_t> host =
        Run({Image(beat), Image(ready), Image(probe), Image(request), Image(leave)});
    for (uint8_t how = 0; how < 16; how += 5)
    {
        Save(dir / ("questions_" + std::to_string(how)), how, questions, nullptr);
        Save(dir / ("host_" + std::to_string(how)), how, host, nullptr);
    }
    return 0;
}
