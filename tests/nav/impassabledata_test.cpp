// The impassable chunk read byte by byte, written back, refused when its sizes lie, and handed
// to an editable terrain.
#include "nav/impassabledata.h"

#include "fixtures/enginefixture.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "objects/entity.h"
#include "terrain/terrain.h"
#include "world/level.h"
#include "world/region.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

void Put(std::vector<uint8_t>& out, int32_t value)
{
    for (int i = 0; i < 4; ++i)
    {
        out.push_back(uint8_t(uint32_t(value) >> (8 * i)));
    }
}

// Version 116, 4 x 1 x 3 cells with (1, 0) and (3, 2) impassable, token "ab", a one-byte path
// buffer 1, the rest empty.
std::vector<uint8_t> Chunk()
{
    std::vector<uint8_t> bytes;
    for (int32_t value : {116, 4, 1, 3, 12})
    {
        Put(bytes, value);
    }
    const uint8_t cells[12] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    bytes.insert(bytes.end(), cells, cells + 12);
    Put(bytes, 0);
    Put(bytes, 7);
    Put(bytes, 2);
    bytes.push_back('a');
    bytes.push_back('b');
    Put(bytes, 0);
    Put(bytes, 1);
    bytes.push_back(0x5A);
    for (int i = 0; i < 4; ++i)
    {
        Put(bytes, 0);
    }
    return bytes;
}

// The six path and collision buffer lengths, written empty whatever the data holds.
void PutEmptyBuffers(std::vector<uint8_t>& out)
{
    for (int i = 0; i < 6; ++i)
    {
        Put(out, 0);
    }
}

std::vector<uint8_t> Saved(const ImpassableData& data)
{
    BinaryWriter writer;
    data.Save(writer);
    const auto* written = static_cast<const uint8_t*>(writer.GetBuffer());
    return std::vector<uint8_t>(written, written + writer.GetLength());
}

std::string Bytes(const char* data, int length)
{
    return data == nullptr ? std::string() : std::string(data, size_t(length));
}

bool LoadBytes(ImpassableData& data, const std::vector<uint8_t>& bytes)
{
    BinaryReader reader(bytes.data(), uint32_t(bytes.size()));
    return data.Load(reader);
}

TEST(ImpassableData, LoadsTheChunkAndAnswersOutsideCellsWithDefaults)
{
    test::CapturingEngine log;
    ImpassableData data;
    ASSERT_TRUE(LoadBytes(data, Chunk()));
    EXPECT_TRUE(data.HasBeenLoadedOrPrimed());
    EXPECT_EQ(data.GetWidth(), 4);
    EXPECT_EQ(data.GetHeight(), 1);
    EXPECT_EQ(data.GetDepth(), 3);
    struct Cell
    {
        int x, z;
        bool impassable;
    };
    const Cell cells[] = {{0, 0, false}, {1, 0, true},  {3, 2, true}, {2, 2, false},
                          {4, 0, true},  {-1, 0, true}, {0, 3, true}};
    for (const Cell& c : cells)
    {
        EXPECT_EQ(data.GetImpassable(c.x, c.z), c.impassable) << c.x << ", " << c.z;
    }
    EXPECT_FALSE(data.GetInvisible(0, 0));
    EXPECT_EQ(data.GetHeight(9, -3), ImpassableData::kNoHeight);
    EXPECT_EQ(Bytes(data.GetTokBuffer(), data.GetTokBufferLength()), "ab");
    EXPECT_EQ(Bytes(data.GetPathBuffer(1), data.GetPathBufferLength(1)), "\x5A");
    EXPECT_EQ(data.GetCollisionBuffer(2), nullptr);
    EXPECT_EQ(data.GetCollisionBufferLength(2), 0);

    // Written back: the same bytes, but the path buffers go out empty.
    std::vector<uint8_t> expected = Chunk();
    expected.erase(expected.end() - 25, expected.end());
    PutEmptyBuffers(expected);
    EXPECT_EQ(Saved(data), expected);
    ImpassableData again;
    ASSERT_TRUE(LoadBytes(again, expected));
    EXPECT_EQ(again.GetPathBuffer(1), nullptr);
    EXPECT_EQ(again.GetPathBufferLength(1), 0);
    EXPECT_TRUE(again.GetImpassable(1, 0));
    EXPECT_TRUE(log.Records().empty());
}

