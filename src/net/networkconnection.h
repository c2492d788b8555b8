#pragma once
// The link to one peer over one socket. Sequenced packets are numbered from 1, signed, kept
// until a heartbeat response confirms them, cut into fragments past the link's MTU and, on the
// way in, put back in order, with gaps asked for again. Out-of-band packets (the resend
// requests, their acks and the heartbeat answers) skip the numbering and the store; the control
// path numbers them on a counter of its own and resends an unconfirmed one once (a heartbeat
// answer, which the peer never confirms, always leaves twice). Everything runs on the main
// thread from Update; the connection has no thread and no lock.
//
// What the peer's link-control packets draw is bounded by the update, not by how many arrive:
// one heartbeat answer (sent once more later), kMaxResendRequestsPerUpdate requests handled,
// kMaxResendBytesPerUpdate of stored packets sent again, and only what the store holds. An
// out-of-band one is acted on no more often than the peer sends it (twice, when its ack did not
// come). What it draws and holds over time follows what it is sent and acknowledges: resends
// within a few times the traffic first sent to it, and a store whose bytes the peer must
// acknowledge for the link not to fall silent.
//
// Every packet is signed with HMAC-SHA1 over its whole image, header and payload, with the
// header's 8 authentication bytes (offset 8) zero; the first 8 digest bytes then fill them.
// Every packet received is checked before it is used, out-of-band ones too: anyone who can
// reach the port could otherwise forge acks and resend requests. A fragment is checked once
// its packet is whole. The socket drops a datagram from anyone but the peer before it splits
// it, and hands its packets out unread: each is read (made into the packet of its kind, its
// objects built) only once its signature holds and it is next in order.
#include "engine/core/containers.h"
#include "engine/core/ratelimitedlog.h"
#include "engine/core/timer.h"
#include "net/connectionmanager.h"
#include "net/fragmentassembler.h"
#include "net/hmacsha1.h"
#include "net/networkaddress.h"
#include "net/networklinkstats.h"
#include "net/socket.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>

