/*
 * Checks region ids as four 32-bit words: creation, word access, ordering, sixteen-byte storage,
 * and the world's lookup from an id to a region index. The first three tests use ids alone; the
 * last two go through World, where AddRegion pairs an id with an index and RegisterRegionId
 * changes that pairing. Each test builds its own objects, so none depends on another having run.
 */
#include "engine/math/abbox.h"
#include "engine/math/intvec3.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "world/region.h"
#include "world/regionid.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace GAME;

namespace
{

// Joins the writer's blocks into one run of bytes. Byte i lies in block i / size at offset i %
// size: with blocks of 6, byte 13 is at offset 1 of block 2.
std::vector<uint8_t> Flatten(const ChunkedBinaryWriter& writer)
{
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < writer.GetPosition(); ++i)
    {
        bytes.push_back(writer.GetBlocks()[i / writer.GetBlockSize()][i % writer.GetBlockSize()]);
    }
    return bytes;
}

TEST(RegionId, ZeroIsInvalidAndNewIdsAreValidAndDistinct)
{
    RegionId id;
    EXPECT_TRUE(id.IsInvalid());
    // One nonzero word is enough for a valid id, even when it is the last.
    EXPECT_FALSE(RegionId(0, 0, 0, 1).IsInvalid());
    ASSERT_TRUE(id.CreateUnique());
    EXPECT_FALSE(id.IsInvalid());
    RegionId other;
    ASSERT_TRUE(other.CreateUnique());
    EXPECT_NE(id, other);

    // Words come back signed; an index outside the four words reads nothing.
    const RegionId words(0xFFFFFFFFu, 2, 0x80000000u, 4);
    EXPECT_EQ(words.GetData(0), -1);
    EXPECT_EQ(words.GetData(2), INT32_MIN);
    EXPECT_EQ(words.GetData(3), 4);
    EXPECT_EQ(words.GetData(4), 0);
    EXPECT_EQ(words.GetData(-1), 0);
}

TEST(RegionId, OrderedWordByWordUnsigned)
{
    struct Case
    {
        RegionId a;
        RegionId b;
        bool less;
    };
    // Compared as signed, 0xFFFFFFFF would be -1 and sort before 1; the third and fourth rows
    // catch that. The fourth and fifth show that later words never outweigh the first, and the
    // last that equal ids are not less, as ordered containers require.
    const Case cases[] = {
        {RegionId(1, 2, 3, 4), RegionId(1, 2, 3, 5), true},
        {RegionId(1, 2, 3, 5), RegionId(1, 2, 3, 4), false},
        {RegionId(1, 0, 0, 0), RegionId(0xFFFFFFFFu, 0, 0, 0), true},
        {RegionId(0xFFFFFFFFu, 0, 0, 0), RegionId(1, 9, 9, 9), false},
        {RegionId(0, 9, 9, 9), RegionId(1, 0, 0, 0), true},
        {RegionId(1, 2, 3, 4), RegionId(1, 2, 3, 4), false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.a < c.b, c.less) << c.a.mWords[0] << " " << c.a.mWords[3];
    }
}

TEST(RegionId, StoredWordZeroFirstByBothWriters)
{
    // Each byte holds its place in the stored form, counted from 1, so a swap of words or of bytes
    // within a word shows up: 0x04030201 must come out as 1, 2, 3, 4.
    const RegionId id(0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D);
    const std::vector<uint8_t> expected = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

    BinaryWriter writer;
    id.Write(writer);
    // Fatal on failure, since the next check reads 16 bytes from the buffer.
    ASSERT_EQ(writer.GetLength(), 16u);
    EXPECT_EQ(std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + 16), expected);
    // Small blocks so the words straddle block ends.
    ChunkedBinaryWriter chunked(6);
    // The second word, bytes 4 to 7, has two bytes in block 0 and two in block 1.
    id.Write(chunked);
    EXPECT_EQ(Flatten(chunked), expected);

    BinaryReader reader(expected.data(), 16);
    RegionId back;
    back.Read(reader);
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(back, id);

    // One byte short, so the last word cannot be read whole and the reader must report it.
    BinaryReader shortReader(expected.data(), 15);
    RegionId cut;
    cut.Read(shortReader);
    EXPECT_TRUE(shortReader.HasFailed());
}

TEST(RegionId, RegionKeepsAGivenIdOrMakesOneAndTheWorldFindsIt)
{
    World world;
    const ABBox box(Vec3(), Vec3(5.0f, 5.0f, 5.0f));
    const RegionId given(0, 0, 0, 7);
    EXPECT_EQ(world.AddRegion("given", IntVec3(0, 0, 0), box, given), 0);
    EXPECT_EQ(world.AddRegion("made", IntVec3(10, 0, 0), box, RegionId()), 1);
    Region* first = world.GetRegion(0);
    Region* second = world.GetRegion(1);
    EXPECT_EQ(first->GetId(), given);
    EXPECT_FALSE(second->GetId().IsInvalid());
    EXPECT_NE(second->GetId(), given);

    EXPECT_EQ(world.GetRegionById(given), first);
    EXPECT_EQ(world.GetRegionById(second->GetId()), second);
    EXPECT_EQ(world.GetRegionIndex(second->GetId()), 1);
    EXPECT_EQ(world.GetRegionById(RegionId(0, 0, 0, 8)), nullptr);
    EXPECT_EQ(world.GetRegionIndex(RegionId(0, 0, 0, 8)), -1);
    // "made" was added with the zero id but is filed under the one it created.
    EXPECT_EQ(world.GetRegionById(RegionId()), nullptr);

    // A stand-alone region has its own id too.
    const Region standAlone(box);
    EXPECT_FALSE(standAlone.GetId().IsInvalid());
}

TEST(RegionId, ANewIdForAnIndexReplacesTheOldOneAndStaleIdsFindNothing)
{
    World world;
    const ABBox box(Vec3(), Vec3(5.0f, 5.0f, 5.0f));
    const RegionId a(1, 0, 0, 0);
    const RegionId b(2, 0, 0, 0);
    const RegionId c(3, 0, 0, 0);
    world.AddRegion("a", IntVec3(0, 0, 0), box, a);
    world.AddRegion("b", IntVec3(10, 0, 0), box, b);

    // Index 0 held a; an index answers to one id, so a must stop resolving.
    world.RegisterRegionId(c, 0);
    EXPECT_EQ(world.GetRegionById(a), nullptr);
    EXPECT_EQ(world.GetRegionById(c), world.GetRegion(0));
    EXPECT_EQ(world.GetRegionById(b), world.GetRegion(1));

    // Moving an id to another index takes that index's entry away.
    world.RegisterRegionId(c, 1);
    EXPECT_EQ(world.GetRegionIndex(c), 1);
    EXPECT_EQ(world.GetRegionIndex(b), -1);

    // After an unload the old ids find no region, and a region added later in their index
    // replaces them.
    world.Unload();
    EXPECT_EQ(world.GetRegionById(c), nullptr);
    // Two regions, so that index 1, where c last pointed, exists again: a leftover entry for c
    // would now find the wrong region.
    world.AddRegion("again", IntVec3(0, 0, 0), box, RegionId());
    world.AddRegion("again", IntVec3(0, 0, 0), box, RegionId());
    EXPECT_EQ(world.GetRegionById(c), nullptr);
    EXPECT_EQ(world.GetRegionById(world.GetRegion(1)->GetId()), world.GetRegion(1));
}

} // namespace
