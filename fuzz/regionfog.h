#pragma once
// Each region's fog of war is made for its box at the first question, as the game's first fog
// query makes it, and given back at once: a box from outside bytes must not size a grid the
// process cannot hold.
#include "engine/worldvec3.h"
#include "world/region.h"
#include "world/world.h"

namespace GAME::fuzz
{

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
