#include "engine/intersection.h"
#include "engine/math/coords.h"
#include "engine/math/mathconstants.h"
#include "engine/worldabbox.h"
#include "engine/worldcoords.h"
#include "engine/worldfrustum.h"
#include "engine/worldray.h"
#include "engine/worldvec3.h"
#include "world/portal.h"
#include "world/region.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

using namespace GAME;

namespace
{

void ExpectVecNear(const Vec3& a, const Vec3& b, float tolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Three regions far from the world origin, where absolute float positions have a spacing of
// 2 units: A and B side by side along x (100 apart, boxes of half size 50, so they touch), and
// C far away, joined to A through a portal.
//
// A's portal is a 4 x 4 opening in the plane z = 20, facing -z (a move from z < 20 to z > 20
// goes through it). C's partner portal lies in C's plane z = -30 facing +z. Through the pair a
// point (x, y, z) of A lands on (x, y, z - 50) in C.
class WorldSpace : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const ABBox box(Vec3(), Vec3(50, 50, 50));
        a = std::make_unique<Region>(nullptr, 0, "a", box, IntVec3(16777216, 0, 0), RegionId());
        b = std::make_unique<Region>(nullptr, 1, "b", box, IntVec3(16777316, 0, 0), RegionId());
        c = std::make_unique<Region>(nullptr, 2, "c", box, IntVec3(-50000000, 0, 8), RegionId());
        const mem::vector<Region*> all = {a.get(), b.get(), c.get()};
        a->BuildRegionConnectivity(all);
        b->BuildRegionConnectivity(all);
        c->BuildRegionConnectivity(all);

        const mem::vector<Triangle> opening = {Triangle(Vec3(-2, 0, 0), Vec3(2, 0, 0), Vec3(2, 4, 0)),
                                               Triangle(Vec3(-2, 0, 0), Vec3(2, 4, 0), Vec3(-2, 4, 0))};
        portalA = a->CreatePortal();
        portalA->SetCoords(Coords(Vec3(-1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, -1), Vec3(0, 0, 20)));
        portalA->SetTriangles(opening);
        portalC = c->CreatePortal();
        portalC->SetCoords(Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(0, 0, -30)));
        portalC->SetTriangles(opening);
        portalA->SetConnectedPortal(portalC);
        portalC->SetConnectedPortal(portalA);
    }

    void TearDown() override
    {
        a->DestroyPortal(portalA);
        c->DestroyPortal(portalC);
    }

    std::unique_ptr<Region> a, b, c;
    Portal* portalA = nullptr;
    Portal* portalC = nullptr;
};

} // namespace

TEST_F(WorldSpace, DifferenceTakesTheIntegerOffsetDifferenceFirst)
{
    // In absolute floats 16777216.25 rounds to 16777216 and the quarter is lost; the integer
    // difference of the offsets keeps it.
    const WorldVec3 p(a.get(), Vec3(0.25f, 0, 0));
    const WorldVec3 q(b.get(), Vec3(0, 0, 0));
    EXPECT_EQ(p - q, Vec3(-99.75f, 0, 0));
    EXPECT_EQ(q - p, Vec3(99.75f, 0, 0));
    EXPECT_NE(p.GetWorldPosition().x - q.GetWorldPosition().x, -99.75f);

    Region thousand(nullptr, 3, "t", ABBox(Vec3(), Vec3(1, 1, 1)), IntVec3(1000, 0, 0), RegionId());
    Region origin(nullptr, 4, "o", ABBox(Vec3(), Vec3(1, 1, 1)), IntVec3(0, 0, 0), RegionId());
    EXPECT_EQ(WorldVec3(&thousand, Vec3(1, 2, 3)) - WorldVec3(&origin, Vec3(1, 2, 3)), Vec3(1000, 0, 0));

    // Either side without a region: +infinity on every axis.
    EXPECT_EQ(WorldVec3() - q, Vec3(kInfinity, kInfinity, kInfinity));
    EXPECT_EQ(q - WorldVec3(), Vec3(kInfinity, kInfinity, kInfinity));
}

TEST_F(WorldSpace, MakeRelativeAndWorldPosition)
{
    WorldVec3 p(a.get(), Vec3(10, 1, 2));
    EXPECT_EQ(p.GetWorldPosition(), Vec3(16777226.0f, 1, 2));
    p.MakeRelative(b.get());
    EXPECT_EQ(p.GetRegion(), b.get());
    EXPECT_EQ(p.position, Vec3(-90, 1, 2));
    p.MakeRelative(nullptr);
    EXPECT_EQ(p.GetRegion(), b.get());
    EXPECT_EQ(b->GetRelativePosition(WorldVec3()), Vec3());
    EXPECT_EQ(WorldVec3(a.get(), Vec3(3, 4, 0)).Length(), 5.0f);
}

