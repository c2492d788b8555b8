/*
 * Keeps a point as a region plus a position in that region's frame, and moves it between regions.
 * Translate does the central work: it adds a move, then follows a portal or looks up the region
 * that now holds the point. TranslateToFloor, SetFromWorldPosition and Lerp build on it.
 * Differences between regions come from their integer offsets, which keeps large absolute floats
 * out of the sums. A point may have no region, and the functions handle that case before using
 * one.
 */
#include "engine/worldvec3.h"

#include "engine/engine.h"
#include "engine/math/coords.h"
#include "engine/math/intvec3.h"
#include "engine/math/ray.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "world/portal.h"
#include "world/region.h"
#include "world/regionid.h"
#include "world/world.h"

#include <limits>

namespace GAME
{

namespace
{

// The first region that contains a position given relative to `from`, or null: the world's
// lookup, or, for a region outside any world, its neighbours.
Region* FindRegionContainingPoint(Region* from, const Vec3& position)
{
    if (const World* world = from->GetWorld())
    {
        return world->GetRegionContainingPoint(from, position);
    }
    for (Region* candidate : from->GetConnectedRegions())
    {
        if (candidate == nullptr)
        {
            continue;
        }
        // Carries the position into the candidate's frame: x 70 with offsets 100 and 160 becomes
        // 70 + (100 - 160) = 10.
        const Vec3 relative =
            position + OffsetDifference(from->GetOffsetFromWorld(), candidate->GetOffsetFromWorld());
        if (candidate->GetBoundingBox().Contains(relative))
        {
            return candidate;
        }
    }
    return nullptr;
}

// The world that answers for the region: its own, else the engine's.
const World* WorldOf(const Region* region)
{
    if (region->GetWorld() != nullptr)
    {
        return region->GetWorld();
    }
    return gEngine != nullptr ? gEngine->GetWorld() : nullptr;
}

template <class Writer> void WriteStored(const WorldVec3& value, Writer& writer)
{
    writer.WriteVec3(value.position);
    if (value.region != nullptr)
    {
        value.region->GetId().Write(writer);
    }
    else
    {
        // A default id is written for a point without a region, so Read finds an id in either
        // case.
        RegionId().Write(writer);
    }
}

} // namespace

Vec3 WorldVec3::GetWorldPosition() const
{
    if (region == nullptr)
    {
        return position;
    }
    // The sum is an absolute float and loses detail far out: near 1,000,000 neighbouring floats
    // are 0.0625 apart.
    const IntVec3& offset = region->GetOffsetFromWorld();
    return Vec3(static_cast<float>(offset.x) + position.x, static_cast<float>(offset.y) + position.y,
                static_cast<float>(offset.z) + position.z);
}

WorldVec3& WorldVec3::MakeRelative(Region* target)
{
    if (target != nullptr)
    {
        // The position must be converted before the region is replaced, because the conversion
        // reads this point's old region.
        position = target->GetRelativePosition(*this);
        region = target;
    }
    return *this;
}

bool WorldVec3::Translate(const Vec3& move, bool skipPortals)
{
    if (region == nullptr)
    {
        return false;
    }
    Portal* crossed = nullptr;
    if (!skipPortals)
    {
        // Only a crossing strictly within the move counts; on equal parameters the earlier
        // portal of the list wins.
        const Ray ray(position, move);
        float best = 1.0f;
        const int count = region->GetNumPortals();
        for (int i = 0; i < count; ++i)
        {
            Portal* portal = region->GetPortal(i);
            if (portal == nullptr || !portal->GetIsOpen())
            {
                continue;
            }
            const float t = portal->GetIntersection(ray, false);
            if (t < best)
            {
                best = t;
                crossed = portal;
            }
        }
    }
    // The full move is added before any portal transform, so the travel beyond the portal is
    // carried into the far region.
    position += move;
    if (crossed != nullptr)
    {
        Coords coords;
        Region* farRegion = nullptr;
        // After a crossing the far region is taken without testing its box. If the portal yields
        // no coordinates, the box test and lookup below decide instead.
        if (crossed->GetFrontToBackCoords(coords, farRegion))
        {
            region = farRegion;
            position = coords.TransformPoint(position);
            return true;
        }
    }
    if (region->GetBoundingBox().Contains(position))
    {
        return true;
    }
    Region* home = FindRegionContainingPoint(region, position);
    if (home == nullptr)
    {
        // The move stands even on failure: the position stays in the old region's frame, outside
        // its box.
        return false;
    }
    position = home->GetRelativePosition(*this);
    region = home;
    return true;
}

bool WorldVec3::PutOnFloor()
{
    if (region == nullptr)
    {
        return false;
    }
    const World* world = WorldOf(region);
    // The drop works on a copy, so a failed one leaves this point as it was.
    WorldVec3 dropped = *this;
    if (world == nullptr || !world->PutOnFloor(dropped))
    {
        return false;
    }
    *this = dropped;
    return true;
}

bool WorldVec3::TranslateToFloor(const Vec3& move)
{
    // The result is ignored: the floor is tried even when no region holds the moved point, and a
    // failed drop does not undo the move.
    Translate(move, false);
    return PutOnFloor();
}

bool WorldVec3::SetFromWorldPosition(const Vec3& worldPosition, Region* start)
{
    region = start;
    position = Vec3();
    if (start == nullptr)
    {
        return false;
    }
    // Integer offset first; the subtraction from the absolute float position is the one
    // place where a large offset meets a float.
    const IntVec3& offset = start->GetOffsetFromWorld();
    // World x 1005 with a region offset of 1000 gives a move of 5 from the region's zero point.
    const Vec3 move(worldPosition.x - static_cast<float>(offset.x),
                    worldPosition.y - static_cast<float>(offset.y),
                    worldPosition.z - static_cast<float>(offset.z));
    // Portals are skipped because this move is a way of placing the point, not a path it travels.
    return Translate(move, true);
}

bool WorldVec3::operator==(const WorldVec3& o) const
{
    // Points in different regions are unequal even when they mark the same place in the world.
    if (region != o.region)
    {
        return false;
    }
    if (position == o.position)
    {
        return true;
    }
    return region == nullptr;
}

bool WorldVec3::operator!=(const WorldVec3& o) const
{
    return region != o.region || position != o.position;
}

void WorldVec3::Write(BinaryWriter& writer) const
{
    WriteStored(*this, writer);
}

void WorldVec3::Write(ChunkedBinaryWriter& writer) const
{
    WriteStored(*this, writer);
}

void WorldVec3::Read(BinaryReader& reader)
{
    reader.ReadVec3(position);
    RegionId id;
    id.Read(reader);
    // Cleared first, so a failed read or an absent world leaves the point without a region instead
    // of with its previous one.
    region = nullptr;
    if (reader.HasFailed() || gEngine == nullptr || gEngine->GetWorld() == nullptr)
    {
        return;
    }
    region = gEngine->GetWorld()->GetRegionById(id);
}

Vec3 operator-(const WorldVec3& a, const WorldVec3& b)
{
    if (a.region == nullptr || b.region == nullptr)
    {
        // Infinity keeps an unmeasurable distance from passing as a near one in range tests such
        // as WorldABBox::Contains.
        const float inf = std::numeric_limits<float>::infinity();
        return Vec3(inf, inf, inf);
    }
    // For x 5 at offset 200 and x 190 at offset 0 this gives (5 - 190) + 200 = 15.
    return (a.position - b.position) +
           OffsetDifference(a.region->GetOffsetFromWorld(), b.region->GetOffsetFromWorld());
}

WorldVec3 Lerp(const WorldVec3& a, const WorldVec3& b, float t)
{
    WorldVec3 r = a;
    if (a.region == nullptr)
    {
        return r;
    }
    // The blend is a move from a, so the result lands in whichever region Translate settles on.
    r.Translate((b - a) * t, false);
    return r;
}

} // namespace GAME
