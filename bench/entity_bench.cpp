// Entity updates: a region's entities updated once each, with no children and with two attached
// children apiece (each found by object id, updated through its parent and placed by composing
// the parent's frame with its offset), beside a plain loop composing the same frames from arrays.
#include "engine/math/abbox.h"
#include "engine/math/coords.h"
#include "engine/math/frustum.h"
#include "engine/worldcoords.h"
#include "objects/entity.h"
#include "objects/objectmanager.h"
#include "world/level.h"
#include "world/region.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace GAME;

namespace
{

constexpr int kEntities = 1000;
constexpr int kChildrenEach = 2;

Coords Turned(int i)
{
    const float angle = float(i) * 0.01f;
    return Coords(Vec3(std::cos(angle), 0.0f, -std::sin(angle)), Vec3(0.0f, 1.0f, 0.0f),
                  Vec3(std::sin(angle), 0.0f, std::cos(angle)), Vec3(float(i % 40), 0.0f, float(i / 40)));
}

Coords Offset(int child)
{
    return Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(0.0f, 1.0f + float(child), 0.5f));
}

// Entities placed in a stand-alone region, made by class name through the object manager.
struct PlacedEntities
{
    explicit PlacedEntities(int childrenEach) : region(ABBox(Vec3(), Vec3(100, 100, 100)))
    {
        ObjectManager* objects = ObjectManager::Get();
        for (int i = 0; i < kEntities; ++i)
        {
            auto* entity = static_cast<Entity*>(objects->CreateObject("Entity"));
            region.AddEntity(entity, WorldCoords(&region, Turned(i)), true, false);
            for (int c = 0; c < childrenEach; ++c)
            {
                entity->Attach(static_cast<Entity*>(objects->CreateObject("Entity")), Offset(c), "", false,
                               false);
            }
            entities.push_back(entity);
        }
    }
    ~PlacedEntities()
    {
        ObjectManager* objects = ObjectManager::Get();
        for (Entity* entity : entities)
        {
            region.RemoveEntity(entity, false);
            objects->DestroyObject(entity);
        }
        objects->DestroyPendingObjects(ObjectManager::kDestroyAll);
    }

    Region region;
    std::vector<Entity*> entities;
};

// Entities (parents and children) updated; entities per millisecond are items per second / 1000.
void ReportRate(benchmark::State& state, int entitiesPerIteration)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * entitiesPerIteration);
}

void EntityUpdate(benchmark::State& state)
{
    const int childrenEach = int(state.range(0));
    PlacedEntities placed(childrenEach);
    for (auto _ : state)
    {
        for (Entity* entity : placed.entities)
        {
            entity->Update(16);
        }
        // The children's frames, as whoever draws or moves them asks for them.
        for (Entity* entity : placed.entities)
        {
            for (int c = 0; c < entity->GetNumAttachedEntities(); ++c)
            {
                benchmark::DoNotOptimize(entity->GetAttachedEntity(c)->GetCoords());
            }
        }
    }
    ReportRate(state, kEntities * (1 + childrenEach));
}
BENCHMARK(EntityUpdate)->Arg(0)->Arg(kChildrenEach)->Unit(benchmark::kMicrosecond);

// The same frames from plain arrays: each parent's coords composed with each child's offset.
void PlainFrameLoop(benchmark::State& state)
{
    const int childrenEach = int(state.range(0));
    Region region(ABBox(Vec3(), Vec3(100, 100, 100)));
    std::vector<WorldCoords> parents;
    std::vector<Coords> offsets;
    std::vector<unsigned> updates(size_t(kEntities * (1 + childrenEach)), 0u);
    for (int i = 0; i < kEntities; ++i)
    {
        parents.emplace_back(&region, Turned(i));
    }
    for (int c = 0; c < childrenEach; ++c)
    {
        offsets.push_back(Offset(c));
    }
    for (auto _ : state)
    {
        size_t n = 0;
        for (const WorldCoords& parent : parents)
        {
            ++updates[n++];
            for (const Coords& offset : offsets)
            {
                ++updates[n++];
                benchmark::DoNotOptimize(parent * offset);
            }
        }
        benchmark::ClobberMemory();
    }
    ReportRate(state, kEntities * (1 + childrenEach));
}
BENCHMARK(PlainFrameLoop)->Arg(0)->Arg(kChildrenEach)->Unit(benchmark::kMicrosecond);

// The level's own per-frame pass over the same entities: gathered from its tree through a view
// that sees them all, each updated once, beside a plain loop calling Update on each.
void LevelUpdatePass(benchmark::State& state)
{
    PlacedEntities placed(0);
    Level* level = placed.region.GetLevel(true);
    Frustum view;
    view.AddPlane(Plane(Vec3(0.0f, 1.0f, 0.0f), 1000.0f));
    for (auto _ : state)
    {
        level->Update(16, &view, 1);
    }
    ReportRate(state, kEntities);
}
BENCHMARK(LevelUpdatePass)->Unit(benchmark::kMicrosecond);

void PlainUpdateLoop(benchmark::State& state)
{
    PlacedEntities placed(0);
    for (auto _ : state)
    {
        for (Entity* entity : placed.entities)
        {
            entity->Update(16);
        }
    }
    ReportRate(state, kEntities);
}
BENCHMARK(PlainUpdateLoop)->Unit(benchmark::kMicrosecond);

} // namespace
