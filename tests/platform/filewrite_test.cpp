#include "fixtures/tempfolder.h"
#include "platform/filewrite.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace GAME;

// The bytes land at the offset, past the end too, and the stream's own position stays where its
// last write left it.
TEST(WriteStreamAt, OverwritesAndExtendsWithoutMovingTheStream)
{
    test::ScratchFolder folder("engine-platform");
    const std::string path = folder / "stream.txt";
    FILE* stream = std::fopen(path.c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    std::fputs("abcdef", stream);
    std::fflush(stream);

    EXPECT_TRUE(WriteStreamAt(stream, "XY", 2, 3));
    EXPECT_TRUE(WriteStreamAt(stream, "123", 3, 5));
    EXPECT_EQ(std::ftell(stream), 6);
    EXPECT_FALSE(WriteStreamAt(nullptr, "Z", 1, 0));
    std::fclose(stream);
    EXPECT_EQ(test::ReadFile(path), "abcXY123");
}
