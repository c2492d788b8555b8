/*
 * Checks how Options gets its values from construction, a settings file, a defaults file and the
 * setters, and how it writes them back. Load() replaces the current values and applies limits and
 * fallbacks, while LoadDefaults() also supplies values that SetToDefaults() later restores for one
 * group. SaveText() gives the text form, and Save() puts it on disk. The round-trip tests send
 * values through a file into a fresh object and compare the two, so a change to the writer or the
 * reader has to keep both in step.
 */
#include "io/options.h"

#include "fixtures/enginefixture.h"
#include "fixtures/filesizelimit.h"
#include "fixtures/optionvalues.h"
#include "fixtures/tempfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

using namespace GAME;
using GAME::test::ReadFile;
namespace fs = std::filesystem;

namespace
{

// The temporary stream closes at the end of the statement, so the text is on disk when the caller
// loads it. Binary mode keeps line ends as given.
void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Loads into a new object, so no value from an earlier case can leak into the next.
Options Loaded(const std::string& fileText)
{
    test::ScratchFolder folder("options");
    WriteText(folder / "settings.txt", fileText);
    Options options;
    // EXPECT is needed here: the ASSERT macros return without a value, which a function returning
    // Options doesn't allow.
    EXPECT_TRUE(options.Load(folder / "settings.txt"));
    return options;
}

} // namespace

TEST(Options, ConstructionGivesTheTableValues)
{
    Options options;
    // Adding or removing an option changes this count, so the number has to be updated with the
    // table.
    EXPECT_EQ(options.GetKeys().size(), 92u);
    EXPECT_TRUE(options.GetBool(Options::kQuickBuy));
    EXPECT_FALSE(options.GetBool(Options::kImportedCharacters));
    EXPECT_FLOAT_EQ(options.GetFloat(Options::kMasterVolume), 1.0f);
    EXPECT_FLOAT_EQ(options.GetFloat(Options::kMapZoom), 0.5f);
    EXPECT_EQ(options.GetInt(Options::kNetworkMTU), 1400);
    EXPECT_EQ(options.GetInt(Options::kMaxResourceThreads), 1);
    EXPECT_EQ(options.GetQuality(Options::kFxQuality), Options::kQualityMedium);
    EXPECT_EQ(options.GetInt2(Options::kResolution), (Options::Int2{0, 0}));
    // Construction leaves the language empty; "English" comes in with LoadDefaults(), as the last
    // test shows.
    EXPECT_EQ(options.GetString(Options::kLanguage), "");
    // A game hosted behind a home router maps its port unless the player turns it off.
    EXPECT_TRUE(options.GetBool(Options::kUPnPEnable));
    EXPECT_FALSE(Loaded("UPnPEnable = false").GetBool(Options::kUPnPEnable));
    // The group default fill: "musicVolume" resets to the defaults' 0.5 before the sound group's 0.6.
    options.SetFloat(Options::kMapZoom, 0.9f);
    // No defaults file has been loaded here, so the reset falls back on the constructed 0.5.
    options.SetToDefaults(Options::kGroupPlay);
    EXPECT_FLOAT_EQ(options.GetFloat(Options::kMapZoom), 0.5f);
}

