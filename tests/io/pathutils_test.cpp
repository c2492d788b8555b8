/*
 * Checks that GetFileBaseName takes what follows the last slash or backslash, then cuts it at its
 * last dot: "maps/sub\level.v2.map" gives "level.v2", while ".hidden" and "folder/" give an empty
 * name.
 */
#include "io/pathutils.h"

#include <gtest/gtest.h>

using namespace GAME;

TEST(PathUtils, FileBaseNameDropsFoldersOfBothKindsAndOnlyTheLastExtension)
{
    struct Case
    {
        const char* path;
        const char* baseName;
    };
    const Case cases[] = {
        {"levels/world01.map", "world01"},
        {"maps/sub\\level.v2.map", "level.v2"},
        // A backslash folder before a slash one: both are removed whatever their order.
        {"c:\\games\\maps/arena.map", "arena"},
        {"plain", "plain"},
        {"folder/", ""},
        {"folder.d/name", "name"},
        {".hidden", ""},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(GetFileBaseName(c.path), c.baseName) << c.path;
    }
}
