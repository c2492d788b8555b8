#include "world/portal.h"

#include "engine/math/intersect.h"
#include "engine/math/ray.h"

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
    // The portal's own unique identifier comes with the unique-id type.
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
    mLocalBox = ABBox((lo + hi) * 0.5f, (hi - lo) * 0.5f);
    RebuildRegionBox();
    const Vec3& c = mLocalBox.center;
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

Region* Portal::GetConnectedRegion() const
{
    return mConnectedPortal != nullptr ? mConnectedPortal->GetRegion() : nullptr;
}

Coords Portal::GetChokeFrame() const
{
    Coords frame = mCoords;
    frame.origin = mCoords.TransformPoint(mLocalChokePoint.origin);
    return frame;
}

bool Portal::GetFrontToBackCoords(Coords& out, Region*& outRegion) const
{
    Region* partnerRegion = GetConnectedRegion();
    if (partnerRegion == nullptr)
    {
        return false;
    }
    // Loading the partner region's level on the way comes with the level class.
    out = mConnectedPortal->GetChokeFrame() * kHalfTurn * GetChokeFrame().GetInverse();
    outRegion = partnerRegion;
    return true;
}

bool Portal::GetBackToFrontCoords(Coords& out, Region*& outRegion) const
{
    Region* partnerRegion = GetConnectedRegion();
    if (partnerRegion == nullptr)
    {
        return false;
    }
    out = GetChokeFrame() * kHalfTurn * mConnectedPortal->GetChokeFrame().GetInverse();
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
    return Plane::Transform(mCoords, Plane(t.a, t.b, t.c));
}

bool Portal::IsFrontFacing(const Vec3& point) const
{
    if (mTriangles.empty())
    {
        return false;
    }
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

} // namespace GAME
