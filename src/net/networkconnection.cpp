#include "net/networkconnection.h"

#include "engine/core/log.h"
#include "engine/core/md5.h"
#include "engine/engine.h"
#include "engine/uncategorisedlog.h"
#include "net/linkpackets.h"
#include "net/netpacket.h"
#include "net/socket.h"
#include "platform/socketerrors.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace GAME
{

namespace
{

// The default built-in key is the MD5 digest of these 56 bytes: a 10-byte text and a 46-byte
// table (the odd primes below 212).
constexpr char kKeyText[10] = {'E', 'n', 'g', 'i', 'n', 'e', 'L', 'i', 'n', 'k'};
constexpr uint8_t kKeyTable[46] = {3,   5,   7,   11,  13,  17,  19,  23,  29,  31,  37,  41,
                                   43,  47,  53,  59,  61,  67,  71,  73,  79,  83,  89,  97,
                                   101, 103, 107, 109, 113, 127, 131, 137, 139, 149, 151, 157,
                                   163, 167, 173, 179, 181, 191, 193, 197, 199, 211};

std::mutex gBuiltInKeyLock;

mem::vector<uint8_t>& BuiltInKey()
{
    static mem::vector<uint8_t> key = NetworkConnection::GetDefaultBuiltInKey();
    return key;
}

mem::vector<uint8_t> CutKey(const mem::vector<uint8_t>& key)
{
    const size_t size = std::min(key.size(), NetworkConnection::kMaxKeySize);
    return mem::vector<uint8_t>(key.begin(), key.begin() + long(size));
}

std::atomic<int32_t> gNextConnectionNumber{1};

uint32_t ConnectionNow()
{
    return uint32_t(GetMachineTime());
}

// The host id link packets carry: this engine's in the current session, 0 outside one.
int32_t LocalHostID()
{
    ConnectionManager* manager = gEngine != nullptr ? gEngine->GetNetworkConnectionManager() : nullptr;
    return manager != nullptr ? manager->GetLocalHostID() : 0;
}

// The link packet of the kind, or null when the packet creator made another class for it.
template <class T> T* As(NetPacket& packet)
{
    return dynamic_cast<T*>(&packet);
}

// How long a gap asked for `requests` times by its timer waits before it is asked for again:
// doubling from the shortest wait, so that a link whose round trip is longer than it asks a few
// times more, not without end; a round trip measured by heartbeats would not serve, since a
// heartbeat that waits behind the gap makes it as long as the gap.
int32_t GapRetryTime(uint32_t requests)
{
    const uint32_t doublings = std::min(requests, NetworkConnection::kGapRetryDoublings);
    return std::min(NetworkConnection::kMinGapRetryTime << doublings, NetworkConnection::kGapTimeout);
}

bool CoversAuthenticationBytes(uint32_t length, uint32_t offset, uint32_t size)
{
    return uint64_t(offset) + size <= length;
}

} // namespace

NetworkConnection::NetworkConnection(NetworkMode mode, NetworkInfrastructureType infrastructure)
    : mNetworkMode(mode), mInfrastructure(infrastructure), mConnectionNumber(gNextConnectionNumber++),
      mPingWindow(kPingWindowSize, 0)
{
    mHeartbeatTimer.Reset();
    AddKey(GetBuiltInKey());
}

NetworkConnection::~NetworkConnection()
{
    Disconnect();
    mSocket.reset();
}

bool NetworkConnection::Bind(const NetworkAddress& address)
{
    if (!mSocket)
    {
        return false;
    }
    mBound = mSocket->Bind(address);
    if (!mBound)
    {
        LogRelease(kLogError, "NetworkConnection socket bind error.");
    }
    return mBound;
}

uint16_t NetworkConnection::BindToFreePort(const NetworkAddress&, bool, uint16_t)
{
    return kNoPort;
}

bool NetworkConnection::Connect(const NetworkAddress& address)
{
    if (!mSocket)
    {
        return false;
    }
    mConnected = mSocket->Connect(address);
    if (mConnected && mSocket->GetRemoteAddress().GetNetworkIT() == kNetworkIP)
    {
        mRemoteAddress = IPVNetworkAddress::FromNetworkAddress(mSocket->GetRemoteAddress());
        mAwaitingVerify = false;
    }
    // Whoever spoke before may not have been the peer: nothing it numbered holds the peer's
    // numbers back.
    mControlHighest = 0xFFFFFFFF;
    ForgetControlNumbers(0, kControlReplayWindow);
    TellSocketWhoIsHeard();
    return mConnected;
}

void NetworkConnection::AwaitVerify()
{
    mAwaitingVerify = true;
    TellSocketWhoIsHeard();
}

void NetworkConnection::AwaitAnyVerify(VerifyKeyFinder finder)
{
    mRemoteAddress = IPVNetworkAddress();
    mVerifyKeyFinder = std::move(finder);
    AwaitVerify();
}

void NetworkConnection::SetSocket(std::unique_ptr<Socket> socket)
{
    mSocket = std::move(socket);
    if (mSocket)
    {
        mSocket->SetPacketsLeftUnread(true);
    }
    TellSocketWhoIsHeard();
}

HeardSenders NetworkConnection::GetHeardSenders() const
{
    if (mInfrastructure != kNetworkIP)
    {
        return HeardSenders();
    }
    if (!mRemoteAddress.IsValid())
    {
        // A link promised to several clients hears anyone, towards a verify only.
        return mAwaitingVerify ? HeardSenders() : HeardSenders::Nobody();
    }
    return HeardSenders::Peer(mRemoteAddress, mAwaitingVerify);
}

void NetworkConnection::TellSocketWhoIsHeard()
{
    if (mSocket)
    {
        mSocket->SetHeardSenders(GetHeardSenders());
        mSocket->SetPacketsPerDatagram(mAwaitingVerify ? Socket::kVerifyPacketsPerDatagram : 0);
        ReadSocketBesideUpdates(mInfrastructure == kNetworkIP && IsAwaitingAnyVerify());
    }
}

void NetworkConnection::Disconnect()
{
    if (mSocket)
    {
        mSocket->Disconnect();
    }
    mRemoteAddress = IPVNetworkAddress();
    mConnected = false;
    TellSocketWhoIsHeard();
}

const NetworkAddress& NetworkConnection::GetRemoteAddress() const
{
    if (mRemoteAddress.IsValid())
    {
        return mRemoteAddress;
    }
    return mSocket ? mSocket->GetRemoteAddress() : GetInvalidAddress();
}

uint32_t NetworkConnection::GetMTU() const
{
    if (!mSocket)
    {
        LogRelease(kLogError, "NetworkConnection: Attempt to query socket mtu on uninitialized socket.");
        return 0;
    }
    return mSocket->GetMTU();
}

NetPacket* NetworkConnection::GetNextPacket()
{
    if (mDelivered.empty())
    {
        return nullptr;
    }
    NetPacket* packet = mDelivered.front().release();
    mDelivered.pop_front();
    return packet;
}

bool NetworkConnection::BuildSignedImage(NetPacket& packet, mem::vector<uint8_t>& image) const
{
    const uint32_t size = packet.PrepareOutBuffer();
    if (size == 0 || packet.GetOutBuffer() == nullptr)
    {
        return false;
    }
    image.assign(packet.GetOutBuffer(), packet.GetOutBuffer() + size);
    SignPacket(image.data(), size);
    return true;
}

int32_t NetworkConnection::SendPacket(NetPacket& packet)
{
    const uint32_t mtu = GetMTU();
    if (mtu == 0)
    {
        return 0;
    }
    if (!mBound || !mConnected)
    {
        LogRelease(kLogWarning, "Attempt to send packet on a connection that is unbound or unconnected");
        return 0;
    }
    NetPacketHeader& header = packet.GetHeader();
    mem::vector<uint8_t> image;
    int32_t sent = 0;
    if (header.outOfBand)
    {
        if (!BuildSignedImage(packet, image))
        {
            return 0;
        }
        sent = mSocket->Send(image.data(), int32_t(image.size()), 0, true);
    }
    else
    {
        header.sequence = int32_t(mNextSequence);
        if (!BuildSignedImage(packet, image))
        {
            return 0;
        }
        const uint32_t sequence = mNextSequence++;
        if (image.size() <= mtu)
        {
            sent = mSocket->Send(image.data(), int32_t(image.size()), 0, true);
            TransmitEntry entry;
            entry.sequence = sequence;
            entry.images.push_back(std::move(image));
            Store(std::move(entry));
        }
        else
        {
            sent = SendFragments(packet, image, mtu);
        }
    }
    if (mStatsEnabled)
    {
        mLinkStats.ProcessTransmit(packet);
    }
    return sent;
}

int32_t NetworkConnection::SendFragments(NetPacket& packet, const mem::vector<uint8_t>& image, uint32_t mtu)
{
    // Each fragment's image is at most the MTU: its own fields take the rest.
    const uint32_t chunk = mtu - FragmentPacket::GetOverhead();
    const uint32_t size = uint32_t(image.size());
    const uint32_t count = (size + chunk - 1) / chunk;
    const NetPacketHeader& header = packet.GetHeader();
    TransmitEntry entry;
    entry.sequence = uint32_t(header.sequence);
    int32_t sent = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        FragmentPacket fragment;
        fragment.GetHeader().sequence = header.sequence;
        fragment.SetHostID(header.hostId);
        fragment.fragmentCount = int32_t(count);
        fragment.fragmentNumber = int32_t(i);
        const uint32_t begin = i * chunk;
        const uint32_t end = std::min(size, begin + chunk);
        fragment.payload.assign(image.begin() + begin, image.begin() + end);
        // The whole packet's signature travels inside; a fragment is not signed on its own.
        const uint32_t fragmentSize = fragment.PrepareOutBuffer();
        mem::vector<uint8_t> fragmentImage(fragment.GetOutBuffer(), fragment.GetOutBuffer() + fragmentSize);
        sent = mSocket->Send(fragmentImage.data(), int32_t(fragmentSize), 0, true);
        entry.images.push_back(std::move(fragmentImage));
    }
    Store(std::move(entry));
    LogRelease(kLogWarning, "Packet (%s) exceeds MTU of %d.  Fragmenting into %d fragments.",
               GetPacketTypeAsText(packet.GetType()).c_str(), int(mtu), int(count));
    return sent;
}

