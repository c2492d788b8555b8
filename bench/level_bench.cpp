// Level images: reading a saved level of placed entities beside a plain copy of the same bytes,
// the floor any reader of the image stands on.
#include "engine/engine.h"
#include "engine/math/abbox.h"
#include "engine/math/coords.h"
#include "engine/math/intvec3.h"
#include "engine/math/vec2.h"
#include "io/databasearchive.h"
#include "io/filesystem.h"
#include "lib/databasewriter.h"
#include "objects/entity.h"
#include "objects/objectmanager.h"
#include "world/level.h"
#include "world/region.h"
#include "world/world.h"

#include "beside.h"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

using namespace GAME;

const char* const kRecords[] = {"records/bench/crate.dbr", "records/bench/barrel.dbr",
                                "records/bench/torch.dbr"};

ObjectManager* Objects()
{
    static DatabaseArchive archive;
    static ObjectManager* manager = []
    {
        DatabaseWriter writer;
        for (const char* record : kRecords)
        {
            writer.AddTextRecord(record, "Class,Entity,");
        }
        static const std::string image = writer.Build();
        archive.Load(image.data(), image.size(), "bench.arz");
        ObjectManager* made = ObjectManager::Get();
        made->GetTableDepot().SetDatabaseArchive(&archive);
        return made;
    }();
    return manager;
}

void DestroyAll(ObjectManager* manager)
{
    mem::vector<const Object*> live;
    manager->GetObjectList(live);
    for (const Object* object : live)
    {
        manager->DestroyObject(const_cast<Object*>(object));
    }
    manager->DestroyPendingObjects(ObjectManager::kDestroyAll);
}

// The image of a level with `count` entities spread over a 256-unit square, as the level saves it.
const std::string& LevelImage(int count)
{
    static std::string images[2];
    std::string& image = images[count > 1000 ? 1 : 0];
    if (!image.empty())
    {
        return image;
    }
    ObjectManager* manager = Objects();
    Level level(nullptr);
    level.NewSpace(Vec2(128.0f, 128.0f));
    for (int i = 0; i < count; ++i)
    {
        auto* entity = manager->CreateObjectFromFile<Entity>(kRecords[i % 3]);
        const Vec3 at(float(i % 256) - 128.0f, 0.0f, float((i * 7) % 256) - 128.0f);
        level.AddEntity(entity, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), at));
    }
    const std::string path = "/tmp/level_bench_" + std::to_string(getpid()) + ".lvl";
    level.Save(path.c_str(), false);
    level.Unload(false);
    DestroyAll(manager);
    std::ifstream file(path, std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return image;
}

void BM_LevelLoad(benchmark::State& state)
{
    // No plain reader parses a level image; what a game can afford per object loaded is the bound.
    Budget(state, 5e-6, "object");
    const std::string& image = LevelImage(int(state.range(0)));
    ObjectManager* manager = Objects();
    for (auto _ : state)
    {
        Level level(nullptr);
        benchmark::DoNotOptimize(level.Load(image.data(), int(image.size()), false, false));
        state.PauseTiming();
        level.Unload(false);
        DestroyAll(manager);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_LevelLoad)->Arg(100)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_LevelImageCopy(benchmark::State& state)
{
    const std::string& image = LevelImage(int(state.range(0)));
    std::vector<char> copy(image.size());
    for (auto _ : state)
    {
        std::memcpy(copy.data(), image.data(), image.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_LevelImageCopy)->Arg(100)->Arg(5000)->Unit(benchmark::kMicrosecond);

// The engine's road for a region's level: a background request on the level-loading thread,
// then the world's post-load pass once a frame until the region is loaded. The counter is the
// number of frames the post-load pass took after the read; time covers the whole road.
void BM_LevelRequestToPostLoaded(benchmark::State& state)
{
    Beside(state, "BM_LevelLoad/5000");
    const std::string& image = LevelImage(int(state.range(0)));
    ObjectManager* manager = Objects();
    static Engine engine;
    static FileSystem files;
    static const std::string folder = [&]
    {
        const std::string made = "/tmp/level_bench_" + std::to_string(getpid());
        std::filesystem::create_directories(made);
        std::ofstream(made + "/bench.lvl", std::ios::binary)
            .write(image.data(), std::streamsize(image.size()));
        files.AddSource(FileSystem::kPartitionMain, made, "", false, false, false);
        return made;
    }();
    engine.SetFileSystem(&files);
    Engine* previous = gEngine;
    gEngine = &engine;
    int64_t frames = 0;
    for (auto _ : state)
    {
        World world;
        Region* region = world.GetRegion(
            world.AddRegion("bench.lvl", IntVec3(), ABBox(Vec3(), Vec3(128, 64, 128)), RegionId()));
        region->BackgroundLoadLevel(false);
        region->WaitForLoadingToFinish();
        if (region->GetLevelPtr() == nullptr)
        {
            state.SkipWithError("the level did not load");
            break;
        }
        while (!region->IsLevelLoaded())
        {
            world.PostLoadPass();
            ++frames;
        }
        state.PauseTiming();
        world.Unload();
        DestroyAll(manager);
        state.ResumeTiming();
    }
    state.counters["postLoadFrames"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
    gEngine = previous;
    engine.SetFileSystem(nullptr);
}
// The read runs on the loading thread while this one waits: only the wall clock covers the road.
BENCHMARK(BM_LevelRequestToPostLoaded)->Arg(5000)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
