// The tile cache: the layers it takes and refuses, salted references, obstacle records and
// their growth, the layers an obstacle rebuilds, and the tiles the navigation mesh accepts.
#include "nav/navtilecache.h"

#include "engine/math/abbox.h"
#include "engine/math/obbox.h"
#include "fixtures/endswithin.h"
#include "fixtures/enginefixture.h"
#include "lib/navground.h"
#include "nav/navtilebuilder.h"

#include <recastnavigation/DetourCommon.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include <recastnavigation/DetourTileCacheBuilder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace GAME;

namespace
{

// Detour statuses are bit sets: a failure bit plus detail bits. The tests compare these whole
// values with EXPECT_EQ, so a call that fails for another reason than the expected one fails its
// test too.
constexpr dtStatus kFailure = DT_FAILURE;
constexpr dtStatus kWrongMagic = DT_FAILURE | DT_WRONG_MAGIC;
constexpr dtStatus kWrongVersion = DT_FAILURE | DT_WRONG_VERSION;
constexpr dtStatus kOutOfMemory = DT_FAILURE | DT_OUT_OF_MEMORY;
constexpr dtStatus kInvalid = DT_FAILURE | DT_INVALID_PARAM;

// The layers of ground over tiles (0, 0) and (1, 0), as the builder makes them.
std::vector<std::vector<uint8_t>> GroundLayers()
{
    NavGround ground;
    // One flat quad at height 0 spans both tiles, x from 0 to 64 and z from 0 to 32, so the ground
    // runs on across the edge at x = 32.
    ground.AddQuad(0.0f, 0.0f, 64.0f, 32.0f, 0.0f);
    NavTileBuilder builder;
    std::vector<std::vector<uint8_t>> layers;
    for (int tx = 0; tx < 2; ++tx)
    {
        // Each tile is 32 wide and its box reaches 1.75 past every side. Tile 1 gets x from 30.25
        // to 65.75, so the two boxes share a strip 3.5 wide around the tile edge.
        const Vec3 lo(float(tx) * 32.0f - 1.75f, -10.0f, -1.75f);
        const Vec3 hi(float(tx + 1) * 32.0f + 1.75f, 10.0f, 33.75f);
        uint8_t* data = nullptr;
        unsigned size = 0;
        EXPECT_EQ(builder.BuildTileLayers(tx, 0, ABBox((lo + hi) * 0.5f, (hi - lo) * 0.5f),
                                          {ground.GetMesh()}, {}, {}, data, size),
                  NavTileBuilder::kSuccess);
        // The layers come out as vectors of their own and are moved into the result. The builder's
        // buffer goes only after the split has read it, and with delete[], unlike the tiles of the
        // cache, which go with dtFree.
        for (auto& layer : SplitNavLayers(data, size))
        {
            layers.push_back(std::move(layer));
        }
        delete[] data;
    }
    return layers;
}

// Fixture of a cache that holds the two ground layers, with their references in refs. The cache is
// declared after the allocator and the compressor it gets pointers to, so it is destroyed before
// them.
struct Cache : ::testing::Test
{
    NavLinearAllocator allocator;
    NavPassThroughCompressor compressor;
    NavTileCache cache;
    std::vector<std::vector<uint8_t>> layers = GroundLayers();
    uint32_t refs[2] = {};

    void SetUp() override
    {
        // The loop below and the tests index layers and refs as 0 and 1. A fatal failure here
        // keeps the test body from running with fewer layers.
        ASSERT_EQ(layers.size(), 2u);
        ASSERT_EQ(cache.Init(NavTileCacheParams(), &allocator, &compressor), DT_SUCCESS);
        for (int i = 0; i < 2; ++i)
        {
            ASSERT_EQ(cache.AddTile(layers[i].data(), int(layers[i].size()), &refs[i]), DT_SUCCESS);
        }
    }

    // Runs one update and returns its changes, sorted by tile x.
    std::vector<NavTileChange> Update()
    {
        // The caller owns the data in the returned changes: it either calls Free or passes them to
        // ApplyTileChanges.
        std::vector<NavTileChange> changes;
        EXPECT_TRUE(cache.Update(0.0f, changes));
        // Sorting lets tests address changes by position without relying on the order in which the
        // cache rebuilds its layers.
        std::sort(changes.begin(), changes.end(),
                  [](const NavTileChange& a, const NavTileChange& b) { return a.tileX < b.tileX; });
        return changes;
    }

    // Builds the layer's tile directly, without an update, and returns a copy of its bytes. The
    // tile itself comes from Detour's allocator and is released here, so callers can compare
    // results without owning anything.
    std::vector<uint8_t> Rebuilt(uint32_t ref)
    {
        NavTileChange change;
        EXPECT_EQ(cache.BuildNavMeshTile(ref, change), DT_SUCCESS);
        std::vector<uint8_t> bytes(change.data, change.data + change.dataSize);
        dtFree(change.data);
        return bytes;
    }

    static void Free(std::vector<NavTileChange>& changes)
    {
        // An entry may hold null data, which stands for a tile that lost its ground; dtFree
        // accepts null. Clearing the list afterwards keeps the freed pointers from being used
        // again.
        for (NavTileChange& change : changes)
        {
            dtFree(change.data);
        }
        changes.clear();
    }
};

} // namespace

