/*
 * Checks the life of a LightRig: filled by hand or from a database record, copied and moved, then
 * turned into point lights in a GraphicsScene. Rig positions are offsets, placed relative to an
 * owner and turned by either the owner's or the camera's axes. A light group is assigned from the
 * scene before the rig is added, since the submitted lights carry its number.
 */
#include "render/lightrig.h"

#include "engine/worldcoords.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/scenekit.h"
#include "io/options.h"
#include "world/region.h"

#include <gtest/gtest.h>

#include <utility>

using namespace GAME;

namespace
{

// The two lights differ in every field, so a copy that mixes them up shows. The renderable is
// stored as a bare pointer, and a null one is kept like any other.
LightRig FilledRig(const GraphicsRenderable* renderable)
{
    LightRig rig;
    rig.AddLight(RiggedLight{Vec3(1.0f, 2.0f, 3.0f), 4.0f, Color(0.5f, 0.5f, 0.5f, 1.0f), true});
    rig.AddLight(RiggedLight{Vec3(-1.0f, 0.0f, 0.0f), 2.0f, Color(1.0f, 0.0f, 0.0f, 1.0f), false});
    rig.SetCameraRelative(true);
    rig.SetUseSpecular(true);
    rig.GetSceneRenderablesList().push_back(renderable);
    return rig;
}

// An ASSERT here leaves only this helper, not the test that called it, so later checks in that
// test still run.
void ExpectFilled(const LightRig& rig, const GraphicsRenderable* renderable)
{
    ASSERT_EQ(rig.GetLights().size(), 2u);
    EXPECT_EQ(rig.GetLights()[0].position, Vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(rig.GetLights()[0].radius, 4.0f);
    EXPECT_TRUE(rig.GetLights()[0].flag);
    EXPECT_EQ(rig.GetLights()[1].color, Color(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_TRUE(rig.GetCameraRelative());
    EXPECT_TRUE(rig.GetUseSpecular());
    ASSERT_EQ(rig.GetSceneRenderablesList().size(), 1u);
    EXPECT_EQ(rig.GetSceneRenderablesList()[0], renderable);
    EXPECT_TRUE(rig.ShouldRender());
}

} // namespace

TEST(LightRig, StartsEmptyAndClearingRemovesTheLights)
{
    LightRig rig;
    EXPECT_FALSE(rig.ShouldRender());
    EXPECT_FALSE(rig.GetCameraRelative());
    EXPECT_FALSE(rig.GetUseSpecular());
    EXPECT_TRUE(rig.GetSceneRenderablesList().empty());
    EXPECT_EQ(rig.GetLightGroup(), 0u);
    // A light with default values is enough to make the rig count as something to render.
    rig.AddLight(RiggedLight{});
    EXPECT_TRUE(rig.ShouldRender());
    rig.Clear();
    EXPECT_FALSE(rig.ShouldRender());
}

TEST(LightRig, CopiesKeepBothListsAndMovesEmptyTheSource)
{
    const test::TestRenderable renderable;
    const LightRig original = FilledRig(&renderable);
    LightRig copied(original);
    ExpectFilled(copied, &renderable);
    LightRig assigned;
    assigned = original;
    ExpectFilled(assigned, &renderable);
    ExpectFilled(original, &renderable);

    // A second name for the same object, so the next line is a move onto itself, which must keep
    // the contents instead of emptying them.
    LightRig& self = assigned;
    assigned = std::move(self);
    ExpectFilled(assigned, &renderable);

    LightRig moved(std::move(copied));
    ExpectFilled(moved, &renderable);
    EXPECT_TRUE(copied.GetLights().empty()); // NOLINT(bugprone-use-after-move): the state left is the point
    EXPECT_TRUE(copied.GetSceneRenderablesList().empty());

    // Starts out filled with a null renderable, so the assignment has to replace both lists.
    // Appending would leave four lights and two renderables.
    LightRig moveAssigned = FilledRig(nullptr);
    moveAssigned = std::move(assigned);
    ExpectFilled(moveAssigned, &renderable);
    EXPECT_TRUE(assigned.GetLights().empty()); // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(assigned.GetSceneRenderablesList().empty());
}

TEST(LightRig, SubmittedLightsLightOnlyTheGivenRenderablesFromTheOwnerOrTheCamera)
{
    test::CapturingEngine log;
    test::SceneKit kit;
    Region region(ABBox(Vec3(), Vec3(32, 32, 32)));
    const test::TestRenderable a(ABBox(Vec3(0, 0, 0), Vec3(1, 1, 1)));
    const test::TestRenderable b(ABBox(Vec3(4, 0, 0), Vec3(1, 2, 1)));
    const mem::vector<const GraphicsRenderable*> targets = {&a, &b};
    // The owner's axes are the region's own and its origin is at x = 10, so the offsets (1, 2, 3)
    // and (-1, 0, 0) land at (11, 2, 3) and (9, 0, 0).
    const WorldCoords owner(&region, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(10, 0, 0)));
    // The camera's X is the owner's -Z and its Z the owner's X.
    Camera camera;
    // Only the camera's axes count, not its place at (50, 50, 50). Offset (1, 2, 3) turns into (3,
    // 2, -1) and, added to the owner's origin, gives (13, 2, -1); (-1, 0, 0) turns into (0, 0, 1)
    // and gives (10, 0, 1).
    camera.SetCoords(Coords::LookIn(Vec3(50, 50, 50), Vec3(1, 0, 0), Vec3(0, 1, 0)));

    LightRig rig;
    rig.AddLight(RiggedLight{Vec3(1, 2, 3), 4.0f, Color(0.5f, 0.5f, 0.5f, 1.0f)});
    rig.AddLight(RiggedLight{Vec3(-1, 0, 0), 2.0f, Color(1.0f, 0.0f, 0.0f, 1.0f)});
    rig.AddLight(RiggedLight{Vec3(0, 0, 1), 3.0f, Color(0.02f, 0.02f, 0.02f, 1.0f)}); // too dark
    rig.SetUseSpecular(true);

    struct Case
    {
        const char* what;
        bool cameraRelative;
        bool allowSpecular;
        Options::Quality lighting;
        Vec3 first;
        Vec3 second;
        bool specular;
    };
    const Case cases[] = {
        {"owner relative", false, true, Options::kQualityHigh, Vec3(11, 2, 3), Vec3(9, 0, 0), true},
        {"camera relative", true, true, Options::kQualityHigh, Vec3(13, 2, -1), Vec3(10, 0, 1), true},
        {"specular not allowed", false, false, Options::kQualityHigh, Vec3(11, 2, 3), Vec3(9, 0, 0), false},
        {"lighting quality too low", false, true, Options::kQualityMedium, Vec3(11, 2, 3), Vec3(9, 0, 0),
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Specular needs three things at once: the rig asking for it, the engine allowing it and
        // high lighting quality. The last two cases each take one away.
        log.SetLightrigSpec(c.allowSpecular);
        log.GetOptions()->SetQuality(Options::kLightingQuality, c.lighting);
        // A new scene for each case, so its lights and its group numbers start afresh.
        GraphicsScene scene(kit.renderer);
        scene.SetViewer(camera, &region, Viewport(0, 0, 64, 64), Frustum());
        // Takes the first group number, so the rig must be given 2. A rig that always used the
        // first group would fail.
        EXPECT_EQ(scene.AddLightGroup(), 1u);
        rig.SetCameraRelative(c.cameraRelative);
        rig.AssignLightGroup(scene);
        EXPECT_EQ(rig.GetLightGroup(), 2u);
        rig.AddToScene(scene, owner, targets);

        // The rig holds three lights; the one too dark to matter is left out on submission, not
        // when it was added.
        ASSERT_EQ(scene.GetLights().size(), 2u);
        const Vec3 places[] = {c.first, c.second};
        const float radii[] = {4.0f, 2.0f};
        for (int i = 0; i < 2; ++i)
        {
            const GraphicsLight& light = scene.GetLights()[size_t(i)];
            EXPECT_EQ(light.GetType(), GraphicsLight::kPoint);
            EXPECT_EQ(light.GetObjectToWorldCoords().GetRegion(), &region);
            const Coords placed = light.GetObjectToWorldCoords().GetRegionCoords();
            EXPECT_EQ(placed.xAxis, Vec3(1, 0, 0));
            EXPECT_EQ(placed.zAxis, Vec3(0, 0, 1));
            EXPECT_NEAR(placed.origin.x, places[i].x, 1e-5f);
            EXPECT_NEAR(placed.origin.y, places[i].y, 1e-5f);
            EXPECT_NEAR(placed.origin.z, places[i].z, 1e-5f);
            EXPECT_EQ(light.GetRadius(), radii[i]);
            EXPECT_FALSE(light.GetCastsShadows());
            EXPECT_EQ(light.GetCastsSpecular(), c.specular);
            EXPECT_EQ(light.GetGroup(), 2u);
            EXPECT_TRUE(light.HasTargetRenderable(&a) && light.HasTargetRenderable(&b));
            // The union of the boxes runs from (-1, -2, -1) to (5, 2, 1).
            EXPECT_EQ(light.GetTargetBounds().center, Vec3(2, 0, 0));
            // The half sides of the union are 3, 2 and 1, and the radius is the largest of them,
            // not the half diagonal of about 3.74.
            EXPECT_EQ(light.GetTargetBounds().radius, 3.0f);
        }
        // The stored colour is turned to linear light: 0.5 to the power 2.2 is about 0.2176.
        EXPECT_NEAR(scene.GetLights()[0].GetLinearColor().r, 0.2176f, 1e-4f);
    }

    GraphicsScene scene(kit.renderer);
    // Lights without targets and, below, targets without lights both submit nothing.
    rig.AddToScene(scene, owner, {});
    const LightRig dark;
    dark.AddToScene(scene, owner, targets);
    EXPECT_TRUE(scene.GetLights().empty());
}

TEST(LightRig, ARecordGivesTheLightsWhoseRadiusCountsAndAMissingOneNothing)
{
    DatabaseWriter writer;
    // Light 2's radius is too small: its position and colour are never read.
    writer.AddRecord("records/rigs/portrait.dbr")
        .AddFloat("radius1", 4.0f)
        .AddFloat("position1.x", 1.0f)
        .AddFloat("position1.y", 2.0f)
        .AddFloat("position1.z", 3.0f)
        .AddFloat("color1.r", 0.5f)
        .AddFloat("color1.g", 0.25f)
        .AddFloat("color1.b", 1.0f)
        .AddFloat("radius2", 0.0001f)
        .AddFloat("color2.r", 1.0f)
        .AddFloat("radius3", 2.0f)
        .AddFloat("position3.z", -1.0f)
        .AddBool("cameraRelative", true)
        .AddBool("useSpecular", true);
    // Built once the record is complete; the rig below then reads it by name.
    GAME::test::EntityWorld kit(writer);

    const LightRig rig("records/rigs/portrait.dbr");
    // The gap left by light 2 closes up, so light 3 of the record is at index 1.
    ASSERT_EQ(rig.GetLights().size(), 2u) << "lights 1 and 3";
    EXPECT_EQ(rig.GetLights()[0].position, Vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(rig.GetLights()[0].radius, 4.0f);
    EXPECT_EQ(rig.GetLights()[0].color, Color(0.5f, 0.25f, 1.0f, 1.0f));
    EXPECT_FALSE(rig.GetLights()[0].flag);
    EXPECT_EQ(rig.GetLights()[1].position, Vec3(0.0f, 0.0f, -1.0f));
    // Colour keys that are absent read as 0 with an alpha of 1. This black light is still kept in
    // the rig, because loading goes by the radius and darkness only counts when the lights are
    // submitted.
    EXPECT_EQ(rig.GetLights()[1].color, Color(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_TRUE(rig.GetCameraRelative());
    EXPECT_TRUE(rig.GetUseSpecular());

    // A record that does not exist gives the same state as an empty rig, with no lights and the
    // camera flag off.
    const LightRig missing("records/rigs/missing.dbr");
    EXPECT_FALSE(missing.ShouldRender());
    EXPECT_FALSE(missing.GetCameraRelative());
}
