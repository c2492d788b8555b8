// World files: the byte layout World::Save writes, every version the reader takes (older ones
// from the tools' world file writer), damaged files, and a world that goes through its file
// and comes back whole.
#include "world/worldfile.h"

#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "io/filesystem.h"
#include "lib/archivewriter.h"
#include "lib/mapwriter.h"
#include "lib/worldfilewriter.h"
#include "objects/eventmanager.h"
#include "terrain/terrain.h"
#include "world/instancegroupmanager.h"
#include "world/interjectedrename.h"
#include "world/level.h"
#include "world/region.h"
#include "world/sectordatamanager.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace GAME;

namespace
{

// Blanks are dropped first, so the text can be grouped freely, and then each pair of digits
// becomes one byte: "57 52" gives the two bytes of "WR". An odd digit at the end has no partner
// and is left out. Text that is not hexadecimal makes stoi throw, which fails the test that passed
// it.
std::string Hex(const std::string& text)
{
    std::string bytes;
    std::string digits;
    for (char c : text)
    {
        if (c != ' ')
        {
            digits += c;
        }
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
    {
        bytes += char(std::stoi(digits.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// The reader works on the caller's bytes, so they must outlive the call; a temporary passed as the
// argument does. The name is the one messages about the file carry, which the damage tests look
// for.
bool ReadWorldFile(const std::string& bytes, WorldFile& out)
{
    BinaryReader reader(bytes.data(), uint32_t(bytes.size()));
    return out.Read(reader, "test.wrl");
}

// One instance group record of version 3: the name, no type, one member of the object
// `member` (id 1 2 3 4, region 5 6 7 8, at the origin), the group id `id` 9 9 9, no children.
std::string GroupRecord(const std::string& name, uint32_t id, const std::string& member)
{
    // Words are copied from memory as they stand, which matches the little-endian layout of the
    // files on the machines these tests run on. A text is its length in one word and then its
    // bytes, without a terminator.
    std::string out;
    const auto word = [&out](uint32_t value) { out.append(reinterpret_cast<const char*>(&value), 4); };
    const auto text = [&](const std::string& t)
    {
        word(uint32_t(t.size()));
        out += t;
    };
    word(3);
    text(name);
    text("");
    word(1);
    for (uint32_t w : {1u, 2u, 3u, 4u})
    {
        word(w);
    }
    text(member);
    // In order: the four words of the region id, three zero words for the position, the four words
    // of the group id beginning with the one passed in, and the count of children. Zero bits are
    // also the float 0, so the position can go through the same helper as the integers.
    for (uint32_t w : {5u, 6u, 7u, 8u, 0u, 0u, 0u, id, 9u, 9u, 9u, 0u})
    {
        word(w);
    }
    return out;
}

// The manager's block: version 0, the count, the records.
std::string GroupBlock(std::initializer_list<std::string> records)
{
    // A version word of zero, then the number of records, then the records one after another. The
    // count is taken from the list, so it agrees with the records; tests that need a false count
    // write the bytes themselves.
    std::string out = Hex("00000000");
    const uint32_t count = uint32_t(records.size());
    out.append(reinterpret_cast<const char*>(&count), 4);
    for (const std::string& record : records)
    {
        out += record;
    }
    return out;
}

// Runs each test in a scratch folder that is the engine's main file source, so a bare name such as
// "one.wrl" is a file in it. Worlds of one test share the instance group manager and the engine's
// sector data manager, which is why tests that load a second world usually empty both first.
// Members are destroyed in reverse order: the world, the file system, the engine and then the
// folder.
class WorldFileTest : public ::testing::Test
{
protected:
    WorldFileTest()
    {
        mFiles.AddSource(FileSystem::kPartitionMain, mFolder.Path(), "", false, false, false);
        mEngine.SetFileSystem(&mFiles);
        mEngine.SetLogPath(mFolder / "game");
    }
    ~WorldFileTest() override
    {
        // The world lets go of its contents while the engine still has a file system. The group
        // manager is reached through a static Get, so without Destroy its groups would be seen by
        // the next test. mFiles is destroyed before mEngine, so the engine's pointer to it has to
        // be cleared here.
        mWorld.Unload();
        InstanceGroupManager::Destroy();
        mEngine.SetFileSystem(nullptr);
    }
    void WriteBytes(const std::string& name, const std::string& bytes)
    {
        // The stream is a temporary and closes at the end of the statement, so the bytes are in
        // the file before the next line reads it. Opening it cuts an existing file to nothing
        // first.
        std::ofstream(mFolder / name, std::ios::binary) << bytes;
    }

    test::ScratchFolder mFolder{"engine-worldfile"};
    test::CapturingEngine mEngine;
    FileSystem mFiles;
    World mWorld;
};

TEST_F(WorldFileTest, AOneRegionWorldIsWrittenInTheFileLayout)
{
    mWorld.AddRegion("r.lvl", IntVec3(7, -8, 9), ABBox(Vec3(1, 2, 3), Vec3(4, 5, 6)),
                     RegionId(0x11, 0x22, 0x33, 0x44));
    mWorld.GetRegion(0)->SetZoneRecord("z");
    mWorld.GetRegion(0)->SetSkyboxRecord("s");
    mWorld.SetFileName("one.wrl");
    ASSERT_TRUE(mWorld.Save());

    // After "WRL" and the version byte 9, each chunk is an identifier, the length of its payload,
    // and the payload. Here the identifiers are 27 (1B), 19 (13), 21 (15) and 17 (11). The length
    // 4F is 79: 4 bytes of count, 9 of name, 24 of box, 12 of offset, 16 of id, and 5, 4 and 5 for
    // the zone, the empty shrine and the skybox. F8FFFFFF is the offset -8.
    const std::string expected = Hex("57524C09"
                                     // quest files: none
                                     "1B000000 04000000 00000000"
                                     // regions: one record of 79 bytes after the count
                                     "13000000 4F000000 01000000"
                                     "05000000 722E6C766C"
                                     "0000803F 00000040 00004040 00008040 0000A040 0000C040"
                                     "07000000 F8FFFFFF 09000000"
                                     "11000000 22000000 33000000 44000000"
                                     "01000000 7A 00000000 01000000 73"
                                     // icons: one empty record
                                     "15000000 10000000 00000000 00000000 00000000 00000000"
                                     // instance groups: version 0, none
                                     "11000000 08000000 00000000 00000000");
    EXPECT_EQ(test::ReadFile(mFolder / "one.wrl"), expected);
}

TEST_F(WorldFileTest, EachVersionReadsItsOwnFields)
{
    struct Case
    {
        int8_t version;
        bool id;
        bool zone;
        bool shrine;
        bool skybox;
    };
    // The flags grow with the version: the id comes with 5, the zone with 6, the shrine with 8 and
    // the skybox with 9. The writer is handed the same region whatever the version, so a field a
    // version lacks has to come out empty rather than be filled from a neighbouring one.
    const Case cases[] = {
        {1, false, false, false, false}, {2, false, false, false, false}, {3, false, false, false, false},
        {4, false, false, false, false}, {5, true, false, false, false},  {6, true, true, false, false},
        {7, true, true, false, false},   {8, true, true, true, false},    {9, true, true, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.version));
        WorldFileWriter writer(c.version);
        writer.SetComment("made by hand");
        WorldFileWriter::Region first;
        first.name = "levels/a.lvl";
        first.center = Vec3(1.0f, 2.0f, 3.0f);
        first.offset = {-12, 5, 300};
        first.id = {9, 8, 7, 6};
        first.zone = "zone.dbr";
        first.shrine = "shrine.dbr";
        first.skybox = "sky.dbr";
        first.extra = "version three's extra block";
        // The second region is a copy with another name. If the reader took too few or too many
        // bytes for the first, by a field its version does not have, the second would start at the
        // wrong place and its name would not match.
        WorldFileWriter::Region second = first;
        second.name = "levels/b.lvl";
        writer.AddRegion(first);
        writer.AddRegion(second);
        writer.AddQuestFile("quests/a.qst");

        WorldFile file;
        ASSERT_TRUE(ReadWorldFile(writer.Build(), file));
        ASSERT_EQ(file.GetNumRegions(), 2u);
        for (unsigned i = 0; i < 2; ++i)
        {
            const WorldFile::Region& region = file.GetRegion(i);
            EXPECT_EQ(region.name, i == 0 ? "levels/a.lvl" : "levels/b.lvl");
            EXPECT_EQ(region.box.center, Vec3(1.0f, 2.0f, 3.0f));
            // These half extents were not set above, so they are the writer's own defaults.
            EXPECT_EQ(region.box.halfExtents, Vec3(8.0f, 8.0f, 8.0f));
            EXPECT_EQ(region.offset.x, -12);
            EXPECT_EQ(region.offset.z, 300);
            // Where the version stores no id, the region must have an invalid one. The two checks
            // together rule out a value that is merely different from the one written.
            EXPECT_EQ(region.id == RegionId(9, 8, 7, 6), c.id);
            EXPECT_EQ(region.id.IsInvalid(), !c.id);
            EXPECT_EQ(region.zoneRecord, c.zone ? "zone.dbr" : "");
            EXPECT_EQ(region.shrineRecord, c.shrine ? "shrine.dbr" : "");
            EXPECT_EQ(region.skyboxRecord, c.skybox ? "sky.dbr" : "");
        }
        // Only chunked files hold quest files.
        EXPECT_EQ(file.GetNumQuestFiles(), c.version >= 5 ? 1u : 0u);
        EXPECT_EQ(file.GetIconData(), nullptr);
        EXPECT_FALSE(mEngine.Logged("World file"));
    }
}

TEST_F(WorldFileTest, OldFloatOffsetsAreTruncatedTowardZeroAndHeldInRange)
{
    // Written by hand: the writer only writes whole offsets.
    BinaryWriter writer;
    // Version 1 has no chunks: the count follows the header directly, then come the name, six
    // floats of box and three floats of offset.
    writer.WriteBytes("WRL", 3);
    writer.WriteInt8(1);
    writer.WriteInt32(1);
    writer.WriteString("r");
    for (int i = 0; i < 6; ++i)
    {
        writer.WriteFloat(1.0f);
    }
    writer.WriteFloat(-2.75f);
    writer.WriteFloat(1e30f);
    writer.WriteFloat(std::nanf(""));
    WorldFile file;
    ASSERT_TRUE(ReadWorldFile(
        std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength()), file));
    ASSERT_EQ(file.GetNumRegions(), 1u);
    // -2.75 becomes -2, where rounding down would give -3. 1e30 is beyond a 32-bit integer and is
    // held at its maximum, and a value that is not a number becomes 0. Converting the last two
    // directly would be undefined behaviour in C++.
    EXPECT_EQ(file.GetRegion(0).offset.x, -2);
    EXPECT_EQ(file.GetRegion(0).offset.y, INT32_MAX);
    EXPECT_EQ(file.GetRegion(0).offset.z, 0);
}

TEST_F(WorldFileTest, AVersionThreeRegionCutShortInItsExtraBlockIsStillJudgedByItsBox)
{
    // Written by hand: a region at the float range's edge whose extra block claims more than is left.
    for (const bool farAway : {false, true})
    {
        SCOPED_TRACE(farAway);
        // The engine keeps its messages from one pass to the next, so they are cleared before the
        // pass whose messages are to be judged.
        mEngine.Clear();
        BinaryWriter writer;
        writer.WriteBytes("WRL", 3);
        writer.WriteInt8(3);
        writer.WriteString("comment");
        writer.WriteInt32(1);
        writer.WriteString("levels/cut.lvl");
        // Nine floats: centre, half extents and offset. Only the first differs between the passes:
        // 1 is an ordinary centre, and 3e38 lies just inside what a float can hold.
        for (const float value : {farAway ? 3e38f : 1.0f, 0.0f, 0.0f, 8.0f, 8.0f, 8.0f, 0.0f, 0.0f, 0.0f})
        {
            writer.WriteFloat(value);
        }
        writer.WriteUInt32(0);
        // Claims 1000 bytes of extra block with none left in the file. The reader still keeps the
        // region it has read so far, so the check of the box must not be skipped on this early
        // end.
        writer.WriteInt32(1000);
        WorldFile file;
        ASSERT_TRUE(ReadWorldFile(
            std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength()), file));
        ASSERT_EQ(file.GetNumRegions(), 1u);
        EXPECT_TRUE(mEngine.Logged("extra block claims 1000 bytes"));
        // The region stays in the list in both passes, and a flag marks the refused one. The count
        // of 1 above therefore does not mean that the region is usable.
        EXPECT_EQ(file.GetRegion(0).refused, farAway);
        EXPECT_EQ(mEngine.Logged("levels/cut.lvl has the box (3e+38, 0, 0)"), farAway);
    }
}

TEST_F(WorldFileTest, DamagedFilesReadAsFarAsTheyGoAndSayWhy)
{
    WorldFileWriter good(9);
    WorldFileWriter::Region region;
    region.name = "levels/a.lvl";
    good.AddRegion(region);
    good.AddQuestFile("q");
    const std::string whole = good.Build();

    // Builds a file that ends right after the region count, so a count above zero promises records
    // that are not there. From version 5 on the count sits in a chunk, with identifier 19 and a
    // length of 4 for the count word; before that it follows the header.
    auto withCount = [](int8_t version, int32_t count)
    {
        BinaryWriter writer;
        writer.WriteBytes("WRL", 3);
        writer.WriteInt8(version);
        if (version >= 5)
        {
            writer.WriteUInt32(19);
            writer.WriteInt32(4);
        }
        writer.WriteInt32(count);
        return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
    };
    struct Case
    {
        const char* what;
        std::string bytes;
        bool reads;
        unsigned regions;
        const char* logged; // null: nothing
    };
    // A wrong or missing header is the one thing that makes the read fail outright. Other damage
    // still reads as true and keeps what came before it: with a cut header after whole chunks the
    // region count stays at 1. Cutting three bytes from the end hits the region chunk, which is
    // refused as a whole and gives 0 regions.
    const Case cases[] = {
        {"only a header", "WRL\x09", true, 0, nullptr},
        {"no header", "WR", false, 0, "too short"},
        {"another header", "MAP\x09", false, 0, "does not start with WRL"},
        {"a negative region count", withCount(9, -1), true, 0, "-1 regions"},
        {"an old negative region count", withCount(1, -5), true, 0, "-5 regions"},
        {"a region count beyond the bytes", withCount(9, 1000), true, 0, "1000 regions"},
        {"a cut chunk header", whole + "\x15\x00", true, 1, "inside a chunk header"},
        {"a chunk longer than the file", whole + Hex("15000000 FF000000 00"), true, 1, "claims 255 bytes"},
        {"a negative chunk length", whole + Hex("15000000 FFFFFFFF"), true, 1, "claims -1 bytes"},
        {"a cut region chunk", whole.substr(0, whole.size() - 3), true, 0, "are left"},
        {"an unknown chunk", whole + Hex("63000000 02000000 ABCD"), true, 1, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        mEngine.Clear();
        WorldFile file;
        EXPECT_EQ(ReadWorldFile(c.bytes, file), c.reads);
        EXPECT_EQ(file.GetNumRegions(), c.regions);
        if (c.logged != nullptr)
        {
            EXPECT_TRUE(mEngine.Logged(c.logged));
            EXPECT_TRUE(mEngine.Logged("test.wrl"));
        }
        else
        {
            EXPECT_FALSE(mEngine.Logged("World file"));
        }
    }
}

TEST_F(WorldFileTest, ACopyOwnsItsIconAndGroupBlocks)
{
    WorldFileWriter writer(9);
    writer.SetIcons(WorldFileWriter::IconRecord(1, 2, 3, "icon"));
    writer.SetInstanceGroups(Hex("00000000 00000000"));
    // Made on the heap so it can be destroyed before the copies are looked at. Copies that merely
    // shared its blocks would then point at freed memory. The copy constructor and the assignment
    // are tested separately because each has to duplicate the blocks itself.
    auto* original = new WorldFile();
    ASSERT_TRUE(ReadWorldFile(writer.Build(), *original));
    WorldFile copy(*original);
    WorldFile assigned;
    assigned = *original;
    delete original;
    for (const WorldFile* file : {&copy, &assigned})
    {
        // The icon record is four words, 16 bytes, followed by the 4 bytes of "icon", 20 in all.
        // The text therefore starts at offset 16.
        ASSERT_EQ(file->GetIconDataSize(), 20u);
        EXPECT_EQ(std::string(file->GetIconData() + 16, 4), "icon");
        ASSERT_EQ(file->GetInstanceDataSize(), 8u);
        EXPECT_EQ(file->GetInstanceData()[0], 0);
    }
}

// Counts the world-loaded events between its construction and its destruction. The destructor
// takes it off the manager's list, so no event can reach it once the test's local object is gone.
class WorldLoadedEvents : public EventHandlerInterface
{
public:
    WorldLoadedEvents() { EventManager::Get()->Register(World::kEventWorldLoaded, this); }
    ~WorldLoadedEvents() override { EventManager::Get()->UnRegister(World::kEventWorldLoaded, this); }
    void HandleEvent(const GameEvent*) override { ++count; }
    const char* GetTypeName() const override { return "WorldLoadedEvents"; }
    int count = 0;
};

TEST_F(WorldFileTest, ASavedWorldLoadsIntoAFreshOneWhole)
{
    mWorld.AddRegion("levels/a.lvl", IntVec3(0, 0, 0), ABBox(Vec3(0, 1, 0), Vec3(10, 4, 10)),
                     RegionId(1, 2, 3, 4));
    mWorld.AddRegion("levels/b.lvl", IntVec3(20, 0, -5), ABBox(Vec3(), Vec3(5, 5, 5)), RegionId(5, 6, 7, 8));
    mWorld.GetRegion(0)->SetZoneRecord("records/zones/meadow.dbr");
    mWorld.GetRegion(0)->SetShrineRecord("records/shrine.dbr");
    mWorld.GetRegion(1)->SetSkyboxRecord("records/sky.dbr");
    const std::string icon = "TGA bytes of an icon";
    // The icon goes to the second region only, so the first is written with an empty icon record.
    // A reader that skipped empty records would hand this icon to the wrong region.
    mWorld.GetRegion(1)->SetIcon(0xCAFE, 16, 8, icon.data(), unsigned(icon.size()));
    mWorld.SetNumQuestFiles(2);
    mWorld.SetQuestFile(0, "quests/main.qst");
    mWorld.SetQuestFile(1, "quests/side.qst");
    InstanceGroupManager* groups = InstanceGroupManager::Get();
    groups->AddGroupAffiliation("Entities", nullptr);
    groups->CreateNewGroup();
    groups->CreateNewGroup();
    groups->GetGroup(1)->SetName("second");
    groups->GetGroup(0)->AddChild(groups->GetGroup(1));
    const UniqueId child = groups->GetGroup(1)->GetGroupID();
    SectorDataManager& sectors = mEngine.GetSectorDataManager();
    SectorData* fog = sectors.NewSectorData(kSectorFog);
    fog->name = "valley fog";
    const UniqueId fogId = fog->id;
    sectors.NewSectorData(kSectorClimate)->name = "dry";
    mWorld.SetFileName("saved.wrl");
    ASSERT_TRUE(mWorld.Save());
    EXPECT_FALSE(test::ReadFile(mFolder / "saved.sd").empty());
    // Both managers still hold the records just saved. They are emptied so that what is found
    // after the load can only have come from the files.
    InstanceGroupManager::Destroy();
    sectors.Unload();

    World fresh;
    WorldLoadedEvents events;
    ASSERT_TRUE(fresh.Load("saved.wrl", true, false));
    EXPECT_EQ(events.count, 1);
    // Loading the world file gives the regions with their boxes and records, but no levels yet, so
    // the world does not count its regions as loaded.
    EXPECT_FALSE(fresh.RegionsLoaded());
    ASSERT_EQ(fresh.GetNumRegions(), 2);
    for (int i = 0; i < 2; ++i)
    {
        const Region* saved = mWorld.GetRegion(i);
        const Region* loaded = fresh.GetRegion(i);
        EXPECT_EQ(loaded->GetName(), saved->GetName());
        EXPECT_EQ(loaded->GetId(), saved->GetId());
        EXPECT_EQ(loaded->GetBoundingBox().center, saved->GetBoundingBox().center);
        EXPECT_EQ(loaded->GetBoundingBox().halfExtents, saved->GetBoundingBox().halfExtents);
        EXPECT_EQ(loaded->GetOffsetFromWorld().x, saved->GetOffsetFromWorld().x);
        EXPECT_EQ(loaded->GetOffsetFromWorld().z, saved->GetOffsetFromWorld().z);
        EXPECT_EQ(loaded->GetZoneRecord(), saved->GetZoneRecord());
        EXPECT_EQ(loaded->GetShrineRecord(), saved->GetShrineRecord());
        EXPECT_EQ(loaded->GetSkyboxRecord(), saved->GetSkyboxRecord());
        EXPECT_EQ(loaded->GetIconHeader(), saved->GetIconHeader());
        EXPECT_EQ(loaded->GetIconWidth(), saved->GetIconWidth());
        EXPECT_EQ(loaded->GetIconHeight(), saved->GetIconHeight());
        // A region without an icon has null data, from which a string cannot be made. The empty
        // literal with size 0 stands in for it, so such regions compare as equal empty strings.
        EXPECT_EQ(std::string(loaded->GetIconData() != nullptr ? loaded->GetIconData() : "",
                              size_t(loaded->GetIconDataSize())),
                  std::string(saved->GetIconData() != nullptr ? saved->GetIconData() : "",
                              size_t(saved->GetIconDataSize())));
    }
    EXPECT_EQ(fresh.GetRegionById(RegionId(5, 6, 7, 8)), fresh.GetRegion(1));
    ASSERT_EQ(fresh.GetNumQuestFiles(), 2u);
    EXPECT_EQ(fresh.GetQuestFile(1), "quests/side.qst");
    groups = InstanceGroupManager::Get();
    ASSERT_EQ(groups->GetNumGroups(), 2);
    EXPECT_EQ(groups->GetGroup(0)->GetName(), "New Group");
    EXPECT_EQ(groups->GetGroup(1)->GetGroupID(), child);
    // The link from parent to child is compared by id, not by index. The saved id has to survive
    // for both the child itself and the parent's entry.
    ASSERT_EQ(groups->GetGroup(0)->GetNumChildren(), 1u);
    EXPECT_EQ(groups->GetGroup(0)->GetChildId(0), child);
    ASSERT_EQ(sectors.GetNumSectorData(kSectorFog), 1);
    EXPECT_EQ(sectors.GetSectorData(kSectorFog, 0u)->name, "valley fog");
    EXPECT_EQ(sectors.GetSectorData(kSectorFog, 0u)->id, fogId);
    ASSERT_EQ(sectors.GetNumSectorData(kSectorClimate), 1);
    EXPECT_EQ(sectors.GetSectorData(kSectorClimate, 0u)->name, "dry");
    // The editor's list of the regions the world read, in its log folder.
    EXPECT_EQ(test::ReadFile(mFolder / "LevelCompilation.txt"), "levels/a.lvl\nlevels/b.lvl\n");
    fresh.Unload();
}

// The editor's list of the regions of the world loaded: a file weighed before a save over it
// is no world loaded, and a load replaces the list whole, so that a reader of the list (the
// editor, another engine sharing the log folder) never meets part of one.
TEST_F(WorldFileTest, OnlyALoadListsItsRegionsAndEachListReplacesTheLastWhole)
{
    const auto worldWith = [](std::initializer_list<const char*> names)
    {
        WorldFileWriter file(9);
        WorldFileWriter::Region region;
        for (const char* name : names)
        {
            region.name = name;
            file.AddRegion(region);
        }
        return file.Build();
    };
    WriteBytes("first.wrl", worldWith({"levels/a.lvl", "levels/b.lvl"}));
    WriteBytes("held.wrl", worldWith({"levels/x.lvl"}));
    WriteBytes("second.wrl", worldWith({"levels/c.lvl"}));
    const std::filesystem::path list = mFolder / "LevelCompilation.txt";
    const std::string firstList = "levels/a.lvl\nlevels/b.lvl\n";

    World first;
    ASSERT_TRUE(first.Load("first.wrl", true, false));
    EXPECT_EQ(test::ReadFile(list), firstList);
    // Opened before the second load and read after it. Replacing a file by renaming another over
    // it leaves an open stream on the old contents, while writing into the same file would show
    // this reader the new list or part of one.
    std::ifstream opened(list, std::ios::binary);
    ASSERT_TRUE(opened.is_open());
    // Weighed, not loaded: the save is refused for the file's region, and the list stays.
    first.SetFileName("held.wrl");
    // Clearing here means the message checked next comes from the refused save and not from the
    // load before it.
    mEngine.Clear();
    EXPECT_FALSE(first.Save());
    EXPECT_TRUE(mEngine.Logged("its region levels/x.lvl"));
    EXPECT_EQ(test::ReadFile(list), firstList);

    World second;
    ASSERT_TRUE(second.Load("second.wrl", true, false));
    EXPECT_EQ(test::ReadFile(list), "levels/c.lvl\n");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(opened), std::istreambuf_iterator<char>()),
              firstList)
        << "the list a reader had open";
    // The folder holds just the three world files and the list: neither the replaced list nor the
    // refused save may leave a temporary file or a backup behind.
    EXPECT_EQ(test::FolderNames(mFolder.Path()),
              (std::vector<std::string>{"LevelCompilation.txt", "first.wrl", "held.wrl", "second.wrl"}));
    second.Unload();
    first.Unload();
}

TEST_F(WorldFileTest, EveryBoxARegionTakesSavesAndLoadsBackWhole)
{
    const float bound = Region::kMaxCoordinate;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Boxes as the editor forms them: a space of half size 9,000, a small ground with a sample
    // raised to 20,000, a space wider than the world, a region far along x; and boxes handed
    // to the region that reach past the world's bound or lie wholly outside it.
    auto* space = new Level(nullptr);
    // The space is given a half size of 9,000, and its region is expected to have 9,810, which is
    // 9 percent more. That is the largest box here that comes from an ordinary level and must pass
    // without being held to the bound.
    space->NewSpace(Vec2(9000, 9000));
    mWorld.AddRegion(space, IntVec3());
    auto* ground = new Level(nullptr);
    ground->NewTerrain(64, 64);
    // One raised sample decides the height of the whole box. The expected centre and half extent
    // of 10,010 make it reach from 0 to 20,020, which takes in the sample at 20,000. The dirty
    // rectangles are processed first, then the region's box is brought up to date from the level.
    ground->GetEditableTerrain()->SetHeight(10, 10, 20000);
    ground->GetEditableTerrain()->ProcessDirtyRects();
    mWorld.AddRegion(ground, IntVec3(100000, 0, 0));
    mWorld.GetRegion(1)->UpdateBoundingBox();
    auto* vast = new Level(nullptr);
    // One side is far too large and the other is not a number. The region keeps a box held at the
    // bound along x and with no extent along z, so neither value reaches the file.
    vast->NewSpace(Vec2(1e6f, nan));
    mWorld.AddRegion(vast, IntVec3(0, 0, 200000));
    mWorld.AddRegion("levels/along.lvl", IntVec3(), ABBox(Vec3(30000, 0, 0), Vec3(8000, 64, 64)), RegionId());
    mWorld.AddRegion("levels/wide.lvl", IntVec3(), ABBox(Vec3(), Vec3(5, 5, 5)), RegionId());
    mWorld.GetRegion(4)->SetBoundingBox(ABBox(Vec3(0, 100, 0), Vec3(1e6f, 10, 1e30f)));
    mWorld.AddRegion("levels/outside.lvl", IntVec3(), ABBox(Vec3(3e38f, 0, 0), Vec3(5, 5, 5)), RegionId());
    mWorld.AddRegion("levels/unknown.lvl", IntVec3(), ABBox(Vec3(0, nan, 0), Vec3(5, 5, 5)), RegionId());
    const ABBox expected[] = {
        ABBox(Vec3(), Vec3(9810, 0, 9810)),
        ABBox(Vec3(32, 10010, 32), Vec3(32, 10010, 32)),
        ABBox(Vec3(), Vec3(bound, 0, 0)),
        ABBox(Vec3(30000, 0, 0), Vec3(8000, 64, 64)),
        ABBox(Vec3(0, 100, 0), Vec3(bound, 10, bound)),
        // Not held: a region keeps the box it had, none at first.
        ABBox(),
        ABBox(),
    };
    ASSERT_EQ(mWorld.GetNumRegions(), int(std::size(expected)));
    // The loop compares y of the centre and the three half extents, within half a unit, because
    // the ground's box is computed from its terrain. IsValidBox is the same rule the loader's
    // refusals concern, so a box that passes here must not be refused when it is read back.
    for (int i = 0; i < mWorld.GetNumRegions(); ++i)
    {
        const ABBox& box = mWorld.GetRegion(i)->GetBoundingBox();
        EXPECT_TRUE(Region::IsValidBox(box)) << i;
        EXPECT_NEAR(box.center.y, expected[i].center.y, 0.5f) << i;
        EXPECT_NEAR(box.halfExtents.x, expected[i].halfExtents.x, 0.5f) << i;
        EXPECT_NEAR(box.halfExtents.y, expected[i].halfExtents.y, 0.5f) << i;
        EXPECT_NEAR(box.halfExtents.z, expected[i].halfExtents.z, 0.5f) << i;
    }
    EXPECT_TRUE(mEngine.LoggedAnywhere(
        "Region levels/wide.lvl: the box (0, 100, 0) +- (1e+06, 10, 1e+30) reaches past"));
    EXPECT_TRUE(mEngine.Logged("Region levels/outside.lvl: the box (3e+38, 0, 0)"));
    mWorld.SetFileName("boxes.wrl");
    ASSERT_TRUE(mWorld.Save());

    World fresh;
    EXPECT_TRUE(fresh.Load("boxes.wrl", false, false));
    ASSERT_EQ(fresh.GetNumRegions(), mWorld.GetNumRegions());
    for (int i = 0; i < fresh.GetNumRegions(); ++i)
    {
        const ABBox& saved = mWorld.GetRegion(i)->GetBoundingBox();
        const ABBox& loaded = fresh.GetRegion(i)->GetBoundingBox();
        // After the file the boxes are compared exactly: the floats are stored as their bits, so
        // nothing may be rounded or held a second time.
        EXPECT_EQ(loaded.center, saved.center) << i;
        EXPECT_EQ(loaded.halfExtents, saved.halfExtents) << i;
        EXPECT_EQ(fresh.GetRegion(i)->GetName(), mWorld.GetRegion(i)->GetName()) << i;
    }
    // Messages were not cleared since the regions were made, so this covers the building of the
    // world, the save and the load together.
    EXPECT_FALSE(mEngine.LoggedAnywhere("is refused"));
    fresh.Unload();
}

TEST(WorldFileNameTest, TheSectorDataFileIsNamedAfterTheWorldFileItself)
{
    struct Case
    {
        const char* world;
        const char* sectorData;
    };
    // The extension is what follows the last dot of the last path part, and both slash and
    // backslash separate parts. So "old.maps/w" has none and gains ".sd", "two.dots.wrl" loses
    // only ".wrl", and the dots of "./" and "../" are left alone.
    const Case cases[] = {
        {"keep.wrl", "keep.sd"},
        {"levels/x.map", "levels/x.sd"},
        {"w", "w.sd"},
        {"./w", "./w.sd"},
        {"./x", "./x.sd"},
        {"old.maps/w", "old.maps/w.sd"},
        {"old.maps\\w", "old.maps\\w.sd"},
        {"old.maps/w.wrl", "old.maps/w.sd"},
        {"a.b\\c.d/w", "a.b\\c.d/w.sd"},
        {"two.dots.wrl", "two.dots.sd"},
        {"../up/w.wrl", "../up/w.sd"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(World::GetSectorDataFileName(c.world), c.sectorData) << c.world;
    }
}

TEST_F(WorldFileTest, AFullDiskLeavesThePreviousWorldFile)
{
    mWorld.AddRegion("levels/a.lvl", IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(5, 5, 5)), RegionId());
    mWorld.SetFileName("full.wrl");
    ASSERT_TRUE(mWorld.Save());
    const std::string before = test::ReadFile(mFolder / "full.wrl");
    // A big icon makes the new file larger than the limit the child writes under.
    const std::string icon(64 * 1024, 'i');
    mWorld.GetRegion(0)->SetIcon(0, 1, 1, icon.data(), unsigned(icon.size()));

    // The save runs in a child process because a file size limit holds for the whole process and
    // would stay in force for later tests. The child has its own copy of the world, with the big
    // icon already set.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // Writing past the limit raises SIGXFSZ, whose default action ends the process. Ignored,
        // it makes the write fail with an error instead, which is what a save sees on a full disk.
        // The limit of 4,096 bytes is far below the 65,536 of the icon.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        // Leaves without running destructors, which would otherwise remove the scratch folder the
        // parent still needs. The codes are turned round: 0 means that the save failed as it
        // should.
        _exit(mWorld.Save() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save past the limit reported success";
    EXPECT_EQ(test::ReadFile(mFolder / "full.wrl"), before);
}

TEST_F(WorldFileTest, AWorldFileLongerThanAFileLengthIsNeitherReadNorSavedOver)
{
    mWorld.AddRegion("levels/a.lvl", IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(5, 5, 5)), RegionId());
    mWorld.SetFileName("huge.wrl");
    ASSERT_TRUE(mWorld.Save());
    const std::string image = test::ReadFile(mFolder / "huge.wrl");
    // The image at the start of a file just past 4 GiB: its length cut to 32 bits reads as it.
    const uint64_t size = (uint64_t(1) << 32) + image.size();
    if (!test::MakeSparseFile(mFolder / "huge.wrl", image, size))
    {
        GTEST_SKIP() << "the file system here cannot make a sparse file";
    }
    mEngine.Clear();
    World loaded;
    // Cut to 32 bits, the size is that of the image alone, so a reader that kept just those bits
    // would load a valid world and miss the rest. The load has to refuse by the full 64-bit size,
    // which its message also gives.
    EXPECT_FALSE(loaded.Load("huge.wrl", false, false));
    EXPECT_TRUE(mEngine.Logged("huge.wrl is " + std::to_string(size) + " bytes"));
    EXPECT_FALSE(loaded.Save());
    EXPECT_EQ(std::filesystem::file_size(mFolder / "huge.wrl"), size);
    // Refusal comes before any work on the file: its size is the same and no backup was made of
    // it.
    EXPECT_FALSE(std::filesystem::exists(mFolder / "huge.wrl.bak"));
    loaded.Unload();
}

// A name its sector data file shares ("w.sd" names "w.sd"): the world file would be replaced
// by the sector data at once, its regions gone.
TEST_F(WorldFileTest, AWorldNamedAsItsSectorDataFileIsNotSaved)
{
    mWorld.AddRegion("levels/a.lvl", IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(5, 5, 5)), RegionId());
    // Three spellings: the plain name, the same in capitals, and a name that is nothing but the
    // extension. The capitals are refused as well, so the comparison does not depend on case. The
    // folder stays empty, which shows that the check comes before anything is written.
    for (const char* name : {"w.sd", "W.SD", ".sd"})
    {
        SCOPED_TRACE(name);
        mEngine.Clear();
        mWorld.SetFileName(name);
        EXPECT_FALSE(mWorld.Save());
        EXPECT_TRUE(mEngine.Logged("names the file its sector data is written to"));
        EXPECT_TRUE(test::FolderNames(mFolder.Path()).empty());
    }
}

TEST_F(WorldFileTest, ASectorDataFileLongerThanAFileLengthIsNotTakenForAnEmptyOne)
{
    mWorld.AddRegion("levels/a.lvl", IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(5, 5, 5)), RegionId());
    mEngine.GetSectorDataManager().NewSectorData(kSectorName)->name = "the valley";
    mWorld.SetFileName("big.wrl");
    ASSERT_TRUE(mWorld.Save());
    mWorld.Unload();
    const std::string image = test::ReadFile(mFolder / "big.sd");
    // The image at the start of a file just past 4 GiB: it does not open, and opening it is
    // all that told an empty file from one.
    const uint64_t size = (uint64_t(1) << 32) + image.size();
    if (!test::MakeSparseFile(mFolder / "big.sd", image, size))
    {
        GTEST_SKIP() << "the file system here cannot make a sparse file";
    }
    World loaded;
    // The world itself still loads when its sector data does not open, and Load returns true. The
    // loss is remembered and comes up at the save, where writing the now empty records would
    // replace the large file.
    EXPECT_TRUE(loaded.Load("big.wrl", false, false));
    mEngine.Clear();
    EXPECT_FALSE(loaded.Save());
    EXPECT_TRUE(mEngine.Logged("would lose what its load left out"));
    EXPECT_EQ(std::filesystem::file_size(mFolder / "big.sd"), size);
    loaded.Unload();
}

