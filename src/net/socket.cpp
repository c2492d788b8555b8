/*
 * Batches outgoing packets into blocks and cuts incoming datagrams into packets. Send gathers
 * small packets in mSendQueue until Update passes them to Transmit. Incoming bytes go through
 * SplitDatagram, which filters by sender and inflates, or through SplitInflatedDatagram when they
 * are inflated already; both end in SplitRun, which calls SplitPacket for one packet after another
 * and fills the caller's queue. TakeDrainDatagram and HandOutDrainPacket share two counters that
 * bound one drain of the socket. Compress and Decompress write to the same mCompressionBuffer, so
 * a result holds only until the next call of either.
 */
#include "net/socket.h"

#include "engine/core/log.h"
#include "engine/engine.h"
#include "engine/uncategorisedlog.h"
#include "io/options.h"
#include "net/netpacket.h"
#include "net/packettype.h"

#include <algorithm>
#include <cstring>
#include <zlib.h>

namespace GAME
{

namespace
{

constexpr uint32_t kDefaultMTU = 1400;
constexpr uint32_t kMinMTU = 128;
constexpr uint32_t kMaxMTU = 65535;

} // namespace

HeardSenders HeardSenders::Nobody()
{
    HeardSenders heard;
    heard.mKind = Kind::kNobody;
    return heard;
}

// The whole address is kept either way; with anyPort, Hears compares the IP address alone and
// ignores the port stored here.
HeardSenders HeardSenders::Peer(const IPVNetworkAddress& peer, bool anyPort)
{
    HeardSenders heard;
    heard.mKind = anyPort ? Kind::kPeerAddress : Kind::kPeer;
    heard.mPeer = peer;
    return heard;
}

bool HeardSenders::Hears(const IPVNetworkAddress& sender) const
{
    switch (mKind)
    {
    case Kind::kAnyone:
        return true;
    case Kind::kNobody:
        return false;
    case Kind::kPeer:
        return sender == mPeer;
    case Kind::kPeerAddress:
        return sender.IsIPAddressEqual(mPeer);
    }
    // Reached only when mKind holds none of the listed values; such an object hears nobody.
    return false;
}

std::string HeardSenders::ToString() const
{
    switch (mKind)
    {
    case Kind::kAnyone:
        return "anyone";
    case Kind::kNobody:
        return "not known yet";
    case Kind::kPeer:
        return mPeer.ToString();
    case Kind::kPeerAddress:
        return mPeer.ToString() + " (any port)";
    }
    return std::string();
}

uint32_t Socket::GetOptionMTU()
{
    const int option =
        gEngine != nullptr ? gEngine->GetOptions()->GetInt(Options::kNetworkMTU) : int(kDefaultMTU);
    // A negative option is raised to 0 before the cast. Otherwise -1 would turn into 4294967295
    // and be clamped to 65535 instead of 128.
    return std::clamp(uint32_t(std::max(option, 0)), kMinMTU, kMaxMTU);
}

// The MTU option is read once here, so changing it later does not by itself alter a socket that
// exists.
Socket::Socket(Type type)
    : mSendQueue(std::make_unique<uint8_t[]>(kSendQueueSize)),
      mReceiveBuffer(std::make_unique<uint8_t[]>(kReceiveBufferSize)), mMTU(GetOptionMTU()), mType(type),
      mCompressionBuffer(std::make_unique<uint8_t[]>(kCompressionBufferSize))
{
}

Socket::~Socket() = default;

namespace
{

// compress2 at the default level, through one deflate state a thread keeps and resets for each
// datagram: compress2 makes and frees a state of about 256 KB each call, which costs several
// times the compression of a datagram of a few hundred bytes. The bytes it makes are the same.
class Deflater
{
public:
    ~Deflater()
    {
        if (mReady)
        {
            deflateEnd(&mStream);
        }
    }
    // The compressed length in `out`; false when the state cannot be made or `out` is too small.
    bool Compress(const void* data, uint32_t length, uint8_t* out, uint32_t& outLength)
    {
        if (!mReady)
        {
            // After a failed start mReady stays false, so the next call tries again and the
            // destructor has nothing to end.
            mReady = deflateInit(&mStream, Z_DEFAULT_COMPRESSION) == Z_OK;
            if (!mReady)
            {
                return false;
            }
        }
        else if (deflateReset(&mStream) != Z_OK)
        {
            return false;
        }
        mStream.next_in = static_cast<Bytef*>(const_cast<void*>(data));
        mStream.avail_in = length;
        mStream.next_out = out;
        mStream.avail_out = outLength;
        // The whole input is given in one call, so anything but Z_STREAM_END means the output did
        // not fit or the stream failed. The unfinished state does no harm, since the next call
        // resets it.
        if (deflate(&mStream, Z_FINISH) != Z_STREAM_END)
        {
            return false;
        }
        // deflateReset sets total_out back to 0, so this counts the current datagram alone.
        outLength = uint32_t(mStream.total_out);
        return true;
    }

private:
    z_stream mStream{};
    bool mReady = false;
};

// One state per thread needs no lock. Sockets used on the same thread can share it, because
// nothing carries over from one datagram to the next.
thread_local Deflater tDeflater;

} // namespace

// On success length becomes the compressed size and the result points into the socket's own
// buffer, which the caller must not free. On failure length is unchanged.
const uint8_t* Socket::Compress(const void* data, uint32_t& length)
{
    uint32_t size = kCompressionBufferSize;
    if (!tDeflater.Compress(data, length, mCompressionBuffer.get(), size))
    {
        return nullptr;
    }
    length = size;
    return mCompressionBuffer.get();
}

const uint8_t* Socket::Decompress(const void* data, uint32_t& length, uint32_t most)
{
    // Zlib stops once the output is full, so a bound below the buffer bounds the work too.
    uLongf size = std::min(most, kCompressionBufferSize);
    // Fails for corrupt data and also for output beyond the bound. length is then left as it was,
    // which SplitDatagram relies on for its byte count.
    if (uncompress(mCompressionBuffer.get(), &size, static_cast<const Bytef*>(data), length) != Z_OK)
    {
        return nullptr;
    }
    length = uint32_t(size);
    return mCompressionBuffer.get();
}

// The product is made in 64 bits because length times the ratio could wrap in 32 bits and give a
// bound that is too small. The result never exceeds kCompressionBufferSize.
uint32_t Socket::BoundedInflation(uint32_t length)
{
    return uint32_t(std::min<uint64_t>(kCompressionBufferSize,
                                       uint64_t(length) * kBoundedInflationRatio + kBoundedInflationSlack));
}

// Inflates into the caller's scratch, which must hold BoundedInflation(length) bytes, and leaves
// mCompressionBuffer alone. On success scratch holds the run and inflated its length, as
// SplitInflatedDatagram takes them. When inflating fails or yields less than a header, inflated is
// not written.
bool Socket::StartsWithAPacket(const uint8_t* bytes, uint32_t length, uint8_t* scratch, uint32_t& inflated)
{
    uLongf size = BoundedInflation(length);
    if (uncompress(scratch, &size, bytes, length) != Z_OK || size < NetPacketHeader::Size())
    {
        return false;
    }
    NetPacketHeader header;
    header.Deserialize(scratch);
    inflated = uint32_t(size);
    // The same two bounds SplitPacket applies: a size below the header could not move the split
    // on, and one above the inflated bytes would read past them.
    return uint32_t(header.size) >= NetPacketHeader::Size() && uint32_t(header.size) <= size;
}

void Socket::Update()
{
    if (mQueued > 0)
    {
        // All queued packets leave as one block, which SplitRun takes apart again by the sizes in
        // their headers. The queue is emptied whatever Transmit returns, so a failed block is not
        // sent again.
        Transmit(mSendQueue.get(), int32_t(mQueued), 0, false);
        mQueued = 0;
    }
}

void Socket::DumpInterfaceInfo(const char*) {}

int32_t Socket::Send(const void* data, int32_t length, uint32_t flags, bool queue)
{
    // Compared unsigned: a negative length is larger than every limit.
    const uint32_t size = uint32_t(length);
    // Bit 0 of flags bypasses the queue even when queueing was asked for. The queue is not flushed
    // first, so such a packet can leave ahead of ones queued earlier.
    if (!queue || (flags & 1) != 0)
    {
        if (size > kSendQueueSize)
        {
            LogRelease(kLogError, "Socket::Send() - tried to send more than SEND_QUEUE_SIZE.");
            return 0;
        }
        if (size > mMTU)
        {
            LogRelease(
                kLogError,
                "Socket::Send() - attempt to send a packet larger (%d) than the mtu of this link (%d).",
                length, int(mMTU));
            return 0;
        }
        return Transmit(data, length, flags, queue);
    }
    // Keeps a queued block within the MTU. With an MTU of 1400, 1000 bytes queued and 500 more to
    // come, the sum of 1500 is too large, so the 1000 are sent and the 500 start a new block.
    if (mQueued > 0 && uint64_t(mMTU) < uint64_t(mQueued) + size)
    {
        Update();
    }
    // Guards the copy below. Both sums are made in 64 bits: in 32 bits, 10 queued bytes plus a
    // length of -1, seen as 4294967295, would wrap to 9 and pass.
    if (uint64_t(mQueued) + size > kSendQueueSize)
    {
        LogRelease(kLogWarning, "Socket::Send() - send buffer was full.");
        return 0;
    }
    if (size > mMTU)
    {
        LogRelease(kLogError,
                   "Socket::Send() - attempt to queue a packet for send that is larger (%d) than the mtu of "
                   "this link (%d).",
                   length, int(mMTU));
        return 0;
    }
    memcpy(mSendQueue.get() + mQueued, data, size);
    mQueued += size;
    // Success here means queued, not sent: the bytes leave with a later Update. They were copied,
    // so the caller may reuse its buffer.
    return length;
}

// The bytes must hold at least a header, which the loop in SplitRun ensures. kEnd means the rest
// of the run cannot be split, kRefused that only this packet is lost and size still leads to the
// next, and kPacket that the caller now owns the packet.
Socket::SplitResult Socket::SplitPacket(const uint8_t* bytes, uint32_t remaining, int32_t senderHostId,
                                        const IPVNetworkAddress& sender, uint64_t senderSteamId,
                                        NetPacket*& packet, uint32_t& size) const
{
    NetPacketHeader header;
    header.Deserialize(bytes);
    size = uint32_t(header.size);
    packet = nullptr;
    // A size below the header would never move the split on.
    if (size < NetPacketHeader::Size() || size > remaining)
    {
        return SplitResult::kEnd;
    }
    if (mPacketsLeftUnread)
    {
        packet = new UnreadPacket(bytes, size);
    }
    else
    {
        packet = CreateNetPacketOfType(PACKET_TYPE(header.type), nullptr);
        if (packet == nullptr)
        {
            return SplitResult::kEnd;
        }
    }
    // The sender's details come from the socket, not from the bytes, and must be set before
    // CopyInbound: ChatPacket hands this header to its reader and refuses a linked entity when the
    // sender's host id is negative.
    packet->GetHeader().senderHostId = senderHostId;
    packet->GetHeader().address = sender;
    packet->GetHeader().senderSteamId = senderSteamId;
    if (!mPacketsLeftUnread)
    {
        if (!packet->CopyInbound(bytes, int32_t(size)))
        {
            // Its objects, if it made any, go with it.
            delete packet;
            packet = nullptr;
            return SplitResult::kRefused;
        }
        // The packet needs its own copy, since the bytes may lie in mCompressionBuffer, which the
        // next datagram overwrites.
        uint8_t* copy = new uint8_t[size];
        memcpy(copy, bytes, size);
        packet->SetReceiveBuffer(copy, size);
    }
    if (mNetworkLogging && !GetPacketTypeIsExcludedFromLog(packet->GetType()))
    {
        const NetPacketHeader& read = packet->GetHeader();
        LogUncategorised(kLogNormal, "^g[%u] Received Packet of Type: %s from host %d, %d bytes",
                         uint32_t(read.sequence), GetPacketTypeAsText(packet->GetType()).c_str(),
                         int(read.hostId), int(size));
    }
    return SplitResult::kPacket;
}

void Socket::SplitDatagram(const uint8_t* bytes, uint32_t length, int32_t senderHostId,
                           const IPVNetworkAddress& sender, uint64_t senderSteamId,
                           std::deque<NetPacket*>& queue)
{
    mBytesRecvCompressed += length;
    // Tested before inflating, so a datagram from a stranger costs no decompression. Its bytes
    // count as received compressed but not as uncompressed.
    if (!mHeard.Hears(sender))
    {
        mStrangerLog.Write(kLogWarning, "Datagram from %s dropped: the link's peer is %s",
                           sender.ToString().c_str(), mHeard.ToString().c_str());
        return;
    }
    // A limit on packets per datagram also ties the inflated size to the arrived size; without
    // one, output may fill the whole buffer.
    const uint8_t* data = Decompress(
        bytes, length, mPacketsPerDatagram != 0 ? BoundedInflation(length) : kCompressionBufferSize);
    // Counted whether or not it inflates (a failure leaves the length as it arrived).
    mBytesRecvUncompressed += length;
    if (data == nullptr)
    {
        ReportInvalidPacket();
        return;
    }
    SplitRun(data, length, senderHostId, sender, senderSteamId, queue);
}

void Socket::SplitInflatedDatagram(const uint8_t* run, uint32_t length, uint32_t arrivedLength,
                                   int32_t senderHostId, const IPVNetworkAddress& sender,
                                   uint64_t senderSteamId, std::deque<NetPacket*>& queue)
{
    mBytesRecvCompressed += arrivedLength;
    if (!mHeard.Hears(sender))
    {
        mStrangerLog.Write(kLogWarning, "Datagram from %s dropped: the link's peer is %s",
                           sender.ToString().c_str(), mHeard.ToString().c_str());
        return;
    }
    mBytesRecvUncompressed += length;
    SplitRun(run, length, senderHostId, sender, senderSteamId, queue);
}

void Socket::SplitRun(const uint8_t* data, uint32_t length, int32_t senderHostId,
                      const IPVNetworkAddress& sender, uint64_t senderSteamId, std::deque<NetPacket*>& queue)
{
    // Numbered from 1, skipping 0 when the count wraps.
    mDatagramsSplit = mDatagramsSplit + 1 != 0 ? mDatagramsSplit + 1 : 1;
    const uint32_t datagram = mDatagramsSplit;
    uint32_t offset = 0;
    uint32_t taken = 0;
    // The subtraction cannot wrap, because SplitPacket refuses a size above what remains. A tail
    // too short for a header ends the loop without a report: of 100 bytes holding packets of 60
    // and 30, the last 10 are ignored.
    while (length - offset >= NetPacketHeader::Size())
    {
        if (mPacketsPerDatagram != 0 && taken == mPacketsPerDatagram)
        {
            mOverfullLog.Write(kLogWarning, "Datagram from %s cut after %u packets: the rest dropped",
                               sender.ToString().c_str(), unsigned(taken));
            return;
        }
        NetPacket* packet = nullptr;
        uint32_t size = 0;
        const SplitResult result =
            SplitPacket(data + offset, length - offset, senderHostId, sender, senderSteamId, packet, size);
        // Without a usable packet here the rest of the datagram is given up; packets already
        // queued from it stay.
        if (result == SplitResult::kEnd)
        {
            ReportInvalidPacket();
            return;
        }
        offset += size;
        // A packet that fails to read cost its reading as much as one that reads.
        ++taken;
        if (result == SplitResult::kRefused)
        {
            ReportInvalidPacket();
            continue;
        }
        // Packets from one datagram carry the same number, so a later stage can tell which of them
        // arrived together.
        packet->GetHeader().datagram = datagram;
        queue.push_back(packet);
    }
}

bool Socket::TakeDrainDatagram()
{
    // A refusal leaves the counters as they are. Only HandOutDrainPacket resets them, when it
    // returns null, so a drain has to go on taking packets until then or the next one starts with
    // used-up limits.
    if (mDrainDatagrams >= kMaxDrainDatagrams || mDrainPackets >= kMaxDrainPackets)
    {
        return false;
    }
    ++mDrainDatagrams;
    return true;
}

NetPacket* Socket::HandOutDrainPacket(std::deque<NetPacket*>& queue)
{
    // A socket that takes a few packets a datagram finishes the last datagram it read: none of its
    // packets waits ahead of the next drain's datagrams.
    if (queue.empty() || (mPacketsPerDatagram == 0 && mDrainPackets >= kMaxDrainPackets))
    {
        // Null ends the drain but does not prove the queue empty: with no limit per datagram,
        // packets beyond kMaxDrainPackets wait there for the next drain.
        mDrainDatagrams = 0;
        mDrainPackets = 0;
        return nullptr;
    }
    ++mDrainPackets;
    // The queue holds bare pointers, so whoever receives the packet has to delete it.
    NetPacket* packet = queue.front();
    queue.pop_front();
    return packet;
}

void Socket::ReportInvalidPacket()
{
    mInvalidPacketLog.Write(kLogWarning, "Invalid Packet Received");
}

void Socket::LogError(int code)
{
    // mErrorCount is kept in step with the list here and in ClearErrors; code that changes one
    // must change the other.
    mErrors.push_back(code);
    ++mErrorCount;
}

void Socket::ClearErrors()
{
    mErrors.clear();
    mErrorCount = 0;
}

} // namespace GAME
