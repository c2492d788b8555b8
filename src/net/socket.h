#pragma once
// The transport under every game connection. Packets are queued whole and flushed once per
// update, so a datagram is a run of whole packets no longer than the link's MTU; the
// transports compress each datagram with zlib (default level, 64 KB out) before it leaves.
#include "engine/core/containers.h"
#include "engine/core/ratelimitedlog.h"
#include "net/networkaddress.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace GAME
{

class NetPacket;
class NetworkAddress;

// Whose datagrams a socket reads. A control socket hears anyone; a link's socket hears its peer
// alone, so that a stranger's datagram is dropped before a byte of it is inflated or split.
class HeardSenders
{
public:
    // Anyone.
    HeardSenders() = default;
    static HeardSenders Nobody();
    // The peer's address and port; with anyPort, any port of the peer's address.
    static HeardSenders Peer(const IPVNetworkAddress& peer, bool anyPort);

    bool Hears(const IPVNetworkAddress& sender) const;
    // Who is heard, for a log line.
    std::string ToString() const;

    enum class Kind
    {
        kAnyone,
        kNobody,
        kPeer,
        kPeerAddress,
    };
    Kind GetKind() const { return mKind; }
    const IPVNetworkAddress& GetPeer() const { return mPeer; }

private:
    Kind mKind = Kind::kAnyone;
    IPVNetworkAddress mPeer;
};

class Socket
{
public:
    enum Type : int32_t
    {
        kUdp = 1,
        kSteam = 2,
        kLoopback = 5,
    };

    static constexpr uint32_t kSendQueueSize = 65536;
    static constexpr uint32_t kReceiveBufferSize = 65536;
    static constexpr uint32_t kCompressionBufferSize = 65536;
    // A drain is the run of Receive calls up to the one that returns null, once an update: it
    // reads at most this many datagrams and hands out at most this many packets, so a stream
    // of datagrams cannot hold the frame; what is left waits, in order, for the next drain.
    static constexpr uint32_t kMaxDrainDatagrams = 256;
    static constexpr uint32_t kMaxDrainPackets = 512;
    // What a socket that strangers reach takes from one datagram: an honest peer sends each
    // control packet alone, and a client's first datagram on its link starts with its verify
    // and what it queued with it, so a datagram that inflates to thousands of small packets
    // cannot hold the drain. Two a control datagram, so that a drain's datagrams fit its packets.
    static constexpr uint32_t kControlPacketsPerDatagram = kMaxDrainPackets / kMaxDrainDatagrams;
    static constexpr uint32_t kVerifyPacketsPerDatagram = 16;
    // What a datagram may inflate to on a socket that takes few packets a datagram: this many
    // times its own length and a little more, so that reading a stranger's datagram costs about
    // what sending it did. Zlib's best is about a thousand to one, and what honest peers send
    // before their verify (keys, names, game descriptions) seldom passes twenty.
    static constexpr uint32_t kBoundedInflationRatio = 64;
    static constexpr uint32_t kBoundedInflationSlack = 1024;
    // What a datagram of `length` bytes may inflate to on such a socket.
    static uint32_t BoundedInflation(uint32_t length);
    // Whether the datagram inflates, within that bound, into `scratch` (kCompressionBufferSize
    // bytes) to a run that starts with a whole packet's header: what a reader beside the update
    // can tell of a datagram without the engine's packet creator. `inflated` is then the run's
    // length, for SplitInflatedDatagram.
    static bool StartsWithAPacket(const uint8_t* bytes, uint32_t length, uint8_t* scratch,
                                  uint32_t& inflated);

    // The MTU is the "networkMTU" option (1400 without one) held within 128-65535.
    explicit Socket(Type type);
    // That MTU, for transports built with an explicit one.
    static uint32_t GetOptionMTU();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // The compressed bytes in the compression buffer (valid until the next call), `length` set
    // to their count; null, `length` unchanged, on failure.
    virtual const uint8_t* Compress(const void* data, uint32_t& length);
    // The same for zlib's uncompress; more than 64 KB of output, or than `most` bytes, fails,
    // having inflated no more than that.
    virtual const uint8_t* Decompress(const void* data, uint32_t& length,
                                      uint32_t most = kCompressionBufferSize);
    virtual ~Socket();
    // Hands the queued bytes to Transmit as one datagram and empties the queue.
    virtual void Update();
    virtual void DumpInterfaceInfo(const char* prefix);
    // Sends one datagram; the bytes the transport took.
    virtual int32_t Transmit(const void* data, int32_t length, uint32_t flags, bool unused) = 0;
    virtual bool Connect(const NetworkAddress& address) = 0;
    virtual bool Bind(const NetworkAddress& address) = 0;
    virtual const NetworkAddress& GetLocalAddress() const = 0;
    virtual const NetworkAddress& GetRemoteAddress() const = 0;
    // The next received packet, owned by the caller; null when none is waiting or the drain
    // reached its bound. A datagram that yields no packet does not end the drain.
    virtual NetPacket* Receive() = 0;
    virtual void Disconnect() = 0;

    void FlushSendQueue() { Socket::Update(); }
    // Queues the bytes (flushing first when they would pass the MTU) or, without `queue` or with
    // flag bit 0, transmits them at once. The bytes taken; 0 when refused.
    int32_t Send(const void* data, int32_t length, uint32_t flags, bool queue);

    int32_t GetErrorCount() const { return mErrorCount.load(); }
    // Replaces the vector's contents with the codes, oldest first.
    void GetErrors(mem::vector<int>& errors) const { errors = mErrors; }
    void ClearErrors();

    uint32_t GetMTU() const { return mMTU; }
    Type GetSocketType() const { return mType; }
    bool IsShutdown() const { return mShutdown; }
    void SetNetworkLogging(bool enabled) { mNetworkLogging = enabled; }
    // The host the peer is, as its connection knows it: packets read from this socket may
    // create objects for that host only. -1 (none, as on a control socket) until set.
    void SetPeerHostID(int32_t hostId) { mPeerHostId = hostId; }
    int32_t GetPeerHostID() const { return mPeerHostId; }
    // A datagram from anyone else is counted as received and dropped whole, with a line within
    // limits; a transport whose system can filter drops it before it is read. Anyone is heard
    // until set.
    virtual void SetHeardSenders(const HeardSenders& heard) { mHeard = heard; }
    const HeardSenders& GetHeardSenders() const { return mHeard; }
    // While on, packets come out unread (UnreadPacket): a link's socket, whose connection reads
    // each only once its signature holds. Off until set: a control socket's packets come out read.
    void SetPacketsLeftUnread(bool unread) { mPacketsLeftUnread = unread; }
    // At most this many packets are taken from one datagram, the rest dropped with a line within
    // limits, and a drain hands out every packet of the datagrams it read; 0 (until set) for any.
    // While set, a datagram inflating past kBoundedInflationRatio times its length (and the slack)
    // is dropped whole, with "Invalid Packet Received", once that much is inflated.
    void SetPacketsPerDatagram(uint32_t most) { mPacketsPerDatagram = most; }
    uint64_t GetBytesSentCompressed() const { return mBytesSentCompressed; }
    uint64_t GetBytesSentUncompressed() const { return mBytesSentUncompressed; }
    uint64_t GetBytesRecvCompressed() const { return mBytesRecvCompressed; }
    uint64_t GetBytesRecvUncompressed() const { return mBytesRecvUncompressed; }

protected:
    // Records a transport error code.
    void LogError(int code);

    enum class SplitResult
    {
        kPacket,  // `packet` is read, its receive buffer a copy of its bytes
        kRefused, // the packet's bytes did not read; the run goes on after them
        kEnd,     // the header's kind or size cannot be used: the run ends here
    };
    // Reads the packet at the front of a run of `remaining` bytes (at least a header's worth),
    // made by the packet creator and told its sender before it reads itself, or left unread
    // when the socket leaves packets unread; `size` is the bytes it takes. Logs the packet when
    // network logging is on.
    SplitResult SplitPacket(const uint8_t* bytes, uint32_t remaining, int32_t senderHostId,
                            const IPVNetworkAddress& sender, uint64_t senderSteamId, NetPacket*& packet,
                            uint32_t& size) const;
    // Counts, inflates and splits one compressed datagram, as it arrived, into `queue`, every
    // packet told its sender; a datagram from a sender the socket does not hear is only counted.
    // A packet that cannot be made or read is dropped with "Invalid Packet Received"; a kind
    // unknown (on a socket that reads its packets), a size that does not fit or a short header
    // ends the datagram there.
    void SplitDatagram(const uint8_t* bytes, uint32_t length, int32_t senderHostId,
                       const IPVNetworkAddress& sender, uint64_t senderSteamId,
                       std::deque<NetPacket*>& queue);
    // The same for a datagram of `arrivedLength` bytes already inflated, within the bound this
    // socket inflates to, into the run of `length` bytes: counted as the datagram would be.
    void SplitInflatedDatagram(const uint8_t* run, uint32_t length, uint32_t arrivedLength,
                               int32_t senderHostId, const IPVNetworkAddress& sender, uint64_t senderSteamId,
                               std::deque<NetPacket*>& queue);
    // Whether the drain may read one more datagram; counts it.
    bool TakeDrainDatagram();
    // The oldest packet of the queue while the drain may hand out more; null (which ends the
    // drain) when the queue is empty or the bound is reached.
    NetPacket* HandOutDrainPacket(std::deque<NetPacket*>& queue);

    std::unique_ptr<uint8_t[]> mSendQueue;
    uint32_t mQueued = 0;
    std::unique_ptr<uint8_t[]> mReceiveBuffer;
    uint32_t mMTU;
    bool mShutdown = false;
    bool mNetworkLogging = false;
    int32_t mPeerHostId = -1;
    HeardSenders mHeard;
    bool mPacketsLeftUnread = false;
    uint32_t mPacketsPerDatagram = 0;
    uint64_t mBytesSentCompressed = 0;
    uint64_t mBytesSentUncompressed = 0;
    uint64_t mBytesRecvCompressed = 0;
    uint64_t mBytesRecvUncompressed = 0;
    Type mType;

    void ReportInvalidPacket();

private:
    std::unique_ptr<uint8_t[]> mCompressionBuffer;
    // Splits an inflated run into `queue` (see SplitDatagram).
    void SplitRun(const uint8_t* data, uint32_t length, int32_t senderHostId, const IPVNetworkAddress& sender,
                  uint64_t senderSteamId, std::deque<NetPacket*>& queue);

    // Per socket: a flood through one socket never silences another's reports.
    RateLimitedLog mInvalidPacketLog;
    RateLimitedLog mStrangerLog;
    RateLimitedLog mOverfullLog;
    std::atomic<int32_t> mErrorCount{0};
    mem::vector<int> mErrors;
    uint32_t mDrainDatagrams = 0;
    // The datagrams split so far; each packet is told the number of its own.
    uint32_t mDatagramsSplit = 0;
    uint32_t mDrainPackets = 0;
};

} // namespace GAME
