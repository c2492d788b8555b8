// Triangle soups for the navigation build: a level's editable terrain in world coordinates
// with its impassable cells left out, and the shape primitives.
#include "nav/navmeshbuilder.h"

#include "engine/math/intvec3.h"
#include "engine/math/obbox.h"
#include "fixtures/enginefixture.h"
#include "terrain/terrain.h"
#include "world/level.h"
#include "world/region.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <memory>

using namespace GAME;

namespace
{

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

    level->NewTerrain(2, 2);
    level->GetEditableTerrain()->SetPassable(1, 0, 2);
    region->UpdateBoundingBox();
    ASSERT_TRUE(builder.Create(*level, mesh));
    std::unique_ptr<NavMesh> owned(mesh);
    EXPECT_TRUE(mesh->ownsVertices && mesh->ownsIndices && mesh->ownsFaceKinds);
    ASSERT_EQ(mesh->vertexCount, 9u);
    EXPECT_EQ(mesh->vertices[0], Vec3(100, 5, -20));
    EXPECT_EQ(mesh->vertices[5], Vec3(102, 5, -19)) << "row 1, column 2";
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

} // namespace
