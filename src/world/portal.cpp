/*
 * Places a triangle opening in a region and works out how positions and rays pass through it to a
 * partner opening elsewhere. The partner is held as a pair of ids and resolved on demand: first
 * its region, cached between calls, then its portal, which may force that region's level to load.
 * Both transforms and the partner lookup go through that path, while the plane, facing and ray
 * tests need only this portal's triangles and placement.
 */
#include "world/portal.h"

#include "ui/graphicsprimitivedrawer.h"

#include "engine/engine.h"
#include "engine/math/frustum.h"
#include "engine/math/intersect.h"
#include "engine/math/ray.h"
#include "world/region.h"
#include "world/world.h"

#include <limits>

namespace GAME
{

namespace
{

// The half turn about the local Y axis: what enters one opening leaves the other.
const Coords kHalfTurn(Vec3(-1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, -1), Vec3());

} // namespace

Portal::Portal() : mLocalBox(Vec3(), Vec3()), mRegionBox(Coords(), ABBox(Vec3(), Vec3()))
{
    mId.CreateUnique();
}

Portal::~Portal() = default;

void Portal::SetTriangles(const mem::vector<Triangle>& triangles)
{
    mTriangles = triangles;
    const float inf = std::numeric_limits<float>::infinity();
    Vec3 lo(inf, inf, inf);
    Vec3 hi(-inf, -inf, -inf);
    for (const Triangle& t : mTriangles)
    {
        lo = Min(Min(lo, t.a), Min(t.b, t.c));
        hi = Max(Max(hi, t.a), Max(t.b, t.c));
    }
    mLocalBox = ABBox::FromMinMax(lo, hi);
    RebuildRegionBox();
    const Vec3& c = mLocalBox.center;
    // Uses the bounds before they are widened: for y from 0 to 3, centre and half extent are both
    // 1.5, so the foot lies at 0, not -0.1. This replaces a choke point set earlier, so a custom
    // one must be set after the triangles.
    mLocalChokePoint =
        Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(c.x, c.y - mLocalBox.halfExtents.y, c.z));
    // The widening keeps rays grazing a flat opening inside the bounds.
    mLocalBox.halfExtents += Vec3(0.1f, 0.1f, 0.1f);
}

void Portal::SetCoords(const Coords& coords)
{
    mCoords = coords;
    RebuildRegionBox();
}

void Portal::RebuildRegionBox()
{
    mRegionBox = OBBox(mCoords, mLocalBox);
}

void Portal::SetConnectedPortal(const Portal* partner)
{
    // Joins this side only; the partner needs its own call to lead back. Its id is copied, so
    // changing that id later breaks the link.
    mConnectedRegion = partner != nullptr ? partner->GetRegion() : nullptr;
    mConnectedRegionId = mConnectedRegion != nullptr ? mConnectedRegion->GetId() : RegionId();
    mConnectedPortalId = partner != nullptr ? partner->GetId() : UniqueId();
}

Region* Portal::GetConnectedRegion() const
{
    // Comparing ids drops a cached region that has since taken another id, or when this portal's
    // target id has changed. The pointer is read to do so, hence ForgetConnectedRegion must run
    // before that region is destroyed.
    if (mConnectedRegion != nullptr && mConnectedRegion->GetId() == mConnectedRegionId)
    {
        return mConnectedRegion;
    }
    // The portal's own world first: a world other than the engine's (a tool's, a test's) still
    // finds its regions.
    const World* world = mRegion != nullptr ? mRegion->GetWorld() : nullptr;
    if (world == nullptr && gEngine != nullptr)
    {
        world = gEngine->GetWorld();
    }
    // A failed lookup stores null, so the next call searches again and finds a region registered
    // meanwhile.
    mConnectedRegion = world != nullptr ? world->GetRegionById(mConnectedRegionId) : nullptr;
    return mConnectedRegion;
}

bool Portal::FindPartner(const Portal*& partner, Region*& partnerRegion) const
{
    partnerRegion = GetConnectedRegion();
    if (partnerRegion == nullptr)
    {
        return false;
    }
    // Looking through the opening needs the far side's portals: they live with its level.
    partnerRegion->GuaranteedGetLevel(false);
    partner = partnerRegion->GetPortal(mConnectedPortalId);
    return partner != nullptr;
}