namespace GAME
{

class HeartbeatResponsePacket;
class NetPacket;

class NetworkConnection
{
public:
    static constexpr uint32_t kAuthenticationOffset = 8;
    static constexpr uint32_t kAuthenticationSize = 8;
    static constexpr size_t kMaxKeySize = 16;
    static constexpr uint16_t kNoPort = 0xFFFF;
    // The game's range for connections, walked by BindToFreePort.
    static constexpr uint16_t kFirstGamePort = 42852;
    static constexpr uint16_t kLastGamePort = 42872;
    static constexpr uint32_t kBindTries = 20;
    // The ping window's mark of a heartbeat sent and not answered.
    static constexpr int32_t kUnansweredPing = 9999;
    static constexpr uint32_t kPingWindowSize = 12;
    static constexpr int32_t kHeartbeatInterval = 10000;
    // Heartbeats in a row that may go unanswered while the peer's packets keep the link alive:
    // ten minutes at the interval, while what it leaves unacknowledged stays within the transmit
    // store's bounds (below). An answer is all that tells the link what it may stop storing; an
    // honest peer that loses nine in ten of its answers' copies loses all of these once in
    // 300,000 such spans.
    static constexpr uint32_t kMaxUnansweredHeartbeats = 60;
    // Each gap is asked for again on its own timer: first this long after it was seen or last
    // asked for, then twice as long for each time it was asked again, up to kGapRetryDoublings
    // doublings, and never longer than the gap time-out.
    static constexpr int32_t kGapTimeout = 8000;
    static constexpr int32_t kMinGapRetryTime = 1000;
    static constexpr uint32_t kGapRetryDoublings = 2;
    // How far past the last delivered number a packet may be stored, and how many bytes the
    // packets stored ahead of a gap may take: a busy link (500 packets, 500 KB a second) fills
    // neither while a gap waits out its time-out. A packet beyond them is dropped (logged within
    // limits) and asked for again once the store has drained; the next packet in order is
    // always taken.
    static constexpr uint32_t kReceiveWindow = 4096;
    static constexpr size_t kMaxReceiveStoreBytes = size_t(4) << 20;
    // Resend requests sent in one update, and handled in one, at most: a peer that leaves a gap
    // before every packet gets no more, and the gaps left are asked for again by their time-out;
    // a request beyond them is neither acknowledged nor answered, so its sender repeats it.
    static constexpr uint32_t kMaxResendRequestsPerUpdate = 8;
    // The stored packets sent again in one update, in bytes: what a socket's send queue holds,
    // and a fraction of what a receiving socket buffers between two of its reads. What was asked
    // beyond it leaves in the next updates, oldest first; a packet larger than it leaves alone.
    static constexpr size_t kMaxResendBytesPerUpdate = 65536;
    // What a peer may have sent again follows what it is sent: the stored packets leave again at
    // most kResendShare times the bytes first sent, more only as time passes, at
    // kMinResendBytesPerSecond (any packet may leave again every few seconds on a link that
    // sends nothing new). A link losing a tenth of its datagrams in 60 KB packets, each sent
    // again whole for any piece lost, resends two to three and a half times what it first sends.
    static constexpr uint64_t kResendShare = 4;
    static constexpr uint64_t kMinResendBytesPerSecond = 16384;
    // The transmit store holds what was sent since the peer's last acknowledgement, about a
    // heartbeat interval of traffic. A link whose store passes kMaxTransmitStoreBytes, or holds
    // more than kMaxOverdueStoreBytes with its oldest packet unacknowledged for
    // kMaxUnacknowledgedAge, is silent: a quiet peer that loses its answers holds little, and an
    // honest one at a few percent loss acknowledges within seconds.
    static constexpr size_t kMaxTransmitStoreBytes = size_t(32) << 20;
    static constexpr size_t kMaxOverdueStoreBytes = size_t(1) << 20;
    static constexpr int32_t kMaxUnacknowledgedAge = 60000;
    // The control numbers up to the highest heard that an out-of-band packet may carry: more
    // than a peer sends in a control ack time-out at 60 updates a second (8 requests, 8 acks and
    // a heartbeat answer an update, 1,632), so that its one resend of a request still counts.
    static constexpr uint32_t kControlReplayWindow = 2048;
    static_assert(kControlReplayWindow % 64 == 0, "the window is kept in whole 64-bit words");
    static constexpr int32_t kControlAckTimeout = 1600;
    static constexpr uint32_t kControlResendLimit = 1;

    // The key list starts with the built-in connection key; the ping window with zeros.
    NetworkConnection(NetworkMode mode, NetworkInfrastructureType infrastructure);
    // Disconnects, then frees the socket and everything stored.
    virtual ~NetworkConnection();
    NetworkConnection(const NetworkConnection&) = delete;
    NetworkConnection& operator=(const NetworkConnection&) = delete;

    // The kind's own empty address.
    virtual const NetworkAddress& GetInvalidAddress() const = 0;
    // Binds the socket; false without one ("NetworkConnection socket bind error." on failure).
    virtual bool Bind(const NetworkAddress& address);
    // The port bound, in host order; kNoPort when none (the base binds nothing).
    virtual uint16_t BindToFreePort(const NetworkAddress& address, bool mapPort, uint16_t firstPort);
    // Connects the socket; an IP peer becomes the remote address, and only its port is heard.
    // The control numbers heard before are forgotten.
    virtual bool Connect(const NetworkAddress& address);
    // A server's link to a joining client knows the client's address from its request, and the
    // port the client's link speaks from only from the verify that comes on it. Until that
    // verify (or the next Connect) the link hears any port of the peer's address, and acts on
    // nothing but a sequenced ConnectionVerifyPacket signed with its newest key, the one the
    // handshake agreed: anyone on the client's address can reach it, and every engine holds the
    // built-in key. That verify connects the link to its sender, keeps the agreed key alone and
    // starts the numbering at its own number; it is delivered as any packet.
    void AwaitVerify();
    // The key that signed a verify, found by the handshake whose verify it is; null when none
    // signed it or the handshake cannot tell yet. A handshake that must first weigh its key keeps
    // the verify itself and, once the key is known, offers it again through OfferVerify.
    using VerifyKeyFinder = std::function<const mem::vector<uint8_t>*(const NetPacket& verify)>;
    // A server's link promised to several joining clients at once, each under a key of its own
    // that the link does not hold: until one of them verifies it hears anyone and acts on
    // nothing but a sequenced ConnectionVerifyPacket whose key the finder names, which it then
    // takes as AwaitVerify's link does.
    void AwaitAnyVerify(VerifyKeyFinder finder);
    // A verify that came to this link while it awaited any verify, kept by its handshake until
    // the handshake knew its key, taken now as it would have been on arrival; nothing once the
    // link has its peer.
    void OfferVerify(std::unique_ptr<NetPacket> verify);
    bool IsAwaitingVerify() const { return mAwaitingVerify; }
    // Awaiting the verify of any of the clients it was promised to (AwaitAnyVerify).
    bool IsAwaitingAnyVerify() const { return mAwaitingVerify && !mRemoteAddress.IsValid(); }
    virtual void EndClientAuthentication(ConnectionManager&) {}
    virtual void EndServerAuthentication(ConnectionManager&) {}

