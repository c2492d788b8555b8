/*
 * Holds the service settings, the socket both clients talk through and the byte layout of their
 * messages. The settings have to be in place before a MatchmakingSocket is made, because its
 * constructor reads host and application id once; Reopen and then Connect have to come before the
 * first Send. A list reply takes two steps, ReadServerListReply decompressing into the caller's
 * scratch and ForEachServerListPair walking the same bytes, so scratch must stay unchanged in
 * between.
 */
#include "online/matchmakingservice.h"

#include "platform/socketerrors.h"

#include <algorithm>
#include <arpa/inet.h>
#include <zlib.h>

namespace GAME
{

namespace
{

MatchmakingServiceSettings& Settings()
{
    static MatchmakingServiceSettings settings;
    return settings;
}

// One text of a pair: read when its length allows, else the previous text stays. The position
// always steps over the length field; false when not even that fits.
bool ReadPairText(const uint8_t* data, size_t size, size_t& position, std::string& text)
{
    // position never passes size, so this subtraction cannot wrap; the test below keeps it so by
    // comparing length with what is left. With 13 bytes left, a length of 20 keeps the old text
    // and the next read starts right after the length field.
    if (size - position < 4)
    {
        return false;
    }
    const uint32_t length = ReadMatchmakingU32(data + position);
    position += 4;
    if (length <= kServerListTextLimit && length <= size - position)
    {
        text.assign(reinterpret_cast<const char*>(data + position), length);
        position += length;
    }
    return true;
}

} // namespace

void SetMatchmakingService(const MatchmakingServiceSettings& settings)
{
    Settings() = settings;
}

const MatchmakingServiceSettings& GetMatchmakingService()
{
    return Settings();
}

bool GetMatchmakingServiceAddress(uint32_t& address)
{
    const MatchmakingServiceSettings& settings = Settings();
    in_addr host{};
    // inet_pton returns 1 for a numeric address alone, so a host name counts as no service. On
    // failure address is left as it was.
    if (settings.host.empty() || !settings.hasApplicationId ||
        inet_pton(AF_INET, settings.host.c_str(), &host) != 1)
    {
        return false;
    }
    address = host.s_addr;
    return true;
}

MatchmakingSocket::MatchmakingSocket()
{
    mConfigured = GetMatchmakingServiceAddress(mServiceAddress);
    mApplicationId = Settings().applicationId;
    StartupDatagramSockets();
}

MatchmakingSocket::~MatchmakingSocket()
{
    Close();
    CleanupDatagramSockets();
}

void MatchmakingSocket::Close()
{
    ShutdownSocket(mHandle);
    CloseSocket(mHandle);
}

bool MatchmakingSocket::Reopen()
{
    Close();
    if (mConfigured)
    {
        mHandle = OpenDatagramSocket(false);
        SetSocketNonBlocking(mHandle, true);
    }
    return mHandle != kInvalidSocket;
}

void MatchmakingSocket::Connect()
{
    if (mHandle != kInvalidSocket)
    {
        ConnectSocket(mHandle, mServiceAddress, htons(Settings().port));
    }
}

bool MatchmakingSocket::Send(const mem::vector<uint8_t>& message)
{
    return mConfigured && SendConnected(mHandle, message.data(), int(message.size())) >= 0;
}

int MatchmakingSocket::Receive(mem::vector<uint8_t>& buffer)
{
    if (!mConfigured)
    {
        return 0;
    }
    uint8_t from[128];
    const int received = ReceiveDatagram(mHandle, buffer.data(), int(buffer.size()), from);
    // A length of 40 gives 40, a would-block error 0 and any other error -1, on which the server
    // browser reopens its socket.
    return received >= 0 || GetLastSocketError() == kSocketErrorWouldBlock ? std::max(received, 0) : -1;
}

void WriteMatchmakingHeader(mem::vector<uint8_t>& out, MatchmakingMessageType type, uint16_t length,
                            uint32_t applicationId)
{
    out.push_back(type);
    // Low byte first: a length of 300 goes out as 0x2C, 0x01.
    out.push_back(uint8_t(length));
    out.push_back(uint8_t(length >> 8));
    WriteMatchmakingU32(out, kMatchmakingMagic);
    WriteMatchmakingU32(out, applicationId);
}

void WriteMatchmakingU32(mem::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
    {
        out.push_back(uint8_t(value >> shift));
    }
}

uint32_t ReadMatchmakingU32(const uint8_t* bytes)
{
    // Widening each byte before the shift keeps a top byte of 128 or more from overflowing a
    // signed int.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

bool ReadServerListReply(const uint8_t* datagram, size_t size, uint8_t* scratch, ServerListReply& reply)
{
    // Cleared first, so that after a false return bytes is null and ForEachServerListPair visits
    // nothing.
    reply = ServerListReply{};
    uLongf decompressed = kServerListReplySize;
    // A datagram that does not decompress whole still yields what zlib wrote before it stopped
    // (never more than the buffer); only that much is read.
    uncompress(scratch, &decompressed, datagram, uLong(size));
    decompressed = std::min<uLongf>(decompressed, kServerListReplySize);
    if (decompressed < kServerListReplyHeaderSize)
    {
        return false;
    }
    reply.type = scratch[0];
    reply.magic = ReadMatchmakingU32(scratch + 3);
    reply.requestId = ReadMatchmakingU32(scratch + 7);
    reply.serverFlag = ReadMatchmakingU32(scratch + 11);
    reply.pairCount = ReadMatchmakingU32(scratch + 15);
    reply.bytes = scratch;
    reply.size = decompressed;
    return true;
}

void ForEachServerListPair(const ServerListReply& reply, const ServerListPairVisitor& visit)
{
    if (reply.bytes == nullptr || reply.size < kServerListReplyHeaderSize)
    {
        return;
    }
    size_t position = kServerListReplyHeaderSize;
    std::string key;
    std::string value;
    uint64_t handedOver = 0;
    for (uint32_t i = 0; i < reply.pairCount; ++i)
    {
        if (!ReadPairText(reply.bytes, reply.size, position, key) ||
            !ReadPairText(reply.bytes, reply.size, position, value))
        {
            break;
        }
        // Repeated texts count too. A first pair of 200000 bytes passes; if the next lengths do
        // not fit, it would be handed over again, and 400000 exceeds 262144, so the loop ends
        // whatever pairCount claims.
        handedOver += key.size() + value.size();
        if (handedOver > kServerListReplySize)
        {
            break;
        }
        visit(key, value);
    }
}

} // namespace GAME
