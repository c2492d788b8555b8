/*
 * Builds small tag archives and language packs in a scratch folder, loads them through a
 * LocalizationManager and compares the texts, the language list and the log with literal
 * expectations. The fixture holds the folder, the engine and the file system behind the loads, so
 * it is created before the manager and outlives it. Built-in languages are set up first, then
 * packs where a test wants them, and a language is loaded last; lookups come after that. Refused
 * packs and faulty lines are checked through the engine's captured records.
 */
#include "io/localizationmanager.h"

#include "io/iotestutil.h"
#include "io/localizationtesthelpers.h"
#include "io/ziparchive.h"
#include "lib/zipwriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

using namespace GAME;
using test::Bytes;
using test::LocalizationFixture;
namespace fs = std::filesystem;

namespace
{

// The UTF-8 byte order mark. It stands directly before the first tag of a file, so a loader that
// kept it would store tagFirst under a name three bytes longer and the lookup would miss.
const char kBom[] = "\xEF\xBB\xBF";

// Matches on a part of the text, so a caller can quote just the piece that matters, such as a file
// name. Category and priority must fit as well: a warning with the right words does not satisfy a
// search for an error.
bool LoggedRelease(const test::CapturingEngine& engine, LogPriority priority, const std::string& text)
{
    for (const auto& record : engine.Records())
    {
        if (record.mCategory == gLogRelease && record.mPriority == priority &&
            record.mText.find(text) != std::string::npos)
        {
            return true;
        }
    }
    return false;
}

} // namespace

