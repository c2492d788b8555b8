// Triangle soups for the navigation build: a level's editable terrain in world coordinates
// with its impassable cells left out, a grid level's walkable cell floors, an entity's hit boxes
// and physics mesh, a portal's landing square and the shape primitives.
#include "nav/navmeshbuilder.h"

#include "engine/math/intvec3.h"
#include "engine/math/obbox.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/tempfolder.h"
#include "io/filesystem.h"
#include "lib/mshwriter.h"
#include "lib/navground.h"
#include "lib/physicsmeshwriter.h"
#include "nav/navtilebuilder.h"
#include "objects/actor.h"
#include "objects/entity.h"
#include "physics/physicsmeshbase.h"
#include "terrain/terrain.h"
#include "world/gridregion.h"
#include "world/gridsystem.h"
#include "world/level.h"
#include "world/portal.h"
#include "world/region.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// The rasteriser's facing rule: corners A, B, C in index order face up when the y component of
// (C - A) x (B - A) is positive.
bool FacesUp(const NavMesh& mesh, unsigned triangle)
{
    const Vec3& a = mesh.vertices[mesh.indices[3 * triangle]];
    const Vec3& b = mesh.vertices[mesh.indices[3 * triangle + 1]];
    const Vec3& c = mesh.vertices[mesh.indices[3 * triangle + 2]];
    return (c.x - a.x) * (b.z - a.z) - (c.z - a.z) * (b.x - a.x) > 0.0f;
}

// A 2 x 2 floor (surface 1) around the origin with a wall (surface 0, unwalkable) along its
// z = -1 edge, 3 high.
PhysicsMeshSource FloorAndWall()
{
    PhysicsMeshSource soup;
    soup.vertices = {Vec3(-1, 0, -1), Vec3(-1, 0, 1),  Vec3(1, 0, 1),
                     Vec3(1, 0, -1),  Vec3(-1, 3, -1), Vec3(1, 3, -1)};
    soup.faces = {{{0, 1, 2}, PhysicsSurface(1)},
                  {{2, 3, 0}, PhysicsSurface(1)},
                  {{0, 3, 5}, PhysicsSurface(0)},
                  {{5, 4, 0}, PhysicsSurface(0)}};
    return soup;
}

// A physics mesh straight from its lists.
class SoupPhysicsMesh : public PhysicsMeshBase
{
public:
    explicit SoupPhysicsMesh(const PhysicsMeshSource& soup) : mSoup(soup) {}
    bool Initialize(const void*, int) override { return false; }
    int GetNumVertices() const override { return int(mSoup.vertices.size()); }
    const Vec3& GetVertex(int index) const override { return mSoup.vertices[size_t(index)]; }
    int GetNumFaces() const override { return int(mSoup.faces.size()); }
    const Face& GetFace(int index) const override { return mSoup.faces[size_t(index)]; }
    const ABBox& GetBoundingBox() const override { return mBox; }
    unsigned GetAllocatedSize() const override { return 0; }

protected:
    int GetNumNodes() const override { return 0; }
    const Node& GetNode(int) const override { return mRoot; }

private:
    PhysicsMeshSource mSoup;
    ABBox mBox{Vec3(0, 1.5f, 0), Vec3(1, 1.5f, 1)};
    Node mRoot;
};

// An entity whose hit boxes and physics mesh the test sets.
class ShapeEntity : public Entity
{
public:
    int GetNumHitBoxes() const override { return int(hitBoxes.size()); }
    OBBox GetHitBox(int index) override { return hitBoxes[size_t(index)]; }
    const PhysicsMeshBase* GetPhysicsMesh() const override { return physics; }

    std::vector<OBBox> hitBoxes;
    const PhysicsMeshBase* physics = nullptr;
};

// An actor, whose scale the physics-mesh form applies, with the physics mesh the test sets.
class ShapeActor : public Actor
{
public:
    const PhysicsMeshBase* GetPhysicsMesh() const override { return physics; }

    const PhysicsMeshBase* physics = nullptr;
};

