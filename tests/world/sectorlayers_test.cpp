// The sector layers' storage: sizes, zeroed cells, and sizes from files that must be refused.
#include "world/sectorlayers.h"

#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "ui/graphicscanvas.h"
#include "ui/graphicsprimitivedrawer.h"
#include "world/gridregion.h"
#include "world/level.h"
#include "world/region.h"
#include "world/sectordatamanager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace GAME;

namespace
{

// Walks a table of sizes through the same life cycle: a fresh object, a first 2 x 2 grid, the size
// under test, then Destroy. Starting from a real grid means a refused size has to clear the old
// one, not merely decline the new one.
TEST(SectorLayers, InitializeSizesEveryLayerAndRefusesImpossibleSizes)
{
    struct Case
    {
        int width;
        int height;
        bool initialized;
        // The expected width times height after the call. A refused size expects 0, and so does an
        // accepted size with one zero side, so only `initialized` tells those two apart.
        unsigned cells;
    };
    // 100000 x 100000 is 10,000,000,000 cells, more than 32 bits can count, although each side on
    // its own is within the limit of 1 << 26. The product therefore has to be checked as well as
    // the sides.
    const Case cases[] = {
        {4, 3, true, 12},
        {0, 0, true, 0},
        {-1, 5, false, 0},
        {5, -1, false, 0},
        {100000, 100000, false, 0},
        // No cells, along the longest side a grid may have, and past it.
        {1 << 26, 0, true, 0},
        {0, (1 << 26) + 1, false, 0},
    };
    // Created before the first Initialize so that the refusal messages are captured; the text for
    // -1 x 5 is looked up after the loop.
    test::CapturingEngine log;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        SectorLayers layers;
        EXPECT_FALSE(layers.IsInitialized());
        // A previous size is replaced, whatever the new one.
        layers.Initialize(2, 2);
        layers.Initialize(c.width, c.height);
        EXPECT_EQ(layers.IsInitialized(), c.initialized);
        EXPECT_EQ(layers.GetWidth() * layers.GetHeight(), c.cells);
        // Sizes without cells skip this loop, so nothing is asked here about the pointer such a
        // grid returns.
        for (int layer = 0; layer < SectorLayers::kNumLayers && c.cells > 0; ++layer)
        {
            const uint8_t* cells = layers.GetLayerCells(layer);
            // ASSERT rather than EXPECT, because the loop below dereferences the pointer and a
            // null one would crash the whole test program.
            ASSERT_NE(cells, nullptr);
            for (unsigned i = 0; i < c.cells; ++i)
            {
                EXPECT_EQ(cells[i], 0) << "layer " << layer << " cell " << i;
            }
        }
        // kNumLayers is one past the last valid index. Both out-of-range lookups must give null
        // for refused sizes too.
        EXPECT_EQ(layers.GetLayerCells(SectorLayers::kNumLayers), nullptr);
        EXPECT_EQ(layers.GetLayerCells(-1), nullptr);
        layers.Destroy();
        EXPECT_FALSE(layers.IsInitialized());
        EXPECT_EQ(layers.GetWidth(), 0u);
        EXPECT_EQ(layers.GetHeight(), 0u);
    }
    EXPECT_TRUE(log.Logged("refusing a grid of -1 x 5 cells"));
}

// The layers hold plain pointers to their height sources and must not delete them. The inner scope
// ends the layers' life while the grid, a local variable, is still alive to be looked at.
TEST(SectorLayers, HeightSourcesAreBorrowed)
{
    GridRegion grid;
    {
        SectorLayers layers;
        EXPECT_EQ(layers.GetGridHeightSource(), nullptr);
        // Only the second argument is set, which shows that the two sources are stored separately:
        // the grid source changes and the terrain source stays null.
        layers.SetHeightCallbacks(nullptr, &grid);
        EXPECT_EQ(layers.GetGridHeightSource(), &grid);
        EXPECT_EQ(layers.GetTerrainHeightSource(), nullptr);
        for (int layer = 0; layer < SectorLayers::kNumLayers; ++layer)
        {
            EXPECT_TRUE(layers.GetValueTable(layer).empty());
        }
    }
    EXPECT_EQ(grid.GetRegion(), nullptr) << "the grid outlives the layers untouched";
}

