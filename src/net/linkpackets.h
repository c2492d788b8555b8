#pragma once
// The packets that keep a link alive and end it: heartbeats and their answers, pings, resend
// requests and control acknowledgements, fragments of oversized packets, MTU tests, the
// client's ready and leaving notices, and the server's notices that a host is disconnected
// or gone. All are system packets (class 2), so they pass while a link is being set up.
//
// Payloads after the 16-byte header, little-endian:
//   ClientReady, ClientDisconnect     nothing
//   DisconnectClient                  u32 length, reason bytes
//   Heartbeat, Ping                   i32 timestamp
//   RemoveClient                      i32 host id
//   LinkControlAck (out of band)      i32 acknowledged sequence number
//   HeartbeatResponse                 i32 remote timestamp, i32 local timestamp, i32 ack sequence
//   RequestResend (out of band)       i32 first, i32 last (both excluded from the gap)
//   LinkMTUTest                       u32 count, filler bytes
//   Fragment                          i32 fragment count, i32 fragment number, u32 count, bytes
// Lists read are appended to what the packet holds, so a reader starts from a new packet.
#include "net/netpacket.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME
{

// Header only; the client sends it once it is ready to play.
class ClientReadyPacket : public NetPacket
{
public:
    ClientReadyPacket();
    uint32_t PrepareOutBuffer() override;
    bool CopyInbound(const uint8_t* bytes, int32_t length) override;
    std::string GetPacketDescription(bool offsetIndex) const override;
};

// Header only; the client sends it when it leaves the server.
class ClientDisconnectPacket : public NetPacket
{
public:
    ClientDisconnectPacket();
    uint32_t PrepareOutBuffer() override;
    bool CopyInbound(const uint8_t* bytes, int32_t length) override;
    std::string GetPacketDescription(bool offsetIndex) const override;
};

// The server tells a host it is being disconnected.
class DisconnectClientPacket : public NetPacket
{
public:
    DisconnectClientPacket();
    uint32_t PrepareOutBuffer() override;
    bool CopyInbound(const uint8_t* bytes, int32_t length) override;
    std::string GetPacketDescription(bool offsetIndex) const override;

    // Empty when none was given.
    std::string reason;
};

class HeartbeatPacket : public NetPacket
{
public:
    HeartbeatPacket();
    uint32_t PrepareOutBuffer() override;
    bool CopyInbound(const uint8_t* bytes, int32_t length) override;
    std::string GetPacketDescription(bool offsetIndex) const override;

    // The sender's machine time when sending.
    int32_t timestamp = 0;
};

class HeartbeatResponsePacket : public NetPacket
{
public:
    HeartbeatResponsePacket();
    uint32_t PrepareOutBuffer() override;
    bool CopyInbound(const uint8_t* bytes, int32_t length) override;
    // Shows the round trip (local minus remote) on a line that covers no bytes.
    std::string GetPacketDescription(bool offsetIndex) const override;

    // The answered heartbeat's timestamp.
    int32_t remoteTimestamp = 0;
    // The responder's machine time when answering.
    int32_t localTimestamp = 0;
    // The responder's last delivered sequence number: sent packets below it may be freed.
    int32_t ackSequenceNumber = 0;
};

// The server's notice to the remaining hosts that a client has left.
class RemoveClientPacket : public NetPacket
{
public:
    RemoveClientPacket();
    uint32_t PrepareOutBuffer() override;
    bool CopyInbound(const uint8_t* bytes, int32_t length) override;
    std::string GetPacketDescription(bool offsetIndex) const override;

    int32_t clientHostId = 0;
};

// Out of band: asks again for the packets strictly between the two sequence numbers.
class RequestResendPacket : public NetPacket
{
public:
    RequestResendPacket();
    uint32_t PrepareOutBuffer() override;
    bool CopyInbound(const uint8_t* bytes, int32_t length) override;
    std::string GetPacketDescription(bool offsetIndex) const override;

    int32_t firstSequenceNumber = 0;
    int32_t lastSequenceNumber = 0;
};

// Out of band: acknowledges one control packet by its header sequence number.
class LinkControlAckPacket : public NetPacket
{
public:
    LinkControlAckPacket();
    uint32_t PrepareOutBuffer() override;
    bool CopyInbound(const uint8_t* bytes, int32_t length) override;
    std::string GetPacketDescription(bool offsetIndex) const override;

    int32_t ackSequenceNumber = 0;
};

// Filler whose length sets the packet's size; the game program builds and handles it.
class LinkMTUTestPacket : public NetPacket
{
public:
    LinkMTUTestPacket();
    uint32_t PrepareOutBuffer() override;
    bool CopyInbound(const uint8_t* bytes, int32_t length) override;
    std::string GetPacketDescription(bool offsetIndex) const override;

    std::vector<uint8_t> payload;
};

// One piece of a sequenced packet larger than the link's MTU: the full packet, already signed
// and header included, is cut into pieces of MTU - GetOverhead() bytes, the last one shorter.
// Each fragment's header carries the full packet's sequence number and host id.
class FragmentPacket : public NetPacket
{
public:
    FragmentPacket();
    uint32_t PrepareOutBuffer() override;
    bool CopyInbound(const uint8_t* bytes, int32_t length) override;
    std::string GetPacketDescription(bool offsetIndex) const override;

    // The size of a fragment without its piece: the header, two i32 and the piece's count.
    static constexpr uint32_t GetOverhead() { return 28; }

    int32_t fragmentCount = 0;
    // 0 to fragmentCount - 1.
    int32_t fragmentNumber = 0;
    std::vector<uint8_t> payload;
};

// A client's ping; the server sends it back with the same timestamp.
class PingPacket : public NetPacket
{
public:
    PingPacket();
    uint32_t PrepareOutBuffer() override;
    bool CopyInbound(const uint8_t* bytes, int32_t length) override;
    std::string GetPacketDescription(bool offsetIndex) const override;

    int32_t timestamp = 0;
};

} // namespace GAME