TEST_F(WorldFileTest, AFileTooLongToReadIsLeftUnweighedAndNotSavedOver)
{
    // Files this world never read, each just past 4 GiB: weighing them would hold them whole.
    for (const char* name : {"huge.wrl", "huge.sd"})
    {
        SCOPED_TRACE(name);
        // Both names are removed at the start of each pass, so just one of the two large files is
        // there and the refusal can be put down to it. The world file and the sector data file are
        // each weighed on their own.
        std::filesystem::remove(mFolder / "huge.wrl");
        std::filesystem::remove(mFolder / "huge.sd");
        const uint64_t size = (uint64_t(1) << 32) + 16;
        if (!test::MakeSparseFile(mFolder / name, "WRL\x09", size))
        {
            GTEST_SKIP() << "the file system here cannot make a sparse file";
        }
        World world;
        world.AddRegion("levels/a.lvl", IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(5, 5, 5)), RegionId());
        world.SetFileName("huge.wrl");
        mEngine.Clear();
        EXPECT_FALSE(world.Save());
        EXPECT_TRUE(
            mEngine.Logged("is " + std::to_string(size) + " bytes, more than a file the engine reads"));
        EXPECT_EQ(std::filesystem::file_size(mFolder / name), size);
        world.Unload();
        InstanceGroupManager::Destroy();
    }
}

