#pragma once
// Packets that carry object references: every SmartObjectId made for the packet registers
// with it, and the packet finishes them in registration order once it has been read.
#include "engine/core/containers.h"
#include "net/netpacket.h"

namespace GAME
{

class SmartObjectId;

class ObjectInteractionPacket : public NetPacket
{
public:
    explicit ObjectInteractionPacket(PACKET_TYPE type) : NetPacket(type) {}

    // Not owned; the reference must outlive the packet's processing.
    void RegisterId(SmartObjectId* id) { mIds.push_back(id); }
    // FinishReplication on every registered reference, in order.
    void FinishObjectProcessing() override;
    // Whether the packet may go to the host: every reference must be null where allowed, not
    // an entity, the host's own client-owned entity, or an entity the host already knows (whose
    // creation data is then left out).
    bool CheckObjects(int32_t hostId) override;

protected:
    // The registered references point into the packet's own members, so a copy takes only the
    // NetPacket part: each derived copy registers its own references as its constructor does.
    ObjectInteractionPacket(const ObjectInteractionPacket& other) : NetPacket(other) {}
    ObjectInteractionPacket& operator=(const ObjectInteractionPacket& other)
    {
        NetPacket::operator=(other);
        return *this;
    }

    mem::vector<SmartObjectId*> mIds;
};

// Carries objects to every host alike.
class ObjectContainerPacket : public ObjectInteractionPacket
{
public:
    explicit ObjectContainerPacket(PACKET_TYPE type) : ObjectInteractionPacket(type) {}
    bool CheckObjects(int32_t) override { return true; }

protected:
    ObjectContainerPacket(const ObjectContainerPacket& other) = default;
    ObjectContainerPacket& operator=(const ObjectContainerPacket& other) = default;
};

} // namespace GAME
