// The ray walk over a physics mesh's box tree, through a small mesh kept in plain lists.
#include "physics/physicsmeshbase.h"

#include "engine/math/mathconstants.h"
#include "engine/math/ray.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace GAME;

namespace
{

// Two unit floor squares side by side at y = 0 (x 0..1 stone, x 1..2 water) and a roof of stone
// at y = 2 over the first, each square two triangles, under a root with two leaves.
class ListMesh : public PhysicsMeshBase
{
public:
    ListMesh()
    {
        // Vertices 0 to 5 lie on the floor and 6 to 9 on the roof. The two floor squares share
        // vertices 1 and 2, so a change to either moves stone and water together.
        vertices = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {2, 0, 0},
                    {2, 0, 1}, {0, 2, 0}, {1, 2, 0}, {1, 2, 1}, {0, 2, 1}};
        const auto stone = static_cast<PhysicsSurface>(5);
        const auto water = static_cast<PhysicsSurface>(7);
        // The order matters because a leaf names a run of faces by its start and count: the four
        // floor faces come first and the two roof faces last. Moving a face across that border
        // puts it under a leaf whose box does not hold it.
        faces = {{{0, 3, 2}, stone}, {{0, 2, 1}, stone}, {{1, 2, 5}, water},
                 {{1, 5, 4}, water}, {{6, 9, 8}, stone}, {{6, 8, 7}, stone}};
        Node root;
        // A box is given by its centre and half extents, so this one spans x 0..2, y 0..2 and z
        // 0..1 and encloses both leaves.
        root.box = ABBox(Vec3(1, 1, 0.5f), Vec3(1, 1, 0.5f));
        root.firstChild = 1;
        root.secondChild = 2;
        Node floor;
        floor.box = ABBox(Vec3(1, 0, 0.5f), Vec3(1, 0, 0.5f));
        floor.faceCount = 4;
        Node roof;
        roof.box = ABBox(Vec3(0.5f, 2, 0.5f), Vec3(0.5f, 0, 0.5f));
        roof.firstFace = 4;
        roof.faceCount = 2;
        nodes = {root, floor, roof};
    }

    bool Initialize(const void*, int) override { return true; }
    int GetNumVertices() const override { return int(vertices.size()); }
    const Vec3& GetVertex(int i) const override { return vertices[size_t(i)]; }
    int GetNumFaces() const override { return int(faces.size()); }
    const Face& GetFace(int i) const override { return faces[size_t(i)]; }
    const ABBox& GetBoundingBox() const override { return nodes[0].box; }
    unsigned GetAllocatedSize() const override { return 0; }

    std::vector<Vec3> vertices;
    std::vector<Face> faces;
    std::vector<Node> nodes;

protected:
    int GetNumNodes() const override { return int(nodes.size()); }
    const Node& GetNode(int i) const override { return nodes[size_t(i)]; }
};

TEST(PhysicsMeshBase, RaysFindTheNearestTriangleOfTheScaledMesh)
{
    const ListMesh mesh;
    struct Case
    {
        const char* what;
        Vec3 origin, direction, scale;
        // The surface the ray passes through. 100 matches neither stone (5) nor water (7), so
        // those rows ignore nothing; the row with 7 looks straight through the water.
        int ignored;
        float limit;
        float distance;
        // The misses expect 100 here together with an infinite distance, so a miss is told by both
        // fields.
        int surface;
    };
    const Vec3 one(1, 1, 1);
    const Case cases[] = {
        {"down onto the roof", {0.5f, 5, 0.5f}, {0, -1, 0}, one, 100, kInfinity, 3.0f, 5},
        {"up from below the roof", {0.5f, 1, 0.5f}, {0, 1, 0}, one, 100, kInfinity, 1.0f, 5},
        {"down onto the water", {1.5f, 5, 0.5f}, {0, -1, 0}, one, 100, kInfinity, 5.0f, 7},
        {"water ignored", {1.5f, 5, 0.5f}, {0, -1, 0}, one, 7, kInfinity, kInfinity, 100},
        {"past the mesh", {3.5f, 5, 0.5f}, {0, -1, 0}, one, 100, kInfinity, kInfinity, 100},
        {"the limit prunes the tree", {0.5f, 5, 0.5f}, {0, -1, 0}, one, 100, 2.0f, kInfinity, 100},
        {"scaled up, the water lies further out",
         {3.5f, 5, 0.5f},
         {0, -1, 0},
         {2, 1, 1},
         100,
         kInfinity,
         5.0f,
         7},
        {"scaled up, the roof rises", {0.5f, 5, 0.5f}, {0, -1, 0}, {1, 2, 1}, 100, kInfinity, 1.0f, 5},
        // A mirroring scale turns the mesh over, its boxes and triangles alike.
        {"mirrored along x, the water lies at -x",
         {-1.5f, 5, 0.5f},
         {0, -1, 0},
         {-1, 1, 1},
         100,
         kInfinity,
         5.0f,
         7},
        {"mirrored and doubled along z", {0.5f, 5, -1.5f}, {0, -1, 0}, {1, 1, -2}, 100, kInfinity, 3.0f, 5},
        {"mirrored every way, the roof hangs below",
         {-0.5f, -5, -0.5f},
         {0, 1, 0},
         {-1, -1, -1},
         100,
         kInfinity,
         3.0f,
         5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Intersection hit;
        // Starts below each expected distance. If the walk took the old value as its limit or left
        // it alone on a miss, the roof at 3 would be lost and the misses would read 0.5 instead of
        // infinity.
        hit.distance = 0.5f;
        mesh.GetIntersection(Ray(c.origin, c.direction), hit, static_cast<PhysicsSurface>(c.ignored), c.scale,
                             c.limit);
        EXPECT_FLOAT_EQ(hit.distance, c.distance);
        EXPECT_EQ(int(hit.surface), c.surface);
        if (c.distance != kInfinity)
        {
            // The distance is subtracted for a ray going down and added for one going up: from y =
            // 1 upwards, 1 + 1 gives the roof at 2. Misses are left out, as they have no point to
            // compare.
            EXPECT_NEAR(hit.point.y, c.origin.y - c.distance * (c.direction.y < 0 ? 1.0f : -1.0f), 1e-5f);
        }
    }
}

TEST(PhysicsMeshBase, BadIndicesAndLoopingNodesFindNothingInsteadOfCrashing)
{
    ListMesh mesh;
    mesh.faces[4].indices[1] = 99; // past the vertices
    mesh.faces[5].indices[0] = -1;
    mesh.nodes[1].firstChild = 0;   // a leaf's children are never visited
    // The loop takes the place of the link to the roof leaf, so node 2 can no longer be reached
    // from the root.
    mesh.nodes[0].secondChild = 0;  // a loop back to the root
    // The run now goes on past the floor's four faces into the roof faces 4 and 5 with their bad
    // indices, and then past the end of the list. The ray would meet an intact roof at 3; with
    // both its faces spoiled, the answer is the floor at 5.
    mesh.nodes[1].faceCount = 1000; // more faces than there are
    Intersection hit;
    mesh.GetIntersection(Ray(Vec3(0.5f, 5, 0.5f), Vec3(0, -1, 0)), hit, kNoPhysicsSurface, Vec3(1, 1, 1),
                         kInfinity);
    EXPECT_FLOAT_EQ(hit.distance, 5.0f) << "the floor still answers";
    // Two takes and one release end at 1, which holds because a newly built mesh counts 0.
    mesh.IncRefCount();
    mesh.IncRefCount();
    mesh.DecRefCount();
    EXPECT_EQ(mesh.GetRefCount(), 1);
}

} // namespace
