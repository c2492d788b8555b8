/*
 * Turns an effect resource into a playing effect and drives it while the entity is updated. A Load
 * takes the resource; ReLoad, or UpdateSelf once the resource is ready, makes the effect from its
 * definitions. Each update then passes on the anchors, advances the effect at the entity's coords
 * and turns the box it returns into the region box, after which a finished effect may remove its
 * entity. Emitting state and anchors are kept here as well as passed on, so they can be set before
 * an effect exists. The effect depends on the resource's definitions and is deleted before the
 * resource is released.
 */
#include "fx/effectentity.h"

#include "engine/engine.h"
#include "engine/intersection.h"
#include "engine/math/ray.h"
#include "engine/math/sphere.h"
#include "fx/decal.h"
#include "fx/effect.h"
#include "fx/effectresource.h"
#include "io/baseresourcemanager.h"
#include "io/loadtable.h"
#include "io/resourceloader.h"
#include "mesh/graphicsmesh.h"
#include "mesh/graphicsmeshinstance.h"
#include "objects/actor.h"
#include "objects/camerashakeevent.h"
#include "objects/objectmanager.h"
#include "render/graphicsscene.h"
#include "render/renderflag.h"
#include "ui/debugrendermanager.h"
#include "world/world.h"

#include <limits>