void NetworkConnection::Store(TransmitEntry entry)
{
    entry.sent = ConnectionNow();
    for (const mem::vector<uint8_t>& image : entry.images)
    {
        entry.bytes += image.size();
    }
    mTransmitStoreBytes += entry.bytes;
    // What the peer may have sent again follows what it was sent.
    mResendCredit += kResendShare * entry.bytes;
    mTransmitStore.push_back(std::move(entry));
}

int32_t NetworkConnection::SendControlPacket(NetPacket& packet, bool needsAck)
{
    if (!mBound || !mConnected)
    {
        LogRelease(kLogWarning, "Attempt to send packet on a connection that is unbound or unconnected");
        return 0;
    }
    if (!packet.GetHeader().outOfBand)
    {
        LogRelease(kLogError, "Attempt to send a non-out of band packet on a control link.  Packet dropped");
        return 0;
    }
    packet.GetHeader().sequence = int32_t(mNextControlSequence);
    mem::vector<uint8_t> image;
    if (!BuildSignedImage(packet, image))
    {
        return 0;
    }
    const uint32_t sequence = mNextControlSequence++;
    if (needsAck)
    {
        ControlEntry entry;
        entry.image = image;
        entry.sequence = sequence;
        entry.sent = ConnectionNow();
        mControlStore.push_back(std::move(entry));
    }
    if (mStatsEnabled)
    {
        mLinkStats.ProcessTransmit(packet);
    }
    return mSocket->Send(image.data(), int32_t(image.size()), 0, true);
}

void NetworkConnection::Update()
{
    if (!mSocket)
    {
        return;
    }
    mSocket->Update();
    mResendRequestsLeft = kMaxResendRequestsPerUpdate;
    mResendRequestsToHandle = kMaxResendRequestsPerUpdate;
    mVerifyRepeatAnswered = false;
    HandleSocketErrors();
    if (mConnected && mBound && mHeartbeatsEnabled &&
        mHeartbeatTimer.GetTotalElapsedTime() >= kHeartbeatInterval)
    {
        SendHeartbeat();
    }
    CheckGaps();
    ReceivePackets();
    DeliverStored();
    AnswerHeartbeat();
    AskForDropped();
    SendQueuedResends();
    ResendControlPackets();
}