TEST(ImpassableData, RefusesChunksWhoseSizesLie)
{
    struct Case
    {
        const char* what;
        size_t offset; // where the 32-bit value is replaced; SIZE_MAX truncates instead
        int32_t value;
    };
    const Case cases[] = {
        {"another version", 0, 115},
        {"negative width", 4, -4},
        {"grid bytes that are not width x depth", 16, 11},
        {"a grid past the end", 16, 1 << 20},
        {"a token buffer past the end", 40, 1000},
        {"a negative token length", 40, -2},
        {"a chunk cut in its buffers", SIZE_MAX, 50},
        {"a chunk cut in its header", SIZE_MAX, 10},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        test::CapturingEngine log;
        std::vector<uint8_t> bytes = Chunk();
        if (c.offset == SIZE_MAX)
        {
            bytes.resize(size_t(c.value));
        }
        else
        {
            std::vector<uint8_t> value;
            Put(value, c.value);
            std::copy(value.begin(), value.end(), bytes.begin() + std::ptrdiff_t(c.offset));
        }
        ImpassableData data;
        EXPECT_FALSE(LoadBytes(data, bytes));
        EXPECT_FALSE(data.HasBeenLoadedOrPrimed());
        EXPECT_EQ(log.Records().size(), 1u) << "one line names what was wrong";
    }

    // No grid at all is fine: every cell is then impassable and has no height.
    std::vector<uint8_t> bare;
    for (int32_t value : {116, 2, 0, 2, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0})
    {
        Put(bare, value);
    }
    ImpassableData data;
    ASSERT_TRUE(LoadBytes(data, bare));
    EXPECT_TRUE(data.GetImpassable(0, 0));
    EXPECT_EQ(data.GetHeight(0, 0), ImpassableData::kNoHeight);
}

TEST(ImpassableData, AnEditableTerrainTakesItsFlagsOnlyOnceLoadedOrPrimed)
{
    Terrain terrain(nullptr);
    terrain.New(4, 3);
    ImpassableData data;
    terrain.SetPassable(2, 2, 2);
    terrain.SetImpassableData(data);
    EXPECT_TRUE(terrain.IsImpassable(2, 2)) << "unprimed data changes nothing";

    data.PrimeForTerrain(3, 3);
    data.SetImpassable(1, 0, true);
    EXPECT_FALSE(data.GetIsValid()) << "an edit invalidates";
    terrain.SetImpassableData(data);
    EXPECT_TRUE(terrain.IsImpassable(1, 0));
    EXPECT_FALSE(terrain.IsImpassable(2, 2));
    EXPECT_TRUE(terrain.IsImpassable(3, 1)) << "outside the data's grid";
    EXPECT_TRUE(terrain.IsImpassable(4, 0)) << "outside the terrain's cells";
    // Mode 0 keeps a cell, 1 clears it.
    terrain.SetPassable(1, 0, 0);
    EXPECT_TRUE(terrain.IsImpassable(1, 0));
    terrain.SetPassable(1, 0, 1);
    EXPECT_FALSE(terrain.IsImpassable(1, 0));
}

