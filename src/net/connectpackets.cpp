/*
 * Turns the packets of the connection handshake into wire bytes, back into fields and into
 * readable text. Each PrepareOutBuffer adds its fields through a NetPacketOutBuffer, and the
 * CopyInbound beside it removes them through a NetPacketInBuffer in the same order with the
 * matching calls. Nothing in a payload names its fields, so the two bodies must change together.
 * GetPacketDescription is a third, separately written list of fields, built with a
 * NetPacketDescriber, and a new field has to be added there by hand as well.
 */
#include "net/connectpackets.h"

#include "net/netpacketbuffer.h"
#include "net/netpacketdescriber.h"

namespace GAME
{

namespace
{

// What a description shows in place of a password that was given.
constexpr const char* kHiddenPassword = "<hidden>";

// The wire bytes of a wide text: its count and two bytes a unit.
int WideTextBytes(const std::wstring& text)
{
    // The count is written for an empty text too, which therefore takes 4 bytes; "abc" takes 4 + 2
    // * 3 = 10.
    return 4 + 2 * int(text.size());
}

// A heading, then each byte as a number from 0 to 255 covering its one byte; label(i) names
// the byte at i.
template <class Label>
void DescribeByteValues(NetPacketDescriber& describer, const char* heading, const std::vector<uint8_t>& bytes,
                        Label label)
{
    describer.Heading(heading, 0);
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        // to_string takes the byte as an int, so 255 comes out as "255" and not as a character.
        describer.InsertDescription(label(i), std::to_string(bytes[i]), 1, 1);
    }
}

// The address's text, covering its 128 wire bytes.
void DescribeAddress(NetPacketDescriber& describer, const char* label, const IPVNetworkAddress& address)
{
    // The size is taken from the storage member itself, so the covered bytes follow it if it ever
    // changes.
    describer.InsertDescription(label, address.ToString(), int(sizeof(IPVNetworkAddress::ipv_storage)), 0);
}

void DescribeKey(NetPacketDescriber& describer, const std::vector<uint8_t>& key)
{
    // The index goes into the label so that a byte can be found by its place: the third one is
    // "k[2]: ".
    DescribeByteValues(describer, "Key:", key, [](size_t i) { return "k[" + std::to_string(i) + "]: "; });
}

} // namespace

ClientServerQueryPacket::ClientServerQueryPacket() : NetPacket(kClientServerQueryPacket)
{
    // Set on construction, so a packet has its class before it is filled for sending or read into.
    mPacketClass = kPacketClassSystem;
}

uint32_t ClientServerQueryPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(*this);
    out.Add(&clientAddress);
    out.Add(timestamp);
    out.Add(&pvp);
    // The size is fixed: 16 bytes of header, 128 of address, 4 of timestamp and 1 of flag make
    // 149.
    return out.Done(false);
}

bool ClientServerQueryPacket::CopyInbound(const uint8_t* bytes, int32_t length)
{
    NetPacketInBuffer in(GetHeader(), bytes, length);
    in.Remove(&clientAddress);
    in.Remove(&timestamp);
    in.Remove(&pvp);
    // The reads above are not checked one by one; a failure in any of them shows here. After false
    // the fields must not be used, since some may come from the packet and others still hold what
    // they held before.
    return !in.HasFailed();
}

std::string ClientServerQueryPacket::GetPacketDescription(bool offsetIndex) const
{
    NetPacketDescriber describer(this, offsetIndex);
    DescribeAddress(describer, "Client IP Address: ", clientAddress);
    describer.Describe("Timestamp: ", timestamp, 0);
    describer.Describe("Pvp: ", pvp, 0);
    return describer.GetDescription();
}

ServerConnectRequestPacket::ServerConnectRequestPacket() : NetPacket(kServerConnectRequestPacket)
{
    mPacketClass = kPacketClassSystem;
}

uint32_t ServerConnectRequestPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(*this);
    // Texts and lists vary in length, so a field's offset depends on everything before it and only
    // reading from the front in this order finds it. With all of them empty the request is 205
    // bytes, header included; the 264 bytes of key parameters and 132 bytes of key that
    // DiffieHellman makes bring it to 601.
    out.Add(clientControlPort);
    out.Add(&clientAddress);
    out.Add(clientTag);
    out.Add(password);
    out.Add(networkVersion);
    out.Add(databaseChecksum);
    out.AddNumberList(uniqueIds);
    // The id goes out as its bytes in memory, which is the layout's little-endian order on a
    // little-endian machine.
    out.AddBytes(&steamId, sizeof steamId);
    out.Add(steamChannel);
    out.AddByteList(keyParams);
    out.AddByteList(key);
    out.Add(modName);
    out.Add(mapName);
    out.Add(mapChecksum);
    out.Add(playerLevel);
    out.Add(&playerHardcore);
    return out.Done(false);
}

bool ServerConnectRequestPacket::CopyInbound(const uint8_t* bytes, int32_t length)
{
    NetPacketInBuffer in(GetHeader(), bytes, length);
    in.Remove(&clientControlPort);
    in.Remove(&clientAddress);
    in.Remove(&clientTag);
    in.Remove(&password);
    in.Remove(&networkVersion);
    in.Remove(&databaseChecksum);
    // Numbers take four bytes an element and the two byte lists below take one, so each list needs
    // the call that matches how it was added.
    in.RemoveNumberList(uniqueIds);
    in.RemoveBytes(&steamId, sizeof steamId);
    in.Remove(&steamChannel);
    in.RemoveByteList(keyParams);
    // The bytes are appended: reading a 132-byte key into a packet that already holds one would
    // leave 264 bytes.
    in.RemoveByteList(key);
    in.Remove(&modName);
    in.Remove(&mapName);
    in.Remove(&mapChecksum);
    in.Remove(&playerLevel);
    in.Remove(&playerHardcore);
    return !in.HasFailed();
}

