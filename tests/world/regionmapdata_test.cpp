// What the game shows of the world around the player: fog revealed region by region, minimap
// images read from the map file into textures, and the tool that redraws a region's icon and
// writes its map image through the engine's file system.
#include "world/region.h"

#include "engine/core/singleton.h"
#include "engine/math/obbox.h"
#include "engine/worldvec3.h"
#include "fixtures/basicshader.h"
#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "fx/fogofwar.h"
#include "fx/fowmanager.h"
#include "io/binarywriter.h"
#include "io/filesystem.h"
#include "lib/mapwriter.h"
#include "lib/navground.h"
#include "nav/navmanager.h"
#include "platform/messagebox.h"
#include "render/graphicsengine.h"
#include "render/image.h"
#include "render/renderdevice.h"
#include "world/gridregion.h"
#include "world/level.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

std::vector<std::string> gBoxes;

int MapDataRecordBox(const char* caption, const char* text, unsigned int)
{
    gBoxes.push_back(std::string(caption) + ": " + text);
    return kMessageBoxResultOk;
}

// A TGA file of the size, as the world's map file keeps a region's minimap image.
std::string TgaBytes(unsigned width, unsigned height)
{
    Image image;
    image.Create(width, height, Image::kFormatRGBA, nullptr);
    BinaryWriter writer;
    EXPECT_TRUE(image.WriteTGA(writer));
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
}

// Width and height of a TGA file's header; zeros when it is too short.
std::pair<int, int> TgaSize(const std::string& bytes)
{
    if (bytes.size() < 18)
    {
        return {0, 0};
    }
    const auto word = [&](size_t at) { return int(uint8_t(bytes[at])) | int(uint8_t(bytes[at + 1])) << 8; };
    return {word(12), word(14)};
}

// Opens every file for writing and takes none of its bytes, as a full disk does.
class FullDisk : public FileSystem
{
public:
    File* OpenFile(const char*, FileMode) override { return new Full; }
    void CloseFile(File*& file) override
    {
        delete file;
        file = nullptr;
    }

private:
    struct Full : File
    {
        FileSource* GetSource() override { return nullptr; }
        const void* Lock(unsigned int, unsigned int) override { return nullptr; }
        const void* Lock() override { return nullptr; }
        void Unlock() override {}
        bool Write(unsigned int, const void*, unsigned int) override { return false; }
        unsigned int GetLength() const override { return 0; }
    };
};

// A started engine with the headless device, its file system over a scratch folder, and a world.
class MapDataTest : public ::testing::Test
{
protected:
    MapDataTest()
    {
        // The file system is the engine's from the start: its loader thread reads it at once.
        std::filesystem::create_directories(mData);
        // The mask pass draws the navigation mesh with the basic shader.
        test::WriteBasicShader(mData);
        mFiles.AddSource(FileSystem::kPartitionMain, mData.string(), "", false, false, false);
        mEngine = test::CreateGameEngine(mFolder.Path());
        mEngine->Initialize(nullptr, test::HeadlessSettings(), false, &mFiles, std::string(), false, true,
                            "nosound", false, false);
        mPreviousHook = SetMessageBoxHook(&MapDataRecordBox);
        gBoxes.clear();
    }
    ~MapDataTest() override
    {
        SetMessageBoxHook(mPreviousHook);
        mWorld.reset();
        test::DestroyGameEngine(mEngine);
    }

    // A region of the world with an empty level of the box's size already loaded; a grid
    // ground puts it underground.
    Region* AddLoadedRegion(const std::string& name, const IntVec3& offset, float halfSize, bool underground)
    {
        const int index =
            mWorld->AddRegion(name.c_str(), offset, ABBox(Vec3(), Vec3(halfSize, 8, halfSize)), RegionId());
        Region* region = mWorld->GetRegion(index);
        auto* level = new Level(region);
        if (underground)
        {
            level->NewGrid(4, 1, 4, kGridTypeRegion);
        }
        else
        {
            level->NewSpace(Vec2(halfSize, halfSize));
        }
        level->PostLoad(false);
        region->SetLevel(level);
        // Fog grids and map images cover the box's base from its minimum corner: lay it at the origin.
        region->SetBoundingBox(ABBox(Vec3(halfSize, 8, halfSize), Vec3(halfSize, 8, halfSize)));
        return region;
    }

