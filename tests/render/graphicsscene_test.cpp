// The per-frame scene: its life from construction to Release, how region content is carried into
// scene space, what it refuses, its lights and bounds, and the matrices made from the viewer.
#include "render/graphicsscene.h"

#include "engine/math/intvec3.h"
#include "engine/math/mathconstants.h"
#include "fixtures/enginefixture.h"
#include "fixtures/scenekit.h"
#include "world/region.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Compares component by component with a tolerance, for results that pass through rotations and
// pick up rounding error. The checks don't abort, so one failure still reports the other two
// components.
void ExpectNear(const Vec3& actual, const Vec3& expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

void ExpectIdentity(const Mat4& m, float tolerance)
{
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_NEAR(m(r, c), r == c ? 1.0f : 0.0f, tolerance) << "element " << r << ", " << c;
        }
    }
}

// A row vector times a matrix, with w = 1.
void Transform(const Vec3& p, const Mat4& m, float out[4])
{
    for (int c = 0; c < 4; ++c)
    {
        // Row 3 holds the translation, added unscaled because w is 1. out[3] is left undivided, so
        // a caller that wants screen positions must divide by it.
        out[c] = p.x * m(0, c) + p.y * m(1, c) + p.z * m(2, c) + m(3, c);
    }
}

// The region's own box is centred on zero with half extents of 64. The caller owns the region and
// must keep it alive while the scene is used, because the scene hands back the raw pointer it was
// given.
std::unique_ptr<Region> RegionAt(const IntVec3& offset)
{
    auto region = std::make_unique<Region>(ABBox(Vec3(), Vec3(64.0f, 64.0f, 64.0f)));
    region->SetOffsetFromWorld(offset);
    return region;
}

// The radius doubles as a tag: the ordering test gives each light a different one and reads them
// back to see where each ended up.
GraphicsLight LightOf(const Color& color, float radius = 10.0f)
{
    GraphicsLight light;
    light.SetColor(color);
    light.SetRadius(radius);
    return light;
}

// Members are built in declaration order, so kit must stay above scene, whose constructor takes
// kit.renderer.
class GraphicsSceneTest : public ::testing::Test
{
protected:
    test::CapturingEngine log;
    test::SceneKit kit;
    GraphicsScene scene{kit.renderer};
    // An offset that is non-zero on each axis makes the expected origins true differences: a
    // region at x = 1124 must land at 1024, not at 1124.
    std::unique_ptr<Region> viewer = RegionAt(IntVec3(100, -20, 300));
};

} // namespace

TEST_F(GraphicsSceneTest, ConstructionAndReleaseLeaveAnEmptyMainSceneThatAdmitsEverything)
{
    const test::TestRenderable renderable;
    auto expectFresh = [](const GraphicsScene& s, const char* when)
    {
        SCOPED_TRACE(when);
        // 2047 is 0x7FF, the low eleven bits all set.
        EXPECT_EQ(s.GetRenderFlags(), 2047u);
        EXPECT_EQ(s.GetSceneType(), GraphicsScene::kSceneMain);
        EXPECT_EQ(s.GetState(), GraphicsScene::kStateBuilding);
        EXPECT_TRUE(s.GetRenderables().empty());
        EXPECT_TRUE(s.GetLights().empty());
        Coords coords;
        EXPECT_FALSE(s.GetRegionToSceneCoords(nullptr, coords));
        // Each call hands out the next number, even through a const scene. The first run leaves
        // the counter at 3, so the second run passes only if Release starts the numbering again.
        EXPECT_EQ(s.AddLightGroup(), 1u);
        EXPECT_EQ(s.AddLightGroup(), 2u);
        EXPECT_EQ(s.AddLightGroup(), 3u);
    };
    expectFresh(scene, "after construction");
    EXPECT_EQ(&scene.GetRenderer(), &kit.renderer);

    // From here the scene is moved away from the defaults that expectFresh checks, so that Release
    // has something to undo.
    scene.SetRenderFlags(kRenderActors | kRenderShadowScene | kRenderMeshInstances);
    scene.SetSceneType(GraphicsScene::kSceneShadow);
    const GraphicsScene::State states[] = {GraphicsScene::kStateReady, GraphicsScene::kStateRendering,
                                           GraphicsScene::kStateRendered};
    scene.SetReady();
    EXPECT_EQ(scene.GetState(), states[0]);
    scene.SetRendering();
    EXPECT_EQ(scene.GetState(), states[1]);
    scene.SetRendered();
    EXPECT_EQ(scene.GetState(), states[2]);
    // The null region is the same key that expectFresh looks up, so any transform recorded for it
    // here has to be gone after Release.
    scene.AddRenderable(&renderable, nullptr);
    scene.AddLight(LightOf(Color(1, 1, 1, 1)), false);
    scene.GetRenderablePasses().push_back(RenderablePass{});

    scene.Release();
    expectFresh(scene, "after Release");
    EXPECT_EQ(scene.GetRenderablePasses().size(), 1u) << "the renderer empties the passes once drawn";
}

