// The world's spatial questions: each shape is given in one region's frame, carried into every
// candidate region's frame by the integer difference of the two offsets, and answered there by
// that region's level.
#include "engine/engine.h"
#include "engine/math/abbox.h"
#include "engine/math/convexvolume.h"
#include "engine/math/frustum.h"
#include "engine/math/intersect.h"
#include "engine/math/intvec3.h"
#include "engine/math/mathconstants.h"
#include "engine/math/ray.h"
#include "fx/decalset.h"
#include "io/options.h"
#include "objects/actor.h"
#include "objects/entity.h"
#include "terrain/terrainbase.h"
#include "terrain/water.h"
#include "world/gridregion.h"
#include "world/level.h"
#include "world/portal.h"
#include "world/region.h"
#include "world/world.h"
#include "world/worldregiongrid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace GAME
{

namespace
{

// How far a frustum query steps through portals: three regions joined in a ring would
// otherwise recurse without end.
constexpr int kMaxPortalSteps = 8;
// The surface kinds handed to the ground, grid and water ray tests.
constexpr PhysicsSurface kFloorSurface = static_cast<PhysicsSurface>(7);
constexpr PhysicsSurface kAnySurface = static_cast<PhysicsSurface>(0);
// How far above a point the floor ray starts.
constexpr float kFloorRise = 2.5f;
// How far past a neighbour's box (in x and z) the floor ray still looks at its pathable actors.
constexpr float kNeighbourFloorReach = 16.0f;
// Unit length, so a hit distance along this ray is also a drop in height; GetNearestFloorHeight
// applies such distances straight to y.
const Vec3 kDown(0.0f, -1.0f, 0.0f);

// a - b in whole units, subtracted in 64 bits (offsets far apart do not overflow on the way).
IntVec3 OffsetBetween(const IntVec3& a, const IntVec3& b)
{
    return IntVec3(int32_t(int64_t(a.x) - b.x), int32_t(int64_t(a.y) - b.y), int32_t(int64_t(a.z) - b.z));
}

// The region's box expressed in the origin's frame.
ABBox BoxIn(const Region* region, const ABBox& box, const Region* origin)
{
    // A local position plus its region's offset is a world position, so the centre moves by the
    // region's offset minus the origin's. For a region at x = 512 and an origin at x = 256, local
    // x = 10 becomes 266. Frames differ by translation alone, so the half extents carry over
    // unchanged.
    return ABBox(box.center + OffsetBetweenRegions(region, origin), box.halfExtents);
}

// The ray in the region's frame; a ray without region starts at the region's zero vector.
Ray RayIn(const WorldRay& ray, const Region* region)
{
    // The direction is the same in each region's frame, since frames are only shifted and not
    // turned. Hit distances found in different regions can therefore be compared directly, as the
    // loops below do.
    return Ray(region->GetRelativePosition(ray.origin), ray.direction);
}

// Whether the ray meets the box no farther than maxDistance.
bool Reaches(const ABBox& box, const Ray& ray, float maxDistance)
{
    const float d = box.GetIntersection(ray);
    // A miss comes back as kInfinity. Callers without a limit pass kInfinity as maxDistance, so
    // the second comparison alone would let a miss through.
    return d != kInfinity && d <= maxDistance;
}

// Touching faces count: centres 10 apart with half extents 4 and 6 do touch. A zero-size box works
// as a point, and an infinite half extent accepts whatever finite gap there is on its axis, which
// GetHighestTerrainHeight relies on for its vertical column.
bool BoxesTouch(const ABBox& a, const ABBox& b)
{
    const Vec3 gap = a.center - b.center;
    const Vec3 reach = a.halfExtents + b.halfExtents;
    return std::fabs(gap.x) <= reach.x && std::fabs(gap.y) <= reach.y && std::fabs(gap.z) <= reach.z;
}

// Both edges are inclusive, so a point on the border shared by two boxes lies in both, and the
// order of the list given to FindContaining decides which region answers.
bool InsideXZ(const ABBox& box, const Vec3& p)
{
    const Vec3 d = p - box.center;
    return -box.halfExtents.x <= d.x && d.x <= box.halfExtents.x && -box.halfExtents.z <= d.z &&
           d.z <= box.halfExtents.z;
}

// The first region, in the list's order, whose box holds the point; with xzOnly the height is
// ignored.
template <typename Regions>
Region* FindContaining(const Regions& regions, const Region* origin, const Vec3& p, bool xzOnly)
{
    for (Region* region : regions)
    {
        // The point travels from the origin's frame into the region's, the reverse of BoxIn.
        // Without an origin there is nothing to carry it from: p is not used and each region is
        // asked about its own zero vector, the same convention as in RayIn.
        const Vec3 local = origin != nullptr ? p + OffsetBetweenRegions(origin, region) : Vec3();
        const ABBox& box = region->GetBoundingBox();
        if (xzOnly ? InsideXZ(box, local) : box.Contains(local))
        {
            return region;
        }
    }
    return nullptr;
}

// The level of a region that is loaded and post-loaded, marking the region used.
Level* LoadedLevel(Region* region)
{
    // The load check comes first, so a region without a loaded level is passed over and GetLevel
    // is not called on it.
    return region->IsLevelLoaded() ? region->GetLevel(false) : nullptr;
}

// The grid's candidates for the world rectangle (x, z, width along x, depth along z), ordered by
// region address as the grid hands them out.
mem::set<Region*> GridCandidates(const WorldRegionGrid& grid, float x, float z, float width, float depth)
{
    // A set keeps a region that is reported more than once from being tested, and appended to a
    // result, twice.
    mem::set<Region*> candidates;
    grid.CollectRegions(Rect(x, z, width, depth), candidates);
    return candidates;
}

} // namespace

// ---- Regions -------------------------------------------------------------------------------

void World::GetRegionsInFrustum(mem::vector<Region*>& out, Region* origin, const Frustum& frustum,
                                bool connectedOnly) const
{
    // The frustum is given in the origin's frame and means nothing without it; out is left as it
    // was.
    if (origin == nullptr)
    {
        return;
    }
    Vec3 corners[Frustum::kMaxPlanes];
    // A count of zero leaves no corners to build a rectangle from, so that case goes to the table
    // walk as well.
    const unsigned cornerCount = GetConvexVolumeCorners(corners, Frustum::kMaxPlanes, frustum);
    // Beyond 11 corners the rectangle is no cheaper than the table walk.
    if (mRegionGrid != nullptr && cornerCount > 0 && cornerCount <= 11)
    {
        // The frustum is convex, so the x and z extremes of its corners bound all of it. With
        // corners from x = -20 to 80 and an origin offset of 512, the grid is asked for a
        // rectangle starting at 492 and 100 wide.
        float minX = corners[0].x, maxX = corners[0].x, minZ = corners[0].z, maxZ = corners[0].z;
        for (unsigned i = 1; i < cornerCount; ++i)
        {
            minX = std::min(minX, corners[i].x);
            maxX = std::max(maxX, corners[i].x);
            minZ = std::min(minZ, corners[i].z);
            maxZ = std::max(maxZ, corners[i].z);
        }
        const IntVec3& offset = origin->GetOffsetFromWorld();
        for (Region* region : GridCandidates(*mRegionGrid, float(offset.x) + minX, float(offset.z) + minZ,
                                             maxX - minX, maxZ - minZ))
        {
            // The rectangle covers more ground than the frustum and ignores height, so each
            // candidate still needs the real test. This path measures the static box, while the
            // table walk below measures the one from GetBoundingBox.
            if (BoxIn(region, region->GetStaticBoundingBox(), origin).IntersectsFrustum(frustum) &&
                (!connectedOnly || AreRegionsConnected(origin, region, 8)))
            {
                out.push_back(region);
            }
        }
        return;
    }
    // The walk asks two questions of each box: the plain frustum test, then the clip test. A box
    // that fails the clip test is still accepted when it holds the frustum's first corner, which
    // needs at least one corner to have been found.
    for (Region* region : mRegions)
    {
        const ABBox box = BoxIn(region, region->GetBoundingBox(), origin);
        if (!box.IntersectsFrustum(frustum))
        {
            continue;
        }
        // A frustum wholly inside the box meets none of its faces, yet the region holds it.
        if (!box.ClipIntersectsFrustum(frustum) && (cornerCount == 0 || !box.Contains(corners[0])))
        {
            continue;
        }
        if (connectedOnly && !AreRegionsConnected(origin, region, 8))
        {
            continue;
        }
        out.push_back(region);
    }
}

void World::GetLoadedRegionsInFrustum(mem::vector<const Region*>& out, Region* origin, const Frustum& frustum,
                                      bool neighboursOnly) const
{
    if (origin == nullptr)
    {
        return;
    }
    for (const Region* region : mLoadedRegions)
    {
        if (neighboursOnly && region != origin)
        {
            // The connection is looked up from the other region's side: a loaded region qualifies
            // when it lists the origin among its own connections. The origin itself skips this
            // check and goes straight to the frustum test.
            const mem::vector<Region*>& near = region->GetConnectedRegions();
            if (std::find(near.begin(), near.end(), origin) == near.end())
            {
                continue;
            }
        }
        if (BoxIn(region, region->GetStaticBoundingBox(), origin).IntersectsFrustum(frustum))
        {
            out.push_back(region);
        }
    }
}

void World::GetRegionsInBox(mem::vector<Region*>& out, Region* origin, const ABBox& box) const
{
    if (origin == nullptr)
    {
        return;
    }
    // Both the grid path and the table walk end in this exact test, so the grid affects only which
    // regions are tried and the order in which they are appended.
    const auto touches = [&](Region* region)
    {
        if (BoxesTouch(BoxIn(region, region->GetBoundingBox(), origin), box))
        {
            out.push_back(region);
        }
    };
    if (mRegionGrid != nullptr)
    {
        const IntVec3& offset = origin->GetOffsetFromWorld();
        // The grid wants the rectangle's low corner in world coordinates and full widths. A box
        // centred at x = 30 with half extent 10, seen from an origin at 512, gives a start of 532
        // and a width of 20.
        for (Region* region : GridCandidates(*mRegionGrid, box.center.x - box.halfExtents.x + float(offset.x),
                                             box.center.z - box.halfExtents.z + float(offset.z),
                                             box.halfExtents.x * 2.0f, box.halfExtents.z * 2.0f))
        {
            touches(region);
        }
        return;
    }
    for (Region* region : mRegions)
    {
        touches(region);
    }
}

// The sphere is already in world coordinates, so no origin is needed; instead each region's box is
// moved out by the region's whole offset before the test.
void World::GetRegionsInSphere(mem::vector<Region*>& out, const Sphere& worldSphere) const
{
    const auto overlaps = [&](Region* region)
    {
        const IntVec3& offset = region->GetOffsetFromWorld();
        const ABBox& box = region->GetBoundingBox();
        const ABBox worldBox(box.center + Vec3(float(offset.x), float(offset.y), float(offset.z)),
                             box.halfExtents);
        if (worldBox.IntersectsSphere(worldSphere))
        {
            out.push_back(region);
        }
    };
    if (mRegionGrid != nullptr)
    {
        const Vec3& c = worldSphere.center;
        const float r = worldSphere.radius;
        for (Region* region : GridCandidates(*mRegionGrid, c.x - r, c.z - r, r * 2.0f, r * 2.0f))
        {
            overlaps(region);
        }
        return;
    }
    for (Region* region : mRegions)
    {
        overlaps(region);
    }
}

Region* World::GetRegionContainingPoint(Region* origin, const Vec3& point) const
{
    return FindContainingRegion(origin, point, false);
}

Region* World::GetRegionContainingXZ(Region* origin, float x, float z) const
{
    // The height of 0 is only a filler, because the xzOnly test never looks at it.
    return FindContainingRegion(origin, Vec3(x, 0.0f, z), true);
}

Region* World::FindContainingRegion(const Region* origin, const Vec3& point, bool xzOnly) const
{
    // The grid is laid out in world coordinates, so it needs the origin to place the point.
    if (mRegionGrid != nullptr && origin != nullptr)
    {
        const IntVec3& offset = origin->GetOffsetFromWorld();
        // Zero width and depth make the rectangle a single spot. The grid only proposes regions
        // there, and the box test in FindContaining decides.
        return FindContaining(
            GridCandidates(*mRegionGrid, float(offset.x) + point.x, float(offset.z) + point.z, 0.0f, 0.0f),
            origin, point, xzOnly);
    }
    return FindContaining(mRegions, origin, point, xzOnly);
}

Region* World::GetRegionContainingPoint(const IntVec3& worldPoint) const
{
    for (Region* region : mRegions)
    {
        // Subtracting as integers before converting to float keeps small local positions exact far
        // from the world's zero point. A point at 20000005 and an offset of 20000000 give 5,
        // whereas 20000005 as a float would already have been rounded to 20000004.
        const IntVec3& offset = region->GetOffsetFromWorld();
        // In 64 bits: a point and an offset far apart do not overflow.
        const Vec3 local(float(int64_t(worldPoint.x) - offset.x), float(int64_t(worldPoint.y) - offset.y),
                         float(int64_t(worldPoint.z) - offset.z));
        if (region->GetBoundingBox().Contains(local))
        {
            return region;
        }
    }
    return nullptr;
}

// Gives the world index of the loaded region the ray meets first, or -1 when it meets none. A
// level with a grid is measured by its region's box, one with only terrain by the terrain surface
// itself.
int World::PickRegion(const WorldRay& ray) const
{
    int best = -1;
    float bestDistance = kInfinity;
    for (Region* region : mRegions)
    {
        Level* level = LoadedLevel(region);
        if (level == nullptr)
        {
            continue;
        }
        const Ray local = RayIn(ray, region);
        float distance = kInfinity;
        if (level->GetGrid() != nullptr)
        {
            distance = region->GetBoundingBox().GetIntersection(local);
        }
        else if (const TerrainBase* terrain = level->GetTerrain())
        {
            Intersection hit;
            terrain->GetIntersection(local, hit, kNoPhysicsSurface, kInfinity);
            distance = hit.distance;
        }
        // A level with neither grid nor terrain keeps kInfinity and cannot win. The comparison is
        // strict, so on a tie the region earlier in the table stays chosen.
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = region->GetWorldIndex();
        }
    }
    return best;
}

