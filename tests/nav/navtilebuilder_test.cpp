// The pathing blob of a level: its tile range and records, the layers each tile holds, which
// faces become ground, the checkerboard areas and the carving of boxes out of the heightfield.
#include "nav/navtilebuilder.h"

#include "engine/math/abbox.h"
#include "engine/math/obbox.h"
#include "fixtures/enginefixture.h"
#include "lib/navground.h"
#include "nav/navmesh.h"

#include <recastnavigation/DetourTileCacheBuilder.h>
#include <recastnavigation/Recast.h>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

using namespace GAME;

namespace
{

// Outcome of one build with the blob copied into a vector, so a test can read it after the builder
// is gone and has no buffer to free.
struct Built
{
    int result = 0;
    std::vector<uint8_t> bytes;
    // Stays true unless the builder hands back a buffer. A build can succeed and still give none,
    // so tests check this apart from result.
    bool null = true;

    // Reads a word in host byte order at a byte offset. The offset is not checked: at + 4 must lie
    // within bytes, so call this only once null is known to be false. Copying avoids any demand on
    // alignment.
    uint32_t U32(size_t at) const
    {
        uint32_t value = 0;
        std::memcpy(&value, bytes.data() + at, sizeof value);
        return value;
    }
};

// Runs a fresh builder with its default settings, so no test inherits configuration from another.
// The pointer starts null because that is how a build without a blob is recognised afterwards.
Built Build(const Vec3& lo, const Vec3& hi, const std::vector<NavMesh*>& meshes,
            const std::vector<OBBox>& boxes = {}, const std::vector<NavArea>& areas = {})
{
    NavTileBuilder builder;
    void* data = nullptr;
    unsigned size = 0;
    Built built;
    built.result = builder.BuildPathingData(lo, hi, meshes, boxes, areas, {}, data, size);
    if (data != nullptr)
    {
        built.null = false;
        built.bytes.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        // The caller owns the returned buffer, which is released as an array of uint8_t once its
        // bytes are copied.
        delete[] static_cast<uint8_t*>(data);
    }
    return built;
}

// Copies the header out instead of casting the byte pointer. The layer must hold at least a whole
// header, so callers check for an empty layer first.
dtTileCacheLayerHeader HeaderOf(const std::vector<uint8_t>& layer)
{
    dtTileCacheLayerHeader header{};
    std::memcpy(&header, layer.data(), sizeof header);
    return header;
}

// The area of layer cell (x, z): the grids follow the 56-byte header, heights first.
uint8_t AreaAt(const std::vector<uint8_t>& layer, int x, int z)
{
    const dtTileCacheLayerHeader header = HeaderOf(layer);
    const size_t cells = size_t(header.width) * header.height;
    // Both grids take one byte per cell, row by row along z. In a 128 x 128 layer, cell (64, 64)
    // is at 56 + 16384 + 64 * 128 + 64 = 24696. Neither coordinate is checked against the header.
    return layer[56 + cells + size_t(z) * header.width + size_t(x)];
}

// The single layer of a one-tile blob.
std::vector<uint8_t> OnlyLayer(const Built& built)
{
    const auto tiles = SplitNavTiles(built.bytes.data(), built.bytes.size());
    // Any count other than one tile holding one layer comes back as an empty vector, so callers
    // test for empty before they index into the result.
    if (tiles.size() != 1)
    {
        return {};
    }
    const auto layers = SplitNavLayers(tiles[0].data(), tiles[0].size());
    return layers.size() == 1 ? layers[0] : std::vector<uint8_t>();
}

} // namespace

