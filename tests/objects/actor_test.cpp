// Actors from records: their keys and fallbacks, pose updates that follow drawing, bone and
// attachment frames, attachments named by the mesh, physics bodies, collision responses,
// drawing rules and animation events.
#include "objects/actor.h"

#include "engine/core/timer.h"
#include "engine/math/frustum.h"
#include "engine/math/obbox.h"
#include "engine/math/ray.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/scenekit.h"
#include "fixtures/tempfolder.h"
#include "fx/decaltype.h"
#include "fx/effectentity.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "io/localizationmanager.h"
#include "lib/mshwriter.h"
#include "mesh/graphicsanim.h"
#include "mesh/graphicsmesh.h"
#include "mesh/graphicsmeshinstance.h"
#include "nav/navmanager.h"
#include "objects/camerashakeevent.h"
#include "objects/eventmanager.h"
#include "physics/physicsrigidbody2.h"
#include "physics/physicssystem2.h"
#include "render/graphicsscene.h"
#include "world/level.h"
#include "world/region.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace GAME
{

// An actor that journals its pose tweaks and can claim to be static.
class TweakActor : public Actor
{
    GAME_RTTI_DECLARE(TweakActor)

public:
    // Runs when an update does the full pose work. Tests take the difference of the counter around
    // a call, so one actor can go through several frames without a reset.
    void TweakPose() override { ++tweaks; }
    bool IsStatic() const override { return isStatic; }
    // Follows the same flag as IsStatic, so setting isStatic turns both answers over together.
    // Tests set it before the actor joins the region when joining itself must see a static actor.
    bool GetIsPartOfLevel() const override { return isStatic; }
    bool OccludesPathing() const override { return occludes; }

    int tweaks = 0;
    bool isStatic = false;
    // Starts true, so a static actor gives its triangles to navigation builds unless a test clears
    // this flag.
    bool occludes = true;
};

GAME_RTTI_DEFINE(TweakActor, Actor)

// A child whose first update gives its parent more children, enough to move the parent's list.
class BreedingEntity : public GAME::test::ProbeEntity
{
    GAME_RTTI_DECLARE(BreedingEntity)

protected:
    // The count is still 0 while the first update runs, so the guard lets exactly that update
    // through. A parent that held this child alone ends with 1 + 20 = 21 children. On later
    // updates the guard returns early, so the list stops growing.
    void UpdateSelf(int ms) override
    {
        ProbeEntity::UpdateSelf(ms);
        if (GetNumUpdates() > 0 || GetParent() == nullptr)
        {
            return;
        }
        for (int i = 0; i < 20; ++i)
        {
            GetParent()->Attach(ObjectManager::Get()->CreateObjectFromFile<ProbeEntity>("records/probe.dbr"),
                                Coords::Identity(), Name::noName, false, false);
        }
    }
};

GAME_RTTI_DEFINE(BreedingEntity, GAME::test::ProbeEntity)

// A child that, on every update, attaches itself or a sibling to its parent again at another point
// (detaches it and attaches it anew), up to a bound, so that a walk that keeps meeting it ends.
class ReattachingEntity : public GAME::test::ProbeEntity
{
    GAME_RTTI_DECLARE(ReattachingEntity)

public:
    // The child to move on an update; null means this entity moves itself. It must be a child of
    // the same parent, since the parent read from this entity is the one asked to detach it.
    Entity* moved = nullptr;
    int moves = 0;

protected:
    void UpdateSelf(int ms) override
    {
        ProbeEntity::UpdateSelf(ms);
        // Read before the detach, because Detach clears the child's parent. When the entity moves
        // itself, asking for the parent afterwards would give null.
        Entity* parent = GetParent();
        Entity* child = moved != nullptr ? moved : this;
        // The bound of 100 ends the loop if a walk over the children keeps finding the entity it
        // has just moved. The test then fails on its count of moves instead of hanging.
        if (parent == nullptr || moves >= 100)
        {
            return;
        }
        ++moves;
        parent->Detach(child);
        // The point alternates with the counter, which was raised just before: move 1 goes to
        // "Hand", move 2 to "Grip", so two moves in a row differ.
        parent->Attach(child, Coords::Identity(), moves % 2 == 0 ? "Grip" : "Hand", false, false);
    }
};

GAME_RTTI_DEFINE(ReattachingEntity, GAME::test::ProbeEntity)

} // namespace GAME

using namespace GAME;
using GAME::test::EntityWorld;
namespace fs = std::filesystem;

namespace
{

// Adds the records shared by the tests and hands the same writer back, so the call can stand
// inside the constructor argument of the EntityWorld. A record is one line of key and value pairs,
// and its Class entry names the type to create.
DatabaseWriter& ActorRecords(DatabaseWriter& writer)
{
    writer.AddTextRecord("records/plain.dbr", "Class,TweakActor,");
    writer.AddTextRecord("records/probe.dbr", "Class,ProbeEntity,");
    writer.AddTextRecord("records/breeding.dbr", "Class,BreedingEntity,");
    writer.AddTextRecord("records/reattaching.dbr", "Class,ReattachingEntity,");
    writer.AddTextRecord("records/child.dbr", "Class,TweakActor,");
    writer.AddTextRecord("records/effect.dbr", "Class,EffectEntity,");
    writer.AddTextRecord("records/decal.dbr", "Class,DecalType,");
    writer.AddTextRecord("records/obstacle.dbr",
                         "Class,TweakActor,useBoundingBoxesForDynamicObstacles,true,");
    writer.AddTextRecord("records/fading.dbr", "Class,TweakActor,allowTransparency,true,");
    writer.AddTextRecord("records/decalled.dbr", "Class,TweakActor,ragdollDecal,records/decal.dbr,");
    // The full record gives values that differ from the defaults checked further down, such as
    // radius 2.5 against 1 and friction 0.25 against 1, so a key that is not read shows up. The
    // list "b0.tex;;b2.tex" has an empty middle entry on purpose: entry 2 must keep its index.
    writer.AddTextRecord(
        "records/full.dbr",
        "Class,TweakActor,description,tagOgre,mesh,meshes/ogre.msh,alternateMesh,meshes/ogre2.msh,"
        "unloadedBoundingBoxExtents,4.5,shader,shaders/skin.ssh,"
        "baseTexture,base.tex,glowTexture,glow.tex,baseTextures,b0.tex;;b2.tex,"
        "specTextures,s0.tex,mapNuggetType,Quest,castsShadows,false,shadowBias,0.25,"
        "actorRadius,2.5,actorHeight,3.5,scale,2.0,collisionShape,Capsule,physicsMass,7.5,"
        "physicsFriction,0.25,physicsRestitution,0.75,outlineThickness,1.5,"
        "interactIconPosition,3,allowTransparency,true,transparencyMode,Instant,"
        "maxTransparency,0.75,");
    return writer;
}

// A body whose velocities the test sets and whose sleep it records.
class FakeBody : public PhysicsRigidBody2
{
public:
    // The user data goes through to the base class, which is how a collision on this body leads
    // back to the record that the creator passed in.
    explicit FakeBody(void* userData) : PhysicsRigidBody2(Name::noName, nullptr, userData) {}
    int GetMotionType() const override { return 1; }
    // The body stays at the origin whatever SetCoords is given, so tests check placement on the
    // recorded description and not on the body.
    void GetCoords(Coords& out) const override { out = Coords::Identity(); }
    void GetLinearVelocity(Vec3& out) const override { out = linear; }
    void GetAngularVelocity(Vec3& out) const override { out = angular; }
    void SetCoords(const Coords&) override {}
    void SetLinearVelocity(const Vec3& velocity) override { linear = velocity; }
    void SetAngularVelocity(const Vec3& velocity) override { angular = velocity; }
    void ApplyCentralImpulse(const Vec3&) override {}
    void ApplyTorqueImpulse(const Vec3&) override {}
    // Activate and Deactivate do nothing but flip the flag that the fall test reads. The
    // velocities are kept when the body goes to sleep.
    void Activate() override { asleep = false; }
    void Deactivate() override { asleep = true; }
    bool IsActive() const override { return !asleep; }

    Vec3 linear;
    Vec3 angular;
    bool asleep = false;
};

// Keeps the descriptions it is asked to build; its bodies are fakes.
class RecordingSystem : public PhysicsSystem2
{
public:
    // Stores a copy of the description before making the body, so a test can check what the actor
    // asked for. The user data pointer in the copy is not owned here: a test that sets up a
    // dynamic actor has to delete the record behind it.
    PhysicsRigidBody2* CreateShapeRigidBody(const Name&, const PhysicsShapeBodyDescription& desc) override
    {
        shapeBodies.push_back(desc);
        bodies.push_back(std::make_unique<FakeBody>(desc.userData));
        return bodies.back().get();
    }
    // Compound descriptions go to their own list while the bodies share one, so an index into
    // bodies follows the order of creation across both kinds.
    PhysicsRigidBody2* CreateRigidBody(const Name&, const PhysicsBodyDescription& desc) override
    {
        compoundBodies.push_back(desc);
        bodies.push_back(std::make_unique<FakeBody>(desc.userData));
        return bodies.back().get();
    }
    PhysicsJoint2* CreateJoint(const Name&, const PhysicsJointDescription&) override { return nullptr; }
    PhysicsJoint2* CreateAnchor(const Name&, const PhysicsAnchorDescription&) override { return nullptr; }
    void DestroyJoint(const Name&) override {}
    PhysicsRigidBody2* FindRigidBody(const Name&) const override { return nullptr; }
    // The index is not checked; it must lie below GetNumRigidBodies().
    PhysicsRigidBody2* GetRigidBody(unsigned index) const override { return bodies[index].get(); }
    PhysicsJoint2* FindJoint(const Name&) const override { return nullptr; }
    PhysicsJoint2* GetJoint(unsigned) const override { return nullptr; }
    unsigned GetNumRigidBodies() const override { return unsigned(bodies.size()); }
    unsigned GetNumJoints() const override { return 0; }
    // Drops the bodies but keeps the recorded descriptions.
    void DestroyAll() override { bodies.clear(); }

