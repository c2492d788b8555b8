// The ground's ray test over its object space beside the physics library's ray test on a
// heightfield of the same heights; the run-time ground's load (heights, masks, opacity bytes,
// blocks and object space) beside a plain copy of the same bytes; a ground in view batched and
// its layer indices written beside a brute-force frustum test and a clear of the same bytes;
// a block's and a run-time patch's grass offsets streamed beside a plain loop writing the same
// offsets; a brush-sized edit of the editable ground processed (heights, map vertices on the
// headless device, blocks, coverage) beside rewriting the same samples and vertices directly,
// and its run-time form written beside a plain copy of a run-time form.
#include "beside.h"
#include "engine/engine.h"
#include "engine/math/frustum.h"
#include "engine/math/ray.h"
#include "headlessengine.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "io/databasearchive.h"
#include "io/filesystem.h"
#include "lib/databasewriter.h"
#include "lib/ddswriter.h"
#include "lib/shaderwriter.h"
#include "lib/terrainrtwriter.h"
#include "objects/actor.h"
#include "objects/objectmanager.h"
#include "render/graphicsengine.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/renderablepass.h"
#include "terrain/terrain.h"
#include "terrain/terrainblock.h"
#include "terrain/terrainpatch.h"
#include "terrain/terrainrenderinterface.h"
#include "terrain/terrainrt.h"
#include "ui/graphicscanvas.h"
#include "world/region.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

using namespace GAME;

constexpr uint32_t kSamples = 1025;
constexpr float kRayLength = 1000.0f;

float RollingHeight(uint32_t x, uint32_t z)
{
    return 8.0f * std::sin(float(x) * 0.01f) * std::cos(float(z) * 0.013f) +
           0.5f * std::sin(float(x + z) * 0.3f);
}

// 1025 x 1025 samples of rolling hills, read through the run-time form as a level would.
const TerrainRT& LargeGround()
{
    static const std::unique_ptr<TerrainRT> terrain = []
    {
        TerrainRTWriter writer(kSamples, kSamples);
        for (uint32_t z = 0; z < kSamples; ++z)
        {
            for (uint32_t x = 0; x < kSamples; ++x)
            {
                writer.SetHeight(x, z, RollingHeight(x, z));
            }
        }
        const std::string form = writer.Bytes();
        auto ground = std::make_unique<TerrainRT>(nullptr);
        BinaryReader reader(form.data(), uint32_t(form.size()));
        ground->Load(reader, 0);
        return ground;
    }();
    return *terrain;
}

// Rays from above the ground, slanting down at random places and headings: the picks and floor
// probes a frame makes.
const std::vector<Ray>& Rays()
{
    static const std::vector<Ray> rays = []
    {
        std::mt19937 random(32);
        std::uniform_real_distribution<float> place(16.0f, float(kSamples) - 16.0f);
        std::uniform_real_distribution<float> lean(-0.5f, 0.5f);
        std::vector<Ray> out;
        for (int i = 0; i < 256; ++i)
        {
            Vec3 direction(lean(random), -1.0f, lean(random));
            direction = direction * (1.0f / std::sqrt(Dot(direction, direction)));
            out.emplace_back(Vec3(place(random), 30.0f, place(random)), direction);
        }
        return out;
    }();
    return rays;
}

