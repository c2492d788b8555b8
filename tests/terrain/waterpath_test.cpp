// Rivers in a water on a started headless engine: their segments and flags as points come and
// go, height and reflection box, ray hits and the current, their slots in the water, and the
// splash effects a ripple starts on a lake.
#include "terrain/waterpath.h"

#include "curvepoints.h"
#include "engine/core/log.h"
#include "engine/math/mathconstants.h"
#include "engine/math/ray.h"
#include "engine/worldcoords.h"
#include "fixtures/wirebytes.h"
#include "fx/effectentity.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "objects/objectmanager.h"
#include "render/graphicsengine.h"
#include "render/graphicsmtrenderer.h"
#include "render/reflectiongroup.h"
#include "terrain/water.h"
#include "terrain/waterlayer.h"
#include "terrain/watertype.h"
#include "terrain/watertypemanager.h"
#include "terrainrecords.h"
#include "ui/graphicscanvas.h"
#include "world/level.h"
#include "world/region.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;
using test::CurvePoint;

namespace
{

// The three splash kinds get records of their own, so a test can tell from an effect's name which
// kind was started.
constexpr const char* kWake = "records/fx/wake.dbr";
constexpr const char* kObjectSplash = "records/fx/object.dbr";
constexpr const char* kBodySplash = "records/fx/body.dbr";

// A 100 x 100 water with the type "Rivers/Brown" registered (scroll speed 2).
class WaterPathTest : public test::TerrainEngine
{
protected:
    // The records are handed to the base class, which is built before the members, so they are in
    // place before the water exists.
    WaterPathTest()
        : TerrainEngine({{WaterType::kDefaultSplashEffect, "Class,Object,"},
                         {kWake, "Class,EffectEntity,"},
                         {kObjectSplash, "Class,EffectEntity,"},
                         {kBodySplash, "Class,EffectEntity,"}}),
          water(&region)
    {
        type = WaterTypeManager::Get().CreateWaterType("Rivers/Brown");
        // Speeds of 2 in the current tests come from this value: the current is a unit direction
        // times the scroll speed.
        type->ScrollSpeed() = 2.0f;
        water.Initialize(100, 100, nullptr, nullptr);
    }
    ~WaterPathTest() override
    {
        WaterTypeManager::Get().ReleaseWaterType(type);
        // Members are destroyed after this body has run, when the manager is already gone. The
        // water is therefore brought down to 0 x 0 here, while the manager still exists.
        water.Initialize(0, 0, nullptr, nullptr);
        WaterTypeManager::Destroy();
    }

    // A river at height 3 through the points, in order.
    WaterPath* River(std::initializer_list<ControlPoint> points, const char* typeName = "rivers/BROWN")
    {
        // The first point makes the path and the others are appended one by one, so the last point
        // is the current one afterwards. With an unknown type no path is made; the loop then ends
        // at once and null is returned.
        WaterPath* path = water.AddWaterPath(typeName, 3.0f, *points.begin());
        for (auto p = points.begin() + 1; path != nullptr && p != points.end(); ++p)
        {
            path->AddControlPoint(*p);
        }
        return path;
    }

    // What the segment was built with, read from its ribbon: the first row fades in where the
    // path starts, the last row out where it ends.
    static unsigned Flags(const WaterPath& path, unsigned i)
    {
        // The top byte of a vertex colour is its alpha, and an alpha of 0 marks a faded end. One
        // vertex from the first row and one from the last are enough, but the segment must have
        // vertices.
        const auto& vertices = path.GetSegment(i)->GetVertices();
        return (vertices.front().color >> 24 == 0 ? WaterPathSegment::kStartsPath : 0u) |
               (vertices.back().color >> 24 == 0 ? WaterPathSegment::kEndsPath : 0u);
    }

    // The region is declared before the water, which is given its address, so it is built first
    // and destroyed last.
    Region region{ABBox(Vec3(50.0f, 0.0f, 50.0f), Vec3(100.0f, 100.0f, 100.0f))};
    Water water;
    WaterType* type = nullptr;
};

// Applies the steps in turn to the same path, each starting from the result of the one before, and
// compares the flags after each. Inserting or reordering a step changes what later ones should
// give.
TEST_F(WaterPathTest, SegmentFlagsFollowThePointsAddedRemovedAndUpdated)
{
    WaterPath* path = River({CurvePoint(10, 50, 4, 0)});
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->GetNumSegments(), 0u);
    // Copied by value, so that it keeps the box from before there was a segment.
    const ABBox untouched = path->GetReflectionPlane().bounds;