TEST(ImpassableData, MirrorsKeepEveryGridWholeOnNonSquareGround)
{
    // A 3 x 2 ground; each cell's height is its own x + 10 z, so a mirrored grid shows where
    // every value came from.
    struct Case
    {
        const char* what;
        void (ImpassableData::*mirror)();
        int width, depth;
        std::vector<int> heights; // row by row after the mirror
    };
    const Case cases[] = {
        {"across x", &ImpassableData::MirrorX, 3, 2, {2, 1, 0, 12, 11, 10}},
        {"across z", &ImpassableData::MirrorZ, 3, 2, {10, 11, 12, 0, 1, 2}},
        {"across the diagonal", &ImpassableData::MirrorXZ, 2, 3, {0, 10, 1, 11, 2, 12}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ImpassableData data;
        data.PrimeForTerrain(3, 2);
        for (int z = 0; z < 2; ++z)
        {
            for (int x = 0; x < 3; ++x)
            {
                data.SetHeight(x, z, x + 10 * z);
            }
        }
        data.SetImpassable(2, 0, true);
        data.SetInvisible(2, 0, true);
        (data.*c.mirror)();
        ASSERT_EQ(data.GetWidth(), c.width);
        ASSERT_EQ(data.GetDepth(), c.depth);
        std::vector<int> heights;
        for (int z = 0; z < c.depth; ++z)
        {
            for (int x = 0; x < c.width; ++x)
            {
                heights.push_back(data.GetHeight(x, z));
                // The flags travel with the cell whose height was 2.
                EXPECT_EQ(data.GetImpassable(x, z), data.GetHeight(x, z) == 2);
                EXPECT_EQ(data.GetInvisible(x, z), data.GetHeight(x, z) == 2);
            }
        }
        EXPECT_EQ(heights, c.heights);
    }
}

TEST(ImpassableData, MirrorsOfDataWithoutAGridLeaveItWithout)
{
    // A chunk with a very wide side and no cells: mirroring has nothing to move and must not
    // walk the wide side; only the transpose swaps the sizes.
    std::vector<uint8_t> bytes;
    for (int32_t value : {116, 0x7E000000, 0, 0, 0, 0, 7, 0})
    {
        Put(bytes, value);
    }
    PutEmptyBuffers(bytes);
    ImpassableData data;
    ASSERT_TRUE(LoadBytes(data, bytes));
    data.MirrorX();
    data.MirrorZ();
    data.MirrorXZ();
    EXPECT_EQ(data.GetWidth(), 0);
    EXPECT_EQ(data.GetDepth(), 0x7E000000);
    EXPECT_EQ(data.GetImpassableBuffer(), nullptr);
    EXPECT_TRUE(data.GetImpassable(0, 0));
}

TEST(ImpassableData, EditsInvalidateOnlyWhileInvalidationIsOn)
{
    ImpassableData data;
    data.PrimeForTerrain(2, 2);
    data.DisableInvalidate();
    data.SetImpassable(0, 0, true);
    data.SetInvisible(1, 1, true);
    EXPECT_TRUE(data.GetIsValid());
    data.EnableInvalidate();
    data.SetInvisible(1, 0, true);
    EXPECT_TRUE(data.GetIsValid()) << "visibility does not touch the path faces";
    data.SetImpassable(1, 0, true);
    EXPECT_FALSE(data.GetIsValid());
    data.Validate();
    EXPECT_TRUE(data.GetIsValid());
    // Heights clamp to the grid's edge, for reading and for writing.
    data.SetHeight(5, -5, 42);
    EXPECT_EQ(data.GetHeight(1, 0), 42);
    EXPECT_EQ(data.GetHeight(9, -1), 42);
}

// --- Per-cell faces of a grid level ---

ImpassableData::PassableFace Face(const Vec3& a, const Vec3& b, const Vec3& c)
{
    return ImpassableData::PassableFace{{a, b, c}};
}

TEST(ImpassableData, CellFacesReachWorldSpaceThroughTheirCellsTransform)
{
    ImpassableData data;
    const std::vector<ImpassableData::PassableFace> faces = {
        Face(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1))};
    std::vector<ImpassableData::PassableFace> out;
    data.SetPhysicsFaceData(0, 0, 0, faces);
    data.GetPhysicsFaceData(0, 0, 0, out);
    EXPECT_TRUE(out.empty()) << "nothing before the cells are made";
    EXPECT_TRUE(data.GetIsValid());

    data.PrimeForGrid(3, 2, 2);
    EXPECT_TRUE(data.HasBeenLoadedOrPrimed());
    // A quarter turn about y (x goes to -z, z to x) placed at (100, 5, 200).
    const Coords turn(Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(100, 5, 200));
    data.SetPhysicsOffsetToWorldCoords(2, 1, 1, turn);
    EXPECT_FALSE(data.GetIsValid());
    data.Validate();
    data.SetPhysicsFaceData(2, 1, 1, faces);
    out.push_back(Face(Vec3(), Vec3(), Vec3()));
    data.GetPhysicsFaceData(2, 1, 1, out);
    ASSERT_EQ(out.size(), 2u) << "out is appended to";
    EXPECT_EQ(out[1].points[0], Vec3(100, 5, 199));
    EXPECT_EQ(out[1].points[1], Vec3(100, 6, 200));
    EXPECT_EQ(out[1].points[2], Vec3(101, 5, 200));

    // Cells outside the grid are ignored; a second priming changes nothing.
    for (const IntVec3& outside : {IntVec3(3, 0, 0), IntVec3(0, 2, 0), IntVec3(0, 0, -1)})
    {
        data.SetPhysicsFaceData(outside.x, outside.y, outside.z, faces);
        data.GetPhysicsFaceData(outside.x, outside.y, outside.z, out);
    }
    EXPECT_EQ(out.size(), 2u);
    data.PrimeForGrid(9, 9, 9);
    EXPECT_EQ(data.GetWidth(), 3);
    out.clear();
    data.GetPhysicsFaceData(2, 1, 1, out);
    EXPECT_EQ(out.size(), 1u) << "the faces survive a second priming";

    data.ClearCell(2, 1, 1);
    out.clear();
    data.GetPhysicsFaceData(2, 1, 1, out);
    EXPECT_TRUE(out.empty());
    data.Clear();
    data.GetPhysicsFaceData(2, 1, 1, out);
    EXPECT_TRUE(out.empty()) << "Clear frees the cells";
}

