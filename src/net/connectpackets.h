#pragma once
// The packets that find a server and make a connection: the LAN query, the connect request,
// its acceptance or refusal, and the client's verification that ends the handshake. All are
// system packets (class 2).
//
// Payloads after the 16-byte header, little-endian; an address is the 128 storage bytes of an
// IPVNetworkAddress, a text a u32 length and its bytes, a wide text a u32 count and UTF-16LE
// units, a list a u32 count and its elements (u32 numbers or bytes), a flag one byte:
//   ClientServerQuery      address, i32 timestamp, flag pvp                 (149 bytes)
//   ServerConnectRequest   i32 control port, address, i32 tag, wide password, i32 network
//                          version, i32 database checksum, number list unique ids, u64 Steam
//                          id, i32 Steam channel, byte list key parameters, byte list key,
//                          wide mod name, wide map name, i32 map checksum, i32 player level,
//                          flag hardcore
//   ServerConnectAck       i32 host id, address, i32 tag, byte list key
//   ServerConnectReject    i32 tag, text reason
//   ConnectionVerify       i32 tag, address, u64 Steam id                   (156 bytes)
// Lists read are appended to what the packet holds, so a reader starts from a new packet.
#include "net/netpacket.h"
#include "net/networkaddress.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME
{

// A client's LAN search; the server answers with its announcement.
class ClientServerQueryPacket : public NetPacket
{
public:
    ClientServerQueryPacket();
    uint32_t PrepareOutBuffer() override;
    bool CopyInbound(const uint8_t* bytes, int32_t length) override;
    std::string GetPacketDescription(bool offsetIndex) const override;

    // The querying client's local address and listening port.
    IPVNetworkAddress clientAddress;
    // The client's machine time when sending; the announcement echoes it.
    int32_t timestamp = 0;
    bool pvp = false;
};

class ServerConnectRequestPacket : public NetPacket
{
public:
    ServerConnectRequestPacket();
    uint32_t PrepareOutBuffer() override;
    bool CopyInbound(const uint8_t* bytes, int32_t length) override;
    // The password is shown as a placeholder; its bytes still count in the offset index.
    std::string GetPacketDescription(bool offsetIndex) const override;

    // The client manager's listening port; 0 over Steam.
    int32_t clientControlPort = 0;
    // Empty over Steam.
    IPVNetworkAddress clientAddress;
    int32_t clientTag = 0;
    // Never logged or described.
    std::wstring password;
    int32_t networkVersion = 0;
    int32_t databaseChecksum = 0;
    // The player's identity words, which the ban list compares.
    std::vector<uint32_t> uniqueIds;
    uint64_t steamId = 0;
    int32_t steamChannel = 0;
    // Two key-agreement blobs: the generator, then the modulus.
    std::vector<uint8_t> keyParams;
    // The client's public key-agreement value as one blob.
    std::vector<uint8_t> key;
    std::wstring modName;
    std::wstring mapName;
    // Adler-32 of the client's map file; 0 when it cannot be opened.
    int32_t mapChecksum = 0;
    int32_t playerLevel = 0;
    bool playerHardcore = false;
};

class ServerConnectAckPacket : public NetPacket
{
public:
    ServerConnectAckPacket();
    uint32_t PrepareOutBuffer() override;
    bool CopyInbound(const uint8_t* bytes, int32_t length) override;
    std::string GetPacketDescription(bool offsetIndex) const override;

    // The host id the client is given; it travels in the header of every later packet.
    int32_t clientHostId = 0;
    // The address of the server's connection for this client.
    IPVNetworkAddress serverAddress;
    int32_t clientTag = 0;
    // The server's public key-agreement value as one blob.
    std::vector<uint8_t> key;
};

class ServerConnectRejectPacket : public NetPacket
{
public:
    ServerConnectRejectPacket();
    uint32_t PrepareOutBuffer() override;
    bool CopyInbound(const uint8_t* bytes, int32_t length) override;
    std::string GetPacketDescription(bool offsetIndex) const override;

    int32_t clientTag = 0;
    // The rejection reason's name.
    std::string reason;
};

class ConnectionVerifyPacket : public NetPacket
{
public:
    ConnectionVerifyPacket();
    uint32_t PrepareOutBuffer() override;
    bool CopyInbound(const uint8_t* bytes, int32_t length) override;
    std::string GetPacketDescription(bool offsetIndex) const override;

    int32_t clientTag = 0;
    // Empty as the client sends it.
    IPVNetworkAddress clientAddress;
    // The client's Steam id over Steam, else 0.
    uint64_t steamId = 0;
};

} // namespace GAME