TEST(NavTileBuilder, ConfigurationFollowsTheSettings)
{
    NavTileBuilder builder;
    const rcConfig& cfg = builder.GetConfig();
    EXPECT_FLOAT_EQ(cfg.cs, 0.25f);
    EXPECT_FLOAT_EQ(cfg.ch, 0.2f);
    EXPECT_FLOAT_EQ(cfg.walkableSlopeAngle, 90.0f);
    // Recast counts these in cells, not world units. A tile of 128 cells at 0.25 spans 32 units,
    // the figure the other tests build their bounds from, and the full width is 128 + 2 * 7 = 142
    // with the border on both sides. Heights use the 0.2 step: 10 cells are 2 units of headroom.
    const int expected[][2] = {{cfg.walkableHeight, 10},    {cfg.walkableClimb, 4},  {cfg.walkableRadius, 2},
                               {cfg.borderSize, 7},         {cfg.tileSize, 128},     {cfg.width, 142},
                               {cfg.height, 142},           {cfg.maxEdgeLen, 64},    {cfg.minRegionArea, 400},
                               {cfg.mergeRegionArea, 2500}, {cfg.maxVertsPerPoly, 6}};
    for (const auto& [got, want] : expected)
    {
        EXPECT_EQ(got, want);
    }
    EXPECT_FLOAT_EQ(cfg.detailSampleDist, 1.5f);
    EXPECT_FLOAT_EQ(cfg.detailSampleMaxError, 0.2f);

    NavConfig coarse;
    // A sample distance this small comes out as 0, which Recast takes as no extra height sampling,
    // instead of being scaled by the cell size.
    coarse.detailSampleDist = 0.5f;
    coarse.agentMaxClimb = 0.79f; // truncated, never rounded
    // The derived values must follow a changed setting: 0.79 / 0.2 is 3.95, which gives a climb of
    // 3 cells where rounding would give 4.
    builder.SetConfig(coarse);
    EXPECT_FLOAT_EQ(builder.GetConfig().detailSampleDist, 0.0f);
    EXPECT_EQ(builder.GetConfig().walkableClimb, 3);
}

TEST(NavTileBuilder, BlobHoldsOneRecordPerTileInRowOrderWithLayersNamingTheirTile)
{
    // Ground over tiles x 0..1 of rows 0..1; the bounds reach x = 128, so tiles 2 and 3 of each
    // row stay empty.
    NavGround ground;
    ground.AddQuad(0.0f, 0.0f, 64.0f, 64.0f, 0.0f);
    const Built built = Build(Vec3(0.0f, -1.0f, 0.0f), Vec3(128.0f, 1.0f, 64.0f), {ground.GetMesh()});
    ASSERT_EQ(built.result, NavTileBuilder::kSuccess);
    ASSERT_FALSE(built.null);
    // The last four words are the inclusive tile range: first x, first y, last x, last y. The
    // bound 128 lies exactly on a tile edge (128 / 32 = 4) and does not open a fifth column, so
    // last x is 3.
    const uint32_t header[] = {NavTileBuilder::kMagic, 1, 0, 0, 3, 1};
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(built.U32(i * 4), header[i]) << "header word " << i;
    }
    // The word compared above depends on the machine's byte order; this pins the bytes as they lie
    // in the blob.
    EXPECT_EQ(std::memcmp(built.bytes.data(), "PTHD", 4), 0);

    const auto tiles = SplitNavTiles(built.bytes.data(), built.bytes.size());
    ASSERT_EQ(tiles.size(), 8u);
    // Adds up the header, then a 4-byte count and the payload of each tile. Matching the blob's
    // size at the end shows that there is no padding and nothing trailing.
    size_t total = NavTileBuilder::kHeaderSize;
    for (size_t t = 0; t < tiles.size(); ++t)
    {
        total += 4 + tiles[t].size();
        // x runs fastest, so record 5 is tile (1, 1) and record 6 is the empty tile (2, 1).
        const int tx = int(t % 4);
        const int ty = int(t / 4);
        const auto layers = SplitNavLayers(tiles[t].data(), tiles[t].size());
        if (tx >= 2)
        {
            EXPECT_TRUE(tiles[t].empty()) << "tile " << tx << "," << ty;
            continue;
        }
        ASSERT_EQ(layers.size(), 1u) << "tile " << tx << "," << ty;
        const dtTileCacheLayerHeader h = HeaderOf(layers[0]);
        // Detour's tile cache magic is the word DTLR, which reads backwards when stored low byte
        // first.
        EXPECT_EQ(std::memcmp(layers[0].data(), "RLTD", 4), 0);
        EXPECT_EQ(h.version, 1);
        EXPECT_EQ(h.tx, tx);
        EXPECT_EQ(h.ty, ty);
        EXPECT_EQ(h.tlayer, 0);
        EXPECT_EQ(h.width, 128);
        EXPECT_EQ(h.height, 128);
        // Three uncompressed byte grids follow the header: heights, areas and connections, 49208
        // bytes in all. AreaAt depends on this plain layout.
        EXPECT_EQ(layers[0].size(), 56u + 3u * 128u * 128u);
        // The layer's origin is the tile's own corner; the 7 border cells around it are not part
        // of the stored bounds.
        EXPECT_NEAR(h.bmin[0], float(tx) * 32.0f, 0.01f);
        EXPECT_NEAR(h.bmin[2], float(ty) * 32.0f, 0.01f);
    }
    EXPECT_EQ(total, built.bytes.size());
    // An empty tile still writes its count. Leaving it out would shift the tiles behind it, since
    // a record's place is the only thing that names an empty tile.
    EXPECT_EQ(built.U32(built.bytes.size() - 4), 0u) << "the last tile's record is a zero count";
}

