// Mesh instances: the references they hold, their timelines, see-through sections, bounds, pose,
// ray queries and the two byte forms of their state.
#include "mesh/graphicsmeshinstance.h"

#include "engine/math/frustum.h"
#include "engine/math/mathconstants.h"
#include "engine/math/ray.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/mathexpect.h"
#include "fixtures/wirebytes.h"
#include "fx/effectentity.h"
#include "io/baseresourcemanager.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "lib/anmwriter.h"
#include "lib/mshwriter.h"
#include "lib/physicsmeshwriter.h"
#include "mesh/graphicsanim.h"
#include "net/netpacket.h"
#include "net/netpacketbuffer.h"
#include "net/packettype.h"
#include "render/gmieffect.h"
#include "render/graphicsengine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;
using test::ExpectNear;

namespace
{

// One headless graphics engine per test, for the managers the instance loads from.
class MeshInstanceTest : public ::testing::Test
{
protected:
    // Starts an engine without window or sound and insists on its graphics engine, because the
    // tests reach the resource managers through gEngine. When the assertion fails, the test body
    // is not run.
    void SetUp() override
    {
        mLog.Initialize(nullptr, test::HeadlessSettings(), false, nullptr, std::string(), false, true,
                        "nosound", false, false);
        ASSERT_NE(gEngine->GetGraphicsEngine(), nullptr);
    }
    // Runs after the test body has ended, so the instances and meshes declared there are already
    // destroyed and have given their references back while the managers still existed.
    void TearDown() override { mLog.Shutdown(); }

    // References held on the named resource of that manager; -1 when it was never made.
    static int Held(BaseResourceManager* (GraphicsEngine::*manager)() const, const char* name)
    {
        // The difference between 0 and -1 matters to the tests: 0 says that the resource was
        // requested and later released, while a resource the instance never asked for would give
        // -1 and fail the comparison.
        return (gEngine->GetGraphicsEngine()->*manager)()->GetReferenceCount(name);
    }

    // A loaded mesh of three face sets in the sections "Body", "FadeIn" and "NoTransparency", its
    // box (-1, 0, -1) to (1, 4, 1); with bones, a two-bone skeleton (its root turned a quarter
    // about z) and two hit boxes, one of them a "BlockLOS" box.
    static std::unique_ptr<GraphicsMesh> Mesh(bool skinned, bool physical = false)
    {
        std::vector<MshChunk> chunks;
        // Only the ray test asks for this chunk. The wall lies at x 0, behind the front of the hit
        // boxes for a ray coming from -x, so the distance found tells which of the two was met.
        if (physical)
        {
            // A wall in the plane x 0 of surface kind 3.
            PhysicsMeshSource wall;
            wall.vertices = {Vec3(0, -5, -5), Vec3(0, 5, -5), Vec3(0, 0, 5)};
            wall.faces = {{{0, 1, 2}, PhysicsSurface(3)}};
            chunks.push_back({kMshChunkPhysics, WritePhysicsMesh(wall, 1)});
        }
        if (skinned)
        {
            chunks.push_back({kMshChunkBones, MshBonePayload({{"Root", 1, 1, Turned(Vec3())},
                                                              {"Hand", 0, 0, Turned(Vec3(0, 2, 0))}})});
            // Body reaches from y 0 to 2 and BlockLOS from 2.25 to 2.75. The gap lets a level ray
            // at height 1 or 2.5 meet exactly one of them.
            chunks.push_back({kMshChunkHitBoxes,
                              MshHitBoxPayload({{"Body", Vec3(0.5f, 1, 0.5f), Translation(Vec3(0, 1, 0)), -1},
                                                {"BlockLOS", Vec3(0.25f, 0.25f, 0.25f),
                                                 Translation(Vec3(0, 2.5f, 0)), -1}})});
        }
        const Vec3 up(0, 1, 0);
        chunks.push_back({kMshChunkVertices,
                          MshVertexPayload(MshStaticVertices({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 0, 1)},
                                                             {up, up, up}))});
        // The same triangle is listed three times so that each face set has a face of its own, one
        // for each of the three sections named below.
        chunks.push_back(
            {kMshChunkFaces, MshFacePayload({{0, 1, 2}, {0, 1, 2}, {0, 1, 2}},
                                            {MshFaceSet{0, 0, 1, 0, {}, {}}, MshFaceSet{0, 1, 1, 1, {}, {}},
                                             MshFaceSet{0, 2, 1, 2, {}, {}}})});
        chunks.push_back({kMshChunkMaterials, MshMaterialPayload({MshMaterial{}})});
        // Far larger than the triangle and higher than the hit boxes, so a test can tell from the
        // numbers which of the three a box was taken from.
        chunks.push_back({kMshChunkBoundingBox, MshBoundingBoxPayload(Vec3(-1, 0, -1), Vec3(1, 4, 1))});
        chunks.push_back({kMshChunkSections, MshSectionPayload({"Body", "FadeIn", "NoTransparency"})});
        auto mesh =
            std::make_unique<GraphicsMesh>(nullptr, skinned ? "meshes/skinned.msh" : "meshes/static.msh",
                                           static_cast<GraphicsEngine*>(nullptr));
        const std::string file = BuildMshFile(chunks);
        EXPECT_EQ(mesh->Initialize(mesh->GetFileName(), file.data(), int(file.size())), Resource::kInitOk);
        // Initialize is called directly here instead of through a resource manager, so the result
        // and the loaded state are set by hand. Mesh queries such as the triangle gathering answer
        // only when the state is loaded.
        mesh->SetInitResult(Resource::kInitOk);
        mesh->SetLoadedState(Resource::kLoaded);
        return mesh;
    }
    static Coords Translation(const Vec3& at)
    {
        return Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), at);
    }
    // A quarter turn about z, placed at the point.
    static Coords Turned(const Vec3& at) { return Coords(Vec3(0, 1, 0), Vec3(-1, 0, 0), Vec3(0, 0, 1), at); }

    // Serves both as the engine behind gEngine and as the record of what was logged, which the
    // state test searches.
    test::CapturingEngine mLog;
};

