#include "nav/pathfinder.h"

#include "engine/math/abbox.h"
#include "engine/math/intvec3.h"
#include "engine/math/obbox.h"
#include "fixtures/endswithin.h"
#include "fixtures/enginefixture.h"
#include "lib/navground.h"
#include "nav/navmanager.h"
#include "nav/navtilebuilder.h"
#include "ui/debugrendermanager.h"
#include "world/level.h"
#include "world/region.h"
#include "world/world.h"

#include <recastnavigation/DetourCommon.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include <recastnavigation/DetourTileCacheBuilder.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

using namespace GAME;

TEST(PathFinder, ObstaclesAreQueuedWithTheirIdsAndAppliedInOrder)
{
    PathFinder paths;
    // Cylinders stand on their base, at least 3 high, and reach half as high again.
    const unsigned low = paths.AddObstacle(Vec3(1, 10, 2), 0.5f, 1.0f);
    const unsigned tall = paths.AddObstacle(Vec3(0, 0, 0), 2.0f, 8.0f);
    EXPECT_EQ(low, 1u);
    EXPECT_EQ(tall, 2u);
    EXPECT_EQ(paths.GetObstacle(low), nullptr); // queued until the update
    paths.RemoveObstacle(tall);
    paths.RemoveObstacle(77);
    paths.Update();
    ASSERT_NE(paths.GetObstacle(low), nullptr);
    EXPECT_EQ(paths.GetObstacle(low)->position, Vec3(1, 8.5f, 2));
    EXPECT_EQ(paths.GetObstacle(low)->height, 4.5f);
    EXPECT_EQ(paths.GetObstacle(low)->radius, 0.5f);
    EXPECT_EQ(paths.GetObstacle(low)->vertexCount, 0);
    EXPECT_EQ(paths.GetObstacle(tall), nullptr);
    EXPECT_EQ(paths.GetNumObstacles(), 1u);
}

TEST(PathFinder, BoxObstaclesAreTheirFourHorizontalCornersAndVerticalRange)
{
    PathFinder paths;
    OBBox box;
    box.center = Vec3(10, 5, 20);
    box.halfExtents = Vec3(2, 1, 3);
    const unsigned id = paths.AddObstacle(box);
    paths.Update();
    const NavObstacleDesc* obstacle = paths.GetObstacle(id);
    ASSERT_NE(obstacle, nullptr);
    EXPECT_EQ(obstacle->vertexCount, 4);
    EXPECT_EQ(obstacle->position, Vec3(10, 3, 20));
    EXPECT_EQ(obstacle->height, 3.0f);
    const Vec3 corners[4] = {Vec3(8, 3, 17), Vec3(12, 3, 17), Vec3(12, 3, 23), Vec3(8, 3, 23)};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(obstacle->vertices[i], corners[i]) << i;
    }
}

namespace
{

// Until the queued work has run and its results are handed over.
void Drain(PathFinder& paths)
{
    paths.Update();
    while (!paths.IsWorkComplete())
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        paths.Update();
    }
    paths.Update();
}

// The pathing blob of a region from (x0, 0) to (x1, 32) on a flat floor at height 0 that reaches
// on into its neighbours, as a level's build sees its neighbours' ground.
std::vector<uint8_t> FloorBlob(float x0, float x1)
{
    NavGround ground;
    ground.AddQuad(x0 - 8, -8, x1 + 8, 40, 0);
    return BuildNavBlob(ground, Vec3(x0, -1, 0), Vec3(x1, 1, 32));
}

// A 32 x 32 region of the world whose level carries `blob` as its pathing data.
Region* RegionWithData(World& world, const char* name, const IntVec3& offset,
                       const std::vector<uint8_t>& blob)
{
    const Vec3 half(16, 8, 16);
    Region* region = world.GetRegion(world.AddRegion(name, offset, ABBox(half, half), RegionId()));
    region->SetLevel(new Level(region));
    region->GetLevelPtr()->SetNavigationData(blob.data(), unsigned(blob.size()));
    return region;
}

// Whether an error line holding the text reaches the log files (the "Release" category): the
// uncategorised log writes nothing.
bool LoggedToFiles(const test::CapturingEngine& engine, const char* text)
{
    for (const auto& record : engine.Records())
    {
        if (record.mCategory == gLogRelease && record.mPriority == kLogError &&
            record.mText.find(text) != std::string::npos)
        {
            return true;
        }
    }
    return false;
}

int TilesAt(PathFinder& paths, int x, int y)
{
    const dtMeshTile* tiles[64];
    return static_cast<const dtNavMesh*>(paths.GetNavMesh())->getTilesAt(x, y, tiles, 64);
}

// The straight path's corners between two world points, 0 when no path reaches the end.
int Corners(PathFinder& paths, const Vec3& from, const Vec3& to, float* length = nullptr)
{
    dtNavMeshQuery* query = paths.GetQuery();
    const float extents[3] = {1, 3, 1};
    dtPolyRef start = 0;
    dtPolyRef end = 0;
    float a[3], b[3];
    query->findNearestPoly(&from.x, extents, &paths.GetFilter(), &start, a);
    query->findNearestPoly(&to.x, extents, &paths.GetFilter(), &end, b);
    if (start == 0 || end == 0)
    {
        return 0;
    }
    dtPolyRef polys[256];
    int count = 0;
    const dtStatus status = query->findPath(start, end, a, b, &paths.GetFilter(), polys, &count, 256);
    if (dtStatusFailed(status) || dtStatusDetail(status, DT_PARTIAL_RESULT) || count == 0)
    {
        return 0;
    }
    float corners[64 * 3];
    int cornerCount = 0;
    query->findStraightPath(a, b, polys, count, corners, nullptr, nullptr, &cornerCount, 64);
    if (length != nullptr)
    {
        *length = 0;
        for (int i = 1; i < cornerCount; ++i)
        {
            *length += dtVdist(&corners[(i - 1) * 3], &corners[i * 3]);
        }
    }
    return cornerCount;
}

} // namespace