    // Disconnects the socket and forgets the remote address; the bound flag stays.
    void Disconnect();
    // The remote address when valid, else the socket's, else the kind's empty address.
    const NetworkAddress& GetRemoteAddress() const;
    // The socket's MTU; 0 (and an error) without a socket.
    uint32_t GetMTU() const;
    // The oldest delivered packet, owned by the caller; null when none.
    NetPacket* GetNextPacket();

    // Numbers, signs, stores and queues a sequenced packet, fragmenting it past the MTU, or
    // signs and queues an out-of-band one. The bytes of the last socket send; 0 when refused.
    int32_t SendPacket(NetPacket& packet);
    // Numbers an out-of-band packet on the control counter, signs and queues it, kept for one
    // resend when it needs an ack. The bytes sent; 0 when refused.
    int32_t SendControlPacket(NetPacket& packet, bool needsAck);
    // Once per frame: flush, socket errors, heartbeat, gap timer, receive, deliver, heartbeat
    // answer, requests for what the store dropped, paced resends, control resends.
    void Update();

    // The newest answered round trip; kUnansweredPing when every sample is unanswered. A
    // response answers a heartbeat only when it names one of the recent ones and acknowledges
    // at least its number: a peer that keeps the link alive lets its transmit store go.
    int32_t GetPing() const;
    // Every sample of the window unanswered, and the peer not heard since the oldest of those
    // heartbeats left or not answered for kMaxUnansweredHeartbeats: the peer is gone. Answers
    // are lost as often as anything else, and a peer whose packets keep coming is there. Heard
    // means a sequenced packet of the peer taken by the link's signature and order checks (its
    // verify, one next in order, one stored ahead of a gap), other than an answer: anything
    // else may be a stranger's, a copy, a packet the link dropped, or an answer that does not
    // acknowledge its heartbeat. A peer that leaves what it is sent unacknowledged past the
    // transmit store's bounds is gone too, however much it sends.
    bool IsLinkSilent() const;
    void SetPingWindowSize(uint32_t size) { mPingWindowSize = size; }
    uint32_t GetPingWindowSize() const { return mPingWindowSize; }
    // A host that reported ready starts a window of the size with one answered sample, so a
    // link that was quiet while it loaded is not taken for lost.
    void SetReadyPingWindow(uint32_t size)
    {
        mPingWindowSize = size;
        AddPingSample(0);
    }

    // The built-in connection key signs a link until the key agreement replaces it. It is a
    // public constant shared by every peer, not a credential: it protects against stray and
    // corrupted packets only. The default is the MD5 of fixed bytes in the library; a game
    // whose peers all set another value (at most 16 bytes, longer is cut) before creating
    // connections keeps its links apart from other builds.
    static void SetBuiltInKey(const mem::vector<uint8_t>& key);
    static mem::vector<uint8_t> GetBuiltInKey();
    static mem::vector<uint8_t> GetDefaultBuiltInKey();

    // Keeps the key's first 16 bytes; appended unless equal to the newest key.
    void AddKey(const mem::vector<uint8_t>& key);
    // Keeps only the newest key.
    void CleanKeyList();
    // Oldest first.
    const mem::vector<mem::vector<uint8_t>>& GetKeyList() const { return mKeys; }

