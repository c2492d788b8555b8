#include "nav/navmanager.h"

#include "engine/math/intvec3.h"
#include "objects/entity.h"
#include "world/level.h"
#include "world/region.h"

#include <algorithm>

namespace GAME
{

void NavManager::Update(int)
{
    mPathFinder.Update();
    // The crowd manager is updated here once it exists.
    mUpdateTime = 0;
}

void NavManager::Cleanup()
{
    // The path finder's and the crowd's state is cleared here once they exist.
    ++mCleanupCount;
}

unsigned NavManager::AddDynamicObstacle(const Entity* entity, float extraRadius)
{
    if (entity == nullptr)
    {
        return 0;
    }
    const WorldCoords coords = entity->GetCoords();
    if (coords.GetRegion() == nullptr)
    {
        return 0;
    }
    const IntVec3& offset = coords.GetRegion()->GetOffsetFromWorld();
    const Vec3 position = coords.origin.position + Vec3(float(offset.x), float(offset.y), float(offset.z));
    // Actors scale the cylinder by their scale and record height; that branch comes with Actor.
    const float extents = std::max(entity->GetExtents(), 0.5f);
    return mPathFinder.AddObstacle(position, extents + extraRadius, 2.0f * extents);
}

void NavManager::AddData(Region* region)
{
    const Level* level = region != nullptr ? region->GetLevelPtr() : nullptr;
    if (level != nullptr && level->GetNavigationData() != nullptr)
    {
        mPathFinder.AddNavData(level->GetNavigationData());
    }
}

void NavManager::RemoveData(Region* region)
{
    const Level* level = region != nullptr ? region->GetLevelPtr() : nullptr;
    if (level != nullptr && level->GetNavigationData() != nullptr)
    {
        mPathFinder.RemoveNavData(level->GetNavigationData());
    }
}

} // namespace GAME