TEST_F(WorldFileTest, AGroupNameNoReaderTakesIsNotSavedOverTheWorld)
{
    // The longest name a reader takes saves and loads back; one byte more would read back as
    // damage and take every group after it, so the save fails and leaves the file it had.
    mWorld.AddRegion("levels/a.lvl", IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(5, 5, 5)), RegionId());
    InstanceGroupManager* groups = InstanceGroupManager::Get();
    groups->AddGroupAffiliation("Entities", nullptr);
    groups->CreateNewGroup();
    groups->CreateNewGroup();
    // The limit is 1,048,576 bytes, as the message below says. A name of that length must pass,
    // and one byte more, 1,048,577, must fail, so the two saves stand on either side of the
    // boundary.
    const std::string longest(kMaxBinaryStringLength, 'g');
    groups->GetGroup(0)->SetName(longest.c_str());
    groups->GetGroup(1)->SetName("after");
    mWorld.SetFileName("named.wrl");
    ASSERT_TRUE(mWorld.Save());
    const std::string before = test::ReadFile(mFolder / "named.wrl");

    groups->GetGroup(0)->SetName((longest + "g").c_str());
    EXPECT_FALSE(mWorld.Save());
    EXPECT_TRUE(mEngine.Logged("a string of 1048577 bytes is longer than the 1048576 a reader takes"));
    EXPECT_EQ(test::ReadFile(mFolder / "named.wrl"), before);

    // The manager still holds the overlong name. Without emptying it, the checks after the load
    // could be looking at the groups made above.
    InstanceGroupManager::Destroy();
    World fresh;
    ASSERT_TRUE(fresh.Load("named.wrl", false, false));
    groups = InstanceGroupManager::Get();
    ASSERT_EQ(groups->GetNumGroups(), 2);
    EXPECT_EQ(groups->GetGroup(0)->GetName(), longest);
    EXPECT_EQ(groups->GetGroup(1)->GetName(), "after");
    fresh.Unload();
}

TEST_F(WorldFileTest, SectorDataNoReaderTakesLeavesBothFilesAsTheyWere)
{
    mWorld.AddRegion("levels/a.lvl", IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(5, 5, 5)), RegionId());
    SectorData* name = mEngine.GetSectorDataManager().NewSectorData(kSectorName);
    name->name = "the valley";
    mWorld.SetFileName("pair.wrl");
    ASSERT_TRUE(mWorld.Save());
    const std::string world = test::ReadFile(mFolder / "pair.wrl");
    const std::string sectorData = test::ReadFile(mFolder / "pair.sd");

    // A new region for the world file, and a record name one byte longer than a reader takes.
    mWorld.AddRegion("levels/b.lvl", IntVec3(20, 0, 0), ABBox(Vec3(), Vec3(5, 5, 5)), RegionId());
    // The name is written into the record directly, and the record is inside the shared manager,
    // so the next save meets it. The new region makes sure the world file would differ as well: an
    // unchanged file then proves that it was not written.
    name->name.assign(kMaxBinaryStringLength + 1, 'n');
    EXPECT_FALSE(mWorld.Save());
    EXPECT_TRUE(mEngine.LoggedAnywhere("the sector data of pair.wrl could not be built"));
    EXPECT_EQ(test::ReadFile(mFolder / "pair.wrl"), world);
    EXPECT_EQ(test::ReadFile(mFolder / "pair.sd"), sectorData);
}

TEST_F(WorldFileTest, ASectorDataFileThatCannotBeReplacedLeavesTheWorldFileAsItWas)
{
    mWorld.AddRegion("levels/a.lvl", IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(5, 5, 5)), RegionId());
    mEngine.GetSectorDataManager().NewSectorData(kSectorName)->name = "the valley";
    mWorld.SetFileName("pair.wrl");
    ASSERT_TRUE(mWorld.Save());
    const std::string world = test::ReadFile(mFolder / "pair.wrl");
    // Something else took the sector data file's name: no rename can replace a full folder.
    std::filesystem::remove(mFolder / "pair.sd");
    // A folder that is not empty cannot be the target of a rename, so the sector data can be built
    // but not put in place. The world file, which could be replaced, then has to keep its old
    // content, or the pair would come from two different saves.
    std::filesystem::create_directories(mFolder / "pair.sd/inside");

    mWorld.AddRegion("levels/b.lvl", IntVec3(20, 0, 0), ABBox(Vec3(), Vec3(5, 5, 5)), RegionId());
    mEngine.Clear();
    EXPECT_FALSE(mWorld.Save());
    EXPECT_TRUE(mEngine.LoggedAnywhere("both are left as they were"));
    EXPECT_EQ(test::ReadFile(mFolder / "pair.wrl"), world);
    EXPECT_TRUE(std::filesystem::is_directory(mFolder / "pair.sd/inside"));
    // Only the two names are left. The failed save has to clear away its temporary files and any
    // backup it began.
    EXPECT_EQ(test::FolderNames(mFolder.Path()), (std::vector<std::string>{"pair.sd", "pair.wrl"}));
}

// A save killed between replacing the world file and its sector data: the next load finds the
// two files of one save, the new world file beside the new sector data, each backup the save
// before.
TEST_F(WorldFileTest, ASaveKilledBetweenItsTwoFilesLoadsAsTheFilesOfOneSave)
{
    mWorld.AddRegion("levels/a.lvl", IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(5, 5, 5)), RegionId());
    SectorDataManager& sectors = mEngine.GetSectorDataManager();
    sectors.NewSectorData(kSectorName)->name = "the old valley";
    mWorld.SetFileName("pair.wrl");
    ASSERT_TRUE(mWorld.Save());
    const std::string oldWorld = test::ReadFile(mFolder / "pair.wrl");
    const std::string oldSectors = test::ReadFile(mFolder / "pair.sd");
    mWorld.AddRegion("levels/b.lvl", IntVec3(20, 0, 0), ABBox(Vec3(), Vec3(5, 5, 5)), RegionId());
    sectors.GetSectorData(kSectorName, 0u)->name = "the new valley";

    // The child carries the changed world into a save and is to be killed in it, while the parent
    // goes on to look at the files. The parent's own world is not saved again.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // Ends the process as it renames a file onto pair.sd. The exit line after it is reached
        // only when that does not happen, and then the check for SIGKILL in the parent fails.
        const test::KilledRename kill(mFolder / "pair.sd");
        _exit(mWorld.Save() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // Confirms the state the test is about before going on: the world file is new and the sector
    // data is still old. A save that replaced them in the other order would stop the test here.
    ASSERT_NE(test::ReadFile(mFolder / "pair.wrl"), oldWorld) << "the world file was not replaced";
    ASSERT_EQ(test::ReadFile(mFolder / "pair.sd"), oldSectors);
    // The parent's managers still hold "the new valley" from before the fork. They are emptied so
    // that finding the name after the load proves that it came from disk.
    InstanceGroupManager::Destroy();
    sectors.Unload();

    World fresh;
    ASSERT_TRUE(fresh.Load("pair.wrl", false, false));
    EXPECT_EQ(fresh.GetNumRegions(), 2);
    ASSERT_NE(sectors.GetSectorData(kSectorName, 0u), nullptr);
    EXPECT_EQ(sectors.GetSectorData(kSectorName, 0u)->name, "the new valley");
    // Each backup has the content from before the interrupted save. Finishing the pair at the load
    // must not put the new content, or the half-finished state, in their place.
    EXPECT_EQ(test::ReadFile(mFolder / "pair.wrl.bak"), oldWorld);
    EXPECT_EQ(test::ReadFile(mFolder / "pair.sd.bak"), oldSectors);
    for (const std::string& name : test::FolderNames(mFolder.Path()))
    {
        EXPECT_TRUE(name.find(".tmp.") == std::string::npos && name.find(".replace.") == std::string::npos)
            << name << " was left";
    }
    fresh.Unload();
}

TEST_F(WorldFileTest, AWorldOpensWhateverOfItsSectorDataReadsAndIsNotSavedOverIt)
{
    for (const char* name : {"levels/a.lvl", "levels/b.lvl", "levels/c.lvl"})
    {
        mWorld.AddRegion(name, IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(5, 5, 5)), RegionId());
    }
    SectorDataManager& sectors = mEngine.GetSectorDataManager();
    sectors.NewSectorData(kSectorFog)->name = "valley fog";
    // Blocks 0 to 5 as they stand now, and where the climate block starts after them.
    BinaryWriter head;
    sectors.Save(head);
    // Each kind has a block, and an empty block is 8 bytes. The first save was made before there
    // were climate or later records, so the blocks from climate on are empty at its end, and
    // taking 8 bytes off for each of them gives where climate starts. Records added later to these
    // kinds do not move that point.
    const size_t climateAt = head.GetLength() - 8 * (kNumSectorKinds - kSectorClimate);
    sectors.NewSectorData(kSectorClimate)->name = "dry";
    sectors.NewSectorData(kSectorChallenge)->name = "trial";
    mWorld.SetFileName("sectors.wrl");
    ASSERT_TRUE(mWorld.Save());
    sectors.Unload();
    const std::string world = test::ReadFile(mFolder / "sectors.wrl");
    const std::string saved = test::ReadFile(mFolder / "sectors.sd");
    // Guards the computed offset: the climate block must begin with its version, 2, as a
    // little-endian word. The next lines change that byte to 1 to make a block of an older
    // version.
    ASSERT_EQ(saved.substr(climateAt, 4), std::string("\x02\0\0\0", 4));
    std::string oldClimate = saved;
    oldClimate[climateAt] = 1;

    struct Case
    {
        const char* what;
        bool present;
        std::string bytes;
        int records; // fog, climate and challenge records read
        bool savesOver;
        const char* logged; // null: nothing about the sector data
    };
    // Reading goes block by block and stops at the first that does not read. With the last byte
    // gone, challenge is lost and 2 of 3 records remain; with an older climate block, challenge
    // after it is lost too and just the fog is left. The missing and the empty file count as
    // complete, since they hold nothing a save could destroy.
    const Case cases[] = {
        {"as saved", true, saved, 3, true, nullptr},
        {"no sector data yet", false, "", 0, true, nullptr},
        // The challenge block, the last, is cut short; the kinds before it read.
        {"cut by one byte", true, saved.substr(0, saved.size() - 1), 2, false, "sectors.sd after what read"},
        {"a version-1 climate block", true, oldClimate, 1, false, "sectors.sd after what read"},
        {"of a foreign version", true, std::string("\x07\0\0\0\x0e\0\0\0", 8), 0, false,
         "sectors.sd after what read"},
        // Nothing was in it to lose.
        {"empty", true, "", 0, true, "sectors.sd is empty"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::remove((mFolder / "sectors.sd").c_str());
        std::remove((mFolder / "copy.wrl").c_str());
        std::remove((mFolder / "copy.sd").c_str());
        WriteBytes("sectors.wrl", world);
        if (c.present)
        {
            WriteBytes("sectors.sd", c.bytes);
        }
        mEngine.Clear();
        World fresh;
        EXPECT_TRUE(fresh.Load("sectors.wrl", false, false));
        EXPECT_EQ(fresh.GetNumRegions(), 3);
        // The sum is over the three kinds that were given a record, so it equals the number of
        // records that survived the damage.
        EXPECT_EQ(sectors.GetNumSectorData(kSectorFog) + sectors.GetNumSectorData(kSectorClimate) +
                      sectors.GetNumSectorData(kSectorChallenge),
                  c.records);
        if (c.logged != nullptr)
        {
            EXPECT_TRUE(mEngine.LoggedAnywhere(c.logged));
        }

        // Over its own files: refused while they hold what the load left out.
        EXPECT_EQ(fresh.Save(), c.savesOver);
        EXPECT_EQ(mEngine.Logged("saving over sectors.wrl would lose what its load left out (the sector "
                                 "data of sectors.sd after what read)"),
                  !c.savesOver);
        // True whether or not the save went through: a refusal leaves the file alone, and a save
        // that succeeds writes the same regions again.
        EXPECT_EQ(test::ReadFile(mFolder / "sectors.wrl"), world);
        if (!c.savesOver)
        {
            EXPECT_EQ(test::ReadFile(mFolder / "sectors.sd"), c.bytes);
        }
        // Under another name the world and what it read are written, and read back whole.
        fresh.SetFileName("copy.wrl");
        // The loss belongs to the files that were loaded, not to the world. Saving under a name
        // where nothing is lost has to work, and the copy then holds as many records as were read.
        EXPECT_TRUE(fresh.Save());
        fresh.Unload();
        mEngine.Clear();
        World copy;
        EXPECT_TRUE(copy.Load("copy.wrl", false, false));
        EXPECT_EQ(copy.GetNumRegions(), 3);
        EXPECT_EQ(sectors.GetNumSectorData(kSectorFog) + sectors.GetNumSectorData(kSectorClimate) +
                      sectors.GetNumSectorData(kSectorChallenge),
                  c.records);
        copy.Unload();
    }
}

// A world built in memory, or read from another file, named after a file it never read: the
// file is replaced only when it holds nothing the save would not write back.
TEST_F(WorldFileTest, AWorldFileThisWorldNeitherReadNorWroteIsWeighedBeforeItIsReplaced)
{
    // Icons and groups are added only when given, so a plain list of names makes a file without
    // those chunks.
    const auto worldWith = [](std::initializer_list<const char*> names, const std::string& icons = "",
                              const std::string& groups = "")
    {
        WorldFileWriter file(9);
        WorldFileWriter::Region region;
        for (const char* name : names)
        {
            region.name = name;
            file.AddRegion(region);
        }
        if (!icons.empty())
        {
            file.SetIcons(icons);
        }
        if (!groups.empty())
        {
            file.SetInstanceGroups(groups);
        }
        return file.Build();
    };
    // The manager's block: its version, the count, then one group of version 1 named "keep" of
    // no type and no members.
    const std::string keepGroup = Hex("00000000 01000000  01000000 04000000 6b656570 00000000 00000000");
    const std::string icon = WorldFileWriter::IconRecord(7, 2, 2, "icon");
    // Two regions, the second's record stopping after its name, inside a regions chunk whose
    // length is that of what it holds; the name long enough that the count fits what is left.
    const auto secondRegionCut = [&]
    {
        // Joins two files' measurements: the chunk of a one-region file shows how long the count
        // and the first record are, and the two-region file is then cut after the second name.
        // Both use the same first region, so its record has the same length in each.
        const std::string longName = "levels/" + std::string(64, 'b') + ".lvl";
        const std::string one = worldWith({"levels/a.lvl"});
        std::string two = worldWith({"levels/a.lvl", longName.c_str()});
        const auto regionsChunk = [](const std::string& file)
        {
            // Starts after the 4 header bytes and steps from one chunk to the next by 8 bytes of
            // identifier and length plus the payload. It returns the position of the chunk's
            // header, not of its payload, so 8 is added where the payload is meant.
            for (size_t at = 4; at + 8 <= file.size();)
            {
                uint32_t id = 0;
                uint32_t length = 0;
                std::memcpy(&id, file.data() + at, 4);
                std::memcpy(&length, file.data() + at + 4, 4);
                if (id == 19)
                {
                    return std::make_pair(at, length);
                }
                at += 8 + length;
            }
            return std::make_pair(size_t(0), uint32_t(0));
        };
        const auto [at, length] = regionsChunk(two);
        // The chunk of the one-region file, then 4 bytes of length word and the 75 bytes of the
        // long name, so 79 more than one region takes. The length word is rewritten to this value
        // below, while the count inside still says two. The chunk is whole by its length, but its
        // second record is not.
        const uint32_t cut = regionsChunk(one).second + 4 + uint32_t(longName.size());
        EXPECT_LT(cut, length);
        two.erase(at + 8 + cut, length - cut);
        std::memcpy(two.data() + at + 4, &cut, 4);
        return two;
    };
    MapWriter map(8);
    MapWriter::Region mapRegion;
    mapRegion.name = "levels/a.lvl";
    map.AddRegion(mapRegion);
    ASSERT_TRUE(map.WriteFiles(mFolder.Path(), "held.map"));
    const std::string mapBytes = test::ReadFile(mFolder / "held.map");
    struct Case
    {
        const char* what;
        std::string held;    // empty: no file there
        const char* refusal; // null: the save replaces the file
        const char* group;   // the name of the world's one group; null: it has none
        bool icon;           // whether the world's region has the icon
    };
    // What matters is what the file on disk would lose. Fewer regions than the world is no loss; a
    // region, icon or group the world lacks is. Groups are matched by id as well as by name, so a
    // group called "keep" with a different id is still refused, and bytes that cannot be read
    // count as a loss because their content is unknown.
    const Case cases[] = {
        {"no file there", "", nullptr, nullptr, false},
        {"the same region", worldWith({"levels/a.lvl"}), nullptr, nullptr, false},
        {"fewer regions than the world", worldWith({}), nullptr, nullptr, false},
        {"a region the world lacks", worldWith({"levels/a.lvl", "levels/b.lvl"}), "its region levels/b.lvl",
         nullptr, false},
        {"a map", mapBytes, "a map's levels and images", nullptr, false},
        {"bytes that do not read", "WRL\x09 and then nothing a reader takes", "bytes that do not read",
         nullptr, false},
        {"a region cut short inside a whole chunk", secondRegionCut(), "bytes that do not read", nullptr,
         false},
        // Icons and instance groups
        {"an instance group the world lacks", worldWith({"levels/a.lvl"}, "", keepGroup),
         "its instance group keep", "another", false},
        {"the instance group the world holds", worldWith({"levels/a.lvl"}, "", keepGroup), nullptr, "keep",
         false},
        {"instance groups cut short", worldWith({"levels/a.lvl"}, "", Hex("00000000 02000000 01000000")),
         "its instance groups", "keep", false},
        {"an instance group of no name, of an id the world lacks",
         worldWith({"levels/a.lvl"}, "", GroupBlock({GroupRecord("", 9, "records/unnamed-member.dbr")})),
         "an instance group of no name", "keep", false},
        {"an instance group of the name of the world's, of another id",
         worldWith({"levels/a.lvl"}, "", GroupBlock({GroupRecord("keep", 9, "records/theirs.dbr")})),
         "its instance group keep, of an id no group of this world has", "keep", false},
        {"a record of version 0, which holds nothing",
         worldWith({"levels/a.lvl"}, "", Hex("00000000 01000000 00000000")), nullptr, nullptr, false},
        {"an icon the world's region lacks", worldWith({"levels/a.lvl"}, icon),
         "the icon of its region levels/a.lvl", nullptr, false},
        {"the icon the world's region holds", worldWith({"levels/a.lvl"}, icon), nullptr, nullptr, true},
        {"a record of no icon and no groups",
         worldWith({"levels/a.lvl"}, WorldFileWriter::IconRecord(0, 0, 0, ""), Hex("00000000 00000000")),
         nullptr, nullptr, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(mFolder / "held.wrl");
        if (!c.held.empty())
        {
            WriteBytes("held.wrl", c.held);
        }
        World world;
        world.AddRegion("levels/a.lvl", IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(5, 5, 5)), RegionId());
        if (c.icon)
        {
            // Gives the region the same icon as the record built above: 7, 2 by 2, and the 4 bytes
            // of "icon". Only a match lets the save replace the file.
            world.GetRegion(0)->SetIcon(7, 2, 2, "icon", 4);
        }
        if (c.group != nullptr)
        {
            InstanceGroupManager::Get()->AddGroupAffiliation("Entities", nullptr);
            InstanceGroupManager::Get()->CreateNewGroup();
            InstanceGroupManager::Get()->GetGroup(0)->SetName(c.group);
        }
        world.SetFileName("held.wrl");
        mEngine.Clear();
        EXPECT_EQ(world.Save(), c.refusal == nullptr);
        if (c.refusal != nullptr)
        {
            EXPECT_TRUE(mEngine.Logged(c.refusal));
            // The refused file is compared byte for byte, since a refusal must not rewrite it even
            // in an equivalent form.
            EXPECT_EQ(test::ReadFile(mFolder / "held.wrl"), c.held);
        }
        else
        {
            // Once written, the file is the world's own: fewer regions save over it.
            world.AddRegion("levels/b.lvl", IntVec3(20, 0, 0), ABBox(Vec3(), Vec3(5, 5, 5)), RegionId());
            ASSERT_TRUE(world.Save());
            // The file now holds two regions and the world one. For a file of unknown origin that
            // would be refused; here it is allowed because this world wrote the second region
            // itself.
            world.RemoveRegion(1);
            EXPECT_TRUE(world.Save());
        }
        world.Unload();
        // Groups made for one case are not the world's alone but the manager's, and would
        // otherwise count as held in the next.
        InstanceGroupManager::Destroy();
    }
}