TEST_F(Cache, LayersAreCheckedBeforeTheyAreKept)
{
    // Returns a copy of layer 0 with some bytes overwritten at an offset, then cut or extended at
    // its end. The sum is done in int because resize may be -1. The offsets follow
    // dtTileCacheLayerHeader: 0 magic, 4 version, 8 tile x, 20 lower bounds, 32 upper bounds, 48
    // width, 51 last used column, 52 first and last used row.
    const auto edited = [this](size_t offset, const void* value, size_t size, int resize = 0)
    {
        std::vector<uint8_t> layer = layers[0];
        std::memcpy(layer.data() + offset, value, size);
        layer.resize(size_t(int(layer.size()) + resize));
        return layer;
    };
    const int otherTile = 7;
    const uint8_t wide = 200;
    const uint8_t pastEdge = 128;
    const uint8_t reversed[] = {20, 10};
    const int badVersion = 2;
    const uint32_t badMagic = 0x12345678;
    // The same number serves two cases. Written as the upper x bound it makes the layer too
    // far-reaching; written as the lower x bound it lies above the upper one.
    const float huge = 3.0e7f;
    // The two cases with a wrong length also move to tile 7, where no layer lies yet, so that only
    // their length can refuse them. The final case is the same move at the right length and is
    // taken. The 40 bytes of the short case end inside the 56-byte header.
    const struct
    {
        const char* name;
        std::vector<uint8_t> layer;
        dtStatus status;
    } cases[] = {
        {"a second layer 0 of tile (0, 0)", layers[0], kFailure},
        {"wrong magic", edited(0, &badMagic, 4), kWrongMagic},
        {"wrong version", edited(4, &badVersion, 4), kWrongVersion},
        {"shorter than its header", std::vector<uint8_t>(layers[0].begin(), layers[0].begin() + 40),
         kInvalid},
        {"wider than the cache's layers", edited(48, &wide, 1), kInvalid},
        {"used columns past its edge", edited(51, &pastEdge, 1), kInvalid},
        {"used rows upside down", edited(52, reversed, 2), kInvalid},
        {"bounds past any world", edited(32, &huge, 4), kInvalid},
        {"bounds inside out", edited(20, &huge, 4), kInvalid},
        {"a byte short", edited(8, &otherTile, 4, -1), kInvalid},
        {"a byte long", edited(8, &otherTile, 4, 1), kInvalid},
        {"another tile", edited(8, &otherTile, 4), DT_SUCCESS},
    };
    // Holds the bytes given to AddTile until the test body ends. When this list grows, its vectors
    // are moved and their buffers stay where they are, so pointers handed out earlier remain
    // valid.
    std::vector<std::vector<uint8_t>> kept;
    test::CapturingEngine log;
    for (const auto& c : cases)
    {
        kept.push_back(c.layer);
        uint32_t ref = 0;
        // Emptied for each case, so the count below covers this call alone: one line for a
        // refusal, none for a layer that is taken.
        log.Clear();
        EXPECT_EQ(cache.AddTile(kept.back().data(), int(kept.back().size()), &ref), c.status) << c.name;
        const auto records = log.Records();
        EXPECT_EQ(records.size(), c.status == DT_SUCCESS ? 0u : 1u) << c.name;
        if (!records.empty())
        {
            EXPECT_NE(records[0].mText.find("Navigation tile layer refused"), std::string::npos) << c.name;
        }
    }
    uint32_t at[NavTileCache::kMaxLayersAt];
    // Tile (0, 0) still has a single layer after the refused duplicate, and tile 7 has just the
    // one of the right length.
    ASSERT_EQ(cache.GetTilesAt(0, 0, at, NavTileCache::kMaxLayersAt), 1);
    EXPECT_EQ(at[0], refs[0]) << "the first layer stays";
    EXPECT_EQ(cache.GetTilesAt(7, 0, at, NavTileCache::kMaxLayersAt), 1);
}

TEST_F(Cache, ReferencesAreSaltedAndStaleOnesRefused)
{
    // A tile reference holds the salt above 12 bits of slot index. Salts start at 1, so slot 0
    // gives 4096 and slot 1 gives 4097.
    EXPECT_EQ(refs[0], (1u << 12) | 0u);
    EXPECT_EQ(refs[1], (1u << 12) | 1u);
    EXPECT_EQ(cache.GetTileRef(1), refs[1]);
    // Slot 2 holds no layer, and 0 is the reference that means none.
    EXPECT_EQ(cache.GetTileRef(2), 0u);

    ASSERT_EQ(cache.RemoveTile(refs[0]), DT_SUCCESS);
    NavTileChange change;
    for (uint32_t stale : {refs[0], 0u, (1u << 12) | 4096u})
    {
        EXPECT_EQ(cache.RemoveTile(stale), kInvalid) << stale;
        EXPECT_EQ(cache.BuildNavMeshTile(stale, change), kInvalid) << stale;
        // A refused build leaves the change as it was constructed, so there is nothing to free.
        EXPECT_EQ(change.data, nullptr);
    }
    // The freed slot comes back first, with the next salt; salts wrap past 20 bits to 1.
    uint32_t ref = 0;
    ASSERT_EQ(cache.AddTile(layers[0].data(), int(layers[0].size()), &ref), DT_SUCCESS);
    EXPECT_EQ(ref, (2u << 12) | 0u);
    // The salt is 2 here, and each removal and new addition raises it by one. After 1048573 rounds
    // it stands at 1048575, the largest value 20 bits hold.
    for (uint32_t salt = 2; salt < (1u << 20) - 1; ++salt)
    {
        ASSERT_EQ(cache.RemoveTile(ref), DT_SUCCESS);
        ASSERT_EQ(cache.AddTile(layers[0].data(), int(layers[0].size()), &ref), DT_SUCCESS);
    }
    EXPECT_EQ(ref >> 12, (1u << 20) - 1);
    ASSERT_EQ(cache.RemoveTile(ref), DT_SUCCESS);
    ASSERT_EQ(cache.AddTile(layers[0].data(), int(layers[0].size()), &ref), DT_SUCCESS);
    // The wrap skips salt 0, because salt 0 with slot 0 would give reference 0, which means no
    // tile. The result equals the very first reference of this slot.
    EXPECT_EQ(ref, (1u << 12) | 0u);
}

