#pragma once
// The content of one region. This first version keeps the region's entities in a plain list
// where the world structure keeps its spatial tree, and tells each entity when it joins, moves
// in or leaves the level; ground, water, decals, sectors, loading and saving come with the
// level's own work.
#include "engine/core/containers.h"
#include "engine/math/abbox.h"
#include "engine/math/vec2.h"
#include "world/world.h"

namespace GAME
{

class Actor;
class Entity;
class GraphicsScene;
class Region;
struct Coords;
struct Frustum;

class Level
{
public:
    explicit Level(Region* region);
    // Does not unload: owners remove or destroy the entities first.
    virtual ~Level();
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

    // An empty space of the given horizontal half size, loaded at once.
    void NewSpace(const Vec2& halfSize);
    // The post-load step; true once it has finished.
    bool PostLoad(bool incremental);

    bool IsLoaded() const { return mLoaded; }
    bool HasLoadedRenderData() const { return mRenderDataLoaded; }
    bool GetPostLoadCalled() const { return mPostLoadDone; }
    Region* GetRegion() const { return mRegion; }
    // The space's box, or a box of half size 100 around the origin for a level without one.
    ABBox GetBoundingBox() const;

    // Places the entity at coords of this level's region and tells it; always true.
    bool AddEntity(Entity* entity, const Coords& coords);
    // Tells the entity (and, leaving the world, that too), then forgets it and clears its region.
    void RemoveEntity(Entity* entity, bool leavingWorld);
    // Moves the entity within the level and tells it.
    void MoveEntity(Entity* entity, const Coords& coords);
    bool HasEntity(const Entity& entity) const;
    // Appends the level's entities filtered by the list type.
    void GetEntities(mem::vector<Entity*>& out, EntityListType type) const;
    int GetNumEntities() const { return mEntityCount; }

    // The per-frame update: every entity in the frusta that is in the world is updated once.
    void Update(int ms, const Frustum* frusta, unsigned count);
    // Runs every entity's unload hook; the entities stay.
    void UnloadEntities();
    // A static, path-occluding actor with a physics mesh, whose geometry the navigation build
    // gathers; registered once.
    void RegisterPathableActor(Actor* actor);
    // The actor leaves the list (it leaves the level or stops occluding).
    void UnregisterPathableActor(Actor* actor);
    const mem::vector<Actor*>& GetPathableActors() const { return mPathableActors; }
    // Adds the entities in the frustum to the scene; with a world frustum, each entity first gets
    // SetTransparency with it made relative to this level's region.
    void AddToScene(GraphicsScene& scene, const Frustum& frustum, const WorldFrustum* transparencyFrustum);

private:
    void UpdateEntities(int ms, const Frustum* frusta, unsigned count);

    Region* mRegion;
    ABBox mBoundingBox;
    bool mHasSpace = false;
    bool mLoaded = false;
    bool mRenderDataLoaded = false;
    int mEntityCount = 0;
    bool mPostLoadDone = false;
    mem::vector<Entity*> mEntities;
    // Scratch list of the per-frame pass, emptied at its end.
    mem::vector<Entity*> mGatherList;
    mem::vector<Actor*> mPathableActors;
};

} // namespace GAME