// A pipe cannot be weighed without waiting on whatever writes to it: it is refused at once, and
// stays.
TEST_F(WorldFileTest, APipeAtAFileTheSaveWouldReplaceIsRefusedWithoutWaitingOnIt)
{
    for (const char* name : {"pipe.wrl", "pipe.sd"})
    {
        SCOPED_TRACE(name);
        const std::filesystem::path pipe = mFolder / name;
        // Nothing has the pipe open for writing, so an ordinary open for reading would block and
        // the test would hang. The save has to recognise the kind of file before it opens it.
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        mEngine.Clear();
        World world;
        world.AddRegion("levels/a.lvl", IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(5, 5, 5)), RegionId());
        world.SetFileName("pipe.wrl");
        EXPECT_FALSE(world.Save());
        // The name in the message is the pipe's own, so in the second pass the refusal must come
        // from the sector data file although the world is saved as pipe.wrl.
        EXPECT_TRUE(mEngine.Logged(std::string(name) + ", which this world did not read, cannot be read"));
        EXPECT_TRUE(std::filesystem::is_fifo(pipe));
        world.Unload();
        // The other two removals cover the file a save would have written beside the pipe. The
        // next pass makes its pipe under one of these names, and mkfifo fails where something
        // exists.
        std::filesystem::remove(pipe);
        std::filesystem::remove(mFolder / "pipe.wrl");
        std::filesystem::remove(mFolder / "pipe.sd");
    }
}

// The bytes this process has had from read calls so far; -1 where the system does not say.
long long BytesReadSoFar()
{
    // Reads pairs of a name and a number until the wanted one is found. Where the file does not
    // exist the first read fails at once, and -1 tells the caller that there is nothing to
    // measure.
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = -1;
    while (io >> key >> value)
    {
        if (key == "rchar:")
        {
            return value;
        }
    }
    return -1;
}

// A file of a gigabyte at the name, nearly all of it a hole: weighing it reads no more of it than
// its reader reaches, which is its header, rather than copying it into memory whole (which, where
// memory is short, ended the save in a failed allocation).
TEST_F(WorldFileTest, AHugeFileAtTheNameIsWeighedWithoutBeingReadWhole)
{
    const uint64_t size = uint64_t(1) << 30;
    if (!test::MakeSparseFile(mFolder / "huge.wrl", std::string(64, '\0'), size))
    {
        GTEST_SKIP() << "the file system here cannot make a sparse file";
    }
    const long long before = BytesReadSoFar();
    if (before < 0)
    {
        GTEST_SKIP() << "the system does not say how much this process read";
    }
    World world;
    world.AddRegion("levels/a.lvl", IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(5, 5, 5)), RegionId());
    world.SetFileName("huge.wrl");
    mEngine.Clear();
    EXPECT_FALSE(world.Save());
    EXPECT_TRUE(mEngine.Logged("bytes that do not read as a world file"));
    // The allowance of 16 MiB is small beside the file's gigabyte, so reading it whole cannot
    // pass, and it still leaves room for the ordinary reads of a save. The counter covers the
    // process, and the difference of two readings leaves out what was read before.
    EXPECT_LT(BytesReadSoFar() - before, 16ll << 20);
    // The size is unchanged, so the sparse file was neither replaced nor cut short.
    EXPECT_EQ(std::filesystem::file_size(mFolder / "huge.wrl"), size);
    world.Unload();
}