void TerrainGetIntersection(benchmark::State& state)
{
    Beside(state, "BulletHeightfieldRayTest");
    const TerrainRT& ground = LargeGround();
    const std::vector<Ray>& rays = Rays();
    int hits = 0;
    for (auto _ : state)
    {
        for (const Ray& ray : rays)
        {
            Intersection hit;
            ground.GetIntersection(ray, hit, kNoPhysicsSurface, kRayLength);
            hits += hit.distance < kRayLength ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(rays.size()));
}
BENCHMARK(TerrainGetIntersection)->Unit(benchmark::kMicrosecond);

// The same heights as a library heightfield in a collision world of its own, placed as the
// ground places its body.
struct RawHeightfield
{
    RawHeightfield() : dispatcher(&configuration), world(&dispatcher, &broadphase, &configuration)
    {
        const TerrainRT& ground = LargeGround();
        heights.resize(size_t(kSamples) * kSamples);
        for (uint32_t z = 0; z < kSamples; ++z)
        {
            for (uint32_t x = 0; x < kSamples; ++x)
            {
                heights[size_t(z) * kSamples + x] = ground.GetHeight(x, z);
            }
        }
        const auto [low, high] = std::minmax_element(heights.begin(), heights.end());
        shape = std::make_unique<btHeightfieldTerrainShape>(int(kSamples), int(kSamples), heights.data(),
                                                            1.0f, *low, *high, 1, PHY_FLOAT, false);
        const float half = float(kSamples - 1) * 0.5f;
        body.setCollisionShape(shape.get());
        body.setWorldTransform(
            btTransform(btQuaternion::getIdentity(), btVector3(half, (*low + *high) * 0.5f, half)));
        world.addCollisionObject(&body);
        world.updateAabbs();
    }
    ~RawHeightfield() { world.removeCollisionObject(&body); }

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btCollisionWorld world;
    std::vector<float> heights;
    std::unique_ptr<btHeightfieldTerrainShape> shape;
    btCollisionObject body;
};

void BulletHeightfieldRayTest(benchmark::State& state)
{
    RawHeightfield raw;
    const std::vector<Ray>& rays = Rays();
    int hits = 0;
    for (auto _ : state)
    {
        for (const Ray& ray : rays)
        {
            const btVector3 from(ray.origin.x, ray.origin.y, ray.origin.z);
            const Vec3 end = ray.origin + ray.direction * kRayLength;
            const btVector3 to(end.x, end.y, end.z);
            btCollisionWorld::ClosestRayResultCallback result(from, to);
            raw.world.rayTest(from, to, result);
            hits += result.hasHit() ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(Rays().size()));
}
BENCHMARK(BulletHeightfieldRayTest)->Unit(benchmark::kMicrosecond);

// The same hills with two layers, the upper one in a chequer of 16-sample squares: the bytes a
// large shipped level carries. No type records: the layers keep no type, as a layer whose
// record is missing.
const std::string& LargeGroundForm()
{
    static const std::string form = []
    {
        TerrainRTWriter writer(kSamples, kSamples);
        writer.AddLayer("");
        writer.AddLayer("", 96);
        for (uint32_t z = 0; z < kSamples; ++z)
        {
            for (uint32_t x = 0; x < kSamples; ++x)
            {
                writer.SetHeight(x, z, RollingHeight(x, z));
                writer.SetCoverage(0, x, z, true);
                writer.SetCoverage(1, x, z, (x / 16 + z / 16) % 2 == 0);
            }
        }
        return writer.Bytes();
    }();
    return form;
}

void TerrainRTLoadLargeGround(benchmark::State& state)
{
    // Loading checks and expands every sample and layer; a byte copy is not the same work.
    Budget(state, 20e-9, "sample");
    const std::string& form = LargeGroundForm();
    TerrainRT terrain(nullptr);
    for (auto _ : state)
    {
        BinaryReader reader(form.data(), uint32_t(form.size()));
        const bool loaded = terrain.Load(reader, 0);
        benchmark::DoNotOptimize(loaded);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(form.size()));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kSamples) * kSamples);
}
BENCHMARK(TerrainRTLoadLargeGround)->Unit(benchmark::kMillisecond);

void MemcpyLargeGroundForm(benchmark::State& state)
{
    const std::string& form = LargeGroundForm();
    std::vector<char> copy(form.size());
    for (auto _ : state)
    {
        std::memcpy(copy.data(), form.data(), form.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(form.size()));
}
BENCHMARK(MemcpyLargeGroundForm)->Unit(benchmark::kMillisecond);

} // namespace

