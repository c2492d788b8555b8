// A billboard reads its texture, shader and size from its record, keeps a cube box of its larger
// size around its offset position, answers rays only for a surface and draws one quad of four
// coinciding vertices through the canvas's dynamic buffers.
#include "fx/billboard.h"

#include "engine/intersection.h"
#include "engine/math/ray.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/recordingdevice.h"
#include "fixtures/shaderfile.h"
#include "fixtures/tempfolder.h"
#include "io/filesystem.h"
#include "lib/ddswriter.h"
#include "render/graphicsengine.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"
#include "render/renderablepass.h"
#include "render_headless/headlessconfig.h"
#include "ui/graphicscanvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace GAME;

namespace
{

constexpr const char* kMarkerRecord = "records/fx/marker.dbr";
constexpr const char* kNoShaderRecord = "records/fx/plain.dbr";
constexpr const char* kGlowShader = "shaders/fx/glow.ssh";
// No record below names this shader. It is the one a billboard is expected to fall back to, so
// SetUp has to write it to disk as well.
constexpr const char* kDefaultShader = "shaders/particle/particlecombine.ssh";
constexpr const char* kTexture = "textures/marker.dds";

// Returns the writer it was given, so SetUp can fill it and hand it to the entity world in one
// expression. The second record holds nothing but its class, which leaves texture, shader and
// sizes to the billboard's defaults.
DatabaseWriter& BillboardRecords(DatabaseWriter& writer)
{
    writer.AddRecord(kMarkerRecord, "Billboard")
        .AddString("Class", "Billboard")
        .AddString("textureFileName", kTexture)
        .AddString("shaderFileName", kGlowShader)
        .AddFloat("size.x", 2.0f)
        .AddFloat("size,y", 5.0f);
    writer.AddRecord(kNoShaderRecord, "Billboard").AddString("Class", "Billboard");
    return writer;
}

class BillboardTest : public ::testing::Test
{
protected:
    // The folder is registered and the engine started before any asset is written, and the entity
    // world comes last because it needs the filled records. If an assertion here fails, gtest
    // skips the test body but still runs TearDown, which then resets an empty mKit without effect.
    void SetUp() override
    {
        mFolder = test::FreshFolder("billboard");
        mFiles.AddSource(FileSystem::kPartitionMain, mFolder.string(), nullptr, false, false, false);
        mEngine = test::StartGameEngine(mFolder, mFiles);
        // Both shaders get the same text, so only the file name tells them apart. The 7 after the
        // style name is the sort order the first test expects back.
        for (const char* shader : {kGlowShader, kDefaultShader})
        {
            ASSERT_TRUE(test::WriteShaderFile(
                mFolder / shader, "parameter objectToScreenMatrix float4x4\n"
                                  "parameter invObjectToWorldMatrix float4x4\n"
                                  "parameter orientVertically float\nparameter baseTexture texture\n"
                                  "style particleStyle 7\npass\n"));
        }
        WriteFile(kTexture, BuildDds(DdsPixels::kBgra8, 4, 4));
        mKit = std::make_unique<GAME::test::EntityWorld>(BillboardRecords(mWriter));
    }
    void TearDown() override
    {
        // The entity world must go while the engine still exists. Left to the fixture's destructor
        // it would outlive the engine, since members are destroyed only after TearDown.
        mKit.reset();
        test::DestroyGameEngine(mEngine);
        std::filesystem::remove_all(mFolder);
    }
    void WriteFile(const std::string& name, const std::string& bytes)
    {
        // An ofstream does not create missing directories, hence this step. The temporary stream
        // on the next line closes at the end of its statement, so the bytes are on disk when the
        // function returns.
        std::filesystem::create_directories((mFolder / name).parent_path());
        std::ofstream(mFolder / name, std::ios::binary) << bytes;
    }
    // Tests never delete the result, and they check it for null before use.
    Billboard* Create(const char* record) { return mKit->manager->CreateObjectFromFile<Billboard>(record); }

