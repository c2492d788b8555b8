/*
 * Gives a placed entity its mesh instance, animation, attachments, physics body, path obstacles
 * and drawing state. Load fills the members from a record and pushes them into the mesh instance,
 * which most later methods work through. UpdateSelf advances the animation and builds the pose,
 * and AddToScene hands the result to a scene; the two share the frame number of the last drawing,
 * by which undrawn actors skip the full pose. Static actors in a level get their body in
 * InitialUpdate and lose it in OnRemoveFromLevel. Highlight, outline and transparency are passed
 * down to attached actors.
 */
#include "objects/actor.h"

#include "audio/soundmanager.h"
#include "engine/core/log.h"
#include "engine/core/randomfloat.h"
#include "engine/core/timer.h"
#include "engine/engine.h"
#include "engine/math/obbox.h"
#include "engine/math/ray.h"
#include "engine/uncategorisedlog.h"
#include "fx/decaltypemgr.h"
#include "fx/effectentity.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "io/loadtable.h"
#include "io/localizationmanager.h"
#include "io/resourceloader.h"
#include "mesh/graphicsmesh.h"
#include "mesh/graphicsmeshinstance.h"
#include "nav/navmanager.h"
#include "net/networkcontrollerbase.h"
#include "net/networkshim.h"
#include "objects/actorconfigcommand.h"
#include "objects/camerashakeevent.h"
#include "objects/eventmanager.h"
#include "objects/objectmanager.h"
#include "physics/physicsrigidbody2.h"
#include "physics/physicssystem2.h"
#include "physics/physicsutil.h"
#include "render/graphicsengine.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"
#include "ui/minimapgamenugget.h"
#include "world/level.h"
#include "world/region.h"
#include "world/world.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace GAME
{

GAME_RTTI_DEFINE(Actor, Entity)

namespace
{

// Without an engine the frame stays 0, so the differences taken from it are 0 and the actor counts
// as just drawn.
int FrameNumber()
{
    return gEngine != nullptr ? int(gEngine->GetFrameCount()) : 0;
}

World* ActorWorld()
{
    return gEngine != nullptr ? gEngine->GetWorld() : nullptr;
}

// The position in both key tables is cast to GraphicsMeshInstance::TextureKind and also indexes
// mTextureNames and mTextureLists, so the order here must stay in step with that enumeration.
const char* const kTextureKeys[4] = {"baseTexture", "bumpTexture", "specTexture", "glowTexture"};
const char* const kTextureListKeys[4] = {"baseTextures", "bumpTextures", "specTextures", "glowTextures"};

struct NamedValue
{
    const char* text;
    int value;
};

// Exact and case-sensitive; "None" and anything unlisted is no marker.
const NamedValue kMapNuggetTypes[] = {
    {"Hero", 0},
    {"Party", 1},
    {"NPC", 2},
    {"Teleport", 3},
    {"Respawn", 4},
    {"Shrine", 5},
    {"AreaOfInterest", 6},
    {"Merchant", 7},
    {"Quest", 8},
    {"Marker", 10},
    {"Enchanter", 11},
    {"Grave", 12},
    {"Caravan", 13},
    {"Custom", 14},
    {"Crafter", 15},
    {"Boss", 17},
    {"Transmuter", 18},
    {"Regular", 19},
    {"EndlessDungeonExit", 20},
};

// Walks the table from the front and returns the first exact match: "Boss" gives 17, while "boss"
// reaches the end and gives the fallback. The text must not be null, since strcmp reads it.
template <size_t N> int Lookup(const NamedValue (&table)[N], const char* text, int fallback)
{
    for (const NamedValue& entry : table)
    {
        if (strcmp(entry.text, text) == 0)
        {
            return entry.value;
        }
    }
    return fallback;
}

// The local frame scaled component-wise by the instance's scale, axes and origin alike.
Coords ScaledFrame(const Coords& frame, const Vec3& scale)
{
    // The axes lose their unit length here: xAxis (1, 0, 0) under a scale of (2, 1, 1) becomes (2,
    // 0, 0). A caller that needs directions has to normalize them, as GetAttachedCoords does.
    return Coords(Modulate(frame.xAxis, scale), Modulate(frame.yAxis, scale), Modulate(frame.zAxis, scale),
                  Modulate(frame.origin, scale));
}

bool IsLeftHanded(const Coords& frame)
{
    // The triple product is positive for a right-handed frame: X cross Y is Z, and Z dot Z is 1.
    // Turning one axis round gives -1. A collapsed frame gives 0 and counts as right-handed.
    return Dot(Cross(frame.xAxis, frame.yAxis), frame.zAxis) < 0.0f;
}

// Between two disturbances of one body, in game milliseconds.
constexpr int kDisturbanceInterval = 250;
// Between two ragdoll decals of one body, in machine milliseconds.
constexpr int kDecalInterval = 1000;
// The surface whose contacts splash and leave no decal.
constexpr PhysicsSurface kActorWaterSurface = static_cast<PhysicsSurface>(7);
constexpr unsigned kRagdollDecalFlags = 0x40000;
// A body falling faster than this is put to sleep.
constexpr float kFallSleepSpeed = -25.0f;
// Static bodies collide with these groups.
constexpr uint16_t kStaticGroup = 1;
// Bits 2 to 6 are set. Both kinds of static body made in PhysicsSetup use this mask, so a change
// reaches triangle meshes and hit boxes alike.
constexpr uint16_t kStaticMask = 0x7C;

// A length from a record that becomes an extent (a scale, a radius, a height, a box's half size):
// finite, not negative (above 0 where asked, as a scale of 0 would collapse the actor), and no
// longer than the world's bound, which a unit mesh at that scale already fills.
bool IsUsableLength(float value, bool positive)
{
    // Not a number fails both comparisons.
    return (positive ? value > 0.0f : value >= 0.0f) && value <= Region::kMaxCoordinate;
}

// A stored scale: each component a usable length either way round, since a negative one mirrors
// the actor (its bones and attachments know mirrored frames).
bool IsUsableScale(const Vec3& scale)
{
    // The sign is dropped before the test, so -2 passes just as 2 does. Zero fails because the
    // length is asked to be positive, and a component that is not a number stays one through fabs
    // and fails too.
    return IsUsableLength(std::fabs(scale.x), true) && IsUsableLength(std::fabs(scale.y), true) &&
           IsUsableLength(std::fabs(scale.z), true);
}

// The record's value of the key when it is a usable length, else the fallback with a line.
float RecordLength(const LoadTable& table, const char* record, const char* key, float fallback, bool positive)
{
    // The fallback serves twice, for a missing key and for a refused value. An actorRadius of -1,
    // for example, is logged and becomes 1. The fallback itself is not tested, so callers must
    // pass a usable one.
    const float value = table.GetFloat(key, fallback);
    if (IsUsableLength(value, positive))
    {
        return value;
    }
    LogRelease(kLogWarning, "Actor record %s: %s %g is not a length from %s to %g; %g is used", record, key,
               double(value), positive ? "above 0" : "0", double(Region::kMaxCoordinate), double(fallback));
    return fallback;
}

} // namespace

// The mesh instance is created with the actor, which is why most methods use it without a null
// test. Channel 0 is told its actor at once, before an animation can be played on it.
Actor::Actor() : mMeshInstance(std::make_unique<GraphicsMeshInstance>())
{
    mMeshInstance->GetAnimChannel(0)->SetEntity(0, this);
    // On a network server the pose is built in full at each UpdateSelf, whether or not AddToScene
    // has lately marked the actor as drawn.
    mAlwaysAnimate = gEngine != nullptr && gEngine->IsNetworkServer();
}

// Defaulted here rather than in the class, because the unique_ptr can delete the mesh instance
// only where GraphicsMeshInstance is a complete type.
Actor::~Actor() = default;

// Names from the record are kept in members as well as pushed into the mesh instance, because
// RestoreMesh, SetKindTexture and RestoreKindTextures go back to them after run-time changes. The
// mesh is set first, then the shaders and textures that go on it.
void Actor::Load(const LoadTable& table)
{
    Entity::Load(table);
    mDescriptionTag = table.GetValue("description", "");
    mDescriptionVisible = !mDescriptionTag.empty();
    // A record without a mesh takes the default file, so mDefaultMeshFile must be set before Load
    // runs to have an effect.
    mMeshFile = table.GetValue("mesh", mDefaultMeshFile.c_str());
    mAlternateMesh = table.GetValue("alternateMesh", "");
    mMeshInstance->SetMesh(mMeshFile.c_str());
    const float unloaded = table.GetFloat("unloadedBoundingBoxExtents", 0.0f);
    // 0 or below asks for the default; past the largest region the value would size no box.
    mMeshInstance->SetUnloadedBoundingBoxExtents(IsUsableLength(unloaded, true) ? unloaded : 10.0f);
    mShader = table.GetValue("shader", "");
    if (!mShader.empty())
    {
        mMeshInstance->SetDbrShader(mShader);
    }
    const std::string transparentShader = table.GetValue("transparentShader", "");
    if (!transparentShader.empty())
    {
        mMeshInstance->SetTransparentDbrShader(transparentShader);
    }
    for (int kind = 0; kind < 4; ++kind)
    {
        mTextureNames[kind] = table.GetValue(kTextureKeys[kind], "");
    }
    for (int kind = 0; kind < 4; ++kind)
    {
        mTextureLists[kind].clear();
        table.GetArrayValue(kTextureListKeys[kind], mTextureLists[kind]);
    }
    // A missing or unlisted type gives kNoMapNugget, and AppendDetailMapData then adds no marker
    // for this actor.
    mMapNuggetType = Lookup(kMapNuggetTypes, table.GetValue("mapNuggetType", ""), kNoMapNugget);
    const std::string nuggetBitmap = table.GetValue("mapNuggetCustom", "");
    if (!nuggetBitmap.empty())
    {
        // The texture is held until OnDestroy gives it back. Without a graphics engine the pointer
        // is null, and a marker of the custom type is then left out.
        GraphicsEngine* graphics = GetEngineGraphics();
        mCustomNuggetBitmap = graphics != nullptr ? graphics->LoadTexture(nuggetBitmap) : nullptr;
    }
    for (int kind = 0; kind < 4; ++kind)
    {
        if (!mTextureNames[kind].empty())
        {
            mMeshInstance->SetTexture(GraphicsMeshInstance::TextureKind(kind), mTextureNames[kind].c_str());
        }
    }
    // The lists go in after the single names, with an entry's position in its list as the
    // texture's index: the third name in "bumpTextures" is set at index 2.
    for (int kind = 0; kind < 4; ++kind)
    {
        for (size_t i = 0; i < mTextureLists[kind].size(); ++i)
        {
            mMeshInstance->SetTexture(GraphicsMeshInstance::TextureKind(kind), mTextureLists[kind][i].c_str(),
                                      unsigned(i));
        }
    }
    mCastsShadows = table.GetBool("castsShadows", true);
    mMeshInstance->SetCastsShadows(mCastsShadows);
    mMeshInstance->SetShadowBias(table.GetFloat("shadowBias", 0.0f));
    LoadDimensions(table);
    // The mode is settled in two steps. Unless allowTransparency is set it stays at none and the
    // frustum form of SetTransparency returns at once; otherwise the exact word "Instant" picks
    // the instant mode and other text, an empty one included, picks fading.
    mTransparencyMode = kTransparencyNone;
    if (table.GetBool("allowTransparency", false))
    {
        mTransparencyMode = strcmp(table.GetValue("transparencyMode", ""), "Instant") == 0
                                ? kTransparencyInstant
                                : kTransparencyFaded;
    }
    // The clamp keeps 1 - mMaxTransparency, which FullPoseUpdate passes on for the section
    // opacities, between 0 and 1. A record value of 0.8 gives 0.2 there, and a value of 3 is cut
    // to 1 and gives 0.
    mMaxTransparency = std::clamp(table.GetFloat("maxTransparency", 0.5f), 0.0f, 1.0f);
    if (table.GetBool("quest", false))
    {
        SetQuestRelated(true);
        // The light is an editor aid: quest actors get it 2 units along their Y axis there, and in
        // the game just the quest mark is set.
        if (IsEngineInEditorMode())
        {
            AttachIllumination("records/effects/environmentfx/npceffect.dbr", Vec3(0.0f, 2.0f, 0.0f));
        }
    }
    // The decal type is given back in OnDestroy. A null result means that contacts of this actor
    // leave no decal, as CollisionCallback tests for it.
    mRagdollDecal = DecalTypeMgr::Get().LoadDecalType(table.GetValue("ragdollDecal", ""));
    mCollisionShape = PhysicsUtil::ToShapeType(table.GetValue("collisionShape", ""));
    mPhysicsMass = table.GetFloat("physicsMass", 1.0f);
    mPhysicsFriction = table.GetFloat("physicsFriction", 1.0f);
    mPhysicsRestitution = table.GetFloat("physicsRestitution", 0.0f);
    mOutlineThickness = table.GetFloat("outlineThickness", 0.0f);
    mMeshInstance->SetOutlineThickness(mOutlineThickness);
    mInteractIconPosition = table.GetInt("interactIconPosition", 0);
}

// Reads the entity part and the dimensions without the mesh, textures, shaders or physics values,
// so members that Load alone fills keep what they had. The flag decides whether the entity part
// includes its scripts.
void Actor::LoadLite(const LoadTable& table, bool full)
{
    if (full)
    {
        Entity::Load(table);
    }
    else
    {
        Entity::LoadWithoutScripts(table);
    }
    LoadDimensions(table);
}

// Radius and height may be 0, but the scale must be above 0. The record has one number for the
// scale, used on the three axes: 1.5 gives (1.5, 1.5, 1.5). The base scale is kept apart from the
// current one, which SetScale and Read can change later.
void Actor::LoadDimensions(const LoadTable& table)
{
    mActorRadius = RecordLength(table, GetObjectName(), "actorRadius", 1.0f, false);
    mActorHeight = RecordLength(table, GetObjectName(), "actorHeight", 1.0f, false);
    const float scale = RecordLength(table, GetObjectName(), "scale", 1.0f, true);
    mBaseScale = Vec3(scale, scale, scale);
    SetScale(mBaseScale);
}

// An estimate that counts capacities rather than lengths, since reserved space takes memory too.
// The Actor object itself is left out here and added by CalculateMemoryUsage, so adding it in both
// would count it twice.
unsigned Actor::CalculateAllocatedMemory() const
{
    unsigned total = Entity::CalculateAllocatedMemory();
    for (const std::string* text :
         {&mMeshFile, &mAlternateMesh, &mDefaultMeshFile, &mTextureNames[0], &mTextureNames[1],
          &mTextureNames[2], &mTextureNames[3], &mDescriptionTag})
    {
        total += unsigned(text->capacity());
    }
    for (const mem::vector<std::string>& list : mTextureLists)
    {
        total += unsigned(list.capacity() * sizeof(std::string));
    }
    if (mMeshInstance != nullptr)
    {
        total += unsigned(sizeof(GraphicsMeshInstance)) + mMeshInstance->GetSkeletalPose().GetAllocatedSize();
    }
    return total;
}

unsigned Actor::CalculateMemoryUsage() const
{
    return CalculateAllocatedMemory() + unsigned(sizeof(Actor));
}

// Takes the three floats in the order in which Write puts them, x, y, z; the two methods must
// change together. The values are read in full before the test, so a refusal leaves no
// half-changed scale.
void Actor::Read(BinaryReader& reader)
{
    Vec3 scale;
    scale.x = reader.ReadFloat();
    scale.y = reader.ReadFloat();
    scale.z = reader.ReadFloat();
    // A scale that is not one (cut short, not finite, 0, past the world either way) would size
    // the actor's boxes and geometry out of the world: the actor keeps the one it has.
    if (reader.HasFailed() || !IsUsableScale(scale))
    {
        LogRelease(kLogWarning, "Actor %s: the stored scale (%g, %g, %g) is refused; it keeps (%g, %g, %g)",
                   GetObjectName(), double(scale.x), double(scale.y), double(scale.z),
                   double(mCurrentScale.x), double(mCurrentScale.y), double(mCurrentScale.z));
        return;
    }
    SetScale(scale);
}

// Stores the current scale rather than the base one, so a scale changed during play survives the
// round trip through Read.
void Actor::Write(BinaryWriter& writer) const
{
    writer.WriteFloat(mCurrentScale.x);
    writer.WriteFloat(mCurrentScale.y);
    writer.WriteFloat(mCurrentScale.z);
}

void Actor::SaveState(BinaryWriter& writer) const
{
    Entity::SaveState(writer);
    // A pose is stored for a ragdoll, whose limbs no animation could bring back, and for an actor
    // whose pose came from an earlier save. Without the second case a body saved, loaded and saved
    // again would lose its pose once it is no longer simulated.
    const bool hasPose =
        mMeshInstance != nullptr && (GetPhysicsSimulation() == kPhysicsRagdoll || mPoseRestored);
    // The flag is written even when no pose follows, because RestoreState reads it first to learn
    // whether pose data comes next.
    writer.WriteBool(hasPose);
    if (hasPose)
    {
        mMeshInstance->SaveState(writer);
    }
}

void Actor::RestoreState(BinaryReader& reader, Restoration pass)
{
    Entity::RestoreState(reader, pass);
    // The pose flag and data are read in the after-load pass alone. In other passes the method
    // returns before touching them, so the reader stays where the entity part left it.
    if (pass != kRestoreAfterLoad)
    {
        return;
    }
    if (!reader.ReadBool())
    {
        return;
    }
    if (!mMeshInstance->RestoreState(reader))
    {
        LogRelease(kLogError, "Saved pose of %s is malformed; the pose was not restored.", GetObjectName());
        return;
    }
    // Set after a successful restore, so that SaveState writes the pose again. After a malformed
    // one it keeps its old value.
    mPoseRestored = true;
}

bool Actor::PreLoad(bool flag)
{
    // When the base class refuses, the mesh instance is not asked to load and the refusal is
    // passed on.
    if (!Entity::PreLoad(flag))
    {
        return false;
    }
    mMeshInstance->PreLoad(flag);
    return true;
}

void Actor::InitialUpdate()
{
    Entity::InitialUpdate();
    // A static body is made just for actors that are part of the level. OnRemoveFromLevel takes it
    // down for static level parts, so the two conditions belong together.
    if (IsStatic() && IsInWorld() && GetIsPartOfLevel())
    {
        SetPhysicsSimulation(kPhysicsStatic);
    }
    // Counts the new actor as drawn now, so that its first update builds a full pose instead of
    // only advancing time.
    mLastFrameRendered = FrameNumber();
}

// ---- Update -------------------------------------------------------------------------------

Actor* Actor::GetParentActor() const
{
    // An actor attached to another kind of entity has a parent but no parent actor, so the callers
    // treat it like an unattached one: no pose is copied and root motion still applies.
    return DynamicCast<Actor>(GetParent());
}

GraphicsMeshInstance* Actor::ParentInstance() const
{
    const Actor* parent = GetParentActor();
    return parent != nullptr ? parent->mMeshInstance.get() : nullptr;
}

// Starts an attached actor from its parent's pose, so that it follows the parent's skeleton. This
// has to come before the actor's own Update, which would otherwise be overwritten by the copy.
// Without a parent actor nothing changes.
void Actor::CopyParentPose()
{
    if (GraphicsMeshInstance* parent = ParentInstance())
    {
        mMeshInstance->SetSkeletalPose(parent->GetSkeletalPose());
    }
}

// The order matters: the animation is advanced first, TweakPose then adjusts its result, and
// UpdatePose builds the final pose together with the parent's. A tweak made before Update or after
// UpdatePose would not be in the result that is drawn.
void Actor::FullPoseUpdate(int ms, Vec3& rootMotion)
{
    mMeshInstance->Update(ms, rootMotion, false);
    mMeshInstance->UpdateSectionOpacities(ms, 1.0f - mMaxTransparency);
    TweakPose();
    mMeshInstance->UpdatePose(ParentInstance(), false);
}

// Called at each update because the mesh may finish loading later than the actor is created.
// CreateAttachmentsFromMesh sets the flag, so the work is done once. Both boxes are then
// refreshed, as the mesh and the new children change the space the actor takes.
void Actor::CreateAttachmentsIfLoaded()
{
    if (!mAttachmentsCreated && mMeshInstance->IsMeshLoaded())
    {
        CreateAttachmentsFromMesh();
        mMeshInstance->UpdateBoundingBox(false);
        UpdateBoundingBox();
    }
}

void Actor::UpdateSelf(int ms)
{
    // AddToScene does not add the mesh until this is set, so an actor is not shown before its
    // first pose exists.
    mUpdated = true;
    const bool hasParentActor = GetParentActor() != nullptr;
    CopyParentPose();
    PreAnimationUpdate(ms);
    Vec3 rootMotion;
    // Actors not drawn in the last two frames only advance their animations' time.
    const int64_t sinceRendered = int64_t(FrameNumber()) - mLastFrameRendered;
    // If the actor was last drawn in frame 100, frames 100 and 101 build the full pose and frame
    // 102 takes the cheaper branch. The subtraction is done in 64 bits so that it cannot overflow
    // an int.
    if (sinceRendered == 0 || sinceRendered == 1 || mAlwaysAnimate)
    {
        FullPoseUpdate(ms, rootMotion);
    }
    else
    {
        mMeshInstance->Update(ms, rootMotion, true);
    }
    // An attached actor is carried by its parent, so its own root motion is dropped. The motion
    // comes in the actor's axes and is turned into the region's. The test follows both branches,
    // so the motion of an undrawn actor is treated the same way.
    if (!hasParentActor && rootMotion != Vec3() && GetRegion() != nullptr)
    {
        SetMotion(GetCoords().TransformVector(rootMotion));
    }
    CreateAttachmentsIfLoaded();
    UpdatePunctuation();
}

// Differs from UpdateSelf in that it builds the full pose whether or not the actor was drawn,
// skips PreAnimationUpdate, throws the root motion away and updates the attached entities itself.
void Actor::FastUpdate(int ms)
{
    mUpdated = true;
    CopyParentPose();
    Vec3 rootMotion;
    FullPoseUpdate(ms, rootMotion);
    CreateAttachmentsIfLoaded();
    ObjectManager* manager = ObjectManager::Get();
    // The list can change during the walk, so the ids already met are remembered and a child that
    // turns up again is not advanced twice by the same time.
    mem::vector<unsigned> met;
    // By index: a child's update may attach more children to this actor.
    for (size_t i = 0; i < GetAttachedEntities().size(); ++i)
    {
        Entity* child = manager->GetObject<Entity>(GetAttachedEntities()[i]);
        if (child != nullptr && FirstMeeting(met, GetAttachedEntities()[i]))
        {
            child->FastUpdate(ms);
            AlignStationaryAttachment(child);
        }
    }
}

// ---- Level and world ----------------------------------------------------------------------

void Actor::OnAddToLevel(Level* level)
{
    // The base class is called first. What follows registers static, path-blocking actors that
    // have a physics mesh; one with hit boxes alone is not registered here.
    Entity::OnAddToLevel(level);
    // The level joined is the one of the actor's region. Asking the region for it would take the
    // region's lock, which the world's post-load pass must not wait for.
    if (level != nullptr && IsStatic() && IsInWorld() && OccludesPathing() && GetPhysicsMesh() != nullptr)
    {
        level->RegisterPathableActor(this);
    }
    // Joining a level counts as being drawn, as in InitialUpdate, so the next update poses the
    // actor fully.
    mLastFrameRendered = FrameNumber();
}

// The body and the pathing entry are undone before the base class takes the actor out of the
// level. The unregistering does not repeat the tests of OnAddToLevel, so a change to them in the
// meantime cannot leave the actor registered.
void Actor::OnRemoveFromLevel(Level* level)
{
    if (IsStatic() && GetIsPartOfLevel())
    {
        SetPhysicsSimulation(kPhysicsNone);
    }
    // The level must not gather a destroyed actor's geometry.
    if (level != nullptr)
    {
        level->UnregisterPathableActor(this);
    }
    Entity::OnRemoveFromLevel(level);
}

void Actor::OnMoveInLevel(Level* level)
{
    Entity::OnMoveInLevel(level);
    // PhysicsSetup fixes a static body's frame when it makes the body. Going through kPhysicsNone
    // first makes the second call a real change of mode, so the body is set up again at the new
    // place.
    if (GetPhysicsSimulation() == kPhysicsStatic)
    {
        SetPhysicsSimulation(kPhysicsNone);
        SetPhysicsSimulation(kPhysicsStatic);
    }
}

// Gives back what Load acquired, the marker texture and the decal type, before the base class
// runs. The texture pointer is cleared even when the graphics engine is already gone, so it cannot
// be used again.
void Actor::OnDestroy()
{
    if (mCustomNuggetBitmap != nullptr)
    {
        if (GraphicsEngine* graphics = GetEngineGraphics())
        {
            graphics->UnloadTexture(mCustomNuggetBitmap);
        }
        mCustomNuggetBitmap = nullptr;
    }
    if (mRagdollDecal != nullptr)
    {
        DecalTypeMgr::Get().UnloadDecalType(mRagdollDecal);
    }
    Entity::OnDestroy();
}

void Actor::UpdateBoundingBox()
{
    if (!IsInWorld())
    {
        return;
    }
    const WorldCoords coords = GetCoords();
    ABBox running = mMeshInstance->GetObjectSpaceBoundingBox().Transformed(coords.GetRegionCoords());
    // Two boxes are stored. This one, under true, is the actor's own mesh; the one at the end,
    // under false, also takes in the attached entities, and that is the one a parent reads from
    // its children.
    SetRegionBoundingBox(running, true);
    if (Region* region = GetRegion())
    {
        const Vec3 offset = RegionOffset(region);
        ObjectManager* manager = ObjectManager::Get();
        // By index, as the children's updates walk them.
        for (size_t i = 0; i < GetAttachedEntities().size(); ++i)
        {
            Entity* child = manager->GetObject<Entity>(GetAttachedEntities()[i]);
            if (child == nullptr)
            {
                continue;
            }
            child->UpdateBoundingBox();
            ABBox box = child->GetRegionBoundingBox(false);
            Region* childRegion = child->GetCoords().GetRegion();
            // A child whose box was never computed has its centre at a zero component.
            if (childRegion == nullptr || box.center.x == 0.0f || box.center.y == 0.0f ||
                box.center.z == 0.0f)
            {
                continue;
            }
            // A child may stand in another region, so its box is moved into this actor's region
            // before merging. With the child's region at x = 300 and this one at x = 200, a centre
            // at 10 becomes 110.
            box.center += RegionOffset(childRegion) - offset;
            running = running.Merge(box);
        }
    }
    SetRegionBoundingBox(running, false);
}

Visibility Actor::GetVisibility() const
{
    const Visibility stored = Entity::GetVisibility();
    if (stored == kVisibilityHidden)
    {
        return kVisibilityHidden;
    }
    if (mMeshInstance != nullptr && !mMeshInstance->GetIsDissolved() &&
        mMeshInstance->GetFade().param > 0.0001f)
    {
        return stored;
    }
    return kVisibilityNotDrawable;
}

bool Actor::GetIsDissolved() const
{
    return mMeshInstance != nullptr && mMeshInstance->GetIsDissolved();
}

float Actor::GetRadius() const
{
    // The factor is the length of the scale vector, not one of its components: radius 1 at scale
    // (1, 1, 1) gives about 1.73, and at (2, 2, 2) about 3.46. A mirroring scale gives the same
    // radius.
    return mCurrentScale.Length() * mActorRadius;
}

// ---- Mesh and textures --------------------------------------------------------------------

void Actor::SetMesh(const char* fileName)
{
    // Leaves mMeshFile as it is, so RestoreMesh can bring back the mesh of the record.
    mMeshInstance->SetMesh(fileName);
}

void Actor::RestoreMesh()
{
    // The alternate mesh needs both the go-ahead of UseAlternateMesh and a name in the record. An
    // actor without that name falls back to its regular mesh.
    const bool alternate = UseAlternateMesh(true) && !mAlternateMesh.empty();
    mMeshInstance->SetMesh(alternate ? mAlternateMesh.c_str() : mMeshFile.c_str());
}

std::string Actor::ListEntry(int kind, unsigned index) const
{
    const mem::vector<std::string>& list = mTextureLists[kind];
    // An index past the end gives an empty string. The kind is not tested and must be from 0 to 3.
    return index < list.size() ? list[index] : std::string();
}

void Actor::SetKindTexture(int kind, const char* name)
{
    // A null name asks for the record's own texture. If the record has none, the null goes on to
    // the mesh instance.
    if (name == nullptr && !mTextureNames[kind].empty())
    {
        name = mTextureNames[kind].c_str();
    }
    mMeshInstance->SetTexture(GraphicsMeshInstance::TextureKind(kind), name);
}

void Actor::RestoreKindTextures(int kind)
{
    const auto textureKind = GraphicsMeshInstance::TextureKind(kind);
    // Clearing comes first, so textures set during play at indices beyond the record's list do not
    // remain after it is applied again.
    mMeshInstance->ClearTextures(textureKind);
    for (size_t i = 0; i < mTextureLists[kind].size(); ++i)
    {
        mMeshInstance->SetTexture(textureKind, mTextureLists[kind][i].c_str(), unsigned(i));
    }
}

// The scale lives in two places, and this method keeps them equal. Boxes, radius, static bodies
// and saving use mCurrentScale, while drawing and the bone frames use the mesh instance's copy.
void Actor::SetScale(const Vec3& scale)
{
    mCurrentScale = scale;
    mMeshInstance->SetScale(scale);
}

// ---- Pose and animation -------------------------------------------------------------------

void Actor::GetPose(SkeletalPose& pose)
{
    pose = mMeshInstance->GetSkeletalPose();
}

void Actor::SetPose(const SkeletalPose& pose)
{
    mMeshInstance->SetSkeletalPose(pose);
    // A replaced pose has to be completed with the tweaks and the parent's pose before it can be
    // used, which UpdatePose does without advancing an animation.
    UpdatePose(GetParentActor());
}

void Actor::SetObjectSpacePose(const SkeletalPose& pose)
{
    mMeshInstance->SetPoseFromObjectSpace(pose);
    UpdatePose(GetParentActor());
}

void Actor::UpdatePose(const Actor* parent)
{
    TweakPose();
    mMeshInstance->UpdatePose(parent != nullptr ? parent->mMeshInstance.get() : nullptr, false);
}

// Brings the pose up to date without passing time: Update runs with 0 ms, and its root motion is
// dropped. The attached entities follow last, since they depend on the finished pose.
void Actor::ForcePoseUpdate()
{
    CopyParentPose();
    Vec3 rootMotion;
    mMeshInstance->Update(0, rootMotion, false);
    UpdatePose(GetParentActor());
    UpdateAttachedEntities(0);
}

void Actor::PlayAnimation(int channel, const GraphicsAnim* anim, bool loop, float speed, int blendTimeMs)
{
    // A channel that does not exist is passed over silently, as in the other channel methods here.
    if (AnimChannel* played = mMeshInstance->GetAnimChannel(channel))
    {
        played->PlayAnimation(anim, loop, speed, blendTimeMs);
    }
}

void Actor::StopAnimation(int channel)
{
    if (AnimChannel* stopped = mMeshInstance->GetAnimChannel(channel))
    {
        stopped->StopAnimation();
    }
}

void Actor::StopAnimations()
{
    // Stops channel 0 alone; an animation on another channel has to be stopped by its number.
    StopAnimation(0);
}

float Actor::GetAnimationSpeedMultiplier(int channel) const
{
    const AnimChannel* played = mMeshInstance->GetAnimChannel(channel);
    // A missing channel reports 1, the neutral multiplier, so callers can multiply by the result
    // without a test.
    return played != nullptr ? played->GetSpeed() : 1.0f;
}

void Actor::SetAnimationSpeedMultiplier(int channel, float multiplier)
{
    if (AnimChannel* played = mMeshInstance->GetAnimChannel(channel))
    {
        played->SetSpeed(multiplier);
    }
}

// ---- Coordinates --------------------------------------------------------------------------

int Actor::GetBoneIndex(const Name& name) const
{
    // Without a mesh the answer is -1, which GetBoneCoords takes as a missing bone.
    // EnsureAvailable has to come before the lookup, because the bones are read from the mesh's
    // data.
    GraphicsMesh* mesh = mMeshInstance->GetMesh();
    if (mesh == nullptr)
    {
        return -1;
    }
    mesh->EnsureAvailable();
    return mesh->GetBoneIndex(name);
}

WorldCoords Actor::GetBoneCoords(const Name& name)
{
    const int bone = GetBoneIndex(name);
    if (bone < 0)
    {
        return GetCoords();
    }
    // An index of 0 or more can come only from an existing mesh, so the pointer needs no test
    // here. The actor's scale is not applied; GetBoneCoordsInRegion does that on request.
    return GetCoords() * mMeshInstance->GetMesh()->GetAbsCoords(mMeshInstance->GetSkeletalPose(), bone);
}

WorldCoords Actor::GetBoneCoordsInRegion(const Name& name, bool scaled)
{
    // While the mesh is not loaded the frame stays the identity, so the result is the actor's own
    // place. A wanted scale still stretches its axes.
    Coords local = Coords::Identity();
    if (mMeshInstance->IsMeshLoaded())
    {
        local = mMeshInstance->GetMesh()->GetAbsCoords(mMeshInstance->GetSkeletalPose(), GetBoneIndex(name));
    }
    if (scaled)
    {
        local = ScaledFrame(local, mMeshInstance->GetScale());
    }
    // Carried entities need a right-handed frame even under a mirroring scale.
    if (IsLeftHanded(local))
    {
        // Turning one axis round changes the sign of the triple product. Under a scale of (-1, 1,
        // 1) the identity gets the X axis (-1, 0, 0) and a product of -1; with Y turned as well it
        // is 1 again.
        local.yAxis = -local.yAxis;
    }
    return GetCoords() * local;
}

WorldCoords Actor::GetAttachedCoordsInRegion(const Name& name, bool scaled)
{
    // Works like GetBoneCoordsInRegion for a named attach point, but leaves a mirrored frame
    // mirrored.
    Coords local = Coords::Identity();
    if (mMeshInstance->IsMeshLoaded())
    {
        mMeshInstance->GetMesh()->GetAttachedCoords(mMeshInstance->GetSkeletalPose(), name, local);
    }
    if (scaled)
    {
        local = ScaledFrame(local, mMeshInstance->GetScale());
    }
    return GetCoords() * local;
}

// The offset keeps the scale while the axes go back to unit length: at scale 2, a point 1 unit up
// lies 2 units up with axes of length 1. The position starts from the actor's own origin and is
// moved by the difference.
WorldCoords Actor::GetAttachedCoords(const Name& name)
{
    const WorldCoords attached = GetAttachedCoordsInRegion(name, true);
    const WorldCoords own = GetCoords();
    WorldCoords result(own.origin, Normalize(attached.xAxis), Normalize(attached.yAxis),
                       Normalize(attached.zAxis));
    // Without both regions the move would not be finite; the own position is kept.
    if (attached.GetRegion() != nullptr && own.GetRegion() != nullptr)
    {
        result.origin.Translate(attached.origin - own.origin, false);
    }
    return result;
}

bool Actor::HasAttachPoint(const Name& name) const
{
    const GraphicsMesh* mesh = mMeshInstance->GetMesh();
    return mesh != nullptr && mesh->GetAttachPoint(name) != nullptr;
}

int Actor::GetNumSkeletonEmitterBones() const
{
    const GraphicsMesh* mesh = mMeshInstance->GetMesh();
    return mesh != nullptr ? mesh->GetNumSkeletonEmitterBones() : 0;
}

std::string Actor::GetSkeletonEmitterBone(int index) const
{
    const GraphicsMesh* mesh = mMeshInstance->GetMesh();
    return mesh != nullptr ? mesh->GetSkeletonEmitterBone(index) : std::string();
}

// ---- Attachments --------------------------------------------------------------------------

void Actor::Attach(Entity* child, const Coords& offset, const Name& attachPoint, bool attachToBone,
                   bool unscaled)
{
    // The base class may refuse the child, so the parent is checked afterwards. An accepted actor
    // takes over this pose at once rather than waiting for its next update.
    Entity::Attach(child, offset, attachPoint, attachToBone, unscaled);
    // A refused child keeps its own pose.
    Actor* actor = DynamicCast<Actor>(child);
    if (actor != nullptr && actor->GetParent() == this)
    {
        actor->SetPose(mMeshInstance->GetSkeletalPose());
    }
}

void Actor::Detach(Entity* child)
{
    // Highlight and outline were passed down while the child was attached. They are taken off
    // here, since later changes on this actor no longer reach it.
    if (Actor* actor = DynamicCast<Actor>(child))
    {
        if (mHighlight)
        {
            actor->SetHighlight(false);
        }
        if (mOutlineEnabled)
        {
            actor->EnableOutline(false);
        }
    }
    Entity::Detach(child);
}

void Actor::CreateAttachmentsFromMesh()
{
    // Set before the first object is created, so that an update caused by the creation cannot
    // start a second set of attachments.
    mAttachmentsCreated = true;
    const GraphicsMesh* mesh = mMeshInstance->GetMesh();
    if (mesh == nullptr)
    {
        return;
    }
    ObjectManager* manager = ObjectManager::Get();
    const int count = mesh->GetNumCreationData();
    for (int i = 0; i < count; ++i)
    {
        std::string file;
        std::string point;
        mesh->GetCreationData(i, file, point);
        Object* object = manager->CreateObjectFromFile(file, 0, true);
        if (object == nullptr)
        {
            continue;
        }
        if (Entity* entity = DynamicCast<Entity>(object))
        {
            // Calls the base class directly, so the child does not receive this actor's pose here;
            // its next update copies it. The identity offset puts it exactly on the named point.
            Entity::Attach(entity, Coords::Identity(), point.c_str(), false, false);
            continue;
        }
        LogUncategorised(kLogError,
                         "Attempt to CreateObjectFromFile '%s', requested class %s, object was class %s",
                         file.c_str(), "Entity", object->GetRTTIClassInfo().GetName());
        // An object that is not an entity cannot be attached and would have no owner, so it is
        // destroyed after the error is logged.
        manager->DestroyObjectEx(object, __FILE__, __LINE__);
    }
}

template <class Apply> void Actor::ForEachAttachedActor(Apply apply)
{
    // Attached entities of other kinds are passed over. The setters that use this call themselves
    // on the child, so a value travels down through the whole chain of attached actors.
    ObjectManager* manager = ObjectManager::Get();
    // By index: what is applied may attach more.
    for (size_t i = 0; i < GetAttachedEntities().size(); ++i)
    {
        if (Actor* actor = manager->GetObject<Actor>(GetAttachedEntities()[i]))
        {
            apply(actor);
        }
    }
}

// ---- Navigation geometry ------------------------------------------------------------------

const GraphicsMesh* Actor::PathingMesh() const
{
    // The single gate for both GeometryBusStop forms: a movable actor or one that does not block
    // paths gives null and adds no faces.
    return IsStatic() && OccludesPathing() ? mMeshInstance->GetMesh() : nullptr;
}

void Actor::GeometryBusStop(const ABBox& box, mem::vector<GeometryBus::SimpleFace>& faces)
{
    if (const GraphicsMesh* mesh = PathingMesh())
    {
        // The placement carries no scale, so the current scale is passed next to it.
        mesh->GeometryBusStop(GetCoords(), mCurrentScale, box, faces);
    }
}

void Actor::GeometryBusStop(const ABBox& box, mem::vector<GeometryBusAdvanced::Vertex>& vertices,
                            mem::vector<GeometryBusAdvanced::Face>& faces, float minNormalY)
{
    if (const GraphicsMesh* mesh = PathingMesh())
    {
        mesh->GeometryBusStop(GetCoords(), mCurrentScale, box, vertices, faces, minNormalY);
    }
}

// ---- Physics ------------------------------------------------------------------------------

const PhysicsMeshBase* Actor::GetPhysicsMesh() const
{
    const GraphicsMesh* mesh = mMeshInstance->GetMesh();
    if (mesh == nullptr)
    {
        return nullptr;
    }
    mesh->EnsureAvailable();
    // The physics mesh belongs to the graphics mesh and is merely borrowed here. As in the queries
    // below, EnsureAvailable comes before the data is read.
    return mesh->GetPhysicsMesh();
}

int Actor::GetNumHitBoxes() const
{
    const GraphicsMesh* mesh = mMeshInstance->GetMesh();
    if (mesh == nullptr)
    {
        return 0;
    }
    mesh->EnsureAvailable();
    return mesh->GetNumHitBoxes();
}

Vec3 Actor::GetCenterOfMass()
{
    const GraphicsMesh* mesh = mMeshInstance->GetMesh();
    if (mesh == nullptr)
    {
        return Vec3();
    }
    mesh->EnsureAvailable();
    // The point is returned as the mesh holds it, in object space; neither the actor's scale nor
    // its place is applied.
    return mesh->GetCenterPoint();
}

bool Actor::HasRigidBodyData() const
{
    const GraphicsMesh* mesh = mMeshInstance->GetMesh();
    if (mesh == nullptr)
    {
        return false;
    }
    mesh->EnsureAvailable();
    return mesh->HasRigidBodyData();
}

OBBox Actor::GetHitBox(int index)
{
    OBBox box;
    const GraphicsMesh* mesh = mMeshInstance->GetMesh();
    if (mesh == nullptr)
    {
        return box;
    }
    mesh->EnsureAvailable();
    // The first lookup only tests the index; the second one, with the pose, gives the box where
    // the animation has moved it. Without a mesh or such a box the caller gets a default OBBox.
    if (mesh->GetHitBox(index) == nullptr)
    {
        return box;
    }
    const GraphicsMesh::HitBox placed = mesh->GetHitBox(index, mMeshInstance->GetSkeletalPose());
    const Coords& frame = placed.frame;
    const Vec3& halfExtents = placed.extents;
    const WorldCoords coords = GetCoords();
    // Places take the scale with its sign, sizes its magnitude: a mirrored actor's boxes lie
    // mirrored, never inside out.
    box.center = coords.origin.position + coords.TransformVector(Modulate(frame.origin, mCurrentScale));
    // With scale (-2, 2, 2), a box at (3, 0, 0) with half extents (1, 2, 1) moves to (-6, 0, 0)
    // before the actor's turn and grows to (2, 4, 2).
    box.halfExtents = Modulate(halfExtents, Abs(mCurrentScale));
    box.xAxis = coords.TransformVector(frame.xAxis);
    box.yAxis = coords.TransformVector(frame.yAxis);
    box.zAxis = coords.TransformVector(frame.zAxis);
    return box;
}

// Puts the mesh's bounding box along the actor's axes, without regard to the pose. Without a mesh
// it returns false and leaves the box untouched.
bool Actor::GetCollisionBox(OBBox& box) const
{
    const GraphicsMesh* mesh = mMeshInstance->GetMesh();
    if (mesh == nullptr)
    {
        return false;
    }
    mesh->EnsureAvailable();
    const WorldCoords coords = GetCoords();
    box.xAxis = coords.xAxis;
    box.yAxis = coords.yAxis;
    box.zAxis = coords.zAxis;
    box.center = coords.origin.position +
                 coords.TransformVector(Modulate(mesh->GetBoundingBox().center, mCurrentScale));
    // The lower limit keeps a flat mesh from giving a box without thickness: a half extent of 0
    // becomes kMinCollisionExtent.
    box.halfExtents = Max(Modulate(mesh->GetBoundingBox().halfExtents, Abs(mCurrentScale)),
                          Vec3(kMinCollisionExtent, kMinCollisionExtent, kMinCollisionExtent));
    return true;
}

// True is returned in dynamic mode alone, where the base class does the work. The static branch
// returns false even after it has made a body, so the result does not tell whether one exists.
bool Actor::PhysicsSetup(PhysicsSystem2* system)
{
    const PhysicsSimulation mode = GetPhysicsSimulation();
    if (mode == kPhysicsDynamic)
    {
        Entity::PhysicsSetup(system);
        return true;
    }
    Region* region = GetRegion();
    if (mode != kPhysicsStatic || region == nullptr)
    {
        return false;
    }
    static const Name visibility = Name::Create("Visibility");
    static const Name transparency = Name::Create("Transparency");
    // The region's offset is added to the position below, so bodies from different regions share
    // one space.
    const WorldCoords coords = GetCoords();
    // Static bodies keep the actor's axes as they are, mirrored or not.
    const Coords frame(coords.xAxis, coords.yAxis, coords.zAxis,
                       coords.origin.position + RegionOffset(region));
    // The exact triangle mesh is preferred. The hit boxes serve as the shape just when the mesh
    // has no physics mesh.
    if (GetPhysicsMesh() != nullptr)
    {
        PhysicsShapeBodyDescription desc;
        desc.motionType = 0;
        desc.gravity = true;
        desc.shape.kind = kPhysicsShapeTriangleMesh;
        // The system only counts its use of the shared mesh, it never changes the triangles.
        desc.shape.mesh = const_cast<PhysicsMeshBase*>(GetPhysicsMesh());
        // The mesh's own scale, signs and all: the library mirrors a scaled mesh.
        desc.shape.extents = mCurrentScale;
        desc.shape.coords = frame;
        desc.mass = 0.0f;
        desc.friction = GetPhysicsFriction();
        desc.restitution = 0.0f;
        desc.group = kStaticGroup;
        desc.mask = kStaticMask;
        system->CreateShapeRigidBody(Name::noName, desc);
        return false;
    }
    const int count = GetNumHitBoxes();
    if (count <= 0)
    {
        return false;
    }
    // A count above 0 can come only from an existing mesh, so no null test is needed.
    const GraphicsMesh* mesh = mMeshInstance->GetMesh();
    PhysicsBodyDescription desc{unsigned(count)};
    desc.motionType = 0;
    desc.coords = frame;
    desc.friction = GetPhysicsFriction();
    desc.restitution = 0.0f;
    desc.group = kStaticGroup;
    desc.mask = kStaticMask;
    for (int i = 0; i < count; ++i)
    {
        const GraphicsMesh::HitBox placed = mesh->GetHitBox(i, mMeshInstance->GetSkeletalPose());
        const Coords& box = placed.frame;
        const Vec3& halfExtents = placed.extents;
        // Boxes with these two names take no part in collision and are left out of the body.
        if (placed.name == visibility || placed.name == transparency)
        {
            continue;
        }
        PhysicsShapeDescription shape;
        shape.kind = kPhysicsShapeBox;
        // The shapes are placed relative to the body, whose frame is already in desc.coords.
        // Adding the actor's position here would count it twice. The origin keeps the sign of the
        // scale and the size loses it, as in GetHitBox.
        shape.coords = Coords(box.xAxis, box.yAxis, box.zAxis, Modulate(box.origin, mCurrentScale));
        shape.extents = Modulate(halfExtents, Abs(mCurrentScale));
        desc.shapes.push_back(shape);
    }
    system->CreateRigidBody(Name::noName, desc);
    return false;
}

void Actor::PhysicsUpdate(PhysicsSystem2* system)
{
    if (PhysicsRigidBody2* body = system->GetFirstRigidBody())
    {
        Vec3 velocity;
        body->GetLinearVelocity(velocity);
        // The first body's velocity becomes the actor's motion before the base class runs its own
        // update. With the limit at -25, a fall at -30 is put to sleep and one at exactly -25 is
        // not.
        SetMotion(velocity);
        if (velocity.y < kFallSleepSpeed)
        {
            body->Deactivate();
        }
    }
    Entity::PhysicsUpdate(system);
}

void Actor::CollisionCallback(const CollisionData& data)
{
    // Contacts that name another body are left alone; what follows handles those without one.
    if (data.other != nullptr || data.body == nullptr)
    {
        return;
    }
    // The times are kept per body, so one limb of a ragdoll does not hold back another. Slot 0
    // holds game time for disturbances and slot 1 machine time for decals; the two clocks must not
    // be mixed.
    auto* record = static_cast<EntityBodyRecord*>(data.body->GetUserdata());
    World* world = ActorWorld();
    if (record == nullptr || world == nullptr)
    {
        return;
    }
    const bool water = data.surface == kActorWaterSurface;
    const int gameTime = GetGameTime();
    // The gap must be longer than the interval: after 250 ms the contact is skipped, after 251 ms
    // it counts.
    if (gameTime - record->collisionTimes[0] > kDisturbanceInterval)
    {
        Vec3 linear;
        Vec3 angular;
        data.body->GetLinearVelocity(linear);
        data.body->GetAngularVelocity(angular);
        // Moving and spinning both add to the strength: a linear speed of 3 and an angular one of
        // 4 give 5.
        const float strength = std::sqrt(linear.LengthSquared() + angular.LengthSquared());
        world->CreatePointDisturbance(data.point, 1.0f, strength, true, water ? kSplashLarge : kSplashNone);
        record->collisionTimes[0] = gameTime;
    }
    // Tested after the disturbance, so a contact with water still splashes before the method ends
    // without a decal.
    if (mRagdollDecal == nullptr || water)
    {
        return;
    }
    const int machineTime = GetMachineTime();
    if (machineTime - record->collisionTimes[1] <= kDecalInterval)
    {
        return;
    }
    record->collisionTimes[1] = machineTime;
    // A random turn within a full circle keeps repeated decals of one body from looking alike.
    const float angle = RandomFloat(0.0f, 6.2831855f);
    // The decal projects along the contact normal (its Y axis), turned by the angle about it.
    const Vec3 normal = Normalize(data.normal);
    // The reference must not lie along the normal, or the cross product would vanish. A normal of
    // (1, 0, 0) therefore takes Z, while (0, 1, 0) takes X.
    const Vec3 reference = std::fabs(normal.x) < 0.9f ? Vec3(1.0f, 0.0f, 0.0f) : Vec3(0.0f, 0.0f, 1.0f);
    const Vec3 side = Normalize(Cross(normal, reference));
    const Vec3 front = Cross(side, normal);
    // Side and front are perpendicular unit vectors in the surface, so the turned axis needs no
    // normalizing. For normal (0, 1, 0) they are (0, 0, -1) and (1, 0, 0); a quarter turn makes X
    // (1, 0, 0) and Z (0, 0, 1).
    const Vec3 xAxis = side * std::cos(angle) + front * std::sin(angle);
    const Vec3 zAxis = Cross(xAxis, normal);
    world->PlaceDecal(WorldCoords(data.point, xAxis, normal, zAxis), mRagdollDecal, kRagdollDecalFlags);
}

// ---- Ray queries and obstacles ------------------------------------------------------------

Ray Actor::ToLocal(const Ray& ray) const
{
    // Dot products with the axes undo the actor's rotation, which holds while the axes are unit
    // and perpendicular. For an unturned actor at (10, 0, 0), a ray from (12, 0, 0) starts at (2,
    // 0, 0). The scale is not divided out, so distances along the ray stay the same.
    const WorldCoords coords = GetCoords();
    const Vec3 from = ray.origin - coords.origin.position;
    return Ray(Vec3(Dot(from, coords.xAxis), Dot(from, coords.yAxis), Dot(from, coords.zAxis)),
               Vec3(Dot(ray.direction, coords.xAxis), Dot(ray.direction, coords.yAxis),
                    Dot(ray.direction, coords.zAxis)));
}

void Actor::GetIntersection(const Ray& ray, Intersection& out, PhysicsSurface surface,
                            bool skipTransparent) const
{
    if (skipTransparent && mMeshInstance->IsTransparent())
    {
        // Infinity stands for a miss, so a skipped transparent actor looks like one the ray did
        // not touch.
        out.distance = std::numeric_limits<float>::infinity();
        return;
    }
    mMeshInstance->GetIntersection(ToLocal(ray), out, surface);
    if (out.distance < std::numeric_limits<float>::infinity())
    {
        // Taken from the caller's ray, not the local one, so the point is in the caller's space.
        // The distance fits both, as ToLocal does not stretch the ray.
        out.point = ray.GetPoint(out.distance);
    }
}

bool Actor::CheckLOS(const Ray& ray, float distance) const
{
    return mMeshInstance->CheckLOS(ToLocal(ray), distance);
}

bool Actor::GetNormal(const Ray& ray, Vec3& normal) const
{
    if (mMeshInstance->GetMesh() == nullptr)
    {
        return false;
    }
    Vec3 local;
    mMeshInstance->GetNormal(ToLocal(ray), local);
    // The normal comes back in the actor's axes and is turned into the region's. Without a mesh
    // the method returns false and leaves the caller's vector alone.
    normal = GetCoords().TransformVector(local);
    return true;
}

void Actor::CreatePathObstacles()
{
    if (IsEngineInEditorMode())
    {
        return;
    }
    // Old obstacles go first, so calling this again after a move replaces them instead of adding a
    // second set. An actor without a mesh ends up with none.
    RemovePathObstacles();
    if (mMeshInstance->GetMesh() == nullptr)
    {
        return;
    }
    PathFinder* finder = Singleton<NavManager>::Get()->GetPathFinder();
    Region* region = GetRegion();
    const int count = GetNumHitBoxes();
    for (int i = 0; i < count; ++i)
    {
        OBBox box = GetHitBox(i);
        if (region != nullptr)
        {
            // The path finder works across regions, so the box is moved by the region's offset, as
            // for the physics bodies.
            box.center += RegionOffset(region);
        }
        mPathObstacleIds.push_back(finder->AddObstacle(box));
    }
}

void Actor::RemovePathObstacles()
{
    if (mPathObstacleIds.empty())
    {
        return;
    }
    PathFinder* finder = Singleton<NavManager>::Get()->GetPathFinder();
    for (unsigned id : mPathObstacleIds)
    {
        finder->RemoveObstacle(id);
    }
    // The ids are valid for one removal. Clearing them makes a second call return early and lets
    // CreatePathObstacles start afresh.
    mPathObstacleIds.clear();
}

// ---- Drawing and events -------------------------------------------------------------------

bool Actor::ShouldRenderForScene(const GraphicsScene& scene) const
{
    // An actor that casts no shadow is left out of shadow scenes and still drawn in the others.
    return scene.IsRenderFlagSet(kRenderActors) &&
           (scene.GetSceneType() != GraphicsScene::kSceneShadow || mCastsShadows);
}

void Actor::AddToScene(GraphicsScene& scene, const Frustum* frustum)
{
    const Visibility visibility = GetVisibility();
    // The comparisons rely on the order of the Visibility values. From kVisibilityNotDrawable
    // upwards the attached entities are added, so they can show while the actor's own mesh is
    // faded out. A mesh in the middle of dissolving or coming back is drawn whatever the
    // visibility says.
    const bool addAttached = visibility >= kVisibilityNotDrawable;
    const bool drawMesh = (visibility == kVisibilityNoAttached || visibility >= kVisibilityVisible) ||
                          mMeshInstance->GetIsDissolving() || mMeshInstance->GetIsUnDissolving();
    const bool takesActor = ShouldRenderForScene(scene);
    if (addAttached && takesActor)
    {
        Entity::AddToScene(scene, frustum);
    }
    if (!drawMesh)
    {
        return;
    }
    if (mUpdated && takesActor)
    {
        mMeshInstance->SetDiffuseColor(mTintColor);
        mMeshInstance->SetHighlight(GetAmbientHighlight() + (mHighlight ? kHighlightBoost : 0.0f));
        mMeshInstance->SetObjectToRegionCoords(GetCoords().GetRegionCoords());
        mMeshInstance->PrepareForRendering();
        // The scene receives a plain pointer, and the actor keeps ownership. The colour, highlight
        // and placement are set just before, so the renderable carries this frame's values.
        scene.AddRenderable(mMeshInstance.get(), GetRegion());
    }
    // Reached whenever the mesh is due for drawing, even if this scene did not take it or no
    // update has run yet. That is what makes UpdateSelf build the full pose for the coming frame.
    mLastFrameRendered = FrameNumber();
}

void Actor::SetTransparency(const Frustum& frustum)
{
    if (mMeshInstance == nullptr || mTransparencyMode == kTransparencyNone)
    {
        return;
    }
    mMeshInstance->SetTransparency(frustum, GetRegion(), Color(), true);
    const bool transparent = mMeshInstance->IsTransparent();
    // The effects on a static actor are switched only when the state changes, so the old value
    // must be compared before it is replaced at the end.
    if (IsStatic() && transparent != mTransparent)
    {
        ObjectManager* manager = ObjectManager::Get();
        for (unsigned id : GetAttachedEntities())
        {
            if (EffectEntity* effect = manager->GetObject<EffectEntity>(id))
            {
                effect->SetVisibility(!transparent);
            }
        }
    }
    mTransparent = transparent;
}

void Actor::SetTransparency(float transparency)
{
    // Stores the value and passes it down; the mesh instance is not touched here. The overload
    // with a frustum is the one that changes how the mesh is drawn.
    mTransparency = transparency;
    ForEachAttachedActor([transparency](Actor* child) { child->SetTransparency(transparency); });
}

void Actor::SetHighlight(bool on)
{
    mHighlight = on;
    ForEachAttachedActor([on](Actor* child) { child->SetHighlight(on); });
}

void Actor::EnableOutline(bool on)
{
    mOutlineEnabled = on;
    mMeshInstance->SetOutlined(on);
    ForEachAttachedActor([on](Actor* child) { child->EnableOutline(on); });
}

void Actor::SetOutlineColor(const Color& colour)
{
    mOutlineColor = colour;
    mMeshInstance->SetOutlineColor(colour);
    ForEachAttachedActor([&colour](Actor* child) { child->SetOutlineColor(colour); });
}

float Actor::GetAmbientHighlight() const
{
    const Actor* parent = GetParentActor();
    // Asks upwards until an actor without a parent actor answers 0, so an attached actor takes its
    // parent's value rather than one of its own.
    return parent != nullptr ? parent->GetAmbientHighlight() : 0.0f;
}

// The caller gives the command away. If networking is on, the command supports it and both the
// controller and the shim are ready, it goes to the shim and is not executed here; otherwise it
// runs locally at once.
bool Actor::Enqueue(ActorConfigCommand* command)
{
    // Without a controller the game has not turned communications on.
    NetworkControllerBase* controller = gEngine != nullptr ? gEngine->GetNetworkController() : nullptr;
    NetworkShim* shim = gEngine != nullptr ? gEngine->GetNetworkShim() : nullptr;
    if (gEngine != nullptr && gEngine->IsNetworkEnabled() && command->SupportsNetwork() &&
        controller != nullptr && controller->IsCommunciationsEnabled() && shim != nullptr)
    {
        shim->SendConfigCommand(command);
        return true;
    }
    return LocalEnqueue(command);
}

bool Actor::LocalEnqueue(ActorConfigCommand* command)
{
    command->Execute();
    // The command is deleted after it has run, so it must have been created with new and the
    // caller must not touch it again.
    delete command;
    return true;
}

void Actor::AppendDetailMapData(mem::vector<MinimapGameNugget>& out)
{
    // A custom marker without its bitmap would have nothing to show, so it is left out like an
    // actor without a marker type.
    if (mMapNuggetType == kNoMapNugget ||
        (mMapNuggetType == kCustomMapNugget && mCustomNuggetBitmap == nullptr))
    {
        return;
    }
    const WorldCoords coords = GetCoords();
    MinimapGameNugget marker;
    marker.type = mMapNuggetType;
    marker.text = GetGameDescription(false, true);
    marker.texture = mCustomNuggetBitmap;
    marker.position = coords.origin;
    marker.direction = coords.zAxis;
    // A custom bitmap is drawn at its own scale; the listed types keep 1.
    marker.scale = mMapNuggetType == kCustomMapNugget ? kCustomNuggetScale : 1.0f;
    out.push_back(std::move(marker));
}

// Both flags are ignored here. The text comes from putting the record's description tag through
// the localized "SimpleStringFormat" entry.
std::wstring Actor::GetGameDescription(bool, bool) const
{
    return LocalizationManager::Instance().Localize("SimpleStringFormat", mDescriptionTag.c_str());
}

void Actor::AnimationCallback(int, const Name& event)
{
    // The names are created at the first call and kept, so later events are compared with ready
    // names. An event that matches none of the four does nothing.
    static const Name cameraShake = Name::Create("CameraShake");
    static const Name longCameraShake = Name::Create("LongCameraShake");
    static const Name shortCameraShake = Name::Create("CameraShake_1_1");
    static const Name displaceGrass = Name::Create("DisplaceGrass");
    if (event == cameraShake)
    {
        SendCameraShakeEvent(500, 0.5f);
    }
    else if (event == longCameraShake)
    {
        SendCameraShakeEvent(9000, 0.75f);
    }
    else if (event == shortCameraShake)
    {
        SendCameraShakeEvent(1000, 0.1f);
    }
    else if (event == displaceGrass)
    {
        if (World* world = ActorWorld())
        {
            world->CreatePointDisturbance(GetCoords().origin, 2.0f, 1.0f, true, kSplashNone);
        }
    }
}

void Actor::SendCameraShakeEvent(int duration, float strength)
{
    CameraShakeEvent::Send(float(duration), strength, GetCoords().origin);
}

void Actor::PlaySound(const SoundDescriptor& descriptor, bool flag)
{
    const char* name = descriptor.GetFileName();
    // A file name of fewer than two characters counts as no sound. The method then returns before
    // the last sound is replaced.
    if (name == nullptr || name[0] == '\0' || name[1] == '\0')
    {
        return;
    }
    // A copy is kept so that the actor's position can be filled in without changing the caller's
    // descriptor. It is recorded even when there is no sound manager to play it.
    mLastSound = descriptor;
    mLastSound.position = GetCoords().GetOrigin();
    mLastSoundFlag = flag;
    if (SoundManager* sound = gEngine != nullptr ? gEngine->GetSoundManager() : nullptr)
    {
        sound->Play3D(mLastSound, true);
    }
}

} // namespace GAME