// A block typed out from the format: `layers` tables (table 0 maps value 3 to id (1, 2, 3, 4),
// table 1 maps 7 to id (5, 6, 7, 8), the rest empty), 2 x 3 cells with cell (x, z) of layer L
// holding 10x + z + 100L for the first two layers and 0 for the others.
std::string LayersBlock(int32_t layers, uint32_t width = 2, uint32_t height = 3)
{
    std::string out;
    // Appends the four bytes of the value as they lie in memory, so the block follows the byte
    // order of the machine running the test.
    const auto word = [&out](uint32_t value) { out.append(reinterpret_cast<const char*>(&value), 4); };
    // The format version. The "another version" case below alters the first byte of this word and
    // expects the block to be refused.
    word(1);
    // A count of -1 is stored as 0xFFFFFFFF and the loops over layers then do not run, so that
    // block is just four words: version, count, width and height.
    word(uint32_t(layers));
    for (int32_t layer = 0; layer < layers; ++layer)
    {
        if (layer < 2)
        {
            // One entry follows: a value byte and then four id words, 17 bytes in all.
            word(1);
            out.push_back(char(layer == 0 ? 3 : 7));
            // Word 3 first.
            for (uint32_t w = 4; w >= 1; --w)
            {
                // Layer 0 stores 4, 3, 2, 1 and layer 1 stores 8, 7, 6, 5, which read back as the
                // ids (1, 2, 3, 4) and (5, 6, 7, 8).
                word(w + 4u * uint32_t(layer));
            }
        }
        else
        {
            word(0);
        }
    }
    word(width);
    word(height);
    // The block runs x by x, then z, with one byte per layer for each cell. In memory a layer is
    // indexed x + z * width, so Load and Save have to reorder the cells.
    for (uint32_t x = 0; x < width; ++x)
    {
        for (uint32_t z = 0; z < height; ++z)
        {
            for (int32_t layer = 0; layer < layers; ++layer)
            {
                // Cell (1, 2) holds 12 on layer 0 and 112 on layer 1. With the sizes used in these
                // tests the sums stay within a byte.
                out.push_back(char(layer < 2 ? 10 * x + z + 100 * uint32_t(layer) : 0));
            }
        }
    }
    return out;
}

// Succeeds only if Load accepts the block and also consumes it to the last byte. A reader that
// stopped early or miscounted the bytes per cell would fail here even when Load itself returned
// true.
bool LoadBlock(SectorLayers& layers, const std::string& block)
{
    BinaryReader reader(block.data(), uint32_t(block.size()));
    return layers.Load(reader) && reader.GetRemaining() == 0;
}

// Uses 14 layers, the number the class stores, because Save writes its own count and only a block
// with that count can come back byte for byte.
TEST(SectorLayers, TheBlockReadsAndWritesTheSameBytes)
{
    const std::string block = LayersBlock(14);
    SectorLayers layers;
    ASSERT_TRUE(LoadBlock(layers, block));
    ASSERT_EQ(layers.GetWidth(), 2u);
    ASSERT_EQ(layers.GetHeight(), 3u);
    // Guards the indexing of element 0 in the next lines.
    ASSERT_EQ(layers.GetValueTable(0).size(), 1u);
    EXPECT_EQ(layers.GetValueTable(0)[0].value, 3);
    EXPECT_EQ(layers.GetValueTable(0)[0].id, UniqueId(1, 2, 3, 4));
    EXPECT_EQ(layers.GetValueTable(1)[0].id, UniqueId(5, 6, 7, 8));
    // Cell (x, z) is byte x + z * width.
    EXPECT_EQ(layers.GetLayerCells(0)[1 + 2 * 2], 12);
    // Cell (0, 1) of layer 1 is 10 * 0 + 1 + 100 = 101, found at byte 0 + 1 * 2 = 2.
    EXPECT_EQ(layers.GetLayerCells(1)[0 + 1 * 2], 101);

    BinaryWriter writer;
    layers.Save(writer);
    // The length is passed explicitly because the block is full of zero bytes; a string built from
    // the pointer alone would end after the first byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength()), block);
}