TEST_F(Cache, ObstacleRecordsGrowByAQuarterUpToTheirAddressableCount)
{
    std::vector<uint32_t> made;
    // Capacity grows only when a record is needed beyond it, by a quarter rounded down: 16 + 4 =
    // 20, 20 + 5 = 25, 25 + 6 = 31, 31 + 7 = 38. The pairs probe both sides of a step, such as 16
    // obstacles in 16 records and 17 in 20.
    const struct
    {
        uint32_t adds;
        uint32_t capacity;
    } steps[] = {{16, 16}, {17, 20}, {20, 20}, {21, 25}, {26, 31}, {32, 38}};
    for (const auto& step : steps)
    {
        while (made.size() < step.adds)
        {
            uint32_t ref = 0;
            // No obstacle is removed and no update runs in this test, so each addition needs a
            // record of its own.
            ASSERT_EQ(cache.AddObstacle(Vec3(200.0f, 0.0f, 200.0f), 1.0f, 2.0f, &ref), DT_SUCCESS);
            made.push_back(ref);
        }
        EXPECT_EQ(cache.GetObstacleCapacity(), step.capacity) << step.adds << " obstacles";
    }
    while (made.size() < NavTileCache::kMaxObstacles)
    {
        uint32_t ref = 0;
        ASSERT_EQ(cache.AddObstacle(Vec3(200.0f, 0.0f, 200.0f), 1.0f, 2.0f, &ref), DT_SUCCESS);
        made.push_back(ref);
    }
    // An obstacle reference holds the salt above 16 bits of record index. The first record is
    // index 0 and the last is 0xffff, the highest index those bits can express, which is why the
    // records stop growing there.
    EXPECT_EQ(made.front(), 1u << 16);
    EXPECT_EQ(made.back(), (1u << 16) | 0xffffu);
    uint32_t ref = 0;
    EXPECT_EQ(cache.AddObstacle(Vec3(), 1.0f, 2.0f, &ref), kOutOfMemory);
    // With every record in use this still reports the bad arguments and not the lack of room:
    // arguments are checked before a record is looked for.
    EXPECT_EQ(cache.AddConvexObstacle(Vec3(), nullptr, 0, 2.0f, &ref), kInvalid);
    // Sorted only now, since the checks of the first and last reference above depend on the order
    // of creation. std::unique finds equal neighbours, so it needs sorted input.
    std::sort(made.begin(), made.end());
    EXPECT_EQ(std::unique(made.begin(), made.end()), made.end()) << "no two obstacles share a record";
}

TEST_F(Cache, ObstaclesRebuildExactlyTheLayersTheyTouchAndTheirRemovalRestoresThem)
{
    // The tiles as they are built without obstacles. Later rebuilds are compared with them byte
    // for byte, which also requires that a rebuild of the same layer gives the same bytes.
    const std::vector<uint8_t> plain[] = {Rebuilt(refs[0]), Rebuilt(refs[1])};
    // The square runs from x = 30 to 34 and so straddles the tile edge at 32. The cylinder of the
    // other case, at x = 10 with radius 2, stays between 8 and 12, within tile 0.
    const Vec3 square[] = {Vec3(30.0f, 0.0f, 14.0f), Vec3(30.0f, 0.0f, 18.0f), Vec3(34.0f, 0.0f, 18.0f),
                           Vec3(34.0f, 0.0f, 14.0f)};
    const struct
    {
        const char* name;
        bool box;
        std::vector<int> tiles;
    } cases[] = {{"a cylinder inside tile 0", false, {0}}, {"a box across the tile edge", true, {0, 1}}};
    for (const auto& c : cases)
    {
        uint32_t ref = 0;
        ASSERT_EQ(c.box ? cache.AddConvexObstacle(Vec3(32.0f, 0.0f, 16.0f), square, 4, 2.0f, &ref)
                        : cache.AddObstacle(Vec3(10.0f, 0.0f, 10.0f), 2.0f, 2.0f, &ref),
                  DT_SUCCESS);
        // Adding only queues the obstacle. The update rebuilds the touched layers and then marks
        // it processed.
        EXPECT_EQ(cache.GetObstacle(ref)->state, NavTileCache::kProcessing);
        std::vector<NavTileChange> added = Update();
        EXPECT_EQ(cache.GetObstacle(ref)->state, NavTileCache::kProcessed);
        ASSERT_EQ(added.size(), c.tiles.size()) << c.name;
        for (size_t i = 0; i < added.size(); ++i)
        {
            EXPECT_EQ(added[i].tileX, c.tiles[i]) << c.name;
            ASSERT_NE(added[i].data, nullptr) << c.name;
            EXPECT_NE(std::vector<uint8_t>(added[i].data, added[i].data + added[i].dataSize),
                      plain[c.tiles[i]])
                << c.name << ": the obstacle changes its tile";
        }
        Free(added);

        ASSERT_EQ(cache.RemoveObstacle(ref), DT_SUCCESS);
        std::vector<NavTileChange> removed = Update();
        EXPECT_EQ(cache.GetObstacle(ref), nullptr) << "the record's salt moved on";
        // Removal rebuilds the same layers as the addition did. Getting the plain bytes back shows
        // that the obstacle marked a working copy and left the stored layer alone.
        ASSERT_EQ(removed.size(), c.tiles.size()) << c.name;
        for (size_t i = 0; i < removed.size(); ++i)
        {
            EXPECT_EQ(std::vector<uint8_t>(removed[i].data, removed[i].data + removed[i].dataSize),
                      plain[c.tiles[i]])
                << c.name << ": removal restores the tile";
        }
        Free(removed);
    }
    // Nothing pending: no changes; removing reference 0 asks for nothing.
    EXPECT_EQ(cache.RemoveObstacle(0), DT_SUCCESS);
    EXPECT_TRUE(Update().empty());
}

