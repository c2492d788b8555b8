#pragma once
// Every message of the game network: a 16-byte header, then a payload the packet class writes
// and reads itself.
//
// Wire header, little-endian: u16 size of the whole packet (header included), u8 type,
// u8 flags (bits 0-3 host id, bit 4 out of band, bits 5-7 zero), i32 sequence number, two i32
// authentication words (bytes 8-15).
#include "net/networkaddress.h"
#include "net/packettype.h"

#include <cstdint>
#include <memory>
#include <string>

namespace GAME
{

// Connection managers admit packets by class: game packets pass only on a link that is set up.
enum PACKET_CLASS : int32_t
{
    kPacketClassGame = 1,
    kPacketClassSystem = 2,
};

class NetPacket;
class NetworkPacketCreatorBase;

// A new packet of the type: the engine's packet creator's while an engine exists, else the
// fallback's; null when the chosen creator is missing or makes nothing of the type. Receiving
// transports create every packet this way.
NetPacket* CreateNetPacketOfType(PACKET_TYPE type, NetworkPacketCreatorBase* fallback);

class NetPacketHeader
{
public:
    static constexpr uint32_t Size() { return 16; }
    static constexpr uint32_t GetAuthenticationOffset() { return 8; }
    static constexpr uint32_t GetAuthenticationSize() { return 8; }

    // The wire form of the fields (the flag does not change the bytes); valid until the next call.
    const uint8_t* Serialize(bool flag);
    // Reads the six wire fields from 16 bytes; the sender stays what the transport set.
    void Deserialize(const uint8_t* bytes);

    int32_t size = 0;
    int32_t type = 0;
    int32_t hostId = 0;
    int32_t sequence = 0;
    bool outOfBand = false;
    int32_t authentication[2] = {0, 0};
    // The host the packet arrived from, as the receiving connection knows it (not the header's
    // claim); -1 while unknown. The host table's transports fill it.
    int32_t senderHostId = -1;
    // The sender's address, as the receiving transport saw it.
    IPVNetworkAddress address;
    // The sender's platform user, as the receiving peer-to-peer transport saw it; 0 on others.
    uint64_t senderSteamId = 0;
    // The number the receiving socket gave the datagram the packet came in: the packets of one
    // datagram share it. 0 for a packet no socket split.
    uint32_t datagram = 0;

private:
    uint8_t mWire[16] = {};
};

class NetPacket
{
public:
    explicit NetPacket(PACKET_TYPE type);
    virtual ~NetPacket();

    // Builds the out buffer from the packet's fields; its size (0: nothing built).
    virtual uint32_t PrepareOutBuffer() { return 0; }
    virtual const uint8_t* GetOutBuffer() const { return mOutBuffer.get(); }
    virtual uint32_t GetOutBufferSize() const { return mOutBufferSize; }
    // Reads the fields from the received wire form; false when the bytes are malformed.
    virtual bool CopyInbound(const uint8_t*, int32_t) { return true; }
    virtual std::string GetPacketDescription(bool) const { return "Description Not Available"; }
    // Whether the packet may go to that host.
    virtual bool CheckObjects(int32_t) { return true; }
    // Completes the packet's object references once it has been read.
    virtual void FinishObjectProcessing() {}

    // Replaces the out buffer with one of the size.
    void CreateOutBuffer(uint32_t size);
    // Takes ownership of the received wire form, freeing the previous one.
    void SetReceiveBuffer(uint8_t* bytes, uint32_t size);
    const uint8_t* GetReceiveBuffer() const { return mReceiveBuffer.get(); }
    // The connection checks the signature in place (it zeroes the authentication bytes).
    uint8_t* GetReceiveBuffer() { return mReceiveBuffer.get(); }
    uint32_t GetReceiveBufferSize() const { return mReceiveBufferSize; }
    void SetNetPacketCreator(NetworkPacketCreatorBase* creator) { mCreator = creator; }
    NetPacketHeader& GetHeader() { return mHeader; }
    const NetPacketHeader& GetHeader() const { return mHeader; }
    PACKET_TYPE GetType() const { return PACKET_TYPE(mHeader.type); }
    PACKET_CLASS GetPacketClass() const { return mPacketClass; }
    void SetHostID(int32_t hostId) { mHeader.hostId = hostId; }

protected:
    // Packet classes that are values copy their base this way: the header, the class, the
    // creator and deep copies of both buffers.
    NetPacket(const NetPacket& other);
    NetPacket& operator=(const NetPacket& other);

    // By the rule of CreateNetPacketOfType, with this packet's creator as the fallback.
    NetPacket* CreatePacket(PACKET_TYPE type) const { return CreateNetPacketOfType(type, mCreator); }
    // Gives up the received wire form to the caller, who owns it from then on.
    uint8_t* ReleaseReceiveBuffer();

    PACKET_CLASS mPacketClass = kPacketClassGame;

private:
    NetPacketHeader mHeader;
    std::unique_ptr<uint8_t[]> mOutBuffer;
    uint32_t mOutBufferSize = 0;
    std::unique_ptr<uint8_t[]> mReceiveBuffer;
    uint32_t mReceiveBufferSize = 0;
    NetworkPacketCreatorBase* mCreator = nullptr;
};

// A received packet not read yet: the header and the bytes as they arrived. A link's socket
// hands these out, so that nothing a sender's bytes ask for (an object built, a record looked
// up) happens before the link has checked who signed them; the link then reads each into the
// packet of its kind.
class UnreadPacket : public NetPacket
{
public:
    // The header read from the first of the `size` bytes (at least a header's worth), and a copy
    // of them all as the received wire form.
    UnreadPacket(const uint8_t* bytes, uint32_t size);

    // The packet of the header's kind, made by CreateNetPacketOfType and read from the bytes,
    // which it takes over with the sender and the signature as they arrived; null (the bytes
    // kept here) when no packet of the kind can be made or the bytes do not read.
    std::unique_ptr<NetPacket> Read();
};

} // namespace GAME