// ---- References -----------------------------------------------------------------------------

TEST_F(MeshInstanceTest, EveryReferenceIsReleasedOnceThroughSetReplaceCopyAndDestruction)
{
    using G = GraphicsEngine;
    // One row for each resource, with the manager that counts it and the count expected at two
    // moments. Glow textures have 1 in both columns, since a copy does not take them.
    struct Reference
    {
        BaseResourceManager* (G::*manager)() const;
        const char* name;
        int whileOne;  // the source alone
        int whileCopy; // the source and its copy
    };
    const Reference held[] = {
        {&G::GetMeshManager, "meshes/a.msh", 1, 2},
        {&G::GetShaderManager, "shaders/dbr.ssh", 1, 2},
        {&G::GetShaderManager, "shaders/transparent.ssh", 1, 2},
        {&G::GetShaderManager, "shaders/dbroverride.ssh", 1, 2},
        {&G::GetShaderManager, "shaders/override.ssh", 1, 2},
        {&G::GetTextureManager, "base2.tex", 1, 2},
        {&G::GetTextureManager, "bump.tex", 1, 2},
        {&G::GetTextureManager, "spec.tex", 1, 2},
        {&G::GetTextureManager, "glow.tex", 1, 1},
        {&G::GetTextureManager, "baselist.tex", 1, 2},
        {&G::GetTextureManager, "speclist.tex", 1, 2},
        {&G::GetTextureManager, "glowlist.tex", 1, 1},
        {&G::GetTextureManager, "dissolve.tex", 1, 2},
        // Replaced before the copy: released at once.
        {&G::GetTextureManager, "base.tex", 0, 0},
    };
    // The column is passed as a pointer to member, so the same loop checks the table against
    // either expected count.
    auto expectAll = [&](int Reference::*column, const char* when)
    {
        for (const Reference& h : held)
        {
            EXPECT_EQ(Held(h.manager, h.name), h.*column) << h.name << " " << when;
        }
    };
    {
        // Lives in a block of its own so that its destructor has run before the last loop counts
        // the references.
        GraphicsMeshInstance source;
        source.SetMesh("meshes/a.msh");
        source.SetDbrShader("shaders/dbr.ssh");
        source.SetDbrShader("shaders/dbr.ssh"); // a second set gives the first reference back
        source.SetTransparentDbrShader("shaders/transparent.ssh");
        source.SetTransparentDbrShader("shaders/transparent.ssh");
        source.SetDbrOverrideShader("shaders/dbroverride.ssh");
        source.SetOverrideShader("shaders/override.ssh");
        source.SetBaseTexture("base.tex");
        // Replacing gives back the reference on base.tex, which is why its row expects 0 while the
        // source is still alive.
        source.SetBaseTexture("base2.tex");
        source.SetBumpTexture("bump.tex");
        source.SetSpecTexture("spec.tex");
        source.SetGlowTexture("glow.tex");
        // Setting entry 2 of an empty list makes it three long and leaves entries 0 and 1 null.
        // Lists and single textures are separate: this does not replace base2.tex.
        source.SetBaseTexture("baselist.tex", 2);
        source.SetSpecTexture("speclist.tex", 0);
        source.SetGlowTexture("glowlist.tex", 1);
        // The colour comes in as bytes and is kept as fractions of 255, so 128 turns into 0.50196.
        // The dissolve texture is one more reference to be counted.
        source.BeginDissolve(255, 128, 0, 1.0f, "dissolve.tex", false);
        source.SetScale(Vec3(2, 2, 2));
        expectAll(&Reference::whileOne, "set");
        EXPECT_EQ(source.GetBaseTexturesSize(), 3u);
        EXPECT_EQ(source.GetBaseTexture(0u), nullptr);
        EXPECT_EQ(source.GetBaseTextureName(2), "baselist.tex");
        // An index past the end answers with an empty name instead of reading outside the list.
        EXPECT_EQ(source.GetBaseTextureName(7), "");
        ExpectNear(
            Vec3(source.GetDissolve().color.r, source.GetDissolve().color.g, source.GetDissolve().color.b),
            Vec3(1, 0.50196f, 0), "dissolve colour from bytes");
        {
            // The copy takes references of its own on what it shares, so each shared row rises to
            // 2 and both objects can release independently.
            GraphicsMeshInstance copy(source);
            expectAll(&Reference::whileCopy, "copied");
            EXPECT_EQ(copy.GetScale(), Vec3(1, 1, 1)) << "scale is not taken";
            EXPECT_EQ(copy.GetGlowTexture(), nullptr) << "glow is not taken";
            EXPECT_EQ(copy.GetGlowTexturesSize(), 0u);
            EXPECT_EQ(copy.GetBaseTexturesSize(), 3u) << "the list grows to the source's length";
            EXPECT_EQ(copy.GetDissolve().color, Color(1, 0, 0, 1)) << "the dissolve colour is not taken";
            EXPECT_TRUE(copy.GetIsDissolving());

            // Assigning onto an instance that holds references gives them back first.
            GraphicsMeshInstance holder;
            // Three references the source does not have. An assignment that only overwrote the
            // pointers would leave these counts at 1 for good.
            holder.SetMesh("meshes/b.msh");
            holder.SetOverrideShader("shaders/old.ssh");
            holder.SetBaseTexture("old.tex", 0);
            holder = source;
            EXPECT_EQ(Held(&G::GetMeshManager, "meshes/b.msh"), 0);
            EXPECT_EQ(Held(&G::GetShaderManager, "shaders/old.ssh"), 0);
            EXPECT_EQ(Held(&G::GetTextureManager, "old.tex"), 0);
            // One each for the source, the copy and the holder.
            EXPECT_EQ(Held(&G::GetMeshManager, "meshes/a.msh"), 3);
        }
        expectAll(&Reference::whileOne, "copies gone");
        source.ClearBaseTextures();
        EXPECT_EQ(Held(&G::GetTextureManager, "baselist.tex"), 0);
        EXPECT_EQ(source.GetBaseTexturesSize(), 0u);
        // Filled again after the clearing, so that the destructor too has a list entry to release;
        // otherwise the final count for baselist.tex would only repeat the one above.
        source.SetBaseTexture("baselist.tex", 2);
    }
    for (const Reference& h : held)
    {
        EXPECT_EQ(Held(h.manager, h.name), 0) << h.name << " destroyed";
    }
}

