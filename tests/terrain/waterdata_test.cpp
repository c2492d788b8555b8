// A level's water data: chunks typed out field by field and chunks written by Save load into
// slots from 0 with their types registered once; wrong magic, old and new versions, data cut
// short and counts past the slots; saving compacts slots and leaves out what cannot be kept; a
// level's file carries its water.
#include "terrain/water.h"
#include "terrain/waterlayer.h"
#include "terrain/waterpath.h"
#include "terrain/watertype.h"
#include "terrain/watertypemanager.h"
#include "terrain/waterwavesegment.h"
#include "terrain/waterwaveset.h"

#include "engine/math/ray.h"
#include "engine/worldcoords.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "terrainrecords.h"
#include "world/gridregion.h"
#include "world/level.h"
#include "world/region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// Fixture with a 90 x 90 water in editor mode and helpers that move water through byte strings.
// Layers address their blocks by index in a 10 x 10 grid, so valid indices run from 0 to 99.
class WaterDataTest : public test::TerrainEngine
{
protected:
    WaterDataTest() : water(nullptr)
    {
        mEngine->SetEditorMode(true);
        water.Initialize(90, 90, nullptr, nullptr);
    }
    // Types are registered in one manager reached through static calls, so it is destroyed after
    // each test to keep one test's types from being found by the next.
    ~WaterDataTest() override { WaterTypeManager::Destroy(); }

    // Returns only what Water::Load reports. Tests that also care where the reader stopped or
    // whether it failed make their own BinaryReader.
    static bool Load(Water& into, const std::string& bytes)
    {
        BinaryReader reader(bytes.data(), uint32_t(bytes.size()));
        return into.Load(reader);
    }
    // Takes a non-const Water because saving changes it: layers without blocks and curves of a
    // single point are deleted on the way. The string is built with an explicit length, as the
    // chunk contains zero bytes.
    static std::string Save(Water& from)
    {
        BinaryWriter writer;
        from.Save(writer);
        return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
    }
    // Lists what the manager holds at this moment, whichever water uses it, so tests can see which
    // types a load left behind.
    static mem::vector<std::string> TypeNames()
    {
        mem::vector<std::string> names;
        WaterTypeManager::Get().GetWaterTypeNames(names);
        return names;
    }

    Water water;
};

// The chunk's fields, typed out in the order the format gives them.
struct Chunk
{
    // Open to the tests, which write odd values straight into it. The methods return the chunk for
    // chaining and compare nothing with the counts given to Header, so a test can announce more or
    // fewer records than it writes.
    BinaryWriter w;

    Chunk& Header(uint32_t version, uint32_t types, uint32_t layers, uint32_t paths, uint32_t waveSets)
    {
        w.WriteUInt32(0xFEEDCBA9);
        w.WriteUInt32(version);
        w.WriteUInt32(types);
        w.WriteUInt32(layers);
        w.WriteUInt32(paths);
        // The wave set count exists from version 2 on, so the header is 20 bytes long before that
        // and 24 after. For an older version the waveSets argument is ignored.
        if (version >= 2)
        {
            w.WriteUInt32(waveSets);
        }
        return *this;
    }
    // The type record has its own pinned format; its writer stands in for it here.
    // Type names are stored in lower case, as a loaded type keeps them.
    Chunk& Type(const char* name, float scrollSpeed = 1.0f)
    {
        // A local type that is written and dropped again; it is not created through the
        // WaterTypeManager.
        WaterType type(name);
        type.ScrollSpeed() = scrollSpeed;
        type.Save(w);
        return *this;
    }
    // A layer of the 90 x 90 water with one block at that index, every vertex covered.
    Chunk& Layer(const char* type, float height, uint32_t block)
    {
        // The name goes in as a length and its characters without a terminator. With the 11
        // letters of lakes/clear the record is 4 + 11 + 12 for the three floats, 4 for the block
        // count, 4 for the index and 100 for the coverage: 135 bytes.
        w.WriteUInt32(uint32_t(std::strlen(type)));
        w.WriteBytes(type, int(std::strlen(type)));
        w.WriteFloat(height);
        w.WriteFloat(90.0f);
        w.WriteFloat(90.0f);
        w.WriteUInt32(1);
        w.WriteUInt32(block);
        const std::vector<uint8_t> coverage(100, 255);
        w.WriteBytes(coverage.data(), 100);
        return *this;
    }
    // The smallest layer record: an empty name and no blocks, 20 bytes in all. It lets a test
    // write many layers without needing a type.
    Chunk& EmptyLayer()
    {
        w.WriteUInt32(0);
        w.WriteFloat(1.0f);
        w.WriteFloat(90.0f);
        w.WriteFloat(90.0f);
        w.WriteUInt32(0);
        return *this;
    }
    // Two control points from x to x + 10 at z = 20.
    void Points(float x)
    {
        // Each point is 7 floats and 36 zero bytes, 64 bytes together, so the two points with
        // their count take 132. The tests that cut or measure chunks depend on this size.
        const std::vector<uint8_t> zeros(36, 0);
        w.WriteUInt32(2);
        for (float px : {x, x + 10.0f})
        {
            for (float value : {px, 20.0f, 3.0f, 0.0f, 0.0f, 1.0f, 2.0f})
            {
                w.WriteFloat(value);
            }
            w.WriteBytes(zeros.data(), 36);
        }
    }
    // Starts like a layer with name and height, but goes straight on to the points, with no size
    // and no blocks.
    Chunk& Path(const char* type, float height, float x)
    {
        w.WriteUInt32(uint32_t(std::strlen(type)));
        w.WriteBytes(type, int(std::strlen(type)));
        w.WriteFloat(height);
        Points(x);
        return *this;
    }
    // A shore of two points.
    Chunk& WaveSet(float height, float x)
    {
        // A wave set has no type name. Five 4-byte fields and 40 zero bytes come before the
        // points, so the record is 60 + 132 = 192 bytes, the figure used to find where the shore
        // starts in a chunk.
        w.WriteFloat(height);
        w.WriteFloat(1.0f); // bandSpeed
        w.WriteFloat(0.5f); // bandScroll
        w.WriteUInt32(3);   // flags
        w.WriteFloat(2.0f); // waveSpacing
        const std::vector<uint8_t> zeros(40, 0);
        w.WriteBytes(zeros.data(), 40);
        Points(x);
        return *this;
    }
    std::string Bytes() const
    {
        return std::string(reinterpret_cast<const char*>(w.GetBuffer()), w.GetLength());
    }
};