TEST_F(WorldFileTest, AWorldReadFromAnArchiveWeighsTheFolderFilesItsSaveWouldReplace)
{
    const auto worldWith = [](std::initializer_list<const char*> names)
    {
        WorldFileWriter file(9);
        WorldFileWriter::Region region;
        for (const char* name : names)
        {
            region.name = name;
            file.AddRegion(region);
        }
        return file.Build();
    };
    // A sector data file of one record of each kind, as a save writes it.
    for (unsigned kind = 0; kind < kNumSectorKinds; ++kind)
    {
        // One record of each kind makes a sector data file with something in each block. The save
        // of this otherwise empty world is a way to get those bytes as the engine itself writes
        // them.
        mEngine.GetSectorDataManager().NewSectorData(kind)->name = "a record";
    }
    mWorld.SetFileName("records.wrl");
    ASSERT_TRUE(mWorld.Save());
    mWorld.Unload();
    const std::string records = test::ReadFile(mFolder / "records.sd");
    // The bytes have been kept, so the manager is emptied and the cases begin without records of
    // their own.
    mEngine.GetSectorDataManager().Unload();
    const std::string one = worldWith({"levels/a.lvl"});
    const std::string two = worldWith({"levels/a.lvl", "levels/b.lvl"});
    // The archive comes first: its copies of worlds/w.wrl and worlds/w.sd are the ones read, the
    // folder's the ones a save writes.
    const std::filesystem::path archive = mFolder / "worlds.arc";
    std::filesystem::create_directories(mFolder / "worlds");
    struct Case
    {
        const char* what;
        std::string world;   // the archive's world file
        std::string sectors; // the archive's sector data; empty: an empty file
        std::string folderWorld;
        std::string folderSectors; // empty: none
        const char* refusal;       // null: the save goes through
    };
    // The load reads the archive, but the save writes into the folder, so the folder's files are
    // ones the world has not seen. They are weighed like a stranger's: equal or smaller content
    // may be replaced, and a further region or record may not. In the last two cases the load
    // itself was incomplete, and that alone is enough for a refusal.
    const Case cases[] = {
        // A save that replaces nothing the world would miss
        {"nothing in the folder", one, "", "", "", nullptr},
        {"the archive's world in the folder", one, records, one, records, nullptr},
        {"fewer regions in the folder", two, "", one, "", nullptr},
        // Folder files the load never read
        {"a region in the folder the archive's world lacks", one, "", two, "", "its region levels/b.lvl"},
        {"sector records in the folder the archive's empty file lacks", one, "", "", records,
         "would lose what it holds"},
        // A load from the archive that left something out
        {"an archive world that does not read", "WRL\x09 and nothing a reader takes", "", "", "",
         "would lose what its load left out"},
        {"archive sector data that does not read, the folder's whole", one, records + "another block", "",
         records, "would lose what its load left out"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ArchiveWriter writer;
        writer.AddFile("w.wrl", c.world);
        writer.AddFile("w.sd", c.sectors);
        ASSERT_TRUE(writer.WriteFile(archive.string()));
        for (const char* name : {"worlds/w.wrl", "worlds/w.sd"})
        {
            std::filesystem::remove(mFolder / name);
        }
        if (!c.folderWorld.empty())
        {
            WriteBytes("worlds/w.wrl", c.folderWorld);
        }
        if (!c.folderSectors.empty())
        {
            WriteBytes("worlds/w.sd", c.folderSectors);
        }
        FileSystem files;
        // The archive is added first and therefore answers first for a name that both sources
        // have. Swapping the two lines would make the load read the folder's copies, and the cases
        // would no longer test unread files.
        ASSERT_TRUE(files.AddSourceArchive(FileSystem::kPartitionMain, archive.string(), nullptr, false));
        ASSERT_TRUE(files.AddSource(FileSystem::kPartitionMain, mFolder.Path(), "", false, false, false));
        mEngine.SetFileSystem(&files);
        World world;
        // The result is left unchecked because one case loads a world that does not read. The save
        // is what the case is about.
        world.Load("worlds/w.wrl", false, false);
        mEngine.Clear();
        EXPECT_EQ(world.Save(), c.refusal == nullptr);
        if (c.refusal != nullptr)
        {
            EXPECT_TRUE(mEngine.Logged(c.refusal));
            // A refused save must not create a file where there was none, nor remove one that was
            // there.
            EXPECT_EQ(std::filesystem::exists(mFolder / "worlds/w.wrl"), !c.folderWorld.empty());
            EXPECT_EQ(std::filesystem::exists(mFolder / "worlds/w.sd"), !c.folderSectors.empty());
            if (!c.folderWorld.empty())
            {
                EXPECT_EQ(test::ReadFile(mFolder / "worlds/w.wrl"), c.folderWorld) << "left as it was";
            }
            if (!c.folderSectors.empty())
            {
                EXPECT_EQ(test::ReadFile(mFolder / "worlds/w.sd"), c.folderSectors) << "left as it was";
            }
        }
        world.Unload();
        InstanceGroupManager::Destroy();
        mEngine.GetSectorDataManager().Unload();
        // The file system above belongs to this pass and is destroyed at its end. The engine is
        // given the fixture's again while that one still exists.
        mEngine.SetFileSystem(&mFiles);
    }
}
TEST_F(WorldFileTest, FilesALoadDidNotReadAreNotSavedOver)
{
    WorldFileWriter world(9);
    WorldFileWriter::Region region;
    for (const char* name : {"levels/a.lvl", "levels/far.lvl"})
    {
        region.name = name;
        // A centre of 3e38 makes the loader refuse the second region, so the world ends up with
        // one region fewer than its file.
        region.center = std::string(name) == "levels/far.lvl" ? Vec3(3e38f, 0, 0) : Vec3();
        world.AddRegion(region);
    }
    MapWriter map(8);
    MapWriter::Region mapRegion;
    mapRegion.name = "levels/a.lvl";
    map.AddRegion(mapRegion);
    ASSERT_TRUE(map.WriteFiles(mFolder.Path(), "kept.map"));
    const std::string mapBytes = test::ReadFile(mFolder / "kept.map");

    struct Case
    {
        const char* what;
        const char* file;
        std::string bytes; // empty: as written above
        const char* lost;
    };
    // Four ways for a load to leave something out: a refused region, a file of another kind, one
    // too short for a header, and a map whose levels and images the world does not take over. Each
    // names what would be lost. The map's bytes are on disk already, so its entry is empty and
    // nothing is written for it.
    const Case cases[] = {
        {"a world file that lost a region", "lost.wrl", world.Build(),
         "the regions of lost.wrl that were refused or cut short"},
        {"a file of another kind", "other.wrl", "WRX\x09 and more", "all of other.wrl, which is neither"},
        {"a file too short for a header", "short.wrl", "WR", "all of short.wrl, which did not read"},
        {"a map file", "kept.map", "", "the levels, images and game chunks of map file kept.map"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (!c.bytes.empty())
        {
            WriteBytes(c.file, c.bytes);
        }
        const std::string before = test::ReadFile(mFolder / c.file);
        mEngine.Clear();
        World loaded;
        // Some of these loads fail and others only come up short. The world must remember the loss
        // in both, so the result is not looked at here.
        loaded.Load(c.file, false, false);
        EXPECT_FALSE(loaded.Save());
        EXPECT_TRUE(mEngine.Logged(std::string("would lose what its load left out (") + c.lost));
        EXPECT_EQ(test::ReadFile(mFolder / c.file), before);
        // A name of its own each time: a file another case's world wrote holds its regions.
        loaded.SetFileName(std::string("elsewhere-") + c.file);
        EXPECT_TRUE(loaded.Save());
        loaded.Unload();
    }
    EXPECT_EQ(test::ReadFile(mFolder / "kept.map"), mapBytes);
}

TEST_F(WorldFileTest, EverySpellingOfAFileALoadLeftSomethingOutOfIsRefused)
{
    // A world of three regions and thirteen sector records, one of each kind but the last.
    for (const char* name : {"levels/a.lvl", "levels/b.lvl", "levels/c.lvl"})
    {
        mWorld.AddRegion(name, IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(5, 5, 5)), RegionId());
    }
    SectorDataManager& sectors = mEngine.GetSectorDataManager();
    // Every kind before climate gets its record first, and the file's length is measured with the
    // remaining blocks still empty. The second loop then fills the kinds from climate up to, but
    // not including, challenge.
    for (unsigned kind = 0; kind < kSectorClimate; ++kind)
    {
        sectors.NewSectorData(kind)->name = "before the climate";
    }
    BinaryWriter head;
    sectors.Save(head);
    // The empty blocks at the end take 8 bytes each, so this steps back over them to the first
    // byte of the climate block. Setting that byte to 1 below makes an older version of it, at
    // which the reading stops.
    const size_t climateAt = head.GetLength() - 8 * (kNumSectorKinds - kSectorClimate);
    for (unsigned kind = kSectorClimate; kind < kSectorChallenge; ++kind)
    {
        sectors.NewSectorData(kind)->name = "from the climate on";
    }
    mWorld.SetFileName("keep.wrl");
    ASSERT_TRUE(mWorld.Save());
    mWorld.Unload();
    const std::string world = test::ReadFile(mFolder / "keep.wrl");
    const std::string sectorData = test::ReadFile(mFolder / "keep.sd");
    std::string oldClimate = sectorData;
    oldClimate[climateAt] = 1;
    WorldFileWriter lostRegion(9);
    WorldFileWriter::Region region;
    for (const char* name : {"levels/a.lvl", "levels/far.lvl"})
    {
        region.name = name;
        region.center = std::string(name) == "levels/far.lvl" ? Vec3(3e38f, 0, 0) : Vec3();
        lostRegion.AddRegion(region);
    }
    MapWriter map(8);
    MapWriter::Region mapRegion;
    for (const char* name : {"levels/a.lvl", "levels/b.lvl"})
    {
        mapRegion.name = name;
        mapRegion.level = "LVL\x0f and the rest of a level";
        map.AddRegion(mapRegion);
    }

    struct Form
    {
        const char* what;
        const char* stem; // the files are stem + ".wrl" or ".map", and stem + ".sd"
        std::string file; // the world or map file
        std::string sd;   // empty: none
        bool lossInSd;    // else in the world or map file
    };
    // The first two lose something in the sector data file, the last two in the world or map file
    // itself. That decides which of the names below are refused.
    const Form forms[] = {
        {"a sector data file with an older climate block", "keep", world, oldClimate, true},
        {"a sector data file cut by a byte", "keep", world, sectorData.substr(0, sectorData.size() - 1),
         true},
        {"a world file that lost a region", "keep", lostRegion.Build(), sectorData, false},
        {"a map file", "kept", map.Build(), "", false},
    };
    for (const Form& form : forms)
    {
        const std::string stem = form.stem;
        const std::string ext = stem == "kept" ? ".map" : ".wrl";
        const std::string upperStem = stem == "kept" ? "KEPT" : "KEEP";
        const std::string upperExt = stem == "kept" ? ".MAP" : ".WRL";
        struct Spelling
        {
            std::string name;
            bool sameFile; // names the file loaded, not only the sector data file beside it
        };
        // Capitals, a leading "./" and a leading ".\" still name the file that was loaded. The
        // last two name a different world file, but their sector data file is again keep.sd,
        // because the name is formed from the part before the extension.
        const Spelling spellings[] = {
            {stem + ext, true},
            {char(stem[0] - 'a' + 'A') + stem.substr(1) + ext, true},
            {upperStem + upperExt, true},
            {"./" + stem + ext, true},
            {".\\" + upperStem + ext, true},
            {stem, false},
            {stem + ".world", false},
        };
        for (const Spelling& spelling : spellings)
        {
            SCOPED_TRACE(std::string(form.what) + ", saved as " + spelling.name);
            for (const std::string& name :
                 {stem + ".wrl", stem + ".map", stem + ".sd", stem, stem + ".world"})
            {
                // Any of these may have been written by the spelling tried before. Left in place,
                // it would be weighed by the next save and could change its outcome.
                std::remove((mFolder / name).c_str());
            }
            WriteBytes(stem + ext, form.file);
            if (!form.sd.empty())
            {
                WriteBytes(stem + ".sd", form.sd);
            }
            mEngine.Clear();
            World loaded;
            loaded.Load((stem + ext).c_str(), false, false);
            loaded.SetFileName(spelling.name);
            // A loss in the sector data refuses all seven names, since they lead to the same
            // sector data file. A loss in the world file refuses only the five that name that
            // file; "keep" and "keep.world" may then be saved.
            const bool refused = form.lossInSd || spelling.sameFile;
            EXPECT_EQ(loaded.Save(), !refused);
            EXPECT_EQ(mEngine.Logged("would lose what its load left out"), refused);
            // Holds for the permitted saves too: those went to another name, so the file the world
            // was loaded from stays as it was.
            EXPECT_EQ(test::ReadFile(mFolder / (stem + ext)), form.file);
            // A map keeps its sector data inside: a world saved from it writes its own file.
            if (!form.sd.empty() || refused)
            {
                EXPECT_EQ(test::ReadFile(mFolder / (stem + ".sd")), form.sd);
            }
            // The sector data manager's own save over the file its load read in part refuses too.
            if (form.lossInSd)
            {
                std::string sdPath;
                // Turns the name into the path a save would write, so the manager is asked about
                // the same file by the same spelling. It has to refuse by itself, without the
                // world's check in front of it.
                ASSERT_TRUE(World::GetWritePath(World::GetSectorDataFileName(spelling.name), sdPath));
                EXPECT_FALSE(mEngine.GetSectorDataManager().Save(sdPath.c_str())) << sdPath;
                EXPECT_TRUE(mEngine.Logged("was read only in part"));
                EXPECT_EQ(test::ReadFile(mFolder / (stem + ".sd")), form.sd);
            }
            if (!refused)
            {
                World again;
                EXPECT_TRUE(again.Load(spelling.name.c_str(), false, false));
                // The map gives two regions. The world file held two as well, but one was refused
                // for its centre, so one is what the new file has.
                EXPECT_EQ(again.GetNumRegions(), stem == "kept" ? 2 : 1);
                again.Unload();
            }
            loaded.Unload();
        }
    }
}

// A world file's chunks, in file order.
struct FileChunk
{
    // The length is not stored here: it is the payload's size. That lets a test change the payload
    // and have the right length written for it later.
    uint32_t id;
    std::string payload;
};

// Steps through a file from after its 4 header bytes and ends when fewer than 8 bytes are left for
// a chunk header. A length that reaches past the end gives the bytes there are, because substr
// stops at the end of the string; the next position then lies beyond it and the loop ends.
std::vector<FileChunk> SplitChunks(const std::string& file)
{
    std::vector<FileChunk> chunks;
    for (size_t at = 4; at + 8 <= file.size();)
    {
        uint32_t id = 0;
        uint32_t length = 0;
        std::memcpy(&id, file.data() + at, 4);
        std::memcpy(&length, file.data() + at + 4, 4);
        chunks.push_back({id, file.substr(at + 8, length)});
        at += 8 + length;
    }
    return chunks;
}

// The header and the chunks, the one named `last` moved to the end and cut `cut` bytes into its
// payload (its length word still claims the whole).
std::string JoinChunks(const std::string& file, const std::vector<FileChunk>& chunks, uint32_t last,
                       size_t cut)
{
    std::string out = file.substr(0, 4);
    std::string end;
    for (const FileChunk& chunk : chunks)
    {
        // Taken from the whole payload before the cut, so the word claims more than follows. The
        // cut chunk goes last because anything after it would be read as the rest of its payload,
        // and the damage would not show as a short file.
        const uint32_t length = uint32_t(chunk.payload.size());
        std::string bytes(reinterpret_cast<const char*>(&chunk.id), 4);
        bytes.append(reinterpret_cast<const char*>(&length), 4);
        bytes += chunk.id == last ? chunk.payload.substr(0, cut) : chunk.payload;
        (chunk.id == last ? end : out) += bytes;
    }
    return out + end;
}

// The header and the chunks as given, each with its length.
std::string JoinAll(const std::string& file, const std::vector<FileChunk>& chunks)
{
    std::string out = file.substr(0, 4);
    for (const FileChunk& chunk : chunks)
    {
        const uint32_t length = uint32_t(chunk.payload.size());
        out.append(reinterpret_cast<const char*>(&chunk.id), 4);
        out.append(reinterpret_cast<const char*>(&length), 4);
        out += chunk.payload;
    }
    return out;
}

// The payload with the count word at `offset` replaced.
std::string WithCount(std::string payload, uint32_t count, size_t offset = 0)
{
    // Overwrites four bytes in place, leaving the size alone. The default offset is right for
    // payloads that begin with their count; group blocks have a version word first, so their count
    // is at offset 4. The payload must hold four bytes from the offset on.
    std::memcpy(payload.data() + offset, &count, 4);
    return payload;
}

TEST_F(WorldFileTest, WhatALoadCouldNotReadIsNotSavedOver)
{
    // Three regions with an icon each, two quest files, forty groups and thirteen sector records.
    for (const char* name : {"levels/a.lvl", "levels/b.lvl", "levels/c.lvl"})
    {
        mWorld.AddRegion(name, IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(5, 5, 5)), RegionId());
        const std::string icon = std::string("icon of ") + name;
        mWorld.GetRegion(mWorld.GetNumRegions() - 1)->SetIcon(7, 4, 2, icon.data(), unsigned(icon.size()));
    }
    mWorld.SetNumQuestFiles(2);
    mWorld.SetQuestFile(0, "quests/main.qst");
    mWorld.SetQuestFile(1, "quests/side.qst");
    InstanceGroupManager* groups = InstanceGroupManager::Get();
    groups->AddGroupAffiliation("Entities", nullptr);
    for (int i = 0; i < 40; ++i)
    {
        groups->CreateNewGroup();
    }
    SectorDataManager& sectors = mEngine.GetSectorDataManager();
    for (unsigned kind = 0; kind < kSectorChallenge; ++kind)
    {
        sectors.NewSectorData(kind)->name = "a record";
    }
    mWorld.SetFileName("whole.wrl");
    ASSERT_TRUE(mWorld.Save());
    mWorld.Unload();
    InstanceGroupManager::Destroy();
    const std::string world = test::ReadFile(mFolder / "whole.wrl");
    const std::string sectorData = test::ReadFile(mFolder / "whole.sd");
    // The saved file has its chunks in the order quest files, regions, icons, groups, and the
    // cases address them by the indices 0 to 3. The checks that follow make sure of the sizes the
    // cuts below are counted in.
    const std::vector<FileChunk> chunks = SplitChunks(world);
    ASSERT_EQ(chunks.size(), 4u);
    ASSERT_EQ(chunks[2].id, 21u);
    ASSERT_EQ(chunks[2].payload.size(), 3u * 36u) << "three icon records of 16 + 20 bytes";
    ASSERT_EQ(chunks[0].payload.size(), 4u + 2u * 19u) << "two quest file names of 15 bytes";
    // The chunks with one more after them, or with one of them changed.
    const auto appended = [&](uint32_t id, const std::string& payload)
    {
        // Works on a copy, so the chunks of the undamaged file stay as they are for the other
        // cases.
        std::vector<FileChunk> more = chunks;
        more.push_back({id, payload});
        return JoinAll(world, more);
    };
    const auto changed = [&](size_t index, const std::string& payload)
    {
        std::vector<FileChunk> more = chunks;
        more[index].payload = payload;
        return JoinAll(world, more);
    };
    // One quest file only: the count word and the first name with its length word, 4 + 19 bytes,
    // and the count set to 1. Put after the original chunk, it has to leave one name, not two or
    // three.
    const std::string oneQuest = WithCount(chunks[0].payload.substr(0, 4 + 19), 1);

    struct Case
    {
        const char* what;
        std::optional<std::string> file; // none: no world file
        std::string sd;                  // empty: no sector data file
        bool loads;
        int regions, icons, questFiles, groups;
        const char* logged; // null: nothing left out
    };
    // The cuts can be followed from the sizes. Icons are cut at 2 * 36 + 20, which keeps two
    // records and the third's 16 bytes of words with 4 of its 20 bytes. Quest files are cut at 4 +
    // 19 + 10, six letters into the second name. What is complete is kept, so 2 icons and 1 quest
    // file load. Of these cuts, just the one in the regions makes the load return false.
    const Case cases[] = {
        {"as saved", world, sectorData, true, 3, 3, 2, 40, nullptr},
        // A chunk the file cuts short gives what it holds whole, and what it lost is kept.
        {"the groups cut by a byte", JoinChunks(world, chunks, 17, chunks[3].payload.size() - 1), sectorData,
         true, 3, 3, 2, 39, "(the rest of the instance groups of damaged.wrl, which the file cuts short"},
        {"the icons cut inside the third", JoinChunks(world, chunks, 21, 2 * 36 + 20), sectorData, true, 3, 2,
         2, 40, "(the rest of the region icons of damaged.wrl, which the file cuts short"},
        {"the quest files cut inside the second name", JoinChunks(world, chunks, 27, 4 + 19 + 10), sectorData,
         true, 3, 3, 1, 40, "(the rest of the quest files of damaged.wrl, which the file cuts short"},
        {"the regions cut inside the third", JoinChunks(world, chunks, 19, chunks[1].payload.size() - 10),
         sectorData, false, 2, 2, 2, 40,
         "(the rest of the regions of damaged.wrl, which the file cuts short"},
        // A second chunk of a kind the reader takes once replaces what the first gave.
        {"a second region chunk", appended(19, chunks[1].payload), sectorData, true, 3, 3, 2, 40,
         "(the regions of an earlier such chunk of damaged.wrl, which a later one replaces"},
        {"a second quest file chunk", appended(27, oneQuest), sectorData, true, 3, 3, 1, 40,
         "(the quest files of an earlier such chunk of damaged.wrl, which a later one replaces"},
        {"a second icon chunk", appended(21, chunks[2].payload), sectorData, true, 3, 3, 2, 40,
         "(the region icons of an earlier such chunk of damaged.wrl, which a later one replaces"},
        {"a second group chunk", appended(17, Hex("00000000 00000000")), sectorData, true, 3, 3, 2, 0,
         "(the instance groups of an earlier such chunk of damaged.wrl, which a later one replaces"},
        // Records past the count a chunk gives, which no reader takes.
        {"a region past the region count", changed(1, WithCount(chunks[1].payload, 2)), sectorData, true, 2,
         2, 2, 40, "(the bytes of the regions of damaged.wrl past their last record"},
        {"a quest file past the quest file count", changed(0, WithCount(chunks[0].payload, 1)), sectorData,
         true, 3, 3, 1, 40, "(the bytes of the quest files of damaged.wrl past their last record"},
        {"an icon past the last region's",
         changed(2, chunks[2].payload + WorldFileWriter::IconRecord(7, 4, 2, "a fourth icon")), sectorData,
         true, 3, 3, 2, 40, "(the bytes of the region icons of damaged.wrl past the last region's"},
        {"a group past the group count", changed(3, WithCount(chunks[3].payload, 39, 4)), sectorData, true, 3,
         3, 2, 39, "(the bytes of the instance groups of damaged.wrl past the last group"},
        {"sector data past its last block", world, sectorData + "another block", true, 3, 3, 2, 40,
         "(the sector data of damaged.sd after what read"},
        // What the world file cannot give, the sector data file beside it still holds.
        {"no world file beside whole sector data", std::nullopt, sectorData, false, 0, 0, 0, 0,
         "would lose what it holds (13 sector records, where the world has 0)"},
        {"an empty world file beside whole sector data", std::string(), sectorData, false, 0, 0, 0, 0,
         "would lose what it holds (13 sector records, where the world has 0)"},
        {"no world file and no sector data", std::nullopt, "", false, 0, 0, 0, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::remove((mFolder / "damaged.wrl").c_str());
        std::remove((mFolder / "damaged.sd").c_str());
        if (c.file)
        {
            WriteBytes("damaged.wrl", *c.file);
        }
        if (!c.sd.empty())
        {
            WriteBytes("damaged.sd", c.sd);
        }
        mEngine.Clear();
        World loaded;
        EXPECT_EQ(loaded.Load("damaged.wrl", false, false), c.loads);
        EXPECT_EQ(loaded.GetNumRegions(), c.regions);
        int icons = 0;
        for (int i = 0; i < loaded.GetNumRegions(); ++i)
        {
            // Counts the regions that have icon bytes, since a region without an icon exists all
            // the same.
            icons += loaded.GetRegion(i)->GetIconDataSize() > 0 ? 1 : 0;
        }
        EXPECT_EQ(icons, c.icons);
        EXPECT_EQ(int(loaded.GetNumQuestFiles()), c.questFiles);
        EXPECT_EQ(InstanceGroupManager::Get()->GetNumGroups(), c.groups);

        loaded.SetFileName("damaged.wrl");
        EXPECT_EQ(loaded.Save(), c.logged == nullptr);
        if (c.logged != nullptr)
        {
            EXPECT_TRUE(mEngine.LoggedAnywhere(c.logged));
            // Where there was no world file, the refused save must not have made one.
            EXPECT_EQ(c.file.has_value(), std::filesystem::exists(mFolder / "damaged.wrl"));
            if (c.file)
            {
                EXPECT_EQ(test::ReadFile(mFolder / "damaged.wrl"), *c.file);
            }
            EXPECT_EQ(test::ReadFile(mFolder / "damaged.sd"), c.sd);
        }
        else if (c.loads)
        {
            // The undamaged pair passes through a load and a save without a byte changing. The
            // case with neither file also saves, but has no earlier bytes to compare, which is why
            // this branch asks for a successful load.
            EXPECT_EQ(test::ReadFile(mFolder / "damaged.wrl"), world) << "saved over itself unchanged";
            EXPECT_EQ(test::ReadFile(mFolder / "damaged.sd"), sectorData);
        }
        loaded.Unload();
        InstanceGroupManager::Destroy();
    }
}

TEST_F(WorldFileTest, ASectorDataFileThisWorldDidNotReadIsNotSavedOverWithLess)
{
    mWorld.AddRegion("levels/a.lvl", IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(5, 5, 5)), RegionId());
    for (unsigned kind = 0; kind < kNumSectorKinds; ++kind)
    {
        mEngine.GetSectorDataManager().NewSectorData(kind)->name = "a record";
    }
    mWorld.SetFileName("read.wrl");
    ASSERT_TRUE(mWorld.Save());
    mWorld.Unload();
    const std::string sectors = test::ReadFile(mFolder / "read.sd");
    // The world's records, changed by `edit` and saved as a sector data file.
    const auto edited = [&sectors](const std::function<void(SectorDataManager&)>& edit)
    {
        // The edit is made on a manager of its own, so the engine's shared one, which the worlds
        // use, is not touched. It starts from the saved bytes, and so its records have the same
        // ids as the world's until the edit changes them.
        SectorDataManager records;
        BinaryReader reader(sectors.data(), uint32_t(sectors.size()));
        EXPECT_TRUE(records.Load(reader));
        edit(records);
        BinaryWriter writer(1024);
        records.Save(writer);
        return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
    };
    // As many records of each kind and of the same names, each with an id of its own.
    const std::string others = edited(
        [](SectorDataManager& records)
        {
            for (unsigned kind = 0; kind < kNumSectorKinds; ++kind)
            {
                // Deleting a record and making a new one in its place keeps the number and the
                // names but gives a new id. That is the difference the comparison has to notice.
                records.DeleteSectorData(kind, 0);
                records.NewSectorData(kind)->name = "a record";
            }
        });
    struct Case
    {
        const char* what;
        std::string other;  // the sector data file beside the name saved under
        const char* logged; // null: saved
    };
    // Records are matched by kind and id. Fourteen with new ids are all foreign although the
    // counts agree, whereas changed names or fog values under the same ids are simply replaced. A
    // record held twice leaves one over, since the world has one to answer for it. Fewer records
    // than the world has are no loss.
    const Case cases[] = {
        {"the same records", sectors, nullptr},
        {"the same records and bytes past the last block", sectors + "another block",
         "(14 sector records and bytes that do not read, where the world has 14); the files"},
        // What is weighed is which records the file holds, not how many.
        {"as many records of the same names, none of them the world's", others,
         "(14 sector records, where the world has 14); 14 of them, the first 'a record' of kind 0, are "
         "records the world does not hold"},
        {"one of the world's records in another's place",
         edited(
             [](SectorDataManager& records)
             {
                 records.DeleteSectorData(kSectorPvp, 0);
                 records.NewSectorData(kSectorPvp)->name = "the file's own";
             }),
         "1 of them, the first 'the file's own' of kind 12, are records the world does not hold"},
        // A record is its kind and id: the world's one record answers only one of the file's two.
        {"one of the world's records held twice",
         edited(
             [](SectorDataManager& records)
             {
                 records.NewSectorData(kSectorBoss);
                 records.SetSectorData(kSectorBoss, 1, records.GetSectorData(kSectorBoss, 0u));
             }),
         "(15 sector records, where the world has 14); 1 of them, the first 'a record' of kind 3, are"},
        // The world's records with other values are what saving them is for.
        {"the world's records with other values",
         edited(
             [](SectorDataManager& records)
             {
                 for (unsigned kind = 0; kind < kNumSectorKinds; ++kind)
                 {
                     records.GetSectorData(kind, 0u)->name = "an older name";
                 }
                 static_cast<FogSectorData*>(records.GetSectorData(kSectorFog, 0u))->depthFogEnd = 7;
             }),
         nullptr},
        {"some of the world's records",
         edited([](SectorDataManager& records) { records.DeleteSectorData(kSectorDamage, 0); }), nullptr},
        {"an empty file", "", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteBytes("other.sd", c.other);
        mEngine.Clear();
        World world;
        ASSERT_TRUE(world.Load("read.wrl", false, false));
        // The world was read from read.wrl, so other.sd beside the new name is a file it has not
        // seen. There is no other.wrl yet, so the sector data alone decides.
        world.SetFileName("other.wrl");
        EXPECT_EQ(world.Save(), c.logged == nullptr);
        if (c.logged != nullptr)
        {
            EXPECT_TRUE(mEngine.Logged(c.logged));
            // The world weighs the file before its sector data manager writes it: one refusal.
            const std::vector<test::CapturingEngine::Record> lines = mEngine.Records();
            // A save that asked first the world and then the manager, and let both complain, would
            // log the loss twice.
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [](const test::CapturingEngine::Record& line)
                                    { return line.mText.find("would lose") != std::string::npos; }),
                      1);
        }
        // A save that goes through writes the world's own records, whatever other values or fewer
        // records the file had before.
        EXPECT_EQ(test::ReadFile(mFolder / "other.sd"), c.logged == nullptr ? sectors : c.other);
        // Saved over its own files, the world writes them again.
        if (c.logged == nullptr)
        {
            EXPECT_TRUE(world.Save());
        }
        world.Unload();
    }
}

