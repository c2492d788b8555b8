/*
 * Carries packets from a connection back to itself without a network. Transmit cuts the flushed
 * bytes into packets and queues them, and Receive hands them out oldest first. The queue owns its
 * packets until then; afterwards the caller does.
 */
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
    // Named with its class because a destructor does not dispatch to overrides.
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
    // A negative length becomes 0 here; converted directly it would be a huge unsigned count.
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
        NetPacket* packet = nullptr;
        uint32_t size = 0;
        // Loopback packets have no sender address; they come from the link's own host.
        const SplitResult result =
            SplitPacket(bytes + offset, remaining, mPeerHostId, IPVNetworkAddress(), 0, packet, size);
        if (result == SplitResult::kEnd)
        {
            LogRelease(kLogWarning, "Invalid Packet Received");
            break;
        }
        // Advanced before the refusal check, so a refused packet is stepped over and the one
        // behind it is still read.
        offset += size;
        if (result == SplitResult::kRefused)
        {
            LogRelease(kLogWarning, "Invalid Packet Received");
            continue;
        }
        mReceiveQueue.push_back(packet);
    }
    // The full length is reported even when packets were dropped.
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
