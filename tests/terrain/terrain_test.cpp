// The editable ground: its editor form read and written byte for byte, its layers and their
// coverage, and the run-time form it writes for shipped levels.
#include "terrain/terrain.h"

#include "engine/math/ray.h"
#include "fixtures/enginefixture.h"
#include "fixtures/scenekit.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "lib/terrainrtwriter.h"
#include "terrain/terrainrt.h"
#include "terrain/terraintype.h"
#include "terrainrecords.h"
#include "world/region.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// An editor form written field by field, as a level file holds it.
struct Form
{
    struct Layer
    {
        std::string name;
        uint8_t opacity; // every cell's; not written for the first layer
    };

    uint32_t width = 3;
    uint32_t height = 3;
    std::vector<Layer> layers;
    uint32_t invisibleWord = 0;  // of sample (1, 0)
    uint32_t impassableWord = 1; // of cell (0, 1)

    std::string Bytes() const
    {
        BinaryWriter writer;
        writer.WriteUInt32(width);
        writer.WriteUInt32(height);
        writer.WriteUInt32(uint32_t(layers.size()));
        const uint32_t cells = (width - 1) * (height - 1);
        for (size_t i = 0; i < layers.size(); ++i)
        {
            writer.WriteString(layers[i].name);
            for (uint32_t c = 0; i > 0 && c < cells; ++c)
            {
                writer.WriteInt8(int8_t(layers[i].opacity));
            }
        }
        for (uint32_t s = 0; s < width * height; ++s)
        {
            writer.WriteFloat(float(s) * 0.5f);
            writer.WriteUInt32(s == 1 ? invisibleWord : 0);
        }
        for (uint32_t s = 0; s < width * height; ++s)
        {
            writer.WriteFloat(1.0f);
            writer.WriteFloat(2.0f);
            writer.WriteFloat(float(s) / 16.0f);
        }
        for (uint32_t c = 0; c < cells; ++c)
        {
            writer.WriteUInt32(c == width - 1 ? impassableWord : 0);
        }
        return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
    }
};

std::string Saved(const Terrain& terrain)
{
    BinaryWriter writer;
    terrain.Save(writer);
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
}

std::string SavedRunTime(const Terrain& terrain)
{
    BinaryWriter writer;
    terrain.SaveRunTimeFormat(writer);
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
}

bool LoadBytes(Terrain& terrain, const std::string& bytes)
{
    BinaryReader reader(bytes.data(), uint32_t(bytes.size()));
    return terrain.Load(reader, 0);
}

class TerrainTest : public test::TerrainRecords
{
protected:
    test::CapturingEngine mLog;
};

TEST_F(TerrainTest, SaveReproducesTheFileItLoaded)
{
    Form form;
    form.layers = {{test::kGrassType, 0}, {test::kStoneType, 200}, {"records/terrain/unmade.dbr", 90}};
    const std::string bytes = form.Bytes();
    // Three sizes, three names with their lengths, two opacity blocks and the grids.
    ASSERT_EQ(bytes.size(), 12 + (4 + 25) + (4 + 25 + 4) + (4 + 26 + 4) + 72 + 108 + 16);
    Terrain terrain(nullptr);
    ASSERT_TRUE(LoadBytes(terrain, bytes));
    EXPECT_EQ(terrain.GetNumTextureLayers(), 3u) << "a layer whose type is not made is kept";
    ASSERT_NE(terrain.GetLayerTerrainType(1), nullptr);
    EXPECT_EQ(terrain.GetLayerTerrainType(2), nullptr);
    EXPECT_EQ(terrain.GetTerrainLayer(2).name, "records/terrain/unmade.dbr");
    EXPECT_EQ(terrain.GetLayerOpacity(0, 1, 1), 255);
    EXPECT_EQ(terrain.GetLayerOpacity(2, 1, 1), 90);
    EXPECT_FLOAT_EQ(terrain.GetHeight(2, 2), 4.0f);
    EXPECT_FLOAT_EQ(terrain.GetOffset()[8].weight, 0.5f);
    EXPECT_FALSE(terrain.IsInvisible(1, 0));
    EXPECT_TRUE(terrain.IsImpassable(0, 1));
    EXPECT_FALSE(terrain.IsImpassable(1, 1));
    EXPECT_EQ(Saved(terrain), bytes);
}