void Region::GetRegionsInFrustum(mem::vector<Region*>& out, const Frustum& frustum)
{
    if (mWorld != nullptr)
    {
        // In a world the search covers the other regions too, with this one as the origin. A
        // region outside a world can only answer for itself, as the branch below does.
        mWorld->GetRegionsInFrustum(out, this, frustum, false);
    }
    else if (mBoundingBox.IntersectsFrustum(frustum))
    {
        out.push_back(this);
    }
}

// ---- Entities ------------------------------------------------------------------------------

void World::GetEntities(mem::vector<Entity*>& out, EntityListType type) const
{
    for (Region* region : mLoadedRegions)
    {
        if (const Level* level = region->GetLevel(false))
        {
            level->GetEntities(out, type);
        }
    }
}

void World::GetEntities(mem::vector<Entity*>& out, FilterFunction filter, EntityListType type) const
{
    for (Region* region : mLoadedRegions)
    {
        if (const Level* level = region->GetLevel(false))
        {
            level->GetEntities(out, filter, type);
        }
    }
}

void World::GetEntitiesInSphere(mem::vector<Entity*>& out, Region* origin, const Sphere& sphere,
                                bool useAlternateBox, EntityListType type) const
{
    if (origin == nullptr)
    {
        return;
    }
    for (Region* region : mLoadedRegions)
    {
        // The arguments are swapped compared with BoxIn because the shape goes from the origin to
        // the region. With the origin at 256 and the region at 512, a centre at x = 266 becomes
        // 10.
        const Sphere local(sphere.center + OffsetBetweenRegions(origin, region), sphere.radius);
        if (!region->GetBoundingBox().IntersectsSphere(local))
        {
            continue;
        }
        if (const Level* level = region->GetLevel(false))
        {
            level->GetEntitiesInSphere(out, local, useAlternateBox, type);
        }
    }
}

