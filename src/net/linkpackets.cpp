/*
 * Turns each link packet kind into bytes and back, and into text for logs. PrepareOutBuffer writes
 * the fields into the outgoing buffer, CopyInbound reads them out of received bytes, and
 * GetPacketDescription lists them. The payload carries no field names, so writer and reader must
 * take the same fields in the same order, or one value is read as another. Kinds with no payload
 * or a single 32-bit word go through the shared helpers below; the others use the buffer classes
 * directly.
 */
#include "net/linkpackets.h"

#include "net/netpacketbuffer.h"
#include "net/netpacketdescriber.h"

namespace GAME
{

namespace
{

// The payloads several kinds share.

uint32_t WriteNothing(NetPacket& packet)
{
    return NetPacketOutBuffer(packet).Done(false);
}

// Building the reader takes the header from the bytes, so even a packet without payload has to go
// through one.
bool ReadNothing(NetPacket& packet, const uint8_t* bytes, int32_t length)
{
    return !NetPacketInBuffer(packet.GetHeader(), bytes, length).HasFailed();
}

std::string DescribeNothing(const NetPacket& packet, bool offsetIndex)
{
    return NetPacketDescriber(&packet, offsetIndex).GetDescription();
}

// The finished buffer stays with the packet; the callers return this result as their own from
// PrepareOutBuffer.
uint32_t WriteWord(NetPacket& packet, int32_t word)
{
    NetPacketOutBuffer out(packet);
    out.Add(word);
    return out.Done(false);
}

// Both the packet's header and the caller's field are written in place. After false neither should
// be used: UnreadPacket::Read throws the whole packet away.
bool ReadWord(NetPacket& packet, const uint8_t* bytes, int32_t length, int32_t& word)
{
    NetPacketInBuffer in(packet.GetHeader(), bytes, length);
    in.Remove(&word);
    return !in.HasFailed();
}

std::string DescribeWord(const NetPacket& packet, bool offsetIndex, const char* label, int32_t word)
{
    NetPacketDescriber describer(&packet, offsetIndex);
    describer.Describe(label, word, 0);
    return describer.GetDescription();
}

// A heading, then each byte in the describer's character form.
void DescribeBytes(NetPacketDescriber& describer, const std::vector<uint8_t>& bytes)
{
    describer.Heading("Payload: ", 0);
    // One entry per byte, so the text grows with the payload: a piece of 1200 bytes adds 1200
    // entries.
    for (const uint8_t byte : bytes)
    {
        describer.Describe(": ", char(byte), 0);
    }
}

} // namespace

ClientReadyPacket::ClientReadyPacket() : NetPacket(kClientReadyPacket)
{
    // The host that sends this is still in link state 1, where only system packets pass. In
    // another class the notice could not get through to raise the state to 2.
    mPacketClass = kPacketClassSystem;
}

uint32_t ClientReadyPacket::PrepareOutBuffer()
{
    return WriteNothing(*this);
}

bool ClientReadyPacket::CopyInbound(const uint8_t* bytes, int32_t length)
{
    return ReadNothing(*this, bytes, length);
}

std::string ClientReadyPacket::GetPacketDescription(bool offsetIndex) const
{
    return DescribeNothing(*this, offsetIndex);
}

ClientDisconnectPacket::ClientDisconnectPacket() : NetPacket(kClientDisconnectPacket)
{
    // A client may leave before it was ever ready, so this notice too has to pass in link state 1.
    mPacketClass = kPacketClassSystem;
}

uint32_t ClientDisconnectPacket::PrepareOutBuffer()
{
    return WriteNothing(*this);
}

bool ClientDisconnectPacket::CopyInbound(const uint8_t* bytes, int32_t length)
{
    return ReadNothing(*this, bytes, length);
}

std::string ClientDisconnectPacket::GetPacketDescription(bool offsetIndex) const
{
    return DescribeNothing(*this, offsetIndex);
}

DisconnectClientPacket::DisconnectClientPacket() : NetPacket(kDisconnectClientPacket)
{
    mPacketClass = kPacketClassSystem;
}

uint32_t DisconnectClientPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(*this);
    // The length goes ahead of the text, so an empty reason is still written, as a length of 0,
    // and the reader finds the field it expects.
    out.AddRaw(reason);
    return out.Done(false);
}

bool DisconnectClientPacket::CopyInbound(const uint8_t* bytes, int32_t length)
{
    NetPacketInBuffer in(GetHeader(), bytes, length);
    in.RemoveRaw(reason);
    return !in.HasFailed();
}