    std::vector<PhysicsShapeBodyDescription> shapeBodies;
    std::vector<PhysicsBodyDescription> compoundBodies;
    // Held through pointers, so the addresses given out by the create methods stay valid when the
    // vector grows.
    std::vector<std::unique_ptr<FakeBody>> bodies;
};

// Collects camera shakes by value, so a test can look at them after the sender's event is gone.
// The cast in HandleEvent is unchecked: register this handler for the camera shake event alone,
// and unregister it before it goes out of scope.
class ShakeReceiver : public EventHandlerInterface
{
public:
    void HandleEvent(const GameEvent* event) override
    {
        shakes.push_back(*static_cast<const CameraShakeEvent*>(event));
    }
    const char* GetTypeName() const override { return "ShakeReceiver"; }
    std::vector<CameraShakeEvent> shakes;
};

// The three vectors are where the frame's unit axes land, followed by its origin. With x = (0, 1,
// 0) and origin (1, 2, 3), the local point (0.5, 0, 0) lands on (1, 2.5, 3).
Coords Axes(const Vec3& x, const Vec3& y, const Vec3& z, const Vec3& origin)
{
    return Coords(x, y, z, origin);
}

// Compares by component with a tolerance of 1e-4, enough for the rounding of a few frame products
// at these small coordinates. A mismatch does not stop the test, and the label tells which vector
// was off.
void ExpectNearVec(const Vec3& actual, const Vec3& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

// Gives each test a headless engine, an object manager filled from the shared records, one region
// and two meshes built in memory. The meshes are members declared before the kit, so they outlive
// the objects that point at them.
class ActorTest : public ::testing::Test
{
protected:
    // The engine comes up first, then the entity world, then the mesh. TearDown goes the other
    // way: actors leave the region, the entity world goes, and the engine last.
    void SetUp() override
    {
        mFolder = test::FreshFolder("actor");
        mEngine = test::CreateGameEngine(mFolder);
        mEngine->Initialize(nullptr, test::HeadlessSettings(), false, nullptr, std::string(), false, true,
                            "nosound", false, false);
        // Built from the records present in the writer now. The test of missing keys adds more
        // records later and therefore makes an EntityWorld of its own.
        mKit = std::make_unique<EntityWorld>(ActorRecords(mWriter));
        // A loaded skeleton of two bones with an attachment point, three hit boxes and a box.
        const std::string file = BuildMshFile({
            {kMshChunkBones,
             MshBonePayload(
                 {{"Root", 1, 1, Coords::Identity()},
                  {"Hand", 0, 0, Axes(Vec3(0, 1, 0), Vec3(-1, 0, 0), Vec3(0, 0, 1), Vec3(1, 2, 3))}})},
            {kMshChunkHitBoxes,
             MshHitBoxPayload({{"Body", Vec3(0.5f, 1, 0.5f),
                                Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(0, 1, 0)), -1},
                               {"Visibility", Vec3(3, 3, 3), Coords::Identity(), -1},
                               {"Arm", Vec3(0.25f, 0.25f, 0.25f), Coords::Identity(), 1}})},
            {kMshChunkBoundingBox, MshBoundingBoxPayload(Vec3(-0.5f, 0, -0.025f), Vec3(0.5f, 2, 0.025f))},
            // One triangle in one face set and section, so the mesh can turn see-through.
            {kMshChunkVertices, MshVertexPayload(MshVertices{{0, 4, 1}, 32, 3, std::string(96, '\0')})},
            {kMshChunkFaces, MshFacePayload({{0, 1, 2}}, {MshFaceSet{0, 0, 1, 0, {}, {}}})},
            {kMshChunkMaterials, MshMaterialPayload({MshMaterial{}})},
            {kMshChunkSections, MshSectionPayload({"Body"})},
        });
        // The mesh is read from bytes in memory, so no file of that name has to exist. The assert
        // is fatal because nearly every expectation that follows would be meaningless without the
        // mesh.
        ASSERT_EQ(mMesh.Initialize(mMesh.GetFileName(), file.data(), int(file.size())), Resource::kInitOk);
        // Set by hand, as no loader runs here. Tests switch this state to kNotLoaded and back to
        // see how actors behave before their mesh has arrived.
        mMesh.SetLoadedState(Resource::kLoaded);
        mMesh.SetInitResult(Resource::kInitOk);
        // The grip hangs on the hand bone, half a unit along the bone's X. That axis points along
        // the mesh's Y, so the grip sits at (1, 2, 3) + 0.5 * (0, 1, 0) = (1, 2.5, 3) in the mesh.
        mMesh.GetMIFDataForWriting().AddAttachPoint(
            Name::Create("Grip"),
            {Name::Create("Hand"), Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(0.5f, 0, 0))});
    }

    // Takes the actors out of the region while the kit that made them still exists. Reversing this
    // would leave the region, a member that lives longer, with pointers to actors of a manager
    // that is gone.
    void TearDown() override
    {
        for (Actor* actor : mPlaced)
        {
            // An actor a test has already removed has no region, and one that hangs on a parent is
            // not the region's own entry, so both are passed over.
            if (actor->GetRegion() != nullptr && actor->GetParent() == nullptr)
            {
                actor->GetRegion()->RemoveEntity(actor, true);
            }
        }
        mKit.reset();
        test::DestroyGameEngine(mEngine);
        fs::remove_all(mFolder);
    }

    // Creates an actor that is in no region. The check is an EXPECT because googletest's fatal
    // asserts need a function that returns void; after a failure the null pointer still reaches
    // the caller.
    TweakActor* Make(const char* file = "records/plain.dbr")
    {
        auto* actor = mKit->manager->CreateObjectFromFile<TweakActor>(file);
        EXPECT_NE(actor, nullptr) << file;
        return actor;
    }
    // Creates an actor and puts it into the test's region, noting it for removal in TearDown.
    // Joining also stamps the actor with the engine's current frame, which matters to tests that
    // look at the last frame rendered.
    TweakActor* Place(const Coords& coords = Coords::Identity(), const char* file = "records/plain.dbr")
    {
        TweakActor* actor = Make(file);
        EXPECT_TRUE(mRegion.AddEntity(actor, WorldCoords(&mRegion, coords), false, true));
        mPlaced.push_back(actor);
        return actor;
    }
    // The mesh is set after the actor has joined the region. Tests about what happens on joining,
    // such as path obstacles and pathable actors, instead call Make, set the mesh and then add the
    // actor themselves.
    TweakActor* PlaceWithMesh(const Coords& coords = Coords::Identity())
    {
        TweakActor* actor = Place(coords);
        actor->GetMeshInstance()->SetMesh(&mMesh);
        return actor;
    }
    // One line-of-sight box as large as the mesh's own box: bounds and rays then see the mesh box.
    void UseOneBlockingBox()
    {
        // Half extents (0.5, 1, 0.025) around (0, 1, 0) cover y from 0 to 2, the same as the
        // mesh's bounding box chunk. The box replaces the three hit boxes from SetUp, so the large
        // "Visibility" box no longer swells the bounds or stops rays.
        GraphicsMesh::HitBox box;
        box.extents = Vec3(0.5f, 1, 0.025f);
        box.frame = Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(0, 1, 0));
        box.name = Name::Create("BlockLOS");
        mMesh.HitBoxesForWriting() = {box};
    }
    World* TheWorld() { return mEngine->GetWorld(); }
    // A loaded floor square of two up-facing triangles, a metre on a side, without bones.
    GraphicsMesh& FloorMesh()
    {
        // The two triangles share the diagonal from vertex 0 to vertex 2, so four vertices serve
        // two faces. The mesh is a fixture member, and an actor that uses it is made to let go of
        // it within the test.
        const Vec3 up(0, 1, 0);
        const std::string file = BuildMshFile({
            {kMshChunkVertices,
             MshVertexPayload(MshStaticVertices({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 0, 1), Vec3(0, 0, 1)},
                                                {up, up, up, up}))},
            {kMshChunkFaces, MshFacePayload({{0, 1, 2}, {0, 2, 3}}, {})},
        });
        EXPECT_EQ(mFloor.Initialize(mFloor.GetFileName(), file.data(), int(file.size())), Resource::kInitOk);
        mFloor.SetLoadedState(Resource::kLoaded);
        mFloor.SetInitResult(Resource::kInitOk);
        return mFloor;
    }

    fs::path mFolder;
    Engine* mEngine = nullptr;
    // A box is given as centre and half extents, so the region reaches from -50 to 50 on each
    // axis. The places used by the tests lie inside it.
    Region mRegion{ABBox(Vec3(), Vec3(50, 50, 50))};
    GraphicsMesh mMesh{nullptr, "meshes/test.msh", static_cast<GraphicsEngine*>(nullptr)};
    GraphicsMesh mFloor{nullptr, "meshes/floor.msh", static_cast<GraphicsEngine*>(nullptr)};
    // Kept as a member so that a test can add records of its own and build another entity world
    // from the enlarged set.
    DatabaseWriter mWriter;
    // Behind a pointer so that SetUp can create it after the engine is up and TearDown can drop it
    // before the engine goes.
    std::unique_ptr<EntityWorld> mKit;
    // Plain pointers used for leaving the region at the end. Actors that a test adds to the region
    // by itself are not listed here, and that test removes them.
    std::vector<Actor*> mPlaced;
};

} // namespace

// ---- Record keys ----------------------------------------------------------------------------

TEST_F(ActorTest, EveryRecordKeyIsReadAndGivenToTheMeshInstance)
{
    // Goes through the full record key by key, and where a value is meant for drawing also looks
    // at the mesh instance, since the actor could read a key and fail to pass it on.
    TweakActor* actor = Make("records/full.dbr");
    GraphicsMeshInstance* instance = actor->GetMeshInstance();
    EXPECT_EQ(actor->GetDescriptionTag(), "tagOgre");
    EXPECT_TRUE(actor->IsDescriptionVisible());
    EXPECT_EQ(actor->GetMeshFileName(), "meshes/ogre.msh");
    EXPECT_EQ(actor->GetAlternateMeshName(), "meshes/ogre2.msh");
    EXPECT_FLOAT_EQ(instance->GetUnloadedBoundingBoxExtents(), 4.5f);
    EXPECT_EQ(actor->GetDbrShaderName(), "shaders/skin.ssh");
    EXPECT_EQ(instance->GetDbrShaderName(), "shaders/skin.ssh");
    EXPECT_EQ(instance->GetTextureName(GraphicsMeshInstance::kTextureBase), "base.tex");
    EXPECT_EQ(instance->GetTextureName(GraphicsMeshInstance::kTextureGlow), "glow.tex");
    // The empty entry between the two semicolons still counts, so "b2.tex" is found at index 2 and
    // not at 1.
    EXPECT_EQ(instance->GetTextureName(GraphicsMeshInstance::kTextureBase, 2), "b2.tex");
    EXPECT_EQ(instance->GetTextureName(GraphicsMeshInstance::kTextureSpec, 0), "s0.tex");
    // "Quest" is turned into its number. A name that is not known, or differs in case, gives -1,
    // as the table of the next test shows.
    EXPECT_EQ(actor->GetMapNuggetType(), 8);
    EXPECT_FALSE(actor->GetCastsShadows());
    EXPECT_FALSE(instance->castsShadows);
    EXPECT_FLOAT_EQ(instance->shadowBias, 0.25f);
    // The plain radius from the record, without the scale. GetRadius below works the scale in.
    EXPECT_FLOAT_EQ(actor->GetExtents(), 2.5f);
    EXPECT_FLOAT_EQ(actor->GetActorHeight(), 3.5f);
    EXPECT_EQ(actor->GetBaseScale(), Vec3(2, 2, 2));
    EXPECT_EQ(actor->GetCurrentScale(), Vec3(2, 2, 2));
    EXPECT_EQ(instance->scale, Vec3(2, 2, 2));
    // The record's height times the scale: 3.5 * 2 = 7.
    EXPECT_FLOAT_EQ(actor->GetHeight(), 7.0f);
    // The length of the vector that has radius times scale on each axis: (5, 5, 5) has length 2.5
    // * sqrt(4 + 4 + 4), about 8.66.
    EXPECT_NEAR(actor->GetRadius(), 2.5f * std::sqrt(12.0f), 1e-4f);
    EXPECT_EQ(actor->GetCollisionShape(), kPhysicsShapeCapsule);
    EXPECT_FLOAT_EQ(actor->GetPhysicsMass(), 7.5f);
    EXPECT_FLOAT_EQ(actor->GetPhysicsFriction(), 0.25f);
    EXPECT_FLOAT_EQ(actor->GetPhysicsRestitution(), 0.75f);
    EXPECT_FLOAT_EQ(instance->outlineThickness, 1.5f);
    EXPECT_EQ(actor->GetIconPosition(), 3);
    EXPECT_EQ(actor->GetTransparencyMode(), Actor::kTransparencyInstant);
    EXPECT_FLOAT_EQ(actor->GetMaxTransparency(), 0.75f);
}