void World::GetEntitiesInBox(mem::vector<Entity*>& out, const ABBox& box, Region* origin, bool forceLoad,
                             bool useAlternateBox, EntityListType type) const
{
    if (origin == nullptr)
    {
        return;
    }
    mem::vector<Region*> regions;
    GetRegionsInBox(regions, origin, box);
    for (Region* region : regions)
    {
        // GetRegionsInBox also finds regions whose levels are not loaded. With forceLoad their
        // levels are asked for through GuaranteedGetLevel, which can make this call far heavier;
        // otherwise those regions are skipped.
        const Level* level = forceLoad ? region->GuaranteedGetLevel(false) : LoadedLevel(region);
        if (level != nullptr)
        {
            level->GetEntitiesInBox(out,
                                    ABBox(box.center + OffsetBetweenRegions(origin, region), box.halfExtents),
                                    useAlternateBox, type);
        }
    }
}

void World::GetEntitiesInFrustum(mem::vector<Entity*>& out, const WorldFrustum& frustum, bool useAlternateBox,
                                 EntityListType type, bool neighboursOnly, bool throughPortals) const
{
    mem::vector<const Region*> regions;
    // The WorldFrustum carries its own region, which serves as the origin here. If it has none,
    // the list stays empty and nothing is appended.
    GetLoadedRegionsInFrustum(regions, frustum.GetRegion(), frustum.GetFrustum(), neighboursOnly);
    for (const Region* region : regions)
    {
        Frustum local;
        frustum.GetRelativeFrustum(region, local);
        // The null cameFrom means no portal is barred on the first step. Portals are not followed
        // when neighboursOnly is set, since a step through one could lead out of the neighbourhood
        // the caller asked for.
        const_cast<Region*>(region)->GetEntitiesInFrustum(out, local, useAlternateBox, nullptr, type, false,
                                                          throughPortals && !neighboursOnly);
    }
}

void Region::GetEntitiesInFrustum(mem::vector<Entity*>& out, const Frustum& frustum, bool useAlternateBox,
                                  EntityListType type, bool throughPortals)
{
    if (mWorld != nullptr)
    {
        // Within a world the loaded regions around this one are searched as well. Without one, the
        // search covers this region and whatever its portals lead to.
        mWorld->GetEntitiesInFrustum(out, WorldFrustum(this, frustum), useAlternateBox, type, false,
                                     throughPortals);
    }
    else
    {
        GetEntitiesInFrustum(out, frustum, useAlternateBox, nullptr, type, false, throughPortals);
    }
}

void Region::GetEntitiesInFrustum(mem::vector<Entity*>& out, const Frustum& frustum, bool useAlternateBox,
                                  const Region* cameFrom, EntityListType type, bool exact,
                                  bool throughPortals)
{
    GatherEntitiesInFrustum(out, frustum, useAlternateBox, cameFrom, type, exact, throughPortals, 0);
}

// Depth-first walk: this region's level answers first, then each open portal the frustum meets is
// followed with the frustum carried into the far region's frame. Calls at steps 0 to 8 query their
// level, but the one at step 8 looks for no more portals, so one chain spans at most nine regions.
void Region::GatherEntitiesInFrustum(mem::vector<Entity*>& out, const Frustum& frustum, bool useAlternateBox,
                                     const Region* cameFrom, EntityListType type, bool exact,
                                     bool throughPortals, int portalSteps)
{
    // A frustum without planes bounds nothing and is not put to the level. A missing level does
    // not end the walk either: the portals below are still tried.
    if (Level* level = GetLevel(false); level != nullptr && frustum.GetNumPlanes() > 0)
    {
        level->GetEntitiesInFrustum(out, &frustum, 1, useAlternateBox, type, exact);
    }
    if (!throughPortals || portalSteps >= kMaxPortalSteps)
    {
        return;
    }
    for (const Portal* portal : mPortals)
    {
        if (portal == nullptr || !portal->GetIsOpen())
        {
            continue;
        }
        const Region* partner = portal->GetConnectedRegion();
        // With kEntityListLoadedOnly the walk does not step into a region whose level is not
        // loaded. This is checked before the portal's own test, so such portals cost little.
        if (partner == nullptr || (type == kEntityListLoadedOnly && !partner->IsLevelLoaded()) ||
            !portal->TestIntersection(frustum))
        {
            continue;
        }
        Coords through;
        Region* farRegion = nullptr;
        // Comparing with cameFrom stops only the direct step back through the portal just used.
        // Longer loops, such as A to B to C to A, pass this check and end at the step limit.
        if (!portal->GetFrontToBackCoords(through, farRegion) || farRegion == cameFrom)
        {
            continue;
        }
        Frustum beyond = frustum;
        // The copy is moved whole and not narrowed to the portal's opening, so entities beyond the
        // portal are found even where its edges would hide them. The original stays intact for the
        // next portal in the loop.
        beyond.Transform(through);
        farRegion->GatherEntitiesInFrustum(out, beyond, useAlternateBox, this, type, exact, true,
                                           portalSteps + 1);
    }
}