// Two lakes of one type, a river of another and one shore.
std::string TwoLakesAndAShore(uint32_t version = 2)
{
    // The type lakes/clear is written twice on purpose. Saving writes one type record for each
    // typed layer and then one for each path, so only a chunk with three records can come back
    // byte for byte, while loading must still register the name once.
    Chunk chunk;
    chunk.Header(version, 3, 2, 1, 1).Type("lakes/clear").Type("lakes/clear").Type("rivers/mud");
    chunk.Layer("lakes/clear", 3.0f, 11).Layer("lakes/clear", 5.0f, 40).Path("rivers/mud", 2.0f, 50.0f);
    chunk.WaveSet(4.0f, 30.0f);
    return chunk.Bytes();
}

} // namespace

TEST_F(WaterDataTest, ATypedChunkLoadsIntoSlotsFromZeroAndSavesBackTheSameBytes)
{
    const std::string bytes = TwoLakesAndAShore();
    ASSERT_TRUE(Load(water, bytes));
    ASSERT_EQ(water.GetNumLayers(), 2u);
    ASSERT_NE(water.GetLayer(0), nullptr);
    ASSERT_NE(water.GetLayer(1), nullptr);
    EXPECT_EQ(water.GetLayer(0)->GetHeight(), 3.0f);
    EXPECT_EQ(water.GetLayer(1)->GetHeight(), 5.0f);
    EXPECT_EQ(water.GetLayer(1)->GetNumBlocks(), 1u);
    EXPECT_EQ(water.GetLayer(0)->GetWaterType(), water.GetLayer(1)->GetWaterType()) << "one type shared";
    EXPECT_EQ(TypeNames(), (mem::vector<std::string>{"lakes/clear", "rivers/mud"})) << "registered once";
    ASSERT_EQ(water.GetNumPaths(), 1u);
    ASSERT_NE(water.GetPath(0), nullptr);
    EXPECT_EQ(water.GetPath(0)->GetNumSegments(), 1u);
    EXPECT_EQ(water.GetPath(0)->GetWaterTypeName(), std::string("rivers/mud"));
    ASSERT_EQ(water.GetNumWaveSets(), 1u);
    ASSERT_NE(water.GetWaveSet(0), nullptr);
    EXPECT_EQ(water.GetWaveSet(0)->GetNumSegments(), 1u);
    EXPECT_EQ(water.GetWaveSet(0)->GetHeight(), 4.0f);
    EXPECT_EQ(water.GetWaveSet(0)->GetWaveParams()->waveSpacing, 2.0f);

    // Holds because the records already fill the slots from 0 and each can be kept: both layers
    // have a block and both curves have two points, so saving neither moves nor drops one.
    EXPECT_EQ(Save(water), bytes) << "a clean water saves what it loaded";

    // The type lives while its layers hold it and goes with the last of them.
    Water again(nullptr);
    again.Initialize(90, 90, nullptr, nullptr);
    // The first water is still alive and holds its types, so this load finds them registered and
    // must share them. The check below therefore compares pointers, not names.
    ASSERT_TRUE(Load(again, Save(water)));
    EXPECT_EQ(again.GetLayer(0)->GetWaterType(), water.GetLayer(0)->GetWaterType());
}

