// Decals: a level's decal set ageing, bucketing and writing the quads of a full ring of 256
// decals, beside a plain loop ageing and writing the same quads (and a memcpy of the bytes); and projected
// decals rebuilt over a 64 x 64 test ground, beside the world's geometry collection alone for the same box.
#include "engine/math/coords.h"
#include "engine/math/intvec3.h"
#include "fx/decal.h"
#include "fx/decalset.h"
#include "fx/decaltype.h"
#include "io/databasearchive.h"
#include "lib/databasewriter.h"
#include "objects/objectmanager.h"
#include "terrain/terrain.h"
#include "world/level.h"
#include "world/region.h"
#include "world/world.h"

#include "beside.h"
#include "headlessengine.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace GAME;

namespace
{

// Four corners and six indices a decal: a ring of 256 needs 1,024 vertices and 1,536 indices.
constexpr int kQuadVertices = 4 * DecalSet::kMaxDecals;
constexpr int kQuadIndices = 6 * DecalSet::kMaxDecals;

void DecalSetFullRing(benchmark::State& state)
{
    // Declared first so that the engine is running before the decal type and set exist, and
    // outlives them both.
    HeadlessEngine headless("decals_bench");
    DecalType type;
    DecalSet set(nullptr);
    // Fills the ring exactly once round before timing starts. Decals lie on a grid 16 wide, so i =
    // 37 lands at x = 5, z = 2, each turned 0.1 radian further than the one before.
    for (int i = 0; i < DecalSet::kMaxDecals; ++i)
    {
        const float turn = float(i) * 0.1f;
        const Coords at(Vec3(std::cos(turn), 0, std::sin(turn)), Vec3(0, 1, 0),
                        Vec3(-std::sin(turn), 0, std::cos(turn)), Vec3(float(i % 16), 0, float(i / 16)));
        // Every third decal, 86 of the 256, starts out growing; PlainDecalRing picks the same ones
        // with the same test.
        set.AddDecal(&type, at, i % 3 == 0 ? DecalSet::kGrowIn : 0);
    }
    std::vector<Decal::DecalVertex> vertices(kQuadVertices);
    std::vector<uint32_t> indices(kQuadIndices);
    for (auto _ : state)
    {
        set.Update(16);
        set.WriteQuads(0, vertices.data());
        // The index count comes from the set itself, so it matches what is drawn; the buffers are
        // sized for a full ring, the largest count there can be.
        DecalSet::WriteIndices(set.GetNumDrawn(0), indices.data());
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
    }
    Beside(state, "PlainDecalRing");
    state.SetItemsProcessed(state.iterations() * DecalSet::kMaxDecals);
}
BENCHMARK(DecalSetFullRing);

// The same ring kept as plain records and aged, grown and written straight into the same quads
// and indices, in one loop: the ring's one type needs no bucketing.
void PlainDecalRing(benchmark::State& state)
{
    // Holds only what changes from decal to decal. The size is common to the ring and stays
    // outside, in halfWidth and halfHeight.
    struct PlainDecal
    {
        Vec3 origin;
        Vec3 normal;
        Vec3 widthAxis;
        Vec3 heightAxis;
        float scale;
        bool grows;
    };
    const DecalType type;
    // Halved because the corners are reached by going out from the origin both ways along each
    // axis.
    const float halfWidth = type.GetWidth() * 0.5f;
    const float halfHeight = type.GetHeight() * 0.5f;
    std::vector<PlainDecal> ring(DecalSet::kMaxDecals);
    for (int i = 0; i < DecalSet::kMaxDecals; ++i)
    {
        const float turn = float(i) * 0.1f;
        // The position and axes follow the formulas of DecalSetFullRing, so a change to one layout
        // belongs in both. A growing decal starts at scale 0, the others at full size.
        ring[size_t(i)] = PlainDecal{Vec3(float(i % 16), 0, float(i / 16)),
                                     Vec3(0, 1, 0),
                                     Vec3(std::cos(turn), 0, std::sin(turn)),
                                     Vec3(-std::sin(turn), 0, std::cos(turn)),
                                     i % 3 == 0 ? 0.0f : 1.0f,
                                     i % 3 == 0};
    }
    std::vector<Decal::DecalVertex> vertices(kQuadVertices);
    std::vector<uint32_t> indices(kQuadIndices);
    for (auto _ : state)
    {
        // k doubles as the alpha byte: 0 gives 0x00FFFFFF and 255 gives 0xFFFFFFFF. The shift
        // keeps it clear of the white below, but a ring longer than 256 would overflow the byte.
        for (int k = 0; k < DecalSet::kMaxDecals; ++k)
        {
            PlainDecal& decal = ring[size_t(k)];
            if (decal.grows && decal.scale < 1.0f)
            {
                // Each step adds 16 * 0.00025 = 0.004, so growth takes about 250 iterations. After
                // that the test above fails and the remaining iterations measure a ring of settled
                // decals.
                decal.scale = std::min(decal.scale + 16.0f * 0.00025f, 1.0f);
            }
            // The oldest fades most: the ring is full, so a decal's age is its place in it.
            const uint32_t colour = (uint32_t(k) << 24) + 0xFFFFFFu;
            // Half-axes at the current scale; at scale 0 both vanish and the four corners fall
            // together on the origin.
            const Vec3 w = decal.widthAxis * (halfWidth * decal.scale);
            const Vec3 h = decal.heightAxis * (halfHeight * decal.scale);
            Decal::DecalVertex* quad = vertices.data() + 4 * k;
            // The corners go round the quad, (-,-), (+,-), (+,+), (-,+), with texture coordinates
            // to match. The indices below depend on this order.
            quad[0] = Decal::DecalVertex{decal.origin - w - h, decal.normal, 0.0f, 0.0f, colour};
            quad[1] = Decal::DecalVertex{decal.origin + w - h, decal.normal, 1.0f, 0.0f, colour};
            quad[2] = Decal::DecalVertex{decal.origin + w + h, decal.normal, 1.0f, 1.0f, colour};
            quad[3] = Decal::DecalVertex{decal.origin - w + h, decal.normal, 0.0f, 1.0f, colour};
            // Two triangles sharing the diagonal from b to b + 2. For k = 2, b is 8 and the
            // indices are 10, 9, 8 and 8, 11, 10.
            const uint32_t b = uint32_t(4 * k);
            uint32_t* six = indices.data() + 6 * k;
            six[0] = b + 2;
            six[1] = b + 1;
            six[2] = b;
            six[3] = b;
            six[4] = b + 3;
            six[5] = b + 2;
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
        // Makes the compiler treat the buffers as read here, so it cannot drop stores that the
        // next iteration overwrites.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * DecalSet::kMaxDecals);
}
BENCHMARK(PlainDecalRing);

// The bytes alone, the floor of any write of the ring.
void MemcpyFullRing(benchmark::State& state)
{
    // The contents do not matter, only the size: both sources hold as many bytes as the ring's
    // full vertex and index buffers.
    const std::vector<Decal::DecalVertex> source(kQuadVertices, Decal::DecalVertex{{}, {0, 1, 0}, 0, 0, ~0u});
    const std::vector<uint32_t> sourceIndices(kQuadIndices, 1);
    std::vector<Decal::DecalVertex> vertices(kQuadVertices);
    std::vector<uint32_t> indices(kQuadIndices);
    for (auto _ : state)
    {
        std::memcpy(vertices.data(), source.data(), source.size() * sizeof(Decal::DecalVertex));
        std::memcpy(indices.data(), sourceIndices.data(), sourceIndices.size() * sizeof(uint32_t));
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
    }
    state.SetItemsProcessed(state.iterations() * DecalSet::kMaxDecals);
}
BENCHMARK(MemcpyFullRing);

// A started engine whose world has one region over a rolling 64 x 64 terrain, and a decal record.
struct ProjectionRig
{
    // Members are built in declaration order, so the engine is already started when this body
    // runs.
    ProjectionRig() : headless("decals_bench_projection")
    {
        // The size of 6 is what GeometryCollection's half extents of 3 stand for; change the two
        // together or the comparison no longer covers the same box.
        writer.AddTextRecord("records/bench/decal.dbr", "Class,Decal,width,6.0,height,6.0,rotate,false,");
        image = writer.Build();
        // image is a member declared before archive, so the bytes handed over here stay valid for
        // the archive's whole life.
        archive.Load(image.data(), image.size(), "decals.arz");
        // The depot must have the archive before DecalProjection creates its decal from the
        // record.
        ObjectManager::Get()->GetTableDepot().SetDatabaseArchive(&archive);
        world = headless.engine.GetWorld();
        world->AddRegion("ground", IntVec3(), ABBox(Vec3(), Vec3(64, 64, 64)), RegionId());
        region = world->GetRegion(0);
        Level* level = new Level(region);
        level->NewSpace(Vec2(64, 64));
        level->PostLoad(false);
        region->SetLevel(level);
        region->SetBoundingBox(ABBox(Vec3(), Vec3(64, 64, 64)));
        level->NewTerrain(64, 64);
        auto* terrain = static_cast<Terrain*>(level->GetTerrain());
        for (unsigned z = 0; z < 64; ++z)
        {
            for (unsigned x = 0; x < 64; ++x)
            {
                // Heights stay between -2 and 2 (1 at the corner 0, 0), so a box reaching 3 above
                // and below y = 0 holds the full relief of the ground under it.
                terrain->SetHeight(x, z, std::sin(float(x) * 0.3f) + std::cos(float(z) * 0.2f));
            }
        }
    }
    ~ProjectionRig()
    {
        // Objects go first, while the engine and the archive are both still alive. The depot then
        // lets go of the archive, which is destroyed with the other members once this body ends.
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        ObjectManager::Get()->GetTableDepot().SetDatabaseArchive(nullptr);
    }

    HeadlessEngine headless;
    DatabaseWriter writer;
    std::string image;
    DatabaseArchive archive;
    World* world = nullptr;
    Region* region = nullptr;
};

void DecalProjection(benchmark::State& state)
{
    // Declared before the decal is made and destroyed after the function's last line, so the decal
    // has its world throughout.
    ProjectionRig rig;
    Decal* decal = ObjectManager::Get()->CreateObjectFromFile<Decal>("records/bench/decal.dbr");
    // Placed at the middle of the ground, well away from the edges, so its box is full of terrain.
    decal->AddToWorld(
        WorldCoords(WorldVec3(rig.region, Vec3(32, 0, 32)), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)));
    for (auto _ : state)
    {
        // Called directly because the decal never moves: each iteration repeats the whole
        // projection for the same place.
        decal->RebuildMesh();
        benchmark::DoNotOptimize(decal->GetVertices().data());
    }
    Beside(state, "GeometryCollection");
    // One item is one rebuild, not one vertex, which keeps the rate comparable with
    // GeometryCollection's.
    state.SetItemsProcessed(state.iterations());
    // Done while the rig still stands, since its destructor takes the engine down.
    ObjectManager::Get()->DestroyObject(decal);
}
BENCHMARK(DecalProjection);

void GeometryCollection(benchmark::State& state)
{
    ProjectionRig rig;
    // The box a placed decal of size 6 collects.
    const ABBox box(Vec3(32, 0, 32), Vec3(3, 3, 3));
    mem::vector<GeometryBusAdvanced::Vertex> vertices;
    mem::vector<GeometryBusAdvanced::Face> faces;
    for (auto _ : state)
    {
        // Emptied each time round, so that every collection starts from the same state and results
        // cannot pile up across iterations.
        vertices.clear();
        faces.clear();
        rig.world->GeometryBusStop(rig.region, box, vertices, faces, true, 0.0f);
        benchmark::DoNotOptimize(vertices.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(GeometryCollection);

} // namespace