void NetworkConnection::HandleSocketErrors()
{
    mem::vector<int> errors;
    mSocket->GetErrors(errors);
    for (const int code : errors)
    {
        mLinkStats.LogSocketError(code);
    }
    if (std::all_of(errors.begin(), errors.end(), IsHarmlessSocketError))
    {
        mSocket->ClearErrors();
    }
}

void NetworkConnection::SendHeartbeat()
{
    mLinkStats.LogPing(uint32_t(GetPing()));
    mHeartbeatTimer.Reset();
    AddPingSample(kUnansweredPing);
    mHeartbeatsSinceHeard += mHeartbeatsSinceHeard < UINT32_MAX ? 1 : 0;
    mHeartbeatsSinceAnswer += mHeartbeatsSinceAnswer < UINT32_MAX ? 1 : 0;
    SendHeartbeatPacket();
}

void NetworkConnection::SendHeartbeatPacket()
{
    HeartbeatPacket heartbeat;
    heartbeat.timestamp = GetMachineTime();
    heartbeat.SetHostID(LocalHostID());
    SendPacket(heartbeat);
    // Numbered, it is stored and may yet be answered, whatever the socket made of it.
    if (heartbeat.GetHeader().sequence == 0)
    {
        return;
    }
    if (mHeartbeatsSent.size() >= kPingWindowSize)
    {
        mHeartbeatsSent.pop_front();
    }
    mHeartbeatsSent.push_back({heartbeat.timestamp, uint32_t(heartbeat.GetHeader().sequence)});
}

void NetworkConnection::AnswerHeartbeat()
{
    if (!mHeartbeatToAnswer)
    {
        return;
    }
    mHeartbeatToAnswer = false;
    // Out of band, so it never waits in the transmit store for an acknowledgement: a peer that
    // floods heartbeats fills nothing. The peer acknowledges no answer, so the control path sends
    // it once more a control time-out later: an answer lost on the way is not the link's silence.
    HeartbeatResponsePacket response;
    response.GetHeader().outOfBand = true;
    response.remoteTimestamp = mHeartbeatTimestamp;
    response.localTimestamp = GetMachineTime();
    response.ackSequenceNumber = int32_t(mLastDelivered);
    response.SetHostID(LocalHostID());
    const size_t stored = mControlStore.size();
    SendControlPacket(response, true);
    if (mControlStore.size() > stored)
    {
        mControlStore.back().answer = true;
    }
}

bool NetworkConnection::RequestResend(uint32_t after, uint32_t before)
{
    if (mResendRequestsLeft == 0)
    {
        return false;
    }
    --mResendRequestsLeft;
    RequestResendPacket request;
    request.firstSequenceNumber = int32_t(after);
    request.lastSequenceNumber = int32_t(before);
    SendControlPacket(request, true);
    if (mStatsEnabled)
    {
        mLinkStats.LogRetransmitRequest(int(before - after));
    }
    return true;
}

void NetworkConnection::CheckGaps()
{
    // Every gap is timed on its own and asked for again once its repair is overdue, oldest
    // first within this update's requests: a gap whose request or resend was lost must not hold
    // the gaps behind it, nor wait the whole time-out while everything after it piles up. Only
    // what the store holds nearest first is asked for: the packets of the gaps and those stored
    // between them, nearest first, up to the store's bytes; what lies beyond would push out a
    // nearer packet, or be dropped, on arrival.
    const uint32_t now = ConnectionNow();
    const uint64_t size = StoredPacketSize(1);
    uint64_t filled = 0;
    uint32_t previous = mLastDelivered;
    for (auto& [sequence, entry] : mReceiveStore)
    {
        if (sequence != previous + 1)
        {
            const uint32_t end = StorableEnd(previous, sequence, filled, size);
            filled += uint64_t(sequence - previous - 1) * size;
            if (!entry.gapSeen)
            {
                entry.gapTime = now;
                entry.gapSeen = true;
            }
            else if (entry.gapRequests > 0 && entry.gapAskedAfter != previous)
            {
                // Part of what was asked for came: the round trip fits the shortest wait, and the
                // rest was lost on the way.
                entry.gapRequests = 0;
            }
            else if (int32_t(now - entry.gapTime) > GapRetryTime(entry.gapRequests) && end > previous + 1)
            {
                if (!RequestResend(previous, end))
                {
                    return;
                }
                entry.gapAskedAfter = previous;
                mRemoteLog.Write(kLogWarning,
                                 "Connection %d: Re-requesting packets %d to %d based on timeout",
                                 mConnectionNumber, int(previous), int(end));
                entry.gapTime = now;
                entry.gapRequests = uint8_t(std::min<uint32_t>(entry.gapRequests + 1u, 255u));
            }
        }
        filled += entry.packet->GetReceiveBufferSize();
        previous = sequence;
    }
}

uint64_t NetworkConnection::StoredPacketSize(uint64_t otherwise) const
{
    return mReceiveStore.empty() ? std::max<uint64_t>(otherwise, 1)
                                 : std::max<uint64_t>(mReceiveStoreBytes / mReceiveStore.size(), 1);
}

uint64_t NetworkConnection::StoredBytesBefore(uint32_t sequence) const
{
    // Packets arrive mostly in order, after everything stored: walk back from the farthest.
    uint64_t bytes = mReceiveStoreBytes;
    for (auto entry = mReceiveStore.rbegin();
         entry != mReceiveStore.rend() && entry->first - mLastDelivered >= sequence - mLastDelivered; ++entry)
    {
        bytes -= entry->second.packet->GetReceiveBufferSize();
    }
    return bytes;
}

bool NetworkConnection::StoreCanTake(uint32_t sequence, uint64_t size) const
{
    return mReceiveStoreBytes + size <= kMaxReceiveStoreBytes ||
           StoredBytesBefore(sequence) + size <= kMaxReceiveStoreBytes;
}