TEST_F(WaterDataTest, MagicAndVersionDecideWhatIsRead)
{
    Chunk wrongMagic;
    wrongMagic.w.WriteUInt32(0xFEEDCBA8);
    // Everything after the first four bytes is a good chunk, so only the magic can make this load
    // fail.
    const std::string wrong = wrongMagic.Bytes() + TwoLakesAndAShore().substr(4);
    // Version 1 has no wave-set count: the shore's bytes that follow are never read.
    Chunk oldChunk;
    oldChunk.Header(1, 1, 1, 0, 0).Type("lakes/clear").Layer("lakes/clear", 3.0f, 11).WaveSet(4.0f, 30.0f);
    struct Case
    {
        const char* what;
        // The version sits at offset 4 with its low byte first, so replacing that single byte
        // turns the version 1 of oldChunk into 0 and leaves the rest as it was.
        std::string bytes;
        bool ok;
        unsigned layers;
        // Stays 0 for versions 0 and 1 even though a shore's bytes follow the layer, because
        // without a count in the header they are not taken for a record.
        unsigned waveSets;
    } cases[] = {
        {"wrong magic", wrong, false, 0, 0},
        {"version 1", oldChunk.Bytes(), true, 1, 0},
        {"version 3 read as 2", TwoLakesAndAShore(3), true, 2, 1},
        {"version 0 without wave sets", oldChunk.Bytes().replace(4, 1, 1, '\0'), true, 1, 0},
        {"no bytes", std::string(), false, 0, 0},
    };
    for (const Case& c : cases)
    {
        // Each case gets its own water, so the counts come from that case's bytes alone.
        Water fresh(nullptr);
        fresh.Initialize(90, 90, nullptr, nullptr);
        EXPECT_EQ(Load(fresh, c.bytes), c.ok) << c.what;
        EXPECT_EQ(fresh.GetNumLayers(), c.layers) << c.what;
        EXPECT_EQ(fresh.GetNumWaveSets(), c.waveSets) << c.what;
    }

    // Initialize is left out and the chunk is a good one, so the refusal can only come from the
    // water's own state.
    Water uninitialised(nullptr);
    EXPECT_FALSE(Load(uninitialised, TwoLakesAndAShore())) << "not initialised";
}

TEST_F(WaterDataTest, DataCutShortKeepsWhatWasReadAndFails)
{
    const std::string bytes = TwoLakesAndAShore();
    // The layer records end where the shore's 64 + 2 x 64 bytes begin.
    const size_t shoreStart = bytes.size() - 192;
    // Tries each proper prefix, from no bytes to all but the last. The full length is left out
    // because that one loads.
    for (size_t size = 0; size < bytes.size(); ++size)
    {
        Water fresh(nullptr);
        fresh.Initialize(90, 90, nullptr, nullptr);
        ASSERT_FALSE(Load(fresh, bytes.substr(0, size))) << size;
        // From here on the layers and the path are complete and only the shore is cut. What was
        // read before the cut must still be in its slot, while the half-read shore must not appear
        // in one.
        if (size >= shoreStart)
        {
            ASSERT_NE(fresh.GetLayer(1), nullptr) << size;
            EXPECT_EQ(fresh.GetWaveSet(0), nullptr) << size;
        }
    }
    // Each water above is gone at the end of its round, and the types it held went with it. A type
    // record read before the cut but taken by no layer must not stay registered either.
    EXPECT_EQ(TypeNames().size(), 0u) << "types taken by nothing are gone again";
}

TEST_F(WaterDataTest, ReadingOverABlockStopsWhereItsLoadStops)
{
    // A level file's next chunk starts where the water's reader stops: read over without a
    // device, every block and every cut of one ends where a load ends, and fails where it fails.
    Chunk oldChunk;
    oldChunk.Header(1, 1, 1, 0, 0).Type("lakes/clear").Layer("lakes/clear", 3.0f, 11).WaveSet(4.0f, 30.0f);
    // Two more layers than there are slots. Both readers must still step over the extra records to
    // reach the wave set behind them.
    Chunk pastSlots;
    pastSlots.Header(2, 0, 130, 0, 1);
    for (int i = 0; i < 130; ++i)
    {
        pastSlots.EmptyLayer();
    }
    pastSlots.WaveSet(4.0f, 30.0f);
    Chunk untyped;
    // No type records at all, so both names are unknown to the load. The layers are left out, yet
    // their bytes have to be passed over.
    untyped.Header(2, 0, 2, 0, 0).Layer("Nobody", 2.0f, 0).Layer("lakes/clear", 2.0f, 1);
    const std::string next = "next chunk";
    for (const std::string& block :
         {TwoLakesAndAShore(), oldChunk.Bytes(), pastSlots.Bytes(), untyped.Bytes()})
    {
        // Covers cuts inside the block, the exact end and up to ten bytes of what follows. With
        // the trailing bytes present, neither reader may run on into them.
        for (size_t size = 0; size <= block.size() + next.size(); ++size)
        {
            const std::string bytes = (block + next).substr(0, size);
            Water fresh(nullptr);
            fresh.Initialize(90, 90, nullptr, nullptr);
            BinaryReader loaded(bytes.data(), uint32_t(bytes.size()));
            // Both signs of failure are combined, the returned value and the reader's own state,
            // and the same pair is taken for ReadOver, so the two can be compared as one answer.
            const bool loads = fresh.Load(loaded) && !loaded.HasFailed();
            BinaryReader over(bytes.data(), uint32_t(bytes.size()));
            // ReadOver is called without a Water object, so it has to find the end of the block
            // from the bytes alone.
            ASSERT_EQ(Water::ReadOver(over) && !over.HasFailed(), loads) << block.size() << " " << size;
            if (loads)
            {
                // The offsets must agree only when the block is good. After a failure the two
                // readers may have stopped at different places.
                ASSERT_EQ(over.GetOffset(), loaded.GetOffset()) << block.size() << " " << size;
            }
        }
    }
    EXPECT_EQ(TypeNames().size(), 0u) << "reading over registers no type";
}