TEST(PathFinder, NeighbouringRegionsLoadOnTheWorkerAndJoinAtTheirSeam)
{
    PathFinder paths;
    const std::vector<uint8_t> west = FloorBlob(0, 32);
    const std::vector<uint8_t> east = FloorBlob(32, 64);
    const IntVec3 westOffset(0, 0, 0);
    const IntVec3 eastOffset(32, 0, 0);
    paths.AddData(&westOffset, west.data(), int(west.size()), "west");
    paths.AddData(&eastOffset, east.data(), int(east.size()), "east");
    EXPECT_FALSE(paths.IsNavDataLoaded(west.data())) << "loaded by the worker, seen after an update";
    EXPECT_FALSE(paths.IsWorkComplete());
    Drain(paths);
    EXPECT_TRUE(paths.HasNavMeshTiles(west.data()));
    EXPECT_TRUE(paths.HasNavMeshTiles(east.data()));
    EXPECT_EQ(paths.GetNumSectionsLoaded(), 2u);
    EXPECT_EQ(paths.GetNumSectionsWithTiles(), 2u);
    EXPECT_EQ(TilesAt(paths, 0, 0), 1);
    EXPECT_EQ(TilesAt(paths, 1, 0), 1);
    float length = 0;
    EXPECT_EQ(Corners(paths, Vec3(2, 0, 16), Vec3(62, 0, 16), &length), 2) << "straight across the seam";
    EXPECT_NEAR(length, 60.0f, 0.5f);

    // An unknown key changes nothing; a known one takes its region's tiles away.
    int unknown = 0;
    paths.RemoveData(&unknown);
    Drain(paths);
    EXPECT_EQ(paths.GetNumSectionsLoaded(), 2u);
    EXPECT_EQ(TilesAt(paths, 1, 0), 1);
    paths.RemoveData(east.data());
    Drain(paths);
    EXPECT_FALSE(paths.IsNavDataLoaded(east.data()));
    EXPECT_FALSE(paths.HasNavMeshTiles(east.data()));
    EXPECT_EQ(TilesAt(paths, 1, 0), 0);
    EXPECT_EQ(TilesAt(paths, 0, 0), 1);
    EXPECT_EQ(Corners(paths, Vec3(2, 0, 16), Vec3(62, 0, 16)), 0);

    // The same key loaded again replaces its section instead of doubling its tiles.
    paths.AddData(&westOffset, west.data(), int(west.size()), "west");
    Drain(paths);
    EXPECT_EQ(TilesAt(paths, 0, 0), 1);
    EXPECT_EQ(paths.GetNumSectionsLoaded(), 1u);
    EXPECT_EQ(paths.GetTileCount(), 1u);
}

