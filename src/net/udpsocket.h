#pragma once
// The IP transport: a non-blocking UDP socket whose datagrams are zlib-compressed runs of whole
// packets. Each packet starts with its 16-byte header, whose size field gives its length, so a
// datagram splits back into packets with no other framing.
#include "net/networksocket.h"

#include <deque>

namespace GAME
{

class UdpSocket : public NetworkSocket
{
public:
    // A socket of the family the type selects (IPv6 for kAddressIPv6, else IPv4), sending
    // datagrams of at most `mtu` bytes before compression.
    UdpSocket(NetworkAddressType type, uint32_t mtu);
    ~UdpSocket() override;

    // Compresses the bytes and sends them as one datagram to the remote address; the compressed
    // length, -1 on a system error, 0 when compression fails.
    int32_t Transmit(const void* data, int32_t length, uint32_t flags, bool unused) override;
    // While the queue is empty, reads waiting datagrams into it (within the drain's bound);
    // then hands out the oldest packet.
    NetPacket* Receive() override;
    // Closes the handle and deletes every packet not yet handed out.
    void Disconnect() override;

    // Splits one received datagram (compressed, as it arrived) into the receive queue, every
    // packet getting the sender's address (see Socket::SplitDatagram).
    void AcceptDatagram(const uint8_t* bytes, uint32_t length, const IPVNetworkAddress& sender);

private:
    std::deque<NetPacket*> mReceiveQueue;
};

} // namespace GAME