    test::ScratchFolder mFolder{"engine-mapdata"};
    const std::filesystem::path mData = std::filesystem::path(mFolder.Path()) / "data";
    Engine* mEngine = nullptr;
    FileSystem mFiles;
    std::unique_ptr<World> mWorld = std::make_unique<World>();
    MessageBoxHook mPreviousHook = nullptr;
};

TEST_F(MapDataTest, FogIsRevealedAcrossRegionsAndKeptInTheStoreAtMapClose)
{
    Region* west = AddLoadedRegion("west.lvl", IntVec3(0, 0, 0), 64, false);
    Region* east = AddLoadedRegion("east.lvl", IntVec3(128, 0, 0), 64, false);
    const WorldVec3 nearBorder(west, Vec3(120, 0, 40));
    const WorldVec3 acrossBorder(east, Vec3(8, 0, 40));
    EXPECT_TRUE(mWorld->IsInFog(nearBorder));
    EXPECT_TRUE(mWorld->IsInFog(acrossBorder));

    // The reveal reaches the neighbour, in both of its grids.
    mWorld->AddFOWVisibility(nearBorder, 0);
    EXPECT_FALSE(mWorld->IsInFog(nearBorder));
    EXPECT_FALSE(mWorld->IsInFog(acrossBorder));
    EXPECT_FALSE(east->GetFogOfWar(true)->IsInFog(Vec3(8, 0, 40)));
    // Each grid has its texture of one texel per cell on the device.
    const FogOfWar* fog = west->GetFogOfWar(false);
    ASSERT_NE(fog->GetTexture(), nullptr);
    EXPECT_EQ(fog->GetTexture()->GetWidth(), fog->GetXSize());
    EXPECT_EQ(fog->GetTexture()->GetHeight(), fog->GetYSize());

    // Moves under one unit in x and in z do nothing, however far in y; one unit in x works.
    struct Move
    {
        Vec3 to;
        bool reveals;
    };
    const Move moves[] = {
        {Vec3(60.5f, 500, 60.9f), false}, {Vec3(60, 0, 60), false}, {Vec3(61, 0, 60), true}};
    const Vec3 from(60, 0, 60);
    mWorld->AddFOWVisibility(WorldVec3(west, from), 0);
    for (const Move& move : moves)
    {
        const Vec3 probe(move.to.x, 0, move.to.z);
        // Put fog back where the move would reveal, to see whether the move did anything.
        west->UnloadFOW();
        mWorld->GetFOWManager().Reset();
        mWorld->AddFOWVisibility(WorldVec3(west, move.to), 0);
        EXPECT_EQ(!mWorld->IsInFog(WorldVec3(west, probe)), move.reveals) << move.to.x << " " << move.to.y;
    }

    // At map close only the regions whose levels are gone store their fog.
    west->UnloadLevel(false, false);
    west->GetFogOfWar(false)->AddVisibility(Vec3(40, 0, 40), 0);
    mWorld->GetFOWManager().Reset();
    mWorld->UnloadFOWForMapClose();
    EXPECT_GT(mWorld->GetFOWManager().GetTotalSize(), 0u);
    const unsigned stored = mWorld->GetFOWManager().GetTotalSize();
    EXPECT_FALSE(mWorld->IsInFog(WorldVec3(west, Vec3(40, 0, 40)))) << "found again in the store";
    mWorld->UnloadFOWForMapClose();
    EXPECT_EQ(mWorld->GetFOWManager().GetTotalSize(), stored) << "the loaded east kept its fog";
}

