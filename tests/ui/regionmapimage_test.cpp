// Region map images: a top-down render of an area, opaque exactly over the region's walkable
// ground, kept as a 32-bit TGA; the engine's render filter and map switch are left as they were.
#include "ui/regionmapimage.h"

#include "engine/core/singleton.h"
#include "engine/math/obbox.h"
#include "fixtures/basicshader.h"
#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "io/filesystem.h"
#include "lib/navground.h"
#include "nav/navmanager.h"
#include "objects/entity.h"
#include "render/renderdevice.h"
#include "world/level.h"
#include "world/region.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// Reads the width and height from the 18-byte TGA header, where both are 16-bit with the low byte
// first: 512 is stored as 0, 2 and read as 0 | 2 << 8. Shorter input gives (0, 0), so a missing
// image fails a comparison instead of being read out of bounds.
std::pair<int, int> TgaSize(const mem::vector<uint8_t>& bytes)
{
    if (bytes.size() < 18)
    {
        return {0, 0};
    }
    return {bytes[12] | bytes[13] << 8, bytes[14] | bytes[15] << 8};
}

// An entity that declares itself map-worthy, as a building or a landmark does.
class Landmark : public Entity
{
public:
    bool IncludeInMinimap() const override { return true; }
};

// Serves as a recognisable filter: what matters is that its address is not null and can be
// compared after a build.
bool KeepsMinimapEntities(const Entity*)
{
    return true;
}

// Runs a whole engine on a scratch data folder, with a world that the tests fill through
// AddRegion. The shader and the file source have to be in place before the engine starts.
class RegionMapImageTest : public ::testing::Test
{
protected:
    RegionMapImageTest()
    {
        std::filesystem::create_directories(mData);
        test::WriteBasicShader(mData);
        mFiles.AddSource(FileSystem::kPartitionMain, mData.string(), "", false, false, false);
        mEngine = test::StartGameEngine(mFolder.Path(), mFiles);
        test::SettleStartUp(*mEngine);
    }
    ~RegionMapImageTest() override
    {
        // The order matters. Navigation data is removed by region pointer, so this comes while the
        // world still owns the regions. The world is then reset by hand, because as a member it
        // would otherwise be destroyed after this body, when the engine is already gone.
        for (Region* region : mWithData)
        {
            Singleton<NavManager>::Get()->RemoveData(region);
        }
        mWorld.reset();
        Singleton<NavManager>::Get()->Cleanup();
        test::DestroyGameEngine(mEngine);
    }

    // Corners on the ground plane, the smaller x and z first. The height is the region's own.
    struct Floor
    {
        float x0, z0, x1, z1;
    };
    // A 64 x 64 region at the offset whose level's navigation is made of the floors (in the
    // region's frame; none without floors), handed to the navigation manager. Navigation blobs
    // are built where the region lies in the world.
    Region* AddRegion(const char* name, const IntVec3& offset, const std::vector<Floor>& floors)
    {
        // Used both as the centre and as the half extents, so the box runs from 0 to 64 in x and z
        // and from 0 to 16 in y.
        const Vec3 half(32, 8, 32);
        Region* region = mWorld->GetRegion(mWorld->AddRegion(name, offset, ABBox(half, half), RegionId()));
        region->SetLevel(new Level(region));
        // Such a region is never given to the navigation manager, so it must not enter mWithData,
        // whose regions the destructor removes from it.
        if (floors.empty())
        {
            return region;
        }
        const Vec3 origin(float(offset.x), float(offset.y), float(offset.z));
        NavGround ground;
        for (const Floor& f : floors)
        {
            // Floors are given in the region's frame and moved into the world here. A floor
            // starting at x = 16 in a region at 1536 is built at 1552.
            ground.AddQuad(origin.x + f.x0, origin.z + f.z0, origin.x + f.x1, origin.z + f.z1, origin.y);
        }
        // The bounds cover the region's 64 x 64 units and reach one unit below and above, so the
        // flat floors lie inside the volume and not on its face.
        const std::vector<uint8_t> blob =
            BuildNavBlob(ground, origin + Vec3(0, -1, 0), origin + Vec3(64, 1, 64));
        region->GetLevelPtr()->SetNavigationData(blob.data(), unsigned(blob.size()));
        // The manager is handed nothing but the region, so the level must have its navigation data
        // by now.
        Singleton<NavManager>::Get()->AddData(region);
        mWithData.push_back(region);
        return region;
    }

