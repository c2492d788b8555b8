// Terrain patches: their records in both versions, the grid over an actor's mesh, resizing,
// following the terrain's layers, painting and the editor's samples.
#include "terrain/terrainpatch.h"

#include "engine/math/coords.h"
#include "engine/math/ray.h"
#include "fixtures/enginefixture.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "lib/ddswriter.h"
#include "lib/shaderwriter.h"
#include "mesh/graphicsmesh.h"
#include "mesh/graphicsmeshinstance.h"
#include "objects/actor.h"
#include "render/graphicsengine.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/renderablepass.h"
#include "render/renderdevice.h"
#include "terrain/terrainbase.h"
#include "terrain/terraintype.h"
#include "terrainrecords.h"
#include "ui/graphicscanvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// A flat ground whose texture layers paint the types the test names.
class LayeredGround : public TerrainBase
{
public:
    explicit LayeredGround(const std::vector<std::string>& names) : TerrainBase(kTerrainRunTime, nullptr)
    {
        SetNames(names);
    }
    // Destroys the types handed out before, even those whose names stay in the new list. After
    // this call a pointer from GetLayerTerrainType dangles, so a layer can be matched to its type
    // by name but not by address.
    void SetNames(const std::vector<std::string>& names)
    {
        types.clear();
        for (const std::string& name : names)
        {
            types.push_back(std::make_unique<TerrainType>());
            types.back()->SetObjectName(name);
        }
    }
    unsigned GetNumTextureLayers() const override { return unsigned(types.size()); }
    TerrainType* GetLayerTerrainType(unsigned i) override
    {
        // An index past the last layer gives null, so a caller holding more layers than the ground
        // has can ask without a range check.
        return i < types.size() ? types[i].get() : nullptr;
    }
    const TerrainType* GetLayerTerrainType(unsigned i) const override
    {
        return i < types.size() ? types[i].get() : nullptr;
    }
    // Leaves the hit as the caller passed it. The using-declaration below keeps the base's other
    // overloads visible, which this override would otherwise hide.
    void GetIntersection(const Ray&, int, int, int, int, Intersection&, int&, int&) const override {}
    using TerrainBase::GetIntersection;
    bool Load(BinaryReader&, int) override { return false; }
    bool LoadRenderData() override { return false; }
    float GetHeightInterpolated(float, float) const override { return 0.0f; }
    float GetHeight(unsigned, unsigned) const override { return 0.0f; }
    Vec3 GetFastNormal(unsigned, unsigned) const override { return Vec3(0, 1, 0); }
    Vec3 GetNormalInterpolated(float, float) const override { return Vec3(0, 1, 0); }

    std::vector<std::unique_ptr<TerrainType>> types;
};

// A mesh of the test's own vertices and faces.
class ShapeMesh : public GraphicsMesh
{
public:
    ShapeMesh() : GraphicsMesh(nullptr, "meshes/shape.msh", static_cast<GraphicsEngine*>(nullptr)) {}
    void Add(const Vec3& p, const Vec3& n)
    {
        // The vertex is a raw byte array, so the values are copied in by offset: the position at
        // byte 0 and the normal at byte 20. No other attribute is filled, so a check must not
        // depend on one.
        LocalVertex v;
        std::memcpy(v.bytes, &p, sizeof p);
        std::memcpy(v.bytes + 20, &n, sizeof n);
        vertices.push_back(v);
    }
    void GetVerts(mem::vector<LocalVertex>& out) const override { out = vertices; }
    void GetFaces(mem::vector<LocalFace>& out) const override { out = faces; }
    mem::vector<LocalVertex> vertices;
    mem::vector<LocalFace> faces;
};

// Builds a record: the words in little-endian order, then the tail unchanged. The word 0x40302010
// becomes the bytes 10 20 30 40, which is why one word can also stand for the four opacities of a
// 2 x 2 layer.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words, const std::vector<uint8_t>& tail = {})
{
    // Byte by byte: g++ -O3 misjudges a block copy followed by an insert here as out of bounds.
    std::vector<uint8_t> bytes;
    bytes.reserve(words.size() * 4 + tail.size());
    for (uint32_t word : words)
    {
        for (int shift = 0; shift < 32; shift += 8)
        {
            bytes.push_back(uint8_t(word >> shift));
        }
    }
    for (uint8_t byte : tail)
    {
        bytes.push_back(byte);
    }
    return bytes;
}

