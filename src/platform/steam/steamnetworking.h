#pragma once
// Peer-to-peer messages between users, standing in over a UDP bus on 127.0.0.1: the platform
// opens the user's bus port (SteamConfiguration::busPort) when it starts, and sends to a peer's
// port as the configuration lists it. Nothing is sent anywhere but 127.0.0.1.
//
// A bus datagram, little-endian: "SNB1", u8 kind (0 message, 1 session closed, 2 ticket query,
// 3 ticket verdict), u8 send type, u64 sender id, u64 receiver id, i32 channel, then the
// message. A datagram is taken only when it is addressed to this user and comes from the port
// the configuration gives its sender.
//
// A game server checks a ticket with the user who holds it: the query's message is the ticket,
// the verdict's the ticket and one byte (0 not issued by that user or cancelled, 1 issued and
// held, 2 cancelled since). The user's process answers by itself as it reads the bus.
//
// The send types are kept on the wire, but loopback delivers every message the same way: in
// order, and lost only when the receiver's system buffer overflows.
#include "platform/steam/steamid.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace GAME
{

enum EP2PSend : int32_t
{
    k_EP2PSendUnreliable = 0,
    k_EP2PSendUnreliableNoDelay = 1,
    k_EP2PSendReliable = 2,
    k_EP2PSendReliableWithBuffering = 3,
};

enum EP2PSessionError : uint8_t
{
    k_EP2PSessionErrorNone = 0,
    k_EP2PSessionErrorNotRunningApp = 1,
    k_EP2PSessionErrorNoRightsToApp = 2,
    k_EP2PSessionErrorDestinationNotLoggedIn = 3,
    k_EP2PSessionErrorTimeout = 4,
};

// A user without a session with us sent a message: accept the session to read it.
struct SteamP2PSessionRequest
{
    static constexpr int kCallbackId = 1202;
    CSteamID remote;
};
// A message could not reach the user.
struct SteamP2PSessionConnectFail
{
    static constexpr int kCallbackId = 1203;
    CSteamID remote;
    uint8_t error; // an EP2PSessionError
};

class SteamNetworking
{
public:
    static constexpr uint32_t kBusHeaderSize = 26;
    // What fits in one loopback datagram after the bus header.
    static constexpr uint32_t kMaxMessageSize = 65507 - kBusHeaderSize;
    // Messages waiting (for a session or a read) are dropped past these, newest first.
    static constexpr size_t kMaxWaitingMessages = 4096;
    static constexpr size_t kMaxWaitingBytes = 8u * 1024 * 1024;

    // Null while the platform is not running.
    static SteamNetworking* Get();

    // Sends the message to the user on the channel and opens our side of the session. False for
    // an unusable user, size, send type or channel, without a bus, or when the user has no bus
    // port in the configuration (which also posts 1203 with error 3) or the system refuses the
    // datagram (1203 with error 4).
    bool SendP2PPacket(CSteamID remote, const void* data, uint32_t size, EP2PSend sendType, int channel = 0);
    // Reads what arrived on the bus since the last call, then says whether a message from a
    // user with a session waits on the channel; its size.
    bool IsP2PPacketAvailable(uint32_t* size, int channel = 0);
    // Takes the oldest message waiting on the channel, with its sender, from what the reads of
    // the bus gathered: a reader that asks IsP2PPacketAvailable once can take everything that
    // call brought without another read of the bus. A message larger than the buffer is
    // dropped and the call fails.
    bool ReadP2PPacket(void* destination, uint32_t capacity, uint32_t* size, CSteamID* remote,
                       int channel = 0);
    // Opens the session with a user: its messages held so far become readable. False for an
    // id that is not a person's.
    bool AcceptP2PSessionWithUser(CSteamID remote);
    // Closes the session (telling the user) and drops its messages not yet read.
    bool CloseP2PSessionWithUser(CSteamID remote);

    // The stand-in's own, for tests and tools that wait for a peer: true once a bus datagram
    // waits to be read (the next call of the platform reads it), false when `milliseconds`
    // pass first.
    bool WaitForBus(unsigned int milliseconds);

    // The bus datagram for a message or a close, and its reader: false for a datagram too
    // short, of another magic, kind or send type, or of a negative channel.
    struct BusDatagram
    {
        uint8_t kind = 0;
        uint8_t sendType = 0;
        uint64_t sender = 0;
        uint64_t receiver = 0;
        int32_t channel = 0;
        std::vector<uint8_t> message;
    };
    static constexpr uint8_t kBusMessage = 0;
    static constexpr uint8_t kBusClose = 1;
    static constexpr uint8_t kBusTicketQuery = 2;
    static constexpr uint8_t kBusTicketVerdict = 3;
    static std::vector<uint8_t> WriteBusDatagram(const BusDatagram& datagram);
    static bool ReadBusDatagram(const void* data, size_t size, BusDatagram& datagram);

private:
    SteamNetworking() = default;
};

} // namespace GAME
