/*
 * Writes and reads the session packets and manages the life of the entity a chat can bring along.
 * PrepareOutBuffer and CopyInbound mirror each other field by field, so a change of order or width
 * in one needs the same change in the other. For an incoming chat, CopyInbound makes the entity
 * and reads its replication data, FinishObjectProcessing registers it and applies that data, and
 * TakeLinkedEntity gives it away. Until it is taken, the packet owns it through mMadeEntity;
 * linkedEntity is a plain reference and owns nothing.
 */
#include "net/sessionpackets.h"

#include "engine/core/log.h"
#include "engine/core/ratelimitedlog.h"
#include "net/netpacketbuffer.h"
#include "net/netpacketdescriber.h"
#include "objects/entity.h"
#include "objects/objectmanager.h"

namespace GAME
{

namespace
{

// A peer's bytes cause these refusals, so each kind is written within limits.
RateLimitedLogs& ChatRefusals()
{
    // One instance shared by all chat packets and made on first use: a limiter held per packet
    // would start afresh with each chat and limit nothing.
    static RateLimitedLogs logs;
    return logs;
}

} // namespace

ChatPacket::ChatPacket() : NetPacket(kChatPacket) {}

// mMadeEntity is left at its null default, because two owners would destroy the entity twice. The
// copied linkedEntity is usable only as long as the entity lives, which the original packet may
// decide.
ChatPacket::ChatPacket(const ChatPacket& other)
    : NetPacket(other), playerName(other.playerName), message(other.message), chatFlag(other.chatFlag),
      idList(other.idList), linkedEntityId(other.linkedEntityId), linkedEntity(other.linkedEntity)
{
}

ChatPacket& ChatPacket::operator=(const ChatPacket& other)
{
    // Without this test, a self-assignment would destroy the made entity and clear linkedEntity
    // before copying it from itself.
    if (this != &other)
    {
        // The old entity has to go before linkedEntity is overwritten. mMadeEntity is not assigned
        // below, so the target ends up owning nothing, whatever the source owns.
        DropMadeEntity();
        NetPacket::operator=(other);
        playerName = other.playerName;
        message = other.message;
        chatFlag = other.chatFlag;
        idList = other.idList;
        linkedEntityId = other.linkedEntityId;
        linkedEntity = other.linkedEntity;
    }
    return *this;
}

ChatPacket::~ChatPacket()
{
    DropMadeEntity();
}

void ChatPacket::DropMadeEntity()
{
    if (mMadeEntity == nullptr)
    {
        return;
    }
    // The field is public and may have been pointed at another entity since, which is not the
    // packet's to clear.
    if (linkedEntity == mMadeEntity)
    {
        linkedEntity = nullptr;
    }
    // Unfinished, the entity is unregistered and nobody has seen it: it goes at once. Finished,
    // the game may have looked at it while the packet was handled: it goes as objects go.
    if (mMadeEntityFinished)
    {
        ObjectManager::Get()->DestroyObject(mMadeEntity);
    }
    else
    {
        delete mMadeEntity;
    }
    // With both fields reset, a second call returns at the first test, as when the destructor runs
    // after a failed read has already dropped the entity.
    mMadeEntity = nullptr;
    mMadeEntityFinished = false;
}

void ChatPacket::FinishObjectProcessing()
{
    // Makes the call repeatable: TakeLinkedEntity calls it again for a packet already handled, and
    // the entity must be registered just once.
    if (mMadeEntity == nullptr || mMadeEntityFinished)
    {
        return;
    }
    ObjectManager* objects = ObjectManager::Get();
    // The entity gets a fresh local id here; linkedEntityId keeps the id the sender wrote, so the
    // two need not match.
    if (!objects->FinishCreateObjectFromFilePartial(mMadeEntity, objects->CreateObjectID()))
    {
        ChatRefusals().Write(kLogError, "Chat packet: the linked entity \"%s\" could not be made; dropped.",
                             RateLimitedLog::Quote(mMadeEntity->GetObjectName()).c_str());
        // mMadeEntityFinished is still false, so this takes the plain delete. The name is logged
        // first because the entity is gone afterwards.
        DropMadeEntity();
        return;
    }
    mMadeEntityFinished = true;
    // The state read in CopyInbound is applied only now, after the finishing step has succeeded.
    mMadeEntity->ApplyReplicationData();
}

Entity* ChatPacket::TakeLinkedEntity()
{
    // Finishing first means the caller does not get an unregistered entity, even when it asks
    // before the packet was handled. If finishing fails, mMadeEntity is null by now and null is
    // returned.
    FinishObjectProcessing();
    Entity* entity = mMadeEntity;
    // Giving up ownership keeps the destructor from destroying the entity; linkedEntity still
    // points to it.
    mMadeEntity = nullptr;
    mMadeEntityFinished = false;
    return entity;
}

uint32_t ChatPacket::PrepareOutBuffer()
{
    // The lookup result stays in a local, so sending does not change the packet. The id decides
    // what travels: with linkedEntityId 0, an entity set in linkedEntity is not sent.
    Entity* entity = linkedEntity;
    if (entity == nullptr && linkedEntityId != 0)
    {
        entity = ObjectManager::Get()->GetObject<Entity>(uint32_t(linkedEntityId));
    }
    NetPacketOutBuffer out(*this);
    out.Add(playerName);
    out.Add(message);
    out.AddBytes(&chatFlag, 1);
    out.AddNumberList(idList);
    // The reader expects the entity after any id but 0: an id that names none is sent as 0.
    out.Add(linkedEntityId != 0 && entity != nullptr ? linkedEntityId : int32_t(0));
    if (linkedEntityId != 0 && entity != nullptr)
    {
        out.AddFileName(entity->GetObjectName());
        entity->WriteReplicationData(out);
    }
    return out.Done(false);
}

bool ChatPacket::CopyInbound(const uint8_t* bytes, int32_t length)
{
    // A packet read a second time must release its earlier entity before mMadeEntity is
    // overwritten below.
    DropMadeEntity();
    NetPacketInBuffer in(GetHeader(), bytes, length);
    in.Remove(&playerName);
    in.Remove(&message);
    in.RemoveBytes(&chatFlag, 1);
    in.RemoveNumberList(idList);
    in.Remove(&linkedEntityId);
    // One test covers the five reads above, and it comes before linkedEntityId decides whether an
    // entity follows.
    if (in.HasFailed())
    {
        return false;
    }
    if (linkedEntityId == 0)
    {
        return true;
    }
    RateLimitedLogs& refusals = ChatRefusals();
    std::string record;
    if (!in.RemoveRaw(record))
    {
        refusals.Write(kLogError, "Chat packet: the linked entity %d has an unreadable record name; dropped.",
                       int(linkedEntityId));
        return false;
    }
    // A socket that knows no host for its sender (a control socket) takes datagrams from anyone:
    // such a chat makes nothing, as replicated entities from an unknown host are refused.
    if (in.GetSenderHostID() < 0)
    {
        refusals.Write(kLogError, "Chat packet: the linked entity \"%s\" from an unknown host; dropped.",
                       RateLimitedLog::Quote(record).c_str());
        return false;
    }
    // A peer names the record: only an entity record of the database is made, and only a record
    // the database holds reaches the record cache. The entity stays unregistered and unloaded
    // until the packet is handled, so a packet dropped before then takes it along at once.
    ObjectManager* objects = ObjectManager::Get();
    Object* object = IsRecordName(record) && objects->GetTableDepot().HasRecord(record)
                         ? objects->CreateObjectFromFilePartial(record)
                         : nullptr;
    Entity* entity = DynamicCast<Entity>(object);
    // Reached with a null object when the name was refused, and with a real one when the record is
    // of another kind. That one has no owner yet, so it is deleted here; deleting null does
    // nothing.
    if (entity == nullptr)
    {
        delete object;
        refusals.Write(kLogError, "Chat packet: the linked entity \"%s\" is not an entity record; dropped.",
                       RateLimitedLog::Quote(record).c_str());
        return false;
    }
    // Ownership is recorded before the replication data is read, so a failure below can be undone
    // by DropMadeEntity.
    mMadeEntity = entity;
    linkedEntity = entity;
    entity->ReadReplicationData(in);
    if (in.HasFailed())
    {
        refusals.Write(kLogError, "Chat packet: the linked entity \"%s\" is cut short; dropped.",
                       RateLimitedLog::Quote(record).c_str());
        DropMadeEntity();
        return false;
    }
    return true;
}

std::string ChatPacket::GetPacketDescription(bool offsetIndex) const
{
    NetPacketDescriber describer(this, offsetIndex);
    describer.Describe("Player Name: ", playerName, 0);
    describer.Describe("Message: ", message, 0);
    return describer.GetDescription();
}

RemoveEntityPacket::RemoveEntityPacket() : NetPacket(kRemoveEntityPacket) {}

uint32_t RemoveEntityPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(*this);
    out.AddNumberList(entityIds);
    return out.Done(false);
}