    // Adding a point rebuilds the segment before it, which loses its end flag: one segment with
    // both flags becomes a starting and an ending one. Removing the end does not rebuild, so the
    // remaining segment has no end flag until Update() runs.
    struct Step
    {
        const char* what;
        std::function<void(WaterPath&)> change;
        std::vector<unsigned> flags;
    } steps[] = {
        {"a second point",
         [](WaterPath& p) { p.AddControlPoint(CurvePoint(30, 50, 4, 0)); },
         {WaterPathSegment::kStartsPath | WaterPathSegment::kEndsPath}},
        {"a third point",
         [](WaterPath& p) { p.AddControlPoint(CurvePoint(50, 50, 4, 0)); },
         {WaterPathSegment::kStartsPath, WaterPathSegment::kEndsPath}},
        {"the end removed", [](WaterPath& p) { p.RemoveEndControlPoint(); }, {WaterPathSegment::kStartsPath}},
        {"updated",
         [](WaterPath& p) { p.Update(); },
         {WaterPathSegment::kStartsPath | WaterPathSegment::kEndsPath}},
    };
    for (const Step& s : steps)
    {
        s.change(*path);
        // Stops the test on a wrong count, since the loop below would otherwise ask for segments
        // that do not exist.
        ASSERT_EQ(path->GetNumSegments(), s.flags.size()) << s.what;
        for (unsigned i = 0; i < s.flags.size(); ++i)
        {
            EXPECT_EQ(Flags(*path, i), s.flags[i]) << s.what << ", segment " << i;
            EXPECT_EQ(path->GetSegment(i)->GetWaterType(), type);
            // Segments point at the path's own plane instead of a copy, so a change of the plane
            // reaches them without a rebuild.
            EXPECT_EQ(path->GetSegment(i)->GetReflectionSource(), &path->GetReflectionPlane());
        }
        EXPECT_EQ(path->GetCurrentControlPointIndex(), path->GetNumControlPoints() - 1) << s.what;
    }
    EXPECT_EQ(untouched.halfExtents, Vec3()) << "one point left the box as it was";

    // Removing down to nothing leaves no segment and no point.
    path->RemoveEndControlPoint();
    path->RemoveEndControlPoint();
    // Two points were left after the steps, so this third call meets an empty path. It must do
    // nothing, and the current index must stay at 0 instead of wrapping below it.
    path->RemoveEndControlPoint();
    EXPECT_EQ(path->GetNumSegments(), 0u);
    EXPECT_EQ(path->GetNumControlPoints(), 0u);
    EXPECT_EQ(path->GetCurrentControlPointIndex(), 0u);
}

TEST_F(WaterPathTest, TheHeightMovesThePlaneAndRebuildsOnlyWhenItChanges)
{
    WaterPath* path = River({CurvePoint(10, 50, 4, 0), CurvePoint(30, 50, 4, 0), CurvePoint(50, 50, 4, 0)});
    ASSERT_NE(path, nullptr);
    // Held by reference, so the later checks see the plane after the height has changed.
    const GraphicsReflectionPlane& plane = path->GetReflectionPlane();
    // The plane is the set of points where normal and position multiply to -d, so a height of 3
    // gives d = -3.
    EXPECT_EQ(plane.plane.d, -3.0f);
    EXPECT_EQ(plane.plane.normal, Vec3(0.0f, 1.0f, 0.0f));
    // The merged box of both segments: x from 10 to 50, the banks 2 either side of z 50.
    EXPECT_NEAR(plane.bounds.GetMin().x, 10.0f, 1e-4f);
    EXPECT_NEAR(plane.bounds.GetMax().x, 50.0f, 1e-4f);
    EXPECT_NEAR(plane.bounds.GetMin().z, 48.0f, 1e-4f);
    EXPECT_NEAR(plane.bounds.GetMax().z, 52.0f, 1e-4f);
    EXPECT_EQ(plane.bounds.center.y, 3.0f);

    // A point moved without telling the path shows only once the path rebuilds.
    path->GetCurrentControlPoint().position = Vec2(50.0f, 60.0f);
    // Read from the ribbon, which still ends at z 50 although the control point already stands at
    // 60.
    const float before = path->GetSegment(1)->GetVertices().back().z;
    path->UpdateHeight(3.0f);
    EXPECT_EQ(path->GetSegment(1)->GetVertices().back().z, before) << "the same height rebuilds nothing";
    path->UpdateHeight(5.5f);
    // The rebuild takes in the moved point as well as the new height: 60 - 50 = 10 further along
    // z.
    EXPECT_NEAR(path->GetSegment(1)->GetVertices().back().z, before + 10.0f, 1e-3f);
    EXPECT_EQ(path->GetSegment(0)->GetVertices()[0].y, 5.5f);
    EXPECT_EQ(plane.plane.d, -5.5f);
    EXPECT_EQ(plane.bounds.center.y, 5.5f);

    // Moving the current point and telling the path rebuilds the segment before it.
    path->GetCurrentControlPoint().position = Vec2(50.0f, 40.0f);
    path->UpdateCurrentControlPoint();
    // The point now stands at 40, 10 less than the 50 the ribbon ended at when it was measured.
    EXPECT_NEAR(path->GetSegment(1)->GetVertices().back().z, before - 10.0f, 1e-3f);
}