// Runs odd and damaged blocks into an object that already has a 2 x 3 grid. A block either loads
// completely or leaves the object as it was, so Load must not store anything before the whole
// block has proved readable.
TEST(SectorLayers, UnusualBlocksReadSafely)
{
    test::CapturingEngine log;
    struct Case
    {
        const char* what;
        std::string block;
        bool loads;
        unsigned width;
    };
    const std::string whole = LayersBlock(14);
    // A block of no cells whose stored width is replaced: its last two words are the size.
    const auto sized = [](uint32_t width, uint32_t height)
    {
        // A 0 x 0 block has no cell bytes, so its final eight bytes are the width and then the
        // height, and both can be overwritten in place.
        std::string block = LayersBlock(14, 0, 0);
        std::memcpy(block.data() + block.size() - 8, &width, 4);
        std::memcpy(block.data() + block.size() - 4, &height, 4);
        return block;
    };
    // The cut at 30 bytes falls just after table 0: 8 bytes of header, 4 of entry count and 17 of
    // entry make 29. Table 0 is thus complete when reading fails inside table 1's count, and it
    // must still not appear in the object.
    const Case cases[] = {
        {"another version", "\x02" + whole.substr(1), false, 0},
        {"fewer layers read fewer bytes a cell", LayersBlock(2), true, 2},
        {"extra layers are read over and dropped", LayersBlock(16), true, 2},
        {"a size unlike the grids' re-makes them", LayersBlock(14, 4, 1), true, 4},
        {"cells cut short", whole.substr(0, whole.size() - 1), false, 0},
        {"a table cut short", whole.substr(0, 30), false, 0},
        {"a negative layer count", LayersBlock(-1), false, 0},
        {"an empty block", "", false, 0},
        {"a width past int, of no cells", sized(0xFFFFFFFFu, 0), false, 0},
        {"a height past int, of no cells", sized(0, 0x80000000u), false, 0},
        {"a width past the largest grid, of no cells", sized(0x7FFFFFFFu, 0), false, 0},
        {"a height past the largest grid, of no cells", sized(0, (1u << 26) + 1), false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SectorLayers layers;
        // Gives the failing cases a known state to keep, and the loading cases a size that the
        // block may have to replace.
        layers.Initialize(2, 3);
        EXPECT_EQ(LoadBlock(layers, c.block), c.loads);
        if (!c.loads)
        {
            // Nothing changed: the grids are still the zeroed 2 x 3 ones, the tables empty.
            EXPECT_EQ(layers.GetWidth(), 2u);
            EXPECT_TRUE(layers.GetValueTable(0).empty());
            // Byte 5 is cell (1, 2), the last one, which holds 12 on layer 0 of the whole block.
            // In the block that lacks only its final byte, a partial load would show up here.
            EXPECT_EQ(layers.GetLayerCells(0)[5], 0);
            continue;
        }
        EXPECT_EQ(layers.GetWidth(), c.width);
        EXPECT_TRUE(layers.IsInitialized());
        EXPECT_EQ(layers.GetValueTable(1)[0].value, 7);
        // Byte 1 is turned back into x = 1 % width and z = 1 / width. For widths 2 and 4 that is
        // cell (1, 0), so 100 + 10 + 0 = 110.
        EXPECT_EQ(layers.GetLayerCells(1)[1], 100 + 10 * (1 % c.width) + (1 / c.width)) << "cell (1, 0)";
    }

    // A ground one sample deep has a row of no cells: its block reads and writes back as stored,
    // up to the longest side a grid may have.
    for (const uint32_t width : {16u, 1u << 26})
    {
        SCOPED_TRACE(width);
        const std::string wide = sized(width, 0);
        SectorLayers layers;
        ASSERT_TRUE(LoadBlock(layers, wide));
        EXPECT_EQ(layers.GetWidth(), width);
        // With a height of 0 there is no nearest cell to fall back on, so the query has to return
        // the null id without touching the cells.
        EXPECT_EQ(layers.GetTargetId(1, 3, 0), UniqueId());
        BinaryWriter writer;
        layers.Save(writer);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength()), wide);
    }
}

