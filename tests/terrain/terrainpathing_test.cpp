// The editable ground's passability from slopes, holes and a level's impassable data, the
// layers seen over a box, heights edited through their offset records, and the rectangles
// edits report.
#include "terrain/terrain.h"

#include "engine/math/abbox.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "nav/impassabledata.h"
#include "terrain/terrainblock.h"
#include "terrainrecords.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace GAME;

namespace
{

// --- Passability ---

TEST(TerrainPathing, ACellIsTooSteepWhenACornerStandsMoreThanSixTenthsFromTheMean)
{
    struct Case
    {
        const char* what;
        float corners[4]; // samples (0, 0), (1, 0), (0, 1), (1, 1)
        bool steep;
    };
    const Case cases[] = {
        {"flat", {0, 0, 0, 0}, false},
        {"raised evenly", {5, 5, 5, 5}, false},
        {"one corner 0.8 up: exactly 0.6 from the mean", {0, 0, 0, 0.8f}, false},
        {"one corner 0.81 up", {0, 0, 0, 0.81f}, true},
        {"one corner 0.81 down", {0, -0.81f, 0, 0}, true},
        {"an even ramp of 1", {0, 1, 0, 1}, false},
        {"an even ramp of 1.3", {0, 1.3f, 0, 1.3f}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Terrain terrain(nullptr);
        terrain.New(1, 1);
        for (unsigned i = 0; i < 4; ++i)
        {
            terrain.SetHeight(i % 2, i / 2, c.corners[i]);
        }
        EXPECT_EQ(terrain.SlopeImpassable(0, 0), c.steep);
        EXPECT_FALSE(terrain.IsImpassable(0, 0)) << "the test alone changes nothing";
        terrain.PathingFirstPass();
        EXPECT_EQ(terrain.IsImpassable(0, 0), c.steep);
        // Cells beyond the grid have no corners to read and are blocked.
        EXPECT_TRUE(terrain.SlopeImpassable(1, 0));
        EXPECT_TRUE(terrain.SlopeImpassable(0, -1));
    }
}

TEST(TerrainPathing, TheFirstPassRewritesEveryCellAndLetsHolesThrough)
{
    // Three cells in a row; sample (1, 0), shared by cells 0 and 1, stands 2 up.
    Terrain terrain(nullptr);
    terrain.New(3, 1);
    terrain.SetHeight(1, 0, 2.0f);
    terrain.SetPassable(2, 0, 2);
    terrain.PathingFirstPass();
    EXPECT_TRUE(terrain.IsImpassable(0, 0));
    EXPECT_TRUE(terrain.IsImpassable(1, 0));
    EXPECT_FALSE(terrain.IsImpassable(2, 0)) << "a flat cell marked by hand is rewritten";

    // The raised sample becomes a hole: cell 1, whose first corner it is, may be crossed;
    // cell 0 touches it only with its second corner and stays too steep.
    terrain.SetInvisible(1, 0, true);
    terrain.PathingFirstPass();
    EXPECT_TRUE(terrain.IsImpassable(0, 0));
    EXPECT_FALSE(terrain.IsImpassable(1, 0));
}

// A 3 x 2 impassable chunk with cells (1, 0) and (0, 1) blocked, no buffers.
std::vector<uint8_t> ImpassableChunk(uint32_t version)
{
    BinaryWriter writer;
    for (int32_t value : {int32_t(version), 3, 1, 2, 6})
    {
        writer.WriteInt32(value);
    }
    const uint8_t cells[6] = {0, 1, 0, 1, 0, 0};
    writer.WriteBytes(cells, 6);
    for (int32_t value : {0, 7, 0, 0, 0, 0, 0, 0, 0})
    {
        writer.WriteInt32(value);
    }
    const auto* bytes = static_cast<const uint8_t*>(writer.GetBuffer());
    return std::vector<uint8_t>(bytes, bytes + writer.GetLength());
}

TEST(TerrainPathing, ImpassableFlagsComeFromALevelsLoadedData)
{
    test::CapturingEngine log;
    // The ground has 4 x 3 cells, one column and one row more than the data.
    struct Case
    {
        const char* what;
        uint32_t version;
        std::vector<uint8_t> flags; // row by row, 4 a row
    };
    const Case cases[] = {
        {"loaded: the data inside its grid, impassable beyond it", 116, {0, 1, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1}},
        {"refused: the cells stay as they were", 115, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> chunk = ImpassableChunk(c.version);
        BinaryReader reader(chunk.data(), uint32_t(chunk.size()));
        ImpassableData data;
        EXPECT_EQ(data.Load(reader), c.version == 116);
        Terrain terrain(nullptr);
        terrain.New(4, 3);
        terrain.SetImpassableData(data);
        std::vector<uint8_t> flags;
        for (unsigned z = 0; z < 3; ++z)
        {
            for (unsigned x = 0; x < 4; ++x)
            {
                flags.push_back(terrain.IsImpassable(x, z) ? 1 : 0);
            }
        }
        EXPECT_EQ(flags, c.flags);
    }
}

// --- Layers over a box ---

class TerrainLayersInBox : public test::TerrainRecords
{
protected:
    // 8 x 8 cells: grass at the base, stone painted opaque over columns 0-3, sand over 6-7.
    // Coverage by column then reads, for sand: clear 0-4, partial 5-6, opaque 7; for stone:
    // opaque 0-2, partial 3-4, clear 5-6, hidden 7; for the base: hidden 0-2 and 7, opaque 3-6.
    TerrainLayersInBox() : mTerrain(nullptr)
    {
        mTerrain.New(8, 8);
        EXPECT_TRUE(mTerrain.AddLayer(test::kGrassType));
        EXPECT_TRUE(mTerrain.AddLayer(test::kStoneType));
        EXPECT_TRUE(mTerrain.AddLayer(test::kSandType));
        for (unsigned z = 0; z < 8; ++z)
        {
            for (unsigned x = 0; x < 8; ++x)
            {
                mTerrain.SetLayerOpacity(1, x, z, x <= 3 ? 255 : 0);
                mTerrain.SetLayerOpacity(2, x, z, x >= 6 ? 255 : 0);
            }
        }
        mTerrain.ProcessDirtyRects();
    }

    test::CapturingEngine mLog;
    Terrain mTerrain;
};

TEST_F(TerrainLayersInBox, ListsTheVisibleLayersDownToTheFirstThatCoversTheWholeBox)
{
    struct Case
    {
        const char* what;
        ABBox box;
        std::vector<unsigned> layers;
    };
    const Case cases[] = {
        {"under opaque stone", ABBox(Vec3(1, 0, 4), Vec3(1, 9, 1)), {1}},
        {"under opaque sand only, stone and grass below it",
         ABBox(Vec3(7.2f, 0, 3), Vec3(0.1f, 9, 0.5f)),
         {2}},
        {"across the edges: all three", ABBox(Vec3(4, 0, 4), Vec3(1, 9, 1)), {0, 1, 2}},
        {"between the paint: grass, stone's soft edge", ABBox(Vec3(4.2f, 0, 2), Vec3(0.1f, 9, 0.1f)), {0, 1}},
        {"beyond the ground", ABBox(Vec3(-10, 0, -10), Vec3(1, 1, 1)), {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        mem::vector<unsigned> out = {99};
        mTerrain.GetLayersInBox(out, c.box);
        EXPECT_EQ(std::vector<unsigned>(out.begin(), out.end()), c.layers);
    }
}

// --- Offsets and edit rectangles ---

TEST(TerrainPathing, OffsetEditsBlendHeightsUntilTheRectangleIsProcessed)
{
    test::CapturingEngine log;
    Terrain terrain(nullptr);
    terrain.New(9, 9);
    const float top = terrain.GetBlock(0, 0)->GetBoundingBox().GetMax().y;
    terrain.SetOffset(4, 4, Terrain::Offset{1.0f, 3.0f, 0.25f});
    EXPECT_FLOAT_EQ(terrain.GetHeight(4, 4), 1.5f);
    terrain.SetBaseHeight(4, 4, 2.0f);
    EXPECT_FLOAT_EQ(terrain.GetBaseHeight(4, 4), 2.0f);
    EXPECT_FLOAT_EQ(terrain.GetHeight(4, 4), 2.25f) << "2 + (3 - 2) x 0.25";
    EXPECT_FLOAT_EQ(terrain.GetBlock(0, 0)->GetBoundingBox().GetMax().y, top) << "not before processing";

    // Processing drops the blend: the height is the base again, and the block follows.
    terrain.AddDirtyRect(DirtyRect(3, 3, 2, 2));
    terrain.ProcessDirtyRects();
    EXPECT_FLOAT_EQ(terrain.GetHeight(4, 4), 2.0f);
    const Terrain::Offset& offset = terrain.GetOffset()[4 * 10 + 4];
    EXPECT_EQ(offset.second, 0.0f);
    EXPECT_EQ(offset.weight, 0.0f);
    EXPECT_GE(terrain.GetBlock(0, 0)->GetBoundingBox().GetMax().y, 2.0f);
}

TEST(TerrainPathing, ABoxsEditRectangleReachesPastItsEdgesAndStaysInsideTheGrid)
{
    Terrain terrain(nullptr);
    terrain.New(16, 16);
    struct Case
    {
        const char* what;
        ABBox box;
        int32_t x, z, width, height;
    };
    const Case cases[] = {
        {"in the middle", ABBox(Vec3(8, 0, 8), Vec3(2, 1, 2)), 4, 4, 8, 8},
        {"at the near corner", ABBox(Vec3(0.5f, 0, 0.5f), Vec3(1, 1, 1)), 0, 0, 6, 6},
        {"at the far corner", ABBox(Vec3(16, 0, 16), Vec3(1, 1, 1)), 13, 13, 3, 3},
        {"long along x", ABBox(Vec3(8, 0, 3), Vec3(6, 1, 0.5f)), 0, 1, 16, 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const DirtyRect rect = terrain.GetRectForBox(c.box);
        EXPECT_EQ(rect.x, c.x);
        EXPECT_EQ(rect.y, c.z);
        EXPECT_EQ(rect.width, c.width);
        EXPECT_EQ(rect.height, c.height);
    }
    const ABBox box = Terrain::GetBoxForRect(DirtyRect(4, 2, 8, 3));
    EXPECT_EQ(box.center, Vec3(8, 0, 3.5f));
    EXPECT_EQ(box.halfExtents, Vec3(4, 5, 1.5f));
}

} // namespace
