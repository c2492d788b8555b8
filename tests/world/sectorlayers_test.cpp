// The sector layers' storage: sizes, zeroed cells, and sizes from files that must be refused.
#include "world/sectorlayers.h"

#include "fixtures/enginefixture.h"
#include "world/gridregion.h"

#include <gtest/gtest.h>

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

} // namespace