bool RemoveEntityPacket::CopyInbound(const uint8_t* bytes, int32_t length)
{
    NetPacketInBuffer in(GetHeader(), bytes, length);
    in.RemoveNumberList(entityIds);
    return !in.HasFailed();
}

std::string RemoveEntityPacket::GetPacketDescription(bool offsetIndex) const
{
    NetPacketDescriber describer(this, offsetIndex);
    describer.Heading("Entity IDs: ", 0);
    for (const uint32_t id : entityIds)
    {
        describer.Describe("ID: ", id, 0);
    }
    return describer.GetDescription();
}

CharacterActionPacket::CharacterActionPacket(PACKET_TYPE type) : ObjectInteractionPacket(type) {}

CharacterActionPacket::CharacterActionPacket(const CharacterActionPacket& other)
    : ObjectInteractionPacket(other), hasPosition(other.hasPosition), position(other.position),
      argument1(other.argument1), argument2(other.argument2), argument3(other.argument3)
{
}

CharacterActionPacket& CharacterActionPacket::operator=(const CharacterActionPacket& other)
{
    ObjectInteractionPacket::operator=(other);
    hasPosition = other.hasPosition;
    position = other.position;
    argument1 = other.argument1;
    argument2 = other.argument2;
    argument3 = other.argument3;
    return *this;
}

