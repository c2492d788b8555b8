#pragma once
// A piece of captured voice from one host for a set of target hosts. The engine only carries
// it: the game program fills it from the sound manager's capture, sends it and plays what
// arrives. A system packet (class 2).
//
// Payload after the 16-byte header, little-endian: i32 speaking host id, u32 target count and
// the u32 target host ids, u32 byte count and the voice bytes (opaque to the engine).
// Lists read are appended to what the packet holds, so a reader starts from a new packet.
#include "engine/core/containers.h"
#include "net/netpacket.h"

#include <cstdint>
#include <string>

namespace GAME
{

class VoiceChatPacket : public NetPacket
{
public:
    VoiceChatPacket();
    VoiceChatPacket(const VoiceChatPacket& other) = default;
    VoiceChatPacket& operator=(const VoiceChatPacket& other) = default;

    uint32_t PrepareOutBuffer() override;
    // False when a count runs past the received bytes.
    bool CopyInbound(const uint8_t* bytes, int32_t length) override;
    std::string GetPacketDescription(bool offsetIndex) const override;

    // The speaking host; the sender sets it.
    int32_t hostId = 0;
    // The hosts that are to hear the voice.
    mem::vector<uint32_t> targetIds;
    mem::vector<uint8_t> voiceData;
};

} // namespace GAME
