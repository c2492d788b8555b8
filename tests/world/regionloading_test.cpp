// How regions get their levels: on the level-loading thread in request order, finished by the
// world's post-load pass; on the calling thread when forced; out of the map file; and how an
// unload keeps the level's state for the next load, in the game and in the editor.
#include "world/region.h"

#include "engine/core/event.h"
#include "engine/math/frustum.h"
#include "engine/math/intvec3.h"
#include "engine/worldvec3.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/tempfolder.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "io/filesystem.h"
#include "lib/mapwriter.h"
#include "objects/uniqueid.h"
#include "world/editortempfolder.h"
#include "world/instancegroup.h"
#include "world/instancegroupmanager.h"
#include "world/level.h"
#include "world/levelloadingthread.h"
#include "world/world.h"
#include "world/worldtestbytes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace GAME;
using GAME::test::EntityWorld;
using GAME::test::ProbeEntity;

namespace
{

// Keeps a counter in its saved state.
class CounterEntity : public ProbeEntity
{
    GAME_RTTI_DECLARE(CounterEntity)

public:
    void SaveState(BinaryWriter& writer) const override
    {
        ProbeEntity::SaveState(writer);
        writer.WriteInt32(counter);
    }
    void RestoreState(BinaryReader& reader, Restoration pass) override
    {
        ProbeEntity::RestoreState(reader, pass);
        if (pass == kRestoreAfterLoad)
        {
            counter = reader.ReadInt32();
        }
    }

    int counter = 0;
};

GAME_RTTI_DEFINE(CounterEntity, ProbeEntity)

// A class whose every entity keeps its state in the saved game, those of the level file too.
class KeeperEntity : public CounterEntity
{
    GAME_RTTI_DECLARE(KeeperEntity)

public:
    bool ShouldSaveState() const override { return true; }
};

GAME_RTTI_DEFINE(KeeperEntity, CounterEntity)

DatabaseWriter& LoadingRecords(DatabaseWriter& writer)
{
    writer.AddTextRecord("records/fixed.dbr", "Class,CounterEntity,");
    writer.AddTextRecord("records/state.dbr", "Class,CounterEntity,");
    writer.AddTextRecord("records/keeper.dbr", "Class,KeeperEntity,");
    return writer;
}

// Holds the world's map file on a thread of its own until released, or for at most five
// seconds, so that the loading thread stops inside a load that reads the map file.
class MapFileHolder
{
public:
    explicit MapFileHolder(World& world)
        : mThread(
              [this, &world]
              {
                  world.LockMapFile();
                  mHolding.SetSignaled();
                  mTimedOut = !mRelease.Wait(5000);
                  world.UnlockMapFile();
              })
    {
        mHolding.Wait(5000);
    }
    ~MapFileHolder() { Release(); }
    MapFileHolder(const MapFileHolder&) = delete;
    MapFileHolder& operator=(const MapFileHolder&) = delete;

    // True when the holder had let go by itself, because nobody released it in time.
    bool Release()
    {
        mRelease.SetSignaled();
        if (mThread.joinable())
        {
            mThread.join();
        }
        return mTimedOut;
    }

private:
    Event mHolding;
    Event mRelease;
    bool mTimedOut = false;
    std::thread mThread;
};

// Until the loading thread has made the region's level, for at most ten seconds.
bool WaitForLevelMade(const Region* region)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (region->GetLevelPtr() == nullptr && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::yield();
    }
    return region->GetLevelPtr() != nullptr;
}

class RegionLoadingTest : public ::testing::Test
{
protected:
    RegionLoadingTest() : kit(LoadingRecords(writer))
    {
        files.AddSource(FileSystem::kPartitionMain, folder.Path(), "", false, false, false);
        log.SetFileSystem(&files);
    }
    ~RegionLoadingTest() override
    {
        world.Unload();
        kit.Flush();
        log.SetFileSystem(nullptr);
        log.SetEditorMode(false);
    }