TEST_F(GraphicsSceneTest, RenderFlagQueriesAreTrueWhenAnyBitIsSet)
{
    struct Case
    {
        uint32_t mask;
        uint32_t asked;
        bool set;
    };
    // 0x9 asks for bits 0 and 3 together, and sharing one bit with the mask is enough. The fourth
    // row shows that kRenderAll doesn't include kRenderDebug. 0x77F is 0x7FF without bit 0x80, and
    // an empty mask answers false whatever is asked.
    const Case cases[] = {
        {kRenderTerrain, 0x9, true},
        {kRenderActors, 0x9, true},
        {kRenderGrass | kRenderWater, 0x9, false},
        {kRenderAll, kRenderDebug, false},
        {kRenderAll | kRenderDebug, kRenderDebug, true},
        {0x77F, kRenderLighting, false},
        {0, kRenderAll, false},
    };
    for (const Case& c : cases)
    {
        scene.SetRenderFlags(c.mask);
        EXPECT_EQ(scene.IsRenderFlagSet(c.asked), c.set) << std::hex << c.mask << " asked " << c.asked;
    }
}

TEST_F(GraphicsSceneTest, RegionTransformsComeFromTheOffsetDifferenceAndTheFirstOneStays)
{
    // The viewer's region has to be set before regions are added, since their transforms are
    // measured from its offset.
    scene.SetViewer(Camera(), viewer.get(), Viewport(0, 0, 64, 64), Frustum());
    struct Case
    {
        IntVec3 offset;
        Vec3 origin;
    };
    // Each origin is the region's offset minus the viewer's. For the second row that is 1124 - 100
    // = 1024, -20 + 20 = 0 and -212 - 300 = -512. In the third row neighbouring floats are 128
    // apart, but the expected literal is rounded to the same float, so exact comparison still
    // holds.
    const Case cases[] = {
        {IntVec3(100, -20, 300), Vec3(0, 0, 0)},
        {IntVec3(1124, -20, -212), Vec3(1024, 0, -512)},
        {IntVec3(-2000000000, 0, 0), Vec3(-2000000100.0f, 20, -300)},
    };
    // Keeps every region alive until the test ends. If one were freed, the next could get the same
    // address and find the earlier transform still recorded under it.
    std::vector<std::unique_ptr<Region>> regions;
    for (const Case& c : cases)
    {
        regions.push_back(RegionAt(c.offset));
        scene.AddRegion(regions.back().get(), false);
        Coords coords;
        ASSERT_TRUE(scene.GetRegionToSceneCoords(regions.back().get(), coords));
        EXPECT_EQ(coords, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), c.origin));
        // The two overloads must agree: one copies into an argument and reports whether the region
        // is known, the other returns the transform directly.
        EXPECT_EQ(scene.GetRegionToSceneCoords(regions.back().get()), coords);
    }

    // A transform set before keeps its place: AddRegion does not replace it, nor does a second set.
    std::unique_ptr<Region> portalled = RegionAt(IntVec3(5000, 0, 0));
    // Deliberately unlike what the offsets would give, which is unrotated axes with origin (4900,
    // 20, -300), so a replacement by AddRegion would show.
    const Coords turned(Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(7, 8, 9));
    scene.SetRegionToSceneCoords(portalled.get(), turned);
    scene.AddRegion(portalled.get(), false);
    scene.SetRegionToSceneCoords(portalled.get(), Coords());
    EXPECT_EQ(scene.GetRegionToSceneCoords(portalled.get()), turned);

    std::unique_ptr<Region> absent = RegionAt(IntVec3());
    Coords untouched(Vec3(2, 0, 0), Vec3(0, 2, 0), Vec3(0, 0, 2), Vec3(1, 1, 1));
    // A failed lookup returns false and leaves the output argument as it was, so callers can't
    // rely on it being reset.
    EXPECT_FALSE(scene.GetRegionToSceneCoords(absent.get(), untouched));
    EXPECT_EQ(untouched.origin, Vec3(1, 1, 1));
}