TEST_F(ActorTest, MissingAndUnknownKeysFallBackToTheirDefaults)
{
    // One record per case: the fields are appended to a bare actor record, and the function checks
    // the actor made from it.
    struct Case
    {
        const char* fields;
        std::function<void(const TweakActor&)> check;
    };
    // The lengths do not share one rule. A scale of 0 falls back to 1, while a radius of 0 is
    // kept; radius -1 or infinity falls back to 1, which GetRadius reports as sqrt(1 + 1 + 1). The
    // maximum transparency is clamped instead of replaced: 1.5 becomes 1 and -1 becomes 0.
    const Case cases[] = {
        // An empty record.
        {"",
         [](const TweakActor& a)
         {
             EXPECT_EQ(a.GetMeshFileName(), "");
             EXPECT_FALSE(a.IsDescriptionVisible());
             EXPECT_FLOAT_EQ(a.GetMeshInstance()->GetUnloadedBoundingBoxExtents(), 10.0f);
             EXPECT_TRUE(a.GetCastsShadows());
             EXPECT_FLOAT_EQ(a.GetExtents(), 1.0f);
             EXPECT_EQ(a.GetCurrentScale(), Vec3(1, 1, 1));
             EXPECT_EQ(a.GetTransparencyMode(), Actor::kTransparencyNone);
             EXPECT_FLOAT_EQ(a.GetMaxTransparency(), 0.5f);
             // The constant stands for "no marker", the same -1 that the cases with "None" and
             // with a misspelt name expect.
             EXPECT_EQ(a.GetMapNuggetType(), Actor::kNoMapNugget);
             EXPECT_FLOAT_EQ(a.GetPhysicsFriction(), 1.0f);
             EXPECT_FLOAT_EQ(a.GetPhysicsRestitution(), 0.0f);
             EXPECT_EQ(a.GetRagdollDecal(), nullptr);
         }},
        // Bounding extents at or below 0 give 10.
        {"unloadedBoundingBoxExtents,0.0,", [](const TweakActor& a)
         { EXPECT_FLOAT_EQ(a.GetMeshInstance()->GetUnloadedBoundingBoxExtents(), 10.0f); }},
        {"unloadedBoundingBoxExtents,-3.0,", [](const TweakActor& a)
         { EXPECT_FLOAT_EQ(a.GetMeshInstance()->GetUnloadedBoundingBoxExtents(), 10.0f); }},
        // Transparency: only "Instant" exactly is instant, and only when allowed.
        {"transparencyMode,Instant,",
         [](const TweakActor& a) { EXPECT_EQ(a.GetTransparencyMode(), Actor::kTransparencyNone); }},
        {"allowTransparency,true,transparencyMode,instant,",
         [](const TweakActor& a) { EXPECT_EQ(a.GetTransparencyMode(), Actor::kTransparencyFaded); }},
        {"allowTransparency,true,",
         [](const TweakActor& a) { EXPECT_EQ(a.GetTransparencyMode(), Actor::kTransparencyFaded); }},
        // The clamp of the max transparency.
        {"maxTransparency,1.5,", [](const TweakActor& a) { EXPECT_FLOAT_EQ(a.GetMaxTransparency(), 1.0f); }},
        {"maxTransparency,-1.0,", [](const TweakActor& a) { EXPECT_FLOAT_EQ(a.GetMaxTransparency(), 0.0f); }},
        // Shapes and markers are exact and case-sensitive.
        {"collisionShape,sphere,", [](const TweakActor& a)
         { EXPECT_EQ(const_cast<TweakActor&>(a).GetCollisionShape(), kPhysicsShapeBox); }},
        {"collisionShape,Sphere,", [](const TweakActor& a)
         { EXPECT_EQ(const_cast<TweakActor&>(a).GetCollisionShape(), kPhysicsShapeSphere); }},
        {"collisionShape,Cylinder,", [](const TweakActor& a)
         { EXPECT_EQ(const_cast<TweakActor&>(a).GetCollisionShape(), kPhysicsShapeCylinder); }},
        {"mapNuggetType,None,", [](const TweakActor& a) { EXPECT_EQ(a.GetMapNuggetType(), -1); }},
        {"mapNuggetType,Boss,", [](const TweakActor& a) { EXPECT_EQ(a.GetMapNuggetType(), 17); }},
        {"mapNuggetType,quest,", [](const TweakActor& a) { EXPECT_EQ(a.GetMapNuggetType(), -1); }},
        // Lengths that would size the actor out of the world fall back to their defaults.
        {"scale,0.0,", [](const TweakActor& a) { EXPECT_EQ(a.GetCurrentScale(), Vec3(1, 1, 1)); }},
        {"scale,-2.0,", [](const TweakActor& a) { EXPECT_EQ(a.GetBaseScale(), Vec3(1, 1, 1)); }},
        {"scale,nan,", [](const TweakActor& a) { EXPECT_EQ(a.GetCurrentScale(), Vec3(1, 1, 1)); }},
        {"scale,1e30,", [](const TweakActor& a) { EXPECT_EQ(a.GetCurrentScale(), Vec3(1, 1, 1)); }},
        {"scale,3.0,", [](const TweakActor& a) { EXPECT_EQ(a.GetCurrentScale(), Vec3(3, 3, 3)); }},
        {"actorRadius,-1.0,", [](const TweakActor& a) { EXPECT_FLOAT_EQ(a.GetExtents(), 1.0f); }},
        {"actorRadius,inf,", [](const TweakActor& a) { EXPECT_FLOAT_EQ(a.GetRadius(), std::sqrt(3.0f)); }},
        {"actorRadius,0.0,", [](const TweakActor& a) { EXPECT_FLOAT_EQ(a.GetExtents(), 0.0f); }},
        {"actorHeight,nan,", [](const TweakActor& a) { EXPECT_FLOAT_EQ(a.GetHeight(), 1.0f); }},
        {"unloadedBoundingBoxExtents,1e30,", [](const TweakActor& a)
         { EXPECT_FLOAT_EQ(a.GetMeshInstance()->GetUnloadedBoundingBoxExtents(), 10.0f); }},
        {"unloadedBoundingBoxExtents,inf,", [](const TweakActor& a)
         { EXPECT_FLOAT_EQ(a.GetMeshInstance()->GetUnloadedBoundingBoxExtents(), 10.0f); }},
    };
    // The running number names the records. Both loops must go through the cases in the same order
    // and start from 0, or a check would meet the actor of another case.
    int index = 0;
    for (const Case& c : cases)
    {
        const std::string file = "records/case" + std::to_string(index++) + ".dbr";
        mWriter.AddTextRecord(file, std::string("Class,TweakActor,") + c.fields);
    }
    // Made after the loop, so that it contains the case records; the fixture's own kit was built
    // before they existed.
    EntityWorld kit(mWriter);
    index = 0;
    for (const Case& c : cases)
    {
        // Names the failing case by its fields, because the record's file name carries nothing but
        // a number. For the empty record the trace is blank.
        SCOPED_TRACE(c.fields);
        const std::string file = "records/case" + std::to_string(index++) + ".dbr";
        auto* actor = kit.manager->CreateObjectFromFile<TweakActor>(file);
        ASSERT_NE(actor, nullptr);
        c.check(*actor);
    }
}

TEST_F(ActorTest, ARecordWithoutMeshKeepsTheForcedDefaultMeshFile)
{
    // The last argument leaves the loading to the test, which needs the object before its record
    // is read.
    auto* actor =
        static_cast<TweakActor*>(mKit->manager->CreateObjectFromFile("records/plain.dbr", 0, false));
    // Has to come before Load, so that the default is in place when Load finds no mesh in the
    // record.
    actor->ForceDefaultMeshFile("meshes/default.msh");
    actor->Load(*mKit->manager->GetTableDepot().LoadFile("records/plain.dbr"));
    EXPECT_EQ(actor->GetMeshFileName(), "meshes/default.msh");
    // Loads a second record into the same actor: a mesh named by the record wins over the forced
    // default.
    actor->Load(*mKit->manager->GetTableDepot().LoadFile("records/full.dbr"));
    EXPECT_EQ(actor->GetMeshFileName(), "meshes/ogre.msh");
}

TEST_F(ActorTest, TextureNamesComeFromTheRecordAndNullRestoresThem)
{
    TweakActor* actor = Make("records/full.dbr");
    GraphicsMeshInstance* instance = actor->GetMeshInstance();
    // Outside the list and empty entries read as empty.
    EXPECT_EQ(actor->GetBaseTexturesSize(), 3u);
    // The list has three entries of which the middle one is empty. Index 1 and the out-of-range
    // index 5 both read as an empty name, so a caller cannot tell the two apart by the name alone.
    EXPECT_EQ(actor->GetBaseTextureName(0), "b0.tex");
    EXPECT_EQ(actor->GetBaseTextureName(1), "");
    EXPECT_EQ(actor->GetBaseTextureName(5), "");

    // Changes what the mesh instance draws with and leaves the name from the record alone. That is
    // what lets null bring "base.tex" back two steps later.
    actor->SetBaseTexture("other.tex");
    EXPECT_EQ(instance->GetTextureName(GraphicsMeshInstance::kTextureBase), "other.tex");
    EXPECT_EQ(actor->GetBaseTextureName(), "base.tex");
    actor->SetBaseTexture(nullptr);
    EXPECT_EQ(instance->GetTextureName(GraphicsMeshInstance::kTextureBase), "base.tex");
    // Without a record name null clears the instance's texture.
    actor->SetBumpTexture("bump.tex");
    // The full record has no bump texture, so there is nothing to go back to and the instance's
    // name becomes empty.
    actor->SetBumpTexture(nullptr);
    EXPECT_EQ(instance->GetTextureName(GraphicsMeshInstance::kTextureBump), "");

    // Index 4 lies beyond the single entry of the record. Restoring has to shrink the list to 1
    // again as well as put "s0.tex" back, or the stray texture would stay.
    instance->SetSpecTexture("stray.tex", 4);
    actor->RestoreSpecTextures();
    EXPECT_EQ(instance->GetSpecTexturesSize(), 1u);
    EXPECT_EQ(instance->GetTextureName(GraphicsMeshInstance::kTextureSpec, 0), "s0.tex");
}