    // The image of a level with `count` fixed entities in a row along x, the last `keepers` of
    // them of a class that keeps its state in the saved game.
    std::string LevelImage(int count, int keepers = 0)
    {
        Region scratch(ABBox(Vec3(), Vec3(64.0f, 64.0f, 64.0f)));
        Level* level = scratch.GetLevelPtr();
        for (int i = 0; i < count; ++i)
        {
            Entity* entity = kit.manager->CreateObjectFromFile<CounterEntity>(
                i >= count - keepers ? "records/keeper.dbr" : "records/fixed.dbr");
            level->AddEntity(entity,
                             Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(float(i % 100), 0, 0)));
        }
        const std::string path = folder / "scratch.lvl";
        EXPECT_TRUE(level->Save(path.c_str(), false));
        level->DestroyAllEntities(-1);
        kit.Flush();
        return test::ReadFile(path);
    }
    // The level saved over its own file, and the entities a fresh load of that file reads.
    int SavedAndReadBack(Region* region, Level* level, const std::string& name)
    {
        EXPECT_TRUE(level->Save((folder / name).c_str(), false));
        Level* again = new Level(region);
        EXPECT_TRUE(again->Load(name.c_str(), false, false));
        const int count = again->GetNumEntities();
        again->Unload(false);
        delete again;
        return count;
    }
    void WriteFile(const std::string& name, const std::string& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(folder / name).parent_path());
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }
    int AddRegion(const std::string& name)
    {
        return world.AddRegion(name.c_str(), IntVec3(), ABBox(Vec3(), Vec3(64, 64, 64)), RegionId());
    }
    std::vector<std::string> Lines(const std::string& start) const
    {
        std::vector<std::string> out;
        for (const auto& record : log.Records())
        {
            if (record.mText.rfind(start, 0) == 0)
            {
                out.push_back(record.mText);
            }
        }
        return out;
    }
    // Post-load passes until the region is loaded; the number of frames it took (-1: never).
    int FramesToLoaded(const Region* region)
    {
        for (int frame = 1; frame <= 1000; ++frame)
        {
            world.PostLoadPass();
            if (region->IsLevelLoaded())
            {
                return frame;
            }
        }
        return -1;
    }

    test::CapturingEngine log;
    test::ScratchFolder folder{"region-loading"};
    FileSystem files;
    DatabaseWriter writer;
    EntityWorld kit;
    World world;
};

} // namespace

TEST_F(RegionLoadingTest, BackgroundLoadsRunInRequestOrderOnceEachAndFinishOverFrames)
{
    // The first region's level lies in the map file: holding the file keeps the loading thread
    // inside that first load while the others are asked for.
    MapWriter map(8);
    MapWriter::Region first;
    first.name = "first";
    first.level = LevelImage(300);
    map.AddRegion(first);
    for (const char* name : {"a.lvl", "b.lvl"})
    {
        MapWriter::Region beside;
        beside.name = name;
        map.AddRegion(beside);
    }
    ASSERT_TRUE(map.WriteFiles(folder.Path(), "order.map"));
    ASSERT_TRUE(world.Load("order.map", false, false));
    Region* held = world.GetRegion(0);
    Region* a = world.GetRegion(1);
    Region* b = world.GetRegion(2);

    ASSERT_NE(world.LockMapFile(), nullptr);
    held->BackgroundLoadLevel(false);
    held->BackgroundLoadLevel(false);
    LevelLoadingThread* thread = LevelLoadingThread::Get();
    EXPECT_EQ(thread, LevelLoadingThread::Get());
    EXPECT_EQ(thread->GetName(), "Level Loading Thread");
    thread->QueueLevelLoad(a, false);
    thread->QueueLevelLoad(b, false);
    thread->QueueLevelLoad(a, false);
    EXPECT_EQ(world.GetNumLevelsLoading(), 3u);
    EXPECT_EQ(held->GetLevel(false), nullptr) << "a region being loaded shows no level";
    world.UnlockMapFile();
    thread->WaitForIdle();

    EXPECT_EQ(world.GetNumLevelsLoading(), 0u);
    EXPECT_EQ(Lines("Couldn't load"),
              (std::vector<std::string>{"Couldn't load a.lvl\n", "Couldn't load b.lvl\n"}));
    EXPECT_EQ(Lines("Queuing load"), std::vector<std::string>{"Queuing load of level data for region first"});
    EXPECT_EQ(a->GetLevelPtr(), nullptr);
    // Read, not yet post-loaded: the pass finishes it over more than one frame.
    ASSERT_NE(held->GetLevel(true), nullptr);
    EXPECT_FALSE(held->IsLevelLoaded());
    EXPECT_GT(FramesToLoaded(held), 1);
    EXPECT_EQ(held->GetLevelPtr()->GetNumEntities(), 300);
    EXPECT_EQ(world.GetNumLevelsLoaded(), 1u);
}

