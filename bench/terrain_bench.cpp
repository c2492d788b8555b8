// The ground's ray test over its object space beside the physics library's ray test on a
// heightfield of the same heights; the run-time ground's load (heights, masks, opacity bytes,
// blocks and object space) beside a plain copy of the same bytes.
#include "beside.h"
#include "engine/math/ray.h"
#include "io/binaryreader.h"
#include "lib/terrainrtwriter.h"
#include "terrain/terrainrt.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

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
    Beside(state, "MemcpyLargeGroundForm");
    const std::string& form = LargeGroundForm();
    TerrainRT terrain(nullptr);
    for (auto _ : state)
    {
        BinaryReader reader(form.data(), uint32_t(form.size()));
        const bool loaded = terrain.Load(reader, 0);
        benchmark::DoNotOptimize(loaded);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(form.size()));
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
