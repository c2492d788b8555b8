#pragma once
// The IP transport: a non-blocking UDP socket whose datagrams are zlib-compressed runs of whole
// packets. Each packet starts with its 16-byte header, whose size field gives its length, so a
// datagram splits back into packets with no other framing.
#include "engine/core/ratelimitedlog.h"
#include "net/datagramsampler.h"
#include "net/networksocket.h"

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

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

    // For a bound socket anyone may flood (the server's control socket, a link waiting for any
    // client's verify): a thread of the socket's own reads the system's buffer as datagrams come,
    // so that it never fills between drains, and each drain reads a sample of what came since the
    // last one, drawn as `weight` says (see DatagramSampler), in the order it came. A datagram
    // that does not inflate to a packet is dropped before the sample (counted, and reported as an
    // invalid packet), and one from port 0 unread, so that no number of them takes a packet's
    // place. The sample keeps what a datagram inflated to (drawn by the bytes that arrived) when
    // that is a few KB at most, so a drain does not inflate it again.
    // Until Disconnect or StopReadingBesideUpdates. False when the thread cannot start or the
    // socket is not bound.
    bool ReadBesideUpdates(DatagramSampler::Weight weight = DatagramSampler::Weight::kBytes);
    // Back to plain drains, without holding the caller: the thread is woken and ends, the drains
    // read the sample until it has, and the first drain after splits what the thread had read
    // (only whom the socket hears by then) ahead of the system's buffer, under the packets a
    // datagram the sample was read under, at most half a drain's packets of the rest of the
    // drain's sample and as many of what the thread kept after it; the rest is dropped.
    void StopReadingBesideUpdates();
    // While the socket reads beside the updates, its sample keeps only datagrams from these
    // addresses (any port), the rest dropped before a byte is inflated; anyone until first called.
    // A link waiting for a verify is told the addresses its handshakes' requests came from, the
    // only ones a verify counts from.
    void SampleOnlyFrom(const std::vector<IPVNetworkAddress>& addresses);
    // Adds one address to those (and starts keeping to them, when nothing was set before).
    void SampleAlsoFrom(const IPVNetworkAddress& address);

private:
    class Reader;
    enum class ReadInto
    {
        kSample, // what the system holds, with the sample's lock held
        kQueue,  // within the drain's bound, while the receive queue is empty
    };
    // Reads the system's buffer into the sample or the receive queue.
    void ReadSystemBuffer(ReadInto into);
    // Records what the thread met and dropped before the sample, on the drain's thread.
    void TakeReaderReports();
    // Splits a sampled datagram into the receive queue.
    void SplitSampled(const DatagramSampler::Datagram& datagram);
    // Once the thread told to stop has ended: what it read goes to the receive queue.
    void FinishReadingBesideUpdates();
    void StopReader();
    // Whether the sample keeps the sender's datagrams; with the sample's lock held.
    bool IsSampledSender(const IPVNetworkAddress& sender) const;

    std::deque<NetPacket*> mReceiveQueue;
    std::unique_ptr<Reader> mReader;
    std::mutex mSampleLock;
    std::unique_ptr<DatagramSampler> mSampler;
    // The sample this drain reads, and how far it has read.
    std::vector<DatagramSampler::Datagram> mSampled;
    size_t mSampledRead = 0;
    bool mSampleTaken = false;
    // A receive error the reader met, for the drain to record.
    int mReaderError = 0;
    // Inflated into by whoever holds the sample's lock.
    std::unique_ptr<uint8_t[]> mSampleScratch;
    // What was read and dropped before the sample as not inflating to a packet, for the drain
    // to count and report.
    uint64_t mUnsampledDatagrams = 0;
    uint64_t mUnsampledBytes = 0;
    // The addresses the sample keeps (family and address bytes, sorted), while mSampleFiltered.
    using AddressKey = std::array<uint8_t, 17>;
    std::vector<AddressKey> mSampledFrom;
    bool mSampleFiltered = false;
    // The most packets a datagram the sample kept may yield, as the socket took at its drains while
    // it sampled (0: any): what it kept is split under the bounds it was read under, whatever the
    // socket takes by the time its thread has ended.
    uint32_t mSampledPacketsPerDatagram = 0;
    RateLimitedLog mSwitchLog;
};

} // namespace GAME