TEST_F(MapDataTest, MinimapsComeFromTheMapFileAsTexturesOfTheImageSize)
{
    MapWriter map;
    MapWriter::Region first;
    first.name = "first.lvl";
    first.minimap = TgaBytes(24, 16);
    MapWriter::Region plain;
    plain.name = "plain.lvl";
    plain.offset = {100, 0, 0};
    map.AddRegion(first);
    map.AddRegion(plain);
    ASSERT_TRUE(map.WriteFiles(mData.string(), "world.map"));
    ASSERT_TRUE(mWorld->Load("world.map", false, false));
    Region* region = mWorld->GetRegion(0);

    EXPECT_EQ(region->GetMinimapImage(false), nullptr) << "made only when asked for";
    RenderTexture* texture = region->GetMinimapImage(true);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetWidth(), 24);
    EXPECT_EQ(texture->GetHeight(), 16);
    EXPECT_EQ(texture->GetFormat(), kRenderFormatRegionImage);
    mWorld->ReleaseMinimapImages();
    EXPECT_EQ(region->GetMinimapImage(false), nullptr);
    ASSERT_NE(region->GetMinimapImage(true), nullptr) << "read from the map file again";
    EXPECT_EQ(region->GetMinimapImage(true)->GetWidth(), 24);
    EXPECT_EQ(mWorld->GetRegion(1)->GetMinimapImage(true), nullptr) << "a region without an image";

    // A range running past the file's end gives no texture, and says so.
    const unsigned size = region->GetMinimapSize();
    for (const unsigned offset : {region->GetMinimapOffset() + 1, 0xFFFFFFF0u})
    {
        region->ReleaseMinimapImage();
        region->SetMinimapData(offset, size);
        EXPECT_EQ(region->GetMinimapImage(true), nullptr) << offset;
    }
}