TEST(NavMeshBuilder, ALevelsTerrainBecomesWalkableTrianglesInWorldSpace)
{
    test::CapturingEngine log;
    World world;
    world.AddRegion("nav", IntVec3(100, 5, -20), ABBox(Vec3(1, 0, 1), Vec3(1, 4, 1)), RegionId());
    Region* region = world.GetRegion(0);
    auto* level = new Level(region);
    region->SetLevel(level);
    NavMeshBuilder builder;
    NavMesh* mesh = nullptr;
    EXPECT_FALSE(builder.Create(*level, mesh)) << "no ground, no soup";
    EXPECT_EQ(mesh, nullptr);

    // Every cell impassable: the samples alone make no soup.
    level->NewTerrain(2, 2);
    for (unsigned cell = 0; cell < 4; ++cell)
    {
        level->GetEditableTerrain()->SetPassable(cell % 2, cell / 2, 2);
    }
    EXPECT_FALSE(builder.Create(*level, mesh));
    EXPECT_TRUE(builder.GetVertices().empty()) << "emptied for the next source all the same";

    level->NewTerrain(2, 2);
    level->GetEditableTerrain()->SetPassable(1, 0, 2);
    level->GetEditableTerrain()->SetHeight(0, 2, 1.5f);
    region->UpdateBoundingBox();
    ASSERT_TRUE(builder.Create(*level, mesh));
    std::unique_ptr<NavMesh> owned(mesh);
    EXPECT_TRUE(mesh->ownsVertices && mesh->ownsIndices && mesh->ownsFaceKinds);
    ASSERT_EQ(mesh->vertexCount, 9u);
    EXPECT_EQ(mesh->vertices[0], Vec3(100, 5, -20));
    EXPECT_EQ(mesh->vertices[5], Vec3(102, 5, -19)) << "row 1, column 2";
    EXPECT_EQ(mesh->vertices[6], Vec3(100, 6.5f, -18)) << "the sample's height over the region's";
    // Three passable cells of two triangles each; cell (1, 0) has none.
    ASSERT_EQ(mesh->indexCount, 18u);
    EXPECT_EQ(mesh->faceKindCount, 6u);
    const int32_t firstCell[6] = {0, 3, 4, 4, 1, 0};
    const int32_t secondCell[6] = {3, 6, 7, 7, 4, 3}; // cell (0, 1): (1, 0) was skipped
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(mesh->indices[i], firstCell[i]);
        EXPECT_EQ(mesh->indices[6 + i], secondCell[i]);
        EXPECT_EQ(mesh->faceKinds[i], NavMesh::kWalkable);
    }
    // The bounds are the region's box (the terrain's, 20 higher) in world space.
    EXPECT_EQ(mesh->bounds.center, Vec3(101, 15, -19));
    EXPECT_EQ(mesh->bounds.halfExtents, Vec3(1, 10, 1));
    // The builder is empty again for the next source.
    EXPECT_TRUE(builder.GetVertices().empty());
    EXPECT_TRUE(builder.GetFaceKinds().empty());
}

TEST(NavMeshBuilder, BoxesAndQuadsAddTheirCornersAndTriangles)
{
    NavMeshBuilder builder;
    OBBox box;
    box.center = Vec3(1, 2, 3);
    box.halfExtents = Vec3(1, 1, 1);
    builder.AddBox(box, NavMesh::kBlocked);
    builder.AddBox(box, NavMesh::kWalkable);
    ASSERT_EQ(builder.GetVertices().size(), 16u);
    ASSERT_EQ(builder.GetIndices().size(), 72u);
    EXPECT_EQ(builder.GetIndices()[0], 0);
    EXPECT_EQ(builder.GetIndices()[1], 4);
    EXPECT_EQ(builder.GetIndices()[36], 8) << "the second box's triangles index its own corners";
    EXPECT_EQ(builder.GetFaceKinds()[11], NavMesh::kBlocked);
    EXPECT_EQ(builder.GetFaceKinds()[12], NavMesh::kWalkable);
    NavMesh* mesh = nullptr;
    ASSERT_TRUE(builder.CreateNavMesh(mesh));
    std::unique_ptr<NavMesh> owned(mesh);
    EXPECT_EQ(mesh->bounds.center, Vec3(1, 2, 3));
    EXPECT_EQ(mesh->bounds.halfExtents, Vec3(1, 1, 1));

    builder.Reset();
    builder.AddQuadXZ(Vec3(5, 1, 5), 1.0f);
    ASSERT_TRUE(builder.CreateNavMesh(mesh));
    std::unique_ptr<NavMesh> quad(mesh);
    EXPECT_EQ(quad->vertexCount, 4u);
    EXPECT_EQ(quad->vertices[2], Vec3(6, 1, 6));
    EXPECT_EQ(quad->bounds.halfExtents, Vec3(1, 0, 1));
    EXPECT_EQ(quad->faceKinds[1], NavMesh::kWalkable);
}