TEST_F(WaterPathTest, RaysHitTheRiverInsideItsSegmentsFromEitherSide)
{
    // An L: east along z 50, then north along x 30; its box holds the corner (12, 68) it
    // does not cover.
    WaterPath* path = River({CurvePoint(10, 50, 6, 0), CurvePoint(30, 50, 6, 0), CurvePoint(30, 70, 0, 6)});
    ASSERT_NE(path, nullptr);
    // Confirms that the box does reach the corner (12, 68). Otherwise the case there would be
    // refused by the box and would not test the segments themselves.
    ASSERT_GT(path->GetReflectionPlane().bounds.GetMax().z, 68.0f);
    // Distances follow from the height of 3: straight down from 10 is 7, and the slanted ray drops
    // 4 at 0.8 per unit, which takes 5 and lands at x 19. The limit itself does not count as a
    // hit, since 7 against a limit of 7 is a miss. So is a ray that lies in the plane.
    const struct
    {
        const char* what;
        Ray ray;
        float limit;
        float distance;
        unsigned segment;
    } cases[] = {
        {"down onto segment 0", Ray(Vec3(20, 10, 50.5f), Vec3(0, -1, 0)), 100.0f, 7.0f, 0},
        {"down onto segment 1", Ray(Vec3(30.5f, 10, 62), Vec3(0, -1, 0)), 100.0f, 7.0f, 1},
        {"up from below", Ray(Vec3(20, 1, 50), Vec3(0, 1, 0)), 100.0f, 2.0f, 0},
        {"slanted", Ray(Vec3(16, 7, 50), Vec3(0.6f, -0.8f, 0)), 100.0f, 5.0f, 0},
        {"beyond the limit", Ray(Vec3(20, 10, 50), Vec3(0, -1, 0)), 7.0f, kInfinity, 9},
        {"beside the banks", Ray(Vec3(20, 10, 53), Vec3(0, -1, 0)), 100.0f, kInfinity, 9},
        {"over the box, off the river", Ray(Vec3(12, 10, 68), Vec3(0, -1, 0)), 100.0f, kInfinity, 9},
        {"before the start", Ray(Vec3(9, 10, 50), Vec3(0, -1, 0)), 100.0f, kInfinity, 9},
        {"parallel", Ray(Vec3(0, 3, 50), Vec3(1, 0, 0)), 100.0f, kInfinity, 9},
        {"pointing away", Ray(Vec3(20, 10, 50), Vec3(0, 1, 0)), 100.0f, kInfinity, 9},
    };
    for (const auto& c : cases)
    {
        // The start values of 9 and -1 cannot come from a hit, so finding them afterwards shows
        // that a miss leaves both outputs untouched.
        unsigned segment = 9;
        float t = -1.0f;
        EXPECT_FLOAT_EQ(path->RayIntersection(c.ray, c.limit, segment, t), c.distance) << c.what;
        EXPECT_EQ(segment, c.segment) << c.what;
        EXPECT_EQ(t >= 0.0f, c.distance < kInfinity) << c.what << ": the parameter only on a hit";

        Intersection hit;
        // Sends the same ray through the water, which has to agree with the path; on a miss it
        // reports an infinite distance.
        EXPECT_EQ(water.GetIntersection(c.ray, hit, kNoPhysicsSurface, c.limit), c.distance < kInfinity)
            << c.what;
        EXPECT_FLOAT_EQ(hit.distance, c.distance) << c.what;
    }

    Intersection hit;
    const Ray down(Vec3(20, 10, 50), Vec3(0, -1, 0));
    // The surface to ignore is compared with the type's own surface, here 9, and not with the 7
    // that the hit reports. Ignoring 9 therefore skips the river, while ignoring 7 still finds it.
    type->GetPhysicsSurface() = static_cast<PhysicsSurface>(9);
    EXPECT_FALSE(water.GetIntersection(down, hit, static_cast<PhysicsSurface>(9), 100.0f)) << "ignored";
    ASSERT_TRUE(water.GetIntersection(down, hit, static_cast<PhysicsSurface>(7), 100.0f));
    EXPECT_EQ(int(hit.surface), 7) << "reported as water";
    EXPECT_EQ(hit.point, Vec3(20, 3, 50));
    // A name that is not registered leaves the path with no type, and its segments are updated to
    // match.
    path->SetWaterType("no such type");
    EXPECT_EQ(path->GetSegment(0)->GetWaterType(), nullptr) << "segments follow the type";
    EXPECT_FALSE(water.GetIntersection(down, hit, kNoPhysicsSurface, 100.0f))
        << "a typeless river is skipped";
}

