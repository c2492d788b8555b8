/*
 * Checks regions and the portals they own: positions relative to another region's integer offset,
 * stored record names, bounds, nearby regions, and rays traced against portals. A portal normally
 * comes from CreatePortal and goes through DestroyPortal of the same region. It needs triangles
 * before a ray can hit it and a connected portal before it yields a transform, so the portal tests
 * set these up first.
 */
#include "engine/math/frustum.h"
#include "engine/math/mathconstants.h"
#include "engine/math/ray.h"
#include "engine/worldvec3.h"
#include "world/portal.h"
#include "world/region.h"

#include <gtest/gtest.h>

#include <limits>

using namespace GAME;

namespace
{

// A right triangle in the plane z = 0. Its corner order gives the normal (2, 0, 0) x (0, 2, 0) =
// (0, 0, 4), so it faces +z.
const mem::vector<Triangle> kOneTriangle = {Triangle(Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(0, 2, 0))};

} // namespace

TEST(Region, RelativePositionsAndTransformsUseTheOffsetDifference)
{
    // Each offset fits in 32 bits. The expected position is a's offset minus b's plus the point:
    // (4e9, -3, -10) + (1, 2, 3) = (4e9 + 1, -1, -7). Floats near 4e9 lie 256 apart, so the + 1 is
    // rounded away and y and z alone show that the point was added.
    Region a(nullptr, 0, "a", ABBox(Vec3(), Vec3(10, 10, 10)), IntVec3(2000000000, 0, -5), RegionId());
    Region b(nullptr, 1, "b", ABBox(Vec3(), Vec3(10, 10, 10)), IntVec3(-2000000000, 3, 5), RegionId());
    EXPECT_EQ(a.GetWorldIndex(), 0);
    EXPECT_EQ(b.GetName(), "b");
    // 4e9 does not fit in 32 bits; the difference is still right.
    EXPECT_EQ(b.GetRelativePosition(WorldVec3(&a, Vec3(1, 2, 3))), Vec3(4000000000.0f + 1, -1, -7));
    const Coords t = a.GetRelativeTransformation(&b);
    EXPECT_EQ(t.origin, Vec3(4000000000.0f, -3, -10));
    EXPECT_EQ(t.xAxis, Vec3(1, 0, 0));
    EXPECT_EQ(a.GetRelativeTransformation(nullptr), Coords());
}

TEST(Region, ZoneAndShrineRecordsAreKeptNormalisedAndTheSkyRecordAsGiven)
{
    Region r(nullptr, 0, "r", ABBox(Vec3(), Vec3(10, 10, 10)), IntVec3(), RegionId());
    r.SetZoneRecord("Records\\Zones\\Meadow.DBR");
    r.SetShrineRecord("Records/Shrines\\North.dbr");
    r.SetSkyboxRecord("");
    EXPECT_EQ(r.GetZoneRecord(), "records/zones/meadow.dbr");
    EXPECT_EQ(r.GetShrineRecord(), "records/shrines/north.dbr");
    EXPECT_EQ(r.GetSkyboxRecord(), "");
    EXPECT_EQ(r.GetSkybox(), nullptr);
}

TEST(Region, EnclosingFrustumBoundsTheBox)
{
    // Centre and half extents, so the box spans (-3, -3, -3) to (5, 7, 9). The points expected
    // outside miss it by 0.01 on one axis.
    const Region r(ABBox(Vec3(1, 2, 3), Vec3(4, 5, 6)));
    Frustum f;
    r.GetEnclosingFrustum(f);
    EXPECT_EQ(f.numPlanes, 6u);
    EXPECT_TRUE(f.ContainsPoint(Vec3(5, 7, 9)));    // a corner
    EXPECT_TRUE(f.ContainsPoint(Vec3(-3, -3, -3))); // the opposite corner
    EXPECT_FALSE(f.ContainsPoint(Vec3(5.01f, 2, 3)));
    EXPECT_FALSE(f.ContainsPoint(Vec3(1, 2, -3.01f)));
}