std::string DisconnectClientPacket::GetPacketDescription(bool offsetIndex) const
{
    NetPacketDescriber describer(this, offsetIndex);
    describer.Describe("Disconnect Reason: ", reason, 0);
    return describer.GetDescription();
}

HeartbeatPacket::HeartbeatPacket() : NetPacket(kHeartbeatPacket)
{
    mPacketClass = kPacketClassSystem;
}

uint32_t HeartbeatPacket::PrepareOutBuffer()
{
    // Nothing here reads a clock: the sender must set timestamp first, or 0 goes out.
    return WriteWord(*this, timestamp);
}

bool HeartbeatPacket::CopyInbound(const uint8_t* bytes, int32_t length)
{
    return ReadWord(*this, bytes, length, timestamp);
}

std::string HeartbeatPacket::GetPacketDescription(bool offsetIndex) const
{
    return DescribeWord(*this, offsetIndex, "TimeStamp: ", timestamp);
}

HeartbeatResponsePacket::HeartbeatResponsePacket() : NetPacket(kHeartbeatResponsePacket)
{
    mPacketClass = kPacketClassSystem;
}

uint32_t HeartbeatResponsePacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(*this);
    // The names are from the responder's side and do not swap on arrival: for the host that reads
    // the answer, remoteTimestamp is its own earlier time and localTimestamp is the other
    // machine's.
    out.Add(remoteTimestamp);
    out.Add(localTimestamp);
    out.Add(ackSequenceNumber);
    return out.Done(false);
}

bool HeartbeatResponsePacket::CopyInbound(const uint8_t* bytes, int32_t length)
{
    NetPacketInBuffer in(GetHeader(), bytes, length);
    in.Remove(&remoteTimestamp);
    in.Remove(&localTimestamp);
    in.Remove(&ackSequenceNumber);
    // Tested once, after the last read, so a failure in any of the three rejects the whole answer,
    // though earlier fields may already have been changed.
    return !in.HasFailed();
}

std::string HeartbeatResponsePacket::GetPacketDescription(bool offsetIndex) const
{
    NetPacketDescriber describer(this, offsetIndex);
    describer.Describe("Remote Timestamp: ", remoteTimestamp, 0);
    describer.Describe("Local Timestamp: ", localTimestamp, 0);
    // Wrapping subtraction: timestamps from far-apart clocks must not overflow.
    const int32_t ping = int32_t(uint32_t(localTimestamp) - uint32_t(remoteTimestamp));
    // Inserted rather than described, because no payload field stands behind it. With remote
    // 2147483647 and local -2147483646 the wrapped difference is 3.
    describer.InsertDescription("Ping (calculated, not part of packet): ", std::to_string(ping), 0, 0);
    describer.Describe("Ack Sequence Number: ", ackSequenceNumber, 0);
    return describer.GetDescription();
}

RemoveClientPacket::RemoveClientPacket() : NetPacket(kRemoveClientPacket)
{
    mPacketClass = kPacketClassSystem;
}

uint32_t RemoveClientPacket::PrepareOutBuffer()
{
    // The host that left is named in the payload as a full 32-bit word, apart from the four-bit
    // host id in the packet's header.
    return WriteWord(*this, clientHostId);
}

bool RemoveClientPacket::CopyInbound(const uint8_t* bytes, int32_t length)
{
    return ReadWord(*this, bytes, length, clientHostId);
}

std::string RemoveClientPacket::GetPacketDescription(bool offsetIndex) const
{
    return DescribeWord(*this, offsetIndex, "Client HostID: ", clientHostId);
}

RequestResendPacket::RequestResendPacket() : NetPacket(kRequestResendPacket)
{
    mPacketClass = kPacketClassSystem;
    // Set at construction so that Serialize puts the flag on the wire; on a received packet the
    // arrived header replaces it.
    GetHeader().outOfBand = true;
}

uint32_t RequestResendPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(*this);
    // Both ends are the numbers around the gap: 5 and 9 ask for 6, 7 and 8, and a single missing 7
    // is asked for as 6 and 8.
    out.Add(firstSequenceNumber);
    out.Add(lastSequenceNumber);
    return out.Done(false);
}

bool RequestResendPacket::CopyInbound(const uint8_t* bytes, int32_t length)
{
    NetPacketInBuffer in(GetHeader(), bytes, length);
    in.Remove(&firstSequenceNumber);
    in.Remove(&lastSequenceNumber);
    return !in.HasFailed();
}

