// Seeds for the player login packets, written by the engine's own packet writers: a request
// with a ticket as the platform issues one, an empty one, and an authorization and a refusal.
#include "net/steamauthpackets.h"

#include <filesystem>
#include <fstream>
#include <string>

using namespace GAME;

namespace
{

void Save(const std::filesystem::path& file, NetPacket& packet)
{
    const uint32_t size = packet.PrepareOutBuffer();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(packet.GetOutBuffer()), std::streamsize(size));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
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