void Region::GetEntitiesInSphere(mem::vector<Entity*>& out, const Sphere& sphere, bool useAlternateBox,
                                 EntityListType type)
{
    if (mWorld != nullptr)
    {
        mWorld->GetEntitiesInSphere(out, this, sphere, useAlternateBox, type);
        return;
    }
    // Without a world this region does for itself what the world does per region: it checks that
    // the level is loaded and that its box meets the sphere before asking the level.
    if (IsLevelLoaded() && mBoundingBox.IntersectsSphere(sphere))
    {
        if (const Level* level = GetLevel(false))
        {
            level->GetEntitiesInSphere(out, sphere, useAlternateBox, type);
        }
    }
}

void World::GetEntitiesInCone(mem::vector<Entity*>& out, const WorldVec3& apex, const Vec3& direction,
                              float angle, float range, bool useAlternateBox, EntityListType type) const
{
    // Entities cannot be placed relative to an apex without a region: nothing is in its cone.
    if (apex.GetRegion() == nullptr)
    {
        out.clear();
        return;
    }
    // The angle is the full opening in radians, so a 90 degree cone has a half angle of 45
    // degrees, measured from the axis to its side.
    const float half = angle * 0.5f;
    // The sphere around the apex supplies the candidates, and out doubles as the working list: it
    // is filtered into kept, cleared and refilled in ranked order. Entities already in out on
    // entry go through the same filter, so the result is not simply appended.
    GetEntitiesInSphere(out, apex.GetRegion(), Sphere(apex.position, range), useAlternateBox, type);
    const Vec3 axis = Normalize(direction);
    struct Ranked
    {
        float cosine;
        Entity* entity;
    };
    mem::vector<Ranked> kept;
    for (Entity* entity : out)
    {
        if (entity == nullptr || entity->IsStatic() || entity->GetRegion() == nullptr)
        {
            continue;
        }
        // The box is in the entity's own region, so its centre is carried into the apex's frame
        // before the two are compared. This centre is taken from the box asked for with false,
        // while the extents below follow useAlternateBox.
        const Vec3 centre = entity->GetRegionBoundingBox(false).center +
                            OffsetBetweenRegions(entity->GetRegion(), apex.GetRegion());
        const float cosine = Dot(axis, Normalize(centre - apex.position));
        const ABBox& box = entity->GetRegionBoundingBox(useAlternateBox);
        // The radius of the circle around the box's footprint in x and z: half extents of 3 and 4
        // give 5. Height is left out, and the sphere built from it sits at the bottom of the box
        // and not at its middle.
        const float radius =
            std::sqrt(box.halfExtents.x * box.halfExtents.x + box.halfExtents.z * box.halfExtents.z);
        const Vec3 bottom = centre - Vec3(0.0f, box.halfExtents.y, 0.0f);
        bool keep = false;
        if (half > std::numbers::pi_v<float> * 0.5f)
        {
            // 0.707 is about the cosine of 45 degrees. A cone wider than a half space certainly
            // holds whatever lies within 45 degrees of its axis, so no further test is needed.
            if (cosine >= 0.707f)
            {
                keep = true;
            }
            else
            {
                // Wider than a half space: drop only what lies deep inside the cone behind the apex.
                const float back = std::numbers::pi_v<float> - half;
                const Vec3 toBottom = bottom - apex.position;
                const float along = Dot(toBottom, -direction);
                // Rounding can make the difference slightly negative when the point lies almost on
                // the axis; the clamp keeps the square root from giving NaN.
                const float across = std::sqrt(std::max(0.0f, toBottom.LengthSquared() - along * along));
                // Signed distance from the side of the excluded cone behind the apex, negative
                // inside it, for a direction of unit length. With an angle of 270 degrees, half is
                // 135 and back is 45: a point 10 straight behind has along 10 and across 0, so s
                // is about -7.07. It is dropped only if the radius is below 7.07, that is, when
                // its sphere lies wholly inside.
                const float s = across * std::cos(back) - along * std::sin(back);
                keep = !(s < 0.0f && std::fabs(s) > radius);
            }
        }
        else if (cosine > -0.707f)
        {
            // Entities more than about 135 degrees off the axis never get here. The others are
            // tested as a sphere, so one whose centre is just outside the cone can still be kept.
            keep = TestSphereInCone(apex.position, direction, half, bottom, radius, true);
        }
        if (keep)
        {
            // A NaN cosine (an entity at the apex) ranks last instead of breaking the sort.
            kept.push_back(Ranked{std::isnan(cosine) ? -kInfinity : cosine, entity});
        }
    }
    // Best aligned with the axis first. The sort is stable, so entities with equal cosines keep
    // the order in which they were gathered.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Ranked& a, const Ranked& b) { return a.cosine > b.cosine; });
    out.clear();
    for (const Ranked& ranked : kept)
    {
        out.push_back(ranked.entity);
    }
}

// ---- Rays ----------------------------------------------------------------------------------

void World::GetIntersection(const WorldRay& ray, WorldIntersection& hit, PhysicsSurface surface,
                            bool noEntities, float maxDistance, bool flag) const
{
    // Only distance and entity are reset. The surface and point mean something only when distance
    // is no longer kInfinity, so callers have to check the distance first.
    hit.distance = kInfinity;
    hit.entity = nullptr;
    for (Region* region : mLoadedRegions)
    {
        const Ray local = RayIn(ray, region);
        // The box test comes before the level is fetched, so regions the ray misses or meets too
        // late cost no more than this.
        if (!Reaches(region->GetBoundingBox(), local, maxDistance))
        {
            continue;
        }
        Level* level = region->GetLevel(true);
        if (level == nullptr)
        {
            continue;
        }
        Intersection partial;
        Entity* entity = nullptr;
        level->GetIntersection(local, partial, surface, noEntities ? nullptr : &entity, maxDistance, nullptr,
                               flag);
        // The nearest hit over all regions wins, and a tie stays with the region earlier in the
        // list. The point is stored together with its region because it is in that region's frame.
        if (partial.distance < hit.distance)
        {
            hit.distance = partial.distance;
            hit.surface = partial.surface;
            hit.entity = entity;
            hit.point = WorldVec3(region, partial.point);
        }
    }
}

