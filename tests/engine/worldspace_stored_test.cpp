/*
 * Checks the stored form of world positions and coordinate frames byte by byte, through a writer
 * with one buffer and a writer with small blocks, and reads the bytes back. A region is stored as
 * its 16-byte id and looked up again in the running engine's world, so most cases need a started
 * engine with known regions. The helpers turn values into bytes and back; the cases compare them
 * with hand-written tables. The rest covers ids that match no region, input cut short, and reading
 * with no engine at all.
 */
#include "engine/engine.h"
#include "engine/math/abbox.h"
#include "engine/math/intvec3.h"
#include "engine/worldcoords.h"
#include "engine/worldvec3.h"
#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "world/region.h"
#include "world/regionid.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

using Bytes = std::vector<uint8_t>;

// Joins the parts in the order given, so an expected record can be written field by field.
Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
    {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Hand-written little-endian encodings of the values the cases use.
const Bytes kOne = {0x00, 0x00, 0x80, 0x3F};
// Differs from kOne only in the top bit of the last byte, which is the sign.
const Bytes kMinusOne = {0x00, 0x00, 0x80, 0xBF};
const Bytes kZero = {0x00, 0x00, 0x00, 0x00};
const Bytes kOneAndHalf = {0x00, 0x00, 0xC0, 0x3F};
const Bytes kMinusTwo = {0x00, 0x00, 0x00, 0xC0};
const Bytes kQuarter = {0x00, 0x00, 0x80, 0x3E};
// The id is four 32-bit words, each with its lowest byte first: 0x11223344 becomes 44 33 22 11.
// The words keep their order, and kHome below holds the same id as numbers.
const Bytes kHomeId = {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55,
                       0xCC, 0xBB, 0xAA, 0x99, 0x00, 0xFF, 0xEE, 0xDD};
// Round brackets make sixteen bytes of 0; curly ones would make two bytes, 16 and 0.
const Bytes kNoId(16, 0);
const RegionId kHome(0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00);

// Copies the bytes out before the writer and its buffer go away, and takes just the written
// length.
template <class Value> Bytes WriteMemory(const Value& value)
{
    BinaryWriter writer;
    value.Write(writer);
    EXPECT_FALSE(writer.HasFailed());
    return Bytes(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

// Writes the same value into separate blocks and joins them again, so the result can be compared
// directly with that of WriteMemory.
template <class Value> Bytes WriteChunked(const Value& value)
{
    // Blocks smaller than one value, so words cross block ends.
    ChunkedBinaryWriter writer(10);
    value.Write(writer);
    EXPECT_FALSE(writer.HasFailed());
    Bytes bytes;
    for (uint32_t i = 0; i < writer.GetPosition(); ++i)
    {
        // Byte i lies in block i / size at place i % size: with blocks of 10, byte 27 is in block
        // 2 at place 7. The third float of a position takes bytes 8 to 11 and so crosses the first
        // block end.
        bytes.push_back(writer.GetBlocks()[i / writer.GetBlockSize()][i % writer.GetBlockSize()]);
    }
    return bytes;
}

// Reads a default-made value from the bytes and reports the reader's state through failed, which
// is set on every call.
template <class Value> Value ReadBack(const Bytes& bytes, bool& failed)
{
    BinaryReader reader(bytes.data(), uint32_t(bytes.size()));
    Value value;
    value.Read(reader);
    failed = reader.HasFailed();
    return value;
}

// A started engine whose world holds the region "home" (with a known id) and "away".
class WorldSpaceStored : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mFolder = test::FreshFolder("worldspacestored");
        mEngine = test::CreateGameEngine(mFolder);
        // The engine starts without a window here, as the cases need nothing but its world.
        mEngine->Initialize(nullptr, test::HeadlessSettings(), false, nullptr, std::string(), false, true,
                            "nosound", false, false);
        World* world = mEngine->GetWorld();
        ASSERT_NE(world, nullptr);
        const ABBox box(Vec3(), Vec3(50.0f, 50.0f, 50.0f));
        // "home" gets a fixed id so that its bytes can be written by hand. "away" is given an
        // empty id, and the world makes one for it.
        home = world->GetRegion(world->AddRegion("home", IntVec3(0, 0, 0), box, kHome));
        away = world->GetRegion(world->AddRegion("away", IntVec3(100, 0, 0), box, RegionId()));
    }

    void TearDown() override
    {
        // The engine goes first and its folder after it. The region pointers came from its world
        // and are not deleted here.
        test::DestroyGameEngine(mEngine);
        std::filesystem::remove_all(mFolder);
    }

    std::filesystem::path mFolder;
    Engine* mEngine = nullptr;
    Region* home = nullptr;
    Region* away = nullptr;
};

TEST_F(WorldSpaceStored, BothWritersStoreTheExactBytesAndTheReaderFindsTheRegion)
{
    struct Case
    {
        const char* name;
        WorldCoords value;
        Bytes vec3;
        Bytes coords;
    };
    // These three numbers have exact binary forms, so the checks can ask for equality.
    const Vec3 position(1.5f, -2.0f, 0.25f);
    const Bytes positionBytes = Concat({kOneAndHalf, kMinusTwo, kQuarter});
    const Bytes turnedAxes =
        Concat({kZero, kZero, kMinusOne, kZero, kOne, kZero, kOne, kZero, kZero}); // -Z, Y, X
    const Case cases[] = {
        {"in a region", WorldCoords(WorldVec3(home, position), Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0)),
         Concat({positionBytes, kHomeId}), Concat({turnedAxes, positionBytes, kHomeId})},
        {"without a region",
         WorldCoords(WorldVec3(nullptr, position), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)),
         Concat({positionBytes, kNoId}),
         Concat({kOne, kZero, kZero, kZero, kOne, kZero, kZero, kZero, kOne, positionBytes, kNoId})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Three floats and the id: 12 + 16 = 28 bytes.
        ASSERT_EQ(c.vec3.size(), 28u);
        // Nine floats for the axes come before the position and the id: 36 + 28 = 64 bytes.
        ASSERT_EQ(c.coords.size(), 64u);
        // Both writers are held against the table and not just against each other, so a mistake
        // they share would show.
        EXPECT_EQ(WriteMemory(c.value.origin), c.vec3);
        EXPECT_EQ(WriteChunked(c.value.origin), c.vec3);
        EXPECT_EQ(WriteMemory(c.value), c.coords);
        EXPECT_EQ(WriteChunked(c.value), c.coords);

        // Starts as true, so the check below passes only if ReadBack has cleared it.
        bool failed = true;
        const WorldVec3 vec3 = ReadBack<WorldVec3>(c.vec3, failed);
        EXPECT_FALSE(failed);
        // Compares pointers: the stored id has to lead back to the same region object, or to null
        // for the zero id.
        EXPECT_EQ(vec3.region, c.value.origin.region);
        EXPECT_EQ(vec3.position, position);
        const WorldCoords coords = ReadBack<WorldCoords>(c.coords, failed);
        EXPECT_FALSE(failed);
        EXPECT_EQ(coords.origin.region, c.value.origin.region);
        EXPECT_EQ(coords.origin.position, position);
        EXPECT_EQ(coords.xAxis, c.value.xAxis);
        EXPECT_EQ(coords.yAxis, c.value.yAxis);
        EXPECT_EQ(coords.zAxis, c.value.zAxis);
    }
}

