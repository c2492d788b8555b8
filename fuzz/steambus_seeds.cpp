// Seeds for the platform stand-in's bus datagrams, written by its own writer.
#include "platform/steam/steamnetworking.h"
#include "seedfile.h"

#include <filesystem>
#include <fstream>
#include <vector>

using namespace GAME;

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    SteamNetworking::BusDatagram message;
    message.sendType = k_EP2PSendReliable;
    message.sender = 0x0110000100000457ull;
    message.receiver = 0x0110000100000458ull;
    message.channel = 3;
    message.message = {'h', 'e', 'l', 'l', 'o'};
    SteamNetworking::BusDatagram close = message;
    close.kind = SteamNetworking::kBusClose;
    close.message.clear();
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
    } seeds[] = {
        {"message", SteamNetworking::WriteBusDatagram(message)},
        {"close", SteamNetworking::WriteBusDatagram(close)},
    };
    for (const auto& seed : seeds)
    {
        fuzz::SaveSeed(dir / seed.name, seed.bytes);
    }
    return 0;
}