TEST_F(GraphicsSceneTest, RenderablesGetTheAxisAlignedSceneBoxOfTheirPlacedBox)
{
    scene.SetViewer(Camera(), viewer.get(), Viewport(0, 0, 64, 64), Frustum());
    const float h = std::sqrt(0.5f);
    struct Case
    {
        const char* what;
        Coords toScene;
        ABBox box;
        Vec3 center;
        Vec3 halfExtents;
    };
    // The centre goes through the whole transform, while each scene half extent sums the absolute
    // axis components times the box's half extents. In the quarter turn, centre (1, 0, 0) becomes
    // (0, 0, -1) plus origin (10, 0, 0), and the extents 4 and 6 swap between x and z. In the
    // eighth turn, x gets h * 2 + h * 2 = 4h, about 2.83, so the box grows.
    const Case cases[] = {
        {"moved", Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(1024, 0, -512)),
         ABBox(Vec3(1, 2, 3), Vec3(4, 5, 6)), Vec3(1025, 2, -509), Vec3(4, 5, 6)},
        {"quarter turn about y", Coords(Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(10, 0, 0)),
         ABBox(Vec3(1, 0, 0), Vec3(4, 5, 6)), Vec3(10, 0, -1), Vec3(6, 5, 4)},
        {"eighth turn about y", Coords(Vec3(h, 0, -h), Vec3(0, 1, 0), Vec3(h, 0, h), Vec3()),
         ABBox(Vec3(), Vec3(2, 1, 2)), Vec3(), Vec3(4 * h, 1, 4 * h)},
    };
    std::vector<std::unique_ptr<Region>> regions;
    std::vector<std::unique_ptr<test::TestRenderable>> renderables;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new region for each case, because the first transform set for a region stays. Its
        // offset doesn't matter here, since the transform is given explicitly before the
        // renderable is added.
        regions.push_back(RegionAt(IntVec3()));
        renderables.push_back(std::make_unique<test::TestRenderable>(c.box));
        scene.SetRegionToSceneCoords(regions.back().get(), c.toScene);
        scene.AddRenderable(renderables.back().get(), regions.back().get());
        const RenderableEntry& entry = scene.GetRenderables().back();
        EXPECT_EQ(entry.renderable, renderables.back().get());
        EXPECT_EQ(entry.region, regions.back().get());
        // Compares addresses, not values: the entry must point at the transform stored in the
        // scene, not at a copy.
        EXPECT_EQ(entry.regionToScene, &scene.GetRegionToSceneCoords(regions.back().get()));
        ExpectNear(entry.center, c.center);
        ExpectNear(entry.halfExtents, c.halfExtents);
    }
    EXPECT_EQ(scene.GetRenderables().size(), std::size(cases));
}

TEST_F(GraphicsSceneTest, ARenderableOfANewRegionRecordsThatRegionsTransformFirst)
{
    scene.SetViewer(Camera(), viewer.get(), Viewport(0, 0, 64, 64), Frustum());
    // Offset 164 against the viewer's 100 gives an origin of 64 on x. The region is never passed
    // to AddRegion, so AddRenderable has to record the transform itself, and the box centre at x =
    // 1 then lands at 65.
    std::unique_ptr<Region> beside = RegionAt(IntVec3(164, -20, 300));
    const test::TestRenderable renderable(ABBox(Vec3(1, 1, 1), Vec3(1, 1, 1)));
    scene.AddRenderable(&renderable, beside.get());
    Coords coords;
    ASSERT_TRUE(scene.GetRegionToSceneCoords(beside.get(), coords));
    EXPECT_EQ(coords.origin, Vec3(64, 0, 0));
    ASSERT_EQ(scene.GetRenderables().size(), 1u);
    EXPECT_EQ(scene.GetRenderables()[0].center, Vec3(65, 1, 1));
    EXPECT_EQ(scene.GetRenderables()[0].regionToScene, &scene.GetRegionToSceneCoords(beside.get()));
}