// Copies the bytes out before the writer, which owns the buffer, goes out of scope.
std::vector<uint8_t> Written(const TerrainPatch& patch)
{
    BinaryWriter writer;
    patch.Write(writer);
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

// The reader is given the exact byte count, so a record cut short is seen as such by Read and
// shows in the returned flag.
bool ReadInto(TerrainPatch& patch, const std::vector<uint8_t>& bytes)
{
    BinaryReader reader(bytes.data(), uint32_t(bytes.size()));
    return patch.Read(reader);
}

class TerrainPatchTest : public ::testing::Test
{
protected:
    // This body runs before the member is destroyed, so the engine still exists when editor mode
    // is switched off, whichever way a test ended.
    ~TerrainPatchTest() override { mLog.SetEditorMode(false); }

    test::CapturingEngine mLog;
};

TEST_F(TerrainPatchTest, RecordsOfBothVersionsReadInAndOutOfTheEditorAndWriteAsVersionTwo)
{
    const std::vector<uint8_t> painted{0, 1, 2, 3};
    struct Case
    {
        const char* what;
        std::vector<uint8_t> record;
        bool editor;
        bool hasArray[2];
        bool hasData[2];
        std::vector<uint8_t> writtenBack;
    };
    // Version 2 puts a flag word before each layer and the bytes follow only when it is set. Here
    // the header is version 2, 2 x 2, two layers; then 0 for a layer without bytes, and 1 with its
    // four bytes.
    const std::vector<uint8_t> v2 = Words({2, 2, 2, 2, 0, 1}, painted);
    // Version 1 stores the opacity bytes first and the flag after them, so bytes are present even
    // for a layer whose flag is 0.
    std::vector<uint8_t> v1Fixed = Words({1, 2, 2, 2});
    v1Fixed.insert(v1Fixed.end(), painted.begin(), painted.end());
    // The first layer's flag is 0 although its bytes are not all zero: the flag decides, and those
    // bytes do not come back when the patch is written.
    v1Fixed.insert(v1Fixed.end(), {0, 0, 0, 0});
    v1Fixed.insert(v1Fixed.end(), painted.begin(), painted.end());
    v1Fixed.insert(v1Fixed.end(), {1, 0, 0, 0});
    const Case cases[] = {
        {"version 2 in the game", v2, false, {false, true}, {false, true}, v2},
        {"version 2 in the editor", v2, true, {true, true}, {false, true}, v2},
        {"version 1 without data in the game", v1Fixed, false, {false, true}, {false, true}, v2},
        {"version 1 in the editor", v1Fixed, true, {true, true}, {false, true}, v2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        mLog.SetEditorMode(c.editor);
        TerrainPatch patch(nullptr, 0.7f);
        ASSERT_TRUE(ReadInto(patch, c.record));
        EXPECT_EQ(patch.GetWidth(), 2);
        EXPECT_EQ(patch.GetDepth(), 2);
        ASSERT_EQ(patch.GetNumLayers(), 2);
        for (int i = 0; i < 2; ++i)
        {
            // In the editor a layer without data still gets its array, so that it can be painted;
            // in the game it has none. hasData is the same in both, so the array's presence says
            // nothing about paint.
            EXPECT_EQ(patch.GetLayer(i).opacity != nullptr, c.hasArray[i]) << i;
            EXPECT_EQ(patch.GetLayer(i).hasData, c.hasData[i]) << i;
            EXPECT_TRUE(patch.GetLayer(i).name.empty());
        }
        unsigned char out[4] = {};
        // The last two coordinates are exclusive: from (0, 0) to (2, 2) reads four samples.
        patch.GetOpacity(1, 0, 0, 2, 2, out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 4), painted);
        // All four cases write the same version 2 bytes, so neither the version read nor the
        // editor's extra array leaks into the output.
        EXPECT_EQ(Written(patch), c.writtenBack);
        EXPECT_TRUE(patch.HasData());
    }
}

TEST_F(TerrainPatchTest, RecordsThatDoNotFitAreRefusedWithOneLineAndLeaveThePatchEmpty)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> record;
        const char* line;
    };
    // Both 0x10000 x 0x10000 and 0x80000000 x 2 are 2^32, which is 0 in 32 bits and would pass as
    // an empty grid. The 300 layers over an empty grid have their 1200 bytes of flags, so it is
    // the count that refuses them. In the last case 5 bytes remain for two flags of 4, so the
    // layers are refused before one is read.
    const Case cases[] = {
        {"short header", Words({2, 2}), "cannot hold its header"},
        {"grid past 64-bit sanity", Words({2, 0x10000, 0x10000, 0}), "larger than any patch"},
        {"grid whose product wraps in 32 bits", Words({2, 0x80000000u, 2, 0}), "larger than any patch"},
        {"layer count past the bytes", Words({2, 2, 2, 1000000}), "layers do not fit"},
        {"more layers than any terrain", Words({2, 0, 0, 300}, std::vector<uint8_t>(1200)),
         "layers do not fit"},
        {"grid past the largest floor", Words({2, 1025, 1024, 0}), "larger than any patch"},
        {"opacity past the end", Words({2, 4, 4, 1, 1}, {1, 2, 3}), "runs past the record's end"},
        {"version 1 opacity past the end", Words({1, 4, 4, 1}, {1, 2, 3, 4, 5}),
         "runs past the record's end"},
        {"second layer's bytes missing", Words({2, 2, 1, 2, 1}, {9, 9, 1, 0, 0, 0}),
         "runs past the record's end"},
        {"second layer's flag missing", Words({2, 1, 1, 2, 1}, {9}), "layers do not fit"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        mLog.Clear();
        TerrainPatch patch(nullptr, 0.7f);
        // The patch first holds a good record, so the checks below show that a failed read clears
        // the old layers instead of keeping them. This read must log nothing, since one line in
        // total is expected.
        ASSERT_TRUE(ReadInto(patch, Words({2, 1, 1, 1, 1}, {7})));
        EXPECT_FALSE(ReadInto(patch, c.record));
        EXPECT_TRUE(mLog.Logged(c.line));
        EXPECT_EQ(mLog.Records().size(), 1u);
        EXPECT_EQ(patch.GetNumLayers(), 0);
        EXPECT_FALSE(patch.HasData());
    }
}

// A 2 x 2 floor at y 0 split in two faces, beside a vertical wall of two faces.
void FloorAndWall(ShapeMesh& mesh)
{
    const Vec3 up(0, 1, 0);
    const Vec3 side(1, 0, 0);
    mesh.Add(Vec3(-1, 0, -1), up);
    mesh.Add(Vec3(1, 0, -1), up);
    mesh.Add(Vec3(1, 0, 1), up);
    mesh.Add(Vec3(-1, 0, 1), up);
    // The wall repeats the positions of the floor's edge at x = 1 as vertices of its own, because
    // their normals point sideways.
    mesh.Add(Vec3(1, 0, -1), side);
    mesh.Add(Vec3(1, 2, -1), side);
    mesh.Add(Vec3(1, 2, 1), side);
    mesh.Add(Vec3(1, 0, 1), side);
    mesh.faces = {{{0, 1, 2}}, {{0, 2, 3}}, {{4, 5, 6}}, {{4, 6, 7}}};
}

