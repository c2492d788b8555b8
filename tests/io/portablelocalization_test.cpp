/*
 * Checks that PortableLocalization loads numbered texts from two sources: a binary table with one
 * block per language, and a text file in a zip pack with one text per line. The table tests pass
 * bytes through ReadTable, mostly for language 0, which has to be "enUS", so EnsureEnglish must
 * run first. The pack tests write a zip to a scratch folder and read it by pack path and ui name.
 */
#include "io/portablelocalization.h"

#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "io/binaryreader.h"
#include "lib/portabletablewriter.h"
#include "lib/zipwriter.h"

#include <gtest/gtest.h>

using namespace GAME;

namespace
{

// The manager is one instance shared by the whole test program, so the built-in languages are set
// up only when it has none yet.
void EnsureEnglish()
{
    if (LocalizationManager::Instance().GetNumLanguages() == 0)
    {
        LocalizationManager::Instance().InitializeBuiltinLanguages();
    }
}

bool ReadTable(PortableLocalization& table, const std::string& bytes, Language language)
{
    BinaryReader reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return table.Read(reader, language);
}

} // namespace

TEST(PortableLocalization, ReadsTheBlockOfTheLanguageAfterSkippingOthers)
{
    EnsureEnglish();
    PortableTableWriter writer;
    writer.AddLanguage("deDE", {"eins", "zwei", "drei"});
    writer.AddLanguage("enUS", {"one", "", "gr\xC3\xBC\xC3\x9F"});
    PortableLocalization table;
    ASSERT_TRUE(ReadTable(table, writer.Build(), 0));
    ASSERT_EQ(table.GetNumTexts(), 3);
    EXPECT_EQ(table.GetText(0), L"one");
    EXPECT_EQ(table.GetText(1), L"");
    EXPECT_EQ(table.GetText(2), L"gr\u00FC\u00DF");
    // Addresses are compared: an index below 0 or past the last text gives the shared noTag object
    // itself, not an equal copy.
    EXPECT_EQ(&table.GetText(-1), &PortableLocalization::noTag);
    EXPECT_EQ(&table.GetText(3), &PortableLocalization::noTag);
    EXPECT_EQ(table.GetLanguageCount(), 2);
}

// Typed from the format: one block "enUS" with the texts "a" and "bc".
TEST(PortableLocalization, ReadsATableLaidOutByteByByte)
{
    EnsureEnglish();
    // Block count, name length, name, text count, then each text after its length. The pieces are
    // separate literals because "\x00a" in one literal would be the single byte 0x0A.
    const char bytes[] = "\x01\x00\x00\x00"
                         "\x04\x00\x00\x00"
                         "enUS"
                         "\x02\x00\x00\x00"
                         "\x01\x00\x00\x00"
                         "a"
                         "\x02\x00\x00\x00"
                         "bc";
    PortableLocalization table;
    ASSERT_TRUE(ReadTable(table, std::string(bytes, sizeof bytes - 1), 0));
    EXPECT_EQ(table.GetText(0), L"a");
    EXPECT_EQ(table.GetText(1), L"bc");
}