uint32_t NetworkConnection::StorableEnd(uint32_t after, uint32_t before, uint64_t filled, uint64_t size) const
{
    const uint64_t missing = uint64_t(before - after - 1);
    const uint64_t room = filled < kMaxReceiveStoreBytes ? kMaxReceiveStoreBytes - filled : 0;
    uint64_t fit = std::min(missing, room / size);
    // The next packet the link needs is always taken.
    if (after == mLastDelivered && missing > 0)
    {
        fit = std::max<uint64_t>(fit, 1);
    }
    return after + 1 + uint32_t(fit);
}

void NetworkConnection::DropStored(uint32_t sequence, uint32_t size)
{
    mRemoteLog.Write(kLogWarning,
                     "Connection %d: packet %d dropped: the link stores packets up to %u past the last "
                     "delivered (%d), and %u bytes of them.",
                     mConnectionNumber, int(sequence), unsigned(kReceiveWindow), int(mLastDelivered),
                     unsigned(kMaxReceiveStoreBytes));
    mDroppedAbove = std::max(mDroppedAbove, sequence);
    ++mDroppedPackets;
    mDroppedBytes += size;
}

void NetworkConnection::OfferVerify(std::unique_ptr<NetPacket> verify)
{
    if (verify == nullptr || !IsAwaitingAnyVerify())
    {
        return;
    }
    if (std::unique_ptr<NetPacket> taken = TakeVerify(std::move(verify)))
    {
        HandleLinkPacket(std::move(taken));
    }
}

void NetworkConnection::ReceivePackets()
{
    // Pieces of a packet that will never complete go when they are old, fragments arriving or not.
    mFragments.Expire(ConnectionNow());
    while (NetPacket* received = mSocket->Receive())
    {
        std::unique_ptr<NetPacket> packet(received);
        if (!IsFromRemotePeer(*packet))
        {
            continue;
        }
        if (mAwaitingVerify)
        {
            packet = TakeVerify(std::move(packet));
        }
        else
        {
            packet = Reassemble(std::move(packet));
            if (packet)
            {
                packet = AuthenticateAndOrder(std::move(packet));
            }
        }
        if (packet)
        {
            HandleLinkPacket(std::move(packet));
        }
        // What became next in order leaves the store at once, making room for what follows it
        // in this update.
        DeliverStored();
    }
}

bool NetworkConnection::IsFromRemotePeer(const NetPacket& packet)
{
    // A UDP port is open to anyone; only the peer's own address and port may speak on its link
    // (anyone else on the peer's machine, or behind its router, shares its address; any port of
    // it passes only towards a verify), and a link that has no peer yet (a joining client's,
    // until the server's acknowledgement names it) hears nobody. The socket already dropped
    // such datagrams whole; a transport that does not split them is checked here.
    if (GetHeardSenders().Hears(packet.GetHeader().address))
    {
        return true;
    }
    uint32_t suppressed = 0;
    if (mStrangerLog.Allow(ConnectionNow(), suppressed))
    {
        LogRelease(kLogWarning,
                   "Connection %d: packet from %s dropped: the link's peer is %s (%u more not logged)",
                   mConnectionNumber, packet.GetHeader().address.ToString().c_str(),
                   mRemoteAddress.ToString().c_str(), suppressed);
    }
    return false;
}

namespace
{

// Lines a flood of forged verifies causes by the hundred an update, their addresses made as text
// only for the few the limit lets through.
constexpr char kOnlyVerifyLine[] =
    "Connection %d: packet of type %s from %s dropped: the link acts on nothing but "
    "its client's verify until it has come";
constexpr char kNoKeyLine[] =
    "Connection %d: verify from %s dropped: no handshake of its sender holds its key";

} // namespace

std::unique_ptr<NetPacket> NetworkConnection::TakeVerify(std::unique_ptr<NetPacket> packet)
{
    const NetPacketHeader& header = packet->GetHeader();
    const uint32_t sequence = uint32_t(header.sequence);
    // Only the newest key can be the agreed one, and only when the built-in key is not alone.
    if (packet->GetType() != kConnectionVerifyPacket || header.outOfBand || sequence == 0 ||
        (mKeys.size() < 2 && !IsAwaitingAnyVerify()))
    {
        uint32_t suppressed = 0;
        if (mRemoteLog.Admit(kOnlyVerifyLine, suppressed))
        {
            RateLimitedLogs::WriteAdmitted(suppressed, kLogWarning, kOnlyVerifyLine, mConnectionNumber,
                                           GetPacketTypeAsText(packet->GetType()).c_str(),
                                           header.address.ToString().c_str());
        }
        return nullptr;
    }
    if (IsAwaitingAnyVerify())
    {
        // Whose verify it is, and so which key signs it, only its handshake knows.
        const mem::vector<uint8_t>* key = mVerifyKeyFinder ? mVerifyKeyFinder(*packet) : nullptr;
        if (key == nullptr)
        {
            uint32_t suppressed = 0;
            if (mRemoteLog.Admit(kNoKeyLine, suppressed))
            {
                RateLimitedLogs::WriteAdmitted(suppressed, kLogWarning, kNoKeyLine, mConnectionNumber,
                                               header.address.ToString().c_str());
            }
            return nullptr;
        }
        AddKey(*key);
    }
    if (!Authenticate(*packet, 1))
    {
        return nullptr;
    }
    // Only the client holds the agreed key: the verify names the port of its link, and nothing
    // signed with the built-in key passes from here on. Nothing before it was acted on, so the
    // numbering starts at the verify's own number.
    mLastDelivered = sequence;
    CleanKeyList();
    Connect(header.address);
    return packet;
}

