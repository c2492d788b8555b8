/*
 * Checks the 16-byte ids and the map from ids to entities: the two word orders in which an id is
 * stored, how ids compare, what a newly created id looks like, and which entity the map keeps. The
 * map is one instance shared by the whole process, so its test destroys it before and after use to
 * keep entries from leaking between tests.
 */
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "objects/uniqueid.h"

#include <cstring>
#include <gtest/gtest.h>
#include <set>

using namespace GAME;

TEST(UniqueId, TwoStoredWordOrders)
{
    const UniqueId id(0x11111111, 0x22222222, 0x33333333, 0x44444444);
    BinaryWriter writer;
    id.Write(writer);         // word 3 first
    writer.WriteUniqueId(id); // word 0 first
    uint32_t words[8];
    ASSERT_EQ(writer.GetLength(), 32u);
    memcpy(words, writer.GetBuffer(), 32);
    // Words 0 to 3 come from Write and words 4 to 7 from WriteUniqueId.
    EXPECT_EQ(words[0], 0x44444444u);
    EXPECT_EQ(words[3], 0x11111111u);
    EXPECT_EQ(words[4], 0x11111111u);
    EXPECT_EQ(words[7], 0x44444444u);

    // Each reader reads back its own order.
    BinaryReader reader(writer.GetBuffer(), writer.GetLength());
    UniqueId first;
    UniqueId second;
    first.Read(reader);
    reader.ReadUniqueId(second);
    EXPECT_EQ(first, id);
    EXPECT_EQ(second, id);
}

TEST(UniqueId, OrderedWordByWordUnsigned)
{
    EXPECT_LT(UniqueId(0, 9, 9, 9), UniqueId(1, 0, 0, 0));
    // A signed comparison would take 0x80000000 as negative and reverse this result.
    EXPECT_LT(UniqueId(1, 0, 0, 0x7FFFFFFF), UniqueId(1, 0, 0, 0x80000000));
    EXPECT_FALSE(UniqueId(1, 2, 3, 4) < UniqueId(1, 2, 3, 4));
    EXPECT_TRUE(UniqueId().IsNull());
}

TEST(UniqueId, NewValuesAreVersion4AndDistinct)
{
    std::set<UniqueId> seen;
    for (int i = 0; i < 100; ++i)
    {
        UniqueId id;
        ASSERT_TRUE(id.CreateUnique());
        EXPECT_FALSE(id.IsNull());
        EXPECT_EQ(id.mWords[1] & 0xF000u, 0x4000u);         // version in the third field's top nibble
        EXPECT_EQ(id.mWords[2] & 0xC0000000u, 0x80000000u); // variant in the eighth-to-last byte
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(UniqueIdMap, RegistersTheFirstEntityOfEachId)
{
    UniqueIdMap::Destroy();
    UniqueIdMap* map = UniqueIdMap::Get();
    EXPECT_EQ(map, UniqueIdMap::Get());
    // Made-up addresses serve as entities because the test just compares the pointers and does not
    // dereference them.
    auto* a = reinterpret_cast<Entity*>(0x1000);
    auto* b = reinterpret_cast<Entity*>(0x2000);
    // Words with equal sums are still different keys; the null id is an ordinary key.
    const UniqueId one(1, 2, 0, 0);
    const UniqueId other(2, 1, 0, 0);
    map->AddEntity(one, a);
    map->AddEntity(other, b);
    // A second registration under the same id must leave the first entity, a, in place.
    map->AddEntity(one, b);
    map->AddEntity(UniqueId(), b);
    EXPECT_EQ(map->GetEntity(one), a);
    EXPECT_EQ(map->GetEntity(other), b);
    EXPECT_EQ(map->GetEntity(UniqueId()), b);
    map->RemoveEntity(one);
    // Removing an id that was not added must do no harm to the other entries.
    map->RemoveEntity(UniqueId(7, 7, 7, 7));
    EXPECT_EQ(map->GetEntity(one), nullptr);
    EXPECT_EQ(map->GetEntity(other), b);
    UniqueIdMap::Destroy();
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(other), nullptr);
    UniqueIdMap::Destroy();
}