TEST_F(WaterPathTest, TheCurrentFollowsTheCurveAndTheEndTangentNearTheEnd)
{
    // A bend: the end point's tangent points along +z, the curve near t = 0.5 mostly along x.
    const ControlPoint a = CurvePoint(10, 50, 8, 0);
    const ControlPoint b = CurvePoint(30, 60, 0, 3);
    WaterPath* path = River({a, b});
    ASSERT_NE(path, nullptr);
    // The expected direction is the chord from t = 0.5 to 0.55 made a unit vector, worked out from
    // the points alone and not from the path's own code.
    const Vec2 d = Unit(SegmentPoint(a, b, 0.55f) - SegmentPoint(a, b, 0.5f));
    // From t = 0.95 on, a step of 0.05 ahead reaches the end of the segment, so the end point's
    // tangent (0, 3) gives the direction instead: (0, 0, 2) at speed 2. Two points make one
    // segment, so segment 1 does not exist and the velocity must be left alone.
    const struct
    {
        unsigned segment;
        float t;
        Vec3 velocity;
    } cases[] = {
        {0, 0.97f, Vec3(0, 0, 2)},
        {0, 0.95f, Vec3(0, 0, 2)},
        {0, 0.5f, Vec3(2 * d.x, 0, 2 * d.y)},
        {1, 0.5f, Vec3(7, 7, 7)},
    };
    for (const auto& c : cases)
    {
        // Sevens stand for "not written", as no case with a current yields them.
        Vec3 velocity(7, 7, 7);
        path->CalcSurfaceVelocity(c.segment, c.t, velocity);
        EXPECT_NEAR(velocity.x, c.velocity.x, 1e-5f) << c.t;
        EXPECT_NEAR(velocity.y, c.velocity.y, 1e-5f) << c.t;
        EXPECT_NEAR(velocity.z, c.velocity.z, 1e-5f) << c.t;
    }

    // The water gives a river's surface and current above a point in it.
    Vec3 surface, velocity;
    const WaterType* found = nullptr;
    // The point is one unit past the river's start, where the curve still runs nearly along +x;
    // hence the loose tolerance on the speed.
    ASSERT_TRUE(water.GetWaterPointInfo(Vec3(11, 0, 50), surface, velocity, found));
    EXPECT_EQ(surface, Vec3(11, 3, 50));
    EXPECT_NEAR(velocity.x, 2.0f, 0.05f) << "along the river's start";
    EXPECT_EQ(found, type);

    // Without a type there is no current.
    path->SetWaterType("no such type");
    velocity = Vec3(7, 7, 7);
    path->CalcSurfaceVelocity(0, 0.5f, velocity);
    EXPECT_EQ(velocity, Vec3(7, 7, 7));
}

// Puts a river at 3 under a lake at 5 and asks from two heights. The search goes upwards from the
// point and takes the nearest surface, and the type and current come with it.
TEST_F(WaterPathTest, ARiverAboveALakeGivesItsCurrentOnlyWhenNearer)
{
    WaterType* lakeType = WaterTypeManager::Get().CreateWaterType("Lakes/Still");
    lakeType->ScrollSpeed() = 0.0f;
    // Editor mode is switched on just for the brush and off again, so the questions below are
    // asked as in the running game.
    mEngine->SetEditorMode(true);
    WaterLayer* lake = water.AddWaterLayer("lakes/still", 5.0f);
    lake->EditorUpdateArea(Vec3(50, 0, 50), 30.0f, true);
    mEngine->SetEditorMode(false);
    ASSERT_NE(River({CurvePoint(30, 50, 6, 0), CurvePoint(70, 50, 6, 0)}), nullptr);

    Vec3 surface, velocity;
    const WaterType* found = nullptr;
    ASSERT_TRUE(water.GetWaterPointInfo(Vec3(50, 0, 50), surface, velocity, found));
    EXPECT_EQ(surface.y, 3.0f) << "the river lies below the lake: nearer from beneath";
    EXPECT_EQ(found, type);
    // From y 4 the river lies below the point and no longer counts, which leaves the lake 1 above.
    ASSERT_TRUE(water.GetWaterPointInfo(Vec3(50, 4, 50), surface, velocity, found));
    EXPECT_EQ(surface.y, 5.0f) << "above the river only the lake";
    EXPECT_EQ(found, lakeType);
    WaterTypeManager::Get().ReleaseWaterType(lakeType);
}

