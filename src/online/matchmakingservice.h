#pragma once
// The maker's matchmaking service: where it is, and the datagrams both of its clients share.
// Games are published on it by MatchmakingClient and browsed by MatchmakingServerBrowser, both
// over UDP.
//
// Every client message starts with an 11-byte header, little-endian: the message type, the
// message's whole length (u16), the magic 0xDEADBEEF and the application identifier. A
// server-list reply is one zlib-compressed datagram; decompressed: type 10, a length (u16,
// ignored), the magic, the request id it answers, a server flag (0: end of the list), the pair
// count and the pairs, each a u32 length and the bytes of the key, then of the value.
#include "engine/core/containers.h"
#include "platform/datagramsocket.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace GAME
{

enum MatchmakingMessageType : uint8_t
{
    kMatchmakingPublish = 0,
    kMatchmakingRemove = 1,
    kMatchmakingActivation = 2,
    kMatchmakingRefused = 3,
    kMatchmakingAdded = 4,
    kMatchmakingRepublish = 5,
    kMatchmakingUpdate = 6,
    kMatchmakingUpdateResult = 7,
    kMatchmakingKeepAlive = 8,
    kMatchmakingServerListRequest = 9,
    kMatchmakingServerListReply = 10,
};

constexpr uint32_t kMatchmakingMagic = 0xDEADBEEFu;
constexpr size_t kMatchmakingHeaderSize = 11;
constexpr uint16_t kMatchmakingPort = 9998;
// Replies are read one datagram at a time into a buffer of this size.
constexpr size_t kMatchmakingDatagramSize = 65536;
// A list reply decompresses into at most this many bytes; the rest is not read.
constexpr size_t kServerListReplySize = 262144;
// A key or value text longer than this is not read.
constexpr uint32_t kServerListTextLimit = 1048576;
// Type, length, magic, request id, server flag and pair count.
constexpr size_t kServerListReplyHeaderSize = 19;

// Where the service is. Both clients stay inert, sending nothing, until a host and an
// application identifier are set.
struct MatchmakingServiceSettings
{
    // A numeric IPv4 address; empty: no service.
    std::string host;
    bool hasApplicationId = false;
    uint32_t applicationId = 0;
    uint16_t port = kMatchmakingPort;
    // Where the service answers the public-address query.
    uint16_t publicAddressPort = 9997;
};

void SetMatchmakingService(const MatchmakingServiceSettings& settings);
const MatchmakingServiceSettings& GetMatchmakingService();
// The service host in network byte order; false when the settings name no usable service.
bool GetMatchmakingServiceAddress(uint32_t& address);

// The socket of one client of the service, with the settings read when it was made.
class MatchmakingSocket
{
public:
    // Opens nothing yet.
    MatchmakingSocket();
    ~MatchmakingSocket();
    MatchmakingSocket(const MatchmakingSocket&) = delete;
    MatchmakingSocket& operator=(const MatchmakingSocket&) = delete;

    // False when the settings name no usable service: the client then sends nothing.
    bool IsConfigured() const { return mConfigured; }
    // Network byte order.
    uint32_t GetServiceAddress() const { return mServiceAddress; }
    uint32_t GetApplicationId() const { return mApplicationId; }
    SocketHandle GetHandle() const { return mHandle; }

    // Shuts the socket down in both directions and closes it.
    void Close();
    // Close, then, with a service, a new non-blocking IPv4 socket; false when none is open.
    bool Reopen();
    // To the service's list port, so that only its datagrams are read.
    void Connect();
    // False when the send failed.
    bool Send(const mem::vector<uint8_t>& message);
    // One datagram without waiting: its length, 0 when nothing is there, -1 after another error.
    int Receive(mem::vector<uint8_t>& buffer);

private:
    bool mConfigured = false;
    uint32_t mServiceAddress = 0;
    uint32_t mApplicationId = 0;
    SocketHandle mHandle = kInvalidSocket;
};

// Appends the 11-byte header; the length is the message's whole length.
void WriteMatchmakingHeader(mem::vector<uint8_t>& out, MatchmakingMessageType type, uint16_t length,
                            uint32_t applicationId);
void WriteMatchmakingU32(mem::vector<uint8_t>& out, uint32_t value);
uint32_t ReadMatchmakingU32(const uint8_t* bytes);

// A decompressed list reply: its header, and its pairs read on demand from the reply buffer.
struct ServerListReply
{
    uint8_t type = 0;
    uint32_t magic = 0;
    uint32_t requestId = 0;
    uint32_t serverFlag = 0;
    uint32_t pairCount = 0;
    // The decompressed bytes, header included: the caller's buffer, valid while it is.
    const uint8_t* bytes = nullptr;
    size_t size = 0;
};

// Decompresses one reply datagram into `scratch` (kServerListReplySize bytes) and reads its
// header. False when the header does not fit in what was decompressed.
bool ReadServerListReply(const uint8_t* datagram, size_t size, uint8_t* scratch, ServerListReply& reply);

using ServerListPairVisitor = std::function<void(const std::string& key, const std::string& value)>;
// Hands the reply's pairs to `visit` in reply order, read into one key and one value text that
// are reused from pair to pair: a text whose length does not fit keeps the previous text of its
// kind. Reading stops at the decompressed end, and once the texts handed over would pass the
// size of the reply buffer: past that, a reply only repeats texts it could not read.
void ForEachServerListPair(const ServerListReply& reply, const ServerListPairVisitor& visit);

} // namespace GAME