TEST(ImpassableData, CellMeshesInABoxAreThoseWhoseOriginIsWithinTheMargin)
{
    // Four cells in a row along x with origins 0, 80, 90 and 200; each holds one face at its
    // own origin, so the output shows which cells counted and in what order.
    ImpassableData data;
    data.PrimeForGrid(4, 1, 1);
    const float origins[4] = {0, 80, 90, 200};
    for (int x = 0; x < 4; ++x)
    {
        Coords at;
        at.origin = Vec3(origins[x], 0, 0);
        data.SetPhysicsOffsetToWorldCoords(x, 0, 0, at);
        data.SetPhysicsFaceData(x, 0, 0, {Face(Vec3(), Vec3(), Vec3())});
    }
    struct Case
    {
        const char* what;
        ABBox box;
        std::vector<float> found;
    };
    const Case cases[] = {
        {"a box 10 wide reaches 82", ABBox(Vec3(0, 0, 0), Vec3(10, 10, 10)), {0, 80}},
        {"up to exactly the margin", ABBox(Vec3(8, 0, 0), Vec3(10, 10, 10)), {0, 80, 90}},
        {"too far above", ABBox(Vec3(0, 90, 0), Vec3(10, 10, 10)), {}},
        {"a wide box finds all, in x order", ABBox(Vec3(100, 0, 0), Vec3(100, 1, 1)), {0, 80, 90, 200}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<ImpassableData::PassableFace> out;
        data.GetCellMeshesInBox(c.box, out);
        std::vector<float> found;
        for (const auto& face : out)
        {
            found.push_back(face.points[0].x);
        }
        EXPECT_EQ(found, c.found);
    }
}

// --- Boxes and path faces ---

OBBox BoxAt(const Vec3& centre)
{
    OBBox box;
    box.center = centre;
    box.halfExtents = Vec3(1, 1, 1);
    return box;
}

std::vector<Vec3> Centres(const std::vector<OBBox>& boxes)
{
    std::vector<Vec3> centres;
    for (const OBBox& box : boxes)
    {
        centres.push_back(box.center);
    }
    return centres;
}

TEST(ImpassableData, OverlappingBoxesReachFiveHundredAboveAndBelowTheQuery)
{
    ImpassableData data;
    data.AddBox(7, BoxAt(Vec3(0, 400, 0)), false);
    EXPECT_FALSE(data.GetIsValid()) << "a new box invalidates";
    data.AddBox(2, BoxAt(Vec3(0, -450, 0)), false);
    data.AddBox(5, BoxAt(Vec3(0, 600, 0)), false);
    data.AddBox(3, BoxAt(Vec3(30, 0, 0)), false);
    // A flat query at height 0: boxes come back in id order, the one 600 above is out of reach
    // (its bottom is 599 up) and so is the one beside the query.
    std::vector<OBBox> out;
    data.GetOverlappingBoxes(out, ABBox(Vec3(0, 0, 0), Vec3(5, 0, 5)));
    EXPECT_EQ(Centres(out), (std::vector<Vec3>{Vec3(0, -450, 0), Vec3(0, 400, 0)}));
}

TEST(ImpassableData, APolygonIsInsideABoxWhenEveryPointLiesOverIt)
{
    // A box around (10, 5, 20), 2 wide along x and 3 along z; its height never matters.
    const ABBox box(Vec3(10, 5, 20), Vec3(2, 100, 3));
    const struct
    {
        const char* what;
        std::vector<Vec2> points;
        bool inside;
    } cases[] = {
        {"no points", {}, true},
        {"one point at the centre", {Vec2(10, 20)}, true},
        {"a triangle inside", {Vec2(9, 19), Vec2(11, 19), Vec2(10, 22)}, true},
        {"the four corners, edges included", {Vec2(8, 17), Vec2(12, 17), Vec2(12, 23), Vec2(8, 23)}, true},
        {"one point past x", {Vec2(10, 20), Vec2(12.01f, 20)}, false},
        {"one point before x", {Vec2(7.99f, 20), Vec2(10, 20)}, false},
        {"one point past z", {Vec2(10, 20), Vec2(10, 23.01f)}, false},
        // The second coordinate is z: measured against y (5, half 100) it would be inside.
        {"inside by the box's y only", {Vec2(10, 5)}, false},
        {"a point that is not a number", {Vec2(std::nanf(""), 20)}, false},
    };
    for (const auto& c : cases)
    {
        SimplePolygon polygon;
        polygon.points = c.points;
        EXPECT_EQ(ImpassableData::PolygonIsInsideBox(polygon, box), c.inside) << c.what;
    }
}

TEST(ImpassableData, ShiftBoxesMovesOnlyForAPositiveComponent)
{
    struct Case
    {
        const char* what;
        Vec3 d;
        bool moves;
    };
    const Case cases[] = {
        {"backwards along x", Vec3(-1, 0, 0), false},
        {"no shift", Vec3(0, 0, 0), false},
        {"forwards along z", Vec3(0, 0, 2), true},
        {"one positive component carries the others", Vec3(-3, 0, 1), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ImpassableData data;
        data.AddBox(1, BoxAt(Vec3(10, 0, 10)), false);
        data.AddBox(2, BoxAt(Vec3(20, 0, 20)), false);
        data.Validate();
        data.ShiftBoxes(c.d);
        const Vec3 by = c.moves ? c.d : Vec3();
        std::vector<OBBox> out;
        data.GetOverlappingBoxes(out, ABBox(Vec3(0, 0, 0), Vec3(100, 100, 100)));
        EXPECT_EQ(Centres(out), (std::vector<Vec3>{Vec3(10, 0, 10) + by, Vec3(20, 0, 20) + by}));
        EXPECT_EQ(data.GetIsValid(), !c.moves);
    }
}

TEST(ImpassableData, AnEntitysBoxesAndPathFacesLeaveWithIt)
{
    test::CapturingEngine engine;
    Entity entity;
    entity.SetObjectId(4);
    ImpassableData data;
    data.AddBox(4, BoxAt(Vec3(1, 0, 0)), false);
    data.AddBox(9, BoxAt(Vec3(2, 0, 0)), false);
    data.AddPathFace(9, PathFace{{Vec3(9, 0, 0), Vec3(), Vec3()}});
    data.AddPathFace(4, PathFace{{Vec3(4, 0, 0), Vec3(), Vec3()}});
    data.AddPathFace(4, PathFace{{Vec3(5, 0, 0), Vec3(), Vec3()}});
    data.Validate();
    // Path faces come back in id order whatever the box.
    std::vector<PathFace> faces;
    data.GetOverlappingPathFaces(faces, ABBox(Vec3(1000, 0, 0), Vec3(1, 1, 1)));
    ASSERT_EQ(faces.size(), 3u);
    EXPECT_EQ(faces[0].points[0].x, 4);
    EXPECT_EQ(faces[2].points[0].x, 9);

    data.RemoveEntity(&entity);
    EXPECT_FALSE(data.GetIsValid()) << "a removed box invalidates";
    faces.clear();
    data.GetOverlappingPathFaces(faces, ABBox());
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces[0].points[0].x, 9);
    std::vector<OBBox> boxes;
    data.GetOverlappingBoxes(boxes, ABBox(Vec3(0, 0, 0), Vec3(10, 10, 10)));
    EXPECT_EQ(Centres(boxes), (std::vector<Vec3>{Vec3(2, 0, 0)}));

    // Removing an entity with nothing filed keeps the data valid; Clear keeps the boxes,
    // CleanForLoad drops them.
    data.Validate();
    data.RemoveEntity(&entity);
    EXPECT_TRUE(data.GetIsValid());
    data.Clear();
    boxes.clear();
    data.GetOverlappingBoxes(boxes, ABBox(Vec3(0, 0, 0), Vec3(10, 10, 10)));
    EXPECT_EQ(boxes.size(), 1u);
    data.CleanForLoad();
    boxes.clear();
    faces.clear();
    data.GetOverlappingBoxes(boxes, ABBox(Vec3(0, 0, 0), Vec3(10, 10, 10)));
    data.GetOverlappingPathFaces(faces, ABBox());
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(faces.empty());
}

// --- Buffers and what the chunk keeps of them ---

TEST(ImpassableData, BuffersAreCopiesAndOnlyTheTokenBufferIsWritten)
{
    ImpassableData data;
    data.PrimeForTerrain(2, 1);
    data.SetImpassable(1, 0, true);
    std::string token = "tok";
    data.SetTokBuffer(token.data(), int(token.size()));
    token[0] = 'X';
    EXPECT_EQ(Bytes(data.GetTokBuffer(), data.GetTokBufferLength()), "tok") << "the buffer is a copy";
    for (int i = 0; i < 3; ++i)
    {
        data.SetPathBuffer(i, "path", 4);
        data.SetCollisionBuffer(i, "collide", 7);
    }
    EXPECT_EQ(Bytes(data.GetPathBuffer(2), data.GetPathBufferLength(2)), "path");
    EXPECT_EQ(Bytes(data.GetCollisionBuffer(0), data.GetCollisionBufferLength(0)), "collide");
    // Indices other than 0, 1 and 2 are refused; an empty set empties.
    data.SetPathBuffer(3, "x", 1);
    data.SetCollisionBuffer(-1, "x", 1);
    EXPECT_EQ(data.GetPathBuffer(3), nullptr);
    EXPECT_EQ(data.GetCollisionBufferLength(-1), 0);
    data.SetCollisionBuffer(1, nullptr, 5);
    EXPECT_EQ(data.GetCollisionBufferLength(1), 0);

    std::vector<uint8_t> expected;
    for (int32_t value : {116, 2, 0, 1, 2})
    {
        Put(expected, value);
    }
    expected.push_back(0);
    expected.push_back(1);
    for (int32_t value : {0, 7, 3})
    {
        Put(expected, value);
    }
    expected.insert(expected.end(), {'t', 'o', 'k'});
    PutEmptyBuffers(expected);
    ASSERT_EQ(Saved(data), expected);

    ImpassableData again;
    ASSERT_TRUE(LoadBytes(again, expected));
    EXPECT_TRUE(again.GetImpassable(1, 0));
    EXPECT_FALSE(again.GetImpassable(0, 0));
    EXPECT_EQ(Bytes(again.GetTokBuffer(), again.GetTokBufferLength()), "tok");
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(again.GetPathBufferLength(i), 0);
        EXPECT_EQ(again.GetCollisionBuffer(i), nullptr);
    }
    data.Clear();
    EXPECT_EQ(data.GetTokBuffer(), nullptr);
    EXPECT_EQ(data.GetPathBufferLength(0), 0);
}