TEST_F(WaterDataTest, TypesAreRegisteredOnceAndThoseNobodyTakesAreDestroyed)
{
    // A type registered before the load keeps its settings; the record's are dropped.
    WaterType* existing = WaterTypeManager::Get().CreateWaterType("LAKES/clear");
    // Differs from the 3 in the chunk's record, which shows below whose settings survived. The
    // registered name also differs in case from the record's, so the match cannot depend on
    // spelling.
    existing->ScrollSpeed() = 7.0f;
    Chunk chunk;
    chunk.Header(2, 2, 1, 0, 0).Type("lakes/clear", 3.0f).Type("Unused").Layer("lakes/clear", 3.0f, 0);
    ASSERT_TRUE(Load(water, chunk.Bytes()));
    EXPECT_EQ(water.GetLayer(0)->GetWaterType(), existing);
    EXPECT_EQ(existing->ScrollSpeed(), 7.0f);
    EXPECT_EQ(TypeNames(), mem::vector<std::string>{"LAKES/clear"}) << "the unused type is destroyed";

    // A layer whose type is in no record and not registered is left out; its slot stays empty.
    Chunk untyped;
    // No type records here, but lakes/clear is still registered from above, so the second layer
    // finds its type while the first does not.
    untyped.Header(2, 0, 2, 0, 0).Layer("Nobody", 2.0f, 0).Layer("lakes/clear", 2.0f, 1);
    Water other(nullptr);
    other.Initialize(90, 90, nullptr, nullptr);
    // A layer that cannot be given a type does not make the load fail; it only leaves its slot
    // empty.
    ASSERT_TRUE(Load(other, untyped.Bytes()));
    EXPECT_EQ(other.GetNumLayers(), 2u) << "counts stay as read";
    EXPECT_EQ(other.GetLayer(0), nullptr);
    EXPECT_NE(other.GetLayer(1), nullptr);
    // Gives up the hold taken by CreateWaterType at the start of the test.
    WaterTypeManager::Get().ReleaseWaterType(existing);
}

TEST_F(WaterDataTest, RecordsPastTheSlotsAreReadAndLeftOut)
{
    Chunk chunk;
    // There are 128 layer slots, so the last two records have no place to go.
    chunk.Header(2, 0, 130, 0, 1);
    for (int i = 0; i < 130; ++i)
    {
        chunk.EmptyLayer();
    }
    // Placed right behind the extra layers: if their 40 bytes were not consumed, this record would
    // be read from the wrong offset and its height would not come out as 4.
    chunk.WaveSet(4.0f, 30.0f);
    ASSERT_TRUE(Load(water, chunk.Bytes()));
    EXPECT_EQ(water.GetNumLayers(), 128u);
    ASSERT_NE(water.GetWaveSet(0), nullptr) << "the record after the extra ones is read in place";
    EXPECT_EQ(water.GetWaveSet(0)->GetHeight(), 4.0f);
}

