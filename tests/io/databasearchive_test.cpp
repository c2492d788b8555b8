/*
 * Checks DatabaseArchive, which loads one or more database files, merges their string tables and
 * records, and hands out record bodies decompressed and with string indexes translated to the
 * merged table. Most tests build an image with DatabaseWriter, sometimes overwrite single words in
 * it, load it, and read records back through LoadTableBinary. Load order matters throughout: the
 * first file sets the string indexes, the compression mode and the starting checksums, and later
 * files replace records of the same name. The last test lays out its bytes by hand, so an error
 * shared by writer and reader cannot hide.
 */
#include "io/binaryreader.h"
#include "io/databasearchive.h"
#include "io/loadtablebinary.h"
#include "iotestutil.h"
#include "lib/databasewriter.h"

#include <gtest/gtest.h>

#include <lz4.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>

using namespace GAME;
using test::CapturingEngine;
using test::SetWord;

namespace
{

// Copies the bytes because words can sit at unaligned offsets, for instance after a type name of
// odd length. There is no range check: at + 4 must not exceed the size.
uint32_t WordAt(const std::string& bytes, size_t at)
{
    uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// Some callers pass a temporary string that is gone before they read records, so those tests also
// require the archive to work without the caller's bytes once Load has returned.
bool Load(DatabaseArchive& archive, const std::string& bytes)
{
    return archive.Load(bytes.data(), bytes.size(), "test.arz");
}

// The record's table as the depot would make it; null when the record has no body.
std::unique_ptr<LoadTableBinary> Fetch(DatabaseArchive& archive, const char* name)
{
    // An unknown name and a body that cannot be read both end in null here. The table is given the
    // archive so that it can turn string indexes into text, so the archive must outlive the table.
    const void* body = nullptr;
    uint32_t size = 0;
    if (!archive.GetRecord(archive.FindStringIndex(name), body, size))
    {
        return nullptr;
    }
    BinaryReader reader(body, size);
    auto table = std::make_unique<LoadTableBinary>(&archive);
    table->Deserialize(reader);
    return table;
}

// The wolf's name is written with capitals here and with backslashes in the expansion. Both must
// end up as records/creatures/wolf.dbr, or the later file would add a record instead of replacing
// one.
std::string MainDatabase(bool compressed = true)
{
    DatabaseWriter writer;
    writer.SetCompressed(compressed);
    writer.AddRecord("Records/Creatures/Wolf.dbr", "Monster")
        .AddString("description", "a wolf")
        .AddInt("level", 3)
        .AddStrings("skills", {"bite", "howl"});
    writer.AddRecord("records/items/sword.dbr", "Weapon")
        .AddString("description", "a sword")
        .AddFloat("damage", 4.5f);
    return writer.Build();
}

std::string ExpansionDatabase(bool compressed = true)
{
    DatabaseWriter writer;
    writer.SetCompressed(compressed);
    // Its own string table starts with texts the main file does not have, so every index differs.
    writer.InternString("expansion only");
    writer.AddRecord("records\\creatures\\wolf.dbr", "Monster")
        .AddString("description", "a dire wolf")
        .AddInt("level", 30)
        .AddStrings("skills", {"howl", "frenzy"});
    writer.AddRecord("records/items/axe.dbr", "Weapon").AddString("description", "an axe");
    return writer.Build();
}

} // namespace

TEST(DatabaseArchive, LaterFileReplacesRecordsAndItsStringsAreRemapped)
{
    for (const bool compressed : {true, false})
    {
        DatabaseArchive archive;
        const std::string main = MainDatabase(compressed);
        ASSERT_TRUE(Load(archive, main));
        const int mainStrings = static_cast<int>(archive.GetStringTable().GetCount());
        const int howl = archive.FindStringIndex("howl");
        ASSERT_TRUE(Load(archive, ExpansionDatabase(compressed)));
        EXPECT_EQ(archive.GetFileCount(), 2u);
        // Two records from each file, with the wolf in both: wolf, sword and axe remain.
        EXPECT_EQ(archive.GetRecordCount(), 3u);

        // A repeated text keeps the main file's index; a new one gets the next free index.
        EXPECT_EQ(archive.FindStringIndex("howl"), howl);
        EXPECT_EQ(archive.FindStringIndex("expansion only"), mainStrings);

        // The whole record is replaced, not merged field by field. "howl" was already known and
        // "frenzy" is new, so this array mixes a reused index with an added one.
        auto wolf = Fetch(archive, "records/creatures/wolf.dbr");
        ASSERT_NE(wolf, nullptr) << compressed;
        EXPECT_STREQ(wolf->GetValue("description", nullptr), "a dire wolf");
        EXPECT_EQ(wolf->GetInt("level", 0), 30);
        mem::vector<std::string> skills;
        wolf->GetArrayValue("skills", skills);
        EXPECT_EQ(skills, (mem::vector<std::string>{"howl", "frenzy"}));

        // The sword exists only in the first file, so its data and strings must survive the second
        // load.
        auto sword = Fetch(archive, "records/items/sword.dbr");
        ASSERT_NE(sword, nullptr);
        EXPECT_STREQ(sword->GetValue("description", nullptr), "a sword");
        EXPECT_FLOAT_EQ(sword->GetFloat("damage", 0.0f), 4.5f);

        auto axe = Fetch(archive, "records/items/axe.dbr");
        ASSERT_NE(axe, nullptr);
        EXPECT_STREQ(axe->GetValue("description", nullptr), "an axe");
        EXPECT_EQ(archive.GetRecordEntry(archive.FindStringIndex("records/items/axe.dbr"))->typeName,
                  "Weapon");
    }
}

TEST(DatabaseArchive, ChecksumsComeFromTheFirstTrailerAndContinueOverLaterFiles)
{
    const std::string main = MainDatabase();
    const std::string expansion = ExpansionDatabase();
    DatabaseArchive archive;
    ASSERT_TRUE(Load(archive, main));
    // The trailer is the last 16 bytes of the file, four words, one for each checksum.
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(archive.GetChecksum(i), WordAt(main, main.size() - 16 + i * 4)) << i;
    }
    // The trailer's string-table value is the Adler-32 of the stored table.
    const uint32_t tableOffset = WordAt(main, 16);
    const uint32_t tableSize = WordAt(main, 20);
    // An Adler-32 computation starts from 1. For later files the previous checksum takes the place
    // of that 1, which makes the result depend on the order in which files are loaded.
    EXPECT_EQ(archive.GetChecksum(1),
              adler32(1, reinterpret_cast<const Bytef*>(main.data() + tableOffset), tableSize));