TEST_F(ActorTest, TheEditorStreamCarriesTheScale)
{
    TweakActor* actor = Make();
    BinaryWriter writer;
    // Three different values, so that swapped axes would show in the bytes below.
    actor->SetScale(Vec3(1.5f, 2.0f, 0.5f));
    actor->Write(writer);
    ASSERT_EQ(writer.GetLength(), 12u);
    // The scale as three 4-byte floats, low byte first, in the order x, y, z. 1.5 is 0x3FC00000
    // and is stored as 00 00 C0 3F; 2.0 is 0x40000000 and 0.5 is 0x3F000000. Changing this layout
    // would break streams already written.
    const uint8_t expected[12] = {0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x3F};
    EXPECT_EQ(0, memcmp(writer.GetBuffer(), expected, 12));
    TweakActor* copy = Make();
    BinaryReader reader(writer.GetBuffer(), writer.GetLength());
    copy->Read(reader);
    EXPECT_EQ(copy->GetCurrentScale(), Vec3(1.5f, 2.0f, 0.5f));
    // Reading sets the current scale and leaves the base scale, which belongs to the record, at 1.
    EXPECT_EQ(copy->GetBaseScale(), Vec3(1, 1, 1));

    // Every scale the editor can give an actor comes back as it was written, mirrored ones with
    // their signs.
    const float bound = Region::kMaxCoordinate;
    // The last scale takes both ends of the accepted range, positive and negative, together with a
    // very small length that must not be taken for zero.
    for (const Vec3& scale :
         {Vec3(-1, 1, 1), Vec3(1, 1, -2.5f), Vec3(-1, -1, -1), Vec3(bound, -bound, 1e-6f)})
    {
        SCOPED_TRACE(::testing::Message() << scale.x << ", " << scale.y << ", " << scale.z);
        TweakActor* saved = Make();
        saved->SetScale(scale);
        BinaryWriter stream;
        saved->Write(stream);
        TweakActor* loaded = Make();
        // A starting scale that occurs in none of the cases, so a Read that left the actor alone
        // could not pass.
        loaded->SetScale(3.0f);
        BinaryReader back(stream.GetBuffer(), stream.GetLength());
        loaded->Read(back);
        // Compared exactly: the floats are stored bit for bit, with no rounding on the way.
        EXPECT_EQ(loaded->GetCurrentScale(), scale);
    }
}

TEST_F(ActorTest, AStoredScaleThatIsNoLengthIsRefusedAndTheGeometryStaysFinite)
{
    const GraphicsMesh& floor = FloorMesh();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* what;
        // A vector and not a Vec3, so that a case can hold fewer than three floats.
        std::vector<float> stored;
        // Whether Read accepts the stored scale. A refused one leaves the actor as it was, on all
        // three axes.
        bool taken;
    };
    // The size of a component decides, not its sign: negative values up to the world's bound are
    // taken, the bound itself included, while zero of either sign, infinities, not-a-number and
    // 1e30 are refused. One bad component is enough to refuse the whole scale.
    const Case cases[] = {
        {"doubled", {2, 2, 2}, true},
        {"flattened on one axis", {1, 0.25f, 1}, true},
        {"not a number", {nan, 1, 1}, false},
        {"mirrored", {1, -1, 1}, true},
        {"mirrored on every axis", {-2, -2, -2}, true},
        {"at the world's bound either way", {Region::kMaxCoordinate, 1, -Region::kMaxCoordinate}, true},
        {"zero", {0, 1, 1}, false},
        {"zero below", {1, -0.0f, 1}, false},
        {"infinite", {1, 1, inf}, false},
        {"infinite below", {-inf, 1, 1}, false},
        {"past any region", {1e30f, 1, 1}, false},
        {"past any region mirrored", {1, -1e30f, 1}, false},
        {"cut short", {2, 2}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TweakActor* actor = Place();
        // Only static actors hand out their mesh triangles, so without this the check of the
        // corners would have nothing to look at.
        actor->isStatic = true;
        actor->GetMeshInstance()->SetMesh(&floor);
        // The scale that must survive a refused read. In the case cut short, two valid floats are
        // there, yet the result has to be (1.5, 1.5, 1.5) and not (2, 2, 1.5).
        actor->SetScale(1.5f);
        BinaryWriter writer;
        for (const float value : c.stored)
        {
            writer.WriteFloat(value);
        }
        BinaryReader reader(writer.GetBuffer(), writer.GetLength());
        actor->Read(reader);
        // The third stored value is read in accepted cases alone, so the short list is not indexed
        // past its end.
        const Vec3 expected = c.taken ? Vec3(c.stored[0], c.stored[1], c.stored[2]) : Vec3(1.5f, 1.5f, 1.5f);
        EXPECT_EQ(actor->GetCurrentScale(), expected);
        // The static actor's triangles, placed at the scale it kept, all lie in the floats.
        mem::vector<GeometryBus::SimpleFace> faces;
        actor->GeometryBusStop(ABBox(Vec3(), Vec3(10, 10, 10)), faces);
        // Lets go of the mesh before the expectations, so the actor is already clear of it
        // whatever they find.
        actor->GetMeshInstance()->SetMesh(static_cast<GraphicsMesh*>(nullptr));
        EXPECT_EQ(faces.size(), 2u);
        for (const GeometryBus::SimpleFace& face : faces)
        {
            for (const Vec3& corner : face.corners)
            {
                EXPECT_TRUE(corner.IsFinite());
            }
        }
    }
}

// ---- Update and bounds ----------------------------------------------------------------------

TEST_F(ActorTest, PoseWorkFollowsTheLastFrameRendered)
{
    mEngine->SetFrameCount(10);
    TweakActor* actor = Place(); // joining the level stamps frame 10
    EXPECT_EQ(actor->GetLastFrameRendered(), 10);
    struct Case
    {
        uint32_t frame;
        bool full;
    };
    // Pose work runs when the actor was drawn in this frame or the one before: 10 - 10 and 11 - 10
    // pass, 12 - 10 = 2 does not. Updating does not stamp the actor itself; if the update in frame
    // 11 did, the one in frame 12 would be full.
    const Case cases[] = {{10, true}, {11, true}, {12, false}, {40, false}};
    for (const Case& c : cases)
    {
        mEngine->SetFrameCount(c.frame);
        const int before = actor->tweaks;
        actor->Update(16);
        EXPECT_EQ(actor->tweaks - before, c.full ? 1 : 0) << "frame " << c.frame;
    }
    // Drawing stamps the frame, and the next update is full again.
    test::SceneKit kit;
    GraphicsScene scene(kit.renderer);
    scene.SetRenderFlags(kRenderActors);
    // The frame count is still 40 from the last case, so this is the frame the draw leaves on the
    // actor.
    actor->AddToScene(scene, nullptr);
    EXPECT_EQ(actor->GetLastFrameRendered(), 40);
    mEngine->SetFrameCount(41);
    const int before = actor->tweaks;
    // Both kinds of update follow the same rule. In frame 41, one after the draw, each adds one
    // pose tweak, which makes 2.
    actor->FastUpdate(16);
    actor->Update(16);
    EXPECT_EQ(actor->tweaks - before, 2);
}

TEST_F(ActorTest, VisibilityFallsToNotDrawableWhenTheMeshCannotBeSeen)
{
    struct Case
    {
        Visibility stored;
        bool dissolved;
        float fade;
        Visibility expected;
    };
    // A fade does not have to reach 0 to count as unseen: 0.0001 is already not drawable, while
    // 0.5 is still reported as stored. A hidden actor stays hidden even when its mesh is dissolved
    // as well, so that answer goes before the mesh's state.
    const Case cases[] = {
        {kVisibilityVisible, false, 1.0f, kVisibilityVisible},
        {kVisibilityNoAttached, false, 0.5f, kVisibilityNoAttached},
        {kVisibilityVisible, false, 0.0001f, kVisibilityNotDrawable},
        {kVisibilityVisible, true, 1.0f, kVisibilityNotDrawable},
        {kVisibilityHidden, true, 0.0f, kVisibilityHidden},
    };
    TweakActor* actor = Make();
    for (const Case& c : cases)
    {
        actor->SetVisibility(c.stored);
        actor->GetMeshInstance()->dissolve.isDissolved = c.dissolved;
        actor->GetMeshInstance()->fade.param = c.fade;
        EXPECT_EQ(actor->GetVisibility(), c.expected) << int(c.stored) << " " << c.dissolved << " " << c.fade;
    }
}

TEST_F(ActorTest, TheBoundingBoxMergesChildrenWhoseCentreHasNoZeroComponent)
{
    UseOneBlockingBox();
    TweakActor* parent = PlaceWithMesh(Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(10, 0, 10)));
    // The instance's own box has to be brought up to date after the hit boxes were swapped and the
    // mesh set, because the actor's box below is derived from it.
    parent->GetMeshInstance()->UpdateBoundingBox(false);
    TweakActor* far = Make("records/child.dbr");
    TweakActor* atZero = Make("records/child.dbr");
    parent->Attach(far, Coords::Identity(), "Grip", false, false);
    parent->Attach(atZero, Coords::Identity(), "Grip", false, false);
    // Carried actors are not in the world and keep the boxes they were given.
    far->SetRegionBoundingBox(ABBox(Vec3(20, 1, 10), Vec3(1, 1, 1)), false);
    // Centred on x = 0, this box would pull the merged minimum down to x = -1. A child whose box
    // centre has a zero component is skipped by the merge, so it must leave no trace.
    atZero->SetRegionBoundingBox(ABBox(Vec3(0, 1, 10), Vec3(1, 1, 1)), false);
    parent->UpdateBoundingBox();
    // True asks for the actor's own box, false for the one with its children merged in.
    const ABBox own = parent->GetRegionBoundingBox(true);
    ExpectNearVec(own.center, Vec3(10, 1, 10), "own box");
    ExpectNearVec(own.halfExtents, Vec3(0.5f, 1, 0.025f), "own extents");
    const ABBox merged = parent->GetRegionBoundingBox(false);
    // The own box reaches down to x = 10 - 0.5 = 9.5, while z = 9 comes from the far child at 10 -
    // 1.
    ExpectNearVec(merged.GetMin(), Vec3(9.5f, 0, 9), "merged min: the box at x 0 is left out");
    // The far child sets x to 20 + 1 = 21 and z to 11. Both boxes end at y = 2.
    ExpectNearVec(merged.GetMax(), Vec3(21, 2, 11), "merged max");
}

// ---- Frames and attachments -----------------------------------------------------------------