TEST_F(WaterDataTest, SavingCompactsSlotsAndLeavesOutWhatCannotBeKept)
{
    WaterTypeManager::Get().CreateWaterType("lakes/clear");
    WaterLayer* layers[8];
    for (unsigned i = 0; i < 8; ++i)
    {
        // Slot i gets height i + 1, so a layer can be recognised by its height after it has moved
        // to another slot.
        layers[i] = water.AddWaterLayer("lakes/clear", float(i + 1));
    }
    // Only slots 3 and 7 are given blocks among the typed layers. The other six stay without
    // blocks and are the ones saving has to delete.
    layers[3]->EditorUpdateArea(Vec3(20.0f, 0.0f, 20.0f), 5.0f, true);
    layers[7]->EditorUpdateArea(Vec3(60.0f, 0.0f, 60.0f), 5.0f, true);
    WaterLayer* untyped = water.AddWaterLayer("Nobody", 2.0f);
    untyped->EditorUpdateArea(Vec3(40.0f, 0.0f, 40.0f), 5.0f, true);
    ControlPoint point;
    point.tangent = Vec2(2.0f, 0.0f);
    point.width = 2.0f;
    // Takes slot 0 and keeps its single point, so the shore added next sits in slot 1 and has to
    // move down when written. The two paths below are laid out the same way.
    water.AddWaveSet(1.0f, point);
    WaterWaveSet* shore = water.AddWaveSet(6.0f, point);
    water.AddWaterPath("lakes/clear", 2.0f, point);
    WaterPath* river = water.AddWaterPath("lakes/clear", 3.0f, point);
    // The same point object moved along x and reused as the second point of both curves, which
    // gives each of them the one segment it needs to be kept.
    point.position = Vec2(10.0f, 0.0f);
    shore->AddControlPoint(point);
    river->AddControlPoint(point);

    Water loaded(nullptr);
    loaded.Initialize(90, 90, nullptr, nullptr);
    // Save runs on the fixture's water and deletes from it, so the checks that follow look at that
    // water first and only then at the loaded copy.
    ASSERT_TRUE(Load(loaded, Save(water)));
    EXPECT_EQ(water.GetLayer(0), nullptr) << "a layer without blocks is deleted";
    EXPECT_EQ(water.GetWaveSet(0), nullptr) << "a wave set of one point is deleted";
    EXPECT_EQ(water.GetPath(0), nullptr) << "a path of one point is deleted";
    EXPECT_EQ(water.GetLayer(8), untyped) << "a layer without a type stays but is not written";

    ASSERT_EQ(loaded.GetNumLayers(), 2u);
    EXPECT_EQ(loaded.GetLayer(0)->GetHeight(), 4.0f) << "slot 3 read back into slot 0";
    EXPECT_EQ(loaded.GetLayer(1)->GetHeight(), 8.0f) << "slot 7 read back into slot 1";
    ASSERT_EQ(loaded.GetNumWaveSets(), 1u);
    EXPECT_EQ(loaded.GetWaveSet(0)->GetHeight(), 6.0f);
    ASSERT_EQ(loaded.GetNumPaths(), 1u);
    EXPECT_EQ(loaded.GetPath(0)->GetHeight(), 3.0f) << "slot 1 read back into slot 0";

    mem::vector<const WaterType*> types;
    // Layers 3 and 7 and the river all use lakes/clear, and it is listed three times: repeats are
    // not merged. The layer without a type adds nothing.
    water.CollectWaterTypes(types);
    EXPECT_EQ(types.size(), 3u) << "one per typed layer, then one per path";
}