    // Zeroes the authentication bytes and fills them with the HMAC of the whole image under the
    // newest key. Nothing is written without a key or when the image is shorter than the bytes.
    void SignPacket(uint8_t* image, uint32_t length, uint32_t offset = kAuthenticationOffset,
                    uint32_t size = kAuthenticationSize) const;
    // Checks the image's signature against every key, newest first; the authentication bytes
    // are zero afterwards. A failure (also an image shorter than the bytes) is logged, within
    // the limit of lines that remote packets cause.
    bool AuthenticatePacket(uint8_t* image, uint32_t length, uint32_t offset = kAuthenticationOffset,
                            uint32_t size = kAuthenticationSize) const;

    // While on, every packet sent and received is counted in the link statistics.
    void SetNetworkStats(bool enabled) { mStatsEnabled = enabled; }
    bool GetNetworkStats() const { return mStatsEnabled; }
    const NetworkLinkStats& GetLinkStats() const { return mLinkStats; }
    void SetHeartbeatsEnabled(bool enabled) { mHeartbeatsEnabled = enabled; }
    // Sends a heartbeat now; the next one is due an interval later.
    void SendHeartbeat();
    bool GetHeartbeatsEnabled() const { return mHeartbeatsEnabled; }
    // Consecutive received packets dropped for a bad signature.
    uint32_t GetAuthenticationFailures() const { return mAuthenticationFailures; }
    NetworkInfrastructureType GetInfrastructure() const { return mInfrastructure; }
    NetworkMode GetNetworkMode() const { return mNetworkMode; }
    bool IsBound() const { return mBound; }
    bool IsConnected() const { return mConnected; }
    Socket* GetSocket() const { return mSocket.get(); }
    // The host the peer is, as this side knows it (0 for the server): what arrives on the
    // connection may create objects for that host only.
    void SetPeerHostID(int32_t hostId);
    // Sequenced packets kept for resends, and stored ahead of a gap.
    size_t GetTransmitStoreSize() const { return mTransmitStore.size(); }
    size_t GetTransmitStoreBytes() const { return mTransmitStoreBytes; }
    size_t GetReceiveStoreSize() const { return mReceiveStore.size(); }
    size_t GetReceiveStoreBytes() const { return mReceiveStoreBytes; }
    size_t GetControlStoreSize() const { return mControlStore.size(); }
    uint32_t GetLastDeliveredSequence() const { return mLastDelivered; }
    // The number that names this connection in its log lines.
    int32_t GetConnectionNumber() const { return mConnectionNumber; }

protected:
    // Takes the transport: it leaves its packets unread for the link to read once checked, and
    // splits only the datagrams of whom the link hears.
    void SetSocket(std::unique_ptr<Socket> socket);
    // Told whenever whom the link hears may have changed: whether it now hears anyone towards a
    // verify (IsAwaitingAnyVerify on IP), the socket a stranger may flood before any client has
    // proved itself. A transport that can read its socket beside the updates does so while it is.
    virtual void ReadSocketBesideUpdates(bool) {}

    std::unique_ptr<Socket> mSocket;
    NetworkMode mNetworkMode;
    bool mBound = false;
    bool mConnected = false;
    IPVNetworkAddress mRemoteAddress;

private:
    struct TransmitEntry
    {
        uint32_t sequence = 0;
        // When it was first sent, and the bytes of its images.
        uint32_t sent = 0;
        size_t bytes = 0;
        // The whole packet's signed image, or its fragments' images in order.
        mem::vector<mem::vector<uint8_t>> images;
    };
    struct ReceiveEntry
    {
        std::unique_ptr<NetPacket> packet;
        // When the gap before it was seen or last asked for, while gapSeen. Apart from the time: the
        // millisecond clock reads 0 at its start and each time it wraps.
        uint32_t gapTime = 0;
        bool gapSeen = false;
        // The times its timer asked for the gap.
        uint8_t gapRequests = 0;
        // The number after which the gap began when its timer last asked for it.
        uint32_t gapAskedAfter = 0;
    };
    struct ControlEntry
    {
        mem::vector<uint8_t> image;
        uint32_t sequence = 0;
        uint32_t sent = 0;
        uint32_t resends = 0;
        // A heartbeat answer: no peer confirms one, so its second copy says nothing was lost and
        // goes unlogged.
        bool answer = false;
    };
    struct SentHeartbeat
    {
        int32_t timestamp = 0;
        uint32_t sequence = 0;
    };
    // Sequence numbers from `first` up to, not including, `end`.
    struct Range
    {
        uint32_t first = 0;
        uint32_t end = 0;
    };

