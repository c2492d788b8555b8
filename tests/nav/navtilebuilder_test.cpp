// The navigation blob of a box: its stored header, the highest walkable surface of a column,
// blocked solids winning over ground, and the boxes it refuses.
#include "nav/navtilebuilder.h"

#include "engine/math/obbox.h"
#include "nav/navmesh.h"
#include "nav/navmeshbuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace GAME;

namespace
{

struct Blob
{
    int result = 0;
    std::vector<uint8_t> bytes;
    bool made = false;

    template <class T> T At(size_t offset) const
    {
        T value{};
        std::memcpy(&value, bytes.data() + offset, sizeof value);
        return value;
    }
    uint32_t Width() const { return At<uint32_t>(24); }
    uint8_t Kind(uint32_t x, uint32_t z) const
    {
        return bytes[NavTileBuilder::kHeaderSize + z * Width() + x];
    }
    float Height(uint32_t x, uint32_t z) const
    {
        const size_t cells = size_t(Width()) * At<uint32_t>(28);
        return At<float>(NavTileBuilder::kHeaderSize + cells + (z * Width() + x) * sizeof(float));
    }
};

Blob Build(const Vec3& lo, const Vec3& hi, const std::vector<NavMesh*>& meshes,
           const std::vector<OBBox>& boxes)
{
    Blob blob;
    void* data = reinterpret_cast<void*>(1);
    unsigned size = 7;
    NavTileBuilder builder;
    blob.result = builder.BuildPathingData(lo, hi, meshes, boxes, {}, {}, data, size);
    if (blob.result == NavTileBuilder::kSuccess && data != nullptr)
    {
        blob.made = true;
        blob.bytes.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        delete[] static_cast<uint8_t*>(data);
    }
    else if (blob.result == NavTileBuilder::kSuccess)
    {
        EXPECT_EQ(size, 0u);
    }
    else
    {
        EXPECT_EQ(data, reinterpret_cast<void*>(1)) << "a failed build writes no output";
        EXPECT_EQ(size, 7u);
    }
    return blob;
}

std::unique_ptr<NavMesh> Quad(const Vec3& centre, float half)
{
    NavMeshBuilder builder;
    builder.AddQuadXZ(centre, half);
    NavMesh* mesh = nullptr;
    EXPECT_TRUE(builder.CreateNavMesh(mesh));
    return std::unique_ptr<NavMesh>(mesh);
}

} // namespace

TEST(NavTileBuilder, ColumnsKeepTheHighestWalkableSurfaceAndSolidsBlockThem)
{
    // A 4 x 4 ground at y 0, a 1 x 1 ledge at y 2 over its corner, and a crate beside it.
    const auto ground = Quad(Vec3(2, 0, 2), 2.0f);
    const auto ledge = Quad(Vec3(0.5f, 2, 0.5f), 0.5f);
    OBBox crate;
    crate.center = Vec3(3, 0.5f, 3);
    crate.halfExtents = Vec3(0.5f, 0.5f, 0.5f);
    const Blob blob = Build(Vec3(0, -1, 0), Vec3(4, 5, 4), {ground.get(), ledge.get()}, {crate});
    ASSERT_EQ(blob.result, NavTileBuilder::kSuccess);
    ASSERT_TRUE(blob.made);
    EXPECT_EQ(blob.At<uint32_t>(0), NavTileBuilder::kMagic);
    EXPECT_EQ(blob.At<uint32_t>(4), NavTileBuilder::kVersion);
    EXPECT_EQ(blob.At<float>(20), NavTileBuilder::kCellSize);
    EXPECT_EQ(blob.Width(), 8u);
    EXPECT_EQ(blob.At<uint32_t>(28), 8u);
    EXPECT_EQ(blob.bytes.size(), NavTileBuilder::kHeaderSize + 64u * 5u);
    struct Cell
    {
        uint32_t x, z;
        uint8_t kind;
        float height;
    };
    const Cell cells[] = {
        {0, 0, NavTileBuilder::kCellWalkable, 2.0f}, // under the ledge
        {1, 1, NavTileBuilder::kCellWalkable, 2.0f}, {2, 2, NavTileBuilder::kCellWalkable, 0.0f},
        {6, 6, NavTileBuilder::kCellBlocked, 0.0f}, // the crate
        {5, 5, NavTileBuilder::kCellBlocked, 0.0f},  {4, 6, NavTileBuilder::kCellWalkable, 0.0f},
    };
    for (const Cell& c : cells)
    {
        EXPECT_EQ(blob.Kind(c.x, c.z), c.kind) << c.x << "," << c.z;
        EXPECT_EQ(blob.Height(c.x, c.z), c.height) << c.x << "," << c.z;
    }
}

TEST(NavTileBuilder, BoxesWithoutAreaOrTooLargeBuildNothingAndNoGeometryBuildsNoBlob)
{
    const auto ground = Quad(Vec3(2, 0, 2), 2.0f);
    struct Case
    {
        const char* what;
        Vec3 lo, hi;
        int result;
    };
    const Case cases[] = {
        {"flat along x", Vec3(0, 0, 0), Vec3(0, 1, 4), NavTileBuilder::kNothingBuilt},
        {"inside out", Vec3(4, 0, 4), Vec3(0, 1, 0), NavTileBuilder::kNothingBuilt},
        {"unbounded", Vec3(0, 0, 0), Vec3(std::numeric_limits<float>::infinity(), 1, 4),
         NavTileBuilder::kNothingBuilt},
        {"too many cells", Vec3(0, 0, 0), Vec3(4096, 1, 4096), NavTileBuilder::kOutOfMemory},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Build(c.lo, c.hi, {ground.get()}, {}).result, c.result) << c.what;
    }
    const Blob empty = Build(Vec3(10, 0, 10), Vec3(12, 1, 12), {ground.get()}, {});
    EXPECT_EQ(empty.result, NavTileBuilder::kSuccess);
    EXPECT_FALSE(empty.made) << "no cell met any geometry";
}