std::string ServerConnectRequestPacket::GetPacketDescription(bool offsetIndex) const
{
    NetPacketDescriber describer(this, offsetIndex);
    describer.Describe("Client Control Port: ", clientControlPort, 0);
    DescribeAddress(describer, "Client Address: ", clientAddress);
    describer.Describe("Client Tag: ", clientTag, 0);
    // The password never reaches a description (descriptions go to logs and dumps); the
    // placeholder still covers its wire bytes so the offsets after it stay true.
    describer.InsertDescription("Password: ", password.empty() ? std::string() : kHiddenPassword,
                                WideTextBytes(password), 0);
    describer.Describe("Network Version: ", networkVersion, 0);
    describer.Describe("Database Checksum: ", databaseChecksum, 0);
    describer.Describe("Map Checksum: ", mapChecksum, 0);
    describer.Heading("Unique Id:", 0);
    for (const uint32_t id : uniqueIds)
    {
        describer.Describe("Id: ", id, 1);
    }
    // The index is ignored, so these bytes share one label, unlike those of the key.
    DescribeByteValues(describer, "Key Params:", keyParams, [](size_t) { return std::string("Param: "); });
    DescribeKey(describer, key);
    describer.Describe("Mod Name: ", modName, 0);
    describer.Describe("Map Name: ", mapName, 0);
    describer.Describe("Player Level: ", playerLevel, 0);
    describer.Describe("Player hardcore:", playerHardcore, 0);
    return describer.GetDescription();
}

ServerConnectAckPacket::ServerConnectAckPacket() : NetPacket(kServerConnectAckPacket)
{
    mPacketClass = kPacketClassSystem;
}

uint32_t ServerConnectAckPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(*this);
    out.Add(clientHostId);
    out.Add(&serverAddress);
    out.Add(clientTag);
    // With a 132-byte key the whole packet is 16 + 4 + 128 + 4 + 4 + 132 = 288 bytes.
    out.AddByteList(key);
    return out.Done(false);
}

bool ServerConnectAckPacket::CopyInbound(const uint8_t* bytes, int32_t length)
{
    NetPacketInBuffer in(GetHeader(), bytes, length);
    in.Remove(&clientHostId);
    in.Remove(&serverAddress);
    in.Remove(&clientTag);
    in.RemoveByteList(key);
    return !in.HasFailed();
}

std::string ServerConnectAckPacket::GetPacketDescription(bool offsetIndex) const
{
    NetPacketDescriber describer(this, offsetIndex);
    describer.Describe("Client HostID: ", clientHostId, 0);
    DescribeAddress(describer, "Server Address: ", serverAddress);
    describer.Describe("Client Tag: ", clientTag, 0);
    DescribeKey(describer, key);
    return describer.GetDescription();
}

ServerConnectRejectPacket::ServerConnectRejectPacket() : NetPacket(kServerConnectRejectPacket)
{
    mPacketClass = kPacketClassSystem;
}

uint32_t ServerConnectRejectPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(*this);
    out.Add(clientTag);
    // A narrow text takes one byte a character after its length, where a wide one takes two: a
    // reason of 5 characters takes 4 + 5 = 9 bytes and makes the whole packet 16 + 4 + 9 = 29.
    out.AddRaw(reason);
    return out.Done(false);
}

bool ServerConnectRejectPacket::CopyInbound(const uint8_t* bytes, int32_t length)
{
    NetPacketInBuffer in(GetHeader(), bytes, length);
    in.Remove(&clientTag);
    in.RemoveRaw(reason);
    return !in.HasFailed();
}

std::string ServerConnectRejectPacket::GetPacketDescription(bool offsetIndex) const
{
    NetPacketDescriber describer(this, offsetIndex);
    describer.Describe("Client Tag: ", clientTag, 0);
    describer.Describe("Reason for connect rejection: ", reason, 0);
    return describer.GetDescription();
}

ConnectionVerifyPacket::ConnectionVerifyPacket() : NetPacket(kConnectionVerifyPacket)
{
    mPacketClass = kPacketClassSystem;
}

uint32_t ConnectionVerifyPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(*this);
    // The tag comes before the address here, the other way round from the connect request.
    out.Add(clientTag);
    out.Add(&clientAddress);
    out.AddBytes(&steamId, sizeof steamId);
    return out.Done(false);
}

bool ConnectionVerifyPacket::CopyInbound(const uint8_t* bytes, int32_t length)
{
    NetPacketInBuffer in(GetHeader(), bytes, length);
    in.Remove(&clientTag);
    in.Remove(&clientAddress);
    // Fills the id in place; the size must be the one PrepareOutBuffer gave, 8 bytes.
    in.RemoveBytes(&steamId, sizeof steamId);
    return !in.HasFailed();
}

std::string ConnectionVerifyPacket::GetPacketDescription(bool offsetIndex) const
{
    NetPacketDescriber describer(this, offsetIndex);
    describer.Describe("Client Tag: ", clientTag, 0);
    DescribeAddress(describer, "Client IP Address: ", clientAddress);
    return describer.GetDescription();
}

} // namespace GAME
