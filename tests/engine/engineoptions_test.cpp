// The engine's options: made from the two settings files, read by start-up.
#include "engine/core/cpucoredetector.h"
#include "engine/core/singleton.h"
#include "engine/engine.h"
#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "io/filesystem.h"
#include "io/localizationmanager.h"
#include "io/options.h"
#include "io/resourceloader.h"
#include "lib/archivewriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace GAME;
using GAME::test::ReadFile;
namespace fs = std::filesystem;

namespace
{

// Checks how two settings files become an engine's options and what start-up does with them. Each
// test gets a fresh folder and an engine that knows both paths but has not started. A test writes
// its files first and then calls GetOptions or Initialize, because the options are made on first
// use and the same object is handed out afterwards. Tests that look at an option's effect on the
// loader, the effects quality or the language run Initialize themselves.
class EngineOptionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mFolder = test::FreshFolder("engineoptions");
        mEngine = test::CreateGameEngine(mFolder);
        mEngine->SetDefaultSettingsPath((mFolder / "defaults.txt").string());
        // An ofstream makes no folders, so a test that writes this file has to create "user"
        // first.
        mEngine->SetNormalSettingsPath((mFolder / "user/settings.txt").string());
    }

    void TearDown() override
    {
        test::DestroyGameEngine(mEngine);
        fs::remove_all(mFolder);
    }

    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // engine reads it.
    void WriteDefaults(const std::string& text) { std::ofstream(mFolder / "defaults.txt") << text; }

    fs::path mFolder;
    Engine* mEngine = nullptr;
};

} // namespace

TEST_F(EngineOptionsTest, MissingUserFileIsCreatedFromTheDefaults)
{
    WriteDefaults("gore = false\nlanguage = \"German\"\nblood = 3\n");
    Options* options = mEngine->GetOptions();
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(mEngine->GetOptions(), options);
    EXPECT_FALSE(options->GetBool(Options::kGore));
    // The language is the system's, whatever the defaults file says.
    EXPECT_EQ(options->GetString(Options::kLanguage), "English");
    const std::string saved = ReadFile(mFolder / "user/settings.txt");
    // Names are padded so that the equals signs line up: "blood" gets one space fewer than "gore".
    EXPECT_NE(saved.find("gore                      = false\n"), std::string::npos);
    EXPECT_NE(saved.find("blood                     = 3\n"), std::string::npos);
}

TEST_F(EngineOptionsTest, UserFileOverridesTheDefaultsAndIsLeftAsItIs)
{
    WriteDefaults("gore = false\n");
    fs::create_directories(mFolder / "user");
    std::ofstream(mFolder / "user/settings.txt") << "gore = true\n";
    EXPECT_TRUE(mEngine->GetOptions()->GetBool(Options::kGore));
    // Equal to the last byte: options that the file lacks are not added to it.
    EXPECT_EQ(ReadFile(mFolder / "user/settings.txt"), "gore = true\n");
}

TEST_F(EngineOptionsTest, StartUpReadsProcessorModeThreadsAndEffectsQuality)
{
    const struct
    {
        const char* defaults;
        bool singleProcessor;
        float fxModifier;
        int maxResourceThreads;
    } cases[] = {
        {"forceSingleProcessorMode = true\nmaxResourceThreads = 4\nfxQuality = low\n", true, 0.33f, 4},
        {"forceSingleProcessorMode = false\nmaxResourceThreads = 4\nfxQuality = medium\n", false, 0.66f, 4},
        {"maxResourceThreads = 1\nfxQuality = ultra\n", false, 1.0f, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.defaults);
        // Each row needs a new folder: the user file saved from one row's defaults would override
        // the defaults of the next.
        TearDown();
        SetUp();
        WriteDefaults(c.defaults);
        mEngine->Initialize(nullptr, test::HeadlessSettings(), false, nullptr, std::string(), false, true,
                            "nosound", false, false);
        EXPECT_EQ(mEngine->GetIsSingleProcessorModeEnabled(), c.singleProcessor);
        ASSERT_NE(mEngine->GetResourceLoader(), nullptr);
        EXPECT_EQ(mEngine->GetResourceLoader()->IsSingleProcessorModeEnabled(), c.singleProcessor);
        // The loader is asked for one worker fewer than the machine has logical processors (one
        // at least), at most the option's count; a single processor counts as one.
        const int spare = std::max(Singleton<CPUCoreDetector>::Get()->GetNumLogicalCores() - 1, 1);
        // With 8 logical processors spare is 7, so the rows ask for 1, min(7, 4) = 4 and min(7, 1)
        // = 1 workers.
        EXPECT_EQ(mEngine->GetResourceLoader()->GetRequestedWorkerThreads(),
                  c.singleProcessor ? 1 : std::min(spare, c.maxResourceThreads));
        // The requested count is kept apart from the running one: a single worker runs even when
        // more are asked for.
        EXPECT_EQ(mEngine->GetResourceLoader()->GetNumWorkerThreads(), 1u);
        EXPECT_FLOAT_EQ(mEngine->GetFxQualityModifier(), c.fxModifier);
    }
}

TEST_F(EngineOptionsTest, BaseDataPathIsAPlainExistingDirectory)
{
    fs::create_directories(mFolder / "data");
    fs::create_directories(mFolder / "locked");
    fs::permissions(mFolder / "locked", fs::perms::owner_write, fs::perm_options::remove);
    std::ofstream(mFolder / "file.txt") << "x";
    const std::string base = mFolder.string();
    // An accepted folder comes back with one forward slash at its end, whether the option ended in
    // none, in one or in a backslash. A refused path gives an empty string.
    const struct
    {
        std::string option;
        std::string expected;
    } cases[] = {
        {base + "/data", base + "/data/"},
        {base + "/data/", base + "/data/"},
        {base + "/data\\", base + "/data/"},
        {base + "/missing", ""},
        {base + "/locked", ""},
        {base + "/file.txt", ""},
        {"", ""},
    };
    Options* options = mEngine->GetOptions();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.option);
        options->SetString(Options::kDataPath, c.option);
        // Old text in the output shows that a refused path clears it.
        std::string out = "stale";
        mEngine->GetBaseDataPathFromOptions(out, false);
        EXPECT_EQ(out, c.expected);
    }
    fs::permissions(mFolder / "locked", fs::perms::owner_all, fs::perm_options::add);
}

TEST_F(EngineOptionsTest, StartUpLoadsTheLanguageOfTheOptions)
{
    ArchiveWriter tags;
    tags.AddFile("tags.txt", "tagHello=Hello\n");
    ASSERT_TRUE(tags.WriteFile((mFolder / "Text_EN.arc").string()));
    FileSystem* files = new FileSystem;
    files->AddSourceArchive(FileSystem::kPartitionMain, (mFolder / "Text_EN.arc").string(), nullptr, false);
    fs::create_directories(mFolder / "user");
    // The user file has to name the language, since one named in the defaults file gives way to
    // the system's.
    std::ofstream(mFolder / "user/settings.txt") << "language = \"Klingon\"\n";
    mEngine->Initialize(nullptr, test::HeadlessSettings(), false, files, std::string(), false, true,
                        "nosound", false, false);
    LocalizationManager& localization = LocalizationManager::Instance();
    // A language without a record falls back to English, and says so once.
    EXPECT_TRUE(localization.LanguageFailedToLoad());
    EXPECT_EQ(localization.GetCurrentLanguage(), 0u);
    EXPECT_EQ(localization.GetText("tagHello"), L"Hello");
    // The engine was started on this file system, so it has to go first.
    test::DestroyGameEngine(mEngine);
    delete files;
}
