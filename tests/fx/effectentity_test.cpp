// Effect entities from records in a test region on a held clock: the record keys, the effect made
// at the first update, anchors from the parent or the caller, one camera shake, self-removal once
// effect and decal have finished, self-deleting children, dynamic lines, parent bones and picking.
#include "fx/effectentity.h"

#include "engine/math/ray.h"
#include "fixtures/emitterkit.h"
#include "fixtures/entitykit.h"
#include "fixtures/fileengine.h"
#include "fx/decal.h"
#include "fx/effect.h"
#include "fx/effectdata.h"
#include "fx/effectresource.h"
#include "fx/emitterdata.h"
#include "io/baseresourcemanager.h"
#include "io/resourceloader.h"
#include "lib/mshwriter.h"
#include "mesh/graphicsmesh.h"
#include "mesh/graphicsmeshinstance.h"
#include "objects/actor.h"
#include "objects/camerashakeevent.h"
#include "objects/objectmanager.h"
#include "render/graphicsengine.h"
#include "render/graphicsscene.h"
#include "render/renderflag.h"
#include "ui/debugrendermanager.h"
#include "ui/graphicscanvas.h"
#include "world/region.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// Each record is one line of key,value pairs. The writer is returned so that SetUp can fill it and
// hand it to EntityWorld in one expression.
DatabaseWriter& EffectEntityRecords(DatabaseWriter& writer)
{
    writer.AddTextRecord("records/fx/burst.dbr", "Class,EffectEntity,effectFile,fx/burst.fx,");
    writer.AddTextRecord("records/fx/loop.dbr", "Class,EffectEntity,effectFile,fx/loop.fx,");
    writer.AddTextRecord("records/fx/triple.dbr", "Class,EffectEntity,effectFile,fx/triple.fx,");
    writer.AddTextRecord("records/fx/shake.dbr", "Class,EffectEntity,effectFile,fx/burst.fx,"
                                                 "cameraShakeDuration,0.5,cameraShakeAmplitude,2.5,");
    writer.AddTextRecord("records/fx/nofile.dbr", "Class,EffectEntity,cameraShakeDuration,0.25,");
    writer.AddTextRecord("records/fx/anchored.dbr",
                         "Class,EffectEntity,effectFile,fx/burst.fx,Anchored,true,");
    writer.AddTextRecord("records/fx/marked.dbr",
                         "Class,EffectEntity,effectFile,fx/burst.fx,decal,records/fx/mark.dbr,");
    writer.AddTextRecord("records/fx/forever.dbr",
                         "Class,EffectEntity,effectFile,fx/burst.fx,decal,records/fx/lasting.dbr,");
    // notadecal.dbr, added below, has class DecalType and not Decal, so the reference leads to a
    // record of the wrong class.
    writer.AddTextRecord("records/fx/wrongdecal.dbr",
                         "Class,EffectEntity,effectFile,fx/burst.fx,decal,records/fx/notadecal.dbr,");
    // No effectFile here, so a test using this record can choose the file and the moment of
    // loading itself. Wing names a bone that the test mesh does not have.
    writer.AddTextRecord("records/fx/bones.dbr",
                         "Class,EffectEntity,emitterType,BoneList,boneList,Hand;Wing;Root,"
                         "localOrientFix,true,canBeSoft,true,");
    writer.AddTextRecord("records/fx/allbones.dbr", "Class,EffectEntity,emitterType,AllBones,");
    writer.AddTextRecord("records/fx/oddtype.dbr", "Class,EffectEntity,emitterType,Sideways,");
    // This decal ends after 0.5 seconds; the one in the next record has life 0 and does not end,
    // which keeps its entity from finishing.
    writer.AddTextRecord("records/fx/mark.dbr", "Class,Decal,rotate,false,life,0.5,");
    writer.AddTextRecord("records/fx/lasting.dbr", "Class,Decal,rotate,false,life,0.0,");
    writer.AddTextRecord("records/fx/notadecal.dbr", "Class,DecalType,");
    writer.AddTextRecord("records/actor.dbr", "Class,Actor,");
    return writer;
}

