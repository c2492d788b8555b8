// The terrain's blocks, object space, bounds and ray test, through a flat editor terrain.
#include "terrain/terrain.h"
#include "terrain/terrainrt.h"

#include "engine/math/frustum.h"
#include "engine/math/intvec3.h"
#include "engine/math/mathconstants.h"
#include "engine/math/ray.h"
#include "lib/terrainrtwriter.h"
#include "physics/physicsengine2.h"
#include "physics/physicsengine2impl_bullet.h"
#include "terrainrecords.h"
#include "world/region.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// Neighbouring blocks share the samples on their common edge, so a full block has 10 samples for
// its 9 cells and the count is the cell count divided by 9, rounded up. 256 cells give 29 blocks,
// the last one holding 256 - 28 * 9 = 4 cells, which is 5 samples.
TEST(TerrainBase, BlocksCoverTheGridInStripsOfNineCells)
{
    struct Case
    {
        unsigned cellsX, cellsZ;
        unsigned blocksX, blocksZ;
        unsigned lastSamplesX, lastSamplesZ;
        float rootCenter; // g * 9 / 2 for the smallest power of two g covering the blocks
    };
    // The 16 x 32 row traced: 16 cells make 2 columns with 7 cells left for the last (8 samples),
    // 32 cells make 4 rows with 5 left (6 samples). The longer side needs g = 4, so the root is
    // centred at 4 * 9 / 2 = 18.
    const Case cases[] = {
        {256, 256, 29, 29, 5, 5, 144.0f}, // g = 32
        {16, 32, 2, 4, 8, 6, 18.0f},      // g = 4
        {9, 9, 1, 1, 10, 10, 4.5f},       // one full block, g = 1
        {10, 1, 2, 1, 2, 2, 9.0f},        // a last block of one cell
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.cellsX << " x " << c.cellsZ << " cells");
        Terrain terrain(nullptr);
        terrain.New(c.cellsX, c.cellsZ);
        EXPECT_EQ(terrain.GetNumXSamples(), c.cellsX + 1);
        EXPECT_EQ(terrain.GetNumYSamples(), c.cellsZ + 1);
        // These two stop the case on a mismatch, because the block lookups below take their
        // indices from the expected counts.
        ASSERT_EQ(terrain.NumXBlocks(), c.blocksX);
        ASSERT_EQ(terrain.NumYBlocks(), c.blocksZ);
        // With a single column the first block is also the last, so it has the last block's sample
        // count instead of the full 10.
        EXPECT_EQ(terrain.GetBlock(0, 0)->GetSamplesX(), c.blocksX > 1 ? 10u : c.lastSamplesX);
        const TerrainBlock* last = terrain.GetBlock(c.blocksX - 1, c.blocksZ - 1);
        EXPECT_EQ(last->GetSamplesX(), c.lastSamplesX);
        EXPECT_EQ(last->GetSamplesZ(), c.lastSamplesZ);
        // The last block's box spans its own samples only.
        EXPECT_FLOAT_EQ(last->GetBoundingBox().halfExtents.x, (float(c.lastSamplesX) - 1.0f) * 0.5f);
        // The centre is the block's first sample plus half its cells: for 256 cells, 9 * 28 + 2 =
        // 254. A last block treated as full would be centred at 256.5, beyond the grid.
        EXPECT_FLOAT_EQ(last->GetBoundingBox().center.x,
                        float(9 * (c.blocksX - 1)) + (float(c.lastSamplesX) - 1.0f) * 0.5f);
        // An index one past the last column answers null rather than wrapping into the next row.
        EXPECT_EQ(terrain.GetBlock(c.blocksX, 0), nullptr);
        const TerrainBase::ObjectSpace* space = terrain.GetObjectSpace();
        ASSERT_NE(space, nullptr);
        EXPECT_EQ(space->GetItemCount(), int(c.blocksX * c.blocksZ));
        EXPECT_FLOAT_EQ(space->GetRoot()->box.center.x, c.rootCenter);
        // The root's box is loose: 9 percent larger than half the width of its g by g blocks, for
        // example 18 * 1.09 = 19.62. The placement tests below rely on this figure.
        EXPECT_FLOAT_EQ(space->GetRoot()->box.halfExtents.z, c.rootCenter * 1.09f);
        // Every block is reachable once through the space.
        mem::vector<TerrainObject*> all;
        space->GetAllReserved(all);
        EXPECT_EQ(all.size(), size_t(c.blocksX * c.blocksZ));
    }
}

// The bounds follow the cells, not the wider root of the object space: for 16 x 32 cells the root
// is centred at 18 in both axes, while the terrain's box ends at x = 16 and z = 32.
TEST(TerrainBase, BoundsSpanTheCellsAndFallBackWithoutBlocks)
{
    Terrain terrain(nullptr);
    terrain.New(16, 32);
    const ABBox box = terrain.GetBoundingBox();
    EXPECT_EQ(box.center, Vec3(8.0f, 0.0f, 16.0f)) << "flat at height 0";
    EXPECT_EQ(box.halfExtents, Vec3(8.0f, 0.0f, 16.0f));
    // z = 40 lies past the last sample at 32, so the lookup is moved to the edge instead of
    // reading outside the heights.
    EXPECT_FLOAT_EQ(terrain.GetHeightInterpolated(3.5f, 40.0f), 0.0f) << "clamped onto the grid";
    EXPECT_EQ(terrain.GetNormalInterpolated(3.5f, 7.25f), Vec3(0.0f, 1.0f, 0.0f));

    terrain.Unload();
    EXPECT_EQ(terrain.GetObjectSpace(), nullptr);
    EXPECT_EQ(terrain.NumXBlocks(), 0u);
    // Without blocks there are no heights to measure, and the box falls back to a fixed vertical
    // range from 0 to 24.
    const ABBox empty = terrain.GetBoundingBox();
    EXPECT_FLOAT_EQ(empty.center.y, 12.0f);
    EXPECT_FLOAT_EQ(empty.halfExtents.y, 12.0f);
    Intersection hit;
    // The stale distance shows that a query with nothing to hit still overwrites the caller's
    // value.
    hit.distance = 3.0f;
    terrain.GetIntersection(Ray(Vec3(2, 5, 2), Vec3(0, -1, 0)), hit, kNoPhysicsSurface, kInfinity);
    EXPECT_EQ(hit.distance, kInfinity) << "no blocks, no hit";
    EXPECT_EQ(hit.surface, kNoPhysicsSurface);
}