TEST_F(GraphicsSceneTest, BoxesThatAreNotFiniteAreRefusedWithFiveLogLines)
{
    // Ten units from the viewer on x, which is the origin printed in the third log line.
    std::unique_ptr<Region> region = RegionAt(IntVec3(110, -20, 300));
    scene.SetViewer(Camera(), viewer.get(), Viewport(0, 0, 64, 64), Frustum());
    struct Case
    {
        const char* what;
        ABBox box;
    };
    // One infinity and one NaN for the centre and the same for the half extents, each on a single
    // component, so checking only one axis or only one kind of bad value would let a row through.
    const Case cases[] = {
        {"infinite centre", ABBox(Vec3(kInfinity, 0, 0), Vec3(1, 1, 1))},
        {"centre not a number", ABBox(Vec3(0, 0, kNaN), Vec3(1, 1, 1))},
        {"infinite half extent", ABBox(Vec3(), Vec3(1, -kInfinity, 1))},
        {"half extent not a number", ABBox(Vec3(), Vec3(kNaN, 1, 1))},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Drops the lines of the previous case, so that the comparison below sees exactly the five
        // from this one.
        log.Clear();
        const test::TestRenderable renderable(c.box, c.what);
        scene.AddRenderable(&renderable, region.get());
        EXPECT_TRUE(scene.GetRenderables().empty());
        char address[64];
        // The text that %p produces depends on the implementation, so the expected line is
        // formatted here instead of being written out.
        std::snprintf(address, sizeof(address), "Invalid bounding box for renderable %p",
                      static_cast<const void*>(&renderable));
        // Order and priority are both compared. The separators and the address are errors, while
        // the transform and the renderable's name are logged at normal priority.
        const std::vector<std::pair<LogPriority, std::string>> expected = {
            {kLogError, "======================================="},
            {kLogError, address},
            {kLogNormal, "Region to scene coords: (10.000000, 0.000000, 0.000000)"},
            {kLogNormal, c.what},
            {kLogError, "======================================="},
        };
        std::vector<std::pair<LogPriority, std::string>> lines;
        for (const auto& record : log.Records())
        {
            lines.emplace_back(record.mPriority, record.mText);
        }
        EXPECT_EQ(lines, expected);
    }
    // The scene is otherwise as it was: a good renderable still goes in.
    const test::TestRenderable good;
    scene.AddRenderable(&good, region.get());
    EXPECT_EQ(scene.GetRenderables().size(), 1u);
}

TEST_F(GraphicsSceneTest, LightsTooDarkToMatterAreDroppedAndAtFrontGoesFirst)
{
    struct Case
    {
        Color color;
        bool kept;
    };
    // A light is kept when one of red, green or blue is bright enough; the limit lies between 0.03
    // and 0.031. The channels aren't added up, or the first row's 0.09 would pass. Alpha doesn't
    // count: the first two rows are dropped with alpha 1, and the last three are kept with alpha
    // 0.
    const Case cases[] = {
        {Color(0.03f, 0.03f, 0.03f, 1.0f), false},
        {Color(0, 0, 0, 1), false},
        {Color(0.031f, 0, 0, 0), true},
        {Color(0, 0.031f, 0, 0), true},
        {Color(0, 0, 0.5f, 0), true},
    };
    for (const Case& c : cases)
    {
        // Empties the list so that the size reflects this case's light alone.
        scene.Release();
        scene.AddLight(LightOf(c.color), false);
        EXPECT_EQ(scene.GetLights().size(), c.kept ? 1u : 0u)
            << c.color.r << " " << c.color.g << " " << c.color.b;
    }

    scene.Release();
    scene.AddLight(LightOf(Color(1, 1, 1, 1), 1.0f), true); // at front of an empty list: appended
    scene.AddLight(LightOf(Color(1, 1, 1, 1), 2.0f), false);
    scene.AddLight(LightOf(Color(1, 1, 1, 1), 3.0f), true);
    scene.AddLight(LightOf(Color(0.01f, 0.01f, 0.01f, 1), 4.0f), true);
    std::vector<float> radii;
    for (const GraphicsLight& light : scene.GetLights())
    {
        radii.push_back(light.GetRadius());
    }
    // The list grows as 1, then 1 2, then 3 1 2. The light of radius 4 is too dark and is dropped
    // even though it asks for the front.
    EXPECT_EQ(radii, (std::vector<float>{3.0f, 1.0f, 2.0f}));
}

