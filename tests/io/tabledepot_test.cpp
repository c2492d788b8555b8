/*
 * Checks a cache that decodes database records into tables and hands out the same table for
 * repeated requests. The fixture builds a two-record archive in memory and gives the depot its
 * address; the tests then compare table addresses to see what is shared, and counters to see how
 * each request was classed. LoadFile decodes and caches, while GetLoadTable looks up what has been
 * loaded and otherwise returns a shared fallback table.
 */
#include "io/databasearchive.h"
#include "io/loadtable.h"
#include "io/tabledepot.h"
#include "lib/databasewriter.h"

#include <gtest/gtest.h>

#include <string>

using namespace GAME;

namespace
{

class TableDepotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DatabaseWriter writer;
        writer.AddRecord("records/creatures/wolf.dbr").AddInt("level", 7);
        writer.AddRecord("records/items/sword.dbr").AddString("description", "a sword");
        const std::string bytes = writer.Build();
        ASSERT_TRUE(mArchive.Load(bytes.data(), bytes.size()));
        mDepot.SetDatabaseArchive(&mArchive);
    }

    // Declared before mDepot and so destroyed after it, because the depot is given this object's
    // address.
    DatabaseArchive mArchive;
    TableDepot mDepot;
};

} // namespace

TEST_F(TableDepotTest, DifferentSpellingsOfOneRecordShareOneTable)
{
    const LoadTable* first = mDepot.LoadFile("Records/Creatures/WOLF.dbr");
    const LoadTable* second = mDepot.LoadFile("records\\creatures\\wolf.dbr");
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->GetInt("level", 0), 7);
    EXPECT_EQ(mDepot.GetUniqueFiles(), 1u);
    EXPECT_EQ(mDepot.GetDuplicates(), 1u);
    EXPECT_EQ(mDepot.GetMissing(), 0u);
    EXPECT_EQ(&mDepot.GetLoadTable("RECORDS\\creatures\\wolf.dbr"), first);
}

TEST_F(TableDepotTest, UnknownAndEmptyNamesGetEmptyCountedTables)
{
    const LoadTable* missing = mDepot.LoadFile("records/none.dbr");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->GetInt("level", -1), -1);
    EXPECT_EQ(mDepot.GetUniqueFiles(), 1u);
    EXPECT_EQ(mDepot.GetMissing(), 1u);
    // The empty table is cached like a real one: asking again counts as a duplicate and leaves the
    // missing count at 1.
    EXPECT_EQ(mDepot.LoadFile("records/none.dbr"), missing);
    EXPECT_EQ(mDepot.GetDuplicates(), 1u);
    EXPECT_EQ(mDepot.GetMissing(), 1u);

    const LoadTable* empty = mDepot.LoadFile("");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(mDepot.GetMissing(), 2u);

    // Without any archive every record is missing.
    TableDepot alone;
    EXPECT_EQ(alone.LoadFile("records/creatures/wolf.dbr")->GetInt("level", -1), -1);
    EXPECT_EQ(alone.GetMissing(), 1u);
}

TEST_F(TableDepotTest, FallbackTableStaysAndClearCacheDecodesAgain)
{
    // Nothing has been loaded yet, so this is the fallback table although the archive has the
    // record, and GetValue returns the caller's default.
    const LoadTable& fallback = mDepot.GetLoadTable("records/items/sword.dbr");
    EXPECT_STREQ(fallback.GetValue("description", "none"), "none");
    mDepot.LoadFile("records/items/sword.dbr");
    EXPECT_STREQ(mDepot.GetLoadTable("records/items/sword.dbr").GetValue("description", nullptr), "a sword");
    mDepot.ClearCache();
    EXPECT_EQ(&mDepot.GetLoadTable("records/items/sword.dbr"), &fallback);
    EXPECT_EQ(&mDepot.GetLoadTable("never loaded"), &fallback);
    mDepot.LoadFile("records/items/sword.dbr");
    // Clearing drops the tables but not this counter: one decode before and one after make 2. The
    // reload is no duplicate, since the cache was empty.
    EXPECT_EQ(mDepot.GetUniqueFiles(), 2u);
    EXPECT_EQ(mDepot.GetDuplicates(), 0u);
}
