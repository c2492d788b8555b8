// The level's navigation build and the ray test on its pathable actors.
#include "engine/core/log.h"
#include "engine/core/name.h"
#include "engine/core/singleton.h"
#include "engine/engine.h"
#include "engine/intersection.h"
#include "engine/math/color.h"
#include "engine/math/intvec3.h"
#include "engine/math/obbox.h"
#include "engine/math/ray.h"
#include "engine/uncategorisedlog.h"
#include "engine/worldcoords.h"
#include "mesh/graphicsmesh.h"
#include "mesh/graphicsmeshinstance.h"
#include "nav/navmanager.h"
#include "nav/navmeshbuilder.h"
#include "objects/actor.h"
#include "physics/physicsmeshbase.h"
#include "ui/debugrendermanager.h"
#include "world/level.h"
#include "world/region.h"

#include <cmath>
#include <memory>

namespace GAME
{

namespace
{

Vec3 PathRegionOffset(const Region* region)
{
    const IntVec3& o = region->GetOffsetFromWorld();
    return Vec3(float(o.x), float(o.y), float(o.z));
}

// Loads a neighbour for the build at once and finishes its post-load; true when its level was
// already loaded and post-loaded before.
bool LoadNeighbour(Region* region)
{
    const Level* before = region->GetLevelPtr();
    const bool wasLoaded = before != nullptr && !region->IsLevelLoading() && before->GetPostLoadCalled();
    region->LoadLevel(true, false);
    region->MarkAsUsedThisFrame();
    Level* level = region->GetLevelPtr();
    if (level != nullptr && !region->IsLevelLoading() && !level->GetPostLoadCalled() &&
        level->PostLoad(false))
    {
        if (World* world = region->GetWorld())
        {
            world->SetRegionLoaded(region, true);
        }
        else
        {
            LogUncategorised(kLogError, "Region::PostLoadLevel failed because of invalid world.");
        }
    }
    return wasLoaded;
}

// The hit boxes of a static blocker without a physics mesh, in world space and lowered, leaving
// out the boxes that only mark where the camera sees through.
void CollectHitBoxes(Entity& entity, std::vector<OBBox>& boxes)
{
    static const Name transparency = Name::Create("Transparency");
    Actor* actor = DynamicCast<Actor>(&entity);
    const GraphicsMesh* mesh = actor != nullptr && actor->GetMeshInstance() != nullptr
                                   ? actor->GetMeshInstance()->GetMesh()
                                   : nullptr;
    if (mesh == nullptr)
    {
        return;
    }
    mesh->EnsureAvailable();
    const Entity& placed = entity.GetParent() != nullptr ? *entity.GetParent() : entity;
    const Region* region = placed.GetRegion();
    const Vec3 offset = region != nullptr ? PathRegionOffset(region) : Vec3();
    for (int i = 0; i < mesh->GetNumHitBoxes(); ++i)
    {
        const GraphicsMesh::HitBox* record = mesh->GetHitBox(i);
        if (record == nullptr || record->name == transparency)
        {
            continue;
        }
        OBBox box = actor->GetHitBox(i);
        box.center = box.center + offset - Vec3(0.0f, 0.5f, 0.0f);
        boxes.push_back(box);
    }
}

} // namespace

float Level::GetPathableActorIntersection(const Ray& ray, float maxDistance, bool) const
{
    float best = maxDistance;
    for (const Actor* actor : mPathableActors)
    {
        const PhysicsMeshBase* mesh = actor->GetPhysicsMesh();
        if (mesh == nullptr)
        {
            continue;
        }
        // The ray points down: the actor must stand under the origin, between it and the best.
        const ABBox& box = actor->GetRegionBoundingBox(false);
        const Vec3 lo = box.center - box.halfExtents;
        const Vec3 hi = box.center + box.halfExtents;
        if (std::fabs(ray.origin.x - box.center.x) > box.halfExtents.x ||
            std::fabs(ray.origin.z - box.center.z) > box.halfExtents.z || lo.y > ray.origin.y ||
            hi.y < ray.origin.y - best)
        {
            continue;
        }
        const WorldCoords coords = actor->GetCoords();
        const Vec3 d = ray.origin - coords.origin.position;
        const Ray local(Vec3(Dot(d, coords.xAxis), Dot(d, coords.yAxis), Dot(d, coords.zAxis)),
                        Vec3(Dot(ray.direction, coords.xAxis), Dot(ray.direction, coords.yAxis),
                             Dot(ray.direction, coords.zAxis)));
        Intersection hit;
        mesh->GetIntersection(local, hit, kNoPhysicsSurface, actor->GetCurrentScale(), best);
        if (hit.distance <= 0.0f)
        {
            return hit.distance;
        }
        if (hit.distance < best)
        {
            best = hit.distance;
        }
    }
    return best;
}

void Level::RenderPathableActors()
{
    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    for (Actor* actor : mPathableActors)
    {
        const Entity* placed = actor->GetParent() != nullptr ? actor->GetParent() : actor;
        debug->RenderBox(placed->GetRegion(), actor->GetRegionBoundingBox(false),
                         Color(1.0f, 0.0f, 0.0f, 1.0f));
    }
}

void Level::RenderPathMeshes(GraphicsPrimitiveDrawer&, const Coords&)
{
    Singleton<NavManager>::Get()->DebugRender(mRegion);
}

bool Level::CreatePathMesh()
{
    Region* region = mRegion;
    region->LoadLevel(true, false);
    region->MarkAsUsedThisFrame();
    region->PostLoadLevel(false);

    // The tiles are counted before anything is loaded or built: a level wider than the path finder
    // holds, or starting farther from its region than the path finder takes a region's pathing
    // (a mesh's box can reach past the region's bound), would build a blob it then refuses.
    NavManager* nav = Singleton<NavManager>::Get();
    NavTileBuilder& tileBuilder = nav->GetTileBuilder();
    PathFinder* paths = nav->GetPathFinder();
    const ABBox bounds = GetBoundingBox();
    const Vec3 offset = PathRegionOffset(region);
    const Vec3 worldMin = bounds.center + offset - bounds.halfExtents;
    const Vec3 worldMax = bounds.center + offset + bounds.halfExtents;
    NavTileRange range;
    const bool counted = tileBuilder.GetTileRange(worldMin, worldMax, range);
    const bool placed =
        !counted || range.IsEmpty() || paths->IsWithinRegionReach(region->GetOffsetFromWorld(), range);
    if (!placed)
    {
        LogRelease(kLogError,
                   "Level - The path mesh of '%s' would start at tile (%lld, %lld), farther from its region "
                   "than anything of the region lies",
                   region->GetName().c_str(), static_cast<long long>(range.firstX),
                   static_cast<long long>(range.firstY));
    }
    if (!counted || !placed)
    {
        LogRelease(kLogError, "Level - No path mesh is built for '%s'; its pathing stays as it was.",
                   region->GetName().c_str());
        return false;
    }

    NavMeshBuilder builder;
    std::vector<NavMesh*> meshes;
    std::vector<OBBox> boxes;
    NavMesh* mesh = nullptr;
    if (builder.Create(*this, mesh))
    {
        meshes.push_back(mesh);
    }

    World* world = region->GetWorld();
    mem::vector<Region*> toUnload;
    if (world != nullptr)
    {
        ABBox search = region->GetBoundingBox();
        search.halfExtents = search.halfExtents + Vec3(4.0f, 4.0f, 4.0f);
        mem::vector<Region*> neighbours;
        world->GetRegionsInBox(neighbours, region, search);
        for (Region* neighbour : neighbours)
        {
            if (neighbour == region)
            {
                continue;
            }
            if (!LoadNeighbour(neighbour))
            {
                toUnload.push_back(neighbour);
            }
            Level* level = neighbour->GetLevel(false);
            if (level != nullptr && builder.Create(*level, mesh))
            {
                meshes.push_back(mesh);
            }
        }

        mem::vector<Entity*> entities;
        world->GetEntitiesInBox(entities, region->GetBoundingBox(), region, true, false, kEntityListAll);
        for (Entity* entity : entities)
        {
            if (!entity->IsStatic() || !entity->OccludesPathing() ||
                entity->DynamicPathingOccluder() == Entity::kOccluderDynamic)
            {
                continue;
            }
            if (entity->GetPhysicsMesh() != nullptr)
            {
                if (builder.Create(*entity, true, mesh))
                {
                    meshes.push_back(mesh);
                }
            }
            else if (entity->GetNumHitBoxes() != 0)
            {
                CollectHitBoxes(*entity, boxes);
            }
        }
    }
    for (Region* neighbour : toUnload)
    {
        neighbour->UnloadLevel(true, false);
    }

    // Without any mesh there is nothing to walk on and the level ends without pathing; a build
    // that fails otherwise leaves the pathing as it was.
    const bool nothingToBuild = meshes.empty();
    void* data = nullptr;
    unsigned size = 0;
    const int result =
        nothingToBuild ? int(NavTileBuilder::kNothingBuilt)
                       : tileBuilder.BuildPathingData(worldMin, worldMax, meshes, boxes, {}, {}, data, size);
    for (NavMesh* made : meshes)
    {
        delete made;
    }
    if (!nothingToBuild && result != NavTileBuilder::kSuccess)
    {
        LogRelease(kLogError, "Level - The path mesh of '%s' failed to build; its pathing stays as it was.",
                   region->GetName().c_str());
        return false;
    }

    // The old blob goes only once the new one has loaded: the path finder reads it now, and one
    // it refuses gives the old one its place again. The old bytes stay alive meanwhile, so that
    // the new blob, the path finder's key, cannot take their address.
    nav->RemoveData(region);
    std::vector<uint8_t> previous;
    previous.swap(mNavigationData);
    SetNavigationData(data, size);
    delete[] static_cast<uint8_t*>(data);
    if (GetNavigationData() == nullptr)
    {
        return true;
    }
    nav->AddData(region);
    paths->FinishWork();
    if (paths->HasNavMeshTiles(GetNavigationData()))
    {
        return true;
    }
    LogRelease(kLogError, "Level - The path mesh built for '%s' does not load; its pathing stays as it was.",
               region->GetName().c_str());
    nav->RemoveData(region);
    mNavigationData.swap(previous);
    nav->AddData(region);
    paths->FinishWork();
    return false;
}

} // namespace GAME