// A loaded type's name is normalised as a file name, while its layers' and paths' records keep
// the name they were saved with: every spelling the editor names a type by finds it again, and
// the water loads back whole.
TEST_F(WaterDataTest, EverySpellingOfATypeNameLoadsBackWithItsLayersAndPaths)
{
    // Backslashes, capitals and a mix of both. The four still name different types after
    // normalising, so four types must come back.
    const char* const names[] = {"lakes\\murky", "Lakes\\Deep", "lakes/clear", "SEA/Salt\\Cold"};
    // Values copied out of the saved water, because that water and its types are gone before the
    // load is checked.
    struct Expected
    {
        float height;
        Vec2 size;
        std::vector<uint8_t> map;
        float scrollSpeed;
        Color color;
        float pathHeight;
        unsigned pathPoints;
    };
    std::vector<Expected> expected;
    std::string bytes;
    {
        // Lives only in this scope. When it ends, its layers and paths let go of their types,
        // which the check on an empty manager after the scope depends on.
        Water saved(nullptr);
        saved.Initialize(90, 90, nullptr, nullptr);
        for (unsigned i = 0; i < 4; ++i)
        {
            WaterType* type = WaterTypeManager::Get().CreateWaterType(names[i]);
            // Speeds run 1.5, 2.5, 3.5, 4.5 and the red part runs 0, 0.25, 0.5, 0.75, so a layer
            // that came back with another one's type would be noticed.
            type->ScrollSpeed() = 1.5f + float(i);
            type->WaterColor() = Color(0.25f * float(i), 0.5f, 1.0f, 1.0f);
            WaterLayer* layer = saved.AddWaterLayer(names[i], float(i) + 1.0f);
            ASSERT_NE(layer, nullptr);
            ASSERT_EQ(layer->GetWaterType(), type);
            layer->EditorUpdateArea(Vec3(15.0f + 20.0f * float(i), 0.0f, 20.0f + 10.0f * float(i)), 6.0f,
                                    true);
            ControlPoint point;
            point.position = Vec2(10.0f * float(i), 5.0f);
            point.tangent = Vec2(3.0f, 0.0f);
            point.width = 2.0f;
            WaterPath* path = saved.AddWaterPath(names[i], 2.0f + float(i), point);
            ASSERT_NE(path, nullptr);
            point.position = Vec2(10.0f * float(i) + 8.0f, 12.0f);
            path->AddControlPoint(point);
            // Taken while the type is still held by this loop, before saving, so the values do not
            // depend on what Save does to the water.
            expected.push_back({layer->GetHeight(), layer->GetSize(), layer->SaveToMap(), type->ScrollSpeed(),
                                type->WaterColor(), path->GetHeight(), path->GetNumControlPoints()});
            // Drops the loop's own hold. From here only the layer and the path keep the type
            // alive.
            WaterTypeManager::Get().ReleaseWaterType(type);
        }
        bytes = Save(saved);
    }
    // If a type were still registered, the load would use it and its settings, and the comparisons
    // below would say nothing about the records.
    ASSERT_TRUE(TypeNames().empty()) << "the load registers the types from their records";

    ASSERT_TRUE(Load(water, bytes));
    ASSERT_EQ(water.GetNumLayers(), 4u);
    ASSERT_EQ(water.GetNumPaths(), 4u);
    // Four layers and four paths write eight type records, two for each name, and these must end
    // up as four types.
    EXPECT_EQ(TypeNames().size(), 4u);
    for (unsigned i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(names[i]);
        const WaterLayer* layer = water.GetLayer(i);
        ASSERT_NE(layer, nullptr);
        ASSERT_NE(layer->GetWaterType(), nullptr);
        // Compared with IsSameName rather than as plain text, since the name may come back in its
        // normalised spelling.
        EXPECT_TRUE(WaterTypeManager::IsSameName(layer->GetWaterTypeName(), names[i]));
        EXPECT_EQ(layer->GetHeight(), expected[i].height);
        EXPECT_EQ(layer->GetSize().x, expected[i].size.x);
        EXPECT_EQ(layer->GetSize().y, expected[i].size.y);
        EXPECT_EQ(layer->SaveToMap(), expected[i].map);
        EXPECT_EQ(layer->GetWaterType()->ScrollSpeed(), expected[i].scrollSpeed);
        // Red is the only part of the colour that differs between the four types, so it is enough
        // to tell them apart.
        EXPECT_EQ(layer->GetWaterType()->WaterColor().r, expected[i].color.r);
        EXPECT_EQ(water.FindLayer(names[i], expected[i].height), layer)
            << "found by the name as the editor wrote it";
        const WaterPath* path = water.GetPath(i);
        ASSERT_NE(path, nullptr);
        // The layer and the path were saved with separate type records but must share one object
        // after loading.
        EXPECT_EQ(path->GetWaterType(), layer->GetWaterType());
        EXPECT_EQ(path->GetHeight(), expected[i].pathHeight);
        EXPECT_EQ(path->GetNumControlPoints(), expected[i].pathPoints);
    }
}

TEST_F(WaterDataTest, WaveSetsAdvanceWithTheWater)
{
    ASSERT_TRUE(Load(water, TwoLakesAndAShore()));
    const WaterWaveSegment* segment = water.GetWaveSet(0)->GetSegment(0);
    // Read before the update from the same segment that is read after it, so the update has to
    // change the segment in place.
    const float phase = segment->GetBandPhase(0);
    water.UpdateWaveSets(100);
    EXPECT_NE(segment->GetBandPhase(0), phase);
}

TEST_F(WaterDataTest, ALevelCarriesItsWaterThroughItsFile)
{
    WaterTypeManager::Get().CreateWaterType("lakes/clear");
    // A centre of 45 and a half size of 45 span 0 to 90 along x and z, the same extent as the 90 x
    // 90 grid made below.
    Region region(ABBox(Vec3(45.0f, 0.0f, 45.0f), Vec3(45.0f, 16.0f, 45.0f)));
    const std::string path = (mData / "lakeside.lvl").string();
    {
        Level saved(&region);
        saved.NewGrid(90, 4, 90, kGridTypeRegion);
        // Hides the fixture's water inside this scope; the level owns the one being filled.
        Water* water = saved.NewWater();
        // The edit is needed, not decoration: a layer without blocks would be deleted by the save
        // and layer 0 would be missing after loading.
        water->AddWaterLayer("lakes/clear", 2.0f)->EditorUpdateArea(Vec3(45.0f, 0.0f, 45.0f), 10.0f, true);
        ControlPoint point;
        point.tangent = Vec2(3.0f, 0.0f);
        point.width = 2.0f;
        WaterPath* river = water->AddWaterPath("lakes/clear", 3.0f, point);
        WaterWaveSet* shore = water->AddWaveSet(2.0f, point);
        // The second point for both curves. With one point each, they would be deleted by the
        // save.
        point.position = Vec2(20.0f, 5.0f);
        river->AddControlPoint(point);
        shore->AddControlPoint(point);
        ASSERT_TRUE(saved.Save(path.c_str(), false));
    }
    std::ifstream in(path, std::ios::binary);
    // The whole file in binary mode, so that no byte is translated. The braces keep this from
    // being parsed as a function declaration.
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Level loaded(&region);
    // Loads from memory rather than by file name, into a second level that has only these bytes to
    // go by.
    ASSERT_TRUE(loaded.Load(bytes.data(), int(bytes.size()), false, false));
    ASSERT_NE(loaded.GetWater(), nullptr);
    EXPECT_EQ(loaded.GetWater()->GetWidth(), 90u) << "sized by the level's grid";
    ASSERT_NE(loaded.GetWater()->GetLayer(0), nullptr);
    ASSERT_NE(loaded.GetWater()->GetPath(0), nullptr);
    EXPECT_EQ(loaded.GetWater()->GetPath(0)->GetNumSegments(), 1u);
    ASSERT_NE(loaded.GetWater()->GetWaveSet(0), nullptr);
    EXPECT_EQ(loaded.GetWater()->GetWaveSet(0)->GetNumSegments(), 1u);
}