void World::GetIntersectionThroughPortals(Region* region, const Ray& ray, WorldIntersection& hit,
                                          PhysicsSurface surface, bool flag) const
{
    if (region == nullptr)
    {
        return;
    }
    // Unlike GetIntersection, this does not reset hit: the result has to beat the distance already
    // there. The caller must therefore set hit.distance beforehand, either to kInfinity or to a
    // hit found on the near side.
    float distance = kInfinity;
    const Portal* portal = region->TraceSegmentAgainstPortals(ray, distance, false);
    Coords through;
    Region* farRegion = nullptr;
    if (portal == nullptr || !portal->GetFrontToBackCoords(through, farRegion))
    {
        return;
    }
    // No level while the far region's level is being made; a queued render-data request leaves
    // it there to look into.
    Level* level = farRegion->GetLevel(false);
    if (level == nullptr)
    {
        return;
    }
    // The ray's start is carried through the portal along with its direction, so distances count
    // from the original start and not from the portal. That is what makes them comparable with
    // hit.distance. Only this one portal is passed; the ray is not traced through further ones.
    const Ray beyond(through.TransformPoint(ray.origin), through.TransformVector(ray.direction));
    Intersection partial;
    Entity* entity = nullptr;
    level->GetIntersection(beyond, partial, surface, &entity, kInfinity, nullptr, flag);
    if (partial.distance < hit.distance)
    {
        hit.distance = partial.distance;
        hit.surface = partial.surface;
        hit.entity = entity;
        hit.point = WorldVec3(farRegion, partial.point);
    }
}

// Regions are asked in list order, and the first level that returns an entity settles the answer;
// distances are not compared between regions.
Entity* World::PickEntity(const WorldRay& ray) const
{
    for (Region* region : mLoadedRegions)
    {
        const Ray local = RayIn(ray, region);
        if (!Reaches(region->GetBoundingBox(), local, kInfinity))
        {
            continue;
        }
        Level* level = region->GetLevel(false);
        if (Entity* entity = level != nullptr ? level->PickEntity(local) : nullptr)
        {
            return entity;
        }
    }
    return nullptr;
}

Entity* World::PickEntity(const WorldRay& ray, FilterFunction filter) const
{
    for (Region* region : mLoadedRegions)
    {
        const Ray local = RayIn(ray, region);
        if (!Reaches(region->GetBoundingBox(), local, kInfinity))
        {
            continue;
        }
        Level* level = region->GetLevel(false);
        if (Entity* entity = level != nullptr ? level->PickEntity(local, filter) : nullptr)
        {
            return entity;
        }
    }
    return nullptr;
}

void World::PickEntities(const WorldRay& ray, mem::vector<Entity*>& out) const
{
    for (Region* region : mLoadedRegions)
    {
        const Ray local = RayIn(ray, region);
        if (!Reaches(region->GetBoundingBox(), local, kInfinity))
        {
            continue;
        }
        Level* level = region->GetLevel(false);
        if (level != nullptr && level->IsLoaded())
        {
            level->PickEntities(local, out, true);
        }
    }
}

void World::GetEntitiesAroundRay(const WorldRay& ray, mem::vector<Entity*>& out, bool useAlternateBox,
                                 float maxDistance, float margin) const
{
    // RayIn would start a ray without a region at each region's zero vector, which would gather
    // unrelated entities, so such a ray finds nothing here.
    if (ray.origin.GetRegion() == nullptr)
    {
        return;
    }
    const Vec3 pad(margin, margin, margin);
    for (Region* region : mLoadedRegions)
    {
        const Ray local = RayIn(ray, region);
        const ABBox& box = region->GetBoundingBox();
        // The region's box grows by the margin on all sides, because an entity near the border can
        // be close enough to a ray that just misses the region. A half extent of 128 with a margin
        // of 2 is tested as 130.
        if (!Reaches(ABBox(box.center, box.halfExtents + pad), local, maxDistance))
        {
            continue;
        }
        if (Level* level = region->GetLevel(false))
        {
            level->GetEntitiesAroundRay(local, out, useAlternateBox, maxDistance, margin);
        }
    }
}

void World::GetAllIntersections(const WorldRay& ray, mem::vector<Entity*>& out, bool useAlternateBox,
                                float maxDistance) const
{
    if (ray.origin.GetRegion() == nullptr)
    {
        return;
    }
    for (Region* region : mLoadedRegions)
    {
        const Ray local = RayIn(ray, region);
        if (!Reaches(region->GetBoundingBox(), local, maxDistance))
        {
            continue;
        }
        if (Level* level = region->GetLevel(false))
        {
            level->GetAllIntersections(local, out, useAlternateBox, maxDistance);
        }
    }
}

// True means nothing is known to block the ray. That includes a ray without a region and regions
// whose level cannot be had; a single level that reports a block ends the search with false.
bool World::CheckLOS(const WorldRay& ray, float maxDistance) const
{
    if (ray.origin.GetRegion() == nullptr)
    {
        return true;
    }
    for (Region* region : mLoadedRegions)
    {
        const Ray local = RayIn(ray, region);
        if (!Reaches(region->GetBoundingBox(), local, maxDistance))
        {
            continue;
        }
        Level* level = region->GetLevel(false);
        if (level != nullptr && !level->CheckLOS(local, maxDistance))
        {
            return false;
        }
    }
    return true;
}

PhysicsSurface World::GetSurfaceTypeBelow(Entity* entity) const
{
    // The ray starts one unit above the entity's origin, so a reach of 2 covers heights from one
    // unit above it to one unit below. An entity higher over the ground than that gets
    // kNoPhysicsSurface, unless something else lies within reach.
    constexpr float kReach = 2.0f;
    PhysicsSurface surface = kNoPhysicsSurface;
    if (entity == nullptr)
    {
        return surface;
    }
    const WorldVec3 feet = entity->GetCoords().origin;
    const WorldRay ray(WorldVec3(feet.region, feet.position + Vec3(0.0f, 1.0f, 0.0f)), kDown);
    float best = kInfinity;
    for (Region* region : mLoadedRegions)
    {
        const Ray local = RayIn(ray, region);
        if (!Reaches(region->GetBoundingBox(), local, kReach))
        {
            continue;
        }
        Level* level = region->GetLevel(false);
        if (level == nullptr)
        {
            continue;
        }
        Intersection partial;
        if (const TerrainBase* terrain = level->GetTerrain())
        {
            terrain->GetIntersection(local, partial, kNoPhysicsSurface, kReach);
        }
        else if (const GridBase* grid = level->GetGrid())
        {
            grid->GetIntersection(local, partial, kNoPhysicsSurface, kReach);
        }
        if (const GridTree* tree = level->GetEntityTree())
        {
            // The tree is handed the same record that holds the ground's answer. Water, by
            // contrast, is asked into a record of its own and replaces the answer only when it is
            // nearer.
            tree->GetIntersection(tree->GetRoot(), local, partial, kNoPhysicsSurface, kReach, entity, false);
        }
        Intersection water;
        if (const Water* w = level->GetWater(); w != nullptr &&
                                                w->GetIntersection(local, water, kNoPhysicsSurface, kReach) &&
                                                water.distance < partial.distance)
        {
            partial = water;
        }
        if (partial.distance < best)
        {
            best = partial.distance;
            surface = partial.surface;
        }
    }
    return surface;
}