TEST(Region, ConnectivityListsBoxesWithinTwoUnits)
{
    const ABBox box(Vec3(), Vec3(5, 5, 5));
    Region a(nullptr, 0, "a", box, IntVec3(0, 0, 0), RegionId());
    // a ends at x = 5 and near starts at 12 - 5 = 7, so a distance of exactly 2 still counts. gap
    // is shifted by its box centre instead of its offset and starts at 7.01.
    Region near(nullptr, 1, "near", box, IntVec3(12, 0, 0), RegionId()); // faces 2 units apart
    Region gap(nullptr, 3, "gap", ABBox(Vec3(12.01f, 0, 0), Vec3(5, 5, 5)), IntVec3(0, 0, 0),
               RegionId()); // 2.01 apart
    // The list also holds a itself and a null, and neither may become a connected region.
    const mem::vector<Region*> all = {&a, &near, &gap, nullptr};
    a.BuildRegionConnectivity(all);
    ASSERT_EQ(a.GetConnectedRegions().size(), 1u);
    EXPECT_EQ(a.GetConnectedRegions()[0], &near);
    EXPECT_TRUE(a.IsNeighbor(&a));
    EXPECT_TRUE(a.IsNeighbor(&near));
    EXPECT_FALSE(a.IsNeighbor(&gap));
    EXPECT_FALSE(a.IsNeighbor(nullptr));
    // Not cleared first: a second build lists the neighbour twice.
    a.BuildRegionConnectivity(all);
    EXPECT_EQ(a.GetConnectedRegions().size(), 2u);
}

TEST(Region, PortalListAndDestroy)
{
    Region r(ABBox(Vec3(), Vec3(10, 10, 10)));
    Portal* first = r.CreatePortal();
    Portal* second = r.CreatePortal();
    EXPECT_EQ(r.GetNumPortals(), 2);
    EXPECT_EQ(r.GetPortal(0), first);
    EXPECT_EQ(r.GetPortal(1), second);
    EXPECT_EQ(r.GetPortal(2), nullptr);
    EXPECT_EQ(r.GetPortal(-1), nullptr);
    EXPECT_EQ(first->GetRegion(), &r);
    // A portal that is not in the list is still deleted and the list stays as it was
    // (AddressSanitizer reports a leak otherwise).
    Portal* stray = new Portal();
    r.DestroyPortal(stray);
    EXPECT_EQ(r.GetNumPortals(), 2);
    // The list closes up: second moves to index 0, so an index taken before a removal may name
    // another portal afterwards.
    r.DestroyPortal(first);
    EXPECT_EQ(r.GetNumPortals(), 1);
    EXPECT_EQ(r.GetPortal(0), second);
    r.DestroyPortal(second);
    r.DestroyPortal(nullptr);
    EXPECT_EQ(r.GetNumPortals(), 0);
}

TEST(Portal, NewPortalAndItsBounds)
{
    Portal p;
    EXPECT_TRUE(p.GetIsOpen());
    EXPECT_TRUE(p.GetCastsShadows());
    EXPECT_EQ(p.GetCoords(), Coords());
    EXPECT_EQ(p.GetConnectedRegion(), nullptr);
    Coords out;
    Region* outRegion = nullptr;
    EXPECT_FALSE(p.GetFrontToBackCoords(out, outRegion));
    EXPECT_EQ(outRegion, nullptr);
    // Without triangles there is nothing to hit and no side to face.
    EXPECT_EQ(p.GetIntersection(Ray(Vec3(), Vec3(0, 0, 1)), true), kInfinity);
    EXPECT_FALSE(p.IsFrontFacing(Vec3(0, 0, 1)));

    p.SetTriangles(kOneTriangle);
    // The triangle spans 0 to 2 in x and y, which gives half extents (1, 1, 0). Each is widened by
    // 0.1, so the flat box gains some thickness.
    EXPECT_EQ(p.GetLocalBoundingBox().center, Vec3(1, 1, 0));
    EXPECT_NEAR(p.GetLocalBoundingBox().halfExtents.x, 1.1f, 1e-6f);
    EXPECT_NEAR(p.GetLocalBoundingBox().halfExtents.y, 1.1f, 1e-6f);
    EXPECT_NEAR(p.GetLocalBoundingBox().halfExtents.z, 0.1f, 1e-6f);
    EXPECT_EQ(p.GetLocalChokePoint().origin, Vec3(1, 0, 0));
    // The region box was built before the widening.
    EXPECT_EQ(p.GetRegionBoundingBox().halfExtents, Vec3(1, 1, 0));
}

