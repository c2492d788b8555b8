// Seeds for received datagrams: runs of packets written by the engine's own writers and
// compressed as the sockets compress them (the peer-to-peer socket's messages are the same
// datagrams).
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

void Save(const std::filesystem::path& file, const std::vector<uint8_t>& datagram, Socket& socket)
{
    uint32_t length = uint32_t(datagram.size());
    const uint8_t* packed = socket.Compress(datagram.data(), length);
    if (packed != nullptr)
    {
        fuzz::SaveSeed(file, packed, size_t(length));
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
    Save(dir / "one", one, udp);
    Save(dir / "three", three, udp);
    std::vector<uint8_t> steamRun = Probe("steam", L"p\u00e4er");
    const std::vector<uint8_t> second = Probe("to peer", L"");
    steamRun.insert(steamRun.end(), second.begin(), second.end());
    Save(dir / "steam_two", steamRun, steam);
    return 0;
}
