// Water drawing: a frame's grouping of 1,000 water pieces of eight types into batches, beside a
// stable sort by type after a brute-force frustum test of every piece; and the ripple update
// writing 128 quads, beside a plain loop writing the same vertices; a ray meeting a lake and
// a river on a started engine, beside a plane hit looked up in a grid of painted blocks; a shore
// wave segment's per-frame update (100 waves, two bands of 50 samples), in ns per vertex, beside
// a plain loop writing the same vertex bytes; and reading a level's water data, in MB/s, beside
// memcpy.
#include "beside.h"
#include "engine/core/random.h"
#include "engine/math/ray.h"
#include "headlessengine.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "render/graphicsmtrenderer.h"
#include "render/graphicsscene.h"
#include "render/renderablepass.h"
#include "render_headless/headlessdevice.h"
#include "terrain/water.h"
#include "terrain/waterlayer.h"
#include "terrain/waterpath.h"
#include "terrain/watertype.h"
#include "terrain/watertypemanager.h"
#include "terrain/waterwavesegment.h"
#include "terrain/waterwaveset.h"
#include "ui/graphicscanvas.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

using namespace GAME;

namespace
{

// Also the number of rays FallingRays() makes, so changing it alters the intersection rows as well
// as the grouping ones.
constexpr int kElements = 1000;
constexpr int kTypes = 8;

// The least a water element needs to be grouped: a box and a type. Render does nothing, so passing
// over the batches adds no drawing work of the pieces themselves to the measured time.
class Piece : public WaterElement
{
public:
    Piece(const ABBox& box, const WaterType* type) : WaterElement(kLayerBlock)
    {
        mBox = box;
        SetWaterType(type);
    }
    void Render(RenderDevice&, unsigned) override {}
};

// A box written as six inward-facing planes. Taking a point as inside where normal · p + d is at
// least 0, it spans x and z from 100 to 700 and y from -50 to 50. That is 600 x 600 of the 1024 x
// 1024 area, so about a third of the pieces are visible.
Frustum View()
{
    Frustum view;
    view.AddPlane(Plane(Vec3(1, 0, 0), -100.0f));
    view.AddPlane(Plane(Vec3(-1, 0, 0), 700.0f));
    view.AddPlane(Plane(Vec3(0, 1, 0), 50.0f));
    view.AddPlane(Plane(Vec3(0, -1, 0), 50.0f));
    view.AddPlane(Plane(Vec3(0, 0, 1), -100.0f));
    view.AddPlane(Plane(Vec3(0, 0, -1), 700.0f));
    return view;
}

// Both grouping rows build this scene with the same seed, so they work on the same pieces. Members
// are destroyed in reverse order: pieces go before the types they point at, and both go before the
// water.
struct WaterScene
{
    WaterScene()
    {
        water.Initialize(1024, 1024, nullptr, nullptr);
        for (int i = 0; i < kTypes; ++i)
        {
            types.push_back(std::make_unique<WaterType>("type" + std::to_string(i)));
        }
        std::mt19937 rng(7u);
        std::uniform_real_distribution<float> along(0.0f, 1024.0f);
        for (int i = 0; i < kElements; ++i)
        {
            pieces.push_back(
                std::make_unique<Piece>(ABBox(Vec3(along(rng), 0.0f, along(rng)), Vec3(4.5f, 1.0f, 4.5f)),
                                        types[size_t(rng() % kTypes)].get()));
            // The space receives a plain pointer while the vector keeps ownership. Growth of the
            // vector moves the unique_ptrs and not the pieces, so the pointers already inserted
            // stay valid.
            water.GetElementSpace()->Insert(water.GetElementSpace()->GetRoot(), pieces.back().get());
        }
    }
    ~WaterScene()
    {
        // This body runs before any member is destroyed, so the pieces leave the space while both
        // still exist.
        for (auto& piece : pieces)
        {
            water.GetElementSpace()->Remove(nullptr, piece.get());
        }
    }

