#pragma once
#include "engine/core/singleton.h"
#include "nav/navtilebuilder.h"
#include "nav/pathfinder.h"

#include <string>

namespace GAME
{

class Entity;
class Region;

// The front door of navigation; reached through Singleton<NavManager>.
class NavManager
{
public:
    NavManager() = default;
    virtual ~NavManager() = default;
    NavManager(const NavManager&) = delete;
    NavManager& operator=(const NavManager&) = delete;

    // The path finder's and the crowd's per-frame work.
    void Update(int ms);
    // Outside the editor, runs the path finder's updates until its queued work has finished.
    void Cleanup();
    int GetUpdateTime() const { return mUpdateTime; }
    unsigned int GetCleanupCount() const { return mCleanupCount; }

    // A cylinder obstacle around the entity's world position, sized by its extents (at least
    // 0.5) plus the margin; returns the obstacle id, 0 for none (no entity or no region).
    unsigned AddDynamicObstacle(const Entity* entity, float extraRadius);
    void RemoveDynamicObstacle(unsigned id) { mPathFinder.RemoveObstacle(id); }
    PathFinder* GetPathFinder() { return &mPathFinder; }
    // A line the navigation code wants shown with the statistics; empty for none.
    void SetDebugText(const std::string& text) { mDebugText = text; }
    const std::string& GetDebugText() const { return mDebugText; }
    // Builds the levels' navigation blobs (main thread only).
    NavTileBuilder& GetTileBuilder() { return mTileBuilder; }
    // --- region pathing data (the path finder's part)
    // Hands a newly loaded region's navigation data (its level's blob, copied) to the path
    // finder's worker, and drops it again; nothing for a region without a level or data.
    void AddData(Region* region);
    void RemoveData(Region* region);
    // False without a loaded level; true for a level without data, else once its section is in.
    bool IsNavDataLoaded(const Region* region) const;
    // --- end of the path finder's part

private:
    PathFinder mPathFinder;
    NavTileBuilder mTileBuilder;
    std::string mDebugText;
    int mUpdateTime = 0;
    unsigned int mCleanupCount = 0;
};

} // namespace GAME
