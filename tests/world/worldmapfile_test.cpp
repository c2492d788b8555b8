// Map files from the tools' map writer, read back by the world: the region table, spawn points,
// quest files and the game's chunks, the version rules, and damaged files.
#include "world/world.h"

#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "io/filesource.h"
#include "io/filesystem.h"
#include "lib/mapwriter.h"
#include "objects/eventmanager.h"
#include "ui/mapchunkcallback.h"
#include "world/region.h"
#include "world/sectordatamanager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// Counts the world-loaded events while it lives.
class LoadedEvents : public EventHandlerInterface
{
public:
    // Registration lasts as long as the object, so a test creates it before the Load whose event
    // it counts. The destructor takes the handler off again; otherwise the manager would keep a
    // pointer to a dead stack object.
    LoadedEvents() { EventManager::Get()->Register(4, this); }
    ~LoadedEvents() override { EventManager::Get()->UnRegister(4, this); }
    void HandleEvent(const GameEvent*) override { ++count; }
    const char* GetTypeName() const override { return "LoadedEvents"; }
    int count = 0;
};

// Reads `take` bytes of its chunk (the engine owns it once installed, so what it saw is kept
// outside it).
class RecordingHandler : public MapChunkCallback
{
public:
    // `take` does not depend on the chunk's real length, so a test can stop short, read past the
    // end or match it exactly. `seen` is held by reference and has to live through every Load that
    // can call the handler.
    RecordingHandler(uint32_t id, uint32_t take, std::vector<std::string>& seen)
        : MapChunkCallback(id), mTake(take), mSeen(seen)
    {
    }
    void HandleChunk(BinaryReader& reader) override
    {
        std::string bytes(mTake, '\0');
        reader.ReadBytes(bytes.data(), mTake);
        mSeen.push_back(bytes);
    }

private:
    uint32_t mTake;
    std::vector<std::string>& mSeen;
};

// Members are destroyed in reverse order: mWorld first, then mFiles, mEngine and mFolder, so the
// world goes before the file system it reads through. The destructor body runs before all of that
// and undoes the links by hand.
class MapFileTest : public ::testing::Test
{
protected:
    MapFileTest()
    {
        // The scratch folder becomes a source of the main partition, so a bare name such as
        // "world.map" finds the file a test has just written there.
        mFiles.AddSource(FileSystem::kPartitionMain, mFolder.Path(), "", false, false, false);
        mEngine.SetFileSystem(&mFiles);
    }
    ~MapFileTest() override
    {
        // Unload comes first because a loaded world keeps its map file open. The engine then lets
        // go of mFiles, which is destroyed before mEngine is.
        mWorld.Unload();
        mEngine.SetFileSystem(nullptr);
    }

    void WriteBytes(const std::string& name, const std::string& bytes)
    {
        // Binary mode keeps bytes that look like line ends from being translated, and streaming a
        // std::string writes its whole length, zero bytes included. The unnamed stream closes at
        // the end of the statement, so the file is complete before a Load opens it.
        std::ofstream(mFolder / name, std::ios::binary) << bytes;
    }
    // The box runs from (-10, -2, -10) to (10, 6, 10) in the region's own frame, and x moves it in
    // the world. The id takes its first part from x, so regions at different x get different ids:
    // 100 gives 101, and -40 wraps to a large unsigned value.
    static MapWriter::Region MakeRegion(const std::string& name, int x, const std::string& level, bool inside)
    {
        MapWriter::Region region;
        region.name = name;
        region.center = {0, 2, 0};
        region.halfExtents = {10, 4, 10};
        region.offset = {x, 0, 0};
        region.id = {uint32_t(x) + 1, 2, 3, 4};
        region.level = level;
        region.levelInside = inside;
        return region;
    }
    // The bytes the open map file holds at the region's level range.
    std::string MapFileBytes(const Region* region)
    {
        // The map file has one holder at a time, so a successful LockMapFile needs its
        // UnlockMapFile before the next call. A null file or a null range leaves the string empty,
        // which then fails the caller's comparison.
        File* file = mWorld.LockMapFile();
        std::string bytes;
        if (file != nullptr)
        {
            const void* data = file->Lock(region->GetMapFileLevelOffset(), region->GetMapFileLevelSize());
            if (data != nullptr)
            {
                bytes.assign(static_cast<const char*>(data), region->GetMapFileLevelSize());
                file->Unlock();
            }
            mWorld.UnlockMapFile();
        }
        return bytes;
    }

