#pragma once
#include "engine/core/criticalsection.h"
#include "engine/core/singleton.h"

#include <map>
#include <string>

namespace GAME
{

class PhysicsMeshBase;

// The cache of physics meshes by mesh file name; reached through Singleton<PhysicsMeshManager>.
// Many mesh resources of one file share its physics mesh; meshes their resources released are
// deleted in small batches, and only while the cache is large, so a file loaded again soon
// reuses its mesh.
class PhysicsMeshManager
{
public:
    PhysicsMeshManager() = default;
    // Deletes every cached mesh.
    virtual ~PhysicsMeshManager();
    PhysicsMeshManager(const PhysicsMeshManager&) = delete;
    PhysicsMeshManager& operator=(const PhysicsMeshManager&) = delete;

    // The mesh cached under the file name, no longer releasable; null when there is none.
    PhysicsMeshBase* GetPhysicsMesh(const std::string& name);
    // Takes ownership of the mesh under the name, not releasable. A name already taken keeps
    // its mesh and false is returned: the caller still owns the one it offered.
    bool RegisterPhysicsMesh(const std::string& name, PhysicsMeshBase* mesh);
    // Marks the name's mesh as no longer used by a mesh resource.
    void ReleasePhysicsMesh(const std::string& name);
    // Counts the purge timer down by the frame's milliseconds; when it runs out and the cache
    // holds more than kMaxKept meshes, deletes up to kPurgeBatch releasable meshes that no
    // physics system references.
    void Update(int ms);
    int GetNumMeshes() const;

    static constexpr int kPurgePeriod = 10000;
    static constexpr size_t kMaxKept = 50;
    static constexpr int kPurgeBatch = 10;

private:
    struct Entry
    {
        PhysicsMeshBase* mesh;
        bool releasable;
    };

    mutable CriticalSection mLock;
    std::map<std::string, Entry> mMeshes;
    int mPurgeTimer = kPurgePeriod;
};

} // namespace GAME