TEST_F(GraphicsSceneTest, SceneBoundsEncloseEveryRenderableInSceneSpace)
{
    Vec3 min;
    Vec3 max;
    scene.CalculateSceneBounds(min, max);
    // With nothing to enclose, the result is an inverted box, its minimum above its maximum. Code
    // that uses the bounds has to expect this for an empty scene.
    EXPECT_EQ(min, Vec3(kInfinity, kInfinity, kInfinity));
    EXPECT_EQ(max, Vec3(-kInfinity, -kInfinity, -kInfinity));

    scene.SetViewer(Camera(), viewer.get(), Viewport(0, 0, 64, 64), Frustum());
    std::unique_ptr<Region> beside = RegionAt(IntVec3(110, -20, 300));
    const test::TestRenderable here(ABBox(Vec3(0, 0, 0), Vec3(1, 2, 3)));
    const test::TestRenderable there(ABBox(Vec3(5, 5, 5), Vec3(1, 1, 1)));
    scene.AddRenderable(&here, viewer.get());
    scene.AddRenderable(&there, beside.get());
    scene.CalculateSceneBounds(min, max);
    // The first box spans -1 to 1, -2 to 2 and -3 to 3. The second is centred at x = 5 + 10 = 15,
    // so it spans 14 to 16 on x and 4 to 6 on y and z. The union takes the minimum from the first
    // and the maximum from the second.
    EXPECT_EQ(min, Vec3(-1, -2, -3));
    EXPECT_EQ(max, Vec3(16, 6, 6));
}

