#pragma once
// The packets of a running game session that the game program makes, fills and handles: chat
// (which may carry an entity with it), the removal of entities from a client, the base of the
// character actions, and free-text debug messages. All but the debug message are game packets
// (class 1), which pass only on a link that is set up.
//
// Payloads after the 16-byte header, little-endian:
//   Chat             wide text player name, wide text message, u8 flag, u32 count and u32 ids,
//                    i32 linked entity id; when that id is not 0, the linked entity's record
//                    (u32 length, bytes) and what its WriteReplicationData appends
//   RemoveEntity     u32 count, u32 object ids
//   CharacterAction  u8 has-position; when set, the position (i32 region index, three floats)
//                    and three i32 arguments; then what the derived action's Serialize appends
//   DebugMessage     u32 length, message bytes
// Lists read are appended to what the packet holds, so a reader starts from a new packet.
#include "engine/core/containers.h"
#include "engine/worldvec3.h"
#include "net/netpacket.h"
#include "net/objectinteractionpacket.h"

#include <cstdint>
#include <string>

namespace GAME
{

class Entity;
class NetPacketInBuffer;
class NetPacketOutBuffer;

class ChatPacket : public NetPacket
{
public:
    ChatPacket();
    // The copy refers to the same linked entity but never destroys it.
    ChatPacket(const ChatPacket& other);
    ChatPacket& operator=(const ChatPacket& other);
    // Destroys the linked entity the reader made unless the game program took it: at once while
    // the packet was not handled, else as the object manager destroys objects.
    ~ChatPacket() override;

    // Sends the linked entity's record and replication data after its id; an id that names no
    // entity is sent as 0, so the receiver expects nothing after it.
    uint32_t PrepareOutBuffer() override;
    // Makes the linked entity from its record, which must be an entity record of the database,
    // and reads its replication data into it, as a replicated reference is read: unregistered
    // until the packet is handled. False (nothing made) when the bytes are malformed or the
    // entity is refused, since its data cannot be skipped.
    bool CopyInbound(const uint8_t* bytes, int32_t length) override;
    std::string GetPacketDescription(bool offsetIndex) const override;
    // The packet is handled: the linked entity the reader made gets a new object id, is
    // registered and loaded, and takes its replicated state (dropped, logged, if it cannot be).
    void FinishObjectProcessing() override;

    // Hands the entity the reader made, finished, to the caller, who then owns it through the
    // object manager; null when the reader made none or it was taken already.
    Entity* TakeLinkedEntity();

    std::wstring playerName;
    std::wstring message;
    // Carried unchanged, whatever its value.
    uint8_t chatFlag = 0;
    // Carried for the game; the engine does not interpret them.
    mem::vector<uint32_t> idList;
    // The object id of the entity that travels with the message; 0 for none.
    int32_t linkedEntityId = 0;
    // Writing: the entity to send, looked up by linkedEntityId when null. Reading: the entity
    // made. Never sent itself.
    Entity* linkedEntity = nullptr;

private:
    // Destroys the entity the reader made, if it is still the packet's.
    void DropMadeEntity();

    // The entity the reader made and the game has not taken, and whether it is registered yet.
    Entity* mMadeEntity = nullptr;
    bool mMadeEntityFinished = false;
};

// The object ids of the entities the receiving client is to remove.
class RemoveEntityPacket : public NetPacket
{
public:
    RemoveEntityPacket();
    RemoveEntityPacket(const RemoveEntityPacket& other) = default;
    RemoveEntityPacket& operator=(const RemoveEntityPacket& other) = default;

    uint32_t PrepareOutBuffer() override;
    bool CopyInbound(const uint8_t* bytes, int32_t length) override;
    std::string GetPacketDescription(bool offsetIndex) const override;

    mem::vector<uint32_t> entityIds;
};

// The base of the game's action packets: the kind is the derived action's. The common fields
// travel first; Serialize and Deserialize add the action's own after them.
class CharacterActionPacket : public ObjectInteractionPacket
{
public:
    explicit CharacterActionPacket(PACKET_TYPE type);
    // A derived copy registers its own references.
    CharacterActionPacket(const CharacterActionPacket& other);
    CharacterActionPacket& operator=(const CharacterActionPacket& other);

    uint32_t PrepareOutBuffer() override;
    // False when the bytes are malformed, also when the derived Deserialize failed the buffer.
    bool CopyInbound(const uint8_t* bytes, int32_t length) override;

    // Appends the derived action's own fields; nothing in the base.
    virtual void Serialize(NetPacketOutBuffer& out);
    // Reads them back; a derived reader fails the buffer on bad bytes. Nothing in the base.
    virtual void Deserialize(NetPacketInBuffer& in);

    // Whether position and the three arguments travel; read back as true for any non-zero byte.
    bool hasPosition = false;
    WorldVec3 position;
    int32_t argument1 = 0;
    int32_t argument2 = 0;
    int32_t argument3 = 0;
};

// A free-text message for diagnostics; a system packet (class 2).
class DebugMessagePacket : public NetPacket
{
public:
    DebugMessagePacket();
    DebugMessagePacket(const DebugMessagePacket& other) = default;
    DebugMessagePacket& operator=(const DebugMessagePacket& other) = default;

    uint32_t PrepareOutBuffer() override;
    bool CopyInbound(const uint8_t* bytes, int32_t length) override;
    std::string GetPacketDescription(bool offsetIndex) const override;

    std::string message;
};

} // namespace GAME