TEST_F(WorldFileTest, ASectorDataFileMissingAtTheLoadIsWeighedWhenItIsThereAtTheSave)
{
    mWorld.AddRegion("levels/a.lvl", IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(5, 5, 5)), RegionId());
    mEngine.GetSectorDataManager().NewSectorData(kSectorName)->name = "painted";
    mWorld.SetFileName("moved.wrl");
    ASSERT_TRUE(mWorld.Save());
    mWorld.Unload();
    const std::string sectors = test::ReadFile(mFolder / "moved.sd");
    // Renaming the file away lets the load find none, and putting it back later gives the save a
    // file that holds a record the world lacks.
    std::filesystem::rename(mFolder / "moved.sd", mFolder / "aside.sd");

    // The world opens without the file; the file is put back beside it before the save.
    mEngine.Clear();
    World world;
    ASSERT_TRUE(world.Load("moved.wrl", false, false));
    // The precondition for the refusal: the world opened without the record, so saving would have
    // replaced a full file with empty blocks.
    ASSERT_EQ(mEngine.GetSectorDataManager().GetNumRecords(), 0u);
    std::filesystem::rename(mFolder / "aside.sd", mFolder / "moved.sd");
    EXPECT_FALSE(world.Save());
    EXPECT_TRUE(
        mEngine.Logged("1 of them, the first 'painted' of kind 1, are records the world does not hold"));
    EXPECT_EQ(test::ReadFile(mFolder / "moved.sd"), sectors);

    // Still not there at the save: the world writes its own, and saves over that one after.
    std::filesystem::remove(mFolder / "moved.sd");
    // The manager is still empty, so this writes a file without records. From here on the file is
    // the world's own, and records may be added and then deleted again without the save being
    // refused.
    ASSERT_TRUE(world.Save());
    mEngine.GetSectorDataManager().NewSectorData(kSectorBoss);
    ASSERT_TRUE(world.Save());
    mEngine.GetSectorDataManager().DeleteSectorData(kSectorBoss, 0);
    EXPECT_TRUE(world.Save());
    BinaryWriter none(1024);
    mEngine.GetSectorDataManager().Save(none);
    // The expected bytes come from the manager itself after the deletion, so the last save must
    // have written the empty state and not kept the deleted record.
    EXPECT_EQ(test::ReadFile(mFolder / "moved.sd"),
              std::string(reinterpret_cast<const char*>(none.GetBuffer()), none.GetLength()));
    world.Unload();
}

TEST_F(WorldFileTest, FilesAnotherWroteSinceTheLoadOrTheSaveAreWeighedBeforeTheyAreReplaced)
{
    mWorld.AddRegion("levels/a.lvl", IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(5, 5, 5)), RegionId());
    mEngine.GetSectorDataManager().NewSectorData(kSectorName)->name = "painted";
    mWorld.SetFileName("held.wrl");
    ASSERT_TRUE(mWorld.Save());
    mWorld.Unload();
    const std::string world = test::ReadFile(mFolder / "held.wrl");
    const std::string sectors = test::ReadFile(mFolder / "held.sd");
    const auto worldWith = [](std::initializer_list<const char*> names)
    {
        WorldFileWriter file(9);
        WorldFileWriter::Region region;
        for (const char* name : names)
        {
            region.name = name;
            file.AddRegion(region);
        }
        return file.Build();
    };
    // One region, levels/a.lvl, and what another tool's bytes or an older version's keep.
    const auto keeping =
        [](std::initializer_list<std::pair<uint32_t, const char*>> chunks, const std::string& groups = "")
    {
        // The unknown chunks are added in the order given and may repeat an identifier, which
        // several cases rely on: two chunks of 99 with different bytes count as two things to
        // keep.
        WorldFileWriter file(9);
        WorldFileWriter::Region region;
        region.name = "levels/a.lvl";
        file.AddRegion(region);
        for (const auto& [id, payload] : chunks)
        {
            file.AddUnknownChunk(id, payload);
        }
        if (!groups.empty())
        {
            file.SetInstanceGroups(groups);
        }
        return file.Build();
    };
    const auto old = [](int8_t version, const char* comment, std::initializer_list<const char*> blocks)
    {
        WorldFileWriter file(version);
        file.SetComment(comment);
        WorldFileWriter::Region region;
        region.name = "levels/a.lvl";
        for (const char* block : blocks)
        {
            // One region per block. The first is levels/a.lvl, and the name is changed at the end
            // of the pass, so a second block belongs to levels/b.lvl. A file with one empty block
            // has one region and no extra bytes to speak of.
            region.extra = block;
            file.AddRegion(region);
            region.name = "levels/b.lvl";
        }
        return file.Build();
    };
    // Two regions named levels/a.lvl, with the icon records given.
    const auto icons = [](std::initializer_list<std::string> records)
    {
        WorldFileWriter file(9);
        WorldFileWriter::Region region;
        region.name = "levels/a.lvl";
        std::string payload;
        for (const std::string& record : records)
        {
            // One region for each icon record, all of the same name, so an icon cannot be matched
            // by the region's name alone.
            file.AddRegion(region);
            payload += record;
        }
        file.SetIcons(payload);
        return file.Build();
    };
    // Two groups with the same name and different ids, 1 and 2, and with different members. With
    // them the cases can tell a match by name from a match by id.
    const std::string guards = GroupRecord("guards", 1, "records/mine.dbr");
    const std::string theirGuards = GroupRecord("guards", 2, "records/theirs.dbr");
    // Loads the saved records into a manager of its own and adds one, so the image has the world's
    // record with its id and one foreign record. The next block changes only the name of the
    // existing record: the ids still match, and just the bytes differ.
    SectorDataManager more;
    BinaryReader reader(sectors.data(), uint32_t(sectors.size()));
    ASSERT_TRUE(more.Load(reader));
    more.NewSectorData(kSectorBoss)->name = "another tool's";
    BinaryWriter moreImage(1024);
    more.Save(moreImage);
    const std::string moreSectors(reinterpret_cast<const char*>(moreImage.GetBuffer()),
                                  moreImage.GetLength());
    SectorDataManager renamed;
    BinaryReader renamedReader(sectors.data(), uint32_t(sectors.size()));
    ASSERT_TRUE(renamed.Load(renamedReader));
    renamed.GetSectorData(kSectorName, 0u)->name = "painted by another tool";
    BinaryWriter renamedImage(1024);
    renamed.Save(renamedImage);
    const std::string renamedSectors(reinterpret_cast<const char*>(renamedImage.GetBuffer()),
                                     renamedImage.GetLength());
    // One region, levels/a.lvl, at the offset given.
    const auto at = [](std::array<int32_t, 3> offset)
    {
        WorldFileWriter file(9);
        WorldFileWriter::Region region;
        region.name = "levels/a.lvl";
        region.offset = offset;
        file.AddRegion(region);
        return file.Build();
    };
    const char* const changedFile =
        "held.wrl was changed by another writer since this world read or wrote it";
    const char* const changedSectors =
        "held.sd was changed by another writer since this world read or wrote it";
    enum When
    {
        kSinceTheLoad,     // written over between the load and the first save
        kAfterOwnSave,     // after the world's own save
        kAtOwnSavesRename, // the instant after that save's rename, before it returns
    };
    struct Case
    {
        const char* what;
        When when;
        std::optional<std::string> file; // what another writer puts in held.wrl; none: untouched
        std::optional<std::string> sd;   // and in held.sd (at the rename: only where held.wrl is not)
        const char* refusal;             // null: the save replaces both
        std::optional<std::string> load; // what held.wrl holds at the load; none: the world saved
    };
    // Two questions are asked of a changed file. If it holds something the world lacks, the
    // refusal names that thing. If it lacks nothing but differs, as with a region moved to 512 or
    // a record renamed, it is refused as changed by another writer, since the save would undo the
    // change. The same bytes written again pass, so the content decides and not the time of
    // writing.
    const Case cases[] = {
        // Another tool's write holds what the world does not
        {"a region added to the world file", kSinceTheLoad, worldWith({"levels/a.lvl", "levels/b.lvl"}),
         std::nullopt, "would lose its region levels/b.lvl", std::nullopt},
        {"a record added to the sector data", kSinceTheLoad, std::nullopt, moreSectors,
         "1 of them, the first 'another tool's' of kind 3, are records the world does not hold",
         std::nullopt},
        {"a region added after the world's own save", kAfterOwnSave,
         worldWith({"levels/a.lvl", "levels/b.lvl"}), std::nullopt, "would lose its region levels/b.lvl",
         std::nullopt},
        {"a record added after the world's own save", kAfterOwnSave, std::nullopt, moreSectors,
         "are records the world does not hold", std::nullopt},
        // The file the path names once the save returns is not the one it wrote.
        {"a region added as the world's own save renamed its file", kAtOwnSavesRename,
         worldWith({"levels/a.lvl", "levels/b.lvl"}), std::nullopt, "would lose its region levels/b.lvl",
         std::nullopt},
        {"a record added as the world's own save renamed its sector data", kAtOwnSavesRename, std::nullopt,
         moreSectors, "1 of them, the first 'another tool's' of kind 3, are records the world does not hold",
         std::nullopt},
        {"the same bytes written again as the world's own save renamed its file", kAtOwnSavesRename, world,
         std::nullopt, nullptr, std::nullopt},
        // Nothing the world lacks
        {"untouched", kSinceTheLoad, std::nullopt, std::nullopt, nullptr, std::nullopt},
        {"the same bytes written again", kSinceTheLoad, world, sectors, nullptr, std::nullopt},
        {"the same bytes written again after the world's own save", kAfterOwnSave, world, sectors, nullptr,
         std::nullopt},
        {"an empty sector data file", kSinceTheLoad, std::nullopt, std::string(), nullptr, std::nullopt},
        // What the world holds more than once, or keeps as bytes it does not read
        {"a second region of the name the world's has", kSinceTheLoad,
         worldWith({"levels/a.lvl", "levels/a.lvl"}), std::nullopt,
         "its 2 regions named levels/a.lvl, where this world has 1", std::nullopt},
        {"another tool's chunk of the identifier the world keeps, with other bytes", kSinceTheLoad,
         keeping({{99, "BBBBBBBBBBBBBBBB"}}), std::nullopt,
         "a chunk of identifier 99 this engine does not read", keeping({{99, "AAAA"}})},
        {"a second chunk of the identifier the world keeps", kSinceTheLoad,
         keeping({{99, "AAAA"}, {99, "CCCCCCCC"}}), std::nullopt,
         "a chunk of identifier 99 this engine does not read", keeping({{99, "AAAA"}})},
        {"the comment of version 4 written anew", kSinceTheLoad,
         old(4, "the other tool's longer comment", {""}), std::nullopt,
         "its comment, which is not this world's", old(4, "mine", {""})},
        {"the extra block of version 3 written anew", kSinceTheLoad, old(3, "", {"ZZZZZZZZZZZZ"}),
         std::nullopt, "the extra block of its region levels/a.lvl", old(3, "", {"XY"})},
        {"a second group of the name of the world's, of another id", kSinceTheLoad,
         keeping({}, GroupBlock({guards, theirGuards})), std::nullopt,
         "its instance group guards, of an id no group of this world has", keeping({}, GroupBlock({guards}))},
        {"a second group of the id of the world's", kSinceTheLoad,
         keeping({}, GroupBlock({guards, GroupRecord("guards", 1, "records/theirs.dbr")})), std::nullopt,
         "its instance group guards, one more of its id than this world has",
         keeping({}, GroupBlock({guards}))},
        {"a second icon of a name where the world has one", kSinceTheLoad,
         icons({WorldFileWriter::IconRecord(7, 2, 2, "icon"), WorldFileWriter::IconRecord(7, 2, 2, "more")}),
         std::nullopt, "the icon of its region levels/a.lvl",
         icons({WorldFileWriter::IconRecord(7, 2, 2, "icon"), WorldFileWriter::IconRecord(0, 0, 0, "")})},
        {"the world's kept bytes written again", kAfterOwnSave, keeping({{99, "AAAA"}, {99, "CCCCCCCC"}}),
         std::nullopt, nullptr, keeping({{99, "AAAA"}, {99, "CCCCCCCC"}})},
        {"the same file of version 3 written again", kAfterOwnSave, old(3, "mine", {"XY", "QQ"}),
         std::nullopt, nullptr, old(3, "mine", {"XY", "QQ"})},
        // Another tool's change of what the world holds too, which the save would undo
        {"a region moved since the load", kSinceTheLoad, at({512, 0, 0}), std::nullopt, changedFile,
         at({0, 0, 0})},
        {"a region moved after the world's own save", kAfterOwnSave, at({512, 0, 0}), std::nullopt,
         changedFile, at({0, 0, 0})},
        {"a region moved as the world's own save renamed its file", kAtOwnSavesRename, at({512, 0, 0}),
         std::nullopt, changedFile, at({0, 0, 0})},
        {"a record's value changed in the sector data since the load", kSinceTheLoad, std::nullopt,
         renamedSectors, changedSectors, std::nullopt},
        {"a record's value changed after the world's own save", kAfterOwnSave, std::nullopt, renamedSectors,
         changedSectors, std::nullopt},
        {"a record's value changed as the world's own save renamed its sector data", kAtOwnSavesRename,
         std::nullopt, renamedSectors, changedSectors, std::nullopt},
        {"a world file with fewer regions", kSinceTheLoad, worldWith({}), std::nullopt, changedFile,
         std::nullopt},
        {"fewer of the world's kept chunks", kAfterOwnSave, keeping({{99, "CCCCCCCC"}}), std::nullopt,
         changedFile, keeping({{99, "AAAA"}, {99, "CCCCCCCC"}})},
        {"one of the extra blocks of version 3 the world holds", kAfterOwnSave, old(3, "mine", {"XY"}),
         std::nullopt, changedFile, old(3, "mine", {"XY", "QQ"})},
        {"one of the world's two groups of a name", kAfterOwnSave, keeping({}, GroupBlock({theirGuards})),
         std::nullopt, changedFile, keeping({}, GroupBlock({guards, theirGuards}))},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteBytes("held.wrl", c.load.value_or(world));
        WriteBytes("held.sd", sectors);
        World loaded;
        ASSERT_TRUE(loaded.Load("held.wrl", false, false));
        if (c.when == kAtOwnSavesRename)
        {
            // Another writer's file is put in place the moment the world's own save has renamed
            // its file. The case changes one of the two files, and held.wrl is taken first when it
            // is given. Landed confirms that the moment was met; otherwise the case would test
            // nothing.
            const test::InterjectedRename other(mFolder / (c.file ? "held.wrl" : "held.sd"),
                                                c.file ? *c.file : c.sd.value());
            // The first save succeeds, because the foreign file arrives after its checks. If the
            // world took the file then at the path for its own, the second save would overwrite it
            // without noticing.
            ASSERT_TRUE(loaded.Save());
            ASSERT_TRUE(other.Landed());
        }
        else if (c.when == kAfterOwnSave)
        {
            ASSERT_TRUE(loaded.Save());
        }
        // What the world writes of itself: the file it saved, or the one it loaded where it was
        // the engine's own save.
        const std::string image = test::ReadFile(mFolder / "held.wrl");
        // In the rename cases the foreign bytes are on disk already, and writing them a second
        // time would turn the case into the plain one after a save.
        if (c.file && c.when != kAtOwnSavesRename)
        {
            WriteBytes("held.wrl", *c.file);
        }
        if (c.sd && c.when != kAtOwnSavesRename)
        {
            WriteBytes("held.sd", *c.sd);
        }
        mEngine.Clear();
        EXPECT_EQ(loaded.Save(), c.refusal == nullptr);
        if (c.refusal != nullptr)
        {
            EXPECT_TRUE(mEngine.Logged(c.refusal));
            // A refusal leaves both files, also the one that was not changed: either the foreign
            // bytes or what the world had there before.
            EXPECT_EQ(test::ReadFile(mFolder / "held.wrl"), c.file.value_or(image));
            EXPECT_EQ(test::ReadFile(mFolder / "held.sd"), c.sd.value_or(sectors));
        }
        else
        {
            EXPECT_EQ(test::ReadFile(mFolder / "held.wrl"), image);
            EXPECT_EQ(test::ReadFile(mFolder / "held.sd"), sectors);
        }
        loaded.Unload();
        InstanceGroupManager::Destroy();
    }
}

// What a save of a pair left on disk: the mark "<writer>_<round>" of each file (empty where a
// file does not read) and the world file's regions.
struct PairOnDisk
{
    // Each mark is the writer's number, an underscore and the round, such as "1_42". Equal marks
    // in both files mean that one save wrote both. A file that does not read leaves its mark
    // empty, which can match no round.
    std::string worldMark;
    std::string sectorMark;
    std::vector<std::string> regions;
};

// Takes the pair apart without the engine's file system and its shared manager. The world's mark
// is hidden in the first region's zone record: "records/pair/0_17.dbr" gives "0_17", the part
// between the last slash and the last dot. In the sector data it is the record's name.
PairOnDisk ReadPair(const std::string& worldPath, const std::string& sectorPath)
{
    PairOnDisk pair;
    WorldFile world;
    const std::string worldBytes = test::ReadFile(worldPath);
    BinaryReader worldReader(worldBytes.data(), uint32_t(worldBytes.size()));
    if (world.Read(worldReader, "pair.wrl") && world.GetNumRegions() > 0)
    {
        for (unsigned i = 0; i < world.GetNumRegions(); ++i)
        {
            pair.regions.push_back(world.GetRegion(i).name);
        }
        const std::string& zone = world.GetRegion(0).zoneRecord;
        const size_t slash = zone.rfind('/');
        const size_t dot = zone.rfind('.');
        if (slash != std::string::npos && dot != std::string::npos && dot > slash)
        {
            pair.worldMark = zone.substr(slash + 1, dot - slash - 1);
        }
    }
    SectorDataManager sectors;
    const std::string sectorBytes = test::ReadFile(sectorPath);
    BinaryReader sectorReader(sectorBytes.data(), uint32_t(sectorBytes.size()));
    // Exactly one name record is expected, as the test made it. With none or several the mark
    // stays empty, and the round is counted as one without a whole save.
    if (sectors.Load(sectorReader) && sectors.GetNumSectorData(kSectorName) == 1)
    {
        pair.sectorMark = sectors.GetSectorData(kSectorName, 0)->name;
    }
    sectors.Unload();
    return pair;
}

// One byte from a writer; false when none comes within a minute, which only a hang takes.
bool ReadAnswer(int fd, char& answer)
{
    // The wait is at most 60,000 milliseconds. A closed pipe also wakes the poll, and then the
    // read gives no byte and the answer is false, so a writer that died does not cost the full
    // minute.
    pollfd ready{fd, POLLIN, 0};
    return poll(&ready, 1, 60000) == 1 && read(fd, &answer, 1) == 1;
}