TEST_F(TerrainTest, HandWrittenFilesLoadAsTheEditorWouldWriteThem)
{
    struct Case
    {
        const char* what;
        Form form;
        bool loads;
        std::string loadedName; // of layer 1, when it loads
        std::string savedName;
        uint32_t savedInvisibleWord;
    };
    Form base;
    base.layers = {{test::kGrassType, 0}, {test::kStoneType, 7}};
    Form backslash = base;
    backslash.layers[1].name = std::string("\\\\") + test::kStoneType;
    Form flags = base;
    flags.invisibleWord = 7;
    flags.impassableWord = 0x100;
    Form wide = base;
    wide.width = 6;
    Form tall = base;
    tall.width = 5;
    tall.height = 9;
    Form duplicate = base;
    duplicate.layers.push_back({"RECORDS/terrain\\grass.dbr", 3});
    const std::string stone = test::kStoneType;
    const Case cases[] = {
        // Written back with one more, so that it reads back as the same name.
        {"one leading backslash dropped", backslash, true, "\\" + stone, "\\\\" + stone, 0},
        {"flag words other than 0 and 1", flags, true, stone, stone, 1},
        {"5 x 9 samples", tall, true, stone, stone, 0},
        {"a duplicate in other case and slashes skipped with its opacities", duplicate, true, stone, stone,
         0},
        {"6 samples a row", wide, false, "", "", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Terrain terrain(nullptr);
        ASSERT_EQ(LoadBytes(terrain, c.form.Bytes()), c.loads);
        if (!c.loads)
        {
            continue;
        }
        EXPECT_EQ(terrain.GetNumTextureLayers(), 2u);
        EXPECT_EQ(terrain.GetTerrainLayer(1).name, c.loadedName);
        EXPECT_EQ(terrain.IsInvisible(1, 0), c.savedInvisibleWord != 0);
        const std::string saved = Saved(terrain);
        Form expected = c.form;
        expected.layers.resize(2);
        expected.layers[1].name = c.savedName;
        expected.invisibleWord = c.savedInvisibleWord;
        expected.impassableWord = 1;
        EXPECT_EQ(saved, expected.Bytes());
    }
}

TEST_F(TerrainTest, RefusesFilesWhoseSizesLie)
{
    Form form;
    form.layers = {{test::kGrassType, 0}, {test::kStoneType, 7}};
    const std::string good = form.Bytes();
    struct Case
    {
        const char* what;
        size_t offset; // where the 32-bit value goes; SIZE_MAX truncates to value bytes instead
        uint32_t value;
    };
    const Case cases[] = {
        {"no samples", 0, 0},
        {"a grid too large for its bytes", 0, 16385},
        {"more layers than bytes", 8, 0x40000000},
        {"a name that runs past the end", 12, 0x7FFFFFF0},
        {"opacities cut short", SIZE_MAX, 12 + 4 + 25 + 4 + 25 + 2},
        {"samples cut short", SIZE_MAX, uint32_t(good.size() - 1)},
        {"sizes cut short", SIZE_MAX, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        if (c.offset == SIZE_MAX)
        {
            bytes.resize(c.value);
        }
        else
        {
            std::memcpy(bytes.data() + c.offset, &c.value, 4);
        }
        mLog.Clear();
        Terrain terrain(nullptr);
        EXPECT_FALSE(LoadBytes(terrain, bytes));
        EXPECT_EQ(terrain.GetNumTextureLayers(), 0u);
        EXPECT_EQ(mLog.Records().size(), 1u) << "one line names what was wrong";
    }
}

TEST_F(TerrainTest, LayersAreAddedOnceAndCoverageFollowsTheirOrder)
{
    Terrain terrain(nullptr);
    terrain.New(4, 4);
    EXPECT_TRUE(terrain.AddLayer(test::kGrassType));
    EXPECT_TRUE(terrain.AddLayer(test::kStoneType));
    EXPECT_FALSE(terrain.AddLayer("Records\\Terrain\\GRASS.dbr")) << "the same record by another spelling";
    EXPECT_FALSE(terrain.AddLayer(test::kNotAType));
    EXPECT_FALSE(terrain.AddLayer("records/terrain/missing.dbr"));
    ASSERT_EQ(terrain.GetNumTextureLayers(), 2u);
    // A new upper layer is clear, so the base stays opaque.
    EXPECT_EQ(terrain.GetTerrainLayer(1).coverage[0], Terrain::kCoverageClear);
    EXPECT_EQ(terrain.GetTerrainLayer(0).coverage[0], Terrain::kCoverageOpaque);

    terrain.MoveDownLayer(0);
    EXPECT_STREQ(terrain.GetLayerTerrainType(1)->GetObjectName(), test::kGrassType);
    // The base (stone, opacity 0) is under an opaque grass layer: hidden.
    EXPECT_EQ(terrain.GetTerrainLayer(1).coverage[5], Terrain::kCoverageOpaque);
    EXPECT_EQ(terrain.GetTerrainLayer(0).coverage[5], Terrain::kCoverageHidden);
    terrain.MoveUpLayer(1);
    EXPECT_STREQ(terrain.GetLayerTerrainType(0)->GetObjectName(), test::kGrassType);

    // Retyping makes the new type or leaves the layer as it was.
    terrain.SetLayerTerrainType(1, test::kSandType);
    EXPECT_STREQ(terrain.GetLayerTerrainType(1)->GetObjectName(), test::kSandType);
    terrain.SetLayerTerrainType(1, test::kNotAType);
    EXPECT_STREQ(terrain.GetLayerTerrainType(1)->GetObjectName(), test::kSandType);

    terrain.DeleteLayer(0);
    ASSERT_EQ(terrain.GetNumTextureLayers(), 1u);
    EXPECT_EQ(terrain.GetLayerOpacity(0, 2, 2), 255) << "the new base is opaque";
    EXPECT_EQ(terrain.GetTerrainLayer(0).coverage[3], Terrain::kCoverageOpaque);
}

// The editor keeps no two layers of one record, however it is spelled: the reader would keep the
// first and drop the other with its paint. Whatever a retype leaves is what a save gives back.
TEST_F(TerrainTest, RetypingToAnotherLayersTypeIsRefusedSoEveryPaintedLayerLoadsBack)
{
    struct Case
    {
        const char* what;
        unsigned layer;
        const char* type;
        bool taken;
    };
    const Case cases[] = {
        {"the top retyped to the base's type in other case and slashes", 1, "Records\\Terrain\\GRASS.dbr",
         false},
        {"the base retyped to the top's type", 0, "RECORDS/terrain/stone.DBR", false},
        {"a layer retyped to its own type by another spelling", 1, "records\\terrain\\Stone.dbr", true},
        {"a layer retyped to a type no layer has", 1, test::kSandType, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Terrain terrain(nullptr);
        terrain.New(4, 4);
        ASSERT_TRUE(terrain.AddLayer(test::kGrassType));
        ASSERT_TRUE(terrain.AddLayer(test::kStoneType));
        for (unsigned z = 0; z < 4; ++z)
        {
            for (unsigned x = 0; x < 4; ++x)
            {
                terrain.SetLayerOpacity(1, x, z, uint8_t(40 * x + 9 * z));
            }
        }
        terrain.ProcessDirtyRects();
        std::string names[] = {test::kGrassType, test::kStoneType};
        if (c.taken)
        {
            names[c.layer] = c.type;
        }
        mLog.Clear();
        EXPECT_EQ(terrain.SetLayerTerrainType(c.layer, c.type), c.taken);
        EXPECT_EQ(mLog.Records().size(), c.taken ? 0u : 1u) << "a refusal says so";

        Terrain loaded(nullptr);
        ASSERT_TRUE(LoadBytes(loaded, Saved(terrain)));
        ASSERT_EQ(loaded.GetNumTextureLayers(), 2u);
        for (unsigned layer = 0; layer < 2; ++layer)
        {
            ASSERT_NE(loaded.GetLayerTerrainType(layer), nullptr);
            EXPECT_EQ(loaded.GetLayerTerrainType(layer)->GetObjectName(), names[layer]);
        }
        for (unsigned z = 0; z < 4; ++z)
        {
            for (unsigned x = 0; x < 4; ++x)
            {
                EXPECT_EQ(loaded.GetLayerOpacity(1, x, z), uint8_t(40 * x + 9 * z));
            }
        }
        EXPECT_EQ(Saved(loaded), Saved(terrain));
    }
}

// Heights lie within the world's bound, so the boxes around the ground stay finite: the reader
// and the editor's writers hold heights past it to it. The reader gives what is not a number (and
// a weight that is not finite) the heights around it, so one bad sample costs only itself; the
// editor's writers refuse it.
TEST_F(TerrainTest, HeightsAreHeldToTheWorldsBoundAndAGroundAtItLoadsBack)
{
    const float bound = Region::kMaxCoordinate;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Fields of the samples' records, by their offset in the record.
    enum Field
    {
        kHeight,
        kBase,
        kSecond,
        kWeight,
    };
    struct Patch
    {
        uint32_t sample;
        Field field;
        float value;
    };
    struct Case
    {
        const char* what;
        std::vector<Patch> patches;
        std::vector<float> loaded; // each patched value as it loads; empty: held to the bound
        const char* line;          // the sample the line names, when it is one of not-a-number
    };
    // The form's heights are half the sample's index, so sample 3 at (0, 1) stands between 0,
    // 2 and 3; its base is 1 and its blend target 2.
    const Case cases[] = {
        {"heights, bases and blend targets at the bound",
         {{0, kHeight, bound}, {8, kHeight, -bound}, {4, kBase, bound}, {5, kSecond, -bound}},
         {},
         nullptr},
        {"a weight far past 1", {{2, kWeight, 1e30f}}, {1e30f}, nullptr},
        // held to the bound
        {"heights of 3e38 and -3e38 in one block", {{0, kHeight, 3e38f}, {8, kHeight, -3e38f}}, {}, nullptr},
        {"a height just past the bound", {{3, kHeight, std::nextafter(bound, inf)}}, {}, nullptr},
        {"a base past the bound", {{4, kBase, -2.0f * bound}}, {}, nullptr},
        {"an infinite blend target", {{5, kSecond, inf}}, {}, nullptr},
        // given the heights around them
        {"a height that is not a number", {{3, kHeight, nan}}, {5.0f / 3.0f}, "(0, 1)"},
        {"two heights side by side that are not numbers",
         {{3, kHeight, nan}, {4, kHeight, nan}},
         {(0.0f + 3.0f) / 2.0f, (0.5f + 2.5f + 3.5f) / 3.0f},
         "(0, 1)"},
        {"a base and a blend target that are not numbers",
         {{3, kBase, nan}, {3, kSecond, nan}, {7, kBase, nan}},
         {1.5f, 1.5f, 3.5f},
         "(0, 1)"},
        {"an infinite weight", {{6, kWeight, -inf}}, {0.0f}, "(0, 2)"},
        {"a weight that is not a number", {{6, kWeight, nan}}, {0.0f}, "(0, 2)"},
    };
    Form form;
    form.layers = {{test::kGrassType, 0}};
    const std::string plain = form.Bytes();
    // The samples' records, then the offsets', then the cells' close the form.
    const size_t samples = plain.size() - (9 * 8 + 9 * 12 + 4 * 4);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string bytes = plain;
        for (const Patch& patch : c.patches)
        {
            const size_t at = patch.field == kHeight
                                  ? samples + 8 * patch.sample
                                  : samples + 72 + 12 * patch.sample + 4 * (patch.field - 1);
            std::memcpy(bytes.data() + at, &patch.value, 4);
        }
        mLog.Clear();
        Terrain terrain(nullptr);
        ASSERT_TRUE(LoadBytes(terrain, bytes));
        ASSERT_EQ(terrain.GetNumXSamples(), 3u);
        // Each patched value loads held, with one line when any was held.
        bool held = false;
        for (size_t i = 0; i < c.patches.size(); ++i)
        {
            const Patch& patch = c.patches[i];
            const float expected = !c.loaded.empty() ? c.loaded[i] : TerrainBase::HoldHeight(patch.value);
            held = held || !(expected == patch.value);
            const Terrain::Offset& offset = terrain.GetOffset()[patch.sample];
            const float value = patch.field == kHeight ? terrain.GetHeight(patch.sample % 3, patch.sample / 3)
                                : patch.field == kBase ? offset.base
                                : patch.field == kSecond ? offset.second
                                                         : offset.weight;
            EXPECT_EQ(value, expected) << i;
        }
        const auto records = mLog.Records();
        EXPECT_EQ(records.size(), held ? 1u : 0u);
        if (c.line != nullptr && !records.empty())
        {
            const std::string& line = records[0].mText;
            EXPECT_NE(line.find(std::string("the first at sample ") + c.line), std::string::npos) << line;
            EXPECT_NE(line.find("not a number"), std::string::npos) << line;
        }
        EXPECT_EQ(Saved(terrain) == bytes, !held);
        // What loads saves and loads back the same.
        Terrain again(nullptr);
        ASSERT_TRUE(LoadBytes(again, Saved(terrain)));
        EXPECT_EQ(Saved(again), Saved(terrain));
        for (const ABBox& box : {terrain.GetBlock(0, 0)->GetBoundingBox(), terrain.GetBoundingBox()})
        {
            EXPECT_TRUE(box.IsFinite());
            EXPECT_GE(box.GetMax().y, terrain.GetHeight(0, 0));
            EXPECT_LE(box.GetMin().y, terrain.GetHeight(2, 2));
        }
    }

    // The editor's writers: a height past the bound stops at it, one that is not a number is
    // refused with a line, and what they leave saves and loads back.
    Terrain terrain(nullptr);
    terrain.New(4, 4);
    terrain.SetHeight(1, 1, 1e9f);
    terrain.SetHeight(2, 1, -inf);
    terrain.SetBaseHeight(3, 1, bound);
    terrain.SetOffset(1, 2, Terrain::Offset{1.0f, 2.0f, 1e30f});
    terrain.SetOffset(2, 2, Terrain::Offset{-3e38f, 3e38f, 0.5f});
    terrain.SetHeight(3, 2, 7.0f);
    mLog.Clear();
    terrain.SetHeight(3, 2, nan);
    terrain.SetOffset(3, 2, Terrain::Offset{1.0f, 2.0f, inf});
    terrain.SetBaseHeight(3, 2, nan);
    EXPECT_EQ(mLog.Records().size(), 3u);
    EXPECT_EQ(terrain.GetHeight(1, 1), bound);
    EXPECT_EQ(terrain.GetHeight(2, 1), -bound);
    EXPECT_EQ(terrain.GetHeight(3, 1), bound);
    EXPECT_EQ(terrain.GetHeight(1, 2), bound) << "the blend, held";
    EXPECT_EQ(terrain.GetOffset()[2 * 5 + 2].base, -bound);
    EXPECT_EQ(terrain.GetOffset()[2 * 5 + 2].second, bound);
    EXPECT_EQ(terrain.GetHeight(3, 2), 7.0f) << "a refused height leaves the sample as it was";
    terrain.ProcessDirtyRects();
    EXPECT_EQ(terrain.GetHeight(1, 1), bound) << "the base, held, is the height after processing";
    Terrain loaded(nullptr);
    ASSERT_TRUE(LoadBytes(loaded, Saved(terrain)));
    EXPECT_EQ(Saved(loaded), Saved(terrain));
    EXPECT_EQ(loaded.GetHeight(2, 1), -bound);
}

TEST_F(TerrainTest, CoverageStatesFollowTheNeighbourhoodOpacity)
{
    // 4 x 1 cells; the top layer's opacity by column, and the states of top and base.
    struct Case
    {
        const char* what;
        uint8_t opacity[4];
        int32_t top[4];
        int32_t base[4];
    };
    using T = Terrain;
    const Case cases[] = {
        {"clear, then partial beside the paint, then opaque",
         {0, 0, 255, 255},
         {T::kCoverageClear, T::kCoveragePartial, T::kCoveragePartial, T::kCoverageOpaque},
         {T::kCoverageOpaque, T::kCoverageOpaque, T::kCoverageOpaque, T::kCoverageHidden}},
        {"faint paint counts as clear",
         {5, 5, 6, 250},
         {T::kCoverageClear, T::kCoveragePartial, T::kCoveragePartial, T::kCoveragePartial},
         {T::kCoverageOpaque, T::kCoverageOpaque, T::kCoverageOpaque, T::kCoverageOpaque}},
        {"opaque over the whole row",
         {250, 255, 251, 250},
         {T::kCoverageOpaque, T::kCoverageOpaque, T::kCoverageOpaque, T::kCoverageOpaque},
         {T::kCoverageHidden, T::kCoverageHidden, T::kCoverageHidden, T::kCoverageHidden}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A 5 x 2 sample form whose second layer carries the row's opacities.
        BinaryWriter writer;
        for (uint32_t value : {5u, 2u, 2u})
        {
            writer.WriteUInt32(value);
        }
        writer.WriteString(test::kGrassType);
        writer.WriteString(test::kStoneType);
        writer.WriteBytes(c.opacity, 4);
        const std::vector<uint8_t> zeros(10 * 20 + 4 * 4, 0);
        writer.WriteBytes(zeros.data(), int(zeros.size()));
        Terrain terrain(nullptr);
        BinaryReader reader(writer.GetBuffer(), writer.GetLength());
        ASSERT_TRUE(terrain.Load(reader, 0));
        for (int x = 0; x < 4; ++x)
        {
            EXPECT_EQ(terrain.GetTerrainLayer(1).coverage[size_t(x)], c.top[x]) << "top, column " << x;
            EXPECT_EQ(terrain.GetTerrainLayer(0).coverage[size_t(x)], c.base[x]) << "base, column " << x;
        }
    }
}

TEST_F(TerrainTest, RunTimeFormIsWhatTheRunTimeWriterMakesOfTheSameGround)
{
    // Nine layers, so the top one's bit sits in the mask's second byte: 5 x 3 samples, the top
    // layer opaque on cell columns 2 and 3 (clear, partial, partial, opaque by neighbourhood),
    // the layers between it and the base clear.
    constexpr uint32_t kLayers = 9;
    BinaryWriter form;
    for (uint32_t value : {5u, 3u, kLayers})
    {
        form.WriteUInt32(value);
    }
    TerrainRTWriter expected(5, 3);
    for (uint32_t k = 0; k < kLayers; ++k)
    {
        const std::string name =
            k == 0 ? test::kGrassType : "records/terrain/layer" + std::to_string(k) + ".dbr";
        form.WriteString(name);
        expected.AddLayer(name, 0);
        for (uint32_t cell = 0; k > 0 && cell < 8; ++cell)
        {
            const uint8_t opacity = k == kLayers - 1 && cell % 4 >= 2 ? 255 : 0;
            form.WriteInt8(int8_t(opacity));
            expected.SetOpacity(k, cell % 4, cell / 4, opacity);
        }
    }
    for (uint32_t z = 0; z < 3; ++z)
    {
        for (uint32_t x = 0; x < 5; ++x)
        {
            const float height = float(x) - float(z) * 0.25f;
            form.WriteFloat(height);
            form.WriteUInt32(x == 4 && z == 1 ? 1 : 0);
            expected.SetHeight(x, z, height);
            expected.SetVisible(x, z, !(x == 4 && z == 1));
            // Samples read the cell at their lowest corner, the last row and column the one before.
            const uint32_t column = std::min(x, 3u);
            expected.SetCoverage(0, x, z, column < 3);
            expected.SetCoverage(kLayers - 1, x, z, column > 0);
        }
    }
    const std::vector<uint8_t> rest(15 * 12 + 8 * 4, 0);
    form.WriteBytes(rest.data(), int(rest.size()));
    Terrain terrain(nullptr);
    BinaryReader reader(form.GetBuffer(), form.GetLength());
    ASSERT_TRUE(terrain.Load(reader, 0));

    const std::string runTime = SavedRunTime(terrain);
    EXPECT_EQ(runTime, expected.Bytes());
    TerrainRT loaded(nullptr);
    BinaryReader runTimeReader(runTime.data(), uint32_t(runTime.size()));
    ASSERT_TRUE(loaded.Load(runTimeReader, 0));
    EXPECT_EQ(loaded.GetNumTextureLayers(), kLayers);
    EXPECT_FLOAT_EQ(loaded.GetHeight(4, 2), 3.5f);
    EXPECT_EQ(loaded.GetLayerOpacity(kLayers - 1, 3, 1), 255);
    EXPECT_TRUE(loaded.IsLayerDrawn(kLayers - 1, 3, 0));
    EXPECT_FALSE(loaded.IsLayerDrawn(0, 3, 0));
    EXPECT_TRUE(loaded.IsLayerDrawn(0, 0, 0));
}

TEST_F(TerrainTest, AGroundOneSampleWideWritesOnlyVisibility)
{
    Form form;
    form.width = 1;
    form.height = 3;
    form.layers = {{test::kGrassType, 0}, {test::kStoneType, 0}};
    Terrain terrain(nullptr);
    ASSERT_TRUE(LoadBytes(terrain, form.Bytes()));
    TerrainRTWriter expected(1, 3);
    expected.AddLayer(test::kGrassType);
    expected.AddLayer(test::kStoneType);
    for (uint32_t z = 0; z < 3; ++z)
    {
        expected.SetHeight(0, z, float(z) * 0.5f);
    }
    expected.SetVisible(0, 1, true);
    EXPECT_EQ(SavedRunTime(terrain), expected.Bytes());
}

TEST_F(TerrainTest, EditsReachBlocksAndCoverageOnlyWhenProcessed)
{
    // 19 x 10 samples: two blocks a row, sharing sample column 9.
    Terrain terrain(nullptr);
    terrain.New(18, 9);
    ASSERT_TRUE(terrain.AddLayer(test::kGrassType));
    ASSERT_TRUE(terrain.AddLayer(test::kStoneType));
    struct Case
    {
        const char* what;
        unsigned x, z;
        float height;
        bool first, second; // whose top the edit raises
    };
    const Case cases[] = {
        {"inside the first block", 3, 4, 5.0f, true, false},
        {"on the shared column", 9, 2, 7.0f, true, true},
        {"inside the second block", 15, 9, 9.0f, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const float before[2] = {terrain.GetBlock(0, 0)->GetBoundingBox().GetMax().y,
                                 terrain.GetBlock(1, 0)->GetBoundingBox().GetMax().y};
        terrain.SetHeight(c.x, c.z, c.height);
        EXPECT_FLOAT_EQ(terrain.GetHeight(c.x, c.z), c.height);
        EXPECT_FLOAT_EQ(terrain.GetBlock(0, 0)->GetBoundingBox().GetMax().y, before[0])
            << "not before processing";
        terrain.ProcessDirtyRects();
        EXPECT_EQ(terrain.GetBlock(0, 0)->GetBoundingBox().GetMax().y >= c.height, c.first);
        EXPECT_EQ(terrain.GetBlock(1, 0)->GetBoundingBox().GetMax().y >= c.height, c.second);
    }

    // The base is opaque wherever it lies and neither form stores its paint.
    terrain.SetLayerOpacity(0, 5, 5, 0);
    EXPECT_EQ(terrain.GetLayerOpacity(0, 5, 5), 255);

    // A brush stroke on the upper layer: the painted cell and its neighbours change state.
    terrain.SetLayerOpacity(1, 5, 5, 255);
    EXPECT_EQ(terrain.GetLayerOpacity(1, 5, 5), 255);
    EXPECT_EQ(terrain.GetTerrainLayer(1).coverage[5 * 18 + 5], Terrain::kCoverageClear);
    terrain.ProcessDirtyRects();
    for (const unsigned cell : {5u * 18 + 5, 4u * 18 + 4, 6u * 18 + 6})
    {
        EXPECT_EQ(terrain.GetTerrainLayer(1).coverage[cell], Terrain::kCoveragePartial) << cell;
        EXPECT_EQ(terrain.GetTerrainLayer(0).coverage[cell], Terrain::kCoverageOpaque) << cell;
    }
    EXPECT_EQ(terrain.GetTerrainLayer(1).coverage[5 * 18 + 7], Terrain::kCoverageClear);
}

// A terrain object of the test's own, placed where the test puts it, that notes each height
// change it is told of.
class NotingObject : public TerrainObject
{
public:
    NotingObject(float x, float z) { mBox = ABBox(Vec3(x, 0.0f, z), Vec3(0.5f, 0.0f, 0.5f)); }
    void OnHeightsChanged() override { ++heightChanges; }
    int heightChanges = 0;
};

// The editable ground with the space's own insertion open to the test.
class SpaceTerrain : public Terrain
{
public:
    SpaceTerrain() : Terrain(nullptr) {}
    using TerrainBase::AddObjectToSpace;
    using TerrainBase::RemoveObjectFromSpace;
};

// Raises samples x0..x0+9 by z0..z0+9 to the height and reports them as one rectangle.
void RaiseSquare(Terrain& terrain, int x0, int z0, float height)
{
    for (int z = z0; z < z0 + 10; ++z)
    {
        for (int x = x0; x < x0 + 10; ++x)
        {
            terrain.SetBaseHeight(unsigned(x), unsigned(z), height);
        }
    }
    terrain.AddDirtyRect(DirtyRect(x0, z0, 10, 10));
}

TEST_F(TerrainTest, RaisedGroundIsFoundByTheGroundsOwnRayAndFrustumQueries)
{
    Terrain terrain(nullptr);
    terrain.New(64, 64);
    RaiseSquare(terrain, 27, 27, 50.0f);
    terrain.ProcessDirtyRects();

    // The slope from sample 26 (height 0) to 27 (height 50) crosses height 25 halfway.
    const Ray ray(Vec3(0.0f, 25.0f, 31.5f), Vec3(1.0f, 0.0f, 0.0f));
    Intersection hit;
    terrain.GetIntersection(ray, hit, kNoPhysicsSurface, 1000.0f);
    EXPECT_FLOAT_EQ(hit.distance, 26.5f);

    // A frustum that sees only the top of the hill reaches the blocks under it.
    const Frustum top = test::BoxFrustum(Vec3(29.0f, 40.0f, 29.0f), Vec3(34.0f, 60.0f, 34.0f));
    terrain.PreLoadFrustums(&top, 1);
    EXPECT_EQ(terrain.GetBlock(3, 3)->GetLoadState(), 2);
    EXPECT_EQ(terrain.GetBlock(0, 0)->GetLoadState(), 0);
}

TEST_F(TerrainTest, HeightEditsTellOnlyTheObjectsNearEachRectangle)
{
    SpaceTerrain terrain;
    terrain.New(128, 128);
    // Two edits far apart; the objects beside them within five samples, and one between them.
    NotingObject nearFirst(5.0f, 41.0f);  // 4 before the first square's x
    NotingObject pastFirst(25.0f, 45.0f); // 6 past the end of its rectangle
    NotingObject between(64.0f, 45.0f);
    NotingObject nearSecond(105.0f, 45.0f); // 5 past the second square's first sample
    NotingObject* objects[] = {&nearFirst, &pastFirst, &between, &nearSecond};
    for (NotingObject* object : objects)
    {
        terrain.AddObjectToSpace(object);
    }
    RaiseSquare(terrain, 9, 40, 3.0f);
    RaiseSquare(terrain, 110, 40, 3.0f);
    terrain.ProcessDirtyRects();
    EXPECT_EQ(nearFirst.heightChanges, 1);
    EXPECT_EQ(pastFirst.heightChanges, 0);
    EXPECT_EQ(between.heightChanges, 0) << "the ground between two edits is left alone";
    EXPECT_EQ(nearSecond.heightChanges, 1);
    // The blocks under the first edit took the new heights; one between did not need to.
    EXPECT_FLOAT_EQ(terrain.GetBlock(1, 4)->GetBoundingBox().GetMax().y, 3.0f);
    EXPECT_FLOAT_EQ(terrain.GetBlock(7, 4)->GetBoundingBox().GetMax().y, 0.0f);
    for (NotingObject* object : objects)
    {
        terrain.RemoveObjectFromSpace(object);
    }
}

TEST_F(TerrainTest, BlocksInADirtySetReachOneBeyondEachEdge)
{
    Terrain terrain(nullptr);
    terrain.New(36, 27); // 4 x 3 blocks
    const struct
    {
        const char* what;
        std::vector<DirtyRect> rects;
        std::vector<int> blocks;
    } cases[] = {
        {"inside the first block", {DirtyRect(2, 2, 3, 3)}, {0, 1, 4, 5}},
        {"past the first sample of the second column", {DirtyRect(10, 0, 1, 1)}, {1, 2, 5, 6}},
        {"clamped to the last block", {DirtyRect(30, 20, 40, 40)}, {11}},
        {"each block once", {DirtyRect(2, 2, 1, 1), DirtyRect(4, 4, 1, 1)}, {0, 1, 4, 5}},
        {"before the grid", {DirtyRect(-4, -4, 2, 2)}, {0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        DirtyRectSet set;
        for (const DirtyRect& rect : c.rects)
        {
            set.AddRect(rect);
        }
        mem::vector<int> blocks;
        terrain.GetBlocksInDirtySet(set, blocks);
        EXPECT_EQ(std::vector<int>(blocks.begin(), blocks.end()), c.blocks);
    }
}

TEST_F(TerrainTest, PaintedRectanglesAreProcessedOnTheirOwn)
{
    Terrain terrain(nullptr);
    terrain.New(4, 4);
    ASSERT_TRUE(terrain.AddLayer(test::kGrassType));
    ASSERT_TRUE(terrain.AddLayer(test::kStoneType));
    for (unsigned z = 0; z < 4; ++z)
    {
        for (unsigned x = 0; x < 4; ++x)
        {
            terrain.SetLayerOpacity(1, x, z, 255);
        }
    }
    terrain.AddOpacityDirtyRect(DirtyRect(0, 0, 4, 4));
    terrain.ProcessDirtyOpacityRects();
    for (size_t cell = 0; cell < 16; ++cell)
    {
        EXPECT_EQ(terrain.GetTerrainLayer(1).coverage[cell], Terrain::kCoverageOpaque) << cell;
        EXPECT_EQ(terrain.GetTerrainLayer(0).coverage[cell], Terrain::kCoverageHidden) << cell;
    }
}

TEST_F(TerrainTest, ResizingKeepsWhatBothSizesShare)
{
    Terrain terrain(nullptr);
    terrain.New(8, 8);
    ASSERT_TRUE(terrain.AddLayer(test::kGrassType));
    ASSERT_TRUE(terrain.AddLayer(test::kStoneType));
    terrain.SetLayerOpacity(1, 2, 3, 200);
    terrain.SetBaseHeight(4, 5, 6.0f);
    terrain.SetPassable(1, 1, 2);
    terrain.ProcessDirtyRects();

    terrain.SetNumXSamples(33);
    EXPECT_EQ(terrain.GetNumXSamples(), 33u);
    EXPECT_EQ(terrain.GetNumYSamples(), 9u);
    EXPECT_EQ(terrain.NumXBlocks(), 4u) << "the blocks cover the new grid";
    EXPECT_FLOAT_EQ(terrain.GetHeight(4, 5), 6.0f);
    EXPECT_FLOAT_EQ(terrain.GetHeight(32, 8), 0.0f);
    EXPECT_EQ(terrain.GetLayerOpacity(1, 2, 3), 200);
    EXPECT_EQ(terrain.GetLayerOpacity(0, 31, 7), 255) << "new ground shows the base";
    EXPECT_EQ(terrain.GetLayerOpacity(1, 31, 7), 0);
    EXPECT_TRUE(terrain.IsImpassable(1, 1));
    EXPECT_FALSE(terrain.IsImpassable(31, 7));
    EXPECT_EQ(terrain.GetTerrainLayer(1).coverage[3 * 32 + 2], Terrain::kCoveragePartial);

    terrain.SetNumYSamples(3);
    EXPECT_EQ(terrain.GetNumYSamples(), 3u);
    EXPECT_EQ(terrain.GetTerrainLayer(0).opacity.size(), 32u * 2u);
    Vec3 vertex;
    terrain.GetTerrainVertex(vertex, 4, 2);
    EXPECT_EQ(vertex, Vec3(4.0f, 0.0f, 2.0f));
}

TEST_F(TerrainTest, AResizedGroundLoadsBackAndSizesItsFormCannotHoldAreRefused)
{
    struct Case
    {
        const char* what;
        bool rows; // SetNumYSamples, else SetNumXSamples
        int count;
        bool resized;
    };
    const Case cases[] = {
        {"17 samples a row", false, 17, true},
        {"33 rows", true, 33, true},
        {"a single row", true, 1, true},
        {"the widest grid", false, 16385, true},
        {"19 samples a row", false, 19, false},
        {"12 rows", true, 12, false},
        {"past the widest grid", false, 16386, false},
        {"no rows", true, 0, false},
        {"a negative count", false, -1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Terrain terrain(nullptr);
        terrain.New(8, 8);
        ASSERT_TRUE(terrain.AddLayer(test::kGrassType));
        ASSERT_TRUE(terrain.AddLayer(test::kStoneType));
        terrain.SetLayerOpacity(1, 0, 0, 90);
        terrain.SetBaseHeight(0, 0, 2.5f);
        mLog.Clear();
        if (c.rows)
        {
            terrain.SetNumYSamples(c.count);
        }
        else
        {
            terrain.SetNumXSamples(c.count);
        }
        const unsigned width = c.resized && !c.rows ? unsigned(c.count) : 9u;
        const unsigned height = c.resized && c.rows ? unsigned(c.count) : 9u;
        ASSERT_EQ(terrain.GetNumXSamples(), width);
        ASSERT_EQ(terrain.GetNumYSamples(), height);
        EXPECT_FLOAT_EQ(terrain.GetHeight(0, 0), 2.5f);
        if (!c.resized)
        {
            ASSERT_EQ(mLog.Records().size(), 1u);
            if (c.count > 0)
            {
                // The line a level file of that size gets when it is read.
                const std::string refusal = mLog.Records()[0].mText;
                Form form;
                form.width = c.rows ? 9u : uint32_t(c.count);
                form.height = c.rows ? uint32_t(c.count) : 9u;
                mLog.Clear();
                Terrain file(nullptr);
                EXPECT_FALSE(LoadBytes(file, form.Bytes()));
                ASSERT_EQ(mLog.Records().size(), 1u);
                EXPECT_EQ(refusal, mLog.Records()[0].mText);
            }
            continue;
        }
        EXPECT_TRUE(mLog.Records().empty());
        // What the editor saves opens again as it was saved.
        const std::string saved = Saved(terrain);
        Terrain reopened(nullptr);
        ASSERT_TRUE(LoadBytes(reopened, saved));
        EXPECT_EQ(reopened.GetNumXSamples(), width);
        EXPECT_EQ(reopened.GetNumYSamples(), height);
        EXPECT_EQ(reopened.GetLayerOpacity(1, 0, 0), height > 1 ? 90 : 0);
        EXPECT_EQ(Saved(reopened), saved);
    }
}

} // namespace