// Follows the slots through adding, removing and cleanup. The count is the last used slot plus
// one, adjusted when the last path goes, so it is not the number of live paths. Code that walks
// the slots has to expect null entries below the count.
TEST_F(WaterPathTest, PathSlotsCountByTheLastAndNeedARegisteredType)
{
    Water bare(nullptr);
    EXPECT_EQ(bare.AddWaterPath("rivers/brown", 1.0f, CurvePoint(0, 0, 1, 0)), nullptr) << "not initialised";
    EXPECT_EQ(water.AddWaterPath("rivers/clear", 1.0f, CurvePoint(0, 0, 1, 0)), nullptr) << "unknown type";
    // A curve kind outside the enumeration is refused with null, like an unknown type.
    EXPECT_EQ(water.AddWaterCurve("rivers/brown", 1.0f, CurvePoint(0, 0, 1, 0), WaterCurve::CurveType(2)),
              nullptr);

    WaterPath* paths[3];
    // The index doubles as the height, so a path that landed in the wrong slot would show.
    for (unsigned i = 0; i < 3; ++i)
    {
        paths[i] = static_cast<WaterPath*>(water.AddWaterCurve(
            "Rivers/Brown", float(i), CurvePoint(10.0f * float(i), 0, 1, 0), WaterCurve::kWaterPath));
        ASSERT_NE(paths[i], nullptr);
        EXPECT_EQ(water.GetPath(i), paths[i]);
        EXPECT_EQ(paths[i]->GetHeight(), float(i));
    }
    water.RemoveWaterCurve(paths[1]);
    EXPECT_EQ(water.GetNumPaths(), 3u) << "a middle slot leaves the count";
    water.RemoveWaterCurve(paths[2]);
    // Slot 2 was the last one, so the count falls by one to 2, although slot 1 is empty already.
    EXPECT_EQ(water.GetNumPaths(), 2u);
    water.RemoveWaterCurve(paths[0]);
    EXPECT_EQ(water.GetNumPaths(), 2u) << "lower empty slots are not skipped";
    // Removing null must be accepted and do nothing.
    water.RemoveWaterCurve(nullptr);

    // All three slots are empty by now, and filling 128 shows that emptied slots are used again.
    // The limit is on slots, not on how many paths were ever added.
    for (unsigned i = 0; i < 128; ++i)
    {
        EXPECT_NE(water.AddWaterPath("rivers/brown", 1.0f, CurvePoint(0, 0, 1, 0)), nullptr) << i;
    }
    EXPECT_EQ(water.AddWaterPath("rivers/brown", 1.0f, CurvePoint(0, 0, 1, 0)), nullptr) << "the 129th";
    EXPECT_EQ(water.GetNumPaths(), 128u);
    EXPECT_TRUE(water.IsWaterTypeUsed(type));
    water.Cleanup();
    for (unsigned i = 0; i < 128; ++i)
    {
        EXPECT_EQ(water.GetPath(i), nullptr) << "paths of one point go with the cleanup";
    }
    // With all 128 paths gone the count might be expected at 0, but slots are emptied from the
    // front: the first 127 leave it alone, and the last lowers it by one.
    EXPECT_EQ(water.GetNumPaths(), 127u) << "only the last slot lowered the count";
    EXPECT_FALSE(water.IsWaterTypeUsed(type));
}

TEST_F(WaterPathTest, TypeUsesAreFoundRebuiltAndRemovedWithTheirPathsAndLayers)
{
    WaterType* other = WaterTypeManager::Get().CreateWaterType("Rivers/Clear");
    WaterPath* brown = River({CurvePoint(10, 20, 4, 0), CurvePoint(30, 20, 4, 0)});
    WaterPath* clear = River({CurvePoint(10, 60, 4, 0), CurvePoint(30, 60, 4, 0)}, "rivers/clear");
    ASSERT_NE(clear, nullptr);
    // A layer shares the type with the first river, so that removing the type has to clear both
    // kinds.
    ASSERT_NE(water.AddWaterLayer("rivers/brown", 1.0f), nullptr);

    brown->GetCurrentControlPoint().position = Vec2(30, 30);
    const float before = brown->GetSegment(0)->GetVertices().back().z;
    // Returns true because something uses the type. The rebuild takes in the point that was moved
    // from z 20 to 30 without telling the path.
    EXPECT_TRUE(water.UpdateWaterType(type));
    EXPECT_NEAR(brown->GetSegment(0)->GetVertices().back().z, before + 10.0f, 1e-3f) << "rebuilt";

    // Takes the paths and layers of this type with it, so the pointer to the brown river must not
    // be used after this.
    water.RemoveWaterType(type);
    EXPECT_EQ(water.GetPath(0), nullptr);
    EXPECT_EQ(water.GetLayer(0), nullptr);
    // The other river keeps slot 1: the slots are not closed up after a removal.
    EXPECT_EQ(water.GetPath(1), clear);
    EXPECT_FALSE(water.IsWaterTypeUsed(type));
    // With no user left there is nothing to rebuild, and the answer is false.
    EXPECT_FALSE(water.UpdateWaterType(type));
    EXPECT_TRUE(water.IsWaterTypeUsed(other));
    WaterTypeManager::Get().ReleaseWaterType(other);
}

