// Projected decals on a started engine's world: texture mapping on flat and stepped ground, the
// projection box, the opacity laws, the end of life, device resets, picking and typed creation.
#include "fx/decal.h"

#include "engine/math/intvec3.h"
#include "engine/math/ray.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/fieldworld.h"
#include "fixtures/recordingdevice.h"
#include "fixtures/shaderfile.h"
#include "fixtures/tempfolder.h"
#include "fx/decalset.h"
#include "fx/decaltype.h"
#include "fx/decaltypemgr.h"
#include "io/filesystem.h"
#include "io/options.h"
#include "io/resourceloader.h"
#include "lib/ddswriter.h"
#include "objects/objectmanager.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/renderablepass.h"
#include "render/renderflag.h"
#include "terrain/terrain.h"
#include "ui/debugrendermanager.h"
#include "ui/graphicscanvas.h"
#include "world/level.h"
#include "world/region.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>

using namespace GAME;

namespace
{

// The field's ground: flat at 0, stepping up to 1 from x = 32 on.
constexpr unsigned kStepX = 32;

// Adds each test's record to the writer and hands the same writer back, so the call can stand as
// the argument that builds a world. The times in the records are seconds, while the decals count
// in milliseconds: a life of 2.0 ends at 2000. A key left out takes the class's default, and
// several tests lean on that, so adding a key here can change what they check.
DatabaseWriter& DecalRecords(DatabaseWriter& writer)
{
    writer.AddTextRecord("records/fx/plain.dbr", "Class,Decal,width,4.0,height,2.0,rotate,false,");
    // Variants count from 1: number 2 of 4 begins at (2 - 1) / 4 = 0.25 of the texture and ends at
    // 0.5.
    writer.AddTextRecord("records/fx/variant.dbr",
                         "Class,Decal,width,4.0,height,2.0,rotate,false,variantsOnTexture,4,variantIndex,2,");
    writer.AddTextRecord("records/fx/novariants.dbr",
                         "Class,Decal,width,4.0,height,2.0,rotate,false,variantsOnTexture,0,variantIndex,1,");
    // The riser climbs 1 over a single cell, which is 45 degrees, so a limit of 30 shuts it out
    // while flat ground passes.
    writer.AddTextRecord("records/fx/steep.dbr",
                         "Class,Decal,width,4.0,height,2.0,rotate,false,maxAngle,30.0,");
    // Rises over the first 500 ms, holds, then falls over the last 500 of its 2000: 250 / 500 =
    // 0.5 on the way up and (2000 - 1750) / 500 = 0.5 on the way down.
    writer.AddTextRecord("records/fx/fading.dbr",
                         "Class,Decal,rotate,false,life,2.0,fadeIn,0.5,fadeAfter,1.5,minOpacity,0.0,");
    // The pulse is a triangle that starts at the minimum and peaks half a period in. At 750 ms it
    // is halfway down again: 0.2 + 0.8 * (1 - 250 / 500) = 0.6, and 1750 ms is the same point one
    // period later.
    writer.AddTextRecord("records/fx/pulsing.dbr", "Class,Decal,rotate,false,period,1.0,minOpacity,0.2,");
    // With no fadeAfter the fade-out spans the whole life and multiplies the pulse. At 500 ms the
    // pulse is at its peak of 1 and the fade at (4000 - 500) / 4000, which gives 0.875.
    writer.AddTextRecord("records/fx/pulsinglife.dbr",
                         "Class,Decal,rotate,false,period,1.0,life,4.0,minOpacity,0.0,");
    // The period comes to 1 ms, whose half is 0 in whole milliseconds; dividing by that half must
    // be avoided, and the opacity stays at the maximum.
    writer.AddTextRecord("records/fx/flicker.dbr", "Class,Decal,rotate,false,period,0.001,maxOpacity,0.7,");
    // The fade begins at the very moment the life ends, so its length is 0. The minimum is 0.25
    // and not 0 so that the test can tell a decal held at its minimum from one that simply has no
    // opacity.
    writer.AddTextRecord("records/fx/abrupt.dbr",
                         "Class,Decal,rotate,false,life,1.0,fadeAfter,1.0,minOpacity,0.25,");
    writer.AddTextRecord("records/fx/steady.dbr", "Class,Decal,rotate,false,maxOpacity,0.7,");
    // Held at +-2e9 ms: fading starts long before the decal appears and ends long after.
    writer.AddTextRecord("records/fx/earlyfade.dbr",
                         "Class,Decal,rotate,false,life,2000000.0,fadeAfter,-2000000.0,minOpacity,0.0,");
    // The only Decal record with a size that leaves rotate out, so it is the one placed with a
    // turn.
    writer.AddTextRecord("records/fx/spinning.dbr", "Class,Decal,width,3.0,height,3.0,");
    // 100000000 s is 1e11 ms, far beyond an int, and the negative period is out of range the other
    // way.
    writer.AddTextRecord("records/fx/ages.dbr", "Class,Decal,life,100000000.0,period,-100000000.0,");
    writer.AddTextRecord("records/fx/drawn.dbr", "Class,Decal,width,4.0,height,2.0,rotate,false,life,5.0,"
                                                 "texture,textures/decal.dds,shader,shaders/decal.ssh,");
    writer.AddTextRecord(
        "records/fx/drawntype.dbr",
        "Class,DecalType,width,2.0,height,2.0,texture,textures/decal.dds,shader,shaders/decal.ssh,");
    writer.AddTextRecord("records/fx/notadecal.dbr", "Class,DecalType,");
    return writer;
}

// Each test gets a world of its own with a stepped field, the records above, and a shader and
// texture on disk for the records that name them.
class DecalTest : public ::testing::Test
{
protected:
    // A fatal failure in here keeps the test body from running, so the tests can use mEngine and
    // mField without checking them again.
    void SetUp() override
    {
        mWorld = std::make_unique<test::FieldWorld>("decal", DecalRecords(mWriter));
        mEngine = mWorld->engine;
        mField = mWorld->field;
        ASSERT_NE(mField, nullptr);
        // One style, sorted at 7, whose one pass draws.
        ASSERT_TRUE(test::WriteShaderFile(mWorld->Folder() / "shaders/decal.ssh",
                                          "parameter opacity float\nparameter baseTexture texture\n"
                                          "style normal 7\npass\n"));
        mWorld->WriteFile("textures/decal.dds", BuildDds(DdsPixels::kBgra8, 4, 4));
        Terrain* terrain = static_cast<Terrain*>(mField->GetLevelPtr()->GetTerrain());
        // Only the samples from x = 32 on are raised. Those at x = 31 stay at 0, so the whole step
        // is one sloping column of cells between 31 and 32, and the face counts in the tests
        // depend on it.
        for (unsigned z = 0; z < 64; ++z)
        {
            for (unsigned x = kStepX; x < 64; ++x)
            {
                terrain->SetHeight(x, z, 1.0f);
            }
        }
    }
    // mEngine and mField are plain pointers taken from the world, so neither may be used once it
    // is gone.
    void TearDown() override { mWorld.reset(); }