// An engine over a data folder whose tile set places the floor-and-wall piece in every cell, and
// a region 100 along x, 5 up and 20 along z from the world's origin.
class NavSourceTest : public ::testing::Test
{
protected:
    NavSourceTest() : root(test::FreshFolder("navmeshbuilder"))
    {
        std::filesystem::create_directories(root / "meshes");
        std::ofstream(root / "meshes/floor.msh", std::ios::binary)
            << BuildMshFile({{kMshChunkBoundingBox, MshBoundingBoxPayload(Vec3(-1, 0, -1), Vec3(1, 3, 1))},
                             {kMshChunkPhysics, WritePhysicsMesh(FloorAndWall(), 1)}});
        std::string tiles = "Class,GridSystem,cellSpacingX,2.0,cellSpacingY,3.0,cellSpacingZ,2.0,";
        for (char piece = 'A'; piece <= 'O'; ++piece)
        {
            tiles += std::string("wallPieceBase") + piece + ",meshes/floor.msh,";
        }
        writer.AddTextRecord(GridRegion::kDefaultSystem, tiles);
        files.AddSource(FileSystem::kPartitionMain, root.string(), nullptr, false, false, false);
        engine.SetLogPath((root / "game").string());
        engine.SetBaseUserPath(root.string());
        engine.Initialize(nullptr, test::HeadlessSettings(), false, &files, std::string(), false, true,
                          "nosound", false, false);
        kit = std::make_unique<GAME::test::EntityWorld>(writer);
        region = world.GetRegion(world.AddRegion("nav", IntVec3(100, 5, 20),
                                                 ABBox(Vec3(2, 1.5f, 1), Vec3(2, 1.5f, 1)), RegionId()));
    }
    ~NavSourceTest() override
    {
        world.Unload();
        kit.reset();
        engine.Shutdown();
        std::filesystem::remove_all(root);
    }

    std::filesystem::path root;
    FileSystem files;
    test::CapturingEngine engine;
    DatabaseWriter writer;
    std::unique_ptr<GAME::test::EntityWorld> kit;
    World world;
    Region* region = nullptr;
};

TEST_F(NavSourceTest, AGridLevelGivesItsCellsWalkableFloorsWithoutTheirWalls)
{
    auto* level = new Level(region);
    region->SetLevel(level);
    level->NewGrid(2, 1, 1, kGridTypeRegion);
    auto* grid = static_cast<GridRegion*>(level->GetGrid());
    ASSERT_NE(grid->GetSystem(), nullptr);
    grid->SetCellFloor(0, 0, 0, 1);
    grid->SetCellFloor(1, 0, 0, 1);
    region->UpdateBoundingBox();
    ASSERT_NE(grid->GetCell(0, 0, 0).meshInstance, nullptr);
    ASSERT_NE(grid->GetCell(1, 0, 0).meshInstance, nullptr);

    NavMeshBuilder builder;
    NavMesh* mesh = nullptr;
    ASSERT_TRUE(builder.Create(*level, mesh));
    std::unique_ptr<NavMesh> owned(mesh);
    EXPECT_EQ(mesh->vertexCount, 12u) << "every vertex of both cells' physics meshes";
    ASSERT_EQ(mesh->faceKindCount, 4u) << "two floor triangles a cell; the wall faces are left out";
    ASSERT_EQ(mesh->indexCount, 12u);
    for (unsigned t = 0; t < 4; ++t)
    {
        EXPECT_EQ(mesh->faceKinds[t], NavMesh::kWalkable);
        EXPECT_TRUE(FacesUp(*mesh, t)) << "triangle " << t;
        for (unsigned corner = 0; corner < 3; ++corner)
        {
            const Vec3& v = mesh->vertices[mesh->indices[3 * t + corner]];
            EXPECT_EQ(v.y, 5.0f) << "on the floor, in world space";
            EXPECT_TRUE(v.x >= 100 && v.x <= 104 && v.z >= 20 && v.z <= 22) << v.x << ", " << v.z;
        }
    }
    // Each cell's triangles index its own vertices.
    EXPECT_TRUE(mesh->indices[0] < 6 && mesh->indices[6] >= 6);
    EXPECT_EQ(mesh->bounds.center, Vec3(102, 6.5f, 21));
    EXPECT_EQ(mesh->bounds.halfExtents, Vec3(2, 1.5f, 1));
}