TEST(NavTileBuilder, StackedFloorsBecomeLayersNumberedFromZero)
{
    NavGround ground;
    ground.AddQuad(0.0f, 0.0f, 32.0f, 32.0f, 0.0f);
    // The floors are 5 units apart, well over the 2 units of headroom, so the lower one stays
    // walkable. A layer stores one height per cell, so two floors over the same cells need two
    // layers.
    ground.AddQuad(0.0f, 0.0f, 32.0f, 32.0f, 5.0f);
    const Built built = Build(Vec3(0.0f, -1.0f, 0.0f), Vec3(32.0f, 6.0f, 32.0f), {ground.GetMesh()});
    ASSERT_EQ(built.result, NavTileBuilder::kSuccess);
    const auto tiles = SplitNavTiles(built.bytes.data(), built.bytes.size());
    ASSERT_EQ(tiles.size(), 1u);
    const auto layers = SplitNavLayers(tiles[0].data(), tiles[0].size());
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(HeaderOf(layers[0]).tlayer, 0);
    EXPECT_EQ(HeaderOf(layers[1]).tlayer, 1);
    // 24 bytes of header, 4 for the tile's count, then each layer behind its own 4-byte prefix.
    // With layers of 49208 bytes that makes 98452.
    EXPECT_EQ(built.bytes.size(), 24u + 4u + 2u * (4u + layers[0].size()));
}

TEST(NavTileBuilder, NothingToBuildAndEmptyTiles)
{
    // A mesh that never received a quad. It shares a case with a null pointer, since the mesh list
    // may contain either.
    NavGround none;
    NavGround faraway;
    // There are triangles here, but they start at 200 while the bounds end at 64. The build
    // therefore runs and succeeds with every tile empty, and gives no blob: success alone does not
    // promise data.
    faraway.AddQuad(200.0f, 200.0f, 232.0f, 232.0f, 0.0f);
    const struct
    {
        const char* name;
        std::vector<NavMesh*> meshes;
        int result;
    } cases[] = {
        {"no meshes", {}, NavTileBuilder::kNothingBuilt},
        {"meshes without triangles", {none.GetMesh(), nullptr}, NavTileBuilder::kNothingBuilt},
        {"ground outside every tile", {faraway.GetMesh()}, NavTileBuilder::kSuccess},
    };
    for (const auto& c : cases)
    {
        const Built built = Build(Vec3(0.0f, -1.0f, 0.0f), Vec3(64.0f, 1.0f, 64.0f), c.meshes);
        EXPECT_EQ(built.result, c.result) << c.name;
        EXPECT_TRUE(built.null) << c.name;
    }
}