TEST_F(WorldSpace, TranslateCrossesOnlyPortalsWithinTheMove)
{
    struct Row
    {
        const char* what;
        Vec3 start;
        Vec3 move;
        bool skipPortals;
        bool open;
        bool result;
        int region; // 0 a, 1 b, 2 c
        Vec3 expected;
    };
    const Row rows[] = {
        {"within the region", {0, 0, 0}, {1, 2, 3}, false, true, true, 0, {1, 2, 3}},
        {"through the portal", {0, 1, 15}, {0, 0, 10}, false, true, true, 2, {0, 1, -25}},
        {"ending exactly on the portal (t = 1)", {0, 1, 15}, {0, 0, 5}, false, true, true, 0, {0, 1, 20}},
        {"crossing at t = 0.999", {0, 1, 15}, {0, 0, 5.005f}, false, true, true, 2, {0, 1, -29.995f}},
        {"portals skipped", {0, 1, 15}, {0, 0, 10}, true, true, true, 0, {0, 1, 25}},
        {"closed portal", {0, 1, 15}, {0, 0, 10}, false, false, true, 0, {0, 1, 25}},
        {"open portal wins over the neighbour",
         {0, 1, 19.9f},
         {60, 0, 10},
         false,
         true,
         true,
         2,
         {60, 1, -20.1f}},
        {"closed portal: re-homed by boxes",
         {0, 1, 19.9f},
         {60, 0, 10},
         false,
         false,
         true,
         1,
         {-40, 1, 29.9f}},
        {"onto the face of the box", {0, 0, 0}, {50, 0, 0}, false, true, true, 0, {50, 0, 0}},
        {"out of every region", {0, 0, 0}, {0, 100, 0}, false, true, false, 0, {0, 100, 0}},
        {"from behind the portal", {0, 1, 25}, {0, 0, -10}, false, true, true, 0, {0, 1, 15}},
        {"beside the opening", {3, 1, 15}, {0, 0, 10}, false, true, true, 0, {3, 1, 25}},
    };
    Region* regions[3] = {a.get(), b.get(), c.get()};
    for (const Row& r : rows)
    {
        portalA->SetIsOpen(r.open);
        WorldVec3 p(a.get(), r.start);
        EXPECT_EQ(p.Translate(r.move, r.skipPortals), r.result) << r.what;
        EXPECT_EQ(p.GetRegion(), regions[r.region]) << r.what;
        ExpectVecNear(p.position, r.expected);
    }
}

TEST_F(WorldSpace, TranslateWithoutRegionOrPartnerIsSafe)
{
    WorldVec3 none;
    none.position = Vec3(1, 2, 3);
    EXPECT_FALSE(none.Translate(Vec3(1, 1, 1), false));
    EXPECT_EQ(none.position, Vec3(1, 2, 3));
    EXPECT_EQ(none.GetRegion(), nullptr);
    EXPECT_FALSE(none.PutOnFloor());
    EXPECT_EQ(none.position, Vec3(1, 2, 3));

    // A portal whose partner is gone: the move stays in the region by its box.
    portalA->SetConnectedPortal(nullptr);
    WorldVec3 p(a.get(), Vec3(0, 1, 15));
    EXPECT_TRUE(p.Translate(Vec3(0, 0, 10), false));
    EXPECT_EQ(p.GetRegion(), a.get());
    EXPECT_EQ(p.position, Vec3(0, 1, 25));

    // Non-finite moves neither crash nor land anywhere.
    WorldVec3 q(a.get(), Vec3());
    EXPECT_FALSE(q.Translate(Vec3(kInfinity, 0, 0), false));
    EXPECT_EQ(q.GetRegion(), a.get());
    EXPECT_FALSE(q.Translate(Vec3(std::nanf(""), 0, 0), false));
}

TEST_F(WorldSpace, TwoPortalsCrossedAtTheSameParameterTakeTheEarlierOne)
{
    Region d(nullptr, 5, "d", ABBox(Vec3(), Vec3(50, 50, 50)), IntVec3(0, 0, 0), RegionId());
    Portal* second = a->CreatePortal();
    second->SetCoords(portalA->GetCoords());
    second->SetTriangles(portalA->GetTriangles());
    Portal* partner = d.CreatePortal();
    partner->SetTriangles(portalA->GetTriangles());
    second->SetConnectedPortal(partner);

    WorldVec3 p(a.get(), Vec3(0, 1, 15));
    EXPECT_TRUE(p.Translate(Vec3(0, 0, 10), false));
    EXPECT_EQ(p.GetRegion(), c.get());

    // With the first closed, the second one carries the move.
    portalA->SetIsOpen(false);
    WorldVec3 q(a.get(), Vec3(0, 1, 15));
    EXPECT_TRUE(q.Translate(Vec3(0, 0, 10), false));
    EXPECT_EQ(q.GetRegion(), &d);

    a->DestroyPortal(second);
    d.DestroyPortal(partner);
}