TEST_F(WaterPathTest, TheWaterSelectsMirrorsAndReflectsItsRivers)
{
    WaterPath* first = River({CurvePoint(10, 20, 4, 0), CurvePoint(30, 20, 4, 0)});
    WaterPath* second = River({CurvePoint(10, 60, 4, 0), CurvePoint(30, 60, 4, 0)});
    WorldCoords reference;
    reference.yAxis = Vec3(0, 0, 1);
    WaterCurve::SelectionType selection = WaterCurve::kSelectPoint;
    // The ray comes down 0.2 from the second river's first point. Selecting it also makes that
    // point current, where index 1, the last one added, was current before.
    EXPECT_EQ(water.SelectCurve(Ray(Vec3(10, 9, 60.2f), Vec3(0, -1, 0)), selection, reference), second);
    EXPECT_EQ(selection, WaterCurve::kSelectPoint);
    EXPECT_EQ(second->GetCurrentControlPointIndex(), 0u);
    EXPECT_EQ(water.SelectCurve(Ray(Vec3(50, 9, 50), Vec3(0, -1, 0)), selection, reference), nullptr);
    // A miss has to reset the selection as well as return null, or the kind found before would
    // stay behind.
    EXPECT_EQ(selection, WaterCurve::kSelectNone);

    water.Mirror(Vec3(50, 0, 50), true, false, false);
    // Mirrored about x 50, a point at 10 goes to 100 - 10 = 90 while z stays at 20.
    EXPECT_EQ(first->GetControlPoint(0)->position, Vec2(90, 20));
    EXPECT_NEAR(first->GetSegment(0)->GetVertices()[0].x, 90.0f, 1e-4f) << "segments rebuilt";

    // A reflecting river registers its plane, widened by its visible segments.
    type->Reflectivity() = 1.0f;
    // Leaves the second river without a type, so that just one of the two can register a plane.
    second->SetWaterType("no such type");
    GraphicsMTRenderer& renderer = mEngine->GetGraphicsEngine()->GetCanvas()->GetSceneRenderer();
    Frustum view;
    // One plane is enough to keep the rivers in view: at height 3 it gives 3 + 20 = 23, well on
    // its positive side.
    view.AddPlane(Plane(Vec3(0, 1, 0), 20.0f));
    // A made-up address that is not null. It is there to be cleared and must not be followed.
    first->GetReflectionPlane().reflection = reinterpret_cast<RenderSurface*>(uintptr_t(16));
    water.AddReflectionPlanes(renderer, &region, view);
    EXPECT_EQ(first->GetReflectionPlane().reflection, nullptr) << "surfaces are cleared each frame";
    ASSERT_EQ(renderer.GetReflectionGroups().size(), 1u) << "the typeless river reflects nothing";
    const ReflectionGroup& group = *renderer.GetReflectionGroups()[0];
    ASSERT_EQ(group.planes.size(), 1u);
    EXPECT_EQ(group.planes[0], &first->GetReflectionPlane());
    EXPECT_EQ(group.plane.d, -3.0f);
    // The mirrored river runs from 90 back to 100 - 30 = 70, so the group's box starts at 70.
    EXPECT_NEAR(group.bounds.GetMin().x, 70.0f, 1e-4f);
    // The group holds plain pointers to planes inside the rivers, so it is dropped before the
    // rivers are touched again. The reference to the group ends here too.
    renderer.Reset();

    // A device reset drops the segments' buffers and builds them again from the points.
    water.PreDeviceReset();
    water.PostDeviceReset();
    EXPECT_NEAR(first->GetSegment(0)->GetVertices()[0].x, 90.0f, 1e-4f);
}

// The effects a ripple starts, with where they were placed.
struct Effect
{
    std::string record;
    Vec3 at;
    bool emitting;
    bool selfRemoving;
};

// Lists the effects that exist now and destroys them, so that the next ripple is judged on its own
// effects. The values are copied out first, because the objects are gone when this returns.
std::vector<Effect> TakeEffects(Region& region)
{
    std::vector<Effect> effects;
    // The list is a local copy, so destroying objects inside the loop does not disturb the walk
    // over it.
    mem::vector<const Object*> objects;
    ObjectManager::Get()->GetObjectList(objects);
    for (const Object* object : objects)
    {
        auto* effect = DynamicCast<EffectEntity>(const_cast<Object*>(object));
        if (effect == nullptr)
        {
            continue;
        }
        EXPECT_EQ(effect->GetRegion(), &region) << "placed in the water's region";
        effects.push_back({effect->GetObjectName(), effect->GetCoords().origin.position, effect->IsEmitting(),
                           effect->IsSelfDeleting()});
        // The effect is taken out of the level before it is destroyed, so that the level keeps no
        // pointer to it. A region without a level has nothing to remove.
        if (Level* level = region.GetLevel(false); level != nullptr && effect->GetRegion() == &region)
        {
            level->RemoveEntity(effect, true);
        }
        ObjectManager::Get()->DestroyObject(effect);
    }
    return effects;
}