TEST_F(GraphicsSceneTest, TheViewersMatricesInvertEachOtherAndTheViewAxisHitsTheCentre)
{
    struct Case
    {
        const char* what;
        CameraType type;
        Coords coords;
        Viewport viewport;
    };
    // The second viewport starts at (16, 8), which must not shift the centre of the image. The
    // third camera looks along -y, so its up vector is z; y would be parallel to the view and
    // leave the sideways axis undefined.
    const Case cases[] = {
        {"perspective at the origin", kCameraPerspective, Coords(), Viewport(0, 0, 800, 600)},
        {"perspective turned and moved", kCameraPerspective,
         Coords::LookAt(Vec3(30, 12, -45), Vec3(2, 0, 7), Vec3(0, 1, 0)), Viewport(16, 8, 640, 480)},
        {"orthographic looking down", kCameraOrthographic,
         Coords::LookIn(Vec3(5, 100, 5), Vec3(0, -1, 0), Vec3(0, 0, 1)), Viewport(0, 0, 256, 256)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Camera camera;
        camera.SetType(c.type);
        camera.SetCoords(c.coords);
        // The near and far planes enclose the distances 1, 20 and 250 tried below, which is what
        // keeps their depths strictly between 0 and 1.
        camera.SetNearPlane(0.5f);
        camera.SetFarPlane(500.0f);
        camera.SetWidth(40.0f);
        camera.SetHeight(40.0f);
        camera.SetCameraAspect(c.viewport.GetAspectRatio());
        // Taken only after the camera is fully set up, so that the frustum describes the same view
        // as the matrices.
        Frustum frustum = camera.GetFrustum(c.viewport);
        scene.SetViewer(camera, viewer.get(), c.viewport, frustum);

        EXPECT_EQ(scene.GetCameraRegion(), viewer.get());
        EXPECT_EQ(scene.GetCamera().GetCoords(), c.coords);
        EXPECT_EQ(scene.GetViewport().width, c.viewport.width);
        EXPECT_EQ(scene.GetFrustum().GetNumPlanes(), frustum.GetNumPlanes());
        // The tolerance is looser than elsewhere because the inverse and the product both add
        // rounding error.
        ExpectIdentity(scene.GetCameraToScreenMatrix() * scene.GetScreenToCameraMatrix(), 1e-3f);
        ExpectIdentity(scene.GetWorldToCameraMatrix() * scene.GetCameraToWorldMatrix(), 1e-3f);
        // Vectors are rows, so the product reads left to right: world to camera, then camera to
        // screen. Swapping the factors would give a different matrix.
        EXPECT_EQ(scene.GetWorldToScreenMatrix(),
                  scene.GetWorldToCameraMatrix() * scene.GetCameraToScreenMatrix());

        // The camera's origin goes to camera space's origin and its axis to the image's centre.
        float eye[4];
        Transform(c.coords.origin, scene.GetWorldToCameraMatrix(), eye);
        ExpectNear(Vec3(eye[0], eye[1], eye[2]), Vec3());
        for (float distance : {1.0f, 20.0f, 250.0f})
        {
            float clip[4];
            Transform(c.coords.origin + c.coords.zAxis * distance, scene.GetWorldToScreenMatrix(), clip);
            // Dividing by w turns clip coordinates into image coordinates, where 0 is the centre
            // on both axes.
            EXPECT_NEAR(clip[0] / clip[3], 0.0f, 1e-4f) << distance;
            EXPECT_NEAR(clip[1] / clip[3], 0.0f, 1e-4f) << distance;
            EXPECT_GT(clip[2] / clip[3], 0.0f) << distance;
            EXPECT_LT(clip[2] / clip[3], 1.0f) << distance;
        }
    }

    Mat4 light;
    light(3, 0) = 9.0f;
    // Replaces only the combined matrix. World to camera keeps the viewer's value, so from here on
    // the combined matrix is no longer the product of the two.
    scene.SetWorldToScreenMatrix(light);
    EXPECT_EQ(scene.GetWorldToScreenMatrix(), light);
    EXPECT_NE(scene.GetWorldToCameraMatrix(), light);
}

TEST_F(GraphicsSceneTest, ACopiedSceneOwnsItsRegionTransforms)
{
    scene.SetViewer(Camera(), viewer.get(), Viewport(0, 0, 64, 64), Frustum());
    std::unique_ptr<Region> beside = RegionAt(IntVec3(164, -20, 300));
    const test::TestRenderable renderable;
    scene.AddRenderable(&renderable, viewer.get());
    scene.AddRenderable(&renderable, beside.get());
    scene.AddLight(LightOf(Color(1, 0, 0, 1)), false);

    // Held on the heap so that it can be destroyed before the copies are examined. Copy
    // construction and assignment are separate paths, and both are exercised.
    auto source = std::make_unique<GraphicsScene>(scene);
    GraphicsScene copied(*source);
    GraphicsScene assigned(kit.renderer);
    assigned = *source;
    // The source goes away entirely; the copies must not point into its map.
    source.reset();
    for (GraphicsScene* copy : {&copied, &assigned})
    {
        ASSERT_EQ(copy->GetRenderables().size(), 2u);
        ASSERT_EQ(copy->GetLights().size(), 1u);
        for (const RenderableEntry& entry : copy->GetRenderables())
        {
            // Copying the entries as they are would leave regionToScene aimed at the source's
            // transforms, so each copy has to redirect the pointers to its own.
            EXPECT_EQ(entry.regionToScene, &copy->GetRegionToSceneCoords(entry.region));
        }
        // Reads through the pointer after the source is gone; 164 - 100 = 64 shows that the value
        // came across too.
        EXPECT_EQ(copy->GetRenderables()[1].regionToScene->origin, Vec3(64, 0, 0));
    }
    // Copying must leave the original scene's entries pointing at its own transforms.
    EXPECT_EQ(scene.GetRenderables()[1].regionToScene, &scene.GetRegionToSceneCoords(beside.get()));
}