    test::ScratchFolder mFolder{"engine-map"};
    test::CapturingEngine mEngine;
    FileSystem mFiles;
    World mWorld;
};

// The map mixes good records with ones the world has to pass over: a spawn point of a region that
// does not exist, a chunk without a handler and an empty chunk. None of them may make Load fail.
TEST_F(MapFileTest, AMapFromTheWriterLoadsItsRegionsSpawnsQuestsAndGameChunks)
{
    MapWriter writer(8);
    MapWriter::Region first = MakeRegion("levels/first.lvl", 0, "inside level bytes", true);
    // The capitals and backslashes here and in the shrine name have to come back as lower case and
    // forward slashes.
    first.zone = "Records\\Zones\\Meadow.DBR";
    first.shrine = "Records\\Shrine.dbr";
    first.skybox = "records/sky/dusk.dbr";
    writer.AddRegion(first);
    writer.AddRegion(MakeRegion("levels/second.lvl", 100, "beside level bytes", false));
    MapWriter::Region third = MakeRegion("levels/third.lvl", -40, "third", true);
    third.center = {5, 0, -5};
    writer.AddRegion(third);
    // The first argument counts regions in the order of the AddRegion calls. With three regions, 1
    // and 0 are good and 7 names nothing.
    writer.AddSpawnPoint(1, Vec3(1.5f, 2.0f, 3.0f));
    writer.AddSpawnPoint(7, Vec3());
    writer.AddSpawnPoint(0, Vec3(-1.0f, 0.0f, 0.0f));
    writer.AddQuestFile("quests/main.qst");
    writer.AddQuestFile("quests/side.qst");
    writer.AddGameChunk(0x500, "handled payload");
    writer.AddGameChunk(0x501, "nobody reads this");
    writer.AddGameChunk(0x502, "");
    writer.SetWriteImageTable(true);
    ASSERT_TRUE(writer.WriteFiles(mFolder.Path(), "world.map"));

    std::vector<std::string> seen;
    // Handlers are called while Load walks the chunks, so they are installed before it. This one
    // takes 15 bytes, exactly the length of "handled payload".
    ASSERT_TRUE(mWorld.InstallMapChunkCallback(new RecordingHandler(0x500, 15, seen)));
    LoadedEvents events;
    ASSERT_TRUE(mWorld.Load("world.map", true, true));

    EXPECT_EQ(events.count, 1);
    EXPECT_TRUE(mWorld.RegionsLoaded());
    EXPECT_TRUE(mWorld.IsConnectivityBuilt());
    ASSERT_EQ(mWorld.GetNumRegions(), 3);
    const Region* region = mWorld.GetRegion(0);
    EXPECT_EQ(region->GetName(), "levels/first.lvl");
    EXPECT_EQ(region->GetZoneRecord(), "records/zones/meadow.dbr");
    EXPECT_EQ(region->GetShrineRecord(), "records/shrine.dbr");
    EXPECT_EQ(region->GetSkyboxRecord(), "records/sky/dusk.dbr");
    EXPECT_EQ(region->GetBoundingBox().center.y, 2.0f);
    EXPECT_EQ(region->GetBoundingBox().halfExtents.x, 10.0f);
    EXPECT_EQ(mWorld.GetRegionById(RegionId(101, 2, 3, 4)), mWorld.GetRegion(1));
    EXPECT_EQ(mWorld.GetRegion(2)->GetOffsetFromWorld().x, -40);

    // Levels inside the map are byte ranges of the open file; one beside it has none.
    EXPECT_EQ(MapFileBytes(mWorld.GetRegion(0)), "inside level bytes");
    EXPECT_EQ(MapFileBytes(mWorld.GetRegion(2)), "third");
    EXPECT_EQ(mWorld.GetRegion(1)->GetMapFileLevelOffset(), 0u);

    // The spawn point naming no region is dropped, the others keep their order.
    ASSERT_EQ(mWorld.GetNumPlayerSpawnPoints(), 2u);
    EXPECT_EQ(mWorld.GetPlayerSpawnPoint(0).GetRegion(), mWorld.GetRegion(1));
    EXPECT_EQ(mWorld.GetPlayerSpawnPoint(0).origin.position.x, 1.5f);
    // An index past the end is still answered: two points were kept, and index 3 gives the second
    // of them, the one in region 0.
    EXPECT_EQ(mWorld.GetPlayerSpawnPoint(3).GetRegion(), mWorld.GetRegion(0));
    EXPECT_TRUE(mEngine.Logged("spawn point names region 7"));

    ASSERT_EQ(mWorld.GetNumQuestFiles(), 2u);
    EXPECT_EQ(mWorld.GetQuestFile(1), "quests/side.qst");
    EXPECT_EQ(seen, std::vector<std::string>{"handled payload"});

    // The union of the three world boxes: x from -40 + 5 - 10 to 100 + 10, z from -15 to 10.
    const ABBox& bounds = mWorld.GetWorldBounds();
    EXPECT_FLOAT_EQ(bounds.GetMin().x, -45.0f);
    EXPECT_FLOAT_EQ(bounds.GetMax().x, 110.0f);
    EXPECT_FLOAT_EQ(bounds.GetMin().z, -15.0f);
    // The first two regions set the top, 2 + 4 = 6; the third reaches only 0 + 4.
    EXPECT_FLOAT_EQ(bounds.GetMax().y, 6.0f);

    // Unload closes the file and empties the lists.
    mWorld.Unload();
    EXPECT_EQ(mWorld.LockMapFile(), nullptr);
    EXPECT_EQ(mWorld.GetNumPlayerSpawnPoints(), 0u);
    EXPECT_FALSE(mWorld.RegionsLoaded());
}