TEST_F(ActorTest, BoneFramesAreMadeRightHandedAttachmentFramesStayMirrored)
{
    TweakActor* actor = PlaceWithMesh(Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(10, 0, 0)));
    const Name hand = Name::Create("Hand");
    const Name grip = Name::Create("Grip");
    struct Case
    {
        Vec3 scale;
        // Whether the caller asks for the frame with the actor's scale applied. Without it, both
        // the axes and the offset from the actor are those of scale 1.
        bool scaled;
        Vec3 boneY;
        Vec3 boneOrigin;
        Vec3 gripY;
        Vec3 gripOrigin;
    };
    // The hand bone turns X onto Y; the grip is half a unit along the hand's X.
    const Case cases[] = {
        {Vec3(1, 1, 1), true, Vec3(-1, 0, 0), Vec3(11, 2, 3), Vec3(-1, 0, 0), Vec3(11, 2.5f, 3)},
        {Vec3(2, 2, 2), true, Vec3(-2, 0, 0), Vec3(12, 4, 6), Vec3(-2, 0, 0), Vec3(12, 5, 6)},
        {Vec3(2, 2, 2), false, Vec3(-1, 0, 0), Vec3(11, 2, 3), Vec3(-1, 0, 0), Vec3(11, 2.5f, 3)},
        // Mirrored along X: the bone's Y is negated back, the grip keeps the mirror.
        {Vec3(-1, 1, 1), true, Vec3(-1, 0, 0), Vec3(9, 2, 3), Vec3(1, 0, 0), Vec3(9, 2.5f, 3)},
    };
    // With scale 2 the hand's offset (1, 2, 3) doubles to (2, 4, 6), and with the actor at (10, 0,
    // 0) lands on (12, 4, 6). The grip adds 0.5 * 2 along Y and lands on (12, 5, 6). Asked without
    // the scale, the same actor gives (11, 2, 3) and (11, 2.5, 3).
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.scale.x << "," << c.scale.y << " scaled " << c.scaled);
        actor->SetScale(c.scale);
        const WorldCoords bone = actor->GetBoneCoordsInRegion(hand, c.scaled);
        // Mirroring along X turns the bone's Y from (-1, 0, 0) into (1, 0, 0) and makes the frame
        // left-handed. Negating Y gives (-1, 0, 0) again, while the origin stays at its mirrored
        // place, 10 - 1 = 9.
        ExpectNearVec(bone.yAxis, c.boneY, "bone y");
        ExpectNearVec(bone.origin.position, c.boneOrigin, "bone origin");
        // The triple product of the axes is positive exactly for a right-handed frame, so this
        // holds for the mirrored case too.
        EXPECT_GT(Dot(Cross(bone.xAxis, bone.yAxis), bone.zAxis), 0.0f);
        const WorldCoords point = actor->GetAttachedCoordsInRegion(grip, c.scaled);
        ExpectNearVec(point.yAxis, c.gripY, "grip y");
        ExpectNearVec(point.origin.position, c.gripOrigin, "grip origin");
    }
    // A missing bone gives the actor's own frame; unit axes for the placed attachment frame.
    actor->SetScale(Vec3(2, 2, 2));
    ExpectNearVec(actor->GetBoneCoords(Name::Create("Tail")).origin.position, Vec3(10, 0, 0), "missing bone");
    // Unlike the region version above, this frame has unit axes although the actor is scaled by 2;
    // the scale still shows in the origin, (12, 5, 6).
    const WorldCoords placed = actor->GetAttachedCoords(grip);
    EXPECT_NEAR(placed.xAxis.Length(), 1.0f, 1e-5f);
    ExpectNearVec(placed.origin.position, Vec3(12, 5, 6), "placed grip");
    // Unloaded meshes give identity local frames.
    mMesh.SetLoadedState(Resource::kNotLoaded);
    // The actor's scale is 2 and the bone exists, but with the mesh not loaded the local frame is
    // the identity, so the result is the actor's own origin.
    ExpectNearVec(actor->GetBoneCoordsInRegion(hand, true).origin.position, Vec3(10, 0, 0), "unloaded");
}

TEST_F(ActorTest, MeshListedAttachmentsAreCreatedOnceAndWrongClassesDestroyed)
{
    // Points and records are paired by index: both records go to "Grip", and the third point,
    // "Head", has no record and creates nothing.
    mMesh.GetMIFDataForWriting().creationAttachPoints = {"Grip", "Grip", "Head"};
    mMesh.GetMIFDataForWriting().creationEntities = {"records/child.dbr", "records/decal.dbr"};
    TweakActor* actor = PlaceWithMesh();
    actor->Update(16);
    // The second update must find the attachments already made; otherwise the count below would be
    // 2.
    actor->Update(16);
    mKit->Flush();
    // The list names two records, but the decal type is not an entity that can be attached, so one
    // child is left.
    ASSERT_EQ(actor->GetNumAttachedEntities(), 1);
    Entity* child = actor->GetAttachedEntity(0);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetAttachPoint(), Name::Create("Grip"));
    mem::vector<const Object*> live;
    mKit->manager->GetObjectList(live);
    // The mesh instance keeps one cached copy of each listed record; the actor's own copy of
    // the wrongly classed one is destroyed.
    EXPECT_EQ(
        std::count_if(live.begin(), live.end(), [](const Object* object) { return IsA<DecalType>(object); }),
        1)
        << "the wrong class is destroyed";

    // Not loaded: nothing yet, then created on the first update after loading.
    mMesh.SetLoadedState(Resource::kNotLoaded);
    TweakActor* later = PlaceWithMesh();
    later->Update(16);
    EXPECT_EQ(later->GetNumAttachedEntities(), 0);
    mMesh.SetLoadedState(Resource::kLoaded);
    // The fast update creates pending attachments as well, so an actor that gets fast updates
    // while its mesh arrives still receives them.
    later->FastUpdate(16);
    EXPECT_EQ(later->GetNumAttachedEntities(), 1);
}

TEST_F(ActorTest, AttachedActorsTakeTheParentsPoseAndLoseItsHighlightOnDetach)
{
    TweakActor* parent = PlaceWithMesh();
    // Updated before the pose is set, so that no update stands between SetPose and Attach and
    // could change the pose to be copied.
    parent->Update(16);
    SkeletalPose pose;
    const Name hand = Name::Create("hand");
    pose.SetBoneCoords(hand, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(7, 7, 7)));
    parent->SetPose(pose);
    TweakActor* child = Make("records/child.dbr");
    // Attaching hands the parent's current pose to the child at once; no update runs before the
    // check that follows.
    parent->Attach(child, Coords::Identity(), "Grip", false, false);
    ExpectNearVec(child->GetMeshInstance()->GetSkeletalPose().GetBoneCoords(hand).origin, Vec3(7, 7, 7),
                  "pose copied at attach");

    // Set after the child was attached, so these calls have to pass the change on to the children
    // that are already there.
    parent->SetHighlight(true);
    parent->EnableOutline(true);
    parent->SetOutlineColor(Color(1, 0, 0, 1));
    parent->SetTransparency(0.25f);
    EXPECT_TRUE(child->GetHighlight());
    EXPECT_TRUE(child->IsOutlineEnabled());
    EXPECT_EQ(child->GetOutlineColor(), Color(1, 0, 0, 1));
    EXPECT_FLOAT_EQ(child->GetTransparency(), 0.25f);
    // Detaching has to clear what the child took from its parent, or a dropped item would go on
    // glowing by itself.
    parent->Detach(child);
    EXPECT_FALSE(child->GetHighlight());
    EXPECT_FALSE(child->IsOutlineEnabled());
    EXPECT_EQ(child->GetParent(), nullptr);
}

// ---- Physics --------------------------------------------------------------------------------

TEST_F(ActorTest, StaticBodiesAreACompoundOfTheHitBoxesWithoutVisibilityBoxes)
{
    TweakActor* actor = PlaceWithMesh(Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(3, 0, 0)));
    actor->SetScale(Vec3(2, 2, 2));
    actor->SetPhysicsSimulation(kPhysicsStatic);
    RecordingSystem system;
    // False here does not mean that nothing was built: the compound body is in the system. The
    // actor without a mesh further down answers false as well, so callers cannot learn from a
    // static actor's answer whether it has a body.
    EXPECT_FALSE(actor->PhysicsSetup(&system));
    ASSERT_EQ(system.compoundBodies.size(), 1u);
    const PhysicsBodyDescription& body = system.compoundBodies[0];
    EXPECT_EQ(body.motionType, 0);
    EXPECT_EQ(body.group, 1);
    EXPECT_EQ(body.mask, 0x7C);
    EXPECT_FLOAT_EQ(body.friction, 1.0f);
    ExpectNearVec(body.coords.origin, Vec3(3, 0, 0), "body position");
    ASSERT_EQ(body.shapes.size(), 2u); // "Visibility" is left out
    // Half extents (0.5, 1, 0.5) times the scale 2. The centre (0, 1, 0) becomes (0, 2, 0) in the
    // body's own frame; the actor's place at x = 3 is in the body's coords and not in the shapes.
    ExpectNearVec(body.shapes[0].extents, Vec3(1, 2, 1), "scaled body box");
    ExpectNearVec(body.shapes[0].coords.origin, Vec3(0, 2, 0), "scaled body centre");

    // Without a mesh no body; mode 2 is the entity's single box and answers true.
    RecordingSystem none;
    TweakActor* bare = Place();
    bare->SetPhysicsSimulation(kPhysicsStatic);
    EXPECT_FALSE(bare->PhysicsSetup(&none));
    EXPECT_EQ(none.GetNumRigidBodies(), 0u);
    RecordingSystem dynamic;
    actor->SetPhysicsSimulation(kPhysicsDynamic);
    EXPECT_TRUE(actor->PhysicsSetup(&dynamic));
    ASSERT_EQ(dynamic.shapeBodies.size(), 1u);
    // The box's depth 0.025 scaled is 0.05, raised to 0.1.
    EXPECT_FLOAT_EQ(dynamic.shapeBodies[0].shape.extents.z, 0.1f);
    // Setting up the dynamic box allocates this record and passes it as user data. The recording
    // system does not own it, so the test has to free it.
    delete static_cast<EntityBodyRecord*>(dynamic.shapeBodies[0].userData);
    // The systems are locals that end with this test, while the actors stay in the region until
    // TearDown. Clearing the mode keeps a simulated actor from outliving its system.
    actor->SetPhysicsSimulation(kPhysicsNone);
    bare->SetPhysicsSimulation(kPhysicsNone);
}

TEST_F(ActorTest, CollisionBoxAndHitBoxesFollowTheScale)
{
    TweakActor* actor = PlaceWithMesh(Coords(Vec3(0, 0, 1), Vec3(0, 1, 0), Vec3(-1, 0, 0), Vec3(1, 2, 3)));
    actor->SetScale(Vec3(2, 2, 2));
    OBBox box;
    ASSERT_TRUE(actor->GetCollisionBox(box));
    // The mesh box's centre (0, 1, 0) is scaled to (0, 2, 0) and added to (1, 2, 3). The actor's
    // turn about Y does not move it.
    ExpectNearVec(box.center, Vec3(1, 4, 3), "collision centre");
    // Scaling gives (1, 2, 0.05); the thin axis is then raised to the minimum of 0.1, as for the
    // dynamic body.
    ExpectNearVec(box.halfExtents, Vec3(1, 2, 0.1f), "collision extents raised");
    const OBBox hit = actor->GetHitBox(0);
    ExpectNearVec(hit.center, Vec3(1, 4, 3), "hit box centre");
    // All three half extents, (0.5, 1, 0.5) doubled, are above 0.1 here, so this does not show a
    // minimum at work.
    ExpectNearVec(hit.halfExtents, Vec3(1, 2, 1), "hit box extents");
    // The axes of the box are the actor's turned ones and keep unit length; the scale is in the
    // half extents alone.
    ExpectNearVec(hit.xAxis, Vec3(0, 0, 1), "hit box axis");
    // The "Visibility" box counts here, although the static body leaves it out.
    EXPECT_EQ(actor->GetNumHitBoxes(), 3);

    TweakActor* bare = Make();
    EXPECT_FALSE(bare->GetCollisionBox(box));
    EXPECT_EQ(bare->GetNumHitBoxes(), 0);
    EXPECT_FALSE(bare->HasRigidBodyData());
}

