#pragma once
// What anyone may send a hosting server's control socket, written by the engine's own packet
// classes for the seed writers: a LAN query, a ping and a connect request whose key offer is the
// built-in group's; and the two forms of a seed for the targets that take a mode byte and a
// datagram.
#include "net/connectpackets.h"
#include "net/diffiehellman.h"
#include "net/linkpackets.h"
#include "net/udpsocket.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace GAME::fuzz
{

inline ClientServerQueryPacket SeedQuery()
{
    ClientServerQueryPacket query;
    query.clientAddress = IPVNetworkAddress(kAddressIPv4, "127.0.0.1", 0x3412);
    query.timestamp = 123456;
    return query;
}

inline PingPacket SeedPing()
{
    PingPacket ping;
    ping.timestamp = 99;
    return ping;
}

inline ServerConnectRequestPacket SeedRequest()
{
    ServerConnectRequestPacket request;
    request.clientAddress = SeedQuery().clientAddress;
    request.clientControlPort = 0x3412;
    request.clientTag = 77;
    request.networkVersion = 12;
    if (const auto keys = DiffieHellman::CreateBuiltIn())
    {
        keys->AppendKeyParams(request.keyParams);
        keys->AppendPublicKey(request.key);
    }
    return request;
}

inline std::vector<uint8_t> Image(NetPacket& packet)
{
    const uint32_t size = packet.PrepareOutBuffer();
    return std::vector<uint8_t>(packet.GetOutBuffer(), packet.GetOutBuffer() + size);
}

// The packets as one datagram after the mode byte, twice: as they stand (the file's name with
// "_packets" after it), and compressed as the sockets compress them, with bit 4 of the mode byte
// set.
inline void SaveDatagramSeeds(const std::filesystem::path& file, uint8_t mode,
                              const std::vector<std::vector<uint8_t>>& packets)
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

struct DatagramSeed
{
    const char* name;
    uint8_t mode;
    std::vector<std::vector<uint8_t>> packets;
};

// Each seed in both forms, in the folder.
inline void SaveDatagramSeeds(const std::filesystem::path& dir, const std::vector<DatagramSeed>& seeds)
{
    for (const DatagramSeed& seed : seeds)
    {
        SaveDatagramSeeds(dir / seed.name, seed.mode, seed.packets);
    }
}

} // namespace GAME::fuzz
