// The editable ground's render side: map vertices that follow the edits, the layers' opacity
// textures and clutter indices, device resets, the passes of its render interface (typeless
// layers included) and the editor's debug overlays.
#include "terrain/terrain.h"

#include "engine/math/coords.h"
#include "fixtures/enginefixture.h"
#include "groundrenderkit.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "render/graphicsengine.h"
#include "render/renderdevice.h"
#include "terrain/terrainblock.h"
#include "terrain/terrainrenderinterface.h"
#include "terrain/terraintype.h"
#include "terrainrecords.h"
#include "ui/graphicscanvas.h"
#include "ui/graphicsprimitivedrawer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace GAME
{
namespace
{

// The fixture adds records for both types, and their clutter meshes differ in vertex count (200
// and 100), so swapping one for the other has to change the index buffer.
const char* const kRocksType = "records/terrain/rocks.dbr";
const char* const kPebblesType = "records/terrain/pebbles.dbr";

// The editor's ground, listing in a box the layers its coverage shows there, so that its
// blocks know which layers they draw.
class PaintedGround : public Terrain
{
public:
    using Terrain::Terrain;
    // Unlike the base's listing, this one does not stop at a layer that covers the whole box: a
    // layer goes in as soon as one cell in the range has coverage above clear. The list runs from
    // the base layer up.
    void GetLayersInBox(mem::vector<unsigned>& out, const ABBox& box) const override
    {
        // The caller's vector may hold an earlier answer, and the result has to replace it rather
        // than add to it.
        out.clear();
        // The box becomes an inclusive range of cells. There is one cell fewer than samples along
        // each axis, so the last index is samples - 2: 15 on a 17-sample ground. A box from 0 to 8
        // gives cells 0 to 8, one column past its edge. For a box well outside the ground the
        // clamps leave the end below the start (from 0 to -9, or from 20 to 15), so the loops do
        // not run and nothing is listed.
        const int x0 = std::max(int(box.center.x - box.halfExtents.x), 0);
        const int z0 = std::max(int(box.center.z - box.halfExtents.z), 0);
        const int x1 = std::min(int(box.center.x + box.halfExtents.x), int(GetNumXSamples()) - 2);
        const int z1 = std::min(int(box.center.z + box.halfExtents.z), int(GetNumYSamples()) - 2);
        for (unsigned layer = 0; layer < GetNumTextureLayers(); ++layer)
        {
            bool drawn = false;
            for (int z = z0; z <= z1 && !drawn; ++z)
            {
                for (int x = x0; x <= x1 && !drawn; ++x)
                {
                    // Coverage is stored by cell, row by row, so a row is samples - 1 long. With
                    // 17 samples, cell (3, 2) is entry 2 * 16 + 3 = 35.
                    drawn =
                        GetTerrainLayer(int(layer)).coverage[size_t(z) * (GetNumXSamples() - 1) + size_t(x)] >
                        kCoverageClear;
                }
            }
            if (drawn)
            {
                out.push_back(layer);
            }
        }
    }
};

// Gives the editor form as a byte string. The length is passed explicitly because the form is
// binary and may hold zero bytes, and the bytes are copied before the writer that owns the buffer
// goes.
std::string Saved(const Terrain& terrain)
{
    BinaryWriter writer;
    terrain.Save(writer);
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
}

// Holds one ground that each test either starts with New or fills through LoadWithTypelessLayer,
// and compares what reaches the device with what the ground itself reports.
class TerrainRenderSideTest : public test::GroundRenderEngine
{
protected:
    TerrainRenderSideTest()
        : GroundRenderEngine(
              {{kRocksType, "Class,TerrainType,clutterMesh,meshes/rocks.msh,transparent,false,"},
               {kPebblesType, "Class,TerrainType,clutterMesh,meshes/pebbles.msh,transparent,false,"}})
    {
        // Both mesh files are in place before a test body can add a layer that names them.
        WriteData("meshes/rocks.msh", test::ClutterMesh(200));
        WriteData("meshes/pebbles.msh", test::ClutterMesh(100));
    }
    // The body runs before the base class is torn down, so the ground gives up its contents while
    // the engine is still there.
    ~TerrainRenderSideTest() override { mGround.Unload(); }

    // A 17 x 17 ground of 2 x 2 blocks: grass everywhere and stone painted over the first two
    // rows of cells, written to the editor form with the stone record renamed to one that does
    // not exist, then read back: the second layer is a typeless placeholder. Samples (x + z) % 5
    // == 0 are holes.
    void LoadWithTypelessLayer()
    {
        // A separate ground does the painting, so mGround sees nothing but the saved bytes. The
        // ASSERT macros return from the function they stand in, so this helper has to return void.
        Terrain painter(nullptr);
        painter.New(16, 16);
        ASSERT_TRUE(painter.AddLayer(test::kGrassType));
        ASSERT_TRUE(painter.AddLayer(test::kStoneType));
        for (unsigned z = 0; z < 2; ++z)
        {
            for (unsigned x = 0; x < 16; ++x)
            {
                painter.SetLayerOpacity(1, x, z, 255);
            }
        }
        // Holes belong to samples, of which there are 17 a side against 16 cells, hence the longer
        // loops.
        for (unsigned z = 0; z < 17; ++z)
        {
            for (unsigned x = 0; x < 17; ++x)
            {
                painter.SetInvisible(x, z, (x + z) % 5 == 0);
            }
        }
        painter.ProcessDirtyRects();
        std::string bytes = Saved(painter);
        const size_t at = bytes.find(test::kStoneType);
        ASSERT_NE(at, std::string::npos);
        // The new name is exactly as long as the old one, so the bytes after it keep their places
        // and any length stored with the name stays right.
        bytes.replace(at, std::string(test::kStoneType).size(), "records/terrain/stonx.dbr");
        BinaryReader reader(bytes.data(), uint32_t(bytes.size()));
        ASSERT_TRUE(mGround.Load(reader, 0));
        ASSERT_EQ(mGround.GetNumTextureLayers(), 2u);
        // An unknown record does not drop the layer: the count stays at two and only the type is
        // null.
        ASSERT_EQ(mGround.GetLayerTerrainType(1), nullptr);
        ASSERT_NE(mGround.GetRenderInterface(), nullptr);
    }
    // Dereferences the render interface, so it may be called only once the ground has one;
    // LoadWithTypelessLayer asserts that.
    TerrainRenderBatch& Batch() { return BatchOf(mGround, *mGround.GetRenderInterface()); }
    // Every map vertex matches the ground's samples.
    void ExpectMapVertices()
    {
        // Compares the whole buffer rather than the edited part, so a stray write elsewhere fails
        // too. A vertex is 24 bytes, a position and a normal of three floats each, and rows follow
        // each other in z: on a 17-wide ground sample (12, 3) is vertex 3 * 17 + 12 = 63.
        RenderVertexBuffer* map = mGround.GetMapVertexBuffer();
        ASSERT_NE(map, nullptr);
        const unsigned width = mGround.GetNumXSamples();
        const unsigned height = mGround.GetNumYSamples();
        const auto* vertices = static_cast<const Terrain::MapVertex*>(map->Lock(0, width * height * 24, 0));
        ASSERT_NE(vertices, nullptr);
        for (unsigned z = 0; z < height; ++z)
        {
            for (unsigned x = 0; x < width; ++x)
            {
                const Terrain::MapVertex& v = vertices[z * width + x];
                EXPECT_EQ(v.position, Vec3(float(x), mGround.GetHeight(x, z), float(z))) << x << ", " << z;
                EXPECT_EQ(v.normal, mGround.GetFastNormal(x, z)) << x << ", " << z;
            }
        }
        map->Unlock();
    }
    // The opacity texture's first texel row.
    std::vector<uint8_t> FirstTexelRow(unsigned layer)
    {
        // The ground hands out a const texture, but reading it back needs Lock, which is not
        // const.
        auto* texture = const_cast<RenderTexture*>(mGround.GetLayerOpacityTexture(layer));
        if (texture == nullptr)
        {
            // An empty row compares unequal to the expected bytes, so a missing texture shows up
            // as a failed check instead of a null dereference.
            return {};
        }
        unsigned pitch = 0;
        const auto* texels = static_cast<const uint8_t*>(texture->Lock(&pitch, 0));
        std::vector<uint8_t> row;
        if (texels != nullptr)
        {
            // The format is one byte a texel, so the width is also the byte count. Only the first
            // row is read, which is why the pitch goes unused.
            row.assign(texels, texels + texture->GetWidth());
            texture->Unlock();
        }
        return row;
    }

    PaintedGround mGround{nullptr};
};

TEST_F(TerrainRenderSideTest, MapVerticesAndBlockBoundsFollowHeightEditsOnlyWhenProcessed)
{
    mGround.New(16, 16);
    ASSERT_NE(mGround.GetVertexDeclaration(), nullptr);
    ExpectMapVertices();
    struct Case
    {
        const char* what;
        unsigned x, z;
        float height;
        unsigned blockX, blockZ;
    };
    // The cases run on one ground and their edits add up, so later rows also check that earlier
    // heights survive. Each height must differ from what its sample held before, or the check made
    // ahead of processing would fail.
    const Case cases[] = {
        {"the first corner", 0, 0, 3.0f, 0, 0},
        {"a sample shared by all four blocks", 9, 9, -2.5f, 1, 1},
        {"the last corner", 16, 16, 7.0f, 1, 1},
        {"inside the second block", 12, 3, 4.0f, 1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        mGround.SetHeight(c.x, c.z, c.height);
        const auto* before =
            static_cast<const Terrain::MapVertex*>(mGround.GetMapVertexBuffer()->Lock(0, 17 * 17 * 24, 0));
        ASSERT_NE(before, nullptr);
        EXPECT_NE(before[c.z * 17 + c.x].position.y, c.height) << "not before the edits are processed";
        // Processing rewrites this buffer, so the lock is released first.
        mGround.GetMapVertexBuffer()->Unlock();
        mGround.ProcessDirtyRects();
        // The edited sample and its neighbours, whose normals read it.
        ExpectMapVertices();
        // The box is kept as centre and half extents, so its lowest and highest y are worked out
        // here. It only has to contain the new height, since other samples of the block may
        // stretch it further.
        const ABBox box = mGround.GetBlock(c.blockX, c.blockZ)->GetBoundingBox();
        EXPECT_LE(box.center.y - box.halfExtents.y, c.height);
        EXPECT_GE(box.center.y + box.halfExtents.y, c.height);
    }
}

TEST_F(TerrainRenderSideTest, TheSolidPassSkipsHolesAndLeavesTheWorldMatrixAlone)
{
    LoadWithTypelessLayer();
    TerrainRenderBatch& batch = Batch();
    ASSERT_EQ(batch.GetBlocks().size(), 4u);
    mDevice.watched = mGround.GetRenderInterface()->GetLayerShader();
    Draw(batch, 0, "normal");
    // The four blocks go out in a single draw call, which is why the vertex count below is that of
    // the whole 17 x 17 map.
    ASSERT_EQ(mDevice.draws.size(), 1u);
    // A cell is left out when its first corner is a hole, whatever its other corners are. Cell (1,
    // 4) is skipped because 1 + 4 is a multiple of 5, while cell (0, 4) is drawn although its
    // second corner is that same hole.
    EXPECT_EQ(
        mDevice.draws[0].indices,
        Cells(batch, 17, [this](unsigned x, unsigned z) { return !mGround.IsInvisible(int(x), int(z)); }));
    EXPECT_EQ(mDevice.draws[0].vertexCount, 17 * 17);
    EXPECT_TRUE(mDevice.draws[0].parameters["objectToWorldMatrix"].empty());
    EXPECT_FALSE(mDevice.draws[0].parameters["objectToScreenMatrix"].empty());
    EXPECT_TRUE(batch.IsFree());
}

TEST_F(TerrainRenderSideTest, EveryLayerDrawsWhereItsCoverageShowsItATypelessOneWithTheDefaultTexture)
{
    LoadWithTypelessLayer();
    const RenderTexture* defaultTexture = mEngine->GetGraphicsEngine()->GetDefaultTexture();
    ASSERT_NE(defaultTexture, nullptr);
    TerrainRenderBatch& batch = Batch();
    // Builds the test for one layer's cells. The inner lambda takes the layer by value because it
    // outlives the call that made it. Coverage has 16 entries a row, while holes are looked up by
    // sample.
    const auto drawnOn = [this](unsigned layer)
    {
        return [this, layer](unsigned x, unsigned z)
        {
            return mGround.GetTerrainLayer(int(layer)).coverage[z * 16 + x] > Terrain::kCoverageClear &&
                   !mGround.IsInvisible(int(x), int(z));
        };
    };
    const struct
    {
        const char* style;
        unsigned first; // the layer drawn first
    } cases[] = {{"normal", 1}, {"reflectionStyle", 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.style);
        mDevice.draws.clear();
        Draw(batch, 1, c.style);
        ASSERT_EQ(mDevice.draws.size(), 2u) << "the typeless layer is drawn too";
        for (unsigned layer : {0u, 1u})
        {
            // Turns a layer into its place in the drawing order. In the normal style layer 1 comes
            // first, so it is draw 0 and layer 0 is draw 1; the reflection style swaps them.
            const test::GroundDevice::Drawn& drawn = mDevice.draws[layer == c.first ? 0 : 1];
            EXPECT_EQ(drawn.indices, Cells(batch, 17, drawnOn(layer))) << layer;
            EXPECT_EQ(drawn.vertexCount, 17 * 17);
        }
    }
    // The typeless layer's base texture is the default one, and each layer reads its own
    // opacity texture.
    mDevice.draws.clear();
    mDevice.watched = mGround.GetRenderInterface()->GetLayerShader();
    Draw(batch, 1, "normal");
    ASSERT_EQ(mDevice.draws.size(), 2u);
    EXPECT_EQ(mDevice.draws[0].textures[0], defaultTexture);
    EXPECT_EQ(mDevice.draws[0].textures[1], mGround.GetLayerOpacityTexture(1));
    EXPECT_EQ(mDevice.draws[1].textures[1], mGround.GetLayerOpacityTexture(0));
    // The layers on each cell: grass alone where stone is clear, both along its edge.
    mGround.GetRenderInterface()->DrawLayerCountLabels(batch, Coords());
    // None of the first two cells is a hole: 3 + 10 = 13 and 4 + 2 = 6. Row 10 is far from the
    // stone on rows 0 and 1, so grass counts alone; row 2 borders the paint, so the stone's soft
    // edge adds a second layer. Cell (0, 0) is a hole, since 0 is a multiple of 5.
    EXPECT_EQ(mGround.GetRenderInterface()->GetLayerCount(3, 10), 1u);
    EXPECT_EQ(mGround.GetRenderInterface()->GetLayerCount(4, 2), 2u);
    EXPECT_EQ(mGround.GetRenderInterface()->GetLayerCount(0, 0), 0u) << "a hole draws nothing";
}

// Blocks keep the cells each layer draws between frames: every edit that changes them must show
// in the next draw.
TEST_F(TerrainRenderSideTest, EditsToPaintVisibilityAndLayersShowInTheNextDraw)
{
    // One batch serves the whole test, so cells kept from an earlier draw are still around when
    // the next edit arrives.
    LoadWithTypelessLayer();
    TerrainRenderBatch& batch = Batch();
    // Each layer drawing anywhere, top first, with the cells its coverage and the holes give.
    const auto expected = [&]
    {
        std::vector<std::vector<uint32_t>> out;
        // The decrement sits in the condition so that an unsigned index can count down to 0: two
        // layers give 1, then 0, and no layers give no pass at all.
        for (unsigned layer = mGround.GetNumTextureLayers(); layer-- > 0;)
        {
            std::vector<uint32_t> cells =
                Cells(batch, 17,
                      [&](unsigned x, unsigned z)
                      {
                          return mGround.GetTerrainLayer(int(layer)).coverage[z * 16 + x] >
                                     Terrain::kCoverageClear &&
                                 !mGround.IsInvisible(int(x), int(z));
                      });
            // A layer without a cell to show makes no draw call, so it must not leave an empty
            // entry in the expected list either.
            if (!cells.empty())
            {
                out.push_back(cells);
            }
        }
        return out;
    };
    const auto drawn = [&]
    {
        mDevice.draws.clear();
        Draw(batch, 1, "normal");
        std::vector<std::vector<uint32_t>> out;
        for (const test::GroundDevice::Drawn& draw : mDevice.draws)
        {
            out.push_back(draw.indices);
        }
        return out;
    };
    // Paints layer 1 over an inclusive range of cells, then processes the edits so that the
    // coverage read by the expectation is up to date.
    const auto paint = [&](unsigned x0, unsigned x1, unsigned z0, unsigned z1, uint8_t opacity)
    {
        for (unsigned z = z0; z <= z1; ++z)
        {
            for (unsigned x = x0; x <= x1; ++x)
            {
                mGround.SetLayerOpacity(1, x, z, opacity);
            }
        }
        mGround.ProcessDirtyRects();
    };
    // Besides checking the start, this draw makes the blocks fill their kept cells. Without it the
    // first edit would have nothing stale to expose.
    ASSERT_EQ(drawn(), expected());
    // The edits build on each other, so their order matters. Stone starts as layer 1, moves to 0,
    // comes back to 1 and is then deleted there; reordering the rows would make the layer numbers
    // point at other layers.
    const struct
    {
        const char* edit;
        std::function<void()> apply;
        bool changesCells;
    } edits[] = {
        {"stone painted where only grass was", [&] { paint(3, 6, 11, 12, 255); }, true},
        {"stone cleared from a row", [&] { paint(0, 15, 0, 0, 0); }, true},
        {"a hole opened and another closed",
         [&]
         {
             // Sample (4, 12) was solid, as 16 is no multiple of 5, and lies inside the stone
             // painted by the first edit, so both layers are touched. Sample (10, 10) was a hole,
             // as 20 is one. Neither change waits for ProcessDirtyRects.
             mGround.SetInvisible(4, 12, true);
             mGround.SetInvisible(10, 10, false);
         },
         true},
        {"the typeless layer retyped", [&] { mGround.SetLayerTerrainType(1, test::kStoneType); }, false},
        {"stone moved under grass", [&] { mGround.MoveUpLayer(1); }, true},
        {"stone moved back over grass", [&] { mGround.MoveDownLayer(0); }, true},
        {"the top layer deleted", [&] { mGround.DeleteLayer(1); }, true},
        // Whole rows of a block and the short rows of the last block alike.
        {"every hole closed",
         [&]
         {
             for (unsigned z = 0; z < 17; ++z)
             {
                 for (unsigned x = 0; x < 17; ++x)
                 {
                     mGround.SetInvisible(x, z, false);
                 }
             }
         },
         true},
    };
    for (const auto& e : edits)
    {
        SCOPED_TRACE(e.edit);
        const auto before = expected();
        e.apply();
        // Taken before drawing, so the comparison with the earlier list tells whether the edit did
        // anything, apart from whether the draw followed it.
        const auto after = expected();
        // An edit meant to change the cells must, or the draw after it shows nothing.
        EXPECT_EQ(after != before, e.changesCells);
        EXPECT_EQ(drawn(), after);
    }
}

TEST_F(TerrainRenderSideTest, GrassFollowsTheTerrainFlagNotTheGrassFlag)
{
    LoadWithTypelessLayer();
    TerrainRenderBatch& batch = Batch();
    mDevice.mIndicesTaken = true;
    const struct
    {
        // The second case turns on every flag except the terrain one, so a pass that listened to
        // the grass flag would still do its setup and fail.
        unsigned flags;
        bool drawsSomething;
    } cases[] = {{kRenderTerrain, true}, {kRenderAll & ~kRenderTerrain, false}};
    for (const auto& c : cases)
    {
        mScene->SetRenderFlags(c.flags);
        // Calls from the previous case would otherwise be counted towards this one.
        mDevice.ClearCalls();
        mDevice.draws.clear();
        Draw(batch, 5, "normal");
        // Grass has no blades without a blade texture, but the pass sets its declaration up.
        EXPECT_EQ(mDevice.CountCalls("SetVertexDeclaration") > 0, c.drawsSomething) << c.flags;
    }
}

TEST_F(TerrainRenderSideTest, RetypingALayerRebuildsItsClutterIndicesForTheNewType)
{
    mGround.New(8, 8);
    ASSERT_TRUE(mGround.AddLayer(test::kGrassType));
    // Grass has no clutter mesh, so the layer starts without an index buffer and the first
    // retyping has to create one.
    EXPECT_EQ(mGround.GetIndexBufferForLayer(0), nullptr);
    struct Case
    {
        const char* type;
        unsigned copies;
        unsigned meshVertices;
    };
    // The steps run in order on the same layer, which is why the missing record still expects the
    // pebbles' numbers. Indices are 16-bit: 327 copies of 200 vertices end at index 65399, and one
    // more copy would run past 65535. For 100 vertices that bound would allow 655 copies, so the
    // 350 comes from a separate limit.
    const Case cases[] = {
        {kRocksType, 327, 200},
        {kPebblesType, 350, 100},
        {"records/terrain/missing.dbr", 350, 100}, // makes no type: nothing changes
        {test::kSandType, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        mGround.SetLayerTerrainType(0, c.type);
        EXPECT_EQ(mGround.GetClutterCopies(0), c.copies);
        RenderIndexBuffer* buffer = mGround.GetIndexBufferForLayer(0);
        if (c.copies == 0)
        {
            EXPECT_EQ(buffer, nullptr);
            // The helper below needs a buffer, and a type without clutter rightly has none.
            continue;
        }
        test::ExpectClutterCopies(buffer, c.copies, c.meshVertices);
    }
}

TEST_F(TerrainRenderSideTest, OpacityTexturesCarryTheBytesAndFollowUpdateLayerOpacity)
{
    mGround.New(8, 4);
    ASSERT_TRUE(mGround.AddLayer(test::kGrassType));
    ASSERT_TRUE(mGround.AddLayer(test::kStoneType));
    const RenderTexture* texture = mGround.GetLayerOpacityTexture(1);
    ASSERT_NE(texture, nullptr);
    // The texture has one texel for each cell, so its size is 8 x 4 and not the 9 x 5 of the
    // samples.
    EXPECT_EQ(texture->GetWidth(), 8);
    EXPECT_EQ(texture->GetHeight(), 4);
    EXPECT_EQ(texture->GetFormat(), kRenderFormatAlpha8);
    EXPECT_EQ(FirstTexelRow(0), std::vector<uint8_t>(8, 255));
    mGround.SetLayerOpacity(1, 2, 0, 200);
    EXPECT_EQ(FirstTexelRow(1), std::vector<uint8_t>(8, 0)) << "the texture waits for UpdateLayerOpacity";
    mGround.UpdateLayerOpacity(1);
    // The extra parentheses keep the commas in the braces from being read as further macro
    // arguments.
    EXPECT_EQ(FirstTexelRow(1), (std::vector<uint8_t>{0, 0, 200, 0, 0, 0, 0, 0}));
    // Deleting the base makes the stone layer the base, opaque everywhere, texture included.
    mGround.DeleteLayer(0);
    // What was layer 1 is now layer 0, so its row {0, 0, 200, 0, ...} has to turn into 255
    // throughout without a call to UpdateLayerOpacity.
    EXPECT_EQ(FirstTexelRow(0), std::vector<uint8_t>(8, 255));
}

TEST_F(TerrainRenderSideTest, DeviceResetsDropAndRemakeEveryDeviceObject)
{
    WriteData("meshes/rocks.msh", test::ClutterMesh(200));
    mGround.New(16, 16);
    ASSERT_TRUE(mGround.AddLayer(kRocksType));
    ASSERT_TRUE(mGround.AddLayer(test::kStoneType));
    // UpdateLayerOpacity is left out on purpose of this step, so the 77 lives in the layer's
    // bytes; finding it in the texture later shows where the remade texture is filled from.
    mGround.SetLayerOpacity(1, 0, 0, 77);
    GrassObject::GrassGeometry geometry = mGround.CreateGrassGeometry(4, 6, 2);
    ASSERT_NE(geometry.instanceBuffer, nullptr);
    mGround.DestroyGrassGeometry(geometry);
    // Destroying grass geometry puts it in a cache instead of dropping it. The entry is needed
    // here so that the reset has something to empty.
    EXPECT_EQ(mGround.GetGrassCacheSize(), 1u);

    mGround.PreDeviceReset();
    for (unsigned layer : {0u, 1u})
    {
        EXPECT_EQ(mGround.GetLayerOpacityTexture(layer), nullptr);
        EXPECT_EQ(mGround.GetIndexBufferForLayer(int(layer)), nullptr);
    }
    EXPECT_EQ(mGround.GetMapVertexBuffer(), nullptr);
    EXPECT_EQ(mGround.GetVertexDeclaration(), nullptr);
    EXPECT_EQ(mGround.GetGrassCacheSize(), 0u);

    mGround.PostDeviceReset();
    // Only layer 0 has clutter to rebuild; the stone layer has no index buffer before or after the
    // reset.
    EXPECT_NE(mGround.GetIndexBufferForLayer(0), nullptr);
    EXPECT_EQ(FirstTexelRow(1).at(0), 77) << "remade from the layer's bytes";
    EXPECT_EQ(FirstTexelRow(0), std::vector<uint8_t>(16, 255));
    ExpectMapVertices();
}

// The overlays drawn on a canvas without a device, which keeps its batches.
class TerrainOverlayTest : public test::TerrainRecords
{
protected:
    // Runs the given drawing code and returns the batches the canvas kept. The inner block ends
    // the drawer's life first, so the canvas is read only after the drawer has finished with it.
    mem::vector<GraphicsCanvas::DrawnPrimitives>
    Drawn(const std::function<void(GraphicsPrimitiveDrawer&)>& draw)
    {
        GraphicsCanvas canvas(nullptr, nullptr);
        canvas.SetKeepDrawnItems(true);
        {
            GraphicsPrimitiveDrawer drawer(canvas);
            draw(drawer);
        }
        return canvas.GetDrawnPrimitives();
    }
    // Joins the vertices of every batch of one primitive type in drawing order, so the checks do
    // not depend on how many batches a shape was split into.
    static std::vector<GraphicsCanvas::PrimitiveVertex>
    Of(const mem::vector<GraphicsCanvas::DrawnPrimitives>& all, int type)
    {
        std::vector<GraphicsCanvas::PrimitiveVertex> out;
        for (const auto& batch : all)
        {
            if (batch.type == type)
            {
                out.insert(out.end(), batch.vertices.begin(), batch.vertices.end());
            }
        }
        return out;
    }

    test::CapturingEngine mLog;
    Terrain mGround{nullptr};
};

TEST_F(TerrainOverlayTest, TheBorderRunsRoundTheGridAtItsHeightsInRedWithoutNavigationData)
{
    mGround.New(32, 16);
    mGround.SetHeight(32, 16, 5.0f);
    const auto lines = Of(Drawn([this](GraphicsPrimitiveDrawer& d) { mGround.RenderBorder(d); }),
                          GraphicsPrimitiveDrawer::kLineList);
    // The outline has 2 * (32 + 16) = 96 segments one cell long, with two vertices each: 192 in
    // all.
    ASSERT_EQ(lines.size(), size_t(2 * 2 * (32 + 16))) << "every edge segment, past the flush limit";
    for (const auto& vertex : lines)
    {
        EXPECT_EQ(vertex.color, Color(1.0f, 0.0f, 0.0f, 1.0f));
        const bool onEdge = vertex.position.x == 0.0f || vertex.position.x == 32.0f ||
                            vertex.position.z == 0.0f || vertex.position.z == 16.0f;
        EXPECT_TRUE(onEdge);
        // The raised sample is the far corner where two edges meet; the remaining border vertices
        // lie at 0, so a border drawn at one fixed height would fail.
        EXPECT_EQ(vertex.position.y, vertex.position.x == 32.0f && vertex.position.z == 16.0f ? 5.0f : 0.0f);
    }
}

TEST_F(TerrainOverlayTest, ImpassableCellsAreCheckeredRedAndDebugSegmentsWhiteThroughTheCoords)
{
    mGround.New(4, 4);
    mGround.SetPassable(1, 2, 2);
    mGround.SetPassable(3, 3, 2);
    mGround.AddDebugSegment(Vec3(0, 0, 0), Vec3(1, 2, 3), 0.5f);
    Coords coords;
    // The shift along x makes a point that skipped the coords stand out: it would be 100 short.
    coords.origin = Vec3(100.0f, 0.0f, 0.0f);
    const auto drawn = Drawn([&](GraphicsPrimitiveDrawer& d) { mGround.RenderImpassableAreas(d, coords); });
    const auto triangles = Of(drawn, GraphicsPrimitiveDrawer::kTriangleList);
    // Each of the two blocked cells gives two triangles, so vertices 0 to 5 belong to cell (1, 2)
    // and 6 to 11 to cell (3, 3).
    ASSERT_EQ(triangles.size(), 12u);
    // Cell (1, 2) has mixed parity, cell (3, 3) the same: an eighth and a quarter of red.
    EXPECT_EQ(triangles[0].color, Color(1.0f, 0.0f, 0.0f, 0.125f));
    EXPECT_EQ(triangles[6].color, Color(1.0f, 0.0f, 0.0f, 0.25f));
    // The cell's corner at x = 1, z = 2 + 1 moves to (101, 0, 3); the last vertex of the cell is
    // its first corner, (1, 2), moved to (101, 0, 2).
    EXPECT_EQ(triangles[0].position, Vec3(101.0f, 0.0f, 3.0f));
    EXPECT_EQ(triangles[5].position, Vec3(101.0f, 0.0f, 2.0f));
    const auto lines = Of(drawn, GraphicsPrimitiveDrawer::kLineList);
    ASSERT_EQ(lines.size(), 2u);
    // The end of the segment, (1, 2, 3), keeps its height and gains only the 100 along x.
    EXPECT_EQ(lines[1].position, Vec3(101.0f, 2.0f, 3.0f));
    EXPECT_EQ(lines[1].color, Color(1.0f, 1.0f, 1.0f, 1.0f));
}

} // namespace
} // namespace GAME