    Water water{nullptr};
    std::vector<std::unique_ptr<WaterType>> types;
    std::vector<std::unique_ptr<Piece>> pieces;
    Frustum view = View();
    GraphicsCanvas canvas{nullptr, nullptr};
};

void BM_WaterAddToScene(benchmark::State& state)
{
    Beside(state, "BM_RawSortByType");
    WaterScene scene;
    for (auto _ : state)
    {
        // The scene is made, filled, drawn and released within the iteration, so the measured time
        // is that of a whole frame's grouping and not of AddToScene alone.
        GraphicsScene frame(scene.canvas.GetSceneRenderer());
        benchmark::DoNotOptimize(scene.water.GetRenderInterface().AddToScene(frame, nullptr, scene.view));
        // Drawing frees the batches for the next frame.
        for (const RenderableEntry& entry : frame.GetRenderables())
        {
            entry.renderable->RenderPass(RenderablePass(), Name::noName, scene.canvas, frame);
        }
        frame.Release();
    }
}
BENCHMARK(BM_WaterAddToScene);

void BM_RawSortByType(benchmark::State& state)
{
    WaterScene scene;
    std::vector<WaterElement*> visible;
    for (auto _ : state)
    {
        // clear() keeps the capacity, so after the first iterations collecting the visible pieces
        // allocates nothing.
        visible.clear();
        for (auto& piece : scene.pieces)
        {
            if (piece->GetBoundingBox().IntersectsFrustum(scene.view))
            {
                visible.push_back(piece.get());
            }
        }
        // Sorting by the type's address is enough: which type comes first does not matter, only
        // that pieces of one type end up adjacent. Stability keeps them in insertion order within
        // a type.
        std::stable_sort(visible.begin(), visible.end(),
                         [](const WaterElement* a, const WaterElement* b)
                         { return a->GetWaterType() < b->GetWaterType(); });
        benchmark::DoNotOptimize(visible.data());
    }
}
BENCHMARK(BM_RawSortByType);

void BM_WaterRipplesUpdate(benchmark::State& state)
{
    Beside(state, "BM_RawRippleQuads");
    HeadlessDevice device;
    WaterRipples ripples;
    ripples.SetRenderDevice(&device);
    ripples.CreateBuffers();
    // Seeds the engine's random numbers before the ripples are added, so that runs are repeatable.
    SRand(3);
    // The pool is filled to its limit before timing starts, to match the raw row, which writes a
    // quad for each of kMaxRipples.
    for (unsigned i = 0; i < WaterRipples::kMaxRipples; ++i)
    {
        ripples.AddRipple(Vec3(10.0f, 0.0f, 10.0f), 0.0f, 1.0e9f);
    }
    for (auto _ : state)
    {
        ripples.Update(1);
        benchmark::DoNotOptimize(ripples.GetNumLive());
    }
}
BENCHMARK(BM_WaterRipplesUpdate);

void BM_RawRippleQuads(benchmark::State& state)
{
    std::vector<WaterVertex> out(4 * WaterRipples::kMaxRipples);
    std::vector<float> radius(WaterRipples::kMaxRipples, 0.5f);
    for (auto _ : state)
    {
        for (unsigned j = 0; j < WaterRipples::kMaxRipples; ++j)
        {
            // e and f are the radius turned by the ripple's angle, and the four corners are the
            // point (e - f, e + f) rotated by quarter turns around (10, 10). For j = 0 and a
            // radius of 0.5, e is 0.5 and f is 0, which gives the corners (10.5, 10.5), (9.5,
            // 10.5), (9.5, 9.5) and (10.5, 9.5).
            const float e = radius[j] * std::cos(float(j) * 16777620.0f);
            const float f = radius[j] * std::sin(float(j) * 16777620.0f);
            // The radius grows on each pass, so the vertices differ from one iteration to the next
            // and have to be computed again.
            radius[j] += 0.001f;
            const uint32_t color = 128u << 24;
            WaterVertex* quad = &out[4 * j];
            quad[0] = {10 + e - f, 0, 10 + f + e, 1, 1, 1, 0, color};
            quad[1] = {10 - e - f, 0, 10 + e - f, 0, 1, 1, 0, color};
            quad[2] = {10 - e + f, 0, 10 - f - e, 0, 0, 1, 0, color};
            quad[3] = {10 + e + f, 0, 10 + f - e, 1, 0, 1, 0, color};
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_RawRippleQuads);

// 1,000 rays falling onto a 512 x 512 water from random places above it.
std::vector<Ray> FallingRays()
{
    // The fixed seed gives the engine's row and the raw row the same rays.
    std::mt19937 rng(11u);
    std::uniform_real_distribution<float> along(0.0f, 512.0f);
    std::vector<Ray> rays;
    for (int i = 0; i < kElements; ++i)
    {
        // All rays share one direction, normalised so that a parameter along the ray is a
        // distance. Falling from 40 to the lake at 3 is a drop of 37, during which a ray drifts
        // 3.7 in x and 1.85 in z.
        rays.emplace_back(Vec3(along(rng), 40.0f, along(rng)), Normalize(Vec3(0.1f, -1.0f, 0.05f)));
    }
    return rays;
}

// A lake painted over the middle of a 512 x 512 water at height 3, and a river crossing it at 5.
struct WaterWorld
{
    WaterWorld() : engine("water_bench")
    {
        // The type is created before the lake and the river, which ask for it by the name "bench".
        type = WaterTypeManager::Get().CreateWaterType("bench");
        water.Initialize(512, 512, nullptr, nullptr);
        // Editor mode is on only while the lake is painted; the rays are measured with it off
        // again.
        engine.engine.SetEditorMode(true);
        WaterLayer* lake = water.AddWaterLayer("bench", 3.0f);
        lake->EditorUpdateArea(Vec3(256.0f, 0.0f, 256.0f), 150.0f, true);
        engine.engine.SetEditorMode(false);
        ControlPoint point;
        point.tangent = Vec2(40.0f, 0.0f);
        point.side = Vec2(0.0f, 1.0f);
        point.width = 8.0f;
        point.position = Vec2(20.0f, 256.0f);
        WaterPath* river = water.AddWaterPath("bench", 5.0f, point);
        // Adds points at x = 120, 220, 320 and 420; 520 is past the edge, so with the first one at
        // 20 the river has five. The sine takes x in radians and keeps z within 30 of the lake's
        // centre line: at x = 120 it is about 0.58, so z is about 273.
        for (float x = 120.0f; x < 512.0f; x += 100.0f)
        {
            point.position = Vec2(x, 256.0f + 30.0f * std::sin(x));
            river->AddControlPoint(point);
        }
    }
    ~WaterWorld()
    {
        // The water member outlives this body, so it is re-initialised at zero size before the
        // type is released. In the other order, the lake and river could still refer to a type
        // that is gone.
        water.Initialize(0, 0, nullptr, nullptr);
        WaterTypeManager::Get().ReleaseWaterType(type);
    }

    HeadlessEngine engine;
    Water water{nullptr};
    WaterType* type = nullptr;
};

void BM_WaterGetIntersection(benchmark::State& state)
{
    Beside(state, "BM_RawPlaneBlockLookup");
    WaterWorld world;
    const std::vector<Ray> rays = FallingRays();
    size_t i = 0;
    Intersection hit;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(world.water.GetIntersection(rays[i], hit, kNoPhysicsSurface, 1000.0f));
        // Wraps from the last ray to the first, so the row averages over rays that meet the lake,
        // the river or neither.
        i = (i + 1) % rays.size();
    }
}
BENCHMARK(BM_WaterGetIntersection);

// The ray's hit on the lake's plane looked up in a grid of 9-unit blocks painted within the
// lake's circle.
void BM_RawPlaneBlockLookup(benchmark::State& state)
{
    // The fewest 9-unit blocks that cover 512 units: 57 * 9 = 513, while 56 reach only 504.
    constexpr int kBlocks = 57;
    std::vector<uint8_t> painted(kBlocks * kBlocks);
    for (int z = 0; z < kBlocks; ++z)
    {
        for (int x = 0; x < kBlocks; ++x)
        {
            // Distance from the block's centre to the lake's centre at 256. Block 28 gives 252 +
            // 4.5 - 256 = 0.5. In that middle row, block 44 is 144.5 away and painted, and block
            // 45 is 153.5 away and not.
            const float dx = float(x) * 9.0f + 4.5f - 256.0f;
            const float dz = float(z) * 9.0f + 4.5f - 256.0f;
            painted[size_t(z * kBlocks + x)] = dx * dx + dz * dz < 150.0f * 150.0f;
        }
    }
    const std::vector<Ray> rays = FallingRays();
    size_t i = 0;
    for (auto _ : state)
    {
        const Ray& ray = rays[i];
        // Distance along the ray to the plane at height 3. The direction's y is about -0.994, so
        // (3 - 40) / -0.994 is about 37.2. The division relies on rays never being horizontal,
        // which holds for FallingRays().
        const float d = (3.0f - ray.origin.y) / ray.direction.y;
        // A ray from x = 200 meets the plane at 203.7, and 203.7 / 9 = 22.6 truncates to block 22.
        // The drift can carry a ray past the far edge: 515 / 9 gives block 57, which is outside
        // the grid.
        const int x = int((ray.origin.x + d * ray.direction.x) / 9.0f);
        const int z = int((ray.origin.z + d * ray.direction.z) / 9.0f);
        // The range tests come first and short-circuit, so the table is read only with a valid
        // index.
        const bool inside =
            x >= 0 && z >= 0 && x < kBlocks && z < kBlocks && painted[size_t(z * kBlocks + x)];
        benchmark::DoNotOptimize(inside ? d : 1e30f);
        i = (i + 1) % rays.size();
    }
}
BENCHMARK(BM_RawPlaneBlockLookup);

// A 60-unit straight shore, points 3 units wide: 100 waves and both bands of 50 samples.
ControlPoint ShorePoint(float x)
{
    ControlPoint point;
    point.position = Vec2(x, 0.0f);
    point.tangent = Vec2(20.0f, 0.0f);
    point.side = Vec2(0.0f, 1.0f);
    point.width = 3.0f;
    return point;
}

void BM_WaterWaveSegmentUpdate(benchmark::State& state)
{
    Beside(state, "BM_RawWaveVertices");
    HeadlessDevice device;
    WaveParams params;
    // The segment is given the addresses of the parameters and the device, so both are declared
    // before it and outlive it.
    WaterWaveSegment segment(&params, &device);
    segment.CreateGeometry(ShorePoint(0.0f), ShorePoint(60.0f), 1.0f);
    for (auto _ : state)
    {
        segment.Update(16);
        benchmark::DoNotOptimize(segment.GetWavePhase(0));
    }
    // Rate and invert together turn the vertex total into seconds per vertex. 100,000 vertices in
    // a millisecond are 1e8 a second, inverted 1e-8, which the console shows as 10n: ten
    // nanoseconds.
    state.counters["ns/vertex"] =
        benchmark::Counter(double(state.iterations()) * segment.GetNumVertices(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WaterWaveSegmentUpdate);

void BM_RawWaveVertices(benchmark::State& state)
{
    HeadlessDevice device;
    WaveParams params;
    WaterWaveSegment segment(&params, &device);
    segment.CreateGeometry(ShorePoint(0.0f), ShorePoint(60.0f), 1.0f);
    // The segment is built with the same points as in the update row only to take its vertex
    // count, so both rows write equally many vertices.
    const unsigned count = segment.GetNumVertices();
    RenderDynamicVertexBuffer* buffer = device.CreateDynamicVertexBuffer(count * sizeof(WaterVertex));
    for (auto _ : state)
    {
        auto* out = static_cast<WaterVertex*>(buffer->Lock(count * sizeof(WaterVertex)));
        for (unsigned i = 0; i < count; ++i)
        {
            const float x = float(i) * 0.1f;
            out[i] = {x, 1.1f, 0.5f * x, float(i & 1), 0.5f, 1.0f, 0.0f, 0x80000000u};
        }
        buffer->Unlock();
        benchmark::DoNotOptimize(out);
    }
    // The buffer belongs to the device that created it, so it is handed back while the device
    // still exists.
    device.DestroyDynamicVertexBuffer(&buffer);
    state.counters["ns/vertex"] = benchmark::Counter(
        double(state.iterations()) * count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RawWaveVertices);

// Water data of a 180 x 180 water on a started engine: four lakes of two types painted over
// most of it, a river of five points and eight shores of four points, saved by the engine.
struct WaterData
{
    WaterData()
    {
        // Set before anything is painted, because EditorUpdateArea is an editing call, and left on
        // while the data is in use.
        headless.engine.SetEditorMode(true);
        clear = WaterTypeManager::Get().CreateWaterType("Lakes/Clear");
        deep = WaterTypeManager::Get().CreateWaterType("Lakes/Deep");
        Water water(nullptr);
        water.Initialize(180, 180, nullptr, nullptr);
        // The types alternate: lakes at heights 1 and 3 are clear, those at 2 and 4 deep. A layer
        // that could not be added is passed over.
        for (int i = 0; i < 4; ++i)
        {
            if (WaterLayer* layer =
                    water.AddWaterLayer(i % 2 == 0 ? "Lakes/Clear" : "Lakes/Deep", float(i + 1)))
            {
                // A circle of radius 80 around the centre reaches from 10 to 170 of the 180 units.
                layer->EditorUpdateArea(Vec3(90.0f, 0.0f, 90.0f), 80.0f, true);
            }
        }
        if (WaterPath* river = water.AddWaterPath("Lakes/Deep", 6.0f, ShorePoint(0.0f)))
        {
            // Points at x = 40, 80, 120 and 160 follow the one at 0 that the path was created
            // with.
            for (int p = 1; p < 5; ++p)
            {
                river->AddControlPoint(ShorePoint(40.0f * float(p)));
            }
        }
        for (int i = 0; i < 8; ++i)
        {
            if (WaterWaveSet* shore = water.AddWaveSet(1.0f, ShorePoint(0.0f)))
            {
                for (int p = 1; p < 4; ++p)
                {
                    shore->AddControlPoint(ShorePoint(40.0f * float(p)));
                }
            }
        }
        BinaryWriter writer;
        water.Save(writer);
        // The writer ends with this constructor, so its buffer is copied into the member.
        bytes.assign(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
    }
    // The types are released before their manager is destroyed, and both happen while the engine,
    // a member, is still running.
    ~WaterData()
    {
        WaterTypeManager::Get().ReleaseWaterType(clear);
        WaterTypeManager::Get().ReleaseWaterType(deep);
        WaterTypeManager::Destroy();
    }

    HeadlessEngine headless{"water_bench"};
    WaterType* clear = nullptr;
    WaterType* deep = nullptr;
    std::vector<uint8_t> bytes;
};

void BM_WaterLoad(benchmark::State& state)
{
    // Loading builds every water block's planes and tables; a byte copy is not the same work.
    Budget(state, 5e-3, "load");
    WaterData data;
    for (auto _ : state)
    {
        // Each load goes into a new water of the size the data was saved from. Creating,
        // initialising and destroying that water are therefore part of the measured time.
        Water water(nullptr);
        water.Initialize(180, 180, nullptr, nullptr);
        BinaryReader reader(data.bytes.data(), uint32_t(data.bytes.size()));
        benchmark::DoNotOptimize(water.Load(reader));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.bytes.size()));
}
BENCHMARK(BM_WaterLoad);

void BM_RawWaterDataCopy(benchmark::State& state)
{
    WaterData data;
    // Sized before timing starts, so the loop holds the copy alone and no allocation.
    std::vector<uint8_t> copy(data.bytes.size());
    for (auto _ : state)
    {
        std::memcpy(copy.data(), data.bytes.data(), data.bytes.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.bytes.size()));
}
BENCHMARK(BM_RawWaterDataCopy);

} // namespace