TEST_F(WaterPathTest, ALakeRippleStartsTheSplashOfItsKindAtTheSurface)
{
    WaterType* lakeType = WaterTypeManager::Get().CreateWaterType("Lakes/Clear");
    lakeType->WakeSplashEffect() = kWake;
    lakeType->ObjectSplashEffect() = kObjectSplash;
    lakeType->BodySplashEffect() = kBodySplash;
    mEngine->SetEditorMode(true);
    WaterLayer* lake = water.AddWaterLayer("lakes/clear", 3.0f);
    lake->EditorUpdateArea(Vec3(45, 0, 45), 20.0f, true);
    mEngine->SetEditorMode(false);
    // Gives the region a level before the first ripple, so that the effects have somewhere to be
    // placed.
    region.GuaranteedGetLevel(false);

    // The surface is at 3. A wake needs a point below it, so 2 starts one while 3 and 4 do not. An
    // object splash also starts from above: 4.5, which is 1.5 over the water, still does, but 5.5,
    // which is 2.5 over, does not. Kinds 0 and 4 are not splash kinds and start nothing.
    const struct
    {
        float y;
        unsigned splash;
        float strength;
        const char* record; // none when null
    } cases[] = {
        {2.0f, 1, 1.0f, kWake},         {4.0f, 1, 1.0f, nullptr},     {3.0f, 1, 1.0f, nullptr},
        {4.5f, 2, 1.0f, kObjectSplash}, {1.5f, 3, 0.5f, kBodySplash}, {2.0f, 0, 1.0f, nullptr},
        {2.0f, 4, 1.0f, nullptr},       {5.5f, 2, 1.0f, nullptr},
    };
    for (const auto& c : cases)
    {
        water.CreateRipple(Vec3(44.5f, c.y, 45.25f), 1.0f, c.strength, c.splash);
        const std::vector<Effect> effects = TakeEffects(region);
        // Has to stop the test on a mismatch, because effects[0] is read next.
        ASSERT_EQ(effects.size(), c.record != nullptr ? 1u : 0u) << c.y << " kind " << c.splash;
        if (c.record != nullptr)
        {
            EXPECT_EQ(effects[0].record, c.record);
            // x and z stay exactly as given, with their fractions, and only y is moved to the
            // surface, whether the point was under the water or over it.
            EXPECT_EQ(effects[0].at, Vec3(44.5f, 3.0f, 45.25f)) << "at the surface above the point";
            EXPECT_TRUE(effects[0].emitting);
            EXPECT_TRUE(effects[0].selfRemoving);
        }
    }
    WaterTypeManager::Get().ReleaseWaterType(lakeType);
}

} // namespace

namespace
{

using test::Bytes;
using test::operator+;
using test::Text;
using test::U32;

// Copies the bits of the float unchanged, so NaN and infinity can be put into a record as well.
Bytes F32(float value)
{
    uint32_t word;
    std::memcpy(&word, &value, 4);
    return U32(word);
}

// A control point record typed out: seven floats, then 36 zero bytes.
Bytes PointRecord(const ControlPoint& p)
{
    // Seven floats and the zeros make 28 + 36 = 64 bytes, the size the record tests below count
    // on.
    return F32(p.position.x) + F32(p.position.y) + F32(p.tangent.x) + F32(p.tangent.y) + F32(p.side.x) +
           F32(p.side.y) + F32(p.width) + Bytes(36, 0);
}

Bytes PathRecord(const std::string& typeName, float height, const std::vector<ControlPoint>& points)
{
    // The count is taken from the points, so it matches them; a record with a false count has to
    // be put together by hand.
    Bytes bytes = Text(typeName) + F32(height) + U32(uint32_t(points.size()));
    for (const ControlPoint& p : points)
    {
        bytes = bytes + PointRecord(p);
    }
    return bytes;
}

// Path records read and written without a device: the type "Rivers/Brown" registered.
class WaterPathRecord : public ::testing::Test
{
protected:
    WaterPathRecord() { type = WaterTypeManager::Get().CreateWaterType("Rivers/Brown"); }
    ~WaterPathRecord() override
    {
        WaterTypeManager::Get().ReleaseWaterType(type);
        // Paths made in a test body are destroyed before the fixture, so none is left when the
        // manager goes.
        WaterTypeManager::Destroy();
    }

    // The path is not initialised, so whatever a test finds in it after a load came from the
    // record.
    std::unique_ptr<WaterPath> Make() { return std::make_unique<WaterPath>(0, space, nullptr, nullptr); }

    // Counts the release log lines about a path record that could not be read. A type that is not
    // registered is logged with other words and is not counted here.
    int ReleaseLines() const
    {
        int n = 0;
        for (const auto& record : engine.Records())
        {
            n += record.mCategory == gLogRelease &&
                 record.mText.find("Water path record") != std::string::npos;
        }
        return n;
    }