// Five regions are written and three refused, so records 0 and 4 become world regions 0 and 1.
// Spawn points and images in the file still count by record, and the loader has to translate:
// taken as a world index, 4 would name nothing.
TEST_F(MapFileTest, RegionsWithImpossibleBoxesAreRefusedAndTheOthersKeepTheirSpawnsAndImages)
{
    MapWriter writer(8);
    writer.AddRegion(MakeRegion("levels/first.lvl", 0, "a", true));
    MapWriter::Region huge = MakeRegion("levels/huge.lvl", 100, "b", true);
    huge.halfExtents = {1000000, 10, 1000000};
    writer.AddRegion(huge);
    MapWriter::Region flipped = MakeRegion("levels/flipped.lvl", 200, "c", true);
    // A negative half extent turns the box inside out: its top would be 2 - 1 = 1 and its bottom 2
    // + 1 = 3.
    flipped.halfExtents = {8, -1, 8};
    writer.AddRegion(flipped);
    // Whole units, but far beyond any region's frame.
    MapWriter::Region far = MakeRegion("levels/far.lvl", 250, "e", true);
    far.center = {0, 0, -2000000000};
    writer.AddRegion(far);
    MapWriter::Region last = MakeRegion("levels/last.lvl", 300, "d", true);
    last.minimap = "minimap bytes";
    writer.AddRegion(last);
    // Record 1 is the refused huge region, so this point is dropped. The next one names record 4
    // and ends up in world region 1.
    writer.AddSpawnPoint(1, Vec3());
    writer.AddSpawnPoint(4, Vec3(4.0f, 5.0f, 6.0f));
    // Spawn points in a region that stays, but outside the world.
    writer.AddSpawnPoint(4, Vec3(3e38f, 0.0f, 0.0f));
    // NaN compares false with every number, so a plain "is it too far" test would let it pass.
    writer.AddSpawnPoint(4, Vec3(0.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f));
    writer.SetWriteImageTable(true);
    ASSERT_TRUE(writer.WriteFiles(mFolder.Path(), "boxes.map"));
    ASSERT_TRUE(mWorld.Load("boxes.map", true, true));

    ASSERT_EQ(mWorld.GetNumRegions(), 2);
    EXPECT_EQ(mWorld.GetRegion(0)->GetName(), "levels/first.lvl");
    EXPECT_EQ(mWorld.GetRegion(1)->GetName(), "levels/last.lvl");
    EXPECT_EQ(mWorld.GetRegion(1)->GetWorldIndex(), 1);
    EXPECT_TRUE(mEngine.Logged("region levels/huge.lvl has the box (0, 2, 0) +- (1000000, 10, 1000000)"));
    EXPECT_TRUE(mEngine.Logged("region levels/flipped.lvl has the box (0, 2, 0) +- (8, -1, 8)"));
    EXPECT_TRUE(mEngine.Logged("region levels/far.lvl has the box (0, 0, -2000000000) +- (10, 4, 10)"));
    EXPECT_TRUE(mEngine.Logged("a spawn point of region 4 lies at (3e+38, 0, 0)"));
    EXPECT_TRUE(mEngine.Logged("a spawn point of region 4 lies at (0, nan, 0)"));
    // Spawn points and images still name the regions by their records.
    ASSERT_EQ(mWorld.GetNumPlayerSpawnPoints(), 1u);
    EXPECT_EQ(mWorld.GetPlayerSpawnPoint(0).GetRegion(), mWorld.GetRegion(1));
    EXPECT_EQ(mWorld.GetPlayerSpawnPoint(0).origin.position, Vec3(4.0f, 5.0f, 6.0f));
    EXPECT_TRUE(mEngine.Logged("spawn point names region 1"));
    // "minimap bytes" is 13 characters long. The size arriving at world region 1 shows that the
    // image entry followed record 4.
    EXPECT_EQ(mWorld.GetRegion(1)->GetMinimapSize(), 13u);
    EXPECT_EQ(mWorld.GetRegion(0)->GetMinimapSize(), 0u);
    // Every region left has its fog, and the grid finds it.
    EXPECT_NE(mWorld.GetRegion(1)->GetFogOfWar(false), nullptr);
    // The point is given in the frame of the first region, whose offset is zero, so x = 300 is the
    // middle of the last region.
    EXPECT_EQ(mWorld.GetRegionContainingPoint(mWorld.GetRegion(0), Vec3(300.0f, 2.0f, 0.0f)),
              mWorld.GetRegion(1));
}