std::unique_ptr<NetPacket> NetworkConnection::Reassemble(std::unique_ptr<NetPacket> packet)
{
    if (packet->GetType() != kFragmentPacket)
    {
        return packet;
    }
    // A fragment's own fields only frame its piece: they are read before any signature is
    // checked, since only the whole packet carries one.
    FragmentPacket framing;
    const FragmentPacket* fragment = As<FragmentPacket>(*packet);
    if (fragment == nullptr && dynamic_cast<UnreadPacket*>(packet.get()) != nullptr &&
        framing.CopyInbound(packet->GetReceiveBuffer(), int32_t(packet->GetReceiveBufferSize())))
    {
        fragment = &framing;
    }
    if (fragment == nullptr)
    {
        return nullptr;
    }
    // A repeated piece of a packet already rebuilt would open a record that never completes and
    // that pushes out the records of packets still coming; so would a piece of a packet the
    // store could not take.
    const uint32_t sequence = uint32_t(fragment->GetHeader().sequence);
    if (sequence <= mLastDelivered || sequence - mLastDelivered > kReceiveWindow ||
        mReceiveStore.count(sequence) != 0)
    {
        return nullptr;
    }
    // Nor does a piece of a packet the store would drop, whole, for lack of bytes: it would take
    // a place from a nearer packet, to be dropped once complete. All pieces but the last are of
    // one size.
    const uint64_t expected = uint64_t(std::max(fragment->fragmentCount, 0)) * fragment->payload.size();
    if (sequence != mLastDelivered + 1 && !mFragments.IsOpen(sequence) && !StoreCanTake(sequence, expected))
    {
        return nullptr;
    }
    mem::vector<uint8_t> joined;
    const FragmentAssembler::Result result =
        mFragments.Add(sequence, fragment->fragmentCount, fragment->fragmentNumber, fragment->payload.data(),
                       uint32_t(fragment->payload.size()), ConnectionNow(), joined, mLastDelivered);
    if (result != FragmentAssembler::Result::kComplete || joined.size() < NetPacketHeader::Size())
    {
        return nullptr;
    }
    NetPacketHeader header;
    header.Deserialize(joined.data());
    const uint32_t size = uint32_t(header.size);
    if (size < NetPacketHeader::Size() || size > joined.size())
    {
        return nullptr;
    }
    auto rebuilt = std::make_unique<UnreadPacket>(joined.data(), size);
    // Read, once checked, as from the link's peer, as its pieces were: the reader decides by the
    // sender which replicated entities it may create.
    const NetPacketHeader& delivered = packet->GetHeader();
    rebuilt->GetHeader().senderHostId = delivered.senderHostId;
    rebuilt->GetHeader().address = delivered.address;
    rebuilt->GetHeader().senderSteamId = delivered.senderSteamId;
    return rebuilt;
}

bool NetworkConnection::Authenticate(NetPacket& packet, size_t keys)
{
    if (mStatsEnabled)
    {
        mLinkStats.ProcessReceive(packet);
    }
    const NetPacketHeader& header = packet.GetHeader();
    if (packet.GetReceiveBuffer() == nullptr ||
        !CheckSignature(keys, packet.GetReceiveBuffer(), packet.GetReceiveBufferSize(), kAuthenticationOffset,
                        kAuthenticationSize))
    {
        mRemoteLog.Write(kLogError,
                         "Packet tossed due to bad authentication (sequence number: %d, pktType %d)",
                         int(header.sequence), int(header.type));
        ++mAuthenticationFailures;
        return false;
    }
    mAuthenticationFailures = 0;
    return true;
}

std::unique_ptr<NetPacket> NetworkConnection::AuthenticateAndOrder(std::unique_ptr<NetPacket> packet)
{
    if (!Authenticate(*packet, mPreparedKeys.size()))
    {
        return nullptr;
    }
    const NetPacketHeader& header = packet->GetHeader();
    const uint32_t sequence = uint32_t(header.sequence);
    if (header.outOfBand)
    {
        return packet;
    }
    if (mReceiveStore.empty() && sequence == mLastDelivered + 1)
    {
        mLastDelivered = sequence;
        return packet;
    }
    if (sequence <= mLastDelivered)
    {
        // A peer repeats its verify until it hears this side, and has said nothing since: the
        // answer to it was lost. It is answered at once, once an update.
        if (packet->GetType() == kConnectionVerifyPacket && sequence == mLastDelivered &&
            mHeartbeatsEnabled && !mVerifyRepeatAnswered)
        {
            mVerifyRepeatAnswered = true;
            // Apart from the heartbeats: what the client cannot hear is not its silence.
            SendHeartbeatPacket();
        }
        // A replayed datagram repeats every packet it holds.
        mRemoteLog.Write(kLogWarning,
                         "Connection %d: NetworkConnection: Duplicate packet received (seq num %d)",
                         mConnectionNumber, int(sequence));
        if (mStatsEnabled)
        {
            mLinkStats.LogDuplicatePacketReceived(1);
        }
        return nullptr;
    }
    const uint32_t size = packet->GetReceiveBufferSize();
    // The store holds the packets nearest after the last delivered, up to its bytes: a packet
    // beyond them is dropped, and one nearer pushes out the farthest. The next is always taken.
    if (sequence - mLastDelivered > kReceiveWindow ||
        (sequence != mLastDelivered + 1 && !StoreCanTake(sequence, size)))
    {
        DropStored(sequence, size);
        return nullptr;
    }
    // Only what the store can take besides the packets nearer than the gap, stored or missing.
    if (mReceiveStore.empty())
    {
        const uint32_t end = StorableEnd(mLastDelivered, sequence, 0, size);
        if (RequestResend(mLastDelivered, end))
        {
            mRemoteLog.Write(kLogWarning, "Connection %d: Re-requesting packets %d to %d", mConnectionNumber,
                             int(mLastDelivered), int(end));
        }
    }
    else
    {
        const uint32_t largest = mReceiveStore.rbegin()->first;
        const uint64_t packetSize = StoredPacketSize(size);
        const uint64_t missing = uint64_t(largest - mLastDelivered) - mReceiveStore.size();
        const uint32_t end =
            sequence > largest + 1
                ? StorableEnd(largest, sequence, mReceiveStoreBytes + missing * packetSize, packetSize)
                : largest + 1;
        if (end > largest + 1 && RequestResend(largest, end))
        {
            mRemoteLog.Write(kLogWarning, "Connection %d: Re-requesting packets %d to %d (it->first == %d)",
                             mConnectionNumber, int(largest), int(end), int(largest));
        }
    }
    // A second copy of a stored packet is simply dropped.
    const auto [stored, added] = mReceiveStore.try_emplace(sequence, ReceiveEntry{std::move(packet), 0});
    if (added)
    {
        HeardFromPeer(*stored->second.packet);
        mReceiveStoreBytes += size;
        // The next leaves at once, and with it what follows it up to the next gap.
        while (sequence != mLastDelivered + 1 && mReceiveStoreBytes > kMaxReceiveStoreBytes &&
               std::prev(mReceiveStore.end()) != stored)
        {
            const auto farthest = std::prev(mReceiveStore.end());
            const uint32_t farthestSize = farthest->second.packet->GetReceiveBufferSize();
            DropStored(farthest->first, farthestSize);
            mReceiveStoreBytes -= farthestSize;
            mReceiveStore.erase(farthest);
        }
        // A packet that lands inside a gap leaves the part before it as old as the gap was: the
        // repair that brought it lost the rest.
        const auto next = std::next(stored);
        if (next != mReceiveStore.end() && next->second.gapSeen)
        {
            stored->second.gapTime = next->second.gapTime;
            stored->second.gapSeen = true;
            stored->second.gapRequests = next->second.gapRequests;
            stored->second.gapAskedAfter = next->second.gapAskedAfter;
        }
    }
    return nullptr;
}