    // Only creates the decal, without placing it. The result is null when the record is of another
    // class, and the caller gives the decal back through DestroyObject.
    Decal* Make(const char* record) { return ObjectManager::Get()->CreateObjectFromFile<Decal>(record); }
    // Made from the record and added to the field at the point, unrotated; projected by its first update.
    Decal* Place(const char* record, const Vec3& at, bool dynamic = false)
    {
        Decal* decal = Make(record);
        // An EXPECT and not an ASSERT, because the ASSERT macros return without a value and cannot
        // be used in a function that returns a pointer. Callers have to check for null themselves.
        EXPECT_NE(decal, nullptr) << record;
        if (decal == nullptr)
        {
            return nullptr;
        }
        // Set before the decal is projected, since a dynamic decal reaches further over the ground
        // and so collects more faces.
        decal->SetDynamic(dynamic);
        decal->AddToWorld(WorldCoords(WorldVec3(mField, at), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)));
        // A step of 0 ms projects the decal without spending any of its life, so tests that go on
        // to count milliseconds start from 0.
        decal->Update(0);
        return decal;
    }

    // Declared before mWorld, which is built from it, so it is also destroyed after the world.
    DatabaseWriter mWriter;
    std::unique_ptr<test::FieldWorld> mWorld;
    Engine* mEngine = nullptr;
    Region* mField = nullptr;
};