TEST_F(RegionLoadingTest, AForcedLoadAfterABackgroundLoadLeavesThePostLoadToTheWorld)
{
    WriteFile("early.lvl", LevelImage(2));
    Region* region = world.GetRegion(AddRegion("early.lvl"));
    region->BackgroundLoadLevel(false);
    LevelLoadingThread::Get()->WaitForIdle();
    ASSERT_NE(region->GetLevelPtr(), nullptr);
    ASSERT_FALSE(region->IsLevelLoaded()) << "read in the background, not yet post-loaded";

    Level* level = region->GuaranteedGetLevel(false);
    ASSERT_EQ(level, region->GetLevelPtr());
    EXPECT_FALSE(region->IsLevelLoaded()) << "the world's pass post-loads it, not the forced load";
    EXPECT_TRUE(Lines("Forcing load").empty()) << "nothing was left to load";
    EXPECT_GE(FramesToLoaded(region), 1);
    EXPECT_EQ(level->GetNumEntities(), 2);
}

TEST_F(RegionLoadingTest, AForcedLoadNeverWaitsForTheLoadingThread)
{
    MapWriter map(8);
    MapWriter::Region held;
    held.name = "held";
    held.level = LevelImage(3);
    map.AddRegion(held);
    ASSERT_TRUE(map.WriteFiles(folder.Path(), "held.map"));
    ASSERT_TRUE(world.Load("held.map", false, false));
    Region* region = world.GetRegion(0);

    // The loading thread stops inside the region's load with the level made.
    MapFileHolder holder(world);
    region->BackgroundLoadLevel(false);
    const bool made = WaitForLevelMade(region);

    const bool forced = region->LoadLevel(false, false);
    Level* guaranteed = region->GuaranteedGetLevel(false);
    const bool timedOut = holder.Release();
    ASSERT_TRUE(made);
    EXPECT_FALSE(timedOut) << "the forced load waited for the background load";
    EXPECT_TRUE(forced);
    EXPECT_EQ(guaranteed, nullptr) << "a level still being read shows as absent";

    LevelLoadingThread::Get()->WaitForIdle();
    EXPECT_GE(FramesToLoaded(region), 1);
    EXPECT_EQ(region->GetLevelPtr()->GetNumEntities(), 3);
}

TEST_F(RegionLoadingTest, ALevelBeingReadLendsTheFrameNoBox)
{
    MapWriter map(8);
    MapWriter::Region held;
    held.name = "held";
    held.level = LevelImage(1);
    map.AddRegion(held);
    ASSERT_TRUE(map.WriteFiles(folder.Path(), "box.map"));
    ASSERT_TRUE(world.Load("box.map", false, false));
    Region* region = world.GetRegion(0);
    const ABBox own = region->GetBoundingBox();

    // The loading thread stops inside the region's load, its level made but not yet read: the
    // frame's queries take the region's own box, not the one the load is about to write.
    MapFileHolder holder(world);
    region->BackgroundLoadLevel(false);
    const bool made = WaitForLevelMade(region);
    const ABBox during = region->GetStaticBoundingBox();
    EXPECT_FALSE(holder.Release());
    ASSERT_TRUE(made);
    EXPECT_EQ(during.center, own.center);
    EXPECT_EQ(during.halfExtents, own.halfExtents) << "the box of a level not read yet";
    LevelLoadingThread::Get()->WaitForIdle();
    EXPECT_GE(FramesToLoaded(region), 1);
    EXPECT_EQ(region->GetStaticBoundingBox().halfExtents,
              region->GetLevelPtr()->GetStaticBoundingBox().halfExtents);
}