// Particles that stand still and live `life` seconds, emitted for half a second.
EmitterData* Sparks(float life)
{
    auto* data = new EmitterData();
    data->GetCurve(int(EmitterCurveParam::ShapeSize))->SetDomain(0.5f);
    data->GetCurve(int(EmitterCurveParam::Rate))->SetDomain(0.5f);
    test::SetFlat(*data, EmitterCurveParam::Rate, 50.0f);
    test::SetFlat(*data, EmitterCurveParam::Size, 0.0f);
    data->SetInteger(int(EmitterIntParam::SpawnShape), 99);
    data->SetFloat(int(EmitterFloatParam::Life), life);
    return data;
}

// Keeps every camera-shake event as it arrives.
class ShakeRecorder : public EventHandlerInterface
{
public:
    // Registers its own address for as long as it lives, so it must be made before the entity
    // acts. Copies are deleted because the manager would not know their address.
    ShakeRecorder() { EventManager::Get()->Register(CameraShakeEvent::kType, this); }
    ~ShakeRecorder() override { EventManager::Get()->UnRegister(CameraShakeEvent::kType, this); }
    ShakeRecorder(const ShakeRecorder&) = delete;
    ShakeRecorder& operator=(const ShakeRecorder&) = delete;
    void HandleEvent(const GameEvent* event) override
    {
        shakes.push_back(*static_cast<const CameraShakeEvent*>(event));
    }
    const char* GetTypeName() const override { return "ShakeRecorder"; }

    std::vector<CameraShakeEvent> shakes;
};

// A parent whose attachment points sit at known places: "AnchorN" at (N, 0, 0) from its origin.
class PointsEntity : public Entity
{
public:
    WorldCoords GetAttachedCoordsInRegion(const Name& point, bool) override
    {
        WorldCoords coords = GetCoords();
        if (point == Name::Create("Anchor1"))
        {
            coords.origin.position += Vec3(1, 0, 0);
        }
        else if (point == Name::Create("Anchor2"))
        {
            coords.origin.position += Vec3(2, 0, 0);
        }
        return coords;
    }
};

WorldCoords At(Region* region, const Vec3& position)
{
    return WorldCoords(WorldVec3(region, position), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1));
}

class EffectEntityTest : public test::FileEngineTest
{
protected:
    void SetUp() override
    {
        test::FileEngineTest::SetUp();
        mLog.SetFxQualityModifier(2);
        SetGameClockPaused(false);
        SaveEffect("fx/burst.fx", false);
        SaveEffect("fx/loop.fx", true);
        SaveEffect("fx/triple.fx", true, 3);
        // The effect files are on disk before the world is built, and the records are added before
        // EntityWorld gets the writer.
        mKit = std::make_unique<GAME::test::EntityWorld>(EffectEntityRecords(mWriter));
    }
    void TearDown() override
    {
        // Goes by id because an entity may have removed itself during the test; a lookup that
        // gives null is skipped, where a kept pointer would dangle.
        for (unsigned id : mPlaced)
        {
            if (auto* entity = ObjectManager::Get()->GetObject<Entity>(id))
            {
                if (entity->GetRegion() != nullptr && entity->GetParent() == nullptr)
                {
                    entity->GetRegion()->RemoveEntity(entity, true);
                }
                ObjectManager::Get()->DestroyObjectEx(entity, __FILE__, __LINE__);
            }
        }
        mKit->Flush();
        // The world is reset by hand, after the flush: as a member it would otherwise live on
        // until after the base TearDown had run.
        mKit.reset();
        SetGameClockPaused(true);
        test::FileEngineTest::TearDown();
    }

    void SaveEffect(const std::string& name, bool loop, int emitters = 1) const
    {
        EffectData effect;
        for (int i = 0; i < emitters; ++i)
        {
            // A life of 0.2 s after half a second of emission ends an effect that does not loop at
            // about 0.7 s, or some 7 to 8 steps of 100 ms, well inside the 40 steps the tests
            // allow.
            effect.AddEmitterData(Sparks(0.2f));
            effect.SetLoop(i, loop);
        }
        std::filesystem::create_directories((mFolder / name).parent_path());
        ASSERT_TRUE(effect.Save((mFolder / name).string().c_str(), nullptr));
    }

