/*
 * Checks the text form of LoadTable, where a record is a run of "name,value," pairs and a value
 * may hold several elements parted by semicolons. The tests parse a string into a table through
 * BasicTextParser and then question the typed getters, which convert the stored text when asked
 * and fall back to the caller's default. The first value read for a name stays, even across
 * several Deserialize calls on one table. Serialize writes the fields back in a form that can be
 * read again.
 */
#include "io/loadtable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace GAME;

namespace
{

// The parser works on the caller's text, which is often a temporary gone once this call ends. The
// table must therefore hold its own copies of names and values.
void Read(LoadTable& table, const std::string& text, bool stripQuotes = false)
{
    BasicTextParser<char> parser(text.data(), static_cast<uint32_t>(text.size()));
    parser.SetStripQuotes(stripQuotes);
    table.Deserialize(parser);
}

std::string Serialized(const LoadTable& table)
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&buffer, &size);
    table.Serialize(file);
    // A memory stream's buffer and size are settled only by a flush or a close, so the file is
    // closed before they are read. The buffer then belongs to the caller, hence the free.
    std::fclose(file);
    std::string out(buffer, size);
    std::free(buffer);
    return out;
}

} // namespace

TEST(LoadTable, TextFormFields)
{
    LoadTable table;
    Read(table, "// a record\n"
                "Class,Monster,\n"
                "dup,first,\n"
                "dup,second,\n"
                "empty,,\n"
                "spaced, with spaces ; and ; semis ,\n"
                "/* block */ multi,line\none,\n"
                "\"quoted name\",q,\n"
                "case,lower,\n"
                "Case,upper,\n");
    // Commas end a field, not line breaks, so "multi" keeps its newline, and spaces and semicolons
    // inside a value stay as they are. Comments before a name are skipped. Names are
    // case-sensitive, and their quotes are part of them unless the parser strips them. An empty
    // value counts as absent to GetValue, which gives the default.
    EXPECT_STREQ(table.GetValue("Class", "none"), "Monster");
    EXPECT_STREQ(table.GetValue("dup", nullptr), "first");
    EXPECT_STREQ(table.GetValue("empty", "def"), "def");
    EXPECT_STREQ(table.GetValue("spaced", nullptr), " with spaces ; and ; semis ");
    EXPECT_STREQ(table.GetValue("multi", nullptr), "line\none");
    EXPECT_STREQ(table.GetValue("\"quoted name\"", nullptr), "q");
    EXPECT_STREQ(table.GetValue("case", nullptr), "lower");
    EXPECT_STREQ(table.GetValue(std::string("Case"), nullptr), "upper");
    EXPECT_STREQ(table.GetValue("absent", "def"), "def");
    EXPECT_STREQ(table.GetValue(static_cast<const char*>(nullptr), "def"), "def");

    // Reading more text keeps what is there.
    Read(table, "Class,Other,\nextra,1,");
    // The second text also sets Class, but the value already held wins. The last field needs no
    // line break after its closing comma.
    EXPECT_STREQ(table.GetValue("Class", nullptr), "Monster");
    EXPECT_EQ(table.GetInt("extra", 0), 1);
}

TEST(LoadTable, StripQuotesRemovesThemFromValuesAndNames)
{
    LoadTable table;
    Read(table, "\"name\",\"a value\",\n", true);
    EXPECT_STREQ(table.GetValue("name", nullptr), "a value");
}

TEST(LoadTable, ScalarGetters)
{
    LoadTable table;
    Read(table, "i, 42 ,\nbad,x1,\ntrail,7abc,\nf,2.5,\nb0,0,\nb1,1,\nb2,2,\nbt,true,\nempty,,\n");
    struct IntCase
    {
        const char* name;
        int expected;
    };
    // A number is read from the front of the text: " 42 " gives 42, "7abc" gives 7 and "2.5" gives
    // 2. Text that does not start with one, such as "x1", gives the default.
    const IntCase ints[] = {{"i", 42}, {"bad", -1}, {"trail", 7}, {"f", 2}, {"empty", -1}, {"absent", -1}};
    for (const IntCase& c : ints)
    {
        EXPECT_EQ(table.GetInt(c.name, -1), c.expected) << c.name;
        EXPECT_EQ(table.GetInt(std::string(c.name), -1), c.expected) << c.name;
    }
    EXPECT_FLOAT_EQ(table.GetFloat("f", 0.0f), 2.5f);
    EXPECT_FLOAT_EQ(table.GetFloat("bad", 9.0f), 9.0f);

    struct BoolCase
    {
        const char* name;
        bool def;
        bool expected;
    };
    // Any number but 0 is true, so "2" is. The word "true" is no number: it is asked for with both
    // defaults to show that each time the default comes back.
    const BoolCase bools[] = {{"b0", true, false}, {"b1", false, true},  {"b2", false, true},
                              {"bt", true, true},  {"bt", false, false}, {"absent", true, true}};
    for (const BoolCase& c : bools)
    {
        EXPECT_EQ(table.GetBool(c.name, c.def), c.expected) << c.name;
    }
    EXPECT_EQ(table.GetNumElementsForField("empty"), 1u);
    EXPECT_EQ(table.GetNumElementsForField("absent"), 0u);
}

