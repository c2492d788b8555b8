#include "world/world.h"

#include "engine/engine.h"
#include "engine/math/abbox.h"
#include "engine/math/frustum.h"
#include "engine/math/intvec3.h"
#include "engine/uncategorisedlog.h"
#include "objects/entity.h"
#include "objects/objectmanager.h"
#include "world/level.h"
#include "world/region.h"

#include <algorithm>

namespace GAME
{

World::World() = default;

World::~World()
{
    Unload();
}

void World::PostLoadPass()
{
    CriticalSectionLock lock(mPostLoadLock);
    // The regions' post-load step runs here once regions load levels.
    mPostLoadList.clear();
}

void World::Update(const mem::vector<Sphere>& interest, const mem::vector<WorldFrustum>& views)
{
    ++mUpdateCount;
    mLastInterest = interest;
    mLastViews = views;
    // The region grid and the background loading join here with the streaming work: every
    // region is decided, and only a loaded level is updated.
    const int timeStep = gEngine != nullptr ? gEngine->GetUpdateTime() : 0;
    mem::vector<Frustum> scratch(views.size());
    for (Region* region : mRegions)
    {
        UpdateRegion(timeStep, region, interest, views, scratch);
    }
}

void World::UpdateRegion(int timeStep, Region* region, const mem::vector<Sphere>& spheres,
                         const mem::vector<WorldFrustum>& views, mem::vector<Frustum>& scratch)
{
    // Each view in this region's frame, pushed out by 10.
    for (size_t i = 0; i < views.size(); ++i)
    {
        const Vec3 delta =
            views[i].region != nullptr
                ? OffsetDifference(views[i].region->GetOffsetFromWorld(), region->GetOffsetFromWorld())
                : Vec3();
        scratch[i].numPlanes = views[i].frustum.GetNumPlanes();
        for (uint32_t p = 0; p < scratch[i].numPlanes; ++p)
        {
            const Plane& plane = views[i].frustum.planes[p];
            scratch[i].planes[p] = Plane(plane.normal, plane.d - Dot(plane.normal, delta) + 10.0f);
        }
    }
    const IntVec3& offset = region->GetOffsetFromWorld();
    const ABBox worldBox(region->GetBoundingBox().center +
                             Vec3(float(offset.x), float(offset.y), float(offset.z)),
                         region->GetBoundingBox().halfExtents);
    const bool wanted = std::any_of(spheres.begin(), spheres.end(),
                                    [&worldBox](const Sphere& sphere)
                                    { return sphere.radius > 0.0f && worldBox.IntersectsSphere(sphere); });
    if (!wanted || views.empty())
    {
        return;
    }
    bool update = false;
    for (const Frustum& frustum : scratch)
    {
        if (region->GetBoundingBox().IntersectsFrustum(frustum))
        {
            update = true;
            break;
        }
    }
    region->Update(timeStep, scratch.data(), unsigned(scratch.size()), update, update, false, false);
}

bool World::AddEntity(Entity* entity, const WorldCoords& coords, bool skipNetworkNotify)
{
    Region* region = coords.GetRegion();
    if (entity == nullptr || region == nullptr || entity->GetRegion() != nullptr)
    {
        return false;
    }
    return region->AddEntity(entity, coords, skipNetworkNotify, true);
}

void World::RemoveEntity(Entity* entity, bool)
{
    Region* region = entity != nullptr ? entity->GetRegion() : nullptr;
    if (region == nullptr)
    {
        return;
    }
    // With notify set, the network entity list drops the entity from its clients here once it
    // has that operation.
    region->RemoveEntity(entity, true);
}

void World::SetCoords(Entity* entity, const WorldCoords& coords)
{
    Region* from = entity != nullptr ? entity->GetRegion() : nullptr;
    Region* to = coords.GetRegion();
    if (from == nullptr || to == nullptr)
    {
        return;
    }
    const bool deleteOnUnloaded = entity->DeleteOnEnteringUnloadedLevel();
    if (!deleteOnUnloaded && to->GuaranteedGetLevel(false) == nullptr)
    {
        return;
    }
    if (from != to)
    {
        if (Level* level = from->GetLevel(false))
        {
            // The network update list of the old level hands the entity on with the level's work.
            level->RemoveEntity(entity, false);
        }
    }
    if (!to->IsLevelLoaded() && deleteOnUnloaded)
    {
        if (gEngine != nullptr)
        {
            gEngine->Log(kLogWarning, gLogEngine, "Entity '%s' tried to move into an unloaded level.",
                         entity->GetObjectName());
        }
        entity->SetPhysicsSimulation(kPhysicsNone);
        // On a server the entity leaves the clients' lists here once the network has them.
        entity->OnRemoveFromWorld();
        ObjectManager::Get()->DestroyObjectEx(entity, nullptr, 0);
        return;
    }
    Level* level = to->GuaranteedGetLevel(false);
    if (level == nullptr)
    {
        return;
    }
    if (from == to)
    {
        level->MoveEntity(entity, coords.GetRegionCoords());
    }
    else
    {
        level->AddEntity(entity, coords.GetRegionCoords());
    }
}

void World::UpdateRegionUsage(Region* region)
{
    ++mRegionUsageCount;
    mLastUsageRegion = region;
    // Each region's usage is refreshed here once regions carry it.
}

void World::PreDeviceReset()
{
    // The regions' levels release their device resources here once levels exist.
}

void World::PostDeviceReset()
{
    // The regions' levels recreate their device resources here once levels exist.
}

void World::GetEntitiesInFrustum(mem::vector<Entity*>&, const WorldFrustum&, bool, EntityListType, bool,
                                 bool) const
{
    // The loaded levels' entity trees are searched here once levels exist.
}

int World::AddRegion(const char* name, const IntVec3& offset, const ABBox& box, const RegionId& id)
{
    const int index = GetNumRegions();
    Region* region = new Region(this, index, name != nullptr ? name : "", box, offset, id);
    mRegions.push_back(region);
    return index;
}

void World::Unload()
{
    {
        CriticalSectionLock lock(mPostLoadLock);
        mPostLoadList.clear();
    }
    for (Region* region : mRegions)
    {
        delete region;
    }
    mRegions.clear();
    mLastViews.clear();
    mLastInterest.clear();
    mLastUsageRegion = nullptr;
    mQuestFiles.clear();
    mFileName.clear();
    mRegionsLoaded = false;
    mConnectivityBuilt = false;
}

void World::LogRegionStates() const
{
    if (gEngine != nullptr)
    {
        gEngine->Log(kLogNormal, gLogEngine, "World: %d regions", GetNumRegions());
    }
}

Region* World::GetRegion(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= mRegions.size())
    {
        return nullptr;
    }
    return mRegions[static_cast<size_t>(index)];
}

int World::GetRegionIndex(const RegionId& id) const
{
    if (id.IsInvalid())
    {
        return -1;
    }
    const auto it = mRegionIndexById.find(id);
    return it != mRegionIndexById.end() ? it->second : -1;
}

Region* World::GetRegionById(const RegionId& id) const
{
    const int index = GetRegionIndex(id);
    return index >= 0 ? GetRegion(index) : nullptr;
}

void World::RegisterRegionId(const RegionId& id, int index)
{
    for (auto it = mRegionIndexById.begin(); it != mRegionIndexById.end(); ++it)
    {
        if (it->second == index)
        {
            mRegionIndexById.erase(it);
            break;
        }
    }
    mRegionIndexById[id] = index;
}

float World::GetDistanceSquared(const WorldVec3& a, const WorldVec3& b)
{
    return (a - b).LengthSquared();
}

} // namespace GAME