    test::ScratchFolder mFolder{"engine-regionmapimage"};
    // Built from mFolder's path, so it has to stay declared after it.
    const std::filesystem::path mData = std::filesystem::path(mFolder.Path()) / "data";
    FileSystem mFiles;
    Engine* mEngine = nullptr;
    // Created by its initialiser, which runs before the constructor's body and so before the
    // engine is started.
    std::unique_ptr<World> mWorld = std::make_unique<World>();
    std::vector<Region*> mWithData;
};

TEST_F(RegionMapImageTest, TheImageHasTheAreasSizeTimesThePixelsPerUnit)
{
    struct Case
    {
        Vec3 maximum;
        float pixelsPerUnit;
        int width;
        int height;
    };
    // In the last case 10.9 and 7.5 become 10 and 7, then 10 * 1.5 = 15 and 7 * 1.5 = 10.5 becomes
    // 10. Multiplying first would give 16 and 11.
    const Case cases[] = {
        {{256, 0, 128}, 0.5f, 128, 64},
        {{256, 0, 128}, 2.0f, 512, 256},
        // The area's size is truncated first, then the product.
        {{10.9f, 0, 7.5f}, 1.5f, 15, 10},
    };
    // No floors are needed, because the image's size does not depend on the navigation.
    Region* region = AddRegion("plain", IntVec3(0, 0, 0), {});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        RegionMapImage image;
        image.Build(region, {}, Vec3(0, 0, 0), c.maximum, c.pixelsPerUnit);
        EXPECT_EQ(int(image.GetWidth()), c.width);
        EXPECT_EQ(int(image.GetHeight()), c.height);
        EXPECT_EQ(image.GetPixels().size(), size_t(c.width) * c.height * 4);
        EXPECT_EQ(TgaSize(image.GetEncodedImage()), std::make_pair(c.width, c.height));
        // The 18-byte header and four bytes for each pixel, with no compression and nothing after
        // them.
        EXPECT_EQ(image.GetEncodedImage().size(), 18 + size_t(c.width) * c.height * 4);
    }
}

