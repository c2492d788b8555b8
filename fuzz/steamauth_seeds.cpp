// Seeds for the player login packets, written by the engine's own packet writers: a request
// with a ticket as the platform issues one, an empty one, and an authorization and a refusal.
#include "net/steamauthpackets.h"
#include "seedfile.h"

#include <filesystem>
#include <fstream>
#include <string>

using namespace GAME;

namespace
{

void Save(const std::filesystem::path& file, NetPacket& packet)
{
    const uint32_t size = packet.PrepareOutBuffer();
    fuzz::SaveSeed(file, packet.GetOutBuffer(), size_t(size));
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    constexpr uint64_t kPlayer = 0x0110000100000458ull;

    SteamAuthRequestPacket request;
    request.steamId = kPlayer;
    request.ticket.assign(20, 0x5A);
    Save(dir / "request", request);
    SteamAuthRequestPacket empty;
    Save(dir / "request-empty", empty);

    SteamAuthResponsePacket authorized;
    authorized.result = true;
    authorized.steamId = kPlayer;
    Save(dir / "authorized", authorized);
    SteamAuthResponsePacket refused;
    refused.reason = "SteamAuth";
    Save(dir / "refused", refused);
    return 0;
}
