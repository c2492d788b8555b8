#pragma once
// A reference to an object inside an object-interaction packet. The sender may mark it for
// replication: the packet then also carries what a receiver needs to create the entity, which
// the receiver makes half-way while reading and completes, places in the world and registers
// for the sending host once the whole packet has been read (FinishReplication).
#include "engine/core/containers.h"
#include "engine/math/vec3.h"
#include "engine/worldcoords.h"

#include <cstdint>

namespace GAME
{

class Object;
class ObjectInteractionPacket;

class SmartObjectId
{
public:
    // Registers with the packet, which finishes it after reading.
    explicit SmartObjectId(ObjectInteractionPacket* packet);
    // Copies every field but the pending object, which stays with the reference the packet
    // finishes; registers nothing.
    SmartObjectId(const SmartObjectId& other);
    SmartObjectId& operator=(const SmartObjectId& other);
    // Deletes a pending object that was never placed.
    virtual ~SmartObjectId();
    virtual bool IsNullAllowed() const { return false; }

    SmartObjectId& operator=(uint32_t id)
    {
        mId = id;
        return *this;
    }
    uint32_t GetId() const { return mId; }
    void MarkForReplication(bool replicate) { mReplicate = replicate; }
    bool ShouldReplicate() const { return mReplicate; }
    void SetReplicationResult(bool result) { mReplicationResult = result; }
    bool GetReplicationResult() const { return mReplicationResult; }

    // Set by the packet reader.
    void SetSpawnCoords(const WorldCoords& coords) { mSpawnCoords = coords; }
    const WorldCoords& GetSpawnCoords() const { return mSpawnCoords; }
    void SetMotion(bool hasMotion, const Vec3& motion)
    {
        mHasMotion = hasMotion;
        mMotion = motion;
    }
    bool HasMotion() const { return mHasMotion; }
    const Vec3& GetMotion() const { return mMotion; }
    // Takes the object created while reading; a previous one is deleted.
    void SetPendingObject(Object* object);
    Object* GetPendingObject() const { return mPendingObject; }

    // Completes a replicated entity: registers it under the id, applies its replicated data,
    // places it in the world and registers it with the sending host's client. A refused or
    // failed spawn is deleted, logged and reported to the game's network controller.
    void FinishReplication();

private:
    // Deletes the pending object unless it was placed.
    void DropPendingObject();

    WorldCoords mSpawnCoords;
    bool mHasMotion = false;
    Vec3 mMotion;
    Object* mPendingObject = nullptr;
    uint32_t mId = 0;
    bool mReplicate = false;
    bool mReplicationResult = true;
};

// A reference for which id 0 is acceptable.
class SmartObjectIdNullable : public SmartObjectId
{
public:
    using SmartObjectId::SmartObjectId;
    using SmartObjectId::operator=;
    bool IsNullAllowed() const override { return true; }
};

// An owned list of references of one packet.
class SmartObjectIdList
{
public:
    explicit SmartObjectIdList(ObjectInteractionPacket* parent) : mParent(parent) {}
    virtual ~SmartObjectIdList();
    SmartObjectIdList(const SmartObjectIdList&) = delete;
    SmartObjectIdList& operator=(const SmartObjectIdList&) = delete;

    // A new reference registered with the parent packet, not put into the list; the caller owns it.
    virtual SmartObjectId* CreateId();

    ObjectInteractionPacket* GetParent() const { return mParent; }
    void AddId(uint32_t id);
    // The list takes the reference.
    void AddId(SmartObjectId* id);
    // Appends one reference per id.
    void AddIdList(const mem::vector<uint32_t>& ids);
    SmartObjectIdList& operator=(const mem::vector<uint32_t>& ids)
    {
        AddIdList(ids);
        return *this;
    }
    mem::vector<uint32_t> GetIdList() const;
    // Null outside the list.
    SmartObjectId* operator[](size_t position) const;
    size_t Size() const { return mIds.size(); }

private:
    ObjectInteractionPacket* mParent;
    mem::vector<SmartObjectId*> mIds;
};

class SmartObjectIdListNullable : public SmartObjectIdList
{
public:
    using SmartObjectIdList::SmartObjectIdList;
    using SmartObjectIdList::operator=;
    SmartObjectId* CreateId() override;
};

} // namespace GAME