// The height comes back in the origin's frame. Two results stand for no height: kNoTerrainHeight
// when there is no origin or no region over the spot, and -kInfinity when regions are there but
// none has terrain. Callers have to tell both from a real value.
float World::GetHighestTerrainHeight(Region* origin, float x, float z) const
{
    if (origin == nullptr)
    {
        return kNoTerrainHeight;
    }
    mem::vector<Region*> regions;
    // A column without width and without limit in height, so that it touches the boxes above and
    // below the spot alike. On a border several regions answer, and the highest terrain wins.
    GetRegionsInBox(regions, origin, ABBox(Vec3(x, 0.0f, z), Vec3(0.0f, kInfinity, 0.0f)));
    if (regions.empty())
    {
        return kNoTerrainHeight;
    }
    float highest = -kInfinity;
    for (Region* region : regions)
    {
        // Regions whose level is not loaded count too, so this query can bring levels in.
        const Level* level = region->GuaranteedGetLevel(false);
        const TerrainBase* terrain = level != nullptr ? level->GetTerrain() : nullptr;
        if (terrain == nullptr)
        {
            continue;
        }
        // This offset leads from the region to the origin, so it is subtracted on the way in and
        // added to the height on the way out. With an offset of (256, 10, 0), x = 300 is looked up
        // at 44, and a local height of 5 comes back as 15.
        const Vec3 d = OffsetBetweenRegions(region, origin);
        highest = std::max(highest, terrain->GetHeightInterpolated(x - d.x, z - d.z) + d.y);
    }
    return highest;
}

// Moves the point straight up or down onto the nearest floor below its raised start and returns
// true. When there is no level or no floor, it returns false and leaves the point as it was.
bool World::PutOnFloor(WorldVec3& point) const
{
    Region* region = point.GetRegion();
    // No level while it is being made; a queued render-data request leaves it usable.
    const Level* level = region != nullptr ? region->GetLevel(true) : nullptr;
    if (level == nullptr)
    {
        return false;
    }
    // Starting above the point finds the floor even when the point has sunk up to 2.5 units into
    // it. A floor higher than that is not found from here.
    const Ray ray(point.position + Vec3(0.0f, kFloorRise, 0.0f), kDown);
    Intersection hit;
    if (const TerrainBase* terrain = level->GetTerrain())
    {
        terrain->GetIntersection(ray, hit, kFloorSurface, kInfinity);
    }
    else if (const GridBase* grid = level->GetGrid())
    {
        grid->GetIntersection(ray, hit, kFloorSurface, kInfinity);
    }
    Intersection water;
    if (const Water* w = level->GetWater(); w != nullptr &&
                                            w->GetIntersection(ray, water, kFloorSurface, kInfinity) &&
                                            water.distance < hit.distance)
    {
        hit = water;
    }
    // The pathable actors are floors too: this level's, then those of the neighbours near
    // enough to reach over the border.
    float distance = hit.distance;
    if (distance > 0.0f)
    {
        // The best distance so far goes in and the result takes its place, so ground, water, own
        // actors and neighbours form one chain of candidates.
        distance = level->GetPathableActorIntersection(ray, distance, false);
    }
    for (Region* neighbour : region->GetConnectedRegions())
    {
        // At a distance of zero nothing nearer is possible. Written as a negated comparison, the
        // check also stops on NaN.
        if (!(distance > 0.0f))
        {
            break;
        }
        const Level* near = neighbour->GetLevel(true);
        if (near == nullptr)
        {
            continue;
        }
        const Ray carried(ray.origin + OffsetBetweenRegions(region, neighbour), ray.direction);
        // Only x and z are widened: a half extent of 128 becomes 144, while the raised start must
        // still lie within the neighbour's own height range. The start is tested in the
        // neighbour's frame.
        const ABBox& box = neighbour->GetBoundingBox();
        if (ABBox(box.center, box.halfExtents + Vec3(kNeighbourFloorReach, 0.0f, kNeighbourFloorReach))
                .Contains(carried.origin))
        {
            distance = near->GetPathableActorIntersection(carried, distance, true);
        }
    }
    if (distance == kInfinity)
    {
        return false;
    }
    // The distance counts from the raised start, so it has to be applied to the ray and not to the
    // point. For a point at y = 10 the ray starts at 12.5, and a hit at distance 3 puts it at 9.5.
    point.position = ray.GetPoint(distance);
    return true;
}

// Looks down first and tries upwards only when nothing lies below, so a floor underneath wins even
// if one overhead is nearer. Returns a height in the point's own region frame, or -kInfinity when
// both rays miss.
float World::GetNearestFloorHeight(const WorldVec3& point) const
{
    WorldIntersection hit;
    GetIntersection(WorldRay(WorldVec3(point.region, point.position + Vec3(0.0f, kFloorRise, 0.0f)), kDown),
                    hit, kAnySurface, false, kInfinity, false);
    if (hit.distance != kInfinity)
    {
        // Undoes the raised start: for y = 10 and a hit at distance 4 the floor is at 10 + 2.5 - 4
        // = 8.5.
        return point.position.y + kFloorRise - hit.distance;
    }
    // The upward ray starts below the point by the same amount, so that a floor just under it or
    // level with it is still crossed. From y = 10 it starts at 7.5, and a hit at distance 6 means
    // a floor at 13.5.
    GetIntersection(WorldRay(WorldVec3(point.region, point.position - Vec3(0.0f, kFloorRise, 0.0f)), -kDown),
                    hit, kAnySurface, false, kInfinity, false);
    if (hit.distance != kInfinity)
    {
        return point.position.y - kFloorRise + hit.distance;
    }
    return -kInfinity;
}

Portal* World::TraceRayAgainstPortals(const WorldRay& ray, float& distance, bool ignoreFacing) const
{
    distance = kInfinity;
    for (Region* region : mLoadedRegions)
    {
        const Ray local = RayIn(ray, region);
        // A missed box gives kInfinity, which equals the starting distance, so the comparison must
        // include equality to skip it.
        if (region->GetBoundingBox().GetIntersection(local) >= distance)
        {
            continue;
        }
        if (Portal* portal = region->TraceSegmentAgainstPortals(local, distance, ignoreFacing))
        {
            // The first region in list order that reports a portal ends the search, with distance
            // as that region's trace left it.
            return portal;
        }
    }
    return nullptr;
}

// ---- Effects -------------------------------------------------------------------------------