TEST_F(TerrainPatchTest, GeometryKeepsFloorFacesAndSizesTheGridFromTheMesh)
{
    LayeredGround ground({"records/grass.dbr"});
    ShapeMesh mesh;
    FloorAndWall(mesh);
    GraphicsMeshInstance instance;
    instance.SetMesh(&mesh);

    // This slope is 45 degrees in radians: the level floor passes and the upright wall does not.
    TerrainPatch patch(nullptr, 0.7853982f);
    // The terrain has to be set before geometry can be made; without it the call fails even with a
    // good mesh.
    EXPECT_FALSE(patch.CreateGeometry(Vec3(2.2f, 1, 3.0f), &instance, Vec3(1, 1, 1), false)) << "no terrain";
    patch.SetTerrain(&ground);
    patch.SetCoords(
        WorldCoords(nullptr, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(10, 5, 20))));
    // The size is in half extents and the grid has one sample per unit, rounded up: 2 x 2.2 = 4.4
    // gives 5 columns and 2 x 3.0 gives 6 rows.
    ASSERT_TRUE(patch.CreateGeometry(Vec3(2.2f, 1, 3.0f), &instance, Vec3(1, 1, 1), false));
    EXPECT_EQ(patch.GetWidth(), 5);
    EXPECT_EQ(patch.GetDepth(), 6);
    // Leaving out the wall's faces does not remove its vertices, so the indices of the kept faces
    // need no renumbering.
    EXPECT_EQ(patch.GetNumVertices(), 8u);
    ASSERT_EQ(patch.GetNumFaces(), 2u) << "the wall is steeper than the slope";
    EXPECT_EQ(patch.GetFaces()[1].indices[2], 3);
    // Vertex 2 is (1, 0, 1) in the mesh and lands at (11, 5, 21) in the world, raised by 0.01
    // above the surface. Its opacity coordinates use the mesh's own x and z over the grid's size,
    // with 0.5 as the centre, so moving the patch does not shift its paint.
    const TerrainPatch::Vertex& corner = patch.GetVertices()[2];
    EXPECT_FLOAT_EQ(corner.position.x, 11.0f);
    EXPECT_FLOAT_EQ(corner.position.y, 5.01f);
    EXPECT_FLOAT_EQ(corner.opacityU, 1.0f / 5.0f + 0.5f);
    EXPECT_FLOAT_EQ(corner.opacityV, 1.0f / 6.0f + 0.5f);
    EXPECT_FLOAT_EQ(corner.detailU, 0.1f);

    // keepSize leaves the grid alone whatever the size.
    ASSERT_TRUE(patch.CreateGeometry(Vec3(9, 1, 9), &instance, Vec3(1, 1, 1), true));
    EXPECT_EQ(patch.GetWidth(), 5);
    EXPECT_EQ(patch.GetDepth(), 6);

    // Editor samples: over the floor the floor's point and normal; off it the sample and (0, -1, 0).
    patch.UpdateEditorData(true);
    Vec3 position;
    Vec3 normal;
    // Sample (2, 3) lies at x = 10 - 2.5 + 2.5 = 10 and z = 23 - 3.5 = 19.5, inside the floor that
    // spans 9 to 11 and 19 to 21.
    ASSERT_TRUE(patch.GetPatchIntersection(2, 3, position, normal));
    EXPECT_NEAR(position.y, 5.01f, 1e-4f);
    EXPECT_NEAR(normal.y, 1.0f, 1e-5f);
    // Sample (0, 0) is at x = 8, outside the floor. The lookup still succeeds, so a caller has to
    // tell a miss by the normal pointing down.
    ASSERT_TRUE(patch.GetPatchIntersection(0, 0, position, normal));
    EXPECT_FLOAT_EQ(normal.y, -1.0f);
    // Samples sit at cell centres: half a unit in from the low edge along x, and half a unit back
    // from the high edge along z, as rows count down from the far end.
    EXPECT_FLOAT_EQ(position.x, 10.0f - 2.5f + 0.5f);
    EXPECT_FLOAT_EQ(position.z, 3.0f + 20.0f - 0.5f);
    patch.UpdateEditorData(false);
    EXPECT_FALSE(patch.GetPatchIntersection(2, 3, position, normal));
}

TEST_F(TerrainPatchTest, ResizingKeepsTheOldSamplesCentred)
{
    mLog.SetEditorMode(true);
    TerrainPatch patch(nullptr, 0.7f);
    std::vector<uint8_t> grid(16);
    for (size_t i = 0; i < grid.size(); ++i)
    {
        // Values start at 1, so an old sample cannot be mistaken for the zeros that fill the new
        // margin.
        grid[i] = uint8_t(i + 1);
    }
    ASSERT_TRUE(ReadInto(patch, Words({2, 4, 4, 1, 1}, grid)));
    patch.RebuildLayers(8, 8);
    std::vector<uint8_t> grown(64);
    patch.GetOpacity(0, 0, 0, 8, 8, grown.data());
    for (int z = 0; z < 8; ++z)
    {
        for (int x = 0; x < 8; ++x)
        {
            // Growing from 4 to 8 leaves a margin of (8 - 4) / 2 = 2 on each side, so old sample
            // (0, 0) moves to (2, 2).
            const bool inside = x >= 2 && x <= 5 && z >= 2 && z <= 5;
            EXPECT_EQ(grown[size_t(z * 8 + x)], inside ? grid[size_t((z - 2) * 4 + x - 2)] : 0)
                << x << "," << z;
        }
    }
    // Shrinking cuts the same margin off again, so the round trip has to give back the original
    // bytes.
    patch.RebuildLayers(4, 4);
    std::vector<uint8_t> shrunk(16);
    patch.GetOpacity(0, 0, 0, 4, 4, shrunk.data());
    EXPECT_EQ(shrunk, grid);
}