// ---- Projection and mapping ----

TEST_F(DecalTest, FlatGroundMapsUAlongTheThirdAxisAndVAgainstTheFirstWithVariants)
{
    struct Case
    {
        const char* record;
        float low, high; // the u range of the variant
        float size;
    } const cases[] = {
        {"records/fx/plain.dbr", 0.0f, 1.0f, 1.0f},
        {"records/fx/variant.dbr", 0.25f, 0.5f, 0.25f},
        {"records/fx/novariants.dbr", 0.0f, 1.0f, 1.0f}, // a count of 0 is one variant
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.record);
        const Vec3 centre(10, 0, 10);
        Decal* decal = Place(c.record, centre);
        ASSERT_NE(decal, nullptr);
        EXPECT_FLOAT_EQ(decal->GetVariantSize(), c.size);
        ASSERT_FALSE(decal->GetFaces().empty());
        EXPECT_NEAR(decal->GetAverageNormal().y, 1.0f, 1e-5f);
        for (const Decal::DecalVertex& vertex : decal->GetVertices())
        {
            // Width 4 along z, height 2 against x.
            const float u = 0.5f + (vertex.position.z - centre.z) / 4.0f;
            // Only a variant is squeezed and clamped to its strip. For the second of four, u = 0
            // at z = 8 becomes 0.25 and u = 1 at z = 12 becomes 0.5; clamping keeps a vertex past
            // the edge from showing the neighbouring variant.
            const float expectedU = c.size < 1.0f ? std::clamp(u * c.size + c.low, c.low, c.high) : u;
            EXPECT_NEAR(vertex.u, expectedU, 1e-5f);
            // v falls as x grows: it is 1 at x = 9, 0.5 at the centre and 0 at x = 11.
            EXPECT_NEAR(vertex.v, 0.5f - (vertex.position.x - centre.x) / 2.0f, 1e-5f);
            EXPECT_GE(vertex.u, c.low - 1e-5f);
            EXPECT_LE(vertex.u, c.high + 1e-5f);
            EXPECT_EQ(vertex.colour, 0xFFFFFFFFu);
        }
        ObjectManager::Get()->DestroyObject(decal);
    }
}

TEST_F(DecalTest, TheMaximumAngleDropsTheStepAndDynamicDecalsReachFurther)
{
    struct Case
    {
        const char* what;
        const char* record;
        Vec3 at;
        bool dynamic;
        // Two triangles for each ground cell: 4 x 4 cells give 32 and 6 x 6 give 72. The riser is
        // one column of 4 cells, so dropping it takes away 8.
        size_t faces;
    } const cases[] = {
        // Half extents 0.5 x 4 from (30, 0, 10): samples 28 to 32 in x and 8 to 12 in z, 32 faces,
        // 8 of them on the riser between x = 31 and the step at 32.
        {"placed over the step", "records/fx/plain.dbr", {30, 0, 10}, false, 32},
        {"a 30 degree limit leaves the riser out", "records/fx/steep.dbr", {30, 0, 10}, false, 24},
        {"placed on flat ground", "records/fx/plain.dbr", {10, 0, 10}, false, 32},
        // 0.7 x 4 reaches samples 7 to 13: six cells a side.
        {"dynamic on flat ground", "records/fx/plain.dbr", {10, 0, 10}, true, 72},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Decal* decal = Place(c.record, c.at, c.dynamic);
        ASSERT_NE(decal, nullptr);
        EXPECT_EQ(decal->GetFaces().size(), c.faces);
        const ABBox& box = decal->GetRegionBoundingBox(false);
        EXPECT_EQ(box.center, c.at);
        // The box depends on the record's size alone. It is the same for the dynamic decal, though
        // that one collects more ground, and the step does not lift its centre.
        EXPECT_EQ(box.halfExtents, Vec3(4, 4, 2));
        ObjectManager::Get()->DestroyObject(decal);
    }
    Decal* steep = Make("records/fx/steep.dbr");
    ASSERT_NE(steep, nullptr);
    // The limit is kept as the lowest elevation a face normal may have: 90 - 30 = 60 degrees,
    // whose sine is 0.8660254.
    EXPECT_NEAR(std::sin(steep->GetMinimumElevation()), 0.8660254f, 1e-5f);
    ObjectManager::Get()->DestroyObject(steep);
}