TEST(Options, LoadClampsAndFallsBackAsTheFileFormatRequires)
{
    struct Case
    {
        const char* file;
        int mtu;
        int maxThreads;
        Options::Int2 resolution;
        Options::Quality texture;
    };
    // The MTU is held between 68 and 1500: 40 becomes 68 and 9000 becomes 1500. The unreadable "x"
    // ends at 68 and not at 1400, so it isn't treated like an absent entry. A resolution with one
    // number counts as none and stays 0 0 instead of being raised to the minimum.
    const Case cases[] = {
        // Absent integers become 1; an MTU of 1 means the usual 1400.
        {"", 1400, 1, {0, 0}, Options::kQualityMedium},
        {"networkMTU = 1\nmaxResourceThreads = 4", 1400, 4, {0, 0}, Options::kQualityMedium},
        {"networkMTU = 40", 68, 1, {0, 0}, Options::kQualityMedium},
        {"networkMTU = 9000", 1500, 1, {0, 0}, Options::kQualityMedium},
        {"networkMTU = 576", 576, 1, {0, 0}, Options::kQualityMedium},
        {"networkMTU = x", 68, 1, {0, 0}, Options::kQualityMedium},
        // Resolutions are raised to at least 1024 by 720, each number on its own.
        {"resolution = 800 600", 1400, 1, {1024, 720}, Options::kQualityMedium},
        {"resolution = 1920 600", 1400, 1, {1920, 720}, Options::kQualityMedium},
        {"resolution = 1920 1080", 1400, 1, {1920, 1080}, Options::kQualityMedium},
        {"resolution = 1920", 1400, 1, {0, 0}, Options::kQualityMedium},
        // Quality names are case-sensitive; unknown ones are medium.
        {"textureQuality = very high", 1400, 1, {0, 0}, Options::kQualityVeryHigh},
        {"textureQuality = Very High", 1400, 1, {0, 0}, Options::kQualityMedium},
        {"textureQuality = ultra", 1400, 1, {0, 0}, Options::kQualityUltra},
        {"textureQuality = low", 1400, 1, {0, 0}, Options::kQualityLow},
        {"textureQuality = \"high\"", 1400, 1, {0, 0}, Options::kQualityHigh},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const Options options = Loaded(c.file);
        EXPECT_EQ(options.GetInt(Options::kNetworkMTU), c.mtu);
        EXPECT_EQ(options.GetInt(Options::kMaxResourceThreads), c.maxThreads);
        EXPECT_EQ(options.GetInt2(Options::kResolution), c.resolution);
        EXPECT_EQ(options.GetQuality(Options::kTextureQuality), c.texture);
    }
}