TEST(LoadTable, ArrayGetters)
{
    LoadTable table;
    Read(table, "three,1;2;3,\nzero,0,\nzeros,0;0,\nmixed,1;x;3,\ntrailing,a;b;c;,\nleading,;a,\n"
                "double,a;;b,\nfloats,0.5;1.5,\nfzero,0.0,\nempty,,\n");

    EXPECT_EQ(table.GetArrayInt("three", 0u, -1), 1);
    // An index past the end answers with the last element, so index 7 of 1;2;3 gives 3. The
    // default is for elements that are not numbers and for empty or absent fields.
    EXPECT_EQ(table.GetArrayInt("three", 7u, -1), 3);
    EXPECT_EQ(table.GetArrayInt("mixed", 1u, -1), -1);
    EXPECT_EQ(table.GetArrayInt("empty", 0u, -1), -1);
    EXPECT_EQ(table.GetArrayInt("absent", 0u, -1), -1);
    EXPECT_FLOAT_EQ(table.GetArrayFloat("floats", 1u, 0.0f), 1.5f);
    EXPECT_FLOAT_EQ(table.GetArrayFloat("floats", 5u, 0.0f), 1.5f);
    EXPECT_EQ(table.GetArrayValue("trailing", 9u, "d"), "c");
    EXPECT_EQ(table.GetArrayValue("empty", 0u, "d"), "d");
    EXPECT_EQ(table.GetArrayValue("absent", 0u, nullptr), "");

    struct IntsCase
    {
        const char* name;
        mem::vector<int> expected;
    };
    // Unlike the indexed getter, the list form leaves out elements that are not numbers, so 1;x;3
    // gives {1, 3}. A lone 0 gives an empty list while 0;0 gives both zeros, and 0.0 does the same
    // for floats. The 99 put in beforehand shows that old contents are dropped.
    const IntsCase intArrays[] = {{"three", {1, 2, 3}}, {"zero", {}},  {"zeros", {0, 0}},
                                  {"mixed", {1, 3}},    {"empty", {}}, {"absent", {}}};
    for (const IntsCase& c : intArrays)
    {
        mem::vector<int> out{99};
        table.GetArrayInt(c.name, out);
        EXPECT_EQ(out, c.expected) << c.name;
    }
    mem::vector<float> floats{9.0f};
    table.GetArrayFloat("fzero", floats);
    EXPECT_TRUE(floats.empty());
    table.GetArrayFloat(std::string("floats"), floats);
    EXPECT_EQ(floats, (mem::vector<float>{0.5f, 1.5f}));

    struct ValuesCase
    {
        const char* name;
        mem::vector<std::string> expected;
        unsigned count;
    };
    // The count is the number of semicolons plus one, but the list drops an empty last element:
    // "a;b;c;" counts 4 and lists 3. Empty elements at the front or in the middle are kept. Do not
    // size a loop over the list by the count.
    const ValuesCase valueArrays[] = {
        {"trailing", {"a", "b", "c"}, 4},
        {"leading", {"", "a"}, 2},
        {"double", {"a", "", "b"}, 3},
        {"empty", {}, 1},
        {"absent", {}, 0},
    };
    for (const ValuesCase& c : valueArrays)
    {
        mem::vector<std::string> out{"stale"};
        table.GetArrayValue(c.name, out);
        EXPECT_EQ(out, c.expected) << c.name;
        EXPECT_EQ(table.GetNumElementsForField(c.name), c.count) << c.name;
    }
}

TEST(LoadTable, SerializeWritesFieldsInNameOrder)
{
    LoadTable table;
    Read(table, "b,2,\na,1;x,\nC,3,\n");
    // Names sort by byte value, so the upper-case C comes before a and b.
    EXPECT_EQ(Serialized(table), "C,3,\na,1;x,\nb,2,\n");

    LoadTable again;
    Read(again, Serialized(table));
    EXPECT_EQ(Serialized(again), Serialized(table));
}

TEST(LoadTable, ParserThatDoesNotSkipCannotHangTheReader)
{
    LoadTable table;
    const std::string text = "a,1, b,2,";
    BasicTextParser<char> parser(text.data(), static_cast<uint32_t>(text.size()));
    parser.SetNoAutoSkip(true);
    table.Deserialize(parser);
    // Without automatic skipping the parser leaves the space before b in place. What matters is
    // that Deserialize returns and keeps the field read before that point.
    EXPECT_EQ(table.GetInt("a", 0), 1);
}
