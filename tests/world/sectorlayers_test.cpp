// The sector layers' storage: sizes, zeroed cells, and sizes from files that must be refused.
#include "world/sectorlayers.h"

#include "fixtures/enginefixture.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "world/gridregion.h"

#include <gtest/gtest.h>

#include <string>

using namespace GAME;

namespace
{

TEST(SectorLayers, InitializeSizesEveryLayerAndRefusesImpossibleSizes)
{
    struct Case
    {
        int width;
        int height;
        bool initialized;
        unsigned cells;
    };
    const Case cases[] = {
        {4, 3, true, 12}, {0, 0, true, 0}, {-1, 5, false, 0}, {5, -1, false, 0}, {100000, 100000, false, 0},
    };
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
        for (int layer = 0; layer < SectorLayers::kNumLayers && c.cells > 0; ++layer)
        {
            const uint8_t* cells = layers.GetLayerCells(layer);
            ASSERT_NE(cells, nullptr);
            for (unsigned i = 0; i < c.cells; ++i)
            {
                EXPECT_EQ(cells[i], 0) << "layer " << layer << " cell " << i;
            }
        }
        EXPECT_EQ(layers.GetLayerCells(SectorLayers::kNumLayers), nullptr);
        EXPECT_EQ(layers.GetLayerCells(-1), nullptr);
        layers.Destroy();
        EXPECT_FALSE(layers.IsInitialized());
        EXPECT_EQ(layers.GetWidth(), 0u);
        EXPECT_EQ(layers.GetHeight(), 0u);
    }
    EXPECT_TRUE(log.Logged("refusing a grid of -1 x 5 cells"));
}

TEST(SectorLayers, HeightSourcesAreBorrowed)
{
    GridRegion grid;
    {
        SectorLayers layers;
        EXPECT_EQ(layers.GetGridHeightSource(), nullptr);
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
std::string Block(int32_t layers, uint32_t width = 2, uint32_t height = 3)
{
    std::string out;
    const auto word = [&out](uint32_t value) { out.append(reinterpret_cast<const char*>(&value), 4); };
    word(1);
    word(uint32_t(layers));
    for (int32_t layer = 0; layer < layers; ++layer)
    {
        if (layer < 2)
        {
            word(1);
            out.push_back(char(layer == 0 ? 3 : 7));
            // Word 3 first.
            for (uint32_t w = 4; w >= 1; --w)
            {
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
    for (uint32_t x = 0; x < width; ++x)
    {
        for (uint32_t z = 0; z < height; ++z)
        {
            for (int32_t layer = 0; layer < layers; ++layer)
            {
                out.push_back(char(layer < 2 ? 10 * x + z + 100 * uint32_t(layer) : 0));
            }
        }
    }
    return out;
}

bool LoadBlock(SectorLayers& layers, const std::string& block)
{
    BinaryReader reader(block.data(), uint32_t(block.size()));
    return layers.Load(reader) && reader.GetRemaining() == 0;
}

TEST(SectorLayers, TheBlockReadsAndWritesTheSameBytes)
{
    const std::string block = Block(14);
    SectorLayers layers;
    ASSERT_TRUE(LoadBlock(layers, block));
    ASSERT_EQ(layers.GetWidth(), 2u);
    ASSERT_EQ(layers.GetHeight(), 3u);
    ASSERT_EQ(layers.GetValueTable(0).size(), 1u);
    EXPECT_EQ(layers.GetValueTable(0)[0].value, 3);
    EXPECT_EQ(layers.GetValueTable(0)[0].id, UniqueId(1, 2, 3, 4));
    EXPECT_EQ(layers.GetValueTable(1)[0].id, UniqueId(5, 6, 7, 8));
    // Cell (x, z) is byte x + z * width.
    EXPECT_EQ(layers.GetLayerCells(0)[1 + 2 * 2], 12);
    EXPECT_EQ(layers.GetLayerCells(1)[0 + 1 * 2], 101);

    BinaryWriter writer;
    layers.Save(writer);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength()), block);
}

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
    const std::string whole = Block(14);
    const Case cases[] = {
        {"another version", "\x02" + whole.substr(1), false, 0},
        {"fewer layers read fewer bytes a cell", Block(2), true, 2},
        {"extra layers are read over and dropped", Block(16), true, 2},
        {"a size unlike the grids' re-makes them", Block(14, 4, 1), true, 4},
        {"cells cut short", whole.substr(0, whole.size() - 1), false, 0},
        {"a table cut short", whole.substr(0, 30), false, 0},
        {"a negative layer count", Block(-1), false, 0},
        {"an empty block", "", false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SectorLayers layers;
        layers.Initialize(2, 3);
        EXPECT_EQ(LoadBlock(layers, c.block), c.loads);
        if (!c.loads)
        {
            // Nothing changed: the grids are still the zeroed 2 x 3 ones, the tables empty.
            EXPECT_EQ(layers.GetWidth(), 2u);
            EXPECT_TRUE(layers.GetValueTable(0).empty());
            EXPECT_EQ(layers.GetLayerCells(0)[5], 0);
            continue;
        }
        EXPECT_EQ(layers.GetWidth(), c.width);
        EXPECT_TRUE(layers.IsInitialized());
        EXPECT_EQ(layers.GetValueTable(1)[0].value, 7);
        EXPECT_EQ(layers.GetLayerCells(1)[1], 100 + 10 * (1 % c.width) + (1 / c.width)) << "cell (1, 0)";
    }
}

} // namespace