TEST_F(DecalTest, AForwardAxisStraightUpStillMapsFiniteCoordinates)
{
    Decal* decal = Make("records/fx/plain.dbr");
    ASSERT_NE(decal, nullptr);
    // The third axis, along which u normally runs, points straight up here. Flattened onto level
    // ground it has length 0, and normalising that would give NaN coordinates, so the mapping
    // needs another direction to start from.
    decal->AddToWorld(
        WorldCoords(WorldVec3(mField, Vec3(10, 0, 10)), Vec3(1, 0, 0), Vec3(0, 0, -1), Vec3(0, 1, 0)));
    decal->Update(0);
    ASSERT_FALSE(decal->GetVertices().empty());
    for (const Decal::DecalVertex& vertex : decal->GetVertices())
    {
        ASSERT_TRUE(std::isfinite(vertex.u) && std::isfinite(vertex.v));
    }
    // Whatever direction is chosen instead, the two texture axes must still be of unit length and
    // at right angles, or the texture would be stretched or skewed.
    EXPECT_NEAR(decal->GetUAxis().Length(), 1.0f, 1e-5f);
    EXPECT_NEAR(decal->GetVAxis().Length(), 1.0f, 1e-5f);
    EXPECT_NEAR(Dot(decal->GetUAxis(), decal->GetVAxis()), 0.0f, 1e-5f);
    ObjectManager::Get()->DestroyObject(decal);
}

TEST_F(DecalTest, ARotatingDecalTurnsAboutItsUpAxisWhenPlaced)
{
    Decal* decal = Make("records/fx/spinning.dbr");
    ASSERT_NE(decal, nullptr);
    decal->AddToWorld(
        WorldCoords(WorldVec3(mField, Vec3(10, 0, 10)), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)));
    // Read before any update, so the turn has to come from AddToWorld itself. The angle is not
    // checked; what follows holds for any turn about the up axis: up unchanged, the third axis
    // level and of unit length, and the first at right angles to it.
    const WorldCoords placed = decal->GetCoords();
    EXPECT_EQ(placed.GetRegion(), mField);
    EXPECT_EQ(placed.yAxis, Vec3(0, 1, 0));
    EXPECT_NEAR(placed.zAxis.Length(), 1.0f, 1e-5f);
    EXPECT_NEAR(placed.zAxis.y, 0.0f, 1e-6f);
    EXPECT_NEAR(Dot(placed.xAxis, placed.zAxis), 0.0f, 1e-6f);
    // Placing again moves it without adding it twice.
    decal->AddToWorld(
        WorldCoords(WorldVec3(mField, Vec3(12, 0, 10)), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)));
    EXPECT_TRUE(decal->IsInWorld());
    ObjectManager::Get()->DestroyObject(decal);
}

// ---- Opacity and life ----