    std::filesystem::path mFolder;
    FileSystem mFiles;
    Engine* mEngine = nullptr;
    DatabaseWriter mWriter;
    std::unique_ptr<GAME::test::EntityWorld> mKit;
};

TEST_F(BillboardTest, ARecordGivesTheTextureShaderAndSizesAndTheBoxTheLargerSize)
{
    Billboard* billboard = Create(kMarkerRecord);
    ASSERT_NE(billboard, nullptr);
    const Name style = Name::Create("particleStyle");
    ASSERT_NE(billboard->GetShader2(0, style), nullptr);
    EXPECT_EQ(billboard->GetShader2(0, style)->GetFileName(), kGlowShader);
    ASSERT_NE(billboard->GetTexture(0, style), nullptr);
    EXPECT_EQ(billboard->GetTexture(0, style)->GetFileName(), kTexture);
    EXPECT_FLOAT_EQ(billboard->GetSizeX(), 2.0f);
    EXPECT_FLOAT_EQ(billboard->GetSizeY(), 5.0f) << "the key with a comma, as stored records write it";
    // An unknown style gives 0 instead of failing.
    EXPECT_EQ(billboard->GetRenderPassSortOrder(0, style, 0, RenderGenerationId(0)), 7);
    EXPECT_EQ(billboard->GetRenderPassSortOrder(0, Name::Create("noSuchStyle"), 0, RenderGenerationId(0)), 0);

    // Not in a region: the offset is kept without a box; the next update uses it.
    billboard->SetOffsetFromOrigin(Vec3(0.0f, 1.5f, 0.0f));
    EXPECT_EQ(billboard->GetRenderPassBoundingBox().halfExtents, Vec3());
    billboard->UpdateBoundingBox();
    EXPECT_EQ(billboard->GetRenderPassBoundingBox().center, Vec3(0.0f, 1.5f, 0.0f));
    // The larger size is used as the half extent, not halved: max(2, 5) = 5, so around the centre
    // y = 1.5 the box spans y from -3.5 to 6.5.
    EXPECT_EQ(billboard->GetRenderPassBoundingBox().halfExtents, Vec3(5.0f, 5.0f, 5.0f));
    EXPECT_EQ(billboard->GetRegionBoundingBox(false).halfExtents, Vec3(5.0f, 5.0f, 5.0f));

    Billboard* plain = Create(kNoShaderRecord);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(plain->GetShader2(0, style), nullptr) << "a record without a shader keeps the particle shader";
    EXPECT_EQ(plain->GetShader2(0, style)->GetFileName(), kDefaultShader);
    EXPECT_EQ(plain->GetTexture(0, style), nullptr);
}

TEST_F(BillboardTest, RaysMeetTheBoxOnlyWhenASurfaceIsAskedFor)
{
    Billboard* billboard = Create(kMarkerRecord);
    ASSERT_NE(billboard, nullptr);
    // Without this call the box of a billboard outside a region still has zero extents, and the
    // second row could not hit at 15.
    billboard->UpdateBoundingBox();
    const Ray down(Vec3(0.0f, 20.0f, 0.0f), Vec3(0.0f, -1.0f, 0.0f));
    // With no offset the box spans -5 to 5 on each axis. The ray from y = 20 straight down meets
    // the top face at y = 5, a distance of 15. The first row sends the same ray with surface 0 and
    // gets no hit; the last passes at x = 20, outside the box.
    const struct
    {
        PhysicsSurface surface;
        Ray ray;
        float distance;
    } cases[] = {
        {static_cast<PhysicsSurface>(0), down, INFINITY},
        {static_cast<PhysicsSurface>(3), down, 15.0f},
        {static_cast<PhysicsSurface>(3), Ray(Vec3(20.0f, 20.0f, 0.0f), Vec3(0.0f, -1.0f, 0.0f)), INFINITY},
    };
    for (const auto& c : cases)
    {
        Intersection hit;
        // A marker value that differs from both the requested 3 and the expected 0, so the check
        // below proves that a hit writes the surface and does not copy the requested one.
        hit.surface = static_cast<PhysicsSurface>(9);
        billboard->GetIntersection(c.ray, hit, c.surface, false);
        EXPECT_EQ(hit.distance, c.distance);
        if (std::isfinite(c.distance))
        {
            EXPECT_EQ(hit.point, Vec3(0.0f, 5.0f, 0.0f));
            EXPECT_EQ(hit.surface, static_cast<PhysicsSurface>(0));
        }
    }
}

TEST_F(BillboardTest, ThePassDrawsOneQuadOfFourCoincidingVerticesThroughTheDynamicBuffers)
{
    Billboard* billboard = Create(kMarkerRecord);
    ASSERT_NE(billboard, nullptr);
    billboard->SetObjectName("marker");
    billboard->SetOffsetFromOrigin(Vec3(1.0f, 2.0f, 3.0f));

    // The canvas holds a pointer to the device and the scene takes its renderer from the canvas,
    // so they are declared in this order and destroyed in reverse.
    test::RecordingDevice device{HeadlessDeviceConfig{}};
    GraphicsCanvas canvas{&device, nullptr};
    GraphicsScene scene{canvas.GetSceneRenderer()};
    const Name style = Name::Create("particleStyle");
    auto* shader = const_cast<GraphicsShader2*>(billboard->GetShader2(0, style));
    shader->EnsureAvailable();
    RenderablePass pass;
    pass.renderable = billboard;
    pass.style = style;
    pass.shader = shader;
    // Drops whatever was recorded during setup, so the count of one draw below covers RenderPass
    // alone.
    device.ClearCalls();
    // The renderer begins the pass's style around the draw.
    ASSERT_TRUE(shader->Begin(shader->FindStyleByName(style)));
    billboard->RenderPass(pass, style, canvas, scene);
    shader->End();

    ASSERT_EQ(device.Draws().size(), 1u);
    const auto& draw = device.Draws()[0];
    EXPECT_EQ(draw.type, kRenderTriangleList);
    EXPECT_EQ(draw.primitiveCount, 2);
    EXPECT_EQ(draw.stride, 56u);
    // Two triangles that share the diagonal from vertex 0 to vertex 2.
    EXPECT_EQ(draw.indices, (std::vector<uint32_t>{0, 1, 2, 2, 3, 0}));
    const float corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    // The byte offsets follow from the field sizes: position 12, uv 8, two groups of four floats
    // at 16 each and a 4-byte colour, which add up to the stride of 56. As the positions coincide,
    // only the uv tells the corners apart.
    for (int v = 0; v < 4; ++v)
    {
        Vec3 position;
        float uv[2] = {};
        float first[4] = {};
        float second[4] = {};
        uint32_t color = 0;
        ASSERT_TRUE(draw.Read(v, 0, position));
        ASSERT_TRUE(draw.Read(v, 12, uv));
        ASSERT_TRUE(draw.Read(v, 20, first));
        ASSERT_TRUE(draw.Read(v, 36, second));
        ASSERT_TRUE(draw.Read(v, 52, color));
        EXPECT_EQ(position, Vec3(1.0f, 2.0f, 3.0f)) << "every corner at the offset position";
        EXPECT_EQ(uv[0], corners[v][0]);
        EXPECT_EQ(uv[1], corners[v][1]);
        // Of each four-float group only index 1 is checked. Had the y size been used in the second
        // one, it would read 5.
        EXPECT_EQ(first[1], 1.0f);
        EXPECT_EQ(second[1], 2.0f) << "the x size only";
        EXPECT_EQ(color, 0xFFFFFFFFu);
    }
}

} // namespace