// --- Editing and queries ---------------------------------------------------------------------

TEST(SectorLayers, PrimeForEditTakesTheMappedValueOrTheLowestFreeOne)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> taken;
        bool knownId;
        uint8_t value;
        size_t entries;
    };
    std::vector<uint8_t> all;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int value = 1; value <= 255; ++value)
    {
        all.push_back(uint8_t(value));
    }
    // With 1 to 255 all in use the edit value becomes 0, yet the table still grows from 255 to 256
    // entries, and priming the same id again adds no further one.
    const Case cases[] = {
        {"an empty table", {}, false, 1, 1},        {"a gap", {1, 2, 4}, false, 3, 4},
        {"after the last", {2, 1, 3}, false, 4, 4}, {"an id already mapped", {1, 2, 4}, true, 4, 3},
        {"every value taken", all, false, 0, 256},
    };
    const UniqueId known(9, 9, 9, 9);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SectorLayers layers;
        // Tables are filled through the block, as a level file fills them.
        std::string tables;
        const auto word = [&tables](uint32_t value)
        { tables.append(reinterpret_cast<const char*>(&value), 4); };
        word(1);
        // Three layers are enough to reach layer 2, the one under test. Layers 0 and 1 get empty
        // tables, and the two closing zeros give a grid without cells.
        word(3);
        word(0);
        word(0);
        word(uint32_t(c.taken.size()));
        for (uint8_t value : c.taken)
        {
            tables.push_back(char(value));
            // Value 4 carries the known id, so the case that primes with it expects 4. The other
            // entries differ from (7, 7, 7, 7), the id primed as new.
            const UniqueId id = value == 4 ? known : UniqueId(value, 0, 0, 1);
            for (int w = 3; w >= 0; --w)
            {
                // Word 3 goes first, the same order LayersBlock uses.
                word(id.mWords[w]);
            }
        }
        word(0);
        word(0);
        ASSERT_TRUE(LoadBlock(layers, tables));
        layers.PrimeForEdit(2, c.knownId ? known : UniqueId(7, 7, 7, 7));
        EXPECT_EQ(layers.GetEditLayer(), 2);
        EXPECT_EQ(layers.GetEditValue(), c.value);
        EXPECT_EQ(layers.GetValueTable(2).size(), c.entries);
        // Twice with one id: still one entry.
        layers.PrimeForEdit(2, c.knownId ? known : UniqueId(7, 7, 7, 7));
        EXPECT_EQ(layers.GetValueTable(2).size(), c.entries);
    }
}

