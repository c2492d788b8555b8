/*
 * Checks how ConfigFile turns text into key and value pairs, how the typed getters convert them,
 * and how it opens a file by name. The line and getter tests run an in-memory string through a
 * text parser, so they need no disk. The last two tests work in the temporary directory and remove
 * what they put there.
 */
#include "io/configfile.h"

#include "fixtures/enginefixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using namespace GAME;

namespace
{

// ASSERT_TRUE in a helper returns from the helper alone, so after a failed parse the calling test
// still runs its own checks. The parser points into text, which is often a temporary that dies
// with the call; values read later must not depend on it.
void Parse(ConfigFile& config, const std::string& text)
{
    BasicTextParser<char> parser(text.data(), static_cast<uint32_t>(text.size()));
    ASSERT_TRUE(config.Initialize(parser));
}

} // namespace

TEST(ConfigFile, LineShapes)
{
    struct Case
    {
        const char* text;
        const char* key;
        const char* expected; // null: the key is absent
    };
    // At most two values after the equals sign are kept, joined by a space: 1 2 3 4 gives "1 2".
    // In e+06 the e does not start a number, so the text splits into e, + and 06, and the first
    // two stay. X is not defined here, so the #else branch is read. A backslash before the closing
    // quote is an ordinary character.
    const Case cases[] = {
        {"name = word", "name", "word"},
        {"name=word", "name", "word"},
        {"name = \"two words\"", "name", "two words"},
        {"size = 800 600", "size", "800 600"},
        {"size = 1 2 3 4", "size", "1 2"},
        {"name = ", "name", nullptr},
        {"name value", "name", nullptr},
        {"name : value", "name", nullptr},
        {"name = value // comment", "name", "value"},
        {"name = value // no final line break", "name", "value"},
        {"first = 1\nfirst = 2", "first", "1"},
        {"#ifdef X\nhidden = 1\n#else\nshown = 2\n#endif", "hidden", nullptr},
        {"#ifdef X\nhidden = 1\n#else\nshown = 2\n#endif", "shown", "2"},
        {"a = 1\r\nb = 2\r\n", "b", "2"},
        {"/* block\ncomment */ key = v", "key", "v"},
        // Comment marks and directives inside a quoted value are text.
        {"path = \"//nas/games/data\"\nnext = 1", "path", "//nas/games/data"},
        {"path = \"/home/u/games//data\" // note", "path", "/home/u/games//data"},
        {"name = \"Wi-Fi /* 5GHz\"\nnext = 1", "next", "1"},
        {"name = \"Card #ifdef X\"\nnext = 1", "next", "1"},
        // Quoted strings side by side are one value with a quote where they meet; apart, two.
        {"name = \"a \"\"b\"\"\"", "name", "a \"b\""},
        {"name = \"\"\"\"", "name", "\""},
        {"name = \"\"", "name", ""},
        {"name = \"a\" \"b\"", "name", "a b"},
        {"path = \"C:\\games\\\"", "path", "C:\\games\\"},
        // A number keeps the sign of its exponent.
        {"big = 1e+06", "big", "1e+06"},
        {"big = -2.5E+38 9", "big", "-2.5E+38 9"},
        {"small = 1.5e-07", "small", "1.5e-07"},
        {"word = e+06", "word", "e +"},
        {"sum = 1 + 2", "sum", "1 +"},
    };
    for (const Case& c : cases)
    {
        ConfigFile config;
        Parse(config, c.text);
        const char* value = config.GetValue(c.key);
        // An absent key gives null while name = "" gives an empty string, and the two must stay
        // distinguishable.
        if (c.expected == nullptr)
        {
            EXPECT_EQ(value, nullptr) << c.text;
        }
        else
        {
            ASSERT_NE(value, nullptr) << c.text;
            EXPECT_STREQ(value, c.expected) << c.text;
        }
    }
}

TEST(ConfigFile, TypedGetters)
{
    ConfigFile config;
    Parse(config, "count = 42\nres = 1024 768\nhalf = 7 x\nflag = true\ncaps = True\none = 1\n"
                  "ratio = 0.5\ntext = \"hello there\"\n");
    int i = -1;
    EXPECT_TRUE(config.GetValueAsInt("count", i));
    EXPECT_EQ(i, 42);
    EXPECT_FALSE(config.GetValueAsInt("missing", i));
    EXPECT_EQ(i, 42);

    int a = 0;
    int b = 0;
    EXPECT_TRUE(config.GetValueAsInt2("res", a, b));
    EXPECT_EQ(a, 1024);
    EXPECT_EQ(b, 768);
    // half holds 7 and then x: the call fails, yet the first output has already been written.
    EXPECT_FALSE(config.GetValueAsInt2("half", a, b));
    EXPECT_EQ(a, 7);

    bool flag = false;
    EXPECT_TRUE(config.GetValueAsBool("flag", flag));
    EXPECT_TRUE(flag);
    // The return value says that the key was found, not what it holds. True and 1 are both found
    // and both read as false; flag is true before each call, so the false must come from the
    // getter.
    EXPECT_TRUE(config.GetValueAsBool("caps", flag));
    EXPECT_FALSE(flag);
    flag = true;
    EXPECT_TRUE(config.GetValueAsBool("one", flag));
    EXPECT_FALSE(flag);

    float f = 0.0f;
    EXPECT_TRUE(config.GetValueAsfloat("ratio", f));
    EXPECT_FLOAT_EQ(f, 0.5f);

    std::string s;
    EXPECT_TRUE(config.GetValueAsStr("text", s));
    EXPECT_EQ(s, "hello there");
    EXPECT_FALSE(config.GetValueAsStr("missing", s));

    size_t pairs = 0;
    for (auto it = config.Begin(); it != config.End(); ++it)
    {
        ++pairs;
    }
    EXPECT_EQ(pairs, 8u);
}

TEST(ConfigFile, ReadsAPlainFileAndRefusesAMissingOne)
{
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "engine_configfile_test.ini";
    {
        // The enclosing block closes the stream, so the text is on disk before ConfigFile reads
        // it.
        std::ofstream out(path, std::ios::binary);
        out << "width = 640\nname = \"my game\"";
    }
    ConfigFile config;
    ASSERT_TRUE(config.Initialize(path.c_str()));
    int width = 0;
    EXPECT_TRUE(config.GetValueAsInt("width", width));
    EXPECT_EQ(width, 640);
    EXPECT_STREQ(config.GetValue("name"), "my game");
    std::filesystem::remove(path);

    ConfigFile missing;
    EXPECT_FALSE(missing.Initialize((path.string() + ".absent").c_str()));
    EXPECT_FALSE(missing.Initialize(static_cast<const char*>(nullptr)));
}

TEST(ConfigFile, APipeAtTheNameIsRefusedWithoutWaitingOnIt)
{
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "engine_configfile_pipe.ini";
    // mkfifo fails when the name exists, so a pipe left by an interrupted run has to go first.
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // Nothing ever writes to it: a blocking open would wait here for good.
    test::CapturingEngine engine;
    ConfigFile config;
    EXPECT_FALSE(config.Initialize(path.c_str()));
    EXPECT_TRUE(engine.Logged("ConfigFile: cannot read " + path.string() + ": it is not a regular file"));
    EXPECT_TRUE(std::filesystem::is_fifo(path));
    std::filesystem::remove(path);
}
