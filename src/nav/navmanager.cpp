#include "nav/navmanager.h"

#include "engine/engine.h"
#include "engine/math/intvec3.h"
#include "objects/entity.h"
#include "world/level.h"
#include "world/region.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace GAME
{

void NavManager::Update(int)
{
    const auto start = std::chrono::steady_clock::now();
    mPathFinder.Update();
    // The crowd manager is updated here once it exists.
    mUpdateTime =
        int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count());
}

void NavManager::Cleanup()
{
    ++mCleanupCount;
    // The editor keeps its work running; a game unloading its world lets nothing stay in flight.
    if (gEngine != nullptr && gEngine->IsEditorMode())
    {
        return;
    }
    mPathFinder.Update();
    while (!mPathFinder.IsWorkComplete())
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        mPathFinder.Update();
    }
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
        mPathFinder.AddData(&region->GetOffsetFromWorld(), level->GetNavigationData(),
                            int(level->GetNavigationDataSize()), region->GetName());
    }
}

void NavManager::RemoveData(Region* region)
{
    const Level* level = region != nullptr ? region->GetLevelPtr() : nullptr;
    if (level != nullptr && level->GetNavigationData() != nullptr)
    {
        mPathFinder.RemoveData(level->GetNavigationData());
    }
}

bool NavManager::IsNavDataLoaded(const Region* region) const
{
    if (region == nullptr || !region->IsLevelLoaded())
    {
        return false;
    }
    const Level* level = region->GetLevelPtr();
    return level == nullptr || mPathFinder.IsNavDataLoaded(level->GetNavigationData());
}

} // namespace GAME
