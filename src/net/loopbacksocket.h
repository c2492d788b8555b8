#pragma once
// The in-process transport: every run of packets a flush transmits comes straight back as
// received packets, uncompressed, in order and without loss. A run is whole packets, each its
// 16-byte header (whose size field gives its length) and payload.
#include "net/networkaddress.h"
#include "net/socket.h"

#include <deque>

namespace GAME
{

class LoopbackSocket : public Socket
{
public:
    LoopbackSocket();
    ~LoopbackSocket() override;

    void DumpInterfaceInfo(const char*) override {}
    // Splits the bytes into packets for the receive queue; returns the length given. A header
    // with nothing after it, a kind no creator makes, or a size that does not fit ends the run
    // with "Invalid Packet Received". Byte counters are left alone.
    int32_t Transmit(const void* data, int32_t length, uint32_t flags, bool unused) override;
    // Flushes the send queue; always succeeds.
    bool Connect(const NetworkAddress& address) override;
    bool Bind(const NetworkAddress&) override { return true; }
    const NetworkAddress& GetLocalAddress() const override { return mAddress; }
    const NetworkAddress& GetRemoteAddress() const override { return mAddress; }
    NetPacket* Receive() override;
    // Deletes every packet not yet handed out.
    void Disconnect() override;

private:
    LoopbackNetworkAddress mAddress;
    std::deque<NetPacket*> mReceiveQueue;
};

} // namespace GAME