namespace
{

template <class Record> void Remember(mem::vector<Record>& history, const Record& record)
{
    // The oldest record makes room before the new one goes in, so the history never grows past
    // kRequestHistory and stays in the order of the requests.
    if (history.size() >= World::kRequestHistory)
    {
        history.erase(history.begin());
    }
    history.push_back(record);
}

// Runs `ground` on the ground of every loaded level whose box (grown by the radius) holds the
// point, and offers the ripple to their waters until one takes it.
template <class Ground>
void Disturb(const mem::vector<Region*>& loaded, const WorldVec3& position, float radius, float strength,
             SplashType splash, Ground ground)
{
    bool rippled = false;
    for (Region* region : loaded)
    {
        const Vec3 p = region->GetRelativePosition(position);
        const ABBox& box = region->GetBoundingBox();
        const Vec3 gap = box.center - p;
        if (std::fabs(gap.x) > radius + box.halfExtents.x || std::fabs(gap.y) > radius + box.halfExtents.y ||
            std::fabs(gap.z) > radius + box.halfExtents.z)
        {
            continue;
        }
        Level* level = region->GetLevel(false);
        if (level == nullptr)
        {
            continue;
        }
        if (TerrainBase* terrain = level->GetTerrain())
        {
            ground(*terrain, p);
        }
        if (!rippled && level->GetWater() != nullptr)
        {
            // Once a water accepts the ripple, the remaining ones are not asked, which keeps one
            // splash from showing in two regions' waters. The ground is still disturbed in each
            // region within reach.
            rippled = level->GetWater()->CreateRipple(p, radius, strength, unsigned(splash));
        }
    }
}

} // namespace

void World::CreatePointDisturbance(const WorldVec3& position, float radius, float strength, bool flag,
                                   SplashType splash)
{
    // Recorded before any region is looked at, so the request is kept even when no loaded level is
    // near. The directional disturbance and wind below are applied without being recorded.
    Remember(mPendingDisturbances, PointDisturbanceRequest{position, radius, strength, flag, splash});
    Disturb(mLoadedRegions, position, radius, strength, splash,
            [&](TerrainBase& terrain, const Vec3& p)
            { terrain.CreateGrassDisturbance(p.x, p.y, p.z, radius, strength, flag); });
}

void World::CreateDirectionalDisturbance(const WorldVec3& position, const Vec3& direction, float radius,
                                         float strength, bool flag, SplashType splash)
{
    Disturb(mLoadedRegions, position, radius, strength, splash,
            [&](TerrainBase& terrain, const Vec3& p)
            { terrain.CreateGrassDisturbance(p, direction, radius, strength, flag); });
}

void World::CreateDirectionalWind(const WorldVec3& position, const Vec3& direction, float radius,
                                  float strength, bool flag, SplashType splash)
{
    Disturb(mLoadedRegions, position, radius, strength, splash,
            [&](TerrainBase& terrain, const Vec3& p)
            { terrain.CreateGrassWind(p, direction, radius, strength, flag); });
}

void World::CreateLineDisturbance(const WorldVec3& from, const WorldVec3& to, float strength,
                                  SplashType splash)
{
    const float length = (from - to).Length();
    // Ends without a region give an infinite length: no line to follow.
    if (!std::isfinite(length) || length < 1.0f)
    {
        return;
    }
    // One disturbance per whole unit, beginning at the start point. A length of 3.7 gives three
    // steps, at 0, 1 and 2 units along the line; the far end itself gets none.
    const int steps = int(length);
    for (int i = 0; i < steps; ++i)
    {
        // Dividing by the true length, not by the number of steps, keeps the points one unit
        // apart. Each one also enters the history through CreatePointDisturbance, so a long line
        // can push out older requests.
        CreatePointDisturbance(Lerp(from, to, float(i) / length), 1.0f, strength, true, splash);
    }
}

void World::PlaceDecal(const WorldCoords& coords, const DecalType* type, unsigned flags)
{
    Region* region = coords.GetRegion();
    if (region == nullptr)
    {
        return;
    }
    // The request is recorded before the option and the level are checked, so it is kept even when
    // no decal is drawn now. Only a missing region prevents that.
    Remember(mPendingDecals, DecalRequest{coords, type, flags});
    const Options* options = gEngine != nullptr ? gEngine->GetOptions() : nullptr;
    // Without an engine or options the decal is placed; only an option that is present and
    // switched off stops it.
    if (options != nullptr && !options->GetBool(Options::kDetailObjects))
    {
        return;
    }
    Level* level = LoadedLevel(region);
    if (level == nullptr)
    {
        return;
    }
    // Lifted off the surface so that it does not fight the ground for depth.
    Coords placed = coords.GetRegionCoords();
    // The lift follows the decal's own y axis, so it also works on walls and slopes. It is applied
    // to a copy, and the recorded request keeps the coordinates as given.
    placed.origin += coords.yAxis * 0.01f;
    level->GetDecalSet().AddDecal(type, placed, flags);
}

void World::PlaceDecalOnGround(const WorldCoords& coords, const DecalType* type, unsigned flags)
{
    WorldCoords placed = coords;
    if (placed.GetRegion() != nullptr)
    {
        WorldVec3 floor = placed.origin;
        // A failed search leaves the decal where the caller put it. On success only the origin
        // moves; the axes stay, so the decal is not tilted to match the slope of the ground.
        if (PutOnFloor(floor))
        {
            placed.origin = floor;
        }
    }
    PlaceDecal(placed, type, flags);
}

// ---- Collision geometry --------------------------------------------------------------------

namespace
{

// The actors among the entities in the box, whose meshes add their triangles.
mem::vector<Actor*> ActorsInBox(const World& world, const ABBox& box, Region* origin)
{
    mem::vector<Entity*> entities;
    // Passing true for forceLoad brings in levels that are not loaded yet, so the actors gathered
    // here do not depend on what happens to be loaded.
    world.GetEntitiesInBox(entities, box, origin, true, false, kEntityListAll);
    mem::vector<Actor*> actors;
    for (Entity* entity : entities)
    {
        if (IsA<Actor>(entity))
        {
            actors.push_back(static_cast<Actor*>(entity));
        }
    }
    return actors;
}

} // namespace

namespace
{

// Hands the ground (terrain, then grid) of the region's level the box in the region's frame
// and the offset that carries its answer back into the target's frame.
template <class Gather>
void AskGround(const Level* level, const Region& region, const Region* target, const ABBox& box,
               Gather gather)
{
    if (level == nullptr || target == nullptr)
    {
        return;
    }
    // The two offsets run in opposite directions: the box goes from the target's frame into the
    // region's, and back leads the other way. With the target at x = 256 and the region at 512, a
    // centre of 300 becomes 44 and back.x is 256.
    const ABBox local(box.center + OffsetBetweenRegions(target, &region), box.halfExtents);
    const IntVec3 back = OffsetBetween(region.GetOffsetFromWorld(), target->GetOffsetFromWorld());
    if (const TerrainBase* terrain = level->GetTerrain())
    {
        gather(*terrain, local, back);
    }
    // Not an alternative to the terrain: a level that has both hands over faces from both, whereas
    // the floor and surface queries use the grid only when there is no terrain.
    if (const GridBase* grid = level->GetGrid())
    {
        gather(*grid, local, back);
    }
}

} // namespace