    // Creates the entity outside any region, so it has not been updated and has no effect yet. Its
    // id is noted for TearDown.
    EffectEntity* Make(const char* record)
    {
        auto* entity = ObjectManager::Get()->CreateObjectFromFile<EffectEntity>(record);
        EXPECT_NE(entity, nullptr) << record;
        if (entity != nullptr)
        {
            mPlaced.push_back(entity->GetObjectId());
        }
        return entity;
    }
    // Adding to the region already runs one update, so the effect may exist on return.
    // Self-removal is set after that first update.
    EffectEntity* Place(const char* record, bool selfRemove, const Vec3& at = Vec3(5, 0, 5))
    {
        EffectEntity* entity = Make(record);
        if (entity != nullptr)
        {
            EXPECT_TRUE(mRegion.AddEntity(entity, At(&mRegion, at), true, true));
            entity->SetSelfRemove(selfRemove);
        }
        return entity;
    }
    // Advances game time and updates the entity (and its children) that long; true while it lives.
    bool Step(Entity* entity, int ms)
    {
        // The id is read first because Update may destroy the entity, and the lookup below must
        // not go through the pointer.
        const unsigned id = entity->GetObjectId();
        mClock.Advance(unsigned(ms));
        entity->Update(ms);
        return ObjectManager::Get()->GetObject<Entity>(id) != nullptr;
    }
    // Steps of 100 ms until the entity has gone, at most `steps`; the steps taken.
    int RunUntilGone(Entity* entity, int steps)
    {
        // The count starts at 1, so a positive result means gone and -1 means still there; 40
        // steps are 4 seconds.
        for (int i = 1; i <= steps; ++i)
        {
            if (!Step(entity, 100))
            {
                return i;
            }
        }
        return -1;
    }

    test::TestClock mClock;
    Region mRegion{ABBox(Vec3(), Vec3(64, 64, 64))};
    DatabaseWriter mWriter;
    std::unique_ptr<GAME::test::EntityWorld> mKit;
    std::vector<unsigned> mPlaced;
};

} // namespace

// ---- Record keys and loading ----

TEST_F(EffectEntityTest, RecordKeysSetTheBoneModesTheFlagsAndTheShake)
{
    // BoneList sets the first flag only, AllBones sets both, and an unknown type such as Sideways
    // leaves both off.
    struct Case
    {
        const char* record;
        bool useBones, allBones;
        std::vector<std::string> bones;
    } const cases[] = {
        {"records/fx/burst.dbr", false, false, {}},
        {"records/fx/bones.dbr", true, false, {"Hand", "Wing", "Root"}},
        {"records/fx/allbones.dbr", true, true, {}},
        {"records/fx/oddtype.dbr", false, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.record);
        EffectEntity* entity = Make(c.record);
        ASSERT_NE(entity, nullptr);
        EXPECT_EQ(entity->UsesBones(), c.useBones);
        EXPECT_EQ(entity->UsesAllBones(), c.allBones);
        EXPECT_EQ(std::vector<std::string>(entity->GetBoneNames().begin(), entity->GetBoneNames().end()),
                  c.bones);
        EXPECT_TRUE(entity->IsEmitting());
        EXPECT_EQ(entity->GetScale(), 1.0f);
        EXPECT_TRUE(entity->IsSavedByEditor());
    }
    EffectEntity* shake = Make("records/fx/shake.dbr");
    EXPECT_FLOAT_EQ(shake->GetCameraShakeDuration(), 0.5f);
    EXPECT_FLOAT_EQ(shake->GetCameraShakeAmplitude(), 2.5f);
    EXPECT_TRUE(Make("records/fx/anchored.dbr")->IsAnchored());
    EXPECT_EQ(Make("records/fx/nofile.dbr")->GetEffectResource(), nullptr);
}

TEST_F(EffectEntityTest, EachRecordLoadedReplacesTheBoneNamesWithItsOwnList)
{
    EffectEntity* entity = Make("records/fx/bones.dbr");
    ASSERT_EQ(entity->GetBoneNames().size(), 3u);
    // The same entity is loaded again: its list must go from 3 names to 0 and back to 3. Appending
    // would leave 3 here and 6 at the end.
    entity->Load(*mKit->manager->GetTableDepot().LoadFile("records/fx/burst.dbr"));
    EXPECT_TRUE(entity->GetBoneNames().empty()) << "a record without a list has none";
    entity->Load(*mKit->manager->GetTableDepot().LoadFile("records/fx/bones.dbr"));
    EXPECT_EQ(entity->GetBoneNames().size(), 3u);
}