TEST_F(DecalTest, OpacityFollowsFadePulseAndLife)
{
    struct Case
    {
        const char* record;
        int ms;
        float opacity;
    } const cases[] = {
        {"records/fx/fading.dbr", 250, 0.5f},
        {"records/fx/fading.dbr", 1000, 1.0f},
        {"records/fx/fading.dbr", 1750, 0.5f},
        {"records/fx/pulsing.dbr", 0, 0.2f},
        {"records/fx/pulsing.dbr", 500, 1.0f},
        {"records/fx/pulsing.dbr", 750, 0.6f},
        {"records/fx/pulsing.dbr", 1750, 0.6f},
        {"records/fx/pulsinglife.dbr", 500, 0.875f},
        {"records/fx/steady.dbr", 5000, 0.7f},
        // A period too short to halve is no pulse; a fade-out with no time left is faded out.
        {"records/fx/flicker.dbr", 3, 0.7f},
        {"records/fx/abrupt.dbr", 1200, 0.25f},
        // Life and fade-after 4e9 ms apart, past what an int holds: halfway at the start.
        {"records/fx/earlyfade.dbr", 0, 0.5f},
        {"records/fx/earlyfade.dbr", 1000000000, 0.25f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.record) + " at " + std::to_string(c.ms));
        Decal* decal = Make(c.record);
        ASSERT_NE(decal, nullptr);
        // One step from creation, with the decal never placed, so the opacity rests on the record
        // and the elapsed time alone.
        decal->Update(c.ms);
        EXPECT_NEAR(decal->GetOpacity(), c.opacity, 1e-5f);
        ObjectManager::Get()->DestroyObject(decal);
    }
}

TEST_F(DecalTest, ADecalWithoutALifeKeepsItsPulseThroughWeeksOfPlay)
{
    // Two updates of 2^30 ms (about 25 days in all) pass what an int of milliseconds holds; the
    // entity's own clock is taken no further than that.
    Decal* pulsing = Make("records/fx/pulsing.dbr");
    Decal* steady = Make("records/fx/steady.dbr");
    ASSERT_NE(pulsing, nullptr);
    ASSERT_NE(steady, nullptr);
    for (Decal* decal : {pulsing, steady})
    {
        // 2^30 fits in an int but the sum of two such steps, 2^31, is one more than it can hold,
        // hence two calls.
        decal->Update(1 << 30);
        decal->Update(1 << 30);
    }
    // 2^31 ms is 648 ms into a period of 1 s: on the way down from the peak at 500 ms.
    EXPECT_NEAR(pulsing->GetOpacity(), 0.2f + 0.8f * (1.0f - 148.0f / 500.0f), 1e-5f);
    // An overflowing sum would typically show up as a negative time.
    EXPECT_GT(pulsing->GetElapsed(), 0);
    EXPECT_EQ(steady->GetOpacity(), 0.7f);
    EXPECT_EQ(steady->GetElapsed(), INT32_MAX);
    ObjectManager::Get()->DestroyObject(pulsing);
    ObjectManager::Get()->DestroyObject(steady);
}

TEST_F(DecalTest, ALifeEndsTheDecalInTheGameAndRestartsItInTheEditor)
{
    for (const bool editor : {false, true})
    {
        SCOPED_TRACE(editor ? "editor" : "game");
        // Set before the decal is placed, so that its whole life runs in the mode under test.
        mEngine->SetEditorMode(editor);
        Decal* decal = Place("records/fx/fading.dbr", Vec3(10, 0, 10));
        ASSERT_NE(decal, nullptr);
        // Kept so that the decal can be looked up once its life is over, when the pointer alone
        // could not tell whether the manager still knows it.
        const unsigned id = decal->GetObjectId();
        decal->Update(1999);
        EXPECT_FALSE(decal->IsComplete());
        // 1999 + 1 reaches the life of 2000 ms exactly: the end counts as reached at that value,
        // not one step past it.
        decal->Update(1);
        if (editor)
        {
            EXPECT_EQ(decal->GetElapsed(), 0);
            EXPECT_TRUE(decal->IsInWorld());
            EXPECT_TRUE(decal->IsActive());
            ObjectManager::Get()->DestroyObject(decal);
        }
        else
        {
            // The pointer may still be read here because destruction is deferred: the object
            // leaves the world and the lookup at once, but its memory goes only with the flush
            // below.
            EXPECT_FALSE(decal->IsInWorld());
            EXPECT_EQ(ObjectManager::Get()->GetObject<Decal>(id), nullptr)
                << "handed to deferred destruction";
            mWorld->kit->Flush();
        }
    }
    mEngine->SetEditorMode(false);
}

