// The world's fog-of-war operations and the regions' minimap textures, region by region.
#include "engine/worldvec3.h"
#include "fx/fogofwar.h"
#include "world/region.h"
#include "world/world.h"

#include <cmath>

namespace GAME
{

bool World::IsInFog(const WorldVec3& position)
{
    // A position without a region counts as fogged, and the short-circuit keeps the null pointer
    // from being followed.
    return position.region == nullptr || position.region->IsInFog(position);
}

void World::AddFOWVisibility(const WorldVec3& position, int amount)
{
    Region* origin = position.region;
    if (origin == nullptr)
    {
        return;
    }
    const IntVec3& offset = origin->GetOffsetFromWorld();
    // Region-local position plus the region's offset, so the distance check still holds when the
    // position moves into another region.
    const Vec3 world = position.position + Vec3(float(offset.x), float(offset.y), float(offset.z));
    // Height is not compared: climbing a stair reveals nothing new from above.
    if (std::fabs(world.x - mLastFOWPosition.x) < 1.0f && std::fabs(world.z - mLastFOWPosition.z) < 1.0f)
    {
        return;
    }
    // Stored only once a call passes the check, so small moves add up: at 0.4 a step along x, the
    // calls at 0.4 and 0.8 return and the one at 1.2 goes on.
    mLastFOWPosition = world;
    const float range = FogOfWar::kVisibleRange;
    mem::vector<Region*> regions;
    GetRegionsInBox(regions, origin, ABBox(position.position, Vec3(range, range, range)));
    for (Region* region : regions)
    {
        // The box can reach several regions, so the point is restated relative to each.
        const Vec3 local = region->GetRelativePosition(position);
        FogOfWar* fog = region->GetFogOfWar(false);
        FogOfWar* visibility = region->GetFogOfWar(true);
        if (fog != nullptr && visibility != nullptr)
        {
            visibility->AddVisibilityPair(fog, local, amount);
        }
    }
}

void World::UnloadFOWForMapClose()
{
    for (Region* region : mRegions)
    {
        // Regions whose level is still loaded keep their fog.
        if (!region->IsLevelLoaded())
        {
            region->UnloadFOW();
        }
    }
}

void World::ReleaseMinimapImages()
{
    for (Region* region : mRegions)
    {
        region->ReleaseMinimapImage();
    }
}

} // namespace GAME