namespace
{

// A large ground of 57 x 57 blocks: their index lists take six parts of the canvas's dynamic
// index buffer.
constexpr uint32_t kViewSamples = 513;
const char* const kBladeType = "records/terrain/bench.dbr";

// A started headless engine reading a scratch data folder (shaders, a blade texture) and a
// record of a grass type, and a meadow of that type over the whole ground.
struct GrassBench
{
    GrassBench()
    {
        folder = std::filesystem::temp_directory_path() / ("terrain_grass_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder / "data");
        files.AddSource(FileSystem::kPartitionMain, (folder / "data").string(), "", false, false, false);
        previous = gEngine;
        gEngine = &engine;
        engine.SetLogPath((folder / "game").string());
        engine.SetBaseUserPath(folder.string());
        GraphicsEngineSettings settings;
        settings.deviceName = "headless";
        engine.Initialize(nullptr, settings, false, &files, std::string(), false, true, "nosound", false,
                          false);
        Write("textures/blade.dds", BuildDds(DdsPixels::kBgra8, 4, 4));
        std::vector<ShaderFileSection> sections;
        std::string error;
        ParseShaderDescription(std::string("section ") + engine.GetGraphicsEngine()->GetGenerationName() +
                                   "\nstyle normal\npass\n",
                               sections, error);
        for (const char* name :
             {"shaders/terrain/terrainlowquality.ssh", "shaders/terrain/terrainmediumquality.ssh",
              "shaders/terrain/terrainhighquality.ssh", "shaders/grass.ssh", "shaders/clutter.ssh"})
        {
            Write(name, BuildShaderFile(sections));
        }
        DatabaseWriter records;
        records.AddTextRecord(kBladeType, "Class,TerrainType,BladeTextureFileName,textures/blade.dds,");
        image = records.Build();
        archive.Load(image.data(), image.size(), "bench.arz");
        ObjectManager::Get()->GetTableDepot().SetDatabaseArchive(&archive);

        TerrainRTWriter writer(kViewSamples, kViewSamples);
        writer.AddLayer(kBladeType);
        for (uint32_t z = 0; z < kViewSamples; ++z)
        {
            for (uint32_t x = 0; x < kViewSamples; ++x)
            {
                writer.SetHeight(x, z, RollingHeight(x, z));
                writer.SetCoverage(0, x, z, true);
            }
        }
        const std::string form = writer.Bytes();
        BinaryReader reader(form.data(), uint32_t(form.size()));
        ground.Load(reader, 0);
        ground.LoadRenderData();
    }
    ~GrassBench()
    {
        ground.Unload();
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        ObjectManager::Get()->GetTableDepot().SetDatabaseArchive(nullptr);
        engine.Shutdown();
        gEngine = previous;
        std::filesystem::remove_all(folder);
    }
    void Write(const std::string& name, const std::string& bytes)
    {
        const std::filesystem::path path = folder / "data" / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    mem::vector<TerrainBlock*> Blocks()
    {
        mem::vector<TerrainObject*> objects;
        ground.GetObjectsInBox(objects, GAME::ABBox(GAME::Vec3(), GAME::Vec3(1e6f, 1e6f, 1e6f)));
        mem::vector<TerrainBlock*> blocks;
        for (TerrainObject* object : objects)
        {
            if (auto* block = DynamicCast<TerrainBlock>(object))
            {
                blocks.push_back(block);
            }
        }
        return blocks;
    }

    std::filesystem::path folder;
    FileSystem files;
    Engine engine;
    Engine* previous = nullptr;
    std::string image;
    DatabaseArchive archive;
    Region region{ABBox(Vec3(256.0f, 0.0f, 256.0f), Vec3(256.0f, 16.0f, 256.0f))};
    TerrainRT ground{&region};
};

void TerrainAddToSceneGroundIndices(benchmark::State& state)
{
    Beside(state, "BruteForceFrustumAndMemsetIndices", 5);
    GrassBench bench;
    // The ground alone: its grass is measured on its own below.
    bench.engine.GetGraphicsEngine()->EnableGrass(false);
    GraphicsCanvas& canvas = *bench.engine.GetGraphicsEngine()->GetCanvas();
    GraphicsScene scene(canvas.GetSceneRenderer());
    // Everything above the deep: the whole ground in view.
    Frustum everything;
    everything.AddPlane(Plane(Vec3(0.0f, 1.0f, 0.0f), 1000.0f));
    const Name style = Name::Create("normal");
    unsigned draws = 0;
    for (auto _ : state)
    {
        bench.ground.AddToScene(scene, everything);
        for (const TerrainRenderBatch* batch : bench.ground.GetRenderInterface()->GetBatches())
        {
            if (batch->IsFree())
            {
                continue;
            }
            RenderablePass pass;
            pass.passIndex = 1;
            auto* shader = const_cast<GraphicsShader2*>(batch->GetShader2(1, style));
            if (shader != nullptr && shader->Begin(shader->FindStyleByName(style)))
            {
                const unsigned before = canvas.GetRenderDevice()->GetNumDrawCalls();
                batch->RenderPass(pass, style, canvas, scene);
                draws += canvas.GetRenderDevice()->GetNumDrawCalls() - before;
                shader->End();
            }
        }
        scene.Release();
    }
    state.counters["draws"] = benchmark::Counter(double(draws), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(bench.Blocks().size()));
}
BENCHMARK(TerrainAddToSceneGroundIndices)->Unit(benchmark::kMicrosecond);

// Every block's box against six planes, then the same index bytes cleared.
void BruteForceFrustumAndMemsetIndices(benchmark::State& state)
{
    GrassBench bench;
    std::vector<ABBox> boxes;
    for (const TerrainBlock* block : bench.Blocks())
    {
        boxes.push_back(block->GetBoundingBox());
    }
    const Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    std::vector<uint32_t> indices(boxes.size() * 486);
    for (auto _ : state)
    {
        size_t inside = 0;
        for (const ABBox& box : boxes)
        {
            bool in = true;
            for (const Vec3& n : normals)
            {
                const float centre = n.x * box.center.x + n.y * box.center.y + n.z * box.center.z;
                const float reach = std::fabs(n.x) * box.halfExtents.x + std::fabs(n.y) * box.halfExtents.y +
                                    std::fabs(n.z) * box.halfExtents.z;
                in = in && centre + reach + 10000.0f >= 0.0f;
            }
            inside += in ? 1 : 0;
        }
        std::memset(indices.data(), int(inside & 0xFF), inside * 486 * sizeof(uint32_t));
        benchmark::DoNotOptimize(indices.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(boxes.size()));
}
BENCHMARK(BruteForceFrustumAndMemsetIndices)->Unit(benchmark::kMicrosecond);

void GrassUpdateOffsetField(benchmark::State& state)
{
    Beside(state, "PlainOffsetLoop");
    GrassBench bench;
    TerrainBlock* block = bench.Blocks().front();
    block->PrepareForRender();
    const int w = int(block->GetSamplesX());
    const int h = int(block->GetSamplesZ());
    const Vec3 centre(4.5f, 0.0f, 4.5f);
    for (auto _ : state)
    {
        // Keeps every cell of the block moving.
        block->AddWind(centre, Vec3(1.0f, 0.0f, 0.5f), 8.0f, 0.1f, true);
        block->UpdateOffsetField(bench.ground, block->GetLayers(), 16, w, h);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(block->GetGrassBlockByIndex(0).count));
}
BENCHMARK(GrassUpdateOffsetField)->Unit(benchmark::kMicrosecond);

// The offsets of the grass object's first block read from a cell array through its per-vertex
// cell indices into a buffer, as the offset field streams them.
void PlainOffsets(benchmark::State& state, const GrassObject& grassObject)
{
    const GrassObject::GrassBlock& grass = grassObject.GetGrassBlockByIndex(0);
    const uint32_t vertices = grass.count * grass.geometry.verticesPerInstance;
    std::vector<GrassObject::OffsetCell> cells(grassObject.GetNumOffsetCells(), GrassObject::OffsetCell{});
    std::vector<GrassObject::OffsetVertex> out(vertices);
    for (auto _ : state)
    {
        for (uint32_t v = 0; v < vertices; ++v)
        {
            const GrassObject::OffsetCell& cell = cells[size_t(grass.cellIndices[v])];
            out[v] = {cell.disturbance[0] + cell.wind[0], cell.disturbance[1] + cell.wind[1]};
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(grass.count));
}

// The same offsets read from a cell array through per-vertex cell indices into a buffer.
void PlainOffsetLoop(benchmark::State& state)
{
    GrassBench bench;
    TerrainBlock* block = bench.Blocks().front();
    block->PrepareForRender();
    PlainOffsets(state, *block);
}
BENCHMARK(PlainOffsetLoop)->Unit(benchmark::kMicrosecond);

// The surface a patch's grass stands on: a floor at height 5 under the whole box.
class FloorActor : public Actor
{
public:
    FloorActor() { SetRegionBoundingBox(ABBox(Vec3(10.0f, 3.0f, 10.0f), Vec3(10.0f, 2.0f, 10.0f)), false); }
    void GetIntersection(const Ray& ray, Intersection& out, PhysicsSurface, bool) const override
    {
        out.distance = ray.direction.y < 0.0f ? (ray.origin.y - 5.0f) / -ray.direction.y
                                              : std::numeric_limits<float>::infinity();
    }
    using Actor::GetIntersection;
};

// A run-time patch of 20 x 20 samples on the actor, painted all over with the bench's grass type.
std::unique_ptr<TerrainPatchRT> PaintedPatch(TerrainBase& ground, Actor& actor)
{
    constexpr uint32_t kSide = 20;
    BinaryWriter writer;
    for (uint32_t word : {2u, kSide, kSide, 1u, 1u})
    {
        writer.WriteUInt32(word);
    }
    const std::vector<uint8_t> painted(kSide * kSide, 255);
    writer.WriteBytes(painted.data(), int(painted.size()));
    auto patch = std::make_unique<TerrainPatchRT>(&actor, 0.78f);
    BinaryReader reader(writer.GetBuffer(), writer.GetLength());
    patch->Read(reader);
    patch->SetTerrain(&ground);
    patch->Update(0);
    if (patch->GetNumGrassBlocks() == 0 || patch->GetGrassBlockByIndex(0).count == 0)
    {
        return nullptr;
    }
    return patch;
}

void TerrainPatchRTUpdate(benchmark::State& state)
{
    Beside(state, "PlainPatchOffsetLoop");
    GrassBench bench;
    FloorActor actor;
    std::unique_ptr<TerrainPatchRT> patch = PaintedPatch(bench.ground, actor);
    if (patch == nullptr)
    {
        state.SkipWithError("the patch grew no grass");
        return;
    }
    const Vec3 centre(10.0f, 0.0f, 10.0f);
    for (auto _ : state)
    {
        // Keeps every cell of the patch moving.
        patch->AddWind(0, 0, patch->GetWidth(), patch->GetDepth(), centre, Vec3(1.0f, 0.0f, 0.5f), 16.0f,
                       0.1f, true);
        patch->Update(16);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(patch->GetGrassBlockByIndex(0).count));
    patch->DestroyGrass(&bench.ground);
}
BENCHMARK(TerrainPatchRTUpdate)->Unit(benchmark::kMicrosecond);

void PlainPatchOffsetLoop(benchmark::State& state)
{
    GrassBench bench;
    FloorActor actor;
    std::unique_ptr<TerrainPatchRT> patch = PaintedPatch(bench.ground, actor);
    if (patch == nullptr)
    {
        state.SkipWithError("the patch grew no grass");
        return;
    }
    PlainOffsets(state, *patch);
    patch->DestroyGrass(&bench.ground);
}
BENCHMARK(PlainPatchOffsetLoop)->Unit(benchmark::kMicrosecond);

// An editable ground of samples x samples with a base layer and one painted over it in a
// checkerboard, read from its editor form. The layers keep no type, as layers whose record is
// missing.
std::unique_ptr<Terrain> EditableGround(uint32_t samples)
{
    const uint32_t cells = (samples - 1) * (samples - 1);
    BinaryWriter writer;
    writer.WriteUInt32(samples);
    writer.WriteUInt32(samples);
    writer.WriteUInt32(2);
    writer.WriteString("");
    writer.WriteString("");
    for (uint32_t c = 0; c < cells; ++c)
    {
        writer.WriteInt8(int8_t(((c / 16) % 2) != 0 ? -1 : 0));
    }
    for (uint32_t z = 0; z < samples; ++z)
    {
        for (uint32_t x = 0; x < samples; ++x)
        {
            writer.WriteFloat(RollingHeight(x, z));
            writer.WriteUInt32(0);
        }
    }
    const std::vector<uint8_t> rest(size_t(samples) * samples * 12 + size_t(cells) * 4, 0);
    writer.WriteBytes(rest.data(), int(rest.size()));
    auto terrain = std::make_unique<Terrain>(nullptr);
    BinaryReader reader(writer.GetBuffer(), writer.GetLength());
    terrain->Load(reader, 0);
    return terrain;
}

constexpr uint32_t kEditSamples = 257;
constexpr uint32_t kBrush = 16;

void TerrainProcessDirtyRectsBrush(benchmark::State& state)
{
    Beside(state, "RewriteBrushSamples");
    // The device holds the map vertices the edit rewrites.
    HeadlessEngine headless("terrain_brush_bench");
    std::unique_ptr<Terrain> terrain = EditableGround(kEditSamples);
    float lift = 0.0f;
    for (auto _ : state)
    {
        lift += 0.01f;
        for (uint32_t z = 100; z <= 100 + kBrush; ++z)
        {
            for (uint32_t x = 100; x <= 100 + kBrush; ++x)
            {
                terrain->SetHeight(x, z, RollingHeight(x, z) + lift);
                terrain->SetLayerOpacity(1, x, z, uint8_t(x + z));
            }
        }
        terrain->ProcessDirtyRects();
    }
}
BENCHMARK(TerrainProcessDirtyRectsBrush)->Unit(benchmark::kMicrosecond);

// The same samples written straight into a height array, with the bounds of what changed, and
// their map vertices (and their neighbours', whose normals read them) into a vertex array.
void RewriteBrushSamples(benchmark::State& state)
{
    std::vector<float> heights(size_t(kEditSamples) * kEditSamples);
    std::vector<TerrainBase::MapVertex> vertices(heights.size());
    std::vector<uint8_t> opacity(size_t(kEditSamples - 1) * (kEditSamples - 1));
    const auto heightAt = [&heights](uint32_t x, uint32_t z)
    { return heights[size_t(z) * kEditSamples + x]; };
    float lift = 0.0f;
    for (auto _ : state)
    {
        lift += 0.01f;
        float low = 1e30f;
        float high = -1e30f;
        for (uint32_t z = 100; z <= 100 + kBrush; ++z)
        {
            for (uint32_t x = 100; x <= 100 + kBrush; ++x)
            {
                const float h = RollingHeight(x, z) + lift;
                heights[size_t(z) * kEditSamples + x] = h;
                opacity[size_t(z) * (kEditSamples - 1) + x] = uint8_t(x + z);
                low = std::min(low, h);
                high = std::max(high, h);
            }
        }
        for (uint32_t z = 99; z <= 101 + kBrush; ++z)
        {
            for (uint32_t x = 99; x <= 101 + kBrush; ++x)
            {
                const float dx = heightAt(x - 1, z) - heightAt(x + 1, z);
                const float dz = heightAt(x, z - 1) - heightAt(x, z + 1);
                const Vec3 normal = Vec3(dx, 2.0f, dz) * (1.0f / std::sqrt(dx * dx + 4.0f + dz * dz));
                vertices[size_t(z) * kEditSamples + x] = {Vec3(float(x), heightAt(x, z), float(z)), normal};
            }
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(low);
        benchmark::DoNotOptimize(high);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(RewriteBrushSamples)->Unit(benchmark::kMicrosecond);

void TerrainSaveRunTimeFormatLargeGround(benchmark::State& state)
{
    // Saving packs every sample and layer of the editable ground; a byte copy is not the same work.
    Budget(state, 50e-9, "sample");
    std::unique_ptr<Terrain> terrain = EditableGround(kSamples);
    int64_t bytes = 0;
    for (auto _ : state)
    {
        BinaryWriter writer;
        terrain->SaveRunTimeFormat(writer);
        bytes += writer.GetLength();
        benchmark::DoNotOptimize(writer.GetBuffer());
    }
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kSamples) * kSamples);
}
BENCHMARK(TerrainSaveRunTimeFormatLargeGround)->Unit(benchmark::kMillisecond);

} // namespace