TEST_F(Cache, ObstaclesWiderThanTheWorldTouchEveryLayerAndThoseItCannotRasteriseAreRefused)
{
    // Each spans millions of tile places and covers both layers whole: both rebuild with no
    // ground left. The bound only catches a walk over every place.
    const Vec3 corners[] = {Vec3(-1e6f, -10.0f, -1e6f), Vec3(-1e6f, -10.0f, 1e6f), Vec3(1e6f, -10.0f, 1e6f),
                            Vec3(1e6f, -10.0f, -1e6f)};
    const struct
    {
        const char* name;
        bool box;
    } wide[] = {{"a cylinder of radius 1e8", false}, {"a square of side 2e6", true}};
    for (const auto& c : wide)
    {
        uint32_t ref = 0;
        // Both shapes stand at -10 and are 20 high, so the ground at height 0 lies inside their
        // vertical range.
        ASSERT_EQ(c.box ? cache.AddConvexObstacle(Vec3(0.0f, -10.0f, 0.0f), corners, 4, 20.0f, &ref)
                        : cache.AddObstacle(Vec3(10.0f, -10.0f, 10.0f), 1e8f, 20.0f, &ref),
                  DT_SUCCESS)
            << c.name;
        std::vector<NavTileChange> changes;
        test::EndsWithin(std::chrono::minutes(2), c.name, [&] { changes = Update(); });
        // The obstacle records the layers it touches, which are the two that exist, however many
        // tile places it spans.
        EXPECT_EQ(cache.GetObstacle(ref)->touchedCount, 2) << c.name;
        ASSERT_EQ(changes.size(), 2u) << c.name;
        EXPECT_EQ(changes[0].data, nullptr) << c.name;
        EXPECT_EQ(changes[1].data, nullptr) << c.name;
        Free(changes);
        // Removed before the next case, which would otherwise find both layers already covered and
        // prove nothing about its own shape.
        ASSERT_EQ(cache.RemoveObstacle(ref), DT_SUCCESS);
        changes = Update();
        Free(changes);
    }

    // Not a number, infinite, or reaching past what the cells of a layer can count in int.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // 3e38 is finite and just below the largest float, about 3.4e38, so a check for infinity alone
    // would let it pass. Among the radii, 1e8 is accepted above and 1e9 is refused here, so the
    // limit lies between them.
    const Vec3 far[] = {Vec3(0.0f, 0.0f, 0.0f), Vec3(3e38f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, 1.0f)};
    const Vec3 odd[] = {Vec3(0.0f, 0.0f, 0.0f), Vec3(1.0f, nan, 0.0f), Vec3(0.0f, 0.0f, 1.0f)};
    const struct
    {
        const char* name;
        Vec3 position;
        float radius;
        float height;
        const Vec3* vertices; // a polygon of three, or a cylinder
    } refused[] = {
        {"a radius not a number", Vec3(10.0f, 0.0f, 10.0f), nan, 2.0f, nullptr},
        {"an infinite radius", Vec3(10.0f, 0.0f, 10.0f), inf, 2.0f, nullptr},
        {"a radius of 3e38", Vec3(10.0f, 0.0f, 10.0f), 3e38f, 2.0f, nullptr},
        {"a radius of 1e9", Vec3(10.0f, 0.0f, 10.0f), 1e9f, 2.0f, nullptr},
        {"a height of -3e38", Vec3(10.0f, 0.0f, 10.0f), 1.0f, -3e38f, nullptr},
        {"a position at 3e38", Vec3(3e38f, 0.0f, 10.0f), 1.0f, 2.0f, nullptr},
        {"a vertex at 3e38", Vec3(), 0.0f, 2.0f, far},
        {"a vertex not a number", Vec3(), 0.0f, 2.0f, odd},
        {"a polygon's height not a number", Vec3(), 0.0f, nan, corners},
    };
    for (const auto& c : refused)
    {
        // The start value 7 shows that a refused call does not write its output reference.
        uint32_t ref = 7;
        EXPECT_EQ(c.vertices != nullptr ? cache.AddConvexObstacle(c.position, c.vertices, 3, c.height, &ref)
                                        : cache.AddObstacle(c.position, c.radius, c.height, &ref),
                  kInvalid)
            << c.name;
        EXPECT_EQ(ref, 7u) << c.name;
    }
    // Nothing is left queued by the refused calls, so the update has no layer to rebuild.
    EXPECT_TRUE(Update().empty());
}

