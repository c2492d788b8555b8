/*
 * Exercises a hash table keyed by 64-bit integers and a table of unique texts that is read from
 * and written to a binary stream. The string table tests build their input by hand, a count
 * followed by length-prefixed texts, and feed it through a BinaryReader, so wrong counts and
 * lengths can be put in at chosen places. What is checked afterwards is the index given to each
 * text, what is kept when input is refused, and how far the reader got. The hash table tests need
 * no stream and call the table directly.
 */
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "io/inthashtable.h"
#include "io/stringtable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace GAME;

namespace
{

// Appends the value's four bytes in the machine's own order, so the layouts below hold where the
// reader takes integers in that same order.
void Put(std::string& out, uint32_t value)
{
    char bytes[4];
    std::memcpy(bytes, &value, 4);
    out.append(bytes, 4);
}

// Builds the stored form: the count, then for each text its length and its bytes with no
// terminator. {"a"} takes 4 + 4 + 1 = 9 bytes.
std::string Stored(const std::vector<std::string>& texts)
{
    std::string out;
    Put(out, static_cast<uint32_t>(texts.size()));
    for (const std::string& text : texts)
    {
        Put(out, static_cast<uint32_t>(text.size()));
        out += text;
    }
    return out;
}

} // namespace

TEST(IntHashTable, BucketCountFollowsTheHint)
{
    struct Case
    {
        uint32_t hint;
        uint32_t buckets;
    };
    // Some exact powers of two fall a bit short (8, 64, 128, 4096), others do not (16, 32, 65536);
    // their neighbours never do.
    const Case cases[] = {{0, 4},         {1, 4},       {7, 4},         {8, 4},         {9, 8},
                          {15, 8},        {16, 16},     {17, 16},       {32, 32},       {63, 32},
                          {64, 32},       {65, 64},     {100, 64},      {128, 64},      {4095, 2048},
                          {4096, 2048},   {4097, 4096}, {65535, 32768}, {65536, 65536}, {65537, 65536},
                          {100000, 65536}};
    for (const Case& c : cases)
    {
        IntHashTable table;
        // The second argument sets the entry capacity, which has to stay 3 whatever the bucket
        // hint is.
        table.Init(c.hint, 3);
        EXPECT_EQ(table.GetBucketCount(), c.buckets) << c.hint;
        EXPECT_EQ(table.GetCapacity(), 3u);
    }
}

TEST(IntHashTable, NewestEntryOfAKeyWinsAndTheTableGrows)
{
    IntHashTable table;
    // Room for a single entry, so the hundred inserts below must grow the table without losing
    // earlier keys.
    table.Init(1, 1);
    for (uint64_t key = 0; key < 100; ++key)
    {
        table.Insert(key, key * 10);
    }
    // Inserting a key again adds an entry instead of replacing the old one: 100 + 1 = 101 are in
    // use and ForEach visits both entries of key 7, while Find answers with the later one, 777 and
    // not 70.
    table.Insert(7, 777);
    EXPECT_EQ(table.GetUsed(), 101u);
    EXPECT_GE(table.GetCapacity(), 101u);
    ASSERT_NE(table.Find(7), nullptr);
    EXPECT_EQ(*table.Find(7), 777u);
    EXPECT_EQ(*table.Find(99), 990u);
    EXPECT_EQ(table.Find(100), nullptr);
    size_t visited = 0;
    table.ForEach([&](uint64_t, uint64_t) { ++visited; });
    EXPECT_EQ(visited, 101u);

    // No Init comes before the first Insert here, so a table that has just been constructed must
    // accept entries. The two keys differ in bit 2 alone and must still be told apart.
    IntHashTable shifted(2);
    shifted.Insert(0x1000, 1);
    shifted.Insert(0x1004, 2);
    EXPECT_EQ(*shifted.Find(0x1004), 2u);
    shifted.Clear();
    EXPECT_EQ(shifted.Find(0x1004), nullptr);
}

TEST(StringTable, ReadKeepsOneCopyOfRepeatedTexts)
{
    // The second "a" takes no index of its own, so "c" is 2 although it is the fourth stored text.
    // The reader must still step over the repeated bytes to end with nothing remaining.
    const std::string bytes = Stored({"a", "b", "a", "c"});
    BinaryReader reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
    StringTable table;
    EXPECT_TRUE(table.Read(reader));
    EXPECT_EQ(table.GetCount(), 3u);
    EXPECT_EQ(table.FindIndex(std::string("c")), 2);
    EXPECT_STREQ(table.GetString(2), "c");
    EXPECT_EQ(table.GetString(3), nullptr);
    EXPECT_EQ(table.GetString(-1), nullptr);
    EXPECT_EQ(reader.GetRemaining(), 0u);
}