TEST_F(NavSourceTest, AnEntityGivesItsLoweredHitBoxesOrItsPlacedAndScaledPhysicsMesh)
{
    SoupPhysicsMesh physics(FloorAndWall());
    ShapeEntity entity;
    OBBox small;
    small.center = Vec3(1, 1, 1);
    small.halfExtents = Vec3(0.5f, 1, 0.5f);
    OBBox large;
    large.center = Vec3(4, 2, 1);
    large.halfExtents = Vec3(1, 1, 1);
    entity.hitBoxes = {small, large};
    entity.physics = &physics;
    // A quarter turn about the vertical: x becomes -z, z becomes x.
    entity.SetCoords(
        WorldCoords(region, Coords(Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(2, 0, 3))));
    NavMeshBuilder builder;
    NavMesh* mesh = nullptr;

    ASSERT_TRUE(builder.Create(entity, false, mesh));
    std::unique_ptr<NavMesh> boxes(mesh);
    EXPECT_EQ(mesh->vertexCount, 16u);
    ASSERT_EQ(mesh->faceKindCount, 24u);
    for (unsigned t = 0; t < 24; ++t)
    {
        EXPECT_EQ(mesh->faceKinds[t], NavMesh::kBlocked);
    }
    // Both boxes keep their tops and reach 1.0 lower: y from -1 (small) to 3 (large), offset 5.
    EXPECT_EQ(mesh->bounds.center, Vec3(102.75f, 6, 21));
    EXPECT_EQ(mesh->bounds.halfExtents, Vec3(2.25f, 2, 1));

    ASSERT_TRUE(builder.Create(entity, true, mesh));
    std::unique_ptr<NavMesh> solid(mesh);
    ASSERT_EQ(mesh->vertexCount, 6u);
    EXPECT_EQ(mesh->vertices[1], Vec3(103, 5, 24)) << "(-1, 0, 1) turned, placed and offset";
    EXPECT_EQ(mesh->vertices[5], Vec3(101, 8, 22));
    ASSERT_EQ(mesh->faceKindCount, 4u) << "the unwalkable faces stay, as obstacles";
    const uint8_t kinds[4] = {NavMesh::kWalkable, NavMesh::kWalkable, NavMesh::kBlocked, NavMesh::kBlocked};
    for (unsigned t = 0; t < 4; ++t)
    {
        EXPECT_EQ(mesh->faceKinds[t], kinds[t]) << "triangle " << t;
        EXPECT_EQ(mesh->indices[3 * t], FloorAndWall().faces[t].indices[0]) << "indices as they are";
    }
    EXPECT_TRUE(FacesUp(*mesh, 0) && FacesUp(*mesh, 1));
    // The mesh's own box moved by the region's offset; the placement is not applied.
    EXPECT_EQ(mesh->bounds.center, Vec3(100, 6.5f, 20));
    EXPECT_EQ(mesh->bounds.halfExtents, Vec3(1, 1.5f, 1));

    // An actor's physics mesh and its bounds take its scale.
    ShapeActor actor;
    actor.physics = &physics;
    actor.SetScale(Vec3(2, 1, 0.5f));
    actor.SetCoords(WorldCoords(region, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(1, 0, 1))));
    ASSERT_TRUE(builder.Create(actor, true, mesh));
    std::unique_ptr<NavMesh> scaled(mesh);
    ASSERT_EQ(mesh->vertexCount, 6u);
    EXPECT_EQ(mesh->vertices[5], Vec3(103, 8, 20.5f)) << "(1, 3, -1) scaled, placed and offset";
    EXPECT_EQ(mesh->bounds.center, Vec3(100, 6.5f, 20));
    EXPECT_EQ(mesh->bounds.halfExtents, Vec3(2, 1.5f, 0.5f));
    // Mirrored, they keep their size.
    actor.SetScale(Vec3(-2, 1, -0.5f));
    ASSERT_TRUE(builder.Create(actor, true, mesh));
    std::unique_ptr<NavMesh> mirrored(mesh);
    EXPECT_EQ(mesh->bounds.halfExtents, Vec3(2, 1.5f, 0.5f));

    // Neither form has anything to give for a bare entity.
    ShapeEntity bare;
    bare.SetCoords(WorldCoords(region));
    EXPECT_FALSE(builder.Create(bare, false, mesh));
    EXPECT_FALSE(builder.Create(bare, true, mesh));
    EXPECT_EQ(mesh, mirrored.get()) << "left untouched";
}