std::unique_ptr<NetPacket> NetworkConnection::Read(std::unique_ptr<NetPacket> packet)
{
    auto* unread = dynamic_cast<UnreadPacket*>(packet.get());
    if (unread == nullptr)
    {
        return packet;
    }
    std::unique_ptr<NetPacket> read = unread->Read();
    if (!read)
    {
        mRemoteLog.Write(kLogWarning, "Connection %d: packet %d of type %s does not read; dropped.",
                         mConnectionNumber, int(unread->GetHeader().sequence),
                         GetPacketTypeAsText(unread->GetType()).c_str());
    }
    return read;
}

void NetworkConnection::HandleLinkPacket(std::unique_ptr<NetPacket> packet)
{
    packet = Read(std::move(packet));
    if (!packet)
    {
        return;
    }
    HeardFromPeer(*packet);
    switch (packet->GetType())
    {
    case kHeartbeatPacket:
        if (HeartbeatPacket* heartbeat = As<HeartbeatPacket>(*packet);
            heartbeat != nullptr && TakeControlNumber(*packet))
        {
            mHeartbeatToAnswer = true;
            mHeartbeatTimestamp = heartbeat->timestamp;
        }
        return;
    case kHeartbeatResponsePacket:
        if (HeartbeatResponsePacket* response = As<HeartbeatResponsePacket>(*packet);
            response != nullptr && TakeControlNumber(*packet))
        {
            const uint32_t acknowledged = uint32_t(response->ackSequenceNumber);
            while (!mTransmitStore.empty() && mTransmitStore.front().sequence < acknowledged)
            {
                mTransmitStoreBytes -= mTransmitStore.front().bytes;
                mTransmitStore.pop_front();
            }
            // An answer that leaves its own heartbeat unacknowledged would keep the link alive
            // while everything sent since stays stored.
            const auto answered = std::find_if(mHeartbeatsSent.begin(), mHeartbeatsSent.end(),
                                               [response](const SentHeartbeat& sent)
                                               { return sent.timestamp == response->remoteTimestamp; });
            if (answered != mHeartbeatsSent.end() && answered->sequence <= acknowledged)
            {
                if (LeftWhenStamped(*response))
                {
                    AddPingSample(int32_t(ConnectionNow() - uint32_t(response->remoteTimestamp)));
                }
                mHeartbeatsSent.erase(mHeartbeatsSent.begin(), answered + 1);
                mHeartbeatsSinceAnswer = 0;
            }
        }
        return;
    case kRequestResendPacket:
        if (RequestResendPacket* request = As<RequestResendPacket>(*packet))
        {
            if (mResendRequestsToHandle == 0)
            {
                mRemoteLog.Write(kLogWarning,
                                 "Connection %d: resend request dropped: the link handles %u an update.",
                                 mConnectionNumber, unsigned(kMaxResendRequestsPerUpdate));
                return;
            }
            if (!TakeControlNumber(*packet))
            {
                return;
            }
            --mResendRequestsToHandle;
            LinkControlAckPacket ack;
            ack.ackSequenceNumber = packet->GetHeader().sequence;
            SendControlPacket(ack, false);
            const uint32_t first = uint32_t(request->firstSequenceNumber);
            const uint32_t last = uint32_t(request->lastSequenceNumber);
            QueueResends(first, last);
            mRemoteLog.Write(kLogError, "Connection %d: Resending transmit packets %d to %d",
                             mConnectionNumber, int(first), int(last));
        }
        return;
    case kLinkControlAckPacket:
        if (LinkControlAckPacket* ack = As<LinkControlAckPacket>(*packet);
            ack != nullptr && TakeControlNumber(*packet))
        {
            const uint32_t acknowledged = uint32_t(ack->ackSequenceNumber);
            auto entry =
                std::find_if(mControlStore.begin(), mControlStore.end(),
                             [acknowledged](const ControlEntry& e) { return e.sequence == acknowledged; });
            if (entry != mControlStore.end())
            {
                mControlStore.erase(entry);
            }
        }
        return;
    default:
        mDelivered.push_back(std::move(packet));
        return;
    }
}

bool NetworkConnection::TakeControlNumber(const NetPacket& packet)
{
    if (!packet.GetHeader().outOfBand)
    {
        return true;
    }
    // The peer counts its control packets up from 0 and sends each at most twice, the second
    // time when its ack did not come: a number heard twice already is a copy (a replayed
    // datagram repeats every packet it holds), and so is one too old to tell.
    const uint32_t number = uint32_t(packet.GetHeader().sequence);
    const uint32_t ahead = number - mControlHighest;
    if (int32_t(ahead) > 0)
    {
        // The numbers the window takes in were never heard.
        ForgetControlNumbers(mControlHighest + 1, std::min(ahead, kControlReplayWindow));
        mControlHighest = number;
    }
    const uint32_t bit = number % kControlReplayWindow;
    const uint64_t mask = uint64_t(1) << (bit % 64);
    uint64_t& once = mControlHeardOnce[bit / 64];
    uint64_t& twice = mControlHeardTwice[bit / 64];
    if (mControlHighest - number >= kControlReplayWindow || (twice & mask) != 0)
    {
        mRemoteLog.Write(kLogWarning, "Connection %d: %s with control number %u dropped: heard already.",
                         mConnectionNumber, GetPacketTypeAsText(packet.GetType()).c_str(), unsigned(number));
        return false;
    }
    ((once & mask) != 0 ? twice : once) |= mask;
    return true;
}

