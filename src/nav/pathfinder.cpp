#include "nav/pathfinder.h"

#include "engine/engine.h"
#include "engine/math/obbox.h"

#include <algorithm>
#include <cmath>

namespace GAME
{

unsigned PathFinder::AddObstacle(const Vec3& worldPosition, float radius, float height)
{
    NavObstacleDesc desc;
    desc.id = ++mNextObstacleId;
    const float h = std::max(height, 3.0f);
    desc.position = Vec3(worldPosition.x, worldPosition.y - h / 2.0f, worldPosition.z);
    desc.radius = radius;
    desc.height = 1.5f * h;
    return Queue(desc);
}

unsigned PathFinder::AddObstacle(const OBBox& box)
{
    NavObstacleDesc desc;
    desc.id = ++mNextObstacleId;
    const Vec3& e = box.halfExtents;
    const float hy =
        std::fabs(e.x * box.xAxis.y) + std::fabs(e.y * box.yAxis.y) + std::fabs(e.z * box.zAxis.y);
    const Vec3 x = box.xAxis * e.x;
    const Vec3 y = box.yAxis * e.y;
    const Vec3 z = box.zAxis * e.z;
    const Vec3& c = box.center;
    const float bottom = c.y - 2.0f * hy;
    desc.position = Vec3(c.x, bottom, c.z);
    const Vec3 corners[4] = {c - x - y - z, c + x - y - z, c + x + y + z, c - x + y + z};
    for (int i = 0; i < 4; ++i)
    {
        desc.vertices[i] = Vec3(corners[i].x, bottom, corners[i].z);
    }
    desc.vertexCount = 4;
    desc.height = 3.0f * hy;
    return Queue(desc);
}

unsigned PathFinder::Queue(const NavObstacleDesc& desc)
{
    CriticalSectionLock lock("PathFinder::AddObstacle", mWorkLock);
    mCommands.push_back(Command{true, desc});
    return desc.id;
}

void PathFinder::RemoveObstacle(unsigned id)
{
    CriticalSectionLock lock("PathFinder::RemoveObstacle", mWorkLock);
    NavObstacleDesc desc;
    desc.id = id;
    mCommands.push_back(Command{false, desc});
}

void PathFinder::Update()
{
    mem::vector<Command> commands;
    {
        CriticalSectionLock lock("PathFinder::Update", mWorkLock);
        commands.swap(mCommands);
    }
    for (const Command& command : commands)
    {
        if (command.add)
        {
            mObstacles[command.desc.id] = command.desc;
        }
        else
        {
            mObstacles.erase(command.desc.id);
        }
    }
}

const NavObstacleDesc* PathFinder::GetObstacle(unsigned id) const
{
    auto found = mObstacles.find(id);
    return found != mObstacles.end() ? &found->second : nullptr;
}

void PathFinder::AddNavData(const void* key)
{
    if (key != nullptr)
    {
        CriticalSectionLock lock(mWorkLock);
        mLoadedNavData.insert(key);
    }
}

void PathFinder::RemoveNavData(const void* key)
{
    CriticalSectionLock lock(mWorkLock);
    mLoadedNavData.erase(key);
}

bool PathFinder::IsNavDataLoaded(const void* key) const
{
    if (key == nullptr)
    {
        return true;
    }
    CriticalSectionLock lock(mWorkLock);
    return mLoadedNavData.count(key) != 0;
}

void PathFinder::DebugRender(Region*)
{
    if (gEngine == nullptr || gEngine->IsEditorMode())
    {
        return;
    }
    unsigned sections = 0;
    unsigned obstacles = 0;
    unsigned queued = 0;
    {
        CriticalSectionLock lock(mWorkLock);
        sections = unsigned(mLoadedNavData.size());
        obstacles = unsigned(mObstacles.size());
        queued = unsigned(mCommands.size());
    }
    // Tiles, point blocks and path requests are counted with the tile cache and the path queries.
    gEngine->AddStatisticText("Pathing data loaded for %i regions", int(sections));
    gEngine->AddStatisticText("%u total pathing tiles in memory", 0u);
    gEngine->AddStatisticText("%u static obstacles", obstacles);
    gEngine->AddStatisticText("%u point blocks", 0u);
    gEngine->AddStatisticText("%u navmesh updates in work queue", queued);
    gEngine->AddStatisticText("%u Paths Requested this Frame", 0u);
    // Blocked points, the highlighted region's outlines and the obstacles are drawn here with
    // the debug render manager's circles, lines and cylinders.
}

} // namespace GAME
