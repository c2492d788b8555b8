/*
 * Holds the 16-byte header's wire form, the buffers a packet owns, and the step from received
 * bytes to a typed packet. An UnreadPacket first keeps a copy of the bytes with only the header
 * decoded. Read then creates the packet for the type, lets it parse the payload, and hands the
 * bytes over to it.
 */
#include "net/netpacket.h"

#include "engine/engine.h"
#include "net/networkpacketcreatorbase.h"

#include <cstring>

namespace GAME
{

namespace
{

void Put32(uint8_t* at, int32_t value)
{
    const uint32_t bits = uint32_t(value);
    for (int i = 0; i < 4; ++i)
    {
        at[i] = uint8_t(bits >> (8 * i));
    }
}

int32_t Get32(const uint8_t* at)
{
    // Each byte is widened before its shift, since a high byte shifted by 24 would not fit a
    // signed int.
    return int32_t(uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24);
}

constexpr uint8_t kOutOfBandFlag = 0x10;

} // namespace

// The result points into this header and is overwritten by the next Serialize or Deserialize.
const uint8_t* NetPacketHeader::Serialize(bool)
{
    mWire[0] = uint8_t(size);
    mWire[1] = uint8_t(uint32_t(size) >> 8);
    mWire[2] = uint8_t(type);
    // Host 3 out of band gives 0x13, in band 0x03.
    mWire[3] = uint8_t((hostId & 0x0F) | (outOfBand ? kOutOfBandFlag : 0));
    Put32(mWire + 4, sequence);
    Put32(mWire + 8, authentication[0]);
    Put32(mWire + 12, authentication[1]);
    return mWire;
}

void NetPacketHeader::Deserialize(const uint8_t* bytes)
{
    memcpy(mWire, bytes, sizeof mWire);
    size = int32_t(uint32_t(mWire[0]) | uint32_t(mWire[1]) << 8);
    type = mWire[2];
    hostId = mWire[3] & 0x0F;
    outOfBand = (mWire[3] & kOutOfBandFlag) != 0;
    sequence = Get32(mWire + 4);
    authentication[0] = Get32(mWire + 8);
    authentication[1] = Get32(mWire + 12);
}

NetPacket* CreateNetPacketOfType(PACKET_TYPE type, NetworkPacketCreatorBase* fallback)
{
    if (gEngine != nullptr)
    {
        return gEngine->CreateNetPacket(type);
    }
    // Without an engine or a fallback the result is null, which Read passes on as a failure.
    return fallback != nullptr ? fallback->CreatePacket(type) : nullptr;
}

NetPacket::NetPacket(PACKET_TYPE type)
{
    mHeader.type = type;
}

NetPacket::~NetPacket() = default;

NetPacket::NetPacket(const NetPacket& other)
{
    *this = other;
}

NetPacket& NetPacket::operator=(const NetPacket& other)
{
    // Without this, the resets below would free the very buffers to be copied.
    if (this == &other)
    {
        return *this;
    }
    mHeader = other.mHeader;
    mPacketClass = other.mPacketClass;
    mCreator = other.mCreator;
    mOutBuffer.reset();
    mOutBufferSize = 0;
    // Buffers are duplicated, never shared, as each packet frees its own.
    if (other.mOutBuffer != nullptr)
    {
        CreateOutBuffer(other.mOutBufferSize);
        memcpy(mOutBuffer.get(), other.mOutBuffer.get(), mOutBufferSize);
    }
    mReceiveBuffer.reset();
    mReceiveBufferSize = 0;
    if (other.mReceiveBuffer != nullptr)
    {
        mReceiveBuffer = std::make_unique<uint8_t[]>(other.mReceiveBufferSize);
        memcpy(mReceiveBuffer.get(), other.mReceiveBuffer.get(), other.mReceiveBufferSize);
        mReceiveBufferSize = other.mReceiveBufferSize;
    }
    return *this;
}

void NetPacket::CreateOutBuffer(uint32_t size)
{
    mOutBuffer = std::make_unique<uint8_t[]>(size);
    mOutBufferSize = size;
}

void NetPacket::SetReceiveBuffer(uint8_t* bytes, uint32_t size)
{
    // Takes ownership, so the bytes must come from new[].
    mReceiveBuffer.reset(bytes);
    mReceiveBufferSize = bytes != nullptr ? size : 0;
}

uint8_t* NetPacket::ReleaseReceiveBuffer()
{
    mReceiveBufferSize = 0;
    return mReceiveBuffer.release();
}

// Needs at least the 16 header bytes.
UnreadPacket::UnreadPacket(const uint8_t* bytes, uint32_t size) : NetPacket(PACKET_TYPE(bytes[2]))
{
    GetHeader().Deserialize(bytes);
    uint8_t* copy = new uint8_t[size];
    memcpy(copy, bytes, size);
    SetReceiveBuffer(copy, size);
}

std::unique_ptr<NetPacket> UnreadPacket::Read()
{
    std::unique_ptr<NetPacket> packet(CreateNetPacketOfType(GetType(), nullptr));
    if (!packet)
    {
        return nullptr;
    }
    const NetPacketHeader& arrived = GetHeader();
    NetPacketHeader& header = packet->GetHeader();
    header = arrived;
    if (!packet->CopyInbound(GetReceiveBuffer(), int32_t(GetReceiveBufferSize())))
    {
        // Whatever it made goes with it.
        return nullptr;
    }
    // The reader took the header again from bytes whose signature the check has zeroed.
    header.authentication[0] = arrived.authentication[0];
    header.authentication[1] = arrived.authentication[1];
    // Taken first, because releasing the buffer sets its size to 0.
    const uint32_t size = GetReceiveBufferSize();
    packet->SetReceiveBuffer(ReleaseReceiveBuffer(), size);
    return packet;
}

} // namespace GAME