TEST(PathFinder, RefusedBlobsSettleButNeverCountAsLoaded)
{
    const std::vector<uint8_t> good = FloorBlob(0, 32);
    // Appended after the good blob's one tile: a second tile whose layer runs past it, and a tile
    // of one layer the tile cache refuses (four bytes, no layer header).
    const std::vector<uint32_t> layerPastItsTile = {8, 0xffff, 0};
    const std::vector<uint32_t> refusedLayer = {8, 4, 0};
    struct Case
    {
        const char* what;
        size_t at; // a u32 to change, or the length to cut to
        uint32_t value;
        bool cut;
        IntVec3 offset;
        const char* logged;
        size_t secondAt = 0; // a second u32 to change, when not 0
        uint32_t secondValue = 0;
        std::vector<uint32_t> appended = {};
        bool onlyAppended = false; // the good blob's own tile record emptied
    };
    const Case cases[] = {
        {"shorter than a header", 23, 0, true, IntVec3(0, 0, 0), nullptr},
        {"wrong magic", 0, 0x44485451u, false, IntVec3(0, 0, 0), "is invalid!"},
        {"another version", 4, 2, false, IntVec3(0, 0, 0), "is old version (2)! (Current version is 1)"},
        {"elsewhere", 0, NavTileBuilder::kMagic, false, IntVec3(100000, 0, 0), "has an invalid location!"},
        {"a tile running past the end", 30, 0, true, IntVec3(0, 0, 0), "running past"},
        {"a layer running past its tile", 28, 0xffff, false, IntVec3(0, 0, 0), "running past"},
        // Bad records refuse the whole blob, also when a good tile comes first.
        {"a good tile, then a layer running past its tile", 0, NavTileBuilder::kMagic, false,
         IntVec3(0, 0, 0), "has a layer running past its tile", 0, 0, layerPastItsTile},
        // A header and records the reader takes, without a layer the tile cache keeps.
        {"no layer the cache keeps", 0, NavTileBuilder::kMagic, false, IntVec3(0, 0, 0), "gives no tile", 0,
         0, refusedLayer, true},
        // The stored tile range, which sizes the list of built tiles and bounds the building loop.
        {"last x at the largest int", 16, 0x7fffffffu, false, IntVec3(0, 0, 0), "invalid tile range!"},
        {"last y at the largest int", 20, 0x7fffffffu, false, IntVec3(0, 0, 0), "invalid tile range!"},
        {"last x below the first", 16, 0xffffffffu, false, IntVec3(0, 0, 0), "invalid tile range!"},
        {"last y below the first", 20, 0xffffffffu, false, IntVec3(0, 0, 0), "invalid tile range!"},
        {"over 4096 tiles", 16, 4096, false, IntVec3(0, 0, 0), "invalid tile range!"},
        {"over 4096 tiles in two directions", 16, 64, false, IntVec3(0, 0, 0), "invalid tile range!", 20, 64},
        {"from a negative offset to the largest int", 8, 0xfffffffeu, false, IntVec3(-64, 0, 0),
         "invalid tile range!", 16, 0x7fffffffu},
    };
    for (const Case& c : cases)
    {
        test::CapturingEngine engine;
        PathFinder paths;
        std::vector<uint8_t> blob = good;
        if (c.onlyAppended)
        {
            blob.resize(NavTileBuilder::kHeaderSize);
            blob.insert(blob.end(), 4, 0);
        }
        if (c.cut)
        {
            blob.resize(c.at);
        }
        else
        {
            std::memcpy(blob.data() + c.at, &c.value, sizeof c.value);
        }
        if (c.secondAt != 0)
        {
            std::memcpy(blob.data() + c.secondAt, &c.secondValue, sizeof c.secondValue);
        }
        for (uint32_t word : c.appended)
        {
            blob.insert(blob.end(), reinterpret_cast<const uint8_t*>(&word),
                        reinterpret_cast<const uint8_t*>(&word) + sizeof word);
        }
        paths.AddData(&c.offset, blob.data(), int(blob.size()), "bad");
        Drain(paths);
        // Refused data counts as a loaded section once an update has passed, so that a wait for it
        // ends; it gave the mesh nothing.
        EXPECT_TRUE(paths.IsNavDataLoaded(blob.data())) << c.what << ": a wait for it ends";
        EXPECT_FALSE(paths.HasNavMeshTiles(blob.data())) << c.what;
        EXPECT_EQ(paths.GetNumSectionsLoaded(), 1u) << c.what;
        EXPECT_EQ(paths.GetNumSectionsWithTiles(), 0u) << c.what;
        EXPECT_EQ(TilesAt(paths, 0, 0), 0) << c.what;
        EXPECT_EQ(paths.GetTileCount(), 0u) << c.what;
        if (c.logged != nullptr)
        {
            EXPECT_TRUE(LoggedToFiles(engine, c.logged)) << c.what;
        }
        // Refused, it holds no place in the tile cache: the good blob loads in its stead.
        paths.AddData(&c.offset, good.data(), int(good.size()), "good");
        paths.RemoveData(blob.data());
        Drain(paths);
        EXPECT_FALSE(paths.IsNavDataLoaded(blob.data())) << c.what << ": removed";
        // Its first tile, 0, lies within the reach of a region at every offset here but the far one.
        EXPECT_TRUE(paths.IsNavDataLoaded(good.data())) << c.what;
        EXPECT_EQ(paths.HasNavMeshTiles(good.data()), std::abs(c.offset.x) < int(Region::kMaxCoordinate))
            << c.what;
    }

    // An empty blob settles as well.
    PathFinder paths;
    const uint8_t empty[1] = {};
    const IntVec3 origin(0, 0, 0);
    paths.AddData(&origin, empty, 0, "empty");
    Drain(paths);
    EXPECT_TRUE(paths.IsNavDataLoaded(empty));
    EXPECT_FALSE(paths.HasNavMeshTiles(empty));
}

