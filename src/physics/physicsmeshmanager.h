#pragma once
#include "engine/core/criticalsection.h"
#include "engine/core/singleton.h"

namespace GAME
{

// The cache of physics meshes by file name; reached through Singleton<PhysicsMeshManager>.
class PhysicsMeshManager
{
public:
    PhysicsMeshManager() = default;
    virtual ~PhysicsMeshManager() = default;
    PhysicsMeshManager(const PhysicsMeshManager&) = delete;
    PhysicsMeshManager& operator=(const PhysicsMeshManager&) = delete;

    // Counts the purge timer down; purging the unreferenced meshes joins here with the meshes.
    void Update(int ms);
    int GetNumMeshes() const { return 0; }

    static constexpr int kPurgePeriod = 10000;

private:
    CriticalSection mLock;
    int mPurgeTimer = kPurgePeriod;
};

} // namespace GAME