TEST_F(TerrainPatchTest, SizesWhoseGridNoRecordCouldCarryAreRefusedAndChangeNothing)
{
    LayeredGround ground({"records/grass.dbr"});
    TerrainPatch patch(nullptr, 0.7f);
    const std::vector<uint8_t> painted{1, 2, 3, 4};
    ASSERT_TRUE(ReadInto(patch, Words({2, 2, 2, 1, 1}, painted)));
    patch.SetTerrain(&ground);
    const float inf = std::numeric_limits<float>::infinity();
    // Grids are twice these sizes. 65536 x 65537 would wrap to 65536 samples and look harmless,
    // and 1026 x 1024 is 1,050,624 against a limit of 1,048,576. The others are too large for an
    // integer, not finite, or negative, so the size has to be checked before it is converted.
    const Vec3 sizes[] = {
        Vec3(32768.0f, 1.0f, 32768.5f), // 65536 x 65537 wraps 32 bits
        Vec3(513.0f, 1.0f, 512.0f),     // one row past the largest grid
        Vec3(1e30f, 1.0f, 1.0f),         Vec3(inf, 1.0f, 1.0f),
        Vec3(1.0f, 1.0f, std::nanf("")), Vec3(-3.0f, 1.0f, 2.0f),
    };
    for (const Vec3& size : sizes)
    {
        SCOPED_TRACE(::testing::Message() << size.x << " x " << size.z);
        mLog.Clear();
        // The missing mesh instance is not what refuses these sizes: the call at the end of this
        // test succeeds with a null one too.
        EXPECT_FALSE(patch.CreateGeometry(size, nullptr, Vec3(1, 1, 1), false));
        EXPECT_EQ(mLog.Records().size(), 1u);
        EXPECT_EQ(patch.GetWidth(), 2);
        EXPECT_EQ(patch.GetDepth(), 2);
        unsigned char out[4] = {};
        patch.GetOpacity(0, 0, 0, 2, 2, out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 4), painted);
    }
    mLog.Clear();
    // RebuildLayers returns nothing, so the logged line and the unchanged width are the signs of
    // refusal. 70000 x 70000 is 4.9 billion and does not fit 32 bits either.
    patch.RebuildLayers(70000, 70000);
    EXPECT_EQ(mLog.Records().size(), 1u);
    EXPECT_EQ(patch.GetWidth(), 2);
    // The largest grid a record carries is made.
    ASSERT_TRUE(patch.CreateGeometry(Vec3(512.0f, 1.0f, 512.0f), nullptr, Vec3(1, 1, 1), false));
    EXPECT_EQ(patch.GetWidth(), 1024);
    unsigned char corner[4] = {};
    // The old 2 x 2 samples start at (1024 - 2) / 2 = 511, so they occupy 511 and 512 on both
    // axes; 513 is the exclusive end.
    patch.GetOpacity(0, 511, 511, 513, 513, corner);
    EXPECT_EQ(std::vector<uint8_t>(corner, corner + 4), painted) << "kept in the middle";
}

TEST_F(TerrainPatchTest, LayersFollowTheTerrainsWhenOneIsRemoved)
{
    LayeredGround ground({"a.dbr", "b.dbr", "c.dbr", "d.dbr"});
    mLog.SetEditorMode(true);
    TerrainPatch patch(nullptr, 0.7f);
    std::vector<uint8_t> record = Words({2, 1, 1, 4});
    for (uint8_t value : {0x0A, 0x0B, 0x0C, 0x0D})
    {
        // A set flag word and the single byte of a 1 x 1 layer. The bytes differ, so each layer
        // can be recognised after it moves.
        record.insert(record.end(), {1, 0, 0, 0, value});
    }
    ASSERT_TRUE(ReadInto(patch, record));
    patch.SetTerrain(&ground);
    // Records carry no names, so the layers take theirs from the terrain here, by position. This
    // must come before the terrain's list changes, or the bytes would be tied to the wrong types.
    patch.InitialUpdate();
    ASSERT_EQ(patch.GetNumLayers(), 4);
    EXPECT_EQ(patch.GetLayer(2).name, "c.dbr");
    EXPECT_FALSE(patch.CompareLayers());

    ground.SetNames({"a.dbr", "b.dbr", "d.dbr"});
    // True means the patch no longer matches the terrain. The comparison changes nothing itself;
    // the Update that follows brings the layers in line.
    EXPECT_TRUE(patch.CompareLayers());
    patch.Update(16);
    ASSERT_EQ(patch.GetNumLayers(), 3);
    EXPECT_EQ(patch.GetLayer(2).name, "d.dbr");
    unsigned char value = 0;
    patch.GetOpacity(2, 0, 0, 1, 1, &value);
    EXPECT_EQ(value, 0x0D) << "the layer of d moved with its bytes";

    // A new type gets a blank layer; reordering moves the layers with their bytes.
    ground.SetNames({"d.dbr", "e.dbr", "a.dbr", "b.dbr"});
    // FixLayers does the same directly. From a, b, d the list becomes d, e, a, b: d moves from
    // index 2 to 0 with its 0x0D, and e, which had no layer, starts at 0 without data.
    patch.FixLayers();
    ASSERT_EQ(patch.GetNumLayers(), 4);
    const char* names[] = {"d.dbr", "e.dbr", "a.dbr", "b.dbr"};
    const int bytes[] = {0x0D, 0, 0x0A, 0x0B};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(patch.GetLayer(i).name, names[i]);
        patch.GetOpacity(i, 0, 0, 1, 1, &value);
        EXPECT_EQ(value, bytes[i]) << names[i];
    }
    EXPECT_FALSE(patch.GetLayer(1).hasData);
}

TEST_F(TerrainPatchTest, PaintingSetsAndClearsTheDataFlag)
{
    mLog.SetEditorMode(true);
    TerrainPatch patch(nullptr, 0.7f);
    // The flag is 0 and no bytes follow, yet the layer has an array to paint into because editor
    // mode was on when the record was read.
    ASSERT_TRUE(ReadInto(patch, Words({2, 3, 3, 1, 0})));
    ASSERT_NE(patch.GetLayer(0).opacity, nullptr);
    EXPECT_FALSE(patch.HasData());
    const unsigned char one[] = {200};
    // With exclusive ends, (1, 1) to (2, 2) is a single sample, so one byte is passed.
    patch.SetOpacity(0, 1, 1, 2, 2, one);
    EXPECT_TRUE(patch.GetLayer(0).hasData);
    const unsigned char zeros[] = {0, 0, 0, 0};
    // This stroke covers (0, 0) to (1, 1), including the sample painted before. The flag drops
    // because nothing non-zero is left in the layer, so HasData follows the paint and not the
    // number of strokes.
    patch.SetOpacity(0, 0, 0, 2, 2, zeros);
    EXPECT_FALSE(patch.GetLayer(0).hasData) << "the only non-zero byte was painted over";
    EXPECT_FALSE(patch.HasData());
}