TEST(NavTileBuilder, OnlyFlaggedFacesLookingUpAreGround)
{
    const struct
    {
        bool up;
        uint8_t flag;
        bool walkable;
    } cases[] = {{true, NavMesh::kWalkable, true},
                 {false, NavMesh::kWalkable, false},
                 {true, NavMesh::kBlocked, false},
                 {false, NavMesh::kBlocked, false}};
    for (const auto& c : cases)
    {
        NavGround ground;
        ground.AddQuad(0.0f, 0.0f, 32.0f, 32.0f, 0.0f, c.up, c.flag);
        const Built built = Build(Vec3(0.0f, -1.0f, 0.0f), Vec3(32.0f, 1.0f, 32.0f), {ground.GetMesh()});
        ASSERT_EQ(built.result, NavTileBuilder::kSuccess);
        // Ground that is not walkable may leave no blob, no layer or a layer cell of area 0. All
        // three count as not walkable here.
        const std::vector<uint8_t> layer = built.null ? std::vector<uint8_t>() : OnlyLayer(built);
        // Cell (64, 64) is world (16, 16), the middle of the quad, far from any edge that could
        // affect the answer.
        const bool walkable = !layer.empty() && AreaAt(layer, 64, 64) != 0;
        EXPECT_EQ(walkable, c.walkable) << "up " << c.up << " flag " << int(c.flag);
    }
}

TEST(NavTileBuilder, GroundAlternatesBetweenTwoAreasInBlocksAndMarkedAreasWin)
{
    NavGround ground;
    // Reaches 8 units past the tile on each side, more than the border's 7 * 0.25 = 1.75 units, so
    // cells on the tile's rim have ground all around them.
    ground.AddQuad(-8.0f, -8.0f, 40.0f, 40.0f, 0.0f);
    NavArea marked;
    marked.outline = {Vec3(20.0f, 0.0f, 2.0f), Vec3(20.0f, 0.0f, 4.0f), Vec3(22.0f, 0.0f, 4.0f),
                      Vec3(22.0f, 0.0f, 2.0f)};
    // The height range has to enclose the ground at y = 0 for the outline to mark it.
    marked.minHeight = -1.0f;
    marked.maxHeight = 1.0f;
    marked.areaId = 5;
    const Built built =
        Build(Vec3(0.0f, -1.0f, 0.0f), Vec3(32.0f, 1.0f, 32.0f), {ground.GetMesh()}, {}, {marked});
    const std::vector<uint8_t> layer = OnlyLayer(built);
    ASSERT_FALSE(layer.empty());
    // Layer cells start after the 7-cell border; blocks are 35 cells of the whole heightfield.
    const struct
    {
        // The area is 1 when the two block numbers add up to an even number, else 2. Cell (27, 0)
        // is 34 / 35 = block 0, giving 1; cell (28, 0) is 35 / 35 = block 1, giving 2; cell (28,
        // 28) is block (1, 1), giving 1. Cell (84, 12) would be 1 too, but lies in the marked
        // outline, which covers cells 80 to 88 by 8 to 16.
        int x, z;
        uint8_t area;
    } cells[] = {{0, 0, 1},     {27, 0, 1},  {28, 0, 2},  {127, 27, 2}, {28, 28, 1},
                 {127, 127, 1}, {64, 64, 1}, {84, 12, 5}, {12, 56, 2}};
    for (const auto& cell : cells)
    {
        EXPECT_EQ(AreaAt(layer, cell.x, cell.z), cell.area) << cell.x << "," << cell.z;
    }
}

TEST(NavTileBuilder, BoxesCutTheGroundTheyHold)
{
    NavGround ground;
    ground.AddQuad(0.0f, 0.0f, 32.0f, 32.0f, 0.0f);
    OBBox crate;
    crate.center = Vec3(16.0f, 0.0f, 16.0f);
    // Covers 14 to 18 along x and z, which is cells 56 to 72, and straddles the ground at y = 0.
    // Cell (64, 100) is at z = 25, well clear of it.
    crate.halfExtents = Vec3(2.0f, 1.0f, 2.0f);
    const Built built = Build(Vec3(0.0f, -1.0f, 0.0f), Vec3(32.0f, 1.0f, 32.0f), {ground.GetMesh()}, {crate});
    const std::vector<uint8_t> layer = OnlyLayer(built);
    ASSERT_FALSE(layer.empty());
    EXPECT_EQ(AreaAt(layer, 64, 64), 0) << "under the crate";
    EXPECT_NE(AreaAt(layer, 64, 100), 0) << "beside it";
}

