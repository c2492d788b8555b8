// Seeds for a hosting server's control socket: a mode byte, then a datagram of packets written
// by the engine's own writers, compressed as the sockets compress them (bit 4 of the mode byte)
// or as they stand: queries, pings, an honest connect request, a verify, a platform login
// ticket and announcements.
#include "controlseeds.h"
#include "net/linkpackets.h"
#include "net/serverannouncepacket.h"
#include "net/steamauthpackets.h"
#include "seedfile.h"

#include <filesystem>
#include <string>
#include <vector>

using namespace GAME;

using fuzz::Image;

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
        fuzz::SaveDatagramSeeds(dir / (prefix + "query"), mode, {Image(query)});
        fuzz::SaveDatagramSeeds(dir / (prefix + "ping"), mode, {Image(ping)});
        fuzz::SaveDatagramSeeds(dir / (prefix + "request_verify"), mode,
                                {Image(request), Image(request), Image(verify)});
        fuzz::SaveDatagramSeeds(dir / (prefix + "steam"), mode,
                                {Image(steamRequest), Image(verify), Image(ticket)});
        fuzz::SaveDatagramSeeds(dir / (prefix + "mixed"), mode,
                                {Image(announce), Image(stray), Image(query), Image(ping)});
        fuzz::SaveDatagramSeeds(dir / (prefix + "packed"), mode, packed);
    }
    return 0;
}
