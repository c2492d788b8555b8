/*
 * Writes a voice packet's speaker, targets and voice bytes to a buffer, reads them back and
 * describes them as text; writer and reader must keep the same field order.
 */
#include "net/voicechatpacket.h"

#include "net/netpacketbuffer.h"
#include "net/netpacketdescriber.h"

namespace GAME
{

VoiceChatPacket::VoiceChatPacket() : NetPacket(kVoiceChatPacket)
{
    mPacketClass = kPacketClassSystem;
}

uint32_t VoiceChatPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(*this);
    out.Add(hostId);
    out.AddNumberList(targetIds);
    out.AddByteList(voiceData);
    return out.Done(false);
}

bool VoiceChatPacket::CopyInbound(const uint8_t* bytes, int32_t length)
{
    NetPacketInBuffer in(GetHeader(), bytes, length);
    in.Remove(&hostId);
    in.RemoveNumberList(targetIds);
    in.RemoveByteList(voiceData);
    // Checked once after all three reads; on false, nothing here restores fields already changed.
    return !in.HasFailed();
}

std::string VoiceChatPacket::GetPacketDescription(bool offsetIndex) const
{
    NetPacketDescriber describer(this, offsetIndex);
    describer.Describe("Host Id: ", hostId, 0);
    // One entry per target, so an empty list adds none.
    for (const uint32_t target : targetIds)
    {
        describer.Describe("Target Id: ", target, 0);
    }
    // Gives the byte count, never the voice itself.
    describer.Describe("Data Size: ", uint32_t(voiceData.size()), 0);
    return describer.GetDescription();
}

} // namespace GAME