TEST_F(Cache, ObstacleOffEveryLayerWaitsUntilSomeLayerIsRebuilt)
{
    uint32_t away = 0;
    // This obstacle lies far from both tiles. The first update finds no layer for it, so it
    // reports no change and leaves the obstacle in its processing state. The rebuild caused by the
    // second one, over tile 1, is what moves both on.
    ASSERT_EQ(cache.AddObstacle(Vec3(500.0f, 0.0f, 500.0f), 1.0f, 2.0f, &away), DT_SUCCESS);
    EXPECT_TRUE(Update().empty());
    EXPECT_EQ(cache.GetObstacle(away)->state, NavTileCache::kProcessing);
    uint32_t near = 0;
    ASSERT_EQ(cache.AddObstacle(Vec3(40.0f, 0.0f, 10.0f), 1.0f, 2.0f, &near), DT_SUCCESS);
    std::vector<NavTileChange> changes = Update();
    EXPECT_EQ(changes.size(), 1u);
    Free(changes);
    EXPECT_EQ(cache.GetObstacle(away)->state, NavTileCache::kProcessed);
    // A reference to a record never handed out is skipped, not freed twice.
    EXPECT_EQ(cache.RemoveObstacle((1u << 16) | 5u), DT_SUCCESS);
    EXPECT_TRUE(Update().empty());
}

TEST_F(Cache, BuiltTilesAreAcceptedAndQueriedAndAnEmptiedLayerRemovesItsTile)
{
    auto mesh = MakeTileNavMesh();
    std::vector<NavTileChange> changes;
    for (int tx = 0; tx < 2; ++tx)
    {
        // Each call appends to the same list, which therefore holds one change per tile
        // afterwards.
        ASSERT_EQ(cache.BuildNavMeshTilesAt(tx, 0, changes), DT_SUCCESS);
    }
    ASSERT_EQ(changes.size(), 2u);
    // Hands the built tiles to the mesh. The test does not free their data after this call, in
    // contrast to changes that are only inspected.
    NavTileCache::ApplyTileChanges(*mesh, changes);
    EXPECT_NE(mesh->getTileRefAt(0, 0, 0), 0u);
    EXPECT_NE(mesh->getTileRefAt(1, 0, 0), 0u);

    dtNavMeshQuery query;
    ASSERT_EQ(query.init(mesh.get(), 2048), DT_SUCCESS);
    dtQueryFilter filter;
    const float extents[] = {1.0f, 2.0f, 1.0f};
    const float from[] = {5.0f, 0.0f, 16.0f};
    const float to[] = {60.0f, 0.0f, 16.0f};
    dtPolyRef start = 0, end = 0;
    float nearest[3];
    ASSERT_EQ(query.findNearestPoly(from, extents, &filter, &start, nearest), DT_SUCCESS);
    ASSERT_EQ(query.findNearestPoly(to, extents, &filter, &end, nearest), DT_SUCCESS);
    // findNearestPoly also succeeds when no polygon lies within the extents and then leaves the
    // reference 0, so the status alone does not show that a polygon was found.
    ASSERT_NE(start, 0u);
    ASSERT_NE(end, 0u);
    dtPolyRef path[64];
    int count = 0;
    // findPath also succeeds with a partial path that ends at the nearest polygon it could reach.
    // Comparing the last polygon with the wanted end is what proves the path complete.
    ASSERT_TRUE(dtStatusSucceed(query.findPath(start, end, from, to, &filter, path, &count, 64)));
    EXPECT_EQ(path[count - 1], end) << "the path crosses into tile 1";

    // A polygon over the whole of tile 0 leaves its layer without ground.
    const Vec3 cover[] = {Vec3(-2.0f, -1.0f, -2.0f), Vec3(-2.0f, -1.0f, 34.0f), Vec3(31.95f, -1.0f, 34.0f),
                          Vec3(31.95f, -1.0f, -2.0f)};
    uint32_t ref = 0;
    ASSERT_EQ(cache.AddConvexObstacle(Vec3(14.5f, -1.0f, 16.0f), cover, 4, 4.0f, &ref), DT_SUCCESS);
    changes = Update();
    // Only a first change is required, and sorting makes it that of tile 0. Whether the
    // neighbouring layer is rebuilt as well is left open.
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes[0].tileX, 0);
    EXPECT_EQ(changes[0].tileY, 0);
    EXPECT_EQ(changes[0].layer, 0);
    EXPECT_EQ(changes[0].data, nullptr);
    // A change without data removes the tile at its place, so tile 0 disappears from the mesh
    // while tile 1 stays.
    NavTileCache::ApplyTileChanges(*mesh, changes);
    EXPECT_EQ(mesh->getTileRefAt(0, 0, 0), 0u);
    EXPECT_NE(mesh->getTileRefAt(1, 0, 0), 0u);
}