TEST_F(MapFileTest, VersionByteDecidesWhichHeadersLoadAndWhichStringsAreRead)
{
    struct Case
    {
        // The version is a signed byte: 0x80 becomes -128 and is refused like any version below 5,
        // while 100 is accepted.
        int8_t version;
        bool loads;
        bool loadsAsNewMap;
        bool zone;
        bool shrine;
        bool skybox;
    };
    // The steps are: 5 is the lowest version that loads and already has the zone, 6 is the lowest
    // that passes as a new map, 7 adds the shrine and 8 the skybox. A higher version such as 100
    // is read like 8.
    const Case cases[] = {
        {3, false, false, false, false, false}, {4, false, false, false, false, false},
        {5, true, false, true, false, false},   {6, true, true, true, false, false},
        {7, true, true, true, true, false},     {8, true, true, true, true, true},
        {100, true, true, true, true, true},    {int8_t(0x80), false, false, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.version));
        MapWriter writer(c.version);
        MapWriter::Region region = MakeRegion("only", 0, "", true);
        region.zone = "zone";
        region.shrine = "shrine";
        region.skybox = "sky";
        writer.AddRegion(region);
        WriteBytes("versioned.map", writer.Build());
        for (bool requireNewMap : {false, true})
        {
            const bool expected = requireNewMap ? c.loadsAsNewMap : c.loads;
            ASSERT_EQ(mWorld.Load("versioned.map", false, requireNewMap), expected);
            if (expected)
            {
                ASSERT_EQ(mWorld.GetNumRegions(), 1);
                const Region* loaded = mWorld.GetRegion(0);
                EXPECT_EQ(loaded->GetName(), "only");
                EXPECT_EQ(loaded->GetZoneRecord(), c.zone ? "zone" : "");
                EXPECT_EQ(loaded->GetShrineRecord(), c.shrine ? "shrine" : "");
                EXPECT_EQ(loaded->GetSkyboxRecord(), c.skybox ? "sky" : "");
            }
            else
            {
                EXPECT_EQ(mWorld.GetNumRegions(), 0);
            }
            // The same file is loaded twice, and the world is emptied in between so that the
            // second result owes nothing to the first.
            mWorld.Unload();
        }
    }
    EXPECT_EQ(World::GetOldMapFileVersionNumber(), 5);
    EXPECT_FALSE(mWorld.Load("absent.map", false, false));
}

