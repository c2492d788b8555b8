#include "net/loopbacksocket.h"

#include "engine/core/log.h"
#include "engine/uncategorisedlog.h"
#include "net/netpacket.h"
#include "net/packettype.h"

#include <cstring>

namespace GAME
{

LoopbackSocket::LoopbackSocket() : Socket(kLoopback) {}

LoopbackSocket::~LoopbackSocket()
{
    LoopbackSocket::Disconnect();
}

bool LoopbackSocket::Connect(const NetworkAddress&)
{
    FlushSendQueue();
    return true;
}

int32_t LoopbackSocket::Transmit(const void* data, int32_t length, uint32_t, bool)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const uint32_t total = length > 0 ? uint32_t(length) : 0;
    uint32_t offset = 0;
    while (offset < total)
    {
        const uint32_t remaining = total - offset;
        // A header alone carries nothing a connection could use.
        if (remaining <= NetPacketHeader::Size())
        {
            LogRelease(kLogWarning, "Invalid Packet Received");
            break;
        }
        NetPacketHeader header;
        header.Deserialize(bytes + offset);
        const uint32_t size = uint32_t(header.size);
        NetPacket* packet = CreateNetPacketOfType(PACKET_TYPE(header.type), nullptr);
        // A size below the header would never move the split on.
        if (packet == nullptr || size < NetPacketHeader::Size() || size > remaining)
        {
            LogRelease(kLogWarning, "Invalid Packet Received");
            delete packet;
            break;
        }
        const uint8_t* packetBytes = bytes + offset;
        offset += size;
        if (!packet->CopyInbound(packetBytes, int32_t(size)))
        {
            LogRelease(kLogWarning, "Invalid Packet Received");
            delete packet;
            continue;
        }
        uint8_t* copy = new uint8_t[size];
        std::memcpy(copy, packetBytes, size);
        packet->SetReceiveBuffer(copy, size);
        if (mNetworkLogging && !GetPacketTypeIsExcludedFromLog(packet->GetType()))
        {
            const NetPacketHeader& read = packet->GetHeader();
            LogUncategorised(kLogNormal, "^g[%u] Received Packet of Type: %s from host %d, %d bytes",
                             uint32_t(read.sequence), GetPacketTypeAsText(packet->GetType()).c_str(),
                             int(read.hostId), int(size));
        }
        mReceiveQueue.push_back(packet);
    }
    return length;
}

NetPacket* LoopbackSocket::Receive()
{
    if (mReceiveQueue.empty())
    {
        return nullptr;
    }
    NetPacket* packet = mReceiveQueue.front();
    mReceiveQueue.pop_front();
    return packet;
}

void LoopbackSocket::Disconnect()
{
    for (NetPacket* packet : mReceiveQueue)
    {
        delete packet;
    }
    mReceiveQueue.clear();
}

} // namespace GAME