TEST_F(RegionLoadingTest, WhileItsRenderDataIsAskedForALevelIsNotUpdatedYetKeepsItsFloor)
{
    // "drawn" stands on a flat terrain.
    Region scratch(ABBox(Vec3(), Vec3(64.0f, 64.0f, 64.0f)));
    scratch.GetLevelPtr()->NewTerrain(16, 16);
    const std::string ground = folder / "ground.lvl";
    ASSERT_TRUE(scratch.GetLevelPtr()->Save(ground.c_str(), false));
    MapWriter map(8);
    for (const char* name : {"held", "drawn"})
    {
        MapWriter::Region record;
        record.name = name;
        record.level = std::string(name) == "drawn" ? test::ReadFile(ground) : LevelImage(1);
        map.AddRegion(record);
    }
    ASSERT_TRUE(map.WriteFiles(folder.Path(), "drawn.map"));
    ASSERT_TRUE(world.Load("drawn.map", false, false));
    Region* drawn = world.GetRegion(1);
    ASSERT_NE(world.GuaranteedGetRegionLevel(1), nullptr);
    ASSERT_FALSE(drawn->GetLevelPtr()->HasLoadedRenderData());
    auto* probe = kit.manager->CreateObjectFromFile<CounterEntity>("records/fixed.dbr");
    probe->growthPerUpdate = Vec3(1.0f, 0.0f, 0.0f);
    WorldCoords at(drawn);
    at.origin.position = Vec3(2.0f, 0.0f, 2.0f);
    ASSERT_TRUE(drawn->AddEntity(probe, at, true, true));
    const float before = probe->GetRegionBoundingBox(false).halfExtents.x;
    Frustum view;
    drawn->GetEnclosingFrustum(view);

    // The render data is asked for behind another region's load, which the held map file stops.
    {
        MapFileHolder holder(world);
        world.GetRegion(0)->BackgroundLoadLevel(false);
        drawn->BackgroundLoadLevel(true);
        log.SetFrameCount(1);
        drawn->Update(16, &view, 1, false, true, false, false);
        EXPECT_EQ(probe->GetRegionBoundingBox(false).halfExtents.x, before)
            << "the level was updated while its render data was asked for";
        // The level is there all the same: things are put on its floor.
        ASSERT_TRUE(drawn->IsLevelLoading());
        WorldVec3 point(drawn, Vec3(4.0f, 3.0f, 4.0f));
        EXPECT_TRUE(world.PutOnFloor(point));
        EXPECT_FLOAT_EQ(point.position.y, 0.0f);
    }
    LevelLoadingThread::Get()->WaitForIdle();
    ASSERT_TRUE(drawn->GetLevelPtr()->HasLoadedRenderData());
    log.SetFrameCount(2);
    drawn->Update(16, &view, 1, false, true, false, false);
    EXPECT_GT(probe->GetRegionBoundingBox(false).halfExtents.x, before);
    log.SetFrameCount(0);
}

TEST_F(RegionLoadingTest, LevelsComeFromTheirFilesOrTheMapAndFailuresLeaveNothing)
{
    const std::string image = LevelImage(3);
    WriteFile("levels/own.lvl", image);
    MapWriter map(8);
    MapWriter::Region inside;
    inside.name = "inside";
    inside.level = image;
    map.AddRegion(inside);
    MapWriter::Region outside = inside;
    outside.name = "far";
    map.AddRegion(outside);
    std::string bytes = map.Build();
    // The second record's level size (after header, chunk header, count, the first record and
    // the second's fixed fields and strings) claims far more than the file holds.
    const size_t firstRecord = 52 + 12 + 4 + inside.name.size() + 8;
    const size_t farSize = 20 + firstRecord + 52 + 12 + 4 + 3 + 4;
    const uint32_t huge = 0x7FFFFFF0u;
    std::memcpy(bytes.data() + farSize, &huge, 4);
    WriteFile("mixed.map", bytes);
    ASSERT_TRUE(world.Load("mixed.map", false, false));

    EXPECT_NE(world.GuaranteedGetRegionLevel(0), nullptr);
    EXPECT_EQ(world.GetRegion(0)->GetLevelPtr()->GetNumEntities(), 3);
    EXPECT_TRUE(world.GetRegion(0)->IsLevelLoaded());
    EXPECT_EQ(world.GuaranteedGetRegionLevel(1), nullptr);
    EXPECT_TRUE(log.Logged("Couldn't load far"));
    EXPECT_TRUE(log.Logged("Internal Load Level failed on far."));
    EXPECT_FALSE(world.GetRegion(1)->IsLevelLoading());

    // A region added by name loads at once, or goes again.
    const int before = world.GetNumRegions();
    const int own = world.AddRegion("levels/own.lvl", IntVec3(500, 0, 0));
    ASSERT_EQ(own, before);
    EXPECT_TRUE(world.GetRegion(own)->IsLevelLoaded());
    EXPECT_EQ(world.GetRegion(own)->GetOffsetFromWorld().x, 500);
    const RegionId ownId = world.GetRegion(own)->GetId();
    EXPECT_EQ(world.AddRegion("levels/missing.lvl", IntVec3()), -1);
    EXPECT_EQ(world.GetNumRegions(), before + 1);
    EXPECT_EQ(world.GetRegionById(ownId), world.GetRegion(own));
    EXPECT_TRUE(log.Logged("Couldn't load levels/missing.lvl"));
}

