// A triangle soup's arrays have one owner each: copies own copies of what the source owns and
// borrow what it borrows.
#include "nav/navmesh.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace GAME;

namespace
{

// Passing true hands each new[] array to the mesh, so nothing here deletes them.
std::unique_ptr<NavMesh> OwningMesh()
{
    auto mesh = std::make_unique<NavMesh>();
    mesh->SetVertexData(new Vec3[3]{Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(1, 0, 1)}, 3, true);
    mesh->SetIndexData(new int[3]{0, 1, 2}, 3, true);
    mesh->SetFaceData(new uint8_t[1]{NavMesh::kWalkable}, 1, true);
    return mesh;
}

void ExpectTriangle(const NavMesh& mesh)
{
    // Fatal, because the reads below index into the arrays. It returns from this helper only, so
    // the calling test goes on.
    ASSERT_EQ(mesh.vertexCount, 3u);
    EXPECT_EQ(mesh.vertices[2].x, 1.0f);
    EXPECT_EQ(mesh.indices[1], 1);
    EXPECT_EQ(mesh.faceKinds[0], NavMesh::kWalkable);
}

} // namespace

TEST(NavMesh, CopiesOwnTheirArraysAndOutliveTheirSource)
{
    auto source = OwningMesh();
    NavMesh copied(*source);
    NavMesh assigned;
    assigned = *source;
    for (const NavMesh* mesh : {&copied, &assigned})
    {
        EXPECT_NE(mesh->vertices, source->vertices);
        EXPECT_NE(mesh->indices, source->indices);
        EXPECT_NE(mesh->faceKinds, source->faceKinds);
        EXPECT_TRUE(mesh->ownsVertices && mesh->ownsIndices && mesh->ownsFaceKinds);
    }
    // With the source gone, a copy that had merely shared its pointers would read freed arrays.
    source.reset();
    ExpectTriangle(copied);
    ExpectTriangle(assigned);
    // The reference makes this a self-assignment: an operator that released its arrays before
    // copying would lose the triangle.
    const NavMesh& same = assigned;
    assigned = same;
    ExpectTriangle(assigned);

    // Declared before both meshes, the vector outlives them while they borrow its storage.
    const std::vector<uint8_t> kinds = {NavMesh::kBlocked};
    NavMesh borrowing;
    borrowing.SetFaceData(kinds.data(), 1, false);
    const NavMesh lent(borrowing);
    EXPECT_EQ(lent.faceKinds, kinds.data());
    EXPECT_FALSE(lent.ownsFaceKinds);
}