void Region::GeometryBusStop(const ABBox& box, mem::vector<GeometryBus::SimpleFace>& faces, Region* target)
{
    // mLevel is read directly and not through GetLevel, so the lock has to be held until the
    // grounds have finished with the level.
    CriticalSectionLock lock(mLevelLock);
    AskGround(mLevel, *this, target, box,
              [&faces](const auto& ground, const ABBox& local, const IntVec3& back)
              { ground.GeometryBusStop(local, faces, back); });
}

void Region::GeometryBusStop(Region* target, const ABBox& box,
                             mem::vector<GeometryBusAdvanced::Vertex>& vertices,
                             mem::vector<GeometryBusAdvanced::Face>& faces, float minNormalY)
{
    CriticalSectionLock lock(mLevelLock);
    // Marks where this call's own faces begin. The world gathers many regions into the same
    // vector, and the filter below must leave the faces already there alone.
    const size_t first = faces.size();
    AskGround(mLevel, *this, target, box,
              [&](const auto& ground, const ABBox& local, const IntVec3& back)
              { ground.GeometryBusStop(local, vertices, faces, back, minNormalY); });
    // Grounds hand over every face in the box; the threshold is kept here, with the winding
    // (and test) the meshes use for their own faces.
    const auto steep = [&vertices, minNormalY](const GeometryBusAdvanced::Face& face)
    {
        // Indices count from the start of the shared vertex vector, not from this call's first
        // vertex.
        const Vec3& a = vertices[face.indices[0]].position;
        const Vec3& b = vertices[face.indices[1]].position;
        const Vec3& c = vertices[face.indices[2]].position;
        // For a = (0,0,0), b = (1,0,0) and c = (0,0,1) the cross product is (0,1,0), so y is 1 and
        // the face is kept; with b and c swapped it is -1 and the face goes. Negating the
        // comparison, not writing it as less-than, drops faces whose normal is NaN too.
        return !(Normalize(Cross(Normalize(c - a), b - a)).y >= minNormalY);
    };
    // A threshold of zero or less switches the filter off altogether, so faces pointing downwards
    // are then kept too.
    if (minNormalY > 0.0f)
    {
        // Only faces are removed. Their vertices stay, even if no face uses them any more, because
        // removing some would shift the indices of the faces that remain.
        faces.erase(std::remove_if(faces.begin() + ptrdiff_t(first), faces.end(), steep), faces.end());
    }
}

void World::GeometryBusStop(const ABBox& box, mem::vector<GeometryBus::SimpleFace>& faces, Region* origin,
                            bool withActors)
{
    mem::vector<Region*> regions;
    GetRegionsInBox(regions, origin, box);
    for (Region* region : regions)
    {
        // The box is passed on in the origin's frame; each region carries it into its own frame
        // and returns faces in the origin's.
        region->GeometryBusStop(box, faces, origin);
    }
    if (withActors)
    {
        for (Actor* actor : ActorsInBox(*this, box, origin))
        {
            actor->GeometryBusStop(box, faces);
        }
    }
}

void World::GeometryBusStop(Region* origin, const ABBox& box,
                            mem::vector<GeometryBusAdvanced::Vertex>& vertices,
                            mem::vector<GeometryBusAdvanced::Face>& faces, bool withActors, float minNormalY)
{
    mem::vector<Region*> regions;
    GetRegionsInBox(regions, origin, box);
    for (Region* region : regions)
    {
        // The vectors are shared by all regions, so vertices and faces accumulate in one mesh in
        // the origin's frame. The actors below add to the same vectors and get the same threshold.
        region->GeometryBusStop(origin, box, vertices, faces, minNormalY);
    }
    if (withActors)
    {
        for (Actor* actor : ActorsInBox(*this, box, origin))
        {
            actor->GeometryBusStop(box, vertices, faces, minNormalY);
        }
    }
}

// ---- Distances -----------------------------------------------------------------------------

float World::GetDistanceSquared(const WorldVec3& a, const WorldVec3& b)
{
    // Positions without a region cannot be related to each other, so they count as infinitely far
    // apart, even when both lack one.
    if (a.GetRegion() == nullptr || b.GetRegion() == nullptr)
    {
        return kInfinity;
    }
    if (a.GetRegion() == b.GetRegion())
    {
        return (a.position - b.position).LengthSquared();
    }
    // The straight line through the world is the starting value, and a portal can only shorten it.
    // If the ends are 100 apart, 10000 squared, and a portal brings them within 6, the result is
    // 36.
    float best = (a - b).LengthSquared();
    const Region& from = *a.GetRegion();
    for (int i = 0; i < from.GetNumPortals(); ++i)
    {
        const Portal* portal = from.GetPortal(i);
        Coords through;
        Region* farRegion = nullptr;
        // Only portals leading directly from a's region to b's are considered, not chains of
        // several. The back-to-front coordinates bring b to the near side, where it can be
        // measured against a in a's own frame.
        if (portal != nullptr && portal->GetConnectedRegionId() == b.GetRegion()->GetId() &&
            portal->GetBackToFrontCoords(through, farRegion))
        {
            best = std::min(best, (through.TransformPoint(b.position) - a.position).LengthSquared());
        }
    }
    return best;
}

float World::GetDistance(const WorldVec3& a, const WorldVec3& b)
{
    return std::sqrt(GetDistanceSquared(a, b));
}

Vec3 World::GetDirection(const WorldVec3& from, const WorldVec3& to)
{
    // Unlike GetDistanceSquared, a missing region is not reported: the plain difference of the
    // positions is returned, as it is for two points in the same region.
    if (from.GetRegion() == nullptr || to.GetRegion() == nullptr || from.GetRegion() == to.GetRegion())
    {
        return to.position - from.position;
    }
    Vec3 best = to - from;
    const Region& start = *from.GetRegion();
    for (int i = 0; i < start.GetNumPortals(); ++i)
    {
        const Portal* portal = start.GetPortal(i);
        Coords through;
        Region* farRegion = nullptr;
        if (portal != nullptr && portal->GetConnectedRegionId() == to.GetRegion()->GetId() &&
            portal->GetBackToFrontCoords(through, farRegion))
        {
            const Vec3 candidate = through.TransformPoint(to.position) - from.position;
            // The shorter way wins, so the direction may point at a portal's near side and not
            // straight at the target; on a tie the straight way stays. The result is not
            // normalized: its length is the distance along the chosen way.
            if (candidate.LengthSquared() < best.LengthSquared())
            {
                best = candidate;
            }
        }
    }
    return best;
}

} // namespace GAME