// ---- Timelines ------------------------------------------------------------------------------

class RecordingEffect : public GMIEffect
{
public:
    // Writes each call into a list the test owns. The list is held by reference, so it must
    // outlive the instance, whose destructor still deletes an effect and adds a last entry.
    RecordingEffect(GraphicsMeshInstance* instance, std::vector<std::string>& log, const char* name)
        : GMIEffect(instance, nullptr, 0), mLog(log), mName(name)
    {
    }
    ~RecordingEffect() override { mLog.push_back(mName + " deleted"); }
    void Update(int ms) override { mLog.push_back(mName + " update " + std::to_string(ms)); }
    void CleanParent() override { mLog.push_back(mName + " clean"); }
    // Left out of the log on purpose of the order test: nothing there expects an entry from it.
    void BeginFinishing() override {}

private:
    std::vector<std::string>& mLog;
    std::string mName;
};

// Runs each timeline in steps of 400 ms and checks the parameter after every step. Fades run from
// 1 to 0 and dissolves from 0 to 1, and the "un" forms run back.
TEST_F(MeshInstanceTest, DissolvesAndFadesFollowTheirTimelinesAndEndOnTheirFirstStepWithoutDuration)
{
    enum Start
    {
        kFade,
        kUnFade,
        kDissolve,
        kUnDissolve,
    };
    struct Case
    {
        const char* what;
        Start start;
        float seconds;
        // Also sets the number of updates: the timeline must still be running before each listed
        // value and be over after the last one.
        std::vector<float> params; // after each 400 ms update
        bool faded;
        bool dissolved;
    };
    // Fades and dissolves end differently. A one-second fade gives 1 - 0.4 = 0.6, then 0.2, then
    // -0.2, and only the fourth update sets it to 0 and ends it. A dissolve reaches 0.8 and is
    // held at 1 and ended by the third update. Without a positive duration one update goes
    // straight to the end value, which also avoids a division by zero.
    const Case cases[] = {
        {"fade", kFade, 1.0f, {0.6f, 0.2f, -0.2f, 0.0f}, true, false},
        {"unfade", kUnFade, 1.0f, {0.4f, 0.8f, 1.2f, 1.0f}, false, false},
        {"dissolve", kDissolve, 1.0f, {0.4f, 0.8f, 1.0f}, false, true},
        {"undissolve", kUnDissolve, 1.0f, {0.6f, 0.2f, 0.0f}, false, false},
        {"fade of no duration", kFade, 0.0f, {0.0f}, true, false},
        {"fade of negative duration", kFade, -1.0f, {0.0f}, true, false},
        {"unfade of no duration", kUnFade, 0.0f, {1.0f}, false, false},
        {"dissolve of no duration", kDissolve, 0.0f, {1.0f}, false, true},
        {"undissolve of no duration", kUnDissolve, 0.0f, {0.0f}, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GraphicsMeshInstance instance;
        switch (c.start)
        {
        case kFade:
            instance.BeginFade(0, 0, 0, c.seconds);
            break;
        case kUnFade:
            instance.BeginUnFade(0, 0, 0, c.seconds);
            break;
        case kDissolve:
            instance.BeginDissolve(0, 0, 0, c.seconds, "", false);
            break;
        case kUnDissolve:
            instance.BeginUnDissolve(0, 0, 0, c.seconds, "", false);
            break;
        }
        // The two kinds keep their progress in different places, so this chooses which parameter
        // is read after the update.
        const bool fades = c.start == kFade || c.start == kUnFade;
        for (size_t i = 0; i < c.params.size(); ++i)
        {
            // A running fade also answers through the dissolving queries, so this check holds for
            // all four ways to start.
            EXPECT_TRUE(instance.GetIsDissolving() || instance.GetIsUnDissolving()) << "before update " << i;
            Vec3 motion;
            instance.Update(400, motion, false);
            const float param = fades ? instance.GetFade().param : instance.GetDissolveParam();
            EXPECT_NEAR(param, c.params[i], 1e-5f) << "update " << i;
            EXPECT_FALSE(std::isnan(param));
        }
        EXPECT_FALSE(instance.GetIsDissolving() || instance.GetIsUnDissolving()) << "over";
        EXPECT_EQ(instance.GetIsFaded(), c.faded);
        EXPECT_EQ(instance.GetIsDissolved(), c.dissolved);
    }
}

// Follows three effects through the instance, which takes ownership of them. A replaced or removed
// effect is told to let go of its parent at once but is deleted only in the next update, so it
// still exists in between.
TEST_F(MeshInstanceTest, EffectsAreRetiredThenDeletedAtTheNextUpdateAndMotionStaysStillWithoutAnimation)
{
    std::vector<std::string> log;
    {
        GraphicsMeshInstance instance;
        instance.InstallGMIEffect(new RecordingEffect(&instance, log, "first"));
        instance.InstallGMIEffect(new RecordingEffect(&instance, log, "second"));
        EXPECT_EQ(log, (std::vector<std::string>{"first clean"}));
        // Starts with a value that is not zero to show that Update writes the motion even when no
        // animation plays.
        Vec3 motion(5, 5, 5);
        instance.Update(16, motion, false);
        EXPECT_EQ(motion, Vec3()) << "nothing plays";
        // Retires the second effect. The following update deletes it and has no effect left to
        // update, so the log gains only "second deleted".
        instance.RemoveEffect();
        EXPECT_EQ(instance.GetEffect(), nullptr);
        instance.Update(16, motion, false);
        instance.InstallGMIEffect(new RecordingEffect(&instance, log, "third"));
    }
    // In the first update the new effect is updated before the retired one is deleted. The third
    // is still installed when the instance goes, so it is deleted without being cleaned first.
    EXPECT_EQ(log, (std::vector<std::string>{"first clean", "second update 16", "first deleted",
                                             "second clean", "second deleted", "third deleted"}));
}

// Checks that Update reports the root's movement as a speed in the mesh's object space, with the
// turn applied before the scale.
TEST_F(MeshInstanceTest, RootMotionIsTurnedByTheRootsBindFrameAndScaled)
{
    // The root walks 1 unit a frame along its x at 10 frames a second: 10 units a second.
    AnmFile walk;
    walk.frameRate = 10;
    AnmTrack root{"Root", {}};
    // Eleven keys make ten steps of a tenth of a second, so the walk lasts one second and the 110
    // ms played below stay well inside it.
    for (int f = 0; f < 11; ++f)
    {
        AnmKey key;
        key.translation = Vec3(float(f), 0, 0);
        root.keys.push_back(key);
    }
    walk.tracks.push_back(root);
    const std::string bytes = BuildAnmFile(walk);
    // Declared outside the loop because each instance's channel is given its address and must find
    // it alive.
    GraphicsAnim anim(nullptr, "anims/walk.anm");
    ASSERT_EQ(anim.Initialize(anim.GetFileName(), bytes.data(), int(bytes.size())), Resource::kInitOk);

    const std::unique_ptr<GraphicsMesh> mesh = Mesh(true);
    struct Case
    {
        const char* what;
        Vec3 scale;
        Vec3 motion;
    };
    // The root's bind frame carries x onto y, so (10, 0, 0) becomes (0, 10, 0). With scale (3, 2,
    // 1) the result is 20, from the y component; scaling before the turn would have given 30.
    const Case cases[] = {
        {"turned onto the root's y axis", Vec3(1, 1, 1), Vec3(0, 10, 0)},
        {"then scaled", Vec3(3, 2, 1), Vec3(0, 20, 0)},
    };
    for (const Case& c : cases)
    {
        GraphicsMeshInstance instance;
        instance.SetMesh(mesh.get());
        instance.SetScale(c.scale);
        instance.GetAnimChannel(0)->PlayAnimation(&anim, true, 1.0f, 0);
        EXPECT_TRUE(instance.GetIsPlayingAnimation());
        Vec3 motion;
        instance.Update(10, motion, false);
        // Replaces the motion of the first update. The root moves 1 unit in these 100 ms, yet 10
        // is expected, since the result is per second and does not depend on the step length.
        instance.Update(100, motion, false);
        ExpectNear(motion, c.motion, c.what);
        EXPECT_TRUE(instance.IsAnimationValid());
    }
}

// An instance caches the entities its mesh creates when it is first updated, and must let go of
// them as often as it took them: once for each mesh set, however many frames ran.
TEST_F(MeshInstanceTest, TheMeshsEntityRecordsAreCachedOnceAndReleasedWithTheMesh)
{
    DatabaseWriter writer;
    writer.AddTextRecord("records/spark.dbr", "Class,EffectEntity,");
    GAME::test::EntityWorld kit(writer);
    const std::unique_ptr<GraphicsMesh> mesh = Mesh(false);
    // Puts the record name straight into the mesh information, so no information text has to be
    // written into the mesh file.
    mesh->GetMIFDataForWriting().creationEntities = {"records/spark.dbr"};
    // Counts the effect entities alive in the object manager; the single record above is of that
    // class, so 1 means cached and 0 means released.
    auto cached = [&kit]
    {
        mem::vector<const Object*> live;
        kit.manager->GetObjectList(live);
        return std::count_if(live.begin(), live.end(), [](const Object* o) { return IsA<EffectEntity>(o); });
    };
    {
        GraphicsMeshInstance instance;
        instance.SetMesh(mesh.get());
        EXPECT_EQ(cached(), 0) << "not before the first update";
        Vec3 motion;
        // Several updates, so that caching again on each frame would take more references than the
        // one release gives back.
        for (int frame = 0; frame < 3; ++frame)
        {
            instance.Update(16, motion, false);
        }
        EXPECT_EQ(cached(), 1);
        // The cast selects the overload that takes a mesh; a bare nullptr could also stand for a
        // file name.
        instance.SetMesh(static_cast<const GraphicsMesh*>(nullptr));
        kit.Flush();
        EXPECT_EQ(cached(), 0) << "one release for the one cache entry";
        // Setting the mesh again must also reset the "already cached" state, or the next update
        // would cache nothing.
        instance.SetMesh(mesh.get());
        instance.Update(16, motion, false);
        EXPECT_EQ(cached(), 1);
    }
    kit.Flush();
    EXPECT_EQ(cached(), 0) << "released with the instance";
}

// ---- See-through sections -------------------------------------------------------------------

TEST_F(MeshInstanceTest, BlockingSectionsFadeToTheFloorAndSnapBackOnceFree)
{
    const std::unique_ptr<GraphicsMesh> mesh = Mesh(false);
    GraphicsMeshInstance instance;
    instance.SetMesh(mesh.get());
    Frustum everything;
    // A frustum of one plane is a half space. This one holds everything above y -1000 and so the
    // whole mesh; the one called away further down begins at y 1000 and holds none of it.
    everything.AddPlane(Plane(Vec3(0, 1, 0), 1000.0f));
    struct Frame
    {
        bool blocking;
        int ms;
        float minOpacity;
        float body;   // section 0
        float fadeIn; // section 1, as drawn: inverted
        bool transparent;
    };
    // The numbers follow one another: 1 drops to 0.75, then 0.75 - 100 x 0.004 = 0.35, then -0.05
    // is held at the floor 0.2. Once free, 0.2 + 50 x 0.004 = 0.4, and the next 0.8 is past 0.75
    // and becomes 1. Section 1 shows one minus the same value.
    const Frame frames[] = {
        {true, 16, 0.2f, 0.75f, 0.25f, true},  // drops to 0.75 at once
        {true, 100, 0.2f, 0.35f, 0.65f, true}, // then 0.004 per millisecond
        {true, 100, 0.2f, 0.2f, 0.8f, true},   // down to the floor
        {false, 50, 0.2f, 0.4f, 0.6f, true},   // free: climbs at the same rate
        {false, 100, 0.2f, 1.0f, 0.0f, false}, // and snaps to 1 on reaching 0.75
    };
    for (size_t i = 0; i < std::size(frames); ++i)
    {
        const Frame& f = frames[i];
        if (f.blocking)
        {
            // Marks the sections for this frame only. UpdateSectionOpacities uses up the mark, so
            // a frame without this call counts as free, and the call has to come before the
            // update.
            instance.SetTransparency(everything, nullptr, Color(), false);
        }
        instance.UpdateSectionOpacities(f.ms, f.minOpacity);
        EXPECT_NEAR(instance.GetSectionOpacity(0), f.body, 1e-5f) << "frame " << i;
        EXPECT_NEAR(instance.GetSectionOpacity(1), f.fadeIn, 1e-5f) << "frame " << i;
        EXPECT_EQ(instance.GetSectionOpacity(2), 1.0f) << "\"NoTransparency\" never fades, frame " << i;
        // At rest the "FadeIn" section is drawn with opacity 0, yet the instance does not count as
        // transparent: what decides is the value before the inversion.
        EXPECT_EQ(instance.IsTransparent(), f.transparent) << "frame " << i;
    }
    EXPECT_EQ(instance.GetNumSections(), 3u);
    EXPECT_EQ(instance.GetSectionOpacity(7), 1.0f) << "outside the list";

    // Hit boxes decide for a skinned mesh: none meets a frustum far away, so nothing is marked.
    const std::unique_ptr<GraphicsMesh> skinned = Mesh(true);
    GraphicsMeshInstance tested;
    tested.SetMesh(skinned.get());
    Frustum away;
    away.AddPlane(Plane(Vec3(0, 1, 0), -1000.0f));
    tested.SetTransparency(away, nullptr, Color(), true);
    // The section list is made when a mesh is first marked, so a length of 0 shows that the test
    // against the hit boxes stopped the call early.
    EXPECT_EQ(tested.GetNumSections(), 0u);
    tested.SetTransparency(everything, nullptr, Color(), true);
    tested.UpdateSectionOpacities(16, 0.5f);
    EXPECT_TRUE(tested.IsTransparent());
}

// ---- Bounds and pose ------------------------------------------------------------------------

TEST_F(MeshInstanceTest, TheBoxComesFromHitBoxesTheMeshBoxOrRestoredState)
{
    const std::unique_ptr<GraphicsMesh> plain = Mesh(false);
    const std::unique_ptr<GraphicsMesh> skinned = Mesh(true);
    // The scale is (2, 1, 1) in each case, so a doubled x tells whether a box was scaled. The
    // unloaded extent 3 becomes 6 along x, the mesh box's 1 becomes 2 and the hit boxes' 0.5
    // becomes 1, while the restored box keeps its 1.
    struct Case
    {
        const char* what;
        const GraphicsMesh* mesh;
        bool restored;
        Vec3 centre;
        Vec3 half;
    };
    // The hit boxes span (-0.5, 0, -0.5) to (0.5, 2.75, 0.5); the mesh box (-1, 0, -1) to (1, 4, 1).
    const Case cases[] = {
        {"no mesh: the unloaded extents", nullptr, false, Vec3(0, 0, 0), Vec3(6, 3, 3)},
        {"the mesh box, scaled", plain.get(), false, Vec3(0, 2, 0), Vec3(2, 2, 1)},
        {"the union of the hit boxes, scaled", skinned.get(), false, Vec3(0, 1.375f, 0),
         Vec3(1, 1.375f, 0.5f)},
        {"a restored box stays", plain.get(), true, Vec3(7, 8, 9), Vec3(1, 2, 3)},
        {"hit boxes replace a restored box", skinned.get(), true, Vec3(0, 1.375f, 0), Vec3(1, 1.375f, 0.5f)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GraphicsMeshInstance instance;
        instance.SetUnloadedBoundingBoxExtents(3.0f);
        instance.SetScale(Vec3(2, 1, 1));
        instance.SetMesh(c.mesh);
        if (c.restored)
        {
            // A second instance is used only to produce a saved record with a known box, which
            // then goes through the normal restore path.
            GraphicsMeshInstance saved;
            saved.SetUnloadedBoundingBoxExtents(1.0f);
            saved.objectSpaceBox = ABBox(Vec3(7, 8, 9), Vec3(1, 2, 3));
            BinaryWriter writer;
            saved.SaveState(writer);
            BinaryReader reader(writer.GetBuffer(), writer.GetLength());
            ASSERT_TRUE(instance.RestoreState(reader));
        }
        // Asks for a fresh computation after the restore, which is what would overwrite the
        // restored box. For a mesh without hit boxes it must not; with hit boxes the box is
        // computed from them again.
        instance.UpdateBoundingBox(false);
        ExpectNear(instance.GetObjectSpaceBoundingBox().center, c.centre, "centre");
        ExpectNear(instance.GetObjectSpaceBoundingBox().halfExtents, c.half, "half extents");
    }

    // The region boxes: turned a quarter about z and moved.
    GraphicsMeshInstance placed;
    placed.SetMesh(plain.get());
    placed.SetObjectToRegionCoords(Turned(Vec3(10, 0, 0)));
    // The mesh box has its centre at (0, 2, 0). The turn carries y onto -x, giving (-2, 0, 0), and
    // the move adds 10 along x.
    ExpectNear(placed.GetRegionSpaceABBox().center, Vec3(8, 0, 0), "centre carried as a point");
    // The half extents (1, 2, 1) swap x and y under the quarter turn and stay positive, although
    // the turned y axis points to -x.
    ExpectNear(placed.GetRegionSpaceABBox().halfExtents, Vec3(2, 1, 1), "extents turned");
    ExpectNear(placed.GetRegionSpaceOBBox().xAxis, Vec3(0, 1, 0), "oriented box takes the axes");
    ExpectNear(placed.GetRegionSpaceOBBox().halfExtents, Vec3(1, 2, 1), "oriented box keeps its extents");
    EXPECT_EQ(placed.GetRenderPassBoundingBox().center, placed.GetRegionSpaceABBox().center);
}

// Gives the bones frames in object space and expects the instance to work out the transforms each
// bone needs. Composing those again through the mesh must return the given frames.
TEST_F(MeshInstanceTest, APoseFromObjectSpaceReproducesTheObjectSpaceFrames)
{
    const std::unique_ptr<GraphicsMesh> mesh = Mesh(true);
    GraphicsMeshInstance instance;
    instance.SetMesh(mesh.get());
    const Name root = Name::Create("Root");
    const Name hand = Name::Create("Hand");
    SkeletalPose objectPose;
    objectPose.SetBoneCoords(root, Coords(Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(1, 2, 3)));
    // Hand is a child of Root, so its own transform depends on Root's frame. Both frames are
    // turned and moved, so that leaving out the parent or the bind frame would show.
    objectPose.SetBoneCoords(hand, Coords(Vec3(1, 0, 0), Vec3(0, 0, 1), Vec3(0, -1, 0), Vec3(-4, 5, 6)));
    instance.SetPoseFromObjectSpace(objectPose);
    for (const Name& bone : {root, hand})
    {
        ExpectNear(mesh->GetAbsCoords(instance.GetSkeletalPose(), bone), objectPose.GetBoneCoords(bone),
                   "bone frame in object space");
    }

    // With a frame, a root takes its object-space entry as its own transform.
    instance.SetPoseFromObjectSpace(objectPose, Translation(Vec3(0, 1, 0)));
    // Reads the pose's own entry for the root, not the composed frame: in this form the bind frame
    // is not taken out of it.
    ExpectNear(instance.GetSkeletalPose().GetBoneCoords(root), objectPose.GetBoneCoords(root),
               "root as given");

    // The skinning transforms follow the pose; a mesh without bones has none.
    instance.UpdatePose(nullptr, true);
    ASSERT_NE(instance.GetBoneCoords(), nullptr);
    const std::unique_ptr<GraphicsMesh> plain = Mesh(false);
    GraphicsMeshInstance unboned;
    unboned.SetMesh(plain.get());
    unboned.PrepareForRendering();
    EXPECT_EQ(unboned.GetBoneCoords(), nullptr);
    // The pose counts as set up even though there are no bone transforms to compute, so a caller
    // cannot take a null array to mean that preparation is still due.
    EXPECT_TRUE(unboned.IsPoseSetUp());
}

// ---- Queries --------------------------------------------------------------------------------

TEST_F(MeshInstanceTest, RaysMeetHitBoxesOrTheBoxAndOnlyBlockLOSBoxesBlockTheView)
{
    const std::unique_ptr<GraphicsMesh> plain = Mesh(false);
    const std::unique_ptr<GraphicsMesh> skinned = Mesh(true);
    const std::unique_ptr<GraphicsMesh> physical = Mesh(true, true);
    // Both rays start at x -10 and have unit direction, so the distance to a surface at x is 10 +
    // x. Doubled along x, the mesh box begins at -2, the body box at -1 and the line-of-sight box
    // at -0.5, which gives 8, 9 and 9.5.
    const Ray across(Vec3(-10, 1, 0), Vec3(1, 0, 0));  // through the body box only
    const Ray high(Vec3(-10, 2.5f, 0), Vec3(1, 0, 0)); // through the line-of-sight box
    struct Case
    {
        const char* what;
        const GraphicsMesh* mesh;
        Ray ray;
        PhysicsSurface surface;
        float distance;
        // Defaults to no surface, so only the rows that meet the physics mesh have to name one.
        PhysicsSurface found = kNoPhysicsSurface;
    };
    // The ray at height 3.5 passes over the hit boxes but inside the mesh box, which reaches 4;
    // its miss shows that a mesh with hit boxes does not fall back to its box. The physics mesh
    // answers 10 although the body box is nearer at 9, since it is asked first and its answer
    // stands. Surface 0 still finds the wall of kind 3.
    const Case cases[] = {
        {"no mesh", nullptr, across, kNoPhysicsSurface, kInfinity},
        {"the box, scaled by 2 along x", plain.get(), across, kNoPhysicsSurface, 8.0f},
        {"surface 0 without a physics mesh", plain.get(), across, PhysicsSurface(0), kInfinity},
        {"surface 8 without a physics mesh", skinned.get(), across, PhysicsSurface(8), kInfinity},
        {"the body hit box, scaled", skinned.get(), across, kNoPhysicsSurface, 9.0f},
        {"the nearest hit box", skinned.get(), high, kNoPhysicsSurface, 9.5f},
        {"above every hit box", skinned.get(), Ray(Vec3(-10, 3.5f, 0), Vec3(1, 0, 0)), kNoPhysicsSurface,
         kInfinity},
        {"the physics mesh before the hit boxes", physical.get(), across, kNoPhysicsSurface, 10.0f,
         PhysicsSurface(3)},
        {"the physics mesh for surface 0 too", physical.get(), across, PhysicsSurface(0), 10.0f,
         PhysicsSurface(3)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GraphicsMeshInstance instance;
        instance.SetMesh(c.mesh);
        instance.SetScale(Vec3(2, 1, 1));
        Intersection hit;
        // A leftover distance shorter than any hit in the table. It must be overwritten, with
        // infinity on a miss, and must not act as a limit on the search.
        hit.distance = 1.0f;
        instance.GetIntersection(c.ray, hit, c.surface);
        EXPECT_EQ(hit.distance, c.distance);
        if (c.distance < kInfinity)
        {
            // Surface and point are compared for hits only, because a miss gives no point to
            // compare.
            EXPECT_EQ(hit.surface, c.found);
            ExpectNear(hit.point, c.ray.GetPoint(c.distance), "point");
        }
    }

    GraphicsMeshInstance instance;
    EXPECT_TRUE(instance.CheckLOS(high, 100.0f)) << "no mesh";
    instance.SetMesh(skinned.get());
    EXPECT_TRUE(instance.CheckLOS(across, 100.0f)) << "the body box does not block the view";
    EXPECT_FALSE(instance.CheckLOS(high, 100.0f));
    // This instance is not scaled, so the line-of-sight box begins at x -0.25, a distance of 9.75:
    // within 100, but beyond 9.
    EXPECT_TRUE(instance.CheckLOS(high, 9.0f)) << "the box lies beyond the distance";

    // A bone the see-through list misses is opaque.
    instance.SetBoneTransparancies({0.5f, kInfinity});
    // Entry bone + 1 belongs to that bone, so the first stands for bone -1 and the last for bone
    // 2, both outside the list of two. Bone 1 has infinity as its listed value.
    const float expected[] = {kInfinity, 0.5f, kInfinity, kInfinity};
    for (int bone = -1; bone < 3; ++bone)
    {
        EXPECT_EQ(instance.GetBoneTransparency(bone), expected[bone + 1]) << "bone " << bone;
    }

    Vec3 normal;
    instance.GetNormal(high, normal);
    EXPECT_EQ(normal, Vec3(0, 1, 0)) << "a skinned mesh keeps no triangles";
    // There is a single animation channel, number 0; any other index gives null.
    EXPECT_EQ(instance.GetAnimChannel(0), &instance.animChannel);
    EXPECT_EQ(instance.GetAnimChannel(1), nullptr);
    EXPECT_EQ(instance.GetAnimChannel(-1), nullptr);
}

// ---- State ----------------------------------------------------------------------------------

using Bytes = std::vector<uint8_t>;

// A posed instance with a box of its own.
void Pose(GraphicsMeshInstance& instance)
{
    // Writes the fields directly, so the state tests need neither a mesh nor an animation and know
    // the exact values that must come back.
    instance.skeletalPose.SetBoneCoords(Name::Create("Root"),
                                        Coords(Vec3(0, 1, 0), Vec3(-1, 0, 0), Vec3(0, 0, 1), Vec3(1, 2, 3)));
    instance.skeletalPose.SetBoneCoords(Name::Create("Hand"), Coords::Identity());
    instance.objectSpaceBox = ABBox(Vec3(0.5f, 1, 0), Vec3(2, 3, 4));
}

Bytes Saved(const GraphicsMeshInstance& instance)
{
    BinaryWriter writer;
    instance.SaveState(writer);
    // Copies the bytes out, because the writer that holds them ends with this function.
    return Bytes(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

Bytes Replicated(const GraphicsMeshInstance& instance)
{
    // The packet is only a carrier for the payload and is never sent, so its type does not matter
    // to the bytes that are returned.
    NetPacket packet(kChatPacket);
    NetPacketOutBuffer out(packet);
    instance.WriteReplicationData(out);
    return out.GetPayload();
}

bool Restore(GraphicsMeshInstance& instance, const Bytes& bytes)
{
    BinaryReader reader(bytes.data(), uint32_t(bytes.size()));
    return instance.RestoreState(reader);
}

bool ReadReplicated(GraphicsMeshInstance& instance, const Bytes& payload)
{
    // Feeds the payload back through an incoming packet buffer and passes on the answer of
    // ReadReplicationData, which gives this form the same signature as Restore.
    return test::ReadPayload(payload,
                             [&instance](NetPacketInBuffer& in) { return instance.ReadReplicationData(in); });
}

TEST_F(MeshInstanceTest, BothStateFormsCarryThePoseAndBoxAndRefuseShortOrOversizedRecords)
{
    // Holds a writer and the reader that belongs to it, so the saved and the replicated form go
    // through the same checks.
    struct Form
    {
        const char* name;
        Bytes (*write)(const GraphicsMeshInstance&);
        bool (*read)(GraphicsMeshInstance&, const Bytes&);
    };
    const Form forms[] = {{"save", &Saved, &Restore}, {"replication", &Replicated, &ReadReplicated}};
    for (const Form& form : forms)
    {
        SCOPED_TRACE(form.name);
        GraphicsMeshInstance source;
        Pose(source);
        const Bytes bytes = form.write(source);

        GraphicsMeshInstance target;
        // Placed before reading, so the region box below can only be right if the reading itself
        // recomputes it: the restored centre (0.5, 1, 0) moved by 10 gives (10.5, 1, 0).
        target.SetObjectToRegionCoords(Translation(Vec3(10, 0, 0)));
        ASSERT_TRUE(form.read(target, bytes));
        EXPECT_TRUE(target.boxRestored);
        EXPECT_EQ(target.GetObjectSpaceBoundingBox().halfExtents, Vec3(2, 3, 4));
        ExpectNear(target.GetRegionSpaceABBox().center, Vec3(10.5f, 1, 0), "region box follows");
        ExpectNear(target.GetSkeletalPose().GetBoneCoords(Name::Create("Root")).origin, Vec3(1, 2, 3),
                   "pose");

        // Every cut, and a bone count past the bytes, is refused with the instance unchanged.
        std::vector<Bytes> bad;
        // Takes the lengths 0, 3, 6 and so on, each shorter than the full record, so the cuts fall
        // in the count, the bones and the box.
        for (size_t cut = 0; cut < bytes.size(); cut += 3)
        {
            bad.emplace_back(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut));
        }
        Bytes oversized = bytes;
        // The record begins with the bone count. These bytes raise it far above the two bones that
        // follow, and the reader has to notice before it relies on the count.
        oversized[0] = 0xFF;
        oversized[1] = 0xFF;
        bad.push_back(oversized);
        for (const Bytes& record : bad)
        {
            GraphicsMeshInstance untouched;
            // Gives the fresh instance a known box of half extent 1, so that a refused record
            // which still changed the box would be seen.
            untouched.SetUnloadedBoundingBoxExtents(1.0f);
            untouched.UpdateBoundingBox(false);
            // Cleared for every record, so each refusal has to log its own message.
            mLog.Clear();
            EXPECT_FALSE(form.read(untouched, record)) << record.size() << " bytes";
            EXPECT_TRUE(mLog.Logged("mesh instance")) << record.size() << " bytes";
            EXPECT_FALSE(untouched.boxRestored);
            // A cut can fall after the first bone was read, so an empty pose shows that bones are
            // not stored until the whole record has been accepted.
            EXPECT_TRUE(untouched.GetSkeletalPose().IsEmpty());
            EXPECT_EQ(untouched.GetObjectSpaceBoundingBox().halfExtents, Vec3(1, 1, 1));
        }
    }
}

} // namespace