// A stored layer may claim bounds narrower than its cells, but its polygons lie where the cells
// are: the tile's bounds hold every vertex of it, and a layer stored as built, or wider, keeps the
// bounds it stores.
TEST(NavTileCacheBounds, ATileHoldsItsPolygonsWhateverBoundsItsLayerStores)
{
    // The share scales the stored extent from its lower bound. For an extent of 32, a share of
    // 0.25 puts the upper bound 8 past the lower one, 0 makes both equal, and 2 puts it 64 past.
    // The cells themselves stay unchanged.
    const struct
    {
        const char* what;
        int axis;
        float share; // of the stored extent along the axis
    } cases[] = {
        {"as built", 0, 1.0f},       {"narrower in x", 0, 0.25f},
        {"narrower in z", 2, 0.25f}, {"as high as its bottom", 1, 0.0f},
        {"wider in z", 2, 2.0f},
    };
    const std::vector<uint8_t> built = GroundLayers()[0];
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        NavLinearAllocator allocator;
        NavPassThroughCompressor compressor;
        NavTileCache cache;
        ASSERT_EQ(cache.Init(NavTileCacheParams(), &allocator, &compressor), DT_SUCCESS);
        std::vector<uint8_t> layer = built;
        dtTileCacheLayerHeader stored;
        std::memcpy(&stored, layer.data(), sizeof stored);
        stored.bmax[c.axis] = stored.bmin[c.axis] + (stored.bmax[c.axis] - stored.bmin[c.axis]) * c.share;
        std::memcpy(layer.data(), &stored, sizeof stored);
        uint32_t ref = 0;
        ASSERT_EQ(cache.AddTile(layer.data(), int(layer.size()), &ref), DT_SUCCESS);
        NavTileChange change;
        ASSERT_EQ(cache.BuildNavMeshTile(ref, change), DT_SUCCESS);
        ASSERT_NE(change.data, nullptr);
        const auto* tile = reinterpret_cast<const dtMeshHeader*>(change.data);
        // In a Detour tile the vertices follow the header, whose size is rounded up to 4 bytes.
        // They are stored as x, y and z floats in world units, so they compare directly with the
        // bounds.
        const auto* verts = reinterpret_cast<const float*>(change.data + dtAlign4(sizeof(dtMeshHeader)));
        ASSERT_GT(tile->vertCount, 0);
        for (int i = 0; i < tile->vertCount; ++i)
        {
            for (int axis = 0; axis < 3; ++axis)
            {
                EXPECT_GE(verts[i * 3 + axis], tile->bmin[axis]) << i << " " << axis;
                EXPECT_LE(verts[i * 3 + axis], tile->bmax[axis]) << i << " " << axis;
            }
        }
        // Bounds as built or wider must come through exactly. The narrowed ones are left out
        // because the tile has to widen them to hold its vertices.
        if (c.share >= 1.0f)
        {
            for (int axis = 0; axis < 3; ++axis)
            {
                EXPECT_EQ(tile->bmin[axis], stored.bmin[axis]);
                EXPECT_EQ(tile->bmax[axis], stored.bmax[axis]);
            }
        }
        dtFree(change.data);
    }
}

namespace
{

// Scratch memory that refuses the allocation of the given number (counted from 0 since the last
// reset), as a full block would.
class RefusingAllocator : public NavLinearAllocator
{
public:
    // The count restarts with each reset, so a chosen number is refused once after every reset.
    // The refused flag is left set, because a reset may follow the refusal before the test gets to
    // read the flag.
    void reset() override
    {
        NavLinearAllocator::reset();
        calls = 0;
    }
    void* alloc(size_t size) override
    {
        // The call is counted even when it is refused, so the next one goes through. With refuse
        // at -1 no call matches, since the count starts at 0.
        if (calls++ == refuse)
        {
            refused = true;
            return nullptr;
        }
        return NavLinearAllocator::alloc(size);
    }

    int refuse = -1;
    int calls = 0;
    bool refused = false;
};

} // namespace