TEST_F(WorldFileTest, TwoProcessesSavingOneWorldLeaveBothFilesOfOneSaveAndWeighWhatTheOtherLeft)
{
    // A writer that is gone makes a go fail, not end the test.
    const auto pipeHandler = std::signal(SIGPIPE, SIG_IGN);
    // Thousands of flushed saves: in memory where the system has it, as a disk takes seconds.
    test::ScratchFolder folder("engine-worldpair", test::MemoryFolder());
    // The engine is pointed at a file system of this test's own, over the second folder. It is a
    // local object, so the engine must be given the fixture's again before it is destroyed; the
    // guard below does that on each way out, including a failed ASSERT.
    FileSystem files;
    ASSERT_TRUE(files.AddSource(FileSystem::kPartitionMain, folder.Path(), "", false, false, false));
    mEngine.SetFileSystem(&files);
    // Put back however the test ends, before the file system goes.
    struct AtEnd
    {
        // The guard is declared after the file system and is therefore destroyed before it, which
        // is the order the engine's pointer needs.
        std::function<void()> run;
        ~AtEnd() { run(); }
    } atEnd{[&]
            {
                std::signal(SIGPIPE, pipeHandler);
                mEngine.SetFileSystem(&mFiles);
            }};
    mWorld.AddRegion("levels/a.lvl", IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(5, 5, 5)), RegionId());
    mEngine.GetSectorDataManager().NewSectorData(kSectorName)->name = "painted";
    mWorld.SetFileName("pair.wrl");
    ASSERT_TRUE(mWorld.Save());
    // Everything is emptied before the forks, so each child begins without records or groups and
    // gets them from its own load.
    mWorld.Unload();
    mEngine.GetSectorDataManager().Unload();
    InstanceGroupManager::Destroy();
    const std::string baseWorld = test::ReadFile(folder / "pair.wrl");
    const std::string baseSectors = test::ReadFile(folder / "pair.sd");
    const auto putBack = [&]
    {
        // Both streams are temporaries that are closed when their statements end. The files are
        // whole again before a writer is told to go.
        std::ofstream(folder / "pair.wrl", std::ios::binary) << baseWorld;
        std::ofstream(folder / "pair.sd", std::ios::binary) << baseSectors;
    };

    struct Case
    {
        const char* what;
        std::vector<std::string> added[2]; // the regions each writer adds to the world it loaded
    };
    const Case cases[] = {
        // Whichever saves second finds the first's marks where it read its own and is refused:
        // saved over, the other's values would be gone. Region b is never lost.
        {"both save the world as loaded", {{}, {}}},
        {"one adds a region", {{}, {"levels/b.lvl"}}},
    };
    // Each round both writers are let go at once, with the files put back as loaded.
    constexpr int kRounds = 1000;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        putBack();
        // Each writer loads the world, then at each go marks both files with its number and the
        // round and saves them; it answers with its number, plus 2 when the save succeeded.
        int results[2];
        // One pipe carries the answers of both writers, and each writer has a pipe of its own for
        // its go. Single bytes are used, which cannot be split or mixed up between the two
        // writers.
        ASSERT_EQ(pipe(results), 0);
        int goes[2][2];
        pid_t writers[2];
        for (int k = 0; k < 2; ++k)
        {
            ASSERT_EQ(pipe(goes[k]), 0);
            writers[k] = fork();
            ASSERT_GE(writers[k], 0);
            if (writers[k] == 0)
            {
                // A forked writer inherits the write ends that were open, its own included. While
                // one of them stays open a read on that pipe cannot report its end, so the writer
                // would wait for a go for ever after the parent has closed its side. Writer 1
                // closes those of both pipes, writer 0 just its own, as the second did not exist
                // yet.
                for (int j = 0; j <= k; ++j)
                {
                    close(goes[j][1]);
                }
                close(results[0]);
                World world;
                const bool loaded = world.Load("pair.wrl", false, false) && world.GetNumRegions() == 1 &&
                                    mEngine.GetSectorDataManager().GetNumSectorData(kSectorName) == 1;
                for (const std::string& name : c.added[k])
                {
                    // The region is added once after the load, so it is in each save this writer
                    // makes, and the parent can look for it whenever such a save succeeded.
                    world.AddRegion(name.c_str(), IntVec3(1, 0, 0), ABBox(Vec3(), Vec3(5, 5, 5)), RegionId());
                }
                // The files are put back only once both writers have read them.
                const char ready = char(k + (loaded ? 2 : 0));
                // Reports 2 or more when the world was loaded as expected and ends at once
                // otherwise. Where even the report cannot be written, the parent is gone and there
                // is nothing left to do.
                if (write(results[1], &ready, 1) != 1 || !loaded)
                {
                    _exit(1);
                }
                char go;
                // The loop runs until the parent closes the pipe. One go brings one save and one
                // answer, so the writer's round stays equal to the parent's and the marks can be
                // compared.
                for (int round = 0; read(goes[k][0], &go, 1) == 1; ++round)
                {
                    const std::string mark = std::to_string(k) + "_" + std::to_string(round);
                    world.GetRegion(0)->SetZoneRecord("records/pair/" + mark + ".dbr");
                    mEngine.GetSectorDataManager().GetSectorData(kSectorName, 0)->name = mark;
                    // The answer packs two facts in a byte: the writer in the lowest bit and
                    // success as 2. So 3 is a save by writer 1 that succeeded, and 0 a refused one
                    // by writer 0.
                    const char answer = char(k + (world.Save() ? 2 : 0));
                    if (write(results[1], &answer, 1) != 1)
                    {
                        break;
                    }
                }
                _exit(0);
            }
            close(goes[k][0]);
        }
        // With the parent's copy closed, the answer pipe reports its end once both writers have
        // gone, and a missing answer is noticed.
        close(results[1]);
        bool loaded = true;
        for (int i = 0; i < 2 && loaded; ++i)
        {
            char ready = 0;
            // Both reports have to arrive before the first putBack, which would otherwise rewrite
            // the files while a writer is still loading them.
            loaded = ReadAnswer(results[0], ready) && ready >= 2;
        }
        EXPECT_TRUE(loaded) << "a writer could not load the world";
        int mixed = 0;   // one save's world file beside the other's sector data
        int stale = 0;   // no whole save of the round on disk
        int lost = 0;    // a region of a save that succeeded is not in the file
        int neither = 0; // no save of the round landed
        int both = 0;    // the second save put its values over the first's
        for (int round = 0; loaded && round < kRounds; ++round)
        {
            putBack();
            const char go = 'g';
            // The two goes are written one right after the other, so the saves overlap as closely
            // as the system allows. The failure leaves the round loop and not the test, so the
            // pipes are still closed and the writers still waited for.
            if (write(goes[0][1], &go, 1) != 1 || write(goes[1][1], &go, 1) != 1)
            {
                ADD_FAILURE() << "a writer is gone";
                break;
            }
            bool saved[2] = {false, false};
            bool answered = true;
            for (int i = 0; i < 2 && answered; ++i)
            {
                char answer = 0;
                answered = ReadAnswer(results[0], answer);
                // Unpacks the byte: answer 3 sets saved[1] to true, answer 0 sets saved[0] to
                // false. The order in which the two answers arrive does not matter.
                saved[answer & 1] = answer >= 2;
            }
            if (!answered)
            {
                ADD_FAILURE() << "a writer did not answer";
                break;
            }
            const PairOnDisk pair = ReadPair(folder / "pair.wrl", folder / "pair.sd");
            const std::string tail = "_" + std::to_string(round);
            // The tail includes the underscore, so round 5 asks for "_5" and does not accept
            // "0_15" from another round. Both files have to be of this round before their marks
            // are compared with each other.
            if (!pair.worldMark.ends_with(tail) || !pair.sectorMark.ends_with(tail))
            {
                ++stale;
            }
            else if (pair.worldMark != pair.sectorMark)
            {
                ++mixed;
            }
            // Exactly one of the two saves may succeed. None would mean that the writers blocked
            // each other; two would mean that the later one did not notice that the files had
            // changed since its own load.
            neither += !saved[0] && !saved[1];
            both += saved[0] && saved[1];
            for (int k = 0; k < 2; ++k)
            {
                for (const std::string& name : c.added[k])
                {
                    // Counts a region only when the writer that adds it reported success. A
                    // refused save promised nothing, so its region may be missing.
                    lost += saved[k] &&
                            std::find(pair.regions.begin(), pair.regions.end(), name) == pair.regions.end();
                }
            }
        }
        // Closing these ends is the signal to stop: the writers' reads report the end and they
        // leave with code 0. It has to come before the waits below, which would otherwise not
        // return.
        close(goes[0][1]);
        close(goes[1][1]);
        close(results[0]);
        for (const pid_t writer : writers)
        {
            int status = 0;
            ASSERT_EQ(waitpid(writer, &status, 0), writer);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        EXPECT_EQ(mixed, 0) << "of " << kRounds << " rounds";
        EXPECT_EQ(stale, 0) << "of " << kRounds << " rounds";
        EXPECT_EQ(lost, 0) << "of " << kRounds << " rounds";
        EXPECT_EQ(neither, 0) << "of " << kRounds << " rounds";
        EXPECT_EQ(both, 0) << "of " << kRounds << " rounds";
    }
}

TEST_F(WorldFileTest, SectorDataTheManagerReadInPartStopsTheSaveBeforeEitherFileIsReplaced)
{
    for (const char* name : {"levels/a.lvl", "levels/b.lvl"})
    {
        mWorld.AddRegion(name, IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(5, 5, 5)), RegionId());
    }
    SectorDataManager& sectors = mEngine.GetSectorDataManager();
    sectors.NewSectorData(0)->name = "a record";
    mWorld.SetFileName("read.wrl");
    ASSERT_TRUE(mWorld.Save());
    mWorld.Unload();
    const std::string world = test::ReadFile(mFolder / "read.wrl");
    // Bytes after the last block make the file one that is read only in part, while the record in
    // front of them still loads.
    const std::string cut = test::ReadFile(mFolder / "read.sd") + "another block";

    World loaded;
    ASSERT_TRUE(loaded.Load("read.wrl", false, false));
    // The sector data file changes under the world and the manager reads it again, in part.
    WriteBytes("read.sd", cut);
    // The manager is told to read the file directly, past the world, so the world's own note of
    // the load says nothing about the loss. The check accepts either way of reporting it: a false
    // result or a count of bytes past the blocks.
    EXPECT_FALSE(sectors.Load("read.sd") && sectors.GetBytesPastBlocks() == 0);
    // Makes the world differ from its file. If the world file were written before the sector data
    // is refused, its bytes would change and show it.
    loaded.RemoveRegion(1);
    mEngine.Clear();
    EXPECT_FALSE(loaded.Save());
    EXPECT_TRUE(mEngine.Logged("was read only in part"));
    // The size is compared first because a short message about it is easier to read than two whole
    // files.
    EXPECT_EQ(test::ReadFile(mFolder / "read.wrl").size(), world.size());
    EXPECT_EQ(test::ReadFile(mFolder / "read.wrl"), world);
    EXPECT_EQ(test::ReadFile(mFolder / "read.sd"), cut);
    loaded.Unload();
}

TEST_F(WorldFileTest, WhatTheReaderPassesOverIsWrittenBackAsItCame)
{
    WorldFileWriter::Region region;
    region.name = "levels/a.lvl";
    struct Case
    {
        const char* what;
        int8_t version;
        const char* comment;
        bool unknownChunk;
        std::string kept;  // a chunk the saved file holds, whole
        const char* extra; // the region's extra block in a file of version 3
    };
    // The bytes expected in the saved file, as identifier, length and payload. 63 is 99 and 14 is
    // 20, the length of the text. An old comment becomes a chunk with identifier 2 and length 16:
    // a length word of 4 bytes and 12 letters. An extra block goes into a chunk with identifier 3
    // and length 48: 4 for the count, 4 + 12 for the name, 4 for the word, and 4 + 20 for the
    // bytes.
    const std::string other = Hex("63000000 14000000") + "another tool's bytes";
    const std::string comment = Hex("02000000 10000000 0C000000") + "made by hand";
    // One block, of levels/a.lvl: its word 0 and 20 bytes.
    const std::string block = Hex("03000000 30000000 01000000 0C000000") + "levels/a.lvl" +
                              Hex("00000000 14000000") + "another tool's block";
    const Case cases[] = {
        {"a chunk of an identifier no reader knows", 9, "", true, other, ""},
        {"the comment of version 2", 2, "made by hand", false, comment, ""},
        {"the comment of version 3", 3, "made by hand", false, comment, ""},
        {"the comment of version 4", 4, "made by hand", false, comment, ""},
        {"a region's extra block of version 3", 3, "", false, block, "another tool's block"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WorldFileWriter writer(c.version);
        writer.SetComment(c.comment);
        region.extra = c.extra;
        writer.AddRegion(region);
        if (c.unknownChunk)
        {
            writer.AddUnknownChunk(99, "another tool's bytes");
        }
        WriteBytes("kept.wrl", writer.Build());
        World world;
        ASSERT_TRUE(world.Load("kept.wrl", false, false));
        ASSERT_TRUE(world.Save());
        const std::string saved = test::ReadFile(mFolder / "kept.wrl");
        // The chunk is searched for with its header, so it must have been kept whole and with the
        // right length, wherever in the file it stands.
        EXPECT_NE(saved.find(c.kept), std::string::npos);
        world.Unload();
        World again;
        ASSERT_TRUE(again.Load("kept.wrl", false, false));
        EXPECT_EQ(again.GetNumRegions(), 1);
        ASSERT_TRUE(again.Save());
        // The second round starts from a file that already has the kept bytes as chunks. Equal
        // files show that they are carried on once each, and not added again with every save.
        EXPECT_EQ(test::ReadFile(mFolder / "kept.wrl"), saved);
        again.Unload();
    }
}

TEST_F(WorldFileTest, WorldsSaveOverThemselvesUnchanged)
{
    // The engine's own world: regions with icons, quest files, groups and sector records.
    for (const char* name : {"levels/a.lvl", "levels/b.lvl"})
    {
        mWorld.AddRegion(name, IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(5, 5, 5)), RegionId());
        mWorld.GetRegion(mWorld.GetNumRegions() - 1)->SetIcon(7, 2, 2, "icon", 4);
    }
    mWorld.SetNumQuestFiles(1);
    mWorld.SetQuestFile(0, "quests/main.qst");
    InstanceGroupManager::Get()->AddGroupAffiliation("Entities", nullptr);
    InstanceGroupManager::Get()->CreateNewGroup();
    for (unsigned kind = 0; kind < kNumSectorKinds; ++kind)
    {
        mEngine.GetSectorDataManager().NewSectorData(kind)->name = "a record";
    }
    mWorld.SetFileName("own.wrl");
    ASSERT_TRUE(mWorld.Save());
    mWorld.Unload();
    InstanceGroupManager::Destroy();
    const std::string own = test::ReadFile(mFolder / "own.wrl");
    const std::string ownSectors = test::ReadFile(mFolder / "own.sd");
    // Nothing but a name is set, so the file shows what the engine writes for a world without
    // contents.
    World empty;
    empty.SetFileName("empty.wrl");
    ASSERT_TRUE(empty.Save());
    const std::string emptyWorld = test::ReadFile(mFolder / "empty.wrl");
    // The same region and fields are handed to each old version, whose file holds just those it
    // has room for. Saving then has to bring the file to the version the engine writes.
    auto old = [](int8_t version)
    {
        WorldFileWriter writer(version);
        writer.SetComment("made by hand");
        WorldFileWriter::Region region;
        region.name = "levels/a.lvl";
        region.zone = "records/zone.dbr";
        region.shrine = "records/shrine.dbr";
        writer.AddRegion(region);
        writer.AddQuestFile("quests/main.qst");
        return writer.Build();
    };
    struct Case
    {
        const char* what;
        std::optional<std::string> file; // none: a world the editor makes and names
        std::optional<std::string> sd;   // none: no sector data file
        int regions;
        bool firstSaveIsTheFile; // else the first save writes the file in the version it writes
    };
    // The last column says whether the first save must give back the file it read. Old versions do
    // not, since they are rewritten in the current layout. From the second save on equality is
    // asked of them as well.
    const Case cases[] = {
        {"the engine's own", own, ownSectors, 2, true},
        {"a brand-new world", std::nullopt, std::nullopt, 0, true},
        {"an empty world", emptyWorld, std::nullopt, 0, false},
        {"a world without sector data", own, std::nullopt, 2, true},
        {"a world with an empty sector data file", own, std::string(), 2, true},
        {"version 3", old(3), std::nullopt, 1, false},
        {"version 4", old(4), std::nullopt, 1, false},
        {"version 8", old(8), std::nullopt, 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::remove((mFolder / "cycle.wrl").c_str());
        std::remove((mFolder / "cycle.sd").c_str());
        if (c.file)
        {
            WriteBytes("cycle.wrl", *c.file);
        }
        if (c.sd)
        {
            WriteBytes("cycle.sd", *c.sd);
        }
        // Without given bytes the file has to come from a save, so a world is made, named and
        // saved, and the cycles below start from that.
        if (!c.file)
        {
            World made;
            made.SetFileName("cycle.wrl");
            ASSERT_TRUE(made.Save());
            made.Unload();
        }
        std::string world = test::ReadFile(mFolder / "cycle.wrl");
        std::string sectors = test::ReadFile(mFolder / "cycle.sd");
        for (int cycle = 0; cycle < 3; ++cycle)
        {
            SCOPED_TRACE(cycle);
            World loaded;
            ASSERT_TRUE(loaded.Load("cycle.wrl", false, false));
            EXPECT_EQ(loaded.GetNumRegions(), c.regions);
            ASSERT_TRUE(loaded.Save());
            // In cycle 0 an old file is converted, and its bytes may differ. Cycles 1 and 2 read
            // what the save before them wrote and must reproduce it exactly.
            if (cycle > 0 || c.firstSaveIsTheFile)
            {
                EXPECT_EQ(test::ReadFile(mFolder / "cycle.wrl"), world);
                if (c.sd && !c.sd->empty())
                {
                    EXPECT_EQ(test::ReadFile(mFolder / "cycle.sd"), sectors);
                }
            }
            // Becomes the reference for the next cycle. A change that creeps in with each save is
            // thus found even where the first save was allowed to differ.
            world = test::ReadFile(mFolder / "cycle.wrl");
            sectors = test::ReadFile(mFolder / "cycle.sd");
            loaded.Unload();
            InstanceGroupManager::Destroy();
        }
    }
}

TEST_F(WorldFileTest, AWorldSavesOnlyTheSharedSectorDataAndGroupsThatAreItsOwn)
{
    // Two worlds of the engine's own making: "first" with a group and a record of each kind,
    // "second" with another region, no group and other records.
    const auto make = [this](const char* name, const char* region, const char* records, bool group)
    {
        // Each world is saved with its own records and then unloaded and its groups destroyed, so
        // the second begins without anything of the first in the shared managers.
        World world;
        world.AddRegion(region, IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(5, 5, 5)), RegionId());
        if (group)
        {
            InstanceGroupManager::Get()->AddGroupAffiliation("Entities", nullptr);
            InstanceGroupManager::Get()->CreateNewGroup();
        }
        for (unsigned kind = 0; kind < kNumSectorKinds; ++kind)
        {
            mEngine.GetSectorDataManager().NewSectorData(kind)->name = records;
        }
        world.SetFileName(name);
        ASSERT_TRUE(world.Save());
        world.Unload();
        InstanceGroupManager::Destroy();
    };
    make("first.wrl", "levels/a.lvl", "first", true);
    make("second.wrl", "levels/b.lvl", "second", false);
    const std::string first = test::ReadFile(mFolder / "first.wrl");
    const std::string firstSectors = test::ReadFile(mFolder / "first.sd");
    const auto loadSecond = [](World& second) { ASSERT_TRUE(second.Load("second.wrl", false, false)); };
    struct Case
    {
        const char* what;
        bool made; // the world is made in memory and saved once as made.wrl, not loaded from first.wrl
        std::function<void(World& world, World& other)> between;
        enum
        {
            kRefused,
            kSavedUnchanged,
            kSaved
        } outcome;
    };
    // Both the records and the groups live in one place for all worlds, so a world in memory may
    // find another's there. Saving then would write that into its own files and is refused, even
    // after the other has unloaded and left the managers empty. Loading again makes them this
    // world's, and a world that edits them itself may save.
    const Case cases[] = {
        // Another world's use of the engine's one manager and one group list
        {"another world loads", false, [&](World&, World& other) { loadSecond(other); }, Case::kRefused},
        {"another world loads and unloads", false,
         [&](World&, World& other)
         {
             loadSecond(other);
             other.Unload();
         },
         Case::kRefused},
        // One that never loaded holds none of it, and leaves it as it is.
        {"a world that never loaded unloads", false, [](World&, World& other) { other.Unload(); },
         Case::kSavedUnchanged},
        {"a world made and saved, then another loads and unloads", true,
         [&](World&, World& other)
         {
             loadSecond(other);
             other.Unload();
         },
         Case::kRefused},
        // The world's own
        {"nothing", false, [](World&, World&) {}, Case::kSavedUnchanged},
        {"the world edits its records and groups", false,
         [this](World&, World&)
         {
             mEngine.GetSectorDataManager().NewSectorData(0)->name = "edited";
             InstanceGroupManager::Get()->AddGroupAffiliation("Entities", nullptr);
             InstanceGroupManager::Get()->CreateNewGroup();
         },
         Case::kSaved},
        {"the world saves, then saves again", false, [](World& world, World&) { ASSERT_TRUE(world.Save()); },
         Case::kSavedUnchanged},
        {"another world loads, then the world loads again", false,
         [&](World& world, World& other)
         {
             loadSecond(other);
             other.Unload();
             world.Unload();
             ASSERT_TRUE(world.Load("first.wrl", false, false));
         },
         Case::kSavedUnchanged},
        {"a world made and saved saves again", true, [](World&, World&) {}, Case::kSavedUnchanged},
        {"the world unloads and is saved under a new name", false,
         [](World& world, World&)
         {
             world.Unload();
             world.SetFileName("made.wrl");
         },
         Case::kSaved},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteBytes("first.wrl", first);
        WriteBytes("first.sd", firstSectors);
        std::filesystem::remove(mFolder / "made.wrl");
        std::filesystem::remove(mFolder / "made.sd");
        // The other world exists in each case, even where it is not used, so the cases differ just
        // in what happens between the load and the save.
        World other;
        World world;
        if (c.made)
        {
            world.AddRegion("levels/c.lvl", IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(5, 5, 5)), RegionId());
            mEngine.GetSectorDataManager().NewSectorData(1)->name = "made";
            world.SetFileName("made.wrl");
            ASSERT_TRUE(world.Save());
        }
        else
        {
            ASSERT_TRUE(world.Load("first.wrl", false, false));
        }
        const std::string name = c.made ? "made" : "first";
        // Taken after the load or the first save, so it is the state the world knows, and both a
        // refusal and an unchanged save can be measured against it.
        const std::string worldBefore = test::ReadFile(mFolder / (name + ".wrl"));
        const std::string sectorsBefore = test::ReadFile(mFolder / (name + ".sd"));
        c.between(world, other);
        mEngine.Clear();
        EXPECT_EQ(world.Save(), c.outcome != Case::kRefused);
        if (c.outcome == Case::kRefused)
        {
            // The name in the message is the world's own file, not that of the world whose records
            // are now in the managers.
            EXPECT_TRUE(mEngine.Logged("not what " + name + ".wrl loaded or saved"));
            EXPECT_EQ(test::ReadFile(mFolder / (name + ".wrl")), worldBefore) << "left as it was";
            EXPECT_EQ(test::ReadFile(mFolder / (name + ".sd")), sectorsBefore) << "left as it was";
        }
        else if (c.outcome == Case::kSavedUnchanged)
        {
            EXPECT_EQ(test::ReadFile(mFolder / (name + ".wrl")), worldBefore);
            EXPECT_EQ(test::ReadFile(mFolder / (name + ".sd")), sectorsBefore);
        }
        // Both worlds and both managers are emptied between cases. A case that expects a refusal
        // leaves the managers in a state the next would inherit.
        world.Unload();
        other.Unload();
        InstanceGroupManager::Destroy();
        mEngine.GetSectorDataManager().Unload();
    }
}