// Covers painting and lookups before a grid exists, at the grid's edges and outside the layer
// range, and then sends the painted result through Save and Load.
TEST(SectorLayers, EditFillAndQueriesStayInsideTheGridAndTheLayers)
{
    SectorLayers layers;
    // Before any grid: nothing to paint, the null id everywhere.
    layers.Edit(0, 0, true);
    layers.Fill();
    EXPECT_TRUE(layers.GetTargetId(0, 0, 0).IsNull());

    layers.Initialize(4, 3);
    // Before any PrimeForEdit, layer 0 is painted with 0.
    layers.Fill();
    // Byte 11 is cell (3, 2), the last of the 4 x 3 grid: 3 + 2 * 4.
    EXPECT_EQ(layers.GetLayerCells(0)[11], 0);

    const UniqueId a(1, 1, 1, 1);
    const UniqueId b(2, 2, 2, 2);
    // The table of layer 5 is empty, so `a` gets value 1 and `b`, primed next, gets value 2. Fill
    // covers the grid with 1 before the single edits.
    layers.PrimeForEdit(5, a);
    layers.Fill();
    layers.PrimeForEdit(5, b);
    layers.Edit(3, 2, true);
    layers.Edit(0, 0, true);
    // Editing with false writes 0, which removes the 2 painted just before instead of bringing
    // back the 1 from Fill.
    layers.Edit(0, 0, false);
    for (const auto& [x, z] : {std::pair{-1, 0}, std::pair{4, 0}, std::pair{0, 3}, std::pair{0, -1}})
    {
        // Each position is one step outside the grid and must be ignored, not clamped. Without a
        // check, (4, 0) would land on byte 4, which is cell (0, 1), and (0, 3) on byte 12, past
        // the end.
        layers.Edit(x, z, false);
    }
    // Layers outside 0-13 are ignored: the edit layer stays.
    layers.PrimeForEdit(14, a);
    layers.PrimeForEdit(-1, a);
    EXPECT_EQ(layers.GetEditLayer(), 5);
    EXPECT_EQ(layers.GetEditValue(), 2);

    struct Case
    {
        int layer;
        int x;
        int z;
        UniqueId expected;
    };
    // Unlike Edit, GetTargetId clamps a position to the nearest cell: (99, 99) reads (3, 2) and
    // gives `b`, (3, -5) reads (3, 0) and gives `a`, and (-5, -5) reads the erased cell (0, 0).
    // Layers are not clamped, so 14 and -1 give the null id.
    const Case cases[] = {
        {5, 1, 1, a},
        {5, 3, 2, b},
        {5, 0, 0, UniqueId()},
        {5, 99, 99, b},
        {5, -5, -5, UniqueId()},
        {5, 3, -5, a},
        {5, -1, 2, a},
        {0, 1, 1, UniqueId()},
        {14, 1, 1, UniqueId()},
        {-1, 1, 1, UniqueId()},
        {6, 3, 2, UniqueId()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.layer) + ": " + std::to_string(c.x) + ", " + std::to_string(c.z));
        EXPECT_EQ(layers.GetTargetId(c.layer, c.x, c.z), c.expected);
    }
    EXPECT_EQ(layers.GetUniqueIdForValue(5, 2), b);
    // Value 0 stands for an unpainted cell and maps to no id.
    EXPECT_TRUE(layers.GetUniqueIdForValue(5, 0).IsNull());
    EXPECT_TRUE(layers.GetUniqueIdForValue(99, 1).IsNull());
    EXPECT_TRUE(layers.GetValueTable(14).empty());

    // A painted grid survives the block, tables, order and cells.
    BinaryWriter writer;
    layers.Save(writer);
    SectorLayers read;
    ASSERT_TRUE(
        LoadBlock(read, std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength())));
    ASSERT_EQ(read.GetValueTable(5).size(), 2u);
    // Entry 1 is `b` because it was primed second; the stored table keeps its order.
    EXPECT_EQ(read.GetValueTable(5)[1].id, b);
    EXPECT_EQ(read.GetTargetId(5, 3, 2), b);
    EXPECT_EQ(read.GetTargetId(5, 1, 2), a);
    EXPECT_TRUE(read.GetTargetId(5, 0, 0).IsNull());
}

// The three climate ids get values 1, 2 and 3, painted into one cell each. Only the third names a
// climate record, so validation must remove the first two entries and set their cells to 0.
TEST(SectorLayers, ValidateMappingDropsValuesWithoutARecordAndClearsTheirCells)
{
    test::CapturingEngine engine;
    SectorDataManager& sectors = engine.GetSectorDataManager();
    const UniqueId kept = sectors.NewSectorData(kSectorClimate)->id;
    // An id that names a record of another kind is stale on this layer.
    const UniqueId otherKind = sectors.NewSectorData(kSectorBoss)->id;

    SectorLayers layers;
    layers.Initialize(3, 1);
    layers.PrimeForEdit(kSectorClimate, UniqueId(4, 4, 4, 4));
    layers.Edit(0, 0, true);
    layers.PrimeForEdit(kSectorClimate, otherKind);
    layers.Edit(1, 0, true);
    layers.PrimeForEdit(kSectorClimate, kept);
    layers.Edit(2, 0, true);
    layers.PrimeForEdit(kSectorBoss, otherKind);
    layers.Fill();

    layers.ValidateMapping();
    ASSERT_EQ(layers.GetValueTable(kSectorClimate).size(), 1u) << "two stale entries in a row both go";
    EXPECT_EQ(layers.GetValueTable(kSectorClimate)[0].id, kept);
    // The surviving entry keeps value 3 and is not renumbered, since its cells still hold 3.
    EXPECT_EQ(layers.GetValueTable(kSectorClimate)[0].value, 3);
    const uint8_t* cells = layers.GetLayerCells(kSectorClimate);
    EXPECT_EQ(cells[0], 0);
    EXPECT_EQ(cells[1], 0);
    EXPECT_EQ(cells[2], 3);
    EXPECT_EQ(layers.GetValueTable(kSectorBoss).size(), 1u);
    // The same id that was stale on the climate layer is valid on the boss layer, so its entry and
    // its cells stay.
    EXPECT_EQ(layers.GetLayerCells(kSectorBoss)[1], 1);
    sectors.Unload();
}