// Offsets into a map of no regions, spawn points or quest files: chunk 1 at 8, its count at 16;
// chunk 16 at 20, its count at 28; chunk 27 at 32, its count at 40.
std::string Patched(std::string bytes, size_t at, int32_t value)
{
    // Overwrites four bytes in the host's byte order, so `at + 4` has to lie within the string.
    // The map comes in by value, which leaves the shared base map unchanged for the next case.
    std::memcpy(bytes.data() + at, &value, 4);
    return bytes;
}

TEST_F(MapFileTest, DamagedFilesReadAsFarAsTheirBytesGoAndSayWhy)
{
    MapWriter writer(8);
    writer.AddQuestFile("kept");
    const std::string empty = MapWriter(8).Build();
    const std::string withQuest = writer.Build();
    struct Case
    {
        const char* what;
        std::string bytes;
        bool loads;
        const char* logged;
    };
    // Only the two cases without a whole 8-byte header fail to load; the rest keep what could be
    // read. Offset 4 is the area length, 12 and 24 are chunk lengths, and 16, 28 and 40 are
    // counts. The quest count is read unsigned, so -2 is logged as 4294967294. The empty map has
    // 44 bytes; cutting 6 leaves 38, which ends inside the header of chunk 27 at 32.
    const Case cases[] = {
        {"three bytes", "MAP", false, "too short"},
        {"header cut inside the length", std::string("MAP\x08\x01", 5), false, "too short"},
        {"area longer than the file", Patched(empty, 4, 1000), true, "claim 1000 bytes"},
        {"negative chunk length", Patched(empty, 12, -4), true, "chunk 1 claims -4 bytes"},
        {"chunk longer than the area", Patched(empty, 24, 4000), true, "chunk 16 claims 4000 bytes"},
        {"negative region count", Patched(empty, 16, -1), true, "-1 regions"},
        {"region count past the bytes", Patched(empty, 16, 0x7FFFFFFF), true, "2147483647 regions"},
        {"spawn count past the bytes", Patched(empty, 28, 1000000), true, "1000000 spawn points"},
        {"quest count past the bytes", Patched(empty, 40, -2), true, "4294967294 quest files"},
        {"file cut inside a chunk header", empty.substr(0, empty.size() - 6), true, "truncated"},
        {"quest name cut short", withQuest.substr(0, withQuest.size() - 2), true, "truncated"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The log is emptied for each case, or a message from an earlier one could satisfy the
        // check below.
        mEngine.Clear();
        WriteBytes("damaged.map", c.bytes);
        EXPECT_EQ(mWorld.Load("damaged.map", false, false), c.loads);
        EXPECT_TRUE(mEngine.Logged(c.logged));
        EXPECT_LE(mWorld.GetNumRegions(), 0);
        mWorld.Unload();
    }
}

TEST_F(MapFileTest, ReadingGoesOnAtTheChunkEndWhereverAHandlerStops)
{
    MapWriter writer(8);
    writer.AddGameChunk(0x600, "abcdefgh");
    writer.AddGameChunk(0x601, "ijkl");
    writer.AddGameChunk(0x602, "mnop");
    writer.AddQuestFile("never shifted");
    // The quest chunk comes before the game chunks: put a second one after them.
    MapWriter tail(8);
    tail.AddQuestFile("after the handlers");
    const std::string tailBytes = tail.Build();
    // Chunk 27 of the tail: 8 + 12 (regions) + 12 (spawns) onwards.
    const std::string questChunk = tailBytes.substr(32);
    // AddGameChunk takes a payload and writes its own header, so the 8 bytes of id and length are
    // cut off the copied chunk.
    writer.AddGameChunk(27, questChunk.substr(8));
    WriteBytes("handlers.map", writer.Build());

    std::vector<std::string> seen;
    mWorld.InstallMapChunkCallback(new RecordingHandler(0x600, 3, seen));  // stops short
    mWorld.InstallMapChunkCallback(new RecordingHandler(0x601, 12, seen)); // reads past its end
    mWorld.InstallMapChunkCallback(new RecordingHandler(0x602, 4, seen));  // exact
    ASSERT_TRUE(mWorld.Load("handlers.map", false, false));
    // The one that reads past its end gets the next chunk's header.
    EXPECT_EQ(seen, (std::vector<std::string>{"abc", std::string("ijkl\x02\x06\0\0\x04\0\0\0", 12), "mnop"}));
    // Ids are logged in decimal: 0x600 is 1536 and 0x601 is 1537. The exact reader, 0x602 or 1538,
    // leaves no message.
    EXPECT_TRUE(mEngine.Logged("handler of chunk 1536 stopped at 3 bytes of its 8"));
    EXPECT_TRUE(mEngine.Logged("handler of chunk 1537 stopped at 12 bytes of its 4"));
    EXPECT_FALSE(mEngine.Logged("chunk 1538"));
    // The second quest chunk replaces the list of the first, so one name is left and not two.
    ASSERT_EQ(mWorld.GetNumQuestFiles(), 1u);
    EXPECT_EQ(mWorld.GetQuestFile(0), "after the handlers");
}

TEST_F(MapFileTest, AnEmptyChunkAreaGivesAnEmptyWorldAndStillTellsItLoaded)
{
    WriteBytes("empty.map", std::string("MAP\x08\0\0\0\0", 8));
    LoadedEvents events;
    ASSERT_TRUE(mWorld.Load("empty.map", false, false));
    EXPECT_EQ(events.count, 1);
    EXPECT_EQ(mWorld.GetNumRegions(), 0);
    EXPECT_FALSE(mWorld.RegionsLoaded());

    // The holder of the map file asking again gets nothing and keeps it.
    ASSERT_NE(mWorld.LockMapFile(), nullptr);
    EXPECT_EQ(mWorld.LockMapFile(), nullptr);
    // One unlock answers the one lock that succeeded; the refused call took nothing.
    mWorld.UnlockMapFile();
}

} // namespace