Portal* Portal::GetConnectedPortal() const
{
    const Portal* partner = nullptr;
    Region* partnerRegion = nullptr;
    return FindPartner(partner, partnerRegion) ? const_cast<Portal*>(partner) : nullptr;
}

Coords Portal::GetChokeFrame() const
{
    Coords frame = mCoords;
    frame.origin = mCoords.TransformPoint(mLocalChokePoint.origin);
    return frame;
}

bool Portal::GetFrontToBackCoords(Coords& out, Region*& outRegion) const
{
    const Portal* partner = nullptr;
    Region* partnerRegion = nullptr;
    // Locals receive the answers because FindPartner can set the region and still fail on the
    // portal.
    if (!FindPartner(partner, partnerRegion))
    {
        return false;
    }
    // Read right to left: into this choke frame, half turn, out of the partner's. With unrotated
    // frames at (10,0,0) here and (0,0,5) there, (10,0,2) becomes (0,0,2), then (0,0,-2), then
    // (0,0,3).
    out = partner->GetChokeFrame() * kHalfTurn * GetChokeFrame().GetInverse();
    outRegion = partnerRegion;
    return true;
}

bool Portal::GetBackToFrontCoords(Coords& out, Region*& outRegion) const
{
    const Portal* partner = nullptr;
    Region* partnerRegion = nullptr;
    if (!FindPartner(partner, partnerRegion))
    {
        return false;
    }
    // The half turn is its own inverse, so swapping the two frames inverts the other transform.
    out = GetChokeFrame() * kHalfTurn * partner->GetChokeFrame().GetInverse();
    outRegion = partnerRegion;
    return true;
}

Plane Portal::GetPlane() const
{
    if (mTriangles.empty())
    {
        return Plane();
    }
    const Triangle& t = mTriangles.front();
    // The first triangle stands for the whole opening, and its winding decides which side is the
    // front.
    return Plane::Transform(mCoords, Plane(t.a, t.b, t.c));
}

bool Portal::IsFrontFacing(const Vec3& point) const
{
    if (mTriangles.empty())
    {
        return false;
    }
    // A point exactly on the plane does not count as in front.
    return GetPlane().GetDistance(point) > 0.0f;
}

float Portal::GetIntersection(const Ray& ray, bool ignoreFacing) const
{
    const float kMiss = std::numeric_limits<float>::infinity();
    if (mRegionBox.GetIntersection(ray) == kMiss)
    {
        return kMiss;
    }
    if (!ignoreFacing && !IsFrontFacing(ray.origin))
    {
        return kMiss;
    }
    // Moving the ray into the portal's frame saves transforming each triangle. The ray parameter
    // is unchanged, so the result holds for the region-space ray.
    const Coords toLocal = mCoords.GetInverse();
    const Vec3 origin = toLocal.TransformPoint(ray.origin);
    const Vec3 direction = toLocal.TransformVector(ray.direction);
    float best = kMiss;
    for (const Triangle& t : mTriangles)
    {
        const Plane plane(t.a, t.b, t.c);
        Vec3 hit;
        const float d = IntersectRayPlane(origin, direction, plane, hit);
        if (d == kMiss || !t.a.IsInsideTriangle(t.b, t.c, plane.normal, hit))
        {
            continue;
        }
        if (d < best)
        {
            best = d;
        }
    }
    return best;
}

bool Portal::TestIntersection(const Frustum& frustum) const
{
    return mRegionBox.ClipIntersectsFrustum(frustum);
}

WorldCoords Portal::GetChokePoint() const
{
    // Unlike GetChokeFrame, this keeps any rotation in the local choke point.
    return WorldCoords(mRegion, mCoords * mLocalChokePoint);
}

void Portal::Render(GraphicsPrimitiveDrawer& drawer, const Coords& coords) const
{
    // Begin flushes whatever the drawer was collecting of another kind.
    drawer.Begin(GraphicsPrimitiveDrawer::kTriangleList);
    const Coords placement = coords * mCoords;
    for (const Triangle& t : mTriangles)
    {
        drawer.SetVertex(placement.TransformPoint(t.a));
        drawer.SetVertex(placement.TransformPoint(t.b));
        drawer.SetVertex(placement.TransformPoint(t.c));
    }
    drawer.Flush();
}

} // namespace GAME