    // Builds the packet's wire image into `image` and signs it; false when nothing was built.
    bool BuildSignedImage(NetPacket& packet, mem::vector<uint8_t>& image) const;
    int32_t SendFragments(NetPacket& packet, const mem::vector<uint8_t>& image, uint32_t mtu);
    // Appends a packet just sent to the transmit store.
    void Store(TransmitEntry entry);
    // Sends a request for the packets between the two numbers; false when this update's
    // requests are spent.
    bool RequestResend(uint32_t after, uint32_t before);
    void HandleSocketErrors();
    void CheckGaps();
    // The average size of the packets stored; `otherwise` when none is.
    uint64_t StoredPacketSize(uint64_t otherwise) const;
    // The bytes of the packets stored before `sequence`.
    uint64_t StoredBytesBefore(uint32_t sequence) const;
    // Whether the store, holding the packets nearest after the last delivered, can take the
    // packet of the size.
    bool StoreCanTake(uint32_t sequence, uint64_t size) const;
    // The end of a request for the packets after `after` and before `before`, cut to what the
    // store can take once `filled` bytes nearer are there, at `size` bytes a packet: the next
    // packet the link needs always fits. `after` + 1 when nothing fits.
    uint32_t StorableEnd(uint32_t after, uint32_t before, uint64_t filled, uint64_t size) const;
    // Counts a packet dropped beyond the store's bounds, to be asked for once the store drains.
    void DropStored(uint32_t sequence, uint32_t size);
    void ReceivePackets();
    void DeliverStored();
    // Answers the newest heartbeat of the update, if any, acknowledging all delivered; the answer
    // leaves again a control time-out later.
    void AnswerHeartbeat();
    // Asks again for packets dropped beyond the store's bounds once the store has drained: at
    // once when what was asked for before has come, else after the gap time-out; never for more
    // than the store holds at the size of the packets dropped, so that what comes after a resend
    // lost on the way is stored rather than dropped again.
    void AskForDropped();
    // Queues the stored packets strictly between the two numbers to be sent again.
    void QueueResends(uint32_t after, uint32_t before);
    // Sends queued resends, oldest first, within this update's bytes.
    void SendQueuedResends();
    void ResendControlPackets();
    // Its peer's address and port; any port of that address while it awaits the verify; nobody
    // while it knows no peer; anyone on a transport without IP addresses.
    HeardSenders GetHeardSenders() const;
    void TellSocketWhoIsHeard();
    // Whether an out-of-band packet may be acted on: its control number is in the window and
    // heard no more often than the peer sends one; it then counts as heard once more. A
    // sequenced packet's order was checked already.
    bool TakeControlNumber(const NetPacket& packet);
    // Forgets the `count` control numbers from `first` on (at most the window).
    void ForgetControlNumbers(uint32_t first, uint32_t count);
    // Each step takes the packet and hands on what passes, or null.
    bool IsFromRemotePeer(const NetPacket& packet);
    std::unique_ptr<NetPacket> TakeVerify(std::unique_ptr<NetPacket> packet);
    std::unique_ptr<NetPacket> Reassemble(std::unique_ptr<NetPacket> packet);
    std::unique_ptr<NetPacket> AuthenticateAndOrder(std::unique_ptr<NetPacket> packet);
    // AuthenticatePacket against the newest `keys` keys only.
    bool CheckSignature(size_t keys, uint8_t* image, uint32_t length, uint32_t offset, uint32_t size) const;
    // Checks the received bytes against the newest `keys` keys; a failure is logged and counted.
    bool Authenticate(NetPacket& packet, size_t keys);
    // A packet the socket left unread is read now; one a transport handed out read passes.
    std::unique_ptr<NetPacket> Read(std::unique_ptr<NetPacket> packet);
    void HandleLinkPacket(std::unique_ptr<NetPacket> packet);
    void AddPingSample(int32_t sample);
    // Sends a heartbeat and keeps it to be answered, apart from the ping window and the count of
    // heartbeats that decides the link's silence.
    void SendHeartbeatPacket();
    // Whether the answer left its peer when it stamped it, as its first copy does: only that one
    // measures the round trip.
    bool LeftWhenStamped(const HeartbeatResponsePacket& response);
    // The transmit store past kMaxTransmitStoreBytes, or past kMaxOverdueStoreBytes with its
    // oldest packet unacknowledged for kMaxUnacknowledgedAge.
    bool IsPastTransmitBounds() const;
    // The packet passed the link's checks and was taken: the peer is there, when it counts.
    void HeardFromPeer(const NetPacket& packet);