namespace GAME
{

GAME_RTTI_DEFINE(EffectEntity, Entity)

namespace
{

// A dynamic line shorter than this gets a tiny length so emitters never divide by zero along it.
constexpr float kMinLineLengthSquared = 0.001f;
// The limit above applies to the squared length, so it catches lines shorter than about 0.032.
// This offset is added on each axis and gives a replacement about 0.0017 long.
constexpr float kMinLineOffset = 0.001f;
// The parent's attachment points an anchored effect stretches between.
constexpr Name kAnchor1 = Name::Create("Anchor1");
constexpr Name kAnchor2 = Name::Create("Anchor2");

// Null when there is no engine, so callers must test the result; loading and releasing then skip
// the manager.
BaseResourceManager* EffectResources()
{
    return gEngine != nullptr ? gEngine->GetEffectResourceManager() : nullptr;
}

Vec3 UnitHalfExtents()
{
    return Vec3(1.0f, 1.0f, 1.0f);
}

} // namespace

// Starts with a box reaching one unit each way from the centre, so the entity has a usable extent
// before its effect has been updated.
EffectEntity::EffectEntity() : mLocalBox(Vec3(), UnitHalfExtents())
{
    SetRegionBoundingBox(ABBox(Vec3(), UnitHalfExtents()), false);
}

EffectEntity::~EffectEntity()
{
    ReleaseResource();
    // Once InitialUpdate has attached the decal, it is no longer this destructor's to destroy.
    if (mDecal != nullptr && !mDecalAttached)
    {
        ObjectManager::Get()->DestroyObjectEx(mDecal, __FILE__, __LINE__);
    }
}

void EffectEntity::Load(const LoadTable& table)
{
    ReleaseResource();
    mResource = table.LoadResourceEffect("effectFile", 0);

    // An unknown type matches no branch and leaves the three flags as they were. A missing or
    // empty value counts as "Standard".
    const std::string emitterType = table.GetValue("emitterType", "Standard");
    if (emitterType.empty() || emitterType == "Standard")
    {
        mAllBones = false;
        mUseBones = false;
        mDynamicLines = false;
    }
    else if (emitterType == "BoneList")
    {
        mAllBones = false;
        mUseBones = true;
        mDynamicLines = false;
    }
    else if (emitterType == "AllBones")
    {
        mAllBones = true;
        mUseBones = true;
        mDynamicLines = false;
    }
    mAnchored = table.GetBool("Anchored", false);
    mLocalOrientFix = table.GetBool("localOrientFix", false);
    mem::vector<std::string> names;
    table.GetArrayValue("boneList", names);
    mBoneNames = std::move(names);
    mCanBeSoft = table.GetBool("canBeSoft", false);

    const std::string decal = table.GetValue("decal", "");
    // The decal is created once: a second Load keeps the first one even if the record names
    // another. The editor gets none.
    if (!IsEngineInEditorMode() && !decal.empty() && mDecal == nullptr)
    {
        mDecal = ObjectManager::Get()->CreateObjectFromFile<Decal>(decal);
        if (mDecal != nullptr)
        {
            mDecal->SetDynamic(true);
        }
    }
    mCameraShakeDuration = table.GetFloat("cameraShakeDuration", 0.0f);
    mCameraShakeAmplitude = table.GetFloat("cameraShakeAmplitude", 0.0f);
}

void EffectEntity::Load(const std::string& file)
{
    // The old reference goes first, or a second Load would keep the first file loaded for good.
    ReleaseResource();
    // Without a manager the entity is left with neither resource nor effect, and the updates then
    // have nothing to play.
    if (BaseResourceManager* manager = EffectResources())
    {
        mResource = static_cast<const EffectResource*>(manager->LoadResource(file));
    }
}

void EffectEntity::ReleaseResource()
{
    // An effect walks its own emitters over the definitions it is given: it never outlives the
    // resource it was made from, or a new file with fewer emitters would be read past its end.
    delete mEffect;
    mEffect = nullptr;
    if (mResource != nullptr)
    {
        // With the engine already gone there is no manager to give the reference back to, so the
        // pointer is just dropped.
        if (BaseResourceManager* manager = EffectResources())
        {
            manager->UnloadResource(mResource);
        }
        mResource = nullptr;
    }
}

unsigned EffectEntity::CalculateMemoryUsage() const
{
    return unsigned(sizeof(*this)) + CalculateAllocatedMemory();
}

// Counts only what lies outside the object; CalculateMemoryUsage adds the object's own size. The
// vectors count by capacity, so reserved but unused entries are included.
unsigned EffectEntity::CalculateAllocatedMemory() const
{
    unsigned bytes = Entity::CalculateAllocatedMemory();
    bytes += unsigned(mBones.capacity() * sizeof(EmitterBone));
    bytes += unsigned(mBoneNames.capacity() * sizeof(std::string));
    for (const std::string& name : mBoneNames)
    {
        bytes += unsigned(name.capacity());
    }
    if (mEffect != nullptr)
    {
        bytes += mEffect->CalculateMemoryUsage();
    }
    if (mDecal != nullptr)
    {
        bytes += mDecal->CalculateMemoryUsage();
    }
    return bytes;
}

// Needs an existing effect. Scale and emitting state are not set here: ReLoad sets the scale, and
// both places that make an effect call ApplyEmitting themselves.
void EffectEntity::ConfigureEffect()
{
    mEffect->SetParentEntity(this);
    mEffect->SetAnchored(mAnchored);
    mEffect->SetLocalOrientFix(mLocalOrientFix);
    mEffect->SetCanBeSoft(mCanBeSoft);
}

// Brings a newly made effect in line with a StartEmitting or StopEmitting call that came while
// there was no effect.
void EffectEntity::ApplyEmitting()
{
    if (mEmitting)
    {
        mEffect->StartEmitting();
    }
    else
    {
        mEffect->StopEmitting();
    }
}

// The old effect is deleted first, so without a resource the entity ends up with no effect at all.
void EffectEntity::ReLoad()
{
    delete mEffect;
    mEffect = nullptr;
    if (mResource == nullptr)
    {
        return;
    }
    // The definitions are read on the next line, so the resource has to be loaded by now.
    mResource->EnsureAvailable();
    mEffect = new Effect(mResource->GetEffectData());
    mEffect->SetScale(mScale);
    ConfigureEffect();
    ApplyEmitting();
}

// Restarts the existing emitters instead of making new ones, so a scale or anchor already passed
// to the effect is not set again here. Without an effect nothing happens.
void EffectEntity::Reset()
{
    if (mEffect != nullptr && mResource != nullptr)
    {
        mResource->EnsureAvailable();
        mEffect->Reset(mResource->GetEffectData());
    }
}

void EffectEntity::InitialUpdate()
{
    ReLoad();
    if (mDecal != nullptr)
    {
        Attach(mDecal, Coords::Identity(), Name::noName, false, true);
        // From here on the destructor leaves the decal alone.
        mDecalAttached = true;
    }
    Entity::InitialUpdate();
}

// The order matters: the effect is made if needed, the anchors are passed on, the effect advances,
// the region box follows, and only then is the end of the effect tested.
void EffectEntity::UpdateSelf(int)
{
    UpdatePunctuation();
    // Repeated on each update, because ConfigureEffect gives a new effect the record's anchoring
    // flag, which may be false although the caller has supplied anchors.
    if (mAnchorsGiven && mEffect != nullptr)
    {
        mEffect->SetAnchored(true);
    }
    // Covers an effect dropped by Load or a resource that has only now become ready. Unlike
    // ReLoad, this waits for the resource instead of forcing it to load during a frame.
    if (mEffect == nullptr && mResource != nullptr && mResource->GetIsReadyToUse())
    {
        // Made without the scale: only ReLoad applies it.
        mResource->EnsureAvailable();
        mEffect = new Effect(mResource->GetEffectData());
        ConfigureEffect();
        mEffect->SetBoundingBox(GetRegionBoundingBox(false));
        ApplyEmitting();
    }

    Entity* parent = GetParent();
    // An attached effect goes by its parent's region. Without a region the effect does not
    // advance, and a pending camera shake waits too.
    Region* region = parent != nullptr ? parent->GetRegion() : GetRegion();
    if (region == nullptr)
    {
        return;
    }

    if (mEffect != nullptr)
    {
        // Anchors go first so that the emitters use this frame's positions in the update below.
        UpdateAnchors();
        mResource->EnsureAvailable();
        mEffect->Update(GetCoords(), mResource->GetEffectData(), mLocalBox);
        mBoxValid = true;
        UpdateBoundingBox();

        if (IsFinished())
        {
            // When both flags are set, self-removal wins and the detach branch is not taken.
            if (mSelfRemove)
            {
                if (World* world = gEngine != nullptr ? gEngine->GetWorld() : nullptr)
                {
                    world->RemoveEntity(this, true);
                }
                ObjectManager::Get()->DestroyObjectEx(this, __FILE__, __LINE__);
            }
            else if (mSelfDeletingChild)
            {
                if (parent != nullptr)
                {
                    // Detached before it is destroyed, so the parent does not keep a pointer to a
                    // deleted child.
                    parent->Detach(this);
                }
                ObjectManager::Get()->DestroyObjectEx(this, __FILE__, __LINE__);
            }
        }
    }

    // Sent once, on the first update that gets here with the entity in the world or attached. The
    // duration is multiplied by 1000, so 0.5 goes out as 500, and zeroing it stops a repeat.
    if (mCameraShakeDuration > 0.0f && (IsInWorld() || GetParent() != nullptr))
    {
        CameraShakeEvent::Send(mCameraShakeDuration * 1000.0f, mCameraShakeAmplitude, GetCoords().origin);
        mCameraShakeDuration = 0.0f;
    }
}

// Picks the anchors in order of priority: those the caller gave, then the parent's two attachment
// points, then the entity's own origin for both. Needs an existing effect, which UpdateSelf has
// checked.
void EffectEntity::UpdateAnchors()
{
    if (mAnchored)
    {
        if (mAnchorsGiven)
        {
            mEffect->SetAnchored(true);
        }
        else if (Entity* parent = GetParent())
        {
            mAnchor1 = parent->GetAttachedCoordsInRegion(kAnchor1, true).origin;
            mAnchor2 = parent->GetAttachedCoordsInRegion(kAnchor2, true).origin;
        }
        else
        {
            // With no parent there is nothing to stretch between, so both ends fall on the same
            // point.
            mAnchor1 = GetCoords().origin;
            mAnchor2 = mAnchor1;
        }
        mEffect->SetAnchor1(mAnchor1);
        mEffect->SetAnchor2(mAnchor2);
    }
    else if (mAnchorsGiven)
    {
        mEffect->SetAnchored(true);
        mEffect->SetAnchor1(mAnchor1);
        mEffect->SetAnchor2(mAnchor2);
    }
}

// Both the effect and its decal must be done, so a decal that is still showing keeps the entity
// alive. The effect must exist.
bool EffectEntity::IsFinished() const
{
    return mEffect->IsComplete() && (mDecal == nullptr || mDecal->IsComplete());
}

void EffectEntity::UpdateBoundingBox()
{
    const Vec3 position = GetCoords().origin.position;
    // The local box is relative to the entity: at position (10, 0, 0) a box centred on (0, 2, 0)
    // ends up centred on (10, 2, 0) with the same half extents. Before the first effect update the
    // unit box is used instead.
    if (mBoxValid)
    {
        SetRegionBoundingBox(ABBox(position + mLocalBox.center, mLocalBox.halfExtents), false);
    }
    else
    {
        SetRegionBoundingBox(ABBox(position, UnitHalfExtents()), false);
    }
}

void EffectEntity::AddToScene(GraphicsScene& scene, const Frustum* frustum)
{
    // A hidden entity skips the base call as well, so nothing at all is added for it.
    if (!IsVisible())
    {
        return;
    }
    Entity::AddToScene(scene, frustum);
    if (mEffect != nullptr)
    {
        mEffect->AddToScene(scene, frustum);
    }
    if (scene.IsRenderFlagSet(kRenderDebug))
    {
        Singleton<DebugRenderManager>::Get()->RenderBox(GetCoords().GetRegion(), GetRegionBoundingBox(false),
                                                        Color(1.0f, 0.0f, 0.0f, 1.0f));
    }
}

bool EffectEntity::PreLoad(bool flag)
{
    // A refusal by the base entity also stops the resource, effect and decal from being preloaded.
    if (!Entity::PreLoad(flag))
    {
        return false;
    }
    if (mResource != nullptr && gEngine != nullptr && gEngine->GetResourceLoader() != nullptr)
    {
        // The resource is queued whatever the flag says; the flag goes only to the effect and the
        // decal.
        gEngine->GetResourceLoader()->EnqueueResource(mResource, kResourcePriorityHigh, true, false);
    }
    if (mEffect != nullptr)
    {
        mEffect->PreLoad(flag);
    }
    if (mDecal != nullptr)
    {
        mDecal->PreLoad(flag);
    }
    return true;
}

void EffectEntity::GetIntersection(const Ray& ray, Intersection& out, PhysicsSurface surface, bool) const
{
    // Infinity means no hit. The point and surface are written only on a hit, so callers must look
    // at the distance first.
    out.distance = std::numeric_limits<float>::infinity();
    if (surface == static_cast<PhysicsSurface>(0) || !IsEngineInEditorMode())
    {
        return;
    }
    const float distance = Sphere(GetCoords().origin.position, 1.0f).GetIntersection(ray);
    if (distance < std::numeric_limits<float>::infinity())
    {
        out.distance = distance;
        out.point = ray.origin + ray.direction * distance;
        out.surface = static_cast<PhysicsSurface>(0);
    }
}

// The flag is stored even without an effect, so one made later starts out emitting.
void EffectEntity::StartEmitting()
{
    mEmitting = true;
    if (mEffect != nullptr)
    {
        mEffect->StartEmitting();
    }
}

void EffectEntity::StopEmitting()
{
    mEmitting = false;
    if (mEffect != nullptr)
    {
        mEffect->StopEmitting();
    }
}

// Nothing is remembered: an effect made after this call loops as its definitions say.
void EffectEntity::DisableLooping()
{
    if (mEffect != nullptr)
    {
        mEffect->DisableLooping();
    }
}

bool EffectEntity::HasActiveParticles() const
{
    return mEffect != nullptr && mEffect->HasActiveParticles();
}

// The given value lasts only until the next update, which sets anchoring to true because
// mAnchorsGiven is now set. Set both anchor positions before that update, or the old ones are
// used.
void EffectEntity::SetAnchored(bool anchored)
{
    mAnchorsGiven = true;
    if (mEffect != nullptr)
    {
        mEffect->SetAnchored(anchored);
    }
}

// Lost when the effect is remade; SetScale is the one that ReLoad applies.
void EffectEntity::SetEffectScale(float scale)
{
    if (mEffect != nullptr)
    {
        mEffect->SetScale(scale);
    }
}

void EffectEntity::AddToWorld(const WorldCoords& coords, bool selfRemove)
{
    if (World* world = gEngine != nullptr ? gEngine->GetWorld() : nullptr)
    {
        world->AddEntity(this, coords, true);
    }
    // Stored even when there is no world to add the entity to.
    mSelfRemove = selfRemove;
}

// A line from (0, 0, 0) to (0.01, 0, 0) has squared length 0.0001, under the limit, so its end
// becomes (0.001, 0.001, 0.001). With three segments and one flag, the second and third segments
// emit.
void EffectEntity::SetDynamicLines(const mem::vector<SimpleSeg>& segments, const mem::vector<bool>& flags)
{
    mDynamicLines = true;
    mBones.clear();
    mBones.reserve(segments.size());
    for (size_t i = 0; i < segments.size(); ++i)
    {
        Vec3 end = segments[i].end;
        if ((end - segments[i].start).LengthSquared() < kMinLineLengthSquared)
        {
            end = segments[i].start + Vec3(kMinLineOffset, kMinLineOffset, kMinLineOffset);
        }
        // A caller's flag list may be shorter than its segments; the rest emit.
        mBones.push_back(EmitterBone::Between(segments[i].start, end, i >= flags.size() || flags[i]));
    }
    UpdateBoundingBox();
}

// Adds to the list without clearing it, so a caller reusing a list must empty it first. True only
// means that the parent has a mesh: with no matching bones it is returned with nothing added.
bool EffectEntity::PullParentBones(mem::vector<EmitterBone>& out)
{
    Actor* actor = DynamicCast<Actor>(GetParent());
    GraphicsMeshInstance* instance = actor != nullptr ? actor->GetMeshInstance() : nullptr;
    GraphicsMesh* mesh = instance != nullptr ? instance->GetMesh() : nullptr;
    if (mesh == nullptr)
    {
        return false;
    }

    mem::vector<int> selected;
    if (mAllBones)
    {
        // The bone count is read next, so the mesh has to be loaded first.
        mesh->EnsureAvailable();
        for (int b = 0; b < mesh->GetNumBones(); ++b)
        {
            selected.push_back(b);
        }
    }
    else
    {
        for (const std::string& name : mBoneNames)
        {
            const int b = mesh->GetBoneIndex(Name::Create(name.c_str()));
            // A name the mesh does not know is skipped, so one record can serve meshes with
            // different skeletons.
            if (b != -1)
            {
                selected.push_back(b);
            }
        }
    }

    const SkeletalPose& pose = instance->GetSkeletalPose();
    for (int b : selected)
    {
        const GraphicsMesh::Bone* bone = mesh->GetBone(b);
        // A root bone has no parent to draw a segment to. In a chain 0, 1, 2 with root 0,
        // selecting all bones gives two segments: 1 to 0 and 2 to 1.
        if (bone == nullptr || bone->parent == -1)
        {
            continue;
        }
        out.push_back(EmitterBone::Between(mesh->GetAbsCoords(pose, b).origin,
                                           mesh->GetAbsCoords(pose, bone->parent).origin));
    }
    return true;
}

} // namespace GAME