TEST_F(TerrainPatchTest, InterpolatedOpacityCountsRowsFromTheFarEnd)
{
    // Rows along z: row 0 is 0, 100, 200; row 1 is 50, 150, 250.
    TerrainPatch patch(nullptr, 0.7f);
    ASSERT_TRUE(ReadInto(patch, Words({2, 3, 2, 1, 1}, {0, 100, 200, 50, 150, 250})));
    struct Case
    {
        float x, z, expected;
    };
    // At z = 0.5 and x = 0 the result is halfway between 50 and 0, which is 25. At x = 1.5 and z =
    // 1 it is 100, the value of column 1 itself and not the 150 halfway to column 2.
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f},   // row a = 1 at z 0, a whole row towards row b
        {0.5f, 0.0f, 50.0f},  // halfway to column 1
        {0.0f, 1.0f, 0.0f},   // row a = 0
        {0.0f, 0.5f, 25.0f},  // between the rows
        {1.5f, 1.0f, 100.0f}, // the last column is not passed
    };
    for (const Case& c : cases)
    {
        EXPECT_NEAR(patch.GetLayerOpacityInterpolated(0, c.x, c.z), c.expected, 1e-3f) << c.x << "," << c.z;
    }
}

TEST_F(TerrainPatchTest, PointsInFacesAndFaceAreas)
{
    const Vec3 a(0, 0, 0), b(2, 0, 0), c(0, 0, 2);
    // The result is twice the signed area: legs of 2 and 2 give 4, not 2. Swapping two corners
    // flips the sign, so it also tells the winding.
    EXPECT_FLOAT_EQ(TerrainPatch::FaceAreaXZ(a, b, c), 4.0f);
    EXPECT_FLOAT_EQ(TerrainPatch::FaceAreaXZ(a, c, b), -4.0f);
    // Height plays no part: a point at y = 9 is inside a face at y = 0.
    EXPECT_TRUE(TerrainPatch::IsPointInFace(Vec3(0.5f, 9, 0.5f), a, b, c));
    EXPECT_TRUE(TerrainPatch::IsPointInFace(Vec3(1, 0, 1), a, b, c)) << "on the edge";
    // The slanted edge is x + z = 2; this point sums to 3 and lies beyond it.
    EXPECT_FALSE(TerrainPatch::IsPointInFace(Vec3(1.5f, 0, 1.5f), a, b, c));
}

} // namespace

