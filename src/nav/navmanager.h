#pragma once
#include "engine/core/singleton.h"

namespace GAME
{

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
    // Forgets the navigation state of the unloaded world.
    void Cleanup();
    int GetUpdateTime() const { return mUpdateTime; }
    unsigned int GetCleanupCount() const { return mCleanupCount; }

private:
    int mUpdateTime = 0;
    unsigned int mCleanupCount = 0;
};

} // namespace GAME