TEST_F(MapDataTest, RebuildingWritesTheMapImageBesideTheLevelName)
{
    struct Case
    {
        const char* region;
        bool underground;
        // Relative to the file system's folder; empty when nothing may be written.
        const char* written;
        int pixelsPerUnit;
    };
    const Case cases[] = {
        {"levels/area.lvl", false, "levels/area.tga", 2},
        {"levels/cave.lvl", true, "levels/cave.tga", 4},
        {"ab", false, "ab.tga", 2},
        {"../escape.lvl", false, "", 2},
        {"/tmp/engine-mapdata-absolute.lvl", false, "", 2},
    };
    std::filesystem::create_directories(mData / "levels");
    mEngine->GetGraphicsEngine()->SetTextureReduction(1);
    int x = 0;
    for (const Case& c : cases)
    {
        gBoxes.clear();
        Region* region = AddLoadedRegion(c.region, IntVec3(x, 0, 0), 32, c.underground);
        x += 1000;
        const float width = region->GetBoundingBox().halfExtents.x * 2.0f;
        const bool rebuilt = region->RebuildMapData();
        EXPECT_EQ(mEngine->GetGraphicsEngine()->GetTextureReduction(), 1) << c.region;
        // The icon is replaced either way, at half a pixel per unit.
        EXPECT_EQ(region->GetIconWidth(), unsigned(int(width) / 2)) << c.region;
        ASSERT_NE(region->GetIcon(), nullptr) << c.region;
        EXPECT_EQ(region->GetIcon()->GetWidth(), int(region->GetIconWidth()));
        if (*c.written == '\0')
        {
            EXPECT_FALSE(rebuilt) << c.region;
            EXPECT_EQ(gBoxes, std::vector<std::string>{"Error: Could not open TGA file"}) << c.region;
            continue;
        }
        EXPECT_TRUE(rebuilt) << c.region;
        EXPECT_TRUE(gBoxes.empty()) << c.region;
        const std::pair<int, int> size = TgaSize(test::ReadFile(mData / c.written));
        EXPECT_EQ(size.first, int(width) * c.pixelsPerUnit) << c.region;
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(mFolder.Path()) / "escape.tga"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/engine-mapdata-absolute.tga"));
}

TEST_F(MapDataTest, AMapImageThatCannotBeWrittenIsReportedAndTheIconIsStillMade)
{
    FullDisk disk;
    mEngine->SetFileSystem(&disk);
    Region* region = AddLoadedRegion("levels/full.lvl", IntVec3(), 32, false);
    EXPECT_FALSE(region->RebuildMapData());
    EXPECT_EQ(gBoxes, std::vector<std::string>{"Error: Could not write TGA file"});
    EXPECT_NE(region->GetIcon(), nullptr);
    mEngine->SetFileSystem(&mFiles);
}

TEST_F(MapDataTest, RebuildingLoadsTheNeighboursAndUnloadsThemAfter)
{
    Region* region = AddLoadedRegion("middle.lvl", IntVec3(0, 0, 0), 32, false);
    {
        // The neighbour's level comes from its file.
        Region scratch(ABBox(Vec3(), Vec3(32, 8, 32)));
        ASSERT_TRUE(scratch.GetLevelPtr()->Save((mData / "side.lvl").string().c_str(), false));
    }
    Region* side = mWorld->GetRegion(
        mWorld->AddRegion("side.lvl", IntVec3(64, 0, 0), ABBox(Vec3(), Vec3(32, 8, 32)), RegionId()));
    Region* far = mWorld->GetRegion(
        mWorld->AddRegion("far.lvl", IntVec3(500, 0, 0), ABBox(Vec3(), Vec3(32, 8, 32)), RegionId()));
    // Walkable ground over the region's western three quarters.
    NavGround ground;
    ground.AddQuad(0, 0, 48, 64, 0);
    const std::vector<uint8_t> blob = BuildNavBlob(ground, Vec3(0, -1, 0), Vec3(64, 1, 64));
    region->GetLevelPtr()->SetNavigationData(blob.data(), unsigned(blob.size()));
    Singleton<NavManager>::Get()->AddData(region);
    ASSERT_TRUE(region->RebuildMapData());
    Singleton<NavManager>::Get()->RemoveData(region);
    EXPECT_EQ(side->GetLevelPtr(), nullptr) << "loaded for the drawing and unloaded again";
    EXPECT_EQ(far->GetLevelPtr(), nullptr);
    EXPECT_NE(region->GetLevelPtr(), nullptr) << "the region itself stays loaded";
    // Seen opaque where the region has walkable ground, transparent past it.
    Image image;
    const std::string bytes = test::ReadFile(mData / "middle.tga");
    ASSERT_EQ(image.Load(bytes.data(), unsigned(bytes.size()), Image::kFormatRGBA), Image::kErrorNone);
    ASSERT_EQ(image.GetWidth(), 128u);
    EXPECT_EQ(image.GetPixels()[(128 * 10 + 10) * 4 + 3], 255);
    EXPECT_EQ(image.GetPixels()[(128 * 10 + 127) * 4 + 3], 0);
}

TEST_F(MapDataTest, RebuildingGivesUpWhenTheLevelOrItsNavigationDoesNotComeInTime)
{
    mWorld->SetMapDataTimeout(50);
    mEngine->GetGraphicsEngine()->SetTextureReduction(0);
    // No level file at all; and a level whose navigation data the path finder never takes.
    Region* missing = mWorld->GetRegion(
        mWorld->AddRegion("missing.lvl", IntVec3(), ABBox(Vec3(), Vec3(32, 8, 32)), RegionId()));
    Region* stuck = AddLoadedRegion("stuck.lvl", IntVec3(1000, 0, 0), 32, false);
    const uint8_t navigation[4] = {1, 2, 3, 4};
    stuck->GetLevelPtr()->SetNavigationData(navigation, sizeof navigation);
    for (Region* region : {missing, stuck})
    {
        EXPECT_FALSE(region->RebuildMapData()) << region->GetName();
        EXPECT_EQ(mEngine->GetGraphicsEngine()->GetTextureReduction(), 0) << region->GetName();
        EXPECT_FALSE(std::filesystem::exists(mData / Region::GetMapImageFileName(region->GetName())));
    }
}

} // namespace