// --- The overlay ------------------------------------------------------------------------------

TEST(SectorLayers, OverlayDrawsAWorldAlignedCheckerboardAndBorders)
{
    test::CapturingEngine engine;
    SectorDataManager& sectors = engine.GetSectorDataManager();
    // Render takes no layer argument; the overlay shows the layer selected here in the manager.
    sectors.SetCurrentLayer(kSectorAmbient);
    SectorData* first = sectors.NewSectorData(kSectorAmbient);
    first->alphaColor = Color(1, 0, 0, 0.5f);
    first->omegaColor = Color(0, 1, 0, 0.5f);
    SectorData* second = sectors.NewSectorData(kSectorAmbient);
    second->alphaColor = Color(0, 0, 1, 0.5f);
    second->omegaColor = Color(1, 1, 0, 0.5f);

    Region region(ABBox(Vec3(), Vec3(8, 8, 8)));
    // Cell (x, z) now lies at world (x + 3, z - 1), so a checkerboard computed from grid
    // coordinates would differ from one computed from world coordinates.
    region.SetOffsetFromWorld(IntVec3(3, 0, -1));
    GridRegion grid(&region);
    SectorLayers layers;
    layers.SetHeightCallbacks(nullptr, &grid);
    layers.Initialize(7, 2);
    // A mapping without a record draws nothing.
    layers.PrimeForEdit(kSectorAmbient, UniqueId(5, 5, 5, 5));
    layers.PrimeForEdit(kSectorAmbient, first->id);
    for (int x = 0; x < 4; ++x)
    {
        layers.Edit(x, 0, true);
        layers.Edit(x, 1, true);
    }
    // The third id on this layer. Its one cell touches no cell of the first record, as column 4
    // stays unpainted.
    layers.PrimeForEdit(kSectorAmbient, second->id);
    layers.Edit(5, 1, true);

    GraphicsCanvas canvas(nullptr, nullptr);
    // Must be set before drawing, because the checks below read the batches the canvas has kept.
    canvas.SetKeepDrawnItems(true);
    {
        // Seen from a camera standing in a region at the world's origin.
        Region cameraRegion(ABBox(Vec3(), Vec3(8, 8, 8)));
        GraphicsPrimitiveDrawer drawer(canvas);
        drawer.SetCamera(&cameraRegion, Camera(), Viewport(0, 0, 8, 8));
        layers.Render(drawer);
    }
    const auto& batches = canvas.GetDrawnPrimitives();
    // One triangle batch for each of the two records and one batch of border lines; the mapping
    // without a record adds none.
    ASSERT_EQ(batches.size(), 3u);
    ASSERT_EQ(batches[0].type, int(GraphicsPrimitiveDrawer::kTriangleList));
    ASSERT_EQ(batches[0].vertices.size(), 48u) << "eight cells of the first record";
    ASSERT_EQ(batches[1].vertices.size(), 6u);
    ASSERT_EQ(batches[2].type, int(GraphicsPrimitiveDrawer::kLineList));

    // The first cell's two triangles, moved by the region's offset from the camera's frame.
    const Vec3 corners[6] = {{3, 0.75f, 0}, {4, 0.75f, 0},  {4, 0.75f, -1},
                             {3, 0.75f, 0}, {4, 0.75f, -1}, {3, 0.75f, -1}};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(batches[0].vertices[size_t(i)].position, corners[i]) << "vertex " << i;
    }
    // World x 3 and 4 lie in the first five-unit square, 5 and 6 in the next (z -1 and 0 both
    // in the first, as the division truncates toward zero).
    struct Cell
    {
        size_t vertex;
        Color color;
    };
    // Six vertices make a cell, and cells are visited column by column. Vertex 18 starts cell 3,
    // which is (1, 1) at world x 4, where 4 / 5 = 0; vertex 24 starts cell 4, which is (2, 0) at
    // world x 5, where 5 / 5 = 1 and the colour switches.
    const Cell cells[] = {{0, first->alphaColor},
                          {6, first->alphaColor},
                          {18, first->alphaColor},
                          {24, first->omegaColor},
                          {42, first->omegaColor}};
    for (const Cell& cell : cells)
    {
        EXPECT_EQ(batches[0].vertices[cell.vertex].color, cell.color) << "vertex " << cell.vertex;
    }
    // Cell (5, 1) lies at world (8, 0): 8 / 5 = 1 and 0 / 5 = 0, an odd square, hence the omega
    // colour.
    EXPECT_EQ(batches[1].vertices[0].color, second->omegaColor);

    // Borders: between x 3 and 4 on row 0, and under cell (5, 1).
    const Vec3 lines[4] = {{7, 0.755f, -1}, {7, 0.755f, 0}, {8, 0.755f, 0}, {9, 0.755f, 0}};
    // Exactly two lines. The borders lie at 0.755, slightly above the triangles at 0.75.
    ASSERT_EQ(batches[2].vertices.size(), 4u);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(batches[2].vertices[size_t(i)].position, lines[i]) << "line vertex " << i;
        EXPECT_EQ(batches[2].vertices[size_t(i)].color, Color(1, 1, 1, 1));
    }
    sectors.Unload();
}