void NetworkConnection::ForgetControlNumbers(uint32_t first, uint32_t count)
{
    // A word at a time: a peer that jumps its numbers costs a few operations, not one a number.
    while (count > 0)
    {
        const uint32_t bit = first % kControlReplayWindow;
        const uint32_t width = std::min(count, 64 - bit % 64);
        const uint64_t mask = (width == 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1) << (bit % 64);
        mControlHeardOnce[bit / 64] &= ~mask;
        mControlHeardTwice[bit / 64] &= ~mask;
        first += width;
        count -= width;
    }
}

void NetworkConnection::DeliverStored()
{
    while (!mReceiveStore.empty() && mReceiveStore.begin()->first == mLastDelivered + 1)
    {
        std::unique_ptr<NetPacket> packet = std::move(mReceiveStore.begin()->second.packet);
        mReceiveStore.erase(mReceiveStore.begin());
        mReceiveStoreBytes -= packet->GetReceiveBufferSize();
        ++mLastDelivered;
        HandleLinkPacket(std::move(packet));
    }
}

void NetworkConnection::AskForDropped()
{
    if (mDroppedAbove <= mLastDelivered)
    {
        mDroppedAbove = 0;
        mDroppedPackets = 0;
        mDroppedBytes = 0;
        return;
    }
    // The gaps before stored packets are asked for on their own; what lies beyond them fits
    // once they are filled.
    const uint32_t now = ConnectionNow();
    if (!mReceiveStore.empty() ||
        (mLastDelivered + 1 < mDroppedAskedBefore && int32_t(now - mDroppedAskedAt) <= kGapTimeout))
    {
        return;
    }
    const uint64_t size = std::max<uint64_t>(mDroppedBytes / std::max<uint64_t>(mDroppedPackets, 1), 1);
    const uint32_t span = uint32_t(std::clamp<uint64_t>(kMaxReceiveStoreBytes / size, 1, kReceiveWindow));
    const uint32_t before = std::min(mDroppedAbove, mLastDelivered + span) + 1;
    if (RequestResend(mLastDelivered, before))
    {
        mRemoteLog.Write(kLogWarning, "Connection %d: Re-requesting packets %d to %d", mConnectionNumber,
                         int(mLastDelivered), int(before));
        mDroppedAskedBefore = before;
        mDroppedAskedAt = now;
    }
}

void NetworkConnection::QueueResends(uint32_t after, uint32_t before)
{
    if (mTransmitStore.empty())
    {
        return;
    }
    // Only what the store holds: a range may name any numbers.
    const uint64_t first = std::max<uint64_t>(uint64_t(after) + 1, mTransmitStore.front().sequence);
    const uint64_t end = std::min<uint64_t>(before, uint64_t(mTransmitStore.back().sequence) + 1);
    if (first >= end)
    {
        return;
    }
    Range range{uint32_t(first), uint32_t(end)};
    // Merged with every queued range it overlaps or touches.
    auto at =
        std::lower_bound(mResendQueue.begin(), mResendQueue.end(), range,
                         [](const Range& queued, const Range& added) { return queued.end < added.first; });
    auto last = at;
    while (last != mResendQueue.end() && last->first <= range.end)
    {
        range.first = std::min(range.first, last->first);
        range.end = std::max(range.end, last->end);
        ++last;
    }
    at = mResendQueue.erase(at, last);
    mResendQueue.insert(at, range);
}

void NetworkConnection::SendQueuedResends()
{
    // The credit grows with what the link first sends and, slowly, with time, so that any stored
    // packet can leave again on a link that sends nothing new; it never passes what the store
    // could give several times over.
    const uint32_t now = ConnectionNow();
    const uint32_t elapsed = std::min<uint32_t>(now - mResendCreditAt, 1000);
    mResendCreditAt = now;
    mResendCredit = std::min<uint64_t>(mResendCredit + uint64_t(elapsed) * kMinResendBytesPerSecond / 1000,
                                       kResendShare * mTransmitStoreBytes);
    size_t left = kMaxResendBytesPerUpdate;
    bool sentAny = false;
    while (!mResendQueue.empty() && left > 0)
    {
        Range& range = mResendQueue.front();
        // What the peer acknowledged since is no longer there to send.
        const auto entry = std::lower_bound(mTransmitStore.begin(), mTransmitStore.end(), range.first,
                                            [](const TransmitEntry& stored, uint32_t sequence)
                                            { return stored.sequence < sequence; });
        if (entry == mTransmitStore.end() || entry->sequence >= range.end)
        {
            mResendQueue.erase(mResendQueue.begin());
            continue;
        }
        const size_t bytes = entry->bytes;
        if ((bytes > left && sentAny) || bytes > mResendCredit)
        {
            return;
        }
        for (const mem::vector<uint8_t>& image : entry->images)
        {
            mSocket->Send(image.data(), int32_t(image.size()), 0, true);
        }
        if (mStatsEnabled)
        {
            mLinkStats.LogRetransmit(1);
        }
        left -= std::min(left, bytes);
        mResendCredit -= bytes;
        sentAny = true;
        range.first = entry->sequence + 1;
        if (range.first >= range.end)
        {
            mResendQueue.erase(mResendQueue.begin());
        }
    }
}

void NetworkConnection::ResendControlPackets()
{
    // An entry whose one resend went out in an earlier update is forgotten now, so a control
    // packet leaves at most twice.
    mControlStore.erase(std::remove_if(mControlStore.begin(), mControlStore.end(),
                                       [](const ControlEntry& entry)
                                       { return entry.resends >= kControlResendLimit; }),
                        mControlStore.end());
    const uint32_t now = ConnectionNow();
    for (ControlEntry& entry : mControlStore)
    {
        if (int32_t(now - entry.sent) > kControlAckTimeout)
        {
            mSocket->Send(entry.image.data(), int32_t(entry.image.size()), 0, true);
            if (mStatsEnabled)
            {
                mLinkStats.LogRetransmit(1);
            }
            entry.sent = now;
            ++entry.resends;
            if (entry.answer)
            {
                continue;
            }
            mRemoteLog.Write(kLogError, "Connection %d: Resending control packet %d because of ack timeout",
                             mConnectionNumber, int(entry.sequence));
        }
    }
}