    test::CapturingEngine engine;
    WaterElementSpace space{Vec2(50.0f, 50.0f), Vec2(50.0f, 50.0f)};
    WaterType* type = nullptr;
};

TEST_F(WaterPathRecord, WritesTheLayoutAndReadsItBack)
{
    const std::vector<ControlPoint> points = {CurvePoint(10, 20, 4, 0, 2.5f), CurvePoint(30, 20, 4, 1, 3.0f),
                                              CurvePoint(40, 35, 0, 4, 1.0f)};
    auto path = Make();
    // The name is given in other letter case than the registered one, so the saved bytes show
    // which of the two is written.
    path->Initialize("RIVERS/brown", 4.25f, points[0]);
    path->AddControlPoint(points[1]);
    path->AddControlPoint(points[2]);
    BinaryWriter writer;
    path->Save(writer);
    const Bytes expected = PathRecord("Rivers/Brown", 4.25f, points);
    // Three points make 4 + 12 + 4 + 4 + 3 * 64 = 216 bytes. The length is compared first, so a
    // difference in size is reported as such.
    ASSERT_EQ(writer.GetLength(), expected.size());
    EXPECT_EQ(Bytes(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength()), expected)
        << "the registered type's own name, the height, the count, 64 bytes a point";

    // A record with no point or with one is valid and gives a path without segments. With an
    // unregistered type Load returns false but keeps the points and builds the segments, so the
    // return value alone does not tell whether the path is empty.
    const struct
    {
        const char* what;
        Bytes bytes;
        bool loaded;
        unsigned points;
        unsigned segments;
    } cases[] = {
        {"three points", expected, true, 3, 2},
        {"no point", PathRecord("rivers/brown", 1.0f, {}), true, 0, 0},
        {"one point", PathRecord("rivers/brown", 1.0f, {points[0]}), true, 1, 0},
        {"an unregistered type", PathRecord("rivers/mud", 1.0f, points), false, 3, 2},
    };
    for (const auto& c : cases)
    {
        auto loaded = Make();
        BinaryReader reader(c.bytes.data(), uint32_t(c.bytes.size()));
        EXPECT_EQ(loaded->Load(reader, 2), c.loaded) << c.what;
        // Other data may follow a record, so the reader has to stand right behind it, even when
        // the type was not found.
        EXPECT_EQ(reader.GetRemaining(), 0u) << c.what << ": the whole record is read";
        EXPECT_FALSE(reader.HasFailed()) << c.what;
        ASSERT_EQ(loaded->GetNumControlPoints(), c.points) << c.what;
        EXPECT_EQ(loaded->GetNumSegments(), c.segments) << c.what;
        for (unsigned i = 0; i < c.points; ++i)
        {
            // Both points are turned back into bytes, so the floats are compared bit by bit with
            // no tolerance.
            EXPECT_EQ(PointRecord(*loaded->GetControlPoint(i)), PointRecord(points[i])) << c.what;
        }
    }
    EXPECT_EQ(ReleaseLines(), 0);
    EXPECT_TRUE(engine.Logged("Failed to load water type 'rivers/mud' for water path."));

    // Points so far apart that the curve measures beyond a float still make the longest ribbon.
    const Bytes far =
        PathRecord("rivers/brown", 1.0f, {CurvePoint(-3e38f, 0, 0, 0), CurvePoint(3e38f, 0, 0, 0)});
    auto wide = Make();
    BinaryReader reader(far.data(), uint32_t(far.size()));
    // The two positions are finite and so are accepted, but they lie 6e38 apart, more than a float
    // can hold (about 3.4e38). The length becomes infinite, and the number of sections has to be
    // capped at kMaxSections.
    EXPECT_TRUE(wide->Load(reader, 2));
    ASSERT_EQ(wide->GetNumSegments(), 1u);
    EXPECT_EQ(wide->GetSegment(0)->GetNumSections(), WaterPathSegment::kMaxSections);
}

// Cuts a good record at different places and also feeds it false lengths and values. In all these
// cases Load must return false, log one line and leave the path without points or segments.
TEST_F(WaterPathRecord, RefusesCutShortOversizedAndNonNumericRecordsWithOneLine)
{
    const std::vector<ControlPoint> points = {CurvePoint(10, 20, 4, 0), CurvePoint(30, 20, 4, 0)};
    const Bytes whole = PathRecord("rivers/brown", 2.0f, points);
    ControlPoint far = points[1];
    // Just the second point is bad, so the case shows that the good first point is not kept
    // either.
    far.position.x = std::numeric_limits<float>::infinity();
    // The cuts at 3, 9 and 22 bytes fall in the name length, in the name's characters and halfway
    // through the count. The count 0x04000000 times 64 bytes is 2^32, which wraps to 0 in 32 bits,
    // so a size check done in 32 bits would pass it. The reader fails where bytes run out; the
    // last two records are complete and are refused for their values.
    const struct
    {
        const char* what;
        Bytes bytes;
        bool failsReader;
    } cases[] = {
        {"empty", {}, true},
        {"in the name's length", Bytes(whole.begin(), whole.begin() + 3), true},
        {"in the name", Bytes(whole.begin(), whole.begin() + 9), true},
        {"a name longer than the bytes", U32(1000) + Bytes(20, 'a'), true},
        {"in the count", Bytes(whole.begin(), whole.begin() + 4 + 12 + 4 + 2), true},
        {"in the second point", Bytes(whole.begin(), whole.end() - 1), true},
        {"more points than bytes", Text("rivers/brown") + F32(2.0f) + U32(0x04000000) + Bytes(64, 0), true},
        {"a height that is not a number", PathRecord("rivers/brown", std::nanf(""), points), false},
        {"a point at infinity", PathRecord("rivers/brown", 2.0f, {points[0], far}), false},
    };
    for (const auto& c : cases)
    {
        // Starts the log afresh, so that exactly one line can be asked of each case.
        engine.Clear();
        auto path = Make();
        BinaryReader reader(c.bytes.data(), uint32_t(c.bytes.size()));
        EXPECT_FALSE(path->Load(reader, 2)) << c.what;
        EXPECT_EQ(ReleaseLines(), 1) << c.what;
        EXPECT_EQ(reader.HasFailed(), c.failsReader) << c.what;
        EXPECT_EQ(path->GetNumSegments(), 0u) << c.what;
        EXPECT_EQ(path->GetNumControlPoints(), 0u) << c.what;
    }
}

} // namespace