// ---- Drawing, resets, picking ----

TEST_F(DecalTest, ADeviceResetRebuildsTheGeometryOnTheNextDraw)
{
    Decal* decal = Place("records/fx/plain.dbr", Vec3(10, 0, 10));
    ASSERT_NE(decal, nullptr);
    EXPECT_TRUE(decal->IsDrawable());
    const size_t faces = decal->GetFaces().size();

    // The reset drops what the decal draws from, and PostDeviceReset is not expected to bring it
    // back; the check after the draw is the one that asks for the rebuilt geometry.
    decal->PreDeviceReset();
    EXPECT_FALSE(decal->IsDrawable());
    decal->PostDeviceReset();
    GraphicsCanvas* canvas = mEngine->GetGraphicsEngine()->GetCanvas();
    ASSERT_NE(canvas, nullptr);
    GraphicsScene scene(canvas->GetSceneRenderer());
    RenderablePass pass;
    // The pass is filled in by hand and names no shader, since the rebuild is all that is looked
    // at here, not what gets drawn.
    pass.renderable = decal;
    pass.region = mField;
    decal->RenderPass(pass, Name::Create("normal"), *canvas, scene);
    EXPECT_TRUE(decal->IsDrawable());
    EXPECT_EQ(decal->GetFaces().size(), faces);

    // Decals join scenes that take decals, and draw no stencil pass.
    scene.SetRenderFlags(kRenderAll & ~kRenderDecals);
    decal->AddToScene(scene, nullptr);
    EXPECT_TRUE(scene.GetRenderables().empty());
    scene.SetRenderFlags(kRenderAll);
    decal->AddToScene(scene, nullptr);
    EXPECT_EQ(scene.GetRenderables().size(), 1u);
    EXPECT_EQ(decal->GetNumRenderPasses(Name::Create("stencilStyle"), kRenderGenerationUnknown), 0);
    EXPECT_EQ(decal->GetNumRenderPasses(Name::Create("normal"), kRenderGenerationUnknown), 1);
    // The scene still lists the decal, so it is emptied before the decal is destroyed.
    scene.Release();
    ObjectManager::Get()->DestroyObject(decal);
}

namespace
{

// Draws the pass as the renderer does, its shader's style begun around it, loading the shader first.
void DrawPass(const GraphicsRenderable& renderable, int index, GraphicsCanvas& canvas,
              const GraphicsScene& scene, Region* region)
{
    RenderablePass pass;
    pass.renderable = &renderable;
    pass.region = region;
    pass.passIndex = uint32_t(index);
    pass.style = Name::Create("normal");
    // Asked for by style, so the style has to be filled in first.
    pass.shader = renderable.GetShader2(index, pass.style);
    ASSERT_NE(pass.shader, nullptr);
    // The pass holds its shader as const, but loading it and beginning a style both change it.
    auto* shader = const_cast<GraphicsShader2*>(pass.shader);
    gEngine->GetResourceLoader()->LoadResource(shader);
    // A failed ASSERT leaves only this helper, not the test that called it. The caller notices
    // because it then finds no recorded draw.
    ASSERT_TRUE(shader->Begin(shader->FindStyleByName(pass.style)));
    renderable.RenderPass(pass, pass.style, canvas, scene);
    shader->End();
}

} // namespace