TEST_F(ActorTest, AMirroredActorHasTheBoxesBodiesAndSizesOfTheUnmirroredOne)
{
    // Each mirroring scale beside its magnitude; the sign turns places over in the actor's frame
    // (its origin at (3, 0, 0)) and leaves every size as it was.
    const struct
    {
        Vec3 scale, size;
    } cases[] = {{Vec3(-1, 1, 1), Vec3(1, 1, 1)},
                 {Vec3(1, 1, -2.5f), Vec3(1, 1, 2.5f)},
                 {Vec3(-1, -1, -1), Vec3(1, 1, 1)}};
    const Vec3 origin(3, 0, 0);
    const Coords at(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), origin);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.scale.x << ", " << c.scale.y << ", " << c.scale.z);
        // The sign of each axis, 1 or -1, so that scale equals size times sign.
        const Vec3 sign(c.scale.x < 0 ? -1.0f : 1.0f, c.scale.y < 0 ? -1.0f : 1.0f,
                        c.scale.z < 0 ? -1.0f : 1.0f);
        // Mirrors a place about the actor's origin, not the region's. With x mirrored, (4, 1, 0)
        // is (1, 1, 0) away from (3, 0, 0) and goes to (2, 1, 0).
        const auto turned = [&](const Vec3& place) { return origin + Modulate(place - origin, sign); };
        // Two actors at the same place with the same mesh, so the sign of the scale is the one
        // difference between them.
        TweakActor* plain = PlaceWithMesh(at);
        plain->SetScale(c.size);
        TweakActor* mirrored = PlaceWithMesh(at);
        mirrored->SetScale(c.scale);

        OBBox plainBox, mirroredBox;
        ASSERT_TRUE(plain->GetCollisionBox(plainBox));
        ASSERT_TRUE(mirrored->GetCollisionBox(mirroredBox));
        ExpectNearVec(mirroredBox.halfExtents, plainBox.halfExtents, "collision extents");
        ExpectNearVec(mirroredBox.center, turned(plainBox.center), "collision centre");
        for (int i = 0; i < plain->GetNumHitBoxes(); ++i)
        {
            const OBBox a = plain->GetHitBox(i);
            const OBBox b = mirrored->GetHitBox(i);
            ExpectNearVec(b.halfExtents, a.halfExtents, "hit box extents");
            ExpectNearVec(b.center, turned(a.center), "hit box centre");
            // The axes are not mirrored. A box is symmetric about its centre, so moving the centre
            // is enough, and keeping the axes avoids a left-handed frame.
            ExpectNearVec(b.xAxis, a.xAxis, "hit box axis");
        }
        plain->UpdateBoundingBox();
        mirrored->UpdateBoundingBox();
        ExpectNearVec(mirrored->GetRegionBoundingBox(false).halfExtents,
                      plain->GetRegionBoundingBox(false).halfExtents, "bounding box");
        EXPECT_FLOAT_EQ(mirrored->GetHeight(), plain->GetHeight());

        // A ray down onto the boxes (the "Visibility" box's top lies 7 below its start), turned
        // over with them, meets them as far away.
        Intersection plainHit, mirroredHit;
        // Starts at y = 10 and falls onto the "Visibility" box, whose half extent of 3 puts its
        // top at y = 3. None of the cases stretches Y, so the distance is 7 in each.
        const Ray down(origin + Vec3(0, 10, 0), Vec3(0, -1, 0));
        plain->GetIntersection(down, plainHit, kNoPhysicsSurface, false);
        // The direction is mirrored along with the start. For the scale (-1, -1, -1) the ray
        // begins at y = -10 and goes up, and still has to travel 7.
        mirrored->GetIntersection(Ray(turned(down.origin), Modulate(down.direction, sign)), mirroredHit,
                                  kNoPhysicsSurface, false);
        EXPECT_FLOAT_EQ(plainHit.distance, 7.0f);
        EXPECT_FLOAT_EQ(mirroredHit.distance, plainHit.distance);

        // The static compound of hit boxes and the dynamic box.
        for (TweakActor* actor : {plain, mirrored})
        {
            actor->SetPhysicsSimulation(kPhysicsStatic);
        }
        // A system for each actor, so that the bodies of the two can be compared index by index.
        RecordingSystem plainStatic, mirroredStatic;
        plain->PhysicsSetup(&plainStatic);
        mirrored->PhysicsSetup(&mirroredStatic);
        ASSERT_EQ(plainStatic.compoundBodies.size(), 1u);
        ASSERT_EQ(mirroredStatic.compoundBodies.size(), 1u);
        const auto& plainShapes = plainStatic.compoundBodies[0].shapes;
        const auto& mirroredShapes = mirroredStatic.compoundBodies[0].shapes;
        ASSERT_EQ(mirroredShapes.size(), plainShapes.size());
        for (size_t i = 0; i < plainShapes.size(); ++i)
        {
            ExpectNearVec(mirroredShapes[i].extents, plainShapes[i].extents, "static body box");
            // Shape centres are given relative to the body, so the sign alone is applied here,
            // without going through the actor's origin as the region places above do.
            ExpectNearVec(mirroredShapes[i].coords.origin, Modulate(plainShapes[i].coords.origin, sign),
                          "static body box centre");
        }
        RecordingSystem plainDynamic, mirroredDynamic;
        for (TweakActor* actor : {plain, mirrored})
        {
            actor->SetPhysicsSimulation(kPhysicsDynamic);
        }
        plain->PhysicsSetup(&plainDynamic);
        mirrored->PhysicsSetup(&mirroredDynamic);
        ASSERT_EQ(plainDynamic.shapeBodies.size(), 1u);
        ASSERT_EQ(mirroredDynamic.shapeBodies.size(), 1u);
        ExpectNearVec(mirroredDynamic.shapeBodies[0].shape.extents, plainDynamic.shapeBodies[0].shape.extents,
                      "dynamic body box");
        for (RecordingSystem* system : {&plainDynamic, &mirroredDynamic})
        {
            // The user data of each dynamic body belongs to the test, since the recording system
            // leaves it alone.
            delete static_cast<EntityBodyRecord*>(system->shapeBodies[0].userData);
        }
        for (TweakActor* actor : {plain, mirrored})
        {
            actor->SetPhysicsSimulation(kPhysicsNone);
        }
    }
}

