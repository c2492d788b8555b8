/*
 * Fronts the navigation services for the rest of the game: the path finder holds the mesh data and
 * obstacles, the agent handler's crowd moves the entities, and the tile builder produces the data
 * a level carries. Positions that arrive relative to a region are shifted into world space here
 * before they reach the path finder. Null entities are turned away at this level, with 0, false or
 * no effect. A level's navigation data is known to the path finder by its pointer, which has to be
 * the same one when it is added, queried and removed.
 */
#include "nav/navmanager.h"

#include "crowd/agenthandle.h"
#include "crowd/crowdmanager.h"
#include "engine/engine.h"
#include "engine/math/intvec3.h"
#include "engine/math/obbox.h"
#include "engine/math/sphere.h"
#include "objects/actor.h"
#include "objects/entity.h"
#include "objects/rtti.h"
#include "world/level.h"
#include "world/region.h"

#include <algorithm>
#include <chrono>

namespace GAME
{

namespace
{

Vec3 RegionOffset(const Region* region)
{
    // Without a region the offset is zero, so boxes and spheres passed with a null region are
    // taken as world coordinates already.
    return region != nullptr ? ToVec3(region->GetOffsetFromWorld()) : Vec3();
}

} // namespace

NavManager::NavManager()
{
    mTileBuilder.SetConfig(mConfig);
}

void NavManager::SetDefaultConfig()
{
    mConfig = NavConfig();
}

void NavManager::Update(int ms)
{
    const auto start = std::chrono::steady_clock::now();
    // The path finder runs before the crowd, so mesh changes it applies in this call are in place
    // when the agents move.
    mPathFinder.Update();
    if (CROWD::CrowdManager* crowds = mAgentHandler->GetCrowdManager())
    {
        crowds->Update(ms);
    }
    // Whole milliseconds, rounded down: an update of 0.9 ms is stored as 0.
    mUpdateTime =
        int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count());
}

void NavManager::Cleanup()
{
    // The editor keeps its work running; a game unloading its world lets nothing stay in flight.
    if (gEngine != nullptr && gEngine->IsEditorMode())
    {
        return;
    }
    mPathFinder.FinishWork();
}

unsigned NavManager::AddDynamicObstacle(const Entity* entity, float extraRadius)
{
    if (entity == nullptr)
    {
        return 0;
    }
    const WorldCoords coords = entity->GetCoords();
    // An entity outside a region has no place in the world to put an obstacle at, so it gets the
    // same 0 as a null entity.
    if (coords.GetRegion() == nullptr)
    {
        return 0;
    }
    const Vec3 position = coords.origin.position + RegionOffset(coords.GetRegion());
    // The floor keeps tiny entities from making vanishing obstacles. With extents of 0.3 and an
    // extra radius of 0.25, an entity that is no Actor gets radius 0.75 and height 1.0; the extra
    // radius does not add to the height.
    const float extents = std::max(entity->GetExtents(), 0.5f);
    if (const Actor* actor = IsA<Actor>(entity) ? static_cast<const Actor*>(entity) : nullptr)
    {
        // An actor brings its own height, and its scale, reduced to the vector's length, widens
        // the extents and the extra radius together.
        return mPathFinder.AddObstacle(position, (extents + extraRadius) * actor->GetCurrentScale().Length(),
                                       actor->GetHeight());
    }
    return mPathFinder.AddObstacle(position, extents + extraRadius, 2.0f * extents);
}

unsigned NavManager::AddDynamicObstacle(const Region* region, const OBBox& box)
{
    OBBox world = box;
    // Only the centre moves: region and world space differ by a translation, so the box's axes and
    // extents hold in both.
    world.center += RegionOffset(region);
    return mPathFinder.AddObstacle(world);
}

unsigned NavManager::AddDynamicObstacle(const Region* region, const Sphere& sphere)
{
    return mPathFinder.AddObstacle(sphere.center + RegionOffset(region), sphere.radius, sphere.radius);
}

void NavManager::AddObject(Entity* entity)
{
    if (entity != nullptr)
    {
        mAgentHandler->GetCrowdManager()->AddAgent(entity);
    }
}

void NavManager::RemoveObject(Entity* entity)
{
    if (entity != nullptr)
    {
        mAgentHandler->GetCrowdManager()->RemoveAgent(entity);
    }
}

bool NavManager::MoveObject(Entity* entity, const Vec3& target)
{
    // The null test short-circuits, so false means either no entity or a move the crowd refused.
    return entity != nullptr && mAgentHandler->GetCrowdManager()->MoveAgent(entity, target);
}

void NavManager::StopObject(Entity* entity)
{
    if (entity != nullptr)
    {
        mAgentHandler->GetCrowdManager()->StopAgent(entity);
    }
}

bool NavManager::HasObject(Entity* entity) const
{
    return entity != nullptr && mAgentHandler->GetCrowdManager()->FindHandle(entity) != nullptr;
}

void NavManager::ResetObject(Entity* entity)
{
    CROWD::AgentHandle* handle =
        entity != nullptr ? mAgentHandler->GetCrowdManager()->FindHandle(entity) : nullptr;
    if (handle != nullptr)
    {
        // Repeats the creation callback with the state the crowd holds now, without removing the
        // agent and adding it again. An entity that is not in the crowd is left alone; a handle
        // found here implies a non-null entity.
        entity->CrowdAgentCreated(handle->data.position, handle->data.movementDirection, handle->params);
    }
}

void NavManager::DebugRender(Region* region)
{
    mPathFinder.DebugRender(region);
    mAgentHandler->DebugRender();
    // Outside text is shown as text, never used as a format.
    if (!mDebugText.empty() && gEngine != nullptr)
    {
        gEngine->AddStatisticText("%s", mDebugText.c_str());
    }
}

void NavManager::DebugHighlightPoly(const WorldVec3& position, const Color& color)
{
    mPathFinder.DebugHighlightPoly(position, color);
}

void NavManager::CreateNavigationData(const Vec3& boundsMin, const Vec3& boundsMax,
                                      const std::vector<NavMesh*>& meshes, const std::vector<OBBox>& boxes,
                                      const std::vector<NavArea>& areas,
                                      const std::vector<NavPortal>& portals, void*& outData,
                                      unsigned& outSize)
{
    mTileBuilder.BuildPathingData(boundsMin, boundsMax, meshes, boxes, areas, portals, outData, outSize);
}

void NavManager::AddData(Region* region)
{
    const Level* level = region != nullptr ? region->GetLevelPtr() : nullptr;
    if (level != nullptr && level->GetNavigationData() != nullptr)
    {
        // Passes the level's own buffer along with the region's world offset; a level without
        // navigation data is skipped.
        mPathFinder.AddData(&region->GetOffsetFromWorld(), level->GetNavigationData(),
                            int(level->GetNavigationDataSize()), region->GetName());
    }
}

void NavManager::RemoveData(Region* region)
{
    // The level directly: this runs inside the region's unload, when GetLevel answers null.
    const Level* level = region != nullptr ? region->GetLevelPtr() : nullptr;
    if (level != nullptr && level->GetNavigationData() != nullptr)
    {
        // Removal goes by the buffer's address alone, so this has to run while the level still
        // holds the buffer that AddData passed on.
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
    // A region that reports its level loaded but has no level object has nothing to wait for and
    // counts as loaded.
    return level == nullptr || mPathFinder.IsNavDataLoaded(level->GetNavigationData());
}

} // namespace GAME
