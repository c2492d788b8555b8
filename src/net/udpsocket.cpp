#include "net/udpsocket.h"

#include "engine/core/log.h"
#include "engine/core/ratelimitedlog.h"
#include "engine/core/workerthread.h"
#include "engine/uncategorisedlog.h"
#include "net/netpacket.h"
#include "net/packettype.h"
#include "platform/clock.h"
#include "platform/securerandom.h"
#include "platform/socketerrors.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace GAME
{

namespace
{

constexpr int kSystemBufferSize = 131072;
constexpr int kSampledSystemBufferSize = 1 << 20;
// A sampled datagram that inflated to at most this much is kept inflated: as much as the sample
// keeps a buffer for between drains. One that inflated further is kept as it came and inflated
// again by the drain, so a flood of datagrams that inflate far holds no more memory than before.
constexpr uint32_t kKeptInflationBytes = uint32_t(DatagramSampler::kKeptBufferBytes);

// Shared by every socket: a flood of senders no answer can reach, spread over the control
// socket and the links, writes one burst of lines in all.
void LogDestinationSendError(int code, const IPVNetworkAddress& destination)
{
    static std::mutex guard;
    static RateLimitedLog log;
    const std::lock_guard<std::mutex> lock(guard);
    log.Write(kLogError, "UDP Send Error to %s: %s", destination.ToString().c_str(),
              FormatNetworkErrorMessage(code).c_str());
}

// An address without its port, as the sample's filter keeps it; all zeros for neither family.
std::array<uint8_t, 17> AddressKeyOf(const IPVNetworkAddress& address)
{
    std::array<uint8_t, 17> key{};
    const uint8_t* bytes = address.GetAddressAsSockAddr()->bytes;
    if (address.GetAddressType() == kAddressIPv4)
    {
        key[0] = 4;
        std::memcpy(key.data() + 1, bytes + 4, 4);
    }
    else if (address.GetAddressType() == kAddressIPv6)
    {
        key[0] = 6;
        std::memcpy(key.data() + 1, bytes + 8, 16);
    }
    return key;
}

} // namespace

// Waits for datagrams and moves them into the sample as they come. Its stop wakes its wait, so
// that whoever ends it (a link dropped within the server's update) waits for no time-out.
class UdpSocket::Reader : public WorkerThread
{
public:
    explicit Reader(UdpSocket& socket) : mSocket(socket), mWaker(OpenSocketWaker())
    {
        SetName("UDP reader");
        if (mWaker == kInvalidSocket)
        {
            LogRelease(kLogWarning, "UdpSocket: the reader's stop waits for its next look: %s",
                       FormatNetworkErrorMessage(GetLastSocketError()).c_str());
        }
    }
    ~Reader() override
    {
        Stop();
        CloseSocket(mWaker);
    }
    void Run() override
    {
        RunUntilStopped();
        mEnded.store(true, std::memory_order_release);
    }
    void AskToStop()
    {
        mStop.store(true, std::memory_order_release);
        if (mWaker != kInvalidSocket && !WakeSocketWaits(mWaker))
        {
            LogRelease(kLogWarning, "UdpSocket: the reader's stop waits for its next look: %s",
                       FormatNetworkErrorMessage(GetLastSocketError()).c_str());
        }
    }
    bool IsAskedToStop() const { return mStop.load(std::memory_order_acquire); }
    bool HasEnded() const { return mEnded.load(std::memory_order_acquire); }
    void Stop()
    {
        AskToStop();
        WaitForExit();
    }

private:
    static constexpr unsigned kWaitMs = 10;

    void RunUntilStopped()
    {
        while (!mStop.load(std::memory_order_acquire))
        {
            // A wake is the stop, seen at the loop's head; what waits in the system's buffer then
            // is read by the drains.
            const int ready = WaitSocketReadableOrWoken(mSocket.mHandle, mWaker, kWaitMs);
            if (ready == 1)
            {
                const std::lock_guard<std::mutex> lock(mSocket.mSampleLock);
                mSocket.ReadSystemBuffer(ReadInto::kSample);
            }
            else if (ready < 0)
            {
                // A socket that cannot be waited on is read by the drains alone.
                std::this_thread::sleep_for(std::chrono::milliseconds(kWaitMs));
            }
        }
    }

    UdpSocket& mSocket;
    SocketHandle mWaker;
    std::atomic<bool> mStop{false};
    std::atomic<bool> mEnded{false};
};

UdpSocket::UdpSocket(NetworkAddressType type, uint32_t mtu) : NetworkSocket(kUdp)
{
    mHandle = OpenDatagramSocket(type == kAddressIPv6);
    if (mHandle != kInvalidSocket)
    {
        if (!SetSocketNonBlocking(mHandle, true))
        {
            LogRelease(kLogError, "Error setting existing socket into non-blocking mode: %s",
                       FormatNetworkErrorMessage(GetLastSocketError()).c_str());
        }
        SetDatagramBufferSize(mHandle, false, kSystemBufferSize);
        SetDatagramBufferSize(mHandle, true, kSystemBufferSize);
        int size = 0;
        for (const bool send : {true, false})
        {
            if (!GetDatagramBufferSize(mHandle, send, size))
            {
                LogRelease(kLogError, "Getsockopt() failed during socket creation.");
            }
        }
    }
    mMTU = mtu;
}

UdpSocket::~UdpSocket()
{
    UdpSocket::Disconnect();
}

void UdpSocket::Disconnect()
{
    StopReader();
    mBound = false;
    CloseSocket(mHandle);
    for (NetPacket* packet : mReceiveQueue)
    {
        delete packet;
    }
    mReceiveQueue.clear();
}

int32_t UdpSocket::Transmit(const void* data, int32_t length, uint32_t flags, bool)
{
    uint32_t size = uint32_t(length);
    const uint8_t* packed = Compress(data, size);
    if (packed == nullptr)
    {
        LogRelease(kLogError, "UdpSocket::Compress() failed!");
        return 0;
    }
    const int sent =
        SendDatagram(mHandle, packed, int(size), flags, mRemoteAddress.GetAddressAsSockAddr()->bytes);
    if (sent < 0)
    {
        const int code = GetLastSocketError();
        // The one destination failed, not the socket: nothing is recorded that would rebuild it.
        if (IsDestinationSocketError(code))
        {
            LogDestinationSendError(code, mRemoteAddress);
            return sent;
        }
        LogRelease(kLogError, "UDP Send Error: %s", FormatNetworkErrorMessage(code).c_str());
        LogError(code);
        return sent;
    }
    if (uint32_t(sent) < size)
    {
        LogRelease(kLogError, "UDP Send Error: send length mismatch.");
        return sent;
    }
    mBytesSentUncompressed += uint32_t(length);
    mBytesSentCompressed += size;
    return int32_t(size);
}

bool UdpSocket::ReadBesideUpdates(DatagramSampler::Weight weight)
{
    if (mReader != nullptr && mReader->IsAskedToStop())
    {
        // Read again before the thread told to stop has ended: it is waited for (woken, it ends
        // at once), so that one thread at a time reads the socket.
        FinishReadingBesideUpdates();
    }
    if (mReader != nullptr)
    {
        return true;
    }
    if (!mBound || mHandle == kInvalidSocket)
    {
        return false;
    }
    uint64_t seed = 0;
    if (!GetSecureRandomBytes(&seed, sizeof seed))
    {
        seed = uint64_t(GetSystemTime()) * 0x9E3779B97F4A7C15ull;
    }
    // Room for a burst that comes all at once before the reader is scheduled; the system may
    // grant less.
    SetDatagramBufferSize(mHandle, false, kSampledSystemBufferSize);
    mSampler = std::make_unique<DatagramSampler>(seed, weight);
    mSampledPacketsPerDatagram = mPacketsPerDatagram;
    mSampleScratch = std::make_unique<uint8_t[]>(kCompressionBufferSize);
    mReader = std::make_unique<Reader>(*this);
    if (!mReader->Start())
    {
        LogRelease(kLogError, "UdpSocket: could not start the thread that reads the socket");
        mReader.reset();
        mSampler.reset();
        return false;
    }
    return true;
}

void UdpSocket::StopReadingBesideUpdates()
{
    if (mReader != nullptr)
    {
        mReader->AskToStop();
    }
}

void UdpSocket::SampleOnlyFrom(const std::vector<IPVNetworkAddress>& addresses)
{
    std::vector<AddressKey> keys;
    keys.reserve(addresses.size());
    for (const IPVNetworkAddress& address : addresses)
    {
        keys.push_back(AddressKeyOf(address));
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    const std::lock_guard<std::mutex> lock(mSampleLock);
    mSampledFrom.swap(keys);
    mSampleFiltered = true;
}

void UdpSocket::SampleAlsoFrom(const IPVNetworkAddress& address)
{
    const AddressKey key = AddressKeyOf(address);
    const std::lock_guard<std::mutex> lock(mSampleLock);
    const auto at = std::lower_bound(mSampledFrom.begin(), mSampledFrom.end(), key);
    if (at == mSampledFrom.end() || *at != key)
    {
        mSampledFrom.insert(at, key);
    }
    mSampleFiltered = true;
}

bool UdpSocket::IsSampledSender(const IPVNetworkAddress& sender) const
{
    return !mSampleFiltered ||
           std::binary_search(mSampledFrom.begin(), mSampledFrom.end(), AddressKeyOf(sender));
}

void UdpSocket::FinishReadingBesideUpdates()
{
    mReader->WaitForExit();
    mReader.reset();
    TakeReaderReports();
    // The rest of this drain's sample came before what the thread kept since. Each is split as it
    // was kept, to the packets the sample took it for, and of each part no more than half a
    // drain's packets: a sample full of datagrams of sixteen packets would otherwise queue
    // thousands ahead of the system's buffer, which is read again only once the queue is empty,
    // and the thread's last part holds what the peer sent once it was heard. The peer sends again
    // what was dropped, as it does what the network lost.
    std::vector<DatagramSampler::Datagram> later;
    mSampler->Take(later);
    uint64_t dropped = 0;
    const auto split = [&](const DatagramSampler::Datagram* first, const DatagramSampler::Datagram* end)
    {
        const size_t most = mReceiveQueue.size() + kMaxDrainPackets / 2;
        for (; first != end; ++first)
        {
            if (mReceiveQueue.size() >= most)
            {
                ++dropped;
                continue;
            }
            SplitSampled(*first);
        }
    };
    split(mSampled.data() + std::min(mSampledRead, mSampled.size()), mSampled.data() + mSampled.size());
    split(later.data(), later.data() + later.size());
    if (dropped != 0)
    {
        mSwitchLog.Write(kLogWarning, "UdpSocket: %llu sampled datagrams dropped as the sample ended",
                         static_cast<unsigned long long>(dropped));
    }
    StopReader();
    mSampleScratch.reset();
    SetDatagramBufferSize(mHandle, false, kSystemBufferSize);
}

void UdpSocket::StopReader()
{
    if (mReader != nullptr)
    {
        mReader->Stop();
        mReader.reset();
    }
    mSampler.reset();
    mSampled.clear();
    mSampledRead = 0;
    mSampleTaken = false;
    mSampledPacketsPerDatagram = 0;
}

void UdpSocket::ReadSystemBuffer(ReadInto into)
{
    // Into the sample, bounded by what the system holds: it cannot fill faster than this copies.
    // Into the queue, reading goes on while nothing is queued, so a datagram that yields no
    // packet never ends the drain; it stops when the system holds no more or the drain has read
    // its share.
    while (into == ReadInto::kSample || (mBound && mReceiveQueue.empty() && TakeDrainDatagram()))
    {
        IPVNetworkAddress sender;
        const int received = ReceiveDatagram(mHandle, mReceiveBuffer.get(), int(kReceiveBufferSize),
                                             sender.GetAddressAsSockAddr()->bytes);
        if (received < 0)
        {
            const int code = GetLastSocketError();
            if (code != kSocketErrorWouldBlock)
            {
                LogRelease(kLogError, "UDP Thread Recv Error: %s", FormatNetworkErrorMessage(code).c_str());
                if (into == ReadInto::kSample)
                {
                    // Recorded by the drain, on the thread that reads the errors.
                    mReaderError = code;
                }
                else
                {
                    LogError(code);
                }
            }
            return;
        }
        // Only a forged source says port 0 (see AcceptDatagram): it takes no place either.
        if (received <= 0 || sender.GetPort() == 0)
        {
            continue;
        }
        if (into == ReadInto::kQueue)
        {
            AcceptDatagram(mReceiveBuffer.get(), uint32_t(received), sender);
            continue;
        }
        // Nothing from an address the socket was not told of can count, however it inflates.
        if (!IsSampledSender(sender))
        {
            continue;
        }
        uint32_t inflated = 0;
        if (!StartsWithAPacket(mReceiveBuffer.get(), uint32_t(received), mSampleScratch.get(), inflated))
        {
            ++mUnsampledDatagrams;
            mUnsampledBytes += uint32_t(received);
        }
        else if (inflated <= kKeptInflationBytes)
        {
            // What the check inflated is kept for the drain, which splits it without inflating
            // again.
            mSampler->OfferInflated(mSampleScratch.get(), inflated, uint32_t(received), sender);
        }
        else
        {
            mSampler->Offer(mReceiveBuffer.get(), uint32_t(received), sender);
        }
    }
}

void UdpSocket::TakeReaderReports()
{
    if (mReaderError != 0)
    {
        LogError(mReaderError);
        mReaderError = 0;
    }
    if (mUnsampledDatagrams != 0)
    {
        mBytesRecvCompressed += mUnsampledBytes;
        mBytesRecvUncompressed += mUnsampledBytes;
        ReportInvalidPacket();
        mUnsampledDatagrams = 0;
        mUnsampledBytes = 0;
    }
}

void UdpSocket::SplitSampled(const DatagramSampler::Datagram& datagram)
{
    // Under the bounds it was read under: the socket may take any number from its peer by now.
    const uint32_t taking = mPacketsPerDatagram;
    mPacketsPerDatagram = mSampledPacketsPerDatagram;
    // Port 0 never reaches the sample.
    if (datagram.inflated)
    {
        SplitInflatedDatagram(datagram.bytes.data(), uint32_t(datagram.bytes.size()), datagram.arrivedLength,
                              mPeerHostId, datagram.sender, 0, mReceiveQueue);
    }
    else
    {
        AcceptDatagram(datagram.bytes.data(), uint32_t(datagram.bytes.size()), datagram.sender);
    }
    mPacketsPerDatagram = taking;
}

NetPacket* UdpSocket::Receive()
{
    if (mReader != nullptr && mReader->HasEnded())
    {
        FinishReadingBesideUpdates();
    }
    if (mSampler != nullptr)
    {
        // The drain's first call takes what came since the last drain, the system's buffer
        // read first so that nothing already there waits for the reader's next look.
        if (!mSampleTaken)
        {
            const std::lock_guard<std::mutex> lock(mSampleLock);
            ReadSystemBuffer(ReadInto::kSample);
            TakeReaderReports();
            mSampler->Take(mSampled);
            mSampledRead = 0;
            mSampleTaken = true;
            if (mPacketsPerDatagram != 0)
            {
                mSampledPacketsPerDatagram = mPacketsPerDatagram;
            }
        }
        while (mBound && mReceiveQueue.empty() && mSampledRead < mSampled.size() && TakeDrainDatagram())
        {
            SplitSampled(mSampled[mSampledRead++]);
        }
        NetPacket* packet = HandOutDrainPacket(mReceiveQueue);
        if (packet == nullptr)
        {
            // What the bound left of the sample is read by the next drain, ahead of its own.
            mSampleTaken = mSampledRead < mSampled.size();
        }
        return packet;
    }
    ReadSystemBuffer(ReadInto::kQueue);
    return HandOutDrainPacket(mReceiveQueue);
}

void UdpSocket::AcceptDatagram(const uint8_t* bytes, uint32_t length, const IPVNetworkAddress& sender)
{
    // Only a forged source says port 0: no answer can reach it, so nothing it says is acted on.
    if (sender.GetPort() == 0)
    {
        return;
    }
    SplitDatagram(bytes, length, mPeerHostId, sender, 0, mReceiveQueue);
}

} // namespace GAME