    NetworkInfrastructureType mInfrastructure;
    int32_t mConnectionNumber;
    std::deque<std::unique_ptr<NetPacket>> mDelivered;
    bool mStatsEnabled = false;
    uint32_t mNextSequence = 1;
    std::deque<TransmitEntry> mTransmitStore;
    size_t mTransmitStoreBytes = 0;
    // The bytes of stored packets the link may still send again, and when it last grew by time.
    uint64_t mResendCredit = 0;
    uint32_t mResendCreditAt = 0;
    uint32_t mLastDelivered = 0;
    std::map<uint32_t, ReceiveEntry> mReceiveStore;
    // The received bytes of the packets in the receive store.
    size_t mReceiveStoreBytes = 0;
    uint32_t mResendRequestsLeft = kMaxResendRequestsPerUpdate;
    uint32_t mResendRequestsToHandle = kMaxResendRequestsPerUpdate;
    // Stored packets asked for again, in order, apart and not touching.
    mem::vector<Range> mResendQueue;
    // The newest heartbeat received in this update, to be answered at its end.
    bool mHeartbeatToAnswer = false;
    int32_t mHeartbeatTimestamp = 0;
    // The heartbeats sent and not yet answered, oldest first, at most kPingWindowSize.
    std::deque<SentHeartbeat> mHeartbeatsSent;
    // For the newest answers of heartbeats, newest first: this side's clock at the arrival less
    // the peer's stamp.
    std::deque<int32_t> mAnswerWays;
    // The peer's highest control number heard (none: one below 0), and for the numbers of the
    // window, each at the bit of its remainder, those heard once and those heard twice.
    uint32_t mControlHighest = 0xFFFFFFFF;
    std::array<uint64_t, kControlReplayWindow / 64> mControlHeardOnce{};
    std::array<uint64_t, kControlReplayWindow / 64> mControlHeardTwice{};
    // The highest number dropped beyond the store's bounds and not yet delivered (0: none), the
    // end of the last request for such packets and when it left; and the packets so dropped
    // since none was left, with their bytes.
    uint32_t mDroppedAbove = 0;
    uint32_t mDroppedAskedBefore = 0;
    uint32_t mDroppedAskedAt = 0;
    uint64_t mDroppedPackets = 0;
    uint64_t mDroppedBytes = 0;
    FragmentAssembler mFragments;
    mem::vector<ControlEntry> mControlStore;
    uint32_t mNextControlSequence = 0;
    mem::vector<mem::vector<uint8_t>> mKeys;
    // Beside each key, the key made ready for hashing.
    mem::vector<HmacSha1Key> mPreparedKeys;
    // Newest first.
    std::deque<int32_t> mPingWindow;
    // Heartbeats sent since the peer was last heard, and since its last answer that
    // acknowledged the heartbeat it names.
    uint32_t mHeartbeatsSinceHeard = 0;
    uint32_t mHeartbeatsSinceAnswer = 0;
    uint32_t mPingWindowSize = kPingWindowSize;
    SystemTimer mHeartbeatTimer;
    NetworkLinkStats mLinkStats;
    uint32_t mAuthenticationFailures = 0;
    bool mHeartbeatsEnabled = false;
    bool mAwaitingVerify = false;
    VerifyKeyFinder mVerifyKeyFinder;
    // A repeated verify was answered in this update.
    bool mVerifyRepeatAnswered = false;
    RateLimitedLog mStrangerLog;
    // The lines what arrives on the link causes; checking a signature is a const operation.
    mutable RateLimitedLogs mRemoteLog;
};

} // namespace GAME
