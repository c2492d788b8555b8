/*
 * Gives placed objects their script hooks, attachments, navigation obstacles, physics body, saved
 * and replicated state, and unique id. A parent lists its children by object id while each child
 * points back to its parent, and an attached entity's place is worked out from that parent. Update
 * drives the frame: the first update if it is still due, the entity's own step, its children, then
 * the hook for the first update. For physics, PhysicsSetup turns the entity's place into a body,
 * PhysicsUpdate writes the body's motion back, and PhysicsPost frees the record hung on the body.
 */
#include "objects/entity.h"

#include "engine/core/log.h"
#include "engine/engine.h"
#include "engine/math/obbox.h"
#include "engine/math/ray.h"
#include "engine/uncategorisedlog.h"
#include "fx/effectentity.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "io/loadtable.h"
#include "nav/navmanager.h"
#include "net/netpacketbuffer.h"
#include "net/spawnactorpacket.h"
#include "objects/objectmanager.h"
#include "objects/uniqueid.h"
#include "physics/physicscollision2.h"
#include "physics/physicsengine2.h"
#include "physics/physicsobject2.h"
#include "physics/physicsrigidbody2.h"
#include "physics/physicssystem2.h"
#include "script/hookpack.h"
#include "world/instancegroupmanager.h"
#include "world/region.h"
#include "world/world.h"

#include <algorithm>
#include <limits>

namespace GAME
{

GAME_RTTI_DEFINE(Entity, Object)

// The entity's four hooks, read from its record or from the record its "entityHooks" names.
class EntityHookPack : public HookPack
{
public:
    EntityHookPack() : HookPack(Entity::kNumHooks) {}