    ASSERT_TRUE(Load(archive, expansion));
    const uint32_t expansionTable = WordAt(expansion, 16);
    EXPECT_EQ(archive.GetChecksum(1),
              adler32(WordAt(main, main.size() - 12),
                      reinterpret_cast<const Bytef*>(expansion.data() + expansionTable),
                      WordAt(expansion, 20)));
    // Checksum 0 runs over the whole later file, its own trailer included.
    EXPECT_EQ(archive.GetChecksum(0),
              adler32(WordAt(main, main.size() - 16), reinterpret_cast<const Bytef*>(expansion.data()),
                      expansion.size()));
}

TEST(DatabaseArchive, HeaderChecks)
{
    CapturingEngine engine;
    struct Case
    {
        uint32_t firstVersion;
        bool firstCompressed;
        uint32_t secondVersion;
        bool secondCompressed;
        bool firstAccepted;
        bool secondAccepted;
    };
    // A file is refused when its version is below 2 or when its compression differs from the first
    // file's. In the last row the first file fails on its version but is uncompressed, so the
    // compressed second file is refused as well.
    const Case cases[] = {
        {3, true, 3, true, true, true},    {2, true, 2, true, true, true},   {1, true, 3, true, false, true},
        {3, true, 1, true, true, false},   {3, true, 3, false, true, false}, {3, false, 3, true, true, false},
        {1, false, 3, true, false, false}, // the refused first file still sets the compression reference
    };
    for (const Case& c : cases)
    {
        DatabaseWriter first;
        first.SetVersion(c.firstVersion);
        first.SetCompressed(c.firstCompressed);
        first.AddRecord("records/a.dbr").AddInt("x", 1);
        DatabaseWriter second;
        second.SetVersion(c.secondVersion);
        second.SetCompressed(c.secondCompressed);
        second.AddRecord("records/b.dbr").AddInt("x", 2);
        DatabaseArchive archive;
        EXPECT_EQ(Load(archive, first.Build()), c.firstAccepted);
        EXPECT_EQ(Load(archive, second.Build()), c.secondAccepted);
        // A refused file must add no records: the row 1, 3 leaves one record, the last row none.
        EXPECT_EQ(archive.GetRecordCount(), (c.firstAccepted ? 1u : 0u) + (c.secondAccepted ? 1u : 0u));
    }
    // The log is not cleared between rows, so these two checks cover the loop as a whole.
    EXPECT_TRUE(engine.Logged("version 1 is below 2"));
    EXPECT_TRUE(engine.Logged("not compressed unlike the first"));

    DatabaseArchive archive;
    EXPECT_FALSE(archive.Load("\x03\x00", 2));
    EXPECT_FALSE(archive.Load(nullptr, 0));
    // Eight bytes are enough for the first two words but not for the six-word, 24-byte header.
    const std::string shortHeader("\x03\x00\x01\x00\x00\x00\x00\x00", 8);
    EXPECT_FALSE(Load(archive, shortHeader));
    EXPECT_TRUE(engine.Logged("too short for a header"));
}