TEST(NavTileCacheMemory, ARebuildThatRunsOutOfScratchMemoryKeepsEveryTileAsItWas)
{
    RefusingAllocator allocator;
    NavPassThroughCompressor compressor;
    NavTileCache cache;
    std::vector<std::vector<uint8_t>> layers = GroundLayers();
    ASSERT_EQ(cache.Init(NavTileCacheParams(), &allocator, &compressor), DT_SUCCESS);
    for (std::vector<uint8_t>& layer : layers)
    {
        uint32_t ref = 0;
        ASSERT_EQ(cache.AddTile(layer.data(), int(layer.size()), &ref), DT_SUCCESS);
    }
    auto mesh = MakeTileNavMesh();
    std::vector<NavTileChange> changes;
    for (int tx = 0; tx < 2; ++tx)
    {
        ASSERT_EQ(cache.BuildNavMeshTilesAt(tx, 0, changes), DT_SUCCESS);
    }
    NavTileCache::ApplyTileChanges(*mesh, changes);

    // An obstacle inside tile (1, 0) rebuilds that layer alone; each round refuses one more of
    // the rebuild's allocations, until one runs through.
    for (int refuse = 0; refuse < 1000; ++refuse)
    {
        SCOPED_TRACE(refuse);
        // Read again each round, because the removal at the end of the previous round gave tile
        // (1, 0) a new tile. A Detour tile reference carries a salt, so equal references mean the
        // same tile and not a replacement at the same place.
        const dtTileRef before[2] = {mesh->getTileRefAt(0, 0, 0), mesh->getTileRefAt(1, 0, 0)};
        ASSERT_NE(before[0], 0u);
        ASSERT_NE(before[1], 0u);
        uint32_t obstacle = 0;
        ASSERT_EQ(cache.AddObstacle(Vec3(48.0f, 0.0f, 16.0f), 2.0f, 2.0f, &obstacle), DT_SUCCESS);
        // Refusal is switched on only around this one update. Adding the obstacle before it and
        // cleaning up after it run with memory as usual.
        allocator.refuse = refuse;
        allocator.refused = false;
        changes.clear();
        const bool built = cache.Update(0.0f, changes);
        allocator.refuse = -1;
        // No allocation was refused, so the rebuild makes no more than this many after a reset and
        // has run through whole. Its change was not given to the mesh and is freed here, and the
        // test is done.
        if (!allocator.refused)
        {
            EXPECT_TRUE(built);
            ASSERT_EQ(changes.size(), 1u);
            EXPECT_EQ(changes[0].tileX, 1);
            EXPECT_NE(changes[0].data, nullptr);
            Cache::Free(changes);
            break;
        }
        EXPECT_FALSE(built);
        for (const NavTileChange& change : changes)
        {
            EXPECT_EQ(change.tileX, 1) << "only the rebuilt layer may change";
        }
        // Whatever the failed update reported is applied as a caller would do it. The references
        // below must still be the old ones, so a failed build must not be reported as an emptied
        // tile.
        NavTileCache::ApplyTileChanges(*mesh, changes);
        EXPECT_EQ(mesh->getTileRefAt(0, 0, 0), before[0]);
        EXPECT_EQ(mesh->getTileRefAt(1, 0, 0), before[1]) << "the layer keeps its old tile";

        ASSERT_EQ(cache.RemoveObstacle(obstacle), DT_SUCCESS);
        changes.clear();
        // With refusal off, this update must finish the leftover work and the removal, so the next
        // round starts without obstacles and with both tiles in the mesh.
        ASSERT_TRUE(cache.Update(0.0f, changes));
        NavTileCache::ApplyTileChanges(*mesh, changes);
    }
}

TEST(NavTileCacheGeometry, PointInPolygonAndConvexMarking)
{
    const float square[] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 2.0f, 2.0f, 0.0f, 2.0f, 2.0f, 0.0f, 0.0f};
    const struct
    {
        float x, z;
        bool inside;
    } points[] = {{1.0f, 1.0f, true},
                  {3.0f, 1.0f, false},
                  {-0.5f, 1.0f, false},
                  {1.0f, 2.5f, false},
                  {0.1f, 1.9f, true}};
    for (const auto& p : points)
    {
        const float point[] = {p.x, 0.0f, p.z};
        EXPECT_EQ(NavTileCache::PointInPolygonXZ(4, square, point), p.inside) << p.x << "," << p.z;
    }

    // A 4 x 4 layer of cells 1 wide at heights 0 and 5 alternating by row: the square marks
    // the cells whose centre it holds and whose height lies in its range.
    dtTileCacheLayerHeader header{};
    header.width = 4;
    header.height = 4;
    uint8_t heights[16], areas[16];
    for (int i = 0; i < 16; ++i)
    {
        // Rows 0 and 2 lie at height 0, rows 1 and 3 at height 5.
        heights[i] = (i / 4) % 2 == 0 ? 0 : 5;
        areas[i] = 63;
    }
    dtTileCacheLayer layer{};
    layer.header = &header;
    layer.heights = heights;
    layer.areas = areas;
    const float origin[] = {0.0f, 0.0f, 0.0f};
    ASSERT_EQ(NavTileCache::MarkConvexArea(layer, origin, 1.0f, 1.0f, square, 4, 2.0f), DT_SUCCESS);
    for (int i = 0; i < 16; ++i)
    {
        // The square from 0 to 2 holds the centres 0.5 and 1.5 in both directions, which are
        // columns 0 and 1 of rows 0 and 1. Row 1 lies at height 5, above the range from 0 to 2, so
        // only cells 0 and 1 are cleared.
        const bool marked = i % 4 < 2 && i / 4 == 0;
        EXPECT_EQ(areas[i], marked ? 0 : 63) << "cell " << i;
    }
    // A triangle from x = 10 to 12 misses the layer, which ends at 4. That is a success with
    // nothing to mark, not an error.
    const float away[] = {10.0f, 0.0f, 0.0f, 10.0f, 0.0f, 2.0f, 12.0f, 0.0f, 2.0f};
    ASSERT_EQ(NavTileCache::MarkConvexArea(layer, origin, 1.0f, 1.0f, away, 3, 2.0f), DT_SUCCESS);
}