    bool LoadHooks(unsigned owner, const LoadTable& table) override
    {
        if (!HookPack::LoadHooks(owner, table))
        {
            return false;
        }
        LoadEventHook(table, Entity::kHookInitialUpdate, "onInitialUpdate");
        LoadEventHook(table, Entity::kHookAddToWorld, "onAddToWorld");
        LoadEventHook(table, Entity::kHookRemoveFromWorld, "onRemoveFromWorld");
        LoadEventHook(table, Entity::kHookDestroy, "onDestroy");
        return true;
    }
};

namespace
{

// Owners are not all registered objects (terrains and water register too), so the language's
// cast tells an entity apart from them. A body whose owner left has no owner: that owner may
// already be freed while its body waits in the world for its removal.
Entity* EntityOf(const PhysicsObject2::OwnerCall& call)
{
    // A null owner comes out of the cast as null, so one test covers both no owner and an owner
    // that is no entity.
    return dynamic_cast<Entity*>(call.GetOwner());
}

PhysicsEngine2* Physics()
{
    return gEngine != nullptr ? gEngine->GetPhysicsEngine() : nullptr;
}

} // namespace

// The hook pack is made here so RunHook can call it without a test, even if no hooks are ever
// loaded.
Entity::Entity() : mAttachOffset(Coords::Identity()), mHooks(std::make_unique<EntityHookPack>()) {}

Entity::~Entity()
{
    // Runs while the members are still whole; the parts of derived classes are already destroyed
    // by now.
    RunHook(kHookDestroy);
    if (mObstacleId != 0)
    {
        RemoveObstacle();
    }
    // The physics engine would call back into a freed owner.
    if (mPhysicsObject != nullptr)
    {
        if (PhysicsEngine2* physics = Physics())
        {
            physics->RemoveFromSimulation(mPhysicsObject);
        }
        mPhysicsObject = nullptr;
    }
}

void Entity::Load(const LoadTable& table)
{
    if (IsEngineInEditorMode())
    {
        return;
    }
    const std::string hooksFile = table.GetValue("entityHooks", "");
    // The two sources exclude each other: once a file is named, hooks written in the table itself
    // are not read.
    if (!hooksFile.empty())
    {
        mHooks->LoadFromFile(GetObjectId(), hooksFile);
    }
    else
    {
        mHooks->LoadFromTable(GetObjectId(), table);
    }
    ReadObstacleKey(table);
}

void Entity::LoadWithoutScripts(const LoadTable& table)
{
    if (!IsEngineInEditorMode())
    {
        ReadObstacleKey(table);
    }
}

void Entity::ReadObstacleKey(const LoadTable& table)
{
    mBoundingBoxObstacles = table.GetBool("useBoundingBoxesForDynamicObstacles", false);
}

unsigned Entity::CalculateMemoryUsage() const
{
    return CalculateAllocatedMemory() + unsigned(sizeof(Entity));
}

unsigned Entity::CalculateAllocatedMemory() const
{
    unsigned bytes = Object::CalculateAllocatedMemory();
    bytes += unsigned(mAttachedEntities.capacity() * sizeof(unsigned));
    if (mUniqueId != nullptr)
    {
        bytes += unsigned(sizeof(void*));
    }
    bytes += 4u * unsigned(mPunctuationFile.capacity());
    if (mSpaceNode != nullptr)
    {
        bytes += unsigned(sizeof(void*));
    }
    if (mLevelData != nullptr)
    {
        bytes += unsigned(sizeof(*mLevelData) + mLevelData->bytes.capacity());
    }
    return bytes;
}

void Entity::Read(BinaryReader&) {}

// Copies the bytes, so the caller's buffer may go afterwards. Null or empty input drops an earlier
// copy.
void Entity::KeepLevelData(const uint8_t* data, uint32_t size, uint32_t taken)
{
    if (data == nullptr || size == 0)
    {
        mLevelData.reset();
        return;
    }
    mLevelData = std::make_unique<LevelData>(LevelData{std::vector<uint8_t>(data, data + size), taken});
}

void Entity::Write(BinaryWriter&) const {}

// Does its work at most once per hold-off, which Update counts down, and returns false in between.
// Children are asked too, but each goes by its own hold-off and its answer is not used.
bool Entity::PreLoad(bool flag)
{
    if (mPreloadHoldOff > 0)
    {
        return false;
    }
    ObjectManager* manager = ObjectManager::Get();
    for (size_t i = 0; i < mAttachedEntities.size(); ++i)
    {
        if (Entity* child = manager->GetObject<Entity>(mAttachedEntities[i]))
        {
            child->PreLoad(flag);
        }
    }
    mPreloadHoldOff = kPreloadHoldOff;
    return true;
}

void Entity::AppendDetailMapData(mem::vector<MinimapGameNugget>&) {}

// An attached entity is never in the world by this test, even when its parent is.
bool Entity::IsInWorld() const
{
    return mParent == nullptr && mCoords.GetRegion() != nullptr;
}

void Entity::OnAddToWorld()
{
    RunHook(kHookAddToWorld);
}

void Entity::OnRemoveFromWorld()
{
    // The body goes first, so the hook runs on an entity that is no longer simulated.
    SetPhysicsSimulation(kPhysicsNone);
    RunHook(kHookRemoveFromWorld);
}

void Entity::OnUnload()
{
    RunHook(kHookRemoveFromWorld);
}

void Entity::OnAddToLevel(Level*)
{
    // Bounding-box obstacles take precedence and do not depend on mDynamicObstacle; with both
    // flags set only these are made.
    if (mBoundingBoxObstacles)
    {
        CreatePathObstacles();
        return;
    }
    if (mDynamicObstacle)
    {
        // A second add without a removal in between would leave the held obstacle behind.
        if (mObstacleId != 0)
        {
            RemoveObstacle();
        }
        mObstacleId = Singleton<NavManager>::Get()->AddDynamicObstacle(this, 0.0f);
    }
}

void Entity::OnRemoveFromLevel(Level*)
{
    if (mBoundingBoxObstacles)
    {
        RemovePathObstacles();
        return;
    }
    if (mDynamicObstacle && mObstacleId != 0)
    {
        RemoveObstacle();
    }
}

void Entity::OnMoveInLevel(Level*)
{
    if (IsEngineInEditorMode() && HasUniqueID())
    {
        InstanceGroupManager::Get()->UpdateEntityData(this);
    }
}

void Entity::OnDestroy()
{
    if (mUniqueId != nullptr)
    {
        UniqueIdMap::Get()->RemoveEntity(*mUniqueId, this);
    }
}

void Entity::AddToScene(GraphicsScene& scene, const Frustum* frustum)
{
    ObjectManager* manager = ObjectManager::Get();
    for (size_t i = 0; i < mAttachedEntities.size(); ++i)
    {
        if (Entity* child = manager->GetObject<Entity>(mAttachedEntities[i]))
        {
            child->AddToScene(scene, frustum);
        }
    }
}

// Outside the world, or while attached, only the flag changes, and OnAddToLevel reads it later.
void Entity::SetDynamicObstacle(bool on)
{
    if (on == mDynamicObstacle)
    {
        return;
    }
    if (IsInWorld())
    {
        UpdateBoundingBox();
        if (on)
        {
            if (mBoundingBoxObstacles)
            {
                CreatePathObstacles();
            }
            else if (mObstacleId == 0)
            {
                mObstacleId = Singleton<NavManager>::Get()->AddDynamicObstacle(this, 0.0f);
            }
        }
        else if (mBoundingBoxObstacles)
        {
            RemovePathObstacles();
        }
        else if (mObstacleId != 0)
        {
            RemoveObstacle();
        }
    }
    mDynamicObstacle = on;
}

void Entity::RemoveObstacle()
{
    // During shutdown the navigation manager may be gone, and its obstacles with it.
    if (Singleton<NavManager>::HasInstantiated())
    {
        Singleton<NavManager>::Get()->GetPathFinder()->RemoveObstacle(mObstacleId);
    }
    // Zero means no obstacle is held. It is reset even without a manager, so the destructor does
    // not come back for it.
    mObstacleId = 0;
}

OBBox Entity::GetHitBox(int)
{
    return OBBox();
}

void Entity::SetPhysicsSimulation(PhysicsSimulation mode)
{
    if (mode == mPhysicsSimulation)
    {
        return;
    }
    // Stored before the engine is called, so a nested request for the same mode returns at the
    // test above.
    mPhysicsSimulation = mode;
    PhysicsEngine2* physics = Physics();
    if (mPhysicsObject != nullptr && physics != nullptr)
    {
        physics->RemoveFromSimulation(mPhysicsObject);
    }
    mPhysicsObject = nullptr;
    if (mode != kPhysicsNone && physics != nullptr)
    {
        mPhysicsObject = physics->AddToSimulation(this, mode != kPhysicsStatic);
    }
}

void Entity::GetIntersection(const Ray&, Intersection& out, PhysicsSurface, bool) const
{
    // Infinity stands for a miss, so this form never reports a hit.
    out.distance = std::numeric_limits<float>::infinity();
    out.surface = kNoPhysicsSurface;
}

void Entity::GetIntersection(const Ray& ray, float pad, Intersection& out, PhysicsSurface) const
{
    ABBox box = mRegionBoundingBox;
    // The pad is added on both sides: a half extent of 1 with a pad of 0.5 becomes 1.5, so the box
    // widens from 2 to 3.
    box.halfExtents += Vec3(pad, pad, pad);
    out.distance = box.GetIntersection(ray);
    out.surface = kNoPhysicsSurface;
}

void Entity::InitialUpdate()
{
    // While this flag stays set, Update calls InitialUpdate again each time.
    mInitialUpdatePending = false;
}

void Entity::Attach(Entity* child, const Coords& offset, const Name& attachPoint, bool attachToBone,
                    bool unscaled)
{
    if (child == nullptr)
    {
        LogUncategorised(kLogError, "NULL entity attachment detected.");
        return;
    }
    // A child belongs to one parent; attaching itself or one of its own ancestors would make
    // the chain a loop.
    if (child->mParent != nullptr)
    {
        return;
    }
    // The walk starts at this entity. With a rider on a horse, attaching the horse to the rider
    // checks the rider, then finds the horse and refuses.
    for (const Entity* ancestor = this; ancestor != nullptr; ancestor = ancestor->mParent)
    {
        if (ancestor == child)
        {
            return;
        }
    }
    // The list holds an id, not a pointer, so a child destroyed later simply fails its lookup.
    mAttachedEntities.push_back(child->GetObjectId());
    child->mParent = this;
    child->mAttachOffset = offset;
    child->mAttachPoint = attachPoint;
    child->mAttachToBone = attachToBone;
    child->mAttachmentUnscaled = unscaled;
}

void Entity::Attach(Entity* child, const Coords& offset, const char* attachPoint, bool attachToBone,
                    bool unscaled)
{
    Attach(child, offset, Name::Create(attachPoint != nullptr ? attachPoint : ""), attachToBone, unscaled);
}

void Entity::Detach(Entity* child)
{
    if (child == nullptr)
    {
        return;
    }
    // With no parent, GetCoords returns the child's own mCoords again; the place it had on the
    // parent is not copied there.
    child->mParent = nullptr;
    child->mAttachOffset = Coords::Identity();
    child->mAttachPoint = Name::noName;
    child->mAttachToBone = false;
    // The slot is zeroed, not erased, because a child may be detached while UpdateAttachedEntities
    // walks the list by index. Erasing would shift the next child into the current slot and the
    // loop would skip it.
    const auto found = std::find(mAttachedEntities.begin(), mAttachedEntities.end(), child->GetObjectId());
    if (found != mAttachedEntities.end())
    {
        *found = 0;
    }
}

Entity* Entity::CreateAttachedEntity(const std::string& file, const std::string& attachPoint)
{
    Entity* child = ObjectManager::Get()->CreateObjectFromFile<Entity>(file, 0, true);
    if (child == nullptr)
    {
        return nullptr;
    }
    child->PreLoad(false);
    Attach(child, Coords::Identity(), attachPoint.c_str(), false, false);
    return child;
}

void Entity::SetVisibility(bool visible)
{
    SetVisibility(visible ? kVisibilityVisible : kVisibilityHidden);
}

void Entity::SaveState(BinaryWriter& writer) const
{
    // RestoreState reads these fields in the same order and widths: id flag, id if any, one
    // visibility byte, three bools. A change here needs the same change there.
    writer.WriteBool(mUniqueId != nullptr);
    if (mUniqueId != nullptr)
    {
        mUniqueId->Write(writer);
    }
    const uint8_t visibility = uint8_t(mVisibility);
    writer.WriteBytes(&visibility, 1);
    writer.WriteBool(mSaveState);
    writer.WriteBool(mDynamicObstacle);
    writer.WriteBool(mShouldServerSpawn);
}

void Entity::RestoreState(BinaryReader& reader, Restoration pass)
{
    // Only this pass consumes the saved bytes; for the others the reader stays where it was.
    if (pass != kRestoreAfterLoad)
    {
        return;
    }
    // All fields go into locals first, so a stream that ends early changes nothing in the entity.
    const bool hasId = reader.ReadBool();
    UniqueId id;
    if (hasId)
    {
        id.Read(reader);
    }
    const uint8_t visibility = reader.ReadUInt8();
    const bool saveState = reader.ReadBool();
    const bool dynamicObstacle = reader.ReadBool();
    const bool serverSpawn = reader.ReadBool();
    if (reader.HasFailed())
    {
        LogRelease(kLogError, "Entity state of %s is cut short; kept as it was.", GetObjectName());
        return;
    }
    if (hasId)
    {
        // The level has registered the entity's id already; this copy only refills the words.
        if (mUniqueId == nullptr)
        {
            mUniqueId = std::make_unique<UniqueId>();
        }
        *mUniqueId = id;
    }
    mVisibility = Visibility(visibility);
    mSaveState = saveState;
    // Set directly: the obstacle follows when the entity next enters the world.
    mDynamicObstacle = dynamicObstacle;
    mShouldServerSpawn = serverSpawn;
}

NetPacket* Entity::CreateSpawnNetPacket()
{
    SpawnActorPacket* packet = new SpawnActorPacket;
    packet->actor = GetObjectId();
    return packet;
}

void Entity::WriteReplicationData(NetPacketOutBuffer& out)
{
    // ReadReplicationData removes the two values in this same order, visibility as 32 bits.
    out.Add(int32_t(mVisibility));
    out.Add(&mDynamicObstacle);
}

// Received values wait in the mReplicated fields; nothing takes effect before
// ApplyReplicationData.
void Entity::ReadReplicationData(NetPacketInBuffer& in)
{
    int32_t visibility = 0;
    in.Remove(&visibility);
    in.Remove(&mReplicatedDynamicObstacle);
    mReplicatedVisibility = Visibility(visibility);
}

void Entity::ApplyReplicationData()
{
    mVisibility = mReplicatedVisibility;
    // Set directly, as a restored state is: no obstacle is made or removed here.
    mDynamicObstacle = mReplicatedDynamicObstacle;
}

void Entity::LogInfo() const
{
    if (Region* region = mCoords.GetRegion())
    {
        LogUncategorised(kLogNormal, "   region: %s(%u)", region->GetName().c_str(),
                         unsigned(region->GetWorldIndex()));
        const Vec3& p = mCoords.origin.position;
        LogUncategorised(kLogNormal, "   coords position: (%f, %f, %f)", double(p.x), double(p.y),
                         double(p.z));
    }
    else
    {
        LogUncategorised(kLogNormal, "   region: NULL");
    }
    const ABBox& box = mRegionBoundingBox;
    LogUncategorised(kLogNormal, "   bounds origin: (%f, %f, %f)", double(box.center.x), double(box.center.y),
                     double(box.center.z));
    LogUncategorised(kLogNormal, "   bounds extents: (%f, %f, %f)", double(box.halfExtents.x),
                     double(box.halfExtents.y), double(box.halfExtents.z));
    LogUncategorised(kLogNormal, "   visible: %u", unsigned(mVisibility));
    LogUncategorised(kLogNormal, "   fixed: %u", unsigned(mFixed));
    LogUncategorised(kLogNormal, "   space node: %p", static_cast<const void*>(mSpaceNode));
    LogUncategorised(kLogNormal, "   parent: %p", static_cast<const void*>(mParent));
    if (!mAttachedEntities.empty())
    {
        LogUncategorised(kLogNormal, "   attached entities:");
        for (unsigned id : mAttachedEntities)
        {
            LogUncategorised(kLogNormal, "       %u", id);
        }
    }
}

bool Entity::PhysicsSetup(PhysicsSystem2* system)
{
    Region* region = GetRegion();
    if (region == nullptr)
    {
        return false;
    }
    OBBox box;
    box.halfExtents = Vec3();
    GetCollisionBox(box);
    PhysicsShapeBodyDescription desc;
    for (int i = 0; i < 3; ++i)
    {
        // Keeps flat boxes from having no thickness: a half extent of 0 becomes 0.05, while 0.3
        // stays.
        desc.shape.extents[i] = std::max(box.halfExtents[i], 0.05f);
    }
    desc.mass = GetPhysicsMass();
    desc.friction = GetPhysicsFriction();
    desc.restitution = GetPhysicsRestitution();
    desc.shape.kind = GetCollisionShape();
    desc.motionType = 1;
    desc.gravity = mGravityEnabled;
    // The group is a single bit and the mask a set of them. 0x6D is 0x40 + 0x20 + 8 + 4 + 1, so
    // case 0 covers its own group 4 and every other group assigned here, while cases 1 and 2 cover
    // only group 1. Case 3 shares the group of case 2, but its mask also holds that group.
    switch (int(GetCollisionType()))
    {
    case 0:
        desc.group = 4;
        desc.mask = 0x6D;
        break;
    case 1:
        desc.group = 0x20;
        desc.mask = 1;
        break;
    case 2:
        desc.group = 0x40;
        desc.mask = 1;
        break;
    case 3:
        desc.group = 0x40;
        desc.mask = 0x41;
        break;
    default:
        desc.group = 1;
        desc.mask = 1;
        break;
    }
    desc.linearSleepingThreshold = 1.6f;
    desc.angularSleepingThreshold = 2.5f;
    desc.linearDamping = 0.05f;
    desc.angularDamping = 0.95f;
    const WorldCoords coords = GetCoords();
    Coords& frame = desc.shape.coords;
    frame.xAxis = coords.xAxis;
    frame.yAxis = coords.yAxis;
    frame.zAxis = coords.zAxis;
    // Bodies need a right-handed frame.
    if (Dot(Cross(frame.xAxis, frame.yAxis), frame.zAxis) < 0.0f)
    {
        // Turning one axis round changes the sign of the product: with x (1,0,0), y (0,1,0) and z
        // (0,0,-1) it is -1, and with y negated it is 1.
        frame.yAxis = -frame.yAxis;
    }
    // Region-local place plus region offset plus the centre of mass turned into the world: along
    // one axis, 5 + 100 + 1 gives 106.
    frame.origin = coords.origin.position + RegionOffset(region) + coords.TransformVector(GetCenterOfMass());
    // The body carries the record as user data and PhysicsPost deletes it there; if no body comes
    // about, it is deleted here.
    auto* record = new EntityBodyRecord();
    desc.userData = record;
    if (system->CreateShapeRigidBody(Name::noName, desc) == nullptr)
    {
        delete record;
    }
    return true;
}

void Entity::PhysicsPost(PhysicsSystem2* system)
{
    PhysicsRigidBody2* body = system != nullptr ? system->GetFirstRigidBody() : nullptr;
    if (body != nullptr)
    {
        delete static_cast<EntityBodyRecord*>(body->GetUserdata());
        // Cleared so that a second call deletes null, which does nothing.
        body->SetUserdata(nullptr);
    }
}

void Entity::PhysicsUpdate(PhysicsSystem2* system)
{
    PhysicsRigidBody2* body = system->GetFirstRigidBody();
    if (body == nullptr)
    {
        return;
    }
    Coords transform;
    body->GetCoords(transform);
    bool moved = false;
    if (Region* region = GetRegion())
    {
        // Takes off the terms PhysicsSetup added: 106 - 1 - 100 gives 5 again.
        const Vec3 position =
            transform.origin - transform.TransformVector(GetCenterOfMass()) - RegionOffset(region);
        WorldVec3 target(region, Vec3());
        if (target.Translate(position, true))
        {
            const WorldCoords coords(target, transform.xAxis, transform.yAxis, transform.zAxis);
            World* world = gEngine != nullptr ? gEngine->GetWorld() : nullptr;
            if (world != nullptr)
            {
                world->SetCoords(this, coords);
            }
            else
            {
                SetCoords(coords);
            }
            moved = true;
        }
    }
    const bool seen = IsVisible() || (gEngine != nullptr && gEngine->IsNetworkServer());
    // The simulation goes on only while all four hold; a count of 1000 steps still passes and 1001
    // ends it. An entity without a region, or whose place cannot be translated, has not moved and
    // so ends as well. Kept last, as body and system should not be used after their object leaves
    // the simulation.
    if (!(seen && moved && system->IsActive() && system->GetStepsCompleted() <= 1000))
    {
        SetPhysicsSimulation(kPhysicsNone);
    }
}

bool Entity::PhysicsTest(PhysicsSystem2*, PhysicsObject2* other)
{
    const PhysicsObject2::OwnerCall call(other);
    const Entity* entity = EntityOf(call);
    const unsigned owner = GetOwner();
    // False for an entity and its owner, in either direction, and for two with the same owner. For
    // entity 20 owned by 7, entity 7 and an entity 21 owned by 7 give false, while entity 9 owned
    // by 3 gives true. An owner that is no entity gives true.
    return entity == nullptr || (entity->GetObjectId() != owner && entity->GetOwner() != GetObjectId() &&
                                 entity->GetOwner() != owner);
}

void Entity::PhysicsCollision(PhysicsSystem2*, const PhysicsCollision2& collision)
{
    const PhysicsObject2::OwnerCall call(collision.other);
    CollisionData data;
    data.body = collision.body;
    data.other = EntityOf(call);
    Region* region = GetRegion();
    data.point = WorldVec3(region, Vec3());
    if (region != nullptr)
    {
        data.point.Translate(collision.position - RegionOffset(region), true);
    }
    data.normal = collision.normal;
    // Asked of the owner, not of data.other, so terrain and other owners that are no entities
    // still give their surface.
    data.surface = call.GetOwner() != nullptr ? call.GetOwner()->PhysicsGetSurfaceType(collision.otherIndex)
                                              : kNoPhysicsSurface;
    CollisionCallback(data);
}

bool Entity::CrowdAgentShouldSeparate(int, int ownValue, int, int otherValue)
{
    // At most one of a pair gets true: 5 against 3 is true, 3 against 5 is false, and 4 against 4
    // is false both ways.
    return ownValue > otherValue;
}

void Entity::Update(int ms)
{
    // Copied because InitialUpdate clears the flag, while the hook at the end still depends on it.
    const bool initial = mInitialUpdatePending;
    if (initial)
    {
        InitialUpdate();
    }
    UpdateSelf(ms);
    ++mNumUpdates;
    mLastFrameUpdated = gEngine != nullptr ? gEngine->GetFrameCount() : 0;
    if (!mAttachedEntities.empty() && (IsInWorld() || mParent != nullptr))
    {
        UpdateAttachedEntities(ms);
    }
    if (initial)
    {
        RunHook(kHookInitialUpdate);
    }
    // Only a hold-off still running counts down: an entity updated for weeks would otherwise run
    // it past what an int holds and wrap to a hold-off of days.
    if (mPreloadHoldOff > 0)
    {
        // Can end below zero, as 30 - 50 = -20; PreLoad tests for above zero, so that counts as
        // run out.
        mPreloadHoldOff -= ms;
    }
}

void Entity::UpdateAttachedEntities(int ms)
{
    ObjectManager* manager = ObjectManager::Get();
    bool effectChild = false;
    mem::vector<unsigned> met;
    // By index: a child's update may attach more children to this entity.
    for (size_t i = 0; i < mAttachedEntities.size(); ++i)
    {
        Entity* child = manager->GetObject<Entity>(mAttachedEntities[i]);
        if (child == nullptr)
        {
            // Only marked here; removing it now would change the indexes the loop is using.
            mAttachedEntities[i] = 0;
            continue;
        }
        if (!FirstMeeting(met, mAttachedEntities[i]))
        {
            continue;
        }
        effectChild = effectChild || IsA<EffectEntity>(child);
        child->Update(ms);
        AlignStationaryAttachment(child);
    }
    // The last id fills an emptied slot and the index stays, since that id may be 0 too: 5,0,8,0
    // becomes 5,0,8 and then 5,8. The order of the children, and so the index for
    // GetAttachedEntity, can change.
    for (size_t i = 0; i < mAttachedEntities.size();)
    {
        if (mAttachedEntities[i] == 0)
        {
            mAttachedEntities[i] = mAttachedEntities.back();
            mAttachedEntities.pop_back();
        }
        else
        {
            ++i;
        }
    }
    if (effectChild)
    {
        // Done once after all children are updated, not once per effect.
        UpdateBoundingBox();
    }
}

bool Entity::FirstMeeting(mem::vector<unsigned>& met, unsigned id)
{
    if (std::find(met.begin(), met.end(), id) != met.end())
    {
        return false;
    }
    met.push_back(id);
    return true;
}

Vec3 Entity::RegionOffset(const Region* region)
{
    const IntVec3& offset = region->GetOffsetFromWorld();
    return Vec3(float(offset.x), float(offset.y), float(offset.z));
}

void Entity::AlignStationaryAttachment(Entity* child) const
{
    if (child->mStationaryAttachment)
    {
        const WorldCoords coords = GetCoords();
        // The offset's axes are this entity's axes transposed, which is the inverse when they are
        // orthonormal, so the child stays unturned where the attach point shares these axes.
        // Turned 90 degrees about z, x is (0,1,0) and y is (-1,0,0); the offset gets x (0,-1,0)
        // and y (1,0,0), a turn of -90. The offset given to Attach is overwritten.
        child->mAttachOffset = Coords(Vec3(coords.xAxis.x, coords.yAxis.x, coords.zAxis.x),
                                      Vec3(coords.xAxis.y, coords.yAxis.y, coords.zAxis.y),
                                      Vec3(coords.xAxis.z, coords.yAxis.z, coords.zAxis.z), Vec3());
    }
}

void Entity::RunHook(Hook hook)
{
    mHooks->ExecuteEventHook(hook, int(GetObjectId()));
}

// Only an entity without a parent uses mCoords. For an attached one the place is worked out from
// the parent on each call, with mAttachOffset taken in the frame of the bone or attach point.
WorldCoords Entity::GetCoords() const
{
    if (mParent == nullptr)
    {
        return mCoords;
    }
    const WorldCoords frame = mAttachToBone
                                  ? mParent->GetBoneCoordsInRegion(mAttachPoint, !mAttachmentUnscaled)
                                  : mParent->GetAttachedCoordsInRegion(mAttachPoint, !mAttachmentUnscaled);
    return frame * mAttachOffset;
}

void Entity::SetCoords(const WorldCoords& coords)
{
    mCoords = coords;
    UpdatePunctuation();
}

Region* Entity::GetRegion() const
{
    const Entity* root = this;
    // Ends at the root, whose mCoords hold the region; Attach refuses loops, so the walk is
    // finite.
    while (root->mParent != nullptr)
    {
        root = root->mParent;
    }
    return root->mCoords.GetRegion();
}

Entity* Entity::GetAttachedEntity(int index) const
{
    // Null is possible inside the range too, for a slot zeroed by Detach or an object that is
    // gone, so it does not mark the end of the list.
    if (index < 0 || size_t(index) >= mAttachedEntities.size())
    {
        return nullptr;
    }
    return ObjectManager::Get()->GetObject<Entity>(mAttachedEntities[size_t(index)]);
}

void Entity::SetRegionBoundingBox(const ABBox& box, bool alternate)
{
    if (alternate)
    {
        mAlternateBoundingBox = box;
        mAlternateBoxValid = true;
    }
    else
    {
        mRegionBoundingBox = box;
    }
}

const ABBox& Entity::GetRegionBoundingBox(bool alternate) const
{
    // Until an alternate box has been set, asking for it gives the main one.
    return alternate && mAlternateBoxValid ? mAlternateBoundingBox : mRegionBoundingBox;
}

bool Entity::InRenderPreLoadFrustum() const
{
    // The mark is a frame number, so it lapses by itself when the next frame begins.
    return gEngine != nullptr && mRenderPreloadFrame == gEngine->GetFrameCount();
}

void Entity::SetInRenderPreLoadFrustum()
{
    mRenderPreloadFrame = gEngine != nullptr ? gEngine->GetFrameCount() : 0;
}

void Entity::AttachIllumination(const char* file, const Vec3& offset)
{
    // A second illumination is ignored, whatever its file; DetachIllumination has to come first.
    if (mIllumination != nullptr)
    {
        return;
    }
    EffectEntity* effect =
        ObjectManager::Get()->CreateObjectFromFile<EffectEntity>(file != nullptr ? file : "");
    if (effect == nullptr)
    {
        return;
    }
    Coords frame = Coords::Identity();
    frame.origin += offset;
    Attach(effect, frame, Names::empty, false, false);
    effect->StartEmitting();
    mIllumination = effect;
}

void Entity::DetachIllumination()
{
    if (mIllumination == nullptr)
    {
        return;
    }
    mIllumination->StopEmitting();
    // Comes before the destruction, because Detach writes to the child.
    Detach(mIllumination);
    ObjectManager::Get()->DestroyObject(mIllumination);
    mIllumination = nullptr;
}

void Entity::AttachPunctuation(const char* file)
{
    static const Name head = Name::Create("Head");
    if (file == nullptr || mPunctuationFile == file)
    {
        return;
    }
    DetachPunctuation();
    // Kept also when the creation fails, so the same name is not tried again at once.
    mPunctuationFile = file;
    Entity* punctuation = ObjectManager::Get()->CreateObjectFromFile<Entity>(file, 0, true);
    if (punctuation == nullptr)
    {
        return;
    }
    Attach(punctuation, Coords::Identity(), head, false, false);
    mPunctuation = punctuation;
    if (IsInWorld())
    {
        // A step of 0 runs the first update at once without letting time pass.
        punctuation->Update(0);
    }
    UpdatePunctuation();
}

void Entity::DetachPunctuation()
{
    // Returning here keeps mPunctuationFile, so a name whose creation failed stays remembered.
    if (mPunctuation == nullptr)
    {
        return;
    }
    Detach(mPunctuation);
    ObjectManager::Get()->DestroyObject(mPunctuation);
    mPunctuation = nullptr;
    mPunctuationFile.clear();
}

void Entity::CreateUniqueIdObject()
{
    mUniqueId = std::make_unique<UniqueId>();
    mUniqueId->CreateUnique();
}

// Asking is not neutral: an entity without an id gets one and is registered under it.
const UniqueId& Entity::GetUniqueID()
{
    if (mUniqueId == nullptr)
    {
        CreateUniqueIdObject();
        UniqueIdMap::Get()->AddEntity(*mUniqueId, this);
    }
    return *mUniqueId;
}

void Entity::SetUniqueID(const UniqueId& id, bool registerId)
{
    if (mUniqueId == nullptr)
    {
        CreateUniqueIdObject();
    }
    *mUniqueId = id;
    if (registerId)
    {
        UniqueIdMap::Get()->AddEntity(*mUniqueId, this);
    }
}

void Entity::EnsureUniqueID(bool registerId)
{
    // An id already there is kept and is not registered here, even if registerId is set.
    if (mUniqueId != nullptr)
    {
        return;
    }
    CreateUniqueIdObject();
    if (registerId)
    {
        UniqueIdMap::Get()->AddEntity(*mUniqueId, this);
    }
}

void Entity::RemoveUniqueID()
{
    if (mUniqueId == nullptr)
    {
        return;
    }
    // The map is given the id's value, so the id itself may go only afterwards.
    UniqueIdMap::Get()->RemoveEntity(*mUniqueId, this);
    mUniqueId.reset();
}

} // namespace GAME