namespace
{

TEST_F(TerrainPatchTest, PassesStylesAndSortOrders)
{
    TerrainPatch patch(nullptr, 0.7f);
    const auto name = [](const char* text) { return Name::Create(text); };
    EXPECT_EQ(patch.GetNumRenderPasses(name("stencilStyle"), kRenderGenerationDirectX11), 0);
    EXPECT_EQ(patch.GetNumRenderPasses(name("outlineStyle"), kRenderGenerationDirectX11), 0);
    // The number of passes does not depend on there being a shader or geometry: this patch has
    // neither, and still reports six.
    EXPECT_EQ(patch.GetNumRenderPasses(name("dLightDiffuseStyle"), kRenderGenerationDirectX11), 6);
    struct Case
    {
        int pass;
        const char* style;
        const char* expected;
    };
    // Pass 0 swaps a point light's style for the alpha style and has nothing to draw for the plain
    // directional one. Passes 2 and 3 draw the ambient style's base form and skip the style
    // without ambient. Passes 1, 4 and 5 keep the style they are asked for in these cases.
    const Case cases[] = {
        {0, "pLightDiffuseStyle", "alphaStyle"},
        {0, "pLightSimpleStyle", "alphaStyle"},
        {0, "dLightDiffuseStyle", "None"},
        {2, "dLightDiffuseAmbientStyle", "dLightDiffuseAmbientBaseStyle"},
        {3, "dLightDiffuseAmbientStyle", "dLightDiffuseAmbientBaseStyle"},
        {3, "dLightDiffuseStyle", "None"},
        {1, "pLightDiffuseStyle", "pLightDiffuseStyle"},
        {4, "dLightDiffuseAmbientStyle", "dLightDiffuseAmbientStyle"},
        {5, "fogStyle", "fogStyle"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(patch.GetShaderStyle(c.pass, name(c.style), kRenderGenerationDirectX11, nullptr),
                  name(c.expected))
            << c.pass << " " << c.style;
    }
    // Without shaders every style sorts at 0: the base pass just before the ground, by light.
    const Name style = name("pLightDiffuseStyle");
    // For the same light the base pass gets 29 and the ground pass 30, so the base is sorted
    // directly before the ground that is drawn over it.
    EXPECT_EQ(patch.GetRenderPassSortOrder(0, style, 3, kRenderGenerationDirectX11), 29);
    EXPECT_EQ(patch.GetRenderPassSortOrder(1, style, 3, kRenderGenerationDirectX11), 30);
    EXPECT_EQ(patch.GetRenderPassSortOrder(4, style, 3, kRenderGenerationDirectX11), 0);
    EXPECT_EQ(patch.GetTexture(0, style), nullptr);
    EXPECT_FALSE(patch.GetCastsShadows(0));
}

} // namespace

namespace
{

// A started headless engine with the patch shader written: passes draw on the engine's device.
class TerrainPatchDeviceTest : public test::TerrainEngine
{
protected:
    // The shader is written in the body because its section is named after the running engine's
    // generation. It has to be there before a patch asks for its shader, and it holds just two
    // styles, so Draw fails for any other.
    explicit TerrainPatchDeviceTest(const test::RecordTexts& extra = {}) : TerrainEngine(extra)
    {
        std::vector<ShaderFileSection> sections;
        std::string error;
        const std::string text =
            std::string("section ") + mEngine->GetGraphicsEngine()->GetGenerationName() +
            "\nparameter objectToScreenMatrix float4x4\nparameter objectToWorldMatrix float4x4\n"
            "parameter normalMatrix float4x4\nparameter opacityTexture texture\n"
            "style dLightDiffuseStyle 40\npass\nstyle pLightDiffuseStyle 50\npass\n";
        EXPECT_TRUE(ParseShaderDescription(text, sections, error)) << error;
        WriteData("shaders/terrain/terrainpatch.ssh", BuildShaderFile(sections));
    }
    RenderDevice* Device() const { return mEngine->GetGraphicsEngine()->GetRenderDevice(); }
    // The draws the pass made, its style begun on its shader as the renderer does.
    unsigned Draw(const TerrainPatch& patch, int pass, const char* style)
    {
        RenderablePass record;
        record.renderable = &patch;
        record.passIndex = uint32_t(pass);
        record.style = Name::Create(style);
        // GetShader2 hands out a const shader, while Begin and End change its state.
        auto* shader = const_cast<GraphicsShader2*>(patch.GetShader2(pass, record.style));
        if (shader == nullptr || !shader->Begin(shader->FindStyleByName(record.style)))
        {
            // Recording a failure matters because the returned 0 alone would satisfy a caller that
            // expects no draws.
            ADD_FAILURE() << "no style " << style;
            return 0;
        }
        GraphicsCanvas& canvas = *mEngine->GetGraphicsEngine()->GetCanvas();
        GraphicsScene scene(canvas.GetSceneRenderer());
        // The device's counter keeps running over the test, so the pass's draws are the
        // difference.
        const unsigned before = Device()->GetNumDrawCalls();
        patch.RenderPass(record, record.style, canvas, scene);
        shader->End();
        return Device()->GetNumDrawCalls() - before;
    }
};

TEST_F(TerrainPatchDeviceTest, TheBaseDrawsOnceAndTheGroundOncePerLayerWithData)
{
    LayeredGround ground({"a.dbr", "b.dbr", "c.dbr"});
    ShapeMesh mesh;
    FloorAndWall(mesh);
    GraphicsMeshInstance instance;
    instance.SetMesh(&mesh);
    TerrainPatch patch(nullptr, 0.7853982f);
    // Layers: painted, blank, painted.
    ASSERT_TRUE(ReadInto(patch, Words({2, 2, 2, 3, 1, 0x01010101, 0, 1, 0x01010101})));
    EXPECT_EQ(patch.GetLayer(0).texture != nullptr, true) << "a layer with bytes has its texture";
    EXPECT_EQ(patch.GetLayer(1).texture, nullptr);
    patch.SetTerrain(&ground);
    // Draw would have reported a missing style, so this 0 means that the pass ran and found no
    // buffers to draw.
    EXPECT_EQ(Draw(patch, 0, "dLightDiffuseStyle"), 0u) << "no geometry yet";
    ASSERT_TRUE(patch.CreateGeometry(Vec3(1, 1, 1), &instance, Vec3(1, 1, 1), true));
    ASSERT_NE(patch.GetVertexBuffer(), nullptr);
    ASSERT_NE(patch.GetIndexBuffer(), nullptr);
    EXPECT_EQ(Draw(patch, 0, "dLightDiffuseStyle"), 1u);
    // Layers 0 and 2 have data and give one draw each; the blank layer 1 is skipped, so the count
    // is 2 and not 3.
    EXPECT_EQ(Draw(patch, 1, "dLightDiffuseStyle"), 2u);
    EXPECT_EQ(Draw(patch, 1, "pLightDiffuseStyle"), 2u);

    // A device reset drops and remakes every device object.
    patch.PreDeviceReset();
    EXPECT_EQ(patch.GetVertexBuffer(), nullptr);
    EXPECT_EQ(patch.GetLayer(0).texture, nullptr);
    // The mesh and size are passed again because the buffers are rebuilt from them, while the
    // textures come back from the opacity bytes the patch kept through the reset.
    patch.PostDeviceReset(Vec3(1, 1, 1), &instance, Vec3(1, 1, 1));
    EXPECT_NE(patch.GetVertexBuffer(), nullptr);
    EXPECT_NE(patch.GetLayer(0).texture, nullptr);
    EXPECT_EQ(Draw(patch, 1, "dLightDiffuseStyle"), 2u);
}

TEST_F(TerrainPatchDeviceTest, TheRunTimeFormMovesByConstructionAndAssignmentLeavingTheSourceEmpty)
{
    LayeredGround ground({"a.dbr", "b.dbr", "c.dbr"});
    ShapeMesh mesh;
    FloorAndWall(mesh);
    GraphicsMeshInstance instance;
    instance.SetMesh(&mesh);
    const auto load = [&](TerrainPatchRT& patch)
    {
        // The first layer's four bytes all differ, so the interpolated opacity compared after the
        // move depends on the right bytes having arrived in the right order.
        ASSERT_TRUE(ReadInto(patch, Words({2, 2, 2, 3, 1, 0x40302010, 0, 1, 0x01010101})));
        patch.SetTerrain(&ground);
        ASSERT_TRUE(patch.CreateGeometry(Vec3(1, 1, 1), &instance, Vec3(1, 1, 1), true));
        patch.Update(16);
    };
    // A patch that was moved from must still answer these calls, so its counts, pointers and lists
    // have to be reset together; a count left behind with a null array would be read out of
    // bounds.
    const auto expectEmpty = [](const TerrainPatchRT& patch)
    {
        EXPECT_EQ(patch.GetNumLayers(), 0);
        EXPECT_EQ(patch.GetWidth(), 0);
        EXPECT_EQ(patch.GetNumVertices(), 0u);
        EXPECT_EQ(patch.GetVertices(), nullptr);
        EXPECT_EQ(patch.GetVertexBuffer(), nullptr);
        EXPECT_EQ(patch.GetIndexBuffer(), nullptr);
        EXPECT_EQ(patch.GetTerrain(), nullptr);
        EXPECT_EQ(patch.GetShader2(0, Name::Create("dLightDiffuseStyle")), nullptr);
        EXPECT_FALSE(patch.HasGrass());
        EXPECT_TRUE(patch.GetDataLayers().empty());
    };
    for (const bool byAssignment : {false, true})
    {
        SCOPED_TRACE(byAssignment ? "assigned" : "constructed");
        // Held by pointer so that the source can be destroyed before the moved patch is used.
        auto source = std::make_unique<TerrainPatchRT>(nullptr, 0.7853982f);
        load(*source);
        // These addresses are compared after the move: the same device objects have to change
        // owner, not be made again.
        const RenderVertexBuffer* vertices = source->GetVertexBuffer();
        const RenderTexture* texture = source->GetLayer(0).texture;
        const float opacity = source->GetLayerOpacityInterpolated(0, 0.5f, 0.5f);
        const unsigned faces = source->GetNumFaces();
        const bool grass = source->HasGrass();
        const std::vector<unsigned> dataLayers(source->GetDataLayers().begin(),
                                               source->GetDataLayers().end());

        std::unique_ptr<TerrainPatchRT> moved;
        if (byAssignment)
        {
            // The target's own loaded patch is freed as it takes the source's.
            moved = std::make_unique<TerrainPatchRT>(nullptr, 0.1f);
            load(*moved);
            *moved = std::move(*source);
        }
        else
        {
            moved = std::make_unique<TerrainPatchRT>(std::move(*source));
        }
        expectEmpty(*source);
        // If the source still owned a buffer or texture, destroying it here would free what the
        // moved patch draws with below.
        source.reset();

        // The assigned patch was built with a slope of 0.1, so this shows that the slope moves
        // along with the rest.
        EXPECT_EQ(moved->GetMaxSlope(), 0.7853982f);
        EXPECT_EQ(moved->GetTerrain(), &ground);
        EXPECT_EQ(moved->GetVertexBuffer(), vertices);
        ASSERT_EQ(moved->GetNumLayers(), 3);
        EXPECT_EQ(moved->GetLayer(0).texture, texture);
        EXPECT_EQ(moved->GetLayerOpacityInterpolated(0, 0.5f, 0.5f), opacity);
        EXPECT_EQ(moved->GetNumFaces(), faces);
        EXPECT_EQ(moved->HasGrass(), grass);
        EXPECT_EQ(std::vector<unsigned>(moved->GetDataLayers().begin(), moved->GetDataLayers().end()),
                  dataLayers);
        EXPECT_EQ(Draw(*moved, 0, "dLightDiffuseStyle"), 1u);
        EXPECT_EQ(Draw(*moved, 1, "dLightDiffuseStyle"), 2u);
        moved->Update(16);
    }
}

const char* const kBlades = "records/terrain/blades.dbr";
// Blades that need half opacity to grow.
const char* const kPicky = "records/terrain/picky.dbr";

// A flat ground whose layers are the records' terrain types, textures loaded, at quality 1.
class RecordGround : public LayeredGround
{
public:
    // The base gets an empty list and its own types stay unused; the overrides below answer from
    // the record types instead.
    explicit RecordGround(const std::vector<const char*>& files) : LayeredGround({})
    {
        for (const char* file : files)
        {
            made.push_back(ObjectManager::Get()->CreateObjectFromFile<TerrainType>(file));
            made.back()->LoadTextures();
        }
    }
    unsigned GetNumTextureLayers() const override { return unsigned(made.size()); }
    TerrainType* GetLayerTerrainType(unsigned i) override { return i < made.size() ? made[i] : nullptr; }
    const TerrainType* GetLayerTerrainType(unsigned i) const override
    {
        return i < made.size() ? made[i] : nullptr;
    }
    int GetQuality() const override { return 1; }