TEST_F(EffectEntityTest, ADecalOfAnotherClassIsRefusedAndADecalRecordGivesADynamicDecal)
{
    EffectEntity* marked = Make("records/fx/marked.dbr");
    ASSERT_NE(marked->GetDecal(), nullptr);
    EXPECT_TRUE(marked->GetDecal()->IsDynamic());

    mLog.Clear();
    EXPECT_EQ(Make("records/fx/wrongdecal.dbr")->GetDecal(), nullptr);
    EXPECT_TRUE(mLog.LoggedAnywhere("records/fx/notadecal.dbr"));
}

TEST_F(EffectEntityTest, LoadByNameReleasesTheResourceHeldBefore)
{
    BaseResourceManager* effects = mLog.GetEffectResourceManager();
    EffectEntity* entity = Make("records/fx/burst.dbr");
    EXPECT_EQ(effects->GetReferenceCount("fx/burst.fx"), 1);
    entity->Load(std::string("fx/loop.fx"));
    EXPECT_EQ(effects->GetReferenceCount("fx/burst.fx"), 0);
    EXPECT_EQ(effects->GetReferenceCount("fx/loop.fx"), 1);
    // Loading the name already held must not add a reference: taking the new one without giving
    // back the old would make this 2.
    entity->Load(std::string("fx/loop.fx"));
    EXPECT_EQ(effects->GetReferenceCount("fx/loop.fx"), 1);
}

TEST_F(EffectEntityTest, ALoadDropsTheEffectMadeFromTheDefinitionsItReplaces)
{
    // Another entity keeps the one-emitter file loaded, so an update can make its effect at once.
    EffectEntity* single = Place("records/fx/burst.dbr", false);
    ASSERT_NE(single->GetEffect(), nullptr);

    EffectEntity* entity = Place("records/fx/triple.dbr", false);
    Step(entity, 100);
    ASSERT_NE(entity->GetEffect(), nullptr);
    ASSERT_EQ(entity->GetEffect()->GetNumEmitters(), 3);

    // A smaller file, updated before any ReLoad.
    entity->Load(std::string("fx/burst.fx"));
    // Load itself drops the effect and does not wait for an update. The old effect had three
    // emitters while the new file defines one, so keeping it would pair emitters with definitions
    // that are not there.
    EXPECT_EQ(entity->GetEffect(), nullptr);
    ASSERT_TRUE(Step(entity, 100));
    ASSERT_NE(entity->GetEffect(), nullptr);
    EXPECT_EQ(entity->GetEffect()->GetNumEmitters(), 1);
    // One step makes the effect and the next lets it emit before the particles are checked.
    ASSERT_TRUE(Step(entity, 100));
    EXPECT_TRUE(entity->HasActiveParticles());

    // A record without a file leaves no resource, and so no effect, to update.
    entity->Load(*mKit->manager->GetTableDepot().LoadFile("records/fx/nofile.dbr"));
    EXPECT_EQ(entity->GetEffectResource(), nullptr);
    EXPECT_EQ(entity->GetEffect(), nullptr);
    EXPECT_TRUE(Step(entity, 100));
    EXPECT_EQ(entity->GetEffect(), nullptr);
}

TEST_F(EffectEntityTest, TheFirstUpdateMakesTheEffectWithTheEmittingState)
{
    EffectEntity* entity = Make("records/fx/bones.dbr");
    // The file is named before the entity enters the region, and then adding it is enough to make
    // the effect. A file that is not yet loaded and is named later needs a preload, as the next
    // test shows.
    entity->Load(std::string("fx/burst.fx"));
    // Emission is stopped while there is no effect to tell, so the entity has to remember the
    // state and pass it on when the effect is made.
    entity->StopEmitting();
    EXPECT_EQ(entity->GetEffect(), nullptr);
    // Adding it runs its first update.
    ASSERT_TRUE(mRegion.AddEntity(entity, At(&mRegion, Vec3(5, 0, 5)), true, true));
    ASSERT_NE(entity->GetEffect(), nullptr);
    EXPECT_EQ(entity->GetEffect()->GetParentEntity(), entity);
    ASSERT_EQ(entity->GetEffect()->GetNumEmitters(), 1);
    Step(entity, 100);
    EXPECT_FALSE(entity->HasActiveParticles()) << "stopped before the effect was made";

    entity->StartEmitting();
    Step(entity, 100);
    EXPECT_TRUE(entity->HasActiveParticles());
    // The box follows what the effect reported, around the entity.
    const ABBox box = entity->GetRegionBoundingBox(false);
    EXPECT_NEAR(box.center.x, 5.0f, 1.0f);
}

