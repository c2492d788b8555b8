#include "world/level.h"

#include "engine/math/frustum.h"
#include "objects/entity.h"
#include "world/region.h"

#include <algorithm>

namespace GAME
{

namespace
{

// Keeps the entities of [first, end) that the list type admits, in order.
void FilterEntities(mem::vector<Entity*>& list, size_t first, EntityListType type)
{
    if (type != kEntityListInitialized && type != kEntityListLevelOnly)
    {
        return;
    }
    const auto keep = [type](const Entity* entity) {
        return entity->HasDoneInitialUpdate() && (type != kEntityListLevelOnly || entity->GetIsPartOfLevel());
    };
    list.erase(std::stable_partition(list.begin() + std::ptrdiff_t(first), list.end(), keep), list.end());
}

} // namespace

Level::Level(Region* region) : mRegion(region), mBoundingBox(Vec3(), Vec3(128.0f, 128.0f, 128.0f)) {}

Level::~Level() = default;

void Level::NewSpace(const Vec2& halfSize)
{
    mBoundingBox = ABBox(Vec3(), Vec3(halfSize.x, mBoundingBox.halfExtents.y, halfSize.y));
    mHasSpace = true;
    mLoaded = true;
    mRenderDataLoaded = true;
}

bool Level::PostLoad(bool)
{
    // The staged post-load of loaded level files comes with the level file reader.
    mPostLoadDone = true;
    return true;
}

ABBox Level::GetBoundingBox() const
{
    return mHasSpace ? mBoundingBox : ABBox(Vec3(), Vec3(100.0f, 100.0f, 100.0f));
}

bool Level::AddEntity(Entity* entity, const Coords& coords)
{
    entity->SetCoords(WorldCoords(mRegion, coords));
    entity->UpdateBoundingBox();
    mEntities.push_back(entity);
    ++mEntityCount;
    entity->OnAddToLevel(this);
    return true;
}

void Level::RemoveEntity(Entity* entity, bool leavingWorld)
{
    entity->OnRemoveFromLevel(this);
    if (leavingWorld)
    {
        entity->OnRemoveFromWorld();
    }
    const auto found = std::find(mEntities.begin(), mEntities.end(), entity);
    if (found != mEntities.end())
    {
        mEntities.erase(found);
        --mEntityCount;
    }
    entity->SetCoords(WorldCoords());
}

void Level::MoveEntity(Entity* entity, const Coords& coords)
{
    entity->SetCoords(WorldCoords(mRegion, coords));
    entity->UpdateBoundingBox();
    entity->OnMoveInLevel(this);
}

bool Level::HasEntity(const Entity& entity) const
{
    return std::find(mEntities.begin(), mEntities.end(), &entity) != mEntities.end();
}

void Level::GetEntities(mem::vector<Entity*>& out, EntityListType type) const
{
    const size_t first = out.size();
    out.insert(out.end(), mEntities.begin(), mEntities.end());
    FilterEntities(out, first, type);
}

void Level::Update(int ms, const Frustum* frusta, unsigned count)
{
    // The ground's, the water's and the decals' updates join here with the level's own work.
    UpdateEntities(ms, frusta, count);
}

void Level::UpdateEntities(int ms, const Frustum* frusta, unsigned count)
{
    if (ms < 1)
    {
        return;
    }
    for (Entity* entity : mEntities)
    {
        const ABBox& box = entity->GetRegionBoundingBox(false);
        for (unsigned i = 0; i < count; ++i)
        {
            if (frusta[i].GetNumPlanes() > 0 && box.IntersectsFrustum(frusta[i]))
            {
                mGatherList.push_back(entity);
                break;
            }
        }
    }
    // On a network client, entities the server spawns wait for their network update here once
    // the network entity list marks them.
    for (Entity* entity : mGatherList)
    {
        if (entity->IsInWorld())
        {
            entity->Update(ms);
        }
    }
    mGatherList.clear();
}

void Level::UnloadEntities()
{
    for (Entity* entity : mEntities)
    {
        entity->OnUnload();
    }
}

void Level::RegisterPathableActor(Actor* actor)
{
    if (actor != nullptr &&
        std::find(mPathableActors.begin(), mPathableActors.end(), actor) == mPathableActors.end())
    {
        mPathableActors.push_back(actor);
    }
}

void Level::UnregisterPathableActor(Actor* actor)
{
    mPathableActors.erase(std::remove(mPathableActors.begin(), mPathableActors.end(), actor),
                          mPathableActors.end());
}

void Level::AddToScene(GraphicsScene& scene, const Frustum& frustum, const WorldFrustum* transparencyFrustum)
{
    Frustum relative;
    if (transparencyFrustum != nullptr)
    {
        transparencyFrustum->GetRelativeFrustum(mRegion, relative);
    }
    for (Entity* entity : mEntities)
    {
        if (!entity->IsInWorld() || !entity->GetRegionBoundingBox(false).IntersectsFrustum(frustum))
        {
            continue;
        }
        if (transparencyFrustum != nullptr)
        {
            entity->SetTransparency(relative);
        }
        entity->AddToScene(scene, &frustum);
    }
}

} // namespace GAME