TEST_F(ActorTest, CollisionResponsesAreThrottled)
{
    TweakActor* actor = Place(Coords::Identity(), "records/decalled.dbr");
    ASSERT_NE(actor->GetRagdollDecal(), nullptr);
    World* world = TheWorld();
    // Holds the times of the body's last responses: entry 0 for the disturbance and entry 1 for
    // the decal. The callback finds it through the body's user data.
    EntityBodyRecord record;
    FakeBody body(&record);
    // The linear speed 3 and the angular speed 4 combine to the strength sqrt(9 + 16) = 5 that is
    // expected below.
    body.linear = Vec3(3, 0, 0);
    body.angular = Vec3(0, 4, 0);
    CollisionData data;
    data.body = &body;
    data.point = WorldVec3(&mRegion, Vec3(1, 0, 1));
    data.normal = Vec3(0, 1, 0);
    data.surface = static_cast<PhysicsSurface>(0);
    struct Case
    {
        const char* what;
        int sinceDisturbance;
        int sinceDecal;
        int surface;
        bool other;
        size_t disturbances;
        size_t decals;
    };
    // The two responses wait separately. A disturbance is held back 200 ms after the last one and
    // goes through at 300; a decal is held back at 900 ms and goes through at 1500. So one
    // collision can cause either of them, both or neither.
    const Case cases[] = {
        {"both due", 300, 1500, 0, false, 1, 1},
        {"disturbance 200 ms ago", 200, 1500, 0, false, 0, 1},
        {"decal 900 ms ago", 300, 900, 0, false, 1, 0},
        {"water splashes and leaves no decal", 300, 1500, 7, false, 1, 0},
        {"another entity", 300, 1500, 0, true, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        world->ClearPendingRequests();
        // The two times come from different clocks, game time for disturbances and machine time
        // for decals. Swapping them would make the ages below meaningless.
        record.collisionTimes[0] = GetGameTime() - c.sinceDisturbance;
        record.collisionTimes[1] = GetMachineTime() - c.sinceDecal;
        data.surface = static_cast<PhysicsSurface>(c.surface);
        // A collision with another entity causes neither response; the actor itself plays that
        // entity here.
        data.other = c.other ? actor : nullptr;
        actor->CollisionCallback(data);
        ASSERT_EQ(world->GetPendingDisturbances().size(), c.disturbances);
        ASSERT_EQ(world->GetPendingDecals().size(), c.decals);
        if (c.disturbances == 1)
        {
            const World::PointDisturbanceRequest& d = world->GetPendingDisturbances()[0];
            EXPECT_FLOAT_EQ(d.strength, 5.0f);
            EXPECT_FLOAT_EQ(d.radius, 1.0f);
            // Surface 7 changes two things: the disturbance becomes a large splash, and the decal
            // is dropped although its time is due.
            EXPECT_EQ(d.splash, c.surface == 7 ? kSplashLarge : kSplashNone);
        }
        if (c.decals == 1)
        {
            const World::DecalRequest& d = world->GetPendingDecals()[0];
            EXPECT_EQ(d.flags, 0x40000u);
            // The decal's Y axis has to follow the contact normal. The X axis may point anywhere
            // across it, so the test asks just for a right angle.
            ExpectNearVec(d.coords.yAxis, Vec3(0, 1, 0), "decal normal");
            EXPECT_NEAR(Dot(d.coords.xAxis, d.coords.yAxis), 0.0f, 1e-5f);
        }
    }
    // A second collision right after the first is throttled both ways.
    world->ClearPendingRequests();
    // Both ages are far past their limits, so the first call is let through and writes the current
    // times into the record. The second call then finds ages near 0 and adds nothing.
    record.collisionTimes[0] = GetGameTime() - 1000;
    record.collisionTimes[1] = GetMachineTime() - 5000;
    data.surface = static_cast<PhysicsSurface>(0);
    data.other = nullptr;
    actor->CollisionCallback(data);
    actor->CollisionCallback(data);
    EXPECT_EQ(world->GetPendingDisturbances().size(), 1u);
    EXPECT_EQ(world->GetPendingDecals().size(), 1u);
}

TEST_F(ActorTest, AFastFallPutsTheBodyToSleep)
{
    TweakActor* actor = Place();
    struct Case
    {
        float vertical;
        bool asleep;
    };
    // The limit lies between 20 and 30 downwards. The two cases stay clear of it on both sides and
    // do not pin the exact value.
    for (const Case& c : {Case{-30.0f, true}, Case{-20.0f, false}})
    {
        RecordingSystem system;
        PhysicsShapeBodyDescription desc;
        system.CreateShapeRigidBody(Name::noName, desc);
        system.bodies[0]->linear = Vec3(1, c.vertical, 0);
        actor->PhysicsUpdate(&system);
        EXPECT_EQ(system.bodies[0]->asleep, c.asleep) << c.vertical;
        // The actor takes over the body's velocity in both cases, even when the same update puts
        // the body to sleep.
        EXPECT_EQ(actor->GetMotion(), Vec3(1, c.vertical, 0));
    }
}

TEST_F(ActorTest, RaysAreTracedInTheActorsFrameAndSkipTransparentMeshes)
{
    UseOneBlockingBox();
    TweakActor* actor = PlaceWithMesh(Coords(Vec3(0, 0, 1), Vec3(0, 1, 0), Vec3(-1, 0, 0), Vec3(10, 0, 0)));
    actor->GetMeshInstance()->UpdateBoundingBox(false);
    // Runs at height 1 along X from the origin, straight at the middle of the actor standing at x
    // = 10.
    const Ray ray(Vec3(0, 1, 0), Vec3(1, 0, 0));
    Intersection hit;
    actor->GetIntersection(ray, hit, kNoPhysicsSurface, true);
    // The box is 0.05 deep along the actor's Z, which lies along -X in the region.
    EXPECT_NEAR(hit.distance, 9.975f, 1e-4f);
    ExpectNearVec(hit.point, Vec3(9.975f, 1, 0), "hit point");
    Vec3 normal;
    ASSERT_TRUE(actor->GetNormal(ray, normal));
    // A skinned mesh keeps no triangles to ask: its normal is up in the actor's frame.
    ExpectNearVec(normal, Vec3(0, 1, 0), "normal back in the region frame");
    // CheckLOS answers true for a free line. The box is met at 9.975, so it blocks a line of
    // length 20 and leaves one of length 5 open.
    EXPECT_FALSE(actor->CheckLOS(ray, 20.0f));
    EXPECT_TRUE(actor->CheckLOS(ray, 5.0f));

    Frustum everything;
    // One upward plane moved 1000 below the origin holds everything in the region, so the mesh is
    // sure to lie inside this frustum.
    everything.AddPlane(Plane(Vec3(0, 1, 0), 1000.0f));
    // The order counts: the region box has to be current before the frustum is tested against it,
    // and the sections take on their new opacity in the update after being marked.
    actor->GetMeshInstance()->UpdateRegionSpaceBoundingBox();
    actor->GetMeshInstance()->SetTransparency(everything, nullptr, Color(), true);
    actor->GetMeshInstance()->UpdateSectionOpacities(16, 0.5f);
    ASSERT_TRUE(actor->GetMeshInstance()->IsTransparent());
    Intersection skipped;
    // Starts with a finite distance, so the infinity expected below shows that the call wrote a
    // miss and did not merely leave the intersection untouched.
    skipped.distance = 1.0f;
    actor->GetIntersection(ray, skipped, kNoPhysicsSurface, true);
    EXPECT_EQ(skipped.distance, std::numeric_limits<float>::infinity());
}

TEST_F(ActorTest, PathObstaclesComeFromTheHitBoxes)
{
    PathFinder* finder = Singleton<NavManager>::Get()->GetPathFinder();
    // The path finder is shared through the navigation manager, so the test counts against what is
    // already in it and does not expect an empty one.
    const unsigned before = finder->GetNumObstacles();
    TweakActor* blocking = Make("records/obstacle.dbr");
    // Set before the actor joins the region, because the obstacles are made from the hit boxes the
    // mesh has at that point.
    blocking->GetMeshInstance()->SetMesh(&mMesh);
    ASSERT_TRUE(mRegion.AddEntity(blocking, WorldCoords(&mRegion), false, true));
    // Obstacles are looked at after the finder's update, both here and after the removal.
    finder->Update();
    // One obstacle for each hit box, "Visibility" included, unlike the static physics body.
    ASSERT_EQ(blocking->GetPathObstacleIds().size(), 3u);
    EXPECT_EQ(finder->GetNumObstacles(), before + 3);
    // The body box is 1 x 2 x 1 around (0, 1, 0): its corners span x -0.5 to 0.5.
    const NavObstacleDesc* body = finder->GetObstacle(blocking->GetPathObstacleIds()[0]);
    ASSERT_NE(body, nullptr);
    // Leaving the region has to give the obstacles back; otherwise the finder would go on steering
    // around an actor that is gone.
    mRegion.RemoveEntity(blocking, true);
    finder->Update();
    EXPECT_TRUE(blocking->GetPathObstacleIds().empty());
    EXPECT_EQ(finder->GetNumObstacles(), before);
}

// ---- Drawing and events ---------------------------------------------------------------------

TEST_F(ActorTest, DrawingFollowsVisibilityAndTheScene)
{
    struct Case
    {
        const char* what;
        Visibility visibility;
        // Whether the mesh is in the middle of dissolving. That draw is still owed even when the
        // actor has been hidden.
        bool pending;
        uint32_t flags;
        GraphicsScene::SceneType type;
        bool castsShadows;
        size_t renderables; // the parent's mesh and the child's
        bool stamped;
    };
    // The frame is stamped even when nothing is added, as in a scene without actors or a shadow
    // scene for an actor that casts none; the plain hidden actor alone stays unstamped. A hidden
    // actor with a pending draw adds its own mesh but not its child's, so it counts 1 and not 2.
    const Case cases[] = {
        {"visible", kVisibilityVisible, false, 8, GraphicsScene::kSceneMain, true, 2, true},
        {"without attached", kVisibilityNoAttached, false, 8, GraphicsScene::kSceneMain, true, 1, true},
        {"hidden", kVisibilityHidden, false, 8, GraphicsScene::kSceneMain, true, 0, false},
        {"hidden, pending draw", kVisibilityHidden, true, 8, GraphicsScene::kSceneMain, true, 1, true},
        {"scene without actors", kVisibilityVisible, false, 1, GraphicsScene::kSceneMain, true, 0, true},
        {"shadow scene, no shadows", kVisibilityVisible, false, 8, GraphicsScene::kSceneShadow, false, 0,
         true},
        {"shadow scene, shadows", kVisibilityVisible, false, 8, GraphicsScene::kSceneShadow, true, 2, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TweakActor* parent = PlaceWithMesh();
        TweakActor* child = Make("records/child.dbr");
        parent->Attach(child, Coords::Identity(), "Grip", false, false);
        parent->SetVisibility(c.visibility);
        // Set on parent and child alike, so the shadow scene cases count 0 or 2 without resting on
        // whether the setting is passed down.
        parent->SetCastsShadows(c.castsShadows);
        child->SetCastsShadows(c.castsShadows);
        parent->GetMeshInstance()->dissolve.dissolving = c.pending;
        // Changed after the actor was placed, so a stamp of 77 can come from the draw and not from
        // joining the region.
        mEngine->SetFrameCount(77);
        test::SceneKit kit;
        GraphicsScene scene(kit.renderer);
        scene.SetRenderFlags(c.flags);
        scene.SetSceneType(c.type);
        parent->AddToScene(scene, nullptr);
        EXPECT_EQ(scene.GetRenderables().size(), c.renderables);
        EXPECT_EQ(parent->GetLastFrameRendered() == 77, c.stamped);
        // Back to 0 before the next case places its parent. Joining stamps the current frame, so
        // with 77 left in place the hidden actor would look as if it had been drawn.
        mEngine->SetFrameCount(0);
    }
}

TEST_F(ActorTest, AHighlightedActorIsDrawnBrighterWithItsTint)
{
    TweakActor* parent = PlaceWithMesh(Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(4, 5, 6)));
    TweakActor* child = Make("records/child.dbr");
    parent->Attach(child, Coords::Identity(), "Grip", false, false);
    parent->SetHighlight(true);
    // Tints the child alone; drawing the parent has to carry the child's own colour into the
    // child's mesh instance.
    child->SetTintColor(Color(0.5f, 0.5f, 0.5f, 1));
    test::SceneKit kit;
    GraphicsScene scene(kit.renderer);
    scene.SetRenderFlags(kRenderActors);
    parent->AddToScene(scene, nullptr);
    // Highlight is an extra brightness of 0.25, written to the instances when the actors are added
    // to the scene. The child has it because the parent passed its highlight on.
    EXPECT_FLOAT_EQ(parent->GetMeshInstance()->highlight, 0.25f);
    EXPECT_FLOAT_EQ(child->GetMeshInstance()->highlight, 0.25f);
    EXPECT_EQ(child->GetMeshInstance()->diffuseColor, Color(0.5f, 0.5f, 0.5f, 1));
    ExpectNearVec(parent->GetMeshInstance()->GetObjectToRegionCoords().origin, Vec3(4, 5, 6),
                  "drawn at its coords");
    // Adding the actor to the scene also prepares the pose, although no update has run in this
    // test.
    EXPECT_TRUE(parent->GetMeshInstance()->IsPoseSetUp());
}

TEST_F(ActorTest, AStaticActorFadingOutHidesItsAttachedEffects)
{
    // This record allows transparency, which the plain one does not; without it the actor would
    // not fade at all.
    TweakActor* actor = Make("records/fading.dbr");
    actor->GetMeshInstance()->SetMesh(&mMesh);
    // Set before the actor joins, as the region has to meet it as a static one.
    actor->isStatic = true;
    ASSERT_TRUE(mRegion.AddEntity(actor, WorldCoords(&mRegion), false, true));
    auto* effect = mKit->manager->CreateObjectFromFile<EffectEntity>("records/effect.dbr");
    actor->Attach(effect, Coords::Identity(), "Grip", false, false);
    actor->GetMeshInstance()->UpdateRegionSpaceBoundingBox();
    // Up planes at either side of the region: the first frustum holds the whole mesh and the
    // second holds none of it, which starts and ends the fade.
    Frustum covering;
    covering.AddPlane(Plane(Vec3(0, 1, 0), 1000.0f));
    Frustum away;
    away.AddPlane(Plane(Vec3(0, 1, 0), -1000.0f));
    // The sections fade in the frame's update after the frustum marks them, and climb back after.
    actor->SetTransparency(covering);
    actor->GetMeshInstance()->UpdateSectionOpacities(16, 0.5f);
    // The first call marks the sections, the update fades them, and this call sees the faded mesh
    // and hides the effect. With a single call the effect would still be judged by the unfaded
    // mesh.
    actor->SetTransparency(covering);
    // Asks the base class by name, so the stored visibility is compared and not an answer an
    // override might work out.
    EXPECT_EQ(effect->Entity::GetVisibility(), kVisibilityHidden);
    actor->GetMeshInstance()->UpdateSectionOpacities(16, 0.5f);
    actor->SetTransparency(away);
    actor->GetMeshInstance()->UpdateSectionOpacities(16, 0.5f);
    // The way back takes the same steps: marked as out of the frustum, opacity raised by the
    // update, and the effect shown again by the next call.
    actor->SetTransparency(away);
    EXPECT_EQ(effect->Entity::GetVisibility(), kVisibilityVisible);
    // This actor is not in the fixture's list of placed ones, so the test takes it out of the
    // region itself.
    mRegion.RemoveEntity(actor, true);
}

TEST_F(ActorTest, AnimationEventsShakeTheCameraAndDisplaceGrass)
{
    ShakeReceiver receiver;
    // The event manager keeps a pointer to a local object. The matching UnRegister at the end has
    // to run before the receiver goes out of scope.
    EventManager::Get()->Register(Actor::kCameraShakeEvent, &receiver);
    TweakActor* actor = Place(Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(1, 2, 3)));
    struct Case
    {
        const char* event;
        float duration;
        float strength;
    };
    // The two plain names carry fixed values, 500 with 0.5 and 9000 with 0.75. The name ending in
    // "_1_1" gives 1000 and 0.1, so its values differ from those of the bare "CameraShake".
    const Case cases[] = {
        {"CameraShake", 500, 0.5f}, {"LongCameraShake", 9000, 0.75f}, {"CameraShake_1_1", 1000, 0.1f}};
    for (const Case& c : cases)
    {
        receiver.shakes.clear();
        actor->AnimationCallback(0, Name::Create(c.event));
        // The list is emptied before each event, so the count of 1 shows that one name sends one
        // shake.
        ASSERT_EQ(receiver.shakes.size(), 1u) << c.event;
        EXPECT_EQ(receiver.shakes[0].type, 7);
        EXPECT_FLOAT_EQ(receiver.shakes[0].duration, c.duration);
        EXPECT_FLOAT_EQ(receiver.shakes[0].strength, c.strength);
        ExpectNearVec(receiver.shakes[0].position.position, Vec3(1, 2, 3), c.event);
    }
    receiver.shakes.clear();
    TheWorld()->ClearPendingRequests();
    actor->AnimationCallback(0, Name::Create("DisplaceGrass"));
    // A name the actor has no response for. The single disturbance counted below comes from
    // "DisplaceGrass", and no shake is sent by either.
    actor->AnimationCallback(0, Name::Create("Footstep"));
    EXPECT_TRUE(receiver.shakes.empty());
    ASSERT_EQ(TheWorld()->GetPendingDisturbances().size(), 1u);
    EXPECT_FLOAT_EQ(TheWorld()->GetPendingDisturbances()[0].radius, 2.0f);
    EventManager::Get()->UnRegister(Actor::kCameraShakeEvent, &receiver);
}