TEST_F(EffectEntityTest, AnEffectLoadedLaterIsMadeOnceItsResourceHasLoadedWithoutForcingIt)
{
    // This record names no file, so placing the entity leaves it without an effect. Nothing in
    // this test has loaded burst.fx yet.
    EffectEntity* entity = Place("records/fx/bones.dbr", false);
    entity->Load(std::string("fx/burst.fx"));
    Step(entity, 100);
    EXPECT_EQ(entity->GetEffect(), nullptr) << "an update never forces the load";
    EXPECT_FALSE(entity->GetEffectResource()->GetIsReadyToUse());

    EXPECT_TRUE(entity->PreLoad(true));
    // PreLoad only asks for the load; waiting here makes sure it is done before the next update.
    mLog.GetResourceLoader()->WaitForIdle();
    EXPECT_FALSE(entity->PreLoad(true)) << "held off after a preload";
    Step(entity, 100);
    ASSERT_NE(entity->GetEffect(), nullptr);
    EXPECT_EQ(entity->GetEffect()->GetParentEntity(), entity);
    Step(entity, 100);
    EXPECT_TRUE(entity->HasActiveParticles());
}

// ---- Finishing ----

TEST_F(EffectEntityTest, ASelfRemovingEntityLeavesOnceEffectAndDecalHaveFinished)
{
    // expectGone is read only where stopAfterwards is false; a stopped case must first outlast the
    // 40 steps and then leave.
    struct Case
    {
        const char* record;
        bool stopAfterwards; // the effect loops until stopped
        bool expectGone;
    } const cases[] = {
        {"records/fx/burst.dbr", false, true},    {"records/fx/marked.dbr", false, true},
        {"records/fx/loop.dbr", false, false},    {"records/fx/loop.dbr", true, true},
        {"records/fx/forever.dbr", false, false}, // a decal of life 0 never completes
        {"records/fx/nofile.dbr", false, false},  // without an effect the test never runs
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.record) + (c.stopAfterwards ? " stopped" : ""));
        EffectEntity* entity = Place(c.record, true);
        ASSERT_NE(entity, nullptr);
        const int steps = RunUntilGone(entity, 40);
        if (!c.stopAfterwards)
        {
            EXPECT_EQ(steps > 0, c.expectGone);
            if (steps > 0)
            {
                // The id no longer finds the entity, but the object is still read here, so this
                // check has to come before Flush at the end of the test.
                EXPECT_EQ(entity->GetRegion(), nullptr) << "left the world before destruction";
            }
            continue;
        }
        ASSERT_EQ(steps, -1) << "a looping effect stays";
        // Once stopped, the loop gives no new particles, so the effect can finish and the entity
        // goes within the next 40 steps.
        entity->StopEmitting();
        EXPECT_GT(RunUntilGone(entity, 40), 0);
    }
    mKit->Flush();
}

TEST_F(EffectEntityTest, ASelfDeletingChildDetachesFromItsParentFirst)
{
    // The parent is made with new and not through Make, so TearDown does not know it and the test
    // itself removes and deletes it.
    auto* parent = static_cast<Entity*>(new PointsEntity());
    ASSERT_TRUE(mRegion.AddEntity(parent, At(&mRegion, Vec3(3, 0, 3)), true, true));
    EffectEntity* child = Make("records/fx/burst.dbr");
    parent->Attach(child, Coords::Identity(), Name::noName, false, false);
    child->MakeSelfDeletingChild();
    EXPECT_TRUE(child->IsSelfDeleting());
    int steps = 0;
    // Only the parent is updated, and it passes the update on to its child. The loop watches the
    // attachment, since the child pointer may be dead by then.
    for (; steps < 40 && parent->GetAttachedEntity(0) != nullptr; ++steps)
    {
        mClock.Advance(100);
        parent->Update(100);
    }
    EXPECT_LT(steps, 40);
    EXPECT_EQ(ObjectManager::Get()->GetObject<EffectEntity>(mPlaced.back()), nullptr);
    mRegion.RemoveEntity(parent, true);
    delete parent;
    mKit->Flush();
}

// ---- Anchors ----

