// Which record databases the engine merges, in which order, and what each change leaves.
#include "engine/engine.h"
#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "io/databasearchive.h"
#include "io/filesystem.h"
#include "io/loadtable.h"
#include "io/tabledepot.h"
#include "lib/databasewriter.h"
#include "render/graphicsengine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

using namespace GAME;
namespace fs = std::filesystem;
using GAME::test::ReadFile;

namespace
{

// A database whose one record "records/<record>.dbr" has "source" = source.
void WriteDatabase(const fs::path& path, const std::string& record, const std::string& source,
                   bool compressed = true)
{
    DatabaseWriter writer;
    writer.SetCompressed(compressed);
    writer.AddRecord("records/" + record + ".dbr").AddString("source", source);
    // Every database written here also holds this record, so after a merge its source tells which
    // database came last.
    writer.AddRecord("records/shared.dbr").AddString("source", source);
    ASSERT_TRUE(writer.WriteFile(path.string()));
}

uint32_t TrailerWord(const fs::path& path, int word)
{
    const std::string bytes = ReadFile(path);
    uint32_t value = 0;
    // The trailer is the last 16 bytes, read as four 32-bit words: word 1 starts 12 bytes before
    // the end. The file must have at least 16 bytes and word must be 0 to 3.
    std::memcpy(&value, bytes.data() + bytes.size() - 16 + word * 4, 4);
    return value;
}

// Gives each test a fresh folder with a main, two expansion and one mods database, and an engine
// that is created but not initialized. The test picks which of them are loaded through Start, and
// reads the merged result through Source.
class EngineDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mFolder = test::FreshFolder("enginedatabase");
        WriteDatabase(mFolder / "database/database.arz", "main", "main");
        WriteDatabase(mFolder / "kvx1/database/kvx1.arz", "kvx1", "kvx1");
        WriteDatabase(mFolder / "kvx2/database/kvx2.arz", "kvx2", "kvx2");
        WriteDatabase(mFolder / "mods/database.arz", "mods", "mods");
        mEngine = test::CreateGameEngine(mFolder);
    }

    void TearDown() override
    {
        // Shut down before the delete, so that the release of the archive can still be checked on
        // a live engine.
        mEngine->Shutdown();
        EXPECT_EQ(mEngine->GetDatabaseArchive(), nullptr);
        delete mEngine;
        // The global would otherwise keep pointing at the deleted engine.
        gEngine = nullptr;
        // Removed last, once the engine that uses these files is gone.
        fs::remove_all(mFolder);
    }

    void Start(bool loadMods, bool expansion1, bool expansion2, FileSystem* fileSystem = nullptr)
    {
        mEngine->Initialize(nullptr, test::HeadlessSettings(320, 240), false, fileSystem, std::string(),
                            loadMods, true, "nosound", expansion1, expansion2);
        ASSERT_NE(mEngine->GetDatabaseArchive(), nullptr);
    }

    // The "source" of a record, or "" when the record is not loaded.
    std::string Source(const std::string& record)
    {
        DatabaseArchive* archive = mEngine->GetDatabaseArchive();
        const int name = archive->FindStringIndex(("records/" + record + ".dbr").c_str());
        const void* body = nullptr;
        uint32_t size = 0;
        // The value read below occupies bytes 8 to 11 of the body, so a shorter body cannot hold
        // it.
        if (!archive->GetRecord(name, body, size) || size < 12)
        {
            return "";
        }
        int32_t value = 0;
        // The four bytes are an index into the archive's strings, not the text. Reading at a fixed
        // offset works because the records written here have source as their only field.
        std::memcpy(&value, static_cast<const char*>(body) + 8, 4);
        const char* text = archive->GetString(value);
        return text == nullptr ? "" : text;
    }

    fs::path mFolder;
    Engine* mEngine = nullptr;
};

} // namespace

TEST_F(EngineDatabaseTest, StartUpMergesMainExpansionsAndModsInOrder)
{
    Start(true, true, true);
    // Main, two expansions and mods make four. All four hold the shared record, and mods wins
    // because it is merged last.
    EXPECT_EQ(mEngine->GetDatabaseArchive()->GetFileCount(), 4u);
    EXPECT_EQ(Source("main"), "main");
    EXPECT_EQ(Source("kvx1"), "kvx1");
    EXPECT_EQ(Source("kvx2"), "kvx2");
    EXPECT_EQ(Source("shared"), "mods");

    // A depot given no archive reads the engine's database.
    TableDepot depot;
    // The record was written as records/kvx2.dbr, so this also shows that letter case and
    // backslashes do not matter in the lookup.
    EXPECT_STREQ(depot.LoadFile("Records\\KVX2.dbr")->GetValue("source", ""), "kvx2");
}

TEST_F(EngineDatabaseTest, ChecksumIsTheMainStringTableValue)
{
    Start(false, false, false);
    EXPECT_EQ(mEngine->GetDatabaseArchive()->GetFileCount(), 1u);
    // The expansion's file is in the folder all the same: the flags given to Start decide what is
    // loaded, not what is on disk.
    EXPECT_EQ(Source("kvx1"), "");
    // The expected value is taken from the file itself, as the second word of its trailer.
    EXPECT_EQ(mEngine->GetDatabaseArchiveChecksum(), TrailerWord(mFolder / "database/database.arz", 1));
}