TEST(Portal, IdentityPairTurnsHalfwayAboutY)
{
    Region a(nullptr, 0, "a", ABBox(Vec3(), Vec3(10, 10, 10)), IntVec3(), RegionId());
    Region b(nullptr, 1, "b", ABBox(Vec3(), Vec3(10, 10, 10)), IntVec3(), RegionId());
    Portal* pa = a.CreatePortal();
    Portal* pb = b.CreatePortal();
    pa->SetConnectedPortal(pb);
    pb->SetConnectedPortal(pa);
    Coords out;
    Region* outRegion = nullptr;
    ASSERT_TRUE(pa->GetFrontToBackCoords(out, outRegion));
    EXPECT_EQ(outRegion, &b);
    // The half turn negates x and z. It is its own inverse, so the way back gives the same point,
    // and equal region offsets add no shift.
    EXPECT_EQ(out.TransformPoint(Vec3(1, 2, 3)), Vec3(-1, 2, -3));
    ASSERT_TRUE(pa->GetBackToFrontCoords(out, outRegion));
    EXPECT_EQ(outRegion, &b);
    EXPECT_EQ(out.TransformPoint(Vec3(1, 2, 3)), Vec3(-1, 2, -3));
    a.DestroyPortal(pa);
    b.DestroyPortal(pb);
}

TEST(Portal, RayHitsRespectFacingAndTracingSkipsClosedPortals)
{
    Region r(ABBox(Vec3(), Vec3(10, 10, 10)));
    Portal* p = r.CreatePortal();
    p->SetTriangles(kOneTriangle); // in the plane z = 0, facing +z
    // The result counts lengths of the ray's direction: 4 units at 2 per step give 2.
    EXPECT_EQ(p->GetIntersection(Ray(Vec3(0.5f, 0.5f, 4), Vec3(0, 0, -2)), false), 2.0f);
    // From behind: a miss unless facing is ignored.
    EXPECT_EQ(p->GetIntersection(Ray(Vec3(0.5f, 0.5f, -4), Vec3(0, 0, 1)), false), kInfinity);
    EXPECT_EQ(p->GetIntersection(Ray(Vec3(0.5f, 0.5f, -4), Vec3(0, 0, 1)), true), 4.0f);
    // Starting on the plane inside the triangle: 0.
    EXPECT_EQ(p->GetIntersection(Ray(Vec3(0.5f, 0.5f, 0), Vec3(0, 0, -1)), true), 0.0f);
    // Outside the triangle but inside its box.
    EXPECT_EQ(p->GetIntersection(Ray(Vec3(1.8f, 1.8f, 4), Vec3(0, 0, -1)), false), kInfinity);

    // distance is both limit and result. The portal is 4 away, so a limit of 3 finds nothing and
    // stays as it is, while 5 finds the portal and becomes 4.
    float distance = 3.0f;
    EXPECT_EQ(r.TraceSegmentAgainstPortals(Ray(Vec3(0.5f, 0.5f, 4), Vec3(0, 0, -1)), distance, false),
              nullptr);
    EXPECT_EQ(distance, 3.0f);
    distance = 5.0f;
    EXPECT_EQ(r.TraceSegmentAgainstPortals(Ray(Vec3(0.5f, 0.5f, 4), Vec3(0, 0, -1)), distance, false), p);
    EXPECT_EQ(distance, 4.0f);
    // Never at a distance equal to the start.
    distance = 4.0f;
    EXPECT_EQ(r.TraceSegmentAgainstPortals(Ray(Vec3(0.5f, 0.5f, 4), Vec3(0, 0, -1)), distance, false),
              nullptr);
    EXPECT_EQ(distance, 4.0f);
    // Never a closed portal.
    p->SetIsOpen(false);
    // With no limit on the distance, the closed state is what keeps the portal from being found.
    distance = kInfinity;
    EXPECT_EQ(r.TraceSegmentAgainstPortals(Ray(Vec3(0.5f, 0.5f, 4), Vec3(0, 0, -1)), distance, false),
              nullptr);
    r.DestroyPortal(p);
}