TEST(NavTileCacheInit, SmallSaltsAreRefused)
{
    NavLinearAllocator allocator;
    NavPassThroughCompressor compressor;
    NavTileCache cache;
    NavTileCacheParams params;
    std::vector<std::vector<uint8_t>> layers = GroundLayers();
    // The cache is first set up and used successfully, so that the failed second Init can be seen
    // to drop the earlier slots. The layer offered after it belongs to another tile than the one
    // added here, so it cannot be refused as a duplicate.
    ASSERT_EQ(cache.Init(NavTileCacheParams(), &allocator, &compressor), DT_SUCCESS);
    ASSERT_EQ(cache.AddTile(layers[0].data(), int(layers[0].size()), nullptr), DT_SUCCESS);
    params.maxTiles = 1 << 23; // 23 tile bits leave 9 salt bits
    EXPECT_EQ(cache.Init(params, &allocator, &compressor), kInvalid);
    // Refused before any slot was made, and the earlier slots are gone: no layer finds a place.
    EXPECT_EQ(cache.AddTile(layers[1].data(), int(layers[1].size()), nullptr), kOutOfMemory);
}

TEST(NavTileScratch, AllocatorAndCompressorStayInsideTheirBuffers)
{
    NavLinearAllocator allocator;
    // The block holds 0x20000 bytes. After 0x1ff00 of them, 0x101 is one too many and is refused
    // without using anything up, so 0x100 still fits and fills the block exactly.
    EXPECT_NE(allocator.alloc(0x1ff00), nullptr);
    EXPECT_EQ(allocator.alloc(0x101), nullptr);
    EXPECT_NE(allocator.alloc(0x100), nullptr);
    allocator.reset();
    // The high-water mark outlives the reset, while the space itself is free again: the next
    // allocation takes the whole block.
    EXPECT_EQ(allocator.GetHighWater(), 0x20000u);
    EXPECT_NE(allocator.alloc(0x20000), nullptr);

    NavPassThroughCompressor compressor;
    const uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t out[8] = {};
    int written = 0;
    // Eight bytes do not fit into seven, so the copy is refused. The compressor passes bytes
    // through unchanged, so its output is as long as its input.
    EXPECT_EQ(compressor.decompress(in, 8, out, 7, &written), kInvalid);
    EXPECT_EQ(compressor.compress(in, 8, out, 8, &written), DT_SUCCESS);
    EXPECT_EQ(written, 8);
    EXPECT_EQ(std::memcmp(in, out, 8), 0);
}

// A 4 x 4 layer of tile (5, 5) without ground: every rebuild of it is quick and yields no
// polygons, so an obstacle record can be cycled through every salt.
TEST(NavTileCacheSalts, ObstacleSaltsWrapTo1AfterTheirLargest)
{
    // A 56-byte header and three grids of 16 one-byte cells make 104 bytes, or 26 words. Words
    // rather than bytes give the header the alignment its ints and floats need.
    std::vector<uint32_t> words((56 + 3 * 16) / 4, 0);
    dtTileCacheLayerHeader header{};
    header.magic = DT_TILECACHE_MAGIC;
    header.version = DT_TILECACHE_VERSION;
    header.tx = 5;
    header.ty = 5;
    // Tile 5 starts at 5 * 32 = 160 along both axes, and the obstacle at 160.5 stands inside this
    // layer's bounds.
    header.bmin[0] = header.bmin[2] = 160.0f;
    header.bmax[0] = header.bmax[2] = 161.0f;
    header.bmax[1] = 1.0f;
    header.width = header.height = 4;
    // The last used column and row are inclusive, so 3 covers the full width of 4.
    header.maxx = header.maxy = 3;
    std::memcpy(words.data(), &header, sizeof header);
    NavLinearAllocator allocator;
    NavPassThroughCompressor compressor;
    NavTileCache cache;
    ASSERT_EQ(cache.Init(NavTileCacheParams(), &allocator, &compressor), DT_SUCCESS);
    ASSERT_EQ(cache.AddTile(reinterpret_cast<unsigned char*>(words.data()), int(words.size() * 4), nullptr),
              DT_SUCCESS);

    std::vector<NavTileChange> changes;
    uint32_t ref = 0;
    // Each round uses up one salt of record 0: the obstacle is added, processed, removed and
    // released by the second update. Without that second update the record would still be taken
    // and the next obstacle would get another one.
    for (uint32_t salt = 1; salt <= 0xffffu; ++salt)
    {
        ASSERT_EQ(cache.AddObstacle(Vec3(160.5f, 0.0f, 160.5f), 0.5f, 1.0f, &ref), DT_SUCCESS);
        ASSERT_EQ(ref, salt << 16) << "record 0 comes back each time";
        ASSERT_TRUE(cache.Update(0.0f, changes));
        ASSERT_EQ(cache.RemoveObstacle(ref), DT_SUCCESS);
        ASSERT_TRUE(cache.Update(0.0f, changes));
        // Update appends to the list, so it holds one rebuild for the addition and one for the
        // removal.
        ASSERT_EQ(changes.size(), 2u);
        ASSERT_EQ(changes[0].data, nullptr) << "a layer without ground rebuilds to nothing";
        changes.clear();
    }
    ASSERT_EQ(cache.AddObstacle(Vec3(160.5f, 0.0f, 160.5f), 0.5f, 1.0f, &ref), DT_SUCCESS);
    // After salt 0xffff comes 1 and not 0, because salt 0 with record 0 would give reference 0,
    // which RemoveObstacle takes as no obstacle.
    EXPECT_EQ(ref, 1u << 16);
}