TEST(PathFinder, ABlobLoadsWhenItsFirstTileLiesWithinItsRegionsReach)
{
    // A blob starts at the tile holding its level's minimum, which lies anywhere within
    // Region::kMaxCoordinate (1280 tiles) of its region's origin, before the origin's tile too.
    const struct
    {
        const char* what;
        IntVec3 offset;
        Vec3 lo, hi; // the build's bounds
        bool loaded;
    } cases[] = {
        {"a level a tile before its region's, which lies along +x and +z", IntVec3(64, 0, 96),
         Vec3(20, -1, 50), Vec3(60, 1, 60), true},
        {"the same along -x and -z", IntVec3(-100, 0, -36), Vec3(-150, -1, -70), Vec3(-110, 1, -60), true},
        {"ground each side of 0", IntVec3(0, 0, 0), Vec3(-20, -1, -20), Vec3(20, 1, 20), true},
        {"a first tile at the offset divided by 32, truncated, as levels were stored", IntVec3(-100, 0, -100),
         Vec3(-96, -1, -96), Vec3(-60, 1, -88), true},
        // Tile -1284 holds -100 - 40960; tile 1276 holds -100 + 40960.
        {"the farthest first tile back along x", IntVec3(-100, 0, 0), Vec3(-41088, -1, 0), Vec3(-41048, 1, 8),
         true},
        {"one tile further back", IntVec3(-100, 0, 0), Vec3(-41120, -1, 0), Vec3(-41080, 1, 8), false},
        {"the farthest first tile out along z", IntVec3(0, 0, -100), Vec3(0, -1, 40832), Vec3(40, 1, 40840),
         true},
        {"one tile further out", IntVec3(0, 0, -100), Vec3(0, -1, 40864), Vec3(40, 1, 40872), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        NavGround ground;
        ground.AddQuad(c.lo.x - 8, c.lo.z - 8, c.hi.x + 8, c.hi.z + 8, 0);
        const std::vector<uint8_t> blob = BuildNavBlob(ground, c.lo, c.hi);
        ASSERT_FALSE(blob.empty());
        test::CapturingEngine engine;
        PathFinder paths;
        paths.AddData(&c.offset, blob.data(), int(blob.size()), "near");
        Drain(paths);
        EXPECT_TRUE(paths.IsNavDataLoaded(blob.data()));
        EXPECT_EQ(paths.HasNavMeshTiles(blob.data()), c.loaded);
        EXPECT_EQ(engine.LoggedAnywhere("has an invalid location!"), !c.loaded);
        const Vec3 from(c.lo.x + 4, 0, c.lo.z + 4);
        const Vec3 to(c.hi.x - 4, 0, c.hi.z - 4);
        EXPECT_EQ(Corners(paths, from, to) >= 2, c.loaded);
    }
}

TEST(PathFinder, BlobsAtTheEdgesOfWhatItHoldsLoadAndAnswerPaths)
{
    // A range of 4096 tiles, and single tiles at the last places within the tile cache's reach
    // on either side (tile -31250 starts at -1e6, tile 31249 ends at 1e6).
    const struct
    {
        const char* what;
        Vec3 lo, hi; // the build's bounds
        IntVec3 offset;
        unsigned tiles;
    } cases[] = {
        {"64 x 64 tiles", Vec3(0, -1, 0), Vec3(2048, 1, 2048), IntVec3(0, 0, 0), 4096},
        {"the last tile along +x", Vec3(999968, -1, 0), Vec3(1000000, 1, 32), IntVec3(999968, 0, 0), 1},
        {"the last tile along -z", Vec3(0, -1, -1000000), Vec3(32, 1, -999968), IntVec3(0, 0, -1000000), 1},
    };
    for (const auto& c : cases)
    {
        NavGround ground;
        ground.AddQuad(c.lo.x - 8, c.lo.z - 8, c.lo.x + 40, c.lo.z + 40, 0);
        const std::vector<uint8_t> blob = BuildNavBlob(ground, c.lo, c.hi);
        ASSERT_FALSE(blob.empty()) << c.what;
        uint32_t range[4];
        std::memcpy(range, blob.data() + 8, sizeof range);
        EXPECT_EQ(uint64_t(int32_t(range[2]) - int32_t(range[0]) + 1) *
                      (int32_t(range[3]) - int32_t(range[1]) + 1),
                  c.tiles)
            << c.what;
        PathFinder paths;
        paths.AddData(&c.offset, blob.data(), int(blob.size()), "edge");
        Drain(paths);
        EXPECT_TRUE(paths.HasNavMeshTiles(blob.data())) << c.what;
        const Vec3 inside = c.lo + Vec3(4, 0, 4);
        EXPECT_GE(Corners(paths, inside + Vec3(0, 0, 0), inside + Vec3(20, 0, 20)), 2) << c.what;
    }
}

TEST(PathFinder, RemovingABlobClearsEveryPlaceAnObstaclesRebuildGaveATile)
{
    // Two tiles of floor; the second tile's layer either has its west half walkable in single
    // cells of a checkerboard, more regions than a layer holds, so that its build fails on load,
    // or stands in a blob whose stored range ends at the first tile. A box over that west half,
    // committed, rebuilds the second tile's layer.
    const std::vector<uint8_t> floor = FloorBlob(0, 64);
    const auto tiles = SplitNavTiles(floor.data(), floor.size());
    ASSERT_EQ(tiles.size(), 2u);
    std::vector<uint8_t> east = SplitNavLayers(tiles[1].data(), tiles[1].size()).at(0);
    dtTileCacheLayerHeader header{};
    std::memcpy(&header, east.data(), sizeof header);
    ASSERT_EQ(header.tx, 1);
    const auto record = [](std::vector<uint8_t>& blob, const std::vector<uint8_t>& bytes)
    {
        const uint32_t size = uint32_t(bytes.size());
        blob.insert(blob.end(), reinterpret_cast<const uint8_t*>(&size),
                    reinterpret_cast<const uint8_t*>(&size) + sizeof size);
        blob.insert(blob.end(), bytes.begin(), bytes.end());
    };
    const auto tileOf = [&record](const std::vector<uint8_t>& layer)
    {
        std::vector<uint8_t> tile;
        record(tile, layer);
        return tile;
    };
    std::vector<uint8_t> checkered = east;
    uint8_t* areas = checkered.data() + sizeof header + size_t(header.width) * header.height;
    for (int z = 0; z < header.height; ++z)
    {
        for (int x = 0; x < header.width / 2; ++x)
        {
            areas[z * header.width + x] = (x + z) % 2 == 0 ? 1 : 0;
        }
    }
    std::vector<uint8_t> failing(floor.begin(), floor.begin() + NavTileBuilder::kHeaderSize);
    record(failing, tiles[0]);
    record(failing, tileOf(checkered));
    std::vector<uint8_t> beyond(floor.begin(), floor.begin() + NavTileBuilder::kHeaderSize);
    const uint32_t lastX = 0;
    std::memcpy(beyond.data() + 16, &lastX, sizeof lastX);
    record(beyond, tiles[0]);
    record(beyond, tileOf(east));
    // A layer of the second tile the tile cache refuses, for its magic.
    std::vector<uint8_t> foreign = east;
    foreign[0] ^= 0xFF;
    std::vector<uint8_t> refused(floor.begin(), floor.begin() + NavTileBuilder::kHeaderSize);
    record(refused, tiles[0]);
    record(refused, tileOf(foreign));

    const struct
    {
        const char* what;
        const std::vector<uint8_t>& blob;
        const char* logged;
        int rebuilt; // the second tile's tiles with the box in place
    } cases[] = {
        {"a layer whose build fails on load", failing, "Failed to build nav mesh tile at 1, 0!", 1},
        // Refused: the cache keeps no layer the blob's removal would not clear.
        {"a layer past the stored range", beyond, "has a layer outside its tile range", 0},
        {"a layer the tile cache refuses", refused, "Failed to add pathing data for 'east'!", 0},
    };
    for (const auto& c : cases)
    {
        test::CapturingEngine engine;
        PathFinder paths;
        const IntVec3 offset(0, 0, 0);
        paths.AddData(&offset, c.blob.data(), int(c.blob.size()), "east");
        Drain(paths);
        ASSERT_TRUE(paths.IsNavDataLoaded(c.blob.data())) << c.what;
        // In the log files, as every refusal of the blob's bytes is.
        EXPECT_TRUE(LoggedToFiles(engine, c.logged)) << c.what;
        EXPECT_EQ(TilesAt(paths, 0, 0), 1) << c.what;
        EXPECT_EQ(TilesAt(paths, 1, 0), 0) << c.what;
        OBBox box;
        box.center = Vec3(40, 0, 16);
        box.halfExtents = Vec3(8.5f, 2, 17);
        const unsigned obstacle = paths.AddObstacle(box);
        Drain(paths);
        EXPECT_EQ(TilesAt(paths, 1, 0), c.rebuilt) << c.what;
        paths.RemoveData(c.blob.data());
        Drain(paths);
        EXPECT_EQ(TilesAt(paths, 0, 0), 0) << c.what;
        EXPECT_EQ(TilesAt(paths, 1, 0), 0) << c.what << ": the removed blob left a tile";
        paths.RemoveObstacle(obstacle);
        Drain(paths);
        EXPECT_EQ(TilesAt(paths, 1, 0), 0) << c.what;
    }
}

TEST(PathFinder, ObstacleBatchesAreCommittedOnceAndDetourThePath)
{
    PathFinder paths;
    const std::vector<uint8_t> west = FloorBlob(0, 32);
    const IntVec3 offset(0, 0, 0);
    paths.AddData(&offset, west.data(), int(west.size()), "west");
    Drain(paths);
    const Vec3 from(2, 0, 16), to(30, 0, 16);
    float straight = 0;
    ASSERT_EQ(Corners(paths, from, to, &straight), 2);

    const unsigned id = paths.AddObstacle(Vec3(16, 0, 16), 3.0f, 2.0f);
    EXPECT_EQ(id, 1u) << "ids are issued at once";
    EXPECT_FALSE(paths.IsWorkComplete()) << "queued, with its commit appended by the next update";
    Drain(paths);
    float around = 0;
    EXPECT_GT(Corners(paths, from, to, &around), 2);
    EXPECT_GT(around, straight + 0.5f);

    paths.RemoveObstacle(id);
    Drain(paths);
    float again = 0;
    EXPECT_EQ(Corners(paths, from, to, &again), 2);
    EXPECT_NEAR(again, straight, 0.01f);
}

TEST(PathFinder, AnObstacleWiderThanTheWorldIsCommittedPromptlyOverTheTilesItCovers)
{
    const std::vector<uint8_t> floor = FloorBlob(0, 32);
    OBBox box;
    box.center = Vec3(16, 0, 16);
    box.halfExtents = Vec3(1e7f, 1e7f, 1e7f);
    const struct
    {
        const char* what;
        std::function<unsigned(PathFinder&)> add;
    } cases[] = {
        {"a cylinder of radius 1e8",
         [](PathFinder& paths) { return paths.AddObstacle(Vec3(16, 0, 16), 1e8f, 2); }},
        {"a box of half extents 1e7", [&box](PathFinder& paths) { return paths.AddObstacle(box); }},
    };
    for (const auto& c : cases)
    {
        auto paths = std::make_unique<PathFinder>();
        const IntVec3 offset(0, 0, 0);
        paths->AddData(&offset, floor.data(), int(floor.size()), "floor");
        Drain(*paths);
        ASSERT_EQ(TilesAt(*paths, 0, 0), 1) << c.what;
        EXPECT_NE(c.add(*paths), 0u) << c.what;
        int tiles = -1;
        // The commit, and stopping the worker with a second one queued, end long before the
        // bound: the tile places such an obstacle spans are far more than the cache's slots.
        test::EndsWithin(std::chrono::minutes(2), c.what,
                         [&]
                         {
                             Drain(*paths);
                             tiles = TilesAt(*paths, 0, 0);
                             c.add(*paths);
                             paths->Update();
                             paths.reset();
                         });
        EXPECT_EQ(tiles, 0) << c.what << ": the floor is covered, and its tile goes";
    }
}

TEST(PathFinder, AnObstacleTheTileCacheCannotHoldIsRefusedAtOnce)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const auto boxOf = [](const Vec3& center, const Vec3& halfExtents, const Vec3& xAxis)
    {
        OBBox box;
        box.center = center;
        box.halfExtents = halfExtents;
        box.xAxis = xAxis;
        return box;
    };
    const struct
    {
        const char* what;
        std::function<unsigned(PathFinder&)> add;
    } cases[] = {
        {"a radius not a number",
         [&](PathFinder& paths) { return paths.AddObstacle(Vec3(16, 0, 16), nan, 2); }},
        {"an infinite radius", [&](PathFinder& paths) { return paths.AddObstacle(Vec3(16, 0, 16), inf, 2); }},
        {"a height not a number",
         [&](PathFinder& paths) { return paths.AddObstacle(Vec3(16, 0, 16), 1, nan); }},
        {"a position not a number",
         [&](PathFinder& paths) { return paths.AddObstacle(Vec3(nan, 0, 16), 1, 2); }},
        {"a radius of 3e38", [](PathFinder& paths) { return paths.AddObstacle(Vec3(16, 0, 16), 3e38f, 2); }},
        {"a position at -3e38",
         [](PathFinder& paths) { return paths.AddObstacle(Vec3(-3e38f, 0, 16), 1, 2); }},
        {"a box's half extent not a number", [&](PathFinder& paths)
         { return paths.AddObstacle(boxOf(Vec3(16, 0, 16), Vec3(1, nan, 1), Vec3(1, 0, 0))); }},
        {"a box's axis not a number", [&](PathFinder& paths)
         { return paths.AddObstacle(boxOf(Vec3(16, 0, 16), Vec3(1, 1, 1), Vec3(nan, 0, 0))); }},
        {"a box of half extents 3e38", [&](PathFinder& paths)
         { return paths.AddObstacle(boxOf(Vec3(16, 0, 16), Vec3(3e38f, 3e38f, 3e38f), Vec3(1, 0, 0))); }},
    };
    for (const auto& c : cases)
    {
        test::CapturingEngine engine;
        PathFinder paths;
        EXPECT_EQ(c.add(paths), 0u) << c.what;
        EXPECT_TRUE(paths.IsWorkComplete()) << c.what << ": nothing is queued";
        paths.Update();
        EXPECT_EQ(paths.GetNumObstacles(), 0u) << c.what;
        EXPECT_TRUE(engine.Logged("refused: not a number, or reaching beyond the world")) << c.what;
        EXPECT_EQ(paths.AddObstacle(Vec3(16, 0, 16), 1, 2), 1u)
            << c.what << ": the first id goes to the next";
    }
}

