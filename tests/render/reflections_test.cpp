// Planar reflections: grouping of water planes, the mirrored view, the clip plane, which groups
// get a reflection scene and what it shows, and a frame that renders one on the recording device.
#include "render/graphicsmtrenderer.h"

#include "engine/math/mathconstants.h"
#include "fixtures/enginefixture.h"
#include "fixtures/recordingdevice.h"
#include "io/options.h"
#include "lib/scenebox.h"
#include "render/camera.h"
#include "render/graphicsengine.h"
#include "render/graphicsmtjob.h"
#include "render/graphicsreflectionplane.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/reflectiongroup.h"
#include "render/renderablepass.h"
#include "render/renderflag.h"
#include "ui/graphicscanvas.h"
#include "world/region.h"
#include "world/regionid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

namespace GAME
{
namespace
{

// Regions in these tests differ mainly in their offset, which places them in the world in whole
// units. A height of 9 in a region with offset y = 1 is therefore 10 in a region with offset 0.
// The box is centred on the region's own origin.
Region MakeRegion(const char* name, const IntVec3& offset)
{
    return Region(nullptr, 0, name, ABBox(Vec3(), Vec3(64, 64, 64)), offset, RegionId());
}

// Planes follow Dot(normal, p) + d, so an upward plane at height 10 gets d = -10 and a point at y
// = 12 gives 2. With a tilted normal the height becomes the distance from the origin along that
// normal. The bounds are flat in y, and the region may be null, which the grouping test uses.
GraphicsReflectionPlane WaterAt(Region* region, float height, const Vec3& normal = Vec3(0, 1, 0))
{
    GraphicsReflectionPlane plane;
    plane.plane = Plane(normal, -height);
    plane.bounds = ABBox(Vec3(0, height, 0), Vec3(8, 0, 8));
    plane.region = region;
    return plane;
}

// Standing 15 above the ground, looking down at 45 degrees towards +z.
Camera LookingDown()
{
    Camera camera;
    camera.SetFOV(kPi / 3.0f);
    camera.SetNearPlane(1.0f);
    camera.SetFarPlane(500.0f);
    // From (0, 15, 0) to (0, 10, 5) is 5 down and 5 forward, hence the 45 degrees. The line of
    // sight meets water at height 10 in (0, 10, 5), where the tests below place their visible
    // boxes.
    camera.SetCoords(Coords::LookAt(Vec3(0, 15, 0), Vec3(0, 10, 5), Vec3(0, 1, 0)));
    return camera;
}

// Members are built from top to bottom and destroyed in reverse, so the engine and the regions
// outlive the canvas, and mRenderer can bind to the renderer that the canvas already holds. The
// canvas gets neither a device nor a surface, because these tests inspect groups and scenes and
// not drawing.
class ReflectionsTest : public ::testing::Test
{
protected:
    test::CapturingEngine mEngine;
    Region mViewer = MakeRegion("viewer", IntVec3(0, 0, 0));
    Region mRaised = MakeRegion("raised", IntVec3(0, 1, 0));
    GraphicsCanvas mCanvas{nullptr, nullptr};
    GraphicsMTRenderer& mRenderer = mCanvas.GetSceneRenderer();
    const Viewport mViewport{0, 0, 800, 600};
};

TEST_F(ReflectionsTest, PlanesFacingTheSameWayAtOneHeightShareAGroup)
{
    const float tilt = 20.0f * kPi / 180.0f;
    const Vec3 tilted(std::sin(tilt), std::cos(tilt), 0.0f);
    struct Water
    {
        Region* region;
        float height;
        Vec3 normal;
    };
    const Vec3 up(0, 1, 0);
    // The cases bracket the limits of a group: planes 0.05 and 0.08 apart share one, 0.2 apart do
    // not. In the region case mRaised adds 1, so 9.05 counts as 10.05 and joins the plane at 10,
    // while 10 counts as 11 and starts a group. In the next case the third plane skips back over
    // the group at 12 to the one at 10.
    const struct
    {
        const char* what;
        std::vector<Water> planes;
        // Indexes of the planes in each group, in group order.
        std::vector<std::vector<size_t>> groups;
    } cases[] = {
        {"0.05 apart", {{&mViewer, 10.0f, up}, {&mViewer, 10.05f, up}}, {{0, 1}}},
        {"0.2 apart", {{&mViewer, 10.0f, up}, {&mViewer, 10.2f, up}}, {{0}, {1}}},
        {"tilted by 20 degrees (dot 0.94)", {{&mViewer, 10.0f, up}, {&mViewer, 10.0f, tilted}}, {{0}, {1}}},
        {"heights compared in the group's region",
         {{&mViewer, 10.0f, up}, {&mRaised, 9.05f, up}, {&mRaised, 10.0f, up}},
         {{0, 1}, {2}}},
        {"a later plane joins the first group that fits",
         {{&mViewer, 10.0f, up}, {&mViewer, 12.0f, up}, {&mViewer, 10.08f, up}},
         {{0, 2}, {1}}},
        {"a plane without a region is ignored", {{nullptr, 10.0f, up}}, {}},
    };
    for (const auto& c : cases)
    {
        // All planes are stored before the first is added, because a group keeps their addresses.
        // Adding them while the vector still grows would leave the group with pointers into
        // released memory.
        std::vector<GraphicsReflectionPlane> planes;
        for (const Water& water : c.planes)
        {
            planes.push_back(WaterAt(water.region, water.height, water.normal));
        }
        for (GraphicsReflectionPlane& plane : planes)
        {
            mRenderer.AddReflectionPlane(plane);
        }
        const mem::vector<ReflectionGroup*>& groups = mRenderer.GetReflectionGroups();
        // The ASSERT checks on sizes leave the test on a mismatch, so the indexing below stays in
        // range.
        ASSERT_EQ(groups.size(), c.groups.size()) << c.what;
        for (size_t g = 0; g < groups.size(); ++g)
        {
            const ReflectionGroup& group = *groups[g];
            ASSERT_EQ(group.planes.size(), c.groups[g].size()) << c.what;
            // The plane that opened the group supplies its region and its plane unchanged. Later
            // members do not shift d towards an average, hence the exact comparison.
            const GraphicsReflectionPlane& first = planes[c.groups[g][0]];
            EXPECT_EQ(group.region, first.region) << c.what;
            EXPECT_EQ(group.plane.d, first.plane.d) << c.what;
            for (size_t m = 0; m < group.planes.size(); ++m)
            {
                const GraphicsReflectionPlane& member = planes[c.groups[g][m]];
                EXPECT_EQ(group.planes[m], &member) << c.what;
                // The group's bounds hold every member, carried into the group's region.
                const Vec3 offset(0,
                                  static_cast<float>(member.region->GetOffsetFromWorld().y -
                                                     group.region->GetOffsetFromWorld().y),
                                  0);
                // Both differences are margins by which the group's box reaches past the member's,
                // so a component below zero means the member sticks out on that side.
                const Vec3 low = member.bounds.GetMin() + offset - group.bounds.GetMin();
                const Vec3 high = group.bounds.GetMax() - (member.bounds.GetMax() + offset);
                // The smallest of the six margins decides. The slack of 1e-5 covers rounding when
                // a height such as 9.05 is moved by a region offset.
                EXPECT_GE(std::min({low.x, low.y, low.z, high.x, high.y, high.z}), -1e-5f) << c.what;
            }
        }
        // The frame's end gives the groups back; the next frame starts empty.
        mRenderer.Reset();
        // Reset also has to run inside the loop body because the groups point into the local
        // planes vector, which dies at the end of each case.
        EXPECT_TRUE(mRenderer.GetReflectionGroups().empty());
    }
}

TEST_F(ReflectionsTest, VisibleBoxesAreCarriedIntoTheGroupsRegion)
{
    // Height 9 in the raised region equals 10 in the viewer's, so the first two planes form one
    // group with mViewer as its region. The third is never added to the renderer.
    GraphicsReflectionPlane low = WaterAt(&mViewer, 10.0f);
    GraphicsReflectionPlane raised = WaterAt(&mRaised, 9.0f);
    GraphicsReflectionPlane stranger = WaterAt(&mViewer, 30.0f);
    mRenderer.AddReflectionPlane(low);
    mRenderer.AddReflectionPlane(raised);
    mRenderer.UpdateReflectionPlaneBounds(raised, ABBox(Vec3(3, 9, 4), Vec3(1, 0, 1)));
    mRenderer.UpdateReflectionPlaneBounds(stranger, ABBox(Vec3(0, 30, 0), Vec3(1, 0, 1)));
    ASSERT_EQ(mRenderer.GetReflectionGroups().size(), 1u);
    const mem::vector<ABBox>& boxes = mRenderer.GetReflectionGroups()[0]->visibleBoxes;
    ASSERT_EQ(boxes.size(), 1u) << "a plane in no group reports nothing";
    // The box was reported at y = 9 in the raised region, and the offset of 1 brings it to 10 in
    // the group's region; x and z stay.
    EXPECT_EQ(boxes[0].center, Vec3(3, 10, 4));
    mRenderer.Reset();
}

TEST_F(ReflectionsTest, TheMirroredCameraStandsAsFarBelowThePlaneAsTheCameraIsAbove)
{
    const Coords eye = LookingDown().GetCoords();
    const Coords mirrored = GraphicsMTRenderer::MirrorCoords(eye, Plane(Vec3(0, 1, 0), -10.0f));
    // The eye is 5 above the plane at 10, so its mirror image is 5 below: 2 * 10 - 15 = 5.
    // Positions along the plane do not change.
    EXPECT_NEAR(mirrored.origin.y, 5.0f, 1e-5f);
    EXPECT_NEAR(mirrored.origin.z, eye.origin.z, 1e-5f);
    // It looks up as much as the camera looks down, with the same side to its left.
    EXPECT_NEAR(mirrored.zAxis.y, -eye.zAxis.y, 1e-5f);
    EXPECT_NEAR(mirrored.zAxis.z, eye.zAxis.z, 1e-5f);
    EXPECT_NEAR(Dot(mirrored.xAxis, eye.xAxis), 1.0f, 1e-5f);
    // A plain reflection of three axes would turn the sign of this triple product. With x and z
    // already pinned by the checks above, an equal sign settles which way the y axis points.
    EXPECT_NEAR(Dot(Cross(mirrored.xAxis, mirrored.yAxis), mirrored.zAxis),
                Dot(Cross(eye.xAxis, eye.yAxis), eye.zAxis), 1e-5f)
        << "the mirrored frame keeps its handedness";

    // A group in a region 4 units higher than the viewer's: its plane lies 4 higher in the scene.
    Region high = MakeRegion("high", IntVec3(0, 4, 0));
    ReflectionGroup group;
    group.plane = Plane(Vec3(0, 1, 0), -10.0f);
    group.region = &high;
    // Moving a plane by an offset lowers d by the offset's part along the normal: -10 - 4 = -14.
    EXPECT_EQ(GraphicsMTRenderer::GetReflectionPlaneInScene(group, &mViewer).d, -14.0f);
    // A tilted plane in a region beside the viewer's moves along its normal with the region.
    Region east = MakeRegion("east", IntVec3(8, 0, 0));
    group.plane = Plane(Vec3(0.6f, 0.8f, 0.0f), -10.0f);
    group.region = &east;
    // The offset (8, 0, 0) has 8 * 0.6 = 4.8 along the normal, giving -14.8. The normal (0.6, 0.8,
    // 0) has unit length, so no scaling enters the result.
    EXPECT_NEAR(GraphicsMTRenderer::GetReflectionPlaneInScene(group, &mViewer).d, -14.8f, 1e-5f);
    // Without a region there is no offset to apply, and the plane comes back with its own d.
    group.region = nullptr;
    EXPECT_EQ(GraphicsMTRenderer::GetReflectionPlaneInScene(group, &mViewer).d, -10.0f);
}

TEST_F(ReflectionsTest, TheClipPlaneKeepsPointsOfThePlaneAtZero)
{
    const Camera camera = LookingDown();
    GraphicsScene scene(mRenderer);
    scene.SetViewer(camera, &mViewer, mViewport, camera.GetFrustum(mViewport));
    const Plane plane(Vec3(0, 1, 0), -10.0f);
    const Mat4& toScreen = scene.GetWorldToScreenMatrix();
    const Plane clip = GraphicsMTRenderer::TransformPlaneToClipSpace(plane, toScreen);
    // Row vectors: clip = (p, 1) M. Against the clip plane a point gives what it gave against the
    // plane: 0 on it, its height above it elsewhere.
    for (const Vec3& p : {Vec3(0, 10, 20), Vec3(-7, 10, 3), Vec3(5, 10, 60), Vec3(0, 12, 20), Vec3(3, 4, 9)})
    {
        float c[4] = {};
        // The fourth component is 1 so that the translation of the matrix takes part.
        const float row[4] = {p.x, p.y, p.z, 1.0f};
        for (int column = 0; column < 4; ++column)
        {
            for (int k = 0; k < 4; ++k)
            {
                c[column] += row[k] * toScreen(k, column);
            }
        }
        // The point stays in homogeneous form, with c[3] multiplying d. Dividing by c[3] first
        // would keep the sign for points in front of the camera but scale the value, and it would
        // no longer match the distance. For example, (0, 12, 20) must give 2 and (3, 4, 9) must
        // give -6.
        const float value = Dot(clip.normal, Vec3(c[0], c[1], c[2])) + clip.d * c[3];
        EXPECT_NEAR(value, plane.GetDistance(p), 1e-3f) << p.x << " " << p.y << " " << p.z;
    }
}

TEST_F(ReflectionsTest, EachGroupInViewGetsAMirroredSceneShowingWhatTheQualityAllows)
{
    const Camera camera = LookingDown();
    GraphicsScene main(mRenderer);
    main.SetViewer(camera, &mViewer, mViewport, camera.GetFrustum(mViewport));
    // Each step in quality keeps the flags of the one before and adds to them, so a flag that goes
    // missing or arrives too early fails at a single quality.
    const struct
    {
        int quality;
        // 0: no reflection scene at all.
        unsigned mask;
    } cases[] = {
        {0, 0},
        {1, kRenderActors | kRenderMeshInstances},
        {2, kRenderActors | kRenderMeshInstances | kRenderGrass},
        {3, kRenderActors | kRenderMeshInstances | kRenderGrass | kRenderShadowScene},
        {4, kRenderActors | kRenderMeshInstances | kRenderGrass | kRenderShadowScene | kRenderEmitters},
    };
    for (const auto& c : cases)
    {
        mEngine.GetOptions()->SetQuality(Options::kReflectionQuality, Options::Quality(c.quality));
        // The first group's water is in view below the camera; the second reports nothing in view.
        GraphicsReflectionPlane seen = WaterAt(&mViewer, 10.0f);
        GraphicsReflectionPlane unseen = WaterAt(&mViewer, 30.0f);
        mRenderer.AddReflectionPlane(seen);
        mRenderer.AddReflectionPlane(unseen);
        // Only this plane gets a visible box, at the point the camera looks at. The other group
        // exists as well but has no box, and no job is made for it.
        mRenderer.UpdateReflectionPlaneBounds(seen, ABBox(Vec3(0, 10, 5), Vec3(2, 0, 2)));
        mem::vector<GraphicsMTJob_BuildReflection*> jobs;
        mRenderer.BuildReflections(main, jobs, true);
        if (c.mask == 0)
        {
            EXPECT_TRUE(jobs.empty()) << "quality 0 switches reflections off";
        }
        else
        {
            ASSERT_EQ(jobs.size(), 1u) << "quality " << c.quality;
            const GraphicsMTJob_BuildReflection& job = *jobs[0];
            EXPECT_TRUE(job.IsDone()) << "built at once";
            // Groups are in the order in which they were opened, so index 0 belongs to the plane
            // at height 10.
            EXPECT_EQ(job.group, mRenderer.GetReflectionGroups()[0]);
            const GraphicsScene& scene = *job.scene;
            EXPECT_EQ(scene.GetSceneType(), GraphicsScene::kSceneReflection);
            EXPECT_EQ(scene.GetRenderFlags(), c.mask) << "quality " << c.quality;
            // The target is square whatever the main viewport is, so its own proportions would
            // give an aspect of 1. The camera therefore has to carry the 800 by 600 ratio itself,
            // as checked below.
            EXPECT_EQ(scene.GetViewport().width, 512);
            EXPECT_EQ(scene.GetViewport().height, 512);
            EXPECT_EQ(scene.GetCameraRegion(), &mViewer);
            // This is the mirrored eye again: 15 above a plane at 10 becomes 5.
            EXPECT_NEAR(scene.GetCamera().GetCoords().origin.y, 5.0f, 1e-5f);
            EXPECT_NEAR(scene.GetCamera().GetCameraAspect(), 800.0f / 600.0f, 1e-6f)
                << "the square target keeps the main view's proportions";
            EXPECT_GT(scene.GetFrustum().GetNumPlanes(), 0u);
        }
        // A job refers to its group, and Reset gives the groups back, so the jobs are destroyed
        // first.
        for (GraphicsMTJob_BuildReflection* job : jobs)
        {
            mRenderer.DestroyBuildReflectionJob(job);
        }
        mRenderer.Reset();
    }
}

TEST_F(ReflectionsTest, AReflectionSceneCollectsOnlyOpaqueReflectionPasses)
{
    GraphicsEngine graphics;
    graphics.SetGeneration(kRenderGenerationDirectX11);
    GraphicsShader2 shader(nullptr, "shaders/scene.ssh", &graphics, nullptr);
    const std::string bytes = BuildSceneShaderFile();
    // The shader is initialized from bytes in memory, and the file name serves as its label.
    ASSERT_EQ(shader.Initialize(shader.GetFileName(), bytes.data(), int(bytes.size())), Resource::kInitOk);
    // Both boxes answer "reflectionStyle" with two passes: the solid one below sort order 9000,
    // the transparent one in the transparent band.
    SceneBoxRenderable solid(ABBox(Vec3(0, 8, 5), Vec3(1, 1, 1)), &shader, nullptr, 2, false);
    SceneBoxRenderable glass(ABBox(Vec3(2, 8, 5), Vec3(1, 1, 1)), &shader, nullptr, 2, true);
    // Both boxes lie well inside this view, so a missing glass box is due to its transparency and
    // not to culling.
    const Camera camera = LookingDown();
    GraphicsScene scene(mRenderer);
    scene.SetSceneType(GraphicsScene::kSceneReflection);
    scene.SetViewer(camera, &mViewer, mViewport, camera.GetFrustum(mViewport));
    scene.AddRenderable(&solid, &mViewer);
    scene.AddRenderable(&glass, &mViewer);
    mRenderer.ExecutePrepareReflection(scene, nullptr);
    const mem::vector<RenderablePass>& passes = scene.GetRenderablePasses();
    // The two boxes offer four passes between them; the two of the solid box remain.
    ASSERT_EQ(passes.size(), 2u);
    for (const RenderablePass& pass : passes)
    {
        EXPECT_EQ(pass.renderable, &solid);
        EXPECT_EQ(pass.style, Name::Create("reflectionStyle"));
    }
    // The passes point at the boxes on this stack, so the list is emptied while they still exist.
    scene.GetRenderablePasses().clear();
}

TEST(ReflectionFrame, AFrameRendersEachReflectionClippedAtItsPlaneAndHandsItToThePlanes)
{
    test::CapturingEngine engine;
    test::RecordingDevice device;
    RenderSurface* primary = device.CreatePrimarySurface(800, 600);
    {
        // The inner block ends the canvas before its primary surface is destroyed on the device.
        GraphicsCanvas canvas(&device, primary);
        GraphicsMTRenderer& renderer = canvas.GetSceneRenderer();
        Region viewer = MakeRegion("viewer", IntVec3(0, 0, 0));
        const Camera camera = LookingDown();
        const Viewport viewport(0, 0, 800, 600);
        GraphicsScene* scene =
            renderer.GetCustomScene(camera, &viewer, viewport, camera.GetFrustum(viewport), kRenderAll);
        // The planes are 0.02 apart and share a group. Just the second one reports a visible box,
        // yet both must receive the texture.
        GraphicsReflectionPlane near = WaterAt(&viewer, 10.0f);
        GraphicsReflectionPlane beside = WaterAt(&viewer, 10.02f);
        renderer.AddReflectionPlane(near);
        renderer.AddReflectionPlane(beside);
        renderer.UpdateReflectionPlaneBounds(beside, ABBox(Vec3(0, 10, 5), Vec3(2, 0, 2)));
        // Calls made while setting up are dropped, so the list holds those of the frame alone.
        device.ClearCalls();
        renderer.RenderCustomScene(scene);

        std::deque<std::string> expected = {"CreateRenderSurface 512 512 2 7 false",
                                            "SetViewport 0,0,512,512", "Clear 33 1", "SetClipPlane 0 {}",
                                            "ClearClipPlane 0"};
        // This matches a subsequence: other calls may come between the expected ones, but an entry
        // is removed only when it is next in line. Whatever is left was missing or came out of
        // order.
        for (const std::string& call : device.Calls())
        {
            if (!expected.empty() && call == expected.front())
            {
                expected.pop_front();
            }
        }
        // The message is evaluated only when the check fails, so front() is not reached on an
        // empty deque.
        EXPECT_TRUE(expected.empty()) << "missing from the frame, in order: " << expected.front();
        EXPECT_EQ(device.CountCalls("SetClipPlane"), 1u);
        EXPECT_NE(near.reflection, nullptr);
        EXPECT_EQ(near.reflection, beside.reflection) << "one texture for the whole group";
        EXPECT_TRUE(renderer.GetReflectionGroups().empty()) << "groups live for one frame";
    }
    device.DestroySurface(&primary);
}

} // namespace
} // namespace GAME