TEST_F(EffectEntityTest, AnchoredEffectsFollowTheParentsPointsTheirOwnPositionOrTheCallersAnchors)
{
    PointsEntity parent;
    ASSERT_TRUE(mRegion.AddEntity(&parent, At(&mRegion, Vec3(10, 0, 10)), true, true));
    EffectEntity* attached = Make("records/fx/anchored.dbr");
    parent.Attach(attached, Coords::Identity(), Name::noName, false, false);
    // 0 ms moves no time but still runs an update, which is where the anchors are set.
    Step(attached, 0);
    ASSERT_NE(attached->GetEffect(), nullptr);
    EXPECT_TRUE(attached->GetEffect()->GetAnchored());
    // The parent stands at x = 10 and its points lie 1 and 2 further along x, hence 11 and 12.
    EXPECT_EQ(attached->GetEffect()->GetAnchor1().position, Vec3(11, 0, 10));
    EXPECT_EQ(attached->GetEffect()->GetAnchor2().position, Vec3(12, 0, 10));

    EffectEntity* alone = Place("records/fx/anchored.dbr", false, Vec3(4, 0, 6));
    Step(alone, 0);
    // With no parent to ask, both anchors fall on the entity's own position.
    EXPECT_EQ(alone->GetEffect()->GetAnchor1().position, Vec3(4, 0, 6));
    EXPECT_EQ(alone->GetEffect()->GetAnchor2().position, Vec3(4, 0, 6));

    // The caller's anchors win, and SetAnchored(false) still leaves the effect anchored.
    EffectEntity* driven = Place("records/fx/burst.dbr", false);
    Step(driven, 0);
    EXPECT_FALSE(driven->GetEffect()->GetAnchored());
    driven->SetAnchor1(WorldVec3(&mRegion, Vec3(1, 2, 3)));
    driven->SetAnchor2(WorldVec3(&mRegion, Vec3(4, 5, 6)));
    driven->SetAnchored(false);
    Step(driven, 100);
    EXPECT_TRUE(driven->GetEffect()->GetAnchored());
    EXPECT_EQ(driven->GetEffect()->GetAnchor1().position, Vec3(1, 2, 3));
    EXPECT_EQ(driven->GetEffect()->GetAnchor2().position, Vec3(4, 5, 6));

    // The parent lives on the stack, so it must leave both the child and the region before it goes
    // out of scope. The child is destroyed by TearDown.
    parent.Detach(attached);
    mRegion.RemoveEntity(&parent, true);
}

// ---- Camera shake ----

TEST_F(EffectEntityTest, TheCameraShakesOnceWhenTheEntityIsFirstInTheWorld)
{
    ShakeRecorder recorder;
    EffectEntity* outside = Make("records/fx/shake.dbr");
    // An update outside a region must not use up the one shake: it has to be still due when the
    // entity is added.
    Step(outside, 100);
    EXPECT_TRUE(recorder.shakes.empty()) << "not in a region yet";

    EXPECT_TRUE(mRegion.AddEntity(outside, At(&mRegion, Vec3(7, 1, 2)), true, true));
    Step(outside, 100);
    Step(outside, 100);
    // Adding the entity and the two steps make several updates in the region, yet exactly one
    // event.
    ASSERT_EQ(recorder.shakes.size(), 1u);
    const CameraShakeEvent& shake = recorder.shakes[0];
    EXPECT_EQ(shake.type, 7);
    // The record gives 0.5 seconds; the event carries milliseconds.
    EXPECT_FLOAT_EQ(shake.duration, 500.0f);
    EXPECT_FLOAT_EQ(shake.strength, 2.5f);
    EXPECT_EQ(shake.position, WorldVec3(&mRegion, Vec3(7, 1, 2)));
    EXPECT_EQ(shake.reserved, 0);

    // An entity without an effect still shakes; one disabled first does not.
    Step(Place("records/fx/nofile.dbr", false), 100);
    EXPECT_EQ(recorder.shakes.size(), 2u);
    EffectEntity* quiet = Make("records/fx/shake.dbr");
    quiet->DisableCameraShake();
    EXPECT_TRUE(mRegion.AddEntity(quiet, At(&mRegion, Vec3()), true, true));
    Step(quiet, 100);
    // The count stays at 2: one shake from the first entity and one from the entity without a
    // file.
    EXPECT_EQ(recorder.shakes.size(), 2u);
}