TEST(SectorLayers, OverlayHandsOverAboutNineHundredVerticesAtATime)
{
    test::CapturingEngine engine;
    SectorDataManager& sectors = engine.GetSectorDataManager();
    sectors.SetCurrentLayer(kSectorFog);
    SectorLayers layers;
    layers.Initialize(20, 20);
    layers.PrimeForEdit(kSectorFog, sectors.NewSectorData(kSectorFog)->id);
    layers.Fill();
    GraphicsCanvas canvas(nullptr, nullptr);
    canvas.SetKeepDrawnItems(true);
    {
        GraphicsPrimitiveDrawer drawer(canvas);
        // No height source and no camera are set in this test, so Render also has to work without
        // them.
        layers.Render(drawer);
    }
    std::vector<size_t> sizes;
    for (const auto& batch : canvas.GetDrawnPrimitives())
    {
        sizes.push_back(batch.vertices.size());
    }
    // 400 cells: a batch each time the count passes 900, the rest after the record; a filled
    // layer has no borders.
    EXPECT_EQ(sizes, (std::vector<size_t>{906, 906, 588}));
    sectors.Unload();
}

TEST(SectorLayers, PaintedLayersSurviveALevelSaveAndLoad)
{
    test::CapturingEngine engine;
    test::ScratchFolder folder("sector-level");
    Region region(ABBox(Vec3(8, 0, 8), Vec3(8, 8, 8)));
    Level level(&region);
    level.NewSpace(Vec2(8.0f, 8.0f));
    SectorLayers& painted = level.GetSectorLayers();
    // Replaces whatever grid NewSpace may have left, so that cell (15, 3) is known to exist, in
    // the last column.
    painted.Initialize(16, 16);
    // No record is created for this id, so saving and loading must carry a mapping through even
    // when nothing answers to it.
    const UniqueId id(11, 12, 13, 14);
    painted.PrimeForEdit(kSectorName, id);
    painted.Edit(15, 3, true);
    const std::string path = folder / "painted.lvl";
    ASSERT_TRUE(level.Save(path.c_str(), false));

    const std::string image = test::ReadFile(path);
    Level read(&region);
    ASSERT_TRUE(read.Load(image.data(), int(image.size()), false, false));
    EXPECT_EQ(read.GetSectorLayers().GetTargetId(kSectorName, 15, 3), id);
    // The neighbouring cell was not painted, which shows that the value came back to its own cell
    // only.
    EXPECT_TRUE(read.GetSectorLayers().GetTargetId(kSectorName, 14, 3).IsNull());
    read.Unload(false);
    level.Unload(false);
}

} // namespace