void NetworkConnection::HeardFromPeer(const NetPacket& packet)
{
    // A sequenced packet's number is taken once and never again, where an out-of-band one may
    // come twice or as a copy; and an answer keeps the link alive only by acknowledging the
    // heartbeat it names.
    if (!packet.GetHeader().outOfBand && packet.GetType() != kHeartbeatResponsePacket)
    {
        mHeartbeatsSinceHeard = 0;
    }
}

bool NetworkConnection::LeftWhenStamped(const HeartbeatResponsePacket& response)
{
    // The peer stamps an answer with its own clock when it first sends it, and sends the same
    // bytes again a control time-out later: the time from its stamp to its arrival here, on the
    // peer's clock and this one's, is the same for every first copy but for the way's jitter,
    // and a control time-out longer for a second one. A second copy whose first was lost would
    // read as a round trip that long.
    const int32_t way = int32_t(ConnectionNow() - uint32_t(response.localTimestamp));
    const bool first = std::all_of(
        mAnswerWays.begin(), mAnswerWays.end(),
        [way](int32_t earlier) { return int32_t(uint32_t(way) - uint32_t(earlier)) < kControlAckTimeout; });
    if (mAnswerWays.size() >= kPingWindowSize)
    {
        mAnswerWays.pop_back();
    }
    mAnswerWays.push_front(way);
    return first;
}

void NetworkConnection::AddPingSample(int32_t sample)
{
    while (!mPingWindow.empty() && mPingWindow.size() >= mPingWindowSize)
    {
        mPingWindow.pop_back();
    }
    mPingWindow.push_front(sample);
}

int32_t NetworkConnection::GetPing() const
{
    for (const int32_t sample : mPingWindow)
    {
        if (sample != kUnansweredPing)
        {
            return sample;
        }
    }
    return kUnansweredPing;
}

bool NetworkConnection::IsLinkSilent() const
{
    if (IsPastTransmitBounds())
    {
        return true;
    }
    if (!std::all_of(mPingWindow.begin(), mPingWindow.end(),
                     [](int32_t sample) { return sample == kUnansweredPing; }))
    {
        return false;
    }
    // Every sample is a heartbeat sent: the peer was heard after the oldest of them left unless
    // more heartbeats than the window holds have left since.
    return mHeartbeatsSinceHeard >= mPingWindow.size() || mHeartbeatsSinceAnswer >= kMaxUnansweredHeartbeats;
}

bool NetworkConnection::IsPastTransmitBounds() const
{
    if (mTransmitStoreBytes > kMaxTransmitStoreBytes)
    {
        return true;
    }
    // Only an answer lets the link forget what it sent: a peer that leaves more than a quiet
    // link's traffic unacknowledged for a minute holds what the link may keep for it.
    return mHeartbeatsEnabled && mTransmitStoreBytes > kMaxOverdueStoreBytes &&
           int32_t(ConnectionNow() - mTransmitStore.front().sent) > kMaxUnacknowledgedAge;
}

mem::vector<uint8_t> NetworkConnection::GetDefaultBuiltInKey()
{
    uint8_t bytes[sizeof kKeyText + sizeof kKeyTable];
    std::memcpy(bytes, kKeyText, sizeof kKeyText);
    std::memcpy(bytes + sizeof kKeyText, kKeyTable, sizeof kKeyTable);
    const MD5Digest digest = MD5::Compute(bytes, sizeof bytes);
    return mem::vector<uint8_t>(std::begin(digest.bytes), std::end(digest.bytes));
}

void NetworkConnection::SetBuiltInKey(const mem::vector<uint8_t>& key)
{
    std::lock_guard<std::mutex> guard(gBuiltInKeyLock);
    BuiltInKey() = CutKey(key);
}

mem::vector<uint8_t> NetworkConnection::GetBuiltInKey()
{
    std::lock_guard<std::mutex> guard(gBuiltInKeyLock);
    return BuiltInKey();
}

void NetworkConnection::AddKey(const mem::vector<uint8_t>& key)
{
    mem::vector<uint8_t> cut = CutKey(key);
    if (!mKeys.empty() && mKeys.back() == cut)
    {
        return;
    }
    mPreparedKeys.emplace_back(cut.data(), uint32_t(cut.size()));
    mKeys.push_back(std::move(cut));
}

void NetworkConnection::CleanKeyList()
{
    if (mKeys.size() > 1)
    {
        mKeys.erase(mKeys.begin(), mKeys.end() - 1);
        mPreparedKeys.erase(mPreparedKeys.begin(), mPreparedKeys.end() - 1);
    }
}

void NetworkConnection::SignPacket(uint8_t* image, uint32_t length, uint32_t offset, uint32_t size) const
{
    if (mPreparedKeys.empty() || !CoversAuthenticationBytes(length, offset, size))
    {
        return;
    }
    std::memset(image + offset, 0, size);
    uint8_t digest[SHA1::kDigestSize];
    mPreparedKeys.back().Compute(image, length, digest);
    std::memcpy(image + offset, digest, std::min<uint32_t>(size, SHA1::kDigestSize));
}

bool NetworkConnection::AuthenticatePacket(uint8_t* image, uint32_t length, uint32_t offset,
                                           uint32_t size) const
{
    return CheckSignature(mPreparedKeys.size(), image, length, offset, size);
}

bool NetworkConnection::CheckSignature(size_t keys, uint8_t* image, uint32_t length, uint32_t offset,
                                       uint32_t size) const
{
    if (CoversAuthenticationBytes(length, offset, size))
    {
        const uint32_t compared = std::min<uint32_t>(size, SHA1::kDigestSize);
        uint8_t signature[SHA1::kDigestSize];
        std::memcpy(signature, image + offset, compared);
        std::memset(image + offset, 0, size);
        const auto last = mPreparedKeys.rbegin() + long(std::min(keys, mPreparedKeys.size()));
        for (auto key = mPreparedKeys.rbegin(); key != last; ++key)
        {
            uint8_t digest[SHA1::kDigestSize];
            key->Compute(image, length, digest);
            if (std::memcmp(digest, signature, compared) == 0)
            {
                return true;
            }
        }
    }
    mRemoteLog.Write(kLogError, "Packet Authentication failure!");
    return false;
}

void NetworkConnection::SetPeerHostID(int32_t hostId)
{
    if (mSocket)
    {
        mSocket->SetPeerHostID(hostId);
    }
}

} // namespace GAME
