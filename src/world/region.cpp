#include "world/region.h"

#include "engine/math/frustum.h"
#include "engine/math/ray.h"
#include "engine/worldvec3.h"
#include "world/portal.h"
#include "world/world.h"

#include <algorithm>
#include <cmath>

namespace GAME
{

Region::Region(World* world, int index, const std::string& name, const ABBox& box, const IntVec3& offset,
               const RegionId& id, unsigned mapFileOffset, unsigned mapFileSize)
    : mWorld(world), mId(id), mMapFileOffset(mapFileOffset), mMapFileSize(mapFileSize), mWorldIndex(index),
      mOffsetFromWorld(offset), mName(name), mBoundingBox(box)
{
    if (mId.IsInvalid())
    {
        mId.CreateUnique();
    }
    if (mWorld != nullptr)
    {
        mWorld->RegisterRegionId(mId, mWorldIndex);
    }
}

Region::Region(const ABBox& box) : mBoundingBox(box)
{
    mId.CreateUnique();
    // A stand-alone region gets its own loaded level once the level class exists.
}

Region::~Region() = default;

Coords Region::GetRelativeTransformation(const Region* other) const
{
    Coords r;
    if (other != nullptr)
    {
        r.origin = OffsetDifference(mOffsetFromWorld, other->mOffsetFromWorld);
    }
    return r;
}

Vec3 Region::GetRelativePosition(const WorldVec3& p) const
{
    if (p.region == nullptr)
    {
        return Vec3();
    }
    return p.position + OffsetDifference(p.region->mOffsetFromWorld, mOffsetFromWorld);
}

void Region::GetEnclosingFrustum(Frustum& out) const
{
    const Vec3& c = mBoundingBox.center;
    const Vec3& h = mBoundingBox.halfExtents;
    out.numPlanes = 6;
    out.planes[0] = Plane(Vec3(1, 0, 0), -(c.x - h.x));
    out.planes[1] = Plane(Vec3(-1, 0, 0), c.x + h.x);
    out.planes[2] = Plane(Vec3(0, 1, 0), -(c.y - h.y));
    out.planes[3] = Plane(Vec3(0, -1, 0), c.y + h.y);
    out.planes[4] = Plane(Vec3(0, 0, 1), -(c.z - h.z));
    out.planes[5] = Plane(Vec3(0, 0, -1), c.z + h.z);
}

Portal* Region::CreatePortal()
{
    Portal* portal = new Portal();
    portal->SetRegion(this);
    mPortals.push_back(portal);
    return portal;
}

void Region::DestroyPortal(Portal* portal)
{
    const auto it = std::find(mPortals.begin(), mPortals.end(), portal);
    if (it != mPortals.end())
    {
        mPortals.erase(it);
    }
    delete portal;
}

Portal* Region::GetPortal(int index) const
{
    if (index < 0 || index >= GetNumPortals())
    {
        return nullptr;
    }
    return mPortals[static_cast<size_t>(index)];
}

Portal* Region::TraceSegmentAgainstPortals(const Ray& ray, float& distance, bool ignoreFacing) const
{
    Portal* found = nullptr;
    for (Portal* portal : mPortals)
    {
        if (portal == nullptr || !portal->GetIsOpen())
        {
            continue;
        }
        const float d = portal->GetIntersection(ray, ignoreFacing);
        if (d < distance)
        {
            distance = d;
            found = portal;
        }
    }
    return found;
}

void Region::BuildRegionConnectivity(const mem::vector<Region*>& all)
{
    for (Region* other : all)
    {
        if (other == nullptr || other == this)
        {
            continue;
        }
        const Vec3 otherCenter =
            other->mBoundingBox.center + OffsetDifference(other->mOffsetFromWorld, mOffsetFromWorld);
        bool near = true;
        for (int i = 0; i < 3; ++i)
        {
            const float gap = std::fabs(mBoundingBox.center[i] - otherCenter[i]);
            if (!(gap <= mBoundingBox.halfExtents[i] + 2.0f + other->mBoundingBox.halfExtents[i]))
            {
                near = false;
                break;
            }
        }
        if (near)
        {
            mConnectedRegions.push_back(other);
        }
    }
}

bool Region::IsNeighbor(const Region* other) const
{
    if (other == nullptr)
    {
        return false;
    }
    if (other == this)
    {
        return true;
    }
    return std::find(mConnectedRegions.begin(), mConnectedRegions.end(), other) != mConnectedRegions.end();
}

} // namespace GAME