// The id of "away" is not known beforehand, so there is no byte table; the value is written and
// read back instead, once through each writer.
TEST_F(WorldSpaceStored, ARegionWithAMadeIdRoundTripsThroughBothForms)
{
    const WorldCoords value(WorldVec3(away, Vec3(-3.0f, 4.5f, 1e6f)), Vec3(0, 1, 0), Vec3(-1, 0, 0),
                            Vec3(0, 0, 1));
    bool failed = true;
    const WorldCoords back = ReadBack<WorldCoords>(WriteChunked(value), failed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(back, value);
    const WorldVec3 origin = ReadBack<WorldVec3>(WriteMemory(value.origin), failed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(origin.region, away);
    EXPECT_EQ(origin.position, value.origin.position);
}

TEST_F(WorldSpaceStored, AnUnknownOrZeroIdGivesNoRegionAndKeepsThePosition)
{
    const Bytes positionBytes = Concat({kOneAndHalf, kMinusTwo, kQuarter});
    const Bytes unknownId = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (const Bytes& id : {unknownId, kNoId})
    {
        bool failed = true;
        const WorldVec3 value = ReadBack<WorldVec3>(Concat({positionBytes, id}), failed);
        // An id that matches no region is not a read error: all 28 bytes were there, and the
        // position is kept.
        EXPECT_FALSE(failed);
        EXPECT_EQ(value.region, nullptr);
        EXPECT_EQ(value.position, Vec3(1.5f, -2.0f, 0.25f));
    }
}

TEST_F(WorldSpaceStored, ShortInputLeavesTheReaderFailedWithNoRegion)
{
    const Bytes vec3 = WriteMemory(WorldVec3(home, Vec3(1.0f, 2.0f, 3.0f)));
    const Bytes coords = WriteMemory(WorldCoords(home));
    // Tries each length from 0 to 27 and stops short of the full record, which would succeed.
    for (size_t length = 0; length < vec3.size(); ++length)
    {
        SCOPED_TRACE(length);
        bool failed = false;
        const WorldVec3 value = ReadBack<WorldVec3>(Bytes(vec3.begin(), vec3.begin() + long(length)), failed);
        EXPECT_TRUE(failed);
        // Holds for a cut inside the id as well: 20 bytes carry the whole position and half of the
        // id, and still no region is set.
        EXPECT_EQ(value.region, nullptr);
    }
    // The same for the full frame, with lengths 0 to 63.
    for (size_t length = 0; length < coords.size(); ++length)
    {
        SCOPED_TRACE(length);
        bool failed = false;
        const WorldCoords value =
            ReadBack<WorldCoords>(Bytes(coords.begin(), coords.begin() + long(length)), failed);
        EXPECT_TRUE(failed);
        EXPECT_EQ(value.origin.region, nullptr);
    }
}

TEST(WorldSpaceStoredWithoutEngine, AStoredRegionIdFindsNothingWithoutAWorld)
{
    // Checks the precondition: an engine left over from an earlier test would have a world to
    // search.
    ASSERT_EQ(gEngine, nullptr);
    const Bytes bytes = Concat({kOne, kZero, kMinusOne, kHomeId});
    bool failed = true;
    const WorldVec3 value = ReadBack<WorldVec3>(bytes, failed);
    EXPECT_FALSE(failed);
    // The fixture's world finds a region for this id; here the lookup gives null, while the read
    // itself succeeds and the position is kept.
    EXPECT_EQ(value.region, nullptr);
    EXPECT_EQ(value.position, Vec3(1.0f, 0.0f, -1.0f));
}

} // namespace