TEST_F(RegionLoadingTest, AnUnloadThatKeepsStateHasTheReloadRestorePositionsAndIds)
{
    WriteFile("kept.lvl", LevelImage(2));
    Region* region = world.GetRegion(AddRegion("kept.lvl"));
    Level* level = region->GuaranteedGetLevel(false);
    ASSERT_NE(level, nullptr);
    auto* entity = kit.manager->CreateObjectFromFile<CounterEntity>("records/state.dbr");
    entity->SetSaveState(true);
    entity->counter = 17;
    level->AddEntity(entity, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(7, 1, -3)));
    const unsigned objectId = entity->GetObjectId();
    const UniqueId id = entity->GetUniqueID();

    region->UnloadLevel(true, false);
    kit.Flush();
    EXPECT_EQ(region->GetLevelPtr(), nullptr);
    EXPECT_FALSE(Lines("Saved level state kept.lvl").empty());

    level = region->GuaranteedGetLevel(false);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->GetNumEntities(), 3);
    auto* restored = static_cast<CounterEntity*>(UniqueIdMap::Get()->GetEntity(id));
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->GetObjectId(), objectId);
    EXPECT_EQ(restored->GetCoords().origin.position, Vec3(7, 1, -3));
    EXPECT_EQ(restored->counter, 17);
    EXPECT_EQ(restored->GetRegion(), region);

    // Discarding the kept state reloads the level as stored.
    region->UnloadLevel(false, true);
    kit.Flush();
    level = region->GuaranteedGetLevel(false);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->GetNumEntities(), 2);
}

TEST_F(RegionLoadingTest, AnEditorReloadStillKnowsWhatTheLevelsOwnFileHeldBeyondIt)
{
    log.SetEditorMode(true);
    // A level whose grid block does not read: it opens without its grid.
    const std::string stored = LevelImage(1) + test::Words({6, 12, 1, 0, 0});
    WriteFile("gridless.lvl", stored);
    Region* region = world.GetRegion(AddRegion("gridless.lvl"));
    const std::string own = folder / "gridless.lvl";
    Level* level = region->GuaranteedGetLevel(false);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->GetNumEntities(), 1);
    EXPECT_FALSE(level->Save(own.c_str(), false));

    // Unloaded into the editor's temporary file and read back from it, the level still may not
    // be saved over its own file, which holds the grid; under another name it saves.
    region->UnloadLevel(true, false);
    kit.Flush();
    level = region->GuaranteedGetLevel(false);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->GetNumEntities(), 1);
    log.Clear();
    EXPECT_FALSE(level->Save(own.c_str(), false));
    EXPECT_TRUE(log.Logged("would lose what its load left out (its grid ground"));
    EXPECT_EQ(test::ReadFile(own), stored);
    const std::string other = folder / "other.lvl";
    EXPECT_TRUE(level->Save(other.c_str(), false));

    world.Unload();
    kit.Flush();
    EditorTempFolder::Remove();
}

TEST_F(RegionLoadingTest, ALevelUnloadedInPlaceIsNotTakenForItsFileByTheEditor)
{
    log.SetEditorMode(true);
    const std::string stored = LevelImage(2);
    WriteFile("kept.lvl", stored);
    Region* region = world.GetRegion(AddRegion("kept.lvl"));
    const std::string own = folder / "kept.lvl";
    Level* level = region->GuaranteedGetLevel(false);
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->GetNumEntities(), 2);
    // Unloaded in place, the level stays with its region and holds nothing.
    world.UnloadAllRegions();
    ASSERT_EQ(region->GetLevelPtr(), level);
    EXPECT_FALSE(level->IsLoaded());
    EXPECT_FALSE(level->Save(own.c_str(), false));
    // Unloaded again, as the editor does, it leaves no empty copy to be read in the file's place.
    region->UnloadLevel(true, false);
    kit.Flush();
    level = region->GuaranteedGetLevel(false);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->GetNumEntities(), 2);
    EXPECT_EQ(SavedAndReadBack(region, level, "kept.lvl"), 2);

    world.Unload();
    kit.Flush();
    EditorTempFolder::Remove();
}