// ---- Segments ----

TEST_F(EffectEntityTest, DynamicLinesStretchCoincidentPointsAndMissingFlagsEmit)
{
    EffectEntity* entity = Make("records/fx/bones.dbr");
    const mem::vector<SimpleSeg> segments = {
        {Vec3(0, 0, 0), Vec3(3, 4, 0)},
        {Vec3(1, 1, 1), Vec3(1, 1, 1)},
        {Vec3(2, 0, 0), Vec3(2, 0, 1)},
    };
    // One flag for three segments: index 0 takes false, and the two without a flag must emit.
    entity->SetDynamicLines(segments, {false});
    EXPECT_TRUE(entity->HasDynamicLines());
    const mem::vector<EmitterBone>& lines = entity->GetDynamicLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_FLOAT_EQ(lines[0].length, 5.0f);
    EXPECT_FALSE(lines[0].emitFlag);
    // Coincident ends would leave no direction, so the end is moved by 0.001 on each axis; the
    // length becomes 0.001 times the root of 3, about 0.00173.
    EXPECT_EQ(lines[1].endPoint, Vec3(1.001f, 1.001f, 1.001f));
    EXPECT_NEAR(lines[1].length, 0.001f * std::sqrt(3.0f), 1e-6f);
    EXPECT_TRUE(lines[1].emitFlag) << "no flag given";
    EXPECT_TRUE(lines[2].emitFlag);
    for (const EmitterBone& line : lines)
    {
        EXPECT_EQ(line.emitted, 0);
        EXPECT_EQ(line.owed, 0.0f);
    }
    // Empty input clears the earlier segments; it is not ignored.
    entity->SetDynamicLines({}, {});
    EXPECT_TRUE(entity->GetDynamicLines().empty());
}

TEST_F(EffectEntityTest, ParentBonesGiveOneSegmentPerSelectedBoneWithAParent)
{
    // Root at the origin with Hand its child, 1 along x and 2 up in the bind pose.
    GraphicsMesh mesh(nullptr, "meshes/arm.msh", static_cast<GraphicsEngine*>(nullptr));
    const std::string file = BuildMshFile(
        {{kMshChunkBones,
          MshBonePayload(
              {{"Root", 1, 1, Coords::Identity()},
               {"Hand", 0, 0, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(1, 2, 0))}})}});
    // The mesh is fed from memory, past the resource loader, so the loaded state and the result
    // are set by hand afterwards.
    ASSERT_EQ(mesh.Initialize(mesh.GetFileName(), file.data(), int(file.size())), Resource::kInitOk);
    mesh.SetLoadedState(Resource::kLoaded);
    mesh.SetInitResult(Resource::kInitOk);

    auto* actor = ObjectManager::Get()->CreateObjectFromFile<Actor>("records/actor.dbr");
    ASSERT_NE(actor, nullptr);
    mPlaced.push_back(actor->GetObjectId());
    struct Case
    {
        const char* record;
        size_t segments;
    } const cases[] = {
        {"records/fx/bones.dbr", 1},    // Hand; Wing is unknown; Root has no parent
        {"records/fx/allbones.dbr", 1}, // Root and Hand, of which Hand has a parent
        {"records/fx/burst.dbr", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.record);
        EffectEntity* entity = Make(c.record);
        mem::vector<EmitterBone> out;
        EXPECT_FALSE(entity->PullParentBones(out)) << "not attached";
        actor->Attach(entity, Coords::Identity(), Name::noName, false, false);
        EXPECT_FALSE(entity->PullParentBones(out)) << "no mesh";
        actor->GetMeshInstance()->SetMesh(&mesh);
        // A dummy first entry shows that the call appends; the bone's segment is therefore at
        // index 1.
        out.push_back(EmitterBone());
        // An entity that uses no bones still gets true, with no segments added, as the burst case
        // shows.
        ASSERT_TRUE(entity->PullParentBones(out));
        ASSERT_EQ(out.size(), 1 + c.segments) << "appends";
        if (c.segments > 0)
        {
            // A segment runs from the bone at (1, 2, 0) to its parent Root at the origin, so its
            // length is the root of 1 + 4, about 2.236.
            EXPECT_EQ(out[1].startPoint, Vec3(1, 2, 0));
            EXPECT_EQ(out[1].endPoint, Vec3(0, 0, 0));
            EXPECT_FLOAT_EQ(out[1].length, std::sqrt(5.0f));
            EXPECT_TRUE(out[1].emitFlag);
        }
        actor->Detach(entity);
        // Without clearing the mesh, the next case's check for a missing mesh would fail, and the
        // actor would keep a pointer to a mesh that lives on the stack.
        actor->GetMeshInstance()->SetMesh(static_cast<const GraphicsMesh*>(nullptr));
    }
    mKit->Flush();
}