TEST_F(EngineDatabaseTest, CustomMapDatabaseComesAndGoes)
{
    Start(false, true, false);
    // Taken before the custom database is loaded, to show below that merging one leaves the
    // checksum alone.
    const uint32_t checksum = mEngine->GetDatabaseArchiveChecksum();
    WriteDatabase(mFolder / "maps/custom.arz", "custom", "custom");
    mEngine->LoadCustomMapDatabase((mFolder / "maps/custom.arz").string());
    EXPECT_TRUE(mEngine->IsCustomDatabaseLoaded());
    EXPECT_EQ(Source("custom"), "custom");
    EXPECT_EQ(Source("shared"), "custom");
    EXPECT_EQ(Source("kvx1"), "kvx1");
    EXPECT_EQ(mEngine->GetDatabaseArchiveChecksum(), checksum);

    mEngine->CleanseDatabase();
    EXPECT_FALSE(mEngine->IsCustomDatabaseLoaded());
    EXPECT_EQ(Source("custom"), "");
    // Cleansing also brings back what the custom database had overridden: the shared record
    // returns to kvx1, the last of the databases loaded at start.
    EXPECT_EQ(Source("shared"), "kvx1");
}

TEST_F(EngineDatabaseTest, ModsLoadOverTheMainSetAndRefuseNamesThatLeaveTheModsFolder)
{
    FileSystem fileSystem;
    Start(false, true, true, &fileSystem);
    WriteDatabase(mFolder / "mods/arena/database/arena.arz", "arena", "arena");
    fs::create_directories(mFolder / "mods/arena/resources");
    const std::string base = mFolder.string() + "/";
    EXPECT_TRUE(mEngine->InitializeMod("arena", base));
    EXPECT_TRUE(mEngine->IsCustomDatabaseLoaded());
    EXPECT_EQ(Source("arena"), "arena");
    EXPECT_EQ(Source("shared"), "arena");

    // The survival mode adds both survival databases after its own.
    WriteDatabase(mFolder / "survivalmode1/database/survivalmode1.arz", "survival1", "survival1");
    WriteDatabase(mFolder / "survivalmode2/database/survivalmode2.arz", "survival2", "survival2");
    EXPECT_TRUE(mEngine->InitializeMod("survivalmode", base));
    // Starting another mod drops the records of the one before it.
    EXPECT_EQ(Source("arena"), "");
    EXPECT_EQ(Source("survival1"), "survival1");
    // Both survival databases hold the shared record, so this value shows that the second is
    // merged after the first.
    EXPECT_EQ(Source("shared"), "survival2");

    // A mod without its database still starts; the miss is logged.
    EXPECT_TRUE(mEngine->InitializeMod("nodata", base));
    const std::string missing = (mFolder / "mods/nodata/database/nodata.arz").string();
    // A database that is there but refused (version 1) did not load: the mod still starts and
    // both the refusal and the failed load are logged.
    const fs::path old = mFolder / "mods/old/database/old.arz";
    {
        fs::create_directories(old.parent_path());
        DatabaseWriter writer;
        // The version is the only thing that keeps this file from loading, so the record's absence
        // below comes from the refusal and not from a missing file.
        writer.SetVersion(1);
        writer.AddRecord("records/old.dbr").AddString("source", "old");
        ASSERT_TRUE(writer.WriteFile(old.string()));
    }
    EXPECT_TRUE(mEngine->InitializeMod("old", base));
    EXPECT_EQ(Source("old"), "");
    // None of these is a single folder name below mods: two climb out with dots, one is nested,
    // one is empty and one contains a colon.
    for (const char* name : {"../outside", "a/b", "..", "", "c:x"})
    {
        EXPECT_FALSE(mEngine->InitializeMod(name, base)) << name;
    }
    mEngine->RemoveModDirectory();
    EXPECT_TRUE(fileSystem.GetSources(FileSystem::kPartitionMod).empty());
    // The log is closed before it is read back, so that the messages of all the attempts above are
    // in the file.
    mEngine->CloseLogFiles();
    const std::string log = ReadFile(mFolder / "game.xml");
    EXPECT_NE(log.find("Mod database " + missing + " could not be loaded"), std::string::npos);
    EXPECT_NE(log.find("Mod database " + old.string() + " could not be loaded"), std::string::npos);
    EXPECT_NE(log.find("version 1 is below 2"), std::string::npos);
    EXPECT_NE(log.find("is not a plain folder name"), std::string::npos);
}

TEST_F(EngineDatabaseTest, AdditionalDatabasesAndRefusedFiles)
{
    Start(false, false, false);
    const fs::path extra = mFolder / "extra";
    WriteDatabase(extra / "Database/b.arz", "b", "b");
    // The extension matches in capitals too. The notes.txt below is a valid database inside, so
    // only its name keeps it out.
    WriteDatabase(extra / "Database/a.ARZ", "a", "a");
    WriteDatabase(extra / "Database/notes.txt", "never", "never");
    // Uncompressed, unlike the main database: refused whole.
    WriteDatabase(mFolder / "other/database/c.arz", "c", "c", false);
    // Each entry is a folder ending in a slash, and its databases are looked for in the database
    // folder below it.
    mEngine->LoadAdditionalDatabases({extra.string() + "/", (mFolder / "other").string() + "/"});
    EXPECT_EQ(Source("a"), "a");
    EXPECT_EQ(Source("b"), "b");
    // Listed in name order, so b.arz is merged last.
    EXPECT_EQ(Source("shared"), "b");
    EXPECT_EQ(Source("never"), "");
    // Nothing of the refused file was merged. Its shared record did not get in either, as the
    // value above is still b although this folder came second.
    EXPECT_EQ(Source("c"), "");
    mEngine->LoadAdditionalDatabases({});
    // The empty list neither adds nor removes anything: main, a and b remain, and the refused file
    // is not counted.
    EXPECT_EQ(mEngine->GetDatabaseArchive()->GetFileCount(), 3u);
}
