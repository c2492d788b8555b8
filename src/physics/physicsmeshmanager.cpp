/*
 * Holds physics meshes in a map from file name to a mesh pointer and a releasable mark, read and
 * changed under mLock. A lookup clears the mark and a release sets it, so neither frees memory.
 * Deletion happens in the timed purge, which takes marked meshes whose reference count is zero,
 * and in the destructor, which ignores both.
 */
#include "physics/physicsmeshmanager.h"

#include "engine/core/log.h"
#include "physics/physicsmeshbase.h"

namespace GAME
{

PhysicsMeshManager::~PhysicsMeshManager()
{
    for (auto& [name, entry] : mMeshes)
    {
        delete entry.mesh;
    }
}

PhysicsMeshBase* PhysicsMeshManager::GetPhysicsMesh(const std::string& name)
{
    CriticalSectionLock lock(mLock);
    const auto found = mMeshes.find(name);
    if (found == mMeshes.end())
    {
        return nullptr;
    }
    found->second.releasable = false;
    return found->second.mesh;
}

bool PhysicsMeshManager::RegisterPhysicsMesh(const std::string& name, PhysicsMeshBase* mesh)
{
    if (mesh == nullptr)
    {
        return false;
    }
    CriticalSectionLock lock(mLock);
    // try_emplace leaves an existing entry untouched, its releasable mark included.
    if (!mMeshes.try_emplace(name, Entry{mesh, false}).second)
    {
        LogRelease(kLogWarning, "Physics mesh of %s is cached already; the new one is not kept.",
                   name.c_str());
        return false;
    }
    return true;
}

void PhysicsMeshManager::ReleasePhysicsMesh(const std::string& name)
{
    CriticalSectionLock lock(mLock);
    const auto found = mMeshes.find(name);
    if (found != mMeshes.end())
    {
        found->second.releasable = true;
    }
}

void PhysicsMeshManager::Update(int ms)
{
    mPurgeTimer -= ms;
    if (mPurgeTimer > 0)
    {
        return;
    }
    {
        CriticalSectionLock lock(mLock);
        // The size is checked once, before the batch, so a purge can end below kMaxKept: 51 meshes
        // with ten deletable ones become 41.
        if (mMeshes.size() > kMaxKept)
        {
            int erased = 0;
            for (auto it = mMeshes.begin(); it != mMeshes.end() && erased < kPurgeBatch;)
            {
                if (it->second.releasable && it->second.mesh->GetRefCount() == 0)
                {
                    delete it->second.mesh;
                    it = mMeshes.erase(it);
                    ++erased;
                }
                else
                {
                    ++it;
                }
            }
        }
    }
    mPurgeTimer = kPurgePeriod;
}

int PhysicsMeshManager::GetNumMeshes() const
{
    CriticalSectionLock lock(mLock);
    return int(mMeshes.size());
}

} // namespace GAME