TEST(DatabaseArchive, RegionsOutsideTheFileAreSkipped)
{
    CapturingEngine engine;
    const std::string good = MainDatabase();
    struct Case
    {
        size_t word;
        uint32_t value;
        const char* logged;
        uint32_t records;
    };
    // The first field is a header word: 1 index offset, which is also where record data ends, 2
    // index size, 3 record count, 4 string table offset, 5 string table size. Damage to the first
    // two leaves no records. A lost string table leaves both, and a count that is too high yields
    // the two that are really there.
    const Case cases[] = {
        {1, 0xFFFFFF00u, "record data end at", 0},      // record data past the end
        {2, 0xFFFFFF00u, "record index (", 0},          // index size past the end
        {4, 0xFFFFFFF0u, "string table (", 2},          // string table offset past the end
        {5, 0x80000000u, "string table (", 2},          // string table size past the end
        {3, 0x7FFFFFFFu, "record index ends after", 2}, // more records than the index holds
    };
    for (const Case& c : cases)
    {
        engine.Clear();
        std::string bytes = good;
        SetWord(bytes, c.word * 4, c.value);
        DatabaseArchive archive;
        // Load still succeeds: a bad region is logged and left out, and the rest of the file is
        // used.
        EXPECT_TRUE(Load(archive, bytes));
        EXPECT_TRUE(engine.Logged(c.logged)) << c.logged;
        EXPECT_EQ(archive.GetRecordCount(), c.records) << c.logged;
    }
}

