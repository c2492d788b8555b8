// Seeds for a hosting server's control socket: a mode byte, then a datagram of packets written
// by the engine's own writers, compressed as the sockets compress them (bit 4 of the mode byte)
// or as they stand: queries, pings, an honest connect request, a verify, a platform login
// ticket and announcements.
#include "controlseeds.h"
#include "net/linkpackets.h"
#include "net/serverannouncepacket.h"
#include "net/steamauthpackets.h"
#include "net/udpsocket.h"
#include "seedfile.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

std::vector<uint8_t> Image(NetPacket& packet)
{
    const uint32_t size = packet.PrepareOutBuffer();
    return std::vector<uint8_t>(packet.GetOutBuffer(), packet.GetOutBuffer() + size);
}

void Save(const std::filesystem::path& file, uint8_t mode, const std::vector<std::vector<uint8_t>>& packets)
{
    std::vector<uint8_t> datagram;
    for (const auto& image : packets)
    {
        datagram.insert(datagram.end(), image.begin(), image.end());
    }
    std::ofstream(file.string() + "_packets", std::ios::binary)
        .write(reinterpret_cast<const char*>(&mode), 1)
        .write(reinterpret_cast<const char*>(datagram.data()), std::streamsize(datagram.size()));
    UdpSocket socket(kAddressIPv4, 65507);
    uint32_t length = uint32_t(datagram.size());
    const uint8_t* packed = socket.Compress(datagram.data(), length);
    if (packed == nullptr)
    {
        return;
    }
    const uint8_t raw = mode | 0x10;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&raw), 1);
    out.write(reinterpret_cast<const char*>(packed), std::streamsize(length));
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }

    ClientServerQueryPacket query = fuzz::SeedQuery();
    PingPacket ping = fuzz::SeedPing();
    ServerConnectRequestPacket request = fuzz::SeedRequest();
    request.password = L"pw";
    request.uniqueIds = {1, 2, 3};
    request.modName = L"main";
    request.mapName = L"caves";
    request.playerLevel = 3;
    ServerConnectRequestPacket steamRequest = request;
    steamRequest.steamId = 0x0110000100000042ull;
    steamRequest.steamChannel = 1;

    ConnectionVerifyPacket verify;
    verify.clientTag = 77;
    SteamAuthRequestPacket ticket;
    ticket.ticket = {1, 2, 3, 4, 5};
    ticket.steamId = steamRequest.steamId;
    ServerAnnouncePacket announce;
    announce.version = "v";
    HeartbeatPacket stray;

    // Many questions in one datagram, as a forged source packs them.
    std::vector<std::vector<uint8_t>> packed;
    for (int i = 0; i < 40; ++i)
    {
        ServerConnectRequestPacket other = request;
        other.clientAddress = IPVNetworkAddress(kAddressIPv4, "10.0.0." + std::to_string(i), 1);
        packed.push_back(Image(ping));
        packed.push_back(Image(query));
        packed.push_back(Image(other));
    }

    for (uint8_t mode = 0; mode < 3; ++mode)
    {
        const std::string prefix = "mode" + std::to_string(mode) + "_";
        Save(dir / (prefix + "query"), mode, {Image(query)});
        Save(dir / (prefix + "ping"), mode, {Image(ping)});
        Save(dir / (prefix + "request_verify"), mode, {Image(request), Image(request), Image(verify)});
        Save(dir / (prefix + "steam"), mode, {Image(steamRequest), Image(verify), Image(ticket)});
        Save(dir / (prefix + "mixed"), mode, {Image(announce), Image(stray), Image(query), Image(ping)});
        Save(dir / (prefix + "packed"), mode, packed);
    }
    return 0;
}