TEST(ImpassableData, AGridLevelsSizesStillGiveAChunkThatReadsBack)
{
    // A terrain grid primed first, then the cell volume at other sizes: the flat grid no
    // longer matches width x depth, so the chunk goes out without it rather than unreadable.
    ImpassableData data;
    data.PrimeForTerrain(2, 2);
    data.PrimeForGrid(3, 1, 3);
    ImpassableData again;
    ASSERT_TRUE(LoadBytes(again, Saved(data)));
    EXPECT_EQ(again.GetWidth(), 3);
    EXPECT_EQ(again.GetImpassableBuffer(), nullptr);
    EXPECT_TRUE(again.GetImpassable(0, 0));
}

TEST(ImpassableData, KeepsTheRegionFactsItsUsersGiveIt)
{
    ImpassableData data;
    EXPECT_EQ(data.GetRegion(), nullptr);
    EXPECT_EQ(data.GetRegionHint(), -1);
    EXPECT_EQ(data.GetBoundingBox().halfExtents, Vec3(1, 1, 1));
    EXPECT_EQ(data.GetImpassableBuffer(), nullptr);
    data.RecalculateRegionBox(); // without a region: nothing to do
    {
        // A region takes its level's box; a stand-alone region's level is an empty space whose
        // box is flat, unlike the region's own.
        test::CapturingEngine engine;
        Region region(ABBox(Vec3(), Vec3(3, 3, 3)));
        const ABBox levelBox = region.GetLevelPtr()->GetBoundingBox();
        ASSERT_NE(levelBox.halfExtents, region.GetBoundingBox().halfExtents);
        data.SetRegion(&region);
        data.RecalculateRegionBox();
        EXPECT_EQ(region.GetBoundingBox().center, levelBox.center);
        EXPECT_EQ(region.GetBoundingBox().halfExtents, levelBox.halfExtents);
        EXPECT_EQ(data.GetRegion(), &region);
        data.SetRegion(nullptr);
    }
    data.SetRegionHint(12);
    data.SetOffset(IntVec3(1, 2, 3));
    data.SetBoundingBox(ABBox(Vec3(4, 5, 6), Vec3(7, 8, 9)));
    EXPECT_EQ(data.GetRegionHint(), 12);
    EXPECT_EQ(data.GetOffset().z, 3);
    EXPECT_EQ(data.GetBoundingBox().center, Vec3(4, 5, 6));
    data.PrimeForTerrain(2, 1);
    data.SetImpassable(0, 0, true);
    data.Lock();
    const uint8_t* cells = data.GetImpassableBuffer();
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells[0], 1);
    EXPECT_EQ(cells[1], 0);
    data.Unlock();
}

} // namespace