TEST(DatabaseArchive, RecordsOutsideTheirDataHaveNoBody)
{
    CapturingEngine engine;
    DatabaseWriter writer;
    writer.AddRecord("records/a.dbr").AddInt("x", 1);
    std::string bytes = writer.Build();
    // The index entry: name, type length 0, data offset, stored size, real size, two words.
    const uint32_t indexOffset = WordAt(bytes, 4);
    // Offset 12 is the stored size, the fourth word of the entry: with an empty type name no bytes
    // come between the type length and the data offset. The record stays listed, but its body
    // cannot be fetched.
    SetWord(bytes, indexOffset + 12, 0xFFFFFFF0u);
    DatabaseArchive archive;
    ASSERT_TRUE(Load(archive, bytes));
    EXPECT_TRUE(engine.Logged("outside their file's record data"));
    const void* body = nullptr;
    uint32_t size = 0;
    EXPECT_FALSE(archive.GetRecord(archive.FindStringIndex("records/a.dbr"), body, size));
    // On failure both outputs are cleared, so a caller never keeps a pointer from an earlier
    // fetch.
    EXPECT_EQ(body, nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(DatabaseArchive, CorruptOrOversizedRecordsGiveNoData)
{
    CapturingEngine engine;
    DatabaseWriter writer;
    writer.AddRecord("records/a.dbr").AddInts("x", std::vector<int32_t>(100, 7));
    const std::string good = writer.Build();
    const uint32_t indexOffset = WordAt(good, 4);
    // Name and type length take 8 bytes, data offset and stored size another 8, so the real size
    // is at 16.
    const uint32_t realAt = indexOffset + 8 + 8;

    struct Case
    {
        const char* what;
        std::string bytes;
        const char* logged;
    };
    std::string corrupt = good;
    // Record data starts at byte 24, right after the header. An LZ4 token FF followed by FF asks
    // for at least 15 + 255 = 270 literal bytes, far more than 100 equal integers pack into.
    corrupt[24] = '\xFF';
    corrupt[25] = '\xFF';
    std::string wrongSize = good;
    // The block itself is intact but yields one byte less than the index promises; the two sizes
    // must match exactly.
    SetWord(wrongSize, realAt, WordAt(good, realAt) + 1);
    std::string huge = good;
    SetWord(huge, realAt, 0xFFFFFFF0u);
    const Case cases[] = {
        {"corrupt block", corrupt, "does not decompress"},
        {"real size one too many", wrongSize, "does not decompress"},
        {"huge real size", huge, "refused"},
    };
    for (const Case& c : cases)
    {
        engine.Clear();
        DatabaseArchive archive;
        // Damage inside a block does not show at load time, only when the record is fetched.
        ASSERT_TRUE(Load(archive, c.bytes)) << c.what;
        const void* body = nullptr;
        uint32_t size = 0;
        EXPECT_FALSE(archive.GetRecord(archive.FindStringIndex("records/a.dbr"), body, size)) << c.what;
        EXPECT_EQ(body, nullptr);
        EXPECT_TRUE(engine.Logged(c.logged)) << c.what;
    }
}

TEST(DatabaseArchive, DecompressionBufferGrowsToThreeTimesTheLargestRecord)
{
    DatabaseWriter writer;
    // A block header word and a key index take 8 bytes, so (5000 - 8) / 4 = 1248 integers make a
    // body of exactly 5000 bytes.
    writer.AddRecord("records/big.dbr").AddInts("x", std::vector<int32_t>((5000 - 8) / 4, 1));
    writer.AddRecord("records/bigger.dbr").AddInts("x", std::vector<int32_t>((12000 - 8) / 4, 2));
    const std::string bytes = writer.Build();
    DatabaseArchive archive;
    ASSERT_TRUE(Load(archive, bytes));
    const void* body = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(archive.GetRecord(archive.FindStringIndex("records/big.dbr"), body, size));
    EXPECT_EQ(size, 5000u);
    // 15360 is the first multiple of 1024 that is not below 3 * 5000 = 15000.
    EXPECT_EQ(archive.GetDecompressionCapacity(), 15360u);
    ASSERT_TRUE(archive.GetRecord(archive.FindStringIndex("records/bigger.dbr"), body, size));
    EXPECT_EQ(size, 12000u);
    // 12000 bytes fit in the 15360 already there, so the buffer stays as it is, although three
    // times this record would be 36000.
    EXPECT_EQ(archive.GetDecompressionCapacity(), 15360u);
}

TEST(DatabaseArchive, StringIndexesOutsideALaterFilesTableReadAsNoString)
{
    DatabaseWriter main;
    // The archive needs a first file so that the second one goes through index translation.
    main.AddRecord("records/a.dbr").AddString("s", "main text");
    DatabaseWriter later;
    DatabaseWriter::Record& record = later.AddRecord("records/b.dbr");
    // A string block whose value is far outside this file's own table.
    record.AddRawWords({2u | (1u << 16), later.InternString("s"), 5000u});
    DatabaseArchive archive;
    ASSERT_TRUE(Load(archive, main.Build()));
    ASSERT_TRUE(Load(archive, later.Build()));
    auto table = Fetch(archive, "records/b.dbr");
    ASSERT_NE(table, nullptr);
    // The bad value still counts as an element. The key exists, so the default "def" is not used:
    // the single getter gives null, and the array getter gives an empty string.
    EXPECT_EQ(table->GetNumElementsForField("s"), 1u);
    EXPECT_EQ(table->GetValue("s", "def"), nullptr);
    EXPECT_EQ(table->GetArrayValue("s", 0u, "def"), "");
    EXPECT_EQ(table->CreateObjectFromProperty("s"), nullptr);
    EXPECT_EQ(table->CreateName("s"), Name::Create(""));
}

namespace
{

// Writes each word low byte first, whatever the byte order of the host: 0x00030002 becomes 02 00
// 03 00.
void Put(std::string& bytes, std::initializer_list<uint32_t> words)
{
    for (uint32_t word : words)
    {
        for (int i = 0; i < 4; ++i)
        {
            bytes.push_back(static_cast<char>((word >> (8 * i)) & 0xFF));
        }
    }
}

// An LZ4 block made only of literals, as a compressor writes incompressible bytes.
std::string Literals(const std::string& body)
{
    // The token's high four bits hold the literal count, and 15 means that a further byte is added
    // to it. A body of 28 bytes becomes F0 0D and then the bytes, 30 in all. One extra byte below
    // 255 is the limit, so body must not exceed 15 + 254 = 269 bytes.
    std::string block;
    if (body.size() < 15)
    {
        block.push_back(static_cast<char>(body.size() << 4));
    }
    else
    {
        block.push_back(static_cast<char>(0xF0));
        block.push_back(static_cast<char>(body.size() - 15));
    }
    return block + body;
}

// The table is a count, then for each text its length and its characters without a terminating
// zero. Its size is 4 bytes plus 4 and the length for each text.
void PutStrings(std::string& bytes, std::initializer_list<const char*> texts)
{
    Put(bytes, {static_cast<uint32_t>(texts.size())});
    for (const char* text : texts)
    {
        Put(bytes, {static_cast<uint32_t>(std::strlen(text))});
        bytes += text;
    }
}

} // namespace

// Two files laid out by hand, independent of our writer: every offset below is the file's own.
TEST(DatabaseArchive, HandLaidFilesReadFieldByField)
{
    // Each block starts with a word holding the value count in its high half and the type in its
    // low half, here 0 for integers and 2 for strings. Then come the key's string index and the
    // values. The indexes follow the table written below: 0 is the record name, 1 "hp", 2 "name",
    // 3 "x".
    std::string body;
    Put(body, {0x00020000u, 1, 7, 0xFFFFFFFFu, 0x00010002u, 2, 3}); // "hp" = 7;-1, "name" = "x"
    ASSERT_EQ(body.size(), 28u);
    const std::string packed = Literals(body);
    ASSERT_EQ(packed.size(), 30u);

    std::string first;
    // After the first word come index offset 24 + 30 = 54, index size 8 + 6 + 20 = 34, one record,
    // table offset 54 + 34 = 88, and table size 4 + 4 * 4 + 20 = 40.
    Put(first, {0x00030002u, 54, 34, 1, 88, 40});
    first += packed;
    ASSERT_EQ(first.size(), 54u);
    Put(first, {0, 6});
    first += "Weapon";
    // The data offset 0 counts from the end of the header, so it means byte 24 of the file. The
    // last two words are kept as read.
    Put(first, {0, 30, 28, 0xAABBCCDDu, 0x11223344u});
    ASSERT_EQ(first.size(), 88u);
    PutStrings(first, {"records/a.dbr", "hp", "name", "x"});
    ASSERT_EQ(first.size(), 128u);
    Put(first, {0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x0D0E0F10u});

    DatabaseArchive archive;
    ASSERT_TRUE(Load(archive, first));
    EXPECT_TRUE(archive.IsCompressed());
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(archive.GetChecksum(i), WordAt(first, 128 + 4 * i)) << i;
    }
    const DatabaseArchive::RecordEntry* entry = archive.GetRecordEntry(0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->typeName, "Weapon");
    EXPECT_EQ(entry->storedSize, 30u);
    EXPECT_EQ(entry->realSize, 28u);
    EXPECT_EQ(entry->unused[0], 0xAABBCCDDu);
    EXPECT_EQ(entry->unused[1], 0x11223344u);
    // The empty text follows the file's own strings.
    EXPECT_STREQ(archive.GetString(4), "");
    EXPECT_EQ(archive.GetString(5), nullptr);
    auto table = Fetch(archive, "records/a.dbr");
    ASSERT_NE(table, nullptr);
    // Element 9 of a two-element array gives the last value, -1, not the default 0.
    EXPECT_EQ(table->GetArrayInt("hp", 9u, 0), -1);
    EXPECT_EQ(table->GetInt("hp", 0), 7);
    EXPECT_STREQ(table->GetValue("name", "def"), "x");

    // A later file with its own string order: "hp" is its 2, "name" its 3, "new" its 4.
    std::string laterBody;
    Put(laterBody, {0x00010000u, 2, 9, 0x00010002u, 3, 4});
    const std::string laterPacked = Literals(laterBody);
    ASSERT_EQ(laterPacked.size(), 26u);
    std::string later;
    // The same sums with this file's sizes: index at 24 + 26 = 50, its size 8 + 5 + 20 = 33, table
    // at 83, its size 4 + 5 * 4 + 23 = 47.
    Put(later, {0x00030002u, 50, 33, 1, 83, 47});
    later += laterPacked;
    ASSERT_EQ(later.size(), 50u);
    Put(later, {1, 5});
    later += "Armor";
    Put(later, {0, 26, 24, 0, 0});
    ASSERT_EQ(later.size(), 83u);
    PutStrings(later, {"x", "records/a.dbr", "hp", "name", "new"});
    ASSERT_EQ(later.size(), 130u);
    Put(later, {0, 0, 0, 0});
    const uint32_t tableSize = 47;

    ASSERT_TRUE(Load(archive, later));
    const void* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(archive.GetRecord(archive.FindStringIndex("records/a.dbr"), data, size));
    std::string remapped;
    // Key 2 becomes 1 ("hp"), key 3 becomes 2 ("name"), and value 4 becomes 5 ("new"), because
    // index 4 already belongs to the empty text. The integer 9 and the header words must stay
    // untouched, so translation has to respect each block's type.
    Put(remapped, {0x00010000u, 1, 9, 0x00010002u, 2, 5});
    ASSERT_EQ(size, 24u);
    EXPECT_EQ(std::string(static_cast<const char*>(data), size), remapped);
    // The later file calls the record name 1, but it translates to 0, so its entry replaces the
    // first one.
    EXPECT_EQ(archive.GetRecordEntry(0)->typeName, "Armor");
    EXPECT_STREQ(archive.GetString(5), "new");
    // Later trailers continue the first file's values, in the order whole, strings, data, index.
    const auto* image = reinterpret_cast<const Bytef*>(later.data());
    EXPECT_EQ(archive.GetChecksum(0), adler32_z(0x01020304u, image, later.size()));
    EXPECT_EQ(archive.GetChecksum(1), adler32_z(0x05060708u, image + 83, tableSize));
    // The 26 bytes are the record data as stored in the file, still packed and with the file's own
    // indexes.
    EXPECT_EQ(archive.GetChecksum(2), adler32_z(0x090A0B0Cu, image + 24, 26));
    EXPECT_EQ(archive.GetChecksum(3), adler32_z(0x0D0E0F10u, image + 50, 33));
}