// The chunks of a level image of version 15, after its header and box.
std::vector<std::pair<uint32_t, std::string>> LevelChunks(const std::string& image)
{
    std::vector<std::pair<uint32_t, std::string>> chunks;
    // Stops when fewer than 8 bytes remain, too few for a chunk's id and length.
    for (size_t at = 28; at + 8 <= image.size();)
    {
        uint32_t id = 0;
        uint32_t length = 0;
        std::memcpy(&id, image.data() + at, 4);
        std::memcpy(&length, image.data() + at + 4, 4);
        // A length that runs past the image gives just the bytes that are left, as substr cuts at
        // the end.
        chunks.emplace_back(id, image.substr(at + 8, length));
        at += 8 + length;
    }
    return chunks;
}

// The counterpart of LevelChunks: id, length and payload in the machine's byte order. The length
// counts the payload alone, without the 8 bytes in front of it.
std::string LevelChunk(uint32_t id, const std::string& payload)
{
    const uint32_t length = uint32_t(payload.size());
    return std::string(reinterpret_cast<const char*>(&id), 4) +
           std::string(reinterpret_cast<const char*>(&length), 4) + payload;
}

TEST_F(WaterDataTest, ALevelsWaterIsWrittenBackWholeOrNotSavedOver)
{
    // A grid level of 90 x 90 cells: a water block grid of 10 x 10.
    Region region(ABBox(Vec3(45.0f, 0.0f, 45.0f), Vec3(45.0f, 16.0f, 45.0f)));
    // The image of a level without water, used as the base into which each case places its water
    // chunks.
    std::string ground;
    {
        Level made(&region);
        made.NewGrid(90, 4, 90, kGridTypeRegion);
        BinaryWriter writer(1024);
        ASSERT_TRUE(made.Save(writer, false));
        ground = std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
        made.Unload(false);
    }
    const std::string lakes = TwoLakesAndAShore();
    Chunk pastTheSlots;
    pastTheSlots.Header(2, 1, 130, 0, 0).Type("lakes/clear");
    for (uint32_t i = 0; i < 130; ++i)
    {
        // The remainder keeps each block index within 0 to 99, so having more than 128 layers is
        // the only reason this water cannot be held whole.
        pastTheSlots.Layer("lakes/clear", float(i), i % 100);
    }
    Chunk unknownType;
    unknownType.Header(2, 1, 2, 0, 0)
        .Type("lakes/clear")
        .Layer("lakes/clear", 1, 5)
        .Layer("lakes/nowhere", 2, 6);
    Chunk outside;
    // The 10 x 10 grid ends at index 99, so block 500 belongs to no place in it.
    outside.Header(2, 1, 1, 0, 0).Type("lakes/clear").Layer("lakes/clear", 1, 500);
    Chunk twice;
    twice.Header(2, 1, 1, 0, 0).Type("lakes/clear");
    const std::string layer = Chunk().Layer("lakes/clear", 1, 7).Bytes();
    // The layer's record with its block given twice: the count, then the entry again.
    std::string doubled = layer;
    // Offset 27 is the low byte of the block count: 4 for the name's length, 11 for lakes/clear
    // and 12 for the three floats. The count goes from 1 to 2.
    doubled[4 + 11 + 12] = 2;
    // The last 104 bytes are the block entry, 4 for the index and 100 for the coverage, so the
    // copy names block 7 a second time.
    doubled += layer.substr(layer.size() - 104);
    twice.w.WriteBytes(doubled.data(), int(doubled.size()));

    struct Case
    {
        const char* what;
        std::vector<std::string> before; // water chunks before the ground's, and after it
        std::vector<std::string> after;
        const char* refusal; // null: saved over, the water as it came
    };
    const Case cases[] = {
        {"the water after its ground", {}, {lakes}, nullptr},
        {"the water before its ground", {lakes}, {}, nullptr},
        {"a second water chunk",
         {},
         {lakes, lakes},
         "the water of an earlier water chunk, which a later one replaces"},
        {"layers past the slots",
         {},
         {pastTheSlots.Bytes()},
         "the records of its water that it could not hold"},
        {"a layer of a type no record names",
         {},
         {unknownType.Bytes()},
         "the records of its water that it could not hold"},
        {"a block outside the ground",
         {},
         {outside.Bytes()},
         "the records of its water that it could not hold"},
        {"a block given twice", {}, {twice.Bytes()}, "the records of its water that it could not hold"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The first 28 bytes are the level's header and box. The image is then put together in
        // order: water chunks, the ground's own chunks, water chunks again.
        std::string image = ground.substr(0, 28);
        for (const std::string& water : c.before)
        {
            // 9 is the id under which a level image carries its water; the search in the saved
            // file below uses the same number.
            image += LevelChunk(9, water);
        }
        for (const auto& [id, payload] : LevelChunks(ground))
        {
            image += LevelChunk(id, payload);
        }
        for (const std::string& water : c.after)
        {
            image += LevelChunk(9, water);
        }
        WriteData("lake.lvl", image);
        Level level(&region);
        ASSERT_TRUE(level.Load("lake.lvl", false, false));
        // Saves over the very file it was loaded from, and must succeed exactly when the case
        // expects no refusal.
        EXPECT_EQ(level.Save("lake.lvl", false), c.refusal == nullptr);
        std::ifstream in(mData / "lake.lvl", std::ios::binary);
        const std::string saved{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (c.refusal != nullptr)
        {
            const mem::vector<std::string> lost = level.GetLeftOut().what;
            EXPECT_NE(std::find(lost.begin(), lost.end(), c.refusal), lost.end());
            // A refused save must leave the file as it was, byte for byte, so the records the
            // level could not hold are still on disk.
            EXPECT_EQ(saved, image);
        }
        else
        {
            std::string water;
            for (const auto& [id, payload] : LevelChunks(saved))
            {
                // Keeps the payload of the last water chunk and passes over the others. Saving may
                // write the chunks in another order, so the position is not checked.
                water = id == 9 ? payload : water;
            }
            EXPECT_EQ(water, lakes);
        }
        level.Unload(false);
    }
}

TEST_F(WaterDataTest, WaveSetSlotsCountByTheLastAndAreReachedAsCurves)
{
    ControlPoint point;
    point.position = Vec2(30.0f, 30.0f);
    point.tangent = Vec2(2.0f, 0.0f);
    point.width = 2.0f;
    Water uninitialised(nullptr);
    EXPECT_EQ(uninitialised.AddWaveSet(1.0f, point), nullptr) << "not initialised";

    WaterCurve* curves[3];
    for (unsigned i = 0; i < 3; ++i)
    {
        // Wave sets have no type, so no name is given. The three share one point and differ only
        // in height, 0, 1 and 2.
        curves[i] = water.AddWaterCurve(nullptr, float(i), point, WaterCurve::kWaveSet);
        ASSERT_NE(curves[i], nullptr);
        EXPECT_EQ(curves[i]->GetCurveType(), WaterCurve::kWaveSet);
        EXPECT_EQ(curves[i], water.GetWaveSet(i));
    }
    // The value 2 is no curve type, so nothing is created and the three slots stay as they are.
    EXPECT_EQ(water.AddWaterCurve(nullptr, 1.0f, point, static_cast<WaterCurve::CurveType>(2)), nullptr);

    // A ray straight down onto the first shore's point picks it; the first in slot order wins.
    WaterCurve::SelectionType selection = WaterCurve::kSelectNone;
    // The ray meets each plane 0.2 from the shared point, within the 0.5 that picks a point, so
    // all three would match. Coming from y = 10 it reaches the highest curve first, yet slot 0 is
    // returned: order of slots decides, not distance.
    EXPECT_EQ(
        water.SelectCurve(Ray(Vec3(30.0f, 10.0f, 30.2f), Vec3(0.0f, -1.0f, 0.0f)), selection, WorldCoords()),
        curves[0]);
    EXPECT_EQ(selection, WaterCurve::kSelectPoint);

    water.RemoveWaterCurve(curves[1]);
    EXPECT_EQ(water.GetNumWaveSets(), 3u) << "a middle slot leaves the count";
    // Removing the last slot lowers the count by one, from 3 to 2, even though slot 1 is already
    // empty. Code that walks the count must therefore expect null slots.
    water.RemoveWaterCurve(curves[2]);
    EXPECT_EQ(water.GetNumWaveSets(), 2u);
    water.RemoveWaterCurve(curves[0]);
    EXPECT_EQ(water.GetNumWaveSets(), 2u) << "lower empty slots are not skipped";
    EXPECT_EQ(water.GetWaveSet(0), nullptr);

    // All slots are empty at this point although the count still says 2, so the 256 adds succeed
    // only if the empty slots below the count are used again.
    for (unsigned i = 0; i < 256; ++i)
    {
        ASSERT_NE(water.AddWaveSet(1.0f, point), nullptr) << i;
    }
    EXPECT_EQ(water.AddWaveSet(1.0f, point), nullptr) << "256 wave sets at most";
}