    // Plain pointers to objects made through the ObjectManager; this class does not delete them.
    std::vector<TerrainType*> made;
};

// An actor whose surface is a floor at height 5 wherever x lies below the edge, nothing beyond.
class FloorActor : public Actor
{
public:
    void GetIntersection(const Ray& ray, Intersection& out, PhysicsSurface, bool) const override
    {
        ++rays;
        // The distance follows from the drop to height 5: a ray from y = 7 straight down gives 2.
        // A ray at or past the edge, or one not going down, gets infinity, which means nothing was
        // hit.
        out.distance = ray.origin.x < edge && ray.direction.y < 0.0f
                           ? (ray.origin.y - 5.0f) / -ray.direction.y
                           : std::numeric_limits<float>::infinity();
    }
    // Infinite by default, so the floor lies under every finite x until a test sets an edge.
    float edge = std::numeric_limits<float>::infinity();
    // Rays cast at the surface so far.
    mutable int rays = 0;
};

class PatchGrassTest : public TerrainPatchDeviceTest
{
protected:
    // The records go to the base constructor because the ground member loads its types from them,
    // and members are built before this constructor's body runs.
    PatchGrassTest()
        : TerrainPatchDeviceTest(
              {{kBlades, test::BladeType("")}, {kPicky, test::BladeType("MinimumBladeOpacity,50,")}})
    {
        WriteData("textures/blade.dds", BuildDds(DdsPixels::kBgra8, 4, 4));
        // The box the patch's grid lies over: its corner at (6, 16), its top at 5.
        actor.SetRegionBoundingBox(ABBox(Vec3(10.0f, 3.0f, 20.0f), Vec3(4.0f, 2.0f, 4.0f)), false);
    }
    // A patch of side by side samples, both layers with data at these opacities everywhere.
    void Read(TerrainPatch& patch, uint32_t side, uint8_t blades, uint8_t picky)
    {
        const std::vector<uint8_t> first(size_t(side) * side, blades);
        // The header and the first layer's flag come before its bytes; the second layer then adds
        // just its own flag and bytes.
        std::vector<uint8_t> bytes = Words({2, side, side, 2, 1}, first);
        const std::vector<uint8_t> second = Words({1}, std::vector<uint8_t>(size_t(side) * side, picky));
        bytes.insert(bytes.end(), second.begin(), second.end());
        ASSERT_TRUE(ReadInto(patch, bytes));
        patch.SetTerrain(&ground);
    }
    // The instances the block wrote, as its whole buffer holds them.
    static std::vector<GrassObject::GrassVertex> Instances(TerrainPatch& patch, int block)
    {
        const GrassObject::GrassBlock& grass = patch.GetGrassBlockByIndex(block);
        // The lock spans the block's capacity, but only the first count instances are copied out,
        // since the rest were not written for this patch.
        const unsigned vertices = grass.capacity * grass.geometry.verticesPerInstance;
        // Locking the whole buffer of the headless device hands back its bytes as written.
        auto* bytes = static_cast<const GrassObject::GrassVertex*>(
            grass.geometry.instanceBuffer->Lock(vertices * unsigned(sizeof(GrassObject::GrassVertex))));
        std::vector<GrassObject::GrassVertex> out(bytes,
                                                  bytes + grass.count * grass.geometry.verticesPerInstance);
        grass.geometry.instanceBuffer->Unlock();
        return out;
    }