TEST_F(ActorTest, ChildrenAttachedWhileTheChildrenUpdateAreUpdatedToo)
{
    TweakActor* parent = Place();
    auto* breeding = mKit->manager->CreateObjectFromFile<BreedingEntity>("records/breeding.dbr");
    ASSERT_NE(breeding, nullptr);
    // The only child at this point, so the parent's list grows from 1 to 21 entries while the
    // parent is walking over it.
    parent->Attach(breeding, Coords::Identity(), Name::noName, false, false);
    parent->FastUpdate(16);
    ASSERT_EQ(parent->GetNumAttachedEntities(), 21);
    for (int i = 0; i < parent->GetNumAttachedEntities(); ++i)
    {
        // The walk has to reach the children added behind its current place, and must not meet an
        // earlier one twice. A walk that held on to the old list storage would fail here once the
        // list has moved.
        EXPECT_EQ(parent->GetAttachedEntity(i)->GetNumUpdates(), 1u) << i;
    }
    // The walks that follow go over the grown list.
    parent->UpdateBoundingBox();
    parent->SetTransparency(0.5f);
}

TEST_F(ActorTest, AChildAttachedAgainWhileTheChildrenUpdateIsUpdatedOnce)
{
    // Three children; the middle one attaches itself, or the first, again on every update. The
    // parent's update and its fast update each walk the children.
    struct Case
    {
        bool itself;
        bool fast;
    };
    // Both kinds of mover with both kinds of update, since the full and the fast update walk the
    // children separately.
    for (const Case& c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}})
    {
        SCOPED_TRACE(::testing::Message() << (c.itself ? "itself" : "the first") << (c.fast ? ", fast" : ""));
        TweakActor* parent = Place();
        auto* mover = mKit->manager->CreateObjectFromFile<ReattachingEntity>("records/reattaching.dbr");
        Entity* children[3] = {mKit->manager->CreateObjectFromFile<test::ProbeEntity>("records/probe.dbr"),
                               mover,
                               mKit->manager->CreateObjectFromFile<test::ProbeEntity>("records/probe.dbr")};
        ASSERT_NE(mover, nullptr);
        // Either the mover itself, which is being updated at that moment, or the first child,
        // whose turn has already passed.
        mover->moved = c.itself ? nullptr : children[0];
        for (Entity* child : children)
        {
            ASSERT_NE(child, nullptr);
            // The order of the array decides the order of the walk, so the mover stands between
            // the two plain children.
            parent->Attach(child, Coords::Identity(), "Grip", false, false);
        }
        if (c.fast)
        {
            parent->FastUpdate(16);
        }
        else
        {
            parent->Update(16);
        }
        // A child attached again can turn up at a later place in the list. If the walk updated it
        // there a second time, the mover would move again and count 2 or more.
        EXPECT_EQ(mover->moves, 1);
        // A detached child's place stays empty until the next full update.
        int attached = 0;
        for (int i = 0; i < parent->GetNumAttachedEntities(); ++i)
        {
            // Empty places are skipped, so the list may be longer than 3 while the number of real
            // children has to be 3.
            attached += parent->GetAttachedEntity(i) != nullptr ? 1 : 0;
        }
        EXPECT_EQ(attached, 3);
        for (Entity* child : children)
        {
            EXPECT_EQ(child->GetNumUpdates(), 1u);
            EXPECT_EQ(child->GetParent(), parent);
        }
    }
}

TEST_F(ActorTest, OnlyStaticActorsGiveTheirMeshTrianglesToNavigationBuilds)
{
    GraphicsMesh& floor = FloorMesh();
    const ABBox box(Vec3(5, 0, 5), Vec3(10, 10, 10));
    struct Case
    {
        bool isStatic;
        bool withMesh;
        bool occludes;
        size_t faces;
    };
    // One case with everything in place, then each of the three conditions taken away in turn, so
    // each proves that it is needed by itself.
    for (const Case& c : {Case{true, true, true, 2}, Case{false, true, true, 0}, Case{true, false, true, 0},
                          Case{true, true, false, 0}})
    {
        SCOPED_TRACE(std::to_string(c.isStatic) + " " + std::to_string(c.withMesh) + " " +
                     std::to_string(c.occludes));
        TweakActor* actor = Place(Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(3, 0, 4)));
        actor->isStatic = c.isStatic;
        actor->occludes = c.occludes;
        actor->GetMeshInstance()->SetMesh(c.withMesh ? &floor : nullptr);
        actor->SetScale(2.0f);
        mem::vector<GeometryBus::SimpleFace> simple;
        actor->GeometryBusStop(box, simple);
        mem::vector<GeometryBusAdvanced::Vertex> vertices;
        mem::vector<GeometryBusAdvanced::Face> faces;
        // The second form gives shared vertices with faces that index them: 4 vertices for the 2
        // triangles, where the simple form repeats the corners in each face.
        actor->GeometryBusStop(box, vertices, faces, 0.5f);
        // The actor lets go of the mesh before the test's copy goes.
        actor->GetMeshInstance()->SetMesh(static_cast<GraphicsMesh*>(nullptr));
        ASSERT_EQ(simple.size(), c.faces);
        EXPECT_EQ(faces.size(), c.faces);
        EXPECT_EQ(vertices.size(), c.faces == 0 ? 0u : 4u);
        if (c.faces != 0)
        {
            // Placed where the actor stands, at its current scale: a far corner at (5, 0, 6).
            mem::vector<GeometryBus::SimpleFace> expected;
            // Asks the mesh directly with the actor's coords and scale, so the actor is checked
            // against the mesh's own order of faces and corners.
            floor.GeometryBusStop(actor->GetCoords(), Vec3(2, 2, 2), box, expected);
            ASSERT_EQ(expected.size(), simple.size());
            for (size_t i = 0; i < expected.size(); ++i)
            {
                for (int corner = 0; corner < 3; ++corner)
                {
                    EXPECT_EQ(simple[i].corners[corner], expected[i].corners[corner]) << i << " " << corner;
                }
            }
            // The floor's far corner (1, 0, 1) doubled is (2, 0, 2); moved by the actor's place
            // (3, 0, 4) it is (5, 0, 6).
            EXPECT_EQ(simple[0].corners[1], Vec3(5, 0, 6));
        }
    }
}

TEST_F(ActorTest, StaticActorsWithAPhysicsMeshArePathableWhileInTheirLevel)
{
    // The level only keeps the pointer; the actor never reads the mesh here.
    alignas(16) static char meshStandIn[16];
    // The pointer has to be non-null for the mesh to count as having a physics mesh. It does not
    // point at a real one, so nothing in this test may look behind it.
    mMesh.SetPhysicsMesh(reinterpret_cast<PhysicsMeshBase*>(meshStandIn));
    Level* level = mRegion.GetLevel(false);
    ASSERT_NE(level, nullptr);
    struct Case
    {
        bool isStatic;
        bool withMesh;
        size_t pathable;
    };
    for (const Case& c : {Case{true, true, 1}, Case{false, true, 0}, Case{true, false, 0}})
    {
        TweakActor* actor = Make();
        actor->isStatic = c.isStatic;
        // Mesh and static flag are both set before AddEntity, because the actor is entered in the
        // level's list as it joins.
        actor->GetMeshInstance()->SetMesh(c.withMesh ? &mMesh : nullptr);
        ASSERT_TRUE(mRegion.AddEntity(actor, WorldCoords(&mRegion), false, true));
        EXPECT_EQ(level->GetPathableActors().size(), c.pathable) << c.isStatic << c.withMesh;
        mRegion.RemoveEntity(actor, true);
        // Leaving the region takes the actor off the list again, which also gives the next case an
        // empty list to start from.
        EXPECT_TRUE(level->GetPathableActors().empty());
    }
}

TEST_F(ActorTest, TheDescriptionIsTheLocalizedFormatOfItsTagAndLoadLiteReadsOnlySizes)
{
    // The format's argument is itself a tag and is localized too.
    LocalizationManager::Instance().AddTagToMap("SimpleStringFormat=<%s0>", "actor_test", false);
    // Tags are added as "name=text". The description tag "tagOgre" becomes "Ogre", and the format
    // "<%s0>" puts that into its place, which gives "<Ogre>".
    LocalizationManager::Instance().AddTagToMap("tagOgre=Ogre", "actor_test", false);
    TweakActor* actor = Make("records/full.dbr");
    EXPECT_EQ(actor->GetGameDescription(false, true), L"<Ogre>");

    TweakActor* lite =
        static_cast<TweakActor*>(mKit->manager->CreateObjectFromFile("records/plain.dbr", 0, false));
    // The same record as the full one, on an actor that has not been loaded. Radius, height and
    // scale are taken from it, while the mesh, the "Capsule" shape and the "Instant" transparency
    // in the record are passed over and stay at their defaults.
    lite->LoadLite(*mKit->manager->GetTableDepot().LoadFile("records/full.dbr"), false);
    EXPECT_FLOAT_EQ(lite->GetExtents(), 2.5f);
    EXPECT_FLOAT_EQ(lite->GetActorHeight(), 3.5f);
    EXPECT_EQ(lite->GetCurrentScale(), Vec3(2, 2, 2));
    EXPECT_EQ(lite->GetMeshFileName(), "");
    EXPECT_EQ(lite->GetCollisionShape(), kPhysicsShapeBox);
    EXPECT_EQ(lite->GetTransparencyMode(), Actor::kTransparencyNone);
}

// ---- Sounds ---------------------------------------------------------------------------------

TEST_F(ActorTest, APlayedSoundIsKeptAtTheActorsPositionUnlessItsNameIsTooShort)
{
    TweakActor* actor = Place(Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(3, 0, 4)));
    SoundDescriptor sound;
    // A name of a single character is refused, and neither the sound nor the flag is kept.
    sound.fileName = "s";
    actor->PlaySound(sound, true);
    EXPECT_EQ(actor->GetLastSound().fileName, "");
    EXPECT_FALSE(actor->GetLastSoundFlag());

    sound.fileName = "sounds/step.wav";
    sound.volume = 0.5f;
    actor->PlaySound(sound, true);
    EXPECT_EQ(actor->GetLastSound().fileName, "sounds/step.wav");
    EXPECT_EQ(actor->GetLastSound().volume, 0.5f);
    EXPECT_TRUE(actor->GetLastSoundFlag());
    // The test gives the descriptor no position, so the region and the place (3, 0, 4) are filled
    // in from the actor when it plays the sound.
    EXPECT_EQ(actor->GetLastSound().position.GetRegion(), &mRegion);
    EXPECT_EQ(actor->GetLastSound().position.GetRegionPosition(), Vec3(3, 0, 4));
}