// Spans in a 1 x 1 x 1 heightfield: a box holding cells 20 to 30 of every column cuts each
// column's one span as its overlap says.
TEST(NavTileBuilder, CarvingSplitsTrimsAndRemovesSpansAndLeavesTouchingOnes)
{
    const struct
    {
        const char* name;
        unsigned smin, smax;
        // Spans expected to survive, bottom first. Sharing a bound is not an overlap: a span
        // ending at 20 stays whole under a box starting at 20.
        std::vector<std::pair<unsigned, unsigned>> left;
    } cases[] = {
        {"through the box", 0, 50, {{0, 20}, {30, 50}}},
        {"inside the box", 22, 28, {}},
        {"the box exactly", 20, 30, {}},
        {"top in the box", 0, 25, {{0, 20}}},
        {"bottom in the box", 25, 50, {{30, 50}}},
        {"touching from below", 0, 20, {{0, 20}}},
        {"touching from above", 30, 50, {{30, 50}}},
        {"above the box", 35, 50, {{35, 50}}},
    };
    rcContext context(false);
    rcHeightfield field;
    const float bmin[] = {0.0f, 0.0f, 0.0f};
    const float bmax[] = {3.0f, 100.0f, 3.0f};
    // Nine columns with cells of size 1, so span limits equal world heights. Each case takes one
    // column; more than nine cases would need a larger field.
    ASSERT_TRUE(rcCreateHeightfield(&context, field, 3, 3, bmin, bmax, 1.0f, 1.0f));
    int column = 0;
    for (const auto& c : cases)
    {
        // x is the remainder and z the quotient, which matches how Recast indexes spans (x + z *
        // width). The loop after the carving can therefore use the plain column number.
        ASSERT_TRUE(rcAddSpan(&context, field, column % 3, column / 3, uint16_t(c.smin), uint16_t(c.smax),
                              RC_WALKABLE_AREA, 1));
        ++column;
    }
    OBBox box;
    box.center = Vec3(1.5f, 25.0f, 1.5f);
    // 25 plus or minus 5 gives cells 20 to 30, and 0 to 3 along x and z covers all nine columns,
    // so one call exercises every case.
    box.halfExtents = Vec3(1.5f, 5.0f, 1.5f);
    ASSERT_TRUE(NavTileBuilder::CarveBox(field, box));
    column = 0;
    for (const auto& c : cases)
    {
        std::vector<std::pair<unsigned, unsigned>> left;
        // A column's spans form a list from the bottom up. Its head is null when the span was
        // removed, which leaves the result empty.
        for (const rcSpan* span = field.spans[column]; span != nullptr; span = span->next)
        {
            left.emplace_back(span->smin, span->smax);
            // Both halves of a split span must keep the area of the span they came from, or
            // carving would change what is walkable beside the box.
            EXPECT_EQ(span->area, RC_WALKABLE_AREA) << c.name;
        }
        EXPECT_EQ(left, c.left) << c.name;
        ++column;
    }
}

TEST(NavTileBuilder, CarvingLeavesColumnsOutsideTheBoxAndTiltedBoxesCutTheirOwnCells)
{
    rcContext context(false);
    rcHeightfield field;
    const float bmin[] = {0.0f, 0.0f, 0.0f};
    const float bmax[] = {8.0f, 20.0f, 1.0f};
    ASSERT_TRUE(rcCreateHeightfield(&context, field, 8, 1, bmin, bmax, 1.0f, 1.0f));
    for (int x = 0; x < 8; ++x)
    {
        ASSERT_TRUE(rcAddSpan(&context, field, x, 0, 0, 10, RC_WALKABLE_AREA, 1));
    }
    // A box turned 45 degrees about z: its cut deepens towards its middle columns, and the columns
    // whose cut only reaches the span's top keep it.
    OBBox box;
    box.center = Vec3(4.0f, 10.0f, 0.5f);
    // Turned 45 degrees, the 4 x 4 section becomes a diamond reaching 2.83 from its centre. The
    // extent along z covers the single row completely.
    box.halfExtents = Vec3(2.0f, 2.0f, 4.0f);
    box.xAxis = Vec3(0.70710678f, 0.70710678f, 0.0f);
    box.yAxis = Vec3(-0.70710678f, 0.70710678f, 0.0f);
    ASSERT_TRUE(NavTileBuilder::CarveBox(field, box));
    // Each top is the lowest point of the box within that column, rounded up: 7.17 gives 8 in
    // column 3, 8.17 gives 9 in column 2, and 9.17 gives 10 in column 1, which leaves its span
    // whole. Columns 0 and 7 lie outside the diamond.
    const unsigned tops[] = {10, 10, 9, 8, 8, 9, 10, 10};
    for (int x = 0; x < 8; ++x)
    {
        ASSERT_NE(field.spans[x], nullptr);
        EXPECT_EQ(field.spans[x]->smax, tops[x]) << "column " << x;
        // The box rises above the span's top of 10, so no upper piece may remain.
        EXPECT_EQ(field.spans[x]->next, nullptr);
    }
}