// A mirrored actor (an odd number of negative scale components, or a left-handed frame) turns each
// triangle of its floor round; the builder turns them back, so the floor is still walkable ground.
TEST_F(NavSourceTest, AMirroredActorsFloorStillFacesUp)
{
    SoupPhysicsMesh physics(FloorAndWall());
    const Vec3 x(1, 0, 0);
    const Vec3 y(0, 1, 0);
    const Vec3 z(0, 0, 1);
    const struct
    {
        const char* what;
        Vec3 xAxis;
        Vec3 scale;
    } cases[] = {
        {"as made", x, Vec3(1, 1, 1)},
        {"mirrored along x", x, Vec3(-1, 1, 1)},
        {"mirrored along z and scaled", x, Vec3(2, 1, -0.5f)},
        {"every component negative", x, Vec3(-1, -1, -1)},
        {"two components negative", x, Vec3(-2, 1, -0.5f)},
        {"a left-handed frame", -x, Vec3(1, 1, 1)},
        {"a left-handed frame mirrored back", -x, Vec3(-1, 1, 1)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ShapeActor actor;
        actor.physics = &physics;
        actor.SetScale(c.scale);
        actor.SetCoords(WorldCoords(region, Coords(c.xAxis, y, z, Vec3(1, 0, 1))));
        NavMeshBuilder builder;
        NavMesh* mesh = nullptr;
        ASSERT_TRUE(builder.Create(actor, true, mesh));
        std::unique_ptr<NavMesh> made(mesh);
        ASSERT_EQ(mesh->faceKindCount, 4u);
        // The floor is walkable when it lies on the top of the placed box.
        const bool upright = c.scale.y > 0.0f;
        for (unsigned t = 0; t < 2; ++t)
        {
            EXPECT_EQ(mesh->faceKinds[t], NavMesh::kWalkable) << "triangle " << t;
            EXPECT_EQ(FacesUp(*mesh, t), upright) << "triangle " << t;
        }
    }
}

TEST_F(NavSourceTest, APortalGivesAWalkableSquareAtItsFoot)
{
    Portal portal;
    portal.SetRegion(region);
    // Turned a quarter about the vertical; the choke point one unit along the portal's z.
    portal.SetCoords(Coords(Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(3, 2, 4)));
    portal.SetLocalChokePoint(Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(0, 0, 1)));
    NavMeshBuilder builder;
    NavMesh* mesh = nullptr;
    ASSERT_TRUE(builder.Create(portal, mesh));
    std::unique_ptr<NavMesh> owned(mesh);
    ASSERT_EQ(mesh->vertexCount, 4u);
    ASSERT_EQ(mesh->indexCount, 6u);
    const int32_t indices[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(mesh->indices[i], indices[i]);
    }
    for (unsigned t = 0; t < 2; ++t)
    {
        EXPECT_EQ(mesh->faceKinds[t], NavMesh::kWalkable);
        EXPECT_TRUE(FacesUp(*mesh, t)) << "a square the rasteriser walks on, triangle " << t;
    }
    EXPECT_EQ(mesh->bounds.center, Vec3(104, 7, 24));
    EXPECT_EQ(mesh->bounds.halfExtents, Vec3(1, 0, 1));
    EXPECT_TRUE(builder.GetVertices().empty());

    // Compiled alone, the square is ground: one tile holding one layer.
    NavTileBuilder tiles;
    void* data = nullptr;
    unsigned size = 0;
    ASSERT_EQ(tiles.BuildPathingData(Vec3(102, 0, 22), Vec3(106, 10, 26), {mesh}, {}, {}, {}, data, size),
              NavTileBuilder::kSuccess);
    std::unique_ptr<uint8_t[]> blob(static_cast<uint8_t*>(data));
    ASSERT_NE(blob, nullptr) << "a square facing down would leave nothing to walk on";
    const std::vector<std::vector<uint8_t>> records = SplitNavTiles(blob.get(), size);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(SplitNavLayers(records[0].data(), records[0].size()).size(), 1u);
}

} // namespace