TEST_F(WorldSpace, SetFromWorldPositionStartsInTheGivenRegionAndIgnoresPortals)
{
    WorldVec3 p;
    // Inside A's box: kept there, even though the move from A's origin crosses its portal.
    EXPECT_TRUE(p.SetFromWorldPosition(Vec3(16777216.0f, 1, 25), a.get()));
    EXPECT_EQ(p.GetRegion(), a.get());
    EXPECT_EQ(p.position, Vec3(0, 1, 25));
    WorldVec3 control(a.get(), Vec3());
    EXPECT_TRUE(control.Translate(Vec3(0, 1, 25), false));
    EXPECT_EQ(control.GetRegion(), c.get());

    // In B's box: re-homed there.
    EXPECT_TRUE(p.SetFromWorldPosition(Vec3(16777286.0f, 0, 0), a.get()));
    EXPECT_EQ(p.GetRegion(), b.get());
    EXPECT_EQ(p.position, Vec3(-30, 0, 0));

    // Nowhere: false, the given region with the position relative to it.
    EXPECT_FALSE(p.SetFromWorldPosition(Vec3(0, 0, 0), a.get()));
    EXPECT_EQ(p.GetRegion(), a.get());
    EXPECT_EQ(p.position, Vec3(-16777216.0f, 0, 0));

    EXPECT_FALSE(p.SetFromWorldPosition(Vec3(1, 2, 3), nullptr));
    EXPECT_EQ(p.GetRegion(), nullptr);
}

TEST_F(WorldSpace, EqualityKeepsItsTwoRules)
{
    const WorldVec3 p(a.get(), Vec3(1, 2, 3));
    EXPECT_TRUE(p == WorldVec3(a.get(), Vec3(1, 2, 3)));
    EXPECT_FALSE(p != WorldVec3(a.get(), Vec3(1, 2, 3)));
    EXPECT_FALSE(p == WorldVec3(a.get(), Vec3(1, 2, 4)));
    // The same absolute place in another region is not equal.
    EXPECT_FALSE(WorldVec3(a.get(), Vec3(0, 0, 0)) == WorldVec3(b.get(), Vec3(-100, 0, 0)));
    // Two values without a region are equal under == and different under != when their
    // positions differ.
    const WorldVec3 n1(nullptr, Vec3(1, 0, 0));
    const WorldVec3 n2(nullptr, Vec3(2, 0, 0));
    EXPECT_TRUE(n1 == n2);
    EXPECT_TRUE(n1 != n2);
}

TEST_F(WorldSpace, LerpMovesAlongTheDifference)
{
    const WorldVec3 from(a.get(), Vec3(40, 0, 0));
    const WorldVec3 to(b.get(), Vec3(0, 0, 0));
    const WorldVec3 mid = Lerp(from, to, 0.5f);
    EXPECT_EQ(mid.GetRegion(), b.get());
    EXPECT_EQ(mid.position, Vec3(-30, 0, 0));
    const WorldVec3 none(nullptr, Vec3(5, 5, 5));
    EXPECT_EQ(Lerp(none, to, 0.5f).position, Vec3(5, 5, 5));
    EXPECT_EQ(Lerp(none, to, 0.5f).GetRegion(), nullptr);
    EXPECT_FALSE(std::isfinite(Lerp(from, none, 0.5f).position.x));
}