TEST_F(RegionLoadingTest, AnEditorReloadThatLeftOutPartOfItsCopyIsNotSavedOverTheLevelsFile)
{
    log.SetEditorMode(true);
    WriteFile("grouped.lvl", LevelImage(1));
    Region* region = world.GetRegion(AddRegion("grouped.lvl"));
    const std::string own = folder / "grouped.lvl";
    Level* level = region->GuaranteedGetLevel(false);
    ASSERT_NE(level, nullptr);
    // A member of a group keeps its id in the file: the group finds it by the id.
    InstanceGroupManager* groups = InstanceGroupManager::Get();
    groups->AddGroupAffiliation("Entities", &Entity::classInfo);
    groups->CreateNewGroup();
    Entity* member = kit.manager->CreateObjectFromFile<CounterEntity>("records/fixed.dbr");
    level->AddEntity(member, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(5, 0, 5)));
    groups->GetGroup(0)->AddEntity(member);
    ASSERT_TRUE(level->Save(own.c_str(), false));
    const std::string stored = test::ReadFile(own);

    // Read back from the editor's copy with the ids left unapplied, the level lacks the member's
    // id, which its file holds.
    region->UnloadLevel(true, false);
    kit.Flush();
    ASSERT_TRUE(region->LoadLevel(false, true));
    level = region->GetLevel(true);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->GetNumEntities(), 2);
    log.Clear();
    EXPECT_FALSE(level->Save(own.c_str(), false));
    EXPECT_TRUE(log.Logged("would lose what its load left out (its entities' unique ids"));
    EXPECT_EQ(test::ReadFile(own), stored);

    world.Unload();
    kit.Flush();
    InstanceGroupManager::Destroy();
    EditorTempFolder::Remove();
}

TEST_F(RegionLoadingTest, ALevelPartWayThroughItsUnloadLeavesNoCopyOrStateInItsFilesPlace)
{
    // One entity of each kind: a fixed one and one whose state the saved game keeps.
    const std::string stored = LevelImage(2, 1);
    struct Case
    {
        const char* what;
        bool editor;
        bool inPlace; // World::UnloadAllRegions, else one stage of an incremental unload
        // An earlier unload kept its copy, and a third entity was saved to the file since.
        bool earlier;
    };
    const Case cases[] = {
        {"the editor's copy of a level part way through its unload", true, false, false},
        {"the game's state of a level unloaded in place", false, true, false},
        {"the game's state of a level part way through its unload", false, false, false},
        {"the editor's older copy, the level unloaded in place", true, true, true},
        {"the editor's older copy, the level part way through its unload", true, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        log.SetEditorMode(c.editor);
        WriteFile("keeper.lvl", stored);
        Region* region = world.GetRegion(AddRegion("keeper.lvl"));
        Level* level = region->GuaranteedGetLevel(false);
        ASSERT_NE(level, nullptr);
        ASSERT_EQ(level->GetNumEntities(), 2);
        const int held = c.earlier ? 3 : 2;
        if (c.earlier)
        {
            region->UnloadLevel(true, false);
            kit.Flush();
            level = region->GuaranteedGetLevel(false);
            ASSERT_NE(level, nullptr);
            Entity* added = kit.manager->CreateObjectFromFile<CounterEntity>("records/fixed.dbr");
            level->AddEntity(added, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(9, 0, 9)));
            ASSERT_TRUE(level->Save((folder / "keeper.lvl").c_str(), false));
        }
        if (c.inPlace)
        {
            world.UnloadAllRegions();
        }
        else
        {
            level->Unload(true);
            ASSERT_TRUE(level->IsLoaded());
        }
        ASSERT_EQ(level->GetNumEntities(), 0);
        region->UnloadLevel(true, false);
        kit.Flush();

        // Nothing stands in for what the file holds: the next load reads it as stored.
        level = region->GuaranteedGetLevel(false);
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(level->GetNumEntities(), held);
        EXPECT_EQ(SavedAndReadBack(region, level, "keeper.lvl"), held);

        world.Unload();
        kit.Flush();
        EditorTempFolder::Remove();
    }
}

