// The impassable chunk read byte by byte, written back, refused when its sizes lie, and handed
// to an editable terrain.
#include "nav/impassabledata.h"

#include "fixtures/enginefixture.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "terrain/terrain.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace GAME;

namespace
{

void Put(std::vector<uint8_t>& out, int32_t value)
{
    for (int i = 0; i < 4; ++i)
    {
        out.push_back(uint8_t(uint32_t(value) >> (8 * i)));
    }
}

// Version 116, 4 x 1 x 3 cells with (1, 0) and (3, 2) impassable, token "ab", a one-byte path
// buffer 1, the rest empty.
std::vector<uint8_t> Chunk()
{
    std::vector<uint8_t> bytes;
    for (int32_t value : {116, 4, 1, 3, 12})
    {
        Put(bytes, value);
    }
    const uint8_t cells[12] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    bytes.insert(bytes.end(), cells, cells + 12);
    Put(bytes, 0);
    Put(bytes, 7);
    Put(bytes, 2);
    bytes.push_back('a');
    bytes.push_back('b');
    Put(bytes, 0);
    Put(bytes, 1);
    bytes.push_back(0x5A);
    for (int i = 0; i < 4; ++i)
    {
        Put(bytes, 0);
    }
    return bytes;
}

bool LoadBytes(ImpassableData& data, const std::vector<uint8_t>& bytes)
{
    BinaryReader reader(bytes.data(), uint32_t(bytes.size()));
    return data.Load(reader);
}

TEST(ImpassableData, LoadsTheChunkAndAnswersOutsideCellsWithDefaults)
{
    test::CapturingEngine log;
    ImpassableData data;
    ASSERT_TRUE(LoadBytes(data, Chunk()));
    EXPECT_TRUE(data.HasBeenLoadedOrPrimed());
    EXPECT_EQ(data.GetWidth(), 4);
    EXPECT_EQ(data.GetHeight(), 1);
    EXPECT_EQ(data.GetDepth(), 3);
    struct Cell
    {
        int x, z;
        bool impassable;
    };
    const Cell cells[] = {{0, 0, false}, {1, 0, true},  {3, 2, true}, {2, 2, false},
                          {4, 0, true},  {-1, 0, true}, {0, 3, true}};
    for (const Cell& c : cells)
    {
        EXPECT_EQ(data.GetImpassable(c.x, c.z), c.impassable) << c.x << ", " << c.z;
    }
    EXPECT_FALSE(data.GetInvisible(0, 0));
    EXPECT_EQ(data.GetHeight(9, -3), ImpassableData::kNoHeight);
    EXPECT_EQ(data.GetTokBuffer(), (std::vector<uint8_t>{'a', 'b'}));
    EXPECT_EQ(data.GetPathBuffer(1), (std::vector<uint8_t>{0x5A}));
    EXPECT_TRUE(data.GetCollisionBuffer(2).empty());

    // Written back: the same bytes, but the path buffers go out empty.
    BinaryWriter writer;
    data.Save(writer);
    std::vector<uint8_t> expected = Chunk();
    expected.erase(expected.end() - 25, expected.end());
    for (int i = 0; i < 6; ++i)
    {
        Put(expected, 0);
    }
    const auto* written = static_cast<const uint8_t*>(writer.GetBuffer());
    EXPECT_EQ(std::vector<uint8_t>(written, written + writer.GetLength()), expected);
    ImpassableData again;
    ASSERT_TRUE(LoadBytes(again, expected));
    EXPECT_TRUE(again.GetPathBuffer(1).empty());
    EXPECT_TRUE(again.GetImpassable(1, 0));
    EXPECT_TRUE(log.Records().empty());
}

TEST(ImpassableData, RefusesChunksWhoseSizesLie)
{
    struct Case
    {
        const char* what;
        size_t offset; // where the 32-bit value is replaced; SIZE_MAX truncates instead
        int32_t value;
    };
    const Case cases[] = {
        {"another version", 0, 115},
        {"negative width", 4, -4},
        {"grid bytes that are not width x depth", 16, 11},
        {"a grid past the end", 16, 1 << 20},
        {"a token buffer past the end", 40, 1000},
        {"a negative token length", 40, -2},
        {"a chunk cut in its buffers", SIZE_MAX, 50},
        {"a chunk cut in its header", SIZE_MAX, 10},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        test::CapturingEngine log;
        std::vector<uint8_t> bytes = Chunk();
        if (c.offset == SIZE_MAX)
        {
            bytes.resize(size_t(c.value));
        }
        else
        {
            std::vector<uint8_t> value;
            Put(value, c.value);
            std::copy(value.begin(), value.end(), bytes.begin() + std::ptrdiff_t(c.offset));
        }
        ImpassableData data;
        EXPECT_FALSE(LoadBytes(data, bytes));
        EXPECT_FALSE(data.HasBeenLoadedOrPrimed());
        EXPECT_EQ(log.Records().size(), 1u) << "one line names what was wrong";
    }

    // No grid at all is fine: every cell is then impassable and has no height.
    std::vector<uint8_t> bare;
    for (int32_t value : {116, 2, 0, 2, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0})
    {
        Put(bare, value);
    }
    ImpassableData data;
    ASSERT_TRUE(LoadBytes(data, bare));
    EXPECT_TRUE(data.GetImpassable(0, 0));
    EXPECT_EQ(data.GetHeight(0, 0), ImpassableData::kNoHeight);
}

TEST(ImpassableData, AnEditableTerrainTakesItsFlagsOnlyOnceLoadedOrPrimed)
{
    Terrain terrain(nullptr);
    terrain.New(4, 3);
    ImpassableData data;
    terrain.SetPassable(2, 2, 2);
    terrain.SetImpassableData(data);
    EXPECT_TRUE(terrain.IsImpassable(2, 2)) << "unprimed data changes nothing";

    data.PrimeForTerrain(3, 3);
    data.SetImpassable(1, 0, true);
    EXPECT_FALSE(data.GetIsValid()) << "an edit invalidates";
    terrain.SetImpassableData(data);
    EXPECT_TRUE(terrain.IsImpassable(1, 0));
    EXPECT_FALSE(terrain.IsImpassable(2, 2));
    EXPECT_TRUE(terrain.IsImpassable(3, 1)) << "outside the data's grid";
    EXPECT_TRUE(terrain.IsImpassable(4, 0)) << "outside the terrain's cells";
    // Mode 0 keeps a cell, 1 clears it.
    terrain.SetPassable(1, 0, 0);
    EXPECT_TRUE(terrain.IsImpassable(1, 0));
    terrain.SetPassable(1, 0, 1);
    EXPECT_FALSE(terrain.IsImpassable(1, 0));
}

TEST(ImpassableData, MirrorsKeepEveryGridWholeOnNonSquareGround)
{
    // A 3 x 2 ground; each cell's height is its own x + 10 z, so a mirrored grid shows where
    // every value came from.
    struct Case
    {
        const char* what;
        void (ImpassableData::*mirror)();
        int width, depth;
        std::vector<int> heights; // row by row after the mirror
    };
    const Case cases[] = {
        {"across x", &ImpassableData::MirrorX, 3, 2, {2, 1, 0, 12, 11, 10}},
        {"across z", &ImpassableData::MirrorZ, 3, 2, {10, 11, 12, 0, 1, 2}},
        {"across the diagonal", &ImpassableData::MirrorXZ, 2, 3, {0, 10, 1, 11, 2, 12}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ImpassableData data;
        data.PrimeForTerrain(3, 2);
        for (int z = 0; z < 2; ++z)
        {
            for (int x = 0; x < 3; ++x)
            {
                data.SetHeight(x, z, x + 10 * z);
            }
        }
        data.SetImpassable(2, 0, true);
        data.SetInvisible(2, 0, true);
        (data.*c.mirror)();
        ASSERT_EQ(data.GetWidth(), c.width);
        ASSERT_EQ(data.GetDepth(), c.depth);
        std::vector<int> heights;
        for (int z = 0; z < c.depth; ++z)
        {
            for (int x = 0; x < c.width; ++x)
            {
                heights.push_back(data.GetHeight(x, z));
                // The flags travel with the cell whose height was 2.
                EXPECT_EQ(data.GetImpassable(x, z), data.GetHeight(x, z) == 2);
                EXPECT_EQ(data.GetInvisible(x, z), data.GetHeight(x, z) == 2);
            }
        }
        EXPECT_EQ(heights, c.heights);
    }
}

TEST(ImpassableData, EditsInvalidateOnlyWhileInvalidationIsOn)
{
    ImpassableData data;
    data.PrimeForTerrain(2, 2);
    data.DisableInvalidate();
    data.SetImpassable(0, 0, true);
    data.SetInvisible(1, 1, true);
    EXPECT_TRUE(data.GetIsValid());
    data.EnableInvalidate();
    data.SetInvisible(1, 0, true);
    EXPECT_TRUE(data.GetIsValid()) << "visibility does not touch the path faces";
    data.SetImpassable(1, 0, true);
    EXPECT_FALSE(data.GetIsValid());
    data.Validate();
    EXPECT_TRUE(data.GetIsValid());
    // Heights clamp to the grid's edge, for reading and for writing.
    data.SetHeight(5, -5, 42);
    EXPECT_EQ(data.GetHeight(1, 0), 42);
    EXPECT_EQ(data.GetHeight(9, -1), 42);
}

} // namespace