TEST_F(EffectEntityTest, AVisibleEntityAddsItsEmittersAndTheDebugFlagAddsARedBox)
{
    EffectEntity* entity = Place("records/fx/burst.dbr", false);
    Step(entity, 100);
    Step(entity, 100);
    ASSERT_TRUE(entity->HasActiveParticles());
    DebugRenderManager* debug = DebugRenderManager::Get();
    debug->Enable();
    // A hidden entity adds neither its emitters nor a box, even with the debug flag set;
    // kVisibilityNoAttached still draws the entity itself.
    struct Case
    {
        Visibility visibility;
        uint32_t flags;
        size_t renderables, boxes;
    } const cases[] = {
        {kVisibilityVisible, kRenderAll, 1, 0},
        {kVisibilityNoAttached, kRenderAll | kRenderDebug, 1, 1},
        {kVisibilityHidden, kRenderAll | kRenderDebug, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.visibility));
        // The queue belongs to a shared manager and would carry the boxes of one case into the
        // next.
        debug->ClearQueue();
        entity->SetVisibility(c.visibility);
        GraphicsScene scene(Graphics()->GetCanvas()->GetSceneRenderer());
        scene.SetRenderFlags(c.flags);
        entity->AddToScene(scene, nullptr);
        EXPECT_EQ(scene.GetRenderables().size(), c.renderables);
        ASSERT_EQ(debug->GetQueuedBoxes().size(), c.boxes);
        if (c.boxes > 0)
        {
            EXPECT_EQ(debug->GetQueuedBoxes()[0].color, Color(1, 0, 0, 1));
            EXPECT_EQ(debug->GetQueuedBoxes()[0].box.center, entity->GetRegionBoundingBox(false).center);
        }
    }
    debug->ClearQueue();
    DebugRenderManager::Destroy();
}

// ---- Picking and bounds ----

TEST_F(EffectEntityTest, OnlyTheEditorPicksTheUnitSphereAtThePosition)
{
    EffectEntity* entity = Place("records/fx/burst.dbr", false, Vec3(5, 0, 5));
    // The sphere of radius 1 sits at x = 5 and the ray comes from x = 0 along +x, so it enters at
    // distance 5 - 1 = 4, at (4, 0, 5).
    const Ray ray(Vec3(0, 0, 5), Vec3(1, 0, 0));
    struct Case
    {
        bool editor;
        PhysicsSurface surface;
        float distance;
    } const cases[] = {
        {true, PhysicsSurface(1), 4.0f},
        {true, PhysicsSurface(0), std::numeric_limits<float>::infinity()},
        {false, PhysicsSurface(1), std::numeric_limits<float>::infinity()},
    };
    for (const Case& c : cases)
    {
        mLog.SetEditorMode(c.editor);
        // A distance still infinite means no hit, so each case needs a fresh Intersection. The
        // editor ray with surface 0 must miss as well.
        Intersection hit;
        entity->GetIntersection(ray, hit, c.surface, false);
        EXPECT_FLOAT_EQ(hit.distance, c.distance) << c.editor << " " << int(c.surface);
        if (std::isfinite(c.distance))
        {
            EXPECT_EQ(hit.point, Vec3(4, 0, 5));
            EXPECT_EQ(hit.surface, PhysicsSurface(0));
        }
    }
    mLog.SetEditorMode(false);

    // Before the effect has reported a box, a unit box around the position.
    EffectEntity* fresh = Make("records/fx/burst.dbr");
    // Made but not placed, so no update has run and there is no effect to report a box.
    fresh->UpdateBoundingBox();
    EXPECT_EQ(fresh->GetRegionBoundingBox(false).halfExtents, Vec3(1, 1, 1));
    EXPECT_GT(entity->CalculateMemoryUsage(), unsigned(sizeof(EffectEntity)));
}