TEST_F(WorldFileTest, DamagedIconsAndGroupsLoadWhatTheyCan)
{
    struct Case
    {
        const char* what;
        std::string icons;
        int firstIconSize;
        const char* logged;
    };
    // Four words and the 4 bytes of "abcd", 20 bytes. Cutting at 10 ends inside the third word,
    // and taking off the last byte leaves 3 of the 4 bytes claimed. The size is the fourth word,
    // at offset 12, where FEFFFFFF is -2.
    const std::string full = WorldFileWriter::IconRecord(7, 2, 2, "abcd");
    const Case cases[] = {
        {"a record cut in its words", full.substr(0, 10), 0, "is cut short"},
        {"a record cut in its bytes", full.substr(0, full.size() - 1), 0, "claims 4 bytes"},
        {"a negative size", WorldFileWriter::IconRecord(7, 2, 2, "").replace(12, 4, Hex("FEFFFFFF")), 0,
         nullptr},
        {"a whole record", full, 4, "of region levels/b.lvl is cut short"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        mEngine.Clear();
        WorldFileWriter writer(9);
        WorldFileWriter::Region region;
        region.name = "levels/a.lvl";
        writer.AddRegion(region);
        region.name = "levels/b.lvl";
        writer.AddRegion(region);
        writer.SetIcons(c.icons);
        // A group block claiming more groups than it holds.
        writer.SetInstanceGroups(Hex("00000000 05000000 03000000"));
        WriteBytes("damaged.wrl", writer.Build());
        World world;
        ASSERT_TRUE(world.Load("damaged.wrl", false, false));
        ASSERT_EQ(world.GetNumRegions(), 2);
        // Damage in the first record costs that region its icon but not the region. With a whole
        // record the first icon arrives with its 4 bytes, and it is the second region, for which
        // no record is left, that is reported as cut short.
        EXPECT_EQ(world.GetRegion(0)->GetIconDataSize(), c.firstIconSize);
        EXPECT_EQ(world.GetRegion(1)->GetIconDataSize(), 0);
        if (c.logged != nullptr)
        {
            EXPECT_TRUE(mEngine.Logged(c.logged));
        }
        EXPECT_TRUE(mEngine.Logged("Instance groups of damaged.wrl are truncated"));
        // The block claims five groups and ends after the version word of the first, so not one
        // can be read. The world still loads, as the chunk lengths themselves are right.
        EXPECT_EQ(InstanceGroupManager::Get()->GetNumGroups(), 0);
        world.Unload();
    }
}

TEST_F(WorldFileTest, RegionsWithImpossibleBoxesAreRefusedAndTheIconsStayWithTheirRegions)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float bound = Region::kMaxCoordinate;
    struct Case
    {
        const char* what;
        Vec3 center;
        Vec3 halfExtents;
        bool refused;
    };
    // A box is judged by its corners as well as by its numbers. With the centre at the bound less
    // 5 and a half extent of 5 the corner lies on the bound and is taken; at the bound less 4 it
    // lies 1 past and is refused. Half extents of zero are allowed, negative or non-finite ones
    // are not.
    const Case cases[] = {
        {"an ordinary box", Vec3(1, 2, 3), Vec3(50, 10, 50), false},
        {"the largest half extents", Vec3(), Vec3(bound, 1, bound), false},
        {"an empty box", Vec3(), Vec3(), false},
        // Boxes the editor makes: a space of half size 9,000 (its tree 9 % looser), a small ground
        // with one sample raised to 20,000, and a box older readers took at their bounds.
        {"a space of half size 9,000", Vec3(), Vec3(9810, 0, 9810), false},
        {"a ground raised to 20,000", Vec3(32, 10010, 32), Vec3(32, 10010, 32), false},
        {"a centre at 32,768 with half extents of 8,192", Vec3(32768, 0, -32768), Vec3(8192, 8, 8192), false},
        {"half extents past the largest", Vec3(), Vec3(1.0e6f, 10, 1.0e6f), true},
        {"a negative half extent", Vec3(), Vec3(5, -1, 5), true},
        {"a centre not a number", Vec3(nan, 0, 0), Vec3(5, 5, 5), true},
        {"an infinite half extent", Vec3(), Vec3(5, inf, 5), true},
        {"corners on the world's bound", Vec3(bound - 5, 0, 5 - bound), Vec3(5, 5, 5), false},
        {"a corner just past the world's bound", Vec3(bound - 4, 0, 0), Vec3(5, 5, 5), true},
        {"a centre past the world's bound", Vec3(0, bound * 1.01f, 0), Vec3(5, 5, 5), true},
        {"a centre near the float range", Vec3(3e38f, 0, 0), Vec3(5, 5, 5), true},
        {"a centre near the float range the other way", Vec3(0, 0, -3e38f), Vec3(5, 5, 5), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        mEngine.Clear();
        // The tested region between two ordinary ones, each with an icon of its own.
        WorldFileWriter writer(9);
        WorldFileWriter::Region region;
        std::string icons;
        // The tested region stands in the middle, so its refusal shifts the index of the one after
        // it. Icons are stored by position in the file, so the icon of levels/c.lvl is the third
        // record even when that region becomes the second.
        for (const char* name : {"levels/a.lvl", "levels/tested.lvl", "levels/c.lvl"})
        {
            region.name = name;
            const bool tested = std::string(name) == "levels/tested.lvl";
            region.center = tested ? c.center : Vec3();
            region.halfExtents = tested ? c.halfExtents : Vec3(8, 8, 8);
            writer.AddRegion(region);
            // Each icon's bytes are the name of its region, which makes a mix-up visible when the
            // two are compared after the load.
            icons += WorldFileWriter::IconRecord(0, 1, 1, name);
        }
        writer.SetIcons(icons);
        WriteBytes("boxes.wrl", writer.Build());
        World world;
        // A world short of a region says so to its caller.
        EXPECT_EQ(world.Load("boxes.wrl", false, false), !c.refused);
        ASSERT_EQ(world.GetNumRegions(), c.refused ? 2 : 3);
        EXPECT_EQ(mEngine.Logged("levels/tested.lvl has the box"), c.refused);
        for (int i = 0; i < world.GetNumRegions(); ++i)
        {
            const Region* kept = world.GetRegion(i);
            EXPECT_EQ(kept->GetWorldIndex(), i);
            // The length is checked first with an ASSERT, because the next line reads as many
            // bytes from the icon as the name has.
            ASSERT_EQ(size_t(kept->GetIconDataSize()), kept->GetName().size()) << kept->GetName();
            EXPECT_EQ(std::string(kept->GetIconData(), kept->GetName().size()), kept->GetName());
        }
        world.Unload();
    }
}

TEST_F(WorldFileTest, RegionsCentredNearTheFloatRangeLeaveTheWorldBoundsAndGridWhole)
{
    WorldFileWriter writer(9);
    WorldFileWriter::Region region;
    region.name = "levels/kept.lvl";
    region.center = Vec3(0, 0, 0);
    writer.AddRegion(region);
    // One refused region on either side of zero. Bounds stretched over both would be 6e38 wide,
    // which is more than a float can hold, and the size of the grid made from them would be
    // infinite.
    for (const float x : {3e38f, -3e38f})
    {
        region.name = x > 0 ? "levels/plus.lvl" : "levels/minus.lvl";
        region.center = Vec3(x, 0, 0);
        writer.AddRegion(region);
    }
    WriteBytes("far.wrl", writer.Build());
    EXPECT_FALSE(mWorld.Load("far.wrl", false, false)) << "two regions were refused";
    ASSERT_EQ(mWorld.GetNumRegions(), 1);
    // Finite bounds are what the grid is laid out from, so this is checked before the grid is
    // made. The lookup after it shows that the remaining region can still be found.
    EXPECT_TRUE(mWorld.GetWorldBounds().IsFinite());
    mWorld.CreateWorldGrid();
    Region* kept = mWorld.GetRegion(0);
    EXPECT_EQ(mWorld.GetRegionContainingPoint(kept, Vec3(1, 0, 1)), kept);
}

TEST_F(WorldFileTest, AMapFileHandsItsGroupChunkToTheManager)
{
    // Written by hand: manager version 0, one group, group version 3, its name, its type, no
    // members, its id and no children. The map carries this block unchanged as its chunk 17, the
    // identifier that world files use for groups too.
    BinaryWriter block;
    block.WriteInt32(0);
    block.WriteInt32(1);
    block.WriteInt32(3);
    block.WriteString("from the map");
    block.WriteString("Any");
    block.WriteInt32(0);
    block.WriteUniqueId(UniqueId(4, 3, 2, 1));
    block.WriteInt32(0);
    MapWriter writer(8);
    MapWriter::Region region;
    region.name = "levels/a.lvl";
    writer.AddRegion(region);
    writer.AddGameChunk(17, std::string(reinterpret_cast<const char*>(block.GetBuffer()), block.GetLength()));
    ASSERT_TRUE(writer.WriteFiles(mFolder.Path(), "world.map"));
    ASSERT_TRUE(mWorld.Load("world.map", false, false));
    InstanceGroupManager* groups = InstanceGroupManager::Get();
    // The group manager got the block from the map's load, without a world file. The id is
    // compared as well, since other records refer to a group by it.
    ASSERT_EQ(groups->GetNumGroups(), 1);
    EXPECT_EQ(groups->GetGroup(0)->GetName(), "from the map");
    EXPECT_EQ(groups->GetGroup(0)->GetGroupID(), UniqueId(4, 3, 2, 1));
}

TEST_F(WorldFileTest, ValidatingSectorLayersKeepsEveryValueWhileTheSectorDataWasNotReadWhole)
{
    // A world whose sector data holds a fog record, then a challenge record the file cuts short.
    mWorld.AddRegion("levels/a.lvl", IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(8, 8, 8)), RegionId());
    SectorDataManager& sectors = mEngine.GetSectorDataManager();
    // The ids are kept because the records are to go missing while cells still name them. The fog
    // record comes first in the file, so it survives the cut that takes the challenge record.
    const UniqueId fog = sectors.NewSectorData(kSectorFog)->id;
    const UniqueId challenge = sectors.NewSectorData(kSectorChallenge)->id;
    mWorld.SetFileName("painted.wrl");
    ASSERT_TRUE(mWorld.Save());
    mWorld.Unload();
    const std::string file = test::ReadFile(mFolder / "painted.sd");
    // Cut short, or not there at all (not copied beside the world): the records it lacks may be
    // the ones the cells name.
    for (const char* form : {"whole", "cut", "missing"})
    {
        SCOPED_TRACE(form);
        const bool whole = std::string(form) == "whole";
        std::filesystem::remove(mFolder / "painted.sd");
        if (std::string(form) != "missing")
        {
            WriteBytes("painted.sd", whole ? file : file.substr(0, file.size() - 2));
        }
        World world;
        world.Load("painted.wrl", false, false);
        // Confirms the form of each pass: the challenge record is there only when the file was
        // whole. The two other passes then really validate cells whose record is unknown.
        ASSERT_EQ(sectors.GetNumSectorData(kSectorChallenge), whole ? 1 : 0);
        Level* level = new Level(world.GetRegion(0));
        level->NewSpace(Vec2(8.0f, 8.0f));
        level->PostLoad(false);
        world.GetRegion(0)->SetLevel(level);
        SectorLayers& layers = level->GetSectorLayers();
        // Each pass paints the cells anew, since the world and its level are new. A cell is set by
        // choosing the kind and the id first and then editing it.
        layers.Initialize(16, 16);
        layers.PrimeForEdit(kSectorFog, fog);
        layers.Edit(1, 1, true);
        layers.PrimeForEdit(kSectorChallenge, challenge);
        layers.Edit(2, 2, true);

        world.ValidateSectorLayers();
        // Both cells must keep their ids in all three passes. Clearing the challenge cell because
        // its record is absent would destroy a reference that is right again once the file is
        // restored.
        EXPECT_EQ(layers.GetTargetId(kSectorFog, 1, 1), fog);
        EXPECT_EQ(layers.GetTargetId(kSectorChallenge, 2, 2), challenge) << "a record of the file";
        world.Unload();
    }
}

TEST_F(WorldFileTest, ValidatingSectorLayersDropsValuesNoRecordKnows)
{
    mWorld.AddRegion("levels/a.lvl", IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(8, 8, 8)), RegionId());
    mWorld.AddRegion("levels/b.lvl", IntVec3(20, 0, 0), ABBox(Vec3(), Vec3(8, 8, 8)), RegionId());
    Level* level = new Level(mWorld.GetRegion(0));
    level->NewSpace(Vec2(8.0f, 8.0f));
    level->PostLoad(false);
    mWorld.GetRegion(0)->SetLevel(level);
    SectorLayers& layers = level->GetSectorLayers();
    layers.Initialize(16, 16);
    const UniqueId known = mEngine.GetSectorDataManager().NewSectorData(kSectorName)->id;
    // An id made up here, for which no record was created. The sector data was made in memory and
    // is complete, so unlike after a partial load a missing record really means that the id is
    // unknown.
    const UniqueId stale(1, 2, 3, 4);
    layers.PrimeForEdit(kSectorName, known);
    layers.Edit(1, 1, true);
    layers.PrimeForEdit(kSectorName, stale);
    layers.Edit(2, 2, true);
    // Painting does not check the id, so the stale value has to be in the cell before the
    // validation. Otherwise the null found afterwards would prove nothing.
    ASSERT_EQ(layers.GetTargetId(kSectorName, 2, 2), stale);

    // The second region has no level, so the validation also has to pass over regions without
    // layers. In the first, only the unknown id is cleared, and the cell with the known one keeps
    // its value.
    mWorld.ValidateSectorLayers();
    EXPECT_EQ(layers.GetTargetId(kSectorName, 1, 1), known);
    EXPECT_TRUE(layers.GetTargetId(kSectorName, 2, 2).IsNull());
}

} // namespace
