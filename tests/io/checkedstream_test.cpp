#include "io/checkedstream.h"

#include "fixtures/enginefixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// table[b] = (b << 24) | b: easy to follow by hand.
CheckedTable SimpleTable()
{
    CheckedTable table{};
    for (uint32_t b = 0; b < 256; ++b)
    {
        table[b] = (b << 24) | b;
    }
    return table;
}

// A table where every stored byte moves all four bytes of the key.
CheckedTable MixingTable()
{
    CheckedTable table{};
    uint32_t s = 0x9E3779B9u;
    for (uint32_t& word : table)
    {
        s = s * 1664525u + 1013904223u;
        word = s;
    }
    return table;
}

std::vector<uint8_t> Bytes(const CheckedWriter& writer)
{
    return {writer.GetData(), writer.GetData() + writer.GetSize()};
}

constexpr uint32_t kKey = 0x12345678u;

} // namespace

TEST(CheckedStream, StoresLengthAndCharactersMixedWithTheRunningKey)
{
    // Length 2 ^ key = 0x1234567A -> 7A 56 34 12; the key takes table[7A] ^ table[56] ^ table[34]
    // ^ table[12] = 0x0A00000A -> 0x18345672. 'a' ^ 0x72 = 0x13 -> key 0x0B345661;
    // 'b' ^ 0x61 = 0x03 -> key 0x08345662.
    CheckedWriter writer(SimpleTable(), kKey);
    writer.WriteString("ab");
    EXPECT_EQ(Bytes(writer), (std::vector<uint8_t>{0x7A, 0x56, 0x34, 0x12, 0x13, 0x03}));
    EXPECT_EQ(writer.GetKey(), 0x08345662u);

    // An empty string is a mixed length 0, and its four bytes still move the key.
    CheckedWriter empty(SimpleTable(), kKey);
    empty.WriteString("");
    EXPECT_EQ(Bytes(empty), (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(empty.GetKey(), kKey ^ 0x78000078u ^ 0x56000056u ^ 0x34000034u ^ 0x12000012u);
}

TEST(CheckedStream, ReaderWithTheSameTableAndKeyRecoversEveryValue)
{
    const std::string binary("\x00\xFF\x80z\x01", 5);
    const std::vector<std::string> strings = {"", "a", std::string(1000, 'q'), binary, "same", "same"};
    const std::vector<uint32_t> words = {0, 1, 0xFFFFFFFFu, 0x80000000u, 42, 7};

    // Capacity 1 makes the writer grow by doubling many times over.
    CheckedWriter writer(MixingTable(), kKey, 1);
    for (size_t i = 0; i < strings.size(); ++i)
    {
        writer.WriteUInt32(words[i]);
        writer.WriteString(strings[i]);
    }

    CheckedReader reader(writer.GetData(), writer.GetSize(), MixingTable(), kKey);
    for (size_t i = 0; i < strings.size(); ++i)
    {
        EXPECT_EQ(reader.ReadUInt32(), words[i]) << i;
        std::string text;
        EXPECT_TRUE(reader.ReadString(text));
        EXPECT_EQ(text, strings[i]) << i;
    }
    EXPECT_FALSE(reader.IsFailed());
    EXPECT_EQ(reader.GetRemaining(), 0u);
    EXPECT_EQ(reader.GetKey(), writer.GetKey());

    // Another initial key gives other characters.
    CheckedWriter ab(MixingTable(), kKey);
    ab.WriteString("ab");
    CheckedReader wrong(ab.GetData(), ab.GetSize(), MixingTable(), kKey ^ 0x00010000u);
    std::string text;
    wrong.ReadString(text);
    EXPECT_NE(text, "ab");
}

TEST(CheckedStream, TheSameStringTwiceIsStoredAsTwoDifferentByteSequences)
{
    CheckedWriter writer(MixingTable(), kKey);
    writer.WriteString("secret");
    writer.WriteString("secret");
    const std::vector<uint8_t> bytes = Bytes(writer);
    ASSERT_EQ(bytes.size(), 20u);
    EXPECT_NE(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 10),
              std::vector<uint8_t>(bytes.begin() + 10, bytes.end()));
}

TEST(CheckedStream, DamagedStreamFailsWithoutReadingPastItsEnd)
{
    test::CapturingEngine engine;
    CheckedWriter writer(MixingTable(), kKey);
    writer.WriteString("hello");
    writer.WriteUInt32(5);
    const std::vector<uint8_t> whole = Bytes(writer);

    struct Case
    {
        const char* name;
        uint32_t size;   // bytes of the stream the reader is given
        bool stringRead; // whether ReadString succeeds
    };
    const Case cases[] = {
        {"no bytes", 0, false},
        {"part of the length", 3, false},
        {"length without its characters", 4, false},
        {"characters cut short", 8, false},
        {"string whole, value cut", 11, true},
    };
    for (const Case& c : cases)
    {
        // A copy of exactly that many bytes, so a read past it is caught by the sanitizers.
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + c.size);
        CheckedReader reader(cut.data(), c.size, MixingTable(), kKey);
        std::string text = "stale";
        EXPECT_EQ(reader.ReadString(text), c.stringRead) << c.name;
        EXPECT_EQ(text, c.stringRead ? "hello" : "") << c.name;
        EXPECT_EQ(reader.ReadUInt32(), 0u) << c.name;
        EXPECT_TRUE(reader.IsFailed()) << c.name;
    }
    EXPECT_TRUE(engine.Logged("CheckedReader"));

    // A length far past the input, as a forged stream would carry.
    CheckedWriter forged(MixingTable(), kKey);
    forged.WriteUInt32(0xFFFFFFF0u);
    CheckedReader reader(forged.GetData(), forged.GetSize(), MixingTable(), kKey);
    std::string text;
    EXPECT_FALSE(reader.ReadString(text));
    EXPECT_TRUE(text.empty());
}
