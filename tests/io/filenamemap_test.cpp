#include "io/filenamemap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace GAME;

// Enough names to grow the slots several times; each is found as written in any spelling, and
// a name that differs anywhere is not.
TEST(FileNameMap, FindsEveryNameInAnySpellingAcrossGrowth)
{
    FileNameMap<int> map;
    std::vector<int> values(1000);
    for (int i = 0; i < 1000; ++i)
    {
        values[size_t(i)] = i;
        map.Add("records/items/item" + std::to_string(i) + ".dbr", &values[size_t(i)]);
    }
    EXPECT_EQ(map.Size(), 1000u);
    for (int i = 0; i < 1000; ++i)
    {
        const std::string written = "Records\\Items\\ITEM" + std::to_string(i) + ".DBR";
        ASSERT_EQ(map.Find(written), &values[size_t(i)]) << written;
    }
    EXPECT_EQ(map.Find("records/items/item1000.dbr"), nullptr);
    EXPECT_EQ(map.Find("records/items/item1.dbr2"), nullptr);
    EXPECT_EQ(map.Find(""), nullptr);

    int visited = 0;
    map.ForEachValue([&visited](int*) { ++visited; });
    EXPECT_EQ(visited, 1000);
    map.Clear();
    EXPECT_EQ(map.Size(), 0u);
    EXPECT_EQ(map.Find("records/items/item1.dbr"), nullptr);
    map.Add("again.dbr", &values[0]);
    EXPECT_EQ(map.Find("AGAIN.dbr"), &values[0]);
}
