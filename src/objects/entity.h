#pragma once
// The placed world object. This first version holds what the object manager relies on:
// coordinates and region, attachment of entities to entities by object id, the destruction
// hook and preloading. Loading keys, script hooks, physics, crowds, saved state and
// replication come with the entity's own work.
#include "engine/core/containers.h"
#include "engine/core/name.h"
#include "engine/math/coords.h"
#include "engine/worldcoords.h"
#include "objects/object.h"

#include <string>

namespace GAME
{

class Region;

class Entity : public Object
{
    GAME_RTTI_DECLARE(Entity)

public:
    Entity();
    ~Entity() override;

    // Preloads the resources of this entity and its attached entities; the flag is passed on.
    virtual bool PreLoad(bool flag);
    // True when the entity has no parent and its coords name a region.
    virtual bool IsInWorld() const;
    // Called by the object manager as the entity is queued for destruction.
    virtual void OnDestroy();

    // Own coords, or for a child the parent's frame composed with the attach offset.
    WorldCoords GetCoords() const;
    // Stores the coords; placement in a level is the world's job.
    void SetCoords(const WorldCoords& coords) { mCoords = coords; }
    // The region of the root of the attachment chain; null when it is not placed.
    Region* GetRegion() const;

    // Attaches a child at a local frame; the child's id joins the attached entities.
    virtual void Attach(Entity* child, const Coords& offset, const std::string& attachPoint,
                        bool attachToBone, bool unscaled);
    // The child (never null) leaves its parent; its list entry becomes 0 until compacted.
    void Detach(Entity* child);

    Entity* GetParent() const { return mParent; }
    const mem::vector<unsigned>& GetAttachedEntities() const { return mAttachedEntities; }
    const Coords& GetAttachOffset() const { return mAttachOffset; }

private:
    mem::vector<unsigned> mAttachedEntities;
    WorldCoords mCoords;
    Entity* mParent = nullptr;
    bool mAttachToBone = false;
    bool mAttachmentUnscaled = false;
    Name mAttachPoint;
    Coords mAttachOffset;
};

} // namespace GAME
