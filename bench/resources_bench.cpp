// How fast the loader's worker turns archive entries into resources, beside the same files read
// in a plain loop on one thread; and an object lookup by id beside an unlocked hash map.
// The worker's copies come from its own malloc arena and are freed on this thread; the engine
// object makes the heap keep that memory (KeepFreedHeapMemory), so each run reuses it instead of
// faulting it in again.
#include "engine/core/event.h"
#include "engine/engine.h"
#include "io/filesystem.h"
#include "io/resource.h"
#include "io/resourceloader.h"
#include "io/resourcemanager.h"
#include "lib/archivewriter.h"
#include "objects/objectmanager.h"

#include "beside.h"
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

using namespace GAME;

namespace
{

constexpr int kFileCount = 256;
constexpr size_t kFileSize = 16 * 1024;

std::atomic<int> gLoaded{0};
Event gAllLoaded;

// Copies its bytes, as a simple kind does, and counts itself done.
class BenchResource : public Resource
{
public:
    BenchResource(BaseResourceManager* manager, const std::string& name)
        : Resource(manager, name, kResourceTypeEffect)
    {
    }
    InitResult Initialize(const std::string&, const void* data, int length) override
    {
        mBytes.assign(static_cast<const char*>(data), size_t(length));
        if (gLoaded.fetch_add(1) + 1 == kFileCount)
        {
            gAllLoaded.SetSignaled();
        }
        return kInitOk;
    }
    void Destroy() override { mBytes.clear(); }

private:
    std::string mBytes;
};

struct ArchiveWorld
{
    ArchiveWorld()
    {
        folder = std::filesystem::temp_directory_path() / ("resources_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        ArchiveWriter writer;
        std::string bytes(kFileSize, '\0');
        for (int i = 0; i < kFileCount; ++i)
        {
            memset(bytes.data(), 'a' + i % 26, bytes.size());
            names.push_back("data/file" + std::to_string(i) + ".bin");
            writer.AddFile("file" + std::to_string(i) + ".bin", bytes);
        }
        writer.WriteFile((folder / "data.arc").string());
        fileSystem.AddSourceArchive(FileSystem::kPartitionMain, (folder / "data.arc").string(), nullptr,
                                    false);
        gEngine = &engine;
        engine.SetFileSystem(&fileSystem);
    }
    ~ArchiveWorld()
    {
        engine.SetFileSystem(nullptr);
        gEngine = nullptr;
        std::filesystem::remove_all(folder);
    }

    std::filesystem::path folder;
    std::vector<std::string> names;
    FileSystem fileSystem;
    Engine engine;
};

ArchiveWorld& World()
{
    static ArchiveWorld world;
    return world;
}

void BM_LoaderWorkerFromArchive(benchmark::State& state)
{
    Beside(state, "BM_PlainLoopFromArchive", 1.5);
    ArchiveWorld& world = World();
    ResourceLoader loader;
    loader.StartThreads();
    for (auto _ : state)
    {
        state.PauseTiming();
        ResourceManager<BenchResource> manager("- BenchResourceManager", &loader);
        std::vector<const Resource*> resources;
        for (const std::string& name : world.names)
        {
            resources.push_back(manager.LoadResource(name));
        }
        gLoaded = 0;
        gAllLoaded.Reset();
        state.ResumeTiming();
        // A level queues its list at once: one hand-over, one wake-up of the worker.
        loader.EnqueueResources(resources.data(), resources.size(), kResourcePriorityLow, false, false);
        gAllLoaded.Wait(60000);
        state.PauseTiming();
        manager.DestroyAllResources();
        state.ResumeTiming();
    }
    loader.StopThreads();
    state.SetItemsProcessed(state.iterations() * kFileCount);
}
BENCHMARK(BM_LoaderWorkerFromArchive)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainLoopFromArchive(benchmark::State& state)
{
    ArchiveWorld& world = World();
    for (auto _ : state)
    {
        // Each file's bytes go into storage of their own, as each resource keeps its copy.
        std::vector<std::string> copies;
        copies.reserve(world.names.size());
        for (const std::string& name : world.names)
        {
            File* file = world.fileSystem.OpenFile(name.c_str(), kFileModeRead);
            const unsigned length = file->GetLength();
            const void* bytes = file->Lock(0, length);
            copies.emplace_back(static_cast<const char*>(bytes), length);
            file->Unlock();
            world.fileSystem.CloseFile(file);
        }
        benchmark::DoNotOptimize(copies.data());
        state.PauseTiming();
        copies.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFileCount);
}
BENCHMARK(BM_PlainLoopFromArchive)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kObjectCount = 10000;

void BM_ObjectManagerGetObject(benchmark::State& state)
{
    Beside(state, "BM_UnlockedHashMapFind", 4);
    ObjectManager* manager = ObjectManager::Get();
    std::vector<ObjectID> ids;
    for (int i = 0; i < kObjectCount; ++i)
    {
        ids.push_back(manager->CreateObject("DecalType")->GetObjectId());
    }
    size_t next = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(manager->GetObject(ids[next]));
        next = next + 1 == ids.size() ? 0 : next + 1;
    }
    for (ObjectID id : ids)
    {
        manager->DestroyObject(manager->GetObject(id));
    }
    manager->DestroyPendingObjects(ObjectManager::kDestroyAll);
    ObjectManager::Destroy();
}
BENCHMARK(BM_ObjectManagerGetObject);

void BM_UnlockedHashMapFind(benchmark::State& state)
{
    std::unordered_map<unsigned, Object*> objects;
    std::vector<unsigned> ids;
    std::vector<Object> storage(kObjectCount);
    for (int i = 0; i < kObjectCount; ++i)
    {
        objects[unsigned(i + 1)] = &storage[size_t(i)];
        ids.push_back(unsigned(i + 1));
    }
    size_t next = 0;
    for (auto _ : state)
    {
        auto it = objects.find(ids[next]);
        benchmark::DoNotOptimize(it != objects.end() ? it->second : nullptr);
        next = next + 1 == ids.size() ? 0 : next + 1;
    }
}
BENCHMARK(BM_UnlockedHashMapFind);

} // namespace