TEST(LocalizationManager, TagFilesLoadWithTheLineRules)
{
    LocalizationFixture fixture({
        {"tags_a.txt", std::string(kBom) + "tagFirst=first\n"
                                           "tagDup=from a\n"
                                           "tagA=b=c\n"
                                           "tagEmpty=\n"
                                           "=x\n"
                                           "tagSp = x\n"
                                           "tagBraces=Sword {of} Fire\n"
                                           "# a comment line\n"
                                           "// another\n"
                                           "tagUrl=see http://example.org\n"
                                           "   tagIndented=yes\r\n"
                                           "tagUtf8=gr\xC3\xBC\xC3\x9F\n"
                                           "no equals sign\n"},
        {"tags_b.txt", "tagDup=from b\ntagSecond=sec\n"},
        {"tags_console.txt", "tagConsole=never\n"},
        {"TAGS_CONSOLE.TXT", "tagConsole=never\n"},
    });
    LocalizationManager manager;
    fixture.LoadEnglish(manager);

    // The first equals sign splits a line, so "tagA=b=c" gives "b=c". Blanks beside it count:
    // "tagSp " is found with the text " x", while "tagSp" is missing. Two slashes cut off the rest
    // of a line, even inside a web address. Braces, leading blanks and the carriage return are
    // dropped. Of two equal tags the one in tags_a.txt wins, and neither console file is read,
    // whatever the case of its name.
    const struct
    {
        const char* tag;
        const wchar_t* text;
    } cases[] = {
        {"tagFirst", L"first"},
        {"tagDup", L"from a"},
        {"tagA", L"b=c"},
        {"tagEmpty", L""},
        {"", L"x"},
        {"tagSp ", L" x"},
        {"tagBraces", L"Sword of Fire"},
        {"tagUrl", L"see http:"},
        {"tagIndented", L"yes"},
        {"tagUtf8", L"gr\u00FC\u00DF"},
        {"tagSecond", L"sec"},
        {"tagSp", L"Tag not found: tagSp"},
        {"tagConsole", L"Tag not found: tagConsole"},
        {"# a comment line", L"Tag not found: # a comment line"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(manager.GetText(c.tag), c.text);
        // The found flag is derived from the expected text: rfind() with position 0 tests for a
        // prefix. tagEmpty therefore has to count as found, although its text is empty.
        EXPECT_EQ(manager.TagFoundInMap(c.tag), std::wstring(c.text).rfind(L"Tag not found", 0) != 0);
    }
    EXPECT_EQ(manager.GetText(nullptr), L"");
    // The warning names the file whose entry was dropped, not the one that keeps the tag.
    EXPECT_TRUE(
        LoggedRelease(fixture.mEngine, kLogWarning, "duplicate tag: (tagDup) in file text_en/tags_b.txt"));
    EXPECT_TRUE(LoggedRelease(fixture.mEngine, kLogError, "(no equals sign)"));
    // With errors off, a missing tag comes back as its own name instead of the message.
    manager.ShowTagErrors(false);
    EXPECT_EQ(manager.GetText("tagNope"), L"tagNope");
    EXPECT_STREQ(manager.LocalizeWithoutParams("tagNope"), L"tagNope");
}

TEST(LocalizationManager, LanguageSelectionAndModStrings)
{
    LocalizationFixture fixture({{"tags.txt", "tagA=main\ntagB=only main\n"}});
    LocalizationManager manager;
    manager.InitializeBuiltinLanguages();
    manager.Load("English (US)");
    // The plain "English" gets index 0 as well, as the pack test below shows. IsEnglish() still
    // tells the two names apart, so a test of the index can't replace it.
    EXPECT_EQ(manager.GetCurrentLanguage(), 0u);
    EXPECT_FALSE(manager.IsEnglish());
    EXPECT_FALSE(manager.LanguageFailedToLoad());
    manager.Load("Klingon");
    // Asking clears the flag, so the second call reports false for the same failure. The texts
    // loaded before the unknown language stay readable.
    EXPECT_TRUE(manager.LanguageFailedToLoad());
    EXPECT_FALSE(manager.LanguageFailedToLoad());
    EXPECT_EQ(manager.GetText("tagA"), L"main");
    manager.Load("English");
    EXPECT_TRUE(manager.IsEnglish());
    EXPECT_STREQ(manager.GetPortableLanguageName(0), "enUS");
    // Index 5 lies past the end of the list; the answer is a single blank rather than null.
    EXPECT_STREQ(manager.GetFlagTextureName(5), L" ");

    // A mod's files are listed first, so its texts win over the main table.
    ArchiveWriter mod;
    mod.AddFile("tags.txt", "tagA=mod\n", ArchiveWriter::kStoreWhole);
    fs::create_directories(fixture.mFolder / "mod");
    mod.WriteFile(fixture.mFolder / "mod/Text_EN.arc");
    fixture.mFileSystem.AddSourceArchive(FileSystem::kPartitionMod, fixture.mFolder / "mod/Text_EN.arc",
                                         nullptr, false);
    // The mod archive has to be in the file system before this call. The main table is not
    // replaced: tagB, which the mod lacks, keeps its text.
    manager.LoadModStrings();
    EXPECT_EQ(manager.GetText("tagA"), L"mod");
    EXPECT_EQ(manager.GetText("tagB"), L"only main");
}

TEST(LocalizationManager, CommunityPacksJoinTheLanguagesAndTheirFilesWin)
{
    LocalizationFixture fixture(
        {{"tags_ui.txt", "tagA=english A\ntagB=english B\n"}, {"tags_more.txt", "tagC=c\n"}});
    const std::string packs = fixture.mFolder / "localization";
    fs::create_directories(packs);

    ZipWriter german;
    german.AddFile("language.def", "language=Deutsch\nversion=v1.1.9.3 (x64)\nfonts=KO\nwordmode=false\n",
                   ZipWriter::kStored);
    german.AddFile("tags_ui.txt", std::string(kBom) + "tagA=deutsch A\n", ZipWriter::kDeflated);
    ASSERT_TRUE(german.WriteFile(packs + "/b_german.zip"));

    // Laid out by hand: stored entries "language.def" ("language=Hand\nversion=v1.1.9\n") and
    // "tags_ui.txt" ("tagA=hand A\n").
    const std::string definition = "language=Hand\nversion=v1.1.9\n";
    const std::string tags = "tagA=hand A\n";
    // The byte lists carry the lengths of both texts, 29 and 12, as plain numbers, and the ZIP
    // format adds offsets and checksums. Editing definition or tags therefore means editing the
    // bytes too.
    const std::string hand =
        Bytes({0x50, 0x4b, 0x03, 0x04, 10, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0x88,
               0x6a, 0x96, 0x33, 29,   0,  0, 0, 29, 0, 0, 0, 12, 0, 0, 0}) +
        "language.def" + definition + Bytes({0x50, 0x4b, 0x03, 0x04, 10, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0x42,
                                             0xdd, 0x94, 0xf1, 12,   0,  0, 0, 12, 0, 0, 0, 11, 0, 0, 0}) +
        "tags_ui.txt" + tags + Bytes({0x50, 0x4b, 0x01, 0x02, 10, 0, 10, 0, 0,  0, 0, 0, 0,  0, 0, 0,
                                      0x88, 0x6a, 0x96, 0x33, 29, 0, 0,  0, 29, 0, 0, 0, 12, 0, 0, 0,
                                      0,    0,    0,    0,    0,  0, 0,  0, 0,  0, 0, 0, 0,  0}) +
        "language.def" + Bytes({0x50, 0x4b, 0x01, 0x02, 10, 0, 10, 0, 0,  0, 0,  0, 0,  0, 0, 0,
                                0x42, 0xdd, 0x94, 0xf1, 12, 0, 0,  0, 12, 0, 0,  0, 11, 0, 0, 0,
                                0,    0,    0,    0,    0,  0, 0,  0, 0,  0, 71, 0, 0,  0}) +
        "tags_ui.txt" +
        Bytes({0x50, 0x4b, 0x05, 0x06, 0, 0, 0, 0, 2, 0, 2, 0, 115, 0, 0, 0, 124, 0, 0, 0, 0, 0});
    // The temporary stream closes at the end of this statement, so the pack is complete on disk
    // before the manager looks for it.
    std::ofstream(packs + "/a_hand.zip", std::ios::binary) << hand;

    // Refused: no language line, another version; accepted though it names English.
    ZipWriter noName;
    noName.AddFile("language.def", "version=v1.1.9\n");
    noName.WriteFile(packs + "/c_noname.zip");
    ZipWriter oldVersion;
    oldVersion.AddFile("language.def", "language=Old\nversion=1.1.9\n");
    oldVersion.WriteFile(packs + "/d_old.zip");
    ZipWriter english;
    english.AddFile("language.def", "LANGUAGE=English\nversion=v1.1.90\nfonts=xx\n");
    english.WriteFile(packs + "/e_english.zip");

    LocalizationManager manager;
    fixture.LoadEnglish(manager, packs);
    // One built-in language and three accepted packs. A wrong count has to end the test here,
    // because index 3 is used below.
    ASSERT_EQ(manager.GetNumLanguages(), 4);
    // The packs come in the order of their file names, a, b, e, although b_german.zip was written
    // first.
    EXPECT_STREQ(manager.GetLanguageName(1), "Hand");
    EXPECT_STREQ(manager.GetLanguageName(2), "Deutsch");
    EXPECT_STREQ(manager.GetLanguageName(3), "English");
    EXPECT_EQ(manager.GetLanguages()[2].specialFontFile, "korean.fnt");
    EXPECT_EQ(manager.GetLanguages()[2].specialFontFolder, "KO");
    EXPECT_FALSE(manager.GetLanguages()[2].wordMode);
    EXPECT_TRUE(manager.GetLanguages()[3].specialFontFile.empty());
    EXPECT_EQ(manager.GetLanguages()[1].communityLocalizationFile, packs + "/a_hand.zip");
    EXPECT_TRUE(LoggedRelease(fixture.mEngine, kLogWarning, "d_old.zip"));
    EXPECT_TRUE(LoggedRelease(fixture.mEngine, kLogWarning, "c_noname.zip"));

    manager.Load("Hand");
    EXPECT_EQ(manager.GetCurrentLanguage(), 1u);
    EXPECT_EQ(manager.GetText("tagA"), L"hand A");
    // No fall-back to English for what the pack lacks.
    EXPECT_EQ(manager.GetText("tagB"), L"Tag not found: tagB");

    manager.Load("Deutsch");
    EXPECT_EQ(manager.GetText("tagA"), L"deutsch A");
    EXPECT_FALSE(manager.GetWordMode());

    // The built-in record comes first, so the pack calling itself English is never chosen.
    manager.Load("English");
    EXPECT_EQ(manager.GetCurrentLanguage(), 0u);
    EXPECT_EQ(manager.GetText("tagA"), L"english A");
}

TEST(LocalizationManager, AReturnedTextLivesUntilTheSameThreadLocalizesAgain)
{
    LocalizationFixture fixture({{"tags.txt", "tagA=text of A\ntagB=text of B\n"}});
    LocalizationManager manager;
    fixture.LoadEnglish(manager);
    // The pointer leads into storage that the next call on this thread may overwrite. With one
    // buffer for both threads, it would read "text of B" after the join.
    const wchar_t* mine = manager.Localize("tagA");
    std::thread other([&] { EXPECT_STREQ(manager.Localize("tagB"), L"text of B"); });
    other.join();
    EXPECT_STREQ(mine, L"text of A");
}

TEST(LocalizationManager, StripColorTagsAndConversions)
{
    std::wstring out;
    // A caret goes together with the character after it, and single braces go alone. The second
    // caret thus takes the brace, and the x survives.
    LocalizationManager::LocalizerFormatStrip(L"{^rRed} ^{x}", out);
    EXPECT_EQ(out, L"Red x");
    wchar_t wide[4];
    // The size counts the terminator, so 4 leaves room for three characters.
    EXPECT_STREQ(LocalizationManager::ToWChar("abcdef", wide, 4), L"abc");
    char narrow[3];
    // The accented letter becomes the single byte E9, not a UTF-8 pair, so it and the x fill the
    // two places before the terminator.
    EXPECT_STREQ(LocalizationManager::ToChar(L"\u00E9xyz", narrow, 3), "\xE9x");
    // The explicit length 3 keeps the null and the b in the source; the conversion stops at the
    // null.
    EXPECT_EQ(LocalizationManager::ToChar(std::wstring(L"a\0b", 3)), "a");
}