TEST_F(WorldSpace, RelativeFrustumMovesPlaneDistancesByTheOffsetDifference)
{
    Frustum f;
    for (uint32_t i = 0; i < Frustum::kMaxPlanes; ++i)
    {
        f.AddPlane(Plane(Vec3(1, 0, 0), -static_cast<float>(i)));
    }
    const WorldFrustum wf(a.get(), f);
    Frustum out;
    wf.GetRelativeFrustum(b.get(), out);
    EXPECT_EQ(out.numPlanes, 64u);
    // x_A >= i  <=>  x_B >= i - 100.
    EXPECT_EQ(out.planes[0].d, 100.0f);
    EXPECT_EQ(out.planes[63].d, 37.0f);
    EXPECT_EQ(out.planes[63].normal, Vec3(1, 0, 0));
    // A point and its frustum agree in either frame.
    const WorldVec3 p(a.get(), Vec3(70, 0, 0));
    EXPECT_TRUE(wf.GetFrustum().ContainsPoint(p.position));
    EXPECT_TRUE(out.ContainsPoint(b->GetRelativePosition(p)));

    // Null regions write nothing.
    Frustum untouched;
    untouched.numPlanes = 3;
    wf.GetRelativeFrustum(nullptr, untouched);
    EXPECT_EQ(untouched.numPlanes, 3u);
    WorldFrustum(nullptr, f).GetRelativeFrustum(b.get(), untouched);
    EXPECT_EQ(untouched.numPlanes, 3u);

    // Initialize copies everything; the default has no region and no planes.
    WorldFrustum copy;
    EXPECT_EQ(copy.GetRegion(), nullptr);
    EXPECT_EQ(copy.GetFrustum().numPlanes, 0u);
    copy.Initialize(c.get(), f);
    EXPECT_EQ(copy.GetRegion(), c.get());
    EXPECT_EQ(copy.GetFrustum().planes[63].d, -63.0f);
}

TEST_F(WorldSpace, BoxContainsAndIntersectsAcrossRegions)
{
    const WorldABBox box(WorldVec3(a.get(), Vec3(48, 0, 0)), Vec3(4, 1, 1));
    // A point of B inside the box's part that sticks out of A.
    EXPECT_TRUE(box.Contains(WorldVec3(b.get(), Vec3(-48, 0, 0))));
    EXPECT_TRUE(box.Contains(WorldVec3(b.get(), Vec3(-48, 1, 1)))); // on the box's edge
    EXPECT_FALSE(box.Contains(WorldVec3(b.get(), Vec3(-47.9f, 0, 0))));
    EXPECT_FALSE(box.Contains(WorldVec3()));
    EXPECT_FALSE(WorldABBox().Contains(WorldVec3(a.get(), Vec3())));
    EXPECT_EQ(box.GetRegionBox().center, Vec3(48, 0, 0));

    // A ray from B towards the box.
    EXPECT_EQ(box.GetIntersection(WorldRay(WorldVec3(b.get(), Vec3(-40, 0, 0)), Vec3(-1, 0, 0))), 8.0f);
    EXPECT_EQ(box.GetIntersection(WorldRay(WorldVec3(b.get(), Vec3(-40, 0, 0)), Vec3(1, 0, 0))), kInfinity);
    EXPECT_EQ(box.GetIntersection(WorldRay(WorldVec3(), Vec3(1, 0, 0))), kInfinity);

    // The corners move from the centre: across the neighbour's box, and through the portal.
    const WorldVec3 max = box.GetMax();
    EXPECT_EQ(max.GetRegion(), b.get());
    EXPECT_EQ(max.position, Vec3(-48, 1, 1));
    const WorldABBox straddling(WorldVec3(a.get(), Vec3(0, 1, 19)), Vec3(1, 1, 2));
    const WorldVec3 far = straddling.GetMax();
    EXPECT_EQ(far.GetRegion(), c.get());
    ExpectVecNear(far.position, Vec3(1, 2, -29));
    EXPECT_EQ(straddling.GetMin().GetRegion(), a.get());
}

TEST_F(WorldSpace, CoordsKeepTheirAxesThroughPortalsAndComposeWithCoords)
{
    WorldCoords w(a.get(), Coords::RotationAxisAngle(Vec3(0, 1, 0), std::numbers::pi_v<float> / 2));
    w.origin.position = Vec3(0, 1, 15);
    const Vec3 x = w.xAxis;
    EXPECT_TRUE(w.Translate(Vec3(0, 0, 10)));
    EXPECT_EQ(w.GetRegion(), c.get());
    EXPECT_EQ(w.xAxis, x);

    // Parent times child, in the parent's region, not re-homed.
    WorldCoords parent(a.get(), Coords::RotationAxisAngle(Vec3(0, 1, 0), std::numbers::pi_v<float> / 2));
    parent.origin.position = Vec3(45, 0, 0);
    Coords child;
    child.origin = Vec3(0, 0, 10); // ten units along Z of the parent: +x after the turn
    const WorldCoords composed = parent * child;
    EXPECT_EQ(composed.GetRegion(), a.get());
    ExpectVecNear(composed.origin.position, Vec3(55, 0, 0));
    ExpectVecNear(composed.zAxis, parent.zAxis);

    EXPECT_EQ(WorldCoords(b.get()).GetRegionCoords(), Coords());
    EXPECT_EQ(WorldCoords::Translation(WorldVec3(b.get(), Vec3(1, 2, 3))).GetRegionCoords().origin,
              Vec3(1, 2, 3));
    WorldCoords cleared = parent;
    cleared.ClearRotation();
    EXPECT_EQ(cleared.xAxis, Vec3(1, 0, 0));
    EXPECT_TRUE(cleared == WorldCoords::Translation(parent.origin));
    EXPECT_FALSE(cleared == parent);
}