uint32_t CharacterActionPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(*this);
    out.Add(&hasPosition);
    // One flag governs position and arguments together: with hasPosition false, arguments that
    // were set are not sent.
    if (hasPosition)
    {
        out.Add(&position);
        out.Add(argument1);
        out.Add(argument2);
        out.Add(argument3);
    }
    Serialize(out);
    return out.Done(false);
}

bool CharacterActionPacket::CopyInbound(const uint8_t* bytes, int32_t length)
{
    NetPacketInBuffer in(GetHeader(), bytes, length);
    in.Remove(&hasPosition);
    if (hasPosition)
    {
        in.Remove(&position);
        in.Remove(&argument1);
        in.Remove(&argument2);
        in.Remove(&argument3);
    }
    // Tested before the derived reader runs, so that Deserialize starts right after intact common
    // fields. It returns nothing, so its own failure shows only in the second test.
    if (in.HasFailed())
    {
        return false;
    }
    Deserialize(in);
    return !in.HasFailed();
}

void CharacterActionPacket::Serialize(NetPacketOutBuffer&) {}

void CharacterActionPacket::Deserialize(NetPacketInBuffer&) {}

DebugMessagePacket::DebugMessagePacket() : NetPacket(kDebugMessage)
{
    // An inherited member cannot stand in this constructor's initialiser list, so it is set here,
    // after the base constructor has run.
    mPacketClass = kPacketClassSystem;
}

uint32_t DebugMessagePacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(*this);
    out.AddRaw(message);
    return out.Done(false);
}

bool DebugMessagePacket::CopyInbound(const uint8_t* bytes, int32_t length)
{
    NetPacketInBuffer in(GetHeader(), bytes, length);
    in.RemoveRaw(message);
    return !in.HasFailed();
}

std::string DebugMessagePacket::GetPacketDescription(bool offsetIndex) const
{
    NetPacketDescriber describer(this, offsetIndex);
    describer.Describe("Message: ", message, 0);
    return describer.GetDescription();
}

} // namespace GAME
