#pragma once
// Each region's fog of war is made for its box at the first question, as the game's first fog
// query makes it, and given back at once: a box from outside bytes must not size a grid the
// process cannot hold. And the world's boxes stay in the floats through their first uses: the
// world's bounds, the region grid made from them and a region lookup at each region's centre.
#include "engine/worldvec3.h"
#include "world/region.h"
#include "world/world.h"

#include <cstdint>
#include <cstdlib>

namespace GAME::fuzz
{

// Every region's box is finite (a valid region box, when it is the one the reader took), and so
// are the world's bounds over them; a region grid made for the boxes as they are finds a region
// at each region's centre. The last is asked of regions that hold their centre with a cell's room
// and lie where whole offsets are exact floats, so that rounding at the world's edge cannot decide.
inline void RequireRegionsInTheWorld(World& world, bool readBoxes)
{
    for (int i = 0; i < world.GetNumRegions(); ++i)
    {
        const ABBox& box = world.GetRegion(i)->GetBoundingBox();
        if (!box.IsFinite() || (readBoxes && !Region::IsValidBox(box)))
        {
            std::abort();
        }
    }
    world.CreateWorldGrid();
    if (world.GetNumRegions() > 0 && !world.GetWorldBounds().IsFinite())
    {
        std::abort();
    }
    constexpr float kCell = 64.0f;
    constexpr int32_t kExact = 1 << 20;
    for (int i = 0; i < world.GetNumRegions(); ++i)
    {
        Region* region = world.GetRegion(i);
        const ABBox& box = region->GetBoundingBox();
        const IntVec3& offset = region->GetOffsetFromWorld();
        const Region* found = world.GetRegionContainingPoint(region, box.center);
        const bool roomy = box.halfExtents.x >= kCell && box.halfExtents.z >= kCell &&
                           std::abs(offset.x) <= kExact && std::abs(offset.z) <= kExact;
        if (roomy && found == nullptr)
        {
            std::abort();
        }
    }
}

inline void AskEveryRegionsFog(World& world)
{
    for (int i = 0; i < world.GetNumRegions(); ++i)
    {
        Region* region = world.GetRegion(i);
        volatile bool inFog = region->IsInFog(WorldVec3(region, region->GetBoundingBox().center));
        (void)inFog;
        region->UnloadFOW();
    }
}

} // namespace GAME::fuzz
