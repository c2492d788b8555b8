/*
 * Checks LoadTableBinary, which reads records from a database archive as typed blocks instead of
 * text. The tests build an archive in memory with DatabaseWriter, load it into a DatabaseArchive,
 * fetch a record's body and decode it through a BinaryReader; the table keeps a pointer to the
 * archive it was made with. Its rules differ from the text form in ways that matter to callers:
 * getters do not convert between types, and the last block of a name answers, not the first.
 */
#include "io/binaryreader.h"
#include "io/databasearchive.h"
#include "io/loadtablebinary.h"
#include "iotestutil.h"
#include "lib/databasewriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

using namespace GAME;

namespace
{

// One record written with the writer and decoded by a table over the loaded archive.
class OneRecord
{
public:
    // Runs the whole path from writer to decoded table, so a fault in any stage shows up here. The
    // checks are EXPECT because the ASSERT macros return from the function, which a constructor
    // does not allow. The last one demands that Deserialize use up the body, and it also holds for
    // the malformed blocks tested below.
    explicit OneRecord(const std::function<void(DatabaseWriter&, DatabaseWriter::Record&)>& fill)
    {
        DatabaseWriter writer;
        fill(writer, writer.AddRecord("records/test.dbr"));
        const std::string bytes = writer.Build();
        EXPECT_TRUE(mArchive.Load(bytes.data(), bytes.size()));
        const void* body = nullptr;
        uint32_t size = 0;
        EXPECT_TRUE(mArchive.GetRecord(mArchive.FindStringIndex("records/test.dbr"), body, size));
        BinaryReader reader(body, size);
        mTable = std::make_unique<LoadTableBinary>(&mArchive);
        mTable->Deserialize(reader);
        EXPECT_EQ(reader.GetRemaining(), 0u);
    }

    LoadTableBinary& Table() { return *mTable; }

    std::string Serialized()
    {
        // The stream's buffer and size are valid once it is closed, and the caller has to free the
        // buffer.
        char* buffer = nullptr;
        size_t size = 0;
        FILE* file = open_memstream(&buffer, &size);
        mTable->Serialize(file);
        std::fclose(file);
        std::string out(buffer, size);
        std::free(buffer);
        return out;
    }

private:
    // Must stay declared before mTable: members are destroyed in reverse order, so the table goes
    // before the archive it points to.
    DatabaseArchive mArchive;
    std::unique_ptr<LoadTableBinary> mTable;
};

} // namespace

TEST(LoadTableBinary, IntegerBlock)
{
    OneRecord record([](DatabaseWriter&, DatabaseWriter::Record& r) { r.AddInts("x", {4, 5, 6}); });
    LoadTableBinary& table = record.Table();
    EXPECT_EQ(table.GetInt("x", -1), 4);
    EXPECT_EQ(table.GetInt(std::string("x"), -1), 4);
    // As in the text form, an index past the end gives the last element, here 6.
    EXPECT_EQ(table.GetArrayInt("x", 9u, -1), 6);
    EXPECT_EQ(table.GetArrayInt("x", 1u, -1), 5);
    EXPECT_EQ(table.GetNumElementsForField("x"), 3u);
    // The field holds integers, so the float and string getters give their defaults instead of
    // converting 4.
    EXPECT_FLOAT_EQ(table.GetFloat("x", 2.5f), 2.5f);
    EXPECT_STREQ(table.GetValue("x", "def"), "def");
    EXPECT_EQ(table.GetInt("absent", -1), -1);
    EXPECT_EQ(table.GetNumElementsForField("absent"), 0u);
    mem::vector<int> ints;
    table.GetArrayInt("x", ints);
    EXPECT_EQ(ints, (mem::vector<int>{4, 5, 6}));
    EXPECT_EQ(record.Serialized(), "x,4;5;6,\n");
}

TEST(LoadTableBinary, TypedGettersAnswerOnlyTheirOwnType)
{
    OneRecord record(
        [](DatabaseWriter&, DatabaseWriter::Record& r)
        {
            r.AddBools("flags", {false, true});
            r.AddInts("zero", {0});
            r.AddFloats("scale", {1.5f, 2.5f});
            r.AddStrings("names", {"", "b"});
            r.AddInts("empty", {});
        });
    LoadTableBinary& table = record.Table();
    EXPECT_FALSE(table.GetBool("flags", true));
    // The 9 shows that the list is emptied even when the field has another type and nothing is put
    // in.
    mem::vector<int> ints{9};
    table.GetArrayInt("flags", ints);
    EXPECT_TRUE(ints.empty());
    // A lone 0 stays, unlike the text form.
    table.GetArrayInt("zero", ints);
    EXPECT_EQ(ints, (mem::vector<int>{0}));
    // The stored integer 0 is not read as false: a field of another type gives the caller's
    // default, here true.
    EXPECT_TRUE(table.GetBool("zero", true));
    EXPECT_FLOAT_EQ(table.GetArrayFloat("scale", 1u, 0.0f), 2.5f);
    EXPECT_EQ(table.GetInt("scale", -1), -1);
    mem::vector<float> floats;
    table.GetArrayFloat(std::string("scale"), floats);
    EXPECT_EQ(floats, (mem::vector<float>{1.5f, 2.5f}));
    // The empty text is a value, not the default.
    EXPECT_STREQ(table.GetValue("names", "def"), "");
    EXPECT_EQ(table.GetArrayValue("names", 5u, "def"), "b");
    mem::vector<std::string> names{"stale"};
    table.GetArrayValue("names", names);
    EXPECT_EQ(names, (mem::vector<std::string>{"", "b"}));
    // A block without elements gives the default and counts 0, whereas an empty field in the text
    // form counts 1.
    EXPECT_EQ(table.GetInt("empty", -3), -3);
    EXPECT_EQ(table.GetNumElementsForField("empty"), 0u);
    EXPECT_EQ(table.GetNumElementsForField("names"), 2u);
}