TEST(StringTable, RefusedTextsRepeatTheTextBeforeThem)
{
    // Entry 1 claims more bytes than remain; it takes none, and its bytes are read as entries.
    std::string bytes;
    Put(bytes, 4);
    Put(bytes, 1);
    bytes += "x";
    // A length of 2097152 with ten bytes left. Only the length itself is consumed, so the next
    // integer, 2, becomes the length of entry 2 and "yz" its text.
    Put(bytes, 0x200000);
    Put(bytes, 2);
    bytes += "yz";
    Put(bytes, 0);
    BinaryReader reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
    std::vector<std::string> entries;
    EXPECT_TRUE(StringTable::ReadEntries(reader, entries));
    EXPECT_EQ(entries, (std::vector<std::string>{"x", "x", "yz", ""}));

    // A first entry that is refused reads as the empty text.
    std::string first;
    Put(first, 1);
    Put(first, 99);
    BinaryReader firstReader(first.data(), static_cast<uint32_t>(first.size()));
    // The vector still holds four texts from above; one is left afterwards, so reading replaces
    // what was there.
    EXPECT_TRUE(StringTable::ReadEntries(firstReader, entries));
    EXPECT_EQ(entries, (std::vector<std::string>{""}));
}

TEST(StringTable, CountPastTheDataStopsAtTheEnd)
{
    std::string bytes;
    Put(bytes, 0x7FFFFFFF);
    Put(bytes, 1);
    bytes += "a";
    BinaryReader reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
    StringTable table;
    // Running out of data gives false, yet the text read before the end stays in the table.
    EXPECT_FALSE(table.Read(reader));
    EXPECT_EQ(table.GetCount(), 1u);

    std::string negative;
    // This is -1 as a signed 32-bit number and counts as no entries, which is a success. The same
    // table held "a" before, so Read also drops the old texts.
    Put(negative, 0xFFFFFFFF);
    BinaryReader negativeReader(negative.data(), static_cast<uint32_t>(negative.size()));
    EXPECT_TRUE(table.Read(negativeReader));
    EXPECT_EQ(table.GetCount(), 0u);
}

TEST(StringTable, WriteAndReadRoundTrip)
{
    StringTable table;
    EXPECT_EQ(table.AddString("records/a.dbr"), 0);
    EXPECT_EQ(table.AddString("name"), 1);
    EXPECT_EQ(table.AddString("records/a.dbr"), 0);
    // For a new text, Insert hands back the index slot for the caller to fill. The count has to be
    // taken before AppendString, while it is still 2, the index the text is about to get.
    int& slot = table.Insert("third");
    slot = static_cast<int>(table.GetCount());
    table.AppendString("third");
    BinaryWriter writer;
    table.Write(writer);
    BinaryReader reader(writer.GetBuffer(), writer.GetLength());
    StringTable copy;
    EXPECT_TRUE(copy.Read(reader));
    EXPECT_EQ(copy.GetCount(), 3u);
    EXPECT_EQ(copy.FindIndex(std::string("third")), 2);
}

TEST(StringTable, AddressCacheNoticesANewTextAtTheSameAddress)
{
    const std::string bytes = Stored({"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"});
    BinaryReader reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
    StringTable table;
    ASSERT_TRUE(table.Read(reader));
    char buffer[16] = "beta";
    EXPECT_EQ(table.FindIndex(buffer), 1);
    EXPECT_EQ(table.FindIndex(buffer), 1);
    // The buffer keeps its address while its text changes. A lookup that went by the address alone
    // would still answer 1 here.
    std::strcpy(buffer, "theta");
    EXPECT_EQ(table.FindIndex(buffer), 7);
    std::strcpy(buffer, "omega");
    EXPECT_EQ(table.FindIndex(buffer), -1);
    // The miss on "omega" must not stick to the address either, so "theta" is found again.
    std::strcpy(buffer, "theta");
    EXPECT_EQ(table.FindIndex(buffer), 7);
    // The cast picks the overload that takes a character pointer; a null text is reported as
    // absent.
    EXPECT_EQ(table.FindIndex(static_cast<const char*>(nullptr)), -1);
}