TEST(PathFinder, AnObstacleTheWorkerTookBeforeAnyUpdateIsStillCommitted)
{
    PathFinder paths;
    const std::vector<uint8_t> west = FloorBlob(0, 32);
    const IntVec3 offset(0, 0, 0);
    paths.AddData(&offset, west.data(), int(west.size()), "west");
    // The update wakes the worker for the section; the obstacle queued behind it is taken by the
    // same wake-up, with no update between to append its commit.
    paths.Update();
    paths.AddObstacle(Vec3(16, 0, 16), 3.0f, 2.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(paths.IsWorkComplete()) << "an obstacle change without its commit is work still to do";
    Drain(paths);
    EXPECT_GT(Corners(paths, Vec3(2, 0, 16), Vec3(30, 0, 16)), 2);
}

TEST(PathFinder, CleanupWaitsForQueuedWorkOutsideTheEditor)
{
    NavManager manager;
    PathFinder& paths = *manager.GetPathFinder();
    const std::vector<uint8_t> west = FloorBlob(0, 32);
    const IntVec3 offset(0, 0, 0);
    paths.AddData(&offset, west.data(), int(west.size()), "west");
    paths.AddObstacle(Vec3(16, 0, 16), 1.0f, 2.0f);
    test::CapturingEngine engine;
    // The editor keeps working while it cleans up: nothing is waited for.
    engine.SetEditorMode(true);
    manager.Cleanup();
    EXPECT_FALSE(paths.IsWorkComplete());
    EXPECT_FALSE(paths.IsNavDataLoaded(west.data()));
    engine.SetEditorMode(false);
    manager.Cleanup();
    EXPECT_TRUE(paths.IsWorkComplete());
    EXPECT_TRUE(paths.IsNavDataLoaded(west.data()));
    EXPECT_EQ(TilesAt(paths, 0, 0), 1);
}

TEST(PathFinder, StoppingRunsTheQueuedCommandsFirst)
{
    // Ten sections queued and never woken by an update: the stopping worker still reads each,
    // so every bad one leaves its line in the log files.
    test::CapturingEngine engine;
    std::vector<std::vector<uint8_t>> blobs(10, std::vector<uint8_t>(24, 0));
    {
        PathFinder paths;
        for (auto& blob : blobs)
        {
            const IntVec3 offset(0, 0, 0);
            paths.AddData(&offset, blob.data(), int(blob.size()), "queued");
        }
    }
    int read = 0;
    for (const auto& record : engine.Records())
    {
        read +=
            record.mCategory == gLogRelease && record.mText.find("'queued' is invalid") != std::string::npos;
    }
    EXPECT_EQ(read, 10);
}

TEST(PathFinder, EveryLayerOfATileBecomesAMeshTile)
{
    NavGround floors;
    floors.AddQuad(0, 0, 20, 32, 0);
    floors.AddQuad(4, 4, 28, 16, 4);
    NavTileBuilder builder;
    void* data = nullptr;
    unsigned size = 0;
    ASSERT_EQ(builder.BuildPathingData(Vec3(0, -1, 0), Vec3(32, 10, 32), {floors.GetMesh()}, {}, {}, {}, data,
                                       size),
              NavTileBuilder::kSuccess);
    std::vector<uint8_t> blob(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    delete[] static_cast<uint8_t*>(data);
    PathFinder paths;
    const IntVec3 offset(0, 0, 0);
    paths.AddData(&offset, blob.data(), int(blob.size()), "floors");
    Drain(paths);
    EXPECT_EQ(TilesAt(paths, 0, 0), 2);
}

TEST(PathFinder, VisualizedNavDataWaitsForQueuedWorkAndIsEmptyForDataThatNeverCame)
{
    NavManager manager;
    PathFinder& paths = *manager.GetPathFinder();
    World world;
    const std::vector<uint8_t> west = FloorBlob(0, 32);
    const std::vector<uint8_t> east = FloorBlob(32, 64);
    Region* loaded = RegionWithData(world, "loaded", IntVec3(0, 0, 0), west);
    Region* missing = RegionWithData(world, "missing", IntVec3(32, 0, 0), east);
    paths.AddData(&loaded->GetOffsetFromWorld(), loaded->GetLevelPtr()->GetNavigationData(), int(west.size()),
                  "loaded");

    // Queued work is waited for, without an update of the caller's.
    mem::vector<Vec3> triangles;
    paths.VisualizeNavData(loaded, triangles);
    ASSERT_FALSE(triangles.empty());
    EXPECT_EQ(triangles.size() % 3, 0u);
    for (const Vec3& point : triangles)
    {
        EXPECT_TRUE(point.x >= -0.01f && point.x <= 32.01f && point.z >= -0.01f && point.z <= 32.01f);
    }
    mem::vector<Vec3> none;
    paths.VisualizeNavData(missing, none);
    EXPECT_TRUE(none.empty());
    world.Unload();
    manager.Cleanup();
}

TEST(PathFinder, VisualizedNavDataCoversEveryTileOfTheBlobWhereverItStarts)
{
    // Levels whose ground starts before their region's origin, or whose region lies at negative
    // offsets: the blob starts at the tile holding the minimum, rounded down. Beside each, a
    // neighbour's blob starts at the next tile, which the view leaves to the neighbour.
    const struct
    {
        const char* what;
        IntVec3 offset;
        Vec3 lo, hi; // the build's bounds, tiles from floor(lo / 32) to ceil(hi / 32) - 1
    } cases[] = {
        {"ground each side of 0", IntVec3(0, 0, 0), Vec3(-20, -1, -20), Vec3(20, 1, 20)},
        {"a region at negative offsets", IntVec3(-100, 0, -36), Vec3(-150, -1, -70), Vec3(-110, 1, -60)},
        {"a region along +x whose level starts a tile before it", IntVec3(64, 0, 96), Vec3(20, -1, 50),
         Vec3(60, 1, 60)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        NavManager manager;
        PathFinder& paths = *manager.GetPathFinder();
        World world;
        const float firstX = std::floor(c.lo.x / 32) * 32;
        const float firstZ = std::floor(c.lo.z / 32) * 32;
        const float endX = std::ceil(c.hi.x / 32) * 32;
        const float endZ = std::ceil(c.hi.z / 32) * 32;
        NavGround ground;
        ground.AddQuad(firstX - 8, firstZ - 8, endX + 8, endZ + 8, 0);
        const std::vector<uint8_t> blob = BuildNavBlob(ground, c.lo, c.hi);
        ASSERT_FALSE(blob.empty());
        Region* region = RegionWithData(world, "here", c.offset, blob);
        paths.AddData(&region->GetOffsetFromWorld(), region->GetLevelPtr()->GetNavigationData(),
                      int(blob.size()), "here");
        NavGround beside;
        beside.AddQuad(endX - 8, firstZ - 8, endX + 40, endZ + 8, 0);
        const std::vector<uint8_t> neighbour =
            BuildNavBlob(beside, Vec3(endX, -1, c.lo.z), Vec3(endX + 32, 1, c.hi.z));
        ASSERT_FALSE(neighbour.empty());
        Region* next = RegionWithData(world, "beside", IntVec3(int(endX), 0, c.offset.z), neighbour);
        paths.AddData(&next->GetOffsetFromWorld(), next->GetLevelPtr()->GetNavigationData(),
                      int(neighbour.size()), "beside");
        Drain(paths);
        ASSERT_TRUE(paths.IsNavDataLoaded(region->GetLevelPtr()->GetNavigationData()));
        ASSERT_TRUE(paths.IsNavDataLoaded(next->GetLevelPtr()->GetNavigationData()));

        mem::vector<Vec3> triangles;
        paths.VisualizeNavData(region, triangles);
        ASSERT_FALSE(triangles.empty());
        Vec3 low(1e9f, 0, 1e9f);
        Vec3 high(-1e9f, 0, -1e9f);
        for (const Vec3& point : triangles)
        {
            low = Vec3(std::min(low.x, point.x), 0, std::min(low.z, point.z));
            high = Vec3(std::max(high.x, point.x), 0, std::max(high.z, point.z));
        }
        // Every tile of the blob, from its first to its last along each axis, and nothing beside.
        EXPECT_NEAR(low.x, firstX, 1.0f);
        EXPECT_NEAR(low.z, firstZ, 1.0f);
        EXPECT_NEAR(high.x, endX, 1.0f);
        EXPECT_NEAR(high.z, endZ, 1.0f);
        world.Unload();
        manager.Cleanup();
    }
}

namespace
{

// Holds the worker inside the first command that logs `text` until the test releases it: the
// engine's log is called from the worker thread in the middle of that command.
class HoldingEngine : public test::CapturingEngine
{
public:
    explicit HoldingEngine(const char* text) : mText(text) {}
    using CapturingEngine::Log;
    void Log(LogPriority, const char* format, ...) const override
    {
        char line[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        if (std::strstr(line, mText) != nullptr && !entered.GetSignaled())
        {
            entered.SetSignaled();
            release.Wait(30000);
        }
    }

    mutable Event entered{false};
    mutable Event release{false};

private:
    const char* mText;
};

std::vector<const DebugRenderManager::Line*> LinesOf(const mem::vector<DebugRenderManager::Line>& lines,
                                                     const Color& color)
{
    std::vector<const DebugRenderManager::Line*> found;
    for (const DebugRenderManager::Line& line : lines)
    {
        if (line.color == color)
        {
            found.push_back(&line);
        }
    }
    return found;
}

} // namespace

TEST(PathFinder, WorkIsNotCompleteWhileACommandRuns)
{
    HoldingEngine engine("is invalid");
    PathFinder paths;
    std::vector<uint8_t> junk(64, 0x5A);
    const IntVec3 offset(0, 0, 0);
    paths.AddData(&offset, junk.data(), int(junk.size()), "junk");
    EXPECT_FALSE(paths.IsWorkComplete()) << "queued";
    paths.Update();
    ASSERT_TRUE(engine.entered.Wait(30000));
    // The queue is empty now, but its command has not finished.
    EXPECT_FALSE(paths.IsWorkComplete()) << "running";
    engine.release.SetSignaled();
    Drain(paths);
    EXPECT_TRUE(paths.IsWorkComplete());
}

TEST(PathFinder, DebugDrawingShowsBlockedPointsOutlinesAndObstaclesInTheRegionsFrame)
{
    test::CapturingEngine engine;
    NavManager manager;
    PathFinder& paths = *manager.GetPathFinder();
    World world;
    const std::vector<uint8_t> east = FloorBlob(32, 64);
    Region* region = RegionWithData(world, "east", IntVec3(32, 0, 0), east);
    paths.AddData(&region->GetOffsetFromWorld(), east.data(), int(east.size()), "east");
    paths.GetBlockedPoints().push_back({40.0f, 0.5f, 10.0f, 1.5f});
    paths.AddObstacle(Vec3(48, 0, 16), 1.0f, 2.0f);
    OBBox box;
    box.center = Vec3(56, 1, 8);
    box.halfExtents = Vec3(1, 1, 1);
    paths.AddObstacle(box);
    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    // Before its tiles arrive the region has no outlines; the update that brings them redraws them.
    debug->ClearQueue();
    paths.DebugRender(region);
    EXPECT_TRUE(LinesOf(debug->GetQueuedLines(), Color(1, 1, 1, 1)).empty());
    EXPECT_TRUE(LinesOf(debug->GetQueuedLines(), Color(0.5f, 0.5f, 0.5f, 1)).empty());
    Drain(paths);

    debug->ClearQueue();
    paths.DebugRender(region);

    const mem::vector<DebugRenderManager::Circle>& circles = debug->GetQueuedCircles();
    ASSERT_EQ(circles.size(), 1u);
    EXPECT_EQ(circles[0].region, region);
    EXPECT_EQ(circles[0].centre, Vec3(8, 0.5f, 10));
    EXPECT_EQ(circles[0].radius, 1.5f);
    EXPECT_EQ(circles[0].color, Color(1.0f, 0.5f, 0.0f, 1.0f));

    const Color red(1, 0, 0, 1);
    const mem::vector<DebugRenderManager::Cylinder>& cylinders = debug->GetQueuedCylinders();
    ASSERT_EQ(cylinders.size(), 1u);
    EXPECT_EQ(cylinders[0].base, Vec3(16, -1.5f, 16));
    EXPECT_EQ(cylinders[0].radius, 1.0f);
    EXPECT_EQ(cylinders[0].height, 4.5f);
    EXPECT_EQ(cylinders[0].color, red);

    const mem::vector<DebugRenderManager::Line>& lines = debug->GetQueuedLines();
    // The box: a bottom edge, a top edge and an upright per corner, in the region's frame.
    const std::vector<const DebugRenderManager::Line*> boxLines = LinesOf(lines, red);
    ASSERT_EQ(boxLines.size(), 12u);
    for (const DebugRenderManager::Line* line : boxLines)
    {
        EXPECT_TRUE(line->from.x >= 23 && line->from.x <= 25 && line->to.x >= 23 && line->to.x <= 25);
    }
    // The region's polygon outlines: closed, in its frame, walkable ones white, the rest grey.
    const size_t white = LinesOf(lines, Color(1, 1, 1, 1)).size();
    const size_t grey = LinesOf(lines, Color(0.5f, 0.5f, 0.5f, 1)).size();
    EXPECT_GE(white + grey, 3u);
    EXPECT_EQ(white + grey + boxLines.size(), lines.size());
    for (const DebugRenderManager::Line& line : lines)
    {
        EXPECT_EQ(line.region, region);
        EXPECT_TRUE(line.from.x >= -0.01f && line.from.x <= 32.01f && line.to.z >= -0.01f &&
                    line.to.z <= 32.01f)
            << line.from.x << ", " << line.to.z;
    }

    // Drawing again reuses the outlines; another region rebuilds them (none without its data).
    debug->ClearQueue();
    paths.DebugRender(nullptr);
    EXPECT_EQ(LinesOf(debug->GetQueuedLines(), Color(1, 1, 1, 1)).size(), 0u);
    debug->ClearQueue();
    world.Unload();
    manager.Cleanup();
}

TEST(PathFinder, AHighlightedPolygonIsOutlinedInItsColourAndItsNeighboursInBlue)
{
    test::CapturingEngine engine;
    PathFinder paths;
    const std::vector<uint8_t> west = FloorBlob(0, 32);
    const IntVec3 offset(0, 0, 0);
    paths.AddData(&offset, west.data(), int(west.size()), "west");
    Drain(paths);
    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    debug->ClearQueue();

    const Color green(0, 1, 0, 1);
    paths.DebugHighlightPoly(WorldVec3(nullptr, Vec3(16, 0, 16)), green);
    const mem::vector<DebugRenderManager::Line>& lines = debug->GetQueuedLines();
    const std::vector<const DebugRenderManager::Line*> outline = LinesOf(lines, green);
    ASSERT_GE(outline.size(), 3u);
    for (size_t i = 0; i < outline.size(); ++i)
    {
        EXPECT_EQ(outline[i]->to, outline[(i + 1) % outline.size()]->from) << "a closed loop, edge " << i;
    }
    EXPECT_GE(LinesOf(lines, Color(0, 0, 1, 1)).size(), outline.size());
    EXPECT_EQ(LinesOf(lines, Color(0, 0, 1, 1)).size() + outline.size(), lines.size());

    // Off the mesh nothing is drawn.
    debug->ClearQueue();
    paths.DebugHighlightPoly(WorldVec3(nullptr, Vec3(200, 0, 200)), green);
    EXPECT_TRUE(debug->GetQueuedLines().empty());
}