TEST_F(RegionMapImageTest, AlphaFollowsTheWalkableGroundAndIsZeroWithoutNavigation)
{
    // The image's top row is the area's smallest z; regions lie apart in the world.
    Region* cornered = AddRegion("corner", IntVec3(0, 0, 0), {{0, 0, 32, 32}});
    // An L of two floors: a strip along the whole top, two blocks deep, and a column two blocks
    // wide below it.
    Region* bent = AddRegion("ell", IntVec3(1536, 0, 0), {{0, 0, 64, 16}, {0, 16, 16, 64}});
    Region* bare = AddRegion("bare", IntVec3(2048, 0, 0), {});
    // Sixty-four islands: more positions than one batch of the drawer takes.
    std::vector<Floor> islands;
    // One 4 x 4 island in the middle of each 8 x 8 block, with gaps of 4 between neighbours.
    // Island 9 covers 10 to 14 in x and z, so the sample taken at 12 hits its centre.
    for (int i = 0; i < 64; ++i)
    {
        const float x = float(i % 8) * 8 + 2;
        const float z = float(i / 8) * 8 + 2;
        islands.push_back({x, z, x + 4, z + 4});
    }
    Region* isles = AddRegion("isles", IntVec3(0, 0, 1024), islands);
    struct Case
    {
        Region* region;
        float pixelsPerUnit;
        std::vector<std::string> alpha; // one character per 8 x 8-unit block: '#' opaque, '.' clear
    };
    // The scales differ between the cases, so a mask drawn at another scale than the image would
    // put its edges into the wrong blocks. In the first case 32 units are four blocks, hence four
    // marks in four rows.
    const Case cases[] = {
        {cornered,
         0.5f,
         {"####....", "####....", "####....", "####....", "........", "........", "........", "........"}},
        {bent,
         2.0f,
         {"########", "########", "##......", "##......", "##......", "##......", "##......", "##......"}},
        {isles,
         1.0f,
         {"########", "########", "########", "########", "########", "########", "########", "########"}},
        {bare,
         1.0f,
         {"........", "........", "........", "........", "........", "........", "........", "........"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.region->GetName());
        RegionMapImage image;
        // The corners are in the region's own frame: the same 0 to 64 serves regions that lie far
        // apart in the world.
        image.Build(c.region, {}, Vec3(0, 0, 0), Vec3(64, 0, 64), c.pixelsPerUnit);
        const int side = int(64 * c.pixelsPerUnit);
        ASSERT_EQ(int(image.GetWidth()), side);
        const mem::vector<uint8_t>& pixels = image.GetPixels();
        // Guards the indexing below, which reads straight from the pixel array.
        ASSERT_EQ(pixels.size(), size_t(side) * side * 4);
        std::vector<std::string> alpha;
        for (int blockRow = 0; blockRow < 8; ++blockRow)
        {
            std::string line;
            for (int blockColumn = 0; blockColumn < 8; ++blockColumn)
            {
                // The block's centre pixel, clear of the ground's eroded edges.
                const int row = int((float(blockRow) * 8 + 4) * c.pixelsPerUnit);
                const int column = int((float(blockColumn) * 8 + 4) * c.pixelsPerUnit);
                // Rows follow each other from the top, four bytes a pixel with the alpha last. At
                // 2 pixels per unit, row 0 and column 3 of the blocks give pixel row 8 and column
                // 56, so the byte is (8 * 128 + 56) * 4 + 3 = 4323.
                const uint8_t a = pixels[(size_t(row) * side + column) * 4 + 3];
                // A half-transparent value becomes '?', which matches no expected line, so blended
                // mask edges show up as a failure.
                line += a == 255 ? '#' : a == 0 ? '.' : '?';
            }
            alpha.push_back(line);
        }
        EXPECT_EQ(alpha, c.alpha);
        // Only the alpha comes from the white mask; the colour is the colour pass's.
        EXPECT_NE(std::vector<int>(pixels.begin(), pixels.begin() + 3), (std::vector<int>{255, 255, 255}));
    }
}

TEST_F(RegionMapImageTest, BuildingLeavesTheRenderFilterAndMapSwitchAsTheyWere)
{
    Region* region = AddRegion("plain", IntVec3(0, 0, 0), {});
    struct Case
    {
        FilterFunction filter;
        bool mapRendering;
    };
    // Both states are needed: a build that leaves its own settings behind is caught by the first
    // case, and one that resets them to null and false by the second.
    for (const Case& c : {Case{nullptr, false}, Case{&KeepsMinimapEntities, true}})
    {
        mEngine->SetEntityRenderFilter(c.filter);
        mEngine->SetMapRendering(c.mapRendering);
        RegionMapImage image;
        image.Build(region, {}, Vec3(0, 0, 0), Vec3(16, 0, 16), 1.0f);
        // Makes sure an image was really built, since a build that gave up early would leave the
        // settings alone anyway.
        EXPECT_FALSE(image.GetEncodedImage().empty());
        EXPECT_EQ(mEngine->GetEntityRenderFilter(), c.filter);
        EXPECT_EQ(mEngine->IsMapRendering(), c.mapRendering);
    }
}

TEST(DetailMapFilterFunction, PassesOnlyEntitiesThatDeclareThemselvesMapWorthy)
{
    // Declared before the entities, so it exists when they are constructed and outlives them.
    test::CapturingEngine engine;
    const Entity plain;
    const Landmark landmark;
    struct Case
    {
        const char* what;
        const Entity* entity;
        bool passes;
    };
    const Case cases[] = {
        {"an ordinary entity", &plain, false},
        {"a map-worthy one", &landmark, true},
        {"none", nullptr, false},
    };
    // The null entity is a plain refusal, so the filter has to check the pointer before asking it.
    for (const Case& c : cases)
    {
        EXPECT_EQ(DetailMapFilterFunction::Test(c.entity), c.passes) << c.what;
    }
}

TEST_F(RegionMapImageTest, ARefusedSurfaceLeavesNoPixelsAndKeepsTheEarlierImage)
{
    Region* region = AddRegion("plain", IntVec3(0, 0, 0), {});
    RegionMapImage image;
    image.Build(region, {}, Vec3(0, 0, 0), Vec3(16, 0, 8), 1.0f);
    // A copy, because the next build replaces the image's own bytes.
    const mem::vector<uint8_t> first = image.GetEncodedImage();
    ASSERT_EQ(TgaSize(first), std::make_pair(16, 8));

    // A second build replaces the bytes; one the device has no surface for keeps them.
    image.Build(region, {}, Vec3(0, 0, 0), Vec3(8, 0, 16), 1.0f);
    // The sides are swapped against the first build, so a stale header could not pass for the new
    // one.
    EXPECT_EQ(TgaSize(image.GetEncodedImage()), std::make_pair(8, 16));
    const mem::vector<uint8_t> second = image.GetEncodedImage();
    image.Build(region, {}, Vec3(0, 0, 0), Vec3(20000, 0, 8), 1.0f);
    // After a refused build the two results no longer belong together: the pixels are emptied,
    // while the encoded bytes remain those of the last build that worked.
    EXPECT_TRUE(image.GetPixels().empty());
    EXPECT_EQ(image.GetEncodedImage(), second);
}

TEST_F(RegionMapImageTest, EncodingToAFileReplacesItWholeOrReportsFalse)
{
    // Two pixels in one row, red first. The encoder swaps red and blue and leaves green and alpha
    // in place. None of the expected bytes is zero, so the string literal below keeps all eight.
    const uint8_t pixels[2 * 1 * 4] = {10, 20, 30, 40, 50, 60, 70, 80};
    // Bottom-up rows, blue first: the header, then (30, 20, 10, 40) and (70, 60, 50, 80).
    const std::string expectedPixels = "\x1e\x14\x0a\x28\x46\x3c\x32\x50";
    const std::filesystem::path target = std::filesystem::path(mFolder.Path()) / "map.tga";
    // The temporary stream closes at the end of this statement, so the old contents are on disk
    // before the encoder replaces them.
    std::ofstream(target, std::ios::binary) << "old";
    struct Case
    {
        std::string file;
        bool result;
    };
    // Without a file name nothing is written and that counts as success. The last path lies in a
    // folder that does not exist; the encoder does not create it and reports false.
    const Case cases[] = {
        {"", true},
        {target.string(), true},
        {(std::filesystem::path(mFolder.Path()) / "missing" / "map.tga").string(), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        RegionMapImage image;
        EXPECT_EQ(image.EncodeTGA(pixels, c.file, 2, 1), c.result);
        // The bytes are kept in memory either way.
        const mem::vector<uint8_t>& bytes = image.GetEncodedImage();
        ASSERT_EQ(bytes.size(), 18u + 8u);
        EXPECT_EQ(std::string(bytes.begin() + 18, bytes.end()), expectedPixels);
        if (!c.file.empty() && c.result)
        {
            // Compares the whole file, so a leftover of the old contents would show as well.
            EXPECT_EQ(test::ReadFile(c.file), std::string(bytes.begin(), bytes.end()));
        }
    }
    RegionMapImage refused;
    // Unlike a failed write, missing pixels leave nothing in memory either.
    EXPECT_FALSE(refused.EncodeTGA(nullptr, "", 2, 1));
    EXPECT_TRUE(refused.GetEncodedImage().empty());
}

} // namespace