TEST(LoadTableBinary, LaterBlockOfANameAnswers)
{
    OneRecord record(
        [](DatabaseWriter&, DatabaseWriter::Record& r)
        {
            r.AddInt("x", 1);
            r.AddInt("x", 2);
        });
    // The text form would answer 1 here, as it keeps the first value of a name.
    EXPECT_EQ(record.Table().GetInt("x", 0), 2);
}

TEST(LoadTableBinary, UnknownBlocksAndBlocksPastTheEnd)
{
    // Must exist before the record is built, because decoding runs in OneRecord's constructor and
    // that is when the two messages are logged.
    test::CapturingEngine engine;
    OneRecord record(
        [](DatabaseWriter& writer, DatabaseWriter::Record& r)
        {
            r.AddInt("before", 1);
            // An unknown type is passed over by its two header words only.
            r.AddRawWords({7u | (1u << 16), writer.InternString("odd")});
            // In a raw block the first word holds the type in its low half and the element count
            // in its high half, and the second is the index of the name. The odd block claims one
            // element but carries none: since just the header is passed over, any data word after
            // it would be taken for the next header, and "after" would be lost.
            r.AddInt("after", 2);
            // A block claiming more elements than the body holds.
            r.AddRawWords({0u | (50u << 16), writer.InternString("cut"), 1u});
        });
    // The cut block claims 50 elements with a single word behind it. It is dropped whole rather
    // than kept in part, and the fields read before it stay.
    LoadTableBinary& table = record.Table();
    EXPECT_EQ(table.GetInt("before", 0), 1);
    EXPECT_EQ(table.GetInt("after", 0), 2);
    EXPECT_EQ(table.GetNumElementsForField("odd"), 0u);
    EXPECT_EQ(table.GetNumElementsForField("cut"), 0u);
    EXPECT_TRUE(engine.Logged("unknown type"));
    EXPECT_TRUE(engine.Logged("ends inside a block"));
}

