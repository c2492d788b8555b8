// Seeds for the platform stand-in's bus datagrams, written by its own writer: plain messages and
// closes, and messages carrying compressed runs of packets on the control channel and on a link's.
#include "net/linkpackets.h"
#include "net/udpsocket.h"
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
    // A heartbeat and a ping, as a peer's socket compresses them.
    std::vector<uint8_t> run;
    HeartbeatPacket beat;
    PingPacket ping;
    for (NetPacket* packet : {static_cast<NetPacket*>(&beat), static_cast<NetPacket*>(&ping)})
    {
        const uint32_t size = packet->PrepareOutBuffer();
        run.insert(run.end(), packet->GetOutBuffer(), packet->GetOutBuffer() + size);
    }
    UdpSocket packer(kAddressIPv4, 1400);
    uint32_t length = uint32_t(run.size());
    const uint8_t* packed = packer.Compress(run.data(), length);
    SteamNetworking::BusDatagram packets = message;
    packets.message.assign(packed, packed + (packed != nullptr ? length : 0));
    packets.channel = 0;
    SteamNetworking::BusDatagram onLink = packets;
    onLink.channel = 5;
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
    } seeds[] = {
        {"message", SteamNetworking::WriteBusDatagram(message)},
        {"close", SteamNetworking::WriteBusDatagram(close)},
        {"packets_control", SteamNetworking::WriteBusDatagram(packets)},
        {"packets_link", SteamNetworking::WriteBusDatagram(onLink)},
    };
    for (const auto& seed : seeds)
    {
        fuzz::SaveSeed(dir / seed.name, seed.bytes);
    }
    return 0;
}