    FloorActor actor;
    RecordGround ground{{kBlades, kPicky}};
};

TEST_F(PatchGrassTest, BladesStandOnTheActorsSurfaceWithThePatchsOwnOpacity)
{
    // The floor reaches x = 9: grid columns 0 to 2.9 of an 8 x 8 patch, all 13 rows.
    actor.edge = 9.0f;
    TerrainPatch patch(&actor, 0.7853982f);
    Read(patch, 8, 255, 100);
    ASSERT_TRUE(patch.CreateGeometry(Vec3(4, 1, 4), nullptr, Vec3(1, 1, 1), true));
    ASSERT_EQ(patch.GetNumGrassBlocks(), 2u);
    const GrassObject::GrassBlock& blades = patch.GetGrassBlockByIndex(0);
    // Capacity: the cells of the grid, trunc((8 / 0.58)^2).
    EXPECT_EQ(blades.capacity, 190u);
    // Thirteen rows fit because 12 x 0.58 = 6.96 is still within the last sample, 7. Skipped
    // points take no slot, so the 78 instances lie one after another.
    EXPECT_EQ(blades.count, 6u * 13u) << "points over nothing are skipped";
    EXPECT_EQ(patch.GetGrassBlockByIndex(1).count, 0u) << "100 is below the picky blades' 127";

    // Under 100 of the later layer the blades keep 155 of their 255: that much of their height.
    const std::vector<GrassObject::GrassVertex> v = Instances(patch, 0);
    // With six blades to a row, n % 6 is the column and n / 6 the row: 0 is the first blade, 7 is
    // column 1 of row 1, and 77 is the last, column 5 of row 12.
    for (const uint32_t n : {0u, 7u, 77u})
    {
        SCOPED_TRACE(n);
        const float gx = 0.58f * float(n % 6);
        const float gz = 0.58f * float(n / 6);
        // Each instance is four vertices: 2 and 3 are the foot, and 0 stands above 3.
        const GrassObject::GrassVertex* quad = &v[n * 4];
        // The foot of the blade is the grid point from the box's corner, on the floor.
        EXPECT_NEAR((quad[2].position.x + quad[3].position.x) * 0.5f, 6.0f + gx, 1e-4f);
        EXPECT_NEAR((quad[2].position.z + quad[3].position.z) * 0.5f, 16.0f + gz, 1e-4f);
        EXPECT_NEAR(quad[3].position.y, 5.0f, 1e-4f);
        // A blade at full opacity is 2 high, so 155 of 255 gives about 1.216. The picky layer
        // takes its share of the opacity even though none of its own blades grow.
        EXPECT_NEAR(quad[0].position.y - quad[3].position.y, 2.0f * 155.0f / 255.0f, 1e-3f);
    }
}

TEST_F(PatchGrassTest, ALargePatchFillsItsThreeThousandInstances)
{
    TerrainPatch patch(&actor, 0.7853982f);
    Read(patch, 64, 255, 0);
    ASSERT_TRUE(patch.CreateGeometry(Vec3(32, 1, 32), nullptr, Vec3(1, 1, 1), true));
    const GrassObject::GrassBlock& blades = patch.GetGrassBlockByIndex(0);
    // The area alone would ask for (64 / 0.58)^2, over 12,000 instances, so the cap decides the
    // size here.
    EXPECT_EQ(blades.capacity, unsigned(TerrainPatch::maxNumGrassPlanes));
    EXPECT_EQ(blades.count, blades.capacity) << "the grid's 109 x 109 points stop at the capacity";
    // Four vertices for each of the 3000 instances, 32 bytes apiece in the instance buffer and 8
    // in the offset buffer.
    EXPECT_EQ(blades.geometry.instanceBuffer->GetSize(), 3000u * 4u * 32u);
    EXPECT_EQ(blades.geometry.offsetBuffer->GetSize(), 3000u * 4u * 8u);
}

TEST_F(PatchGrassTest, TheActorIsAskedForItsSurfaceOnlyWhereBladesGrow)
{
    struct Case
    {
        const char* what;
        uint8_t blades;
        uint8_t picky;
    };
    const Case cases[] = {
        {"blades everywhere, until the block is full", 255, 0},
        {"both layers painted, each point asked once", 255, 255},
        {"the picky blades short of paint, never asked", 255, 100},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // 109 x 109 grid points.
        TerrainPatch patch(&actor, 0.7853982f);
        Read(patch, 64, c.blades, c.picky);
        // Sums the blocks as they are when called, so the same lambda also counts the grass grown
        // after the stroke.
        const auto grown = [&]
        {
            int count = 0;
            for (unsigned i = 0; i < patch.GetNumGrassBlocks(); ++i)
            {
                count += int(patch.GetGrassBlockByIndex(int(i)).count);
            }
            return count;
        };
        // The actor is shared by the cases, so its count starts again before each build.
        actor.rays = 0;
        ASSERT_TRUE(patch.CreateGeometry(Vec3(32, 1, 32), nullptr, Vec3(1, 1, 1), true));
        // The floor has no edge here, so no ray misses, and a ray that leads to no blade pushes
        // the count over the number grown. Asking at every grid point would take 11,881 rays, well
        // past the 6000 that two full blocks allow.
        EXPECT_LE(actor.rays, grown());
        EXPECT_LE(actor.rays, 2 * TerrainPatch::maxNumGrassPlanes);

        // An editor's stroke grows the grass again.
        actor.rays = 0;
        const std::vector<uint8_t> stroke(16, 200);
        patch.SetOpacity(0, 0, 0, 4, 4, stroke.data());
        EXPECT_LE(actor.rays, grown());
    }
}

} // namespace