TEST(Options, BooleansAreTrueOnlyForTheExactText)
{
    // The last row separates absent from wrong: without a line gore keeps its default, true, while
    // "True" and "1" are present but not the exact text, and so turn it off.
    const struct
    {
        const char* file;
        bool gore;
    } cases[] = {{"gore = true", true},
                 {"gore = True", false},
                 {"gore = 1", false},
                 {"gore = false", false},
                 {"", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(Loaded(c.file).GetBool(Options::kGore), c.gore);
    }
}

TEST(Options, AbsentDeveloperClearsBothValueSetsAndIsNotSaved)
{
    // The same object is loaded twice on purpose. The second file has no developer line, and the
    // true from the first load must not survive it.
    Options options = Loaded("developer = true\n");
    EXPECT_TRUE(options.GetBool(Options::kDeveloper));
    EXPECT_NE(options.SaveText().find("developer"), std::string::npos);

    test::ScratchFolder folder("options");
    WriteText(folder / "none.txt", "gore = false\n");
    ASSERT_TRUE(options.Load(folder / "none.txt"));
    EXPECT_FALSE(options.GetBool(Options::kDeveloper));
    // Once developer is off, its line is left out of the saved text altogether rather than written
    // as false.
    EXPECT_EQ(options.SaveText().find("developer"), std::string::npos);
    // If just the current value had been cleared, this reset would bring the old true back from
    // the defaults.
    options.SetToDefaults(Options::kGroupSystem);
    EXPECT_FALSE(options.GetBool(Options::kDeveloper));

    EXPECT_FALSE(Loaded("developer = True\n").GetBool(Options::kDeveloper));
}

TEST(Options, AbsentRefreshRateTakesTheDisplaysWhichHeadlessIsNone)
{
    // Starts from a rate that the display can't supply without a screen, so the 0 0 after the
    // second load has to come from the display and not from what was there before.
    Options options = Loaded("refreshRate = 75 1\n");
    EXPECT_EQ(options.GetInt2(Options::kRefreshRate), (Options::Int2{75, 1}));
    test::ScratchFolder folder("options");
    WriteText(folder / "none.txt", "");
    ASSERT_TRUE(options.Load(folder / "none.txt"));
    EXPECT_EQ(options.GetInt2(Options::kRefreshRate), (Options::Int2{0, 0}));
    options.SetInt2(Options::kRefreshRate, {60, 1});
    // The reset asks the display as well: 60 1 gives way to 0 0.
    options.SetToDefaults(Options::kGroupGraphics);
    EXPECT_EQ(options.GetInt2(Options::kRefreshRate), (Options::Int2{0, 0}));
}

TEST(Options, MissingFileChangesNothing)
{
    Options options;
    options.SetInt(Options::kBlood, 7);
    // The load reports the failure without first resetting anything, so the 7 set above is still
    // there.
    EXPECT_FALSE(options.Load("/nonexistent/settings.txt"));
    EXPECT_EQ(options.GetInt(Options::kBlood), 7);
}

TEST(Options, SaveWritesTheLineFormat)
{
    Options options;
    options.SetFloat(Options::kMapZoom, 0.25f);
    options.SetInt(Options::kBlood, -2);
    options.SetInt2(Options::kResolution, {1920, 1080});
    options.SetQuality(Options::kShadowQuality, Options::kQualityVeryHigh);
    // 9 is no quality level. It is written as medium, the same fallback that loading uses for
    // unknown names.
    options.SetQuality(Options::kDetailLevel, static_cast<Options::Quality>(9));
    options.SetString(Options::kLanguage, "English (US)");
    const std::string text = options.SaveText();
    // Names are padded so that the equals signs line up. With 26 characters,
    // showMonsterLevelOnRollover is one too long for its column and pushes its sign one place to
    // the right. Qualities are written as words, number pairs with a blank between them and texts
    // in quotes.
    const char* lines[] = {
        "quickBuy                  = true\n",      "mapZoom                   = 0.25\n",
        "importedCharacters        = false\n",     "blood                     = -2\n",
        "shadowQuality             = very high\n", "detailLevel               = medium\n",
        "resolution                = 1920 1080\n", "language                  = \"English (US)\"\n",
        "showMonsterLevelOnRollover = true\n",
    };
    for (const char* line : lines)
    {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    // Searching backwards from position 0 can match only at the start, so this tests that quickBuy
    // is the first line. The check below pins the last line in the same way.
    EXPECT_EQ(text.rfind("quickBuy", 0), 0u);
    const std::string last = "setupComplete             = false\n";
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
}

TEST(Options, SaveAndLoadRoundTripEveryCurrentValue)
{
    test::ScratchFolder folder("options");
    Options written;
    written.SetFloat(Options::kGamma, 0.75f);
    written.SetFloat(Options::kUiScale, 1.25f);
    written.SetInt(Options::kMaxResourceThreads, 3);
    // 576 lies within the MTU limits and 2560 by 1440 above the smallest resolution. Values that
    // loading has to correct would make the two texts differ.
    written.SetInt(Options::kNetworkMTU, 576);
    written.SetInt2(Options::kResolution, {2560, 1440});
    written.SetInt2(Options::kWindowPosition, {-10, 20});
    written.SetInt2(Options::kRefreshRate, {144, 1});
    written.SetBool(Options::kQuickBuy, false);
    // developer has to be true here to get a line in the file at all.
    written.SetBool(Options::kDeveloper, true);
    for (int q = 0; q < Options::kNumQualities; ++q)
    {
        // There are five levels, so the remainder cycles through them and gives neighbouring
        // options different values.
        written.SetQuality(static_cast<Options::QualityName>(q), static_cast<Options::Quality>(q % 5));
    }
    written.SetString(Options::kDataPath, "/games/my data");
    written.SetString(Options::kNetworkAdapter, "eth 0");
    // The folders sub and dir don't exist yet, so Save() has to create them before it can write.
    const std::string path = folder / "sub/dir/settings.txt";
    written.Save(path);

    Options read;
    ASSERT_TRUE(read.Load(path));
    // Comparing the texts covers the saved options at once. The two direct reads below also catch
    // a value that the writer would lose in the same way for both objects.
    EXPECT_EQ(read.SaveText(), written.SaveText());
    EXPECT_EQ(read.GetString(Options::kDataPath), "/games/my data");
    EXPECT_EQ(read.GetInt2(Options::kWindowPosition), (Options::Int2{-10, 20}));
}

TEST(Options, EveryValueSetIsReadBackWhateverTheTextHolds)
{
    // Texts that hold what the file's reader takes as comments, directives or quotes.
    const char* const texts[] = {
        "//nas/games/data",
        "/home/u/games//data",
        "a \"b\"",
        "Wi-Fi /* 5GHz",
        "Card #ifdef X",
        "\"",
        "\"\"",
        "x\"\"//\"",
        " spaced ",
        "",
        "C:\\Games\\",
        "end */ #endif",
    };
    // One value for each float option. 0.123456791f needs nine significant digits, where "%g"
    // would write 0.123457. The others try both ends of the range, the smallest denormal, negative
    // zero and infinity.
    const float floats[] = {1e6f,
                            0.123456791f,
                            std::numeric_limits<float>::denorm_min(),
                            1e-30f,
                            std::numeric_limits<float>::max(),
                            3e38f,
                            -2.5e-7f,
                            -16777217.0f,
                            -std::numeric_limits<float>::max(),
                            1e10f,
                            0.1f,
                            -0.0f,
                            std::numeric_limits<float>::infinity()};
    // A new float option makes this fail at compile time, before floats[i] below could read past
    // the array.
    static_assert(std::size(floats) == Options::kNumFloats);
    test::ScratchFolder folder("options");
    const std::string path = folder / "settings.txt";
    for (const char* text : texts)
    {
        SCOPED_TRACE(text);
        Options written;
        // The texts come first in the file's order of their group, every other kind after them.
        written.SetString(Options::kNetworkAdapter, text);
        written.SetString(Options::kLanguage, "French");
        written.SetString(Options::kDataPath, text);
        for (const Options::Key& key : written.GetKeys())
        {
            // The index counts within its own type, not over the whole key list, which is why it
            // can select from floats and be cast to the type's own enumeration.
            const int i = int(key.index);
            switch (key.type)
            {
            case Options::kTypeFloat:
                written.SetFloat(Options::FloatName(i), floats[i]);
                break;
            case Options::kTypeInt:
                // With 92 options in total, 1200 - i stays above 1100, so the MTU is inside its
                // limits whichever index it has.
                written.SetInt(Options::IntName(i), 1200 - i);
                break;
            case Options::kTypeInt2:
                written.SetInt2(Options::Int2Name(i), {2560 + i, -1440 - i});
                break;
            case Options::kTypeBool:
                // Inverting the constructed value makes sure that a line missing from the file is
                // noticed, because the reader would then keep the opposite.
                written.SetBool(Options::BoolName(i), !written.GetBool(Options::BoolName(i)));
                break;
            case Options::kTypeQuality:
                written.SetQuality(Options::QualityName(i), Options::Quality((i + 2) % 5));
                break;
            // Texts come here; they were set before the loop.
            default:
                break;
            }
        }
        // The loop gave the resolution a negative height, which loading would raise to 720. This
        // pair passes the limits unchanged.
        written.SetInt2(Options::kResolution, {2560, 1440});
        written.Save(path);

        Options read;
        ASSERT_TRUE(read.Load(path));
        // An empty result means that no option differs between the two objects.
        EXPECT_EQ(test::FirstDifferentOption(written, read), "");
    }
}

TEST(Options, FilesOfTheEarlierFormKeepTheirValues)
{
    // Floats as "%g" writes them, six significant digits and exponents with their sign; texts as
    // they were written before quotes inside them were doubled.
    const Options options = Loaded("mapZoom                   = 0.123457\n"
                                   "gamma                     = 1e+06\n"
                                   "contrast                  = 1e-05\n"
                                   "brightness                = -3.40282e+38\n"
                                   "datapath                  = \"C:\\Games\\\"\n"
                                   "networkAdapter            = \"eth 0\"\n"
                                   "language                  = \"English (US)\"\n"
                                   "resolution                = 1920 1080\n"
                                   "textureQuality            = very high\n"
                                   "maxResourceThreads        = 4\n");
    // These comparisons are exact, not approximate: the reader has to turn the decimal text into
    // the same float that the compiler makes of the literal.
    EXPECT_EQ(options.GetFloat(Options::kMapZoom), 0.123457f);
    EXPECT_EQ(options.GetFloat(Options::kGamma), 1e6f);
    EXPECT_EQ(options.GetFloat(Options::kContrast), 1e-5f);
    EXPECT_EQ(options.GetFloat(Options::kBrightness), -3.40282e+38f);
    // In the file the path ends with a backslash directly before the closing quote. The backslash
    // must not escape that quote; it belongs to the value.
    EXPECT_EQ(options.GetString(Options::kDataPath), "C:\\Games\\");
    EXPECT_EQ(options.GetString(Options::kNetworkAdapter), "eth 0");
    EXPECT_EQ(options.GetString(Options::kLanguage), "English (US)");
    EXPECT_EQ(options.GetInt2(Options::kResolution), (Options::Int2{1920, 1080}));
    EXPECT_EQ(options.GetQuality(Options::kTextureQuality), Options::kQualityVeryHigh);
    EXPECT_EQ(options.GetInt(Options::kMaxResourceThreads), 4);
}

TEST(Options, TextNoFileLineHoldsIsRefused)
{
    test::CapturingEngine engine;
    Options options;
    options.SetString(Options::kDataPath, "/games/data");
    // The explicit length 9 counts the null inside the text. Without it the string would end after
    // "zero" and hold nothing to refuse.
    for (const std::string& text :
         {std::string("two\nlines"), std::string("cr\r"), std::string("zero\0byte", 9)})
    {
        options.SetString(Options::kDataPath, text);
        // A refused text leaves the previous value in place, and it is neither shortened nor
        // emptied.
        EXPECT_EQ(options.GetString(Options::kDataPath), "/games/data");
    }
    // The message names the option as it is spelled in the file, in small letters.
    EXPECT_TRUE(engine.Logged("datapath"));
}

TEST(Options, FailedSaveKeepsThePreviousFileAndLogs)
{
    test::CapturingEngine engine;
    test::ScratchFolder folder("options");
    const std::string path = folder / "settings.txt";
    Options options;
    options.Save(path);
    const std::string before = ReadFile(path);
    // With an empty first file, the comparison after the failed save would prove little.
    ASSERT_FALSE(before.empty());

    // Changes a saved value, so that the new text differs from the old one and an overwritten file
    // would be noticed.
    options.SetBool(Options::kGore, false);
    {
        // A full disk.
        const test::FileSizeLimit full(0);
        // The block keeps the size limit in place for this one call, before the file is read back.
        options.Save(path);
    }
    // The same bytes as before also mean that the old file was not cut to zero before the writing
    // failed.
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_TRUE(engine.Logged("settings.txt"));
}

TEST(Options, SetToDefaultsResetsOneGroupWithItsFixedValues)
{
    test::ScratchFolder folder("options");
    // The values differ from the constructed ones and from the sound group's fixed ones, so the
    // checks below can tell which source a reset used.
    WriteText(folder / "defaults.txt",
              "musicVolume = 0.2\nmasterVolume = 0.3\nsoundDevice = 4\nmapZoom = 0.7\n"
              "gore = false\ncorpsePersistence = 0.8\n");
    Options options;
    options.LoadDefaults(folder / "defaults.txt");
    // The file has no language line; LoadDefaults() supplies "English" itself. It also changes the
    // current values, as the music volume of 0.2 shows, not just those kept for later resets.
    EXPECT_EQ(options.GetString(Options::kLanguage), "English");
    EXPECT_FLOAT_EQ(options.GetFloat(Options::kMusicVolume), 0.2f);

    options.SetFloat(Options::kMusicVolume, 0.9f);
    options.SetInt(Options::kSoundDevice, 2);
    options.SetFloat(Options::kMapZoom, 0.1f);
    options.SetToDefaults(Options::kGroupSound);
    // The sound group ignores the loaded 0.2 and 0.3 in favour of its fixed 0.6 and 1.0. The sound
    // device keeps the player's 2, not the file's 4, and the map zoom belongs to another group and
    // stays at 0.1.
    EXPECT_FLOAT_EQ(options.GetFloat(Options::kMusicVolume), 0.6f);
    EXPECT_FLOAT_EQ(options.GetFloat(Options::kMasterVolume), 1.0f);
    EXPECT_EQ(options.GetInt(Options::kSoundDevice), 2);
    EXPECT_FLOAT_EQ(options.GetFloat(Options::kMapZoom), 0.1f);

    options.SetBool(Options::kGore, true);
    options.SetString(Options::kLanguage, "German");
    options.SetToDefaults(Options::kGroupPlay);
    // The play group does take the defaults file's values, 0.7 and false. Corpse persistence is
    // the exception: it goes to a fixed 0 although the file says 0.8.
    EXPECT_FLOAT_EQ(options.GetFloat(Options::kMapZoom), 0.7f);
    EXPECT_FALSE(options.GetBool(Options::kGore));
    EXPECT_FLOAT_EQ(options.GetFloat(Options::kCorpsePersistence), 0.0f);
    EXPECT_EQ(options.GetString(Options::kLanguage), "English");
}