TEST_F(DecalTest, DecalsAndDecalSetsDrawOneCallPerPassFromTheirOwnGeometry)
{
    // Outlives the canvas and the scene, which live in the inner block; the surface is destroyed
    // only after both are gone.
    test::RecordingDevice device;
    RenderDeviceSettings settings;
    settings.width = 800;
    settings.height = 600;
    RenderSurface* primary = device.CreatePrimarySurface(nullptr, settings);
    {
        GraphicsCanvas canvas(&device, primary);
        GraphicsScene scene(canvas.GetSceneRenderer());
        const Name normal = Name::Create("normal");

        // A decal: its faces from its static buffers, 36 bytes a vertex; temporary decals sort 100 later.
        Decal* decal = Place("records/fx/drawn.dbr", Vec3(10, 0, 10));
        ASSERT_NE(decal, nullptr);
        DrawPass(*decal, 0, canvas, scene, mField);
        ASSERT_EQ(device.Draws().size(), 1u);
        const test::RecordingDevice::DrawRecord& draw = device.Draws()[0];
        EXPECT_EQ(draw.primitiveCount, int(decal->GetFaces().size()));
        EXPECT_EQ(draw.stride, 36u);
        // Checks the first triangle by following its recorded indices to both the decal's own
        // vertices and the bytes in the bound buffer. The values are copied and not recomputed, so
        // they are compared exactly.
        for (int i = 0; i < 3; ++i)
        {
            const Decal::DecalVertex& expected = decal->GetVertices()[draw.indices[size_t(i)]];
            Decal::DecalVertex read{};
            ASSERT_TRUE(draw.Read(int(draw.indices[size_t(i)]), 0, read));
            EXPECT_EQ(read.position, expected.position);
            EXPECT_EQ(read.u, expected.u);
            EXPECT_EQ(read.v, expected.v);
        }
        // The style sorts at 7 and this decal has a life, which makes it temporary: 7 + 100 = 107.
        // A style the shader does not have gives 0.
        EXPECT_EQ(decal->GetRenderPassSortOrder(0, normal, 0, kRenderGenerationUnknown), 107);
        EXPECT_EQ(decal->GetRenderPassSortOrder(0, Name::Create("missing"), 0, kRenderGenerationUnknown), 0);
        ObjectManager::Get()->DestroyObject(decal);

        // The level's set: one batch of quads for its one type, sorted 200 past the style.
        DecalSet& set = mField->GetLevelPtr()->GetDecalSet();
        const DecalType* type = DecalTypeMgr::Get().LoadDecalType("records/fx/drawntype.dbr");
        ASSERT_NE(type, nullptr);
        const Coords at(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(4, 0, 5));
        // The half-width decal sits between two plain ones, so the second quad shows whether the
        // flags reach their own decal in the batch.
        for (unsigned flags : {0u, DecalSet::kRightHalf | DecalSet::kHalfWidth, 0u})
        {
            ASSERT_TRUE(set.AddDecal(type, at, flags));
        }
        set.Update(16);
        ASSERT_EQ(set.GetNumRenderPasses(normal, kRenderGenerationUnknown), 1);
        EXPECT_EQ(set.GetRenderPassSortOrder(0, normal, 0, kRenderGenerationUnknown), 207);
        // Forgets the single decal's draw, so that the first record below belongs to the set.
        device.ClearCalls();
        DrawPass(set, 0, canvas, scene, mField);
        ASSERT_EQ(device.Draws().size(), 1u);
        const test::RecordingDevice::DrawRecord& batch = device.Draws()[0];
        // Three quads of two triangles and four vertices each: 6 and 12.
        EXPECT_EQ(batch.primitiveCount, 6);
        EXPECT_EQ(batch.vertexCount, 12);
        ASSERT_GE(batch.indices.size(), 6u);
        // Both triangles of the quad share the corners 0 and 2 and run the same way round, so
        // neither is culled without the other.
        EXPECT_EQ(std::vector<uint32_t>(batch.indices.begin(), batch.indices.begin() + 6),
                  (std::vector<uint32_t>{2, 1, 0, 0, 3, 2}));
        Decal::DecalVertex second{};
        // Four vertices a quad, so vertex 4 is the first corner of the second decal. It lies half
        // of the 2 x 2 size back from (4, 0, 5) on both axes.
        ASSERT_TRUE(batch.Read(4, 0, second));
        EXPECT_EQ(second.position, Vec3(3, 0, 4));
        EXPECT_EQ(second.u, 0.5f) << "the right half of the texture";
        EXPECT_EQ(second.colour, set.GetDecal(1).colour);
        // The decals go before the type they were made from is unloaded.
        set.RemoveAllDecals();
        DecalTypeMgr::Get().UnloadDecalType(type);
    }
    device.DestroySurface(&primary);
}