TEST_F(MapFileTest, SectorDataOfChunk24IsReadAndLeavesWithTheWorld)
{
    SectorDataManager source;
    source.NewSectorData(kSectorName)->name = "Harbour";
    source.NewSectorData(kSectorChallenge)->name = "Trial";
    BinaryWriter bytes(1024);
    source.Save(bytes);
    MapWriter writer(8);
    writer.AddRegion(MakeRegion("levels/first.lvl", 0, "level bytes", true));
    // The length is passed explicitly because the saved bytes are binary, and a zero among them
    // would otherwise end the string.
    writer.AddGameChunk(24, std::string(reinterpret_cast<const char*>(bytes.GetBuffer()), bytes.GetLength()));
    ASSERT_TRUE(writer.WriteFiles(mFolder.Path(), "world.map"));

    // Chunk 24 is read into the engine's manager, not into one owned by the world. That is why
    // Unload has to empty it, or the next map would start with the sectors of this one.
    SectorDataManager& sectors = mEngine.GetSectorDataManager();
    ASSERT_TRUE(mWorld.Load("world.map", false, true));
    ASSERT_EQ(sectors.GetNumSectorData(kSectorName), 1);
    EXPECT_EQ(sectors.GetSectorData(kSectorName, 0u)->id, source.GetSectorData(kSectorName, 0u)->id);
    EXPECT_EQ(sectors.GetSectorData(kSectorChallenge, 0u)->name, "Trial");
    mWorld.Unload();
    EXPECT_EQ(sectors.GetNumSectorData(kSectorName), 0);
    EXPECT_EQ(sectors.GetNumSectorData(kSectorChallenge), 0);
}

TEST_F(MapFileTest, ADamagedSectorChunkStaysInsideItsChunk)
{
    // A record count that claims more than the chunk holds; the quest files after it still read.
    const std::string sectors("\x02\0\0\0\x0e\0\0\0\x01\0\0\0\x03\0\0\0", 16);
    MapWriter writer(8);
    writer.AddRegion(MakeRegion("levels/first.lvl", 0, "level bytes", true));
    writer.AddGameChunk(24, sectors);
    // This chunk follows the damaged one. Its handler getting "after" shows that reading went on
    // at the right place.
    writer.AddGameChunk(0x500, "after");
    ASSERT_TRUE(writer.WriteFiles(mFolder.Path(), "world.map"));
    std::vector<std::string> seen;
    ASSERT_TRUE(mWorld.InstallMapChunkCallback(new RecordingHandler(0x500, 5, seen)));
    ASSERT_TRUE(mWorld.Load("world.map", false, true));
    EXPECT_TRUE(mEngine.Logged("world.map: 3 sector data records of kind 0 run past the data"));
    EXPECT_EQ(seen, std::vector<std::string>{"after"});
}