std::string RequestResendPacket::GetPacketDescription(bool offsetIndex) const
{
    NetPacketDescriber describer(this, offsetIndex);
    describer.Describe("First Sequence Number Requested: ", firstSequenceNumber, 0);
    describer.Describe("Last Sequence Number Requested: ", lastSequenceNumber, 0);
    return describer.GetDescription();
}

LinkControlAckPacket::LinkControlAckPacket() : NetPacket(kLinkControlAckPacket)
{
    mPacketClass = kPacketClassSystem;
    GetHeader().outOfBand = true;
}

uint32_t LinkControlAckPacket::PrepareOutBuffer()
{
    // The acknowledged number travels as payload; this packet's own header sequence is a separate
    // field.
    return WriteWord(*this, ackSequenceNumber);
}

bool LinkControlAckPacket::CopyInbound(const uint8_t* bytes, int32_t length)
{
    return ReadWord(*this, bytes, length, ackSequenceNumber);
}

std::string LinkControlAckPacket::GetPacketDescription(bool offsetIndex) const
{
    return DescribeWord(*this, offsetIndex, "Ack Sequence Number: ", ackSequenceNumber);
}

LinkMTUTestPacket::LinkMTUTestPacket() : NetPacket(kLinkMTUTestPacket)
{
    mPacketClass = kPacketClassSystem;
}

uint32_t LinkMTUTestPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(*this);
    // The count takes 4 bytes after the 16-byte header, so 1180 filler bytes make a packet of
    // 1200.
    out.AddByteList(payload);
    return out.Done(false);
}

bool LinkMTUTestPacket::CopyInbound(const uint8_t* bytes, int32_t length)
{
    NetPacketInBuffer in(GetHeader(), bytes, length);
    // This adds to the payload already held, so reading twice into one packet would join both
    // fillers. UnreadPacket::Read makes a new packet for its read.
    in.RemoveByteList(payload);
    return !in.HasFailed();
}

std::string LinkMTUTestPacket::GetPacketDescription(bool offsetIndex) const
{
    NetPacketDescriber describer(this, offsetIndex);
    DescribeBytes(describer, payload);
    return describer.GetDescription();
}

FragmentPacket::FragmentPacket() : NetPacket(kFragmentPacket)
{
    // The class is the fragment's own, whatever the class of the packet that was cut.
    mPacketClass = kPacketClassSystem;
}

uint32_t FragmentPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(*this);
    // These two words and the payload's count are the 12 bytes GetOverhead adds to the header, so
    // a field added here must be added there too. With an MTU of 1228 a piece holds 1200 bytes,
    // and a packet of 3000 goes out as fragments 0, 1 and 2 with 1200, 1200 and 600 bytes.
    out.Add(fragmentCount);
    out.Add(fragmentNumber);
    out.AddByteList(payload);
    return out.Done(false);
}

bool FragmentPacket::CopyInbound(const uint8_t* bytes, int32_t length)
{
    NetPacketInBuffer in(GetHeader(), bytes, length);
    in.Remove(&fragmentCount);
    in.Remove(&fragmentNumber);
    // The piece is raw bytes of the full packet, its header included, so nothing in it can be
    // interpreted until the pieces are joined.
    in.RemoveByteList(payload);
    return !in.HasFailed();
}

std::string FragmentPacket::GetPacketDescription(bool offsetIndex) const
{
    NetPacketDescriber describer(this, offsetIndex);
    describer.Describe("Fragment Count: ", fragmentCount, 0);
    describer.Describe("Fragment Number: ", fragmentNumber, 0);
    DescribeBytes(describer, payload);
    return describer.GetDescription();
}

PingPacket::PingPacket() : NetPacket(kPingPacket)
{
    mPacketClass = kPacketClassSystem;
}

uint32_t PingPacket::PrepareOutBuffer()
{
    // Since the same value comes back, the client can measure the trip with its own clock alone.
    return WriteWord(*this, timestamp);
}

bool PingPacket::CopyInbound(const uint8_t* bytes, int32_t length)
{
    return ReadWord(*this, bytes, length, timestamp);
}

std::string PingPacket::GetPacketDescription(bool offsetIndex) const
{
    return DescribeWord(*this, offsetIndex, "Timestamp: ", timestamp);
}

} // namespace GAME