TEST_F(DecalTest, OnlyPlacedDecalsArePickedAndOnlyInTheEditor)
{
    // What the distance stays at when nothing is hit, so a decal that refuses to be picked leaves
    // it as it was.
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* what;
        bool editor;
        bool dynamic;
        float distance;
    } const cases[] = {
        {"placed, in the editor", true, false, 7.5f},
        {"dynamic, in the editor", true, true, inf},
        {"placed, in the game", false, false, inf},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        mEngine->SetEditorMode(c.editor);
        Decal* decal = Place("records/fx/plain.dbr", Vec3(10, 0, 10), c.dynamic);
        ASSERT_NE(decal, nullptr);
        Intersection hit;
        decal->GetIntersection(Ray(Vec3(10, 10, 10), Vec3(0, -1, 0)), hit, kNoPhysicsSurface, false);
        EXPECT_EQ(hit.distance, c.distance);
        if (c.distance != inf)
        {
            // The ray starts at y = 10 and travels 7.5, so it stops at 2.5, above the ground: it
            // meets a box around the decal and not the projected faces.
            EXPECT_EQ(hit.point, Vec3(10, 2.5f, 10));
            EXPECT_EQ(hit.surface, PhysicsSurface(0));
        }
        // The same split decides what the editor saves: placed decals are kept, dynamic ones are
        // not.
        EXPECT_EQ(decal->IsSavedByEditor(), !c.dynamic);
        ObjectManager::Get()->DestroyObject(decal);
    }
    mEngine->SetEditorMode(false);
}

TEST_F(DecalTest, DebugRenderOutlinesEachFaceAndDrawsTheThreeAxes)
{
    Decal* decal = Place("records/fx/plain.dbr", Vec3(10, 0, 10));
    ASSERT_NE(decal, nullptr);
    DebugRenderManager* debug = DebugRenderManager::Get();
    // Emptied first, as lines left from elsewhere would spoil the count.
    debug->ClearQueue();
    debug->Enable();
    decal->DebugRender();
    // Three edges a face and one line an axis; the 32 faces on flat ground make 99 lines.
    EXPECT_EQ(debug->GetQueuedLines().size(), decal->GetFaces().size() * 3 + 3);
    debug->ClearQueue();
    // Done away with so that its enabled state does not carry over into later tests.
    DebugRenderManager::Destroy();
    ObjectManager::Get()->DestroyObject(decal);
}

TEST(DecalRecords, ARecordOfAnotherClassIsRefusedWithTheClassMismatchLine)
{
    // Declared before the kit, so it is already listening when the record is refused and is
    // destroyed after the kit.
    test::CapturingEngine log;
    DatabaseWriter writer;
    GAME::test::EntityWorld kit(DecalRecords(writer));
    EXPECT_EQ(ObjectManager::Get()->CreateObjectFromFile<Decal>("records/fx/notadecal.dbr"), nullptr);
    EXPECT_TRUE(
        log.LoggedAnywhere("Attempt to CreateObjectFromFile 'records/fx/notadecal.dbr', requested class "
                           "Decal, object was class DecalType"));
    Decal* decal = ObjectManager::Get()->CreateObjectFromFile<Decal>("records/fx/plain.dbr");
    ASSERT_NE(decal, nullptr);
    // The record names no texture, so this is the class's default.
    EXPECT_EQ(decal->GetTextureName(), "FX/Decals/defaultdecal.tex");
    EXPECT_EQ(decal->GetWidth(), 4.0f);
    EXPECT_TRUE(decal->IsActive());
    // Times past what milliseconds in an int hold stop at its bounds.
    Decal* ages = ObjectManager::Get()->CreateObjectFromFile<Decal>("records/fx/ages.dbr");
    ASSERT_NE(ages, nullptr);
    // The cap is a round 2000000000 and not INT32_MAX, the same bound that the early fading record
    // is held at.
    EXPECT_EQ(ages->GetLife(), 2000000000);
    EXPECT_EQ(ages->GetOpacity(), 1.0f) << "a negative period is no pulse";
    kit.Flush();
}

} // namespace