TEST(PortableLocalization, RefusedTablesChangeNothing)
{
    EnsureEnglish();
    PortableTableWriter other;
    other.AddLanguage("frFR", {"un"});
    // The count is 0x0FFFFFFF, or 268435455 texts, with nothing after it. The size 16 is given
    // because the data holds zero bytes.
    std::string lyingCount = std::string("\x01\x00\x00\x00\x04\x00\x00\x00"
                                         "enUS\xff\xff\xff\x0f",
                                         16);
    const struct
    {
        const char* what;
        std::string bytes;
        Language language;
    } cases[] = {
        {"no block for the language", other.Build(), 0},
        {"language that is no record", other.Build(), 7},
        {"text count past the data", lyingCount, 0},
        {"empty", std::string(), 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        PortableLocalization table;
        PortableTableWriter kept;
        // A good text is loaded first, so a refused read that cleared or partly replaced the table
        // would show.
        kept.AddLanguage("enUS", {"kept"});
        ASSERT_TRUE(ReadTable(table, kept.Build(), 0));
        EXPECT_FALSE(ReadTable(table, c.bytes, c.language));
        EXPECT_EQ(table.GetText(0), L"kept");
        EXPECT_EQ(table.GetNumTexts(), 1);
    }
}

TEST(PortableLocalization, AStringPastItsLimitIsNotTaken)
{
    EnsureEnglish();
    // Block "enUS" of two texts: a length word above the limit (only the word is consumed),
    // then "ok".
    const std::string bytes = std::string("\x01\x00\x00\x00\x04\x00\x00\x00"
                                          "enUS\x02\x00\x00\x00"
                                          "\x01\x00\x10\x00\x02\x00\x00\x00ok",
                                          26);
    PortableLocalization table;
    // The length word is 0x00100001, or 1048577. Its text becomes empty, the read still succeeds,
    // and the next word, 2, is the length of "ok".
    ASSERT_TRUE(ReadTable(table, bytes, 0));
    EXPECT_EQ(table.GetText(0), L"");
    EXPECT_EQ(table.GetText(1), L"ok");
}

TEST(PortableLocalization, PackTextFileGivesOneTextPerLine)
{
    test::ScratchFolder folder("portable");
    ZipWriter pack;
    pack.AddFile("intro.txt", "first\n\nthird // note\n", ZipWriter::kDeflated);
    pack.AddFile("empty.txt", "", ZipWriter::kStored);
    ASSERT_TRUE(pack.WriteFile(folder / "pack.zip"));

    PortableLocalization texts;
    // "ui/intro.dat" finds "intro.txt": the folder is dropped and the extension replaced. The
    // final line break starts no fourth text, and a "//" note is cut while the space before it
    // stays.
    ASSERT_TRUE(texts.Read(folder / "pack.zip", "ui/intro.dat"));
    ASSERT_EQ(texts.GetNumTexts(), 3);
    EXPECT_EQ(texts.GetText(0), L"first");
    EXPECT_EQ(texts.GetText(1), L"");
    EXPECT_EQ(texts.GetText(2), L"third ");

    // In order: no folder, no extension, a dot only in the folder, a file without text, no such
    // file.
    const char* refused[] = {"intro.dat", "ui/intro", "ui.v2/intro", "ui/empty.dat", "ui/missing.dat"};
    for (const char* name : refused)
    {
        SCOPED_TRACE(name);
        PortableLocalization none;
        EXPECT_FALSE(none.Read(folder / "pack.zip", name));
        EXPECT_EQ(none.GetNumTexts(), 0);
    }
    EXPECT_FALSE(PortableLocalization().Read(folder / "none.zip", "ui/intro.dat"));
}

TEST(PortableLocalization, ExpansionFoldersOfThePackWinWhenTheirExpansionIsLoaded)
{
    test::ScratchFolder folder("portable");
    ZipWriter pack;
    pack.AddFile("intro.txt", "base\n");
    pack.AddFile("TEBRIN/intro.txt", "first expansion\n");
    pack.AddFile("quolm/intro.txt", "second expansion\n");
    ASSERT_TRUE(pack.WriteFile(folder / "pack.zip"));
    const struct
    {
        bool expansion1;
        bool expansion2;
        const wchar_t* expected;
    } cases[] = {
        {false, false, L"base"},
        {true, false, L"first expansion"},
        {false, true, L"second expansion"},
        {true, true, L"second expansion"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.expansion1 << c.expansion2);
        Engine* engine = test::CreateGameEngine(folder.Path());
        // The flags say which expansions are loaded, so each row has an engine of its own. With
        // both set, the second expansion's folder wins.
        engine->Initialize(nullptr, test::HeadlessSettings(), false, nullptr, std::string(), false, true,
                           "nosound", c.expansion1, c.expansion2);
        PortableLocalization texts;
        ASSERT_TRUE(texts.Read(folder / "pack.zip", "ui/intro.dat"));
        EXPECT_EQ(texts.GetText(0), c.expected);
        test::DestroyGameEngine(engine);
    }
}
