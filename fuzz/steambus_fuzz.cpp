// Datagrams on the platform stand-in's peer-to-peer bus: any bytes through its reader. What it
// accepts must write back to exactly the bytes it read.
#include "platform/steam/steamnetworking.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace GAME;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SteamNetworking::BusDatagram datagram;
    if (SteamNetworking::ReadBusDatagram(data, size, datagram) &&
        SteamNetworking::WriteBusDatagram(datagram) != std::vector<uint8_t>(data, data + size))
    {
        std::abort();
    }
    return 0;
}