// A face answers a ray that runs against its upward normal. Rays from below, along the surface or
// away from it report +infinity, which is how a miss is told from a hit.
TEST(TerrainBase, RaysHitTheSurfaceFromAboveOnly)
{
    Terrain terrain(nullptr);
    terrain.New(20, 20);
    struct Case
    {
        const char* what;
        Vec3 origin, direction;
        float limit;
        float distance; // +infinity for a miss
    };
    // Distances count multiples of the direction as given, not metres along a unit vector: the
    // slanted ray from (18, 2, 19) along (1, -1, 0) lands at (20, 0, 19) after 2 steps, exactly on
    // the grid's far edge. Sample (9, 9) belongs to four blocks, so that ray must not slip between
    // them.
    const Case cases[] = {
        {"straight down onto a cell", {3.5f, 10.0f, 4.25f}, {0, -1, 0}, kInfinity, 10.0f},
        {"down onto a block edge sample", {9.0f, 4.0f, 9.0f}, {0, -1, 0}, kInfinity, 4.0f},
        {"slanted into the last block", {18.0f, 2.0f, 19.0f}, {1, -1, 0}, kInfinity, 2.0f},
        {"from below", {3.5f, -5.0f, 4.25f}, {0, 1, 0}, kInfinity, kInfinity},
        {"along the surface", {3.5f, 0.0f, 4.25f}, {1, 0, 0}, kInfinity, kInfinity},
        {"upward from above", {3.5f, 2.0f, 4.25f}, {0, 1, 0}, kInfinity, kInfinity},
        {"outside the grid", {25.0f, 10.0f, 4.0f}, {0, -1, 0}, kInfinity, kInfinity},
        {"beyond the limit", {3.5f, 10.0f, 4.25f}, {0, -1, 0}, 5.0f, kInfinity},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Ray ray(c.origin, c.direction);
        Intersection hit;
        terrain.GetIntersection(ray, hit, kNoPhysicsSurface, c.limit);
        EXPECT_FLOAT_EQ(hit.distance, c.distance);
        // A miss has no point to compare, and infinity times a zero direction component would make
        // the expected point NaN.
        if (c.distance != kInfinity)
        {
            const Vec3 expected = c.origin + c.direction * c.distance;
            EXPECT_NEAR(hit.point.x, expected.x, 1e-5f);
            EXPECT_NEAR(hit.point.y, 0.0f, 1e-5f);
            EXPECT_NEAR(hit.point.z, expected.z, 1e-5f);
        }
    }
}

// Both forms are used here before a grid exists, so these calls must cope with a terrain that has
// no samples or blocks. The editor form reports its render data as loaded even then; the run-time
// form does not.
TEST(TerrainBase, TheKindsReportTheirTypeAndTheRunTimeFormRefusesToLoad)
{
    Terrain editable(nullptr);
    TerrainRT runTime(nullptr);
    EXPECT_EQ(editable.GetTerainType(), TerrainBase::kTerrainEditable);
    EXPECT_EQ(runTime.GetTerainType(), TerrainBase::kTerrainRunTime);
    EXPECT_TRUE(editable.LoadRenderData());
    // Nothing loaded: no objects, no hit, no render data.
    EXPECT_FALSE(runTime.LoadRenderData());
    Intersection hit;
    runTime.GetIntersection(Ray(Vec3(1, 1, 1), Vec3(0, -1, 0)), hit, kNoPhysicsSurface, kInfinity);
    EXPECT_EQ(hit.distance, kInfinity);
    EXPECT_FLOAT_EQ(runTime.GetHeightInterpolated(1.0f, 1.0f), 0.0f);
}

// A ground filled directly from a height function, answering through the base's own arithmetic;
// it opens the base's protected object-space operations to the tests.
class Ground : public TerrainBase
{
public:
    using HeightFunction = std::function<float(unsigned, unsigned)>;

    // The order matters: the sample counts size the heights, and the heights must be complete
    // before InitializeBlocks, since the blocks' boxes are taken from them. Virtual calls made
    // there reach this class's overrides because its members already exist once the constructor
    // body runs.
    Ground(unsigned samplesX, unsigned samplesZ, const HeightFunction& height, Region* region = nullptr)
        : TerrainBase(kTerrainRunTime, region)
    {
        SetNumSamples(samplesX, samplesZ);
        mHeights.resize(size_t(samplesX) * samplesZ);
        for (unsigned z = 0; z < samplesZ; ++z)
        {
            for (unsigned x = 0; x < samplesX; ++x)
            {
                // Heights are stored row by row along x, the layout GetHeight reads back. The
                // size_t cast keeps the product from being computed in unsigned.
                mHeights[size_t(z) * samplesX + x] = height(x, z);
            }
        }
        InitializeBlocks(true);
    }
    // Unloading happens here, while the overrides and members still exist. From the base
    // destructor a virtual call such as DestroyMapGeometry would no longer reach this class.
    ~Ground() override { Unload(); }

    // The cell ranges pass straight to the base's walk, which also reports the cell that was hit.
    // Declaring this overload hides the base's other GetIntersection forms, so they are brought
    // back below.
    void GetIntersection(const Ray& ray, int x0, int z0, int x1, int z1, Intersection& out, int& cellX,
                         int& cellZ) const override
    {
        IntersectCells(ray, x0, z0, x1, z1, out, cellX, cellZ);
    }
    using TerrainBase::GetIntersection;
    bool Load(BinaryReader&, int) override { return false; }
    bool LoadRenderData() override { return false; }
    float GetHeightInterpolated(float x, float z) const override { return InterpolateHeight(x, z); }
    // The index is not checked: x and z must be below the sample counts. Clamping of positions
    // outside the grid belongs to the interpolating calls.
    float GetHeight(unsigned x, unsigned z) const override { return mHeights[z * GetNumXSamples() + x]; }
    Vec3 GetFastNormal(unsigned x, unsigned z) const override { return FastNormal(x, z); }
    Vec3 GetNormalInterpolated(float x, float z) const override { return InterpolateNormal(x, z); }
    void CreateMapGeometry() override { ++mapGeometries; }
    void DestroyMapGeometry() override { --mapGeometries; }

    using TerrainBase::AddObjectToSpace;
    using TerrainBase::GetAllObjects;
    using TerrainBase::GetFaceIntersection;
    using TerrainBase::GetObjectsInFrustum;
    using TerrainBase::IsPointInFace;
    using TerrainBase::RemoveObjectFromSpace;
    using TerrainBase::UnloadOldObjects;
    using TerrainBase::UpdateObjectInSpace;

    // Goes up with each creation and down with each destruction, so 1 means one live set of map
    // geometry and 0 means that creations and destructions balance.
    int mapGeometries = 0;

private:
    std::vector<float> mHeights;
};

float Flat(unsigned, unsigned)
{
    return 0.0f;
}