TEST(NavTileBuilder, TileRangeEndsWithTheTileHoldingTheBoundsEdge)
{
    NavGround ground;
    // Extends past every bound tried below, so the tile range can only come from the bounds and
    // not from the ground.
    ground.AddQuad(0.0f, 0.0f, 70.0f, 70.0f, 0.0f);
    const struct
    {
        // An edge on a tile border belongs to the tile before it (64 gives last tile 1), while one
        // inside a tile includes that tile (40 / 32 = 1.25, also tile 1).
        float maxX, maxZ;
        uint32_t lastX, lastY;
    } cases[] = {{64.0f, 32.0f, 1, 0}, {40.0f, 8.0f, 1, 0}, {8.0f, 8.0f, 0, 0}};
    for (const auto& c : cases)
    {
        const Built built = Build(Vec3(0.0f, -1.0f, 0.0f), Vec3(c.maxX, 1.0f, c.maxZ), {ground.GetMesh()});
        ASSERT_EQ(built.result, NavTileBuilder::kSuccess);
        ASSERT_FALSE(built.null);
        EXPECT_EQ(built.U32(16), c.lastX) << c.maxX;
        EXPECT_EQ(built.U32(20), c.lastY) << c.maxZ;
        // The first tile is 0 on both axes, so the inclusive range holds last + 1 tiles each way.
        EXPECT_EQ(SplitNavTiles(built.bytes.data(), built.bytes.size()).size(),
                  size_t(c.lastX + 1) * (c.lastY + 1));
    }
}

TEST(NavTileBuilder, TheTileRangeReachesAsFarAsThePathFinderHoldsTiles)
{
    // Tile x runs along world x and tile y along world z; the path finder holds 4096 tiles, each
    // within 1e6 of the origin (tile 31249 ends at 1e6, tile -31250 starts at -1e6).
    const struct
    {
        const char* what;
        Vec3 lo, hi;
        // Division rounds down, not towards zero: -20 / 32 = -0.63 belongs to tile -1, and
        // rounding to 0 would drop the ground below 0. An empty range ends one before it starts,
        // so its count comes to 0.
        NavTileRange range;
    } cases[] = {
        {"64 x 64 tiles", Vec3(0, -1, 0), Vec3(2048, 1, 2048), {0, 0, 63, 63}},
        {"4096 tiles in a row", Vec3(0, -1, 0), Vec3(131072, 1, 32), {0, 0, 4095, 0}},
        {"a partial last tile", Vec3(0, -1, 0), Vec3(40, 1, 8), {0, 0, 1, 0}},
        {"the last tile along +x", Vec3(999968, -1, 0), Vec3(1000000, 1, 32), {31249, 0, 31249, 0}},
        {"the last tile along -z", Vec3(0, -1, -1000000), Vec3(32, 1, -999968), {0, -31250, 0, -31250}},
        // Below 0 the first tile is the one holding the minimum, as above it.
        {"a minimum inside a tile below 0", Vec3(-20, -1, -40), Vec3(20, 1, 8), {-1, -2, 0, 0}},
        {"a minimum on a tile's edge below 0", Vec3(-64, -1, -32), Vec3(-40, 1, -8), {-2, -1, -2, -1}},
        {"far out below 0", Vec3(-999999, -1, -100), Vec3(-999990, 1, -90), {-31250, -4, -31250, -3}},
        {"a box turned inside out holds nothing", Vec3(64, 1, 64), Vec3(0, -1, 0), {0, 0, -1, -1}},
        {"and far out, still nothing", Vec3(3e38f, 0, 0), Vec3(-3e38f, 0, 0), {0, 0, -1, -1}},
    };
    for (const auto& c : cases)
    {
        NavTileBuilder builder;
        // Seeded with values that no case expects, so a range left unwritten fails. An inside-out
        // box is a valid, empty answer and still returns true.
        NavTileRange range{1, 2, 3, 4};
        ASSERT_TRUE(builder.GetTileRange(c.lo, c.hi, range)) << c.what;
        EXPECT_EQ(range.firstX, c.range.firstX) << c.what;
        EXPECT_EQ(range.firstY, c.range.firstY) << c.what;
        EXPECT_EQ(range.lastX, c.range.lastX) << c.what;
        EXPECT_EQ(range.lastY, c.range.lastY) << c.what;
    }
}