TEST(LoadTableBinary, EmptyBodyAndNoArchiveGiveDefaults)
{
    // With no archive and no body, each getter still answers: the list is cleared, the number is
    // the default and the count is 0.
    LoadTableBinary empty(nullptr);
    BinaryReader reader(nullptr, 0);
    empty.Deserialize(reader);
    mem::vector<std::string> out{"x"};
    empty.GetArrayValue("a", out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(empty.GetInt("a", 5), 5);
    EXPECT_EQ(empty.GetNumElementsForField("a"), 0u);

    OneRecord record([](DatabaseWriter&, DatabaseWriter::Record&) {});
    EXPECT_EQ(record.Table().GetInt("a", 5), 5);
    EXPECT_EQ(record.Serialized(), "");
}

TEST(LoadTableBinary, TextRecordsThroughTheWriterKeepTheirTypes)
{
    DatabaseWriter writer;
    // The writer picks a type for each field from its text. One element with a decimal point makes
    // all of scale floats, so its 2 reads back as 2.0, and "true" becomes a bool, which the text
    // form's GetBool does not recognise.
    writer.AddTextRecord("Records\\Text.dbr", "Class,Monster,\nlevel,12,\nscale,1.5;2,\nalive,true,\n"
                                              "name,\"Wolf\",\nempty,,\nlevel,99,\n");
    const std::string bytes = writer.Build();
    DatabaseArchive archive;
    ASSERT_TRUE(archive.Load(bytes.data(), bytes.size()));
    // The record was added as "Records\Text.dbr", so the writer must have normalised its name for
    // this to find it.
    const int name = archive.FindStringIndex("records/text.dbr");
    ASSERT_GE(name, 0);
    // The Class field gives the record its type name and also stays readable as a field, as
    // checked below.
    EXPECT_EQ(archive.GetRecordEntry(name)->typeName, "Monster");
    const void* body = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(archive.GetRecord(name, body, size));
    BinaryReader reader(body, size);
    LoadTableBinary table(&archive);
    table.Deserialize(reader);
    // The text sets level twice. As a table answers with the last block of a name, 12 can only
    // come back if the writer leaves out the 99.
    EXPECT_EQ(table.GetInt("level", 0), 12);
    EXPECT_FLOAT_EQ(table.GetArrayFloat("scale", 1u, 0.0f), 2.0f);
    EXPECT_TRUE(table.GetBool("alive", false));
    EXPECT_STREQ(table.GetValue("name", nullptr), "\"Wolf\"");
    EXPECT_STREQ(table.GetValue("Class", nullptr), "Monster");
    EXPECT_STREQ(table.GetValue("empty", "def"), "def");
}

TEST(LoadTableBinary, ArraysLongerThanABlockKeepTheirFirst65535Elements)
{
    std::vector<int32_t> values(70000);
    for (size_t i = 0; i < values.size(); ++i)
    {
        values[i] = static_cast<int32_t>(i);
    }
    OneRecord record([&](DatabaseWriter&, DatabaseWriter::Record& r)
                     { r.AddInts("long", values).AddInt("next", 5); });
    // The count has sixteen bits, so 65535 is the most a block can hold. Merely cutting 70000 to
    // sixteen bits would give 4464.
    EXPECT_EQ(record.Table().GetNumElementsForField("long"), 65535u);
    // The values equal their indexes, so the last one kept is 65534, and an index past the end
    // returns it.
    EXPECT_EQ(record.Table().GetArrayInt("long", 70000u, -1), 65534);
    // Reading next correctly shows that the surplus elements were left out of the body too;
    // otherwise they would be taken for block headers.
    EXPECT_EQ(record.Table().GetInt("next", 0), 5);
}

TEST(LoadTableBinary, RecordsWithHundredsOfFieldsAnswerEachOne)
{
    // More fields than a typical record, with one- and two-element blocks mixed.
    constexpr int kFields = 600;
    OneRecord record(
        [](DatabaseWriter&, DatabaseWriter::Record& r)
        {
            for (int i = 0; i < kFields; ++i)
            {
                // Every third field has two elements, so blocks differ in length and a wrong step
                // past one would upset the fields after it.
                if (i % 3 == 0)
                {
                    r.AddInts("field" + std::to_string(i), {i, -i});
                }
                else
                {
                    r.AddInt("field" + std::to_string(i), i);
                }
            }
            // Adds a second block for a name already used, far from the first, to check that the
            // later one still answers among many fields.
            r.AddInt("field7", 700);
        });
    LoadTableBinary& table = record.Table();
    for (int i = 0; i < kFields; ++i)
    {
        const std::string name = "field" + std::to_string(i);
        SCOPED_TRACE(name);
        EXPECT_EQ(table.GetInt(name, -1), i == 7 ? 700 : i);
        EXPECT_EQ(table.GetNumElementsForField(name), i % 3 == 0 ? 2u : 1u);
        if (i % 3 == 0)
        {
            // The second elements are 0 or less, so the default of 1 cannot pass for a right
            // answer.
            EXPECT_EQ(table.GetArrayInt(name, 1u, 1), -i);
        }
    }
    const std::string text = record.Serialized();
    // Serialize writes each block, not each name: both blocks of field7 appear, which makes 601
    // lines for 600 names.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kFields + 1);
    EXPECT_NE(text.find("field599,599,\n"), std::string::npos);
    EXPECT_NE(text.find("field3,3;-3,\n"), std::string::npos);
}

TEST(LoadTableBinary, ALaterBodyAddsToTheFieldsAlreadyRead)
{
    DatabaseWriter writer;
    // A record without fields comes first, to show that an empty body does not hinder the ones
    // read after it.
    writer.AddRecord("records/empty.dbr");
    writer.AddRecord("records/first.dbr")
        .AddInts("list", {1, 2, 3})
        .AddInt("shared", 10)
        .AddString("label", "one");
    writer.AddRecord("records/second.dbr").AddInt("shared", 20).AddFloats("scale", {0.5f, 1.5f});
    const std::string bytes = writer.Build();
    DatabaseArchive archive;
    ASSERT_TRUE(archive.Load(bytes.data(), bytes.size()));
    LoadTableBinary table(&archive);
    for (const char* name : {"records/empty.dbr", "records/first.dbr", "records/second.dbr"})
    {
        const void* body = nullptr;
        uint32_t size = 0;
        ASSERT_TRUE(archive.GetRecord(archive.FindStringIndex(name), body, size)) << name;
        // The reader lives for one turn of the loop, so the table cannot lean on it when the
        // getters are called afterwards.
        BinaryReader reader(body, size);
        table.Deserialize(reader);
        EXPECT_EQ(reader.GetRemaining(), 0u);
    }
    // The earlier body's values stay readable after the later one is added.
    mem::vector<int> list;
    table.GetArrayInt("list", list);
    EXPECT_EQ(list, (mem::vector<int>{1, 2, 3}));
    EXPECT_STREQ(table.GetValue("label", nullptr), "one");
    // Both bodies set shared and the later one wins, the reverse of reading a second text into a
    // LoadTable.
    EXPECT_EQ(table.GetInt("shared", 0), 20);
    EXPECT_FLOAT_EQ(table.GetArrayFloat("scale", 1u, 0.0f), 1.5f);
    EXPECT_EQ(table.GetInt("absent", -1), -1);
}