// An object of the space with a box of its own and a fixed ray answer.
class Marker : public TerrainObject
{
public:
    Marker(const Vec3& center, const Vec3& halfExtents, float hitDistance = kInfinity,
           bool intersectable = true)
        : mHitDistance(hitDistance), mIntersectable(intersectable)
    {
        Move(center, halfExtents);
    }
    // Changes the box alone. An object already in a space stays linked to its old node until
    // UpdateObjectInSpace is called.
    void Move(const Vec3& center, const Vec3& halfExtents) { mBox = ABBox(center, halfExtents); }
    // The ray is ignored and the answer is written without comparing it to what the caller holds,
    // so keeping the nearest hit is left to the space's walk. Surface 7 lets a test recognise that
    // the whole hit came from this object.
    void GetIntersection(const Ray&, Intersection& out, PhysicsSurface, bool) override
    {
        out.distance = mHitDistance;
        out.surface = static_cast<PhysicsSurface>(7);
    }
    bool IsIntersectable() override { return mIntersectable; }

private:
    float mHitDistance;
    bool mIntersectable;
};

// Counts the given node and everything below it. The node itself must not be null, while absent
// children count as 0. Comparing totals before and after shows whether removal pruned the nodes an
// insertion made.
int CountNodes(const TerrainBase::ObjectNode* node)
{
    int count = 1;
    for (const TerrainBase::ObjectNode* child : node->children)
    {
        count += child != nullptr ? CountNodes(child) : 0;
    }
    return count;
}

bool Contains(const mem::vector<TerrainObject*>& objects, const TerrainObject* object)
{
    return std::find(objects.begin(), objects.end(), object) != objects.end();
}