TEST_F(WorldSpace, LookBuildersUseTheWorldDifference)
{
    const WorldVec3 eye(a.get(), Vec3(40, 0, 0));
    const WorldVec3 target(b.get(), Vec3(-40, 0, 0)); // 20 units along +x
    const WorldCoords look = WorldCoords::LookAt(eye, target, Vec3(0, 1, 0));
    ExpectVecNear(look.zAxis, Vec3(1, 0, 0));
    ExpectVecNear(look.xAxis, Vec3(0, 0, -1));
    ExpectVecNear(look.yAxis, Vec3(0, 1, 0));
    EXPECT_TRUE(look.origin == eye);

    const WorldVec3 above(b.get(), Vec3(-40, 10, 0));
    const WorldCoords level = WorldCoords::LookAtNoLean(eye, above, Vec3(0, 1, 0));
    ExpectVecNear(level.zAxis, Vec3(1, 0, 0));
    // Straight above: the levelled forward vector is zero and the frame not finite.
    const WorldCoords bad =
        WorldCoords::LookAtNoLean(eye, WorldVec3(a.get(), Vec3(40, 10, 0)), Vec3(0, 1, 0));
    EXPECT_FALSE(std::isfinite(bad.zAxis.x));
    // A target without a region gives a non-finite frame, no crash.
    EXPECT_FALSE(std::isfinite(WorldCoords::LookAt(eye, WorldVec3(), Vec3(0, 1, 0)).zAxis.x));

    const WorldCoords in = WorldCoords::LookIn(eye, Vec3(0, 0, 5), Vec3(0, 1, 0));
    ExpectVecNear(in.zAxis, Vec3(0, 0, 1));
    ExpectVecNear(in.xAxis, Vec3(1, 0, 0));
}

TEST_F(WorldSpace, RotateAroundPointAndLerp)
{
    const float half = std::numbers::pi_v<float> / 2;
    WorldCoords w(a.get());
    w.origin.position = Vec3(48, 0, 0);
    const WorldVec3 pivot(b.get(), Vec3(-50, 0, 0)); // 2 units along +x from w
    const WorldCoords r = WorldCoords::RotateAroundPoint(w, pivot, Vec3(0, 1, 0), half);
    // The offset (-2, 0, 0) turned a quarter about y is (0, 0, 2); the origin moves from the pivot.
    EXPECT_EQ(r.GetRegion(), b.get());
    ExpectVecNear(r.origin.position, Vec3(-50, 0, 2));
    ExpectVecNear(r.xAxis, Vec3(0, 0, -1));

    WorldCoords from(a.get());
    from.origin.position = Vec3(40, 0, 0);
    WorldCoords to(b.get(), Coords::RotationAxisAngle(Vec3(0, 1, 0), half));
    to.origin.position = Vec3(-40, 0, 0);
    const WorldCoords mid = Lerp(from, to, 0.5f);
    // Halfway lies on the shared face: the closed box keeps it in A.
    EXPECT_EQ(mid.GetRegion(), a.get());
    ExpectVecNear(mid.origin.position, Vec3(50, 0, 0));
    ExpectVecNear(mid.GetRegionCoords().xAxis, Coords::RotationAxisAngle(Vec3(0, 1, 0), half / 2).xAxis);

    WorldCoords skew(a.get(), Coords(Vec3(2, 0, 0), Vec3(1, 1, 0), Vec3(0, 0, 3), Vec3(1, 2, 3)));
    skew.Orthonormalize();
    EXPECT_EQ(skew.xAxis, Vec3(1, 0, 0));
    EXPECT_EQ(skew.yAxis, Vec3(0, 1, 0));
    EXPECT_EQ(skew.origin.position, Vec3(1, 2, 3));
}

TEST(Intersection, QueriesStartWithNoHit)
{
    const Intersection hit;
    EXPECT_EQ(hit.distance, kInfinity);
    EXPECT_EQ(static_cast<int>(hit.surface), 100);
    const WorldIntersection world;
    EXPECT_EQ(world.distance, kInfinity);
    EXPECT_EQ(world.point.GetRegion(), nullptr);
    EXPECT_EQ(world.entity, nullptr);
    EXPECT_EQ(static_cast<int>(world.surface), 100);
}