TEST_F(RegionLoadingTest, AnEditorReloadEditedAndUnloadedAgainComesBackWithItsEdits)
{
    // Each unload after the first writes the copy the reload read: the region's own copy, which
    // the level did not read by name, and whose entities it has moved, removed or added since.
    log.SetEditorMode(true);
    enum Edit
    {
        kMoved,
        kRemoved,
        kAdded,
    };
    struct Case
    {
        const char* what;
        Edit edit;
        std::vector<float> xs; // of the entities after the edit
    };
    const Case cases[] = {
        {"an entity moved", kMoved, {1, 9}},
        {"an entity removed", kRemoved, {1}},
        {"an entity added", kAdded, {0, 1, 9}},
    };
    const std::string stored = LevelImage(2);
    WriteFile("edited.lvl", stored);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Region* region = world.GetRegion(AddRegion("edited.lvl"));
        Level* level = region->GuaranteedGetLevel(false);
        ASSERT_NE(level, nullptr);
        region->UnloadLevel(true, false);
        kit.Flush();
        level = region->GuaranteedGetLevel(false);
        ASSERT_NE(level, nullptr);
        ASSERT_EQ(level->GetNumEntities(), 2);
        mem::vector<Entity*> entities;
        level->GetEntities(entities, kEntityListAll);
        std::sort(entities.begin(), entities.end(),
                  [](Entity* a, Entity* b)
                  { return a->GetCoords().origin.position.x < b->GetCoords().origin.position.x; });
        const Coords at9(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(9, 0, 0));
        if (c.edit == kMoved)
        {
            level->MoveEntity(entities[0], at9);
        }
        else if (c.edit == kRemoved)
        {
            level->RemoveEntity(entities[0], true);
            kit.manager->DestroyObject(entities[0]);
        }
        else
        {
            level->AddEntity(kit.manager->CreateObjectFromFile<CounterEntity>("records/fixed.dbr"), at9);
        }
        log.Clear();
        region->UnloadLevel(true, false);
        kit.Flush();
        EXPECT_FALSE(log.LoggedAnywhere("would lose what it holds"));
        level = region->GuaranteedGetLevel(false);
        ASSERT_NE(level, nullptr);
        entities.clear();
        level->GetEntities(entities, kEntityListAll);
        std::vector<float> xs;
        for (const Entity* entity : entities)
        {
            xs.push_back(entity->GetCoords().origin.position.x);
        }
        std::sort(xs.begin(), xs.end());
        EXPECT_EQ(xs, c.xs);
        EXPECT_EQ(test::ReadFile(folder / "edited.lvl"), stored) << "the level's own file is untouched";
        world.Unload();
        kit.Flush();
    }
    EditorTempFolder::Remove();
}

TEST_F(RegionLoadingTest, EditorReloadsComeFromAPrivateTemporaryFileNeverTheLevelsOwn)
{
    log.SetEditorMode(true);
    const std::string stored = LevelImage(1);
    WriteFile("plain.lvl", stored);
    Region* region = world.GetRegion(AddRegion("plain.lvl"));
    Level* level = region->GuaranteedGetLevel(false);
    ASSERT_NE(level, nullptr);
    Entity* added = kit.manager->CreateObjectFromFile<CounterEntity>("records/fixed.dbr");
    level->AddEntity(added, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(3, 0, 3)));

    region->UnloadLevel(true, false);
    kit.Flush();
    const std::string temp = region->GetLoadFileName();
    const std::string privateFolder = EditorTempFolder::Get();
    ASSERT_FALSE(privateFolder.empty());
    EXPECT_EQ(temp.rfind(privateFolder, 0), 0u) << temp;
    EXPECT_NE(temp, "plain.lvl");
    struct stat info
    {
    };
    ASSERT_EQ(stat(privateFolder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(test::ReadFile(folder / "plain.lvl"), stored) << "the level's own file is untouched";

    level = region->GuaranteedGetLevel(false);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->GetNumEntities(), 2) << "the unsaved edit comes back from the temporary file";

    world.Unload();
    kit.Flush();
    EditorTempFolder::Remove();
    EXPECT_FALSE(std::filesystem::exists(privateFolder));
}