// An object goes down while a child's loose box can still hold it, to depth 8 at most. Removal has
// to undo this completely: the item count and the number of nodes return to what the blocks alone
// need.
TEST(TerrainBase, ObjectsSinkToTheQuadrantThatHoldsThemAndLeaveNoEmptyNodes)
{
    Ground ground(17, 33, Flat);
    TerrainBase::ObjectSpace* space = ground.GetObjectSpace();
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(ground.mapGeometries, 1) << "blocks were initialised with their map geometry";
    // Taken after the blocks are in, so it counts the nodes they keep alive.
    const int nodesBefore = CountNodes(space->GetRoot());
    struct Case
    {
        const char* what;
        Vec3 center, halfExtents;
        int depth;
    };
    // The root spans 18 +- 19.62; a child's half extent is half its parent's.
    const Case cases[] = {
        {"wider than half the root's child stays at the root", {18, 0, 18}, {10, 1, 1}, 0},
        {"a point sinks no deeper than depth 8", {3.3f, 0, 5.1f}, {0.001f, 0.001f, 0.001f}, 8},
        {"a point on the root centre goes to the low side", {18, 0, 18}, {0.001f, 0.001f, 0.001f}, 8},
        {"one quadrant's worth sinks one level", {9.0f, 0, 9.0f}, {9.0f, 1, 9.0f}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Marker marker(c.center, c.halfExtents);
        const int count = space->GetItemCount();
        ground.AddObjectToSpace(&marker);
        ASSERT_NE(marker.GetSpaceNode(), nullptr);
        EXPECT_EQ(marker.GetSpaceNode()->depth, c.depth);
        EXPECT_EQ(space->GetItemCount(), count + 1);
        // The node's loose box holds the object in x and z.
        const ABBox& node = marker.GetSpaceNode()->box;
        EXPECT_LE(node.center.x - node.halfExtents.x, c.center.x - c.halfExtents.x);
        EXPECT_GE(node.center.z + node.halfExtents.z, c.center.z + c.halfExtents.z);
        // Picks the point lying exactly on the root's centre line. The tie goes to the low side,
        // so its node's centre must be below 18; the wide object at the same place has depth 0 and
        // is left out.
        if (c.depth > 0 && c.center.x == 18.0f)
        {
            EXPECT_LT(node.center.x, 18.0f);
        }
        ground.RemoveObjectFromSpace(&marker);
        EXPECT_EQ(marker.GetSpaceNode(), nullptr);
        EXPECT_EQ(space->GetItemCount(), count);
        EXPECT_EQ(CountNodes(space->GetRoot()), nodesBefore) << "the object's own nodes are pruned";
        // The node pointer is already null here, so the second call must leave the count alone
        // rather than lower it again.
        ground.RemoveObjectFromSpace(&marker);
        EXPECT_EQ(space->GetItemCount(), count) << "removing twice changes nothing";
    }
}

// Updating an object has two paths: one that has left its node is placed again from above, and one
// that still fits but has become smaller sinks from where it is. In both the item count must stay
// the same.
TEST(TerrainBase, AMovedObjectIsRePlacedAndNodesGrowToItsHeight)
{
    Ground ground(33, 33, Flat);
    TerrainBase::ObjectSpace* space = ground.GetObjectSpace();
    Marker marker(Vec3(3, 0, 3), Vec3(0.5f, 0.5f, 0.5f));
    ground.AddObjectToSpace(&marker);
    const int count = space->GetItemCount();
    ASSERT_NE(marker.GetSpaceNode(), nullptr);
    const int deepDepth = marker.GetSpaceNode()->depth;

    // Across the ground and high up: out of its node, in again at the root.
    marker.Move(Vec3(29, 40, 28), Vec3(0.5f, 2.0f, 0.5f));
    ground.UpdateObjectInSpace(&marker);
    EXPECT_EQ(space->GetItemCount(), count);
    mem::vector<TerrainObject*> found;
    ground.GetObjectsInBox(found, ABBox(Vec3(29, 40, 28), Vec3(1, 1, 1)));
    // The blocks lie flat at height 0 and the query covers y from 39 to 41, so the marker must be
    // the sole answer.
    EXPECT_EQ(found, mem::vector<TerrainObject*>{&marker});
    found.clear();
    // This box still meets the ground block under the old place, so the list need not be empty; it
    // must merely lack the marker.
    ground.GetObjectsInBox(found, ABBox(Vec3(3, 0, 3), Vec3(0.2f, 0.2f, 0.2f)));
    EXPECT_FALSE(Contains(found, &marker)) << "nothing left at the old place";
    // Its node now holds the new place (the old node may have been pruned and its memory
    // reused, so the node is judged by its box, not its address).
    const TerrainBase::ObjectNode* moved = marker.GetSpaceNode();
    ASSERT_NE(moved, nullptr);
    EXPECT_LE(std::fabs(moved->box.center.x - 29.0f), moved->box.halfExtents.x);
    EXPECT_LE(std::fabs(moved->box.center.z - 28.0f), moved->box.halfExtents.z);
    EXPECT_LT(moved->depth, deepDepth);
    // Every node on the way up covers the object's height, so the ground's box does too.
    for (const TerrainBase::ObjectNode* node = marker.GetSpaceNode(); node != nullptr; node = node->parent)
    {
        EXPECT_GE(node->box.center.y + node->box.halfExtents.y, 42.0f) << "depth " << node->depth;
    }
    const ABBox bounds = ground.GetBoundingBox();
    EXPECT_FLOAT_EQ(bounds.center.y + bounds.halfExtents.y, 42.0f);
    // Heights grow when objects arrive but do not shrink when they leave: the marker's first box
    // reached down to 0 - 0.5, and that stays in the bounds.
    EXPECT_FLOAT_EQ(bounds.center.y - bounds.halfExtents.y, -0.5f) << "loose bounds keep the first place";

    // A smaller box inside its node sinks further from there.
    const int depth = marker.GetSpaceNode()->depth;
    marker.Move(Vec3(29, 40, 28), Vec3(0.01f, 0.01f, 0.01f));
    ground.UpdateObjectInSpace(&marker);
    EXPECT_GT(marker.GetSpaceNode()->depth, depth);
    // The marker is declared after the ground and is therefore destroyed first, so it leaves the
    // space while both still exist.
    ground.RemoveObjectFromSpace(&marker);
}

// A block's box is halved before adding, as boxes are everywhere: heights near the float range on
// both sides of one block give a finite box, which the ground's box then takes in.
TEST(TerrainBase, ABlockOfHeightsNearTheFloatRangeHasAFiniteBox)
{
    const struct
    {
        const char* what;
        float high;
        float low;
    } cases[] = {
        {"both sides of the float range", 3e38f, -3e38f},
        {"the top of the float range", FLT_MAX, FLT_MAX},
        {"the bottom of the float range", -FLT_MAX, -3e38f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Ground ground(10, 10,
                      [&c](unsigned x, unsigned z) {
                          // One sample carries the high value, the whole column x = 7 the low one,
                          // and the rest stay at 0. Zero therefore takes part in the expected
                          // extremes, as in the second row, where the box runs from 0 to FLT_MAX.
                          return x == 2 && z == 3 ? c.high : x == 7 ? c.low : 0.0f;
                      });
        const ABBox block = ground.GetBlock(0, 0)->GetBoundingBox();
        ASSERT_TRUE(block.IsFinite());
        // Exact comparison is possible because halving a float of this size loses no bits, so
        // centre plus half extent gives the extreme back.
        EXPECT_EQ(block.GetMax().y, std::max({c.high, c.low, 0.0f}));
        EXPECT_EQ(block.GetMin().y, std::min({c.high, c.low, 0.0f}));
        EXPECT_EQ(block.center.x, 4.5f);
        EXPECT_EQ(block.halfExtents.z, 4.5f);
        const ABBox bounds = ground.GetBoundingBox();
        ASSERT_TRUE(bounds.IsFinite());
        // The ground's box may be looser than its block's, but it must not cut it off.
        EXPECT_GE(bounds.GetMax().y, block.GetMax().y);
        EXPECT_LE(bounds.GetMin().y, block.GetMin().y);
    }
}

// The floating marker raises the root's box to y = 31, so the node boxes cannot by themselves rule
// out a query over low ground. The objects' own boxes have to be tested in height too.
TEST(TerrainBase, BoxQueriesTestObjectsOnAllThreeAxes)
{
    // Heights rise with x: block column 0 lies from 0 to 9, column 1 from 9 to 16.
    Ground ground(17, 17, [](unsigned x, unsigned) { return float(x); });
    Marker floating(Vec3(4, 30, 4), Vec3(1, 1, 1));
    ground.AddObjectToSpace(&floating);
    TerrainBlock* low = ground.GetBlock(0, 0);
    TerrainBlock* lowFar = ground.GetBlock(0, 1);
    TerrainBlock* high = ground.GetBlock(1, 0);
    struct Case
    {
        const char* what;
        ABBox box;
        std::vector<TerrainObject*> expected;
    };
    // The third box spans x 0 to 8, y 11.5 to 12.5 and z 8 to 16. It overlaps the far block of
    // column 0 in x and z, but that column's heights end at 9, so height alone rejects it. The
    // second box straddles x = 9, where both columns own the samples.
    const Case cases[] = {
        {"inside one block", ABBox(Vec3(3, 3, 3), Vec3(0.5f, 0.5f, 0.5f)), {low}},
        {"on the shared edge samples", ABBox(Vec3(9, 9, 2), Vec3(0.1f, 0.1f, 0.1f)), {low, high}},
        {"above the heights of the low column", ABBox(Vec3(4, 12, 12), Vec3(4, 0.5f, 4)), {}},
        {"the floating object only", ABBox(Vec3(4, 30, 4), Vec3(0.5f, 0.5f, 0.5f)), {&floating}},
        {"a column", ABBox(Vec3(4, 4, 8), Vec3(1, 1, 7)), {low, lowFar}},
        {"beside the ground", ABBox(Vec3(-5, 0, 4), Vec3(1, 1, 1)), {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        mem::vector<TerrainObject*> found;
        ground.GetObjectsInBox(found, c.box);
        // The order in which the space lists its objects is not part of the contract, so both
        // sides are sorted by address before comparing.
        std::vector<TerrainObject*> sorted(found.begin(), found.end());
        std::sort(sorted.begin(), sorted.end());
        std::vector<TerrainObject*> expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted, expected);
    }
    ground.RemoveObjectFromSpace(&floating);
}

// The slab lo <= x <= hi, lo <= z <= hi as four inward planes.
Frustum Slab(float loX, float hiX, float loZ, float hiZ)
{
    Frustum frustum;
    frustum.AddPlane(Plane(Vec3(1, 0, 0), -loX));
    frustum.AddPlane(Plane(Vec3(-1, 0, 0), hiX));
    frustum.AddPlane(Plane(Vec3(0, 0, 1), -loZ));
    frustum.AddPlane(Plane(Vec3(0, 0, -1), hiZ));
    return frustum;
}

// Several frusta are answered in one list without repeats, and flags[i] tells whether the first
// frustum sees out[i]. The flags follow the first entry even if it has no planes, in which case
// they are false.
TEST(TerrainBase, FrustumQueriesListEachObjectOnceAndFlagTheFirstFrustums)
{
    Ground ground(28, 10, Flat); // one row of three blocks: x 0..9, 9..18, 18..27
    TerrainObject* a = ground.GetBlock(0, 0);
    TerrainObject* b = ground.GetBlock(1, 0);
    // This block starts at x = 18 while the wider slab ends at 13, so it appears in no expected
    // list.
    TerrainObject* c = ground.GetBlock(2, 0);
    const Frustum first = Slab(1, 8, 1, 8);
    const Frustum second = Slab(2, 13, 1, 8);
    const Frustum empty;
    struct Case
    {
        const char* what;
        std::vector<Frustum> frusta;
        std::vector<TerrainObject*> expected;
        std::vector<bool> flags;
    };
    // In the second row the first slab covers x 1 to 8 and meets block a alone, while the second
    // reaches 13 and adds b. Both are listed, but b came from the second frustum and its flag is
    // false.
    const std::vector<Case> cases = {
        {"one frustum flags all", {second}, {a, b}, {true, true}},
        {"the second frustum's own object is not flagged", {first, second}, {a, b}, {true, false}},
        {"a frustum without planes is skipped", {empty, second}, {a, b}, {false, false}},
        {"both see the same objects once", {second, second, first}, {a, b}, {true, true}},
        {"one without planes answers nothing", {empty}, {}, {}},
    };
    (void)c;
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        mem::vector<TerrainObject*> out;
        // Filled with true and longer than the answers, so that flags the query failed to clear or
        // resize would show up.
        std::vector<bool> flags(5, true);
        ground.GetObjectsInFrustum(out, k.frusta.data(), unsigned(k.frusta.size()), &flags);
        // Each object is paired with its flag before sorting, since sorting the objects alone
        // would lose which flag belongs to which.
        std::vector<std::pair<TerrainObject*, bool>> got;
        for (size_t i = 0; i < out.size(); ++i)
        {
            got.emplace_back(out[i], i < flags.size() && flags[i]);
        }
        std::vector<std::pair<TerrainObject*, bool>> expected;
        for (size_t i = 0; i < k.expected.size(); ++i)
        {
            expected.emplace_back(k.expected[i], k.flags[i]);
        }
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected);
        // Leaves out the row with a single planeless frustum and no answers, where the size of the
        // flags is not laid down.
        if (k.frusta.size() > 1 || !k.expected.empty())
        {
            EXPECT_EQ(flags.size(), out.size());
        }
    }
    // No frusta: nothing, and the flags are left alone.
    mem::vector<TerrainObject*> out;
    // With a count of 0 the query returns before touching the flags, unlike the planeless case, so
    // the three old values must survive.
    std::vector<bool> flags(3, true);
    ground.GetObjectsInFrustum(out, &first, 0, &flags);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(flags, std::vector<bool>(3, true));
}

TEST(TerrainBase, PlanesSharingAMaskBitBothKeepCutting)
{
    // Planes 0 and 32 share bit 0: the root lies inside plane 0, but plane 32 still cuts the
    // ground at x = 4, so only the first block column passes.
    Ground ground(28, 10, Flat);
    Frustum frustum;
    // Fills indices 0 to 31, so the next plane gets index 32, which wraps to bit 0 in a 32-bit
    // mask. Marking plane 0 as settled at the root must not switch off plane 32 with it.
    for (int i = 0; i < 32; ++i)
    {
        frustum.AddPlane(Plane(Vec3(0, 1, 0), 1000.0f)); // y >= -1000 holds everything
    }
    frustum.AddPlane(Plane(Vec3(-1, 0, 0), 4.0f)); // x <= 4
    mem::vector<TerrainObject*> out;
    // A null flags pointer is allowed when the caller does not need them. Block 0 spans x 0 to 9
    // and is kept although the plane cuts through it; block 1 starts at 9, wholly outside.
    ground.GetObjectsInFrustum(out, &frustum, 1, nullptr);
    EXPECT_EQ(out, mem::vector<TerrainObject*>{ground.GetBlock(0, 0)});
}

// The walk has three reasons to pass over an object: it is not intersectable, it is the excluded
// one, or its hit is not nearer than the limit. Among the rest the smallest distance wins,
// whatever order they are visited in.
TEST(TerrainBase, TheRayWalkSkipsWhatItMustAndKeepsTheNearestHit)
{
    Ground ground(17, 17, Flat);
    const Ray down(Vec3(4.5f, 10.0f, 4.5f), Vec3(0, -1, 0));
    Marker nearer(Vec3(4.5f, 5, 4.5f), Vec3(1, 1, 1), 4.0f);
    Marker hidden(Vec3(4.5f, 8, 4.5f), Vec3(1, 1, 1), 1.0f, false);
    ground.AddObjectToSpace(&nearer);
    ground.AddObjectToSpace(&hidden);
    const TerrainBase::ObjectSpace* space = ground.GetObjectSpace();
    struct Case
    {
        const char* what;
        const TerrainObject* excluded;
        float limit;
        float distance;
        const TerrainObject* answer;
    };
    // Without exclusions the candidates are the marker at 4 and the ground at 10; the hidden
    // marker's 1 would win if it were asked. With limit 3 neither 4 nor 10 qualifies, so the
    // distance stays infinite and the answer is null.
    const Case cases[] = {
        {"the nearer object wins over the ground, the non-intersectable one is skipped", nullptr, kInfinity,
         4.0f, &nearer},
        {"an excluded object lets the ground answer", &nearer, kInfinity, 10.0f, ground.GetBlock(0, 0)},
        {"nothing nearer than the limit", nullptr, 3.0f, kInfinity, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Intersection hit;
        hit.distance = kInfinity;
        const TerrainObject* answer = space->GetIntersection(space->GetRoot(), down, hit, kNoPhysicsSurface,
                                                             c.limit, c.excluded, false);
        EXPECT_FLOAT_EQ(hit.distance, c.distance);
        EXPECT_EQ(answer, c.answer);
    }
    // The base's query starts from +infinity and surface 100 and copies the whole hit.
    Intersection hit;
    // A leftover 0.5 is nearer than the real hit at 4. If the query used it as its starting point,
    // the marker would be missed.
    hit.distance = 0.5f;
    ground.GetIntersection(down, hit, kNoPhysicsSurface, kInfinity);
    EXPECT_FLOAT_EQ(hit.distance, 4.0f);
    // The marker's own surface shows that the hit is copied as a whole and not just its distance.
    EXPECT_EQ(int(hit.surface), 7);
    ground.RemoveObjectFromSpace(&hidden);
    ground.RemoveObjectFromSpace(&nearer);
}

// The side that can be hit follows from the vertex order: for the slope (q - p) x (r - p) is (-1,
// 1, 0), which points up, and a hit needs a ray running against it. Seen from above this triangle
// covers the points with x <= z.
TEST(TerrainBase, TheTriangleTestHitsFacesFromAboveOnly)
{
    Ground ground(2, 2, Flat);
    // A slope rising with x, its vertices ordered as the ground orders its own.
    const Vec3 p(0, 0, 0), q(0, 0, 1), r(1, 1, 1);
    const TerrainBase::IntersectionFace slope{{p, q, r}, Plane(p, q, r)};
    const Vec3 f(1, 0, 1);
    const TerrainBase::IntersectionFace flat{{p, q, f}, Plane(p, q, f)};
    // A wall facing -x, whose normal's largest part is x.
    const Vec3 w0(2, 0, 0), w1(2, 1, 0), w2(2, 0, 1);
    const TerrainBase::IntersectionFace wall{{w0, w1, w2}, Plane(w0, w1, w2)};
    struct Case
    {
        const char* what;
        const TerrainBase::IntersectionFace& face;
        Vec3 origin, direction;
        float distance;
    };
    // On the slope the height equals x, so the first ray falls from 5 to 0.75. The ray at x = 0.9,
    // z = 0.2 has x > z and passes beside it. The one along the face is at right angles to the
    // normal, so it must miss without a division by zero spoiling the answer.
    const Case cases[] = {
        {"down onto the slope", slope, {0.75f, 5, 0.9f}, {0, -1, 0}, 5.0f - 0.75f},
        {"down onto an edge, edges included", flat, {0, 3, 0.5f}, {0, -1, 0}, 3.0f},
        {"down onto a corner", flat, {1, 3, 1}, {0, -1, 0}, 3.0f},
        {"down beside the triangle", slope, {0.9f, 5, 0.2f}, {0, -1, 0}, kInfinity},
        {"up from below", slope, {0.75f, -5, 0.9f}, {0, 1, 0}, kInfinity},
        {"along the face", slope, {-1, -1, 0.5f}, {0.7071068f, 0.7071068f, 0}, kInfinity},
        {"the wall from its front misses", wall, {0, 0.25f, 0.25f}, {1, 0, 0}, kInfinity},
        {"the wall from its back", wall, {4, 0.25f, 0.25f}, {-1, 0, 0}, 2.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_FLOAT_EQ(ground.GetFaceIntersection(c.face, Ray(c.origin, c.direction)), c.distance);
    }
    EXPECT_TRUE(ground.IsPointInFace(slope, Vec3(0, 0, 0.5f))) << "on an edge";
    // The point lies in the slope's plane, since y = x, but outside its edges because 0.5 > 0.2.
    // The plane alone is not enough.
    EXPECT_FALSE(ground.IsPointInFace(slope, Vec3(0.5f, 0.5f, 0.2f)));
    EXPECT_TRUE(ground.IsPointInFace(wall, Vec3(2, 0.5f, 0.5f)));
    // The wall's slanted edge is y + z = 1: the point before sums to 1 and counts as inside, this
    // one sums to 1.5.
    EXPECT_FALSE(ground.IsPointInFace(wall, Vec3(2, 0.75f, 0.75f)));
}

// Compares the cell walk, which visits just the cells along the ray, with a search over both
// triangles of all cells. Skipping a cell too many shows up as a distance that is too large.
TEST(TerrainBase, TheCellTestFindsWhatTestingEveryFaceFinds)
{
    // Rolling heights, so that rays graze hills and pass over valleys.
    Ground ground(33, 17,
                  [](unsigned x, unsigned z)
                  { return 3.0f * std::sin(float(x) * 0.7f) * std::cos(float(z) * 0.5f); });
    // The slow reference answer. Each cell is split along the diagonal from (x, z) to (x + 1, z +
    // 1), with vertices ordered so that both normals point up; another diagonal or order would
    // describe a different surface from the ground's.
    const auto everyFace = [&ground](const Ray& ray)
    {
        float nearest = kInfinity;
        for (unsigned z = 0; z + 1 < ground.GetNumYSamples(); ++z)
        {
            for (unsigned x = 0; x + 1 < ground.GetNumXSamples(); ++x)
            {
                const auto at = [&ground](unsigned sx, unsigned sz)
                { return Vec3(float(sx), ground.GetHeight(sx, sz), float(sz)); };
                const Vec3 p00 = at(x, z), p01 = at(x, z + 1), p11 = at(x + 1, z + 1), p10 = at(x + 1, z);
                const TerrainBase::IntersectionFace faces[2] = {{{p00, p01, p11}, Plane(p00, p01, p11)},
                                                                {{p11, p10, p00}, Plane(p11, p10, p00)}};
                for (const TerrainBase::IntersectionFace& face : faces)
                {
                    nearest =
                        std::min(nearest, ground.GetFaceIntersection(face, Ray(ray.origin, ray.direction)));
                }
            }
        }
        return nearest;
    };
    // A fixed seed, so that a failing ray can be found again by its index.
    std::mt19937 random(7);
    // Reaches 4 units past the grid's 0 to 32 in x, and after halving 2 units past its 0 to 16 in
    // z, so some rays start outside and enter the grid on their way down or miss it.
    std::uniform_real_distribution<float> place(-4.0f, 36.0f);
    std::uniform_real_distribution<float> lean(-1.0f, 1.0f);
    int hits = 0;
    for (int i = 0; i < 400; ++i)
    {
        // Steep and shallow rays, some along a grid axis or straight down.
        Vec3 direction(lean(random), -std::fabs(lean(random)) - 0.05f, lean(random));
        // A direction without a z part never crosses a cell border in z, which the walk has to
        // handle without dividing by it.
        if (i % 7 == 0)
        {
            direction.z = 0.0f;
        }
        // Comes after the axis case and overrides it where both apply, as for ray 0 or ray 77.
        // Straight down, the walk stays in one cell.
        if (i % 11 == 0)
        {
            direction = Vec3(0, -1, 0);
        }
        direction = direction * (1.0f / std::sqrt(Dot(direction, direction)));
        // Starts at height 6, above the highest crest of 3, so no ray begins under the surface.
        const Ray ray(Vec3(place(random), 6.0f, place(random) * 0.5f), direction);
        Intersection hit;
        int cellX = -1;
        int cellZ = -1;
        // The range names the first and last cell inclusively: 33 x 17 samples make 32 x 16 cells,
        // hence 31 and 15.
        ground.GetIntersection(ray, 0, 0, 31, 15, hit, cellX, cellZ);
        const float expected = everyFace(ray);
        // Exact equality is intended: the walk may choose fewer faces, but for the one that is hit
        // it must compute the very same distance.
        ASSERT_EQ(hit.distance, expected) << "ray " << i;
        hits += expected < kInfinity ? 1 : 0;
    }
    // Guards against a test that passes because both methods report nothing but misses.
    EXPECT_GT(hits, 100) << "the rays must mostly land";
}

// An object that journals the calls the terrain makes on it.
class JournalingMarker : public Marker
{
public:
    // The journal is held by reference and shared between markers, so it must outlive them;
    // entries from different objects then appear in the order of the calls.
    JournalingMarker(const Vec3& center, std::vector<std::string>& journal, const char* name)
        : Marker(center, Vec3(0.5f, 0.5f, 0.5f)), mJournal(journal), mName(name)
    {
    }
    void Update(TerrainBase*, int param) override
    {
        mJournal.push_back(mName + " update " + std::to_string(param));
    }
    void PreDeviceReset() override { mJournal.push_back(mName + " pre"); }
    void PostDeviceReset() override { mJournal.push_back(mName + " post"); }

private:
    std::vector<std::string>& mJournal;
    std::string mName;
};

// Updates go through the frustum query, so the marker at x = 22 is left out of a view ending at 8.
// Device resets ignore the view, because resources have to be released and restored out of sight
// as well.
TEST(TerrainBase, UpdatesReachTheObjectsInViewAndDeviceResetsReachEveryObject)
{
    Ground ground(28, 10, Flat);
    std::vector<std::string> journal;
    JournalingMarker seen(Vec3(4, 0, 4), journal, "seen");
    JournalingMarker unseen(Vec3(22, 0, 4), journal, "unseen");
    ground.AddObjectToSpace(&seen);
    ground.AddObjectToSpace(&unseen);

    const Frustum view = Slab(1, 8, 1, 8);
    ground.Update(&view, 1, 16);
    // With no frusta nothing is in view, so 17 must not appear in the journal.
    ground.Update(&view, 0, 17);
    EXPECT_EQ(journal, std::vector<std::string>{"seen update 16"});

    journal.clear();
    ground.PreDeviceReset();
    ground.PostDeviceReset();
    // Every object hears of the reset before any hears of its end.
    ASSERT_EQ(journal.size(), 4u);
    // The comparison ranks an entry ending in pre before one ending in post and treats the rest as
    // equal, so the check fails as soon as a pre directly follows a post. The order of the two
    // objects within a phase stays free.
    EXPECT_TRUE(std::is_sorted(journal.begin(), journal.end(),
                               [](const std::string& a, const std::string& b)
                               { return a.ends_with(" pre") && b.ends_with(" post"); }));
    std::sort(journal.begin(), journal.end());
    EXPECT_EQ(journal, (std::vector<std::string>{"seen post", "seen pre", "unseen post", "unseen pre"}));

    ground.RemoveObjectFromSpace(&seen);
    ground.RemoveObjectFromSpace(&unseen);
}

// An object goes once the frame is more than 10 past its last use. Use at frame 100 survives frame
// 110 and ends at 111; use at 105 survives 115 and ends at 116.
TEST(TerrainBase, LoadedObjectsUnloadOneFrameAfterTenUnusedFrames)
{
    Ground ground(17, 17, Flat);
    TerrainBlock* block = ground.GetBlock(1, 1);
    Marker early(Vec3(3, 0, 3), Vec3(1, 1, 1));
    Marker marker(Vec3(3, 0, 3), Vec3(1, 1, 1));
    early.SetLastUsedFrame(100);
    block->SetLastUsedFrame(100);
    marker.SetLastUsedFrame(105);
    // Preloading with true leads to load state 2 and with false to state 1; unloading brings
    // either back to 0. The two markers thus check that both states are undone.
    early.PreLoad(true);
    marker.PreLoad(false);
    ground.AddLoadedObject(&early);
    // Adding the same object again is deliberate: the loaded objects form a set, so three remain.
    ground.AddLoadedObject(&early);
    ground.AddLoadedObject(block);
    ground.AddLoadedObject(&marker);
    ASSERT_EQ(ground.GetLoadedObjects().size(), 3u) << "each object once";
    struct Step
    {
        int frame;
        int earlyState, markerState;
        bool blockLoaded;
        size_t loaded;
    };
    const Step steps[] = {
        {110, 2, 1, true, 3}, {111, 0, 1, false, 1}, {115, 0, 1, false, 1}, {116, 0, 0, false, 0}};
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.frame);
        ground.UnloadOldObjects(s.frame);
        EXPECT_EQ(early.GetLoadState(), s.earlyState);
        EXPECT_EQ(marker.GetLoadState(), s.markerState);
        EXPECT_EQ(ground.GetLoadedObjects().count(block), s.blockLoaded ? 1u : 0u);
        EXPECT_EQ(ground.GetLoadedObjects().size(), s.loaded);
    }
    // Blocks leave the loaded set with the blocks; Unload empties it.
    ground.AddLoadedObject(block);
    ground.AddLoadedObject(&marker);
    // Removes the block from the loaded set, where a pointer to it would otherwise dangle, while
    // the marker, which the ground does not own, stays. The map geometry goes along with the
    // blocks.
    ground.DestroyTerrainBlocks();
    EXPECT_EQ(ground.GetLoadedObjects().size(), 1u);
    EXPECT_EQ(ground.mapGeometries, 0);
    // The ground's destructor calls Unload once more after this, so a second call has to find
    // nothing left to do.
    ground.Unload();
    EXPECT_TRUE(ground.GetLoadedObjects().empty());
    EXPECT_EQ(ground.GetNumXSamples(), 0u);
}

// Here the marker outlives the ground, so a node pointer left in it would refer to freed memory
// and mislead a later removal or update.
TEST(TerrainBase, ObjectsLeftInTheSpaceAreUnlinkedWhenItGoes)
{
    Marker marker(Vec3(3, 0, 3), Vec3(1, 1, 1));
    {
        Ground ground(17, 17, Flat);
        ground.AddObjectToSpace(&marker);
        ground.InitializeBlocks(false); // a new space: the old one's objects leave it
        EXPECT_EQ(marker.GetSpaceNode(), nullptr);
        // 16 x 16 cells make 2 x 2 blocks. The count of 4 shows that the marker was not carried
        // over into the new space.
        EXPECT_EQ(ground.GetObjectSpace()->GetItemCount(), 4);
        ground.AddObjectToSpace(&marker);
    }
    EXPECT_EQ(marker.GetSpaceNode(), nullptr);
}

// A ball dropped onto the ground in a real simulation; it leaves the world with the test.
class Ball
{
public:
    // The world is reached through a cast that holds only for an engine created with the Bullet
    // type. The body keeps plain pointers to the shape and the motion state, so it is declared
    // after them and destroyed before them.
    Ball(PhysicsEngine2& physics, const Vec3& start)
        : mWorld(static_cast<PhysicsEngine2Impl_Bullet*>(physics.GetImplementation())->GetWorld()),
          mShape(kRadius)
    {
        btVector3 inertia(0.0f, 0.0f, 0.0f);
        // Bullet treats zero inertia as a body that cannot rotate, so the inertia must be computed
        // for the ball to roll.
        mShape.calculateLocalInertia(1.0f, inertia);
        mMotion.setWorldTransform(
            btTransform(btQuaternion::getIdentity(), btVector3(start.x, start.y, start.z)));
        mBody = std::make_unique<btRigidBody>(1.0f, &mMotion, &mShape, inertia);
        mBody->setFriction(1.0f);
        mBody->setRollingFriction(0.1f);
        // Among the groups the ground's static mask collides with.
        mWorld->addRigidBody(mBody.get(), 0x04, 0xFFFF);
    }
    // The world keeps a plain pointer to the body, so it has to come out before the body is freed,
    // and while the world still exists.
    ~Ball() { mWorld->removeRigidBody(mBody.get()); }
    Vec3 GetPosition() const
    {
        const btVector3& p = mBody->getWorldTransform().getOrigin();
        return Vec3(p.x(), p.y(), p.z());
    }

    static constexpr float kRadius = 0.25f;

private:
    btDiscreteDynamicsWorld* mWorld;
    btSphereShape mShape;
    btDefaultMotionState mMotion;
    std::unique_ptr<btRigidBody> mBody;
};

// Changes to static bodies are queued and take effect during a frame, which is why the tests run
// one frame after adding or destroying a ground before they count bodies.
void RunFrames(PhysicsEngine2& physics, int frames)
{
    for (int i = 0; i < frames; ++i)
    {
        physics.BeginUpdate(20);
        physics.EndUpdate(20);
    }
}

// A tilted plane: both diagonals of a cell give the same height, and a misplaced body would be
// off by a visible amount.
float Tilt(unsigned x, unsigned z)
{
    return 2.0f + 0.25f * float(x) + 0.125f * float(z);
}

// The tilted ground as the run-time form carries it, read back by the run-time terrain.
std::unique_ptr<TerrainBase> TiltedRunTimeGround(unsigned samplesX, unsigned samplesZ, Region* region)
{
    TerrainRTWriter writer(samplesX, samplesZ);
    for (unsigned z = 0; z < samplesZ; ++z)
    {
        for (unsigned x = 0; x < samplesX; ++x)
        {
            writer.SetHeight(x, z, Tilt(x, z));
        }
    }
    auto terrain = std::make_unique<TerrainRT>(region);
    EXPECT_TRUE(test::LoadForm(*terrain, writer.Bytes()));
    return terrain;
}

// Drops a ball on the tilted ground and compares its resting height with the interpolated one, so
// the physics body and the height lookup must agree in position, scale and orientation. Non-square
// sizes and region offsets catch mistakes that a square ground at the origin would hide.
TEST(TerrainBase, TheHeightfieldStopsAFallingBallAtTheInterpolatedHeight)
{
    struct Case
    {
        bool runTime; // read from the run-time form, else filled directly
        unsigned samplesX, samplesZ;
        IntVec3 offset;
        float x, z; // where the ball falls, terrain-local
    };
    // Odd and even sizes: the body's origin must put sample (0, 0) on the region's offset.
    const Case cases[] = {
        {true, 17, 17, IntVec3(0, 0, 0), 5.3f, 7.6f},
        {true, 33, 9, IntVec3(100, 20, -50), 21.4f, 3.3f},
        {false, 16, 16, IntVec3(0, 0, 0), 4.6f, 10.2f},
        {false, 12, 7, IntVec3(-30, 5, 64), 8.2f, 4.1f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.samplesX << " x " << c.samplesZ);
        // Declared before the ground, so it is still there when the ground is destroyed.
        Region region(ABBox(Vec3(0, 0, 0), Vec3(100, 100, 100)));
        region.SetOffsetFromWorld(c.offset);
        std::unique_ptr<TerrainBase> ground =
            c.runTime ? TiltedRunTimeGround(c.samplesX, c.samplesZ, &region)
                      : std::make_unique<Ground>(c.samplesX, c.samplesZ, Tilt, &region);
        PhysicsEngine2 physics(PhysicsEngine2Impl::kTypeBullet, false);
        ASSERT_TRUE(physics.Initialize());
        // Needs an initialised engine. The physics object exists at once, but its body enters the
        // world when a frame works through the queue.
        ground->AddToSimulation(physics);
        ASSERT_NE(ground->GetPhysicsObject(), nullptr);
        EXPECT_EQ(physics.GetNumPendingStatic(), 1u) << "the ground waits in the throttled queue";
        EXPECT_EQ(physics.GetNumBodies(), 0);
        RunFrames(physics, 1);
        EXPECT_EQ(physics.GetNumBodies(), 1);
        EXPECT_EQ(physics.GetNumActiveObjects(), 0u) << "no per-frame calls for the ground";

        {
            const Vec3 world(float(c.offset.x), float(c.offset.y), float(c.offset.z));
            // The ball's centre starts 1 above the surface, clear of it by more than its radius of
            // 0.25, so it does not begin inside the ground.
            Ball ball(physics, world + Vec3(c.x, ground->GetHeightInterpolated(c.x, c.z) + 1.0f, c.z));
            RunFrames(physics, 40);
            // The body's position is in world space, while the height and normal lookups expect
            // terrain-local coordinates, so the region's offset is taken off again.
            const Vec3 rest = ball.GetPosition() - world;
            // The ball rolls down the slope a little: measure the ground where it lies.
            const float expected = ground->GetHeightInterpolated(rest.x, rest.z);
            const Vec3 n = ground->GetNormalInterpolated(rest.x, rest.z);
            // The ball touches the slope along the normal, so its centre sits radius / n.y above
            // the ground measured vertically. The normal is (-0.25, 1, -0.125) scaled to length 1,
            // so n.y is about 0.963 and the offset about 0.26 rather than 0.25.
            EXPECT_NEAR(rest.y - Ball::kRadius / n.y, expected, 0.03f);
            // The slope falls towards x = 0 and z = 0. The ball must not have reached those edges,
            // where the lookup would clamp and the comparison would lose its meaning.
            EXPECT_GT(rest.x, 0.5f);
            EXPECT_GT(rest.z, 0.5f);
        }
        ground->DestroyPhysics();
        EXPECT_EQ(ground->GetPhysicsObject(), nullptr);
        // As with adding, the removal takes a frame to show in the body count.
        RunFrames(physics, 1);
        EXPECT_EQ(physics.GetNumBodies(), 0);
        physics.Shutdown();
    }
}

// A sample count of 1 in either direction leaves no cell and so no surface to collide with. Adding
// such a ground must leave the world empty, and destroying its physics afterwards must cope with
// there being no body.
TEST(TerrainBase, AGroundUnderTwoByTwoSamplesGetsNoBody)
{
    for (const auto& size : {std::pair{1u, 1u}, std::pair{1u, 9u}, std::pair{9u, 1u}})
    {
        Ground ground(size.first, size.second, Flat);
        PhysicsEngine2 physics(PhysicsEngine2Impl::kTypeBullet, false);
        ASSERT_TRUE(physics.Initialize());
        ground.AddToSimulation(physics);
        RunFrames(physics, 1);
        EXPECT_EQ(physics.GetNumBodies(), 0) << size.first << " x " << size.second;
        // Called by hand because the engine, declared later, is destroyed before the ground.
        ground.DestroyPhysics();
        RunFrames(physics, 1);
        physics.Shutdown();
    }
}

} // namespace