TEST(NavTileBuilder, BoxesPastWhatThePathFinderHoldsAreRefusedBeforeAnyTile)
{
    // Ground in the first tile of every box, so that a build would give a blob.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        const char* what;
        Vec3 lo, hi;
        // Part of the message that tells which limit was hit. The 1e6 box lies exactly on the
        // distance limit, so it is refused by its count: 62500 * 62500 = 3906250000, which is too
        // large for a signed 32-bit integer.
        const char* logged;
    } cases[] = {
        {"65 x 64 tiles", Vec3(0, -1, 0), Vec3(2080, 1, 2048), "cover 4160 tiles"},
        {"4097 tiles in a row", Vec3(0, -1, 0), Vec3(131104, 1, 32), "cover 4097 tiles"},
        {"a mesh's box claiming 1e6 each way", Vec3(-1e6f, -1e6f, -1e6f), Vec3(1e6f, 1e6f, 1e6f),
         "cover 3906250000 tiles"},
        {"a tile past 1e6 along +x", Vec3(999968, -1, 0), Vec3(1000001, 1, 32), "past where"},
        {"a tile past -1e6 along -z", Vec3(0, -1, -1000033), Vec3(32, 1, -999968), "past where"},
        {"a minimum a unit past -1e6", Vec3(-1000001, -1, 0), Vec3(-999990, 1, 32), "past where"},
        {"3e38 each way", Vec3(-3e38f, -1, -3e38f), Vec3(3e38f, 1, 3e38f), "past where"},
        {"infinite", Vec3(0, -1, 0), Vec3(inf, 1, 32), "not finite"},
        {"not a number", Vec3(nan, -1, 0), Vec3(32, 1, 32), "not finite"},
    };
    for (const auto& c : cases)
    {
        NavGround ground;
        // Places the quad at the box's low corner. For infinite, undefined or huge corners it
        // falls back to 0, because at 3e38 adding 32 changes nothing and the quad would have no
        // width.
        const float x = std::isfinite(c.lo.x) && std::fabs(c.lo.x) < 2e6f ? c.lo.x : 0.0f;
        const float z = std::isfinite(c.lo.z) && std::fabs(c.lo.z) < 2e6f ? c.lo.z : 0.0f;
        ground.AddQuad(x, z, x + 32, z + 32, 0);
        // A new engine for each case, so a message logged by an earlier case cannot satisfy this
        // one.
        test::CapturingEngine engine;
        NavTileBuilder builder;
        NavTileRange range{1, 2, 3, 4};
        EXPECT_FALSE(builder.GetTileRange(c.lo, c.hi, range)) << c.what;
        // A refusal also overwrites the caller's range with an empty one, so code that ignores the
        // return value finds no tiles to visit.
        EXPECT_TRUE(range.IsEmpty()) << c.what;
        // Any non-null address serves as a marker here. It is only compared, never read or freed,
        // and shows that a refused build leaves the output pointer as it was.
        void* data = reinterpret_cast<void*>(&range);
        unsigned size = 0;
        EXPECT_EQ(builder.BuildPathingData(c.lo, c.hi, {ground.GetMesh()}, {}, {}, {}, data, size),
                  NavTileBuilder::kTooLarge)
            << c.what;
        EXPECT_EQ(data, reinterpret_cast<void*>(&range)) << c.what << ": no blob is written";
        EXPECT_TRUE(engine.Logged(c.logged)) << c.what;
        EXPECT_TRUE(engine.Logged("nothing is built")) << c.what;
    }
}
