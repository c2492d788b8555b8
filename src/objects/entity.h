#pragma once
// The placed world object every placed class derives from: coordinates in a region, children
// attached by object id that follow its frame, script hooks at four points of its life, an
// optional unique id, a navigation obstacle and a registration with the physics engine, and the
// crowd's agent callbacks, a state record for level saves and a small replicated state.
#include "crowd/icrowdagent.h"
#include "engine/core/containers.h"
#include "engine/core/name.h"
#include "engine/intersection.h"
#include "engine/math/abbox.h"
#include "engine/math/coords.h"
#include "engine/worldcoords.h"
#include "objects/object.h"
#include "physics/iphysics2.h"
#include "physics/physicsshape.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GAME
{

class EffectEntity;
class EntityHookPack;
class GraphicsScene;
class Level;
class NetPacket;
class NetPacketInBuffer;
class NetPacketOutBuffer;
class PhysicsMeshBase;
class PhysicsObject2;
class PhysicsRigidBody2;
class Region;
class UniqueId;
struct Frustum;
template <typename T> struct GridTreeNode;
struct MinimapGameNugget;
struct OBBox;
struct Ray;

// 0 hidden; 3 visible; 1 visible without attached entities; 2 an actor whose mesh cannot be drawn.
enum Visibility : int32_t
{
    kVisibilityHidden = 0,
    kVisibilityNoAttached = 1,
    kVisibilityNotDrawable = 2,
    kVisibilityVisible = 3,
};

// 0 not simulated; 1 registers through the physics engine's static queue, others the dynamic one.
enum PhysicsSimulation : int32_t
{
    kPhysicsNone = 0,
    kPhysicsStatic = 1,
    kPhysicsDynamic = 2,
    // The body follows the mesh's own rigid bodies.
    kPhysicsRagdoll = 3,
};

// What an entity learns of a contact with another body.
struct CollisionData
{
    PhysicsRigidBody2* body = nullptr; // the entity's own body
    Entity* other = nullptr;           // null when the other body belongs to no entity
    WorldVec3 point;
    Vec3 normal;
    PhysicsSurface surface = kNoPhysicsSurface;
};

// The user record of an entity's body: the two collision timers of an actor's collision callback.
struct EntityBodyRecord
{
    int32_t collisionTimes[2] = {0, 0};
};

class Entity : public Object, public IPhysics2, public CROWD::ICrowdAgent
{
    GAME_RTTI_DECLARE(Entity)

public:
    enum DynamicOccluderType : int32_t
    {
        kOccluderNone = 0,
        // Blocks paths at run time only: the path-mesh build leaves it out.
        kOccluderDynamic = 2,
    };
    enum CollisionType : int32_t
    {
        kCollisionDefault = 0,
    };
    // The indexes of the entity's four hooks.
    enum Hook : unsigned
    {
        kHookAddToWorld = 0,
        kHookRemoveFromWorld = 1,
        kHookInitialUpdate = 2,
        kHookDestroy = 3,
        kNumHooks = 4,
    };
    // The two passes of a level restore: before the record data is loaded, and after it.
    enum Restoration : int32_t
    {
        kRestoreBeforeLoad = 0,
        kRestoreAfterLoad = 1,
    };
    // The hold-off after a preload before the next one may run, in milliseconds of updates.
    static constexpr int kPreloadHoldOff = 1000;

    Entity();
    // Runs the "onDestroy" hook; leaves attached entities, illumination and punctuation alone.
    ~Entity() override;
    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;

    // Object
    // Reads the hooks (from the record named by "entityHooks", else this one) and the obstacle
    // key; nothing in editor mode.
    void Load(const LoadTable& table) override;
    unsigned CalculateMemoryUsage() const override;
    unsigned CalculateAllocatedMemory() const override;

    virtual void Read(BinaryReader& reader);
    virtual void Write(BinaryWriter& writer) const;
    // The entity's record of level data as its file held it, and how many of its bytes Read
    // took: what Write does not give back of it (another tool's bytes, or a newer class's) is
    // written after Write's own by a level's save. Null for an entity read without a record.
    struct LevelData
    {
        std::vector<uint8_t> bytes;
        uint32_t taken = 0;
    };
    void KeepLevelData(const uint8_t* data, uint32_t size, uint32_t taken);
    const LevelData* GetLevelData() const { return mLevelData.get(); }
    virtual bool IsSavedByEditor() const { return true; }
    virtual bool CanBePlacedInEditor() const { return true; }
    // The obstacle key only.
    virtual void LoadWithoutScripts(const LoadTable& table);
    // Preloads the attached entities; false while the hold-off after the last preload runs.
    virtual bool PreLoad(bool flag);
    virtual void AppendDetailMapData(mem::vector<MinimapGameNugget>& out);
    // True when the entity has no parent and its coords name a region.
    virtual bool IsInWorld() const;
    virtual void OnAddToWorld();
    virtual void OnRemoveFromWorld();
    virtual void OnUnload();
    virtual void OnAddToLevel(Level* level);
    virtual void OnRemoveFromLevel(Level* level);
    virtual void OnMoveInLevel(Level* level);
    // Called by the object manager as the entity is queued for destruction.
    virtual void OnDestroy();
    virtual void ForcedUpdate(int) {}
    virtual void AddToScene(GraphicsScene& scene, const Frustum* frustum);
    virtual const PhysicsMeshBase* GetPhysicsMesh() const { return nullptr; }
    virtual bool GetCollisionBox(OBBox&) const { return false; }
    virtual void SetDynamicObstacle(bool on);
    // Subclasses refresh their region bounding box here.
    virtual void UpdateBoundingBox() {}
    virtual bool OccludesPathing() const { return false; }
    virtual DynamicOccluderType DynamicPathingOccluder() const { return kOccluderNone; }
    virtual int GetNumHitBoxes() const { return 0; }
    virtual OBBox GetHitBox(int index);
    virtual Vec3 GetCenterOfMass() { return Vec3(); }
    virtual void SetPhysicsSimulation(PhysicsSimulation mode);
    virtual void CollisionCallback(const CollisionData&) {}
    virtual void OnMoved(const Vec3&, const Vec3&, const Vec3&) {}
    virtual void OnPathFailed() {}
    // No hit: distance +infinity, surface 100.
    virtual void GetIntersection(const Ray& ray, Intersection& out, PhysicsSurface surface, bool flag) const;
    // The ray against the region bounding box grown by `pad` on every half extent.
    virtual void GetIntersection(const Ray& ray, float pad, Intersection& out, PhysicsSurface surface) const;
    virtual bool CheckLOS(const Ray&, float) const { return true; }
    // Clears the initial update pending flag; overrides call the base.
    virtual void InitialUpdate();
    virtual void SetTransparency(const Frustum&) {}
    virtual bool IsStatic() const { return false; }
    // Attaches a child at a local frame; a null child is reported, a parented one ignored.
    virtual void Attach(Entity* child, const Coords& offset, const Name& attachPoint, bool attachToBone,
                        bool unscaled);
    virtual void Attach(Entity* child, const Coords& offset, const char* attachPoint, bool attachToBone,
                        bool unscaled);
    virtual WorldCoords GetAttachedCoords(const Name&) { return GetCoords(); }
    virtual WorldCoords GetAttachedCoordsInRegion(const Name&, bool) { return GetCoords(); }
    virtual WorldCoords GetBoneCoordsInRegion(const Name&, bool) { return GetCoords(); }
    virtual bool DeleteOnEnteringUnloadedLevel() const { return true; }
    virtual bool ShouldServerSpawn(int) const { return mShouldServerSpawn; }
    virtual float GetExtents() const { return 0.0f; }
    virtual float GetRadius() const { return 0.0f; }
    virtual bool ShouldSaveState() const { return mSaveState; }
    // Always turns saving on, whatever the argument.
    virtual void SetSaveState(bool) { mSaveState = true; }
    virtual void OnReachedMovementGoal() {}
    virtual void AnimationCallback(int, const Name&) {}
    // 3 for true, 0 for false, through the Visibility overload.
    virtual void SetVisibility(bool visible);
    virtual void SetVisibility(Visibility visibility) { mVisibility = visibility; }
    virtual Visibility GetVisibility() const { return mVisibility; }
    virtual bool HasParentsUniqueID() const { return false; }
    virtual void LogInfo() const;
    virtual bool IncludeInMinimap() const { return false; }
    virtual bool UseExistingObjectForRestore() const { return false; }
    // The state record: unique id (a 32-bit presence word, then the words 3 to 0), visibility
    // as one byte, then the save-state, dynamic-obstacle and server-spawn words.
    virtual void SaveState(BinaryWriter& writer) const;
    // Reads the record in the pass after the record data; the first pass reads nothing. A record
    // cut short changes nothing.
    virtual void RestoreState(BinaryReader& reader, Restoration pass);
    // A new spawn packet naming this entity; the caller owns it.
    virtual NetPacket* CreateSpawnNetPacket();
    // The replicated state: visibility as 32 bits, then the dynamic-obstacle byte.
    virtual void WriteReplicationData(NetPacketOutBuffer& out);
    // Stages the replicated state; the live values change only with ApplyReplicationData.
    virtual void ReadReplicationData(NetPacketInBuffer& in);
    virtual void ApplyReplicationData();
    virtual PhysicsShape GetCollisionShape() { return kPhysicsShapeBox; }
    virtual CollisionType GetCollisionType() { return kCollisionDefault; }
    virtual float GetPhysicsMass() const { return 1.0f; }
    virtual float GetPhysicsFriction() const { return 0.0f; }
    virtual float GetPhysicsRestitution() const { return 0.0f; }
    virtual bool GetShouldRenderAcrossPortals() const { return false; }
    virtual bool GetIsPartOfLevel() const { return false; }
    virtual void BillboardPunctuation() {}
    virtual void UpdatePunctuation() {}
    virtual void WriteSimulationInformation() const {}
    virtual void FastUpdate(int ms) { Update(ms); }

    // IPhysics2
    // Creates one box body from the collision box; false without a region.
    bool PhysicsSetup(PhysicsSystem2* system) override;
    // Frees the body user record that PhysicsSetup attached.
    void PhysicsPost(PhysicsSystem2* system) override;
    // Follows the first body; leaves the simulation once it stops or cannot be placed.
    void PhysicsUpdate(PhysicsSystem2* system) override;
    // False between entities that own one another or share an owner.
    bool PhysicsTest(PhysicsSystem2* system, PhysicsObject2* other) override;
    void PhysicsCollision(PhysicsSystem2* system, const PhysicsCollision2& collision) override;

    // CROWD::ICrowdAgent: separates exactly when the own value is greater.
    bool CrowdAgentShouldSeparate(int ownState, int ownValue, int otherState, int otherValue) override;

    // The per-frame update with the elapsed milliseconds: initial update, own update, children.
    void Update(int ms);
    // Own coords, or for a child the parent's attachment frame composed with the attach offset.
    WorldCoords GetCoords() const;
    // The region of the root of the attachment chain; null when it is not placed.
    Region* GetRegion() const;
    Entity* GetParent() const { return mParent; }
    int GetNumAttachedEntities() const { return int(mAttachedEntities.size()); }
    // The entity of the index-th attached id; null when it is gone or the index is outside the list.
    Entity* GetAttachedEntity(int index) const;
    const mem::vector<unsigned>& GetAttachedEntities() const { return mAttachedEntities; }
    void SetAttachOffset(const Coords& offset) { mAttachOffset = offset; }
    const Coords& GetAttachOffset() const { return mAttachOffset; }
    const Name& GetAttachPoint() const { return mAttachPoint; }
    bool IsAttachmentUnscaled() const { return mAttachmentUnscaled; }
    // The child (never null) leaves this entity; its list entry becomes 0 until compacted.
    void Detach(Entity* child);
    // A child made from a record and attached at the point; null when it cannot be made.
    Entity* CreateAttachedEntity(const std::string& file, const std::string& attachPoint);
    bool Owns(const Entity* other) const { return other != nullptr && other->GetObjectId() == GetOwner(); }
    void SetOwner(unsigned owner) { mOwner.store(owner, std::memory_order_relaxed); }
    unsigned GetOwner() const { return mOwner.load(std::memory_order_relaxed); }
    void SetMotion(const Vec3& motion) { mMotion = motion; }
    const Vec3& GetMotion() const { return mMotion; }
    void SetRegionBoundingBox(const ABBox& box, bool alternate);
    const ABBox& GetRegionBoundingBox(bool alternate) const;
    bool IsVisible() const
    {
        return GetVisibility() == kVisibilityNoAttached || GetVisibility() == kVisibilityVisible;
    }
    bool InRenderPreLoadFrustum() const;
    void SetInRenderPreLoadFrustum();
    unsigned GetLastFrameUpdated() const { return mLastFrameUpdated; }
    unsigned GetNumUpdates() const { return mNumUpdates; }
    void SetNumUpdates(unsigned count) { mNumUpdates = count; }
    bool HasDoneInitialUpdate() const { return !mInitialUpdatePending; }
    bool IsInSpace() const { return mSpaceNode != nullptr; }
    bool IsQuestRelated() const { return mQuestRelated; }
    void SetQuestRelated(bool related) { mQuestRelated = related; }
    bool CanTriggerBoundingVolumes() const { return mCanTriggerBoundingVolumes; }
    bool IsOwnedByClient() const { return mOwnedByClient; }
    bool IsStationaryAttachment() const { return mStationaryAttachment; }
    void SetStationaryAttachment(bool stationary) { mStationaryAttachment = stationary; }
    void SetGravityEnabled(bool enabled) { mGravityEnabled = enabled; }
    bool GetGravityEnabled() const { return mGravityEnabled; }
    void Activate(bool activated) { mActivated = activated; }
    bool IsActivated() const { return mActivated; }
    void SetRestored(bool restored) { mRestored = restored; }
    bool IsRestored() const { return mRestored; }
    PhysicsSimulation GetPhysicsSimulation() const { return mPhysicsSimulation; }
    bool PhysicsIsSimulated() const { return mPhysicsObject != nullptr; }
    void SetShouldServerSpawn(bool spawn) { mShouldServerSpawn = spawn; }
    bool GetDynamicObstacle() const { return mDynamicObstacle; }
    unsigned GetObstacleId() const { return mObstacleId; }
    bool UsesBoundingBoxObstacles() const { return mBoundingBoxObstacles; }

    // An effect attached at an offset and started; nothing when one is attached already.
    void AttachIllumination(const char* file, const Vec3& offset);
    void DetachIllumination();
    EffectEntity* GetIllumination() const { return mIllumination; }
    // An entity attached at the "Head" point; nothing for null or the current file.
    void AttachPunctuation(const char* file);
    void DetachPunctuation();
    Entity* GetPunctuation() const { return mPunctuation; }

    // The id, made and registered in the unique-id map on first request.
    const UniqueId& GetUniqueID();
    // Copies the id's words (making an id object when there is none); registers it on request.
    void SetUniqueID(const UniqueId& id, bool registerId);
    // Makes an id when there is none; registers it on request.
    void EnsureUniqueID(bool registerId);
    bool HasUniqueID() const { return mUniqueId != nullptr; }
    // Takes the id out of the map and frees it.
    void RemoveUniqueID();

    // Kept for the level's spatial structure and the network update of the level.
    GridTreeNode<Entity>* GetSpaceNode() const { return mSpaceNode; }
    void SetSpaceNode(GridTreeNode<Entity>* node) { mSpaceNode = node; }
    Entity* mNodePrevious = nullptr;
    Entity* mNodeNext = nullptr;
    unsigned mLastVisibleFrame = 0;
    uint8_t mNetworkUpdateMark = 0;

    // Stores the coords as given, then UpdatePunctuation; World::SetCoords and levels end here.
    void SetCoords(const WorldCoords& coords);

protected:
    virtual void UpdateSelf(int) { UpdatePunctuation(); }
    // With bounding-box obstacles, subclasses make and remove their obstacles here.
    virtual void CreatePathObstacles() {}
    virtual void RemovePathObstacles() {}
    // Updates the children, drops the ids of the gone ones and refreshes the bounds when an
    // effect is among them.
    void UpdateAttachedEntities(int ms);
    // Whether a walk of the children that has met the ids in `met` meets this one for the first
    // time, noting it: a child detached and attached anew during the walk (as one may do to itself
    // from its own update) moves to the end of the list, where the walk would meet it again.
    static bool FirstMeeting(mem::vector<unsigned>& met, unsigned id);
    // The region's integer offset from the world origin, the shift into the physics frame.
    static Vec3 RegionOffset(const Region* region);
    // A stationary child keeps world-aligned axes: its offset undoes this entity's rotation.
    void AlignStationaryAttachment(Entity* child) const;
    // Runs one of the four hooks with the object id.
    void RunHook(Hook hook);

private:
    void ReadObstacleKey(const LoadTable& table);
    // Makes a zeroed id object filled from a new GUID.
    void CreateUniqueIdObject();
    // The path finder removes the held obstacle.
    void RemoveObstacle();

    bool mQuestRelated = false;
    ABBox mRegionBoundingBox;
    ABBox mAlternateBoundingBox;
    bool mAlternateBoxValid = false;
    mem::vector<unsigned> mAttachedEntities;
    std::unique_ptr<UniqueId> mUniqueId;
    std::unique_ptr<LevelData> mLevelData;
    EffectEntity* mIllumination = nullptr;
    Entity* mPunctuation = nullptr;
    std::string mPunctuationFile;
    bool mCanTriggerBoundingVolumes = false;
    bool mShouldServerSpawn = false;
    bool mBoundingBoxObstacles = false;
    bool mOwnedByClient = false;
    GridTreeNode<Entity>* mSpaceNode = nullptr;
    WorldCoords mCoords;
    bool mGravityEnabled = true;
    bool mFixed = false;
    bool mStationaryAttachment = false;
    Entity* mParent = nullptr;
    // Read by the stepping thread's collision test while the game may set it.
    std::atomic<unsigned> mOwner{0};
    bool mAttachToBone = false;
    bool mAttachmentUnscaled = false;
    Name mAttachPoint;
    Coords mAttachOffset;
    bool mRestored = false;
    bool mInitialUpdatePending = true;
    unsigned mLastFrameUpdated = 0;
    unsigned mRenderPreloadFrame = 0;
    unsigned mNumUpdates = 0;
    Visibility mVisibility = kVisibilityVisible;
    bool mActivated = true;
    Visibility mReplicatedVisibility = kVisibilityVisible;
    bool mReplicatedDynamicObstacle = false;
    std::unique_ptr<EntityHookPack> mHooks;
    bool mSaveState = false;
    bool mDynamicObstacle = false;
    unsigned mObstacleId = 0;
    PhysicsSimulation mPhysicsSimulation = kPhysicsNone;
    PhysicsObject2* mPhysicsObject = nullptr;
    Vec3 mMotion;
    int mPreloadHoldOff = 0;
};

} // namespace GAME
